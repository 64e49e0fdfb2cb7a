// The lower-MAC station power-save record and its receive filters.
//
// The engine on "WLAN RT" writes the record; the receive path on "WLAN BE"
// reads it without a lock; its flag word, which both change, only through
// atomic operations. The downlink filter keeps
// the engine from waking for frames it does not need:
//  - during a TWT service period it only watches for the frame that ends the
//    period (no more data, or EOSP, with nothing queued for the peer);
//  - while dozing it notes downlink frames and copies one up only when more
//    than 100 ms passed since the doze began;
//  - otherwise frames of delivery-enabled TIDs inside a U-APSD period stay
//    down, and in power save only the first frame after a wake is copied.
// The TDLS buffer filter reports a TDLS peer's change of power-management
// state once per change, and, with no mode set, the frames that trigger a
// delivery (PS-Poll, trigger-enabled QoS frames).
#include "wlan/power/wal/wal_powersave_sta.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/power/wal/wal_ps_buf.h"

CMNOS_ASSERT_FILE("wal_powersave_sta");

namespace {
// Frame control, as the little-endian half-word.
constexpr uint16_t FC_TYPE_MASK = 0x000c, FC_TYPE_DATA = 0x0008;
constexpr uint16_t FC_SUBTYPE_QOS = 0x0080, FC_SUBTYPE_NULL = 0x0040;
constexpr uint16_t FC_PM = 0x1000, FC_MORE_DATA = 0x2000;
constexpr uint8_t FC0_PSPOLL = 0xa4, FC0_DATA = 0x08, FC0_QOS_NULL = 0xc8, FC0_QOS_DATA = 0x88;
constexpr uint16_t QOS_TID_MASK = 0x000f, QOS_EOSP = 0x0010;
constexpr uint32_t ALL_TIDS = 0xff;
constexpr uint32_t LOW18 = 0x3ffff;

bool is_data(uint16_t fc) { return (fc & FC_TYPE_MASK) == FC_TYPE_DATA; }
bool is_qos(uint16_t fc) { return is_data(fc) && (fc & FC_SUBTYPE_QOS); }
uint32_t tid_of(uint16_t qos) { return qos & QOS_TID_MASK & 7; }
// The record's flag word: the engine on "WLAN RT" and the receive filters on
// "WLAN BE" both change bits of it, so every access is atomic.
uint32_t fl(const wal_ps_sta_record* r) { return __atomic_load_n(&r->flags, __ATOMIC_ACQUIRE); }
void fl_update(wal_ps_sta_record* r, uint32_t clear, uint32_t set) {
  uint32_t old = fl(r);
  while (!__atomic_compare_exchange_n(&r->flags, &old, (old & ~clear) | set, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
  }
}
uint32_t deliv(const wal_ps_sta_record* r) { return (fl(r) & WAL_PS_STA_DELIV_MASK) >> WAL_PS_STA_DELIV_SHIFT; }
uint32_t trig(const wal_ps_sta_record* r) { return fl(r) & WAL_PS_STA_TRIG_MASK; }

wal_ps_sta_record* rec_of(const wal_vdev* v) { return v ? v->ps_sta : nullptr; }
void put(wal_vdev* v, uint32_t bits, uint32_t on) {
  if (wal_ps_sta_record* r = rec_of(v)) fl_update(r, on ? 0 : bits, on ? bits : 0);
}
}  // namespace

wal_ps_sta_record* wal_ps_sta_record_create(wal_vdev* vdev, pool_ctxt* pool) {
  if (!vdev || !pool) return nullptr;
  wal_ps_sta_record* r = static_cast<wal_ps_sta_record*>(_pool_alloc(pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "station power save: no record left for vdev %u", vdev->vdev_id);
    return nullptr;
  }
  memset(r, 0, sizeof(*r));
  r->vdev = vdev;
  r->pool = pool;
  vdev->ps_sta = r;
  return r;
}

void wal_ps_sta_record_delete(wal_vdev* vdev) {
  wal_ps_sta_record* r = rec_of(vdev);
  if (!r) return;
  vdev->ps_sta = nullptr;
  _pool_free(r->pool, r);
}

void wal_ps_sta_set_ps(wal_vdev* v, uint32_t on) {
  put(v, WAL_PS_STA_F_PS, on);
  if (wal_ps_sta_record* r = rec_of(v)) r->wake_count = 0;
}
void wal_ps_sta_set_uapsd_masks(wal_vdev* v, uint32_t trigger_mask, uint32_t delivery_mask) {
  if (wal_ps_sta_record* r = rec_of(v))
    fl_update(r, WAL_PS_STA_TRIG_MASK | WAL_PS_STA_DELIV_MASK,
              (trigger_mask & ALL_TIDS) | ((delivery_mask & ALL_TIDS) << WAL_PS_STA_DELIV_SHIFT));
}
void wal_ps_sta_set_data_hint(wal_vdev* v, uint32_t on) { put(v, WAL_PS_STA_F_DATA_HINT, on); }
void wal_ps_sta_set_kpower(wal_vdev* v, uint32_t on) { put(v, WAL_PS_STA_F_KPOWER, on); }
void wal_ps_sta_set_doze(wal_vdev* v, uint32_t on, uint64_t now_ms) {
  wal_ps_sta_record* r = rec_of(v);
  if (!r) return;
  if (on) {
    // A new doze: its own frame count, gap mark and time stamp.
    fl_update(r, WAL_PS_STA_F_LONG_GAP, WAL_PS_STA_F_DOZE);
    r->last_seq = r->dl_count = 0;
    r->reserved[0] &= 7;
    r->reserved[1] = 0;
    r->doze_ms = now_ms;
  } else {
    fl_update(r, WAL_PS_STA_F_DOZE, 0);
  }
}
void wal_ps_sta_set_host_enable(wal_vdev* v, uint32_t on) { put(v, WAL_PS_STA_F_HOST_ENABLE, on); }
void wal_ps_sta_set_twt_sp(wal_vdev* v, uint32_t on) {
  wal_ps_sta_record* r = rec_of(v);
  if (!r) return;
  if (on) {
    fl_update(r, WAL_PS_STA_F_TWT_MORE_DATA, WAL_PS_STA_F_TWT_SP);
    return;
  }
  // The period's last more-data bit joins a three-bit history.
  const uint32_t more = (fl(r) & WAL_PS_STA_F_TWT_MORE_DATA) ? 1 : 0;
  r->reserved[0] = (r->reserved[0] & ~7u) | ((r->reserved[0] << 1) & 6u) | more;
  fl_update(r, WAL_PS_STA_F_TWT_SP, 0);
}
void wal_ps_sta_set_filter_mode(wal_vdev* v, uint32_t mode) {
  if (wal_ps_sta_record* r = rec_of(v)) {
    r->filter_mode = mode <= WAL_PS_STA_MODE_SLEEP ? mode : WAL_PS_STA_MODE_NONE;
    if (r->filter_mode == WAL_PS_STA_MODE_NONE) fl_update(r, WAL_PS_STA_F_DATA_HINT, 0);
  }
}
uint32_t wal_ps_sta_has_uapsd(const wal_vdev* v) {
  const wal_ps_sta_record* r = rec_of(v);
  return r && (fl(r) & (WAL_PS_STA_TRIG_MASK | WAL_PS_STA_DELIV_MASK)) ? 1 : 0;
}

uint32_t wal_ps_sta_rx_filter(wal_ps_sta_record* r, const wal_ps_sta_rx* rx) {
  if (!r || !rx) return WAL_PS_STA_RX_DROP;
  const uint16_t fc = rx->fc;
  const bool data = is_data(fc), qos = is_qos(fc);
  // A TWT service period: only the frame that ends it matters; a retry of
  // an earlier frame never ends it.
  const uint32_t flags = fl(r);
  if (flags & WAL_PS_STA_F_TWT_SP) {
    if (data && !rx->marked && !rx->retry) {
      const bool more = fc & FC_MORE_DATA;
      fl_update(r, more ? 0u : (uint32_t)WAL_PS_STA_F_TWT_MORE_DATA, more ? (uint32_t)WAL_PS_STA_F_TWT_MORE_DATA : 0u);
      const bool last = qos ? (rx->qos & QOS_EOSP) != 0 : !more;
      if (last && !rx->peer_queued) {
        fl_update(r, WAL_PS_STA_F_TWT_SP, 0);
        return WAL_PS_STA_RX_TWT_END;
      }
    }
    return WAL_PS_STA_RX_DROP;
  }
  // Dozing: note the frame; copy one up after a long gap.
  if (flags & WAL_PS_STA_F_DOZE) {
    if (!data || rx->marked) return WAL_PS_STA_RX_DROP;
    r->last_seq = rx->seq;
    ++r->dl_count;
    if (!(flags & WAL_PS_STA_F_LONG_GAP) && rx->now_ms - r->doze_ms > WAL_PS_STA_LONG_GAP_MS) {
      fl_update(r, 0, WAL_PS_STA_F_LONG_GAP);
      return WAL_PS_STA_RX_COPY;
    }
    return WAL_PS_STA_RX_DROP;
  }
  if (rx->marked) return WAL_PS_STA_RX_COPY;
  // Frames of a U-APSD delivery that the period does not end stay down.
  if (qos && !(rx->qos & QOS_EOSP) && (deliv(r) >> tid_of(rx->qos) & 1)) return WAL_PS_STA_RX_DROP;
  if (data && deliv(r) == ALL_TIDS) return WAL_PS_STA_RX_DROP;
  // In power save only the first frame after a wake goes up.
  const uint32_t seen = r->wake_count++;
  if ((flags & WAL_PS_STA_F_PS) && seen) return WAL_PS_STA_RX_DROP;
  return WAL_PS_STA_RX_COPY;
}

uint32_t wal_ps_sta_tdls_rx_filter(wal_ps_sta_record* r, const wal_ps_sta_desc* d, uint32_t* mode) {
  if (!r || !d) return 0;
  const uint16_t fc = d->fc;
  const bool data = is_data(fc), pm = fc & FC_PM;
  uint32_t report = 0, reported = r->filter_mode;
  switch (r->filter_mode) {
    case WAL_PS_STA_MODE_SLEEP:
      if (!pm) return 0;
      if (data && r->last_mode != WAL_PS_STA_MODE_SLEEP) report = 1;
      break;
    case WAL_PS_STA_MODE_AWAKE:
      if (pm) return 0;
      if (data && r->last_mode != WAL_PS_STA_MODE_AWAKE) report = 1;
      break;
    default: {
      const uint8_t fc0 = (uint8_t)fc;
      const bool trig_tid = (trig(r) >> tid_of(d->qos)) & 1;
      const uint32_t flags = fl(r);
      const bool kpower = flags & WAL_PS_STA_F_KPOWER;
      if (fc0 == FC0_PSPOLL) report = 1;
      else if (fc0 == FC0_DATA) report = (flags & LOW18) == WAL_PS_STA_F_KPOWER;
      else if (fc0 == FC0_QOS_NULL || (fc0 == FC0_QOS_DATA && !(flags & WAL_PS_STA_F_DATA_HINT)))
        report = trig_tid || kpower;
      reported = WAL_PS_STA_MODE_NONE;
      break;
    }
  }
  if (report) {
    if (reported != WAL_PS_STA_MODE_NONE) r->last_mode = reported;
  } else if (r->filter_mode != WAL_PS_STA_MODE_NONE && d->desc_flag &&
             (d->tid17_paused || (data && (fc & FC_SUBTYPE_NULL) && !(fc & FC_SUBTYPE_QOS)))) {
    report = 1;
  }
  if (report && mode) *mode = r->filter_mode;
  return report;
}

void wal_ps_sta_register_rx_filter(wal_vdev* v, uint32_t which, uint32_t on) {
  wal_ps_sta_record* r = rec_of(v);
  if (!r) return;
  which &= WAL_PS_STA_FILTER_DOWNLINK | WAL_PS_STA_FILTER_DESC;
  if (on && (which & WAL_PS_STA_FILTER_DESC)) fl_update(r, WAL_PS_STA_F_DATA_HINT, 0);
  // The receive thread reads the filters as frames arrive.
  if (on)
    __atomic_fetch_or(&r->rx_filters, which, __ATOMIC_RELEASE);
  else
    __atomic_fetch_and(&r->rx_filters, ~which, __ATOMIC_RELEASE);
}

WLAN_BSS uint32_t wal_ps_sta_rx_msgs_dropped;

namespace {
// Posts `bytes` of `msg` as message 6 to the MAC's upper thread. The
// frames come from the air: a full ring drops the copy rather than stop
// the receive path.
void post_up(const wal_vdev* v, const void* msg, uint32_t bytes, uint32_t subtype) {
  cmnos_thread_ctxt* th = v->pdev ? wlan_thread_get(v->pdev->ctrl_thread) : nullptr;
  void* buf = th ? cmnos_thread_msg_buf_try_alloc(th, WAL_PS_UP_MSG, bytes) : nullptr;
  if (!buf) {
    ++wal_ps_sta_rx_msgs_dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "ps sta: vdev %u message 6 sub-type %u dropped (no message, %u dropped)", v->vdev_id,
             subtype, wal_ps_sta_rx_msgs_dropped);
    return;
  }
  memcpy(buf, msg, bytes);
  cmnos_thread_msg_buf_send(th);
}
void copy_up(const wal_vdev* v, wal_peer* peer, const uint32_t* record, uint32_t subtype) {
  wal_ps_sta_rx_msg m = {};
  m.subtype = subtype;
  m.vdev_id = v->vdev_id;
  m.peer = peer;
  memcpy(m.record, record, sizeof m.record);
  post_up(v, &m, sizeof m, subtype);
}
// The end of a TWT service period, to the station TWT code.
void wal_ps_sta_send_sta_twt_early_term_msg(const wal_vdev* v) {
  wal_ps_up_msg m = {};
  m.subtype = WAL_PS_UP_MSG_TWT_EARLY_END;
  m.vdev_id = v->vdev_id;
  post_up(v, &m, sizeof m, m.subtype);
}
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
constexpr uint16_t FC_RETRY = 0x0800;
constexpr uint32_t HDR_SEQ = 22, HDR_QOS = 24;
}  // namespace

