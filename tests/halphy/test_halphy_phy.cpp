// The chip's PHY device operations on the PHY model: the delta-slope
// coefficients and sub-channel centres, the channel-14 filter, primary
// channel, bandwidth class and channel flags, the mode sequence, the noise
// floor reads, the NF/CCA thresholds (from the board with the temperature
// adjustment, or measured) and the register values read while access is
// refused.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_bdf.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/cmnos_time.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;
namespace phy = sim::hw::phy;

int g_blocked;
constexpr whal_reg_pd_ops kGuard = {[]() -> int { return !g_blocked; }};

uint32_t reg(uint32_t off) { return hw::peek(hw::win(phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(phy::kBlock + off), v); }
int32_t sfield(uint32_t word, uint32_t lo, uint32_t width) {
  const uint32_t v = word >> lo & ((1u << width) - 1);
  return v >> (width - 1) & 1 ? (int32_t)v - (int32_t)(1u << width) : (int32_t)v;
}
uint32_t ufield(uint32_t word, uint32_t lo, uint32_t width) { return word >> lo & ((1u << width) - 1); }

halphy_channel chan(uint16_t mhz, uint16_t c1, uint32_t mode, uint16_t flags = 0, uint16_t c2 = 0) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1;
  c.band_center_freq2 = c2;
  c.phy_mode = mode;
  c.flags = flags;
  return c;
}

// The mantissa and exponent of a coefficient: bit 14 the highest set bit,
// exponent 22 minus that bit's position.
void mant_exp(uint32_t v, uint32_t* m, uint32_t* e) {
  int n = 31;
  while (!(v >> n & 1)) --n;
  *m = n <= 14 ? v << (14 - n) : v >> (n - 14);
  *e = (uint32_t)(22 - n);
}

class Phy : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    hw::set_hw_version(0x40010000);
    Chip();
    halphy_attach();
    // The firmware's callers hold the phy locks around these operations.
    halphy_lock_phy(0);
    halphy_lock_phy(1);
    phy_locked_ = true;
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    caldb_.assign(336, 0);
    halphy_caldb = reinterpret_cast<t_caldb_file*>(caldb_.data());
    hw::set_access_log(true);
    hw::clear_log();
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    halphy_caldb = nullptr;
    halphy_bdf_ctx.board_data = nullptr;
    g_halphy_bdf_ops = &halphy_bdf_ops;
    whal_reg_pd_register(nullptr);
  }
  // curTemp - tempOffset of both chains in the calibration database header.
  void set_temp_delta(int16_t d0, int16_t d1) {
    const int16_t d[2] = {d0, d1};
    for (int c = 0; c < 2; ++c) {
      const int16_t cur = (int16_t)(d[c] + 3);
      const int8_t off = 3;
      memcpy(&caldb_[36 + 2 * c], &cur, 2);
      memcpy(&caldb_[48 + c], &off, 1);
    }
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> caldb_, board_;
};

// ---- delta slope ------------------------------------------------------------------------------

TEST_F(Phy, DeltaSlopeOfA20MhzChannelHasNoOffsets) {
  const halphy_channel c = chan(5180, 5180, 0);
  halphy_phy_device_SetDeltaSlope(p_, &c);
  uint32_t mA, eA, mB, eB;
  mant_exp((uint32_t)((100ull << 24) / 5180), &mA, &eA);
  mant_exp((uint32_t)((90ull << 24) / 5180), &mB, &eB);
  EXPECT_EQ(5180u, ufield(reg(0x2c0), 0, 13));
  EXPECT_EQ(mA, reg(0x40590) >> 17);
  EXPECT_EQ(eA, ufield(reg(0x40590), 13, 4));
  EXPECT_EQ(mB, ufield(reg(0x40514), 4, 15));
  EXPECT_EQ(eB, ufield(reg(0x40514), 0, 4));
  EXPECT_EQ(0u, reg(0x40634) & 0x7fffffff) << "a1..a3";
  EXPECT_EQ(0u, reg(0x40630) & 0x7fffffff) << "b1..b3";
  EXPECT_EQ(1u << 20, reg(0x40638) & 0x1fffff) << "o1..o3 zero, the valid bit set";
}

