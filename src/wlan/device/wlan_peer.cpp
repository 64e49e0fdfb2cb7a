// The device-wide peer table and the peer lifecycle.
//
//   create (WLAN RT): wlan_alloc_new_peer
//     live row of (vdev, address)? -> one more reference (null when it is
//       being deleted, or a station's BSS peer asked again)
//     else take the first free row, the PM requester and the rate node,
//       then the lower-MAC peer (wal_peer_alloc reports its id to the host
//       as a peer map); a refused lower-MAC peer undoes the row
//   drop (WLAN RT): wlan_free_peer
//     references left -> a pending host delete is answered (0x6007) now
//     last one -> deleted bit, vote released, notifications, then
//       wal_peer_free (the row stays until the confirmation)
//   confirmation (thread message 11, the pdev's thread):
//     wlan_peer_delete_conf_msg_hdlr -> 0x6007 for a pending host delete,
//       the lower MAC's and rate control's contexts go, the row is zeroed,
//       and a vdev waiting for its peers completes its delete
//
// What the host or the air may get wrong is refused, never fatal: the
// all-zero address (it marks a free row), an undefined peer type, a create
// with every row in use, a second BSS peer for an address, and dropping
// the last reference of an active access point's BSS peer (the peer stays
// and a pending host delete is answered when the peer finally goes).
//
// Taking a free row, dropping a reference and zeroing a row run under the
// device lock (wlan_vdev_lock), so that a create on "WLAN RT" never sees a
// row that the confirmation on the pdev's thread is zeroing.
#include "wlan/device/obj/wlan_peer.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_peer.h"

CMNOS_ASSERT_FILE("wlan_peer");

static_assert(sizeof(wlan_peer) <= WLAN_PEER_ROW_BYTES, "a peer row fits the table's row size");

WLAN_BSS uint32_t g_wlan_peer_sta_other_deletes;
// Set while the vdev code takes a self peer (the rows the host did not count).
WLAN_BSS uint8_t wlan_peer_self_alloc;

namespace {
// Releases the peer's rate nodes.
void free_rc_nodes(wlan_peer* p) {
  rate_node* n = static_cast<rate_node*>(p->rc_node);
  RATE_peer_ctxt_free(p, &n);
  p->rc_node = nullptr;
}
constexpr uint32_t WLAN_PM_REQ_PEER = 23;
constexpr uint32_t DIAG_PEER_EVENT = 2757, DIAG_PEER_EVENT_BYTES = 12;
constexpr uint32_t DIAG_PEER_COUNT = 2755, DIAG_PEER_COUNT_BYTES = 13;
constexpr uint8_t NDATA_RC_NONE = 0xff;
constexpr uint16_t VDEV_ACTIVE_BITS = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;

bool is_zero(const uint8_t* m) {
  static constexpr uint8_t z[6] = {};
  return memcmp(m, z, 6) == 0;
}

bool defined_type(uint8_t t) {
  return t == WLAN_PEER_TYPE_SELF || t == WLAN_PEER_TYPE_BSS || t == WLAN_PEER_TYPE_STA ||
         t == WLAN_PEER_TYPE_INTERNAL || t == WLAN_PEER_TYPE_HIDDEN;
}

wlan_peer* table(wlan_dev* d) { return d ? static_cast<wlan_peer*>(d->peer_table) : nullptr; }
uint32_t rows(const wlan_dev* d) {
  if (!d || !d->peer_table) return 0;
  return d->peer_rows < WLAN_MAX_PEER_ROWS ? d->peer_rows : (uint32_t)WLAN_MAX_PEER_ROWS;
}
bool used(const wlan_peer* p) { return !is_zero(p->mac_addr); }

void* pm_arbiter_of(wlan_dev* d, uint32_t mac) {
  wlan_pdev* p = mac < WAL_MAX_MACS ? d->pdev[mac] : nullptr;
  return p ? p->pm_arbiter : nullptr;
}
wal_pdev* wal_pdev_of(wlan_vdev* v) { return v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr; }

void mac_words(const uint8_t* m, uint32_t* w0, uint32_t* w1) {
  *w0 = wlan_get_le32(m);
  *w1 = wlan_get_le16(m + 4);
}

void notify(wlan_vdev* v, uint32_t code, const wlan_peer* p) {
  wlan_vdev_event ev = {code, p->row_index, v->id};
  wlan_vdev_deliver_notif(v, &ev);
}

uint8_t live_peer_count(wlan_vdev* v) { return wlan_vdev_get_peer_count(v); }

void diag_peer_event(wlan_vdev* v, const wlan_peer* p, uint8_t deleted) {
  uint8_t b[DIAG_PEER_EVENT_BYTES] = {};
  b[0] = (uint8_t)(p->mac_id + 1);
  b[1] = v->chan ? (uint8_t)wlan_freq_to_chan(v->chan->mhz) : 0;
  b[2] = v->id;
  b[3] = v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO ? 33 : 1;
  b[4] = deleted;
  const uint8_t n = live_peer_count(v);
  b[5] = deleted ? (uint8_t)(n ? n - 1 : 0) : n;
  memcpy(b + 6, p->mac_addr, 6);
  wdiag_event_payload(DIAG_PEER_EVENT, sizeof b, b);
}

bool is_self_peer(const wlan_peer* p) {
  const wlan_vdev* v = p->vdev;
  return v && (v->self_peers[0] == p || v->self_peers[1] == p);
}
// Rows of peers other than the vdevs' self peers: the host's, which its
// configured peer count bounds (the other rows are the vdevs' self peers).
uint32_t host_rows(wlan_dev* d) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < rows(d); ++i) n += used(&table(d)[i]) && !is_self_peer(&table(d)[i]);
  return n;
}

