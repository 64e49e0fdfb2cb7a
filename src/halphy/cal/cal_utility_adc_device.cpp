// ADC calibration (type 0) and the RF chip's calibration operation (type 2).
//
// Each receive ADC (selects 0 and 1) holds two groups of five bit weights
// that an on-chip engine trims. The engine runs once, on phy 0 on an 80 MHz
// channel; weights that pass the acceptance windows are kept in the shared
// database and written back on every later run instead of calibrating.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

// A run ends in one of four ways: default settings, a restore of stored weights, no action, or
// preparation followed by the on-chip engine. The engine path reads the weights into the
// database's value array and marks each select's status word, and those words steer the next run
// to the restore. Without a database the statuses read as 0 and the values go to a scratch array.
// Both selects share the same helpers, with ctrl_of choosing the register block. The RF chip's
// entry at the end is independent of this state and only shares the mode test.
WLAN_BSS uint32_t halphy_adc_restore_count;

namespace {

enum : uint32_t {
  ADC_SELECTS = 2,
  ADC_VALS_PER_SELECT = 14,
  ADC_GROUP_REGS = 7,
  // the ADC control and status words
  ADC_CTRL_KEEP = 0x1FF,
  ADC_CTRL_START = 0x200,
  ADC_DONE = 1u << 0,
  ADC_ERROR = 1u << 1,
  ADC_CFG_SHIFT = 8,
  ADC_CFG_DEFAULT = 0x50,
  IDX_ENABLE = 0x10000,
  IDX_STROBE = 0x1000000,
  IDX_SHIFT = 24,
  ADC_SLEEP_US = 500,
  // chips, versions, board
  CHIP_4001 = 0x4001,
  CHIP_4002 = 0x4002,
  CHIP_4007 = 0x4007,
  FAMILY_40 = 0x40,
  NO_ADC_CAL_FLAG = 1u << 17,
  PERMISSION_BYTE = 518,
  CAL_TYPE_ADC = 0,
  // One bit per PHY mode number: 0x2400 has bits 10 and 13 set, so modes 10 and 13 count as 80
  // MHz.
  MODES_80 = 0x2400,
  MODES_160 = 0xC000,
  SLOW_PREP_DEVICES = 0x3A48,   // devices 3, 6, 9, 11, 12, 13
  CHAN_FLAG9 = 1u << 9,
  CFG_BYTE_MIN = 7,
  CFG_BYTE_MIN_4007 = 6,
};

// The indexes of each group's seven registers: group 1, then group 2.
constexpr uint8_t kIndexes[ADC_VALS_PER_SELECT] = {128, 144, 160, 176, 192, 208, 224, 0, 16, 32, 48, 64, 80, 96};
// Acceptance windows of entries 1 to 5 of each group (entry 6 must read 0).
struct window {
  // Both limits are inclusive.
  uint16_t lo, hi;
};
// The windows roughly double from one weight to the next. For the first, 988 and 1070 pass while
// 987 and 1071 fail.
constexpr window kWeightWindows[5] = {{988, 1070}, {2017, 2099}, {4028, 4179}, {8112, 8343}, {16193, 16713}};

// The hardware-dependent delays of devices 3 to 13 of family 0x40.
constexpr uint8_t kDelayD[11] = {100, 1, 1, 100, 1, 1, 100, 1, 100, 100, 100};
// Both delay lists are indexed by device number minus 3: device 6 uses entry 3 and waits 100 us,
// device 4 uses entry 1 and waits 1 or 20 us.
constexpr uint8_t kDelayD2[11] = {100, 20, 20, 100, 20, 20, 100, 20, 100, 100, 100};

// Default settings rows: S1, S2, S3 bytes 0-3.
struct settings_row {
  // First index: register S1, S2 or S3. Second index: byte within it, byte 0 being the lowest.
  uint8_t s[3][4];
};
constexpr settings_row kRowDefault = {{{0x00, 0x0C, 0x20, 0x01}, {0x40, 0x00, 0x00, 0x01}, {0x00, 0x09, 0x00, 0x00}}};
constexpr settings_row kRow3 = {{{0x00, 0x0C, 0x00, 0x01}, {0x40, 0x00, 0x00, 0x01}, {0x00, 0x09, 0x00, 0x00}}};
constexpr settings_row kRow5 = {{{0x00, 0x0C, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}, {0x20, 0x00, 0x0E, 0x00}}};
constexpr settings_row kRow103 = {{{0x08, 0x08, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}, {0x20, 0x00, 0x0E, 0x00}}};
constexpr settings_row kRow6 = {{{0x00, 0xC0, 0x02, 0x00}, {0x00, 0x00, 0x28, 0x05}, {0x00, 0x00, 0x04, 0x00}}};
constexpr settings_row kRow11 = {{{0x00, 0x00, 0x02, 0x00}, {0x00, 0x00, 0x28, 0x00}, {0x00, 0x00, 0x04, 0x00}}};

// Stored values while no database is shared: a run still reads back and
// checks, it only keeps nothing.
WLAN_BSS uint16_t adc_scratch_vals[ADC_SELECTS * ADC_VALS_PER_SELECT];

// Reads, replaces one byte and writes back: setting byte 1 of 0x12345678 to 0x50 gives 0x12345078.
// Bits of v above the low eight are dropped.
void set_byte(uint32_t off, uint32_t byte, uint32_t v) {
  const uint32_t shift = 8 * byte;
  whal_wr(off, (whal_rd(off) & ~(0xFFu << shift)) | (v & 0xFF) << shift);
}

// Any nonzero select maps to the second ADC, so a caller with an unchecked select must test its
// range first.
uint32_t ctrl_of(uint32_t s) { return s ? (uint32_t)ADC1_CTRL : (uint32_t)ADC0_CTRL; }
// Configuration 0 goes with calibrated weights and ADC_CFG_DEFAULT with uncalibrated settings;
// readback_adc_calval refuses to read unless it is 0.
void set_cfg(uint32_t s, uint32_t v) { set_byte(ctrl_of(s) + ADC_S4, 1, v); }
uint32_t cfg_of(uint32_t s) { return whal_rd(ctrl_of(s) + ADC_S4) >> ADC_CFG_SHIFT & 0xFF; }

uint32_t family(uint32_t v) { return v >> 24 & 0xFF; }
// Version 0x400C0000 splits into family 0x40 and device 12.
uint32_t device(uint32_t v) { return v >> 16 & 0xFF; }
bool is_family_40(uint32_t v) { return family(v) == FAMILY_40; }
uint32_t delay_from(uint32_t v, const uint8_t (&list)[11], uint32_t dflt) {
  const uint32_t d = device(v);
  // The range test guards the eleven-entry list; other families and devices get the default.
  return is_family_40(v) && d >= 3 && d <= 13 ? list[d - 3] : dflt;
}

uint32_t adc_status(uint32_t s) {
  // Reports 0 without a database, so a run whose mask is not empty cannot mistake the scratch
  // values for stored weights.
  if (!halphy_caldb || s >= ADC_SELECTS) return 0;
  return s ? halphy_caldb->adcStatus1 : halphy_caldb->adcStatus0;
}
void set_adc_status(uint32_t s, uint32_t v) {
  if (!halphy_caldb || s >= ADC_SELECTS) return;
  (s ? halphy_caldb->adcStatus1 : halphy_caldb->adcStatus0) = v;
}
uint16_t* adc_vals() { return halphy_caldb ? halphy_caldb->adcVals : adc_scratch_vals; }

// The bound comes first, because a shift by 32 or more is undefined.
bool mode_in(uint32_t mode, uint32_t mask) { return mode < 16 && (mask >> mode & 1); }

// Every value of a select's read-back inside its window.
bool readback_ok(uint32_t s, const uint16_t* v) {
  for (uint32_t g = 0; g < 2; ++g) {
    const uint16_t* e = v + g * ADC_GROUP_REGS;
    const uint16_t first = e[0];
    // Group 1 of select 0 is stricter: it rejects 0 and values above 2047, which the other three
    // groups accept. A first value of 1000 fails in all four.
    bool ok0 = s == 0 && g == 0 ? (first >= 1 && first <= 514) || (first >= 1581 && first <= 2047)
                                : first <= 514 || first >= 1581;
    if (!ok0) return false;
    for (uint32_t i = 0; i < 5; ++i)
      if (e[1 + i] < kWeightWindows[i].lo || e[1 + i] > kWeightWindows[i].hi) return false;
    if (e[6] != 0) return false;
  }
  return true;
}

// Asked before the calibration and again after it, so that the closing permission call is made
// under the same conditions as the request.
bool permission_applies() {
  return halphy_cal_board_byte(PERMISSION_BYTE) != 0 && plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM;
}

// Default settings without calibration.
void write_defaults(uint32_t mask) {
  if (mask & 1) {
    write_optmized_adc_settings(0);
    set_cfg(0, ADC_CFG_DEFAULT);
    // Bit 0 of this register belongs to select 0 and bit 1 to select 1; the masks 6 and 5 leave
    // the other select's bit alone.
    whal_wr_keep(CHIP_PMU_REG, 6, 1);
  }
  if (mask & 2) {
    write_optmized_adc_settings(1);
    set_cfg(1, ADC_CFG_DEFAULT);
    whal_wr_keep(CHIP_PMU_REG, 5, 2);
  }
}

// Writes the stored weights back. Each select restores its own weights
// through its own interface and pairs the same switch bit and
// configuration register as its default settings.
void restore(const halphy_phy_handle* phy, uint32_t mask) {
  const uint32_t start_us = cmnos_get_time_us();
  // The count is tested before it is raised, so the first eight restores (counts 0 to 7) write the
  // weights. After that only cold-boot calibration mode does; the settings are written in any
  // case.
  const uint32_t enable =
      halphy_adc_restore_count <= 7 ? 1u : (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL ? 1u : 0u);
  if (mask & 1) {
    // The select's switch bit is down while its weights are written and is raised again before the
    // configuration changes.
    whal_wr_keep(CHIP_PMU_REG, 6, 0);
    halphy_adc_RestoreAdcVals(enable, 0, adc_vals());
    whal_wr_keep(CHIP_PMU_REG, 6, 1);
    set_cfg(0, 0);
    write_optmized_adc_settings(0);
  }
  if (mask & 2) {
    whal_wr_keep(CHIP_PMU_REG, 5, 0);
    halphy_adc_RestoreAdcVals(enable, 1, adc_vals());
    whal_wr_keep(CHIP_PMU_REG, 5, 2);
    set_cfg(1, 0);
    write_optmized_adc_settings(1);
  }
  halphy_cal_set_phy_active(phy, 0);
  ++halphy_adc_restore_count;
  WLAN_MSG(MSG_LEGACY_HIGH, "ADC restore %u: %u us, %u", 1u, cmnos_get_time_us() - start_us, 8u);
}

void prepare(uint32_t ver, uint32_t chip, bool lp_rx_off, uint32_t* saved_clk) {
  const uint32_t d = delay_from(ver, kDelayD, 1), d2 = delay_from(ver, kDelayD2, 20);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_CHAN_FLAGS, 0x7FC26, 0);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_CHAN_FLAGS, 0x7FC46, 0);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_OFDM_EXP, 0x10, 1);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_CLK, 0xFFFDEFBF, 0);
  whal_wr_keep(PMM_CFG_MAC0, 0x3FFFEFF, 0x100);
  whal_wr_keep(PMM_CFG_MAC0, 0x3FFFDFF, 0x200);
  whal_wr_keep(CHIP_PMU_REG, 5, 2);
  whal_wr_keep(CHIP_PMU_REG, 6, 1);
  // The device number is limited to below 16 before it is used as a shift count into the device
  // mask.
  const bool slow = is_family_40(ver) && device(ver) < 16 && (SLOW_PREP_DEVICES >> device(ver) & 1);
  tovu_busywait(slow ? 100 : 1);
  // Pulses bit 0, up and then down, with a wait after each edge; the last step of this function
  // raises it again and leaves it up for the engine.
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_ACTIVATION, 2, 1);
  tovu_busywait(slow ? 100 : 20);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_ACTIVATION, 2, 0);
  tovu_busywait(slow ? 100 : 20);
  WLAN_MSG(MSG_LEGACY_HIGH, "ADC calibration on SoC family 0x%x device %u", family(ver), device(ver));
  // Sets bit 1, sets and clears bit 2, then sets bit 0, with 100 us after each step. The order and
  // the waits belong to the sequence.
  whal_wr_keep(PMM_CLK_STATUS, 0x31F1D, 2);
  tovu_busywait(100);
  whal_wr_keep(PMM_CLK_STATUS, 0x31F1B, 4);
  tovu_busywait(100);
  whal_wr_keep(PMM_CLK_STATUS, 0x31F1B, 0);
  tovu_busywait(100);
  whal_wr_keep(PMM_CLK_STATUS, 0x31F1E, 1);
  tovu_busywait(100);
  // The same kind of pulse on bit 1, with bit 0 kept.
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_ACTIVATION, 1, 2);
  tovu_busywait(d);
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_ACTIVATION, 1, 0);
  tovu_busywait(d);
  whal_wr_keep(WIN_MAC0_BLOCK + MAC_RX_PCU_CTRL, 0x17, 8);
  tovu_busywait(d);
  // Bit 3 is lowered again only if low-power receive was not disabled when the run began, so a MAC
  // that had it off stays that way.
  if (!lp_rx_off) {
    whal_wr_keep(WIN_MAC0_BLOCK + MAC_RX_PCU_CTRL, 0x17, 0);
    tovu_busywait(d);
  }
  if (chip == CHIP_4001) {
    *saved_clk = whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL) & 7;
    // The old low three bits were saved just before; run_adc_cal puts them back after the engine
    // run. On other chips saved_clk is not written and not used.
    whal_wr_keep(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, 0x30, 3);
  }
  whal_wr_keep(WIN_PHY0_BLOCK + PHY_ACTIVATION, 2, 1);
  tovu_busywait(d2);
}

