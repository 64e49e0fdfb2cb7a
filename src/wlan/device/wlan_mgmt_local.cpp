// Local management frames: the one path by which a frame the firmware
// builds itself (null data and QoS null for power save, PS-Poll,
// CTS-to-self, deauthentication and disassociation, block-ack and other
// action frames) is checked against its vdev and peer, logged, and handed to
// the lower MAC's local-frame send.
//
// A local frame goes with a queue id that the lower MAC uses as its TID: 17
// to a normal peer, 19 to a peer of type 0x81 or without an associated
// peer, 18, 21 and 22 for the lower MAC's other local queues. Callers are
// firmware modules, so a queue id the rules do not allow is a broken
// invariant; a frame the lower MAC refuses is freed unless its descriptor
// says the caller keeps it. A class-3 frame from a station without a peer
// (thread message 48 from the lower MAC) is answered with a
// deauthentication when the station is not a live peer of the vdev.
//
// The frame sequence counter, the log counters and the one shared log
// buffer are written from "WLAN RT", "WLAN BE" and the power thread: the
// counter moves atomically and each log packet is built and sent under the
// log lock.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/wlan_mgmt_log.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"

CMNOS_ASSERT_FILE("wlan_mgmt_local");

WLAN_BSS wlan_mgmt_log_counts g_wlan_mgmt_log_counts;

