// Fuzz target of the PA predistortion table computation: any capture words
// of the 63 bins (counts, offset, phase and input sums), any quality-sum
// registers, RF chip, band, memory-DPD and warm flags, cut percentages,
// compression limits and DAC gains through the training quality and the
// whole computation into the table; then any curves straight through the
// fit (either form, any top bin) and the DAC gain adaptation. Nothing may
// divide by zero, overflow a signed value or index out of bounds.
// Input:
//   bytes 0-15   u8 flags (bit 0-1 RF chip 0x4001 / 0x4002 / 0x4007 /
//                0x4019, bit 2 5 GHz, bit 3 memory DPD, bit 4 warm, bit 5
//                DAC adaptation on warm, bit 6 band adaptation, bit 7
//                board PAPRD flag), u8 chain, u8 four cut percentages,
//                i8 maxC, minC, maxG, curDacGain, u8 RX gain, i8 AGC2, u8
//                top bin of the direct fit, u8 spare
//   bytes 16-    three arrays of 63 u32 capture words, four u32 quality
//                sums; the rest (if any) as the X, Y and theta curves and
//                valid flags of the direct fit
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mc_paprd_table.h"
#include "halphy/chip/kelvra_paprd_capture.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"

namespace {
constexpr size_t kHeader = 16, kWords = 3 * 63 + 4;
constexpr uint32_t kPhyBlock = 0x300000, kQualitySums = 0x3478;
constexpr uint32_t kChips[4] = {0x4001, 0x4002, 0x4007, 0x4019};
uint8_t g_flags;
uint32_t rf_chip() { return kChips[g_flags & 3]; }
halphy_cal_ops g_cal;
halphy_paprd_chip_ops g_chip;
halphy_phy_handle g_phy;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_cal.rf_chip_id = rf_chip;
  halphy_cal_register_ops(&g_cal);
  g_chip.paprd_board_flag = [] { return (uint32_t)(g_flags >> 7); };
  halphy_paprd_register_chip_ops(&g_chip);
  halphy_paprd_Attach();
  halphy_phy_list.phys[0].phy_regs = kPhyBlock;
  g_phy = halphy_phy_list.phys[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 4 * kWords) return 0;
  g_flags = data[0];
  halphy_paprd_state* st = halphy_paprd_GetState(&g_phy);
  halphy_paprd_params* pp = halphy_paprd_GetParams(&g_phy);
  halphy_paprd_InitPhyState(st);
  st->curSlot = 0;
  st->curChain = data[1] & 1;
  st->curIdx = (uint8_t)(data[1] >> 1 & 7);
  st->curFreq = (g_flags & 4) ? 5180 : 2437;
  st->memDpdMode = (g_flags >> 3) & 1;
  st->warmFlag = (g_flags >> 4) & 1;
  st->curDacGain = (int8_t)data[9];
  st->lbRxGain[halphy_paprd_pos(st->curChain, st->curIdx)] = (int8_t)data[10];
  st->agc2Pwr = (int8_t)data[11];
  pp->dacAdaptOnWarm = (g_flags >> 5) & 1;
  pp->dacAdapt2g = pp->dacAdapt5g = (g_flags >> 6) & 1;
  pp->ampCutPct2g = data[2], pp->phaseCutPct2g = data[3], pp->ampCutPct5g = data[4], pp->phaseCutPct5g = data[5];
  pp->maxComprA2g = pp->maxComprA5g = pp->maxComprB2g = pp->maxComprB5g = (int8_t)data[6];
  pp->minComprB2g = pp->minComprB5g = (int8_t)data[7];
  pp->maxDacGainA2g = pp->maxDacGainA5g = pp->maxDacGainB2g = pp->maxDacGainB5g = (int8_t)data[8];
  pp->debugDump = data[13] & 1;
  pp->logFlags = data[13] >> 1 & 1;

  // The capture: the computation's buffer with the three word arrays, and
  // the quality-sum registers the training quality reads.
  uint32_t buf[HALPHY_PAPRD_CAPTURE_ARRAYS][HALPHY_PAPRD_CAPTURE_WORDS] = {};
  const uint8_t* p = data + kHeader;
  for (uint32_t a = 0; a < 3; a++)
    for (uint32_t i = 0; i < 63; i++, p += 4) buf[a][i] = le32(p);
  for (uint32_t q = 0; q < 4; q++, p += 4) sim::hw::poke(sim::hw::win(kPhyBlock + kQualitySums + 4 * q), le32(p));
  (void)halphy_paprd_device_GetTrainingQuality(&g_phy, buf[0], buf[1], buf[2]);
  uint32_t gain = 64;
  (void)halphy_paprd_ComputeTable(&g_phy, &buf[0][0], &gain);

  // Any curves straight through the fit and the DAC gain adaptation.
  size_t off = kHeader + 4 * kWords;
  uint32_t x[64] = {}, y[64] = {};
  int32_t theta[64] = {};
  uint8_t valid[64] = {};
  for (uint32_t i = 0; i < 64 && off + 13 <= size; i++, off += 13) {
    x[i] = le32(data + off);
    y[i] = le32(data + off + 4);
    theta[i] = (int32_t)le32(data + off + 8);
    valid[i] = data[off + 12] & 1;
  }
  int16_t phases[64] = {};
  uint32_t table[64];
  const int16_t top = (int16_t)(int8_t)data[12];
  (void)halphy_paprd_FitTable(&g_phy, 0, x, y, theta, valid, phases, top, data[2], data[3], &gain, table);
  (void)halphy_paprd_FitTableWide(&g_phy, x, y, theta, valid, phases, top, data[4], data[5], &gain, table);
  halphy_paprd_AdaptDacGain(0, x, y, data[12], st->warmFlag);
  return 0;
}
