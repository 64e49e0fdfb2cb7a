// RF chip calibration preparation against the chip model: the PAPRD
// register sequences and capture bracket, the calibration and loopback
// path codes with their attenuator pairs, the loopback bit and the save and
// restore of the chip state, for the three variants. Expected values are
// the register map and tables of the chip's design.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

using namespace rfa_test;

// A calibration descriptor: kind +5, sub-mode +6, selector +14, flags +61, +62.
struct Desc {
  uint8_t b[63] = {};
  Desc(uint8_t kind, uint8_t sub = 0, uint8_t sel = 0, uint8_t fa = 0, uint8_t fb = 0) {
    b[5] = kind;
    b[6] = sub;
    b[14] = sel;
    b[61] = fa;
    b[62] = fb;
  }
};
uint32_t rec_u32(const uint8_t* r, uint32_t off) {
  uint32_t v;
  memcpy(&v, r + off, 4);
  return v;
}

class RfaCalsup : public ::testing::Test {
 protected:
  virtual void Chip() { test_rf::set_chip(0x4001, 0x100); }
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    Chip();
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override { whal_reg_pd_register(nullptr); }
  const rf_chip_regseq_ops& rs_ = rf_chip_regseq_ops_default;
  const rf_chip_calsupport_ops& cs_ = rf_chip_calsupport_ops_default;
};
class RfaCalsup4007 : public RfaCalsup {
  void Chip() override { test_rf::set_chip(0x4007, 0x120); }
};
class RfaCalsup4019 : public RfaCalsup {
  void Chip() override { test_rf::set_chip(0x4019, 0x100); }
};
class RfaCalsup4002 : public RfaCalsup {
  void Chip() override { test_rf::set_chip(0x4002, 0x140); }
};
class RfaCalsupNewClass : public RfaCalsup {
  void Chip() override { test_rf::set_chip(0x4001, 0x200); }
};

// ---- register sequences ----------------------------------------------------------------------

// Every defined id from a register of all ones: bit 15, bit 16, a in 0-5,
// b in 6-11, c in 12-13, bit 14; bits 17-31 end cleared; the other
// register of the pair untouched.
TEST_F(RfaCalsup, SequenceTable) {
  struct Row {
    uint32_t id, reg, b15, b16, a, b, c, b14;
  };
  const Row rows[] = {
      {25, 0x294024, 1, 0, 20, 12, 2, 0}, {26, 0x294024, 1, 0, 20, 12, 3, 1}, {27, 0x294044, 0, 1, 12, 20, 3, 1},
      {29, 0x294024, 1, 0, 25, 12, 3, 1}, {33, 0x294044, 1, 1, 30, 21, 3, 1}, {36, 0x294024, 1, 0, 19, 12, 0, 0},
      {37, 0x294044, 0, 1, 12, 19, 0, 0}, {38, 0x294024, 1, 1, 22, 27, 0, 0}, {39, 0x294044, 1, 1, 22, 28, 0, 0},
      {40, 0x294024, 0, 1, 12, 23, 0, 0}, {41, 0x294044, 0, 1, 12, 24, 0, 0},
  };
  for (const Row& r : rows) {
    put(0x294024, 0xFFFFFFFF);
    put(0x294044, 0xFFFFFFFF);
    rf::clear_log();
    EXPECT_EQ(1u, rs_.run(r.id)) << r.id;
    const uint32_t want = r.b16 << 16 | r.b15 << 15 | r.b14 << 14 | r.c << 12 | r.b << 6 | r.a;
    EXPECT_EQ(want, win(r.reg)) << r.id;
    EXPECT_EQ(0xFFFFFFFFu, win(r.reg == 0x294024 ? 0x294044 : 0x294024)) << r.id;
    EXPECT_EQ(6u, rf::writes_to(r.reg).size()) << r.id;
  }
  // Run(27): bit 16 set, 15 clear, 14 set, bits 12-13 = 3, 6-11 = 20, 0-5 = 12.
  put(0x294044, 0);
  rs_.run(27);
  EXPECT_EQ(1u << 16 | 1u << 14 | 3u << 12 | 20u << 6 | 12u, win(0x294044));
}

