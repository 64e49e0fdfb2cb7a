// Transmit sequences on an attached pdev: the command lists (plain,
// sounding, block-ack request, the CTS of a two-PPDU pass), the xmit-policy
// counts per queue class, the per-user set-up (PM, More Data, EOSP from the
// send-N reason, byte and MPDU limits), the policy and kind rows, the
// sub-sequence start's flags (send-N, block-ack request, PPDU length
// against the TXOP), the assist termination, the posting loop and its
// repost check, the next queued sequence, and the host's assist mode
// (pdev parameter 18) against the assist disable time.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_allocram.h"
#include "wal/core/obj/wal_txbf.h"
#include "os/cmnos_assert.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

namespace {

constexpr uint32_t kBk = 0, kBe = 1, kVi = 2, kVo = 3;

class TxSeq : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_NE(nullptr, ctx_);
    pool_ = wal_tx_desc_pool_get();
    ASSERT_NE(nullptr, pool_);
    vdev_.pdev = pdev_;
    wal_rc_init_vdev_rc_params(&vdev_);
    vdev_.type = 1;
    peer_.pdev = pdev_;
    peer_.vdev = &vdev_;
    peer_.ppn_lo = 1;
    // The peer's key record lives in device memory: the PPDU's peer entry points at it.
    peer_.key = static_cast<wal_sw_peer_key*>(
        cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, sizeof(wal_sw_peer_key)));
    ASSERT_NE(nullptr, peer_.key);
    memset(peer_.key, 0, sizeof(wal_sw_peer_key));
    cmnos_rmutex_init(&peer_.lock);
    wal_txbf_peer_init(&peer_);  // no CVs yet, as a created peer starts
    free_nodes_ = ctx_->pool_532->free_count;
  }
  void TearDown() override {
    sim::hw::mac::sched::withhold(0, false);
    for (wal_peer_tid* t : tids_) delete t;
  }
  // A learnt rate schedule of one 20 MHz entry at `rix` on `chains`.
  void Sched(uint8_t rix, uint16_t chains) {
    peer_.rate_word |= 1u << 3;  // the association's node update has run
    peer_.rc_sched_active = {};
    peer_.rc_sched_active.count = 1;
    peer_.rc_sched_active.rix[0] = rix;
    peer_.rc_sched_active.flags[0] = chains;
    peer_.rc_sched_active.probe_rix = 0xff;
  }
  // A data TID of class `cls` with a 64-MPDU window and aggregation allowed.
  wal_peer_tid* Tid(uint32_t num, uint32_t cls) {
    auto* t = new wal_peer_tid{};
    tids_.push_back(t);
    t->peer = &peer_;
    t->tid_word = (uint16_t)(num | cls << 5);
    cmnos_rmutex_init(&t->lock);
    tx_send_tid_init(t);
    t->win_size = 64;
    t->free_slots = 64;
    t->sched_flags = 1u << 2;
    return t;
  }
  // Queues MPDUs of the given lengths (descriptor word 4 `w4`).
  void Queue(wal_peer_tid* t, std::initializer_list<uint32_t> lens, uint32_t w4 = 0) {
    for (uint32_t len : lens) {
      wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
      ASSERT_NE(nullptr, d);
      d->word[4] = w4;
      d->word[11] = len << 16;
      d->word[12] = 0;
      *t->q_tail = d->index;
      t->q_tail = &d->word[12];
      ++t->queued;
      ++t->pending_descs;
    }
  }
  wal_txq* Q(uint32_t cls) { return &ctx_->hwq[ctx_->logical_to_hw[cls]]; }
  static tx_sched_cmd Cmd() {
    tx_sched_cmd c{};
    c.byte_limit = 0xfffff;
    c.deadline_kind = 2;
    c.ppdu_limit = 10;
    c.send_n_count = 0xffff;
    c.n_users = 1;
    return c;
  }
  // A sequence allocated and set up for `t`, its sub-sequence started.
  tx_send_seq* Started(wal_peer_tid* t, tx_sched_cmd* c) {
    tx_send_seq* s = tx_send_seq_alloc(ctx_, t, c);
    EXPECT_EQ(0u, tx_send_setup_ppdu_params(pdev_, s, t, 0));
    tx_send_seq_start_sub_sequence(pdev_, &s->sub[0], Q(wal_peer_tid_word(t) >> 5 & 0xf), 0);
    return s;
  }
  // Lets the assist be allowed on `cls`: assist permitted, a long second burst word.
  void AllowAssist(uint32_t cls) {
    ctx_->burst_txop_word |= 1u << 31;
    Q(cls)->burst_copy = 3000;
    Q(cls)->active_dur = 1100;
  }
  static std::vector<uint16_t> Cmds(const tx_send_seq* s) { return {s->cmds, s->cmds + s->n_cmds}; }
  bool Asserts(std::function<void()> body, const char* fn) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "seq_test"));
    return sim::fatal_count() == before + 1 && std::string(cmnos_assert_reason()).find(fn) != std::string::npos;
  }
  tx_sched_ctx* Sched() const { return static_cast<tx_sched_ctx*>(pdev_->tx_sched); }
  // The classes whose scheduler queue is stopped.
  uint32_t StoppedQueues() const {
    uint32_t m = 0;
    for (const tx_sched_queue& q : Sched()->queue)
      if (q.flags & TX_SCHED_Q_STOPPED) m |= 1u << q.txq->cls;
    return m;
  }
  uint32_t Count(uint32_t p, uint32_t cls) const { return ctx_->xmit_policy[p] >> (2 * cls) & 3; }

  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_tx_desc_pool* pool_ = nullptr;
  wal_vdev vdev_{};
  wal_peer peer_{};
  std::vector<wal_peer_tid*> tids_;
  uint32_t free_nodes_ = 0;
};

