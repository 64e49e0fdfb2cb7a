// Memory DPD: the evaluation of a training, the hand-off record, the
// processing on the memory-DPD thread and its completion.
//
// In normal operation (driver mode 0) an accepted training fills request
// record 0 and the calibration state machine schedules the memory-DPD
// thread; the thread processes the capture, then the completion counts
// the attempt, stores the results into the database records the request
// names and validates the chains. In factory-test mode (driver mode 1) the
// processing runs at once on the calibration thread and the NMSE limit
// decides the attempt. Exclusion rests on the thread's busy byte, which
// every memory-DPD entry point checks before it touches the record.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS halphy_mem_dpd_request halphy_mem_dpd_req[HALPHY_MEM_PAPRD_THREADS];

namespace {
enum : uint32_t {
  TYPE_MEMDPD = 14,
  WARM_TABLE_GAIN = 64,
  RX_GAIN_FAIL_BINS = 10,
  DAC_RETRY_MAX = 2,
  LB_RETRY_LIMIT = 5,
  BW_CLASS_WIDE = 2,
  ALL_TABLES_VALID = 15,
  CHAIN_MEM_STRIDE = 32,   // the table write's fifth argument: chain x 32
};

uint32_t cur_slot(const halphy_paprd_state& s) { return s.curSlot < HALPHY_PAPRD_SLOTS ? s.curSlot : 0; }
halphy_paprd_ops_t* T() { return g_halphy_paprd_ops; }

uint8_t valid_bits(const uint8_t* e) { return e ? e[CALDB_DPD_BYTE13] : 0; }
uint8_t attempts_of(const uint8_t* e) { return e ? e[CALDB_DPD_ATTEMPTS] : 0; }

// Record 0 from the run's state: the trained chain and index, the channel,
// the database entries and records of the trained chain.
void fill_request(halphy_phy_handle* phy, const halphy_paprd_state& s, uint32_t tq, uint32_t bw) {
  halphy_mem_dpd_request& r = halphy_mem_dpd_req[0];
  const halphy_cal_phy_info in = halphy_cal_info(phy);
  const uint32_t id = in.phy_id & 1;
  const uint32_t chain = s.curChain & 1;
  r.chainMask = (uint8_t)s.chainMask;
  r.chain = (uint8_t)chain;
  r.tableIdx = s.curIdx;
  r.quality = tq;
  uint16_t a = 0, b = 0;
  if (T() && T()->GetTxGainIdx) T()->GetTxGainIdx(phy, chain, 0, &a, &b);
  r.gainA = a;
  r.gainB = b;
  r.freq = s.curFreq;
  r.band = (uint8_t)halphy_paprd_GetBandFromFreq(s.curFreq);
  r.bwClass = (uint8_t)bw;
  for (uint32_t c = 0; c < 2; ++c) {
    r.needCal[c] = 0;
    if (!(s.chainMask >> c & 1)) continue;
    halphy_caldb_SelectEntries(phy, TYPE_MEMDPD);
    uint8_t need = CALDB_NEED_VALID;
    halphy_caldb_GetCalNeedStatus(phy, 1u << c, &need, TYPE_MEMDPD);
    r.needCal[c] = need == CALDB_NEED_CAL ? 1 : 0;
  }
  for (uint32_t c = 0; c < 2; ++c)
    r.memEntry[c] = (s.chainMask >> c & 1) ? halphy_caldb_CurEntry(id, in.fcs_table, c, TYPE_MEMDPD, 0) : nullptr;
  r.coefBlocks = r.dpdStart = r.dpdCtrlStart = r.blockA = r.blockB = nullptr;
  halphy_caldb_GetMemDpdEntryPtr(id, in.fcs_table, chain, &r.coefBlocks);
  halphy_caldb_GetMemDpdEntryPtrSel7(id, in.fcs_table, chain, &r.dpdStart);
  halphy_caldb_GetMemDpdEntryPtrSel6(id, in.fcs_table, chain, &r.dpdCtrlStart);
  halphy_caldb_GetMemDpdEntryPtrSel5(id, in.fcs_table, chain, &r.blockA);
  halphy_caldb_GetMemDpdEntryPtrSel4(id, in.fcs_table, chain, &r.blockB);
  WLAN_MSG(MSG_LEGACY_HIGH, " mem dpd table address (cal context) 0x%8x", (uint32_t)(uintptr_t)r.memEntry[chain]);
  WLAN_PRINTF(MSG_LEGACY_HIGH, " complete :Store (%d %d) dpdStart 0x%8x dpdCtrlStart 0x%8x", chain, s.curIdx,
              (uint32_t)(uintptr_t)r.dpdStart, (uint32_t)(uintptr_t)r.dpdCtrlStart);
  r.idxField = ((uint32_t)s.curIdx * 256u) & 0x300u;
  r.fcsTable = in.fcs_table;
}

// The NMSE check against the band's limit (the training context's result).
bool nmse_ok(const halphy_paprd_params& p, const halphy_mem_dpd_train_ctx& c, uint32_t band) {
  const int32_t limit = band == HALPHY_PAPRD_BAND_2G ? p.nmseLimit2g : p.nmseLimit5g;
  return c.nmsex10 < 10 * limit;
}
}  // namespace

