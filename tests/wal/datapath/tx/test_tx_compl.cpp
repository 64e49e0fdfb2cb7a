// The transmit completion pipeline on a one-MAC lower MAC: the grouping of
// the MAC's status ring (interleaved commands come out contiguous), the
// hole map that frees entries settled out of order, the software ring's
// water marks, host delivery through id-only and 8-byte handler entries
// with a host that stops granting, and the PPDU completion of a real PPDU
// posted to the MAC model: acknowledged MPDUs complete, failed ones go out
// again in order with their sequence numbers, and a status whose start
// sequence lies outside the window places nothing.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "tests/wal/datapath/tx/tx_pick_log.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace sched = sim::hw::mac::sched;

const uint8_t kApMac[6] = {0x02, 0x0e, 0, 0, 0, 0x01};
const uint8_t kSta[6] = {0x02, 0x0e, 0, 0, 0, 0x21};
const uint8_t kSrc[6] = {0x02, 0x0e, 0, 0, 0, 0x77};
constexpr uint32_t kFrameBytes = 100;
constexpr uint32_t kAggr = 1u << 25;
constexpr uint32_t kBeClass = 1;
constexpr uint32_t kStopper = 5;

// A status entry as the MAC writes it: tag, command tag, queue, status field.
void Entry(uint8_t* e, uint32_t tlv, uint32_t queue, uint32_t cmd_tag, uint32_t status, uint32_t sub = 0) {
  memset(e, 0, 208);
  const uint32_t w0 = tlv << 16, w1 = cmd_tag | queue << 16 | status << 28, w6 = sub << 8;
  memcpy(e, &w0, 4);
  memcpy(e + 4, &w1, 4);
  memcpy(e + 24, &w6, 4);
}
uint32_t W1(const uint8_t* e) {
  uint32_t v;
  memcpy(&v, e + 4, 4);
  return v;
}

class TxCompl : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 2;
    c.max_peers = 8;
    c.max_tids = 80;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ctx_ = static_cast<wal_tx_pdev*>(pdev_->tx_send);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac, WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_, kSta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      tx_dm_assign_hcm_vdev_id((uint8_t)ap_->vdev_id);
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->peer_flags |= 1u << 8;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
    host_ = sim::mem_block("test_tx_compl_host", 1u << 16);
    q_ = &ctx_->hwq[tx_send_get_hw_queue_num(pdev_, kBeClass)];
    sched::clear_ppdus(0);
    sched::clear_status(0);
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, 0, &tid_, 0)); }));
    ASSERT_NE(nullptr, tid_);
    ASSERT_EQ(0u, tx_send_set_tid_ba_window(sta_, 0, 100, 64, 1, 0));
  }
  void TearDown() override {
    sched::clear_status(0);
    sched::withhold(0, false);
    test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); });
  }

  // Queues `n` Ethernet II frames (MSDU ids from 1) on the TID.
  void Queue(uint32_t n, uint32_t tx_flags = 0) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t k = next_frame_++;
      uint8_t* f = reinterpret_cast<uint8_t*>(host_.virt) + k * 128;
      ASSERT_LE(k * 128 + frame_bytes_, host_.size);
      memcpy(f, kSta, 6);
      memcpy(f + 6, kSrc, 6);
      f[12] = 0x08;
      f[13] = 0x00;
      const uint64_t pa = host_.phys + k * 128;
      wal_tx_msdu_record r{};
      r.host_word_a = (uint32_t)pa;
      r.host_word_b = (uint32_t)(pa >> 32) & 0x1f;
      r.msdu_len = frame_bytes_;
      r.encap = WAL_TX_ENCAP_ETH2;
      r.id_word = (uint16_t)(k + 1);
      r.frame_ctl = 0x0208;
      r.ether_type = 0x0800;
      r.tx_flags = tx_flags;
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
        wal_tx_request req{};
        req.msdu = &r;
        zn_wal_tx_q_enque(sta_, tid_, &req, 0);
      }));
    }
  }
  // The PPDUs of a one-user aggregated sequence over the TID, at most
  // `max_mpdus` MPDUs each.
  void Seq(uint32_t max_mpdus) { max_mpdus_ = max_mpdus; }
  // A sequence as the scheduler runs it (its record, the scheduler's slot,
  // the TID held) whose one data command posts one PPDU and then ends: the
  // PPDU's completion retires it.
  void NewSeq(bool queued = false) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      auto* sc = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
      auto* cmd = static_cast<tx_sched_cmd*>(_pool_alloc(sc->cmd_pool));
      ASSERT_NE(nullptr, cmd);
      *cmd = tx_sched_cmd{};
      cmd->n_users = 1;
      cmd->send_n_count = 0xffff;
      cmd->ppdu_limit = 4000;
      ++sc->queue[q_->cls].outstanding;
      ++tid_->cnt8;
      seq_ = tx_send_seq_alloc(ctx_, tid_, cmd);
      seq_->policy = 1;
      seq_->kind = 2;
      seq_->mpdu_limit = 64;
      seq_->user[0].tid = tid_;
      ++tid_->seq_users;
      seq_->cmds[0] = tx_seq_cmd_make(TX_SEQ_CMD_DATA, TX_SEQ_CMD_DATA_USERS, 0);
      seq_->cmds[1] = tx_seq_cmd_make(TX_SEQ_CMD_END, 0, 0);
      seq_->n_cmds = 2;
      seq_->end_idx = 1;
      seq_->next_cmd = queued ? 0 : 1;
      seq_->ppdus_per_pass = 1;
      seq_->stop = queued ? 0 : -1;
      seq_->cmds_posted = queued ? 0 : 1;
      seq_->sub[0].started = 1;
      seq_->sub[0].cmds_posted = queued ? 0 : 1;
      uint32_t* p = seq_->user[0].params;
      p[0] = user_flags_;
      p[2] = kAggr;
      p[6] = max_mpdus_;
      p[7] = 65535;
      tx_send_rate_rec& r = seq_->sub[0].rate[0];
      r.rate_rix[0][0] = 4;
      r.bw_mask[0] = 1;
      r.chain_mask[0][0] = 1;
      r.tries[0][0] = 1;
      tx_send_ppdu_prealloc_init(ctx_, seq_, 2);
      // The completion finds its PPDUs on the queue's sequence; a queued
      // one waits behind it.
      seq_->next = nullptr;
      if (queued) {
        *q_->seq_tail = seq_;
      } else {
        q_->seq_head = seq_;
        q_->cur_seq = seq_;
      }
      q_->seq_tail = &seq_->next;
    }));
  }
  uint32_t Post() {
    NewSeq();
    uint32_t k = 0;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      k = tx_send_post_user_data_ppdu(pdev_, q_, nullptr, tid_, &seq_->sub[0], &seq_->sub[0].rate[0],
                                      seq_->user[0].params, 0x10 | 1u << 8 | 1u << 9 | 1u << 10, 0);
    }));
    EXPECT_TRUE(sim::wait_idle());
    return k;
  }
  // A peer that acknowledges nothing, under the host's transmit-failure
  // threshold `thresh` (vdev parameter 63), with `cb` listening for the
  // peer data events of `mask`: one MSDU queued, its MPDU retried up to 10
  // times, every status failed.
  void SilentPeer(uint32_t thresh, wal_peer_data_event_fn cb, uint32_t mask) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      EXPECT_EQ(0u, wal_register_data_event_notif(sta_, nullptr, cb, mask));
    }));
    wal_vdev_field_set(ap_, WAL_VDEV_FIELD_TXFAIL_THRESH, thresh);
    Queue(1);
    Seq(1);
    tid_->retry_limit = 10;
    sched::inject_status(0, 1, 100, 0);  // failed, nothing acknowledged
  }
  // Sequences of policy `p` counted on the best-effort class.
  uint32_t Count(uint32_t p) const { return ctx_->xmit_policy[p] >> (2 * kBeClass) & 3; }
  // MSDU ids queued on the TID, head first.
  std::vector<uint16_t> QueuedIds() const {
    std::vector<uint16_t> v;
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (uint32_t i = tid_->q_head; i; i = wal_tx_desc_at(pool, i)->word[12]) v.push_back(wal_tx_desc_msdu_id(wal_tx_desc_at(pool, i)));
    return v;
  }
  // MSDU ids on completion-pending list `l`.
  std::vector<uint16_t> PendingIds(uint32_t l) const {
    std::vector<uint16_t> v;
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (const wal_tx_desc* d = ctx_->comp_pending[l].head; d;) {
      v.push_back(wal_tx_desc_msdu_id(d));
      const uint32_t n = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
      d = n ? wal_tx_desc_at(pool, n) : nullptr;
    }
    return v;
  }
  // Sequence numbers and MSDU ids of the last PPDU on the air.
  std::vector<uint32_t> AirSeqs() const {
    std::vector<uint32_t> v;
    const std::vector<sched::Ppdu> pp = sched::ppdus(0);
    if (!pp.empty())
      for (const sched::Mpdu& m : pp.back().mpdus) v.push_back(m.seq);
    return v;
  }

  wal_pdev* pdev_ = nullptr;
  wal_tx_pdev* ctx_ = nullptr;
  wal_vdev* ap_ = nullptr;
  wal_peer* sta_ = nullptr;
  wal_peer_tid* tid_ = nullptr;
  wal_txq* q_ = nullptr;
  tx_send_seq* seq_ = nullptr;
  uint32_t max_mpdus_ = 1;
  uint32_t user_flags_ = 0;
  uint32_t frame_bytes_ = kFrameBytes;
  sim::MemBlock host_{};
  uint32_t next_frame_ = 0;
};

