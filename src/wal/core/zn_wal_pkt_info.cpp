// Packet-info records and their load throttle.
//
// Flow: the host enables the packet log (WMI 0x4004); the packet log calls
// wal_soc_pkt_info_enable with its buffer functions. A writer on any WLAN
// thread checks its type (wal_soc_pkt_info_is_enabled), reserves space
// (wal_soc_pkt_info_reserve), fills the payload and completes the record
// (wal_soc_pkt_info_record), or does all three with
// wal_soc_pkt_info_record_copy. Records go into the tail aggregation node,
// a buffer of the packet-log service; a full tail is sent when all its
// records are complete and a new buffer is asked for. A completed record
// flushes its node unless it is the open tail of an enabled collection.
//
// While a requester (the suspend and sleep paths) retains the nodes they
// are never sent; when the service has no buffer, the oldest node is reused,
// but only when none of its records is still being written, so that a
// completion always finds the node of its record.
//
// The throttle runs on every sample of the per-MAC statistics collector:
// trimmed means of four counters over the last six samples of each busy
// MAC, summed into six loads and compared with the threshold set of the
// current state (low set while throttled, high set while not), suspend the
// ordinary record types while any load is above its threshold. Each change
// of state is reported as a type-10 record when type 0x400 is enabled.
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/core/obj/wal_txbf.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/core/wal_timer.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

CMNOS_ASSERT_FILE("zn_wal_pkt_info");

WLAN_DATA wal_pkt_info_state g_wal_pkt_info = {nullptr, nullptr, nullptr, 0, 0, 0, 0, 1, {}, {}, 0, 0, 0, 0,
                                               nullptr, nullptr, 0, {}};

namespace {
enum : uint32_t {
  CLASS_IDLE = 1,
  CLASS_BUSY = 2,
  KIND_ADD = 2,
  KINDS = 3,
  MIN_SAMPLES = 3,
  REASON_IDLE = 1,
  REASON_LOAD = 2,
  SEQ_MASK = 0xffff,
  COUNTER_TOP_BIT = 0x80000000,
  LOG_MODULE = 18,
  LOG_ID_MODE = 0x3470,
  LOG_ID_STATE = 0x3471,
  LOG_ID_SUMS = 0x3472,
};
constexpr uint32_t kClassOfKind[KINDS] = {CLASS_IDLE, CLASS_BUSY, CLASS_BUSY};

wal_pkt_info_state& st() { return g_wal_pkt_info; }
constexpr uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }
bool wide_mode(uint32_t mode) { return mode < 32 && (WAL_PHY_MODES_WIDE >> mode & 1); }

// The SoC's packet-info lock (null before the SoC is attached).
cmnos_rmutex_t* pkt_lock() { return g_wal_soc ? &g_wal_soc->pktinfo_lock : nullptr; }
struct pkt_lock_hold {
  cmnos_rmutex_t* m;
  pkt_lock_hold() : m(pkt_lock()) {
    if (m) cmnos_rmutex_lock(m);
  }
  ~pkt_lock_hold() {
    if (m) cmnos_rmutex_unlock(m);
  }
  pkt_lock_hold(const pkt_lock_hold&) = delete;
  pkt_lock_hold& operator=(const pkt_lock_hold&) = delete;
};

