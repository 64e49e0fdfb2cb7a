// Vdev pause and unpause on a booted firmware: the sequences of pauses and
// unpauses by several modules with the callbacks each one hears, a
// station's power-save and lower-MAC paths, an access point's beacon hold
// and its lower-MAC pause with and without a completion, the requester bits
// and the decay of the traffic-adapted times.
#include <cstring>
#include <string>
#include <vector>

#include "support/pm_arbiter_probe.h"
#include "e2e_wmi_fixture.h"
#include "os/module_id_map.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_pause.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_p2p.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_peer_api.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

std::vector<std::string> g_calls;
void Cb(wlan_vdev*, void* arg, uint32_t status) {
  g_calls.push_back(std::to_string((uintptr_t)arg) + ":" + std::to_string(status));
}
// Station power-save parameter 9 (the sleep timer of the paused state) of vdev 0.
uint32_t PsParam9() { return wlan_ps_sta_get_param(wlan_ps_sta_get_instance(E2EWmi::vdev(0)), 9); }

class VdevPause : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    g_calls.clear();
  }
  void Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    (void)wmi->take_events();
  }
  VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    return s;
  }
  void UpStation(uint32_t id) {
    Cmd(build_vdev_create(id, kVdevSta, 0, kMac));
    Cmd(build_vdev_start(id, StartOn(2412)));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
    // These tests play the power-save engine's completions themselves
    // (wlan_vdev_ps_paused, _unpaused): its own reports stay with it.
    RunOn(WLAN_THREAD_RT, [id] { wlan_ps_sta_get_instance(vdev(id))->pause_report = nullptr; });
  }
  void UpAp(uint32_t id, uint32_t subtype = 0) {
    Cmd(build_vdev_create(id, kVdevAp, subtype, kMac));
    Cmd(build_vdev_start(id, StartOn(2412)));
    Cmd(build_vdev_up(id, 0, kMac));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  static uint32_t Pause(uint32_t id, uint32_t module, uint32_t timeout = 100) {
    uint32_t rc = 0xdead;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_vdev_pause(vdev(id), timeout, module, Cb, (void*)(uintptr_t)module); });
    return rc;
  }
  static uint32_t Unpause(uint32_t id, uint32_t module) {
    uint32_t rc = 0xdead;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_vdev_unpause(vdev(id), module, Cb, (void*)(uintptr_t)module); });
    return rc;
  }
  static bool BeaconsHeld(uint32_t id) { return vdev(id)->pz.bcn_flags & WLAN_VDEV_PZ_BCN_STOPPED; }
  static bool WalHolds(uint32_t id) {
    return vdev(id)->wal->tx_pause_bitmap & (1u << module_id_to_pause_id(WLAN_VDEV_PAUSE_WAL_MODULE));
  }
};

// ---- station sequences ---------------------------------------------------------------------

// One step of a sequence: an operation, its module, the result it gives and
// the callbacks heard by the end of the step ("module:status").
enum Op { kPause, kUnpause, kPsPaused, kPsResumed };
struct Step {
  Op op;
  uint32_t module;
  uint32_t rc;
  std::vector<std::string> calls;
};
struct Sequence {
  const char* name;
  int32_t ps_pause, ps_unpause;   // what station power save answers
  std::vector<Step> steps;
};

