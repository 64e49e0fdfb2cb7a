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
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "rtt/wal_rtt_api.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_modules.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"
#include "os/pool_mgr_api.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "os/wlan_thread.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "whal/whal_beacon.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"

// Decides, for received frames and outgoing WMI and HTT events, whether the firmware keeps them,
// the host gets them or a sleeping host is woken. Management frames are copied into a message for
// the WLAN RT thread, where the client walk runs; what is not consumed goes on to the host filter.
// Data frames are offered as a status-buffer copy or as a whole frame, and both walks share one
// slot table, one pass-up counter and the wake state of the data path. Events can be kept in two
// small append-only stores until a flush. `_offldmgr_init` must come first: registration asserts
// without the context, while the event and data hooks then let everything through.
CMNOS_ASSERT_FILE("offload_mgr");

namespace {
const char kFile[] = "offload_mgr";

// The one context, in static memory: its two private heaps must not come
// out of the general arena that the device's pools are sized against.
WLAN_BSS offldmgr_ctx g_offldmgr_store;
// Null until `_offldmgr_init` has run, so it doubles as the started flag. Calls that go through
// `ctx_or_assert` stop on null; the event dispatchers and the two receive hooks read it directly
// and answer "send" or "deliver" instead.
WLAN_BSS offldmgr_ctx* g_offldmgr;

[[noreturn]] void fail(const char* func, uint32_t line) { cmnos_assert(kFile, func, line); }

// The line number reported on failure is the one inside this helper, the same for each caller, so
// it is the function name passed in that tells which entry point ran too early.
offldmgr_ctx* ctx_or_assert(const char* func) {
  if (!g_offldmgr) fail(func, __LINE__);
  return g_offldmgr;
}

// ---- frame-type mask ----
constexpr uint32_t FC0_TYPE_MASK = 0x0c, FC0_TYPE_MGMT = 0x00, FC0_TYPE_CTRL = 0x04, FC0_TYPE_DATA = 0x08;
constexpr uint32_t FC0_SUBTYPE_SHIFT = 4;
constexpr uint32_t RX_FLAG_BIT0 = 0x1, RX_FLAG_PHY_ERR = 0x2, STATUS67_BF_CAPTURE = 0x20;
constexpr uint32_t MGMT_HDR_BYTES = 24, MGMT_ADDR1 = 4;
constexpr uint32_t CHAIN_NOT_MEASURED = 0x80808080;  // a chain signal word with no part measured
constexpr uint8_t CATEGORY_PUBLIC = 4, PUBLIC_FTM_REQ = 32, PUBLIC_FTM = 33;

// Subtypes without a case give 0, so such a frame carries only the general management bit. A
// client that wants an association request (subtype 0), for example, has to register
// `OFFLDMGR_FT_MGMT`, which matches the other management frames as well.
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
bool forward_all_of(wal_peer* peer, uint32_t* vdev_id) {
  *vdev_id = 0;
  // With a peer the answer concerns that peer's vdev alone and `*vdev_id` stays 0 whatever the
  // vdev's real id is, so a caller must not read it as the peer's vdev.
  if (peer) return peer->vdev && (peer->vdev->param_u32[WAL_VDEV_P32_51] & 1);
  wlan_dev* d = g_wlan_dev;
  if (!d) return false;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    // The forwarding word lives in the lower-MAC vdev, so an entry without one cannot have the
    // mode on and is skipped. The scan is in ascending order: with the bit set on vdevs 1 and 3,
    // the result is 1.
    if (!v || !v->wal || !(v->wal->param_u32[WAL_VDEV_P32_51] & 1)) continue;
    *vdev_id = i;
    return true;
  }
  return false;
}

// ---- the hook tables ----
int register_hook(offldmgr_evt_hook* h, void* fn, void* ctx, uint8_t state, const char* func) {
  // A hook has one owner while references remain. Registering the same handler and context again
  // only raises the count, and a different pair asserts. The fields are written only when the
  // count is 0, which relies on deregistration wiping the entry at its last reference.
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
// Goes through memcpy because store records are packed and their words can be unaligned. An HTT
// record has an 11-byte header, so after an 8-byte message the next record starts at offset 19.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Links the record at heap offset `off` behind the current tail and marks it as the end with a
// zero link. Links are offset plus 1: a first WMI record at offset 0 sets head and tail to 1; a
// second at offset 24 has link 25, which is written into the first record and becomes the tail.
// The caller advances `used` afterwards, since `off` is taken from it.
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
// The supplicant's EAPOL client (slot 8): one hook for every vdev it
// registers; it sees the frame and the forward-all flag of the record.
constexpr uint32_t SUPPL_SLOT = 8, SUPPL_FILTER_VALUE = 0, SUPPL_FILTER_FIELD = 3, SUPPL_FILTER_OP = 0;
WLAN_BSS wlan_suppl_data_rx_fn g_suppl_rx;
uint32_t suppl_data_rx(void* ctx, uint32_t, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                       offldmgr_classify_rec* rec) {
  // Without a hook the answer is 0, "not mine", so the data walk goes on to the next slot.
  return g_suppl_rx ? g_suppl_rx(ctx, frame, len, rec ? rec->fwd_all : 0) : 0;
}
int suppl_register_data(uint32_t slot, uint32_t vdev_id, wlan_suppl_data_rx_fn fn, void* ctx) {
  if (slot != SUPPL_SLOT || !fn || vdev_id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: supplicant data client %u for vdev %u refused", slot, vdev_id);
    return -1;
  }
  // Function and context are kept once for the slot, not per vdev, so the latest registration
  // serves the vdevs registered before it too.
  g_suppl_rx = fn;
  // Takes unicast EAPOL frames and runs while the host is awake as well (`awake` 1). With
  // truncation mode 0 and the full-frame kind, the status-buffer walk sends the frame to the full
  // path if the copy is truncated or its status word lacks bit 20.
  const offldmgr_data_client_cfg cfg = {OFFLDMGR_PT_EAPOL, 0, 1, 0, (uint8_t)vdev_id, OFFLDMGR_CAST_UNICAST};
  return _offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, slot, suppl_data_rx, ctx, nullptr, &cfg);
}
// The range check comes first because the deregistration below asserts on a bad slot. `g_suppl_rx`
// stays set; the calls end when the slot is wiped with its last vdev.
void suppl_deregister_data(uint32_t slot, uint32_t vdev_id) {
  if (slot >= OFFLDMGR_DATA_CLIENTS || vdev_id >= WLAN_MAX_VDEVS) return;
  _offldmgr_deregister_data_offload(slot, vdev_id);
}
int suppl_add_filter(uint32_t vdev_id, uint32_t kind) {
  return wal_vdev_add_packet_filter(vdev_id, SUPPL_FILTER_VALUE, SUPPL_FILTER_FIELD, SUPPL_FILTER_OP, kind, 0, nullptr,
                                    0);
}
void suppl_clear_filter(uint32_t vdev_id, uint32_t) {
  wlan_vdev_clear_packet_filter(vdev_id, SUPPL_FILTER_VALUE, SUPPL_FILTER_OP);
}
void suppl_wakeup_host(uint32_t reason, const uint8_t* frame, uint32_t len) {
  _wow_wakeup_host_rx_frame(reason, frame, len);
}
constexpr wlan_suppl_offld_ops kSupplOffldOps = {suppl_register_data, suppl_deregister_data, suppl_add_filter,
                                                 suppl_clear_filter, suppl_wakeup_host};
constexpr wlan_resmgr_offld_ops kResmgrOffldOps = {.register_nondata = _offldmgr_register_nondata_offload,
                                                   .deregister_nondata = _offldmgr_deregister_nondata_offload};
