// Station power save driven by the host: the instance of a station vdev, its
// arbiter vote once the link is up and keyed, the host's mode, parameter and
// U-APSD auto-trigger commands, and the per-MAC allowance of power save.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_data_steps.h"
#include "e2e_wmi_fixture.h"
#include "support/pm_arbiter_probe.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "hwio.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_pmm.h"
#include "hw/sim_mac.h"
#include "core/sim_intr.h"
#include "ieee80211/air_peer.h"
#include "whal/whal_power_config_seq.h"
#include "wal/core/wal_swba.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/core/wal_timer.h"
#include "whal/whal_main.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/power/wlan_kpower.h"
#include "wlan/power/wlan_powersave.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_pktlog.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kMac2[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
// Status bits and host-mode bits as the engine keeps them.
constexpr uint32_t kStUp = 1u << 0, kStKeyed = 1u << 1, kStEnabled = 1u << 2, kStAllowed = 1u << 5;
constexpr uint32_t kStAutoTrigger = 1u << 20, kStAllowed2 = 1u << 23, kStHostEnable2 = 1u << 27;
constexpr uint32_t kHmHostOff = 1u << 12;

class StaPsE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);
    options(opt);
    ASSERT_TRUE(StartWmi(opt));
  }
  // A suite's additions to the bring-up.
  virtual void options(host::wmi::BringupOptions&) {}
  // A station vdev started on `mhz` with its associated access point as BSS peer.
  void Station(uint32_t id, uint32_t mhz = 5180, const uint8_t* mac = kMac, uint32_t subtype = 0) {
    Cmd(build_vdev_create(id, kVdevSta, subtype, mac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    Cmd(build_vdev_start(id, s));
    RunOn(WLAN_THREAD_RT, [id] {
      wlan_peer* p = wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS);
      ASSERT_NE(nullptr, p);
      p->state = (uint16_t)((p->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
  }
  void Up(uint32_t id) {
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  void Key(uint32_t id) {
    InstallKey k;
    k.vdev = id;
    std::memcpy(k.mac, kBssid, 6);
    k.key_index = 0;
    k.cipher = 4;
    k.key.assign(16, 0x3c);
    (void)Cmd(build_install_key(k));
  }
  static const wlan_ps_sta_instance* Ps(uint32_t id) { return wlan_ps_sta_get_instance(vdev(id)); }
  static uint32_t Param(uint32_t id, uint32_t param) { return wlan_ps_sta_get_param(Ps(id), param); }
  static bool Holds(uint32_t id) { return pm_arbiter_holds_awake(Ps(id)->pm_req); }
  // One channel-load sample of `pct` percent on the station's home channel
  // (the MAC's busy counters over 1000 us, 120 counts a microsecond).
  static void Load(uint32_t id, uint32_t pct) {
    wlan_vdev* v = vdev(id);
    const uint32_t regs = wal_vdev_get_pdev(v->wal)->mac_ctx->mac_regs;
    uint32_t c1 = 1000;
    RunOn(WLAN_THREAD_RT, [&] {
      hwio_write32(regs + 0x1123c, c1);
      hwio_write32(regs + 0x11240, 0);
      wlan_chan_load_sample_start(v);
    });
    sim::clock_advance_us(1000);
    c1 += pct * 10 * 120;
    RunOn(WLAN_THREAD_RT, [&] {
      hwio_write32(regs + 0x1123c, c1);
      hwio_write32(regs + 0x11240, 0);
      wlan_chan_load_sample_update(v);
    });
    ASSERT_EQ((int32_t)pct, wlan_chan_load_get_avg(v));
  }
  static uint32_t Idle(uint32_t id, uint32_t second) {
    uint32_t t = 0;
    RunOn(WLAN_THREAD_RT, [&] { t = wlan_kpower_idle_timeout(wlan_ps_sta_get_instance(vdev(id)), second); });
    return t;
  }
};

// The station starts with power save off; once up and keyed its requester
// holds the radio awake until the host enables power save, and a down
// (the host awake) turns it off again until the next 0x9001.
TEST_F(StaPsE2E, HostModeDecidesTheVoteOfAnUpKeyedLink) {
  Station(0);
  ASSERT_NE(nullptr, Ps(0));
  EXPECT_EQ(kHmHostOff, Ps(0)->host_mode & kHmHostOff);
  EXPECT_FALSE(Ps(0)->status & kStEnabled);
  EXPECT_FALSE(Holds(0)) << "not up yet";
  Up(0);
  EXPECT_EQ(kStUp, Ps(0)->status & (kStUp | kStKeyed));
  EXPECT_FALSE(Holds(0)) << "up, not keyed";
  Key(0);
  EXPECT_EQ(kStUp | kStKeyed, Ps(0)->status & (kStUp | kStKeyed));
  EXPECT_TRUE(Holds(0)) << "a host that never sends 0x9001 keeps the station awake";

  const struct {
    uint32_t mode;
    bool enabled;
  } modes[] = {{1, true}, {0, false}, {5, true}};
  for (const auto& m : modes) {
    Cmd(build_sta_powersave_mode(0, m.mode));
    EXPECT_EQ(m.enabled, (Ps(0)->status & kStEnabled) != 0) << m.mode;
    EXPECT_EQ(!m.enabled, Holds(0)) << m.mode;
  }
  // The beacon handling's mark (disable reason bit 1) goes with the connection.
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_disable_reason(vdev(0), 1u << 1, 0); });
  EXPECT_EQ(1u << 1, Ps(0)->disable_reason);
  Cmd(build_vdev_down(0));
  EXPECT_FALSE(Ps(0)->status & (kStUp | kStKeyed));
  EXPECT_EQ(0u, Ps(0)->disable_reason);
  EXPECT_FALSE(Ps(0)->status & kStEnabled) << "off again until the host enables it";
  EXPECT_FALSE(Holds(0));
  // The notification history: up with the link up, down without it; the
  // last 20 are kept.
  uint32_t next = 0;
  const wlan_ps_sta_notif_rec* h = wlan_ps_sta_notif_history(&next);
  ASSERT_NE(nullptr, h);
  std::vector<std::pair<uint32_t, bool>> seen;  // (code, status bit 0) of vdev 0's up and down
  for (uint32_t i = 0; i < 20; ++i) {
    const wlan_ps_sta_notif_rec& r = h[(next + i) % 20];
    if (r.vdev_id == 0 && (r.code == WLAN_VDEV_EV_UP || r.code == WLAN_VDEV_EV_DOWN))
      seen.push_back({r.code, (r.status & kStUp) != 0});
  }
  EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{WLAN_VDEV_EV_UP, true}, {WLAN_VDEV_EV_DOWN, false}}), seen);
  // Unknown vdevs and vdevs that are not stations are ignored.
  Cmd(build_vdev_create(1, kVdevAp, 0, kMac2));
  sim::diag_clear();
  Cmd(build_sta_powersave_mode(1, 1));
  Cmd(build_sta_powersave_mode(7, 1));
  Cmd(build_sta_powersave_param(200, 0, 1));
  EXPECT_TRUE(sim::diag_contains("command 0x9001 for vdev 1 without a station instance, ignored"));
  EXPECT_TRUE(sim::diag_contains("command 0x9001 for vdev 7 without a station instance, ignored"));
  EXPECT_TRUE(sim::diag_contains("command 0x9002 for vdev 200 without a station instance, ignored"));
  ExpectClean();
}

