// Per-TID transmit state: the block-ack window, the PN window and the
// completion-pending lists.
//
// The MAC hands PNs to the MPDUs of a PPDU one after the other from the
// peer's PN counter (PPN), stepping by 2^e per MPDU (e the MAC's PN step
// exponent). Each TID remembers which of them its MPDUs still hold: a
// bitmap of 256 slots from its first PN (FPN), and its last PN (LPN). A
// retried MPDU keeps its PN; a TID never holds more than 256 slots, which
// is the PN credit the PPDU builder spends. PNs are (high, low) pairs of
// u64 halves; distances are taken on the low halves while the high halves
// are at most one apart, so the low half may wrap.
//
// Completed MPDUs are chained by descriptor index (word 0) onto one of the
// pdev's five completion-pending lists on "WLAN BE", and the delivery timer
// is armed to report them in a batch.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_timer.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_main.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kLogModule = 18;
constexpr uint32_t kLogBaWindow = 9813;
constexpr uint32_t kTidDataMax = 15;       // TIDs 0-15: QoS data
constexpr uint32_t kTidSpecial = 17;       // TIDs 17 and above: no PN tracking
constexpr uint32_t kBitsPerWord = 64;
constexpr uint32_t kStatusTriesAt = 124;   // status record: u32 try count
constexpr uint8_t kStatusNoTries = 1u << 0;

constexpr uint32_t kTidNonQos = 16;
constexpr uint32_t kCompSpecialBlock = 4;  // the statistics block of TIDs above 16

// The statistics category of a data TID: 0 and 3 -> 0, 1 and 2 -> 1, 4 and
// 5 -> 2, 6 and 7 -> 3, the others 0.
uint32_t comp_category(uint32_t tid) {
  return wal_tid_to_ac(tid);
}

// Status-record fields a capture record takes.
enum : uint32_t {
  kStatusSeqAt = 10, kStatusRateAt = 12, kStatusFlagsAt = 13, kStatusBwAt = 21, kStatusU16At = 80,
  kStatusTimeAt = 152, kStatusByte156 = 156,
};

uint32_t read_le32(const uint8_t* p);

// A capture record of the MPDU whose first descriptor is `first`, from the
// status record (zeros without one); `idx` is the record's index.
void fill_capture(tx_send_capture_rec* rec, const wal_tx_desc* first, const uint8_t* status, uint32_t idx) {
  rec->word[0] = rec->word[1] = rec->word[2] = 0;
  if (!status) return;
  const uint32_t b12 = status[kStatusRateAt], b13 = status[kStatusFlagsAt], b21 = status[kStatusBwAt];
  const uint32_t u80 = (uint32_t)status[kStatusU16At] | (uint32_t)status[kStatusU16At + 1] << 8;
  const uint32_t seq = (uint32_t)status[kStatusSeqAt] | (uint32_t)status[kStatusSeqAt + 1] << 8;
  rec->word[0] = read_le32(status + kStatusTimeAt);
  rec->word[1] = (b12 >> 6 & 0x3) | (b12 & 0xf) << 2 | (b12 & 0x7) << 6 | (u80 >> 1 & 0xff) << 9 |
                 (b12 >> 4 & 0x3) << 17 | (b13 >> 5 & 0x3) << 19 | (b13 >> 4 & 0x1) << 22 | (b21 >> 4 & 0x1) << 23 |
                 (b21 >> 2 & 0x1) << 24 | (uint32_t)(status[kStatusByte156] & 0x3f) << 26;
  rec->word[2] = (first->word[7] & 0xffff) | (uint32_t)(uint16_t)(seq + idx) << 16;
}

// Asserts in the name of the function the step belongs to.
inline void check(bool ok, const char* fn, uint32_t line) {
  if (__builtin_expect(!ok, 0)) cmnos_assert(cmnos_assert_file_, fn, line);
}

