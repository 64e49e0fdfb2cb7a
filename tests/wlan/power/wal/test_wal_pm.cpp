// WAL power requests and the requester arbiter, the WMAC power state
// machine's choices, the power parameters and queries, and the steady and
// transient power modes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_power_debug.h"
#include "wlan/power/wal/wal_rmc.h"
#include "whal/whal_reset.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"

namespace {

constexpr uint32_t kMacBlock[2] = {0x200000, 0x220000};

// Every vote record the power-mode manager sends to the platform.
std::vector<wal_spm_rec> g_sent;
uint32_t SpmUpdate(void*, uint32_t, uint32_t* record) {
  wal_spm_rec r;
  memcpy(r.w, record, sizeof r.w);
  g_sent.push_back(r);
  return 0;
}
std::vector<uint32_t> g_latency_requests;  // the operations of the latency requests
uint32_t SpmRequest(void*, uint32_t, uint32_t request, uint32_t*) {
  g_latency_requests.push_back(request);
  return 0;
}
constexpr wal_spm_plat_ops kPlat = {nullptr, nullptr, SpmRequest, SpmUpdate, nullptr, true};

class WalPm : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::system_timer_attach();
    test_boot::arenas_setup();
    sim::hw::reset();
    cmnos_timer_init();
    cmnos_timer_stats_init();
    g_sent.clear();
    g_latency_requests.clear();
    g_wal_css_ctxt = nullptr;
    g_wal_pm_root = nullptr;
    g_wal_pm_arbiter_ctxt = nullptr;
    g_wal_spm_ctxt = nullptr;
    memset(&g_whal_beacon_state, 0, sizeof g_whal_beacon_state);
    memset(&g_whal_wmac_lp_flags, 0, sizeof g_whal_wmac_lp_flags);
    wal_pm_init();
    wal_spm_plat_ops_register(&kPlat);
    soc_ = {};
    soc_.num_macs = 2;
    g_wal_soc = &soc_;
    _wal_spm_init(2);
    for (uint32_t i = 0; i < 2; ++i) {
      mac_[i] = {};
      mac_[i].mac_id = (uint8_t)i;
      mac_[i].mac_regs = kMacBlock[i];
      pdev_[i] = static_cast<wal_pdev*>(calloc(1, sizeof(wal_pdev)));
      intr_[i] = {};
      intr_[i].count = WAL_PDEV_INTR_SLOTS;
      intr_[i].handler = intr_[i].slots;
      pdev_[i]->intr = &intr_[i];
      pdev_[i]->pdev_id = i;
      pdev_[i]->mac_ctx = &mac_[i];
      pdev_[i]->cur_chan.mhz = 5180;
      soc_.pdev[i] = pdev_[i];
      pdev_[i]->dcvs = wal_wdcvs_pdev_attach(pdev_[i], i);
      wal_pm_mac_attach(pdev_[i], i);
    }
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 2; ++i) {
      wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev_[i]);
      if (pm) {
        cmnos_timer_disarm(&pm->imps_timer);
        cmnos_timer_disarm(&pm->reeval_timer);
      }
      cmnos_timer_disarm(&g_wal_pm_arbiter_ctxt->mac[i].hist_timer);
      if (pdev_[i]->dcvs) cmnos_timer_disarm(&static_cast<wal_wdcvs_ctx*>(pdev_[i]->dcvs)->timer);
      free(pdev_[i]);
    }
    g_wal_soc = nullptr;
  }
  wal_pm_mac_ctxt* Pm(uint32_t i) { return wal_pm_mac_ctxt_of(pdev_[i]); }
  wal_pm_requester* Req(uint32_t i, uint32_t id) { return wal_pm_get_requester_from_id(Pm(i), id); }
  void Hold(uint32_t id, uint32_t apply = 1) { wal_pm_request(pdev_[0], 2, id, "test", __LINE__, apply); }
  void Release(uint32_t id, uint32_t apply = 1) { wal_pm_request(pdev_[0], 1, id, "test", __LINE__, apply); }
  uint32_t State(uint32_t i = 0) { return wal_pm_mac_state(pdev_[i]); }
  // Puts MAC i's machine into `s` as if it had been entered (no recipes run).
  void ForceState(uint32_t i, uint32_t s) { Pm(i)->sm_inst = (Pm(i)->sm_inst & ~(uint64_t)0xff) | s; }
  uint32_t DtimType(uint32_t i = 0) { return g_whal_wmac_mac_ctxt[i].dtim_type; }
  static bool Armed(const cmnos_timer& t) { return t.next != CMNOS_TIMER_NOT_ARMED; }
  // A vdev of `type` on MAC 0 with the flag word `flags` (bit 0 up).
  wal_vdev* Vdev(uint32_t type, uint32_t flags) {
    vdevs_.push_back(std::make_unique<wal_vdev>());
    wal_vdev* v = vdevs_.back().get();
    memset((void*)v, 0, sizeof *v);
    v->type = type;
    v->flags = flags;
    v->pdev = pdev_[0];
    wal_event_list_init(&v->events);
    v->next_on_pdev = pdev_[0]->vdev_head;
    pdev_[0]->vdev_head = v;
    return v;
  }
  // All requesters of MAC 0 released but requester 3 (held from attach).
  void ReleaseAttachHold() { Release(WAL_PM_ARB_REQ_ID_WLAN_PM_ARB); }
  void ExpectAssert(const std::function<void()>& f, const char* what) {
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(f, "wal_pm_assert"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << what;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(what)) << cmnos_assert_reason();
  }

  wal_soc soc_{};
  whal_mac_ctx mac_[2];
  wal_pdev_intr_ctx intr_[2];
  wal_pdev* pdev_[2] = {};
  std::vector<std::unique_ptr<wal_vdev>> vdevs_;
};