// The command lists of the cases: a plain data pick, sounding for user 0,
// a block-ack request, a two-PPDU pass of policy 3 (a CTS before the
// jump) and the data-or-CTS command of kind 6.
TEST_F(TxSeq, CommandLists) {
  struct Row {
    const char* name;
    uint32_t policy, kind, sounding, bar;
    std::vector<uint16_t> cmds;
    uint32_t per_pass;
  };
  const Row rows[] = {
      {"plain", 1, 1, 0, 0, {0x97, 0x30A, 0x0B, 0x009}, 1},
      {"sounding", 1, 1, 1, 0, {0x10, 0x01, 0x97, 0x50A, 0x0B, 0x209}, 1},
      {"block-ack request", 1, 1, 0, 1, {0x13, 0x30A, 0x0B, 0x009}, 1},
      {"policy 3 two PPDUs", 3, 4, 0, 0, {0x97, 0x40A, 0x0B, 0x04, 0x009}, 2},
      {"kind 6", 3, 6, 0, 0, {0x96, 0x30A, 0x0B, 0x009}, 2},
      {"kind 2 of policy 1", 1, 2, 0, 0, {0x97, 0x30A, 0x0B, 0x009}, 2},
  };
  for (const Row& r : rows) {
    wal_peer_tid* t = Tid(0, kBe);
    if (r.bar) t->sched_flags |= 1u << 13;
    tx_sched_cmd c = Cmd();
    tx_send_seq* s = tx_send_seq_alloc(ctx_, t, &c);
    s->user[0].tid = t;
    s->policy = r.policy;
    s->kind = r.kind;
    if (r.sounding) s->sub[0].rate[0].flags |= TX_RATE_F_SOUNDING;
    if (r.bar) s->sub[0].flags |= 1u << 7;
    tx_send_seq_construct_sequence(s);
    EXPECT_EQ(r.cmds, Cmds(s)) << r.name;
    EXPECT_EQ(r.per_pass, s->ppdus_per_pass) << r.name;
    if (r.bar) {
      EXPECT_EQ(0u, c.ppdu_limit) << r.name;
    }
    s->user[0].tid = nullptr;
    tx_send_seq_free(ctx_, s);
  }
  EXPECT_EQ(free_nodes_, ctx_->pool_532->free_count);
}

// Counts per class: two sequences of one policy on a class, a third is an
// assert; clearing gives the count back; the policy's effects on the
// scheduler command and the MPDU limit.
TEST_F(TxSeq, XmitPolicyCounts) {
  wal_peer_tid* t = Tid(0, kVi);
  Queue(t, {1000});
  tx_sched_cmd c[3] = {Cmd(), Cmd(), Cmd()};
  tx_send_seq* s[3];
  for (uint32_t i = 0; i < 3; ++i) {
    s[i] = tx_send_seq_alloc(ctx_, t, &c[i]);
    s[i]->user[0].tid = t;
    s[i]->sub[0].policy = i == 2 ? 2 : 4;
  }
  s[0]->sub[0].kind = 1;
  tx_send_seq_set_xmit_policy(pdev_, Q(kVi), s[0]);
  tx_send_seq_set_xmit_policy(pdev_, Q(kVi), s[1]);
  EXPECT_EQ(2u, Count(4, kVi));
  EXPECT_EQ(0x11u, c[0].flags & 0x11);
  EXPECT_EQ(64u, s[0]->mpdu_limit);       // min(assisted limit, 2 x 64)
  EXPECT_EQ(64u, s[0]->mpdu_limit_copy);  // the TID's maximum at allocation
  EXPECT_TRUE(Asserts([&] { tx_send_seq_set_xmit_policy(pdev_, Q(kVi), s[1]); }, "tx_send_seq_set_xmit_policy"));
  tx_send_seq_set_xmit_policy(pdev_, Q(kVi), s[2]);
  EXPECT_EQ(4u, c[2].ppdu_limit);          // policy 2
  EXPECT_EQ(1u, Count(2, kVi));
  tx_send_seq_clr_xmit_policy(pdev_, kVi, s[0]);
  EXPECT_EQ(1u, Count(4, kVi));
  EXPECT_EQ(0u, s[0]->policy);
  tx_send_seq_clr_xmit_policy(pdev_, kVi, s[0]);  // policy 0: nothing to give back
  EXPECT_EQ(1u, Count(4, kVi));
  // Policy 1 limits the sequence to one PPDU unless its kind is 2.
  tx_sched_cmd c1 = Cmd(), c2 = Cmd();
  tx_send_seq* p1 = tx_send_seq_alloc(ctx_, t, &c1);
  tx_send_seq* p2 = tx_send_seq_alloc(ctx_, t, &c2);
  p1->user[0].tid = p2->user[0].tid = t;
  p1->sub[0].policy = p2->sub[0].policy = 1;
  p1->sub[0].kind = 1;
  p2->sub[0].kind = 2;
  tx_send_seq_set_xmit_policy(pdev_, Q(kBe), p1);
  tx_send_seq_set_xmit_policy(pdev_, Q(kBe), p2);
  EXPECT_EQ(1u, c1.ppdu_limit);
  EXPECT_EQ(10u, c2.ppdu_limit);
  EXPECT_EQ(0u, c1.flags & 0x11);
}

