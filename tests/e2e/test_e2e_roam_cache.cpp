// Roam candidates: the candidate cache (grades, the entry that goes first,
// refusals) and the candidate list (save, RSSI categories, sort, walk).
// Beacons are built here from 802.11 element layouts; grades and categories
// are the values the design gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {
constexpr uint8_t kStaMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr uint8_t kSta2Mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x03};

using Bytes = std::vector<uint8_t>;
Bytes Ie(uint8_t id, Bytes body) {
  Bytes e;
  e.reserve(2 + body.size());
  e.push_back(id);
  e.push_back((uint8_t)body.size());
  for (uint8_t b : body) e.push_back(b);
  return e;
}
const Bytes kSsid = Ie(0, {'n', 'e', 't'});
const Bytes kRates = Ie(1, {0x82, 0x84, 0x8b, 0x96});
const Bytes kHtCap = Ie(45, Bytes(26, 0));
const Bytes kVhtCap = Ie(191, Bytes(12, 0));
Bytes Wmm(uint8_t qos) { return Ie(221, {0x00, 0x50, 0xf2, 2, 0, 1, qos}); }
Bytes BssLoad(uint16_t stations, uint8_t util) { return Ie(11, {(uint8_t)stations, (uint8_t)(stations >> 8), util, 0, 0}); }

// A beacon from `bssid` carrying `ies` after its header and fixed fields.
Bytes Beacon(uint8_t n, const std::vector<Bytes>& ies) {
  Bytes f(24 + 12, 0);
  f[0] = 0x80;
  for (int i = 4; i < 10; ++i) f[i] = 0xff;
  const uint8_t b[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, n};
  memcpy(&f[10], b, 6);
  memcpy(&f[16], b, 6);
  for (const Bytes& e : ies) f.insert(f.end(), e.begin(), e.end());
  return f;
}

struct Ap {
  Bytes frame;
  wlan_roam_scan_entry se = {};
  Ap(uint8_t n, const std::vector<Bytes>& ies, uint16_t freq = 2437, uint8_t rssi = 50, int32_t score = 0) : frame(Beacon(n, ies)) {
    const uint8_t b[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, n};
    memcpy(se.bssid, b, 6);
    se.frame = frame.data();
    se.frame_len = (uint32_t)frame.size();
    se.freq = freq;
    se.rssi = rssi;
    se.score = score;
    se.ssid_len = 3;
    memcpy(se.ssid, "net", 3);
  }
};

class RoamCache : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
    EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac)).empty());
    ASSERT_NE(nullptr, r());
    RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_set_rssi_categories(&r()->ho_cfg, 5, 0); });
  }
  static wlan_roam_vdev* r() { return vdev(0)->roam_ctx; }
  static wlan_roam_cnd_cache& cache() { return r()->cache; }
  static uint32_t Add(const Ap& a, uint32_t score) {
    uint32_t rc = 0;
    RunOn(WLAN_THREAD_RT, [&] { rc = _wlan_roam_cnd_cache_add(r(), &a.se, score); });
    return rc;
  }
  static wlan_roam_cache_entry* Entry(const Ap& a) { return _wlan_roam_cnd_cache_get_entry_bssid(&cache(), a.se.bssid); }
};

}  // namespace

// The capability class adds the grades of the kept elements: HT 1, VHT 2,
// WMM 1 or 2 (QoS bit 7), BSS load by free air time; with a 5 GHz margin a
// 5 GHz AP starts at 2 and HT, VHT and WMM grade 0.
TEST_F(RoamCache, CapabilityClassGrades) {
  struct Case {
    const char* name;
    std::vector<Bytes> ies;
    uint16_t freq;
    uint32_t margin;
    uint32_t cls;
  } const cases[] = {
      {"plain", {kSsid, kRates}, 2437, 0, 0},
      {"ht", {kSsid, kRates, kHtCap}, 2437, 0, 1},
      {"ht+vht", {kSsid, kRates, kHtCap, kVhtCap}, 5180, 0, 3},
      {"short ht", {kSsid, kRates, Ie(45, Bytes(25, 0))}, 2437, 0, 0},
      {"wmm", {kSsid, kRates, Wmm(0)}, 2437, 0, 1},
      {"wmm uapsd", {kSsid, kRates, Wmm(0x80)}, 2437, 0, 2},
      {"idle load", {kSsid, kRates, BssLoad(1, 0)}, 2437, 0, 2},
      {"load 60%", {kSsid, kRates, BssLoad(1, 153)}, 2437, 0, 1},
      {"busy, 5 stations", {kSsid, kRates, BssLoad(5, 230)}, 2437, 0, 0},
      {"busy, no station", {kSsid, kRates, BssLoad(0, 230)}, 2437, 0, 0},
      {"margin 5 GHz", {kSsid, kRates, kHtCap, kVhtCap, Wmm(0x80)}, 5180, 10, 2},
      {"margin 2.4 GHz", {kSsid, kRates, kHtCap, kVhtCap}, 2437, 10, 0},
  };
  uint8_t n = 1;
  for (const Case& c : cases) {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_roam_ho_cache_clear(r());
      wlan_roam_ho_set_rssi_categories(&r()->ho_cfg, 5, c.margin);
    });
    Ap a(n++, c.ies, c.freq);
    ASSERT_EQ(1u, Add(a, 10)) << c.name;
    EXPECT_EQ(c.cls, Entry(a)->cls) << c.name;
  }
  ExpectClean();
}

