// Roam-scan candidates: a beacon or probe response turned into a candidate
// record, its security and SSID checks, the eligibility codes in order, and
// the scores. Frames are built here from 802.11 element layouts; codes,
// cipher and AKM bits, factors and percents are the values the design gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "tests/support/roam_score.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {
// The vdev is created with this address, and EligibilityCodesInOrder uses it again as a BSSID to
// get the own-vdev refusal.
constexpr uint8_t kStaMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
// Same bytes as Bssid(1). The RoamCheck tests make this the current AP, so their other candidates
// use different last bytes (4, 5 and 7).
constexpr uint8_t kAp1[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};

using Bytes = std::vector<uint8_t>;
// The length byte is taken from the body, so it always agrees with it for bodies up to 255 bytes.
// An element that must lie about its length is written out as raw bytes instead, such as {0, 8,
// 'n', 'e'}.
Bytes Ie(uint8_t id, Bytes body) {
  Bytes e;
  e.reserve(2 + body.size());
  e.push_back(id);
  e.push_back((uint8_t)body.size());
  for (uint8_t b : body) e.push_back(b);
  return e;
}
// The 256 bytes are only reserved capacity, not a limit; longer results still grow.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  out.reserve(256);
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Suite(uint8_t oui0, uint8_t oui1, uint8_t oui2, uint8_t t) { return {oui0, oui1, oui2, t}; }
// Suites under the 802.11 OUI 00-0f-ac; the WPA element needs 00-50-f2 and calls Suite directly.
Bytes Ieee(uint8_t t) { return Suite(0x00, 0x0f, 0xac, t); }
// RSN element: version, group cipher, pairwise list, AKM list, capabilities.
Bytes Rsn(uint16_t version, uint8_t group, std::vector<uint8_t> pairwise, std::vector<uint8_t> akms, uint16_t caps) {
  Bytes b;
  b.reserve(64);
  auto put = [&b](const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); };
  b.push_back((uint8_t)version);
  b.push_back((uint8_t)(version >> 8));
  put(Ieee(group));
  // Suite counts are 16-bit little-endian. The high byte is fixed at 0, so a list may hold up to
  // 255 suites. The count always matches the list here; cases with a false count build the element
  // by hand with Cat.
  b.push_back((uint8_t)pairwise.size());
  b.push_back(0);
  for (uint8_t x : pairwise) put(Ieee(x));
  b.push_back((uint8_t)akms.size());
  b.push_back(0);
  for (uint8_t x : akms) put(Ieee(x));
  // Capabilities go low byte first: 0x80 is MFP capable and 0x40 MFP required, so 0xc0 sets both.
  b.push_back((uint8_t)caps);
  b.push_back((uint8_t)(caps >> 8));
  return Ie(48, b);
}
const Bytes kSsid = Ie(0, {'n', 'e', 't'});
const Bytes kRates = Ie(1, {0x82, 0x84, 0x8b, 0x96});
// CCMP for group and pairwise, the PSK AKM and no MFP bits: the element that satisfies the default
// profile in Ctx.
const Bytes kRsnPsk = Rsn(1, 4, {4}, {2}, 0);

// A management frame (`fc0`) from `bssid` with the privacy bit as given.
Bytes Frame(const uint8_t* bssid, const std::vector<Bytes>& ies, uint8_t fc0 = 0x80, bool privacy = true) {
  // 24 bytes of management header, then 12 of fixed fields: timestamp (8), beacon interval (2) and
  // capabilities (2). The elements therefore start at offset 36.
  Bytes f(24 + 12, 0);
  f[0] = fc0;
  for (int i = 4; i < 10; ++i) f[i] = 0xff;
  memcpy(&f[10], bssid, 6);
  memcpy(&f[16], bssid, 6);
  // Offset 34 is the low capability byte (24 + 8 + 2). Bit 0 is ESS and 0x10 is privacy, which the
  // open-network cases clear.
  f[34] = privacy ? 0x11 : 0x01;
  for (const Bytes& e : ies) f.insert(f.end(), e.begin(), e.end());
  return f;
}
Bytes Bssid(uint8_t n) { return {0x02, 0xaa, 0xbb, 0xcc, 0xdd, n}; }