// A station paused through power save: while the first pause is pending a
// second pauser waits (24), once it took effect a third one is answered at
// once; unpausing a module that never paused returns 24 while others hold;
// the last unpause waits for power save's resume, whose status every
// waiting requester hears.
TEST_F(VdevPause, StationSequencesCallEachRequesterOnce) {
  const std::vector<Sequence> seqs = {
      {"async power save",
       24,
       24,
       {{kPause, 1, 24, {}},
        {kPause, 2, 24, {}},
        {kPsPaused, 0, 0, {"1:0", "2:0"}},
        {kPause, 3, 0, {"1:0", "2:0", "3:0"}},
        {kUnpause, 1, 24, {"1:0", "2:0", "3:0"}},
        {kUnpause, 4, 24, {"1:0", "2:0", "3:0"}},
        {kUnpause, 2, 24, {"1:0", "2:0", "3:0"}},
        {kUnpause, 3, 24, {"1:0", "2:0", "3:0"}},
        {kPsResumed, 0, 0, {"1:0", "2:0", "3:0", "1:7", "4:7", "2:7", "3:7"}}}},
      {"unpause of a running vdev", 0, 0, {{kUnpause, 5, 0, {"5:0"}}}},
      {"unpause before the pause took effect",
       24,
       24,
       {{kPause, 1, 24, {}},
        {kPause, 2, 24, {}},
        {kUnpause, 1, 24, {}},
        {kPsPaused, 0, 0, {"2:0"}},
        {kUnpause, 2, 24, {"2:0"}},
        {kPsResumed, 0, 0, {"2:0", "1:7", "2:7"}}}},
      {"pause and unpause while the resume is under way",
       24,
       24,
       {{kPause, 1, 24, {}},
        {kPsPaused, 0, 0, {"1:0"}},
        {kUnpause, 1, 24, {"1:0"}},
        {kUnpause, 3, 24, {"1:0"}},
        {kPause, 3, 24, {"1:0"}},
        {kUnpause, 4, 24, {"1:0"}},
        {kPsResumed, 0, 0, {"1:0", "1:7", "4:7"}},
        {kPsPaused, 0, 0, {"1:0", "1:7", "4:7", "3:0"}},
        {kUnpause, 3, 24, {"1:0", "1:7", "4:7", "3:0"}},
        {kPsResumed, 0, 0, {"1:0", "1:7", "4:7", "3:0", "3:7"}}}},
  };
  UpStation(0);
  for (const auto& s : seqs) {
    SCOPED_TRACE(s.name);
    g_calls.clear();
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      SCOPED_TRACE(i);
      if (st.op == kPause) {
        EXPECT_EQ(st.rc, Pause(0, st.module));
      } else if (st.op == kUnpause) {
        EXPECT_EQ(st.rc, Unpause(0, st.module));
      }
      if (st.op == kPsPaused)
        RunOn(WLAN_THREAD_RT, [] {
          wlan_vdev_ps_record r = {0, 100, 100, 0, 0};
          wlan_vdev_ps_paused(vdev(0), &r);
        });
      if (st.op == kPsResumed)
        RunOn(WLAN_THREAD_RT, [] {
          wlan_vdev_ps_record r = {0, 0, 0, 7, 0};
          wlan_vdev_ps_unpaused(vdev(0), &r);
        });
      EXPECT_EQ(st.calls, g_calls);
    }
    // Every sequence ends with the vdev running and no node left.
    EXPECT_EQ(0u, vdev(0)->pause_bitmap);
    EXPECT_EQ(nullptr, vdev(0)->pz.pause_cb_list.head);
    EXPECT_EQ(nullptr, vdev(0)->pz.unpause_cb_list.head);
    EXPECT_EQ(0u, wlan_vdev_is_paused(vdev(0)));
  }
  // Without a time-out power save is given 1000 ms.
  Pause(0, 1, 0);
  EXPECT_EQ(1000000u, wlan_ps_sta_get_instance(vdev(0))->pause_us) << "1000 ms, in microseconds";
  ExpectClean();
}

// A roaming station (or a module of the roaming pair) takes the lower-MAC
// path: paused at once with the pause pending; the unpause then waits for
// the lower MAC's resume. With traffic adaptation the scheduler's shared
// timing value becomes 8000 and a MAC shared by two channels gives the
// station's 75 and the other 25; power save is not asked.
TEST_F(VdevPause, RoamingStationPausesTheLowerMac) {
  UpStation(0);
  const uint32_t mac = vdev(0)->mac_id;
  // An access point on 2437 makes the MAC's second home channel (50/50).
  const uint8_t ap_mac[6] = {0x02, 0x0c, 0, 0, 0x01, 0x01};
  Cmd(build_vdev_create(1, kVdevAp, 0, ap_mac));
  Cmd(build_vdev_start(1, StartOn(2437)));
  ASSERT_EQ(mac, vdev(1)->mac_id);
  resmgr_ch_param ch[2] = {};
  ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, mac, ch, 0));
  EXPECT_EQ(50u, ch[0].value);
  EXPECT_EQ(50u, ch[1].value);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_set_roam_flag(vdev(0));
    vdev(0)->pz.flag_word |= WLAN_VDEV_PZ_TRAFFIC_ADAPT;
  });
  EXPECT_EQ(0u, Pause(0, 3));
  EXPECT_EQ(std::vector<std::string>{"3:0"}, g_calls);
  EXPECT_TRUE(vdev(0)->pz.flag_word & WLAN_VDEV_PZ_PENDING);
  EXPECT_TRUE(WalHolds(0));
  EXPECT_EQ(8000u, channel_mgr_prot_time()) << "the switch's CTS-to-self protection";
  ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, mac, ch, 0));
  EXPECT_EQ(2412u, ch[0].chan);
  EXPECT_EQ(75u, ch[0].value);
  EXPECT_EQ(2437u, ch[1].chan);
  EXPECT_EQ(25u, ch[1].value);
  EXPECT_EQ(0u, wlan_ps_sta_get_instance(vdev(0))->pause_start) << "power save is not asked";
  EXPECT_EQ(24u, Unpause(0, 3));
  // The resume message ran within the idle wait.
  EXPECT_EQ((std::vector<std::string>{"3:0", "3:0"}), g_calls);
  EXPECT_FALSE(WalHolds(0));
  EXPECT_EQ(0u, wlan_vdev_is_paused(vdev(0)));
  EXPECT_FALSE(vdev(0)->pz.flag_word & WLAN_VDEV_PZ_PENDING);
  ExpectClean();
}

// ---- access point ---------------------------------------------------------------------------

