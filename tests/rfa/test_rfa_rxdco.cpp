// RX DC-offset operations of the RF chip against the chip model: the
// correction tables and field codes (full and short loads, read-back) and
// the calibration controls (path, DAC overrides, gain maps, backup list,
// loopback attenuators, front end). Expected values are the chip's
// register map as the drivers' design gives it; the tables are plain
// memory of the model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

using namespace rfa_test;

uint32_t word(uint32_t first, uint32_t second) { return first << 9 | second; }

// A DC-offset table record: table-1 codes first 1 + k, second 0x100 + k;
// table-2 codes first 0x80 + k, second 0x40 + k.
struct Rec {
  uint8_t b[1004] = {};
  Rec(uint8_t chain, uint8_t sel, uint8_t extra, uint8_t x = 1, uint8_t y = 2) {
    b[1] = 9;
    b[2] = chain;
    b[3] = sel;
    b[4] = extra;
    b[8] = x;
    b[10] = y;
    for (uint32_t k = 0; k < 60; ++k) set(12 + 4 * k, 1 + k), set(252 + 4 * k, 0x100 + k);
    for (uint32_t k = 0; k < 64; ++k) set(492 + 4 * k, 0x80 + k), set(748 + 4 * k, 0x40 + k);
  }
  void set(uint32_t off, uint32_t v) { memcpy(b + off, &v, 4); }
};
uint32_t t1(uint32_t k) { return word(1 + k, 0x100 + k); }
uint32_t t2(uint32_t k) { return word(0x80 + k, 0x40 + k); }
uint32_t out_u32(const std::vector<uint8_t>& o, uint32_t off) {
  uint32_t v;
  memcpy(&v, o.data() + off, 4);
  return v;
}

uint8_t g_board[600];
const uint8_t* board() { return g_board; }
rfa_up_ops up() {
  rfa_up_ops o{};
  o.board_data = board;
  o.board_bytes = sizeof g_board;
  return o;
}
const rfa_up_ops kUp = up();

class RfaRxdco : public ::testing::Test {
 protected:
  virtual void Chip() { test_rf::set_chip(0x4001, 0x200); }
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    memset(g_board, 0, sizeof g_board);
    halphy_rfa_up_register(&kUp);
    Chip();
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    halphy_rfa_up_register(nullptr);
  }
  const rf_chip_rxdco_ops& d_ = rf_chip_rxdco_ops_default;
};

// ---- correction tables -----------------------------------------------------------------------

// One entry per position: each value in bank 0 and bank 1; table 2 column by
// column; chain 1 selector 1 at offset 0xC00; the field codes from bytes 8, 10.
TEST_F(RfaRxdco, FullLoadOneEntryPerPosition) {
  Rec r(1, 1, 0, 3, 2);
  EXPECT_EQ(1u, d_.write_dco_table(r.b));
  for (uint32_t p = 0; p < 5; ++p)
    for (uint32_t row = 0; row < 6; ++row) {
      EXPECT_EQ(t1(6 * p + row), win(0x2A5040 + 0xC00 + 32 * row + 4 * p)) << p << " " << row;
      EXPECT_EQ(t1(6 * p + row), win(0x2A5140 + 0xC00 + 32 * row + 4 * p)) << p << " " << row;
    }
  for (uint32_t m = 0; m < 4; ++m)
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(t2(16 * m + i), win(0x2A5200 + 0xC00 + 16 * i + 4 * m));
  EXPECT_EQ(0xF0A0u, win(0x2A4018)) << "selector 1: Y 2 -> 0xA in bits 4-7, X 3 -> 0xF in bits 12-15";
  EXPECT_EQ(0u, win(0x2A5040)) << "chain 0 untouched";
}

// Two entries per position: 60 entries, the first to bank 0 and the second to
// bank 1; byte 7 set makes it one entry per position again.
TEST_F(RfaRxdco, FullLoadTwoEntriesPerPositionAndSingleOverride) {
  Rec r(0, 0, 1);
  d_.write_dco_table(r.b);
  for (uint32_t p = 0; p < 5; ++p)
    for (uint32_t row = 0; row < 6; ++row) {
      const uint32_t k = 2 * (6 * p + row);
      EXPECT_EQ(t1(k), win(0x2A5040 + 32 * row + 4 * p));
      EXPECT_EQ(t1(k + 1), win(0x2A5140 + 32 * row + 4 * p));
    }
  Rec single(0, 0, 1);
  single.b[7] = 1;
  d_.write_dco_table(single.b);
  EXPECT_EQ(t1(29), win(0x2A5140 + 32 * 5 + 4 * 4)) << "last position, one entry: entry 29 in bank 1";
}