// The connection manager's WMI hooks see the event's payload and answer 28
// when they took it; one trampoline per hook id carries the payload over.
WLAN_BSS uint32_t (*g_conn_wmi_hooks[OFFLDMGR_WMI_HOOKS])(uint32_t, const uint8_t*, uint32_t);
// The hook signature carries no context, so the hook id is baked into the function as a template
// argument and selects the entry of `g_conn_wmi_hooks`. Any answer other than 28 becomes "send",
// so a hook registered this way cannot have an event held.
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
  // The conflict has to be caught here: `register_hook` sees only the trampoline, which is the
  // same for every function given for this id, and would take a second owner for a repeat. The
  // same function again is accepted and adds a reference.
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
  // The trampoline reads this entry, so it is cleared only once the last reference has gone; after
  // an earlier deregistration the hook is still called.
  if (!g_offldmgr->wmi_hooks[hook].refs) g_conn_wmi_hooks[hook] = nullptr;
}
int conn_add_filter(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t op, uint32_t kind) {
  return wal_vdev_add_packet_filter(vdev_id, value, field, op, kind, 0, nullptr, 0);
}
constexpr wlan_conn_offld_ops kConnOffldOps = {.wow_get_state = wlan_wow_get_state,
                                               .wow_wakeup_host = _wow_wakeup_host,
                                               .register_wmi_offload = conn_register_wmi,
                                               .deregister_wmi_offload = conn_deregister_wmi,
                                               .quiet_sta_set = wlan_quiet_ie_sta_set_quiet,
                                               .bcn_tx_offload_on = wlan_beacon_tx_offload_enabled,
                                               .bcn_tx_host_vdevs = wlan_beacon_tx_offload_host_vdevs,
                                               .bcn_tx_handle_beacon = _wlan_beacon_tx_offload_handle_beacon,
                                               .add_vdev_packet_filter = conn_add_filter,
                                               .clear_vdev_packet_filter = wlan_vdev_clear_packet_filter,
                                               .wow_register_notif = wlan_wow_register_notif_handler,
                                               .bcn_tx_register_cb = wlan_beacon_tx_offload_register_cb,
                                               .bcn_tx_unregister_cb = wlan_beacon_tx_offload_unregister_cb};
constexpr wlan_scan_wow_ops kScanWowOps = {wlan_wow_get_state, _wow_is_evt_enabled, _wow_wakeup_host};

int wmi_event_filter(void*, uint32_t id, wmi_event_buf* ev, uint32_t len) {
  return _offldmgr_wmi_hooks_dispatch(id, ev, len);
}
constexpr wmi_offldmgr_ops kWmiOffldOps = {wmi_event_filter, _offldmgr_htt_hooks_dispatch};
}  // namespace

offldmgr_ctx* offldmgr_get_ctx(void) { return g_offldmgr; }

// Lets a caller that needs just the on/off answer pass null for the id.
bool offldmgr_forward_all(wal_peer* peer, uint32_t* vdev_id) {
  uint32_t v = 0;
  const bool on = forward_all_of(peer, &v);
  if (vdev_id) *vdev_id = v;
  return on;
}

// Wipes the context and with it each earlier registration, so clients have to register after this
// call. `g_offldmgr` is set before the callback tables are handed out, because the functions
// behind them assert on a null context.
void _offldmgr_init(void* device) {
  wlan_dev* d = static_cast<wlan_dev*>(device);
  offldmgr_ctx* c = &g_offldmgr_store;
  memset(c, 0, sizeof *c);
  memset(g_conn_wmi_hooks, 0, sizeof g_conn_wmi_hooks);
  g_suppl_rx = nullptr;
  g_offldmgr = c;
  if (d) d->offldmgr_ctx = c;
  wlan_resmgr_offld_register(&kResmgrOffldOps);
  wlan_conn_offld_register(&kConnOffldOps);
  wlan_scan_wow_register(&kScanWowOps);
  wlan_suppl_offld_register(&kSupplOffldOps);
  wmi_offldmgr_register(&kWmiOffldOps);
  // The rendezvous of the thread park: both semaphores start taken.
  if (d) {
    tovu_sem_init_val(&d->vdev_park_ack, 0);
    tovu_sem_init_val(&d->vdev_resume, 0);
  }
  // Registered after the semaphores are initialised: `offldmgr_data_thread_park` does nothing
  // until this handler exists, so a guard cannot post or wait on semaphores that are not set up
  // yet.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_OFFLDMGR_PARK, _offldmgr_thread_park);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_OFFLDMGR_MGMT_RX, _offldmgr_mgmt_rx_msg_handler);
  data_rx_register_mgmt_cb(_offldmgr_rx_mgmt_handoff);
  wlan_mgmt_rx_host_init();
  rx_offload_module_init(_offldmgr_protocol_data_handler, _offldmgr_statusbuf_data_handler);
  // Every lower-MAC pdev offers its status-buffer copies to the data slots.
  wal_rx_register_status_handler(_offldmgr_statusbuf_data_handler);
  wal_rx_set_status_handler();
}

void _offldmgr_thread_park(void*, uint32_t, uint64_t, void* park_ack, void* resume) {
  if (!park_ack || !resume) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: park without its semaphores dropped");
    return;
  }
  // The acknowledgement must come before the wait. The parking thread is blocked on it and posts
  // the resume semaphore only afterwards, so in the reverse order both threads would wait for each
  // other.
  tovu_sem_add(static_cast<tovu_sem_t*>(park_ack));
  tovu_sem_down(static_cast<tovu_sem_t*>(resume));
}

offldmgr_data_thread_park::offldmgr_data_thread_park(uint64_t val) {
  wlan_dev* d = g_wlan_dev;
  // The current thread is asked for only once threads have been started; before that the guard
  // parks nothing and `parked()` stays false. Callers that depend on the data thread standing
  // still have to check it.
  cmnos_thread_ctxt* self = cmnos_thread_started_count() ? cmnos_thread_self() : nullptr;
  if (!d || !self || g_cmnos_thread_msg_handlers[WLAN_THREAD_MSG_OFFLDMGR_PARK].kind == 0) return;
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  if (!be || be == self) return;
  cmnos_thread_msg_send_by_any(be, WLAN_THREAD_MSG_OFFLDMGR_PARK, (uint32_t)cmnos_thread_self_id(), val,
                               &d->vdev_park_ack, &d->vdev_resume);
  // When this returns, the data thread is inside `_offldmgr_thread_park` and stays there until the
  // destructor posts. `parked_` is set only now, so it stands for a completed rendezvous.
  tovu_sem_wait(&d->vdev_park_ack);
  parked_ = true;
}

offldmgr_data_thread_park::~offldmgr_data_thread_park() {
  // Exactly one post for each completed park. A post from a guard that had parked nothing would
  // stay in the semaphore and release the next park at once.
  if (parked_) tovu_sem_post(&g_wlan_dev->vdev_resume);
}

// ---- received management frames ----

WLAN_BSS uint32_t offldmgr_mgmt_rx_dropped;