// ---- requests and the arbiter ----------------------------------------------------------

// The attach leaves requester 3 holding every MAC awake; requester 4 counts:
// held twice and released once it still holds, the second release lets go.
TEST_F(WalPm, AttachHoldsRequester3AndRequester4Counts) {
  wal_pm_arb_mac& m = g_wal_pm_arbiter_ctxt->mac[0];
  EXPECT_EQ(WAL_PM_MAC_STATE_ACTIVE, State());
  EXPECT_EQ(1u << 3, m.holder_mask);
  EXPECT_FALSE(wal_pm_arbiter_is_requester_sleep(pdev_[0], Req(0, 3)));
  EXPECT_TRUE(wal_pm_arbiter_is_requester_sleep(pdev_[0], Req(0, 4)));
  Hold(4);
  Hold(4);
  Release(4);
  EXPECT_EQ((1u << 3) | (1u << 4), m.holder_mask) << "one hold still outstanding";
  Release(4);
  EXPECT_EQ(1u << 3, m.holder_mask);
  EXPECT_EQ(2u, Req(0, 4)->acquire_cnt);
  EXPECT_EQ(2u, Req(0, 4)->release_cnt);
  // A redundant hold or release of a simple requester changes nothing.
  Hold(3);
  EXPECT_EQ(1u, Req(0, 3)->acquire_cnt);
  Release(0);
  EXPECT_EQ(0u, Req(0, 0)->release_cnt);
  // The holders list is the newest first.
  Hold(5);
  ASSERT_NE(nullptr, m.holders);
  EXPECT_EQ(5u, m.holders->id);
  EXPECT_EQ(3u, m.holders->next->id);
}

TEST_F(WalPm, BadOpsIdsAndUnmatchedCountingReleaseAssert) {
  ExpectAssert([&] { wal_pm_request(pdev_[0], 3, 4, "t", 1, 1); }, "wal_pm_arbiter.cpp");
  ExpectAssert([&] { wal_pm_request(pdev_[0], 2, 6, "t", 1, 1); }, "wal_pm_arbiter.cpp");
  ExpectAssert([&] { Release(4); }, "wal_pm_arbiter.cpp");
  ExpectAssert([&] { (void)wal_pm_get_requester_from_id(Pm(0), 6); }, "wal_pm_arbiter.cpp");
  ExpectAssert([&] { (void)wal_pm_arbiter_is_requester_sleep(pdev_[1], Req(0, 4)); }, "wal_pm_arbiter.cpp");
}

// A hold by requester 0 with apply 0 in HW_DTIM_AWAKE is only counted aside;
// the following release with apply 0 is consumed by that count.
TEST_F(WalPm, DeferredVotesInHwDtimAwake) {
  ForceState(0, WAL_PM_MAC_STATE_HW_DTIM_AWAKE);
  const uint32_t mask = g_wal_pm_arbiter_ctxt->mac[0].holder_mask;
  Hold(0, 0);
  EXPECT_EQ(1u, Req(0, 0)->deferred_cnt);
  EXPECT_EQ(mask, g_wal_pm_arbiter_ctxt->mac[0].holder_mask);
  Release(0, 0);
  EXPECT_EQ(0u, Req(0, 0)->deferred_cnt);
  EXPECT_EQ(0u, Req(0, 0)->acquire_cnt);
  EXPECT_EQ(0u, Req(0, 0)->release_cnt);
  ForceState(0, WAL_PM_MAC_STATE_ACTIVE);
}