// Records that would take entries past their arrays or address another
// chain's or selector's tables are refused and write nothing.
TEST_F(RfaRxdco, MalformedRecordsAreRefused) {
  for (Rec r : {Rec(0, 0, 2), Rec(2, 0, 0), Rec(0, 2, 0)}) {
    rf::clear_log();
    EXPECT_EQ(0u, d_.write_dco_table(r.b));
    EXPECT_EQ(0u, d_.write_dco_table_short(r.b));
    EXPECT_TRUE(rf::writes().empty());
  }
}

TEST_F(RfaRxdco, ShortLoad) {
  Rec r(1, 1, 0, 1, 3);
  EXPECT_EQ(1u, d_.write_dco_table_short(r.b));
  EXPECT_EQ(t1(0), win(0x2A4C00 + 64 + 32));
  EXPECT_EQ(t1(1), win(0x2A4C00 + 64 + 32 + 4));
  for (uint32_t m = 0; m < 4; ++m)
    for (uint32_t t = 0; t < 4; ++t) {
      const uint32_t at = (m < 3 ? 0x2A5310 + 16 * m : 0x2A5360) + 0xC00 + 4 * t;
      EXPECT_EQ(t2(4 * m + t), win(at)) << m << " " << t;
    }
  EXPECT_EQ(0x50F0u, win(0x2A4018));
}

// Field codes: 5v nibbles, the other selector's nibbles kept, bits 16-31
// cleared; chain 2 or selector 2 writes nothing.
TEST_F(RfaRxdco, FieldCodes) {
  struct Case {
    uint8_t chain, sel, x, y;
    uint32_t reg, before, after;
  };
  const Case cases[] = {
      {0, 0, 3, 2, 0x2A401C, 0xFFFFFFFF, 0xF0F0 | 0x0F0A},
      {1, 1, 2, 3, 0x2A4018, 0x12345678, 0x0608 | 0xA0F0},
      {0, 1, 0, 1, 0x2A401C, 0x0000FFFF, 0x0F0F | 0x0050},
  };
  for (const Case& c : cases) {
    put(c.reg, c.before);
    const uint8_t f[6] = {c.chain, c.sel, c.x, c.y, 0, 0};
    EXPECT_EQ(1u, d_.set_dco_fields(f, 0));
    EXPECT_EQ(c.after, win(c.reg)) << int(c.chain) << " " << int(c.sel);
  }
  rf::clear_log();
  const uint8_t chain2[6] = {2, 0, 3, 3, 0, 0}, sel2[6] = {0, 2, 3, 3, 0, 0};
  EXPECT_EQ(1u, d_.set_dco_fields(chain2, 0));
  EXPECT_EQ(1u, d_.set_dco_fields(sel2, 0));
  EXPECT_TRUE(rf::writes().empty());
}

// Read-back: mask 2 fills only chain 1's block; codes split; nibble 0xA
// reads back as 2. Blocked access reads 0xDEADBEEF words, Y 3 and X 2.
TEST_F(RfaRxdco, ReadBackOfChainOne) {
  Rec r(1, 0, 0, 2, 1);
  d_.write_dco_table(r.b);
  uint8_t req[13] = {};
  req[8] = 2;
  std::vector<uint8_t> out(2024, 0xEE);
  d_.read_dco_table(req, out.data());
  for (uint32_t i = 0; i < 1008; ++i) ASSERT_EQ(0xEE, out[i]) << "chain 0's block untouched at " << i;
  const uint32_t b = 1008;
  EXPECT_EQ(2u, out_u32(out, b + 8)) << "code X from nibble 0xA";
  EXPECT_EQ(1u, out_u32(out, b + 16));
  for (uint32_t k = 0; k < 30; ++k) {
    EXPECT_EQ(1 + k, out_u32(out, b + 24 + 4 * k));
    EXPECT_EQ(0x100 + k, out_u32(out, b + 264 + 4 * k));
  }
  for (uint32_t k = 0; k < 64; ++k) {
    EXPECT_EQ(0x80 + k, out_u32(out, b + 504 + 4 * k));
    EXPECT_EQ(0x40 + k, out_u32(out, b + 760 + 4 * k));
  }
  g_blocked = 1;
  req[8] = 1;
  d_.read_dco_table(req, out.data());
  EXPECT_EQ(0xDFu, out_u32(out, 24));
  EXPECT_EQ(0xEFu, out_u32(out, 264));
  EXPECT_EQ(2u, out_u32(out, 8));
  EXPECT_EQ(3u, out_u32(out, 16));
}