void _offldmgr_rx_mgmt_handoff(wal_pdev* pdev, const uint8_t* frame, uint32_t len, uint32_t rssi,
                               const data_rx_mgmt_status* st) {
  // The message handler receives its length in 16 bits, so header and frame together must not
  // exceed 65535 bytes.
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
  // The header is built on the stack and copied into the message, so nothing depends on how the
  // message buffer is aligned. The value initialisation leaves the status words at zero where the
  // receive path has none to give.
  offldmgr_mgmt_rx_msg h = {};
  h.pdev = pdev;
  h.len = len;
  uint32_t chan = 0;
  (void)wal_pdev_get_stat(pdev, WAL_PDEV_STAT_CHAN, &chan);
  // Read now rather than on the RT thread, since the pdev may have changed channel by the time the
  // message is handled. The frequency is the low 16 bits of the channel statistic.
  h.rx_mhz = chan & 0xffff;
  h.rssi = rssi;
  if (st) {
    h.rx_flags = st->flags & DATA_RX_MGMT_F_PHY_ERR ? (uint32_t)OFFLDMGR_RX_F_PHY_ERR : 0u;
    h.status67 = st->capture;
    memcpy(h.status.chain_rssi, st->chain_rssi, sizeof h.status.chain_rssi);
    h.status.phyerr_code = st->phyerr_code;
    h.status.phyerr_status = st->phyerr_status;
    h.status.tsf[0] = st->tsf[0];
    h.status.tsf[1] = st->tsf[1];
    h.status.rate_kbps = st->rate_kbps;
    h.status.phy_mode = st->phy_mode;
    h.status.err_status = st->err_status;
    h.status.rx_flags = st->rx_flags;
    // A phy-error report carries the pdev's TSF of the moment it was taken.
    if ((h.rx_flags & OFFLDMGR_RX_F_PHY_ERR) && pdev->mac_ctx) h.status.pdev_tsf = whalGetTsf(pdev->mac_ctx, 0);
  } else {
    // No status words known: every chain unmeasured.
    for (uint32_t i = 0; i < OFFLDMGR_RX_CHAINS; ++i) h.status.chain_rssi[i] = CHAIN_NOT_MEASURED;
  }
  // Set outside both branches, so the arrival time is present with and without receive-status
  // words.
  h.status.rx_time_us = (uint32_t)cmnos_get_time_us64();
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
  // The length in the header must match the message exactly. The frame is read in place behind the
  // header, so a larger `h.len` would let the clients read past the message.
  if (!h.pdev || h.len != len - sizeof h) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: management message of %u bytes says %u, dropped", len, h.len);
    return;
  }
  uint8_t* frame = static_cast<uint8_t*>(buf) + sizeof h;
  // The transmitter's peer, looked up here, where the client walk runs.
  // A phy-error report is no frame: it has no transmitter.
  wal_peer* peer = nullptr;
  // The transmitter's address is bytes 10 to 15 of the header, so at least 24 bytes are needed
  // before it can be read. A shorter frame is still offered to the clients, but without a peer.
  if (h.len >= MGMT_HDR_BYTES && !(h.rx_flags & OFFLDMGR_RX_F_PHY_ERR)) {
    uint32_t flags = 0;
    wal_ast_find_peer_by_mac(h.pdev, frame + 10, &peer, &flags);
  }
  // Borrows the frame from the message buffer and the status from this stack frame, so both
  // pointers hold only while this handler runs.
  offldmgr_mgmt_buf b = {frame, h.len, h.rx_mhz, h.rssi, h.rx_flags, (uint8_t)h.status67, &h.status};
  // The management receive statistics of the transmitter's vdev first.
  const wlan_peer* up = peer ? static_cast<const wlan_peer*>(peer->upper) : nullptr;
  // Counted before the walk so that frames a client consumes are in the statistics as well.
  // Without a peer there is no vdev to count for.
  if (up && up->vdev) offldmgr_mgmt_rx_stats(up->vdev, frame, h.len, (int32_t)(h.rssi & 0xff));
  // What no client consumed goes through the host filter.
  if (_offldmgr_non_data_handler(peer, h.pdev, &b, 0, 0) != OFFLDMGR_CONSUMED)
    (void)_wlan_mgmt_rx_frame_handler(peer, h.pdev, &b);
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
  // A repeat registration replaces the mask instead of adding to it, so each call has to give the
  // full set of frame types the client wants.
  e.frame_mask = frame_mask;
  ++e.refs;
  return 0;
}

void _offldmgr_deregister_nondata_offload(uint32_t client) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (client >= OFFLDMGR_NONDATA_CLIENTS) fail(__func__, __LINE__);
  offldmgr_nondata_client& e = c->nondata[client];
  if (!e.refs) return;
  // The last reference wipes the entry, its passed and consumed counts included, and frees the id
  // for another owner.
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

// Runs in stages: ranging frames and frames that fail the protection check are taken first, then
// clients 0 to 32 are asked, then the fallback client, and last the forward-all rule may rewrite
// the result.
uint32_t _offldmgr_non_data_handler(wal_peer* peer, wal_pdev* pdev, offldmgr_mgmt_buf* buf, uint32_t, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (!pdev || !buf) fail(__func__, __LINE__);
  const uint32_t mask = _offldmgr_frame_type_mask(buf);
  uint32_t result = 0;
  bool walk = true;
  // A probe response to a scan's random address is for the vdev behind it:
  // the scan puts the vdev's own address back before the clients look.
  if ((mask & OFFLDMGR_FT_PROBE_RESP) && buf->frame && buf->len >= MGMT_HDR_BYTES && g_wlan_dev)
    if (wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(g_wlan_dev))
      _wlan_scan_get_spoofed_mac(buf->frame + MGMT_ADDR1, sch, pdev->pdev_id);
  // Category and action code are bytes 24 and 25, so the frame needs at least 26 bytes; the length
  // is tested before either is read.
  if (buf->frame && buf->len >= MGMT_HDR_BYTES && (buf->frame[0] & FC0_TYPE_MASK) == FC0_TYPE_MGMT &&
      (mask & OFFLDMGR_FT_ACTION) && buf->len > MGMT_HDR_BYTES + 1 && buf->frame[MGMT_HDR_BYTES] == CATEGORY_PUBLIC &&
      (buf->frame[MGMT_HDR_BYTES + 1] == PUBLIC_FTM_REQ || buf->frame[MGMT_HDR_BYTES + 1] == PUBLIC_FTM)) {
    // Fine timing measurement belongs to ranging alone: the frame is taken.
    wal_rtt_rx_ind_handler(peer, buf->frame, buf->len);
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
    // Unlike the data walk, this one does not stop at a verdict: each client whose mask matches
    // sees the frame and the verdicts are ORed. With one client consuming (1) and another passing
    // (2) the result is 3, and the message handler sends that to the host because it compares with
    // 1 exactly.
    for (uint32_t i = 0; i < OFFLDMGR_FALLBACK_CLIENT; ++i) {
      offldmgr_nondata_client& e = c->nondata[i];
      if (!e.handler || !(e.frame_mask & mask)) continue;
      const uint32_t v = e.handler(e.ctx, peer, buf);
      if (v & ~(OFFLDMGR_CONSUMED | OFFLDMGR_PASS | OFFLDMGR_PASS_WAKE)) fail(__func__, __LINE__);
      if (v == OFFLDMGR_PASS) {
        // A plain pass means the host can take the frame, so a client that wants to pass one to a
        // suspended host has to wake it before it returns. Still finding state 1 here is a broken
        // contract and asserts.
        if (g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1) fail(__func__, __LINE__);
        ++e.passed;
      } else if (v == OFFLDMGR_CONSUMED) {
        ++e.consumed;
      }
      result |= v;
    }
    // The fallback client's verdict becomes the result as it is; it is checked for unknown bits
    // but does not add to the client's passed and consumed counts.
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
  if (forward_all_of(peer, &fwd_vdev)) {
    // Compares for equality, so only a frame that was purely consumed is turned into
    // pass-and-wake; a result with a pass bit already reaches the host. The rewrite comes before
    // the counter below, so such a frame does not count in `mgmt_consumed`.
    if (result == OFFLDMGR_CONSUMED) result = OFFLDMGR_PASS_WAKE;
    if (result == OFFLDMGR_PASS_WAKE && wow_dp_state_of(wow_pdev_ctx_get()) == 1)
      _wow_wakeup_host(0, OFFLDMGR_WAKE_REASON_FWD_ALL, peer ? 0 : fwd_vdev);
  }
  if (result != 0 && !(result & (OFFLDMGR_PASS | OFFLDMGR_PASS_WAKE))) ++c->mgmt_consumed;
  return result;
}

// ---- WMI and HTT hooks ----

int _offldmgr_register_wmi_offload(uint32_t id, offldmgr_wmi_hook_fn fn, void* ctx) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (id >= OFFLDMGR_WMI_HOOKS || !fn) fail(__func__, __LINE__);
  // Both hook types are kept as plain pointers so that the WMI and HTT tables can share
  // `register_hook`. Each dispatcher casts back to the type of its own table, so a handler must be
  // registered through the matching function.
  return register_hook(&c->wmi_hooks[id], reinterpret_cast<void*>(fn), ctx, 0, __func__);
}

int _offldmgr_register_htt_offload(uint32_t id, offldmgr_htt_hook_fn fn, void* ctx) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (id >= OFFLDMGR_HTT_HOOKS || !fn) fail(__func__, __LINE__);
  return register_hook(&c->htt_hooks[id], reinterpret_cast<void*>(fn), ctx, 2, __func__);
}

// `kind` is 0 for WMI and 1 for HTT, which is not the numbering of the stored `state` (0 and 2).
// An id or kind out of range asserts, while a hook without references is left alone, so a surplus
// deregistration does no harm.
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

// Hooks are asked in id order and the first that holds or absorbs the event ends the walk, so a
// lower id hides the event from higher ones. Hook results are translated for the WMI path: 24
// (held) becomes 4 and 28 (absorbed) becomes 1; any other value counts as no interest.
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

// Answers with the hook value 28 itself, not with the dispatch code 1 that the WMI counterpart
// uses.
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
  // The length is bounded on its own first, so the sum after it cannot wrap around. An empty store
  // takes a message of up to 3989 bytes, which with the 11-byte header fills the 4000 bytes
  // exactly.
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
  // The message is stored in both cases; 2 only warns the caller that the heap is nearly full.
  // With 3985 bytes used, 15 are left and the answer is 2; with 3984 used, 16 are left and it is
  // 0.
  return OFFLDMGR_HTT_HEAP_BYTES - s.used <= OFFLDMGR_HTT_LOW_WATER ? OFFLDMGR_STORED_LOW : OFFLDMGR_STORED;
}

