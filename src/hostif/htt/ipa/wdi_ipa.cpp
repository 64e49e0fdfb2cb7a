// IP-accelerator offload: set-up, configuration, operations and responses,
// suspend and resume (in the direction files), the data quota, statistics,
// and the memcpy pipe every host-memory access goes through.
//
// Flow: wdi_ipa_init installs the HTT handlers of types 8 and 9 and the
// lower MAC's hooks and builds both directions and the memcpy pipe. The
// accelerator then sends its ring configuration (type 8) and operation
// requests (type 9); each operation is answered with type 20 (suspend once
// the direction's work in flight is done). Every field the host sent is
// checked before use: a configuration of another length than 88 bytes, a
// ring of 0 or a non-power-of-two number of entries, a ring or doorbell in
// firmware memory or at address 0, an operation request of the wrong length
// for its code, an operation before the configuration, a second suspend, a
// resume while not suspended or with work in flight, and a second
// configuration while either direction runs or has batches in flight are
// refused with a log and counted; the protocol goes on. A response that finds
// no message block is logged and left unanswered.
#include "hostif/htt/ipa/wdi_ipa_internal.h"

#include <string.h>

#include "diagpkt.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htt/htt_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "tovu.h"
#include "tovu_mem.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/tx/wal_tx_api.h"

CMNOS_ASSERT_FILE("wdi_ipa");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_COPY_NO_RECORD = 197,    // a copy completion without its record or callback
  LINE_COPY_RECV_REFUSED = 238, // the copy engine refused the copy's destination
  LINE_COPY_SEND_REFUSED = 242, // the copy engine refused the copy's source
  LINE_RESP_NO_BLOCK = 148,     // a response payload without a block to carry it
  LINE_RESP_OP = 162,           // an operation code beyond 16 bits
  LINE_RESP_LEN = 166,          // a response payload beyond 16 bits of length
  LINE_MEMCPY_CE_INIT = 213,         // the memory-copy engine did not initialise
  LINE_FILTER_BEFORE_RX_INIT = 945,  // a packet filter registered before the receive side exists
  LINE_TXCOMP_SLOTS = 6312,          // a pdev has no completion slot left for the offload
};

// Zero at start, and the null pointers carry meaning: while tx is null, wdi_ipa_get_view returns a
// zeroed view and wdi_ipa_init still has its work to do; while memcpy_ce is null, the pipe has no
// room and the reap does nothing.
WLAN_BSS wdi_ipa_ctxt g_wdi_ipa;
// Recursive, because an entry point that already holds it can call a helper that takes it again;
// g_wdi_ipa.depth tells the outermost holder from a nested one.
WLAN_BSS static cmnos_rmutex_t wdi_ipa_mutex;
WLAN_BSS static const wdi_ipa_offload_ops* wdi_ipa_ofld_ops;

