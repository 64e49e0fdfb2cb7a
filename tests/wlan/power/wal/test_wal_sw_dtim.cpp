// Software DTIM: the MAC machine's entry checks and doze, its wake and stop,
// and the vdev machine's beacon and traffic windows.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "tests/support/fw_boot.h"
#include "tests/whal/wmac_lp_fixture.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_sw_dtim.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"

namespace {

constexpr uint32_t kTbtt0Lo = 0x1f7d8, kPeriodLo = 0x1f7e0, kIdleEnable = 0x111ec;

// What the data path answers and saw.
uint32_t g_rx_suspend_code = 1;
uint32_t g_pending_hwq = 0;
uint32_t g_rx_resumes = 0, g_tx_resumes = 0;
uint32_t RxSuspend(wal_pdev*, uint32_t) { return g_rx_suspend_code; }
void RxResume(wal_pdev*, uint32_t) { ++g_rx_resumes; }
void TxResume(wal_pdev*) { ++g_tx_resumes; }
uint32_t Pending(wal_pdev*) { return g_pending_hwq; }
wal_pm_ops MakeOps() {
  wal_pm_ops o{};
  o.tx_resume = TxResume;
  o.tx_pending_in_hwq = Pending;
  o.rx_suspend = RxSuspend;
  o.rx_resume = RxResume;
  return o;
}
const wal_pm_ops kOps = MakeOps();

// The MAC recipes run against the power-management model (the WMAC
// fixture's MAC 0), under the core domain and the WMAC machine.
class SwDtim : public whal_test::WmacLp {
 protected:
  void SetUp() override {
    WmacLp::SetUp();
    if (HasFatalFailure()) return;
    g_wal_css_ctxt = nullptr;
    g_wal_pm_root = nullptr;
    g_wal_pm_arbiter_ctxt = nullptr;
    g_wal_spm_ctxt = nullptr;
    g_wal_sw_dtim = nullptr;
    g_rx_suspend_code = 1;
    g_pending_hwq = 0;
    g_rx_resumes = g_tx_resumes = 0;
    memset(&g_whal_beacon_state, 0, sizeof g_whal_beacon_state);
    wal_pm_init();
    wal_pm_ops_register(&kOps);
    soc_ = {};
    soc_.num_macs = 1;
    g_wal_soc = &soc_;
    _wal_spm_init(1);
    const uint32_t cfg[1] = {4};
    ASSERT_NE(nullptr, wal_sw_dtim_module_init(cfg));
    pdev_ = static_cast<wal_pdev*>(calloc(1, sizeof(wal_pdev)));
    intr_ = {};
    intr_.count = WAL_PDEV_INTR_SLOTS;
    intr_.handler = intr_.slots;
    pdev_->intr = &intr_;
    pdev_->mac_ctx = m(0);
    pdev_->cur_chan.mhz = 5180;
    soc_.pdev[0] = pdev_;
    pdev_->dcvs = wal_wdcvs_pdev_attach(pdev_, 0);
    wal_pm_mac_attach(pdev_, 0);
    ASSERT_NE(nullptr, wal_sw_dtim_pdev_attach(pdev_));
    g_whal_beacon_state[0].tsf[0].interval = 102400;
    mset(0, kPeriodLo, 102400);
    mset(0, kIdleEnable, 1u << 2);
    mset(0, 0x12040, 0x1000);
    // Software DTIM sleeps the MAC in the DTIM-2 mode, as the arbiter sets it.
    whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_2);
    sim::hw::mac::set_tsf(0, 0, whalGetGlobalCount(m(0)));
  }
  void TearDown() override {
    wal_sw_dtim_wmac_ctx* c = Mac();
    cmnos_timer_disarm(&c->retry_timer);
    cmnos_timer_disarm(&c->doze_timer);
    cmnos_timer_disarm(&c->stop_timer);
    for (auto& v : vdevs_) wal_sw_dtim_vdev_detach(v.get());
    wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev_);
    cmnos_timer_disarm(&pm->imps_timer);
    cmnos_timer_disarm(&pm->reeval_timer);
    cmnos_timer_disarm(&g_wal_pm_arbiter_ctxt->mac[0].hist_timer);
    cmnos_timer_disarm(&static_cast<wal_wdcvs_ctx*>(pdev_->dcvs)->timer);
    wal_pm_ops_register(nullptr);
    free(pdev_);
    g_wal_soc = nullptr;
    WmacLp::TearDown();
  }

  wal_sw_dtim_wmac_ctx* Mac() { return wal_sw_dtim_wmac_of(pdev_); }
  wal_pm_mac_ctxt* Pm() { return wal_pm_mac_ctxt_of(pdev_); }
  uint32_t MacState() { return wal_sw_dtim_mac_state(pdev_); }
  // An up station on TSF 0 with its software-DTIM record.
  wal_vdev* Sta() {
    vdevs_.push_back(std::make_unique<wal_vdev>());
    wal_vdev* v = vdevs_.back().get();
    memset((void*)v, 0, sizeof *v);
    v->type = WAL_VDEV_TYPE_STA;
    v->flags = WAL_VDEV_F_UP;
    v->tsf_id = 0;
    v->pdev = pdev_;
    v->next_on_pdev = pdev_->vdev_head;
    pdev_->vdev_head = v;
    wal_sw_dtim_vdev_attach(v);
    return v;
  }
  // The next TBTT `us` after the current TSF 0.
  void TbttIn(uint64_t us) { mset64(0, kTbtt0Lo, sim::hw::mac::tsf(0, 0) + us); }
  static bool Armed(const cmnos_timer& t) { return t.next != CMNOS_TIMER_NOT_ARMED; }
  // Microseconds until an armed timer fires.
  static int64_t LeftUs(const cmnos_timer& t) {
    return (int64_t)(t.expiry - t.timebase->now()) * 1000000 / 19200000;
  }
  // Microseconds from `since_us` (platform time) to an armed timer's expiry:
  // the sleep recipe itself takes time after the timers are armed.
  static int64_t ArmedForUs(const cmnos_timer& t, uint64_t since_us) {
    return LeftUs(t) + (int64_t)(cmnos_get_time_us64() - since_us);
  }
  static void Fire(cmnos_timer& t) {
    cmnos_timer_disarm(&t);
    t.callback(&t, t.arg);
  }
  void Start() { wal_sw_dtim_post(pdev_, WAL_SW_DTIM_MSG_START, nullptr, 0); }
  void Stop() { wal_sw_dtim_post(pdev_, WAL_SW_DTIM_MSG_STOP, nullptr, 0); }
  void Beacon(wal_vdev* v, uint32_t traffic) { wal_sw_dtim_post(pdev_, WAL_SW_DTIM_MSG_BEACON, v, traffic); }
  void ExpectAssert(const std::function<void()>& f, const char* what) {
    const int before = sim::fatal_count();
    ASSERT_TRUE(test_boot::run_in_thread(f, "sw_dtim_assert"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << what;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(what)) << cmnos_assert_reason();
  }

  wal_soc soc_{};
  wal_pdev_intr_ctx intr_{};
  wal_pdev* pdev_ = nullptr;
  std::vector<std::unique_ptr<wal_vdev>> vdevs_;
};

