// Beamforming feedback buffers: the CV pool, CVs of a peer by kind, lookup
// for a transmission with sounding requests, the end of a sub-sequence,
// expiry, the vdev's sounding timer and beamformee filter, and the pdev's
// statistics context.
#include <gtest/gtest.h>

#include <memory>

#include "core/sim_core.h"
#include "os/cmnos_time.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "whal/whal_recv.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

namespace {

// info words: bit 1 multi-user, bits 2-3 streams, bits 4-5 bandwidth class.
constexpr uint32_t Info(uint32_t cls, uint32_t nss, bool mu = false) { return cls << 4 | nss << 2 | (mu ? 2u : 0u); }

class RxTxbf : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    vdev = std::make_unique<wal_vdev>();
    vdev->pdev = pdev;
    vdev->type = WAL_VDEV_TYPE_AP;
    wal_txbf_vdev_init(vdev.get());
    for (auto& p : peers) {
      p = std::make_unique<wal_peer>();
      p->vdev = vdev.get();
      p->pdev = pdev;
      wal_txbf_peer_init(p.get());
    }
    ASSERT_GE(g_wal_txbf_cv_pool.count, 8u);
  }
  // A CV of `info` taken and pushed to peer `i`, alive for the next 100 ms.
  uint32_t Push(uint32_t i, uint32_t info, uint32_t* rc = nullptr) {
    const uint32_t id = wal_get_cv(pdev, 100);
    EXPECT_NE(0xffffu, id);
    wal_txbf_cv_desc* d = wal_txbf_cv_desc_of(id);
    d->info = info;
    d->len = 100;
    d->expiry = (uint8_t)(cmnos_get_time_ms() + 100);
    const uint32_t r = wal_push_cv(peers[i].get(), id);
    if (rc) *rc = r;
    if (r) wal_free_cv(pdev, id);
    return id;
  }
  uint32_t Query(uint32_t i, uint32_t flags, uint32_t* cv = nullptr) {
    uint32_t id = 0;
    const uint32_t r = zn_wal_txbf_query_cv(pdev, peers[i].get(), flags, &id);
    if (cv) *cv = id;
    return r;
  }
  uint8_t State(uint32_t id) { return wal_txbf_cv_desc_of(id)->state; }
  std::unique_ptr<wal_vdev> vdev;
  std::unique_ptr<wal_peer> peers[2];
};

// Buffers of 512 bytes: a length of 512 gets none even with buffers free;
// every buffer can be taken once, then none is left.
TEST_F(RxTxbf, GetCvLimits) {
  EXPECT_EQ(0xffffu, wal_get_cv(pdev, 512));
  EXPECT_EQ(0xffffu, wal_get_cv(pdev, 4000));
  const uint32_t n = g_wal_txbf_cv_pool.count;
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(i, wal_get_cv(pdev, 511));
  EXPECT_EQ(0xffffu, wal_get_cv(pdev, 1));
  wal_free_cv(pdev, 3);
  EXPECT_EQ(3u, wal_get_cv(pdev, 1));
  EXPECT_EQ(0, sim::fatal_count());
}

// Newer feedback of the same kind (info bits 0-8, or both multi-user)
// replaces the old CV: popped when idle, marked stale while busy; a fifth
// CV of another kind finds no slot (8).
TEST_F(RxTxbf, PushReplacesByKindAndRefusesAFifth) {
  const uint32_t a = Push(0, Info(0, 1));
  const uint32_t b = Push(0, Info(1, 1));
  const uint32_t c = Push(0, Info(0, 1));  // same kind as a, a idle: a freed
  EXPECT_EQ(WAL_TXBF_CV_FREE, State(a));
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(c));
  const uint32_t m1 = Push(0, Info(2, 1, true));
  const uint32_t m2 = Push(0, Info(3, 2, true));  // both multi-user: m1 replaced
  EXPECT_EQ(WAL_TXBF_CV_FREE, State(m1));
  const uint32_t d = Push(0, Info(2, 3));
  uint32_t rc = 0;
  Push(0, Info(3, 3), &rc);
  EXPECT_EQ(8u, rc);
  for (uint32_t id : {b, c, m2, d}) EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(id)) << id;
  // Pushed counters by class and stream count (bit 0 + bit 1 of info).
  EXPECT_EQ(2u, pdev->txbf_cv_pushed[0][0]);
  EXPECT_EQ(1u, pdev->txbf_cv_pushed[3][1]);
  EXPECT_EQ(1u, vdev->txbf_cv_pushed[2][1]);
}