namespace {
constexpr uint64_t TICKS_PER_MS = 19200;

// n & (n - 1) clears the lowest set bit, so one set bit leaves 0: 8 & 7 is 0, while 12 & 11 is 8.
// Zero would pass that test as well and is ruled out first.
bool wdi_ipa_pow2(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Whether [first, last] meets the firmware's own data sections as the bus
// addresses them (they are in no memory region).
bool wdi_ipa_in_data_sections(uint64_t first, uint64_t last) {
  const char* const starts[2] = {__start_wlan_data, __start_wlan_bss};
  const char* const stops[2] = {__stop_wlan_data, __stop_wlan_bss};
  for (uint32_t i = 0; i < 2; ++i) {
    // A section with a null start symbol or no bytes cannot overlap anything and is passed over;
    // this also keeps the size computed below positive.
    if (!starts[i] || stops[i] <= starts[i]) continue;
    const uint64_t base = tovu_lookup_physaddr_64((uintptr_t)starts[i]);
    // Two ranges overlap when each starts no later than the other ends. With a section at 0x1000
    // of 0x100 bytes, a range ending at 0x1000 meets it, and one starting at 0x1100 does not. A
    // base of 0 from the lookup leaves the section out of the test.
    if (base && first < base + (uint64_t)(stops[i] - starts[i]) && last >= base) return true;
  }
  return false;
}
}  // namespace

// A bus address the accelerator gave for `len` bytes: host memory only (the
// copy engines refuse, as a fatal error, an address without the firmware bit
// that names firmware memory; the firmware's memory regions and data
// sections are refused under either name), never 0, no wrap.
bool wdi_ipa_host_range_ok(uint64_t addr, uint64_t len) {
  // The sum shows the wrap: adding a length past 2^64 gives a value below addr. A range that ends
  // exactly at 2^64 sums to 0 and is refused too. A length of 0 has to be turned away here, since
  // addr + len - 1 below would then lie before addr.
  if (addr == 0 || (addr & CE_FW_PHYS_BIT) || addr + len < addr || len == 0) return false;
  const uint64_t last = addr + len - 1;
  const uint64_t ends[2] = {addr, last};
  for (uint64_t a : ends)
    if (convert_phys_to_virt(a) != PLAT_MEM_REGION_NO_VIRT ||
        convert_phys_to_virt(a | CE_FW_PHYS_BIT) != PLAT_MEM_REGION_NO_VIRT)
      return false;
  return !wdi_ipa_in_data_sections(addr, last);
}

namespace {

// ---- the memcpy pipe -----------------------------------------------------------
// The pipe gets no completion callbacks: without them the engine raises no
// interrupt and no thread's copy-engine row touches its rings (the host's
// pipe configuration may give engine 8 an owner). The module reaps it itself.
void wdi_ipa_memcpy_done_fn(void* ctx, uint32_t nbytes) {
  // The context is the record wdi_ipa_memcpy handed over with the destination buffer, so a record
  // must stay valid and unchanged from the post until its callback has run.
  auto* rec = static_cast<wdi_ipa_memcpy_rec*>(ctx);
  // Counted down before the callback, so a copy the callback posts is added to a total that no
  // longer holds the finished one. The test keeps the count from wrapping below 0.
  if (g_wdi_ipa.copies) --g_wdi_ipa.copies;
  A_ASSERT_LINE(rec && rec->fn, LINE_COPY_NO_RECORD);
  rec->fn(rec->arg, nbytes, rec);
}

void wdi_ipa_memcpy_ce_init(void) {
  // Source and destination rings get the same 64 entries because each copy takes one of each. The
  // 4096-byte limit is the one wdi_ipa_memcpy asserts on, so the two must change together.
  CE_attr attr = {0, 0, WDI_IPA_MEMCPY_ENTRIES, WDI_IPA_MEMCPY_MAX_BYTES, WDI_IPA_MEMCPY_ENTRIES};
  CE_state* ce = g_ce_ops.init(WDI_IPA_MEMCPY_PIPE, &attr);
  if (!ce) cmnos_assert("wdi_ipa", "wdi_ipa_memcpy_ce_init", LINE_MEMCPY_CE_INIT);
  g_wdi_ipa.memcpy_ce = ce;
}

// Takes every completed copy (destination entries, with their records, in
// posting order) and frees the source entries; a completion may post new
// copies, which the model completes at once, so the loop runs until a pass
// finds nothing.
void wdi_ipa_memcpy_reap(void) {
  CE_state* ce = g_wdi_ipa.memcpy_ce;
  // A completion callback that leads back here returns at once; the loop already running picks up
  // whatever that callback posted. Without the flag, callbacks would nest and could run out of
  // posting order.
  if (!ce || g_wdi_ipa.reaping) return;
  g_wdi_ipa.reaping = 1;
  for (bool more = true; more;) {
    more = false;
    void* ctx;
    uintptr_t buf;
    uint32_t nbytes, xid, flags;
    void* arg;
    while (g_ce_ops.completed_send_next(ce, &ctx, &buf, &nbytes, &arg, &xid) == 0) more = true;
    // Source entries are drained first, so their slots are free again by the time these callbacks
    // run and try to post further copies. Room is the smaller of the two rings, so a source ring
    // still full would make those posts fail.
    while (g_ce_ops.completed_recv_next(ce, &ctx, &buf, &nbytes, &arg, &xid, &flags) == 0) {
      more = true;
      wdi_ipa_memcpy_done_fn(ctx, nbytes);
    }
  }
  g_wdi_ipa.reaping = 0;
}

// ---- responses -------------------------------------------------------------------
uint8_t* wdi_ipa_rsp_alloc(uint32_t payload) {
  // The block has room for the HTT reserve, the response header and the payload. The caller owns
  // it until it passes it to wdi_ipa_op_response_send_msg.
  uint8_t* block = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + WDI_IPA_RSP_HDR_BYTES + payload, 0);
  if (!block) return nullptr;
  // Payload bytes that a response does not write go out as 0 because of this, for example the gap
  // at offset 6 of the debug statistics, or the fields of a direction that does not exist.
  memset(htt_tgt_blk_msg(block), 0, WDI_IPA_RSP_HDR_BYTES + payload);
  return block;
}
uint8_t* wdi_ipa_rsp_payload(uint8_t* block) { return htt_tgt_blk_msg(block) + WDI_IPA_RSP_HDR_BYTES; }
// Returns nothing so that a void function can leave with "return wdi_ipa_no_msg(...)". The count
// shows up as unanswered in wdi_ipa_get_view.
void wdi_ipa_no_msg(const char* what) {
  ++g_wdi_ipa.unanswered;
  WLAN_ERR("wdi_ipa: no message for the %s response, left unanswered", what);
}

void wdi_ipa_dbg_stats(void) {
  uint8_t* block = wdi_ipa_rsp_alloc(WDI_IPA_DBG_STATS_BYTES);
  if (!block) return wdi_ipa_no_msg("statistics");
  uint8_t* p = wdi_ipa_rsp_payload(block);
  if (const wdi_ipa_tx_ctxt* t = g_wdi_ipa.tx) {
    // Ring, doorbell and context addresses are cut to their low 32 bits in this answer; the 64-bit
    // values stay in the contexts.
    wlan_put_le32(p + 0, (uint32_t)t->ring_base);
    wlan_put_le16(p + 4, t->ring_entries);
    wlan_put_le32(p + 8, (uint32_t)t->doorbell);
    wlan_put_le32(p + 12, t->rd_idx);
    wlan_put_le16(p + 16, t->wr_idx);
    wlan_put_le32(p + 20, t->stats.enqueued);
    wlan_put_le32(p + 24, t->stats.completed);
    p[28] = t->suspended;
    wlan_put_le32(p + 32, (uint32_t)(uintptr_t)t);
  }
  if (const wdi_ipa_rx_ctxt* r = g_wdi_ipa.rx) {
    wlan_put_le32(p + 36, (uint32_t)r->ind_base);
    wlan_put_le32(p + 40, r->size);
    wlan_put_le32(p + 44, (uint32_t)r->doorbell);
    wlan_put_le32(p + 48, r->last_ind_idx);
    wlan_put_le32(p + 52, r->ind_idx);
    wlan_put_le32(p + 56, (uint32_t)r->prod_idx_addr);
    wlan_put_le32(p + 60, *r->ipa_idx);
    wlan_put_le32(p + 64, r->buf_idx);
    wlan_put_le32(p + 68, r->stats.forwarded);
    wlan_put_le32(p + 72, r->stats.bufs_delivered);
    wlan_put_le32(p + 76, r->stats.drops[0]);
    // The MSDU-limit and heap-full drops share one word; only the ring-full drops have a word of
    // their own, just before it.
    wlan_put_le32(p + 80, r->stats.drops[1] + r->stats.drops[2]);
    p[84] = r->suspended;
    wlan_put_le32(p + 88, (uint32_t)(uintptr_t)r);
  }
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_DBG_STATS, block, WDI_IPA_DBG_STATS_BYTES);
}

