// PA predistortion core: the per-phy records, the operation table and the
// bookkeeping of a training run.
#include "halphy/cal/halphy_core_paprd.h"

#include <string.h>

#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"

// Keeps the per-phy records of a PA predistortion training run and decides which gain table is
// trained next. StartChannelSlot or RestartChannelSlot picks a channel slot by frequency and
// enters the state machine under the phy's chip lock. SelectNextTable chooses a chain and table
// index, and EvalTraining judges the capture made for that choice, then marks the index trained,
// queues it for a retry or reports failure. Once no index is left, SelectNextTable marks the slot
// complete. The methods pass the current position to each other through curSlot, curChain and
// curIdx in the state. Hardware work goes through the operation table and the chip layer's record,
// whose empty entries are skipped or answered with a neutral value.
WLAN_BSS halphy_paprd_state halphy_paprd_states[HALPHY_PAPRD_PHYS];
WLAN_BSS halphy_paprd_params halphy_paprd_param_recs[HALPHY_PAPRD_PHYS];
WLAN_BSS halphy_paprd_params2 halphy_paprd_param2_recs[HALPHY_PAPRD_PHYS];
// One array serves all phys: the position is made from chain and table index only, so a run on one
// phy overwrites what another left here, and ResetRun clears the whole array.
WLAN_BSS halphy_paprd_loopback_info halphy_paprd_loopback[HALPHY_PAPRD_CHAINS * HALPHY_PAPRD_POSITIONS];
// Table index seen by the last CheckWarmTraining call, on whichever phy that was. Attach does not
// set it back, so it outlives a fresh set-up of the states.
WLAN_DATA uint8_t halphy_paprd_last_warm_idx = HALPHY_PAPRD_LAST_IDX_NONE;
WLAN_BSS uint32_t halphy_paprd_train_error;
WLAN_BSS halphy_paprd_ops_t* g_halphy_paprd_ops;
// Only the pointer is kept, so the registered record must stay valid for as long as these wrappers
// can be called.
WLAN_BSS const halphy_paprd_chip_ops* g_halphy_paprd_chip_ops;

// The lower MAC writes the word from its completion while the calibration
// thread waits for the frame: both sides go through atomic accesses.
uint32_t halphy_paprd_GetTrainError(void) { return __atomic_load_n(&halphy_paprd_train_error, __ATOMIC_ACQUIRE); }
// The release store pairs with the acquire load above: a reader that sees the new value also sees
// what the writer stored before it.
void halphy_paprd_SetTrainError(uint32_t value) { __atomic_store_n(&halphy_paprd_train_error, value, __ATOMIC_RELEASE); }