// The engine run of every select of the mask.
void calibrate(uint32_t mask, uint32_t chip) {
  const bool group_a = halphy_cal_soc_group_a();
  uint16_t* vals = adc_vals();
  for (uint32_t s = 0; s < ADC_SELECTS; ++s) {
    write_optmized_adc_settings((uint8_t)s);
    // In this group the engine is not run for select 1; its status is cleared so that no old
    // weights count as valid.
    if (group_a && s == 1) {
      set_adc_status(1, 0);
      break;
    }
    // A skipped select gets status 0 and the default configuration. This branch continues, because
    // select 1 still has to run, while the next one ends the loop. The mask is not 0 here: an
    // empty mask would have gone to the restore.
    if (!group_a && s == 0 && (chip == CHIP_4002 || chip == CHIP_4007 || mask == 2)) {
      set_adc_status(0, 0);
      set_cfg(0, ADC_CFG_DEFAULT);
      continue;
    }
    if (!group_a && s == 1 && mask == 1) {
      set_adc_status(1, 0);
      set_cfg(1, ADC_CFG_DEFAULT);
      break;
    }
    const uint32_t ctrl = ctrl_of(s);
    whal_wr_keep(ctrl, ADC_CTRL_KEEP, ADC_CTRL_START);
    // The engine's two 500 us waits block this thread, as every wait of the
    // calibration does; they are busy waits so that a PHY reset never
    // parks its thread on the platform timer.
    tovu_busywait(ADC_SLEEP_US);
    tovu_busywait(ADC_SLEEP_US);
    // Success needs done without error: status 1 passes, while 3 (done with error) and 0 (not
    // finished after 1000 us) both take the failure branch.
    const uint32_t done = whal_rd(ctrl + ADC_STATUS) & ADC_DONE;
    const uint32_t error = whal_rd(ctrl + ADC_STATUS) >> 1 & 1;
    WLAN_MSG(MSG_LEGACY_HIGH, "ADC::: done = 0x%3x, error = 0x%3x", done, error);
    uint32_t ok;
    if (done && !error) {
      whal_wr_keep(ctrl, ADC_CTRL_KEEP, 0);
      // Must precede the read-back, which returns without touching the values while the
      // configuration is nonzero.
      set_cfg(s, 0);
      write_optmized_adc_settings((uint8_t)s);
      readback_adc_calval((uint8_t)s, vals + ADC_VALS_PER_SELECT * s);
      set_adc_status(s, 1);
      // Values outside the windows stay in the array, but status 0 keeps a later run from
      // restoring them.
      if (!readback_ok(s, vals + ADC_VALS_PER_SELECT * s)) {
        set_cfg(s, ADC_CFG_DEFAULT);
        set_adc_status(s, 0);
      }
      // The read-back changed the index and enable bits in S3, so the row is written again.
      write_optmized_adc_settings((uint8_t)s);
      // Reports the engine's result alone; weights rejected by the windows still log 1 here.
      ok = 1;
    } else {
      whal_wr_keep(ctrl, ADC_CTRL_KEEP, 0);
      set_cfg(s, ADC_CFG_DEFAULT);
      set_adc_status(s, 0);
      whal_wr_keep(ctrl, ADC_CTRL_KEEP, 0);
      write_optmized_adc_settings((uint8_t)s);
      ok = 0;
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "ADC::: REG14 value: 0x%x, adc_select:%d", cfg_of(s), s);
    WLAN_MSG(MSG_LEGACY_HIGH, "ADC select %u engine ok %u", s, ok);
  }
}

}  // namespace