void wdi_ipa_get_sharing_stats(uint32_t reset) {
  uint8_t* block = wdi_ipa_rsp_alloc(WDI_IPA_SHARING_STATS_BYTES);
  // Leaving here comes before the reset below, so when no message can be had the counters keep
  // their values and a later request still reports them.
  if (!block) return wdi_ipa_no_msg("sharing statistics");
  uint8_t* p = wdi_ipa_rsp_payload(block);
  wdi_ipa_rx_stats& r = g_wdi_ipa.rx->stats;
  wdi_ipa_tx_stats& t = g_wdi_ipa.tx->stats;
  wlan_put_le64(p + 0, r.ap_pkts);
  wlan_put_le64(p + 8, r.ap_bytes);
  wlan_put_le64(p + 16, r.spare[0]);
  wlan_put_le64(p + 24, r.spare[1]);
  wlan_put_le64(p + 32, t.ap_pkts);
  wlan_put_le64(p + 40, t.ap_bytes);
  wlan_put_le64(p + 48, t.spare[0]);
  wlan_put_le64(p + 56, t.spare[1]);
  // The operation handler holds the lock across the copy and the reset, so no packet can be
  // counted between the two and lost from both reports.
  if (reset) {
    r.ap_pkts = r.ap_bytes = r.spare[0] = r.spare[1] = 0;
    t.ap_pkts = t.ap_bytes = t.spare[0] = t.spare[1] = 0;
  }
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_SHARING_STATS, block, WDI_IPA_SHARING_STATS_BYTES);
}

void wdi_ipa_set_quota(uint32_t enable, uint64_t quota) {
  wdi_ipa_quota* q = g_wdi_ipa.quota;
  // The quota is counted from now, while the counters run on from earlier traffic, so the bytes
  // already carried are added to it. With 600,000 received and 400,000 sent, a quota of 5,000,000
  // gives a threshold of 6,000,000.
  const uint64_t current = g_wdi_ipa.rx->stats.non_ap_bytes + g_wdi_ipa.tx->non_ap_bytes;
  q->enabled = enable;
  // Cleared with each new quota, so that a threshold passed under the previous one does not count
  // against this one.
  q->reached = 0;
  // The sum saturates: a quota near 2^64 means "never reached".
  q->threshold = quota + current < quota ? UINT64_MAX : quota + current;
  uint8_t* block = wdi_ipa_rsp_alloc(WDI_IPA_QUOTA_RSP_BYTES);
  // The new quota is already in force at this point; a missing message costs the host its answer,
  // not the setting.
  if (!block) return wdi_ipa_no_msg("quota");
  uint8_t* p = wdi_ipa_rsp_payload(block);
  wlan_put_le32(p, 1);
  wlan_put_le64(p + 4, current);
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_SET_QUOTA, block, WDI_IPA_QUOTA_RSP_BYTES);
}

bool wdi_ipa_can_configure(void) {
  // The first configuration needs no further test. After it, the rings may be replaced only when
  // nothing still refers to the old ones.
  if (!g_wdi_ipa.configured) return true;
  const wdi_ipa_tx_ctxt* t = g_wdi_ipa.tx;
  const wdi_ipa_rx_ctxt* r = g_wdi_ipa.rx;
  // The suspended flags alone do not suffice: batches still linked at head carry indexes and
  // copies meant for the old rings, so both lists must be empty as well, and the transmit pending
  // count 0.
  return t->suspended && !t->head && !t->pending_count && r->suspended && !r->head;
}
}  // namespace

// ---- shared helpers ----------------------------------------------------------------

void wdi_ipa_lock(void) {
  cmnos_rmutex_lock(&wdi_ipa_mutex);
  // Changed only while the mutex is held, so a plain increment is enough.
  ++g_wdi_ipa.depth;
}
void wdi_ipa_unlock(void) {
  // Runs before the depth goes down and the mutex is released, so completion callbacks work under
  // the lock. A callback that locks and unlocks takes the depth from 1 to 2 and back, and its
  // unlock sees 2 and does not reap.
  if (g_wdi_ipa.depth == 1) wdi_ipa_memcpy_reap();
  --g_wdi_ipa.depth;
  cmnos_rmutex_unlock(&wdi_ipa_mutex);
}

uint64_t wdi_ipa_phys_of(const void* p) { return convert_virt_to_phys((uintptr_t)p); }

uint32_t wdi_ipa_dma_arena(void) {
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  return large && large->current ? CMNOS_ARENA_LARGE : CMNOS_ARENA_GENERAL;
}
void* wdi_ipa_dma_alloc(uint32_t bytes) { return cmnos_allocram_base(wdi_ipa_dma_arena(), bytes); }

