// Radio time of vdevs that share a MAC, driven through the host end in
// virtual time: where an access point places its beacons against the
// stations of its MAC, the stations' home requests, a group owner's
// presence window and notice of absence, the critical request of a start
// (its release, its events, deferred starts, one answer per start), the
// beacon-miss recovery request and the firmware notice event 0x4005.
#include <cstring>
#include <vector>

#include "support/pm_arbiter_probe.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_time.h"
#include "e2e_ocs.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wal/core/interim.h"
#include "coex/wal/interim.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "core/sim_core.h"
#include "wlan/conn/interim.h"
#include "wlan/device/interim.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/conn/conn_api.h"
#include "wlan/roam/roam_api.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"
#include "tests/support/local_air.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kVdevs = 4;
constexpr uint32_t kTu = 1024;
constexpr uint32_t kGuard = 3072;

class Vsched : public E2EWmi {
 public:
  // The channel-time-sharing absence of group owner `id` as its P2P
  // schedule holds it (null when none).
  static const p2p_noa_slot* GoNoa(uint32_t id) {
    const p2p_vdev_ctx* c = p2p_get_vdev_ctx(vdev(id));
    if (!c) return nullptr;
    for (uint32_t i = 1; i < P2P_NOA_SLOTS; ++i)
      if (c->cts_bitmap >> i & 1) return &c->go_ps.slots[i];
    return nullptr;
  }
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(wmi_host::kCfgBmissVdevs, 2);
    opt.init.cfg.set(wmi_host::kCfgBeaconOffloadVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_EQ(kVdevs, g_wlan_dev->vdev_count);
  }
  void TearDown() override {
    interim_wal_ant_share_answer = 0;
    E2EWmi::TearDown();
  }
  static std::vector<Event> Of(const std::vector<Event>& ev, uint32_t id) {
    std::vector<Event> out;
    for (const auto& e : ev)
      if (e.id == id) out.push_back(e);
    return out;
  }
  static void Mac(uint32_t id, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
    std::memcpy(out, m, 6);
  }
  static VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    return s;
  }
  void Create(uint32_t id, uint32_t host_type, uint32_t subtype = 0) {
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_create(id, host_type, subtype, m));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
  }
  // A station started on `mhz` and up on its own BSS.
  void UpStation(uint32_t id, uint32_t mhz, uint32_t sync_mode = 0) {
    Create(id, kVdevSta);
    if (sync_mode) Cmd(build_vdev_set_param(id, 71, sync_mode));
    ASSERT_EQ(1u, Of(Cmd(build_vdev_start(id, StartOn(mhz))), wmi_host::WMI_VDEV_START_RESP_EVENTID).size());
    const uint8_t bssid[6] = {0x02, 0x09, 0x00, 0x00, 0x00, (uint8_t)(0x20 + id)};
    RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), bssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, bssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  void UpAp(uint32_t id, uint32_t mhz, uint32_t subtype = 0) {
    Create(id, kVdevAp, subtype);
    ASSERT_EQ(1u, Of(Cmd(build_vdev_start(id, StartOn(mhz))), wmi_host::WMI_VDEV_START_RESP_EVENTID).size());
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_up(id, 0, m));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  // A vdev's beacon interval (TU) as its BSS or the host set it, and its TSF.
  void Timing(uint32_t id, uint16_t bi, uint64_t tsf) {
    RunOn(WLAN_THREAD_RT, [=] {
      vdev(id)->chan->bintval = bi;
      wal_vdev_set_tsf64(vdev(id)->wal, tsf);
    });
  }
  static uint32_t Tt(uint32_t id) {
    return wlan_vdev_get_time_to_next_tbtt(vdev(id), (uint32_t)vdev(id)->chan->bintval * kTu);
  }
  void Compute() {
    RunOn(WLAN_THREAD_RT, [] { wlan_vdev_ap_bcn_offset_compute(0); });
  }
  static uint32_t Programmed() { return g_wlan_dev->wal_devs[0]->swba->cfg.tbtt_offset; }
  static int64_t Norm(int64_t v, int64_t bi) { return ((v % bi) + bi) % bi; }
  // The vdev's requests that exist (critical, home, background, probe).
  static uint32_t Reqs(uint32_t id) {
    const wlan_vdev_sched& s = wlan_vdev_sched_of(vdev(id));
    return (vdev(id)->crit_ch_req != nullptr) + (s.home_ch_req != nullptr) + (s.second_ch_req != nullptr) +
           (s.probe_ch_req != nullptr);
  }
  // Stops a request as its owner's release does (its stretch ends at the
  // scheduler's next run); on the resource manager's thread.
  static void Stop(ocs_ch_req* r) { resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), r); }
  // The same from the test's thread: the scheduler's run included.
  static void StopOnRt(ocs_ch_req* r) {
    RunOn(WLAN_THREAD_RT, [r] { Stop(r); });
  }
};

// ---- beacon offset ------------------------------------------------------------------

