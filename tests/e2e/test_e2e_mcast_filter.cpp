// The multicast address filter of a station as the host sets it over WMI:
// frames for joined groups reach the awake host and the others are dropped,
// the hash filter goes off at the 24th address, IP multicast carried in
// unicast frames is matched when the host asks for it, and the packet
// filter gets the multicast frames when it has multicast filters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "e2e_wmi_fixture.h"
#include "os/cmnos_time.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mcast.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0, kCfgMcastEntries = 0x50;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x40};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x41};
constexpr Mac kMdnsGroup = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
constexpr Mac kOtherGroup = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfc};

class McastE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    opt.init.cfg.set(kCfgMcastEntries, 32);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    peer_id = static_cast<wlan_peer*>(vdev(kSta)->bss_peer)->wal->peer_id;
    ASSERT_NE(nullptr, g_wlan_mcast_filter_table);
  }
  uint32_t Rx(std::vector<uint8_t> f) {
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE,
          [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    return v;
  }
  static const offldmgr_data_client& Client17() { return offldmgr_get_ctx()->data[17]; }
  static bool HashOn() { return (vdev(kSta)->wal->mcast_hash_enabled & 1) != 0; }
  static uint32_t Count() { return wlan_mcast_filter_vdev_count(g_wlan_mcast_filter_table, kSta); }
  // IPv4 UDP from the access point to the Ethernet address `dst` and IP `ip`.
  static std::vector<uint8_t> Udp(const uint8_t* dst, const uint8_t (&ip)[4], uint16_t dport = 5353) {
    std::vector<uint8_t> f(dst, dst + 6);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x08, 0x00});
    const uint8_t hdr[16] = {0x45, 0, 0, 40, 0, 0, 0, 0, 1, 17, 0, 0, 10, 0, 0, 1};
    f.insert(f.end(), hdr, hdr + 16);
    f.insert(f.end(), ip, ip + 4);
    f.insert(f.end(), {0x14, 0xe9, (uint8_t)(dport >> 8), (uint8_t)dport, 0, 20, 0, 0});
    f.resize(f.size() + 12, 0);
    return f;
  }
  static Mac Group(uint8_t i) { return {0x01, 0x00, 0x5e, 0x10, 0x00, i}; }
  uint32_t peer_id = 0;
};

}  // namespace

// A joined group reaches the awake host, another group is dropped, unicast
// is not the filter's; deleting the last group unhooks the vdev.
TEST_F(McastE2E, JoinedGroupReachesTheHostOthersAreDropped) {
  Cmd(build_mcast_filter(kSta, 1, kMdnsGroup));
  EXPECT_EQ(1u, Count());
  ASSERT_TRUE(Client17().vdev_bitmap & 1);
  EXPECT_EQ(2u, Client17().cast_mask) << "multicast only";
  EXPECT_TRUE(HashOn());
  EXPECT_EQ(2u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251})));
  EXPECT_EQ(1u, Rx(Udp(kOtherGroup.data(), {224, 0, 0, 252})));
  EXPECT_EQ(0u, Rx(Udp(kMac, {10, 0, 0, 2})));
  Cmd(build_mcast_filter(kSta, 1, kMdnsGroup));  // twice: nothing changes
  EXPECT_EQ(1u, Count());
  Cmd(build_mcast_filter(kSta, 2, kOtherGroup));  // never added: logged
  EXPECT_EQ(1u, Count());
  Cmd(build_mcast_filter(kSta, 2, kMdnsGroup));
  EXPECT_EQ(0u, Count());
  EXPECT_FALSE(Client17().vdev_bitmap & 1);
  EXPECT_FALSE(HashOn());
  EXPECT_EQ(0u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251})));
  Cmd(build_mcast_filter(7, 1, kMdnsGroup));  // no such vdev
  EXPECT_EQ(0u, Count());
  ExpectClean();
}