// The host's parameter ids and what they set, with the defaults they replace.
TEST_F(StaPsE2E, HostParametersMapToTheirInternalIds) {
  Station(0);
  const struct {
    uint32_t internal, value;
  } defaults[] = {{0, 3},     {1, 5000},   {2, 200000}, {3, 1},       {4, 20000},  {6, 20000},  {7, 0},
                  {8, 0},     {9, 2000},   {10, 10000}, {11, 30000},  {12, 2},     {13, 20000}, {14, 1},
                  {15, 1},    {18, 2000000}, {19, 600000}, {26, 600000}, {21, 200000}, {22, 20},  {23, 50},
                  {24, 2},    {25, 3},     {27, 5},     {28, 0},      {29, 0}};
  for (const auto& d : defaults) EXPECT_EQ(d.value, Param(0, d.internal)) << "default of " << d.internal;

  const struct {
    uint32_t host, value, internal, want;
  } cases[] = {
      {0, 1, 8, 1},
      {1, 0, 3, 0},
      {2, 5, 7, 5},
      {3, 200, 2, 200000},                 // milliseconds into microseconds
      {3, 4294967, 2, 4294967000u},        // the largest that fits
      {3, 4294968, 2, 4294967000u},        // beyond it: kept at the largest, no wrap
      {3, 0xffffffff, 2, 4294967000u},
      {5, 7, 14, 7},
      {7, 9, 15, 9},
      {8, 40000, 11, 40000},
      {9, 3, 12, 3},
      {10, 7, 27, 7},
      {11, 1, 29, 1},
      {0, 300, 8, 255},                    // a byte-wide parameter keeps its maximum
  };
  for (const auto& c : cases) {
    Cmd(build_sta_powersave_param(0, c.host, c.value));
    EXPECT_EQ(c.want, Param(0, c.internal)) << "host " << c.host << " value " << c.value;
  }
  // Host ids of 12 and more change nothing.
  std::vector<uint32_t> before;
  for (uint32_t p = 0; p <= 29; ++p) before.push_back(Param(0, p));
  for (uint32_t host : {12u, 13u, 0xffffffffu}) Cmd(build_sta_powersave_param(0, host, 77));
  for (uint32_t p = 0; p <= 29; ++p) EXPECT_EQ(before[p], Param(0, p)) << p;
  ExpectClean();
}

// Host parameter 4: two bits per access category (best effort, background,
// video, voice; even bit delivery, odd bit trigger) into the trigger and
// delivery user priorities and the two access-category fields.
TEST_F(StaPsE2E, UapsdFlagsBecomeTheLinkPolicy) {
  Station(0);
  const struct {
    uint32_t value, want;  // bits 0-19 of the link policy
  } cases[] = {
      {0x00, 0xf0000},  // no categories: both fields stay 3
      {0xff, 0xfffff},  // every priority; both fields 3
      {0x05, 0xc0f00},  // best effort and background delivery: field A 0, B 3
      {0x30, 0xe3030},  // video delivery and trigger: A 2, B 3
      {0x04, 0xd0600},  // background delivery: UPs 1, 2; A 1, B 3
      {0x40, 0xbc000},  // voice delivery: UPs 6, 7; A 3, B 2
      {0x80, 0xf00c0},  // voice trigger only: trigger UPs 6, 7; both fields 3
  };
  // The lower MAC's station record gets the two masks (trigger bits 0-7,
  // delivery bits 8-15).
  const wal_ps_sta_record* rec = vdev(0)->wal->ps_sta;
  ASSERT_NE(nullptr, rec);
  for (const auto& c : cases) {
    Cmd(build_sta_powersave_param(0, 4, c.value));
    EXPECT_EQ(c.want, Param(0, 5) & 0xfffff) << std::hex << c.value;
    EXPECT_EQ(c.want & 0xffff, rec->flags & 0xffff) << std::hex << c.value;
  }
  ExpectClean();
}

// 0x1c004: intervals capped at 65535, categories above 3 skipped, the count
// bounded by the entries carried; any interval marks the configuration
// (status bit 20), which keeps power save from being allowed.
TEST_F(StaPsE2E, AutoTriggerEntriesAreCappedAndBounded) {
  Station(0);
  Up(0);
  EXPECT_TRUE(Ps(0)->status & kStAllowed);
  Cmd(build_sta_uapsd_auto_trig(0, {{1, 0, 70000, 65535, 65536}, {4, 0, 10, 10, 10}, {3, 0, 0, 0, 5}}));
  const wlan_ps_sta_autotrigger& bk = Ps(0)->autotrigger[1];
  EXPECT_EQ(65535u, bk.service_interval);
  EXPECT_EQ(65535u, bk.suspend_interval);
  EXPECT_EQ(65535u, bk.delay_interval);
  EXPECT_EQ(5u, Ps(0)->autotrigger[3].delay_interval);
  for (uint32_t ac : {0u, 2u}) EXPECT_EQ(0u, Ps(0)->autotrigger[ac].service_interval) << ac;
  EXPECT_TRUE(Ps(0)->status & kStAutoTrigger);
  EXPECT_FALSE(Ps(0)->status & kStAllowed) << "the re-evaluation disallows it";

  // A count beyond the entries carried: only the carried ones are read.
  sim::diag_clear();
  Cmd(build_sta_uapsd_auto_trig(0, {{1, 0, 0, 0, 0}, {3, 0, 0, 0, 0}}, 200));
  EXPECT_TRUE(sim::diag_contains("auto trigger names 200 entries, 2 carried"));
  EXPECT_EQ(0u, Ps(0)->autotrigger[1].delay_interval);
  EXPECT_FALSE(Ps(0)->status & kStAutoTrigger) << "every interval 0";
  EXPECT_TRUE(Ps(0)->status & kStAllowed);
  ExpectClean();
}

// The allowance: one up station of the MAC without disable reasons and with
// the host's enable gets it (PS-Poll budget 60000 / 20000 = 3); otherwise the
// budget is 2000000 / 20000 = 100.
TEST_F(StaPsE2E, PowerSaveIsAllowedToASingleStationOfTheMac) {
  Station(0);
  EXPECT_FALSE(Ps(0)->status & kStAllowed) << "not up";
  EXPECT_EQ(100u, Ps(0)->pspoll_budget);
  Up(0);
  EXPECT_EQ(kStAllowed | kStAllowed2, Ps(0)->status & (kStAllowed | kStAllowed2));
  EXPECT_EQ(60000u, Param(0, 18));
  EXPECT_EQ(3u, Ps(0)->pspoll_budget);
  EXPECT_EQ(1u, Param(0, 17));

  // A disable reason (ranging) takes it away and its end gives it back.
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_disable_reason(vdev(0), WLAN_PS_STA_DISABLE_RANGING, 0); });
  EXPECT_FALSE(Ps(0)->status & (kStAllowed | kStAllowed2));
  EXPECT_EQ(2000000u, Param(0, 18));
  EXPECT_EQ(100u, Ps(0)->pspoll_budget);
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_disable_reason(vdev(0), WLAN_PS_STA_DISABLE_RANGING, 1); });
  EXPECT_TRUE(Ps(0)->status & kStAllowed);

  // The host's enable (host parameter 6): 0 never, 2 also marks status bit 27.
  const struct {
    uint32_t value;
    bool allowed, marked;
  } enables[] = {{0, false, false}, {2, true, true}, {1, true, false}};
  for (const auto& e : enables) {
    Cmd(build_sta_powersave_param(0, 6, e.value));
    EXPECT_EQ(e.allowed, (Ps(0)->status & kStAllowed) != 0) << e.value;
    EXPECT_EQ(e.marked, (Ps(0)->status & kStHostEnable2) != 0) << e.value;
  }

  // A second up vdev on the MAC: no station of it is allowed power save.
  Station(1, 5180, kMac2);
  Up(1);
  ASSERT_EQ(vdev(0)->mac_id, vdev(1)->mac_id);
  EXPECT_FALSE(Ps(0)->status & kStAllowed);
  EXPECT_FALSE(Ps(1)->status & kStAllowed);
  Cmd(build_vdev_down(1));
  EXPECT_TRUE(Ps(0)->status & kStAllowed) << "alone again";
  ExpectClean();
}

