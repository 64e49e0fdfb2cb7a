// The transmit descriptor manager on an attached lower MAC (3600 host
// descriptors): the bin tree, the first charge and its precharge, borrowing
// within the categories' thresholds, the hard limits of the host-flow and
// group-queue bins with the flow-pause event, the refusals of a full
// video-over-wireless bin and of the general bin past its allowance, the
// credit, the release of a bin with precharged descriptors, the bin sets of
// the vdev slots and the activity state of the access categories.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "core/sim_core.h"
#include "os/wlan_bits.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "tests/support/wal_boot.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/zn_wal_peer.h"

namespace {

// The per-set bin positions and kinds, as the descriptor manager numbers them.
constexpr uint32_t kBe = 0, kBk = 1, kVi = 2, kVo = 3, kHostFlow = 4, kGeneral = 5, kGroup = 6;
constexpr uint32_t kTotal = 3600, kShare = 1200;

class TxDm : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg cfg = wal_test::typical_cfg();
    cfg.tx_desc_count = kTotal;  // the host descriptor count of a normal start
    ASSERT_EQ(0u, attach(cfg));
    ASSERT_NE(nullptr, g_tx_dm_ctx);
  }
  static tx_dm_ctx* ctx() { return g_tx_dm_ctx; }
  static tx_hcm_bin& bin(uint8_t i) { return ctx()->bins[i]; }
  static uint8_t set_bin(uint32_t set, uint32_t kind) { return ctx()->sets[set][kind]; }
  static tx_hcm_bin& root() { return bin(ctx()->root_bin); }
  // One descriptor as the enqueue takes it: a precharged one when the bin
  // has any, else a charge.
  static bool take(uint8_t b, uint32_t set, uint32_t flags = 0) {
    if (bin(b).precharged) {
      --bin(b).precharged;
      return true;
    }
    return tx_cong_ctrl_bin_exhausted(ctx(), b, flags, set) == 1;
  }
  // The tree uses all 26 bins: a video-over-wireless bin needs one given
  // back (set 2's group-queue bin here).
  static void free_for_vow() { tx_hcm_bin_free(ctx(), set_bin(2, kGroup)); }
  // Descriptors taken until the first refusal.
  static uint32_t fill(uint8_t b, uint32_t set) {
    uint32_t n = 0;
    while (n < 5000 && take(b, set)) ++n;
    return n;
  }
};

TEST_F(TxDm, TreeForTheHostDescriptorCount) {
  EXPECT_EQ(kTotal, ctx()->total);
  EXPECT_EQ(kTotal, root().thresh);
  EXPECT_EQ(kTotal, root().limit);
  EXPECT_EQ(0u, root().parent);
  EXPECT_EQ(128u, bin(ctx()->reserve_bin).limit);
  EXPECT_EQ(ctx()->root_bin, bin(ctx()->reserve_bin).parent);
  struct row {
    uint32_t kind;
    uint16_t thresh, limit;
  };
  const row rows[] = {{kBe, 0, 1200},  {kBk, 0, 1200},       {kVi, 0, 1200},    {kVo, 0, 1200},
                      {kHostFlow, 640, 640}, {kGeneral, 1200, 1200}, {kGroup, 256, 256}};
  std::vector<uint8_t> seen;
  for (uint32_t s = 0; s < TX_DM_SETS; ++s) {
    const tx_hcm_bin& v = bin(ctx()->vdev_bin[s]);
    EXPECT_EQ(kShare, v.thresh);
    EXPECT_EQ(kShare, v.limit);
    EXPECT_EQ(ctx()->root_bin, v.parent);
    for (const row& r : rows) {
      const uint8_t i = set_bin(s, r.kind);
      SCOPED_TRACE(testing::Message() << "set " << s << " kind " << r.kind);
      EXPECT_EQ(r.kind, bin(i).kind);
      EXPECT_EQ(r.thresh, bin(i).thresh);
      EXPECT_EQ(r.limit, bin(i).limit);
      EXPECT_EQ(ctx()->vdev_bin[s], bin(i).parent);
      seen.push_back(i);
    }
  }
  // 1 root + 3 vdev bins + the reserve + 21 set bins: bin 26 is the last,
  // and nothing is left for a further bin.
  EXPECT_EQ(21u, seen.size());
  EXPECT_EQ(0u, ctx()->free_head);
  uint8_t none = 0xff;
  tx_hcm_bin_alloc(ctx(), 1, 1, TX_DM_KIND_VI, ctx()->root_bin, &none);
  EXPECT_EQ(0u, none);
}

