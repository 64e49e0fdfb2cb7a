// The offload manager: the management-frame clients with their verdict walk,
// the WMI and HTT event hooks, and the event stores kept while the host
// sleeps.
#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "os/wlan_thread.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

CMNOS_ASSERT_FILE("offload_mgr");

namespace {
const char kFile[] = "offload_mgr";

// The one context, in static memory: its two private heaps must not come
// out of the general arena that the device's pools are sized against.
WLAN_BSS offldmgr_ctx g_offldmgr_store;
WLAN_BSS offldmgr_ctx* g_offldmgr;

[[noreturn]] void fail(const char* func, uint32_t line) { cmnos_assert(kFile, func, line); }

offldmgr_ctx* ctx_or_assert(const char* func) {
  if (!g_offldmgr) fail(func, __LINE__);
  return g_offldmgr;
}

// ---- frame-type mask ----
constexpr uint32_t FC0_TYPE_MASK = 0x0c, FC0_TYPE_MGMT = 0x00, FC0_TYPE_CTRL = 0x04, FC0_TYPE_DATA = 0x08;
constexpr uint32_t FC0_SUBTYPE_SHIFT = 4;
constexpr uint32_t RX_FLAG_BIT0 = 0x1, RX_FLAG_PHY_ERR = 0x2, STATUS67_BF_CAPTURE = 0x20;
constexpr uint32_t MGMT_HDR_BYTES = 24;
constexpr uint8_t CATEGORY_PUBLIC = 4, PUBLIC_FTM_REQ = 32, PUBLIC_FTM = 33;

uint32_t mgmt_subtype_bit(uint32_t subtype) {
  switch (subtype) {
    case 1: return OFFLDMGR_FT_ASSOC_RESP;
    case 3: return OFFLDMGR_FT_REASSOC_RESP;
    case 4: return OFFLDMGR_FT_PROBE_REQ;
    case 5: return OFFLDMGR_FT_PROBE_RESP;
    case 8: return OFFLDMGR_FT_BEACON;
    case 10: return OFFLDMGR_FT_DISASSOC;
    case 11: return OFFLDMGR_FT_AUTH;
    case 12: return OFFLDMGR_FT_DEAUTH;
    case 13: return OFFLDMGR_FT_ACTION;
    default: return 0;
  }
}

// Forward-all mode: bit 0 of a vdev's lower-MAC forwarding word. With a
// transmitter peer its vdev is tested; without one the first vdev in use
// with the bit set. Returns whether the mode is on and, without a peer, the
// vdev found.
bool forward_all(wal_peer* peer, uint32_t* vdev_id) {
  *vdev_id = 0;
  if (peer) return peer->vdev && (peer->vdev->param_u32[WAL_VDEV_P32_51] & 1);
  wlan_dev* d = g_wlan_dev;
  if (!d) return false;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || !v->wal || !(v->wal->param_u32[WAL_VDEV_P32_51] & 1)) continue;
    *vdev_id = i;
    return true;
  }
  return false;
}

// ---- the hook tables ----
int register_hook(offldmgr_evt_hook* h, void* fn, void* ctx, uint8_t state, const char* func) {
  if (h->refs) {
    if (h->handler != fn || h->ctx != ctx) fail(func, __LINE__);
  } else {
    h->handler = fn;
    h->ctx = ctx;
    h->state = state;
  }
  ++h->refs;
  return 0;
}