TEST_F(RfaCalsup, UndefinedSequencesOnlyLogAndBlockedAccessReturns0) {
  for (uint32_t id : {24u, 28u, 30u, 31u, 32u, 34u, 35u, 42u, 0u}) {
    EXPECT_EQ(0u, rs_.run(id)) << id;
    EXPECT_TRUE(rf::writes().empty()) << id;
  }
  g_blocked = 1;
  EXPECT_EQ(0u, rs_.run(25));
  g_blocked = 0;
  EXPECT_TRUE(rf::writes().empty());
}

// Default and 0x4019 capture bracket: no-ops; the top word keeps its low 6 bits.
TEST_F(RfaCalsup, CaptureBracketAndTopClearOfDefault) {
  rs_.begin_capture();
  rs_.end_capture();
  EXPECT_TRUE(rf::writes().empty());
  put(0x294004, 0xFFFFFFFF);
  rs_.clear_top_cfg_high();
  EXPECT_EQ(0x3Fu, win(0x294004));
}

// 0x4007: three steps on 0x294024; the second chain's ids write nothing;
// id 40 leaves bit 15 clear.
TEST_F(RfaCalsup4007, Sequences) {
  const rf_chip_regseq_ops& d = rf_chip_regseq_ops_4007;
  auto three = [](uint32_t old, uint32_t set1, uint32_t a, uint32_t b) {
    const uint32_t s1 = (old & 0x303F) | set1;
    const uint32_t s2 = (s1 & 0xB000) | a;
    return (s2 & 0x803F) | b << 12;
  };
  struct Row {
    uint32_t id, a, b;
  };
  for (const Row& r : {Row{25, 20, 2}, Row{26, 20, 3}, Row{29, 25, 3}, Row{36, 19, 0}, Row{38, 22, 0}}) {
    put(0x294024, 0xFFFFFFFF);
    EXPECT_EQ(1u, d.run(r.id));
    EXPECT_EQ(three(0xFFFFFFFF, 0x8000, r.a, r.b), win(0x294024)) << r.id;
  }
  put(0x294024, 0xFFFFFFFF);
  d.run(40);
  EXPECT_EQ(three(0xFFFFFFFF, 0, 12, 0), win(0x294024));
  EXPECT_EQ(0u, win(0x294024) >> 15 & 1);
  rf::clear_log();
  for (uint32_t id : {27u, 33u, 37u, 39u, 41u, 28u, 42u}) EXPECT_EQ(0u, d.run(id)) << id;
  EXPECT_TRUE(rf::writes().empty());
  // Top word keeps 0x37; the capture bracket clears bit 9 and puts the low 13 bits back.
  put(0x294004, 0xFFFFFFFF);
  d.clear_top_cfg_high();
  EXPECT_EQ(0x37u, win(0x294004));
  put(0x2A0004, 0xFFFF0A55);
  d.begin_capture();
  EXPECT_EQ(0xFFFF0855u, win(0x2A0004));
  put(0x2A0004, 0xFFFF0000);
  d.end_capture();
  EXPECT_EQ(0xFFFF0A55u, win(0x2A0004));
}

// 0x4019: one fixed set-up of sixteen read-modify-writes, whatever the id.
TEST_F(RfaCalsup4019, SequenceIsTheFixedSetUp) {
  struct Step {
    uint32_t reg, keep, set;
  };
  const Step steps[] = {
      {0x28023C, 0x3FFF8CF, 0},          {0x28023C, 0x3FFC6CF, 0},          {0x28023C, 0x3FE3ECF, 0},
      {0x28023C, 0x3F1FECF, 0},          {0x2941D8, ~0xBFCC00u, 0},         {0x2941D8, ~0x7FCC00u, 0x400000},
      {0x294040, 0x7F833, 12},           {0x294040, 0x1F83F, 0x60000},      {0x2A000C, 0x10, 3},
      {0x2A000C, 0xF, 0x10},             {0x2A0008, 0x3F, 0},               {0x2A0008, 0xF0, 7},
      {0x2A10B0, ~0x1F07FFFFu, 0x8000000}, {0x2A10B0, ~0x137FFFFu, 0},      {0x2A1A30, ~0x6FFFFFu, 0x200000},
      {0x2A1A30, ~0x1E0FFFFFu, 0x8000000},
  };
  const rf_chip_regseq_ops& p = rf_chip_regseq_ops_4019;
  for (uint32_t id : {25u, 99u}) {
    for (const Step& s : steps) put(s.reg, 0xFFFFFFFF);
    rf::clear_log();
    EXPECT_EQ(1u, p.run(id));
    const std::vector<rf::Write> w = rf::writes();
    ASSERT_EQ(16u, w.size());
    uint32_t prev_reg = 0, old = 0;
    for (size_t i = 0; i < 16; ++i) {
      if (steps[i].reg != prev_reg) old = 0xFFFFFFFF;
      old = (old & steps[i].keep) | steps[i].set;
      prev_reg = steps[i].reg;
      EXPECT_EQ(steps[i].reg, w[i].offset) << i;
      EXPECT_EQ(old, w[i].value) << i;
    }
  }
  // The top clear undoes the sequence registers.
  put(0x2A0008, 0xFFFFFFFF);
  put(0x2A000C, 0xFFFFFFFF);
  put(0x2941D8, 0xFFFFFFFF);
  p.clear_top_cfg_high();
  EXPECT_EQ(0xF0u, win(0x2A0008));
  EXPECT_EQ(0x10u, win(0x2A000C));
  EXPECT_EQ(0u, win(0x2941D8) & (0xBFCC00u | 0x7FCC00u));
  rf::clear_log();
  p.begin_capture();
  p.end_capture();
  EXPECT_TRUE(rf::writes().empty());
}

