// RX DC-offset calibration handler (types 4, 18, 17 and 11): decides per
// visit whether the phy's DC-offset correction is calibrated afresh,
// restored from the database, taken over from another channel's entry or
// switched off, and keeps the entries' reuse counts and done status.
#include <string.h>

#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// Each visit turns the request's mode into a database type and a need, then adjusts that need by
// calling context, refresh window and force flag. The need selects path_a, path_b, a full
// calibration or the correction switched off; a calibration that is refused, comes too early or
// fails with older data at hand ends in path_b instead. A successful normal calibration stores a
// reuse count, which later normal visits count down. iSrxdcoDpdCalConducted links two visits: a
// loopback DPD visit sets it, and a normal cold-boot visit needs it to get past its first check.
WLAN_BSS uint32_t rxdco_force_recal_flag;
// Cleared at the start of a loopback DPD visit and set again when DPD or memory DPD needs a
// calibration, so it tells what the latest such visit decided.
WLAN_BSS uint8_t iSrxdcoDpdCalConducted;

namespace {

enum : uint32_t {
  // A local need beside the database's codes, assigned by the context check in rxdco_sm_run; it
  // must differ from the CALDB_NEED_ values tested there.
  NEED_OFF = 5,
  // The test is now - last > REFRESH_US, so a distance of 299999 us is still within the window and
  // 300000 us is the first outside it.
  REFRESH_US = 299999,
  PERMISSION_BYTE = 518,
  CAL_TYPE_COMB = 5,
  CAL_TYPE_COMB_RXDCO = 17,
  CAL_TYPE_DPD_RXDCO = 11,
};

// Copies instead of casting, because a byte offset into a record gives no guarantee of 32-bit
// alignment.
uint32_t rd32(const uint8_t* p, uint32_t off) {
  uint32_t v;
  memcpy(&v, p + off, sizeof v);
  return v;
}
void wr32(uint8_t* p, uint32_t off, uint32_t v) { memcpy(p + off, &v, sizeof v); }

uint32_t drv() { return plat_get_driver_mode(); }

// The result can be null, so callers test it before use; the stamp update in rxdco_sm_run also
// writes through it.
uint8_t* entry_of(const rxdco_cal_req* req, uint32_t chain, uint32_t type) {
  return halphy_caldb_CurEntry(req->phy_index, req->fcs_table, chain, type, 0);
}

void set_done(const rxdco_cal_req* req, uint32_t mask, uint8_t ok, uint32_t type) {
  const uint8_t r[1] = {ok};
  halphy_caldb_SetCalDoneStatus(req->phy_index, mask, r, type);
}

// Leaves the operation in req->op after the call. The custom context must keep the op it was given
// and therefore calls rxdco_cal_dispatch directly.
uint32_t dispatch(rxdco_cal_req* req, rxdco_cal_out* out, uint32_t op) {
  req->op = (uint8_t)op;
  return rxdco_cal_dispatch(req, out);
}

// A chain's five logged values under a line's own format: each call site
// has its own constant descriptor, so each line keeps its own text.
#define RXDCO_LOG_CHAIN(fmt_, c_, d_) \
  WLAN_PRINTF(MSG_LEGACY_LOW, fmt_, c_, (d_).rf_i[29], (d_).rf_q[29], (d_).bb_i[63], (d_).bb_q[63])

// Restore: the hardware's tables are compared with the database's, then
// the chip re-applies its ranges and the output goes on.
uint32_t path_a(rxdco_cal_req* req, rxdco_cal_out* out, uint32_t mode, uint32_t type) {
  const uint32_t mask = req->chain_mask & 3;
  // Has to precede the comparison, which reads rxdco_readback, zeroed at the start of the visit. A
  // mismatch is logged and changes nothing else: the restore follows either way, and its result is
  // the one returned.
  uint32_t res = dispatch(req, out, RXDCO_OP_READ_BACK);
  if (mode == RXDCO_CAL_MODE_NORMAL) {
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(mask & (1u << c))) continue;
      const uint8_t* e = entry_of(req, c, type);
      if (!e) continue;
      const rxdco_chain_data& db = *reinterpret_cast<const rxdco_chain_data*>(e + RXDCO_REC_DATA);
      const rxdco_chain_data& hw = rxdco_readback.chain[c];
      RXDCO_LOG_CHAIN("RxDCO Data Frm CaldB of Chain:%d, %d, %d, %d, %d", c, db);
      RXDCO_LOG_CHAIN("RxDCO Data Frm HWREG of Chain:%d, %d, %d, %d, %d", c, hw);
      // Board configuration mode 1 compares 60 RF entries (240 bytes per array), the other modes
      // 30 (120 bytes); what lies beyond is not compared.
      const uint32_t rf_n = rxdco_eval_board_cfg_mode(req->is2g, c, 0) == 1 ? 60 : 30;
      const bool same = db.range[0] == hw.range[0] && db.range[2] == hw.range[2] &&
                        !memcmp(db.rf_i, hw.rf_i, 4 * rf_n) && !memcmp(db.rf_q, hw.rf_q, 4 * rf_n) &&
                        !memcmp(db.bb_i, hw.bb_i, sizeof db.bb_i) && !memcmp(db.bb_q, hw.bb_q, sizeof db.bb_q);
      if (!same) WLAN_MSG(MSG_LEGACY_ERROR, "RestoreErr chain = %d", c);
    }
  }
  res = dispatch(req, out, RXDCO_OP_RESTORE);
  if (mode == RXDCO_CAL_MODE_NORMAL || mode == RXDCO_CAL_MODE_DTIM) set_done(req, mask, 1, type);
  return res;
}