// Two commands' entries interleaved (A B A B): the first group is A's two
// entries, made contiguous by swapping B's first entry behind them; the
// read index stops after A; the next group is B's.
TEST_F(TxCompl, InterleavedCommandsComeOutContiguous) {
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    const uint32_t rd = ctx_->status.read_idx;
    const uint32_t n = ctx_->status.entries;
    auto at = [&](uint32_t k) { return ctx_->status.mem + (size_t)((rd + k) % n) * 208; };
    const uint32_t a = 1u << 12 | 0x21, b = 2u << 12 | 0x35;  // ring id in bits 12-15
    Entry(at(0), 134, 1, a, 0);
    Entry(at(1), 134, 2, b, 0);
    Entry(at(2), 123, 1, a, 7, 0x0e);
    Entry(at(3), 123, 2, b, 7, 0x0e);
    sched::withhold(0, true);
    whal_wr(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX, (rd + 4) % n);
    tx_send_hw_group g{};
    ASSERT_EQ(0u, tx_send_proc_hw_status_ring(ctx_, &g));
    EXPECT_EQ(1u, g.queue);
    EXPECT_EQ(a, g.tag);
    EXPECT_EQ(2u, g.count);
    EXPECT_EQ((rd + 2) % n, ctx_->status.read_idx);
    EXPECT_EQ(a, W1(at(0)) & 0xffff);
    EXPECT_EQ(a, W1(at(1)) & 0xffff);
    EXPECT_EQ(b, W1(at(2)) & 0xffff);
    ASSERT_EQ(0u, tx_send_proc_hw_status_ring(ctx_, &g));
    EXPECT_EQ(2u, g.queue);
    EXPECT_EQ(b, g.tag);
    EXPECT_EQ(2u, g.count);
    EXPECT_EQ((rd + 4) % n, ctx_->status.read_idx);
    EXPECT_EQ((uint32_t)TX_COMPL_NONE, tx_send_proc_hw_status_ring(ctx_, &g)) << "nothing left";
    // Both groups' entries go back to the MAC.
    tx_send_track_holes_and_fwd_hw_tail_idx(pdev_, rd, 4, nullptr, 1);
  }));
}

// Entries released out of order: 3-4 while the tail is at 1 become holes;
// releasing 1-2 then moves the tail by four and clears them.
TEST_F(TxCompl, HolesFreedOutOfOrderMoveTheTailOnce) {
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    sched::withhold(0, true);
    whal_hwsch_ring& s = g_whal_hwsch_ring[ctx_->mac->mac_id][WHAL_HWSCH_STATUS_RING];
    s.cons_idx = 1;
    whal_wr(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX, 10);
    tx_send_track_holes_and_fwd_hw_tail_idx(pdev_, 3, 2, nullptr, 1);
    EXPECT_EQ(0x18u, ctx_->cmpl.hole_map);
    EXPECT_EQ(1u, s.cons_idx);
    tx_send_track_holes_and_fwd_hw_tail_idx(pdev_, 1, 2, nullptr, 1);
    EXPECT_EQ(0u, ctx_->cmpl.hole_map);
    EXPECT_EQ(5u, s.cons_idx);
    EXPECT_EQ(5u, whal_rd(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX));
  }));
}

// A 64-entry ring stops the scheduler when 16 or fewer entries are free
// and resumes it when 48 or more are free again (requester 0's bit).
TEST_F(TxCompl, WaterMarksOfASixtyFourEntryRing) {
  struct Row {
    uint32_t mode, used;
    bool stopped, want;
  } rows[] = {
      {0, 47, false, false}, {0, 48, false, true}, {0, 48, true, false}, {0, 63, false, true},
      {1, 16, true, true},   {1, 17, true, false}, {1, 0, false, false},
  };
  tx_sched_ctx sc{};
  wal_pdev p{};
  p.tx_sched = &sc;
  for (const Row& r : rows) {
    sc.stop_mask = r.stopped ? 1u : 0u;
    EXPECT_EQ(r.want ? 1u : 0u, tx_send_water_mark_reached(r.mode, 64, (r.used + 5) % 64, 5, &p))
        << "mode " << r.mode << " used " << r.used;
  }
}

// The water mark's resume when the "WLAN BE" ring has drained goes to the
// scheduler as its message (reason 8) on the pdev's transmit thread: the
// scheduler never runs on the completion's thread (it would post PPDUs and
// touch the transmit thread's timers there).
TEST_F(TxCompl, DrainedRingResumesTheSchedulerThroughItsMessage) {
  auto* sc = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, 0xf, 0); }));
  ASSERT_TRUE(sc->stop_mask & 1u);
  const uint16_t posts = tx_sched_post_count();
  const uint32_t resumes = ctx_->cmpl.sw[WAL_TX_THREAD_BE].counters->resumes;
  // A statistics-only record for "WLAN BE": its stage drains the ring.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
    EXPECT_EQ(1u, tx_send_generate_tx_status(pdev_, tid_, nullptr, WAL_TX_THREAD_BE, nullptr, nullptr,
                                             TX_SW_F_STATS_ONLY, TX_COMPL_ST_OK));
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(resumes + 1, ctx_->cmpl.sw[WAL_TX_THREAD_BE].counters->resumes);
  EXPECT_EQ((uint16_t)(posts + 1), tx_sched_post_count()) << "the resume went as message 20";
  EXPECT_FALSE(sc->stop_mask & 1u) << "the transmit thread resumed requester 0";
  EXPECT_EQ(0, sim::fatal_count());
}

