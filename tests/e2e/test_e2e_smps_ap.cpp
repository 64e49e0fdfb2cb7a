// SMPS of an access point, driven from the host end: a chain-mask request
// (the unit-test module's request 1, one chain) makes the access point tell
// each associated VHT or HE station its new width and one stream with an
// operating-mode notification on the air; a station with HT only is not
// told; the round ends once every told station acknowledged (or left), the
// request is granted and the beacon keeps an operating-mode element while
// the access point runs on one chain.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_smps.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x01, 0x20};
// Peer-assoc flags as the host sends them.
constexpr uint32_t kHe = 1u << 10, kBw40 = 1u << 13, kHt = 1u << 12, kVht = 1u << 25, kBw80 = 1u << 26,
                   kBw160 = 1u << 30;
// The operating-mode notification: VHT category 21, action 2.
constexpr uint8_t kCatVht = 21, kActOpmode = 2;

struct Station {
  uint8_t mac[6];
  uint32_t flags;
};
const Station kStations[] = {
    {{0x02, 0x05, 0, 0, 0, 1}, kHt | kVht | kBw40 | kBw80},           // VHT, 80 MHz
    {{0x02, 0x05, 0, 0, 0, 2}, kHt | kBw40},                          // HT only: not told
    {{0x02, 0x05, 0, 0, 0, 3}, kHt | kHe | kBw40},                    // HE, 40 MHz
    {{0x02, 0x05, 0, 0, 0, 4}, kHt | kVht | kBw40 | kBw80 | kBw160},  // VHT, 160 MHz
};

class SmpsApE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgPeers, 16);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(0, kVdevAp, 0, kAp));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    s.chan.info = 10;  // VHT80
    Cmd(build_vdev_start(0, s));
    Cmd(build_vdev_up(0, 0, kAp));
    uint32_t aid = 1;
    for (const Station& st : kStations) {
      Cmd(build_peer_create(0, st.mac, kPeerSta));
      PeerAssoc a;
      a.vdev = 0;
      std::memcpy(a.mac, st.mac, 6);
      a.aid = aid++;
      a.flags = st.flags;
      Cmd(build_peer_assoc(a));
    }
    RunOn(WLAN_THREAD_RT, [this] {
      wlan_vdev* v = vdev(0);
      ASSERT_TRUE(v->state_flags & WLAN_VDEV_ST_UP);
      ASSERT_NE(nullptr, v->link);
      ASSERT_NE(nullptr, v->link->vc);
      rec = static_cast<wlan_smps_vc_ctx*>(v->link->vc->smps);
      ASSERT_NE(nullptr, rec);
      in = static_cast<wlan_smps_instance*>(v->smps);
      ASSERT_NE(nullptr, in);
      EXPECT_EQ(rec, in->record);
      EXPECT_NE(nullptr, v->link->cbs.smps_notify);
    });
  }
  // The operating-mode notifications on the air: receiver's last byte -> the bytes they carried.
  static std::map<uint8_t, std::vector<uint8_t>> Opmodes() {
    std::map<uint8_t, std::vector<uint8_t>> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Mgmt || f->subtype != 13) continue;
        if (f->body.size() < 3 || f->body[0] != kCatVht || f->body[1] != kActOpmode) continue;
        EXPECT_EQ(0, std::memcmp(m.frame.data() + 10, kAp, 6));
        out[m.frame[9]].push_back(f->body[2]);
      }
    return out;
  }
  // Request 1 of the unit-test module: mask A `mask`, 100 ms.
  void Request(uint32_t mask) {
    Cmd(build_unit_test(0, 35, 1, {103, 100, mask}));
    RunOn(WLAN_THREAD_RT, [] {});
  }
  wlan_smps_vc_ctx* rec = nullptr;
  wlan_smps_instance* in = nullptr;
};