namespace {
enum : uint32_t {
  PEER_TYPE_NO_ASSOC = 0x81,
  PSPOLL_BYTES = 16,
  PSPOLL_FC0 = 0xa4,
  PSPOLL_FC1_PM = 0x10,
  PSPOLL_AID_BITS = 0xc000,
  PSPOLL_AC_FAST = 5,
  PSPOLL_RATE_A = 0x400044, PSPOLL_RATE_B = 0x400003,
  VDEV_FLAG4_PSPOLL_RATE = 0x800,
  BE_THREAD = 1,
  VDEV_DELETE_WAIT_BIT = 1u << 3,
  DS_BITS = 0x3, DS_TO = 0x1, DS_FROM = 0x2,
  LOG_VERSION = 1,
  IE_SSID = 0, SSID_MAX = 32,
  MGMT_HDR = 24,
  FC0_SUBTYPE = 0xfc,
  SUBTYPE_PROBE_REQ = 0x40, SUBTYPE_PROBE_RESP = 0x50, SUBTYPE_BEACON = 0x80, SUBTYPE_ACTION = 0xd0,
  SUBTYPE_ACTION_NOACK = 0xe0, SUBTYPE_DISASSOC = 0xa0, SUBTYPE_AUTH = 0xb0, SUBTYPE_DEAUTH = 0xc0,
  SUBTYPE_CONN_LAST = 0x30,
};

WLAN_BSS uint16_t g_mgmt_seq;
WLAN_BSS cmnos_rmutex_t g_mgmt_log_lock;
WLAN_BSS uint32_t g_mgmt_log_ready;
alignas(4) WLAN_BSS uint8_t g_mgmt_log_buf[WLAN_MGMT_LOG_BUF_BYTES];
// Per vdev: bit 7 asks for the next local beacon as a log packet.
WLAN_BSS uint8_t g_mgmt_beacon_log[WLAN_MAX_VDEVS];
// Per vdev: the completion of a deauthentication sent from a self peer,
// which releases the vdev's power vote (wlan_mgmt_deauth_tx_done).
WLAN_BSS wal_local_txcomp_ctx g_mgmt_deauth_done[WLAN_MAX_VDEVS];

wal_pdev* pdev_of_mac(uint32_t mac) {
  return g_wlan_dev && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
}
uint32_t mac_of_pdev(const wal_pdev* p) {
  for (uint32_t m = 0; g_wlan_dev && m < WAL_MAX_MACS; ++m)
    if (g_wlan_dev->wal_devs[m] == p) return m;
  return 0;
}
wlan_peer* self_peer(const wlan_vdev* v, uint32_t mac) { return static_cast<wlan_peer*>(v->self_peers[mac & 1]); }
wlan_peer* bss_peer(const wlan_vdev* v) { return static_cast<wlan_peer*>(v->bss_peer); }

uint16_t next_seq(void) { return __atomic_fetch_add(&g_mgmt_seq, 1, __ATOMIC_RELAXED); }

// The lower MAC's completion of a local frame: the completion context the
// caller passed (a wal_local_txcomp_ctx) hears the status.
void local_txcomp(void* arg, wal_peer*, wlan_buf_desc*, uint32_t status, const uint8_t*) {
  const wal_local_txcomp_ctx* c = static_cast<const wal_local_txcomp_ctx*>(arg);
  if (c && c->done) c->done(c->arg, status);
}
wal_local_completion local_completion(void* ctx) { return {ctx, ctx ? local_txcomp : nullptr}; }
int send_local(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate, wal_local_completion done,
               wal_pdev* pdev);

void free_unless_kept(wlan_buf_desc* b) {
  if (b && !(wal_tx_desc_get(b) & WAL_TX_DESC_KEEP)) wlan_buf_recycle_buffers(b);
}

void log_lock(void) {
  if (!__atomic_exchange_n(&g_mgmt_log_ready, 1, __ATOMIC_ACQ_REL)) cmnos_rmutex_init(&g_mgmt_log_lock);
  cmnos_rmutex_lock(&g_mgmt_log_lock);
}

// One log packet in the shared buffer: header {version, MAC id + 1, channel
// byte, vdev id, type | subtype << 4, frame byte, logged length}, then the frame.
void log_packet(uint32_t code, const wlan_vdev* v, uint8_t frame_byte, const uint8_t* f, uint32_t len, uint32_t max) {
  const uint32_t n = len < max ? len : max;
  log_lock();
  uint8_t* p = g_mgmt_log_buf;
  memset(p, 0, WLAN_MGMT_LOG_HDR_BYTES);
  uint8_t* h = p + 12;
  h[0] = LOG_VERSION;
  h[1] = (uint8_t)(v->mac_id + 1);
  const wal_pdev* pd = pdev_of_mac(v->mac_id);
  h[2] = pd ? (uint8_t)pd->cur_chan.mhz : 0;
  h[3] = v->id;
  h[4] = (uint8_t)(v->type | v->subtype << 4);
  h[5] = frame_byte;
  h[6] = (uint8_t)n;
  h[7] = (uint8_t)(n >> 8);
  memcpy(p + WLAN_MGMT_LOG_HDR_BYTES, f, n);
  wdiag_log(code, WLAN_MGMT_LOG_HDR_BYTES + n, p);
  ++g_wlan_mgmt_log_counts.log_packets;
  cmnos_rmutex_unlock(&g_mgmt_log_lock);
}

// The SSID element of a management body (from byte 24, or 36 for frames
// with fixed fields before their elements); its length, or -1.
int find_ssid(const uint8_t* f, uint32_t len, uint32_t from, const uint8_t** out) {
  for (uint32_t at = from; at + 2 <= len;) {
    const uint32_t el = f[at + 1];
    if (at + 2 + el > len) return -1;
    if (f[at] == IE_SSID) {
      *out = f + at + 2;
      return el > SSID_MAX ? (int)SSID_MAX : (int)el;
    }
    at += 2 + el;
  }
  return -1;
}

// The peer a local frame goes to when the caller names none.
wlan_peer* choose_peer(wlan_vdev* v, wal_pdev* pdev, wlan_buf_desc* b, bool* refused) {
  const uint32_t mac = mac_of_pdev(pdev);
  wlan_peer* p = nullptr;
  switch (v->type) {
    case WLAN_VDEV_TYPE_NDI: p = mac == v->mac_id ? bss_peer(v) : self_peer(v, mac); break;
    case WLAN_VDEV_TYPE_NAN: p = self_peer(v, mac); break;
    case WLAN_VDEV_TYPE_IBSS: p = bss_peer(v); break;
    case WLAN_VDEV_TYPE_STA:
    case WLAN_VDEV_TYPE_AP: p = self_peer(v, mac); break;
    default: break;
  }
  if (!p && v->type == WLAN_VDEV_TYPE_IBSS && !(v->state_flags & WLAN_VDEV_ST_UP)) {
    free_unless_kept(b);
    *refused = true;
    return nullptr;
  }
  A_ASSERT(p);
  return p;
}

// The queue rules of the vdev and peer (`wlan_mgmt_local_send_tid_peer_check`):
// a type-0x81 peer takes queue 19, any other peer 17. The vdev's own self
// peers stand for "no associated peer" and take either; an access point's
// BSS peer any queue, and its self peer (an access point whose own address
// has no BSS peer row) the beacon queue.
void wlan_mgmt_local_send_tid_peer_check(const wlan_vdev* v, const wlan_peer* p, uint32_t tid) {
  if (v->type != WLAN_VDEV_TYPE_STA && v->type != WLAN_VDEV_TYPE_AP) return;
  if (v->type == WLAN_VDEV_TYPE_AP && p == bss_peer(v)) return;
  if (v->type == WLAN_VDEV_TYPE_AP && tid == WLAN_MGMT_TID_BEACON && p == self_peer(v, p->mac_id)) return;
  if (p == self_peer(v, p->mac_id) && (tid == WLAN_MGMT_TID_NO_PEER || tid == WLAN_MGMT_TID_NORMAL)) return;
  A_ASSERT(tid == (p->type == PEER_TYPE_NO_ASSOC ? (uint32_t)WLAN_MGMT_TID_NO_PEER : (uint32_t)WLAN_MGMT_TID_NORMAL));
}
}  // namespace