// Module 17 holds an access point's beacons until it lets go, however the
// other modules come and go; the lower MAC's pause completes the first pause.
TEST_F(VdevPause, AccessPointBeaconsStayHeldWhileModule17Pauses) {
  UpAp(0);
  EXPECT_EQ(24u, Pause(0, 17));
  EXPECT_TRUE(BeaconsHeld(0));
  EXPECT_TRUE(WalHolds(0));
  EXPECT_EQ(std::vector<std::string>{"17:0"}, g_calls);  // the lower MAC completed it
  EXPECT_EQ(0u, Pause(0, 5));
  EXPECT_EQ(24u, Unpause(0, 5));
  EXPECT_TRUE(BeaconsHeld(0));
  EXPECT_EQ(24u, Unpause(0, 17));
  EXPECT_FALSE(BeaconsHeld(0));
  EXPECT_FALSE(WalHolds(0));
  EXPECT_EQ((std::vector<std::string>{"17:0", "5:0", "5:0", "17:0"}), g_calls);
  ExpectClean();
}

// An access point holds its beacons for every pause; under coexistence it
// keeps them, and releases the hold as soon as module 17 is gone.
TEST_F(VdevPause, BeaconHoldFollowsCoexistence) {
  UpAp(0);
  const struct {
    const char* name;
    uint32_t coex, module;
    bool held;
  } cases[] = {
      {"plain access point", 0, 5, true},
      {"coexistence", 1, 5, false},
      {"coexistence, module 17", 1, 17, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_set_ap_coex_flag(vdev(0), c.coex); });
    Pause(0, c.module);
    EXPECT_EQ(c.held, BeaconsHeld(0));
    Unpause(0, c.module);
    EXPECT_FALSE(BeaconsHeld(0));
  }
  // Coexistence: module 17 gone, module 5 still pausing: released.
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_set_ap_coex_flag(vdev(0), 1); });
  Pause(0, 17);
  Pause(0, 5);
  EXPECT_TRUE(BeaconsHeld(0));
  Unpause(0, 5);
  EXPECT_TRUE(BeaconsHeld(0));  // module 17 still holds
  Pause(0, 5);
  Unpause(0, 17);
  EXPECT_FALSE(BeaconsHeld(0));
  Unpause(0, 5);
  ExpectClean();
}

// A group owner with opportunistic power save (a CTWindow) keeps its beacons
// for pauses of modules other than 17; under the host's notice of absence it
// holds them, also past the unpause, until the host's NoA ends. The host
// sets both through its P2P commands.
TEST_F(VdevPause, GroupOwnerBeaconHoldFollowsItsPowerSave) {
  UpAp(0, WLAN_VDEV_SUBTYPE_P2P_GO);
  ASSERT_NE(nullptr, p2p_get_vdev_ctx(vdev(0)));
  const struct {
    const char* name;
    uint32_t ctwindow;  // 0: the host's NoA instead
    uint32_t module;
    bool held, held_after;
  } cases[] = {
      {"CTWindow 20", 20, 5, false, false},
      {"CTWindow 20, module 17", 20, 17, true, false},
      {"host NoA", 0, 5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ctwindow) {
      Cmd(build_p2p_set_oppps(0, 1, c.ctwindow));
      EXPECT_EQ(c.ctwindow, p2p_vdev_absence_state(vdev(0)));
    } else {
      // A continuous absence far ahead: nothing is absent during the case.
      Cmd(build_p2p_set_noa(0, 1, {{255, 20000, 102400, 2000000}}));
      EXPECT_EQ(0u, p2p_vdev_absence_state(vdev(0)));
    }
    Pause(0, c.module);
    EXPECT_EQ(c.held, BeaconsHeld(0));
    Unpause(0, c.module);
    EXPECT_EQ(c.held_after, BeaconsHeld(0));
    Cmd(build_p2p_set_oppps(0, 0, 0));
    Cmd(build_p2p_set_noa(0, 0, {}));
    // Without the NoA the next release lets them go.
    Pause(0, c.module);
    Unpause(0, c.module);
    EXPECT_FALSE(BeaconsHeld(0));
  }
  ExpectClean();
}

