// Device-wide WMI commands, the chainmask override and the thermal manager
// as the host sees them: the firmware booted through the shared bring-up
// and WMI init, then device commands over HTC, their events parsed by the
// host's end (host/wmi/wmi_host_pdev.h), and their effects read from the
// interim lower MAC, resource manager and power stand-ins that record what
// the device asked of them. Lower-MAC samples and traffic-monitor reports
// are raised on "WLAN RT", where the lower MAC raises them; time is virtual.
#include <array>
#include <cstring>
#include <functional>

#include "support/pm_arbiter_probe.h"
#include "e2e_fixture.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_aes.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wmi/wmi_host_resmgr.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "wmi/wmi_host_scan.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/interim.h"
#include "coex/wal/interim.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wlan/power/wal/interim.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kRunMsg = 44;  // a thread message no firmware handler takes
std::function<void()> g_run;
void run_handler(void*, uint32_t, uint64_t, void*, void*) { g_run(); }

// The SoC traffic monitor's requester (the thermal mitigation), or null; a
// throughput report as the monitor gives it (kbit/s, status 1 at or above
// the threshold).
wlan_traffic_mon_client* XputRequester() {
  wlan_traffic_mon_soc* s = wlan_traffic_mon_soc_get(g_wlan_dev);
  return s ? s->reqs.head : nullptr;
}
void XputReport(uint32_t tx_status, uint32_t tx_kbps) {
  wlan_traffic_mon_client* c = XputRequester();
  ASSERT_NE(nullptr, c);
  c->cb(c->client_id, c->req_id, 0, 0, tx_status, tx_kbps, c->arg);
}

class PdevWmi : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, run_handler);
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

  // Sends a command and lets the firmware serve it; the events it answered with.
  std::vector<Event> Send(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    return wmi->take_events();
  }
  // The lower MAC's suspend completions so far: each runs the host suspend
  // hook, whose message 77 suspends HTC, which tells the host.
  uint32_t SuspendCompletions() {
    wmi->pump();
    return wmi->htc().suspend_completes;
  }
  // Runs `f` on "WLAN RT" and waits until idle.
  void OnRt(std::function<void()> f) {
    g_run = std::move(f);
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunMsg, 0x1f, 0, nullptr, nullptr);
    sim::wait_idle();
  }
  // Virtual time passes in steps of `ms`.
  void Advance(uint32_t ms) {
    sim::clock_advance_us(uint64_t{ms} * 1000);
    wmi->pump();
  }
  // Brings vdev `id` up through the host: an access point (or an IBSS vdev,
  // which has no self peers) created, started on 2412 MHz and put up; the
  // vdev module's migration then moves it to MAC `mac` when it landed on the other.
  void VdevUp(uint32_t id, uint32_t mac, uint32_t host_type = kVdevAp, uint32_t mhz = 2412) {
    const uint8_t vmac[6] = {0x02, 0x0a, 0, 0, 0x10, (uint8_t)id};
    if (!g_wlan_dev->vdevs[id] || wlan_vdev_is_free(g_wlan_dev->vdevs[id])) (void)Send(build_vdev_create(id, host_type, 0, vmac));
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = mhz;
    (void)Send(build_vdev_start(id, st));
    (void)Send(build_vdev_up(id, 0, vmac));
    ASSERT_TRUE(g_wlan_dev->vdevs[id]->state_flags & WLAN_VDEV_ST_UP) << "vdev " << id << " is not up";
    if (g_wlan_dev->vdevs[id]->mac_id != mac) OnRt([=] { wlan_vdevs_migrate(g_wlan_dev, 1u << id, mac); });
    ASSERT_EQ(mac, g_wlan_dev->vdevs[id]->mac_id);
  }
  // A created IBSS vdev in slot `id` (no self peers) with one peer in the
  // peer table, put up on MAC `mac`: the thermal pause reaches that peer's
  // lower-MAC peer.
  void VdevWithPeer(uint32_t id, uint32_t mac) {
    const uint8_t vmac[6] = {0x02, 0x0a, 0, 0, 0x10, (uint8_t)id};
    const uint8_t pmac[6] = {0x02, 0x0a, 0, 0, 0x20, (uint8_t)id};
    (void)Send(build_vdev_create(id, kVdevIbss, 0, vmac));
    (void)Send(build_peer_create(id, pmac, 0));
    ASSERT_GE(wlan_peer_find_row_of_vdev(g_wlan_dev, g_wlan_dev->vdevs[id]), 0);
    VdevUp(id, mac, kVdevIbss);
  }
  // Lower-MAC peer pauses and releases; peers paused now (one peer per vdev).
  static uint32_t PeerPauses() { return g_wal_tx_pause_stats.peer_pause_calls; }
  static uint32_t PeerReleases() { return g_wal_tx_pause_stats.peer_unpause_calls; }
  static int PeersPaused() { return (int)(g_wal_tx_pause_stats.peer_pause_calls - g_wal_tx_pause_stats.peer_unpause_calls); }
  static const interim_wal_pdev_state& Mac(uint32_t m) { return interim_wal_soc.pdev[m]; }
  // The lower-MAC pdev of MAC m and what its parameter setters keep.
  static wal_pdev* Pdev(uint32_t m) { return wal_soc_get_pdev_handle(m); }
  static const wal_pdev_svc& Svc(uint32_t m) { return Pdev(m)->svc; }
  // The scheduler hold (assist) mode of MAC m's transmit context.
  static uint32_t HoldMode(uint32_t m) { return tx_send_seq_assist_mode(static_cast<const wal_tx_pdev*>(Pdev(m)->tx_send)); }
  static uint32_t TxPowerCfg(uint32_t m) { return halphy_phy_state[m].tx_power_cfg; }
  // Whether MAC m's dynamic scheduler is on (nobody has it off).
  static bool DynSchOn(uint32_t m) {
    const resmgr_ctxt* rm = resmgr_get_ctxt();
    return rm && rm->ocm && rm->ocm->dyn_sch[m] && (rm->ocm->dyn_sch[m]->flags & RESMGR_DYN_SCH_F_ENABLED);
  }
  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_EQ(0, sim::fatal_count());
  }

  std::unique_ptr<WmiBringup> wmi;
};

// ---- device parameters ------------------------------------------------------------

struct ParamCase {
  const char* name;
  uint32_t pdev, param, value;
  std::function<bool()> effect;
};

