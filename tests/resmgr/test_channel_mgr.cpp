// The channel manager's CHAN_MGR_SM on a two-MAC device, and the
// off-channel manager's pools and hardware-mode steps: switches with and
// without users, the pause budget and time-out, the pause-done poll, aborts,
// CTS-to-self and CF-End with their timers and completions, the any-channel
// pause, the hardware-mode change with its notification, the quiesce
// protocol and the moves of virtual channels between the MACs.
//
// The users are links with recording callbacks; their owner is a vdev
// record the test holds. The device's frame sends are replaced by a
// recorder (the channel manager's frames are checked byte by byte there).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <deque>
#include <vector>

#include "support/pm_arbiter_probe.h"
#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocs.h"
#include "os/cmnos_timer.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "buf/wlan_buf.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/power/power_api.h"

namespace {

// ---- the frame-send recorder --------------------------------------------------------------

struct SentCts {
  wlan_vdev* vdev;
  uint32_t duration, arg, tid;
  wal_local_txcomp_ctx* ctx;
};
struct SentFrame {
  wlan_vdev* vdev;
  uint32_t tid;
  std::vector<uint8_t> bytes;
};
std::vector<SentCts> g_cts;
std::vector<SentFrame> g_frames;
int g_cts_result = 0;

int RecCts(wlan_vdev* v, wlan_peer*, uint32_t duration, uint32_t arg, uint32_t tid, void* ctx) {
  g_cts.push_back({v, duration, arg, tid, static_cast<wal_local_txcomp_ctx*>(ctx)});
  return g_cts_result;
}
int RecSend(wlan_vdev* v, wlan_peer*, uint32_t tid, wlan_buf_desc* b, uint32_t, void*) {
  g_frames.push_back({v, tid, std::vector<uint8_t>(b->data, b->data + b->length)});
  wlan_buf_recycle_buffers(b);
  return 0;
}
constexpr wlan_resmgr_mgmt_ops kRecorder = {.send_cts2self = RecCts, .local_send = RecSend};

// ---- users --------------------------------------------------------------------------------

// The pause's completion as the channel manager hands it over: the vdev
// pause calls it with its vdev (none here).
typedef void (*PauseDoneFn)(wlan_vdev* vdev, void* block, uint32_t status);
struct User {
  uint32_t pauses = 0, resumes = 0;
  uint32_t budget = 0, requester = 0;
  uint32_t ready = 1;          // what the pause-done query answers
  PauseDoneFn done = nullptr;
  void* block = nullptr;
  resmgr_link* link = nullptr;
};
int UserPause(void* arg, uint32_t budget, uint32_t requester, void* done, void* block) {
  User* u = static_cast<User*>(arg);
  ++u->pauses;
  u->budget = budget;
  u->requester = requester;
  u->done = reinterpret_cast<PauseDoneFn>(done);
  u->block = block;
  return 0;
}
uint32_t UserPauseDone(void* arg) { return static_cast<User*>(arg)->ready; }
int UserResume(void* arg, uint32_t requester, void*, void*) {
  User* u = static_cast<User*>(arg);
  ++u->resumes;
  u->requester = requester;
  return 0;
}

struct Result {
  uint32_t calls = 0;
  uint32_t mac = 0xff;
  int32_t status = 99;
};
void Done(void* arg, uint32_t mac, int32_t status) {
  Result* r = static_cast<Result*>(arg);
  ++r->calls;
  r->mac = mac;
  r->status = status;
}

std::vector<resmgr_notif_event> g_notifs;
void Notif(void*, const resmgr_notif_event* ev) { g_notifs.push_back(*ev); }

bool Armed(const cmnos_timer& t) { return (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED; }
// Microseconds from now to the timer's expiry (the clock runs: within a few
// hundred microseconds of the armed interval); 0 when already due.
int64_t ArmedForUs(const cmnos_timer& t) {
  const uint64_t now = sim::clock_ticks();
  return t.expiry > now ? (int64_t)sim::ticks_to_us(t.expiry - now) : 0;
}
constexpr int64_t kSlackUs = 500;
// Fires an armed timer here (the test thread runs no timebase).
void Fire(cmnos_timer& t) {
  ASSERT_TRUE(Armed(t));
  cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
}

class ChanMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_buf_init(0);
    wlan_pm_arbiter_module_init(d, 64);
    requesters_before = pm_arbiter_requesters();
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    wlan_resmgr_mgmt_register(&kRecorder);
    blk = rm->ocm->chan_mgr[0];
    ASSERT_NE(nullptr, blk);
    g_cts.clear();
    g_frames.clear();
    g_cts_result = 0;
    g_notifs.clear();
    std::memset(vdev_store, 0, sizeof vdev_store);
    vdev = reinterpret_cast<wlan_vdev*>(vdev_store);
    vdev->wal = reinterpret_cast<wal_vdev*>(&vdev_store[0]);  // never dereferenced by the recorder
    const uint8_t addr[6] = {0x02, 0x00, 0x00, 0x00, 0x74, 0x0b};
    std::memcpy(vdev->mac_addr, addr, 6);
  }
  // A home link on `mhz` with user `u`'s callbacks (5 GHz channels are on MAC 0).
  resmgr_link* Link(uint16_t mhz, User* u, uint32_t attr = 0) {
    recs.emplace_back();
    resmgr_chan_rec& r = recs.back();
    r.chan = mhz;
    r.band_center = mhz;
    r.phy_mode = mhz < 3000 ? 1 : 0;
    resmgr_link_attrs a = {};
    a.attr = attr;
    a.chan = &r;
    resmgr_link_cbs cbs = {};
    cbs.pause = UserPause;
    cbs.pause_done = UserPauseDone;
    cbs.resume = UserResume;
    resmgr_link* l = resmgr_create_link(rm, (uintptr_t)vdev, u ? &cbs : nullptr, u, &a);
    if (u) u->link = l;
    return l;
  }
  void Switch(uint16_t mhz, Result* res, uint32_t budget = 10000, uint16_t sec = 0) {
    const resmgr_home_chan t = {mhz, 0};
    channel_mgr_switch_request(blk, Done, res, &t, sec, budget);
  }
  uint16_t MacChan(uint32_t m) { return d->pdev[m]->wal->cur_chan.mhz; }
  wlan_virtual_chan* Vc(uint16_t mhz) {
    const resmgr_home_chan k = {mhz, 0};
    return resmgr_vcm_find_virtual_chan(rm, &k);
  }
  uint8_t State() { return channel_mgr_state(blk); }
  // Moves MAC 0 onto `mhz` with nobody to pause there yet.
  void Arrive(uint16_t mhz) {
    Result r;
    Switch(mhz, &r);
    ASSERT_EQ(1u, r.calls);
    ASSERT_EQ(0, r.status);
    ASSERT_EQ(mhz, MacChan(0));
  }

  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  channel_mgr_ctxt* blk = nullptr;
  wlan_vdev* vdev = nullptr;
  alignas(wlan_vdev) unsigned char vdev_store[sizeof(wlan_vdev)];
  int32_t requesters_before = 0;
  std::deque<resmgr_chan_rec> recs;
};