// The first charge of a fresh BE bin takes 1 + 9 precharged descriptors
// along the whole chain and sets the allowance to 10.
TEST_F(TxDm, FirstChargeOfAFreshBinPrechargesTen) {
  const uint8_t be = set_bin(0, kBe);
  ASSERT_EQ(1u, tx_cong_ctrl_bin_exhausted(ctx(), be, 0, 0));
  EXPECT_EQ(10u, bin(be).used);
  EXPECT_EQ(9u, bin(be).precharged);
  EXPECT_EQ(10u, bin(be).thresh);
  EXPECT_EQ(10u, bin(ctx()->vdev_bin[0]).used);
  EXPECT_EQ(10u, root().used);
  // The next nine take the precharge; the eleventh charges again, from the
  // BE allowance of 500.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(take(be, 0));
  EXPECT_EQ(10u, root().used);
  ASSERT_TRUE(take(be, 0));
  EXPECT_EQ(20u, bin(be).used);
  EXPECT_EQ(500u, bin(be).thresh);
}

// Alone, a category may use the vdev's whole share of 1200; beside another
// category, VO is refused once the vdev's usage reaches its share minus
// what the others keep in reserve (BE: its 10 used and its allowance of 10).
TEST_F(TxDm, BorrowingStopsAtTheCategoryThreshold) {
  EXPECT_EQ(kShare, fill(set_bin(0, kBe), 0));
  EXPECT_EQ(kShare, bin(ctx()->vdev_bin[0]).used);
  EXPECT_EQ(1u, bin(set_bin(0, kBe)).exhausted_count);
  // Set 1: BE takes one charge (10 used, allowance 10), then VO fills.
  // The refusal comes with the first charge that finds the vdev's usage at
  // 1190 or more; the charge before it was made below 1190 and may have
  // precharged up to nine beyond.
  ASSERT_TRUE(take(set_bin(1, kBe), 1));
  const uint32_t vo = fill(set_bin(1, kVo), 1);
  const uint32_t used = bin(ctx()->vdev_bin[1]).used;
  EXPECT_EQ(kShare - 10, bin(set_bin(1, kVo)).pbb_thr);
  EXPECT_GE(used, kShare - 10);
  EXPECT_LT(used, kShare);
  EXPECT_EQ(used - 10, vo);
  EXPECT_EQ(1u, bin(set_bin(1, kVo)).exhausted_count);
  EXPECT_EQ(kShare + used, root().used);
}

