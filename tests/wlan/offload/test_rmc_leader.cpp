// Reliable multicast: the leader is the peer heard worst, a proposed peer
// takes over only beyond the margin, and a failed leader is barred until
// the aging releases it.
#include <gtest/gtest.h>

#include <cstring>

#include "wlan/device/obj/wlan_peer.h"
#include "wlan/offload/wlan_rmc.h"

namespace {

struct RmcLeader : ::testing::Test {
  wlan_peer peers[32];
  wlan_rmc_peer_entry tbl[31];
  const wlan_rmc_aging_cfg cfg = {10, 2, 12, 10000};
  void SetUp() override {
    std::memset(peers, 0, sizeof peers);
    std::memset(tbl, 0, sizeof tbl);
  }
};

}  // namespace

// 31 peers fill the table (a 32nd finds no entry); the weakest becomes
// leader, the first of equal values stays, barred peers are skipped.
TEST_F(RmcLeader, WeakestPeerLeads) {
  for (int i = 0; i < 31; ++i) {
    peers[i].last_rssi = (uint8_t)(40 + (i * 7) % 31);
    ASSERT_TRUE(wlan_rmc_add_entry(tbl, 31, &peers[i]));
  }
  EXPECT_FALSE(wlan_rmc_add_entry(tbl, 31, &peers[31]));
  peers[20].last_rssi = 12, peers[25].last_rssi = 12;  // two equal weakest
  wlan_peer* leader = nullptr;
  ASSERT_TRUE(wlan_rmc_choose_leader(tbl, 31, &leader, nullptr));
  EXPECT_EQ(leader, &peers[20]);
  // Barred, it is passed over for the next one.
  ASSERT_TRUE(wlan_rmc_bar_entry(tbl, 31, &peers[20], 1000));
  EXPECT_FALSE(wlan_rmc_bar_entry(tbl, 31, &peers[20], 2000));  // already barred
  leader = nullptr;
  ASSERT_TRUE(wlan_rmc_choose_leader(tbl, 31, &leader, nullptr));
  EXPECT_EQ(leader, &peers[25]);
  // No eligible peer: no leader.
  wlan_rmc_peer_entry one[1] = {{&peers[0], WLAN_RMC_ENTRY_BARRED, 0, 0, 0}};
  leader = nullptr;
  EXPECT_FALSE(wlan_rmc_choose_leader(one, 1, &leader, nullptr));
  EXPECT_EQ(leader, nullptr);
}

// A proposed peer takes over only when the leader's value exceeds its own
// by more than 3.
TEST_F(RmcLeader, ProposedPeerMargin) {
  ASSERT_TRUE(wlan_rmc_add_entry(tbl, 31, &peers[0]));
  ASSERT_TRUE(wlan_rmc_add_entry(tbl, 31, &peers[1]));
  peers[0].last_rssi = 50;
  const struct {
    uint8_t proposed_signal;
    bool switches;
  } rows[] = {{47, false}, {46, true}, {50, false}, {60, false}, {0, true}};
  for (const auto& row : rows) {
    peers[1].last_rssi = row.proposed_signal;
    wlan_peer* leader = &peers[0];
    EXPECT_EQ(wlan_rmc_choose_leader(tbl, 31, &leader, &peers[1]), row.switches) << int(row.proposed_signal);
    EXPECT_EQ(leader, row.switches ? &peers[1] : &peers[0]);
  }
  // The leader itself, no proposal, or a barred proposal: no change.
  wlan_peer* leader = &peers[0];
  peers[1].last_rssi = 10;
  EXPECT_FALSE(wlan_rmc_choose_leader(tbl, 31, &leader, &peers[0]));
  EXPECT_FALSE(wlan_rmc_choose_leader(tbl, 31, &leader, nullptr));
  ASSERT_TRUE(wlan_rmc_bar_entry(tbl, 31, &peers[1], 0));
  EXPECT_FALSE(wlan_rmc_choose_leader(tbl, 31, &leader, &peers[1]));
  EXPECT_EQ(leader, &peers[0]);
}

// Release of a barred leader: kept under 2 periods (20 s), released from 2
// periods when its value rose by 10, always from 12 periods (120 s).
TEST_F(RmcLeader, AgingRelease) {
  constexpr uint32_t kBar = 0xFFFFF000u;  // near the clock's wrap
  const struct {
    const char* name;
    uint32_t elapsed_ms;
    uint8_t signal_now;  // barred at 30
    bool released;
  } rows[] = {
      {"19.999 s, risen", 19999, 40, false},
      {"20 s, risen by 10", 20000, 40, true},
      {"20 s, risen by 9", 20000, 39, false},
      {"119.999 s, not risen", 119999, 30, false},
      {"120 s, not risen", 120000, 30, true},
      {"120 s, fallen", 120000, 5, true},
  };
  for (const auto& row : rows) {
    SetUp();
    peers[0].last_rssi = 30;
    peers[0].avg_rssi = 33;
    ASSERT_TRUE(wlan_rmc_add_entry(tbl, 31, &peers[0]));
    ASSERT_TRUE(wlan_rmc_bar_entry(tbl, 31, &peers[0], kBar));
    EXPECT_EQ(tbl[0].barred_signal, 30u);
    EXPECT_EQ(tbl[0].barred_smoothed, 33u);
    peers[0].last_rssi = row.signal_now;
    const uint32_t still = wlan_rmc_age_entries(tbl, 31, kBar + row.elapsed_ms * 1000u, &cfg);
    EXPECT_EQ(still, row.released ? 0u : 1u) << row.name;
    EXPECT_EQ((tbl[0].flags & WLAN_RMC_ENTRY_BARRED) == 0, row.released) << row.name;
  }
}
