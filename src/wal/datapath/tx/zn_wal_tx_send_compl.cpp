// The transmit completion pipeline: the hardware stage groups the MAC's
// status entries per command, the ISR stage (zn_wal_tx_send_isr.cpp) parses
// each group into an ISR record, the DSR stage settles each record's PPDU
// (zn_wal_tx_ppdu_compl.cpp) into software status records for the TIDs'
// threads, and the thread stage purges those MPDUs and reports the finished
// descriptors to the host in batches. The hardware, ISR and DSR stages run
// on the pdev's transmit thread; the thread stage and host delivery on the
// TID's thread ("WLAN BE" for host frames).
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {

// The pdev of MAC `m`, null beyond the SoC's MACs.
wal_pdev* pdev_of_mac(uint32_t m) {
  return g_wal_soc && m < g_wal_soc->num_macs ? g_wal_soc->pdev[m] : nullptr;
}

constexpr uint32_t kTagMask = 0xffff;
constexpr uint32_t kQueueShift = 16, kQueueMask = 0x1f, kStatusShift = 28;
constexpr uint32_t kSubKindShift = 8, kSubKindMask = 0xff;
constexpr uint32_t kTlvTagShift = 16, kTlvTagMask = 0x3ff;
constexpr uint32_t kAllAc = 0xf;          // the four access-category data classes
constexpr uint32_t kWaterReq = 0;         // scheduler stop requester of the water mark
constexpr uint32_t kSigPdev0 = 0, kSigPdev1 = 2;  // status signal bits of "WLAN RT" and "WLAN BE"
constexpr uint32_t kNoThread = 0xffffffffu;

inline uint32_t le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline wal_tx_pdev* ctx_of(wal_pdev* pdev) { return pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr; }
inline uint8_t* entry_at(const wal_tx_pdev* ctx, uint32_t i) {
  return ctx->status.mem + (size_t)i * TX_COMPL_ENTRY_BYTES;
}
inline uint32_t tlv_tag(const uint8_t* e) { return le32(e) >> kTlvTagShift & kTlvTagMask; }
inline uint32_t word(const uint8_t* e, uint32_t n) { return le32(e + 4 * n); }

bool is_end_of_command(const uint8_t* e) {
  return (word(e, 1) >> kStatusShift) == TX_COMPL_END_STATUS &&
         (word(e, 6) >> kSubKindShift & kSubKindMask) == TX_COMPL_END_SUBKIND;
}

// The signal bit of the pdev on "WLAN RT" and "WLAN BE".
uint32_t status_bit(const wal_pdev* pdev) { return pdev->pdev_id ? kSigPdev1 : kSigPdev0; }

}  // namespace

// ---- set-up ---------------------------------------------------------------------------------
uint64_t tx_send_compl_bytes(uint32_t n) {
  if (n > TX_COMPL_MAX_ENTRIES) n = TX_COMPL_MAX_ENTRIES;
  return (uint64_t)(n + 1) * sizeof(tx_send_isr_rec) + 2ull * TX_COMPL_SW_RING * sizeof(tx_send_sw_status);
}

void tx_send_compl_init(wal_tx_pdev* ctx) {
  tx_send_compl& c = ctx->cmpl;
  memset(&c, 0, sizeof c);
  cmnos_rmutex_init(&c.lock);
  // One ISR record per status entry and one over: a group takes at least
  // one entry, so the ISR ring never fills before the status ring.
  c.isr.size = (uint16_t)(ctx->status.entries + 1);
  c.isr.base = static_cast<tx_send_isr_rec*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL, (uint32_t)(c.isr.size * sizeof(tx_send_isr_rec))));
  for (uint32_t t = 0; t < 2; ++t) {
    tx_send_sw_ring& r = c.sw[t];
    r.size = TX_COMPL_SW_RING;
    r.base = static_cast<tx_send_sw_status*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, (uint32_t)(TX_COMPL_SW_RING * sizeof(tx_send_sw_status))));
    r.counters = &c.sw_counters[t];
  }
  c.n_handlers = 1;
}

// ---- host completion handlers ----------------------------------------------------------------
void tx_send_install_txcomp_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn, void* arg, void* index) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  const uintptr_t i = (uintptr_t)index;
  if (!ctx || i >= TX_COMPL_HANDLERS) cmnos_assert(cmnos_assert_file_, "tx_send_install_txcomp_buf_req", __LINE__);
  ctx->cmpl.handler[i].buf_req = fn;
  ctx->cmpl.handler[i].req_arg = arg;
  if (ctx->cmpl.n_handlers < i + 1) ctx->cmpl.n_handlers = (uint8_t)(i + 1);
}

