// DAC calibration (type 1): a fixed, hardware-version dependent sequence of
// timed writes to the two transmit DAC blocks of the RF chip, run on the
// first eight type-1 runs after boot.
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"
#include "tovu.h"

// Plays back tables of register steps that set up and trigger the DAC blocks. halphy_dac_CalEntry
// calls halphy_dac_device_DoCal, which picks a sequence from the hardware version and hands it to
// run(), a small interpreter that waits, writes or sets bits step by step. The order and the
// delays inside each table are the procedure itself, so neither may be rearranged.
// halphy_dac_run_count carries state from call to call and decides whether a sequence still runs.
WLAN_BSS uint8_t halphy_dac_run_count;

namespace {

enum : uint32_t {
  DAC_RUNS_MAX = 8,
  DAC_CHAIN_ON = 0x3CE3FF,
  DAC_BITS_KEEP = 0x3FFFFF,   // bits 22-31 cleared by the bit sets
  FAMILY_40 = 0x40,
  VERSION_C1 = 0x400F,
};

// One step: wait `t` us then write, a named busy wait, or
// a bit set (read-modify-write with bits 22-31 cleared).
enum step_kind : uint8_t { WRITE, BUSY, SETBIT };
// BUSY uses `t` alone and SETBIT ignores `t`, so a delay before a bit set needs a step of its own.
struct step {
  step_kind kind;
  uint16_t t;
  uint32_t reg;
  uint32_t value;   // SETBIT: the bit number
};

// The timed waits block the thread (busy waits, also the 1000 us ones, so
// that a PHY reset never parks its thread on the platform timer).
void write_after(uint32_t t, uint32_t reg, uint32_t value) {
  // The wait comes before the write, so a step's `t` is the gap after the previous step.
  if (t) tovu_busywait(t);
  whal_reg_write_plain(reg, value);
}
void run(const step* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    switch (s[i].kind) {
      case WRITE:
        write_after(s[i].t, s[i].reg, s[i].value);
        break;
      case BUSY:
        tovu_busywait(s[i].t);
        break;
      case SETBIT:
        // The register is read again for each bit, so the bits build up: from 0, DAC_BITS leaves
        // 8, 0xA, 0xE and finally 0xF.
        whal_reg_write_plain(s[i].reg, (whal_reg_read_offset(s[i].reg) & DAC_BITS_KEEP) | 1u << s[i].value);
        break;
    }
  }
}
template <uint32_t N>
void run(const step (&s)[N]) {
  run(s, N);
}

constexpr uint32_t B0 = DAC_BLOCK_0, B1 = DAC_BLOCK_1;

// Block b's common set-up of sequences A and B.
#define DAC_AB_SETUP(b) {WRITE, 10, b + 0x20, 64}, {WRITE, 10, b + 0x0C, 64}, {WRITE, 10, b + 0x10, 40}, {WRITE, 10, b + 0x28, 18}
// The 1000 us belong to the last write: b + 0x38 has been 1 for that long when b + 0x20 is
// cleared.
#define DAC_AB_PULSE(b) {WRITE, 10, b + 0x38, 0}, {WRITE, 10, b + 0x38, 1}, {WRITE, 1000, b + 0x20, 0}
#define DAC_BITS(r) {SETBIT, 0, r, 3}, {SETBIT, 0, r, 1}, {SETBIT, 0, r, 2}, {SETBIT, 0, r, 0}

// Works on chain 0 alone; its waits add up to 1180 us, the trailing 100 us included.
void sequence_a(uint32_t w) {
  const step head[] = {{WRITE, 0, SOC_CHAIN_REG_0, DAC_CHAIN_ON}, DAC_AB_SETUP(B0), {BUSY, 10, 0, 0},
                       {WRITE, 0, B0 + 0x2C, w}, DAC_AB_PULSE(B0), {WRITE, 10, SOC_CHAIN_REG_0, 0}};
  run(head);
  tovu_busywait(100);
}

// Built on the stack because `w` is a run-time value. Chain 0 is finished before chain 1 is
// started.
void sequence_b(uint32_t w) {
  const step s[] = {{WRITE, 0, SOC_CHAIN_REG_0, DAC_CHAIN_ON},
                    DAC_AB_SETUP(B0),
                    {WRITE, 10, B0 + 0x2C, w},
                    DAC_AB_PULSE(B0),
                    {WRITE, 10, SOC_CHAIN_REG_0, 0},
                    DAC_BITS(SOC_CHAIN_REG_0),
                    {WRITE, 100, SOC_CHAIN_REG_1, DAC_CHAIN_ON},
                    DAC_AB_SETUP(B1),
                    {WRITE, 10, B1 + 0x2C, w},
                    DAC_AB_PULSE(B1),
                    {WRITE, 10, SOC_CHAIN_REG_1, 0},
                    DAC_BITS(SOC_CHAIN_REG_1)};
  run(s);
}