// ---- stores: records in a private heap, linked by offset + 1 ----
uint8_t* rec_at(uint8_t* heap, uint32_t link) { return heap + (link - 1); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

void store_append(offldmgr_evt_store* s, uint8_t* heap, uint32_t off) {
  put32(heap + off, 0);
  const uint32_t link = off + 1;
  if (s->tail)
    put32(rec_at(heap, s->tail), link);
  else
    s->head = link;
  s->tail = link;
}

// ---- the clients of the supplicant, the connection manager and the resource manager ----
int add_vdev_filter(uint32_t vdev_id, uint32_t kind) { return offldmgr_add_vdev_packet_filter(vdev_id, 0, 0, kind); }
void clear_vdev_filter(uint32_t vdev_id, uint32_t kind) { wlan_vdev_clear_packet_filter(vdev_id, kind); }
constexpr wlan_suppl_offld_ops kSupplOffldOps = {offldmgr_register_data_offload, offldmgr_deregister_data_offload,
                                                 add_vdev_filter, clear_vdev_filter, _wow_wakeup_host_rx_frame};
constexpr wlan_resmgr_offld_ops kResmgrOffldOps = {.register_nondata = _offldmgr_register_nondata_offload,
                                                   .deregister_nondata = _offldmgr_deregister_nondata_offload};
// The connection manager's WMI hooks see the event's payload and answer 28
// when they took it; one trampoline per hook id carries the payload over.
WLAN_BSS uint32_t (*g_conn_wmi_hooks[OFFLDMGR_WMI_HOOKS])(uint32_t, const uint8_t*, uint32_t);
template <uint32_t Id>
int conn_wmi_hook(uint32_t id, wmi_event_buf* ev, uint32_t len) {
  auto fn = g_conn_wmi_hooks[Id];
  if (!fn) return OFFLDMGR_HOOK_SEND;
  return fn(id, ev ? wmi_event_payload(ev) : nullptr, len) == (uint32_t)OFFLDMGR_HOOK_ABSORBED ? OFFLDMGR_HOOK_ABSORBED
                                                                                                : OFFLDMGR_HOOK_SEND;
}
constexpr offldmgr_wmi_hook_fn kConnWmiTrampolines[OFFLDMGR_WMI_HOOKS] = {conn_wmi_hook<0>, conn_wmi_hook<1>,
                                                                         conn_wmi_hook<2>};
void conn_register_wmi(uint32_t hook, uint32_t (*fn)(uint32_t, const uint8_t*, uint32_t)) {
  if (hook >= OFFLDMGR_WMI_HOOKS || !fn) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: WMI hook %u refused", hook);
    return;
  }
  if (g_conn_wmi_hooks[hook] && g_conn_wmi_hooks[hook] != fn) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: WMI hook %u is taken, refused", hook);
    return;
  }
  g_conn_wmi_hooks[hook] = fn;
  (void)_offldmgr_register_wmi_offload(hook, kConnWmiTrampolines[hook], nullptr);
}
void conn_deregister_wmi(uint32_t hook) {
  if (hook >= OFFLDMGR_WMI_HOOKS || !g_conn_wmi_hooks[hook]) return;
  _offldmgr_deregister_wmi_offload(hook);
  if (!g_offldmgr->wmi_hooks[hook].refs) g_conn_wmi_hooks[hook] = nullptr;
}
constexpr wlan_conn_offld_ops kConnOffldOps = {.wow_get_state = wlan_wow_get_state,
                                               .wow_wakeup_host = _wow_wakeup_host,
                                               .register_wmi_offload = conn_register_wmi,
                                               .deregister_wmi_offload = conn_deregister_wmi,
                                               .quiet_sta_set = wlan_quiet_ie_sta_set_quiet,
                                               .bcn_tx_offload_on = wlan_beacon_tx_offload_enabled,
                                               .bcn_tx_host_vdevs = wlan_beacon_tx_offload_host_vdevs,
                                               .bcn_tx_handle_beacon = _wlan_beacon_tx_offload_handle_beacon,
                                               .add_vdev_packet_filter = offldmgr_add_vdev_packet_filter,
                                               .clear_vdev_packet_filter = wlan_vdev_clear_packet_filter};
constexpr wlan_scan_wow_ops kScanWowOps = {wlan_wow_get_state, _wow_is_evt_enabled, _wow_wakeup_host};

int wmi_event_filter(void*, uint32_t id, wmi_event_buf* ev, uint32_t len) {
  return _offldmgr_wmi_hooks_dispatch(id, ev, len);
}
constexpr wmi_offldmgr_ops kWmiOffldOps = {wmi_event_filter, _offldmgr_htt_hooks_dispatch};
}  // namespace