// ---- initialisation: requesters 6 and 7, one machine instance per MAC ---------------------

TEST_F(ChanMgr, InitTakesRequestersAndInstancesPerMac) {
  // Requester 6 of the resource manager and 7 of each scheduler, on both MACs.
  EXPECT_EQ(requesters_before + 4, pm_arbiter_requesters());
  EXPECT_NE(nullptr, rm->pm_requester[0]);
  EXPECT_NE(nullptr, rm->pm_requester[1]);
  ASSERT_NE(nullptr, rm->chan_mgr_sm);
  for (uint32_t m = 0; m < 2; ++m) {
    channel_mgr_ctxt* b = rm->ocm->chan_mgr[m];
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(CHAN_MGR_ST_IDLE, channel_mgr_state(b));
    EXPECT_EQ(m, sm_inst_number(b->sm)) << "instances numbered in creation order";
    EXPECT_EQ(rm->ocm->ocs[m], b->ocs);
    const resmgr_ocs_ctxt* o = static_cast<const resmgr_ocs_ctxt*>(rm->ocm->ocs[m]);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(m, o->mac_id);
    EXPECT_EQ(b, o->chan_mgr);
    EXPECT_EQ(rm->ocm->ocs_pm_requester[m], o->pm_requester);
    EXPECT_NE(nullptr, o->pm_requester);
  }
}

// ---- switches without users ----------------------------------------------------------------

