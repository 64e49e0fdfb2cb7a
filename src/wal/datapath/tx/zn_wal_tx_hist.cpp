// The pdev's transmit debug histories: per scheduler queue one ring for
// the scheduler's events, one for the TID flush's steps and one for the
// transmit sequences' events, and the general transmit history of the
// completion, PPDU-build and beamforming paths. All are debug aids that
// nothing reads back at run time; a crash dump or a debugger reads the
// rings. The rings' records live in the firmware's own data, per MAC, and
// are set up with the scheduler.
#include <stddef.h>
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/tx/tx_hist_ring.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"

namespace {
// The scheduler's 32-byte event record.
struct tx_sched_hist_rec {
  uint32_t seq;
  uint32_t op;
  uint32_t caller;          // low 32 bits of the caller's code address
  uint32_t caller2;         // its caller's (0: not taken)
  uint32_t tid;             // low 32 bits of the TID context's address (0: none)
  uint8_t outstanding;
  uint8_t limit;
  uint8_t flags;
  uint8_t wait_state;
  uint32_t word1;
  uint32_t word2;
};
static_assert(sizeof(tx_sched_hist_rec) == TX_SCHED_HIST_REC_BYTES, "a scheduler history record is 32 bytes");
// The general history's 24-byte record.
struct tx_dbg_hist_rec {
  uint32_t seq;
  uint32_t event;
  uint32_t pdev;            // low 32 bits of the pdev's address
  uint32_t object;
  uint32_t value1;
  uint32_t value2;
};
static_assert(sizeof(tx_dbg_hist_rec) == TX_DBG_HIST_REC_BYTES, "a general history record is 24 bytes");

// The sequence history's 120-byte record (its layout: zn_wal_tx_send.h).
struct tx_seq_hist_rec {
  uint32_t seq;
  uint32_t event;
  uint32_t caller;
  uint32_t word1;
  uint32_t sequence;
  uint32_t seq_cmds;
  uint32_t seq_next;
  uint32_t q_head;
  uint32_t q_tail;
  uint32_t q_cur;
  uint32_t word2;
  uint8_t q_outstanding;
  uint8_t q_hw_num;
  uint16_t q_word;
  uint32_t q_last_post;
  uint32_t ctx_word[6];
  // With a sequence and a sub-sequence:
  uint16_t ppdus_done;
  uint16_t accounted;
  uint16_t data_ppdus;
  uint8_t sub_posted;
  uint8_t sub_done;
  uint8_t next_cmd;
  int8_t stop;
  uint8_t abort_state;
  uint8_t policy_kind;
  uint32_t sub_flags;
  uint16_t cmd_txop;
  uint8_t cmd_deadline_kind;
  uint8_t cmd_users;
  uint32_t cmd_byte_limit;
  uint32_t cmd_deadline_lo;
  uint32_t cmd_deadline_hi;
  uint16_t cmd_ppdu_limit;
  uint16_t cmd_send_n_count;
  uint16_t cmd_send_n_reason;
  uint16_t cmd_flags;
  uint32_t cmd_ring_seq_word;
};
static_assert(sizeof(tx_seq_hist_rec) == TX_SEQ_HIST_REC_BYTES, "a sequence history record is 120 bytes");
static_assert(offsetof(tx_seq_hist_rec, ppdus_done) == 76 && offsetof(tx_seq_hist_rec, sub_flags) == 88 &&
                  offsetof(tx_seq_hist_rec, cmd_byte_limit) == 96 && offsetof(tx_seq_hist_rec, cmd_ring_seq_word) == 116,
              "the sequence history record keeps the layout its readers decode");

WLAN_BSS tx_sched_hist_rec g_sched_hist[WAL_MAX_MACS][TX_SEND_LOGICAL_QUEUES][TX_SCHED_HIST_RECS];
WLAN_BSS tx_dbg_hist_rec g_dbg_hist[WAL_MAX_MACS][TX_DBG_HIST_RECS];
WLAN_BSS tx_flush_hist_rec g_flush_hist[WAL_MAX_MACS][TX_SEND_LOGICAL_QUEUES][TX_FLUSH_HIST_DEPTH];
WLAN_BSS tx_seq_hist_rec g_seq_hist[WAL_MAX_MACS][TX_SEND_LOGICAL_QUEUES][TX_SEQ_HIST_RECS];

}  // namespace

void tx_send_hist_attach(wal_tx_pdev* ctx) {
  if (!ctx || !ctx->pdev) return;
  const uint32_t mac = ctx->pdev->pdev_id;
  if (mac >= WAL_MAX_MACS) return;  // no history on a MAC beyond the rings
  for (uint32_t q = 0; q < TX_SEND_LOGICAL_QUEUES; ++q) {
    tx_hist_ring_init(&ctx->sched_hist[q], g_sched_hist[mac][q], TX_SCHED_HIST_RECS, TX_SCHED_HIST_REC_BYTES);
    tx_hist_ring_init(&ctx->flush_hist[q], g_flush_hist[mac][q], TX_FLUSH_HIST_DEPTH, TX_FLUSH_HIST_BYTES);
    tx_hist_ring_init(&ctx->seq_hist[q], g_seq_hist[mac][q], TX_SEQ_HIST_RECS, TX_SEQ_HIST_REC_BYTES);
  }
  tx_hist_ring_init(&ctx->dbg_hist, g_dbg_hist[mac], TX_DBG_HIST_RECS, TX_DBG_HIST_REC_BYTES);
}