// ---- calibration and loopback paths ----------------------------------------------------------

struct PathCase {
  Desc d;
  uint32_t code;  // the path code the case selects
};
// The combined calibration's path codes (old-class pairs on a revision
// 0x100 chip, new class on 0x200).
TEST_F(RfaCalsup, CalPathCodes) {
  const PathCase cases[] = {
      {Desc(0), 530},
      {Desc(1), 230},
      {Desc(2, 3, 0, 1, 0), 530},
      {Desc(2, 3, 0, 0, 1), 531},  // sub-mode 3, only flag +62
      {Desc(2, 0, 2, 1, 0), 530},
      {Desc(2, 0, 2, 0, 1), 230},
      {Desc(2, 0, 3, 0, 1), 531},
      {Desc(2, 0, 2, 0, 0), 230},  // neither flag: logged, 230
      {Desc(2, 0, 1, 0, 1), 230},  // another selector: logged, 230
  };
  auto pair = [](uint32_t code) -> std::pair<uint32_t, uint32_t> {
    switch (code) {
      case 530: return {0x7247, 0x71C9};
      case 531: return {0x2305, 0x234B};
      default: return {0x0206, 0x0188};
    }
  };
  for (const PathCase& c : cases) {
    put(0x294010, 0);
    put(0x294030, 0);
    rf::clear_log();
    EXPECT_EQ(1u, cs_.setup_cal_path(c.d.b));
    EXPECT_EQ(pair(c.code).first, win(0x294010)) << c.code;
    EXPECT_EQ(pair(c.code).second, win(0x294030)) << c.code;
    const std::vector<rf::Write> w = rf::writes();
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(0x294010u, w[0].offset) << "0x294010 first";
  }
}

TEST_F(RfaCalsupNewClass, PathPairsOfTheNewClass) {
  struct Case {
    Desc d;
    uint32_t r0, r1, v0, v1;
  };
  const Case cases[] = {
      {Desc(0), 0x294010, 0x294030, 0x1F247, 0x1F1C9},
      {Desc(2, 3, 0, 0, 1), 0x294010, 0x294030, 0xA305, 0xA34B},
      {Desc(1), 0x294010, 0x294030, 0x18206, 0x18188},
  };
  for (const Case& c : cases) {
    cs_.setup_cal_path(c.d.b);
    EXPECT_EQ(c.v0, win(c.r0));
    EXPECT_EQ(c.v1, win(c.r1));
  }
  // Loopback codes: 3637 kind 1, 2627 kind 0, 2527 sub-mode 3 with a flag,
  // 3627 selector 2 with a flag, 2527 selector 3, 2627 otherwise (logged).
  const Case loop[] = {
      {Desc(1), 0x294024, 0x294044, 0x8313, 0x104CC},
      {Desc(0), 0x294024, 0x294044, 0xF314, 0x1750C},
      {Desc(2, 3, 0, 1, 0), 0x294024, 0x294044, 0xA314, 0x1750C},
      {Desc(2, 0, 2, 0, 1), 0x294024, 0x294044, 0x8313, 0x1750C},
      {Desc(2, 0, 3, 1, 0), 0x294024, 0x294044, 0xA314, 0x1750C},
      {Desc(2, 0, 1, 0, 0), 0x294024, 0x294044, 0xF314, 0x1750C},
  };
  for (const Case& c : loop) {
    put(c.r0, 0);
    put(c.r1, 0);
    EXPECT_EQ(1u, cs_.setup_loopback_cal_path(c.d.b));
    EXPECT_EQ(c.v0, win(c.r0));
    EXPECT_EQ(c.v1, win(c.r1));
  }
}

