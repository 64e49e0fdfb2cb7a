// TWT of a connected station, driven by the host's commands over WMI: the
// enable and its completion, a host dialog whose setup request goes on the
// air as a TWT setup action and whose completion follows the access point's
// answer (accept, reject), the dialog mapping's limits and the refusals of
// bad parameters. The access point's answers are put on the air log and
// handed to the firmware's management receive path.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "host/ieee80211/air_peer.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_sched.h"
#include "hwio.h"
#include "whal/whal_main.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "hw/sim_pmm.h"
#include "whal/whal_power_config_seq.h"
#include "tests/support/rf_chip.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/wlan_twt.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

// A setup action as it went on the air.
struct SetupFrame {
  uint8_t token, elem_id, elem_len, control;
  uint16_t req_type;
  uint64_t twt;
  uint8_t dur;
  uint16_t mantissa;
};

// The station TWT pre-send hook, as the firmware's threads run it.
struct PreSend {
  void* peer;  // the lower-MAC peer it listens on (null: not installed)
  uint32_t result, runs;
};
class TwtE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    // An RF chip revision whose MAC has TWT (the TWT commands exist only then).
    test_rf::set_identity({.chip_id = 0x4001, .rev = 0x214, .variant = 7});
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi({}));
    Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    Cmd(build_vdev_start(0, s));
    RunOn(WLAN_THREAD_RT, [] {
      wlan_peer* p = wlan_alloc_new_peer(vdev(0), kBssid, WLAN_PEER_TYPE_BSS);
      ASSERT_NE(nullptr, p);
      p->state = (uint16_t)((p->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
      p->flags |= 1u << 23;  // the access point is a TWT responder
    });
    Cmd(build_vdev_up(0, 1, kBssid));
  }
  // The completions among `ev`.
  static std::vector<TwtComplete> Completions(const std::vector<Event>& ev) {
    std::vector<TwtComplete> out;
    for (const Event& e : ev) {
      EXPECT_TRUE(e.ok) << e.error;
      if (auto c = parse_twt_complete(e)) out.push_back(*c);
    }
    return out;
  }
  static std::optional<TwtComplete> One(const std::vector<Event>& ev) {
    auto c = Completions(ev);
    EXPECT_LE(c.size(), 1u);
    if (c.empty()) return std::nullopt;
    return c[0];
  }
  // The TWT setup actions the station sent.
  static std::vector<SetupFrame> Setups() {
    std::vector<SetupFrame> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Mgmt || f->subtype != 13) continue;
        if (f->addrs.size() < 2 || std::memcmp(f->addrs[1].data(), kMac, 6) != 0) continue;
        const auto& b = f->body;
        if (b.size() < 20 || b[0] != 22 || b[1] != 6) continue;
        SetupFrame s{};
        s.token = b[2];
        s.elem_id = b[3];
        s.elem_len = b[4];
        s.control = b[5];
        s.req_type = (uint16_t)(b[6] | b[7] << 8);
        for (int i = 0; i < 8; ++i) s.twt |= (uint64_t)b[8 + i] << (8 * i);
        s.dur = b[16];
        s.mantissa = (uint16_t)(b[17] | b[18] << 8);
        out.push_back(s);
      }
    return out;
  }
  // The access point's setup answer: setup command `cmd` (4 accept, 6
  // reject) for `token`, flow `flow`, exponent `exp`; `extra` bytes past
  // the element make a frame of the wrong length. The 4-byte frame check
  // sequence ends the frame.
  std::vector<Event> ApSetup(uint8_t token, uint8_t cmd, uint8_t flow, uint8_t exp, uint16_t mantissa, uint8_t dur,
                             size_t extra = 0, std::optional<uint64_t> twt = std::nullopt) {
    std::vector<uint8_t> f = {0xd0, 0x00, 0x00, 0x00};
    f.insert(f.end(), kMac, kMac + 6);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x20, 0x00});
    const uint16_t req = (uint16_t)(cmd << 1 | 1u << 5 | flow << 7 | exp << 10);
    f.insert(f.end(), {22, 6, token, 216, 15, 0, (uint8_t)req, (uint8_t)(req >> 8)});
    for (int i = 0; i < 8; ++i) f.push_back(twt ? (uint8_t)(*twt >> (8 * i)) : (uint8_t)(0x11 * (i + 1)));
    f.insert(f.end(), {dur, (uint8_t)mantissa, (uint8_t)(mantissa >> 8), 0});
    f.insert(f.end(), extra, 0);
    f.insert(f.end(), {0, 0, 0, 0});
    // A frame of the wrong length stays off the capture (tshark would call it malformed).
    if (!extra) sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    _offldmgr_rx_mgmt_handoff(g_wal_soc->pdev[0], f.data(), (uint32_t)f.size(), 40);
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    return wmi->take_events();
  }
  // An action frame of the access point with `body` (category on), put on
  // the air and handed to the station's management receive path.
  std::vector<Event> ApAction(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f = {0xd0, 0x00, 0x00, 0x00};
    f.insert(f.end(), kMac, kMac + 6);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x30, 0x00});
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), {0, 0, 0, 0});
    sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    _offldmgr_rx_mgmt_handoff(g_wal_soc->pdev[0], f.data(), (uint32_t)f.size(), 40);
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    return wmi->take_events();
  }
  // The station's TWT action bodies (category 22) of action `action`.
  static std::vector<std::vector<uint8_t>> StaActions(uint8_t action) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Mgmt || f->subtype != 13) continue;
        if (f->addrs.size() < 2 || std::memcmp(f->addrs[1].data(), kMac, 6) != 0) continue;
        if (f->body.size() >= 2 && f->body[0] == 22 && f->body[1] == action) out.push_back(f->body);
      }
    return out;
  }
  static wlan_twt_map_pair Pair(uint32_t dialog) {
    wlan_twt_map_pair out{0xff, 0xff};
    RunOn(WLAN_THREAD_RT, [&] {
      if (wlan_twt_map_pair* p = wlan_twt_dialog_find(wlan_sta_twt_ctx_of(vdev(0)), dialog)) out = *p;
    });
    return out;
  }
  // Enables TWT on every MAC in host-driven mode; the completion says done.
  void EnableHostDriven() {
    auto c = One(Cmd(build_twt_enable(0, 0)));
    ASSERT_TRUE(c);
    EXPECT_EQ(WMI_TWT_ENABLE_COMPLETE_EVENTID, c->id);
    EXPECT_EQ(0u, c->pdev_or_vdev);
    EXPECT_EQ(0u, c->status);
  }
  static PreSend PreSendState() {
    PreSend out{};
    RunOn(WLAN_THREAD_RT, [&] {
      if (const wlan_ps_sta_instance* in = wlan_ps_sta_get_instance(vdev(0)))
        out = {in->presend_peer, in->presend_result, in->presend_runs};
    });
    return out;
  }
  // A host frame queued for the access point with power-management bit
  // `pm`: the lower MAC's enqueue raises the peer's data event 0x20000000
  // with its record (word 5 the frame control) on the host's transmit
  // thread, "WLAN BE".
  static void QueueFrame(uint32_t pm) {
    RunOn(WLAN_THREAD_BE, [pm] {
      auto* bss = static_cast<wlan_peer*>(vdev(0)->bss_peer);
      ASSERT_NE(nullptr, bss);
      uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
      rec[1] = 0;                                // TID
      rec[5] = 0x0188u | (pm ? 0x1000u : 0u);    // QoS data to the DS
      zn_wal_peer_deliver_event(bss->wal, rec, WAL_PEER_DATA_EV_TX_DONE_ONCE);
    });
    ASSERT_TRUE(sim::wait_idle());
    RunOn(WLAN_THREAD_RT, [] {});
    ASSERT_TRUE(sim::wait_idle());
  }
  static void* BssWalPeer() {
    void* p = nullptr;
    RunOn(WLAN_THREAD_RT, [&] { p = static_cast<wlan_peer*>(vdev(0)->bss_peer)->wal; });
    return p;
  }
  static TwtDialog Dialog(uint32_t id) {
    TwtDialog d;
    d.dialog = id;
    d.wake_intvl_us = 65536;  // 1024 x 2^6
    d.mantissa = 1024;
    d.wake_dur_us = 8192;
    d.wake_offset_us = 20480;
    d.flags = 1;  // setup command 1 (suggest)
    return d;
  }
};

