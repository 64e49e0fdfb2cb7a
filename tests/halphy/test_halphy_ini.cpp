// The initial register value tables on the PHY model: the table choice by RF
// chip and revision, the unit writer (masks, tags, columns), the caches that
// keep a repeated reset from rewriting anything and a frequency change to
// the frequency units, the half/quarter-rate and 160 MHz variants, the
// merged groups chosen by the board, the override tables and the 2 GHz
// alternate table.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/chip/iniAg_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

// Where the synthetic chip data puts unit u (see the tables' file): RF units
// from 0x2B0000 + 0x400 u, phy 0 units from 0x350000 + 0x1000 (u - 60);
// row r writes u << 20 | r << 4 | column.
constexpr uint32_t rf(uint32_t u) { return 0x2b0000 + 0x400 * u; }
constexpr uint32_t ph(uint32_t u) { return 0x350000 + 0x1000 * (u - 60); }
constexpr uint32_t val(uint32_t u, uint32_t r, uint32_t c) { return u << 20 | r << 4 | c; }
uint32_t win(uint32_t off) { return hw::peek(hw::win(off)); }
bool in_tables(uint64_t addr) {
  const uint64_t off = addr - hw::kWindowBase;
  return (off >= 0x2b0000 && off < 0x2c0000) || (off >= 0x34f000 && off < 0x372000);
}
size_t table_writes() {
  size_t n = 0;
  for (const auto& w : hw::writes())
    if (in_tables(w.addr)) ++n;
  return n;
}
size_t writes_in(uint32_t lo, uint32_t hi) {
  size_t n = 0;
  for (const auto& w : hw::writes())
    if (w.addr >= hw::win(lo) && w.addr < hw::win(hi)) ++n;
  return n;
}

halphy_channel chan(uint16_t mhz, uint16_t c1, uint32_t mode, uint16_t flags = 0, uint16_t c2 = 0) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1;
  c.band_center_freq2 = c2;
  c.phy_mode = mode;
  c.flags = flags;
  return c;
}

