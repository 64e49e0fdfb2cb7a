// Keepalive and peer inactivity in virtual time, and the vdev unit test,
// driven through the host end: the peer walk's cursor over a 220-row table,
// an access point's silent station probed with null frames and reported
// with the kick-out event, a station's keepalive by the idle time of its
// link with its retries, and unit-test module 8 refusing a vdev id or an
// argument count the host got wrong.
#include <cstring>
#include <map>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "nan/interim.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "nan/nan_api.h"
#include "os/cmnos_time.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_keepalive.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_vrest.h"
#include "ieee80211/ieee80211_frame.h"
#include "tests/support/local_air.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
constexpr uint8_t kSta[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0a};
constexpr uint32_t kVdevs = 4, kRows = 150, kMacs = 1;  // WMI init brings up one MAC; the table fits the memory left beside the transmit completion rings

class Keepalive : public E2EWmi {
 public:
  // Host peers: a small table, walked whole in every run.
  virtual uint32_t HostPeers() const { return 8; }
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(kCfgPeers, HostPeers());
    // Beacon-miss contexts for the stations (the unit test reaches their CCK control).
    opt.init.cfg.set(kCfgBmissVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    g_wlan_ka_walk = {};
  }
  VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    return s;
  }
  void UpAp(uint32_t id) {
    Cmd(build_vdev_create(id, kVdevAp, 0, kMac));
    Cmd(build_vdev_start(id, StartOn(2412)));
    Cmd(build_vdev_up(id, 0, kMac));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  void UpStation(uint32_t id) {
    Cmd(build_vdev_create(id, kVdevSta, 0, kMac));
    Cmd(build_vdev_start(id, StartOn(2412)));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
    // The MAC's counter well past the idle times the tests set.
    sim::clock_advance_us(20000000);
    ASSERT_TRUE(sim::wait_idle());
  }
  // The peer's last activity `ago_us` before the MAC's counter now.
  static void HeardAgo(wlan_peer* p, uint64_t ago_us) {
    RunOn(WLAN_THREAD_RT, [p, ago_us] {
      const uint32_t t = (uint32_t)(wal_pdev_get_global_count(wal_vdev_get_pdev(p->vdev->wal)) - ago_us);
      p->wal->activity.kind[0] = p->wal->activity.kind[1] = t;
    });
  }
  static std::vector<Event> Of(const std::vector<Event>& ev, uint32_t id) {
    std::vector<Event> out;
    for (const auto& e : ev)
      if (e.id == id) out.push_back(e);
    return out;
  }
  // Advances one second; the kick-out events it produced.
  std::vector<PeerStaKickout> Tick() {
    sim::clock_advance_us(1000000);
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    std::vector<PeerStaKickout> out;
    for (const auto& e : Of(wmi->take_events(), wmi_host::WMI_PEER_STA_KICKOUT_EVENTID))
      if (auto k = parse_peer_sta_kickout(e)) out.push_back(*k);
    return out;
  }
};

// ---- peer walk ------------------------------------------------------------------------

class KeepaliveTable : public Keepalive {
 public:
  uint32_t HostPeers() const override { return kRows - kVdevs * kMacs; }  // the self peers fill 150 rows
};

// 150 rows take two runs of at most 100 rows: 0-99, 100-149; the end of
// the table takes the cursor back to row 0 for the third.
TEST_F(KeepaliveTable, PeerWalkCoversTheTableInRunsOfAHundredRows) {
  ASSERT_EQ(kRows, wlan_peer_table_rows(g_wlan_dev));
  UpAp(0);
  const struct {
    uint32_t first, rows;
  } runs[] = {{0, 100}, {100, 50}, {0, 100}, {100, 50}};
  for (const auto& r : runs) {
    Tick();
    EXPECT_EQ(r.first, g_wlan_ka_walk.first_row);
    EXPECT_EQ(r.rows, g_wlan_ka_walk.rows) << r.first;
  }
  // Down: the MAC's walk stops.
  Cmd(build_vdev_down(0));
  const uint32_t runs_then = g_wlan_ka_walk.runs;
  Tick();
  EXPECT_EQ(runs_then, g_wlan_ka_walk.runs);
  ExpectClean();
}

