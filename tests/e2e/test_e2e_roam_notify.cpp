// Roam notifications to firmware clients (thread message 54), the handoff's
// input messages (55) and the roam history.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "os/wlan_bits.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_htt.h"
#include "wlan/roam/wlan_roam_subnet_detection.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {
constexpr uint8_t kStaMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr uint8_t kCand[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x02};

struct Got {
  void* arg;
  std::vector<uint8_t> rec;
};
std::vector<Got> g_got;
uint32_t Record(void* arg, const uint8_t* rec) {
  const uint32_t n = wlan_roam_notify_record_size(wlan_get_le32(rec));
  g_got.push_back({arg, std::vector<uint8_t>(rec, rec + n)});
  return 0;
}
uint32_t Other(void*, const uint8_t*) { return 0; }

class RoamNotify : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    g_got.clear();
    BootTwoMacsWithWmi();
    EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac)).empty());
    ASSERT_NE(nullptr, r());
    // The vdev brought the HTT hold's and subnet detection's clients: the
    // list is looked at alone.
    RunOn(WLAN_THREAD_RT, [] {
      wlan_roam_notify_deregister(5, _wlan_roam_htt_roam_evt_handler);
      wlan_roam_notify_deregister(5, wlan_roam_subnet_notify);
    });
  }
  static wlan_roam_vdev* r() { return vdev(0)->roam_ctx; }
};
}  // namespace

TEST(RoamNotifySizes, ByType) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 28}, {2, 8}, {4, 76}, {8, 12}, {16, 8}, {32, 8}, {64, 8}, {128, 8}};
  for (auto [t, n] : sizes) EXPECT_EQ(n, wlan_roam_notify_record_size(t)) << t;
}

// A client of types 4 and 8 gets a 76-byte record for 4 (candidate BSSID,
// the vdev's SSID block, channel, 96 - RSSI magnitude) and a 12-byte one
// for 8 (connection lost), each with its argument; other types reach no one.
TEST_F(RoamNotify, ClientGetsTheRecordsOfItsTypes) {
  int arg = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_roam_vdev* v = r();
    wlan_roam_notify_register(5, WLAN_ROAM_NOTIF_ROAMED | WLAN_ROAM_NOTIF_HO_END, WLAN_THREAD_RT, Record, &arg);
    EXPECT_EQ(0xcu, wlan_roam_notify_client_mask());
    v->vdev->ssid_len = 3;
    memcpy(v->vdev->ssid, "net", 3);
    wlan_roam_candidate& c = v->cnd_list.c[0];
    memcpy(c.bssid, kCand, 6);
    c.chan.freq = 5180;
    c.rssi = 40;
    v->cur_cnd = &c;
    wlan_roam_dispatch_notify(v, WLAN_ROAM_NOTIF_ROAMED, 0);
    wlan_roam_dispatch_notify(v, WLAN_ROAM_NOTIF_HO_START, 0);
    wlan_roam_dispatch_notify(v, WLAN_ROAM_NOTIF_HO_END, 1);
  });
  ASSERT_EQ(2u, g_got.size());
  const std::vector<uint8_t>& a = g_got[0].rec;
  EXPECT_EQ(&arg, g_got[0].arg);
  ASSERT_EQ(76u, a.size());
  EXPECT_EQ(4u, wlan_get_le32(a.data()));
  EXPECT_EQ(0u, wlan_get_le32(a.data() + 4));
  EXPECT_EQ(0, memcmp(kCand, a.data() + 8, 6));
  EXPECT_EQ(3u, wlan_get_le32(a.data() + 16));
  EXPECT_EQ(0, memcmp("net", a.data() + 20, 3));
  EXPECT_EQ(5180u, wlan_get_le16(a.data() + 52));
  EXPECT_EQ(56u, a[72]);
  const std::vector<uint8_t>& b = g_got[1].rec;
  ASSERT_EQ(12u, b.size());
  EXPECT_EQ(8u, wlan_get_le32(b.data()));
  EXPECT_EQ(1u, wlan_get_le32(b.data() + 8));
  ExpectClean();
}