// The placements of one access point (slot 2, BI 100 on 2412 MHz unless
// zeroed) against one or two stations (slots 0 and 1) with the intervals
// and TSFs given. Times to the next TBTT: interval - TSF mod interval.
struct PlaceCase {
  const char* name;
  uint32_t mhz0, bi0;
  uint64_t tsf0;
  uint32_t mhz1, bi1;   // mhz1 0: one station only
  uint64_t tsf1;
  uint16_t ap_bi;
  uint8_t mode;
  int32_t offset;       // the access point's bcn_offset
  uint32_t partner;     // slot of its first partner (9 none)
};
// Station 1 (B) has BI 300: its next TBTT is 52400 us away. Station 0 (A)
// lies 5000 or 40000 us after it.
constexpr uint64_t kB300 = 307200 - 52400;
const PlaceCase kPlace[] = {
    {"OneStationOnItsChannel", 2412, 100, 30000, 0, 0, 0, 100, 1, 50, 0},
    {"OneStationElsewhere", 2437, 100, 30000, 0, 0, 0, 100, 2, 20480, 0},
    {"TwoStationsClose", 2412, 100, 102400 - 57400, 2437, 300, kB300, 100, 4, kGuard + 37064 - 5000, 0},
    {"TwoStationsApart", 2412, 100, 102400 - 92400, 2437, 300, kB300, 100, 5, 50, 0},
    {"TwoStationsNotHarmonic", 2412, 100, 30000, 2437, 150, 1000, 100, 1, 50, 0},
    {"StationIntervalZero", 2412, 0, 30000, 0, 0, 0, 100, 0, 0, 9},
    {"AccessPointIntervalZero", 2412, 100, 30000, 0, 0, 0, 0, 0, 0, 9},
};
class Place : public Vsched, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(Place, ModeAndOffset) {
  const PlaceCase& c = GetParam();
  UpStation(0, c.mhz0);
  if (c.mhz1) UpStation(1, c.mhz1);
  UpAp(2, 2412);
  Timing(0, (uint16_t)c.bi0, c.tsf0);
  if (c.mhz1) Timing(1, (uint16_t)c.bi1, c.tsf1);
  Timing(2, c.ap_bi, 777777);
  const uint32_t before = Programmed();
  const uint32_t tt0 = Tt(0), tt1 = c.mhz1 ? Tt(1) : 0, tt_ap = Tt(2);
  Compute();
  const wlan_vdev_sched& s = wlan_vdev_sched_of(vdev(2));
  EXPECT_EQ(c.mode, s.bcn_offset_mode);
  // The model's TSF reads to the microsecond it was set to, give or take one.
  EXPECT_NEAR(c.offset, s.bcn_offset, 1);
  EXPECT_EQ(c.partner == 9 ? nullptr : vdev(c.partner), vdev(2)->misc.bcn_partner_a);
  const int64_t bi = (int64_t)c.ap_bi * kTu;
  if (c.mode == 1 || c.mode == 2) {
    EXPECT_EQ(Norm((int64_t)tt0 + c.offset - tt_ap, bi), Programmed());
    EXPECT_EQ(vdev(2), vdev(0)->misc.bcn_partner_a);
  } else if (c.mode >= 3) {
    EXPECT_EQ(Norm((int64_t)tt0 - tt_ap + s.bcn_offset, bi), Programmed());
    EXPECT_EQ(vdev(1), vdev(2)->misc.bcn_partner_b);
    EXPECT_EQ(vdev(2), vdev(1)->misc.bcn_partner_a);
  } else if (c.ap_bi) {
    EXPECT_EQ(0u, Programmed());  // nothing to place against
  } else {
    EXPECT_EQ(before, Programmed());  // an interval of 0 is not programmed
  }
  (void)tt1;
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(Cases, Place, ::testing::ValuesIn(kPlace),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// A station's TSF that drifts by 1000 us against local time leaves the
// access point where it is; 1001 us moves it.
TEST_F(Vsched, ResyncMovesOnlyPastTheSlack) {
  UpStation(0, 2412);
  UpAp(1, 2412);
  Timing(0, 100, 30000);
  Compute();
  ASSERT_EQ(1u, wlan_vdev_sched_of(vdev(1)).bcn_offset_mode);
  const uint32_t programmed = Programmed();
  // Drift as resync sees it: local time - TSF - the offset kept at the last update.
  const auto drift_by = [](int32_t drift) {
    int32_t kept = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(0);
      wlan_vdev_sched_of(v).bcn_offset = (int32_t)(cmnos_get_time_us() - wal_vdev_get_tsf32(v->wal)) - drift;
      kept = wlan_vdev_sched_of(v).bcn_offset;
      wlan_vdev_ap_bcn_offset_resync(v);
    });
    return kept;
  };
  int32_t kept = drift_by(1000);
  EXPECT_EQ(kept, wlan_vdev_sched_of(vdev(0)).bcn_offset);
  EXPECT_EQ(programmed, Programmed());
  kept = drift_by(-1000);
  EXPECT_EQ(kept, wlan_vdev_sched_of(vdev(0)).bcn_offset);
  Timing(0, 100, 70000);  // the station's TBTT moves
  kept = drift_by(1001);
  EXPECT_NEAR(kept + 1001, wlan_vdev_sched_of(vdev(0)).bcn_offset, 1);
  EXPECT_EQ(Norm((int64_t)Tt(0) + 50 - Tt(1), 102400), Programmed());
  EXPECT_NE(programmed, Programmed());
  ExpectClean();
}

// Two stations whose TBTTs drift apart: the access point leaves mode 4
// for mode 5 once they are G + 16584 us apart, and comes back when they
// close in again.
TEST_F(Vsched, PairResyncSwitchesBetweenCloseAndApart) {
  UpStation(0, 2412);
  UpStation(1, 2437);
  UpAp(2, 2412);
  Timing(1, 300, kB300);
  Timing(0, 100, 102400 - 57400);  // A 5000 us after B
  Compute();
  ASSERT_EQ(4u, wlan_vdev_sched_of(vdev(2)).bcn_offset_mode);
  const struct {
    uint64_t tsf_a;
    uint8_t mode;
    int32_t offset;
  } steps[] = {
      {102400 - 92400, 5, 50},                       // 40000 us apart
      {102400 - 63400, 4, kGuard + 37064 - 11000},   // 11000 us
  };
  for (const auto& c : steps) {
    int64_t tt_a = 0, tt_ap = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      wal_vdev_set_tsf64(vdev(0)->wal, c.tsf_a);
      tt_a = Tt(0);
      tt_ap = Tt(2);
      wlan_vdev_ap_bcn_offset_resync(vdev(0));
    });
    EXPECT_EQ(c.mode, wlan_vdev_sched_of(vdev(2)).bcn_offset_mode);
    // B's TSF runs on while the steps are set up: the gap is within 100 us.
    EXPECT_NEAR(c.offset, wlan_vdev_sched_of(vdev(2)).bcn_offset, 100);
    EXPECT_EQ(Norm(tt_a - tt_ap + wlan_vdev_sched_of(vdev(2)).bcn_offset, 102400), Programmed());
  }
  ExpectClean();
}

// The home request repeats every k beacon intervals: 1 above 50 TU, else
// 100 / BI rounded up; an interval of 0 gives none.
TEST_F(Vsched, HomeRequestPeriod) {
  const struct {
    uint32_t bi, k;
  } ks[] = {{40, 3}, {50, 2}, {51, 1}, {100, 1}, {33, 4}, {25, 4}, {1, 100}, {0, 0}};
  for (const auto& c : ks) EXPECT_EQ(c.k, wlan_vdev_home_bi_multiple(c.bi)) << c.bi;

  UpStation(0, 2412);
  ASSERT_NE(nullptr, wlan_vdev_sched_of(vdev(0)).home_ch_req);
  ASSERT_NE(nullptr, wlan_vdev_sched_of(vdev(0)).second_ch_req);
  Timing(0, 40, 10000);
  uint32_t now = 0, tt = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_vdev_sta_home_ch_req_update(vdev(0));
    now = cmnos_get_time_us();
    tt = Tt(0);
  });
  const ocs_ch_req_params r = wlan_vdev_sched_of(vdev(0)).home_ch_req->params;
  EXPECT_EQ(40u * 3 * kTu, r.interval);
  EXPECT_EQ(10240u, r.duration);
  EXPECT_NEAR(now + tt - 5120, r.start, 1);
  EXPECT_EQ(2u, r.miss_tolerance);
  EXPECT_EQ(3u, r.priority);
  EXPECT_EQ(OCS_PARAM_F_STRICT, r.flags);
  EXPECT_NEAR((int32_t)(now - 10000), wlan_vdev_sched_of(vdev(0)).bcn_offset, 1);
  ExpectClean();
}

// A beacon interval of 0 (the host's parameter or the access point's
// beacon) times no request and divides nothing.
TEST_F(Vsched, BeaconIntervalZeroTimesNothing) {
  UpStation(0, 2412);
  Timing(0, 0, 10000);
  ASSERT_EQ(3u, Reqs(0));
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev* v = vdev(0);
    EXPECT_EQ(0, wlan_vdev_bi_normalise(123456, 0));
    EXPECT_EQ(0u, wlan_vdev_time_to_next_dtim(v, 0, 1));
    EXPECT_EQ(0u, wlan_vdev_time_to_next_dtim(v, 100, 0));
    EXPECT_EQ(0u, wlan_vdev_get_time_to_next_tbtt(v, 0));
    wlan_vdev_sta_home_ch_req_update(v);
    wlan_vdev_sched_of(v).chreq_ctrl |= WLAN_VDEV_CHREQ_REFRESH;
    wlan_vdev_ch_req_setup(v);  // both requests dropped, none rebuilt
    EXPECT_EQ(nullptr, wlan_vdev_sched_of(v).home_ch_req);
    EXPECT_EQ(nullptr, wlan_vdev_sched_of(v).second_ch_req);
    wlan_vdev_ch_req_drop(&v->crit_ch_req);
    wlan_vdev_bmiss_ch_req_start(v, 0);
    EXPECT_EQ(nullptr, v->crit_ch_req);
  });
  EXPECT_EQ(0u, Reqs(0));
  EXPECT_EQ(0u, OcsLiveRequests());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// ---- channel requests ---------------------------------------------------------------

