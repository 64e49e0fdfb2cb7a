// Partial power save: the VHT partial association id of a station's and an
// access point's frames; the records of a MAC's station vdevs and the
// features their requested and enabled bits allow on that MAC.
#include <gtest/gtest.h>

#include <memory>

#include "os/pool_mgr_api.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_pps.h"

namespace {

// BSSID ...:12:34 gives the BSSID form 0x68 and, with association id 5, the
// association form (5 + (0x37 << 5)) mod 512 = 0xe5; b4's top bit is the
// BSSID form's low bit, and the association form wraps at 512.
TEST(PartialAid, BssidAndAssociationForms) {
  struct Case {
    const char* what;
    uint8_t type;
    uint8_t b4, b5;
    uint32_t aid, direction;
    uint16_t want;
  };
  const Case cases[] = {
      {"station, to its access point", WLAN_VDEV_TYPE_STA, 0x12, 0x34, 5, 1, 0x68},
      {"station, association form", WLAN_VDEV_TYPE_STA, 0x12, 0x34, 5, 0, 0xe5},
      {"access point, to a station", WLAN_VDEV_TYPE_AP, 0x12, 0x34, 5, 1, 0xe5},
      {"access point, BSSID form", WLAN_VDEV_TYPE_AP, 0x12, 0x34, 5, 0, 0x68},
      {"b4 top bit", WLAN_VDEV_TYPE_STA, 0x80, 0xff, 0, 1, 0x1ff},
      {"association form wraps", WLAN_VDEV_TYPE_AP, 0, 0xf0, 511, 1, 0x1df},
      {"IBSS", WLAN_VDEV_TYPE_IBSS, 0x12, 0x34, 5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan_vdev v{};
    v.type = c.type;
    const uint8_t bssid[6] = {0x02, 0, 0, 0, c.b4, c.b5};
    EXPECT_EQ(c.want, wlan_pps_compute_partial_aid(&v, bssid, c.aid, c.direction));
  }
}

// One MAC without a lower-MAC pdev (its switches are then only recorded in
// the applied bits) and up to three station vdevs.
class Pps : public ::testing::Test {
 protected:
  static constexpr uint32_t kVdevs = 3;
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    dev = std::make_unique<wlan_dev>();
    dev->notif_pool = pool_init_proxy_base(sizeof(wlan_vdev_notif_entry), 16, 0);
    pdev = std::make_unique<wlan_pdev>();
    wal = std::make_unique<wal_pdev>();
    pdev->wal = wal.get();
    dev->pdev[0] = pdev.get();
    mac = {};
    mac.pdev = pdev.get();
    mac.pool = pool_init_proxy_base(sizeof(wlan_pps_vdev), kVdevs, 0);
    pdev->pps = &mac;
    for (uint32_t i = 0; i < kVdevs; ++i) {
      chans[i] = {};
      chans[i].mhz = 5180;
      chans[i].bssid[4] = 0x12;
      chans[i].bssid[5] = (uint8_t)(0x34 + i);
      chans[i].aid = 5;
      vdevs[i] = std::make_unique<wlan_vdev>();
      wlan_vdev& v = *vdevs[i];
      v.id = (uint8_t)i;
      v.type = WLAN_VDEV_TYPE_STA;
      v.dev = dev.get();
      v.notif_tail = &v.notif_head;
      v.chan = &chans[i];
      v.bmiss = reinterpret_cast<wlan_bmiss_offload_ctx*>(&bmiss_stand_in);
    }
  }
  wlan_pps_vdev* Init(uint32_t i) { return wlan_pps_vdev_init(&mac, vdevs[i].get()); }
  void Notify(uint32_t i, uint32_t code) {
    wlan_vdev& v = *vdevs[i];
    if (code == WLAN_VDEV_EV_UP) v.state_flags |= WLAN_VDEV_ST_UP;
    if (code == WLAN_VDEV_EV_DOWN) v.state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
    wlan_vdev_event ev{code, 0, 0};
    wlan_vdev_deliver_notif(&v, &ev);
  }
  wlan_pps_vdev* Rec(uint32_t i) { return static_cast<wlan_pps_vdev*>(vdevs[i]->pps); }

  std::unique_ptr<wlan_dev> dev;
  std::unique_ptr<wlan_pdev> pdev;
  std::unique_ptr<wal_pdev> wal;
  wlan_pps_mac_rec mac;
  wlan_vdev_chan chans[kVdevs];
  std::unique_ptr<wlan_vdev> vdevs[kVdevs];
  uint32_t bmiss_stand_in = 0;
};

// A new record: requested 0x600, enabled 0, partial AID 0xffff, minimum
// interval 10000; a station's up enables 0x7fffff7f (0x7ffff97f without a
// beacon-miss context) and computes the association form; down clears it.
TEST_F(Pps, RecordsFollowTheirVdevsUpAndDown) {
  wlan_pps_vdev* r = Init(0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r, vdevs[0]->pps);
  EXPECT_EQ(0x600u, r->requested);
  EXPECT_EQ(0u, r->enabled);
  EXPECT_EQ(0xffffu, r->paid);
  EXPECT_EQ(10000u, r->min_interval);
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0x7fffff7fu, r->enabled);
  EXPECT_EQ(0xe5u, r->paid);
  Notify(0, WLAN_VDEV_EV_DOWN);
  EXPECT_EQ(0u, r->enabled);
  vdevs[0]->bmiss = nullptr;
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0x7ffff97fu, r->enabled);
  // Not a station: nothing enabled.
  vdevs[0]->type = WLAN_VDEV_TYPE_AP;
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0u, r->enabled);
}

