// PAPRD training frame, capture and readout against the PHY model's
// training engine: the request the transmit service is handed, the done
// wait, the loopback readings by table index and board flag, the bins and
// the training quality computed from the PA model, the over-driven
// loopback, and the memory capture path's bus address.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/chip/kelvra_paprd_capture.h"
#include "halphy/chip/kelvra_paprd_train.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/phy_paprd_model.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_paprd.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;
namespace pm = sim::hw::phy::paprd;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t win_reg(uint32_t off) { return hw::peek(hw::win(off)); }

constexpr uint32_t kBoardFlagByte = 38;

// The rounded division as the Part gives it.
int32_t rdiv(int32_t n, int32_t d) {
  if (d == 0) return 0;
  return n >= 0 ? (8 * n + 4 * d) / (8 * d) : (8 * n - 4 * d + 1) / (8 * d);
}
// The quality of a capture as the Part computes it.
uint16_t expected_quality(const pm::Capture& c) {
  int32_t peak = 0;
  for (uint32_t i = 0; i < 63; ++i) {
    const int32_t n = (int32_t)(c.w1[i] & 0x1fff);
    if (n) peak = std::max(peak, rdiv((int32_t)(c.w3[i] & 0x1ffffff), n));
  }
  uint16_t acc = 0;
  int32_t n = 0;
  const uint32_t bins[4] = {11, 23, 35, 47};
  for (uint32_t q = 0; q < 4; ++q) {
    const int32_t count = (int32_t)(c.w1[bins[q]] & 0x1fff);
    if (count <= 64) continue;
    acc = (uint16_t)(acc + rdiv((int32_t)(((uint32_t)rdiv((int32_t)c.quality[q], count) << 10) & 0x3fffc00u), peak));
    ++n;
  }
  return (uint16_t)rdiv(acc, n);
}

// The transmit service: keeps the request and lets the engine train.
std::vector<halphy_paprd_train_req> g_requests;
uint32_t xmit_double(void* request, uint32_t arg) {
  halphy_paprd_train_req r;
  memcpy(&r, request, sizeof r);
  g_requests.push_back(r);
  EXPECT_EQ(0u, arg);
  pm::train();
  return 0;
}
uint32_t warm_double(halphy_phy_handle* phy) {
  halphy_paprd_GetState(phy)->warmFlag = 0;
  return 0;
}
uint8_t g_mode;

class PaprdCapture : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4007); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    Chip();
    halphy_attach();
    phy_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    s_ = halphy_paprd_GetState(phy_);
    halphy_lock_phy(0);
    halphy_paprd_device_InitParams(phy_);
    halphy_unlock_phy(0);
    saved_ops_ = halphy_paprd_ops;
    halphy_paprd_ops.CheckWarmTraining = warm_double;
    s_->xmitTrainingCb = xmit_double;
    s_->trainPollDelayUs = 100;  // busy waits that move the virtual clock
    g_requests.clear();
    g_mode = 0;
    test_plat::registered().driver_mode = [] { return g_mode; };
  }
  void TearDown() override {
    test_plat::registered().driver_mode = nullptr;
    halphy_paprd_ops = saved_ops_;
    halphy_bdf_ctx.board_data = nullptr;
  }
  // Sets up (chain, index) on `mhz` and captures one training frame.
  void Capture(uint32_t chain, uint32_t idx, uint16_t mhz = 2412) {
    s_->curChain = (uint8_t)chain;
    s_->curIdx = (uint8_t)idx;
    s_->curFreq = mhz;
    halphy_paprd_device_SetTrainingTxGain(phy_, chain, idx);
    set_reg(0x3418, 8);
    halphy_paprd_device_CaptureTraining(phy_);
  }
  uint16_t Quality() {
    uint32_t w1[64], w2[64], w3[64];
    halphy_paprd_device_ReadCaptureBins(phy_, w1, w2, w3);
    return halphy_paprd_device_GetTrainingQuality(phy_, w1, w2, w3);
  }

  std::vector<uint8_t> board_;
  halphy_phy_handle* phy_ = nullptr;
  halphy_paprd_state* s_ = nullptr;
  halphy_paprd_ops_t saved_ops_{};
};

