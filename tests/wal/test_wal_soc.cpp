// The SoC and pdev attaches: one and two MACs with their threads, lines and
// budgets, the registers the pdev attach programs (address search, DCVS)
// and the beacon statistics it sets, the band mask and the PHY dump buffer,
// the vdev table's bounds, and the refusals and asserts of bad counts.
#include <string>

#include "coex/wal/interim.h"
#include "coex/wal/wal_coex_api.h"
#include "core/sim_core.h"
#include "os/wlan_thread.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal_test_util.h"
#include "hw/sim_hw.h"
#include "whal/whal_beacon.h"
#include "whal/whal_reset.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "tests/support/rf_chip.h"

namespace {

using sim::hw::peek;
using sim::hw::win;
using wal_test::typical_cfg;

struct AttachCase {
  const char* name;
  uint32_t version;
  uint32_t macs;
  uint32_t max_vdevs;
  uint32_t chan0;
  uint32_t rf_chip;
  uint32_t band_mask;
  uint32_t dump_bytes;
};
class WalAttach : public wal_test::WalFixture, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(WalAttach, BuildsTheSocAndOnePdevPerMac) {
  const AttachCase& c = GetParam();
  test_rf::set_chip(c.rf_chip);
  boot(c.version);
  wal_attach_cfg cfg = typical_cfg();
  cfg.max_vdevs = c.max_vdevs;
  ASSERT_EQ(WAL_STATUS_OK, attach(cfg, c.chan0));
  wal_soc* soc = g_wal_soc;
  ASSERT_NE(nullptr, soc);
  EXPECT_EQ(soc, g_wal_soc_handle);
  EXPECT_EQ(1u, soc->attached);
  EXPECT_EQ(c.macs, soc->num_macs);
  EXPECT_EQ(soc->pdev, table_);
  // A single MAC puts MAC 1's PMM to sleep (control bit 2).
  EXPECT_EQ(c.macs == 1 ? 4u : 0u, sim::hw::peek(sim::hw::win(0x2F0834)) & 0x0FFFC004u);
  EXPECT_NE(nullptr, soc->pdev[0]->hw_tracing) << "pdev 0 only";
  if (c.macs > 1) {
    EXPECT_EQ(nullptr, soc->pdev[1]->hw_tracing) << "pdev 0 only";
  }
  for (uint32_t m = 0; m < c.macs; ++m)
    EXPECT_NE(nullptr, soc->pdev[m]->rx_ctxt) << "the receive attach ran for pdev " << m;
  EXPECT_EQ(c.band_mask, interim_wal_coex_calls.band_mask);
  // The calibrations' coexistence callbacks, installed under the global PHY
  // lock, which the attach let go again.
  EXPECT_EQ(&wal_coex_phy_cal_cb, halphy_phy_list.cal_permission_cb);
  EXPECT_EQ(&wal_coex_policy_ftm_set_chan, halphy_phy_list.cal_ftm_notify_cb);
  EXPECT_FALSE(halphy_global_lock_held());
  EXPECT_EQ(c.dump_bytes, halphy_debug_rfa_dump_bytes);
  EXPECT_EQ(0xfa, halphy_debug_rfa_dump_buf[c.dump_bytes - 1]);
  EXPECT_EQ(0, memcmp(&soc->cfg, &cfg, sizeof cfg));
  for (uint32_t id = 0; id < c.max_vdevs; ++id) EXPECT_EQ(nullptr, soc->vdev_by_id[id]);
  EXPECT_EQ(600u, soc->pktinfo_threshold[0]);
  EXPECT_EQ(4000u, soc->pktinfo_threshold[11]);
  EXPECT_EQ(512u, soc->rx_reorder_budget);

