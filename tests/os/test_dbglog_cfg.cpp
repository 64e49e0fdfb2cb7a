// Debug-log configuration (WMI 0x1d003), diag subsystem 41 commands through
// the diag stand-in, the event/log filters and the buffering-mode holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "os/cmnos_assert.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_dbglog_cfg.h"
#include "os_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hdr(uint16_t cmd) { return {75, 41, (uint8_t)cmd, (uint8_t)(cmd >> 8)}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes err(uint8_t code, const Bytes& req) { return cat({code}, req); }

class DiagCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    sim::diagpkt_reset();
    diagpkt_tbl_reg(&wlan_diag_subsys_tbl);
    wdiag_init();
  }
  static std::optional<Bytes> send(const Bytes& req) { return sim::diagpkt_raw_request(req); }
};

TEST_F(DiagCfgTest, CategoryMaskAnswersOldAndNewBigEndian) {
  auto rsp = send(cat(hdr(0), {2, 0, 0, 0, 0xff}));
  ASSERT_TRUE(rsp);
  EXPECT_EQ(*rsp, cat(hdr(0), {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0xff}));
  EXPECT_EQ(g_wdiag.category_mask[2], 255u);
  rsp = send(cat(hdr(0), {2, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(*rsp, cat(hdr(0), {0, 0, 0, 0xff, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(sim::diagpkt_outstanding(), 0);
}

TEST_F(DiagCfgTest, MalformedRequestsGetTheirErrorResponse) {
  const struct {
    Bytes req;
    uint8_t code;
  } rows[] = {
      {cat(hdr(0), {2, 0, 0, 0}), 21},             // code 0 must be exactly 9 bytes
      {cat(hdr(0), {2, 0, 0, 0, 0, 0}), 21},
      {cat(hdr(0), {4, 0, 0, 0, 0}), 20},          // mask index above 3
      {hdr(1), 21},                                // no count byte
      {cat(hdr(1), {3, 1, 2}), 21},                // 3 module ids announced, 2 present
      {cat(hdr(1), {11}), 20},                     // count above 10
      {cat(hdr(1), {2, 5, 115}), 20},              // module id above 114
      {hdr(2), 21},
      {cat(hdr(2), {2, 0x19, 0x00, 0x19}), 21},    // second log code cut short
      {cat(hdr(2), {1, 0x18, 0xff}), 20},          // 6399
      {cat(hdr(2), {1, 0x1a, 0x40}), 20},          // 6720
      {hdr(4), 21},
      {cat(hdr(4), {1, 0x0a}), 21},                // event id cut short
      {cat(hdr(4), {1, 0x0a, 0x8b}), 20},          // 2699
      {hdr(6), 21},                                // value missing
      {cat(hdr(6), {1, 0, 0}), 21},
  };
  for (const auto& r : rows) {
    auto rsp = send(r.req);
    ASSERT_TRUE(rsp) << "no response, cmd " << (int)r.req[2];
    EXPECT_EQ(*rsp, err(r.code, r.req)) << "cmd " << (int)r.req[2] << " len " << r.req.size();
  }
  EXPECT_TRUE(sim::diag_contains("refused with 21"));
  EXPECT_TRUE(sim::diag_contains("refused with 20"));
  EXPECT_EQ(sim::diagpkt_outstanding(), 0);
}

TEST_F(DiagCfgTest, NullRequestsAreLoggedWithoutResponse) {
  for (auto fn : {wdiag_cmd_set_category_mask, wdiag_cmd_set_modules, wdiag_cmd_enable_logs, wdiag_cmd_clear_logs,
                  wdiag_cmd_enable_events, wdiag_cmd_clear_events, wdiag_cmd_dbglog_auto_send})
    EXPECT_EQ(fn(nullptr, 9), nullptr);
  EXPECT_TRUE(sim::diag_contains("null request"));
}

TEST_F(DiagCfgTest, EventMaskClearAndSelectiveEnable) {
  wdiag_event_payload(2700, 2, "hi");
  ASSERT_EQ(sim::diag_events().size(), 1u);
  EXPECT_EQ(*send(hdr(5)), hdr(5));
  wdiag_event_payload(2700, 2, "hi");
  wdiag_event_payload(3339, 0, nullptr);
  EXPECT_EQ(sim::diag_events().size(), 1u);
  // 2700 is enabled before 3340 ends the command with error 20.
  const Bytes req = cat(hdr(4), {2, 0x0a, 0x8c, 0x0d, 0x0c});
  EXPECT_EQ(*send(req), err(20, req));
  wdiag_event_payload(2700, 2, "hi");
  wdiag_event_payload(2701, 2, "hi");
  auto ev = sim::diag_events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].id, 2700u);
  EXPECT_EQ(ev[1].payload, (Bytes{'h', 'i'}));
  // Ids outside 2700-3339 are never sent.
  wdiag_event_payload(2699, 0, nullptr);
  wdiag_event_payload(3340, 0, nullptr);
  EXPECT_EQ(sim::diag_events().size(), 2u);
}

TEST_F(DiagCfgTest, EventCategories) {
  struct {
    uint32_t category;
    bool sent;
  } rows[] = {{0, true}, {31, true}, {32, false}, {33, false}, {5, false}};
  send(cat(hdr(0), {0, 0xff, 0xff, 0xff, 0xdf}));  // clear bit 5 of mask 0
  for (const auto& r : rows) {
    const size_t before = sim::diag_events().size();
    wdiag_event_payload_if_enabled(2800, 0, nullptr, r.category);
    EXPECT_EQ(sim::diag_events().size() - before, r.sent ? 1u : 0u) << "category " << r.category;
  }
  EXPECT_TRUE(sim::diag_contains("bad category 33"));
}

TEST_F(DiagCfgTest, LogPacketsFollowTheLogMaskAndSkipTheCallerHeader) {
  Bytes pkt(20);
  for (size_t i = 0; i < pkt.size(); ++i) pkt[i] = (uint8_t)(0xa0 + i);
  wdiag_log(6400, pkt.size(), pkt.data());
  auto logs = sim::diag_log_packets();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].code, 6400);
  ASSERT_EQ(logs[0].bytes.size(), 20u);
  EXPECT_EQ(Bytes(logs[0].bytes.begin() + 12, logs[0].bytes.end()), Bytes(pkt.begin() + 12, pkt.end()));
  EXPECT_EQ(*send(hdr(3)), hdr(3));  // clear the log mask
  wdiag_log(6400, pkt.size(), pkt.data());
  EXPECT_EQ(*send(cat(hdr(2), {1, 0x19, 0x01})), hdr(2));  // 6401 only
  wdiag_log(6400, pkt.size(), pkt.data());
  wdiag_log(6401, pkt.size(), pkt.data());
  sim::diag_log_code_set_enabled(6401, false);  // off at the diag service
  wdiag_log(6401, pkt.size(), pkt.data());
  wdiag_log(6401, 4, pkt.data());  // shorter than a header: the service refuses it, dropped
  logs = sim::diag_log_packets();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].code, 6401);
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(DiagCfgTest, EnabledLogWithoutLengthAsserts) {
  os_test::run_in_thread([] { wdiag_log(6400, 0, "x"); });
  EXPECT_EQ(sim::fatal_count(), 1);
  EXPECT_STREQ(cmnos_assert_reason(), "Asserted in wdiag_log:997");
}

TEST_F(DiagCfgTest, ModulesAndAutoSend) {
  g_wdiag.module_mask[0] = g_wdiag.module_mask[1] = 0;
  EXPECT_EQ(*send(cat(hdr(1), {3, 0, 63, 114})), hdr(1));
  EXPECT_EQ(g_wdiag.module_mask[0], 1ull | (1ull << 63));
  EXPECT_EQ(g_wdiag.module_mask[1], 1ull << 50);
  EXPECT_EQ(*send(cat(hdr(6), {0, 0, 0, 0})), hdr(6));
  EXPECT_EQ(wlan_dbglog_auto_send(), 0u);
  EXPECT_EQ(*send(cat(hdr(6), {1, 0, 0, 0})), hdr(6));
  EXPECT_EQ(wlan_dbglog_auto_send(), 1u);
}

TEST_F(DiagCfgTest, HolderZeroSwitchesTheBufferingMode) {
  wdiag_buf_mode_hold(1);
  EXPECT_EQ(diag_get_pd_buf_mode(), 0);
  EXPECT_TRUE(wdiag_buf_mode_hold_active());
  wdiag_buf_mode_hold(0);
  EXPECT_EQ(diag_get_pd_buf_mode(), 1);
  wdiag_buf_mode_release(0);
  EXPECT_EQ(diag_get_pd_buf_mode(), 0);
  EXPECT_TRUE(wdiag_buf_mode_hold_active());  // holder 1 still holds
  wdiag_buf_mode_release(1);
  EXPECT_FALSE(wdiag_buf_mode_hold_active());
  sim::diag_buf_mode_refuse(true);
  wdiag_buf_mode_hold(0);
  EXPECT_TRUE(sim::diag_contains("buffering mode not entered"));
  wdiag_buf_mode_hold(2);
  EXPECT_TRUE(sim::diag_contains("unknown holder 2"));
}

// ---- WMI 0x1d003 -----------------------------------------------------------------
struct TlvEntry {
  void* ptr;
  uint32_t count;
  uint32_t padded;
};

class DbglogCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    wlan_log_init();
  }
  // Fixed parameters as the TLV checker hands them over: header, type, value.
  void run(uint32_t type, uint32_t value, const std::vector<uint32_t>* bitmap) {
    uint32_t fixed[3] = {(190u << 16) | 8, type, value};
    std::vector<uint32_t> words = bitmap ? *bitmap : std::vector<uint32_t>{};
    TlvEntry t[2] = {{fixed, 1, 0}, {bitmap ? words.data() : nullptr, (uint32_t)words.size(), 0}};
    dbglog_dispatch_WMI_cmd(nullptr, 0x1d003, t, 12 + 4 + 4 * (uint32_t)words.size());
  }
  static std::vector<uint32_t> levels() {
    std::vector<uint32_t> v;
    for (uint32_t m = 0; m < WLAN_LOG_MODULES; ++m) v.push_back(wlan_log_get_module_level(m));
    return v;
  }
};