// Maps a handle to an index that is valid in every per-phy array. A null handle and an id out of
// range both give 0, so the getters below never return null, but such a caller works on the
// records of phy 0.
uint8_t halphy_paprd_PhyId(const halphy_phy_handle* phy) {
  if (!phy) return 0;
  uint8_t id = 0;
  memcpy(&id, phy, 1);  // the handle's first byte is its phy id
  return id < HALPHY_PAPRD_PHYS ? id : 0;
}
halphy_paprd_state* halphy_paprd_GetState(const halphy_phy_handle* phy) { return &halphy_paprd_states[halphy_paprd_PhyId(phy)]; }
// An id out of range falls back to phy 0 here and in the other ById getters. Callers that must not
// touch phy 0 by mistake check the id first, as SetBandParam does.
halphy_paprd_state* halphy_paprd_GetStateById(uint32_t phy_id) {
  return &halphy_paprd_states[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}
halphy_paprd_params* halphy_paprd_GetParams(const halphy_phy_handle* phy) {
  return &halphy_paprd_param_recs[halphy_paprd_PhyId(phy)];
}
halphy_paprd_params* halphy_paprd_GetParamsById(uint32_t phy_id) {
  return &halphy_paprd_param_recs[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}
halphy_paprd_params2* halphy_paprd_GetParams2(const halphy_phy_handle* phy) {
  return &halphy_paprd_param2_recs[halphy_paprd_PhyId(phy)];
}
halphy_paprd_params2* halphy_paprd_GetParams2ById(uint32_t phy_id) {
  return &halphy_paprd_param2_recs[phy_id < HALPHY_PAPRD_PHYS ? phy_id : 0];
}
void halphy_paprd_GetDebugParams(uint32_t phy_id, uint32_t* debug_dump, uint8_t* log_flags) {
  const halphy_paprd_params& p = *halphy_paprd_GetParamsById(phy_id);
  if (debug_dump) *debug_dump = p.debugDump;
  if (log_flags) *log_flags = p.logFlags;
}
void halphy_paprd_SetDebugParams(uint32_t phy_id, uint32_t debug_dump, uint8_t log_flags) {
  halphy_paprd_params& p = *halphy_paprd_GetParamsById(phy_id);
  p.debugDump = debug_dump;
  p.logFlags = log_flags;
}

// ---- the chip layer's registered record ------------------------------------------------------

void halphy_paprd_register_chip_ops(const halphy_paprd_chip_ops* ops) { g_halphy_paprd_chip_ops = ops; }
namespace {
// Null until the chip layer registers. Each wrapper below tests both the record and the entry it
// needs, so a partly filled record is allowed.
const halphy_paprd_chip_ops* chip() { return g_halphy_paprd_chip_ops; }
}  // namespace
void halphy_paprd_chip_lock(const halphy_phy_handle* phy) {
  if (chip() && chip()->lock_phy) chip()->lock_phy(halphy_paprd_PhyId(phy));
}
void halphy_paprd_chip_unlock(const halphy_phy_handle* phy) {
  if (chip() && chip()->unlock_phy) chip()->unlock_phy(halphy_paprd_PhyId(phy));
}
// Answers true when no lock_held entry exists, so a check that the lock is held passes where there
// is no lock to ask about.
bool halphy_paprd_chip_lock_held(const halphy_phy_handle* phy) {
  return !(chip() && chip()->lock_held) || chip()->lock_held(halphy_paprd_PhyId(phy));
}
uint32_t halphy_paprd_chip_phy_mode_bits(halphy_phy_handle* phy) {
  return chip() && chip()->phy_mode_bits ? chip()->phy_mode_bits(phy) : 0;
}
uint32_t halphy_paprd_chip_board_flag(void) { return chip() && chip()->paprd_board_flag ? chip()->paprd_board_flag() : 0; }
// The default 2 matters to GetChainResults, which fails a run only on state 0: without a chip
// layer the chains' quality alone decides.
uint32_t halphy_paprd_chip_CheckPaprdState(halphy_phy_handle* phy) {
  return chip() && chip()->CheckPaprdState ? chip()->CheckPaprdState(phy) : 2;
}
void halphy_paprd_chip_ResetPaprdCtrl(halphy_phy_handle* phy) {
  if (chip() && chip()->ResetPaprdCtrl) chip()->ResetPaprdCtrl(phy);
}
void halphy_paprd_chip_DisablePaprd(halphy_phy_handle* phy) {
  if (chip() && chip()->DisablePaprd) chip()->DisablePaprd(phy);
}
void halphy_paprd_chip_DumpCtrlRegs(halphy_phy_handle* phy) {
  if (chip() && chip()->DumpCtrlRegs) chip()->DumpCtrlRegs(phy);
}
uint8_t halphy_paprd_chip_GetTableIdx(halphy_phy_handle* phy, uint32_t chain) {
  return chip() && chip()->GetTableIdx ? chip()->GetTableIdx(phy, chain) : 0;
}
void halphy_paprd_chip_SetBbWatchdog(halphy_phy_handle* phy, uint32_t disable) {
  if (chip() && chip()->SetBbWatchdog) chip()->SetBbWatchdog(phy, disable);
}

// ---- the core's operations ------------------------------------------------------------------

namespace {

enum : uint32_t {
  PAPRD_DBGLOG_MODULE = 19,
  PAPRD_DBGLOG_ID_INVALID_BAND = 0x2130,
  PAPRD_BAND_2G_FIRST = 2412,
  PAPRD_BAND_2G_SPAN = 72,    // 2412 to 2484 MHz
  PAPRD_BAND_5G_FIRST = 4915,
  PAPRD_BAND_5G_SPAN = 975,   // 4915 to 5890 MHz
  // The two halves of the eight trained bits match GetTableIdxRange: indices 0 to 3 are bits 0x0F,
  // indices 4 to 7 are bits 0xF0. The retry pass in SelectNextTable relies on this split.
  PAPRD_MASK_SLOT0 = 0x0F,    // table indices of result table 0
  PAPRD_MASK_SLOT1 = 0xF0,
  PAPRD_CFG_MODE_CHAIN0 = 2,  // modal configuration modes that train one chain
  PAPRD_CFG_MODE_CHAIN1 = 3,
  PAPRD_RX_GAIN_FAIL_BINS = 10,  // a failed capture raises the RX gain as for 10 valid bins
  PAPRD_CHAIN_MEM_STRIDE = 32,   // the fifth argument of the table write: chain x 32
};

// Falls back to the static table, so the operations can be reached even before Attach has set the
// pointer.
halphy_paprd_ops_t* ops() { return g_halphy_paprd_ops ? g_halphy_paprd_ops : &halphy_paprd_ops; }
// The current channel slot (0 or 1); the state says 0xFF before a run chose one.
uint32_t cur_slot(const halphy_paprd_state& s) { return s.curSlot < HALPHY_PAPRD_SLOTS ? s.curSlot : 0; }
uint32_t fcs_table(const halphy_phy_handle* phy) { return halphy_cal_info(phy).fcs_table; }
// Marks the loopback RX gain of every position as not yet chosen. SelectNextTable does this when a
// slot ends and ResetRun when a run begins, so a gain found for one channel is not carried into
// the next.
void set_all_lb_rx_gain(halphy_paprd_state& s) {
  for (int8_t& g : s.lbRxGain) g = (int8_t)HALPHY_PAPRD_LB_RX_GAIN_UNSET;
}
// The three fields belong together: a flag left set without its index would make EvalTraining
// reject captures of an index that was never adjusted.
void clear_rx_gain_adjust(halphy_paprd_state& s) {
  s.rxGainAdjusted = 0;
  s.rxGainAdjIdx = 0;
  s.rxGainAdjCount = 0;
}
// The chains of a run: the transmit mask, or one chain by the board's modal
// configuration mode of the band.
uint16_t run_chain_mask(const halphy_phy_handle* phy, const halphy_paprd_state& s) {
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(halphy_paprd_PhyId(phy), &tx, &rx);
  // The band comes from curFreq, so the slot's frequency must be set before this is called. A
  // frequency in neither band reads the mode as for 5 GHz.
  const uint32_t cfg = halphy_cal_modal_cfg_mode(halphy_paprd_GetBandFromFreq(s.curFreq) == HALPHY_PAPRD_BAND_2G);
  // Mode 2 gives mask 1 (chain 0) and mode 3 gives mask 2 (chain 1), whatever the transmit mask
  // says. Other modes keep the transmit mask.
  if (cfg == PAPRD_CFG_MODE_CHAIN0) return 1;
  if (cfg == PAPRD_CFG_MODE_CHAIN1) return 2;
  return (uint16_t)tx;
}
// Finds the channel slot of `freq`; false when none matches.
bool find_slot(const halphy_paprd_state& s, uint16_t freq, uint32_t* slot) {
  // With the same frequency in both slots the lower slot is found. On failure *slot is left as it
  // was.
  for (uint32_t i = 0; i < HALPHY_PAPRD_SLOTS; ++i)
    if (s.slotFreq[i] == freq) {
      *slot = i;
      return true;
    }
  return false;
}
// Entered with the new slot already stored in the state, because the calibration reads its channel
// and position from there. The lock is held for the whole call.
void run_state_machine(halphy_phy_handle* phy) {
  halphy_paprd_chip_lock(phy);
  halphy_paprd_StartMemDpdCal(phy);
  halphy_paprd_chip_unlock(phy);
}
// Chip slots of the table, each skipped (or neutral) while empty.
void slot_set_training_tx_gain(halphy_phy_handle* phy, uint32_t chain, uint32_t idx) {
  if (ops()->SetTrainingTxGain) ops()->SetTrainingTxGain(phy, chain, idx);
}

}  // namespace

// Puts the operation table in place and starts all states afresh. The parameter records are left
// alone, so values loaded before the attach survive it.
void halphy_paprd_Attach(void) {
  g_halphy_paprd_ops = &halphy_paprd_ops;
  for (uint32_t p = 0; p < HALPHY_PAPRD_PHYS; ++p) {
    // The clearing is needed as well as InitPhyState, which sets only part of the record: the slot
    // frequencies, for example, are zeroed here and nowhere in that method.
    memset(&halphy_paprd_states[p], 0, sizeof(halphy_paprd_states[p]));
    halphy_paprd_InitPhyState(&halphy_paprd_states[p]);
  }
}

void halphy_paprd_InitPhyState(halphy_paprd_state* state) {
  if (!state) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_InitPhyState: no state");
    return;
  }
  halphy_paprd_state& s = *state;
  s.curChain = 0;
  s.curIdx = 0;
  // cur_slot reads this marker as slot 0, so array accesses stay in range before a run has chosen
  // a slot.
  s.curSlot = HALPHY_PAPRD_CUR_SLOT_NONE;
  s.curFreq = 0;
  s.smState = PAPRD_CAL_SM_IDLE;
  memset(s.slotComplete, 0, sizeof(s.slotComplete));
  memset(s.trainedBits, 0, sizeof(s.trainedBits));
  memset(s.lbFailBits, 0, sizeof(s.lbFailBits));
  s.lastQuality = HALPHY_PAPRD_NO_QUALITY;
  s.runEnded = 0;
  s.warmFlag = 1;
  s.lbFailPending = 0;
  s.warmCount = 0;
  s.memCapErrors = 0;
  s.memDpdAbort = 0;
}

uint32_t halphy_paprd_GetBandFromFreq(uint32_t freq) {
  // Only the low 16 bits count. In the tests below the difference is cut to 16 bits too, so a
  // frequency under the band's start wraps to a large number and fails the single comparison: 2400
  // - 2412 becomes 65524, which is above 72. Both ends are included, so 2412 and 2484 are 2 GHz
  // and 5890 is 5 GHz.
  const uint16_t f = (uint16_t)freq;
  if ((uint16_t)(f - PAPRD_BAND_2G_FIRST) <= PAPRD_BAND_2G_SPAN) return HALPHY_PAPRD_BAND_2G;
  if ((uint16_t)(f - PAPRD_BAND_5G_FIRST) <= PAPRD_BAND_5G_SPAN) return HALPHY_PAPRD_BAND_5G;
  // Every call with a frequency in neither band writes a log record and a message, including
  // frequency 0 from a state that has no channel yet.
  wlan_log_write(PAPRD_DBGLOG_ID_INVALID_BAND, wlan_log_ctl(PAPRD_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 1), f);
  WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_GetBandFromFreq: invalid frequency %d", f);
  return HALPHY_PAPRD_BAND_INVALID;
}

// Divides and rounds to the nearest integer by scaling both sides by 8 and adding half a divisor
// before the truncating division. With a positive divisor a tie goes upwards: 7 / 2 is (56 + 8) /
// 16 = 4, and -7 / 2 is (-56 - 8 + 1) / 16 = -63 / 16 = -3.
int32_t halphy_paprd_RoundDiv(int32_t num, int32_t den) {
  // 32-bit arithmetic as on the device: the products wrap instead of
  // overflowing, and a divisor that wraps to 0 (or -1 under INT32_MIN)
  // gives a defined result rather than a trap.
  const int32_t d = (int32_t)((uint32_t)den * 8u);
  // The second test catches a non-zero divisor whose product wraps to 0, such as 0x20000000 times
  // 8. Both cases return 0 instead of dividing.
  if (den == 0 || d == 0) return 0;
  const int32_t n = num >= 0 ? (int32_t)((uint32_t)num * 8u + (uint32_t)den * 4u)
                             : (int32_t)((uint32_t)num * 8u - (uint32_t)den * 4u + 1u);
  if (d == -1) return (int32_t)(0u - (uint32_t)n);
  return n / d;
}

// Gives the inclusive range of table indices for the phy: 0 to 3, or 4 to 7 when its
// frequency-table number is 1. Either output pointer may be null.
void halphy_paprd_GetTableIdxRange(halphy_phy_handle* phy, uint8_t* first, uint8_t* last) {
  const halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  uint8_t f = 0, l = 3;
  if (fcs_table(phy) == 1) {
    f = 4;
    l = 7;
  }
  // Comes after the choice above because it overrides it: a single-table run uses index 0 even
  // when the frequency table is 1.
  if (s.singleTable) f = l = 0;
  if (first) *first = f;
  if (last) *last = l;
}

// Returns the lowest index in first to last, both included, whose trained bit is clear for the
// chain in the current slot. With bits 0x03 and range 0 to 3 it returns 2; with bits 0x0F and the
// same range it returns the none value. An empty range or a bad chain also gives the none value.
uint8_t halphy_paprd_FindUntrainedIdx(halphy_phy_handle* phy, uint32_t chain, uint32_t first, uint32_t last) {
  if (last < first || chain >= HALPHY_PAPRD_CHAINS) return HALPHY_PAPRD_TABLE_IDX_NONE;
  const halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const uint8_t bits = s.trainedBits[cur_slot(s)][chain];
  for (uint32_t i = first; i < HALPHY_PAPRD_TABLE_IDX; ++i) {
    if (!(bits >> i & 1)) return (uint8_t)i;
    // Leaves after `last` itself has been tested. The loop bound separately keeps the shift within
    // the eight bits when the caller passes a larger `last`.
    if (i + 1 > last) break;
  }
  return HALPHY_PAPRD_TABLE_IDX_NONE;
}

// Picks the next position to train. Chains are taken in order, so chain 1 is reached only when
// chain 0 has no untrained index in the range. One call has one of three results: a new position,
// a retry pass prepared for one chain, or the slot marked complete. An empty chain mask goes
// straight to the last two.
void halphy_paprd_SelectNextTable(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  const uint32_t slot = cur_slot(s);
  s.chainMask = run_chain_mask(phy, s);
  uint8_t first = 0, last = 0;
  halphy_paprd_GetTableIdxRange(phy, &first, &last);
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    if (!(s.chainMask >> c & 1)) continue;
    // The search result is written to curIdx even when it is the none value, so curIdx is a usable
    // index only if the call goes on to select a chain.
    s.curIdx = halphy_paprd_FindUntrainedIdx(phy, c, first, last);
    if (s.curIdx == HALPHY_PAPRD_TABLE_IDX_NONE || s.curIdx > last) continue;
    s.curChain = (uint8_t)c;
    // curChain and curIdx are both stored by now, so an operation that looks at the state sees the
    // same position as its arguments.
    slot_set_training_tx_gain(phy, c, s.curIdx);
    if (s.smState == PAPRD_CAL_SM_CAPTURE) s.dacRetryCount = 0;
    // An RX gain adjustment holds for one table index only. Kept for another index it would make
    // EvalTraining turn down every good capture of that index.
    if (s.rxGainAdjusted && s.rxGainAdjIdx != s.curIdx) {
      WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD: RX gain adjustment of index %d dropped for index %d", s.rxGainAdjIdx, s.curIdx);
      clear_rx_gain_adjust(s);
    }
    if (p.debugDump) WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD next table: mask %d chain %d index %d", s.chainMask, c, s.curIdx);
    return;
  }
  // Every chain of the mask is trained over the range: a retry pass for the
  // indices whose loopback failed, or the slot is finished.
  clear_rx_gain_adjust(s);
  if (s.lbFailPending) {
    for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
      // Only the first chain with failed indices is handled per call. lbFailPending stays set, so
      // the other chain gets its turn once this one has been trained again.
      const uint8_t failed = s.lbFailBits[slot][c];
      if (!failed) continue;
      // The failures are taken out of the queue before the retry. EvalTraining puts an index back
      // if its quality misses the limit again and retries are left.
      s.lbFailBits[slot][c] = 0;
      const uint8_t keep = fcs_table(phy) == 1 ? PAPRD_MASK_SLOT1 : PAPRD_MASK_SLOT0;
      // Clears the trained bit of the failed indices so that the next call finds them again. With
      // trained bits 0x0F and failure 0x04 the result is 0x0B, and index 2 is chosen. The mask
      // also drops the bits of the half that is not in use.
      s.trainedBits[slot][c] &= (uint8_t)(keep & ~failed);
      if (s.lbRetryCount <= HALPHY_PAPRD_LB_RETRY_LIMIT - 1) s.lbRetryActive = 1;
      WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD retry pass: chain %d indices 0x%x (retry %d)", c, failed, s.lbRetryCount);
      // Returns with no position chosen and the slot not complete; the next call selects the index
      // whose bit was just cleared.
      return;
    }
    s.lbFailPending = 0;
  }
  // Replaces the none value that the search left behind, so curIdx is a real index again when the
  // slot ends.
  s.curIdx = first;
  s.slotComplete[slot] = 1;
  s.slotRestart[slot] = 0;
  set_all_lb_rx_gain(s);
}