// Below 3000 MHz power save is allowed only while the device's low-band flag
// is clear; a P2P client never gets it.
TEST_F(StaPsE2E, LowBandFlagAndP2pClient) {
  Station(0, 2412);
  Up(0);
  EXPECT_TRUE(Ps(0)->status & kStAllowed);
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_low_band_flag(g_wlan_dev, 1); });
  EXPECT_FALSE(Ps(0)->status & kStAllowed);
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_low_band_flag(g_wlan_dev, 0); });
  EXPECT_TRUE(Ps(0)->status & kStAllowed);
  Cmd(build_vdev_down(0));

  Station(1, 5180, kMac2, /*P2P client*/ 2);
  Up(1);
  ASSERT_NE(nullptr, Ps(1));
  ASSERT_EQ(WLAN_VDEV_SUBTYPE_P2P_CLI, vdev(1)->subtype);
  EXPECT_TRUE(Ps(1)->status & kStUp);
  EXPECT_FALSE(Ps(1)->status & kStAllowed);
  ExpectClean();
}

// kpower's idle times on a 2.4 GHz link with the host awake: the row is the
// number of the first rows' thresholds at or below the load (table 0: 15,
// 30, 45, 60, 70, 80 and 90 %); the latency value picks the table.
TEST_F(StaPsE2E, KpowerIdleTimeFollowsTheChannelLoad) {
  Station(0, 2412);
  Up(0);
  ASSERT_NE(nullptr, vdev(0)->link);
  const struct {
    uint32_t load, first, second;
  } table0[] = {{0, 50000, 25000},  {15, 50000, 25000}, {50, 50000, 25000}, {69, 50000, 35000},
                {70, 100000, 45000}, {79, 100000, 45000}, {80, 200000, 0},   {95, 200000, 0}};
  for (const auto& c : table0) {
    Load(0, c.load);
    EXPECT_EQ(c.first, Idle(0, 0)) << c.load;
    EXPECT_EQ(c.second, Idle(0, 1)) << c.load;
  }
  // Parameter 28 (the latency client's value): table 1 (45, 70, 100 %) and
  // table 2 (70, 100 %); a value above 2 keeps table 2.
  const struct {
    uint32_t latency, load, first;
  } tables[] = {{1, 44, 50000}, {1, 45, 100000}, {1, 70, 200000}, {2, 69, 100000}, {2, 70, 200000},
                {3, 69, 100000}};
  for (const auto& c : tables) {
    RunOn(WLAN_THREAD_RT, [&] { wlan_ps_sta_set_param(wlan_ps_sta_get_instance(vdev(0)), 28, c.latency); });
    Load(0, c.load);
    EXPECT_EQ(c.first, Idle(0, 0)) << c.latency << " " << c.load;
  }
  // The evaluation's fetch wait: thresholds 40 and 70 % (50, 100, 200 ms).
  const struct {
    uint32_t load, wait;
  } fetch[] = {{39, 50000}, {40, 100000}, {69, 100000}, {70, 200000}, {100, 200000}};
  for (const auto& c : fetch) {
    Load(0, c.load);
    uint32_t t = 0;
    RunOn(WLAN_THREAD_RT, [&] { t = wlan_kpower_fetch_timeout(wlan_ps_sta_get_instance(vdev(0))); });
    EXPECT_EQ(c.wait, t) << c.load;
  }
  // Parameter 21 takes the first timeout, at least 15000 while power save is allowed.
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_param(wlan_ps_sta_get_instance(vdev(0)), 28, 0); });
  Load(0, 95);
  RunOn(WLAN_THREAD_RT, [] { wlan_kpower_set_idle_time(vdev(0), 0); });
  EXPECT_EQ(200000u, Param(0, 21));
  ASSERT_TRUE(Ps(0)->status & kStAllowed2);
  RunOn(WLAN_THREAD_RT, [] { wlan_kpower_set_idle_time(vdev(0), 1); });
  EXPECT_EQ(15000u, Param(0, 21)) << "second timeout 0, raised to the floor";
  ExpectClean();
}


// ---- the engine on the modelled air ---------------------------------------------------------

namespace sched = sim::hw::mac::sched;
namespace pmm = sim::hw::pmm;

// What the station put on the air, as an access point hears it: null data
// frames with their power-management bit, PS-Polls with their AID.
struct AirFrame {
  char kind;     // 'N' null data, 'P' PS-Poll, 'Q' QoS null
  bool pm;
  uint16_t aid;  // PS-Poll: the AID; QoS null: the TID
  bool operator==(const AirFrame&) const = default;
};
std::vector<AirFrame> StationAir(uint32_t mac) {
  std::vector<AirFrame> out;
  for (const auto& pp : sched::ppdus(mac)) {
    if (pp.from_peer) continue;
    for (const auto& m : pp.mpdus) {
      if (m.frame.size() < 4) continue;
      const uint8_t fc0 = m.frame[0], fc1 = m.frame[1];
      const bool pm = (fc1 & 0x10) != 0;
      if (fc0 == 0x48) out.push_back({'N', pm, 0});
      if (fc0 == 0xc8 && m.frame.size() >= 26) out.push_back({'Q', pm, (uint16_t)(m.frame[24] & 0x0f)});
      if (fc0 == 0xa4) out.push_back({'P', pm, (uint16_t)((m.frame[2] | m.frame[3] << 8) & 0x3fff)});
    }
  }
  return out;
}
std::string Describe(const std::vector<AirFrame>& v) {
  std::string s;
  for (const auto& f : v) s += std::string(1, f.kind) + (f.pm ? "1 " : "0 ");
  return s;
}

class StaPsEngine : public StaPsE2E {
 public:
  // A station up and keyed on 5180 MHz with the host's power save `mode`.
  void Connected(uint32_t mode) {
    Station(0);
    Up(0);
    Key(0);
    mac = vdev(0)->mac_id;
    Mark();
    Cmd(build_sta_powersave_mode(0, mode));
  }
  static uint8_t State() { return wlan_ps_sta_state(Ps(0)); }
  static void Advance(uint32_t us) {
    sim::clock_advance_us(us);
    RunOn(WLAN_THREAD_RT, [] {});
  }
  static void Event(uint16_t ev, uint32_t w0 = 0, uint32_t w1 = 0) {
    const uint32_t w[2] = {w0, w1};
    RunOn(WLAN_THREAD_RT, [&] { wlan_ps_sta_data_event(wlan_ps_sta_get_instance(vdev(0)), ev, w, 2); });
  }
  // The station's frames since the last mark (the air log stays whole for
  // the capture).
  void Mark() { mark = StationAir(mac).size(); }
  std::vector<AirFrame> Since() const {
    std::vector<AirFrame> all = StationAir(mac);
    return std::vector<AirFrame>(all.begin() + (long)std::min(mark, all.size()), all.end());
  }
  uint32_t mac = 0;
  size_t mark = 0;
};