// Each parameter reaches its owner on the MACs its pdev id addresses
// ("each" every MAC for pdev id 0, "one" the first), and the radio is held
// awake only for the change.
TEST_F(PdevWmi, DeviceParametersReachTheirOwners) {
  // Every MAC's attach has turned dynamic bandwidth on already.
  EXPECT_EQ(1, Pdev(0)->rc.dyn_bw);
  EXPECT_EQ(1, Pdev(1)->rc.dyn_bw);
  const std::vector<ParamCase> cases = {
      {"5 each, pdev 0", 0, 5, 7, [] { return TxPowerCfg(0) == 7 && TxPowerCfg(1) == 7; }},
      {"5 each, pdev 1", 1, 5, 8, [] { return TxPowerCfg(0) == 8 && TxPowerCfg(1) == 7; }},
      // Lower-MAC parameter 20: the 2.4 GHz antenna gain, then a reset of that MAC.
      {"84 one, pdev 0", 0, 84, 9,
       [] { return halphy_bdf_ctx.ant_gain_2g == 18 &&
                   Svc(0).reset_requests == 1 && Svc(1).reset_requests == 0; }},
      {"84 one, pdev 2", 2, 84, 10,
       [] { return halphy_bdf_ctx.ant_gain_2g == 20 &&
                   Svc(0).reset_requests == 1 && Svc(1).reset_requests == 1; }},
      {"94 is a flag", 0, 94, 5, [] { return Svc(0).reset_disabled == 1; }},
      {"3 coexistence notice", 2, 3, 0x100, [] { return Svc(1).word_e[0] == 0; }},
      {"3 each", 2, 3, 0x200, [] { return Svc(1).word_e[0] == 0x200 && Svc(0).word_e[0] == 0; }},
      {"10 dynamic bandwidth", 0, 10, 0, [] { return Pdev(0)->rc.dyn_bw == 0 && Pdev(1)->rc.dyn_bw == 0 && g_wal_rc_bw_mode == 5; }},
      {"44 every MAC", 1, 44, 3, [] { return Mac(0).flags[2] == 1 && Mac(1).flags[2] == 1 && wal_pm_mac_ctxt_of(g_wal_soc->pdev[0])->imps_enabled == 1 && wal_pm_mac_ctxt_of(g_wal_soc->pdev[1])->imps_enabled == 1; }},
      // Parameter 80: VI (category 2) with a 2400-µs burst on hardware queue 8.
      {"80 PPDU duration", 0, 80, 0x02000960, [] {
         const auto* c = static_cast<const wal_tx_pdev*>(g_wlan_dev->wal_devs[0]->tx_send);
         return c->hwq[8].active_dur == 800 && c->hwq[8].txop_budget == 2400;
       }},
      {"97 device byte", 0, 97, 77, [] { return g_wlan_dev->byte_100 == 77; }},
      // Logical filter bit 16 stays in the pdev's word (no MAC filter bit stands for it).
      {"98 receive filter", 2, 98, 1, [] { return Pdev(1)->rx_filter_bits == 1u << 16 && Pdev(0)->rx_filter_bits == 0; }},
      {"144 both limits", 0, 144, 33, [] { return Mac(1).limit == 33 && Pdev(1)->cfg_word_b == 33; }},
      {"145 second limit", 1, 145, 44, [] { return Mac(0).limit == 33 && Pdev(0)->cfg_word_b == 44; }},
      {"150 bytes, re-evaluation", 0, 150, 0xaa00bb,
       [] { return g_wlan_pdev_state.byte_150[0] == 0xbb && g_wlan_pdev_state.byte_150[1] == 0xaa && sim::diag_contains("chmgr: recompute of type 1 asked"); }},
      {"160 bits and device-wide words", 0, 160, 0x1d,
       [] { return Svc(1).flag_f56 == 1 && Svc(1).flag_f57 == 0 && Svc(1).flag_f58 == 1 &&
                wal_dev_wide_values[0] == 0x30003 && wal_dev_wide_values[1] == 3; }},
      {"160 bits 3-5 zero keep the words", 0, 160, 0x02,
       [] { return Svc(1).flag_f56 == 0 && Svc(1).flag_f57 == 1 &&
                wal_dev_wide_values[0] == 0x30003 && wal_dev_wide_values[1] == 3; }},
      {"207 every MAC", 0, 207, 1,
       [] { return HoldMode(0) == 2 && HoldMode(1) == 2; }},
      {"207 one MAC", 2, 207, 1, [] { return Mac(1).flags[3] == 2 && Mac(0).flags[3] == 0; }},
      {"207 other value", 1, 207, 2, [] { return Mac(0).flags[3] == 0; }},
      {"213 link statistics", 0, 213, 4, [] { return wlan_stats_get_ctx(g_wlan_dev)->tx_percent == 4; }},
      {"195 scan time", 0, 195, 12,
       [] { return wlan_scan_mgr_get_scan_hdl(wlan_scan_get_ctx(g_wlan_dev)->mgr, 0)->bcn_hold_ms == 12000; }},
      {"99 burst mode 254", 1, 99, 254, [] { return g_wlan_pdev_state.burst_mode == 254; }},
      {"99 burst mode 255 refused", 1, 99, 255, [] { return g_wlan_pdev_state.burst_mode == 254; }},
      {"pdev id 3 refused", 3, 5, 99, [] { return TxPowerCfg(0) == 8 && TxPowerCfg(1) == 7; }},
      // The second reset request of MAC 0 (the first was parameter 84's).
      {"104 flag, PHY, reset", 1, 104, 1, [] { return (g_wlan_pdev_state.flags_104 & 1) && Svc(0).reset_requests == 2; }},
  };
  for (const ParamCase& c : cases) {
    EXPECT_TRUE(Send(build_pdev_set_param(c.pdev, c.param, c.value)).empty()) << c.name;
    EXPECT_TRUE(c.effect()) << c.name;
        EXPECT_EQ(0, pm_wal_client_held(0) + pm_wal_client_held(1)) << c.name;
  }
  EXPECT_TRUE(sim::diag_contains("pdev param 99: burst mode 255 above 254, refused"));
  EXPECT_TRUE(sim::diag_contains("pdev param 5: pdev id 3 names no MAC, refused"));
  ExpectClean();
}

// Parameter 53 votes with the first link-speed requester of every MAC,
// parameter 44 renews every MAC's own request with its flag (0 holds the
// MAC awake, anything else lets it sleep).
TEST_F(PdevWmi, LinkSpeedAndMacFlagVoteInEveryMacsArbiter) {
  const int32_t awake = pm_arbiter_holders();
  ASSERT_TRUE(Send(build_pdev_set_param(0, 53, 0)).empty());
  EXPECT_NE(nullptr, g_wlan_dev->pdev[0]->link_speed_req[0]);
  EXPECT_NE(nullptr, g_wlan_dev->pdev[1]->link_speed_req[0]);
  EXPECT_EQ(awake + 2, pm_arbiter_holders());
  ASSERT_TRUE(Send(build_pdev_set_param(1, 53, 7)).empty());
  EXPECT_EQ(awake, pm_arbiter_holders());
  ASSERT_TRUE(Send(build_pdev_set_param(0, 44, 0)).empty());
  EXPECT_NE(nullptr, g_wlan_dev->pdev[0]->pm_req);
  EXPECT_NE(nullptr, g_wlan_dev->pdev[1]->pm_req);
  EXPECT_EQ(awake + 2, pm_arbiter_holders());
  ASSERT_TRUE(Send(build_pdev_set_param(0, 44, 1)).empty());
  EXPECT_EQ(awake, pm_arbiter_holders());
  ExpectClean();
}

// The override blocks accumulate: a request changes only the bytes it
// addresses (0xff: none) and every change is submitted.
TEST_F(PdevWmi, ChainmaskOverridesAccumulate) {
  ASSERT_NE(nullptr, g_wlan_chainmask_ovrd);
  const wlan_chainmask_req& b = g_wlan_chainmask_ovrd->b;
  const wlan_chainmask_req& a = g_wlan_chainmask_ovrd->a;
  const resmgr_chmgr_ctxt* chm = resmgr_get_chmgr(resmgr_get_ctxt());
  ASSERT_NE(nullptr, chm);
  EXPECT_NE(nullptr, chm->slot1[2].cb);  // the two blocks hold type-1 slots 2 and 7
  EXPECT_NE(nullptr, chm->slot1[7].cb);

  Send(build_pdev_set_param(2, 73, 1));  // entry 0 of MAC 1, byte 0
  const uint8_t after73[2][2][2] = {{{0xff, 0xff}, {0xff, 0xff}}, {{1, 0xff}, {0xff, 0xff}}};
  EXPECT_EQ(0, memcmp(after73, b.entry, sizeof after73));
  Send(build_pdev_set_param(0, 1, 0x106));  // byte 1 of both entries of every MAC (low byte 6)
  const uint8_t after1[2][2][2] = {{{0xff, 6}, {0xff, 6}}, {{1, 6}, {0xff, 6}}};
  EXPECT_EQ(0, memcmp(after1, b.entry, sizeof after1));
  EXPECT_EQ(2u, b.seq);
  EXPECT_EQ(0, memcmp(&b, &chm->slot1[7].req, sizeof b));

  Send(build_pdev_set_antenna_mode(0, 0x00030001));
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_EQ(3, a.pair2[m][0]);
    EXPECT_EQ(1, a.pair2[m][1]);
    EXPECT_EQ(0xff, a.pair1[m][0]);
  }
  Send(build_pdev_set_antenna_mode(3, 0x00050005));  // names no MAC
  EXPECT_EQ(1u, a.seq);
  EXPECT_EQ(3, a.pair2[1][0]);
  ExpectClean();
}

