// PA predistortion table programming.
//
// Once the training of one chain and table index is accepted, the computed
// 64-entry table goes into the chain's table memory and the index's
// small-signal gain, gain index, PA configuration and valid bit into the
// chain's PAPRD control registers, so that the hardware predistorts with the
// new table at once. A memory-DPD run writes the memoryless table of the
// memory-DPD training instead and programs the position's memory
// coefficients, coefficient shift and memory small-signal gain. RF chip
// 0x4019 has a simpler form: chain 0 only, no memory DPD.
//
// Register access follows the chip PAPRD file's conventions: guarded
// writes, read fillers while access is refused.
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_paprd_table.h"

#include "halphy/chip/kelvra_paprd.h"

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_whal.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"

namespace {

constexpr uint32_t RF_CHIP_WIDE = 0x4019;

constexpr uint32_t kTableStride = 256;               // bytes per table index
constexpr uint32_t kEntries = HALPHY_PAPRD_TABLE_ENTRIES;
constexpr uint32_t kMaxTableIdx = 7;
constexpr uint32_t kMemPositions = 4;                // memory-DPD positions 0 to 3
constexpr uint32_t kBandwidthMask = 3, kBandwidthInvalid = 3;
constexpr uint32_t kHwVersionTapShifted = 0x40060000;
constexpr uint32_t kTapKeep = 0x3FF0;                // bits 4-13 kept
constexpr uint32_t kTapFinalKeep = 0x3F, kTapFinalBits = 0xA00;
constexpr uint32_t kMemEnable = 0x1000000;           // MEM_VOLTERRA_CTRL register 0 bit 24: engine on
constexpr uint32_t kPacked24 = 0xFFFFFF;
constexpr uint32_t kHalf12 = 0xFFF;                  // one 12-bit half of a packed value
constexpr uint32_t kSsGainMask = 0x3FF, kSsGainBits = 10, kSsGainPerReg = 3;
constexpr uint32_t kSsGainUnityChain1 = 64;          // chain 1's gain of the memoryless indices 4-7
constexpr uint32_t kPostScaleBase = 512, kSsGainMemlessNum = 32768, kSsGainMemNum = 131072;
constexpr uint32_t kNshiftMask = 15, kNshiftBits = 4;
constexpr uint32_t kCoefPerPos = 20, kCoefStride = 80, kCoefKernelBase = 5, kCoefGainKernel = 25;
constexpr uint32_t kGainIdxMask = 31, kGainIdxBits = 5, kGainIdxCtrl0Shift = 2, kGainIdxCtrl0Max = 5;
constexpr uint32_t kPaCfgMask = 7, kPaCfgBits = 3;
constexpr uint32_t kCtrl0Bit1 = 0x2;
constexpr uint32_t kCtrl3Zero = 0xFC00;              // bits 10-15, always written as 0
constexpr uint32_t kCtrl3ValidShift = 16, kCtrl3MemShift = 24, kCtrl3MemBits = 0xFF000000;
constexpr uint32_t kCtrl3GainMask = 0x3FF;
constexpr uint32_t kCtrl2ModeShift = 24;

// Hardware coefficient register j takes memory kernel 5 + kCoefMap[j]:
// each group of five in reverse order.
constexpr uint8_t kCoefMap[kCoefPerPos] = {4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10, 19, 18, 17, 16, 15};

inline uint32_t pack12(int32_t a, int32_t b) {
  return (((uint32_t)a & kHalf12) << 12) | ((uint32_t)b & kHalf12);
}

uintptr_t phy0_base() { return halphy_paprd_device_Block0(); }
uintptr_t block_of(const halphy_phy_handle* phy) { return halphy_paprd_device_Block(phy); }

// The small-signal gain field of table index t in the register triple at
// `base` (0x2760 for chain 0's gains, 0x27E0 for its memory gains, ...).
void write_ss_field(uintptr_t base, uint32_t t, uint32_t value) {
  const uintptr_t reg = base + 4 * (t / kSsGainPerReg);
  const uint32_t shift = kSsGainBits * (t % kSsGainPerReg);
  const uint32_t v = halphy_paprd_device_RegRead(reg);
  halphy_paprd_device_RegWriteChecked(reg, (v & ~(kSsGainMask << shift)) | ((value & kSsGainMask) << shift));
}

// Gain index, PA configuration and valid bit of table index t (t <= 7) in
// the control block at `blk` (chain 0 or chain 1 offsets added).
void write_ctrl_fields(uintptr_t blk, uint32_t t, uint32_t gidx, uint32_t pacfg) {
  if (t <= kGainIdxCtrl0Max) {
    const uint32_t sh = kGainIdxCtrl0Shift + kGainIdxBits * t;
    const uint32_t v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL0);
    halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL0, (v & ~(kGainIdxMask << sh) & ~kCtrl0Bit1) | ((gidx & kGainIdxMask) << sh));
  } else {
    const uint32_t sh = kGainIdxBits * (t - (kGainIdxCtrl0Max + 1));
    const uint32_t v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3);
    halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL3, (v & ~(kGainIdxMask << sh) & ~kCtrl3Zero) | ((gidx & kGainIdxMask) << sh));
  }
  const uint32_t sh = kPaCfgBits * t;
  uint32_t v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL2);
  halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL2, (v & ~(kPaCfgMask << sh)) | ((pacfg & kPaCfgMask) << sh));
  v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3);
  halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL3, (v & ~kCtrl3Zero) | (1u << (kCtrl3ValidShift + t)));
}

