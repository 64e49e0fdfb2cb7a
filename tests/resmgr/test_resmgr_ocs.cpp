// The off-channel scheduler and its channel requests on a two-MAC device:
// create refusals, the event protocol of one-shot, periodic, stopped and
// deleted requests, late restarts, bursts, updates while on the channel,
// quotas, the idle timer, arbitration between two channels and the switch
// booked through the channel manager.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/module_id_map.h"
#include "buf/wlan_buf.h"
#include "wlan/power/power_api.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocs.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"

namespace {

// Every event a request's owner hears, with its time.
struct Ev {
  int tag;
  uint32_t event;
  uint32_t at;  // us after the test's origin
};
std::vector<Ev> g_ev;
uint32_t g_t0;
void Record(ocs_ch_req*, uint32_t event, uintptr_t tag) {
  g_ev.push_back({(int)tag, event, cmnos_get_time_us() - g_t0});
}

class Ocs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time: the runs happen where the test makes them (the run and
    // TSF timers, armed outside the WLAN threads, never fire by themselves).
    sim::clock_set_mode(sim::ClockMode::Virtual);
    ASSERT_TRUE(test_boot::os_boot());
    sim::fatal_set_test_mode(true);
    cmnos_intr_infra_init();
    sim::hw::set_hw_version(0x40010000);  // two MACs
    halphy_test_phy_count = 2;
    d = wlan_dev_init();
    ASSERT_NE(nullptr, d);
    _WMI_Init(d);
    wlan_init_request r{};
    r.hw_mode = -1;
    r.words[0x04 / 4] = 2;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, d->mac_count));
    wlan_init_apply(d, &r);
    ASSERT_EQ(0, wlan_vdev_module_init(d, -1, nullptr, 0));
    module_id_map_init();
    wlan_buf_init(0);
    wlan_pm_arbiter_module_init(d, 64);
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    ocs = static_cast<resmgr_ocs_ctxt*>(rm->ocm->ocs[0]);
    ASSERT_NE(nullptr, ocs);
    g_ev.clear();
    g_t0 = cmnos_get_time_us();
  }
  resmgr_link* Link(uint16_t mhz, uint32_t leave = 0) {
    recs.emplace_back();
    resmgr_chan_rec& r = recs.back();
    r.chan = mhz;
    r.band_center = mhz;
    resmgr_link_attrs a = {};
    a.chan = &r;
    a.leave_time = leave;
    return resmgr_create_link(rm, 0, nullptr, nullptr, &a);
  }
  ocs_ch_req* Create(uint16_t mhz, int tag, ocs_ch_req_params p) {
    const resmgr_home_chan ch = {mhz, 0};
    return resmgr_ocs_ch_req_create(rm, &ch, &p, Record, (uintptr_t)tag);
  }
  static ocs_ch_req_params P(uint32_t start, uint32_t dur, uint32_t interval = 0, uint8_t prio = 3, uint8_t flags = 0) {
    ocs_ch_req_params p{};
    p.start = start;
    p.duration = dur;
    p.interval = interval;
    p.priority = prio;
    p.flags = flags;
    return p;
  }
  uint32_t Now() { return cmnos_get_time_us() - g_t0; }
  uint32_t At(uint32_t rel) { return g_t0 + rel; }
  // Plays the timebase the test thread lacks: fires every timer armed
  // outside the WLAN threads (the scheduler's run and TSF timers, the
  // channel manager's) that is due, earliest first.
  void FireDue() {
    for (int guard = 0; guard < 64; ++guard) {
      cmnos_timer* t = cmnos_timer_global_timebase()->head;
      if (!t || (int64_t)(t->expiry - sim::clock_ticks()) > 0) return;
      cmnos_timer_disarm(t);
      t->callback(t, t->arg);
    }
    ADD_FAILURE() << "a timer keeps falling due";
  }
  // Runs the scheduler now, then whatever falls due at once.
  void Run() {
    resmgr_ocs_schedule(ocs);
    FireDue();
  }
  // Advances virtual time to `rel` us after the origin, stopping at each
  // armed timer's expiry to fire it.
  void RunTo(uint32_t rel) {
    FireDue();
    for (int guard = 0; guard < 10000 && (int32_t)(rel - Now()) > 0; ++guard) {
      uint64_t step = rel - Now();
      if (const cmnos_timer* t = cmnos_timer_global_timebase()->head) {
        const uint64_t now = sim::clock_ticks();
        const uint64_t in = t->expiry > now ? sim::ticks_to_us(t->expiry - now) + 1 : 0;
        if (in < step) step = in;
      }
      sim::clock_advance_us(step);
      FireDue();
    }
  }
  // Takes MAC 0 onto `mhz` with a short one-shot request, then moves the
  // origin to now and forgets the events: the lower MAC's channel change
  // takes simulated time of its own, which the slot timings below leave out.
  void Arrive(uint16_t mhz) {
    ocs_ch_req* r = Create(mhz, 99, P(At(Now()), 1000));
    resmgr_ocs_ch_req_start(rm, r);
    RunTo(Now() + 50000);
    ASSERT_EQ(mhz, ocs->current[0]);
    ASSERT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(99));
    resmgr_ocs_ch_req_delete(rm, r);
    Run();
    g_ev.clear();
    g_t0 = cmnos_get_time_us();
  }
  void ExpectFatal(std::function<void()> body, const char* where) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "ocs"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << where;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(where)) << cmnos_assert_reason();
  }
  std::vector<uint32_t> Events(int tag) {
    std::vector<uint32_t> v;
    for (const Ev& e : g_ev)
      if (e.tag == tag) v.push_back(e.event);
    return v;
  }

  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  resmgr_ocs_ctxt* ocs = nullptr;
  std::deque<resmgr_chan_rec> recs;
};