// The pool holds three records: a fourth vdev gets none, and its feature
// request is logged and ignored.
TEST_F(Pps, EmptyPoolLeavesTheVdevWithoutARecord) {
  for (uint32_t i = 0; i < kVdevs; ++i) ASSERT_NE(nullptr, Init(i));
  wlan_vdev extra{};
  extra.dev = dev.get();
  extra.notif_tail = &extra.notif_head;
  EXPECT_EQ(nullptr, wlan_pps_vdev_init(&mac, &extra));
  EXPECT_EQ(nullptr, extra.pps);
  wlan_pps_set_vdev_param(nullptr, 1, WLAN_PPS_F_PAID);
  wlan_pps_set_min_interval(nullptr, 100);
}

// Bits 2 and 3 name both early-clear bits; set adds to the requested word
// and clear removes, each re-running only what changed.
TEST_F(Pps, VdevParameterSetsAndClearsRequestedBits) {
  wlan_pps_vdev* r = Init(0);
  ASSERT_NE(nullptr, r);
  wlan_pps_set_vdev_param(r, 0, WLAN_PPS_F_ALIAS2);
  EXPECT_EQ(0u, r->requested);
  wlan_pps_set_vdev_param(r, 1, WLAN_PPS_F_ALIAS3 | WLAN_PPS_F_PAID);
  EXPECT_EQ(0x609u, r->requested);
  wlan_pps_set_vdev_param(r, 0, WLAN_PPS_F_PAID | WLAN_PPS_F_GID);
  EXPECT_EQ(0x608u, r->requested);
}

// A feature is on only while every active record has it in both words:
// the partial-AID match and the single-vdev features come on with the one
// active station and go off with a second active vdev or without any. A
// station's up leaves bit 7 out of its enabled word (0x7fffff7f), so bit 7
// stays off even when requested.
TEST_F(Pps, FeaturesNeedEveryActiveVdevAndAtLeastOne) {
  wlan_pps_vdev* a = Init(0);
  wlan_pps_vdev* b = Init(1);
  ASSERT_TRUE(a && b);
  const uint32_t bits = WLAN_PPS_F_PAID | WLAN_PPS_F_16 | WLAN_PPS_F_32 | WLAN_PPS_F_64 | WLAN_PPS_F_256;
  wlan_pps_set_vdev_param(a, 1, bits | WLAN_PPS_F_128);
  wlan_pps_set_vdev_param(b, 1, WLAN_PPS_F_128);
  EXPECT_EQ(0u, mac.applied & bits) << "no vdev active";
  EXPECT_EQ(0u, wlan_pps_feature_allowed(&mac, WLAN_PPS_F_16));
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(bits, mac.applied & (bits | WLAN_PPS_F_128));
  EXPECT_EQ(1u, wlan_pps_feature_allowed(&mac, WLAN_PPS_F_16));
  EXPECT_EQ(0u, wlan_pps_feature_allowed(&mac, WLAN_PPS_F_16 | WLAN_PPS_F_32)) << "not a single bit";
  // b comes up without having asked: every feature goes off.
  Notify(1, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0u, mac.applied & bits);
  wlan_pps_set_vdev_param(b, 1, bits);
  EXPECT_EQ(bits, mac.applied & bits);
  Notify(1, WLAN_VDEV_EV_DOWN);
  Notify(0, WLAN_VDEV_EV_DOWN);
  EXPECT_EQ(0u, mac.applied & bits);
}

