// The DPD calibration state machine: the calibration framework's entry of
// type 13 (memoryless PA predistortion).
//
// One call decides with the calibration database whether the channel's
// DPD tables are valid, must be restored or must be trained, and hands the
// work to the PAPRD calibration run: first with enable 0 (the run's reset
// and restore paths), then with enable 1, and in cold-boot calibration
// mode (driver mode 5) once more with enable 0. A needed calibration that
// cannot run here (DBS hardware modes, the wake context, 160 MHz and
// 80+80, DPD off for the band) gives DPD up for the rest of the
// firmware's life. When every transmit chain is due for a temperature
// recalibration, a pass that leaves a chain without valid tables is
// repeated once with the cold-boot (master) records. Attempts are counted
// in the database records (mission mode only); a chain that reached
// `maxCalAttempts` - 1 counts as done whatever its tables.
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS uint8_t dpdForceUseMaster;
WLAN_BSS uint8_t dpdDone;

namespace {
enum : uint32_t {
  TYPE_DPD = 13,
  PHY_MODE_160 = 14,
  PHY_MODE_80_80 = 15,
  CFG_CHAIN0_ONLY = 2,
  CFG_CHAIN1_ONLY = 3,
};
}  // namespace

uint32_t halphy_paprd_GetMaxCalAttempts(uint32_t phy_id) {
  const halphy_paprd_params* prm = halphy_paprd_GetParamsById(phy_id & 1);
  return prm ? prm->maxCalAttempts : 0;
}

uint32_t halphy_cal_sm_dpd_Run(void* first, void*, uint32_t) {
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(first);
  const halphy_cal_phy_info in = halphy_cal_info(phy);
  const uint32_t id = in.phy_id & 1;
  dpdForceUseMaster = 0;
  const halphy_paprd_ops_t* t = g_halphy_paprd_ops;
  const uint32_t band = t && t->GetBandFromFreq ? t->GetBandFromFreq(in.mhz) : (uint32_t)HALPHY_PAPRD_BAND_INVALID;
  const uint32_t cfg = halphy_cal_modal_cfg_mode(band == 0 ? 1u : 0u);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "halphy_cal_sm_dpd_Run: cfg %d band_center_freq1 %d", cfg, in.band_center_freq1);

  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(id, &tx, &rx);
  if (cfg == CFG_CHAIN0_ONLY) {
    tx &= 1;
    rx &= 1;
  } else if (cfg == CFG_CHAIN1_ONLY) {
    tx &= 2;
    rx &= 2;
  }
  // Every transmit chain due for a temperature recalibration?
  uint32_t allDue = 1;
  for (uint32_t c = 0; c < 2 && allDue; ++c)
    if (tx >> c & 1) allDue = halphy_caldb_IsCalTypeDue(tx, c, TYPE_DPD) != 0;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD cal: handle %p hw mode %d phy %d tx 0x%x rx 0x%x", (void*)phy, in.hw_mode, id, tx,
              rx);

  const uint32_t max_attempts = halphy_paprd_GetMaxCalAttempts(id);
  const uint32_t final_at = max_attempts ? max_attempts - 1 : 0;
  for (;;) {
    halphy_caldb_SelectEntries(phy, TYPE_DPD);
    uint8_t need = CALDB_NEED_VALID;
    halphy_caldb_GetCalNeedStatus(phy, tx | rx, &need, TYPE_DPD);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD cal: need %d calling context %d", need, halphy_cal_calling_context);

    const bool cannot = in.hw_mode == 1 || in.hw_mode == 2 || halphy_cal_calling_context == HALPHY_CAL_CTX_WAKE ||
                        in.phy_mode == PHY_MODE_160 || in.phy_mode == PHY_MODE_80_80 ||
                        halphy_paprd_IsEnabledForBand(id, TYPE_DPD) == 0;
    if (need == CALDB_NEED_CAL && cannot) {
      if (allDue && !dpdForceUseMaster) {
        dpdForceUseMaster = 1;
        continue;
      }
      // Give up: DPD stays off on this firmware's life.
      halphy_paprd_chip_ResetPaprdCtrl(phy);
      dpdForceUseMaster = 0;
      WLAN_PRINTF(MSG_LEGACY_HIGH, "DPD cal not possible: hw mode %d, DPD given up", in.hw_mode);
      dpdDone = 1;
      return 1;
    }

    const uint8_t dm = plat_get_driver_mode();
    if (dm == PLAT_DRIVER_MODE_MISSION) {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "max attempts %d ", max_attempts);
      if (tx & 1) WLAN_PRINTF(MSG_LEGACY_HIGH, "Cals attempted chain 0 %d ", halphy_caldb_GetDpdEntryStatus(id, 0, TYPE_DPD));
      if (tx & 2) WLAN_PRINTF(MSG_LEGACY_HIGH, "Cals attempted chain 1 %d ", halphy_caldb_GetDpdEntryStatus(id, 1, TYPE_DPD));
      if (need == CALDB_NEED_CAL)
        for (uint32_t c = 0; c < 2; ++c)
          if (tx >> c & 1) halphy_caldb_IncDpdAttempts(id, c, TYPE_DPD);
    }

    // The reset/restore call, the training call and, in cold-boot mode, a
    // last reset call, each under the phy lock.
    const uint32_t enables[3] = {0, 1, 0};
    const uint32_t calls = dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL ? 3u : 2u;
    for (uint32_t k = 0; k < calls; ++k) {
      halphy_paprd_chip_lock(phy);
      halphy_paprd_RunCal(phy, enables[k], TYPE_DPD);
      halphy_paprd_chip_unlock(phy);
    }

    uint32_t ok[2] = {0, 0}, attempts[2] = {0, 0};
    for (uint32_t c = 0; c < 2; ++c) {
      if (!(tx >> c & 1)) continue;
      ok[c] = halphy_paprd_chip_GetTableIdx(phy, c) != 0;
      attempts[c] = halphy_caldb_GetDpdEntryStatus(id, c, TYPE_DPD);
    }
    if (attempts[0] >= final_at || attempts[1] >= final_at) ok[0] = ok[1] = 1;
    const bool done = tx == 1 ? ok[0] != 0 : tx == 2 ? ok[1] != 0 : tx == 3 ? (ok[0] && ok[1]) : false;
    if (allDue && !done && !dpdForceUseMaster) {
      dpdForceUseMaster = 1;
      continue;
    }
    dpdForceUseMaster = 0;
    return 1;
  }
}
