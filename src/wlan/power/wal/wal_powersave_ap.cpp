// The access point's buffered-peer power save: the power-save thread's
// message 5, the vdev records and the TIM bitmap, the stations' sleeping
// count, and the routing of a station's data events to its machine.
//
// The upper part (wlan/power/wlan_powersave_ap.cpp) posts message 5 for
// every vdev and for every station that associates or leaves; everything
// here then runs on the power-save thread, in the order posted. A station
// follows the power-management bit of the frames it sends: a change is
// event 0 of its machine (wal_powersave_buf_peer_sm.cpp), which holds or
// releases its frames in the data path. The TIM bitmap has one bit per
// association id; the beacon asks for it through wal_ps_ap_get_tim.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tovu.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_rec_pool.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wlan/power/wal/wal_egap_proxy.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_ps_buf.h"

CMNOS_ASSERT_FILE("wal_powersave_ap");

static_assert(sizeof(wal_ps_ap_vdev) <= WLAN_REC_POOL_SMALL_BYTES, "a vdev record is a small record");
static_assert(sizeof(wal_ps_buf_peer) <= WLAN_REC_POOL_BIG_BYTES, "an instance is a big record");

WLAN_BSS wal_ps_ap_module g_wal_ps_ap;

namespace {
enum : uint16_t {
  FC_TYPE_MASK = 0x000c,
  FC_TYPE_MGMT = 0x0000,
  FC_TYPE_CTRL = 0x0004,
  FC_TYPE_DATA = 0x0008,
  FC_SUBTYPE_SHIFT = 4,
  FC_PM = 0x1000,
};
enum : uint32_t {
  SUBTYPE_DISASSOC = 10,
  SUBTYPE_AUTH = 11,
  SUBTYPE_DEAUTH = 12,
  SUBTYPE_ACTION = 13,
  HDR_SEQ = 22,
  HDR_QOS = 24,
  GROUP_TIDS = 1u << WAL_PS_TID_GROUP_A | 1u << WAL_PS_TID_GROUP_B,
};

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

wal_peer* own_peer(wal_vdev* v) { return wal_ps_ap_own_peer(v); }

void tim_set(wal_ps_ap_vdev* r, uint32_t aid, bool on) {
  uint8_t& byte = r->tim[aid >> 3];
  const uint8_t bit = (uint8_t)(1u << (aid & 7));
  if (!!(byte & bit) == on) return;
  byte = on ? (uint8_t)(byte | bit) : (uint8_t)(byte & ~bit);
  r->tim_count = on ? (uint16_t)(r->tim_count + 1) : (uint16_t)(r->tim_count - 1);
  r->state |= WAL_PS_AP_VDEV_TIM_CHANGED;
}

// ---- message 6 and the all-asleep report ---------------------------------------------

// Posts message 6 to the MAC's upper thread; a full ring drops it (logged),
// since stations that flip their power-management bit fast must not fill it.
void post_up(const wal_pdev* pd, const wal_ps_up_msg& m) {
  cmnos_thread_ctxt* th = pd ? wlan_thread_get(pd->ctrl_thread) : nullptr;
  if (!th) return;
  void* buf = cmnos_thread_msg_buf_try_alloc(th, WAL_PS_UP_MSG, sizeof m);
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: message 6 sub-type %u dropped (no message)", m.subtype);
    return;
  }
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
}

void report_mask(const wal_pdev* pd, uint32_t mask, uint32_t flag) {
  wal_ps_up_msg m = {};
  m.subtype = WAL_PS_UP_MSG_ALL_ASLEEP;
  m.arg = mask;
  m.arg2 = flag;
  post_up(pd, m);
}

wal_ps_ap_mac* mac_of(const wal_vdev* v) {
  return v && v->pdev && v->pdev->pdev_id < WAL_PS_AP_MACS ? &g_wal_ps_ap.mac[v->pdev->pdev_id] : nullptr;
}
uint32_t vdev_bit(const wal_vdev* v) { return v->vdev_id < 32 ? 1u << v->vdev_id : 0; }
bool all_asleep(const wal_ps_ap_vdev* r) { return r->peers && r->sleeping == r->peers; }

