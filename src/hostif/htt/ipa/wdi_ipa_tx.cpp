// IP-accelerator offload, transmit side.
//
// The accelerator writes HTT transmit descriptors into its copy-engine pipe
// (the pipe of service 0x500, host to target). Each descriptor lands in one
// of 64 records posted on that pipe; the records of a receive batch are held
// and handed to the HTT transmit input together at the batch's end (the
// engine's end-of-batch call), which then closes the transmit batch; each
// record is posted again once handed on. The descriptor's vdev id (byte 2,
// bits 0-5) and length (bytes 4-5) are what the accelerator wrote: the
// copy-engine destination completion carries no metadata of its own in this
// build, so they are counted as the descriptor gives them (sharing statistics
// and the data quota).
//
// The descriptors carry MSDU ids from the completion slot's first id on (a
// lower id is refused: it would complete through the host's own HTT
// completion message, not the accelerator's ring), so the lower MAC reports them through completion-indicator slot 1 as 8-byte
// buffer addresses: each is reduced by 20 (the descriptor points past the
// accelerator's 20-byte buffer header), the batch gets the ring's new write
// index and joins the in-flight list. Batches are then copied into the
// accelerator's completion ring (in two parts across the ring end) and their
// index is copied to its doorbell (to the shared write index while the
// direction is suspended), strictly in list order; a copy-engine shortage
// stops the walk and leaves the rest to the 2-millisecond retry timer. Each
// doorbell completion frees the oldest batch.
#include <string.h>

#include "diagpkt.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htt/htt_api.h"
#include "hostif/htt/ipa/wdi_ipa_internal.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("wdi_ipa_tx");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_COMP_NO_BATCH = 520,     // a copy completion without a batch in flight
  LINE_COMP_TOO_MANY = 537,     // a completion of more frames than are outstanding
  LINE_TX_INIT = 89,           // no memory for the transmit context, or its engine did not initialise
  LINE_TX_DMA_ALLOC = 101,     // no DMA memory for the shared block and the records
  LINE_TX_HEAP = 118,          // the transmit heap could not be made
  LINE_TX_RECV_ENQUEUE = 112,  // a completion record could not be posted to the engine
};

namespace {
WLAN_BSS wdi_ipa_memcpy_rec wdi_ipa_tx_copy_rec_;  // the entry copies: nothing to do at their end

wdi_ipa_tx_ctxt* tx() { return g_wdi_ipa.tx; }

void wdi_ipa_tx_log(void) {
  const wdi_ipa_tx_ctxt* t = tx();
  if (!log_status(WDI_IPA_LOG_TX)) return;
  auto* p = static_cast<uint8_t*>(log_alloc(WDI_IPA_LOG_TX, 44));
  if (!p) return;
  const uint32_t w[8] = {t->suspended, t->pending_count, t->rd_idx,         t->wr_idx,
                         t->ring_entries, t->stats.enqueued, t->stats.completed, t->outstanding};
  for (uint32_t i = 0; i < 8; ++i) wlan_put_le32(p + 12 + 4 * i, w[i]);
  log_commit(p);
}

void wdi_ipa_tx_post(uint8_t* rec, uint32_t line) {
  const uintptr_t v = (uintptr_t)rec;
  const int rc = g_ce_ops.recv_buf_enqueue(tx()->ce, rec, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)((uint64_t)v >> 32));
  if (rc != 0) cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_ce_recv_cb", line);
}

void wdi_ipa_tx_hand_on(uint8_t* rec) {
  wdi_ipa_tx_ctxt* t = tx();
  const uint32_t refused = htt_tgt_tx_get_stats()->refused;
  if (t->outstanding == 0) t->start_ticks = timetick_get_ticks();
  ++t->outstanding;
  htt_tgt_tx_input(rec, WDI_IPA_TX_INPUT_LEN, WDI_IPA_TX_INPUT_OFFSET);
  if (htt_tgt_tx_get_stats()->refused != refused) {
    --t->outstanding;  // HTT refused it (logged there): it never completes
  } else {
    ++t->stats.enqueued;
  }
}

