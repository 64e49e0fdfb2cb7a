// Calibration framework: the entry builders. For each calibration type of a
// context's sequence the builder either marks the entry skipped (by the
// board's calibration flags, the channel, the hardware mode or, in the
// cold-boot context, the database's need for a DPD calibration) or fills it
// and prepares the type's input record.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

namespace {
// Board calibration flags.
constexpr uint32_t kFlagSkipDpd = 1u << 8, kFlagSkipMemDpd = 1u << 9, kFlagSkipType12 = 1u << 12,
                   kFlagSkipType11 = 1u << 13, kFlagSkipRxdco = 1u << 14, kFlagSkipType5 = 1u << 16,
                   kFlagSkipType21 = 1u << 21;
// 0x2300 is bits 8, 9 and 13, so type 11 falls with either DPD skip flag as well as with its own.
// 0x18000 is bits 15 and 16, so the flag that skips type 5 skips type 17 too.
constexpr uint32_t kMaskType11 = 0x2300, kMaskType17 = 0x18000;
// The number in each name is the board flag it raises, not its place in tcmd_word: bit 4 raises
// flag 13 and bit 5 raises flag 12.
constexpr uint32_t kTcmdBit13 = 1u << 4, kTcmdBit12 = 1u << 5;
constexpr uint32_t kTypeDpd = 13, kTypeMemDpd = 14;
constexpr uint16_t kCalFlags = 0x300;
constexpr uint32_t kRangeWord = 0x00FF00FF;
constexpr uint16_t kChanFlag9 = 1u << 9;
constexpr uint32_t kMode160a = 14, kMode160b = 15;
constexpr uint32_t kHwMode1 = 1;
constexpr uint8_t kNeedCal = 1;

// The records the builders prepare (overwritten at each generation).
WLAN_BSS rxdco_cal_req halphy_cal_rxdco_req_11, halphy_cal_rxdco_req_17;
WLAN_BSS rxdco_cal_out halphy_cal_rxdco_out;
WLAN_BSS combCalIQ halphy_cal_comb_req[2];       // types 5 and 12
WLAN_BSS combCal_out halphy_cal_comb_out[2];
WLAN_BSS halphy_cal_module_in halphy_cal_module_req[HALPHY_CAL_MAX_TYPE];
WLAN_BSS uint32_t halphy_cal_module_out[HALPHY_CAL_MAX_TYPE];

// The bound comes first because a shift by 32 or more is undefined, and it makes "no mode" (16)
// belong to no set. For mode 14, 0xc751 >> 14 is 3, whose low bit puts the mode in the 5 GHz set.
bool is_5g_mode(uint32_t mode) { return mode < 16 && (HALPHY_CAL_MODES_5G >> mode & 1); }
bool is_20_mode(uint32_t mode) { return mode < 16 && (HALPHY_CAL_MODES_20 >> mode & 1); }

struct gen_ctx {
  halphy_phy_handle* phy;
  uint32_t ctx;
  halphy_cal_phy_info info;
  uint32_t tx, rx;
  // flags holds the board's word as read. eff is the same word plus the skips that the
  // factory-test word adds, so a case that tests flags ignores those additions.
  uint32_t flags, eff;
};

// Writes two fields and leaves the rest of the entry as it was. A mode of 0 is the mark of a
// skipped entry, so the other fields must not be read when mode is 0.
void skip(calSmEntry* e, uint32_t type) {
  e->calType = (uint8_t)type;
  e->mode = 0;
}

// The common part of every builder.
void fill_common(const gen_ctx& g, calSmEntry* e, uint32_t type) {
  e->calType = (uint8_t)type;
  e->done_override = 0;
  e->done_default = 0;
  e->sel0 = 0;
  // With sel0 0 and sel1 1 the index sel0 x 2 + sel1 is 1, so build_module hooks entry 1 of the
  // type's module record.
  e->sel1 = 1;
  e->standalone = 1;
  e->mode = g.ctx == HALPHY_CAL_CTX_CUSTOM ? 2 : 1;
  e->active = 1;
  halphy_cal_InitMethodTables();
  e->phy_id = g.info.phy_id;
  e->freq_mhz = g.info.band_center_freq1;
  e->bw_class = (uint8_t)halphy_GetPhyModeBwClass((uint8_t)g.info.phy_mode);
  e->cal_flags = kCalFlags;
  e->cal_arg = 0;
  // Phy 1 gets chain 0 alone whatever its receive mask says. The request records copy their chain
  // masks from this field.
  e->chain_mask = (uint16_t)(g.info.phy_id == 1 ? 1u : g.rx);
  memset(e->loop_bound, 0, sizeof e->loop_bound);
  e->last = 1;
  e->mod_handle = nullptr;
  e->mod_arg1 = e->mod_arg2 = 0;
  memset(e->work, 0, sizeof e->work);
}

// Record numbers do not follow the order of the types, and 0 stands for a type without a record.
// Type 13 has none, which is why build_module leaves its hook word alone.
uint32_t module_record(uint32_t type) {
  switch (type) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 9: return 5;
    case 14: return 7;
    case 16: return 4;
    case 19: return 6;
    default: return 0;
  }
}

