// IP-accelerator offload, receive side.
//
// Buffers: the lower MAC's remote-ring refill asks buffer provider 4
// (wdi_ipa_rx_get_bufs) for buffers; the offload copies up to 64 addresses
// from the accelerator's buffer ring (from its consumer index up to the
// accelerator's producer index, which it fetches from host memory) straight
// into the ring entries it accepted, and delivers them on "WLAN BE" when the
// copy completes. The remote ring keeps which provider lent each entry's
// buffer; HTT's default delivery hands the MSDUs received into the
// accelerator's buffers to the indication operations below, the others to
// the host.
//
// Indications: the receive path allocates room for its frames, fills one
// 16-byte entry per frame, shrinks the room when it wrote fewer, and commits.
// Entries join the newest batch while that batch waits to be copied; a batch
// of 5 to 56 entries waits for more (or for the 2-millisecond flush timer),
// one of 57 or more, or of 4 or fewer, goes at once. A batch is copied into
// the accelerator's indication ring (in two parts across the ring end), then
// its index goes to the accelerator's doorbell; doorbell completions free
// the batches in order. Ring fullness, the 256-entry batch limit and a full
// ring heap drop the frames and are counted.
//
// Indexes the firmware fetches from host memory are checked: a producer
// index at or above the ring size is refused (the old one is kept), a zero
// buffer address, or one in firmware memory, is not handed to the lower MAC.
#include <string.h>

#include "diagpkt.h"
#include "hostif/htt/htt_api.h"
#include "hostif/htt/ipa/wdi_ipa_internal.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "tovu.h"
#include "wal/core/wal_soc_dp.h"

CMNOS_ASSERT_FILE("wdi_ipa_rx");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_COMP_NO_BATCH = 580,     // a copy completion without a batch in flight
  LINE_NO_QUOTA = 335,          // a quota reset without the quota records
  LINE_RX_CTXT_ALLOC = 67,  // no memory for the receive context
  LINE_RX_HEAP = 73,        // the receive heap could not be made
  LINE_RX_DMA_ALLOC = 87,   // no DMA memory for the receive index and fetch words
};

namespace {
WLAN_BSS wdi_ipa_memcpy_rec wdi_ipa_rx_copy_rec_;
WLAN_BSS uint32_t wdi_ipa_rx_prod;          // the checked copy of the accelerator's producer index
WLAN_BSS uint32_t wdi_ipa_rx_area_count;    // entries of the area handed out last
WLAN_BSS uint32_t wdi_ipa_rx_suspend_waits; // a receive suspend waits for the in-flight list to empty
WLAN_BSS uint32_t wdi_ipa_rx_arm_posted;

wdi_ipa_rx_ctxt* rx() { return g_wdi_ipa.rx; }
uint32_t mask() { return rx()->size - 1; }

void wdi_ipa_rx_log(void) {
  const wdi_ipa_rx_ctxt* r = rx();
  if (!log_status(WDI_IPA_LOG_RX)) return;
  auto* p = static_cast<uint8_t*>(log_alloc(WDI_IPA_LOG_RX, 64));
  if (!p) return;
  const uint32_t w[13] = {r->suspended,        r->flags,           r->ind_idx,           r->buf_idx,
                          r->last_ind_idx,     wdi_ipa_rx_prod,    r->size,              r->stats.forwarded,
                          r->stats.drops[0],   r->stats.drops[1],  r->stats.drops[2],    r->stats.bufs_delivered,
                          r->fetched_count};
  for (uint32_t i = 0; i < 13; ++i) wlan_put_le32(p + 12 + 4 * i, w[i]);
  log_commit(p);
}

void wdi_ipa_rx_rd_idx_done(void*, uint32_t, wdi_ipa_memcpy_rec*) {
  wdi_ipa_rx_ctxt* r = rx();
  tovu_mem_dcache_inv((uintptr_t)r->ipa_idx, WDI_IPA_BLOCK_BYTES);
  r->flags &= ~WDI_IPA_RX_F_IDX_FETCH;
  const uint32_t v = r->ipa_idx[0];
  if (r->size && v < r->size)
    wdi_ipa_rx_prod = v;
  else
    wdi_ipa_refuse("receive producer index beyond the ring", v, r->size);
}

// The fetched addresses go into the remote-ring entries the lower MAC
// lent, and the delivery tells it how many: on "WLAN BE", which owns the
// ring. An address the accelerator left at 0 (or below the frame offset), or
// one whose buffer lies in firmware memory (the MAC would write received
// frames there), is written as 0, which the ring does not hand to the MAC.
void wdi_ipa_rx_buf_deliver(void*) {
  A_ASSERT(wdi_ipa_on_be());
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  tovu_mem_dcache_inv((uintptr_t)r->fetched, WDI_IPA_RX_FETCH_MAX * WDI_IPA_ADDR_ENTRY_BYTES);
  const uint64_t off = 4ull * wal_rx_buf_offset_words();
  const uint32_t buf_bytes = wal_rx_buf_bytes();
  const uint32_t n = r->fetched_count;
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t a = wlan_get_le64(&r->fetched[i]);
    if (a == 0 || a < off || !wdi_ipa_host_range_ok(a - off, buf_bytes ? buf_bytes : 1)) {
      ++r->stats.bad_bufs;
      wlan_put_le64(&r->dest[i], 0);
      continue;
    }
    wlan_put_le64(&r->dest[i], a - off);
    ++k;
  }
  r->hist[r->hist_seq % WDI_IPA_RX_HIST].fetched = k;
  r->buf_fetch_in_flight = 0;
  r->stats.bufs_delivered += k;
  const wal_rx_buf_deliver_fn deliver = r->deliver;
  void* const arg = r->dest_arg;
  if (deliver) deliver(arg, n);
  wdi_ipa_unlock();
}