// Picks a row by device number within family 0x40, with the default row for everything else, and
// writes it byte by byte. The configuration byte is touched for devices 12, 13 and 14 only, so on
// other devices a value from set_cfg survives this call, as calibrate needs between clearing it
// and reading back. The range check comes before ctrl_of, which would take any nonzero select for
// the second ADC.
void write_optmized_adc_settings(uint8_t select) {
  const uint32_t ver = halphy_cal_hw_version();
  WLAN_MSG(MSG_LEGACY_HIGH, "ADC::: write_optmized_adc_settings: hwVersion 0x%x adc_select %d", ver >> 16, select);
  if (select >= ADC_SELECTS) return;
  const settings_row* row = &kRowDefault;
  const uint32_t dev = device(ver);
  if (is_family_40(ver)) {
    switch (dev) {
      case 3: case 9: case 12: case 13: row = &kRow3; break;
      case 5: case 100: row = &kRow5; break;
      case 103: row = &kRow103; break;
      case 6: case 14: row = &kRow6; break;
      // Device 105 differs per ADC: select 0 shares device 6's row, select 1 keeps the default.
      case 105: row = select == 0 ? &kRow6 : &kRowDefault; break;
      case 11: row = &kRow11; break;
      default: break;
    }
  }
  const uint32_t base = ctrl_of(select);
  const uint32_t regs[3] = {base + ADC_S1, base + ADC_S2, base + ADC_S3};
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t b = 0; b < 4; ++b) set_byte(regs[r], b, row->s[r][b]);
  const bool cfg_default = is_family_40(ver) && (dev == 12 || dev == 13 || dev == 14);
  set_byte(base + ADC_S4, 0, 0);
  if (cfg_default) set_byte(base + ADC_S4, 1, ADC_CFG_DEFAULT);
  set_byte(base + ADC_S4, 2, 0);
  set_byte(base + ADC_S4, 3, 0);
  set_byte(base + ADC_S5, 0, 0);
  set_byte(base + ADC_S5, 1, 0);
}

