// Regulatory tables: the country-code lookup over the built-in table and the
// expansion of a domain pair into rule records, over the built-in tables and
// over tables the test supplies as a download would (byte rows, unaligned).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "halphy/halphy_regdb.h"

namespace {

class Regdb : public ::testing::Test {
 protected:
  void SetUp() override { halphy_regdb_GetBuiltinTables(&halphy_regdb_tables); }
};

TEST_F(Regdb, CountryCodesMatchAllThreeBytes) {
  const struct {
    const char code[3];
    uint32_t known;
  } cases[] = {
      {{'Z', 'W', 0}, 1},    // the last row
      {{'A', 'F', 0}, 1},    // the first row
      {{'U', 'S', 0}, 1},
      {{'Z', 'W', 'X'}, 0},  // differs only in the third byte
      {{'Z', 'Z', 0}, 0},
      {{'z', 'w', 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.known, halphy_regdb_IsCountryKnown(c.code)) << c.code[0] << c.code[1];
  EXPECT_EQ(199u, halphy_regdb_tables.country_count);
}

TEST_F(Regdb, NoTableOrNoCountryIsUnknown) {
  const char zw[3] = {'Z', 'W', 0};
  halphy_regdb_tables.country_count = 0;
  EXPECT_EQ(0u, halphy_regdb_IsCountryKnown(zw));
  halphy_regdb_tables = {};
  halphy_regdb_tables.country_count = 199;
  EXPECT_EQ(0u, halphy_regdb_IsCountryKnown(zw));
}

// Tables laid out as the download carries them, one byte off alignment.
struct DownloadTables {
  std::vector<uint8_t> blob = std::vector<uint8_t>(4096, 0);
  static constexpr size_t kRules2g = 1, kDomains2g = 301, kRules5g = 601, kDomains5g = 1201;
  void rule(size_t base, uint32_t i, uint16_t start, uint16_t end, uint16_t bw, uint8_t pwr, uint16_t flags) {
    uint8_t* r = &blob[base + i * 10];
    r[0] = start & 0xff, r[1] = start >> 8, r[2] = end & 0xff, r[3] = end >> 8, r[4] = bw & 0xff, r[5] = bw >> 8;
    r[6] = pwr, r[7] = 0, r[8] = flags & 0xff, r[9] = flags >> 8;
  }
  void domain(size_t base, uint32_t i, uint8_t attr, std::vector<uint8_t> rules) {
    uint8_t* d = &blob[base + i * 16];
    d[0] = 0x10, d[3] = attr, d[4] = (uint8_t)rules.size();
    memcpy(d + 6, rules.data(), rules.size());
  }
  void install() {
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_2G_RULES] = &blob[kRules2g];
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_2G_DOMAINS] = &blob[kDomains2g];
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_5G_RULES] = &blob[kRules5g];
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_5G_DOMAINS] = &blob[kDomains5g];
  }
};

TEST_F(Regdb, RuleRecordsFollowTheDomainRowsOfBothBands) {
  DownloadTables t;
  for (uint32_t i = 0; i < 12; ++i) t.rule(t.kRules2g, i, 2400 + (uint16_t)i, 2500, 20, 20, 0);
  t.rule(t.kRules2g, 6, 2402, 2472, 40, 30, 0);
  t.rule(t.kRules2g, 10, 2474, 2494, 20, 23, 64);
  t.rule(t.kRules5g, 3, 4910, 4990, 20, 20, 0);
  t.rule(t.kRules5g, 0, 5170, 5250, 80, 23, 0x10);
  t.domain(t.kDomains2g, 2, 0x41, {6, 10});
  t.domain(t.kDomains5g, 4, 0x07, {0, 3, 0});
  t.install();
  halphy_reg_rule_record out[6];
  memset(out, 0xAA, sizeof out);
  uint16_t n2 = 2, n5 = 3;
  halphy_regdb_GetRegRules(2, 4, out, &n2, &n5);
  ASSERT_EQ(2, n2);
  ASSERT_EQ(3, n5);
  const struct {
    uint16_t start, end, bw, flags;
    uint8_t pwr, attr;
  } want[] = {{2402, 2472, 40, 0, 30, 0x41},
              {2474, 2494, 20, 64, 23, 0x41},
              {5170, 5250, 80, 0x10, 23, 0x07},
              {4910, 4990, 20, 0, 20, 0x07},
              {5170, 5250, 80, 0x10, 23, 0x07}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(want[i].start, out[i].start_mhz) << i;
    EXPECT_EQ(want[i].end, out[i].end_mhz) << i;
    EXPECT_EQ(want[i].bw, out[i].max_bw_mhz) << i;
    EXPECT_EQ(want[i].flags, out[i].flags) << i;
    EXPECT_EQ(want[i].pwr, out[i].max_power) << i;
    EXPECT_EQ(want[i].attr, out[i].attr) << i;
  }
  EXPECT_EQ(0xAA, reinterpret_cast<uint8_t*>(&out[5])[0]);  // nothing past the counts

  // A zero count writes nothing for its band: the 5 GHz records start at 0.
  memset(out, 0xAA, sizeof out);
  n2 = 0, n5 = 1;
  halphy_regdb_GetRegRules(2, 4, out, &n2, &n5);
  EXPECT_EQ(5170, out[0].start_mhz);
  EXPECT_EQ(0xAA, reinterpret_cast<uint8_t*>(&out[1])[0]);
}

// Counts beyond the ten rule positions of a row, and domains or rule
// indices outside the built-in tables, are refused with nothing written.
TEST_F(Regdb, OutOfRangeRequestsWriteNothing) {
  const struct {
    uint32_t dom2g;
    uint16_t n2;
    uint32_t dom5g;
    uint16_t n5;
    uint16_t want2, want5;
  } cases[] = {
      {0, 11, 0, 0, 0, 0},            // more than ten rules
      {7, 1, 0, 0, 0, 0},             // past the built-in 2.4 GHz domains
      {0xFFFFFFFF, 1, 0, 1, 0, 1},    // the 5 GHz band is still expanded
      {0, 1, 25, 1, 1, 0},            // past the built-in 5 GHz domains
  };
  for (const auto& c : cases) {
    halphy_reg_rule_record out[24];
    memset(out, 0xAA, sizeof out);
    uint16_t n2 = c.n2, n5 = c.n5;
    halphy_regdb_GetRegRules(c.dom2g, c.dom5g, out, &n2, &n5);
    EXPECT_EQ(c.want2, n2) << c.dom2g;
    EXPECT_EQ(c.want5, n5) << c.dom5g;
    if (!c.want2 && !c.want5) {
      EXPECT_EQ(0xAA, reinterpret_cast<uint8_t*>(out)[0]);
    }
  }
}

}  // namespace