// The fetch's copy is done (reaped by whichever thread let the module's
// lock go): the delivery runs on "WLAN BE", at once when this is it. The
// fetch stays in flight until then, so no other fetch reuses the array.
void wdi_ipa_rx_buf_copy_done(void*, uint32_t, wdi_ipa_memcpy_rec*) {
  if (wdi_ipa_on_be())
    wdi_ipa_rx_buf_deliver(nullptr);
  else
    htt_tgt_be_work_call(wdi_ipa_rx_buf_deliver, nullptr);
}

void wdi_ipa_rx_dma_comp_cb(void*, uint32_t, wdi_ipa_memcpy_rec*) {
  wdi_ipa_rx_ctxt* r = rx();
  wdi_ipa_batch* b = r->head;
  A_ASSERT_LINE(b, LINE_COMP_NO_BATCH);
  r->head = wdi_ipa_batch_next(r->heap, b);
  if (!r->head) r->tail = nullptr;
  r->last_ind_idx = b->index;
  const uint32_t n = wdi_ipa_batch_count(b);
  r->stats.forwarded += n;
  wdi_ipa_elem_bin(r->stats.elem_bin, n);
  kheap_free(r->heap, b);
  if (r->suspended && !r->head && wdi_ipa_rx_suspend_waits) {
    wdi_ipa_rx_suspend_waits = 0;
    wdi_ipa_op_response_send_msg(WDI_IPA_OP_RX_SUSPEND, nullptr, 0);
  }
  wdi_ipa_rx_log();
}

void wdi_ipa_rx_timer_cb(cmnos_timer*, void*) {
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  r->flags &= ~WDI_IPA_RX_F_TIMER;
  ++r->stats.timeouts;
  wdi_ipa_rx_walk(true);
  wdi_ipa_unlock();
}

bool wdi_ipa_rx_copy(wdi_ipa_batch* b) {
  wdi_ipa_rx_ctxt* r = rx();
  const uint32_t n = wdi_ipa_batch_count(b);
  const uint32_t start = (b->index - n) & mask();
  uint8_t* e = wdi_ipa_batch_entries(b);
  tovu_mem_dcache_clean((uintptr_t)e, (size_t)n * WDI_IPA_RX_IND_BYTES);
  const bool wraps = start + n > r->size;
  if (wdi_ipa_memcpy_room() < (wraps ? 2u : 1u)) {
    ++r->stats.copy_fail[wraps ? 1 : 0];
    return false;
  }
  const uint64_t dst = r->ind_base + (uint64_t)start * WDI_IPA_RX_IND_BYTES;
  const uint32_t first = wraps ? r->size - start : n;
  wdi_ipa_memcpy((uint32_t)dst, (uint32_t)(dst >> 32), wdi_ipa_phys_of(e), first * WDI_IPA_RX_IND_BYTES,
                 &wdi_ipa_rx_copy_rec_);
  ++r->stats.copy_ok[wraps ? 1 : 0];
  if (wraps) {
    wdi_ipa_memcpy((uint32_t)r->ind_base, (uint32_t)(r->ind_base >> 32),
                   wdi_ipa_phys_of(e + first * WDI_IPA_RX_IND_BYTES), (n - first) * WDI_IPA_RX_IND_BYTES,
                   &wdi_ipa_rx_copy_rec_);
    ++r->stats.copy_ok[2];
  }
  return true;
}