void readback_adc_calval(uint8_t select, uint16_t* vals) {
  WLAN_MSG(MSG_LEGACY_HIGH, "readback_adc_calval: adc_select %d, rdbk %d", select, 1u);
  if (select >= ADC_SELECTS || !vals) return;
  // The caller's array is left unchanged in this case.
  if (cfg_of(select) != 0) return;
  const uint32_t ctrl = ctrl_of(select) + ADC_S3, data = ctrl_of(select) + ADC_S5;
  for (uint32_t i = 0; i < ADC_VALS_PER_SELECT; ++i) {
    whal_wr_keep(ctrl, 0xFF00FFFF, IDX_ENABLE);
    whal_wr_keep(ctrl, 0x00FFFFFF, (uint32_t)kIndexes[i] << IDX_SHIFT);
    // The low byte comes from the first read and the high byte from the second: reads of 0x1205
    // and 0x1307 give 0x1305.
    const uint32_t first = whal_rd(data), second = whal_rd(data);
    vals[i] = (uint16_t)((second & 0xFF00) | (first & 0xFF));
  }
}

namespace {
// One index-register write of a select (0 or 1) with the hardware's delay.
void write_index_reg(uint32_t select, uint16_t value, uint8_t index, uint32_t delay_us) {
  const uint32_t ctrl = ctrl_of(select) + ADC_S3, data = ctrl_of(select) + ADC_S4;
  const uint32_t r = whal_rd(ctrl);
  const uint32_t low = whal_rd(ctrl) & 0xFFFF;
  // Keeps bits 17 to 23 and the low half but leaves bit 16, the enable, clear; the final write
  // uses this to drop it.
  const uint32_t base = low | (r & 0xFE0000);
  const uint32_t en = base | IDX_ENABLE;
  whal_wr(ctrl, (r & 0xFE000000) | en);
  // The indexes are multiples of 16, so bits 1 to 3 of the top byte can be carried over from the
  // old value. Bit 0 is the strobe and is left out.
  const uint32_t idx = (uint32_t)(index | (r >> 24 & 0x0E)) << IDX_SHIFT;
  whal_wr(ctrl, idx | en);
  whal_wr(data, ADC_S4_VALUE.put(whal_rd(data), value));
  tovu_busywait(delay_us);
  // The strobe rises only after the value has been in the data register for the delay; the next
  // write drops the enable while the strobe is still up.
  whal_wr(ctrl, idx | IDX_STROBE | en);
  whal_wr(ctrl, idx | IDX_STROBE | base);
}
}  // namespace

