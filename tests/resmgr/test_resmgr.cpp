// The resource manager's root, links and virtual channels, and the dynamic
// scheduler, on a two-MAC device: the notification list (duplicates, a
// full pool, a handler that removes itself), the home channels and their
// default quotas, the all-or-nothing quota and latency parameters, the
// host's commands 0x21001-0x21003, and the dynamic scheduler's quota steps.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "os/wlan_bits.h"
#include "os/pool_mgr_api.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr_api.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/power/power_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"

namespace {

class Resmgr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_pm_arbiter_module_init(d, 64);
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    resmgr_test::DbsKindByBand(rm);
    mac0 = d->pdev[0]->wal;
    ASSERT_NE(nullptr, mac0);
  }
  // A home link on `mhz` (5 GHz channels are on MAC 0), with its own record.
  resmgr_link* Link(uint16_t mhz, uint32_t attr = 0, uint32_t phy_mode = 0, uint16_t num = 0) {
    recs.emplace_back();
    resmgr_chan_rec& r = recs.back();
    r.chan = mhz;
    r.band_center = mhz;
    r.phy_mode = phy_mode;
    r.link_chan_num = num;
    resmgr_link_attrs a = {};
    a.attr = attr;
    a.chan = &r;
    return resmgr_create_link(rm, 0, nullptr, nullptr, &a);
  }
  resmgr_vcm_instance* Inst0() { return rm->vcm->instance[0]; }
  // Two-home-channel clients (id 6) counted on MAC 0's clock vote.
  uint32_t TwoHomeVotes() {
    const auto* d = static_cast<const wal_wdcvs_ctx*>(Inst0()->mac->dcvs);
    if (!d) return 0;
    for (const wal_wdcvs_client& c : d->clients)
      if (c.id == 6) return c.count;
    return 0;
  }
  wlan_virtual_chan* Vc(uint16_t mhz) {
    const resmgr_home_chan k = {mhz, 0};
    return resmgr_vcm_find_virtual_chan(rm, &k);
  }
  std::vector<resmgr_ch_param> Quotas() {
    resmgr_ch_param out[2] = {};
    const uint32_t n = resmgr_get_ch_param(rm, mac0, out, RESMGR_CH_PARAM_QUOTA);
    return std::vector<resmgr_ch_param>(out, out + n);
  }
  std::vector<uint32_t> QuotaValues() {
    std::vector<uint32_t> v;
    for (const auto& e : Quotas()) v.push_back(e.value);
    return v;
  }
  resmgr_dyn_sch_ctxt* Dyn0() { return rm->ocm->dyn_sch[0]; }

  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  wal_pdev* mac0 = nullptr;
  std::deque<resmgr_chan_rec> recs;  // the owners' records stay where they are
};

// ---- notification list ----------------------------------------------------------------

std::vector<int> g_seen;
resmgr_ctxt* g_rm;
void H(void* arg, const resmgr_notif_event* ev) {
  g_seen.push_back((int)(intptr_t)arg * 10 + (int)ev->event);
  if ((intptr_t)arg == 2) resmgr_unregister_notif_handler(g_rm, H, arg);  // removes itself
}
void Other(void*, const resmgr_notif_event*) {}