void clear_vdev_refs(wlan_vdev* v, wlan_peer* p) {
  if (v->bss_peer == p) v->bss_peer = nullptr;
  for (void*& s : v->self_peers)
    if (s == p) s = nullptr;
}

// WMI events go out on "WLAN RT"; from another thread they travel as
// thread message 62. false when no buffer was had (logged by the caller).
bool send_event(uint32_t id, const uint8_t* payload, uint32_t len) {
  const int32_t self = cmnos_thread_self_id();
  if (self < 0 || self == (int32_t)WLAN_THREAD_RT || cmnos_thread_started_count() == 0) {
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
    if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
    if (!ev) return false;
    memcpy(wmi_event_payload(ev), payload, len);
    wmi_event_send_or_free(ev, id, len);
    return true;
  }
  const wmi_send_evt_msg h = {id, (uint16_t)len, (uint16_t)WMI_EVT_CLASS_LARGE_3};
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  uint8_t* m = static_cast<uint8_t*>(cmnos_thread_msg_buf_try_alloc(rt, WMI_MSG_SEND_EVT, sizeof h + len));
  if (!m) return false;
  memcpy(m, &h, sizeof h);
  memcpy(m + sizeof h, payload, len);
  cmnos_thread_msg_buf_send(rt);
  return true;
}

void send_delete_resp(wlan_vdev* v, const wlan_peer* p) {
  uint32_t w0, w1;
  mac_words(p->mac_addr, &w0, &w1);
  wlan_vdev_send_peer_delete_resp_event(v->id, 0, w0, w1);
}
}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------

