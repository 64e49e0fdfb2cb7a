// The factory test's PHY hooks on the PHY model: the generator's mode and
// length, the cleared test memory, the receive gain tables' bounds, the
// forced transmit gain, and the TPC and rate-power dumps into a report
// buffer registered by the test.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_tcmd.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

// Drives the tcmd operations on a booted PHY model and checks them through registers read back
// with reg and through bytes written to g_report. The fixture attaches the PHY, takes both phy
// locks and registers kFtm, whose callback hands out g_report with the size in g_report_size.
// Tests preset registers or refill the buffer with a marker, so that untouched state can be told
// from written state. SetUp resets the shared buffer and its size before each test.
uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
// Width must stay below 32, since shifting 1u by 32 is undefined.
uint32_t bits(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }

std::vector<uint8_t> g_report;
// Kept apart from the vector's own size so a test can announce a small buffer while 2048 bytes
// still back it, which makes an overrun visible.
uint32_t g_report_size;
const halphy_ftm_ops kFtm = {[](uint32_t* size) -> uint8_t* {
  *size = g_report_size;
  return g_report.data();
}};

class Tcmd : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    halphy_attach();
    // The firmware's callers hold the phy locks around these operations.
    halphy_lock_phy(0);
    halphy_lock_phy(1);
    // Set only after both locks are taken: a failed boot assertion leaves SetUp early, yet
    // TearDown still runs and must not unlock what was never locked.
    phy_locked_ = true;
    p_ = &halphy_phy_list.phys[0];
    g_report.assign(2048, 0xee);
    g_report_size = 2048;
    halphy_ftm_register(&kFtm);
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    halphy_ftm_register(nullptr);
  }
  uint32_t Word(uint32_t i) {
    uint32_t v;
    memcpy(&v, g_report.data() + 4 * i, 4);
    return v;
  }
  halphy_phy_handle* p_ = nullptr;
};

TEST_F(Tcmd, GeneratorModeAndLength) {
  // Where b has a nonzero upper nibble, the expected length is eight times that nibble: 0x35 gives
  // 3 * 8 = 24, and its low nibble 5 lands in the control word.
  struct {
    uint8_t flags, b;
    uint32_t mode, length, repeat;
  } cases[] = {
      {0, 3, 2, 512, 0}, {1, 15, 2, 1024, 1}, {2, 16, 3, 8, 0}, {4, 0x35, 5, 24, 0}, {6, 0xf0, 5, 120, 0},
  };
  for (const auto& c : cases) {
    // Cleared each round, so the start bit seen below comes from this call and not from the
    // previous case.
    set_reg(0x40608, 0);
    halphy_tcmd_device_ConfigTxGen(p_, 2, c.flags, c.b);
    const uint32_t ctrl = reg(0x405c8), start = reg(0x40608);
    EXPECT_EQ(c.mode, bits(ctrl, 0, 4)) << (int)c.flags;
    EXPECT_EQ(1u, bits(ctrl, 4, 1));
    EXPECT_EQ(0u, bits(ctrl, 15, 1));
    EXPECT_EQ(c.b & 15u, bits(ctrl, 8, 6));
    EXPECT_EQ(2u, bits(ctrl, 6, 2));
    EXPECT_EQ(c.length, bits(start, 13, 14)) << (int)c.b;
    EXPECT_EQ(2u, bits(start, 4, 5));
    EXPECT_EQ(c.repeat, bits(start, 12, 1));
    EXPECT_EQ(1u, bits(start, 1, 1)) << "started";
    EXPECT_EQ(0u, bits(start, 27, 1));
    EXPECT_EQ(0xc0deu, reg(0x40604)) << "memory cleared with the pattern";
    EXPECT_EQ(0u, reg(0x40600));
  }
}

