// Spectral scan of a phy: the per-phy record and its life cycle.
//
// The WAL configures a phy for a scan (the scan enable cleared, the control
// and configuration registers prepared, the configuration register's count
// field saved), starts it (the baseband watchdog replaced by the scan's
// settings, the active trigger set), resets it (control cleared, watchdog
// restored) and disables it (a running scan stopped, the count field put
// back). The scan parameters themselves are programmed by the caller from
// the record kept here. Configure does nothing but report 1 while the
// control register shows a running scan.
#include <string.h>

#include "halphy/chip/kelvra_spectral.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

CMNOS_ASSERT_FILE("halphy_spectral");

WLAN_BSS halphy_spectral_rec halphy_spectral_recs[HALPHY_MAX_PHYS];

namespace {

enum : uint32_t {
  DEFAULT_PARAM0 = 0x7012300,
  DEFAULT_PARAM1 = 0x50a00001,
  DEFAULT_PARAM2 = 2060,
  DEFAULT_PARAM3 = 0x10201f0,
  DEFAULT_PARAM4 = 257,
  SCAN_CTRL_CLEAR_MODE = 1,   // bits 1-3 and 28 cleared, the running bit kept
};

halphy_spectral_rec* rec_of(const halphy_phy_handle* phy) {
  return phy && phy->phy_id < HALPHY_MAX_PHYS ? &halphy_spectral_recs[phy->phy_id] : nullptr;
}

}  // namespace

void halphy_spectral_GetDefaultParams(halphy_spectral_rec* rec) {
  rec->param0 = DEFAULT_PARAM0;
  rec->param1 = DEFAULT_PARAM1;
  rec->param2 = DEFAULT_PARAM2;
  rec->param3 = DEFAULT_PARAM3;
  rec->param4 = DEFAULT_PARAM4;
  rec->active = rec->started = rec->configured = rec->wdogSaved = 0;
}

// The parameters the spectral registers hold are those the WLAN abstraction
// layer's configuration programmed from the phy's record: the record's 18
// bytes are the read-back (a phy without a record reads as zeros).
void halphy_spectral_ReadParams(halphy_phy_handle* phy, uint8_t out[HALPHY_SPECTRAL_PARAM_BYTES]) {
  const halphy_spectral_rec* r = rec_of(phy);
  if (r) {
    A_ASSERT(halphy_phy_lock_held(phy->phy_id));
    memcpy(out, r->paramBytes, HALPHY_SPECTRAL_PARAM_BYTES);
  } else {
    memset(out, 0, HALPHY_SPECTRAL_PARAM_BYTES);
  }
}

void halphy_spectral_Init(void) {
  memset(halphy_spectral_recs, 0, sizeof halphy_spectral_recs);
  for (halphy_spectral_rec& r : halphy_spectral_recs) halphy_spectral_GetDefaultParams(&r);
}

uint32_t halphy_spectral_Configure(halphy_phy_handle* phy) {
  halphy_spectral_rec* r = rec_of(phy);
  if (!r) return 0;
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  r->active = 1;
  if (halphy_spectral_device_IsRunning(phy)) {
    WLAN_MSG(MSG_LEGACY_MED, "spectral: phy %u scan running, configure skipped", phy->phy_id);
    return 1;
  }
  halphy_spectral_device_SetEnable(phy->phy_regs, 0);
  halphy_spectral_device_Config(phy, r);
  r->configured = 1;
  return 0;
}

uint32_t halphy_spectral_ReadCtrl(halphy_phy_handle* phy) {
  if (!phy) return 1;
  halphy_lock_phy(phy->phy_id);
  const uint32_t running = halphy_spectral_device_IsRunning(phy);
  halphy_unlock_phy(phy->phy_id);
  return running;
}

void halphy_spectral_Disable(halphy_phy_handle* phy) {
  halphy_spectral_rec* r = rec_of(phy);
  if (!r) return;
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  r->active = 0;
  if (halphy_spectral_device_IsRunning(phy)) halphy_spectral_StopScan(phy, r);
}

void halphy_spectral_Start(halphy_phy_handle* phy) {
  halphy_spectral_rec* r = rec_of(phy);
  if (!r) return;
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  r->started = 1;
  halphy_spectral_device_SaveAndProgram(phy, r);
  r->wdogSaved = 1;
  halphy_spectral_device_SetActive(phy->phy_regs);
}

void halphy_spectral_Reset(halphy_phy_handle* phy) {
  halphy_spectral_rec* r = rec_of(phy);
  if (!r) return;
  r->started = 0;
  halphy_spectral_device_ClearScanCtrl(phy->phy_regs, SCAN_CTRL_CLEAR_MODE);
  if (r->wdogSaved) {
    halphy_spectral_device_RestoreRegs(phy, r);
    r->wdogSaved = 0;
  }
}