TEST_F(TwtE2E, HostDialogIsSetUpOnTheAirAndAcceptedByTheAccessPoint) {
  EnableHostDriven();
  // A second enable of every MAC: already enabled.
  auto again = One(Cmd(build_twt_enable(0, 0)));
  ASSERT_TRUE(again);
  EXPECT_EQ(1u, again->status);

  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(7)))));  // no event before the answer
  const auto s = Setups();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(65, s[0].token);          // the first token after 64
  EXPECT_EQ(216, s[0].elem_id);
  EXPECT_EQ(15, s[0].elem_len);
  EXPECT_EQ(0, s[0].control);
  // request 1, setup command 1, implicit, flow 0, exponent 6.
  EXPECT_EQ(0x1 | 1 << 1 | 1 << 5 | 6 << 10, s[0].req_type);
  EXPECT_NE(0u, s[0].twt);            // a suggest carries the target wake time
  EXPECT_EQ(8192 / 256, s[0].dur);
  EXPECT_EQ(1024, s[0].mantissa);
  EXPECT_EQ(65, Pair(7).value);       // outstanding: the pair holds the token

  // While the setup is outstanding: pause completes with 3, and the dialog id is in use.
  auto p = One(Cmd(build_twt_pause_dialog(0, 7)));
  ASSERT_TRUE(p);
  EXPECT_EQ(WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID, p->id);
  EXPECT_EQ(3u, p->status);
  auto dup = One(Cmd(build_twt_add_dialog(Dialog(7))));
  ASSERT_TRUE(dup);
  EXPECT_EQ(2u, dup->status);

  // An answer of the wrong length and one for another token change nothing.
  EXPECT_FALSE(One(ApSetup(65, 4, 3, 6, 1024, 32, 1)));
  EXPECT_FALSE(One(ApSetup(99, 4, 3, 6, 1024, 32)));
  EXPECT_EQ(65, Pair(7).value);

  // The access point accepts flow 3: add complete 0, the pair holds the flow.
  auto ok = One(ApSetup(65, 4, 3, 6, 1024, 32));
  ASSERT_TRUE(ok);
  EXPECT_EQ(WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID, ok->id);
  EXPECT_EQ(0u, ok->pdev_or_vdev);
  EXPECT_EQ(7u, ok->dialog);
  EXPECT_EQ(0u, ok->status);
  EXPECT_EQ(3, Pair(7).value);

  // Unknown dialogs complete with 1.
  auto unknown = One(Cmd(build_twt_resume_dialog(0, 8, 0, 3)));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID, unknown->id);
  EXPECT_EQ(1u, unknown->status);
  ExpectClean();
}