// A record that asks for the scheduler's wake-up gets one (message 20,
// reason 2) while its TID still holds queued frames; one that does not ask,
// or whose TID has nothing queued, gets none.
TEST_F(TxCompl, RecordAskingForItWakesTheSchedulerForQueuedFrames) {
  auto record = [&](uint32_t flags) {
    const uint16_t posts = tx_sched_post_count();
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      EXPECT_EQ(1u, tx_send_generate_tx_status(pdev_, tid_, nullptr, WAL_TX_THREAD_BE, nullptr, nullptr, flags,
                                               TX_COMPL_ST_OK));
    }));
    EXPECT_TRUE(sim::wait_idle());
    return (uint16_t)(tx_sched_post_count() - posts);
  };
  EXPECT_EQ(0u, record(TX_SW_F_WAKE)) << "nothing queued";
  Queue(2);
  EXPECT_EQ(1u, record(TX_SW_F_WAKE));
  EXPECT_EQ(0u, record(0));
  EXPECT_EQ(0, sim::fatal_count());
}

// Host delivery: ids below the second entry's first id go to entry 0 (2-byte
// records), the others to entry 1 (the descriptors' two host words); a
// host that stops granting leaves the rest pending and arms the delivery
// timer once, however often delivery stops; the budget is credited and the
// descriptors freed as they are reported.
TEST_F(TxCompl, HostDeliveryByEntryAndAHostThatStopsGranting) {
  struct Host {
    uint16_t ids[8];
    uint8_t recs[64];
    uint32_t grants = 0, left = 8;
    std::vector<uint16_t> got_ids;
    std::vector<uint64_t> got_recs;
  };
  static Host h;
  h = Host{};
  static auto req0 = [](wal_pdev*, uint16_t** out, uint32_t) -> uint32_t {
    ++h.grants;
    const uint32_t g = h.left < 2 ? h.left : 2;
    h.left -= g;
    *out = h.ids;
    return g;
  };
  static auto ind0 = [](wal_pdev*, uint16_t* ids, uint32_t n, uint32_t, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) h.got_ids.push_back(ids[i]);
  };
  static auto req1 = [](wal_pdev*, uint16_t** out, uint32_t) -> uint32_t {
    *out = reinterpret_cast<uint16_t*>(h.recs);
    return 8;
  };
  static auto ind1 = [](wal_pdev*, uint16_t* b, uint32_t n, uint32_t, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t v;
      memcpy(&v, reinterpret_cast<uint8_t*>(b) + 8 * i, 8);
      h.got_recs.push_back(v);
    }
  };
  Queue(6);  // ids 1-6; ids 5 and 6 go to entry 1
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t in_use = pool->t1.in_use;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    tx_send_install_txcomp_buf_req(pdev_, req0, nullptr, nullptr);
    tx_send_install_txcomp_indicate(pdev_, ind0, nullptr, 0, 1, 0);
    tx_send_install_txcomp_buf_req(pdev_, req1, nullptr, (void*)(uintptr_t)1);
    tx_send_install_txcomp_indicate(pdev_, ind1, nullptr, 5, 0, 1);
    // The queued MPDUs complete as delivered.
    cmnos_rmutex_lock(&tid_->lock);
    wal_tx_mpdu_list l{tid_->q_head, tid_->q_tail};
    if (l.tail == &tid_->q_head) l.tail = &l.head;
    tid_->q_head = 0;
    tid_->q_tail = &tid_->q_head;
    tid_->queued = 0;
    cmnos_rmutex_unlock(&tid_->lock);
    h.left = 3;  // the host grants three slots of entry 0, then none
    ctx_->delivery_armed = 0;
    EXPECT_EQ(6u, tx_send_queue_comp_pending_descs(pdev_, tid_, &l, 0, nullptr));
    tx_send_deliver_comp_pending_descs(pdev_, 0, WLAN_THREAD_BE, 0);
    tx_send_deliver_comp_pending_descs(pdev_, 0, WLAN_THREAD_BE, 0);
  }));
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), h.got_ids);
  EXPECT_EQ((std::vector<uint16_t>{4, 5, 6}), PendingIds(0)) << "the rest waits";
  EXPECT_EQ(1u, ctx_->delivery_armed);
  EXPECT_TRUE(h.got_recs.empty());
  // The host grants again: the timer delivers the rest, 5 and 6 as 8-byte records.
  h.left = 8;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { tx_send_comp_pending_timer_hdlr(&ctx_->timer, pdev_); }));
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4}), h.got_ids);
  ASSERT_EQ(2u, h.got_recs.size());
  EXPECT_EQ(host_.phys + 4 * 128, h.got_recs[0]) << "MSDU 5's host words";
  EXPECT_EQ(host_.phys + 5 * 128, h.got_recs[1]);
  EXPECT_TRUE(PendingIds(0).empty());
  EXPECT_EQ(in_use - 6, pool->t1.in_use) << "every descriptor freed";
  EXPECT_EQ(0u, tid_->pending_descs);
}

// Host delivery of a long batch: the budget bin's flow resumes once, told
// while the bin holds exactly 50 descriptors and before the host hears of
// the MSDUs delivered after the one that brought it there; every
// descriptor is credited and freed, the last delivered on top of the free
// list. By how many slots the host grants per request.
TEST_F(TxCompl, HostFlowResumesWhereItsBinReachesFifty) {
  struct Seen {
    std::vector<uint16_t> ids;
    uint32_t grant = 0, events = 0, used_at = 0;
    size_t ids_at = 0;
    uint8_t bin = 0;
    uint16_t buf[128];
  };
  static Seen h;
  static auto req = [](wal_pdev*, uint16_t** out, uint32_t wanted) -> uint32_t {
    *out = h.buf;
    return wanted < h.grant ? wanted : h.grant;
  };
  static auto ind = [](wal_pdev*, uint16_t* ids, uint32_t n, uint32_t, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) h.ids.push_back(ids[i]);
  };
  static auto flow = [](void*, wal_pdev_event* ev, void*) {
    uint8_t kind = 0;
    memcpy(&kind, &ev->data[TX_DM_FLOW_EVT_KIND_WORD], 1);
    if (kind != TX_DM_FLOW_EVT_RESUME) return;
    ++h.events;
    h.used_at = g_tx_dm_ctx->bins[h.bin].used;
    h.ids_at = h.ids.size();
  };
  static wal_vdev owner;
  owner = {};
  owner.pdev = pdev_;
  wal_event_list_init(&owner.events);
  // Registered on "WLAN BE", where the delivery runs: told there at once.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ(0u, wal_vdev_register_event_handler(&owner, flow, nullptr, WAL_VDEV_EVT_TX_FLOW));
  }));
  constexpr uint32_t kFrames = 60;
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  for (const uint32_t grant : {128u, 20u, 7u}) {
    SCOPED_TRACE(grant);
    const uint32_t first_id = next_frame_ + 1;
    Queue(kFrames);
    const wal_tx_desc* head = wal_tx_desc_at(pool, tid_->q_head);
    h = Seen{};
    h.grant = grant;
    h.bin = (uint8_t)(head->word[3] & WAL_TX_DESC_W3_BIN_MASK);
    ASSERT_NE(0u, h.bin);
    tx_hcm_bin& b = g_tx_dm_ctx->bins[h.bin];
    // The frames' bin as a host flow's, whose vdev hears of the resume.
    const uint32_t kind0 = b.kind;
    b.kind = TX_DM_KIND_HOST_FLOW;
    b.owner = &owner;
    const uint32_t used0 = b.used;
    ASSERT_GT(used0, 50u);
    ASSERT_LE(used0 - kFrames, 50u) << "the batch crosses 50";
    const uint32_t in_use = pool->t1.in_use;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      tx_send_install_txcomp_buf_req(pdev_, req, nullptr, nullptr);
      tx_send_install_txcomp_indicate(pdev_, ind, nullptr, 0, 1, 0);
      cmnos_rmutex_lock(&tid_->lock);
      wal_tx_mpdu_list l{tid_->q_head, tid_->q_tail};
      if (l.tail == &tid_->q_head) l.tail = &l.head;
      tid_->q_head = 0;
      tid_->q_tail = &tid_->q_head;
      tid_->queued = 0;
      cmnos_rmutex_unlock(&tid_->lock);
      EXPECT_EQ(kFrames, tx_send_queue_comp_pending_descs(pdev_, tid_, &l, 0, nullptr));
      tx_send_deliver_comp_pending_descs(pdev_, 0, WLAN_THREAD_BE, 0);
    }));
    b.kind = kind0;
    b.owner = nullptr;
    std::vector<uint16_t> want;
    for (uint32_t i = 0; i < kFrames; ++i) want.push_back((uint16_t)(first_id + i));
    EXPECT_EQ(want, h.ids);
    EXPECT_EQ(1u, h.events);
    EXPECT_EQ(50u, h.used_at);
    // The MSDU whose credit reaches 50 is the (used0 - 50)th; the host heard
    // of the full grants before it.
    const uint32_t k = used0 - 50;
    EXPECT_EQ((size_t)((k - 1) / grant * grant), h.ids_at);
    EXPECT_EQ(used0 - kFrames, (uint32_t)b.used);
    EXPECT_EQ(in_use - kFrames, pool->t1.in_use);
    ASSERT_NE(nullptr, pool->t1.head);
    EXPECT_EQ(first_id + kFrames - 1, wal_tx_desc_msdu_id(pool->t1.head)) << "the last delivered is freed last";
    const uint32_t below = pool->t1.head->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
    ASSERT_NE(0u, below);
    EXPECT_EQ(first_id + kFrames - 2, wal_tx_desc_msdu_id(wal_tx_desc_at(pool, below)));
  }
  EXPECT_EQ(0u, sim::fatal_count());
}