// The 24th address switches the hash filter off; deleting one of the 24
// switches it on again. A list whose count exceeds its records changes
// nothing.
TEST_F(McastE2E, TwentyFourthAddressSwitchesTheHashFilterOff) {
  std::vector<Mac> list;
  for (uint8_t i = 0; i < 23; ++i) list.push_back(Group(i));
  Cmd(build_mcast_list(kSta, 4, list));
  EXPECT_EQ(23u, Count());
  EXPECT_TRUE(HashOn());
  Cmd(build_mcast_list(kSta, 4, {Group(23)}));
  EXPECT_EQ(24u, Count());
  EXPECT_FALSE(HashOn());
  EXPECT_EQ(2u, Rx(Udp(Group(23).data(), {224, 16, 0, 23}))) << "the match still passes a joined group";
  Cmd(build_mcast_list(kSta, 3, {Group(5)}));
  EXPECT_EQ(23u, Count());
  EXPECT_TRUE(HashOn());
  EXPECT_EQ(1u, Rx(Udp(Group(5).data(), {224, 16, 0, 5})));

  Cmd(build_mcast_list(kSta, 4, {Group(40), Group(41)}, 200));
  EXPECT_EQ(23u, Count()) << "200 stated, 2 sent";
  Cmd(build_mcast_list(kSta, 2, {Group(40), Group(41)}));
  EXPECT_EQ(2u, Count()) << "replaced";
  Cmd(build_mcast_list(kSta, 1, {}));
  EXPECT_EQ(0u, Count());
  ExpectClean();
}

// With unicast match on, a unicast frame to 239.129.1.2 is matched as
// 01:00:5e:01:01:02 (the second octet's top bit dropped).
TEST_F(McastE2E, UnicastCarriedIpMulticastMatchesWhenAsked) {
  Cmd(build_mcast_filter(kSta, 1, {0x01, 0x00, 0x5e, 0x01, 0x01, 0x02}));
  EXPECT_EQ(0u, Rx(Udp(kMac, {239, 129, 1, 2}))) << "unicast match off";
  Cmd(build_mcast_unicast_match(kSta, 1));
  EXPECT_EQ(3u, Client17().cast_mask);
  EXPECT_EQ(2u, Rx(Udp(kMac, {239, 129, 1, 2})));
  EXPECT_EQ(1u, Rx(Udp(kMac, {239, 129, 1, 3})));
  EXPECT_EQ(0u, Rx(Udp(kMac, {10, 0, 0, 2}))) << "not IP multicast";
  ExpectClean();
}

// With the packet filter enabled and holding a multicast filter, client 17
// leaves the joined group's frames to it (which drops what it does not
// match); a group not joined is dropped by client 17 all the same.
TEST_F(McastE2E, PacketFilterJudgesJoinedGroupsWhenItHasMulticastFilters) {
  Cmd(build_mcast_filter(kSta, 1, kMdnsGroup));
  Cmd(build_pkt_filter_enable(kSta, 1));
  PktFilterConfig c;
  c.vdev = kSta;
  c.filter_id = 1;
  c.fields = {{1, 5, 1, 0, {2}, {}}, {5, 1, 2, 2, {0x00, 0x07}, {}}};  // multicast to port 7
  Cmd(build_pkt_filter_config(c));
  EXPECT_EQ(1u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251}))) << "the packet filter drops port 5353";
  EXPECT_EQ(2u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251}, 7))) << "and passes port 7";
  EXPECT_EQ(1u, Rx(Udp(kOtherGroup.data(), {224, 0, 0, 252}, 7)));
  Cmd(build_pkt_filter_enable(kSta, 0));
  EXPECT_EQ(2u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251})));
  ExpectClean();
}