uint16_t wlan_mgmt_frame_seq(void) { return __atomic_load_n(&g_mgmt_seq, __ATOMIC_RELAXED); }

void wlan_mgmt_log_init(void) {
  log_lock();
  cmnos_rmutex_unlock(&g_mgmt_log_lock);
}

void wlan_mgmt_log_frame(wlan_vdev* v, wlan_peer* p, uint32_t tid, const uint8_t* f, uint32_t len, uint32_t tag) {
  if (!v || !f || len < 2) return;
  const uint8_t st = (uint8_t)(f[0] & FC0_SUBTYPE);
  const uint32_t seq = (uint32_t)v->id << 16 | next_seq();
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt tx: tag 0x%x seq 0x%x subtype 0x%x", tag, seq, st);
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt tx: peer type %u queue %u", p ? p->type : 0xff, tid);
  switch (st) {
    case SUBTYPE_PROBE_REQ: log_packet(WLAN_MGMT_LOG_PROBE_REQ, v, st, f, len, WLAN_MGMT_LOG_FRAME_MAX); break;
    case SUBTYPE_PROBE_RESP: log_packet(WLAN_MGMT_LOG_PROBE_RESP, v, st, f, len, WLAN_MGMT_LOG_FRAME_MAX); break;
    case SUBTYPE_BEACON:
      __atomic_fetch_add(&g_wlan_mgmt_log_counts.beacons, 1, __ATOMIC_RELAXED);
      if (v->id < WLAN_MAX_VDEVS && (g_mgmt_beacon_log[v->id] & WLAN_MGMT_BEACON_LOG_FLAG)) {
        g_mgmt_beacon_log[v->id] &= (uint8_t)~WLAN_MGMT_BEACON_LOG_FLAG;
        log_packet(WLAN_MGMT_LOG_BEACON, v, st, f, len, WLAN_MGMT_LOG_FRAME_MAX);
      }
      break;
    case SUBTYPE_ACTION:
      __atomic_fetch_add(&g_wlan_mgmt_log_counts.actions, 1, __ATOMIC_RELAXED);
      log_packet(WLAN_MGMT_LOG_ACTION, v, st, f, len, WLAN_MGMT_LOG_FRAME_MAX);
      break;
    case SUBTYPE_ACTION_NOACK: __atomic_fetch_add(&g_wlan_mgmt_log_counts.actions, 1, __ATOMIC_RELAXED); break;
    default: log_packet(WLAN_MGMT_LOG_OTHER, v, st, f, len, WLAN_MGMT_LOG_FRAME_MAX + 1); break;
  }
  // Connection frames: the addresses (and for the request subtypes the SSID).
  const bool conn = st <= SUBTYPE_CONN_LAST || st == SUBTYPE_PROBE_REQ || st == SUBTYPE_PROBE_RESP ||
                    st == SUBTYPE_AUTH || st == SUBTYPE_DEAUTH || st == SUBTYPE_DISASSOC;
  if (!conn || len < MGMT_HDR) return;
  uint8_t ev[26] = {};
  ev[0] = (uint8_t)(v->mac_id + 1);
  ev[1] = v->id;
  const wal_pdev* pd = pdev_of_mac(v->mac_id);
  ev[2] = pd ? (uint8_t)pd->cur_chan.mhz : 0;
  ev[3] = st;
  ev[4] = v->type;
  ev[5] = (uint8_t)tid;
  ev[8] = (uint8_t)len;
  ev[9] = (uint8_t)(len >> 8);
  memcpy(ev + 10, f + 4, 6);
  memcpy(ev + 16, f + 10, 6);
  wdiag_event_payload(WLAN_MGMT_DIAG_CONN_TX, sizeof ev, ev);
  if (st > SUBTYPE_CONN_LAST) return;
  const uint8_t* ssid = nullptr;
  const uint32_t from = st == SUBTYPE_PROBE_REQ ? MGMT_HDR : MGMT_HDR + 4;
  const int n = find_ssid(f, len, from, &ssid);
  if (n >= 0) {
    uint8_t e[1 + SSID_MAX] = {};
    e[0] = (uint8_t)n;
    memcpy(e + 1, ssid, (uint32_t)n);
    wdiag_event_payload(WLAN_MGMT_DIAG_SSID, 1 + (uint32_t)n, e);
  }
}