// One record (or, with none, the end of the batch): see the file comment.
void wdi_ipa_tx_ce_recv_cb(uint32_t process_now, uint8_t* rec, uint32_t nbytes) {
  wdi_ipa_tx_ctxt* t = tx();
  if (rec) {
    if (nbytes < HTT_TX_DESC_BYTES || nbytes > WDI_IPA_TX_PIPE_MAX_BYTES) {
      wdi_ipa_refuse("transmit descriptor length", nbytes, HTT_TX_DESC_BYTES);
      wdi_ipa_tx_post(rec, 319);
      return;
    }
    // An id below the slot's first one would complete through the host's
    // HTT completion message, never through the accelerator's ring.
    if (wlan_get_le16(rec + HTT_TX_OFF_MSDU_ID) < t->first_id) {
      wdi_ipa_refuse("transmit descriptor MSDU id below the offload's", wlan_get_le16(rec + HTT_TX_OFF_MSDU_ID),
                     t->first_id);
      wdi_ipa_tx_post(rec, 319);
      return;
    }
    const uint32_t vdev = rec[2] & 0x3fu;
    const uint16_t len = wlan_get_le16(rec + 4);
    if (vdev != t->ap_vdev) {
      t->non_ap_bytes += len;
    } else {
      ++t->stats.ap_pkts;
      t->stats.ap_bytes += len;
    }
    if (!process_now) {
      A_ASSERT(t->held_count < WDI_IPA_TX_RECS);
      t->held[t->held_count++] = rec;
    } else {
      wdi_ipa_tx_hand_on(rec);
      wdi_ipa_tx_post(rec, 319);
    }
  } else {
    for (uint32_t i = 0; i < t->held_count; ++i) wdi_ipa_tx_hand_on(t->held[i]);
    htt_tgt_tx_input(nullptr, 0, 0);
    for (uint32_t i = 0; i < t->held_count; ++i) wdi_ipa_tx_post(t->held[i], 262);
    t->held_count = 0;
  }
  wdi_ipa_tx_log();
}

void wdi_ipa_tx_pipe_recv(CE_state*, void*, void* ctx, uintptr_t, uint32_t nbytes, uint32_t, uint32_t) {
  wdi_ipa_lock();
  wdi_ipa_tx_ce_recv_cb(0, static_cast<uint8_t*>(ctx), nbytes);
  wdi_ipa_unlock();
}

void wdi_ipa_tx_dma_comp_cb(void*, uint32_t, wdi_ipa_memcpy_rec*) {
  wdi_ipa_tx_ctxt* t = tx();
  wdi_ipa_batch* b = t->head;
  A_ASSERT_LINE(b, LINE_COMP_NO_BATCH);
  t->head = wdi_ipa_batch_next(t->heap, b);
  if (!t->head) t->tail = nullptr;
  if (!(t->suspended && t->pending_count == 0)) t->rd_idx = b->index;
  const uint32_t n = wdi_ipa_batch_count(b);
  t->stats.completed += n;
  A_ASSERT_LINE(n <= t->outstanding, LINE_COMP_TOO_MANY);
  t->outstanding -= n;
  wdi_ipa_time_bin(t->stats.time_bin, t->start_ticks);
  if (t->outstanding) t->start_ticks = timetick_get_ticks();
  wdi_ipa_elem_bin(t->stats.elem_bin, n);
  t->stats.last_compl = (uint32_t)timetick_get_ticks();
  kheap_free(t->heap, b);
  if (t->suspended && t->pending_count && --t->pending_count == 0)
    wdi_ipa_op_response_send_msg(WDI_IPA_OP_TX_SUSPEND, nullptr, 0);
  wdi_ipa_tx_log();
}

void wdi_ipa_tx_resume_done(void*, uint32_t, wdi_ipa_memcpy_rec*) {
  wdi_ipa_tx_ctxt* t = tx();
  tovu_mem_dcache_inv((uintptr_t)t->shared, WDI_IPA_BLOCK_BYTES);
  t->rd_idx = t->shared[0];
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_TX_RESUME, nullptr, 0);
}