// The kind of each policy (the table of the sub-sequence start).
TEST_F(TxSeq, PolicyAndKindRows) {
  struct Row {
    uint32_t policy, cls, not_aggr, assist_state, kind;
  };
  const Row rows[] = {
      {1, kBe, 0, 0, 1}, {1, kBe, 1, 0, 2}, {1, 6, 1, 0, 1}, {2, kBe, 0, 0, 3}, {6, kBe, 0, 0, 9},
      {5, kBe, 1, 0, 8}, {3, kBe, 1, 0, 5}, {3, kBe, 0, 3, 6}, {5, kBe, 0, 2, 8}, {3, kBe, 0, 2, 5},
      {3, kBe, 0, 0, 4}, {5, kVo, 0, 1, 8},
  };
  tx_sched_cmd c = Cmd();
  for (const Row& r : rows) {
    tx_send_sub_seq sub{};
    tx_send_seq seq{};
    seq.cmd = &c;
    sub.seq = &seq;
    sub.policy = r.policy;
    sub.flags = r.not_aggr ? 1u << 1 : 0;
    ctx_->assist_state = r.assist_state;
    tx_send_seq_set_ppdu_seq(ctx_, &sub, Q(r.cls));
    EXPECT_EQ(r.kind, sub.kind) << "policy " << r.policy << " class " << r.cls << " state " << r.assist_state;
  }
  ctx_->assist_state = 0;
  tx_send_sub_seq sub{};
  sub.policy = 1;
  sub.flags = 1;  // sounding needs policy 3 or 5
  EXPECT_TRUE(Asserts([&] { tx_send_seq_set_ppdu_seq(ctx_, &sub, Q(kBe)); }, "tx_send_seq_set_ppdu_seq"));
}

// The user set-up: flags from the peer's words, PM, More Data and EOSP of
// a send-N pick, the byte limit from the A-MPDU exponent, the MPDU limit,
// and an empty TID abandoning the pick.
TEST_F(TxSeq, UserSetUp) {
  peer_.tx_flag_words[0] = 0x4001;
  peer_.tx_flag_words[1] = 0x0100;
  peer_.assoc_word = 5u << 7 | 3u << 19;
  peer_.ampdu_exp = 3;
  wal_peer_tid* t = Tid(5, kVi);
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = tx_send_seq_alloc(ctx_, t, &c);
  EXPECT_EQ(1u, tx_send_setup_ppdu_params(pdev_, s, t, 0));  // nothing queued
  EXPECT_EQ(0u, t->seq_users);
  Queue(t, {1500, 1500}, 1u << 23);  // no PN tracking
  ASSERT_EQ(0u, tx_send_setup_ppdu_params(pdev_, s, t, 0));
  const tx_send_seq_user& u = s->user[0];
  EXPECT_EQ(5u, u.aid);
  EXPECT_EQ(3u, u.sta_idx);
  EXPECT_EQ(0x0081u, u.params[0] & 0xffff);         // QoS bit 7, PN tracking cleared
  EXPECT_EQ(0x0105u, u.params[0] >> 16);            // TID 5 in the second half
  EXPECT_EQ(1u << 25, u.params[2]);                 // aggregated
  EXPECT_EQ((1u << 16) - 1, u.params[7]);           // 2^(13+3) - 1 bytes
  EXPECT_EQ(64u, u.mpdu_limit);
  EXPECT_EQ(1u, t->seq_users);
  tx_send_seq_free(ctx_, s);
  EXPECT_EQ(0u, t->seq_users);

  // A paused TID served on its send-N credit: full (limit = count) sets
  // More Data from reason bit 1 and EOSP from bit 2; short of it, More
  // Data from bit 0. The peer's PM bit sets the PM flag.
  struct Row {
    uint32_t count, reason, more_data, eosp;
  };
  const Row rows[] = {{4, 0x6, 1, 1}, {4, 0x2, 1, 0}, {4, 0x1, 0, 0}, {100, 0x1, 1, 0}, {100, 0x6, 0, 0}};
  peer_.flag_word |= 1u << 30;
  t->sched_flags |= 1u << 1;
  t->free_slots = 4;
  for (const Row& r : rows) {
    tx_sched_cmd cn = Cmd();
    cn.send_n_count = (uint16_t)r.count;
    cn.send_n_reason = (uint16_t)r.reason;
    tx_send_seq* sn = tx_send_seq_alloc(ctx_, t, &cn);
    ASSERT_EQ(0u, tx_send_setup_ppdu_params(pdev_, sn, t, 0));
    const uint32_t w0 = sn->user[0].params[0];
    EXPECT_EQ(1u, w0 >> 12 & 1) << r.count << " " << r.reason;
    EXPECT_EQ(r.more_data, w0 >> 13 & 1) << r.count << " " << r.reason;
    EXPECT_EQ(r.eosp, w0 >> 20 & 1) << r.count << " " << r.reason;
    tx_send_seq_free(ctx_, sn);
  }
}

