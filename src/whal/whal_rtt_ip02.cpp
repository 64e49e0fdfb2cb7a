// Ranging (RTT) hardware preparation (see whal_rtt_ip02.h).
//
//   prepare (mode, capture, band, chain mask)
//     save AMPI low bits, force PHY control bit 2, prepare the capture,
//     clear MCMN bits 30/31; mode 1: response generation off, the self-
//     generated power band and chain mask, the chain overrides; fix the
//     strongest receive chain; AMPI bits off; capture bits 30/31 set;
//     capture mode 0 when asked
//   restore (mode)       every saved field back, capture re-armed
//   sleep / wake         the 80 MHz counter gains the time asleep
//
// PHY steps run under the PHY's recursive lock. The ranging code calls
// these from its own thread; callers serialise them per MAC.
#include "whal/whal_rtt_ip02.h"

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_rtt_ip02");

WLAN_BSS whal_rtt_hw_ctx g_whal_rtt_hw_ctx[2];

namespace {
constexpr uint32_t LINE_CHAIN_MASK = 147, LINE_DOMAIN_MAC0 = 461, LINE_DOMAIN_MAC1 = 464;
constexpr uint32_t CAPTURE_BITS = 0xc0000000u;
constexpr uint32_t CAPTURE_MODE_ARMED = 0, CAPTURE_MODE_ONE = 1, CAPTURE_MODE_RESTORED = 2;
constexpr uint32_t DOMAIN_MAC0 = 1, DOMAIN_MAC1 = 2;
constexpr uint32_t BOTH_CHAINS = 3;
// The PHY's ranging registers logged after a preparation (PHY block offsets).
constexpr uint32_t kRttPhyRegs[] = {HALPHY_RTT_CAPTURE_CFG, 0x2284, 0x2288, 0x228c, 0x29c0, 0x29c4, 0xffffffffu};

whal_rtt_hw_ctx& ctx(const whal_mac_ctx* mac) { return g_whal_rtt_hw_ctx[mac->mac_id & 1]; }
uint32_t phy_reg(const whal_mac_ctx* mac, uint32_t off) { return (uint32_t)mac->phy->phy_regs + off; }
uint32_t lowest_chain(uint32_t mask) { return mask ? (uint32_t)__builtin_ctz(mask) : (uint32_t)WHAL_RTT_NO_CHAIN; }

struct phy_lock {
  explicit phy_lock(const whal_mac_ctx* m) : id(m->mac_id) { halphy_lock_phy(id); }
  ~phy_lock() { halphy_unlock_phy(id); }
  uint32_t id;
};
}  // namespace

void whal_rtt_state_clear(void) {
  for (whal_rtt_hw_ctx& c : g_whal_rtt_hw_ctx) c = {};
}