TEST_F(Ocs, CreateRefusalsAreFatal) {
  ASSERT_NE(nullptr, Link(5180));
  struct Case {
    uint16_t mhz;
    uint16_t tag;
    uint8_t flags;
    uint8_t prio;
  } cases[] = {
      {0xffff, 0, 0, 3},                       // any channel without a tag
      {2412, 5, 0, 3},                         // a real channel with a tag
      {5180, 0, 0, 7},                         // a priority above 6
  };
  for (const Case& c : cases) {
    ocs_ch_req_params p = P(0, 1000, 0, c.prio, c.flags);
    p.tag = c.tag;
    ExpectFatal([&] { Create(c.mhz, 1, p); }, "ocs_internal_ch_req_create");
  }
  // A second-MAC channel needs two MACs: this device has them.
  ocs_ch_req_params p = P(0, 1000, 0, 3, OCS_PARAM_F_SEC_CHAN);
  p.sec_chan = 2412;
  ocs_ch_req* r = Create(5180, 1, p);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(OCS_REQ_CREATED, r->state);
  EXPECT_EQ(2412, r->sec_chan);
}

TEST_F(Ocs, OneShotGetsZeroThenOneAndStoppedGetsTwo) {
  ASSERT_NE(nullptr, Link(5180));
  ocs_ch_req* a = Create(5180, 1, P(At(0), 20000));
  resmgr_ocs_ch_req_start(rm, a);
  EXPECT_EQ(OCS_REQ_QUEUED, a->state);
  RunTo(30000);
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(1));
  EXPECT_EQ(OCS_REQ_DONE, a->state);
  ASSERT_EQ(2u, g_ev.size());
  EXPECT_LE(g_ev[1].at, 20000u + RESMGR_OCS_SWITCH_TIME_US + 100) << "the slot ends as booked, after the switch";
  EXPECT_LT(g_ev[0].at, g_ev[1].at);
  // Started again and stopped while on the channel: event 2, once.
  resmgr_ocs_ch_req_start(rm, a);
  RunTo(35000);
  EXPECT_EQ(OCS_REQ_ON_CHAN, a->state);
  resmgr_ocs_ch_req_stop(rm, a);
  RunTo(80000);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 0, 2}), Events(1));
  // A stopped request that never had a slot gets event 2 at the next run.
  ocs_ch_req* b = Create(5180, 2, P(At(500000), 1000, 0, 3, OCS_PARAM_F_KEEP_START));
  resmgr_ocs_ch_req_start(rm, b);
  Run();
  resmgr_ocs_ch_req_stop(rm, b);
  Run();
  Run();
  EXPECT_EQ((std::vector<uint32_t>{2}), Events(2));
  resmgr_ocs_ch_req_delete(rm, a);
  resmgr_ocs_ch_req_delete(rm, b);
  Run();
  EXPECT_EQ(nullptr, ocs->alloc_head) << "the allocator goes with its last request";
}