TEST_F(ChanMgr, SwitchWithoutUsersChangesChannelAtOnce) {
  Link(5180, nullptr);
  Link(5200, nullptr);
  sim::diag_log_code_set_enabled(CHAN_MGR_DIAG_CHAN_CHANGE, true);
  const uint64_t logs = sim::diag_log_packets_sent();
  const int32_t awake = pm_arbiter_holders();
  Result r;
  Switch(5180, &r);
  EXPECT_EQ(1u, r.calls);
  EXPECT_EQ(0u, r.mac);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(5180, MacChan(0));
  EXPECT_EQ(5180, blk->cur[0]);
  EXPECT_TRUE(g_cts.empty()) << "nobody wants CTS-to-self";
  EXPECT_TRUE(g_frames.empty()) << "no CF-End: the medium was never reserved";
  EXPECT_EQ(awake, pm_arbiter_holders()) << "the stay-awake vote is released in IDLE";
  EXPECT_EQ(Vc(5180), rm->vcm->instance[0]->cur_vc);
  EXPECT_EQ(0, Vc(5180)->flags & WLAN_VC_F_NEW);
  EXPECT_TRUE(sim::diag_contains("CHAN_MGR_SM: IDLE => PAUSE"));
  EXPECT_TRUE(sim::diag_contains("CHAN_MGR_SM: IDLE < CHAN_SWITCH_REQUEST"));
  // Two home channels run the dynamic scheduler: the arrival starts measuring 5180.
  resmgr_dyn_sch_ctxt* dyn = rm->ocm->dyn_sch[0];
  ASSERT_TRUE(dyn->flags & RESMGR_DYN_SCH_F_RUNNING);
  EXPECT_TRUE(dyn->flags & RESMGR_DYN_SCH_F_MEASURING);
  // The channel-change log packet: 12 header bytes, 1, the MAC id, the previous and the new channel.
  ASSERT_EQ(logs + 1, sim::diag_log_packets_sent());
  const auto pkt = sim::diag_log_packet_last();
  ASSERT_TRUE(pkt.has_value());
  EXPECT_EQ(6669, pkt->code);
  ASSERT_EQ(32u, pkt->bytes.size());
  EXPECT_EQ(1, pkt->bytes[12]);
  EXPECT_EQ(0, pkt->bytes[13]);
  EXPECT_EQ(5180, pkt->bytes[16] | pkt->bytes[17] << 8);
  // Again, to another channel: the previous channel is carried.
  Result r2;
  Switch(5200, &r2);
  EXPECT_EQ(0, r2.status);
  EXPECT_EQ(5200, MacChan(0));
  const auto pkt2 = sim::diag_log_packet_last();
  ASSERT_TRUE(pkt2.has_value());
  const resmgr_dyn_sch_chan& c5180 = dyn->chan[0].chan == 5180 ? dyn->chan[0] : dyn->chan[1];
  EXPECT_EQ(5180, c5180.chan);
  EXPECT_GT(c5180.avail + c5180.on_chan, 0u) << "the leave closed 5180's channel time";
  EXPECT_EQ(5180, pkt2->bytes[14] | pkt2->bytes[15] << 8);
  EXPECT_EQ(5200, pkt2->bytes[16] | pkt2->bytes[17] << 8);
}

TEST_F(ChanMgr, TargetWithoutVirtualChannelFailsWithoutSwitch) {
  User u;
  Link(5180, &u);
  Arrive(5180);
  Result r;
  Switch(5745, &r);  // nobody has a link there
  ASSERT_EQ(1u, u.pauses);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  EXPECT_EQ(1u, r.calls);
  EXPECT_EQ(-1, r.status);
  EXPECT_EQ(5180, MacChan(0));
  EXPECT_EQ(1u, u.resumes) << "the users of the channel still served resume";
  EXPECT_EQ(0, u.link->flags & RESMGR_LINK_F_PAUSED);
}

// ---- pausing the users -----------------------------------------------------------------------