  const uint32_t pause[] = {2, 3}, line[] = {6, 7}, glue[] = {0xff00140a, 0xff00140b};
  for (uint32_t i = 0; i < c.macs; ++i) {
    wal_pdev* p = soc->pdev[i];
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(i, p->pdev_id);
    EXPECT_EQ(&g_whal_mac_ctx[i], p->mac_ctx);
    EXPECT_EQ(pause[i], p->pause_thread);
    EXPECT_EQ(line[i], p->mac_line);
    EXPECT_EQ(i, p->rx_line);
    EXPECT_EQ(glue[i], p->glue_intr_id);
    EXPECT_EQ(0u, p->ctrl_thread);
    EXPECT_EQ((c.max_vdevs + 31) / 32, p->vdev_bitmap_words);
    EXPECT_EQ(cfg.max_tids - cfg.max_peers, p->tid_budget[0].limit);
    EXPECT_EQ(cfg.max_peers, p->tid_budget[1].limit);
    EXPECT_EQ(0xa8u, p->state_bits & 0xa8) << "bits 3, 5 and 7";
    EXPECT_EQ(3u, p->power_state);
    EXPECT_EQ(255u, p->end_word);
    EXPECT_EQ(0, memcmp(p->mac_addr, addr_, 6));
    EXPECT_EQ(p, wal_soc_get_pdev_handle(i));
    // The address-search engines.
    const auto* ast = static_cast<const wal_ast_table*>(p->ast);
    const uint32_t base = g_whal_mac_ctx[i].mac_regs;
    const uint64_t phys = convert_virt_to_phys((uintptr_t)ast->entries);
    for (uint32_t off : {0x120c0u, 0x1b020u}) EXPECT_EQ((uint32_t)phys, peek(win(base + off)));
    for (uint32_t off : {0x1222cu, 0x1b024u}) EXPECT_EQ((uint32_t)(phys >> 32) & 0x1f, peek(win(base + off)));
    for (uint32_t off : {0x120c4u, 0x1b028u}) EXPECT_EQ(64u, peek(win(base + off)));
    for (uint32_t off : {0x120c8u, 0x1b02cu}) EXPECT_EQ(0x604u, peek(win(base + off)));
    for (uint32_t off : {0x120ccu, 0x1b030u}) EXPECT_EQ(1u << 21, peek(win(base + off)));
    EXPECT_EQ(0x604u, whal_keycache_search_rec(i)[4]);
    EXPECT_EQ((64u + 4 + 7) / 8, ast->wds_aging_words);
    // Beacon statistics and the DCVS thresholds.
    for (uint32_t e = 0; e < 8; ++e) {
      EXPECT_EQ(1280 * (e + 1) / 8, g_whal_beacon_state[i].stats[e].a);
      EXPECT_EQ(1280 * (e + 1) / 256, g_whal_beacon_state[i].stats[e].b);
    }
    EXPECT_EQ(3u, g_whal_beacon_state[i].stats_a) << "the 52-byte record's values 3 and 2";
    EXPECT_EQ(2u, g_whal_beacon_state[i].stats_b);
    // The MAC interrupt line's back-off expiry operations are in place.
    EXPECT_NE(nullptr, g_wlan_thread_mac_irq_ops);
    const uint32_t thresh = i ? 0x183c3c : 0x183c2c;
    const uint32_t want[] = {1000, 1400, 1800, 2000};
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(want[t], peek(win(thresh + 4 * t)));
    EXPECT_EQ(8u, peek(win(0x183808)) & 0xffffff08) << "low bits back with bit 3 set";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalAttach,
    ::testing::Values(AttachCase{"OneMac", wal_test::kOneMac, 1, 3, 2412, 0x4001, 0x1, 8976},
                      AttachCase{"TwoMacs", wal_test::kTwoMacs, 2, 3, 2412, 0x4001, 0x21, 8976},
                      AttachCase{"Vdevs32", wal_test::kOneMac, 1, 32, 2412, 0x4001, 0x1, 8976},
                      AttachCase{"Vdevs33", wal_test::kOneMac, 1, 33, 2412, 0x4001, 0x1, 8976},
                      AttachCase{"At2999MHz", wal_test::kOneMac, 1, 3, 2999, 0x4001, 0x1, 8976},
                      AttachCase{"At3000MHz", wal_test::kOneMac, 1, 3, 3000, 0x4001, 0x10, 8976},
                      AttachCase{"RfChip4007", wal_test::kTwoMacs, 2, 3, 5180, 0x4007, 0x30, 5720}),
    [](const auto& i) { return std::string(i.param.name); });

class WalSoc : public wal_test::WalFixture {
 protected:
  // Runs `body` on "WLAN RT" and expects one assert whose reason names `what`.
  void expect_assert(std::function<void()> body, const char* what) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_on(0, std::move(body)));
    EXPECT_EQ(before + 1, sim::fatal_count()) << what;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(what)) << cmnos_assert_reason();
  }
};