// A local frame at the head of the TID carries its own header: while the
// peer's PM bit is set its PM bit is set (station vdev), a send-N pick
// writes More Data and, when full, the QoS EOSP bit into the frame, and the
// user's flag word is the frame's frame control. A stored header word gets
// the PM bit alone; a frame marked by descriptor word 4 bit 24 keeps the
// peer's flag words; on an access point the frame's PM bit is left as sent.
TEST_F(TxSeq, LocalFrameHeaderTakesPmMoreDataAndEosp) {
  constexpr uint8_t kToDs = 0x01, kPm = 0x10, kMoreData = 0x20, kEosp = 0x10;
  constexpr uint32_t kLocalMark = 1u << 20, kBit24 = 1u << 24;
  peer_.tx_flag_words[0] = 0x0001;
  wal_peer_tid* t = Tid(0, kBe);
  const uint16_t li = pool_->local_count;  // a local descriptor no sender holds here
  wal_local_frag_desc* l = wal_local_frag_desc_at(pool_, li);
  const wal_local_frag_desc saved = *l;
  uint8_t qos_null[26] = {0xc8, kToDs};
  auto queue_local = [&](uint32_t w4) {
    wal_tx_desc* d = tx_send_alloc_wal_tx_desc(pool_, 1);
    ASSERT_NE(nullptr, d);
    d->word[4] = w4;
    wal_tx_desc_set_msdu_id(d, li);
    d->word[11] = 30u << 16;
    d->word[12] = 0;
    *t->q_tail = d->index;
    t->q_tail = &d->word[12];
    ++t->queued;
    ++t->pending_descs;
  };
  auto user_flags = [&](tx_sched_cmd* c) {
    tx_send_seq* s = tx_send_seq_alloc(ctx_, t, c);
    EXPECT_EQ(0u, tx_send_setup_ppdu_params(pdev_, s, t, 0));
    const uint32_t w0 = s->user[0].params[0];
    tx_send_seq_free(ctx_, s);
    return w0;
  };
  *l = {};
  l->flag_word = 1;  // the buffer is valid
  l->frame = qos_null;
  l->len_word = (uint32_t)sizeof qos_null << 16;
  queue_local(kLocalMark);
  peer_.flag_word |= 1u << 30;
  t->sched_flags |= 1u << 1;  // served on its send-N credit
  t->free_slots = 4;
  struct Row {
    uint32_t count, reason;
    bool more_data, eosp;
  } rows[] = {{4, 0x6, true, true}, {4, 0x2, true, false}, {4, 0x1, false, false}, {100, 0x1, true, false},
              {100, 0x6, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.count << " " << r.reason);
    qos_null[1] = kToDs | kMoreData;
    qos_null[24] = r.eosp ? 0 : kEosp;
    tx_sched_cmd c = Cmd();
    c.send_n_count = (uint16_t)r.count;
    c.send_n_reason = (uint16_t)r.reason;
    const uint32_t w0 = user_flags(&c);
    EXPECT_EQ(kPm, qos_null[1] & kPm);
    EXPECT_EQ(r.more_data ? kMoreData : 0, qos_null[1] & kMoreData);
    if (r.count == 4) {
      EXPECT_EQ(r.eosp ? kEosp : 0, qos_null[24] & kEosp);
    }
    EXPECT_EQ((uint32_t)(0xc8 | qos_null[1] << 8), w0 & 0xffff) << "the frame's frame control";
    if (r.count == 4) {
      EXPECT_EQ(r.eosp ? 1u : 0u, w0 >> 20 & 1);
    }
  }
  // Not a send-N pick and no PM bit: the frame goes as its sender built it.
  peer_.flag_word &= ~(1u << 30);
  t->sched_flags &= ~(1u << 1);
  qos_null[1] = kToDs;
  tx_sched_cmd c = Cmd();
  EXPECT_EQ((uint32_t)(0xc8 | kToDs << 8), user_flags(&c) & 0xffff);
  // The stored header word of a frame without a buffer: the PM bit only.
  peer_.flag_word |= 1u << 30;
  l->flag_word = 1u << 1;
  l->frame_control = 0x0148;  // Null data to the DS
  EXPECT_EQ(0x1148u, user_flags(&c) & 0xffff);
  EXPECT_EQ(0x1148u, l->frame_control);
  // Word 4 bit 24: the peer's flag words, QoS and PM, not the frame.
  l->flag_word = 1;
  t->q_head = 0;
  t->q_tail = &t->q_head;
  t->queued = t->pending_descs = 0;
  queue_local(kLocalMark | kBit24);
  qos_null[1] = kToDs;
  EXPECT_EQ(0x1081u, user_flags(&c) & 0xffff);
  EXPECT_EQ(kToDs, qos_null[1]);
  // An access point's frames keep the PM bit their sender gave.
  vdev_.type = 0;
  t->q_head = 0;
  t->q_tail = &t->q_head;
  t->queued = t->pending_descs = 0;
  queue_local(kLocalMark);
  qos_null[1] = kToDs;
  EXPECT_EQ((uint32_t)(0xc8 | kToDs << 8), user_flags(&c) & 0xffff);
  vdev_.type = 1;
  *l = saved;
  EXPECT_EQ(0, sim::fatal_count());
}