TEST_F(ChanMgr, PauseTimeOutFollowsTheBudget) {
  struct Case {
    uint32_t budget;
    uint64_t timeout_us;
  };
  const Case cases[] = {{100000, 300000}, {150000, 300000}, {150500, 301000}, {200000, 400000}, {200700, 401000}};
  User u;
  Link(5180, &u);
  Link(5200, nullptr);
  Arrive(5180);
  for (const Case& c : cases) {
    Result r;
    const uint16_t to = blk->cur[0] == 5180 ? 5200 : 5180;
    Switch(to, &r, c.budget);
    if (to == 5200) {
      ASSERT_EQ(CHAN_MGR_ST_PAUSE, State());
      EXPECT_EQ(c.budget, u.budget);
      EXPECT_EQ(6u, u.requester);
      ASSERT_TRUE(Armed(blk->timeout_timer));
      EXPECT_NEAR((int64_t)c.timeout_us, ArmedForUs(blk->timeout_timer), kSlackUs) << "budget " << c.budget;
      u.done(nullptr, u.block, 0);
      Fire(blk->poll_timer);
      EXPECT_FALSE(Armed(blk->timeout_timer));
    }
    ASSERT_EQ(CHAN_MGR_ST_IDLE, State());
    ASSERT_EQ(0, r.status);
  }
}

TEST_F(ChanMgr, UserNotYetPausedKeepsThePauseUntilAllAre) {
  User a, b;
  Link(5180, &a);
  Link(5180, &b);
  Link(5200, nullptr);
  Arrive(5180);
  Result r;
  Switch(5200, &r, 20000);
  EXPECT_EQ(1u, a.pauses);
  EXPECT_EQ(1u, b.pauses);
  EXPECT_TRUE(a.link->flags & RESMGR_LINK_F_PAUSED);
  a.ready = 0;
  b.done(nullptr, b.block, 0);
  EXPECT_TRUE(blk->flags & CHAN_MGR_F_POLL_ARMED);
  b.done(nullptr, b.block, 0);  // the poll is armed once
  Fire(blk->poll_timer);
  EXPECT_FALSE(Armed(blk->poll_timer));
  EXPECT_EQ(CHAN_MGR_ST_PAUSE, State()) << "a answers 0: still waiting";
  EXPECT_EQ(0u, r.calls);
  a.ready = 1;
  a.done(nullptr, a.block, 0);
  Fire(blk->poll_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5200, MacChan(0));
  EXPECT_EQ(0u, a.resumes) << "5180's users stay paused while the MAC is away";
  // Back on 5180: the CF-End path resumes them, nobody is paused twice.
  Result back;
  Switch(5180, &back);
  EXPECT_EQ(0, back.status);
  EXPECT_EQ(1u, a.resumes);
  EXPECT_EQ(1u, b.resumes);
  EXPECT_EQ(1u, a.pauses);
  EXPECT_EQ(0, a.link->flags & RESMGR_LINK_F_PAUSED);
}

TEST_F(ChanMgr, AbortDuringPauseResumesAfterPauseCompleteAndReportsFailure) {
  User u;
  Link(5180, &u);
  Link(5200, nullptr);
  Arrive(5180);
  Result r;
  Switch(5200, &r);
  channel_mgr_abort(blk);
  EXPECT_EQ(CHAN_MGR_ST_PAUSE_ABORT_CHAN_SWITCH, State());
  EXPECT_EQ(0u, u.resumes) << "the users stay paused until their pause completes";
  EXPECT_EQ(0u, r.calls);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(1u, r.calls);
  EXPECT_EQ(-1, r.status);
  EXPECT_EQ(1u, u.resumes);
  EXPECT_EQ(5180, MacChan(0)) << "no channel change";
  EXPECT_FALSE(Armed(blk->timeout_timer));
}

TEST_F(ChanMgr, UserFailingItsPauseAbortsTheSwitch) {
  User u;
  Link(5180, &u);
  Link(5200, nullptr);
  Arrive(5180);
  Result r;
  Switch(5200, &r);
  u.done(nullptr, u.block, 0xffffffffu);
  EXPECT_EQ(CHAN_MGR_ST_PAUSE_ABORT_CHAN_SWITCH, State());
  Fire(blk->poll_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(-1, r.status);
  EXPECT_EQ(1u, u.resumes);
  EXPECT_EQ(5180, MacChan(0));
}

// A second request while a switch runs and a pause that never completes
// are fatal (the first failure's reason is kept: one per test).
class ChanMgrFatal : public ChanMgr {
 protected:
  void PauseOnce() {
    sim::fatal_set_test_mode(true);
    Link(5180, &u);
    Link(5200, nullptr);
    Arrive(5180);
    Switch(5200, &first);
    ASSERT_EQ(CHAN_MGR_ST_PAUSE, State());
  }
  void ExpectFatal(std::function<void()> body, const char* fn) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "chan_mgr_test"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << fn;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(fn)) << cmnos_assert_reason();
  }
  User u;
  Result first;
};
TEST_F(ChanMgrFatal, SecondRequestDuringPause) {
  PauseOnce();
  ExpectFatal([&] { Result r; Switch(5180, &r); }, "channel_mgr_state_pause_event");
}
TEST_F(ChanMgrFatal, PauseTimeOut) {
  PauseOnce();
  ExpectFatal([&] { Fire(blk->timeout_timer); }, "chan_mgr_pause_comp_timeout_hdlr");
}