// Power debug: the pdev command's argument words, as many as its count says
// but never more than its array carries; unit-test module 19 on a vdev.
TEST_F(PdevWmi, PowerDebugTakesTheFewerOfCountAndArray) {
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(g_wal_soc->pdev[0]);
  ASSERT_NE(nullptr, pm);
  const uint32_t imps = pm->imps_enabled;
  Send(build_pdev_power_debug({7, 0, imps ? 0u : 1u}));
  EXPECT_EQ(imps ? 0u : 1u, pm->imps_enabled);
  Send(build_pdev_power_debug({7, 0, imps}, 40));  // count above the array: three words taken
  EXPECT_EQ(imps, pm->imps_enabled);
  EXPECT_TRUE(sim::diag_contains("pdev power debug: count 40, 3 argument words sent: 3 taken"));
  Send(build_pdev_power_debug({7, 0, imps ? 0u : 1u}, 2));  // the value left out by the count
  EXPECT_EQ(imps, pm->imps_enabled);
  EXPECT_TRUE(sim::diag_contains("power debug 7: 2 argument words, 3 needed"));
  EXPECT_EQ(0, pm_wal_client_held(0) + pm_wal_client_held(1));

  const uint8_t vmac[6] = {0x02, 0, 0, 0, 0x49, 1};
  ASSERT_TRUE(Send(build_vdev_create(1, kVdevSta, 0, vmac)).empty());
  Send(build_unit_test(1, 19, 1, {7, 0, imps ? 0u : 1u}));
  EXPECT_EQ(imps ? 0u : 1u, pm->imps_enabled);
  Send(build_unit_test(9, 19, 2, {7, 0, imps}));  // no such vdev
  EXPECT_EQ(imps ? 0u : 1u, pm->imps_enabled);
  EXPECT_TRUE(sim::diag_contains("power debug unit test: vdev 9 not found"));
  ExpectClean();
}

// ---- hardware mode, dual-MAC configuration, counters ----------------------------------

TEST_F(PdevWmi, HardwareModeAnswersWithItsStatusAndTheStartedVdevs) {
  struct Case {
    uint32_t index;
    uint32_t status;
  };
  // Without the host's dual-MAC configuration the device is not DBS capable:
  // mode 1 is refused (17, status 3), mode 0 is in force (status 0).
  for (const Case& c : {Case{0, 0}, Case{9, 1}, Case{1, 3}}) {
    const auto ev = Send(build_pdev_set_hw_mode(0, c.index));
    ASSERT_EQ(1u, ev.size());
    const auto r = parse_pdev_hw_mode_resp(ev[0]);
    ASSERT_TRUE(r.has_value()) << describe(ev[0]);
    EXPECT_EQ(c.status, r->status);
    EXPECT_EQ(c.index, r->index);
    EXPECT_TRUE(r->vdevs.empty());
  }
  // Started vdevs are listed in slot order with their MAC.
  VdevUp(1, 1);
  VdevUp(2, 0);
  const auto ev = Send(build_pdev_set_hw_mode(0, 0));
  ASSERT_EQ(1u, ev.size());
  const auto r = parse_pdev_hw_mode_resp(ev[0]);
  ASSERT_TRUE(r.has_value()) << describe(ev[0]);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {1, 2}}), r->vdevs);

  const auto mc =
      Send(build_cmd(wmi_host::WMI_PDEV_SET_MAC_CONFIG_CMDID, TlvWriter().struc(0x38a, {0, 0x11, 0x22}).bytes()));
  ASSERT_EQ(1u, mc.size());
  ASSERT_TRUE(parse_pdev_mac_config_resp(mc[0]).has_value());
  const resmgr_dbsmgr_ctxt* dbs = static_cast<const resmgr_dbsmgr_ctxt*>(resmgr_get_ctxt()->dbsmgr);
  EXPECT_EQ(0x11u, dbs->scan_cfg);
  EXPECT_EQ(0u, dbs->dbs_capable) << "firmware-mode word 0x22 lacks bit 31";

  const auto cn = Send(build_cmd(wmi_host::WMI_PDEV_GET_COUNTERS_CMDID, TlvWriter().struc(0x383, {0}).bytes()));
  ASSERT_EQ(1u, cn.size());
  const auto counters = parse_pdev_counters(cn[0]);
  ASSERT_TRUE(counters.has_value()) << describe(cn[0]);
  ASSERT_EQ(2u, counters->per_mac.size());
  EXPECT_EQ(2009u, counters->per_mac[1][9]);
  ExpectClean();
}

// ---- queries ----------------------------------------------------------------------------

// The host's set-channel to 2412 MHz makes that channel's noise-immunity
// word the phy's current one; PHY errors the MAC counts (model counters
// +0x1213C and +0x12148) raise its level at the next poll (800 ms), and the
// host's noise-immunity query reports the new level.
TEST_F(PdevWmi, NoiseImmunityLevelFollowsTheCountedPhyErrors) {
  PdevChannel c;
  c.mhz = c.center1 = 2412;
  c.phy_mode = 3;
  EXPECT_TRUE(Send(build_pdev_set_channel(c)).empty());
  auto level = [&](uint32_t mhz) -> uint32_t {
    const auto ev = Send(build_pdev_get_ani_level(0, {mhz}));
    if (ev.size() != 1) return 0xffff;
    const auto recs = parse_pdev_ani_level(ev[0]);
    return recs && recs->size() == 1 ? (*recs)[0].level : 0xffff;
  };
  EXPECT_EQ(2u, level(2412));
  // Both MACs count them (2412 MHz is served by the second MAC here).
  for (uint32_t m = 0; m < 2; ++m) sim::hw::mac::set_phy_err_counts(m, 0, 0xfffff);
  Advance(900);
  EXPECT_EQ(3u, level(2412));
  EXPECT_EQ(2u, level(2437)) << "the other channels keep their level";
  ExpectClean();
}


