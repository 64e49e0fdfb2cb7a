// Rate control's settings of an upper-MAC vdev: the stream limit and the
// host's per-vdev rate masks, applied to the vdev's rate-control context.
#include "os/wlan_log.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

void wlan_rc_set_max_nss(wlan_vdev* v, uint8_t nss) {
  rate_vdev_ctxt* vc = v ? static_cast<rate_vdev_ctxt*>(v->rc_ctx) : nullptr;
  if (!vc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rc_set_max_nss: vdev without rate context");
    return;
  }
  rc_vdev_set_max_nss(vc, v->type, nss);
}

void wlan_rc_vdev_param(wlan_vdev* v, uint32_t type, uint32_t mask) {
  rate_vdev_ctxt* vc = v ? static_cast<rate_vdev_ctxt*>(v->rc_ctx) : nullptr;
  if (!vc) return;
  rc_vdev_set_rate_mask(vc, type, mask);
}

void RATE_SetVdevMgmtRate(wlan_vdev* v, uint32_t rate) {
  rate_vdev_ctxt* vc = v ? static_cast<rate_vdev_ctxt*>(v->rc_ctx) : nullptr;
  if (!vc) return;
  const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
  const rate_node* bss = bp ? static_cast<const rate_node*>(bp->rc_node) : nullptr;
  rc_vdev_set_mgmt_rate(vc, bss, rate & 0xff, v->chan ? v->chan->mhz : 0);
}