// Unit-test module 30 with the built-in lists: list 1 replaces the vdev's
// addresses with its eight IPv4 groups, list 3 adds its six distinct
// addresses (two are listed twice), deleting list 1 leaves list 3's, and
// operation 0 deletes all.
TEST_F(McastE2E, UnitTestModule30AppliesTheBuiltInLists) {
  auto ut = [&](std::vector<uint32_t> args) { Cmd(build_unit_test(kSta, 30, 0, args)); };
  Cmd(build_mcast_filter(kSta, 1, kMdnsGroup));
  ut({1, 1});
  EXPECT_EQ(8u, Count());
  EXPECT_EQ(2u, Rx(Udp(std::array<uint8_t, 6>{0x01, 0x00, 0x5e, 0x15, 0x3c, 0x47}.data(), {224, 21, 60, 71})));
  EXPECT_EQ(1u, Rx(Udp(kMdnsGroup.data(), {224, 0, 0, 251}))) << "replaced";
  ut({3, 3});
  EXPECT_EQ(14u, Count());
  ut({2, 1});
  EXPECT_EQ(6u, Count());
  ut({3, 4});  // no such list: logged
  EXPECT_EQ(6u, Count());
  ut({0});
  EXPECT_EQ(0u, Count());
  ExpectClean();
}

// ---- wake-pattern commands ----

namespace {

class WowPatternE2E : public McastE2E {
 public:
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    McastE2E::TearDown();
  }
  // The host suspends over WMI (woken in band: flags bits 2 and 3): the
  // wake-on-WLAN data clients are in.
  void SuspendOnly() {
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  // ... with wake event 9 on.
  void Suspend() {
    Cmd(build_wow_wake_events(kSta, 1, {1u << 9, 0, 0, 0}));
    SuspendOnly();
  }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  static uint32_t Wakes() { return WakeReason() != 0xffffffffu ? 1u : 0u; }
  static const wow_data_vdev_ctx* Ctx() { return wow_data_vdev_ctx_of(kSta); }
  static uint32_t Stored() { return wow_data_get_ctx()->stored; }
  // An ARP broadcast from the access point.
  static std::vector<uint8_t> Arp() {
    std::vector<uint8_t> f(6, 0xff);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0, 1});
    f.resize(60, 0);
    return f;
  }
  // Ethertype 0x0806 at offset 12.
  static WakePattern ArpPattern(uint32_t id = 1) {
    WakePattern p;
    p.vdev = kSta;
    p.id = id;
    p.pattern = {0x08, 0x06};
    p.mask = {0xff, 0xff};
    p.offset = 12;
    return p;
  }
};

}  // namespace

// A bitmap pattern added over WMI wakes the suspended host for the frame it
// matches (reason 9) and no other; once deleted the frame is dropped.
TEST_F(WowPatternE2E, BitmapPatternWakesTheSuspendedHostUntilDeleted) {
  Cmd(build_wow_add_pattern(ArpPattern()));
  ASSERT_NE(nullptr, Ctx());
  EXPECT_EQ(1u, Stored());
  EXPECT_EQ(1u, Ctx()->npatterns);
  const wow_wake_pattern& s = wow_data_get_ctx()->slots[0];
  EXPECT_EQ(1u, s.valid);
  EXPECT_EQ(12u, s.offset);
  EXPECT_EQ(2u, s.pattern_len);
  EXPECT_EQ(0x08, s.pattern[0]);
  EXPECT_EQ(0x06, s.pattern[1]);
  Cmd(build_wow_add_pattern(ArpPattern()));  // the same id again: overwritten in place
  EXPECT_EQ(1u, Stored());
  ASSERT_NO_FATAL_FAILURE(Suspend());
  EXPECT_EQ(1u, Rx(Udp(kMac, {10, 0, 0, 2}))) << "no pattern matches: dropped";
  EXPECT_EQ(0u, Wakes());
  EXPECT_EQ(2u, Rx(Arp()));
  EXPECT_EQ(1u, Wakes());
  EXPECT_EQ(9u, WakeReason());

  Cmd(build_wow_host_wakeup());
  ASSERT_NO_FATAL_FAILURE(SuspendOnly());
  Cmd(build_wow_del_pattern(kSta, 1, WOW_PATTERN_TYPE_BITMAP));
  EXPECT_EQ(0u, Stored());
  EXPECT_FALSE(Ctx()->flags & WOW_VDEV_HAS_PATTERNS);
  EXPECT_EQ(1u, Rx(Arp()));
  EXPECT_EQ(0u, Wakes());
  ExpectClean();
}