// Each query is answered by an event that follows the host's descriptor: a
// noise-immunity query of 40 channels answers 30 (255 for 3500 MHz, the
// channels' noise-immunity levels: 0 on 5 GHz and 2 on 2 GHz before any
// measurement), status per MAC, chain values of one MAC, the rate power of
// the board data.
TEST_F(PdevWmi, QueriesAnswerWithTheirEvents) {
  std::vector<uint32_t> chans = {3500, 5180, 2412};
  while (chans.size() < 40) chans.push_back(5200);
  auto ev = Send(build_pdev_get_ani_level(0, chans));
  ASSERT_EQ(1u, ev.size());
  ASSERT_TRUE(ev[0].ok) << ev[0].error;
  const auto recs = parse_pdev_ani_level(ev[0]);
  ASSERT_TRUE(recs.has_value()) << describe(ev[0]);
  ASSERT_EQ(30u, recs->size());
  EXPECT_EQ(3500u, (*recs)[0].mhz);
  EXPECT_EQ(255u, (*recs)[0].level);
  EXPECT_EQ(0u, (*recs)[1].level);
  EXPECT_EQ(2412u, (*recs)[2].mhz);
  EXPECT_EQ(2u, (*recs)[2].level);

  ev = Send(build_cmd(wmi_host::WMI_PDEV_GET_STATUS_CMDID, TlvWriter().struc(0x383, {0}).bytes()));
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(1u, parse_pdev_status(ev[0]).value_or(PdevStatus{0}).mac_plus1);
  EXPECT_EQ(2u, parse_pdev_status(ev[1]).value_or(PdevStatus{0}).mac_plus1);
  EXPECT_TRUE(Send(build_cmd(wmi_host::WMI_PDEV_GET_STATUS_CMDID, TlvWriter().struc(0x383, {3}).bytes())).empty());

  // Per-chain values: zero while no operation supplies them; an installed
  // operation's values for the MAC of the pdev id.
  ev = Send(build_cmd(wmi_host::WMI_PDEV_GET_CHAIN_VALUES_CMDID, TlvWriter().struc(0x383, {2}).bytes()));
  ASSERT_EQ(1u, ev.size());
  ASSERT_TRUE(ev[0].ok) << ev[0].error;
  auto a = parse_struc_array(ev[0].tlvs[1]);
  ASSERT_EQ(16u, a.size());
  EXPECT_EQ(0u, a[0].word(0));
  wal_pdev_set_chain_values_op(Pdev(1), [](wal_pdev*, int32_t* va, int32_t* vb, uint32_t* vc) {
    for (int32_t i = 0; i < 16; ++i) {
      va[i] = -90 - i;
      vb[i] = i;
    }
    for (uint32_t i = 0; i < 4; ++i) vc[i] = 0x100 + i;
  });
  ev = Send(build_cmd(wmi_host::WMI_PDEV_GET_CHAIN_VALUES_CMDID, TlvWriter().struc(0x383, {2}).bytes()));
  ASSERT_EQ(1u, ev.size());
  ASSERT_TRUE(ev[0].ok) << ev[0].error;
  a = parse_struc_array(ev[0].tlvs[1]);
  const auto b = parse_struc_array(ev[0].tlvs[2]);
  const auto c = parse_struc_array(ev[0].tlvs[3]);
  ASSERT_EQ(16u, a.size());
  ASSERT_EQ(16u, b.size());
  ASSERT_EQ(4u, c.size());
  EXPECT_EQ((uint32_t)-90, a[0].word(0));
  EXPECT_EQ((uint32_t)-105, a[15].word(0));
  EXPECT_EQ(15u, b[15].word(0));
  EXPECT_EQ(0x103u, c[3].word(0));
  wal_pdev_set_chain_values_op(Pdev(1), nullptr);

  // Rate power: {mode, mcs, streams, CTL mode bit, bandwidth, reserved}.
  // Before any channel was programmed the limits are 0; three streams and a
  // legacy mcs of 12 have no rate: 255.
  const struct {
    std::vector<uint32_t> words;
    uint32_t power;
  } rate_queries[] = {{{4, 0, 1, 0, 1, 0}, 0}, {{4, 0, 3, 0, 1, 0}, 255}, {{0, 12, 1, 0, 1, 0}, 255}};
  for (const auto& q : rate_queries) {
    const auto& w = q.words;
    ev = Send(build_pdev_get_rate_power(w[0], w[1], w[2], w[3], w[4], w[5]));
    ASSERT_EQ(1u, ev.size());
    const auto rp = parse_pdev_rate_power(ev[0]);
    ASSERT_TRUE(rp.has_value()) << describe(ev[0]);
    EXPECT_EQ(w[0], rp->mode);
    EXPECT_EQ(q.power, rp->power) << w[1] << "/" << w[2];
  }

  // Regulatory domain: the second CTL byte, low bits cleared, on the addressed MAC
  // (the other MAC keeps the CTL group its start-up rules gave it).
  const uint32_t other = Svc(0).byte_s;
  Send(build_cmd(wmi_host::WMI_PDEV_SET_REGDOMAIN_CMDID, TlvWriter().struc(0x380, {2, 0x3a, 0x10, 0x37}).bytes()));
  EXPECT_EQ(0x30u, Svc(1).byte_s);
  EXPECT_EQ(other, Svc(0).byte_s);
  // Channel: the MAC of the frequency gets the channel with its DFS flag
  // (the single-MAC mode serves both bands on MAC 0).
  Send(build_cmd(wmi_host::WMI_PDEV_SET_CHANNEL_CMDID,
                 TlvWriter().struc(0x381, {2437, 2437, 0, 0x400 | 3, 0x00120000, 0x34}).bytes()));
  const wal_channel& ch = wal_soc_get_pdev_handle(0)->cur_chan;
  EXPECT_EQ(2437, ch.mhz);
  EXPECT_EQ(3, ch.phy_mode);
  EXPECT_EQ(4, ch.flags);
  EXPECT_EQ(0x12, ch.reg_info[0]);
  EXPECT_EQ(0x34, ch.reg_info[1]);
  ExpectClean();
}

// ---- suspend and resume ----------------------------------------------------------------

TEST_F(PdevWmi, SuspendAndResumeEveryMac) {
  // The memory-statistics timer runs from the device's initialisation (state
  // word 512); the suspend stops it and marks it suspended. The resume does
  // not touch it: it stays stopped.
  const wlan_dev* d = g_wlan_dev;
  const auto memstats_armed = [&] { return d->memstats_timer.next != CMNOS_TIMER_NOT_ARMED; };
  EXPECT_TRUE(memstats_armed());
  EXPECT_EQ(512u, d->memstats_state);
  EXPECT_TRUE(Send(build_pdev_suspend(0, 1)).empty());
  // Each MAC's lower-MAC device is suspended by requester 1 for reason 2.
  EXPECT_TRUE(sim::diag_contains("WAL_PDEV_SUSPEND_REQ req = 1, reason = 2, is_pdev_pause = 0, force_sync = 1, resume_inline = 1"));
  EXPECT_FALSE(memstats_armed());
  EXPECT_EQ(512u | WLAN_MEMSTATS_SUSPENDED, d->memstats_state);
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_TRUE(wal_pdev_is_suspended(Pdev(m)));
    EXPECT_EQ(1u, interim_wal_coex_params_of(Pdev(m))->value[27]);
  }
  EXPECT_EQ(1u, SuspendCompletions());
  EXPECT_EQ(1u, g_wal_pkt_info.pkt_retain);
  EXPECT_EQ(1u, interim_wlan_fwd.diag_held);

  const auto ev = Send(build_pdev_resume(0));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0u, parse_pdev_resume(ev[0]).value_or(99));
  for (uint32_t m = 0; m < 2; ++m) {
    EXPECT_FALSE(wal_pdev_is_suspended(Pdev(m)));
    EXPECT_EQ(0u, interim_wal_coex_params_of(Pdev(m))->value[27]);
  }
  EXPECT_EQ(0u, g_wal_pkt_info.pkt_retain);
  EXPECT_EQ(0, pm_wal_client_held(0) + pm_wal_client_held(1));
  EXPECT_FALSE(memstats_armed());
  EXPECT_EQ(512u | WLAN_MEMSTATS_SUSPENDED, d->memstats_state);
  ExpectClean();
}

// The host's resume reaches a MAC that another module resumed in between:
// the lower MAC refuses that resume with a log, the firmware still answers
// 0x11001, and a second suspend and resume run in full.
TEST_F(PdevWmi, HostResumeOfAMacThatIsNotSuspendedIsRefused) {
  EXPECT_TRUE(Send(build_pdev_suspend(0, 1)).empty());
  ASSERT_TRUE(wal_pdev_is_suspended(Pdev(0)) && wal_pdev_is_suspended(Pdev(1)));
  EXPECT_NE(0u, Pdev(0)->tx_block_bitmap);   // the pdev pause of module 33 holds
  OnRt([] { EXPECT_EQ(0u, wal_pdev_resume(wal_soc_get_pdev_handle(0), 9)); });
  auto ev = Send(build_pdev_resume(0));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0u, parse_pdev_resume(ev[0]).value_or(99));
  EXPECT_TRUE(sim::diag_contains("wal_pdev_resume: pdev 0 is not suspended, refused"));
  EXPECT_FALSE(wal_pdev_is_suspended(Pdev(0)) || wal_pdev_is_suspended(Pdev(1)));
  EXPECT_EQ(0u, Pdev(0)->tx_block_bitmap | Pdev(1)->tx_block_bitmap);

  EXPECT_TRUE(Send(build_pdev_suspend(2, 1)).empty());
  EXPECT_TRUE(wal_pdev_is_suspended(Pdev(1)));
  EXPECT_FALSE(wal_pdev_is_suspended(Pdev(0)));
  ev = Send(build_pdev_resume(2));
  ASSERT_EQ(1u, ev.size());
  EXPECT_FALSE(wal_pdev_is_suspended(Pdev(1)));
  EXPECT_EQ(0, pm_wal_client_held(0) + pm_wal_client_held(1));
  ExpectClean();
}