// A refused borrow writes a packet-info record of type 10 when that type
// is enabled: 42 bytes, the first four half-words (used, limit, thresh,
// pbb_thr) of the parent and of the set's four access-category bins, then
// the set index and the bin index (the packet log adds the time stamp a
// type-10 record carries).
std::deque<std::array<uint8_t, 1024>> g_plog_store;
std::vector<std::vector<uint8_t>> g_plog_sent;
int32_t plog_getbuf(pktlog_handle*, uint8_t** out, uint32_t, uint32_t) {
  g_plog_store.emplace_back();
  *out = g_plog_store.back().data();
  return 880;
}
int32_t plog_sendbuf(pktlog_handle*, uint32_t, uint8_t** bufs, uint32_t, uint16_t* len, uint16_t, uint32_t, uint32_t) {
  g_plog_sent.emplace_back(bufs[0], bufs[0] + *len);
  return 0;
}
TEST_F(TxDm, ARefusedBorrowIsRecordedInThePacketLog) {
  g_plog_store.clear();
  g_plog_sent.clear();
  wal_soc_pkt_info_enable(1u << 10, nullptr, 1, plog_getbuf, plog_sendbuf);
  const uint8_t be = set_bin(0, kBe);
  EXPECT_EQ(kShare, fill(be, 0));
  ASSERT_EQ(1u, bin(be).exhausted_count);
  ASSERT_TRUE(test_boot::run_on(1, [] { wal_soc_pkt_info_flush_all(); }));
  wal_soc_pkt_info_disable();
  ASSERT_EQ(1u, g_plog_sent.size());
  const std::vector<uint8_t>& b = g_plog_sent[0];
  ASSERT_GE(b.size(), 16u + 42u);
  EXPECT_EQ(10, b[4]) << "type";
  // The 42 bytes rounded up to 44, then the time stamp of a type-10 record (8).
  EXPECT_EQ(44u + 8u, wlan_get_le16(&b[6])) << "length";
  const uint8_t* p = &b[16];
  const uint8_t bins[5] = {ctx()->vdev_bin[0], set_bin(0, kBe), set_bin(0, kBk), set_bin(0, kVi), set_bin(0, kVo)};
  for (uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const tx_hcm_bin& x = bin(bins[k]);
    EXPECT_EQ(x.used, wlan_get_le16(p + 8 * k));
    EXPECT_EQ(x.limit, wlan_get_le16(p + 8 * k + 2));
    EXPECT_EQ(x.thresh, wlan_get_le16(p + 8 * k + 4));
    EXPECT_EQ(x.pbb_thr, wlan_get_le16(p + 8 * k + 6));
  }
  EXPECT_EQ(kShare, wlan_get_le16(p)) << "the vdev's share used";
  EXPECT_EQ(kShare, wlan_get_le16(p + 8)) << "all of it by best effort";
  EXPECT_EQ(0, p[40]) << "set";
  EXPECT_EQ(be, p[41]) << "bin";
}

// The hard limits: the host-flow bin refuses the 641st descriptor and sends
// the flow pause once, when its usage reaches 150; the group-queue bin
// refuses the 257th. Neither precharges.
struct flow_event {
  wal_vdev* vdev;
  uint32_t kind;
  uint32_t used_at;
};
std::vector<flow_event> g_flow_events;
void flow_handler(void* obj, wal_pdev_event* ev, void*) {
  uint8_t kind = 0;
  memcpy(&kind, &ev->data[TX_DM_FLOW_EVT_KIND_WORD], 1);
  g_flow_events.push_back({static_cast<wal_vdev*>(obj), kind, g_tx_dm_ctx->bins[g_tx_dm_ctx->sets[0][kHostFlow]].used});
}

TEST_F(TxDm, HostFlowAndGroupQueueLimits) {
  static wal_vdev v;
  v = {};
  v.pdev = table_[0];
  wal_event_list_init(&v.events);
  ASSERT_EQ(0u, wal_vdev_register_event_handler(&v, flow_handler, nullptr, WAL_VDEV_EVT_TX_FLOW));
  g_flow_events.clear();
  const uint8_t hf = set_bin(0, kHostFlow);
  bin(hf).owner = &v;
  struct row {
    uint32_t kind;
    uint32_t taken;
  };
  for (const row r : {row{kHostFlow, 640}, row{kGroup, 256}}) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(r.taken, fill(set_bin(0, r.kind), 0));
    EXPECT_EQ(0u, bin(set_bin(0, r.kind)).precharged);
    EXPECT_EQ(r.taken, bin(set_bin(0, r.kind)).used);
  }
  ASSERT_EQ(1u, g_flow_events.size());
  EXPECT_EQ(&v, g_flow_events[0].vdev);
  EXPECT_EQ(1u, g_flow_events[0].kind);
  EXPECT_EQ(150u, g_flow_events[0].used_at);
  // Below 150 and up again: a second crossing sends a second pause.
  for (int i = 0; i < 640 - 149; ++i) tx_hcm_credit_desc(ctx(), hf);
  EXPECT_EQ(149u, bin(hf).used);
  ASSERT_TRUE(take(hf, 0));
  EXPECT_EQ(2u, g_flow_events.size());
}

