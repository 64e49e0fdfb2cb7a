// The power-management arbiter of each MAC on a two-MAC device: votes,
// the resolved state the lower MAC gets, the MAC power mode chosen from the
// holders' power classes, the requester bitmap, and the modem's flow-control
// vote.
#include <gtest/gtest.h>

#include "resmgr/resmgr_test_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/power/wlan_pm_arbiter.h"

namespace {

class PmArbiter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    // The lower MAC's power contexts, as the MAC attach makes them.
    if (!g_wal_pm_root) wal_pm_init();
    for (uint32_t i = 0; i < 2; ++i) {
      wal_pdev* w = d->pdev[i]->wal;
      ASSERT_NE(nullptr, w);
      if (!w->dcvs) w->dcvs = wal_wdcvs_pdev_attach(w, i);
      if (!wal_pm_mac_ctxt_of(w)) wal_pm_mac_attach(w, i);
    }
    ASSERT_NE(nullptr, wlan_pm_arbiter_module_init(d, 64));
    arb = static_cast<wlan_pm_arbiter*>(d->pdev[0]->pm_arbiter);
    ASSERT_NE(nullptr, arb);
    wal = d->pdev[0]->wal;
    ASSERT_NE(nullptr, wal);
    // The device's start-up vote (link speed, id 33) allows sleep: the
    // cases start from arbiters that nobody holds.
    for (uint32_t i = 0; i < 2; ++i) {
      wlan_pm_arbiter* a = static_cast<wlan_pm_arbiter*>(d->pdev[i]->pm_arbiter);
      EXPECT_EQ(nullptr, a->holders);
      EXPECT_EQ(1u, a->state);
    }
  }
  void* Req(uint32_t id, uint32_t owner = 255) { return wlan_pm_arbiter_create_instance(arb, id, owner); }
  // The default platform power mode the lower MAC was last given.
  uint32_t WalMode() const { return wal_pm_mac_ctxt_of(wal)->mode_index; }

  wlan_dev* d = nullptr;
  wlan_pm_arbiter* arb = nullptr;
  wal_pdev* wal = nullptr;
};

TEST_F(PmArbiter, VotesAreNotCountedAndTheLastReleaseLetsTheMacSleep) {
  void* a = Req(9);
  void* b = Req(6);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(0u, arb->timer_armed);
  wlan_pm_arbiter_request(arb, a, WLAN_PM_HOLD_AWAKE);
  EXPECT_EQ(2u, arb->state) << "the first hold keeps the MAC awake";
  EXPECT_EQ(1u, arb->timer_armed) << "and starts the report timer";
  wlan_pm_arbiter_request(arb, a, WLAN_PM_HOLD_AWAKE);
  wlan_pm_arbiter_request(arb, b, WLAN_PM_HOLD_AWAKE);
  wlan_pm_arbiter_request(arb, b, WLAN_PM_ALLOW_SLEEP);
  EXPECT_EQ(2u, arb->state);
  wlan_pm_arbiter_request(arb, a, WLAN_PM_ALLOW_SLEEP);
  EXPECT_EQ(1u, arb->state) << "two holds and one release free the radio";
  EXPECT_EQ(0u, arb->timer_armed);
  uint32_t words[4];
  wlan_pm_arbiter_debug(0, words);
  EXPECT_EQ(0u, words[0] | words[1] | words[2] | words[3]);
}

TEST_F(PmArbiter, HolderBitmapCoversIdsZeroTo127) {
  void* low = Req(0);
  void* top = Req(127);
  ASSERT_TRUE(low && top);
  EXPECT_EQ(nullptr, Req(128));
  wlan_pm_arbiter_request(arb, low, WLAN_PM_HOLD_AWAKE);
  wlan_pm_arbiter_request(arb, top, WLAN_PM_HOLD_AWAKE);
  uint32_t words[4];
  wlan_pm_arbiter_debug(0, words);
  EXPECT_EQ(1u, words[0]);
  EXPECT_EQ(0u, words[1] | words[2]);
  EXPECT_EQ(0x80000000u, words[3]);
  // Deleting a holder clears its bit; the last one lets the MAC sleep.
  wlan_pm_arbiter_delete_instance(arb, top);
  wlan_pm_arbiter_debug(0, words);
  EXPECT_EQ(0u, words[3]);
  EXPECT_EQ(2u, arb->state);
  wlan_pm_arbiter_delete_instance(arb, low);
  EXPECT_EQ(1u, arb->state);
}

