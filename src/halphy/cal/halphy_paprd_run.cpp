// The PAPRD calibration run.
//
// halphy_paprd_RunCal reads the chain masks and the band's enable value,
// asks the calibration database whether the channel needs a calibration
// and then
//   - trains (need 1): the stored tables of the channel are restored first
//     so that only untrained table indices are trained, then the PAPRD
//     calibration state machine runs;
//   - reuses stored data (need 3, always in the wake context and for memory
//     DPD): the stored tables, coefficients and control data are written
//     back without a training frame;
//   - keeps a valid channel (need 0): its control registers, tables and
//     small-signal gains are written back from the database.
//
// The state machine (halphy_paprd_StartMemDpdCal) walks set-up, training
// burst, capture and evaluation per chain and table index, retries a failed
// burst or evaluation up to halphy_paprd_GetMaxRetries times, then tears
// down, storing the results into the database. Memory-DPD runs in mission
// mode hand the evaluation to the memory-DPD thread and tear down at once.
#include "halphy/cal/halphy_paprd_run.h"

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("halphy_paprd");

namespace {

// The NEED_ values are compared with the status byte the calibration database fills in, so they
// must keep the database's numbering. TABLE_FIELD_ALL is 15, binary 1111: one bit for each of a
// chain's four table indices.
enum : uint32_t {
  TYPE_DPD = 13,
  TYPE_MEMDPD = 14,
  NEED_TRAIN = 1,
  NEED_REUSE = 3,
  NO_QUALITY = 100000,
  BTC_BOARD_BYTE = 518,
  CFG_CHAIN0_ONLY = 2,
  CFG_CHAIN1_ONLY = 3,
  RF_CHIP_4019 = 0x4019,
  NO_INDEX = 8,
  TRANSIENT_STATE = 1,
  RF_SEQ_SAVE = 1,
  RF_SEQ_RESTORE = 2,
  TABLE_FIELD_ALL = 15,
};

// Null until a table is registered. The wrappers below test both this pointer and the slot they
// use, so a partly filled table is allowed.
WLAN_BSS const halphy_paprd_run_ops* g_run_ops;
// Start of the current capture and the run's summed capture time (ms).
WLAN_BSS uint32_t g_cap_start_ms;
WLAN_BSS uint32_t g_cap_sum_ms;
// Start of the memory-DPD transient state (us).
WLAN_BSS uint32_t g_transient_us;

const halphy_paprd_run_ops* ops() { return g_run_ops; }
// A missing hook reads as not busy, so a build without the memory-DPD thread is not held back by
// it.
uint32_t mem_dpd_busy() { return ops() && ops()->mem_dpd_busy ? ops()->mem_dpd_busy() : 0; }
void rf_reg_seq(uint32_t op) {
  if (ops() && ops()->rf_reg_seq) ops()->rf_reg_seq(op);
}
// Gives 1 when the hook is absent; the calls in RunCal ignore the result.
uint32_t restore_tables(halphy_phy_handle* phy, uint32_t mask) {
  return ops() && ops()->restore_tables ? ops()->restore_tables(phy, mask) : 1;
}
void restore_enable(halphy_phy_handle* phy) {
  if (ops() && ops()->restore_enable) ops()->restore_enable(phy);
}
void memdpd_restore(halphy_phy_handle* phy) {
  if (ops() && ops()->memdpd_restore) ops()->memdpd_restore(phy);
}
void store_tables(halphy_phy_handle* phy) {
  if (ops() && ops()->store_tables) ops()->store_tables(phy);
}
void store_ctrl(halphy_phy_handle* phy, uint32_t mask) {
  if (ops() && ops()->store_ctrl) ops()->store_ctrl(phy, mask);
}
void select_loopback_seq(halphy_phy_handle* phy) {
  if (ops() && ops()->select_loopback_seq) ops()->select_loopback_seq(phy);
}
// A missing hook counts as not registered. On a board that asks for the coexistence permission,
// that makes RunCal give up training.
bool btc_registered() { return ops() && ops()->btc_registered && ops()->btc_registered(); }
void mem_dpd_schedule() {
  if (ops() && ops()->mem_dpd_schedule) ops()->mem_dpd_schedule();
}

// The PAPRD operations the run calls (an empty slot is skipped; a query
// gives its neutral value).
halphy_paprd_ops_t* T() { return g_halphy_paprd_ops; }
void op_setup(halphy_phy_handle* phy) {
  if (T() && T()->SetupTraining) T()->SetupTraining(phy, 0);
}
void op_capture(halphy_phy_handle* phy) {
  if (T() && T()->CaptureTraining) T()->CaptureTraining(phy);
}
// An empty slot gives 0, which the capture state takes as a burst that has not finished, so it
// leads to the retry path and not to evaluation.
uint32_t op_wait_done(halphy_phy_handle* phy, uint32_t elapsed) {
  return T() && T()->WaitTrainingDone ? T()->WaitTrainingDone(phy, elapsed) : 0;
}
void op_stop(halphy_phy_handle* phy) {
  if (T() && T()->StopTraining) T()->StopTraining(phy);
}
uint32_t op_eval(halphy_phy_handle* phy) { return T() && T()->EvalTraining ? T()->EvalTraining(phy) : 0; }
void op_next_table(halphy_phy_handle* phy) {
  if (T() && T()->SelectNextTable) T()->SelectNextTable(phy);
}
uint32_t op_slot_complete(halphy_phy_handle* phy) { return T() && T()->IsSlotComplete ? T()->IsSlotComplete(phy) : 0; }
void op_loopback_fields(halphy_phy_handle* phy, uint32_t v) {
  if (T() && T()->ConfigLoopbackFields) T()->ConfigLoopbackFields(phy, v);
}
void op_band_params(halphy_phy_handle* phy) {
  if (T() && T()->ApplyBandTrainParams) T()->ApplyBandTrainParams(phy, 0);
}
void op_reset_run(halphy_phy_handle* phy) {
  if (T() && T()->ResetRun) (void)T()->ResetRun(phy);
}
// The full range 0 to 3 is written before the query, so both outputs are defined even when the
// slot is empty.
void op_range(halphy_phy_handle* phy, uint8_t* first, uint8_t* last) {
  *first = 0;
  *last = 3;
  if (T() && T()->GetTableIdxRange) T()->GetTableIdxRange(phy, first, last);
}
// An empty slot reports that no untrained index is left, so the caller selects nothing for that
// chain.
uint8_t op_untrained(halphy_phy_handle* phy, uint32_t chain, uint32_t first, uint32_t last) {
  return T() && T()->FindUntrainedIdx ? T()->FindUntrainedIdx(phy, chain, first, last)
                                      : (uint8_t)HALPHY_PAPRD_TABLE_IDX_NONE;
}
void op_path_enable(halphy_phy_handle* phy, uint32_t flag) {
  if (T() && T()->SetTrainingPathEnable) T()->SetTrainingPathEnable(phy, flag);
}
void op_init_regs(halphy_phy_handle* phy) {
  if (T() && T()->InitTrainingRegs) T()->InitTrainingRegs(phy);
}
void op_config(halphy_phy_handle* phy) {
  if (T() && T()->ConfigTraining) T()->ConfigTraining(phy);
}
void op_gain_table(halphy_phy_handle* phy) {
  if (T() && T()->LoadTrainingGainTable) T()->LoadTrainingGainTable(phy);
}
void op_rx_gain(halphy_phy_handle* phy) {
  if (T() && T()->SetTrainingRxGain) T()->SetTrainingRxGain(phy);
}
uint32_t op_band(uint32_t freq) {
  return T() && T()->GetBandFromFreq ? T()->GetBandFromFreq(freq) : (uint32_t)HALPHY_PAPRD_BAND_INVALID;
}
void lock(const halphy_phy_handle* phy) { halphy_paprd_chip_lock(phy); }
void unlock(const halphy_phy_handle* phy) { halphy_paprd_chip_unlock(phy); }
// RunCal and StartMemDpdCal both assert that the chip lock is held on entry, yet reach this
// function and take it again. The lock therefore has to nest, and each lock here needs its own
// unlock.
void disable_locked(halphy_phy_handle* phy) {
  lock(phy);
  halphy_paprd_chip_DisablePaprd(phy);
  unlock(phy);
}

// The mask keeps the id at 0 or 1, and the state, the parameters and most database calls in this
// code are looked up with that masked value.
uint8_t id_of(const halphy_phy_handle* phy) { return halphy_cal_info(phy).phy_id & 1; }
halphy_paprd_state& st(const halphy_phy_handle* phy) { return *halphy_paprd_GetStateById(id_of(phy)); }
const halphy_paprd_params& prm(const halphy_phy_handle* phy) { return *halphy_paprd_GetParamsById(id_of(phy)); }

// Forgets the progress of channel slot `slot` (both chains).
void clear_slot(halphy_paprd_state& s, uint32_t slot) {
  // Progress is kept for two slots, so the number is reduced to 0 or 1 before it indexes the
  // arrays.
  slot &= 1;
  s.slotComplete[slot] = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    s.trainedBits[slot][c] = 0;
    s.lbFailBits[slot][c] = 0;
  }
}
void clear_rx_gain_adjust(halphy_paprd_state& s) {
  s.rxGainAdjusted = 0;
  s.rxGainAdjIdx = 0;
  s.rxGainAdjCount = 0;
}
// The board asks for the BT-coexistence permission (outside factory test).
bool btc_check(uint8_t dm) { return halphy_cal_board_byte(BTC_BOARD_BYTE) != 0 && dm != PLAT_DRIVER_MODE_FTM; }