// The lookup: multi-user exactly when asked, the streams asked for covered,
// then the bandwidth class; the first match is taken and its busy count raised.
TEST_F(RxTxbf, LookupByKindStreamsAndClass) {
  Push(0, Info(1, 1));
  Push(0, Info(2, 2));
  Push(0, Info(2, 3, true));
  const struct { uint32_t flags, found, nss; } cases[] = {
      {1u << 1, 1, 1},                       // class 1, any streams
      {1u << 1 | WAL_TXBF_Q_NSS2, 0, 0},     // class 1 CV covers one stream
      {1u << 2 | WAL_TXBF_Q_NSS2, 1, 2},
      {1u << 2 | WAL_TXBF_Q_NSS3, 0, 0},     // only the multi-user one covers three
      {1u << 2 | WAL_TXBF_Q_NSS3 | WAL_TXBF_Q_MU, 1, 3},
      {1u << 1 | WAL_TXBF_Q_MU, 0, 0},       // no multi-user CV of class 1
      {1u << 3, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(c.found, Query(0, c.flags, &id)) << std::hex << c.flags;
    if (c.found) {
      EXPECT_EQ(c.nss, WAL_TXBF_INFO_NSS.get(wal_txbf_cv_desc_of(id)->info));
      EXPECT_EQ(1, wal_txbf_cv_desc_of(id)->busy);
      wal_txbf_cv_desc_of(id)->busy = 0;
    }
  }
}

// With expiry byte e a CV has expired at e to e + 128 (mod 256) ms and is
// alive at e + 129 to e + 255.
TEST_F(RxTxbf, ExpiryByteWindow) {
  const uint32_t id = Push(0, Info(0, 1));
  const struct { uint32_t since_e; bool alive; } cases[] = {
      {0, false}, {1, false}, {128, false}, {129, true}, {200, true}, {255, true}, {256, false}, {256 + 129, true},
  };
  for (const auto& c : cases) {
    wal_txbf_cv_desc_of(id)->expiry = (uint8_t)(cmnos_get_time_ms() - c.since_e);
    uint32_t got = 0;
    EXPECT_EQ(c.alive ? 1u : 0u, Query(0, 1u << 0, &got)) << "now - e = " << c.since_e;
    wal_txbf_cv_desc_of(id)->busy = 0;
  }
}

// No CV: a single-user PPDU asks for one sounding (feedback then
// outstanding) when the peer allows it; the feedback clears it.
TEST_F(RxTxbf, MissRequestsASoundingOnce) {
  wal_peer* p = peers[0].get();
  EXPECT_EQ(0u, Query(0, 1u << 0));
  EXPECT_EQ(0u, p->txbf_sounding_requests) << "the peer does not allow sounding";
  p->bf_flags |= 1;
  EXPECT_EQ(0u, Query(0, 1u << 0));
  EXPECT_EQ(1u, p->txbf_sounding_requests);
  EXPECT_EQ(1u, p->txbf_fb_outstanding);
  EXPECT_EQ(1u, p->txbf_fb_source & 1);
  EXPECT_EQ(0u, Query(0, 1u << 0));
  EXPECT_EQ(1u, p->txbf_sounding_requests);
  wal_txbf_peer_cbf_done(p, 1);
  EXPECT_EQ(0u, p->txbf_fb_outstanding);
  EXPECT_EQ(0u, p->txbf_fb_source & 1);
  EXPECT_EQ(0u, Query(0, 1u << 0));
  EXPECT_EQ(2u, p->txbf_sounding_requests);
}

// Seven failed soundings stop the requests; an answered one of kind 1 or 2
// resets the count.
TEST_F(RxTxbf, SoundingOutcomes) {
  wal_peer* p = peers[0].get();
  zn_wal_txbf_ppdu_completion_hdlr(p, 1, 5);
  zn_wal_txbf_ppdu_completion_hdlr(p, 1, 32);
  EXPECT_EQ(0u, p->txbf_sounding_attempts);
  for (uint32_t i = 0; i < 6; ++i) zn_wal_txbf_ppdu_completion_hdlr(p, 0, 5);
  EXPECT_EQ(1u, p->txbf_sounding_wanted);
  zn_wal_txbf_ppdu_completion_hdlr(p, 0, 0);  // kind 0 leaves the count
  EXPECT_EQ(6u, p->txbf_sounding_attempts);
  zn_wal_txbf_ppdu_completion_hdlr(p, 2, 7);
  EXPECT_EQ(0u, p->txbf_sounding_wanted);
}

// A CV replaced while busy is stale; the end of its sub-sequence drops the
// count and retires it; a failed one of code 1 only clears the outstanding feedback.
TEST_F(RxTxbf, StaleCvRetiredAtTheEndOfItsSubSequence) {
  wal_peer* p = peers[0].get();
  const uint32_t a = Push(0, Info(0, 1));
  uint32_t got = 0;
  ASSERT_EQ(1u, Query(0, 1u << 0, &got));
  ASSERT_EQ(a, got);
  const uint32_t b = Push(0, Info(0, 1));
  EXPECT_EQ(WAL_TXBF_CV_STALE, State(a));
  ASSERT_EQ(1u, Query(0, 1u << 0, &got));
  EXPECT_EQ(b, got) << "a stale CV is passed over";
  p->txbf_fb_outstanding = 1;
  zn_wal_txbf_sub_seq_completion_hdlr(p, 0x3, wal_txbf_cv_desc_of(a)->buf, 1);
  EXPECT_EQ(0u, p->txbf_fb_outstanding);
  EXPECT_EQ(WAL_TXBF_CV_STALE, State(a));
  zn_wal_txbf_sub_seq_completion_hdlr(p, 0x100, wal_txbf_cv_desc_of(a)->buf, 0);
  EXPECT_EQ(WAL_TXBF_CV_FREE, State(a));
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(b));
  EXPECT_EQ(1, wal_txbf_cv_desc_of(b)->busy);
}

