// Receive status processing loop of a pdev.
//
// The MAC completes one status record per received MSDU in the status ring
// (ring 0), in ring order, and puts the frame bytes into local-ring (1) or
// remote-ring (2) buffers. A pass walks the completed records from `cur`,
// takes each one (accounting its errors and buffers, taking its remote
// buffer out of ring 2), decodes the PPDU start, and groups records into
// MPDUs by their first-MSDU and last-MSDU marks. A pass ends at a record
// the MAC has not completed, before a record that changes the buffer ring
// or (at an MPDU start) the traffic category, after a record with the
// pass-end attention bit, or when its budget of a quarter ring is used up.
// Its complete MPDUs are cut off the free list and delivered as one batch;
// then their status buffers are marked, cleaned and given back to the MAC.
//
// An MPDU left open at the end of a pass stays open for the next one.
// Records that never make a complete MPDU (an MPDU whose last MSDU never
// came, a run of records without a first MSDU) close as discarded MPDUs and
// are recycled with the pass, so that the rings keep their order. When the
// open MPDU alone fills a ring it is discarded whole so the rings cannot
// lock up. Everything here runs on "WLAN BE"; the receive lock is taken
// only around the suspend-state test and the interrupt acknowledgement.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "tovu.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "wlan/power/wal/wal_pm.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
constexpr uint32_t STATE_EXAMINED = 1, STATE_READING = 2, STATE_RETURNED = 3;
// Flag-word bits a taken record keeps (bits 23-27 with the pdev bits, 29,
// 31); bit 20 marks it examined by the loop. The exemption (bit 0) is not
// kept: the delivery of the pass marks it afresh on each key-handshake
// frame, and a record kept exempt would let the next frame it holds through
// the port check of a station that is not authorised.
constexpr uint32_t FLAGS_KEEP = 0x1fu << 23 | 1u << 29 | 1u << 31;
constexpr uint32_t FLAGS_TAKEN = 1u << 20;
constexpr uint8_t AMSDU_BAD = WAL_RX_AMSDU_BAD, AMSDU_PPDU_ERR = WAL_RX_AMSDU_PPDU_ERR;
constexpr uint8_t DRAIN_ACTIVE = WAL_RX_DRAIN_ACTIVE, DRAIN_REFILL_PENDING = WAL_RX_DRAIN_REFILL_PENDING;
constexpr uint8_t PASS_DECRYPT_ERR = 1u << 0;
constexpr uint32_t W64_PPDU_END_EV = 1u << 22 | 1u << 30;  // status word 64: the PPDU-end event
constexpr uint8_t PASS_CATEGORY = 1u << 2;  // an MPDU with a first MSDU fixed the pass's category
constexpr uint32_t W6_BAD_MARK = 3u << 12;
constexpr uint32_t W65_IGNORED = 0x3ffu << 14;  // bits 14-23 of the second PPDU error word
constexpr uint32_t REMOTE_CLOSE_POLLS = 65536;
constexpr uint32_t DATA_STALL_FCS = 4;
constexpr uint32_t RX_REMOTE_TAKES = 2048;

// Debug state: the re-entry depth, the remote-ring records taken
// {record index, low address word}, and remote entries consumed while the
// read index met the firmware index.
struct rx_remote_take {
  uint16_t record;
  uint32_t addr_lo;
};
WLAN_BSS uint32_t rx_proc_depth;
WLAN_BSS rx_remote_take rx_remote_takes[RX_REMOTE_TAKES];
WLAN_BSS uint32_t rx_remote_take_idx;
WLAN_BSS uint32_t rx_remote_fw_meets;

