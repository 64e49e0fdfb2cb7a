// Roam statistics beyond the host's event: the profiling rings that stamp
// roam phases, and the link information a record keeps of the vdev's link
// at the end of a roam. A station up on its AP (5180 MHz) with its roam
// context; the rings are read from the firmware's state, the roam events
// from the host model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_time.h"
#include "e2e_wmi_fixture.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/roam_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_prof.h"
#include "wlan/roam/wlan_roam_sm.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x11};
constexpr uint16_t kApMhz = 5180;

class RoamStatsInfo : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi({}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    (void)Cmd(build_peer_create(kSta, kAp, kPeerBss));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = kApMhz;
    (void)Cmd(build_vdev_start(kSta, s));
    sim::clock_advance_us(1600000);
    (void)Cmd(build_vdev_up(kSta, 1, kAp));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(vdev(kSta) && vdev(kSta)->chan && (vdev(kSta)->state_flags & WLAN_VDEV_ST_UP));
    ASSERT_NE(nullptr, r());
    (void)wmi->take_events();
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }
  void Rt(std::function<void()> body) {
    RunOn(WLAN_THREAD_RT, std::move(body));
    ASSERT_TRUE(sim::wait_idle());
  }
  std::vector<RoamEvent> RoamEvents() {
    wmi->pump();
    std::vector<RoamEvent> out;
    for (const Event& e : wmi->take_events())
      if (e.id == WMI_ROAM_EVENTID_HOST) {
        std::string why;
        auto re = parse_roam_event(e, &why);
        EXPECT_TRUE(re) << why;
        if (re) out.push_back(*re);
      }
    return out;
  }
};

// Each ring wraps to 0 at its size (16 for kind-0 marks, 64 for the rest);
// while the profiling switch is on the record gets the cycle counter, while
// it is off the ring moves on with a cleared record.
TEST_F(RoamStatsInfo, TimingRingsWrapAtTheirSizeAndStampOnlyWhileOn) {
  struct Ring {
    const char* name;
    uint32_t size;
    void (*add)();
    const wlan_roam_prof_rec* (*rec)(uint32_t i);
    uint32_t (*idx)();
  } rings[] = {
      {"kind 0", 16, [] { wlan_roam_prof_start_record(0); },
       [](uint32_t i) -> const wlan_roam_prof_rec* { return &g_wlan_roam_prof.start.rec[i]; },
       [] { return g_wlan_roam_prof.start.idx; }},
      {"kind 1", 64, [] { wlan_roam_prof_start_record(1); },
       [](uint32_t i) -> const wlan_roam_prof_rec* { return &g_wlan_roam_prof.mark.rec[i]; },
       [] { return g_wlan_roam_prof.mark.idx; }},
      {"handoff", 64, [] { wlan_roam_prof_next_ho_record(); },
       [](uint32_t i) -> const wlan_roam_prof_rec* { return &g_wlan_roam_prof.ho.rec[i]; },
       [] { return g_wlan_roam_prof.ho.idx; }},
      {"scan", 64, [] { wlan_roam_prof_scan_event(1); },
       [](uint32_t i) -> const wlan_roam_prof_rec* { return &g_wlan_roam_prof.scan.rec[i]; },
       [] { return g_wlan_roam_prof.scan.idx; }},
  };
  sim::clock_advance_us(1000);
  for (const Ring& g : rings) {
    SCOPED_TRACE(g.name);
    uint32_t start = 0, before_wrap = 0, wrapped = 0, after = 0, off_idx = 0;
    uint64_t first = 0, last = 0, off_stamp = 1;
    Rt([&] {
      start = g.idx();
      wlan_roam_prof_enable(1);
      for (uint32_t i = 0; i < g.size - 1 - start; ++i) g.add();
      before_wrap = g.idx();
      g.add();
      wrapped = g.idx();
      g.add();
      after = g.idx();
      first = g.rec(0)->cycles;
      last = g.rec(g.size - 1)->cycles;
      wlan_roam_prof_enable(0);
      g.add();
      off_idx = g.idx();
      off_stamp = g.rec(1)->cycles;
    });
    EXPECT_EQ(g.size - 1, before_wrap);
    EXPECT_EQ(0u, wrapped) << "the index wraps at the ring's size";
    EXPECT_EQ(1u, after);
    EXPECT_NE(0u, first) << "stamped while the switch is on";
    EXPECT_NE(0u, last);
    EXPECT_EQ(2u, off_idx) << "the ring moves on while the switch is off";
    EXPECT_EQ(0u, off_stamp) << "with a cleared record";
  }
  uint32_t idx = 0;
  Rt([&] {
    idx = g_wlan_roam_prof.start.idx;
    wlan_roam_prof_start_record(2);
  });
  EXPECT_EQ(idx, g_wlan_roam_prof.start.idx) << "an unknown kind leaves both mark rings";
  EXPECT_TRUE(sim::diag_contains("roam: profiling mark of kind 2 dropped"));
}