uint32_t wdi_ipa_memcpy_room(void) {
  CE_state* ce = g_wdi_ipa.memcpy_ce;
  if (!ce) return 0;
  const uint32_t s = g_ce_ops.src_free_entries(ce), d = g_ce_ops.dest_free_entries(ce);
  // Each copy needs one entry on both rings, so 10 free source entries and 7 free destination
  // entries allow 7 copies.
  return s < d ? s : d;
}

int wdi_ipa_memcpy(uint32_t dst_lo, uint32_t dst_hi, uint64_t src, uint32_t len, wdi_ipa_memcpy_rec* rec) {
  CE_state* ce = g_wdi_ipa.memcpy_ce;
  A_ASSERT(ce && len && len <= WDI_IPA_MEMCPY_MAX_BYTES);
  // Tested before either ring is touched, so a refusal leaves nothing half posted and the record
  // unused; the caller may try again later with the same one.
  if (wdi_ipa_memcpy_room() == 0) return (int)WDI_IPA_EAGAIN;
  // The destination goes in before the source, because sending the source is what starts the
  // transfer and it needs a buffer to land in. The record travels with this entry; the source
  // entry carries a null context.
  int rc = g_ce_ops.recv_buf_enqueue(ce, rec, 0, 0, dst_lo, dst_hi);
  A_ASSERT_LINE(rc == 0, LINE_COPY_RECV_REFUSED);
  rc = g_ce_ops.send(ce, nullptr, (uint32_t)src, (uint32_t)(src >> 32), len, 0xffffffffu, 0);
  A_ASSERT_LINE(rc == 0, LINE_COPY_SEND_REFUSED);
  // The callback does not run from here. It runs from the reap when the outermost holder unlocks,
  // so the caller can finish updating its state first.
  ++g_wdi_ipa.copies;
  return 0;
}

namespace {
// The arguments of one arming, kept until "WLAN BE" gets to it. The pointers lead into the
// direction's context, where the flags live.
struct wdi_ipa_arm_req {
  cmnos_timer* timer;
  uint32_t us;
  uint32_t* flag;
  uint32_t bit;
  uint32_t* posted;
};
// Static storage, since the posting function has returned by the time the work runs. One slot per
// direction is enough because the posted flag allows one request under way for each.
WLAN_BSS wdi_ipa_arm_req wdi_ipa_arm_reqs[2];

void wdi_ipa_arm_now(cmnos_timer* timer, uint32_t us, uint32_t* flag, uint32_t bit) {
  // A timer already marked as armed is left alone, so repeated requests do not keep pushing its
  // expiry back.
  if (*flag & bit) return;
  *flag |= bit;
  cmnos_timer_arm(timer, us, 0);
}
void wdi_ipa_arm_on_be(void* arg) {
  auto* r = static_cast<wdi_ipa_arm_req*>(arg);
  wdi_ipa_lock();
  *r->posted = 0;
  // The armed bit is tested again inside this call, because "WLAN BE" may have armed the timer
  // itself between the post and now. Posted is cleared under the same lock, so a later request can
  // be queued again.
  wdi_ipa_arm_now(r->timer, r->us, r->flag, r->bit);
  wdi_ipa_unlock();
}
}  // namespace

bool wdi_ipa_on_be(void) {
  const int32_t self = cmnos_thread_self_id();
  // A thread count of 0 or a negative id means there is no other thread to hand the work to, so
  // the caller is treated as the owner and arms the timer directly.
  return self == (int32_t)WLAN_THREAD_BE || cmnos_thread_count() == 0 || self < 0;
}

// The caller must hold the module's lock, since the flag word and the posted mark are tested and
// set here without any other guard.
void wdi_ipa_timer_arm_on_owner(cmnos_timer* timer, uint32_t us, uint32_t* flag, uint32_t bit, uint32_t* posted) {
  if (*flag & bit) return;
  if (wdi_ipa_on_be()) return wdi_ipa_arm_now(timer, us, flag, bit);
  // If a completion thread asks twice before "WLAN BE" has run, the first call queues the work and
  // the second ends here, its own period dropped in favour of the one already queued.
  if (*posted) return;
  *posted = 1;
  // The slot is chosen by the timer's address: the transmit timer gets slot 0 and any other gets
  // slot 1, so a third timer would need a slot of its own.
  wdi_ipa_arm_req* r = &wdi_ipa_arm_reqs[timer == &g_wdi_ipa.tx->timer ? 0 : 1];
  *r = {timer, us, flag, bit, posted};
  htt_tgt_be_work_call(wdi_ipa_arm_on_be, r);
}

// Only the pointer is kept, so the table must outlive the offload. Either of its functions may be
// null, and the getters below then fall back to their defaults.
void wdi_ipa_offload_register(const wdi_ipa_offload_ops* ops) { wdi_ipa_ofld_ops = ops; }
uint32_t wdi_ipa_vdev_id_ap(void) {
  const wdi_ipa_offload_ops* o = wdi_ipa_ofld_ops;
  return o && o->vdev_id_ap ? o->vdev_id_ap() : WDI_IPA_NO_VDEV;
}
uint64_t wdi_ipa_sta_tx_bytes(void) {
  const wdi_ipa_offload_ops* o = wdi_ipa_ofld_ops;
  return o && o->sta_tx_bytes ? o->sta_tx_bytes() : 0;
}