uint32_t word_of(const wal_rx_msdu* m, uint32_t w) { return wlan_get_le32(m->status_buf + 4 * w); }
// The attention word of a record the MAC may be completing: its done bit
// is polled while the MAC writes the record, which stores this word last;
// the words after it are read only once the bit is seen (acquire order).
// The status buffers are 64-byte aligned and little-endian like the core.
uint32_t polled_attention(const wal_rx_msdu* m) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(m->status_buf), __ATOMIC_ACQUIRE);
}
void set_word(wal_rx_msdu* m, uint32_t w, uint32_t v) { wlan_put_le32(m->status_buf + 4 * w, v); }
void set_state(wal_rx_msdu* m, uint32_t state) {
  m->status = (m->status & ~WAL_RX_MSDU_STATE_MASK) | state << WAL_RX_MSDU_STATE_SHIFT;
}
// Invalidates the record's status buffer before it is read.
void begin_read(wal_rx_msdu* m) {
  tovu_mem_dcache_inv((uintptr_t)m->status_buf, WAL_RX_STATUS_BUF_BYTES);
  set_state(m, STATE_READING);
}

// The traffic category of an MPDU from its first record.
uint32_t category_of(uint32_t attn, uint32_t w5) {
  if (attn & (WAL_RX_ATTN_MCAST | WAL_RX_ATTN_NON_QOS)) {
    if (attn & (WAL_RX_ATTN_MGMT | WAL_RX_ATTN_CTRL)) return WAL_RX_CAT_MGMT_CTRL;
    return (attn & WAL_RX_ATTN_MCAST) ? WAL_RX_CAT_MCAST : WAL_RX_CAT_NON_QOS;
  }
  return WAL_RX_SW5_TID.get(w5);
}

// Closes the MPDU from `first` up to (not including) `end` into the pass
// list and moves its counts into the pass totals. The records taken and not
// yet closed are always those of the one MPDU (or orphan run) closing.
void append_mpdu(wal_rx_ctxt* rx, wal_rx_msdu* first, wal_rx_msdu* end) {
  // MPDUs of a pass are consecutive: the previous element's end is `first`.
  A_ASSERT(rx->mpdu_head == nullptr || *rx->mpdu_tail == first);
  *rx->mpdu_tail = first;
  first->chain_end = end;
  rx->mpdu_tail = &first->chain_end;
  rx->done_records = (uint16_t)(rx->done_records + rx->open_records);
  rx->open_records = 0;
  rx->remote_records = 0;
  ++rx->mpdus_done;
  rx->local_bufs_total = (uint16_t)(rx->local_bufs_total + rx->local_bufs);
  rx->remote_bufs_total = (uint16_t)(rx->remote_bufs_total + rx->remote_bufs);
  rx->local_bufs = rx->remote_bufs = 0;
  rx->amsdu_flag &= AMSDU_PPDU_ERR;
}

// An MPDU that never got its last MSDU, or a run of records without a
// first MSDU, ended before `end`: it joins the pass discarded, its remote
// buffers back in ring 2 at once.
void close_pending_discarded(wal_rx_ctxt* rx, wal_rx_msdu* end) {
  wal_rx_msdu* first = rx->mpdu_first ? rx->mpdu_first : rx->orphan_first;
  if (!first) return;
  const uint32_t n = rx->open_records;
  if (rx->mpdu_first) {
    ++rx->counters.incomplete_mpdus;
    rx->counters.incomplete_bufs += rx->local_bufs + rx->remote_bufs;
    WLAN_MSG(MSG_LEGACY_MED, "rx_process_recv_status: MPDU of %u records without its last MSDU discarded", n);
  } else {
    ++rx->counters.orphan_runs;
    rx->counters.orphan_records += n;
  }
  first->flags |= WAL_RX_MSDU_F2_DISCARDED;
  if (rx->rings[WAL_RX_RING_REMOTE].entries) rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_REMOTE], first, end);
  rx->mpdu_first = rx->orphan_first = nullptr;
  append_mpdu(rx, first, end);
}