TEST_F(Resmgr, NotificationListDuplicatesFullPoolAndSelfRemoval) {
  g_rm = rm;
  g_seen.clear();
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, H, (void*)1));
  EXPECT_EQ(11, resmgr_register_notif_handler(rm, H, (void*)1));
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, Other, (void*)1));  // another function: another pair
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, H, (void*)2));
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, H, (void*)3));
  for (intptr_t i = 10; i < 16; ++i) EXPECT_EQ(0, resmgr_register_notif_handler(rm, Other, (void*)i));
  EXPECT_EQ(2, resmgr_register_notif_handler(rm, Other, (void*)99)) << "an eleventh pair";
  const resmgr_notif_event ev = {1, 0, 0, 0, 0};
  resmgr_notify_handlers(rm->notif_head, &ev);
  EXPECT_EQ((std::vector<int>{11, 21, 31}), g_seen) << "the walk goes on past the removed node";
  g_seen.clear();
  resmgr_notify_handlers(rm->notif_head, &ev);
  EXPECT_EQ((std::vector<int>{11, 31}), g_seen);
  // The freed node is reused at the tail.
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, H, (void*)4));
  EXPECT_EQ(nullptr, resmgr_find_cb_node(rm->notif_head, H, (void*)2));
  // Removing the last node keeps the tail right.
  resmgr_unregister_notif_handler(rm, H, (void*)4);
  resmgr_unregister_notif_handler(rm, Other, (void*)15);
  EXPECT_EQ(0, resmgr_register_notif_handler(rm, H, (void*)5));
  g_seen.clear();
  resmgr_notify_handlers(rm->notif_head, &ev);
  EXPECT_EQ((std::vector<int>{11, 31, 51}), g_seen);
  EXPECT_EQ(nullptr, resmgr_find_cb_node(nullptr, H, (void*)1));
}

// ---- links, virtual channels, home channels -------------------------------------------

TEST_F(Resmgr, LinksShareVirtualChannelsAndHomeChannelsSetQuotas) {
  resmgr_link* a = Link(5180);
  resmgr_link* b = Link(5180);
  ASSERT_NE(nullptr, a->vc);
  EXPECT_EQ(a->vc, b->vc) << "two links on 5180 share one virtual channel";
  EXPECT_EQ(1u, Inst0()->home_count);
  EXPECT_EQ((std::vector<uint32_t>{100}), QuotaValues());
  // A second home channel: 50/50 and the two-home-channel clock vote (client 6).
  ASSERT_EQ(0u, TwoHomeVotes());
  resmgr_link* c = Link(5200);
  EXPECT_EQ(2u, Inst0()->home_count);
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), QuotaValues());
  EXPECT_EQ(1u, Inst0()->flags & 1u);
  EXPECT_EQ(1u, TwoHomeVotes()) << "client 6 holds the MAC's clock vote";
  // A third home channel would not fit; a channel already home, or the move
  // of a channel's only home link, does.
  EXPECT_FALSE(resmgr_vcm_home_link_fits(rm, 5240, nullptr));
  EXPECT_TRUE(resmgr_vcm_home_link_fits(rm, 5200, nullptr));
  EXPECT_TRUE(resmgr_vcm_home_link_fits(rm, 5240, c));
  EXPECT_FALSE(resmgr_vcm_home_link_fits(rm, 5240, a)) << "5180 keeps b";
  // A not-home (scan) link on a home channel changes no home state; alone
  // on another channel it makes a channel that is not home.
  resmgr_link* s1 = Link(5180, RESMGR_LINK_ATTR_NOT_HOME_A);
  EXPECT_EQ(a->vc, s1->vc);
  resmgr_link* s2 = Link(5745, RESMGR_LINK_ATTR_NOT_HOME_B);
  EXPECT_FALSE(s2->vc->flags & WLAN_VC_F_HOME);
  EXPECT_EQ(2u, Inst0()->home_count);
  // Deleting one of the two 5180 links keeps the channel; the second frees
  // its home state while the scan link keeps the virtual channel.
  wlan_virtual_chan* v5180 = a->vc;
  resmgr_delete_link(rm, a);
  EXPECT_EQ(v5180, Vc(5180));
  EXPECT_EQ(2u, Inst0()->home_count);
  resmgr_delete_link(rm, b);
  EXPECT_EQ(v5180, Vc(5180));
  EXPECT_FALSE(v5180->flags & WLAN_VC_F_HOME);
  EXPECT_EQ(1u, Inst0()->home_count);
  EXPECT_EQ((std::vector<uint32_t>{100}), QuotaValues());
  EXPECT_EQ(0u, Inst0()->flags & 1u) << "the vote is released";
  EXPECT_EQ(0u, TwoHomeVotes());
  resmgr_delete_link(rm, s1);
  EXPECT_EQ(nullptr, Vc(5180));
  resmgr_delete_link(rm, s2);
  resmgr_delete_link(rm, c);
  EXPECT_EQ(0u, Inst0()->home_count);
  EXPECT_EQ(0u, Inst0()->vc_count);
  // 2.4 GHz is on the other MAC.
  resmgr_link* g = Link(2412);
  EXPECT_EQ(rm->vcm->instance[1], g->vc->instance);
  resmgr_delete_link(rm, g);
}