// A station vdev that moves to the other MAC takes its agreements along:
// the old MAC's record counts none, the new one's counts them (and moving
// back returns them). The migration's end notice is delivered as the
// migration delivers it.
TEST_F(TwtE2E, AgreementCountFollowsTheVdevToItsNewMac) {
  EnableHostDriven();
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(7)))));
  const auto s = Setups();
  ASSERT_EQ(1u, s.size());
  auto ok = One(ApSetup(s[0].token, 4, 3, 6, 1024, 32));
  ASSERT_TRUE(ok);
  ASSERT_EQ(0u, ok->status);
  wlan_twt_module* m = wlan_twt_get_module();
  ASSERT_NE(nullptr, m);
  // This device has one MAC: the second MAC's record is given for the move.
  ASSERT_EQ(1u, m->mac_count);
  RunOn(WLAN_THREAD_RT, [m] {
    m->mac[1] = {};
    m->mac_count = 2;
  });
  const uint32_t home = vdev(0)->mac_id, other = 1 - home;
  ASSERT_EQ(1u, m->mac[home].agreements);
  for (uint32_t to : {other, home}) {
    SCOPED_TRACE(to);
    RunOn(WLAN_THREAD_RT, [to] {
      wlan_vdev* v = vdev(0);
      wlan_vdev_event end{WLAN_VDEV_EV_MIGRATE_END, v->mac_id, to};
      v->mac_id = (uint8_t)to;
      wlan_vdev_deliver_notif(v, &end);
    });
    EXPECT_EQ(1u, m->mac[to].agreements);
    EXPECT_EQ(0u, m->mac[1 - to].agreements);
  }
  RunOn(WLAN_THREAD_RT, [m] { m->mac_count = 1; });
  ExpectClean();
}

TEST_F(TwtE2E, RejectedSetupFreesTheDialog) {
  EnableHostDriven();
  Cmd(build_twt_add_dialog(Dialog(1)));
  auto rej = One(ApSetup(65, 6, 0, 6, 1024, 32));
  ASSERT_TRUE(rej);
  EXPECT_EQ(1u, rej->dialog);
  EXPECT_EQ(8u, rej->status);
  EXPECT_EQ(0xff, Pair(1).dialog_id);
  // The id is free again: a new request goes out with the next token.
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(1)))));
  const auto s = Setups();
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(66, s[1].token);
}

// No acknowledgement from the access point: add complete 6, and the
// dialog id is free again for the host's next try.
TEST_F(TwtE2E, UnacknowledgedSetupFailsTheDialogAndFreesIt) {
  EnableHostDriven();
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  auto ev = Cmd(build_twt_add_dialog(Dialog(4)));
  for (int i = 0; i < 50 && Completions(ev).empty(); ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    ev = wmi->take_events();
  }
  auto fail = One(ev);
  ASSERT_TRUE(fail);
  EXPECT_EQ(WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID, fail->id);
  EXPECT_EQ(4u, fail->dialog);
  EXPECT_EQ(6u, fail->status);
  EXPECT_EQ(0xff, Pair(4).dialog_id);
  sim::hw::mac::sched::drop_ppdus(0, 0);
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(4)))));
  EXPECT_EQ(66, Pair(4).value);
}