void wdi_ipa_tx_timer_cb(cmnos_timer*, void*) {
  wdi_ipa_lock();
  wdi_ipa_tx_ctxt* t = tx();
  t->flags &= ~1u;
  ++t->stats.timeouts;
  wdi_ipa_tx_walk();
  wdi_ipa_unlock();
}

// Copies the batch's entries to the ring: false when the pipe had no room.
bool wdi_ipa_tx_copy(wdi_ipa_batch* b) {
  wdi_ipa_tx_ctxt* t = tx();
  const uint32_t size = t->ring_entries, n = wdi_ipa_batch_count(b), idx = b->index;
  uint8_t* e = wdi_ipa_batch_entries(b);
  tovu_mem_dcache_clean((uintptr_t)e, (size_t)n * WDI_IPA_ADDR_ENTRY_BYTES);
  const uint32_t start = (idx - n) & (size - 1);
  const bool wraps = n > idx && idx != 0;
  if (wdi_ipa_memcpy_room() < (wraps ? 2u : 1u)) {
    ++t->stats.copy_fail[wraps ? 1 : 0];
    return false;
  }
  const uint64_t dst = t->ring_base + (uint64_t)start * WDI_IPA_ADDR_ENTRY_BYTES;
  if (!wraps) {
    wdi_ipa_memcpy((uint32_t)dst, (uint32_t)(dst >> 32), wdi_ipa_phys_of(e), n * WDI_IPA_ADDR_ENTRY_BYTES,
                   &wdi_ipa_tx_copy_rec_);
    ++t->stats.copy_ok[0];
    return true;
  }
  const uint32_t first = n - idx;
  wdi_ipa_memcpy((uint32_t)dst, (uint32_t)(dst >> 32), wdi_ipa_phys_of(e), first * WDI_IPA_ADDR_ENTRY_BYTES,
                 &wdi_ipa_tx_copy_rec_);
  ++t->stats.copy_ok[1];
  wdi_ipa_memcpy((uint32_t)t->ring_base, (uint32_t)(t->ring_base >> 32),
                 wdi_ipa_phys_of(e + first * WDI_IPA_ADDR_ENTRY_BYTES), idx * WDI_IPA_ADDR_ENTRY_BYTES,
                 &wdi_ipa_tx_copy_rec_);
  ++t->stats.copy_ok[2];
  return true;
}
}  // namespace

void wdi_ipa_tx_walk(void) {
  wdi_ipa_tx_ctxt* t = tx();
  wdi_ipa_batch* b = t->pending ? t->pending : t->head;
  // Batches before the first unfinished one are done; with none remembered
  // only the newest can be unfinished.
  if (!t->pending)
    while (b && !(b->count_flags & (WDI_IPA_BATCH_COPY_PENDING | WDI_IPA_BATCH_DB_PENDING))) b = wdi_ipa_batch_next(t->heap, b);
  for (; b; b = wdi_ipa_batch_next(t->heap, b)) {
    if (b->count_flags & WDI_IPA_BATCH_COPY_PENDING) {
      if (!wdi_ipa_tx_copy(b)) break;
      b->count_flags = (uint16_t)(b->count_flags & ~WDI_IPA_BATCH_COPY_PENDING);
    }
    if (b->count_flags & WDI_IPA_BATCH_DB_PENDING) {
      const uint64_t db = t->suspended ? wdi_ipa_phys_of(t->shared) : t->doorbell;
      if (wdi_ipa_memcpy((uint32_t)db, (uint32_t)(db >> 32), wdi_ipa_phys_of(&b->index), 4, &t->db_rec) != 0) {
        ++t->stats.db_fail;
        break;
      }
      ++t->stats.db_ok;
      b->count_flags = (uint16_t)(b->count_flags & ~WDI_IPA_BATCH_DB_PENDING);
    } else {
      ++t->stats.db_nowr;
    }
  }
  t->pending = b;
  if (b) wdi_ipa_timer_arm_on_owner(&t->timer, WDI_IPA_RETRY_US, &t->flags, 1u, &t->arm_posted);
}