// A link on a new channel writes five trace records (virtual channel made,
// link attached, the arbiter's merged parameters, parameters merged, link
// made), the last with the channel; a delete that frees the channel writes two.
TEST_F(Resmgr, LinkChangesWriteTraceRecordsWithARisingSequence) {
  const uint16_t before = resmgr_trace_seq();
  resmgr_link* l = Link(5180);
  EXPECT_EQ((uint16_t)(before + 5), resmgr_trace_seq());
  EXPECT_TRUE(sim::diag_contains("resmgr trace 0x83838017 0x" + [&] {
    char b[16];
    snprintf(b, sizeof b, "%x", (uint32_t)(before + 4));
    return std::string(b);
  }() + " 5180"));
  resmgr_delete_link(rm, l);
  EXPECT_EQ((uint16_t)(before + 7), resmgr_trace_seq());
}

TEST_F(Resmgr, ParkedLinkDefersThePhyRegistrationAndUpdateMovesALink) {
  resmgr_link* l = Link(5180, RESMGR_LINK_ATTR_PARK);
  EXPECT_TRUE(l->flags & RESMGR_LINK_F_PARKED);
  EXPECT_EQ(WLAN_VC_F_HOME | WLAN_VC_F_HOME_DEFERRED | WLAN_VC_F_NEW, l->vc->flags);
  const uint32_t before = mac0->link_chan_count;
  resmgr_link_attrs a = {};
  a.chan = l->chan;
  a.update_mask = RESMGR_LINK_UPD_PARK;
  resmgr_update_link(rm, l, &a);
  EXPECT_FALSE(l->flags & RESMGR_LINK_F_PARKED);
  EXPECT_FALSE(l->vc->flags & WLAN_VC_F_HOME_DEFERRED);
  EXPECT_EQ(before + 1, mac0->link_chan_count) << "registered once the park lifts";
  // A latency change stays on the virtual channel; a new channel moves the link.
  wlan_virtual_chan* vc = l->vc;
  a.update_mask = RESMGR_LINK_UPD_LATENCY;
  a.latency = 40000;
  resmgr_update_link(rm, l, &a);
  EXPECT_EQ(vc, l->vc);
  EXPECT_EQ(40000u, l->latency);
  recs.emplace_back();
  recs.back().chan = recs.back().band_center = 2437;
  a.chan = &recs.back();
  a.update_mask = 0;
  resmgr_update_link(rm, l, &a);
  EXPECT_EQ(rm->vcm->instance[1], l->vc->instance) << "moved to the other MAC";
  EXPECT_EQ(0u, Inst0()->vc_count);
  EXPECT_EQ(before, mac0->link_chan_count);
  resmgr_delete_link(rm, l);
}

TEST_F(Resmgr, WideLinksMatchOnlyByTheirLinkChannelNumber) {
  resmgr_link* w = Link(5180, 0, RESMGR_PHY_MODE_WIDE_A, 7);
  const resmgr_home_chan plain = {5180, 0}, seven = {5180, 7}, eight = {5180, 8};
  EXPECT_EQ(nullptr, wlan_virtual_chan_is_chan_matched(Inst0(), &plain));
  EXPECT_EQ(w->vc, wlan_virtual_chan_is_chan_matched(Inst0(), &seven));
  EXPECT_EQ(nullptr, wlan_virtual_chan_is_chan_matched(Inst0(), &eight));
  const resmgr_home_chan none = {RESMGR_CHAN_NONE, 0};
  EXPECT_EQ(nullptr, wlan_virtual_chan_is_chan_matched(Inst0(), &none));
  resmgr_delete_link(rm, w);
}

// ---- SMPS fan-out -----------------------------------------------------------------------

std::vector<uint32_t> g_answers;
uint32_t g_consents;
uint32_t Consent(void* arg, uint32_t, resmgr_link*) {
  ++g_consents;
  return (uint32_t)(uintptr_t)arg;
}