// Sub-sequence start: a send-N pick gets policy 1 (3 when it needs
// sounding), a block-ack request due gets bit 7 and policy 1.
TEST_F(TxSeq, SendNAndBlockAckRequestPolicies) {
  AllowAssist(kBe);
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {1500});
  t->send_n_count = 3;
  struct Row {
    const char* name;
    uint32_t reason, bar, no_cv, policy, flag;
  };
  const Row rows[] = {
      {"send-N", 0x8000, 0, 0, 1, 1u << 8},
      {"send-N sounding", 0x8000, 0, 1, 3, 1u << 8 | 1u},
      {"block-ack request", 0, 1, 0, 1, 1u << 7},
  };
  for (const Row& r : rows) {
    vdev_.txbf_bw_mask = r.no_cv ? 1 : 0;
    t->sched_flags = (1u << 2) | (r.bar ? 1u << 13 : 0);
    tx_sched_cmd c = Cmd();
    c.send_n_reason = (uint16_t)r.reason;
    tx_send_seq* s = Started(t, &c);
    EXPECT_EQ(r.policy, s->sub[0].policy) << r.name;
    EXPECT_EQ(r.flag, s->sub[0].flags & r.flag) << r.name;
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
}

// PPDU length against a budget of 1000 bytes at an HT rate with assist allowed.
TEST_F(TxSeq, FirstMpdusAgainstTheLengthBudget) {
  AllowAssist(kBe);
  Sched(20, 0x3);  // HT20 MCS 0, two streams on the pdev's two chains
  pdev_->rc.tx_chainmask[0] = pdev_->rc.tx_chainmask[1] = 0x3;
  struct Row {
    std::initializer_list<uint32_t> lens;
    uint32_t flag;
    uint32_t assist;
  };
  const Row rows[] = {{{1200}, 1u << 16, 1}, {{1500}, 1u << 15, 0}, {{800, 300}, 1u << 17, 1}, {{800, 100}, 0, 1}};
  for (const Row& r : rows) {
    wal_peer_tid* t = Tid(0, kBe);
    Queue(t, r.lens);
    tx_sched_cmd c = Cmd();
    c.byte_limit = 1000;  // below what the rate carries in the duration: the budget
    tx_send_seq* s = Started(t, &c);
    EXPECT_EQ(r.flag, s->sub[0].flags & (7u << 15)) << *r.lens.begin();
    EXPECT_EQ(r.assist, s->sub[0].assist_allowed) << *r.lens.begin();
    EXPECT_EQ(1u << 10, s->sub[0].flags & 1u << 10);
    if (r.assist) {
      EXPECT_EQ(5u, s->sub[0].policy);
    }
    EXPECT_EQ(r.assist ? 3000u : 0u, c.txop_budget);  // the second burst word while assist is allowed
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
}

// With assisted sequences posted on class 0 and an assist mode other than
// 2, a pick on class 2 ends class 0's current and queued sequences (abort
// state 7), stops every queue for requester 2 and sends nothing now; a
// second pick meanwhile sends nothing either. Held (mode 2), the pick goes on.
TEST_F(TxSeq, AssistTermination) {
  wal_peer_tid* bk = Tid(1, kBk);
  tx_sched_cmd cb[2] = {Cmd(), Cmd()};
  tx_send_seq* run = tx_send_seq_alloc(ctx_, bk, &cb[0]);
  tx_send_seq* behind = tx_send_seq_alloc(ctx_, bk, &cb[1]);
  run->next = behind;
  Q(kBk)->seq_head = run;
  Q(kBk)->cur_seq = run;
  ctx_->xmit_policy[6] = 2u << (2 * kBk);
  wal_peer_tid* vi = Tid(5, kVi);
  Queue(vi, {1500});
  for (uint32_t mode : {1u, 0u}) {
    run->abort_state = behind->abort_state = 0;
    tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, 2);
    wal_tx_send_set_sched_hold_mode(pdev_, mode);
    tx_sched_cmd c = Cmd();
    tx_send_seq* s = Started(vi, &c);
    EXPECT_EQ(0u, s->sub[0].policy) << mode;
    EXPECT_EQ(7u, run->abort_state) << mode;
    EXPECT_EQ(7u, behind->abort_state) << mode;
    EXPECT_EQ(1u << 2, Sched()->stop_mask) << mode;  // stopped for requester 2
    EXPECT_EQ(0x7ffu, StoppedQueues());
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
    // Already terminating: nothing sent, no second stop.
    tx_sched_cmd c2 = Cmd();
    s = Started(vi, &c2);
    EXPECT_EQ(0u, s->sub[0].policy) << mode;
    EXPECT_EQ(1u << 2, Sched()->stop_mask) << mode;
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
  run->abort_state = behind->abort_state = 0;
  tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, 2);
  wal_tx_send_set_sched_hold_mode(pdev_, 2);
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = Started(vi, &c);
  EXPECT_EQ(1u, s->sub[0].policy);
  EXPECT_EQ(0u, run->abort_state);
  EXPECT_EQ(0u, Sched()->stop_mask);
  EXPECT_EQ(0u, StoppedQueues());
  Q(kBk)->seq_head = Q(kBk)->cur_seq = nullptr;
  Q(kBk)->seq_tail = &Q(kBk)->seq_head;
}