// Memory DPD: the first chain of the mask with an untrained index becomes
// the current chain; when none has one, the indices the database does not
// hold as valid are marked attempted and taken as trained.
void select_memdpd_chain(halphy_phy_handle* phy, uint32_t first, uint32_t last, uint32_t table_mask) {
  halphy_paprd_state& s = st(phy);
  const uint8_t id = id_of(phy);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(s.chainMask >> c & 1)) continue;
    // The progress bits are seeded from the database's per-index flags before the search, so an
    // index flagged by an earlier request is passed over and the next request moves on to another
    // index or chain.
    s.trainedBits[s.curSlot & 1][c] = (uint8_t)halphy_caldb_GetMemDpdEntryFlags(id, c);
    s.curIdx = (uint8_t)op_untrained(phy, c, first, last);
    // Both tests are needed: the first rejects the value for no index, the second an index beyond
    // the range that applies to this channel. The first chain that passes ends the search, so one
    // request works on one chain.
    if (s.curIdx != NO_INDEX && s.curIdx <= last) {
      s.curChain = (uint8_t)c;
      WLAN_PRINTF(MSG_LEGACY_HIGH,
                  "(2)paprdType %d Untrained tables: chain %d, training_done_table 0x%8x alltablesDone %d", TYPE_MEMDPD,
                  c, s.trainedBits[s.curSlot & 1][c], 1);
      return;
    }
  }
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(s.chainMask >> c & 1)) continue;
    halphy_caldb_SelectEntries(phy, TYPE_MEMDPD);
    // Preset to valid, so a query that leaves the byte alone does not lead to a change of flags
    // below.
    uint8_t need = CALDB_NEED_VALID;
    halphy_caldb_GetCalNeedStatus(phy, 1u << c, &need, TYPE_MEMDPD);
    const uint32_t valid = halphy_caldb_GetDpdEntryByte13(id, c, TYPE_MEMDPD);
    // For example, with valid = 0x05 and table_mask = 0x0F the two differ, so indices 1 and 3 are
    // flagged in the database and the slot's progress bits become 0x05. With valid = 0x0F nothing
    // is changed.
    if (need == NEED_TRAIN && (int8_t)valid != (int8_t)table_mask) {
      for (uint32_t t = 0; t < 4; ++t)
        if (!(valid >> t & 1)) halphy_caldb_SetMemDpdEntryFlag(id, c, t);
      s.trainedBits[s.curSlot & 1][c] = (uint8_t)valid;
    }
  }
}

}  // namespace

