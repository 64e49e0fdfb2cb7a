// PAPRD training frame, capture and readout, chip layer.
//
// One training: the done bit of the training status is cleared, the lower
// MAC sends the training frame (the phy's transmit service returns once the
// frame's completion was signalled; its status lands in the training-error
// word), the training engine records the transmitted and looped-back
// samples into 63 amplitude bins; the wait polls the done bit, reads the
// loopback readings (DC offset, AGC2 power, RX gain, SQ index) and the
// evaluation reads the bins and computes the training quality. A memory-DPD
// training also arms the PHY debug path, which writes the raw samples into
// the capture buffer (taken from arena 0, the memory the hardware writes)
// from the next 128-byte boundary on.
//
// Register access as in the rest of the chip PAPRD layer: a refused read
// gives 0xdeadbeef, a refused write is skipped, each performed write waits
// 1 us unless the no-wait flag is set.
#include "halphy/chip/kelvra_paprd_capture.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "plat_timer.h"
#include "rfa/rfa_api.h"

CMNOS_ASSERT_FILE("kelvra_paprd");

WLAN_BSS halphy_paprd_train_req halphy_paprd_train_request;
WLAN_BSS uint8_t* memcap_buf;
WLAN_BSS uint64_t memcap_ddr_base;

namespace {

enum : uint32_t {
  // The capture's bus address word.
  AXI1_ERROR = 1u << 31,
  // Values.
  CTRL_ALWAYS_CLEAR = 0x70000000,
  DONE_BIT = 1u << 0,
  POLLS = 4,
  BINS = 64,
  STAT_BINS = 63,
  QUALITY_MIN_COUNT = 64,
  COUNT_MASK = 0x1fff,
  SUM_MASK = 0x1ffffff,
  OVERDRIVE_DB = (uint32_t)-8,
  RF_CHIP_4019 = 0x4019,
  SOC_40060000 = 0x40060000,
  BW_CLASS_80 = 2,
  SQ_IDX_BLOCKED = 27,
  KIND_DPD = 1,
  KIND_MEM_DPD = 3,
  MEMCAP_ALIGN = 0x80,
  MEMCAP_BUF_BYTES = HALPHY_PAPRD_MEMCAP_BYTES + MEMCAP_ALIGN,
  CAPTURE_SLEEP_US = 1000,
};
constexpr uint16_t kQualityBins[4] = {11, 23, 35, 47};

// Written, read back and logged under its name.
void trc_wr_log(uint32_t off, uint32_t v, const char* name) {
  whal_wr(off, v);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "%s %08x", name, whal_rd(off));
}

bool is4019() { return halphy_rfa_config_device_GetChipId() == RF_CHIP_4019; }
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }
int32_t agc2_of(uint32_t stat) { return (int32_t)PAPRD_TRAIN_STAT_AGC2.get(stat) - 256; }
// The rounded division of slot 25 (0 while the slot is empty).
int32_t rdiv(int32_t num, int32_t den) {
  const halphy_paprd_ops_t* ops = g_halphy_paprd_ops;
  return ops && ops->RoundDiv ? ops->RoundDiv(num, den) : 0;
}
void ctrl_clear(uint32_t mask) { whal_wr_keep(kelvra_paprd_phy0_block() + PAPRD_TRAIN_CTRL, ~(mask | CTRL_ALWAYS_CLEAR), 0); }
uint32_t soc_version() { return whal_reg_read_offset(SOC_HW_VERSION_REG); }