// The stored frame keeps header, fixed fields and the filter's elements
// only (no DS parameter set id 2... kept ids are 0, 1, 3, ...; id 5 and an
// unknown vendor OUI go), and stops at an element that runs past the end.
TEST_F(RoamCache, StoredElementsFollowTheFilter) {
  const Bytes tim = Ie(5, {0, 1, 0, 0});
  const Bytes ds = Ie(3, {6});
  const Bytes other_vendor = Ie(221, {0x02, 0x99, 0x99, 1, 1});
  const Bytes esp = Ie(255, {11, 0x01, 200, 10});
  Ap a(1, {kSsid, kRates, ds, tim, other_vendor, Wmm(0), esp});
  ASSERT_EQ(1u, Add(a, 10));
  const wlan_roam_cache_entry* e = Entry(a);
  Bytes want(a.frame.begin(), a.frame.begin() + 36);
  for (const Bytes* ie : {&kSsid, &kRates, &ds}) want.insert(want.end(), ie->begin(), ie->end());
  const Bytes wmm = Wmm(0);
  want.insert(want.end(), wmm.begin(), wmm.end());
  want.insert(want.end(), esp.begin(), esp.end());
  ASSERT_EQ(want.size(), e->len);
  EXPECT_EQ(0, memcmp(want.data(), e->buf, want.size()));
  // WMM 1 and ESP air time 200 * 100 / 255 = 78 % for best effort: 2.
  EXPECT_EQ(3u, e->cls);
  // An element running past the end ends the walk: what came before is kept.
  Ap b(2, {kSsid, kRates, Bytes{45, 40, 0, 0}});
  ASSERT_EQ(1u, Add(b, 10));
  EXPECT_EQ(36u + kSsid.size() + kRates.size(), Entry(b)->len);
  ExpectClean();
}

// A hidden SSID or a beacon without rates is not cached; its entry is
// emptied and is the first to go.
TEST_F(RoamCache, HiddenOrRatelessBeaconsAreNotCached) {
  Ap good(1, {kSsid, kRates});
  ASSERT_EQ(1u, Add(good, 50));
  for (const Ap& bad : {Ap(2, {Ie(0, {}), kRates}), Ap(3, {kSsid}), Ap(4, {kRates})}) {
    EXPECT_EQ(0u, Add(bad, 90));
    EXPECT_EQ(nullptr, Entry(bad));
    EXPECT_EQ(0u, cache().e[cache().first].len) << "the emptied entry goes first";
  }
  ExpectClean();
}

