// MAC power under the host: with a station vdev up, MAC 0 goes through a
// firmware-assisted DTIM type 3 sleep and its timed wake in virtual time,
// the recipes called in the order of the power state machine (validate,
// sleep entry, wake notify, H2S grant check, PMM wake, exit sleep). The
// power-management model scrambles the MAC block when the MAC goes off;
// every MAC 0 register that the retention lists save is back at its value
// from before the scramble, and the firmware still answers WMI echo; the
// default restart then brings back the lists' words that the sleep changed.
#include <string>
#include <vector>

#include "ctrl/ctrl_restart.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_ce.h"
#include "hw/sim_css.h"
#include "hw/sim_pmm.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_sw_dtim.h"
#include "wlan/power/wal/wal_avg_bmiss.h"
#include "whal/whal_beacon.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "platform/plat_restart.h"
#include "platform/ccpm/ccpm.h"
#include "platform/ccpm/ccpm_i.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "os/whal_reg_write.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace pmm = sim::hw::pmm;

constexpr uint32_t kMac0 = 0x200000, kMacBlockBytes = 0x20000;

class MacPowerE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
  }
  static uint32_t rri_word(uint32_t byte) { return sim::hw::peek(sim::hw::win(kMac0 + WHAL_RRI_MEM + byte)); }
  // A MAC 0 register the scramble reaches: in the block, outside RRI memory
  // and the engine's registers (which keep power).
  static bool in_mac0(uint32_t addr) {
    const uint32_t rel = addr - kMac0;
    return addr >= kMac0 && rel < kMacBlockBytes && !(rel >= WHAL_RRI_MEM && rel < WHAL_RRI_MEM + 4 * WHAL_RRI_MEM_WORDS) &&
           !(rel >= WHAL_RRI_GO && rel < WHAL_RRI_GO + 0x100);
  }
  // The MAC 0 registers the loaded restore list writes back from the save
  // area (the destinations of its copies); its writes of fixed values are
  // not retained state.
  static std::vector<uint32_t> RestoredRegisters() {
    std::vector<uint32_t> regs;
    uint32_t at = g_whal_mac_rri_ctxt[0].list_start[1];
    while (at + 8 <= 4 * WHAL_RRI_MEM_WORDS) {
      const uint32_t w = rri_word(at);
      if (w == WHAL_RRI_END_WORD) break;
      const uint32_t op = w >> 24, operand = rri_word(at + 4);
      if (op == WHAL_RRI_OP_COPY && in_mac0(operand)) regs.push_back(operand);
      at += 4 * (op == WHAL_RRI_OP_RMW ? 3 : 2);
    }
    return regs;
  }
  static uint32_t reg(uint32_t addr) { return sim::hw::peek(sim::hw::win(addr)); }
};