// Keeps the pointer and not a copy, so the table must stay in place for as long as calibration can
// run. Passing null turns the hooks back to their neutral results.
void halphy_paprd_run_register_ops(const halphy_paprd_run_ops* o) { g_run_ops = o; }
// ---- calibration entry --------------------------------------------------------------------------

void halphy_paprd_RunCal(halphy_phy_handle* phy, uint32_t enable, uint32_t type) {
  A_ASSERT(halphy_paprd_chip_lock_held(phy));
  const halphy_cal_phy_info in = halphy_cal_info(phy);
  const uint8_t id = in.phy_id & 1;
  halphy_paprd_state& s = st(phy);
  const halphy_paprd_params& p = prm(phy);
  const uint8_t dm = plat_get_driver_mode();
  const uint16_t freq = in.band_center_freq1;
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(id, &tx, &rx);
  const uint32_t band = op_band(freq);
  // The configuration is looked up per band, with 1 passed for band 0 and 0 for the others.
  const uint32_t cfg = halphy_cal_modal_cfg_mode(band == 0 ? 1u : 0u);

  s.chainMask = (uint16_t)tx;
  s.paprdType = type;
  s.curFreq = freq;
  // A band value other than 0, including the one for an unknown frequency, takes the 5g setting.
  s.enable = band == 0 ? s.enable2g : s.enable5g;
  // A single-chain configuration overrides the masks read above. If the hardware mask held just
  // the other chain, there is nothing left to calibrate: with tx = 2 and chain 0 only, enable
  // becomes 0 and the mask 1, and the state machine later refuses to start a run.
  if (cfg == CFG_CHAIN0_ONLY) {
    if (s.chainMask == 2) s.enable = 0;
    tx = rx = 1;
    s.chainMask = 1;
  } else if (cfg == CFG_CHAIN1_ONLY) {
    if (s.chainMask == 1) s.enable = 0;
    tx = rx = 2;
    s.chainMask = 2;
  }
  // One memory-DPD request at a time: the thread still holds the last one.
  if (type == TYPE_MEMDPD && mem_dpd_busy()) return;
  rf_reg_seq(RF_SEQ_SAVE);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "halphyPaprdConfig: smState %d, channel %d, enable %d", s.smState, freq, enable);

  if (s.smState != PAPRD_CAL_SM_IDLE) {
    // A run is still active: tear it down first.
    s.lastQuality = NO_QUALITY;
    // Progress is cleared before the teardown, so the new request does not inherit trained bits
    // from the run being stopped.
    clear_slot(s, s.curSlot);
    lock(phy);
    s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
    // Because the state is not idle, this call skips the start of a new run and goes straight to
    // the teardown case, which ends with the state back at idle.
    halphy_paprd_StartMemDpdCal(phy);
    unlock(phy);
  }

  // This is the caller's argument and ends the request here, after an active run has been stopped.
  // The enable value in the state is a separate switch, tested when a run starts.
  if (enable == 0) {
    clear_slot(s, 0);
    halphy_paprd_chip_ResetPaprdCtrl(phy);
    s.lastQuality = NO_QUALITY;
    rf_reg_seq(RF_SEQ_RESTORE);
    return;
  }

  // Both the requested type and the band's parameter must agree. A memory-DPD request on a band
  // where the parameter is 0 is evaluated by the ordinary path of the state machine.
  s.memDpdMode = type == TYPE_MEMDPD && (band == 0 ? p.memDpdEnable2g : p.memDpdEnable5g) != 0;
  s.curSlot = 0;
  // The preset is what stands if the query writes nothing: the channel counts as valid and no
  // training follows.
  uint8_t finalCase = CALDB_NEED_VALID;
  halphy_caldb_GetCalNeedStatus(phy, tx | rx, &finalCase, type);
  // The order of the two overrides matters little, but their scope differs: a wake turns even a
  // need to train into reuse, while memory DPD turns just the results other than train into reuse.
  // A valid channel (0) of type 14 thus ends as 3.
  if (halphy_cal_calling_context == HALPHY_CAL_CTX_WAKE) finalCase = NEED_REUSE;
  if (type == TYPE_MEMDPD && finalCase != NEED_TRAIN) finalCase = NEED_REUSE;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "2. finalCase %d globalCallingContext %d, paprdType %d", finalCase,
              halphy_cal_calling_context, type);

  if (finalCase == NEED_TRAIN) {
    // Only phy 0 trains.
    if (id != 0) return;
    if (btc_check(dm) && !btc_registered()) {
      // No coexistence callback to ask: nothing is trained.
      clear_slot(s, 0);
      clear_slot(s, 1);
      halphy_paprd_chip_ResetPaprdCtrl(phy);
      halphy_paprd_chip_ResetPaprdCtrl(phy);
      s.lastQuality = NO_QUALITY;
      rf_reg_seq(RF_SEQ_RESTORE);
      return;
    }
    halphy_paprd_chip_ResetPaprdCtrl(phy);
    // The old correction is switched off before the run's progress is reset and new tables are
    // chosen, so training does not start with PAPRD active.
    disable_locked(phy);
    op_reset_run(phy);
    // Stored progress is consulted in mission mode alone; in the other modes the run begins from
    // what the reset left.
    if (dm == PLAT_DRIVER_MODE_MISSION) {
      s.curSlot = 0;
      uint8_t first = 0, last = 3;
      op_range(phy, &first, &last);
      const uint32_t fcs = in.fcs_table & 1;
      const uint32_t table_mask = fcs == 0 ? 0x0F : 0xF0;
      if (type == TYPE_MEMDPD) {
        select_memdpd_chain(phy, first, last, table_mask);
      } else if (type == TYPE_DPD) {
        for (uint32_t c = 0; c < 2; ++c) {
          if (!(s.chainMask >> c & 1)) continue;
          const uint32_t v = halphy_caldb_GetDpdEntryByte13(id, c, TYPE_DPD);
          WLAN_PRINTF(MSG_LEGACY_HIGH, "(1)paprdType %d Untrained tables: chain %d, training_done 0x%8x\n", type, c, v);
          if (v) {
            // The database keeps four bits per chain, while the progress byte has a low half for
            // frequency table 0 and a high half for table 1. Stored bits 0x5 become 0x05 for table
            // 0 and 0x5 * 16 = 0x50 for table 1; the mask drops bits outside the chosen half.
            s.trainedBits[0][c] = (uint8_t)((fcs == 0 ? v : v * 16) & table_mask);
            WLAN_PRINTF(MSG_LEGACY_HIGH, "(2)paprdType %d Untrained tables: chain %d, training_done_table 0x%8x\n", type,
                        c, s.trainedBits[0][c]);
          }
        }
        // Only the indices not stored as valid are trained.
        restore_tables(phy, s.chainMask);
      }
    }
    lock(phy);
    halphy_paprd_StartMemDpdCal(phy);
    unlock(phy);
  } else if (finalCase == NEED_REUSE) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD: reuse stored data, type %d channel %d", type, freq);
    halphy_paprd_chip_ResetPaprdCtrl(phy);
    // No burst follows on this path, so the training path is switched off before stored data is
    // written back.
    op_path_enable(phy, 0);
    if (type == TYPE_MEMDPD) {
      memdpd_restore(phy);
    } else if (type == TYPE_DPD) {
      restore_tables(phy, s.chainMask);
      // The entries are latched as current after the tables have been written back; for memory DPD
      // this code leaves that step to the restore hook.
      halphy_caldb_LatchCurEntries(id, s.chainMask, type);
    } else {
      halphy_caldb_LatchCurEntries(id, s.chainMask, type);
    }
    if (type == TYPE_DPD || type == TYPE_MEMDPD) halphy_caldb_ClearPrevEntries(id, type);
  } else {
    // A valid channel: its stored control, tables and gains back.
    halphy_paprd_chip_ResetPaprdCtrl(phy);
    op_path_enable(phy, 0);
    if (p.logFlags & 4) halphy_paprd_chip_DumpCtrlRegs(phy);
    restore_enable(phy);
  }
  rf_reg_seq(RF_SEQ_RESTORE);
}

