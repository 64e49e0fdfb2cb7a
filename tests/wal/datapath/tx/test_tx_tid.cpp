// Per-TID transmit state: the initial state, the block-ack window set-up,
// PN reservation (across the low-half wrap and with a PN step), the deltas
// and the credit, the contiguity and continuity checks, and the
// completion-pending lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "tests/wal/wal_test_util.h"
#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

namespace {

constexpr uint64_t kMax = ~0ull;

// A peer with one TID context on a pdev of one MAC: the records alone.
class TxTidPn : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    pdev_->mac_ctx = &mac_;
    vdev_->tx_fixed_rate = 0xff;
    peer_->pdev = pdev_.get();
    peer_->vdev = vdev_.get();
    cmnos_rmutex_init(&peer_->lock);
    peer_->ppn_lo = 1;
    tid_ = make_tid(0);
  }
  wal_peer_tid* make_tid(uint32_t num) {
    auto* t = new wal_peer_tid{};
    t->peer = peer_.get();
    t->tid_word = (uint16_t)num;
    cmnos_rmutex_init(&t->lock);
    t->next = peer_->active_head;
    peer_->active_head = t;
    tx_send_tid_init(t);
    return t;
  }
  void TearDown() override {
    for (wal_peer_tid* t = peer_->active_head; t;) {
      wal_peer_tid* n = t->next;
      delete t;
      t = n;
    }
  }
  void set_ppn(uint64_t hi, uint64_t lo) { peer_->ppn_hi = hi, peer_->ppn_lo = lo; }
  // Runs `body` on a plain thread; true when it asserted in `fn`.
  static bool asserts(std::function<void()> body, const char* fn) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "tid_test"));
    return sim::fatal_count() == before + 1 && std::string(cmnos_assert_reason()).find(fn) != std::string::npos;
  }
  whal_mac_ctx mac_{};
  std::unique_ptr<wal_pdev> pdev_ = std::make_unique<wal_pdev>();
  std::unique_ptr<wal_vdev> vdev_ = std::make_unique<wal_vdev>();
  std::unique_ptr<wal_peer> peer_ = std::make_unique<wal_peer>();
  wal_peer_tid* tid_ = nullptr;
};

TEST_F(TxTidPn, NewTidState) {
  const wal_peer_tid* t = tid_;
  EXPECT_EQ(0u, t->fpn_hi);
  EXPECT_EQ(1u, t->fpn_lo);
  EXPECT_EQ(0u, t->lpn_hi);
  EXPECT_EQ(1u, t->lpn_lo);
  EXPECT_EQ(256u, tx_send_compute_pn_credit(t));
  EXPECT_EQ(2u, t->win_size);
  EXPECT_EQ(2u, t->free_slots);
  EXPECT_EQ(kMax, t->win_bitmap);
  EXPECT_EQ(0u, t->out_bitmap);
  EXPECT_EQ(1u, t->tx_flag_byte & 1);
  EXPECT_EQ(&t->q_head, t->q_tail) << "an empty queue's tail link is its head";
  EXPECT_EQ(0u, wal_tid_get_pending_count(t, 0));
  // A QoS TID gives the peer the 3200-byte A-MSDU limit; no fixed rate, no effective limit.
  EXPECT_EQ(3200u, peer_->amsdu_limit);
  EXPECT_EQ(0u, peer_->amsdu_eff);
}

TEST_F(TxTidPn, AmsduLimitsByTidAndFixedRate) {
  peer_->amsdu_limit = 0;
  make_tid(17);
  EXPECT_EQ(0u, peer_->amsdu_limit) << "TIDs above 15 leave the limit";
  vdev_->tx_fixed_rate = 5;
  peer_->amsdu_limit = 1500;
  make_tid(1);
  EXPECT_EQ(1500u, peer_->amsdu_eff);
  EXPECT_EQ(1500u, peer_->amsdu_limit);
}

