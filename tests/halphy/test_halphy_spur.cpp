// Spur mitigation on the PHY model with a board spur section of the test's
// own: candidates in the window, the filters' penalties, thresholds and
// order, the frequency words, the two-spur filter, the notches, the
// notch-only marks and the front end.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/sim_core.h"
#include "halphy/chip/kelvra_spurMit.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

constexpr uint32_t kSpurSection = 1444;
constexpr uint32_t kNotchC[8] = {0x40504, 0x40508, 0x40524, 0x40528, 0x40534, 0x40538, 0x40544, 0x40548};

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t bits(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }

halphy_channel chan(uint16_t mhz, uint16_t c1, uint32_t mode) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1;
  c.phy_mode = mode;
  return c;
}

// The offset word as the hardware wants it: floor(|d| x 2^(width - 1) / R),
// a negative offset as (1 << (width - 2)) minus that.
uint32_t freq_word(int32_t d, uint64_t R, uint32_t width) {
  const uint64_t v = ((uint64_t)(d < 0 ? -d : d) << (width - 1)) / R;
  return d >= 0 ? (uint32_t)v : (uint32_t)((1ull << (width - 2)) - v);
}

constexpr uint32_t kGpoCfg = 0x294080, kPinCfg0 = 0x294078, kPinCfg1 = 0x29407C;
constexpr uint32_t kGpoChain0 = 1u << 1, kGpoChain1 = 1u << 5;

class Spur : public ::testing::Test {
 protected:
  // The RF chip the model presents at the attach.
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    Chip();
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    S_ = board_.data() + kSpurSection;
  }
  void TearDown() override {
    halphy_bdf_ctx.board_data = nullptr;
    test_plat::ops.driver_mode = nullptr;
  }
  // 5 GHz spur i at `f` (100 kHz) with strength `s`.
  void spur5(uint32_t i, uint16_t f, int8_t s) {
    memcpy(S_ + 4 + 2 * i, &f, 2);
    S_[68 + i] = (uint8_t)s;
  }
  void spur2(uint32_t i, uint16_t f, int8_t s) {
    memcpy(S_ + 112 + 2 * i, &f, 2);
    S_[128 + i] = (uint8_t)s;
  }
  // Bandwidth class and spur shift as the channel set-up leaves them.
  void set_bw(uint32_t m, uint32_t shift = 0) {
    set_reg(0x46300, m);
    set_reg(0x46304, shift << 5);
  }
  void run(const halphy_channel& c) { halphy_spurMit_device_SetSpurMitigationOfdm_Cck(p_, &c, 1); }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
  uint8_t* S_ = nullptr;
};

// The window is strict (100 << class >> shift around centre 1); a list
// whose first entry is 0 programs nothing.
TEST_F(Spur, CandidatesLieStrictlyInsideTheWindow) {
  const halphy_channel c = chan(5180, 5180, 0);
  set_bw(0);
  run(c);
  EXPECT_EQ(1u, halphy_spurmit_regs_initialised[0]) << "no list: registers initialised, nothing else";
  const struct {
    uint32_t m, shift;
    uint16_t f;
    bool candidate;
  } rows[] = {
      {0, 0, 51800 + 100, false}, {0, 0, 51800 + 99, true}, {0, 0, 51800 - 100, false},
      {1, 0, 51800 + 199, true},  {1, 1, 51800 + 100, false}, {3, 0, 51800 + 399, true},  // class 3 reads as 2
  };
  for (const auto& r : rows) {
    spur5(0, r.f, -50);
    set_bw(r.m, r.shift);
    halphy_spurmit_regs_initialised[0] = 1;
    run(c);
    EXPECT_EQ(r.candidate ? 0u : 1u, halphy_spurmit_regs_initialised[0]) << r.f << " class " << r.m;
  }
}

// Ten spurs in the window: only the first eight in list order are
// candidates (the last two, the strongest, get no notch).
TEST_F(Spur, OnlyTheFirstEightSpursAreCandidates) {
  const halphy_channel c = chan(5200, 5210, 10);  // 80 MHz
  set_bw(2);
  for (uint32_t i = 0; i < 10; ++i) spur5(i, (uint16_t)(52100 - 150 + 30 * i), i < 8 ? -60 : -20);
  run(c);
  std::vector<uint32_t> bins;
  for (uint32_t r : kNotchC) bins.push_back(bits(reg(r), 10, 8));
  for (uint32_t i = 8; i < 10; ++i) {
    const int32_t d = -150 + 30 * (int32_t)i;
    const uint32_t bin = (uint32_t)(d * 8 / 25 - (d <= -4 ? 1 : 0)) & 0xff;
    EXPECT_EQ(bins.end(), std::find(bins.begin(), bins.end(), bin)) << "spur " << i;
  }
  EXPECT_NE(0u, reg(kNotchC[7])) << "eight notches";
}