uint32_t tx_send_install_txcomp_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, void* arg, uint16_t first_id,
                                         uint32_t enable, uint32_t slot) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx || slot >= TX_COMPL_HANDLERS) cmnos_assert(cmnos_assert_file_, "tx_send_install_txcomp_indicate", __LINE__);
  tx_send_compl& c = ctx->cmpl;
  c.handler[slot].indicate = fn;
  c.handler[slot].ind_arg = arg;
  c.first_id[slot] = slot ? first_id : 0;  // entry 0 starts at id 0
  if (enable)
    c.id_only_mask |= 1u << slot;
  else
    c.id_only_mask &= ~(1u << slot);
  if (c.n_handlers < slot + 1) c.n_handlers = (uint8_t)(slot + 1);
  return slot;
}

uint32_t tx_send_txcomp_indicator_slots(const wal_pdev*) { return TX_COMPL_HANDLERS; }

void wal_tx_set_offload_deliver(wal_pdev* pdev, wal_tx_offload_deliver_fn fn) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) cmnos_assert(cmnos_assert_file_, "wal_tx_set_offload_deliver", __LINE__);
  ctx->offload_deliver = fn;
}

// A management or small buffer goes back to its list; a host-message
// buffer, made whole again, goes back to its HTC endpoint as a receive buffer.
void tx_send_buf_free(wal_pdev*, wlan_buf_desc* b) {
  if (!b) return;
  const uint8_t kind = wlan_buf_block_kind(b->block);
  if (kind == WLAN_BUF_KIND_MGMT || kind == WLAN_BUF_KIND_SMALL) {
    wlan_buf_recycle_buffers(b);
    return;
  }
  b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
  b->length = WLAN_BUF_LARGE_CAPACITY;
  b->next = nullptr;
  wlan_buf_htc_return_buffers(wlan_buf_block_endpoint(b->block), b);
}

// The handler of logical MAC interrupt bit 0x8: the hardware scheduler's
// work is picked up by the completion DSR, so this only counts the call.
uint32_t tx_send_hwsch_intr_hdlr(wal_pdev* pdev) {
  if (wal_tx_pdev* ctx = ctx_of(pdev)) ++ctx->hwsch_intrs;
  return 0;
}

// ---- the completion handler and the hardware stage --------------------------------------------
int tx_send_completion_thread_hdlr(void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  if (!pdev) {
    // The thread's completion slot without a line context: every pdev this
    // thread transmits for.
    int rc = 0;
    const int32_t self = cmnos_thread_self_id();
    for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
      wal_pdev* p = pdev_of_mac(m);
      if (p && p->tx_send && (int32_t)p->pause_thread == self && tx_send_completion_thread_hdlr(p)) rc = (int)TX_COMPL_AGAIN;
    }
    return rc;
  }
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx || ctx->cmpl.aborted) return 0;
  // Not called again while a group waits for its entries or the DSR for
  // room: the MAC's next status and the thread stage's drain raise it.
  (void)tx_send_check_non_aggr_retry(pdev);
  tx_send_completion_dsr_hdlr(pdev);
  return 0;
}

uint32_t tx_send_proc_hw_status_ring(wal_tx_pdev* ctx, tx_send_hw_group* out) {
  tx_send_compl& c = ctx->cmpl;
  out->queue = TX_COMPL_NO_QUEUE;
  out->tag = 0;
  out->count = 0;
  if (c.aborted || !ctx->mac || !ctx->status.entries) return TX_COMPL_NONE;
  const uint32_t n = ctx->status.entries;
  const uint32_t hw = whal_hwsch_get_status_hw_idx(ctx->mac);
  if (hw >= n) {
    // The MAC's own index beyond the ring: nothing here can be trusted.
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_proc_hw_status_ring: hardware index %u beyond %u entries", hw, n);
    ++c.groups_dropped;
    return TX_COMPL_NONE;
  }
  c.hw_idx = (uint16_t)hw;
  const uint32_t rd = ctx->status.read_idx;
  out->first = (uint16_t)rd;
  if (rd == hw) return TX_COMPL_NONE;
  uint32_t next = rd;     // where the next entry of the group goes
  bool mismatch = false;
  for (uint32_t i = rd; i != hw; i = (i + 1) % n) {
    uint8_t* e = entry_at(ctx, i);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);  // the MAC wrote the entry
    const uint32_t tag = tlv_tag(e);
    const uint32_t w1 = word(e, 1);
    const uint32_t q = w1 >> kQueueShift & kQueueMask;
    const uint16_t cmd = (uint16_t)(w1 & kTagMask);
    if (tag != TX_COMPL_TLV_CMD_END && tag != TX_COMPL_TLV_PPDU) {
      // Not a status the MAC writes: the entry joins whatever group is open
      // and ends it, so that its slot is released with it.
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_proc_hw_status_ring: entry %u tag %u", i, tag);
      if (out->count == 0) {
        out->queue = TX_COMPL_NO_QUEUE;
        out->tag = 0;
      } else if (mismatch || i != next) {
        // Only a contiguous group can end here.
        continue;
      }
      ++out->count;
      ctx->status.read_idx = (uint16_t)((i + 1) % n);
      return 0;
    }
    if (out->count == 0) {
      out->queue = (uint8_t)q;
      out->tag = cmd;
    } else if (q != out->queue || cmd != out->tag) {
      mismatch = true;  // another command's entry: it stays, later ones of the group move up
      continue;
    }
    if (i != next) {
      // Swap the entry into the place just after the group.
      uint8_t tmp[TX_COMPL_ENTRY_BYTES];
      memcpy(tmp, entry_at(ctx, next), sizeof tmp);
      memcpy(entry_at(ctx, next), e, sizeof tmp);
      memcpy(e, tmp, sizeof tmp);
      e = entry_at(ctx, next);
    }
    next = (next + 1) % n;
    ++out->count;
    if (q < TX_SEND_HW_QUEUES && tag == TX_COMPL_TLV_CMD_END) {
      wal_txq& tq = ctx->hwq[q];
      const bool end = is_end_of_command(e) && tq.cls != TX_COMPL_Q_PHY;
      tq.end_tag[end ? 0 : 1] = cmd;
      tq.end_tag[end ? 1 : 0] = 0xffff;
      ctx->status.read_idx = (uint16_t)next;
      return 0;
    }
    if (q < TX_SEND_HW_QUEUES && tag == TX_COMPL_TLV_PPDU &&
        (cmd == ctx->hwq[q].end_tag[0] || cmd == ctx->hwq[q].end_tag[1]))
      ++ctx->hwq[q].end_count;
  }
  return TX_COMPL_NONE;  // the group stays open: the rest comes later
}

