// The supplicant's key arithmetic: key lengths and the PTK layout per AKM
// and cipher, the PTK by the IEEE 802.11 PRF and KDF (rebuilt here over
// OpenSSL's HMAC), the EAPOL-Key MIC of each descriptor version by OpenSSL,
// the suite and WMI mappings, the RSN element parser and the element count.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/suppl/mywpa_common.h"

namespace {

using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;

// KCK and KEK lengths are looked up independently. The last AKM row sets two bits, 0x20000 and
// 0x2: the KCK drops from 24 to 16 while the KEK stays 32.
TEST(SupplKeys, LengthsByAkmAndCipher) {
  const struct {
    uint32_t akm, kck, kek;
  } akms[] = {{0x1, 16, 16},      {0x2, 16, 16},       {0x80, 16, 16},       {0x10000, 16, 16},
              {0x20000, 24, 32},  {0x1000000, 24, 32}, {0x40000, 0, 32},     {0x80000, 0, 64},
              {0x100000, 0, 32},  {0x200000, 0, 64},   {0x20000 | 0x2, 16, 32}};
  for (const auto& a : akms) {
    EXPECT_EQ(a.kck, wpa_akm_kck_len(a.akm)) << std::hex << a.akm;
    EXPECT_EQ(a.kek, wpa_akm_kek_len(a.akm)) << std::hex << a.akm;
  }
  // A length exists for a single cipher bit only. 0x18 joins 0x10 (16 bytes) and 0x8 (32 bytes)
  // and yields 0, as do 0x1 and 0x2000.
  const struct {
    uint32_t cipher, len;
  } ciphers[] = {{0x2, 5},   {0x4, 13},   {0x8, 32},    {0x10, 16},   {0x20, 16}, {0x40, 16}, {0x800, 16},
                 {0x100, 32}, {0x200, 32}, {0x1000, 32}, {0x2000, 0}, {0x1, 0},   {0x18, 0}};
  for (const auto& c : ciphers) EXPECT_EQ(c.len, wpa_cipher_key_len(c.cipher)) << std::hex << c.cipher;
}

TEST(SupplKeys, PtkLayoutFollowsKeyLengths) {
  const struct {
    uint32_t akm, cipher, kck, kek, tk, kck2, kek2;
  } rows[] = {{0x2, 0x10, 16, 16, 16, 0, 0},        {0x2, 0x8, 16, 16, 32, 0, 0},
              {0x20000, 0x100, 24, 32, 32, 0, 0},   {0x100000, 0x10, 0, 32, 16, 16, 16},
              {0x200000, 0x100, 0, 64, 32, 24, 32}};
  for (const auto& r : rows) {
    suppl_session s = {};
    s.akm = r.akm;
    s.pairwise_cipher = r.cipher;
    // The returned length leaves out KCK2 and KEK2. For AKM 0x100000 with cipher 0x10 it is 0 + 32
    // + 16 = 48, although KCK2 then sits at offset 48 and KEK2 at 64, so the parts reach to byte
    // 80.
    EXPECT_EQ(r.kck + r.kek + r.tk, suppl_ptk_layout(&s));
    EXPECT_EQ(s.ptk, s.kck);
    EXPECT_EQ(s.ptk + r.kck, s.kek);
    EXPECT_EQ(s.ptk + r.kck + r.kek, s.tk);
    // The last two pointers are set even when their lengths are 0; both then point just past the
    // TK.
    EXPECT_EQ(s.tk + r.tk, s.kck2);
    EXPECT_EQ(s.kck2 + r.kck2, s.kek2);
    EXPECT_EQ(r.kck2, s.kck2_len);
    EXPECT_EQ(r.kek2, s.kek2_len);
  }
}

// min(AA,SPA) || max(AA,SPA) || min(ANonce,SNonce) || max(ANonce,SNonce).
Bytes ptk_data(const Bytes& a1, const Bytes& a2, const Bytes& n1, const Bytes& n2) {
  // Byte strings compare from the first byte on, which is the order the key derivation needs. Two
  // 6-byte addresses and two 32-byte nonces give 76 bytes.
  return cat({std::min(a1, a2), std::max(a1, a2), std::min(n1, n2), std::max(n1, n2)});
}

TEST(SupplKeys, PtkByPrfOrKdfPerAkm) {
  const Bytes pmk = pattern(32, 1), pmk48 = pattern(48, 2);
  // The authenticator address is the larger one, so sorting has to swap the pair, and a comparison
  // that skipped the last byte would miss it.
  const Bytes aa = hex("020000000a01"), spa = hex("020000000a00");  // equal but for the last byte
  const Bytes an = pattern(32, 3), sn = pattern(32, 4);
  const char* label = "Pairwise key expansion";
  const struct {
    uint32_t akm, cipher;
    const char* hash;  // null: PRF-SHA1
    // PTK bytes as KCK + KEK + TK: 16 + 16 + 16 = 48, 16 + 16 + 32 = 64, and 24 + 32 + 32 = 88 for
    // the SHA-384 row.
    uint32_t len;
  } rows[] = {{0x2, 0x10, nullptr, 48},     {0x1, 0x8, nullptr, 64},      {0x80, 0x10, "SHA256", 48},
              {0x100, 0x10, "SHA256", 48},  {0x10000, 0x100, "SHA256", 64}, {0x20000, 0x100, "SHA384", 88}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "akm 0x" << r.akm);
    const Bytes& key = r.akm == 0x20000 ? pmk48 : pmk;
    const Bytes data = ptk_data(aa, spa, an, sn);
    // The KDF takes its length in bits and hashes it into each block, so a wrong length changes
    // the whole key. The PRF takes bytes, and its length only cuts the output.
    const Bytes want = r.hash ? oracle::kdf_reference(r.hash, key, label, data, r.len * 8)
                              : oracle::prf_reference(key, label, data, r.len);
    // The buffer is longer than the largest PTK, 88 bytes, so the filler behind the key shows an
    // overrun.
    Bytes got(128, 0xee);
    wpa_pmk_to_ptk(key.data(), (uint32_t)key.size(), aa.data(), spa.data(), an.data(), sn.data(), got.data(), r.akm,
                   r.cipher);
    EXPECT_EQ(want, Bytes(got.begin(), got.begin() + r.len));
    EXPECT_EQ(0xee, got[r.len]) << "nothing past the PTK";
    // The order of the arguments does not matter: both pairs are sorted.
    Bytes swapped(128, 0xee);
    wpa_pmk_to_ptk(key.data(), (uint32_t)key.size(), spa.data(), aa.data(), sn.data(), an.data(), swapped.data(),
                   r.akm, r.cipher);
    // Compares all 128 bytes, so the filler after the PTK must match as well.
    EXPECT_EQ(got, swapped);
  }
}

