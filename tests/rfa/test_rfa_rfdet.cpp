// RF chip detector steps against the chip model: branch enable and disable
// with their routing, measurement start, status and code (blocked values),
// the trial offset word and the two configuration read-backs, for the
// three variants. Expected values are the detector register map of the
// chip's design.
#include <gtest/gtest.h>

#include <vector>

#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

using namespace rfa_test;

class RfaRfdet : public ::testing::Test {
 protected:
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    test_rf::set_chip(0x4001, 0x200);
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override { whal_reg_pd_register(nullptr); }
  const rf_chip_rfdet_ops& d_ = rf_chip_rfdet_ops_default;
};

// The detector registers of a chain and branch (default family).
struct Regs {
  uint32_t offset, ctrl, status, route;
};
Regs regs(uint32_t branch, uint32_t chain) {
  const uint32_t b = chain ? 0x2A8000 : 0x2A0000;
  return {b + 0x14, b + 0x18, b + 0x1C, b + (branch ? 0x1A74u : 0x1274u)};
}

// Enable: control low bits cleared and the branch's enable bit (25 / 26)
// set; routing branch 0 bits 6-7 := 2, branch 1 bits 4-5 := 2 with bit 26
// cleared. Disable: start and low bits, the enable bit and the routing
// field cleared. Start: bit 31, low bits cleared.
TEST_F(RfaRfdet, EnableDisableAndStartPerBranchAndChain) {
  struct Case {
    uint32_t branch, chain, enable, route_on, route_off;
  };
  const Case cases[] = {
      {0, 0, 1u << 25, 0xFFFFFFBFu, 0xFFFFFF3Fu},
      {0, 1, 1u << 25, 0xFFFFFFBFu, 0xFFFFFF3Fu},
      {1, 0, 1u << 26, 0xFBFFFFEFu, 0xFBFFFFCFu},
      {1, 1, 1u << 26, 0xFBFFFFEFu, 0xFBFFFFCFu},
  };
  for (const Case& c : cases) {
    const Regs r = regs(c.branch, c.chain);
    const Regs other = regs(c.branch, 1 - c.chain);
    put(r.ctrl, 0x8000003F);
    put(r.route, 0xFFFFFFFF);
    put(other.ctrl, 0);
    d_.enable_branch(c.branch, c.chain);
    EXPECT_EQ(0x80000000u | c.enable, win(r.ctrl)) << c.branch << c.chain;
    EXPECT_EQ(c.route_on, win(r.route)) << c.branch << c.chain;
    EXPECT_EQ(0u, win(other.ctrl)) << "the other chain untouched";
    d_.start_measure(c.chain);
    EXPECT_EQ(0x80000000u | c.enable, win(r.ctrl));
    put(r.ctrl, 0xFFFFFFFF);
    d_.disable_branch(c.branch, c.chain);
    EXPECT_EQ(0x7FFFFFC0u & ~c.enable, win(r.ctrl)) << c.branch << c.chain;
    EXPECT_EQ(c.route_off, win(r.route)) << c.branch << c.chain;
  }
  put(0x2A0018, 0x3F);
  d_.start_measure(0);
  EXPECT_EQ(0x80000000u, win(0x2A0018));
}

// Status: done bit 31; branch 0 comparator bit 28 and code bits 0-6,
// branch 1 comparator bit 29 and code bits 8-14. Blocked: done at once,
// comparator 1 / 0, code 111 / 62.
TEST_F(RfaRfdet, StatusAndCode) {
  put(0x2A801C, 1u << 31 | 1u << 29 | 0x55u << 8 | 0x80 | 0x2A);
  uint32_t done = 9, cmp = 9, code = 9;
  d_.read_status(&done, &cmp, &code, 0, 1);
  EXPECT_EQ(1u, done);
  EXPECT_EQ(0u, cmp);
  EXPECT_EQ(0x2Au, code);
  d_.read_status(&done, &cmp, &code, 1, 1);
  EXPECT_EQ(1u, cmp);
  EXPECT_EQ(0x55u, code);
  EXPECT_EQ(0x55u, d_.read_code(1, 1));
  EXPECT_EQ(0u, d_.read_code(0, 0)) << "chain 0's status is its own";
  g_blocked = 1;
  struct Blocked {
    uint32_t branch, cmp, code;
  };
  for (const Blocked& b : {Blocked{0, 1, 111}, Blocked{1, 0, 62}}) {
    done = cmp = code = 9;
    d_.read_status(&done, &cmp, &code, b.branch, 0);
    EXPECT_EQ(1u, done);
    EXPECT_EQ(b.cmp, cmp);
    EXPECT_EQ(b.code, code);
    EXPECT_EQ(b.code, d_.read_code(b.branch, 0));
  }
  g_blocked = 0;
}