TEST_F(MacPowerE2E, TimedDtimSleepOfMac0KeepsItsRetainedRegisters) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
  EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, mac)).empty());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  const auto started = Cmd(build_vdev_start(0, s));
  ASSERT_EQ(1u, started.size());
  ASSERT_FALSE(parse_vdev_start_resp(started[0])->refused());
  const uint8_t bssid[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x02};
  (void)Cmd(build_peer_create(0, bssid, 0));
  EXPECT_TRUE(Cmd(build_vdev_up(0, 1, bssid)).empty());
  ASSERT_NE(nullptr, vdev(0)->wal);
  ASSERT_EQ(0u, vdev(0)->wal->pdev->pdev_id);

  whal_mac_ctx* m = &g_whal_mac_ctx[0];
  // The station's beacon timing: a TBTT 50 ms ahead, every 102400 us.
  wal_vdev* wv = vdev(0)->wal;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_beacon_config c{};
    const uint64_t tbtt = wal_vdev_get_tsf64(wv) + 50000;
    c.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)tbtt;
    c.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(tbtt >> 32);
    c.w[WAL_BCN_CFG_INTERVAL] = c.w[WAL_BCN_CFG_DTIM] = c.w[WAL_BCN_CFG_LISTEN] = 102400;
    ASSERT_EQ(0, wal_beacon_vdev_set_beacon_config(wv, &c));
  });
  // Sleep entry and wake check the receive unit's address-search base
  // (MAC +0x12040, a base of 0 asserts): the pdev attach gave it the table's
  // entry array, as it gave the search engine (+0x120C0), and its size.
  ASSERT_NE(0u, sim::hw::peek(sim::hw::win(kMac0 + 0x12040)));
  EXPECT_EQ(sim::hw::peek(sim::hw::win(kMac0 + 0x120c0)), sim::hw::peek(sim::hw::win(kMac0 + 0x12040)));
  EXPECT_EQ(sim::hw::peek(sim::hw::win(kMac0 + 0x120c4)) & 0x1fffu, sim::hw::peek(sim::hw::win(kMac0 + 0x12044)) & 0x1fffu);
  // The timed sleep's interrupt set-up needs the idle enable (MAC +0x111EC
  // bit 2), the power state machine's to set.
  sim::hw::poke(sim::hw::win(kMac0 + 0x111ec), sim::hw::peek(sim::hw::win(kMac0 + 0x111ec)) | 1u << 2);
  // The receive gain-table sizes of both chains (PHY 0x300144 and 0x307144):
  // calibration after the wake sizes the table it rewrites by them.
  constexpr uint32_t kGainSize[2] = {0x300144, 0x307144};
  sim::hw::poke(sim::hw::win(kGainSize[0]), 0x2e);
  sim::hw::poke(sim::hw::win(kGainSize[1]), 0x1000030);
  const whal_rri_subtable& e11 = whal_mac_rri_func_table[11].subtables[0];
  const std::vector<uint32_t> e11_initial(e11.words, e11.words + whal_rri_subtable_words(&e11));
  bool valid = false;
  uint32_t slept = 99;
  RunOn(WLAN_THREAD_RT, [&] {
    whal_wmac_set_param(m, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_3);
    valid = whal_wmac_validate_sleep(m, 1);
    if (valid) slept = whal_wmac_fw_assisted_sleep(m, 1);
  });
  ASSERT_TRUE(valid);
  ASSERT_EQ((uint32_t)WHAL_WMAC_SLEEP_OK, slept);
  ASSERT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(0));
  EXPECT_EQ(1u, pmm::sleeps(0));
  // The sleep loaded the retention lists; the model scrambled what they keep.
  const std::vector<uint32_t> regs = RestoredRegisters();
  size_t scrambled = 0;
  for (uint32_t r : regs) scrambled += reg(r) != pmm::before_scramble(0, r - kMac0);
  ASSERT_FALSE(regs.empty());
  EXPECT_EQ(regs.size(), scrambled) << "the scramble reached every retained register";

  // Virtual time runs to the programmed wake time, where the PMM wakes the
  // MAC itself.
  const uint64_t tsf = whalGetTsf(m, 0), wake_at = pmm::wake_time(0);
  ASSERT_GT(wake_at, tsf);
  sim::clock_advance_us(wake_at - tsf);
  ASSERT_TRUE(sim::wait_idle());
  const uint64_t restores = pmm::list_runs(0, pmm::kListRestore);
  ASSERT_TRUE(pmm::timed_wake(0));
  EXPECT_EQ(restores + 1, pmm::list_runs(0, pmm::kListRestore)) << "the PMM's wake ran the restore list";
  bool was_off = true;
  RunOn(WLAN_THREAD_RT, [&] {
    whal_wmac_wake_notify(m);
    whal_wmac_h2s_grant_check(m);
    was_off = whal_wmac_pmm_wake(m);
    whal_wmac_exit_sleep(m, 0);
  });
  EXPECT_FALSE(was_off) << "the PMM woke the MAC itself";
  EXPECT_EQ((uint32_t)WHAL_WMAC_STATE_AWAKE, whal_wmac_get_state(m));
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_AWAKE, pmm::state(0));
  for (uint32_t r : regs) EXPECT_EQ(pmm::before_scramble(0, r - kMac0), reg(r)) << std::hex << "register 0x" << r;
  EXPECT_EQ(0x2eu, sim::hw::peek(sim::hw::win(kGainSize[0])));
  EXPECT_EQ(0x1000030u, sim::hw::peek(sim::hw::win(kGainSize[1])));

  // The sleep refreshed the restore values the lists hold.
  auto e11_now = [&] {
    const whal_rri_subtable& t = whal_mac_rri_func_table[11].subtables[0];
    return std::vector<uint32_t>(t.words, t.words + whal_rri_subtable_words(&t));
  };
  EXPECT_NE(e11_initial, e11_now());
  ASSERT_TRUE(wmi->send(build_echo(0x3a3a)));
  const auto echo = wmi->wait_event(wmi_host::WMI_ECHO_EVENTID);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x3a3au, echo->tlvs[0].word(0));
  ExpectClean();

  // The default restart brings the lists' first words back.
  plat_set_rejuvenate_signal(3, 1, 42, "mac_power");
  sim::wait_idle();
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  EXPECT_EQ("", host::ctrl::ctrl_restart_cycle(Client()));
  EXPECT_EQ(e11_initial, e11_now());
  EXPECT_EQ(0, sim::fatal_count());
}