// Event 4 in HW_DTIM is a fatal assert: a wake from hardware DTIM goes
// through HW_DTIM_AWAKE (event 6) first.
TEST_F(WalPm, WakeEventInHwDtimAsserts) {
  ForceState(0, WAL_PM_MAC_STATE_HW_DTIM);
  ExpectAssert([&] { wal_pm_sm_dispatch(Pm(0), WAL_PM_EVENT_WAKE); }, "wal_wmac_pm.cpp");
  ForceState(0, WAL_PM_MAC_STATE_ACTIVE);
}

TEST_F(WalPm, StateNames) {
  const struct {
    uint32_t state;
    const char* name;
  } rows[] = {{0, "Invalid state"},
              {1, "WAL_PM_MAC_STATE_ACTIVE"},
              {2, "WAL_PM_MAC_STATE_HW_DTIM"},
              {3, "WAL_PM_MAC_STATE_HW_DTIM_AWAKE"},
              {4, "WAL_PM_MAC_STATE_SW_DTIM"},
              {5, "Invalid state"},
              {6, "WAL_PM_MAC_STATE_IMPS"},
              {7, "WAL_PM_MAC_STATE_PARTIAL_AWAKE"},
              {8, "Invalid state"}};
  for (const auto& r : rows) EXPECT_STREQ(r.name, wal_pm_sm_state_name(r.state)) << r.state;
}

// ---- the sleep choice when none holds ---------------------------------------------------

// One up station: hardware DTIM (DTIM type 3, the re-evaluation timer from
// ACTIVE) while the beacon interval of TSF 0 is at most 0x1FE000 µs.
TEST_F(WalPm, OneStationTriesHardwareDtimUpToTheLongestBeaconInterval) {
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  const struct {
    uint32_t bi;
    bool tries;
  } rows[] = {{0x1FE000 + 1024, false}, {0x1FE000, true}, {102400, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bi);
    g_whal_beacon_state[0].tsf[0].interval = r.bi;
    g_whal_wmac_mac_ctxt[0].dtim_type = 0;
    Hold(3);
    cmnos_timer_disarm(&Pm(0)->reeval_timer);
    ReleaseAttachHold();
    EXPECT_EQ(r.tries ? 3u : 0u, DtimType());
    EXPECT_EQ(r.tries, Armed(Pm(0)->reeval_timer));
    EXPECT_EQ(WAL_PM_MAC_STATE_ACTIVE, State());
  }
}

// No vdev up: IMPS (DTIM type 4, the IMPS timer) only when parameter 9 enabled it.
TEST_F(WalPm, NoVdevEntersImpsOnlyWhenEnabled) {
  ReleaseAttachHold();
  EXPECT_EQ(0u, DtimType());
  EXPECT_FALSE(Armed(Pm(0)->imps_timer));
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 9, 1));
  Hold(3);
  ReleaseAttachHold();
  EXPECT_EQ(4u, DtimType());
  EXPECT_TRUE(Armed(Pm(0)->imps_timer));
  // A new holder stops the IMPS timer.
  Hold(4);
  EXPECT_FALSE(Armed(Pm(0)->imps_timer));
  Release(4);
}

// Another mix of vdevs (an access point not in state 3 beside a station)
// leaves the state as it is.
TEST_F(WalPm, OtherVdevMixLeavesTheState) {
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  Vdev(WAL_VDEV_TYPE_AP, WAL_VDEV_F_UP);
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 9, 1));
  ReleaseAttachHold();
  EXPECT_EQ(WAL_PM_MAC_STATE_ACTIVE, State());
  EXPECT_EQ(0u, DtimType());
  EXPECT_FALSE(Armed(Pm(0)->imps_timer));
  EXPECT_FALSE(Armed(Pm(0)->reeval_timer));
}

// Two stations: software DTIM (type 2); a hold of requester 3 wakes the MAC
// again; requester 2 alone asks for partial awake, which SW_DTIM ignores.
TEST_F(WalPm, StationsOnlyGoToSoftwareDtimAndWakeOnRequester3) {
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  ReleaseAttachHold();
  EXPECT_EQ(2u, DtimType());
  EXPECT_EQ(WAL_PM_MAC_STATE_SW_DTIM, State());
  Hold(2);
  EXPECT_EQ(WAL_PM_MAC_STATE_SW_DTIM, State()) << "event 10 is not handled in SW_DTIM";
  Hold(3);
  EXPECT_EQ(WAL_PM_MAC_STATE_ACTIVE, State());
  EXPECT_EQ(1u, Pm(0)->state_cnt[WAL_PM_MAC_STATE_SW_DTIM]);
}

// ---- parameters and queries -------------------------------------------------------------

