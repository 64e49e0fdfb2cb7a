// The memory-DPD calibration state machine: the calibration framework's
// entry of type 14 (both halves of its method pair).
//
// One call decides whether memory DPD applies to the channel and board
// (chip variant, platform, driver mode, board configuration mode), then
// hands the work to the PAPRD calibration run: enable 0 (restore stored
// data where valid), then enable 1 (train). A training handed to the
// memory-DPD thread leaves the thread busy: the memoryless DPD restore runs
// then when DPD itself needs no calibration, and the entry ends; the
// thread's completion updates the database that the next call reads. When
// every transmit chain is due and no chain finished or was left with a low
// attempt count, the attempt is repeated once with the master data
// (`forceUseMaster`). A needed calibration that cannot run here gives
// memory DPD up (`memDpdDone`). Every outcome returns 1.
#include <stdint.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_BSS uint8_t forceUseMaster;
WLAN_BSS uint8_t memDpdDone;

namespace {
enum : uint32_t {
  TYPE_DPD = 13,
  TYPE_MEMDPD = 14,
  PHY_MODE_160 = 14,
  PHY_MODE_80_80 = 15,
  CFG_CHAIN0_ONLY = 2,
  CFG_CHAIN1_ONLY = 3,
  VARIANT_5G_ONLY = 10,
  ALL_TABLES_VALID = 15,
  LOW_ATTEMPTS = 10,
};

// Memory DPD runs on variants 7, 8 and 11 on any band, on variant 10 on 5 GHz only.
bool variant_supported(uint32_t variant, uint32_t band) {
  if (variant == 7 || variant == 8 || variant == 11) return true;
  return variant == VARIANT_5G_ONLY && band == HALPHY_PAPRD_BAND_5G;
}

uint32_t give_up(halphy_phy_handle* phy, const halphy_cal_phy_info& in, uint8_t dm, uint8_t dpdNeed) {
  forceUseMaster = 0;
  if (dm != PLAT_DRIVER_MODE_FTM && dpdNeed == CALDB_NEED_CAL) halphy_paprd_chip_ResetPaprdCtrl(phy);
  WLAN_MSG(MSG_LEGACY_HIGH, "Mem DPD Cal::: phyRfMode = %x, cannot do cal and disable", in.hw_mode);
  memDpdDone = 1;
  return 1;
}
}  // namespace