// A pause with time-out 0 asks the lower MAC without a completion: the pause
// timer completes it; one with a time-out hears the lower MAC first and the
// timer does nothing more.
TEST_F(VdevPause, AccessPointPauseWithoutCompletionEndsByTheTimer) {
  UpAp(0);
  EXPECT_EQ(24u, Pause(0, 4, 0));
  EXPECT_TRUE(WalHolds(0));
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(std::vector<std::string>{"4:0"}, g_calls);
  EXPECT_EQ(1u, wlan_vdev_is_paused(vdev(0)));
  Unpause(0, 4);
  g_calls.clear();
  EXPECT_EQ(24u, Pause(0, 4, 50));
  EXPECT_EQ(std::vector<std::string>{"4:0"}, g_calls);
  sim::clock_advance_us(100000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(std::vector<std::string>{"4:0"}, g_calls);
  ExpectClean();
}

// ---- requester bits and adapted times ----------------------------------------------------

// Requesters 1, 4 and 5 own bits 2, 1 and 0; others are ignored. The first
// bit set ends traffic adaptation: link time 12000, power-save parameter 9
// 6000, dynamic scheduling back on.
TEST_F(VdevPause, RequesterBitsEndTrafficAdaptation) {
  UpStation(0);
  const struct {
    uint32_t set, requester, bits;
  } steps[] = {{1, 1, 0x4}, {1, 4, 0x6}, {1, 5, 0x7}, {1, 2, 0x7}, {0, 4, 0x5}, {0, 1, 0x1}, {0, 5, 0x0}};
  for (const auto& s : steps) {
    RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_update_req_bitmap(vdev(0), s.set, s.requester); });
    EXPECT_EQ(s.bits, (vdev(0)->pz.flag_word & WLAN_VDEV_PZ_REQ_MASK) >> WLAN_VDEV_PZ_REQ_SHIFT) << s.requester;
  }
  RunOn(WLAN_THREAD_RT, [] {
    vdev(0)->pz.flag_word |= WLAN_VDEV_PZ_TRAFFIC_ADAPT;
    vdev(0)->pz.link_time = 4000;
    wlan_vdev_update_req_bitmap(vdev(0), 1, 5);
  });
  EXPECT_FALSE(vdev(0)->pz.flag_word & WLAN_VDEV_PZ_TRAFFIC_ADAPT);
  EXPECT_EQ(12000u, vdev(0)->pz.link_time);
  EXPECT_EQ(6000u, PsParam9());
  EXPECT_EQ(12000u, wlan_vdev_get_max_up_time_param(g_wlan_dev));
  ExpectClean();
}

// Ten power-save pauses with calm traffic move each adapted time a
// sixteenth of the way to the reported one (arithmetic shift).
TEST_F(VdevPause, CalmPowerSavePausesDecayTheAdaptedTimes) {
  UpStation(0);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_update_req_bitmap(vdev(0), 1, 1); });  // no adaptation
  int32_t a = WLAN_VDEV_ADAPT_TIME_A, b = WLAN_VDEV_ADAPT_TIME_B;
  for (int i = 0; i < 10; ++i) {
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev_ps_record r = {0, 1000, 500, 0, 0};
      wlan_vdev_ps_paused(vdev(0), &r);
    });
    a += (1000 - a) >> 4;
    b += (500 - b) >> 4;
    EXPECT_EQ((uint32_t)a, vdev(0)->pz.adapt_time_a) << i;
    EXPECT_EQ((uint32_t)b, vdev(0)->pz.adapt_time_b) << i;
  }
  EXPECT_EQ(10u, vdev(0)->pz.adapt_count);
  // A busy report raises them again (by 2000, at most the defaults).
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_ps_record r = {0, 8000, 5000, 0, 0};
    wlan_vdev_ps_paused(vdev(0), &r);
  });
  EXPECT_EQ(9000u, vdev(0)->pz.adapt_time_a);
  EXPECT_EQ(6000u, vdev(0)->pz.adapt_time_b);
  EXPECT_EQ(0u, vdev(0)->pz.adapt_count);
  EXPECT_EQ(12000u, vdev(0)->pz.link_time);  // 6000 + 2000 + 9000, clamped
  ExpectClean();
}

// ---- notifications, power-save events and helpers ----------------------------------------

std::vector<std::string> g_notifs;
void Notif(wlan_vdev*, wlan_vdev_event* ev, void*) {
  if (ev->code >= 8 && ev->code <= 10) g_notifs.push_back(std::to_string(ev->code) + "@" + std::to_string(ev->arg));
}

// The first pause delivers notification 8 with the channel, its taking
// effect 9 and the resume 10: through power save for a station, through
// the lower MAC or the pause timer for an access point.
TEST_F(VdevPause, NotificationsOfPauseAndResume) {
  UpStation(0);
  const uint8_t ap_mac[6] = {0x02, 0x0c, 0, 0, 0x01, 0x02};
  Cmd(build_vdev_create(1, kVdevAp, 0, ap_mac));
  Cmd(build_vdev_start(1, StartOn(2412)));
  Cmd(build_vdev_up(1, 0, ap_mac));
  ASSERT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  RunOn(WLAN_THREAD_RT, [] {
    ASSERT_EQ(0, wlan_vdev_register_notif_handler(vdev(0), Notif, nullptr));
    ASSERT_EQ(0, wlan_vdev_register_notif_handler(vdev(1), Notif, nullptr));
  });
  EXPECT_EQ(24u, Pause(0, 1));
  EXPECT_EQ(std::vector<std::string>{"8@2412"}, g_notifs);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_ps_record r = {0, 100, 100, 0, 0};
    wlan_vdev_ps_paused(vdev(0), &r);
  });
  EXPECT_EQ(24u, Unpause(0, 1));
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_ps_record r = {0, 0, 0, 0, 0};
    wlan_vdev_ps_unpaused(vdev(0), &r);
  });
  EXPECT_EQ((std::vector<std::string>{"8@2412", "9@2412", "10@2412"}), g_notifs);
  g_notifs.clear();
  EXPECT_EQ(24u, Pause(1, 4));
  EXPECT_EQ(24u, Unpause(1, 4));
  EXPECT_EQ((std::vector<std::string>{"8@2412", "9@2412", "10@2412"}), g_notifs);
  // Without a completion the timer delivers 9.
  g_notifs.clear();
  EXPECT_EQ(24u, Pause(1, 4, 0));
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<std::string>{"8@2412", "9@2412"}), g_notifs);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_unregister_notif_handler(vdev(0), Notif, nullptr);
    wlan_vdev_unregister_notif_handler(vdev(1), Notif, nullptr);
  });
  g_notifs.clear();
  ExpectClean();
}