// The block size the ring heap gave a block (its size word precedes it).
uint32_t wdi_ipa_rx_block_room(const void* data) {
  uint32_t w;
  memcpy(&w, static_cast<const uint8_t*>(data) - 4, 4);
  return w - 4;
}
bool wdi_ipa_rx_resize(wdi_ipa_batch* b, uint32_t entries) {
  const uint32_t want = sizeof(wdi_ipa_batch) + entries * WDI_IPA_RX_IND_BYTES;
  kheap_resize(rx()->heap, b, want);
  return wdi_ipa_rx_block_room(b) >= want;
}
}  // namespace

void wdi_ipa_rx_fetch_idx(void) {
  wdi_ipa_rx_ctxt* r = rx();
  if ((r->flags & WDI_IPA_RX_F_IDX_FETCH) || !r->prod_idx_addr) return;
  const uint64_t dst = wdi_ipa_phys_of(r->ipa_idx);
  if (wdi_ipa_memcpy((uint32_t)dst, (uint32_t)(dst >> 32), r->prod_idx_addr, 4, &r->idx_rec) == 0)
    r->flags |= WDI_IPA_RX_F_IDX_FETCH;
}

void wdi_ipa_rx_walk(bool flush) {
  wdi_ipa_rx_ctxt* r = rx();
  wdi_ipa_batch* b = r->pending ? r->pending : r->head;
  if (!r->pending)
    while (b && !(b->count_flags & (WDI_IPA_BATCH_COPY_PENDING | WDI_IPA_BATCH_DB_PENDING))) b = wdi_ipa_batch_next(r->heap, b);
  for (; b; b = wdi_ipa_batch_next(r->heap, b)) {
    if (b->count_flags & WDI_IPA_BATCH_COPY_PENDING) {
      const uint32_t n = wdi_ipa_batch_count(b);
      if (!flush && n >= WDI_IPA_RX_BATCH_WAIT_MIN && n < r->threshold) break;  // waits for more
      if (!wdi_ipa_rx_copy(b)) break;
      b->count_flags = (uint16_t)(b->count_flags & ~WDI_IPA_BATCH_COPY_PENDING);
    }
    if (b->count_flags & WDI_IPA_BATCH_DB_PENDING) {
      if (wdi_ipa_memcpy((uint32_t)r->doorbell, (uint32_t)(r->doorbell >> 32), wdi_ipa_phys_of(&b->index), 4,
                         &r->db_rec) != 0) {
        ++r->stats.db_fail;
        break;
      }
      ++r->stats.db_ok;
      b->count_flags = (uint16_t)(b->count_flags & ~WDI_IPA_BATCH_DB_PENDING);
    } else {
      ++r->stats.db_nowr;
    }
  }
  r->pending = b;
  if (!b) {
    wdi_ipa_rx_fetch_idx();
    return;
  }
  if (!(r->flags & WDI_IPA_RX_F_TIMER)) {
    uint32_t flags = r->flags;
    wdi_ipa_timer_arm_on_owner(&r->timer, WDI_IPA_RETRY_US, &flags, WDI_IPA_RX_F_TIMER, &wdi_ipa_rx_arm_posted);
    r->flags = (r->flags & ~WDI_IPA_RX_F_TIMER) | (flags & WDI_IPA_RX_F_TIMER);
  }
}

