// What the device code reaches of the resource manager for a vdev or a MAC:
// the vdev's link channel record, the MAC's WAL pdev, and the channel
// parameters and dynamic-scheduler switch of a MAC, each of which does
// nothing (no channels) while the resource manager is not made.
#pragma once
#include <stdint.h>

#include "resmgr/resmgr_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

// The link channel record of `v`, refilled from its channel record.
resmgr_chan_rec* wlan_vdev_link_chan(wlan_vdev* v);
// The channel a vdev asks air time on: its centre frequency and its
// link's per-link number (which tells the virtual channels of wide links
// apart).
inline resmgr_home_chan wlan_vdev_req_chan(wlan_vdev* v) {
  const resmgr_chan_rec* c = wlan_vdev_link_chan(v);
  return {c->chan, c->link_chan_num};
}
// A channel request of `v` on its channel with parameters `p` and callback
// `cb` (its argument the vdev), created but not started. Null, logged, when
// the vdev has no channel or no virtual channel holds it yet.
ocs_ch_req* wlan_vdev_ch_req_create(wlan_vdev* v, const ocs_ch_req_params& p, ocs_ch_req_cb cb);
// Stops and deletes `*r` when there is one, and clears it.
void wlan_vdev_ch_req_drop(ocs_ch_req** r);
// The WAL pdev of MAC index `mac` of `d` (null when none).
inline wal_pdev* wlan_dev_resmgr_mac(const wlan_dev* d, uint32_t mac) {
  return d && mac < WAL_MAX_MACS && d->pdev[mac] ? d->pdev[mac]->wal : nullptr;
}
// The channel parameters of MAC `mac`; 0 while there is no resource manager.
inline uint32_t wlan_dev_get_ch_param(const wlan_dev* d, uint32_t mac, resmgr_ch_param* out, uint32_t kind) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wal_pdev* p = wlan_dev_resmgr_mac(d, mac);
  if (!rm || !p || !resmgr_get_mac_instance(rm, p, RESMGR_INST_VCM)) return 0;
  return resmgr_get_ch_param(rm, p, out, kind);
}
inline void wlan_dev_set_ch_param(const wlan_dev* d, uint32_t mac, const resmgr_ch_param* e, uint32_t kind,
                                  uint32_t count) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wal_pdev* p = wlan_dev_resmgr_mac(d, mac);
  if (rm && p && resmgr_get_mac_instance(rm, p, RESMGR_INST_VCM)) resmgr_set_ch_param(rm, p, e, kind, count);
}
// A module (by its module id) switches the MAC's dynamic scheduler off (0) or on (1).
inline void wlan_dev_dyn_sch_en_dis(const wlan_dev* d, uint32_t mac, uint32_t module, uint32_t enable) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wal_pdev* p = wlan_dev_resmgr_mac(d, mac);
  if (rm && p && resmgr_get_mac_instance(rm, p, RESMGR_INST_DYN_SCH))
    resmgr_dyn_sch_en_dis(rm, p, RESMGR_DYN_SCH_BY_MODULE, enable, module);
}
// The number of home channels of MAC `mac`.
inline uint32_t wlan_dev_home_channels(const wlan_dev* d, uint32_t mac) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wal_pdev* p = wlan_dev_resmgr_mac(d, mac);
  if (!rm || !p || !resmgr_get_mac_instance(rm, p, RESMGR_INST_VCM)) return 0;
  resmgr_home_chan h[RESMGR_MAX_HOME_CHANS];
  return resmgr_get_home_channels(rm, p, h);
}