uint32_t halphy_paprd_IsSlotComplete(halphy_phy_handle* phy) {
  const halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  return s.slotComplete[cur_slot(s)];
}

// Tells whether the next capture is only a warm-up. A change of table index restarts the count and
// always gives one warm-up, even with warmMax 0. With warmMax 2 the count runs 0, 1, 2: the first
// two captures are warm-ups and the third is judged.
uint32_t halphy_paprd_CheckWarmTraining(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  uint32_t warm;
  // The count is kept while the index stays the same, so a capture repeated after a failure is
  // judged at once, without new warm-ups.
  if (s.curIdx == halphy_paprd_last_warm_idx) {
    warm = s.warmMax > s.warmCount ? 1 : 0;
  } else {
    s.warmCount = 0;
    warm = 1;
    halphy_paprd_last_warm_idx = s.curIdx;
  }
  s.warmFlag = warm;
  return warm;
}

// Judges the capture just taken at curChain and curIdx. It returns 1 for a warm-up or an accepted
// capture and 0 for a failed one, which also sets trainFailed. On 0 the trained bit stays clear,
// so the same position is due again. Callers must not read 1 as trained: a warm-up leaves the bit
// clear as well.
uint32_t halphy_paprd_EvalTraining(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  halphy_paprd_ops_t& o = *ops();
  const uint32_t slot = cur_slot(s);
  const uint32_t chain = s.curChain & 1;
  // The masks keep the array accesses in range whatever curChain and curIdx hold, including the
  // none value.
  const uint32_t idx = s.curIdx & (HALPHY_PAPRD_TABLE_IDX - 1);

  // The capture: words1, words2 and words3 in the first three arrays, the
  // fourth for the computation's input-amplitude curve.
  uint32_t buf[HALPHY_PAPRD_CAPTURE_ARRAYS][HALPHY_PAPRD_CAPTURE_WORDS] = {};
  if (o.ReadCaptureBins) o.ReadCaptureBins(phy, buf[0], buf[1], buf[2]);
  // Without the quality operation the quality is 0, so a judged capture counts as failed.
  const uint32_t tq = o.GetTrainingQuality ? o.GetTrainingQuality(phy, buf[0], buf[1], buf[2]) : 0;
  uint32_t* gain = &s.tableGain[slot][chain][idx];

  if (halphy_paprd_CheckWarmTraining(phy) == 1) {
    ++s.warmCount;
    WLAN_PRINTF(MSG_LEGACY_HIGH, " %d %d Training quality is %d , warm %d", (int)chain, (int)idx, (int)tq,
                (int)s.warmCount);
    // The last warm-up also runs the table computation if its quality is not 0, but the result is
    // not checked and nothing is marked as trained.
    if (tq != 0 && s.warmCount == p.warmTrainings && o.ComputeTable) o.ComputeTable(phy, &buf[0][0], gain);
    // Called again after the count went up, only to refresh warmFlag. Otherwise the flag would
    // still announce a warm-up after the last one was done.
    halphy_paprd_CheckWarmTraining(phy);
    return 1;
  }
  if (tq == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, " %d %d Training quality is %d", chain, idx, tq);
    s.trainFailed = 1;
    // Changes the loopback RX gain before the position is captured again, so the next attempt does
    // not simply repeat the one that failed.
    halphy_paprd_AdjustLoopbackRxGain(phy, PAPRD_RX_GAIN_FAIL_BINS, true);
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD training failed: chain %d index %d, loopback RX gain %d", chain, idx,
             s.lbRxGain[halphy_paprd_pos(chain, idx)]);
    return 0;
  }
  // A capture without a curve to fit (no valid bin above the first) counts
  // as a failed attempt, like a capture of quality 0.
  if (o.ComputeTable && o.ComputeTable(phy, &buf[0][0], gain) == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD chain %d index %d: no curve in the capture (quality %d)", chain, idx, tq);
    s.trainFailed = 1;
    return 0;
  }
  // The computation above has already run, yet a capture made while a gain adjustment is flagged
  // is not accepted. Returning here leaves the quality, lastGain and the trained bit as they were.
  if (s.rxGainAdjusted) {
    s.trainFailed = 1;
    return 0;
  }

  // Accepted. The two training result bytes are copied as they stand: no
  // PAPRD operation sets them, so they stay 0 (the packed result then
  // reads 1 per chain).
  s.trainByteA[slot][chain] = s.resultA;
  s.trainByteB[slot][chain] = s.resultB;
  s.lastGain[slot][chain] = *gain;
  s.lastQuality = tq;
  s.tableDone[slot] = 1;
  // Has to be stored before halphyDpdUpdateLoopBackInfo, which copies the quality from this array
  // into the loopback record.
  s.quality[halphy_paprd_pos(chain, idx)] = (uint16_t)tq;
  halphyDpdUpdateLoopBackInfo(halphy_paprd_PhyId(phy), chain);
  // Counts this attempt before the limit is tested below, so the capture that uses up the last
  // retry cannot queue another one.
  halphy_paprd_CountLoopbackRetry(phy);

  // A lower value is the better one here, apart from 0, which was turned down above. With a limit
  // of 100, a quality of 80 is programmed at once, while 100 or more is queued for a retry as long
  // as retries are left.
  if (p.qualityLimit > tq) {
    *gain = s.lastGain[slot][chain];
    uint16_t a = 0, b = 0;
    if (o.GetTxGainIdx) o.GetTxGainIdx(phy, chain, 0, &a, &b);
    if (o.WriteMemDpdCoeffs) o.WriteMemDpdCoeffs(phy, chain, *gain, a, b, chain * PAPRD_CHAIN_MEM_STRIDE);
    if (p.debugDump) WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD chain %d index %d programmed, quality %d", chain, idx, tq);
  } else if (s.lbRetryCount < HALPHY_PAPRD_LB_RETRY_LIMIT) {
    s.lbFailPending = 1;
    s.lbFailBits[slot][chain] |= (uint8_t)(1u << idx);
  }
  // Set for queued indices too. That lets the rest of the range be trained first; the retry pass
  // clears the bit again later.
  s.trainedBits[slot][chain] |= (uint8_t)(1u << idx);
  return 1;
}

