// Calibration framework: the entries from outside (cold-boot calibration,
// the factory test's custom profile and NF command, the release of a
// result table), the calling context, the cold-boot duration profile in the
// host-shared profile record, and the PHY layer's queries it registers.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// Starts at idle (11). ctx() below reads this global, not a pass argument: the due and
// master-record tests compare it with 1, 3 and 5, so at idle neither RX DC offset, DPD nor memory
// DPD is due.
WLAN_DATA uint32_t halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
WLAN_BSS uint32_t halphy_cal_debug_flag;
WLAN_BSS uint8_t* CalDBToHost;
// Null until ColdBootCalProfile first asks the platform for it; while the platform gives none,
// each later profiling call asks again.
WLAN_BSS uint8_t* halphy_cal_profile;
// The cold-boot set-up's timing record (per channel, per step, the total).
WLAN_BSS uint32_t halphy_cal_timing[HALPHY_CAL_TIMING_WORDS];

uint32_t* halphy_cal_timing_record(void) { return halphy_cal_timing; }
WLAN_BSS uint8_t halphy_cal_custom_slots[HALPHY_CAL_CUSTOM_SLOTS][HALPHY_CAL_CUSTOM_SLOT_BYTES];

namespace {
// The pointer is kept, not copied, so the registered record has to outlive its use. Each wrapper
// reads it once into a local, so the null test and the call see the same record.
WLAN_BSS const halphy_cal_ops* g_halphy_cal_ops;

// The profile's state: the channel index, the last frequency (0: none
// yet), whether the index's frequency pair is written, the running
// calibration's start time.
struct cal_profile_state {
  uint32_t chan_idx;
  int16_t last_freq;
  uint8_t pair_written;
  uint32_t start_us;
};
WLAN_BSS cal_profile_state halphy_cal_profile_state;

constexpr uint32_t kProfileMaxIdx = HALPHY_CAL_PROFILE_CHANNELS - 1;   // 40
// Layout of a custom slot: four words in bytes 0 to 15, then the tables at 16 to 135, 256 to 375,
// 496 to 623 and 752 to 879. The bytes between and after them are not written.
constexpr uint32_t kCustomTablesAt[4] = {16, 256, 496, 752};
constexpr uint32_t kCustomTableBytes[4] = {120, 120, 128, 128};
constexpr uint32_t kFcsSlots = 2;

// Copying by memcpy lets the byte pointer have any alignment and avoids accessing a byte array
// through a uint32_t pointer.
void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

void halphy_cal_register_ops(const halphy_cal_ops* ops) { g_halphy_cal_ops = ops; }

// ---- the PHY layer's queries -----------------------------------------------------------------------

halphy_cal_phy_info halphy_cal_info(const halphy_phy_handle* phy) {
  halphy_cal_phy_info i{};
  // Set before the query, so a null handle or a missing operation yields "no mode" with all other
  // fields 0, rather than phy mode 0.
  i.phy_mode = HALPHY_CAL_PHY_MODE_NONE;
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (phy && o && o->phy_info) o->phy_info(phy, &i);
  // An id above 1 is folded to 0, so a caller can index two-entry per-phy tables with it.
  if (i.phy_id > 1) i.phy_id = 0;
  return i;
}
halphy_phy_handle* halphy_cal_handle(uint32_t phy_id) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->handle ? o->handle(phy_id) : nullptr;
}
// Without a registered query both chains count as present (mask 3). The scheduler's chain_masks()
// further down falls back to 0 instead, so the two are not interchangeable.
void halphy_cal_chain_masks(uint32_t phy_id, uint32_t* tx, uint32_t* rx) {
  *tx = *rx = 3;
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (o && o->chain_masks) o->chain_masks(phy_id, tx, rx);
}
uint32_t halphy_cal_board_flags(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->cal_flags ? o->cal_flags() : 0;
}
uint32_t halphy_cal_modal_cfg_mode(uint32_t is2g) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->modal_cfg_mode ? o->modal_cfg_mode(is2g) : 0;
}
uint8_t halphy_cal_board_byte(uint32_t offset) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->board_byte ? o->board_byte(offset) : 0;
}
uint32_t halphy_cal_rf_chip(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->rf_chip_id ? o->rf_chip_id() : 0;
}
// True only if the notify function itself is installed too, so a true answer means that
// halphy_cal_ftm_notify will reach a callback.
bool halphy_cal_ftm_notify_set(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->ftm_notify_set && o->ftm_notify && o->ftm_notify_set();
}
void halphy_cal_ftm_notify(uint32_t action, uint16_t mhz, uint8_t phy_id) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (o && o->ftm_notify) o->ftm_notify(action, mhz, phy_id);
}

