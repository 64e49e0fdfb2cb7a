// The PHY model's predistortion training engine: which chain, index and
// gains a training uses, what it reports, the test's knobs, and when a PPDU
// on the air starts it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/phy_paprd_model.h"
#include "hw/sim_phy_mdpd.h"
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

// A memory-DPD frame with the PHY debug capture on (bit 1 of +0x40608,
// which reads as written while the capture path is armed) writes the
// chain's model as records from the bus address on, its bits 32-36 from
// bits 24-28 of PHYDBG2AXI_1, filler after the samples; with the capture
// off, or at an address no memory holds, nothing is written.
TEST_F(PaprdEngine, MemoryCaptureWritesTheModelFromTheBusAddress) {
  const sim::MemBlock b = sim::mem_block("paprd.memcap", 0x20000);
  const uint64_t bus = b.phys + 128;
  hwio_write32(0x2500d4, (uint32_t)bus);
  hwio_write32(0x2500d8, (uint32_t)(bus >> 32) << 24 | 0x1f0078);
  sim::hw::mdpd::Model m;
  m.coef[0] = 0.5;
  m.coef[5] = 0.1;
  pm::set_mem_capture(1, m, 300);
  fw_write(0x5000 + 0xa0, 0);  // chain 1, index 0
  fw_write(0x40608, 2);
  EXPECT_EQ(0u, reg(0x40608) & 2) << "not armed: bit 1 is the test memory's busy bit";
  hwio_write32(0x2500dc, 0x1d);
  EXPECT_EQ(2u, reg(0x40608) & 2) << "armed: the capture enable as written";
  fw_write(0x40608, 0);
  pm::train();
  EXPECT_EQ(0u, pm::last_training().mem_samples) << "capture off";
  fw_write(0x40608, 2);
  pm::train();
  const pm::Training t = pm::last_training();
  EXPECT_EQ(3u, t.kind);
  EXPECT_EQ(bus, t.mem_bus);
  EXPECT_EQ(300u, t.mem_samples);
  std::vector<uint8_t> want(sim::hw::mdpd::kBufferBytes);
  sim::hw::mdpd::write_capture_at(want.data(), want.size(), m, 300);
  const uint8_t* got = reinterpret_cast<const uint8_t*>(b.virt);
  EXPECT_EQ(0, std::memcmp(want.data(), got + 128, want.size()));
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(0, got[i]) << "nothing before the bus address";
  hwio_write32(0x2500d8, 0x1fu << 24 | 0x1f0078);
  pm::train();
  EXPECT_EQ(0u, pm::last_training().mem_samples) << "no memory at the address";
}

// A linear PA puts the loopback amplitude at 0.25 x the drive: the mean
// input of each full bin is its mean output over 0.25.
TEST_F(PaprdEngine, LinearPaGivesProportionalBins) {
  pm::PaCurve lin;
  lin.linear = true;
  pm::TrainSetup s;
  const pm::Capture c = pm::capture(lin, s);
  for (uint32_t i = 2; i < 60; ++i) {  // bin i is word i - 1
    const uint32_t n = count(c.w1[i - 1]);
    ASSERT_GT(n, 0u) << i;
    const double y = (double)(c.w1[i - 1] >> 13) / n + 8.0 * i - 4;
    const double x = (double)c.w3[i - 1] / n;
    EXPECT_NEAR(y / 0.25, x, 3.0) << i;
    EXPECT_EQ(0u, c.w2[i - 1]) << "no phase shift";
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