// Credits of a run of one bin's descriptors leave every bin as the same
// number of single credits do: uses along the chain, an access category's
// allowance shrunk to its queue, a draining host flow's link counts.
TEST_F(TxDm, ARunOfCreditsEndsAsSingleCreditsDo) {
  struct row {
    uint32_t kind, taken, credited;
  };
  for (const row r : {row{kBe, 30, 30}, row{kBe, 30, 12}, row{kBe, 30, 1}, row{kVi, 25, 20}, row{kHostFlow, 40, 40},
                      row{kHostFlow, 40, 20}}) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << " credited " << r.credited);
    const uint8_t b = set_bin(0, r.kind);
    for (uint32_t i = 0; i < r.taken; ++i) ASSERT_TRUE(take(b, 0));
    bin(b).link_count = 7;
    std::vector<tx_hcm_bin> before(ctx()->bins, ctx()->bins + TX_HCM_BINS);
    for (uint32_t i = 0; i < r.credited; ++i) tx_hcm_credit_desc(ctx(), b);
    std::vector<tx_hcm_bin> single(ctx()->bins, ctx()->bins + TX_HCM_BINS);
    std::copy(before.begin(), before.end(), ctx()->bins);
    tx_hcm_credit_descs(ctx(), b, r.credited);
    for (uint32_t i = 1; i < TX_HCM_BINS; ++i) {
      const tx_hcm_bin& x = single[i];
      const tx_hcm_bin& y = ctx()->bins[i];
      EXPECT_EQ(x.used, y.used) << "bin " << i;
      EXPECT_EQ(x.thresh, y.thresh) << "bin " << i;
      EXPECT_EQ(x.link_peak, y.link_peak) << "bin " << i;
      EXPECT_EQ(x.link_count, y.link_count) << "bin " << i;
    }
    // The rest as single credits: the next row starts from an empty bin.
    while (bin(b).used > bin(b).precharged) tx_hcm_credit_desc(ctx(), b);
  }
  EXPECT_EQ(0u, sim::fatal_count());
}

// Refusals where the bin cannot borrow: a video-over-wireless bin (under
// the root) at its own count, and the general bin past its allowance.
TEST_F(TxDm, FullVowBinAndExhaustedGeneralBinAreRefused) {
  free_for_vow();
  tx_dm_set_vow_desc_count(table_[0], 20);
  const uint8_t vow = tx_dm_vow_bin_alloc(table_[0]);
  ASSERT_NE(0u, vow);
  EXPECT_EQ(ctx()->root_bin, bin(vow).parent);
  EXPECT_EQ(20u, fill(vow, 0));
  EXPECT_EQ(20u, bin(vow).used);
  EXPECT_EQ(0u, sim::fatal_count());
  EXPECT_EQ(kShare, fill(set_bin(2, kGeneral), 2));
  EXPECT_EQ(0u, sim::fatal_count());
  // Without the checks the general bin still takes one.
  EXPECT_TRUE(take(set_bin(2, kGeneral), 2, TX_HCM_CHARGE_NO_CHECK));
}

// The credit: the allowance shrinks with the queue once only precharged
// descriptors are left; releasing a bin gives its precharge back along the
// chain (5 precharged: the root's usage drops by 5).
TEST_F(TxDm, CreditAndReleaseOfAPrechargedBin) {
  const uint8_t be = set_bin(0, kBe);
  ASSERT_TRUE(take(be, 0));
  tx_hcm_credit_desc(ctx(), be);
  EXPECT_EQ(9u, bin(be).used);
  EXPECT_EQ(9u, bin(be).thresh);
  EXPECT_EQ(9u, root().used);

  free_for_vow();
  tx_dm_set_vow_desc_count(table_[0], 64);
  const uint8_t vow = tx_dm_vow_bin_alloc(table_[0]);
  ASSERT_NE(0u, vow);
  EXPECT_EQ(1u, ctx()->vow_bins);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(take(vow, 0));
  for (int i = 0; i < 5; ++i) tx_hcm_credit_desc(ctx(), vow);
  EXPECT_EQ(5u, bin(vow).precharged);
  EXPECT_EQ(9u + 5u, root().used);
  tx_dm_vow_bin_dealloc(table_[0], vow);
  EXPECT_EQ(9u, root().used);
  EXPECT_EQ(0u, ctx()->vow_bins);
  EXPECT_EQ(0u, sim::fatal_count());
}