TEST_F(TwtE2E, AddDialogRefusals) {
  // Before the enable: TWT not enabled.
  auto off = One(Cmd(build_twt_add_dialog(Dialog(1))));
  ASSERT_TRUE(off);
  EXPECT_EQ(1u, off->status);
  // Autonomous mode (a statistics period): dialog commands are refused.
  Cmd(build_twt_enable(1, 100));
  auto autonomous = One(Cmd(build_twt_add_dialog(Dialog(1))));
  ASSERT_TRUE(autonomous);
  EXPECT_EQ(3u, autonomous->status);
  auto del = One(Cmd(build_twt_del_dialog(0, 1)));
  ASSERT_TRUE(del);
  EXPECT_EQ(2u, del->status);
  Cmd(build_twt_disable(1));
  EnableHostDriven();

  struct Case {
    uint32_t interval, mantissa, duration, dialog, vdev, status;
  } cases[] = {
      {1000, 3, 8192, 1, 0, 3},     // not mantissa x 2^n
      {1024, 0, 8192, 1, 0, 3},     // mantissa 0
      {65536, 65536, 8192, 1, 0, 3},  // mantissa above 65535
      {65536, 1024, 255, 1, 0, 3},  // duration below 256
      {65536, 1024, 65536, 1, 0, 3},  // duration above 65535
      {65536, 1024, 8192, 255, 0, 3},  // dialog id above 254
      {65536, 1024, 8192, 1, 7, 4},  // no such vdev
  };
  for (const Case& c : cases) {
    TwtDialog d = Dialog(c.dialog);
    d.vdev = c.vdev;
    d.wake_intvl_us = c.interval;
    d.mantissa = c.mantissa;
    d.wake_dur_us = c.duration;
    auto r = One(Cmd(build_twt_add_dialog(d)));
    ASSERT_TRUE(r) << c.interval << " " << c.mantissa << " " << c.duration << " " << c.dialog;
    EXPECT_EQ(c.status, r->status) << c.interval << " " << c.mantissa << " " << c.duration << " " << c.dialog;
    EXPECT_EQ(c.dialog, r->dialog);
  }
  EXPECT_TRUE(Setups().empty());
  // The neighbours that pass: interval 1024 with mantissa 1 (exponent 10),
  // duration 256 and 65535, dialog id 254.
  const Case good[] = {{1024, 1, 256, 1, 0, 0}, {65536, 1024, 65535, 2, 0, 0}, {65536, 1024, 256, 254, 0, 0}};
  for (const Case& c : good) {
    TwtDialog d = Dialog(c.dialog);
    d.wake_intvl_us = c.interval;
    d.mantissa = c.mantissa;
    d.wake_dur_us = c.duration;
    EXPECT_FALSE(One(Cmd(build_twt_add_dialog(d))));
  }
  const auto s = Setups();
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(10, (s[0].req_type >> 10) & 0x1f);
  EXPECT_EQ(1, s[0].mantissa);
  EXPECT_EQ(1, s[0].dur);
  EXPECT_EQ(255, s[1].dur);
  // Enable and disable of a pdev id above 2: nothing changes, no event.
  EXPECT_TRUE(Completions(Cmd(build_twt_enable(3, 0))).empty());
  EXPECT_TRUE(Completions(Cmd(build_twt_disable(3))).empty());
  auto still = One(Cmd(build_twt_add_dialog(Dialog(2))));
  ASSERT_TRUE(still);
  EXPECT_EQ(2u, still->status);  // still enabled: dialog 2 is outstanding
}

// The map holds 32 dialogs: the 33rd request still goes out but is not
// mapped (a pause of it finds no dialog); tokens run 65 to 254, then 64.
TEST_F(TwtE2E, ThirtyThirdDialogAndTokenWrap) {
  EnableHostDriven();
  for (uint32_t id = 0; id < 33; ++id) EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(id)))));
  auto p31 = One(Cmd(build_twt_pause_dialog(0, 31)));
  auto p32 = One(Cmd(build_twt_pause_dialog(0, 32)));
  ASSERT_TRUE(p31 && p32);
  EXPECT_EQ(3u, p31->status);  // outstanding
  EXPECT_EQ(1u, p32->status);  // not mapped
  for (uint32_t id = 33; id < 192; ++id) Cmd(build_twt_add_dialog(Dialog(id)));
  const auto s = Setups();
  ASSERT_EQ(192u, s.size());
  EXPECT_EQ(65, s[0].token);
  EXPECT_EQ(254, s[189].token);
  EXPECT_EQ(64, s[190].token);
  EXPECT_EQ(65, s[191].token);
  for (const SetupFrame& x : s) EXPECT_NE(255, x.token);
}

// Unit-test module 77 drives the same commands: sub-command 2 enables,
// sub-command 4 with four words does nothing and with five adds dialog 5
// with setup command 2 and trigger-enabled (args[1] = 0x00010205);
// sub-command 0 suppresses the completion events.
TEST_F(TwtE2E, UnitTestModuleDrivesTheDialogCommands) {
  auto en = One(Cmd(build_unit_test(0, 77, 1, {2, 0, 0})));
  ASSERT_TRUE(en);
  EXPECT_EQ(WMI_TWT_ENABLE_COMPLETE_EVENTID, en->id);
  EXPECT_EQ(0u, en->status);
  const uint32_t packed_dur_mantis = 8192u << 16 | 1024u;
  EXPECT_TRUE(Completions(Cmd(build_unit_test(0, 77, 1, {4, 0x00010205, packed_dur_mantis, 65536}))).empty());
  EXPECT_TRUE(Setups().empty());
  EXPECT_FALSE(One(Cmd(build_unit_test(0, 77, 1, {4, 0x00010205, packed_dur_mantis, 65536, 0}))));
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(2, (s[0].req_type >> 1) & 7);   // demand
  EXPECT_EQ(1, (s[0].req_type >> 4) & 1);   // trigger-enabled
  EXPECT_EQ(6, (s[0].req_type >> 10) & 0x1f);
  EXPECT_EQ(65, Pair(5).value);
  // Suppressed: the refusal of a duplicate sends nothing; back on, it does.
  Cmd(build_unit_test(0, 77, 1, {0, 1}));
  EXPECT_TRUE(Completions(Cmd(build_twt_add_dialog(Dialog(5)))).empty());
  Cmd(build_unit_test(0, 77, 1, {0, 0}));
  auto dup = One(Cmd(build_twt_add_dialog(Dialog(5))));
  ASSERT_TRUE(dup);
  EXPECT_EQ(2u, dup->status);
  // Module 11 takes anything and does nothing.
  EXPECT_TRUE(Cmd(build_unit_test(0, 11, 1, {1, 2, 3})).empty());
  ExpectClean();
}

