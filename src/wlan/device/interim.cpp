// Interim definitions of the device layer's later parts, until they land.
#include "wlan/device/interim.h"

#include "os/wlan_log.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_dev_stats.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_peer.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_voltage_corner.h"

// Stands in for the peer delete confirmation: no peer is created yet.
void wlan_peer_delete_conf_msg_hdlr(void*, uint32_t, uint64_t, void*, void*) {
  WLAN_MSG(MSG_LEGACY_HIGH, "peer delete confirmation: no peers yet");
}
// Stands in for the deauthentication of a station without a peer: no frame yet.
void wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(void*, void*, uint16_t len) {
  WLAN_MSG(MSG_LEGACY_HIGH, "class-3 frame from an unknown station (%u bytes): no deauthentication yet", len);
}
// Stands in for the management-frame block: no block yet.
void wlan_mgmt_txrx_init(wlan_dev*) {}
// Stands in for the thermal manager's device part: only its services.
void wlan_thermal_init(wlan_dev* dev) {
  wlan_pdev_register_wmi_service(dev, 47);
  wlan_pdev_register_wmi_service(dev, 140);
}
// Stands in for the thermal manager's per-MAC part: nothing per MAC yet.
void wlan_thermal_pdev_init(wlan_pdev*) {}
// Stands in for the voltage-corner vote: no vote is sent.
void wlan_pdev_update_voltage_corner(wlan_dev*, uint32_t) {}
// Stands in for the chainmask override: no requestors.
void wlan_chainmask_ovrd_init(wlan_dev*, void*) {}
// Stand in for link statistics and the link-speed estimate: nothing yet.
void wlan_link_stats_init(wlan_dev*) {}
void wlan_est_linkspeed_init(wlan_dev*) {}