TEST_F(SwDtim, OnlyStationsGetARecordAndThePoolIsTheVdevLimit) {
  wal_vdev ap{};
  ap.type = WAL_VDEV_TYPE_AP;
  wal_sw_dtim_vdev_attach(&ap);
  EXPECT_EQ(nullptr, ap.sw_dtim);
  for (int i = 0; i < 4; ++i) EXPECT_NE(nullptr, Sta()->sw_dtim) << i;
  EXPECT_EQ(nullptr, Sta()->sw_dtim) << "a fifth station finds the pool empty";
}

// Start with the TBTT 50 ms ahead: the vdev is dozeable, the entry passes,
// the MAC dozes 38 ms (12 ms before the TBTT) with its core-domain client
// released; the doze timer brings it between beacons with the client held.
TEST_F(SwDtim, StartDozesUntilTwelveMillisecondsBeforeTheTbtt) {
  wal_vdev* v = Sta();
  TbttIn(50000);
  const wal_css_client& cl = g_wal_css_ctxt->clients[0];
  const uint32_t released = cl.release_cnt, acquired = cl.acquire_cnt;
  const uint64_t t0 = cmnos_get_time_us64();
  Start();
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));
  EXPECT_EQ(1u, v->sw_dtim_started);
  EXPECT_NEAR(50000, ArmedForUs(v->sw_dtim->bcn_timer, t0), 100);
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  EXPECT_NEAR(38000, ArmedForUs(Mac()->doze_timer, t0), 100);
  EXPECT_EQ(0u, Pm()->swdtim_pending & WAL_SW_DTIM_PEND_LP_NOTIFY) << "the full doze entry clears bit 3";
  EXPECT_EQ(released + 1, cl.release_cnt);
  EXPECT_EQ(acquired, cl.acquire_cnt);
  Fire(Mac()->doze_timer);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_BETWEEN_BEACONS, MacState());
  EXPECT_EQ(acquired + 1, cl.acquire_cnt);
  EXPECT_EQ(1u, g_rx_resumes);
}