uint32_t pn_popcount(const wal_peer_tid* t) {
  uint32_t m = 0;
  for (uint64_t w : t->pn_bitmap) m += (uint32_t)__builtin_popcountll(w);
  return m;
}

// The PN step per MPDU, 2^e (one for a negative exponent, whose slots are
// finer than a PN).
uint64_t pn_step(int32_t e) { return e >= 0 && e < 64 ? 1ull << e : 1; }

// Distance on the low halves from (hi, lo) to the peer PN.
uint64_t delta_to_ppn(const wal_peer* p, uint64_t hi, uint64_t lo, const char* fn) {
  if (p->ppn_hi > hi && p->ppn_hi - hi > 1) return TX_SEND_DELTA_INVALID;
  if (p->ppn_lo < lo)
    check(p->ppn_hi == hi + 1, fn, __LINE__);
  else
    check(p->ppn_hi == hi, fn, __LINE__);
  return p->ppn_lo - lo;
}

// A distance in PN slots.
uint64_t to_slots(uint64_t d, int32_t e) {
  if (d == TX_SEND_DELTA_INVALID) return d;
  if (e >= 0) return e < 64 ? d >> e : 0;
  return -e < 64 ? d << -e : TX_SEND_DELTA_INVALID;
}

// (hi, lo) + v, carrying into the high half.
void pn_add(uint64_t* hi, uint64_t* lo, uint64_t v) {
  const uint64_t was = *lo;
  *lo += v;
  if (*lo < was) ++*hi;
}

inline wal_tx_desc* desc(const wal_tx_desc_pool* pool, uint32_t index) { return wal_tx_desc_at(pool, index); }
inline uint32_t next_in_chain(const wal_tx_desc* d) { return d->word[0] & WAL_TX_DESC_W0_NEXT_MASK; }
inline void set_next_in_chain(wal_tx_desc* d, uint32_t index) {
  d->word[0] = (d->word[0] & ~WAL_TX_DESC_W0_NEXT_MASK) | (index & WAL_TX_DESC_W0_NEXT_MASK);
}
uint32_t read_le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

int32_t tx_send_pn_step_exp(const wal_peer_tid* t) {
  const wal_peer* p = t->peer;
  return p && p->pdev && p->pdev->mac_ctx ? p->pdev->mac_ctx->pn_step_exp : 0;
}

void tx_send_tid_init(wal_peer_tid* t) {
  A_ASSERT(t);
  t->win_bitmap = ~0ull;
  t->win_start = 0;
  t->out_bitmap = 0;
  memset(t->pn_bitmap, 0, sizeof t->pn_bitmap);
  t->fpn_hi = t->lpn_hi = 0;
  t->fpn_lo = t->lpn_lo = 1;
  t->tx_flag_byte |= TX_SEND_TID_FLAG_BYTE_INIT;
  t->q_head = 0;
  t->q_tail = &t->q_head;
  t->last_msdu = nullptr;
  t->queued = 0;
  t->subframes = 0;
  t->amsdu_pad = 0;
  t->free_slots = t->win_size = TX_SEND_WIN_DEFAULT;
  t->win_spare = 0;
  if (wal_peer* p = t->peer) {
    const bool fixed = p->vdev && p->vdev->tx_fixed_rate != WAL_VDEV_NO_FIXED_RATE;
    p->amsdu_eff = fixed ? p->amsdu_limit : 0;
    if (wal_peer_tid_num(t) <= kTidDataMax && p->amsdu_limit == 0) p->amsdu_limit = TX_SEND_AMSDU_DEFAULT_BYTES;
  }
}