TEST_F(WalPm, ParametersColumnThresholdAndSelection) {
  auto* d = static_cast<wal_wdcvs_ctx*>(pdev_[0]->dcvs);
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 1, 4));
  EXPECT_EQ(4u, d->column) << "two pdevs keep 4";
  soc_.num_macs = 1;
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 1, 4));
  EXPECT_EQ(3u, d->column) << "a single-pdev SoC applies 4 as 3";
  EXPECT_EQ(3u, Pm(0)->chain_sel_thresh) << "attach default";
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 11, 9));
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 11, 0));
  EXPECT_EQ(9u, Pm(0)->chain_sel_thresh) << "0 keeps the previous threshold";
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 10, 0));
  EXPECT_EQ(0u, Pm(0)->chain_sel_enabled);
  ExpectAssert([&] { (void)wal_pm_set_param(pdev_[0], 12, 0); }, "wal_pm_param.cpp");
  ExpectAssert([&] { (void)wal_pm_set_param(pdev_[0], 0, 0); }, "wal_pm_param.cpp");
}

// The MAC-PM flag: bit 0 or 1 of the low-power flag word, or the forced flag.
TEST_F(WalPm, MacPmFlagAndShortAwake) {
  EXPECT_EQ(0u, wal_pm_get_mac_pm_flag(0));
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  wal_pm_vdev_lp_flag_update(vdevs_.back().get(), 1);
  EXPECT_EQ(1u, wal_pm_get_mac_pm_flag(0));
  wal_pm_vdev_lp_flag_update(vdevs_.back().get(), 0);
  EXPECT_EQ(0u, wal_pm_get_mac_pm_flag(0));
  Pm(0)->forced = 1;
  EXPECT_EQ(1u, wal_pm_get_mac_pm_flag(0));
  Pm(0)->forced = 0;
  const struct {
    uint32_t state;
    bool short_awake;
  } rows[] = {{1, false}, {2, false}, {3, true}, {4, false}, {6, false}, {7, true}};
  for (const auto& r : rows) {
    ForceState(0, r.state);
    EXPECT_EQ(r.short_awake, wal_pm_mac_in_short_awake(0)) << r.state;
  }
  ForceState(0, WAL_PM_MAC_STATE_ACTIVE);
  EXPECT_EQ(20000u, wal_pm_get_mac_wakeup_latency(0));
  EXPECT_EQ(15000u, wal_pm_get_mac_wakeup_latency(1));
  EXPECT_EQ(15000u, wal_pm_get_mac_wakeup_latency(2));
}

// Kind 1 keep-awake acquires and releases core-domain client 4 once each;
// kind 0 sets the global byte.
TEST_F(WalPm, KeepAwakeVotes) {
  const wal_css_client& c4 = g_wal_css_ctxt->clients[4];
  const uint32_t acq = c4.acquire_cnt, rel = c4.release_cnt;
  wal_pm_keep_awake_set(0, 1, 1);
  EXPECT_EQ(acq + 1, c4.acquire_cnt);
  wal_pm_keep_awake_set(0, 0, 1);
  EXPECT_EQ(rel + 1, c4.release_cnt);
  wal_pm_keep_awake_set(1, 1, 0);
  EXPECT_EQ(1u, g_wal_pm_keep_awake);
  wal_pm_keep_awake_set(1, 0, 0);
  EXPECT_EQ(0u, g_wal_pm_keep_awake);
}

// Readiness for a suspended host by the up vdevs and the beacon interval.
TEST_F(WalPm, ReadyForHostSleep) {
  EXPECT_EQ(0, wal_pm_set_param(pdev_[0], 9, 1));
  wal_vdev* sta = Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  sta->pm_bcn_status = 128;
  const struct {
    uint32_t bi;
    bool ready;
  } rows[] = {{29696, false}, {30720, true}, {0x1FE000, true}, {0x1FE000 + 1024, false}};
  for (const auto& r : rows) {
    g_whal_beacon_state[0].tsf[0].interval = r.bi;
    EXPECT_EQ(r.ready, wal_pm_pdev_ready_for_host_sleep(pdev_[0])) << r.bi;
  }
  g_whal_beacon_state[0].tsf[0].interval = 102400;
  EXPECT_TRUE(wal_pm_pdev_ready_for_host_sleep(pdev_[0]));
  wal_pm_set_param(pdev_[0], 9, 0);
  EXPECT_FALSE(wal_pm_pdev_ready_for_host_sleep(pdev_[0])) << "IMPS disabled";
  wal_pm_set_param(pdev_[0], 9, 1);
  sta->pm_bcn_status = 127;
  EXPECT_FALSE(wal_pm_pdev_ready_for_host_sleep(pdev_[0])) << "beacons not tracked";
  sta->pm_bcn_status = 128;
  wal_vdev* sta2 = Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP);
  sta2->pm_bcn_status = 128;
  EXPECT_TRUE(wal_pm_pdev_ready_for_host_sleep(pdev_[0])) << "two stations";
  Vdev(WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP)->pm_bcn_status = 128;
  EXPECT_FALSE(wal_pm_pdev_ready_for_host_sleep(pdev_[0])) << "three vdevs";
}