// The doze must be long enough: T - 12 ms at least 12 ms from state 1 and
// 4 ms from state 2.
TEST_F(SwDtim, TbttTwentyThreeMillisecondsAwayIsRefusedEnteringAndAcceptedBetweenBeacons) {
  Sta();
  TbttIn(23000);
  Start();
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_ENTERING, MacState());
  EXPECT_FALSE(Armed(Mac()->doze_timer));
  ASSERT_TRUE(Armed(Mac()->retry_timer));
  EXPECT_NEAR(5000, LeftUs(Mac()->retry_timer), 100);
  // Dozing and woken by the doze timer: between beacons, the same TBTT
  // distance is long enough.
  TbttIn(60000);
  Fire(Mac()->retry_timer);
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  Fire(Mac()->doze_timer);
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_MAC_BETWEEN_BEACONS, MacState());
  TbttIn(23000);
  wal_sw_dtim_mac_dispatch(Mac(), WAL_SW_DTIM_MAC_EV_VALIDATE);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  EXPECT_NEAR(11000, LeftUs(Mac()->doze_timer), 100);
}

// A software wake-up target 30 ms away (closer than the 35 ms of wake-up
// latencies) delays the entry by 35 ms.
TEST_F(SwDtim, NearSoftwareWakeUpTargetDelaysTheEntry) {
  Sta();
  TbttIn(80000);
  wal_pm_wmac_set_target_sw_wakeup_time(pdev_, 7, cmnos_get_time_us64() + 30000, 1);
  Start();
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_ENTERING, MacState());
  ASSERT_TRUE(Armed(Mac()->retry_timer));
  EXPECT_NEAR(35000, LeftUs(Mac()->retry_timer), 100);
}

// What refuses or aborts an entry from state 1: frames in the hardware
// queues (transmission and reception resumed, once for the start and once
// for the vdev that became dozeable, as each asks for the check), a
// receive suspend result of 3, 4 or 6 (pending bit 2, the power thread's
// re-evaluation).
TEST_F(SwDtim, RefusedAndAbortedEntries) {
  const struct {
    const char* what;
    uint32_t suspend, hwq;
    bool aborted;
    uint32_t resumes;
  } rows[] = {
      {"frames queued", 1, 2, false, 2},
      {"suspend 3", 3, 0, true, 0},
      {"suspend 4", 4, 0, true, 0},
      {"suspend 6", 6, 0, true, 0},
  };
  Sta();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    g_rx_suspend_code = r.suspend;
    g_pending_hwq = r.hwq;
    g_rx_resumes = g_tx_resumes = 0;
    Pm()->swdtim_pending = 0;
    TbttIn(60000);
    Start();
    EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_ENTERING, MacState());
    EXPECT_TRUE(Armed(Mac()->retry_timer));
    EXPECT_FALSE(Armed(Mac()->doze_timer));
    EXPECT_EQ(r.aborted, (Pm()->swdtim_pending & WAL_SW_DTIM_PEND_MAC_RESET) != 0);
    EXPECT_EQ(r.resumes, g_rx_resumes);
    EXPECT_EQ(r.resumes, g_tx_resumes);
    Stop();
    EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_AWAKE, MacState());
  }
}

TEST_F(SwDtim, UnknownSuspendResultAsserts) {
  Sta();
  TbttIn(60000);
  g_rx_suspend_code = 7;
  ExpectAssert([&] { Start(); }, "wal_sw_dtim.cpp");
}