TEST_F(Ocs, DeleteOfCreatedRequestFreesItAndDeleteOnChannelSendsNothing) {
  ASSERT_NE(nullptr, Link(5180));
  ocs_ch_req* a = Create(5180, 1, P(At(0), 1000));
  resmgr_ocs_ch_req_delete(rm, a);
  EXPECT_EQ(OCS_REQ_FREE, a->state);
  ocs_ch_req* b = Create(5180, 2, P(At(0), 50000));
  resmgr_ocs_ch_req_start(rm, b);
  RunTo(1000);
  EXPECT_EQ(OCS_REQ_ON_CHAN, b->state);
  resmgr_ocs_ch_req_delete(rm, b);
  RunTo(100000);
  EXPECT_EQ((std::vector<uint32_t>{0}), Events(2)) << "no event for a deleted request";
  EXPECT_EQ(OCS_REQ_FREE, b->state);
  EXPECT_EQ(nullptr, ocs->alloc_head);
  EXPECT_TRUE(Events(1).empty());
}

TEST_F(Ocs, LatePeriodicRequestRestartsAtTheNextWholeInterval) {
  ASSERT_NE(nullptr, Link(5180));
  sim::clock_advance_us(300000);
  g_t0 += 300000;
  Arrive(5180);
  // Start 250000 us in the past, interval 100000: strict, so it passed unserved.
  ocs_ch_req* r = Create(5180, 1, P(At(0) - 250000, 10000, 100000, 3, OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START));
  resmgr_ocs_ch_req_start(rm, r);
  Run();
  ASSERT_FALSE(Events(1).empty()) << (int)r->state << " " << r->start - g_t0 << " " << r->flags << " " << ocs->flags;
  EXPECT_EQ(OCS_EV_SLOT_END, Events(1)[0]);
  EXPECT_EQ(At(50000), r->start) << "start + 3 x interval";
  EXPECT_EQ(1u, r->missed);
  RunTo(70000);
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 1}), Events(1));
  EXPECT_EQ(At(150000), r->start);
  EXPECT_EQ(0u, r->missed) << "a completed slot clears the count";
}

TEST_F(Ocs, StopInASlotAfterAMissedStartStillEndsTheSlot) {
  ASSERT_NE(nullptr, Link(5180));
  Arrive(5180);
  const uint8_t s = OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START;
  // A one-shot strict request whose start has passed: event 1 while queued.
  ocs_ch_req* r = Create(5180, 1, P(At(0) - 5000, 10000, 0, 3, s));
  resmgr_ocs_ch_req_start(rm, r);
  Run();
  ASSERT_FALSE(Events(1).empty());
  for (uint32_t e : Events(1)) EXPECT_EQ(OCS_EV_SLOT_END, e);
  EXPECT_EQ(OCS_REQ_QUEUED, r->state);
  // Moved ahead, it gets its slot; stopped inside it, the slot ends with 2.
  const ocs_ch_req_params q = P(At(20000), 30000, 0, 3, s);
  resmgr_ocs_ch_req_update(rm, r, &q);
  g_ev.clear();
  RunTo(25000);
  ASSERT_EQ(OCS_REQ_ON_CHAN, r->state);
  resmgr_ocs_ch_req_stop(rm, r);
  RunTo(60000);
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_STOPPED}), Events(1));
  // Started again, the next slot has its own begin and end.
  const ocs_ch_req_params q2 = P(At(70000), 5000, 0, 3, s);
  resmgr_ocs_ch_req_update(rm, r, &q2);
  resmgr_ocs_ch_req_start(rm, r);
  RunTo(90000);
  EXPECT_EQ((std::vector<uint32_t>{0, 2, 0, 1}), Events(1));
}