// Two active vdevs switch the group-id filter and the early clear off; one
// of them alone on 5 GHz takes the 3000-MHz-and-above bit, on 2.4 GHz the
// one below.
TEST_F(Pps, TwoActiveVdevsSwitchGroupIdAndEarlyClearOff) {
  wlan_pps_vdev* a = Init(0);
  wlan_pps_vdev* b = Init(1);
  ASSERT_TRUE(a && b);
  wlan_pps_set_vdev_param(a, 1, WLAN_PPS_F_GID);
  wlan_pps_set_vdev_param(b, 1, WLAN_PPS_F_GID);
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(WLAN_PPS_F_GID | WLAN_PPS_F_EARLY_5G, mac.applied & (WLAN_PPS_F_GID | WLAN_PPS_F_EARLY));
  a->group = b->group = 1;
  Notify(1, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0u, mac.applied & (WLAN_PPS_F_GID | WLAN_PPS_F_EARLY));
  Notify(0, WLAN_VDEV_EV_DOWN);
  chans[1].mhz = 2412;
  wlan_pps_update(&mac, WLAN_PPS_ALL_CHANGED);
  EXPECT_EQ(WLAN_PPS_F_GID | WLAN_PPS_F_EARLY_2G, mac.applied & (WLAN_PPS_F_GID | WLAN_PPS_F_EARLY));
}

// The early clear is off while the MAC is held awake (power state 2, also
// as the new state of event 0x200), on a channel with flag bit 2, or while
// the record's second word is set.
TEST_F(Pps, EarlyClearOffWhileAwakeOrBlocked) {
  ASSERT_NE(nullptr, Init(0));
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(WLAN_PPS_F_EARLY_5G, mac.applied & WLAN_PPS_F_EARLY);
  wal_pdev_event ev{};
  ev.type = 0x200;
  ev.data[1] = 2;
  wlan_pps_early_clear_evaluate(wal.get(), &ev, &mac);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_EARLY);
  ev.data[1] = 1;
  wlan_pps_early_clear_evaluate(wal.get(), &ev, &mac);
  EXPECT_EQ(WLAN_PPS_F_EARLY_5G, mac.applied & WLAN_PPS_F_EARLY);
  chans[0].flags = 0x4;
  wlan_pps_update(&mac, WLAN_PPS_F_EARLY);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_EARLY);
  chans[0].flags = 0;
  Rec(0)->second = 1;
  wlan_pps_update(&mac, WLAN_PPS_F_EARLY);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_EARLY);
  Rec(0)->second = 0;
  wal->power_state = 2;
  wlan_pps_update(&mac, WLAN_PPS_F_EARLY);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_EARLY);
}

// The MAC's minimum interval: the smallest of the active records from
// 100000 down, at least 500; 100000 without records.
TEST_F(Pps, MinimumIntervalOfTheActiveVdevs) {
  EXPECT_EQ(100000u, wlan_pps_min_interval(&mac));
  wlan_pps_vdev* a = Init(0);
  wlan_pps_vdev* b = Init(1);
  EXPECT_EQ(100000u, wlan_pps_min_interval(&mac)) << "none active";
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(10000u, wlan_pps_min_interval(&mac));
  const struct {
    uint32_t value, want;
  } cases[] = {{100, 500}, {499, 500}, {500, 500}, {501, 501}, {100001, 100000}};
  for (const auto& c : cases) {
    wlan_pps_set_min_interval(a, c.value);
    EXPECT_EQ(c.want, wlan_pps_min_interval(&mac)) << c.value;
  }
  wlan_pps_set_min_interval(b, 100);  // not active: not counted
  wlan_pps_set_min_interval(a, 7000);
  EXPECT_EQ(7000u, wlan_pps_min_interval(&mac));
}

// Deinit unlinks a record from the middle, the head and the tail of the
// MAC's list, stops its notifications and re-evaluates the MAC.
TEST_F(Pps, DeinitUnlinksAnywhereInTheList) {
  wlan_pps_vdev* r[kVdevs];
  for (uint32_t i = 0; i < kVdevs; ++i) ASSERT_NE(nullptr, r[i] = Init(i));
  wlan_pps_set_vdev_param(r[2], 1, WLAN_PPS_F_16);
  Notify(2, WLAN_VDEV_EV_UP);
  Notify(0, WLAN_VDEV_EV_UP);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_16);
  wlan_pps_vdev_deinit(r[1]);
  EXPECT_EQ(r[0], mac.head);
  EXPECT_EQ(r[2], r[0]->next);
  wlan_pps_vdev_deinit(r[0]);
  EXPECT_EQ(r[2], mac.head);
  EXPECT_EQ(r[2], mac.tail);
  EXPECT_EQ(nullptr, vdevs[0]->pps);
  EXPECT_EQ(WLAN_PPS_F_16, mac.applied & WLAN_PPS_F_16) << "the one active vdev left asked for it";
  Notify(0, WLAN_VDEV_EV_DOWN);  // no handler left: nothing happens
  wlan_pps_vdev_deinit(r[2]);
  EXPECT_EQ(nullptr, mac.head);
  EXPECT_EQ(nullptr, mac.tail);
  EXPECT_EQ(0u, mac.applied & WLAN_PPS_F_16);
  EXPECT_EQ(nullptr, vdevs[0]->notif_head);
  EXPECT_NE(nullptr, Init(0)) << "the records went back to the pool";
}

}  // namespace