// Once the host enables power save an idle link announces its sleep with a
// null frame carrying the PM bit and dozes; buffered data is then fetched by
// PS-Poll (host parameter 0 = 1), one per frame while the access point
// announces more data, or by waking with a null frame without the bit (0).
TEST_F(StaPsEngine, IdleLinkSleepsAndFetchesByPsPollOrByWaking) {
  Connected(1);
  EXPECT_EQ(1, State()) << "awake while the idle time runs";
  EXPECT_FALSE(Holds(0));
  Advance(250000);
  EXPECT_EQ(5, State());
  EXPECT_EQ((std::vector<AirFrame>{{'N', true, 0}}), Since()) << Describe(Since());
  RunOn(WLAN_THREAD_RT, [] { EXPECT_EQ(1u, wlan_ps_sta_is_connection_paused(vdev(0))); });

  Cmd(build_sta_powersave_param(0, 0, 1));
  Mark();
  Event(WLAN_PS_STA_EV_BUFFERED);
  EXPECT_EQ(6, State());
  Event(WLAN_PS_STA_EV_RX, 0x2008);  // a data frame with more data
  EXPECT_EQ(6, State());
  Event(WLAN_PS_STA_EV_RX, 0x0008);  // the last one
  EXPECT_EQ(5, State());
  const uint16_t aid = vdev(0)->chan ? vdev(0)->chan->aid : 0;
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}, {'P', true, aid}}), Since())
      << Describe(Since());

  Cmd(build_sta_powersave_param(0, 0, 0));
  Mark();
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  // Awake, the link shows no traffic: the evaluation sends it back to sleep.
  EXPECT_EQ(5, State());
  EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}, {'N', true, 0}}), Since()) << Describe(Since());

  // Mode 0 stops the engine and the requester holds the radio awake.
  Cmd(build_sta_powersave_mode(0, 0));
  EXPECT_EQ(0, State());
  EXPECT_TRUE(Holds(0));
  ExpectClean();
}

// A null frame that nobody acknowledges: with the PM bit it is sent again
// parameter 0 (3) times, without it up to 16 times; then the station stays
// awake instead of dozing.
TEST_F(StaPsEngine, UnacknowledgedNullFramesKeepTheStationAwake) {
  Connected(1);
  sched::drop_ppdus(mac, ~0ull);
  Advance(250000);
  Advance(1000);
  EXPECT_EQ(1, State());
  EXPECT_TRUE(Ps(0)->host_mode & (1u << 4)) << "the null-frame check said stay awake";
  std::vector<AirFrame> nulls(4, AirFrame{'N', true, 0});
  EXPECT_EQ(nulls, Since()) << Describe(Since());

  // Dozing, then waking for buffered data: the wake-up null is tried 17 times.
  sched::clear_status(mac);
  Advance(250000);
  ASSERT_EQ(5, State());
  Mark();
  sched::drop_ppdus(mac, ~0ull);
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  EXPECT_EQ(1, State());
  nulls.assign(17, AirFrame{'N', false, 0});
  EXPECT_EQ(nulls, Since()) << Describe(Since());
  sched::clear_status(mac);
  ExpectClean();
}

// Every null-frame check of the announcing states feeds the access point's
// null-frame statistics: the acknowledged sleep null is one success, each
// of the 17 unacknowledged wake-up nulls (16 retries, then stay awake) a
// failure, and the milliseconds between checks add to the window's total.
TEST_F(StaPsEngine, NullFrameChecksFeedThePeerNullStatistics) {
  Connected(1);
  wal_peer* p = static_cast<wlan_peer*>(vdev(0)->bss_peer)->wal;
  RunOn(WLAN_THREAD_RT, [p] { wal_peer_wow_null_per_stats_update(p, 1, 0, 0); });
  Advance(250000);
  ASSERT_EQ(5, State());
  EXPECT_EQ(1u, p->null_counts & 0xffff) << "one success";
  EXPECT_EQ(0u, p->null_counts >> 16);
  EXPECT_GT(p->null_bytes, 0u);

  sched::drop_ppdus(mac, ~0ull);
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  ASSERT_EQ(1, State());
  EXPECT_EQ(1u, p->null_counts & 0xffff);
  EXPECT_EQ(17u, p->null_counts >> 16) << "17 failures";
  sched::clear_status(mac);
  ExpectClean();
}

// Slot 6 of the lower-MAC device's hook table sends a null data frame
// (without the PM bit) to the BSS of the peer it is given; without a peer
// nothing can be sent (3).
TEST_F(StaPsEngine, LowerMacNullHookSendsANullToTheBss) {
  Connected(0);
  ASSERT_EQ(0, State());
  Mark();
  wal_peer* p = static_cast<wlan_peer*>(vdev(0)->bss_peer)->wal;
  uint32_t rc = 99, none = 99;
  RunOn(WLAN_THREAD_RT, [&] {
    rc = wal_pdev_send_null(p, 0, 1);
    none = wal_pdev_send_null(nullptr, 0, 1);
  });
  Advance(1000);
  EXPECT_EQ(0u, rc);
  EXPECT_EQ(3u, none);
  EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}}), Since()) << Describe(Since());
  ExpectClean();
}

// A link that comes up before its pairwise key is seen keeps reading the
// access point's key state every 10 s: once the key shows, the link counts
// as keyed and, with power save off, its requester holds the radio awake.
TEST_F(StaPsEngine, KeyWaitFindsThePairwiseKeyEveryTenSeconds) {
  Station(0);
  Up(0);
  ASSERT_FALSE(Ps(0)->status & kStKeyed);
  Advance(10000000);
  EXPECT_FALSE(Ps(0)->status & kStKeyed) << "no key yet: the wait goes on";
  EXPECT_FALSE(Holds(0));
  RunOn(WLAN_THREAD_RT,
        [] { static_cast<wlan_peer*>(vdev(0)->bss_peer)->flags |= WLAN_PEER_FLAG_PAIRWISE_KEY; });
  Advance(10000000);
  EXPECT_TRUE(Ps(0)->status & kStKeyed);
  EXPECT_TRUE(Holds(0));
  ExpectClean();
}

// The device-wide kpower request (unit-test module 2, command 1) reaches
// every up station vdev and no other: status bit 29 follows the request.
TEST_F(StaPsEngine, DeviceWideKpowerRequestReachesEveryUpStation) {
  constexpr uint32_t kStKpower = 1u << 29;
  Station(0);
  Up(0);
  Station(1, 5180, kMac2);
  for (uint32_t request : {1u, 0u}) {
    SCOPED_TRACE(request);
    Cmd(build_unit_test(0, 2, 0, {1, request}));
    EXPECT_EQ(request ? kStKpower : 0u, Ps(0)->status & kStKpower);
    EXPECT_EQ(0u, Ps(1)->status & kStKpower) << "a vdev that is not up";
  }
  ExpectClean();
}

std::vector<std::string> g_pz;
void PauseCb(wlan_vdev*, void*, uint32_t status) { g_pz.push_back("cb:" + std::to_string(status)); }