tx_send_isr_rec* tx_send_get_isr_status_head(wal_pdev*, tx_send_isr_ring* ring) {
  if (!ring || !ring->base) cmnos_assert(cmnos_assert_file_, "tx_send_get_isr_status_head", __LINE__);
  if ((uint32_t)(ring->wr + 1) % ring->size == ring->rd) return nullptr;
  tx_send_isr_rec* r = &ring->base[ring->wr];
  memset(r, 0, sizeof *r);
  r->list_a.tail = &r->list_a.head;
  r->list_b.tail = &r->list_b.head;
  r->ring_idx = ring->wr;
  r->queue = TX_COMPL_NO_QUEUE;
  ring->wr = (uint16_t)((ring->wr + 1) % ring->size);
  return r;
}

// ---- the DSR stage ------------------------------------------------------------------------------
void tx_send_dsr_rate_update(wal_pdev* pdev, const tx_send_isr_rec* rec) {
  constexpr uint8_t kNoRate = 0xff;
  constexpr uint8_t kBwBits = 0x60;   // bits 5-6 of the entry byte: the series' bandwidth entry
  const auto hook = pdev->rc.update_hook;
  const whal_tx_status& ts = rec->ts;
  // Only a data PPDU whose status tells its rate and outcome teaches rate control.
  if (!hook || !rec->tid || (rec->flags & TX_ISR_F_NO_RATE) || !ts.status_count || ts.rate_code == kNoRate ||
      (ts.result != TX_STATUS_KIND_OK && ts.result != TX_STATUS_KIND_FAILED))
    return;
  rc_update_status st{};
  st.count = 1;
  st.mode = 0;
  rc_result_rec& r = st.rec[0];
  r.rate_code = ts.rate_code;
  r.rate_flags = (uint8_t)(ts.entry_bits & kBwBits);
  r.sent = ts.mpdu_count;
  r.failed = ts.result == TX_STATUS_KIND_OK ? ts.failed_mpdus : ts.mpdu_count;
  r.tries = ts.status_count;
  r.time_ms = cmnos_get_time_ms();
  hook(pdev, rec->tid, &st);
}

void tx_send_dsr_bar_done(wal_pdev* pdev, const tx_send_isr_rec* rec) {
  constexpr uint32_t kStaLimit = 16, kOtherLimit = 250;
  wal_peer_tid* t = rec->tid;
  if (!t) return;
  tx_send_compl& c = ctx_of(pdev)->cmpl;
  const uint32_t due = TX_SEND_TID_F_BAR_DUE;
  if (rec->ts.result == TX_STATUS_KIND_OK) {
    // The peer moved its window: the request is settled.
    if (!(t->sched_flags & due))
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_completion_dsr_hdlr: TID %u block-ack request delivered, none pending",
               wal_peer_tid_num(t));
    t->sched_flags &= ~due;
    t->bar_fails = 0;
    return;
  }
  const bool ba = (t->sched_flags & TX_SEND_TID_F_BA) != 0;
  if (ba && (t->sched_flags & due)) {
    // A peer that never answers does not get requests for ever: a station's
    // access point after 16, any other peer after 250.
    ++c.bar_fails;
    const wal_vdev* vdev = t->peer ? t->peer->vdev : nullptr;
    const uint32_t limit = vdev && vdev->type == WAL_VDEV_TYPE_STA ? kStaLimit : kOtherLimit;
    if (++t->bar_fails >= limit) {
      WLAN_MSG(MSG_LEGACY_HIGH, "tx_send_completion_dsr_hdlr: TID %u block-ack request failed %u times, given up",
               wal_peer_tid_num(t), (uint32_t)t->bar_fails);
      t->sched_flags &= ~due;
      t->bar_fails = 0;
    }
    return;
  }
  t->bar_fails = 0;
  if (!ba) t->sched_flags &= ~due;
}