// Takes the remote-ring entries of a record's MSDU: the first becomes the
// record's buffer; the further ones go straight back to the ring when it has
// providers. A count beyond the entries the ring holds is cut to them and
// marks the MPDU bad. Out of line: a local-ring pass does not pay for it.
__attribute__((noinline)) void take_remote(wal_rx_ctxt* rx, wal_rx_msdu* m, uint32_t bufs) {
  wal_rx_ring* ring = &rx->rings[WAL_RX_RING_REMOTE];
  ++rx->remote_records;
  rx->remote_bufs = (uint16_t)(rx->remote_bufs + bufs);
  if (!ring->entries || ring->size == 0) {
    rx->amsdu_flag |= AMSDU_BAD;
    return;
  }
  const uint32_t mask = ring->size - 1u;
  const uint32_t held = ring->free >= 0 && ring->free < ring->size ? (uint32_t)(ring->size - ring->free) : 0;
  if (bufs > held) {
    ++rx->counters.oversize_refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "rx_process_recv_status: MSDU names %u remote buffers, ring holds %u", bufs, held);
    rx->amsdu_flag |= AMSDU_BAD;
    bufs = held;
  }
  if (!bufs) return;
  const uint32_t at = ring->read_index & mask;
  const uint64_t addr = wal_rx_ring_entry_get(ring, at);
  m->provider = ring->entry_src ? ring->entry_src[at] : 0;
  if (wal_rx_remote_ring_mode) {
    m->paddr_lo = at;
    m->paddr_hi = 0;
    m->bufs_held = (uint16_t)bufs;
  } else {
    m->paddr_lo = (uint32_t)addr;
    m->paddr_hi = (uint32_t)(addr >> 32);
  }
  const uint32_t len = word_of(m, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK;
  m->status = (m->status & ~WAL_RX_MSDU_LEN_MASK) | ((len << WAL_RX_MSDU_LEN_SHIFT) & WAL_RX_MSDU_LEN_MASK);
  rx_remote_takes[rx_remote_take_idx] = {(uint16_t)(m - rx->records), (uint32_t)addr};
  rx_remote_take_idx = (rx_remote_take_idx + 1) % RX_REMOTE_TAKES;
  const bool providers = rx->refill[WAL_RX_RING_REMOTE].providers != nullptr;
  for (uint32_t i = 0; i < bufs; ++i) {
    const uint32_t idx = ring->read_index & mask;
    const uint64_t e = wal_rx_ring_entry_get(ring, idx);
    // The entry is the MSDU's now: the MAC must not see it as a buffer again.
    if (!wal_rx_remote_ring_mode) wal_rx_ring_entry_put(ring, idx, 0);
    ++ring->free;
    ring->read_index = (uint16_t)(ring->read_index + 1);
    if ((ring->read_index & mask) == ring->fw_index) ++rx_remote_fw_meets;
    if (i > 0 && !wal_rx_remote_ring_mode && providers && e) {
      // A further buffer of the MSDU is not delivered: straight back.
      ring->fw_index = (uint16_t)((ring->fw_index + 1) & mask);
      wal_rx_ring_entry_put(ring, ring->fw_index, e);
      if (ring->entry_src) ring->entry_src[ring->fw_index] = ring->entry_src[idx];
      --ring->free;
    }
  }
}

// Gives the records from `first` up to `end` back to the MAC: marks and
// cleans their status buffers, appends them to the free list and moves the
// status ring's firmware index on.
void recycle(wal_rx_ctxt* rx, wal_rx_msdu* first, wal_rx_msdu* end) {
  wal_rx_ring* ring = &rx->rings[WAL_RX_RING_STATUS];
  uint32_t n = 0;
  // The records are consecutive through `next`: marked one by one, then
  // the run goes to the free list's tail in one splice.
  wal_rx_msdu* last = nullptr;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    m->chain_end = nullptr;
    set_word(m, WAL_RX_SW_MPDU_END, WAL_RX_RECYCLED);
    set_word(m, WAL_RX_SW_PPDU_END, WAL_RX_RECYCLED);
    tovu_mem_dcache_clean((uintptr_t)m->status_buf, WAL_RX_STATUS_BUF_BYTES);
    set_state(m, STATE_RETURNED);
    last = m;
    ++n;
  }
  if (last) {
    last->next = nullptr;
    *rx->free_tail = first;
    rx->free_tail = &last->next;
  }
  A_ASSERT(n < ring->size);
  ring->read_index = (uint16_t)(ring->read_index + n);
  ring->fw_index = (uint16_t)((ring->fw_index + n) & (ring->size - 1u));
  rx->counters.recycled += n;
  rx_ring_set_fw_indx(rx->pdev, ring, &rx->refill[WAL_RX_RING_STATUS]);
}