TEST_F(DbglogCmdTest, ModuleLevelForOneOrAllModules) {
  run(1, (0xffffu << 16) | 3, nullptr);
  EXPECT_EQ(levels(), std::vector<uint32_t>(WLAN_LOG_MODULES, 3));
  run(1, (115u << 16) | 9, nullptr);  // no such module: nothing changes
  EXPECT_EQ(levels(), std::vector<uint32_t>(WLAN_LOG_MODULES, 3));
  run(1, (20u << 16) | 0x47, nullptr);  // level & 0xf
  EXPECT_EQ(wlan_log_get_module_level(20), 7u);
  for (uint32_t type : {2u, 3u, 4u, 9u}) run(type, (20u << 16) | 1, nullptr);
  EXPECT_EQ(wlan_log_get_module_level(20), 7u);
}

TEST_F(DbglogCmdTest, BitmapSetsListedModulesAndSixForTheRest) {
  std::vector<uint32_t> empty(16, 0);
  run(5, 2, &empty);
  EXPECT_EQ(levels(), std::vector<uint32_t>(WLAN_LOG_MODULES, 6));
  std::vector<uint32_t> bm(16, 0);
  bm[0] = 1u << 0;
  bm[1] = 1u << 1;   // module 33
  bm[3] = 1u << 18;  // module 114
  run(5, 0x12, &bm);
  std::vector<uint32_t> want(WLAN_LOG_MODULES, 6);
  want[0] = want[33] = want[114] = 2;
  EXPECT_EQ(levels(), want);
  // A missing bitmap counts as empty.
  run(5, 1, nullptr);
  EXPECT_EQ(levels(), std::vector<uint32_t>(WLAN_LOG_MODULES, 6));
}

TEST_F(DbglogCmdTest, MissingParametersChangeNothing) {
  TlvEntry t[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
  dbglog_dispatch_WMI_cmd(nullptr, 0x1d003, t, 3);
  dbglog_dispatch_WMI_cmd(nullptr, 0x1d003, nullptr, 0);
  EXPECT_EQ(levels(), std::vector<uint32_t>(WLAN_LOG_MODULES, 1));
  EXPECT_TRUE(sim::diag_contains("config command without parameters"));
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(DbglogCmdTest, OtherCommandIdAsserts) {
  os_test::run_in_thread([] { dbglog_dispatch_WMI_cmd(nullptr, 0x1d004, nullptr, 0); });
  EXPECT_EQ(sim::fatal_count(), 1);
  EXPECT_STREQ(cmnos_assert_reason(), "Asserted in dbglog_dispatch_WMI_cmd:72");
}

}  // namespace