// 5180 MHz primary of an 80 MHz channel centred at 5210: the primary 40 MHz
// centre 5190; offsets and adjustments as worked out by hand from the
// coefficient formulas (mantissas 20242 and 18218).
TEST_F(Phy, DeltaSlopeOfAn80MhzChannel) {
  const halphy_channel c = chan(5180, 5210, 10);
  halphy_phy_device_SetDeltaSlope(p_, &c);
  EXPECT_EQ(20242u, reg(0x40590) >> 17);
  EXPECT_EQ(4u, ufield(reg(0x40590), 13, 4));
  EXPECT_EQ(18218u, ufield(reg(0x40514), 4, 15));
  const uint32_t a = reg(0x40634), b = reg(0x40630), o = reg(0x40638);
  EXPECT_EQ(-39, sfield(a, 22, 9));
  EXPECT_EQ(-116, sfield(a, 13, 9));
  EXPECT_EQ(-116, sfield(a, 0, 13));
  EXPECT_EQ(-35, sfield(b, 22, 9));
  EXPECT_EQ(-104, sfield(b, 13, 9));
  EXPECT_EQ(-104, sfield(b, 0, 13));
  EXPECT_EQ(3u, ufield(o, 15, 5));
  EXPECT_EQ(11u, ufield(o, 10, 5));
  EXPECT_EQ(11u, ufield(o, 0, 10));
  EXPECT_EQ(1u, ufield(o, 20, 1));
}

// Quarter rate divides the coefficients by 4; half rate wins over quarter.
TEST_F(Phy, DeltaSlopeAtQuarterAndHalfRate) {
  const struct {
    uint16_t flags;
    uint32_t d;
  } cases[] = {{2, 4}, {1, 2}, {3, 2}};
  for (const auto& k : cases) {
    const halphy_channel c = chan(5180, 5180, 0, k.flags);
    halphy_phy_device_SetDeltaSlope(p_, &c);
    uint32_t mA, eA, mB, eB;
    mant_exp((uint32_t)((100ull << 24) / k.d / 5180), &mA, &eA);
    mant_exp((uint32_t)((90ull << 24) / k.d / 5180), &mB, &eB);
    EXPECT_EQ(mA, reg(0x40590) >> 17) << k.flags;
    EXPECT_EQ(eA, ufield(reg(0x40590), 13, 4)) << k.flags;
    EXPECT_EQ(mB, ufield(reg(0x40514), 4, 15)) << k.flags;
    EXPECT_EQ(eB, ufield(reg(0x40514), 0, 4)) << k.flags;
  }
}

// Without an identified RF chip the coefficient registers take fixed values.
class PhyNoChip : public Phy {
  void Chip() override { test_rf::set_chip(0); }
};
class Phy4019 : public Phy {
  void Chip() override { test_rf::set_chip(0x4019); }
};

TEST_F(PhyNoChip, DeltaSlopeWithoutRfChipWritesTheFixedValues) {
  set_reg(0x40590, 0xffffffff);
  set_reg(0x40514, 0xffffffff);
  const halphy_channel c = chan(5180, 5180, 0);
  halphy_phy_device_SetDeltaSlope(p_, &c);
  EXPECT_EQ(0x1fffu | 7u << 13, reg(0x40590));
  EXPECT_EQ(0xfe000007u, reg(0x40514));
}

TEST_F(Phy, DeltaSlopeValuesAndTheZeroAssert) {
  uint32_t m = 0, e = 0;
  halphy_phy_device_GetDeltaSlopeValues(1, &m, &e);
  EXPECT_EQ(1u << 14, m);
  EXPECT_EQ(22u, e);
  halphy_phy_device_GetDeltaSlopeValues(0x80000000u, &m, &e);
  EXPECT_EQ(1u << 14, m);
  EXPECT_EQ((uint32_t)(22 - 31), e);
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        uint32_t a, b;
        halphy_phy_device_GetDeltaSlopeValues(0, &a, &b);
      },
      "ds"));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ(0u, sim::fatal_records().back().fmt.rfind("Asserted in kelvra_phy:halphy_phy_device_GetDeltaSlopeValues", 0));
}

