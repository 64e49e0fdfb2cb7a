// MU-MIMO group membership: the vdev's group and user-position table, the
// station's answer for groups it is not in, and the PHY programming.
#include <gtest/gtest.h>

#include <memory>

#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace {

class RxMu : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    vdev = std::make_unique<wal_vdev>();
    peer = std::make_unique<wal_peer>();
    vdev->pdev = pdev;
    peer->vdev = vdev.get();
  }
  uint32_t pos(uint32_t gid) { return wal_mu_get_sta_user_position(peer.get(), gid); }
  std::unique_ptr<wal_vdev> vdev;
  std::unique_ptr<wal_peer> peer;
};

// A position set twice keeps the last one; groups sharing a table word keep
// their own entries; a station asked for a group it is not in answers 0 and
// remembers the group, an access point answers the stored entry.
TEST_F(RxMu, PositionsPerGroupAndMembershipByVdevType) {
  vdev->type = WAL_VDEV_TYPE_STA;
  EXPECT_TRUE(wal_mu_set_sta_group(peer.get(), 5, 2));
  EXPECT_TRUE(wal_mu_set_sta_group(peer.get(), 5, 1));
  EXPECT_EQ(1u, pos(5));
  const struct { uint32_t gid, pos; } cases[] = {{1, 3}, {4, 2}, {6, 3}, {15, 1}, {16, 2}, {31, 3}, {32, 1}, {63, 3}};
  for (const auto& c : cases) EXPECT_TRUE(wal_mu_set_sta_group(peer.get(), c.gid, c.pos));
  for (const auto& c : cases) EXPECT_EQ(c.pos, pos(c.gid)) << "group " << c.gid;
  EXPECT_EQ(1u, pos(5));
  // Membership: bit g of word g / 32.
  EXPECT_EQ((1u << 1) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 15) | (1u << 16) | (1u << 31),
            vdev->mu_group_member[0]);
  EXPECT_EQ((1u << 0) | (1u << 31), vdev->mu_group_member[1]);
  EXPECT_EQ(0u, pos(40));
  EXPECT_EQ(40u, wal_mu_dbg_last_gid);

  wal_vdev ap{};
  ap.type = WAL_VDEV_TYPE_AP;
  ap.mu_user_pos[2] = 3u << 6;  // group 35's entry, never a member
  peer->vdev = &ap;
  EXPECT_EQ(3u, pos(35));
  EXPECT_EQ(0u, pos(36));
  EXPECT_EQ(40u, wal_mu_dbg_last_gid);
}

// Host-named values outside the 64-entry tables are refused and write
// nothing; group ids 0, 99 and 255 are ignored by the PHY path; other
// groups reach the vdev table and the PHY.
TEST_F(RxMu, GroupAndPositionLimitsAndThePhy) {
  // The PHY's group-id user positions: sixteen 2-bit fields per register
  // from PHY 0x40554; the beamformee control field is bits 4-5 of 0x5E004.
  halphy_phy_handle phy{};
  phy.phy_regs = sim::hw::phy::kBlock;
  pdev->phy = &phy;
  auto reg = [](uint32_t off) { return sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + off)); };
  vdev->type = WAL_VDEV_TYPE_STA;
  const uint32_t before[4] = {vdev->mu_user_pos[0], vdev->mu_user_pos[1], vdev->mu_user_pos[2], vdev->mu_user_pos[3]};
  EXPECT_FALSE(wal_mu_set_sta_group(peer.get(), 64, 1));
  EXPECT_FALSE(wal_mu_set_sta_group(peer.get(), 7, 4));
  EXPECT_FALSE(wal_txbfee_set_gid_userpos(peer.get(), 100, 1));
  EXPECT_FALSE(wal_txbfee_set_gid_userpos(peer.get(), 9, 5));
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  for (uint32_t gid : {0u, 99u, 255u}) EXPECT_TRUE(wal_txbfee_set_gid_userpos(peer.get(), gid, 2));
  EXPECT_TRUE(sim::hw::writes().empty());
  sim::hw::set_access_log(false);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(before[w], vdev->mu_user_pos[w]);
  EXPECT_EQ(0u, vdev->mu_group_member[0] | vdev->mu_group_member[1]);

  EXPECT_TRUE(wal_txbfee_set_gid_userpos(peer.get(), 12, 3));
  EXPECT_EQ(3u, reg(0x40554) >> 24 & 3u);
  EXPECT_EQ(3u, pos(12));

  wal_txbf_phy_ctrl_set(pdev, 2);
  EXPECT_EQ(2u, reg(0x5e004) >> 4 & 3u);
  pdev->phy = nullptr;
}

}  // namespace