// The bookkeeping's latency class: 4900 MHz is class 0 under code 6 (not
// merged) and class 1 under code 7.
TEST_F(WalPm, BookkeepingLatencyClassAt4900) {
  pdev_[0]->cur_chan.mhz = 4900;
  const uint32_t vote = g_wal_spm_ctxt->latency_vote;
  (void)wal_pm_power_bookkeeping(pdev_[0], 6, 0);
  EXPECT_EQ(0u, g_wal_spm_ctxt->mac[0].latency_class);
  EXPECT_EQ(vote, g_wal_spm_ctxt->latency_vote);
  (void)wal_pm_power_bookkeeping(pdev_[0], 7, WAL_PM_MAC_STATE_HW_DTIM_AWAKE);
  EXPECT_EQ(1u, g_wal_spm_ctxt->mac[0].latency_class);
  pdev_[0]->cur_chan.mhz = 5180;
  (void)wal_pm_power_bookkeeping(pdev_[0], 7, WAL_PM_MAC_STATE_ACTIVE);
  EXPECT_EQ(2u, g_wal_spm_ctxt->mac[0].latency_class);
  EXPECT_EQ(2u, g_wal_spm_ctxt->latency_vote);
  EXPECT_FALSE(g_latency_requests.empty());
  EXPECT_EQ(5u, g_latency_requests.back());
}

// ---- steady and transient power modes -------------------------------------------------------

uint32_t W(const wal_spm_rec& r, uint32_t i) { return r.w[i]; }

TEST_F(WalPm, SteadyLevelIsTheMaximumOverTheMacs) {
  g_sent.clear();
  _wal_spm_steady_state_notify(0, 2);
  _wal_spm_steady_state_notify(1, 7);
  EXPECT_EQ(7u, g_wal_spm_ctxt->steady_level);
  const size_t n = g_sent.size();
  _wal_spm_steady_state_notify(1, 0);  // event 0: level 1
  EXPECT_EQ(2u, g_wal_spm_ctxt->steady_level);
  ASSERT_EQ(n + 1, g_sent.size()) << "one request";
  const wal_spm_rec& r = g_sent.back();
  EXPECT_EQ(1u, W(r, 10));
  EXPECT_EQ(7u, W(r, 11));
  EXPECT_EQ(2u, W(r, 12));
  EXPECT_EQ(30u, W(r, 13));
  EXPECT_EQ(0xFFFFFFFFu, W(r, 14));
  EXPECT_NE(0u, W(r, 0) & 0x800000u) << "sent with bit 0x800000";
  EXPECT_EQ(0u, g_wal_spm_ctxt->active.w[0] & 0x800000u) << "cleared after the call";
  ExpectAssert([] { _wal_spm_steady_state_notify(0, 3); }, "wal_spm.cpp");
}

TEST_F(WalPm, TransientScenariosAreExclusive) {
  const wal_spm_transient_req start2 = {0, 0x22, nullptr, 1, 2};
  const wal_spm_transient_req start24 = {0, 0x24, nullptr, 1, 24};
  const wal_spm_transient_req stop24 = {0, 0, nullptr, 0, 24};
  const wal_spm_transient_req bad = {0, 0, nullptr, 2, 2};
  EXPECT_NE(0x10000u, _wal_spm_transient_state_req(&start2));
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(3u, W(g_sent.back(), 10));
  EXPECT_EQ(2u, W(g_sent.back(), 11));
  EXPECT_EQ(0x22u, W(g_sent.back(), 13));
  const size_t n = g_sent.size();
  EXPECT_EQ(0x10000u, _wal_spm_transient_state_req(&start24));
  EXPECT_EQ(0x10000u, _wal_spm_transient_state_req(&stop24));
  EXPECT_EQ(0x10000u, _wal_spm_transient_state_req(&bad));
  EXPECT_EQ(n, g_sent.size()) << "refusals send nothing";
  // The platform's view of a refusal does not read as accepted.
  uint32_t answer = 0xFFFFFFFF;
  EXPECT_TRUE(wal_spm_transient_state_req(24, 1, 0, 0, &answer));
  EXPECT_NE(1u, answer >> 16);
}