bool wlan_mgmt_is_conn_mgmt_frame(const wlan_vdev*, uint8_t fc0) {
  const uint8_t st = (uint8_t)(fc0 & FC0_SUBTYPE);
  return st <= SUBTYPE_CONN_LAST || st == SUBTYPE_AUTH || st == SUBTYPE_DEAUTH || st == SUBTYPE_DISASSOC;
}

uint32_t wlan_mgmt_rx_diag_log_fill(uint8_t* rec, uint32_t cap, uint32_t mac_id, const wlan_vdev* v,
                                    const uint8_t* f, uint32_t len, uint32_t max) {
  if (!rec || !f || cap < WLAN_MGMT_LOG_HDR_BYTES) return 0;
  uint32_t n = len < max ? len : max;
  if (n > cap - WLAN_MGMT_LOG_HDR_BYTES) n = cap - WLAN_MGMT_LOG_HDR_BYTES;
  memset(rec, 0, WLAN_MGMT_LOG_HDR_BYTES);
  uint8_t* h = rec + 12;
  h[0] = LOG_VERSION;
  h[1] = (uint8_t)(mac_id + 1);
  const wal_pdev* pd = pdev_of_mac(mac_id);
  h[2] = pd ? (uint8_t)wlan_freq_to_chan(pd->cur_chan.mhz) : 0;
  h[3] = v ? v->id : (uint8_t)WLAN_MGMT_LOG_NO_VDEV;
  h[4] = v ? (uint8_t)(v->type | v->subtype << 4) : 0;
  h[5] = f[0];
  h[6] = (uint8_t)n;
  h[7] = (uint8_t)(n >> 8);
  memcpy(rec + WLAN_MGMT_LOG_HDR_BYTES, f, n);
  return WLAN_MGMT_LOG_HDR_BYTES + n;
}

void wlan_mgmt_diag_conn_frame(wlan_vdev* v, uint32_t queue, uint32_t rate, uint32_t desc_id, const uint8_t* f,
                               uint32_t len) {
  uint8_t ev[20] = {};
  ev[0] = (uint8_t)(v->mac_id + 1);
  ev[1] = v->id;
  const wal_pdev* pd = pdev_of_mac(v->mac_id);
  ev[2] = pd ? (uint8_t)pd->cur_chan.mhz : 0;
  ev[3] = (uint8_t)(f[0] & FC0_SUBTYPE);
  ev[4] = v->type;
  ev[5] = (uint8_t)queue;
  ev[6] = (uint8_t)((rate >> 8) & 0xf);
  ev[7] = (uint8_t)rate;
  ev[8] = (uint8_t)desc_id;
  ev[9] = (uint8_t)(desc_id >> 8);
  ev[10] = (uint8_t)len;
  ev[11] = (uint8_t)(len >> 8);
  memcpy(ev + 12, f + 4, 6);
  wdiag_event_payload(WLAN_MGMT_DIAG_HOST_CONN, sizeof ev, ev);
}