// A group owner that shares its MAC (quotas 50/50) with a station on
// another channel is present for at most 51200 us less its guard per
// beacon interval, at least 7168 us before its TBTT and 5120 after, and
// announces the rest as a notice of absence.
TEST_F(Vsched, GroupOwnerPresenceSplit) {
  UpStation(0, 2412);
  UpAp(1, 2437, 3);
  Timing(0, 100, 40000);
  Timing(1, 100, 20000);
  Compute();
  ASSERT_EQ(vdev(0), vdev(1)->misc.bcn_partner_a);
  // The two home channels share the MAC 50/50.
  ASSERT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, vdev(1)->mac_id));
  uint32_t now = 0, t = 0;
  StopOnRt(vdev(1)->crit_ch_req);  // nothing else on its channel
  ASSERT_EQ(nullptr, vdev(1)->crit_ch_req);
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_vdev_sched_release(vdev(1));
    now = cmnos_get_time_us();
    t = Tt(1);
    wlan_vdev_ch_req_setup(vdev(1));
  });
  ASSERT_NE(nullptr, wlan_vdev_sched_of(vdev(1)).home_ch_req);
  EXPECT_EQ(nullptr, wlan_vdev_sched_of(vdev(1)).second_ch_req);
  // The presence window as the notice of absence announces its end and
  // the rest of the interval (the beacon window of every access point
  // follows on the same request).
  ASSERT_NE(nullptr, GoNoa(1));
  EXPECT_EQ(255u, GoNoa(1)->count);
  EXPECT_EQ(102400u, GoNoa(1)->interval);
  const uint32_t window = 102400u - GoNoa(1)->duration;
  const uint32_t start = GoNoa(1)->start - window;
  const uint32_t before = now + t - start, after = window - before;
  EXPECT_GE(before, 7168u);
  EXPECT_GE(after, 5120u);
  EXPECT_LE(before + after, 51200u - kGuard);
  // One channel on the MAC (the station's link gone): no absence.
  RunOn(WLAN_THREAD_RT, [] {
    resmgr_delete_link(resmgr_get_ctxt(), vdev(0)->link);
    vdev(0)->link = nullptr;
    wlan_vdev_ch_req_setup(vdev(1));
  });
  ASSERT_EQ(1u, wlan_dev_home_channels(g_wlan_dev, vdev(1)->mac_id));
  EXPECT_EQ(nullptr, GoNoa(1));
  ExpectClean();
}

// The background request of a station under the concurrency manager's
// low-frequency policy: 1 (one vdev of the counted kind with NAN on) three
// periods and no home request, 3 (and NAN's discovery channel is the home
// channel) five, 0 (NAN off) one with the home request.
uint32_t DiscChan2412() { return 2412; }
const wlan_resmgr_nan_ops kNanDisc = {DiscChan2412, nullptr};
TEST_F(Vsched, LowFrequencyPolicy) {
  UpStation(0, 2412);
  RunOn(WLAN_THREAD_RT, [] {
    resmgr_concurrency_event vdev_up = {RESMGR_CONC_EV_VDEV, {1, 1, 0, 0}, 0, 0};
    resmgr_concurrency_mgr_notify_event(resmgr_get_ctxt(), &vdev_up);
  });
  const struct {
    uint8_t nan;
    bool disc;
    uint32_t policy, periods;
    bool home;
  } cases[] = {{1, false, 1, 3, false}, {1, true, 3, 5, false}, {0, false, 0, 1, true}};
  for (const auto& c : cases) {
    wlan_resmgr_nan_register(c.disc ? &kNanDisc : nullptr);
    RunOn(WLAN_THREAD_RT, [&] {
      resmgr_concurrency_event nan = {RESMGR_CONC_EV_NAN, {c.nan, 0, 0, 0}, 0, 0};
      resmgr_concurrency_mgr_notify_event(resmgr_get_ctxt(), &nan);
      wlan_vdev_lowfreq_policy_cb(vdev(0), 0);
    });
    EXPECT_EQ(c.policy << 1, wlan_vdev_sched_of(vdev(0)).chreq_ctrl & WLAN_VDEV_CHREQ_POLICY) << c.policy;
    EXPECT_FALSE(wlan_vdev_sched_of(vdev(0)).chreq_ctrl & WLAN_VDEV_CHREQ_REFRESH) << c.policy;
    EXPECT_EQ(c.home, wlan_vdev_sched_of(vdev(0)).home_ch_req != nullptr) << c.policy;
    ASSERT_NE(nullptr, wlan_vdev_sched_of(vdev(0)).second_ch_req);
    const ocs_ch_req_params r = wlan_vdev_sched_of(vdev(0)).second_ch_req->params;
    EXPECT_EQ(c.periods * 102400u, r.interval) << c.periods;
    EXPECT_EQ(c.periods * 102400u, r.duration) << c.periods;
    EXPECT_EQ(0u, r.miss_tolerance);
  }
  // The same policy again rebuilds nothing.
  sim::diag_clear();
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_lowfreq_policy_cb(vdev(0), 0); });
  EXPECT_EQ(0u, OcsTraced(kOcsTraceCreate, kOcsAny) + OcsTraced(kOcsTraceUpdate, kOcsAny));
  wlan_resmgr_nan_register(nullptr);
  ExpectClean();
}

// The firmware notice: types other than 1 and 4 reach the host as 0x4005.
TEST_F(Vsched, FirmwareNoticeEvent) {
  for (uint32_t type : {1u, 4u, 2u}) RunOn(WLAN_THREAD_RT, [=] { EXPECT_EQ(0, wlan_send_fw_notify_event(type, 7, 9)); });
  wmi->pump();
  const auto ev = Of(wmi->take_events(), wmi_host::WMI_FW_NOTIFY_EVENTID);
  ASSERT_EQ(1u, ev.size());
  const auto n = parse_fw_notify(ev[0]);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(2u, n->type);
  EXPECT_EQ(7u, n->arg1);
  EXPECT_EQ(9u, n->arg2);
  ExpectClean();
}

// ---- critical request ---------------------------------------------------------------

// Release reasons of a started station: connected (0) and keys (1) both
// stop the critical request of a station whose critical state is 8; one of
// them with the beacon reason (3) lets it end (state 4) unless starts are
// deferred; an access point in state 8 stops at once. A stopped request's
// stretch ends at the scheduler's next run, which clears the release flags.
TEST_F(Vsched, CriticalReleaseReasons) {
  const struct {
    const char* name;
    std::vector<uint32_t> reasons;
    uint32_t defer;
    uint16_t flags;
    bool active;
    uint32_t state;
  } cases[] = {
      {"KeysThenConnected", {1, 0}, 0, 0, false, 8},  // both set, cleared when the stopped stretch ends
      {"ConnectedOnly", {0}, 0, 0x80, true, 8},
      {"KeysThenBeacon", {1, 3}, 0, 0x100, true, 4},
      {"BeaconWhileDeferred", {1, 3}, 0x40, 0x100, true, 8},
  };
  uint32_t id = 0;
  for (const auto& c : cases) {
    Create(id, kVdevSta);
    ASSERT_EQ(1u, Of(Cmd(build_vdev_start(id, StartOn(2412))), wmi_host::WMI_VDEV_START_RESP_EVENTID).size()) << c.name;
    wlan_vdev* v = vdev(id);
    RunOn(WLAN_THREAD_RT, [&] {
      v->flags2 |= c.defer;
      for (uint32_t r : c.reasons) wlan_vdev_crit_ch_req_release(v, r);
    });
    EXPECT_EQ(c.flags, v->crit_flags & 0x180) << c.name;
    // A stopped request's stretch ended at once: the request is gone.
    EXPECT_EQ(c.active, v->crit_ch_req && v->crit_ch_req->state == OCS_REQ_ON_CHAN) << c.name;
    EXPECT_EQ(c.state, v->flags2 & WLAN_VDEV_F2_CRIT_STATE) << c.name;
    Cmd(build_vdev_stop(id));
    Cmd(build_vdev_delete(id));
    ++id;
    if (id == kVdevs) break;
  }
  Create(3, kVdevAp);
  ASSERT_EQ(1u, Of(Cmd(build_vdev_start(3, StartOn(2462))), wmi_host::WMI_VDEV_START_RESP_EVENTID).size());
  ASSERT_NE(nullptr, vdev(3)->crit_ch_req);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_crit_ch_req_release(vdev(3), WLAN_CRIT_REL_KEYS); });
  EXPECT_EQ(nullptr, vdev(3)->crit_ch_req);
  ExpectClean();
}