// The vdev's expiry tick retires its expired and stale CVs that are not
// busy, and leaves other vdevs' CVs alone.
TEST_F(RxTxbf, ExpiryTickOfTheVdev) {
  wal_vdev other{};
  other.pdev = pdev;
  peers[1]->vdev = &other;
  const uint32_t alive = Push(0, Info(0, 1));
  const uint32_t old = Push(0, Info(1, 1));
  const uint32_t busy_old = Push(0, Info(2, 1));
  const uint32_t elsewhere = Push(1, Info(0, 1));
  const uint8_t past = (uint8_t)(cmnos_get_time_ms() - 10);
  for (uint32_t id : {old, busy_old, elsewhere}) wal_txbf_cv_desc_of(id)->expiry = past;
  wal_txbf_cv_desc_of(busy_old)->busy = 1;
  zn_wal_txbf_cv_expiry_timeout_handler(nullptr, vdev.get());
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(alive));
  EXPECT_EQ(WAL_TXBF_CV_FREE, State(old));
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(busy_old));
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, State(elsewhere));
  wal_txbf_peer_deinit(peers[1].get());
  EXPECT_EQ(WAL_TXBF_CV_FREE, State(elsewhere)) << "a peer's CVs go with it";
}

// The last sounding peer leaving clears receive-filter bit 19 (and 20 when
// it had flag bit 2) and stops the sounding timer; power events stop and
// restart the vdev's timers.
TEST_F(RxTxbf, SoundingPeersFilterAndPowerEvents) {
  const uint32_t mac = pdev->mac_ctx->mac_id;
  whalSetRxFilter(pdev->mac_ctx, g_whal_rx_cfg_shadow[mac].rx_filter_mask | 1u << 19 | 1u << 20);
  vdev->txbf_vflags = 1;
  vdev->txbf_role = 1;
  vdev->txbf_sounding_peers = 2;
  vdev->txbf_cv_users = 1;
  peers[0]->bf_flags = 1u << 1;
  peers[1]->bf_flags = 1u << 2 | 1u << 0;
  wal_txbf_set_sounding(vdev.get(), 0xff);
  EXPECT_EQ(1u, vdev->txbf_sounding_armed);
  wal_txbf_peer_deinit(peers[0].get());
  EXPECT_EQ(1u, vdev->txbf_sounding_armed);
  EXPECT_TRUE(g_whal_rx_cfg_shadow[mac].rx_filter_mask & 1u << 19);
  // Power down and up on the way.
  pdev->vdev_head = vdev.get();
  wal_pdev_event down{0x200, {1, 1}}, up{0x400, {1, 2}};
  wal_txbf_pdev_power_evt_hdlr(pdev, &down, nullptr);
  EXPECT_EQ(0u, vdev->txbf_sounding_armed);
  wal_txbf_pdev_power_evt_hdlr(pdev, &up, nullptr);
  EXPECT_EQ(1u, vdev->txbf_sounding_armed);
  EXPECT_EQ(1u, vdev->txbf_expiry_armed);
  wal_txbf_peer_deinit(peers[1].get());
  EXPECT_EQ(0u, vdev->txbf_sounding_armed);
  EXPECT_EQ(0u, vdev->txbf_expiry_armed);
  EXPECT_FALSE(g_whal_rx_cfg_shadow[mac].rx_filter_mask & 1u << 19);
  EXPECT_FALSE(g_whal_rx_cfg_shadow[mac].rx_filter_mask & 1u << 20);
  EXPECT_EQ(0u, peers[1]->bf_flags & 0xf);
  pdev->vdev_head = nullptr;
}