// A PPDU of four MPDUs with only the second acknowledged: it completes,
// MPDUs 1, 3 and 4 go back ahead of the later queued ones in their order,
// the window stays at MPDU 1; sent again they keep their sequence numbers.
TEST_F(TxCompl, FourMpduPpduRequeuesTheUnacknowledgedInOrder) {
  Queue(6);
  Seq(4);
  sched::inject_status(0, 0, 100, 0x2);  // the peer acknowledges sequence 101
  ASSERT_EQ(4u, Post());
  EXPECT_EQ((std::vector<uint32_t>{100, 101, 102, 103}), AirSeqs());
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 5, 6}), QueuedIds());
  EXPECT_EQ(5u, tid_->queued);
  EXPECT_EQ(100u, tid_->win_start);
  EXPECT_EQ((std::vector<uint16_t>{2}), PendingIds(0)) << "no host handler here: delivered, waiting";
  EXPECT_EQ(0u, ctx_->cmpl.groups_dropped);
  sched::clear_status(0);
  Seq(5);
  ASSERT_EQ(5u, Post());
  EXPECT_EQ((std::vector<uint32_t>{100, 102, 103, 104, 105}), AirSeqs()) << "the retried keep their numbers";
  EXPECT_TRUE(QueuedIds().empty());
  EXPECT_EQ(106u, tid_->win_start);
  EXPECT_EQ((std::vector<uint16_t>{2, 1, 3, 4, 5, 6}), PendingIds(0));
}

// Under the vdev's rate-control mode 0x21 the TID's rate-fallback flags
// (TID flag bits 21 and 22) become descriptor word 4 bits 7 and 4 of the
// PPDU's user; under another mode (0x29, the default) they do not.
TEST_F(TxCompl, RateModeTwentyOneHandsTheFallbackFlagsToTheDescriptor) {
  const struct {
    uint8_t mode;
    uint32_t tid_flags, want;
  } rows[] = {
      {0x21, 1u << 21, 1u << 7}, {0x21, 1u << 22, 1u << 4}, {0x21, 3u << 21, 1u << 7 | 1u << 4},
      {0x21, 0, 0},              {0x29, 3u << 21, 0},       {0x20, 3u << 21, 0},
  };
  for (const auto& r : rows) {
    ap_->rc_mode = r.mode;
    tid_->sched_flags = (tid_->sched_flags & ~(3u << 21)) | r.tid_flags;
    Queue(1);
    Seq(1);
    sched::withhold(0, true);
    ASSERT_EQ(1u, Post());
    ASSERT_NE(nullptr, seq_->posted_head);
    EXPECT_EQ(r.want, seq_->posted_head->user[0].flags[2] & (1u << 7 | 1u << 4))
        << "mode 0x" << std::hex << (uint32_t)r.mode << " TID flags 0x" << r.tid_flags;
    EXPECT_TRUE(sched::release_one(0));
    sched::withhold(0, false);
    ASSERT_TRUE(sim::wait_idle());
  }
  tid_->sched_flags &= ~(3u << 21);
  EXPECT_EQ(0, sim::fatal_count());
}

// A status whose block-ack start the peer chose far outside the window, or
// a status that was reset: nothing is taken as acknowledged, no MPDU is
// lost, and the window does not move.
TEST_F(TxCompl, FarBlockAckStartAcknowledgesNothing) {
  Queue(3);
  Seq(3);
  sched::inject_status(0, 0, 100 + 2000, ~0ull);
  ASSERT_EQ(3u, Post());
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), QueuedIds());
  EXPECT_EQ(100u, tid_->win_start);
  EXPECT_TRUE(PendingIds(0).empty());
}

// The retry limit: a silent peer's PPDU fails until the TID gives its
// MPDUs up; they complete once, as failed (pending list 2), and the window
// moves past them.
TEST_F(TxCompl, SilentPeerMpdusCompleteAsFailedAtTheRetryLimit) {
  Queue(2);
  Seq(2);
  tid_->retry_limit = 3;
  sched::inject_status(0, 1, 100, 0);  // failed, nothing acknowledged
  for (int i = 0; i < 3; ++i) ASSERT_EQ(2u, Post()) << "try " << i;
  EXPECT_TRUE(QueuedIds().empty());
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), PendingIds(2));
  EXPECT_TRUE(PendingIds(0).empty());
  EXPECT_EQ(102u, tid_->win_start);
  EXPECT_EQ(0u, tid_->sw_retry_fail);
}

// Status entries the MAC layer's decoder would stop on (an MPDU count
// beyond the tried bitmap, an entry of another tag inside the group): the
// PPDU counts as failed with nothing tried, its MPDUs go back in order, and
// the entries are released.
TEST_F(TxCompl, StatusTheDecoderCannotTakeFailsThePpdu) {
  struct Row {
    const char* what;
    uint32_t tlv, mpdus;
  } rows[] = {{"count beyond the tried bitmap", 134, 15}, {"another tag", 22, 0}};
  Queue(2);
  Seq(2);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sched::withhold(0, true);
    ASSERT_EQ(2u, Post());
    const uint32_t dropped = ctx_->cmpl.groups_dropped;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      const wal_tx_ppdu* p = seq_->posted_head;
      ASSERT_NE(nullptr, p);
      const uint32_t tag = p->desc->cmd[0] & 0xffff, n = ctx_->status.entries;
      const uint32_t hw = whal_rd(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX) % n;
      uint8_t* a = ctx_->status.mem + (size_t)hw * 208;
      uint8_t* b = ctx_->status.mem + (size_t)((hw + 1) % n) * 208;
      Entry(a, 134, q_->hw_num, tag, 0);
      const uint32_t w3 = r.mpdus << 9, tried = 1;
      memcpy(a + 12, &w3, 4);
      memcpy(a + 20, &tried, 4);
      if (r.tlv != 134) {
        const uint32_t w0 = r.tlv << 16;
        memcpy(a, &w0, 4);
      }
      Entry(b, 123, q_->hw_num, tag, 7, 0x0e);
      whal_wr(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_HW_IDX, (hw + 2) % n);
      tx_send_completion_thread_hdlr(pdev_);
    }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    EXPECT_EQ(dropped + 1, ctx_->cmpl.groups_dropped);
    EXPECT_EQ(nullptr, q_->cur_seq) << "the PPDU completed and its sequence retired";
    EXPECT_EQ((std::vector<uint16_t>{1, 2}), QueuedIds());
    EXPECT_EQ(ctx_->status.read_idx, whal_rd(ctx_->mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX)) << "entries released";
  }
}