uint32_t wdi_ipa_rx_get_bufs(void*, uint64_t* dest, uint32_t wanted, uint32_t* out_count, void* arg) {
  if (out_count) *out_count = 0;
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  if (r->buf_fetch_in_flight || !dest || !out_count || !r->buf_base) {
    wdi_ipa_unlock();
    return 0;
  }
  const uint32_t avail = (wdi_ipa_rx_prod - r->buf_idx) & mask();
  uint32_t n = avail < wanted ? avail : wanted;
  if (n > WDI_IPA_RX_FETCH_MAX) n = WDI_IPA_RX_FETCH_MAX;
  if (n && wdi_ipa_memcpy_room() >= 2) {
    const uint32_t pos = r->buf_idx & mask();
    const uint32_t first = n < r->size - pos ? n : r->size - pos;
    const uint64_t src = r->buf_base + (uint64_t)pos * WDI_IPA_ADDR_ENTRY_BYTES;
    const uint64_t dst = wdi_ipa_phys_of(r->fetched);
    wdi_ipa_memcpy((uint32_t)dst, (uint32_t)(dst >> 32), src, first * WDI_IPA_ADDR_ENTRY_BYTES,
                   first == n ? &r->buf_rec : &wdi_ipa_rx_copy_rec_);
    if (first < n) {
      const uint64_t dst2 = wdi_ipa_phys_of(r->fetched + first);
      wdi_ipa_memcpy((uint32_t)dst2, (uint32_t)(dst2 >> 32), r->buf_base, (n - first) * WDI_IPA_ADDR_ENTRY_BYTES,
                     &r->buf_rec);
    }
    r->dest = dest;
    r->dest_arg = arg;
    r->fetched_count = n;
    r->buf_fetch_in_flight = 1;
    r->buf_idx = (r->buf_idx + n) & mask();
    *out_count = n;
  } else {
    n = 0;
  }
  // The producer index is fetched again when the buffers known are used up
  // (or it differs from the indication index, as the accelerator's ring
  // advances): a first request, with both at 0, must learn the index too.
  if (wdi_ipa_rx_prod != r->ind_idx || avail == n) wdi_ipa_rx_fetch_idx();
  wdi_ipa_rx_hist& h = r->hist[++r->hist_seq % WDI_IPA_RX_HIST];
  h.seq = r->hist_seq;
  h.ipa_idx = wdi_ipa_rx_prod;
  h.buf_idx = r->buf_idx;
  h.wanted = wanted;
  h.fetched = n;
  wdi_ipa_unlock();
  // Nothing is written now: the n entries accepted are delivered when the
  // fetch's copy is done.
  return 0;
}

void* wdi_ipa_rx_ind_alloc(uint32_t count) {
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  void* area = nullptr;
  if (r->suspended || !g_wdi_ipa.configured || count == 0 || count > WDI_IPA_RX_BATCH_MAX) {
    r->drop_start_ticks = 0;
    r->stats.drop_start = 0;
    wdi_ipa_unlock();
    return nullptr;
  }
  const uint32_t used = (r->buf_idx - r->ind_idx) & mask();
  const uint32_t free = used + count > r->limit ? 0 : r->size - used;
  if (count < free) {
    if (r->drop_start_ticks) {
      wdi_ipa_time_bin(r->stats.drop_time_bin, r->drop_start_ticks);
      r->drop_start_ticks = 0;
      r->stats.drop_start = 0;
    }
    wdi_ipa_batch* t = r->tail;
    if (t && (t->count_flags & WDI_IPA_BATCH_COPY_PENDING) && !r->fresh) {
      const uint32_t have = wdi_ipa_batch_count(t);
      if (have + count > WDI_IPA_RX_BATCH_MAX) {
        ++r->stats.drops[1];
        r->stats.drop_msdus[1] += count;
      } else if (!wdi_ipa_rx_resize(t, have + count)) {
        ++r->stats.drops[2];
        r->stats.drop_msdus[2] += count;
      } else {
        t->start = (uint16_t)have;
        t->count_flags = (uint16_t)WDI_IPA_BATCH_COUNT.put(t->count_flags, have + count);
        r->flags |= WDI_IPA_RX_F_OPEN;
        area = wdi_ipa_batch_entries(t) + have * WDI_IPA_RX_IND_BYTES;
      }
    } else if (!r->fresh) {
      auto* b = static_cast<wdi_ipa_batch*>(kheap_alloc(r->heap, sizeof(wdi_ipa_batch) + count * WDI_IPA_RX_IND_BYTES));
      if (!b) {
        ++r->stats.drops[2];
        r->stats.drop_msdus[2] += count;
      } else {
        memset(b, 0, sizeof *b);
        r->fresh = b;
        area = wdi_ipa_batch_entries(b);
      }
    }
  } else {
    if (!r->drop_start_ticks) {
      r->drop_start_ticks = timetick_get_ticks() | 1;
      r->stats.drop_start = (uint32_t)r->drop_start_ticks;
    }
    ++r->stats.drops[0];
    r->stats.drop_msdus[0] += count;
    wdi_ipa_rx_fetch_idx();
  }
  wdi_ipa_rx_area_count = area ? count : 0;
  wdi_ipa_unlock();
  return area;
}

