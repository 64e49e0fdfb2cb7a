// The transmit scheduler's picks as the pdev's debug histories show them.
//
// A pick that becomes a sequence (posted, or waiting behind the queue's
// posted sequences) leaves a run record (operation 2, with its TID) in the
// scheduler history of its queue; the sequence's allocation just before it
// leaves a sequence-history record (event 1) that holds the scheduling
// record as the scheduler filled it. The log reads both rings as a
// debugger would, from the bytes: the run record's event counter at 0, the
// operation at 4 and the TID at 16; the sequence record's event counter at
// 0, the event at 4 and the scheduling record's fields from byte 92 on
// (zn_wal_tx_send.h gives the layout).
//
// The rings are short; the log reads them after every step that may pick
// (Sync) and fails the test when a ring wrapped between two reads.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/tx/tx_hist_ring.h"
#include "wal/datapath/tx/tx_send.h"

namespace tx_test {

class TxPickLog {
 public:
  struct Pick {
    uint32_t counter;   // the run record's event counter
    uint32_t queue;     // the scheduler queue
    uint32_t tid_word;  // low 32 bits of the TID's address
    bool have_cmd;      // the allocation record was found
    tx_sched_cmd cmd;   // the scheduling record at the allocation
  };

  // Forgets the picks so far: only later ones are logged.
  void Start(const wal_tx_pdev* ctx) {
    ctx_ = ctx;
    picks_.clear();
    base_ = 0;
    for (uint32_t q = 0; q < TX_SEND_LOGICAL_QUEUES; ++q) {
      cursor_[q] = next(&ctx->sched_hist[q]);
      for (const tx_hist_ring* r : {&ctx->sched_hist[q], &ctx->seq_hist[q]})
        if (const uint8_t* newest = tx_hist_ring_recent(r, 0)) base_ = newer(base_, le32(newest));
    }
    for (uint32_t& l : last_run_) l = base_;
  }

  // Reads the run records written since the last read.
  void Sync() {
    if (!ctx_) return;
    std::vector<Pick> fresh;
    for (uint32_t q = 0; q < TX_SEND_LOGICAL_QUEUES; ++q) {
      const tx_hist_ring* ring = &ctx_->sched_hist[q];
      const uint32_t n = next(ring);
      if (n - cursor_[q] > ring->size) ADD_FAILURE() << "scheduler history of queue " << q << " wrapped";
      for (uint32_t i = n - cursor_[q] > ring->size ? n - ring->size : cursor_[q]; i != n; ++i) {
        const uint8_t* r = tx_hist_ring_recent(ring, n - 1 - i);
        if (!r || le32(r + 4) != kRunOp) continue;
        Pick p{le32(r), q, le32(r + 16), false, {}};
        p.have_cmd = alloc_cmd(q, p.counter, &p.cmd);
        last_run_[q] = p.counter;
        fresh.push_back(p);
      }
      cursor_[q] = n;
    }
    // In the order of the event counter across the queues.
    std::sort(fresh.begin(), fresh.end(),
              [](const Pick& a, const Pick& b) { return (int32_t)(a.counter - b.counter) < 0; });
    picks_.insert(picks_.end(), fresh.begin(), fresh.end());
  }

  const std::vector<Pick>& picks() {
    Sync();
    return picks_;
  }
  uint32_t count() { return (uint32_t)picks().size(); }
  // The scheduling record of pick `i` (counted from Start) as allocated.
  tx_sched_cmd cmd(uint32_t i) {
    const std::vector<Pick>& v = picks();
    if (i >= v.size()) {
      ADD_FAILURE() << "no pick " << i << " (" << v.size() << " picks)";
      return {};
    }
    EXPECT_TRUE(v[i].have_cmd) << "the allocation record of pick " << i << " is gone";
    return v[i].cmd;
  }
  tx_sched_cmd last_cmd() { return cmd(count() - 1); }
  // The TIDs picked, oldest first (a TID not in `known` as null).
  std::vector<wal_peer_tid*> tids(const std::vector<wal_peer_tid*>& known) {
    std::vector<wal_peer_tid*> v;
    for (const Pick& p : picks()) {
      wal_peer_tid* t = nullptr;
      for (wal_peer_tid* k : known)
        if ((uint32_t)(uintptr_t)k == p.tid_word) t = k;
      v.push_back(t);
    }
    return v;
  }

 private:
  static constexpr uint32_t kRunOp = 2, kAllocEvent = 1;
  static uint32_t le32(const uint8_t* b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  }
  static uint16_t le16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }
  static uint32_t next(const tx_hist_ring* r) { return __atomic_load_n(&r->next, __ATOMIC_RELAXED); }
  static uint32_t newer(uint32_t a, uint32_t b) { return (int32_t)(b - a) > 0 ? b : a; }

  // The newest allocation record of queue `q` written before the run
  // record `run` and after the queue's previous run record: the pick's own.
  bool alloc_cmd(uint32_t q, uint32_t run, tx_sched_cmd* out) const {
    const tx_hist_ring* ring = &ctx_->seq_hist[q];
    for (uint32_t back = 0;; ++back) {
      const uint8_t* r = tx_hist_ring_recent(ring, back);
      if (!r) return false;
      const uint32_t counter = le32(r);
      if ((int32_t)(counter - last_run_[q]) <= 0) return false;
      if ((int32_t)(counter - run) >= 0 || le32(r + 4) != kAllocEvent) continue;
      out->txop_budget = le16(r + 92);
      out->deadline_kind = r[94];
      out->n_users = r[95] & 0x7f;
      out->mu = r[95] >> 7;
      out->byte_limit = le32(r + 96);
      out->deadline = (uint64_t)le32(r + 100) | (uint64_t)le32(r + 104) << 32;
      out->ppdu_limit = le16(r + 108);
      out->send_n_count = le16(r + 110);
      out->send_n_reason = le16(r + 112);
      out->flags = le16(r + 114);
      out->ring_seq_word = le32(r + 116);
      return true;
    }
  }

  const wal_tx_pdev* ctx_ = nullptr;
  std::vector<Pick> picks_;
  uint32_t cursor_[TX_SEND_LOGICAL_QUEUES] = {};
  uint32_t last_run_[TX_SEND_LOGICAL_QUEUES] = {};
  uint32_t base_ = 0;
};

}  // namespace tx_test