// The host's assist mode (pdev parameter 18) with the assist disable time:
// every mode the host may write is evaluated without an assert, on (1, 3)
// without a disable time, off (0) with one; a value above 3 is refused.
TEST_F(TxSeq, HostAssistModeMovesTheDisableTime) {
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {1500});
  EXPECT_NE(0u, ctx_->assist_disable_time);  // off from the attach
  struct Row {
    uint32_t value, mode, disabled;
  };
  const Row rows[] = {{1, 1, 0}, {0, 0, 1}, {3, 3, 0}, {2, 2, 0}, {0, 0, 1}, {2, 2, 1}, {7, 2, 1}, {1, 1, 0}};
  for (const Row& r : rows) {
    const int before = sim::fatal_count();
    wal_tx_send_set_sched_hold_mode(pdev_, r.value);
    tx_sched_cmd c = Cmd();
    tx_send_seq* s = Started(t, &c);
    EXPECT_EQ(before, sim::fatal_count()) << r.value;
    EXPECT_EQ(r.mode, tx_send_seq_assist_mode(ctx_)) << r.value;
    EXPECT_EQ(r.disabled, ctx_->assist_disable_time != 0) << r.value;
    EXPECT_NE(0u, s->sub[0].policy) << r.value;
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
  // The release after a termination: assist off, disable time the
  // queue's last post, scheduler resumed for requester 2.
  Q(kBe)->last_post_time = 123456;
  tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, 2);
  tx_send_release_sched_hold(pdev_, Q(kBe));
  EXPECT_EQ(0u, tx_send_seq_assist_mode(ctx_));
  EXPECT_EQ(123456u, ctx_->assist_disable_time);
  EXPECT_EQ(0u, Sched()->stop_mask);  // requester 2 resumed
}

// Assist off switches on when the pdev's last post is a second past the
// disable time and at most one queue posted in that second.
TEST_F(TxSeq, AssistSwitchesOnAfterASecond) {
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {1500});
  sim::clock_advance_us(2000000);
  const uint64_t d = ctx_->assist_disable_time;
  ctx_->last_ppdu_post_time = d + 1000000;
  Q(kBe)->last_post_time = d + 999999;
  Q(kVi)->last_post_time = d + 500000;
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = Started(t, &c);
  EXPECT_EQ(0u, tx_send_seq_assist_mode(ctx_));  // two queues active in the second
  tx_send_seq_end_sub_sequence(&s->sub[0], 1);
  tx_send_seq_free(ctx_, s);
  Q(kVi)->last_post_time = d;
  tx_sched_cmd c2 = Cmd();
  s = Started(t, &c2);
  EXPECT_EQ(1u, tx_send_seq_assist_mode(ctx_));
  EXPECT_EQ(0u, ctx_->assist_disable_time);
  EXPECT_EQ(d, ctx_->assist_prev_disable_time);
  tx_send_seq_end_sub_sequence(&s->sub[0], 1);
  tx_send_seq_free(ctx_, s);
}

// Retries and streams at the start: a TID's retry limit on a class above 3,
// cut to what the vdev's retry threshold leaves after the software-retry
// failures (at least 1) for a PPDU that is not aggregated; the pdev's
// stream limit cuts every series entry and its chain mask.
TEST_F(TxSeq, RetriesAndStreams) {
  struct Row {
    uint32_t limit, sw_on, thres, fails, tries;
  };
  const Row rows[] = {{7, 0, 0, 0, 7}, {7, 1, 4, 1, 3}, {7, 1, 4, 5, 1}, {2, 1, 4, 1, 2}};
  for (const Row& r : rows) {  // a management TID: not aggregated
    wal_peer_tid* t = Tid(18, 6);
    Queue(t, {100});
    t->retry_limit = (uint8_t)r.limit;
    t->sw_retry_on = (uint8_t)r.sw_on;
    t->sw_retry_fail = (uint8_t)r.fails;
    vdev_.ac_retry_thres[0] = (uint8_t)r.thres;
    tx_sched_cmd c = Cmd();
    tx_send_seq* s = Started(t, &c);
    EXPECT_EQ(r.tries, s->sub[0].rate[0].retry_count) << r.limit << " " << r.fails;
    EXPECT_EQ(1u << 1 | 1u << 11, s->sub[0].flags & (1u << 1 | 1u << 11));
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
  Sched(20, 0x3);  // HT20 MCS 0, two streams on two chains
  ctx_->stream_limit = 1;
  pdev_->rc.tx_chainmask[0] = pdev_->rc.tx_chainmask[1] = 0x3;  // two transmit chains
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {100});
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = Started(t, &c);
  EXPECT_EQ(1u, s->sub[0].rate[0].nss[0][0]);
  EXPECT_EQ(0x1u, s->sub[0].rate[0].chain_mask[0][0]);  // two chains cut to the lowest one
  tx_send_seq_end_sub_sequence(&s->sub[0], 1);
  tx_send_seq_free(ctx_, s);
}