TEST_F(TxTidPn, BlockAckWindowSetUp) {
  struct Case {
    const char* what;
    uint8_t cap, mode;
    uint32_t size, enable, mark, tid_mask;
    uint32_t want_size;
    bool ba, pdev_mark;
  };
  const Case cases[] = {
      {"Size64", 0, 0, 64, 1, 0, 0, 64, true, false},
      {"Size1NoAggregation", 0, 0, 1, 1, 0, 0, 1, false, false},
      {"CapBit5Mode2CutTo32", 0x20, 2, 64, 1, 0, 0, 32, true, false},
      {"CapBit5Mode3Keeps64", 0x20, 3, 64, 1, 0, 0, 64, true, false},
      {"AboveTheBitmapCutTo64", 0, 0, 100, 1, 0, 0, 64, true, false},
      {"Disable", 0, 0, 64, 0, 0, 0, 2, false, false},
      {"PdevMarkFromTheMask", 0, 0, 8, 1, 1, 1, 8, true, true},
      {"PdevMarkNotInTheMask", 0, 0, 8, 1, 1, 2, 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_->assoc_cap = c.cap;
    peer_->assoc_mode = c.mode;
    pdev_->tx_tid_mask = c.tid_mask;
    tid_->win_bitmap = 0x5;
    tid_->out_bitmap = 0x3;
    tid_->sched_flags = 1u << 13 | 1u << 3;
    EXPECT_EQ(0u, tx_send_set_tid_ba_window(peer_.get(), 0, 100, c.size, c.enable, c.mark));
    EXPECT_EQ(c.want_size, tid_->win_size);
    EXPECT_EQ(c.want_size, tid_->free_slots);
    EXPECT_EQ(c.ba, (tid_->sched_flags >> 2 & 1) != 0);
    EXPECT_EQ(c.pdev_mark, (tid_->sched_flags >> 3 & 1) != 0);
    EXPECT_EQ(kMax, tid_->win_bitmap);
    EXPECT_EQ(0u, tid_->out_bitmap);
    if (c.enable) {
      EXPECT_EQ(100u, tid_->win_start);
    }
    EXPECT_EQ(c.enable ? 1u : 0u, tid_->sched_flags >> 13 & 1) << "a disable clears the due block-ack request";
  }
  EXPECT_EQ(1u, tx_send_set_tid_ba_window(peer_.get(), 5, 0, 8, 1, 0)) << "no context for TID 5";
}

// Reserving from an empty window starts it at the peer PN; the LPN is the
// last PN given, the peer PN the next.
TEST_F(TxTidPn, ReservationFromAnEmptyWindow) {
  set_ppn(0, 7);
  tx_send_update_tid_pn(tid_, 5);
  EXPECT_EQ(7u, tid_->fpn_lo);
  EXPECT_EQ(0x1fu, tid_->pn_bitmap[0]);
  EXPECT_EQ(11u, tid_->lpn_lo);
  EXPECT_EQ(12u, peer_->ppn_lo);
  EXPECT_EQ(1u, tx_send_compute_ppn_lpn_delta(tid_)) << "no other PN used since";
  EXPECT_EQ(5u, tx_send_compute_ppn_fpn_delta(tid_));
  EXPECT_EQ(251u, tx_send_compute_pn_credit(tid_));
  // Another TID of the peer takes two: the gap shows in this TID's delta.
  peer_->ppn_lo += 2;
  EXPECT_EQ(3u, tx_send_compute_ppn_lpn_delta(tid_));
  tx_send_update_tid_pn(tid_, 1);
  EXPECT_EQ(0x1fu | 1u << 7, tid_->pn_bitmap[0]);
}

// 10 PNs at slot 60: bits 60-63 of word 0 and 0-5 of word 1.
TEST_F(TxTidPn, ReservationSpillsIntoTheNextWord) {
  tid_->pn_bitmap[0] = 1;
  set_ppn(0, 61);
  tx_send_update_tid_pn(tid_, 10);
  EXPECT_EQ(1ull | 0xfull << 60, tid_->pn_bitmap[0]);
  EXPECT_EQ(0x3fu, tid_->pn_bitmap[1]);
  EXPECT_EQ(70u, tid_->lpn_lo);
  EXPECT_EQ(71u, peer_->ppn_lo);
}

// LPN = (h, 2^64 - 1): the next PN is (h + 1, 0), a delta of 1 across the wrap.
TEST_F(TxTidPn, ReservationAcrossTheLowHalfWrap) {
  set_ppn(3, kMax);
  tx_send_update_tid_pn(tid_, 1);
  EXPECT_EQ(3u, tid_->lpn_hi);
  EXPECT_EQ(kMax, tid_->lpn_lo);
  EXPECT_EQ(4u, peer_->ppn_hi);
  EXPECT_EQ(0u, peer_->ppn_lo);
  EXPECT_EQ(1u, tx_send_compute_ppn_lpn_delta(tid_));
  EXPECT_EQ(255u, tx_send_compute_pn_credit(tid_));
  tx_send_update_tid_pn(tid_, 3);
  EXPECT_EQ(0xfu, tid_->pn_bitmap[0]);
  EXPECT_EQ(4u, tid_->lpn_hi);
  EXPECT_EQ(2u, tid_->lpn_lo);
  EXPECT_EQ(3u, peer_->ppn_lo);
  EXPECT_EQ(4u, tx_send_compute_ppn_fpn_delta(tid_));
}

// A PN step of 2^2: slots are PNs shifted right by 2.
TEST_F(TxTidPn, ReservationWithAPnStep) {
  mac_.pn_step_exp = 2;
  set_ppn(0, 4);
  tx_send_update_tid_pn(tid_, 3);
  EXPECT_EQ(12u, tid_->lpn_lo);
  EXPECT_EQ(16u, peer_->ppn_lo);
  EXPECT_EQ(0x7u, tid_->pn_bitmap[0]);
  EXPECT_EQ(12u, tx_send_compute_ppn_fpn_delta(tid_));
  EXPECT_EQ(253u, tx_send_compute_pn_credit(tid_));
}

TEST_F(TxTidPn, DeltasAndCreditAtTheirLimits) {
  tid_->pn_bitmap[0] = 1;
  // 256 slots from the FPN: no credit left.
  set_ppn(0, 1 + 256);
  EXPECT_EQ(0u, tx_send_compute_pn_credit(tid_));
  set_ppn(0, 1 + 255);
  EXPECT_EQ(1u, tx_send_compute_pn_credit(tid_));
  // A peer PN more than one high-half step ahead: the invalid delta, no credit.
  set_ppn(2, 0);
  EXPECT_EQ(1ull << 63, tx_send_compute_ppn_fpn_delta(tid_));
  EXPECT_EQ(1ull << 63, tx_send_compute_ppn_lpn_delta(tid_));
  EXPECT_EQ(0u, tx_send_compute_pn_credit(tid_));
  // One step ahead with the low half past the FPN's: the halves disagree.
  set_ppn(1, 5);
  EXPECT_TRUE(asserts([this] { tx_send_compute_ppn_fpn_delta(tid_); }, "tx_send_compute_ppn_fpn_delta"));
}

TEST_F(TxTidPn, ResetRestartsTheWindow) {
  set_ppn(0, 40);
  tx_send_update_tid_pn(tid_, 4);
  tx_send_reset_tid_pn(tid_);
  for (uint64_t w : tid_->pn_bitmap) EXPECT_EQ(0u, w);
  EXPECT_EQ(1u, tid_->fpn_lo);
  EXPECT_EQ(1u, tid_->lpn_lo);
  EXPECT_EQ(256u, tx_send_compute_pn_credit(tid_));
  tid_->out_bitmap = 1;
  EXPECT_TRUE(asserts([this] { tx_send_reset_tid_pn(tid_); }, "tx_send_reset_tid_pn"));
}

TEST_F(TxTidPn, ContiguityAfterTheKthSetSlot) {
  tid_->pn_bitmap[0] = 0xf7;  // slots 0-2 and 4-7
  EXPECT_TRUE(tx_send_pn_bitmap_contiguity_check(tid_, 3, 4));   // slots 5-7
  EXPECT_FALSE(tx_send_pn_bitmap_contiguity_check(tid_, 4, 4));  // slot 8 is free
  EXPECT_FALSE(tx_send_pn_bitmap_contiguity_check(tid_, 2, 2));  // slot 3 is free
  // From slot 64 on, into words 1 and 2.
  tid_->pn_bitmap[1] = kMax;
  tid_->pn_bitmap[2] = 0x3;
  EXPECT_TRUE(tx_send_pn_bitmap_contiguity_check(tid_, 66, 64));
  EXPECT_FALSE(tx_send_pn_bitmap_contiguity_check(tid_, 67, 64));
  EXPECT_TRUE(asserts([this] { tx_send_pn_bitmap_contiguity_check(tid_, 193, 64); },
                      "tx_send_pn_bitmap_contiguity_check"))
      << "a run past slot 255";
}

TEST_F(TxTidPn, ContinuityAfterAPpdu) {
  set_ppn(0, 10);
  tx_send_update_tid_pn(tid_, 4);
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 4, 1, 0));
  // Slots beyond the first `count` must follow on.
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 2, 1, 0));
  // The peer PN moved on without this TID.
  peer_->ppn_lo += 1;
  EXPECT_EQ(0u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 4, 1, 0));
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 4, 0, 0)) << "an untracked user";
  wal_peer_tid* mgmt = make_tid(17);
  EXPECT_EQ(0u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), mgmt, 0, 1, 0)) << "TIDs 17 and up";
}