// A station vdev up by WMI: once the upper MAC lets the MAC go (requester 3)
// and nothing else holds it, the power machine puts MAC 0 into hardware
// DTIM on its own thread. A MAC interrupt while it sleeps between beacons
// wakes it to the hardware-DTIM awake state, and the end of that short
// wake lets it go back to hardware DTIM.
TEST_F(MacPowerE2E, StationEntersHardwareDtimAndAnInterruptWakesItBriefly) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x32};
  EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, mac)).empty());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  const auto started = Cmd(build_vdev_start(0, s));
  ASSERT_EQ(1u, started.size());
  ASSERT_FALSE(parse_vdev_start_resp(started[0])->refused());
  const uint8_t bssid[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x03};
  (void)Cmd(build_peer_create(0, bssid, 0));
  EXPECT_TRUE(Cmd(build_vdev_up(0, 1, bssid)).empty());
  ASSERT_NE(nullptr, vdev(0)->wal);
  wal_vdev* wv = vdev(0)->wal;
  wal_pdev* pdev = wv->pdev;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_beacon_config c{};
    const uint64_t tbtt = wal_vdev_get_tsf64(wv) + 50000;
    c.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)tbtt;
    c.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(tbtt >> 32);
    c.w[WAL_BCN_CFG_INTERVAL] = c.w[WAL_BCN_CFG_DTIM] = c.w[WAL_BCN_CFG_LISTEN] = 102400;
    ASSERT_EQ(0, wal_beacon_vdev_set_beacon_config(wv, &c));
  });
  const wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  ASSERT_NE(nullptr, pm);
  const uint32_t dtim_entries = pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM];
  const uint64_t sleeps = pmm::sleeps(0);
  RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_SLEEP); });
  for (int i = 0; i < 100 && wal_pm_mac_state(pdev) != WAL_PM_MAC_STATE_HW_DTIM; ++i) sim::clock_advance_us(10000);
  ASSERT_EQ((uint32_t)WAL_PM_MAC_STATE_HW_DTIM, wal_pm_mac_state(pdev));
  EXPECT_EQ(dtim_entries + 1, pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM]);
  EXPECT_GT(pmm::sleeps(0), sleeps);
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(0));

  // At its wake time the PMM wakes the MAC for the beacon; the MAC's
  // interrupt source that comes in then (secondary 2 bit 15, logical
  // 0x20000000, left enabled through the sleep) raises the MAC's line, and
  // the firmware's handler holds the MAC awake.
  const uint32_t awake_entries = pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM_AWAKE];
  const uint64_t tsf = whalGetTsf(&g_whal_mac_ctx[0], 0), wake_at = pmm::wake_time(0);
  ASSERT_GT(wake_at, tsf);
  sim::clock_advance_us(wake_at - tsf);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(pmm::timed_wake(0));
  const uint64_t fired = sim::hw::mac::fired(0);
  ASSERT_TRUE(sim::hw::mac::raise(0, 2, 15));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(fired + 1, sim::hw::mac::fired(0)) << "the MAC's line fired";
  EXPECT_EQ(0u, sim::hw::mac::status(0, 2) & (1u << 15)) << "the firmware acknowledged the source";
  EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_HW_DTIM_AWAKE, wal_pm_mac_state(pdev));
  EXPECT_EQ(awake_entries + 1, pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM_AWAKE]);
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_AWAKE, pmm::state(0));

  // The beacon's receive interrupt is acknowledged by the receive DSR, which
  // writes the recorded receive mode back (the MAC model raises no receive
  // interrupt, so the test makes the DSR's acknowledgement on its thread);
  // the end of the short wake (message 7's handler on the power thread) lets
  // the MAC sleep again.
  RunOn(WLAN_THREAD_BE, [] { whalAckRxInterrupts(&g_whal_mac_ctx[0]); });
  RunOn(WLAN_THREAD_POWER, [pdev] { wal_pm_wmac_request_exit_hw_dtim_awake(pdev); });
  for (int i = 0; i < 100 && wal_pm_mac_state(pdev) != WAL_PM_MAC_STATE_HW_DTIM; ++i) sim::clock_advance_us(10000);
  EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_HW_DTIM, wal_pm_mac_state(pdev));
  EXPECT_EQ(dtim_entries + 2, pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM]);
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(0));
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// Two station vdevs up on MAC 0, their beacons 50 ms apart: with nothing
// holding the MAC, the power machine leaves hardware DTIM aside and takes
// software DTIM. Between the beacons the MAC dozes (the PMM off); it wakes
// 12 ms before each vdev's TBTT, the vdev listens for its beacon and, its
// listen window over, lets the MAC doze again, beacon after beacon.
TEST_F(MacPowerE2E, TwoStationsDozeBetweenTheirBeaconsInSoftwareDtim) {
  for (uint32_t id = 0; id < 2; ++id) {
    const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x40 + id)};
    EXPECT_TRUE(Cmd(build_vdev_create(id, kVdevSta, 0, mac)).empty());
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    const auto started = Cmd(build_vdev_start(id, s));
    ASSERT_EQ(1u, started.size());
    ASSERT_FALSE(parse_vdev_start_resp(started[0])->refused());
    const uint8_t bssid[6] = {0x02, 0x55, 0x00, 0x00, 0x01, (uint8_t)id};
    (void)Cmd(build_peer_create(id, bssid, 0));
    EXPECT_TRUE(Cmd(build_vdev_up(id, 1, bssid)).empty());
    ASSERT_NE(nullptr, vdev(id)->wal);
  }
  wal_pdev* pdev = vdev(0)->wal->pdev;
  ASSERT_EQ(pdev, vdev(1)->wal->pdev);
  ASSERT_NE(vdev(0)->wal->tsf_id, vdev(1)->wal->tsf_id);
  // The beacon timing: vdev 0's TBTT 50 ms ahead, vdev 1's 100 ms ahead,
  // every 102400 us; `base` is MAC 0's TSF 0 when they were set.
  constexpr uint64_t kBi = 102400, kFirst[2] = {50000, 100000};
  uint64_t base = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    base = sim::hw::mac::tsf(0, 0);
    for (uint32_t id = 0; id < 2; ++id) {
      wal_vdev* wv = vdev(id)->wal;
      wal_beacon_config c{};
      const uint64_t tbtt = sim::hw::mac::tsf(0, wv->tsf_id) + kFirst[id];
      c.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)tbtt;
      c.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(tbtt >> 32);
      c.w[WAL_BCN_CFG_INTERVAL] = c.w[WAL_BCN_CFG_DTIM] = c.w[WAL_BCN_CFG_LISTEN] = (uint32_t)kBi;
      ASSERT_EQ(0, wal_beacon_vdev_set_beacon_config(wv, &c));
    }
  });
  const wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  ASSERT_NE(nullptr, pm);
  const wal_sw_dtim_wmac_ctx* sw = wal_sw_dtim_wmac_of(pdev);
  ASSERT_NE(nullptr, sw);
  const uint64_t sleeps = pmm::sleeps(0);
  RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_SLEEP); });
  for (int i = 0; i < 40 && wal_pm_mac_state(pdev) != WAL_PM_MAC_STATE_SW_DTIM; ++i) sim::clock_advance_us(1000);
  ASSERT_EQ((uint32_t)WAL_PM_MAC_STATE_SW_DTIM, wal_pm_mac_state(pdev));
  EXPECT_EQ(1u, pm->state_cnt[WAL_PM_MAC_STATE_SW_DTIM]);
  EXPECT_EQ(0u, pm->state_cnt[WAL_PM_MAC_STATE_HW_DTIM]);

  const auto run_to = [&](uint64_t at) {
    const uint64_t now = sim::hw::mac::tsf(0, 0);
    if (at > now) sim::clock_advance_us(at - now);
    ASSERT_TRUE(sim::wait_idle());
  };
  const auto dozing = [&](const char* when) {
    EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_SLEEP_DOZE, wal_sw_dtim_mac_state(pdev)) << when;
    EXPECT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(0)) << when;
  };
  const auto awake_for = [&](uint32_t id, const char* when) {
    EXPECT_EQ((uint32_t)WAL_SW_DTIM_MAC_BETWEEN_BEACONS, wal_sw_dtim_mac_state(pdev)) << when << " vdev " << id;
    EXPECT_EQ((uint32_t)WHAL_PMM_STATE_AWAKE, pmm::state(0)) << when << " vdev " << id;
  };
  for (uint64_t k = 0; k < 4; ++k) {
    const std::string n = " beacon " + std::to_string(k);
    // The entry dozes from the first validation on: nothing is due yet.
    run_to(base + kFirst[0] + k * kBi - 20000);
    dozing(("before vdev 0's" + n).c_str());
    for (uint32_t id = 0; id < 2; ++id) {
      const uint64_t tbtt = base + kFirst[id] + k * kBi;
      run_to(tbtt - 8000);
      awake_for(id, ("8 ms before the TBTT of" + n).c_str());
      EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_DOZEABLE, wal_sw_dtim_vdev_state(vdev(id)->wal));
      run_to(tbtt + 5000);
      awake_for(id, ("in the listen window of" + n).c_str());
      EXPECT_EQ((uint32_t)WAL_SW_DTIM_VDEV_LISTENING, wal_sw_dtim_vdev_state(vdev(id)->wal)) << n;
      run_to(tbtt + 20000);
      dozing(("after the listen window of" + n).c_str());
    }
  }
  // Two dozes a beacon interval, each a PMM sleep.
  EXPECT_GE(sw->dozes, 8u);
  EXPECT_GE(pmm::sleeps(0) - sleeps, 8u);
  EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_SW_DTIM, wal_pm_mac_state(pdev));
  EXPECT_EQ(0u, sw->aborts);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// Average beacon miss on a station's MAC: with the MAC's beacon statistics