int _offldmgr_htt_evt_replace(const uint8_t* msg, uint32_t len, uint8_t tag) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  constexpr uint8_t BA_ADD = 5, BA_DEL = 6;
  if (!msg || len < 4 || (msg[0] != BA_ADD && msg[0] != BA_DEL)) return _offldmgr_htt_evt_store(msg, len, tag);
  // The upper half of the first word holds TID and peer together, so one comparison covers both:
  // 0x00530005 is an add (5) with key 0x0053, which is TID 3 of peer 5. The type byte is not part
  // of the key, so a delete replaces a stored add and the reverse.
  const uint32_t key = get32(msg) >> 16;
  for (uint32_t link = c->htt_store.head; link;) {
    uint8_t* r = rec_at(c->htt_heap, link);
    const uint32_t rlen = get32(r + 4);
    uint8_t* m = r + OFFLDMGR_HTT_REC_HDR;
    if (r[8] && rlen >= 4 && (m[0] == BA_ADD || m[0] == BA_DEL) && get32(m) >> 16 == key) {
      if (rlen == len) {
        // Overwriting in place keeps the record's position, so the newer message is delivered in
        // the older one's turn among the stored messages.
        memcpy(m, msg, len);
        r[9] = tag;
        return OFFLDMGR_STORED;
      }
      // Another size: the old one is left out of the flush and the new one kept.
      r[8] = 0;
      // The invalidated record stays linked and keeps its bytes until the flush; the replacement
      // goes to the end of the store and needs space of its own.
      break;
    }
    link = get32(r);
  }
  return _offldmgr_htt_evt_store(msg, len, tag);
}

void _offldmgr_htt_evt_flush(void (*deliver)(const uint8_t* msg, uint32_t len, uint8_t tag)) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->htt_store;
  for (uint32_t link = s.head; link;) {
    const uint8_t* r = rec_at(c->htt_heap, link);
    if (deliver && r[8]) deliver(r + OFFLDMGR_HTT_REC_HDR, get32(r + 4), r[9]);
    // The link is read after the callback, so a message that `deliver` itself stores is still
    // handed out in this pass, before the reset below.
    link = get32(r);
  }
  // Single records are not freed. Emptying the store means setting `used` back to 0, which gives
  // the whole heap back at once.
  s = {};
}

// WMI record: next link (4), length (4), event id (4), pad (4), event buffer (8).
int _offldmgr_wmi_evt_store(uint32_t event_id, wmi_event_buf* ev, uint32_t len) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  offldmgr_ctx* c = ctx_or_assert(__func__);
  offldmgr_evt_store& s = c->wmi_store;
  // Records have a fixed 24 bytes in a 240-byte heap, so ten events fit and the eleventh is
  // refused with 3.
  if (s.used + OFFLDMGR_WMI_REC_BYTES > OFFLDMGR_WMI_HEAP_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: WMI event %#x not stored, the store is full", event_id);
    return OFFLDMGR_STORE_NO_MEMORY;
  }
  uint8_t* r = c->wmi_heap + s.used;
  put32(r + 4, len);
  put32(r + 8, event_id);
  put32(r + 12, 0);
  // Stores the pointer, not the event's contents, so the buffer has to stay allocated and
  // unchanged until the flush hands it to `send`.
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

// ---- data clients ----

int _offldmgr_register_data_offload(uint32_t kind, uint32_t slot, offldmgr_data_fn fn, void* ctx,
                                    offldmgr_notify_fn notify, const offldmgr_data_client_cfg* cfg) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (slot >= OFFLDMGR_DATA_CLIENTS || !cfg) fail(__func__, __LINE__);
  // The vdevs of a slot are bits of a 32-bit word, so an id of 32 or more has no bit and could not
  // be shifted in.
  if (cfg->vdev_id >= 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: data client %u for vdev %u refused", slot, cfg->vdev_id);
    return -1;
  }
  offldmgr_data_client& e = c->data[slot];
  // There is no owner check as with the management clients: handler, context and masks of the
  // latest call apply to every vdev in the slot, so callers sharing a slot have to pass the same
  // settings.
  e.handler = fn;
  e.ctx = ctx;
  e.notify = notify;
  e.kind = (uint8_t)kind;
  e.frame_mask = cfg->frame_mask;
  e.trunc_mode = cfg->trunc_mode;
  e.awake = cfg->awake;
  e.cast_mask = cfg->cast_mask;
  // The slot has one minimum for its vdevs, so the largest request counts: 100 for one vdev and
  // then 60 for another leaves 100. It drops back only when the slot is wiped with its last vdev.
  if (cfg->min_len > e.min_len) e.min_len = cfg->min_len;
  e.vdev_bitmap |= 1u << cfg->vdev_id;
  return 0;
}

void _offldmgr_deregister_data_offload(uint32_t slot, uint32_t vdev_id) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  if (slot >= OFFLDMGR_DATA_CLIENTS) fail(__func__, __LINE__);
  if (vdev_id >= 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: data client %u: vdev %u out of range", slot, vdev_id);
    return;
  }
  offldmgr_data_client& e = c->data[slot];
  e.vdev_bitmap &= ~(1u << vdev_id);
  if (!e.vdev_bitmap) memset(&e, 0, sizeof e);
}

namespace {
void notify_all(uint32_t event, void* ptr) {
  offldmgr_ctx* c = g_offldmgr;
  if (!c) return;
  // The vdev bitmap is not consulted, so each hook hears of each vdev and has to pick its own. The
  // record is a local built anew per slot: it holds only during the call, and a change by one hook
  // does not reach the next.
  for (offldmgr_data_client& e : c->data) {
    if (!e.notify) continue;
    offldmgr_notify_rec r = {event, ptr};
    e.notify(&r);
  }
}
}  // namespace

void _offldmgr_notify_data_clients(uint32_t event) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  // Cleared before the hooks run, so the new suspend period starts with its full allowance of 64
  // frames.
  if (event == OFFLDMGR_NOTIFY_HOST_SUSPENDED) c->pass_up = 0;
  notify_all(event, nullptr);
}

void _offldmgr_vdev_state_notify(wlan_vdev* vdev, uint32_t event) {
  if (!vdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: vdev state %u without a vdev", event);
    return;
  }
  if (event == OFFLDMGR_NOTIFY_VDEV_UP) {
    wlan_mgmt_rx_vdev_up(vdev->id);
    // The default filters: kind 1 while the data path is awake, 4 otherwise.
    const uint32_t kind = wow_dp_state_of(wow_pdev_ctx_get()) != 0 ? 4 : 1;
    struct dflt {
      uint32_t value, op;
    };
    // Each default goes into a different list. A second up event for the same vdev adds no
    // duplicates: the value is found in its list and its descriptor replaced, which also brings
    // the kind in line with the current host state.
    constexpr dflt kDefaults[] = {{6, 0}, {11, 2}, {41, 1}};
    for (const dflt& f : kDefaults)
      (void)wal_vdev_add_packet_filter(vdev->id, f.value, OFFLDMGR_DEFAULT_FILTER_FIELD, f.op, kind, 0, nullptr, 0);
  } else if (event != OFFLDMGR_NOTIFY_VDEV_DOWN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offldmgr: vdev %u: unknown state event %u", vdev->id, event);
    return;
  }
  notify_all(event, vdev);
}

// ---- packet filters ----

uint32_t offldmgr_mcast_hash(const uint8_t* mac) {
  // The address is read as 48 bits with the first byte lowest: `w` holds bits 0 to 31 and `h` bits
  // 32 to 47. Five groups lie wholly in `w`, the sixth joins its top two bits with the low four of
  // `h`, and two come from the rest of `h`. For 01:00:5e:00:00:01 the nonzero groups are 1, 32, 23
  // and 16, whose XOR is 38.
  const uint32_t w = (uint32_t)mac[0] | (uint32_t)mac[1] << 8 | (uint32_t)mac[2] << 16 | (uint32_t)mac[3] << 24;
  const uint32_t h = (uint32_t)mac[4] | (uint32_t)mac[5] << 8;
  uint32_t x = (w ^ w >> 6 ^ w >> 12 ^ w >> 18 ^ w >> 24) & 63;
  x ^= ((h << 2) & 60) | w >> 30;
  x ^= (h >> 4) & 63;
  x ^= h >> 10;
  return x & 63;
}