// A suspend while a vdev of the addressed MACs is started or of a pdev id
// that names no MAC is not executed.
TEST_F(PdevWmi, SuspendIsRefusedWithStartedVdevsOrABadPdevId) {
  VdevUp(0, 1);
  EXPECT_TRUE(Send(build_pdev_suspend(0, 1)).empty());
  EXPECT_TRUE(Send(build_pdev_suspend(2, 1)).empty());
  EXPECT_TRUE(Send(build_pdev_suspend(3, 1)).empty());
  EXPECT_FALSE(wal_pdev_is_suspended(Pdev(0)) || wal_pdev_is_suspended(Pdev(1)));
  EXPECT_EQ(0u, SuspendCompletions());
  EXPECT_TRUE(sim::diag_contains("pdev suspend: pdev id 0 has 1 started vdevs, refused"));
  EXPECT_EQ(0u, interim_wal_coex_params_of(Pdev(0))->value[27]);
  EXPECT_EQ(0u, interim_wlan_fwd.diag_held);
  ExpectClean();
}

// The beacon reception statistics read the vdev table: an id with no vdev
// is ignored; a station the host created answers with its (software) counts.
TEST_F(PdevWmi, BeaconReceptionStatisticsAnswerForACreatedVdev) {
  EXPECT_TRUE(
      Send(build_cmd(wmi_host::WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID, TlvWriter().struc(0x39b, {1}).bytes())).empty());
  EXPECT_TRUE(sim::diag_contains("beacon reception statistics: no vdev 1, ignored"));
  const uint8_t vmac[6] = {0x02, 0x0a, 0, 0, 0x10, 1};
  (void)Send(build_vdev_create(1, kVdevSta, 0, vmac));
  const auto ev =
      Send(build_cmd(wmi_host::WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID, TlvWriter().struc(0x39b, {1}).bytes()));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(wmi_host::WMI_VDEV_BCN_RECEPTION_STATS_EVENTID, ev[0].id);
  ASSERT_FALSE(ev[0].tlvs.empty());
  EXPECT_EQ(1u, ev[0].tlvs[0].word(0)) << "vdev id";
  EXPECT_EQ(0u, ev[0].tlvs[0].word(1)) << "no beacon counted yet";
  ExpectClean();
}

// ---- FIPS --------------------------------------------------------------------------------

// 1968 bytes (the most a 2040-byte WMI message carries) are far more than a
// pooled event buffer holds: the result goes from the device's own buffer.
// Every block is encrypted by the MAC's AES engine (the model's cipher,
// itself checked against the published answers and OpenSSL).
TEST_F(PdevWmi, FipsResultsUpToTheLargestFitTheirEvent) {
  const std::vector<uint8_t> key(16, 0x2b);
  for (uint32_t n : {32u, 1968u}) {
    std::vector<uint8_t> data(n);
    for (uint32_t i = 0; i < n; ++i) data[i] = (uint8_t)i;
    const auto ev = Send(build_pdev_fips(1, 0, key, data));
    ASSERT_EQ(1u, ev.size()) << n;
    const auto r = parse_pdev_fips(ev[0]);
    ASSERT_TRUE(r.has_value()) << describe(ev[0]);
    EXPECT_EQ(0u, r->status);
    ASSERT_EQ(n, r->bytes);
    for (uint32_t at = 0; at < n; at += 16) {
      uint8_t want[16];
      sim::hw::mac::aes_encrypt_block(key.data(), 16, data.data() + at, want);
      ASSERT_EQ(0, memcmp(want, r->data.data() + at, 16)) << at;
    }
  }
  // The result went out from the device's own buffer, which is free again.
  EXPECT_EQ(0, g_wlan_pdev_state.fips_busy);
  // An engine still busy after ten reads at the second block ends the loop
  // with status 1 and the bytes done.
  for (uint32_t m = 0; m < 2; ++m) sim::hw::mac::aes_busy(m, 10, sim::hw::mac::aes_starts(m) + 2);
  const auto ev = Send(build_pdev_fips(0, 0, key, std::vector<uint8_t>(64, 1)));
  ASSERT_EQ(1u, ev.size());
  const auto r = parse_pdev_fips(ev[0]);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(1u, r->status);
  EXPECT_EQ(16u, r->bytes);
  ExpectClean();
}

// The published AES-128 and AES-256 answers (FIPS-197 C.1 and C.3) from the
// host's end: the command's key and block in, the known answer back.
TEST_F(PdevWmi, FipsPublishedVectorsReturnTheKnownAnswer) {
  auto hex = [](const char* s) {
    std::vector<uint8_t> v;
    for (; s[0] && s[1]; s += 2) v.push_back((uint8_t)std::stoul(std::string(s, 2), nullptr, 16));
    return v;
  };
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const auto ev = Send(build_pdev_fips(1, 0, hex(c.key), hex(c.plain)));
    ASSERT_EQ(1u, ev.size()) << c.key;
    const auto r = parse_pdev_fips(ev[0]);
    ASSERT_TRUE(r.has_value()) << describe(ev[0]);
    EXPECT_EQ(0u, r->status);
    EXPECT_EQ(hex(c.cipher), r->data) << c.key;
  }
  ExpectClean();
}

TEST_F(PdevWmi, FipsModeAndLengthOutsideTheLimitsAreRefused) {
  const std::vector<uint8_t> key(16, 1), data(32, 2);
  const uint64_t starts = sim::hw::mac::aes_starts(0) + sim::hw::mac::aes_starts(1);
  EXPECT_TRUE(Send(build_pdev_fips(1, 1, key, data)).empty());           // mode
  EXPECT_TRUE(Send(build_pdev_fips(1, 0, key, data, 17)).empty());       // not a multiple of 16
  EXPECT_TRUE(Send(build_pdev_fips(1, 0, key, data, 48)).empty());       // more than was sent
  EXPECT_TRUE(Send(build_pdev_fips(1, 0, key, data, 2048)).empty());    // above 2035
  EXPECT_TRUE(Send(build_pdev_fips(3, 0, key, data)).empty());           // pdev id
  // A key length the engine does not take would reach its assert.
  for (size_t klen : {0u, 1u, 15u, 24u, 31u})
    EXPECT_TRUE(Send(build_pdev_fips(1, 0, std::vector<uint8_t>(klen, 1), data)).empty()) << klen;
  EXPECT_TRUE(sim::diag_contains("pdev FIPS: key length 24 is neither 16 nor 32: refused"));
  EXPECT_EQ(starts, sim::hw::mac::aes_starts(0) + sim::hw::mac::aes_starts(1));
  ExpectClean();
}

// ---- vendor OUI actions and the preferred channel list --------------------------------