void wdi_ipa_time_bin(uint32_t* bins, uint64_t since_ticks) {
  static constexpr uint32_t edges_ms[WDI_IPA_TIME_BINS - 1] = {1, 3, 5, 10, 30, 50, 100, 300, 500, 1000, 3000, 5000};
  // Whole milliseconds, rounded down: 96,000 ticks are 5 ms, which is not above the edge 5 and so
  // lands in bin 2, and 5.9 ms lands there too. Anything from 5001 ms on falls in the last bin,
  // which has no edge.
  const uint64_t ms = (timetick_get_ticks() - since_ticks) / TICKS_PER_MS;  // unsigned: wrap-safe
  uint32_t i = 0;
  while (i < WDI_IPA_TIME_BINS - 1 && ms > edges_ms[i]) ++i;
  ++bins[i];
}
void wdi_ipa_elem_bin(uint32_t* bins, uint32_t count) {
  // The edges are inclusive upper bounds: a count of 5 passes 1 and 4, stops at 8 and lands in bin
  // 2; 257 passes them all and lands in bin 8. The labels in the print functions follow this table
  // and must change with it.
  static constexpr uint32_t edges[WDI_IPA_ELEM_BINS - 1] = {1, 4, 8, 16, 32, 64, 128, 256};
  uint32_t i = 0;
  while (i < WDI_IPA_ELEM_BINS - 1 && count > edges[i]) ++i;
  ++bins[i];
}

// The two numbers mean whatever the failed check found useful, such as the length received and the
// length expected. No response goes to the host from here.
void wdi_ipa_refuse(const char* what, uint32_t a, uint32_t b) {
  ++g_wdi_ipa.refused;
  WLAN_ERR("wdi_ipa: %s refused (%u, %u)", what, a, b);
}

// Sent without a request from the host; it carries the byte total the caller passes in.
void wdi_ipa_ind_quota(uint64_t total) {
  uint8_t* block = wdi_ipa_rsp_alloc(WDI_IPA_QUOTA_IND_BYTES);
  if (!block) return wdi_ipa_no_msg("quota indication");
  wlan_put_le64(wdi_ipa_rsp_payload(block), total);
  wdi_ipa_op_response_send_msg(WDI_IPA_OP_IND_QUOTA, block, WDI_IPA_QUOTA_IND_BYTES);
}

// ---- interfaces --------------------------------------------------------------------

void wdi_ipa_op_response_send_msg(uint32_t op, uint8_t* block, uint32_t payload_len) {
  if (!block) {
    A_ASSERT_LINE(payload_len == 0, LINE_RESP_NO_BLOCK);
    // An empty response still takes a block of WDI_IPA_RSP_EMPTY_BYTES, header included, while the
    // length sent below is the header alone.
    block = wdi_ipa_rsp_alloc(WDI_IPA_RSP_EMPTY_BYTES - WDI_IPA_RSP_HDR_BYTES);
    if (!block) return wdi_ipa_no_msg("operation");
  }
  // The code is stored in a 16-bit field, so a larger one would be cut and reach the host as a
  // different operation.
  A_ASSERT_LINE(op <= 0xffff, LINE_RESP_OP);
  A_ASSERT_LINE(payload_len <= 0xffff, LINE_RESP_LEN);
  uint8_t* m = htt_tgt_blk_msg(block);
  m[0] = HTT_T2H_MSG_TYPE_IPA_OP_RESPONSE;
  m[1] = 0;
  wlan_put_le16(m + WDI_IPA_RSP_OFF_OP, (uint16_t)op);
  wlan_put_le32(m + WDI_IPA_RSP_OFF_LEN, payload_len);
  // The block is handed over here and must not be touched afterwards; the type-20 completion that
  // wdi_ipa_init registers frees it.
  htt_tgt_hif_svc_msg_to_host(block, m, WDI_IPA_RSP_HDR_BYTES + payload_len, 0);
}

void wdi_ipa_cfg_msg_cb(uint8_t* msg, uint32_t len) {
  // Every field is checked before the lock is taken and before anything is stored, so a refused
  // message leaves the configuration in force as it was.
  if (!msg || len != WDI_IPA_CFG_BYTES) return wdi_ipa_refuse("configuration of another length than 88", len, 88);
  const uint16_t tx_entries = wlan_get_le16(msg + WDI_IPA_CFG_OFF_TX_RING_ENTRIES);
  const uint16_t tx_init = wlan_get_le16(msg + WDI_IPA_CFG_OFF_TX_INIT_IDX);
  const uint64_t tx_base = wlan_get_le64(msg + WDI_IPA_CFG_OFF_TX_RING_BASE);
  const uint64_t tx_db = wlan_get_le64(msg + WDI_IPA_CFG_OFF_TX_DOORBELL);
  const uint32_t rx_size = wlan_get_le32(msg + WDI_IPA_CFG_OFF_RX_RING_SIZE);
  if (!wdi_ipa_pow2(tx_entries)) return wdi_ipa_refuse("transmit completion ring size", tx_entries, 0);
  // The index must name an entry of the ring: with 1024 entries, 0 to 1023 pass and 1024 is
  // refused.
  if (tx_init >= tx_entries) return wdi_ipa_refuse("transmit completion ring initial index", tx_init, tx_entries);
  if (!wdi_ipa_pow2(rx_size)) return wdi_ipa_refuse("receive ring size", rx_size, 0);
  const uint64_t rx_ind = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_IND_BASE);
  const uint64_t rx_buf = wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_BUF_BASE);
  // The entry counts are widened before the multiplication. A receive size of 0x80000000 is a
  // power of two and gets this far, and times 16 it would wrap to 0 in 32 bits.
  if (!wdi_ipa_host_range_ok(tx_base, (uint64_t)tx_entries * WDI_IPA_ADDR_ENTRY_BYTES) ||
      !wdi_ipa_host_range_ok(tx_db, 4) || !wdi_ipa_host_range_ok(rx_ind, (uint64_t)rx_size * WDI_IPA_RX_IND_BYTES) ||
      !wdi_ipa_host_range_ok(rx_buf, (uint64_t)rx_size * WDI_IPA_ADDR_ENTRY_BYTES) ||
      !wdi_ipa_host_range_ok(wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_IND_DOORBELL), 4) ||
      !wdi_ipa_host_range_ok(wlan_get_le64(msg + WDI_IPA_CFG_OFF_RX_PROD_IDX), 4))
    return wdi_ipa_refuse("configuration with a ring or doorbell outside host memory", (uint32_t)tx_base, rx_size);
  wdi_ipa_lock();
  // Asked under the lock that also covers the writes below, so no batch can start between the
  // answer and the change of rings. The lock is given back before the refusal is logged.
  if (!wdi_ipa_can_configure()) {
    wdi_ipa_unlock();
    return wdi_ipa_refuse("second configuration while a direction runs or has batches in flight", 0, 0);
  }
  wdi_ipa_tx_ctxt* t = g_wdi_ipa.tx;
  t->ring_base = tx_base;
  t->ring_entries = tx_entries;
  t->doorbell = tx_db;
  // Write and read index start at the same entry, which makes the ring empty; the shared word
  // repeats the value for readers outside this context.
  t->wr_idx = tx_init;
  t->rd_idx = tx_init;
  t->shared[0] = tx_init;
  // Writes the block back from the data cache, so that a reader going straight to memory sees the
  // new index and not the old one.
  tovu_mem_dcache_clean((uintptr_t)t->shared, WDI_IPA_BLOCK_BYTES);
  wdi_ipa_rx_cfg(msg);
  // Set once both directions have their rings, still under the lock, so no other holder can see
  // the flag with half a configuration.
  g_wdi_ipa.configured = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "wdi_ipa: configured, transmit ring %u entries, receive rings %u", tx_entries, rx_size);
  wdi_ipa_unlock();
}