// One chain: each VHT/HE station hears one stream (NSS field 0) at its own
// width (80 MHz 0x02, 40 MHz 0x01, 160 MHz 0x03); the HT station nothing.
// All acknowledged: the class is granted, static reached, and the beacon's
// element reads 199, 1, one stream.
TEST_F(SmpsApE2E, OneChainIsToldToEveryVhtStation) {
  Request(1);
  const auto seen = Opmodes();
  EXPECT_EQ((std::map<uint8_t, std::vector<uint8_t>>{{1, {0x02}}, {3, {0x01}}, {4, {0x03}}}), seen);
  EXPECT_EQ(0u, rec->notify_bitmap);
  EXPECT_EQ(0u, in->pending_peers);
  EXPECT_EQ(SMPS_STATE_STATIC, rec->state);
  EXPECT_EQ(SMPS_ADV_STATIC, rec->adv_mode);
  EXPECT_EQ(1u, wlan_smps_granted_class(rec));
  EXPECT_EQ(0u, rec->req_running);
  EXPECT_EQ(3u, in->bcn_opmode.total_len);
  EXPECT_EQ(199, in->bcn_opmode.ie[0]);
  EXPECT_EQ(1, in->bcn_opmode.ie[1]);
  EXPECT_EQ(0, in->bcn_opmode.ie[2] & 0x70);  // one stream
  // Two chains again: two streams (NSS field 1; at 160 MHz halved to 0) and
  // the element leaves the beacon.
  Request(3);
  const auto again = Opmodes();
  EXPECT_EQ((std::vector<uint8_t>{0x02, 0x12}), again.at(1));
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x11}), again.at(3));
  EXPECT_EQ(0u, again.count(2));
  EXPECT_EQ(0u, in->bcn_opmode.total_len);
  EXPECT_EQ(3u, wlan_smps_granted_class(rec));
}

// A station that never acknowledges gets its notification three times in
// all; the round still ends and the request completes.
TEST_F(SmpsApE2E, SilentStationIsToldThreeTimes) {
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  Request(1);
  sim::hw::mac::sched::drop_ppdus(0, 0);
  const auto seen = Opmodes();
  for (uint8_t st : {1, 3, 4}) EXPECT_EQ(3u, seen.at(st).size()) << "station " << unsigned(st);
  EXPECT_EQ(0u, in->pending_peers);
  EXPECT_EQ(0u, rec->notify_bitmap);
  EXPECT_EQ(0u, rec->req_running);
}

// Stations freed while their notification is in flight no longer hold up
// the transition: the last one leaving completes it as heard, and the late
// completions of their frames are dropped.
TEST_F(SmpsApE2E, StationsThatLeaveDoNotBlockTheTransition) {
  std::vector<uint32_t> rows;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_smps_chain_req_cb cb = {nullptr, nullptr, 100};
    const wlan_smps_chain_req q = {0, 1, 0x0f, 15, 15, SMPS_REQ_F_CLASS, 0};
    wlan_smps_vdev_update(rec, &cb, q);
    EXPECT_EQ(1u, rec->notify_bitmap);
    for (uint32_t i = 0; i < 64; ++i)
      if (in->pending_peers >> i & 1) rows.push_back(i);
    ASSERT_EQ(3u, rows.size());
    for (uint32_t row : rows) {
      EXPECT_EQ(SMPS_STATE_STATIC_PENDING, rec->state);
      wlan_vdev_event ev = {WLAN_VDEV_EV_PEER_FREE, row, 0};
      wlan_vdev_deliver_notif(vdev(0), &ev);
    }
    EXPECT_EQ(0u, in->pending_peers);
    EXPECT_EQ(0u, rec->notify_bitmap);
    EXPECT_EQ(SMPS_STATE_STATIC, rec->state);
  });
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(SMPS_STATE_STATIC, rec->state);
  EXPECT_EQ(1u, wlan_smps_granted_class(rec));
}

// Dynamic SMPS has no operating-mode form: forced by the host on an access
// point it is refused, nothing goes on the air and the firmware stays up.
TEST_F(SmpsApE2E, HostForcedDynamicIsNotAnnounced) {
  Cmd(build_smps_force_mode(0, 3));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_TRUE(Opmodes().empty());
  EXPECT_EQ(0u, rec->notify_bitmap);
}

}  // namespace
}  // namespace e2e