offldmgr_ctx* offldmgr_get_ctx(void) { return g_offldmgr; }

void _offldmgr_init(void* device) {
  wlan_dev* d = static_cast<wlan_dev*>(device);
  offldmgr_ctx* c = &g_offldmgr_store;
  memset(c, 0, sizeof *c);
  memset(g_conn_wmi_hooks, 0, sizeof g_conn_wmi_hooks);
  g_offldmgr = c;
  if (d) d->offldmgr_ctx = c;
  wlan_resmgr_offld_register(&kResmgrOffldOps);
  wlan_conn_offld_register(&kConnOffldOps);
  wlan_scan_wow_register(&kScanWowOps);
  wlan_suppl_offld_register(&kSupplOffldOps);
  wmi_offldmgr_register(&kWmiOffldOps);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_OFFLDMGR_PARK, _offldmgr_thread_park);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_OFFLDMGR_MGMT_RX, _offldmgr_mgmt_rx_msg_handler);
  data_rx_register_mgmt_cb(_offldmgr_rx_mgmt_handoff);
  rx_offload_module_init(_offldmgr_protocol_data_handler, _offldmgr_statusbuf_data_handler);
}

void _offldmgr_thread_park(void*, uint32_t, uint64_t, void* park_ack, void* resume) {
  if (!park_ack || !resume) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: park without its semaphores dropped");
    return;
  }
  tovu_sem_post(static_cast<tovu_sem_t*>(park_ack));
  tovu_sem_wait(static_cast<tovu_sem_t*>(resume));
}

// ---- received management frames ----

WLAN_BSS uint32_t offldmgr_mgmt_rx_dropped;

void _offldmgr_rx_mgmt_handoff(wal_pdev* pdev, const uint8_t* frame, uint32_t len, uint32_t rssi) {
  constexpr uint32_t MAX_FRAME = 0xffffu - sizeof(offldmgr_mgmt_rx_msg);
  if (!pdev || !frame || len == 0 || len > MAX_FRAME) {
    ++offldmgr_mgmt_rx_dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: management frame of %u bytes refused", len);
    return;
  }
  cmnos_thread_ctxt* rt = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr;
  uint8_t* buf = rt ? static_cast<uint8_t*>(cmnos_thread_msg_buf_try_alloc(
                          rt, WLAN_THREAD_MSG_OFFLDMGR_MGMT_RX, (uint32_t)sizeof(offldmgr_mgmt_rx_msg) + len))
                    : nullptr;
  if (!buf) {
    ++offldmgr_mgmt_rx_dropped;
    WLAN_MSG(MSG_LEGACY_MED, "offldmgr: no room for a management frame, dropped (%u)", offldmgr_mgmt_rx_dropped);
    return;
  }
  offldmgr_mgmt_rx_msg h = {};
  h.pdev = pdev;
  h.len = len;
  uint32_t chan = 0;
  (void)wal_pdev_get_stat(pdev, WAL_PDEV_STAT_CHAN, &chan);
  h.rx_mhz = chan & 0xffff;
  h.rssi = rssi;
  memcpy(buf, &h, sizeof h);
  memcpy(buf + sizeof h, frame, len);
  cmnos_thread_msg_buf_send(rt);
}

void _offldmgr_mgmt_rx_msg_handler(void*, void* buf, uint16_t len) {
  offldmgr_mgmt_rx_msg h;
  if (!buf || len < sizeof h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: short management message (%u bytes) dropped", len);
    return;
  }
  memcpy(&h, buf, sizeof h);
  if (!h.pdev || h.len != len - sizeof h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: management message of %u bytes says %u, dropped", len, h.len);
    return;
  }
  uint8_t* frame = static_cast<uint8_t*>(buf) + sizeof h;
  // The transmitter's peer, looked up here, where the client walk runs.
  wal_peer* peer = nullptr;
  if (h.len >= MGMT_HDR_BYTES) {
    uint32_t flags = 0;
    wal_ast_find_peer_by_mac(h.pdev, frame + 10, &peer, &flags);
  }
  offldmgr_mgmt_buf b = {frame, h.len, h.rx_mhz, h.rssi, 0, 0};
  (void)_offldmgr_non_data_handler(peer, h.pdev, &b, 0, 0);
}