// A host dialog with the access point, end to end: once accepted, the
// station holds the radio awake only around each service period (one wake
// of the MAC per period, asleep in between); a pause goes out as an
// information frame without next TWT and the MAC then stays asleep through
// the periods; a resume goes out with a 64-bit next TWT and the periods
// come back; a delete goes out as a teardown.
TEST_F(TwtE2E, ServicePeriodsWakeTheRadioOncePerPeriod) {
  InstallKey k;
  k.vdev = 0;
  std::memcpy(k.mac, kBssid, 6);
  k.cipher = 4;
  k.key.assign(16, 0x3c);
  Cmd(build_install_key(k));
  Cmd(build_sta_powersave_mode(0, 1));
  EnableHostDriven();
  TwtDialog d = Dialog(3);
  d.wake_intvl_us = 1024u << 8;  // 262144 us: 1024 x 2^8
  d.wake_dur_us = 16384;
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(d))));
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(8, (s[0].req_type >> 10) & 0x1f);
  // The access point accepts flow 2 at the time the station suggested.
  auto ok = One(ApSetup(s[0].token, 4, 2, 8, 1024, 16384 / 256, 0, s[0].twt));
  ASSERT_TRUE(ok);
  EXPECT_EQ(0u, ok->status);
  const uint32_t mac = 0;
  const uint64_t period = 262144;
  auto advance = [](uint64_t us) {
    for (uint64_t t = 0; t < us; t += 1000) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
  };
  // Counts the MAC's wakes of 10 ms or more (the service periods with their
  // wake-up lead; the power machine's own short wakes are not counted) over
  // `n` periods, sampled every millisecond.
  auto wakes_over = [&](uint32_t n) {
    uint32_t wakes = 0, awake_ms = 0;
    for (uint64_t t = 0; t < n * period; t += 1000) {
      sim::clock_advance_us(1000);
      EXPECT_TRUE(sim::wait_idle());
      if (sim::hw::pmm::state(mac) == WHAL_PMM_STATE_AWAKE) {
        if (++awake_ms == 10) ++wakes;
      } else {
        awake_ms = 0;
      }
    }
    return wakes;
  };
  // A completion event, waiting up to 1.5 s of virtual time for it.
  auto completion = [&](std::vector<uint8_t> cmd) {
    auto c = One(Cmd(std::move(cmd)));
    for (int i = 0; i < 1500 && !c; ++i) {
      advance(1000);
      wmi->pump();
      c = One(wmi->take_events());
    }
    return c;
  };
  // The access point's beacons every 1024000 us (DTIM 1): the power machine
  // sleeps the MAC between them by hardware DTIM.
  wal_vdev* wv = vdev(0)->wal;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_beacon_config c{};
    const uint64_t tbtt = wal_vdev_get_tsf64(wv) + 500000;
    c.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)tbtt;
    c.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(tbtt >> 32);
    c.w[WAL_BCN_CFG_INTERVAL] = c.w[WAL_BCN_CFG_DTIM] = c.w[WAL_BCN_CFG_LISTEN] = 1024000;
    ASSERT_EQ(0, wal_beacon_vdev_set_beacon_config(wv, &c));
  });
  advance(2 * period);
  const uint64_t sleeps0 = sim::hw::pmm::sleeps(mac);
  const uint32_t wakes = wakes_over(6);
  EXPECT_GE(wakes, 5u);
  EXPECT_LE(wakes, 7u);
  EXPECT_GE(sim::hw::pmm::sleeps(mac) - sleeps0, 5u);

  // Pause: an information frame for flow 2 without next TWT, acknowledged.
  auto p = completion(build_twt_pause_dialog(0, 3));
  ASSERT_TRUE(p);
  EXPECT_EQ(WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID, p->id);
  EXPECT_EQ(0u, p->status);
  auto info = StaActions(11);
  ASSERT_EQ(1u, info.size());
  EXPECT_EQ((std::vector<uint8_t>{22, 11, 0x02}), info[0]);
  advance(period);
  EXPECT_EQ(0u, wakes_over(3)) << "no periods while paused";

  // Resume: next TWT size 3 (64 bits).
  auto r = completion(build_twt_resume_dialog(0, 3, 20480, 3));
  ASSERT_TRUE(r);
  EXPECT_EQ(WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID, r->id);
  EXPECT_EQ(0u, r->status);
  info = StaActions(11);
  ASSERT_EQ(2u, info.size());
  ASSERT_EQ(11u, info[1].size());
  EXPECT_EQ(0x02 | 3 << 5, info[1][2]);
  advance(period);
  EXPECT_GE(wakes_over(3), 2u);

  // Delete: a teardown of flow 2, acknowledged; the dialog id is free.
  auto del = completion(build_twt_del_dialog(0, 3));
  ASSERT_TRUE(del);
  EXPECT_EQ(WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID, del->id);
  EXPECT_EQ(0u, del->status);
  const auto td = StaActions(7);
  ASSERT_EQ(1u, td.size());
  EXPECT_EQ((std::vector<uint8_t>{22, 7, 2}), td[0]);
  EXPECT_EQ(0xff, Pair(3).dialog_id);
  ExpectClean();
}