uint32_t halphy_paprd_GetMemDpdMaxAttempts(uint32_t phy_id) {
  const halphy_paprd_params* p = halphy_paprd_GetParamsById(phy_id & 1);
  return p ? p->memMaxAttempts : 0;
}

uint32_t halphy_mem_dpd_BusyFor(uint16_t mhz, uint32_t bw) {
  if (!halphy_paprd_MemDpdBusy()) return 0;
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[0];
  return r.freq == mhz && r.bwClass == bw ? 1 : 0;
}

uint32_t halphy_paprd_EvalMemDpdTraining(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  const uint32_t id = halphy_paprd_PhyId(phy);
  const uint32_t slot = cur_slot(s);
  const uint32_t chain = s.curChain & 1;
  const uint32_t idx = s.curIdx & (HALPHY_PAPRD_TABLE_IDX - 1);
  const uint32_t band = halphy_paprd_GetBandFromFreq(s.curFreq);
  // The quality limit and the warm table gain.
  p.qualityLimit = band == HALPHY_PAPRD_BAND_2G ? p.memQualityLimit2g : p.memQualityLimit5g;
  uint32_t* gain = &s.tableGain[slot][chain][idx];
  *gain = WARM_TABLE_GAIN;
  // Read the capture bins and the training quality.
  uint32_t buf[HALPHY_PAPRD_CAPTURE_ARRAYS][HALPHY_PAPRD_CAPTURE_WORDS] = {};
  if (T() && T()->ReadCaptureBins) T()->ReadCaptureBins(phy, buf[0], buf[1], buf[2]);
  const uint32_t tq = T() && T()->GetTrainingQuality ? T()->GetTrainingQuality(phy, buf[0], buf[1], buf[2]) : 0;
  // A warm-up training: as for DPD, never handed to the thread.
  if (halphy_paprd_CheckWarmTraining(phy) == 1) {
    ++s.warmCount;
    WLAN_PRINTF(MSG_LEGACY_HIGH, " %d %d Training quality is %d , warm %d", (int)chain, (int)idx, (int)tq,
                (int)s.warmCount);
    if (tq != 0 && s.warmCount == p.warmTrainings && T() && T()->ComputeTable) T()->ComputeTable(phy, &buf[0][0], gain);
    halphy_paprd_CheckWarmTraining(phy);
    s.threadScheduled = 0;
    return 1;
  }
  // A failed or overdriven training lowers the loopback gain.
  if (tq == 0 || tq == HALPHY_PAPRD_QUALITY_OVERDRIVEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, " %d %d Training quality is %d", chain, idx, tq);
    s.trainFailed = 1;
    halphy_paprd_AdjustLoopbackRxGain(phy, RX_GAIN_FAIL_BINS, true);
    WLAN_MSG(MSG_LEGACY_ERROR, "mem DPD training failed: chain %d index %d, loopback RX gain %d", chain, idx,
             s.lbRxGain[halphy_paprd_pos(chain, idx)]);
    return 0;
  }
  // Keep the quality and compute the table.
  s.lastQuality = tq;
  if (T() && T()->ComputeTable) T()->ComputeTable(phy, &buf[0][0], gain);
  // The DAC gain moved: the same index again, at most twice.
  if (s.reCalLower || s.reCalHigher) {
    if (s.dacRetryCount != DAC_RETRY_MAX) {
      ++s.dacRetryCount;
      s.dacRetryPending = 1;
      return 0;
    }
    s.dacRetryPending = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "AdaptiveDacGain Reaches RetryMaxLimitation: %d!!", DAC_RETRY_MAX);
  }
  // Store the position's quality and loopback information.
  s.quality[halphy_paprd_pos(chain, idx)] = (uint16_t)tq;
  halphyDpdUpdateLoopBackInfo(id, chain);
  const halphy_cal_phy_info in = halphy_cal_info(phy);
  const uint32_t bw = halphy_GetPhyModeBwClass((uint8_t)in.phy_mode);
  halphy_mem_dpd_req[0].wideBw = bw == BW_CLASS_WIDE ? 1 : 0;
  const uint8_t dm = plat_get_driver_mode();
  // Normal operation: hand the capture to the memory-DPD thread.
  if (dm == PLAT_DRIVER_MODE_MISSION) {
    if (tq >= p.qualityLimit) {
      s.trainFailed = 1;
      s.lbFailBits[slot][chain] |= (uint8_t)(1u << idx);
      return 0;
    }
    s.threadScheduled = 1;
    fill_request(phy, s, tq, bw);
    WLAN_MSG(MSG_LEGACY_HIGH, " Schedule a thread %d \n", 0);
    return 1;
  }
  // Factory test: the processing runs here and its NMSE decides.
  if (dm == PLAT_DRIVER_MODE_FTM) {
    fill_request(phy, s, tq, bw);
    halphy_paprd_ProcessMemDpdTraining(0);
    const halphy_mem_dpd_train_ctx& c = dpdmemtrain_[0];
    if (s.rxGainAdjusted || !nmse_ok(p, c, band)) {
      s.trainFailed = 1;
      if (!s.rxGainAdjusted) WLAN_MSG(MSG_LEGACY_HIGH, "(%d %d) NMSE failed %d", chain, idx, c.nmsex10);
      return 0;
    }
    halphy_paprd_CountLoopbackRetry(phy);
    uint32_t programmed = 0;
    if (p.qualityLimit > s.lastQuality) {
      *gain = s.lastGain[slot][chain];
      uint16_t a = 0, b = 0;
      if (T() && T()->GetTxGainIdx) T()->GetTxGainIdx(phy, chain, 0, &a, &b);
      if (T() && T()->WriteMemDpdCoeffs) T()->WriteMemDpdCoeffs(phy, chain, *gain, a, b, chain * CHAIN_MEM_STRIDE);
      if (p.debugDump) WLAN_MSG(MSG_LEGACY_HIGH, "mem DPD chain %d index %d programmed, quality %d", chain, idx, tq);
      programmed = 1;
    } else if (s.lbRetryCount < LB_RETRY_LIMIT) {
      s.lbFailPending = 1;
      s.lbFailBits[slot][chain] |= (uint8_t)(1u << idx);
    }
    s.trainedBits[slot][chain] |= (uint8_t)(1u << idx);
    return programmed;
  }
  // Training done.
  return 0;
}