// Power-save event 0 of a station with no requester bits starts traffic
// adaptation when b passes 6000 (link time 4000, parameter 9 0, the MAC's
// dynamic scheduler off for module 8 and quotas 75/25 on two channels);
// code 5, a requester bit or a P2P client (whose b counts 0) do not.
TEST_F(VdevPause, PowerSavePauseStartsTrafficAdaptation) {
  UpStation(0);
  const uint8_t ap_mac[6] = {0x02, 0x0c, 0, 0, 0x01, 0x01};
  Cmd(build_vdev_create(1, kVdevAp, 0, ap_mac));
  Cmd(build_vdev_start(1, StartOn(2437)));
  const uint32_t mac = vdev(0)->mac_id;
  ASSERT_EQ(mac, vdev(1)->mac_id);
  const struct {
    const char* name;
    uint32_t code, a, b, subtype, requester;
    bool adapt;
    uint32_t time_b;  // adapt_time_b after the event
  } cases[] = {
      {"b at 6000", 0, 100, 6000, 0, 0, false, 6000 + ((6000 - 6000) >> 4)},
      {"b past 6000", 0, 100, 6001, 0, 0, true, 6000},
      {"code 5", 5, 100, 7000, 0, 0, false, 6000},
      {"requester bit", 0, 100, 7000, 0, 5, false, 6000},
      {"P2P client", 0, 100, 7000, WLAN_VDEV_SUBTYPE_P2P_CLI, 0, false, 6000 - (6000 >> 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_param(wlan_ps_sta_get_instance(vdev(0)), 9, 0xdead); });
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(0);
      resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {{2412, 50}, {2437, 50}};
      wlan_dev_set_ch_param(g_wlan_dev, mac, ch, RESMGR_CH_PARAM_QUOTA, 2);
      wlan_dev_dyn_sch_en_dis(g_wlan_dev, mac, WLAN_VDEV_PAUSE_WAL_MODULE, 1);
      v->pz.flag_word = 0;
      v->pz.traffic_word = 0;
      v->pz.adapt_time_a = 9000;
      v->pz.adapt_time_b = 6000;
      v->pz.adapt_count = 0;
      v->pz.link_time = 12000;
      v->subtype = (uint8_t)c.subtype;
      if (c.requester) wlan_vdev_update_req_bitmap(v, 1, c.requester);
      wlan_vdev_ps_record r = {c.code, c.a, c.b, 0, 0};
      wlan_vdev_ps_paused(v, &r);
      v->subtype = 0;
    });
    const wlan_vdev* v = vdev(0);
    EXPECT_EQ(c.adapt, (v->pz.flag_word & WLAN_VDEV_PZ_TRAFFIC_ADAPT) != 0);
    EXPECT_EQ(c.time_b, v->pz.adapt_time_b);
    EXPECT_EQ(1u, wlan_vdev_is_paused(vdev(0)));
    EXPECT_EQ(c.b && !c.subtype, (v->pz.traffic_word & (1u << 24)) != 0);
    resmgr_ch_param ch[2] = {};
    ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, mac, ch, RESMGR_CH_PARAM_QUOTA));
    EXPECT_EQ(c.adapt ? 75u : 50u, ch[0].chan == 2412 ? ch[0].value : ch[1].value);
    EXPECT_EQ(c.adapt ? 25u : 50u, ch[0].chan == 2437 ? ch[0].value : ch[1].value);
    const resmgr_dyn_sch_ctxt* dyn = resmgr_get_ctxt()->ocm->dyn_sch[mac];
    ASSERT_NE(nullptr, dyn);
    EXPECT_EQ(c.adapt, (dyn->module_mask & (1u << module_id_to_pause_id(WLAN_VDEV_PAUSE_WAL_MODULE))) != 0);
    if (c.adapt) {
      EXPECT_EQ(4000u, v->pz.link_time);
      EXPECT_EQ(4000u, v->link->leave_time);
      EXPECT_EQ(0u, PsParam9());
    }
    RunOn(WLAN_THREAD_RT, [] {
      for (uint32_t r : {1u, 4u, 5u}) wlan_vdev_update_req_bitmap(vdev(0), 0, r);
    });
  }
  // Ending the adaptation turns the dynamic scheduler back on.
  RunOn(WLAN_THREAD_RT, [] {
    vdev(0)->pz.flag_word |= WLAN_VDEV_PZ_TRAFFIC_ADAPT;
    wlan_dev_dyn_sch_en_dis(g_wlan_dev, vdev(0)->mac_id, WLAN_VDEV_PAUSE_WAL_MODULE, 0);
    wlan_vdev_update_req_bitmap(vdev(0), 1, 4);
  });
  EXPECT_EQ(0u, resmgr_get_ctxt()->ocm->dyn_sch[mac]->module_mask &
                    (1u << module_id_to_pause_id(WLAN_VDEV_PAUSE_WAL_MODULE)));
  EXPECT_EQ(12000u, vdev(0)->link->leave_time);
  // Event 0's fifth word moves the running value in bits 16 to 23:
  // (old x (65536 - old) + old x value) / 65536, from 64 with 1000: 64.
  RunOn(WLAN_THREAD_RT, [] {
    vdev(0)->pz.traffic_word = 64u << 16;
    wlan_vdev_ps_record r = {0, 100, 0, 0, 1000};
    wlan_vdev_ps_paused(vdev(0), &r);
  });
  EXPECT_EQ(64u << 16, vdev(0)->pz.traffic_word);
  ExpectClean();
}

