// The PHY state recorder as the MAC power sequences and the hardware tracer
// reach it: the phy of the MAC's pdev, under the phy's lock.
#include "halphy/chip/kelvra_smrecorder.h"
#include "os/wlan_log.h"
#include "wlan/power/wal/wal_pm.h"

namespace {
// The pdev of MAC n drives phy n; an unknown MAC id is refused (logged).
halphy_phy_handle* phy_of_mac(uint32_t mac_id) {
  if (mac_id < HALPHY_MAX_PHYS) return &halphy_phy_list.phys[mac_id];
  WLAN_MSG(MSG_LEGACY_ERROR, "SM_Recorder: no phy for MAC %u", mac_id);
  return nullptr;
}
}  // namespace

void wal_pm_smrecorder_control(uint32_t mac_id, uint32_t op) {
  halphy_phy_handle* phy = phy_of_mac(mac_id);
  if (!phy) return;
  halphy_lock_phy(phy->phy_id);
  if (op == 1) halphy_smrecorder_device_Start(phy);
  else if (op == 2) halphy_smrecorder_device_Disable(phy);
  else halphy_smrecorder_device_Rearm(phy);
  halphy_unlock_phy(phy->phy_id);
}

void wal_pm_smrecorder_dump(uint32_t mac_id) {
  halphy_phy_handle* phy = phy_of_mac(mac_id);
  if (!phy) return;
  halphy_lock_phy(phy->phy_id);
  halphy_smrecorder_device_Dump(phy);
  WLAN_MSG(MSG_LEGACY_HIGH, "#### SM RECORDER DUMP Start PHY:%d ####### ", (int)phy->phy_id);
  const uint32_t* trace = halphy_smrecorder_trace_buf[phy->phy_id == 0 ? 0 : 1];
  for (uint32_t i = 0; i < HALPHY_SMREC_ENTRIES; ++i)
    WLAN_MSG(MSG_LEGACY_HIGH, "TRC: 0x%08x LOW: 0x%08x HIGH: 0x%08x", i, trace[2 * i], trace[2 * i + 1]);
  halphy_unlock_phy(phy->phy_id);
}
