// Control side of the PHY model, first layer: used by tests and the wlan-sim
// app, never by firmware code.
//
// The PHY register block of PHY 0 (window offset 0x300000) is plain memory,
// with these exceptions and helpers:
//   BB_WATCHDOG_CTRL_2 (PHY +0x463FC): bit 2 (the watchdog interrupt enable)
//     can be forced to read 0 or 1 whatever was written, to stand for a
//     register that does not take the firmware's value.
//   The watchdog status words (PHY +0x463F4, +0x46410, +0x4641C, +0x46420)
//     and the thermal sensor codes (bits 20-27 of PHY +0x4554 for chain 0,
//     +0xB454 for chain 1) are plain words that a test sets.
// The two RF-bus blocks (window 0x2C0000 for channel 0, 0x2C1000 for
// channel 1) are plain memory, except that the error status (+0x08) is
// write-one-to-clear: the model raises bits with rfbus_raise, the firmware
// clears them by writing them back.
//
// Second layer: the noise-floor measurement control word (PHY +0x55C4): a
// write with bit 1 set starts a measurement, and bit 1 then reads 1 for a
// number of reads (3 unless a test sets it) and 0 afterwards, or stays 1
// while a test holds it; the written bit 1 itself is not stored. The chains'
// noise-floor registers (PHY +0x11C chain 0, +0x701C chain 1) keep bits 0-11
// of what is written and read a 9-bit noise floor that a test sets in bits
// 20-28. PHY +0x46300 and +0x46308 are plain words.
#pragma once
#include <cstdint>

namespace sim::hw::phy {

constexpr uint32_t kBlock = 0x300000;
constexpr uint32_t kWdogCtrl1 = 0x463f8, kWdogCtrl2 = 0x463fc;
constexpr uint32_t kWdogStatus[4] = {0x463f4, 0x46410, 0x4641c, 0x46420};
constexpr uint32_t kThermCode[2] = {0x4554, 0xb454};
constexpr uint32_t kRfBus[2] = {0x2c0000, 0x2c1000};
constexpr uint32_t kRfBusErrorStatus = 0x08;
constexpr uint32_t kNfCtrl = 0x55c4;
constexpr uint32_t kNfReg[2] = {0x11c, 0x701c};

// Installs the hooks (the bus installs the default models, and again after
// sim::hw::reset()).
void install();
// Forces CTRL_2 bit 2 to read `value` (0 or 1); -1 lets it read as written.
void force_wdog_irq_bit(int value);
// Sets the four watchdog status words of PHY 0.
void set_wdog_status(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
// Sets the thermal sensor code of chain 0 or 1 (bits 20-27, other bits kept).
void set_therm_code(uint32_t chain, uint8_t code);
// Raises bits of channel `channel`'s RF-bus error status.
void rfbus_raise(uint32_t channel, uint32_t bits);

// Second layer (installed by install()).
void install_nf();
// Reads that show the busy bit after a measurement start.
void set_nf_busy_reads(uint32_t reads);
// Keeps the busy bit set (a measurement that never ends) or lets it clear.
void hold_nf_busy(bool hold);
// The noise floor of chain 0 or 1 (9-bit two's complement in bits 20-28).
void set_noise_floor(uint32_t chain, int32_t nf);

}  // namespace sim::hw::phy