namespace {
constexpr uint32_t PF_TYPE_MCAST_ADDR = 1, PF_OP_MCAST = 1;
wal_vdev* lower_vdev(uint32_t vdev_id) {
  wlan_dev* d = g_wlan_dev;
  if (!d || vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = wlan_vdev_find_vdev(d, vdev_id);
  return v ? v->wal : nullptr;
}
}  // namespace

static_assert(sizeof(wal_vdev_pkt_filter::data) == OFFLDMGR_PKT_FILTER_DATA_BYTES, "a filter keeps eight data bytes");

int wal_vdev_add_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t op, uint32_t kind,
                               uint32_t type, const uint8_t* data, uint32_t data_len) {
  // Each field is masked to its width so that a large argument cannot spill into its neighbour.
  // The default filter 41 in list 1 with field 11 and kind 1 gives 0x29 + 0xB00 + 0x2000 + 0x10000
  // = 0x12B29.
  uint32_t desc = (value & 0xff) | (field & 0x1f) << 8 | (op & 7) << 13 | (kind & 0xf) << 16 | (type & 0xf) << 20;
  if (op >= WAL_VDEV_PKT_FILTER_LISTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_add_packet_filter: vdev %u value %u: list %u refused", vdev_id, value, op);
    return -1;
  }
  wal_vdev* v = lower_vdev(vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_add_packet_filter: no lower-MAC vdev %u", vdev_id);
    return -1;
  }
  uint8_t bytes[OFFLDMGR_PKT_FILTER_DATA_BYTES] = {};
  // Type 0 filters carry no data, whatever is passed. Longer data is cut to eight bytes and
  // shorter data padded with zeros, so the address hash below can read its six bytes in either
  // case.
  if (type && data_len && data)
    memcpy(bytes, data, data_len < sizeof bytes ? data_len : sizeof bytes);
  const bool mcast = type == PF_TYPE_MCAST_ADDR && op == PF_OP_MCAST;
  if (mcast) desc |= offldmgr_mcast_hash(bytes) << WAL_VDEV_PKT_FILTER_HASH_SHIFT;
  wal_vdev_pkt_filter_list& l = v->pkt_filters[op];
  wal_vdev_pkt_filter* prev = nullptr;
  wal_vdev_pkt_filter* f = l.head;
  // The list is kept in ascending order of value, and the loop stops at the first entry not below
  // the new one: either the same value or the insertion point. `filter_id` is a signed byte, so
  // 200 is stored as -56 and must be cast back to compare as 200.
  for (; f && (uint8_t)f->filter_id < (value & 0xff); prev = f, f = f->next) {
  }
  if (f && (uint8_t)f->filter_id == (value & 0xff)) {
    // The same value again: descriptor and data are replaced in place.
    f->pattern = desc;
    memcpy(f->data, bytes, sizeof f->data);
  } else {
    pool_ctxt* pool = g_wal_soc ? g_wal_soc->vdev_rec16_pool : nullptr;
    auto* n = pool ? static_cast<wal_vdev_pkt_filter*>(_pool_alloc(pool)) : nullptr;
    // Nothing has been linked and the multicast hash is untouched at this point, so a failed
    // allocation leaves the vdev as it was.
    if (!n) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_add_packet_filter: vdev %u value %u: no filter record", vdev_id, value);
      return -1;
    }
    n->filter_id = (int8_t)(value & 0xff);
    n->pattern = desc;
    memcpy(n->data, bytes, sizeof n->data);
    // Without a predecessor the record becomes the head, and without a successor it becomes the
    // tail, so both ends of the list stay right for an empty list too.
    n->next = f;
    (prev ? prev->next : l.head) = n;
    if (!f) l.tail = n;
  }
  if (mcast) {
    // One bit of a 64-bit word for each possible hash, hence the 64-bit constant: hash 38 sets bit
    // 38. This call only adds bits, so replacing an address in place leaves the bit of the former
    // address set.
    v->mcast_hash |= 1ull << (desc >> WAL_VDEV_PKT_FILTER_HASH_SHIFT & WAL_VDEV_PKT_FILTER_HASH_BITS);
    if (v->mcast_hash_enabled & 1) wal_rx_set_mcast_filter_mac_addr_hash(v, v->mcast_hash);
  }
  wal_vdev_add_packet_filter_log("wal_vdev_add_packet_filter");
  return 0;
}

void wlan_vdev_clear_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t op) {
  wal_vdev* v = lower_vdev(vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_vdev_clear_packet_filter: no lower-MAC vdev %u", vdev_id);
    return;
  }
  wal_vdev_clear_packet_filter(v, (int8_t)(value & 0xff), op);
}

// ---- data-frame classification ----

WLAN_DATA uint8_t offldmgr_host_data_format = 2;
WLAN_BSS const offldmgr_roam_ops* g_offldmgr_roam_ops;
WLAN_BSS const offldmgr_dev_ops* g_offldmgr_dev_ops;
// The three register functions keep the pointer and do not copy the table, so the table must
// outlive its use. Registering null brings back the default answers of the inline wrappers.
void offldmgr_dev_register(const offldmgr_dev_ops* ops) { g_offldmgr_dev_ops = ops; }
void offldmgr_roam_register(const offldmgr_roam_ops* ops) { g_offldmgr_roam_ops = ops; }
WLAN_BSS const offldmgr_power_ops* g_offldmgr_power_ops;
void offldmgr_power_register(const offldmgr_power_ops* ops) { g_offldmgr_power_ops = ops; }

namespace {
constexpr uint32_t ETH_HDR = 14, LLC_HDR = 8, SNAP_ETH_HDR = 22, MAX_8023_LEN = 1535;
constexpr uint32_t WLAN_HDR = 24, WLAN_HDR_4ADDR = 30, QOS_CTRL = 2, HT_CTRL = 4, SEC_HDR = 8;
constexpr uint8_t LF_PARSED = 1, LF_LLC = 2, LF_ETHERTYPE = 0x10, NF_PARSED = 1, NF_MCAST = 2;
constexpr uint8_t RFC1042[6] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00};
uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// The 802.11 header length of input format 0: the header padded to four
// bytes, then the security header when the frame is protected.
uint32_t wlan_hdr_len_fmt0(const uint8_t* f, wal_peer* peer) {
  const uint32_t ds = f[1] & 3;
  uint32_t h = ds == 3 ? WLAN_HDR_4ADDR : WLAN_HDR;
  // Matches a data frame whose subtype has its top bit set, that is, one with a QoS control field.
  // A further four-byte field is counted only for such frames with bit 7 of the second byte set.
  const bool qos = (f[0] & 0x8c) == 0x88;
  if (qos) h += QOS_CTRL;
  if (qos && (f[1] & 0x80)) h += HT_CTRL;
  // A QoS header of 24 + 2 = 26 bytes is padded to 28, and a protected frame from a known peer
  // then adds 8, giving 36. The padding must come before the security header is added, since that
  // header starts on the aligned offset.
  h = (h + 3) & ~3u;
  if ((f[1] & 0x40) && peer) h += SEC_HDR;
  return h;
}
}  // namespace

int _offldmgr_is_known_ethertype(uint32_t t) {
  return t == 0x0806 || t == 0x888e || t == 0x0800 || t == 0x86dd || t == 0x0842 || t == 0x890d;
}

// Ethertypes and IP protocol numbers can share one switch because they do not overlap: the
// ethertypes listed start at 0x0800, and a protocol number is at most 255.
uint32_t _offldmgr_proto_type_bit(uint32_t t) {
  switch (t) {
    case 0x0806: return OFFLDMGR_PT_ARP;
    case 0x888e: return OFFLDMGR_PT_EAPOL;
    case 0x0800: return OFFLDMGR_PT_IPV4;
    case 0x86dd: return OFFLDMGR_PT_IPV6;
    case 0x0842: return OFFLDMGR_PT_WOL;
    case 0x890d: return OFFLDMGR_PT_TDLS;
    case 1: return OFFLDMGR_PT_ICMP;
    case 6: return OFFLDMGR_PT_TCP;
    case 17: return OFFLDMGR_PT_UDP;
    case 58: return OFFLDMGR_PT_ICMPV6;
    default: return OFFLDMGR_PT_OTHER;
  }
}

