// Memory-DPD capture processing: the scan over filler and model captures,
// the stage machine with and without its optional stages, the NMSE and its
// check, the memoryless table, and the round trip of known coefficients.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <vector>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "hw/sim_phy_mdpd.h"
#include "os/whal_reg_write.h"

namespace {

namespace md = sim::hw::mdpd;
using cd = std::complex<double>;

uint32_t g_hw_version;
halphy_cal_dev_ops make_dev() {
  halphy_cal_dev_ops d{};
  d.hw_version = [] { return g_hw_version; };
  return d;
}
const halphy_cal_dev_ops kDev = make_dev();
halphy_cal_ops make_ops() {
  halphy_cal_ops o{};
  o.dev = &kDev;
  return o;
}
const halphy_cal_ops kOps = make_ops();

class MemDpdProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&memDpdConfig_, 0, sizeof(memDpdConfig_));
    memset(dpdmemtrain_, 0, sizeof(dpdmemtrain_));
    memset(&memDpdMatrix_, 0, sizeof(memDpdMatrix_));
    memset(memDpdAux_, 0, sizeof(memDpdAux_));
    g_hw_version = 0x40010000;
    halphy_cal_register_ops(&kOps);
    // The buffer sits at a 128-byte boundary, with records past its end
    // that are not filler: a scan past the end would take them as samples.
    store_.assign(md::kBufferBytes + 1024, 0x5A);
    uintptr_t a = reinterpret_cast<uintptr_t>(store_.data());
    buf_ = store_.data() + ((128 - (a & 127)) & 127);
    memDpdConfig_.mem_tap_spacing = 1;
    memDpdConfig_.memKernelMask = 0x1F;  // the memoryless kernels
    memDpdConfig_.postDpdScaling = 512;
    ctx().memcap = buf_;
    ctx().freq = 5180;
    ctx().band = 1;
  }
  void TearDown() override { halphy_cal_register_ops(nullptr); }
  static halphy_mem_dpd_train_ctx& ctx() { return dpdmemtrain_[0]; }
  size_t capture(const md::Model& m, size_t samples = 23000) {
    return md::write_capture(buf_, md::kBufferBytes, m, samples);
  }
  std::vector<uint8_t> store_;
  uint8_t* buf_ = nullptr;
};

md::Model linear(cd gain) {
  md::Model m;
  m.coef[0] = gain;
  return m;
}

TEST_F(MemDpdProcess, FillerOnlyCaptureIsNotDoneAndNothingPastTheBufferIsRead) {
  md::fill(buf_, md::kBufferBytes);
  processDataMemDpd(0);
  EXPECT_EQ(0u, ctx().bDone);
  // The records start 128 bytes into the buffer and end with it: 7736
  // records of three samples.
  EXPECT_EQ((123904u - 128u) / 16u * 3u, ctx().trainedSamples);
  EXPECT_EQ(5u, ctx().status_);
  EXPECT_EQ(0u, ctx().sample_cnt);
  // A buffer 16 bytes past a boundary starts its records 112 bytes in.
  ctx().memcap = buf_ + 16;
  md::fill(buf_ + 16, md::kBufferBytes);
  processDataMemDpd(0);
  EXPECT_EQ((123904u - 112u) / 16u * 3u, ctx().trainedSamples);
  EXPECT_EQ(0u, ctx().sample_cnt);
}