// ---- sends ------------------------------------------------------------------------------

int wlan_mgmt_local_send(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate, void* ctx) {
  if (wlan_vdev_is_free(v)) {
    free_unless_kept(b);
    return -1;
  }
  return _wlan_mgmt_local_send_by_pmac(v, p, tid, b, rate, ctx, pdev_of_mac(v->mac_id));
}

int wlan_mgmt_local_send_default(wlan_vdev* v, wlan_peer* p, wlan_buf_desc* b, void* ctx) {
  return wlan_mgmt_local_send(v, p, WLAN_MGMT_TID_NORMAL, b, WAL_RATE_DEFAULT, ctx);
}

int wlan_mgmt_send_rmc_ldr_inform(wlan_vdev* v, wlan_peer* p, uint32_t flags, uint32_t action, const uint8_t* dst,
                                  uint32_t value, const uint8_t* leader, wlan_buf_desc** out) {
  if (out) *out = nullptr;
  if (!v || !dst) return -1;
  wlan_buf_desc* b = wlan_frmgen_get_action_rmc_ldr_inform(v, p, flags, action, dst, value, leader);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: vdev %u leader inform %u: no frame", v->id, action);
    return -1;
  }
  if (out) *out = b;
  return wlan_mgmt_local_send_default(v, p, b, nullptr);
}

int _wlan_mgmt_local_send_by_pmac(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate,
                                  void* ctx, wal_pdev* pdev) {
  return send_local(v, p, tid, b, rate, local_completion(ctx), pdev);
}

namespace {
int send_local(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate, wal_local_completion done,
               wal_pdev* pdev) {
  // A frame for a free vdev is freed.
  A_ASSERT(b && b->block);
  if (wlan_vdev_is_free(v)) {
    free_unless_kept(b);
    return -1;
  }
  A_ASSERT(tid == WLAN_MGMT_TID_NORMAL || tid == WLAN_MGMT_TID_BEACON || tid == WLAN_MGMT_TID_NO_PEER ||
           tid == WLAN_MGMT_TID_21 || tid == WLAN_MGMT_TID_22);
  // Without a peer, choose one (or refuse).
  if (!p) {
    bool refused = false;
    p = choose_peer(v, pdev, b, &refused);
    if (refused) return -1;
  }
  const uint32_t desc = wal_tx_desc_get(b);
  if (v->type == WLAN_VDEV_TYPE_NAN || v->type == WLAN_VDEV_TYPE_NDI)
    A_ASSERT(!((desc & WAL_TX_DESC_BIT19) && !(desc & WAL_TX_DESC_KEEP)));
  // Check the TID against the peer.
  wlan_mgmt_local_send_tid_peer_check(v, p, tid);
  // Log the frame.
  wlan_mgmt_log_frame(v, p, tid, b->data, b->length, WLAN_MGMT_LOG_TAG_LOCAL);
  // Send it, at the given rate when there is one.
  const uint32_t bit7 = b->length ? (b->data[0] >> 7) & 1 : 0;
  wal_peer* wp = static_cast<wal_peer*>(p->wal);
  const uint32_t r = rate != WAL_RATE_DEFAULT
                         ? wal_local_frame_send_with_rate(pdev, wp, tid, b, bit7, done, rate, desc)
                         : wal_local_frame_send(pdev, wp, tid, b, bit7, done, desc);
  if (r == 0) return 0;
  WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: local frame of vdev %u refused (%u)", v->id, r);
  free_unless_kept(b);
  return -1;
}
}  // namespace

