// The packet filter offload and the hardware data filter of a station, as
// the host sets them over WMI: the data frames that reach the host while
// the filter is enabled, the wake, the table's add, replace and delete with
// the data client's cast mask, the bounds on what the host sends, and the
// lower MAC's two classification rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "wlan/offload/wlan_wow_enhance.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_cce.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0, kAp = 1;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

class PktFilterE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    ASSERT_NE(nullptr, vdev(kSta)->bss_peer);
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_NE(nullptr, vdev(kSta)->pkt_filter) << "a station gets its packet-filter context at create";
    peer_id = static_cast<wlan_peer*>(vdev(kSta)->bss_peer)->wal->peer_id;
  }

  // The full receive path's walk over the data clients, on "WLAN BE".
  uint32_t Rx(std::vector<uint8_t> f) {
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE,
          [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    return v;
  }
  static const offldmgr_data_client& Client18() { return offldmgr_get_ctx()->data[18]; }
  static bool ClientOn() { return (Client18().vdev_bitmap >> kSta & 1) != 0; }

  // Ethernet frames from the access point: IPv4 UDP to `dst`, and ARP.
  static std::vector<uint8_t> Udp(const std::vector<uint8_t>& dst, uint16_t dport = 5000) {
    std::vector<uint8_t> f(dst.begin(), dst.end());
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x08, 0x00});
    const uint8_t ip[20] = {0x45, 0, 0, 36, 0, 0, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    f.insert(f.end(), ip, ip + 20);
    f.insert(f.end(), {0x13, 0x88, (uint8_t)(dport >> 8), (uint8_t)dport, 0, 16, 0, 0});
    f.resize(f.size() + 8, 0xab);
    return f;
  }
  static std::vector<uint8_t> Unicast() { return Udp({kMac, kMac + 6}); }
  static std::vector<uint8_t> Multicast() { return Udp({0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb}); }

  static PktFilterField Cast(uint8_t v) { return {1, 5, 1, 0, {v}, {}}; }
  std::vector<Event> Add(uint32_t id, std::vector<PktFilterField> fields, uint32_t vdev_id = kSta) {
    PktFilterConfig c;
    c.vdev = vdev_id;
    c.filter_id = id;
    c.fields = std::move(fields);
    return Cmd(build_pkt_filter_config(c));
  }
  void Delete(uint32_t id) {
    PktFilterConfig c;
    c.vdev = kSta;
    c.filter_id = id;
    c.action = 0;
    Cmd(build_pkt_filter_config(c));
  }
  uint32_t peer_id = 0;
};

}  // namespace

// Enabled with no filter, every data frame that reaches the client is
// dropped; a multicast filter then passes multicast frames up, waking the
// host only while it sleeps, while unicast stays dropped (the client sees only
// group frames; the host, awake, is not woken); disabled, nothing is
// filtered any more.
TEST_F(PktFilterE2E, EnabledFilterPassesOnlyWhatMatchesAndWakesTheHost) {
  EXPECT_EQ(0u, Rx(Unicast())) << "not enabled: no client takes the frame";
  Cmd(build_pkt_filter_enable(kSta, 1));
  ASSERT_TRUE(ClientOn());
  EXPECT_EQ(1u, Rx(Multicast())) << "enabled without a filter: dropped";
  Add(4, {Cast(2)});
  EXPECT_EQ(6u, Client18().cast_mask) << "no unicast filter: multicast and broadcast";
  EXPECT_EQ(2u, Rx(Multicast()));
  EXPECT_EQ(0xffffffffu, wow_pdev_ctx_get()->wake_reason) << "the match passes; an awake host is not woken";
  EXPECT_EQ(0u, Rx(Unicast())) << "unicast frames do not reach the client";
  Cmd(build_pkt_filter_enable(kSta, 0));
  EXPECT_FALSE(ClientOn());
  EXPECT_EQ(0u, Rx(Multicast()));
}

// Field tests by layer and comparison on a unicast filter; a test whose
// bytes run past the frame fails instead of reading beyond it.
TEST_F(PktFilterE2E, FieldTestsByLayerAndComparison) {
  Cmd(build_pkt_filter_enable(kSta, 1));
  const struct {
    const char* what;
    PktFilterField field;
    uint32_t verdict;
  } cases[] = {
      {"link: destination equal", {1, 1, 6, 0, {kMac, kMac + 6}, {}}, 2},
      {"link: destination differs", {1, 1, 6, 0, {0x02, 0, 0, 0, 0, 1}, {}}, 1},
      {"link: not equal", {1, 3, 2, 12, {0x86, 0xdd}, {}}, 2},
      {"LLC: the ethertype at offset 6", {2, 1, 2, 6, {0x08, 0x00}, {}}, 2},
      {"LLC: offset 2 without an LLC header", {2, 1, 2, 2, {0x08, 0x00}, {}}, 1},
      {"network: protocol 17 at offset 9", {3, 1, 1, 9, {17}, {}}, 2},
      {"transport: port 5000 under a mask", {5, 2, 2, 2, {0x13, 0x00}, {0xff, 0x00}}, 2},
      {"transport: masked not equal", {5, 4, 2, 2, {0x13, 0x88}, {0xff, 0xff}}, 1},
      {"past the end of the frame", {1, 1, 4, 200, {0xab, 0xab, 0xab, 0xab}, {}}, 1},
      {"layer 0 has no base", {0, 1, 1, 0, {kMac[0]}, {}}, 1},
  };
  for (const auto& c : cases) {
    Add(1, {Cast(1), c.field});
    EXPECT_EQ(c.verdict, Rx(Unicast())) << c.what;
  }
}