// The raise and the new link time of power-save event 0 (adapted times
// given before each event): a code other than 0 and 3 sets a to 9000; a
// raised time is the report plus 2000 (at most 6000 for b, 9000 for a);
// then b at most 6000, a within 2000 and 9000, the link time b + 2000 + a
// within 4000 and 12000 and parameter 9 b + 2000. The link is busy when a
// is 0, or b is not and a + b + 2000 passes the link time.
TEST_F(VdevPause, PowerSavePauseRaisesTheAdaptedTimes) {
  UpStation(0);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_update_req_bitmap(vdev(0), 1, 1); });  // no adaptation
  const struct {
    const char* name;
    uint32_t time_a, time_b, link_time;  // before
    uint32_t code, a, b;                 // the report
    uint32_t new_a, new_b, new_link, param9;
    bool busy;
  } cases[] = {
      {"code 1", 5000, 3000, 12000, 1, 100, 100, 9000, 3000, 12000, 5000, false},
      {"a below its floor", 500, 1000, 12000, 0, 0, 2000, 2000, 4000, 8000, 6000, true},
      {"b raised to its cap", 3000, 3000, 12000, 0, 100, 5000, 3000, 6000, 11000, 8000, false},
      {"a raised", 3000, 3000, 8000, 0, 6000, 1000, 8000, 3000, 12000, 5000, true},
      {"a + b + 2000 at the link time", 3000, 3000, 9000, 3, 6000, 1000, 8000, 3000, 12000, 5000, false},
      {"b 0 does not make busy", 3000, 3000, 4000, 0, 6000, 0, 8000, 3000, 12000, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(0);
      v->pz.adapt_time_a = c.time_a;
      v->pz.adapt_time_b = c.time_b;
      v->pz.link_time = c.link_time;
      v->link->flags &= ~RESMGR_LINK_F_CTS2S_B;
      wlan_vdev_ps_record r = {c.code, c.a, c.b, 0, 0};
      wlan_vdev_ps_paused(v, &r);
    });
    const wlan_vdev* v = vdev(0);
    EXPECT_EQ(c.new_a, v->pz.adapt_time_a);
    EXPECT_EQ(c.new_b, v->pz.adapt_time_b);
    EXPECT_EQ(c.new_link, v->pz.link_time);
    EXPECT_EQ(c.new_link, v->link->leave_time);
    EXPECT_EQ(c.param9, PsParam9());
    EXPECT_EQ(c.busy, (v->link->flags & RESMGR_LINK_F_CTS2S_B) != 0);
    EXPECT_EQ(0u, v->pz.adapt_count);
  }
  // Calm reports decay the times; the sixteenth in a row applies them.
  RunOn(WLAN_THREAD_RT, [] {
    vdev(0)->pz.adapt_time_a = 9000;
    vdev(0)->pz.adapt_time_b = 6000;
    vdev(0)->pz.link_time = 12000;
  });
  int32_t a = 9000, b = 6000;
  for (uint32_t i = 1; i <= 16; ++i) {
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev_ps_record r = {0, 1000, 500, 0, 0};
      wlan_vdev_ps_paused(vdev(0), &r);
    });
    a += (1000 - a) >> 4;
    b += (500 - b) >> 4;
    EXPECT_EQ(i == 16 ? 0u : i, vdev(0)->pz.adapt_count) << i;
    EXPECT_EQ(i == 16 ? (uint32_t)(b + 2000 + a) : 12000u, vdev(0)->pz.link_time) << i;
  }
  EXPECT_EQ((uint32_t)b + 2000, PsParam9());
  ExpectClean();
}