// A roam context with a WPA2-PSK/CCMP profile for "net" and no vdev.
struct Ctx {
  // Value-initialised, so whatever the constructor leaves alone is zero: no vdev, no lists and
  // zero score parameters. Tests that need weights set them first.
  wlan_roam_vdev r{};
  Ctx() {
    r.profile.ssid_len = 3;
    memcpy(r.profile.ssid, "net", 3);
    // The same bits the RSN parser produces: AKM 2 (PSK) becomes 0x20 and cipher 4 (CCMP) becomes
    // 0x8.
    r.profile.authmode = 0x20;
    r.profile.ucast_cipher = 0x8;
    r.profile.mcast_cipher = 0x8;
  }
};
// rssi is a magnitude above -96 dBm, so the default 50 stands for -46 dBm. Callers that think in
// dBm pass 96 minus the magnitude, for example 96 - 50 for -50 dBm.
uint32_t Parse(wlan_roam_vdev* r, const Bytes& f, wlan_roam_cnd_rec* rec, uint32_t freq = 2437, uint32_t rssi = 50) {
  return wlan_roam_parse_candidate(r, f.data(), (uint32_t)f.size(), freq, rssi, rec);
}
}  // namespace

// The parse keeps beacons and probe responses from a nonzero BSSID with an
// SSID on a known channel: DS parameter set first, then HT operation, then
// the scan channel.
TEST(RoamSelect, ParseCandidateRefusesAndPicksTheChannel) {
  Ctx c;
  // In the table below, the HT operation body is 22 bytes of 0x24, so its first byte, the primary
  // channel, reads 36 and must win over channel 6 from the 2437 MHz scan. The DS case likewise
  // gives 11 instead of 6. With frequency 0 and neither element there is no channel to fall back
  // on, and the frame is refused.
  const Bytes b = Bssid(1);
  const Bytes zero(6, 0);
  struct Case {
    const char* name;
    Bytes frame;
    uint32_t freq;
    uint32_t ok;
    uint8_t chan;
  } const cases[] = {
      {"beacon, scan channel", Frame(b.data(), {kSsid}), 2437, 1, 6},
      {"probe response, DS set", Frame(b.data(), {kSsid, Ie(3, {11})}, 0x50), 2437, 1, 11},
      {"HT operation", Frame(b.data(), {kSsid, Ie(61, Bytes(22, 0x24))}), 2437, 1, 36},
      {"authentication", Frame(b.data(), {kSsid}, 0xb0), 2437, 0, 0},
      {"data frame", Frame(b.data(), {kSsid}, 0x88), 2437, 0, 0},
      {"zero BSSID", Frame(zero.data(), {kSsid}), 2437, 0, 0},
      {"no SSID", Frame(b.data(), {kRates}), 2437, 0, 0},
      {"SSID past the end", Frame(b.data(), {{0, 8, 'n', 'e'}}), 2437, 0, 0},
      {"SSID of 33 bytes", Frame(b.data(), {Ie(0, Bytes(33, 'a'))}), 2437, 0, 0},
      {"no channel", Frame(b.data(), {kSsid}), 0, 0, 0},
  };
  // The record is left uninitialised on purpose of scope: its channel is read only after a
  // successful parse.
  for (const Case& k : cases) {
    wlan_roam_cnd_rec rec;
    EXPECT_EQ(k.ok, Parse(&c.r, k.frame, &rec, k.freq)) << k.name;
    if (k.ok) {
      EXPECT_EQ(k.chan, rec.chan) << k.name;
    }
  }
  // A frame shorter than header and fixed fields.
  wlan_roam_cnd_rec rec;
  // The buffer really holds 36 bytes but the parser is told 30, so the refusal has to come from
  // the length argument.
  const Bytes f = Frame(b.data(), {});
  EXPECT_EQ(0u, wlan_roam_parse_candidate(&c.r, f.data(), 30, 2437, 50, &rec));
}