TEST_F(MemDpdProcess, NmseOfEnergyRatios) {
  const struct {
    uint64_t T, A;
    int32_t x10;
  } cases[] = {
      {0, 5, 0}, {5, 5, 0}, {10, 5, -30}, {15, 5, -48}, {20, 5, -60}, {1000, 1, -299},
      // no error energy: a degenerate capture, 0 dB
      {0, 0, 0}, {1000, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.x10, halphy_mem_paprd_NmseX10(c.T, c.A)) << c.T << "/" << c.A;
}

TEST_F(MemDpdProcess, NmseCheckAgainstTheBandLimitClearsTheTableBitOnFailure) {
  halphy_paprd_params& p = halphy_paprd_param_recs[0];
  p.nmseLimit2g = -20;
  p.nmseLimit5g = -25;
  uint8_t entry0[64] = {}, entry1[64] = {};
  entry0[CALDB_DPD_FLAGS] = 0x0F;
  entry1[CALDB_DPD_FLAGS] = 0x0F;
  ctx().memEntry[0] = entry0;
  ctx().memEntry[1] = entry1;
  ctx().band = 0;
  ctx().chain = 1;
  ctx().tableIdx = 6;  // table bit 2
  ctx().nmsex10 = -201;
  EXPECT_EQ(1u, halphy_paprd_device_CheckMemDpdNmse(0, 0));
  EXPECT_EQ(0x0F, entry1[CALDB_DPD_FLAGS]);
  ctx().nmsex10 = -200;
  EXPECT_EQ(0u, halphy_paprd_device_CheckMemDpdNmse(0, 0));
  EXPECT_EQ(0x0B, entry1[CALDB_DPD_FLAGS]);
  EXPECT_EQ(0x0F, entry0[CALDB_DPD_FLAGS]);
  // 5 GHz takes its own limit; no entry for the chain is no harm.
  ctx().band = 1;
  ctx().memEntry[1] = nullptr;
  ctx().nmsex10 = -240;
  EXPECT_EQ(0u, halphy_paprd_device_CheckMemDpdNmse(0, 0));
  ctx().nmsex10 = -251;
  EXPECT_EQ(1u, halphy_paprd_device_CheckMemDpdNmse(0, 0));
  EXPECT_EQ(0u, halphy_paprd_device_CheckMemDpdNmse(0, 1));  // no such thread
}

TEST_F(MemDpdProcess, WithoutSelfEqualisationAndRxIqTheStagesRunToTheNmse) {
  capture(linear(cd(0.9, 0.2)));
  processDataMemDpd(0);
  const halphy_mem_dpd_train_ctx& c = ctx();
  EXPECT_EQ(1u, c.bDone);
  EXPECT_EQ(0u, c.status_);
  EXPECT_EQ(0u, c.memlessEstDone);
  EXPECT_EQ(0u, c.selfEqlDone);
  EXPECT_EQ(0u, c.rxiqDone);
  EXPECT_EQ(1u, c.dcEstDone);
  EXPECT_EQ(1u, c.sqTimingDone);
  EXPECT_EQ(1u, c.memCoefDone);
  EXPECT_EQ(0, c.sqOffset);
  EXPECT_LT(c.nmsex10, -250);
  // The loopback is the transmit stream divided by the gain: the
  // coefficient is the gain with 11 fraction bits.
  EXPECT_NEAR(0.9 * 2048, c.memCoefRe[0], 8);
  EXPECT_NEAR(0.2 * 2048, c.memCoefIm[0], 8);
}

TEST_F(MemDpdProcess, CaptureWrittenFromTheBusAddressReadsAlike) {
  // The capture path writes from its programmed (aligned) address on.
  md::fill(buf_, md::kBufferBytes);
  EXPECT_EQ(21000u, md::write_capture_at(buf_ + 128, md::kBufferBytes - 128, linear(cd(0.9, 0.2)), 21000));
  processDataMemDpd(0);
  EXPECT_EQ(1u, ctx().bDone);
  EXPECT_NEAR(0.9 * 2048, ctx().memCoefRe[0], 8);
}

TEST_F(MemDpdProcess, MemorylessTableOfALinearModel) {
  // A level that spans the table's inputs, so that the polynomial is
  // fitted where the table reads it.
  md::Model m = linear(std::polar(0.75, 0.4));
  m.rms = 0.45;
  capture(m);
  processDataMemDpd(0);
  ASSERT_EQ(1u, ctx().bDone);
  for (int j = 1; j < 64; ++j) {
    SCOPED_TRACE(j);
    // Amplitude of input j / 64 with 11 fraction bits, phase in 4096 per
    // turn, negated.
    // (The table's 11-step CORDIC loses resolution at small amplitudes.)
    EXPECT_NEAR(0.75 * j * 32, ctx().memlessAmp[j], 0.01 * 0.75 * j * 32 + 3);
    EXPECT_NEAR(-0.4 * 4096 / (2 * M_PI), (int16_t)ctx().memlessPhase[j], 6 + 40.0 / j);
  }
  // A gain pointing backward (real part negative) takes the far half-turn.
  m.coef[0] = std::polar(0.75, 2.6);
  capture(m);
  processDataMemDpd(0);
  EXPECT_NEAR(-2.6 * 4096 / (2 * M_PI), (int16_t)ctx().memlessPhase[40], 6);
}

TEST_F(MemDpdProcess, ModelCoefficientsRoundTrip) {
  md::Model m;
  m.coef[0] = cd(1.0, 0.05);
  m.coef[2] = cd(-0.12, 0.04);     // s0 |s0|^2
  m.coef[5] = cd(0.08, -0.04);     // tap 1
  m.coef[6] = cd(-0.05, 0.02);     // tap 1, |s1|^2
  m.coef[10] = cd(-0.03, 0.03);    // tap 2
  m.coef[26] = cd(0.02, -0.01);    // conj(s0)
  m.tap_spacing = 2;
  m.rms = 0.3;
  memDpdConfig_.mem_tap_spacing = 2;
  // The model's kernels and two that it does not use (tap 3, s0^2).
  const int kernels[] = {0, 2, 5, 6, 10, 15, 25, 26};
  memDpdConfig_.memKernelMask = 0;
  for (int k : kernels) memDpdConfig_.memKernelMask |= 1u << k;
  memDpdConfig_.postDpdScaling = 512 + 64;
  capture(m);
  processDataMemDpd(0);
  const halphy_mem_dpd_train_ctx& c = ctx();
  ASSERT_EQ(1u, c.bDone);
  EXPECT_LT(c.nmsex10, -250);
  // The solved values, in the order of the enabled kernels, within 0.01 of
  // full scale (20 of 2048, the coefficients' 11 fraction bits).
  for (int i = 0; i < 8; ++i) {
    const int k = kernels[i];
    EXPECT_NEAR(m.coef[k].real() * 2048, memDpdMatrix_.sol[i].re, 20) << "kernel " << k;
    EXPECT_NEAR(m.coef[k].imag() * 2048, memDpdMatrix_.sol[i].im, 20) << "kernel " << k;
  }
  // Stored per kernel: kernels 0 to 25 scaled by 576 / 512, kernels 5 to 25
  // then normalised by 2^n_shifter so that the largest part takes 11 bits;
  // disabled kernels hold 0.
  const double post = 576.0 / 512.0;
  EXPECT_NEAR(1.0 * 2048 * post, c.memCoefRe[0], 25);
  EXPECT_NEAR(-0.12 * 2048 * post, c.memCoefRe[2], 25);
  EXPECT_NEAR(0.02 * 2048, c.memCoefRe[26], 20);   // kernel 26 is not scaled
  EXPECT_EQ(0, c.memCoefRe[1]);
  EXPECT_EQ(0, c.memCoefIm[7]);
  // The largest part of kernels 5 to 25 is kernel 5's real part, about
  // 184: 8 significant bits, so n_shifter = 8 - 11 = -3 (a shift left by 3).
  EXPECT_EQ(-3, c.n_shifter);
  EXPECT_NEAR(0.08 * 2048 * post * 8, c.memCoefRe[5], 25 * 8);
  EXPECT_NEAR(-0.04 * 2048 * post * 8, c.memCoefIm[5], 25 * 8);
  EXPECT_NEAR(-0.05 * 2048 * post * 8, c.memCoefRe[6], 25 * 8);
  EXPECT_NEAR(-0.03 * 2048 * post * 8, c.memCoefRe[10], 25 * 8);
  EXPECT_NEAR(0, c.memCoefRe[15], 25 * 8);
}

TEST_F(MemDpdProcess, DcOffsetAndTimingOffsetAreEstimatedAndRemoved) {
  md::Model m = linear(cd(1.0, 0));
  m.coef[1] = cd(-0.1, 0);
  m.dc = cd(12, -7);
  m.delay = 1;  // the loopback one sample late
  capture(m);
  processDataMemDpd(0);
  const halphy_mem_dpd_train_ctx& c = ctx();
  ASSERT_EQ(1u, c.bDone);
  EXPECT_NEAR(12, c.dco.re, 2);
  EXPECT_NEAR(-7, c.dco.im, 2);
  EXPECT_EQ(-1, c.sqOffset);
  EXPECT_LT(c.nmsex10, -250);
  // Early by one: the loopback is delayed instead.
  m.delay = -1;
  m.dc = 0;
  capture(m);
  processDataMemDpd(0);
  EXPECT_EQ(1, ctx().sqOffset);
  EXPECT_LT(ctx().nmsex10, -250);
}

TEST_F(MemDpdProcess, RxIqImbalanceIsTrainedAndCorrected) {
  md::Model m = linear(cd(1.0, 0));
  m.iq_gain = 1.08;
  m.iq_phase = 0.06;
  capture(m);
  memDpdConfig_.rxIQMask = 0;
  processDataMemDpd(0);
  const int32_t without = ctx().nmsex10;
  memDpdConfig_.rxIQMask = 0x1F;  // all five terms, squares and cubes included
  processDataMemDpd(0);
  const halphy_mem_dpd_train_ctx& c = ctx();
  ASSERT_EQ(1u, c.bDone);
  EXPECT_EQ(1u, c.rxiqDone);
  EXPECT_LT(c.nmsex10, -250);
  EXPECT_LT(c.nmsex10, without - 50);
  // The correction maps the loopback onto the transmit stream: about
  // unity on the direct term.
  EXPECT_NEAR(2048, c.rxiq_coef.x0.re, 200);
}

TEST_F(MemDpdProcess, OddSamplesAreSkippedOnOneSocWithoutWideBandwidth) {
  // Even samples follow the model, odd ones are noise.
  std::vector<md::Sample> s(23000);
  {
    std::vector<uint8_t> tmp(md::kBufferBytes + 256);
    uint8_t* t = tmp.data() + ((128 - (reinterpret_cast<uintptr_t>(tmp.data()) & 127)) & 127);
    md::write_capture(t, md::kBufferBytes, linear(cd(0.8, 0)), s.size() / 2);
    std::vector<md::Sample> model(s.size() / 2 + 3);
    for (size_t r = 0; r * 3 < model.size() - 2; ++r) {
      uint32_t w[4];
      memcpy(w, t + 128 + r * 16, 16);
      md::unpack_record(w, &model[r * 3]);
    }
    uint32_t x = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
      x = x * 1103515245u + 12345u;
      const int32_t n = (int32_t)(x >> 16) % 400 - 200;
      s[i] = (i & 1) ? md::Sample{n, -n, -n / 2, n / 3} : model[i / 2];
    }
  }
  md::write_samples(buf_, md::kBufferBytes, s.data(), s.size());
  g_hw_version = 0x40060000;
  ctx().wideBw = 0;
  processDataMemDpd(0);
  EXPECT_EQ(1u, ctx().bDone);
  EXPECT_LT(ctx().nmsex10, -250);
  EXPECT_NEAR(0.8 * 2048, ctx().memCoefRe[0], 10);
  // Wide bandwidth, or another SoC, takes every sample: the noise spoils it.
  ctx().wideBw = 1;
  processDataMemDpd(0);
  EXPECT_GT(ctx().nmsex10, -100);
  ctx().wideBw = 0;
  g_hw_version = 0x40070000;
  processDataMemDpd(0);
  EXPECT_GT(ctx().nmsex10, -100);
}