// Counts accepted captures while a retry pass is active. Going past the limit ends the pass and
// drops the pending flag, so SelectNextTable then completes the slot instead of retrying for ever.
void halphy_paprd_CountLoopbackRetry(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  if (!s.lbRetryActive) return;
  ++s.lbRetryCount;
  if (s.lbRetryCount > HALPHY_PAPRD_LB_RETRY_LIMIT) {
    s.lbRetryActive = 0;
    s.lbFailPending = 0;
  }
}

// Copies the settings of the accepted capture into the loopback record of the chain and the
// current index, and clears the failure mark that halphyDpdMarkLoopBackFailure may have set for an
// earlier attempt.
void halphyDpdUpdateLoopBackInfo(uint32_t phy_id, uint32_t chain) {
  const halphy_paprd_state& s = *halphy_paprd_GetStateById(phy_id);
  if (chain >= HALPHY_PAPRD_CHAINS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphyDpdUpdateLoopBackInfo wrong chain index passed in: txChain %d tableIndex %d", chain,
             s.curIdx);
    return;
  }
  const uint32_t pos = halphy_paprd_pos(chain, s.curIdx);
  halphy_paprd_loopback_info& r = halphy_paprd_loopback[pos];
  r.failed = 0;
  r.rxGain = (uint8_t)s.lbRxGain[pos];
  r.maxIdx = s.maxIdx;
  r.rxGainStepDb = (uint8_t)halphy_paprd_RxGainStepDb(s.maxIdx);
  r.sqIdx = s.sqIdx;
  r.quality = s.quality[pos];
  r.dcI = (uint16_t)s.dcI;
  r.dcQ = (uint16_t)s.dcQ;
  r.agc2Pwr = (uint16_t)s.agc2Pwr;
}