// The peer data event of a frame whose completion is tracked (transmit
// flag 0x001): one per frame, when it is done, with its TID, whether it was
// delivered and its completion status; untracked frames send none.
struct TxDoneEvents {
  std::vector<std::vector<uint32_t>> got;
};
TxDoneEvents g_tx_done;
void on_tx_done(wal_peer*, const uint32_t* ev) { g_tx_done.got.emplace_back(ev, ev + 8); }

TEST_F(TxCompl, TrackedFrameTellsItsPeerTheOutcome) {
  g_tx_done = {};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ(0u, wal_register_data_event_notif(sta_, nullptr, on_tx_done, 0x20000));
  }));
  Queue(1, 0x001);
  Queue(1);
  Seq(2);
  ASSERT_EQ(2u, Post());
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, g_tx_done.got.size()) << "only the tracked frame";
  EXPECT_EQ(0x20000u, g_tx_done.got[0][0]);
  EXPECT_EQ(0u, g_tx_done.got[0][4] & 1) << "delivered";
  EXPECT_EQ(0u, g_tx_done.got[0][5]) << "TID 0";
  EXPECT_EQ(0u, g_tx_done.got[0][7]);
  // A tracked frame the peer never acknowledges: told once, at the give-up.
  Queue(1, 0x001);
  tid_->retry_limit = 2;
  sched::inject_status(0, 1, 102, 0);
  Seq(1);
  ASSERT_EQ(1u, Post());
  ASSERT_EQ(1u, Post());
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(2u, g_tx_done.got.size());
  EXPECT_EQ(1u, g_tx_done.got[1][4] & 1) << "not delivered";
  EXPECT_EQ(1u, g_tx_done.got[1][7]) << "failed";
}

// An encrypted flow longer than the 256 PN slots: every acknowledged MPDU
// gives its slot back, so the TID keeps its PN credit and its PN window
// closes behind the last MPDU. A PPDU with only its second MPDU
// acknowledged frees that slot but keeps the window at the first.
TEST_F(TxCompl, LongEncryptedFlowKeepsItsPnCredit) {
  user_flags_ = 1u << 14;  // the user tracks PNs
  Queue(4);
  Seq(4);
  sched::inject_status(0, 0, 100, 0x2);
  ASSERT_EQ(4u, Post());
  sched::clear_status(0);
  const uint64_t fpn = tid_->fpn_lo;
  EXPECT_EQ(3, __builtin_popcountll(tid_->pn_bitmap[0]));
  EXPECT_EQ(0xdu, tid_->pn_bitmap[0] & 0xf) << "slots 0, 2 and 3 still held";
  Seq(3);
  ASSERT_EQ(3u, Post());
  EXPECT_EQ(0u, tid_->pn_bitmap[0]);
  EXPECT_EQ(tid_->lpn_lo, tid_->fpn_lo) << "the window closed behind the last MPDU";
  EXPECT_LT(fpn, tid_->fpn_lo);
  Seq(16);
  for (uint32_t i = 0; i < 20; ++i) {
    Queue(16);
    ASSERT_EQ(16u, Post()) << "PPDU " << i << ": PN credit left";
  }
  EXPECT_EQ(256u, tx_send_compute_pn_credit(tid_));
  const std::vector<sched::Ppdu> pp = sched::ppdus(0);
  ASSERT_FALSE(pp.empty());
  ASSERT_EQ(16u, pp.back().mpdus.size());
  EXPECT_TRUE(pp.back().mpdus[0].has_pn);
}

// Every data PPDU whose status tells its rate teaches rate control: the
// pdev's hook gets the TID and one result record with the rate code, the
// MPDUs sent and failed in the try and the tries.
struct RateUpdates {
  std::vector<rc_update_status> got;
  std::vector<wal_peer_tid*> tids;
};
RateUpdates g_rate;
void on_rate_update(wal_pdev*, wal_peer_tid* t, const rc_update_status* st) {
  g_rate.got.push_back(*st);
  g_rate.tids.push_back(t);
}

TEST_F(TxCompl, EveryStatusedPpduTeachesRateControl) {
  g_rate = {};
  pdev_->rc.update_hook = on_rate_update;
  Queue(4);
  Seq(4);
  sched::inject_status(0, 0, 100, 0x2);
  ASSERT_EQ(4u, Post());
  sched::inject_status(0, 1, 100, 0);
  Seq(3);
  ASSERT_EQ(3u, Post());
  ASSERT_EQ(2u, g_rate.got.size());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(tid_, g_rate.tids[i]);
    EXPECT_EQ(1u, g_rate.got[i].count);
    EXPECT_EQ(0u, g_rate.got[i].mode);
    EXPECT_EQ(1u, g_rate.got[i].rec[0].tries);
    EXPECT_NE(0xffu, g_rate.got[i].rec[0].rate_code);
  }
  EXPECT_EQ(4u, g_rate.got[0].rec[0].sent & 0xff);
  EXPECT_EQ(3u, g_rate.got[0].rec[0].failed & 0xff) << "only the second acknowledged";
  EXPECT_EQ(3u, g_rate.got[1].rec[0].sent & 0xff);
  EXPECT_EQ(3u, g_rate.got[1].rec[0].failed & 0xff) << "nothing acknowledged";
}

// A command the MAC flushed for coexistence before it sent anything (only
// its end entry, result 7, reason 14) stops its sequence; the MPDUs go back
// in order. After more than four in a row the scheduler stops every queue
// for the quiet time less its margin (450 µs) and then resumes.
TEST_F(TxCompl, FiveCoexistenceFlushesHoldTheSchedulerForTheQuietTime) {
  Queue(2);
  Seq(2);
  auto* sc = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
  sched::inject_flush(0, 14);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(2u, Post());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    EXPECT_EQ(nullptr, q_->cur_seq) << "the flushed sequence retired";
    EXPECT_EQ((std::vector<uint16_t>{1, 2}), QueuedIds());
    EXPECT_EQ(i + 1, ctx_->cmpl.coex_flushes);
    EXPECT_EQ(i == 4 ? 1u : 0u, sc->stop_mask >> 3 & 1) << "requester 3 only after the fifth";
  }
  sched::clear_status(0);
  sim::clock_advance_us(449);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, sc->stop_mask >> 3 & 1);
  sim::clock_advance_us(2);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, sc->stop_mask >> 3 & 1) << "the back-off ended";
  EXPECT_EQ(1u, ctx_->coex_backoffs);
}

// Burst mode (the host's assist mode 1): a pick of a TID without
// aggregation becomes a sequence that posts its data command again and
// again, two PPDUs a pass, until its four PPDUs went out; the next pick
// sends the rest. Each frame goes in a PPDU of its own.
TEST_F(TxCompl, BurstSequencePostsItsDataCommandUpToItsPpduLimit) {
  wal_peer_tid* t3 = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(sta_, 3, &t3, 0)); }));
  ASSERT_NE(nullptr, t3);
  std::swap(tid_, t3);
  Queue(6);
  std::swap(tid_, t3);
  ASSERT_EQ(6u, t3->queued);
  // The assist permitted and a long burst: TXOP sequences (policy 5).
  ctx_->burst_txop_word |= 1u << 31;
  q_->burst_copy = 3000;
  q_->active_dur = 1100;
  const size_t sends = sched::ppdus(0).size();
  tx_test::TxPickLog picks;
  picks.Start(ctx_);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  EXPECT_EQ(0u, t3->queued);
  const std::vector<sched::Ppdu> pp = sched::ppdus(0);
  ASSERT_EQ(sends + 6, pp.size());
  for (size_t i = sends; i < pp.size(); ++i) EXPECT_EQ(1u, pp[i].mpdus.size());
  EXPECT_EQ(1u, picks.count()) << "one sequence";
  EXPECT_EQ(nullptr, q_->cur_seq);
  EXPECT_EQ(0u, Count(5)) << "no sequence of policy 5 left on the class";
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
}