// A spur at the band centre loses 10 for types 0, 1, 2 and 4 (type 2 also
// 10 on the 5 MHz raster, types 0 and 1 their distance penalty from the
// primary), and is dropped for them with S[3] bit 4; type 3 keeps it.
// Thresholds -98, -98, -100, -100, -105, or the board's with S[3] bit 2;
// with S[3] bit 3 every candidate passes.
TEST_F(Spur, PenaltiesThresholdsAndTheCentre) {
  const halphy_channel c = chan(5180, 5190, 6);  // primary 51800, centre 51900
  const struct {
    uint8_t flags;
    uint32_t type;
    int32_t f;
    int8_t s;
    bool kept;
    int8_t strength;
  } rows[] = {
      {0, 0, 51900, -60, false, 0},    // distance 105: -30, centre -10
      {0, 0, 51900, -50, true, -90},   {0, 0, 51800, -98, true, -98},  {0, 0, 51860, -90, true, -92},
      {0, 1, 51870, -90, true, -96},   {0, 1, 51880, -90, false, 0},
      {0, 4, 51900, -95, true, -105},  {0, 4, 51900, -96, false, 0},
      {0, 2, 51900, -80, true, -100},  {0, 2, 51910, -80, true, -80},  {0, 2, 51850, -91, false, 0},
      {0, 3, 51900, -100, true, -100}, {0, 3, 51900, -101, false, 0},
      {0x10, 4, 51900, -20, false, 0}, {0x10, 2, 51900, -20, false, 0}, {0x10, 0, 51900, -20, false, 0},
      {0x10, 3, 51900, -20, true, -20},
      {0x08, 4, 51900, -127, true, -128},  // far below the threshold, kept, no wrap
      {0x04, 3, 51900, -90, false, 0}, {0x04, 3, 51900, -80, true, -80},
  };
  S_[140 + 3] = (uint8_t)(int8_t)-80;  // the board's type-3 threshold
  for (const auto& r : rows) {
    S_[3] = r.flags;
    const halphy_spur_candidate in = {r.f, r.s};
    halphy_spur_candidate out[8];
    const uint32_t n = halphy_spurmit_device_FilterCandidates(r.type, &in, out, &c, 1, S_);
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " f " << r.f << " s " << (int)r.s << " flags "
                                      << (int)r.flags);
    ASSERT_EQ(r.kept ? 1u : 0u, n);
    if (r.kept) {
      EXPECT_EQ(r.strength, out[0].strength);
    }
  }
}

// Stronger first, nearer the reference at equal strength, the earlier at a
// full tie; by distance only with S[3] bit 3.
TEST_F(Spur, SortByStrengthThenDistance) {
  halphy_spur_candidate l[] = {{100, -50}, {90, -40}, {103, -40}, {97, -40}, {120, -30}};
  halphy_spurmit_device_SortCandidates(S_, l, 5, 100);
  const int32_t by_strength[] = {120, 103, 97, 90, 100};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(by_strength[i], l[i].freq) << i;
  S_[3] = 0x08;
  halphy_spurmit_device_SortCandidates(S_, l, 5, 100);
  const int32_t by_distance[] = {100, 103, 97, 90, 120};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(by_distance[i], l[i].freq) << i;
}

// Offset words: CCK R = 400 >> shift in a 20-bit field, OFDM R = ((400 <<
// class) << (PHY 0x46310 bits 0-1 minus 1)) >> shift in a 27-bit field; a
// negative offset is the field's two's complement of its magnitude.
TEST_F(Spur, FrequencyWords) {
  const struct {
    int32_t d;
    uint32_t cck, m, e_bits, shift;
    uint64_t R;
  } rows[] = {
      {5, 1, 0, 0, 0, 400},  {-5, 1, 0, 0, 0, 400},  {-37, 1, 0, 0, 1, 200},
      {25, 0, 2, 1, 0, 1600}, {-25, 0, 2, 1, 0, 1600}, {-7, 0, 1, 0, 0, 400}, {90, 0, 0, 3, 2, 400},
  };
  for (const auto& r : rows) {
    set_bw(r.m, r.shift);
    set_reg(0x46310, r.e_bits);
    halphy_spurmit_spur_shift = r.shift;
    const uint32_t width = r.cck ? 22 : 29;
    EXPECT_EQ(freq_word(r.d, r.R, width), halphy_spurmit_device_FreqWord(p_, 51800 + r.d, 5180, r.cck))
        << r.d << " cck " << r.cck;
  }
  halphy_spurmit_spur_shift = 0;
  EXPECT_EQ((1u << 20) - 26214u, halphy_spurmit_device_FreqWord(p_, 51795, 5180, 1) & 0xfffff)
      << "-500 kHz: 5 x 2^21 / 400 = 26214";
}