TEST_F(Ocs, BurstFirstSlotIsLongerAndUpdateOnChannelWaitsForTheSlotEnd) {
  ASSERT_NE(nullptr, Link(5180));
  ocs_ch_req_params p = P(At(1000), 10000, 100000, 3, OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START);
  p.burst_count = 3;
  p.burst_anchor = At(1000);
  ocs_ch_req* r = Create(5180, 1, p);
  EXPECT_EQ(15000u, r->duration);
  EXPECT_TRUE(r->flags & OCS_REQ_F_BURST_FIRST);
  resmgr_ocs_ch_req_start(rm, r);
  RunTo(2000);
  ASSERT_EQ(OCS_REQ_ON_CHAN, r->state);
  ocs_ch_req_params q = P(At(60000), 20000, 100000, 3, OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START);
  resmgr_ocs_ch_req_update(rm, r, &q);
  EXPECT_EQ(OCS_REQ_ON_CHAN, r->state);
  EXPECT_EQ(At(16000), r->end) << "the running slot is not disturbed";
  RunTo(17000);
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), Events(1));
  EXPECT_EQ(At(60000), r->start) << "the restart applies the stored parameters";
  EXPECT_EQ(20000u, r->duration);
  EXPECT_FALSE(r->flags & OCS_REQ_F_UPDATE_PENDING);
  ocs_ch_req_params info{};
  resmgr_home_chan ch{};
  resmgr_ocs_ch_req_get_info(r, &info, &ch);
  EXPECT_EQ(5180, ch.chan);
  EXPECT_EQ(OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START, info.flags);
  EXPECT_EQ(100000u, info.interval);
}

TEST_F(Ocs, StartOfOnChannelRequestIsFatalAndStoppedRequestRequeues) {
  ASSERT_NE(nullptr, Link(5180));
  ocs_ch_req* r = Create(5180, 1, P(At(0), 50000));
  resmgr_ocs_ch_req_start(rm, r);
  RunTo(1000);
  ASSERT_EQ(OCS_REQ_ON_CHAN, r->state);
  ExpectFatal([&] { resmgr_ocs_ch_req_start(rm, r); }, "resmgr_ocs_ch_req_start");
  resmgr_ocs_ch_req_stop(rm, r);
  RunTo(2000);
  const resmgr_ocs_chan_allocator* a = r->allocator;
  resmgr_ocs_ch_req_start(rm, r);
  EXPECT_EQ(a, r->allocator);
  EXPECT_EQ(1u, ocs->cb_reqs) << "counted once";
  EXPECT_EQ(OCS_REQ_QUEUED, r->state);
}

TEST_F(Ocs, QuotaAndIdleTimer) {
  ASSERT_NE(nullptr, Link(5180));
  ASSERT_NE(nullptr, Link(5240));
  // No request: the TSF timer is armed far ahead and the scheduler idles.
  ocs->flags |= RESMGR_OCS_F_RESCHED;
  Run();
  EXPECT_TRUE(ocs->flags & RESMGR_OCS_F_IDLE);
  EXPECT_EQ(0x7ffc0000u, ocs->tsf_armed_us);
  ocs_ch_req* a = Create(5180, 1, P(At(0), 1000, 100000));
  ocs_ch_req* b = Create(5240, 2, P(At(0), 1000, 100000));
  resmgr_ocs_ch_req_start(rm, a);
  resmgr_ocs_ch_req_start(rm, b);
  // Two home channels at 50 % each: 51200 us per 102400 us period.
  EXPECT_EQ(51200u, a->allocator->quota_time);
  EXPECT_EQ(51200u, b->allocator->quota_time);
}