namespace {
// The vdev's count of the Ethernet frames classified, by cast.
void count_eth_cast(uint32_t vdev_id, uint8_t cast) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d && vdev_id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(d, vdev_id) : nullptr;
  if (!v) return;
  const uint32_t i = cast == OFFLDMGR_CAST_BROADCAST ? 2 : cast == OFFLDMGR_CAST_MULTICAST ? 1 : 0;
  ++v->data_rx_eth_cast[i];
}
}  // namespace

// Parses link, network and transport layer in turn and returns the bit of the deepest layer it
// recognised, so a TCP frame reports TCP and not IPv4. Where parsing stops early, the flags in the
// record tell which parts were filled.
uint32_t _offldmgr_classify_frame(uint32_t vdev_id, wal_peer* peer, const uint8_t* f, uint32_t len,
                                  offldmgr_classify_rec* r, uint32_t fmt) {
  if (!r) return OFFLDMGR_PT_OTHER;
  memset(r, 0, sizeof *r);
  r->input_format = fmt;
  if (fmt > 2 || !f) return OFFLDMGR_PT_OTHER;
  uint32_t link = 0;
  bool have_type = false;
  if (fmt == 2) {
    if (len < ETH_HDR) return OFFLDMGR_PT_OTHER;
    memcpy(r->dst, f, 6);
    memcpy(r->src, f + 6, 6);
    const uint32_t tl = be16(f + 12);
    r->link_flags = LF_PARSED;
    link = ETH_HDR;
    // The same two bytes hold either a length or an ethertype, told apart by value: 0x0800 is 2048
    // and so a type, while 1500 is a length. Without an LLC/SNAP header behind a length, the
    // ethertype stays unknown and the frame is classified as "other".
    if (tl <= MAX_8023_LEN) {
      // An 802.3 length: an LLC/SNAP header must follow.
      if (len >= SNAP_ETH_HDR && f[14] == 0xaa && f[15] == 0xaa) {
        memcpy(r->llc, f + 14, LLC_HDR);
        r->link_flags |= LF_LLC;
        r->ethertype = be16(f + 20);
        have_type = true;
        link = SNAP_ETH_HDR;
      }
    } else {
      r->ethertype = (uint16_t)tl;
      have_type = true;
    }
  } else {
    if (len < WLAN_HDR) return OFFLDMGR_PT_OTHER;
    const uint32_t ds = f[1] & 3;
    if (ds == 3 && len < WLAN_HDR_4ADDR) return OFFLDMGR_PT_OTHER;
    const uint8_t *a1 = f + 4, *a2 = f + 10, *a3 = f + 16, *a4 = f + 24;
    // The two DS bits decide which address field holds destination and source. For a frame from an
    // access point (`ds` 2) the destination is address 1 and the source address 3. Receiver and
    // transmitter are filled in only for the four-address form; otherwise they stay zero.
    switch (ds) {
      case 0: memcpy(r->dst, a1, 6); memcpy(r->src, a2, 6); break;
      case 1: memcpy(r->dst, a3, 6); memcpy(r->src, a2, 6); break;
      case 2: memcpy(r->dst, a1, 6); memcpy(r->src, a3, 6); break;
      default:
        memcpy(r->dst, a3, 6);
        memcpy(r->src, a4, 6);
        memcpy(r->ra, a1, 6);
        memcpy(r->ta, a2, 6);
        break;
    }
    link = fmt == 1 ? (ds == 3 ? WLAN_HDR_4ADDR : WLAN_HDR) : wlan_hdr_len_fmt0(f, peer);
    r->link_flags = (uint8_t)(LF_PARSED | ds << 2);
    if (len >= link + LLC_HDR) {
      if (f[link] == 0xaa && f[link + 1] == 0xaa) {
        memcpy(r->llc, f + link, LLC_HDR);
        r->link_flags |= LF_LLC;
      }
      // Stricter than the LLC flag above: the ethertype is accepted only behind the exact six
      // bytes AA AA 03 00 00 00, so a record can have the LLC flag and still no ethertype.
      if (memcmp(f + link, RFC1042, sizeof RFC1042) == 0) {
        r->ethertype = be16(f + link + 6);
        have_type = true;
      }
      // The eight bytes count as link header whether or not they were recognised, so `link_len`
      // marks the payload of a regular data frame: 36 + 8 = 44 for a protected QoS frame.
      link += LLC_HDR;
    }
  }
  r->link_len = (uint8_t)link;
  static const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  r->cast = memcmp(r->dst, bcast, 6) == 0 ? OFFLDMGR_CAST_BROADCAST
            : (r->dst[0] & 1)            ? OFFLDMGR_CAST_MULTICAST
                                         : OFFLDMGR_CAST_UNICAST;
  if (fmt == 2) count_eth_cast(vdev_id, r->cast);
  // An unknown ethertype is left in the record, but the flag for it stays clear. The status-buffer
  // walk tests that flag to send an 802.11 copy to the full path.
  if (!have_type || !_offldmgr_is_known_ethertype(r->ethertype)) return OFFLDMGR_PT_OTHER;
  r->link_flags |= LF_ETHERTYPE;
  uint32_t result = _offldmgr_proto_type_bit(r->ethertype);
  const uint8_t* n = f + link;
  // Cannot wrap: the ethertype is set only after the length was checked against the whole link
  // header, and frames without one have returned above.
  const uint32_t left = len - link;
  uint32_t t = 0;
  r->net_off = (uint8_t)link;
  if (r->ethertype == 0x0800) {
    if (left < 20) return result;
    r->ip_proto = n[9];
    memcpy(r->ip_src, n + 12, 4);
    memcpy(r->ip_dst, n + 16, 4);
    r->net_flags = NF_PARSED | (n[16] >= 224 && n[16] <= 239 ? NF_MCAST : 0);
    // The low four bits of the first byte count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and
    // IPv4 options make it more.
    t = link + (uint32_t)(n[0] & 0xf) * 4;
  } else if (r->ethertype == 0x86dd) {
    if (left < 40) return result;
    r->ip_proto = n[6];
    memcpy(r->ip_src, n + 8, 16);
    memcpy(r->ip_dst, n + 24, 16);
    r->net_flags = NF_PARSED | (n[24] == 0xff ? NF_MCAST : 0);
    // Only the fixed 40-byte header is looked at. If its next-header field names an extension
    // header, the frame stays classified as IPv6 and no transport is parsed.
    t = link + 40;
  } else {
    return result;
  }
  const uint32_t p = r->ip_proto;
  const bool v4 = r->ethertype == 0x0800;
  // ICMP counts only in IPv4 and ICMPv6 only in IPv6; any other combination keeps the bit of the
  // IP version.
  if (!(p == 6 || p == 17 || (v4 && p == 1) || (!v4 && p == 58))) return result;
  result = _offldmgr_proto_type_bit(p);
  r->transport_off = t;
  const uint8_t* th = f + t;
  // The IPv4 header length comes from the frame and may point past its end, in which case nothing
  // is left to parse. The transport bit is returned even then, so a client has to check
  // `transport_parsed` before it uses the ports.
  const uint32_t tleft = t <= len ? len - t : 0;
  if (p == 6 && tleft >= 20) {
    r->src_port = be16(th);
    r->dst_port = be16(th + 2);
    r->transport_parsed = 1;
    r->payload_off = t + (uint32_t)(th[12] >> 4) * 4;
    r->payload_flag = 1;
  } else if (p == 17 && tleft >= 8) {
    r->src_port = be16(th);
    r->dst_port = be16(th + 2);
    r->transport_parsed = 1;
    r->payload_off = t + 8;
    r->payload_flag = 1;
  } else if (p == 58 && tleft >= 4) {
    r->icmpv6_type = th[0];
    r->transport_parsed = 1;
  }
  return result;
}

