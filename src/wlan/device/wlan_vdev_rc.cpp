// Rate control's settings of an upper-MAC vdev: the stream limit and the
// host's per-vdev rate masks, applied to the vdev's rate-control context.
#include "os/wlan_log.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_dev.h"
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

void RATE_set_fixed_rate(uint32_t vdev_id, int32_t rate) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d && vdev_id < WLAN_MAX_VDEVS ? d->vdevs[vdev_id] : nullptr;
  wlan_peer* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
  const rate_node* node = bss ? static_cast<const rate_node*>(bss->rc_node) : nullptr;
  if (!v || !node) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_set_fixed_rate: vdev %u without a BSS peer with rate state (vdev found: %u)",
             vdev_id, v ? 1u : 0u);
    return;
  }
  if (v->type != WLAN_VDEV_TYPE_STA || v->subtype != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_set_fixed_rate: vdev %u is not a station", vdev_id);
    return;
  }
  const int32_t fit = rc_fixed_rate_for_phy_mode(node->phy_mode, rate);
  if (fit == RC_FIXED_NO_PHY) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_set_fixed_rate: PHY mode %u", node->phy_mode);
    return;
  }
  rate_ctrl_req r = {};
  r.code = RATE_REQ_FIXED;
  r.peer = bss;
  r.value = (uint32_t)fit;
  if (RATE_SendCtrlMsg(wlan_vdev_mac_thread(v), &r) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_set_fixed_rate: request of vdev %u not posted", vdev_id);
}