// The frame's request carries index, chain, kind and phy id; the engine
// trains the entry the set-up programmed and the bins read back are the PA
// model's capture at that DAC gain.
TEST_F(PaprdCapture, FrameRequestAndBinsFromThePaModel) {
  Capture(1, 3);
  s_->memDpdMode = 1;
  s_->warmFlag = 1;  // a warm-up training of a memory-DPD table: no memory capture
  halphy_paprd_device_CaptureTraining(phy_);
  ASSERT_EQ(2u, g_requests.size());
  EXPECT_EQ(3u, g_requests[0].tableIdx);
  EXPECT_EQ(1u, g_requests[0].chain);
  EXPECT_EQ(0u, g_requests[0].zero);
  EXPECT_EQ(1u, g_requests[0].kind);
  EXPECT_EQ(0u, g_requests[0].phyId);
  EXPECT_EQ(3u, g_requests[1].kind);
  const pm::Training t = pm::last_training();
  EXPECT_EQ(1u, t.chain);
  EXPECT_EQ(3u, t.index);
  EXPECT_EQ(8, t.dac_gain);
  pm::TrainSetup setup;
  setup.dac_gain = 8;
  setup.rx_gain = 8;
  const pm::Capture want = pm::capture(pm::PaCurve{}, setup);
  uint32_t w1[64], w2[64], w3[64];
  halphy_paprd_device_ReadCaptureBins(phy_, w1, w2, w3);
  for (uint32_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want.w1[i], w1[i]);
    EXPECT_EQ(want.w2[i], w2[i]);
    EXPECT_EQ(want.w3[i], w3[i]);
  }
  EXPECT_GT(want.w1[40] & 0x1fff, 64u) << "the default PA fills the upper bins";
  EXPECT_EQ(expected_quality(want), halphy_paprd_device_GetTrainingQuality(phy_, w1, w2, w3));
}

// A training whose done bit first shows at the third poll returns 1 and
// reads the results once; one that never finishes gives 0 after four polls.
TEST_F(PaprdCapture, DoneAtTheThirdPoll) {
  pm::set_done_after_us(250);
  pm::set_dc(-5, 17);
  pm::set_sq(9, 0);
  Capture(0, 0);
  sim::diag_clear();
  EXPECT_EQ(1u, halphy_paprd_device_WaitTrainingDone(phy_, 0));
  uint32_t failed = 0, reads = 0;
  for (const sim::DiagLine& l : sim::diag_lines()) {
    failed += l.text.find("DPD trainingDone=0 failed") != std::string::npos;
    reads += l.text.find("agc2_pwr") != std::string::npos;
  }
  EXPECT_EQ(2u, failed);
  EXPECT_EQ(1u, reads);
  EXPECT_EQ(-5, s_->dcI);
  EXPECT_EQ(17, s_->dcQ);
  EXPECT_EQ(9u, s_->sqIdx);
  EXPECT_EQ(8u, s_->rxGainRead);
  EXPECT_EQ(pm::last_training().agc2, s_->agc2Pwr);
  EXPECT_LT(s_->agc2Pwr, -8);

  pm::withhold_done(true);
  Capture(0, 1);
  set_reg(0x3414, 0x70000100u | 1u << 18 | 1);
  EXPECT_EQ(0u, halphy_paprd_device_WaitTrainingDone(phy_, 0));
  EXPECT_EQ(1u, reg(0x3414) & 0x70040101u) << "bits 8, 18 and 28-30 cleared, the enable kept";
}

// The DC, power and SQ readings are kept for table indices 0 and 4, or for
// any index on a board with the PAPRD flag; the loopback RX gain of the
// position always.
TEST_F(PaprdCapture, ReadingsKeptByIndexAndBoardFlag) {
  struct Row {
    uint32_t idx;
    bool flag, kept;
  } rows[] = {{0, false, true}, {2, false, false}, {4, false, true}, {2, true, true}, {7, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.idx * 10 + r.flag);
    board_[kBoardFlagByte] = r.flag ? 1u << 3 : 0;
    s_->dcI = 99;
    s_->sqIdx = 99;
    s_->agc2Pwr = 99;
    s_->rxGainRead = 99;
    memset(s_->lbRxGain, 99, sizeof s_->lbRxGain);
    pm::set_dc(-3, 4);
    Capture(1, r.idx);
    ASSERT_EQ(1u, halphy_paprd_device_WaitTrainingDone(phy_, 0));
    EXPECT_EQ(r.kept ? -3 : 99, s_->dcI);
    EXPECT_EQ(r.kept ? 8u : 99u, s_->sqIdx);
    EXPECT_EQ(r.kept ? 8u : 99u, s_->rxGainRead);
    EXPECT_EQ(r.kept, s_->agc2Pwr != 99);
    EXPECT_EQ(8, s_->lbRxGain[4 + (r.idx & 3)]);
  }
}