class RfaRxdco4007 : public RfaRxdco {
  void Chip() override { test_rf::set_chip(0x4007, 0x200); }
};
// 0x4007: no chain offset, every entry of a position to bank 0, field
// codes for chain 0 only.
TEST_F(RfaRxdco4007, FullLoad) {
  const rf_chip_rxdco_ops& t = rf_chip_rxdco_ops_4007;
  Rec r(1, 1, 1);
  EXPECT_EQ(1u, t.write_dco_table(r.b));
  EXPECT_EQ(t1(1), win(0x2A5040 + 0x400)) << "the position's second entry, in bank 0";
  EXPECT_EQ(0u, win(0x2A5140 + 0x400));
  EXPECT_EQ(t2(0), win(0x2A5200 + 0x400));
  EXPECT_EQ(0u, win(0x2A4018)) << "no chain-1 field codes";
  Rec r0(0, 0, 0, 1, 1);
  t.write_dco_table_short(r0.b);
  EXPECT_EQ(0x505u, win(0x2A401C));
}

class RfaRxdco4019 : public RfaRxdco {
  void Chip() override { test_rf::set_chip(0x4019, 0x200); }
};
// 0x4019: table 2 in order to the long kind-1 table, table 1's 40 entries
// with entry i at word 8 (i mod 8) + i / 8; code Y in bits 20-21 and 18-19.
TEST_F(RfaRxdco4019, LongAndShortTables) {
  const rf_chip_rxdco_ops& t = rf_chip_rxdco_ops_4019;
  put(0x2A0084, 0xFFFFFFFF);
  Rec r(0, 1, 0, 1, 2);
  EXPECT_EQ(1u, t.write_dco_table(r.b));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(t2(i), win(0x2A4100 + 4 * i)) << i;
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(t1(i), win(0x2A4A00 + 4 * (8 * (i % 8) + i / 8))) << i;
  EXPECT_EQ(((((0x3C011Fu & 0xC811F) | 2u << 20) & 0x30811F) | 2u << 18), win(0x2A0084));
  t.write_dco_table_short(r.b);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t2(i), win(0x2A4210 + 4 * i));
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(t1(i), win(0x2A4C80 + 4 * i));
  uint8_t req[13] = {};
  req[8] = 1;
  rf::clear_log();
  t.read_dco_table(req, nullptr);
  EXPECT_EQ(0u, rf::accesses()) << "no read-back on 0x4019";
}

// ---- controls ------------------------------------------------------------------------------

TEST_F(RfaRxdco, PathModeAndChainBit) {
  put(0x294004, 0xFFFFFFFF);
  d_.set_cal_path(0x1F);
  EXPECT_EQ(0xFFu, win(0x294004)) << "0xF in bits 0-3, bits 8-31 cleared";
  d_.set_cal_mode(2, 0, 1);
  EXPECT_EQ((0xFFu & 0xDF) | 0x20, win(0x294004));
  put(0x2A9044, 0xFFFFFFFF);
  d_.set_cal_mode(0, 1, 2);
  EXPECT_EQ(0xEB000000u, win(0x2A9044)) << "bits 28-29 and 26-27 := 2, bits 0-23 cleared";
  put(0x2A163C, 0xFFFFFFFF);
  d_.set_cal_mode(0, 0, 1);
  EXPECT_EQ(~0x833u | 0x20, win(0x2A163C));
  put(0x2A8004, 0xFFFFFFFF);
  d_.set_chain_bit12(2, 0);
  EXPECT_EQ(0x7EFFFu, win(0x2A8004));
  d_.set_cal_path_loopback(3, 1);
  EXPECT_EQ(0x3u | (((0xFFu & 0xDF) | 0x20) & 0xF0), win(0x294004));
  EXPECT_EQ(1u, win(0x294000));
}

// Force: all eight words of both chains 0x3C20000, result 0; release keeps 0x3FFFFF.
TEST_F(RfaRxdco, DacOverrideForceAndRelease) {
  const uint32_t words[8] = {0x2A046C, 0x2A0470, 0x2A4008, 0x2A400C, 0x2A846C, 0x2A8470, 0x2A4010, 0x2A4014};
  EXPECT_EQ(0u, d_.set_dac_override(3, 0));
  for (uint32_t w : words) EXPECT_EQ(0x3C20000u, win(w)) << std::hex << w;
  EXPECT_EQ(1u, d_.set_dac_override(2, 1));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(i < 4 ? 0x3C20000u : 0x20000u, win(words[i])) << i;
}