// An access point's station that falls silent (limits 10, 20, 30 s from
// the host): null frames on ticks 21 to 30, the host's kick-out event on
// tick 31 and on every tick after while the station stays; traffic from it
// starts the count over.
TEST_F(Keepalive, SilentAccessPointStationIsProbedThenKickedOut) {
  UpAp(0);
  Cmd(build_peer_create(0, kSta, kPeerSelf));
  Cmd(build_peer_set_param(0, kSta, WLAN_PEER_PARAM_AUTHORIZE, 1));
  Cmd(build_vdev_set_param(0, 40, 10));
  Cmd(build_vdev_set_param(0, 41, 20));
  Cmd(build_vdev_set_param(0, 42, 30));
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), kSta);
  ASSERT_NE(nullptr, p);
  HeardAgo(p, 0);
  for (uint32_t tick = 1; tick <= 33; ++tick) {
    const uint32_t nulls = g_wlan_ka_walk.nulls;
    const auto ko = Tick();
    EXPECT_EQ(tick >= 21 && tick <= 30 ? nulls + 1 : nulls, g_wlan_ka_walk.nulls) << "tick " << tick;
    ASSERT_EQ(tick >= 31 ? 1u : 0u, ko.size()) << "tick " << tick;
    if (!ko.empty()) {
      EXPECT_EQ(0, std::memcmp(ko[0].mac, kSta, 6));
    }
  }
  HeardAgo(p, 0);
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(10, p->inact_count);
  ExpectClean();
}

// A sleeping station with frames queued for it jumps straight past
// `inact_probe` and is sent no null frames: it is reported ten seconds
// earlier. Frames an access point buffered for it longer than the buffer
// age are flushed, and a record with nothing queued is only cleared.
TEST_F(Keepalive, QueuedFramesSkipTheNullFramesAndAgeOut) {
  UpAp(0);
  Cmd(build_peer_create(0, kSta, kPeerSelf));
  // The station associates (its power-save instance is made).
  PeerAssoc a;
  a.vdev = 0;
  std::memcpy(a.mac, kSta, 6);
  a.aid = 5;
  Cmd(build_peer_assoc(a));
  ASSERT_TRUE(sim::wait_idle());
  Cmd(build_peer_set_param(0, kSta, WLAN_PEER_PARAM_AUTHORIZE, 1));
  Cmd(build_vdev_set_param(0, 40, 10));
  Cmd(build_vdev_set_param(0, 41, 20));
  Cmd(build_vdev_set_param(0, 42, 30));
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), kSta);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->wal->active_head) << "the peer has no TID context to queue on";
  p->wal->active_head->queued = 3;
  vdev(0)->ka.psbuf_max_age = 3;
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
  ASSERT_NE(nullptr, bp);
  RunOn(p->wal->pdev->pause_thread, [&] {
    const uint32_t asleep = 1;
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &asleep, sizeof asleep);
  });
  ASSERT_TRUE(bp->flags & WAL_PS_BUF_F_ASLEEP) << "the station sleeps";
  // Heard, and buffering since, half a second before the walk's phase.
  bp->start_ms = cmnos_get_time_us64() / 1000 - 500;
  HeardAgo(p, 500000);
  uint32_t first_kick = 0;
  for (uint32_t tick = 1; tick <= 22 && !first_kick; ++tick) {
    if (!Tick().empty()) first_kick = tick;
    if (tick == 2) {
      EXPECT_EQ(0u, g_wlan_ka_walk.flushes);
    }
    if (tick == 3) {
      EXPECT_EQ(1u, g_wlan_ka_walk.flushes);
      EXPECT_FALSE(bp->flags & WAL_PS_BUF_F_ASLEEP) << "the flush wakes the station's instance";
    }
  }
  EXPECT_EQ(0u, g_wlan_ka_walk.nulls);
  EXPECT_EQ(20u, first_kick);  // counted 21 from the tenth second, reported above 30
  // Nothing queued: the record's start time is cleared, nothing flushed.
  p->wal->active_head->queued = 0;
  RunOn(p->wal->pdev->pause_thread, [&] {
    const uint32_t asleep = 1;
    wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &asleep, sizeof asleep);
  });
  bp->start_ms = cmnos_get_time_us64() / 1000;
  Tick();
  EXPECT_EQ(0u, bp->start_ms);
  EXPECT_EQ(1u, g_wlan_ka_walk.flushes);
  ExpectClean();
}