// The order matters: fill_common sets the selectors that the hook lookup reads and clears
// mod_handle, so both the hook and the handle have to be set after it. The input record is indexed
// by type, so two types never share one.
void build_module(const gen_ctx& g, calSmEntry* e, uint32_t type) {
  if (type == 16 || type == kTypeDpd) halphy_caldb_SelectEntries(g.phy, type);
  fill_common(g, e, type);
  // The type's hook word: the selected entry of its module record.
  if (type != kTypeDpd) halphy_cal_module_hook[type] = halphy_cal_module_entry(module_record(type), e->sel0, e->sel1);
  e->mod_handle = g.phy;
  halphy_cal_module_in& in = halphy_cal_module_req[type];
  in.phy = g.phy;
  in.phy_index = g.info.phy_id;
  e->pIn = &in;
  e->pOut = &halphy_cal_module_out[type];
}

void build_rxdco(const gen_ctx& g, calSmEntry* e, uint32_t type) {
  halphy_caldb_SelectEntries(g.phy, type);
  fill_common(g, e, type);
  // Types 11 and 17 have a request of their own, while 4 and 18 share halphy_cal_rxdco_req, which
  // then holds what the last build wrote. All four types point at the same output record.
  rxdco_cal_req& r = type == 11 ? halphy_cal_rxdco_req_11 : type == 17 ? halphy_cal_rxdco_req_17 : halphy_cal_rxdco_req;
  // Outside the custom profile the request starts afresh; there the
  // profile's header stays.
  if (g.ctx != HALPHY_CAL_CTX_CUSTOM) {
    // In the custom context these fields, the chain mask included, must already be in the request.
    // The fields below the block are rewritten in every context.
    r.chain_mask = e->chain_mask;
    r.byte14 = 0;
    r.byte13 = 1;
    r.range[0] = r.range[1] = kRangeWord;
    r.word28 = 0;
  }
  r.phy = g.phy;
  r.phy_index = g.info.phy_id;
  // Whatever is not a 5 GHz mode counts as 2.4 GHz, so "no mode" (16) gives is2g 1.
  r.is2g = is_5g_mode(g.info.phy_mode) ? 0 : 1;
  r.bw_class = e->bw_class;
  r.fcs_table = g.info.fcs_table;
  // Type 4 runs as mode 0, type 18 as 1, type 11 as 7, and the remaining caller, type 17, as 2.
  const uint32_t mode = type == 4 ? 0 : type == 18 ? 1 : type == 11 ? 7 : 2;
  r.mode16 = (uint16_t)mode;
  r.mode = mode;
  e->pIn = &r;
  e->pOut = &halphy_cal_rxdco_out;
}