// At most eight video-over-wireless bins, none without a count.
TEST_F(TxDm, VowBinsNeedACountAndStopAtEight) {
  EXPECT_EQ(0u, tx_dm_vow_bin_alloc(table_[0]));
  tx_dm_set_vow_desc_count(table_[0], 16);
  // The tree uses every bin: free one per video bin wanted.
  for (uint32_t s = 1; s < TX_DM_SETS; ++s)
    for (uint32_t k : {kBk, kVi, kVo, kGroup}) tx_hcm_bin_free(ctx(), set_bin(s, k));
  uint32_t got = 0;
  for (int i = 0; i < 9; ++i) got += tx_dm_vow_bin_alloc(table_[0]) != 0;
  EXPECT_EQ(8u, got);
  EXPECT_EQ(8u, ctx()->vow_bins);
}

// Three bin sets; a fourth vdev gets none (its host frames are discarded)
// until a set is free again, and then the lowest free set.
TEST_F(TxDm, FourthVdevGetsNoBinSet) {
  for (uint8_t id : {5, 6, 7}) tx_dm_assign_hcm_vdev_id(id);
  EXPECT_EQ(0u, tx_dm_vdev_set(5));
  EXPECT_EQ(1u, tx_dm_vdev_set(6));
  EXPECT_EQ(2u, tx_dm_vdev_set(7));
  tx_dm_assign_hcm_vdev_id(6);  // again: kept, counted once
  EXPECT_EQ(3u, ctx()->slots_used);
  tx_dm_assign_hcm_vdev_id(8);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(8));
  EXPECT_EQ(3u, ctx()->slots_used);
  EXPECT_EQ(0u, sim::fatal_count());
  tx_dm_release_hcm_vdev_id(8);  // owns none: logged
  tx_dm_release_hcm_vdev_id(6);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(6));
  tx_dm_assign_hcm_vdev_id(8);
  EXPECT_EQ(1u, tx_dm_vdev_set(8));
  tx_dm_release_hcm_vdev_id(5);
  tx_dm_assign_hcm_vdev_id(6);
  EXPECT_EQ(0u, tx_dm_vdev_set(6));
}

// Activity: one category active is state 0; a second makes it 1; back to
// one it is 2 for 100 ms, then 0; a category active again meanwhile keeps
// it at 1. The VI watch follows the VI TIDs.
TEST_F(TxDm, ActiveTidsAndTheSettleTime) {
  static wal_peer_tid be, vi;
  be = {};
  vi = {};
  be.tid_word = 0;
  vi.tid_word = 5;
  be.tx_flag_byte = vi.tx_flag_byte = WAL_TID_TX_DESC_IDLE;
  auto on_be = [](std::function<void()> f) { ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, std::move(f))); };
  auto watch = [](uint8_t id) -> int {
    for (uint32_t i = 0; i < ctx()->watch_count; ++i)
      if (ctx()->watch_id[i] == id) return ctx()->watch_val[i];
    return -1;
  };
  on_be([&] { tx_dm_tid_active(table_[0], &be); });
  EXPECT_EQ(0, be.tx_flag_byte & WAL_TID_TX_DESC_IDLE);
  EXPECT_EQ(TX_DM_STATE_ONE_AC, ctx()->state);
  on_be([&] { tx_dm_tid_active(table_[0], &vi); });
  EXPECT_EQ(TX_DM_STATE_MANY_AC, ctx()->state);
  EXPECT_EQ(1u, ctx()->active_ac[kBe]);
  EXPECT_EQ(1u, ctx()->active_ac[kVi]);
  EXPECT_EQ(2u, ctx()->active_total);
  EXPECT_EQ((int)kTotal - 520, watch(1));
  on_be([&] { tx_dm_tid_deactive(table_[0], &vi); });
  EXPECT_EQ(TX_DM_STATE_SETTLING, ctx()->state);
  EXPECT_EQ((int)kTotal - 120, watch(1));
  sim::clock_advance_us(50000);
  ASSERT_TRUE(sim::wait_idle());
  on_be([&] { tx_dm_tid_active(table_[0], &vi); });   // back within the settle time
  EXPECT_EQ(TX_DM_STATE_MANY_AC, ctx()->state);
  sim::clock_advance_us(200000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(TX_DM_STATE_MANY_AC, ctx()->state);
  on_be([&] { tx_dm_tid_deactive(table_[0], &vi); });
  sim::clock_advance_us(99000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(TX_DM_STATE_SETTLING, ctx()->state);
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(TX_DM_STATE_ONE_AC, ctx()->state);
  // TIDs above 16 are not counted.
  static wal_peer_tid mgmt;
  mgmt = {};
  mgmt.tid_word = 17;
  on_be([&] { tx_dm_tid_deactive(table_[0], &mgmt); });
  EXPECT_EQ(1u, ctx()->active_total);
  EXPECT_EQ(0u, sim::fatal_count());
}

}  // namespace