TEST_F(WalPm, CoreDownAppliesTheSleepRecordOnlyWhenItDiffers) {
  _wal_spm_css_notify(1, 0);
  EXPECT_EQ(1u, g_wal_spm_ctxt->core_down);
  // The sleep and active records agree (both zero): nothing is sent.
  const size_t n = g_sent.size();
  wal_spm_apply(g_wal_spm_ctxt);
  EXPECT_EQ(n, g_sent.size());
  g_wal_spm_ctxt->active.w[1] = 5;
  g_wal_spm_ctxt->active.w[6] = 9;
  wal_spm_apply(g_wal_spm_ctxt);
  ASSERT_EQ(n + 1, g_sent.size());
  EXPECT_EQ(0x60u | 0x200u, W(g_sent.back(), 0));
  _wal_spm_css_notify(0, 0);
  EXPECT_EQ(0u, g_wal_spm_ctxt->core_down);
  EXPECT_EQ(4u, g_latency_requests.back()) << "the up request follows";
}

// Level 7 has platform code 15.
TEST_F(WalPm, PlatformEventsAtLevel7) {
  _wal_spm_steady_state_notify(0, 7);
  ASSERT_EQ(7u, g_wal_spm_ctxt->steady_level);
  size_t n = g_sent.size();
  wal_spm_deliver_event(2 | 14u << 16);  // not the level's platform code
  EXPECT_EQ(n, g_sent.size());
  wal_spm_deliver_event(1 | 7u << 16);
  ASSERT_EQ(n + 1, g_sent.size());
  const wal_spm_rec& a = g_sent.back();
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 15, 0xFFFFFFFF, 0xFFFFFFFF}),
            (std::vector<uint32_t>{W(a, 10), W(a, 11), W(a, 12), W(a, 13), W(a, 14)}));
  wal_spm_deliver_event(2 | 15u << 16);
  ASSERT_EQ(n + 2, g_sent.size());
  const wal_spm_rec& b = g_sent.back();
  EXPECT_EQ((std::vector<uint32_t>{1, 15, 7, 30, 15}),
            (std::vector<uint32_t>{W(b, 10), W(b, 11), W(b, 12), W(b, 13), W(b, 14)}));
  ExpectAssert([] { wal_spm_deliver_event(0x130000); }, "wal_spm.cpp");
}

// ---- reliable multicast -----------------------------------------------------------------

TEST_F(WalPm, ReliableMulticastOneOwnerModesAndFilter) {
  whal_rmcast_filters_clear(&mac_[0]);
  wal_rmc_pdev_attach(pdev_[0]);
  wal_vdev* a = Vdev(1, 0);
  wal_vdev* b = Vdev(1, 0);
  const uint8_t tx1[6] = {0x02, 0, 0, 0, 0x77, 1}, tx2[6] = {0x02, 0, 0, 0, 0x77, 2};
  wal_rmc_add_filter_addr(tx1, pdev_[0]);  // off: nothing
  EXPECT_EQ(0u, whalIsRmcFilterAddr(0, tx1));
  wal_rmc_vdev_enable(0, a);                // off already: the mode stays
  EXPECT_EQ(0u, g_whal_rmc_filter[0].mode);
  struct {
    uint32_t mode, mac_mode;
  } const modes[] = {{2, 2}, {1, 1}, {3, 1}};
  for (const auto& m : modes) {
    wal_rmc_vdev_enable(m.mode, a);
    EXPECT_EQ(m.mac_mode, g_whal_rmc_filter[0].mode & 3) << m.mode;
    EXPECT_NE(nullptr, a->rmc);
    wal_rmc_vdev_enable(2, b);  // a second vdev changes nothing
    EXPECT_EQ(nullptr, b->rmc);
    EXPECT_EQ(m.mac_mode, g_whal_rmc_filter[0].mode & 3);
    if (m.mode != 3) {
      wal_rmc_vdev_enable(0, a);
      EXPECT_EQ(nullptr, a->rmc);
      EXPECT_EQ(0u, g_whal_rmc_filter[0].mode);
    }
  }
  wal_rmc_vdev_enable(0, a);
  wal_rmc_vdev_enable(2, a);  // the filter of single addresses
  wal_rmc_add_filter_addr(tx1, pdev_[0]);
  wal_rmc_add_filter_addr(tx1, pdev_[0]);
  EXPECT_EQ(1u, g_whal_rmc_filter[0].count) << "once in the filter";
  wal_rmc_del_filter_addr(tx2, pdev_[0]);    // not held: nothing
  EXPECT_EQ(1u, g_whal_rmc_filter[0].count);
  wal_rmc_del_filter_addr(tx1, pdev_[0]);
  EXPECT_EQ(0u, whalIsRmcFilterAddr(0, tx1));
  wal_rmc_vdev_enable(0, a);
  wal_rmc_vdev_enable(2, b);                 // the record came back to the pool
  EXPECT_NE(nullptr, b->rmc);
  wal_rmc_vdev_enable(0, b);
}