namespace {
// The device operations hang off the main record, so both levels can be null; the wrappers below
// test this result and then the single slot.
const halphy_cal_dev_ops* dev_ops() {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o ? o->dev : nullptr;
}
}  // namespace
void halphy_cal_set_phy_active(const halphy_phy_handle* phy, uint32_t on) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (phy && d && d->set_phy_active) d->set_phy_active(phy, on);
}
// A null handle, a missing device record and an empty slot all give -1, the same answer as when no
// permission callback is installed.
int32_t halphy_cal_permission(uint8_t type, const halphy_phy_handle* phy, uint32_t start) {
  const halphy_cal_dev_ops* d = dev_ops();
  return phy && d && d->cal_permission ? d->cal_permission(type, phy, start) : -1;
}
bool halphy_cal_soc_group_a(void) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->soc_group_a && d->soc_group_a();
}
void halphy_cal_rf_bus_write(uint32_t reg, uint32_t value, uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->rf_bus_write) d->rf_bus_write(reg, value, chain);
}
void halphy_cal_rfdet_op(uint32_t slot, uint32_t band, uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->rfdet_op) d->rfdet_op(slot, band, chain);
}
// On a false return because the operation is missing, the three output words are left as the
// caller had them, so test the result before reading them.
bool halphy_cal_rfdet_readout(uint32_t* w0, uint32_t* w1, uint32_t* status, uint32_t band, uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->rfdet_readout && d->rfdet_readout(w0, w1, status, band, chain);
}
void halphy_cal_rfdet_apply(uint32_t band, uint32_t value, uint32_t restore, uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->rfdet_apply) d->rfdet_apply(band, value, restore, chain);
}
void halphy_cal_rfdet_result(uint32_t slot, uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->rfdet_result) d->rfdet_result(slot, chain);
}
void halphy_cal_rfdet_trim(uint8_t phy_id) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->rfdet_trim) d->rfdet_trim(phy_id);
}
uint32_t halphy_cal_pdadc_bias_run(void* in, void* out, uint32_t type) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->pdadc_bias_cal ? d->pdadc_bias_cal(in, out, type) : 0;
}
uint32_t halphy_cal_tpc_module(halphy_phy_handle* phy) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->tpc_cal_module ? d->tpc_cal_module(phy) : 0;
}
// The handle is ignored; it is there so that the function has the signature of a module entry.
uint32_t halphy_cal_module_ready(halphy_phy_handle*) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->module_ready ? d->module_ready() : 0;
}

void halphy_cal_loopback(uint32_t chain) {
  const halphy_cal_dev_ops* d = dev_ops();
  if (d && d->cal_loopback) d->cal_loopback(chain);
}
bool halphy_cal_support_op(uint32_t slot, void* a, void* b) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->cal_support && d->cal_support(slot, a, b);
}

uint32_t halphy_cal_hw_version(void) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->hw_version ? d->hw_version() : 0;
}
bool halphy_cal_mac_lp_rx_disabled(const halphy_phy_handle* phy) {
  const halphy_cal_dev_ops* d = dev_ops();
  return phy && d && d->mac_lp_rx_disabled && d->mac_lp_rx_disabled(phy);
}
bool halphy_cal_bkp_op0(uint16_t chain_mask, uint8_t bw_class, uint8_t is_5ghz, uint32_t flag9, uint32_t* result) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->bkp_op0 && d->bkp_op0(chain_mask, bw_class, is_5ghz, flag9, result);
}
uint32_t halphy_cal_bkp_op1(uint32_t a, uint32_t b) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->bkp_op1 ? d->bkp_op1(a, b) : HALPHY_CAL_BKP_OP1_ABSENT;
}
uint32_t halphy_cal_efuse_cfg_byte(void) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->efuse_cfg_byte ? d->efuse_cfg_byte() : 0;
}
uint32_t halphy_cal_chip_variant(void) {
  const halphy_cal_dev_ops* d = dev_ops();
  return d && d->chip_variant ? d->chip_variant() : 0;
}

// ---- entries ------------------------------------------------------------------------------------------

uint32_t halphy_cal_ColdBootCal(halphy_phy_handle* phy) {
  // The context is set before the pass because the temperature tests read the global and not the
  // argument of halphy_cal_sm_Run.
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  const uint32_t r = halphy_cal_sm_Run(phy, HALPHY_CAL_CTX_COLD_BOOT);
  // Goes back to idle whatever the pass returned; the value from before the call is not restored.
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  return r;
}

// Each mask has one bit per phy mode. The test against 16 comes first so that a large mode never
// reaches the shift; mode 16 (none) therefore ends up in class 2.
uint32_t halphy_GetPhyModeBwClass(uint8_t phy_mode) {
  if (phy_mode < 16 && (HALPHY_CAL_MODES_20 >> phy_mode & 1)) return 0;
  if (phy_mode < 16 && (HALPHY_CAL_MODES_40 >> phy_mode & 1)) return 1;
  return 2;
}

// All arguments are checked before the first write, so a refused call leaves both the shared
// request header and every slot as they were. An accepted call overwrites the one shared header
// whichever slot it names, so the last accepted header is the one in force.
bool halphy_cal_SetCustomCalProfile(const uint8_t header[36], uint32_t slot, uint32_t w0, uint32_t w1, uint32_t w2,
                                    uint32_t w3, const uint8_t t0[120], const uint8_t t1[120], const uint8_t t2[128],
                                    const uint8_t t3[128]) {
  // The slot comes with the factory test's command.
  if (slot >= HALPHY_CAL_CUSTOM_SLOTS || !header || !t0 || !t1 || !t2 || !t3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_cal_SetCustomCalProfile: slot %u refused (%u slots)", slot,
             (uint32_t)HALPHY_CAL_CUSTOM_SLOTS);
    return false;
  }
  // The RX DC-offset request of types 4 and 18 takes the header; the
  // builders keep it in context 7.
  memcpy(&halphy_cal_rxdco_req, header, HALPHY_CAL_CUSTOM_HDR_BYTES);
  uint8_t* s = halphy_cal_custom_slots[slot];
  const uint32_t w[4] = {w0, w1, w2, w3};
  // The words go to offsets 0, 4, 8 and 12, just below the first table at 16.
  for (uint32_t i = 0; i < 4; ++i) put_u32(s + 4 * i, w[i]);
  const uint8_t* t[4] = {t0, t1, t2, t3};
  for (uint32_t i = 0; i < 4; ++i) memcpy(s + kCustomTablesAt[i], t[i], kCustomTableBytes[i]);
  return true;
}

