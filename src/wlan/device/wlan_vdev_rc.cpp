// Rate control's settings of an upper-MAC vdev: the stream limit and the
// host's per-vdev rate masks, applied to the vdev's rate-control context;
// the group-cast rates, the coexistence MCS limit and the green-transmit
// debug command, which find their vdev and peers here.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("ratectrl_if");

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

// ---- group-cast rates ---------------------------------------------------------------------------

namespace {
enum : uint32_t {
  GC_CAP_BITS = (1u << 12) | (1u << 25),  // HT, VHT
  GC_PHY_11B = 2,
  GC_LEGACY_OFDM = 0xff0,
  GC_LEGACY_CCK = 0xf,
  GC_VDEV_TYPE = 0,                       // the vdev type whose BSS node serves group frames
};

struct gc_lowest {
  wlan_peer* bss;
  wlan_peer* leaving;
  const rate_node* node;
  uint32_t caps;
};

int gc_lowest_peer(wlan_peer* p, void* arg) {
  gc_lowest* g = static_cast<gc_lowest*>(arg);
  if (p == g->bss || p == g->leaving || p->type == WLAN_PEER_TYPE_HIDDEN) return 0;
  const rate_node* n = static_cast<const rate_node*>(p->rc_node);
  if (!n) return 0;
  const uint32_t caps = n->flags & GC_CAP_BITS;
  if (!g->node || caps < g->caps) {
    g->node = n;
    g->caps = caps;
  }
  return 0;
}
}  // namespace

void RATE_GroupCastUpdate(wlan_vdev* v, wlan_peer* peer, const rate_peer_params* params) {
  rate_vdev_ctxt* vc = v ? static_cast<rate_vdev_ctxt*>(v->rc_ctx) : nullptr;
  if (!vc || vc->type != GC_VDEV_TYPE) return;
  if (params && (params->phy_mode == GC_PHY_11B || !(params->legacy_set & GC_LEGACY_OFDM))) return;
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  rate_node* gc = bss ? static_cast<rate_node*>(bss->rc_node) : nullptr;
  if (!gc || !gc->rc) {
    // The host can delete the BSS peer before the others.
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_GroupCastUpdate: vdev %u without a BSS peer with rate state", v->id);
    return;
  }
  rate_peer_params src{};
  uint32_t caps;
  if (params) {
    caps = params->peer_flags & GC_CAP_BITS;
    if (bss->gc_set && caps >= bss->gc_caps) return;
    src = *params;
  } else {
    gc_lowest g = {bss, peer, nullptr, 0};
    wlan_vdev_iterate_peers(v->dev, v, gc_lowest_peer, &g);
    if (!g.node || (bss->gc_set && g.caps <= bss->gc_caps)) return;
    caps = g.caps;
    rc_node_to_params(&src, g.node);
    src.legacy_set = (uint16_t)(g.node->phy_mode == GC_PHY_11B ? GC_LEGACY_CCK : GC_LEGACY_OFDM);
  }
  bss->gc_caps = caps;
  bss->gc_set = 1;
  // One stream, the peer's stream count and PHY mode, its first HT MCS
  // byte and legacy rates, no VHT MCS map.
  rate_peer_params p{};
  p.peer_flags = src.peer_flags;
  p.ss_mask = 1;
  p.nss = src.nss;
  p.phy_mode = src.phy_mode;
  p.ht_mcs = (uint16_t)(src.ht_mcs & 0xff);
  p.legacy_set = src.legacy_set;
  WLAN_PRINTF(MSG_LEGACY_MED, "RATE_GroupCastUpdate: vdev %u caps 0x%x phy mode %u legacy 0x%x", v->id, caps,
           p.phy_mode, p.legacy_set);
  RATE_NodeUpdate(bss->wal, vc, gc, &p, 0);
}

// ---- coexistence and green-transmit debug -------------------------------------------------------

void RATE_Vdev_Coex_Limit_MCS_Rates(wlan_vdev* v, uint32_t mcs) {
  A_ASSERT(v && v->rc_ctx);
  if (v->type != WLAN_VDEV_TYPE_STA) return;
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  if (!bss || bss->vdev != v) {
    WLAN_MSG(MSG_LEGACY_MED, "RATE_Vdev_Coex_Limit_MCS_Rates: vdev %u has no BSS peer", v->id);
    return;
  }
  rate_ctrl_req r = {};
  r.code = RATE_REQ_MIN_MCS;
  r.peer = bss;
  r.value = mcs & 0xff;
  r.pdev = v->wal ? v->wal->pdev : nullptr;
  if (RATE_SendCtrlMsg(wlan_vdev_mac_thread(v), &r) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_Vdev_Coex_Limit_MCS_Rates: request of vdev %u not posted", v->id);
}

namespace {
enum : uint32_t {
  GTX_LOG_FINDER = 1u << 0,
  GTX_LOG_UPDATE = 1u << 1,
};
void gtx_flag(wal_vdev* w, uint32_t bit, uint32_t on) {
  w->rc.gtx_flags = (uint8_t)((w->rc.gtx_flags & ~bit) | ((on & 1) ? bit : 0));
}
}  // namespace

void _RATE_GTX_dbg(const uint32_t args[4]) {
  WLAN_PRINTF(MSG_LEGACY_MED, "_RATE_GTX_dbg: [0]:%d [1]:%d [2]:%d [3]:%d ", (int)args[0], (int)args[1],
              (int)args[2], (int)args[3]);
  wlan_dev* d = g_wlan_dev;
  const uint32_t id = args[1];
  wlan_vdev* v = d && id < WLAN_MAX_VDEVS ? d->vdevs[id] : nullptr;
  wal_vdev* w = v ? v->wal : nullptr;
  if (!w || !w->pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "_RATE_GTX_dbg: VDEV ID:%d wal_vdev is NULL", (int)id);
    return;
  }
  const int32_t cmd = (int32_t)args[2];
  switch (cmd) {
    case 0: {
      WLAN_MSG(MSG_LEGACY_MED, "VDEV ID:%d PDEV ID:%d GTX STATUS:%d ", (int)id, (int)w->pdev->pdev_id,
               w->pdev->rc.gtx_status);
      const rate_vdev_ctxt* vc = static_cast<const rate_vdev_ctxt*>(v->rc_ctx);
      if (vc) {
        WLAN_MSG(MSG_LEGACY_MED, "gtxPERThreshold:%d ", vc->gtx_per_threshold);
        WLAN_MSG(MSG_LEGACY_MED, "gtxPERMargin:%d ", vc->gtx_per_margin);
        WLAN_MSG(MSG_LEGACY_MED, "gtxTPCstep:%d ", vc->gtx_tpc_step);
        WLAN_MSG(MSG_LEGACY_MED, "gtxTPCMin:%d ", vc->gtx_tpc_min);
        WLAN_MSG(MSG_LEGACY_MED, "userGtxMask:0x%x ", (uint32_t)vc->user_gtx_mask);
        WLAN_MSG(MSG_LEGACY_MED, "gtxBWMask:0x%x ", vc->gtx_bw_mask);
      }
      break;
    }
    case 1: gtx_flag(w, GTX_LOG_FINDER, args[3]); break;
    case 2: gtx_flag(w, GTX_LOG_UPDATE, args[3]); break;
    case 3: w->pdev->rc.gtx_status = (uint8_t)args[3]; break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "_RATE_GTX_dbg: INAVLID CMD: %d", (int)cmd); break;
  }
}
