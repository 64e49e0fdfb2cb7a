// Wake-on-WLAN suspend and resume over WMI, end to end: the host suspends
// with 0x13004 (HTC answers SUSPEND COMPLETE); while it sleeps, beacons and
// probe requests on the air are dropped and the associated station's vendor
// action frame passes the default action wake filter and wakes the host
// (the WAKE-UP signal); the host's 0x13005 brings the wake-up event 0x13001
// (reason 38, the vdev), then the frame as 0x7001 and every event held
// while the host was waking, in order. Awake again, the station's frames
// reach the host as 0x7001 with the bytes sent. The WMI hook of the suspend
// decides on the firmware's own events by the table of wake events.
#include <array>
#include <functional>
#include <cstring>
#include <vector>

#include "e2e_rx_station.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_mac_sched.h"
#include "os/wlan_bits.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wlan/offload/wlan_wow.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_wow.h"

namespace e2e {
namespace {

using namespace rx_station;
using Bytes = std::vector<uint8_t>;

const air::Addr kStranger = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x09};
const air::Addr kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kApVdev = 0;

class WowSuspendE2E : public RxStationE2E {
 protected:
  void SetUp() override {
    RxStationE2E::SetUp();
    if (HasFatalFailure()) return;
    // The host's wish for the vdev's management frames (no host command sets it yet).
    run_on("WLAN RT", [] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, 1); });
    (void)wmi->take_events();
  }
  std::vector<wmi_host::Event> Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    return wmi->take_events();
  }
  static void RunOn(uint32_t thread, std::function<void()> body) {
    run_on(thread == WLAN_THREAD_BE ? "WLAN BE" : "WLAN RT", std::move(body));
  }
  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_EQ(0, sim::fatal_count());
  }
  // Puts the frame on the air from `from`'s scripted peer (the station or a
  // stranger) and into the firmware's ring with the 4 FCS bytes.
  bool Send(const Bytes& f, bool from_station = true) {
    sim::hw::mac::RxMsdu m = air::describe(f);
    m.ring = 1;
    if (from_station && !(m.attn & air::kAttnGroup)) m.peer_idx = peer.ast_index;
    m.sig[4] = 40;
    sim::hw::mac::sched::air_send_peer(0, f, air::on_air(m));
    Bytes ring = f;
    ring.insert(ring.end(), {0xde, 0xad, 0xbe, 0xef});
    const bool ok = sim::hw::mac::rx_receive(0, m, ring.data(), (uint32_t)ring.size());
    EXPECT_TRUE(sim::wait_idle());
    // The host reads what the link carries (the wake signal, or nothing).
    wmi->pump();
    return ok;
  }
  static Bytes Mgmt(uint8_t subtype, const air::Addr& to, const air::Addr& from, const air::Addr& bssid, Bytes body) {
    Bytes f = {(uint8_t)(subtype << 4), 0, 0, 0};
    f.insert(f.end(), to.begin(), to.end());
    f.insert(f.end(), from.begin(), from.end());
    f.insert(f.end(), bssid.begin(), bssid.end());
    f.insert(f.end(), {0x40, 0});
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
  // The station's vendor action to the access point (30 bytes).
  static Bytes Vendor(uint8_t tag) { return Mgmt(13, kBss, kSta, kBss, {127, 0x00, 0x50, 0xf2, 9, tag}); }
  std::vector<wmi_host::Event> Events() {
    wmi->pump();
    return wmi->take_events();
  }
  static std::vector<wmi_host::MgmtRx> Frames(const std::vector<wmi_host::Event>& ev) {
    std::vector<wmi_host::MgmtRx> out;
    for (const auto& e : ev)
      if (e.id == wmi_host::WMI_MGMT_RX_EVENTID)
        if (auto m = wmi_host::parse_mgmt_rx(e)) out.push_back(*m);
    return out;
  }
  // The host suspends asking for both option bits (flags bits 2 and 3): it
  // is then woken in band, by HTC's WAKE-UP message, not through a HIF line.
  static constexpr uint32_t kInBandWake = 0x4 | 0x8;
  void Suspend(uint32_t flags = kInBandWake) {
    const uint32_t done = wmi->htc().suspend_completes;
    Cmd(wmi_host::build_wow_enable(0, flags));
    ASSERT_EQ(done + 1, wmi->htc().suspend_completes) << "the link is suspended";
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  std::vector<wmi_host::Event> Resume() {
    std::vector<wmi_host::Event> ev = Cmd(wmi_host::build_wow_host_wakeup());
    for (auto& e : Events()) ev.push_back(std::move(e));
    EXPECT_EQ(0u, wlan_wow_get_state(g_wlan_dev));
    return ev;
  }
};

TEST_F(WowSuspendE2E, SuspendWakeFromTheAirResume) {
  ASSERT_NO_FATAL_FAILURE(Suspend());
  const uint32_t wakes = wmi->htc().wakeups, nacks = wmi->htc().nack_suspends;

  // Asleep: a stranger's beacon and probe request wake nobody.
  ASSERT_TRUE(Send(Mgmt(8, kBcast, kStranger, kStranger, {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 1, 0, 0, 0}), false));
  ASSERT_TRUE(Send(Mgmt(4, kBss, kStranger, kBcast, {0, 0}), false));
  EXPECT_EQ(wakes, wmi->htc().wakeups);
  EXPECT_EQ(1u, wlan_wow_get_state(g_wlan_dev));

  // The station's vendor action passes the default action filter.
  const Bytes first = Vendor(1), second = Vendor(2);
  ASSERT_TRUE(Send(first));
  EXPECT_EQ(wakes + 1, wmi->htc().wakeups) << "one host wake signal";
  EXPECT_EQ(2u, wlan_wow_get_state(g_wlan_dev)) << "the wake is in progress";
  // While the host wakes, what goes to it is held.
  ASSERT_TRUE(Send(second));
  EXPECT_EQ(wakes + 1, wmi->htc().wakeups) << "no second wake";

  const std::vector<wmi_host::Event> ev = Resume();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(wmi_host::WMI_WOW_WAKEUP_HOST_EVENTID, ev[0].id) << "the wake-up event comes first";
  const auto wake = wmi_host::parse_wow_wakeup(ev[0]);
  ASSERT_TRUE(wake.has_value());
  EXPECT_EQ(38u, wake->reason);
  EXPECT_EQ(kApVdev, wake->vdev);
  const auto frames = Frames(ev);
  ASSERT_EQ(2u, frames.size()) << "the two held frames, not the beacon or the probe request";
  EXPECT_EQ(first, frames[0].frame);
  EXPECT_EQ(second, frames[1].frame);
  EXPECT_EQ(nacks, wmi->htc().nack_suspends);

  // Awake: the station's frames go up as they come.
  const Bytes third = Vendor(3);
  ASSERT_TRUE(Send(third));
  const auto awake = Frames(Events());
  ASSERT_EQ(1u, awake.size());
  EXPECT_EQ(third, awake[0].frame);
  EXPECT_EQ(wakes + 1, wmi->htc().wakeups);
  ExpectClean();
}

// Without the option bits (the enable's default flags) the link is suspended
// to be woken through HIF: the station's action frame raises the host wake
// signal on the bus, HTC sends no WAKE-UP, and the host that takes the wake
// gets the wake-up event and the held frame on its wake-up indication.
TEST_F(WowSuspendE2E, DefaultFlagsWakeTheHostThroughTheBusSignal) {
  (void)wmi->ce().take_wake();
  const uint64_t signals = wmi->ce().wake_signals();
  ASSERT_NO_FATAL_FAILURE(Suspend(0));
  const uint32_t wakes = wmi->htc().wakeups;
  ASSERT_TRUE(Send(Mgmt(4, kBss, kStranger, kBcast, {0, 0}), false));
  EXPECT_EQ(signals, wmi->ce().wake_signals()) << "a probe request wakes nobody";

  const Bytes frame = Vendor(1);
  ASSERT_TRUE(Send(frame));
  EXPECT_EQ(signals + 1, wmi->ce().wake_signals()) << "the host wake signal went up";
  EXPECT_EQ(wakes, wmi->htc().wakeups) << "no in-band WAKE-UP";
  EXPECT_EQ(2u, wlan_wow_get_state(g_wlan_dev));
  ASSERT_TRUE(Send(Vendor(2)));
  EXPECT_EQ(signals + 1, wmi->ce().wake_signals()) << "one wake per suspend";
  EXPECT_TRUE(wmi->ce().take_wake()) << "the signal stays up until the host takes it";
  EXPECT_FALSE(wmi->ce().take_wake());

  const std::vector<wmi_host::Event> ev = Resume();
  ASSERT_FALSE(ev.empty());
  const auto wake = wmi_host::parse_wow_wakeup(ev[0]);
  ASSERT_TRUE(wake.has_value());
  EXPECT_EQ(38u, wake->reason);
  const auto frames = Frames(ev);
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(frame, frames[0].frame);
  EXPECT_EQ(wakes, wmi->htc().wakeups);
  ExpectClean();
}

// A second enable while suspended and a wake-up indication while awake
// change nothing; a suspend after a resume works as the first.
TEST_F(WowSuspendE2E, RepeatedCommandsChangeNothing) {
  const auto awake = Cmd(wmi_host::build_wow_host_wakeup());
  for (const auto& e : awake) EXPECT_NE(wmi_host::WMI_WOW_WAKEUP_HOST_EVENTID, e.id);
  EXPECT_EQ(0u, wlan_wow_get_state(g_wlan_dev));
  ASSERT_NO_FATAL_FAILURE(Suspend());
  const uint32_t done = wmi->htc().suspend_completes;
  Cmd(wmi_host::build_wow_enable(0, kInBandWake));
  EXPECT_EQ(done, wmi->htc().suspend_completes);
  EXPECT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  const auto ev = Resume();
  ASSERT_FALSE(ev.empty());
  const auto wake = wmi_host::parse_wow_wakeup(ev[0]);
  ASSERT_TRUE(wake.has_value());
  EXPECT_EQ(0xffffffffu, wake->reason) << "no wake recorded";
  ASSERT_NO_FATAL_FAILURE(Suspend());
  (void)Resume();
  ExpectClean();
}

// The suspend's WMI hook on the firmware's own events while the host is
// suspended: the table's wakes with their reasons (a roam event with roam
// reason 5 wakes without any wake event), 0x13001 and 0x13003 are sent, the
// rest is dropped.
TEST_F(WowSuspendE2E, WmiHookWakesByTheEventTable) {
  struct Case {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> words;  // payload words after the TLV header
    std::array<uint32_t, 4> events;
    int result;        // 0 sent, 24 held, 28 dropped
    uint32_t reason;   // of the wake, 0xffffffff none
    uint32_t vdev;
  };
  const uint32_t none = 0xffffffffu;
  const std::vector<Case> cases = {
      {"roam reason 5, no wake event", 0xB001, {2, 5}, {0, 0, 0, 0}, 28, 24, 0},
      {"roam reason 1, event 1: the event's vdev", 0xB001, {2, 1}, {1u << 1, 0, 0, 0}, 28, 2, 2},
      {"roam reason 1, event 1 off", 0xB001, {0, 1}, {0, 0, 0, 0}, 28, none, 0},
      {"roam reason 2, event 0", 0xB001, {0, 2}, {1u << 0, 0, 0, 0}, 28, 1, 0},
      {"roam reason 9, event 2: vdev 0", 0xB001, {2, 9}, {1u << 2, 0, 0, 0}, 28, 3, 0},
      {"roam reason 3", 0xB001, {0, 3}, {~0u, ~0u, ~0u, ~0u}, 28, none, 0},
      {"0x4003, event 21", 0x4003, {7}, {1u << 21, 0, 0, 0}, 28, 25, 0},
      {"0x4015, event 33: woken, then held", 0x4015, {1, 0, 0, 0, 0, 0}, {0, 1u << 1, 0, 0}, 24, 46, 0},
      {"0x28001 always wakes", 0x28001, {}, {0, 0, 0, 0}, 28, 28, 0},
      {"0x2C008, event 25", 0x2C008, {}, {1u << 25, 0, 0, 0}, 28, 29, 0},
      {"0x2C009 is not in the table", 0x2C009, {}, {~0u, ~0u, ~0u, ~0u}, 28, none, 0},
      {"0x6007 to the history", 0x6007, {}, {~0u, ~0u, ~0u, ~0u}, 28, none, 0},
      {"0x13003 is sent", 0x13003, {}, {0, 0, 0, 0}, 0, none, 0},
      {"0x13001 is sent", 0x13001, {}, {0, 0, 0, 0}, 0, none, 0},
  };
  for (const Case& c : cases) {
    Cmd(wmi_host::build_wow_wake_events(kApVdev, 1, c.events));
    ASSERT_NO_FATAL_FAILURE(Suspend()) << c.name;
    int r = -1;
    RunOn(WLAN_THREAD_RT, [&] {
      const uint32_t len = 4 + 4 * (uint32_t)c.words.size();
      wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
      ASSERT_NE(nullptr, ev);
      uint8_t* p = wmi_event_payload(ev);
      // 0x4015 as the host reads it: structure tag 623 of 20 bytes, a zero word.
      wlan_put_le32(p, c.id == 0x4015 ? (623u << 16 | 20u) : 0u);
      for (size_t i = 0; i < c.words.size(); ++i) wlan_put_le32(p + 4 + 4 * i, c.words[i]);
      r = _wow_send_wmi_event_to_host(c.id, ev, len);
      // What the hook did not keep goes back to its class, as the send path does.
      if (r != 24) _WMI_FreeEvent(ev);
    });
    EXPECT_EQ(c.result, r) << c.name;
    const wow_pdev_ctx* w = wow_pdev_ctx_get();
    EXPECT_EQ(c.reason, w->wake_reason) << c.name;
    if (c.reason != none) {
      EXPECT_EQ(c.vdev, w->wake_vdev_id) << c.name;
    }
    const auto ev = Resume();
    if (c.result == 24) {
      bool kept = false;
      for (const auto& e : ev) kept = kept || e.id == c.id;
      EXPECT_TRUE(kept) << c.name << ": the held event follows the resume";
    }
    Cmd(wmi_host::build_wow_wake_events(kApVdev, 0, {~0u, ~0u, ~0u, ~0u}));
  }
  ExpectClean();
}

// The suspend's HTT hook on "WLAN BE": two block-ack adds for the same peer
// and TID leave one kept message, the second; another TID is kept beside
// it; a type the host need not see is dropped into the history.
TEST_F(WowSuspendE2E, HttHookKeepsOneBlockAckUpdatePerPeerAndTid) {
  ASSERT_NO_FATAL_FAILURE(Suspend());
  auto ba = [](uint32_t peer, uint32_t tid, uint8_t mark) {
    Bytes m(8, 0);
    wlan_put_le32(m.data(), 5u | tid << 16 | peer << 20);
    m[4] = mark;
    return m;
  };
  RunOn(WLAN_THREAD_BE, [&] {
    Bytes a = ba(3, 1, 0xa1), b = ba(3, 1, 0xb2), c = ba(3, 2, 0xc3), other = {30, 0, 0, 0};
    EXPECT_EQ(28, _wow_send_htt_evt_to_host(a.data(), 8, 0));
    EXPECT_EQ(28, _wow_send_htt_evt_to_host(b.data(), 8, 0));
    EXPECT_EQ(28, _wow_send_htt_evt_to_host(c.data(), 8, 0));
    EXPECT_EQ(28, _wow_send_htt_evt_to_host(other.data(), 4, 0));
  });
  std::vector<Bytes> kept;
  RunOn(WLAN_THREAD_BE, [&] {
    const offldmgr_ctx* m = offldmgr_get_ctx();
    for (uint32_t link = m->htt_store.head; link;) {
      const uint8_t* r = m->htt_heap + link - 1;
      const uint32_t len = wlan_get_le32(r + 4);
      if (r[8]) kept.emplace_back(r + OFFLDMGR_HTT_REC_HDR, r + OFFLDMGR_HTT_REC_HDR + len);
      link = wlan_get_le32(r);
    }
  });
  ASSERT_EQ(2u, kept.size());
  EXPECT_EQ(0xb2, kept[0][4]) << "the second add replaced the first";
  EXPECT_EQ(0xc3, kept[1][4]);
  const wow_hist_rec* h = wow_hist_get(&wow_pdev_ctx_get()->htt_hist, 0);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(30u, h->id);
  (void)Resume();
  RunOn(WLAN_THREAD_BE, [] { EXPECT_EQ(0u, offldmgr_get_ctx()->htt_store.head) << "flushed on resume"; });
}

// The HTT store of a suspend holds 4000 bytes (11 bytes of record per
// message): the message that leaves 15 bytes or fewer is kept and, with
// wake event 14 on, wakes the host with reason 17 and itself as the packet;
// one that no longer fits goes to the history, and the kept ones reach the
// host on the resume.
TEST_F(WowSuspendE2E, NearlyFullHttStoreWakesTheHostWithReason17) {
  Cmd(wmi_host::build_wow_wake_events(kApVdev, 1, {1u << 14, 0, 0, 0}));
  ASSERT_NO_FATAL_FAILURE(Suspend());
  std::vector<int> results;
  RunOn(WLAN_THREAD_BE, [&] {
    for (uint32_t i = 0; i < 11; ++i) {
      Bytes m(389, (uint8_t)i);
      m[0] = 4;
      results.push_back(_wow_send_htt_evt_to_host(m.data(), (uint32_t)m.size(), 0));
    }
  });
  EXPECT_EQ(std::vector<int>(11, 28), results) << "every message is the hook's";
  const wow_pdev_ctx* w = wow_pdev_ctx_get();
  EXPECT_EQ(17u, w->wake_reason);
  EXPECT_EQ(389u, w->wake_pkt_len);
  EXPECT_EQ(9, w->wake_pkt[1]) << "the tenth message, the one that filled the store";
  const wow_hist_rec* h = wow_hist_get(&w->htt_hist, 0);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(4u, h->id) << "the eleventh went to the history";
  uint32_t kept = 0;
  RunOn(WLAN_THREAD_BE, [&] {
    for (uint32_t link = offldmgr_get_ctx()->htt_store.head; link;
         link = wlan_get_le32(offldmgr_get_ctx()->htt_heap + link - 1))
      ++kept;
  });
  EXPECT_EQ(10u, kept);
  (void)Resume();
  RunOn(WLAN_THREAD_BE, [] { EXPECT_EQ(0u, offldmgr_get_ctx()->htt_store.head); });
  ExpectClean();
}

// The lower MAC's pdev event 0x400000 with wake event 33 on: its event
// 0x4015 (value + 1 for values up to 3, else 0) wakes the suspended host
// (reason 46) and is kept for the resume; to an awake host it goes at once.
TEST_F(WowSuspendE2E, PdevEventSends4015AndWakesTheSuspendedHost) {
  auto raise = [](uint32_t value) {
    run_on("WLAN RT", [value] {
      wal_pdev_event ev = {};
      ev.type = WOW_PDEV_EVT;
      ev.data[0] = value;
      zn_wal_phy_dev_deliver_event(g_wal_soc->pdev[0], &ev, WOW_PDEV_EVT);
    });
    EXPECT_TRUE(sim::wait_idle());
  };
  auto values = [](const std::vector<wmi_host::Event>& ev) {
    std::vector<uint32_t> out;
    for (const auto& e : ev)
      if (auto v = wmi_host::parse_pdev_reset_4015(e)) out.push_back(*v);
    return out;
  };
  Cmd(wmi_host::build_wow_wake_events(kApVdev, 1, {0, 1u << 1, 0, 0}));
  ASSERT_NO_FATAL_FAILURE(Suspend());
  const uint32_t wakes = wmi->htc().wakeups;
  raise(2);
  wmi->pump();
  EXPECT_EQ(wakes + 1, wmi->htc().wakeups);
  const auto ev = Resume();
  ASSERT_FALSE(ev.empty());
  const auto wake = wmi_host::parse_wow_wakeup(ev[0]);
  ASSERT_TRUE(wake.has_value());
  EXPECT_EQ(46u, wake->reason);
  EXPECT_TRUE(wake->packet.empty()) << "reason 46 carries no packet";
  EXPECT_EQ((std::vector<uint32_t>{3}), values(ev));
  raise(4);
  EXPECT_EQ((std::vector<uint32_t>{0}), values(Events()));
  raise(0);
  EXPECT_EQ((std::vector<uint32_t>{1}), values(Events()));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