uint32_t halphy_cal_NfCalDataSetCmd(void) {
  WLAN_MSG(MSG_LEGACY_ERROR, "halphy_cal_NfCalDataSetCmd: not supported");
  return 0;
}

// Frees the slot bound to `freq` and keeps slot 0 filled first. With slots {5180, 5745}, releasing
// 5180 gives {0, 5745} and then {5745, 0}; releasing 5745 gives {5180, 0} and moves nothing.
void halphy_cal_RemapTable(uint8_t phy, uint16_t freq) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  uint16_t* slot = o && o->fcs_chan ? o->fcs_chan(phy) : nullptr;
  if (!slot) return;
  for (uint32_t i = 0; i < kFcsSlots; ++i)
    if (slot[i] == freq) {
      slot[i] = 0;
      // Only the first match is released, so if both slots held the same frequency one binding
      // would remain.
      break;
    }
  // Runs even when no slot matched, so an empty slot 0 below a used slot 1 is closed up on any
  // call.
  if (slot[1] != 0 && slot[0] == 0) {
    slot[0] = slot[1];
    slot[1] = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "Remap table 1 to table 0: (%d)", slot[0]);
  }
}

// ---- cold-boot duration profile ----------------------------------------------------------------------

void ColdBootCalProfile(uint32_t type, uint32_t start) {
  // Called once with start non-zero before a calibration and once with 0 after it; does nothing
  // outside cold-boot calibration mode. The channel index is worked out on both calls, before the
  // range check and the timing.
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  if (!halphy_cal_profile) halphy_cal_profile = platform_get_cal_profile();
  cal_profile_state& st = halphy_cal_profile_state;
  // The channel is taken from phy 0, whichever phy is being calibrated.
  const halphy_cal_phy_info info = halphy_cal_info(halphy_cal_handle(0));
  const int16_t f = (int16_t)info.mhz;
  if (st.last_freq == 0) {
    st.last_freq = f;
  } else if (st.last_freq != f) {
    // The index counts frequency changes, not distinct frequencies: 5180, 5200, 5180 use rows 0, 1
    // and 2. Clearing pair_written makes the new row record its own frequency and mode.
    ++st.chan_idx;
    st.last_freq = f;
    st.pair_written = 0;
  }
  // Guards the writes below. A row has 23 words and the highest type is 21, so a type's word stays
  // inside its row; index 40 is the last row, ending at byte 3772, before the pairs at 4048.
  if (type >= HALPHY_CAL_MAX_TYPE || st.chan_idx > kProfileMaxIdx) {
    WLAN_PRINTF(MSG_LEGACY_ERROR,
             "ColdBootCalProfile: chanIdx(%d) > RFSUB_MAX(%d) or calType(%d) > MAX_CAL_TYPE(%d) ... exiting",
             st.chan_idx, kProfileMaxIdx, type, (uint32_t)HALPHY_CAL_MAX_TYPE);
    return;
  }
  if (start) {
    // There is a single start time, so measurements cannot nest: a second start before the end
    // replaces the first.
    st.start_us = cmnos_get_time_us();
    return;
  }
  // Unsigned subtraction stays right across one wrap of the 32-bit time: start 0xFFFFFFF0 and end
  // 0x10 give 32 us.
  const uint32_t elapsed = cmnos_get_time_us() - st.start_us;
  uint8_t* p = halphy_cal_profile;
  if (!p) return;
  // Row first, then the type's word in it: channel index 2 and type 5 give byte 2 x 92 + 20 = 204.
  uint8_t* w = p + st.chan_idx * HALPHY_CAL_PROFILE_ROW_BYTES + 4 * type;
  // Keeps the longest duration seen, so repeated runs of a type on one channel neither add up nor
  // lower the value.
  if (elapsed > get_u32(w)) put_u32(w, elapsed);
  // Written once per channel index, at the end of its first measured calibration. Index 40 puts
  // its four bytes at 4048 + 160 = 4208.
  if (!st.pair_written) {
    const uint16_t pair[2] = {info.mhz, (uint16_t)info.phy_mode};
    memcpy(p + HALPHY_CAL_PROFILE_PAIRS_AT + 4 * st.chan_idx, pair, sizeof pair);
    st.pair_written = 1;
  }
}

// ---- Calibration scheduling ------------------------------------------------------------------
// Calibration scheduling: temperature tracking per chain (offset, bins,
// updates, chain sync) and the due and master-record tests it drives; the
// time a channel's missing combined, DPD and memory-DPD calibrations take;
// the memory-DPD retry check.

extern const halphy_caldb_ops* g_halphy_caldb_ops;