TEST_F(Phy, SubChannelCentresByMode) {
  const struct {
    uint16_t mhz, c1;
    uint32_t mode;
    uint16_t f[5];
  } cases[] = {
      {5180, 5210, 10, {5210, 5180, 5200, 5190, 5230}},
      {5260, 5210, 13, {5210, 5260, 5220, 5230, 5190}},
      {5180, 5250, 14, {5250, 5180, 5240, 5230, 5270}},
      {5300, 5250, 15, {5250, 5300, 5260, 5270, 5230}},
      {5180, 5190, 6, {5190, 5180, 5200, 5190, 5190}},
      {2437, 2427, 7, {2427, 2437, 2417, 2427, 2427}},
      {5180, 5180, 0, {5180, 5180, 5180, 5180, 5180}},
  };
  for (const auto& k : cases) {
    uint16_t f[5] = {};
    const halphy_channel c = chan(k.mhz, k.c1, k.mode);
    halphy_phy_GetSubChanCenters(&c, f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.f[i], f[i]) << "mode " << k.mode << " f[" << i << "]";
  }
}

// ---- channel-14 filter -------------------------------------------------------------------------

TEST_F(Phy, Channel14FilterReplacesTheSavedWordsOnlyOn2484) {
  set_reg(0x46594, 0xffff);
  set_reg(0x46598, 0xffffffff);
  set_reg(0x4659c, 0xffffffff);
  set_reg(0x465a0, 0x12345678);
  const halphy_channel ch14 = chan(2484, 2484, 1), ch1 = chan(2412, 2412, 1);
  halphy_phy_device_SetCh14Filter(p_, &ch14, 1);  // the reset saves the registers first
  EXPECT_EQ((0xffffu & 0x7fef) | 0x10, reg(0x46594) & 0xffff);
  EXPECT_EQ(0u, reg(0x46598));
  EXPECT_EQ(0x76020200u, reg(0x4659c));
  EXPECT_EQ(0xe19418e9u, reg(0x465a0));
  halphy_phy_device_SetCh14Filter(p_, &ch1, 0);
  EXPECT_EQ(0u, reg(0x46594) & 0x10);
  EXPECT_EQ(0x1f1f0f0fu, reg(0x46598)) << "the saved words, as masked when saved";
  EXPECT_EQ(0x7f7f3f3fu, reg(0x4659c));
  EXPECT_EQ(0x12345678u, reg(0x465a0));
  // The reset's init bit restores the reset-time words {0, 0, 2} as the saved set.
  halphy_phy_ProgDeltaSlope(p_, 1, &ch1, 0);
  EXPECT_EQ(0u, reg(0x46598));
  EXPECT_EQ(0u, reg(0x4659c));
  EXPECT_EQ(2u, reg(0x465a0));
}

// ---- primary channel, bandwidth class, channel flags ------------------------------------------

TEST_F(Phy, BandwidthClassField) {
  const uint32_t field[] = {0, 1, 2, 3, 3, 0, 0};
  for (uint32_t cls = 0; cls < 7; ++cls) {
    set_reg(0x46300, 0xffffffff);
    halphy_reset_device_SetBwClass(p_, cls);
    const uint32_t r = reg(0x46300);
    EXPECT_EQ(field[cls], r & 3) << cls;
    EXPECT_EQ(cls == 3 || cls == 4 ? 1u : 0u, r >> 6 & 1) << cls;
    EXPECT_EQ(0u, r & (1u << 12 | 1u << 17)) << cls;
  }
}