uint32_t tx_send_set_tid_ba_window(wal_peer* p, uint32_t tid, uint16_t start, uint32_t size, uint32_t enable,
                                   uint32_t pdev_mark) {
  wal_peer_tid* t = p ? wal_peer_get_tid_ctxt(p, tid) : nullptr;
  if (!t) return 1;
  // The window is a 64-bit bitmap: a larger size (from an agreement with a
  // peer) cannot be tracked and is cut to it.
  if (size > kBitsPerWord) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_set_tid_ba_window: TID %u window %u cut to 64", tid, size);
    size = kBitsPerWord;
  }
  cmnos_rmutex_lock(&t->lock);
  if ((p->assoc_cap & TX_SEND_BA_CAP_BIT) && p->assoc_mode <= TX_SEND_BA_CAP_MAX_MODE && size > TX_SEND_BA_CAP_WIN - 1)
    size = TX_SEND_BA_CAP_WIN;
  t->win_bitmap = ~0ull;
  t->out_bitmap = 0;
  if (enable) {
    t->free_slots = t->win_size = (uint8_t)size;
    t->win_start = start;
    t->sched_flags |= TX_SEND_TID_F_BA;
    if (size <= 1) t->sched_flags &= ~TX_SEND_TID_F_BA;
  } else {
    t->free_slots = t->win_size = TX_SEND_WIN_DEFAULT;
    t->sched_flags &= ~(TX_SEND_TID_F_BA | TX_SEND_TID_F_BAR_DUE);
  }
  const bool mark = pdev_mark && p->pdev && ((p->pdev->tx_tid_mask >> (tid & 31)) & 1);
  if (mark)
    t->sched_flags |= TX_SEND_TID_F_PDEV_MARK;
  else
    t->sched_flags &= ~TX_SEND_TID_F_PDEV_MARK;
  // (One MPDU per PPDU would rule out aggregation; the ceiling is 64.)
  static_assert(TX_SEND_MAX_MPDUS_PER_PPDU > 1, "aggregation needs more than one MPDU per PPDU");
  cmnos_rmutex_unlock(&t->lock);
  wlan_log_write(kLogBaWindow, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 5), (uint32_t)(uintptr_t)p, tid,
                 (uint32_t)start, size, enable);
  WLAN_MSG(MSG_LEGACY_MED, "tx_send_set_tid_ba_window: TID %u start %u size %u", tid, start, size);
  WLAN_MSG(MSG_LEGACY_MED, "tx_send_set_tid_ba_window: peer %u enable %u", p->peer_id, enable);
  return 0;
}

void tx_send_reset_tid_pn(wal_peer_tid* t) {
  check(t && t->out_bitmap == 0, "tx_send_reset_tid_pn", __LINE__);
  memset(t->pn_bitmap, 0, sizeof t->pn_bitmap);
  t->fpn_hi = t->lpn_hi = 0;
  t->fpn_lo = t->lpn_lo = 1;
}

uint64_t tx_send_compute_ppn_lpn_delta(const wal_peer_tid* t) {
  return delta_to_ppn(t->peer, t->lpn_hi, t->lpn_lo, "tx_send_compute_ppn_lpn_delta");
}

uint64_t tx_send_compute_ppn_fpn_delta(const wal_peer_tid* t) {
  return delta_to_ppn(t->peer, t->fpn_hi, t->fpn_lo, "tx_send_compute_ppn_fpn_delta");
}

uint64_t tx_send_ppn_fpn_slots(const wal_peer_tid* t) {
  return to_slots(tx_send_compute_ppn_fpn_delta(t), tx_send_pn_step_exp(t));
}

uint32_t tx_send_compute_pn_credit(const wal_peer_tid* t) {
  if (pn_popcount(t) == 0) {
    check(t->fpn_hi == t->lpn_hi && t->fpn_lo == t->lpn_lo, "tx_send_compute_pn_credit", __LINE__);
    return TX_SEND_PN_SLOTS;
  }
  const uint64_t slots = tx_send_ppn_fpn_slots(t);
  return slots <= TX_SEND_PN_SLOTS - 1 ? TX_SEND_PN_SLOTS - (uint32_t)slots : 0;
}