void memcap_log_addresses() {
  const uint64_t bus = memcap_ddr_base;
  const uint32_t hi = (uint32_t)(bus >> 32) & 0x1f, lo = (uint32_t)bus;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphyPaprdAdcCaptInMemConfig: chainSel=%d, captureMode=%d, bConfig=%d", 1, 5, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "ddr_base 0x%x", (uint32_t)(uintptr_t)memcap_buf);
  WLAN_MSG(MSG_LEGACY_HIGH, "ddr_base_reg64 0x%x", lo);
  WLAN_MSG(MSG_LEGACY_HIGH, "ddr_base_u 0x%x", hi);
  WLAN_MSG(MSG_LEGACY_HIGH, "ddr_base_l 0x%x", lo);
  WLAN_MSG(MSG_LEGACY_HIGH, "cpu_addr 0x%x", (uint32_t)convert_phys_to_virt(bus));
  WLAN_MSG(MSG_LEGACY_HIGH, "test ddr_base_u 0x%x", hi << 24 | MAC_TRC_AXI1_TEST_LOW_BITS);
}
void memcap_reset_path(uintptr_t blk) {
  whal_wr(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, 15);
  whal_wr(MAC_TRC_REG_PHYDBG2AXI_2, 0);
  whal_wr(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, 0);
}
void memcap_log_mode(uint32_t mode) {
  kelvra_paprd_field(kelvra_paprd_phy0_block(), CF_PAPRD_MEM_CAP_LOGMODE, 0, 2, mode, kelvra_paprd_bits(3, 19));
  WLAN_MSG(MSG_LEGACY_HIGH, "CF_PAPRD_MEM_CAP_LOGMODE %x", whal_rd(kelvra_paprd_phy0_block() + CF_PAPRD_MEM_CAP_LOGMODE) & 7);
}
}  // namespace

// ---- training frame and capture ------------------------------------------------------------------

uint32_t halphy_paprd_device_XmitTrainingFrame(halphy_phy_handle* phy) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
    // Cold-boot calibration: the PHY is prepared for the frame first.
    const uintptr_t blk = kelvra_paprd_block_of(phy);
    kelvra_paprd_field(blk, PHY_NF_CCA, 12, 19, 0x7f, ~kelvra_paprd_bits(29, 31));
    kelvra_paprd_field(blk, PHY_REG_OVERRIDE_B, 8, 15, 0x7f, ~kelvra_paprd_bits(24, 31));
    whal_wr_keep(blk + PAPRD_FRAME_TX_PREP, ~(kelvra_paprd_bits(5, 7) | kelvra_paprd_bits(10, 12) | kelvra_paprd_bits(14, 17) | kelvra_paprd_bits(25, 29)),
                 PAPRD_FRAME_TX_PREP_BIT28.mask());
    kelvra_paprd_field(blk, ANI_THR5_REG, 1, 7, 0x7f, ~kelvra_paprd_bits(30, 31));
    kelvra_paprd_field(blk, ANI_THR5_REG, 16, 22, 0x7f);
    kelvra_paprd_field(blk, PAPRD_FRAME_RX_LEVELS, 15, 20, 0x3f);
    kelvra_paprd_field(blk, PAPRD_FRAME_RX_LEVELS, 21, 26, 0x3f, ~(1u << 27 | kelvra_paprd_bits(30, 31)));
    whal_wr_keep(blk + ANI_ENABLE9_REG, ~(1u | kelvra_paprd_bits(28, 31)), 0);
    kelvra_paprd_field(blk, ANI_THR4_REG, 9, 17, 0x3f << 3);
    kelvra_paprd_field(blk, ANI_THR4_REG, 0, 5, 0x3f);
    (void)whal_rd(blk + ANI_THR15_REG);
    whal_wr(blk + ANI_THR15_REG, 126);
  }
  halphy_paprd_train_req& r = halphy_paprd_train_request;
  r.tableIdx = s->curIdx;
  r.chain = s->curChain;
  r.zero = 0;
  r.kind = s->memDpdMode ? KIND_MEM_DPD : KIND_DPD;
  r.phyId = halphy_paprd_PhyId(phy);
  if (!s->xmitTrainingCb) {
    // No lower MAC attached: nothing goes on the air and the training is
    // reported as failed rather than waited for.
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_paprd_device_XmitTrainingFrame: no transmit service on phy %d", r.phyId);
    halphy_paprd_SetTrainError(1);
    return 0;
  }
  const uint32_t rc = s->xmitTrainingCb(&r, 0);
  if (rc != 0) cmnos_assert(cmnos_assert_file_, "halphy_paprd_device_XmitTrainingFrame", __LINE__);
  return 0;
}

