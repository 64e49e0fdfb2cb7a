// The regulatory offload over a small regulatory database: the host's
// set-country commands go through the WMI dispatcher, the board's regulatory
// word comes from a board-data operation of the test, and every rules event
// is decoded by the host model's parser of 0x3a001.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regdb.h"
#include "hostif/wmi_test_util.h"
#include "wlan/conn/wlan_regdb_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wmi/wmi_host_regdb.h"

using namespace wmi_test;

namespace {

// Rules of the two bands: {start, end, bandwidth, power, 0, flags}.
const halphy_regdb_rule_row kRules2g[10] = {
    {2402, 2482, 40, 20, 0, 0x1}, {2412, 2432, 20, 17, 0, 0x2}, {2437, 2457, 20, 18, 0, 0x3},
    {2462, 2472, 20, 19, 0, 0x4}, {2484, 2484, 20, 14, 0, 0x5}, {2412, 2462, 40, 21, 0, 0x6},
    {2412, 2422, 20, 10, 0, 0x7}, {2427, 2437, 20, 11, 0, 0x8}, {2442, 2452, 20, 12, 0, 0x9},
    {2457, 2467, 20, 13, 0, 0xa}};
const halphy_regdb_rule_row kRules5g[10] = {
    {5170, 5250, 80, 23, 0, 0x10}, {5250, 5330, 80, 24, 0, 0x20}, {5490, 5730, 160, 25, 0, 0x30},
    {5735, 5835, 80, 26, 0, 0x40}, {5170, 5330, 160, 22, 0, 0x50}, {5490, 5590, 80, 21, 0, 0x60},
    {5650, 5730, 80, 20, 0, 0x70}, {5745, 5765, 20, 19, 0, 0x80}, {5785, 5805, 20, 18, 0, 0x90},
    {5825, 5845, 20, 17, 0, 0xa0}};
// Domains: {CTL group, byte 1, byte 2, byte 3, count, 0, rules}.
const halphy_regdb_domain_row kDom2g[2] = {
    {0x10, 0x11, 0x12, 0x33, 2, 0, {0, 1}},
    {0xff, 0x21, 0x22, 0x44, 10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
const halphy_regdb_domain_row kDom5g[4] = {
    {0x20, 0x05, 0x06, 0x77, 3, 0, {0, 1, 2}},
    {0x30, 0x15, 0x16, 0x88, 10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0x40, 0x25, 0x26, 0x99, 9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {0xff, 0x35, 0x36, 0xaa, 1, 0, {3}}};
// Pairs: {id, 5 GHz domain, 2.4 GHz domain}.
const halphy_regdb_pair_row kPairs[8] = {{96, 3, 0}, {98, 0, 0}, {120, 0, 0}, {1, 0, 0},
                                        {2, 1, 1}, {3, 2, 1}, {50, 0, 0}, {7, 0, 0}};
// Countries: {code, pair, lookup, reported, 2.4 GHz bw, 5 GHz bw, flags, 0}.
const halphy_regdb_country_row kCountries[4] = {
    {276, 1, "DE", "DE", {40, 80}, {0x5, 0}},
    {840, 3, "US", "US", {40, 160}, {0x1, 0}},
    {999, 2, "XX", "XX", {20, 40}, {0x2, 0}},
    {404, 7, "KE", "KE", {20, 80}, {0x3, 0}}};

uint32_t g_board_word;
void RegCaps(halphy_phy_handle*, uint32_t* rec) { rec[1] = g_board_word; }

using wmi_host::RegRules;

class RegdbOffload : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    saved_tables_ = halphy_regdb_tables;
    saved_ops_ = g_halphy_bdf_ops;
    halphy_regdb_tables = {};
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY] = kCountries;
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_DOMAIN_PAIR] = kPairs;
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_2G_RULES] = kRules2g;
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_2G_DOMAINS] = kDom2g;
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_5G_RULES] = kRules5g;
    halphy_regdb_tables.table[HALPHY_REGDB_TBL_5G_DOMAINS] = kDom5g;
    halphy_regdb_tables.country_count = 4;
    halphy_regdb_tables.pair_count = 8;
    ops_ = {};
    ops_.GetHalRegCapabilities = RegCaps;
    g_halphy_bdf_ops = &ops_;
    g_board_word = 0;
    halphy_bdf_ctx.ctl_group_5g = halphy_bdf_ctx.ctl_group_2g = 0xe0;
    dev_ = {};
    Macs(2);
    g_wlan_dev = &dev_;
    wlan_regdb_offload_register();
    complete_all();
  }
  void TearDown() override {
    g_wlan_dev = nullptr;
    halphy_regdb_tables = saved_tables_;
    g_halphy_bdf_ops = saved_ops_;
    EXPECT_EQ(0, sim::fatal_count());
  }
  // `n` MACs; MAC 0 serves both bands, MAC 1 only 2.4 GHz.
  void Macs(uint32_t n) {
    dev_.mac_count = (uint8_t)n;
    dev_.phy_count = (uint8_t)n;
    dev_.hw_modes[0].phy_bitmap = n == 2 ? 3 : 1;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* r = dev_.hw_modes[0].phy[i];
      r[WLAN_PHY_REC_PDEV] = (uint8_t)(i + 1);
      r[WLAN_PHY_REC_BANDS] = i == 0 ? 3 : 1;
    }
  }
  static void Send(const std::vector<uint8_t>& msg) {
    CmdBuf b(msg);
    WMI_DispatchCmd(1, &b.d);
  }
  // The rules events HTC was given since the last call.
  static std::vector<RegRules> Events() {
    std::vector<RegRules> out;
    for (wmi_event_buf* ev : fake().sent) {
      wmi_host::Event e = wmi_host::parse_event(ev->buf.data, ev->buf.length);
      if (e.id != wmi_host::WMI_REG_RULES_EVENTID) continue;
      std::string why;
      auto r = wmi_host::parse_reg_rules(e, &why);
      EXPECT_TRUE(r) << why;
      if (r) out.push_back(*r);
    }
    complete_all();
    return out;
  }
  std::string Current() const { return std::string{(char)dev_.current_country[0], (char)dev_.current_country[1]}; }
  std::string Initial() const { return std::string{(char)dev_.initial_country[0], (char)dev_.initial_country[1]}; }

  wlan_dev dev_;
  halphy_bdf_ops_t ops_;
  halphy_regdb_tables_t saved_tables_;
  const halphy_bdf_ops_t* saved_ops_ = nullptr;
};