// A lone holder of each id gives the MAC its power class as the mode; the
// lower MAC receives mode + 1.
TEST_F(PmArbiter, LoneHolderSetsTheModeOfItsClass) {
  struct row {
    uint32_t id, cls;
  };
  const row rows[] = {{2, 1},  {4, 0},  {5, 1},  {6, 1},  {7, 1},  {8, 0},  {9, 1},  {13, 0}, {17, 2}, {18, 0},
                      {22, 1}, {23, 0}, {33, 0}, {38, 0}, {46, 1}, {55, 0}, {69, 0}, {77, 0}, {3, 0},  {100, 0}};
  for (const row& r : rows) {
    void* q = Req(r.id);
    ASSERT_NE(nullptr, q);
    wlan_pm_arbiter_request(arb, q, WLAN_PM_HOLD_AWAKE);
    EXPECT_EQ(r.cls, arb->mode) << "id " << r.id;
    EXPECT_EQ(r.cls + 1, WalMode()) << "id " << r.id;
    wlan_pm_arbiter_delete_instance(arb, q);
  }
}

TEST_F(PmArbiter, ModeIsTheSmallestClassOfTheHoldersAndThreeWhenIdle) {
  void* beacon = Req(17);  // class 2
  void* roam = Req(5);     // class 1
  wlan_pm_arbiter_request(arb, beacon, WLAN_PM_HOLD_AWAKE);
  EXPECT_EQ(3u, WalMode());
  wlan_pm_arbiter_request(arb, roam, WLAN_PM_HOLD_AWAKE);
  EXPECT_EQ(1u, arb->mode);
  EXPECT_EQ(2u, WalMode());
  wlan_pm_arbiter_request(arb, roam, WLAN_PM_ALLOW_SLEEP);
  wlan_pm_arbiter_request(arb, beacon, WLAN_PM_ALLOW_SLEEP);
  EXPECT_EQ(3u, arb->mode) << "no holder and no active vdev";
  EXPECT_EQ(4u, WalMode());
}

TEST_F(PmArbiter, ModemFlowControlHoldsTheMacAwake) {
  struct row {
    uint32_t type, value, holds, stored;
  };
  // Type 1 value 1 holds, value 0 releases; other types and values do nothing.
  const row rows[] = {{1, 1, 1, 1}, {2, 0, 1, 1}, {1, 2, 1, 1}, {1, 0, 0, 0}, {2, 1, 0, 0}};
  for (const row& r : rows) {
    wal_pdev_event ev{};
    ev.type = WAL_PDEV_EVT_MODEM_IND;
    ev.data[0] = r.type;
    ev.data[1] = r.value;
    wlan_pm_arbiter_wal_event_handler(wal, &ev, d->pdev[0]);
    uint32_t words[4];
    wlan_pm_arbiter_debug(0, words);
    EXPECT_EQ(r.holds, (words[1] >> 1) & 1) << "type " << r.type << " value " << r.value;
    EXPECT_EQ(r.stored, wal->modem_fc_on);
  }
}

TEST_F(PmArbiter, MovedRequesterTakesItsVoteToTheOtherMac) {
  wlan_pm_arbiter* other = static_cast<wlan_pm_arbiter*>(d->pdev[1]->pm_arbiter);
  void* q = Req(8, 1);
  wlan_pm_arbiter_request(arb, q, WLAN_PM_HOLD_AWAKE);
  wlan_pm_arbiter_move_instance(arb, other, q);
  EXPECT_EQ(1u, arb->state);
  EXPECT_EQ(2u, static_cast<wlan_pm_arbiter*>(d->pdev[1]->pm_arbiter)->state);
  uint32_t words[4];
  wlan_pm_arbiter_debug(1, words);
  EXPECT_EQ(1u << 8, words[0]);
  wlan_pm_arbiter_request(other, q, WLAN_PM_ALLOW_SLEEP);
  EXPECT_EQ(1u, static_cast<wlan_pm_arbiter*>(d->pdev[1]->pm_arbiter)->state);
  // A caller that still names the old MAC votes in the requester's own arbiter.
  wlan_pm_arbiter_request(arb, q, WLAN_PM_HOLD_AWAKE);
  EXPECT_EQ(1u, arb->state);
  EXPECT_EQ(2u, static_cast<wlan_pm_arbiter*>(d->pdev[1]->pm_arbiter)->state);
  wlan_pm_arbiter_delete_instance(arb, q);
  EXPECT_EQ(1u, static_cast<wlan_pm_arbiter*>(d->pdev[1]->pm_arbiter)->state);
}

}  // namespace