namespace {
// The MAC-reported status values the DSR counts per pdev. Values beyond
// their histograms come from the MAC, not from the firmware: they are
// counted as outliers, not trusted as indices.
void tx_send_dsr_count_status(tx_send_compl& c, const whal_tx_status& ts) {
  auto bump = [&c](uint32_t* h, uint32_t n, uint32_t v) {
    if (v < n) ++h[v];
    else ++c.hist.outliers;
  };
  tx_send_dsr_hist& h = c.hist;
  bump(h.fes_result, TX_HIST_FES_RESULTS, ts.end_bits);
  bump(h.status2, TX_HIST_STATUS2, ts.status_hi);
  bump(h.sch_result, TX_HIST_SCH_RESULTS, ts.end_code);
  if (ts.end_code == TX_SCH_RESULT_FLUSHED) bump(h.flush_reason, TX_HIST_FLUSH_REASONS, ts.end_reason);
}

// The stall check of a watchdog queue: a completion that comes more than
// the queue's stall limit after its last post, while the medium was busy
// for at least 90 % of that time, asks for an RF reset; with the pdev's
// data-stall debug mode 6 any completion before the limit asks for a MAC
// reset.
void tx_send_dsr_stall_check(wal_pdev* pdev, wal_tx_pdev* ctx, wal_txq* q, const wal_vdev* vdev) {
  constexpr uint32_t kCurTimeGlobal = 6, kBusyPercent = 90;
  if (!q->wdog_ms || !q->stall_flag) return;
  tx_send_compl& c = ctx->cmpl;
  uint32_t rf = 0, mac = 0;
  // The platform clock rules out a stall cheaply; the MAC's counter measures one.
  uint64_t elapsed = cmnos_get_time_us64() - q->stall_post_us;
  if (elapsed > q->stall_limit_us) {
    const uint64_t now = whal_wmac_get_cur_time64(ctx->mac, kCurTimeGlobal);
    elapsed = now > q->last_post_time ? now - q->last_post_time : 0;
  }
  if (elapsed > q->stall_limit_us) {
    uint32_t mib[WHAL_RX_MIB_WORDS];
    whalGetMibCycleCounts(ctx->mac, mib);
    const uint32_t mhz = g_whal_reset_shadow[ctx->mac->mac_id & 1].clock_mhz;
    const uint64_t busy_us = (uint32_t)(mib[WHAL_MIB_BUSY] - q->last_post_cycles) / (mhz ? mhz : WHAL_MAC_CLOCK_MHZ);
    q->stall_flag = 0;
    if (busy_us * 100 >= elapsed * kBusyPercent) rf = 1;
  } else if (vdev && pdev->data_stall.mode == WAL_DATA_STALL_MODE_NO_RESET) {
    mac = 1;
  }
  if (!rf && !mac) return;
  const uint32_t r = wal_pdev_reset_request(pdev, rf ? (uint32_t)WAL_PDEV_RESET_RF : 0u);
  if (rf) ++c.stall_rf_resets;
  else ++c.stall_mac_resets;
  if (r == WAL_STATUS_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "PDEV_TX_TIMEOUT (pdev=%d,txq=%d): rf_reset: %d mac_reset: %d reset start",
             pdev->pdev_id, q->hw_num, rf, mac);
}
}  // namespace