// ---- CTS-to-self and CF-End -------------------------------------------------------------------

TEST_F(ChanMgr, CtsToSelfBeforeLeavingAndCfEndOnReturn) {
  User u;
  Link(5180, &u, RESMGR_LINK_ATTR_CTS2S);
  Link(5200, nullptr);
  Arrive(5180);
  wlan_virtual_chan* vc = Vc(5180);
  Result r;
  Switch(5200, &r);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  ASSERT_EQ(CHAN_MGR_ST_CTS2S_SENT, State());
  ASSERT_EQ(1u, g_cts.size());
  EXPECT_EQ(vdev, g_cts[0].vdev);
  EXPECT_EQ(30000u, g_cts[0].duration);
  EXPECT_EQ(1024u, g_cts[0].arg);
  EXPECT_EQ(19u, g_cts[0].tid);
  EXPECT_TRUE(vc->flags & WLAN_VC_F_MEDIUM_RESERVED);
  EXPECT_EQ(30000, vc->cts2s_duration);
  EXPECT_EQ(u.link, vc->cts2s_link);
  EXPECT_EQ(4000u, channel_mgr_prot_time()) << "a CTS-to-self user asks for long protection";
  ASSERT_TRUE(Armed(vc->cts2s_timer));
  EXPECT_NEAR(4000, ArmedForUs(vc->cts2s_timer), kSlackUs);
  // The lower MAC confirms the frame: the timer is re-armed at once and reports.
  ASSERT_NE(nullptr, g_cts[0].ctx);
  g_cts[0].ctx->done(g_cts[0].ctx->arg, 0);
  EXPECT_TRUE(Armed(vc->cts2s_timer));
  EXPECT_EQ(0, ArmedForUs(vc->cts2s_timer));
  Fire(vc->cts2s_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5200, MacChan(0));
  EXPECT_TRUE(vc->flags & WLAN_VC_F_MEDIUM_RESERVED) << "reserved until the CF-End";
  // Return: the CF-End resumes the user and releases the medium.
  Result back;
  Switch(5180, &back);
  EXPECT_EQ(0, back.status);
  EXPECT_EQ(1u, u.resumes);
  EXPECT_EQ(0, vc->flags & WLAN_VC_F_MEDIUM_RESERVED);
  EXPECT_EQ(0, vc->cts2s_duration);
  ASSERT_EQ(1u, g_frames.size());
  EXPECT_EQ(19u, g_frames[0].tid);
  const std::vector<uint8_t> cfend = {0xE4, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0x02, 0x00, 0x00, 0x00, 0x74, 0x0b};
  EXPECT_EQ(cfend, g_frames[0].bytes);
}

TEST_F(ChanMgr, CtsToSelfNotConfirmedOrNotSentStillSwitches) {
  User u;
  Link(5180, &u, RESMGR_LINK_ATTR_CTS2S);
  Link(5200, nullptr);
  Arrive(5180);
  wlan_virtual_chan* vc = Vc(5180);
  // Not confirmed within the protection time: the timer reports -1, the switch goes on.
  Result r;
  Switch(5200, &r);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  ASSERT_EQ(CHAN_MGR_ST_CTS2S_SENT, State());
  Fire(vc->cts2s_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5200, MacChan(0));
  EXPECT_EQ(0, vc->flags & WLAN_VC_F_MEDIUM_RESERVED);
  // A late completion for it changes nothing.
  g_cts.back().ctx->done(g_cts.back().ctx->arg, 0);
  EXPECT_FALSE(Armed(vc->cts2s_timer));
  Result back;
  Switch(5180, &back);
  EXPECT_TRUE(g_frames.empty()) << "no CF-End without a reserved medium";
  EXPECT_EQ(1u, u.resumes);
  // Not sent at all: completion at once.
  g_cts_result = -1;
  Result again;
  Switch(5200, &again);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(0, again.status);
  EXPECT_EQ(5200, MacChan(0));
  EXPECT_FALSE(Armed(vc->cts2s_timer));
}