// A vdev pause in each state: from the awake states the pause is announced
// (null with the PM bit) and the paused state reached; from the doze it is
// reached at once; during a PS-Poll fetch it is noted and reached when the
// fetch ends. The pause completes with the engine's report, and the resume
// picks its state by the resume rules, not the state the pause came from.
struct PauseCase {
  const char* name;
  uint32_t mode;
  uint32_t idle_before_us;  // before the pause
  bool fetch;               // pause during a PS-Poll fetch
  uint8_t from;
  std::vector<AirFrame> announce;
  uint8_t resumed;
};
class StaPsPause : public StaPsEngine, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(StaPsPause, PauseInEachStateAndResumeByTheRules) {
  const PauseCase& c = GetParam();
  Connected(c.mode);
  Cmd(build_sta_powersave_param(0, 0, 1));
  if (c.idle_before_us) Advance(c.idle_before_us);
  if (c.fetch) Event(WLAN_PS_STA_EV_BUFFERED);
  ASSERT_EQ(c.from, State());
  Mark();
  g_pz.clear();
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_vdev_pause(vdev(0), 100, 1, PauseCb, nullptr); });
  EXPECT_EQ(24u, rc);
  if (c.fetch) {
    EXPECT_EQ(6, State()) << "noted while the fetch runs";
    Event(WLAN_PS_STA_EV_RX, 0x0008);
  }
  Advance(1000);
  Advance(20000);  // the paused state's sleep timer (parameter 9)
  EXPECT_EQ(4, State());
  EXPECT_EQ(std::vector<std::string>{"cb:0"}, g_pz) << "the pause completed once";
  std::vector<AirFrame> air = Since();
  air.erase(std::remove_if(air.begin(), air.end(), [](const AirFrame& f) { return f.kind == 'P'; }), air.end());
  EXPECT_EQ(c.announce, air) << Describe(air);
  Advance(250000);  // idle long enough to stay in power save on resume
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_vdev_unpause(vdev(0), 1, PauseCb, nullptr); });
  Advance(1000);
  EXPECT_EQ(c.resumed, State());
  EXPECT_EQ(0u, wlan_vdev_is_paused(vdev(0)));
}
INSTANTIATE_TEST_SUITE_P(
    States, StaPsPause,
    ::testing::Values(PauseCase{"AwakeHostOff", 0, 0, false, 0, {{'N', true, 0}}, 0},
                      PauseCase{"AwakeIdleTimeRuns", 1, 0, false, 1, {{'N', true, 0}}, 5},
                      PauseCase{"Dozing", 1, 250000, false, 5, {}, 5},
                      PauseCase{"Fetching", 1, 250000, true, 6, {}, 5}),
    [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

// An awake station allowed power save keeps sampling its home channel's
// load: the end of a sample starts the next one. A station whose host keeps
// power save off does not.
TEST_F(StaPsEngine, AwakeStationKeepsSamplingTheChannelLoad) {
  Connected(1);
  for (uint32_t mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    Cmd(build_sta_powersave_mode(0, mode));
    ASSERT_EQ(mode ? 1 : 0, State());
    uint32_t elapsed = 0;
    RunOn(WLAN_THREAD_RT, [] { wlan_chan_load_sample_update(vdev(0)); });
    sim::clock_advance_us(500);
    RunOn(WLAN_THREAD_RT, [&] { elapsed = wlan_chan_load_sample_elapsed(vdev(0)); });
    EXPECT_EQ(mode ? 500u : 0u, elapsed);
  }
  ExpectClean();
}

// Coexistence power save in the awake state announces sleep at once,
// whatever the idle time; a transmitted frame then does not wake the station.
TEST_F(StaPsEngine, CoexistencePowerSaveSleepsAtOnce) {
  Connected(1);
  ASSERT_EQ(1, State());
  int rc = -2;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_ps_sta_set_coex_ps(wlan_ps_sta_get_instance(vdev(0)), 1); });
  EXPECT_EQ(24, rc);
  Advance(1000);
  EXPECT_EQ(5, State());
  Event(WLAN_PS_STA_EV_TX_DONE, 0x0008);
  EXPECT_EQ(6, State()) << "a transmitted frame under coexistence power save fetches, it does not wake";
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_ps_sta_set_coex_ps(wlan_ps_sta_get_instance(vdev(0)), 0); });
  ExpectClean();
}

// U-APSD: with voice trigger- and delivery-enabled (host parameter 4 = 0xc0)
// and a 100 ms service interval on voice, the dozing station sends a QoS null
// with the PM bit on voice every 100 ms. A delivery with the end-of-period bit
// ends the period (back to the doze); with More Data the next trigger follows
// at once; a period without deliveries ends after parameter 4 (20 ms); a
// trigger nobody acknowledges is sent again three times.
TEST_F(StaPsEngine, UapsdAutoTriggerOpensServicePeriodsUntilTheirEnd) {
  Station(0);
  RunOn(WLAN_THREAD_RT, [] { static_cast<wlan_peer*>(vdev(0)->bss_peer)->flags |= WLAN_FRM_PEER_F_QOS; });
  Up(0);
  Key(0);
  mac = vdev(0)->mac_id;
  Cmd(build_sta_powersave_param(0, 4, 0xc0));
  Cmd(build_sta_powersave_mode(0, 1));
  Advance(250000);
  ASSERT_EQ(5, State());
  const std::vector<AirFrame> trigger = {{'Q', true, 6}};
  const uint32_t kQosData = 0x0088, kMoreData = 0x2000, kEosp = 0x10;

  // 0x1c004 while dozing arms the first trigger.
  Mark();
  Cmd(build_sta_uapsd_auto_trig(0, {{3, 0, 100, 0, 0}}));
  Advance(99000);
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  Advance(1000);
  EXPECT_EQ(6, State());
  EXPECT_EQ(trigger, Since()) << Describe(Since());
  Event(WLAN_PS_STA_EV_RX, kQosData, 6);
  EXPECT_EQ(6, State()) << "the period stays open";
  Event(WLAN_PS_STA_EV_RX, kQosData, 6 | kEosp);
  EXPECT_EQ(5, State()) << "end of the service period";
  EXPECT_EQ(trigger, Since()) << Describe(Since());

  // The next period: its last delivery announces more data.
  Mark();
  Advance(100000);
  ASSERT_EQ(6, State());
  Event(WLAN_PS_STA_EV_RX, kQosData | kMoreData, 7 | kEosp);
  Advance(100);
  EXPECT_EQ(6, State());
  EXPECT_EQ((std::vector<AirFrame>{{'Q', true, 6}, {'Q', true, 6}}), Since()) << Describe(Since());
  // Nothing is delivered: the period ends after 20 ms, the station dozes.
  Advance(20000);
  EXPECT_EQ(5, State());

  // Unacknowledged triggers: one and three more, then back to the doze.
  Mark();
  sched::drop_ppdus(mac, ~0ull);
  Advance(100000);
  Advance(1000);
  EXPECT_EQ(5, State());
  EXPECT_EQ(std::vector<AirFrame>(4, AirFrame{'Q', true, 6}), Since()) << Describe(Since());
  sched::clear_status(mac);

  // Background idle for longer than its 50 ms suspend interval: its 30 ms
  // delay interval counts (below voice's 100 ms service interval).
  Mark();
  Cmd(build_sta_uapsd_auto_trig(0, {{1, 0, 100, 50, 30}}));
  Advance(29000);
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  Advance(1000);
  EXPECT_EQ(trigger, Since()) << Describe(Since());
  Advance(20000);
  ASSERT_EQ(5, State());

  // All intervals 0: no more triggers.
  Cmd(build_sta_uapsd_auto_trig(0, {{1, 0, 0, 0, 0}, {3, 0, 0, 0, 0}}));
  Mark();
  Advance(300000);
  EXPECT_EQ(5, State());
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  ExpectClean();
}