void tx_send_completion_dsr_hdlr(wal_pdev* pdev) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) return;
  if (cmnos_thread_count() && cmnos_thread_self_id() != (int32_t)pdev->pause_thread)
    cmnos_assert(cmnos_assert_file_, "tx_send_completion_dsr_hdlr", __LINE__);
  tx_send_compl& c = ctx->cmpl;
  tx_send_isr_ring& ring = c.isr;
  __atomic_store_n(&c.dsr_held, 0, __ATOMIC_RELEASE);
  while (ring.rd != ring.wr) {
    tx_send_isr_rec* rec = &ring.base[ring.rd];
    // Room for what the record may write on the host thread's ring (up to
    // three records), else the record waits for the thread stage.
    const tx_send_sw_ring& sw = c.sw[WAL_TX_THREAD_BE];
    const uint32_t used = (uint32_t)(sw.wr + sw.size - __atomic_load_n(&sw.rd, __ATOMIC_ACQUIRE)) % sw.size;
    if (sw.size - 1 - used < 3) {
      __atomic_store_n(&c.dsr_held, 1, __ATOMIC_RELEASE);
      ++c.sw_counters[WAL_TX_THREAD_BE].held;
      break;
    }
    if (rec->q && rec->ppdu) {
      tx_send_dsr_count_status(c, rec->ts);
      const wal_vdev* vdev = rec->tid && rec->tid->peer ? rec->tid->peer->vdev : nullptr;
      if (wal_tx_pkt_type_armed(WAL_TX_PKT_INFO_REC_STATUS)) {
        const uint32_t n = ctx->status.entries;
        const uint8_t* e[2] = {entry_at(ctx, rec->first_idx % n), entry_at(ctx, (rec->first_idx + 1u) % n)};
        tx_send_proc_pkt_info(pdev, rec, e);
      }
      tx_send_dsr_rate_update(pdev, rec);
      tx_send_dsr_proc_ppdu_done(pdev, rec);
      if (rec->flags & TX_ISR_F_BAR) tx_send_dsr_bar_done(pdev, rec);
      wal_tx_ppdu* ppdu = rec->ppdu;
      wal_txq* q = rec->q;
      rec->ppdu = nullptr;
      if (!c.no_hole_tracking && !c.aborted)
        tx_send_track_holes_and_fwd_hw_tail_idx(pdev, rec->first_idx, rec->n_entries, rec, q->hw_num);
      tx_send_reclaim_isr_status(ctx, &ring);
      // The record goes back to its sequence before the sequence posts its
      // next command (which may need it); the sequence code reads a copy.
      wal_tx_ppdu done = *ppdu;
      if (done.seq) {
        ppdu->user_mask = 0;
        ppdu->user[0].mpdus = 0;
        tx_send_ppdu_put(done.seq, ppdu);
      }
      // The stall check measures from the queue's last post before the
      // sequence code posts the next command (which would hide the stall).
      tx_send_dsr_stall_check(pdev, ctx, q, vdev);
      uint8_t posted_next = 0;
      tx_send_seq_post_isr_next_seq_ctrl(pdev, q, &done, &posted_next);
      tx_send_seq_trig_dsr_done(pdev, q, &done);
      continue;
    }
    // A refused group or a PHY-generated PPDU's record: its entries go back;
    // the PHY-generated PPDU then completes its request.
    const bool phy = rec->q && rec->q->cls == TX_COMPL_Q_PHY;
    const uint32_t ok = (rec->flags & TX_ISR_F_PHY_SENT) ? 1u : 0u;
    if (!c.no_hole_tracking && !c.aborted && rec->n_entries)
      tx_send_track_holes_and_fwd_hw_tail_idx(pdev, rec->first_idx, rec->n_entries, rec, rec->queue);
    tx_send_reclaim_isr_status(ctx, &ring);
    if (phy) tx_send_halphy_ppdu_done(pdev, ok);
  }
  // Flushes that waited for room in the status ring go now.
  tx_send_flush_room_retry(pdev);
}

// ---- software status records --------------------------------------------------------------------
tx_send_sw_status* tx_send_get_tx_status_head(tx_send_sw_ring* ring) {
  if (!ring || !ring->base) return nullptr;
  // The read index is the ring's thread stage's ("WLAN BE" or "WLAN RT"),
  // which may run while the DSR writes.
  if ((uint32_t)(ring->wr + 1) % ring->size == __atomic_load_n(&ring->rd, __ATOMIC_ACQUIRE)) return nullptr;
  tx_send_sw_status* r = &ring->base[ring->wr];
  memset(r, 0, sizeof *r);
  r->list1.tail = &r->list1.head;
  r->list2.tail = &r->list2.head;
  return r;
}

uint32_t tx_send_water_mark_reached(uint32_t mode, uint32_t size, uint32_t wr, uint32_t rd, wal_pdev* pdev) {
  const uint32_t u = size ? (wr + size - rd) % size : 0;
  if (u > size) {
    WLAN_MSG(MSG_LEGACY_ERROR, "head 0x%x tail 0x%x num entry 0x%x", wr, rd, size);
    cmnos_assert(cmnos_assert_file_, "tx_send_water_mark_reached", __LINE__);
  }
  const uint32_t m = (size + 1) / 4;
  const uint32_t f = size - u;
  auto* sc = pdev ? static_cast<tx_sched_ctx*>(pdev->tx_sched) : nullptr;
  const bool stopped = sc && (__atomic_load_n(&sc->stop_mask, __ATOMIC_ACQUIRE) & (1u << kWaterReq));
  if (mode == 0) return f <= m && !stopped;
  return f >= size - m && stopped;
}

// Called by the PPDU completion once a record is written: the thread of the
// ring runs its stage.
void tx_send_sw_status_posted(wal_pdev* pdev, uint32_t thread) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  tx_send_sw_ring& r = ctx->cmpl.sw[thread];
  if (thread == WAL_TX_THREAD_BE &&
      tx_send_water_mark_reached(0, r.size, r.wr, __atomic_load_n(&r.rd, __ATOMIC_ACQUIRE), pdev)) {
    ++r.counters->water_marks;
    tx_sched_stop_queues(pdev, kAllAc, kWaterReq);
  }
  cmnos_thread_ctxt* t = cmnos_thread_count() ? wlan_thread_get(thread) : nullptr;
  if (t && t != cmnos_thread_self())
    cmnos_thread_signal(t, status_bit(pdev));
  else if (!t)
    tx_send_process_compl_status_hdlr(pdev);
}