// Here b + 0x38 goes to 1 and then back to 0 in 10 us steps, so the waits total 300 us against
// 2260 us for kSeqC2.
constexpr step kSeqC1[] = {
    {WRITE, 0, SOC_CHAIN_REG_0, DAC_CHAIN_ON}, {BUSY, 10, 0, 0},
    {WRITE, 0, B0 + 0x0C, 0x40},           {WRITE, 10, B0 + 0x10, 0xFF08}, {WRITE, 10, B0 + 0x14, 0},
    {WRITE, 10, B0 + 0x20, 0x1C0},         {WRITE, 10, B0 + 0x28, 0x10},   {WRITE, 10, B0 + 0x2C, 0x66},
    {WRITE, 10, B0 + 0x38, 1},             {WRITE, 10, B0 + 0x20, 0},      {WRITE, 10, B0 + 0x38, 0},
    {WRITE, 10, SOC_CHAIN_REG_0, 0},
    {WRITE, 100, SOC_CHAIN_REG_1, DAC_CHAIN_ON},
    {WRITE, 10, B1 + 0x0C, 64},            {WRITE, 10, B1 + 0x10, 0xFF08}, {WRITE, 10, B1 + 0x14, 0},
    {WRITE, 10, B1 + 0x20, 0x1C0},         {WRITE, 10, B1 + 0x28, 0x10},   {WRITE, 10, B1 + 0x2C, 0x66},
    {WRITE, 10, B1 + 0x38, 1},             {WRITE, 10, B1 + 0x20, 0},      {WRITE, 10, B1 + 0x38, 0},
    {BUSY, 10, 0, 0},                      {WRITE, 0, SOC_CHAIN_REG_1, 0},
};
constexpr step kSeqC2[] = {
    {WRITE, 0, SOC_CHAIN_REG_0, DAC_CHAIN_ON}, {BUSY, 10, 0, 0},
    {WRITE, 0, B0 + 0x20, 0x40},           {WRITE, 10, B0 + 0x0C, 64},     {WRITE, 10, B0 + 0x10, 40},
    {WRITE, 10, B0 + 0x28, 2},             {WRITE, 10, B0 + 0x2C, 0x33},
    DAC_AB_PULSE(B0),
    {WRITE, 10, SOC_CHAIN_REG_0, 0},
    {WRITE, 100, SOC_CHAIN_REG_1, DAC_CHAIN_ON},
    {WRITE, 10, B1 + 0x20, 64},            {WRITE, 10, B1 + 0x0C, 64},     {WRITE, 10, B1 + 0x10, 40},
    {WRITE, 10, B1 + 0x28, 2},             {WRITE, 10, B1 + 0x2C, 0x33},
    DAC_AB_PULSE(B1),
    {BUSY, 10, 0, 0},                      {WRITE, 0, SOC_CHAIN_REG_1, 0},
};

#undef DAC_AB_SETUP
#undef DAC_AB_PULSE
#undef DAC_BITS

}  // namespace

void halphy_dac_device_DoCal(void) {
  WLAN_MSG(MSG_LEGACY_HIGH, "DAC run %u of %u", halphy_dac_run_count, (uint32_t)DAC_RUNS_MAX);
  if (halphy_dac_run_count < DAC_RUNS_MAX) {
    WLAN_MSG(MSG_LEGACY_HIGH, "DAC:::DAC Do cal entry");
    const uint32_t ver = halphy_cal_hw_version();
    const uint32_t family = ver >> 24 & 0xFF, dev = ver >> 16 & 0xFF;
    // The version's top byte is the family and the next one the device: 0x4069 in the upper half
    // gives family 0x40 and device 105, hence sequence_a(0x83).
    if (family == FAMILY_40 && (dev == 103 || dev == 105)) sequence_a(dev == 105 ? 0x83 : 0x33);
    else if (family == FAMILY_40 && (dev == 11 || dev == 14)) sequence_b(dev == 11 ? 0x33 : 0x83);
    else if ((ver >> 16) == VERSION_C1) run(kSeqC1);
    else run(kSeqC2);
  }
  // Written on every call, also when the eight runs are used up.
  whal_reg_write_plain(DAC_DONE_REG, 0);
  // Stops at 8, so the 8-bit counter cannot wrap to 0 and start the sequences again.
  if (halphy_dac_run_count < DAC_RUNS_MAX) ++halphy_dac_run_count;
}

uint32_t halphy_dac_CalEntry(halphy_phy_handle*) {
  halphy_dac_device_DoCal();
  return 1;
}