// Keys installed on a connected station that roamed: its home-channel
// calibration is unblocked and MLME status 6 is posted for its BSS, only
// in connection state 5, on a channel without flag 8, with the roam flag.
TEST_F(Vsched, KeysReleaseUnblocksCalibrationAfterRoam) {
  const struct {
    const char* name;
    uint8_t conn;
    bool chan_f8, roam_flag, posted;
  } cases[] = {
      {"Roamed", 5, false, true, true},
      {"NotConnected", 4, false, true, false},
      {"ChannelFlag8", 5, true, true, false},
      {"NoRoamFlag", 5, false, false, false},
  };
  UpStation(0, 2412);
  wlan_vdev* v = vdev(0);
  ASSERT_NE(nullptr, v->crit_ch_req);
  ASSERT_NE(nullptr, v->roam_ctx);
  const uint8_t conn = v->conn_byte;
  const uint16_t chan_flags = v->chan->flags;
  const uint8_t roam = v->roam_peer_flag31;
  // Each status the MLME handles logs one "MLME_SET_STAT" line naming it.
  const auto status6_lines = [] {
    uint32_t n = 0;
    for (const auto& l : sim::diag_lines())
      if (l.text.find("MLME_SET_STAT") != std::string::npos &&
          (l.text.find("status 6") != std::string::npos || l.text.find("status=6") != std::string::npos))
        ++n;
    return n;
  };
  for (const auto& c : cases) {
    sim::diag_clear();
    RunOn(WLAN_THREAD_RT, [&] {
      v->crit_flags &= (uint16_t)~0x100;
      v->conn_byte = c.conn;
      v->chan->flags = c.chan_f8 ? (uint16_t)(chan_flags | WLAN_CHAN_F_8) : (uint16_t)(chan_flags & ~WLAN_CHAN_F_8);
      v->roam_peer_flag31 = c.roam_flag ? 1 : 0;
      resmgr_link_attrs a = {};
      a.attr = RESMGR_LINK_ATTR_PARK;
      a.update_mask = RESMGR_LINK_UPD_PARK;
      resmgr_update_link(resmgr_get_ctxt(), v->link, &a);
      wlan_vdev_crit_ch_req_release(v, WLAN_CRIT_REL_KEYS);
    });
    EXPECT_EQ(0x100, v->crit_flags & 0x100) << c.name;
    // The unblock: channel flag 8 set, the link's park lifted on its channel.
    ASSERT_NE(nullptr, v->link);
    EXPECT_EQ(c.posted || c.chan_f8, (v->chan->flags & 0x8) != 0) << c.name;
    EXPECT_EQ(c.posted, (v->link->flags & RESMGR_LINK_F_PARKED) == 0) << c.name;
    if (c.posted) {
      EXPECT_EQ(2412u, v->link->chan->chan) << c.name;
    }
    EXPECT_EQ(c.posted ? 1u : 0u, status6_lines()) << c.name;
  }
  RunOn(WLAN_THREAD_RT, [&] {
    v->conn_byte = conn;
    v->chan->flags = chan_flags;
    v->roam_peer_flag31 = roam;
  });
  ExpectClean();
}

// The multi-channel vote of a MAC: its own requester holds it awake while
// two of its active vdevs are on different channels (voted at up), and
// lets it sleep on one channel or once the other vdev is down.
TEST_F(Vsched, MultiChannelVoteHoldsTheMacAwake) {
  UpStation(0, 2412);
  UpStation(1, 2437);
  ASSERT_EQ(vdev(0)->mac_id, vdev(1)->mac_id);
  const uint32_t mac = vdev(0)->mac_id;
  ASSERT_NE(nullptr, g_wlan_dev->pdev[mac]->pm_req);
  int32_t awake = 0;
  const auto vote = [&] {
    RunOn(WLAN_THREAD_RT, [&] {
      awake = pm_arbiter_holders();
      wlan_vdev_update_multichan_vote(g_wlan_dev, mac);
      awake = pm_arbiter_holders() - awake;
    });
    return awake;
  };
  EXPECT_EQ(0, vote());  // already held by the up
  RunOn(WLAN_THREAD_RT, [] { vdev(1)->chan->mhz = 2412; });
  EXPECT_EQ(-1, vote());
  RunOn(WLAN_THREAD_RT, [] { vdev(1)->chan->mhz = 2437; });
  EXPECT_EQ(1, vote());
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_update_multichan_vote(g_wlan_dev, WAL_MAX_MACS);
    wlan_vdev_update_multichan_vote(nullptr, 0);
  });
  Cmd(build_vdev_down(1));
  EXPECT_EQ(0, vote());  // released by the down
  RunOn(WLAN_THREAD_RT, [] { vdev(0)->chan->mhz = 2462; });
  EXPECT_EQ(0, vote());
  RunOn(WLAN_THREAD_RT, [] { vdev(0)->chan->mhz = 2412; });
  ExpectClean();
}

// The events of the critical request: the start is answered once, the
// end of its stretch (a release stops it) deletes it, clears the release
// flags and sets up the standing requests without a second answer, and the
// pause operations reach the link.
TEST_F(Vsched, CriticalEventsAnswerEachStartOnce) {
  UpStation(0, 2412);
  wlan_vdev* v = vdev(0);
  ASSERT_NE(nullptr, v->link);
  EXPECT_NE(nullptr, v->link->cbs.pause);
  EXPECT_NE(nullptr, v->link->cbs.pause_done);
  EXPECT_NE(nullptr, v->link->cbs.resume);
  ASSERT_NE(nullptr, v->crit_ch_req);
  // The start cleared its strict timing: the request holds its slot, so the
  // change waits for its next restart.
  EXPECT_FALSE(v->crit_ch_req->params.flags & OCS_PARAM_F_STRICT);
  EXPECT_TRUE(v->crit_ch_req->flags & OCS_REQ_F_UPDATE_PENDING);
  RunOn(WLAN_THREAD_RT, [&] {
    v->crit_flags |= 0x180;
    Stop(v->crit_ch_req);
  });
  EXPECT_EQ(nullptr, v->crit_ch_req);
  EXPECT_EQ(0, v->crit_flags & 0x180);
  EXPECT_NE(nullptr, wlan_vdev_sched_of(v).home_ch_req);
  wmi->pump();
  EXPECT_TRUE(Of(wmi->take_events(), wmi_host::WMI_VDEV_START_RESP_EVENTID).empty());
  ExpectClean();
}