namespace {
constexpr uint32_t kFlagFreezeBins = 1u << 30;
constexpr int32_t kCalPointTemp = 25;
constexpr uint32_t kDriverColdBoot = 5;
constexpr uint32_t kChip4002 = 0x4002, kChip4007 = 0x4007, kChip4019 = 0x4019;
constexpr uint32_t kCombUs = 40000, kDpdUs = 60000, kMemDpdUs = 60000;
constexpr uint32_t kBoardCalEnable = 496;
constexpr uint32_t kBoardDpdEnable[2] = {4188, 4216}, kBoardMemDpdEnable[2] = {4344, 4374};   // 2.4 GHz, 5 GHz
constexpr uint16_t k2gMaxMhz = 2484;
// Highest valid group indexes, inclusive. They bound the indexing of the database arrays, so a
// lookup result must be compared with them before use.
constexpr uint32_t kMaxRfsub = 46, kMaxSg1Rfsub = 11;
constexpr uint32_t kMode160a = 14, kMode160b = 15;
constexpr uint32_t kBins = 5;
// The other bins, in order, for each calibration bin.
constexpr uint8_t kBinOrder[kBins][4] = {{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 4}, {0, 1, 2, 3}};

// These two guards live outside the shared database and so cover this boot only, while the
// header's tempOffsetSet sits in the database beside the offset it vouches for.
WLAN_BSS uint8_t g_cal_point_taken;
WLAN_BSS uint8_t g_offset_taken[CALDB_CHAINS];

const halphy_caldb_ops* ops() { return g_halphy_caldb_ops; }
uint32_t cal_flags() { return ops() && ops()->cal_flags ? ops()->cal_flags() : 0; }
uint32_t rf_chip() { return ops() && ops()->rf_chip ? ops()->rf_chip() : 0; }
bool one_chain_chip() {
  const uint32_t c = rf_chip();
  return c == kChip4002 || c == kChip4007 || c == kChip4019;
}
// Zeroed first, so without a registered query no chain is selected and the loops over the mask do
// nothing.
void chain_masks(uint32_t phy, uint32_t* tx, uint32_t* rx) {
  *tx = 0;
  *rx = 0;
  if (ops() && ops()->chain_masks) ops()->chain_masks(phy, tx, rx);
}
halphy_caldb_phy_info info_of(const halphy_phy_handle* phy) {
  halphy_caldb_phy_info i{};
  if (phy && ops() && ops()->phy_info) ops()->phy_info(phy, &i);
  if (i.phy_id > 1) i.phy_id = 0;
  return i;
}
// The sensor words are unsigned but carry signed temperatures: 0xFFF6 becomes -10. Without the
// operation both readings are 0.
void read_temps(halphy_phy_handle* phy, int32_t out[2]) {
  uint16_t t[2] = {0, 0};
  if (ops() && ops()->temps) ops()->temps(phy, t);
  out[0] = (int16_t)t[0];
  out[1] = (int16_t)t[1];
}
// Missing board data reads as 0, which the scheduler takes as DPD and memory DPD being disabled.
uint8_t board_byte(uint32_t off) {
  const uint8_t* b = ops() && ops()->board ? ops()->board() : nullptr;
  return b ? b[off] : 0;
}
int32_t clamp8(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
// A missing database or a chain out of range counts as "no difference", so neither can make a
// calibration due.
bool bins_differ(uint32_t chain) {
  const t_caldb_file* db = halphy_caldb;
  return db && chain < CALDB_CHAINS && db->hdr.curTempBin[chain] != db->hdr.calTempBin[chain];
}
bool in_mask(uint32_t mask, uint32_t chain) { return chain < CALDB_CHAINS && (mask & (1u << chain)); }
uint32_t ctx() { return halphy_cal_calling_context; }
bool cold_boot_mode() { return plat_get_driver_mode() == kDriverColdBoot; }
bool mode_160(uint32_t mode) { return mode == kMode160a || mode == kMode160b; }
// A record's status is its first four bytes; a null record reads as 0, no data.
uint32_t status_of(const uint8_t* rec) {
  uint32_t v = 0;
  if (rec) memcpy(&v, rec, sizeof v);
  return v;
}
}  // namespace

// ---- temperature

uint32_t halphy_caldb_TempBin(int32_t t) {
  // Whole-degree bins: 46 to 100 is bin 0, 6 to 45 is bin 1, -99 to 5 is bin 2, and anything
  // outside is bin 3. So 45 gives 1, 46 gives 0 and 101 gives 3.
  if (t > 45 && t <= 100) return 0;
  if (t > 5 && t <= 45) return 1;
  if (t > -100 && t <= 5) return 2;
  return 3;
}

// Adds the chain's stored offset and saturates to the int8_t range, as a plain cast would wrap:
// 120 + 20 gives 127, not -116. Without a database the offset is 0.
int8_t halphy_caldb_CompensateTemp(int32_t reading, uint32_t chain) {
  const int32_t off = halphy_caldb && chain < CALDB_CHAINS ? halphy_caldb->hdr.tempOffset[chain] : 0;
  return (int8_t)clamp8(reading + off);
}

void halphy_caldb_SetCurBin(uint32_t bin, uint32_t chain) {
  if (!halphy_caldb || chain >= CALDB_CHAINS) return;
  t_caldb_header& h = halphy_caldb->hdr;
  // With the freeze flag set the current bin is pinned to the calibration bin, so bins_differ
  // stays false and no temperature recalibration becomes due. calTempBin must therefore be up to
  // date before this call.
  h.curTempBin[chain] = (cal_flags() & kFlagFreezeBins) ? h.calTempBin[chain] : (uint8_t)bin;
}

void halphy_caldb_StampTime(uint32_t chain) {
  if (!halphy_caldb || chain >= CALDB_CHAINS) return;
  halphy_caldb->hdr.tempStampUs[chain] = (uint32_t)cmnos_get_time_us();
}

void halphy_caldb_LogTempState(uint32_t chain) {
  if (!halphy_caldb || chain >= CALDB_CHAINS) return;
  const t_caldb_header& h = halphy_caldb->hdr;
  WLAN_PRINTF(MSG_LEGACY_MED, "CB: temp chain %d offset %d calTemp %d curTemp %d diff %d stamp %u curBin %d calBin %d",
           chain, h.tempOffset[chain], h.calTemp[chain], h.curTemp[chain], h.curTemp[chain] - h.calTemp[chain],
           h.tempStampUs[chain], h.curTempBin[chain], h.calTempBin[chain]);
}

// Refreshes only the current side (curTemp, current bin, time stamp). calTemp and calTempBin stay,
// since the difference between both sides is what triggers a recalibration.
void halphy_caldb_UpdateTemps(uint32_t mask, const uint16_t readings[2]) {
  if (!halphy_caldb) return;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!in_mask(mask, c)) continue;
    const int32_t t = halphy_caldb_CompensateTemp((int16_t)readings[c], c);
    halphy_caldb->hdr.curTemp[c] = (int16_t)t;
    halphy_caldb_SetCurBin(halphy_caldb_TempBin(t), c);
    halphy_caldb_StampTime(c);
    halphy_caldb_LogTempState(c);
  }
}