uint32_t wdi_ipa_tx_comp_buf_req(wal_pdev*, uint16_t** out, uint32_t count) {
  if (!out || count == 0) return 0;
  wdi_ipa_lock();
  wdi_ipa_tx_ctxt* t = tx();
  // A batch never holds more entries than the ring (nor the count field).
  const uint32_t cap = t->ring_entries ? t->ring_entries : WDI_IPA_RX_BATCH_MAX;
  if (count > cap) count = cap;
  if (count > WDI_IPA_RX_BATCH_MAX) count = WDI_IPA_RX_BATCH_MAX;
  auto* b = static_cast<wdi_ipa_batch*>(kheap_alloc(t->heap, sizeof(wdi_ipa_batch) + count * WDI_IPA_ADDR_ENTRY_BYTES));
  if (!b) count = 0;
  if (b) {
    memset(b, 0, sizeof *b);
    *out = reinterpret_cast<uint16_t*>(wdi_ipa_batch_entries(b));
  }
  wdi_ipa_unlock();
  return count;
}

void wdi_ipa_tx_comp_ind(wal_pdev*, uint16_t* entries, uint32_t count, uint32_t, uint32_t) {
  wdi_ipa_lock();
  wdi_ipa_tx_ctxt* t = tx();
  if (entries) {
    // These MSDUs came in through the HTT transmit input, which counted them in flight.
    htt_tgt_tx_offload_compl(count);
    wdi_ipa_batch* b = reinterpret_cast<wdi_ipa_batch*>(entries) - 1;
    if (!t->ring_base || !t->doorbell) {
      // The accelerator sent descriptors before it configured its rings:
      // the MSDUs are done, but there is no ring to report them in.
      wdi_ipa_refuse("transmit completions before the configuration", count, 0);
      t->outstanding -= count < t->outstanding ? count : t->outstanding;
      kheap_free(t->heap, b);
      wdi_ipa_unlock();
      return;
    }
    A_ASSERT(count && count <= t->ring_entries);
    uint8_t* e = reinterpret_cast<uint8_t*>(entries);
    for (uint32_t i = 0; i < count; ++i) wlan_put_le64(e + 8 * i, wlan_get_le64(e + 8 * i) - WDI_IPA_TX_ADDR_ADJUST);
    t->wr_idx = (uint16_t)((t->wr_idx + count) & (t->ring_entries - 1u));
    b->index = t->wr_idx;
    b->count_flags = (uint16_t)(WDI_IPA_BATCH_COUNT.make(count) | WDI_IPA_BATCH_COPY_PENDING | WDI_IPA_BATCH_DB_PENDING);
    b->next = 0;
    if (t->tail)
      wdi_ipa_batch_link(t->heap, t->tail, b);
    else
      t->head = b;
    t->tail = b;
  }
  if (t->ring_base) wdi_ipa_tx_walk();
  wdi_ipa_unlock();
}

void wdi_ipa_tx_suspend(void) {
  wdi_ipa_tx_ctxt* t = tx();
  if (!g_wdi_ipa.configured) return wdi_ipa_refuse("transmit suspend before the configuration", 0, 0);
  if (t->suspended) return wdi_ipa_refuse("second transmit suspend", t->pending_count, 0);
  t->suspended = 1;
  t->shared[0] = t->wr_idx;
  uint32_t ahead = 0;
  for (const wdi_ipa_batch* b = t->head; b && b != t->pending; b = wdi_ipa_batch_next(t->heap, b)) ++ahead;
  t->pending_count += ahead;
  if (t->pending) t->shared[0] = (t->pending->index - wdi_ipa_batch_count(t->pending)) & (t->ring_entries - 1u);
  tovu_mem_dcache_clean((uintptr_t)t->shared, WDI_IPA_BLOCK_BYTES);
  if (t->pending_count == 0) wdi_ipa_op_response_send_msg(WDI_IPA_OP_TX_SUSPEND, nullptr, 0);
}