// ---- state machine ------------------------------------------------------------------------------

void halphy_paprd_StartMemDpdCal(halphy_phy_handle* phy) {
  A_ASSERT(halphy_paprd_chip_lock_held(phy));
  const uint8_t id = id_of(phy);
  halphy_paprd_state& s = st(phy);
  const halphy_paprd_params& p = prm(phy);
  const uint8_t dm = plat_get_driver_mode();
  s.runEnded = 0;
  halphy_paprd_SetTrainError(0);
  if (s.paprdType == TYPE_MEMDPD && mem_dpd_busy()) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Cant initiate Memory DPD cal BACKGROUND THREAD ACTIVE, curr chan freq %d\n",
                s.curFreq);
    return;
  }
  if (s.smState == PAPRD_CAL_SM_IDLE) {
    WLAN_PRINTF(MSG_LEGACY_MED, "PAPRD cal SM: new run, channel %d type %d", s.curFreq, s.paprdType);
    s.trainFrames = 0;
    // This field first holds the start time; teardown replaces it with the duration by subtracting
    // it from the current time.
    s.runTime = cmnos_get_time_ms();
    g_cap_sum_ms = 0;
    if (s.enable == 0 || s.curFreq == 0) {
      if (p.debugDump) WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD off: enable %d channel %d", s.enable, s.curFreq);
      disable_locked(phy);
      return;
    }
    s.smState = PAPRD_CAL_SM_SETUP;
    if (s.singleTable) {
      s.curSlot = 0;
      clear_slot(s, 0);
    }
  }
  // Asked before the coexistence permission, so a refusal can return at once with no permission to
  // give back.
  if (!halphy_paprd_MemDpdTransientStateReq(id, true)) {
    // Deferred: nothing was changed, the next request tries again.
    s.smState = PAPRD_CAL_SM_IDLE;
    return;
  }
  const bool btc = btc_check(dm);
  bool run = true;
  if (btc) {
    // A negative answer means there is no callback and 0 means it refused. Either way the loop is
    // skipped and control goes to the common exit, which returns the state to idle.
    const int32_t perm = halphy_cal_permission((uint8_t)s.paprdType, phy, 1);
    if (perm < 0) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD BTC_CALLBACK_NULL");
      run = false;
    } else if (perm == 0) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD BTC_CALLBACK_FALSE");
      run = false;
    }
  }
  if (s.paprdType == TYPE_MEMDPD) s.memDpdAbort = 0;

  // Set once the evaluation has been handed over in this call. Teardown then leaves the results
  // alone, since the thread is still working on them.
  bool thread_active = false;
  // One retry counter is shared by failed bursts, captures and evaluations. Counting from 0 with a
  // limit of 3, the first three failures are retried and the fourth gives up.
  const uint32_t limit = halphy_paprd_GetMaxRetries();
  while (run) {
    switch (s.smState) {
      case PAPRD_CAL_SM_SETUP:
        op_setup(phy);
        if (dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL) halphy_paprd_chip_SetBbWatchdog(phy, 1);
        s.smState = PAPRD_CAL_SM_SEND_TRAINING;
        break;
      case PAPRD_CAL_SM_SEND_TRAINING: {
        op_capture(phy);
        uint32_t next = PAPRD_CAL_SM_CAPTURE;
        if (halphy_paprd_GetTrainError()) {
          WLAN_PRINTF(MSG_LEGACY_ERROR, "PAPRD training frame failed: status 0x%x retry %d", halphy_paprd_GetTrainError(),
                      s.retryCount);
          if (s.retryCount < limit) {
            ++s.retryCount;
            // The error must be cleared here, otherwise the next pass would read the old failure
            // again.
            halphy_paprd_SetTrainError(0);
            WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD training retry %d", s.retryCount);
            next = PAPRD_CAL_SM_SETUP;
          } else {
            if (s.paprdType == TYPE_MEMDPD) s.memDpdAbort = 1;
            next = PAPRD_CAL_SM_TEARDOWN_TRAINING;
          }
        }
        ++s.trainFrames;
        // Started after the burst has been requested, so the elapsed time given to the wait
        // operation leaves out set-up and the capture call itself.
        g_cap_start_ms = cmnos_get_time_ms();
        s.smState = next;
        break;
      }
      case PAPRD_CAL_SM_CAPTURE: {
        const uint32_t elapsed = cmnos_get_time_ms() - g_cap_start_ms;
        g_cap_sum_ms += elapsed;
        if (op_wait_done(phy, elapsed) == 0) {
          if (s.retryCount < limit) {
            ++s.retryCount;
            // A capture that did not finish sends the burst again without repeating set-up, unlike
            // a failed burst or evaluation, which goes back to set-up.
            s.smState = PAPRD_CAL_SM_SEND_TRAINING;
            break;
          }
          if (s.paprdType == TYPE_MEMDPD) s.memDpdAbort = 1;
          lock(phy);
          halphy_paprd_AbortRun(phy);
          unlock(phy);
          halphyDpdMarkLoopBackFailure(id);
          WLAN_PRINTF(MSG_LEGACY_ERROR, "PAPRD training not done after %d retries, channel %d", s.retryCount,
                      s.curFreq);
          // AbortRun has itself run the state machine through teardown and normally left the state
          // at idle, for which the switch has no case. Setting teardown again lets this outer loop
          // end in the regular way.
          s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
          break;
        }
        op_stop(phy);
        if (s.memDpdMode) {
          // The index is flagged before its result is known, so one that fails is still recorded
          // as tried. The mask folds the two table halves onto four flags: index 6 gives flag 2.
          halphy_caldb_SetMemDpdEntryFlag(id, s.curChain, s.curIdx & 3);
          if (halphy_paprd_EvalMemDpdTraining(phy) == 0) {
            // A pending DAC gain change is not counted as a failure: the branch for it leaves the
            // shared retry counter untouched.
            if (!s.dacRetryPending) {
              if (s.retryCount >= limit) {
                s.memDpdAbort = 1;
                clear_rx_gain_adjust(s);
                halphyDpdMarkLoopBackFailure(id);
                WLAN_PRINTF(MSG_LEGACY_ERROR,
                            "Error : %d %d DPD Cal hits a critical error(retries exceeded) and abort chan %d state %d\n",
                            s.curChain, s.curIdx, s.curFreq, s.smState);
                s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
              } else {
                s.trainFailed = 0;
                ++s.retryCount;
                WLAN_PRINTF(MSG_LEGACY_HIGH, "SQ/NMSE Failed, retry %d", s.retryCount);
                s.smState = PAPRD_CAL_SM_SETUP;
              }
            } else {
              // The same index again with the new DAC gain.
              s.dacRetryPending = 0;
              WLAN_PRINTF(MSG_LEGACY_HIGH, "Adaptive Dac Gain Failed, dac retry count %d", s.dacRetryCount);
              s.smState = PAPRD_CAL_SM_SETUP;
            }
            break;
          }
          if (s.threadScheduled) {
            WLAN_PRINTF(MSG_LEGACY_HIGH, " **** MEM_DPD THREAD (SCHEDULING START) : %d %d", s.curChain, s.curIdx);
            mem_dpd_schedule();
            thread_active = true;
            // The next table is selected after the thread has been scheduled, and this call then
            // ends. The remaining indices are left to later requests.
            op_next_table(phy);
            s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
            break;
          }
          op_next_table(phy);
        } else {
          // A result other than 1 with no failure flag falls through to the slot check below: it
          // uses up no retry, and the run returns to set-up while the slot is incomplete.
          if (op_eval(phy) == 1) {
            op_next_table(phy);
          } else if (s.trainFailed) {
            if (s.retryCount >= limit) {
              clear_rx_gain_adjust(s);
              halphyDpdMarkLoopBackFailure(id);
              WLAN_PRINTF(MSG_LEGACY_ERROR, "PAPRD evaluation failed after %d retries, channel %d", s.retryCount,
                          s.curFreq);
              s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
            } else {
              s.trainFailed = 0;
              ++s.retryCount;
              WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD evaluation failed, retry %d", s.retryCount);
              s.smState = PAPRD_CAL_SM_SETUP;
            }
            break;
          }
        }
        // An incomplete slot goes round again for the next index or chain. A complete one is
        // finished by the database step for memory DPD, or by the final store for the ordinary
        // type.
        if (!op_slot_complete(phy)) s.smState = PAPRD_CAL_SM_SETUP;
        else s.smState = s.memDpdMode ? halphy_paprd_FinishMemDpdRun(phy) : (uint32_t)PAPRD_CAL_SM_DONE;
        break;
      }
      case PAPRD_CAL_SM_TEARDOWN_TRAINING:
        op_stop(phy);
        // Cleared first, so each of the early breaks below also ends the loop.
        run = false;
        if (thread_active) {
          WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD_CAL_SM_TEARDOWN_TRAINING (THREAD ACTIVE) %d", s.curFreq);
          break;
        }
        // In mission mode the memory-DPD thread stores the results.
        if (dm == PLAT_DRIVER_MODE_MISSION && s.memDpdMode) break;
        if (!s.memDpdMode) {
          bool store = true;
          // For example, with chain mask 3 and index fields 15 and 7, chain 1 is not complete, so
          // the tables are stored once more; with 15 and 15 the second store is skipped. A run
          // that never reached the done state, or has an error set, stores in any case.
          if (s.runEnded && halphy_paprd_GetTrainError() == 0) {
            // A completed run stored already: again only for a chain not all valid.
            store = false;
            for (uint32_t c = 0; c < 2; ++c)
              if ((s.chainMask >> c & 1) && halphy_paprd_chip_GetTableIdx(phy, c) != TABLE_FIELD_ALL) store = true;
          }
          if (store) store_tables(phy);
        }
        s.runTime = cmnos_get_time_ms() - s.runTime;
        s.retryCount = 0;
        if (dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL) halphy_paprd_chip_SetBbWatchdog(phy, 0);
        if (p.debugDump)
          WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD run %d ms, capture %d ms, %d frames", s.runTime, g_cap_sum_ms,
                      s.trainFrames);
        break;
      case PAPRD_CAL_SM_DONE:
        op_stop(phy);
        // Tells teardown, which follows directly, that the tables have been stored here.
        s.runEnded = 1;
        if (halphy_cal_rf_chip() == RF_CHIP_4019) op_loopback_fields(phy, 1);
        op_band_params(phy);
        halphy_paprd_chip_DumpCtrlRegs(phy);
        if (!s.memDpdMode) store_ctrl(phy, s.chainMask);
        store_tables(phy);
        s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
        break;
      default:
        WLAN_PRINTF(MSG_LEGACY_ERROR, "PAPRD state machine: unknown state %d", s.smState);
        run = false;
        break;
    }
  }
  // The common exit for finished, failed and refused runs. Idle is set here because the next
  // request takes any other state for a run still active.
  s.smState = PAPRD_CAL_SM_IDLE;
  halphy_paprd_MemDpdTransientStateReq(id, false);
  // Made whenever the permission was asked for above, with 0 as the last argument to mark the end.
  if (btc) (void)halphy_cal_permission((uint8_t)s.paprdType, phy, 0);
}