TEST_F(RfaCalsup, LoopbackPathOldClass) {
  struct Case {
    Desc d;
    uint32_t v0, v1;
  };
  const Case cases[] = {
      {Desc(1), 0x0313, 0x04CC}, {Desc(0), 0x7314, 0x750C}, {Desc(2, 0, 2, 1, 0), 0x0313, 0x750C},
      {Desc(2, 0, 3, 0, 1), 0x2314, 0x750C},
  };
  for (const Case& c : cases) {
    cs_.setup_loopback_cal_path(c.d.b);
    EXPECT_EQ(c.v0, win(0x294024));
    EXPECT_EQ(c.v1, win(0x294044));
  }
}

// 0x4002: one attenuator, fixed words; code 531, and loopback codes other than 25, write nothing.
TEST_F(RfaCalsup4002, PathsWriteTheOneAttenuator) {
  cs_.setup_cal_path(Desc(1).b);
  EXPECT_EQ(0x8304u, win(0x294010));
  cs_.setup_cal_path(Desc(0).b);
  EXPECT_EQ(0xA305u, win(0x294010));
  EXPECT_EQ(std::vector<uint32_t>({0x8304, 0xA305}), rf::writes_to(0x294010));
  rf::clear_log();
  EXPECT_EQ(1u, cs_.setup_cal_path(Desc(2, 3, 0, 0, 1).b));
  EXPECT_EQ(1u, cs_.setup_loopback_cal_path(Desc(1).b)) << "kind 1: 3637, nothing written";
  EXPECT_EQ(1u, cs_.setup_loopback_cal_path(Desc(2, 0, 2, 1, 0).b));
  EXPECT_TRUE(rf::writes().empty());
  cs_.setup_loopback_cal_path(Desc(0).b);
  EXPECT_EQ(std::vector<uint32_t>({0xA314}), rf::writes_to(0x294024));
}

// ---- loopback bit, save and restore ----------------------------------------------------------

TEST_F(RfaCalsup, LoopbackBitKeepsTheLow16Bits) {
  put(0x294000, 0xFFFF0000 | 0x1234);
  cs_.cal_loopback(3);
  EXPECT_EQ(0x1235u, win(0x294000)) << "only bit 0 set, bits 16-31 cleared by the keep mask";
  cs_.cal_loopback(2);
  EXPECT_EQ(0x1234u, win(0x294000));
}

// Save clears the path selects; restore brings them, the attenuators and
// the synthesiser bits back.
TEST_F(RfaCalsup, SaveThenRestore) {
  put(0x294004, 0xA5);
  put(0x294010, 0xFFF12345);
  put(0x294030, 0x0001ABCD);
  put(0x2A0000, 0x11);
  put(0x2A8000, 0x10);
  uint8_t rec[50];
  memset(rec, 0xCC, sizeof rec);
  cs_.save_state(0, rec);
  EXPECT_EQ(5u, rec[6]);
  EXPECT_EQ(0x12345u, rec_u32(rec, 24));
  EXPECT_EQ(0x1ABCDu, rec_u32(rec, 32));
  EXPECT_EQ(1u, rec[40]);
  EXPECT_EQ(0u, rec[41]);
  EXPECT_EQ(0xA0u, win(0x294004)) << "bits 0-3 cleared";
  put(0x294004, 0xF0);
  put(0x294010, 0);
  put(0x294030, 0);
  put(0x2A0000, 0x10);
  put(0x2A8000, 0x11);
  cs_.restore_state(rec);
  EXPECT_EQ(0xF5u, win(0x294004));
  EXPECT_EQ(0x12345u, win(0x294010));
  EXPECT_EQ(0x1ABCDu, win(0x294030));
  EXPECT_EQ(0x11u, win(0x2A0000));
  EXPECT_EQ(0x10u, win(0x2A8000));
  // Blocked: the synthesiser bits read as 1.
  g_blocked = 1;
  cs_.save_state(0, rec);
  g_blocked = 0;
  EXPECT_EQ(1u, rec[40]);
  EXPECT_EQ(1u, rec[41]);
}