TEST_F(ChanMgr, AbortWhileCtsToSelfIsOutResumesAfterItsCompletion) {
  User u;
  Link(5180, &u, RESMGR_LINK_ATTR_CTS2S);
  Link(5200, nullptr);
  Arrive(5180);
  wlan_virtual_chan* vc = Vc(5180);
  Result r;
  Switch(5200, &r);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  ASSERT_EQ(CHAN_MGR_ST_CTS2S_SENT, State());
  channel_mgr_abort(blk);
  EXPECT_EQ(CHAN_MGR_ST_CTS2S_SENT_ABORT_CHAN_SWITCH, State());
  g_cts[0].ctx->done(g_cts[0].ctx->arg, 0);
  Fire(vc->cts2s_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(-1, r.status);
  EXPECT_EQ(5180, MacChan(0));
  EXPECT_EQ(1u, u.resumes);
  EXPECT_EQ(1u, g_frames.size()) << "the CF-End releases the medium the CTS-to-self took";
  EXPECT_EQ(0, vc->flags & WLAN_VC_F_MEDIUM_RESERVED);
}

TEST_F(ChanMgr, AnyChannelPausesAndReservesWithoutMoving) {
  User u;
  Link(5180, &u, RESMGR_LINK_ATTR_CTS2S);
  Arrive(5180);
  wlan_virtual_chan* vc = Vc(5180);
  Result r;
  Switch(CHAN_MGR_ANY_CHAN, &r);
  EXPECT_EQ(1u, u.pauses);
  u.done(nullptr, u.block, 0);
  Fire(blk->poll_timer);
  ASSERT_EQ(CHAN_MGR_ST_CTS2S_SENT, State());
  ASSERT_EQ(1u, g_cts.size());
  // The frame fails: an any-channel window still counts the medium as reserved.
  g_cts[0].ctx->done(g_cts[0].ctx->arg, 1);
  Fire(vc->cts2s_timer);
  EXPECT_EQ(CHAN_MGR_ST_IDLE, State());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(5180, MacChan(0));
  EXPECT_EQ(5180, blk->cur[0]);
  EXPECT_TRUE(vc->flags & WLAN_VC_F_MEDIUM_RESERVED);
  EXPECT_EQ(0u, u.resumes) << "the users stay paused for the any-channel window";
  // Back to the home channel: no change, no second pause, the CF-End resumes.
  Result back;
  Switch(5180, &back);
  EXPECT_EQ(0, back.status);
  EXPECT_EQ(1u, u.pauses);
  EXPECT_EQ(1u, u.resumes);
  EXPECT_EQ(1u, g_frames.size());
}

// ---- hardware-mode change ---------------------------------------------------------------------

TEST_F(ChanMgr, SecondMacChannelFromSingleMacModeChangesHardwareMode) {
  Link(2412, nullptr);
  Link(5180, nullptr);
  ASSERT_EQ(0, resmgr_register_notif_handler(rm, Notif, nullptr));
  sim::diag_log_code_set_enabled(CHAN_MGR_DIAG_HW_MODE_CHANGE, true);
  resmgr_dbsmgr_ctxt* dbs = static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr);
  ASSERT_NE(nullptr, dbs);
  Result r;
  Switch(2412, &r, 10000, 5180);
  EXPECT_EQ(1u, r.calls);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(1u, dbs->cur_hw_mode);
  EXPECT_EQ(0u, dbs->prev_hw_mode);
  EXPECT_TRUE(sim::diag_contains("wal_soc_switch_mode: mode 2 (now 0)")) << "hardware mode 1 is SoC mode 2";
  EXPECT_EQ(2412, blk->cur[0]);
  EXPECT_EQ(5180, blk->cur[2]);
  ASSERT_EQ(1u, g_notifs.size());
  EXPECT_EQ(3u, g_notifs[0].event);
  EXPECT_EQ(1u, g_notifs[0].w1) << "new index";
  EXPECT_EQ(0u, g_notifs[0].w2) << "old index";
  EXPECT_EQ(3u, g_notifs[0].mac_mask);
  const auto pkt = sim::diag_log_packet_last();
  ASSERT_TRUE(pkt.has_value());
  EXPECT_EQ(6670, pkt->code);
  ASSERT_EQ(25u, pkt->bytes.size());
  EXPECT_EQ(1, pkt->bytes[12]);
  EXPECT_EQ(0, pkt->bytes[13]);
  EXPECT_EQ(1, pkt->bytes[14]);
  EXPECT_EQ(2412, pkt->bytes[15] | pkt->bytes[16] << 8);
  EXPECT_EQ(5180, pkt->bytes[17] | pkt->bytes[18] << 8);
  // Two 5 GHz channels: index 2, SoC mode 3; one channel alone: index 0, SoC mode 0, one MAC bit.
  // (In the single-MAC kind every channel is MAC 0's: the third is not a home channel.)
  Link(5745, nullptr, RESMGR_LINK_ATTR_NOT_HOME_A);
  struct Case {
    uint16_t chan, sec;
    uint32_t index;
    const char* soc;
    uint8_t mask;
  };
  const Case cases[] = {{5180, 5745, 2, "wal_soc_switch_mode: mode 3 (now 2)", 3},
                        {5180, 0, 0, "wal_soc_switch_mode: mode 0 (now 3)", 1}};
  for (const Case& c : cases) {
    g_notifs.clear();
    Result rc;
    Switch(c.chan, &rc, 10000, c.sec);
    EXPECT_EQ(0, rc.status);
    EXPECT_EQ(c.index, dbs->cur_hw_mode);
    EXPECT_TRUE(sim::diag_contains(c.soc)) << c.soc;
    ASSERT_EQ(1u, g_notifs.size());
    EXPECT_EQ(c.index, g_notifs[0].w1);
    EXPECT_EQ(c.mask, g_notifs[0].mac_mask);
  }
  EXPECT_EQ(5180, blk->cur[0]);
  EXPECT_EQ(0, blk->cur[2]);
}