uint32_t halphy_paprd_MemDpdBusy(void) { return mem_dpd_busy(); }
void halphy_paprd_MemDpdStoreTables(uint32_t thread, uint32_t index) {
  if (ops() && ops()->memdpd_store_tables) ops()->memdpd_store_tables(thread, index);
}
void halphy_paprd_MemDpdStoreCtrl(uint32_t phy_id, uint32_t thread, uint32_t chain, uint32_t index) {
  if (ops() && ops()->memdpd_store_ctrl) ops()->memdpd_store_ctrl(phy_id, thread, chain, index);
}
// Gives null when no table or no hook is registered, so the caller has to test the pointer before
// reading samples.
const uint8_t* halphy_paprd_MemDpdCapture(void) {
  return ops() && ops()->mem_capture ? ops()->mem_capture() : nullptr;
}

// Prepares one burst in a fixed order: the table is chosen first, the registers and configuration
// follow, PAPRD is switched off before the gains are loaded, and the training path is left
// disabled at the end. The second argument is not used.
void halphy_paprd_SetupTraining(halphy_phy_handle* phy, uint32_t) {
  op_next_table(phy);
  select_loopback_seq(phy);
  op_init_regs(phy);
  op_config(phy);
  disable_locked(phy);
  op_gain_table(phy);
  op_rx_gain(phy);
  op_path_enable(phy, 0);
}