// NAN data peers: with an idle limit of 3 s the data path hears reason 3
// after three idle seconds; without one, a peer silent for 5 s is sent null
// frames up to the largest keepalive count (8) and then reported with reason 1.
TEST_F(Keepalive, NanDataPeersAreReportedToTheDataPath) {
  for (const uint32_t limit : {3u, 0u}) {
    SCOPED_TRACE(limit);
    Cmd(build_vdev_create(0, kVdevNdi, 0, kMac));
    Cmd(build_vdev_start(0, StartOn(5180)));
    // The data path brings an NDI up; here the test marks it up and starts
    // the MAC's walk.
    RunOn(WLAN_THREAD_RT, [] {
      vdev(0)->state_flags |= WLAN_VDEV_ST_UP;
      wlan_vdev_mac_periodic_timer(g_wlan_dev, vdev(0)->mac_id, 1);
    });
    Cmd(build_vdev_set_param(0, 151, limit));
    Cmd(build_vdev_set_param(0, 155, 8));
    Cmd(build_peer_create(0, kSta, kPeerSta));
    wlan_peer* p = wlan_vdev_find_peer(vdev(0), kSta);
    ASSERT_NE(nullptr, p);
    RunOn(WLAN_THREAD_RT, [p] { p->flags |= WLAN_PEER_F_PARAM3; });  // watched, as the data path sets it
    HeardAgo(p, 500000);
    interim_nan_notice = {};
    g_wlan_ka_walk = {};
    std::vector<uint32_t> reasons;
    uint32_t nulls_before_notice = 0;
    for (uint32_t tick = 1; tick <= 16; ++tick) {
      const uint32_t n = interim_nan_notice.count;
      Tick();
      if (interim_nan_notice.count == n) continue;
      reasons.push_back(interim_nan_notice.last_reason);
      nulls_before_notice = g_wlan_ka_walk.nulls;
    }
    // Idle 1, 2, 3 s, then the idle notice, before the silence counts reach
    // the null frames; without a limit the counts 6, 7 and 8 probe and 9
    // reports. Null frames go on to count 8 either way.
    EXPECT_EQ(std::vector<uint32_t>{limit ? 3u : 1u}, reasons);
    EXPECT_EQ(limit ? 0u : 3u, nulls_before_notice);
    EXPECT_EQ(3u, g_wlan_ka_walk.nulls);
    Cmd(build_peer_delete(0, kSta));
    Cmd(build_vdev_stop(0));
    Cmd(build_vdev_delete(0));
    RunOn(WLAN_THREAD_RT, [] { wlan_vdev_mac_periodic_timer(g_wlan_dev, 0, 0); });
  }
  ExpectClean();
}

// The host's limits share a 16-bit counter with the sentinels 0xfffe and
// 0xffff: values from 0x7fff up are refused and the old limit stays.
TEST_F(Keepalive, InactivityLimitsAreBoundedBelowTheSentinels) {
  Cmd(build_vdev_create(0, kVdevAp, 0, kMac));
  const struct {
    uint32_t param, value;
    bool taken;
  } cases[] = {{40, 0x7ffe, true}, {40, 0x7fff, false}, {41, 0xfffe, false}, {42, 0xffff, false},
               {42, 0x10000 + 5, false}, {41, 0, true}};
  for (const auto& c : cases) {
    const wlan_vdev before = *vdev(0);
    Cmd(build_vdev_set_param(0, c.param, c.value));
    const uint32_t now = c.param == 40 ? vdev(0)->inact_a : c.param == 41 ? vdev(0)->inact_b : (uint16_t)vdev(0)->inact_c;
    const uint32_t old = c.param == 40 ? before.inact_a : c.param == 41 ? before.inact_b : (uint16_t)before.inact_c;
    EXPECT_EQ(c.taken ? c.value : old, now) << c.param << " " << c.value;
  }
  ExpectClean();
}