TEST_F(Tcmd, ReceiveGainTablesAcceptTheirLastIndexOnly) {
  struct {
    uint8_t table, index;
    bool ok;
    uint32_t a, b;
  } cases[] = {
      {0, 0, true, 51, 39}, {0, 97, true, 2, 0}, {0, 98, false, 0, 0},
      {1, 3, true, 51, 29}, {1, 100, true, 0, 0}, {1, 101, false, 0, 0}, {2, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    set_reg(0x108, 0);
    // All ones shows both outcomes: a rejected index leaves the word whole, and an accepted gain
    // of 0 must actively clear its field.
    set_reg(0x104, 0xffffffff);
    set_reg(0x7004, 0);
    halphy_tcmd_device_ConfigTest(p_, 0, 1, c.table, c.index);
    SCOPED_TRACE(testing::Message() << "table " << (int)c.table << " index " << (int)c.index);
    EXPECT_EQ(c.ok ? 1u : 0u, bits(reg(0x108), 22, 1));
    if (!c.ok) {
      EXPECT_EQ(0xffffffffu, reg(0x104));
      continue;
    }
    EXPECT_EQ(c.a, bits(reg(0x104), 9, 7));
    EXPECT_EQ(c.b, bits(reg(0x104), 1, 7));
    EXPECT_EQ(1u, bits(reg(0x104), 16, 1)) << "off = 0";
    EXPECT_EQ(c.a, bits(reg(0x7004), 9, 7));
    EXPECT_EQ(c.b, bits(reg(0x7004), 1, 7));
  }
  // Release.
  halphy_tcmd_device_ConfigTest(p_, 1, 0, 0, 0);
  // The last case was rejected and left 0x104 at all ones, so the cleared bit 16 below is the
  // release's doing.
  EXPECT_EQ(0u, bits(reg(0x108), 17, 1));
  EXPECT_EQ(0u, bits(reg(0x104), 16, 1));
}

TEST_F(Tcmd, ForcedTransmitGainOfTheMaskedChains) {
  set_reg(0x4510, 0);
  // Chain 1's register lies 0x6f00 above chain 0's and starts as all ones, so a stray write of the
  // gains would show.
  set_reg(0xb410, 0xffffffff);
  halphy_tcmd_device_ProgTxGainRegs(p_, 1, 9, 0x155, 1);
  EXPECT_EQ(9u, bits(reg(0x4510), 10, 5));
  EXPECT_EQ(0x155u, bits(reg(0x4510), 15, 12));
  EXPECT_EQ(9u, bits(reg(0x4558), 19, 4));
  EXPECT_EQ(1u, bits(reg(0x4528), 31, 1));
  EXPECT_EQ(0xffffffffu, reg(0xb410)) << "chain 1 not in the mask";
}

TEST_F(Tcmd, TpcDumpSizesAndMasks) {
  struct {
    uint32_t which, base, words, mask;
  } cases[] = {{0, 0x4f80, 92, 0x3ffffff}, {1, 0x4780, 256, 0xffffffff}, {2, 0x5260, 64, 0x3ffffff}};
  for (const auto& c : cases) {
    g_report.assign(2048, 0xee);
    // The top six bits are set to expose the mask: word 3 holds 0xfc000015 and reads 0x15 under
    // 0x3ffffff. One register past the table is filled too, so a dump running too far would
    // overwrite the marker.
    for (uint32_t i = 0; i < c.words + 1; ++i) set_reg(c.base + 4 * i, 0xfc000000u | i * 7);
    halphy_tcmd_device_DumpTpcRegs(p_, c.which);
    for (uint32_t i = 0; i < c.words; ++i) ASSERT_EQ((0xfc000000u | i * 7) & c.mask, Word(i)) << c.which << " " << i;
    EXPECT_EQ(0xeeeeeeeeu, Word(c.words)) << "dump " << c.which << " ends at " << c.words;
  }
  // Selectors 3 and above write nothing; a small buffer is never overrun.
  g_report.assign(2048, 0xee);
  halphy_tcmd_device_DumpTpcRegs(p_, 3);
  halphy_tcmd_device_DumpTpcRegs(p_, 9);
  EXPECT_EQ(0xeeeeeeeeu, Word(0));
  // Ten bytes hold two whole words; the third would end at byte 12 and must not be started.
  g_report_size = 10;
  halphy_tcmd_device_DumpTpcRegs(p_, 1);
  EXPECT_NE(0xeeeeeeeeu, Word(1));
  EXPECT_EQ(0xeeeeeeeeu, Word(2));
  // Without a registered buffer the dumps are skipped.
  halphy_ftm_register(nullptr);
  halphy_tcmd_device_DumpTpcRegs(p_, 0);
  halphy_tcmd_device_DumpRateTpc(p_);
}

// Without a board image every rate's power is the unevaluated 63.
TEST_F(Tcmd, RateDumpCoversAllRates) {
  halphy_tcmd_device_DumpRateTpc(p_);
  // Each rate takes two bytes, its index and then its power, so 124 rates end at byte 248, where
  // the marker must survive.
  for (uint32_t r = 0; r < 124; ++r) {
    ASSERT_EQ(r, g_report[2 * r]) << r;
    ASSERT_EQ(63, g_report[2 * r + 1]) << r;
  }
  EXPECT_EQ(0xee, g_report[248]);
  EXPECT_EQ(0xee, g_report[249]);
}

}  // namespace