// One type-2 spur programs one filter (0x22b8 = 1), two program both
// (= 2, second word in 0x22c0; phy 0 mirrors them at 0x9070-0x9078).
TEST_F(Spur, OneOrTwoSpursOfTheTwoSpurFilter) {
  const halphy_channel c = chan(5180, 5210, 10);
  set_bw(2);
  set_reg(0x46310, 1);
  const uint64_t R = 400u << 2;
  for (uint32_t count : {1u, 2u}) {
    memset(S_, 0, 152);
    spur5(0, 52100 + 33, -40);
    if (count == 2) spur5(1, 52100 - 71, -50);
    halphy_spurmit_regs_initialised[0] = 0;
    run(c);
    SCOPED_TRACE(count);
    EXPECT_EQ(count, reg(0x22b8));
    EXPECT_EQ(count, reg(0x9070));
    EXPECT_EQ(freq_word(33, R, 29) & 0x7ffffff, reg(0x22bc));
    EXPECT_EQ(reg(0x22bc), reg(0x9074));
    EXPECT_EQ(count == 2 ? freq_word(-71, R, 29) & 0x7ffffff : 0u, reg(0x22c0));
    EXPECT_EQ(count == 2 ? reg(0x22c0) : 0u, reg(0x9078));
    EXPECT_EQ(1u, bits(reg(0x1b4), 22, 1));
  }
}

// Notch entries stop at S[139]; bins of -3 and -4 (100 kHz) are 0 and 0xfe;
// default levels 12, 12, 80, the board's with S[3] bit 1.
TEST_F(Spur, NotchCountBinsAndLevels) {
  const halphy_channel c = chan(5180, 5210, 10);
  set_bw(2);
  spur5(0, 52100 - 3, -40);
  spur5(1, 52100 - 4, -40);
  spur5(2, 52100 + 50, -45);
  spur5(3, 52100 + 90, -45);
  S_[139] = 3;
  run(c);
  EXPECT_EQ(0u, bits(reg(kNotchC[0]), 10, 8));
  EXPECT_EQ(0xfeu, bits(reg(kNotchC[1]), 10, 8));
  EXPECT_EQ(16u, bits(reg(kNotchC[2]), 10, 8)) << "50 x 8 / 25";
  EXPECT_EQ(0u, reg(kNotchC[3])) << "S[139] = 3";
  EXPECT_EQ(80u, bits(reg(kNotchC[0]), 0, 10));
  EXPECT_EQ(0u | 12u, reg(0x4050c) & 0x1fff) << "A[0] even: bin 0, level 12";
  EXPECT_EQ(0xfeu, bits(reg(0x4050c), 18, 8)) << "A[0] odd: entry 1";
  EXPECT_EQ(12u, bits(reg(0x4050c), 13, 5));
  EXPECT_EQ(16u, bits(reg(0x4052c), 5, 8)) << "A[1] even: entry 2";
  EXPECT_EQ(3u, bits(reg(0x40594), 28, 3));
  S_[3] = 0x02;
  S_[136] = 33;
  S_[137] = 7;
  S_[138] = 9;
  halphy_spurmit_regs_initialised[0] = 0;
  run(c);
  EXPECT_EQ(33u, bits(reg(kNotchC[0]), 0, 10));
  EXPECT_EQ(7u, bits(reg(0x4050c), 0, 5));
  EXPECT_EQ(9u, bits(reg(0x40510), 0, 5));
}

// A notch-only spur leaves the filters off (0x405a4 bit 26 clear); in
// driver mode 5 on an 80 MHz channel the mark is ignored.
TEST_F(Spur, NotchOnlyMarksAndDriverModeFive) {
  const halphy_channel c = chan(5180, 5210, 10);
  set_bw(2);
  spur5(0, 52100 + 33, -40);
  S_[148] = 1;
  run(c);
  EXPECT_EQ(1u, halphy_spurmit_notch_only);
  EXPECT_EQ(0u, bits(reg(0x405a4), 26, 1));
  EXPECT_EQ(1u, bits(reg(0x1900), 16, 3)) << "5 GHz notch-only set-up of the two-spur filter";
  test_plat::registered().driver_mode = [] { return (uint8_t)5; };
  halphy_spurmit_regs_initialised[0] = 0;
  run(c);
  EXPECT_EQ(0u, halphy_spurmit_notch_only);
  EXPECT_EQ(1u, bits(reg(0x405a4), 26, 1));
}