TEST_F(PdevWmi, VendorOuiActionsShareSlotsAndKeepTheirLimits) {
  const OuiRule r1{{0x00, 0x50, 0xf2}, {1, 2, 3}, {}, {}, 0, {0x10}};
  const OuiRule r2{{0x00, 0x10, 0x18}, {}, {}, {1, 2, 3, 4, 5, 6}, 0xfc, {}};
  EXPECT_TRUE(Send(build_pdev_vendor_oui(3, 4, {r1, r2})).empty());
  ASSERT_EQ(2u, g_wlan_pdev_state.oui_used);
  EXPECT_EQ(4u, g_wlan_pdev_state.oui_capacity);
  EXPECT_EQ(1u << 3, g_wlan_pdev_state.oui[0].actions);
  EXPECT_EQ(0xfc, g_wlan_pdev_state.oui[1].mac_mask);
  // The same rule under another action shares its slot.
  EXPECT_TRUE(Send(build_pdev_vendor_oui(5, 4, {r1})).empty());
  EXPECT_EQ(2u, g_wlan_pdev_state.oui_used);
  EXPECT_EQ((1u << 3) | (1u << 5), g_wlan_pdev_state.oui[0].actions);

  // Refused: the table would overflow, an OUI of 6 bytes, data of 21
  // bytes, more records than sent, 11 records, an action id of 32.
  const OuiRule long_oui{{1, 2, 3, 4, 5, 6}, {}, {}, {}, 0, {}};
  const OuiRule long_data{{1}, std::vector<uint8_t>(21, 7), {}, {}, 0, {}};
  EXPECT_TRUE(Send(build_pdev_vendor_oui(1, 4, {r2, r2, r2})).empty());
  EXPECT_TRUE(Send(build_pdev_vendor_oui(1, 4, {long_oui})).empty());
  EXPECT_TRUE(Send(build_pdev_vendor_oui(1, 4, {long_data})).empty());
  EXPECT_TRUE(Send(build_pdev_vendor_oui(1, 4, {r2}, 2)).empty());
  EXPECT_TRUE(Send(build_pdev_vendor_oui(1, 4, std::vector<OuiRule>(11, r2))).empty());
  EXPECT_TRUE(Send(build_pdev_vendor_oui(32, 4, {r2})).empty());
  EXPECT_EQ(2u, g_wlan_pdev_state.oui_used);
  EXPECT_EQ(0u, g_wlan_pdev_state.oui[1].actions & (1u << 1));
  ExpectClean();
}

TEST_F(PdevWmi, PreferredChannelListMustMatchTheSupportedList) {
  // The supported list: a scan channel table of 16 channels.
  std::vector<wmi_host::ScanChan> table;
  for (uint32_t i = 0; i < 16; ++i) table.push_back({5180 + 20 * i});
  EXPECT_TRUE(Send(wmi_host::build_scan_chan_list(table)).empty());
  std::vector<std::pair<uint32_t, uint32_t>> chans;
  for (uint32_t i = 0; i < 16; ++i) chans.push_back({5180 + 20 * i, i % 3 == 0 ? 4u : i % 2});
  EXPECT_TRUE(Send(build_pdev_set_pcl(0, chans)).empty());
  const wlan_pdev_state& s = g_wlan_pdev_state;
  EXPECT_EQ(16u, s.pcl_total);
  EXPECT_EQ(5u, s.pcl_count[0] + 0u);   // even i not divisible by 3: 2, 4, 8, 10, 14
  EXPECT_EQ(5u, s.pcl_count[1] + 0u);   // 1, 5, 7, 11, 13
  EXPECT_EQ(6u, s.pcl_count[4] + 0u);
  EXPECT_EQ(10u, s.pcl_first[4] + 0u);
  EXPECT_EQ(5200u, s.pcl_chans[5]);     // the first channel of group 1

  chans.pop_back();
  EXPECT_TRUE(Send(build_pdev_set_pcl(0, chans)).empty());
  EXPECT_TRUE(Send(build_pdev_set_pcl(0, chans, 16)).empty());
  EXPECT_EQ(16u, s.pcl_total);
  EXPECT_TRUE(sim::diag_contains("pdev channel list: 15 channels (15 sent), 16 supported: refused"));
  ExpectClean();
}

// ---- the device timer -------------------------------------------------------------------

TEST_F(PdevWmi, DeviceTimerArmsForAtMost65535SecondsAndTheHostTimeBase) {
  EXPECT_TRUE(Send(build_pdev_timer(70000)).empty());
  Advance(65534u * 1000u);
  EXPECT_TRUE(wmi->take_events().empty());
  Advance(1000);
  const auto ev = wmi->take_events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, parse_pdev_timer(ev[0]).value_or(0));
  // The host's time base: elapsed time counts from it; a non-zero flag leaves it.
  Send(build_pdev_host_time_base(0, 0x100000000ull));
  Advance(250);
  Send(build_pdev_host_time_base(1, 5));
  EXPECT_EQ(0x100000000ull + 250, wlan_dev_get_elapsed_time());
  // 0 only disarms.
  EXPECT_TRUE(Send(build_pdev_timer(5)).empty());
  EXPECT_TRUE(Send(build_pdev_timer(0)).empty());
  Advance(10000);
  EXPECT_TRUE(wmi->take_events().empty());
  ExpectClean();
}

// The receive hash command programs every MAC's Toeplitz registers from its
// sixteen words: four control words to +0x1B264..+0x1B270, ten key words to
// +0x1B274..+0x1B298, the low bytes of the two select words to bits 0-7 and
// 8-15 of +0x1B29C; the MAC keeps the configuration (hash on) for its reset.
TEST_F(PdevWmi, ReceiveHashProgramsTheToeplitzRegistersOfEveryMac) {
  std::array<uint32_t, 16> cfg{};
  for (uint32_t i = 0; i < 4; ++i) cfg[i] = 0xc0de0000u + i;
  cfg[4] = 0x123456abu;
  for (uint32_t i = 0; i < 10; ++i) cfg[5 + i] = 0x6d5a0000u + 0x1111u * i;
  cfg[15] = 0xfedcba3cu;
  for (uint32_t m = 0; m < 2; ++m) sim::hw::poke(sim::hw::win(Pdev(m)->mac_ctx->mac_regs + 0x1b29c), 0xffff0000u);
  EXPECT_TRUE(Send(build_pdev_rx_hash(cfg)).empty());
  for (uint32_t m = 0; m < 2; ++m) {
    ASSERT_NE(nullptr, Pdev(m)) << m;
    auto reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(Pdev(m)->mac_ctx->mac_regs + off)); };
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(0xc0de0000u + i, reg(0x1b264 + 4 * i)) << m << " control " << i;
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(0x6d5a0000u + 0x1111u * i, reg(0x1b274 + 4 * i)) << m << " key " << i;
    EXPECT_EQ(0x3cabu, reg(0x1b29c)) << m;
    EXPECT_EQ(1u, g_whal_rx_cfg_shadow[Pdev(m)->mac_ctx->mac_id].toeplitz_enabled) << m;
  }
  EXPECT_EQ(0, pm_wal_client_held(0) + pm_wal_client_held(1)) << "the power request ends with the command";
  ExpectClean();
}

// The regulatory domain (0x4001: pdev id, domain, CTL 2.4 GHz, CTL 5 GHz)
// reaches the board data with the CTL groups 5 GHz first.
TEST_F(PdevWmi, RegulatoryDomainReachesTheBoardDataFiveGigahertzFirst) {
  EXPECT_TRUE(
      Send(build_cmd(wmi_host::WMI_PDEV_SET_REGDOMAIN_CMDID, TlvWriter().struc(0x380, {0, 0x37, 0x10, 0x30}).bytes()))
          .empty());
  EXPECT_EQ(0x37u, halphy_bdf_ctx.reg_domain);
  EXPECT_EQ(0x30u, halphy_bdf_ctx.ctl_group_5g);
  EXPECT_EQ(0x10u, halphy_bdf_ctx.ctl_group_2g);
  ExpectClean();
}

// The DSCP-to-TID map (0x4009: pdev index, then 64 TIDs in a word array)
// reaches the classification of every MAC for pdev id 0, of one MAC for 1
// or 2; a map of fewer than 64 values, or one with a TID above 7, is refused
// whole.
TEST_F(PdevWmi, DscpMapReachesTheTransmitPathOfTheAddressedMacs) {
  const auto map = [](uint32_t pdev_id, uint32_t n, uint32_t div, uint32_t bad = 64) {
    std::vector<uint32_t> tids(n);
    for (uint32_t i = 0; i < n; ++i) tids[i] = i == bad ? 8 : i / div;
    return build_cmd(wmi_host::WMI_PDEV_SET_DSCP_TID_MAP_CMDID,
                     TlvWriter().struc(0x384, {pdev_id}).array_u32(tids).bytes());
  };
  // DSCP 40 of each MAC's map, as the classification reads it.
  const auto tid40 = [](uint32_t m) { return (uint32_t)wal_tx_de_pdev_of(Pdev(m))->dscp_map[40]; };
  EXPECT_EQ(0u, tid40(0));
  EXPECT_EQ(0u, tid40(1));
  EXPECT_TRUE(Send(map(0, 64, 8)).empty());  // DSCP i -> TID i / 8 on both MACs
  EXPECT_EQ(5u, tid40(0));
  EXPECT_EQ(5u, tid40(1));
  EXPECT_TRUE(Send(map(2, 64, 16)).empty());  // pdev id 2: the second MAC only, DSCP i -> TID i / 16
  EXPECT_EQ(5u, tid40(0));
  EXPECT_EQ(2u, tid40(1));
  EXPECT_TRUE(Send(map(1, 63, 16)).empty());
  EXPECT_TRUE(Send(map(1, 64, 16, 3)).empty());  // DSCP 3 -> TID 8: refused
  EXPECT_EQ(5u, tid40(0));
  EXPECT_TRUE(sim::diag_contains("DSCP-to-TID map: 63 values, 64 needed, refused"));
  EXPECT_TRUE(sim::diag_contains("wal_tx_de_setup_dscp_mapping: DSCP 3 maps to TID 8, map refused"));
  ExpectClean();
}