// ---- what both data walks share ----
namespace {
// The frame's vdev (up, or roaming) and its transmitter on that vdev; false
// when either does not resolve.
bool walk_target(uint32_t vdev_id, uint32_t peer_idx, wlan_vdev** v_out, wal_peer** peer_out, bool* active) {
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* v = d && vdev_id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(d, vdev_id) : nullptr;
  if (!v || !v->wal) return false;
  *active = (v->state_flags & WLAN_VDEV_ST_UP) != 0;
  // A vdev that is not up is still accepted while a roam is active on it. `*active` tells the
  // caller which case it is, and the full-path walk then lets only EAPOL through.
  if (!*active && !offldmgr_roam_is_active_vdev(vdev_id)) return false;
  // The receive path names the transmitter by its peer id.
  wal_peer* peer = wal_peer_get_by_id(peer_idx);
  // A peer that belongs to another vdev is refused, so a frame is not credited to the wrong vdev;
  // a peer without a vdev is accepted.
  if (!peer || (peer->vdev && peer->vdev != v->wal)) return false;
  *v_out = v;
  *peer_out = peer;
  return true;
}
// Whether data slot `e` is offered the classified frame.
bool slot_takes(const offldmgr_data_client& e, uint32_t vdev_id, uint32_t wow, uint32_t bit, uint8_t cast) {
  // A slot with `awake` 0 takes part only while the host is suspended or waking. Cast and frame
  // type are both bit masks and must each share a bit with the frame.
  return e.handler && (e.vdev_bitmap >> vdev_id & 1) && (e.awake || wow != 0) && (e.frame_mask & bit) &&
         (e.cast_mask & cast);
}
// A data frame passed to the host: counted against a sleeping host's limit,
// and a unicast one's time kept in its vdev.
void note_pass_up(offldmgr_ctx* c, wlan_vdev* v, uint8_t cast) {
  // Counts while the host is awake too. That is harmless because the walks compare the count with
  // the limit only when the data path is not awake, and the next suspend sets it back to 0.
  ++c->pass_up;
  if (cast == OFFLDMGR_CAST_UNICAST) v->data_pass_up_us = cmnos_get_time_us64();
}
}  // namespace

// ---- the full-path walk ----

uint32_t _offldmgr_enhanced_data_handler(uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                         uint32_t len) {
  offldmgr_ctx* c = ctx_or_assert(__func__);
  wlan_vdev* v = nullptr;
  wal_peer* peer = nullptr;
  bool active = false;
  if (!frame || !walk_target(vdev_id, peer_idx, &v, &peer, &active)) return OFFLDMGR_CONSUMED;
  // The data path follows its own view of the host (a client's wake moves it
  // to 2 at once, the host state follows on the owner thread).
  const uint32_t wow = wow_dp_state_of(wow_pdev_ctx_get());
  // Once 64 frames have been passed up since the suspend, further ones are consumed until the data
  // path is awake again, before any client sees them.
  if (wow != 0 && c->pass_up >= OFFLDMGR_PASS_UP_LIMIT) return OFFLDMGR_CONSUMED;
  offldmgr_classify_rec rec;
  const uint32_t fmt = offldmgr_host_data_format == 1 ? 1 : 2;
  const uint32_t bit = _offldmgr_classify_frame(vdev_id, peer, frame, len, &rec, fmt);
  if (!(rec.link_flags & LF_PARSED)) return OFFLDMGR_CONSUMED;
  const uint32_t ds = rec.link_flags >> 2 & 3;
  if (fmt != 2 && ds == 0) WLAN_MSG(MSG_LEGACY_LOW, "offldmgr: vdev %u data frame with neither To-DS nor From-DS", vdev_id);
  if (fmt != 2 && ds == 3 && v->type == WLAN_VDEV_TYPE_STA) return OFFLDMGR_CONSUMED;
  if (!active && bit != OFFLDMGR_PT_EAPOL) return OFFLDMGR_CONSUMED;
  // This is bit 1 of the forwarding word; the management walk uses bit 0 of the same word. Here
  // the verdict is not changed, the flag is just handed to the clients in the record.
  if (peer->vdev && (peer->vdev->param_u32[WAL_VDEV_P32_51] & 2)) rec.fwd_all = 1;
  uint32_t verdict = 0;
  for (offldmgr_data_client& e : c->data) {
    if (!slot_takes(e, vdev_id, wow, bit, rec.cast)) continue;
    verdict = e.handler(e.ctx, vdev_id, peer_idx, word, frame, len, &rec);
    // The first final verdict ends the walk, so lower slots take precedence over higher ones. A 0
    // moves on to the next slot.
    if (verdict == OFFLDMGR_CONSUMED || verdict == OFFLDMGR_PASS || verdict == OFFLDMGR_PASS_WAKE) break;
  }
  // Read again because a handler may have woken the host during the walk. A pass verdict while the
  // state is still 1 breaks the rule that the client wakes the host first, and asserts.
  const uint32_t now = wow_dp_state_of(wow_pdev_ctx_get());
  if ((verdict == OFFLDMGR_PASS || verdict == OFFLDMGR_PASS_WAKE) && now == 1) fail(__func__, __LINE__);
  if (verdict == 0 && now != 0) {
    // While the host sleeps every frame needs a final verdict; without a
    // client that gives one the frame stays in the firmware.
    WLAN_MSG(MSG_LEGACY_LOW, "offldmgr: vdev %u data frame without a verdict while suspended, consumed", vdev_id);
    return OFFLDMGR_CONSUMED;
  }
  if (verdict == OFFLDMGR_PASS || verdict == OFFLDMGR_PASS_WAKE) note_pass_up(c, v, rec.cast);
  return verdict;
}

// ---- the full receive path's offload hook ----

namespace {
constexpr uint32_t ST_NOT_OFFERED = 1u << 16, ST_WOKE = 1u << 0;
}  // namespace

uint32_t _offldmgr_protocol_data_handler(uint32_t vdev_id, uint32_t word, uint32_t peer_idx, const uint8_t* frame,
                                         uint32_t len, uint32_t* status) {
  wlan_dev* d = g_wlan_dev;
  const uint32_t before = d ? wow_dp_state_of(wow_pdev_ctx_get()) : 0;
  // With this bit set the clients are not asked: the frame is delivered to an awake host and
  // consumed otherwise.
  if (status && (*status & ST_NOT_OFFERED)) return before != 0 ? RX_OFFLOAD_CONSUMED : RX_OFFLOAD_DELIVER_1;
  if (!g_offldmgr) return RX_OFFLOAD_DELIVER_1;
  // The frame is the receive offload's own copy: clients may rewrite it.
  const uint32_t v = _offldmgr_enhanced_data_handler(vdev_id, peer_idx, word, const_cast<uint8_t*>(frame), len);
  const uint32_t after = d ? wow_dp_state_of(wow_pdev_ctx_get()) : 0;
  // Reports a wake only when this walk caused it, seen as a change from suspended (1) to waking
  // (2). A frame passed while the host was already waking does not set the bit.
  if ((v == OFFLDMGR_PASS || v == OFFLDMGR_PASS_WAKE) && before == 1 && after == 2 && status) *status |= ST_WOKE;
  switch (v) {
    case 0: return RX_OFFLOAD_DELIVER_1;
    case OFFLDMGR_CONSUMED: return RX_OFFLOAD_CONSUMED;
    case OFFLDMGR_PASS_WAKE: return RX_OFFLOAD_INSPECT;
    case OFFLDMGR_PASS: return after == 2 ? RX_OFFLOAD_DELIVER : RX_OFFLOAD_DELIVER_1;
    default: fail(__func__, __LINE__);
  }
}

// ---- the status-buffer hook ----
//
// The lower MAC offers the first bytes of each received frame (its copy in
// the status buffer, or nothing for a frame in host memory) with a status
// word that says how the copy was taken. The checks of the status word come
// first; then the copy is classified, converted in place to the host's data
// format (so that the clients see what the host would), walked over the
// data slots, and restored before the receive path reads it again. A slot
// that needs more than the copy sends the frame on to the full path.