// Word select 0 writes the second code word whole and keeps the first
// word's codes; chain 1 gets its field bits in the first word.
TEST_F(RfaRxdco, OverrideDacCodes) {
  uint8_t req[49] = {};
  req[2] = 2;
  req[12] = 1, req[13] = 2, req[14] = 3, req[15] = 1;
  put(0x2A846C, 0xFFFFFFFF);
  d_.override_dac_codes(req, 0x1AB, 0x0CD, 7, 8);
  EXPECT_EQ(0x1ABu << 9 | 0xCD | 1u << 20 | 2u << 18 | 0x3C00000, win(0x2A8470));
  EXPECT_EQ(0x3FFFFu | 0x3000000 | 3u << 20 | 1u << 18, win(0x2A846C));
  EXPECT_EQ(0x3C00000u, win(0x2A4010));
  EXPECT_EQ(0x3C00000u, win(0x2A4014));
}

TEST_F(RfaRxdco, GainMaps) {
  rfa_rxdco_gain_req q{};
  q.kind = 7;
  q.table_sel = 1;
  EXPECT_EQ(0u, d_.write_gain_maps(&q)) << "kind 7 without its source";
  EXPECT_TRUE(rf::writes().empty());
  uint8_t c[16], dd[16];
  for (uint32_t i = 0; i < 16; ++i) c[i] = (uint8_t)(10 + i), dd[i] = (uint8_t)(40 + i);
  q.table_sel = 5;
  q.map_c = c;
  q.map_d = dd;
  EXPECT_EQ(1u, d_.write_gain_maps(&q));
  const uint32_t table1[6] = {0, 0, 1, 2, 3, 4};
  for (uint32_t ch = 0; ch < 2; ++ch) {
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(table1[i], win(0x2A4050 + 0xB8 * ch + 4 * i));
    for (uint32_t i = 0; i < 16; ++i) {
      EXPECT_EQ(10u + i, win(0x2A4068 + 0xB8 * ch + 4 * i));
      EXPECT_EQ(40u + i, win(0x2A40A8 + 0xB8 * ch + 4 * i));
    }
  }
  q.kind = 2;
  q.table_sel = 0;
  d_.write_gain_maps(&q);
  const uint32_t mapA[8] = {2, 2, 2, 3, 4, 5, 6, 7}, table0[6] = {0, 1, 2, 3, 4, 4};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mapA[i], win(0x2A4030 + 0xB8 + 4 * i));
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(table0[i], win(0x2A4050 + 4 * i));
}

// Six entries after the count; in driver mode 5 with board flags 3 five
// more; past the list's capacity nothing is written but the count.
TEST_F(RfaRxdco, BackupList) {
  uint32_t e[32][3] = {};
  rfa_rxdco_backup_list l = {0, 29, 0, e};
  uint8_t n = 2;
  d_.list_backup_regs(&l, &n);
  EXPECT_EQ(8u, n);
  const uint32_t want[] = {0x294024, 0x294044, 0x294010, 0x294030, 0x2A1040, 0x2A9040};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(want[i], e[2 + i][0]);
    EXPECT_EQ(0xFFFFFFFFu, e[2 + i][2]);
  }
  test_plat::registered().driver_mode = [] { return (uint8_t)5; };
  g_board[519] = 3;
  n = 0;
  d_.list_backup_regs(&l, &n);
  EXPECT_EQ(11u, n);
  const uint32_t more[] = {0x294060, 0x294064, 0x29406C, 0x294068, 0x294070};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(more[i], e[6 + i][0]);
  l.pass = 1;
  n = 26;
  memset(e, 0, sizeof e);
  d_.list_backup_regs(&l, &n);
  EXPECT_EQ(32u, n) << "counted, for the caller to refuse";
  EXPECT_EQ(0x294010u, e[28][0]);
  EXPECT_EQ(0u, e[29][0]) << "nothing past the capacity";
  test_plat::registered().driver_mode = nullptr;
}