// The MAC follows the arbiter: once the dozing station lets go, nothing
// holds MAC 0 and the lower MAC's power request of requester 3 releases it,
// so the power machine puts the MAC to sleep; host mode 0 holds it awake
// again and the MAC wakes.
TEST_F(StaPsEngine, DozingStationLetsTheMacSleepAndModeZeroWakesIt) {
  Connected(1);
  wal_pdev* w = vdev(0)->wal->pdev;
  // The power machine's sleep scrambles the MAC and PHY blocks (the model's
  // default): the wake's retention restore must bring back what the firmware
  // reads afterwards.
  // The access point's beacon timing: a TBTT 50 ms ahead, every 102400 us.
  wal_vdev* wv = vdev(0)->wal;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_beacon_config c{};
    const uint64_t tbtt = wal_vdev_get_tsf64(wv) + 50000;
    c.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)tbtt;
    c.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(tbtt >> 32);
    c.w[WAL_BCN_CFG_INTERVAL] = c.w[WAL_BCN_CFG_DTIM] = c.w[WAL_BCN_CFG_LISTEN] = 102400;
    ASSERT_EQ(0, wal_beacon_vdev_set_beacon_config(wv, &c));
  });
  const uint64_t sleeps = pmm::sleeps(mac);
  Advance(250000);
  ASSERT_EQ(5, State());
  const wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac);
  for (const wlan_pm_requester* r = a->holders; r; r = r->next)
    ADD_FAILURE() << "requester " << (int)r->id << " of owner " << (int)r->owner << " still holds the MAC";
  EXPECT_EQ((uint32_t)WLAN_PM_ARBITER_STATE_SLEEP, a->state);
  EXPECT_EQ((uint32_t)WAL_POWER_STATE_SLEEP, w->power_state);
  // The power machine takes hardware DTIM: the MAC sleeps between beacons.
  for (int i = 0; i < 200 && pmm::state(mac) != WHAL_PMM_STATE_OFF; ++i) Advance(1000);
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_OFF, pmm::state(mac));
  EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_HW_DTIM, wal_pm_mac_state(w));
  EXPECT_GT(pmm::sleeps(mac), sleeps);

  // Host mode 0: the station announces its wake-up with a null frame
  // without the PM bit and stops; requester 2 holds the radio, the MAC wakes
  // and stays up.
  Mark();
  Cmd(build_sta_powersave_mode(0, 0));
  for (int i = 0; i < 100 && State() != 0; ++i) Advance(1000);
  EXPECT_EQ(0, State());
  EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}}), Since()) << Describe(Since());
  EXPECT_EQ((uint32_t)WLAN_PM_ARBITER_STATE_AWAKE, a->state);
  EXPECT_EQ((uint32_t)WAL_POWER_STATE_AWAKE, w->power_state);
  Advance(1000);
  EXPECT_EQ((uint32_t)WAL_PM_MAC_STATE_ACTIVE, wal_pm_mac_state(w));
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_AWAKE, pmm::state(mac));
  const uint64_t awake_sleeps = pmm::sleeps(mac);
  Advance(300000);
  EXPECT_EQ(awake_sleeps, pmm::sleeps(mac)) << "the MAC stays awake";
  EXPECT_EQ((uint32_t)WHAL_PMM_STATE_AWAKE, pmm::state(mac));
  ExpectClean();
}

// The access point's beacon names the dozing station in its TIM: the MAC's
// TIM match tells the engine of buffered data. With host parameter 0 = 1 it
// polls with a PS-Poll carrying its AID; unanswered, the poll's response
// time (20 ms) ends the fetch and the station dozes again. With 0 it wakes
// with a null frame without the PM bit (its bit in the bitmap's second
// octet beside another station's). A TIM that names another station
// changes nothing.
TEST_F(StaPsEngine, TimInTheBeaconStartsTheFetch) {
  Connected(1);
  Cmd(build_sta_powersave_param(0, 0, 1));
  Advance(250000);
  ASSERT_EQ(5, State());
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  namespace air = host::air;
  air::Addr bss;
  std::memcpy(bss.data(), kBssid, 6);
  air::Peer ap;
  ap.mac = mac;
  const uint16_t aid = vdev(0)->chan ? vdev(0)->chan->aid : 0;
  ASSERT_NE(0, aid);

  Mark();
  ap.send(air::beacon_tim(bss, 1, 3, {(uint16_t)(aid + 1)}));
  Advance(5000);
  EXPECT_EQ(5, State()) << "another station's TIM bit";
  EXPECT_TRUE(Since().empty()) << Describe(Since());

  ap.send(air::beacon_tim(bss, 0, 3, {aid}));
  Advance(1000);
  EXPECT_EQ(6, State());
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}}), Since()) << Describe(Since());
  Advance(20000);
  EXPECT_EQ(5, State()) << "the unanswered poll ends the fetch";

  Cmd(build_sta_powersave_param(0, 0, 0));
  Mark();
  ap.send(air::beacon_tim(bss, 0, 3, {(uint16_t)(aid + 8), aid}));
  Advance(1000);
  // Awake, the link shows no traffic: the evaluation sends it back to sleep.
  EXPECT_EQ(5, State());
  EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}, {'N', true, 0}}), Since()) << Describe(Since());
  sim::hw::mac::set_irq_handler(nullptr);
  ExpectClean();
}


// ---- kpower and the evaluation ------------------------------------------------------------

namespace kp {
// Status and host-mode bits as the engine keeps them.
constexpr uint32_t kStDataWaitWoke = 1u << 31;
constexpr uint32_t kHmRogue = 1u << 15;
}  // namespace kp

// A kpower-capable access point whose TIM twice announces frames that never
// come: each fetch by waking ends with nothing received, and the second marks
// the connection rogue. Power save goes off for it (parameter 17 = 0), its
// BSSID joins the rogue-AP list and the host hears event 0x4020.
TEST_F(StaPsEngine, TwoFetchesThatReceiveNothingMarkTheAccessPointRogue) {
  Connected(1);
  Advance(250000);
  ASSERT_EQ(5, State());
  ASSERT_EQ(1u, Param(0, 17));
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_set_ap_kpower_capable(vdev(0), 1); });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Mark();
    Event(WLAN_PS_STA_EV_BUFFERED);
    Advance(1000);
    // Nothing came (the fetch wait of the evaluation has passed: the link
    // has been idle since long before): back to sleep.
    EXPECT_EQ(5, State());
    EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}, {'N', true, 0}}), Since()) << Describe(Since());
    EXPECT_EQ(round ? 0u : 1u, Param(0, 17));
  }
  EXPECT_NE(0u, Ps(0)->host_mode & kp::kHmRogue);
  EXPECT_EQ(0u, Param(0, 17)) << "no power save on a rogue access point";
  const uint8_t* list = nullptr;
  uint32_t n = 0;
  RunOn(WLAN_THREAD_RT, [&] { n = wlan_ps_get_rogue_ap_list(vdev(0)->dev, &list); });
  ASSERT_EQ(1u, n);
  EXPECT_EQ(0, std::memcmp(list, kBssid, 6));
  wmi->pump();
  std::vector<RapInfo> infos;
  for (const auto& e : wmi->take_events())
    if (auto r = parse_rap_info(e)) infos.push_back(*r);
  ASSERT_EQ(1u, infos.size());
  EXPECT_EQ(0u, infos[0].word0);
  EXPECT_EQ(1u, infos[0].word1);
  EXPECT_EQ(0, std::memcmp(infos[0].bssid, kBssid, 6));
  EXPECT_EQ(0u, infos[0].pad);
  // The next connection to it: the first beacon's check finds it on the list.
  uint32_t rogue = 0;
  RunOn(WLAN_THREAD_RT, [&] { rogue = wlan_ps_check_if_rogue_ap_is_connected(vdev(0)); });
  EXPECT_EQ(1u, rogue);
  ExpectClean();
}