// ---- power debug ------------------------------------------------------------------------

// The MAC tracer and classification-rule dumps the power debug reaches.
struct DebugCalls {
  uint32_t tracer = 0, start = 0, source = 0, cfg[4] = {}, extra[4] = {};
  uint32_t cce_dumps = 0, rf_resets = 0, rf_reason = 0;
};
DebugCalls g_dbg;
constexpr wal_power_debug_ops kDbgOps = {
    .cce_dump_rules = [](wal_vdev*) { ++g_dbg.cce_dumps; },
    .rc_power_debug = nullptr,
    .rf_reset = [](uint32_t r) { ++g_dbg.rf_resets, g_dbg.rf_reason = r; },
    .hw_tracing_wrapper = nullptr,
    .hw_tracing_arbiter =
        [](wal_pdev*, uint32_t start, uint32_t source, const uint32_t cfg[4], const uint32_t extra[4]) {
          ++g_dbg.tracer, g_dbg.start = start, g_dbg.source = source;
          memcpy(g_dbg.cfg, cfg, sizeof g_dbg.cfg);
          memcpy(g_dbg.extra, extra, sizeof g_dbg.extra);
        },
    .gtx_dbg = nullptr,
    .fixed_rate_dbg = nullptr,
};

class WalPowerDebug : public WalPm {
 protected:
  void SetUp() override {
    WalPm::SetUp();
    g_dbg = {};
    for (uint8_t i = 0; i < 2; ++i) g_whal_wmac_mac_ctxt[i].mac_id = i;
    wal_power_debug_register_core(&kDbgOps);
    ReleaseAttachHold();
  }
  void TearDown() override {
    wal_power_debug_register_core(nullptr);
    WalPm::TearDown();
  }
  void Cmd(std::vector<uint32_t> args) { wal_power_debug_change_config((uint32_t)args.size(), args.data()); }
  bool Held(uint32_t mac = 0) { return g_wal_pm_arbiter_ctxt->mac[mac].holder_mask >> 4 & 1; }
};

// Each setting the frame changes, on the MAC the pdev index names, with the
// MAC held around the change and released after it.
TEST_F(WalPowerDebug, SettingsChangeUnderAHoldThatIsReleased) {
  struct Case {
    const char* what;
    uint32_t cmd, value;
    std::function<uint32_t()> read;
    uint32_t expect;
  };
  const Case cases[] = {
      {"hardware DTIM off", 1, 0, [&] { return Pm(1)->sleep_inhibit; }, 1},
      {"hardware DTIM on", 1, 1, [&] { return Pm(1)->sleep_inhibit; }, 0},
      {"IMPS on", 7, 1, [&] { return Pm(1)->imps_enabled; }, 1},
      {"IMPS off", 7, 0, [&] { return Pm(1)->imps_enabled; }, 0},
      {"DTIM synth", 10, 1, [&] { return g_whal_wmac_mac_ctxt[1].reduced_chain_allowed; }, 1},
      {"rogue AP on", 18, 1, [&] { return g_whal_wmac_lp_flags[1] & 1; }, 1},
      {"rogue AP off", 18, 0, [&] { return g_whal_wmac_lp_flags[1] & 1; }, 0},
      {"EBT threshold", 8, 0x10005, [&] { return (uint32_t)g_whal_wmac_mac_ctxt[1].ebt_cnt_thres; }, 5},
      {"EBT threshold kept for low half 0", 8, 0x10000, [&] { return (uint32_t)g_whal_wmac_mac_ctxt[1].ebt_cnt_thres; }, 5},
      {"RF chain lock", 13, 1, [&] { return Pm(1)->sleep_opts_locked; }, 1},
      {"RF chain lock forces full chain", 13, 1, [&] { return (uint32_t)g_whal_wmac_mac_ctxt[1].full_chain_forced; }, 1},
      {"RF chain unlock", 13, 0, [&] { return Pm(1)->sleep_opts_locked; }, 0},
  };
  for (const Case& c : cases) {
    Cmd({c.cmd, 1, c.value});
    EXPECT_EQ(c.expect, c.read()) << c.what;
    EXPECT_FALSE(Held(1)) << c.what;
    EXPECT_EQ(Req(1, 4)->acquire_cnt, Req(1, 4)->release_cnt) << c.what;
  }
  EXPECT_GT(Req(1, 4)->acquire_cnt, 0u);
  EXPECT_EQ(0u, Req(0, 4)->acquire_cnt) << "MAC 0 untouched";
}