// A known country: its row's fields, both domains' bytes and every rule
// record, 2.4 GHz first, each with its domain's byte 3.
TEST_F(RegdbOffload, CurrentCountryReportsTheRowAndItsRules) {
  Send(wmi_host::build_set_current_country(1, "DE"));
  auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  const RegRules& r = ev[0];
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(0u, r.mac);
  EXPECT_EQ("DE", r.country);
  EXPECT_EQ(2u, r.phy_count);
  EXPECT_EQ(276u, r.code);
  EXPECT_EQ(1u, r.pair);
  EXPECT_EQ(0x05u, r.b1_5g);
  EXPECT_EQ(0x5u, r.flags);
  EXPECT_EQ(0x12u, r.b2_2g);
  EXPECT_EQ(40u, r.bw_2g);
  EXPECT_EQ(0x06u, r.b2_5g);
  EXPECT_EQ(80u, r.bw_5g);
  ASSERT_EQ(2u, r.n_2g);
  ASSERT_EQ(3u, r.n_5g);
  const wmi_host::RegRule want[5] = {{2402, 2482, 40, 20, 0x33, 0x1},
                                     {2412, 2432, 20, 17, 0x33, 0x2},
                                     {5170, 5250, 80, 23, 0x77, 0x10},
                                     {5250, 5330, 80, 24, 0x77, 0x20},
                                     {5490, 5730, 160, 25, 0x77, 0x30}};
  ASSERT_EQ(5u, r.rules.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(want[i].start_mhz, r.rules[i].start_mhz) << i;
    EXPECT_EQ(want[i].end_mhz, r.rules[i].end_mhz) << i;
    EXPECT_EQ(want[i].max_bw_mhz, r.rules[i].max_bw_mhz) << i;
    EXPECT_EQ(want[i].max_power, r.rules[i].max_power) << i;
    EXPECT_EQ(want[i].attr, r.rules[i].attr) << i;
    EXPECT_EQ(want[i].flags, r.rules[i].flags) << i;
  }
  EXPECT_EQ("DE", Current());
  // The new domain's CTL groups are programmed; the 5 GHz one goes to parameter 44.
  EXPECT_EQ(0x20, halphy_bdf_ctx.ctl_group_5g);
  EXPECT_EQ(0x10, halphy_bdf_ctx.ctl_group_2g);
  EXPECT_TRUE(sim::diag_contains("id 44"));
}