// Works on its own copy. Callers only shorten: 20 to 16 bytes for SHA1, 48 to 24 for SHA384 and 32
// to 16 for SHA256.
Bytes trunc(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

TEST(SupplKeys, EapolKeyMicPerVersion) {
  // The frame is not a multiple of the 16-byte AES block (121 = 7 * 16 + 9), so the CMAC row
  // covers the padded last block.
  const Bytes kck = pattern(24, 7), frame = pattern(121, 8);
  // The MIC call gets no key length and must derive it from the version and AKM: only the 0x20000
  // row uses all 24 bytes, the others the first 16.
  const Bytes k16(kck.begin(), kck.begin() + 16);
  const struct {
    uint32_t ver, akm;
    Bytes want;
  } rows[] = {
      {1, 0x2, oracle::hmac("MD5", k16, frame)},
      {2, 0x2, trunc(oracle::hmac("SHA1", k16, frame), 16)},
      {3, 0x100, oracle::cmac(k16, frame)},
      {0, 0x20000, trunc(oracle::hmac("SHA384", kck, frame), 24)},
      {0, 0x10000, trunc(oracle::hmac("SHA256", k16, frame), 16)},
  };
  for (const auto& r : rows) {
    Bytes mic(24, 0);
    ASSERT_EQ(0, wpa_eapol_key_mic(kck.data(), r.ver, frame.data(), (uint32_t)frame.size(), mic.data(), r.akm))
        << r.ver;
    EXPECT_EQ(r.want, Bytes(mic.begin(), mic.begin() + r.want.size())) << "version " << r.ver;
  }
  // Version 0 with any other AKM (SAE, OWE) names no algorithm.
  Bytes mic(24, 0x11);
  // 0x30000 joins 0x10000 and 0x20000, each accepted alone above, so the AKM has to match as a
  // whole value.
  for (uint32_t akm : {0x400u, 0x2000000u, 0x30000u})
    EXPECT_EQ(-1, wpa_eapol_key_mic(kck.data(), 0, frame.data(), (uint32_t)frame.size(), mic.data(), akm));
  // A refused call leaves the output untouched.
  EXPECT_EQ(Bytes(24, 0x11), mic);
}

// For AKMs 0x1 and 0x2 a CCMP (0x10) pairwise or group cipher is enough for version 2, otherwise
// 1. AKM 0x100 gives 3 even with TKIP (0x8) for both. Two AKM bits together, 0x3, give 0.
TEST(SupplKeys, DescriptorVersions) {
  const struct {
    uint32_t akm, pw, grp, ver;
  } rows[] = {{0x2, 0x8, 0x8, 1},   {0x2, 0x8, 0x10, 2},   {0x1, 0x10, 0x8, 2}, {0x40, 0x10, 0x10, 3},
              {0x20, 0x10, 0x10, 3}, {0x80, 0x10, 0x10, 3}, {0x100, 0x8, 0x8, 3}, {0x400, 0x10, 0x10, 0},
              {0x10000, 0x10, 0x10, 0}, {0x3, 0x8, 0x8, 0}};
  for (const auto& r : rows) EXPECT_EQ(r.ver, wpa_key_desc_version(r.akm, r.pw, r.grp)) << std::hex << r.akm;
}

TEST(SupplKeys, SuiteAndWmiMappings) {
  const uint32_t ieee = 0x000fac00;
  const struct {
    // With several bits set the strongest cipher wins: 0x140 gives suite 9, not 8, and 0x18 gives
    // 4, not 2. A result of 0 means no selector, unlike suite type 0, which is 0x000fac00.
    uint32_t bit, sel;
  } to_sel[] = {{0x100, ieee | 9}, {0x140, ieee | 9}, {0x40, ieee | 8}, {0x50, ieee | 8},  {0x10, ieee | 4},
                {0x18, ieee | 4},  {0x8, ieee | 2},   {0x4, ieee | 5},  {0x2, ieee | 1},   {0x1, ieee | 0},
                {0x20, ieee | 6},  {0x800, ieee | 11}, {0x1000, ieee | 12}, {0x2000, 0},   {0x200, 0}};
  for (const auto& r : to_sel) EXPECT_EQ(r.sel, wpa_cipher_to_selector(r.bit)) << std::hex << r.bit;
  // Not a full inverse of the table above: suite 13 gives 0x2000, but 0x2000 gives no selector.
  // The OUI counts too, so 0x0050f204 maps to 0 despite its type 4.
  const struct {
    uint32_t sel, bit;
  } to_bit[] = {{ieee | 0, 0x1},   {ieee | 1, 0x2},   {ieee | 2, 0x8},     {ieee | 4, 0x10},  {ieee | 5, 0x4},
                {ieee | 6, 0x20},  {ieee | 8, 0x40},  {ieee | 9, 0x100},   {ieee | 11, 0x800}, {ieee | 12, 0x1000},
                {ieee | 13, 0x2000}, {ieee | 3, 0},   {ieee | 10, 0},      {0x0050f204, 0}};
  for (const auto& r : to_bit) EXPECT_EQ(r.bit, wpa_selector_to_cipher(r.sel)) << std::hex << r.sel;
  const struct {
    uint32_t sel, akm;
  } akms[] = {{ieee | 1, 0x1},  {ieee | 2, 0x2},  {ieee | 3, 0x20}, {ieee | 4, 0x40},      {ieee | 5, 0x80},
              {ieee | 6, 0x100}, {ieee | 13, 0x1000000}, {0x00409600, 0x4000}, {ieee | 8, 0}, {0x00409601, 0}};
  for (const auto& r : akms) EXPECT_EQ(r.akm, wpa_selector_to_akm(r.sel)) << std::hex << r.sel;
  // Several ciphers share a WMI code, for example 0x40 and 0x100 both give 9, so the code cannot
  // be turned back into a cipher bit.
  const struct {
    uint32_t bit, wmi;
  } wmi[] = {{0x1, 0},  {0x2, 1},  {0x4, 1},  {0x8, 2},   {0x10, 4},    {0x200, 4},  {0x20, 7},
             {0x40, 9}, {0x100, 9}, {0x800, 10}, {0x2000, 13}, {0x1000, 15}};
  for (const auto& r : wmi) EXPECT_EQ(r.wmi, wpa_cipher_to_wmi_cighper(r.bit)) << std::hex << r.bit;
}

Bytes rsn(const Bytes& body) { return cat({Bytes{48, (uint8_t)body.size()}, body}); }

TEST(SupplKeys, RsnElementParse) {
  // Version and counts are little-endian, selectors are in big-endian byte order: 0100 000fac04 is
  // one suite, 0x000fac04.
  const Bytes ver = hex("0100"), grp = hex("000fac04"), pw1 = hex("0100000fac04"), akm1 = hex("0100000fac02");
  const Bytes caps = hex("8c00"), pmkid1 = cat({hex("0100"), pattern(16, 9)});
  const struct {
    const char* what;
    Bytes ie;
    // Each negative code tells where parsing stopped. An element may end after any complete field,
    // so "version only" succeeds, but a count of 2 with one selector left fails with -4.
    int rc;
    // Fields not reached keep the defaults 0x10, 0x10, 0x1, 0, 0 and 0x20. Those already read stay
    // after an error: "BIP as group" returns -1 with group 0x20 stored. Several pairwise suites
    // are ORed: 0x10 | 0x8 = 0x18.
    uint32_t pw, grp, akm, caps, npmkid, mgmt;
  } rows[] = {
      {"version only", rsn(ver), 0, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"full", rsn(cat({ver, grp, pw1, akm1, caps, pmkid1, hex("000fac06")})), 0, 0x10, 0x10, 0x2, 0x8c, 1, 0x20},
      {"two pairwise", rsn(cat({ver, hex("000fac02"), hex("0200000fac04000fac02"), akm1})), 0, 0x18, 0x8, 0x2, 0, 0,
       0x20},
      {"gmac-256 mgmt", rsn(cat({ver, grp, pw1, akm1, caps, hex("0000"), hex("000fac0c")})), 0, 0x10, 0x10, 0x2,
       0x8c, 0, 0x1000},
      {"short", Bytes{48, 1, 1}, -1, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"wrong id", cat({Bytes{221, 2}, ver}), -2, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"wrong version", rsn(hex("0200")), -2, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"BIP as group", rsn(cat({ver, hex("000fac06")})), -1, 0x10, 0x20, 0x1, 0, 0, 0x20},
      {"partial group", rsn(cat({ver, hex("000f")})), -3, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"no pairwise", rsn(cat({ver, grp, hex("0000")})), -4, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"pairwise past end", rsn(cat({ver, grp, hex("0200000fac04")})), -4, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"one byte count", rsn(cat({ver, grp, hex("01")})), -5, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"one byte akm", rsn(cat({ver, grp, pw1, hex("01")})), -7, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"no akm", rsn(cat({ver, grp, pw1, hex("0000")})), -6, 0x10, 0x10, 0x1, 0, 0, 0x20},
      {"pmkids short", rsn(cat({ver, grp, pw1, akm1, caps, hex("0200"), pattern(16, 9)})), -9, 0x10, 0x10, 0x2, 0x8c,
       0, 0x20},
      {"ccmp mgmt", rsn(cat({ver, grp, pw1, akm1, caps, hex("0000"), hex("000fac04")})), -10, 0x10, 0x10, 0x2, 0x8c,
       0, 0x10},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Left uninitialised, so the defaults expected even for rejected elements must come from the
    // parser itself.
    wpa_ie_data d;
    EXPECT_EQ(r.rc, wpa_parse_rsn_ie(r.ie.data(), (uint32_t)r.ie.size(), &d));
    EXPECT_EQ(2u, d.proto);
    EXPECT_EQ(r.pw, d.pairwise_cipher);
    EXPECT_EQ(r.grp, d.group_cipher);
    EXPECT_EQ(r.akm, d.key_mgmt);
    EXPECT_EQ(r.caps, d.capabilities);
    EXPECT_EQ(r.npmkid, d.num_pmkid);
    EXPECT_EQ(r.mgmt, d.mgmt_group_cipher);
    if (r.npmkid) {
      EXPECT_EQ(0, memcmp(d.pmkid, pattern(16, 9).data(), 16));
    }
  }
}

TEST(SupplKeys, WholeElementsCounted) {
  // The second element, 01 00, has no body and still counts.
  const Bytes two = hex("0001aa 0100");
  EXPECT_EQ(2u, wpa_count_elements(two.data(), (uint32_t)two.size()));
  // The second element claims 3 body bytes with only 2 left, so it is not counted.
  const Bytes cut = hex("0001aa 0103bbcc");
  EXPECT_EQ(1u, wpa_count_elements(cut.data(), (uint32_t)cut.size()));
  // One byte is too short for an id and a length.
  EXPECT_EQ(0u, wpa_count_elements(two.data(), 1));
  EXPECT_EQ(0u, wpa_count_elements(nullptr, 8));
}

}  // namespace