void halphy_paprd_AbortRun(halphy_phy_handle* phy) {
  halphy_paprd_state& s = st(phy);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD abort: channel %d state %d", s.curFreq, s.smState);
  if (s.smState == PAPRD_CAL_SM_IDLE) return;
  disable_locked(phy);
  // Tested a second time because the lock is taken and released in between, so the run may have
  // reached idle since the first test. Going on would wipe the progress of a run that has ended.
  if (s.smState == PAPRD_CAL_SM_IDLE) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD abort: run ended meanwhile");
    return;
  }
  const uint32_t slot = s.curSlot & 1;
  // The slot is marked for restart and its results for both chains are dropped before teardown
  // starts, so a later run trains the slot from the beginning.
  s.slotRestart[slot] = 1;
  s.slotAux[slot] = 0;
  s.tableDone[slot] = 0;
  s.slotComplete[slot] = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    s.trainedBits[slot][c] = 0;
    s.packedResult[slot][c] = 0;
  }
  s.lastQuality = NO_QUALITY;
  lock(phy);
  s.smState = PAPRD_CAL_SM_TEARDOWN_TRAINING;
  halphy_paprd_StartMemDpdCal(phy);
  unlock(phy);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD abort: done, channel %d", s.curFreq);
}

// Gives the state that follows a complete memory-DPD slot. Outside mission mode that is the done
// state, which stores the tables; in mission mode the outcome is recorded in the database here and
// the done state is bypassed.
uint32_t halphy_paprd_FinishMemDpdRun(halphy_phy_handle* phy) {
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_MISSION) return PAPRD_CAL_SM_DONE;
  const uint8_t id = id_of(phy);
  halphy_paprd_state& s = st(phy);
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(id, &tx, &rx);
  s.paprdType = TYPE_MEMDPD;
  s.chainMask = (uint16_t)tx;
  uint8_t pass[2] = {0, 0};
  bool any = false;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(tx >> c & 1)) continue;
    // A chain passes when at least one of its four tables is valid: a byte of 0x05 gives 1, a byte
    // of 0x10 gives 0.
    pass[c] = (halphy_caldb_GetDpdEntryByte13(id, c, TYPE_MEMDPD) & 0xF) != 0;
    any = any || pass[c];
  }
  // With no valid table on any chain, neither the done status nor the current entries are touched.
  if (!any) return PAPRD_CAL_SM_TEARDOWN_TRAINING;
  // With two chains, each gets its own status and latch, so a failed chain is not recorded with
  // the result of the other. With one chain, its mask also picks the element: mask 2 reads
  // pass[1].
  if (tx == 3) {
    halphy_caldb_SetCalDoneStatus(id, 1, &pass[0], TYPE_MEMDPD);
    halphy_caldb_LatchCurEntries(id, 1, TYPE_MEMDPD);
    halphy_caldb_SetCalDoneStatus(id, 2, &pass[1], TYPE_MEMDPD);
    halphy_caldb_LatchCurEntries(id, 2, TYPE_MEMDPD);
  } else {
    halphy_caldb_SetCalDoneStatus(id, tx, &pass[tx == 2 ? 1 : 0], TYPE_MEMDPD);
    halphy_caldb_LatchCurEntries(id, tx, TYPE_MEMDPD);
  }
  return PAPRD_CAL_SM_TEARDOWN_TRAINING;
}