// The access point's own frames: an information frame of a wrong length is
// dropped; one without next TWT suspends the session (the host hears of
// it as a pause), one with a 32-bit next TWT resumes it; its teardown ends
// the agreement and the host's delete then finds no dialog.
TEST_F(TwtE2E, AccessPointSuspendsResumesAndTearsDown) {
  EnableHostDriven();
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(9)))));
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  ASSERT_TRUE(One(ApSetup(s[0].token, 4, 5, 6, 1024, 32, 0, s[0].twt)));
  // Size 2 announced in a frame of 11 bytes (13 expected): dropped.
  EXPECT_FALSE(One(ApAction({22, 11, 0x05 | 2 << 5, 1, 2, 3, 4})));
  auto p = One(ApAction({22, 11, 0x05}));
  ASSERT_TRUE(p);
  EXPECT_EQ(WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID, p->id);
  EXPECT_EQ(0u, p->status);
  // The access point's next TWT resumes it; the host's resume of a session
  // that is not suspended is refused with 4.
  uint64_t tsf = 0;
  RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf64(vdev(0)->wal); });
  const uint32_t next = (uint32_t)(tsf + 50000);
  auto res = One(ApAction({22, 11, 0x05 | 1 << 5, (uint8_t)next, (uint8_t)(next >> 8), (uint8_t)(next >> 16),
                            (uint8_t)(next >> 24)}));
  ASSERT_TRUE(res);
  EXPECT_EQ(WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID, res->id);
  EXPECT_EQ(0u, res->status);
  auto again = One(Cmd(build_twt_resume_dialog(0, 9, 0, 3)));
  ASSERT_TRUE(again);
  EXPECT_EQ(4u, again->status);
  // The access point tears flow 5 down: delete complete 0, the dialog is free.
  auto del = One(ApAction({22, 7, 5}));
  ASSERT_TRUE(del);
  EXPECT_EQ(WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID, del->id);
  EXPECT_EQ(0u, del->status);
  auto none = One(Cmd(build_twt_del_dialog(0, 9)));
  ASSERT_TRUE(none);
  EXPECT_EQ(1u, none->status);
  EXPECT_TRUE(StaActions(7).empty());
  ExpectClean();
}

// Autonomous mode (statistics period 100 ms): with the MAC's busy counter
// still, the windows end without a setup. Station power save's kpower
// request through unit-test module 2 (request 1, index 120) switches
// latency mode on: the latency setup asks for 5 TU every 100 TU (mantissa
// 100, exponent 10) with a 30 TU offset, unannounced; module 2's
// sub-commands 5, 6 and 9 do nothing.
TEST_F(TwtE2E, LatencyModeAsksForItsFixedAgreement) {
  auto en = One(Cmd(build_twt_enable(0, 100)));
  ASSERT_TRUE(en);
  EXPECT_EQ(0u, en->status);
  for (int i = 0; i < 350; ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_TRUE(Setups().empty()) << "no traffic, no agreement";
  EXPECT_TRUE(Cmd(build_unit_test(0, 2, 1, {5})).empty());
  EXPECT_TRUE(Cmd(build_unit_test(0, 2, 1, {9, 1, 120})).empty());
  EXPECT_TRUE(Setups().empty());
  uint64_t tsf = 0;
  RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf64(vdev(0)->wal); });
  Cmd(build_unit_test(0, 2, 1, {0, 1, 120}));
  const auto s = Setups();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(100, s[0].mantissa);
  EXPECT_EQ(10, (s[0].req_type >> 10) & 0x1f);
  EXPECT_EQ(1, (s[0].req_type >> 1) & 7);  // suggest
  EXPECT_EQ(1, (s[0].req_type >> 6) & 1);  // unannounced
  EXPECT_EQ(5 * 1024 / 256, s[0].dur);
  EXPECT_GE(s[0].twt, tsf + 30 * 1024);
  EXPECT_LT(s[0].twt, tsf + 30 * 1024 + 10000);
  // The access point accepts: one session; the host hears nothing of it.
  EXPECT_FALSE(One(ApSetup(s[0].token, 4, 0, 10, 100, 20, 0, s[0].twt)));
  uint32_t sessions = 0;
  RunOn(WLAN_THREAD_RT, [&] { sessions = wlan_sta_twt_ctx_of(vdev(0))->session_count; });
  EXPECT_EQ(1u, sessions);
  ExpectClean();
}