TEST_F(Ocs, HigherPriorityKeepsItsSlotAndTheSwitchIsBooked) {
  ASSERT_NE(nullptr, Link(5180));
  ASSERT_NE(nullptr, Link(5240));
  const uint8_t s = OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START;
  ocs_ch_req* hi = Create(5240, 1, P(At(40000), 30000, 0, 5, s));
  ocs_ch_req* lo = Create(5180, 2, P(At(20000), 60000, 0, 2, s));
  resmgr_ocs_ch_req_start(rm, hi);
  resmgr_ocs_ch_req_start(rm, lo);
  RunTo(100000);
  // The lower one keeps the part before the higher one (more than 10240 us).
  ASSERT_FALSE(Events(2).empty());
  EXPECT_EQ(OCS_EV_ON_CHAN, Events(2)[0]);
  ASSERT_FALSE(Events(1).empty());
  EXPECT_EQ(OCS_EV_ON_CHAN, Events(1)[0]);
  EXPECT_EQ(5240, ocs->current[0]);
  uint32_t hi_on = 0, lo_end = 0;
  for (const Ev& e : g_ev) {
    if (e.tag == 1 && e.event == 0) hi_on = e.at;
    if (e.tag == 2 && e.event != 0 && !lo_end) lo_end = e.at;
  }
  EXPECT_LE(lo_end, hi_on) << "the lower one's slot ends before the higher one's begins";
}

// Each run first walks every list of every allocator: a request linked to
// itself is fatal.
TEST_F(Ocs, BrokenRequestListIsFatalAtTheNextRun) {
  ASSERT_NE(nullptr, Link(5180));
  ocs_ch_req* r = Create(5180, 1, P(At(10000), 5000));
  resmgr_ocs_ch_req_start(rm, r);
  ocs_ch_req* const saved = r->prio_next;
  r->prio_next = r;
  ExpectFatal([&] { resmgr_ocs_schedule(ocs); }, "sanity_traverse");
  r->prio_next = saved;
}

// A background stretch (priority 0, a whole period) on the current channel
// that holds a timed request of the same priority as another channel's
// timed window: the other window starts 1000 us after the timed request
// ends, closer than the switch time. The background stretch gives way: the
// window ends a switch time before the other window, which is served from
// its start; the timed request is cut there (it does not need its full
// duration). The background request is served after it.
TEST_F(Ocs, BackgroundStretchGivesWayToAnotherChannelsTimedWindow) {
  ASSERT_NE(nullptr, Link(5180));
  ASSERT_NE(nullptr, Link(5240));
  Arrive(5180);
  const uint8_t s = OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START;
  ocs_ch_req* bg = Create(5180, 1, P(At(0), 100000, 0, 0, 0));
  ocs_ch_req* home = Create(5180, 2, P(At(30000), 10240, 0, 3, s));
  ocs_ch_req* other = Create(5240, 3, P(At(41240), 20000, 0, 3, s));
  for (ocs_ch_req* r : {bg, home, other}) resmgr_ocs_ch_req_start(rm, r);
  RunTo(200000);
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(3)) << "the other window is served";
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(2));
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(1));
  uint32_t other_on = 0, home_end = 0;
  for (const Ev& e : g_ev) {
    if (e.tag == 3 && e.event == OCS_EV_ON_CHAN) other_on = e.at;
    if (e.tag == 2 && e.event == OCS_EV_SLOT_END) home_end = e.at;
  }
  EXPECT_EQ(41240u - 2000u, home_end) << "cut a switch time before the other window";
  // The lower MAC's channel change takes simulated time of its own.
  EXPECT_GE(other_on, 41240u);
  EXPECT_LT(other_on, 61240u) << "inside its window";
  for (ocs_ch_req* r : {bg, home, other}) resmgr_ocs_ch_req_delete(rm, r);
  Run();
}