// The scan-event ring takes every roam-scan event but the channel changes
// (types 4, 8 and 256), with the event's type.
TEST_F(RoamStatsInfo, ScanEventRingSkipsTheChannelChanges) {
  const struct {
    uint32_t type;
    bool stamped;
  } rows[] = {{1, true}, {2, true}, {4, false}, {8, false}, {16, true}, {128, true}, {256, false}, {64, true}};
  sim::clock_advance_us(1000);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    uint32_t before = 0, after = 0, arg = 0;
    Rt([&] {
      wlan_roam_prof_enable(1);
      before = g_wlan_roam_prof.scan.idx;
      wlan_roam_prof_scan_event(row.type);
      after = g_wlan_roam_prof.scan.idx;
      arg = g_wlan_roam_prof.scan.rec[before].arg;
    });
    EXPECT_EQ(row.stamped ? (before + 1) % 64 : before, after);
    if (row.stamped) {
      EXPECT_EQ(row.type, arg);
    }
  }
}

// Every roam event to the host of a vdev with a roam context advances the
// handoff ring, and so does the MLME's synchronisation step; an event of
// a vdev without one is sent and leaves the ring.
TEST_F(RoamStatsInfo, RoamEventsToTheHostAdvanceTheHandoffRing) {
  uint32_t before = 0, after = 0, none = 0;
  int rc[3] = {-9, -9, -9};
  Rt([&] {
    before = g_wlan_roam_prof.ho.idx;
    rc[0] = _wlan_roam_event_to_host_with_notif_params(kSta, 7, 4, 0);
    rc[1] = _wlan_roam_event_to_host_with_notif_params(kSta, 6, 0, 0);
    after = g_wlan_roam_prof.ho.idx;
    rc[2] = _wlan_roam_event_to_host_with_notif_params(3, 7, 5, 0);
    none = g_wlan_roam_prof.ho.idx;
  });
  EXPECT_EQ(0, rc[0]);
  EXPECT_EQ(0, rc[1]);
  EXPECT_EQ(0, rc[2]);
  EXPECT_EQ(before + 2, after);
  EXPECT_EQ(after, none) << "vdev 3 has no roam context";
  const auto ev = RoamEvents();
  ASSERT_EQ(3u, ev.size());
  EXPECT_EQ(7u, ev[0].reason);
  EXPECT_EQ(4u, ev[0].notif);
  EXPECT_EQ(6u, ev[1].reason);
  EXPECT_EQ(3u, ev[2].vdev);
  Rt([&] {
    before = g_wlan_roam_prof.ho.idx;
    wlan_conn_roam_ho_timing_advance(r());
    after = g_wlan_roam_prof.ho.idx;
  });
  EXPECT_EQ(before + 1, after);
}