void wdi_ipa_tx_resume(void) {
  wdi_ipa_tx_ctxt* t = tx();
  if (!g_wdi_ipa.configured) return wdi_ipa_refuse("transmit resume before the configuration", 0, 0);
  if (!t->suspended) return wdi_ipa_refuse("transmit resume while not suspended", 0, 0);
  if (t->pending_count) return wdi_ipa_refuse("transmit resume with doorbells pending", t->pending_count, 0);
  if (wdi_ipa_memcpy((uint32_t)t->doorbell, (uint32_t)(t->doorbell >> 32), wdi_ipa_phys_of(t->shared), 4,
                     &t->resume_rec) != 0)
    return wdi_ipa_refuse("transmit resume without copy-engine room", 0, 0);
  t->suspended = 0;
  t->ap_vdev = wdi_ipa_vdev_id_ap();
}

void wdi_ipa_tx_init(uint16_t first_id) {
  auto* t = static_cast<wdi_ipa_tx_ctxt*>(A_ALLOCRAM(sizeof(wdi_ipa_tx_ctxt)));
  if (!t) cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_init", LINE_TX_INIT);
  memset(t, 0, sizeof *t);
  g_wdi_ipa.tx = t;
  t->shared = static_cast<uint32_t*>(wdi_ipa_dma_alloc(WDI_IPA_BLOCK_BYTES));
  t->recs = static_cast<uint8_t*>(wdi_ipa_dma_alloc(WDI_IPA_TX_RECS * WDI_IPA_TX_REC_BYTES));
  if (!t->shared || !t->recs) cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_init", LINE_TX_DMA_ALLOC);
  memset(t->recs, 0, WDI_IPA_TX_RECS * WDI_IPA_TX_REC_BYTES);
  t->heap = _kheap_init_ex(wdi_ipa_dma_arena(), WDI_IPA_TX_HEAP_BYTES, KHEAP_FLAG_QUANTUM_8);
  if (!t->heap) cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_init", LINE_TX_HEAP);
  t->db_rec = {wdi_ipa_tx_dma_comp_cb, t};
  t->resume_rec = {wdi_ipa_tx_resume_done, t};
  wdi_ipa_tx_copy_rec_ = {[](void*, uint32_t, wdi_ipa_memcpy_rec*) {}, nullptr};
  cmnos_timer_setfn(&t->timer, wdi_ipa_tx_timer_cb, t);
  t->ap_vdev = wdi_ipa_vdev_id_ap();
  t->first_id = first_id;
  const int32_t pipe = g_pipecfg_ops.pipe_lookup ? g_pipecfg_ops.pipe_lookup(WDI_IPA_TX_SVC, PIPEDIR_OUT) : -1;
  t->pipe = pipe < 0 ? WDI_IPA_TX_PIPE_DEFAULT : (uint32_t)pipe;
  const CE_pipe_config* cfg = &g_pipecfg_ce_config[t->pipe < PIPECFG_CE_COUNT ? t->pipe : WDI_IPA_TX_PIPE_DEFAULT];
  CE_attr attr = {cfg->flags, 0, 0, WDI_IPA_TX_PIPE_MAX_BYTES, WDI_IPA_TX_PIPE_DST_ENTRIES};
  t->ce = g_ce_ops.init(t->pipe, &attr);
  if (!t->ce) cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_init", LINE_TX_INIT);
  g_ce_ops.recv_cb_register(t->ce, wdi_ipa_tx_pipe_recv, t);
  for (uint32_t i = 0; i < WDI_IPA_TX_RECS; ++i) {
    uint8_t* rec = t->recs + i * WDI_IPA_TX_REC_BYTES;
    const uintptr_t v = (uintptr_t)rec;
    if (g_ce_ops.recv_buf_enqueue(t->ce, rec, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)((uint64_t)v >> 32)) != 0)
      cmnos_assert("wdi_ipa_tx", "wdi_ipa_tx_init", LINE_TX_RECV_ENQUEUE);
  }
}