// The lower MAC's SoC attach clears the always-on power manager's kind-3
// bit (0x100000) that the platform's bring-up set, and leaves kind 2
// (0x80000) and bit 0 alone.
TEST_F(PdevWmi, SocAttachClearsTheAlwaysOnKindThreeBit) {
  const uint32_t aon = sim::hw::peek(0xA5650000u);
  EXPECT_EQ(0u, aon & 0x100000u);
  EXPECT_EQ(0x80000u, aon & 0x80000u);
  EXPECT_EQ(1u, aon & 1u);
}

// ---- thermal ------------------------------------------------------------------------------

TEST_F(PdevWmi, TemperatureWindowReportsReadingsOutsideIt) {
  EXPECT_TRUE(Send(build_thermal_window(20, 80, 1)).empty());
  std::vector<int32_t> reported;
  for (int32_t t : {79, 80, 81, 85, 21, 20, 19}) {
    OnRt([t] { interim_wal_temperature_sample(t); });
    wmi->pump();
    for (const auto& e : wmi->take_events()) reported.push_back(parse_thermal_temperature(e).value_or(-1000));
  }
  EXPECT_EQ((std::vector<int32_t>{81, 85, 19}), reported);
  // A window is kept when 0 <= lower <= upper <= 255; anything else gives
  // the full window 0 to 255 even when enabling.
  const struct {
    int32_t lower, upper;
    int32_t want_lower, want_upper;
  } kWindows[] = {{-1, 50, 0, 255},  {0, 50, 0, 50},   {1, 50, 1, 50},    {30, 255, 30, 255}, {30, 256, 0, 255},
                  {30, 254, 30, 254}, {40, 40, 40, 40}, {41, 40, 0, 255}, {40, 41, 40, 41}};
  for (const auto& w : kWindows) {
    EXPECT_TRUE(Send(build_thermal_window(w.lower, w.upper, 1)).empty());
    EXPECT_EQ(w.want_lower, g_wlan_thermal_ctx->lower) << w.lower << " " << w.upper;
    EXPECT_EQ(w.want_upper, g_wlan_thermal_ctx->upper) << w.lower << " " << w.upper;
  }
  EXPECT_TRUE(Send(build_thermal_window(-1, 50, 1)).empty());
  // Enable 2 reports the temperature now (the last reading).
  const auto ev = Send(build_thermal_window(0, 0, 2));
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(19, parse_thermal_temperature(ev[0]).value_or(-1));
  // Reporting takes the enable word as it comes: 3 enables it too, 0 stops it.
  for (const auto& [enable, reports] : {std::pair<uint32_t, size_t>{3, 1}, {0, 0}}) {
    EXPECT_TRUE(Send(build_thermal_window(20, 80, enable)).empty());
    OnRt([] { interim_wal_temperature_sample(90); });
    wmi->pump();
    EXPECT_EQ(reports, wmi->take_events().size()) << "enable " << enable;
  }
  ExpectClean();
}

// Host mitigation of 100 ms with 30 % off on MAC 0: held by the throughput
// watch until traffic runs, then the peers of the up vdev are paused for
// 30 ms and released for 70 ms, in virtual time.
TEST_F(PdevWmi, MitigationPausesAndReleasesThePeersInVirtualTime) {
  VdevWithPeer(0, 0);
  wlan_thermal_pdev& t = g_wlan_thermal_ctx->mac[0];
  EXPECT_TRUE(Send(build_thermal_mitigation(1, 1, 100, 30)).empty());
  EXPECT_EQ(WLAN_THERMAL_ST_HELD, t.state);
  EXPECT_FALSE(DynSchOn(0));
  ASSERT_NE(nullptr, XputRequester());
  EXPECT_EQ(0u, PeerPauses());

  OnRt([] { XputReport(1, 100); });
  EXPECT_EQ(WLAN_THERMAL_ST_ON, t.state);
  EXPECT_EQ(30u, t.applied_off);
  Advance(69);
  EXPECT_EQ(0u, PeerPauses());
  Advance(1);
  EXPECT_EQ(1u, PeerPauses());
  EXPECT_EQ(1, PeersPaused());
  Advance(29);
  EXPECT_EQ(0u, PeerReleases());
  Advance(1);
  EXPECT_EQ(1u, PeerReleases());
  EXPECT_EQ(0, PeersPaused());
  Advance(69);
  EXPECT_EQ(1u, PeerPauses());
  Advance(1);  // the next 70 ms on-phase ends
  EXPECT_EQ(2u, PeerPauses());
  Advance(30);
  EXPECT_EQ(2u, PeerReleases());
  EXPECT_EQ(2u, g_wal_tx_pause_stats.peer_pause_calls);

  // The same request again changes nothing; low throughput holds it and
  // releases the peers.
  Send(build_thermal_mitigation(1, 1, 100, 30));
  OnRt([] { XputReport(1, 100); });
  EXPECT_TRUE(sim::diag_contains("Mitigation enable: No change in config, return"));
  OnRt([] { XputReport(0, 0); });
  EXPECT_EQ(WLAN_THERMAL_ST_HELD, t.state);
  EXPECT_EQ(0, PeersPaused());
  const uint32_t pauses = PeerPauses();
  Advance(500);
  EXPECT_EQ(pauses, PeerPauses());
  OnRt([] { XputReport(1, 100); });
  EXPECT_EQ(WLAN_THERMAL_ST_ON, t.state);
  OnRt([] { XputReport(2, 0); });  // idle holds it as well
  EXPECT_EQ(WLAN_THERMAL_ST_HELD, t.state);
  EXPECT_EQ(0, PeersPaused());

  // A disable is served whatever its values: back to idle with the defaults.
  EXPECT_TRUE(Send(build_thermal_mitigation(1, 0, 0, 500)).empty());
  EXPECT_EQ(WLAN_THERMAL_ST_IDLE, t.state);
  EXPECT_EQ(0u, t.clients);
  EXPECT_EQ(100u, t.host_period);
  EXPECT_TRUE(DynSchOn(0));
  EXPECT_EQ(nullptr, XputRequester());
  ExpectClean();
}

// The thermal pause reaches every peer row of the vdev except one whose
// delete waits for the lower MAC's confirmation, and no other vdev's peers.
TEST_F(PdevWmi, ThermalPauseSkipsPeersBeingDeleted) {
  VdevWithPeer(0, 0);
  VdevWithPeer(1, 0);
  const uint8_t second[6] = {0x02, 0x0a, 0, 0, 0x30, 0};
  (void)Send(build_peer_create(0, second, 0));
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF,
                                                    [](void*, uint32_t, uint64_t, void*, void*) {});
  (void)Send(build_peer_delete(0, second));
  const uint32_t pauses = PeerPauses(), releases = PeerReleases();
  OnRt([] { wlan_vdev_pause_peers(g_wlan_dev->vdevs[0], 42, 0xffff, 1); });
  EXPECT_EQ(pauses + 1, PeerPauses());
  OnRt([] { wlan_vdev_pause_peers(g_wlan_dev->vdevs[0], 42, 0xffff, 0); });
  EXPECT_EQ(releases + 1, PeerReleases());
  ExpectClean();
}