// An IBSS peer silent past the probe interval is sent a directed probe
// request (the wildcard SSID, no host elements) from the frame builder:
// address 1 and 3 the peer, address 2 the vdev, the vdev's next sequence
// number.
TEST_F(Keepalive, SilentIbssPeerIsProbedOnTheAir) {
  constexpr uint8_t kIbss[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};
  Cmd(build_vdev_create(0, kVdevIbss, 0, kIbss));
  Cmd(build_vdev_start(0, StartOn(2412)));
  Cmd(build_peer_create(0, kIbss, 0));  // the vdev's own address: its BSS peer
  Cmd(build_vdev_up(0, 0, kBssid));
  ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
  Cmd(build_peer_create(0, kSta, 0));
  Cmd(build_peer_set_param(0, kSta, WLAN_PEER_PARAM_AUTHORIZE, 1));
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), kSta);
  ASSERT_NE(nullptr, p);
  sim::clock_advance_us(5000000);
  ASSERT_TRUE(sim::wait_idle());
  local_air::clear();
  HeardAgo(p, 2000000);
  const uint16_t seq = vdev(0)->mgmt_seq;
  const uint32_t probes = g_wlan_ka_walk.probes;
  Tick();
  ASSERT_EQ(probes + 1, g_wlan_ka_walk.probes);
  std::vector<ieee80211::Frame> reqs;
  for (const auto& s : local_air::on_air()) {
    std::string err;
    auto f = ieee80211::decode(s.bytes.data(), s.bytes.size(), &err);
    ASSERT_TRUE(f) << err;
    if (f->is(ieee80211::Type::Mgmt, ieee80211::kSubProbeReq)) reqs.push_back(*f);
  }
  ASSERT_FALSE(reqs.empty());
  const ieee80211::Frame& f = reqs.front();
  ASSERT_EQ(3u, f.addrs.size());
  EXPECT_EQ(0, std::memcmp(f.addrs[0].data(), kSta, 6));
  EXPECT_EQ(0, std::memcmp(f.addrs[1].data(), kIbss, 6));
  EXPECT_EQ(0, std::memcmp(f.addrs[2].data(), kSta, 6));
  EXPECT_EQ(seq % 2048, f.seq_ctrl >> 4);
  EXPECT_EQ(0, f.seq_ctrl & 0xf);
  ASSERT_EQ(1u, f.elements.size());
  EXPECT_EQ(ieee80211::kEidSsid, f.elements[0].id);
  EXPECT_TRUE(f.elements[0].body.empty());
  ExpectClean();
}

// ---- station keepalive --------------------------------------------------------------------

// With interval 10 s a link idle 9.6 s is kept alive now (9.6 + 0.5 > 10);
// one idle 9.4 s waits 0.6 s. Three failed sends in a row set ka_failed,
// the next success clears it.
TEST_F(Keepalive, StationKeepaliveByIdleTimeWithRetries) {
  UpStation(0);
  Cmd(build_vdev_set_keepalive_interval(0, 10));
  wlan_peer* bss = static_cast<wlan_peer*>(vdev(0)->bss_peer);
  HeardAgo(bss, 9600000);
  uint32_t due = 0;
  RunOn(WLAN_THREAD_RT, [&] { due = wlan_vdev_sta_ka_rearm(vdev(0)); });
  EXPECT_EQ(1u, due);
  EXPECT_EQ(9600u, vdev(0)->ka.ka_idle_ms);

  HeardAgo(bss, 9400000);
  RunOn(WLAN_THREAD_RT, [&] { due = wlan_vdev_sta_ka_rearm(vdev(0)); });
  EXPECT_EQ(0u, due);
  const uint32_t sent = vdev(0)->ka.sent;
  sim::clock_advance_us(590000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(sent, vdev(0)->ka.sent);
  sim::clock_advance_us(20000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(sent + 1, vdev(0)->ka.sent);

  // Failures: two resends, then failed; a success clears it.
  for (uint32_t i = 1; i <= 3; ++i) {
    const uint32_t before = vdev(0)->ka.sent;
    RunOn(WLAN_THREAD_RT, [] { wlan_vdev_sta_ka_done(vdev(0), nullptr, 0, 2); });
    EXPECT_EQ(i < 3 ? before + 1 : before, vdev(0)->ka.sent) << i;
    EXPECT_EQ(i == 3, (vdev(0)->ka.ka_flags & WLAN_KA_FAILED) != 0) << i;
  }
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_sta_ka_done(vdev(0), nullptr, 0, 0); });
  EXPECT_FALSE(vdev(0)->ka.ka_flags & WLAN_KA_FAILED);

  // Interval 0: the re-arm neither arms nor disarms.
  RunOn(WLAN_THREAD_RT, [&] {
    const uint64_t expiry = vdev(0)->ka_timer.expiry;
    vdev(0)->ka_interval = 0;
    due = wlan_vdev_sta_ka_rearm(vdev(0));
    EXPECT_EQ(expiry, vdev(0)->ka_timer.expiry);
    EXPECT_NE(CMNOS_TIMER_NOT_ARMED, vdev(0)->ka_timer.next);
  });
  EXPECT_EQ(0u, due);
  ExpectClean();
}