// on and its beacon-miss interrupt (0x100) enabled, as the beacon-miss
// offload sets them, the MAC's beacon-miss source raises its line and the
// firmware enters the high mode: 0x100 off, the TBTT-threshold interrupt
// (0x4000000) on. At each TBTT threshold the miss rate (misses x 100 /
// beacons) is evaluated: at the limit (100 with k = 4) the MAC stays high,
// below it it returns to the low mode.
TEST_F(MacPowerE2E, BeaconMissesSwitchTheMacToHighModeUntilTheRateFalls) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};
  EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, mac)).empty());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  ASSERT_EQ(1u, Cmd(build_vdev_start(0, s)).size());
  const uint8_t bssid[6] = {0x02, 0x55, 0x00, 0x00, 0x02, 0x01};
  (void)Cmd(build_peer_create(0, bssid, 0));
  EXPECT_TRUE(Cmd(build_vdev_up(0, 1, bssid)).empty());
  ASSERT_NE(nullptr, vdev(0)->wal);
  wal_pdev* pdev = vdev(0)->wal->pdev;
  ASSERT_EQ(0u, pdev->pdev_id);
  const wal_avg_bmiss_ctx* c = wal_avg_bmiss_ctx_of(pdev);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ((uint32_t)WAL_AVG_BMISS_LOW, c->mode);
  RunOn(WLAN_THREAD_RT, [pdev] {
    whalSetBcnStatsCtrl(pdev->mac_ctx->mac_id, pdev->mac_ctx->mac_regs, 1);
    whalEnableInterrupts(pdev->mac_ctx, 0x100);
  });
  // The MAC's statistics: beacon count in bits 24-31 and misses in bits
  // 8-15 of +0x123E4, the history in +0x123EC to +0x12408.
  const auto counts = [](uint32_t beacons, uint32_t misses) {
    const uint32_t at = sim::hw::win(kMac0 + 0x123e4);
    sim::hw::poke(at, (sim::hw::peek(at) & 0x00ff00ffu) | beacons << 24 | misses << 8);
  };
  for (uint32_t i = 0; i < 8; ++i) sim::hw::poke(sim::hw::win(kMac0 + 0x123ec + 4 * i), 0x11110000u + i);
  // Secondary 4's second word: bit 3 the beacon-miss source (0x100), bit 4
  // the TBTT threshold (0x4000000).
  constexpr uint32_t kS4b = sim::hw::mac::kSecondary4b, kBmiss = 3, kTbtt = 4;
  const auto raise = [](uint32_t bit) {
    ASSERT_TRUE(sim::hw::mac::raise(0, kS4b, bit));
    ASSERT_TRUE(sim::wait_idle());
  };
  counts(20, 15);
  uint64_t fired = sim::hw::mac::fired(0);
  raise(kBmiss);
  EXPECT_EQ(fired + 1, sim::hw::mac::fired(0)) << "the MAC's line fired";
  EXPECT_EQ((uint32_t)WAL_AVG_BMISS_HIGH, c->mode);
  EXPECT_EQ(0x11110007u, c->hist[7]) << "the history kept";
  // In high mode the beacon-miss source no longer signals.
  fired = sim::hw::mac::fired(0);
  raise(kBmiss);
  EXPECT_EQ(fired, sim::hw::mac::fired(0));
  // TBTT thresholds: 10 of 10 missed (rate 100, not below the limit) keeps
  // it high; 2 of 20 (rate 10) brings it back.
  struct Case {
    uint32_t beacons, misses, mode;
  } const cases[] = {{10, 10, WAL_AVG_BMISS_HIGH}, {20, 2, WAL_AVG_BMISS_LOW}};
  for (const Case& k : cases) {
    counts(k.beacons, k.misses);
    fired = sim::hw::mac::fired(0);
    raise(kTbtt);
    EXPECT_EQ(fired + 1, sim::hw::mac::fired(0)) << k.misses << " of " << k.beacons;
    EXPECT_EQ(k.mode, c->mode) << k.misses << " of " << k.beacons;
  }
  // Back in low mode the beacon-miss source signals again, the threshold not.
  fired = sim::hw::mac::fired(0);
  raise(kTbtt);
  EXPECT_EQ(fired, sim::hw::mac::fired(0));
  counts(20, 15);
  raise(kBmiss);
  EXPECT_EQ(fired + 1, sim::hw::mac::fired(0));
  EXPECT_EQ((uint32_t)WAL_AVG_BMISS_HIGH, c->mode);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The WLAN core power domain under the host: it stays up for the first 15 s