TEST_F(TxTidPn, ContinuityForTheSequenceBuilder) {
  // Nothing marked: the window's lowest window-size positions must be free.
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 2, 1, 1));
  tid_->win_bitmap = ~0ull << 1;
  EXPECT_EQ(0u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 2, 1, 1));
  // Three slots held, window positions 0-2 alike: enough for three.
  tid_->win_bitmap = kMax;
  set_ppn(0, 1);
  tx_send_update_tid_pn(tid_, 3);
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 3, 1, 1));
  // Five wanted: the next free window position (3) must be the FPN's distance to the peer PN.
  EXPECT_EQ(1u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 5, 1, 1));
  peer_->ppn_lo += 1;
  EXPECT_EQ(0u, tx_send_hw_assist_pn_continuity_check(pdev_.get(), tid_, 5, 1, 1));
}

// Completion-pending lists, on a booted lower MAC.
class TxTidPending : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    pool_ = g_wal_soc->tx_soc;
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_NE(nullptr, ctx_);
    tid_.q_tail = &tid_.q_head;
  }
  // An MPDU of `msdus` descriptors chained by index; the first one returned.
  wal_tx_desc* mpdu(uint32_t msdus, uint32_t len, uint32_t flags4 = 0) {
    wal_tx_desc* first = nullptr;
    wal_tx_desc* prev = nullptr;
    for (uint32_t i = 0; i < msdus; ++i) {
      wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
      d->word[0] = 0;
      d->word[12] = 0;
      d->word[4] |= flags4;
      if (prev) prev->word[0] = d->index;
      prev = d;
      if (!first) first = d;
    }
    first->word[11] = len << 16;
    return first;
  }
  static void append(wal_tx_mpdu_list* l, wal_tx_desc* first) {
    *l->tail = first->index;
    l->tail = &first->word[12];
  }
  std::vector<uint32_t> pending_chain(uint32_t kind) const {
    std::vector<uint32_t> v;
    for (wal_tx_desc* d = ctx_->comp_pending[kind].head; d; d = (d->word[0] & 0xffff) ? wal_tx_desc_at(pool_, d->word[0] & 0xffff) : nullptr)
      v.push_back(d->index);
    return v;
  }
  wal_tx_desc_pool* pool_ = nullptr;
  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_peer_tid tid_{};
};