// Through the host: a station with a 2 s interval is kept alive by null
// frames while its link is idle, and sends none while its access point is
// heard; an interval that does not fit 32 bits in microseconds still runs
// its whole length.
TEST_F(Keepalive, StationIsKeptAliveByNullFrames) {
  UpStation(0);
  Cmd(build_vdev_set_keepalive_interval(0, 2));
  EXPECT_EQ(WLAN_KA_NULL_DATA, vdev(0)->ka_method);
  const uint32_t sent = vdev(0)->ka.sent;
  for (int i = 0; i < 4; ++i) {
    Tick();
  }
  EXPECT_EQ(sent + 2, vdev(0)->ka.sent);
  wlan_peer* bss = static_cast<wlan_peer*>(vdev(0)->bss_peer);
  for (int i = 0; i < 6; ++i) {
    HeardAgo(bss, 0);
    Tick();
  }
  EXPECT_EQ(sent + 2, vdev(0)->ka.sent);
  // 5000 s: 5e9 us, beyond 32 bits; the keepalive comes after 5000 s, not before.
  Cmd(build_vdev_set_keepalive_interval(0, 5000));
  const uint32_t before = vdev(0)->ka.sent;
  sim::clock_advance_us(4999ull * 1000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(before, vdev(0)->ka.sent);
  sim::clock_advance_us(2000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(before + 1, vdev(0)->ka.sent);
  ExpectClean();
}

// ---- unit test ------------------------------------------------------------------------------

// Module 8 through the host's 0x1f003: a vdev id that names no vdev in use,
// or fewer arguments than the command reads, changes nothing; the right ones
// reach the aggregation command and, on an up station whose BSS sends CCK
// rates, the beacon-miss module's CCK control (5: forced lift with 1, else
// restore; 6: detection mode with 1).
TEST_F(Keepalive, VdevUnitTestRefusesBadIdsAndShortArguments) {
  Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
  const wal_vdev_cfg* cfg = wal_vdev_cfg_of(vdev(0)->wal);
  const struct {
    const char* name;
    uint32_t vdev;
    std::vector<uint32_t> args;
    bool aggr;
  } cases[] = {
      {"no arguments", 0, {}, false},
      {"command 5 without its argument", 0, {5}, false},
      {"command 6 on a free slot", 1, {6, 3}, false},
      {"command 5 beyond the vdevs", 200, {5, 3}, false},
      {"command 1 with two arguments", 0, {1, 2}, false},
      {"command 2 with three arguments", 0, {2, 1, 2}, false},
      {"command 7", 0, {7, 1, 2, 3}, false},
      {"command 5 on a station that is not up", 0, {5, 0x1234}, false},
      {"command 1", 0, {1, 2, 16}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wal_vdev_cfg before = *cfg;
    Cmd(build_unit_test(c.vdev, 8, 1, c.args));
    EXPECT_EQ(c.aggr, std::memcmp(&before, cfg, sizeof before) != 0);
  }
  // Command 0 on an up station: 127 keys for its BSS peer.
  Cmd(build_vdev_create(1, kVdevSta, 0, kMac));
  Cmd(build_vdev_start(1, StartOn(2412)));
  RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(1), kBssid, WLAN_PEER_TYPE_BSS)); });
  Cmd(build_vdev_up(1, 1, kBssid));
  auto ev = Cmd(build_unit_test(1, 8, 1, {0}));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    for (auto& e : wmi->take_events()) ev.push_back(e);
  }
  std::map<uint32_t, uint32_t> ids;
  for (const auto& e : ev) ++ids[e.id];
  // The answers of one burst are bounded by the event pool: the first
  // ones reach the host.
  EXPECT_GE(ids[0x5003], 1u);
  EXPECT_LE(ids[0x5003], 127u);
  EXPECT_EQ(16u, cfg->ac_ampdu[2]);
  // The CCK control of the up station once a beacon at 1000 kbit/s marked its BSS.
  wlan_bmiss_offload_ctx* bm = vdev(1)->bmiss;
  ASSERT_NE(nullptr, bm);
  RunOn(WLAN_THREAD_RT, [] { wlan_bmiss_mark_11b_beacon(1000, vdev(1)); });
  ASSERT_EQ(1u, bm->cck_rate_bss);
  const struct {
    const char* name;
    uint32_t vdev;
    std::vector<uint32_t> args;
    uint32_t forced, detect;
  } cck[] = {
      {"5 with 1: lifted and forced", 1, {5, 1}, 1, 0},
      {"5 without its argument", 1, {5}, 1, 0},
      {"5 of another vdev", 0, {5, 0}, 1, 0},
      {"5 with 0x1234 (value byte 0x34): restored", 1, {5, 0x1234}, 0, 0},
      {"6 with 1: detection mode", 1, {6, 1}, 0, 1},
  };
  for (const auto& c : cck) {
    SCOPED_TRACE(c.name);
    Cmd(build_unit_test(c.vdev, 8, 1, c.args));
    EXPECT_EQ(c.forced, bm->cck_forced);
    EXPECT_EQ(c.detect, bm->cck_detect_mode);
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