// Cuts the records from the free list's head up to `end` off the list.
wal_rx_msdu* cut_to(wal_rx_ctxt* rx, wal_rx_msdu* end) {
  wal_rx_msdu* head = rx->free_head;
  rx->free_head = end;
  if (!end) rx->free_tail = &rx->free_head;
  return head;
}

void reset_pass(wal_rx_ctxt* rx) {
  rx->mpdu_head = nullptr;
  rx->mpdu_tail = &rx->mpdu_head;
  rx->peer = nullptr;
  rx->pass_time_taken = 0;
  rx->done_records = 0;
  rx->mpdus_done = 0;
  rx->mpdu_discard = 0;
  rx->local_bufs_total = rx->remote_bufs_total = 0;
  // An MPDU still open keeps the category it started with.
  if (!rx->mpdu_first) rx->pass_flags &= (uint8_t)~PASS_CATEGORY;
}

// Discards every record from the free list's head up to `end` with its
// buffers (the open MPDU is too large for the rings, or a drain flushes it)
// and recycles them.
void discard_to(wal_rx_ctxt* rx, wal_rx_msdu* end, bool local) {
  wal_rx_msdu* head = rx->free_head;
  if (rx->rings[WAL_RX_RING_REMOTE].entries) rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_REMOTE], head, end);
  // The pending records share one ring: only local-ring records own
  // local buffers.
  const bool in_local = head && head != end &&
                        (WAL_RX_SW9_SELECT.get(word_of(head, WAL_RX_SW_RING_SELECT)) & WAL_RX_SEL_LOCAL);
  if (local && in_local && rx->rings[WAL_RX_RING_LOCAL].entries) {
    uint32_t popped = 0;
    rx_ring_amsdu_pop(rx, &rx->rings[WAL_RX_RING_LOCAL], head, end, &popped);
    rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_LOCAL], head, end);
    rx->counters.incomplete_bufs += popped;
  }
  ++rx->counters.incomplete_mpdus;
  rx->mpdu_first = rx->orphan_first = nullptr;
  rx->remote_records = rx->open_records = 0;
  rx->local_bufs = rx->remote_bufs = 0;
  rx->amsdu_flag = 0;
  reset_pass(rx);
  cut_to(rx, end);
  recycle(rx, head, end);
}

// Closes the open MPDU (or the pending orphan run) at its last record.
void close_mpdu(wal_rx_ctxt* rx, wal_rx_msdu* last, uint32_t select) {
  wal_rx_msdu* first = rx->mpdu_first;
  if (!first) {
    first = rx->orphan_first;
    A_ASSERT(first);
    rx->orphan_first = nullptr;
    first->flags |= WAL_RX_MSDU_F2_DISCARDED;
    rx->mpdu_discard = 1;
    ++rx->counters.orphan_runs;
    rx->counters.orphan_records += rx->open_records;
  }
  rx->mpdu_first = nullptr;
  if (select & WAL_RX_SEL_REMOTE) {
    // The MAC's last write of a remote-ring MPDU may trail its done bit.
    uint32_t w72 = word_of(last, WAL_RX_SW_MSDU_LEN2);
    for (uint32_t i = 1; !(w72 & WAL_RX_SW72_REMOTE_DONE) && i < REMOTE_CLOSE_POLLS; ++i) {
      tovu_mem_dcache_inv((uintptr_t)last->status_buf, WAL_RX_STATUS_BUF_BYTES);
      w72 = word_of(last, WAL_RX_SW_MSDU_LEN2);
    }
    set_word(last, WAL_RX_SW_MSDU_LEN2, w72 & ~WAL_RX_SW72_REMOTE_DONE);
  }
  if (word_of(last, WAL_RX_SW_PPDU_ERR0) || (word_of(last, WAL_RX_SW_PPDU_ERR1) & ~W65_IGNORED)) {
    ++rx->counters.ppdu_err_closes[(word_of(last, WAL_RX_SW_ATTN) & WAL_RX_ATTN_FCS_ERR) ? 0 : 1];
    rx->amsdu_flag |= AMSDU_PPDU_ERR;
    if (word_of(last, WAL_RX_SW_PPDU_ERR0) & W64_PPDU_END_EV) rx->pass_flags |= WAL_RX_PASS_PPDU_END;
  }
  if (!wal_rx_remote_ring_mode) wal_rx_mpdu_close(rx, first, last);
  append_mpdu(rx, first, last->next);
}