// after the SoC attach, then powers down whenever nothing holds it (the
// core-domain model counts the collapses and the time down), and a WMI echo
// wakes it again: the subsystem's answer raises interrupt line 25, whose
// power-up done completes the wake, and the echo is answered.
class CorePowerE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
  }
};

TEST_F(CorePowerE2E, DomainPowersDownAfter15sAndAnEchoWakesItByLine25) {
  namespace css = sim::hw::css;
  // The MACs' wake clients (0 and 1) are released as their IMPS entry does:
  // the MACs' own sleep cannot run here, the PHY's sleep clients keep their
  // timers on "WLAN RT" while the MAC's power machine runs on its own thread.
  for (uint32_t m = 0; m < 2; ++m) RunOn(WLAN_THREAD_RT, [m] { wal_css_release_lock(m); });
  // The host's interrupt enables of its engines: the copy engines can be
  // saved, so the domain may collapse.
  for (uint32_t e = 0; e < sim::ce::kEngines; ++e) sim::ce::host_set_ie(e, 1);
  const uint64_t downs_at_start = css::power_downs();
  for (int s = 0; s < 14; ++s) sim::clock_advance_us(1000000);
  EXPECT_EQ(downs_at_start, css::power_downs()) << "up for the first 15 s";
  EXPECT_EQ(0u, g_wal_css_stats.power_downs);
  for (int s = 0; s < 2; ++s) sim::clock_advance_us(1000000);
  EXPECT_GT(css::power_downs(), downs_at_start);
  EXPECT_GE(g_wal_css_stats.power_downs, 1u);
  EXPECT_GT(css::down_us(), 0u);
  // Between the firmware's own timers the domain is down most of the time.
  for (int i = 0; i < 100 && !css::down(); ++i) sim::clock_advance_us(1000);
  ASSERT_TRUE(css::down());
  ASSERT_EQ((uint32_t)WAL_CSS_STATE_DOWN, wal_css_state());
  const uint64_t irqs = css::wake_irqs(), fw_irqs = g_wal_css_stats.irqs;
  ASSERT_TRUE(wmi->send(build_echo(0x5151)));
  const auto echo = wmi->wait_event(wmi_host::WMI_ECHO_EVENTID);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x5151u, echo->tlvs[0].word(0));
  EXPECT_GT(css::wake_irqs(), irqs) << "the wake raised line 25";
  EXPECT_GT(g_wal_css_stats.irqs, fw_irqs) << "the firmware took the wake-up interrupt";
  EXPECT_TRUE(wal_css_reg_access_allowed());
  ExpectClean();
  EXPECT_EQ(0, sim::fatal_count());
}