// Autonomous traffic adaptation on the MAC's medium counters (windows of
// 100 ms): with thresholds 0 the first window asks for an agreement (10 TU
// every 100 TU, the transfer average 10 raised to the minimum); accepted at
// 20 TU every 100 TU (20 % duty), a transfer average still below 20
// suspends it for traffic.
TEST_F(TwtE2E, TrafficSetsUpAndSuspendsTheAgreement) {
  ASSERT_TRUE(One(Cmd(build_twt_enable(0, 100))));
  Cmd(build_unit_test(0, 77, 1, {9, 0, 0}));
  const uint32_t regs = wal_vdev_get_pdev(vdev(0)->wal)->mac_ctx->mac_regs;
  uint32_t rx = 0, tx = 0, cycle = 0, busy = 0;
  // Every millisecond the medium is busy with the station's own frames.
  auto run = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      cycle += 1000;
      busy += 1000;
      rx += 600;
      tx += 400;
      RunOn(WLAN_THREAD_RT, [&] {
        hwio_write32(regs + 0x1123c, rx);     // counter 0: received
        hwio_write32(regs + 0x11238, tx);     // counter 1: transmitted
        hwio_write32(regs + 0x11240, cycle);  // counter 2: cycles
        hwio_write32(regs + 0x11230, busy);   // counter 3: busy
      });
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
  };
  for (uint32_t i = 0; i < 400 && Setups().empty(); ++i) run(1);
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(10 * 1024 / 256, s[0].dur);
  EXPECT_EQ(100, s[0].mantissa);
  EXPECT_EQ(10, (s[0].req_type >> 10) & 0x1f);
  EXPECT_FALSE(One(ApSetup(s[0].token, 4, 1, 10, 100, 20 * 1024 / 256, 0, s[0].twt)));
  // The first window's transfer average (10) is below the first busy level:
  // the agreement is suspended for traffic by an information frame without
  // next TWT.
  for (uint32_t i = 0; i < 1000 && StaActions(11).empty(); ++i) run(1);
  const auto info = StaActions(11);
  ASSERT_EQ(1u, info.size());
  EXPECT_EQ((std::vector<uint8_t>{22, 11, 0x01}), info[0]);
  for (uint32_t i = 0; i < 300; ++i) run(1);
  uint32_t reasons = 0, state = 99;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(vdev(0));
    reasons = c->suspend_reasons;
    state = c->sessions ? wlan_sta_twt_session_state(c->sessions) : 99;
  });
  EXPECT_EQ(1u << 1, reasons);  // traffic
  EXPECT_EQ(4u, state);         // suspended
}

// Unit-test module 77, sub-command 8: the renegotiation of host dialog 4
// goes out as a setup request of its flow with the new parameters (16384 us
// every 1024 x 2^7 us); the access point's accept of it completes nothing
// on the host. On a dialog without agreement it only logs.
TEST_F(TwtE2E, HostRenegotiationOfAnAgreement) {
  EnableHostDriven();
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(4)))));
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  ASSERT_TRUE(One(ApSetup(s[0].token, 4, 6, 6, 1024, 32, 0, s[0].twt)));
  Cmd(build_unit_test(0, 77, 1, {8, 5, 16384u << 16 | 1024u, 1024u << 7, 20480, 0}));  // dialog 5: none
  EXPECT_EQ(1u, Setups().size());
  EXPECT_TRUE(Completions(Cmd(build_unit_test(0, 77, 1, {8, 4, 16384u << 16 | 1024u, 1024u << 7, 20480, 0}))).empty());
  s = Setups();
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(s[0].token + 1, s[1].token);
  EXPECT_EQ(6, (s[1].req_type >> 7) & 7);    // the agreement's flow
  EXPECT_EQ(1, (s[1].req_type >> 1) & 7);    // suggest
  EXPECT_EQ(7, (s[1].req_type >> 10) & 0x1f);
  EXPECT_EQ(16384 / 256, s[1].dur);
  EXPECT_TRUE(Completions(ApSetup(s[1].token, 4, 6, 7, 1024, 64, 0, s[1].twt)).empty());
  EXPECT_EQ(6, Pair(4).value);
  ExpectClean();
}

// Suspend reasons: a scan suspends the session with an information frame;
// a vdev pause on top adds its reason silently; the scan's end leaves it
// suspended (the pause remains) and only the unpause resumes it with a
// next TWT. A vdev going down then removes the session without a teardown.
TEST_F(TwtE2E, TwoSuspendReasonsNeedTwoResumes) {
  EnableHostDriven();
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(2)))));
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  ASSERT_TRUE(One(ApSetup(s[0].token, 4, 1, 6, 1024, 32, 0, s[0].twt)));
  auto state = [] {
    uint32_t st = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(vdev(0));
      if (c && c->sessions) st = wlan_sta_twt_session_state(c->sessions);
    });
    return st;
  };
  auto call = [](void (*f)(wlan_vdev*, uint32_t)) { RunOn(WLAN_THREAD_RT, [&] { f(vdev(0), 0); }); };
  RunOn(WLAN_THREAD_RT, [] { wlan_sta_twt_suspend_twt(vdev(0), 0, 1); });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, StaActions(11).size());
  EXPECT_EQ(4u, state());
  RunOn(WLAN_THREAD_RT, [] { wlan_sta_twt_suspend_twt(vdev(0), 2, 0); });
  call(wlan_sta_twt_resume_twt);  // the scan's reason
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, StaActions(11).size());
  EXPECT_EQ(4u, state());
  RunOn(WLAN_THREAD_RT, [] { wlan_sta_twt_resume_twt(vdev(0), 2); });
  ASSERT_TRUE(sim::wait_idle());
  const auto info = StaActions(11);
  ASSERT_EQ(2u, info.size());
  EXPECT_EQ(0x01 | 3 << 5, info[1][2]);
  EXPECT_EQ(1u, state());
  Cmd(build_vdev_down(0));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(99u, state());
  EXPECT_TRUE(StaActions(7).empty());
}