TEST_F(TxTidPending, MpdusJoinOnePendingChain) {
  wal_tx_mpdu_list list{0, nullptr};
  list.tail = &list.head;
  wal_tx_desc* a = mpdu(2, 1600);
  wal_tx_desc* b = mpdu(1, 200, 1u << 20);
  append(&list, a);
  append(&list, b);
  uint32_t plain = 0, local = 0;
  EXPECT_EQ(2u, tx_send_count_mpdus_in_list(&list, &plain, &local));
  EXPECT_EQ(2u, plain);
  EXPECT_EQ(1u, local);
  tid_.pending_descs = 5;
  tid_.desc_count = 3;
  tid_.queued = 1;
  uint32_t queued = 0;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { queued = tx_send_queue_comp_pending_descs(pdev_, &tid_, &list, 0, nullptr); }));
  EXPECT_EQ(2u, queued);
  EXPECT_EQ(0u, list.head);
  EXPECT_EQ(&list.head, list.tail) << "the caller's list is emptied";
  EXPECT_EQ(3u, tid_.pending_descs);
  EXPECT_EQ(0, tid_.desc_count);
  const uint32_t a2 = a->word[0] & 0xffff;
  EXPECT_EQ((std::vector<uint32_t>{a->index, a2, b->index}), pending_chain(0));
  EXPECT_EQ(b, ctx_->comp_pending[0].tail);
  EXPECT_EQ(1u, ctx_->delivery_armed);
  // A second batch is appended to the same list; kind 3 leaves the TID's counts alone.
  wal_tx_mpdu_list more{0, nullptr};
  more.tail = &more.head;
  wal_tx_desc* c = mpdu(1, 100);
  append(&more, c);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_send_queue_comp_pending_descs(pdev_, &tid_, &more, 0, nullptr); }));
  EXPECT_EQ((std::vector<uint32_t>{a->index, a2, b->index, c->index}), pending_chain(0));
  EXPECT_EQ(2u, tid_.pending_descs);
  wal_tx_mpdu_list other{0, nullptr};
  other.tail = &other.head;
  append(&other, mpdu(1, 100));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_send_queue_comp_pending_descs(pdev_, &tid_, &other, 3, nullptr); }));
  EXPECT_EQ(2u, tid_.pending_descs);
  EXPECT_EQ(1u, pending_chain(3).size());
  // An empty list queues nothing.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { queued = tx_send_queue_comp_pending_descs(pdev_, &tid_, &other, 1, nullptr); }));
  EXPECT_EQ(0u, queued);
  EXPECT_EQ(nullptr, ctx_->comp_pending[1].head);
}