// kpower's stay-awake decision: on a 2.4 GHz link with the channel 60 %
// busy (above 50 %) the dozing link takes the second idle timeout (35 ms at
// that load) and comes back after the 40 ms data wait; dozing again after
// that wake, the first timeout (50 ms) is back and no data wait runs.
TEST_F(StaPsEngine, BusyChannelBringsTheLinkBackAfterTheDataWait) {
  Station(0, 2412);
  Up(0);
  Key(0);
  mac = vdev(0)->mac_id;
  Load(0, 60);
  Cmd(build_sta_powersave_mode(0, 1));
  ASSERT_EQ(1u, Param(0, 17));
  for (int i = 0; i < 300 && State() != 5; ++i) Advance(1000);
  ASSERT_EQ(5, State());
  EXPECT_EQ(35000u, Param(0, 21)) << "the second timeout of a 60 % load";
  Mark();
  Advance(38000);
  EXPECT_EQ(5, State());
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  // The data wait wakes the link; idle, it dozes again, now with the first
  // timeout in force and no data wait.
  Advance(3000);
  EXPECT_EQ(5, State());
  EXPECT_EQ((std::vector<AirFrame>{{'N', false, 0}, {'N', true, 0}}), Since()) << Describe(Since());
  EXPECT_EQ(50000u, Param(0, 21)) << "the first timeout again";
  EXPECT_EQ(0u, Ps(0)->status & kp::kStDataWaitWoke);
  Mark();
  Advance(100000);
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  ExpectClean();
}

// The evaluation with the host's enable 2 (status bit 27, voice floor
// 200000 us) and a voice frame 50 ms back: the link waits at least 150 ms
// more even though its idle time (20 ms) has passed.
TEST_F(StaPsEngine, VoiceFloorHoldsTheLinkAwake) {
  Station(0);
  Up(0);
  Key(0);
  mac = vdev(0)->mac_id;
  Cmd(build_sta_powersave_param(0, 6, 2));
  Cmd(build_sta_powersave_mode(0, 1));
  ASSERT_NE(0u, Ps(0)->status & kStHostEnable2);
  Advance(250000);
  ASSERT_EQ(5, State());
  // Awake again, with a voice frame received 50 ms ago.
  RunOn(WLAN_THREAD_RT, [] {
    wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(vdev(0));
    wlan_ps_sta_set_param(in, 21, 20000);
    wal_peer* p = static_cast<wlan_peer*>(vdev(0)->bss_peer)->wal;
    p->activity.per_ac[1][3] = cmnos_get_time_us64() - 50000;
  });
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  ASSERT_EQ(1, State());
  RunOn(WLAN_THREAD_RT, [] { wlan_ps_sta_set_param(wlan_ps_sta_get_instance(vdev(0)), 21, 20000); });
  Advance(140000);
  EXPECT_EQ(1, State()) << "the voice floor holds";
  Advance(20000);
  EXPECT_NE(1, State());
  ExpectClean();
}

// Power save not allowed (the host's enable 0): an awake period after a
// fetch by waking that brings nothing is deferred parameter 27 (5) times by
// the idle time; the fifth deferral sends the pdev's power-save report
// (firmware status 6, type 8, the up station vdevs, the pdev id), once for
// the life of the instance, and the link then sleeps.
TEST_F(StaPsEngine, DeferredSleepsEndInOnePowerSaveReport) {
  Connected(1);
  Cmd(build_sta_powersave_param(0, 6, 0));
  ASSERT_EQ(0u, Param(0, 17));
  wal_pdev* pdev = vdev(0)->wal->pdev;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_pdev_stall_mon_create(pdev);
    wal_pdev_stall_mon_enable(pdev);
  });
  Advance(250000);
  ASSERT_EQ(5, State());
  const uint32_t vdev_bit = 1u << vdev(0)->wal->vdev_id;
  const auto reports = [&] {
    wmi->pump();
    std::vector<std::array<uint32_t, 5>> out;
    for (const auto& e : wmi->take_events())
      if (auto st = parse_fw_status(e); st && st->status == 6 && st->record) out.push_back(*st->record);
    return out;
  };
  (void)wmi->take_events();
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  ASSERT_EQ(1, State());
  // The link has been idle since long before: the first evaluation's sleep
  // is the first deferral; four more follow, 200 ms each, and the fifth
  // sends the report.
  for (int i = 0; i < 3; ++i) {
    Advance(200000);
    EXPECT_EQ(1, State()) << "deferral " << i + 2;
  }
  EXPECT_TRUE(reports().empty());
  Advance(200000);
  EXPECT_EQ(1, State()) << "deferral 5";
  const auto first = reports();
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ((std::array<uint32_t, 5>{8, vdev_bit, pdev->pdev_id, 0, 0}), first[0]);
  Advance(200000);
  Advance(1000);
  EXPECT_EQ(5, State());
  // Reported: the next fetch that brings nothing sleeps at once, unreported.
  Event(WLAN_PS_STA_EV_BUFFERED);
  Advance(1000);
  EXPECT_EQ(5, State());
  EXPECT_TRUE(reports().empty()) << "the report goes out once";
  ExpectClean();
}

// The coexistence layer blocks PS-Polls: buffered data is only noted and the
// station keeps dozing; the allow then fetches at once with a PS-Poll. An
// absent P2P group owner (event type 2) also leaves buffered data noted only
// until it is present again (type 1); other types change nothing.
TEST_F(StaPsEngine, BlockedPsPollsAndAnAbsentGroupOwnerDeferTheFetch) {
  constexpr uint32_t kStActivity = 1u << 10, kStPsPollBlocked = 1u << 13, kStGoAbsent = 1u << 24;
  Connected(1);
  Cmd(build_sta_powersave_param(0, 0, 1));
  Advance(250000);
  ASSERT_EQ(5, State());
  const uint16_t aid = vdev(0)->chan ? vdev(0)->chan->aid : 0;
  const auto allow = [](uint32_t on) {
    RunOn(WLAN_THREAD_RT, [on] { wlan_ps_sta_pspoll_allow(wlan_ps_sta_get_instance(vdev(0)), on); });
  };
  allow(0);
  EXPECT_NE(0u, Ps(0)->status & kStPsPollBlocked);
  Mark();
  Event(WLAN_PS_STA_EV_BUFFERED);
  EXPECT_EQ(5, State());
  EXPECT_NE(0u, Ps(0)->status & kStActivity);
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  allow(1);
  EXPECT_EQ(0u, Ps(0)->status & kStPsPollBlocked);
  EXPECT_EQ(6, State());
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}}), Since()) << Describe(Since());
  Advance(30000);
  ASSERT_EQ(5, State()) << "the unanswered poll ends the fetch";

  const auto p2p = [](uint32_t type) {
    RunOn(WLAN_THREAD_RT, [type] {
      const wlan_ps_sta_p2p_evt ev = {type};
      wlan_ps_sta_p2p_event(&ev, wlan_ps_sta_get_instance(vdev(0)));
    });
  };
  p2p(2);
  EXPECT_NE(0u, Ps(0)->status & kStGoAbsent);
  p2p(3);
  EXPECT_NE(0u, Ps(0)->status & kStGoAbsent) << "another type changes nothing";
  Mark();
  Event(WLAN_PS_STA_EV_BUFFERED);
  EXPECT_EQ(5, State());
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  p2p(1);
  EXPECT_EQ(0u, Ps(0)->status & kStGoAbsent);
  Event(WLAN_PS_STA_EV_BUFFERED);
  EXPECT_EQ(6, State());
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}}), Since()) << Describe(Since());
  ExpectClean();
}