wlan_peer* wlan_alloc_new_peer(wlan_vdev* v, const uint8_t* mac, uint8_t t) {
  if (!v || !mac) return nullptr;
  wlan_dev* d = v->dev;
  if (is_zero(mac)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer create on vdev %u refused: the all-zero address", v->id);
    return nullptr;
  }
  if (!defined_type(t)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer create on vdev %u refused: peer type %#x", v->id, t);
    return nullptr;
  }
  wlan_vdev_lock();
  // A peer of the address exists: take another reference.
  if (wlan_peer* p = wlan_vdev_find_peer(v, mac)) {
    ++p->ref_count;
    WLAN_MSG(MSG_LEGACY_MED, "peer row %u of vdev %u: %u references", p->row_index, v->id, p->ref_count);
    wlan_peer* out = p;
    if (p->delete_flags & WLAN_PEER_DEL_DELETED) {
      // The row is in teardown: the reference taken here is never used.
      --p->ref_count;
      out = nullptr;
    } else if (v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE &&
               (p->type == WLAN_PEER_TYPE_BSS || p->type == WLAN_PEER_TYPE_INTERNAL)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "station vdev %u: BSS peer row %u asked again (created at %u)", v->id,
               p->row_index, (uint32_t)p->create_time);
      --p->ref_count;
      out = nullptr;
    }
    wlan_vdev_unlock();
    return out;
  }
  // A second BSS peer for the address on another MAC of the vdev.
  if (t == WLAN_PEER_TYPE_BSS)
    for (uint32_t i = 0; i < rows(d); ++i) {
      const wlan_peer* q = &table(d)[i];
      if (q->vdev == v && q->type == WLAN_PEER_TYPE_BSS && memcmp(q->mac_addr, mac, 6) == 0) {
        WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: a second BSS peer for the address refused", v->id);
        wlan_vdev_unlock();
        return nullptr;
      }
    }
  // The peer type and the row to start from.
  uint32_t start = 0;
  const bool own = memcmp(mac, v->mac_addr, 6) == 0;
  if (v->type == WLAN_VDEV_TYPE_STA) {
    if (t == WLAN_PEER_TYPE_SELF && !own) t = WLAN_PEER_TYPE_BSS;
  } else if (v->type == WLAN_VDEV_TYPE_AP) {
    if (v->state_flags & WLAN_VDEV_ST_UP) start = 1;
  } else if (v->type == WLAN_VDEV_TYPE_IBSS) {
    t = own ? WLAN_PEER_TYPE_BSS : WLAN_PEER_TYPE_SELF;
  }
  // The host keeps within the peer count it configured: the rows beyond
  // it are the self peers of the vdevs it may still create.
  if (!wlan_peer_self_alloc && host_rows(d) >= d->host_peers) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer create on vdev %u refused: %u peers, the configured count", v->id, host_rows(d));
    wlan_vdev_unlock();
    return nullptr;
  }
  wlan_peer* p = nullptr;
  for (uint32_t i = start; i < rows(d); ++i)
    if (!used(&table(d)[i])) {
      p = &table(d)[i];
      break;
    }
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer create on vdev %u refused: all %u rows in use", v->id, rows(d));
    wlan_vdev_unlock();
    return nullptr;
  }
  memset(p, 0, sizeof *p);
  memcpy(p->mac_addr, mac, 6);
  p->row_index = (uint16_t)(p - table(d));
  p->ref_count = 1;
  p->vdev = v;
  p->mac_id = v->mac_id;
  wlan_vdev_unlock();
  if (t != WLAN_PEER_TYPE_HIDDEN) {
    if (t == WLAN_PEER_TYPE_INTERNAL) p->kind = 1;
    if (!p->pm_req) p->pm_req = wlan_pm_arbiter_create_instance(pm_arbiter_of(d, v->mac_id), WLAN_PM_REQ_PEER, v->id);
  }
  p->type = t;
  // A hidden peer (0x81) has no rate-control node either.
  if (v->type != WLAN_VDEV_TYPE_MONITOR && t != WLAN_PEER_TYPE_HIDDEN) p->rc_node = RATE_NodeInit(p, nullptr, t, v->type);
  // Allocate the lower MAC's peer.
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  const uint8_t* bss_mac = t == WLAN_PEER_TYPE_STA && bss ? bss->mac_addr : nullptr;
  const int rc = wal_peer_alloc(v->wal, &p->wal, mac, bss_mac, p, t, wal_pdev_of(v));
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer create on vdev %u: the lower MAC refused (%d)", v->id, rc);
    p->wal = nullptr;
    wlan_free_peer(v, p);
    return nullptr;
  }
  // Non-data rate, and the BSS peer of the vdev.
  wal_rc_peer_set_non_data_rc(p->wal, NDATA_RC_NONE);
  if (t == WLAN_PEER_TYPE_BSS) {
    v->bss_peer = p;
    if (v->type == WLAN_VDEV_TYPE_IBSS) {
      if (v->mac_id < 2) v->self_peers[v->mac_id] = p;
      wlan_vdev_update_bss_peer_param0(v, p);
    } else if (v->type != WLAN_VDEV_TYPE_STA) {
      return p;
    }
  }
  const bool sta = v->type == WLAN_VDEV_TYPE_STA;
  if ((sta && (t == WLAN_PEER_TYPE_BSS || t == WLAN_PEER_TYPE_STA)) ||
      (!sta && t != WLAN_PEER_TYPE_BSS && t != WLAN_PEER_TYPE_HIDDEN)) {
    notify(v, WLAN_VDEV_EV_PEER_CREATE, p);
    diag_peer_event(v, p, 0);
  }
  return p;
}