// A request that needs its full duration, on another channel than the
// current one, and a higher one on the current channel that leaves it a
// shorter window: that window would hold none of its requests, so it does
// not win (a switch booked for an empty window is cancelled at once and
// booked again). The higher one is served on the current channel; the
// full-duration one comes after it.
TEST_F(Ocs, WindowTooShortForAFullDurationRequestBooksNoSwitch) {
  ASSERT_NE(nullptr, Link(5180));
  ASSERT_NE(nullptr, Link(5240));
  Arrive(5180);
  ocs_ch_req* full = Create(5240, 1, P(At(0), 60000, 0, 1, OCS_PARAM_F_FULL_DURATION));
  ocs_ch_req* hi = Create(5180, 2, P(At(40000), 20000, 0, 5, OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START));
  resmgr_ocs_ch_req_start(rm, hi);
  resmgr_ocs_ch_req_start(rm, full);
  const uint32_t runs = ocs->runs;
  Run();
  EXPECT_LT(ocs->runs - runs, 16u) << "the scheduler keeps running at one instant";
  RunTo(39000);
  EXPECT_EQ(5180, ocs->current[0]) << "no switch away before the higher request";
  RunTo(300000);
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(2));
  EXPECT_EQ((std::vector<uint32_t>{OCS_EV_ON_CHAN, OCS_EV_SLOT_END}), Events(1));
  uint32_t hi_on = 0, hi_end = 0, full_on = 0;
  for (const Ev& e : g_ev) {
    if (e.tag == 2 && e.event == OCS_EV_ON_CHAN) hi_on = e.at;
    if (e.tag == 2 && e.event == OCS_EV_SLOT_END) hi_end = e.at;
    if (e.tag == 1 && e.event == OCS_EV_ON_CHAN) full_on = e.at;
  }
  EXPECT_EQ(40000u, hi_on);
  EXPECT_EQ(60000u, hi_end);
  EXPECT_LE(hi_end, full_on);
  EXPECT_EQ(5240, ocs->current[0]);
  resmgr_ocs_ch_req_delete(rm, full);
  resmgr_ocs_ch_req_delete(rm, hi);
  Run();
}

// A station's home channel: a background stretch (priority 0, a whole
// period, from now) and the timed request around its beacons (priority 3,
// 10240 us, 5000 us ahead, every period); another channel asks for whole
// periods at priority 1 from now. Both proposals start now; the priority-1
// one, cut before the timed request, is too short to serve, so the home
// channel wins with its window ending at its last slot, the timed request:
// the other channel then wins the rest of the period, and again in every
// period after it, instead of the background stretch keeping the home
// channel's window open for the whole period.
TEST_F(Ocs, PeriodicRequestIsServedEachPeriodBesideABackgroundStretch) {
  ASSERT_NE(nullptr, Link(5180));
  ASSERT_NE(nullptr, Link(5240));
  Arrive(5180);
  const uint8_t s = OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START;
  ocs_ch_req* bg = Create(5180, 1, P(At(0), 100000, 100000, 0, 0));
  ocs_ch_req* home = Create(5180, 2, P(At(5000), 10240, 100000, 3, s));
  ocs_ch_req* other = Create(5240, 3, P(At(0), 100000, 100000, 1, 0));
  for (ocs_ch_req* r : {bg, home, other}) resmgr_ocs_ch_req_start(rm, r);
  RunTo(320000);
  std::vector<uint32_t> other_on, other_end;
  for (const Ev& e : g_ev) {
    if (e.tag != 3) continue;
    (e.event == OCS_EV_ON_CHAN ? other_on : other_end).push_back(e.at);
  }
  ASSERT_GE(other_on.size(), 3u) << "the other channel in each period";
  ASSERT_GE(other_end.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(other_on[i], i * 100000 + 5000 + 10240) << "after the beacon slot";
    // Its slot ends a switch time (2000 us) before the next beacon slot.
    EXPECT_EQ((i + 1) * 100000 + 5000 - 2000, other_end[i]);
  }
  for (ocs_ch_req* r : {bg, home, other}) resmgr_ocs_ch_req_delete(rm, r);
  Run();
}

}  // namespace