void build_comb(const gen_ctx& g, calSmEntry* e, uint32_t type) {
  halphy_caldb_SelectEntries(g.phy, type);
  fill_common(g, e, type);
  if (halphy_cal_debug_flag)
    WLAN_PRINTF(MSG_LEGACY_HIGH, "CC::: combCalIQ calType=%d, callingContext=%d, phymode = 0x%08x, bandwidth=%d", type,
             g.ctx, g.info.phy_mode, e->bw_class);
  const uint32_t k = type == 5 ? 0 : 1;
  combCalIQ& r = halphy_cal_comb_req[k];
  // Unlike the DC-offset request, this one is reset in the custom context too. For type 12 the
  // run_ fields keep their reset values, since only type 5 sets them below.
  r = combCalIQ{};
  r.phy = g.phy;
  r.phy_index = g.info.phy_id;
  r.is2g = is_5g_mode(g.info.phy_mode) ? 0 : 1;
  r.bw_class = e->bw_class;
  r.tx_chain_mask = r.rx_chain_mask = e->chain_mask;
  r.cal_type = (uint16_t)type;
  r.fcs_table = g.info.fcs_table;
  r.chan_flag9 = (g.info.chan_flags & kChanFlag9) ? 1 : 0;
  if (type == 5) {
    r.run_flags = 0x101;
    r.run_cfg = 0x10000102;
    r.run_a = 2;
    r.run_mask = 0xFFFF;
    r.run_b = 2;
  }
  e->pIn = &r;
  e->pOut = &halphy_cal_comb_out[k];
}

// Does not go through fill_common: fields such as active, phy_id and chain_mask keep what the
// entry held before. The record gets phy index 0 for either phy, and there is no output record.
void build_type21(const gen_ctx& g, calSmEntry* e) {
  e->calType = 21;
  e->mode = g.ctx == HALPHY_CAL_CTX_CUSTOM ? 2 : 1;
  e->standalone = 1;
  halphy_cal_InitMethodTables();
  halphy_cal_module_in& in = halphy_cal_module_req[21];
  in.phy = g.phy;
  in.phy_index = 0;
  e->pIn = &in;
  e->pOut = nullptr;
}

// Types 4 and 18 after their own checks. In the cold-boot context the DC
// offset is calibrated only when a DPD or memory-DPD calibration follows.
void rxdco_rule(const gen_ctx& g, calSmEntry* e, uint32_t type) {
  if (g.ctx != HALPHY_CAL_CTX_COLD_BOOT) {
    build_rxdco(g, e, type);
    return;
  }
  uint8_t dpd = 0, mem = 0;
  // The need status compares the current entries with the latched ones, so the DPD entries have to
  // be selected for this phy before they are judged.
  halphy_caldb_SelectEntries(g.phy, kTypeDpd);
  halphy_caldb_GetCalNeedStatus(g.phy, g.rx, &dpd, kTypeDpd);
  const bool mem_on = halphy_paprd_IsEnabledForBand(g.info.phy_id, kTypeMemDpd) != 0;
  if (mem_on) halphy_caldb_GetCalNeedStatus(g.phy, g.rx, &mem, kTypeMemDpd);
  // Only "needs a calibration" counts. A DPD result that is valid or can be reused does not bring
  // the DC-offset calibration in.
  if (dpd == kNeedCal || (mem_on && mem == kNeedCal))
    build_rxdco(g, e, type);
  else
    skip(e, type);
}
}  // namespace

WLAN_BSS rxdco_cal_req halphy_cal_rxdco_req;

void halphy_cal_ReadGenInputs(const halphy_phy_handle* phy, halphy_cal_gen_inputs* in) {
  in->info = halphy_cal_info(phy);
  in->flags = halphy_cal_board_flags();
}

void genCalTable(halphy_phy_handle* phy, uint32_t ctx, uint32_t index, uint32_t type, calSmEntry* entry) {
  (void)index;
  halphy_cal_gen_inputs in;
  halphy_cal_ReadGenInputs(phy, &in);
  halphy_cal_GenEntry(phy, ctx, in, type, entry);
}

