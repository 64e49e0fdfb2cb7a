// The supplicant's PMK cache on a cache of the test's own: entries by BSSID
// and by SSID and cache identifier, masked storage, replacement of the
// entry stored longest ago, the age shift at 0xFFFF, adds that replace a
// shared PMK, PMKID-only updates, deletes, and the host's SSID length.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "wlan/suppl/crypto/suppl_mask.h"
#include "wlan/suppl/suppl_pmk_cache.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::array<uint8_t, 6> bssid(uint32_t n) { return {0x02, 0xbb, 0, 0, (uint8_t)(n >> 8), (uint8_t)n}; }
Bytes key(uint8_t seed, size_t n = 32) {
  Bytes k(n);
  for (size_t i = 0; i < n; ++i) k[i] = (uint8_t)(seed * 7 + i);
  return k;
}

// A host-format record written field by field at the offsets of the wire format.
struct Rec {
  suppl_pmk_cache_req r = {};
  void put(uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) r.b[off + i] = (uint8_t)(v >> (8 * i));
  }
  uint32_t get(uint32_t off) const {
    return (uint32_t)r.b[off] | (uint32_t)r.b[off + 1] << 8 | (uint32_t)r.b[off + 2] << 16 |
           (uint32_t)r.b[off + 3] << 24;
  }
  Rec& by_bssid(const std::array<uint8_t, 6>& b) {
    put(140, 1);
    std::memcpy(r.b + 92, b.data(), 4);
    std::memcpy(r.b + 96, b.data() + 4, 2);
    return *this;
  }
  Rec& by_ssid(const char* ssid, uint32_t id, uint32_t len_override = 0xffffffff) {
    put(140, 2);
    const uint32_t n = (uint32_t)std::strlen(ssid);
    put(100, len_override == 0xffffffff ? n : len_override);
    std::memcpy(r.b + 104, ssid, n);
    put(136, id);
    return *this;
  }
  Rec& pmk(const Bytes& k) {
    put(4, (uint32_t)k.size());
    std::memcpy(r.b + 8, k.data(), k.size());
    return *this;
  }
  Rec& pmkid(const Bytes& id) {
    put(72, (uint32_t)id.size());
    std::memcpy(r.b + 76, id.data(), id.size());
    return *this;
  }
  Bytes pmk_out() const { return Bytes(r.b + 8, r.b + 8 + get(4)); }
  Bytes pmkid_out() const { return Bytes(r.b + 76, r.b + 76 + get(72)); }
};

class PmkCache : public ::testing::Test {
 protected:
  suppl_pmk_cache c_{};
  void Add(Rec r) { suppl_pmk_cache_add_to(&c_, &r.r); }
  bool Find(Rec& r) { return suppl_pmk_cache_lookup(&c_, &r.r) == 1; }
  bool Has(uint32_t n) {
    Rec r;
    r.by_bssid(bssid(n));
    return Find(r);
  }
};

TEST_F(PmkCache, ByBssidStoredMaskedAndReturnedInTheClear) {
  Add(Rec().by_bssid(bssid(1)).pmk(key(1)).pmkid(key(9, 16)));
  Rec q;
  q.by_bssid(bssid(1));
  ASSERT_TRUE(Find(q));
  EXPECT_EQ(key(1), q.pmk_out());
  EXPECT_EQ(key(9, 16), q.pmkid_out());
  // The stored bytes are not the PMK.
  EXPECT_EQ(0, std::memcmp(c_.entry[0].bssid, bssid(1).data(), 6));
  EXPECT_NE(0, std::memcmp(c_.entry[0].pmk, key(1).data(), 32));
  // The mask is its own inverse.
  uint8_t once[32], twice[32];
  suppl_mask32(key(1).data(), once);
  suppl_mask32(once, twice);
  EXPECT_EQ(key(1), Bytes(twice, twice + 32));
  // Neither lookup flag: never a match.
  Rec none;
  std::memcpy(none.r.b + 92, bssid(1).data(), 4);
  EXPECT_FALSE(Find(none));
}

TEST_F(PmkCache, SeventeenthBssidReplacesTheOldestAndReAddRefreshes) {
  for (uint32_t i = 1; i <= 16; ++i) Add(Rec().by_bssid(bssid(i)).pmk(key((uint8_t)i)));
  EXPECT_EQ(16, c_.count);
  // Re-adding BSSID 1 keeps its slot and makes BSSID 2 the oldest.
  Add(Rec().by_bssid(bssid(1)).pmk(key(1)));
  EXPECT_EQ(0, std::memcmp(c_.entry[0].bssid, bssid(1).data(), 6));
  Add(Rec().by_bssid(bssid(17)).pmk(key(17)));
  EXPECT_TRUE(Has(1));
  EXPECT_FALSE(Has(2));
  EXPECT_TRUE(Has(17));
  EXPECT_EQ(0, std::memcmp(c_.entry[1].bssid, bssid(17).data(), 6));
}