__attribute__((noinline)) void tx_sched_hist_record(tx_sched_queue* q, uint32_t op, const wal_peer_tid* tid,
                                                    uint32_t word1, uint32_t word2) {
  if (!q || !q->pdev) return;
  auto* ctx = static_cast<wal_tx_pdev*>(q->pdev->tx_send);
  const tx_sched_ctx* sc = tx_sched_ctx_of(q->pdev);
  if (!ctx || !sc) return;
  const uint32_t idx = (uint32_t)(q - sc->queue);
  if (idx >= TX_SEND_LOGICAL_QUEUES || !ctx->sched_hist[idx].recs) return;
  tx_sched_hist_rec r;
  r.seq = tx_hist_next_seq();
  r.op = op;
  // Only the direct caller is taken: walking further up needs frame
  // pointers that an optimised build does not keep.
  r.caller = tx_hist_addr_word(__builtin_extract_return_addr(__builtin_return_address(0)));
  r.caller2 = 0;
  r.tid = tx_hist_addr_word(tid);
  r.outstanding = q->outstanding;
  r.limit = q->limit;
  r.flags = q->flags;
  r.wait_state = q->wait_state;
  r.word1 = word1;
  r.word2 = word2;
  tx_hist_ring_put(&ctx->sched_hist[idx], &r, sizeof r);
  // While the diagnostic type is enabled the record also goes to the host.
  if (wal_tx_pkt_type_armed(WAL_TX_PKT_INFO_REC_DIAG)) tx_send_diag_pkt_info(q->pdev, &r, sizeof r);
}

void tx_dbg_hist_record(wal_pdev* pdev, uint32_t event, uint32_t object, uint32_t value1, uint32_t value2) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx) return;
  const tx_dbg_hist_rec r = {tx_hist_next_seq(), event, tx_hist_addr_word(pdev), object, value1, value2};
  tx_hist_ring_put(&ctx->dbg_hist, &r, sizeof r);
}

__attribute__((noinline)) void tx_send_seq_hist_record(wal_txq* q, const tx_send_seq* seq, const tx_send_sub_seq* sub,
                                                       uint32_t event, uint32_t w1, uint32_t w2) {
  if (!q || !q->ctx || q->logical >= TX_SEND_LOGICAL_QUEUES) return;
  const wal_tx_pdev* ctx = q->ctx;
  tx_hist_ring* ring = &q->ctx->seq_hist[q->logical];
  if (!ring->recs) return;
  tx_seq_hist_rec r;
  r.seq = tx_hist_next_seq();
  r.event = event;
  r.caller = tx_hist_addr_word(__builtin_extract_return_addr(__builtin_return_address(0)));
  r.word1 = w1;
  r.sequence = tx_hist_addr_word(seq);
  r.seq_cmds = seq && sub ? seq->cmds_posted : 0u;
  r.seq_next = seq ? tx_hist_addr_word(seq->next) : 0u;
  r.q_head = tx_hist_addr_word(q->seq_head);
  r.q_tail = tx_hist_addr_word(q->seq_tail);
  r.q_cur = tx_hist_addr_word(q->cur_seq);
  // A small second word is marked, so that a dump tells it from an address.
  r.word2 = seq && sub && w2 <= 0xffffu ? 0xABCD0000u | w2 : w2;
  r.q_outstanding = (uint8_t)q->outstanding;
  r.q_hw_num = q->hw_num;
  r.q_word = q->u16_ffff;
  r.q_last_post = (uint32_t)q->last_post_time;
  r.ctx_word[0] = ctx->hwq_in_use;
  r.ctx_word[1] = __atomic_load_n(&ctx->hold_word, __ATOMIC_RELAXED);
  r.ctx_word[2] = ctx->abort_mask | (ctx->cmpl.aborted ? 1u << 8 : 0u);
  r.ctx_word[3] = ctx->coex_sched_pause;
  r.ctx_word[4] = ctx->seqs_dropped;
  r.ctx_word[5] = ctx->seq_reposts;
  if (seq && sub) {
    r.ppdus_done = seq->ppdus_done;
    r.accounted = seq->accounted;
    r.data_ppdus = seq->data_ppdus;
    r.sub_posted = sub->cmds_posted;
    r.sub_done = sub->cmds_done;
    r.next_cmd = seq->next_cmd;
    r.stop = seq->stop;
    r.abort_state = (uint8_t)seq->abort_state;
    r.policy_kind = (uint8_t)((seq->policy & 0xfu) | (seq->kind & 0xfu) << 4);
    r.sub_flags = seq->sub_flags;
    const tx_sched_cmd* c = seq->cmd;
    if (c) {
      r.cmd_txop = c->txop_budget;
      r.cmd_deadline_kind = (uint8_t)c->deadline_kind;
      r.cmd_users = (uint8_t)((c->n_users & 0x7fu) | (c->mu ? 0x80u : 0u));
      r.cmd_byte_limit = c->byte_limit;
      r.cmd_deadline_lo = (uint32_t)c->deadline;
      r.cmd_deadline_hi = (uint32_t)(c->deadline >> 32);
      r.cmd_ppdu_limit = c->ppdu_limit;
      r.cmd_send_n_count = c->send_n_count;
      r.cmd_send_n_reason = c->send_n_reason;
      r.cmd_flags = c->flags;
      r.cmd_ring_seq_word = c->ring_seq_word;
      tx_hist_ring_put(ring, &r, sizeof r);
      return;
    }
    memset(&r.cmd_txop, 0, sizeof r - offsetof(tx_seq_hist_rec, cmd_txop));
    tx_hist_ring_put(ring, &r, sizeof r);
    return;
  }
  tx_hist_ring_put(ring, &r, offsetof(tx_seq_hist_rec, ppdus_done));
}