TEST_F(Resmgr, AllAgreeStopsAtTheFirstRefusal) {
  resmgr_link_cbs cbs = {};
  cbs.smps_consent = Consent;
  resmgr_link* l[3];
  const uint32_t answers[3] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) {
    recs.emplace_back();
    recs.back().chan = recs.back().band_center = 5180;
    resmgr_link_attrs a = {};
    a.chan = &recs.back();
    l[i] = resmgr_create_link(rm, 0, &cbs, (void*)(uintptr_t)answers[i], &a);
  }
  g_consents = 0;
  EXPECT_EQ(0u, wlan_virtual_chan_smps_all_agree(l[0]->vc, 5));
  EXPECT_EQ(2u, g_consents) << "the third link is not asked";
  resmgr_delete_link(rm, l[1]);
  g_consents = 0;
  EXPECT_EQ(1u, wlan_virtual_chan_smps_all_agree(l[0]->vc, 5));
  EXPECT_EQ(2u, g_consents);
  resmgr_delete_link(rm, l[0]);
  resmgr_delete_link(rm, l[2]);
}

// The SMPS handle of a home channel comes from its first home link's SMPS
// pool and goes back when the channel stops being home. The current
// virtual channel's operations do nothing without a current channel;
// with one, the beacon-RSSI thresholds reach every link (slot 12) and the
// DTIM RSSI reset reaches only the links with attribute status and the
// SMPS DTIM-RSSI flag (slot 10, value 1); the indication is 1 without a
// current channel.
std::vector<std::string> g_vc_calls;
void Thresholds(void* arg, uint32_t v, resmgr_link*) {
  g_vc_calls.push_back("brssi " + std::to_string((uintptr_t)arg) + ":" + std::to_string(v));
}
void DtimReset(void* arg, uint32_t v, resmgr_link*) {
  g_vc_calls.push_back("reset " + std::to_string((uintptr_t)arg) + ":" + std::to_string(v));
}
TEST_F(Resmgr, SmpsHandleAndCurrentChannelOperations) {
  pool_ctxt* pool = pool_init_proxy_base(64, 2, 0);
  ASSERT_NE(nullptr, pool);
  const uint32_t free0 = pool->free_count;
  resmgr_link_cbs cbs = {};
  cbs.brssi_thresholds = Thresholds;
  cbs.dtim_rssi_reset = DtimReset;
  resmgr_link* l[2];
  for (uintptr_t i = 0; i < 2; ++i) {
    recs.emplace_back();
    recs.back().chan = recs.back().band_center = 5180;
    resmgr_link_attrs a = {};
    a.chan = &recs.back();
    a.attr = i == 0 ? (uint32_t)RESMGR_LINK_ATTR_SMPS_DTIM : 0u;
    a.smps_pool = pool;
    l[i] = resmgr_create_link(rm, 0, &cbs, (void*)(i + 1), &a);
    ASSERT_NE(nullptr, l[i]);
  }
  wlan_virtual_chan* vc = Vc(5180);
  ASSERT_NE(nullptr, vc);
  EXPECT_NE(nullptr, vc->smps);
  EXPECT_EQ(free0 - 1, pool->free_count) << "one handle for the channel, taken by its first home link";

  g_vc_calls.clear();
  wlan_virtual_chan_set_reset_brssi_thresholds(rm, mac0, 7);
  EXPECT_EQ(1u, wlan_virtual_chan_get_dtim_rx_rssi_indication_for_cur_virtual_chan(rm, mac0));
  EXPECT_TRUE(g_vc_calls.empty()) << "no current virtual channel yet";

  const resmgr_home_chan k = {5180, 0};
  wlan_virtual_chan_update_cur_vc(Inst0(), &k);
  wlan_virtual_chan_set_reset_brssi_thresholds(rm, mac0, 7);
  for (resmgr_link* x : l) resmgr_update_link_attribute_status(rm, x);
  wlan_virtual_chan_reset_dtim_rx_rssi_indication_for_cur_virtual_chan(rm, mac0);
  EXPECT_EQ((std::vector<std::string>{"brssi 1:7", "brssi 2:7", "reset 1:1"}), g_vc_calls);

  resmgr_delete_link(rm, l[0]);
  EXPECT_EQ(free0 - 1, pool->free_count) << "still home";
  resmgr_delete_link(rm, l[1]);
  EXPECT_EQ(free0, pool->free_count) << "the handle went back with the home state";
}