// Registration: an existing (module, callback) is updated in place; the
// pool holds three; a null callback is ignored; deregistration recomputes
// the mask.
TEST_F(RoamNotify, ClientList) {
  RunOn(WLAN_THREAD_RT, [] {
    wlan_roam_notify_register(5, 0x4, WLAN_THREAD_RT, Record, nullptr);
    wlan_roam_notify_register(5, 0x10, WLAN_THREAD_RT, Record, nullptr);
    EXPECT_EQ(0x10u, wlan_roam_notify_client_mask());
    wlan_roam_notify_register(6, 0x1, WLAN_THREAD_RT, Other, nullptr);
    wlan_roam_notify_register(7, 0x2, WLAN_THREAD_RT, Other, nullptr);
    wlan_roam_notify_register(8, 0x80, WLAN_THREAD_RT, Other, nullptr);
    wlan_roam_notify_register(9, 0x40, WLAN_THREAD_RT, nullptr, nullptr);
    EXPECT_EQ(0x13u, wlan_roam_notify_client_mask());
    wlan_roam_notify_deregister(6, Other);
    EXPECT_EQ(0x12u, wlan_roam_notify_client_mask());
    wlan_roam_notify_register(8, 0x80, WLAN_THREAD_RT, Other, nullptr);
    EXPECT_EQ(0x92u, wlan_roam_notify_client_mask());
  });
  ExpectClean();
}

// Message 55 reaches the handoff only for a vdev whose handoff is set up;
// kinds other than 0 and 1 are dropped. The subnet result is taken in
// AUTHENTICATED; the hold's condition 2 pauses the vdev in SYNC, once, and
// the synchronisation lets it go.
TEST_F(RoamNotify, HandoffMessagesNeedAHandoff) {
  RunOn(WLAN_THREAD_RT, [] {
    r()->ho.state = ROAM_HO_AUTHENTICATED;
    wlan_roam_post_subnet_result(0, 1);
  });
  EXPECT_EQ(0u, r()->ho.subnet_result) << "no handoff set up";
  RunOn(WLAN_THREAD_RT, [] {
    r()->scan_mode |= 4;  // handoff offload allowed
    wlan_roam_ho_vdev_init(r());
    r()->ho.state = ROAM_HO_AUTHENTICATED;
    wlan_roam_post_subnet_result(0, 1);
  });
  EXPECT_EQ(1u, r()->ho.subnet_result);
  RunOn(WLAN_THREAD_RT, [] {
    uint8_t m[8] = {2, 0, 0, 0, 0, 3, 0, 0};  // kind 2
    wlan_roam_thread_msg_handler(nullptr, m, sizeof m);
    wlan_roam_post_subnet_result(3, 3);  // no such vdev
  });
  EXPECT_EQ(1u, r()->ho.subnet_result);
  // The hold's conditions: only condition 2 in SYNC pauses the vdev.
  RunOn(WLAN_THREAD_RT, [] {
    wlan_roam_post_htt_condition(0, 2);  // not in SYNC
    r()->ho.state = ROAM_HO_SYNC;
    wlan_roam_post_htt_condition(0, 1);
    wlan_roam_post_htt_condition(0, 3);
  });
  EXPECT_EQ(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  EXPECT_EQ(0u, vdev(0)->pause_bitmap);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_roam_post_htt_condition(0, 2);
    wlan_roam_post_htt_condition(0, 2);
  });
  EXPECT_NE(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  EXPECT_NE(0u, vdev(0)->pause_bitmap);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_dispatch(r(), ROAM_HO_EV_SYNC_COMPLETE, nullptr); });
  EXPECT_EQ(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  EXPECT_EQ(0u, vdev(0)->pause_bitmap);
  ExpectClean();
}

// The roam history: a BSSID already there is refreshed with the newest
// sequence; with capacity 3 a fourth BSSID replaces the lowest sequence; a
// capacity byte above the entries held is capped.
TEST_F(RoamNotify, RoamHistory) {
  RunOn(WLAN_THREAD_RT, [] {
    wlan_roam_vdev* v = r();
    uint8_t b[4][6];
    for (uint8_t i = 0; i < 4; ++i) memcpy(b[i], kCand, 6), b[i][5] = i;
    wlan_roam_history_update(v, b[0], 2412, 1);
    EXPECT_EQ(0u, v->history.count) << "capacity 0: off";
    v->tried_enable = 0x103;  // capacity 3 (low byte)
    for (int i = 0; i < 3; ++i) wlan_roam_history_update(v, b[i], (uint16_t)(2412 + i), 1);
    wlan_roam_history_update(v, b[0], 5180, 2);
    EXPECT_EQ(3u, v->history.count);
    EXPECT_EQ(4u, v->history.e[0].seq);
    EXPECT_EQ(5180u, v->history.e[0].freq);
    EXPECT_EQ(1u, v->history.oldest);
    wlan_roam_history_update(v, b[3], 5200, 3);
    EXPECT_EQ(0, memcmp(b[3], v->history.e[1].bssid, 6));
    EXPECT_EQ(3u, v->history.count);
    v->tried_enable = 200;
    EXPECT_EQ(10u, wlan_roam_history_capacity(v));
    v->tried_enable = 10;
    EXPECT_EQ(10u, wlan_roam_history_capacity(v));
  });
  ExpectClean();
}