// With 8 entries of the running scan, a ninth AP not above the lowest
// score is refused and one above it takes the lowest entry's place; in a
// later scan the oldest-scan entry with the lowest score goes, never one
// the running handoff has listed.
TEST_F(RoamCache, NinthApReplacesTheEntryThatGoesFirst) {
  cache().cur_cookie = 1;
  std::vector<Ap> aps;
  for (uint8_t i = 0; i < 9; ++i) aps.emplace_back(i + 1, std::vector<Bytes>{kSsid, kRates});
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(1u, Add(aps[i], 20 + 10 * i)) << i;
  EXPECT_EQ(8u, cache().count);
  EXPECT_EQ(0u, cache().first);
  EXPECT_EQ(20u, cache().min_score);
  EXPECT_EQ(0u, Add(aps[8], 20));
  EXPECT_EQ(nullptr, Entry(aps[8]));
  EXPECT_EQ(1u, Add(aps[8], 21));
  EXPECT_EQ(nullptr, Entry(aps[0]));
  EXPECT_EQ(&cache().e[0], Entry(aps[8]));
  // Same scan again: only a higher score counts.
  EXPECT_EQ(0u, Add(aps[8], 15));
  EXPECT_EQ(21u, Entry(aps[8])->score);
  EXPECT_EQ(1u, Add(aps[8], 99));
  EXPECT_EQ(99u, Entry(aps[8])->score);
  // A later scan: AP 2 (score 30) is now the oldest-scan lowest entry, but it is
  // listed for the running handoff; AP 3 (score 40) goes instead.
  cache().cur_cookie = 2;
  RunOn(WLAN_THREAD_RT, [&] {
    cache().list_in_use = 1;
    Ap& two = aps[1];
    two.se.score = 30;
    ASSERT_EQ(1u, _wlan_roam_save_candidate(r(), &two.se, 0));
  });
  EXPECT_EQ(2u, cache().e[1].flags & WLAN_ROAM_CACHE_F_LISTED);
  Ap fresh(0x40, {kSsid, kRates});
  EXPECT_EQ(1u, Add(fresh, 5));
  EXPECT_NE(nullptr, Entry(aps[1]));
  EXPECT_EQ(nullptr, Entry(aps[2]));
  // Re-seen in the later scan, an AP is parsed again in place.
  wlan_roam_cache_entry* before = Entry(aps[3]);
  EXPECT_EQ(1u, Add(aps[3], 1));
  EXPECT_EQ(before, Entry(aps[3]));
  EXPECT_EQ(2u, Entry(aps[3])->cookie);
  ExpectClean();
}

// The 8 element buffers are shared by the device: a second station's
// cache gets none while the first holds all 8.
TEST_F(RoamCache, ElementBuffersRunOut) {
  EXPECT_TRUE(Cmd(build_vdev_create(1, kVdevSta, 0, kSta2Mac)).empty());
  ASSERT_NE(nullptr, vdev(1)->roam_ctx);
  for (uint8_t i = 0; i < 8; ++i) ASSERT_EQ(1u, Add(Ap(i + 1, {kSsid, kRates}), 10 + i));
  Ap other(0x50, {kSsid, kRates});
  uint32_t rc = 1;
  RunOn(WLAN_THREAD_RT, [&] { rc = _wlan_roam_cnd_cache_add(vdev(1)->roam_ctx, &other.se, 50); });
  EXPECT_EQ(0u, rc);
  // A deleted entry gives its buffer back.
  RunOn(WLAN_THREAD_RT, [&] {
    EXPECT_EQ(1u, wlan_roam_ho_cache_delete_bssid(r(), Ap(1, {}).se.bssid));
    EXPECT_EQ(0u, wlan_roam_ho_cache_delete_bssid(r(), Ap(1, {}).se.bssid));
    rc = _wlan_roam_cnd_cache_add(vdev(1)->roam_ctx, &other.se, 50);
  });
  EXPECT_EQ(1u, rc);
  EXPECT_EQ(7u, cache().count);
  ExpectClean();
}

// RSSI categories with gap 5 and no margin: thresholds 30, 35, ... 100;
// the first threshold above the magnitude gives 14 - i.
TEST_F(RoamCache, RssiCategories) {
  const std::pair<uint32_t, uint32_t> cases[] = {{29, 14}, {30, 13}, {34, 13}, {35, 12}, {94, 1}, {95, 0}, {99, 0}, {101, 0}};
  for (auto [mag, cat] : cases) EXPECT_EQ(cat, wlan_roam_rssi_category(&r()->ho_cfg, mag)) << mag;
  wlan_roam_ho_cfg cfg = {};
  wlan_roam_ho_set_rssi_categories(&cfg, 0, 0);
  EXPECT_EQ(5u, cfg.cat_gap);
  EXPECT_EQ(100u, cfg.thresh[14]);
  ExpectClean();
}