void halphy_adc_WriteAdcIndexReg(uint8_t select, uint16_t value, uint8_t index) {
  if (select >= ADC_SELECTS) return;
  write_index_reg(select, value, index, delay_from(halphy_cal_hw_version(), kDelayD, 1));
}

void halphy_adc_RestoreAdcVals(uint32_t enable, uint8_t select, const uint16_t* vals) {
  // A zero enable makes this a no-op, which is how restore skips the weights after its first eight
  // runs.
  if (!enable || select >= ADC_SELECTS || !vals) return;
  const uint16_t* v = vals + ADC_VALS_PER_SELECT * select;
  // The delay depends on the hardware version alone: read once for the ten writes.
  const uint32_t d = delay_from(halphy_cal_hw_version(), kDelayD, 1);
  // Only the five weights of each group are written; entries 0, 6, 7 and 13 serve the read-back
  // check. For select 1, i = 8 in the second loop writes vals[22] to index 16.
  for (uint32_t i = 1; i <= 5; ++i) write_index_reg(select, v[i], kIndexes[i], d);
  for (uint32_t i = 8; i <= 12; ++i) write_index_reg(select, v[i], kIndexes[i], d);
}

void run_adc_cal(halphy_phy_handle* phy) {
  const halphy_cal_phy_info info = halphy_cal_info(phy);
  const bool lp_rx_off = halphy_cal_mac_lp_rx_disabled(phy);
  uint32_t flags = halphy_cal_board_flags();
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(info.phy_id, &tx, &rx);
  const uint32_t ver = halphy_cal_hw_version();
  const uint32_t chip = halphy_cal_rf_chip();

  uint32_t mask;
  // Matches calibrate, which skips select 0 on these chips.
  if ((chip == CHIP_4002 || chip == CHIP_4007) && !halphy_cal_soc_group_a()) mask = 2;
  else if (chip == CHIP_4001) mask = 3;
  else mask = (tx | rx) & 0xFF;
  mask &= (1u << ADC_SELECTS) - 1;   // selects beyond 0 and 1 do not exist

  const uint32_t dev = device(ver);
  // Changes the local copy of the flags, so these devices always take the defaults path below.
  if (is_family_40(ver) && (dev == 12 || dev == 13 || dev == 14 || dev == 105)) flags |= NO_ADC_CAL_FLAG;
  if (!(flags & NO_ADC_CAL_FLAG) && permission_applies()) {
    const int32_t ok = halphy_cal_permission(CAL_TYPE_ADC, phy, 1);
    if (ok < 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ADC CAL BTC_CALLBACK_NULL");
      flags |= NO_ADC_CAL_FLAG;
    } else if (ok == 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ADC CAL BTC_CALLBACK_FALSE");
      flags |= NO_ADC_CAL_FLAG;
    }
  }
  // Tested before the stored weights, so a refused permission leads to defaults even when valid
  // weights exist.
  if (flags & NO_ADC_CAL_FLAG) {
    WLAN_MSG(MSG_LEGACY_HIGH,
             "ADC:::run_adc_cal NO ADC to be done only ADC setting has to be written to PHY = %d , hwCalMask %x, "
             "adcIdxMask %x",
             info.phy_id, flags, mask);
    write_defaults(mask);
    halphy_cal_set_phy_active(phy, 0);
    return;
  }

  // One select of the mask without accepted weights is enough to rule out the restore for both.
  bool all_valid = true;
  for (uint32_t s = 0; s < ADC_SELECTS; ++s)
    if ((mask >> s & 1) && adc_status(s) != 1) all_valid = false;
  if (all_valid) {
    restore(phy, mask);
    return;
  }
  // Leaves the ADC registers untouched: phy 1 can restore weights but does not produce them.
  if (info.phy_id == 1) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ADC phy %u: no stored weights, no calibration", info.phy_id);
    return;
  }
  const uint32_t is80 = mode_in(info.phy_mode, MODES_80) ? 1 : 0;
  if (!is80) {
    halphy_cal_set_phy_active(phy, 1);
    write_defaults(mask);
    halphy_cal_set_phy_active(phy, 0);
    WLAN_MSG(MSG_LEGACY_HIGH, "ADC defaults: 80 MHz %u rx 0x%x tx 0x%x", is80, rx, tx);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ADC calibration: 80 MHz %u rx 0x%x tx 0x%x", is80, rx, tx);

  halphy_cal_set_phy_active(phy, 0);
  uint32_t saved_clk = 0;
  prepare(ver, chip, lp_rx_off, &saved_clk);
  calibrate(mask, chip);
  if (permission_applies()) halphy_cal_permission(CAL_TYPE_ADC, phy, 0);
  // Puts back the low three bits saved by prepare while keeping bits 4 and 5 as they are now.
  if (chip == CHIP_4001) whal_wr(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL, saved_clk | (whal_rd(WIN_PHY0_BLOCK + PHY_RX_CHAIN_SEL) & 0x30));
  halphy_cal_set_phy_active(phy, 0);
  // Sets the done bit only when both selects hold accepted weights; the pointer is tested before
  // the bitmap is written through it.
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL && halphy_caldb && adc_status(0) && adc_status(1))
    halphy_caldb->hdr.calDoneBitmap |= CALDB_DONE_ADC;
}

