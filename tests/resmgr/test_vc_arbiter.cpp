// The virtual-channel arbiter on a two-MAC device: the phy-mode merge of
// links sharing a channel (which record wins, the merged modes, what is
// fatal), the power merge, and the latency's quota split between two home
// channels under a group owner's beacon interval.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "resmgr/resmgr_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/power/power_api.h"

namespace {

class Arbiter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_pm_arbiter_module_init(d, 64);
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    resmgr_test::DbsKindByBand(rm);
    mac0 = d->pdev[0]->wal;
  }
  // A link on `mhz` (5 GHz channels are on MAC 0).
  resmgr_link* Link(uint16_t mhz, uint32_t phy_mode, uint8_t power = 0, uint16_t flags = 0, uint32_t latency = 0) {
    recs.emplace_back();
    resmgr_chan_rec& r = recs.back();
    r.chan = r.band_center = mhz;
    r.phy_mode = phy_mode;
    r.tx_power = power;
    r.chan_flags = flags;
    resmgr_link_attrs a = {};
    a.chan = &r;
    a.latency = latency;
    return resmgr_create_link(rm, 0, nullptr, nullptr, &a);
  }
  wlan_virtual_chan* Vc(uint16_t mhz) {
    const resmgr_home_chan k = {mhz, 0};
    return resmgr_vcm_find_virtual_chan(rm, &k);
  }
  std::vector<uint32_t> Quotas() {
    resmgr_ch_param out[2] = {};
    const uint32_t n = resmgr_get_ch_param(rm, mac0, out, RESMGR_CH_PARAM_QUOTA);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(out[i].value);
    return v;
  }
  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  wal_pdev* mac0 = nullptr;
  std::deque<resmgr_chan_rec> recs;
};

// Which record a pair of links keeps (told apart by their power limits) and
// the mode it ends with.
TEST_F(Arbiter, MergeRows) {
  struct Case {
    uint32_t first, second, mode;
    uint8_t power;
  } cases[] = {
      {6, 8, 9, 11}, {8, 6, 9, 22},     // merged mode 9, the second record when it wins
      {7, 11, 12, 11}, {11, 7, 12, 22},
      {0, 4, 4, 22}, {4, 0, 4, 11},     // verdict 1 and 0 without a merged mode
      {14, 0, 14, 11}, {1, 13, 13, 22},
  };
  uint16_t mhz = 5180;
  for (const Case& k : cases) {
    const uint16_t ch = k.first == 1 || k.first == 7 || k.first == 11 ? 2412 : mhz;
    resmgr_link* a = Link(ch, k.first, 11);
    resmgr_link* b = Link(ch, k.second, 22);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    const wlan_virtual_chan* vc = Vc(ch);
    ASSERT_NE(nullptr, vc);
    EXPECT_EQ(k.mode, vc->chan.phy_mode) << k.first << "+" << k.second;
    EXPECT_EQ(k.power, vc->chan.tx_power) << k.first << "+" << k.second;
    resmgr_delete_link(rm, b);
    resmgr_delete_link(rm, a);
  }
}

// With channel-flag bit 3 the merged record takes the smallest power limit.
TEST_F(Arbiter, PowerMergeTakesTheMinimum) {
  ASSERT_NE(nullptr, Link(5180, 0, 30));
  ASSERT_NE(nullptr, Link(5180, 0, 20));
  EXPECT_EQ(30, Vc(5180)->chan.tx_power);  // verdict 0, no bit 3: the first record stays
  ASSERT_NE(nullptr, Link(5180, 0, 25, 1u << 3));
  EXPECT_EQ(20, Vc(5180)->chan.tx_power);
  EXPECT_TRUE(Vc(5180)->chan.chan_flags & (1u << 3));
}

// The merged power limit goes to the MAC only on its current channel: the
// MAC keeps the limit as set, the PHY takes at most 63. Another channel's
// limit stays with its record.
TEST_F(Arbiter, PowerLimitReachesThePhyOnTheCurrentChannel) {
  resmgr_vcm_instance* inst = rm->vcm->instance[0];
  ASSERT_NE(nullptr, mac0->phy);
  const halphy_phy_state_t& phy = halphy_phy_state[mac0->phy->phy_id & 1];
  ASSERT_NE(nullptr, Link(5180, 0, 100));
  const resmgr_home_chan k = {5180, 0};
  wlan_virtual_chan_update_cur_vc(inst, &k);
  struct Case {
    uint8_t power;
    uint32_t mac_limit, phy_limit;
  } cases[] = {
      {80, 80, 63},   // above 63: the PHY takes 63
      {63, 63, 63},
      {62, 62, 62},
      {20, 20, 20},
  };
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, Link(5180, 0, c.power, 1u << 3));
    EXPECT_EQ(c.power, Vc(5180)->chan.tx_power);
    EXPECT_EQ(c.mac_limit, mac0->chan_tx_power_limit) << +c.power;
    EXPECT_EQ(c.phy_limit, phy.tx_power_limit) << +c.power;
  }
  EXPECT_TRUE(sim::diag_contains("halphySetTxChannelPowerLimit phyId 0 limit 63"));
  // 5200 is not the MAC's current channel: stored, not applied.
  ASSERT_NE(nullptr, Link(5200, 0, 30));
  ASSERT_NE(nullptr, Link(5200, 0, 10, 1u << 3));
  EXPECT_EQ(10, Vc(5200)->chan.tx_power);
  EXPECT_EQ(20u, mac0->chan_tx_power_limit);
  EXPECT_EQ(20u, phy.tx_power_limit);
}