wlan_peer* wlan_alloc_new_peer_on_mac(wlan_vdev* v, const uint8_t* mac, uint8_t t, uint8_t mac_id) {
  const uint8_t old = v->mac_id;
  v->mac_id = mac_id;
  wlan_peer* p = wlan_alloc_new_peer(v, mac, t);
  if (p) p->mac_id = mac_id;
  v->mac_id = old;
  if (mac_id != old) wlan_vdev_mac_reevaluate(old);
  return p;
}

int wlan_free_peer(wlan_vdev* v, wlan_peer* p) {
  // A row in teardown has no reference left to drop.
  if (!v || !p || !used(p) || (p->delete_flags & WLAN_PEER_DEL_DELETED)) return -1;
  // Log the release and take the vdev lock.
  WLAN_MSG(MSG_LEGACY_MED, "peer row %u of vdev %u: drop one of %u references", p->row_index, v->id, p->ref_count);
  wlan_vdev_lock();
  if (p->ref_count <= 1 && v->type == WLAN_VDEV_TYPE_AP && p == v->bss_peer &&
      (v->state_flags & VDEV_ACTIVE_BITS) == VDEV_ACTIVE_BITS) {
    // The access point still runs on its BSS peer: the peer stays; a
    // pending host delete is answered when the peer goes.
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: the last reference of the active access point's BSS peer kept", v->id);
    wlan_vdev_unlock();
    return -1;
  }
  // Other references remain: drop one.
  if (p->ref_count > 1) {
    --p->ref_count;
    const bool answer = p->delete_flags & WLAN_PEER_DEL_HOST_PENDING;
    p->delete_flags &= (uint8_t)~WLAN_PEER_DEL_HOST_PENDING;
    wlan_vdev_unlock();
    if (answer) send_delete_resp(v, p);
    return 0;
  }
  // The last reference: mark the peer deleted.
  p->ref_count = 0;
  p->delete_flags |= WLAN_PEER_DEL_DELETED;
  wlan_vdev_unlock();
  if (p->wal && p->pm_req) {
    const uint32_t mac = p->type == WLAN_PEER_TYPE_INTERNAL ? p->mac_id : v->mac_id;
    // Request 0: the MAC stays awake until the lower MAC confirms (the
    // requester goes with the row).
    wlan_pm_arbiter_request(pm_arbiter_of(v->dev, mac), p->pm_req, WLAN_PM_HOLD_AWAKE);
  }
  // Count the delete by vdev and peer type.
  const bool sta = v->type == WLAN_VDEV_TYPE_STA;
  if (sta && p != v->bss_peer && p->type != WLAN_PEER_TYPE_STA) ++g_wlan_peer_sta_other_deletes;
  if (v->type == WLAN_VDEV_TYPE_AP && (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED &&
      p->type != WLAN_PEER_TYPE_BSS && p->type != WLAN_PEER_TYPE_HIDDEN && v->assoc_sta_count)
    --v->assoc_sta_count;
  // Tell the listeners the peer goes.
  const bool is_bss = p == v->bss_peer;
  if (!((!sta && is_bss) || (sta && p->type == WLAN_PEER_TYPE_HIDDEN))) {
    notify(v, WLAN_VDEV_EV_PEER_FREE, p);
    diag_peer_event(v, p, 1);
  }
  if (v->type != WLAN_VDEV_TYPE_MONITOR && !is_bss && p->type != WLAN_PEER_TYPE_HIDDEN) RATE_GroupCastUpdate(v, p, nullptr);
  // Without a lower-MAC peer, free it here.
  if (!p->wal) {
    wlan_vdev_lock();
    clear_vdev_refs(v, p);
    if (p->rc_node) free_rc_nodes(p);
    if (p->pm_req) wlan_pm_arbiter_delete_instance(pm_arbiter_of(v->dev, p->mac_id), p->pm_req);
    memset(p, 0, sizeof *p);
    wlan_vdev_unlock();
    return 0;
  }
  wal_peer_free(p->wal);
  return 0;
}

namespace {
// The second form of the delete confirmation's message: a power requester
// of the peer or its vdev, deleted on "WLAN RT", whose arbiter takes calls
// on that thread only (the confirmations run on the pdev's pause thread).
constexpr uint64_t DELETE_CONF_PM_REQ = 1;
}  // namespace

void wlan_dev_pm_req_delete(void* arbiter, void* req) {
  const int32_t self = cmnos_thread_self_id();
  if (self < 0 || self == (int32_t)WLAN_THREAD_RT || cmnos_thread_started_count() == 0) {
    wlan_pm_arbiter_delete_instance(arbiter, req);
    return;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), WAL_PEER_THREAD_MSG_DELETE_CONF, (uint32_t)self,
                               DELETE_CONF_PM_REQ, arbiter, req);
}