// A station joined the vdev: in phase 1 its bit goes (reported with flag 1).
void all_asleep_joined(wal_ps_ap_vdev* r) {
  wal_ps_ap_mac* mac = mac_of(r->vdev);
  const uint32_t bit = vdev_bit(r->vdev);
  if (!mac || !(mac->asleep_mask & bit)) return;
  mac->asleep_mask &= ~bit;
  report_mask(r->vdev->pdev, bit, 1);
}
// A station left the vdev: in phase 1, when the rest all sleep, its bit is
// set (the mask reported with flag 0).
void all_asleep_left(wal_ps_ap_vdev* r) {
  wal_ps_ap_mac* mac = mac_of(r->vdev);
  const uint32_t bit = vdev_bit(r->vdev);
  if (!mac || mac->phase != 1 || (mac->asleep_mask & bit) || !all_asleep(r)) return;
  mac->asleep_mask |= bit;
  report_mask(r->vdev->pdev, mac->asleep_mask, 0);
}

// ---- message 5 -------------------------------------------------------------------

void vdev_create(wal_vdev* v) {
  if (!v || v->ps_ap) return;
  wlan_rec_pool_ctx* c = g_wal_ps_ap.ctx;
  auto* r = c ? static_cast<wal_ps_ap_vdev*>(_pool_alloc(c->small)) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u has no power-save record (pool empty)", v->vdev_id);
    return;
  }
  memset(r, 0, sizeof *r);
  r->vdev = v;
  v->ps_ap = r;
  wal_ps_ap_mac* mac = mac_of(v);
  if (mac && mac->records++ == 0)
    wal_pdev_register_event_handler(v->pdev, wal_ps_ap_pdev_event, nullptr,
                                    (uint32_t)WAL_PS_AP_PDEV_EV_ALL_ASLEEP | (uint32_t)WAL_EVENT_ON_PAUSE);
}

void vdev_delete(wal_vdev* v) {
  wal_egap_proxy_detach(v);
  wal_ps_ap_vdev* r = v ? v->ps_ap : nullptr;
  if (!r) return;
  for (wal_peer* p = v->peer_head; p; p = p->next)
    if (p->ps_buf) wal_ps_ap_peer_delete_instance(p);
  v->ps_ap = nullptr;
  _pool_free(g_wal_ps_ap.ctx->small, r);
  wal_ps_ap_mac* mac = mac_of(v);
  if (!mac) return;
  mac->asleep_mask &= ~vdev_bit(v);
  if (mac->records && --mac->records == 0) {
    wal_pdev_unregister_event_handler(v->pdev, wal_ps_ap_pdev_event, nullptr);
    mac->asleep_mask = 0;
    mac->phase = 0;
  }
}

void peer_param(wal_peer* p, uint32_t param, uint32_t value) {
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p);
  if (!bp) return;
  if (param == WAL_PS_AP_PARAM_UAPSD) {
    // One flag per access category (bits 0-3: voice, video, background,
    // best effort); each sets its two user priorities as trigger- and
    // delivery-enabled.
    static constexpr uint8_t kUps[4] = {0xc0, 0x30, 0x06, 0x09};
    uint32_t tids = 0;
    for (uint32_t ac = 0; ac < 4; ++ac)
      if (value & (1u << ac)) tids |= kUps[ac];
    bp->uapsd = (bp->uapsd & ~0xffffu) | tids | tids << 8;
  } else if (param == WAL_PS_AP_PARAM_MAX_SP) {
    const uint32_t frames = value >= 1 && value <= 3 ? value * 2 : 0;
    bp->flags = (bp->flags & ~(uint32_t)WAL_PS_BUF_MAXSP_MASK) | (frames / 2) << WAL_PS_BUF_MAXSP_SHIFT;
  }
}