// When one chain has left its calibration bin, the other takes over the same current bin, so that
// both are handled together. With calibration bins 1 and 1 and current bins 0 and 1, chain 1 is
// set to 0.
void halphy_caldb_SyncChainBins(halphy_phy_handle* phy) {
  if (!halphy_caldb) return;
  if (phy) {
    uint32_t tx = 0, rx = 0;
    chain_masks(info_of(phy).phy_id, &tx, &rx);
    // Both receive chains must be in use; with a single one there is no partner to align.
    if (rx != 3) return;
  } else if (one_chain_chip()) {
    return;
  }
  const t_caldb_header& h = halphy_caldb->hdr;
  // Chain 0 is tested first and wins if both chains have moved to different bins.
  if (bins_differ(0))
    halphy_caldb_SetCurBin(h.curTempBin[0], 1);
  else if (bins_differ(1))
    halphy_caldb_SetCurBin(h.curTempBin[1], 0);
}

// Mode 0 takes the calibration point, mode 1 refreshes the current temperatures of a phy's
// transmit chains, and mode 2 does so without a phy, choosing the chains by the RF chip. Other
// modes do nothing.
void halphy_caldb_CheckTempRecal(halphy_phy_handle* phy, uint32_t mode) {
  if (!halphy_caldb || mode > 2) return;
  t_caldb_header& h = halphy_caldb->hdr;
  int32_t r[2];
  uint16_t readings[2];
  if (mode == 2) {
    const uint32_t mask = one_chain_chip() ? 1 : 3;
    read_temps(nullptr, r);
    readings[0] = (uint16_t)r[0];
    readings[1] = (uint16_t)r[1];
    halphy_caldb_UpdateTemps(mask, readings);
    halphy_caldb_SyncChainBins(nullptr);
    return;
  }
  uint32_t tx = 0, rx = 0;
  chain_masks(info_of(phy).phy_id, &tx, &rx);
  if (mode == 1) {
    read_temps(phy, r);
    readings[0] = (uint16_t)r[0];
    readings[1] = (uint16_t)r[1];
    halphy_caldb_UpdateTemps(tx, readings);
    halphy_caldb_SyncChainBins(phy);
    return;
  }
  // Mode 0: the calibration point, once per boot.
  if (!g_cal_point_taken) {
    read_temps(phy, r);
    // With a single transmit chain its reading stands in for the other, so both chains' header
    // fields get filled below.
    if (tx == 2) r[0] = r[1];
    if (tx == 1) r[1] = r[0];
    for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
      // An offset is taken only if neither the database nor this boot has one, so a stored offset
      // is kept and the new reading is corrected with it.
      if (!h.tempOffsetSet[c] && !g_offset_taken[c]) {
        // Chosen so that the present reading maps to 25 degrees: a reading of 32 gives offset -7,
        // the corrected temperature is 25 and the chain starts in bin 1.
        h.tempOffset[c] = (int8_t)clamp8(kCalPointTemp - r[c]);
        h.tempOffsetSet[c] = 1;
        g_offset_taken[c] = 1;
      }
      const int32_t t = halphy_caldb_CompensateTemp(r[c], c);
      h.curTemp[c] = h.calTemp[c] = (int16_t)t;
      const uint32_t bin = halphy_caldb_TempBin(t);
      // Stored before halphy_caldb_SetCurBin, which copies this field when the bins are frozen;
      // the other way round it would copy a stale bin.
      h.calTempBin[c] = (uint8_t)bin;
      halphy_caldb_SetCurBin(bin, c);
      halphy_caldb_StampTime(c);
      halphy_caldb_LogTempState(c);
    }
    g_cal_point_taken = 1;
  }
  // Runs on every mode 0 call, also when the calibration point was taken earlier.
  halphy_caldb_SyncChainBins(phy);
}