void count_errors(wal_rx_ctxt* rx, uint32_t attn) {
  if (!(attn & WAL_RX_ATTN_ERRORS)) return;
  wal_rx_ctxt::wal_rx_proc_counters& c = rx->counters;
  ++c.err_records;
  if (attn & WAL_RX_ATTN_PEER_INVALID) ++c.peer_invalid;
  if (attn & WAL_RX_ATTN_OVERFLOW) {
    ++c.overflow;
    ++c.overflow2;
  }
  if (attn & WAL_RX_ATTN_MSDU_LEN_ERR) ++c.msdu_len_err;
  if (attn & WAL_RX_ATTN_MPDU_LEN_ERR) ++c.mpdu_len_err;
  if (attn & WAL_RX_ATTN_TKIP_MIC_ERR) ++c.mic_err;
  if (attn & WAL_RX_ATTN_DECRYPT_ERR) {
    ++c.decrypt_err;
    rx->pass_flags |= PASS_DECRYPT_ERR;
  }
  if (attn & WAL_RX_ATTN_FCS_ERR) ++c.fcs_err;
}
}  // namespace

uint32_t rx_process_recv_status(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  wal_rx_msdu* cur = rx->cur ? rx->cur : rx->free_head;
  A_ASSERT(cur);
  if (rx_proc_depth)
    WLAN_MSG(MSG_LEGACY_ERROR, "rx_process_recv_status: re-entered at depth %u", rx_proc_depth);
  ++rx_proc_depth;
  if (!rx->mpdu_tail) reset_pass(rx);
  ++rx->counters.passes;
  wal_rx_ring* status_ring = &rx->rings[WAL_RX_RING_STATUS];
  wal_rx_ring* remote = &rx->rings[WAL_RX_RING_REMOTE];
  wal_rx_ring_refill* remote_refill = &rx->refill[WAL_RX_RING_REMOTE];
  remote_refill->held_at_start = rx->remote_records;
  uint32_t smaller = status_ring->size;
  if (remote->entries && remote->size < smaller) smaller = remote->size;
  const uint32_t budget = smaller / 4 ? smaller / 4 : 1;
  begin_read(cur);
  const bool draining = rx->drain_state & DRAIN_ACTIVE;
  // Records still pending from the last pass (an open MPDU, an orphan run)
  // keep their ring selection for this one.
  int32_t select = rx->open_records ? (int32_t)rx->pass_select : -1;
  bool budget_out = false;
  uint32_t taken = 0;
  rx->pass_flags &= (uint8_t)~(PASS_DECRYPT_ERR | WAL_RX_PASS_PPDU_END);
  for (;;) {
    const uint32_t attn0 = polled_attention(cur);
    if (!(attn0 & WAL_RX_ATTN_DONE)) break;
    uint32_t attn = attn0;
    if (rx->data_stall_mode == DATA_STALL_FCS) attn |= WAL_RX_ATTN_FCS_ERR;
    const uint32_t sel = WAL_RX_SW9_SELECT.get(word_of(cur, WAL_RX_SW_RING_SELECT));
    const uint32_t marks = word_of(cur, WAL_RX_SW_MSDU_MARKS);
    const bool first = marks & WAL_RX_MARK_FIRST_MSDU, last = marks & WAL_RX_MARK_LAST_MSDU;
    // A change of buffer ring ends the pass before the record.
    if (select < 0) {
      select = (int32_t)sel;
    } else if (sel != (uint32_t)select) {
      tovu_busywait(1);
      tovu_mem_dcache_inv((uintptr_t)cur->status_buf, WAL_RX_STATUS_BUF_BYTES);
      A_ASSERT(WAL_RX_SW9_SELECT.get(word_of(cur, WAL_RX_SW_RING_SELECT)) == sel);
      ++rx->counters.select_ends;
      WLAN_MSG(MSG_LEGACY_LOW, "rx_process_recv_status: ring selection %x after %x ends the pass", sel,
               (uint32_t)select);
      close_pending_discarded(rx, cur);
      break;
    }
    // So does a change of traffic category at an MPDU start.
    uint32_t category = rx->pass_category;
    if (first) {
      category = category_of(attn, word_of(cur, WAL_RX_SW_TID));
      // Orphan runs have no category: they never end a pass.
      if ((rx->pass_flags & PASS_CATEGORY) && category != rx->pass_category) {
        ++rx->counters.category_ends;
        WLAN_MSG(MSG_LEGACY_LOW, "rx_process_recv_status: category %u after %u ends the pass", category,
                 rx->pass_category);
        close_pending_discarded(rx, cur);
        break;
      }
    }
    // A first MSDU closes what is pending before it: an MPDU that never got
    // its last MSDU, or a run of records without a first MSDU.
    if (first && (rx->mpdu_first || rx->orphan_first)) close_pending_discarded(rx, cur);
    // Remote-ring mode: the MAC puts every MSDU alone into ring 2.
    if (wal_rx_remote_ring_mode) A_ASSERT(sel == WAL_RX_SEL_REMOTE && first && last);
    // Take the record.
    wal_rx_msdu* m = cur;
    m->status = (m->status & FLAGS_KEEP) | FLAGS_TAKEN;
    m->buf_head = m->buf_tail = nullptr;
    m->bufs_held = 0;
    m->flags = 0;
    m->chain_end = nullptr;
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
    if (__builtin_expect(g_wal_rx_status_log != 0, 0) && (sel & WAL_RX_SEL_LOCAL)) wal_rx_log_status(rx, m, attn);
    count_errors(rx, attn);
    const uint32_t w1 = word_of(m, WAL_RX_SW_BUF_COUNTS);
    rx->counters.ring_bufs[0] += w1 & 0xff;
    rx->counters.ring_bufs[1] += (w1 >> 8) & 0xff;
    rx->counters.ring_bufs[2] += (w1 >> 16) & 0xff;
    set_word(m, WAL_RX_SW_ATTN, attn0 & ~WAL_RX_ATTN_DONE);
    set_state(m, STATE_EXAMINED);
    ++rx->open_records;
    if (sel & WAL_RX_SEL_REMOTE) take_remote(rx, m, WAL_RX_SW1_BUFS_REMOTE.get(w1) + 1);
    if (sel & WAL_RX_SEL_LOCAL) rx->local_bufs = (uint16_t)(rx->local_bufs + WAL_RX_SW1_BUFS_LOCAL.get(w1) + 1);
    const uint32_t w6 = word_of(m, WAL_RX_SW_MSDU_LEN);
    if ((attn & WAL_RX_ATTN_MSDU_LEN_ERR) || (w6 & WAL_RX_SW_MSDU_LEN_MASK) == 0 ||
        (!(attn & WAL_RX_ATTN_ERRORS) && (w6 & W6_BAD_MARK) == W6_BAD_MARK))
      rx->amsdu_flag |= AMSDU_BAD;
    if (attn & WAL_RX_ATTN_FIRST_MPDU) wal_rx_ppdu_start(rx, m);
    // MPDU assembly by the MSDU marks.
    if (first) {
      rx->mpdu_first = m;
      rx->pass_category = (uint8_t)category;
      rx->pass_flags |= PASS_CATEGORY;
    } else if (!rx->mpdu_first && !rx->orphan_first) {
      rx->orphan_first = m;
    }
    if (last) close_mpdu(rx, m, sel);
    // Advance.
    wal_rx_msdu* next = m->next;
    A_ASSERT(next);
    cur = next;
    begin_read(cur);
    ++taken;
    if (attn0 & WAL_RX_ATTN_PASS_END) {
      // The next record may be complete already: the caller runs again.
      budget_out = true;
      break;
    }
    if (taken >= budget) {
      budget_out = true;
      break;
    }
  }
  rx->cur = cur;
  rx->pass_select = select < 0 ? 0 : (uint8_t)select;
  if (rx->mpdus_done == 0) {
    const wal_rx_ring* local = &rx->rings[WAL_RX_RING_LOCAL];
    const bool too_large = rx->remote_records >= status_ring->size - 1u ||
                           rx->open_records >= status_ring->size - 1u ||
                           (local->size >= 2 && rx->local_bufs >= local->size - 2u);
    const bool flush = draining && (select < 0 || (uint32_t)select == WAL_RX_SEL_REMOTE) && rx->remote_records &&
                       rx->mpdu_first;
    if (too_large || flush) {
      WLAN_MSG(MSG_LEGACY_ERROR, "rx_process_recv_status: open MPDU of %u records, %u local buffers discarded",
               rx->open_records, rx->local_bufs);
      discard_to(rx, cur, !flush);
      rx->cur = nullptr;
      --rx_proc_depth;
      return flush ? 0 : 1;
    }
    --rx_proc_depth;
    return budget_out ? 1 : 0;
  }
  // Deliver the complete MPDUs: cut them off the free list, hand them on,
  // then give their status buffers back.
  remote_refill->held = rx->remote_records;
  wal_rx_msdu* end = *rx->mpdu_tail;
  wal_rx_msdu* head = cut_to(rx, end);
  A_ASSERT(head == rx->mpdu_head);
  wal_rx_deliver_mpdus(rx);
  reset_pass(rx);
  recycle(rx, head, end);
  --rx_proc_depth;
  return 1;
}