void cab_stop(wal_vdev* v, uint32_t reason) {
  wal_ps_ap_vdev* r = v ? v->ps_ap : nullptr;
  if (!r) return;
  r->state &= ~(uint32_t)WAL_PS_AP_VDEV_CAB;
  if (!reason) return;
  // Deliveries that waited for the group frames go on.
  for (wal_peer* p = v->peer_head; p; p = p->next) {
    wal_ps_buf_peer* bp = p->ps_buf;
    if (bp && (bp->flags & WAL_PS_BUF_F_ASLEEP) && (bp->flags & WAL_PS_BUF_F_PSPOLL)) wal_ps_buf_peer_pspoll_continue(bp);
  }
}
}  // namespace

void wal_ps_ap_soc_attach(wlan_rec_pool_ctx* ctx) {
  g_wal_ps_ap.ctx = ctx;
  g_wal_ps_ap.sm = wal_ps_buf_peer_sm_create();
  g_wal_ps_ap.state_reports = 1;
  wlan_thread_msg_handler_register_var_len_buf(WAL_PS_MSG, wal_ps_msg_handler);
}

void wal_ps_msg_handler(void*, void* buf, uint16_t len) {
  wal_ps_msg m;
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: message 5 of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  switch (m.subtype) {
    case WAL_PS_MSG_VDEV_CREATE:
      vdev_create(m.vdev);
      break;
    case WAL_PS_MSG_VDEV_DELETE:
      vdev_delete(m.vdev);
      break;
    case WAL_PS_MSG_PEER_CREATE:
      if (m.vdev && m.vdev->ps_ap) _wal_ps_ap_peer_create_instance(m.vdev->ps_ap, m.peer, m.arg);
      break;
    case WAL_PS_MSG_PEER_DELETE:
      wal_ps_ap_peer_delete_instance(m.peer);
      break;
    case WAL_PS_MSG_PEER_PARAM:
      peer_param(m.peer, m.arg, m.arg2);
      break;
    case WAL_PS_MSG_CAB_STOP:
      cab_stop(m.vdev, m.arg);
      break;
    case WAL_PS_MSG_TDLS_BUF_CREATE:
      wal_ps_tdls_buf_sta_create(buf, len);
      break;
    case WAL_PS_MSG_TDLS_BUF_DELETE:
      wal_ps_tdls_buf_sta_delete(m.vdev, m.peer);
      break;
    default:
      break;  // sub-type 6 and unknown sub-types
  }
  if (m.done) tovu_sem_post(static_cast<tovu_sem_t*>(m.done));
}

wal_peer* wal_ps_ap_own_peer(wal_vdev* v) {
  if (!v) return nullptr;
  const wal_pdev* p = v->pdev;
  if (p && p->pdev_id < 2 && v->self_peer[p->pdev_id]) return v->self_peer[p->pdev_id];
  if (v->bss_peer) return v->bss_peer;
  for (wal_peer* q = v->peer_head; q; q = q->next)
    if (!memcmp(q->mac_addr, v->mac_addr, 6)) return q;
  return nullptr;
}

wal_ps_ap_vdev* wal_ps_ap_vdev_of(wal_vdev* v) { return v ? v->ps_ap : nullptr; }
wal_ps_buf_peer* wal_ps_buf_peer_of(wal_peer* p) { return p ? p->ps_buf : nullptr; }

// ---- instances ---------------------------------------------------------------------