TEST_F(RfaRxdco, FrontEndInColdBootCal) {
  test_plat::registered().driver_mode = [] { return (uint8_t)5; };
  g_board[519] = 3;
  for (uint32_t r : {0x294060u, 0x294064u, 0x294068u, 0x29406Cu, 0x294070u}) put(r, 0xFFFFFFFF);
  put(0x2A1040, 0xFFFFFFFF);
  d_.setup_front_end(1, 1, 0);
  EXPECT_EQ(~0x203u | 3, win(0x2A1040));
  EXPECT_EQ(0xFFFFu, win(0x294060));
  EXPECT_EQ(0xFFFFFFFDu, win(0x294064));
  EXPECT_EQ(0x3FFFFDu, win(0x29406C)) << "field 0 := 1";
  EXPECT_EQ(0x3FFFFCu, win(0x294068)) << "field 0 := 0";
  EXPECT_EQ(0x3FFFFCu, win(0x294070));
  test_plat::registered().driver_mode = nullptr;
}

// Engine start-up on a revised 0x4001: maps, overrides released, the engine
// words and the path select cleared, map B rewritten, bit 25 set.
TEST_F(RfaRxdco, InitOnRevisedChip) {
  put(0x294004, 0xFF);
  put(0x2A4000, 0xFFFFFFFF);
  d_.init(0, 1);
  const uint32_t start0[6] = {0, 1, 2, 3, 4, 5};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(start0[i], win(0x2A4050 + 4 * i));
  EXPECT_EQ(2u, win(0x2A4030));
  EXPECT_EQ(0u, win(0x2A4030 + 0xB8)) << "chain 1 not in the mask";
  EXPECT_EQ(0xD0u, win(0x294004));
  EXPECT_EQ(((0xFFFFFFu | 0x3000000) & 0x1FFFFFF) | 0x2000000, win(0x2A4000));
  EXPECT_EQ(0x1000000u, win(0x2A4004));
}

class RfaRxdcoEarly : public RfaRxdco {
  void Chip() override { test_rf::set_chip(0x4001, 0x1FF); }
};
TEST_F(RfaRxdcoEarly, LoopbackAttenNotOnEarlyRevision) {
  const uint8_t q[8] = {3, 1, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(1u, d_.set_loopback_atten(q));
  EXPECT_TRUE(rf::writes().empty());
}

// Code pairs by class and flag, per kind.
TEST_F(RfaRxdco, LoopbackAttenCodes) {
  struct Case {
    uint8_t cls, flag, kind;
    std::vector<rf::Write> w;
  };
  const Case cases[] = {
      {3, 1, 7, {{0x294024, 0x18313}, {0x294044, 0x104CC}}},
      {6, 1, 7, {{0x294024, 0xF314}, {0x294044, 0x1750C}}},
      {14, 0, 7, {{0x294024, 0x186D6}, {0x294044, 0x1F55E}}},
      {16, 0, 7, {}},
      {16, 0, 2, {{0x294010, 0x1A247}}},
      {8, 0, 2, {{0x294010, 0xA305}, {0x294030, 0xA34B}}},
      {15, 0, 2, {{0x294010, 0x18206}, {0x294030, 0x18188}}},
      {40, 0, 2, {{0x294010, 0x1F247}, {0x294030, 0x1F1C9}}},
      {3, 0, 1, {}},
  };
  for (const Case& c : cases) {
    rf::clear_log();
    const uint8_t q[8] = {c.cls, c.flag, 0, 0, 0, 0, 0, c.kind};
    EXPECT_EQ(1u, d_.set_loopback_atten(q));
    const std::vector<rf::Write> got = rf::writes();
    ASSERT_EQ(c.w.size(), got.size()) << int(c.cls) << " " << int(c.kind);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.w[i].offset, got[i].offset);
      EXPECT_EQ(c.w[i].value, got[i].value) << int(c.cls);
    }
  }
}

class RfaRxdco4002 : public RfaRxdco {
  void Chip() override { test_rf::set_chip(0x4002, 0x100); }
};
TEST_F(RfaRxdco4002, LoopbackAttenCodes) {
  const uint8_t a[8] = {6, 1, 0, 0, 0, 0, 0, 7}, b[8] = {3, 0, 0, 0, 0, 0, 0, 2}, k1[8] = {3, 0, 0, 0, 0, 0, 0, 1};
  d_.set_loopback_atten(a);
  EXPECT_EQ(0xA314u, rf::writes_to(0x294024).back()) << "2527 on 0x4002";
  d_.set_loopback_atten(b);
  EXPECT_EQ(0x8304u, win(0x294010));
  EXPECT_EQ(0x810Cu, win(0x294030));
  rf::clear_log();
  d_.set_loopback_atten(k1);
  EXPECT_TRUE(rf::writes().empty()) << "kind 1 writes nothing";
}

}  // namespace