// ---- management clients ----

int _offldmgr_register_nondata_offload(uint32_t client, offldmgr_nondata_fn fn, void* ctx, uint32_t frame_mask) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (client >= OFFLDMGR_NONDATA_CLIENTS || !fn) fail(__func__, __LINE__);
  offldmgr_nondata_client& e = c->nondata[client];
  if (e.refs) {
    // A client id names one owner: a second owner is refused (the first
    // keeps its frames) rather than silently taking them over.
    if (e.handler != fn || e.ctx != ctx) {
      WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: client %u is taken by another handler, refused", client);
      return -1;
    }
  } else {
    e.handler = fn;
    e.ctx = ctx;
  }
  e.frame_mask = frame_mask;
  ++e.refs;
  return 0;
}

void _offldmgr_deregister_nondata_offload(uint32_t client) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (client >= OFFLDMGR_NONDATA_CLIENTS) fail(__func__, __LINE__);
  offldmgr_nondata_client& e = c->nondata[client];
  if (!e.refs) return;
  if (--e.refs == 0) memset(&e, 0, sizeof e);
}

uint32_t _offldmgr_frame_type_mask(const offldmgr_mgmt_buf* buf) {
  if (buf->rx_flags & RX_FLAG_PHY_ERR) return OFFLDMGR_FT_PHY_ERR;
  if (buf->rx_flags & RX_FLAG_BIT0) return OFFLDMGR_FT_RX_FLAG0;
  if (buf->status67 & STATUS67_BF_CAPTURE) return OFFLDMGR_FT_BF_CAPTURE;
  if (!buf->frame || buf->len < 2) return 0;
  const uint32_t fc0 = buf->frame[0], subtype = fc0 >> FC0_SUBTYPE_SHIFT;
  switch (fc0 & FC0_TYPE_MASK) {
    case FC0_TYPE_MGMT: return OFFLDMGR_FT_MGMT | mgmt_subtype_bit(subtype);
    case FC0_TYPE_DATA: return OFFLDMGR_FT_DATA;
    case FC0_TYPE_CTRL: return OFFLDMGR_FT_CTRL | (subtype == 8 ? (uint32_t)OFFLDMGR_FT_BAR : 0u);
    default: return 0;
  }
}

