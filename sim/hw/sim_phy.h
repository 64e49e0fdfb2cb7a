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
#include <functional>
#include <vector>

namespace sim::hw::phy {

constexpr uint32_t kBlock = 0x300000;
constexpr uint32_t kWdogCtrl1 = 0x463f8, kWdogCtrl2 = 0x463fc;
constexpr uint32_t kWdogStatus[4] = {0x463f4, 0x46410, 0x4641c, 0x46420};
constexpr uint32_t kThermCode[2] = {0x4554, 0xb454};
constexpr uint32_t kRfBus[2] = {0x2c0000, 0x2c1000};
constexpr uint32_t kRfBusErrorStatus = 0x08;
constexpr uint32_t kNfCtrl = 0x55c4;
constexpr uint32_t kNfReg[2] = {0x11c, 0x701c};

// The RF bus's indirect commands (the go bit, +0x68 bit 0, written with
// the index in bits 1-8 of +0x60 and the value in +0x64), in order since
// the last reset; the bring-up model's arbiter status (+0x60 bit 0) shares
// the hook.
struct RfBusCmd {
  uint32_t chain, index, value;
  bool operator==(const RfBusCmd&) const = default;
};
std::vector<RfBusCmd> rfbus_commands();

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

// The combined calibration's measurement engine shares the noise-floor
// control word (PHY +0x55C4): a write with bit 0 set starts it; bit 0 then
// reads 1 for a number of reads (1 unless a test sets it) and 0 afterwards,
// or stays 1 while a test holds it. At every start the test's callback runs
// (with the count of starts) under the bus lock and may poke the result words
// (scripted measurements). The result words switched by bit 3 of the result
// select (PHY +0x405D8) are plain words: a test pokes the word it wants
// read under each select from its callback or through set_meas_result_words.
void set_meas_busy_reads(uint32_t reads);
void hold_meas_busy(bool hold);
uint32_t meas_starts();
void on_meas_start(std::function<void(uint32_t)> fn);
// Result words A (select 0) and B (select 1) at PHY offset `off`: the
// register reads A or B by the select bit.
void set_meas_result_words(uint32_t off, uint32_t a, uint32_t b);
// The state recorder's trace memory shares those words: window 0 (PHY
// +0x40F00) or 1 (+0x47E00), 257 words each; word `index` reads `upper`
// while the select bit is set and `lower` while it is clear. The recorder
// configuration (PHY +0x46384) keeps bits 24-31 (the last entry address,
// set by the test) whatever the firmware writes.
constexpr uint32_t kRecorderWords = 257, kRecorderCfg = 0x46384;
void set_recorder_word(uint32_t window, uint32_t index, uint32_t upper, uint32_t lower);
void set_recorder_last_entry(uint8_t addr);
// The PHY test memory (PHY +0x40600 address, +0x40604 data port): 512
// entries of two words on phy 0 (the model serves the one PHY block). A
// write of the address register sets the word index (address / 4 is not
// used: the firmware rewinds with 0); every data-port write stores the next
// word and every data-port read returns the next word. The data port
// also stores the last word written, as plain memory does.
constexpr uint32_t kTestMemWords = 1024;
void install_test_mem();
// Word `i` of the test memory, and the data-port writes since install.
uint32_t test_mem_word(uint32_t i);
uint32_t test_mem_writes();
void set_test_mem_word(uint32_t i, uint32_t v);
// The test start register (PHY +0x40608) keeps what is written, but its
// bit 1 reads as the memory's busy bit: after a write with bit 1 set it
// reads 1 for `reads` reads (0 unless a test sets it) and 0 afterwards, or
// stays 1 while a test holds it. While the MAC trace block's capture path is
// armed (MAC_TRC_REG_PHYDBG2AXI_2 at 0x1D) the register is the PHY debug
// capture control and bit 1, the capture enable, reads as written.
void set_test_mem_busy_reads(uint32_t reads);
void hold_test_mem_busy(bool hold);
// The AGC history (PHY +0x40F00, entry e at + 8e: word A, word B) is plain
// memory that a test fills; the recorder's run bit (bit 18 of PHY +0x108)
// is a plain bit too.
void set_agc_hist_entry(uint32_t entry, uint32_t a, uint32_t b);
// The power detector's reading: the low byte of window 0x2A612C (and of
// 0x2A216C, its place on RF chip 0x4019), a plain word a test sets.
void set_pdadc_reading(uint8_t value);

// Closed loop of the combined calibration (installs its own start callback;
// on_meas_start(nullptr) ends it): at every start the words of chain c (the
// loopback select, MEAS_CTRL +0xC0) are formed from the imbalance below
// minus the corrections written so far: TX from the centre tap of gain k in
// chain c's 7-tap TX table, RX from the centre tap of the slot that the
// gain-to-slot map gives the gain's RX gain index, in the other chain's 7-tap
// RX table (bank 0; one coefficient stands for 64 units). Encoding: every
// I2+Q2 is 2048, the I2-Q2 and IQ ratios (Q15) are the mantissa times 16,
// every exponent 12; the switch settings shift them by 8 times the switch
// delta (rounded up to 16) so that the firmware's rotation terms are exact;
// status 0. The DC words carry the TX-LO leakage minus the gain's digital
// TX-LO correction (bank 0), through the inverse of the firmware's de-skews
// and rotation, at the tone amplitude of tone gain 0 (1024 >> the backoff
// code), range 0.
// With `rot_deg` the loop turns the switch settings' shifts by that angle
// (setting 1 by -step (cos, -sin), setting 3 by step (sin, cos)), the IQ
// words are those whose estimates under that rotation are the residual
// imbalance, and the DC words come through the rotation the estimation
// must undo for it: R(rot/2 - 45 degrees) (the sign of A - B decides the
// half turn).
struct CombImbalance {
  int32_t tx_mag, tx_phs, rx_mag, rx_phs;  // Q15
  int32_t lo_i = 0, lo_q = 0;              // TX-LO leakage in correction units
  int32_t rot_deg = 0;                     // the loop's phase rotation
};
void comb_closed_loop(const CombImbalance& imb);
// The largest residual |imbalance - correction| of each measurement since
// the loop was installed, in order.
std::vector<int32_t> comb_residuals();

// Third layer: the two receive ADCs of the RF register window (select 0 at
// 0x2C2000, select 1 at 0x2C201C). A control write with bit 9 set starts
// the calibration engine: the status word (+0x04) then reads done (bit 0)
// and error (bit 1) as the test chose (done, no error unless set; nothing
// while withheld), and the select's 14 index registers take the weights
// the engine finds (nominal unless set). The index control (+0x10) selects
// an index in bits 24-31 with the interface enabled (bit 16); the read-data
// register (+0x18) then reads that index's value; a write of the index
// control with the strobe (bit 24) and the enable stores the data word of
// the configuration register (+0x14, bits 16-31) in the selected index.
constexpr uint32_t kAdcBase[2] = {0x2c2000, 0x2c201c};
void install_adc();
// The 14 values the engine finds: indexes 128 to 224, then 0 to 96.
void adc_set_found(uint32_t select, const uint16_t vals[14]);
// What the status word shows after a start.
void adc_set_result(uint32_t select, bool done, bool error);
// Engine starts of a select since install.
uint32_t adc_starts(uint32_t select);
// The value of index register `index` (a multiple of 16) of a select.
uint16_t adc_index_value(uint32_t select, uint32_t index);

// Fourth layer: closed-loop power control. TPC_TWO_WAY_CONTROLS (PHY
// +0x455C) is plain until a test arms convergence; then each read of it is
// one packet: bits 0-1 read 0 for the armed number of packets and 2
// (settled) from the last one on, while each chain's TPC_STAT_5 (PHY
// +0x4554 / +0xB454) shows a valid WSI power (bit 18, bits 10-17) and the
// accumulated error walking to the chosen one (bits 0-9; the thermal code's
// bits 20-27 stay as set). At the last packet the chosen error goes into
// bits 0-9 of word 0 of every GLUT entry of both chains and both tables
// (PHY +0x4F80 / +0x5020, + 0x40 for table 1). A firmware write of
// TPC_TWO_WAY_CONTROLS restarts convergence. The gain-miss counters of
// TPC_STAT_1 (PHY +0x4530 / +0xB430) and the PDADC byte of TPC_FB_12 (PHY
// +0x4590 / +0xB490) are set by the test; the tables, the RF-window command
// counters and the factory test's memory are plain.
constexpr uint32_t kTpcTwoWay = 0x455c;
constexpr uint32_t kTpcStat5[2] = {0x4554, 0xb454};
constexpr uint32_t kTpcStat1[2] = {0x4530, 0xb430};
constexpr uint32_t kTpcFb12[2] = {0x4590, 0xb490};
void install_tpc();
// Arms convergence: `packets` packets, then settled with GLUT error `err`
// (10-bit two's complement), WSI power `wsi` shown meanwhile.
void tpc_converge(uint32_t packets, int32_t err, uint8_t wsi = 40);
// Times the loop converged since install.
uint32_t tpc_converged();
// Gain-miss counters (low, high, mid) of a chain.
void set_gain_miss(uint32_t chain, uint8_t low, uint8_t high, uint8_t mid);
// The PDADC average of a chain.
void set_pdadc(uint32_t chain, uint8_t value);

// Fifth layer: the RX DC-offset measurement engine, sharing the control
// word at PHY +0x55C4 with the noise-floor measurement (bit 0 is the
// engine's start and busy bit). A write with bit 0 set starts the engine;
// bit 0 then reads 1 for a number of reads (2 unless set; forever when
// withheld), and at the read that shows it 0 the engine has filled, for the
// count of gains in PHY +0x254 bits 14-18, the RF codes (bits 0-9 I, 10-19 Q)
// at +0x300 + 4i and the baseband codes (bits 0-9 I, 10-19 Q, done bit 31)
// at +0x200 + 4i of the chain that PHY +0x46350 bits 0-2 select (1 chain 0,
// 2 chain 1), or chain 0 there and chain 1 at +0x70A0 / +0x7030 when they
// read 3. A gain's baseband codes are 256 plus the test's offset shifted
// right by the baseband I range (PHY +0x250 bits 0-1), plus noise; a test
// can force a gain's codes or drop its done flag.
constexpr uint32_t kRxdcoGains = 25;
struct RxdcoOverride {
  bool code_set = false;   // both baseband codes read `code`
  int32_t code = 0;
  bool no_done = false;    // the done flag stays 0
};
void install_rxdco();
uint32_t rxdco_ctrl_read(uint32_t stored);
uint32_t rxdco_ctrl_write(uint32_t v);
// Reads that show the start bit after a start; `never`: it never clears.
void rxdco_set_polls(uint32_t polls, bool never);
// A gain's baseband offset (range-0 steps) of chain 0 or 1, I and Q.
void rxdco_set_offset(uint32_t chain, uint32_t gain, int32_t i, int32_t q);
// A gain's RF codes (signed 10-bit) of chain 0 or 1.
void rxdco_set_rf_codes(uint32_t chain, uint32_t gain, int32_t i, int32_t q);
void rxdco_set_override(uint32_t chain, uint32_t gain, const RxdcoOverride& o);
// Noise of +/- amplitude on the baseband codes, from a seed.
void rxdco_set_noise(uint32_t amplitude, uint32_t seed);
// A script of the next engine runs (one step per finished run, then the
// plain model): a failing run reads a baseband I code of 2 at gain 0; the
// delta moves the last gain's baseband codes.
constexpr uint32_t kRxdcoScript = 32;
struct RxdcoStartScript {
  bool fail = false;
  int32_t last_delta = 0;
};
void rxdco_set_script(const RxdcoStartScript* steps, uint32_t n);
uint32_t rxdco_starts();

}  // namespace sim::hw::phy
