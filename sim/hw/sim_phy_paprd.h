// Control side of the PHY model's predistortion training engine
// (phy_paprd_engine.cpp): used by tests and the wlan-sim app, never by
// firmware code. The PA maths is in phy_paprd_model.h.
//
// The engine answers a training PPDU: a PPDU the MAC scheduler consumes
// while the training is enabled (bit 0 of PAPRD_TRAIN_CTRL, PHY +0x3414)
// and, when a test names one, on the ring of the PHY-generated frames; or a
// test's train() call. The frame's kind is 3 (memory DPD) while the memory
// capture path is armed (MAC_TRC_REG_PHYDBG2AXI_2, window 0x2500DC, bits
// 0x1D set), else 1. The engine trains the chain and table index of the
// training gain entry written last (PHY +0x5000 + 0xA0 chain + 4 index), at
// that entry's DAC gain (bits 8-15, signed, 1/8 dB), with the RX gain of
// the training RX gain register (PHY +0x3418; a value above 24 lets the
// AGC pick its own gain, 12 dB unless set). It then writes, all in PHY 0's
// block:
//   PAPRD_TRAIN_STAT (+0x3430): bits 4-9 the RX gain used, bits 10-17 the
//     AGC2 power + 256, bit 18 0, bit 3 0, bit 1 incomplete and bit 2
//     correlation error as the test chose, bit 0 done (see below);
//   STAT3 (+0x3438) bits 27-31 the SQ index; the DC estimate (+0x3D44, two
//     signed 11-bit fields); STAT4 (+0x3D48) tx_min 0 and tx_max the ramp's
//     top (12 bits); the SQ value (+0x3D4C);
//   the quality sums (+0x3478 .. +0x3484) and the 64 bin triples (+0x349C +
//     8i, +0x34A0 + 8i, +0x369C + 4i) from the chain's PA model.
// The done bit shows in PAPRD_TRAIN_STAT once the chosen time passed since
// the training (at once unless set), or never while withheld. A memory capture
// whose error the test set leaves bit 31 of MAC_TRC_REG_PHYDBG2AXI_1
// (window 0x2500D8) set.
//
// A memory-DPD frame with the PHY debug capture on (bit 1 of PHY +0x40608,
// RSFD PHYDBG_CONTROL3) also writes the capture: the chain's memory-
// polynomial model (sim_phy_mdpd.h) gives the samples, written as records
// from the bus address of the capture path on (MAC_TRC_REG_PHYDBG2AXI_0,
// window 0x2500D4, the low word; bits 24-28 of PHYDBG2AXI_1 the bits 32-36),
// within the 123904 bytes of the capture, filler records after the samples.
// An address that no memory of the stand-in holds gets nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hw/phy_paprd_model.h"
#include "hw/sim_phy_mdpd.h"

namespace sim::hw::phy::paprd {

constexpr uint32_t kTrainCtrl = 0x3414, kTrainRxGain = 0x3418, kTrainStat = 0x3430, kStat3 = 0x3438;
constexpr uint32_t kDcEstimate = 0x3d44, kStat4 = 0x3d48, kSqValue = 0x3d4c;
constexpr uint32_t kQualitySum0 = 0x3478, kBinWord1 = 0x349c, kBinWord2 = 0x34a0, kBinWord3 = 0x369c;
constexpr uint32_t kGainEntries = 0x5000, kGainEntryChainStride = 0xa0;
constexpr uint32_t kTrcAxi0 = 0x2500d4, kTrcAxi1 = 0x2500d8, kTrcAxi2 = 0x2500dc;
constexpr uint32_t kPhyDbgControl3 = 0x40608;
constexpr size_t kMemCaptureSamples = 23000;  // samples of a memory capture unless a test sets them
constexpr int32_t kAgcAuto = -1000;  // set_agc2: the power follows the loopback

// The hooks (from sim::hw::phy::install); the knobs go back to their defaults.
void install();
// The PA of chain 0 or 1 (both a default compressing curve).
void set_pa(uint32_t chain, const PaCurve& pa);
// The ramp and loopback of every training (dac_gain and rx_gain are taken
// from the registers; the other fields from here).
void set_ramp(const TrainSetup& s);
// The done bit shows once `us` of the clock passed since the training (0:
// at once), or never while withheld.
void set_done_after_us(uint32_t us);
void withhold_done(bool on);
void set_flags(bool incomplete, bool corr_error);
void set_dc(int32_t i, int32_t q);
void set_sq(uint32_t index, uint32_t value);
// The AGC2 power reported (dB, -128 .. -1); kAgcAuto computes it.
void set_agc2(int32_t db);
// The gain the AGC picks when the programmed RX gain is above 24.
void set_agc_rx_gain(int32_t db);
// Bins: all empty, or only the lowest `n` bins with samples keep them.
void empty_bins(bool on);
void keep_bins(uint32_t n);
void set_mem_cap_error(bool on);
// The memory-polynomial model of chain 0 or 1 behind the memory capture
// (both a linear path, coef[0] = 1, unless set) and the samples each
// capture writes (for both chains).
void set_mem_capture(uint32_t chain, const mdpd::Model& m, size_t samples = kMemCaptureSamples);
// Names the ring of the PHY-generated frames (-1: any ring).
void set_training_ring(int32_t ring);

// One training, as a training PPDU starts it.
void train();
// From the MAC scheduler's model: a PPDU consumed on `ring` of MAC `mac`.
void on_ppdu(uint32_t mac, uint32_t ring);

struct Training {
  uint32_t kind = 0, chain = 0, index = 0;
  int32_t dac_gain = 0, rx_gain = 0, agc2 = 0;
  Capture capture;
  uint64_t mem_bus = 0;      // a memory capture's bus address (0: none was on)
  uint32_t mem_samples = 0;  // samples it wrote (0: none, or no memory there)
};
uint32_t trainings();
Training last_training();

}  // namespace sim::hw::phy::paprd
