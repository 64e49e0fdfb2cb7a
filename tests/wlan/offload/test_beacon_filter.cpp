// The beacon filter: the host's add and remove commands, the verdicts on
// beacons of the vdev's access point (first beacon, watched and unwatched
// element changes, the beacon interval, zero-length and truncated
// elements), the vdev's activity and the sleeping host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hostif/wmi/wmi_wire.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/offload/interim.h"

namespace {

const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kOther[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x02};

struct Elem {
  uint8_t id;
  std::vector<uint8_t> data;
};

// A beacon from `bssid` with beacon interval `bintval`, the elements and the
// 4-byte FCS (the filter's length includes it).
std::vector<uint8_t> Beacon(const uint8_t* bssid, uint16_t bintval, const std::vector<Elem>& elems) {
  std::vector<uint8_t> f(24 + 12, 0);
  f[0] = 0x80;
  std::memcpy(&f[10], bssid, 6);
  std::memcpy(&f[16], bssid, 6);
  f[32] = bintval & 0xff;
  f[33] = bintval >> 8;
  for (const Elem& e : elems) {
    f.push_back(e.id);
    f.push_back((uint8_t)e.data.size());
    f.insert(f.end(), e.data.begin(), e.data.end());
  }
  f.insert(f.end(), 4, 0x5a);
  return f;
}

class BeaconFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::arenas_setup();
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    v = dev->vdevs[0];
    v->type = WLAN_VDEV_TYPE_STA;
    v->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
    v->bintval = 100;
    std::memset(&peer, 0, sizeof peer);
    std::memcpy(peer.mac_addr, kAp, 6);
    v->bss_peer = &peer;
    ASSERT_NE(nullptr, beacon_filter_init(dev.get()));
    (void)_wow_pdev_init(dev.get());
  }
  void TearDown() override { EXPECT_EQ(0, sim::fatal_count()); }

  // 0x12001 with element ids `ids` watched (`words` bitmap words).
  void Add(uint32_t vdev_id, std::initializer_list<uint8_t> ids, uint32_t words = 8) {
    uint32_t fixed[2] = {WMITLV_TAG_BCN_FILTER_ADD_CMD << 16 | 4, vdev_id};
    uint32_t map[8] = {};
    for (uint8_t id : ids) map[id / 32] |= 1u << (id % 32);
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed, 1, 0};
    e[1] = {map, words, 0};
    beacon_filter_wmi_handler(nullptr, WMI_BCN_FILTER_ADD_CMDID, e, 0);
  }
  void Remove(uint32_t vdev_id) {
    uint32_t fixed[2] = {WMITLV_TAG_BCN_FILTER_RM_CMD << 16 | 4, vdev_id};
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed, 1, 0};
    beacon_filter_wmi_handler(nullptr, WMI_BCN_FILTER_RM_CMDID, e, 0);
  }
  uint32_t Rx(std::vector<uint8_t> f) {
    offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
    return beacon_filter_handler(dev.get(), nullptr, &b);
  }
  void Notify(uint32_t code) {
    wlan_vdev_event ev = {code, 0, 0};
    wlan_vdev_deliver_notif(v, &ev);
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
  wlan_peer peer;
};

// Watching elements 0 (SSID) and 42; each beacon of the sequence against
// the previous ones passed on.
TEST_F(BeaconFilter, VerdictsFollowTheWatchedElementsAndTheBeaconInterval) {
  const Elem ssid{0, {'a', 'p'}}, erp{42, {0x00}}, erp2{42, {0x04}}, ds{3, {6}}, ds2{3, {11}};
  EXPECT_EQ(0u, Rx(Beacon(kAp, 100, {ssid, ds, erp})));  // no filter yet
  Add(0, {0, 42});
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    uint32_t verdict;
  } cases[] = {
      {"first beacon", Beacon(kAp, 100, {ssid, ds, erp}), 2},
      {"unchanged", Beacon(kAp, 100, {ssid, ds, erp}), 1},
      {"unwatched element changed", Beacon(kAp, 100, {ssid, ds2, erp}), 1},
      {"watched element changed", Beacon(kAp, 100, {ssid, ds2, erp2}), 2},
      {"order of the watched elements alone", Beacon(kAp, 100, {erp2, ds2, ssid}), 1},
      {"zero-length watched element adds nothing", Beacon(kAp, 100, {ssid, {42, {}}, erp2}), 1},
      {"beacon interval alone changed", Beacon(kAp, 200, {ssid, ds2, erp2}), 2},
      {"another access point", Beacon(kOther, 100, {{0, {'x'}}}), 0},
      {"no elements", Beacon(kAp, 100, {}), 1},
  };
  for (const auto& k : cases) EXPECT_EQ(k.verdict, Rx(k.frame)) << k.what;

  // A truncated element list drops the beacon and keeps the stored sum: the
  // beacon passed last (erp2, interval 200) is still the reference.
  std::vector<uint8_t> cut = Beacon(kAp, 100, {ssid, {42, {1, 2, 3, 4, 5, 6}}});
  cut.erase(cut.end() - 4 - 3, cut.end() - 4);
  EXPECT_EQ(1u, Rx(cut));
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {ssid, erp})));  // against erp2: changed
  EXPECT_EQ(1u, Rx(Beacon(kAp, 100, {ssid, erp})));

  // Not a beacon, and a frame too short for a header and FCS.
  std::vector<uint8_t> probe_resp = Beacon(kAp, 100, {ssid});
  probe_resp[0] = 0x50;
  EXPECT_EQ(0u, Rx(probe_resp));
  std::vector<uint8_t> stub = Beacon(kAp, 100, {});
  stub.resize(28);
  EXPECT_EQ(1u, Rx(stub));

  beacon_filter_ctx* c = beacon_filter_get_ctx();
  ASSERT_NE(nullptr, c);
  const beacon_filter_rec& r = c->recs[0];
  EXPECT_EQ(4u, r.passed);
  EXPECT_EQ(7u, r.dropped);
  EXPECT_EQ(13u, c->seen);  // every beacon once a filter exists, the probe response not
}