void wlan_peer_delete_conf_msg_hdlr(void*, uint32_t, uint64_t kind, void* wp, void* req) {
  if (kind == DELETE_CONF_PM_REQ) {
    CMNOS_ASSERT_THREAD(WLAN_THREAD_RT);
    wlan_pm_arbiter_delete_instance(wp, req);
    return;
  }
  wal_peer* w = static_cast<wal_peer*>(wp);
  // What the lower MAC confirms must be a peer it is freeing, on its pdev's thread.
  if (!w) cmnos_assert("wlan_peer", "wlan_peer_delete_conf_msg_hdlr", __LINE__);
  if (!w->delete_pending) cmnos_assert("wlan_peer", "wlan_peer_delete_conf_msg_hdlr", __LINE__);
  const int32_t self = cmnos_thread_self_id();
  if (self >= 0 && cmnos_thread_started_count() && (uint32_t)self != wal_peer_pdev_thread(w))
    cmnos_assert("wlan_peer", "wlan_peer_delete_conf_msg_hdlr", __LINE__);
  wlan_peer* p = static_cast<wlan_peer*>(w->upper);
  wlan_vdev* v = p ? p->vdev : nullptr;
  if (!p || !v) cmnos_assert("wlan_peer", "wlan_peer_delete_conf_msg_hdlr", __LINE__);
  // Under the vdev lock, whether the host waits for an answer.
  wlan_vdev_lock();
  p->delete_conf_time = 0;  // the time-stamp switch is off
  const bool answer = p->delete_flags & WLAN_PEER_DEL_HOST_PENDING;
  uint32_t w0, w1;
  mac_words(p->mac_addr, &w0, &w1);
  p->delete_flags &= (uint8_t)~(WLAN_PEER_DEL_HOST_PENDING | WLAN_PEER_DEL_DELETED);
  // Clear the vdev's references to the peer.
  clear_vdev_refs(v, p);
  // Confirm the lower MAC's delete; free the rate nodes and the power request.
  wal_peer_delete_conf_msg_hdlr(w);
  p->wal = nullptr;
  if (v->type != WLAN_VDEV_TYPE_MONITOR && p->rc_node) free_rc_nodes(p);
  if (p->pm_req) wlan_dev_pm_req_delete(pm_arbiter_of(v->dev, p->mac_id), p->pm_req);
  // Clear the row and answer the host.
  memset(p, 0, sizeof *p);
  wlan_vdev_unlock();
  if (answer) wlan_vdev_send_peer_delete_resp_event(v->id, 0, w0, w1);
  wlan_peer_send_count_diag_event();
  // A vdev delete waiting for this peer goes on.
  wlan_vdev_lock();
  if (v->flags2 & WLAN_VDEV_F2_DELETE_PENDING) wlan_vdev_delete_conf_msg_hdlr(v);
  wlan_vdev_unlock();
}