class Ini : public ::testing::Test {
 protected:
  // The RF chip the model presents at the attach.
  virtual void Chip() { test_rf::set_chip(0x4001, 0x100); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    whal_reg_nowait = 1;
    hw::set_hw_version(0x40010000);
    Chip();
    halphy_attach();
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    p_ = &halphy_phy_list.phys[0];
    hw::set_access_log(true);
    hw::clear_log();
  }
  void TearDown() override { halphy_bdf_ctx.board_data = nullptr; }
  void reset(const halphy_channel& c, uint32_t flags) {
    halphy_phy_state[0].cur_chan = c;
    halphy_reset_ProgIniTables(p_, &c, flags);
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

// The revision index by the chip's revision word: an exact key, the nearest
// lower listed revision, or index 0; seen in which revision's common set is
// written (row 3 of its 15-row unit, unit 1 + 2 x index).
struct RevCase {
  uint32_t rev, index;
};
const RevCase kRevCases[] = {{0x100, 0}, {0x220, 2}, {0x0f0, 0}, {0x250, 2},
                             {0x30a, 3}, {0x40b, 4}, {0x30c, 0}, {0x200, 1}};
// One chip revision per test: the firmware reads it once.
class IniRev : public Ini, public ::testing::WithParamInterface<RevCase> {
  void Chip() override { test_rf::set_chip(0x4001, GetParam().rev); }
};
TEST_P(IniRev, RevisionChoiceOfChip4001) {
  const RevCase& k = GetParam();
  hw::clear_log();
  const halphy_channel c = chan(5180, 5180, 0);
  reset(c, 1);
  EXPECT_EQ(k.index, halphy_ini_sel.rev_index) << std::hex << k.rev;
  const uint32_t u = 1 + 2 * k.index;
  EXPECT_EQ(val(u, 3, 0), win(rf(u) + 12)) << std::hex << k.rev;
}
INSTANTIATE_TEST_SUITE_P(Revisions, IniRev, ::testing::ValuesIn(kRevCases));

// The chip's own first rows of revision index 0: {0x2940D0, mask 0xf0000, 0xc0000}.
TEST_F(Ini, ChipRowsOfRevisionIndexZero) {
  hw::poke(hw::win(0x2940d0), 0xffffffff);
  const halphy_channel c = chan(5180, 5180, 0);
  reset(c, 1);
  EXPECT_EQ((0xffffffffu & ~0xf0000u) | 0xc0000u, win(0x2940d0));
}

class IniUnknownChip : public Ini {
  void Chip() override { test_rf::set_chip(0x4555); }
};

TEST_F(IniUnknownChip, UnknownChipKeepsTheSelection) {
  const halphy_channel c = chan(5180, 5180, 0);
  reset(c, 1);
  const auto* common = halphy_ini_sel.common;
  reset(c, 1);
  EXPECT_EQ(common, halphy_ini_sel.common);
  EXPECT_TRUE(sim::diag_contains("ini: RF chip 0x4555 has no tables"));
}

TEST_F(Ini, UnitWriterMasksTagsAndColumns) {
  // Masked rows {offset, mask, col 0, col 1}: a full mask is written without a read.
  const uint32_t masked[] = {0x2bf800, 0x0000ff00, 0x1100, 0x2200, 0x2bf804, 0xffffffff, 0x33, 0x44};
  // Plain rows {offset, col 0}: any column falls back to the first value.
  const uint32_t plain[] = {0x2bf808, 0x55};
  // A value matrix of two columns; a column beyond it takes column 0 (unmasked).
  const uint32_t addrs[] = {0x2bf80c};
  const uint32_t values[] = {0x66, 0x77};
  const halphy_ini_unit units[] = {
      {masked, nullptr, 2, 4, 0, 1, 0},
      {plain, nullptr, 1, 2, 0, 0, HALPHY_INI_TAG_QUARTER},
      {addrs, values, 1, 2, 0, 0, 0},
      {},
  };
  hw::poke(hw::win(0x2bf800), 0xffffffff);
  hw::poke(hw::win(0x2bf804), 0xffffffff);
  halphy_ini_WriteUnits(units, 1, HALPHY_INI_TAG_HALF);
  EXPECT_EQ(0xffff22ffu, win(0x2bf800));
  EXPECT_EQ(0x44u, win(0x2bf804));
  EXPECT_EQ(1u, hw::read_count(hw::win(0x2bf800)));
  EXPECT_EQ(0u, hw::read_count(hw::win(0x2bf804))) << "a full mask needs no read";
  EXPECT_EQ(0x55u, win(0x2bf808)) << "tag 81 written for half rate";
  EXPECT_EQ(0x77u, win(0x2bf80c));
  // Quarter rate skips the tag-81 unit; column 5 is beyond every unit.
  hw::poke(hw::win(0x2bf808), 0);
  halphy_ini_WriteUnits(units, 5, HALPHY_INI_TAG_QUARTER);
  EXPECT_EQ(0u, win(0x2bf808));
  EXPECT_EQ(0xffff11ffu, win(0x2bf800)) << "masked rows fall back to value column 0";
  EXPECT_EQ(0x66u, win(0x2bf80c));
  halphy_ini_WriteUnits(nullptr, 0, 0);
  EXPECT_TRUE(sim::diag_contains("ini: no unit list"));
}

// A second reset to the same channel writes no unit; a channel change
// within the band and bandwidth writes only the frequency units (selector 2).
TEST_F(Ini, CachesLimitWhatLaterResetsWrite) {
  const halphy_channel c = chan(5180, 5180, 0), c2 = chan(5200, 5200, 0);
  reset(c, 1);
  EXPECT_GT(table_writes(), 600u);
  EXPECT_EQ(val(60, 573, 0), win(ph(60) + 4 * 573)) << "the 574-row bulk unit";
  EXPECT_EQ(val(62, 19, 1), win(ph(62) + 4 * 19)) << "band values, 5 GHz column";
  EXPECT_EQ(val(63, 0, 2), win(ph(63))) << "bandwidth column 2 (20 MHz on 5 GHz)";
  EXPECT_EQ(val(20, 22, 2), win(rf(20) + 4 * 22)) << "chain 0 selector 1, column 2";
  EXPECT_EQ(val(21, 0, 2), win(rf(21)));
  hw::clear_log();
  reset(c, 0);
  EXPECT_EQ(0u, table_writes()) << "same channel again";
  reset(c2, 0);
  EXPECT_EQ(table_writes(), writes_in(rf(24), rf(32))) << "only selector 2 (units 24-31)";
  EXPECT_GT(table_writes(), 0u);
}

TEST_F(Ini, HalfAndQuarterRateUnits) {
  const struct {
    uint16_t flags;
    bool g3, g4;   // the tag-72 and tag-81 units
  } cases[] = {{1, true, false}, {2, false, true}};
  for (const auto& k : cases) {
    hw::poke(hw::win(ph(64)), 0);
    hw::poke(hw::win(ph(65)), 0);
    const halphy_channel c = chan(5180, 5180, 0, k.flags);
    reset(c, 1);
    EXPECT_EQ(k.g3 ? val(64, 0, 0) : 0u, win(ph(64))) << k.flags;
    EXPECT_EQ(k.g4 ? val(65, 0, 0) : 0u, win(ph(65))) << k.flags;
    EXPECT_EQ(val(34, 0, 0), win(rf(34))) << "per-chain selector 3";
  }
}

// Group 5's address lists take the value units of the board's INI-table
// selection (5 GHz modal byte +52: 0 selector 4, 1 selector 5, 2 selector
// 6), the 2 GHz unit for band 0 and the 5 GHz unit for band 1.
TEST_F(Ini, MergedGroupFollowsTheBoardSelection) {
  const struct {
    uint8_t sel;
    uint32_t u2g, u5g;
  } cases[] = {{0, 40, 41}, {1, 42, 43}, {2, 44, 45}};
  for (const auto& k : cases) {
    board_[2080 + 52] = k.sel;
    const halphy_channel c = chan(5180, 5180, 0);
    halphy_ini.phy[0].group0_written = 0;   // a fresh selection writes the groups once
    reset(c, 1);
    EXPECT_EQ(val(k.u2g, 7, 0), win(ph(66) + 4 * 7)) << (int)k.sel;
    EXPECT_EQ(val(k.u5g, 0, 0), win(ph(66) + 0x100)) << (int)k.sel;
  }
  // Group 7 takes selector 8's band column.
  EXPECT_EQ(val(52, 3, 1), win(ph(69) + 12));
}

// The extra groups (flags bit 2) write the tag-67 unit only on a contiguous
// 160 MHz channel.
TEST_F(Ini, ExtraGroupsAndTheContiguous160Unit) {
  const struct {
    uint16_t c2;
    bool tagged;
  } cases[] = {{5330, true}, {5570, false}};
  for (const auto& k : cases) {
    hw::poke(hw::win(ph(91)), 0);
    const halphy_channel c = chan(5180, 5250, 15, 1u << 2, k.c2);
    reset(c, 1);
    EXPECT_EQ(val(90, 0, 0), win(ph(90)));
    EXPECT_EQ(val(92, 0, 1), win(ph(92)));
    EXPECT_EQ(val(93, 0, 5), win(ph(93))) << "bandwidth column 5 (160 MHz on 5 GHz)";
    EXPECT_EQ(k.tagged ? val(91, 0, 0) : 0u, win(ph(91))) << k.c2;
  }
}

TEST_F(Ini, OverrideTablesAndTheAlternate2GhzTable) {
  const uint32_t want[6] = {0x7a7a7a50, 0x2d162d30, 0x27272720, 0x19191920, 0x0f0f0f20, 0x22000010};
  for (uint32_t t = 0; t < 6; ++t) {
    hw::poke(hw::win(0x2a8800), 0xffffffff);
    hw::poke(hw::win(0x2a8804), 0);
    halphy_ini_ApplyOverrideTable(t, 1);
    EXPECT_EQ(want[t] | (0xffffffffu & ~0x7f7f7f70u), win(0x2a8800)) << t;
    EXPECT_EQ(want[t], win(0x2a8804)) << t;
  }
  hw::clear_log();
  halphy_ini_ApplyOverrideTable(6, 0);
  EXPECT_TRUE(hw::writes().empty());
  // A 2 GHz channel whose caller asks (flags bit 9) gets the 21 rows.
  const halphy_channel c = chan(2412, 2412, 1, 1u << 9);
  reset(c, 1);
  EXPECT_EQ(0xa000000u | 20, win(0x34f000 + 4 * 20));
  const halphy_channel five = chan(5180, 5180, 0, 1u << 9);
  hw::poke(hw::win(0x34f000), 0);
  reset(five, 1);
  EXPECT_EQ(0u, win(0x34f000));
}

TEST_F(Ini, ResetEnablesTheTablesAndSetsTheControlWords) {
  const halphy_channel c = chan(5180, 5180, 0);
  hw::poke(hw::win(0x2f0828), 0xfc000000);
  hw::poke(hw::win(0x3001c4), 0xffffffff);
  reset(c, 1);
  EXPECT_EQ(0x300u, win(0x2f0828)) << "bits 8 and 9 set, 26-31 cleared";
  EXPECT_EQ(0x7ffffff6u, win(0x3001c4));
  EXPECT_EQ(0u, win(0x340650)) << "family 4 device 1: no receive set-up words";
  hw::set_hw_version(0x40030000);
  reset(c, 0);
  EXPECT_EQ(8u, win(0x340650));
  EXPECT_EQ(0x1800u, win(0x346330) & ~0x3ffu);
  // Flags bit 2 leaves the two control words alone.
  hw::poke(hw::win(0x3001c4), 0xffffffff);
  const halphy_channel keep = chan(5180, 5180, 0, 1u << 2);
  reset(keep, 0);
  EXPECT_EQ(0xffffffffu, win(0x3001c4));
}

}  // namespace