uint32_t halphy_cal_sm_mem_dpd_Run(void* first, void*, uint32_t) {
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(first);
  // Memory DPD suppressed: done at once.
  const uint8_t dm = plat_get_driver_mode();
  if (halphy_paprd_IsMemDpdSuppressed()) {
    memDpdDone = 1;
    return 1;
  }
  // Skip a chip variant that has no memory DPD in this band.
  const halphy_cal_phy_info in = halphy_cal_info(phy);
  const uint32_t id = in.phy_id & 1;
  const uint32_t band = halphy_paprd_GetBandFromFreq(in.mhz);
  if (!variant_supported(halphy_cal_chip_variant(), band)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Incorrect memDPD configuration: mem DPD not supported");
    memDpdDone = 1;
    return 1;
  }
  // Nothing more in cold-boot calibration mode.
  if (dm == PLAT_DRIVER_MODE_COLD_BOOT_CAL) return 1;
  // The band's external-PA configuration.
  forceUseMaster = 0;
  const uint32_t xpa = halphy_cal_modal_cfg_mode(band == HALPHY_PAPRD_BAND_2G ? 1u : 0u);
  WLAN_MSG(MSG_LEGACY_HIGH, "memory dpd xPA %d Channel %d", xpa, in.band_center_freq1);
  // The chain masks, chain 0 only where configured so.
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(id, &tx, &rx);
  if (xpa == CFG_CHAIN0_ONLY) {
    tx &= 1;
    rx &= 1;
  } else if (xpa == CFG_CHAIN1_ONLY) {
    tx &= 2;
    rx &= 2;
  }
  // Whether the DPD entries need a calibration.
  halphy_caldb_SelectEntries(phy, TYPE_DPD);
  uint8_t dpdNeed = CALDB_NEED_VALID;
  halphy_caldb_GetCalNeedStatus(phy, tx | rx, &dpdNeed, TYPE_DPD);
  // Whether the memory DPD is due on every transmit chain.
  uint32_t allDue = 1;
  for (uint32_t c = 0; c < 2 && allDue; ++c)
    if (tx >> c & 1) allDue = halphy_caldb_IsCalTypeDue(tx, c, TYPE_MEMDPD) != 0;
  // Log the run's PHY and chain masks.
  WLAN_PRINTF(MSG_LEGACY_HIGH, "Memory DPD:::pHdl=%x, phyRfMode=%d, phyID=%d, txCM=%d, rxCM=%d",
              (uint32_t)(uintptr_t)phy, in.hw_mode, id, tx, rx);

  // Two passes over the memory DPD entries.
  uint32_t failed = 0;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    // Whether the memory DPD entries need a calibration.
    halphy_caldb_SelectEntries(phy, TYPE_MEMDPD);
    uint8_t memNeed = CALDB_NEED_VALID;
    halphy_caldb_GetCalNeedStatus(phy, tx | rx, &memNeed, TYPE_MEMDPD);
    // Whether memory DPD is enabled in the band, logged.
    const uint32_t enabled = halphy_paprd_IsEnabledForBand(id, TYPE_MEMDPD);
    WLAN_MSG(MSG_LEGACY_HIGH, "1. finalCase %d globalCallingContext %d forceUseMaster %d", memNeed,
             halphy_cal_calling_context, forceUseMaster);
    WLAN_MSG(MSG_LEGACY_HIGH, "1. finalCase %d bg_thread_active %d, dpd enable %d", memNeed, halphy_paprd_MemDpdBusy(),
             enabled);
    WLAN_MSG(MSG_LEGACY_HIGH, "1. calValid %d , %d", halphy_caldb_GetDpdEntryByte13(id, 0, TYPE_MEMDPD),
             halphy_caldb_GetDpdEntryByte13(id, 1, TYPE_MEMDPD));
    // No calibration in DBS modes, on wake, at 160 MHz, while busy or disabled.
    if (memNeed == CALDB_NEED_CAL &&
        (in.hw_mode == 1 || in.hw_mode == 2 || halphy_cal_calling_context == HALPHY_CAL_CTX_WAKE ||
         in.phy_mode == PHY_MODE_160 || in.phy_mode == PHY_MODE_80_80 || halphy_paprd_MemDpdBusy() ||
         enabled == 0))
      return give_up(phy, in, dm, dpdNeed);
    // Only PHY 0 calibrates.
    if (id == 1) return 1;
    // In mission mode, log the attempts so far.
    if (dm == PLAT_DRIVER_MODE_MISSION) {
      WLAN_MSG(MSG_LEGACY_HIGH, "max attempts %d ", halphy_paprd_GetMemMaxAttempts(phy));
      if (tx & 1)
        WLAN_MSG(MSG_LEGACY_HIGH, "Cals attempted(mem_dpd) chain 0 %d ",
                 halphy_caldb_GetDpdEntryStatus(id, 0, TYPE_MEMDPD));
      if (tx & 2)
        WLAN_MSG(MSG_LEGACY_HIGH, "Cals attempted(mem_dpd) chain 1 %d ",
                 halphy_caldb_GetDpdEntryStatus(id, 1, TYPE_MEMDPD));
    }
    // Run the calibration under the chip lock.
    halphy_paprd_chip_lock(phy);
    halphy_paprd_RunCal(phy, 0, TYPE_MEMDPD);
    halphy_paprd_chip_unlock(phy);
    halphy_paprd_chip_lock(phy);
    halphy_paprd_RunCal(phy, 1, TYPE_MEMDPD);
    halphy_paprd_chip_unlock(phy);
    // The thread took the training: the memoryless tables meanwhile.
    if (dm != PLAT_DRIVER_MODE_FTM) {
      WLAN_MSG(MSG_LEGACY_HIGH, "Mem DPD Cal::: bg_thread_active %d finalCase_memless %d", halphy_paprd_MemDpdBusy(),
               dpdNeed);
      if (dpdNeed != CALDB_NEED_CAL && halphy_paprd_MemDpdBusy()) {
        halphy_paprd_chip_lock(phy);
        halphy_paprd_RunCal(phy, 1, TYPE_DPD);
        halphy_paprd_chip_unlock(phy);
        WLAN_MSG(MSG_LEGACY_HIGH, " Memoryless DPD Cal is enabled ::: bg_thread_active %d", halphy_paprd_MemDpdBusy());
      }
    }
    // The thread still trains: done for now.
    if (halphy_paprd_MemDpdBusy()) return 1;
    // A chain with few attempts or all tables valid fails the pass.
    for (uint32_t c = 0; c < 2; ++c)
      if ((tx >> c & 1) && (halphy_caldb_GetDpdEntryStatus(id, c, TYPE_MEMDPD) <= LOW_ATTEMPTS ||
                            halphy_caldb_GetDpdEntryByte13(id, c, TYPE_MEMDPD) == ALL_TABLES_VALID))
        failed = 1;
    // A second pass only from the master tables.
    if (!(allDue && !failed && !forceUseMaster && !halphy_paprd_MemDpdBusy())) break;
    forceUseMaster = 1;
  }
  forceUseMaster = 0;
  return 1;
}
