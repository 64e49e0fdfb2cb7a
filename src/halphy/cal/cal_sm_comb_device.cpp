// The combined calibration's entry into the calibration framework (types 5
// and 12): keep, restore or calibrate per the calibration database, refuse
// where the phy cannot be calibrated, the double run around the gain-table
// swap, the DPD split RX-IQ paths, and the final database reports; the
// type-3 hook entry and the module function.
#include <string.h>

#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

namespace {

constexpr uint32_t kTypeHook = 3, kTypeComb = 5, kTypeDpdSplit = 12, kDbDpd = 13;
constexpr uint8_t kPhyMode160 = 14;
constexpr uint32_t kSaveSlots = 2, kSlotWords = 33;

WLAN_BSS combCal_txlo_record g_restore_lo;
WLAN_BSS combCal_iq_record g_restore_iq;
WLAN_BSS uint8_t g_split_count;
WLAN_BSS uint32_t g_split_save[kSaveSlots][kSlotWords];
WLAN_BSS uint32_t g_gain_tbl_save[16];
WLAN_DATA const uint8_t kDoneStatus[3] = {1, 1, 1};

void phy_active(uint32_t on) { whal_wr(WIN_PHY0_BLOCK + PHY_ACTIVATION, (whal_rd(WIN_PHY0_BLOCK + PHY_ACTIVATION) & 2) | on); }

void all_on(uint32_t phy, uint32_t txlo_mode, bool iq) {
  if (iq) {
    combCal_set_rx_corr_enable(phy, 1);
    combCal_set_tx_corr_enable(phy, 1);
  }
  combCal_set_txlo_enable(phy, txlo_mode, 1);
}

void restore_chains(const combCalIQ* req, uint32_t ctx) {
  const uint32_t masks = (req->tx_chain_mask | req->rx_chain_mask) & 3u;
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(masks >> c & 1)) continue;
    if (ctx != HALPHY_CAL_CTX_OFF_HOME) {
      memset(&g_restore_iq, 0, sizeof g_restore_iq);
      g_restore_iq.phy = req->phy;
      g_restore_iq.phy_id = req->phy_index;
      g_restore_iq.fcs_table = req->fcs_table;
      g_restore_iq.chan_flag9 = req->chan_flag9;
      g_restore_iq.chain = static_cast<uint8_t>(c);
      g_restore_iq.restore = 1;
      g_restore_iq.direction = 1;
      combCal_write_iq_corr(&g_restore_iq);
      WLAN_LOG("CC:: RX IQ Coeff. Dumping Coeff of All 16 gain indexes.Each gain index has Taps - 7");
      for (uint32_t g = 0; g < 16; g += 4) {
        WLAN_LOG("%02u %02u %02u %02u", g, g + 1, g + 2, g + 3);
        const uint32_t* w = combCal_restored_words + 7 * g;
        WLAN_LOG("0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x\t0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x", w[0],
                 w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13]);
        WLAN_LOG("0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x\t0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x 0x%05x",
                 w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23], w[24], w[25], w[26], w[27]);
      }
      g_restore_iq.direction = 0;
      combCal_write_iq_corr(&g_restore_iq);
    }
    memset(&g_restore_lo, 0, sizeof g_restore_lo);
    g_restore_lo.phy = req->phy;
    g_restore_lo.phy_id = req->phy_index;
    g_restore_lo.txlo_mode = req->txlo_mode;
    g_restore_lo.chain = static_cast<uint8_t>(c);
    g_restore_lo.fcs_table = req->fcs_table;
    g_restore_lo.chan_flag9 = req->chan_flag9;
    g_restore_lo.restore = 1;
    combCal_write_txlo_corr(&g_restore_lo);
  }
}