void wdi_ipa_rx_ind_fill(void* area, uint32_t index, uint32_t lo, uint32_t hi, uint32_t len, uint32_t vdev_id,
                         uint32_t flags) {
  if (!area) return;
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  if (index >= wdi_ipa_rx_area_count) {
    wdi_ipa_unlock();
    return wdi_ipa_refuse("receive indication entry beyond its room", index, wdi_ipa_rx_area_count);
  }
  uint8_t* e = static_cast<uint8_t*>(area) + index * WDI_IPA_RX_IND_BYTES;
  memset(e, 0, WDI_IPA_RX_IND_BYTES);
  wlan_put_le64(e + WDI_IPA_RX_IND_OFF_ADDR, ((uint64_t)hi << 32 | lo) + 4ull * wal_rx_buf_offset_words());
  wlan_put_le16(e + WDI_IPA_RX_IND_OFF_LEN, (uint16_t)len);
  e[WDI_IPA_RX_IND_OFF_VDEV] = (uint8_t)vdev_id;
  e[WDI_IPA_RX_IND_OFF_FLAGS] = (uint8_t)flags;
  if (vdev_id == r->ap_vdev) {
    ++r->stats.ap_pkts;
    r->stats.ap_bytes += len;
  } else {
    r->stats.non_ap_bytes += len;
    r->quota_sum += len;
    if (r->quota_sum > WDI_IPA_QUOTA_STEP) {
      r->quota_sum = 0;
      wdi_ipa_quota* q = g_wdi_ipa.quota;
      A_ASSERT_LINE(q, LINE_NO_QUOTA);
      if (q->enabled && !q->reached) {
        const uint64_t total = r->stats.non_ap_bytes + wdi_ipa_sta_tx_bytes();
        if (total >= q->threshold) {
          q->reached = 1;
          wdi_ipa_ind_quota(total);
        }
      }
    }
  }
  wdi_ipa_unlock();
}

int wdi_ipa_rx_ind_realloc(void* area, uint32_t count) {
  if (!area) return 0;
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  ++r->stats.reallocs;
  if (count > wdi_ipa_rx_area_count) count = wdi_ipa_rx_area_count;  // only ever shrinks
  if ((r->flags & WDI_IPA_RX_F_OPEN) && r->tail && !r->fresh) {
    wdi_ipa_batch* t = r->tail;
    const uint32_t n = t->start + count;
    wdi_ipa_rx_resize(t, n);
    t->count_flags = (uint16_t)WDI_IPA_BATCH_COUNT.put(t->count_flags, n);
  } else if (r->fresh) {
    if (count == 0) {
      kheap_free(r->heap, r->fresh);  // the newest block
      r->fresh = nullptr;
    } else {
      wdi_ipa_rx_resize(r->fresh, count);
    }
  }
  wdi_ipa_rx_area_count = count;
  wdi_ipa_unlock();
  return 0;
}

void wdi_ipa_rx_msg_to_ipa(void* area, uint32_t count) {
  wdi_ipa_lock();
  wdi_ipa_rx_ctxt* r = rx();
  if (area) {
    if (count == 0 || count > wdi_ipa_rx_area_count) {
      wdi_ipa_refuse("receive commit count", count, wdi_ipa_rx_area_count);
      if (r->fresh && wdi_ipa_batch_entries(r->fresh) == area) {
        kheap_free(r->heap, r->fresh);
        r->fresh = nullptr;
      }
      wdi_ipa_rx_area_count = 0;
      wdi_ipa_unlock();
      return;
    }
    r->ind_idx = (r->ind_idx + count) & mask();
    if ((r->flags & WDI_IPA_RX_F_OPEN) && !r->fresh) {
      r->tail->index = r->ind_idx;
      r->flags &= ~WDI_IPA_RX_F_OPEN;
    } else if (r->fresh) {
      wdi_ipa_batch* b = r->fresh;
      r->fresh = nullptr;
      b->index = r->ind_idx;
      b->count_flags = (uint16_t)(WDI_IPA_BATCH_COUNT.make(count) | WDI_IPA_BATCH_COPY_PENDING | WDI_IPA_BATCH_DB_PENDING);
      b->next = 0;
      if (r->tail)
        wdi_ipa_batch_link(r->heap, r->tail, b);
      else
        r->head = b;
      r->tail = b;
    }
    wdi_ipa_rx_area_count = 0;
  }
  wdi_ipa_rx_walk(area == nullptr);
  wdi_ipa_unlock();
}

int wdi_ipa_rx_is_suspended(void) {
  wdi_ipa_rx_ctxt* r = rx();
  return !r || r->suspended;
}