// Brackets a memory-DPD run with a start and a stop request to the platform. Other modes and types
// get 1 without a request, so they are never deferred. The state machine acts on the result of the
// start and ignores that of the stop.
uint32_t halphy_paprd_MemDpdTransientStateReq(uint32_t phy_id, bool start) {
  const halphy_paprd_state* s = halphy_paprd_GetStateById(phy_id & 1);
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_MISSION || s->paprdType != TYPE_MEMDPD) return 1;
  if (start) {
    g_transient_us = cmnos_get_time_us();
    if (platform_transient_state_req_if(TRANSIENT_STATE, 1, 0)) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "Mem DPD Cal approval by platform_transient_state_req, proceed for cal");
      return 1;
    }
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Mem DPD Cal denial by by platform_transient_state_req, defer the cal");
    return 0;
  }
  // The variable changes from start time to duration. Unsigned subtraction stays right across one
  // wrap of the counter: a start of 0xFFFFFFF0 and an end of 0x10 give 0x20, or 32 us.
  g_transient_us = cmnos_get_time_us() - g_transient_us;
  if (platform_transient_state_req_if(TRANSIENT_STATE, 0, 0)) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "Mem DPD Cal STOP info to platform_transient_state_req success, time = %u us",
                g_transient_us);
    return 1;
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "Mem DPD Cal STOP info to platform_transient_state_req failed, time = %u us",
              g_transient_us);
  return 0;
}