void halphyPaprdAdcCaptInMemConfig(halphy_phy_handle* phy) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block(), blk = kelvra_paprd_block_of(phy);
  const uint32_t soc = soc_version();
  const uint32_t mode = soc == SOC_40060000 ? 2 : 1;
  uint32_t code = 12;
  if (soc == SOC_40060000) {
    const uint8_t phy_mode = (uint8_t)halphy_phy_state[halphy_paprd_PhyId(phy)].cur_chan.phy_mode;
    if (halphy_GetPhyModeBwClass(phy_mode) == BW_CLASS_80) {
      code = 44;
      WLAN_MSG(MSG_LEGACY_HIGH, "PHYDBG BW80MHz ");
    } else {
      code = 21;
      WLAN_MSG(MSG_LEGACY_HIGH, "PHYDBG BW20BW40MHz");
    }
  }
  kelvra_paprd_field(b0, CF_PAPRD_MEM_CAP_LOGMODE, 11, 18, code, kelvra_paprd_bits(0, 10) | 1u << 19);
  if (memcap_ddr_base == 0) {
    // The buffer comes from arena 0, the memory the hardware writes (the
    // general arena when arena 0 is full), with room for the 128-byte
    // boundary the capture starts at; taken at the first memory capture, so
    // that a board that never runs one keeps the whole arena. Without room
    // the capture path is not armed.
    if (!memcap_buf)
      memcap_buf = static_cast<uint8_t*>(cmnos_allocram_base(
          CMNOS_ARENA_SHARED | CMNOS_ALLOCRAM_NO_ASSERT | CMNOS_ALLOCRAM_FALLBACK, MEMCAP_BUF_BYTES));
    if (!memcap_buf) {
      WLAN_MSG(MSG_LEGACY_ERROR, "halphyPaprdAdcCaptInMemConfig: no memory for the %d-byte capture buffer",
               MEMCAP_BUF_BYTES);
      ++s->memCapErrors;
      return;
    }
    memset(memcap_buf, 0, HALPHY_PAPRD_MEMCAP_BYTES);
    uint64_t bus = convert_virt_to_phys(reinterpret_cast<uintptr_t>(memcap_buf)) + MEMCAP_ALIGN;
    bus = (bus & ~0xffffffffull) | ((uint32_t)bus & ~(MEMCAP_ALIGN - 1));
    memcap_ddr_base = bus;
    memcap_log_addresses();
    memset(memcap_buf, 0, HALPHY_PAPRD_MEMCAP_BYTES);
    memcap_log_mode(mode);
    memcap_reset_path(blk);
  } else {
    memset(memcap_buf, 0, HALPHY_PAPRD_MEMCAP_BYTES);
    memcap_reset_path(blk);
    cmnos_delay_us(10);
    memcap_log_addresses();
    memcap_reset_path(blk);
    memcap_log_mode(mode);
  }
  const uint32_t hi = (uint32_t)(memcap_ddr_base >> 32) & 0x1f;
  trc_wr_log(MAC_TRC_REG_CCMN_CRCM_CLKGATE_DISABLE, 0xe2, "MAC_TRC_REG_CCMN_CRCM_CLKGATE_DISABLE");
  whal_wr(MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE, 0xe2);
  trc_wr_log(MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE,
             (whal_rd(MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE) & 0x1e2) | 0x400,
             "MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE");
  trc_wr_log(MAC_TRC_REG_PHYDBG2AXI_0, (uint32_t)memcap_ddr_base, "MAC_TRC_REG_PHYDBG2AXI_0");
  trc_wr_log(MAC_TRC_REG_PHYDBG2AXI_1, hi << 24 | MAC_TRC_AXI1_LOW_BITS, "MAC_TRC_REG_PHYDBG2AXI_1");
  trc_wr_log(MAC_TRC_REG_PHYDBG2AXI_2, 0x1d, "MAC_TRC_REG_PHYDBG2AXI_2");
  trc_wr_log(MAC_TRC_REG_PHYDBG2AXI_3, 0x10, "MAC_TRC_REG_PHYDBG2AXI_3");
  whal_wr(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, (whal_rd(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL1) & 0xffff0020u) | 0x1241);
  WLAN_MSG(MSG_LEGACY_HIGH, "RSFD_REG_MAP_BB_PHYDBG_CONTROL1 %08x", whal_rd(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL1));
  whal_wr(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, (whal_rd(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & 0xf7fffffdu) | 2);
  cmnos_delay_us(10);
  whal_wr(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, (whal_rd(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & 0xe) | 0x70001040);
  WLAN_MSG(MSG_LEGACY_HIGH, "MAC_TRC_REG_CONTROL %08x", whal_rd(MAC_TRC_REG_CONTROL) & 0x1f13);
  WLAN_MSG(MSG_LEGACY_HIGH, "RSFD_REG_MAP_BB_PHYDBG_CONTROL3 %08x",
           whal_rd(blk + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & ~PHYDBG_CTRL3_B27.mask());
}

void halphy_paprd_device_CaptureTraining(halphy_phy_handle* phy) {
  halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  // The last, non-warm training of a memory-DPD table keeps its raw samples.
  const bool mem = s->memDpdMode && !s->warmFlag;
  if (mem) halphyPaprdAdcCaptInMemConfig(phy);
  whal_wr_keep(b0 + PAPRD_TRAIN_STAT, 0x07fffffe, 0);
  const halphy_paprd_ops_t* ops = g_halphy_paprd_ops;
  if (ops && ops->XmitTrainingFrame) ops->XmitTrainingFrame(phy);
  if (!mem) return;
  timer_sleep(CAPTURE_SLEEP_US, T_USEC, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "MAC_TRC_REG_PHYDBG2AXI_2=%x", whal_rd(MAC_TRC_REG_PHYDBG2AXI_2) & 0x1fd);
  WLAN_MSG(MSG_LEGACY_HIGH, "PHYDBG_CAP_EN STOP");
  whal_wr_keep(b0 + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, ~(PHYDBG_CTRL3_BUSY.mask() | PHYDBG_CTRL3_B27.mask()), 0);
  whal_wr(MAC_TRC_REG_PHYDBG2AXI_2, whal_rd(MAC_TRC_REG_PHYDBG2AXI_2) & 0x1fc);
  whal_wr(MAC_TRC_REG_CONTROL, whal_rd(MAC_TRC_REG_CONTROL) & 0x1f12);
  (void)whal_rd(MAC_TRC_REG_CONTROL);
  cmnos_delay_us(10);
  if (!whal_reg_access_allowed() || (whal_rd(MAC_TRC_REG_PHYDBG2AXI_1) & AXI1_ERROR)) ++s->memCapErrors;
}

// ---- done wait and readings -------------------------------------------------------------------------

uint32_t halphy_paprd_device_WaitTrainingDone(halphy_phy_handle* phy, uint32_t) {
  const halphy_paprd_state* s = halphy_paprd_GetState(phy);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  for (uint32_t i = 0; i < POLLS; ++i) {
    cmnos_delay_us(s->trainPollDelayUs);
    if (!whal_reg_access_allowed() || (whal_rd(b0 + PAPRD_TRAIN_STAT) & DONE_BIT)) {
      halphy_paprd_device_ReadTrainingResult(halphy_paprd_PhyId(phy));
      return 1;
    }
    halphy_paprd_device_DumpTrainingStatus();
    WLAN_MSG(MSG_LEGACY_ERROR, " DPD trainingDone=%d failed", 0);
  }
  if (is4019() && halphy_paprd_GetParams(phy)->debugDump) halphy_paprd_device_DumpTrainingStatus();
  ctrl_clear(1u << 8 | 1u << 18);
  return 0;
}

void halphy_paprd_device_ReadTrainingResult(uint32_t phy_id) {
  halphy_paprd_state* s = halphy_paprd_GetStateById(phy_id);
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  const uint32_t dc = whal_rd(b0 + PAPRD_DC_ESTIMATE);
  const int32_t dcI = sext11(PAPRD_DC_ESTIMATE_I.get(dc)), dcQ = sext11(PAPRD_DC_ESTIMATE_Q.get(dc));
  const uint32_t sq =
      whal_reg_access_allowed() ? PAPRD_TRAIN_STAT3_SQ_IDX.get(whal_rd(b0 + PAPRD_TRAIN_STAT3)) : SQ_IDX_BLOCKED;
  const uint32_t stat = whal_rd(b0 + PAPRD_TRAIN_STAT);
  const uint32_t rxGain = PAPRD_TRAIN_STAT_RX_GAIN.get(stat), agcSize = PAPRD_TRAIN_STAT_AGC_SIZE.get(stat);
  const int32_t agc2 = agc2_of(stat);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "channel %d agc2_pwr %d rx_gain %d SQ Idx %d agc_size %d", s->curFreq, agc2, rxGain, sq,
              agcSize);
  if (s->curIdx == 0 || s->curIdx == 4 || halphy_bdf_IsPaprdBoardFlagSet(0, 0)) {
    s->dcI = (int16_t)dcI;
    s->dcQ = (int16_t)dcQ;
    s->sqIdx = (uint8_t)sq;
    s->agc2Pwr = (int16_t)agc2;
    s->rxGainRead = (uint8_t)rxGain;
  }
  s->lbRxGain[halphy_paprd_pos(s->curChain, s->curIdx)] = (int8_t)rxGain;
  WLAN_MSG(MSG_LEGACY_HIGH, "DC estimate I %d , Q %d", dcI, dcQ);
}

void halphy_paprd_device_DumpTrainingStatus(void) {
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  const uint32_t st = whal_rd(b0 + PAPRD_TRAIN_STAT);
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training Done %d ", PAPRD_TRAIN_STAT_DONE.get(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training AGC2 size %d ", PAPRD_TRAIN_STAT_AGC_SIZE.get(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training AGC2 pwr %d ", agc2_of(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training rx gain %d ", PAPRD_TRAIN_STAT_RX_GAIN.get(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training active %d ", PAPRD_TRAIN_STAT_ACTIVE.get(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training incomplete %d ", PAPRD_TRAIN_STAT_INCOMPLETE.get(st));
  WLAN_MSG(MSG_LEGACY_HIGH, "DPD training corr err %d ", PAPRD_TRAIN_STAT_CORR_ERR.get(st));
  if (is4019()) {
    const uint32_t pwr = whal_rd(b0 + PHY_TPC_STAT_4);
    WLAN_MSG(MSG_LEGACY_HIGH, "DPD training init_pwr_cfg_dpdtrain_latest_out %d ", pwr & 7);
    WLAN_MSG(MSG_LEGACY_HIGH, "DPD training tpc_init_pwr_cfg_dpdtrain %d", whal_rd_field(b0 + PHY_TPC_INIT_PWR_CFG, PHY_TPC_INIT_PWR_CFG_DPDTRAIN));
    WLAN_MSG(MSG_LEGACY_HIGH, "DPD training tpc_dpdtrain_counter %d", pwr >> 3 & 0xff);
  }
  const uint32_t st3 = whal_rd(b0 + PAPRD_TRAIN_STAT3), dc = whal_rd(b0 + PAPRD_DC_ESTIMATE),
                 st4 = whal_rd(b0 + PAPRD_TRAIN_STAT4);
  WLAN_MSG(MSG_LEGACY_HIGH, "STAT3:  %8x", st3);
  WLAN_MSG(MSG_LEGACY_HIGH, "SQ Idx %d ", PAPRD_TRAIN_STAT3_SQ_IDX.get(st3));
  WLAN_MSG(MSG_LEGACY_HIGH, "DC estimate I %d ", sext11(PAPRD_DC_ESTIMATE_I.get(dc)));
  WLAN_MSG(MSG_LEGACY_HIGH, "DC estimate Q %d ", sext11(PAPRD_DC_ESTIMATE_Q.get(dc)));
  WLAN_MSG(MSG_LEGACY_HIGH, "STAT4: tx_max %d ", PAPRD_TRAIN_STAT4_TX_MAX.get(st4));
  WLAN_MSG(MSG_LEGACY_HIGH, "STAT4: tx_min %d ", PAPRD_TRAIN_STAT4_TX_MIN.get(st4));
  WLAN_MSG(MSG_LEGACY_HIGH, " PAPRD_SQ_VAL : %d", whal_rd(b0 + PAPRD_SQ_VALUE) & 0x7fffff);
}

// ---- bins and quality ---------------------------------------------------------------------------------

void halphy_paprd_device_ReadCaptureBins(halphy_phy_handle*, uint32_t* words1, uint32_t* words2, uint32_t* words3) {
  if (!words1 || !words2 || !words3) return;
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  for (uint32_t i = 0; i < BINS; ++i) {
    words1[i] = whal_rd(b0 + PAPRD_BIN_WORD1 + 8 * i) & 0x0fffffff;
    words2[i] = whal_rd(b0 + PAPRD_BIN_WORD2 + 8 * i) & SUM_MASK;
    words3[i] = whal_rd(b0 + PAPRD_BIN_WORD3 + 4 * i) & SUM_MASK;
  }
}

uint16_t halphy_paprd_device_GetTrainingQuality(halphy_phy_handle*, const uint32_t* words1, const uint32_t*,
                                                const uint32_t* words3) {
  if (!words1 || !words3) return 0;
  const uintptr_t b0 = kelvra_paprd_phy0_block();
  // The reference: the largest mean input amplitude of a bin with samples.
  int32_t peak = 0;
  for (uint32_t i = 0; i < STAT_BINS; ++i) {
    const int32_t n = (int32_t)(words1[i] & COUNT_MASK);
    if (!n) continue;
    const int32_t m = rdiv((int32_t)(words3[i] & SUM_MASK), n);
    if (m > peak) peak = m;
  }
  uint16_t acc = 0;
  int32_t n = 0;
  for (uint32_t q = 0; q < 4; ++q) {
    const uint32_t b = kQualityBins[q];
    const int32_t count = (int32_t)(words1[b] & COUNT_MASK);
    const uint32_t sum = whal_rd(b0 + PAPRD_QUALITY_SUM + 4 * q) & SUM_MASK;
    if (count <= (int32_t)QUALITY_MIN_COUNT) continue;
    const uint32_t mean = (uint32_t)rdiv((int32_t)sum, count);
    acc = (uint16_t)(acc + rdiv((int32_t)((mean << 10) & 0x3fffc00u), peak));
    ++n;
  }
  const uint16_t quality = (uint16_t)(rdiv(acc, n) & 0xffff);
  (void)whal_rd(b0 + PAPRD_SQ_VALUE);
  (void)whal_rd(b0 + PAPRD_QUALITY_AUX_0);
  (void)whal_rd(b0 + PAPRD_QUALITY_AUX_1);
  if (!is4019() && agc2_of(whal_rd(b0 + PAPRD_TRAIN_STAT)) >= (int32_t)OVERDRIVE_DB) return HALPHY_PAPRD_QUALITY_OVERDRIVEN;
  return quality;
}

void halphy_paprd_device_StopTraining(halphy_phy_handle*) {
  ctrl_clear(1u << 0 | 1u << 18);
  const rf_chip_regseq_ops* rs = halphy_rfa_regseq_ops;
  if (rs && rs->clear_top_cfg_high) rs->clear_top_cfg_high();
}

// ---- the operation table ---------------------------------------------------------------------------

// Slots 1, 2, 5, 7, 17 and 18.
void halphy_paprd_device_BindCaptureOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops*) {
  if (!ops) return;
  ops->XmitTrainingFrame = halphy_paprd_device_XmitTrainingFrame;
  ops->WaitTrainingDone = halphy_paprd_device_WaitTrainingDone;
  ops->StopTraining = halphy_paprd_device_StopTraining;
  ops->CaptureTraining = halphy_paprd_device_CaptureTraining;
  ops->ReadCaptureBins = halphy_paprd_device_ReadCaptureBins;
  ops->GetTrainingQuality = halphy_paprd_device_GetTrainingQuality;
}