// ---- the off-channel manager ------------------------------------------------------------------

TEST_F(ChanMgr, PoolsHoldTheirCountsAndTheCounterMoves) {
  resmgr_ocm_ctxt* ocm = rm->ocm;
  // Four vdevs: 3 x 4 + 10 requests and 4 + 6 allocators.
  std::vector<void*> reqs, allocs;
  const uint8_t c0 = ocm->req_counter;
  while (void* q = resmgr_ocm_ch_req_alloc(ocm)) reqs.push_back(q);
  EXPECT_EQ(22u, reqs.size());
  EXPECT_EQ((uint8_t)(c0 + 22), ocm->req_counter);
  while (void* a = resmgr_ocm_chan_allocator_alloc(ocm)) allocs.push_back(a);
  EXPECT_EQ(10u, allocs.size());
  resmgr_ocm_ch_req_free(ocm, reqs.back());
  EXPECT_NE(nullptr, resmgr_ocm_ch_req_alloc(ocm)) << "a freed record is taken again";
  for (void* a : allocs) resmgr_ocm_chan_allocator_free(ocm, a);
  EXPECT_NE(nullptr, resmgr_ocm_chan_allocator_alloc(ocm));
}

TEST_F(ChanMgr, QuiesceReportsOnceWhenTheLastSchedulerIsDone) {
  resmgr_ocm_ctxt* ocm = rm->ocm;
  resmgr_dbsmgr_ctxt* dbs = static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr);
  ASSERT_NE(nullptr, dbs);
  // DBSMGR_SM's events as its history records them.
  const auto sm_events = [dbs](uint32_t* last) {
    uint32_t n = 0;
    for (const resmgr_dbsmgr_hist& h : dbs->hist)
      if (h.type == DBSMGR_HIST_SM_EVENT) ++n, *last = h.event;
    return n;
  };
  uint32_t last = 0;
  ASSERT_EQ(2u, ocm->active_macs);
  resmgr_ocs_ctxt* o0 = static_cast<resmgr_ocs_ctxt*>(ocm->ocs[0]);
  resmgr_ocs_ctxt* o1 = static_cast<resmgr_ocs_ctxt*>(ocm->ocs[1]);
  // A run is queued on each scheduler (its zero-delay timer armed once).
  const auto queued = [](resmgr_ocs_ctxt* o) {
    const bool q = (o->flags & RESMGR_OCS_F_RUN_QUEUED) && (o->flags & RESMGR_OCS_F_RESCHED);
    if (q) cmnos_timer_disarm(&o->run_timer);
    o->flags &= (uint16_t)~(RESMGR_OCS_F_RUN_QUEUED | RESMGR_OCS_F_RESCHED);
    return q;
  };
  queued(o0);
  queued(o1);
  resmgr_ocm_hw_mode_change_prepare(rm);
  EXPECT_EQ(1u, ocm->hw_mode_change);
  EXPECT_EQ(3u, ocm->quiesce_mask);
  EXPECT_TRUE(queued(o0));
  EXPECT_TRUE(queued(o1));
  resmgr_ocm_ocs_quiesced(ocm, 1);
  EXPECT_EQ(0u, sm_events(&last));
  resmgr_ocm_ocs_quiesced(ocm, 1);  // a second report of the same MAC changes nothing
  EXPECT_EQ(0u, sm_events(&last));
  resmgr_ocm_ocs_quiesced(ocm, 0);
  EXPECT_EQ(1u, sm_events(&last));
  EXPECT_EQ(2u, last) << "OCM_PAUSE_COMPLETE";
  resmgr_ocm_ocs_quiesced(ocm, 5);  // no such MAC
  EXPECT_EQ(1u, sm_events(&last));
  // Complete into the single-MAC mode: MAC 0 runs again, MAC 1 recomputes its vote.
  ASSERT_EQ(1u, resmgr_dbsmgr_get_num_macs(dbs));
  resmgr_ocm_hw_mode_change_complete(rm);
  EXPECT_EQ(0u, ocm->hw_mode_change);
  EXPECT_EQ(1u, ocm->active_macs);
  EXPECT_TRUE(queued(o0));
  EXPECT_FALSE(queued(o1));
  EXPECT_EQ(RESMGR_OCS_VOTE_SLEEP, o1->pm_vote) << "MAC 1 recomputed its vote: nothing to serve";
  // With one MAC in use only MAC 0 quiesces.
  resmgr_ocm_hw_mode_change_prepare(rm);
  EXPECT_EQ(1u, ocm->quiesce_mask);
}