TEST_F(Phy, PrimaryChannelIndexInBits2To4) {
  set_reg(0x46300, 0xffffffff);
  const halphy_channel c = chan(5180, 5210, 10);  // primary 30 MHz below the centre: index 6
  halphy_reset_device_SetPrimaryChan(p_, &c);
  const uint32_t r = reg(0x46300);
  EXPECT_EQ(6u, r >> 2 & 7);
  EXPECT_EQ(0u, r & (1u << 12 | 1u << 17));
  EXPECT_EQ(3u, r >> 7 & 3) << "bits 7 and 8 set on the way";
}

// No RF chip: nothing written.
TEST_F(PhyNoChip, PrimaryChannelIndexInBits2To4) {
  const halphy_channel c = chan(5180, 5210, 10);
  set_reg(0x46300, 0);
  halphy_reset_device_SetPrimaryChan(p_, &c);
  EXPECT_EQ(0u, reg(0x46300));
}

TEST_F(Phy, HalfAndQuarterRateFlags) {
  const struct {
    uint16_t flags;
    uint32_t f1, f2;  // 0x46304 bits 5-6, 0x5654 bits 5-6
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 3}, {3, 3, 3}};
  for (const auto& k : cases) {
    set_reg(0x46304, 0);
    set_reg(0x5654, 0);
    const halphy_channel c = chan(5180, 5180, 0, k.flags);
    halphy_reset_device_ProgChanFlags(p_, &c);
    EXPECT_EQ(k.f1, reg(0x46304) >> 5 & 3) << k.flags;
    EXPECT_EQ(k.f2, reg(0x5654) >> 5 & 3) << k.flags;
  }
}

// ---- mode sequence -----------------------------------------------------------------------------

TEST_F(Phy, ModeSequenceRunsOnAModeChangeOnly) {
  const auto clock_resets = [] { return hw::writes_to(hw::win(0x80168)).size(); };
  halphy_phy_state[0].mode_chan.phy_mode = 16;  // as the full reset leaves it
  const halphy_channel c = chan(5180, 5180, 0);
  hw::clear_log();
  halphy_reset_device_SetChannel(p_, &c, 0);
  EXPECT_EQ(4u, clock_resets()) << "the clock-generator reset's four steps";
  EXPECT_EQ(0u, halphy_phy_state[0].mode_chan.phy_mode);
  EXPECT_EQ(1u, reg(0x46308) & 1) << "active after the channel set";
  hw::clear_log();
  halphy_reset_device_SetChannel(p_, &c, 0);
  EXPECT_EQ(0u, clock_resets()) << "same mode: no sequence";
  // Half rate runs it whatever the mode.
  const halphy_channel half = chan(5180, 5180, 0, 1);
  halphy_reset_device_SetChannel(p_, &half, 0);
  EXPECT_EQ(4u, clock_resets());
}

// ---- noise floor and thresholds ----------------------------------------------------------------

TEST_F(Phy, RefusedAccessGivesTheFixedReads) {
  phy::set_noise_floor(0, -100);
  EXPECT_EQ(-100, halphy_phy_device_GetNoiseFloor(p_));
  set_reg(0x46300, 2);
  EXPECT_EQ(2u, halphy_reset_device_GetPhyModeBits(p_));
  g_blocked = 1;
  EXPECT_EQ(490, halphy_phy_device_GetChainNoiseFloor(p_, 0));
  EXPECT_EQ(490, halphy_phy_device_GetNoiseFloor(p_));
  EXPECT_EQ(3u, halphy_reset_device_GetPhyModeBits(p_));
}