TEST_F(BeaconFilter, CommandsTakeOneRecordPerVdevAndIgnoreUnknownVdevs) {
  beacon_filter_ctx* c = beacon_filter_get_ctx();
  Add(0, {0});
  Add(0, {42});  // a second add keeps the first bitmap
  EXPECT_EQ(1u, c->in_use);
  EXPECT_EQ(1u, c->recs[0].ie_map[0]);
  EXPECT_EQ(0u, c->recs[0].ie_map[1]);
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {{42, {1}}})));
  EXPECT_EQ(1u, Rx(Beacon(kAp, 100, {{42, {2}}})));  // 42 is not watched

  // Ids beyond the device's vdevs, and a bitmap of the wrong size.
  for (uint32_t id : {2u, 16u, 255u, 0xffffffffu}) Add(id, {0});
  Add(1, {0}, 7);
  EXPECT_EQ(1u, c->in_use);
  Remove(200);
  EXPECT_EQ(1u, c->in_use);

  Remove(0);
  EXPECT_EQ(0u, c->in_use);
  EXPECT_EQ(255u, c->recs[0].vdev_id);
  EXPECT_EQ(0u, Rx(Beacon(kAp, 100, {{0, {1}}})));
  // The notification handler went with the record.
  EXPECT_EQ(nullptr, v->notif_head);
  Add(0, {42});
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {{42, {2}}})));  // a new record: its first beacon
}

TEST_F(BeaconFilter, VdevDownStopAndPauseLeaveBeaconsUnfiltered) {
  Add(0, {0});
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {{0, {1}}})));
  for (uint32_t off : {WLAN_VDEV_EV_DOWN, WLAN_VDEV_EV_STOP, WLAN_VDEV_EV_CHAN_LOST}) {
    Notify(off);
    EXPECT_EQ(0u, Rx(Beacon(kAp, 100, {{0, {1}}}))) << off;
    Notify(WLAN_VDEV_EV_PEER_ASSOC);  // other events change nothing
    EXPECT_EQ(0u, Rx(Beacon(kAp, 100, {{0, {1}}}))) << off;
    Notify(off == WLAN_VDEV_EV_CHAN_LOST ? WLAN_VDEV_EV_CHAN_BACK : WLAN_VDEV_EV_UP);
    EXPECT_EQ(1u, Rx(Beacon(kAp, 100, {{0, {1}}}))) << off;
  }
  // Up while the vdev is not up keeps the record inactive.
  Notify(WLAN_VDEV_EV_DOWN);
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
  Notify(WLAN_VDEV_EV_UP);
  EXPECT_EQ(0u, Rx(Beacon(kAp, 100, {{0, {1}}})));
}

TEST_F(BeaconFilter, SleepingHostIsWokenOnlyWithWakeEvent22) {
  Add(0, {0});
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {{0, {1}}})));
  wow_cmds::Suspend();
  // Event 22 off: the change is dropped, but the stored sum moves on.
  EXPECT_EQ(1u, Rx(Beacon(kAp, 100, {{0, {2}}})));
  wow_cmds::Events(1ull << 22);
  EXPECT_EQ(1u, Rx(Beacon(kAp, 100, {{0, {2}}})));
  EXPECT_EQ(0u, wow_cmds::Wakes());
  EXPECT_EQ(2u, Rx(Beacon(kAp, 100, {{0, {3}}})));
  EXPECT_EQ(1u, wow_cmds::Wakes());
  EXPECT_EQ(26u, wow_cmds::WakeReason());
}

}  // namespace