void halphyDpdMarkLoopBackFailure(uint32_t phy_id) {
  const halphy_paprd_state& s = *halphy_paprd_GetStateById(phy_id);
  if (s.curChain >= HALPHY_PAPRD_CHAINS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphyDpdMarkLoopBackFailure wrong chain index passed in: txChain %d tableIndex %d",
             s.curChain, s.curIdx);
    return;
  }
  // Changes only the mark. The other fields keep the values of the last accepted capture, or zeros
  // if there was none since ResetRun.
  halphy_paprd_loopback[halphy_paprd_pos(s.curChain, s.curIdx)].failed = 1;
  WLAN_MSG(MSG_LEGACY_ERROR, "halphyDpdMarkLoopBackFailure txChain %d tableIndex %d", s.curChain, s.curIdx);
}

// Stores the packed byte but returns result byte A, so the two differ: A = 0 and B = 0 store 1 and
// return 0; A = 1 and B = 1 store 2 and return 1.
uint8_t halphy_paprd_PackTrainResult(halphy_phy_handle* phy, uint32_t chain) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const uint32_t slot = cur_slot(s);
  if (chain >= HALPHY_PAPRD_CHAINS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_PackTrainResult: chain %d out of range", chain);
    return 0;
  }
  s.packedResult[slot][chain] = (uint8_t)(2 * s.trainByteA[slot][chain] + (s.trainByteB[slot][chain] == 0 ? 1 : 0));
  return s.trainByteA[slot][chain];
}