// Take-over: another channel's database data goes into the hardware.
uint32_t path_b(rxdco_cal_req* req, rxdco_cal_out* out, uint32_t mode, uint32_t type) {
  const uint32_t mask = req->chain_mask & 3;
  req->op = RXDCO_OP_WRITE;
  uint8_t need = 0;
  // The need is read again because the caller may have chosen the take-over itself, after a
  // refusal or within the refresh window, while the database says something else.
  halphy_caldb_SelectEntries(req->phy, type);
  halphy_caldb_GetCalNeedStatus(req->phy, mask, &need, type);
  uint32_t res;
  // With nothing to take over, the function leaves here and the done status stays as it was.
  if (need == CALDB_NEED_CAL) {
    res = dispatch(req, out, RXDCO_OP_OUT_OFF);
    WLAN_MSG(MSG_LEGACY_LOW, "RxDCO: no data to take over, correction off (chain mask %u)", mask);
    return res;
  }
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(mask & (1u << c))) continue;
    uint8_t st = 0;
    // The need above covers the whole mask, so each chain is asked about on its own; a chain whose
    // status is not REUSE keeps the data already in the request.
    halphy_caldb_GetCalNeedStatus(req->phy, 1u << c, &st, type);
    if (st != CALDB_NEED_REUSE) continue;
    const uint8_t* e = entry_of(req, c, type);
    if (!e) {
      WLAN_MSG(MSG_LEGACY_LOW, "RxDCO: chain %u has no database entry", c);
      continue;
    }
    memcpy(&req->chain[c], e + RXDCO_REC_DATA, sizeof req->chain[c]);
    RXDCO_LOG_CHAIN("RxDCO Restored Data of Chain:%d, %d, %d, %d, %d", c, req->chain[c]);
  }
  // The copied tables are written before the output is switched on. With another need, such as
  // VALID, the restore operation runs instead and the copies are not written by this function.
  if (need == CALDB_NEED_REUSE) {
    dispatch(req, out, RXDCO_OP_WRITE);
    res = dispatch(req, out, RXDCO_OP_OUT_ON);
  } else {
    res = dispatch(req, out, RXDCO_OP_RESTORE);
  }
  if (mode == RXDCO_CAL_MODE_NORMAL || mode == RXDCO_CAL_MODE_DTIM) set_done(req, mask, 1, type);
  return res;
}