wal_pkt_info_agg_node* node_alloc(void) {
  for (wal_pkt_info_agg_node& n : st().nodes)
    if (!n.buf) return &n;
  return nullptr;
}
void node_append(wal_pkt_info_agg_node* n) {
  n->next = nullptr;
  if (st().tail)
    st().tail->next = n;
  else
    st().head = n;
  st().tail = n;
  ++st().node_count;
}
void node_unlink(wal_pkt_info_agg_node* n) {
  A_ASSERT(st().node_count > 0);
  wal_pkt_info_agg_node* prev = nullptr;
  for (wal_pkt_info_agg_node* p = st().head; p; prev = p, p = p->next) {
    if (p != n) continue;
    if (prev)
      prev->next = n->next;
    else
      st().head = n->next;
    if (st().tail == n) st().tail = prev;
    n->next = nullptr;
    --st().node_count;
    return;
  }
  A_ASSERT_FAIL();  // a node outside the list
}
// Takes `bytes` (the record header and its rounded payload) from the node
// and stamps the allocation sequence; the payload address.
uint8_t* node_take(wal_pkt_info_agg_node* n, uint32_t bytes) {
  uint8_t* rec = n->buf + n->used;
  memset(rec, 0, WAL_PKT_INFO_HDR_BYTES);
  wlan_put_le16(rec + WAL_PKT_INFO_OFF_SEQ, (uint16_t)(st().alloc_seq & SEQ_MASK));
  n->used += bytes;
  n->write_ptr = n->buf + n->used;
  ++n->reserved;
  return rec + WAL_PKT_INFO_HDR_BYTES;
}
void node_reset(wal_pkt_info_agg_node* n, uint8_t* buf, uint32_t capacity) {
  n->next = nullptr;
  n->capacity = (uint16_t)capacity;
  n->reserved = n->completed = 0;
  n->used = 0;
  n->buf = buf;
  n->write_ptr = buf;
}
bool node_complete(const wal_pkt_info_agg_node* n) { return n->reserved == n->completed; }

// The node whose records hold `rec` (a record header); null when none.
wal_pkt_info_agg_node* node_of(const uint8_t* rec) {
  for (wal_pkt_info_agg_node* n = st().head; n; n = n->next)
    if (rec >= n->buf && rec < n->buf + n->used) return n;
  return nullptr;
}

uint32_t mac_time_low(uint32_t mac_id) {
  wal_pdev* pdev = g_wal_soc && mac_id < g_wal_soc->num_macs ? wal_soc_get_pdev_handle(mac_id) : nullptr;
  return (uint32_t)wal_pdev_get_global_count(pdev);
}

void log_modes(const char* what) {
  WLAN_PRINTF(MSG_LEGACY_HIGH, "pkt_info %s: types 0x%x throttled %u always %u", what, st().pkt_types,
              st().pkt_mode_throttled, st().pkt_mode_always);
  wlan_log_write(LOG_ID_MODE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), st().pkt_types,
                 st().pkt_mode_throttled, st().pkt_mode_always);
}

// The throttle's report: state, reason, the sums, the thresholds in use and
// both MACs' sample records, as a type-10 record.
void report(uint32_t mac_id, uint32_t state, uint32_t reason, const uint32_t* thr) {
  if (!wal_soc_pkt_info_is_enabled(WAL_PKT_INFO_TYPE_THROTTLE)) return;
  uint8_t* p = nullptr;
  if (!wal_soc_pkt_info_reserve(&p, WAL_PKT_INFO_REC_PDEV, WAL_PKT_INFO_REPORT_BYTES)) return;
  memset(p, 0, WAL_PKT_INFO_REPORT_BYTES);
  p[0] = (uint8_t)state;
  p[4] = (uint8_t)reason;
  for (uint32_t i = 0; i < WAL_PKT_INFO_SUMS; ++i) {
    wlan_put_le32(p + 8 + 4 * i, st().sums[i]);
    wlan_put_le32(p + 32 + 4 * i, thr ? thr[i] : 0);
  }
  uint8_t* m = p + 56;
  for (const wal_pkt_info_mac_rec& r : st().mac) {
    for (const wal_pkt_info_sample& s : r.ring) {
      for (uint32_t c = 0; c < 4; ++c) wlan_put_le32(m + 4 * c, s.counter[c]);
      wlan_put_le32(m + 16, s.mode);
      wlan_put_le32(m + 20, s.kind);
      m += sizeof s;
    }
    const uint32_t tail[5] = {r.index, r.count, r.cls, r.wide.saved_mode, r.wide.flag};
    for (uint32_t w : tail) wlan_put_le32(m, w), m += 4;
  }
  wal_soc_pkt_info_record(p, WAL_PKT_INFO_REC_PDEV, WAL_PKT_INFO_REPORT_BYTES, WAL_PKT_INFO_REPORT_FLAGS,
                          WAL_PKT_INFO_REPORT_TAG, mac_id);
}
}  // namespace

// ---- switches ------------------------------------------------------------------------------