void wdi_ipa_rx_suspend(uint32_t len) {
  wdi_ipa_rx_ctxt* r = rx();
  if (!g_wdi_ipa.configured) return wdi_ipa_refuse("receive suspend before the configuration", 0, 0);
  if (r->suspended) return wdi_ipa_refuse("second receive suspend", 0, 0);
  r->suspended = 1;
  if (r->pkt_filter) r->pkt_filter(0, len);
  if (!r->head)
    wdi_ipa_op_response_send_msg(WDI_IPA_OP_RX_SUSPEND, nullptr, 0);
  else
    wdi_ipa_rx_suspend_waits = 1;
}

void wdi_ipa_rx_resume(void) {
  wdi_ipa_rx_ctxt* r = rx();
  if (!g_wdi_ipa.configured) return wdi_ipa_refuse("receive resume before the configuration", 0, 0);
  if (!r->suspended || r->head) return wdi_ipa_refuse("receive resume while not suspended or in flight", r->suspended, 0);
  r->ap_vdev = wdi_ipa_vdev_id_ap();
  if (r->pkt_filter) r->pkt_filter(1, 0);
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_RX_RESUME, nullptr, 0);
  r->suspended = 0;
}

void wdi_ipa_rx_cfg(const uint8_t* msg) {
  wdi_ipa_rx_ctxt* r = rx();
  r->ind_base = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_IND_BASE);
  r->size = wlan_get_le32(msg + WDI_IPA_CFG_OFF_RX_RING_SIZE);
  r->doorbell = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_IND_DOORBELL);
  r->buf_base = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_BUF_BASE);
  r->prod_idx_addr = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_PROD_IDX);
  // New rings start empty: every index of the old ones goes.
  r->buf_idx = 0;
  r->ind_idx = 0;
  r->last_ind_idx = 0;
  r->ipa_idx[0] = 0;
  wdi_ipa_rx_prod = 0;
  r->threshold = WDI_IPA_RX_BATCH_THRESHOLD;
  r->limit = wal_soc_get_pdev_count() <= 1 ? WDI_IPA_RX_LIMIT_ONE_MAC : WDI_IPA_RX_LIMIT;
}

void wdi_ipa_rx_init(void) {
  auto* r = static_cast<wdi_ipa_rx_ctxt*>(A_ALLOCRAM(sizeof(wdi_ipa_rx_ctxt)));
  if (!r) cmnos_assert("wdi_ipa_rx", "wdi_ipa_rx_init", LINE_RX_CTXT_ALLOC);
  memset(r, 0, sizeof *r);
  g_wdi_ipa.rx = r;
  r->heap = _kheap_init_ex(wdi_ipa_dma_arena(), WDI_IPA_RX_HEAP_BYTES, KHEAP_FLAG_QUANTUM_8);
  if (!r->heap) cmnos_assert("wdi_ipa_rx", "wdi_ipa_rx_init", LINE_RX_HEAP);
  r->ipa_idx = static_cast<uint32_t*>(wdi_ipa_dma_alloc(WDI_IPA_BLOCK_BYTES));
  r->fetched = static_cast<uint64_t*>(wdi_ipa_dma_alloc(WDI_IPA_RX_FETCH_MAX * WDI_IPA_ADDR_ENTRY_BYTES));
  if (!r->ipa_idx || !r->fetched) cmnos_assert("wdi_ipa_rx", "wdi_ipa_rx_init", LINE_RX_DMA_ALLOC);
  r->buf_rec = {wdi_ipa_rx_buf_copy_done, r};
  r->idx_rec = {wdi_ipa_rx_rd_idx_done, r};
  r->db_rec = {wdi_ipa_rx_dma_comp_cb, r};
  wdi_ipa_rx_copy_rec_ = {[](void*, uint32_t, wdi_ipa_memcpy_rec*) {}, nullptr};
  cmnos_timer_setfn(&r->timer, wdi_ipa_rx_timer_cb, r);
  r->ap_vdev = wdi_ipa_vdev_id_ap();
  r->threshold = WDI_IPA_RX_BATCH_THRESHOLD;
  r->limit = wal_soc_get_pdev_count() <= 1 ? WDI_IPA_RX_LIMIT_ONE_MAC : WDI_IPA_RX_LIMIT;
  wal_rx_register_refill_provider(WAL_RX_BUF_SOURCE_IPA, wdi_ipa_rx_get_bufs, r, &r->deliver);
}