// No vdev up and the host lets the MACs sleep (device parameter 44 = 1):
// each MAC's power machine validates and enters idle power save on its own
// thread (the PHY's sleep clients, whose timers "WLAN RT" owns, stop them
// there without tripping the timer-owner check). With both MACs asleep
// nothing holds the core domain: once its sleep is enabled, 15 s after the
// attach, it powers down by itself while the MACs sleep on. A host echo
// then wakes it through the host's wake line and is answered.
TEST_F(CorePowerE2E, MacsEnterIdlePowerSaveTheDomainPowersDownAndAnEchoWakesIt) {
  namespace css = sim::hw::css;
  const uint64_t sleeps_at_start[2] = {pmm::sleeps(0), pmm::sleeps(1)};
  const uint64_t downs_at_start = css::power_downs();
  ASSERT_TRUE(wmi->send(build_pdev_set_param(0, 44, 1)));
  for (uint32_t e = 0; e < sim::ce::kEngines; ++e) sim::ce::host_set_ie(e, 1);
  // The upper MAC's hold (requester 3) is let go as its arbiter would.
  wal_pdev* pdevs[2] = {g_wlan_dev->wal_devs[0], g_wlan_dev->wal_devs[1]};
  for (wal_pdev* pdev : pdevs)
    RunOn(WLAN_THREAD_RT, [pdev] { wal_phy_dev_set_power_state(pdev, WAL_POWER_STATE_SLEEP); });
  const auto both_imps = [&] {
    return wal_pm_mac_state(pdevs[0]) == WAL_PM_MAC_STATE_IMPS && wal_pm_mac_state(pdevs[1]) == WAL_PM_MAC_STATE_IMPS;
  };
  for (int i = 0; i < 50 && !both_imps(); ++i) sim::clock_advance_us(10000);
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_IMPS, wal_pm_mac_state(pdevs[m])) << "MAC " << m;
    EXPECT_EQ(1u, wal_pm_mac_ctxt_of(pdevs[m])->state_cnt[WAL_PM_MAC_STATE_IMPS]) << "MAC " << m;
    EXPECT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(m)) << "MAC " << m;
    EXPECT_GT(pmm::sleeps(m), sleeps_at_start[m]) << "MAC " << m;
  }
  for (int s = 0; s < 16; ++s) sim::clock_advance_us(1000000);
  EXPECT_GT(css::power_downs(), downs_at_start);
  EXPECT_GT(css::down_us(), 0u);
  for (int i = 0; i < 100 && !css::down(); ++i) sim::clock_advance_us(1000);
  ASSERT_TRUE(css::down());
  EXPECT_EQ((uint32_t)WAL_CSS_STATE_DOWN, wal_css_state());
  for (wal_pdev* pdev : pdevs) EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_IMPS, wal_pm_mac_state(pdev));
  // The WLAN power vote went down with the domain: the power-mode manager
  // asked the clock and power manager to go to sleep.
  const ccpm_client* spm = ccpm_get_client(CCPM_CLIENT_KIND_SPM, "SPM", 0);
  ASSERT_TRUE(spm != nullptr && spm->ctxt != nullptr);
  EXPECT_EQ(1u, spm->ctxt->spm_sleep);
  // Nothing in the firmware runs now: the host's echo wakes the domain
  // through its wake line (line 25) and is answered.
  const uint64_t host_wakes = css::host_wakes(), irqs = css::wake_irqs(), fw_irqs = g_wal_css_stats.irqs;
  ASSERT_TRUE(wmi->send(build_echo(0x5252)));
  const auto echo = wmi->wait_event(wmi_host::WMI_ECHO_EVENTID);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x5252u, echo->tlvs[0].word(0));
  EXPECT_EQ(host_wakes + 1, css::host_wakes());
  EXPECT_GT(css::wake_irqs(), irqs) << "the domain's power-up raised line 25";
  EXPECT_GT(g_wal_css_stats.irqs, fw_irqs) << "the firmware took the wake-up interrupt";
  EXPECT_TRUE(wal_css_reg_access_allowed());
  // And up again with it: a wake-up request with the mode the MACs' arbiters
  // merged into the vote (the lowest of their modes, 1 to 5).
  EXPECT_EQ(0u, spm->ctxt->spm_sleep);
  ASSERT_NE(nullptr, g_wal_spm_ctxt);
  EXPECT_EQ(g_wal_spm_ctxt->default_mode, spm->ctxt->spm_mode);
  EXPECT_GE(spm->ctxt->spm_mode, 1u);
  EXPECT_LE(spm->ctxt->spm_mode, 5u);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