namespace {
constexpr uint32_t SB_FMT_SHIFT = 16, SB_FMT_MASK = 3, SB_FMT_ETH = 2;
constexpr uint32_t SB_FRAG = 1u << 18, SB_NON_DATA = 1u << 19, SB_KIND1_OK = 1u << 20, SB_ERROR = 1u << 21;
constexpr uint32_t SB_WAKE_FRAME = 1u << 22, SB_WOKE = 1u << 0;
constexpr uint32_t SB_DROP = 0, SB_PASS = 1, SB_FULL_PATH = 3;
constexpr uint32_t WOW_EVT_STATUSBUF_ERROR = 37, WOW_REASON_STATUSBUF_ERROR = 53;
constexpr uint32_t NATIVE_LINK_MAX = WLAN_HDR + LLC_HDR;  // 32: a 24-byte header and the LLC/SNAP header
constexpr uint8_t FC0_QOS_SUBTYPE = 0x80;
constexpr uint32_t TRUNC_ANY = 1, TRUNC_MIN_LEN = 2;

uint32_t cast_index(uint8_t cast) {
  return cast == OFFLDMGR_CAST_BROADCAST ? 2 : cast == OFFLDMGR_CAST_MULTICAST ? 1 : 0;
}

// The bytes of the copy that the conversion overwrote, to put back.
struct sb_saved {
  uint8_t* at;
  uint32_t len;
  uint8_t bytes[NATIVE_LINK_MAX];
};
// Must run before the conversion writes. At most one conversion is done per walk, so one buffer is
// enough: 32 bytes cover the rebuilt 802.11 header and also the 14-byte Ethernet one. A null `at`
// tells `sb_restore` that nothing was changed.
void sb_save(sb_saved* s, uint8_t* at, uint32_t len) {
  s->at = at;
  s->len = len;
  memcpy(s->bytes, at, len);
}
void sb_restore(const sb_saved* s) {
  if (s->at) memcpy(s->at, s->bytes, s->len);
}
}  // namespace

uint32_t _offldmgr_statusbuf_data_handler(uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                          uint32_t copy_len, uint32_t full_len, uint32_t* status) {
  offldmgr_ctx* c = g_offldmgr;
  if (!c || !g_wlan_dev) return SB_PASS;
  uint32_t local = 0;
  uint32_t* st = status ? status : &local;
  // The status checks.
  wlan_vdev* v = nullptr;
  wal_peer* peer = nullptr;
  bool active = false;
  if (!walk_target(vdev_id, peer_idx, &v, &peer, &active)) return SB_DROP;
  const uint32_t wow = wow_dp_state_of(wow_pdev_ctx_get());
  if (*st & SB_ERROR) {
    if (wow != 1) return SB_PASS;
    // An errored frame while the host sleeps wakes it only when it asked so.
    if (!_wow_is_evt_enabled(WOW_EVT_STATUSBUF_ERROR)) return SB_DROP;
    _wow_wakeup_host_rx_frame(WOW_REASON_STATUSBUF_ERROR, nullptr, 0);
    return SB_PASS;
  }
  // These frames are not classified or offered to the slots; they go up while the host is awake
  // and are dropped in any other state.
  if (*st & (SB_FRAG | SB_NON_DATA)) return wow == 0 ? SB_PASS : SB_DROP;
  if (wow != 0 && c->pass_up >= OFFLDMGR_PASS_UP_LIMIT) return SB_DROP;
  // Nothing in firmware memory to look at: the full path copies the frame.
  if (!frame || !copy_len) return SB_FULL_PATH;

  // Classify the copy as it was taken.
  const uint32_t in_fmt = ((*st >> SB_FMT_SHIFT) & SB_FMT_MASK) == SB_FMT_ETH ? 2 : 0;
  offldmgr_classify_rec rec;
  uint32_t bit = _offldmgr_classify_frame(vdev_id, peer, frame, copy_len, &rec, in_fmt);
  if (in_fmt == 0) {
    const uint32_t ds = rec.link_flags >> 2 & 3;
    if ((rec.link_flags & LF_PARSED) && ds == 3 && v->type == WLAN_VDEV_TYPE_STA) return SB_DROP;
    if ((rec.link_flags & LF_PARSED) && ds == 0)
      WLAN_MSG(MSG_LEGACY_LOW, "offldmgr: vdev %u status copy with neither To-DS nor From-DS", vdev_id);
    if (!(rec.link_flags & LF_ETHERTYPE)) return SB_FULL_PATH;
  }
  // Worked out from the lengths as received, before the conversion below shortens `len`; removing
  // header bytes is not truncation.
  const bool truncated = copy_len < full_len;

  // Into the host's data format, in place.
  sb_saved saved = {};
  uint8_t* f = frame;
  uint32_t len = copy_len;
  if (offldmgr_host_data_format == 1) {
    if (in_fmt == 2) return SB_FULL_PATH;
    if (rec.link_len > NATIVE_LINK_MAX) {
      // A 24-byte header and the LLC/SNAP header right before the payload.
      const uint32_t off = rec.link_len - NATIVE_LINK_MAX;
      uint8_t hdr[WLAN_HDR];
      // Source and target overlap in the copy (bytes 0 to 23 and, for `off` 12, 12 to 35), so the
      // header is taken out first. Its QoS bit is cleared because the QoS control field is no
      // longer there.
      memcpy(hdr, frame, WLAN_HDR);
      if ((hdr[0] & (FC0_TYPE_MASK | FC0_QOS_SUBTYPE)) == (FC0_TYPE_DATA | FC0_QOS_SUBTYPE))
        hdr[0] &= (uint8_t)~FC0_QOS_SUBTYPE;
      sb_save(&saved, frame + off, NATIVE_LINK_MAX);
      memcpy(frame + off, hdr, WLAN_HDR);
      memcpy(frame + off + WLAN_HDR, rec.llc, LLC_HDR);
      f = frame + off;
      len = copy_len - off;
      bit = _offldmgr_classify_frame(vdev_id, peer, f, len, &rec, 1);
    }
  } else {
    if (!(rec.link_flags & LF_PARSED) || rec.link_len < ETH_HDR) return SB_DROP;
    if (!(in_fmt == 2 && rec.link_len == ETH_HDR)) {
      // A 14-byte Ethernet header right before the payload.
      const uint32_t off = rec.link_len - ETH_HDR;
      uint8_t eth[ETH_HDR];
      memcpy(eth, rec.dst, 6);
      memcpy(eth + 6, rec.src, 6);
      eth[12] = (uint8_t)(rec.ethertype >> 8);
      eth[13] = (uint8_t)rec.ethertype;
      sb_save(&saved, frame + off, ETH_HDR);
      memcpy(frame + off, eth, ETH_HDR);
      f = frame + off;
      len = copy_len - off;
      bit = _offldmgr_classify_frame(vdev_id, peer, f, len, &rec, 2);
    }
  }
  if (peer->vdev && (peer->vdev->param_u32[WAL_VDEV_P32_51] & 2)) rec.fwd_all = 1;

  // The walk.
  uint32_t result = SB_PASS;
  for (offldmgr_data_client& e : c->data) {
    if (!slot_takes(e, vdev_id, wow, bit, rec.cast)) continue;
    // A whole frame suits any client. For a copy of 128 bytes out of 1500, mode 1 accepts it, mode
    // 2 accepts it for a `min_len` of 100 but not of 200, and mode 0 refuses it.
    const bool copy_will_do =
        !truncated || e.trunc_mode == TRUNC_ANY || (e.trunc_mode == TRUNC_MIN_LEN && e.min_len <= copy_len);
    // The walk ends at the first client that cannot work on the copy. The full-path walk starts
    // again at slot 0, so a client that answered 0 here may be offered the same frame a second
    // time.
    if ((e.kind == OFFLDMGR_DATA_KIND_FULL && !(*st & SB_KIND1_OK)) || !copy_will_do) {
      // The client needs the whole frame; one that sleeps with the host
      // does not hold back a frame to a host already waking.
      result = (!e.awake && wow_dp_state_of(wow_pdev_ctx_get()) == 2) ? SB_PASS : SB_FULL_PATH;
      break;
    }
    const uint32_t verdict = e.handler(e.ctx, vdev_id, peer_idx, word, f, len, &rec);
    if (verdict == OFFLDMGR_CONSUMED) {
      ++c->sb_consumed[cast_index(rec.cast)];
      result = SB_DROP;
      break;
    }
    if (verdict == OFFLDMGR_PASS) {
      const uint32_t now = wow_dp_state_of(wow_pdev_ctx_get());
      if (now == 1) fail(__func__, __LINE__);
      // The bit is set only if the host was suspended when this walk began and is waking now,
      // which means a client woke it in between.
      if (wow == 1 && now == 2) *st |= SB_WOKE;
      ++c->sb_passed[cast_index(rec.cast)];
      note_pass_up(c, v, rec.cast);
      result = SB_PASS;
      break;
    }
    if (verdict == OFFLDMGR_PASS_WAKE) {
      *st |= SB_WAKE_FRAME;
      result = SB_PASS;
      break;
    }
  }
  // Each way out of the walk has to pass here, since the receive path reads the copy again. A
  // direct return from inside the loop would leave the rewritten header in the status buffer.
  sb_restore(&saved);
  return result;
}