wal_ps_buf_peer* _wal_ps_ap_peer_create_instance(wal_ps_ap_vdev* r, wal_peer* p, uint32_t aid) {
  if (!r || !p) return nullptr;
  if (p == own_peer(r->vdev)) return nullptr;
  // The association id comes from the host: one the bitmap cannot hold
  // gets no instance.
  if (aid > WAL_PS_AP_AID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u peer association id %u above %u refused", r->vdev->vdev_id, aid,
             WAL_PS_AP_AID_MAX);
    ++g_wal_ps_ap.refused;
    return nullptr;
  }
  if (p->ps_buf) wal_ps_ap_peer_delete_instance(p);
  auto* bp = static_cast<wal_ps_buf_peer*>(_pool_alloc(g_wal_ps_ap.ctx->big));
  if (!bp) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u association id %u has no power-save instance (pool empty)",
             r->vdev->vdev_id, aid);
    return nullptr;
  }
  memset(bp, 0, sizeof *bp);
  bp->vrec = r;
  bp->peer = p;
  bp->aid = (uint16_t)aid;
  bp->flags = (uint32_t)WAL_PS_BUF_TRIG_SEQ_NONE << WAL_PS_BUF_TRIG_SEQ_SHIFT;
  sm_instance_init(g_wal_ps_ap.sm, &bp->sm);
  p->ps_buf = bp;
  ++r->peers;
  wal_ps_buf_peer_set_monitor(bp, WAL_PS_BUF_MONITOR_AWAKE);
  all_asleep_joined(r);
  return bp;
}

void wal_ps_ap_peer_delete_instance(wal_peer* p) {
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p);
  if (!bp) return;
  if (bp->tdls) {
    wal_ps_tdls_buf_sta_delete(p->vdev, p);
    return;
  }
  if (bp->flags & WAL_PS_BUF_F_ASLEEP) {
    const uint32_t awake = 0;
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &awake, sizeof awake);
  }
  wal_ps_buf_peer_set_monitor(bp, 0);
  wal_ps_ap_vdev* r = bp->vrec;
  if (r->peers) --r->peers;
  p->ps_buf = nullptr;
  _pool_free(g_wal_ps_ap.ctx->big, bp);
  all_asleep_left(r);
}

void wal_ps_ap_report_state(wal_ps_buf_peer* bp, uint32_t state) {
  if (!g_wal_ps_ap.state_reports || !bp || !bp->peer || !bp->vrec) return;
  wal_vdev* v = bp->vrec->vdev;
  wal_ps_up_msg m = {};
  m.subtype = WAL_PS_UP_MSG_PEER_STATE;
  m.arg = state;
  m.vdev_id = v->vdev_id;
  memcpy(m.mac, bp->peer->mac_addr, sizeof m.mac);
  post_up(v->pdev, m);
}

void wal_ps_ap_pdev_event(void* obj, wal_pdev_event* ev, void*) {
  auto* pd = static_cast<wal_pdev*>(obj);
  if (!pd || !ev || pd->pdev_id >= WAL_PS_AP_MACS || !pd->vdev_by_id) return;
  wal_ps_ap_mac& mac = g_wal_ps_ap.mac[pd->pdev_id];
  uint32_t active = 0, asleep = 0;
  for (uint32_t i = 0; i < pd->max_vdevs; ++i) {
    const wal_vdev* v = pd->vdev_by_id[i];
    if (!v || v->type != WAL_VDEV_TYPE_AP || !v->ps_ap) continue;
    active |= vdev_bit(v);
    if (all_asleep(v->ps_ap)) asleep |= vdev_bit(v);
  }
  switch (ev->data[0]) {
    case WAL_PS_AP_ALL_ASLEEP_CHECK: {
      const uint32_t added = asleep & ~mac.asleep_mask;
      mac.asleep_mask = asleep;
      if (!added) return;
      report_mask(pd, asleep, 0);
      mac.phase = 1;
      return;
    }
    case WAL_PS_AP_ALL_ASLEEP_WITHDRAW:
      if (!mac.asleep_mask) return;
      report_mask(pd, active, 1);
      mac.asleep_mask = 0;
      mac.phase = 2;
      return;
    default:
      return;
  }
}

// ---- TIM and the sleeping count -------------------------------------------------------