void halphy_paprd_ProcessMemDpdTraining(uint32_t index) {
  if (index >= HALPHY_MEM_PAPRD_THREADS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MEM DPD : no training context for thread (%d), request dropped", index);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "MEM DPD : Processing TrainingData, thread (%d)", index);
  const uint32_t t0 = (uint32_t)cmnos_get_time_us();
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[index];
  halphy_mem_dpd_train_ctx& c = dpdmemtrain_[index];
  const halphy_paprd_params* p = halphy_paprd_GetParamsById(0);
  c.memcap = halphy_paprd_MemDpdCapture();
  c.freq = r.freq;
  c.wideBw = r.wideBw;
  c.band = r.band;
  c.chain = r.chain;
  c.tableIdx = r.tableIdx;
  c.nmseLimit2g = p ? p->nmseLimit2g : 0;
  c.nmseLimit5g = p ? p->nmseLimit5g : 0;
  c.memEntry[0] = r.memEntry[0];
  c.memEntry[1] = r.memEntry[1];
  // The configuration of the trained chain on the band; the parameters
  // hold one tap spacing per bandwidth class.
  halphy_mem_paprd_SetConfig(0, r.band, r.chain, r.bwClass);
  processDataMemDpd(index);
  WLAN_MSG(MSG_LEGACY_HIGH, " Post Processing Complete : mem DPD runtime = %d", (uint32_t)cmnos_get_time_us() - t0);
}

uint32_t halphy_paprd_MemDpdPostProcessDone(halphy_phy_handle* phy, uint32_t index) {
  if (index >= HALPHY_MEM_PAPRD_THREADS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_MemDpdPostProcessDone: no request of thread %d", index);
    return 0;
  }
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[index];
  const uint32_t id = halphy_paprd_PhyId(phy);
  // The chain mask and the attempt limit.
  halphy_paprd_GetState(phy)->chainMask = r.chainMask;
  const uint32_t max = halphy_paprd_GetMemDpdMaxAttempts(id);
  // Count an attempt on the chain's entry.
  const uint32_t chain = r.chain & 1;
  uint8_t* e = r.memEntry[chain];
  halphy_caldb_IncEntryAttempts(e);
  // Log the post-processing.
  WLAN_MSG(MSG_LEGACY_HIGH, "**** MEM_DPD THREAD (RETURNS) : UPDATING POST PROCESSING DATA : CALDB  %d %d", chain,
           r.tableIdx);
  // Check the NMSE.
  const uint32_t ok = halphy_paprd_device_CheckMemDpdNmse(id, index);
  // Passed: mark the table valid and store it.
  if (ok) {
    WLAN_MSG(MSG_LEGACY_HIGH, "(%d %d) memdpdCal Context 0x%8x", chain, r.tableIdx, (uint32_t)(uintptr_t)e);
    if (e) e[CALDB_DPD_BYTE13] |= (uint8_t)(1u << (r.tableIdx & 3));
    halphy_paprd_MemDpdStoreTables(index, r.tableIdx);
    halphy_paprd_MemDpdStoreCtrl(id, index, chain, r.tableIdx);
    WLAN_MSG(MSG_LEGACY_HIGH, " mem dpd stored: max attempts %d, attempts %d %d", max, attempts_of(r.memEntry[0]),
             attempts_of(r.memEntry[1]));
  } else {
    halphy_paprd_MemDpdStoreCtrl(id, index, chain, r.tableIdx);
  }
  // Validate the calibration.
  return halphyPaprdValidateMemCalibration(index, max);
}

uint32_t halphyPaprdValidateMemCalibration(uint32_t index, uint32_t maxAttempts) {
  if (index >= HALPHY_MEM_PAPRD_THREADS) return 0;
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[index];
  // Each chain's attempts and valid tables.
  uint32_t attempts[2] = {0, 0}, valid[2] = {0, 0}, done[2] = {0, 0};
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(r.chainMask >> c & 1)) continue;
    attempts[c] = attempts_of(r.memEntry[c]);
    valid[c] = valid_bits(r.memEntry[c]);
  }
  // Log them.
  WLAN_PRINTF(MSG_LEGACY_HIGH, " halphyPaprdValidateMemCalibration calattempts %d %d, validBits %d %d", attempts[0],
              attempts[1], valid[0], valid[1]);
  // A chain is done with all tables valid or out of attempts.
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(r.chainMask >> c & 1)) continue;
    if (valid[c] == ALL_TABLES_VALID || attempts[c] >= maxAttempts) {
      done[c] = 1;
      WLAN_MSG(MSG_LEGACY_HIGH, " CALIBRATION COMPLETE  chain %d, result %d", c, 1);
    }
  }
  // Log the result.
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              " (chan %d ,cm %d halphyMemDPDValidateCalDB , result [%d %d], cal_attempts[%d %d]", r.freq,
              r.chainMask, done[0], done[1], attempts[0], attempts[1]);
  WLAN_MSG(MSG_LEGACY_HIGH, " halphyPaprdValidateMemCalibration , result %d %d", done[0], done[1]);
  // A complete chain that was to be calibrated: its entry holds valid data.
  const uint32_t mask = r.chainMask & 3;
  for (uint32_t c = 0; c < 2; ++c)
    if ((mask >> c & 1) && done[c] && r.needCal[c]) halphy_caldb_MemDpdValidateFcs(r.memEntry[c], c, r.freq);
  const bool all = mask != 0 && (!(mask & 1) || done[0]) && (!(mask & 2) || done[1]);
  return all ? 1 : 0;
}