void wal_soc_pkt_info_enable(uint32_t types, pktlog_handle* ctx, uint32_t always, pktlog_getbuf_fn getbuf,
                             pktlog_sendbuf_fn sendbuf) {
  pkt_lock_hold hold;
  st().pkt_getbuf = getbuf;
  st().pkt_sendbuf = sendbuf;
  st().pkt_ctx = ctx;
  st().pkt_types = types;
  st().pkt_mode_always = always != 0;
  st().pkt_mode_throttled = always == 0;
  wal_rx_set_status_log(types & (1u << WAL_PKT_INFO_TYPE_RX_STATUS));
  wal_tx_set_pkt_types(types);
  st().agg_count = 0;
  wal_soc_pkt_info_flush_all();
  log_modes("enable");
}

void wal_soc_pkt_info_disable(void) {
  pkt_lock_hold hold;
  st().pkt_mode_always = st().pkt_mode_throttled = 0;
  st().pkt_types &= ~(uint32_t)WAL_PKT_INFO_TYPES_CLEARED;
  wal_rx_set_status_log(st().pkt_types & (1u << WAL_PKT_INFO_TYPE_RX_STATUS));
  wal_tx_set_pkt_types(st().pkt_types);
  st().agg_count = 0;
  wal_soc_pkt_info_flush_all();
  log_modes("disable");
}

void wal_soc_pkt_info_enable_by_requester(uint32_t bit, uint32_t on) {
  if (bit >= WAL_PKT_INFO_REQUESTERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt_info: requester %u unknown, refused", bit);
    return;
  }
  pkt_lock_hold hold;
  const uint8_t before = st().requesters;
  if (on)
    st().requesters = (uint8_t)(before | 1u << bit);
  else
    st().requesters = (uint8_t)(before & ~(1u << bit));
  if (!before && st().requesters) {
    st().pkt_retain = 1;
  } else if (before && !st().requesters) {
    st().pkt_retain = 0;
    wal_soc_pkt_info_flush_all();
  }
  WLAN_MSG(MSG_LEGACY_MED, "pkt_info: requester %u on %u, requesters 0x%x", bit, on, st().requesters);
}

int wal_soc_pkt_info_is_enabled(uint32_t type_mask) {
  const wal_pkt_info_state& s = st();
  if (s.pkt_mode_throttled)
    return (int)(s.pkt_types & type_mask & (s.pkt_load_state ? ~0u : (uint32_t)WAL_PKT_INFO_TYPE_THROTTLE));
  if (s.pkt_mode_always) return (int)(s.pkt_types & type_mask);
  return 0;
}

// ---- records -------------------------------------------------------------------------------

bool wal_soc_pkt_info_alloc_agg_buf(uint8_t** out, uint32_t length) {
  A_ASSERT(out);
  *out = nullptr;
  A_ASSERT(length <= WAL_PKT_INFO_MAX_PAYLOAD);  // a record must fit one buffer
  const uint32_t bytes = round4(length + WAL_PKT_INFO_HDR_BYTES);
  pkt_lock_hold hold;
  wal_pkt_info_state& s = st();
  // Nothing recorded while the packet info is off.
  if (!s.pkt_mode_throttled && !s.pkt_mode_always) return false;
  // Append to the tail node while it has room.
  ++s.alloc_seq;
  if (wal_pkt_info_agg_node* t = s.tail) {
    A_ASSERT(t->used <= t->capacity);
    if (t->capacity - t->used >= bytes) {
      *out = node_take(t, bytes);
      return true;
    }
    // Else flush the tail and take a new node.
    wal_soc_pkt_info_flush_aggregate_per_node(t);
  }
  if (wal_pkt_info_agg_node* n = node_alloc(); n && s.pkt_getbuf) {
    uint8_t* buf = nullptr;
    const int32_t got = s.pkt_getbuf(s.pkt_ctx, &buf, WAL_PKT_INFO_LOG_TYPE, WAL_PKT_INFO_BUF_BYTES);
    if (buf) {
      const uint32_t cap = WAL_PKT_INFO_BUF_BYTES;
      const uint32_t usable = got <= 0 ? 0u : (uint32_t)got < cap ? (uint32_t)got : cap;
      node_reset(n, buf, usable);
      node_append(n);
      if (usable < bytes) {
        // Kept as an empty node: it goes back to the service at the next flush.
        WLAN_MSG(MSG_LEGACY_ERROR, "pkt_info: buffer of %u bytes cannot hold %u, record dropped", usable, bytes);
        return false;
      }
      *out = node_take(n, bytes);
      return true;
    }
  } else if (s.pkt_getbuf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt_info: all %u nodes in use", (uint32_t)WAL_PKT_INFO_AGG_NODES);
  }
  // No buffer: reuse the oldest node while retained, when none of its
  // records is still being written.
  wal_pkt_info_agg_node* h = s.head;
  if (!s.pkt_retain || !h) return false;
  if (!node_complete(h) || h->capacity < bytes) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt_info: oldest node busy (%u of %u complete), record dropped", h->completed,
             h->reserved);
    return false;
  }
  node_unlink(h);
  memset(h->buf, 0, h->capacity);
  node_reset(h, h->buf, h->capacity);
  node_append(h);
  *out = node_take(h, bytes);
  return true;
}