TEST_F(MemDpdProcess, SelfEqualisationRemovesALoopbackEcho) {
  // The loopback path echoes the previous sample at 0.3: the memoryless
  // kernels alone cannot follow it.
  md::Model m = linear(cd(0.9, 0));
  m.echo = cd(0.3, 0.1);
  capture(m);
  processDataMemDpd(0);
  const int32_t without = ctx().nmsex10;
  EXPECT_GT(without, -200);
  memDpdConfig_.enable_self_eql = 1;
  processDataMemDpd(0);
  const halphy_mem_dpd_train_ctx& c = ctx();
  EXPECT_EQ(1u, c.memlessEstDone);
  EXPECT_EQ(1u, c.selfEqlDone);
  EXPECT_EQ(1u, c.bDone);
  EXPECT_EQ(0u, c.status_);
  // The memoryless estimate of the loopback from the transmit stream is
  // above the inverse gain (the echo's energy comes on top).
  EXPECT_GT(c.memlessCoef[0].re, 2048 / 0.9);
  // The equaliser's coefficients reached the filter, and centre on the
  // filter's delay of 8 samples.
  EXPECT_EQ(0, memcmp(memDpdAux_[0].coef, c.eqlCoef, sizeof(c.eqlCoef)));
  int32_t largest = 0, at = -1;
  for (int k = 0; k < 17; ++k) {
    const int32_t re = (int16_t)(c.eqlCoef[k] & 0xFFFF);
    if (abs(re) > largest) largest = abs(re), at = k;
  }
  EXPECT_EQ(8, at);
  EXPECT_LT(c.nmsex10, -250);
  EXPECT_NEAR(0.9 * 2048, c.memCoefRe[0], 0.05 * 2048);
}