// Index of the bin record for the current bin, relative to the calibration bin. Calibration bin 1
// has the order 0, 2, 3, 4, so current bin 0 gives record 0 and current bin 2 gives record 1.
uint32_t halphy_caldb_BinIndex(uint32_t chain) {
  if (!halphy_caldb || chain >= CALDB_CHAINS) return 0;
  const uint32_t cal = halphy_caldb->hdr.calTempBin[chain], cur = halphy_caldb->hdr.curTempBin[chain];
  if (cal >= kBins) return 0;
  // Only the first two places of the order are searched. Any other current bin, including one
  // equal to the calibration bin, gives 0, so a 0 does not by itself prove a match; callers check
  // first that the bins differ.
  for (uint32_t k = 0; k < 2; ++k)
    if (kBinOrder[cal][k] == cur) return k;
  return 0;
}

// Needs the chain in the mask, differing bins and a mode other than cold boot; only then do the
// type, the calling context and the force flags decide.
uint32_t halphy_caldb_IsCalTypeDue(uint32_t chain_mask, uint32_t chain, uint32_t type) {
  if (!in_mask(chain_mask, chain) || !bins_differ(chain) || cold_boot_mode()) return 0;
  const uint32_t c = ctx();
  switch (type) {
    case CALDB_TYPE_RXDCO:
      if (c == 1 || c == 3 || c == 5) {
        WLAN_PRINTF(MSG_LEGACY_MED, "CB: RX DC offset due on chain %d: temperature bin %d, calibrated in %d", chain,
                 halphy_caldb->hdr.curTempBin[chain], halphy_caldb->hdr.calTempBin[chain]);
        return 1;
      }
      return 0;
    case CALDB_TYPE_DPD:
      return (c == 3 || c == 5) && !dpdForceUseMaster;
    case CALDB_TYPE_MEMDPD:
      return (c == 3 || c == 5) && !forceUseMaster;
    case CALDB_TYPE_SCHED_DPD:
      // The calling context is not tested here, so the scheduler's estimate gets an answer outside
      // a calibration pass as well.
      return !forceUseMaster && !dpdForceUseMaster;
    default:
      return 0;
  }
}

// Not the exact opposite of halphy_caldb_IsCalTypeDue: with differing bins in context 3 the RX DC
// offset is due and still uses the master entry. That is why bin_records_valid asks both.
uint32_t halphy_caldb_UseMasterEntry(uint32_t chain_mask, uint32_t chain, uint32_t type) {
  const bool in = in_mask(chain_mask, chain);
  const bool equal = !bins_differ(chain);
  const uint32_t c = ctx();
  switch (type) {
    case CALDB_TYPE_RXDCO:
      if (!in) return 0;
      if (equal || cold_boot_mode()) return 1;
      return (c == 1 || c == 5) ? 0 : 1;
    case CALDB_TYPE_DPD:
    case CALDB_TYPE_MEMDPD: {
      const uint8_t force = type == CALDB_TYPE_DPD ? dpdForceUseMaster : forceUseMaster;
      // A chain outside the mask uses the master entry only when the force flag says so; the RX DC
      // offset case above returns 0 for it.
      if (!in) return force;
      if (equal || cold_boot_mode() || force) return 1;
      return (c == 3 || c == 5) ? 0 : 1;
    }
    case CALDB_TYPE_SCHED_DPD:
      if ((in && equal) || dpdForceUseMaster || forceUseMaster) return 1;
      return cold_boot_mode() ? 1 : 0;
    default:
      return 1;
  }
}

// ---- scheduler