// Prepares the counters, qualities and gains for a new run in the current slot, so curSlot must be
// chosen first. The trained bits are not cleared here: indices already trained are skipped unless
// RestartChannelSlot has cleared them.
uint32_t halphy_paprd_ResetRun(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  const uint32_t slot = cur_slot(s);
  memset(halphy_paprd_loopback, 0, sizeof(halphy_paprd_loopback));
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    for (uint32_t i = 0; i < HALPHY_PAPRD_POSITIONS; ++i) {
      // GetChainResults looks at every position, so a poor quality left from an earlier run would
      // fail a chain that has just trained well.
      s.quality[halphy_paprd_pos(c, i)] = 0;
      s.ssGain[halphy_paprd_pos(c, i)] = 0;
    }
    s.lbFailBits[slot][c] = 0;
    s.chainResult[c] = 0;
    s.memlessRestoredBits[c] = 0;
  }
  s.lbRetryCount = 0;
  s.lbRetryActive = 0;
  s.lbFailPending = 0;
  s.retryCount = 0;
  s.slotComplete[slot] = 0;
  clear_rx_gain_adjust(s);
  s.warmCount = 0;
  s.dacRetryPending = 0;
  s.memlessRestored = 0;
  // Takes over the configured number of warm-ups for the run; CheckWarmTraining compares against
  // this copy.
  s.warmMax = p.warmTrainings;
  s.warmFlag = 1;
  set_all_lb_rx_gain(s);
  return 1;
}

// A chain passes when it is in the run's mask and none of its positions is above the quality
// limit. Positions that were not trained hold 0 and therefore pass. The return value is 1 only if
// both chains pass and the chip state is not 0, so a run on one chain returns 0 and is read
// through `result`.
uint32_t halphy_paprd_GetChainResults(halphy_phy_handle* phy, uint8_t result[2]) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  bool pass[HALPHY_PAPRD_CHAINS] = {};
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    if (!(s.chainMask >> c & 1)) continue;
    pass[c] = true;
    for (uint32_t i = 0; i < HALPHY_PAPRD_POSITIONS; ++i)
      if (s.quality[halphy_paprd_pos(c, i)] > p.qualityLimit) pass[c] = false;
  }
  const uint32_t state = halphy_paprd_chip_CheckPaprdState(phy);
  // Entries of chains that did not pass are not written, so the caller has to preset them. A null
  // `result` is allowed.
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c)
    if (pass[c] && result) result[c] = s.chainResult[c];
  return state != 0 && pass[0] && pass[1] ? 1 : 0;
}

// Starts training for `freq` unless there is nothing to do. It returns 1 when a run was started,
// when one is already busy and when the slot is already complete, and 0 when the frequency has no
// slot. A return of 1 therefore does not prove that this call started anything.
uint32_t halphy_paprd_StartChannelSlot(halphy_phy_handle* phy, uint16_t freq) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  if (s.smState != PAPRD_CAL_SM_IDLE) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD channel slot %d MHz: calibration busy (state %d)", freq, s.smState);
    return 1;
  }
  // Two zero frequencies mean that no slot is configured. Testing this first also keeps a `freq`
  // of 0 from matching an empty slot.
  if (s.slotFreq[0] == 0 && s.slotFreq[1] == 0) return 0;
  uint32_t slot = 0;
  if (!find_slot(s, freq, &slot)) return 0;
  if (s.slotComplete[slot]) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD channel slot %d (%d MHz) already complete", slot, freq);
    return 1;
  }
  s.curFreq = freq;
  s.curSlot = (uint8_t)slot;
  // Stays set until SelectNextTable completes the slot. The trained bits are not touched, so a
  // slot left half done goes on with its missing indices.
  s.slotRestart[slot] = 1;
  s.slotAux[slot] = 0;
  s.tableDone[slot] = 0;
  s.slotComplete[slot] = 0;
  s.lastQuality = HALPHY_PAPRD_NO_QUALITY;
  run_state_machine(phy);
  return 1;
}