// Works on inputs read beforehand, so all entries of a table can be built from one reading of the
// phy information and board flags.
void halphy_cal_GenEntry(halphy_phy_handle* phy, uint32_t ctx, const halphy_cal_gen_inputs& in, uint32_t type,
                         calSmEntry* entry) {
  gen_ctx g{};
  g.phy = phy;
  g.ctx = ctx;
  g.info = in.info;
  g.flags = in.flags;
  // Read for each entry: a phy without chains logs it at every entry.
  halphy_cal_chain_masks(g.info.phy_id, &g.tx, &g.rx);
  g.eff = g.flags;
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_FTM) {
    if (g.info.tcmd_word & kTcmdBit13) g.eff |= kFlagSkipType11;
    if (g.info.tcmd_word & kTcmdBit12) g.eff |= kFlagSkipType12;
  }
  // Written before the range check, so a type past the table returns with calType 0 and the other
  // fields untouched.
  entry->calType = 0;
  if (halphy_cal_debug_flag) WLAN_MSG(MSG_LEGACY_HIGH, "CC::: genCalTable calType=%d hwCalMask 0x%x", type, g.flags);
  if (type >= HALPHY_CAL_MAX_TYPE) return;
  const uint32_t mode = g.info.phy_mode;
  switch (type) {
    case 0: case 1: case 2: case 9: case 19:
      build_module(g, entry, type);
      break;
    case 4:
      if (g.flags & kFlagSkipRxdco) skip(entry, type);
      else rxdco_rule(g, entry, type);
      break;
    case 5: {
      // The choice follows the global calling context, not the ctx argument. During cold boot type
      // 5 obeys flag 12, so in factory test mode tcmd bit 5 skips it there along with type 12;
      // elsewhere it obeys flag 16.
      const uint32_t m = halphy_cal_calling_context == HALPHY_CAL_CTX_COLD_BOOT ? kFlagSkipType12 : kFlagSkipType5;
      if (g.eff & m) skip(entry, type);
      else build_comb(g, entry, type);
      break;
    }
    case 11:
      // Type 11 is built when none of its three flags is set and at least one of DPD and memory
      // DPD is enabled for the phy's band.
      if ((g.eff & kMaskType11) || (!halphy_paprd_IsEnabledForBand(g.info.phy_id, kTypeDpd) &&
                                    !halphy_paprd_IsEnabledForBand(g.info.phy_id, kTypeMemDpd)))
        skip(entry, type);
      else
        build_rxdco(g, entry, type);
      break;
    case 12:
      // The tests run left to right, so the modal configuration is read for a 5 GHz mode only and
      // its argument is then 0. A nonzero configuration skips the type.
      if ((g.eff & kFlagSkipType12) || !is_5g_mode(mode) || halphy_cal_modal_cfg_mode(is_5g_mode(mode) ? 0 : 1))
        skip(entry, type);
      else
        build_comb(g, entry, type);
      break;
    case 13:
      if (g.eff & kFlagSkipDpd) skip(entry, type);
      else build_module(g, entry, type);
      break;
    case 14:
      if (g.eff & kFlagSkipMemDpd) skip(entry, type);
      else build_module(g, entry, type);
      break;
    case 16:
      build_module(g, entry, type);
      break;
    case 17:
      if (g.info.hw_mode == kHwMode1 || mode == kMode160a || mode == kMode160b || (g.eff & kMaskType17))
        skip(entry, type);
      else
        build_rxdco(g, entry, type);
      break;
    case 18:
      // Board flag 14 skips both DC-offset types (normal and DTIM).
      if (!is_20_mode(mode) || (g.flags & kFlagSkipRxdco)) skip(entry, type);
      else rxdco_rule(g, entry, type);
      break;
    case 21:
      if (g.flags & kFlagSkipType21) skip(entry, type);
      else build_type21(g, entry);
      break;
    default:   // 3, 6, 7, 8, 10, 15, 20
      skip(entry, type);
      break;
  }
}