// The per-link chain limit of a virtual channel: its link masks ANDed into
// a channel change's masks (0xff leaves them); a receive link mask of 0 is
// fatal.
TEST_F(Resmgr, PerLinkChainLimitLimitsAChannelChangesMasks) {
  resmgr_link* l = Link(5180);
  ASSERT_NE(nullptr, l);
  wlan_virtual_chan* vc = Vc(5180);
  wal_channel ch = {};
  wal_channel_change_req req = {};
  req.channel = &ch;
  req.chain_update = 1;
  req.rx_chainmask = 0x0303;
  req.tx_chainmask = 0x3;
  wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(vc, &req);
  EXPECT_EQ(0x0303, req.rx_chainmask) << "no limit";
  EXPECT_EQ(0x3, req.tx_chainmask);
  vc->link_rx_mask = 0x1;
  vc->link_tx_mask = 0x2;
  wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(vc, &req);
  EXPECT_EQ(0x0101, req.rx_chainmask);
  EXPECT_EQ(0x2, req.tx_chainmask);
  uint8_t creq[9] = {0xf, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3};
  wlan_virtual_chan_get_per_link_chan_num(vc, creq);
  EXPECT_EQ(0x2, creq[0]);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(0x1, creq[i]) << i;
  vc->link_rx_mask = 0;
  sim::fatal_set_test_mode(true);
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([&] { wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(vc, &req); },
                                       "vc"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  vc->link_rx_mask = vc->link_tx_mask = 0xff;
  resmgr_delete_link(rm, l);
}

// ---- channel parameters ------------------------------------------------------------------

TEST_F(Resmgr, QuotasAreAllOrNothing) {
  Link(5180);
  Link(5200);
  struct Case {
    const char* what;
    std::vector<resmgr_ch_param> set;
    std::vector<uint32_t> after;  // quotas of 5180 and 5200
  };
  const Case cases[] = {
      {"20 and 80 are taken", {{5180, 20}, {5200, 80}}, {20, 80}},
      {"19 is below 20", {{5180, 19}, {5200, 81}}, {20, 80}},
      {"a sum of 90", {{5180, 45}, {5200, 45}}, {20, 80}},
      {"101 is above 100", {{5180, 101}}, {20, 80}},
      {"one channel of 100", {{5180, 100}}, {100, 80}},
      {"one channel of 90", {{5180, 90}}, {100, 80}},
      {"a channel without a home virtual channel drops the valid entry before it",
       {{5200, 50}, {5745, 50}}, {100, 80}},
      {"50 and 50", {{5200, 50}, {5180, 50}}, {50, 50}},
  };
  for (const Case& c : cases) {
    resmgr_set_ch_param(rm, mac0, c.set.data(), RESMGR_CH_PARAM_QUOTA, (uint32_t)c.set.size());
    EXPECT_EQ(c.after, QuotaValues()) << c.what;
  }
  const auto q = Quotas();
  ASSERT_EQ(2u, q.size());
  EXPECT_EQ(5180u, q[0].chan);
  EXPECT_EQ(5200u, q[1].chan);
  // Latency: stored in microseconds, read back in milliseconds.
  const resmgr_ch_param lat[2] = {{5180, 40}, {5200, 7}};
  resmgr_set_ch_param(rm, mac0, lat, RESMGR_CH_PARAM_LATENCY, 2);
  EXPECT_EQ(40000u, Vc(5180)->latency_cfg);
  EXPECT_EQ(7000u, Vc(5200)->latency_cfg);
  resmgr_ch_param out[2] = {};
  EXPECT_EQ(2u, resmgr_get_ch_param(rm, mac0, out, RESMGR_CH_PARAM_LATENCY));
  EXPECT_EQ(40u, out[0].value);
  EXPECT_EQ(7u, out[1].value);
  // The override kind is stored apart from the quota.
  const resmgr_ch_param ovr[1] = {{5200, 30}};
  resmgr_set_ch_param(rm, mac0, ovr, RESMGR_CH_PARAM_QUOTA_OVERRIDE, 1);
  EXPECT_EQ(30u, Vc(5200)->quota_override);
  EXPECT_EQ(50u, Vc(5200)->quota);
}

// ---- the host's commands ----------------------------------------------------------------

// A command's TLV array as the checker hands it over: a structure {header,
// words...} and, for the channel lists, an array of {channel, value}.
struct Cmd {
  std::vector<uint8_t> fixed, array;
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  Cmd(std::vector<uint32_t> words, std::vector<std::pair<uint32_t, uint32_t>> entries = {}) {
    fixed.resize(4 * (words.size() + 1));
    for (size_t i = 0; i < words.size(); ++i) wlan_put_le32(&fixed[4 * (i + 1)], words[i]);
    for (auto [c, v] : entries) {
      uint8_t b[8];
      wlan_put_le32(b, c);
      wlan_put_le32(b + 4, v);
      array.insert(array.end(), b, b + 8);
    }
    e[0] = {fixed.data(), 1, 0};
    e[1] = {array.empty() ? nullptr : array.data(), (uint32_t)entries.size(), 0};
  }
};

TEST_F(Resmgr, HostCommandsChangeNothingOutsideTheirLimits) {
  Link(5180);
  Link(5200);
  Link(2412);  // MAC 1
  const auto send = [&](uint32_t id, Cmd c) { dispatch_wlan_resmgr_cmds(nullptr, id, c.e, 0); };
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({2}, {{5180, 30}, {5200, 70}}));
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), QuotaValues());
  // Counts 0 and 3, and fewer entries than announced, change nothing.
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({0}, {{5180, 100}}));
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({3}, {{5180, 20}, {5200, 40}, {5240, 40}}));
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({2}, {{5180, 100}}));
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), QuotaValues());
  // Channels on two MACs.
  send(WMI_RESMGR_SET_CHAN_LATENCY_CMDID, Cmd({2}, {{5180, 10}, {2412, 10}}));
  EXPECT_TRUE(sim::diag_contains("RESMGR_OCS_INVALID_LATENCY Different MAC"));
  EXPECT_EQ(0u, Vc(5180)->latency_cfg);
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({2}, {{5180, 50}, {2412, 50}}));
  EXPECT_TRUE(sim::diag_contains("RESMGR_OCS_INVALID_QUOTA Different MAC"));
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), QuotaValues());
  // A channel that is no MAC's home channel is refused before it is mapped
  // to a MAC (the mapping has no MAC for some channels in some modes).
  send(WMI_RESMGR_SET_CHAN_LATENCY_CMDID, Cmd({1}, {{2437, 10}}));
  EXPECT_TRUE(sim::diag_contains("channel 2437 is no MAC's home channel, refused"));
  send(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, Cmd({2}, {{5180, 50}, {2462, 50}}));
  EXPECT_TRUE(sim::diag_contains("channel 2462 is no MAC's home channel, refused"));
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), QuotaValues());
  // The channel's low 16 bits count; latency on one MAC is taken.
  send(WMI_RESMGR_SET_CHAN_LATENCY_CMDID, Cmd({1}, {{0x10000 | 5180, 10}}));
  EXPECT_EQ(10000u, Vc(5180)->latency_cfg);
  // A latency on one of two home channels without a group owner splits 50/50.
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), QuotaValues());
  // Another group or low byte is ignored.
  send(0x22002, Cmd({2}, {{5180, 30}, {5200, 70}}));
  send(0x21004, Cmd({2}, {{5180, 30}, {5200, 70}}));
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), QuotaValues());
  // Dynamic scheduling: pdev id 1 is MAC 0, 0 every MAC, 3 none.
  send(WMI_RESMGR_DYN_SCH_ENABLE_CMDID, Cmd({0, 1}));
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_ENABLED);
  EXPECT_TRUE(rm->ocm->dyn_sch[1]->flags & RESMGR_DYN_SCH_F_ENABLED);
  send(WMI_RESMGR_DYN_SCH_ENABLE_CMDID, Cmd({1, 3}));
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_ENABLED);
  send(WMI_RESMGR_DYN_SCH_ENABLE_CMDID, Cmd({0, 0}));
  EXPECT_FALSE(rm->ocm->dyn_sch[1]->flags & RESMGR_DYN_SCH_F_ENABLED);
  send(WMI_RESMGR_DYN_SCH_ENABLE_CMDID, Cmd({1, 0}));
  // MAC 0 stays off: its 5180 asks for a latency (the arbiter's module 7 holds it).
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_ENABLED);
  EXPECT_TRUE(Dyn0()->flags & RESMGR_DYN_SCH_F_HOST);
  EXPECT_TRUE(rm->ocm->dyn_sch[1]->flags & RESMGR_DYN_SCH_F_ENABLED);
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- dynamic scheduler ------------------------------------------------------------------