// ---- the thread stage ---------------------------------------------------------------------------
WLAN_BSS const wal_tx_wmmac_ops* g_wal_tx_wmmac_ops;
void wal_tx_register_wmmac_ops(const wal_tx_wmmac_ops* ops) { g_wal_tx_wmmac_ops = ops; }

namespace {
// The PPDU's air time the status timed (µs; 0 when it did not).
uint32_t status_airtime(const whal_tx_status& ts) {
  const uint64_t d = ts.end_time > ts.tx_time ? ts.end_time - ts.tx_time : 0;
  return d > 0xffffffffu ? 0xffffffffu : (uint32_t)d;
}
}  // namespace

void tx_send_process_compl_status_hdlr(wal_pdev* pdev) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) return;
  const int32_t self = cmnos_thread_self_id();
  if (cmnos_thread_count() && self != (int32_t)WAL_TX_THREAD_RT && self != (int32_t)WAL_TX_THREAD_BE)
    cmnos_assert(cmnos_assert_file_, "tx_send_process_compl_status_hdlr", __LINE__);
  const uint32_t th = self == (int32_t)WAL_TX_THREAD_RT ? WAL_TX_THREAD_RT : WAL_TX_THREAD_BE;
  __atomic_fetch_add(&ctx->cmpl.stage_runs, 1u, __ATOMIC_RELAXED);
  tx_send_sw_ring& r = ctx->cmpl.sw[th];
  bool queued = false;
  uint32_t arg = 0;
  bool any = false;
  while (__atomic_load_n(&r.wr, __ATOMIC_ACQUIRE) != r.rd) {
    tx_send_sw_status* s = &r.base[r.rd];
    wal_peer_tid* t = s->tid;
    any = true;
    if (s->status == TX_COMPL_ST_HOOK) {
      if (t) wal_tx_q_txop_abort_peer_pause(t);
    } else if (!(s->flags & TX_SW_F_STATS_ONLY) && t) {
      if (tx_send_purge_mpdus(pdev, t, &s->list1, &s->list2, s->status)) queued = true;
      cmnos_rmutex_lock(&t->lock);
      const uint16_t pending = t->pending_descs, still_queued = t->queued;
      cmnos_rmutex_unlock(&t->lock);
      if (pending == 0 && still_queued)
        cmnos_assert(cmnos_assert_file_, "tx_send_process_compl_status_hdlr", __LINE__);
      if (pending == 0 && !(t->tx_flag_byte & WAL_TID_TX_DESC_IDLE) && wal_peer_tid_num(t) <= WAL_TID_NON_QOS)
        tx_dm_tid_deactive(t->peer ? t->peer->pdev : pdev, t);
      const uint32_t n = wal_peer_tid_num(t);
      arg = n > 15 ? 0 : n;
      if (n <= WAL_TID_NON_QOS) {
        // The PPDU's air time counts against the TID's admitted medium
        // time, for a peer with an admission-control context; the
        // accounting belongs to "WLAN BE" (records of "WLAN RT" are the
        // firmware's own frames).
        if (th == WAL_TX_THREAD_BE && t->peer && t->peer->wmm_ac)
          wal_tx_wmmac_tx_complete(t, status_airtime(s->ts), s->status);
        // Frames still queued behind a record that asks for it get the
        // scheduler's wake-up on the transmit thread.
        if ((s->flags & TX_SW_F_WAKE) && still_queued) tx_sched_post_sched_msg(t, TX_SCHED_REASON_TRIGGER);
      }
    }
    if (s->list1.head || s->list2.head) cmnos_assert(cmnos_assert_file_, "tx_send_reclaim_tx_status", __LINE__);
    __atomic_store_n(&r.rd, (uint16_t)((r.rd + 1) % r.size), __ATOMIC_RELEASE);
  }
  if (!any) return;
  if (th == WAL_TX_THREAD_BE &&
      tx_send_water_mark_reached(1, r.size, __atomic_load_n(&r.wr, __ATOMIC_ACQUIRE), r.rd, pdev)) {
    ++r.counters->resumes;
    // The scheduler runs on the pdev's transmit thread only: the resume
    // goes there as its message (reason 8), never run on this thread.
    tx_sched_post_resume_msg(pdev);
  }
  if (queued) {
    static const uint32_t order[] = {0, 2, 1};
    for (uint32_t l : order) tx_send_deliver_comp_pending_descs(pdev, l, th, arg);
  }
  // A DSR that waited for room runs again on the transmit thread.
  if (__atomic_load_n(&ctx->cmpl.dsr_held, __ATOMIC_ACQUIRE)) {
    cmnos_thread_ctxt* tx = cmnos_thread_count() ? wlan_thread_get(pdev->pause_thread) : nullptr;
    if (tx) cmnos_thread_signal(tx, pdev->pdev_id ? kSigPdev1 : kSigPdev0);
  }
}