void log_ctrl_fields(uintptr_t blk) {
  const uint32_t c0 = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL0), c2 = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL2);
  const uint32_t c3 = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3);
  WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT] dpdlut_valid_gain_5_0 = 0x%x\n", c0 >> 2);
  WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT] dpdlut_valid_gain_7_6 = 0x%x\n", c3 & kCtrl3GainMask);
  WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT] valid_PA_cfg = 0x%x\n", c2 & kPacked24);
  WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT] dpd_lut_validity_flag = 0x%x\n", (c3 >> kCtrl3ValidShift) & 0xFF);
  WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT] rfbmode =0x%x\n", (c2 >> kCtrl2ModeShift) & 7);
}

}  // namespace

void halphy_paprd_device_PopulateDpdLut(uint32_t phy_id, uint32_t chain, uint32_t gain, uint32_t gidx,
                                        uint32_t pacfg) {
    if (chain != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "[DPD LUT] chain %d has no DPD LUT on this RF chip", chain);
    WLAN_MSG(MSG_LEGACY_ERROR, "[DPD LUT] chain %d not programmed", chain);
    return;
  }
  halphy_paprd_state* st = halphy_paprd_GetStateById(phy_id);
  const halphy_paprd_params* pp = halphy_paprd_GetParamsById(phy_id);
  const uint32_t t = st->curIdx;
  const uintptr_t blk = phy0_base();
  if (st->curSlot > 1 || t > kMaxTableIdx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "[DPD LUT] no table for slot %d index %d", st->curSlot, t);
    return;
  }
  const uint32_t* table = st->table[st->curSlot][0];
  for (uint32_t i = 0; i < kEntries; i++) {
    if (st->memDpdMode) {
      WLAN_MSG(MSG_LEGACY_ERROR, "Error:Not support eDPD on Pember!\n");
      continue;
    }
    const uintptr_t a = blk + PAPRD_B0_TABLE + kTableStride * t + 4 * i;
    halphy_paprd_device_RegWriteChecked(a, table[i]);
    if (pp->debugDump) {
      const uint32_t r = halphy_paprd_device_RegRead(a) & kPacked24;
      if (r == table[i])
        WLAN_MSG(MSG_LEGACY_LOW, "[DPD LUT][%2d+%2d] = %08x \n", t * kEntries, i, r);
      else
        WLAN_PRINTF(MSG_LEGACY_LOW, "[DPD LUT][%2d+%2d] = %08x; org= %08x\n", t * kEntries, i, r, table[i]);
    }
  }
  if (st->memDpdMode)
    WLAN_MSG(MSG_LEGACY_ERROR, "Error:Not support eDPD on Pember!\n");
  else
    write_ss_field(blk + PAPRD_B0_SS_GAIN0, t, gain);
  write_ctrl_fields(blk, t, gidx, pacfg);
  if (!st->memDpdMode) {
    const uint32_t v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3);
    halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL3, v & ~kCtrl3MemBits & ~kCtrl3Zero);
  }
  if (pp->debugDump) {
    log_ctrl_fields(blk);
    WLAN_MSG(MSG_LEGACY_LOW, "Finished populating DPD LUT into memory! ");
  }
}