void wdi_ipa_op_req_msg_cb(uint8_t* msg, uint32_t len) {
  // The short-length test comes first because the operation code is read from the message right
  // after it.
  if (!msg || len < WDI_IPA_OP_BYTES) return wdi_ipa_refuse("operation request too short", len, WDI_IPA_OP_BYTES);
  const uint32_t op = wlan_get_le16(msg + WDI_IPA_OP_OFF_CODE);
  // Dropped without a log, a count or an answer, unlike a known code with a wrong length, which is
  // refused below.
  if (op > WDI_IPA_OP_SET_QUOTA) return;  // codes above 6 are ignored
  const uint32_t need = op == WDI_IPA_OP_SHARING_STATS ? WDI_IPA_OP_SHARING_BYTES
                        : op == WDI_IPA_OP_SET_QUOTA   ? WDI_IPA_OP_QUOTA_BYTES
                                                       : WDI_IPA_OP_BYTES;
  if (len != need) return wdi_ipa_refuse("operation request length", op, len);
  // Held across the whole operation. Copies the operation posts therefore complete at the unlock
  // below, after its own state changes are finished.
  wdi_ipa_lock();
  switch (op) {
    case WDI_IPA_OP_TX_SUSPEND: wdi_ipa_tx_suspend(); break;
    case WDI_IPA_OP_TX_RESUME: wdi_ipa_tx_resume(); break;
    case WDI_IPA_OP_RX_SUSPEND: wdi_ipa_rx_suspend(len); break;
    case WDI_IPA_OP_RX_RESUME: wdi_ipa_rx_resume(); break;
    case WDI_IPA_OP_DBG_STATS: wdi_ipa_dbg_stats(); break;
    // The argument byte is the reset flag; any value but 0 clears the counters after they are
    // copied out.
    case WDI_IPA_OP_SHARING_STATS: wdi_ipa_get_sharing_stats(msg[WDI_IPA_OP_OFF_ARG]); break;
    case WDI_IPA_OP_SET_QUOTA:
      wdi_ipa_set_quota(msg[WDI_IPA_OP_OFF_ARG], wlan_get_le64(msg + WDI_IPA_OP_OFF_QUOTA));
      break;
    default: break;
  }
  wdi_ipa_unlock();
}

void wdi_ipa_rx_register_set_pkt_filter_callback(wdi_ipa_pkt_filter_fn fn) {
  // There is no place to keep the callback until wdi_ipa_rx_init has run, so registering too early
  // stops the firmware instead of losing the filter silently.
  if (!g_wdi_ipa.rx) cmnos_assert("wdi_ipa", "wdi_ipa_rx_register_set_pkt_filter_callback", LINE_FILTER_BEFORE_RX_INIT);
  wdi_ipa_lock();
  g_wdi_ipa.rx->pkt_filter = fn;
  wdi_ipa_unlock();
}

void wdi_ipa_ce_halt(uint32_t ce_id) {
  // Acts on whichever engine the id names, not just the memcpy pipe, and skips one that has no
  // state.
  if (CE_state_get(ce_id)) g_ce_ops.halt_pipe(ce_id);
}