// Host-stated lengths and ids are checked before anything is stored: a
// pattern or mask above 146 bytes, an offset beyond 16 bits, a command
// without its bitmap element, a vdev id that names no vdev; an id at the
// slot count is not stored either.
TEST_F(WowPatternE2E, PatternsThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    WakePattern p;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto&& change) {
    WakePattern p = ArpPattern();
    change(p);
    cases.push_back({name, p});
  };
  add("pattern length 147", [](WakePattern& p) { p.pattern_len = 147; });
  add("mask length 147", [](WakePattern& p) { p.mask_len = 147; });
  add("offset 65536", [](WakePattern& p) { p.offset = 65536; });
  add("no bitmap element", [](WakePattern& p) { p.bitmap = false; });
  add("vdev 7", [](WakePattern& p) { p.vdev = 7; });
  add("vdev 1 not created", [](WakePattern& p) { p.vdev = 1; });
  add("pattern id 32", [](WakePattern& p) { p.id = 32; });
  for (const Case& c : cases) {
    Cmd(build_wow_add_pattern(c.p));
    EXPECT_EQ(0u, Stored()) << c.name;
  }
  WakePattern full = ArpPattern();
  full.pattern.assign(146, 0);
  full.mask.assign(146, 0);
  Cmd(build_wow_add_pattern(full));
  EXPECT_EQ(1u, Stored()) << "146 bytes fit";
  Cmd(build_wow_del_pattern(7, 1, WOW_PATTERN_TYPE_BITMAP));
  EXPECT_EQ(1u, Stored()) << "delete for no vdev";
  ExpectClean();
}

// Magic packets and the NAT-T keepalive drop are flags of the vdev; the
// router-advertisement type hooks data client 14 until deleted; the timer
// type wakes the host with reason 8 after its first timeout.
TEST_F(WowPatternE2E, MagicRouterAdvertisementTimerAndKeepaliveCommands) {
  WakePattern magic;
  magic.vdev = kSta;
  magic.type = WOW_PATTERN_TYPE_MAGIC;
  magic.bitmap = false;
  Cmd(build_wow_add_pattern(magic));
  ASSERT_NE(nullptr, Ctx());
  EXPECT_TRUE(Ctx()->flags & WOW_VDEV_MAGIC_PATTERN);
  Cmd(build_wow_del_pattern(kSta, 0, WOW_PATTERN_TYPE_MAGIC));
  EXPECT_FALSE(Ctx()->flags & WOW_VDEV_MAGIC_PATTERN);

  WakePattern ra = magic;
  ra.type = WOW_PATTERN_TYPE_RA;
  Cmd(build_wow_add_pattern(ra));
  EXPECT_TRUE(Ctx()->flags & WOW_VDEV_RA_FILTER);
  EXPECT_TRUE(offldmgr_get_ctx()->data[14].vdev_bitmap & 1);
  Cmd(build_wow_del_pattern(kSta, 0, WOW_PATTERN_TYPE_RA));
  EXPECT_FALSE(Ctx()->flags & WOW_VDEV_RA_FILTER);
  EXPECT_FALSE(offldmgr_get_ctx()->data[14].vdev_bitmap & 1);

  Cmd(build_wow_natt_keepalive(kSta, 1));
  EXPECT_TRUE(Ctx()->flags2 & WOW_VDEV_NAT_KA_DROP);
  Cmd(build_wow_natt_keepalive(kSta, 0));
  EXPECT_FALSE(Ctx()->flags2 & WOW_VDEV_NAT_KA_DROP);

  WakePattern timer = magic;
  timer.type = WOW_PATTERN_TYPE_TIMER;
  timer.id = 5;
  timer.timeouts = {300};
  Cmd(build_wow_add_pattern(timer));
  EXPECT_TRUE(Ctx()->flags & WOW_VDEV_PATTERN_CMD);
  ASSERT_NO_FATAL_FAILURE(SuspendOnly());
  for (int i = 0; i < 25; ++i) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_EQ(0u, Wakes()) << "not before 300 ms";
  for (int i = 0; i < 10; ++i) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_EQ(1u, Wakes());
  EXPECT_EQ(8u, WakeReason());
  ExpectClean();
}