// Replacing a filter keeps its place in the vdev's list; deleting the last
// unicast filter registers the client again with cast mask 6, and deleting
// the last filter unregisters it.
TEST_F(PktFilterE2E, ReplaceAndDeleteKeepTheListAndTheCastMask) {
  Cmd(build_pkt_filter_enable(kSta, 1));
  // Three filters: 3 matches port 1, 7 port 7, 9 port 9 (all unicast).
  auto port = [](uint8_t p) { return PktFilterField{5, 1, 2, 2, {0, p}, {}}; };
  Add(3, {Cast(1), port(1)});
  Add(7, {Cast(1), port(7)});
  Add(9, {Cast(1), port(9)});
  EXPECT_EQ(7u, Client18().cast_mask);
  Add(7, {Cast(1), port(8)});  // replaced in place
  const std::vector<std::pair<uint16_t, uint32_t>> seen = {{1, 2}, {7, 1}, {8, 2}, {9, 2}, {10, 1}};
  for (const auto& [p, verdict] : seen) EXPECT_EQ(verdict, Rx(Udp({kMac, kMac + 6}, p))) << "port " << p;
  Delete(7);
  Delete(3);
  EXPECT_EQ(2u, Rx(Udp({kMac, kMac + 6}, 9))) << "the last filter is still reached";
  Delete(9);
  EXPECT_FALSE(ClientOn()) << "no filter left: the client goes";
  Add(5, {Cast(1)});
  Add(6, {Cast(2)});
  EXPECT_EQ(7u, Client18().cast_mask);
  Delete(5);
  EXPECT_TRUE(ClientOn());
  EXPECT_EQ(6u, Client18().cast_mask) << "the last unicast filter went";
}

// What the host sends is bounded: more than five fields, an access point
// (no context) and an unknown action change nothing; a field longer than 8
// bytes is cut to 8; a deleted vdev's filters do not come back with a new
// vdev of the same id.
TEST_F(PktFilterE2E, BadConfigurationsAreRefusedAndADeletedVdevLeavesNothing) {
  Cmd(build_pkt_filter_enable(kSta, 1));
  PktFilterConfig six;
  six.vdev = kSta;
  six.filter_id = 1;
  six.fields.assign(6, Cast(1));
  Cmd(build_pkt_filter_config(six));
  EXPECT_EQ(0u, vdev(kSta)->pkt_filter->filter_count);
  PktFilterConfig odd = six;
  odd.fields.resize(1);
  odd.action = 5;
  Cmd(build_pkt_filter_config(odd));
  EXPECT_EQ(0u, vdev(kSta)->pkt_filter->filter_count);
  Cmd(build_vdev_create(kAp, kVdevAp, 0, kApMac));
  ASSERT_EQ(nullptr, vdev(kAp)->pkt_filter);
  Add(1, {Cast(1)}, kAp);
  Add(1, {Cast(1)}, 7);  // no such vdev
  EXPECT_EQ(0u, vdev(kSta)->pkt_filter->filter_count);
  // Length 12: the first 8 bytes are compared.
  Add(2, {Cast(1), {1, 1, 12, 0, {kMac, kMac + 6}, {}}});
  ASSERT_EQ(1u, vdev(kSta)->pkt_filter->filter_count);
  std::vector<uint8_t> f = Unicast();
  EXPECT_EQ(1u, Rx(f)) << "bytes 6 and 7 are the source address, not zeros";
  // The vdev goes; a new station with its id starts with no filter.
  Cmd(build_vdev_stop(kSta));
  Cmd(build_vdev_down(kSta));
  Cmd(build_peer_delete(kSta, kBssid));
  Cmd(build_vdev_delete(kSta));
  ASSERT_TRUE(wlan_vdev_is_free(vdev(kSta)));
  Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
  ASSERT_NE(nullptr, vdev(kSta)->pkt_filter);
  EXPECT_EQ(0u, vdev(kSta)->pkt_filter->filter_count);
  EXPECT_FALSE(ClientOn());
}

// The hardware data filter: mode bit 0 is rule 2 (broadcast ARP), bit 1
// rule 3 (multicast ICMPv6); enable installs, disable removes, each only
// for the bits given.
TEST_F(PktFilterE2E, HardwareDataFilterInstallsAndRemovesItsRules) {
  auto rules = [] {
    std::vector<uint32_t> ids;
    for (const wal_cce_rule* r = vdev(kSta)->wal->cce_rules ? vdev(kSta)->wal->cce_rules->rule_head : nullptr; r;
         r = r->next)
      ids.push_back(r->rule_id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  Cmd(build_hw_data_filter(kSta, 1, 3));
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), rules());
  Cmd(build_hw_data_filter(kSta, 0, 1));
  EXPECT_EQ((std::vector<uint32_t>{3}), rules());
  Cmd(build_hw_data_filter(kSta, 0, 2));
  EXPECT_TRUE(rules().empty());
  Cmd(build_hw_data_filter(9, 1, 3));  // no such vdev: logged
  EXPECT_TRUE(rules().empty());
}
