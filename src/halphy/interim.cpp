// Interim definitions of the PHY layer, until it lands.
#include "halphy/interim.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/interim_fatal.h"
#include "os/wlan_data.h"

WLAN_DATA interim_halphy_knobs interim_halphy = {2, 0, 0, 0, 0};
WLAN_BSS interim_halphy_counts interim_halphy_calls;
WLAN_BSS halphy_phy_list_t halphy_phy_list;
WLAN_BSS halphy_bdf_ctx_t halphy_bdf_ctx;
WLAN_BSS halphy_regdb_tables_t halphy_regdb_tables;

namespace {
constexpr uint32_t kPhyRegs[HALPHY_MAX_PHYS] = {0x300000, 0x380000};
constexpr uint8_t kBoardMac[6] = {0x02, 0x03, 0x7f, 0x12, 0x34, 0x56};
}  // namespace

// Stands in for the baseband watchdog's status: the words a test set
// (interim_halphy_wdog), then cleared.
void halphy_reset_device_GetBBWDogStatus(halphy_phy_handle* phy, uint32_t out[4]) {
  const uint32_t p = phy ? phy->phy_id % HALPHY_MAX_PHYS : 0;
  memcpy(out, interim_halphy_wdog.status[p], sizeof interim_halphy_wdog.status[p]);
  memset(interim_halphy_wdog.status[p], 0, sizeof interim_halphy_wdog.status[p]);
  ++interim_halphy_wdog.reads[p];
}
// Stands in for the board data's CTL regulatory domain: recorded.
void halphy_bdf_SetCtlRegDomain(uint32_t regdomain, const uint8_t ctl[2]) {
  interim_halphy_calls.regdomain = regdomain;
  memcpy(interim_halphy_calls.ctl, ctl, 2);
  ++interim_halphy_calls.ctl_calls;
}
// Stands in for the PHY layer attach: the PHY list with the knob's PHY count.
void halphy_attach(const void*) {
  ++interim_halphy_calls.attach;
  halphy_bdf_ctx = {};
  halphy_phy_list = {};
  const uint32_t n = interim_halphy.phy_count > HALPHY_MAX_PHYS ? HALPHY_MAX_PHYS : interim_halphy.phy_count;
  halphy_phy_list.count = (uint8_t)n;
  halphy_phy_list.hw_mode = interim_halphy.hw_mode;
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i) halphy_phy_list.phy[i] = {(uint8_t)i, kPhyRegs[i], i + 1, nullptr};
}
// Stands in for the PHY locks: the callers serialise on their thread.
void halphy_lock_phy(uint32_t) {}
void halphy_unlock_phy(uint32_t) {}
// Stands in for the CTL board data: the knobs' length and check.
uint32_t halphy_bdf_GetCtlBdfLen(void) { return interim_halphy.ctl_len; }
bool halphy_bdf_VerifyCtlBdf(void) { return !interim_halphy.ctl_bad; }
void halphy_bdf_AttachCtlBdf(const void*) { ++interim_halphy_calls.ctl_attach; }
// Stands in for board-data operations 23 and 24: zero words.
uint32_t halphy_bdf_op_word(uint32_t) { return 0; }
// Stands in for board-data operation 87: absent.
bool halphy_bdf_op_regdb(halphy_regdb_tables_t*) { return false; }
// Stands in for board-data operation 0: the knob's result, the fixed board address.
uint32_t halphy_bdf_device_BdfInit(uint8_t* record) {
  if (interim_halphy.bdf_init_fail) return 0;
  memcpy(record, kBoardMac, sizeof kBoardMac);
  return 1;
}
// Stands in for the OTP calibration piers and the checksum update: counted.
void halphy_bdf_device_LoadOtpCalPiers(uint32_t) { ++interim_halphy_calls.otp_loads; }
void halphy_bdf_UpdateChecksum(void) {}
// Stands in for the CTL regulatory-domain setter: recorded.
// Stands in for the PHY-layer defaults: nothing to keep yet.
void halphy_cfg_defaults_set(uint64_t) {}
// Stands in for the per-PHY device initialisation: counted.
void halphy_phy_device_init(uint32_t) { ++interim_halphy_calls.device_init; }
// Stands in for the RF chip feature check: unsupported.
bool halphy_rfa_IsHwFeatureSupported(uint32_t) { return false; }
// Stands in for noise immunity: counted.
void halphy_ani_Enable(uint32_t, uint32_t) { ++interim_halphy_calls.ani_enable; }
void halphy_ani_RegisterSleepCallbacks(uint32_t, uint32_t) {}
// Stands in for the PHY crash-dump buffers: counted.
void halphy_debug_device_DumpInit(void) { ++interim_halphy_calls.dump_init; }