// The DPD split RX-IQ paths of type 12.
uint32_t dpd_split(combCalIQ* req, const halphy_caldb_phy_info& in) {
  if (!(in.phy_mode == kPhyMode160 && in.hw_mode == 0 && req->phy_index == 0 && (req->rx_chain_mask & 3) == 3)) {
    WLAN_LOG("CC::: DPD RX-IQ calibration of phy %d", req->phy_index);
    return dpdRxiq_run_cal(req);
  }
  const uint32_t bank = req->fcs_table == 1 ? 0x200 : 0x40;
  if (in.freq1 == in.freq2) {
    const uint32_t r = dpdRxiq_run_cal(req);
    if (g_split_count > 1) {
      WLAN_LOG("CC::: DPD split counter %d", g_split_count);
      ++g_split_count;
      return r;
    }
    phy_active(0);
    uint32_t* slot = g_split_save[g_split_count];
    for (uint32_t i = 0; i < 16; ++i) {
      slot[i] = whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + bank + 4 * i);
      slot[16 + i] = whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank + 4 * i);
    }
    WLAN_LOG("CC::: split slot %d: %x %x %x %x / %x %x %x %x", g_split_count, slot[0], slot[1], slot[2], slot[3],
             slot[16], slot[17], slot[18], slot[19]);
    phy_active(1);
    ++g_split_count;
    return r;
  }
  g_split_count = 0;
  phy_active(0);
  for (uint32_t i = 0; i < 16; ++i) {
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL + bank + 4 * i, g_split_save[0][i]);
    whal_wr(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank + 4 * i, g_split_save[1][16 + i]);
  }
  phy_active(1);
  if (halphy_cal_debug_flag)
    WLAN_LOG("CC::: split restore: %x %x %x %x / %x %x %x %x", whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + bank), whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + bank + 4),
             whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + bank + 8), whal_rd(WIN_PHY0_BLOCK + CAL_CTRL + bank + 12), whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank), whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank + 4), whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank + 8),
             whal_rd(WIN_PHY0_BLOCK + CAL_CTRL_CHAIN1 + bank + 12));
  return 1;
}

}  // namespace

void combCal_swap_cal_gain_table(uint32_t phy_id, uint32_t band, uint32_t restore) {
  (void)phy_id;  // the tables address phy 0
  const uint32_t tbl = CAL_AUX + (band ? 0x180 : 0x100);
  if (restore == 0) {
    for (uint32_t i = 0; i < 16; ++i) g_gain_tbl_save[i] = whal_rd(WIN_PHY0_BLOCK + tbl + 4 * i);
    WLAN_LOG("CC::: gain table saved: %x %x %x %x", g_gain_tbl_save[0], g_gain_tbl_save[1], g_gain_tbl_save[2],
             g_gain_tbl_save[3]);
    for (uint32_t i = 0; i < 16; ++i) whal_wr(WIN_PHY0_BLOCK + tbl + 4 * i, whal_rd(WIN_PHY0_BLOCK + tbl + 0x40 + 4 * i));
    WLAN_LOG("CC::: gain table swapped: %x %x %x %x", whal_rd(WIN_PHY0_BLOCK + tbl), whal_rd(WIN_PHY0_BLOCK + tbl + 4), whal_rd(WIN_PHY0_BLOCK + tbl + 8), whal_rd(WIN_PHY0_BLOCK + tbl + 12));
  } else {
    for (uint32_t i = 0; i < 16; ++i) whal_wr(WIN_PHY0_BLOCK + tbl + 4 * i, g_gain_tbl_save[i]);
    WLAN_LOG("CC::: gain table restored: %x %x %x %x", g_gain_tbl_save[0], g_gain_tbl_save[1], g_gain_tbl_save[2],
             g_gain_tbl_save[3]);
  }
}

uint32_t combCal_type3_hook(void* phy, void*, uint32_t) {
  const halphy_cal_module_fn hook = halphy_cal_module_hook[kTypeHook];
  return hook ? hook(static_cast<halphy_phy_handle*>(phy)) : 0;
}

// The combined calibration's module is ready whenever it is asked.
uint32_t combCal_module_ready(void) { return 1; }