// Countries outside the database and the rule limit.
TEST_F(RegdbOffload, CurrentCountryOutsideTheDatabaseAndTheRuleLimit) {
  struct Case {
    uint32_t board;
    const char* asked;
    uint32_t status, pair;
    const char* reported;
    uint32_t rules;
  } cases[] = {
      {98, "00", 0, 98, "00", 5},     // the board's world pair
      {120, "00", 0, 96, "00", 3},    // outside 96-108: pair 96
      {0x8000 | 98, "00", 0, 96, "00", 3},  // a code, not a pair
      {0, "QQ", 1, 96, "00", 3},
      {0, "XX", 4, 0, "XX", 0},       // 10 + 10 rules
  };
  for (const Case& c : cases) {
    g_board_word = c.board;
    Send(wmi_host::build_set_current_country(1, c.asked));
    auto ev = Events();
    ASSERT_EQ(1u, ev.size()) << c.asked;
    EXPECT_EQ(c.status, ev[0].status) << c.asked << " " << c.board;
    EXPECT_EQ(c.pair, ev[0].pair) << c.asked << " " << c.board;
    EXPECT_EQ(c.reported, ev[0].country) << c.asked;
    EXPECT_EQ(c.rules, ev[0].rules.size()) << c.asked;
    EXPECT_EQ(c.reported, Current()) << c.asked;
    if (c.status <= 1) {
      EXPECT_EQ(0u, ev[0].code);
      EXPECT_EQ(40u, ev[0].bw_2g);
      EXPECT_EQ(160u, ev[0].bw_5g);
    }
  }
}

// The set-initial-country rules: board locks, code types, lookups.
TEST_F(RegdbOffload, InitialCountryByCodeTypeAndBoardLock) {
  struct Case {
    uint32_t board, type, value;
    uint32_t status, code, pair;
    std::string reported;
    uint32_t rules;
  } cases[] = {
      {0, 2, 3, 0, 0, 3, "US", 19},                        // 10 + 9 rules fit
      {0, 2, 50, 0, 0, 50, "na", 5},                       // no country names pair 50
      {0, 2, 77, 5, 0, 77, std::string(2, '\0'), 0},       // no such pair
      {98, 2, 3, 3, 0, 3, std::string(2, '\0'), 0},        // the board fixes a pair
      {0x8000 | 276, 2, 3, 3, 0, 3, std::string(2, '\0'), 0},
      {0, 1, 276, 0, 276, 1, "DE", 5},
      {0, 1, 555, 3, 555, 0, std::string(2, '\0'), 0},     // unknown numeric code
      {0x8000 | 840, 1, 276, 3, 276, 0, std::string(2, '\0'), 0},
      {1, 1, 276, 0, 276, 1, "DE", 5},                     // the board's pair is DE's
      {5, 1, 276, 3, 276, 0, std::string(2, '\0'), 0},
      {0, 0, wmi_host::country_word("QQ"), 2, 0, 0, "QQ", 0},
      {0x8000 | 840, 0, wmi_host::country_word("DE"), 3, 0, 0, "DE", 0},
      {5, 0, wmi_host::country_word("DE"), 3, 0, 0, "DE", 0},
      {1, 0, wmi_host::country_word("DE"), 0, 276, 1, "DE", 5},
  };
  int i = 0;
  for (const Case& c : cases) {
    g_board_word = c.board;
    Send(wmi_host::build_set_init_country(1, c.type, c.value));
    auto ev = Events();
    ASSERT_EQ(1u, ev.size()) << i;
    EXPECT_EQ(c.status, ev[0].status) << i;
    EXPECT_EQ(c.code, ev[0].code) << i;
    EXPECT_EQ(c.pair, ev[0].pair) << i;
    EXPECT_EQ(c.reported, ev[0].country) << i;
    EXPECT_EQ(c.rules, ev[0].rules.size()) << i;
    if (c.status != 0) {
      EXPECT_EQ(0u, ev[0].n_2g + ev[0].n_5g + ev[0].b1_5g + ev[0].bw_2g) << i;
    }
    ++i;
  }
}