namespace {
struct sched_chan {
  uint16_t mhz, freq1, freq2;
  uint32_t phy_mode;
};
// Reads the caller's channel record by byte offset: frequencies at 0, 2 and 4, the phy mode at 8.
// Bytes 6 and 7 are skipped, and the record must hold at least 12 bytes.
sched_chan chan_of(const void* chan) {
  sched_chan c{};
  const uint8_t* b = static_cast<const uint8_t*>(chan);
  memcpy(&c.mhz, b, 2);
  memcpy(&c.freq1, b + 2, 2);
  memcpy(&c.freq2, b + 4, 2);
  memcpy(&c.phy_mode, b + 8, 4);
  return c;
}
// Codes 0 and 1 are 2.4 GHz at 20 and 40 MHz, 2 to 4 are 5 GHz by bandwidth class. A wider class
// on 2.4 GHz falls back to 0. The code selects a bit of the board's calibration enable byte.
uint32_t band_code(uint32_t band, uint32_t bw) {
  if (band == 0) return bw == 1 ? 1 : 0;
  return bw == 0 ? 2 : bw == 1 ? 3 : 4;
}

// Whether the temperature-bin records (or, for a chain whose group has no
// bin record, the master records) of the chains of `m` whose bins differ
// hold DPD (mem false) or memory-DPD (mem true) data.
bool bin_records_valid(const sched_chan& ch, uint32_t m, uint32_t bw, bool mem, bool log) {
  // Starts true and can only turn false, so chains that are not in the mask or whose bins agree
  // have no influence.
  bool valid = true;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!in_mask(m, c) || !bins_differ(c)) continue;
    uint32_t rfsub = 0, band = 0, dfs = 0;
    // Preset so that a lookup that finds no group leaves a value the range check below rejects;
    // `ok` then stays false and the calibration time is counted.
    rfsub = CALDB_NOT_FOUND;
    halphy_caldb_FindRfsubForMode(ch.phy_mode, bw, ch.freq1, c, ch.freq2, &rfsub, &band, &dfs);
    bool ok = false;
    if (rfsub <= kMaxRfsub) {
      const bool remapped = !halphy_caldb_UseMasterEntry(3, c, CALDB_TYPE_SCHED_DPD) &&
                            halphy_caldb_IsCalTypeDue(3, c, CALDB_TYPE_SCHED_DPD);
      if (remapped) {
        const uint32_t g = reMapRfSubForAltCalTable(CALDB_TYPE_SCHED_DPD, 3, rfsub, c);
        // A bin record has to hold status 1 exactly, while a master record below passes with any
        // non-zero status.
        ok = status_of(halphy_caldb_BinRecord(mem ? CALDB_TYPE_MEMDPD : CALDB_TYPE_DPD, halphy_caldb_BinIndex(c), c, g)) == 1;
      } else if (mode_160(ch.phy_mode)) {
        // The master records of a split channel are not checked here either.
        ok = true;
      } else {
        // The due test says no while the bins differ: the chain keeps its
        // master record, so that one is what counts.
        ok = status_of(mem ? halphy_caldb->memdpd[c][rfsub].b : halphy_caldb->dpd[c][rfsub].b) != 0;
      }
    }
    if (log) WLAN_PRINTF(MSG_LEGACY_MED, "CB: DPD+Combined cal: freq1=%d, calValid %d", ch.freq1, ok ? 1 : 0);
    valid = valid && ok;
  }
  return valid;
}

// Whether the master DPD or memory-DPD records of every chain of `m` hold data.
bool master_records_valid(const sched_chan& ch, uint32_t m, uint32_t bw, bool mem) {
  // The group is looked up once from the first frequency and shared by all chains, which is why
  // the caller does not use this for 160 MHz modes.
  uint32_t rfsub = CALDB_NOT_FOUND, band = 0, dfs = 0;
  halphy_caldb_FindRfsubForChan(0, bw, ch.freq1, &rfsub, &band, &dfs);
  if (rfsub > kMaxRfsub) return false;   // a channel in no group: calibrate it in full
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    if (in_mask(m, c) && status_of(mem ? halphy_caldb->memdpd[c][rfsub].b : halphy_caldb->dpd[c][rfsub].b) == 0)
      return false;
  return true;
}
}  // namespace