void wal_ps_buf_peer_update_tim(wal_ps_buf_peer* bp) {
  const uint32_t delivery = (bp->uapsd >> 8) & 0xff;
  uint32_t set = delivery == 0xff ? delivery : (0xffu & ~delivery);
  if (delivery != 0xff && (set & 1)) set |= 1u << WAL_PS_TID_GROUP_A;
  bool any = false;
  for (uint32_t tid = 0; tid < 32 && !any; ++tid)
    if (set & (1u << tid)) any = wal_peer_tid_get_queued(bp->peer, tid) + wal_peer_tid_get_cnt8(bp->peer, tid) != 0;
  tim_set(bp->vrec, bp->aid, any && (bp->flags & WAL_PS_BUF_F_ASLEEP));
}

void wal_ps_buf_peer_clear_tim(wal_ps_buf_peer* bp) { tim_set(bp->vrec, bp->aid, false); }

uint32_t wal_ps_ap_get_tim(wal_vdev* v, uint8_t* out) {
  wal_ps_ap_vdev* r = wal_ps_ap_vdev_of(v);
  if (!r) {
    memset(out, 0, WAL_PS_TIM_BYTES);
    return 0;
  }
  for (wal_peer* p = v->peer_head; p; p = p->next)
    if (p->ps_buf && p != own_peer(v) && (p->ps_buf->flags & WAL_PS_BUF_F_ASLEEP)) wal_ps_buf_peer_update_tim(p->ps_buf);
  memcpy(out, r->tim, WAL_PS_TIM_BYTES);
  const uint32_t changed = (r->state & WAL_PS_AP_VDEV_TIM_CHANGED) ? 1 : 0;
  r->state &= ~(uint32_t)WAL_PS_AP_VDEV_TIM_CHANGED;
  return changed;
}

// While a station sleeps the vdev's own peer keeps its group frames for
// the DTIM beacon.
// Green AP's watch follows the count.
void wal_ps_ap_peer_enter_ps(wal_ps_ap_vdev* r) {
  if (r->sleeping++ == 0)
    if (wal_peer* own = own_peer(r->vdev)) wal_core_connection_pause_enable(own, WAL_PS_PAUSE_MODULE, GROUP_TIDS, 0);
  wal_egap_proxy_sleep_count(r->vdev, r->sleeping);
}
void wal_ps_ap_peer_exit_ps(wal_ps_ap_vdev* r) {
  if (!r->sleeping) return;
  if (--r->sleeping == 0)
    if (wal_peer* own = own_peer(r->vdev)) wal_core_connection_pause_disable(own, WAL_PS_PAUSE_MODULE, GROUP_TIDS);
  wal_egap_proxy_sleep_count(r->vdev, r->sleeping);
}

// ---- received frames ---------------------------------------------------------------

uint32_t wal_ps_pm_bit_changed(uint32_t asleep, uint16_t fc, uint32_t* new_bit) {
  const uint32_t pm = (fc & FC_PM) ? 1 : 0;
  const uint32_t subtype = (fc >> FC_SUBTYPE_SHIFT) & 0xf;
  *new_bit = asleep;
  switch (fc & FC_TYPE_MASK) {
    case FC_TYPE_DATA:
      break;
    case FC_TYPE_MGMT:
      if (subtype == SUBTYPE_AUTH && asleep) {
        *new_bit = 0;
        return 1;
      }
      if (subtype != SUBTYPE_DISASSOC && subtype != SUBTYPE_DEAUTH && subtype != SUBTYPE_ACTION) return 0;
      break;
    default:
      return 0;  // control frames never change it
  }
  if (pm == asleep) return 0;
  *new_bit = pm;
  return 1;
}