// An unknown value changes nothing but is still released; a short list, a
// missing pdev and sub-commands 3, 24 and 29 hold nothing.
TEST_F(WalPowerDebug, UnknownValuesShortListsAndMissingPdevsChangeNothing) {
  Pm(0)->sleep_inhibit = 0;
  Cmd({1, 0, 2});
  EXPECT_EQ(0u, Pm(0)->sleep_inhibit);
  EXPECT_EQ(1u, Req(0, 4)->acquire_cnt);
  EXPECT_EQ(1u, Req(0, 4)->release_cnt);
  const std::vector<std::vector<uint32_t>> none = {{1, 0}, {1}, {1, 2, 0}, {7, 9, 1}, {3, 0, 1}, {24, 0, 1}, {29, 0, 1}};
  for (const auto& a : none) Cmd(a);
  EXPECT_EQ(0u, Pm(0)->sleep_inhibit);
  EXPECT_EQ(1u, Req(0, 4)->acquire_cnt);
  EXPECT_FALSE(Held(0));
  wal_power_debug_change_config(0, nullptr);
}

// Wake mode holds the MAC until a later command lets it go; the counts of
// the one counting requester stay paired.
TEST_F(WalPowerDebug, FastWakeHoldLastsUntilReleased) {
  Cmd({15, 0, 1});
  EXPECT_TRUE(Held(0));
  Cmd({1, 0, 1});  // a framed command in between leaves the hold in place
  EXPECT_TRUE(Held(0));
  Cmd({15, 0, 0});
  EXPECT_FALSE(Held(0));
}

TEST_F(WalPowerDebug, ClassificationDumpOnlyForStartedStations) {
  Vdev(1, WAL_VDEV_F_STARTED);
  Vdev(1, 0);
  Vdev(2, WAL_VDEV_F_STARTED);
  Cmd({2, 0, 2});
  EXPECT_EQ(1u, g_dbg.cce_dumps);
  Cmd({2, 0, 1});
  EXPECT_EQ(1u, g_dbg.cce_dumps);
  Cmd({28});
  EXPECT_EQ(1u, g_dbg.rf_resets);
  EXPECT_EQ(8u, g_dbg.rf_reason);
}

TEST_F(WalPowerDebug, MacTracerArguments) {
  Cmd({26, 0, 1, 0, 2});        // five words
  Cmd({26, 1, 1, 0, 2, 0});     // pdev 1
  Cmd({26, 0, 1, 0, 3, 0});     // type 3
  EXPECT_EQ(0u, g_dbg.tracer);
  Cmd({26, 0, 1, 0, 1, 77});    // type 1 with its parameter
  ASSERT_EQ(1u, g_dbg.tracer);
  EXPECT_EQ(1u, g_dbg.start);
  EXPECT_EQ(0u, g_dbg.source);
  const uint32_t cfg[4] = {0, 1, 1, 77}, none[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(cfg, g_dbg.cfg, sizeof cfg));
  EXPECT_EQ(0, memcmp(none, g_dbg.extra, sizeof none));
  Cmd({26, 0, 1, 4, 2, 0});     // a source: only the extra block's second word
  ASSERT_EQ(2u, g_dbg.tracer);
  const uint32_t extra[4] = {0, 1, 0, 0};
  EXPECT_EQ(0, memcmp(none, g_dbg.cfg, sizeof none));
  EXPECT_EQ(0, memcmp(extra, g_dbg.extra, sizeof extra));
}

TEST_F(WalPowerDebug, SleepFailurePolicyAndCrashCommands) {
  wal_css_ctxt css{};
  g_wal_css_ctxt = &css;
  Cmd({14, 0x103});
  EXPECT_EQ(3, css.sleep_fail_policy);
  EXPECT_EQ(0u, css.sleep_fail_detect);
  Cmd({14, 1});
  EXPECT_EQ(1u, css.sleep_fail_detect);
  g_wal_css_ctxt = nullptr;
  ExpectAssert([&] { Cmd({4}); }, "trigger_crash_cmd");
  const uint64_t t0 = sim::ticks_to_us(sim::clock_ticks());
  ExpectAssert([&] { Cmd({4, 500}); }, "trigger_crash_cmd");
  EXPECT_GE(sim::ticks_to_us(sim::clock_ticks()) - t0, 500000u) << "about half a second later";
  ExpectAssert([&] { Cmd({16}); }, "wal_power_debug.cpp");  // the reason keeps the first failure
}

}  // namespace