// The firmware's own retry of a frame sent without aggregation: only a
// coexistence flush is retried, within the frame's lifetime from its first
// attempt (500000 µs for a management TID, 49999 µs for a data TID), while
// the TID's remaining retries exceed the attempts the MAC made.
TEST_F(TxCompl, NonAggregatedRetryByLifetimeAndRemainingRetries) {
  constexpr uint64_t kFirst = 1000000;
  struct Row {
    const char* what;
    uint32_t tid;
    uint64_t first;     // the TID's first attempt (0: none yet)
    uint64_t elapsed;
    bool coex;
    uint8_t left, tries;
    uint32_t want;      // 0 completed, 2 retried
    uint8_t left_after;
  } rows[] = {
      {"management, flushed 200000 us after its first attempt", 17, kFirst, 200000, true, 3, 1, 2, 2},
      {"management at 500000 us: lifetime expired", 17, kFirst, 500000, true, 3, 1, 0, 3},
      {"data at 49999 us", 0, kFirst, 49999, true, 3, 1, 2, 2},
      {"data at 50000 us", 0, kFirst, 50000, true, 3, 1, 0, 3},
      {"4 remaining, 4 attempts: not retried", 17, kFirst, 10, true, 4, 4, 0, 4},
      {"5 remaining, 4 attempts: 1 remains", 17, kFirst, 10, true, 5, 4, 2, 1},
      {"the first attempt is remembered, the frame retried", 17, 0, 0, true, 3, 1, 2, 2},
      {"a failure that is no coexistence flush", 17, kFirst, 10, false, 3, 1, 0, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    wal_peer_tid t{};
    t.peer = sta_;
    t.tid_word = (uint16_t)r.tid;
    t.first_attempt_us = r.first;
    t.nonagg_retry_byte = r.left;
    tx_send_isr_rec rec{};
    rec.ts.result = r.coex ? TX_STATUS_KIND_TXOP : TX_STATUS_KIND_FAILED;
    rec.ts.end_code = r.coex ? 7 : 0;
    rec.ts.end_reason = r.coex ? 14 : 0;
    rec.ts.tx_time = (r.first ? r.first : kFirst) + r.elapsed;
    rec.ts.status_count = r.tries;
    EXPECT_EQ(r.want, tx_send_hwsim_retry_check(pdev_, &t, &rec, 0, 0));
    EXPECT_EQ(r.left_after, t.nonagg_retry_byte & 0x7f);
    if (!r.first) {
      EXPECT_EQ(kFirst, t.first_attempt_us);
    }
  }
}

// A TXOP abort for coexistence (the MAC flushed the command, reason 14)
// on the first attempt of a block-ack TID whose first MPDU is longer than
// 1612 bytes: the TID's thread runs its status-4 hook, which blocks the
// peer's TIDs, flushes what was tried, splits their A-MSDUs and lets them
// go. A short first MPDU, or a retried one, asks for nothing.
TEST_F(TxCompl, TxopAbortOfALongFirstMpduAsksForTheSplit) {
  struct Row {
    const char* what;
    uint32_t bytes;
    bool retried;
    bool split;
  } rows[] = {{"short first MPDU", 100, false, false},
              {"first MPDU of 1700 bytes, first attempt", 1700, false, true},
              {"first MPDU of 1700 bytes, retried", 1700, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sim::diag_clear();
    frame_bytes_ = r.bytes;
    Queue(1);
    if (r.retried) wal_tx_desc_at(wal_tx_desc_pool_get(), tid_->q_head)->word[4] |= WAL_TX_DESC_W4_RETRY;
    Seq(1);
    sched::inject_flush(0, 14);
    ASSERT_EQ(1u, Post());
    sched::clear_status(0);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    EXPECT_EQ(r.split, sim::diag_contains("wal_tx_q_txop_abort_peer_pause: tid 0")) << "the status-4 hook ran";
    EXPECT_EQ(0u, sta_->flag_word16 & 1u) << "the split is over";
    if (r.split) {
      // The split's tried-only flush took the aborted frame (it completes
      // as failed) and asks the receiver to move its window.
      EXPECT_TRUE(QueuedIds().empty());
      EXPECT_NE(0u, tid_->sched_flags & TX_SEND_TID_F_BAR_DUE);
      // This fixture has no self-generated frame buffers for the request.
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tid_->sched_flags &= ~TX_SEND_TID_F_BAR_DUE; }));
      continue;
    }
    // The frame goes out again and completes.
    ASSERT_EQ(1u, Post());
    EXPECT_TRUE(QueuedIds().empty());
  }
}

// A sequence whose last PPDU completes without a stop request ends at its
// end command, and the sequence queued behind it posts from that same
// completion: both frames go out, the second sequence retires in turn and
// the scheduler gets both slots back.
TEST_F(TxCompl, QueuedSuccessorPostsFromTheCompletionThatEndsItsPredecessor) {
  Queue(2);
  Seq(1);
  auto* sc = static_cast<tx_sched_ctx*>(pdev_->tx_sched);
  const uint32_t outstanding = sc->queue[q_->cls].outstanding;
  const size_t sends = sched::ppdus(0).size();
  sched::withhold(0, true);
  ASSERT_EQ(1u, Post());
  tx_send_seq* first = seq_;
  NewSeq(true);
  ASSERT_EQ(first, q_->cur_seq);
  ASSERT_EQ(seq_, first->next);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { sched::withhold(0, false); }));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { ASSERT_TRUE(sched::release_one(0)); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  const std::vector<sched::Ppdu> pp = sched::ppdus(0);
  ASSERT_EQ(sends + 2, pp.size()) << "the successor's PPDU went out too";
  EXPECT_TRUE(QueuedIds().empty());
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), PendingIds(0));
  EXPECT_EQ(nullptr, q_->cur_seq);
  EXPECT_EQ(nullptr, q_->seq_head);
  EXPECT_EQ(outstanding, sc->queue[q_->cls].outstanding);
}

}  // namespace

// Burst mode (the host's assist mode 1) on an aggregated TID: sequences of
// policy 2, and of policy 6 with the assist permitted, post several PPDUs
// each. Every PPDU's MPDUs hold their own window positions: 40 MSDUs go
// out once each with consecutive sequence numbers, and the window ends
// whole (all positions free again, none outstanding).
TEST_F(TxCompl, AssistedSequencesOfSeveralPpdusKeepTheWindowWhole) {
  struct Row {
    const char* what;
    bool assist;
    uint32_t kind;  // the sequence kind of the policy
  } rows[] = {{"policy 2", false, 3}, {"policy 6", true, 9}};
  q_->burst_copy = 3000;
  q_->active_dur = 1100;
  __atomic_store_n(&ctx_->hold_word, (ctx_->hold_word & ~TX_ASSIST_MODE_MASK) | TX_ASSIST_MODE_ON << TX_ASSIST_MODE_SHIFT,
                   __ATOMIC_RELEASE);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.assist)
      ctx_->burst_txop_word |= 1u << 31;
    else
      ctx_->burst_txop_word &= ~(1u << 31);
    const uint32_t kinds = ctx_->kind_done[r.kind];
    const uint16_t start = tid_->win_start;
    const size_t sends = sched::ppdus(0).size();
    Queue(40);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kStopper); }));
    EXPECT_LT(kinds, ctx_->kind_done[r.kind]) << "the policy's sequences ran";
    const std::vector<sched::Ppdu> pp = sched::ppdus(0);
    std::vector<uint32_t> seqs;
    for (size_t i = sends; i < pp.size(); ++i)
      for (const sched::Mpdu& m : pp[i].mpdus) seqs.push_back(m.seq);
    ASSERT_EQ(40u, seqs.size());
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ((start + i) % 4096, seqs[i]) << "MPDU " << i;
    EXPECT_EQ(0u, tid_->queued);
    EXPECT_EQ((start + 40) % 4096, tid_->win_start);
    EXPECT_EQ(64u, tid_->free_slots);
    EXPECT_EQ(~0ull, tid_->win_bitmap);
    EXPECT_EQ(0ull, tid_->out_bitmap);
    EXPECT_EQ(0, tid_->assist_carry);
  }
}