// Returns 1 with the estimated microseconds in *caltime when something has to be calibrated, else
// 0 with 0. The estimate adds the combined part, the DPD part and the memory-DPD part, each judged
// from the stored records.
uint32_t combCalReqTimeToCal(const void* chan, uint32_t* caltime) {
  *caltime = 0;
  // Without a shared database nothing is stored to judge or restore.
  if (!chan || !halphy_caldb) return 0;
  const sched_chan ch = chan_of(chan);
  // The PHY of the channel and its chain masks.
  uint32_t phy = 1;
  halphy_phy_handle* h0 = ops() && ops()->handle ? ops()->handle(0) : nullptr;
  // Phy 0 is chosen if its first centre frequency is that of the channel, or if the RF chip is
  // 0x4019; otherwise the channel is taken to belong to phy 1.
  if (rf_chip() == kChip4019 || info_of(h0).freq1 == ch.freq1) phy = 0;
  uint32_t m = 0, rx = 0;
  chain_masks(phy, &m, &rx);
  // Must come before the stability test: it refreshes the current bins that bins_differ compares.
  halphy_caldb_CheckTempRecal(nullptr, 2);
  uint32_t t = 0;
  // Whether every chain's bins are stable, and the bandwidth.
  bool stable = true;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    if (in_mask(m, c) && bins_differ(c)) stable = false;
  const uint32_t bw = halphy_caldb_BwClass(ch.phy_mode);
  const bool m160 = mode_160(ch.phy_mode);
  // Whether every chain's entries are valid.
  bool valid = true;
  uint32_t band = ch.freq1 > k2gMaxMhz ? 1 : 0;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!in_mask(m, c)) continue;
    uint32_t rfsub = CALDB_NOT_FOUND, b = 0, dfs = 0;
    if (m160) {
      // In a 160 MHz mode chain 0 is looked up by the first frequency and chain 1 by the second,
      // in the sg1 records, which have their own smaller group range.
      halphy_caldb_find_rfsub(1, bw, c == 0 ? ch.freq1 : ch.freq2, &rfsub, &b, &dfs);
      valid = valid && rfsub <= kMaxSg1Rfsub && status_of(halphy_caldb->sg1_rxiq[c][rfsub].b) != 0;
    } else {
      halphy_caldb_find_rfsub(0, bw, ch.freq1, &rfsub, &b, &dfs);
      valid = valid && rfsub <= kMaxRfsub && status_of(halphy_caldb->rxiq[c][rfsub].b) != 0;
    }
  }
  const uint32_t code = band_code(band, bw);
  // One combined run, or two when the board's bit for this band code is set: code 3 with a byte of
  // 0x08 gives 2 x 40000 = 80000 us, with 0x00 it gives 40000.
  if (!valid) t += kCombUs * (1 + ((board_byte(kBoardCalEnable) >> code) & 1));
  // The DPD time, unless the board disables DPD.
  uint32_t d = 0;
  // From here `valid` is reused for the DPD records; the combined result is already in t. A
  // disabled DPD counts as valid and so costs no time.
  if (!board_byte(kBoardDpdEnable[band])) {
    WLAN_PRINTF(MSG_LEGACY_MED, "DPD is disabled for channel %d  band = %d\n", ch.mhz, band);
    valid = true;
  } else if (!stable) {
    valid = bin_records_valid(ch, m, bw, false, false);
  } else {
    // The master DPD records of a 160 MHz channel are not examined, so with stable bins no DPD
    // time is added.
    valid = m160 ? true : master_records_valid(ch, m, bw, false);
  }
  if (!valid) d = kDpdUs;
  WLAN_PRINTF(MSG_LEGACY_MED, "CB: DPD cal: freq1=%d, freq2=%d, band code=%d, calValid=%d, caltime=%d", ch.freq1, ch.freq2,
           code, valid ? 1 : 0, t);
  // The memory DPD time, unless suppressed or disabled.
  uint32_t e = 0;
  if (halphy_paprd_IsMemDpdSuppressed() || !board_byte(kBoardMemDpdEnable[band])) {
    WLAN_PRINTF(MSG_LEGACY_MED, "Mem DPD is disabled for channel %d  band = %d\n", ch.mhz, band);
    valid = true;
  } else if (!stable) {
    valid = bin_records_valid(ch, m, bw, true, true);
  } else {
    valid = m160 ? true : master_records_valid(ch, m, bw, true);
  }
  // Asked for this channel and bandwidth; while it is non-zero, missing memory-DPD data adds no
  // time to the estimate.
  const uint32_t busy = halphy_mem_dpd_BusyFor(ch.freq1, bw);
  // With everything missing and a single combined run the sum is 40000 + 60000 + 60000 = 160000
  // us; a double combined run makes it 200000.
  if (!valid && !busy) e = kMemDpdUs;
  // The total time, logged.
  t += d + e;
  WLAN_PRINTF(MSG_LEGACY_MED,
           "CB: DPD+Combined cal: freq1=%d, freq2=%d, band code=%d, caltime=%d, calValid=%d bg_thread_active=%d",
           ch.freq1, ch.freq2, code, t, valid ? 1 : 0, busy ? 1 : 0);
  *caltime = t;
  return t != 0;
}

// Returns 1 when there is nothing to retry and 0 when memory DPD should run again. The entries are
// selected and their status fetched before any early exit, so those calls take place even when
// memory DPD is disabled.
uint32_t halphy_caldb_MemDpdRetryCheck(halphy_phy_handle* phy) {
  // The PHY's chain masks.
  uint8_t need = CALDB_NEED_CAL;
  const halphy_caldb_phy_info in = info_of(phy);
  uint32_t tx = 0, rx = 0;
  chain_masks(in.phy_id, &tx, &rx);
  halphy_caldb_SelectEntries(phy, CALDB_TYPE_MEMDPD);
  // `need` was preset to "calibration needed", so if this call leaves it unwritten the final test
  // still asks for a retry.
  halphy_caldb_GetCalNeedStatus(phy, tx | rx, &need, CALDB_TYPE_MEMDPD);
  uint32_t attempts = 0;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    if (in_mask(tx, c)) {
      const uint32_t a = halphy_caldb_GetDpdEntryStatus(in.phy_id, c, CALDB_TYPE_MEMDPD);
      // The transmit chain with the most attempts decides for the whole phy.
      if (a > attempts) attempts = a;
    }
  // Not enabled on the board, or aborted: nothing to do.
  if (!board_byte(kBoardMemDpdEnable[in.freq1 > k2gMaxMhz ? 1 : 0])) return 1;
  if (halphy_paprd_GetMemDpdAbort(phy)) {
    WLAN_PRINTF(MSG_LEGACY_MED, "mem DPD Early Exit");
    return 1;
  }
  // The limit itself still allows a retry: with a maximum of 3, a count of 3 goes on and 4 stops.
  if (attempts > halphy_paprd_GetMemMaxAttempts(phy)) {
    WLAN_PRINTF(MSG_LEGACY_MED, "mem DPD attempts exhausted");
    return 1;
  }
  // Whether no calibration is needed.
  return need == CALDB_NEED_CAL ? 0 : 1;
}

// Resets the per-boot temperature bookkeeping (a restart of the stack; tests).
void halphy_caldb_ResetTempState(void) {
  // Only this boot's guards are cleared. tempOffsetSet in the database stays, so the next mode 0
  // check takes a new calibration temperature but keeps an offset that is already stored.
  g_cal_point_taken = 0;
  memset(g_offset_taken, 0, sizeof g_offset_taken);
}