uint32_t wal_rx_process_ring(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || !rx->free_head) return 0;
  return rx_process_recv_status(pdev);
}

uint32_t wal_rx_dsr(wal_pdev* pdev, void*) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || !rx->free_head) return 0;
  uint32_t result = WLAN_THREAD_RX_AGAIN;
  const uint32_t passes = rx->max_passes ? (uint32_t)rx->max_passes : (uint32_t)WAL_RX_DEFAULT_MAX_PASSES;
  for (uint32_t i = 0; i < passes; ++i)
    if (!rx_process_recv_status(pdev)) {
      result = 0;
      break;
    }
  cmnos_rmutex_lock(&rx->lock);
  if (!(rx->state & (WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED))) {
    wal_rx_dtim_awake_check(pdev);
    whalAckRxInterrupts(pdev->mac_ctx);
  }
  cmnos_rmutex_unlock(&rx->lock);
  return result;
}

namespace {
constexpr uint32_t DTIM_EXIT_MARK = 0x899c804b;
WLAN_BSS uint16_t g_dtim_exit_seq;
}  // namespace

void wal_rx_dtim_awake_check(wal_pdev* pdev) {
  if (!pdev || !wal_pm_mac_in_short_awake(pdev->pdev_id) || !whal_rx_activity_test(pdev->mac_ctx)) return;
  const wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || !rx->rings[WAL_RX_RING_STATUS].size) return;
  const wal_rx_ring& r0 = rx->rings[WAL_RX_RING_STATUS];
  const uint32_t hw = whalGetRxRingHwIndx(pdev->mac_ctx, WAL_RX_RING_STATUS);
  if (hw != (uint32_t)(r0.read_index & (r0.size - 1))) return;  // records still to be read
  const uint32_t arg = pdev->pdev_id << 16 | g_dtim_exit_seq;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "%x %x %x", DTIM_EXIT_MARK, arg, hw);
  ++g_dtim_exit_seq;
  if (!cmnos_thread_started_count()) return;
  cmnos_thread_ctxt* power = wlan_thread_get(WLAN_THREAD_POWER);
  if (power)
    cmnos_thread_msg_send_by_any(power, WAL_PM_MSG_EXIT_HW_DTIM_AWAKE, (uint32_t)cmnos_thread_self_id(), 0, pdev,
                                 nullptr);
}