// Beamformee blockers: the first clears filter bits 19 and 20, the last
// leaving sets them again.
TEST_F(RxTxbf, BeamformeeFilterBlockers) {
  const uint32_t mac = pdev->mac_ctx->mac_id;
  vdev->txbf_role = 2;
  whalSetRxFilter(pdev->mac_ctx, g_whal_rx_cfg_shadow[mac].rx_filter_mask | 3u << 19);
  wal_txbf_update_txbfee_filter(vdev.get(), 3, 0);
  wal_txbf_update_txbfee_filter(vdev.get(), 5, 0);
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[mac].rx_filter_mask & 3u << 19);
  wal_txbf_update_txbfee_filter(vdev.get(), 3, 1);
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[mac].rx_filter_mask & 3u << 19);
  wal_txbf_update_txbfee_filter(vdev.get(), 5, 1);
  EXPECT_EQ(3u << 19, g_whal_rx_cfg_shadow[mac].rx_filter_mask & 3u << 19);
  wal_txbf_update_txbfee_filter(vdev.get(), 40, 0);  // no such blocker
  EXPECT_EQ(0u, vdev->txbf_blockers);
}

// The statistics sample: each counter's delta to the previous sample, a
// wrapped counter giving new + (0xffffffff - previous), a delta above
// 0x7ffffffe leaving the previous delta; the listeners get the record.
TEST_F(RxTxbf, StatisticsSampleDeltas) {
  auto* c = static_cast<wal_txbf_stats_ctx*>(pdev->stats_collector);
  ASSERT_NE(nullptr, c);
  struct Seen {
    uint32_t calls, reason, delta0;
  } seen{};
  auto listener = [](wal_pdev*, const wal_txbf_stats_ctx* rec, void* arg) {
    auto* s = static_cast<Seen*>(arg);
    ++s->calls;
    s->reason = rec->reason;
    s->delta0 = rec->delta[0];
  };
  ASSERT_EQ(0u, wal_txbf_stats_listener_add(pdev, listener, &seen));
  const struct {
    const char* what;
    uint32_t prev, now, delta;
  } rows[] = {
      {"counted up", 100, 250, 150},
      {"unchanged", 250, 250, 0},
      {"wrapped", 0xfffffff0u, 5, 5 + (0xffffffffu - 0xfffffff0u)},
      {"too large: the previous delta stays", 0, 0x7fffffffu, 5 + (0xffffffffu - 0xfffffff0u)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    c->prev[0] = r.prev;
    pdev->tx_ppdus = r.now;
    wal_txbf_stats_sample(pdev, c, 2);
    EXPECT_EQ(r.delta, c->delta[0]);
    EXPECT_EQ(r.now, c->prev[0]);
    EXPECT_EQ(r.delta, seen.delta0);
    EXPECT_EQ(2u, seen.reason);
  }
  EXPECT_EQ(4u, seen.calls);
  wal_txbf_stats_listener_remove(pdev, listener, &seen);
  wal_txbf_stats_sample(pdev, c, 2);
  EXPECT_EQ(4u, seen.calls);
  EXPECT_EQ(0, sim::fatal_count());
}

// The statistics update over the address-search table: each unicast peer
// counts a feedback tick and, at every fifth, wants a sounding again; a
// special peer (receive flag bit 4) is left out; every update adds a
// sample. Waking (event 0x400, state 2) samples and starts the 200 ms
// timer, which runs the update; sleeping (event 0x200, state 1) stops it.
TEST_F(RxTxbf, StatisticsUpdateRenewsSoundingsWhileAwake) {
  auto* c = static_cast<wal_txbf_stats_ctx*>(pdev->stats_collector);
  ASSERT_NE(nullptr, c);
  auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
  const uint8_t mac[2][6] = {{0x02, 0, 0, 0, 0x0a, 1}, {0x02, 0, 0, 0, 0x0b, 2}};
  for (uint32_t i = 0; i < 2; ++i) {
    wal_sw_peer_key* k = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, peers[i].get());
    ASSERT_NE(nullptr, k);
    uint16_t idx = 0;
    ASSERT_TRUE(test_boot::run_on(0, [&] { zn_wal_ast_alloc(pdev, mac[i], k, &idx, 0, 0, 0, 0, 0); }));
  }
  peers[1]->rx_flags |= 1u << 4;   // special peer
  for (auto& p : peers) {
    p->txbf_fb_count = 0;
    p->txbf_sounding_wanted = 0;
  }
  const uint32_t samples = c->sample_count;
  for (uint32_t tick = 1; tick <= 5; ++tick) {
    SCOPED_TRACE(tick);
    wal_txbf_stats_update(pdev);
    EXPECT_EQ(tick, peers[0]->txbf_fb_count);
    EXPECT_EQ(tick == 5 ? 1 : 0, peers[0]->txbf_sounding_wanted);
    EXPECT_EQ(0u, peers[1]->txbf_fb_count);
  }
  EXPECT_EQ(samples + 5, c->sample_count);

  wal_pdev_event up{};
  up.type = 0x400;
  up.data[1] = 2;
  ASSERT_TRUE(test_boot::run_on(1, [&] { wal_txbf_stats_power_evt_hdlr(pdev, &up, nullptr); }));
  EXPECT_EQ(1u, c->reason);
  EXPECT_EQ(1, c->armed);
  const uint32_t ticks = c->timer_count;
  sim::clock_advance_us(200000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(ticks + 1, c->timer_count);
  EXPECT_EQ(6u, peers[0]->txbf_fb_count);
  wal_pdev_event down{};
  down.type = 0x200;
  down.data[1] = 1;
  ASSERT_TRUE(test_boot::run_on(1, [&] { wal_txbf_stats_power_evt_hdlr(pdev, &down, nullptr); }));
  EXPECT_EQ(0, c->armed);
  sim::clock_advance_us(400000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(ticks + 1, c->timer_count);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