// A pdev whose phy has no transmit chain in the chosen hardware mode reads
// empty masks: a management frame still starts its sub-sequence, on one
// stream, without ending the firmware.
TEST_F(TxSeq, NoTransmitChainStartsOnOneStream) {
  pdev_->rc.tx_chainmask[0] = pdev_->rc.tx_chainmask[1] = 0;
  wal_peer_tid* t = Tid(18, 6);
  Queue(t, {100});
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = nullptr;
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([&] { s = Started(t, &c); }, "seq_test"));
  ASSERT_EQ(before, sim::fatal_count()) << cmnos_assert_reason();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1u << 1, s->sub[0].flags & (1u << 1));  // management: not aggregated
  EXPECT_GE(1u, s->sub[0].rate[0].nss[0][0]);
  tx_send_seq_end_sub_sequence(&s->sub[0], 1);
  tx_send_seq_free(ctx_, s);
}

// The burst-TXOP mode (pdev parameter 17): flag bit 0 permits the assist
// (burst mode word bit 31) with a burst TXOP of 10000 µs, flag bit 1 is the
// burst mode (bit 30); the start reads the permission.
TEST_F(TxSeq, BurstModePermitsTheAssist) {
  struct Row {
    uint32_t flags, word_bits, burst, assist;
  };
  const Row rows[] = {{1, 1u << 31, 10000, 1}, {2, 1u << 30, 0, 0}, {3, 3u << 30, 10000, 1}, {0, 0, 0, 0}};
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {100});
  for (const Row& r : rows) {
    wal_tx_send_set_burst_txop_mode(pdev_, r.flags);
    EXPECT_EQ(r.word_bits, ctx_->burst_txop_word & 3u << 30) << r.flags;
    EXPECT_EQ(r.burst, Q(kBe)->burst) << r.flags;
    Q(kBe)->burst_copy = 3000;
    tx_sched_cmd c = Cmd();
    tx_send_seq* s = Started(t, &c);
    EXPECT_EQ(r.assist, s->sub[0].assist_allowed) << r.flags;
    tx_send_seq_end_sub_sequence(&s->sub[0], 1);
    tx_send_seq_free(ctx_, s);
  }
}

// The posting loop: a pick on an idle queue posts and becomes current; a
// second pick waits behind it; a data command that cannot post returns 1
// and leaves the next-command index at it; an idle queue's pick whose data
// cannot be built is dropped (no assert, the sequence back in the pool);
// the next queued sequence is posted when the current one is done.
TEST_F(TxSeq, PostingLoopAndNextSequence) {
  // The MAC holds what is posted: the test moves the queue's sequences
  // itself, which the transmit thread's completion would read meanwhile.
  sim::hw::mac::sched::withhold(0, true);
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {1500});
  wal_txq* q = Q(kBe);
  const uint32_t outstanding = q->outstanding;
  tx_sched_cmd c1 = Cmd();
  tx_send_seq* s1 = tx_send_seq_alloc(ctx_, t, &c1);
  ASSERT_EQ(0u, tx_send_seq_post_sched_cmd(pdev_, q, s1, t));
  EXPECT_EQ(s1, q->cur_seq);
  EXPECT_EQ(s1, q->seq_head);
  EXPECT_EQ((std::vector<uint16_t>{0x97, 0x30A, 0x0B, 0x009}), Cmds(s1));
  EXPECT_EQ(1u, s1->next_cmd);  // past the data command
  EXPECT_EQ(1u, s1->cmds_posted);
  EXPECT_EQ(1u, s1->data_ppdus);
  EXPECT_EQ(-1, s1->stop);
  EXPECT_EQ(1u, Count(1, kBe));
  EXPECT_EQ(outstanding + 1, q->outstanding);  // one PPDU on the queue's ring
  EXPECT_EQ(0u, t->queued);
  Queue(t, {1500});
  tx_sched_cmd c2 = Cmd();
  tx_send_seq* s2 = tx_send_seq_alloc(ctx_, t, &c2);
  ASSERT_EQ(0u, tx_send_seq_post_sched_cmd(pdev_, q, s2, t));
  EXPECT_EQ(s2, s1->next);
  EXPECT_EQ(0, s2->stop);
  EXPECT_EQ(0u, s2->cmds_posted);
  // Nothing to build for s2 (its TID's frame held aside): it stays queued,
  // its index at the data command.
  const uint32_t held_head = t->q_head;
  uint32_t* const held_tail = t->q_tail;
  t->q_head = 0;
  t->q_tail = &t->q_head;
  t->queued = 0;
  EXPECT_EQ(1u, tx_send_seq_post_cmds(pdev_, s2, q, nullptr, 1, 1));
  t->q_head = held_head;
  t->q_tail = held_tail;
  t->queued = 1;
  EXPECT_EQ(0u, s2->next_cmd);
  EXPECT_EQ(s2, s1->next);
  // s1 retires: s2 is the head, never ran and posts now.
  q->seq_head = s2;
  q->cur_seq = s2;
  s2->stop = 0;
  tx_send_seq_clr_xmit_policy(pdev_, kBe, s1);
  tx_send_seq_free(ctx_, s1);
  tx_sched_cmd* back = &c1;
  EXPECT_EQ(1u, tx_send_seq_post_next_sched_cmd(pdev_, q, &back));
  EXPECT_EQ(nullptr, back);
  EXPECT_EQ(s2, q->cur_seq);
  EXPECT_EQ(1u, s2->cmds_posted);
  // Running: nothing to post next.
  EXPECT_EQ(0u, tx_send_seq_post_next_sched_cmd(pdev_, q, &back));
  tx_send_seq_clr_xmit_policy(pdev_, kBe, s2);
  tx_send_seq_free(ctx_, s2);
  q->seq_head = q->cur_seq = nullptr;
  q->seq_tail = &q->seq_head;
  // An idle queue, no data PPDU can be built: the pick is dropped.
  q->outstanding = 0;
  const int before = sim::fatal_count();
  tx_sched_cmd c3 = Cmd();
  tx_send_seq* s3 = tx_send_seq_alloc(ctx_, t, &c3);
  EXPECT_EQ(1u, tx_send_seq_post_sched_cmd(pdev_, q, s3, t));
  EXPECT_EQ(before, sim::fatal_count());
  EXPECT_EQ(nullptr, q->seq_head);
  EXPECT_EQ(0u, Count(1, kBe));
  EXPECT_EQ(0u, t->seq_users);
  EXPECT_EQ(free_nodes_, ctx_->pool_532->free_count);
}