// ---- events -------------------------------------------------------------------------------

// Delete responses owed for want of an event buffer. The host learns that a
// delete ended only from 0x6007, so an answer that found no buffer (here, or
// on "WLAN RT" for another thread's answer) is kept in order and sent from
// "WLAN RT" once a pooled event buffer comes back; an answer that comes while
// others are owed queues behind them, so the host hears them in the order
// the deletes ended. The ring is kept under the vdev lock; only "WLAN RT"
// takes answers off it.
namespace {
constexpr uint32_t WLAN_PEER_OWED_MAX = 32;
struct wlan_peer_owed_resp {
  uint32_t vdev_id, mac0, mac1;
};
WLAN_BSS wlan_peer_owed_resp wlan_peer_owed[WLAN_PEER_OWED_MAX];
WLAN_BSS uint32_t wlan_peer_owed_head;
WLAN_BSS uint32_t wlan_peer_owed_count;
WLAN_BSS uint32_t wlan_peer_owed_flushing;  // set while "WLAN RT" sends them (a send may complete at once)

void delete_resp_payload(uint8_t* b, const wlan_peer_owed_resp& r) {
  wmi_tlv_writer w = {b, WMI_PEER_DELETE_RESP_LEN};
  w.tlv(WMITLV_TAG_PEER_DELETE_RESP_EVENT, WMI_PEER_DELETE_RESP_LEN - 4);
  w.u32(r.vdev_id);
  w.u32(r.mac0);
  w.u32(r.mac1 & 0xffff);
}

bool owe_delete_resp(const wlan_peer_owed_resp& r) {
  wlan_vdev_lock();
  const bool room = wlan_peer_owed_count < WLAN_PEER_OWED_MAX;
  if (room) wlan_peer_owed[(wlan_peer_owed_head + wlan_peer_owed_count++) % WLAN_PEER_OWED_MAX] = r;
  wlan_vdev_unlock();
  if (room)
    WLAN_MSG(MSG_LEGACY_MED, "peer delete response of vdev %u: no event buffer, kept until one frees", r.vdev_id);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "peer delete response of vdev %u: no event buffer and %u owed, dropped", r.vdev_id,
             WLAN_PEER_OWED_MAX);
  return room;
}

uint32_t owed_count(void) {
  wlan_vdev_lock();
  const uint32_t n = wlan_peer_owed_count;
  wlan_vdev_unlock();
  return n;
}
}  // namespace

void wlan_peer_send_owed_delete_resps(void) {
  const int32_t self = cmnos_thread_self_id();
  const bool rt = self < 0 || self == (int32_t)WLAN_THREAD_RT || cmnos_thread_started_count() == 0;
  if (!rt || wlan_peer_owed_flushing) return;
  wlan_peer_owed_flushing = 1;
  for (;;) {
    wlan_vdev_lock();
    const bool any = wlan_peer_owed_count != 0;
    const wlan_peer_owed_resp r = wlan_peer_owed[wlan_peer_owed_head];
    wlan_vdev_unlock();
    if (!any) break;
    uint8_t b[WMI_PEER_DELETE_RESP_LEN];
    delete_resp_payload(b, r);
    if (!send_event(WMI_PEER_DELETE_RESP_EVENTID, b, sizeof b)) break;  // still none: the next free tries again
    wlan_vdev_lock();
    wlan_peer_owed_head = (wlan_peer_owed_head + 1) % WLAN_PEER_OWED_MAX;
    --wlan_peer_owed_count;
    wlan_vdev_unlock();
    WLAN_MSG(MSG_LEGACY_MED, "peer delete response of vdev %u: sent once a buffer freed", r.vdev_id);
  }
  wlan_peer_owed_flushing = 0;
}

bool wlan_peer_keep_unsent_event(uint32_t id, const uint8_t* payload, uint32_t len) {
  if (id != WMI_PEER_DELETE_RESP_EVENTID || len != WMI_PEER_DELETE_RESP_LEN || !payload) return false;
  const wlan_peer_owed_resp r = {wlan_get_le32(payload + 4), wlan_get_le32(payload + 8), wlan_get_le32(payload + 12)};
  return owe_delete_resp(r);
}