TEST_F(WalSoc, MacCountZeroAssertsBeforeAnyPdev) {
  boot(wal_test::kOneMac);
  whal_num_macs = 0;
  cfg_ = typical_cfg();
  expect_assert([this] { wal_soc_attach(&table_, params_, &cfg_); }, "wal_soc_attach");
}

// No peers, or more peers than TID contexts: the TID budgets do not split.
TEST_F(WalSoc, NoPeersAsserts) {
  boot(wal_test::kOneMac);
  cfg_ = typical_cfg();
  cfg_.max_peers = 0;
  chans_[0].mhz = 2412;
  params_[0] = {{0, 0}, &chans_[0], addr_, {nullptr, nullptr}};
  expect_assert([this] { wal_soc_attach(&table_, params_, &cfg_); }, "wal_dev_attach");
}

TEST_F(WalSoc, MorePeersThanTidsAsserts) {
  boot(wal_test::kOneMac);
  cfg_ = typical_cfg();
  cfg_.max_peers = 21;
  chans_[0].mhz = 2412;
  params_[0] = {{0, 0}, &chans_[0], addr_, {nullptr, nullptr}};
  expect_assert([this] { wal_soc_attach(&table_, params_, &cfg_); }, "wal_dev_attach");
}

TEST_F(WalSoc, CountsTheArenaCannotHoldAreRefusedBeforeAnythingIsMade) {
  boot(wal_test::kTwoMacs);
  wal_attach_cfg cfg = typical_cfg();
  cfg.max_peers = 100000;
  cfg.max_tids = 200000;
  const uint32_t before = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->remaining;
  EXPECT_EQ(WAL_STATUS_NO_MEMORY, attach(cfg));
  EXPECT_EQ(nullptr, g_wal_soc);
  EXPECT_EQ(before, cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->remaining);
  // Counts no pool can have, and products that would wrap 32 bits.
  cfg.max_peers = 0x80000000;
  EXPECT_EQ(UINT64_MAX, wal_soc_attach_bytes(&cfg, 2));
  cfg = typical_cfg();
  cfg.max_tids = (1u << 20) - 1;
  EXPECT_GT(wal_soc_attach_bytes(&cfg, 2), (uint64_t)248 * cfg.max_tids);
  // The largest configuration the WMI init check lets through attaches.
  cfg = typical_cfg();
  cfg.max_vdevs = 16;
  cfg.max_peers = 255;
  cfg.max_peer_keys = 255;
  cfg.max_tids = 1024 + 255;
  cfg.max_vdev_event_handlers = 128;
  cfg.max_data_notifiers = 5 * 255;
  cfg.ast_cfg.table_size = 1024;
  cfg.ast_cfg.overflow_count = 255;
  cfg.rec_pool_small_extra = 16;
  cfg.rec_pool_big_extra = 32;
  EXPECT_EQ(WAL_STATUS_OK, attach(cfg));
}

// The SoC index table from configuration words 13 to 15: three slots with
// their links at 0xffff, a free list of four indices linked both ways from 0.
TEST_F(WalSoc, IndexTableHoldsItsSlotsAndFreeList) {
  boot(wal_test::kOneMac);
  wal_attach_cfg cfg = typical_cfg();
  cfg.index_count_a = 3;
  cfg.index_count_b = 4;
  cfg.index_mode = 2;
  ASSERT_EQ(WAL_STATUS_OK, attach(cfg));
  const auto* t = static_cast<const wal_soc_index_table*>(g_wal_soc->index_table);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(t, g_wal_soc->pdev[0]->index_table) << "the pdev shares the SoC's table";
  EXPECT_EQ(3u, t->count_a);
  EXPECT_EQ(4u, t->count_b);
  EXPECT_EQ(2u, t->mode);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(0xffffu, t->slots[i].link) << "slot " << i;
  EXPECT_EQ(0u, t->free_head);
  const uint16_t prev[4] = {0xffff, 0, 1, 2}, next[4] = {1, 2, 3, 0xffff};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(prev[i], t->free_list[i].prev) << "entry " << i;
    EXPECT_EQ(next[i], t->free_list[i].next) << "entry " << i;
  }
}