TEST_F(ChanMgr, TransitionsMoveVirtualChannelsBetweenMacs) {
  resmgr_vcm_instance* i0 = rm->vcm->instance[0];
  resmgr_vcm_instance* i1 = rm->vcm->instance[1];
  // The DBS kind with 2.4 GHz on MAC 1.
  static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr)->mode_kind = RESMGR_DBS_KIND_DBS;
  d->mac_2g = 1;
  d->mac_5g = 0;
  Link(2412, nullptr);  // 2.4 GHz on MAC 1
  Link(5180, nullptr);
  ASSERT_EQ(1u, i0->vc_count);
  ASSERT_EQ(1u, i1->vc_count);
  i1->cur_vc = Vc(2412);
  // Two MACs to one: everything of MAC 1 goes to MAC 0, home state and all.
  resmgr_ocm_hw_mode_transition(rm, RESMGR_OCM_TO_ONE_MAC);
  EXPECT_EQ(2u, i0->vc_count);
  EXPECT_EQ(0u, i1->vc_count);
  EXPECT_EQ(2u, i0->home_count);
  EXPECT_EQ(0u, i1->home_count);
  EXPECT_EQ(nullptr, i1->cur_vc);
  EXPECT_EQ(i0, i0->vc_head->next->instance);
  EXPECT_EQ(nullptr, static_cast<resmgr_ocs_ctxt*>(rm->ocm->ocs[1])->alloc_head) << "no allocator stays on MAC 1";
  // Two home channels on MAC 0 now share it 50/50.
  for (wlan_virtual_chan* vc = i0->vc_head; vc; vc = vc->next) EXPECT_EQ(50u, vc->quota);
  // One MAC to two: only the channels below 3000 MHz go back.
  resmgr_ocm_hw_mode_transition(rm, RESMGR_OCM_TO_TWO_MACS);
  EXPECT_EQ(1u, i0->vc_count);
  EXPECT_EQ(1u, i1->vc_count);
  EXPECT_EQ(2412, i1->vc_head->chan.chan);
  EXPECT_EQ(5180, i0->vc_head->chan.chan);
  EXPECT_EQ(100u, i0->vc_head->quota);
  EXPECT_EQ(nullptr, static_cast<resmgr_ocs_ctxt*>(rm->ocm->ocs[0])->cur_alloc) << "MAC 0 holds no allocator it gave away";
  // Another direction only traces.
  resmgr_ocm_hw_mode_transition(rm, 7);
  EXPECT_EQ(1u, i0->vc_count);
}

}  // namespace
