// TDLS of a station driven from the host end: the state command creates,
// configures and deletes the vdev's instance, TDLS peers take rows and
// connect with the peer update, the periodic check reports a weak peer,
// the lower MAC's peer power-save and kickout messages become TDLS events,
// and unit-test module 38 pauses and resumes off-channel operation.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/sim_diagpkt.h"
#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/wal_timer.h"
#include "coex/wal/interim.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_soc.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "resmgr/virtual_channel.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_tdls.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace mac = sim::hw::mac;
using Addr = std::array<uint8_t, 6>;

constexpr uint32_t kSta = 0;
constexpr Addr kSelf = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x60};
constexpr Addr kAp = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x61};
constexpr Addr kPeerA = {0x02, 0x06, 0x00, 0x00, 0x00, 0x0a};
constexpr Addr kPeerB = {0x02, 0x06, 0x00, 0x00, 0x00, 0x0b};
// Resource configuration offsets: lower-MAC TDLS vdevs and peers, rows per instance.
constexpr uint32_t kCfgTdlsVdevs = 0x78, kCfgTdlsPeers = 0x7c, kCfgTdlsRows = 0x80;

class TdlsE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    opt.init.cfg.set(kCfgTdlsVdevs, 2);
    opt.init.cfg.set(kCfgTdlsPeers, 2);
    opt.init.cfg.set(kCfgTdlsRows, 4);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kSelf.data()));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    Cmd(build_peer_create(kSta, kAp.data(), kPeerBss));
    Cmd(build_vdev_up(kSta, 1, kAp.data()));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  static TdlsState Enable(uint32_t options = 1) {
    TdlsState s;
    s.vdev = kSta;
    s.options = options;
    return s;
  }
  static wlan_tdls_instance* Inst() { return vdev(kSta)->tdls; }
  static wlan_peer* Peer(const Addr& a) {
    wlan_peer* p = nullptr;
    RunOn(WLAN_THREAD_RT, [&] { p = wlan_vdev_find_peer(vdev(kSta), a.data()); });
    return p;
  }
  static wlan_tdls_peer_entry* Row(const Addr& a) {
    wlan_peer* p = Peer(a);
    return p ? wlan_tdls_peer_row(p) : nullptr;
  }
  std::vector<TdlsEvent> Events(std::vector<Event> evs = {}) {
    wmi->pump();
    for (auto& e : wmi->take_events()) evs.push_back(e);
    std::vector<TdlsEvent> out;
    for (const auto& e : evs)
      if (auto t = parse_tdls_event(e)) out.push_back(*t);
    return out;
  }
  void Connect(const Addr& a, std::vector<uint32_t> chans = {2412, 5180}, std::optional<uint32_t> count = {}) {
    TdlsPeerUpdate u;
    u.vdev = kSta;
    u.peer = a;
    u.state = 1;
    u.pref_chan = 36;
    u.responder = 1;
    u.chan_mhz = std::move(chans);
    u.chan_count = count;
    Cmd(build_tdls_peer_update(u));
  }
  static void Advance(uint64_t us) {
    for (uint64_t t = 0; t < us; t += 100000) {
      sim::clock_advance_us(100000);
      mac::time_poll();
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  static uint32_t LowerMacParam(uint32_t param) {
    uint32_t v = 99;
    wal_tdls_get_vdev_param(vdev(kSta)->wal, param, &v);
    return v;
  }
};

// State 1 creates and configures the instance (options, threshold, PTI
// time-out, statistics period); a state above 4 changes nothing; state 0
// deletes it, and without instance only logs.
TEST_F(TdlsE2E, StateCommandCreatesConfiguresAndDeletes) {
  TdlsState s = Enable(7);
  s.stats_ms = 15000;
  s.pti_timeout_s = 9;
  Cmd(build_tdls_set_state(s));
  ASSERT_NE(nullptr, Inst());
  EXPECT_EQ(1u, Inst()->state);
  EXPECT_EQ(3u, Inst()->stats_period) << "15000 / 5000";
  EXPECT_EQ(3u, Inst()->options) << "buffer and sleep station from option bits 1 and 2";
  EXPECT_TRUE(Inst()->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED);
  EXPECT_EQ(1u, LowerMacParam(WAL_TDLS_PARAM_ENABLE));
  EXPECT_EQ(7u, LowerMacParam(WAL_TDLS_PARAM_OPTIONS));
  EXPECT_EQ(9u, LowerMacParam(WAL_TDLS_PARAM_PTI_TIMEOUT));
  EXPECT_EQ((uint32_t)-70, LowerMacParam(WAL_TDLS_PARAM_MODULE));
  s.stats_ms = 4000;
  s.state = 2;
  Cmd(build_tdls_set_state(s));
  EXPECT_EQ(1u, Inst()->stats_period) << "at most 5000: 1";
  EXPECT_EQ(2u, Inst()->state);
  s.state = 5;
  Cmd(build_tdls_set_state(s));
  EXPECT_EQ(2u, Inst()->state) << "state 5 changes nothing";
  s.state = 0;
  Cmd(build_tdls_set_state(s));
  EXPECT_EQ(nullptr, Inst());
  Cmd(build_tdls_set_state(s));  // no instance: logged
  s.vdev = 9;
  s.state = 1;
  Cmd(build_tdls_set_state(s));  // no such vdev
  EXPECT_EQ(nullptr, Inst());
  ExpectClean();
}

// A TDLS peer takes a row; the peer update connects it (the channel count
// bounded by the list sent), the off-channel mode follows the 5 GHz
// preferred channel of a responder; state 0 with a connected peer tears it
// down and frees its row instead of asserting.
TEST_F(TdlsE2E, PeersConnectAndStateZeroFreesThem) {
  Cmd(build_tdls_set_state(Enable(1)));
  ASSERT_NE(nullptr, Inst());
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  wlan_tdls_peer_entry* r = Row(kPeerA);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, Inst()->row_count);
  EXPECT_EQ(0u, wlan_tdls_is_active(vdev(kSta)));
  Connect(kPeerA, {2412, 5180}, 200);
  EXPECT_EQ((uint8_t)WLAN_TDLS_PEER_CONNECTED, r->state);
  EXPECT_EQ(1u, wlan_tdls_is_active(vdev(kSta)));
  EXPECT_TRUE(r->flags & WLAN_TDLS_ROW_RESPONDER);
  EXPECT_EQ(2u, (Inst()->flags >> 1) & 3) << "2.4 GHz home, 5180 MHz preferred, responder: mode 2";
  // The host's teardown, then the peer connected again.
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  EXPECT_EQ((uint8_t)WLAN_TDLS_PEER_TORN_DOWN, r->state);
  EXPECT_EQ(0u, wlan_tdls_is_active(vdev(kSta)));
  Connect(kPeerA);
  EXPECT_EQ(1u, wlan_tdls_is_active(vdev(kSta)));
  // A peer update for a peer without row is logged.
  u.peer = kPeerB;
  u.state = 1;
  Cmd(build_tdls_peer_update(u));
  // Disabling with the peer connected.
  TdlsState s = Enable(1);
  s.state = 0;
  Cmd(build_tdls_set_state(s));
  EXPECT_EQ(nullptr, Inst());
  EXPECT_EQ(nullptr, Row(kPeerA));
  EXPECT_EQ(0, sim::fatal_count());
  // The peer goes and comes under a new instance.
  Cmd(build_peer_delete(kSta, kPeerA.data()));
  Cmd(build_tdls_set_state(Enable(1)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  EXPECT_NE(nullptr, Row(kPeerA));
  Cmd(build_peer_delete(kSta, kPeerA.data()));
  EXPECT_EQ(0u, Inst()->row_count);
  ExpectClean();
}

// The first TDLS peer row opens the instance's link on the home channel
// and the last one closes it; a stopping vdev frees every TDLS peer it has
// (the BSS peer stays), so no row outlives the stop.
TEST_F(TdlsE2E, VdevStopFreesEveryTdlsPeer) {
  Cmd(build_tdls_set_state(Enable(1)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  ASSERT_NE(nullptr, Inst()->link);
  EXPECT_EQ(2412u, Inst()->link->chan->chan);
  Cmd(build_peer_create(kSta, kPeerB.data(), kPeerSta));
  Connect(kPeerA);
  EXPECT_EQ(2u, Inst()->row_count);
  Cmd(build_vdev_down(kSta));
  Cmd(build_vdev_stop(kSta));
  EXPECT_EQ(nullptr, Peer(kPeerA));
  EXPECT_EQ(nullptr, Peer(kPeerB));
  ASSERT_NE(nullptr, Inst());
  EXPECT_EQ(0u, Inst()->row_count);
  EXPECT_EQ(0u, Inst()->connected);
  EXPECT_EQ(nullptr, Inst()->link) << "the last row closed the link";
  EXPECT_NE(nullptr, Peer(kAp)) << "the BSS peer is not a TDLS peer";
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A TDLS peer added while module 6 holds the vdev paused: the home link is
// made paused (link attribute 128), the row is marked as made under the
// pause (bit 1), the link state is 1 and the peer's transmit queues are
// held; the next peer of the same vdev after the pause ended is not.
TEST_F(TdlsE2E, PeerAddedUnderModuleSixPauseIsHeld) {
  constexpr uint32_t kModule6 = 6, kRowPaused = 1u << 1;
  Cmd(build_tdls_set_state(Enable(1)));
  RunOn(WLAN_THREAD_RT, [] { (void)wlan_vdev_pause(vdev(kSta), 0, kModule6, nullptr, nullptr); });
  ASSERT_TRUE(sim::wait_idle());
  const uint32_t holds = g_wal_tx_pause_stats.peer_pause_calls;
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  wlan_tdls_peer_entry* a = Row(kPeerA);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(a->flags & kRowPaused);
  EXPECT_EQ(1u, Inst()->link_state);
  ASSERT_NE(nullptr, Inst()->link);
  EXPECT_TRUE(Inst()->link->flags & RESMGR_LINK_F_PAUSED) << "made with attribute 128";
  EXPECT_EQ(holds + 1, g_wal_tx_pause_stats.peer_pause_calls) << "its queues are held for TDLS";
  RunOn(WLAN_THREAD_RT, [] { (void)wlan_vdev_unpause(vdev(kSta), kModule6, nullptr, nullptr); });
  ASSERT_TRUE(sim::wait_idle());
  const uint32_t holds_b = g_wal_tx_pause_stats.peer_pause_calls;
  Cmd(build_peer_create(kSta, kPeerB.data(), kPeerSta));
  wlan_tdls_peer_entry* b = Row(kPeerB);
  ASSERT_NE(nullptr, b);
  EXPECT_FALSE(b->flags & kRowPaused);
  EXPECT_EQ(holds_b, g_wal_tx_pause_stats.peer_pause_calls);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The device's TDLS words: the global pause word holds off-channel
// operation with reason 2 when TDLS is configured; a vdev's bit in the
// device bitmap pauses it with reason 8 at once and at configuration, and
// clearing the bit resumes it. A vdev id outside the bitmap is refused.
TEST_F(TdlsE2E, DevicePauseWordAndVdevBitmap) {
  constexpr uint32_t kReason2 = 1u << 22, kReason8 = 1u << 24;
  RunOn(WLAN_THREAD_RT, [] { g_wlan_dev->tdls_pause = 1; });
  Cmd(build_tdls_set_state(Enable(1)));
  EXPECT_TRUE(Inst()->flags & kReason2);
  auto set_bit = [](uint32_t id, uint32_t on) { RunOn(WLAN_THREAD_RT, [&] { wlan_dev_set_tdls_vdev_pause(g_wlan_dev, id, on); }); };
  set_bit(kSta, 1);
  EXPECT_TRUE(Inst()->flags & kReason8);
  set_bit(kSta, 0);
  EXPECT_FALSE(Inst()->flags & kReason8);
  EXPECT_TRUE(Inst()->flags & kReason2) << "the other reason stays";
  // Set while TDLS is off: the configuration applies it.
  TdlsState off = Enable(1);
  off.state = 0;
  Cmd(build_tdls_set_state(off));
  RunOn(WLAN_THREAD_RT, [] { g_wlan_dev->tdls_pause = 0; });
  set_bit(kSta, 1);
  Cmd(build_tdls_set_state(Enable(1)));
  EXPECT_EQ(kReason8, Inst()->flags & (kReason2 | kReason8));
  set_bit(99, 1);
  EXPECT_EQ(1u << kSta, g_wlan_dev->tdls_pause_vdevs);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The PTI's access-category bits: a category whose TIDs have frames
// pending counts only while its TIDs are trigger- and delivery-enabled.
TEST(TdlsPti, AccessCategoryBits) {
  const struct {
    uint32_t pending, uapsd, bits;
  } rows[] = {
      {1u << 5, 0x2020, 0x04},     // TID 5, VI enabled both ways: AC_VI
      {1u << 5, 0x0020, 0x00},     // delivery bit 0x2000 clear: nothing, no PTI
      {1u << 1, 0x0600, 0x00},     // BK delivery-enabled only
      {1u << 2, 0x0204, 0x01},     // TID 2 with trigger 0x4, delivery 0x200: AC_BK
      {1u << 0, 0x0909, 0x02},     // AC_BE
      {1u << 7, 0xc0c0, 0x08},     // AC_VO
      {1u << 9, 0x4080, 0x08},     // a TID above 7 counts as voice
      {0xff, 0xffff, 0x0f},
      {0, 0xffff, 0x00},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.pending << " " << r.uapsd);
    EXPECT_EQ(r.bits, wlan_tdls_pti_ac_bits(r.pending, r.uapsd));
  }
}

// A connected peer of an instance that supports the buffer-station role
// gets its lower-MAC instance on the power-save thread: QoS information
// 0x0f with service-period bits 2 gives trigger and delivery masks 0xff
// and at most 4 frames per period; the teardown removes it.
TEST_F(TdlsE2E, BufferStationInstanceFollowsThePeer) {
  Cmd(build_tdls_set_state(Enable(1 | 2)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 1;
  u.uapsd = 1;
  u.qos_info = 0x0f | 2u << 5;
  Cmd(build_tdls_peer_update(u));
  ASSERT_TRUE(sim::wait_idle());
  wal_peer* wp = Peer(kPeerA)->wal;
  ASSERT_NE(nullptr, wp->ps_buf);
  EXPECT_EQ(0xffffu, wp->ps_buf->uapsd & 0xffff);
  EXPECT_EQ(2u, (wp->ps_buf->flags >> 28) & 7) << "service-period code 2: at most 4 frames";
  EXPECT_EQ(0x1ffu, (wp->ps_buf->flags >> 8) & 0x1fff) << "no trigger seen yet";
  EXPECT_EQ(1u, Inst()->buf_sta_count);
  EXPECT_EQ(0x0fu, wlan_tdls_pti_ac_bits(0xff, wp->ps_buf->uapsd));
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  EXPECT_EQ(nullptr, wp->ps_buf);
  EXPECT_EQ(0u, Inst()->buf_sta_count);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A sleeping TDLS peer of the buffer station: its null frame with the PM
// bit puts its buffered-peer machine to sleep; the first frame buffered for
// it (TID 5, video) is announced with a peer traffic indication, relayed
// by the access point, whose PU Buffer Status carries AC_VI; its trigger on
// a trigger-enabled TID opens a service period.
TEST_F(TdlsE2E, SleepingPeerGetsAPtiAndAServicePeriod) {
  Cmd(build_tdls_set_state(Enable(1 | 2)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 1;
  u.uapsd = 1;
  u.qos_info = 0x0f;
  Cmd(build_tdls_peer_update(u));
  ASSERT_TRUE(sim::wait_idle());
  wal_peer* w = Peer(kPeerA)->wal;
  wal_ps_buf_peer* bp = w->ps_buf;
  ASSERT_NE(nullptr, bp);
  wal_peer_tid* tid5 = nullptr;
  RunOn(w->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(w, 5, &tid5, 0); });
  ASSERT_NE(nullptr, tid5);
  // The peer's frames on the direct link (no DS bits) as the receive path
  // reports them to its notifiers.
  auto heard = [&](std::vector<uint8_t> hdr) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + 20, hdr.data(), std::min<size_t>(hdr.size(), 52));
    RunOn(w->pdev->pause_thread, [&] { zn_wal_peer_deliver_event(w, rec, 0x40); });
    ASSERT_TRUE(sim::wait_idle());
  };
  auto hdr = [&](uint8_t fc0, uint8_t fc1, uint16_t seq, int tid) {
    std::vector<uint8_t> f = {fc0, fc1, 0, 0};
    f.insert(f.end(), kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), kAp.begin(), kAp.end());
    f.push_back((uint8_t)(seq << 4));
    f.push_back((uint8_t)(seq >> 4));
    if (tid >= 0) f.insert(f.end(), {(uint8_t)tid, 0});
    return f;
  };
  heard(hdr(0x48, 0x10, 1, -1));
  ASSERT_TRUE(bp->flags & WAL_PS_BUF_F_ASLEEP);
  // A frame is queued for the sleeping peer.
  mac::sched::clear_ppdus(0);
  RunOn(w->pdev->pause_thread, [&] {
    tid5->queued = 1;
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    rec[0] = WAL_PS_DATA_EV_ENQUEUE;
    zn_wal_peer_deliver_event(w, rec, WAL_PS_DATA_EV_ENQUEUE);
  });
  ASSERT_TRUE(sim::wait_idle());
  Advance(100000);
  EXPECT_EQ(1u, bp->pti_token);
  std::vector<uint8_t> pti;
  for (const auto& pp : mac::sched::ppdus(0))
    for (const auto& m : pp.mpdus) {
      auto f = ieee80211::decode(m.frame);
      if (f && f->to_ds && f->body.size() >= 35 && f->body[6] == 0x89 && f->body[7] == 0x0d && f->body[9] == 12 &&
          f->body[10] == 4)
        pti.assign(f->body.begin() + 9, f->body.end());
    }
  ASSERT_EQ(26u, pti.size()) << "the PTI went out, through the access point";
  EXPECT_EQ(1u, pti[2]) << "dialog token";
  EXPECT_EQ((std::vector<uint8_t>{106, 1, 0x04}), std::vector<uint8_t>(pti.begin() + 23, pti.end())) << "AC_VI";
  // A second frame queued while the first waits sends no second PTI.
  RunOn(w->pdev->pause_thread, [&] {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    rec[0] = WAL_PS_DATA_EV_ENQUEUE;
    zn_wal_peer_deliver_event(w, rec, WAL_PS_DATA_EV_ENQUEUE);
  });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, bp->pti_token);
  // The peer's trigger: QoS data on TID 5 (video, trigger-enabled).
  heard(hdr(0x88, 0x10, 2, 5));
  EXPECT_TRUE(bp->flags & WAL_PS_BUF_F_UAPSD_SP) << "a service period runs";
  RunOn(w->pdev->pause_thread, [&] { tid5->queued = 0; });
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The buffer station hands the received data of its TDLS peer to the lower
// MAC's PTI answer check: while a PTI waits, a frame of the peer with the
// PM bit set (byte 21 of the event record, the frame control's flags)
// leaves the wait running, one without it ends the wait; the peer's PTI
// response (action 9) through data slot 12 ends it too. After the
// teardown the peer's frames no longer reach the check.
TEST_F(TdlsE2E, BufferStationHandsReceivedFramesToThePtiAnswerCheck) {
  Cmd(build_tdls_set_state(Enable(1 | 2)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 1;
  u.uapsd = 1;
  u.qos_info = 0x0f;
  Cmd(build_tdls_peer_update(u));
  ASSERT_TRUE(sim::wait_idle());
  wal_peer* w = Peer(kPeerA)->wal;
  ASSERT_NE(nullptr, w->ps_buf);
  // The lower-MAC PTI context of the peer (its send path is not under test).
  wal_tdls_peer_ctx ctx{};
  ctx.state = WAL_TDLS_PEER_ACTIVE;
  ctx.peer = w;
  RunOn(WLAN_THREAD_RT, [&] { wal_timer_init(&ctx.pti_timer, [](cmnos_timer*, void*) {}, nullptr); });
  const uint32_t flags_before = w->peer_flags;
  w->peer_flags |= WAL_PEER_F_23;
  w->tdls = &ctx;
  auto heard = [&](uint8_t fc1) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    const uint8_t hdr[4] = {0x88, fc1, 0, 0};
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + 20, hdr, sizeof hdr);
    RunOn(w->pdev->pause_thread, [&] { zn_wal_peer_deliver_event(w, rec, 0x40); });
    ASSERT_TRUE(sim::wait_idle());
  };
  auto waiting = [&] { return (__atomic_load_n(&ctx.state, __ATOMIC_ACQUIRE) & WAL_TDLS_PEER_PTI_WAIT) != 0; };
  auto wait_for_answer = [&] {
    RunOn(WLAN_THREAD_RT, [&] { __atomic_fetch_or(&ctx.state, (uint32_t)WAL_TDLS_PEER_PTI_WAIT, __ATOMIC_RELEASE); });
  };
  wait_for_answer();
  heard(0x10);
  EXPECT_TRUE(waiting()) << "PM bit set: the peer still sleeps";
  heard(0x00);
  EXPECT_FALSE(waiting()) << "the peer is awake: answered";
  // The peer's PTI response, from the payload type: category 12, action 9, dialog token.
  wait_for_answer();
  {
    const uint32_t peer_id = w->peer_id;
    std::vector<uint8_t> f(kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), {0x89, 0x0d, 2, 12, 9, 1});
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE, [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    EXPECT_EQ(1u, v);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_FALSE(waiting()) << "the PTI response answers";
  // The teardown removes the notifier with the buffer-station role.
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  ASSERT_EQ(nullptr, w->ps_buf);
  wait_for_answer();
  heard(0x00);
  EXPECT_TRUE(waiting()) << "no buffer station: the frame is not checked";
  // The wait's timer belongs to the power-save thread, where the checks ran.
  RunOn(w->pdev->pause_thread, [&] { cmnos_timer_disarm(&ctx.pti_timer.timer); });
  w->tdls = nullptr;
  w->peer_flags = flags_before;
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The first connected peer and each teardown are told to the device and
// the resource manager: the voltage-corner vote is taken again (the
// lower-MAC vdev's code, changed without a vote of its own, shows in MAC
// 0's clock/voltage column), and the concurrency manager hears of a peer's
// receive-chain need on the 2.4 GHz base channel (event 38, its handlers
// event 5) while the peer is connected.
TEST_F(TdlsE2E, PeerConnectAndTeardownAreToldToTheDeviceAndResourceManager) {
  Cmd(build_tdls_set_state(Enable(1)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  auto corner = [] { return static_cast<const wal_wdcvs_ctx*>(g_wal_soc->pdev[0]->dcvs)->column; };
  static std::vector<std::pair<uint32_t, uintptr_t>> heard;
  heard.clear();
  const resmgr_notif_fn fn = [](void*, const resmgr_notif_event* ev) { heard.emplace_back(ev->event, ev->w1); };
  int rc = -1;
  RunOn(WLAN_THREAD_RT, [&] { rc = resmgr_concurrency_mgr_register_handler(resmgr_get_ctxt(), fn, nullptr); });
  ASSERT_EQ(0, rc);
  auto needs = [] {
    const auto* c = static_cast<const resmgr_concurrency_mgr_ctxt*>(resmgr_get_ctxt()->concurrency_mgr);
    return (uint32_t)c->chain_need;
  };
  const uint32_t before = corner();
  interim_wal_vdevs[kSta].corner = 2;
  EXPECT_EQ(before, corner()) << "no vote of its own";
  Connect(kPeerA);
  const uint32_t connected = corner();
  EXPECT_NE(before, connected) << "the first connected peer re-votes";
  EXPECT_EQ(1u, needs()) << "a need on 2.4 GHz";
  EXPECT_EQ((std::vector<std::pair<uint32_t, uintptr_t>>{{5, 38}}), heard);
  interim_wal_vdevs[kSta].corner = 0;
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  EXPECT_EQ(before, corner()) << "the last peer's teardown re-votes";
  EXPECT_EQ(0u, needs());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uintptr_t>>{{5, 38}, {5, 38}}), heard);
  RunOn(WLAN_THREAD_RT, [&] { resmgr_concurrency_mgr_unregister_handler(resmgr_get_ctxt(), fn, nullptr); });
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The antenna state read when the instance is made: a modem grant with a
// time limit holds off-channel operation paused for reason 16 (flag bit
// 25) once the host allows it; no grant in force leaves it free.
TEST_F(TdlsE2E, AntennaStateAtCreationPausesOffChannel) {
  const struct {
    const char* name;
    uint32_t remaining_ms;
    bool paused;
  } rows[] = {
      {"no grant in force", 0, false},
      {"a grant with 500 ms left", 500, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    interim_wal_ant_share_remaining_ms = r.remaining_ms;
    Cmd(build_tdls_set_state(Enable(1)));
    ASSERT_NE(nullptr, Inst());
    EXPECT_EQ(r.paused, (Inst()->flags & (1u << 25)) != 0);
    TdlsState off;
    off.vdev = kSta;
    off.state = 0;
    Cmd(build_tdls_set_state(off));
    ASSERT_EQ(nullptr, Inst());
  }
  interim_wal_ant_share_remaining_ms = 0;
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The link state at a pause of the home-channel link (home 2412 MHz,
// off-channel 5180 MHz): 2 only for the off-channel with the peer answered,
// a mode and a context and neither a scan nor a second row; 1 for the home
// or off-channel otherwise; for any other target, no target, a scan or two
// rows, 3 with sleep stations, else 1.
TEST(TdlsLinkState, DecidedFromTargetAndInstance) {
  wlan_vdev_chan chan = {};
  chan.mhz = 2412;
  wlan_vdev v = {};
  v.chan = &chan;
  wlan_tdls_peer_entry row = {};
  constexpr uint32_t kAnswered = 1u << 3, kScan = 1u << 9, kMode2 = 2u << 1;
  const struct {
    const char* name;
    uint32_t target, flags, rows, sleepers;
    bool ctx;
    uint32_t state;
  } rows[] = {
      {"off-channel, answered, mode 2", 5180, kAnswered | kMode2, 1, 0, true, 2},
      {"off-channel, not answered", 5180, kMode2, 1, 0, true, 1},
      {"off-channel, no mode", 5180, kAnswered, 1, 0, true, 1},
      {"off-channel, no context", 5180, kAnswered | kMode2, 1, 0, false, 1},
      {"home channel", 2412, kAnswered | kMode2, 1, 0, true, 1},
      {"another channel", 5745, kAnswered | kMode2, 1, 0, true, 1},
      {"another channel, sleep stations", 5745, kAnswered | kMode2, 1, 1, true, 3},
      {"no target", 0, kAnswered | kMode2, 1, 0, true, 1},
      {"no target, sleep stations", 0, kAnswered | kMode2, 1, 2, true, 3},
      {"scan running", 5180, kAnswered | kMode2 | kScan, 1, 0, true, 1},
      {"two rows, sleep stations", 5180, kAnswered | kMode2, 2, 1, true, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    wlan_tdls_instance in = {};
    in.vdev = &v;
    in.oc_work.mhz = 5180;
    in.flags = r.flags;
    in.row_count = r.rows;
    in.sleep_sta_count = r.sleepers;
    in.offchan = r.ctx ? &row : nullptr;
    EXPECT_EQ(r.state, wlan_tdls_link_decide_state(&in, r.target));
    EXPECT_EQ(1u, in.link_pauses);
  }
}

// With threshold -70 dBm, a peer whose signal value is 20 (-76 dBm) is
// reported with reason 1 at the periodic check; 30 is not.
TEST_F(TdlsE2E, PeriodicCheckReportsAWeakPeer) {
  Cmd(build_tdls_set_state(Enable(1)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  Connect(kPeerA);
  (void)Events();
  // The signal value the receive path keeps for the peer.
  wlan_peer* p = Peer(kPeerA);
  ASSERT_NE(nullptr, p);
  RunOn(WLAN_THREAD_RT, [p] { p->last_rssi = 30; });
  Advance(5000000);
  EXPECT_TRUE(Events().empty());
  RunOn(WLAN_THREAD_RT, [p] { p->last_rssi = 20; });
  Advance(5000000);
  const auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, ev[0].type);
  EXPECT_EQ(1u, ev[0].reason);
  EXPECT_EQ(kSta, ev[0].vdev);
  EXPECT_EQ(kPeerA, ev[0].peer);
  ExpectClean();
}

// Diagnostics: each peer update is diag event 2778 (MAC id, BSS channel,
// host peer state, vdev id, zeros, BSS address), each peer event also diag
// event 2779 (MAC id, channel, zeros, reason, peer address); the
// statistics block goes out as log 6457 (61 bytes) every statistics
// period of check periods (10000 ms: every second check).
TEST_F(TdlsE2E, DiagnosticsOfPeerUpdatesEventsAndStatistics) {
  auto events = [](uint32_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : sim::diag_events())
      if (e.id == id) out.push_back(e.payload);
    return out;
  };
  auto logs = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& l : sim::diag_log_packets())
      if (l.code == 6457) out.push_back(l.bytes);
    return out;
  };
  TdlsState s = Enable(1);
  s.stats_ms = 10000;
  Cmd(build_tdls_set_state(s));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  Connect(kPeerA);
  {
    const auto ev = events(2778);
    ASSERT_EQ(1u, ev.size());
    const std::vector<uint8_t> want = {0, 1, 1, kSta, 0, 0, 0, kAp[0], kAp[1], kAp[2], kAp[3], kAp[4], kAp[5]};
    EXPECT_EQ(want, ev[0]) << "MAC 0, channel 1 (2412 MHz), state 1, vdev 0";
  }
  (void)Events();
  wlan_peer* p = Peer(kPeerA);
  ASSERT_NE(nullptr, p);
  RunOn(WLAN_THREAD_RT, [p] { p->last_rssi = 20; });
  Advance(5000000);
  EXPECT_TRUE(logs().empty()) << "one check of a period of two";
  {
    const auto ev = events(2779);
    ASSERT_EQ(1u, ev.size());
    const std::vector<uint8_t> want = {0, 1, 0, 0, 1, 0, kPeerA[0], kPeerA[1], kPeerA[2], kPeerA[3], kPeerA[4], kPeerA[5]};
    EXPECT_EQ(want, ev[0]) << "reason 1";
  }
  Advance(5000000);
  const auto l = logs();
  ASSERT_EQ(1u, l.size());
  ASSERT_EQ(61u, l[0].size()) << "the 12-byte log header included";
  const uint8_t* b = l[0].data();
  EXPECT_EQ(kSta, b[12]);
  EXPECT_EQ(1u, b[13]) << "state";
  EXPECT_EQ(1u, b[14]) << "rows";
  EXPECT_EQ(1u, b[15]) << "connected";
  EXPECT_EQ(2u, b[55] | b[56] << 8) << "statistics period";
  (void)Events();
  ExpectClean();
}

// The lower MAC's messages: a peer entering power save pauses off-channel
// operation (reason 4) with vdev event 7, leaving resumes it with event 8;
// a kickout report (code 8) is peer event 4; a short message is dropped.
TEST_F(TdlsE2E, LowerMacMessagesBecomeEvents) {
  Cmd(build_tdls_set_state(Enable(1)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  Connect(kPeerA);
  (void)Events();
  wal_peer* wp = Peer(kPeerA)->wal;
  RunOn(WLAN_THREAD_BE, [&] { wal_tdls_post_vdev_msg(wp, 1); });
  auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(3u, ev[0].type);
  EXPECT_EQ(7u, ev[0].reason);
  EXPECT_TRUE(Row(kPeerA)->flags & WLAN_TDLS_ROW_PEER_PS);
  EXPECT_TRUE(Inst()->flags & (1u << 23)) << "pause reason 4";
  RunOn(WLAN_THREAD_BE, [&] { wal_tdls_post_vdev_msg(wp, 0); });
  ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(8u, ev[0].reason);
  EXPECT_FALSE(Inst()->flags & (1u << 23));
  RunOn(WLAN_THREAD_BE, [&] {
    const wal_tdls_msg_peer m{WAL_TDLS_MSG_PEER, wp, 8};
    tdls_post_message_rtthread(WLAN_THREAD_RT, &m, sizeof m);
    const uint32_t type = 1;
    tdls_post_message_rtthread(WLAN_THREAD_RT, &type, sizeof type);  // no payload
  });
  ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, ev[0].type);
  EXPECT_EQ(4u, ev[0].reason);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// TDLS action frames in data frames of a connected peer: set-up and
// teardown go to the host, a channel switch request and a PTI are the
// firmware's, a body above 100 bytes goes to the host unparsed, a PTI too
// short for its dialog token is consumed without action. A PTI whose peer
// has no sleep station yet leaves its response pending with the token kept.
TEST_F(TdlsE2E, ActionFramesAreSortedBetweenHostAndFirmware) {
  Cmd(build_tdls_set_state(Enable(7)));
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  Connect(kPeerA);
  const uint32_t peer_id = Peer(kPeerA)->wal->peer_id;
  ASSERT_TRUE(offldmgr_get_ctx()->data[12].vdev_bitmap & 1) << "data slot 12 for the connected peer";
  auto rx = [&](std::vector<uint8_t> body, uint8_t payload_type = 2) {
    std::vector<uint8_t> f(kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), {0x89, 0x0d, payload_type});
    f.insert(f.end(), body.begin(), body.end());
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE, [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    return v;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> body;
    uint8_t payload_type;
    bool to_host;
  } rows[] = {
      {"setup request", {12, 0, 1}, 2, true},
      {"teardown", {12, 3, 0, 0}, 2, true},
      {"discovery request", {12, 10, 1}, 2, true},
      {"channel switch request", {12, 5, 36, 1}, 2, false},
      {"peer traffic response", {12, 9, 4}, 2, false},
      {"PTI without its dialog token", {12, 4}, 2, false},
      {"another category", {5, 4, 1}, 2, false},
      {"another payload type", {12, 3}, 1, false},
      {"body of 101 bytes", [] { std::vector<uint8_t> b(101, 0); b[0] = 12; b[1] = 5; return b; }(), 2, true},
      {"body of 100 bytes", [] { std::vector<uint8_t> b(100, 0); b[0] = 12; b[1] = 5; return b; }(), 2, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.to_host ? 0u : 1u, rx(r.body, r.payload_type));
  }
  EXPECT_EQ(1u, rx({12, 4, 7}));
  const wlan_tdls_peer_entry* row = Row(kPeerA);
  ASSERT_NE(nullptr, row);
  EXPECT_TRUE(row->flags & WLAN_TDLS_ROW_PS_PENDING);
  EXPECT_EQ(7u, (row->token >> 16) & 0x1ff);
  EXPECT_EQ(0u, wlan_tdls_peer_ps_pending(Peer(kPeerA))) << "no sleep station";
  // The last connected peer's teardown removes the data client.
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  EXPECT_FALSE(offldmgr_get_ctx()->data[12].vdev_bitmap & 1);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A scan pauses off-channel operation (reason 1) while it runs, with vdev
// events 11 and 12 only when TDLS peers exist; without peers it still
// pauses.
TEST_F(TdlsE2E, ScansPauseOffChannelOperation) {
  Cmd(build_scan_chan_list({{2412}, {2437}}));
  Cmd(build_tdls_set_state(Enable(1)));
  const uint32_t scan_bit = 1u << 21;
  auto scan = [&](uint32_t id) {
    StartScan s;
    s.scan_id = id;
    s.vdev_id = kSta;
    s.channels = {2437};
    return Cmd(build_start_scan(s));
  };
  std::vector<TdlsEvent> first = Events(scan(0xa001));
  bool paused = false;
  std::vector<TdlsEvent> ev;
  for (int i = 0; i < 40 && !paused; ++i) {
    paused = Inst()->flags & scan_bit;
    if (!paused) Advance(100000);
  }
  EXPECT_TRUE(paused) << "paused without peers";
  for (int i = 0; i < 40 && (Inst()->flags & scan_bit); ++i) Advance(100000);
  EXPECT_FALSE(Inst()->flags & scan_bit) << "resumed at the scan's end";
  for (const auto& e : Events()) first.push_back(e);
  EXPECT_TRUE(first.empty()) << "no events without peers";
  // With a peer: events 11 and 12.
  Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
  ev = Events(scan(0xa002));
  for (int i = 0; i < 80; ++i) {
    for (const auto& e : Events()) ev.push_back(e);
    if (ev.size() >= 2) break;
    Advance(100000);
  }
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(11u, ev[0].reason);
  EXPECT_EQ(12u, ev[1].reason);
  ExpectClean();
}

// The lower MAC's activity message holds the radio for the host's hold
// time; the hold ends with its timer.
TEST_F(TdlsE2E, ActivityHoldsForTheHoldTime) {
  TdlsState s = Enable(1);
  s.hold_ms = 500;
  Cmd(build_tdls_set_state(s));
  wal_vdev* wv = vdev(kSta)->wal;
  RunOn(WLAN_THREAD_BE, [&] { wal_tdls_post_peer_traffic_msg(wv); });
  EXPECT_TRUE(Inst()->flags & WLAN_TDLS_F_ACTIVITY_HOLD);
  Advance(400000);
  EXPECT_TRUE(Inst()->flags & WLAN_TDLS_F_ACTIVITY_HOLD);
  Advance(200000);
  EXPECT_FALSE(Inst()->flags & WLAN_TDLS_F_ACTIVITY_HOLD);
  ExpectClean();
}

// Unit-test module 38: sub-command 1 pauses off-channel operation for
// reason 1, 0 resumes it; 0x101 is ignored. Two reasons: clearing one
// keeps the other.
TEST_F(TdlsE2E, UnitTestPausesAndResumes) {
  Cmd(build_tdls_set_state(Enable(1)));
  const uint32_t scan_bit = 1u << 21, ps_bit = 1u << 23;
  Cmd(build_unit_test(kSta, 38, 0, {0x101}));
  EXPECT_FALSE(Inst()->flags & scan_bit) << "above 255: ignored";
  Cmd(build_unit_test(kSta, 38, 0, {1}));
  EXPECT_TRUE(Inst()->flags & scan_bit);
  RunOn(WLAN_THREAD_RT, [] { wlan_tdls_apply_config(vdev(kSta), 1, 4); });
  Cmd(build_unit_test(kSta, 38, 0, {0}));
  EXPECT_FALSE(Inst()->flags & scan_bit);
  EXPECT_TRUE(Inst()->flags & ps_bit) << "the other reason stays";
  Cmd(build_unit_test(kSta, 38, 0, {}));
  ExpectClean();
}

// Off-channel switching: 0x20003 sets the mode from the home channel and
// the peer's channel list, and a responder's wait for the peer's request
// ends with this station asking itself.
class TdlsOffchanE2E : public TdlsE2E {
 public:
  // Enables TDLS with off-channel operation and connects peer A with
  // channels 1 and 36.
  void SetUpPeer(uint32_t options = 1) {
    Cmd(build_tdls_set_state(Enable(options)));
    Cmd(build_peer_create(kSta, kPeerA.data(), kPeerSta));
    Connect(kPeerA, {2412, 5180});
  }
  static uint32_t Mode() { return (Inst()->flags >> 1) & 3; }
  void Offchan(uint32_t chan, uint32_t responder, uint32_t bw = 1, uint32_t action = 0) {
    TdlsOffchan o;
    o.vdev = kSta;
    o.action = action;
    o.peer = kPeerA;
    o.responder = responder;
    o.chan = chan;
    o.bw = bw;
    Cmd(build_tdls_offchan(o));
  }
  // The peer's channel switch frame (body from the category byte) through data slot 12.
  void RxAction(const std::vector<uint8_t>& body) {
    const uint32_t peer_id = Peer(kPeerA)->wal->peer_id;
    std::vector<uint8_t> f(kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), {0x89, 0x0d, 2});
    f.insert(f.end(), body.begin(), body.end());
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE, [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    EXPECT_EQ(1u, v) << "consumed by the firmware";
    ASSERT_TRUE(sim::wait_idle());
  }
  // A channel switch request: target channel, class 115, then the elements.
  static std::vector<uint8_t> CsReq(uint8_t chan, std::vector<uint8_t> elems) {
    std::vector<uint8_t> b = {12, 5, chan, 115};
    b.insert(b.end(), elems.begin(), elems.end());
    return b;
  }
  static std::vector<uint8_t> LinkId(const Addr& bssid = kAp) {
    std::vector<uint8_t> e = {101, 18};
    e.insert(e.end(), bssid.begin(), bssid.end());
    e.insert(e.end(), kPeerA.begin(), kPeerA.end());
    e.insert(e.end(), kSelf.begin(), kSelf.end());
    return e;
  }
  static std::vector<uint8_t> Timing(uint16_t time = 2000, uint16_t timeout = 12000) {
    return {104, 4, (uint8_t)time, (uint8_t)(time >> 8), (uint8_t)timeout, (uint8_t)(timeout >> 8)};
  }
  static std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // The channel switch responses this station sent to peer A, by status.
  static std::vector<uint32_t> CsResponses() {
    std::vector<uint32_t> st;
    for (const auto& pp : mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto& f = m.frame;
        for (size_t i = 0; i + 6 <= f.size(); ++i)
          if (f[i] == 0x89 && f[i + 1] == 0x0d && f[i + 2] == 2 && f[i + 3] == 12 && f[i + 4] == 6) {
            st.push_back(f[i + 5] | f[i + 6] << 8);
            break;
          }
      }
    return st;
  }
};

TEST_F(TdlsOffchanE2E, ConfigureSetsTheModeFromChannelAndSide) {
  const struct {
    const char* name;
    uint32_t options, chan, responder, mode;
  } rows[] = {
      {"listed 5 GHz channel, peer responds: initiator", 1, 36, 1, 2},
      {"listed 5 GHz channel, peer asks: responder", 1, 36, 0, 3},
      {"channel outside the list: configured only", 1, 40, 1, 1},
      {"off-channel not allowed: off", 2, 36, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetUpPeer(r.options);
    Offchan(r.chan, r.responder);
    EXPECT_EQ(r.mode, Mode());
    EXPECT_EQ(r.mode ? Row(kPeerA) : nullptr, Inst()->offchan);
    if (r.mode == 2) {
      EXPECT_EQ(5180u, Inst()->oc_rec.mhz);
    }
    TdlsState off;
    off.vdev = kSta;
    off.state = 0;
    Cmd(build_tdls_set_state(off));
    Cmd(build_peer_delete(kSta, kPeerA.data()));
    ASSERT_EQ(nullptr, Inst());
  }
  // Without an enabled instance the command is only logged.
  Offchan(36, 1);
  ExpectClean();
}

// As responder the station waits 15 s for the peer's request, then asks
// itself; a pause stops the wait and keeps the mode, the resume restarts it.
TEST_F(TdlsOffchanE2E, ResponderWaitEndsAsInitiator) {
  SetUpPeer();
  Offchan(36, 0);
  ASSERT_EQ(3u, Mode());
  Advance(14900000);
  EXPECT_EQ(3u, Mode()) << "still waiting at 14.9 s";
  Advance(200000);
  EXPECT_EQ(2u, Mode()) << "initiator after 15 s";
  // A scan-reason pause keeps the mode in bits 11-12 and stops the context.
  Cmd(build_unit_test(kSta, 38, 0, {1}));
  EXPECT_EQ(2u, (Inst()->flags >> 11) & 3);
  Cmd(build_unit_test(kSta, 38, 0, {0}));
  EXPECT_EQ(2u, Mode());
  EXPECT_EQ(0u, (Inst()->flags >> 11) & 3);
  // Restart: mode 1, the context stays.
  Offchan(36, 1, 1, 1);
  EXPECT_EQ(1u, Mode());
  EXPECT_EQ(Row(kPeerA), Inst()->offchan);
  // The peer's teardown deletes the context.
  TdlsPeerUpdate u;
  u.vdev = kSta;
  u.peer = kPeerA;
  u.state = 2;
  Cmd(build_tdls_peer_update(u));
  EXPECT_EQ(nullptr, Inst()->offchan);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The peer's channel switch requests that fail the element, BSS and
// bandwidth checks are not taken; one naming another BSS is answered with
// status 37.
TEST_F(TdlsOffchanE2E, ChannelSwitchRequestChecks) {
  SetUpPeer();
  Offchan(36, 0, 1);  // responder, 20 MHz only
  const Addr other = {0x02, 0x0b, 0, 0, 0, 1};
  const struct {
    const char* name;
    std::vector<uint8_t> body;
  } rows[] = {
      {"one byte after the action", {12, 5, 36}},
      {"no Channel Switch Timing", CsReq(36, LinkId())},
      {"no Link Identifier", CsReq(36, Timing())},
      {"Link Identifier of 17 bytes", CsReq(36, Cat({{101, 17}, std::vector<uint8_t>(17, 2), Timing()}))},
      {"Secondary Channel Offset 2", CsReq(36, Cat({{62, 1, 2}, LinkId(), Timing()}))},
      {"offset 3 asks 40 MHz, only 20 allowed", CsReq(36, Cat({{62, 1, 3}, LinkId(), Timing()}))},
      {"wide bandwidth width 2", CsReq(36, Cat({LinkId(), Timing(), {194, 3, 2, 42, 0}}))},
      {"channel 40 is not listed", CsReq(40, Cat({LinkId(), Timing()}))},
      {"unknown element ends the walk before the timing", CsReq(36, Cat({LinkId(), {7, 1, 0}, Timing()}))},
      {"another BSS", CsReq(36, Cat({LinkId(other), Timing()}))},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RxAction(r.body);
    EXPECT_FALSE(Inst()->flags & (1u << 6)) << "not taken";
  }
  EXPECT_EQ(std::vector<uint32_t>{37}, CsResponses()) << "only the other BSS's request is answered";
  EXPECT_EQ(3u, Mode());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// A channel switch response before any exchange, or too short to hold
// its status and timing, is consumed without effect.
TEST_F(TdlsOffchanE2E, ChannelSwitchResponseWithoutExchange) {
  SetUpPeer();
  Offchan(36, 1);
  const uint32_t before = Inst()->cs_resp_rx;
  RxAction({12, 6, 37});
  RxAction({12, 6, 37, 0});
  std::vector<uint8_t> full(30, 0);
  full[0] = 12;
  full[1] = 6;
  full[2] = 37;
  RxAction(full);
  EXPECT_EQ(before + 3, Inst()->cs_resp_rx);
  EXPECT_EQ(2u, Mode()) << "no exchange of this station: status 37 changes nothing";
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// With the own switch time of 1000 us a request needs more than 20000 us
// left after it and a 10000 us guard before the next TBTT: 31000 us before
// the TBTT is too late, 40000 us is taken; the taken request becomes the
// working channel with the larger switch time and timeout.
TEST_F(TdlsOffchanE2E, ChannelSwitchRequestNeedsTimeBeforeTheTbtt) {
  SetUpPeer();
  Offchan(36, 0, 1);
  const uint64_t bi_tu = vdev(kSta)->chan->bintval ? vdev(kSta)->chan->bintval : 100;
  const uint64_t bi = bi_tu * 1024;
  auto to_tbtt = [&] {
    uint64_t tsf = 0;
    RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf64(vdev(kSta)->wal); });
    return bi - tsf % bi;
  };
  const struct {
    uint64_t before_tbtt;
    bool taken;
  } rows[] = {{31000, false}, {40000, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.before_tbtt);
    const uint64_t left = to_tbtt();
    sim::clock_advance_us(left > r.before_tbtt ? left - r.before_tbtt : left + bi - r.before_tbtt);
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_NEAR((double)r.before_tbtt, (double)to_tbtt(), 2.0);
    RxAction(CsReq(36, Cat({LinkId(), Timing(3000, 8000)})));
    EXPECT_EQ(r.taken, (Inst()->flags & (1u << 6)) != 0);
  }
  EXPECT_EQ(5180u, Inst()->oc_work.mhz);
  EXPECT_EQ(3000u, Inst()->switch_time) << "the peer's larger switch time";
  EXPECT_EQ(10000u, Inst()->switch_timeout) << "the own larger timeout";
  EXPECT_TRUE(CsResponses().empty()) << "the response waits for the radio on the off-channel";
  ExpectClean();
}


// From a 2.4 GHz home channel the direct link switches to the 5 GHz
// off-channel and back at the peer's requests. A request the station takes
// becomes a one-shot channel request from the agreed switch moment; the
// first visit finds the peer there. From the next request on the station
// answers on the base channel with a channel switch response (status 0)
// when the radio is to leave, sends the peer a null frame on 5180 MHz and,
// at the slot's end, the channel switch response that takes the link back
// to the base channel, where the peer's queues run again.
TEST_F(TdlsOffchanE2E, PeerRequestsMoveTheLinkToTheOffChannelAndBack) {
  SetUpPeer();
  Offchan(36, 0);
  ASSERT_EQ(3u, Mode());
  namespace sched = sim::hw::mac::sched;
  const uint64_t bi = 100 * 1024;
  auto to_tbtt = [&] {
    uint64_t tsf = 0;
    RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf64(vdev(kSta)->wal); });
    return bi - tsf % bi;
  };
  // The TDLS action code of a frame of this station to the peer, -1 for another frame.
  auto tdls_action = [](const ieee80211::Frame& f) -> int {
    const auto& b = f.body;
    if (!f.is(ieee80211::Type::Data, 0) && !f.is(ieee80211::Type::Data, ieee80211::kSubQosData)) return -1;
    if (b.size() < 11 || b[6] != 0x89 || b[7] != 0x0d || b[8] != 2 || b[9] != 12) return -1;
    return b[10];
  };
  struct {
    uint32_t asked = 0, resp_home = 0, nulls_5g = 0, resp_5g = 0, home_after = 0, on_5g = 0;
  } seen;
  size_t looked = 0;
  for (uint32_t ms = 0; ms < 4000 && !seen.home_after; ++ms) {
    sim::clock_advance_us(1000);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
    const auto& pp = sched::ppdus(0);
    for (; looked < pp.size(); ++looked) {
      const auto& p = pp[looked];
      if (!p.radio.transmitted) continue;
      if (p.radio.freq_mhz == 5180) ++seen.on_5g;
      for (const auto& m : p.mpdus) {
        auto f = ieee80211::decode(m.frame);
        if (!f || f->addrs.empty() || !std::equal(kPeerA.begin(), kPeerA.end(), f->addrs[0].begin())) continue;
        const int act = tdls_action(*f);
        if (act == 6) ++(p.radio.freq_mhz == 5180 ? seen.resp_5g : seen.resp_home);
        if ((f->is(ieee80211::Type::Data, ieee80211::kSubNull) ||
             f->is(ieee80211::Type::Data, ieee80211::kSubQosNull)) && p.radio.freq_mhz == 5180)
          ++seen.nulls_5g;
      }
      if (seen.resp_5g && p.radio.freq_mhz == 2412) ++seen.home_after;
    }
    // The peer asks for channel 36 (switch time 2000 us, timeout 12000 us)
    // whenever no request of it is being answered and the TBTT is 60 ms away.
    const uint64_t left = to_tbtt();
    if (!(Inst()->flags & (1u << 6)) && left > 59000 && left <= 60000 && seen.asked < 6) {
      ++seen.asked;
      RxAction(CsReq(36, Cat({LinkId(), Timing(2000, 12000)})));
    }
  }
  EXPECT_GE(seen.asked, 2u);
  EXPECT_TRUE(Inst()->flags & (1u << 3)) << "the first visit found the peer";
  EXPECT_GE(seen.resp_home, 1u) << "the answer to the peer's request, on the base channel";
  EXPECT_GE(seen.on_5g, 1u) << "frames sent on the off-channel";
  EXPECT_GE(seen.nulls_5g, 1u) << "the null frame to the peer on the off-channel";
  EXPECT_GE(seen.resp_5g, 1u) << "the response that takes the link back";
  EXPECT_GE(seen.home_after, 1u) << "back on the base channel";
  EXPECT_GE(Inst()->switch_count, 2u);
  EXPECT_FALSE(Row(kPeerA)->flags & 2u) << "the peer's queues run on the base channel";
  EXPECT_EQ(3u, Mode());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}


// As initiator the station asks for the off-channel each beacon interval:
// after two beacon intervals without a request of the peer it takes the
// radio to 5180 MHz once (the first visit, where the peer is found), and
// from then on each period sends the peer a channel switch request on the
// base channel, waits the agreed switch time after the peer's response
// (status 0), sends the peer a null frame on the off-channel and returns
// with a channel switch response before the next TBTT; the return timer
// asks for the next period's slot.
TEST_F(TdlsOffchanE2E, InitiatorCyclesBetweenBaseAndOffChannel) {
  SetUpPeer();
  Offchan(36, 1);
  ASSERT_EQ(2u, Mode());
  namespace sched = sim::hw::mac::sched;
  auto tdls_action = [](const ieee80211::Frame& f) -> int {
    const auto& b = f.body;
    if (!f.is(ieee80211::Type::Data, 0) && !f.is(ieee80211::Type::Data, ieee80211::kSubQosData)) return -1;
    if (b.size() < 11 || b[6] != 0x89 || b[7] != 0x0d || b[8] != 2 || b[9] != 12) return -1;
    return b[10];
  };
  // The peer's channel switch response: status 0, its Link Identifier and
  // Channel Switch Timing (switch time 2000 us, timeout 12000 us).
  auto cs_resp = [] {
    std::vector<uint8_t> b = {12, 6, 0, 0};
    const auto id = LinkId();
    b.insert(b.end(), id.begin(), id.end());
    const auto t = Timing(2000, 12000);
    b.insert(b.end(), t.begin(), t.end());
    return b;
  };
  // One cycle: requests on the base channel, a null frame and a response on
  // the off-channel, then base-channel frames again.
  struct Cycle {
    uint32_t req_home = 0, null_5g = 0, resp_5g = 0, home_after = 0;
  };
  std::vector<Cycle> cycles(1);
  uint32_t first_visit_5g = 0, answered = 0;
  uint32_t first_visit_ends = 0;
  size_t looked = 0;
  for (uint32_t ms = 0; ms < 3000 && cycles.size() < 4; ++ms) {
    sim::clock_advance_us(1000);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
    const auto& pp = sched::ppdus(0);
    bool got_req = false;
    for (; looked < pp.size(); ++looked) {
      const auto& p = pp[looked];
      if (!p.radio.transmitted) continue;
      const bool on_5g = p.radio.freq_mhz == 5180;
      if (on_5g && !(Inst()->flags & (1u << 3))) ++first_visit_5g;
      Cycle& c = cycles.back();
      for (const auto& m : p.mpdus) {
        auto f = ieee80211::decode(m.frame);
        if (!f || f->addrs.empty() || !std::equal(kPeerA.begin(), kPeerA.end(), f->addrs[0].begin())) continue;
        const int act = tdls_action(*f);
        if (act == 5 && !on_5g) {
          ++c.req_home;
          got_req = true;
        }
        if (act == 6 && on_5g) ++c.resp_5g;
        if (on_5g && (f->is(ieee80211::Type::Data, ieee80211::kSubNull) ||
                      f->is(ieee80211::Type::Data, ieee80211::kSubQosNull)))
          ++c.null_5g;
      }
      if (c.resp_5g && p.radio.freq_mhz == 2412) {
        ++c.home_after;
        cycles.emplace_back();
      }
    }
    if (!first_visit_ends && (Inst()->flags & (1u << 3))) first_visit_ends = Inst()->switch_count;
    // The peer answers each request at once.
    if (got_req) {
      ++answered;
      RxAction(cs_resp());
    }
  }
  cycles.pop_back();  // the one under way
  ASSERT_GE(cycles.size(), 2u) << "two full cycles";
  for (size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(cycles[i].req_home, 1u) << "the channel switch request, on the base channel";
    EXPECT_GE(cycles[i].null_5g, 1u) << "the null frame to the peer on the off-channel";
    EXPECT_GE(cycles[i].resp_5g, 1u) << "the response that takes the link back";
    EXPECT_GE(cycles[i].home_after, 1u) << "back on the base channel";
  }
  EXPECT_EQ(0u, first_visit_5g) << "the first visit sends nothing: the peer is only found there";
  EXPECT_EQ(1u, first_visit_ends) << "the peer counts as answered from the end of the first visit";
  EXPECT_GE(answered, 2u);
  EXPECT_TRUE(Inst()->flags & (1u << 3)) << "the first visit found the peer";
  EXPECT_EQ(2000u, Inst()->switch_time) << "the peer's larger switch time";
  EXPECT_EQ(12000u, Inst()->switch_timeout) << "the peer's larger timeout";
  EXPECT_GE(Inst()->switch_count, 1u + cycles.size()) << "one slot end per visit";
  EXPECT_EQ(2u, Mode());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