// One 2048 ms step with the two channels busy `u0` and `u1` percent.
void Step(resmgr_dyn_sch_ctxt* dyn, uint32_t u0, uint32_t u1) {
  dyn->chan[0].used = u0 * 1000;
  dyn->chan[0].avail = 100000;
  dyn->chan[1].used = u1 * 1000;
  dyn->chan[1].avail = 100000;
  resmgr_dyn_sch_timer_handler(&dyn->timer, dyn);
}

TEST_F(Resmgr, DynamicSchedulerStepsTowardTheBusierChannel) {
  Link(5180);
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_RUNNING) << "one home channel";
  EXPECT_EQ(0u, Dyn0()->chan[0].chan);
  Link(5200);
  ASSERT_TRUE(Dyn0()->flags & RESMGR_DYN_SCH_F_RUNNING);
  EXPECT_EQ(5180u, Dyn0()->chan[0].chan);
  EXPECT_EQ(5200u, Dyn0()->chan[1].chan);
  struct Row {
    uint32_t u0, u1;
    std::vector<uint32_t> quotas;
  };
  const Row rows[] = {
      {90, 30, {58, 42}}, {90, 30, {66, 34}}, {90, 30, {70, 30}}, {90, 30, {70, 30}},
      // Both busy (last utilisations above 20): back toward 50/50 by 4.
      {80, 78, {66, 34}}, {80, 78, {62, 38}},
      // The busier one idle: 50/50.
      {15, 5, {50, 50}},
  };
  for (const Row& r : rows) {
    Step(Dyn0(), r.u0, r.u1);
    EXPECT_EQ(r.quotas, QuotaValues()) << r.u0 << "/" << r.u1;
  }
}