bool wal_soc_pkt_info_reserve(uint8_t** out, uint32_t type, uint32_t length) {
  uint32_t n = round4(length);
  if (type == WAL_PKT_INFO_REC_PDEV) n += WAL_PKT_INFO_TS_BYTES;
  return wal_soc_pkt_info_alloc_agg_buf(out, n);
}

void wal_soc_pkt_info_record(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag,
                             uint32_t mac_id) {
  if (!reserved) return;
  if (type == WAL_PKT_INFO_REC_PDEV) {
    const uint64_t ts = st().ts_option ? cmnos_timetick_raw() : 0;
    wlan_put_le64(reserved + round4(length), ts);
  }
  wal_soc_pkt_info_get_agg_node(reserved, type, length, flags, tag, mac_id);
}

void wal_soc_pkt_info_get_agg_node(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag,
                                   uint32_t mac_id) {
  pkt_lock_hold hold;
  wal_pkt_info_state& s = st();
  uint8_t* hdr = reserved - WAL_PKT_INFO_HDR_BYTES;
  wal_pkt_info_agg_node* n = node_of(hdr);
  A_ASSERT(n);  // every reserved record lies in a listed node until it completes
  uint32_t f = flags & 0xffff;
  if (s.pkt_retain && (type != WAL_PKT_INFO_TYPE_RX_STATUS || (flags & WAL_PKT_INFO_RX_RETAIN_FLAGS)))
    f |= WAL_PKT_INFO_F_RETAINED;
  uint32_t len = round4(length);
  if (type == WAL_PKT_INFO_REC_PDEV) len += WAL_PKT_INFO_TS_BYTES;
  wlan_put_le16(hdr + WAL_PKT_INFO_OFF_FLAGS, (uint16_t)f);
  hdr[WAL_PKT_INFO_OFF_TYPE] = (uint8_t)type;
  hdr[WAL_PKT_INFO_OFF_MAC] = (uint8_t)((hdr[WAL_PKT_INFO_OFF_MAC] & ~WAL_PKT_INFO_MAC_MASK) |
                                        (mac_id & WAL_PKT_INFO_MAC_MASK));
  wlan_put_le16(hdr + WAL_PKT_INFO_OFF_LEN, (uint16_t)len);
  wlan_put_le32(hdr + WAL_PKT_INFO_OFF_TIME, mac_time_low(mac_id));
  wlan_put_le32(hdr + WAL_PKT_INFO_OFF_TAG, tag);
  ++n->completed;
  if (n == s.tail && (s.pkt_mode_throttled || s.pkt_mode_always)) return;
  wal_soc_pkt_info_flush_aggregate_per_node(n);
}

bool wal_soc_pkt_info_record_copy(uint32_t type, const void* data, uint32_t length, uint32_t flags, uint32_t tag,
                                  uint32_t mac_id) {
  uint8_t* p = nullptr;
  if (!wal_soc_pkt_info_reserve(&p, type, length)) return false;
  if (length) memcpy(p, data, length);
  wal_soc_pkt_info_record(p, type, length, flags, tag, mac_id);
  return true;
}