// A block-ack request's completion: delivered, the request is settled;
// failed on a block-ack TID, it stays due until it failed 16 times to a
// station vdev's peer or 250 times to any other; a failure on a TID
// without block ack drops it at once.
TEST_F(TxCompl, FailedBlockAckRequestsAreGivenUpAtTheirLimit) {
  struct Row {
    const char* what;
    uint32_t vdev_type;
    bool ba;
    uint32_t fails;    // failed requests before the last completion
    uint32_t last;     // its status kind
    bool due_after;
  } rows[] = {
      {"access point's peer, 249 failures", WAL_VDEV_TYPE_AP, true, 248, TX_STATUS_KIND_FAILED, true},
      {"access point's peer, the 250th", WAL_VDEV_TYPE_AP, true, 249, TX_STATUS_KIND_FAILED, false},
      {"station's peer, 15 failures", WAL_VDEV_TYPE_STA, true, 14, TX_STATUS_KIND_FAILED, true},
      {"station's peer, the 16th", WAL_VDEV_TYPE_STA, true, 15, TX_STATUS_KIND_FAILED, false},
      {"delivered after failures", WAL_VDEV_TYPE_STA, true, 10, TX_STATUS_KIND_OK, false},
      {"failed without block ack", WAL_VDEV_TYPE_AP, false, 0, TX_STATUS_KIND_FAILED, false},
  };
  const uint32_t type = ap_->type;
  const uint32_t flags = tid_->sched_flags;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ap_->type = r.vdev_type;
    tid_->sched_flags = (flags & ~(uint32_t)(TX_SEND_TID_F_BA | TX_SEND_TID_F_BAR_DUE)) | TX_SEND_TID_F_BAR_DUE |
                        (r.ba ? (uint32_t)TX_SEND_TID_F_BA : 0u);
    tid_->bar_fails = 0;
    tx_send_isr_rec rec{};
    rec.tid = tid_;
    rec.flags = TX_ISR_F_BAR;
    rec.ts.result = TX_STATUS_KIND_FAILED;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] {
      for (uint32_t i = 0; i < r.fails; ++i) tx_send_dsr_bar_done(pdev_, &rec);
      EXPECT_NE(0u, tid_->sched_flags & TX_SEND_TID_F_BAR_DUE) << "still due before the last";
      rec.ts.result = (uint8_t)r.last;
      tx_send_dsr_bar_done(pdev_, &rec);
    }));
    EXPECT_EQ(r.due_after, (tid_->sched_flags & TX_SEND_TID_F_BAR_DUE) != 0);
    if (!r.due_after) {
      EXPECT_EQ(0u, tid_->bar_fails);
    }
  }
  ap_->type = type;
  tid_->sched_flags = flags;
}

// The transmit-status packet-info record of a completion: its flags say
// whose PPDU it was (1024 self-generated, 1 a local frame's, 4 a host
// frame's); without status entries it is the 344-byte completion record
// alone, with two to four entries it carries the first two; a reservation
// that finds no buffer writes nothing.
struct PktInfoCapture {
  bool room = true;
  std::vector<std::pair<uint32_t, uint32_t>> got;  // {length, flags}
  std::vector<uint32_t> tags;
  uint8_t buf[1024];
};
PktInfoCapture g_pi;
bool pi_reserve(uint8_t** out, uint32_t, uint32_t) {
  *out = g_pi.room ? g_pi.buf : nullptr;
  return g_pi.room;
}
void pi_record(uint8_t*, uint32_t type, uint32_t len, uint32_t flags, uint32_t tag, uint32_t) {
  EXPECT_EQ(2u, type);
  g_pi.got.push_back({len, flags});
  g_pi.tags.push_back(tag);
}

TEST_F(TxCompl, TransmitStatusRecordsSayWhosePpduItWas) {
  static const wal_tx_pkt_info_ops ops{pi_reserve, pi_record};
  wal_tx_register_pkt_info_ops(&ops);
  uint8_t e0[208] = {1}, e1[208] = {2};
  const uint8_t* entries[2] = {e0, e1};
  wal_tx_ppdu p{};
  tx_send_isr_rec rec{};
  rec.ppdu = &p;
  rec.cmd_tag = 0x1234;
  struct Row {
    const char* what;
    bool selfgen, local, with_entries, room;
    uint8_t n_entries;
    uint32_t want_len, want_flags;
  } rows[] = {
      {"host frame, two entries", false, false, true, true, 2, 344 + 416, 4},
      {"host frame, one entry", false, false, true, true, 1, 344 + 208, 4},
      {"host frame, five entries: the first", false, false, true, true, 5, 344 + 208, 4},
      {"taken back unsent: the record alone", false, false, false, true, 2, 344, 4},
      {"local frame", false, true, true, true, 2, 344 + 416, 1},
      {"self-generated", true, false, true, true, 2, 344 + 416, 1024},
      {"no buffer", false, false, true, false, 2, 0, 0},
  };
  Queue(1);
  const uint32_t head = tid_->q_head;
  wal_tx_desc* d = wal_tx_desc_at(wal_tx_desc_pool_get(), head);
  const uint32_t w4 = d->word[4];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_pi.got.clear();
    g_pi.room = r.room;
    p.user[0].ctrl = r.selfgen ? (uint32_t)TX_PPDU_CTRL_SELFGEN : 0u;
    p.user[0].mpdu_list.head = head;
    d->word[4] = r.local ? (w4 | WAL_TX_DESC_W4_LOCAL) : (w4 & ~(uint32_t)WAL_TX_DESC_W4_LOCAL);
    rec.n_entries = r.n_entries;
    tx_send_proc_pkt_info(pdev_, &rec, r.with_entries ? entries : nullptr);
    if (!r.room) {
      EXPECT_TRUE(g_pi.got.empty());
      continue;
    }
    ASSERT_EQ(1u, g_pi.got.size());
    EXPECT_EQ(r.want_len, g_pi.got[0].first);
    EXPECT_EQ(r.want_flags, g_pi.got[0].second);
    EXPECT_EQ(0x1234u, g_pi.tags.back());
    if (r.want_len > 344) {
      EXPECT_EQ(1, g_pi.buf[344]) << "the first entry follows the record";
    }
    if (r.want_len > 552) {
      EXPECT_EQ(2, g_pi.buf[552]);
    }
  }
  d->word[4] = w4;
  p.user[0].mpdu_list.head = 0;
  wal_tx_register_pkt_info_ops(nullptr);
}