// The hook listens on the access point's peer only while a session exists:
// the setup request goes out before it is installed; once the access point
// accepts, a host frame queued for it (the lower MAC's event, heard on
// "WLAN BE") runs the hook on "WLAN RT", where a host-driven session leaves
// the frame's power-management bit as it is; the access point's teardown
// removes it.
TEST_F(TwtE2E, PreSendHookListensWhileASessionExists) {
  EnableHostDriven();
  EXPECT_FALSE(One(Cmd(build_twt_add_dialog(Dialog(6)))));
  const auto s = Setups();
  ASSERT_EQ(1u, s.size());
  PreSend h = PreSendState();
  EXPECT_EQ(nullptr, h.peer);
  EXPECT_EQ(0u, h.runs);
  ASSERT_TRUE(One(ApSetup(s[0].token, 4, 4, 6, 1024, 32, 0, s[0].twt)));
  h = PreSendState();
  EXPECT_EQ(BssWalPeer(), h.peer);
  for (uint32_t pm : {1u, 0u}) {
    SCOPED_TRACE(pm);
    const uint32_t before = PreSendState().runs;
    QueueFrame(pm);
    h = PreSendState();
    EXPECT_GT(h.runs, before);
    EXPECT_EQ(pm, h.result);
  }
  auto del = One(ApAction({22, 7, 4}));
  ASSERT_TRUE(del);
  EXPECT_EQ(WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID, del->id);
  h = PreSendState();
  EXPECT_EQ(nullptr, h.peer);
  QueueFrame(1);
  EXPECT_EQ(h.runs, PreSendState().runs);
  ExpectClean();
}

// Autonomous mode: with the agreement running and no service period near,
// a host frame for the access point gets its power-management bit + 2 from
// the hook (TWT resumed for traffic: there was nothing to resume); once the
// traffic suspended the agreement (every session suspended), the hook
// leaves the bit as it is and resumes nothing: the traffic reason stays.
TEST_F(TwtE2E, PreSendHookInAutonomousMode) {
  ASSERT_TRUE(One(Cmd(build_twt_enable(0, 100))));
  Cmd(build_unit_test(0, 77, 1, {9, 0, 0}));
  const uint32_t regs = wal_vdev_get_pdev(vdev(0)->wal)->mac_ctx->mac_regs;
  uint32_t rx = 0, tx = 0, cycle = 0, busy = 0;
  auto run = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      cycle += 1000;
      busy += 1000;
      rx += 600;
      tx += 400;
      RunOn(WLAN_THREAD_RT, [&] {
        hwio_write32(regs + 0x1123c, rx);
        hwio_write32(regs + 0x11238, tx);
        hwio_write32(regs + 0x11240, cycle);
        hwio_write32(regs + 0x11230, busy);
      });
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
  };
  for (uint32_t i = 0; i < 400 && Setups().empty(); ++i) run(1);
  auto s = Setups();
  ASSERT_EQ(1u, s.size());
  // The access point puts the first period 100 ms ahead.
  uint64_t tsf = 0;
  RunOn(WLAN_THREAD_RT, [&] { tsf = wal_vdev_get_tsf64(vdev(0)->wal); });
  EXPECT_FALSE(One(ApSetup(s[0].token, 4, 1, 10, 100, 20 * 1024 / 256, 0, tsf + 100000)));
  const uint32_t before = PreSendState().runs;
  QueueFrame(0);
  PreSend h = PreSendState();
  EXPECT_GT(h.runs, before);
  EXPECT_EQ(0u + 2u, h.result);

  for (uint32_t i = 0; i < 1000 && StaActions(11).empty(); ++i) run(1);
  ASSERT_EQ(1u, StaActions(11).size());
  auto ctx = [](uint32_t* reasons, uint32_t* state) {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(vdev(0));
      *reasons = c->suspend_reasons;
      *state = c->sessions ? wlan_sta_twt_session_state(c->sessions) : 99;
    });
  };
  uint32_t reasons = 0, state = 0;
  ctx(&reasons, &state);
  ASSERT_EQ(1u << 1, reasons);
  ASSERT_EQ(4u, state);
  const uint32_t runs = PreSendState().runs;
  QueueFrame(1);
  h = PreSendState();
  EXPECT_GT(h.runs, runs);
  EXPECT_EQ(1u, h.result);
  ctx(&reasons, &state);
  EXPECT_EQ(1u << 1, reasons);
  EXPECT_EQ(4u, state);
  EXPECT_EQ(1u, StaActions(11).size());
}

}  // namespace
}  // namespace e2e