void wal_ps_buf_peer_data_event(wal_peer* p, const uint32_t* record) {
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p);
  if (!bp || !record) return;
  const uint32_t ev = record[0];
  if (ev == WAL_PS_DATA_EV_RELEASED) {
    if (bp->monitor & WAL_PS_BUF_MON_TX_DONE) {
      const uint32_t tid = record[1];
      wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_RELEASED, &tid, sizeof tid);
    }
    return;
  }
  if (ev == WAL_PS_DATA_EV_ENQUEUE) {
    if ((bp->flags & WAL_PS_BUF_F_ASLEEP) && !bp->start_ms) {
      bp->start_ms = cmnos_get_time_ms();
      // A sleeping TDLS peer hears of its first buffered frame by a PTI.
      if (bp->tdls && bp->send_pti) {
        bp->pti_token = (uint8_t)(bp->pti_token + 1);
        if (bp->send_pti(p, bp->pti_token) != 0)
          WLAN_MSG(MSG_LEGACY_MED, "ps tdls: PTI token %u not sent", bp->pti_token);
      }
    }
    return;
  }
  if (ev != WAL_PS_DATA_EV_RX) return;
  uint8_t hdr[WAL_PS_RX_HDR_BYTES];
  memcpy(hdr, reinterpret_cast<const uint8_t*>(record) + WAL_PS_RX_HDR_OFFSET, sizeof hdr);
  const uint16_t fc = rd16(hdr);
  wal_egap_rx_hook(p->vdev, record, WAL_PS_RX_HDR_OFFSET + WAL_PS_RX_HDR_BYTES, fc);
  const uint32_t asleep = (bp->flags & WAL_PS_BUF_F_ASLEEP) ? 1 : 0;
  uint32_t bit = 0;
  bp->last_ms = cmnos_get_time_ms();
  if (wal_ps_pm_bit_changed(asleep, fc, &bit)) {
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &bit, sizeof bit);
    return;
  }
  if (!asleep) return;
  if ((fc & FC_TYPE_MASK) == FC_TYPE_DATA) {
    const uint32_t w[3] = {fc, (uint32_t)rd16(hdr + HDR_SEQ) >> 4, (fc & 0x80) ? hdr[HDR_QOS] & 0xfu : 0u};
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_RX_DATA, w, sizeof w);
  } else {
    const uint32_t w[2] = {fc, rd16(hdr + 2)};
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_RX_MGMT, w, sizeof w);
  }
}