// The stall check of a watchdog queue: a PPDU that completes 400 ms after
// its post asks for an RF reset (reason 10) when the medium was busy for
// 95 % of that time, and for nothing when it was busy half the time or the
// completion came in time. The MIB counters taken at the post are the base;
// a completion that lets the queue's next sequence post is checked against
// the post it answers. With the data-stall debug mode 6 a completion in
// time asks for a MAC reset.
TEST_F(TxCompl, StalledQueueOnABusyMediumAsksForAnRfReset) {
  struct Row {
    const char* what;
    uint32_t busy_per_mille;
    uint64_t wait_us;
    bool successor;  // a queued sequence posts from the late completion
    uint32_t rf_resets;
  };
  const Row rows[] = {
      {"busy medium, late", 950, 400000, false, 1},
      {"half busy, late", 500, 400000, false, 0},
      {"busy medium, in time", 950, 200000, false, 0},
      {"busy medium, late, the queue goes on", 950, 400000, true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Queue(r.successor ? 2 : 1);
    Seq(1);
    const uint32_t rf = ctx_->cmpl.stall_rf_resets, requests = pdev_->svc.reset_requests;
    sim::hw::mac::set_medium_busy(0, r.busy_per_mille);
    sched::withhold(0, true);
    ASSERT_EQ(1u, Post());
    if (r.successor) NewSeq(true);
    EXPECT_EQ(q_->last_post_time, ctx_->last_ppdu_post_time) << "the post time reaches the pdev";
    // The queue's watchdog stays out of it: only the completion decides.
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { cmnos_timer_disarm(&q_->wdog_timer); }));
    sim::clock_advance_us(r.wait_us);
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { sched::withhold(0, false); }));
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { ASSERT_TRUE(sched::release_one(0)); }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    const std::vector<uint16_t> done = PendingIds(0);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(r.rf_resets, ctx_->cmpl.stall_rf_resets - rf);
    EXPECT_EQ(r.rf_resets, pdev_->svc.reset_requests - requests);
    if (r.successor) continue;  // the successor's frame is the RF reset's to settle
    EXPECT_EQ(next_frame_, done.back()) << "the MSDU completed";
    EXPECT_TRUE(QueuedIds().empty());
    EXPECT_EQ(0u, q_->stall_flag & r.rf_resets) << "a checked stall clears the flag";
  }
  sim::hw::mac::set_medium_busy(0, 0);
  // Data-stall debug mode 6: a completion in time asks for a MAC reset.
  Queue(1);
  Seq(1);
  const uint32_t mac_resets = ctx_->cmpl.stall_mac_resets;
  pdev_->data_stall.mode = WAL_DATA_STALL_MODE_NO_RESET;
  ASSERT_EQ(1u, Post());
  pdev_->data_stall.mode = 0;
  EXPECT_EQ(1u, ctx_->cmpl.stall_mac_resets - mac_resets);
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
}

namespace {
std::vector<std::vector<uint32_t>> g_low_acks;
void on_low_ack(wal_peer*, const uint32_t* ev) { g_low_acks.emplace_back(ev, ev + 2); }
}  // namespace

// The low-ack event: with the host's transmit-failure threshold 2 (vdev
// parameter 63), every second failed PPDU raises peer data event 0x800000
// with the next event number; a delivered PPDU starts the count again.
TEST_F(TxCompl, EveryThresholdOfFailedPpdusRaisesALowAckEvent) {
  g_low_acks.clear();
  SilentPeer(2, on_low_ack, 0x800000);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(1u, Post()) << "try " << i;
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(2u, g_low_acks.size()) << "after the second and the fourth failure";
  EXPECT_EQ((std::vector<uint32_t>{0x800000, 1}), g_low_acks[0]);
  EXPECT_EQ((std::vector<uint32_t>{0x800000, 2}), g_low_acks[1]);
  // Delivered: the fifth failure's count goes; one more failure is not enough.
  sched::clear_status(0);
  ASSERT_EQ(1u, Post());
  sched::inject_status(0, 1, 101, 0);
  Queue(1);
  ASSERT_EQ(1u, Post());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, g_low_acks.size());
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  wal_vdev_field_set(ap_, WAL_VDEV_FIELD_TXFAIL_THRESH, 0);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ(0u, wal_unregister_data_event_notif(sta_, nullptr, on_low_ack));
  }));
}

namespace {
std::vector<std::vector<uint32_t>> g_kickouts;
void on_kickout(wal_peer*, const uint32_t* ev) { g_kickouts.emplace_back(ev, ev + 2); }
struct KickLog {
  uint8_t buf[64];
  std::vector<std::pair<uint32_t, uint32_t>> got;  // length, subtype
  std::vector<uint32_t> words;
};
KickLog g_kick_log;
bool kick_reserve(uint8_t** out, uint32_t type, uint32_t length) {
  if (type != 10 || length > sizeof g_kick_log.buf) return false;
  *out = g_kick_log.buf;
  return true;
}
void kick_record(uint8_t* b, uint32_t, uint32_t length, uint32_t flags, uint32_t, uint32_t) {
  g_kick_log.got.emplace_back(length, flags);
  g_kick_log.words.assign(reinterpret_cast<const uint32_t*>(b), reinterpret_cast<const uint32_t*>(b) + length / 4);
}
const wal_tx_pkt_info_ops kKickLogOps = {kick_reserve, kick_record};
}  // namespace

// The kickout: failed PPDUs up to the vdev's threshold more than three
// seconds after the first failure deliver peer data event 0x10000 with the
// TID and write the 20-byte packet-log record of the kickout (failures,
// first failure and now); failures within three seconds deliver none.
TEST_F(TxCompl, FailuresOverThreeSecondsKickThePeerOut) {
  g_kickouts.clear();
  g_kick_log = {};
  wal_tx_register_pkt_info_ops(&kKickLogOps);
  SilentPeer(2, on_kickout, 0x10000);
  ASSERT_EQ(1u, Post());
  ASSERT_EQ(1u, Post());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(g_kickouts.empty()) << "two failures within three seconds";
  sim::clock_advance_us(3000000);
  ASSERT_EQ(1u, Post());
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, g_kickouts.size());
  EXPECT_EQ((std::vector<uint32_t>{0x10000, 0}), g_kickouts[0]) << "TID 0";
  ASSERT_EQ(1u, g_kick_log.got.size());
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{20, 1}), g_kick_log.got[0]);
  ASSERT_EQ(5u, g_kick_log.words.size());
  EXPECT_EQ(3u, g_kick_log.words[2]) << "three failed PPDUs";
  EXPECT_LT(3000000u, g_kick_log.words[4] - g_kick_log.words[3]) << "more than three seconds";
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  wal_vdev_field_set(ap_, WAL_VDEV_FIELD_TXFAIL_THRESH, 0);
  wal_tx_register_pkt_info_ops(nullptr);
}

// The DSR's counts of the MAC's status values: a flushed command counts
// its result (7) and its flush reason; a reason beyond the 40 the
// histogram holds (the MAC writes 8 bits) counts as an outlier, not as an
// index, and the completion goes on.
TEST_F(TxCompl, StatusValuesBeyondTheirHistogramsCountAsOutliers) {
  struct Row {
    uint32_t reason;
    uint32_t in_histogram, outliers;
  };
  const Row rows[] = {{14, 1, 0}, {26, 1, 0}, {40, 0, 1}, {200, 0, 1}};
  Queue(2);
  Seq(2);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    const tx_send_dsr_hist before = ctx_->cmpl.hist;
    sched::inject_flush(0, r.reason);
    ASSERT_EQ(2u, Post());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
    const tx_send_dsr_hist& h = ctx_->cmpl.hist;
    EXPECT_EQ(1u, h.sch_result[7] - before.sch_result[7]) << "flushed";
    if (r.reason < 40) {
      EXPECT_EQ(r.in_histogram, h.flush_reason[r.reason] - before.flush_reason[r.reason]);
    }
    EXPECT_EQ(r.outliers, h.outliers - before.outliers);
    EXPECT_EQ((std::vector<uint16_t>{1, 2}), QueuedIds()) << "the flushed MSDUs wait to go again";
  }
  sched::clear_status(0);
}