int wal_rx_dsr_hdlr(void* pdev) {
  return wal_rx_dsr((wal_pdev*)pdev, nullptr) == WLAN_THREAD_RX_AGAIN ? CMNOS_DSR_AGAIN : CMNOS_DSR_DONE;
}

namespace {
// The receive-interrupt row of "WLAN BE": its line's context is the pdev;
// the row runs again while the passes ran out (result 24).
int wal_rx_intr_work(void* ctx) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  return (int)wal_rx_dsr((wal_pdev*)ctx, nullptr);
}
}  // namespace

void wal_rx_ring_drain(wal_pdev* pdev) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  whal_mac_ctx* mac = pdev->mac_ctx;
  // The rings are drained and resynchronised while the MAC has them
  // stopped. After a suspend that failed (or went ahead with a ring still
  // busy) the MAC may still run them: the ring group is disabled here (again
  // after a suspend that did it; the resume enables it after the drain), and
  // when a ring stays busy the MAC keeps its own hardware indices.
  const bool stopped = whal_reg_access_allowed() && whalSetRxRingsEnable(mac, 0);
  if (!stopped)
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_ring_drain: pdev %u rings not stopped, hardware indices kept", pdev->pdev_id);
  rx->drain_state |= DRAIN_ACTIVE;
  while (rx_process_recv_status(pdev)) {
  }
  // An MPDU (or a run of records) that receive stopped in the middle of
  // never completes: its records and buffers go back before the rings
  // restart.
  if (rx->mpdu_first || rx->orphan_first) discard_to(rx, rx->cur ? rx->cur : rx->free_head, true);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    const wal_rx_ring& ring = rx->rings[r];
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_ring_proc_msg_handler: ring %u free %d fw %u", r, ring.free, ring.fw_index);
  }
  A_ASSERT(rx->mpdu_head == nullptr);
  A_ASSERT(rx->mpdu_first == nullptr);
  A_ASSERT(rx->remote_records == 0);
  rx->orphan_first = nullptr;
  rx->cur = nullptr;
  rx->open_records = 0;
  rx->local_bufs = rx->remote_bufs = 0;
  reset_pass(rx);
  // Every record is back in the free list and none is completed.
  uint32_t n = 0;
  for (wal_rx_msdu* m = rx->free_head; m; m = m->next, ++n) {
    A_ASSERT(((m->status & WAL_RX_MSDU_STATE_MASK) >> WAL_RX_MSDU_STATE_SHIFT) != STATE_EXAMINED);
    tovu_mem_dcache_inv((uintptr_t)m->status_buf, 4);
    if (polled_attention(m) & WAL_RX_ATTN_DONE) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_ring_proc_msg_handler: record %u at %u completed after the drain",
               (uint32_t)(m - rx->records), n);
      A_ASSERT(0);
    }
  }
  A_ASSERT(n == rx->rings[WAL_RX_RING_STATUS].size);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    wal_rx_ring* ring = &rx->rings[r];
    if (!ring->size) continue;
    if (stopped) whalSetRxRingHwIndx(mac, r, ring->read_index & (ring->size - 1u));
    rx_ring_set_fw_indx(pdev, ring, &rx->refill[r]);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_ring_proc_msg_handler: ring %u hw %u fw %u", r, whalGetRxRingHwIndx(mac, r),
             whalGetRxRingFwIndx(mac, r));
  }
  if (rx->drain_state & DRAIN_REFILL_PENDING) {
    const uint32_t got = rx->rings[WAL_RX_RING_REMOTE].entries ? rx_ring_req_refill(&rx->rings[WAL_RX_RING_REMOTE]) : 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "BE_PROC: remore ring refilled with %d", got);
  }
  rx->drain_state &= (uint8_t)~DRAIN_ACTIVE;
  whalAckRxInterrupts(mac);
}

void wal_rx_ring_proc_msg_handler(void*, uint32_t, uint64_t, void* ptr1, void*) {
  A_ASSERT(cmnos_thread_self_id() == (int32_t)WLAN_THREAD_BE);
  auto* pdev = (wal_pdev*)ptr1;
  wal_rx_ring_drain(pdev);
  // The poster (the resume) waits here until the rings are drained.
  _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
}

void wal_rx_proc_thread_register(void) {
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_RX_INTR_WORK, wal_rx_intr_work, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_RX_RING_PROC_MSG, wal_rx_ring_proc_msg_handler);
}