uint32_t _offldmgr_non_data_handler(wal_peer* peer, wal_pdev* pdev, offldmgr_mgmt_buf* buf, uint32_t, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (!pdev || !buf) fail(__func__, __LINE__);
  const uint32_t mask = _offldmgr_frame_type_mask(buf);
  uint32_t result = 0;
  bool walk = true;
  if (buf->frame && buf->len >= MGMT_HDR_BYTES && (buf->frame[0] & FC0_TYPE_MASK) == FC0_TYPE_MGMT &&
      (mask & OFFLDMGR_FT_ACTION) && buf->len > MGMT_HDR_BYTES + 1 && buf->frame[MGMT_HDR_BYTES] == CATEGORY_PUBLIC &&
      (buf->frame[MGMT_HDR_BYTES + 1] == PUBLIC_FTM_REQ || buf->frame[MGMT_HDR_BYTES + 1] == PUBLIC_FTM)) {
    // Fine timing measurement belongs to ranging alone, which has no
    // receive handler here yet: the frame is taken.
    WLAN_MSG(MSG_LEGACY_LOW, "offldmgr: FTM action %u taken for ranging", buf->frame[MGMT_HDR_BYTES + 1]);
    result = OFFLDMGR_CONSUMED;
    walk = false;
  }
  if (walk && (mask & (OFFLDMGR_FT_DISASSOC | OFFLDMGR_FT_DEAUTH | OFFLDMGR_FT_ACTION)) &&
      _wlan_pmf_offload_rx_mgmt_handler(peer, buf->frame, buf->len, buf->rx_flags) == WLAN_PMF_RX_DROP) {
    // Protected management frame check failed: taken without the clients.
    result = OFFLDMGR_CONSUMED;
    walk = false;
  }
  if (walk) {
    for (uint32_t i = 0; i < OFFLDMGR_FALLBACK_CLIENT; ++i) {
      offldmgr_nondata_client& e = c->nondata[i];
      if (!e.handler || !(e.frame_mask & mask)) continue;
      const uint32_t v = e.handler(e.ctx, peer, buf);
      if (v & ~(OFFLDMGR_CONSUMED | OFFLDMGR_PASS | OFFLDMGR_PASS_WAKE)) fail(__func__, __LINE__);
      if (v == OFFLDMGR_PASS) {
        if (g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1) fail(__func__, __LINE__);
        ++e.passed;
      } else if (v == OFFLDMGR_CONSUMED) {
        ++e.consumed;
      }
      result |= v;
    }
    if (result == 0) {
      offldmgr_nondata_client& e = c->nondata[OFFLDMGR_FALLBACK_CLIENT];
      if (e.handler && (e.frame_mask & mask)) {
        result = e.handler(e.ctx, peer, buf);
        if (result & ~(OFFLDMGR_CONSUMED | OFFLDMGR_PASS | OFFLDMGR_PASS_WAKE)) fail(__func__, __LINE__);
      }
    }
  }
  // Forward-all mode: a consumed frame still reaches the host, and a
  // pass-and-wake wakes a sleeping host with reason 57 (a client that woke
  // the host itself has done so with its own reason outside this mode).
  uint32_t fwd_vdev = 0;
  if (forward_all(peer, &fwd_vdev)) {
    if (result == OFFLDMGR_CONSUMED) result = OFFLDMGR_PASS_WAKE;
    if (result == OFFLDMGR_PASS_WAKE && g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1)
      _wow_wakeup_host(0, OFFLDMGR_WAKE_REASON_FWD_ALL, peer ? 0 : fwd_vdev);
  }
  if (result != 0 && !(result & (OFFLDMGR_PASS | OFFLDMGR_PASS_WAKE))) ++c->mgmt_consumed;
  return result;
}

// ---- WMI and HTT hooks ----

int _offldmgr_register_wmi_offload(uint32_t id, offldmgr_wmi_hook_fn fn, void* ctx) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (id >= OFFLDMGR_WMI_HOOKS || !fn) fail(__func__, __LINE__);
  return register_hook(&c->wmi_hooks[id], reinterpret_cast<void*>(fn), ctx, 0, __func__);
}

int _offldmgr_register_htt_offload(uint32_t id, offldmgr_htt_hook_fn fn, void* ctx) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (id >= OFFLDMGR_HTT_HOOKS || !fn) fail(__func__, __LINE__);
  return register_hook(&c->htt_hooks[id], reinterpret_cast<void*>(fn), ctx, 2, __func__);
}

void _offldmgr_deregister_wmi_htt_common(uint32_t id, uint32_t kind) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_hook* h = nullptr;
  if (kind == 0 && id < OFFLDMGR_WMI_HOOKS) h = &c->wmi_hooks[id];
  if (kind == 1 && id < OFFLDMGR_HTT_HOOKS) h = &c->htt_hooks[id];
  if (!h) fail(__func__, __LINE__);
  if (!h->refs) return;
  if (--h->refs == 0) memset(h, 0, sizeof *h);
}
void _offldmgr_deregister_wmi_offload(uint32_t id) { _offldmgr_deregister_wmi_htt_common(id, 0); }
void _offldmgr_deregister_htt_offload(uint32_t id) { _offldmgr_deregister_wmi_htt_common(id, 1); }