// A stop while dozing: with the TBTT far the wake check wakes the MAC at
// once (pending bit 0, every vdev inactive); within 8 ms of it the MAC
// stays until the stop timer (30 ms) forces the wake.
TEST_F(SwDtim, StopWakesAtOnceOrWaitsForTheStopTimerNearTheTbtt) {
  wal_vdev* v = Sta();
  TbttIn(50000);
  Start();
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  Stop();
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_AWAKE, MacState());
  EXPECT_NE(0u, Pm()->swdtim_pending & WAL_SW_DTIM_PEND_HW_DTIM_SAVE);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_INACTIVE, wal_sw_dtim_vdev_state(v));
  EXPECT_FALSE(Armed(Mac()->stop_timer));
  EXPECT_EQ(0u, Mac()->wake_requested);

  // The WMAC machine's stop runs the pending operations: the MAC wakes.
  wal_pm_handle_swdtim_pending_op(pdev_);
  TbttIn(50000);
  Start();
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  Mac()->wake_time_us = cmnos_get_time_us64() + 6000;
  Stop();
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState()) << "6 ms before the TBTT the MAC stays";
  ASSERT_TRUE(Armed(Mac()->stop_timer));
  EXPECT_NEAR(30000, LeftUs(Mac()->stop_timer), 100);
  Fire(Mac()->stop_timer);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_AWAKE, MacState());
  // A stop while awake only clears the pending bits 0-2.
  Pm()->swdtim_pending = 0xf;
  Stop();
  EXPECT_EQ(WAL_SW_DTIM_PEND_LP_NOTIFY, Pm()->swdtim_pending);
}

// A DTIM beacon that announces traffic keeps the vdev receiving until 10 ms
// pass without a more-data frame, or 20 ms in all; one without traffic lets
// it doze. A listen window without a beacon ends dozeable too.
TEST_F(SwDtim, BeaconTrafficWindows) {
  wal_vdev* v = Sta();
  wal_sw_dtim_vdev_ctx* r = v->sw_dtim;
  TbttIn(50000);
  auto listening = [&] {
    wal_sw_dtim_vdev_dispatch(r, WAL_SW_DTIM_VDEV_EV_SET_STATE, WAL_SW_DTIM_VDEV_IDLE);
    Fire(r->bcn_timer);
    ASSERT_EQ((uint32_t)WAL_SW_DTIM_VDEV_LISTENING, wal_sw_dtim_vdev_state(v));
    EXPECT_NEAR(10000, LeftUs(r->listen_timer), 100);
  };
  listening();
  Beacon(v, 0);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));
  EXPECT_FALSE(Armed(r->listen_timer));

  listening();
  Beacon(v, 1);
  ASSERT_EQ((uint32_t)WAL_SW_DTIM_VDEV_RECEIVING, wal_sw_dtim_vdev_state(v));
  EXPECT_NEAR(10000, LeftUs(r->traffic_timer), 100);
  EXPECT_NEAR(20000, LeftUs(r->hold_timer), 100);
  sim::clock_advance_us(6000);
  wal_sw_dtim_post(pdev_, WAL_SW_DTIM_MSG_RX_DATA, v, 0x2008);  // data, more data
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_RECEIVING, wal_sw_dtim_vdev_state(v));
  EXPECT_NEAR(10000, LeftUs(r->traffic_timer), 100) << "more data restarts the traffic window";
  EXPECT_NEAR(14000, LeftUs(r->hold_timer), 100) << "the hold window runs on";
  Fire(r->hold_timer);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));
  EXPECT_FALSE(Armed(r->traffic_timer));

  listening();
  Beacon(v, 1);
  wal_sw_dtim_post(pdev_, WAL_SW_DTIM_MSG_RX_DATA, v, 0x0008);  // the last frame
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));

  listening();
  Fire(r->listen_timer);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));
}

// A beacon for a vdev that is not the pdev's, or a short message, is dropped.
TEST_F(SwDtim, ForeignVdevAndShortMessagesAreDropped) {
  wal_vdev* v = Sta();
  wal_vdev other{};
  wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_SET_STATE, WAL_SW_DTIM_VDEV_LISTENING);
  Beacon(&other, 0);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_LISTENING, wal_sw_dtim_vdev_state(v));
  const wal_sw_dtim_msg m = {pdev_, WAL_SW_DTIM_MSG_BEACON, v, 0};
  wal_sw_dtim_msg_handler(nullptr, (void*)&m, 8);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_LISTENING, wal_sw_dtim_vdev_state(v));
  wal_sw_dtim_msg_handler(nullptr, (void*)&m, sizeof m);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(v));
}

// The WMAC machine's software-DTIM state starts and stops the machines.
TEST_F(SwDtim, WmacSoftwareDtimStateDrivesTheMachines) {
  Sta();
  TbttIn(50000);
  wal_pm_sw_dtim_control(pdev_, 1);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, MacState());
  wal_pm_sw_dtim_control(pdev_, 0);
  EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_AWAKE, MacState());
  EXPECT_EQ(0u, Pm()->swdtim_pending) << "the stop ran the pending operations";
}

}  // namespace