// The reuse count of a successful normal calibration by its time.
uint32_t reuse_after(uint32_t elapsed, uint32_t mask, uint32_t band) {
  // A substituted result gets the limited count before driver mode or time is looked at.
  if (rxdco_flags.substituted) return RXDCO_REUSE_TAKEN;
  if (drv() != PLAT_DRIVER_MODE_MISSION) return RXDCO_REUSE_FOREVER;
  const bool one = mask != 3;
  if (elapsed < 5000) return RXDCO_REUSE_FOREVER;
  // The band argument is nonzero on 2.4 GHz. At 7000 us there, one chain gets RXDCO_REUSE_TAKEN
  // and two chains RXDCO_REUSE_FOREVER; at 15000 us just two chains on the other band still get
  // FOREVER, and from 20000 us on none do.
  if (elapsed < 10000) return one && band ? RXDCO_REUSE_TAKEN : RXDCO_REUSE_FOREVER;
  if (elapsed < 20000) return one || band ? RXDCO_REUSE_TAKEN : RXDCO_REUSE_FOREVER;
  return RXDCO_REUSE_TAKEN;
}

}  // namespace

uint32_t rxdco_sm_run(void* vreq, void* vout, uint32_t) {
  rxdco_cal_req* req = static_cast<rxdco_cal_req*>(vreq);
  rxdco_cal_out* out = static_cast<rxdco_cal_out*>(vout);
  if (!req) return 1;
  const uint32_t ctx = halphy_cal_calling_context;
  const uint32_t mask = req->chain_mask & 3;
  const uint32_t mode = req->mode16;
  halphy_phy_handle* phy = req->phy;
  // Clear the readback and log the request.
  memset(&rxdco_readback, 0, sizeof rxdco_readback);
  WLAN_PRINTF(MSG_LEGACY_LOW, "RXDCOSM: phy %d mode %d band %d bw %d chain mask %d table %d", req->phy_index, mode,
              req->is2g, req->bw_class, mask, req->fcs_table);
  // The calibration type and need by mode.
  uint32_t cal_type;
  uint8_t need = CALDB_NEED_VALID;
  switch (mode) {
    case RXDCO_CAL_MODE_NORMAL:
      cal_type = CALDB_TYPE_RXDCO;
      // A normal visit in cold boot is of use only after a loopback DPD calibration was started;
      // otherwise it ends before the database is consulted.
      if (ctx == HALPHY_CAL_CTX_COLD_BOOT && !iSrxdcoDpdCalConducted) {
        WLAN_MSG(MSG_LEGACY_HIGH, "RXDCOSM::: EXIT globalCallingContext %d ", ctx);
        return 1;
      }
      halphy_caldb_SelectEntries(phy, CALDB_TYPE_RXDCO);
      halphy_caldb_GetCalNeedStatus(phy, mask, &need, CALDB_TYPE_RXDCO);
      break;
    case RXDCO_CAL_MODE_DTIM:
      cal_type = CALDB_TYPE_RXDCO_DTIM;
      halphy_caldb_SelectEntries(phy, CALDB_TYPE_RXDCO_DTIM);
      halphy_caldb_GetCalNeedStatus(phy, mask, &need, CALDB_TYPE_RXDCO_DTIM);
      break;
    case RXDCO_CAL_MODE_COMB:
      halphy_caldb_SelectEntries(phy, CAL_TYPE_COMB);
      halphy_caldb_GetCalNeedStatus(phy, mask, &need, CAL_TYPE_COMB);
      // Type 5's entries decide whether to calibrate, but the rest of the visit, including the
      // permission request, uses type 17.
      if (need != CALDB_NEED_CAL) return 1;
      cal_type = CAL_TYPE_COMB_RXDCO;
      need = CALDB_NEED_CAL;
      break;
    case RXDCO_CAL_MODE_LPBK_DPD: {
      iSrxdcoDpdCalConducted = 0;
      uint8_t mem = CALDB_NEED_VALID, dpd = CALDB_NEED_VALID;
      if (halphy_paprd_IsEnabledForBand(req->phy_index, CALDB_TYPE_MEMDPD)) {
        halphy_caldb_SelectEntries(phy, CALDB_TYPE_MEMDPD);
        halphy_caldb_GetCalNeedStatus(phy, mask, &mem, CALDB_TYPE_MEMDPD);
        // While the memory DPD thread is busy, its need alone does not start a calibration. With
        // DPD valid, memory DPD due and the thread busy, the visit returns 1 and leaves the flag
        // 0.
        if (mem == CALDB_NEED_CAL && halphy_cal_rxdco_mem_dpd_busy() > 0) mem = CALDB_NEED_VALID;
      }
      if (halphy_paprd_IsEnabledForBand(req->phy_index, CALDB_TYPE_DPD)) {
        halphy_caldb_SelectEntries(phy, CALDB_TYPE_DPD);
        halphy_caldb_GetCalNeedStatus(phy, mask, &dpd, CALDB_TYPE_DPD);
      }
      WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM:::RXDCO_CAL_MODE_LPBK_DPD finalcase: %d finalCaseMemDpd %d", dpd, mem);
      if (dpd != CALDB_NEED_CAL && mem != CALDB_NEED_CAL) return 1;
      need = CALDB_NEED_CAL;
      WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM:::RXDCO_CAL_MODE_LPBK_DPD finalcase: %d", need);
      cal_type = CAL_TYPE_DPD_RXDCO;
      iSrxdcoDpdCalConducted = 1;
      break;
    }
    // An unknown mode must leave here, since cal_type has no value yet.
    default:
      return 1;
  }
  // Log the decision's inputs.
  WLAN_PRINTF(MSG_LEGACY_LOW,
              "RXDCO 0_1::: rxdco_cal_mode(0: Normal, 1: DTIM, 2, Comb, 7: DPD) B:%d\t finalCase=:%d, "
              "globalCallingContext=%d iSrxdcoDpdCalConducted %d mem dpd thread %d",
              mode, need, ctx, iSrxdcoDpdCalConducted, halphy_cal_rxdco_mem_dpd_busy());
  // In cold boot or wake a needed calibration becomes correction off.
  if (need == CALDB_NEED_CAL && ((cal_type == CALDB_TYPE_RXDCO && ctx == HALPHY_CAL_CTX_COLD_BOOT) ||
                                 ctx == HALPHY_CAL_CTX_WAKE)) {
    // Wake turns every needed calibration off, cold boot just the normal type: a loopback DPD
    // calibration still runs in cold boot. VALID and REUSE pass unchanged.
    need = NEED_OFF;
    WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM: context %u: correction off instead of a calibration", ctx);
  }
  // Refresh window
  const bool window = cal_type == CALDB_TYPE_RXDCO && drv() == PLAT_DRIVER_MODE_MISSION && ctx == HALPHY_CAL_CTX_HOME;
  bool may_run = true;
  uint32_t last = 0;
  if (window) {
    // Starts at 1 and is ANDed per chain, so a single chain that is not due clears it.
    uint32_t due = 1, stamped = 1;
    bool any = false;
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(mask & (1u << c))) continue;
      due &= halphy_caldb_IsCalTypeDue(mask, c, CALDB_TYPE_RXDCO) ? 1u : 0u;
      const uint8_t* e = entry_of(req, c, CALDB_TYPE_RXDCO);
      // A missing entry counts as time 0 and not stamped. The minimum over the chains is kept for
      // both values, so one unstamped chain is enough to allow a calibration.
      const uint32_t t = e ? rd32(e, RXDCO_REC_STAMP) : 0, f = e ? e[RXDCO_REC_STAMPED] : 0;
      last = any ? (t < last ? t : last) : t;
      stamped = any ? (f < stamped ? f : stamped) : f;
      any = true;
    }
    const uint32_t now = cmnos_get_time_us();
    // The unsigned difference survives one wrap of the microsecond counter: last 0xFFFFFF00 and
    // now 0x100 give 0x200, or 512 us.
    may_run = now - last > REFRESH_US || due == 1 || stamped == 0;
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(mask & (1u << c))) continue;
      if (uint8_t* e = entry_of(req, c, CALDB_TYPE_RXDCO)) {
        // Must follow the decision above, or now - last would be 0. The stamp is renewed on each
        // visit that gets here, whether or not a calibration follows.
        wr32(e, RXDCO_REC_STAMP, now);
        e[RXDCO_REC_STAMPED] = 1;
      }
    }
  }
  // A forced recalibration from the unit test command.
  if (cal_type == CALDB_TYPE_RXDCO && rxdco_force_recal_flag) {
    // Comes after the context check and so overrides a correction-off decision too. The refresh
    // window and the permission can still divert the visit to path_b, and the flag stays set here.
    need = CALDB_NEED_CAL;
    WLAN_MSG(MSG_LEGACY_HIGH, "Force RXDCO ReCal from unit test command");
  }
  // Run the path the need selects.
  uint32_t res = 1;
  // Returns at once, so neither the reuse count nor the latched entries change.
  if (need == NEED_OFF) return dispatch(req, out, RXDCO_OP_OUT_OFF);
  if (need == CALDB_NEED_VALID) {
    res = path_a(req, out, mode, cal_type);
  } else if (need == CALDB_NEED_REUSE) {
    res = path_b(req, out, mode, cal_type);
  } else {
    const bool permission = halphy_cal_board_byte(PERMISSION_BYTE) != 0 && drv() != PLAT_DRIVER_MODE_FTM;
    int32_t hook = 1;
    if (window && !may_run) {
      WLAN_MSG(MSG_LEGACY_HIGH, "RXDCOSM: calibrated at %u us, within the refresh window", last);
      need = CALDB_NEED_REUSE;
      uint16_t v = 0;
      // Adds one to offset the countdown near the end of this visit: a count of 3 becomes 4 here
      // and 3 again there.
      halphy_caldb_GetRxdcoEntryVal(req->phy_index, mask, &v);
      halphy_caldb_SetRxdcoEntryVal(phy, mask, (uint32_t)v + 1);
      res = path_b(req, out, mode, CALDB_TYPE_RXDCO);
    } else if (permission && (hook = halphy_cal_permission((uint8_t)cal_type, phy, 1)) <= 0) {
      // Negative means no callback, 0 a refusal. Both reuse stored data, and no closing call is
      // made because nothing was granted.
      if (hook < 0) WLAN_MSG(MSG_LEGACY_HIGH, "RxDco BTC_CALLBACK_NULL in %d", drv());
      else WLAN_MSG(MSG_LEGACY_HIGH, "RxDco BTC_CALLBACK_FALSE in %d", drv());
      need = CALDB_NEED_REUSE;
      res = path_b(req, out, mode, cal_type);
    } else {
      // In the custom context the request's own operation is run.
      if (ctx != HALPHY_CAL_CTX_CUSTOM) req->op = RXDCO_OP_FULL;
      res = rxdco_cal_dispatch(req, out);
      // Closes the granted permission before the result is examined, so success and failure both
      // give it back.
      if (permission) halphy_cal_permission((uint8_t)cal_type, phy, 0);
      if (res == 1) {
        if (mode == RXDCO_CAL_MODE_DTIM) {
          set_done(req, mask, 1, CALDB_TYPE_RXDCO_DTIM);
        } else if (mode == RXDCO_CAL_MODE_NORMAL) {
          // Without an output structure the time counts as 0 us, which falls in the fastest class
          // of reuse_after.
          const uint32_t t = out ? out->elapsed_us : 0;
          const uint32_t count = reuse_after(t, mask, req->is2g);
          WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM: reuse count %u after %u us", count, t);
          halphy_caldb_SetRxdcoEntryVal(phy, mask, count);
          set_done(req, mask, 1, CALDB_TYPE_RXDCO);
        }
      } else if (mode != RXDCO_CAL_MODE_NORMAL) {
        WLAN_MSG(MSG_LEGACY_ERROR, "RXDCOSM: calibration of mode %u failed", mode);
        if (mode == RXDCO_CAL_MODE_DTIM) set_done(req, mask, 0, CALDB_TYPE_RXDCO_DTIM);
      } else {
        // Despite its name, the result holds the chains that still have older data; 0 means there
        // is nothing to fall back on.
        const uint32_t bad = halphy_caldb_CheckRxdcoEntries(req->phy_index, mask, CALDB_TYPE_RXDCO);
        WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM: calibration failed; chains with older data 0x%x", bad);
        if (bad == 0) {
          WLAN_MSG(MSG_LEGACY_ERROR, "RXDCOSM: no older data, reuse count 0");
          halphy_caldb_SetRxdcoEntryVal(phy, mask, 0);
          set_done(req, mask, 0, CALDB_TYPE_RXDCO);
        } else {
          WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM: older data kept, reuse count %u", RXDCO_REUSE_TAKEN);
          halphy_caldb_SetRxdcoEntryVal(phy, mask, RXDCO_REUSE_TAKEN);
          WLAN_MSG(MSG_LEGACY_LOW, "RXDCOSM: reuse count set to %u", RXDCO_REUSE_TAKEN);
          // Replaces the failed result with path_b's and also lets the countdown below take one
          // from the count just stored.
          need = CALDB_NEED_REUSE;
          res = path_b(req, out, mode, CALDB_TYPE_RXDCO);
        }
      }
    }
  }
  // A reused normal-mode value may have to be calibrated again.
  if ((need == CALDB_NEED_VALID || need == CALDB_NEED_REUSE) && mode == RXDCO_CAL_MODE_NORMAL) {
    // After a fresh calibration the need is still CAL, so a new count is not reduced on the visit
    // that stored it.
    uint16_t v = 0;
    halphy_caldb_GetRxdcoEntryVal(req->phy_index, mask, &v);
    if (v != RXDCO_REUSE_FOREVER && ctx != HALPHY_CAL_CTX_WAKE && ctx != HALPHY_CAL_CTX_SLEEP &&
        ctx != HALPHY_CAL_CTX_FLAG9) {
      // Stops at 0, since the 16-bit count would otherwise wrap to 65535.
      if (v > 0) --v;
      halphy_caldb_SetRxdcoEntryVal(phy, mask, v);
    }
  }
  // Latch the current entries for the mode.
  if (mode == RXDCO_CAL_MODE_NORMAL) halphy_caldb_LatchCurEntries(req->phy_index, mask, CALDB_TYPE_RXDCO);
  else if (mode == RXDCO_CAL_MODE_DTIM) halphy_caldb_LatchCurEntries(req->phy_index, mask, CALDB_TYPE_RXDCO_DTIM);
  // The DPD split calibration's recovery is complete.
  if (cal_type == CALDB_TYPE_RXDCO && iSrxdcoDpdCalConducted && ctx == HALPHY_CAL_CTX_COLD_BOOT) {
    iSrxdcoDpdCalConducted = 0;
    WLAN_MSG(MSG_LEGACY_HIGH,
             "RXDCOSM:::RXDCO_CAL for DPD SPLIT CAL DONE. Recovery complete. iSrxdcoDpdCalConducted %d ",
             iSrxdcoDpdCalConducted);
  }
  return res;
}