uint32_t combCal_sm_run(void* vreq, void*, uint32_t type) {
  combCalIQ* req = static_cast<combCalIQ*>(vreq);
  if (!req || !req->phy || (type != kTypeComb && type != kTypeDpdSplit)) return 1;
  const uint32_t t0 = cmnos_get_time_us();
  const uint32_t phy = req->phy_index;
  const uint32_t b140 = whal_rd_field(WIN_PHY0_BLOCK + MEAS_CTRL + MEAS_CTRL_140, MEAS_CTRL_140_B31);
  memset(&g_restore_lo, 0, sizeof g_restore_lo);
  memset(&g_restore_iq, 0, sizeof g_restore_iq);
  if (type != kTypeDpdSplit) {
    combCal_set_tx_corr_enable(phy, 0);
    combCal_set_rx_corr_enable(phy, 0);
    combCal_set_txlo_enable(phy, 0, 0);
    combCal_set_txlo_enable(phy, 1, 0);
  }
  const halphy_caldb_phy_info in = halphy_caldb_PhyInfo(req->phy);
  WLAN_LOG("CC::: phy %d hwMode %d 2g %d bw %d masks %x/%x fcs %d bit31 %d", phy, in.hw_mode, req->is2g, req->bw_class,
           req->tx_chain_mask, req->rx_chain_mask, req->fcs_table, b140);
  const uint32_t ctx = halphy_cal_calling_context;
  const uint32_t masks = (req->tx_chain_mask | req->rx_chain_mask) & 3u;
  uint8_t need = CALDB_NEED_VALID;
  if (type == kTypeComb) {
    halphy_caldb_SelectEntries(req->phy, kTypeComb);
    halphy_caldb_GetCalNeedStatus(req->phy, masks, &need, kTypeComb);
    if (ctx == HALPHY_CAL_CTX_COLD_BOOT && need == CALDB_NEED_CAL) {
      WLAN_LOG("CC::: phyRfMode = %x, in DPD split cal, cannot do RxIQ cal therefore disable correction", in.hw_mode);
      combCal_set_rx_corr_enable(phy, 0);
      return 1;
    }
  } else {
    halphy_caldb_SelectEntries(req->phy, kDbDpd);
    halphy_caldb_GetCalNeedStatus(req->phy, req->rx_chain_mask, &need, kDbDpd);
    if (need != CALDB_NEED_CAL) return 1;
  }
  if (need == CALDB_NEED_CAL &&
      (in.hw_mode == 1 || in.hw_mode == 2 || ctx == HALPHY_CAL_CTX_OFF_HOME || ctx == HALPHY_CAL_CTX_WAKE)) {
    WLAN_LOG("CC::: phyRfMode = %x, cannot do cal and disable", in.hw_mode);
    return 1;
  }
  if (need == CALDB_NEED_CAL) {
    if (type == kTypeDpdSplit) return dpd_split(req, in);
    if (in.phy_mode == kPhyMode160 && in.hw_mode == 0 && req->rx_chain_mask == 3 && phy == 0 && in.freq1 != in.freq2)
      need = CALDB_NEED_REUSE;
  } else if (ctx == HALPHY_CAL_CTX_WAKE && need == CALDB_NEED_VALID) {
    need = CALDB_NEED_REUSE;
  }
  const uint32_t db_type = ctx == HALPHY_CAL_CTX_OFF_HOME ? 2 : kTypeComb;
  uint32_t code;
  if (need == CALDB_NEED_REUSE) {
    restore_chains(req, ctx);
    all_on(phy, req->txlo_mode, ctx != HALPHY_CAL_CTX_OFF_HOME);
    halphy_caldb_SetCalDoneStatus(phy, masks, kDoneStatus, db_type);
    code = 3;
  } else if (need == CALDB_NEED_VALID) {
    all_on(phy, req->txlo_mode, ctx != HALPHY_CAL_CTX_OFF_HOME);
    code = 0;
  } else {
    // Board mode byte 3 (chain 0 only): a double run around the gain-table swap.
    if (halphy_cal_modal_cfg_mode(req->is2g) == 3) {
      req->meas_mode = 0;
      combCal_run_cal(req);
      combCal_swap_cal_gain_table(phy, req->is2g, 0);
      req->meas_mode = 1;
      combCal_run_cal(req);
      combCal_swap_cal_gain_table(phy, req->is2g, 1);
    } else {
      combCal_run_cal(req);
    }
    halphy_caldb_SetCalDoneStatus(phy, masks, kDoneStatus, kTypeComb);
    all_on(phy, req->txlo_mode, true);
    code = 1;
  }
  halphy_caldb_LatchCurEntries(phy, masks, db_type);
  WLAN_MSG(MSG_LEGACY_LOW, "CC::: combined calibration code %d in %d us", code, cmnos_get_time_us() - t0);
  return 1;
}
