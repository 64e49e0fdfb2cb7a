// Vdev helpers: the vendor-OUI action rules on a beacon (table of cases),
// the vendor elements of an own beacon (rogue-AP patterns, the OUI-check
// flag), addresses and the vdev-to-MAC entries; the beacon-RSSI monitor's
// combination of requesters, its threshold notices and its cached RSSI.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/air_beacon.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offload_api.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_vdev_misc_api.h"

namespace {

using test_air::Beacon;

const uint8_t kAp[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A rule in the vendor-OUI table's terms.
struct RuleDef {
  uint32_t actions = 0;
  std::vector<uint8_t> oui, data;
  uint32_t data_mask = 0;               // bit (23 - i): data byte i compared
  std::vector<uint8_t> mac;
  uint8_t mac_mask = 0;
  std::vector<uint8_t> cap;
  RuleDef& Oui(std::vector<uint8_t> o) { oui = std::move(o); return *this; }
  RuleDef& Data(std::vector<uint8_t> d, uint32_t mask) { data = std::move(d); data_mask = mask; return *this; }
  RuleDef& Mac(std::vector<uint8_t> m, uint8_t mask) { mac = std::move(m); mac_mask = mask; return *this; }
  RuleDef& Cap(uint8_t c) { cap = {c}; return *this; }
};
RuleDef R(uint32_t actions) {
  RuleDef r;
  r.actions = actions;
  return r;
}
wlan_oui_entry entry(const RuleDef& s) {
  wlan_oui_entry e = {};
  e.actions = s.actions;
  e.oui_len = (uint8_t)s.oui.size();
  e.data_len = (uint8_t)s.data.size();
  e.mac_len = (uint8_t)s.mac.size();
  e.cap_len = (uint8_t)s.cap.size();
  auto copy = [](uint8_t* to, const std::vector<uint8_t>& from) {
    if (!from.empty()) std::memcpy(to, from.data(), from.size());
  };
  copy(e.oui, s.oui);
  copy(e.data, s.data);
  e.data_mask[0] = (uint8_t)(s.data_mask >> 16);
  e.data_mask[1] = (uint8_t)(s.data_mask >> 8);
  e.data_mask[2] = (uint8_t)s.data_mask;
  copy(e.mac, s.mac);
  e.mac_mask = s.mac_mask;
  copy(e.cap, s.cap);
  return e;
}

const std::vector<uint8_t> kVendor = {0x00, 0x50, 0xf2, 0x04, 0x10};
std::vector<uint8_t> oui_a() { return {wlan_vendor_oui_a[0], wlan_vendor_oui_a[1], wlan_vendor_oui_a[2], 1}; }
std::vector<uint8_t> oui_b() { return {wlan_vendor_oui_b[0], wlan_vendor_oui_b[1], wlan_vendor_oui_b[2], 1}; }

struct ActionCase {
  const char* name;
  std::vector<RuleDef> rules;
  Beacon beacon;
  uint32_t mhz;
  uint32_t bdf;
  uint32_t expected;
};

TEST(VdevMiscActions, RulesGrantTheirActions) {
  const std::vector<ActionCase> cases = {
      {"NoChecksMatchAnyVendorElement", {R(0x4)}, Beacon(kAp).ht(2).vendor(kVendor), 5180, 0, 0x4},
      {"NoVendorElementNoActions", {R(0x4)}, Beacon(kAp).ht(2), 5180, 0, 0},
      {"StreamBitsExcludeTheBeacon", {R(0x4).Cap(0x02)}, Beacon(kAp).ht(1).vendor(kVendor), 2412, 0, 0},
      {"StreamBitsIncludeTheBeacon", {R(0x4).Cap(0x03)}, Beacon(kAp).ht(1).vendor(kVendor), 2412, 0,
       0x4},
      // Without HT or VHT elements the beacon counts as one stream.
      {"NoHtOrVhtIsOneStream", {R(0x4).Cap(0x01)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0x4},
      {"NoHtOrVhtIsNotTwoStreams", {R(0x4).Cap(0x02)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0},
      {"BandCheckOutsideBothBands", {R(0x4).Cap(0x40)}, Beacon(kAp).vendor(kVendor), 3500, 0, 0},
      {"BandCheck2GhzMatches", {R(0x4).Cap(0x40)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0x4},
      {"BandCheck2GhzAt5Ghz", {R(0x4).Cap(0x40)}, Beacon(kAp).vendor(kVendor), 5180, 0, 0},
      {"HtCheckWithoutHt", {R(0x4).Cap(0x10)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0},
      {"HtCheckWithHt", {R(0x4).Cap(0x10)}, Beacon(kAp).ht(2).vendor(kVendor), 2412, 0, 0x4},
      {"VhtCheckWithHtOnly", {R(0x4).Cap(0x20)}, Beacon(kAp).ht(2).vendor(kVendor), 5180, 0, 0},
      {"OuiMatches", {R(0x2).Oui({0x00, 0x50, 0xf2})}, Beacon(kAp).vendor(kVendor), 2412, 0, 0x2},
      {"OuiDiffers", {R(0x2).Oui({0x00, 0x50, 0xf3})}, Beacon(kAp).vendor(kVendor), 2412, 0, 0},
      // An element shorter than the rule's OUI does not match, even when the
      // bytes after it (the next element's id 4) would complete the OUI.
      {"ElementShorterThanTheOui",
       {R(0x2).Oui({0x00, 0x50, 0xf2, 0x04})},
       Beacon(kAp).vendor({0x00, 0x50, 0xf2}).ie(4, {0x00}),
       2412, 0, 0},
      {"DataMasked", {R(0x2).Oui({0x00, 0x50, 0xf2}).Data({0x04, 0x99}, 0x800000)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0x2},
      {"DataCompared", {R(0x2).Oui({0x00, 0x50, 0xf2}).Data({0x04, 0x99}, 0xc00000)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0},
      {"DataLongerThanTheElement",
       {R(0x2).Oui({0x00, 0x50, 0xf2}).Data({0x04, 0x10, 0x00}, 0)},
       Beacon(kAp).vendor(kVendor),
       2412, 0, 0},
      {"MacPrefixMatches", {R(0x8).Mac({0x02, 0x11, 0x22, 0, 0, 0}, 0xe0)}, Beacon(kAp).vendor(kVendor), 2412, 0,
       0x8},
      {"MacPrefixDiffers", {R(0x8).Mac({0x02, 0x12, 0x22, 0, 0, 0}, 0xe0)}, Beacon(kAp).vendor(kVendor), 2412, 0,
       0},
      {"BdfActionNeedsTheFlag", {R(0x11)}, Beacon(kAp).vendor(kVendor), 2412, 0, 0x1},
      {"BdfActionWithTheFlag", {R(0x11)}, Beacon(kAp).vendor(kVendor), 2412, 1, 0x11},
      {"BothVendorOuisDropAction0", {R(0x3)}, Beacon(kAp).vendor(oui_a()).vendor(oui_b()), 2412, 0, 0x2},
      {"OneVendorOuiKeepsAction0", {R(0x3)}, Beacon(kAp).vendor(oui_a()).vendor(kVendor), 2412, 0, 0x3},
      // Rules add up over the elements and over each other.
      {"RulesCombine",
       {R(0x2).Oui({0x00, 0x50, 0xf2}), R(0x40).Oui({0x00, 0x10, 0x18}), R(0x400).Oui({0x00, 0x99})},
       Beacon(kAp).vendor(kVendor).vendor(oui_a()),
       2412, 0, 0x42},
  };
  for (const ActionCase& c : cases) {
    std::vector<wlan_oui_entry> rules;
    for (const RuleDef& s : c.rules) rules.push_back(entry(s));
    const std::vector<uint8_t> f = c.beacon.bytes();
    EXPECT_EQ(c.expected, wlan_vdev_oui_actions(rules.data(), (uint32_t)rules.size(), c.bdf, f.data(),
                                                (uint32_t)f.size(), c.mhz))
        << c.name;
  }
}

TEST(VdevMiscActions, FramesWithoutRoomForElementsEarnNothing) {
  const wlan_oui_entry any = entry(R(0x4));
  const std::vector<uint8_t> f = Beacon(kAp).vendor(kVendor).bytes();
  EXPECT_EQ(0u, wlan_vdev_oui_actions(&any, 0, 0, f.data(), (uint32_t)f.size(), 2412));
  EXPECT_EQ(0u, wlan_vdev_oui_actions(&any, 1, 0, nullptr, 0, 2412));
  EXPECT_EQ(0u, wlan_vdev_oui_actions(&any, 1, 0, f.data(), WLAN_BCN_IE_OFFSET + 1, 2412));
  // An element that runs past the frame ends the walk before it is compared.
  std::vector<uint8_t> cut = f;
  cut.resize(cut.size() - 1);
  EXPECT_EQ(0u, wlan_vdev_oui_actions(&any, 1, 0, cut.data(), (uint32_t)cut.size(), 2412));
}

// ---- vdevs of a small device ------------------------------------------------------------

struct Seen {
  std::vector<uint32_t> codes;
  std::vector<std::pair<uint32_t, uint32_t>> notices;  // requester argument, kind
};
Seen g_seen;
void record_notif(wlan_vdev*, wlan_vdev_event* ev, void*) { g_seen.codes.push_back(ev->code); }
void record_notice(void* arg, const brssi_mon_event* ev) {
  g_seen.notices.push_back({(uint32_t)(uintptr_t)arg, ev->kind});
}

class VdevMisc : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 6;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    v = dev->vdevs[0];
    ASSERT_NE(v, nullptr);
    g_seen = {};
  }
  void TearDown() override { EXPECT_EQ(0, sim::fatal_count()); }
  void Use(wlan_vdev* x, uint16_t flags) {
    x->state_flags = flags;
    x->dev = dev.get();
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
};

TEST_F(VdevMisc, OnlyTheFirstVendorElementIsARogueApPattern) {
  Use(v, WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
  ASSERT_EQ(0, wlan_vdev_register_notif_handler(v, record_notif, nullptr));
  std::vector<uint8_t> wmm(24, 0);
  wmm[0] = 0x00, wmm[1] = 0x50, wmm[2] = 0xf2, wmm[3] = 0x02;
  std::vector<uint8_t> ie2 = oui_a();
  ie2.resize(9, 0);
  struct {
    const char* name;
    Beacon b;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"WmmParameterElement", Beacon(kAp).ie(0, {'a'}).vendor(wmm), {WLAN_VDEV_EV_VENDOR_IE_A}},
      {"VendorAPattern", Beacon(kAp).vendor(ie2), {WLAN_VDEV_EV_VENDOR_IE_B}},
      {"AfterAnotherVendorElement", Beacon(kAp).vendor(kVendor).vendor(wmm), {}},
      {"ShortVendorElement", Beacon(kAp).vendor({0x00, 0x50}), {}},
  };
  for (auto& c : cases) {
    g_seen.codes.clear();
    v->misc.beacon_parse_pending = 1;
    const std::vector<uint8_t> f = c.b.bytes();
    _wlan_vdev_parsed_beacon_ie(v, f.data(), (uint32_t)f.size());
    EXPECT_EQ(c.codes, g_seen.codes) << c.name;
  }
  // Without a pending parse no element is looked at.
  g_seen.codes.clear();
  v->misc.beacon_parse_pending = 0;
  const std::vector<uint8_t> f = Beacon(kAp).vendor(wmm).bytes();
  _wlan_vdev_parsed_beacon_ie(v, f.data(), (uint32_t)f.size());
  EXPECT_TRUE(g_seen.codes.empty());
}

TEST_F(VdevMisc, TheIgnoreOuiFlagFollowsTheVendorElementsUntilOneMatches) {
  Use(v, WLAN_VDEV_ST_UP);
  v->misc.beacon_parse_pending = 1;
  const std::vector<uint8_t> set = Beacon(kAp).vendor(kVendor).vendor({0x3c, 0x78, 0x43, 1}).vendor(kVendor).bytes();
  _wlan_vdev_parsed_beacon_ie(v, set.data(), (uint32_t)set.size());
  EXPECT_EQ(1u, v->misc.ignore_oui_check);
  const std::vector<uint8_t> clear = Beacon(kAp).vendor(kVendor).bytes();
  _wlan_vdev_parsed_beacon_ie(v, clear.data(), (uint32_t)clear.size());
  EXPECT_EQ(0u, v->misc.ignore_oui_check);
  // Two bytes are no OUI.
  const std::vector<uint8_t> shorter = Beacon(kAp).vendor({0x3c, 0x78}).bytes();
  _wlan_vdev_parsed_beacon_ie(v, shorter.data(), (uint32_t)shorter.size());
  EXPECT_EQ(0u, v->misc.ignore_oui_check);
}

TEST_F(VdevMisc, AddressesOnlyOnAnActiveVdevAndZeroIsNone) {
  const uint8_t a4[4] = {192, 168, 1, 2}, zero4[4] = {};
  uint8_t a6[16] = {0xfe, 0x80};
  a6[15] = 1;
  Use(v, WLAN_VDEV_ST_STARTED);  // started, not active
  wlan_vdev_set_ipv4_addr(v, a4);
  EXPECT_EQ(nullptr, wlan_vdev_get_ipv4_addr(v));
  Use(v, WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
  EXPECT_EQ(nullptr, wlan_vdev_get_ipv4_addr(v));
  wlan_vdev_set_ipv4_addr(v, a4);
  wlan_vdev_set_ipv6_addr(v, a6);
  ASSERT_NE(nullptr, wlan_vdev_get_ipv4_addr(v));
  EXPECT_EQ(0, std::memcmp(a4, wlan_vdev_get_ipv4_addr(v), 4));
  ASSERT_NE(nullptr, wlan_vdev_get_ipv6_addr(v));
  EXPECT_EQ(0, std::memcmp(a6, wlan_vdev_get_ipv6_addr(v), 16));
  wlan_vdev_set_ipv4_addr(v, zero4);
  EXPECT_EQ(nullptr, wlan_vdev_get_ipv4_addr(v));
}

TEST_F(VdevMisc, VdevToMacEntriesForTheUpVdevsInSlotOrder) {
  for (uint32_t i = 0; i < 6; ++i) Use(dev->vdevs[i], WLAN_VDEV_ST_FREE);
  for (uint32_t i : {0u, 2u, 5u}) Use(dev->vdevs[i], WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
  Use(dev->vdevs[1], 0);  // down
  dev->vdevs[2]->mac_id = 1;
  uint8_t out[3 * WLAN_VDEV_MAC_ENTRY_BYTES] = {};
  ASSERT_EQ(sizeof out, wlan_vdev_fill_vdev_mac_entry(dev.get(), out, 3));
  const uint32_t ids[3] = {0, 2, 5}, macs[3] = {1, 2, 1};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint8_t* e = out + WLAN_VDEV_MAC_ENTRY_BYTES * k;
    EXPECT_EQ(0x19cu << 16 | 8, wlan_get_le32(e)) << k;
    EXPECT_EQ(macs[k], wlan_get_le32(e + 4)) << k;
    EXPECT_EQ(ids[k], wlan_get_le32(e + 8)) << k;
  }
}

// A beacon from a known IBSS peer feeds its RSSI average; one from an
// unknown sender wakes a sleeping host only for the configured SSID.
TEST_F(VdevMisc, SsidBeaconsOfAnIbss) {
  Use(v, WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
  std::memcpy(v->ssid, "home", 4);
  v->ssid_len = 4;
  wlan_peer p = {};
  wal_peer wp = {};
  wp.upper = &p;
  const std::vector<uint8_t> f = Beacon(kAp).ie(0, {'h', 'o', 'm', 'e'}).bytes();
  wlan_rx_beacon rx = {f.data(), (uint32_t)f.size(), 0, 2412, 6000, 40};
  EXPECT_EQ(1, wlan_vdev_check_ssid_beacon(v, &wp, &rx));
  EXPECT_EQ(40u, p.avg_rssi);  // the first sample
  rx.rssi = 80;
  EXPECT_EQ(1, wlan_vdev_check_ssid_beacon(v, &wp, &rx));
  EXPECT_EQ(80u, p.last_rssi);
  EXPECT_EQ(40u + 20u - 10u, p.avg_rssi);

  auto ibss = [](std::vector<uint8_t> f) {
    f[34] |= 0x2;
    return f;
  };
  struct {
    const char* name;
    std::vector<uint8_t> f;
    uint8_t wow;
    uint32_t events;
    int expected;
  } cases[] = {
      {"SameSsidWakes", ibss(Beacon(kAp).ie(0, {'h', 'o', 'm', 'e'}).bytes()), 1, 1u << 22, 2},
      {"HostAwake", ibss(Beacon(kAp).ie(0, {'h', 'o', 'm', 'e'}).bytes()), 0, 1u << 22, 1},
      {"EventOff", ibss(Beacon(kAp).ie(0, {'h', 'o', 'm', 'e'}).bytes()), 1, 0, 1},
      {"OtherSsid", ibss(Beacon(kAp).ie(0, {'h', 'o', 'm', 'x'}).bytes()), 1, 1u << 22, 1},
      {"OtherLength", ibss(Beacon(kAp).ie(0, {'h', 'o', 'm'}).bytes()), 1, 1u << 22, 1},
      {"EmptySsid", ibss(Beacon(kAp).ie(0, {}).bytes()), 1, 1u << 22, 1},
      {"NoSsid", ibss(Beacon(kAp).bytes()), 1, 1u << 22, 1},
      {"NotAnIbss", Beacon(kAp).ie(0, {'h', 'o', 'm', 'e'}).bytes(), 1, 1u << 22, 1},
  };
  // The host picks its wake events and suspends over its own commands (the
  // wake-up indication sends the wake-up event).
  wlan_buf_init(0);
  ASSERT_TRUE(wow_cmds::WmiUp());
  (void)_wow_pdev_init(dev.get());
  for (auto& c : cases) {
    wow_cmds::HostTo(c.wow);
    wow_cmds::Events(c.events);
    const uint32_t wakeups = wow_cmds::Wakes();
    const wlan_rx_beacon r = {c.f.data(), (uint32_t)c.f.size(), 0, 2412, 6000, 40};
    EXPECT_EQ(c.expected, wlan_vdev_check_ssid_beacon(v, nullptr, &r)) << c.name;
    EXPECT_EQ(wakeups + (c.expected == 2 ? 1 : 0), wow_cmds::Wakes()) << c.name;
    if (c.expected == 2) {
      EXPECT_EQ(26u, wow_cmds::WakeReason()) << c.name;
    }
  }
}

// ---- the beacon-RSSI monitor ------------------------------------------------------------

class BrssiMon : public VdevMisc {
 protected:
  void SetUp() override {
    VdevMisc::SetUp();
    Use(v, WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
    v->type = WLAN_VDEV_TYPE_STA;
    dev->brssi_mon = brssi_mon_module_init(dev.get(), 2);
    ASSERT_NE(nullptr, dev->brssi_mon);
    c = v->misc.brssi = brssi_mon_vdev_attach(dev->brssi_mon, v);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(BRSSI_MON_RSSI_ATTACH, brssi_mon_get_bcn_rssi(v));
    Notify(WLAN_VDEV_EV_UP);
  }
  void Notify(uint32_t code) {
    wlan_vdev_event ev = {code, 0, 0};
    wlan_vdev_deliver_notif(v, &ev);
  }
  void Add(uint32_t id, uint32_t flags, uint32_t low, uint32_t high, uint32_t avg = 0) {
    const brssi_mon_request r = {flags, avg, low, high};
    ASSERT_EQ(0, brssi_mon_add_requester(id, v, &r, record_notice, (void*)(uintptr_t)id));
  }
  brssi_mon_vdev_ctx* c = nullptr;
};

TEST_F(BrssiMon, RequestersCombineIntoOneSetUpAndCrossingsReachTheirOwners) {
  EXPECT_EQ(BRSSI_MON_RSSI_UP, brssi_mon_get_bcn_rssi(v));
  Add(3, BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH, 30, 60);
  Add(5, BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH, 45, 0);
  EXPECT_EQ(1u, c->low_enabled);
  EXPECT_EQ(45u, c->low);
  EXPECT_EQ(1u, c->high_enabled);
  EXPECT_EQ(60u, c->high);
  EXPECT_EQ(BRSSI_MON_AVG_DEFAULT, c->averaging);
  c->bcn_rssi = 40;
  brssi_mon_check_thresholds(c);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{5, BRSSI_MON_KIND_LOW}}), g_seen.notices);
  g_seen.notices.clear();
  c->bcn_rssi = 61;
  brssi_mon_check_thresholds(c);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, BRSSI_MON_KIND_HIGH}}), g_seen.notices);
  // Roaming's request sets the averaging value.
  Add(BRSSI_MON_REQ_ROAM, BRSSI_MON_FLAG_LOW, 20, 0, 20);
  EXPECT_EQ(20u, c->averaging);
  EXPECT_EQ(45u, c->low);
}

TEST_F(BrssiMon, FlagsAccumulateAndARemovalSwitchesOnlyItsBitOff) {
  Add(2, BRSSI_MON_FLAG_LOW, 30, 99);
  EXPECT_EQ(0u, c->high_enabled);
  Add(2, BRSSI_MON_FLAG_HIGH, 99, 70);
  ASSERT_NE(nullptr, c->req_head);
  EXPECT_EQ(nullptr, c->req_head->next);  // updated in place
  EXPECT_EQ(3u, c->req_head->flags);
  EXPECT_EQ(30u, c->req_head->low);
  EXPECT_EQ(70u, c->req_head->high);
  brssi_mon_remove_requester(2, v, BRSSI_MON_FLAG_LOW);
  EXPECT_EQ(0u, c->low_enabled);
  EXPECT_EQ(1u, c->high_enabled);
  EXPECT_EQ(70u, c->high);
  // Down switches both interrupts off; up programs them again.
  Notify(WLAN_VDEV_EV_DOWN);
  EXPECT_EQ(0u, c->active);
  EXPECT_EQ(0u, c->high_enabled);
  Notify(WLAN_VDEV_EV_UP);
  EXPECT_EQ(1u, c->high_enabled);
}

TEST_F(BrssiMon, TheRequesterPoolIsBounded) {
  for (uint32_t id = 0; id < 2 * BRSSI_MON_REQUESTERS_PER_CTX; ++id) Add(10 + id, BRSSI_MON_FLAG_LOW, id, 0);
  const brssi_mon_request r = {BRSSI_MON_FLAG_LOW, 0, 1, 0};
  EXPECT_EQ(-1, brssi_mon_add_requester(99, v, &r, record_notice, nullptr));
  wlan_vdev* other = dev->vdevs[1];
  EXPECT_EQ(-1, brssi_mon_add_requester(1, other, &r, record_notice, nullptr));  // no monitor
  EXPECT_EQ(BRSSI_MON_RSSI_NONE, brssi_mon_get_bcn_rssi(other));
  brssi_mon_vdev_detach(c);
  v->misc.brssi = nullptr;
  // The entries went back: a new monitor takes six again.
  c = v->misc.brssi = brssi_mon_vdev_attach(dev->brssi_mon, v);
  ASSERT_NE(nullptr, c);
  Notify(WLAN_VDEV_EV_UP);
  for (uint32_t id = 0; id < BRSSI_MON_REQUESTERS_PER_CTX; ++id) Add(id, BRSSI_MON_FLAG_LOW, 5, 0);
}

TEST_F(BrssiMon, BeaconSamplesAverageIntoTheCache) {
  EXPECT_EQ(49u, brssi_mon_avg(50, 42));
  EXPECT_EQ(50u, brssi_mon_avg(50, (uint32_t)-30));
  EXPECT_EQ(50u, brssi_mon_avg(50, (uint32_t)-21));
  brssi_mon_update_from_beacon(v, 42);
  EXPECT_EQ(49u, brssi_mon_get_bcn_rssi(v));
  EXPECT_EQ(42u, c->last_sample);
  brssi_mon_update_from_beacon(v, (uint32_t)-30);
  EXPECT_EQ(49u, brssi_mon_get_bcn_rssi(v));
  brssi_mon_update_from_beacon(v, 0);  // no sample
  EXPECT_EQ((uint32_t)-30, c->last_sample);
  Notify(WLAN_VDEV_EV_DOWN);
  brssi_mon_update_from_beacon(v, 10);
  EXPECT_EQ(49u, brssi_mon_get_bcn_rssi(v));
}

}  // namespace