// ---- frames of the access point through the receive path ----------------------------------

// The scripted access point of a dozing station: its data frames reach the
// engine only through the lower MAC's downlink filter (message 6).
class StaPsAir : public StaPsEngine {
 public:
  void options(host::wmi::BringupOptions& opt) override { opt.services = {{0x300, 4, 0x8}}; }
  void SetUp() override {
    StaPsEngine::SetUp();
    if (HasFatalFailure()) return;
    // The receive rings run once the host gives HTT its ring.
    const uint8_t ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    ASSERT_EQ("", steps::host_rx_ring(*wmi, ep, 64, 48, true, 2048));
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    StaPsEngine::TearDown();
  }
  // Connected with host mode 1 and dozing (state 5), the access point's
  // peer address known to the air model.
  void Dozing() {
    Connected(1);
    Cmd(build_sta_powersave_param(0, 0, 1));  // fetch by PS-Poll
    Advance(250000);
    ASSERT_EQ(5, State());
    wal_pdev* pdev = wal_vdev_get_pdev(vdev(0)->wal);
    ap.mac = mac;
    ap.ast_index = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kBssid);
    std::memcpy(bss.data(), kBssid, 6);
    std::memcpy(sta.data(), kMac, 6);
  }
  // A data frame of the access point to the station, with More Data when `more`.
  void Data(bool more, uint16_t seq) {
    std::vector<uint8_t> f = host::air::data(sta, bss, bss, false, 0, {host::air::llc(0x0800, 40)}, seq);
    f[1] = (uint8_t)(0x02 | (more ? 0x20 : 0));  // from the DS
    EXPECT_TRUE(ap.send(f)) << "the MAC took the frame";
  }
  host::air::Peer ap;
  host::air::Addr bss{}, sta{};
};

// A data frame the access point sends stamps its receive activity (and that
// of best effort, the category of a non-QoS frame) with the time it was
// received; the station's own null frames, acknowledged as they are, leave
// its transmit activity where it was.
TEST_F(StaPsAir, ReceivedDataStampsTheActivityOwnNullFramesDoNot) {
  Dozing();
  wal_peer* p = static_cast<wlan_peer*>(vdev(0)->bss_peer)->wal;
  const uint64_t tx0 = wal_peer_get_activity_timestamp(p, nullptr, 0);
  Advance(5000);
  const uint64_t before = cmnos_get_time_us64();
  Data(false, 1);
  Advance(1000);
  EXPECT_GE(wal_peer_get_activity_timestamp(p, nullptr, 1), (uint32_t)before);
  EXPECT_GE(wal_peer_get_activity_timestamp_per_ac(p, nullptr, 1, 1u << 0), before) << "best effort";
  EXPECT_LT(wal_peer_get_activity_timestamp_per_ac(p, nullptr, 1, 1u << 3), before) << "voice";
  EXPECT_EQ(tx0, wal_peer_get_activity_timestamp(p, nullptr, 0));
  ExpectClean();
}

// A TWT service period while dozing: the engine fetches (state 6) and the
// lower MAC's record marks the period (bit 21), opened with a PS-Poll when
// the period asks for one; the access point's frame with More Data keeps it,
// its last frame ends it there (the end goes up as message 6 sub-type 14);
// the period's end from the TWT code sends the station back to the doze.
TEST_F(StaPsAir, TwtServicePeriodEndsAtTheAccessPointsLastFrame) {
  constexpr uint32_t kTwtSp = 1u << 21;
  Dozing();
  const wal_ps_sta_record* r = vdev(0)->wal->ps_sta;
  ASSERT_NE(nullptr, r);
  auto sp = [r] { return (__atomic_load_n(&r->flags, __ATOMIC_ACQUIRE) & kTwtSp) != 0; };
  Mark();
  Event(24, 1);
  EXPECT_EQ(6, State());
  EXPECT_TRUE(sp());
  const uint16_t aid = vdev(0)->chan ? vdev(0)->chan->aid : 0;
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}}), Since()) << Describe(Since());
  Data(true, 1);
  Advance(1000);
  EXPECT_TRUE(sp()) << "more data: the period goes on";
  Data(false, 2);
  Advance(1000);
  EXPECT_FALSE(sp()) << "the last frame ended the period";
  Event(25, 0);
  EXPECT_EQ(5, State());
  EXPECT_FALSE(sp());
  ExpectClean();
}

// A PS-Poll fetch as the access point answers it: each frame with More Data
// is copied up by the downlink filter and asks for the next PS-Poll; the
// frame without it ends the fetch and the station dozes again.
TEST_F(StaPsAir, PsPollAnswersReachTheEngineThroughTheReceivePath) {
  Dozing();
  const uint16_t aid = vdev(0)->chan ? vdev(0)->chan->aid : 0;
  ASSERT_NE(0, aid);
  Mark();
  ap.send(host::air::beacon_tim(bss, 0, 3, {aid}));
  Advance(1000);
  ASSERT_EQ(6, State());
  Data(true, 1);
  Advance(1000);
  EXPECT_EQ(6, State());
  Data(true, 2);
  Advance(1000);
  EXPECT_EQ(6, State());
  Data(false, 3);
  Advance(1000);
  EXPECT_EQ(5, State()) << "the last frame ends the fetch";
  EXPECT_EQ((std::vector<AirFrame>{{'P', true, aid}, {'P', true, aid}, {'P', true, aid}}), Since())
      << Describe(Since());
  ExpectClean();
}

// While dozing the filter keeps frames down until more than 100 ms have
// passed since the doze began; the first frame after that is copied up,
// counts one long gap and fetches. From the fifth such frame the access
// point counts as kpower capable.
TEST_F(StaPsAir, LongGapFramesFetchAndMarkTheAccessPointKpowerCapable) {
  constexpr uint32_t kHmApKpower = 1u << 3;
  Dozing();
  Mark();
  Data(false, 1);  // the doze began right before: no long gap yet
  Advance(1000);
  EXPECT_EQ(5, State());
  EXPECT_TRUE(Since().empty()) << Describe(Since());
  for (uint32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    Advance(200000);  // well past the 100 ms since this doze began
    ASSERT_EQ(5, State());
    Mark();
    Data(false, (uint16_t)(10 + n));
    Advance(1000);
    EXPECT_EQ(n, Ps(0)->long_gap_count);
    EXPECT_EQ(n >= 5, (Ps(0)->host_mode & kHmApKpower) != 0);
    const std::vector<AirFrame> got = Since();
    ASSERT_FALSE(got.empty()) << "the long-gap frame starts a fetch";
    EXPECT_EQ('P', got[0].kind) << Describe(got);
    Advance(30000);  // the poll goes unanswered: back to the doze
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