// ---- host delivery ------------------------------------------------------------------------------
namespace {
// The handler entry of an MSDU id: the last whose first id is not above it.
uint32_t entry_of(const tx_send_compl& c, uint32_t id) {
  uint32_t e = 0;
  for (uint32_t i = 1; i < c.n_handlers && i < TX_COMPL_HANDLERS; ++i) {
    if (c.first_id[i] == 0) break;
    if (c.first_id[i] <= id) e = i;
  }
  return e;
}
void indicate(wal_pdev* pdev, tx_send_compl& c, uint32_t e, uint32_t list) {
  tx_send_txcomp_entry& h = c.handler[e];
  if (!h.filled) return;
  if (!h.indicate) cmnos_assert(cmnos_assert_file_, "tx_send_deliver_comp_pending_descs", __LINE__);
  h.indicate(pdev, h.buf, h.filled, WAL_TX_COMPL_STATUS_OK, list);
  c.indicated += h.filled;
  h.filled = 0;
  h.free_slots = 0;
  h.buf = nullptr;
}
}  // namespace

namespace {
// Budget credits of the delivered descriptors, gathered per run of one bin:
// the chain walk is the same for each descriptor of the run. A run is
// settled before anything that reads the bins or reports to the host, and
// at the descriptor that brings its bin to the resume level, so that the
// flow resumes exactly where single credits would resume it.
struct credit_run {
  uint8_t bin = 0;
  uint32_t n = 0;
  uint32_t stop = 0;  // the run's length that brings its bin to the resume level (0: none)
};
void settle(credit_run& r) {
  if (!r.n) return;
  tx_hcm_bin* b = &g_tx_dm_ctx->bins[r.bin];
  const uint16_t before = b->used;
  tx_hcm_credit_descs(g_tx_dm_ctx, r.bin, r.n);
  r.n = 0;
  if (before > TX_COMPL_RESUME_USED && b->used == TX_COMPL_RESUME_USED && b->kind == TX_DM_KIND_HOST_FLOW &&
      b->owner) {
    wal_pdev_event ev{};
    ev.type = WAL_VDEV_EVT_TX_FLOW;
    const uint8_t kind = TX_DM_FLOW_EVT_RESUME;
    memcpy(&ev.data[TX_DM_FLOW_EVT_KIND_WORD], &kind, sizeof kind);
    zn_wal_vdev_deliver_event(b->owner, &ev, WAL_VDEV_EVT_TX_FLOW);
  }
}
// Delivered descriptors still to free: a run along their pending-list links.
struct free_run {
  wal_tx_desc* first = nullptr;
  uint32_t n = 0;
};
void release(wal_tx_desc_pool* pool, free_run& r) {
  tx_send_free_wal_tx_desc_run(pool, r.first, r.n, WAL_TX_THREAD_BE);
  r.n = 0;
}
// Both runs, the frees first: a descriptor was freed before the next one's
// credit (and the flow event it may raise).
void settle(wal_tx_desc_pool* pool, free_run& f, credit_run& r) {
  release(pool, f);
  settle(r);
}
}  // namespace