// RSN suites map to the internal bits; at most 4 pairwise ciphers and 5 AKMs
// are taken; version 2 and lists that run past the element are refused.
TEST(RoamSelect, RsnElementParse) {
  // Expected values are internal bits, not suite numbers. Group 2 gives 0x4, pairwise 2 and 4 give
  // 0x4 | 0x8 = 0xc, and AKMs 1 and 4 give 0x10 | 0x2000 = 0x2010. Cipher 12 maps to 0x200 as a
  // group cipher but 0x800 as a pairwise one, so the two roles cannot share one mapping. In the
  // limit cases the surplus suite differs from the rest: a fifth pairwise cipher taken by mistake
  // would turn 0x8 into 0xc.
  struct Case {
    const char* name;
    Bytes ie;
    uint32_t status, group, pairwise, akm;
    uint8_t mfpc, mfpr;
  } const cases[] = {
      {"psk ccmp", kRsnPsk, WLAN_ROAM_RSN_OK, 0x8, 0x8, 0x20, 0, 0},
      {"tkip+ccmp, 802.1X+FT-PSK, mfpc", Rsn(1, 2, {2, 4}, {1, 4}, 0x80), WLAN_ROAM_RSN_OK, 0x4, 0xc, 0x2010, 1, 0},
      {"gcmp-256 group, SAE, mfpr", Rsn(1, 9, {9}, {8}, 0xc0), WLAN_ROAM_RSN_OK, 0x100, 0x100, 0x800000, 1, 1},
      {"cipher 12 group vs pairwise", Rsn(1, 12, {12}, {18}, 0), WLAN_ROAM_RSN_OK, 0x200, 0x800, 0x400000, 0, 0},
      {"five pairwise, fifth dropped", Rsn(1, 4, {4, 4, 4, 4, 2}, {2}, 0), WLAN_ROAM_RSN_OK, 0x8, 0x8, 0x20, 0, 0},
      {"six AKMs, sixth dropped", Rsn(1, 4, {4}, {2, 2, 2, 2, 2, 8}, 0), WLAN_ROAM_RSN_OK, 0x8, 0x8, 0x20, 0, 0},
      {"version 2", Rsn(2, 4, {4}, {2}, 0), WLAN_ROAM_RSN_VERSION, 0, 0, 0, 0, 0},
      {"one byte", Ie(48, {1}), WLAN_ROAM_RSN_SHORT, 0, 0, 0, 0, 0},
      // Counts that claim more suites than the element holds.
      {"pairwise count 5, one suite", Cat({Ie(48, Cat({{1, 0}, Ieee(4), {5, 0}, Ieee(4)}))}), WLAN_ROAM_RSN_SHORT, 0, 0, 0, 0, 0},
      {"AKM count 255, one suite", Ie(48, Cat({{1, 0}, Ieee(4), {1, 0}, Ieee(4), {255, 0}, Ieee(2)})), WLAN_ROAM_RSN_SHORT, 0, 0,
       0, 0, 0},
      {"PMKID count past the end", Ie(48, Cat({{1, 0}, Ieee(4), {1, 0}, Ieee(4), {1, 0}, Ieee(2), {0, 0}, {4, 0}, Bytes(16, 0)})),
       WLAN_ROAM_RSN_SHORT, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    wlan_roam_rsn_info s;
    // No buffer size is passed, so the element's own length byte is the only bound the parser has.
    // The PMKID case claims 4 entries (64 bytes) while 16 are present.
    wlan_roam_parse_rsn_ie(k.ie.data(), &s);
    EXPECT_EQ(k.status, s.status) << k.name;
    // For a refused element only the status is compared; the zeros in those rows are not checked.
    if (k.status != WLAN_ROAM_RSN_OK) continue;
    EXPECT_EQ(k.group, s.group_cipher) << k.name;
    EXPECT_EQ(k.pairwise, s.pairwise) << k.name;
    EXPECT_EQ(k.akm, s.akm) << k.name;
    EXPECT_EQ(k.mfpc, s.mfp_capable) << k.name;
    EXPECT_EQ(k.mfpr, s.mfp_required) << k.name;
  }
  // The group management cipher after an empty PMKID list.
  wlan_roam_rsn_info s;
  // The optional fields are positional: the group management cipher can be found only after the
  // capabilities and the 2-byte PMKID count, even when that count is 0. Suite type 6 becomes 0x10.
  const Bytes bip = Ie(48, Cat({{1, 0}, Ieee(4), {1, 0}, Ieee(4), {1, 0}, Ieee(6), {0x80, 0}, {0, 0}, Ieee(6)}));
  wlan_roam_parse_rsn_ie(bip.data(), &s);
  EXPECT_EQ(0x10u, s.mgmt_cipher);
}

// The match against a WPA2-PSK/CCMP profile: ciphers, AKMs, the MFP rules,
// WPA when there is no RSN element, and adaptive FT.
TEST(RoamSelect, RsnMatchAgainstTheProfile) {
  const Bytes b = Bssid(2);
  // WPA element: OUI 00-50-f2 type 1, version 1, TKIP as group cipher, one TKIP pairwise suite and
  // one PSK AKM. It matches a profile of authmode 0x80 with both ciphers 0x4, a different authmode
  // bit from the 0x20 of RSN PSK.
  const Bytes wpa_psk = Ie(221, Cat({{0x00, 0x50, 0xf2, 1, 1, 0}, Suite(0, 0x50, 0xf2, 2), {1, 0}, Suite(0, 0x50, 0xf2, 2), {1, 0},
                                     Suite(0, 0x50, 0xf2, 2)}));
  const Bytes aft = Ie(221, {0x00, 0x40, 0x96, 0x2c, 0, 0, 1});
  // The mfp column is written to the profile's flags, where 4 means this side wants MFP. The
  // privacy column sets the frame's capability bit, which alone makes an open profile refuse an AP
  // without any security element.
  struct Case {
    const char* name;
    std::vector<Bytes> ies;
    uint32_t authmode, ucast, mcast, mfp;
    bool privacy;
    uint32_t match;
  } const cases[] = {
      {"psk", {kSsid, kRsnPsk}, 0x20, 0x8, 0x8, 0, true, 1},
      {"version 2", {kSsid, Rsn(2, 4, {4}, {2}, 0)}, 0x20, 0x8, 0x8, 0, true, 0},
      {"SAE only AP", {kSsid, Rsn(1, 4, {4}, {8}, 0)}, 0x20, 0x8, 0x8, 0, true, 0},
      {"TKIP only AP", {kSsid, Rsn(1, 2, {2}, {2}, 0)}, 0x20, 0x8, 0x8, 0, true, 0},
      {"we want MFP, AP not capable", {kSsid, kRsnPsk}, 0x20, 0x8, 0x8, 4, true, 0},
      {"we want MFP, AP capable", {kSsid, Rsn(1, 4, {4}, {2}, 0x80)}, 0x20, 0x8, 0x8, 4, true, 1},
      {"AP requires MFP, we do not", {kSsid, Rsn(1, 4, {4}, {2}, 0xc0)}, 0x20, 0x8, 0x8, 0, true, 0},
      {"MFP on, no RSN element", {kSsid}, 0x20, 0x8, 0x8, 4, true, 0},
      {"both sides in 0x4020 (PSK vs PSK-SHA256)", {kSsid, Rsn(1, 4, {4}, {6}, 0)}, 0x20, 0x8, 0x8, 0, true, 1},
      {"WPA-PSK TKIP", {kSsid, wpa_psk}, 0x80, 0x4, 0x4, 0, true, 1},
      {"open profile, open AP", {kSsid}, 0x1, 0x1, 0x1, 0, false, 1},
      {"open profile, privacy AP", {kSsid}, 0x1, 0x1, 0x1, 0, true, 0},
      {"adaptive FT, FT-PSK profile, FT-PSK AP", {kSsid, Rsn(1, 4, {4}, {4}, 0), aft}, 0x2000, 0x8, 0x8, 0, true, 1},
      {"adaptive FT, FT-PSK profile, PSK AP", {kSsid, Rsn(1, 4, {4}, {2}, 0), aft}, 0x2000, 0x8, 0x8, 0, true, 0},
  };
  for (const Case& k : cases) {
    // A new context for each case, so no profile or flag carries over.
    Ctx c;
    c.r.profile.authmode = k.authmode;
    c.r.profile.ucast_cipher = k.ucast;
    c.r.profile.mcast_cipher = k.mcast;
    c.r.profile.flags = k.mfp;
    wlan_roam_cnd_rec rec;
    const Bytes f = Frame(b.data(), k.ies, 0x80, k.privacy);
    // The parse has to succeed even where no match is expected: security is judged by
    // wlan_roam_rsn_match, and a version 2 RSN element still yields a candidate record.
    ASSERT_EQ(1u, Parse(&c.r, f, &rec)) << k.name;
    EXPECT_EQ(k.match, wlan_roam_rsn_match(&c.r, &rec)) << k.name;
  }
}

// FILS realm hashes and the OWE-transition SSID are read only inside their
// elements: a count or length that runs past the element fails the check.
TEST(RoamSelect, FilsAndOweFieldsStayInsideTheirElements) {
  // The information field is two bytes, low byte first. Bits 3 to 5 count the realm hashes (0x08
  // is one, 0x10 two, 0x38 seven), 0x80 announces a 2-byte cache identifier and bit 8 the HESSID.
  // The optional fields come before the hashes and must be skipped: several cases put our hash
  // value inside them, where it must not count. An element with no hashes matches any realm.
  const uint8_t hash[2] = {0x12, 0x34};
  struct Fils {
    const char* name;
    Bytes ie;
    uint32_t match;
  } const fils[] = {
      {"no hashes", Ie(240, {0x00, 0x00}), 1},
      {"one hash, ours", Ie(240, {0x08, 0x00, 0x12, 0x34}), 1},
      {"two hashes, second ours", Ie(240, {0x10, 0x00, 0x55, 0x55, 0x12, 0x34}), 1},
      {"one hash, another", Ie(240, {0x08, 0x00, 0x55, 0x55}), 0},
      {"cache id then our hash", Ie(240, {0x88, 0x00, 0x12, 0x34, 0x12, 0x34}), 1},
      {"cache id then another", Ie(240, {0x88, 0x00, 0x12, 0x34, 0x55, 0x55}), 0},
      {"seven hashes, one present", Ie(240, {0x38, 0x00, 0x12, 0x34}), 0},
      {"cache id leaves no room", Ie(240, {0x88, 0x00, 0x12, 0x34}), 0},
      // Information bit 8: a 6-byte HESSID before the realm hashes.
      {"HESSID then our hash", Ie(240, {0x08, 0x01, 0x12, 0x34, 0, 0, 0, 0, 0x12, 0x34}), 1},
      {"HESSID holding our hash, then another", Ie(240, {0x08, 0x01, 0x12, 0x34, 0, 0, 0, 0, 0x55, 0x55}), 0},
      {"HESSID leaves no room", Ie(240, {0x08, 0x01, 0x12, 0x34, 0, 0, 0, 0}), 0},
      {"info field short", Ie(240, {0x08}), 0},
  };
  for (const Fils& k : fils) EXPECT_EQ(k.match, wlan_roam_fils_realm_match(k.ie.data(), hash)) << k.name;

  // OUI 50-6f-9a, type 0x1c, then the 6-byte BSSID of the other network. Each case appends the
  // SSID length, the SSID and, optionally, a band byte and a channel byte.
  const Bytes head = {0x50, 0x6f, 0x9a, 0x1c, 2, 0xaa, 0xbb, 0xcc, 0xdd, 0x09};
  struct Owe {
    const char* name;
    Bytes ie;
    uint32_t ok;
    uint32_t ssid_len, chan;
  } const owe[] = {
      {"ssid, band and channel", Ie(221, Cat({head, {3, 'n', 'e', 't', 81, 6}})), 1, 3, 6},
      {"ssid only", Ie(221, Cat({head, {3, 'n', 'e', 't'}})), 1, 3, 0},
      {"length past the element", Ie(221, Cat({head, {9, 'n', 'e', 't'}})), 0, 0, 0},
      {"length 33", Ie(221, Cat({head, {33}, Bytes(33, 'a')})), 0, 0, 0},
      {"no length byte", Ie(221, head), 0, 0, 0},
  };
  for (const Owe& k : owe) {
    const uint8_t* s = nullptr;
    uint32_t l = 0, ch = 0;
    ASSERT_EQ(k.ok, wlan_roam_owe_ssid(k.ie.data(), &s, &l, &ch)) << k.name;
    // On failure the SSID pointer may still be null, so the comparisons below must not run.
    if (!k.ok) continue;
    EXPECT_EQ(k.ssid_len, l) << k.name;
    EXPECT_EQ(0, memcmp(s, "net", 3)) << k.name;
    EXPECT_EQ(k.chan, ch) << k.name;
  }
}

// The RSSI-and-load factors at their band edges.
TEST(RoamSelect, RssiAndCongestionFactors) {
  // The factor falls by 2 per dB from -55 to -60, by 3 to -70, by 4 to -80 and by 2 to -90, where
  // it reaches 0. For example, -71 dBm gives 60 - 4 = 56.
  const std::pair<int32_t, uint32_t> rssi[] = {{-40, 100}, {-55, 100}, {-56, 98}, {-60, 90}, {-61, 87}, {-70, 60},
                                               {-71, 56},  {-80, 20},  {-81, 18}, {-90, 0},  {-91, 0}};
  for (auto [dbm, f] : rssi) EXPECT_EQ(f, wlan_roam_rssi_factor(dbm)) << dbm;
  // The bands differ by frequency. At 2412 MHz the factor drops from 980 at 10 % by 13 per
  // percent, so 69 % gives 980 - 59 x 13 = 213. At 5180 MHz it drops by 16 per percent, so 79 %
  // gives 680 - 29 x 16 = 216. Both stay at 1000 below their band and reach 200 at its upper edge.
  struct Cong {
    uint32_t freq, pcnt, f;
  } const cong[] = {{2412, 9, 1000}, {2412, 10, 980}, {2412, 69, 213}, {2412, 70, 200},
                    {5180, 29, 1000}, {5180, 50, 680}, {5180, 79, 216}, {5180, 80, 200}};
  for (const Cong& k : cong) EXPECT_EQ(k.f, wlan_roam_cong_factor(k.freq, k.pcnt)) << k.freq << " " << k.pcnt;
  // Score = RSSI factor x weight + congestion factor x weight / 10.
  Ctx c;
  c.r.score_params[WLAN_ROAM_SP_W_RSSI] = 20;
  c.r.score_params[WLAN_ROAM_SP_W_CONG] = 25;
  // -56 dBm is passed as 40. The sum is 98 x 20 = 1960 plus 980 x 25 / 10 = 2450, together 4410.
  EXPECT_EQ(98u * 20 + 980u * 25 / 10, wlan_roam_rssi_cu_score(&c.r, 96 - 56, 10, 2412, 0, nullptr));
}

// Weighted score terms: RSSI buckets, congestion slots, OCE WAN slots, and
// the switch that turns scoring off.
TEST(RoamSelect, WeightedScoreTerms) {
  // One context serves the whole test, so the parameters add up from section to section.
  Ctx c;
  uint32_t* p = c.r.score_params;
  p[WLAN_ROAM_SP_W_RSSI] = 20;
  test_roam::SetRssiBuckets(p);
  // Between good and best: n = 4, step 5; between bad and good: n = 3, step 17.
  const std::pair<int32_t, uint32_t> buckets[] = {{-50, 2000}, {-55, 1900}, {-60, 1800}, {-70, 1600},
                                                  {-75, 920},  {-80, 600},  {-90, 600}};
  // A score is the weight 20 times a percent. -55 dBm is one step below the best: 20 x 95 = 1900.
  // -75 dBm is two steps of 17 below the 80 of -70 dBm: 20 x 46 = 920. Below the bad level the
  // score stays at 20 x 30 = 600.
  for (auto [dbm, s] : buckets) EXPECT_EQ(s, wlan_roam_rssi_bucket_score(&c.r, dbm)) << dbm;
  // A zero bad bucket switches the whole term off, even for an RSSI that scored 1800 just above.
  p[WLAN_ROAM_SP_BAD_BUCKET] = 0;
  EXPECT_EQ(0u, wlan_roam_rssi_bucket_score(&c.r, -60));

  // Congestion: 4 slots of 25 %, percents 10 (default) 40 30 20 10.
  p[WLAN_ROAM_SP_W_CONG] = 10;
  p[WLAN_ROAM_SP_CONG_SLOTS] = 4;
  // Percents are packed four to a word from the low byte up, the default first; the fourth slot's
  // percent therefore spills into the next word.
  p[WLAN_ROAM_SP_CONG_PCNT] = 10 | 40 << 8 | 30 << 16 | 20u << 24;
  p[WLAN_ROAM_SP_CONG_PCNT + 1] = 10;
  // Load 0 falls in the first slot (10 x 40 = 400) and 25 opens the second (10 x 30 = 300). Load
  // 100 divides to index 4 and has to be held to the last slot. With a last argument of 2 or 0 the
  // load is ignored and the default 10 % gives 100.
  EXPECT_EQ(400u, wlan_roam_cong_slot_score(&c.r, 0, 1));
  EXPECT_EQ(300u, wlan_roam_cong_slot_score(&c.r, 25, 1));
  EXPECT_EQ(100u, wlan_roam_cong_slot_score(&c.r, 100, 1));
  EXPECT_EQ(100u, wlan_roam_cong_slot_score(&c.r, 10, 2));
  EXPECT_EQ(100u, wlan_roam_cong_slot_score(&c.r, 10, 0));
  p[WLAN_ROAM_SP_CONG_SLOTS] = 0;
  EXPECT_EQ(0u, wlan_roam_cong_slot_score(&c.r, 10, 1));

  // OCE WAN: 4 slots of 4 codes; percents 50 (default) 60 70 80 90.
  p[WLAN_ROAM_SP_W_OCE] = 2;
  p[WLAN_ROAM_SP_OCE_SLOTS] = 4;
  p[WLAN_ROAM_SP_OCE_PCNT] = 50 | 60 << 8 | 70 << 16 | 80u << 24;
  p[WLAN_ROAM_SP_OCE_PCNT + 1] = 90;
  // Wraps attributes (id, length, body) in the vendor element 50-6f-9a type 0x16. Attribute 103
  // carries the WAN code in its low four bits, so 0x50 is code 0.
  auto mbo = [](Bytes attrs) { return Ie(221, Cat({{0x50, 0x6f, 0x9a, 0x16}, attrs})); };
  struct Oce {
    const char* name;
    Bytes ie;
    uint32_t score;
  } const oce[] = {
      {"code 0", mbo({103, 1, 0x50}), 0},
      {"code 3", mbo({103, 1, 0x03}), 0},
      {"code 4", mbo({103, 1, 0x04}), 120},
      {"code 15", mbo({103, 1, 0x0f}), 160},
      {"attribute after another", mbo({1, 1, 0, 103, 1, 0x08}), 140},
      {"no attribute", mbo({1, 1, 0}), 100},
      {"attribute length 2", mbo({103, 2, 0x08, 0}), 100},
      {"attribute past the element", mbo({103, 5, 0x08}), 100},
  };
  // Code 4 gives 2 x 60 = 120, code 8 gives 140 and code 15 gives 160, while codes 0 to 3 give 0.
  // A missing or malformed attribute is not the same as a low code: it earns the default 2 x 50 =
  // 100.
  for (const Oce& k : oce) EXPECT_EQ(k.score, wlan_roam_oce_wan_score(&c.r, k.ie.data())) << k.name;
  // A null element, for an AP that sent none, also earns the default.
  EXPECT_EQ(100u, wlan_roam_oce_wan_score(&c.r, nullptr));

  // Scoring off: every candidate scores 0.
  const Bytes b = Bssid(3);
  const Bytes f = Frame(b.data(), {kSsid, Ie(45, Bytes(26, 0xff))});
  wlan_roam_cnd_rec rec;
  ASSERT_EQ(1u, Parse(&c.r, f, &rec, 2437, 96 - 50));
  p[WLAN_ROAM_SP_PARAM] = WLAN_ROAM_SCORE_OFF;
  EXPECT_EQ(0u, wlan_roam_calculate_roamable_ap_score(&c.r, &rec));
  // Only a nonzero total is asked for, since it sums several terms whose values are checked
  // separately above.
  p[WLAN_ROAM_SP_PARAM] = 0;
  EXPECT_GT(wlan_roam_calculate_roamable_ap_score(&c.r, &rec), 0u);
}

namespace {
class RoamCheck : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
    EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac)).empty());
    ASSERT_NE(nullptr, r());
    RunOn(WLAN_THREAD_RT, [] {
      wlan_roam_vdev* x = r();
      x->profile.ssid_len = 3;
      memcpy(x->profile.ssid, "net", 3);
      x->profile.authmode = 0x20;
      x->profile.ucast_cipher = 0x8;
      x->profile.mcast_cipher = 0x8;
      // Scoring is off, so these tests see only the verdicts of the checks.
      x->score_params[WLAN_ROAM_SP_PARAM] = WLAN_ROAM_SCORE_OFF;
    });
  }
  void TearDown() override {
    // This has to come before the base teardown: the cache is emptied and the vdev stops pointing
    // at the test's own channel while both still exist.
    RunOn(WLAN_THREAD_RT, [] {
      wlan_roam_ho_cache_clear(r());
      vdev(0)->chan = saved_chan_;
    });
    E2EWmi::TearDown();
  }
  static wlan_roam_vdev* r() { return vdev(0)->roam_ctx; }
  // Parse and check share one visit to the thread because the record lives on that lambda's stack.
  // If the parse refuses the frame, 0 is returned and the caller's code is left as it was.
  static uint32_t Check(const Bytes& f, uint32_t* code, uint32_t freq = 2437) {
    uint32_t rc = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_roam_cnd_rec rec;
      if (!Parse(r(), f, &rec, freq)) return;
      rc = wlan_roam_check_candidate(r(), &rec, 1);
      *code = rec.code;
    });
    return rc;
  }
  // Static, so that TearDown's lambda can use it without capturing the fixture.
  static inline wlan_vdev_chan* saved_chan_ = nullptr;
};
}  // namespace