// Pdev id 0 reports for every MAC; the 2.4 GHz-only MAC has no 5 GHz fields
// or rules, but keeps the 5 GHz domain's byte 1; the last MAC's answer is
// the current country.
TEST_F(RegdbOffload, EveryMacAndAMacWithout5Ghz) {
  Send(wmi_host::build_set_current_country(0, "DE"));
  auto ev = Events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(0u, ev[0].mac);
  EXPECT_EQ(5u, ev[0].rules.size());
  EXPECT_EQ(1u, ev[1].mac);
  EXPECT_EQ(2u, ev[1].n_2g);
  EXPECT_EQ(0u, ev[1].n_5g);
  EXPECT_EQ(0u, ev[1].b2_5g);
  EXPECT_EQ(0u, ev[1].bw_5g);
  EXPECT_EQ(0x05u, ev[1].b1_5g);
  ASSERT_EQ(2u, ev[1].rules.size());
  EXPECT_EQ(2402u, ev[1].rules[0].start_mhz);
  EXPECT_EQ(2412u, ev[1].rules[1].start_mhz);
  EXPECT_EQ("DE", Current());
  // Pdev id 2 names the second MAC only.
  Send(wmi_host::build_set_current_country(2, "US"));
  ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(1u, ev[0].mac);
}

// A pdev id that names no MAC of the device changes no country and sends
// nothing: 3 on a two-MAC device, 2 on a one-MAC device.
TEST_F(RegdbOffload, PdevIdOfNoMacIsRefused) {
  Send(wmi_host::build_set_current_country(1, "DE"));
  Events();
  Send(wmi_host::build_set_current_country(3, "US"));
  EXPECT_TRUE(Events().empty());
  Macs(1);
  Send(wmi_host::build_set_init_country(2, 0, wmi_host::country_word("US")));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ("DE", Current());
  EXPECT_TRUE(sim::diag_contains("names no MAC"));
}

// Start-up from the board's regulatory word: a numeric code, a pair id,
// nothing; both countries are set. A bad kind or code type sends nothing.
TEST_F(RegdbOffload, StartUpFromTheBoardWord) {
  struct Case {
    uint32_t board;
    const char* country;
    uint32_t pair, code;
  } cases[] = {{0x8000 | 276, "DE", 1, 276}, {0x8000 | 123, "US", 3, 840}, {7, "KE", 7, 0},
               {50, "na", 50, 0},           {0, "US", 3, 840},           {44, "US", 3, 840}};
  for (const Case& c : cases) {
    g_board_word = c.board;
    dev_.current_country[0] = dev_.initial_country[0] = 0;
    wlan_regdb_offload_apply_initial(0);
    auto ev = Events();
    ASSERT_EQ(1u, ev.size()) << c.board;
    EXPECT_EQ(0u, ev[0].status) << c.board;
    EXPECT_EQ(c.country, ev[0].country) << c.board;
    EXPECT_EQ(c.pair, ev[0].pair) << c.board;
    EXPECT_EQ(c.code, ev[0].code) << c.board;
    EXPECT_EQ(c.country, Current());
    EXPECT_EQ(c.country, Initial());
  }
  // A later current-country change leaves the initial one.
  Send(wmi_host::build_set_current_country(1, "DE"));
  Events();
  EXPECT_EQ("DE", Current());
  EXPECT_EQ("US", Initial());
  const uint8_t us[4] = {'U', 'S', 0, 0};
  wlan_regdb_set_country(0, 2, 0, us);
  wlan_regdb_set_country(0, 1, 3, us);
  wlan_regdb_set_country(2, 0, 0, us);
  EXPECT_TRUE(Events().empty());
}

}  // namespace