// Trains a slot again from the beginning, even if it is complete. Unlike StartChannelSlot it
// returns 0 when a calibration is busy, so 1 means that the state machine was entered.
uint32_t halphy_paprd_RestartChannelSlot(halphy_phy_handle* phy, uint16_t freq) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  if (s.slotFreq[0] == 0 && s.slotFreq[1] == 0) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD restart %d MHz: no channel slot configured", freq);
    return 0;
  }
  if (s.smState != PAPRD_CAL_SM_IDLE) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD restart %d MHz: calibration busy (state %d)", freq, s.smState);
    return 0;
  }
  uint32_t slot = 0;
  if (!find_slot(s, freq, &slot)) return 0;
  s.slotAux[slot] = 0;
  s.tableDone[slot] = 0;
  s.slotComplete[slot] = 0;
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    // Without this the search would find all indices trained and SelectNextTable would complete
    // the slot again with no new capture.
    s.trainedBits[slot][c] = 0;
    s.lbFailBits[slot][c] = 0;
  }
  s.curFreq = freq;
  s.curSlot = (uint8_t)slot;
  s.lastQuality = HALPHY_PAPRD_NO_QUALITY;
  run_state_machine(phy);
  return 1;
}

// The channel comes from curFreq in the state and the second argument is ignored, so a slot must
// have been started first. With an invalid band the chains keep their earlier set-up.
void halphy_paprd_ApplyBandTrainParams(halphy_phy_handle* phy, uint32_t) {
  const halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  const uint32_t band = halphy_paprd_GetBandFromFreq(s.curFreq);
  WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD band training parameters: curFreq %d", s.curFreq);
  if (band == HALPHY_PAPRD_BAND_INVALID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD band training parameters: invalid band of %d MHz", s.curFreq);
    return;
  }
  const uint8_t* v = band == HALPHY_PAPRD_BAND_2G ? p.trainParam2g : p.trainParam5g;
  if (ops()->SetupChains) ops()->SetupChains(phy, v[0], v[1]);
}

void halphy_paprd_ApplyModeParams(halphy_phy_handle* phy) {
  const halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  halphy_paprd_params2& p2 = *halphy_paprd_GetParams2(phy);
  // The lock covers only the reading of the mode bits. It is released before the operation below
  // is called, which therefore runs without it.
  halphy_paprd_chip_lock(phy);
  const uint32_t mode = halphy_paprd_chip_phy_mode_bits(phy);
  halphy_paprd_chip_unlock(phy);
  const uint32_t band = halphy_paprd_GetBandFromFreq(s.curFreq);
  if (band == HALPHY_PAPRD_BAND_INVALID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD mode parameters: invalid band of %d MHz", s.curFreq);
    return;
  }
  // Pairs 0 and 1: 2 GHz modes 0 and 1; pairs 2 to 4: 5 GHz modes 0 to 2.
  const uint32_t modes = band == HALPHY_PAPRD_BAND_2G ? 2 : 3;
  const uint32_t base = band == HALPHY_PAPRD_BAND_2G ? 0 : 2;
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  // Mode 2 is valid at 5 GHz, where it selects pair 4, but not at 2 GHz. There both pointers stay
  // null and the operation is still called, so an implementation of ReceiveModeParams must accept
  // null.
  if (mode < modes) {
    a = p2.modeGroup[base + mode][0];
    b = p2.modeGroup[base + mode][1];
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD mode parameters: mode %d not supported in band %d", mode, band);
  }
  if (ops()->ReceiveModeParams) ops()->ReceiveModeParams(phy, a, b);
}

void halphy_paprd_SetBandParam(uint32_t phy_id, uint32_t freq, uint32_t value) {
  if (phy_id >= HALPHY_PAPRD_PHYS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_SetBandParam: phy %d out of range", phy_id);
    return;
  }
  halphy_paprd_state& s = *halphy_paprd_GetStateById(phy_id);
  // Writes the enable value kept in the state. IsEnabledForBand does not look at it; that method
  // reads the separate enables in the parameter record.
  if (halphy_paprd_GetBandFromFreq(freq) == HALPHY_PAPRD_BAND_2G) s.enable2g = value;
  else s.enable5g = value;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_paprd_SetBandParam: freq %d value %d", freq, value);
}

namespace {
// The band's enable of a type that is on in at least one band: suppression
// and the phy's channel decide.
__attribute__((noinline)) uint32_t enabled_for_band(uint32_t phy_id, bool dpd) {
  // Suppression applies to memory DPD only; plain DPD is answered from its enables alone.
  if (!dpd && halphy_paprd_IsMemDpdSuppressed()) return 0;
  const halphy_paprd_params& p = halphy_paprd_param_recs[phy_id];
  const uint16_t freq = halphy_cal_info(halphy_cal_handle(phy_id)).band_center_freq1;
  switch (halphy_paprd_GetBandFromFreq(freq)) {
    case HALPHY_PAPRD_BAND_5G: return dpd ? p.dpdEnable5g : p.memDpdEnable5g;
    case HALPHY_PAPRD_BAND_2G: return dpd ? p.dpdEnable2g : p.memDpdEnable2g;
    default: return 0;
  }
}
}  // namespace