void wal_soc_pkt_info_flush_aggregate_per_node(wal_pkt_info_agg_node* n) {
  pkt_lock_hold hold;
  wal_pkt_info_state& s = st();
  if (!n || !n->buf || !node_complete(n) || s.pkt_retain) return;
  node_unlink(n);
  uint8_t* buf = n->buf;
  uint16_t used = (uint16_t)n->used;
  const uint32_t records = n->completed;
  node_reset(n, nullptr, 0);
  if (s.pkt_sendbuf)
    s.pkt_sendbuf(s.pkt_ctx, 1, &buf, WAL_PKT_INFO_LOG_TYPE, &used, WAL_PKT_INFO_SEND_FLAGS, 1u | records << 16, 0);
}

void wal_soc_pkt_info_flush_all(void) {
  pkt_lock_hold hold;
  wal_pkt_info_agg_node* next;
  for (wal_pkt_info_agg_node* n = st().head; n; n = next) {
    next = n->next;
    wal_soc_pkt_info_flush_aggregate_per_node(n);
  }
}

wal_pkt_info_wide_mode* wal_soc_pkt_info_wide_mode(uint32_t mac_id) {
  return &st().mac[mac_id < WAL_PKT_INFO_MACS ? mac_id : 0].wide;
}

// ---- the load throttle ---------------------------------------------------------------------

void wal_soc_pkt_info_run_algo(uint32_t mac_id, const wal_pkt_info_sample* sample) {
  if (mac_id >= WAL_PKT_INFO_MACS || !sample || sample->kind >= KINDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt_info: sample of MAC %u kind %u refused", mac_id, sample ? sample->kind : 0);
    return;
  }
  pkt_lock_hold hold;
  wal_pkt_info_state& s = st();
  // The MAC's class and samples.
  wal_pkt_info_mac_rec& r = s.mac[mac_id];
  r.cls = kClassOfKind[sample->kind];
  if (sample->kind != KIND_ADD) {
    r.index = r.count = 0;
    r.wide.flag = 0;
  } else {
    wal_pkt_info_sample x = *sample;
    if (wide_mode(x.mode)) {
      r.wide.flag = 0;
    } else if (r.wide.flag) {
      x.mode = r.wide.saved_mode;
      r.wide.flag = 0;
    }
    r.ring[r.index] = x;
    ++r.count;
    r.index = r.index + 1 >= WAL_PKT_INFO_SAMPLES ? 0 : r.index + 1;
  }
  // Only the throttled mode follows the load.
  if (!s.pkt_mode_throttled) return;
  // Sum the busy MACs' samples.
  memset(s.sums, 0, sizeof s.sums);
  bool qualified = false, wide = false;
  for (const wal_pkt_info_mac_rec& m : s.mac) {
    if (m.cls != CLASS_BUSY || m.count < MIN_SAMPLES) continue;
    qualified = true;
    const uint32_t n = m.count < WAL_PKT_INFO_SAMPLES ? m.count : (uint32_t)WAL_PKT_INFO_SAMPLES;
    uint32_t mean[4];
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t sum = 0, lo = UINT32_MAX, hi = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = m.ring[i].counter[c];
        sum += v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
      if (c == 2) A_ASSERT(!(lo & COUNTER_TOP_BIT));
      const uint32_t trimmed = sum - lo - hi;
      mean[c] = n == MIN_SAMPLES ? trimmed : trimmed / (n - 2);
    }
    for (uint32_t i = 0; i < n; ++i) wide = wide || wide_mode(m.ring[i].mode);
    s.sums[0] += mean[2];
    s.sums[1] += mean[3];
    s.sums[2] += mean[0];
    s.sums[3] += mean[1];
    s.sums[4] += mean[2] + mean[0];
    s.sums[5] += mean[3] + mean[1];
  }
  const uint32_t old = s.pkt_load_state;
  // No busy wide-mode MAC: load state 1.
  if (!qualified || !wide) {
    if (old == 1) return;
    s.pkt_load_state = 1;
    WLAN_MSG(MSG_LEGACY_HIGH, "pkt_info: load state %u -> 1 (no busy wide-mode MAC)", old);
    report(mac_id, 1, REASON_IDLE, nullptr);
    return;
  }
  // The new load state from the thresholds.
  const uint32_t* thr = g_wal_soc ? g_wal_soc->pktinfo_threshold + (old ? (uint32_t)WAL_PKT_INFO_SUMS : 0u) : nullptr;
  if (!thr) return;
  uint32_t next = 1;
  for (uint32_t i = 0; i < WAL_PKT_INFO_SUMS; ++i)
    if (s.sums[i] > thr[i]) next = 0;
  if (next == old) return;
  s.pkt_load_state = next;
  WLAN_MSG(MSG_LEGACY_HIGH, "pkt_info: load state %u -> %u", old, next);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "pkt_info: sums %u %u %u %u %u %u", s.sums[0], s.sums[1], s.sums[2], s.sums[3],
              s.sums[4], s.sums[5]);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "pkt_info: thresholds %u %u %u %u %u %u", thr[0], thr[1], thr[2], thr[3], thr[4],
              thr[5]);
  wlan_log_write(LOG_ID_STATE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2), old, next);
  wlan_log_write(LOG_ID_SUMS, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 6), s.sums[0], s.sums[1], s.sums[2],
                 s.sums[3], s.sums[4], s.sums[5]);
  wlan_log_write(LOG_ID_SUMS, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 6), thr[0], thr[1], thr[2], thr[3],
                 thr[4], thr[5]);
  report(mac_id, next, REASON_LOAD, thr);
}