// The eligibility codes, first failing check first; an eligible AP enters
// the cache and its channel the learned channel bitmap.
TEST_F(RoamCheck, EligibilityCodesInOrder) {
  // Static because the vdev keeps a pointer to it until TearDown, which runs after this function
  // has returned.
  static wlan_vdev_chan home{};
  memcpy(home.bssid, kAp1, 6);
  home.mhz = 2412;
  const Bytes blocked = Bssid(7), own(kStaMac, kStaMac + 6), other = Bssid(4);
  RunOn(WLAN_THREAD_RT, [&] {
    saved_chan_ = vdev(0)->chan;
    vdev(0)->chan = &home;
    memcpy(r()->block_list[0], blocked.data(), 6);
    r()->block_count = 1;
  });
  // Attribute 4 of the 50-6f-9a type 0x16 element, one byte long: association disallowed.
  const Bytes disallowed = Ie(221, {0x50, 0x6f, 0x9a, 0x16, 4, 1, 1});
  struct Case {
    const char* name;
    Bytes frame;
    uint32_t code;
  } const cases[] = {
      // The block list comes before the SSID and the security checks.
      {"blocked, other SSID, open", Frame(blocked.data(), {Ie(0, {'x'})}, 0x80, false), WLAN_ROAM_EC_BLOCKED},
      {"other SSID, open", Frame(other.data(), {Ie(0, {'x'})}, 0x80, false), WLAN_ROAM_EC_SSID_DIFFERS},
      {"current AP", Frame(kAp1, {kSsid, kRsnPsk}), WLAN_ROAM_EC_CURRENT_AP},
      {"open AP", Frame(other.data(), {kSsid}, 0x80, false), WLAN_ROAM_EC_RSN_MISMATCH},
      {"RSN version 2", Frame(other.data(), {kSsid, Rsn(2, 4, {4}, {2}, 0)}), WLAN_ROAM_EC_RSN_MISMATCH},
      {"own vdev address", Frame(own.data(), {kSsid, kRsnPsk}), WLAN_ROAM_EC_OWN_VDEV},
      {"association disallowed", Frame(other.data(), {kSsid, kRsnPsk, disallowed}), WLAN_ROAM_EC_ASSOC_DISALLOWED},
      {"eligible", Frame(other.data(), {kSsid, kRates, kRsnPsk, Ie(3, {11})}), WLAN_ROAM_EC_ELIGIBLE},
  };
  // Frames that fail more than one check prove the order: the blocked one also has a foreign SSID
  // and no security, yet reports only the block.
  for (const Case& k : cases) {
    uint32_t code = 0;
    const uint32_t ok = Check(k.frame, &code);
    EXPECT_EQ(k.code, code) << k.name;
    EXPECT_EQ(k.code == WLAN_ROAM_EC_ELIGIBLE ? 1u : 0u, ok) << k.name;
  }
  RunOn(WLAN_THREAD_RT, [&] {
    EXPECT_NE(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, other.data()));
    EXPECT_EQ(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, blocked.data()));
    // Bit 11 comes from the DS parameter set of the eligible frame, although it was heard on 2437
    // MHz (channel 6).
    EXPECT_TRUE(r()->chan_bitmap[0] & 1u << 11);
  });
  // The invoke's home-BSSID allowance lets the current AP through.
  RunOn(WLAN_THREAD_RT, [] { r()->ctrl |= WLAN_ROAM_CTRL_HOME_ALLOWED; });
  uint32_t code = 0;
  EXPECT_EQ(1u, Check(Frame(kAp1, {kSsid, kRates, kRsnPsk}), &code));
  // The allowance is a flag in the shared context and would let the current AP through in later
  // checks.
  RunOn(WLAN_THREAD_RT, [] { r()->ctrl &= ~WLAN_ROAM_CTRL_HOME_ALLOWED; });
  ExpectClean();
}

