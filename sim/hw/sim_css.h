// Control side of the WLAN core power-domain (CSS) model: used by tests and
// the wlan-sim app, never by firmware code. The model lives beside the
// bring-up model (bringup_model.cpp), which owns the same words.
//
// The domain's power follows its GDSC (0x1D7098): a write that sets bit 0
// (collapse) powers it down, a write that clears it again powers it up; the
// model counts the power-downs and the time spent down. Collapsing also puts
// the connectivity subsystem to sleep: 0x20008 bit 3 and 0x22070 bits 2-3
// read clear until the firmware asks it to wake (0x10000 written to the
// subsystem's wake register at 0xEB108000). Then, after the wake delay
// (virtual time, default 0: at once; a longer one is answered by its timer
// or by the first read of 0x20008 or 0x22070 due), the subsystem reads awake and ready, the
// wake-up status 0x2000C raises bit 8 (power-up done) and interrupt line 25
// (platform number 613) fires; a write of bit 8 to 0x20014 clears it.
// The host's wake: a host message sent to a copy engine while the domain is
// down asserts the host's wake line: the wake-up status raises bit 1 and
// line 25 fires (once until the firmware clears bit 1 through 0x20014).
// Knobs: no bit 8 on a wake; the domain busy (0x22060 bit 0 reads 1); a
// connectivity power state (0x22068 bits 0-12, e.g. 1024 or 2048). The GDSC
// that never powers on and the clock switch that never acknowledges are the
// bring-up model's answers (Answer::Gdsc, Answer::SrAck26/27).
#pragma once
#include <cstdint>

namespace sim::hw::css {

constexpr uint32_t kGdsc = 0x1D7098;
constexpr uint64_t kWakeReg = 0xEB108000u;
constexpr uint32_t kWakeStatus = 0x2000C, kWakeClear = 0x20014;
constexpr uint32_t kPowerUpDone = 1u << 8;
constexpr uint32_t kHostWake = 1u << 1;
constexpr uint32_t kWakeIntr = 613;  // interrupt line 25

// Whether the domain is collapsed now.
bool down();
// Power-downs seen, and the time spent down (µs of virtual time, the
// current period included).
uint64_t power_downs();
uint64_t down_us();
// Wake requests the subsystem took, and the wake-up interrupts raised.
uint64_t wake_requests();
uint64_t wake_irqs();
// The host's wake line (called by the copy-engine model on a host send):
// nothing while the domain is up. Host wakes raised so far.
void host_wake();
uint64_t host_wakes();
// The delay between a wake request and the subsystem's answer.
void set_wake_delay_us(uint64_t us);
// false: a wake never raises bit 8 (the wake-up then fails).
void power_up_done(bool on);
// The busy bit of 0x22060.
void set_busy(bool busy);
// A connectivity power state code (0: the stored word's own).
void set_conn_state(uint32_t code);

}  // namespace sim::hw::css