// A queued sequence ended by the assist check whose TID has nothing left
// is dropped: its users complete, the assist is released, its scheduler
// command handed back.
TEST_F(TxSeq, QueuedTerminatedSequenceIsDropped) {
  wal_peer_tid* t = Tid(0, kBe);
  Queue(t, {1500});
  wal_txq* q = Q(kBe);
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = tx_send_seq_alloc(ctx_, t, &c);
  ASSERT_EQ(0u, tx_send_setup_ppdu_params(pdev_, s, t, 0));
  t->cnt8 = 1;  // the sequence in flight
  tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, 2);
  s->abort_state = 7;
  s->ppdus_per_pass = 1;
  q->seq_head = s;
  q->cur_seq = s;
  q->seq_tail = &s->next;
  tx_sched_cmd* back = nullptr;
  EXPECT_EQ(0u, tx_send_seq_post_next_sched_cmd(pdev_, q, &back));
  EXPECT_EQ(&c, back);
  EXPECT_EQ(nullptr, q->seq_head);
  EXPECT_EQ(nullptr, q->cur_seq);
  EXPECT_EQ(0u, t->cnt8);  // its user is done
  EXPECT_EQ(1u, ctx_->hold_releases);
  EXPECT_EQ(0u, Sched()->stop_mask);  // requester 2 resumed
  EXPECT_EQ(free_nodes_, ctx_->pool_532->free_count);
}

// The repost check of an assisted sequence stops as soon as another class
// holds a sequence of another policy; a policy-1 sequence stops at its
// PPDU limit; and send-N credit used up stops any sequence.
TEST_F(TxSeq, RepostCheck) {
  wal_peer_tid* t = Tid(0, kVi);
  Queue(t, {1500});
  tx_sched_cmd c = Cmd();
  tx_send_seq* s = tx_send_seq_alloc(ctx_, t, &c);
  s->user[0].tid = t;
  s->policy = 6;
  ctx_->xmit_policy[6] = 1u << (2 * kVi);
  t->send_n_count = 0xffff;
  EXPECT_EQ(0u, tx_send_seq_chk_repost_stop(pdev_, Q(kVi), 0, s));
  ctx_->xmit_policy[1] = 1u << (2 * kBe);
  EXPECT_NE(0u, tx_send_seq_chk_repost_stop(pdev_, Q(kVi), 0, s));
  ctx_->xmit_policy[1] = 0;
  s->policy = 1;
  c.ppdu_limit = 2;
  s->data_ppdus = 1;
  EXPECT_EQ(0u, tx_send_seq_chk_repost_stop(pdev_, Q(kVi), 0, s));
  s->data_ppdus = 2;
  EXPECT_NE(0u, tx_send_seq_chk_repost_stop(pdev_, Q(kVi), 0, s));
  s->policy = 3;
  t->send_n_count = 0;
  EXPECT_NE(0u, tx_send_seq_chk_repost_stop(pdev_, Q(kVi), 0, s));
  s->user[0].tid = nullptr;
  tx_send_seq_free(ctx_, s);
}

}  // namespace