void wal_ps_buf_peer_set_monitor(wal_ps_buf_peer* bp, uint32_t set) {
  uint32_t mask = 0;
  if (set & WAL_PS_BUF_MON_ENQUEUE) mask |= WAL_PS_DATA_EV_ENQUEUE;
  if (set & WAL_PS_BUF_MON_RX) mask |= WAL_PS_DATA_EV_RX;
  if (set & WAL_PS_BUF_MON_TX_DONE) mask |= WAL_PS_DATA_EV_RELEASED;
  if (bp->monitor) wal_unregister_data_event_notif(bp->peer, nullptr, wal_ps_buf_peer_data_event);
  bp->monitor = set;
  if (mask && wal_register_data_event_notif(bp->peer, nullptr, wal_ps_buf_peer_data_event, mask) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: association id %u: no data-event notifier (set %#x)", bp->aid, set);
}

// ---- the TDLS buffer station ------------------------------------------------------

namespace {
// Each access category of the QoS information sets its two user priorities.
constexpr uint8_t kTdlsUps[4] = {0xc0, 0x30, 0x06, 0x09};  // voice, video, background, best effort
// The access-category fields of trigger and null frames (bits 16-17, 18-19):
// the first flagged category in the order background, best effort, video, voice.
uint32_t ac_field(uint32_t qos) {
  static constexpr uint8_t kOrder[4] = {2, 3, 1, 0};  // QoS bits of BK, BE, VI, VO
  for (uint32_t i = 0; i < 4; ++i)
    if (qos & (1u << kOrder[i])) return i;
  return 0;
}
}  // namespace

uint32_t wal_ps_tdls_uapsd_word(uint32_t qos) {
  uint32_t tids = 0;
  for (uint32_t ac = 0; ac < 4; ++ac)
    if (qos & (1u << ac)) tids |= kTdlsUps[ac];
  const uint32_t f = ac_field(qos);
  return tids | tids << 8 | f << 16 | f << 18;
}

uint32_t wal_ps_tdls_max_sp_code(uint32_t qos) { return (qos >> 5) & 3; }

wal_ps_buf_peer* wal_ps_buf_peer_create_tdls(wal_peer* p) {
  wlan_rec_pool_ctx* c = g_wal_ps_ap.ctx;
  auto* bp = c && g_wal_ps_ap.sm ? static_cast<wal_ps_buf_peer*>(_pool_alloc(c->big)) : nullptr;
  if (!bp) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps tdls: peer %u has no buffer-station instance", p ? p->peer_id : 0xffffu);
    return nullptr;
  }
  memset(bp, 0, sizeof *bp);
  bp->peer = p;
  bp->tdls = 1;
  bp->flags = (uint32_t)WAL_PS_BUF_TRIG_SEQ_NONE << WAL_PS_BUF_TRIG_SEQ_SHIFT;
  sm_instance_init(g_wal_ps_ap.sm, &bp->sm);
  p->ps_buf = bp;
  wal_ps_buf_peer_set_monitor(bp, WAL_PS_BUF_MONITOR_AWAKE);
  return bp;
}

namespace {
// Received data and null frames of the TDLS peer: the lower MAC's PTI
// answer check (the peer that answers is awake again).
constexpr uint32_t kTdlsRxEvents = 0x40000040;
void ps_tdls_rx_event(wal_peer* peer, const uint32_t* record) { wal_core_ps_tdls_rx_notify(peer, record); }
}  // namespace

void wal_ps_tdls_buf_sta_create(const void* buf, uint32_t len) {
  wal_ps_tdls_create_msg m;
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps tdls: create message of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  wal_peer* p = m.m.peer;
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps tdls: create message without peer dropped");
    return;
  }
  if (p->ps_buf) {
    WLAN_MSG(MSG_LEGACY_MED, "ps tdls: peer %u already has its instance", p->peer_id);
    return;
  }
  wal_ps_buf_peer* bp = wal_ps_buf_peer_create_tdls(p);
  if (!bp) return;
  const uint32_t qos = m.m.arg & 0xff;
  bp->uapsd = wal_ps_tdls_uapsd_word(qos);
  bp->flags = (bp->flags & ~(uint32_t)WAL_PS_BUF_MAXSP_MASK) | wal_ps_tdls_max_sp_code(qos) << WAL_PS_BUF_MAXSP_SHIFT;
  bp->send_pti = m.send_pti;
  bp->tdls_flags = (uint8_t)(m.m.arg2 & (WAL_PS_TDLS_CFG_A | WAL_PS_TDLS_CFG_B));
  if (wal_register_data_event_notif(p, nullptr, ps_tdls_rx_event, kTdlsRxEvents) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "ps tdls: peer %u: no received-data notifier", p->peer_id);
  WLAN_MSG(MSG_LEGACY_MED, "ps tdls: peer %u buffer station, U-APSD 0x%x", p->peer_id, bp->uapsd);
}

void wal_ps_tdls_buf_sta_delete(wal_vdev* v, wal_peer* p) {
  wal_ps_buf_peer* bp = p ? p->ps_buf : nullptr;
  if (!v || !bp || !bp->tdls) return;
  if (bp->flags & WAL_PS_BUF_F_ASLEEP) {
    const uint32_t awake = 0;
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &awake, sizeof awake);
  }
  (void)wal_unregister_data_event_notif(p, nullptr, ps_tdls_rx_event);
  wal_ps_buf_peer_set_monitor(bp, 0);
  bp->send_pti = nullptr;
  p->ps_buf = nullptr;
  _pool_free(g_wal_ps_ap.ctx->big, bp);
}