TEST_F(Resmgr, DynamicSchedulerStaysOffWhileAModuleHasItOff) {
  // Module 5 (7 is the arbiter's own, which a latency-free channel turns back on).
  resmgr_dyn_sch_en_dis(rm, mac0, RESMGR_DYN_SCH_BY_MODULE, 0, 5);
  resmgr_dyn_sch_en_dis(rm, mac0, RESMGR_DYN_SCH_BY_HOST, 0, RESMGR_DYN_SCH_HOST_MODULE);
  resmgr_dyn_sch_en_dis(rm, mac0, RESMGR_DYN_SCH_BY_HOST, 1, RESMGR_DYN_SCH_HOST_MODULE);
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_ENABLED);
  resmgr_dyn_sch_en_dis(rm, mac0, RESMGR_DYN_SCH_BY_MODULE, 1, 5);
  EXPECT_TRUE(Dyn0()->flags & RESMGR_DYN_SCH_F_ENABLED);
  // Off, two home channels stay at what they were given.
  resmgr_dyn_sch_en_dis(rm, mac0, RESMGR_DYN_SCH_BY_MODULE, 0, 5);
  Link(5180);
  Link(5200);
  EXPECT_FALSE(Dyn0()->flags & RESMGR_DYN_SCH_F_RUNNING);
  Step(Dyn0(), 90, 30);
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), QuotaValues());
}

}  // namespace