int _wlan_data_local_send_with_rate(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate,
                                    uint32_t retries, void* ctx) {
  if (!b) return -1;
  A_ASSERT(p);
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt data tx: tag 0x%x seq 0x%x", (uint32_t)WLAN_MGMT_LOG_TAG_DATA,
           (uint32_t)v->id << 16 | next_seq());
  // The retries word goes to the lower MAC as the frame's transmit options
  // (bit 1 and 3 its header flags); its rate word says how it is sent.
  if (wal_local_data_frame_send_with_rate(pdev_of_mac(v->mac_id), static_cast<wal_peer*>(p->wal), tid, b, retries,
                                          local_completion(ctx), rate, wal_tx_desc_get(b)) == 0)
    return 0;
  free_unless_kept(b);
  return -1;
}

int wlan_mgmt_local_send_nullfunc(wlan_vdev* v, wlan_peer* p, uint32_t pm, uint32_t tid, uint32_t ac, uint32_t rate,
                                  void* ctx) {
  const wlan_peer* bss = bss_peer(v);
  const uint8_t* bssid = bss ? bss->mac_addr : v->mac_addr;
  // A peer without an association row goes as a peerless frame to the BSS.
  wlan_peer* to = p && p->type != PEER_TYPE_NO_ASSOC ? p : nullptr;
  wlan_buf_desc* b = wlan_frmgen_get_nullfunc_with_htctrl(v, ac, pm ? (uint32_t)WLAN_FRMGEN_NULL_F_PM : 0u, to, bssid,
                                                          v->mac_addr, bssid, nullptr);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no null frame for vdev %u", v->id);
    return -1;
  }
  wal_tx_desc_set(b, (tid & WAL_TX_DESC_TID_MASK) | ac << WAL_TX_DESC_AC_SHIFT | WAL_TX_DESC_LOCAL);
  if (!p || p->type == PEER_TYPE_NO_ASSOC) return wlan_mgmt_local_send(v, p, WLAN_MGMT_TID_NO_PEER, b, rate, ctx);
  if (cmnos_thread_self_id() == BE_THREAD) {
    // As a data frame the null frame says it is built whole (its 802.11
    // header in place): the lower MAC sends it as it is, not as an
    // Ethernet II frame whose header the MAC builds.
    wal_tx_desc_set(b, wal_tx_desc_get(b) | WAL_LOCAL_TXF_FINAL_HDR2);
    return _wlan_data_local_send_with_rate(v, p, WLAN_MGMT_TID_DATA, b, rate, 0, ctx);
  }
  return wlan_mgmt_local_send(v, p, WLAN_MGMT_TID_NORMAL, b, rate, ctx);
}

int wlan_frmgen_get_pspoll(wlan_vdev* v, uint32_t ac) {
  wlan_peer* bss = bss_peer(v);
  if (!bss) return -1;
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_MGMT_VALID & ~WLAN_BUF_REQ_RESERVE, 0);
  if (!b) return -1;
  // The frame is prepended in front of the buffer's data.
  A_ASSERT(b->data >= b->block + PSPOLL_BYTES);
  b->data -= PSPOLL_BYTES;
  b->length = PSPOLL_BYTES;
  uint8_t* f = b->data;
  const uint32_t aid = (v->chan ? v->chan->aid : 0) | PSPOLL_AID_BITS;
  f[0] = PSPOLL_FC0;
  f[1] = PSPOLL_FC1_PM;
  f[2] = (uint8_t)aid;
  f[3] = (uint8_t)(aid >> 8);
  memcpy(f + 4, bss->mac_addr, 6);
  memcpy(f + 10, v->mac_addr, 6);
  wal_tx_desc_set(b, ac << WAL_TX_DESC_AC_SHIFT | WAL_TX_DESC_LOCAL);
  uint32_t rate = WAL_RATE_DEFAULT;
  if (ac == PSPOLL_AC_FAST) {
    rate = (v->flags4 & VDEV_FLAG4_PSPOLL_RATE) ? PSPOLL_RATE_A : PSPOLL_RATE_B;
    rate |= wal_rc_get_tx_chainmask(pdev_of_mac(v->mac_id), 1, rate) << 8;
  }
  return wlan_mgmt_local_send(v, bss, WLAN_MGMT_TID_NORMAL, b, rate, nullptr);
}