TEST_F(Phy, MeasuredNoiseFloorIsDoubledIntoTheCcaFields) {
  phy::set_noise_floor(0, -110);
  phy::set_noise_floor(1, -100);
  halphy_phy_state[0].tcmd_word = 1u << 2;  // measure instead of the board's values
  struct Case {
    uint16_t rx;
    int32_t want0, want1;  // bits 0-8 of the chain's register (0x1ff: not written)
  } cases[] = {{3, -220, -200}, {1, -220, 0x1ff}, {2, 0x1ff, -200}};
  for (const Case& k : cases) {
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = k.rx;
    set_reg(0x11c, 0x1ff);
    set_reg(0x701c, 0x1ff);
    halphy_reset_device_ProgramNfCcaThreshold(p_);
    EXPECT_EQ((uint32_t)k.want0 & 0x1ff, reg(0x11c) & 0x1ff) << k.rx;
    EXPECT_EQ((uint32_t)k.want1 & 0x1ff, reg(0x701c) & 0x1ff) << k.rx;
  }
}

TEST_F(Phy, MeasurementThatNeverEndsProgramsNothing) {
  phy::hold_nf_busy(true);
  halphy_phy_state[0].tcmd_word = 1u << 2;
  set_reg(0x11c, 0x5a);
  halphy_reset_device_ProgramNfCcaThreshold(p_);
  EXPECT_EQ(0xfb0u, reg(0x11c) & 0xfff) << "the start value, nothing programmed after it";
  EXPECT_TRUE(sim::diag_contains("MeasureNf: time-out"));
  phy::hold_nf_busy(false);
}

namespace {
int16_t g_board_nf[2];
}

// The board's values raised by the temperature adjustment: 2 when the chain
// is warmer than its calibration point (up to 10 degrees; 5 GHz only), 4 on
// 5 GHz and 2 on 2 GHz when it is not; a chain without an adjustment of its
// own takes the last one chosen.
TEST_F(Phy, BoardCcaThresholdsByTemperatureAndBand) {
  static halphy_bdf_ops_t ops;
  ops = halphy_bdf_ops;
  ops.GetNFMaxCCAPwr = [](halphy_phy_handle*, int16_t out[2]) { out[0] = g_board_nf[0], out[1] = g_board_nf[1]; };
  g_halphy_bdf_ops = &ops;
  g_board_nf[0] = -90;
  g_board_nf[1] = -80;
  struct Case {
    uint16_t mhz;
    uint32_t mode;
    int16_t d0, d1;
    int32_t want0, want1;
  } cases[] = {
      {5180, 0, 5, 5, -88, -78},   {5180, 0, 0, -5, -86, -76},  {5180, 0, 11, 11, -90, -80},
      {5180, 0, 0, 11, -86, -76},  {2412, 1, 5, 5, -90, -80},   {2412, 1, -3, 0, -88, -78},
      {2412, 1, 11, -1, -90, -78},
  };
  for (const Case& k : cases) {
    halphy_phy_state[0].cur_chan = chan(k.mhz, k.mhz, k.mode);
    set_temp_delta(k.d0, k.d1);
    halphy_reset_device_ProgramNfCcaThreshold(p_);
    EXPECT_EQ((uint32_t)k.want0 & 0x1ff, reg(0x11c) & 0x1ff) << k.mhz << " " << k.d0 << " " << k.d1;
    EXPECT_EQ((uint32_t)k.want1 & 0x1ff, reg(0x701c) & 0x1ff) << k.mhz << " " << k.d0 << " " << k.d1;
  }
}

}  // namespace