// With an allow list the SSID must be on it (code 6); an OWE profile learns
// the channel of a matching OWE-transition SSID even when the open SSID fails.
TEST_F(RoamCheck, SsidAllowListAndOweTransition) {
  // The list holds only "home" while the profile's SSID is "net", so a frame that fits the profile
  // in every respect is still refused.
  RunOn(WLAN_THREAD_RT, [] {
    r()->ssid_count = 1;
    r()->ssid_list[0].len = 4;
    memcpy(r()->ssid_list[0].ssid, "home", 4);
  });
  uint32_t code = 0;
  const Bytes b = Bssid(5);
  EXPECT_EQ(0u, Check(Frame(b.data(), {kSsid, kRsnPsk}), &code));
  EXPECT_EQ(WLAN_ROAM_EC_SSID_NOT_ALLOWED, code);
  // Bit 22 is 0x400000, the bit that AKM 18 (OWE) maps to in the RSN parse.
  RunOn(WLAN_THREAD_RT, [] { r()->profile.authmode |= 1u << 22; });
  // The hidden SSID "home" (length 4) is on the allow list; 115 is the band byte and 40 the
  // channel.
  const Bytes owe = Ie(221, {0x50, 0x6f, 0x9a, 0x1c, 2, 0xaa, 0xbb, 0xcc, 0xdd, 0x06, 4, 'h', 'o', 'm', 'e', 115, 40});
  EXPECT_EQ(0u, Check(Frame(b.data(), {Ie(0, {'o', 'p', 'e', 'n'}), owe}, 0x80, false), &code));
  EXPECT_EQ(WLAN_ROAM_EC_SSID_NOT_ALLOWED, code);
  // Channel 40 is bit 8 of the second bitmap word. It can only come from the OWE element, as the
  // frame itself was heard on channel 6; the AP stays refused and only its partner's channel is
  // learned.
  RunOn(WLAN_THREAD_RT, [] { EXPECT_TRUE(r()->chan_bitmap[1] & 1u << (40 - 32)); });
  ExpectClean();
}