TEST_F(TxTidPending, OnlyOnWlanBe) {
  wal_tx_mpdu_list list{0, nullptr};
  list.tail = &list.head;
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { tx_send_queue_comp_pending_descs(pdev_, nullptr, &list, 0, nullptr); }));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("tx_send_queue_comp_pending_descs"));
}

TEST_F(TxTidPending, ACountedListWhoseTailIsItsHeadAsserts) {
  wal_tx_mpdu_list list{0, nullptr};
  list.tail = &list.head;
  list.head = mpdu(1, 10)->index;
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([&] { tx_send_count_mpdus_in_list(&list, nullptr, nullptr); }, "count"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("tx_send_count_mpdus_in_list"));
}

}  // namespace

// Completed MPDUs count in the statistics of the peer's vdev by the TID's
// category (TIDs above 16 in a block of their own), retried ones for kind 0
// only, and kinds 3 and 4 not at all; while the pdev has a capture pool and
// the vdev's capture mode is 3, each MPDU of kinds 0-2 leaves a capture
// record filled from the status record.
TEST_F(TxTidPending, StatisticsAndCaptureOfThePeersVdev) {
  static wal_vdev vdev;
  static wal_peer peer;
  vdev = {};
  peer = {};
  peer.vdev = &vdev;
  tid_.peer = &peer;
  auto queue = [&](uint32_t tid, uint32_t kind, std::vector<std::pair<uint32_t, uint32_t>> mpdus,
                   const uint8_t* status = nullptr) {
    tid_.tid_word = (uint16_t)tid;
    wal_tx_mpdu_list l{0, nullptr};
    l.tail = &l.head;
    for (auto [msdus, len] : mpdus) {
      wal_tx_desc* d = mpdu(msdus, len);
      d->word[7] = 0xabcd1234;
      append(&l, d);
    }
    tid_.pending_descs = 10;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_send_queue_comp_pending_descs(pdev_, &tid_, &l, kind, status); }));
  };
  // TID 5 (video, category 2): two MPDUs, three descriptors, 700 bytes.
  queue(5, 0, {{2, 500}, {1, 200}});
  EXPECT_EQ(2u, vdev.tx_comp_mpdus);
  EXPECT_EQ(700u, peer.tx_comp_bytes);
  EXPECT_EQ(2u, vdev.tx_comp[2].mpdus);
  EXPECT_EQ(2u, vdev.tx_comp[2].mpdus_kind0);
  EXPECT_EQ(3u, vdev.tx_comp[2].descs[0]);
  EXPECT_EQ(700u, vdev.tx_comp[2].bytes[0]);
  // Kind 2 with a status of 3 tries: counted by kind, not as retried.
  uint8_t status[160] = {};
  status[124] = 3;
  queue(3, 2, {{1, 100}}, status);
  EXPECT_EQ(1u, vdev.tx_comp[0].mpdus_kind2);
  EXPECT_EQ(100u, vdev.tx_comp[0].bytes[2]);
  EXPECT_EQ(0u, vdev.tx_comp[0].retried);
  // Kind 0 with that status: retried. TID 9 counts as category 0.
  queue(9, 0, {{1, 100}}, status);
  EXPECT_EQ(1u, vdev.tx_comp[0].retried);
  EXPECT_EQ(2u, vdev.tx_comp[0].mpdus);
  // Kind 1: only the MPDUs and its descriptors and bytes.
  queue(1, 1, {{1, 60}});
  EXPECT_EQ(1u, vdev.tx_comp[1].mpdus);
  EXPECT_EQ(0u, vdev.tx_comp[1].mpdus_kind0 + vdev.tx_comp[1].mpdus_kind2);
  EXPECT_EQ(60u, vdev.tx_comp[1].bytes[1]);
  // TID 18: the block of its own; not the vdev's MPDU count nor the peer's bytes.
  queue(18, 0, {{1, 80}});
  EXPECT_EQ(1u, vdev.tx_comp[4].mpdus);
  EXPECT_EQ(5u, vdev.tx_comp_mpdus);
  EXPECT_EQ(960u, peer.tx_comp_bytes);
  // Kinds 3 and 4 leave every counter alone.
  const wal_vdev_tx_comp_stats before = vdev.tx_comp[2];
  queue(5, 4, {{1, 90}});
  queue(5, 3, {{1, 90}});
  EXPECT_EQ(before.mpdus, vdev.tx_comp[2].mpdus);
  EXPECT_EQ(5u, vdev.tx_comp_mpdus);

  // Capture: nothing without a pool or without mode 3.
  vdev.tx_capture_mode = 3;
  queue(0, 0, {{1, 100}}, status);
  EXPECT_EQ(0u, ctx_->capture_idx[0]);
  pool_ctxt* pool = pool_init_proxy_base(12, 4, 9);
  ASSERT_NE(nullptr, pool);
  tx_send_set_capture_pool(pdev_, pool);
  vdev.tx_capture_mode = 1;
  queue(0, 0, {{1, 100}}, status);
  EXPECT_EQ(0u, ctx_->capture_idx[0]);
  vdev.tx_capture_mode = 3;
  // Status: time 0x11223344 at 152; byte 12 0xb5 (bits 6-7 2, bits 0-3 5,
  // bits 0-2 5, bits 4-5 3); byte 13 0x70 (bits 5-6 3, bit 4 1); byte 21
  // 0x14 (bits 4 and 2); u16 0x01fe at 80 (bits 1-8 0xff); byte 156 0x2a;
  // u16 0x0100 at 10.
  uint8_t st[160] = {};
  st[152] = 0x44, st[153] = 0x33, st[154] = 0x22, st[155] = 0x11;
  st[12] = 0xb5, st[13] = 0x70, st[21] = 0x14, st[80] = 0xfe, st[81] = 0x01, st[156] = 0x2a, st[10] = 0x00, st[11] = 0x01;
  queue(0, 0, {{1, 100}, {1, 100}}, st);
  ASSERT_EQ(2u, ctx_->capture_idx[0]);
  const uint32_t w1 = 2u | 5u << 2 | 5u << 6 | 0xffu << 9 | 3u << 17 | 3u << 19 | 1u << 22 | 1u << 23 | 1u << 24 |
                      0x2au << 26;
  for (uint32_t i = 0; i < 2; ++i) {
    const tx_send_capture_rec* r = ctx_->capture_table[0][i];
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0x11223344u, r->word[0]);
    EXPECT_EQ(w1, r->word[1]);
    EXPECT_EQ(0x1234u | (0x100u + i) << 16, r->word[2]);
  }
  // Without a status record the record is zeros; kinds count apart; kind 3 is not captured.
  queue(0, 2, {{1, 100}});
  ASSERT_EQ(1u, ctx_->capture_idx[2]);
  EXPECT_EQ(0u, ctx_->capture_table[2][0]->word[0] | ctx_->capture_table[2][0]->word[1] |
                    ctx_->capture_table[2][0]->word[2]);
  queue(0, 3, {{1, 100}}, st);
  // The pool spent (four records): the MPDUs complete all the same, uncaptured.
  queue(0, 0, {{1, 100}, {1, 100}}, st);
  EXPECT_EQ(3u, ctx_->capture_idx[0]);
  EXPECT_EQ(2u, pending_chain(2).size());
}