// 2 GHz: the CCK filter takes the best spur near the primary; the front end
// switches the antenna of the board's 2 GHz bits off, and on 5 GHz on while
// the MAC asks no spur control.
TEST_F(Spur, CckFilterAndAntennaSwitch) {
  hw::set_access_log(true);
  const halphy_channel c = chan(2437, 2437, 1);
  set_bw(0);
  spur2(0, 24370 - 20, -60);
  run(c);
  const int32_t d = -20;
  EXPECT_EQ(0x40000001u | (((uint32_t)(d * (1 << 18) / 55) << 9) & 0x1ffffe00u), reg(0x2cc));
  EXPECT_EQ(0x1c0u, reg(0x55c4) & 0x1c0);
  // The antenna switch: board byte 78's slot gives the enable bits.
  EXPECT_TRUE(hw::rf::writes_to(kGpoCfg).empty()) << "no antenna switch in the board";
}

// The front end runs also with spur mitigation off: the antenna switch of
// the band's board bits (5 GHz bits 0-1, on while the MAC asks no spur
// control; 2 GHz bits 2-3, off), and on RF chip variant 8 the external
// front-end lines: on 5 GHz (enabled) the sub-band of centre 1 against T1,
// T2, T3 in bit 2 of each chain's pair, on 2 GHz bits 0-2 cleared.
// The WLAN antenna-switch outputs: the chip's GPO configuration register,
// bit 1 for chain 0 and bit 5 for chain 1.
class SpurVariant8 : public Spur {
  void Chip() override {
    test_rf::set_identity({.chip_id = 0x4001, .variant = 8});
    hw::set_access_log(true);  // the chip's writes are read from the bus's log
  }
};

TEST_F(SpurVariant8, FrontEndAntennaSwitchAndSubBandLines) {
  constexpr uint32_t kP1a = 0x281448, kP1b = 0x28144c, kP2a = 0x281450, kP2b = 0x281454;
  board_[489] = 0x0e;  // 5 GHz bits 0-1: chain 1; 2 GHz bits 2-3: both chains
  board_[499] = 2;     // the record's enable
  board_[500] = 0;
  board_[501] = 1;     // sel 1: chain 0 on P1, chain 1 on P2
  const uint16_t t[3] = {5100, 5300, 5600};
  memcpy(&board_[504], t, sizeof t);
  for (uint32_t r : {kP1a, kP1b, kP2a, kP2b}) hw::poke(hw::win(r), 0xffffffff);
  const halphy_channel c5 = chan(5180, 5210, 10);
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(p_, &c5, 0);
  EXPECT_EQ(1u, hw::rf::writes_to(kGpoCfg).size());
  EXPECT_EQ(kGpoChain1, hw::peek(hw::win(kGpoCfg)) & (kGpoChain0 | kGpoChain1)) << "chain 1 set";
  EXPECT_EQ(2u, hw::peek(hw::win(kPinCfg0)) >> 6 & 3) << "XFEM_PIN_CFG_1 to WLAN";
  EXPECT_EQ(2u, hw::peek(hw::win(kPinCfg1)) & 3) << "XFEM_PIN_CFG_5 to WLAN";
  // 5210 <= max(T1, T2): sub-band 1.
  EXPECT_EQ(0x1fcu, hw::peek(hw::win(kP1a)));
  EXPECT_EQ(0x1f8u, hw::peek(hw::win(kP1b)));
  EXPECT_EQ(0x1f8u, hw::peek(hw::win(kP2a)));
  EXPECT_EQ(0x1fcu, hw::peek(hw::win(kP2b)));
  halphy_phy_state[0].spur_ctrl = 1;
  for (uint32_t r : {kP1a, kP1b, kP2a, kP2b}) hw::poke(hw::win(r), 0xffffffff);
  const halphy_channel c5b = chan(5745, 5775, 10);
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(p_, &c5b, 0);
  EXPECT_EQ(0u, hw::peek(hw::win(kGpoCfg)) & kGpoChain1) << "spur control asked";
  EXPECT_EQ(0x1fcu, hw::peek(hw::win(kP1a))) << "above T3: sub-band 3";
  EXPECT_EQ(0x1fcu, hw::peek(hw::win(kP1b)));
  const halphy_channel c2 = chan(2437, 2437, 1);
  for (uint32_t r : {kP1a, kP1b, kP2a, kP2b}) hw::poke(hw::win(r), 0xffffffff);
  hw::poke(hw::win(kGpoCfg), kGpoChain0 | kGpoChain1);
  halphy_spurMit_device_SetSpurMitigationOfdm_Cck(p_, &c2, 0);
  EXPECT_EQ(3u, hw::rf::writes_to(kGpoCfg).size());
  EXPECT_EQ(0u, hw::peek(hw::win(kGpoCfg)) & (kGpoChain0 | kGpoChain1)) << "the 2 GHz bits 2-3: both chains off";
  for (uint32_t r : {kP1a, kP1b, kP2a, kP2b}) EXPECT_EQ(0x1f8u, hw::peek(hw::win(r))) << std::hex << r;
}

}  // namespace