namespace {
// RF chip 0x4019's channel registers: the fixed pairs, the two field
// updates and the band's front-end list length; nothing on another chip.
TEST_F(Phy, Chip4019ChannelRegisters) {
  const halphy_channel five = chan(5180, 5180, 0);
  halphy_reset_device_ProgChannel4019(&five);
  EXPECT_TRUE(hw::writes().empty()) << "RF chip 0x4001";
}

TEST_F(Phy4019, Chip4019ChannelRegisters) {
  const halphy_channel five = chan(5180, 5180, 0), two = chan(2412, 2412, 1);
  hw::clear_log();
  hw::poke(hw::win(0x29448c), 0xffffffff);
  hw::poke(hw::win(0x2944b4), 0);
  halphy_reset_device_ProgChannel4019(&five);
  const struct {
    uint32_t offset, value;
  } fixed[] = {{0x2f01c4, 3},      {0x2c2008, 0x20000}, {0x2c200c, 0x8004000}, {0x2c2010, 0},
               {0x2c2014, 0x5000}, {0x2c2018, 0},       {0x80168, 0x10008}};
  for (const auto& f : fixed) EXPECT_EQ(f.value, hw::peek(hw::win(f.offset))) << std::hex << f.offset;
  EXPECT_EQ(0xffffffffu & ~0x3fffu, hw::peek(hw::win(0x29448c)));
  EXPECT_EQ(0x8067d00u & 0xf07ff83u, hw::peek(hw::win(0x2944b4)));
  const auto fe = [] {
    size_t n = 0;
    for (const auto& w : hw::writes())
      if (w.addr >= hw::win(0x2a4000) && w.addr < hw::win(0x2a4800)) ++n;
    return n;
  };
  EXPECT_EQ(132u, fe());
  hw::clear_log();
  halphy_reset_device_ProgChannel4019(&two);
  EXPECT_EQ(141u, fe());
}
}  // namespace

namespace {
// The per-chain temperature: reference temperature (degrees C plus 40) plus
// (code - reference code) x 128 / slope, less 40; 25 for an uncalibrated
// chain. With a handle outside calling contexts 0, 1, 4 and 5 the code is
// the PHY's sensor register; otherwise the RF chip's (no sensor op here: 0).
TEST_F(Phy, TemperatureFromTheThermalRecord) {
  halphy_bdf_therm_cal = {64, {{65, 100}, {65, 100}}};
  halphy_cal_calling_context = 11;
  const struct {
    uint8_t code;
    uint16_t want;
  } cases[] = {{110, 45}, {90, 5}, {100, 25}, {0, (uint16_t)-175}};
  for (const auto& k : cases) {
    phy::set_therm_code(0, k.code);
    phy::set_therm_code(1, k.code);
    uint16_t out[2] = {0xffff, 0xffff};
    halphy_bdf_GetCurrentTempInDegC(p_, out);
    EXPECT_EQ(k.want, out[0]) << (int)k.code;
    EXPECT_EQ(k.want, out[1]) << (int)k.code;
  }
  uint32_t stamp;
  memcpy(&stamp, &caldb_[28 + 4], 4);
  EXPECT_EQ(cmnos_get_time_us(), stamp) << "chain 1's time stamp";
  // Only the chains of the transmit mask.
  halphy_phy_state[0].tx_chainmask = 2;
  uint16_t out[2] = {0xffff, 0xffff};
  halphy_bdf_GetCurrentTempInDegC(p_, out);
  EXPECT_EQ(0xffffu, out[0]);
  // Calling context 0 and no handle read the RF chip's sensor (code 0 here).
  halphy_cal_calling_context = 0;
  halphy_bdf_GetCurrentTempInDegC(p_, out);
  EXPECT_EQ((uint16_t)-175, out[1]);
  out[0] = out[1] = 0xffff;
  halphy_bdf_GetCurrentTempInDegC(nullptr, out);
  EXPECT_EQ((uint16_t)-175, out[0]);
  EXPECT_EQ((uint16_t)-175, out[1]) << "RF chip 0x4001: both chains";
  // Uncalibrated: a reference below 21 or a zero slope.
  halphy_bdf_therm_cal = {64, {{20, 100}, {65, 100}}};
  halphy_bdf_GetCurrentTempInDegC(nullptr, out);
  EXPECT_EQ(25u, out[0]);
  halphy_bdf_therm_cal.slope = 0;
  halphy_bdf_GetCurrentTempInDegC(nullptr, out);
  EXPECT_EQ(25u, out[1]);
}

TEST_F(Phy, TemperatureInAnotherModeIsFatal) {
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        uint16_t out[2];
        g_halphy_bdf_ops->GetCurrentTempInDegC(nullptr, out, 1);
      },
      "temp"));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in comDev_bdf:halphy_bdf_device_GetCurrentTempInDegC:2528", sim::fatal_records().back().fmt);
}
}  // namespace