int _offldmgr_wmi_hooks_dispatch(uint32_t event_id, wmi_event_buf* ev, uint32_t len) {
  offldmgr_ctx* c = g_offldmgr;
  if (!c) return OFFLDMGR_DISPATCH_SEND;
  for (offldmgr_evt_hook& h : c->wmi_hooks) {
    if (!h.handler) continue;
    const int r = reinterpret_cast<offldmgr_wmi_hook_fn>(h.handler)(event_id, ev, len);
    if (r == OFFLDMGR_HOOK_HELD) return OFFLDMGR_DISPATCH_HELD;
    if (r == OFFLDMGR_HOOK_ABSORBED) {
      ++c->wmi_absorbed;
      return OFFLDMGR_DISPATCH_ABSORBED;
    }
  }
  return OFFLDMGR_DISPATCH_SEND;
}

int _offldmgr_htt_hooks_dispatch(uint8_t* msg, uint32_t len, uint32_t word) {
  offldmgr_ctx* c = g_offldmgr;
  if (!c) return 0;
  for (offldmgr_evt_hook& h : c->htt_hooks) {
    if (!h.handler) continue;
    if (reinterpret_cast<offldmgr_htt_hook_fn>(h.handler)(msg, len, word) == OFFLDMGR_HOOK_ABSORBED)
      return OFFLDMGR_HOOK_ABSORBED;
  }
  return 0;
}

// ---- stores ----
// HTT record: next link (4), length (4), valid (1), tag (1), pad (1), message.
int _offldmgr_htt_evt_store(const uint8_t* msg, uint32_t len, uint8_t tag) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->htt_store;
  if (!msg || len > OFFLDMGR_HTT_HEAP_BYTES || s.used + len + OFFLDMGR_HTT_REC_HDR > OFFLDMGR_HTT_HEAP_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: HTT message of %u bytes not stored, %u bytes left", len,
             OFFLDMGR_HTT_HEAP_BYTES - s.used);
    return OFFLDMGR_STORE_NO_MEMORY;
  }
  uint8_t* r = c->htt_heap + s.used;
  put32(r + 4, len);
  r[8] = 1;
  r[9] = tag;
  r[10] = 0;
  memcpy(r + OFFLDMGR_HTT_REC_HDR, msg, len);
  store_append(&s, c->htt_heap, s.used);
  s.used += len + OFFLDMGR_HTT_REC_HDR;
  return OFFLDMGR_HTT_HEAP_BYTES - s.used <= OFFLDMGR_HTT_LOW_WATER ? OFFLDMGR_STORED_LOW : OFFLDMGR_STORED;
}

void _offldmgr_htt_evt_flush(void (*deliver)(const uint8_t* msg, uint32_t len, uint8_t tag)) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->htt_store;
  for (uint32_t link = s.head; link;) {
    const uint8_t* r = rec_at(c->htt_heap, link);
    if (deliver && r[8]) deliver(r + OFFLDMGR_HTT_REC_HDR, get32(r + 4), r[9]);
    link = get32(r);
  }
  s = {};
}

// WMI record: next link (4), length (4), event id (4), pad (4), event buffer (8).
int _offldmgr_wmi_evt_store(uint32_t event_id, wmi_event_buf* ev, uint32_t len) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->wmi_store;
  if (s.used + OFFLDMGR_WMI_REC_BYTES > OFFLDMGR_WMI_HEAP_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: WMI event %#x not stored, the store is full", event_id);
    return OFFLDMGR_STORE_NO_MEMORY;
  }
  uint8_t* r = c->wmi_heap + s.used;
  put32(r + 4, len);
  put32(r + 8, event_id);
  put32(r + 12, 0);
  memcpy(r + 16, &ev, sizeof ev);
  store_append(&s, c->wmi_heap, s.used);
  s.used += OFFLDMGR_WMI_REC_BYTES;
  return OFFLDMGR_STORED;
}

void _offldmgr_wmi_evt_flush(void (*send)(uint32_t event_id, wmi_event_buf* ev, uint32_t len)) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->wmi_store;
  for (uint32_t link = s.head; link;) {
    const uint8_t* r = rec_at(c->wmi_heap, link);
    wmi_event_buf* ev;
    memcpy(&ev, r + 16, sizeof ev);
    if (send) send(get32(r + 8), ev, get32(r + 4));
    link = get32(r);
  }
  s = {};
}