// On channel again while the critical request may end (state 4): a station
// pauses for its calibration time (module 8), then ends the critical
// phase (state 8), places the beacon offsets and lets the pause go; the
// start is not answered a second time.
TEST_F(Vsched, MayEndStationPausesForCalibration) {
  UpStation(0, 2412);
  wlan_vdev* v = vdev(0);
  sim::diag_clear();
  RunOn(WLAN_THREAD_RT, [&] {
    v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_CRIT_STATE_MAY_END;
    wlan_vdev_crit_ch_req_cb(v->crit_ch_req, OCS_EV_ON_CHAN, reinterpret_cast<uintptr_t>(v));
  });
  // The station's power save announces the pause (a null frame) and
  // completes it once its paused state's sleep timer ran.
  sim::clock_advance_us(20000);
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(WLAN_CRIT_STATE_ENDED, v->flags2 & WLAN_VDEV_F2_CRIT_STATE);
  EXPECT_FALSE(v->pause_bitmap & (1u << 8)) << "the calibration pause is let go";
  wmi->pump();
  EXPECT_TRUE(Of(wmi->take_events(), wmi_host::WMI_VDEV_START_RESP_EVENTID).empty());
  ExpectClean();
}

// Any other type ends the critical phase at once (state 8), with no pause.
TEST_F(Vsched, MayEndAccessPointEndsAtOnce) {
  UpAp(0, 2412);
  wlan_vdev* v = vdev(0);
  ASSERT_NE(nullptr, v->crit_ch_req);
  const uint32_t pauses = v->pause_bitmap;
  RunOn(WLAN_THREAD_RT, [&] {
    v->flags2 = (v->flags2 & ~WLAN_VDEV_F2_CRIT_STATE) | WLAN_CRIT_STATE_MAY_END;
    wlan_vdev_crit_ch_req_cb(v->crit_ch_req, OCS_EV_ON_CHAN, reinterpret_cast<uintptr_t>(v));
  });
  EXPECT_EQ(WLAN_CRIT_STATE_ENDED, v->flags2 & WLAN_VDEV_F2_CRIT_STATE);
  EXPECT_EQ(pauses, v->pause_bitmap);
  EXPECT_TRUE(sim::diag_contains("vdev 0 critical request may end"));
  ExpectClean();
}

// A start that waits for the 5 GHz antenna goes on when the grant comes,
// answered once; a second grant finds nothing waiting.
TEST_F(Vsched, DeferredStartResumesOnTheGrant) {
  interim_wal_ant_share_answer = -2;
  Create(0, kVdevSta);
  EXPECT_TRUE(Of(Cmd(build_vdev_start(0, StartOn(5180))), wmi_host::WMI_VDEV_START_RESP_EVENTID).empty());
  EXPECT_EQ(nullptr, vdev(0)->crit_ch_req);
  ASSERT_EQ(1u, g_wlan_dev->ant_state);
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_start_deferred_cb(0, g_wlan_dev); });
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_start_deferred_cb(0, g_wlan_dev); });
  wmi->pump();
  const auto answers = Of(wmi->take_events(), wmi_host::WMI_VDEV_START_RESP_EVENTID);
  ASSERT_EQ(1u, answers.size());
  EXPECT_FALSE(parse_vdev_start_resp(answers[0])->refused());
  EXPECT_NE(nullptr, vdev(0)->crit_ch_req);
  EXPECT_EQ(2u, g_wlan_dev->ant_state);
  EXPECT_EQ(1u, g_wlan_dev->ant_count);
  ExpectClean();
}

// The access point's hold request (only without a critical request): 30000
// us every 30000 us up to 3 s from now, at priority 6, gone at its end. The
// probe request: 20480 us + one interval, gone once it started.
TEST_F(Vsched, HoldAndProbeRequests) {
  UpAp(0, 2412);
  wlan_vdev* ap = vdev(0);
  ocs_ch_req* crit = ap->crit_ch_req;
  ASSERT_NE(nullptr, crit);
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_ap_hold_ch_req(ap); });
  EXPECT_EQ(crit, ap->crit_ch_req) << "the start's request stays";
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_ch_req_drop(&ap->crit_ch_req); });
  uint32_t now = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    now = cmnos_get_time_us();
    wlan_vdev_ap_hold_ch_req(ap);
  });
  ASSERT_NE(nullptr, ap->crit_ch_req);
  const ocs_ch_req_params h = ap->crit_ch_req->params;
  EXPECT_EQ(30000u, h.duration);
  EXPECT_EQ(30000u, h.interval);
  EXPECT_EQ(6u, h.priority);
  EXPECT_EQ(OCS_PARAM_F_EXPIRY, h.flags);
  EXPECT_EQ(now + 3000000, h.expiry);
  // Its periods run until the expiry passes: then it is finished and gone.
  sim::clock_advance_us(2900000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_NE(nullptr, ap->crit_ch_req);
  sim::clock_advance_us(200000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(nullptr, ap->crit_ch_req);

  UpStation(1, 2437);
  wlan_vdev* sta = vdev(1);
  const uint32_t live = OcsLiveRequests();
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_probe_timer_fn(wlan_vdev_probe_timer(sta), sta); });
  ASSERT_NE(nullptr, wlan_vdev_sched_of(sta).probe_ch_req);
  EXPECT_EQ(20480u + 102400, wlan_vdev_sched_of(sta).probe_ch_req->duration);
  sim::clock_advance_us(20480 + 102400);
  ASSERT_TRUE(sim::wait_idle());
  sim::clock_advance_us(102400);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(nullptr, wlan_vdev_sched_of(sta).probe_ch_req);
  EXPECT_EQ(live, OcsLiveRequests()) << "the probe's request is deleted once it started";
  // A probe whose request is still there at the next expiry: the old
  // request is stopped and deleted, a new one takes its place.
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_probe_timer_fn(wlan_vdev_probe_timer(sta), sta); });
  const ocs_ch_req* first = wlan_vdev_sched_of(sta).probe_ch_req;
  ASSERT_NE(nullptr, first);
  const uint32_t with_one = OcsLiveRequests();
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_probe_timer_fn(wlan_vdev_probe_timer(sta), sta); });
  EXPECT_NE(nullptr, wlan_vdev_sched_of(sta).probe_ch_req);
  EXPECT_EQ(with_one, OcsLiveRequests()) << "one probe request at a time";
  ExpectClean();
}

// ---- beacon-miss recovery -----------------------------------------------------------