void halphy_paprd_device_WriteMemDpdCoeffs(halphy_phy_handle* phy, uint32_t chain, uint32_t gain, uint32_t gidx,
                                           uint32_t pacfg, uint32_t unused) {
  (void)unused;
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_WIDE) {
    halphy_paprd_device_PopulateDpdLut(halphy_paprd_PhyId(phy), chain, gain, gidx, pacfg);
    return;
  }
  halphy_paprd_state* st = halphy_paprd_GetState(phy);
  const halphy_paprd_params* pp = halphy_paprd_GetParams(phy);
  const halphy_paprd_ops_t* o = g_halphy_paprd_ops;
  const uint32_t band = o && o->GetBandFromFreq ? o->GetBandFromFreq(st->curFreq) : (uint32_t)HALPHY_PAPRD_BAND_INVALID;
  const bool is5 = band != HALPHY_PAPRD_BAND_2G;
  const uintptr_t blk0 = phy0_base();
  const uint32_t bw = halphy_paprd_device_RegRead(blk0 + PHY_CLK) & kBandwidthMask;
  if (bw == kBandwidthInvalid) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Invalid bandWidth %d", bw);
    return;
  }
  const uint32_t t = st->curIdx;
  if (st->curSlot > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: no channel slot to program (slot %d)", st->curSlot);
    return;
  }
  const int8_t* scaling = is5 ? pp->memPostDpdScaling5g : pp->memPostDpdScaling2g;
  const int32_t s = chain < 2 ? scaling[chain] : 0;
  const uint32_t ssMemless = kSsGainMemlessNum / (uint32_t)(kPostScaleBase + s);
  const uint32_t ssMem = kSsGainMemNum / (uint32_t)(kPostScaleBase + s);
  const int32_t tap = (is5 ? pp->memTapSpacing5g : pp->memTapSpacing2g)[bw];
  const halphy_mem_dpd_train_ctx& ctx = dpdmemtrain_[0];
  const uint32_t b0 = pack12(ctx.memCoefRe[kCoefGainKernel], ctx.memCoefIm[kCoefGainKernel]);

  // The table of index t: the computed table, or in a memory-DPD run the
  // memoryless table of the memory-DPD training (also kept as the table).
  const bool known = chain < 2;
  const uintptr_t blk = block_of(phy) + (chain == 1 ? (uint32_t)PHY_CHAIN1_DELTA : 0u);
  if (!known) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: chain %d has no table memory", chain);
  } else if (t <= kMaxTableIdx) {
    uint32_t* table = st->table[st->curSlot][chain];
    for (uint32_t i = 0; i < kEntries; i++) {
      uint32_t e;
      if (!st->memDpdMode) {
        e = table[i];
      } else {
        if (i == 0) {
          e = 0;
        } else if (chain == 0) {
          e = pack12((int16_t)ctx.memlessAmp[i], (int16_t)ctx.memlessPhase[i]);
        } else {
          e = (uint32_t)((int32_t)(int16_t)ctx.memlessAmp[i] * 4096 + (int16_t)ctx.memlessPhase[i]);
        }
        table[i] = e;
      }
      const uintptr_t a = blk + PAPRD_B0_TABLE + kTableStride * t + 4 * i;
      halphy_paprd_device_RegWriteChecked(a, e);
      if (pp->debugDump) WLAN_MSG(MSG_LEGACY_LOW, "PAPRD: entry %d read back 0x%x stored 0x%x", i, halphy_paprd_device_RegRead(a), e);
    }
  }

  // Memory tap spacing, memory engine enable of the chain, tap register's
  // final bits.
  uint32_t v = halphy_paprd_device_RegRead(blk0 + PAPRD_MEM_TAP);
  if (halphy_whal_hw_version() == kHwVersionTapShifted || bw == 0)
    v = (v & kTapKeep) | (((uint32_t)tap & 7) << 1);
  else
    v = (v & kTapKeep) | ((uint32_t)tap & 0xF);
  halphy_paprd_device_RegWriteChecked(blk0 + PAPRD_MEM_TAP, v);
  const uintptr_t mvc = blk0 + PAPRD_B0_MEM_VOLTERRA_CTRL + (chain == 0 ? 0u : (uint32_t)PHY_CHAIN1_DELTA);
  v = halphy_paprd_device_RegRead(mvc);
  halphy_paprd_device_RegWriteChecked(mvc, (v & kPacked24) | kMemEnable);
  v = halphy_paprd_device_RegRead(blk0 + PAPRD_MEM_TAP);
  halphy_paprd_device_RegWriteChecked(blk0 + PAPRD_MEM_TAP, (v & kTapFinalKeep) | kTapFinalBits);
  if (!known) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PAPRD: chain %d not programmed", chain);
    return;
  }

  // Small-signal gains and, in a memory-DPD run, the memory registers of
  // position t.
  const uintptr_t mblk = blk0 + (chain == 1 ? (uint32_t)PHY_CHAIN1_DELTA : 0u);
  if (t <= kMaxTableIdx) {
    if (!st->memDpdMode) {
      write_ss_field(blk + PAPRD_B0_SS_GAIN0, t, gain);
    } else if (t < kMemPositions) {
      const uintptr_t mv = mblk + PAPRD_B0_MEM_VOLTERRA_CTRL + 4 * t;
      if (t == 0) {
        v = halphy_paprd_device_RegRead(mv);
        halphy_paprd_device_RegWriteChecked(mv, (v & kMemEnable) | b0);
        WLAN_MSG(MSG_LEGACY_LOW, "MEM_VOLTERRA_CTRL PAPRD_MEM_B0 = 0x%x", halphy_paprd_device_RegRead(mv));
      } else {
        halphy_paprd_device_RegWriteChecked(mv, b0);
      }
      const uintptr_t ns = mblk + PAPRD_B0_NSHIFT_MEM_0;
      const uint32_t nsh = kNshiftBits * t;
      v = halphy_paprd_device_RegRead(ns);
      halphy_paprd_device_RegWriteChecked(ns, (v & ~(kNshiftMask << nsh)) | (((uint32_t)ctx.n_shifter & kNshiftMask) << nsh));
      if (t == 0) WLAN_MSG(MSG_LEGACY_LOW, "PAPRD_NSHIFT_MEM_0 = 0x%x", halphy_paprd_device_RegRead(ns));
      const uintptr_t cb = mblk + PAPRD_B0_MEM_COEFF + kCoefStride * t;
      for (uint32_t j = 0; j < kCoefPerPos; j++) {
        const uint32_t k = kCoefKernelBase + kCoefMap[j];
        const uint32_t w = pack12(ctx.memCoefRe[k], ctx.memCoefIm[k]);
        halphy_paprd_device_RegWriteChecked(cb + 4 * j, w);
        if (t == 0) WLAN_MSG(MSG_LEGACY_LOW, "ii = %x, mapping = %x, PAPRD_MEM_B0 = 0x%x", j, kCoefMap[j], w);
      }
      write_ss_field(mblk + PAPRD_B0_SS_GAIN0, t, ssMemless);
      write_ss_field(mblk + PAPRD_B0_MEM_SS_GAIN0, t, ssMem);
    } else {
      write_ss_field(mblk + PAPRD_B0_SS_GAIN0, t, chain == 0 ? ssMemless : kSsGainUnityChain1);
    }

    // Control fields of t.
    write_ctrl_fields(blk, t, gidx, pacfg);
    v = halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3);
    if (st->memDpdMode)
      halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL3, (v & ~kCtrl3Zero) | (1u << (kCtrl3MemShift + t)));
    else
      halphy_paprd_device_RegWriteChecked(blk + PAPRD_B0_CTRL3, v & ~kCtrl3MemBits & ~kCtrl3Zero);
    if (pp->debugDump) log_ctrl_fields(blk);
  }
  halphy_phy_state[halphy_paprd_PhyId(phy)].saved_paprd_ctrl[chain] = (uint8_t)(halphy_paprd_device_RegRead(blk + PAPRD_B0_CTRL3) >> kCtrl3MemShift);
}

void halphy_paprd_device_BindTableOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops*) {
  ops->WriteMemDpdCoeffs = halphy_paprd_device_WriteMemDpdCoeffs;
}