// The last unpause of a station paused through power save votes its
// requester awake; power-save event 0 with a pause still held lets it
// sleep. A power-save resume event while a lower-MAC pause is pending
// changes nothing. The pause's start time is that of the first
// asynchronous pause.
TEST_F(VdevPause, PowerSaveVotesAndPendingResume) {
  UpStation(0);
  const int32_t awake = pm_arbiter_holders();
  const auto resumed = [] {
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev_ps_record r = {1, 0, 0, 0, 0};
      wlan_vdev_ps_unpaused(vdev(0), &r);
    });
  };
  EXPECT_EQ(24u, Pause(0, 1));
  const uint32_t started = vdev(0)->pz.pause_start_time;
  EXPECT_NE(0u, started);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_ps_record r = {0, 100, 100, 0, 0};
    wlan_vdev_ps_paused(vdev(0), &r);
  });
  EXPECT_EQ(awake, pm_arbiter_holders());
  EXPECT_EQ(24u, Unpause(0, 1));
  EXPECT_EQ(awake + 1, pm_arbiter_holders());
  resumed();
  sim::clock_advance_us(5000);
  EXPECT_EQ(24u, Pause(0, 1));
  EXPECT_EQ(started, vdev(0)->pz.pause_start_time);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_ps_record r = {0, 100, 100, 0, 0};
    wlan_vdev_ps_paused(vdev(0), &r);
  });
  EXPECT_EQ(awake, pm_arbiter_holders());
  EXPECT_EQ(24u, Unpause(0, 1));
  EXPECT_EQ(awake + 1, pm_arbiter_holders());
  resumed();
  // Modules 27 and 28 pause a station through the lower MAC: a power-save
  // resume while that is pending is not theirs.
  for (uint32_t module : {27u, 28u}) {
    SCOPED_TRACE(module);
    g_calls.clear();
    const uint64_t asked = wlan_ps_sta_get_instance(vdev(0))->pause_start;
    EXPECT_EQ(0u, Pause(0, module));
    EXPECT_EQ(asked, wlan_ps_sta_get_instance(vdev(0))->pause_start) << "power save is not asked";
    EXPECT_TRUE(WalHolds(0));
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev_ps_record r = {0, 0, 0, 0, 0};
      wlan_vdev_ps_unpaused(vdev(0), &r);
    });
    EXPECT_EQ(1u, wlan_vdev_is_paused(vdev(0)));
    EXPECT_EQ(24u, Unpause(0, module));
    EXPECT_EQ(0u, wlan_vdev_is_paused(vdev(0)));
    EXPECT_EQ(std::to_string(module) + ":0", g_calls.back());
  }
  ExpectClean();
}

// The helpers: the coexistence flag only on an access point, module 6's
// pause, and the largest link time of the up vdevs (at most 12000).
TEST_F(VdevPause, HelpersReadTheirVdevs) {
  UpStation(0);
  const uint8_t other[6] = {0x02, 0x0c, 0, 0, 0x01, 0x03};
  Cmd(build_vdev_create(1, kVdevSta, 0, other));
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_set_ap_coex_flag(vdev(0), 1); });
  EXPECT_FALSE(vdev(0)->pz.flag_word & WLAN_VDEV_PZ_AP_COEX);
  const struct {
    uint32_t up_time, down_time, max;
  } cases[] = {{9000, 11000, 9000}, {12000, 4000, 12000}, {12001, 4000, 12000}, {4000, 0, 4000}};
  for (const auto& c : cases) {
    RunOn(WLAN_THREAD_RT, [&] {
      vdev(0)->pz.link_time = c.up_time;
      vdev(1)->pz.link_time = c.down_time;
    });
    EXPECT_EQ(c.max, wlan_vdev_get_max_up_time_param(g_wlan_dev)) << c.up_time;
  }
  for (uint32_t module : {6u, 7u}) {
    Pause(0, module);
    EXPECT_EQ(module == 6 ? 1u : 0u, wlan_vdev_is_module6_paused(vdev(0))) << module;
    Unpause(0, module);
    EXPECT_EQ(0u, wlan_vdev_is_module6_paused(vdev(0)));
  }
  ExpectClean();
}

// A station that shares its MAC with another channel splits the quotas
// 75/25 on a pause only while it adapts its traffic (quotas sum to 100, so
// an other channel at 25 already has the split).
TEST_F(VdevPause, PauseSplitsTheQuotaOnlyWhileAdapting) {
  UpStation(0);
  const uint8_t ap_mac[6] = {0x02, 0x0c, 0, 0, 0x01, 0x05};
  Cmd(build_vdev_create(1, kVdevAp, 0, ap_mac));
  Cmd(build_vdev_start(1, StartOn(2437)));
  const uint32_t mac = vdev(0)->mac_id;
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_set_roam_flag(vdev(0)); });  // the lower-MAC path
  const struct {
    const char* name;
    bool adapt;
    uint32_t own, other, new_own, new_other;
  } cases[] = {
      {"not adapting", false, 50, 50, 50, 50},
      {"adapting", true, 50, 50, 75, 25},
      {"adapting from 40/60", true, 40, 60, 75, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOn(WLAN_THREAD_RT, [&] {
      resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {{2412, c.own}, {2437, c.other}};
      wlan_dev_set_ch_param(g_wlan_dev, mac, ch, RESMGR_CH_PARAM_QUOTA, 2);
      if (c.adapt)
        vdev(0)->pz.flag_word |= WLAN_VDEV_PZ_TRAFFIC_ADAPT;
      else
        vdev(0)->pz.flag_word &= ~WLAN_VDEV_PZ_TRAFFIC_ADAPT;
    });
    EXPECT_EQ(0u, Pause(0, 3));
    resmgr_ch_param ch[2] = {};
    ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, mac, ch, RESMGR_CH_PARAM_QUOTA));
    EXPECT_EQ(c.new_own, ch[0].chan == 2412 ? ch[0].value : ch[1].value);
    EXPECT_EQ(c.new_other, ch[0].chan == 2437 ? ch[0].value : ch[1].value);
    EXPECT_EQ(24u, Unpause(0, 3));
  }
  ExpectClean();
}