// A first miss while the start's critical request exists asks for
// nothing; without it, a recovery stretch of 20480 us + 2 BI that ends
// within 1024000 us. A stretch that ends without a beacon is asked for
// again, timed 7120 us before the TBTT two intervals after the next. A
// pre-miss holds it; a beacon with its argument set ends it and does
// nothing more.
TEST_F(Vsched, RecoveryRequestRestartsBeforeTheTbtt) {
  UpStation(0, 2412);
  wlan_vdev* v = vdev(0);
  Timing(0, 100, 50000);
  const wlan_bmiss_report first = {WLAN_BMISS_EV_FIRST, v, nullptr, 0, 128, 0};
  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_bmiss_event(v, &first); });
  EXPECT_FALSE(wlan_vdev_sched_of(v).flags & WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE);
  RunOn(WLAN_THREAD_RT, [&] { Stop(v->crit_ch_req); });
  ASSERT_EQ(nullptr, v->crit_ch_req);

  RunOn(WLAN_THREAD_RT, [&] { wlan_vdev_bmiss_event(v, &first); });
  ASSERT_TRUE(wlan_vdev_sched_of(v).flags & WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE);
  ASSERT_NE(nullptr, v->crit_ch_req);
  const uint8_t id0 = v->crit_ch_req->id;
  const ocs_ch_req_params r0 = v->crit_ch_req->params;
  EXPECT_EQ(20480u + 2 * 102400, r0.duration);
  EXPECT_EQ(6u, r0.priority);
  EXPECT_EQ(OCS_PARAM_F_EXPIRY, r0.flags);
  EXPECT_EQ(r0.start + 1024000, r0.expiry);

  // Its stretch ends without a beacon: a new one is asked for (looked for
  // every millisecond, so the time read below is within 1 ms of the ask).
  sim::clock_advance_us(r0.duration - 1000);
  for (int i = 0; i < 400 && v->crit_ch_req && v->crit_ch_req->id == id0; ++i) sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(wlan_vdev_sched_of(v).flags & WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE);
  ASSERT_NE(nullptr, v->crit_ch_req);
  const ocs_ch_req_params e = v->crit_ch_req->params;
  EXPECT_EQ(OCS_PARAM_F_STRICT, e.flags);
  uint64_t tsf = 0;
  uint32_t now = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    tsf = wal_vdev_get_tsf64(v->wal);
    now = cmnos_get_time_us();
  });
  const uint32_t lead = e.start - now;
  EXPECT_EQ(0u, (tsf + lead + 7120) % 102400) << "a TBTT 7120 us after the start";
  EXPECT_GT(lead + 7120 + 1000, 2u * 102400);
  EXPECT_LE(lead + 7120, 3u * 102400);

  const wlan_bmiss_report pre = {WLAN_BMISS_EV_PRE, v, nullptr, 0, 128, 0};
  const wlan_bmiss_report bcn = {WLAN_BMISS_EV_BEACON, v, nullptr, 0, 128, 1};
  const uint32_t state = v->flags2 & WLAN_VDEV_F2_CRIT_STATE;
  const int32_t offset = wlan_vdev_sched_of(v).bcn_offset;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_beacon_requester_update(v, 1, 1);
    wlan_vdev_bmiss_event(v, &pre);
    wlan_vdev_bmiss_event(v, &bcn);
  });
  EXPECT_FALSE(wlan_vdev_sched_of(v).flags & (WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE | WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD));
  EXPECT_EQ(nullptr, v->crit_ch_req);
  EXPECT_EQ(0u, v->bcn->req_active) << "the beacon requesters are cleared";
  EXPECT_EQ(state, v->flags2 & WLAN_VDEV_F2_CRIT_STATE);
  EXPECT_EQ(offset, wlan_vdev_sched_of(v).bcn_offset);
  ExpectClean();
}

// ---- through the host end -----------------------------------------------------------

// An access point and a station on one MAC and one channel, both brought
// up by the host: the access point beacons 50 us after the station's TBTT
// (mode 1), and its beacon alerts keep coming as virtual time passes.
TEST_F(Vsched, AccessPointAndStationOnOneMacInModeOne) {
  UpStation(0, 2412, 2);
  UpAp(1, 2412);
  EXPECT_EQ(1u, wlan_vdev_sched_of(vdev(1)).bcn_offset_mode);
  EXPECT_EQ(50, wlan_vdev_sched_of(vdev(1)).bcn_offset);
  EXPECT_EQ(vdev(0), vdev(1)->misc.bcn_partner_a);
  EXPECT_EQ(vdev(1), vdev(0)->misc.bcn_partner_a);
  EXPECT_EQ(Norm((int64_t)Tt(0) + 50 - Tt(1), 102400), Programmed());
  // The access point beacons from the host's template at each alert.
  wmi_host::TmplSpec spec;
  Mac(1, spec.bssid);
  wmi_host::BcnTmpl t;
  t.vdev = 1;
  t.frame = wmi_host::make_tmpl(spec, &t.tim_offset);
  Cmd(wmi_host::build_bcn_tmpl(t));
  Cmd(wmi_host::build_bcn_offload_ctrl(1, 1));
  auto beacons = [&] {
    uint32_t n = 0;
    for (const auto& f : local_air::on_air())
      if (f.bytes.size() > 16 && f.bytes[0] == 0x80 && !std::memcmp(f.bytes.data() + 10, spec.bssid, 6)) ++n;
    return n;
  };
  const uint32_t before = beacons();
  for (int i = 0; i < 5; ++i) {
    sim::clock_advance_us(102400);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_GE(beacons(), before + 4);
  // The station goes down: the access point has no one to place against.
  Cmd(build_vdev_down(0));
  EXPECT_EQ(0u, wlan_vdev_sched_of(vdev(1)).bcn_offset_mode);
  EXPECT_EQ(0u, Programmed());
  ExpectClean();
}

// The access point goes down: its station points at it no more, and a
// station beacon that finds its TSF moved re-aligns nothing.
TEST_F(Vsched, AccessPointDownUnlinksItsStation) {
  UpStation(0, 2412);
  UpAp(1, 2412);
  ASSERT_EQ(vdev(1), vdev(0)->misc.bcn_partner_a);
  Cmd(build_vdev_down(1));
  EXPECT_EQ(nullptr, vdev(0)->misc.bcn_partner_a);
  EXPECT_EQ(nullptr, vdev(1)->misc.bcn_partner_a);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_sched_of(vdev(0)).bcn_offset += 5000;
    wlan_vdev_ap_bcn_offset_resync(vdev(0));
  });
  EXPECT_EQ(0u, wlan_vdev_sched_of(vdev(1)).bcn_offset_mode);
  ExpectClean();
}

// ---- channel requests: the records ------------------------------------------------------

// A station's home request carries the DTIM period of its BSS and the DTIM
// start: the next DTIM TSF lies whole DTIM periods (BI x DTIM) past the TSF,
// and the time to it is rounded down to whole BIs. BI 40, DTIM 3, TSF 10000:
// the next DTIM is at 122880, 112880 us away, i.e. 2 BIs (81920) after the
// request's start.
TEST_F(Vsched, HomeRequestCarriesTheDtim) {
  UpStation(0, 2412);
  Timing(0, 40, 10000);
  RunOn(WLAN_THREAD_RT, [&] {
    vdev(0)->dtim = 3;
    wlan_vdev_sta_home_ch_req_update(vdev(0));
  });
  // The DTIM period is the burst count, the DTIM start the burst anchor.
  const ocs_ch_req* home = wlan_vdev_sched_of(vdev(0)).home_ch_req;
  ASSERT_NE(nullptr, home);
  EXPECT_EQ(3u, home->params.burst_count);
  EXPECT_NEAR(81920, (int64_t)home->params.burst_anchor - home->params.start, 1);
  EXPECT_EQ(2412u, home->chan);
  ExpectClean();
}

// The home and background requests are made on the vdev's channel: its
// primary and its centre (a 40 MHz channel, 2412 with its centre at 2422).
TEST_F(Vsched, RequestsCarryTheChannelAndItsCentre) {
  Create(0, kVdevSta);
  VdevStart s = StartOn(2412);
  s.chan.band_center1 = 2422;
  ASSERT_EQ(1u, Of(Cmd(build_vdev_start(0, s)), wmi_host::WMI_VDEV_START_RESP_EVENTID).size());
  const uint8_t bssid[6] = {0x02, 0x09, 0x00, 0x00, 0x00, 0x20};
  RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(0), bssid, WLAN_PEER_TYPE_BSS)); });
  Cmd(build_vdev_up(0, 1, bssid));
  ASSERT_EQ(2422u, vdev(0)->chan->band_center1);
  const wlan_vdev_sched& sch = wlan_vdev_sched_of(vdev(0));
  ASSERT_NE(nullptr, sch.home_ch_req);
  ASSERT_NE(nullptr, sch.second_ch_req);
  for (const ocs_ch_req* req : {sch.home_ch_req, sch.second_ch_req}) {
    EXPECT_EQ(2412u, req->chan);
    ASSERT_NE(nullptr, OcsReqVc(req));
    EXPECT_EQ(2422u, OcsReqVc(req)->chan.band_center);
  }
  ExpectClean();
}

