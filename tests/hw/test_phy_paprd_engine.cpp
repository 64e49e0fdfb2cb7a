// The PHY model's predistortion training engine: which chain, index and
// gains a training uses, what it reports, the test's knobs, and when a PPDU
// on the air starts it.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "hw/phy_paprd_model.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_paprd.h"
#include "hwio.h"

namespace {

using namespace sim::hw;
namespace pm = sim::hw::phy::paprd;

constexpr uint32_t kPhy = phy::kBlock;
uint32_t reg(uint32_t off) { return hwio_read32(kPhy + off); }
void fw_write(uint32_t off, uint32_t v) { hwio_write32(kPhy + off, v); }
uint32_t count(uint32_t w1) { return w1 & 0x1fff; }

class PaprdEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    reset();
  }
};

// The engine trains the gain entry written last, at its DAC gain; an RX gain
// above 24 lets the AGC choose; the status carries RX gain and AGC2 power,
// the DC, SQ and STAT4 words what the test set.
TEST_F(PaprdEngine, TrainsTheLastGainEntryAtItsGains) {
  fw_write(0x5000 + 0xa0 + 4 * 5, (uint32_t)(uint8_t)-16 << 8 | 3 << 3);
  fw_write(0x3418, 30);
  pm::set_dc(-7, 100);
  pm::set_sq(21, 0x55);
  pm::train();
  const pm::Training t = pm::last_training();
  EXPECT_EQ(1u, t.chain);
  EXPECT_EQ(5u, t.index);
  EXPECT_EQ(-16, t.dac_gain);
  EXPECT_EQ(12, t.rx_gain);
  EXPECT_EQ(1u, t.kind);
  pm::TrainSetup s;
  s.dac_gain = -16;
  s.rx_gain = 12;
  const pm::Capture want = pm::capture(pm::PaCurve{}, s);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(want.w1[i], reg(0x349c + 8 * i)) << i;
  const uint32_t st = reg(0x3430);
  EXPECT_EQ(1u, st & 1);
  EXPECT_EQ(12u, st >> 4 & 0x3f);
  EXPECT_EQ((uint32_t)(pm::agc2_power(want.peak_y) + 256), st >> 10 & 0xff);
  EXPECT_EQ(21u, reg(0x3438) >> 27);
  EXPECT_EQ(0x7f9u, reg(0x3d44) & 0x7ff);
  EXPECT_EQ(100u, reg(0x3d44) >> 11 & 0x7ff);
  EXPECT_EQ(0x55u, reg(0x3d4c));
  EXPECT_EQ(2000u, reg(0x3d48) >> 12 & 0xfff);
}

// The knobs: the done bit after a time or never, the error flags, empty and
// few bins, a forced AGC2 power, and the memory capture's kind and error.
TEST_F(PaprdEngine, KnobsShapeTheTraining) {
  pm::set_done_after_us(300);
  pm::set_flags(true, true);
  pm::keep_bins(3);
  pm::set_agc2(-5);
  pm::train();
  EXPECT_EQ(0u, reg(0x3430) & 1);
  sim::clock_advance_us(300);
  const uint32_t st = reg(0x3430);
  EXPECT_EQ(1u, st & 1);
  EXPECT_EQ(6u, st & 6) << "incomplete and correlation error";
  EXPECT_EQ(251u, st >> 10 & 0xff);
  uint32_t filled = 0;
  for (uint32_t i = 0; i < 64; ++i) filled += count(reg(0x349c + 8 * i)) != 0;
  EXPECT_EQ(3u, filled);
  pm::empty_bins(true);
  pm::withhold_done(true);
  pm::train();
  sim::clock_advance_us(1000);
  EXPECT_EQ(0u, reg(0x3430) & 1);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(0u, reg(0x349c + 8 * i));
  hwio_write32(0x2500dc, 0x1d);
  pm::set_mem_cap_error(true);
  pm::train();
  EXPECT_EQ(3u, pm::last_training().kind);
  EXPECT_EQ(1u, hwio_read32(0x2500d8) >> 31);
}

// A linear PA puts the loopback amplitude at 0.25 x the drive: the mean
// input of each full bin is its mean output over 0.25.
TEST_F(PaprdEngine, LinearPaGivesProportionalBins) {
  pm::PaCurve lin;
  lin.linear = true;
  pm::TrainSetup s;
  const pm::Capture c = pm::capture(lin, s);
  for (uint32_t i = 2; i < 60; ++i) {
    const uint32_t n = count(c.w1[i]);
    ASSERT_GT(n, 0u) << i;
    const double y = (double)(c.w1[i] >> 13) / n + 8.0 * i - 4;
    const double x = (double)c.w3[i] / n;
    EXPECT_NEAR(y / 0.25, x, 3.0) << i;
    EXPECT_EQ(0u, c.w2[i]) << "no phase shift";
  }
}

// A PPDU the scheduler consumes trains only while the training is enabled
// (and, when a ring is named, only on that ring).
TEST_F(PaprdEngine, PpduStartsTheTrainingWhileEnabled) {
  pm::on_ppdu(0, 4);
  EXPECT_EQ(0u, pm::trainings());
  fw_write(0x3414, 1);
  pm::on_ppdu(1, 4);
  EXPECT_EQ(1u, pm::trainings());
  pm::set_training_ring(7);
  pm::on_ppdu(0, 4);
  EXPECT_EQ(1u, pm::trainings());
  pm::on_ppdu(0, 7);
  EXPECT_EQ(2u, pm::trainings());
}

}  // namespace