TEST_F(MemDpdProcess, ZeroCaptureFailsTheSolveAndTheCheck) {
  std::vector<md::Sample> s(23000, md::Sample{0, 0, 0, 0});
  md::write_samples(buf_, md::kBufferBytes, s.data(), s.size());
  halphy_paprd_param_recs[0].nmseLimit5g = -20;
  processDataMemDpd(0);
  EXPECT_EQ(1u, ctx().bDone);
  EXPECT_EQ(0, ctx().memCoefRe[0]);
  EXPECT_EQ(0, ctx().nmsex10);
  EXPECT_EQ(0u, halphy_paprd_device_CheckMemDpdNmse(0, 0));
}

TEST_F(MemDpdProcess, RefusedRegisterAccessReadsPlaceholderWords) {
  // Every record reads 0xDEADBEEF: the processing runs on the placeholder
  // samples (a pattern repeating every three samples) to its end.
  struct Guard {
    static int refuse() { return 0; }
  };
  static const whal_reg_pd_ops kRefuse = {&Guard::refuse};
  capture(linear(cd(0.9, 0)));
  whal_reg_pd_register(&kRefuse);
  processDataMemDpd(0);
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(1u, ctx().bDone);
  EXPECT_EQ(1u, ctx().memCoefDone);
  // The DC estimate is the mean loopback of the three placeholder samples.
  const uint32_t w[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
  md::Sample p[3];
  md::unpack_record(w, p);
  EXPECT_NEAR((p[0].lb_i + p[1].lb_i + p[2].lb_i) / 3.0, ctx().dco.re, 1);
  EXPECT_NEAR((p[0].lb_q + p[1].lb_q + p[2].lb_q) / 3.0, ctx().dco.im, 1);
}

}  // namespace