// Refreshing deletes the home and background requests that hold a slot
// (scheduled or on their channel) and builds them again; queued ones are
// left; nothing leaks: the same number of requests lives after each
// rebuild. Setting up again replaces the home request and keeps the
// background one.
TEST_F(Vsched, RefreshRebuildsRequestsThatHoldASlot) {
  UpStation(0, 2412);
  StopOnRt(vdev(0)->crit_ch_req);
  ASSERT_EQ(nullptr, vdev(0)->crit_ch_req);
  const uint32_t live = OcsLiveRequests();
  ASSERT_EQ(2u, live);
  // Through some periods: each time, rebuilt exactly when one of the two
  // held a slot.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    sim::clock_advance_us(17000);
    ASSERT_TRUE(sim::wait_idle());
    const wlan_vdev_sched& s = wlan_vdev_sched_of(vdev(0));
    ASSERT_NE(nullptr, s.home_ch_req);
    ASSERT_NE(nullptr, s.second_ch_req);
    const auto holds = [](const ocs_ch_req* r) { return r->state == OCS_REQ_SCHEDULED || r->state == OCS_REQ_ON_CHAN; };
    const bool held = holds(s.home_ch_req) || holds(s.second_ch_req);
    sim::diag_clear();
    RunOn(WLAN_THREAD_RT, [] { wlan_vdev_refresh_ch_reqs(vdev(0)); });
    EXPECT_EQ(held, OcsTraced(kOcsTraceCreate, kOcsAny) > 0);
    EXPECT_NE(nullptr, s.home_ch_req);
    EXPECT_NE(nullptr, s.second_ch_req);
    EXPECT_EQ(live, OcsLiveRequests());
  }
  const ocs_ch_req* bg = wlan_vdev_sched_of(vdev(0)).second_ch_req;
  RunOn(WLAN_THREAD_RT, [] { wlan_vdev_ch_req_setup(vdev(0)); });
  EXPECT_EQ(live, OcsLiveRequests());
  EXPECT_EQ(bg, wlan_vdev_sched_of(vdev(0)).second_ch_req);
  ExpectClean();
}

// The beacon request of an access point: 12288 us from 7168 us before its
// TBTT as the lower MAC holds it (the placed beacon offset included),
// every BI x 1024 / (beaconing vdevs of the MAC) us (three vdevs at BI
// 100: 34133), with a background request; in beacon-offset mode 2 (a
// station on another channel) 23552 us every 51200 us and no background
// request.
TEST_F(Vsched, AccessPointBeaconRequest) {
  const struct {
    const char* name;
    uint32_t sta;  // 9: no station up
    uint32_t beaconing;
    uint32_t duration, period;
    bool background;
  } cases[] = {
      {"one beaconing vdev", 9, 0x1, 12288, 102400, true},
      {"three beaconing vdevs", 9, 0x7, 12288, 34133, true},
      {"two beaconing vdevs", 9, 0x5, 12288, 51200, true},
      {"station on its channel", 0, 0x1, 12288, 102400, true},
      {"station elsewhere", 1, 0x3, 23552, 51200, false},
  };
  UpAp(2, 2412);
  Timing(2, 100, 30000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sta == 0) UpStation(0, 2412);
    if (c.sta == 1) {
      Cmd(build_vdev_down(0));  // one station only: the one elsewhere
      UpStation(1, 2437);
    }
    if (c.sta != 9) Timing(c.sta, 100, 60000);
    Compute();
    uint32_t now = 0, tt = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      g_wlan_dev->vdev_bitmap[0] = c.beaconing;
      wlan_vdev_sched_release(vdev(2));
      now = cmnos_get_time_us();
      // The lower MAC's next TBTT of the access point: its beacon offset
      // placed against the station included.
      tt = (uint32_t)(vdev(2)->wal->next_tbtt - wal_vdev_get_tsf64(vdev(2)->wal));
      wlan_vdev_ch_req_setup(vdev(2));
    });
    const ocs_ch_req* home = wlan_vdev_sched_of(vdev(2)).home_ch_req;
    ASSERT_NE(nullptr, home);
    const ocs_ch_req_params r = home->params;
    EXPECT_EQ(c.duration, r.duration);
    EXPECT_EQ(c.period, r.interval);
    EXPECT_NEAR(now + tt - 7168, r.start, 1);
    EXPECT_EQ(3u, r.priority);
    EXPECT_EQ(OCS_PARAM_F_STRICT, r.flags);
    EXPECT_EQ(2412u, home->chan);
    EXPECT_EQ(c.background, wlan_vdev_sched_of(vdev(2)).second_ch_req != nullptr);
  }
  ExpectClean();
}

// The presence window of a group owner (slot 1) that shares its MAC with a
// station on another channel, from the quotas, the beacon interval, the
// extra calibration time X, the guard G and the two TBTTs as the window's
// rule gives them: presence = own x BI / (own + other), avail = presence -
// X - G, A = e - 8192 - X - G and B = d - 22120 - G compared as signed
// values, every min and max unsigned.
struct Split {
  uint32_t before, after;
};
Split PresenceSplit(uint32_t own, uint32_t other, uint32_t bi, uint32_t x, uint32_t g, uint32_t d, uint32_t e) {
  auto mn = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
  auto mx = [](uint32_t a, uint32_t b) { return a > b ? a : b; };
  const uint32_t avail = (uint32_t)((uint64_t)own * bi / (own + other)) - x - g;
  const uint32_t a = e - 8192 - x - g, b = d - 22120 - g;
  Split s;
  if ((int32_t)a > (int32_t)b) {
    s.after = mx(mn(avail - 7168, a), 5120);
    s.before = mx(mn(avail - s.after, b), 7168);
  } else {
    s.before = mx(mn(avail - 5120, b), 7168);
    s.after = mx(mn(avail - s.before, a), 5120);
  }
  return s;
}