// A host enable with period 0 or more than 100 % off is refused; pdev id 3
// names no MAC of the two; two home channels make the period 50 ms.
TEST_F(PdevWmi, MitigationRefusalsAndTheTwoHomeChannelRule) {
  VdevWithPeer(0, 0);
  wlan_thermal_pdev& t = g_wlan_thermal_ctx->mac[0];
  Send(build_thermal_mitigation(1, 1, 0, 30));
  Send(build_thermal_mitigation(1, 1, 100, 101));
  EXPECT_EQ(0u, t.clients);
  EXPECT_TRUE(sim::diag_contains("thermal mitigation: period 0 ms, off 30 %: refused"));
  Send(build_thermal_mitigation(3, 1, 100, 30));
  EXPECT_TRUE(sim::diag_contains("Invalid config : mac_id = 2"));
  EXPECT_EQ(0u, g_wlan_thermal_ctx->mac[1].clients);
  // The off time is period x percent / 100 ms; pdev id 2 is the second MAC.
  const struct {
    uint32_t pdev, period, percent, off;
  } kOff[] = {{1, 200, 50, 100}, {1, 250, 99, 247}, {1, 1, 1, 0}, {1, 150, 100, 150}, {2, 300, 7, 21}};
  for (const auto& r : kOff) {
    SCOPED_TRACE(testing::Message() << r.pdev << " " << r.period << " " << r.percent);
    wlan_thermal_pdev& m = g_wlan_thermal_ctx->mac[r.pdev - 1];
    Send(build_thermal_mitigation(r.pdev, 1, r.period, r.percent));
    EXPECT_EQ(1u << WLAN_THERMAL_CLIENT_HOST, m.clients);
    EXPECT_EQ(r.period, m.host_period);
    EXPECT_EQ(r.off, m.host_off);
    Send(build_thermal_mitigation(r.pdev, 0, 0, 0));
    EXPECT_EQ(0u, m.clients);
  }
  EXPECT_EQ(0u, g_wlan_thermal_ctx->mac[0].clients | g_wlan_thermal_ctx->mac[1].clients);

  // Two monitor vdevs (no beacons to align to) beside vdev 0's 2412 MHz on
  // MAC 0, which serves both bands in the single-MAC mode: two home channels.
  VdevUp(1, 0, kVdevMonitor, 5180);
  VdevUp(2, 0, kVdevMonitor, 2412);
  ASSERT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, 0));
  Send(build_thermal_mitigation(1, 1, 100, 39));  // 39 ms of 100: 39 x 50 / 100 = 19 of 50
  OnRt([] { XputReport(1, 100); });
  EXPECT_EQ(50u, t.applied_period);
  EXPECT_EQ(19u, t.applied_off);
  Advance(30);
  EXPECT_EQ(0u, PeerPauses());
  Advance(1);  // the 31 ms on-phase ends
  EXPECT_EQ(1u, PeerPauses());
  ExpectClean();
}

// Flow-control events of the lower MAC are clients 1 to 3 (and 4); client 1
// starts in the off phase; a MAC in power save holds the mitigation.
TEST_F(PdevWmi, FlowControlAndPowerSaveOfTheLowerMac) {
  VdevWithPeer(0, 1);
  wlan_thermal_pdev& t = g_wlan_thermal_ctx->mac[1];
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_FLOW_CTRL, 23, 2); });  // only 1 enables
  EXPECT_EQ(0u, t.clients);
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_FLOW_CTRL, 1, 1); });
  EXPECT_EQ(1u << WLAN_THERMAL_CLIENT_CFCM_1, t.clients);
  EXPECT_EQ(WLAN_THERMAL_ST_OFF, t.state);
  EXPECT_EQ(1u, PeerPauses());
  Advance(50);
  EXPECT_EQ(1u, PeerReleases());
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_FLOW_CTRL, 7, 1); });
  EXPECT_TRUE(sim::diag_contains("Invalid CFCM client"));

  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_POWER_SAVE, 0, 1); });
  EXPECT_EQ(WLAN_THERMAL_ST_HELD, t.state);
  const uint32_t pauses = PeerPauses();
  Advance(300);
  EXPECT_EQ(pauses, PeerPauses());
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_POWER_SAVE, 0, 2); });
  EXPECT_EQ(WLAN_THERMAL_ST_OFF, t.state);
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_POWER_SAVE, 0, 3); });
  EXPECT_EQ(WLAN_THERMAL_ST_HELD, t.state);
  EXPECT_TRUE(t.hold & WLAN_THERMAL_HOLD_PS);
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_POWER_SAVE, 0, 2); });
  EXPECT_EQ(WLAN_THERMAL_ST_OFF, t.state);
  OnRt([] { interim_wal_pdev_raise_event(1, WLAN_THERMAL_EV_FLOW_CTRL, 1, 0); });
  EXPECT_EQ(WLAN_THERMAL_ST_IDLE, t.state);
  EXPECT_EQ(0, PeersPaused());
  ExpectClean();
}

// ---- the device unit test ------------------------------------------------------------------

TEST_F(PdevWmi, DeviceUnitTestSetsChainmaskParameters) {
  Send(build_unit_test(0, 0, 1, {12, 9}));   // test 12: parameter 73 for every MAC
  EXPECT_EQ(9, g_wlan_chainmask_ovrd->b.entry[0][0][0]);
  EXPECT_EQ(9, g_wlan_chainmask_ovrd->b.entry[1][0][0]);
  Send(build_unit_test(0, 0, 2, {8, 1, 0x55}));  // lower-MAC parameter 53 of MAC 1
  EXPECT_EQ(0x55u, g_whal_reset_shadow[1].cfg_word);  // programmed into MAC 1
  ExpectClean();
}

// The host's resource-manager commands through WMI: quotas for the two home
// channels of MAC 0, a count of 3 refused, the dynamic scheduler switched
// off for pdev 1 (MAC 0) and a pdev id of 3 changing nothing, then a latency.
TEST_F(PdevWmi, ResourceManagerCommandsSetQuotasAndDynamicScheduling) {
  VdevUp(1, 0, kVdevMonitor, 5180);
  VdevUp(2, 0, kVdevMonitor, 5200);
  resmgr_ch_param ch[2] = {};
  const auto quotas = [&] {
    EXPECT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, 0, ch, 0));
    return std::vector<uint32_t>{ch[0].value, ch[1].value};
  };
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), quotas());
  EXPECT_TRUE(Send(build_resmgr_chan_time_quota({{5180, 30}, {5200, 70}})).empty());
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), quotas());
  Send(build_resmgr_chan_time_quota({{5180, 50}, {5200, 50}}, 3));
  Send(build_resmgr_chan_time_quota({{5180, 40}, {5200, 40}}));
  EXPECT_EQ((std::vector<uint32_t>{30, 70}), quotas());
  EXPECT_TRUE(DynSchOn(0));
  Send(build_resmgr_dyn_sch_enable(0, 3));
  EXPECT_TRUE(DynSchOn(0));
  Send(build_resmgr_dyn_sch_enable(0, 1));
  EXPECT_FALSE(DynSchOn(0));
  EXPECT_TRUE(DynSchOn(1));
  Send(build_resmgr_dyn_sch_enable(1, 0));
  EXPECT_TRUE(DynSchOn(0));
  // A latency on one of the two home channels (no group owner): the quotas
  // split 50/50 and the dynamic scheduler stops while it is asked.
  Send(build_resmgr_chan_latency({{5180, 20}}));
  resmgr_ch_param lat[2] = {};
  ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, 0, lat, 2));
  EXPECT_EQ(20u, lat[0].value);
  EXPECT_EQ((std::vector<uint32_t>{50, 50}), quotas());
  EXPECT_FALSE(DynSchOn(0));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