// Answers from the parameter record, and only a type that is on in some band goes on to look up
// the phy's channel. An unknown type or a phy out of range gives 0.
uint32_t halphy_paprd_IsEnabledForBand(uint32_t phy_id, uint32_t type) {
  if (phy_id >= HALPHY_PAPRD_PHYS) return 0;
  const halphy_paprd_params& p = halphy_paprd_param_recs[phy_id];
  // The transmit power asks this for every rate: with the type off in both
  // bands the answer is 0 whatever the channel, without reading it.
  if (type == HALPHY_PAPRD_TYPE_DPD) return (p.dpdEnable2g | p.dpdEnable5g) ? enabled_for_band(phy_id, true) : 0;
  if (type == HALPHY_PAPRD_TYPE_MEM_DPD)
    return (p.memDpdEnable2g | p.memDpdEnable5g) ? enabled_for_band(phy_id, false) : 0;
  return 0;
}

// True on four SoC variants. The answer depends on the chip alone, so it is the same for all phys.
uint32_t halphy_paprd_IsMemDpdSuppressed(void) {
  return cmnos_plat_soc_is_variant_a() || cmnos_plat_soc_is_variant_b() || cmnos_plat_soc_is_variant_c() ||
                 cmnos_plat_soc_is_variant_d()
             ? 1
             : 0;
}

uint32_t halphy_paprd_GetMaxRetries(void) {
  return halphy_paprd_chip_board_flag() ? HALPHY_PAPRD_RETRIES_BOARD_FLAG : HALPHY_PAPRD_RETRIES;
}

uint32_t halphy_paprd_GetMemDpdAbort(const halphy_phy_handle* phy) { return halphy_paprd_GetState(phy)->memDpdAbort; }
uint32_t halphy_paprd_GetMemMaxAttempts(const halphy_phy_handle* phy) {
  return halphy_paprd_GetParams(phy)->memMaxAttempts;
}

uint32_t halphy_paprd_GetCalAttempts(uint32_t phy_id, uint32_t type, uint32_t chain) {
  if (phy_id >= HALPHY_PAPRD_PHYS || chain >= HALPHY_PAPRD_CHAINS) return 0;
  if (type != HALPHY_PAPRD_TYPE_DPD && type != HALPHY_PAPRD_TYPE_MEM_DPD) return 0;
  return halphy_caldb_GetDpdEntryStatus(phy_id, chain, type);   // the current entry's attempt count
}

uint32_t halphy_paprd_GetMemDpdValidBits(uint32_t phy_id, uint32_t chain) {
  return halphy_caldb_GetDpdEntryByte13(phy_id, chain, HALPHY_PAPRD_TYPE_MEM_DPD);
}

namespace {
// The empty slots of the table.
void empty_op(void) {}
uint32_t zero_op(void) { return 0; }
// Accepts null for both parameter pointers, which ApplyModeParams passes for a mode the band does
// not support.
void receive_mode_params(halphy_phy_handle*, const uint8_t*, const uint8_t*) {}
}  // namespace

// The one table: the core's slots here, the table computation's and the
// calibration run's from their own files; the chip layer fills its slots
// at the PHY attach (halphy_paprd_device_BindOps).
WLAN_DATA halphy_paprd_ops_t halphy_paprd_ops = {
    .SetupChains = nullptr,
    .XmitTrainingFrame = nullptr,
    .WaitTrainingDone = nullptr,
    .EvalTraining = halphy_paprd_EvalTraining,
    .Empty4 = empty_op,
    .StopTraining = nullptr,
    .ForceTxGain = nullptr,
    .CaptureTraining = nullptr,
    .FitTable = halphy_paprd_FitTable,
    .SelectNextTable = halphy_paprd_SelectNextTable,
    .SetupTraining = halphy_paprd_SetupTraining,
    .WriteMemDpdCoeffs = nullptr,
    .SetTrainingTxGain = nullptr,
    .GetTxGainIdx = nullptr,
    .ComputeBinStats = halphy_paprd_ComputeBinStats,
    .IsSlotComplete = halphy_paprd_IsSlotComplete,
    .ConfigTraining = nullptr,
    .ReadCaptureBins = nullptr,
    .GetTrainingQuality = nullptr,
    .ComputeTable = halphy_paprd_ComputeTable,
    .PackTrainResult = halphy_paprd_PackTrainResult,
    .ConfigTrainingLevels = nullptr,
    .FindUntrainedIdx = halphy_paprd_FindUntrainedIdx,
    .GetTableIdxRange = halphy_paprd_GetTableIdxRange,
    .ComputeSmallSignalGain = halphy_paprd_ComputeSmallSignalGain,
    .RoundDiv = halphy_paprd_RoundDiv,
    .InitPhyState = halphy_paprd_InitPhyState,
    .ReturnZero27 = zero_op,
    .InitParams = nullptr,
    .GetBandFromFreq = halphy_paprd_GetBandFromFreq,
    .LoadTrainingGainTable = nullptr,
    .SetTrainingRxGain = nullptr,
    .Empty32 = empty_op,
    .InitTrainingRegs = nullptr,
    .SetTrainingPathEnable = nullptr,
    .ReceiveModeParams = receive_mode_params,
    .ConfigLoopbackFields = nullptr,
    .ApplyModeParams = halphy_paprd_ApplyModeParams,
    .StartChannelSlot = halphy_paprd_StartChannelSlot,
    .ApplyBandTrainParams = halphy_paprd_ApplyBandTrainParams,
    .RestartChannelSlot = halphy_paprd_RestartChannelSlot,
    .CheckWarmTraining = halphy_paprd_CheckWarmTraining,
    .ResetRun = halphy_paprd_ResetRun,
    .GetChainResults = halphy_paprd_GetChainResults,
};