// SetOffset(branch 1, 0x7F, apply 1) sets bits 8-14 and bit 15; every write
// clears bits 16-17, 29 and 31; apply 0 clears the apply bit only.
TEST_F(RfaRfdet, OffsetWord) {
  put(0x2A0014, 0xFFFFFFFF);
  d_.set_offset(1, 0x7F, 1, 0);
  EXPECT_EQ(0xFFFFFFFFu & ~(3u << 16 | 1u << 29 | 1u << 31), win(0x2A0014));
  put(0x2A0014, 0);
  d_.set_offset(1, 0x7F, 1, 0);
  EXPECT_EQ(0x7Fu << 8 | 1u << 15, win(0x2A0014));
  put(0x2A8014, 0xA0030000 | 0xFF);
  d_.set_offset(0, 0x1A5, 1, 1);  // only the low 7 bits count
  EXPECT_EQ(0xA5u, win(0x2A8014)) << "bits 29, 31, 16-17 cleared; value 0x25 and the apply bit";
  d_.set_offset(0, 0x11, 0, 1);
  EXPECT_EQ(0x25u, win(0x2A8014)) << "apply 0: only the apply bit cleared";
  EXPECT_EQ(4u, rf::writes_to(0x2A0014).size()) << "value then apply bit, twice";
}

// Read-backs: A from 0x294094 / 0x2940A4 (bit 14, 11-13, 8-10, 4-7, 0-3),
// B from 0x2940A0 / 0x2940B0 (bit 11, 10, 9, 6-8, 3-5); selector 2 writes
// no output; blocked values 0, 7, 6, 14, 15 and 1, 1, 1, 3, 5.
TEST_F(RfaRfdet, ConfigurationReadBacks) {
  put(0x294094, 1u << 14 | 5u << 11 | 3u << 8 | 9u << 4 | 2u);
  put(0x2940A4, 0);
  put(0x2940A0, 0);
  put(0x2940B0, 1u << 11 | 0u << 10 | 1u << 9 | 6u << 6 | 4u << 3);
  uint32_t f[5];
  auto got = [&](void (*fn)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*), uint32_t sel) {
    for (uint32_t& x : f) x = 0xAA;
    fn(sel, &f[0], &f[1], &f[2], &f[3], &f[4]);
    return std::vector<uint32_t>(f, f + 5);
  };
  EXPECT_EQ(std::vector<uint32_t>({1, 5, 3, 9, 2}), got(d_.get_cfg_a, 0));
  EXPECT_EQ(std::vector<uint32_t>({0, 0, 0, 0, 0}), got(d_.get_cfg_a, 1));
  EXPECT_EQ(std::vector<uint32_t>({1, 0, 1, 6, 4}), got(d_.get_cfg_b, 1));
  EXPECT_EQ(std::vector<uint32_t>(5, 0xAA), got(d_.get_cfg_a, 2));
  EXPECT_EQ(std::vector<uint32_t>(5, 0xAA), got(d_.get_cfg_b, 2));
  g_blocked = 1;
  EXPECT_EQ(std::vector<uint32_t>({0, 7, 6, 14, 15}), got(d_.get_cfg_a, 0));
  EXPECT_EQ(std::vector<uint32_t>({1, 1, 1, 3, 5}), got(d_.get_cfg_b, 1));
  g_blocked = 0;
  // 0x4007 reads the same registers.
  EXPECT_EQ(std::vector<uint32_t>({1, 5, 3, 9, 2}), got(rf_chip_rfdet_ops_4007.get_cfg_a, 0));
}

// A branch or chain beyond the detector's is refused: nothing touched.
TEST_F(RfaRfdet, OutOfRangeBranchOrChainIsRefused) {
  uint32_t done = 9;
  d_.enable_branch(2, 0);
  d_.disable_branch(0, 2);
  d_.start_measure(5);
  d_.set_offset(7, 1, 1, 0);
  d_.read_status(&done, nullptr, nullptr, 0, 2);
  EXPECT_EQ(9u, done);
  EXPECT_EQ(0u, d_.read_code(0, 9));
  EXPECT_TRUE(rf::writes().empty());
  EXPECT_EQ(0u, rf::accesses());
}