// Saved candidates: RSSI magnitude from dB above -96 dBm, the SSID-differs
// bit; the sort orders by score, or, with score selection off, by
// category, class and RSSI; the walk skips tried candidates; an empty list
// has no best candidate.
TEST_F(RoamCache, SaveSortAndWalk) {
  EXPECT_EQ(nullptr, wlan_roam_ho_best_candidate(&r()->cnd_list));
  // (n, rssi units, score, elements)
  Ap a(1, {kSsid, kRates}, 2437, 66, 10);   // -30 dBm
  Ap b(2, {kSsid, kRates, kHtCap}, 2437, 40, 30);  // -56 dBm, class 1
  Ap c(3, {kSsid, kRates}, 2437, 38, 20);   // -58 dBm
  Ap d(4, {kSsid, kRates}, 2437, 100, 5);   // 4 above -96: magnitude 4
  for (Ap* x : {&a, &b, &c, &d}) ASSERT_EQ(1u, Add(*x, 1));
  RunOn(WLAN_THREAD_RT, [&] {
    for (Ap* x : {&a, &b, &c, &d}) ASSERT_EQ(1u, _wlan_roam_save_candidate(r(), &x->se, 7));
    EXPECT_EQ(0u, _wlan_roam_save_candidate(r(), &a.se, 7)) << "already listed";
  });
  wlan_roam_cnd_list& l = r()->cnd_list;
  ASSERT_EQ(4u, l.count);
  EXPECT_EQ(30u, l.c[0].rssi);
  EXPECT_EQ(56u, l.c[1].rssi);
  EXPECT_EQ(4u, l.c[3].rssi);
  EXPECT_EQ(1u, l.c[1].cls);
  EXPECT_NE(0u, l.c[0].flags & WLAN_ROAM_CND_F_SSID_DIFFERS);
  RunOn(WLAN_THREAD_RT, [&] { _wlan_roam_sort_candidates(r(), 0); });
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 0, 3}), std::vector<uint8_t>(l.order, l.order + 4));
  // Selection off: categories 13 (a), 8 (b), 8 (c), 14 (d); b's class wins over c.
  RunOn(WLAN_THREAD_RT, [&] {
    r()->score_params[0] = 0xffffffff;
    _wlan_roam_sort_candidates(r(), 0);
  });
  EXPECT_EQ(13u, l.c[0].rssi_cat);
  EXPECT_EQ(8u, l.c[2].rssi_cat);
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 1, 2}), std::vector<uint8_t>(l.order, l.order + 4));
  EXPECT_EQ(&l.c[3], wlan_roam_ho_best_candidate(&l));
  l.c[3].flags |= WLAN_ROAM_CND_F_TRIED;
  l.c[0].flags |= WLAN_ROAM_CND_F_TRIED;
  EXPECT_EQ(&l.c[1], wlan_roam_ho_next_candidate(&l));
  // Delete: the last entry takes the slot; the order waits for the next sort.
  RunOn(WLAN_THREAD_RT, [&] { wlan_roam_cnd_list_delete_entry_bssid(&l, b.se.bssid); });
  EXPECT_EQ(3u, l.count);
  EXPECT_EQ(0, memcmp(d.se.bssid, l.c[1].bssid, 6));
  RunOn(WLAN_THREAD_RT, [&] { wlan_roam_ho_clear_candidates(&l); });
  EXPECT_EQ(nullptr, wlan_roam_ho_best_candidate(&l));
  EXPECT_EQ(nullptr, wlan_roam_ho_next_candidate(&l));
  ExpectClean();
}

// Estimated service parameters: short elements set their status; the air
// time of category 1 (else 2, 3, 0) in percent.
TEST(RoamEsp, AirTime) {
  uint32_t st = 0, params[3] = {};
  const uint8_t two[] = {0x01, 200};
  EXPECT_EQ(0u, wlan_roam_parse_esp(two, 2, &st, nullptr));
  EXPECT_EQ(0x8000u, st);
  const uint8_t be_bk[] = {0x00, 100, 4, 0x61, 51, 2};  // AC 0 100, AC 1 51 (window code 3: 6)
  st = 0;
  EXPECT_EQ(20u, wlan_roam_parse_esp(be_bk, 6, &st, params));
  EXPECT_EQ(0u, st);
  EXPECT_EQ(51u, params[0]);
  EXPECT_EQ(100u, params[1]);
  EXPECT_EQ(6u, params[2]);
  const uint8_t vo[] = {0x03, 255, 0};
  EXPECT_EQ(100u, wlan_roam_parse_esp(vo, 3, &st, nullptr));
}