TEST_F(PmkCache, FirstSixteenThenEntryZeroIsReplaced) {
  for (uint32_t i = 1; i <= 17; ++i) Add(Rec().by_bssid(bssid(i)).pmk(key((uint8_t)i)));
  EXPECT_FALSE(Has(1));
  EXPECT_TRUE(Has(17));
  EXPECT_EQ(0, std::memcmp(c_.entry[0].bssid, bssid(17).data(), 6));
}

TEST_F(PmkCache, AgesShiftAtTheCounterLimitAndKeepTheirOrder) {
  for (uint32_t i = 1; i <= 16; ++i) Add(Rec().by_bssid(bssid(i)).pmk(key((uint8_t)i)));
  // Refresh BSSIDs 3..16 and then 1, over and over, up to 65,535 adds in all: BSSID 2 stays the oldest.
  uint32_t adds = 16;
  while (adds < 65535) {
    const uint32_t n = 3 + adds % 15;
    Add(Rec().by_bssid(bssid(n == 17 ? 1 : n)).pmk(key((uint8_t)(n == 17 ? 1 : n))));
    ++adds;
  }
  EXPECT_EQ(0xFFFF - 2, c_.add_counter) << "shifted down by the oldest age, 2";
  EXPECT_EQ(0, c_.entry[1].age);
  EXPECT_EQ(1, c_.replace_idx) << "BSSID 2 is still the oldest";
  Add(Rec().by_bssid(bssid(99)).pmk(key(99)));
  EXPECT_FALSE(Has(2));
  EXPECT_TRUE(Has(99));
}

TEST_F(PmkCache, NewPmkRemovesEntriesSharingTheOldOne) {
  Add(Rec().by_bssid(bssid(1)).pmk(key(1)));
  Add(Rec().by_bssid(bssid(2)).pmk(key(1)));
  Add(Rec().by_bssid(bssid(3)).pmk(key(3)));
  Add(Rec().by_bssid(bssid(1)).pmk(key(5)));
  EXPECT_TRUE(Has(1));
  EXPECT_FALSE(Has(2)) << "held the replaced PMK";
  EXPECT_TRUE(Has(3));
  Rec q;
  q.by_bssid(bssid(1));
  ASSERT_TRUE(Find(q));
  EXPECT_EQ(key(5), q.pmk_out());
}

TEST_F(PmkCache, PmkidOnlyUpdateAndEmptyRecordDeletes) {
  Add(Rec().by_bssid(bssid(1)).pmk(key(1)).pmkid(key(2, 16)));
  Add(Rec().by_bssid(bssid(1)).pmkid(key(3, 16)));
  Rec q;
  q.by_bssid(bssid(1));
  ASSERT_TRUE(Find(q));
  EXPECT_EQ(key(1), q.pmk_out()) << "PMK kept";
  EXPECT_EQ(key(3, 16), q.pmkid_out());
  // Lengths out of range count as absent: 65 and 17 carry nothing, so the entry goes.
  Rec bad;
  bad.by_bssid(bssid(1)).put(4, 65);
  bad.put(72, 17);
  Add(bad);
  EXPECT_FALSE(Has(1));
}

TEST_F(PmkCache, DeleteTakesEveryEntryWithTheSamePmk) {
  Add(Rec().by_bssid(bssid(1)).pmk(key(1)));
  Add(Rec().by_bssid(bssid(2)).pmk(key(1)));
  Add(Rec().by_ssid("lab", 7).pmk(key(1)));
  Add(Rec().by_bssid(bssid(3)).pmk(key(3)));
  Rec d;
  d.by_bssid(bssid(2));
  suppl_pmk_cache_del_from(&c_, &d.r);
  EXPECT_FALSE(Has(1));
  EXPECT_FALSE(Has(2));
  EXPECT_TRUE(Has(3));
  Rec s;
  s.by_ssid("lab", 7);
  EXPECT_FALSE(Find(s));
  EXPECT_EQ(4, c_.count) << "cleared entries keep their place";
}

TEST_F(PmkCache, BySsidAndCacheId) {
  Add(Rec().by_ssid("lab", 7).pmk(key(1)));
  Add(Rec().by_ssid("lab", 8).pmk(key(2)));
  Rec a, b, c;
  a.by_ssid("lab", 7);
  b.by_ssid("lab", 8);
  c.by_ssid("la", 7);
  ASSERT_TRUE(Find(a));
  EXPECT_EQ(key(1), a.pmk_out());
  ASSERT_TRUE(Find(b));
  EXPECT_EQ(key(2), b.pmk_out());
  EXPECT_FALSE(Find(c));
}

// The host sets the SSID length: above the 32-byte field it is refused for
// adds and lookups alike, never used to copy or compare.
TEST_F(PmkCache, HostSsidLengthAboveThirtyTwoRefused) {
  for (uint32_t len : {32u, 33u, 0xffffffffu - 1}) {
    SCOPED_TRACE(len);
    suppl_pmk_cache fresh{};
    c_ = fresh;
    Rec r;
    r.by_ssid("x", 1, len).pmk(key(1));
    Add(r);
    Rec q;
    q.by_ssid("x", 1, len);
    EXPECT_EQ(len <= 32, Find(q));
    EXPECT_EQ(len <= 32 ? 1 : 0, c_.count);
  }
}

}  // namespace