bool tx_send_pn_bitmap_contiguity_check(const wal_peer_tid* t, uint32_t n, uint32_t k) {
  static const char fn[] = "tx_send_pn_bitmap_contiguity_check";
  check(k <= kBitsPerWord, fn, __LINE__);
  const uint64_t w0 = t->pn_bitmap[0];
  const uint32_t start = k == kBitsPerWord ? kBitsPerWord : bitmap64_find_nth_set((uint32_t)w0, (uint32_t)(w0 >> 32), k);
  check(!(start >= kBitsPerWord && n == 0), fn, __LINE__);
  check(start + n <= TX_SEND_PN_SLOTS, fn, __LINE__);
  for (uint32_t s = start; s < start + n; ++s)
    if (!((t->pn_bitmap[s / kBitsPerWord] >> (s % kBitsPerWord)) & 1)) return false;
  return true;
}

uint32_t tx_send_hw_assist_pn_continuity_check(wal_pdev* pdev, const wal_peer_tid* t, uint32_t count,
                                               uint32_t tracked, uint32_t mode) {
  static const char fn[] = "tx_send_hw_assist_pn_continuity_check";
  if (wal_peer_tid_num(t) >= kTidSpecial) return 0;
  if (!tracked) return 1;
  const uint32_t m = pn_popcount(t);
  const wal_peer* p = t->peer;
  if (mode == 0) {
    check(m >= count, fn, __LINE__);
    if (m > count && !tx_send_pn_bitmap_contiguity_check(t, m - count, count)) return 0;
    uint64_t hi = t->lpn_hi, lo = t->lpn_lo;
    pn_add(&hi, &lo, pn_step(tx_send_pn_step_exp(t)));
    return p->ppn_hi == t->lpn_hi && p->ppn_lo == lo ? 1 : 0;
  }
  const uint64_t win = t->win_bitmap;
  if (m == 0) {
    check(t->fpn_hi == t->lpn_hi && t->fpn_lo == t->lpn_lo, fn, __LINE__);
    const uint64_t want = t->win_size >= kBitsPerWord ? ~0ull : (1ull << t->win_size) - 1;
    return (win & want) == want ? 1 : 0;
  }
  const uint32_t c = m < count ? m : count;
  const uint32_t upto = bitmap64_find_nth_set((uint32_t)win, (uint32_t)(win >> 32), c);
  const uint64_t mask = upto >= kBitsPerWord ? ~0ull : (1ull << upto) - 1;
  if ((win & mask) != (t->pn_bitmap[0] & mask)) return 0;
  if (m >= count) return 1;
  const uint64_t beyond = win & ~mask;
  const uint32_t next = beyond ? (uint32_t)__builtin_ctzll(beyond) : kBitsPerWord;
  check(next != 0, fn, __LINE__);
  const uint64_t d = tx_send_compute_ppn_fpn_delta(t);
  if (d == TX_SEND_DELTA_INVALID) return 0;
  return d == next ? 1 : 0;
}