void whal_rtt_frame_prepare_chm(whal_mac_ctx* mac, uint32_t mode, uint32_t capture, uint32_t band,
                                uint32_t chain_mask) {
  whal_rtt_hw_ctx& c = ctx(mac);
  if (c.prepared) return;
  if (mode == 1) {
    const uint32_t ranging = whal_tx_state_of(mac)->rtt_chainmask;
    if (!chain_mask || chain_mask != ranging) {
      WLAN_MSG(MSG_LEGACY_ERROR, "whal_rtt_frame_prepare_chm: chain mask 0x%x, ranging chain mask 0x%x", chain_mask,
               ranging);
      A_ASSERT_LINE(0, LINE_CHAIN_MASK);
    }
  }
  // Save and set the AMPI control.
  uint32_t v = whal_rd(mac->mac_regs + WHAL_RTT_AMPI_CTRL);
  c.saved_ampi_low5 = v & 0x1f;
  whal_wr(mac->mac_regs + WHAL_RTT_AMPI_CTRL, (v & 0x60) | 4);
  // Prepare the PHY's capture under the PHY lock.
  {
    phy_lock l(mac);
    halphy_rtt_device_ForceCtrlBit2(mac->phy);
    halphy_rtt_device_PrepareCapture(mac->phy);
  }
  // Save and clear the MAC common control bits.
  v = whal_rd(mac->mac_regs + WHAL_RTT_MCMN_CTRL);
  c.saved_mcmn_b30 = WHAL_RTT_MCMN_CTRL_B30.get(v);
  whal_wr(mac->mac_regs + WHAL_RTT_MCMN_CTRL, v & 0x8000ffff);
  v = whal_rd(mac->mac_regs + WHAL_RTT_MCMN_CTRL);
  c.saved_mcmn_b31 = WHAL_RTT_MCMN_CTRL_B31.get(v);
  whal_wr(mac->mac_regs + WHAL_RTT_MCMN_CTRL, v & 0x4000ffff);
  // Mode 1: save the receive and transmit PCU controls.
  if (mode == 1) {
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    c.saved_rxpcu_b16 = WHAL_RTT_RXPCU_CTRL_B16.get(v);
    c.saved_txpcu_b0 = whal_rd(mac->mac_regs + WHAL_RTT_TXPCU_CTRL) & 1;
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~0xff00fcu) | 0x10000);
    whal_wr(mac->mac_regs + WHAL_RTT_TXPCU_CTRL, 1);
    whalSetTxPowerTableBand(mac, band);
    whalUpdateRttSelfgenTpc(mac, chain_mask);
    c.selfgen_chainmask = (uint8_t)chain_mask;
    uint32_t tx = 0, rx = 0;
    halphy_reset_GetChainMasks(mac->mac_id, &tx, &rx);
    if (chain_mask != BOTH_CHAINS) {
      if (rx == BOTH_CHAINS) {
        c.strongest_override = 1;
        c.strongest_chain = 0;
      }
      if (tx == BOTH_CHAINS) {
        c.chain_index_override = 1;
        c.chain_index = (uint8_t)lowest_chain(chain_mask);
      }
    }
    c.power_band = band;
    WLAN_MSG(MSG_LEGACY_MED, "whal_rtt_frame_prepare_chm: band %u mask 0x%x phy tx 0x%x", band, chain_mask, tx);
    WLAN_MSG(MSG_LEGACY_MED, "whal_rtt_frame_prepare_chm: phy rx 0x%x", rx);
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    c.saved_rxpcu_b8_15 = WHAL_RTT_RXPCU_CTRL_F8.get(v);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~0xfefffcu) | 0x2100);
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    c.saved_rxpcu_b24_31 = WHAL_RTT_RXPCU_CTRL_F24.get(v);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & 0x1ff03) | 0x4000000);
  }
  // The strongest receive chain under the PHY lock.
  {
    phy_lock l(mac);
    halphy_rtt_device_ConfigStrongestRxChain(mac->phy, c.strongest_override, c.strongest_chain);
  }
  v = whal_rd(mac->mac_regs + WHAL_RTT_AMPI_CTRL2);
  whal_wr(mac->mac_regs + WHAL_RTT_AMPI_CTRL2, v & 0x3ffed);
  v = whal_rd(mac->mac_regs + WHAL_RTT_AMPI_CTRL2);
  whal_wr(mac->mac_regs + WHAL_RTT_AMPI_CTRL2, v & 0x3ffaf);
  {
    phy_lock l(mac);
    // The capture bits go into the PHY's ranging save record, which its
    // restore reads.
    const uint32_t cap_reg = phy_reg(mac, HALPHY_RTT_CAPTURE_CFG);
    const uint32_t cap = whal_reg_read_offset(cap_reg);
    halphy_rtt_save_rec& saved = halphy_rtt_save[mac->phy->phy_id & 1];
    saved.capture_bit30 = cap >> 30 & 1;
    saved.capture_bit31 = cap >> 31 & 1;
    halphy_rtt_device_RegWrite(cap | CAPTURE_BITS, cap_reg);
    if (capture == 1) {
      halphy_rtt_device_SetCaptureMode((uint32_t)mac->phy->phy_regs, CAPTURE_MODE_ARMED);
      c.capture_mode_set = 1;
    }
    // The ranging registers, at the PHY module's lowest level.
    WLAN_MSG(MSG_LEGACY_LOW, "whal_rtt_frame_prepare_chm: hw version 0x%x", whal_hw_version);
    for (const uint32_t* r = kRttPhyRegs; *r != 0xffffffffu; ++r)
      WLAN_MSG(MSG_LEGACY_LOW, "rtt phy reg 0x%x = 0x%x", *r, whal_reg_read_offset(phy_reg(mac, *r)));
  }
  // Mark the capture prepared.
  c.prepared = 1;
}

void whal_rtt_restore_after_chm(whal_mac_ctx* mac, uint32_t mode) {
  whal_rtt_hw_ctx& c = ctx(mac);
  if (!c.prepared) {
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_rtt_restore_after_chm: mac %u not prepared", mac->mac_id);
    return;
  }
  uint32_t v = whal_rd(mac->mac_regs + WHAL_RTT_AMPI_CTRL);
  whal_wr(mac->mac_regs + WHAL_RTT_AMPI_CTRL, (v & 0x60) | c.saved_ampi_low5);
  {
    phy_lock l(mac);
    halphy_rtt_device_RestoreCtrlBit2(mac->phy->phy_id, (uint32_t)mac->phy->phy_regs);
  }
  v = whal_rd(mac->mac_regs + WHAL_RTT_MCMN_CTRL);
  whal_wr(mac->mac_regs + WHAL_RTT_MCMN_CTRL, (v & ~CAPTURE_BITS) | WHAL_RTT_MCMN_CTRL_B30.make(c.saved_mcmn_b30) |
                                                  WHAL_RTT_MCMN_CTRL_B31.make(c.saved_mcmn_b31));
  if (mode == 1) {
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~WHAL_RTT_RXPCU_CTRL_B16.mask()) | WHAL_RTT_RXPCU_CTRL_B16.make(c.saved_rxpcu_b16));
    v = whal_rd(mac->mac_regs + WHAL_RTT_TXPCU_CTRL);
    whal_wr(mac->mac_regs + WHAL_RTT_TXPCU_CTRL, (v & ~1u) | c.saved_txpcu_b0);
    c.strongest_override = 0;
    c.chain_index_override = 0;
    whalSetTxPowerTableBand(mac, 1);
    c.power_band = 1;
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~WHAL_RTT_RXPCU_CTRL_F8.mask()) | WHAL_RTT_RXPCU_CTRL_F8.make(c.saved_rxpcu_b8_15));
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~WHAL_RTT_RXPCU_CTRL_F24.mask()) | WHAL_RTT_RXPCU_CTRL_F24.make(c.saved_rxpcu_b24_31));
    v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
    whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~0xfe00fdu) | 1);
    phy_lock l(mac);
    halphy_rtt_device_SetCaptureMode((uint32_t)mac->phy->phy_regs, CAPTURE_MODE_RESTORED);
  }
  {
    phy_lock l(mac);
    halphy_rtt_device_RestoreCaptureCfg(mac->phy);
    if (c.capture_mode_set) halphy_rtt_device_RearmCapture((uint32_t)mac->phy->phy_regs);
  }
  c.capture_mode_set = 0;
  c.prepared = 0;
}