namespace {

// A video TID made on a pdev with a video-over-wireless count gets a bin of
// its own (TID flag bit 17) and gives it back when the TID is deleted.
TEST_F(TxDm, VideoTidTakesItsBinAndItsDeleteReleasesIt) {
  static wal_vdev v;
  wal_peer *bss = nullptr, *sta = nullptr;
  const uint8_t ap[6] = {0x02, 0x0a, 0, 0, 0, 1}, st[6] = {0x02, 0x0a, 0, 0, 0, 2};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_TRUE(wal_boot::ap_with_station(table_[0], &v, ap, st, &bss, &sta));
  }));
  free_for_vow();
  const uint8_t spare = ctx()->free_head;
  tx_dm_set_vow_desc_count(table_[0], 32);
  wal_peer_tid* t5 = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { ASSERT_EQ(0, zn_wal_peer_alloc_tid(sta, 5, &t5, 1)); }));
  ASSERT_NE(nullptr, t5);
  EXPECT_TRUE(t5->flags & WAL_TID_F_VIDEO_BIN);
  EXPECT_EQ(spare, t5->video_bin);
  EXPECT_EQ(32u, bin(spare).limit);
  EXPECT_EQ(1u, ctx()->vow_bins);
  EXPECT_FALSE(wal_peer_get_tid_ctxt(sta, 0)->flags & WAL_TID_F_VIDEO_BIN);   // not a video TID
  EXPECT_EQ(WAL_TID_TX_DESC_IDLE, t5->tx_flag_byte & WAL_TID_TX_DESC_IDLE);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wal_peer_tid_delete(sta, 5)); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, ctx()->vow_bins);
  EXPECT_EQ(spare, ctx()->free_head);
  EXPECT_EQ(0u, sim::fatal_count());
}

// Charges, enqueues from the precharge and completions in any order keep
// the tree balanced: with every frame completed, each bin holds only its
// precharge, and the ancestors the sum of what hangs below them.
TEST_F(TxDm, ChargesAndCreditsBalance) {
  struct frame {
    uint8_t bin;
  };
  std::vector<frame> in_flight;
  uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int i = 0; i < 20000; ++i) {
    if (in_flight.empty() || rnd() % 3 != 0) {
      const uint32_t set = rnd() % TX_DM_SETS, kind = rnd() % TX_DM_SET_BINS;
      const uint8_t b = set_bin(set, kind);
      if (take(b, set, kind == kGeneral && rnd() % 4 == 0 ? (uint32_t)TX_HCM_CHARGE_NO_CHECK : 0u)) in_flight.push_back({b});
    } else {
      const size_t k = rnd() % in_flight.size();
      tx_hcm_credit_desc(ctx(), in_flight[k].bin);
      in_flight[k] = in_flight.back();
      in_flight.pop_back();
    }
  }
  for (const frame& f : in_flight) tx_hcm_credit_desc(ctx(), f.bin);
  uint32_t total = 0;
  for (uint32_t s = 0; s < TX_DM_SETS; ++s) {
    uint32_t below = 0;
    for (uint32_t k = 0; k < TX_DM_SET_BINS; ++k) {
      const tx_hcm_bin& b = bin(set_bin(s, k));
      EXPECT_EQ(b.precharged, b.used) << "set " << s << " kind " << k;
      below += b.used;
    }
    EXPECT_EQ(below, bin(ctx()->vdev_bin[s]).used);
    total += below;
  }
  EXPECT_EQ(total, root().used);
  EXPECT_EQ(0u, sim::fatal_count());
}

}  // namespace