void wdi_ipa_init(void) {
  // A second call does nothing, so handlers and completion slots are not installed twice.
  if (g_wdi_ipa.tx) return;
  cmnos_rmutex_init(&wdi_ipa_mutex);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_IPA_CFG, wdi_ipa_cfg_msg_cb);
  htt_tgt_hif_svc_h2t_msg_cb_set(HTT_H2T_MSG_TYPE_IPA_OP_REQ, wdi_ipa_op_req_msg_cb);
  htt_tgt_hif_svc_t2h_compl_set(HTT_T2H_MSG_TYPE_IPA_OP_RESPONSE, htt_tgt_hif_svc_msg_free);
  // Static, because the lower MAC is given its address and calls through it long after this
  // function has returned.
  static constexpr wal_rx_ind_ops rx_ops = {wdi_ipa_rx_ind_alloc, wdi_ipa_rx_ind_fill, wdi_ipa_rx_ind_realloc,
                                            wdi_ipa_rx_msg_to_ipa, wdi_ipa_rx_is_suspended};
  wal_rx_register_ind_ops(&rx_ops);
  // The value serves twice: it goes to the completion registration of every pdev and to
  // wdi_ipa_tx_init as the first MSDU id, 8192 with the 8K-id option and 3000 without. Both uses
  // must keep the same number.
  const uint16_t limit = (wal_soc_dp()->options & WAL_SOC_OPT_MSDU_IDS_8K) ? (uint16_t)WDI_IPA_TX_LIMIT_8K
                                                                          : (uint16_t)WDI_IPA_TX_LIMIT;
  for (uint32_t mac = 0; mac < wal_soc_get_pdev_count(); ++mac) {
    wal_pdev* p = wal_soc_get_pdev_handle(mac);
    // Checked for each pdev before its hooks go in; a result of 1 or 0 stops the firmware here.
    if (tx_send_txcomp_indicator_slots(p) <= 1)
      cmnos_assert("tx_send", "tx_send_install_txcomp_buf_req", LINE_TXCOMP_SLOTS);
    tx_send_install_txcomp_buf_req(p, wdi_ipa_tx_comp_buf_req, nullptr, (void*)(uintptr_t)1);
    tx_send_install_txcomp_indicate(p, wdi_ipa_tx_comp_ind, nullptr, limit, 0, 1);
  }
  g_wdi_ipa.quota = (wdi_ipa_quota*)A_ALLOCRAM(sizeof(wdi_ipa_quota));
  wdi_ipa_memcpy_ce_init();
  wdi_ipa_tx_init(limit);
  wdi_ipa_rx_init();
  plat_ipa_ce_halt_hook = wdi_ipa_ce_halt;
  WLAN_MSG(MSG_LEGACY_HIGH, "wdi_ipa: set up, transmit pipe %u, memcpy pipe %u", g_wdi_ipa.tx->pipe,
           WDI_IPA_MEMCPY_PIPE);
}

wdi_ipa_view wdi_ipa_get_view(void) {
  wdi_ipa_view v = {};
  // Before set-up the view is all zeros, with set_up 0. The lock is not touched either, since
  // wdi_ipa_init has not yet initialised the mutex.
  if (!g_wdi_ipa.tx) return v;
  wdi_ipa_lock();
  const wdi_ipa_tx_ctxt* t = g_wdi_ipa.tx;
  const wdi_ipa_rx_ctxt* r = g_wdi_ipa.rx;
  v.set_up = 1;
  v.configured = g_wdi_ipa.configured;
  v.tx_suspended = t->suspended;
  v.rx_suspended = r->suspended;
  // The in-flight counts are batches, found by following the heap offsets from the oldest; the
  // lock keeps the list from changing during the walk.
  for (const wdi_ipa_batch* b = t->head; b; b = wdi_ipa_batch_next(t->heap, b)) ++v.tx_in_flight;
  for (const wdi_ipa_batch* b = r->head; b; b = wdi_ipa_batch_next(r->heap, b)) ++v.rx_in_flight;
  v.tx_wr_idx = t->wr_idx;
  v.tx_rd_idx = t->rd_idx;
  v.tx_shared_idx = t->shared[0];
  v.tx_outstanding = t->outstanding;
  v.tx_enqueued = t->stats.enqueued;
  v.tx_completed = t->stats.completed;
  v.rx_ind_idx = r->ind_idx;
  v.rx_buf_idx = r->buf_idx;
  v.rx_ipa_idx = *r->ipa_idx;
  v.rx_forwarded = r->stats.forwarded;
  v.rx_bufs_delivered = r->stats.bufs_delivered;
  v.rx_bad_bufs = r->stats.bad_bufs;
  v.rx_drop_ring_full = r->stats.drops[0];
  v.rx_drop_limit = r->stats.drops[1];
  v.rx_drop_heap = r->stats.drops[2];
  v.rx_timeouts = r->stats.timeouts;
  v.tx_timeouts = t->stats.timeouts;
  v.refused = g_wdi_ipa.refused;
  v.unanswered = g_wdi_ipa.unanswered;
  v.quota_threshold = g_wdi_ipa.quota->threshold;
  v.quota_enabled = g_wdi_ipa.quota->enabled;
  v.quota_reached = g_wdi_ipa.quota->reached;
  // This unlock may reap copies, whose callbacks can move the indexes on, so the view shows the
  // state just before that.
  wdi_ipa_unlock();
  return v;
}