// The SMPS hand-off of an arbitration after a detach or an attribute
// status: the first link with attribute status gives its DTIM wish to the
// channel's SMPS handle; a handle that records it has every link told
// (notify value 1); without such a link the handle re-evaluates.
std::vector<uint32_t> g_dtim_policies;
uint32_t g_reevaluations = 0, g_dtim_answer = 0;
std::vector<uint32_t> g_notified;
uint32_t SmpsDtim(void*, uint32_t dtim) {
  g_dtim_policies.push_back(dtim);
  return g_dtim_answer;
}
void SmpsReevaluate(void*) { ++g_reevaluations; }
uint32_t LinkNotify(void* arg, uint32_t value, resmgr_link*) {
  g_notified.push_back((uint32_t)(uintptr_t)arg << 8 | value);
  return 0;
}
const wlan_resmgr_smps_ops kSmpsHandle = {.vc_dtim_policy = SmpsDtim, .vc_reevaluate = SmpsReevaluate};

TEST_F(Arbiter, SmpsHandOff) {
  wlan_resmgr_smps_register(&kSmpsHandle);
  g_dtim_policies.clear();
  g_notified.clear();
  g_reevaluations = 0;
  resmgr_link_cbs cbs = {};
  cbs.smps_notify = LinkNotify;
  resmgr_chan_rec r = {};
  r.chan = r.band_center = 5180;
  resmgr_link_attrs a = {};
  a.chan = &r;
  resmgr_link* l1 = resmgr_create_link(rm, 0, &cbs, (void*)1, &a);
  resmgr_link* l2 = resmgr_create_link(rm, 0, &cbs, (void*)2, &a);
  ASSERT_NE(nullptr, l1);
  ASSERT_NE(nullptr, l2);
  static int handle;
  Vc(5180)->smps = &handle;
  EXPECT_EQ(0u, g_reevaluations) << "an attach (reason 0) leaves SMPS alone";
  l2->flags |= RESMGR_LINK_F_SMPS_DTIM;
  resmgr_update_link_attribute_status(rm, l2);
  EXPECT_EQ(std::vector<uint32_t>{1}, g_dtim_policies);
  EXPECT_TRUE(g_notified.empty()) << "the handle re-evaluated itself (answer 0)";
  g_dtim_answer = 1;
  resmgr_update_link_attribute_status(rm, l1);  // l1 is first now: no DTIM wish
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), g_dtim_policies);
  EXPECT_EQ((std::vector<uint32_t>{1u << 8 | 1, 2u << 8 | 1}), g_notified) << "every link, value 1";
  EXPECT_EQ(0u, g_reevaluations);
  l1->flags2 = l2->flags2 = 0;
  resmgr_delete_link(rm, l2);
  EXPECT_EQ(1u, g_reevaluations) << "no link with attribute status";
  Vc(5180)->smps = nullptr;
  resmgr_delete_link(rm, l1);
  wlan_resmgr_smps_register(nullptr);
  g_dtim_answer = 0;
}

// Modes of two bands on one channel (the host's channel list can give a
// 2.4 GHz mode to a 5 GHz channel): the second link's mode is not merged
// and the firmware goes on.
TEST_F(Arbiter, IncompatibleModesAreNotMerged) {
  ASSERT_NE(nullptr, Link(5180, 0));
  const int before = sim::fatal_count();
  ASSERT_NE(nullptr, Link(5180, 1));
  EXPECT_EQ(before, sim::fatal_count());
  EXPECT_EQ(0u, Vc(5180)->chan.phy_mode) << "11a stays";
}

// Two home channels on MAC 0, one with a latency, a group owner with a
// 100 TU beacon interval: the other channel gets latency / interval (at
// least 25.6 ms of it) and the dynamic scheduler stops while a latency is asked.
TEST_F(Arbiter, LatencySplitsTheQuotas) {
  alignas(8) static uint8_t store[sizeof(wlan_vdev)];
  std::memset(store, 0, sizeof store);
  wlan_vdev* go = reinterpret_cast<wlan_vdev*>(store);
  static wlan_vdev_chan chan;
  chan = {};
  chan.mhz = 5180;
  chan.bintval = 100;
  go->chan = &chan;
  go->subtype = 3;
  go->mac_id = 0;
  go->state_flags = WLAN_VDEV_ST_STARTED;
  wlan_vdev* saved = d->vdevs[0];
  d->vdevs[0] = go;
  struct Case {
    uint32_t latency_us;
    std::vector<uint32_t> quotas;  // 5180 (the latency's channel), 5200
    bool dyn_stopped;
  } cases[] = {
      {40000, {61, 39}, true},
      {10000, {75, 25}, true},   // raised to 25.6 ms for the split
      {51200, {50, 50}, true},   // not below half the beacon interval
      {0, {50, 50}, false},
  };
  for (const Case& k : cases) {
    resmgr_link* a = Link(5180, 0, 0, 0, k.latency_us);
    resmgr_link* b = Link(5200, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(k.quotas, Quotas()) << k.latency_us;
    EXPECT_EQ(k.dyn_stopped, rm->ocm->dyn_sch[0]->module_mask != 0) << k.latency_us;
    resmgr_delete_link(rm, b);
    resmgr_delete_link(rm, a);
  }
  // The latency removed by an update gives 50/50 and the scheduler back.
  resmgr_link* a = Link(5180, 0, 0, 0, 40000);
  resmgr_link* b = Link(5200, 0);
  ASSERT_EQ((std::vector<uint32_t>{61, 39}), Quotas());
  resmgr_link_attrs u = {};
  u.update_mask = RESMGR_LINK_UPD_LATENCY;
  u.latency = 0;
  resmgr_update_link(rm, a, &u);
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), Quotas());
  EXPECT_EQ(0u, rm->ocm->dyn_sch[0]->module_mask);
  resmgr_delete_link(rm, b);
  resmgr_delete_link(rm, a);
  d->vdevs[0] = saved;
}

}  // namespace