// Returns 1 whichever path the run took, so a failed engine run is visible only in the status
// words and the log.
uint32_t halphy_adc_CalEntry(halphy_phy_handle* phy) {
  run_adc_cal(phy);
  return 1;
}

uint32_t halphy_rfa_CalEntry(halphy_phy_handle* phy) {
  const halphy_cal_phy_info info = halphy_cal_info(phy);
  // Codes 0, 1 and 2 stand for 20, 40 and 80 MHz. Other modes return 1 without starting the
  // operation.
  uint8_t bw;
  if (mode_in(info.phy_mode, HALPHY_CAL_MODES_20)) bw = 0;
  else if (mode_in(info.phy_mode, HALPHY_CAL_MODES_40)) bw = 1;
  else if (mode_in(info.phy_mode, MODES_80)) bw = 2;
  else return 1;
  const uint32_t cfg = halphy_cal_efuse_cfg_byte();
  // A configuration byte of 7 or more passes on every chip, 6 on chip 0x4007 alone, and 5 on none.
  if (!(cfg >= CFG_BYTE_MIN || (halphy_cal_rf_chip() == CHIP_4007 && cfg >= CFG_BYTE_MIN_4007))) return 1;
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(info.phy_id, &tx, &rx);
  uint32_t result = 0;
  // A failed operation returns 0; otherwise the operation's own result is passed on, which may
  // differ from 1.
  if (!halphy_cal_bkp_op0((uint16_t)(tx | rx), bw, mode_in(info.phy_mode, HALPHY_CAL_MODES_5G) ? 1 : 0,
                          info.chan_flags & CHAN_FLAG9, &result))
    return 0;
  return result;
}