TEST_F(Vsched, GroupOwnerPresenceWindowValues) {
  const struct {
    const char* name;
    uint16_t go_bi;
    uint64_t go_tsf, sta_tsf;
    uint32_t own, other;   // quotas of the group owner's channel and the station's
    bool own_chan_station; // a second station on the group owner's channel (X = 12000)
    uint32_t guard;
  } cases[] = {
      {"after first", 100, 20000, 40000, 60, 40, false, 3072},
      {"before first", 100, 20000, 100000, 60, 40, false, 2000},
      {"before floor", 40, 10000, 62400, 50, 50, false, 3072},
      {"quotas the other way", 100, 20000, 40000, 30, 70, false, 3072},
      {"station on its channel too", 100, 20000, 40000, 70, 30, true, 3072},
      {"station on its channel, A binds", 100, 20000, 80000, 70, 30, true, 3072},
  };
  UpStation(0, 2412);
  UpAp(1, 2437, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.own_chan_station && wlan_vdev_is_free(vdev(2))) UpStation(2, 2437);
    Timing(0, 100, c.sta_tsf);
    Timing(1, c.go_bi, c.go_tsf);
    if (c.own_chan_station) Timing(2, 100, 5000);
    Compute();
    ASSERT_EQ(2u, wlan_dev_home_channels(g_wlan_dev, vdev(1)->mac_id));
    uint32_t now = 0, t = 0, ts = 0, x = 0;
    if (vdev(1)->crit_ch_req) StopOnRt(vdev(1)->crit_ch_req);  // nothing else on its channel
    if (c.own_chan_station && vdev(2)->crit_ch_req) StopOnRt(vdev(2)->crit_ch_req);
    RunOn(WLAN_THREAD_RT, [&] {
      g_wlan_dev->pdev[vdev(1)->mac_id]->value_3072 = c.guard;
      resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {};
      ASSERT_EQ(2u, wlan_dev_get_ch_param(g_wlan_dev, vdev(1)->mac_id, ch, RESMGR_CH_PARAM_QUOTA));
      for (auto& e : ch) e.value = e.chan == 2437 ? c.own : c.other;
      wlan_dev_set_ch_param(g_wlan_dev, vdev(1)->mac_id, ch, RESMGR_CH_PARAM_QUOTA, 2);
      if (c.own_chan_station) wlan_vdev_sched_release(vdev(2));
      wlan_vdev_sched_release(vdev(1));
      x = wlan_vdev_get_dpd_cal_extra_time(vdev(1));
      now = cmnos_get_time_us();
      t = Tt(1);
      ts = Tt(0);
      wlan_vdev_ch_req_setup(vdev(1));
    });
    EXPECT_EQ(c.own_chan_station ? 12000u : 0u, x);
    const uint32_t bi = c.go_bi * kTu;
    const uint32_t d = (uint32_t)Norm((int64_t)t - ts, bi), e = bi - d;
    const Split s = PresenceSplit(c.own, c.other, bi, x, c.guard, d, e);
    ASSERT_NE(nullptr, wlan_vdev_sched_of(vdev(1)).home_ch_req);
    // The presence window as the notice of absence gives it: it starts
    // `before` ahead of the TBTT and the absence takes the rest.
    // Beacon-offset mode 2 (the station elsewhere) keeps no background
    // request; against two stations the beacon request builds one again.
    EXPECT_EQ(c.own_chan_station, wlan_vdev_sched_of(vdev(1)).second_ch_req != nullptr);
    ASSERT_NE(nullptr, GoNoa(1));
    EXPECT_EQ(255u, GoNoa(1)->count);
    EXPECT_EQ(bi, GoNoa(1)->interval);
    EXPECT_EQ(bi - (s.before + s.after), GoNoa(1)->duration) << s.before << " " << s.after;
    EXPECT_NEAR((int64_t)(t - s.before + now) + s.before + s.after, GoNoa(1)->start, 1);
  }
  ExpectClean();
}

// A group owner deleted and made again in the same slot sets up its
// requests again: its resource-manager notice is registered once per life.
TEST_F(Vsched, GroupOwnerMadeAgainRegistersItsNoticeAgain) {
  UpStation(0, 2412);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    UpAp(1, 2437, 3);
    Timing(1, 100, 20000);
    Compute();
    EXPECT_TRUE(wlan_vdev_sched_of(vdev(1)).flags & WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG);
    Cmd(build_vdev_down(1));
    Cmd(build_vdev_stop(1));
    Cmd(build_vdev_delete(1));
    ASSERT_TRUE(wlan_vdev_is_free(vdev(1)));
  }
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A group owner while the scheduler holds an any-channel request announces no absence
// and marks that once (go_noa_off); without one it clears the mark and
// computes its window; with its flag byte's bit 1 it announces none and
// registers nothing. Its resource-manager notice 2 for its own MAC sets it
// up again, for another MAC or another notice not; a request event sets it
// up on 1 (started) only.
TEST_F(Vsched, GroupOwnerNoticesAndBusyChannel) {
  UpStation(0, 2412);
  UpAp(1, 2437, 3);
  Timing(0, 100, 40000);
  Timing(1, 100, 20000);
  Compute();
  wlan_vdev* go = vdev(1);
  StopOnRt(go->crit_ch_req);
  ASSERT_EQ(nullptr, go->crit_ch_req);
  // Busy: an any-channel request (a quiet period of another user) is started.
  ocs_ch_req* quiet = nullptr;
  RunOn(WLAN_THREAD_RT, [&] {
    ocs_ch_req_params p{};
    p.tag = 1;
    p.priority = 1;
    p.start = cmnos_get_time_us() + 500000;
    p.duration = 10000;
    p.flags = OCS_PARAM_F_KEEP_START;
    const resmgr_home_chan any = {OCS_ANY_CHAN, 0};
    quiet = resmgr_ocs_ch_req_create(resmgr_get_ctxt(), &any, &p, nullptr, 0);
    resmgr_ocs_ch_req_start(resmgr_get_ctxt(), quiet);
    const resmgr_home_chan c = {2437, 0};
    ASSERT_EQ(1u, resmgr_ocs_has_active_ch_req(resmgr_get_ctxt(), &c));
  });
  RunOn(WLAN_THREAD_RT, [&] {
    go->flags2 &= ~WLAN_VDEV_F2_GO_NOA_OFF;
    wlan_vdev_ch_req_setup(go);
    EXPECT_TRUE(go->flags2 & WLAN_VDEV_F2_GO_NOA_OFF);
    EXPECT_EQ(nullptr, GoNoa(1));
    resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), quiet);
    resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), quiet);
  });
  RunOn(WLAN_THREAD_RT, [&] {
    // Not busy (the any-channel request gone): the mark is cleared and the
    // absence announced.
    const resmgr_home_chan c = {2437, 0};
    ASSERT_EQ(0u, resmgr_ocs_has_active_ch_req(resmgr_get_ctxt(), &c));
    wlan_vdev_sched_release(go);
    wlan_vdev_ch_req_setup(go);
    EXPECT_FALSE(go->flags2 & WLAN_VDEV_F2_GO_NOA_OFF);
    EXPECT_NE(nullptr, GoNoa(1));
    // Flag byte bit 1: no absence.
    go->p2p_byte |= 0x2;
    wlan_vdev_ch_req_setup(go);
    EXPECT_EQ(nullptr, GoNoa(1));
    go->p2p_byte &= (uint8_t)~0x2;
  });
  const struct {
    const char* name;
    uint32_t event;
    uint32_t mac;
    bool setup;
  } notices[] = {{"own MAC", 2, 0, true}, {"other MAC", 2, 1, false}, {"notice 1", 1, 0, false}};
  for (const auto& n : notices) {
    SCOPED_TRACE(n.name);
    RunOn(WLAN_THREAD_RT, [&] {
      p2p_cli_process_noa(go, nullptr, 0);
      wlan_vdev_sched_release(go);
      sim::diag_clear();
      resmgr_notif_event ev{};
      ev.event = n.event;
      ev.w1 = (uintptr_t)wlan_dev_resmgr_mac(g_wlan_dev, n.mac);
      wlan_vdev_go_resmgr_notif(go, &ev);
    });
    EXPECT_EQ(n.setup, OcsTraced(kOcsTraceCreate, kOcsAny) + OcsTraced(kOcsTraceUpdate, kOcsAny) > 0);
    EXPECT_EQ(n.setup, GoNoa(1) != nullptr);
  }
  for (uint32_t event : {0u, 1u, 2u, 4u}) {
    RunOn(WLAN_THREAD_RT, [&] {
      sim::diag_clear();
      wlan_vdev_chreq_event_cb(vdev(0), event);
    });
    EXPECT_EQ(event == 1, OcsTraced(kOcsTraceCreate, kOcsAny) + OcsTraced(kOcsTraceUpdate, kOcsAny) > 0) << event;
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