void whal_rtt_arm_capture(whal_mac_ctx* mac) {
  uint32_t v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
  whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, (v & ~0xfe00fdu) | 1);
  v = whal_rd(mac->mac_regs + WHAL_RTT_RXPCU_CTRL);
  whal_wr(mac->mac_regs + WHAL_RTT_RXPCU_CTRL, v & ~0xfe00fdu);
  phy_lock l(mac);
  halphy_rtt_device_SetCaptureMode((uint32_t)mac->phy->phy_regs, CAPTURE_MODE_ONE);
}

void whal_rtt_read_channel_dump(whal_mac_ctx* mac, uint32_t* buf, uint32_t len, uint32_t part, uint32_t offset) {
  WLAN_MSG(MSG_LEGACY_MED, "whal_rtt_read_channel_dump: %u words of part %u from %u", len, part, offset);
  phy_lock l(mac);
  halphy_rtt_device_ReadChannelDump(mac->phy, buf, len, part, offset);
}

void whal_rtt_selfgen_power_band(whal_mac_ctx* mac, uint32_t enable) {
  whal_rtt_hw_ctx& c = ctx(mac);
  if (!enable || c.power_band != 0) return;
  WLAN_MSG(MSG_LEGACY_MED, "whal_rtt_selfgen_power_band: mac %u to band 1", mac->mac_id);
  whalSetTxPowerTableBand(mac, 1);
  c.power_band = 1;
}

void whal_rtt_update_selfgen_chainmask(whal_mac_ctx* mac, uint32_t chain_mask) {
  whal_rtt_hw_ctx& c = ctx(mac);
  WLAN_MSG(MSG_LEGACY_MED, "whal_rtt_update_selfgen_chainmask: 0x%x -> 0x%x", c.selfgen_chainmask, chain_mask);
  if (c.selfgen_chainmask == (uint8_t)chain_mask) return;
  c.selfgen_chainmask = (uint8_t)chain_mask;
  whalUpdateRttSelfgenTpc(mac, chain_mask);
}

uint32_t whal_rtt_get_chain_index(whal_mac_ctx* mac) {
  const whal_rtt_hw_ctx& c = ctx(mac);
  return c.chain_index_override ? c.chain_index : lowest_chain(c.selfgen_chainmask);
}

void whal_rtt_wmac_sleep_event_handler(whal_mac_ctx* mac, uint32_t domain, uint32_t event) {
  if (mac->mac_id == 0)
    A_ASSERT_LINE(domain == DOMAIN_MAC0, LINE_DOMAIN_MAC0);
  else
    A_ASSERT_LINE(domain == DOMAIN_MAC1, LINE_DOMAIN_MAC1);
  whal_rtt_hw_ctx& c = ctx(mac);
  if (event == WHAL_RTT_EV_BEFORE_SLEEP) {
    if (c.asleep) return;
    c.asleep = 1;
    c.sleep_start_us = cmnos_get_time_us64();
  } else if (event == WHAL_RTT_EV_AFTER_WAKE) {
    if (!c.asleep) return;
    const uint64_t add = (cmnos_get_time_us64() - c.sleep_start_us) * WHAL_RTT_COUNTER_PER_US;
    const uint64_t now = (uint64_t)whal_rd(mac->mac_regs + WHAL_RTT_COUNTER_HI) << 32 | whal_rd(mac->mac_regs + WHAL_RTT_COUNTER_LO);
    const uint64_t next = now + add;
    whal_wr(mac->mac_regs + WHAL_RTT_COUNTER_LO, (uint32_t)next);
    whal_wr(mac->mac_regs + WHAL_RTT_COUNTER_HI, (uint32_t)(next >> 32));
    c.sleep_start_us = 0;
    c.asleep = 0;
  }
}