// ---- the packet log's operations -----------------------------------------------------------

namespace {
uint32_t ops_is_enabled(uint32_t mask) { return (uint32_t)wal_soc_pkt_info_is_enabled(mask); }
uint64_t ops_mac_time64(uint32_t mac_id) {
  wal_pdev* pdev = g_wal_soc && mac_id < g_wal_soc->num_macs ? wal_soc_get_pdev_handle(mac_id) : nullptr;
  return wal_pdev_get_global_count(pdev);
}
constexpr pktlog_wal_ops kPktlogWalOps = {ops_is_enabled, wal_soc_pkt_info_enable, wal_soc_pkt_info_disable,
                                          ops_mac_time64};
// The data path's records: only while their type is enabled.
bool typed_reserve(uint8_t** out, uint32_t type, uint32_t length) {
  if (type >= 32 || !wal_soc_pkt_info_is_enabled(1u << type)) return false;
  return wal_soc_pkt_info_reserve(out, type, length);
}
constexpr wal_rx_pkt_info_ops kRxPktInfoOps = {typed_reserve, wal_soc_pkt_info_record};
constexpr wal_tx_pkt_info_ops kTxPktInfoOps = {typed_reserve, wal_soc_pkt_info_record};
static_assert((uint32_t)WAL_TX_PKT_INFO_REC_STATUS == (uint32_t)WAL_PKT_INFO_TYPE_TX_STATUS &&
                  (uint32_t)WAL_TX_PKT_INFO_REC_PPDU == (uint32_t)WAL_PKT_INFO_TYPE_TX_PPDU &&
                  1u << WAL_TX_PKT_INFO_REC_DIAG == (uint32_t)WAL_PKT_INFO_TYPE_THROTTLE,
              "the transmit records are enabled by their types' bits");
}  // namespace

namespace {
// The beamforming statistics context's samples feed the load throttle.
void pkt_info_txbf_sample(uint32_t mac_id, const uint32_t* delta, uint32_t mode, uint32_t kind) {
  const wal_pkt_info_sample s = {{delta[0], delta[1], delta[2], delta[3]}, mode, kind};
  wal_soc_pkt_info_run_algo(mac_id, &s);
}
constexpr wal_txbf_stats_ops kTxbfStatsOps = {.pkt_info_run = pkt_info_txbf_sample};
}  // namespace

void pktlog_wal_attach(void) {
  pktlog_wal_register(&kPktlogWalOps);
  wal_txbf_stats_register_ops(&kTxbfStatsOps);
  wal_rx_register_pkt_info_ops(&kRxPktInfoOps);
  wal_tx_register_pkt_info_ops(&kTxPktInfoOps);
}