TEST_F(WalSoc, VdevTableKeepsItsBounds) {
  boot(wal_test::kOneMac);
  ASSERT_EQ(WAL_STATUS_OK, attach(typical_cfg()));
  static wal_vdev a, b;
  ASSERT_TRUE(test_boot::run_on(0, [] {
    wal_soc_store_vdev(&a, 2);
    EXPECT_EQ(&a, wal_soc_get_vdev_by_id(2));
    EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(1));
    wal_soc_remove_vdev(&a, 2);
    EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(2));
    wal_soc_store_vdev(&a, 0);
  }));
  const struct {
    const char* name;
    std::function<void()> body;
  } cases[] = {
      {"store at the table size", [] { wal_soc_store_vdev(&b, 3); }},
      {"get at the table size", [] { wal_soc_get_vdev_by_id(3); }},
      {"remove at the table size", [] { wal_soc_remove_vdev(&a, 3); }},
      {"store into an occupied slot", [] { wal_soc_store_vdev(&b, 0); }},
      {"remove another vdev", [] { wal_soc_remove_vdev(&b, 0); }},
  };
  for (const auto& c : cases) {
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(c.body, "vdev_table"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << c.name;
    EXPECT_EQ(&a, g_wal_soc->vdev_by_id[0]) << c.name;
  }
}

TEST_F(WalSoc, ReorderPoolOnlyOnceTheReceivePathMadeIt) {
  EXPECT_EQ(nullptr, wal_soc_get_rx_reorder_pool());
  boot(wal_test::kOneMac);
  ASSERT_EQ(WAL_STATUS_OK, attach(typical_cfg()));
  static int pool;
  g_wal_soc->rx_reorder_pool = &pool;
  EXPECT_EQ(nullptr, wal_soc_get_rx_reorder_pool());
  g_wal_soc->rx_reorder_pool_ready = 1;
  EXPECT_EQ(&pool, wal_soc_get_rx_reorder_pool());
}

}  // namespace

namespace {
// A PA-mute request from a WLAN thread is posted to "WLAN PA", which runs
// it (the PA-test client configures the transmit grant) and then meets its
// requester at the coexistence barrier; a request of another client is
// refused there with its log. Outside the WLAN threads nobody would meet
// the requester: refused at once, so nothing waits.
TEST_F(WalSoc, PaMuteRequestsMeetTheirRequesterAtTheCoexistenceBarrier) {
  boot(wal_test::kOneMac);
  ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
  const uint32_t runs = interim_wal_coex_pa.requests, grants = interim_wal_coex_pa.grant_configs;
  ASSERT_TRUE(test_boot::run_on(0, [] {
    ASSERT_EQ((uint32_t)WAL_COEX_PA_POSTED, wal_coex_pa_mute_request(0, 2, 1, 0, 0, WAL_COEX_PA_CLIENT_TEST));
    _wlan_thread_barrier_coex_wait_pair();
    ASSERT_EQ((uint32_t)WAL_COEX_PA_POSTED, wal_coex_pa_mute_request(0, 2, 1, 1, 0, 3));
    _wlan_thread_barrier_coex_wait_pair();
  }));
  EXPECT_EQ(runs + 2, interim_wal_coex_pa.requests);
  EXPECT_EQ(grants + 1, interim_wal_coex_pa.grant_configs) << "only the PA-test client's";
  EXPECT_EQ(0u, interim_wal_coex_pa.last_b);
  EXPECT_TRUE(sim::diag_contains("PA_MUTE request with client other than PA_TEST"));
  EXPECT_EQ((uint32_t)WAL_COEX_PA_REFUSED, wal_coex_pa_mute_request(0, 2, 1, 0, 0, WAL_COEX_PA_CLIENT_TEST));
  EXPECT_EQ(0, sim::fatal_count());
}
}  // namespace