void tx_send_update_tid_pn(wal_peer_tid* t, uint32_t count) {
  static const char fn[] = "tx_send_update_tid_pn";
  check(t && t->peer && count > 0 && count <= kBitsPerWord, fn, __LINE__);
  wal_peer* p = t->peer;
  const int32_t e = tx_send_pn_step_exp(t);
  // The first PN of an empty window is the peer's next one.
  if (pn_popcount(t) == 0) {
    check(t->fpn_hi == t->lpn_hi && t->fpn_lo == t->lpn_lo, fn, __LINE__);
    t->fpn_hi = p->ppn_hi;
    t->fpn_lo = p->ppn_lo;
  }
  // Where the new PNs start in the window.
  const uint64_t d = to_slots(delta_to_ppn(p, t->fpn_hi, t->fpn_lo, fn), e);
  check(d <= TX_SEND_PN_SLOTS, fn, __LINE__);
  const uint32_t w = (uint32_t)(d / kBitsPerWord), b = (uint32_t)(d % kBitsPerWord);
  check(w <= TX_SEND_PN_WORDS - 1, fn, __LINE__);
  // Mark them, spilling into the next word.
  if (b + count <= kBitsPerWord) {
    const uint64_t run = count == kBitsPerWord ? ~0ull : ((1ull << count) - 1) << b;
    t->pn_bitmap[w] |= run;
  } else {
    check(w <= TX_SEND_PN_WORDS - 2, fn, __LINE__);
    check(t->pn_bitmap[w + 1] == 0, fn, __LINE__);
    const uint32_t rest = b + count - kBitsPerWord;
    t->pn_bitmap[w] |= ~0ull << b;
    t->pn_bitmap[w + 1] |= (1ull << rest) - 1;
  }
  // The last PN taken.
  t->lpn_hi = p->ppn_hi;
  t->lpn_lo = p->ppn_lo;
  pn_add(&t->lpn_hi, &t->lpn_lo, (uint64_t)(count - 1) * pn_step(e));
  // The window still spans at most 256 slots; the peer moves on.
  uint64_t span = t->lpn_lo - t->fpn_lo;
  check(t->lpn_hi == t->fpn_hi || (t->lpn_hi == t->fpn_hi + 1 && t->lpn_lo < t->fpn_lo), fn, __LINE__);
  span = to_slots(span, e);
  check(span <= TX_SEND_PN_SLOTS, fn, __LINE__);
  p->ppn_hi = t->lpn_hi;
  p->ppn_lo = t->lpn_lo;
  pn_add(&p->ppn_hi, &p->ppn_lo, pn_step(e));
}

uint32_t tx_send_count_mpdus_in_list(const wal_tx_mpdu_list* list, uint32_t* without_flag, uint32_t* with_flag) {
  uint32_t mpdus = 0, plain = 0, local = 0;
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  for (uint32_t i = list->head; i; i = desc(pool, i)->word[12]) {
    ++mpdus;
    for (uint32_t j = i; j; j = next_in_chain(desc(pool, j))) {
      if (desc(pool, j)->word[4] & WAL_TX_DESC_W4_LOCAL)
        ++local;
      else
        ++plain;
    }
  }
  check(!(mpdus && list->tail == &list->head), "tx_send_count_mpdus_in_list", __LINE__);
  if (without_flag) *without_flag = plain;
  if (with_flag) *with_flag = local;
  return mpdus;
}