// The end of a roam saves the vdev's link (the channel and the AP of the
// vdev start and up) into the current record with its time; the 11k
// offload's statistics report saves it again. Without a current record
// nothing is written.
TEST_F(RoamStatsInfo, EndOfARoamSavesTheLinkInformation) {
  wlan_roam_link_info before{}, done{}, reported{};
  uint32_t t_done = 0, t_report = 0;
  Rt([&] {
    wlan_roam_stats* s = wlan_roam_stats_of(r());
    ASSERT_TRUE(s);
    wlan_roam_stats_save_link_info(r());
    before = s->rec[s->idx].link_info;
    wlan_roam_stats_start_record(r(), WLAN_ROAM_TRIG_LOW_RSSI, 0, 0);
  });
  sim::clock_advance_us(2000000);
  Rt([&] {
    wlan_roam_stats* s = wlan_roam_stats_of(r());
    t_done = cmnos_get_time_ms();
    wlan_roam_stats_complete_record(r(), 1);
    done = s->rec[s->idx].link_info;
  });
  sim::clock_advance_us(3000000);
  Rt([&] {
    wlan_roam_stats* s = wlan_roam_stats_of(r());
    t_report = cmnos_get_time_ms();
    wlan_conn_roam_stats_report(vdev(kSta));
    reported = s->rec[s->idx].link_info;
  });
  EXPECT_EQ(0u, before.saved_ms) << "no current record: nothing saved";
  EXPECT_EQ(0u, before.mhz);
  EXPECT_EQ(kApMhz, done.mhz);
  EXPECT_EQ(kApMhz, done.band_center1);
  EXPECT_EQ(0, std::memcmp(done.bssid, kAp, 6));
  EXPECT_EQ(t_done, done.saved_ms);
  EXPECT_EQ(kApMhz, reported.mhz);
  EXPECT_EQ(t_report, reported.saved_ms);
  EXPECT_EQ(t_done + 3000, reported.saved_ms);
}

// A record without a result takes its fail reason from the handoff's error
// code; a scan that started no handoff gives 3 when it saw an eligible AP
// and 2 otherwise.
TEST_F(RoamStatsInfo, FailReasonOfAnUnfinishedRoam) {
  struct Row {
    uint32_t ho_error, fail_reason;
  };
  const Row rows[] = {{0, 255}, {1, 26},  {2, 4},   {8, 10},  {9, 255}, {10, 27}, {11, 255}, {12, 12}, {13, 16},
                      {14, 28}, {15, 13}, {16, 29}, {17, 15}, {18, 17}, {19, 18}, {20, 11},  {21, 19}, {27, 25},
                      {28, 30}, {29, 31}, {30, 9},  {31, 255}, {254, 255}, {255, 32}};
  for (const Row& row : rows) {
    uint32_t got = 0;
    Rt([&] {
      wlan_roam_stats_start_record(r(), WLAN_ROAM_TRIG_LOW_RSSI, 0, 0);
      r()->module->ho.ho_error = row.ho_error;
      wlan_roam_stats_complete_record(r(), 0);
      const wlan_roam_stats* s = wlan_roam_stats_of(r());
      got = s->rec[s->idx].fail_reason;
    });
    EXPECT_EQ(row.fail_reason, got) << "handoff error " << row.ho_error;
  }
  for (const bool seen : {false, true}) {
    uint32_t got = 0;
    Rt([&] {
      wlan_roam_eligible_frames_reset();
      if (seen) wlan_roam_eligible_frame_seen();
      wlan_roam_stats_start_record(r(), WLAN_ROAM_TRIG_LOW_RSSI, 0, 0);
      wlan_roam_stats_complete_record(r(), 1);
      const wlan_roam_stats* s = wlan_roam_stats_of(r());
      got = s->rec[s->idx].fail_reason;
    });
    EXPECT_EQ(seen ? 3u : 2u, got);
  }
}

}  // namespace
}  // namespace e2e