void tx_send_deliver_comp_pending_descs(wal_pdev* pdev, uint32_t list, uint32_t, uint32_t) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx || list >= TX_SEND_COMP_KINDS) return;
  if (cmnos_thread_count() && cmnos_thread_self_id() != (int32_t)WAL_TX_THREAD_BE)
    cmnos_assert(cmnos_assert_file_, "tx_send_deliver_comp_pending_descs", __LINE__);
  tx_send_compl& c = ctx->cmpl;
  tx_send_comp_pending& pl = ctx->comp_pending[list];
  wal_tx_desc_pool* pool = ctx->desc_pool;
  tx_dm_ctx* const dm = g_tx_dm_ctx;
  credit_run run;
  free_run freed;
  while (pl.head) {
    wal_tx_desc* d = pl.head;
    const uint32_t id = wal_tx_desc_msdu_id(d);
    const uint32_t e = entry_of(c, id);
    tx_send_txcomp_entry& h = c.handler[e];
    if (h.free_slots == 0) {
      settle(pool, freed, run);
      indicate(pdev, c, e, list);
      // No host handler installed yet (the host has not connected): the
      // descriptors stay pending until one is.
      if (!h.buf_req || !h.indicate) break;
      // A buffer for what waits, at most a batch: a host that sizes its
      // message by the request is not asked for empty room.
      uint32_t waiting = 0;
      for (const wal_tx_desc* w = d; w && waiting < TX_COMPL_BATCH; ++waiting) {
        const uint32_t n = w->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
        w = n ? wal_tx_desc_at(pool, n) : nullptr;
      }
      uint16_t* buf = nullptr;
      uint32_t granted = h.buf_req(pdev, &buf, waiting);
      if (granted > waiting) granted = waiting;
      if (granted == 0 || !buf) {
        // No host buffer now: the rest waits for the delivery timer.
        if (!ctx->delivery_armed) {
          ctx->delivery_armed = 1;
          c.armed = 1;
          cmnos_timer_arm(&ctx->timer, TX_SEND_DELIVERY_US, 0);
        }
        break;
      }
      h.buf = buf;
      h.free_slots = (uint16_t)granted;
      h.filled = 0;
    }
    if (c.id_only_mask & (1u << e)) {
      h.buf[h.filled] = (uint16_t)id;
    } else {
      uint8_t* rec = reinterpret_cast<uint8_t*>(h.buf) + 8 * (size_t)h.filled;
      memcpy(rec, &d->word[1], 4);
      memcpy(rec + 4, &d->word[2], 4);
    }
    ++h.filled;
    --h.free_slots;
    // The descriptor leaves the list, its budget is credited and it is freed.
    const uint32_t next = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
    pl.head = next ? wal_tx_desc_at(pool, next) : nullptr;
    if (!pl.head) pl.tail = nullptr;
    const uint8_t bin = (uint8_t)(d->word[3] & WAL_TX_DESC_W3_BIN_MASK);
    if (bin && dm) {
      if (run.n && run.bin != bin) settle(pool, freed, run);
      if (!run.n) {
        run.bin = bin;
        const uint32_t used = dm->bins[bin].used;
        run.stop = used > TX_COMPL_RESUME_USED ? used - TX_COMPL_RESUME_USED : 0;
      }
      if (++run.n == run.stop) settle(pool, freed, run);
    }
    if (d->word[4] & (1u << 26)) {
      settle(pool, freed, run);
      WLAN_MSG(MSG_LEGACY_MED, "tx_send_deliver_comp_pending_descs: pdev %u msdu %u list %u", pdev->pdev_id, id, list);
    }
    if (!freed.n) freed.first = d;
    ++freed.n;
  }
  settle(pool, freed, run);
  for (uint32_t e = 0; e < c.n_handlers && e < TX_COMPL_HANDLERS; ++e) indicate(pdev, c, e, list);
}

void tx_send_comp_pending_timer_hdlr(cmnos_timer*, void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) return;
  ctx->delivery_armed = 0;
  ctx->cmpl.armed = 0;
  const int32_t self = cmnos_thread_self_id();
  for (uint32_t l = 0; l < TX_SEND_COMP_KINDS; ++l)
    tx_send_deliver_comp_pending_descs(pdev, l, self < 0 ? kNoThread : (uint32_t)self, 0);
  // Discards parked for want of a descriptor take those just freed and go
  // out now; the timer comes back for any still parked.
  if (zn_wal_tx_q_enque_discard_retry_parked(pdev)) tx_send_arm_comp_pending_delivery(pdev);
  for (uint32_t l = 0; l < TX_SEND_COMP_KINDS; ++l)
    if (ctx->comp_pending[l].head) tx_send_deliver_comp_pending_descs(pdev, l, self < 0 ? kNoThread : (uint32_t)self, 0);
}

void tx_send_arm_comp_pending_delivery(wal_pdev* pdev) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx || ctx->delivery_armed) return;
  ctx->delivery_armed = 1;
  ctx->cmpl.armed = 1;
  cmnos_timer_arm(&ctx->timer, TX_SEND_DELIVERY_US, 0);
}

// ---- the misc DSR ---------------------------------------------------------------------------------
int tx_send_misc_dsr_hdlr(void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) return 0;
  tx_send_compl& c = ctx->cmpl;
  for (uint32_t q = 0; q < TX_SEND_HW_QUEUES && c.coex_flushes < 5; ++q) {
    if (!(c.seq_done_mask & (1u << q))) continue;
    c.seq_done_mask &= ~(1u << q);
    auto* seq = static_cast<tx_send_seq*>(ctx->hwq[q].cur_seq);
    if (seq && seq->posted_head) tx_send_seq_trig_dsr_done(pdev, &ctx->hwq[q], nullptr);
  }
  return c.seq_done_mask ? (int)TX_COMPL_AGAIN : 0;
}

// ---- thread slots ---------------------------------------------------------------------------------
void wal_tx_thread_register(void) {
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_WORK, tx_send_completion_thread_hdlr, nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_TX_COMPL_STATUS,
                           [](void* pdev) -> int {
                             if (pdev) {
                               tx_send_process_compl_status_hdlr(static_cast<wal_pdev*>(pdev));
                               return 0;
                             }
                             // Without a line context: every pdev with a transmit context.
                             for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
                               wal_pdev* p = pdev_of_mac(m);
                               if (p && p->tx_send) tx_send_process_compl_status_hdlr(p);
                             }
                             return 0;
                           },
                           nullptr);
  // The misc DSR has no line of its own: it runs from the completion
  // handler's queues (the back-off slot's line context is not a pdev).
  // TODO(flush, abort): thread messages 30-33 are registered by their owners here.
}