// ---- statistics print ----------------------------------------------------------------
namespace {
void wdi_ipa_print_bins(const uint32_t* time_bin, const uint32_t* elem_bin) {
  // One label for each bin of wdi_ipa_time_bin, in the same order as its edges, plus the open last
  // bin.
  static constexpr const char* time_lbl[WDI_IPA_TIME_BINS] = {"<= 1ms : %d",   "<= 3ms : %d",   "<= 5ms : %d",
                                                              "<= 10ms : %d",  "<= 30ms : %d",  "<= 50ms : %d",
                                                              "<= 100ms : %d", "<= 300ms : %d", "<= 500ms : %d",
                                                              "<= 1s : %d",    "<= 3s : %d",    "<= 5s : %d",
                                                              "> 5s : %d"};
  static constexpr const char* elem_lbl[WDI_IPA_ELEM_BINS] = {"== 1 : %d",   "<= 4 : %d",   "<= 8 : %d",
                                                              "<= 16 : %d",  "<= 32 : %d",  "<= 64 : %d",
                                                              "<= 128 : %d", "<= 256 : %d", "> 256 : %d"};
  for (uint32_t i = 0; i < WDI_IPA_TIME_BINS; ++i) WLAN_MSG(MSG_LEGACY_HIGH, time_lbl[i], time_bin[i]);
  // Null when the caller has no element bins or prints them under a heading of its own, as the
  // receive side does.
  if (elem_bin) {
    WLAN_MSG(MSG_LEGACY_HIGH, "Completion BIN (elements-based)");
    for (uint32_t i = 0; i < WDI_IPA_ELEM_BINS; ++i) WLAN_MSG(MSG_LEGACY_HIGH, elem_lbl[i], elem_bin[i]);
  }
}
}  // namespace

void wdi_ipa_tx_clear_stats(void) {
  // This also zeroes the AP packet and byte counters that the sharing statistics report. The
  // transmit byte count used for the quota lies outside the block and is kept.
  if (g_wdi_ipa.tx) memset(&g_wdi_ipa.tx->stats, 0, sizeof g_wdi_ipa.tx->stats);
}
void wdi_ipa_rx_clear_stats(void) {
  if (g_wdi_ipa.rx) memset(&g_wdi_ipa.rx->stats, 0, sizeof g_wdi_ipa.rx->stats);
}

void wdi_ipa_tx_print_stats(void) {
  const wdi_ipa_tx_ctxt* t = g_wdi_ipa.tx;
  if (!t) return;
  const wdi_ipa_tx_stats& s = t->stats;
  WLAN_MSG(MSG_LEGACY_HIGH, "********** WDI IPA TX STATS **********");
  WLAN_MSG(MSG_LEGACY_HIGH, "MSDUs ENQUEUED : %d", s.enqueued);
  WLAN_MSG(MSG_LEGACY_HIGH, "MSDUs COMPLETED : %d", s.completed);
  // The three numbers are copies done in one piece, then first and second parts of copies done in
  // two.
  WLAN_MSG(MSG_LEGACY_HIGH, "Msg copy successes : %d,%d,%d", s.copy_ok[0], s.copy_ok[1], s.copy_ok[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "Msg copy failures : %d,%d,%d", s.copy_fail[0], s.copy_fail[1], s.copy_fail[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "Indications triggered on timeout : %d", s.timeouts);
  WLAN_MSG(MSG_LEGACY_HIGH, "Doorbell succ/fail/nowr : %d,%d,%d", s.db_ok, s.db_fail, s.db_nowr);
  WLAN_MSG(MSG_LEGACY_HIGH, "Last completion timestamp : 0x%x", s.last_compl);
  WLAN_MSG(MSG_LEGACY_HIGH, "Completion BIN (time-based)");
  wdi_ipa_print_bins(s.time_bin, s.elem_bin);
}

void wdi_ipa_rx_print_stats(void) {
  const wdi_ipa_rx_ctxt* r = g_wdi_ipa.rx;
  if (!r) return;
  const wdi_ipa_rx_stats& s = r->stats;
  WLAN_MSG(MSG_LEGACY_HIGH, "********** WDI IPA RX STATS **********");
  WLAN_MSG(MSG_LEGACY_HIGH, "MSDUs forwarded : %d", s.forwarded);
  WLAN_MSG(MSG_LEGACY_HIGH, "Drop statistics (ring full/MSDU limit/kheap full) : %d,%d,%d", s.drops[0], s.drops[1],
           s.drops[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "Drop MSDU statistics (ring full/MSDU limit/kheap full) : %d,%d,%d", s.drop_msdus[0],
           s.drop_msdus[1], s.drop_msdus[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "Msg copy successes : %d,%d,%d", s.copy_ok[0], s.copy_ok[1], s.copy_ok[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "Msg copy failures : %d,%d,%d", s.copy_fail[0], s.copy_fail[1], s.copy_fail[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "RX indications realloc count : %d", s.reallocs);
  WLAN_MSG(MSG_LEGACY_HIGH, "Indications triggered on timeout : %d", s.timeouts);
  WLAN_MSG(MSG_LEGACY_HIGH, "Doorbell succ/fail/nowr : %d,%d,%d", s.db_ok, s.db_fail, s.db_nowr);
  WLAN_MSG(MSG_LEGACY_HIGH, "Drop (on ring full) start timestamp : 0x%x", s.drop_start);
  WLAN_MSG(MSG_LEGACY_HIGH, "Drop (on ring full) BIN (time-based)");
  // No element bins are passed because the time bins here measure ring-full drops, while the
  // element bins belong to the indications printed next.
  wdi_ipa_print_bins(s.drop_time_bin, nullptr);
  WLAN_MSG(MSG_LEGACY_HIGH, "RX indication BIN (elements-based)");
  static constexpr const char* elem_lbl[WDI_IPA_ELEM_BINS] = {"== 1 : %d",   "<= 4 : %d",   "<= 8 : %d",
                                                              "<= 16 : %d",  "<= 32 : %d",  "<= 64 : %d",
                                                              "<= 128 : %d", "<= 256 : %d", "> 256 : %d"};
  for (uint32_t i = 0; i < WDI_IPA_ELEM_BINS; ++i) WLAN_MSG(MSG_LEGACY_HIGH, elem_lbl[i], s.elem_bin[i]);
}