void wlan_vdev_send_peer_delete_resp_event(uint32_t vdev_id, uint32_t, uint32_t mac0, uint32_t mac1) {
  const wlan_peer_owed_resp r = {vdev_id, mac0, mac1 & 0xffff};
  if (owed_count()) {
    // Behind the answers still owed.
    owe_delete_resp(r);
    wlan_peer_send_owed_delete_resps();
    return;
  }
  uint8_t b[WMI_PEER_DELETE_RESP_LEN];
  delete_resp_payload(b, r);
  if (!send_event(WMI_PEER_DELETE_RESP_EVENTID, b, sizeof b)) owe_delete_resp(r);
}

void wlan_peer_send_count_diag_event(void) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return;
  uint8_t b[DIAG_PEER_COUNT_BYTES] = {};
  // The vdev slots and peer rows change under the vdev lock on the MAC
  // threads (the delete confirmations): counted under it.
  wlan_vdev_lock();
  b[0] = d->mac_count > 1 && d->hw_mode_index != 0 ? 2 : 1;
  for (uint32_t m = 0; m < 3; ++m) {
    uint8_t* g = b + 1 + 4 * m;
    if (m < 2) g[0] = (uint8_t)(m + 1);
    uint16_t freqs[WLAN_MAX_VDEVS];
    uint32_t nf = 0;
    for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
      const wlan_vdev* v = d->vdevs[i];
      if (!v || wlan_vdev_is_free(v) || v->mac_id != m || !(v->state_flags & VDEV_ACTIVE_BITS) || !v->chan) continue;
      bool seen = false;
      for (uint32_t k = 0; k < nf; ++k) seen |= freqs[k] == v->chan->mhz;
      if (!seen) freqs[nf++] = v->chan->mhz;
    }
    g[1] = (uint8_t)nf;
    for (uint32_t i = 0; i < rows(d); ++i) {
      const wlan_peer* p = &table(d)[i];
      const wlan_vdev* v = p->vdev;
      if (!used(p) || !v || v->id > d->vdev_count || v->mac_id >= 3 || wlan_vdev_is_free(v)) continue;
      if (!(v->state_flags & VDEV_ACTIVE_BITS)) continue;
      if (p->mac_id < 2 && v->self_peers[p->mac_id] == p) continue;
      if (v->mac_id == m) ++g[2];
      if (p->mac_id == m) ++g[3];
    }
  }
  wlan_vdev_unlock();
  wdiag_event_payload(DIAG_PEER_COUNT, sizeof b, b);
}

// ---- what the vdev code uses ----------------------------------------------------------------

void* wlan_vdev_alloc_self_peer(wlan_vdev* v, uint32_t mac) {
  // A station's self peers are hidden (0x81): not counted, not notified.
  const uint8_t t = v->type == WLAN_VDEV_TYPE_STA ? WLAN_PEER_TYPE_HIDDEN : WLAN_PEER_TYPE_SELF;
  wlan_peer_self_alloc = 1;
  void* p = wlan_alloc_new_peer_on_mac(v, v->mac_addr, t, (uint8_t)mac);
  wlan_peer_self_alloc = 0;
  return p;
}
void* wlan_vdev_alloc_bss_peer(wlan_vdev* v) { return wlan_alloc_new_peer(v, v->mac_addr, WLAN_PEER_TYPE_BSS); }
void wlan_vdev_free_peer(wlan_vdev* v, void* peer) {
  if (peer) wlan_free_peer(v, static_cast<wlan_peer*>(peer));
}

// ---- the WMI service's view -------------------------------------------------------------------

int wlan_peer_ba_find_peer(uint32_t vdev_id, const uint8_t* mac, wmi_ba_peer* out) {
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, vdev_id);
  if (!v || wlan_vdev_is_free(v) || !out) return -1;
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  if (!p || (p->delete_flags & WLAN_PEER_DEL_DELETED)) return -1;
  out->wal_peer = p->wal;
  out->is_bss_peer = p == v->bss_peer ? 1 : 0;
  out->state = p->state;
  out->flags = p->flags;
  return 0;
}