// The extended save takes the loopback attenuators and the front end, and
// with selector 1 forces the front end for the loopback.
TEST_F(RfaCalsup, ExtendedSaveForcesTheFrontEndOnSelector1) {
  put(0x294024, 0x2BBCDE);
  put(0x294044, 0x1);
  put(0x294080, 0xE55);
  put(0x294078, 1u << 18 | 0xF);
  put(0x29407C, 3u << 12);
  uint8_t rec[50] = {};
  cs_.save_state_ext(Desc(2, 0, 2).b, rec);
  EXPECT_EQ(0x1BCDEu, rec_u32(rec, 28));
  EXPECT_EQ(1u, rec_u32(rec, 36));
  EXPECT_EQ(0x055u, rec_u32(rec, 44) & 0x1FF);
  EXPECT_EQ(1u, rec[48]);
  EXPECT_EQ(3u, rec[49]);
  EXPECT_EQ(0xE55u, win(0x294080)) << "selector 2: the front end is not forced";
  cs_.save_state_ext(Desc(2, 0, 1).b, rec);
  EXPECT_EQ(0xE00u | 0x88, win(0x294080));
  EXPECT_EQ(2u << 18 | 0xF, win(0x294078));
  EXPECT_EQ(2u << 12, win(0x29407C));
  EXPECT_EQ(nullptr, cs_.restore_state_ext) << "empty in the default table";
}

// 0x4007: loopback keeps 0xFFFC (bit 1 cleared too); the extended pair
// restores what it saved.
TEST_F(RfaCalsup4007, LoopbackAndExtendedPair) {
  const rf_chip_calsupport_ops& d = rf_chip_calsupport_ops_4007;
  put(0x294000, 0x10007);
  d.cal_loopback(0);
  EXPECT_EQ(0x4u, win(0x294000));
  d.cal_loopback(3);
  EXPECT_EQ(0x5u, win(0x294000));
  put(0x294024, 0x1234);
  put(0x294044, 0x5678);
  put(0x294004, 0x7);
  put(0x294080, 0x21);
  put(0x2A0004, 0x1);
  uint8_t rec[50] = {};
  d.save_state_ext(Desc(2, 0, 1).b, rec);
  EXPECT_EQ(0x88u, win(0x294080));
  put(0x294024, 0);
  put(0x294044, 0);
  put(0x2A0004, 0);
  ASSERT_NE(nullptr, d.restore_state_ext);
  d.restore_state_ext(rec);
  EXPECT_EQ(0x1234u, win(0x294024));
  EXPECT_EQ(0x5678u, win(0x294044));
  EXPECT_EQ(0x7u, win(0x294004));
  EXPECT_EQ(0x21u, win(0x294080));
  EXPECT_EQ(1u, win(0x2A0004));
}

// 0x4019: path slots return 1 and write nothing; the save keeps bit 0 of
// the chain-0 control and sets the calibration field; loopback a no-op.
TEST_F(RfaCalsup4019, OnlyTheChain0Bit) {
  const rf_chip_calsupport_ops& p = rf_chip_calsupport_ops_4019;
  uint8_t rec[50] = {};
  EXPECT_EQ(1u, p.setup_cal_path(Desc(0).b));
  EXPECT_EQ(1u, p.setup_loopback_cal_path(Desc(0).b));
  EXPECT_EQ(3u, p.cal_loopback(3));
  p.save_state_ext(Desc(2, 0, 1).b, rec);
  EXPECT_TRUE(rf::writes().empty());
  EXPECT_EQ(nullptr, p.restore_state_ext);
  put(0x2A0004, 0x1);
  put(0x294040, 0xFFFFFFFF);
  p.save_state(0, rec);
  EXPECT_EQ(1u, rec[40]);
  EXPECT_EQ(0x1F83Fu | 0x60000, win(0x294040));
  put(0x2A0004, 0x0);
  p.restore_state(rec);
  EXPECT_EQ(1u, win(0x2A0004));
}

}  // namespace