void wal_ps_sta_rx_mpdu(wal_peer* peer, const uint32_t* record) {
  wal_vdev* v = peer && record ? peer->vdev : nullptr;
  wal_ps_sta_record* r = rec_of(v);
  const uint32_t filters = r ? __atomic_load_n(&r->rx_filters, __ATOMIC_ACQUIRE) : 0;
  if (!filters) return;
  uint8_t h[WAL_PS_STA_REC_HDR_BYTES];
  memcpy(h, reinterpret_cast<const uint8_t*>(record) + WAL_PS_STA_REC_HDR, sizeof h);
  const uint16_t fc = rd16(h);
  const uint16_t qos = is_qos(fc) ? rd16(h + HDR_QOS) : 0;
  // The downlink filter sees the data events: the data and null frames.
  if ((filters & WAL_PS_STA_FILTER_DOWNLINK) && is_data(fc)) {
    wal_ps_sta_rx rx = {};
    rx.fc = fc;
    rx.qos = qos;
    rx.seq = rd16(h + HDR_SEQ);
    rx.retry = (fc & FC_RETRY) ? 1 : 0;
    // Only a TWT service period asks whether frames wait for the peer.
    if (fl(r) & WAL_PS_STA_F_TWT_SP) rx.peer_queued = wal_peer_tid_mask_with_pending(peer, 0xffffffffu, 0) != 0;
    rx.now_ms = cmnos_get_time_ms();
    switch (wal_ps_sta_rx_filter(r, &rx)) {
      case WAL_PS_STA_RX_COPY:
        // One copy per frame: the descriptor filter need not report it again.
        copy_up(v, peer, record, WAL_PS_STA_MSG_RX_COPY);
        return;
      case WAL_PS_STA_RX_TWT_END: wal_ps_sta_send_sta_twt_early_term_msg(v); break;
      default: break;
    }
  }
  if (filters & WAL_PS_STA_FILTER_DESC) {
    wal_ps_sta_desc d = {};
    d.fc = fc;
    d.qos = qos;
    uint32_t mode = 0;
    if (wal_ps_sta_tdls_rx_filter(r, &d, &mode)) copy_up(v, peer, record, WAL_PS_STA_MSG_TDLS_REPORT);
  }
}

uint64_t wal_peer_get_activity_timestamp_of_ll_frames(uint32_t pdev_index, void*, wal_peer* peer, uint32_t kind) {
  constexpr uint32_t kLlVoice = 0, kLlFrame = 1, kTxRx = 2, kAcVoice = 1u << 3;
  const uint64_t now = cmnos_get_time_us64();
  switch (kind) {
    case kLlVoice: {
      if (!peer) return now;
      const uint64_t t = wal_peer_get_activity_timestamp_per_ac(peer, nullptr, kTxRx, kAcVoice);
      return t && t <= now ? now - t : now;
    }
    case kLlFrame:
      A_ASSERT(peer && peer->stats);
      return now;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "ps sta: pdev %u low-latency activity of kind %u unknown", pdev_index, kind);
      return 0;
  }
}