int wlan_mgmt_send_cts2self(wlan_vdev* v, wlan_peer* p, uint32_t duration, uint32_t, uint32_t tid, void* ctx) {
  wlan_buf_desc* b = wlan_frmgen_get_cts2self(v, 0, (uint16_t)duration);
  if (!b) return -1;
  return wlan_mgmt_local_send(v, p, tid, b, WAL_RATE_DEFAULT, ctx);
}

namespace {
// A block-ack action frame of `kind` to peer `p`, or null when no buffer was free.
wlan_buf_desc* build_action_ba(wlan_peer* p, uint32_t kind, uint8_t token, const wlan_frmgen_ba_params& bp) {
  return wlan_frmgen_get_action_ba(p->vdev, p, 0, kind, token, &bp);
}
// The lower MAC's completion of a block-ack frame: the block-ack module's
// completion record hears the frame and its status.
void ba_txcomp(void* arg, wal_peer*, wlan_buf_desc* b, uint32_t status, const uint8_t*) {
  const wal_ba_tx_compl* c = static_cast<const wal_ba_tx_compl*>(arg);
  if (c && c->fn && b) c->fn(nullptr, c->peer, b->data, b->length, status);
}
}  // namespace

int wlan_mgmt_send_action_ba(wlan_peer* p, uint32_t tid, uint32_t initiator, uint16_t reason) {
  if (!p || !p->vdev) return 0;
  const wlan_frmgen_ba_params bp = {(uint16_t)((initiator ? 1u << 11 : 0u) | (tid & 0xf) << 12), reason, 0, 0};
  wlan_buf_desc* b = build_action_ba(p, WLAN_FRMGEN_BA_DELBA, 0, bp);
  if (!b) return 0;
  return wlan_mgmt_local_send_default(p->vdev, p, b, nullptr) == 0 ? 1 : 0;
}

uint32_t wlan_mgmt_ba_frame_send(void* upper_peer, uint32_t, uint32_t action, uint32_t token, const uint16_t* params,
                                 const wal_ba_tx_compl* compl_rec) {
  wlan_peer* p = static_cast<wlan_peer*>(upper_peer);
  if (!p || !p->vdev || !params || action > WAL_BA_ACT_DELBA) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: block-ack frame %u not sent (no peer, vdev or parameters)", action);
    return 0;
  }
  wlan_vdev* v = p->vdev;
  if (wlan_vdev_is_free(v)) return 0;
  // Action 0 and 1 carry (parameter set, second word), a DELBA (parameter set, reason).
  const wlan_frmgen_ba_params bp = {params[0], params[1], 0, 0};
  wlan_buf_desc* b = build_action_ba(p, action, (uint8_t)token, bp);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: no buffer for block-ack frame %u of vdev %u", action, v->id);
    return 0;
  }
  return send_local(v, p, WLAN_MGMT_TID_NORMAL, b, WAL_RATE_DEFAULT,
                    {const_cast<wal_ba_tx_compl*>(compl_rec), compl_rec ? ba_txcomp : nullptr},
                    pdev_of_mac(v->mac_id)) == 0
             ? 1u
             : 0u;
}

int wlan_mgmt_send_vht_opmode_notif(wlan_vdev* v, wlan_peer* p, uint8_t opmode) {
  if (!p) return -1;
  // The operating-mode byte: channel width (bits 0-1), receive NSS (4-6), NSS type (7).
  wlan_buf_desc* b = wlan_frmgen_get_vht_action_opmode_notification(v, p, opmode & 0x3u, (opmode >> 4) & 0x7u,
                                                                    (opmode >> 7) & 0x1u);
  if (!b) return -1;
  return wlan_mgmt_local_send(v, p, WLAN_MGMT_TID_NORMAL, b, WAL_RATE_DEFAULT, nullptr);
}