// A capture whose bins hold 64 samples or fewer gives quality 0; with the
// AGC2 power at -7 (within 8 dB of full scale) RF chip 0x4007 reports 999,
// RF chip 0x4019 the computed value.
TEST_F(PaprdCapture, QualityFromCountsAndOverdrive) {
  pm::TrainSetup few;
  few.samples = 2048;
  pm::set_ramp(few);
  Capture(0, 1);
  EXPECT_EQ(0u, Quality());
  pm::empty_bins(true);
  Capture(0, 1);
  EXPECT_EQ(0u, Quality());
  pm::empty_bins(false);
  pm::set_ramp(pm::TrainSetup{});
  pm::set_agc2(-7);
  Capture(0, 1);
  EXPECT_EQ(249u, reg(0x3430) >> 10 & 0xff);
  EXPECT_EQ(999u, Quality());
}

class PaprdCapture4019 : public PaprdCapture {
  void Chip() override { test_rf::set_chip(0x4019); }
};

// RF chip 0x4019 takes the quality from the capture itself.
TEST_F(PaprdCapture4019, QualityFromCountsAndOverdrive) {
  pm::set_ramp(pm::TrainSetup{});
  pm::set_agc2(-7);
  Capture(0, 1);
  const uint16_t q = Quality();
  EXPECT_NE(999u, q);
  EXPECT_EQ(expected_quality(pm::last_training().capture), q);
  EXPECT_GT(q, 0u);
}

// The first memory capture set-up takes its buffer from arena 0 (the
// memory the hardware writes) and programs the next 128-byte boundary above
// it: on a 128-byte aligned buffer that is the address + 128.
TEST_F(PaprdCapture, AlignedBufferProgramsAddressPlus128) {
  // Arena 0 hands out 64-byte blocks: a pad block makes the next one aligned.
  if (convert_virt_to_phys(cmnos_allocram_get_arena(0)->current) & 0x7f) {
    ASSERT_NE(nullptr, cmnos_allocram_base(0, 64));
  }
  const uintptr_t next = cmnos_allocram_get_arena(0)->current;
  halphyPaprdAdcCaptInMemConfig(phy_);
  ASSERT_EQ(reinterpret_cast<uint8_t*>(next), memcap_buf);
  const uint64_t phys = convert_virt_to_phys(next);
  ASSERT_EQ(0u, phys & 0x7f);
  const uint64_t want = phys + 128;
  EXPECT_EQ(want, memcap_ddr_base);
  EXPECT_EQ((uint32_t)want, win_reg(0x2500d4));
  EXPECT_EQ((uint32_t)(want >> 32 & 0x1f) << 24 | 0x1f0078u, win_reg(0x2500d8));
  EXPECT_EQ(0x1du, win_reg(0x2500dc));
  EXPECT_EQ(0x10u, win_reg(0x2500e0));
  EXPECT_EQ(12u, reg(0x342c) >> 11 & 0xff);
  EXPECT_EQ(1u, reg(0x342c) & 7);
  // The block covers the capture from the boundary on.
  EXPECT_GE(cmnos_allocram_get_arena(0)->current, next + 128 + HALPHY_PAPRD_MEMCAP_BYTES);
  // A later set-up clears the buffer and keeps the address.
  memcap_buf[1000] = 0xa5;
  halphyPaprdAdcCaptInMemConfig(phy_);
  EXPECT_EQ(want, memcap_ddr_base);
  EXPECT_EQ(0u, memcap_buf[1000]);
}

// Only cold-boot calibration prepares the PHY registers for the frame; a
// phy without a transmit service reports the training failed.
TEST_F(PaprdCapture, ColdBootPreparesThePhy) {
  set_reg(0x17c, 0);
  set_reg(0x27c, 0xffffffffu);
  halphy_paprd_device_XmitTrainingFrame(phy_);
  EXPECT_EQ(0u, reg(0x17c));
  EXPECT_EQ(0xffffffffu, reg(0x27c));
  g_mode = 5;
  halphy_paprd_device_XmitTrainingFrame(phy_);
  EXPECT_EQ(126u, reg(0x17c));
  EXPECT_EQ(0x00ff7fffu, reg(0x27c));
  EXPECT_EQ(2u, g_requests.size());
  // Without a transmit service nothing is sent and the training is
  // reported failed through the training-error word.
  s_->xmitTrainingCb = nullptr;
  halphy_paprd_SetTrainError(0);
  const uint32_t before = pm::trainings();
  EXPECT_EQ(0u, halphy_paprd_device_XmitTrainingFrame(phy_));
  EXPECT_EQ(1u, halphy_paprd_GetTrainError());
  EXPECT_EQ(before, pm::trainings());
}

}  // namespace