uint32_t tx_send_queue_comp_pending_descs(wal_pdev* pdev, wal_peer_tid* t, wal_tx_mpdu_list* list, uint32_t kind,
                                          const uint8_t* status) {
  static const char fn[] = "tx_send_queue_comp_pending_descs";
  check(cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_BE, fn, __LINE__);
  check(pdev && list && kind < TX_SEND_COMP_KINDS, fn, __LINE__);
  if (!list->head) return 0;
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const bool counted = kind < TX_SEND_COMP_UNCOUNTED_KIND;
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  check(ctx != nullptr, fn, __LINE__);
  wal_peer* peer = t ? t->peer : nullptr;
  wal_vdev* vdev = peer ? wal_peer_get_vdev(peer) : nullptr;
  // Completed MPDUs of kinds 0-2 are captured while the pdev has a
  // capture pool and the vdev's capture mode is 3.
  const bool capture = ctx->capture_pool && kind < TX_SEND_CAPTURE_KINDS && vdev &&
                       vdev->tx_capture_mode == TX_SEND_CAPTURE_MODE;
  uint32_t cap_idx = capture ? ctx->capture_idx[kind] : 0;
  // One index chain through every descriptor of every MPDU.
  uint32_t mpdus = 0, descs = 0, retried = 0;
  uint64_t bytes = 0;
  wal_tx_desc* last = nullptr;
  for (uint32_t i = list->head; i;) {
    wal_tx_desc* first = desc(pool, i);
    const uint32_t next_mpdu = first->word[12];
    if (capture && cap_idx < TX_SEND_CAPTURE_MAX) {
      auto* rec = static_cast<tx_send_capture_rec*>(_pool_alloc(ctx->capture_pool));
      if (rec) {
        fill_capture(rec, first, status, cap_idx);
        ctx->capture_table[kind][cap_idx++] = rec;
      }
    }
    ++mpdus;
    bytes += wal_tx_desc_mpdu_len(first);
    if (kind == 0 && ((first->word[4] & WAL_TX_DESC_W4_RETRY) ||
                      (status && !(status[0] & kStatusNoTries) && read_le32(status + kStatusTriesAt) > 1)))
      ++retried;
    wal_tx_desc* d = first;
    for (;;) {
      ++descs;
      const uint32_t n = next_in_chain(d);
      if (!n) break;
      d = desc(pool, n);
    }
    set_next_in_chain(d, next_mpdu);
    last = d;
    i = next_mpdu;
  }
  // The TID hands the MPDUs over.
  if (t && counted) {
    check(t->pending_descs >= mpdus, fn, __LINE__);
    t->desc_count = (int16_t)(t->desc_count - (int32_t)descs);
    t->pending_descs = (uint16_t)(t->pending_descs - mpdus);
    check(t->queued <= t->pending_descs, fn, __LINE__);
    // Statistics of the peer's vdev: TIDs 0-16 by access category, the
    // special TIDs in a block of their own.
    if (vdev) {
      const uint32_t tid = wal_peer_tid_num(t);
      const bool data = tid <= kTidNonQos;
      if (data) {
        vdev->tx_comp_mpdus += mpdus;
        peer->tx_comp_bytes += bytes;
      }
      wal_vdev_tx_comp_stats& st = vdev->tx_comp[data ? comp_category(tid) : kCompSpecialBlock];
      st.mpdus += mpdus;
      if (kind == 0) st.mpdus_kind0 += mpdus;
      if (kind == 2) st.mpdus_kind2 += mpdus;
      st.retried += retried;
      st.descs[kind] += descs;
      st.bytes[kind] += bytes;
    }
  }
  if (capture) ctx->capture_idx[kind] = (uint8_t)cap_idx;
  if (counted)
    WLAN_MSG(MSG_LEGACY_LOW, "tx_send_queue_comp_pending_descs: %u MPDUs (%u retried), %u bytes", mpdus, retried,
             (uint32_t)bytes);
  // Onto pending list `kind`.
  tx_send_comp_pending& pl = ctx->comp_pending[kind];
  wal_tx_desc* first = desc(pool, list->head);
  if (!pl.head) {
    check(pl.tail == nullptr, fn, __LINE__);
    pl.head = first;
  } else {
    set_next_in_chain(pl.tail, first->index);
  }
  set_next_in_chain(last, 0);
  pl.tail = last;
  list->head = 0;
  list->tail = &list->head;
  // One delivery per batch.
  if (!ctx->delivery_armed) {
    ctx->delivery_armed = 1;
    cmnos_timer_arm(&ctx->timer, TX_SEND_DELIVERY_US, 0);
  }
  return mpdus;
}

uint32_t wal_tid_get_pending_count(const wal_peer_tid* t, uint32_t kind) {
  A_ASSERT(t);
  return kind == 0 ? t->queued : (uint32_t)(int8_t)t->cnt8;
}

void tx_send_set_capture_pool(wal_pdev* pdev, pool_ctxt* pool) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  A_ASSERT(ctx);
  for (uint32_t k = 0; pool && k < TX_SEND_CAPTURE_KINDS; ++k) {
    if (ctx->capture_table[k]) continue;
    const uint32_t bytes = TX_SEND_CAPTURE_MAX * sizeof(tx_send_capture_rec*);
    ctx->capture_table[k] = static_cast<tx_send_capture_rec**>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, bytes));
    A_ASSERT(ctx->capture_table[k]);
    memset(ctx->capture_table[k], 0, bytes);
  }
  ctx->capture_pool = pool;
  for (uint8_t& i : ctx->capture_idx) i = 0;
}