int wlan_mgmt_send_deauth_disassoc(const wlan_mgmt_deauth_req* r) {
  wlan_vdev* v = r ? r->vdev : nullptr;
  if (!v || (v->flags2 & WLAN_VDEV_F2_DELETE_PENDING)) return -1;
  wlan_peer* p;
  wal_local_txcomp_ctx* done = nullptr;
  if (v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_AP) {
    // An access point whose own address has no BSS peer row sends from its
    // self peer (the same address).
    p = bss_peer(v) ? bss_peer(v) : self_peer(v, v->mac_id);
  } else {
    const uint32_t mac = r->mac_id >= 0 && v->type == WLAN_VDEV_TYPE_STA ? (uint32_t)r->mac_id : v->mac_id;
    p = self_peer(v, mac);
  }
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: vdev %u has no peer to send its deauthentication from", v->id);
    return -1;
  }
  // A station's frame goes from the peer slot of its MAC (the self peer above).
  wlan_frmgen_deauth_req fr = {};
  fr.vdev = v;
  fr.da = r->da;
  fr.sa = r->sa;
  fr.bssid = r->bssid;
  fr.deauth = r->deauth;
  fr.reason = r->reason;
  fr.mac_index = (uint8_t)(v->type == WLAN_VDEV_TYPE_STA && r->mac_id >= 0 ? (uint32_t)r->mac_id : v->mac_id);
  fr.use_mac_peer = 1;
  wlan_buf_desc* b = wlan_frmgen_get_deauth_disassoc(&fr);
  if (!b) return -1;
  if (v->type != WLAN_VDEV_TYPE_IBSS && v->type != WLAN_VDEV_TYPE_AP && v->id < WLAN_MAX_VDEVS) {
    // The MAC stays awake until the frame from the self peer has gone out.
    done = &g_mgmt_deauth_done[v->id];
    *done = {wlan_mgmt_deauth_tx_done, v};
    wlan_vdev_pm_hold_awake(v);
  }
  const int sent = _wlan_mgmt_local_send_by_pmac(v, p, WLAN_MGMT_TID_NO_PEER, b, WAL_RATE_DEFAULT, done,
                                                 pdev_of_mac(v->mac_id));
  // A refused frame is never completed: release the vote here.
  if (sent != 0 && done) wlan_vdev_pm_allow_sleep(v);
  return sent;
}

void wlan_mgmt_deauth_tx_done(void* vdev, uint32_t status) {
  wlan_vdev* v = static_cast<wlan_vdev*>(vdev);
  WLAN_MSG(MSG_LEGACY_LOW, "mgmt: deauthentication of vdev %u done, status %u", v->id, status);
  wlan_vdev_pm_allow_sleep(v);
}

void wlan_mgmt_send_deauth_to_unknown_sta(const wlan_mgmt_class3_hdr* h) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !h) return;
  wlan_vdev* v = wlan_find_vdev_by_mac(d, h->addr1);
  for (uint32_t i = 0; !v && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* c = d->vdevs[i];
    if (!c || wlan_vdev_is_free(c) || !(c->state_flags & WLAN_VDEV_ST_STARTED)) continue;
    const wal_pdev* pd = pdev_of_mac(c->mac_id);
    if (!c->chan || !pd || pd->cur_chan.mhz != c->chan->mhz) continue;
    if (c->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI || c->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) continue;
    if (c->type == WLAN_VDEV_TYPE_MONITOR || (c->type == WLAN_VDEV_TYPE_AP && !c->bss_peer)) continue;
    v = c;
  }
  if (!v || wlan_vdev_find_peer(v, h->addr2)) return;
  wlan_mgmt_deauth_req r = {};
  r.vdev = v;
  switch (h->fc[1] & DS_BITS) {
    case 0: memcpy(r.bssid, h->addr3, 6); break;
    case DS_TO: memcpy(r.bssid, h->addr1, 6); break;
    case DS_FROM: memcpy(r.bssid, h->addr2, 6); break;
    default: return;  // a four-address frame names no BSS
  }
  memcpy(r.da, h->addr2, 6);
  memcpy(r.sa, v->mac_addr, 6);
  r.deauth = 1;
  r.reason = WLAN_MGMT_DEAUTH_REASON_CLASS3;
  r.mac_id = -1;
  wlan_mgmt_send_deauth_disassoc(&r);
}

void wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(void*, void* hdr, uint16_t len) {
  if (!hdr || len < sizeof(wlan_mgmt_class3_hdr)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mgmt: class-3 record of %u bytes ignored", len);
    return;
  }
  wlan_mgmt_class3_hdr h;
  memcpy(&h, hdr, sizeof h);
  wlan_mgmt_send_deauth_to_unknown_sta(&h);
}