// A type-0 vdev pauses through the lower MAC with the pause pending, and
// its last unpause waits for the lower MAC's resume.
TEST_F(VdevPause, IbssPausesAndResumesThroughTheLowerMac) {
  const uint8_t m[6] = {0x02, 0x0c, 0, 0, 0x01, 0x06};
  Cmd(build_vdev_create(1, kVdevIbss, 0, m));
  Cmd(build_vdev_start(1, StartOn(2412)));
  ASSERT_EQ(WLAN_VDEV_TYPE_IBSS, vdev(1)->type);
  EXPECT_EQ(24u, Pause(1, 4));
  EXPECT_TRUE(WalHolds(1));
  EXPECT_TRUE(vdev(1)->pz.flag_word & WLAN_VDEV_PZ_PENDING);
  EXPECT_EQ(std::vector<std::string>{"4:0"}, g_calls);
  EXPECT_EQ(24u, Unpause(1, 4));
  EXPECT_FALSE(WalHolds(1));
  EXPECT_EQ((std::vector<std::string>{"4:0", "4:0"}), g_calls);
  EXPECT_EQ(0u, wlan_vdev_is_paused(vdev(1)));
  ExpectClean();
}

// The vdev unit-test commands: 1 sets the aggregation size of the category
// in argument 1 (type flag 32: one category, nothing received), 2 a
// station's category limit (category 1 is the lower MAC's 2, direction 0);
// both only on a vdev that is not up. Too few arguments or a command of 7
// or more change nothing.
TEST_F(VdevPause, UnitTestCommandsOfTheVdev) {
  UpStation(0);
  const uint8_t other[6] = {0x02, 0x0c, 0, 0, 0x01, 0x07};
  Cmd(build_vdev_create(1, kVdevSta, 0, other));
  const struct {
    const char* name;
    uint8_t vdev;
    std::vector<uint32_t> args;
    int ampdu_ac;  // the category whose A-MPDU size becomes 20 (-1 none)
    int limit;     // the lower-MAC category whose direction-0 limit becomes 7 (-1 none)
  } cases[] = {
      {"aggregation of category 2", 1, {1, 2, 20}, 2, -1},
      {"aggregation on an up vdev", 0, {1, 2, 20}, -1, -1},
      {"category limit", 1, {2, 1, 0, 7}, -1, 2},
      {"category limit on an up vdev", 0, {2, 1, 0, 7}, -1, -1},
      {"too few arguments", 1, {2, 1, 0}, -1, -1},
      {"command 7", 1, {7, 1, 0, 7}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wal_vdev_cfg before{}, after{};
    RunOn(WLAN_THREAD_RT, [&] {
      before = *wal_vdev_cfg_of(vdev(c.vdev)->wal);
      wlan_vdev_unit_test((uint32_t)c.args.size(), c.args.data(), c.vdev, 0);
      after = *wal_vdev_cfg_of(vdev(c.vdev)->wal);
    });
    wal_vdev_cfg expect = before;
    if (c.ampdu_ac >= 0) expect.ac_ampdu[c.ampdu_ac] = 20;
    if (c.limit >= 0) expect.ac_limit[0][c.limit] = 7;
    EXPECT_EQ(0, std::memcmp(&expect, &after, sizeof after));
    EXPECT_EQ(c.ampdu_ac >= 0 ? 20u : before.ac_ampdu[2], after.ac_ampdu[2]);
    EXPECT_EQ(c.limit >= 0 ? 7u : before.ac_limit[0][2], after.ac_limit[0][2]);
  }
  ExpectClean();
}

// Unit-test command 0 installs 127 pairwise keys for the BSS peer, each
// answered to the host while small events last; the key index comes from a
// counter that wraps at 128, so a second run starts at 127 and goes on at 0.
TEST_F(VdevPause, UnitTestKeysTakeAnIndexThatWrapsAt128) {
  UpStation(0);
  for (uint32_t round = 0; round < 2; ++round) {
    std::vector<uint32_t> index;
    RunOn(WLAN_THREAD_RT, [] {
      const uint32_t args[1] = {0};
      wlan_vdev_unit_test(1, args, 0, 0);
    });
    wmi->pump();
    for (const auto& e : wmi->take_events()) {
      if (e.id != wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID) continue;
      const auto k = parse_install_key_complete(e);
      ASSERT_TRUE(k);
      EXPECT_EQ(0u, k->vdev);
      EXPECT_EQ(0, std::memcmp(kBssid, k->mac, 6));
      index.push_back(k->key_index);
    }
    ASSERT_GE(index.size(), 2u) << "round " << round;
    for (uint32_t i = 0; i < index.size(); ++i) EXPECT_EQ((127 * round + i) % 128, index[i]) << round << ":" << i;
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