// 0x4007: one chain in the 0x2A1000 block, chain ignored; its routing keep
// masks 0xFFFFFF30 and 0xFBFFF00F.
TEST_F(RfaRfdet, Dorvana) {
  const rf_chip_rfdet_ops& v = rf_chip_rfdet_ops_4007;
  put(0x2A1AC4, 0x3F);
  put(0x2A1274, 0xFFFFFFFF);
  put(0x2A1A74, 0xFFFFFFFF);
  v.enable_branch(0, 1);
  EXPECT_EQ(1u << 25, win(0x2A1AC4));
  EXPECT_EQ(0xFFFFFF30u | 0x80, win(0x2A1274));
  v.enable_branch(1, 0);
  EXPECT_EQ(0xFBFFF00Fu | 0x20, win(0x2A1A74));
  v.start_measure(1);
  EXPECT_EQ(1u << 31 | 1u << 25 | 1u << 26, win(0x2A1AC4));
  v.disable_branch(0, 0);
  EXPECT_EQ(1u << 26, win(0x2A1AC4));
  EXPECT_EQ(0xFFFFFF30u, win(0x2A1274));
  put(0x2A1AC0, 0);
  v.set_offset(0, 0x33, 1, 1);
  EXPECT_EQ(0x33u | 0x80, win(0x2A1AC0));
  put(0x2A1AC8, 1u << 31 | 1u << 28 | 0x44);
  uint32_t done = 0, cmp = 0, code = 0;
  v.read_status(&done, &cmp, &code, 0, 1);
  EXPECT_EQ(1u, done);
  EXPECT_EQ(1u, cmp);
  EXPECT_EQ(0x44u, code);
  EXPECT_EQ(0x44u, v.read_code(0, 0));
  EXPECT_EQ(0u, win(0x2A0018)) << "the default chain registers untouched";
}

// The calibration's search over the slots (per trial: offset, start, poll
// the status; the branch released at the end) against a detector whose
// comparator flips at a chosen threshold: the search ends on the threshold
// of every chain and branch, and the code read back is the trial offset.
uint32_t search(const rf_chip_rfdet_ops& v, uint32_t branch, uint32_t chain) {
  v.enable_branch(branch, chain);
  uint32_t lo = 0, hi = 0x80;  // the smallest offset whose comparator is set, in [lo, hi]
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    v.set_offset(branch, mid, 1, chain);
    v.start_measure(chain);
    uint32_t done = 0, cmp = 0, code = 0;
    for (int polls = 0; polls < 4 && !done; ++polls) v.read_status(&done, &cmp, &code, branch, chain);
    EXPECT_EQ(1u, done);
    EXPECT_EQ(mid, code);
    if (cmp) hi = mid;
    else lo = mid + 1;
  }
  v.disable_branch(branch, chain);
  return lo;
}
TEST_F(RfaRfdet, SearchConvergesToTheDetectorThreshold) {
  const int32_t thresholds[2][2] = {{37, 90}, {5, 127}};
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t b = 0; b < 2; ++b) rf::set_rf_detector(c, b, thresholds[c][b]);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t b = 0; b < 2; ++b) EXPECT_EQ((uint32_t)thresholds[c][b], search(d_, b, c)) << c << b;
  EXPECT_EQ(0u, win(0x2A0018) & (3u << 25 | 1u << 31)) << "branches released";
  test_rf::set_chip(0x4007, 0x120);
  rf::set_rf_detector(0, 1, 64);
  EXPECT_EQ(64u, search(rf_chip_rfdet_ops_4007, 1, 1)) << "0x4007: one chain, the chain ignored";
}

// 0x4019: no detector calibration; slot 4 returns 0.
TEST_F(RfaRfdet, PemberHasNone) {
  const rf_chip_rfdet_ops& v = rf_chip_rfdet_ops_4019;
  uint32_t done = 9, cmp = 9, code = 9, f[5] = {};
  v.enable_branch(0, 0);
  v.disable_branch(1, 1);
  v.start_measure(0);
  v.read_status(&done, &cmp, &code, 0, 0);
  v.set_offset(0, 1, 1, 0);
  v.get_cfg_a(0, &f[0], &f[1], &f[2], &f[3], &f[4]);
  v.get_cfg_b(0, &f[0], &f[1], &f[2], &f[3], &f[4]);
  EXPECT_EQ(0u, v.read_code(0, 0));
  EXPECT_EQ(9u, done);
  EXPECT_EQ(0u, rf::accesses());
}

}  // namespace
