// The AGC history recorder of a phy: the recorder runs from its enable
// (bits 18-21 of PHY 0x108) until a dump freezes it by clearing the run bit
// (18); the dump then reads its 40 entries of two words per receive chain
// and prints each as one decoded line. The history memories it shares with
// the state recorder are cleared word by word through their memory control
// registers.
#include <stdio.h>
#include <string.h>

#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_regs.h"
#include "hwio.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

namespace {
enum : uint32_t {
  RXG_RUN = 1u << 18,
  RXG_TOP = 0xfe000000u,  // bits 25-31, written 0 on every write of this file
  HIST_READ_BIT = 1u << 3,
  HIST_REGION_WORDS = 256,
  MEM_EN = 1u << 0,
  MEM_WRITE = 1u << 1,
  MEM_B7 = 1u << 7,
};

// One recorder bit of 0x108, with bits 25-31 written 0.
void rxg_bit(const halphy_phy_handle* phy, uint32_t bit, uint32_t on) {
  whal_rmw(phy->phy_regs + RXG_FORCE, 1u << bit | RXG_TOP, (on & 1) << bit);
}
// Memory control: bit 0 := en, bit 7 := 0.
void mem_ctrl(const halphy_phy_handle* phy, uint32_t ctrl, uint32_t en) { whal_rmw(phy->phy_regs + ctrl, MEM_EN | MEM_B7, en ? (uint32_t)MEM_EN : 0u); }
// Each word of a region twice: once in the write phase, once after it.
void clear_region(const halphy_phy_handle* phy, uint32_t base, uint32_t ctrl) {
  for (uint32_t i = 0; i < HIST_REGION_WORDS; ++i) {
    whal_rmw(phy->phy_regs + ctrl, MEM_WRITE | MEM_B7, MEM_WRITE);
    whal_wr(phy->phy_regs + base + 4 * i, 0);
    whal_rmw(phy->phy_regs + ctrl, MEM_WRITE | MEM_B7, 0);
    whal_wr(phy->phy_regs + base + 4 * i, 0);
  }
}

uint32_t field(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }
long sbyte(uint32_t w, uint32_t lo) { return (long)(int8_t)(w >> lo & 0xff); }

// Appends `s` to the event text while room is left.
void add(char* text, const char* s) {
  const size_t n = strlen(text);
  if (n + 1 < HALPHY_AGC_HIST_TEXT_MAX) snprintf(text + n, HALPHY_AGC_HIST_TEXT_MAX - n, "%s", s);
}
void event_text(uint32_t b, char* text) {
  text[0] = 0;
  const uint32_t type = field(b, 6, 2), f = field(b, 0, 6);
  switch (type) {
    case 0: add(text, "RXSM err"); break;
    case 1: break;
    case 2:
      add(text, "Gain Change: ");
      if (f & 1) add(text, "fine Gain Change, ");
      if (f & 2) add(text, "ADC Pwr Low, ");
      if (f & 4) add(text, "ADC Pwr Hi, ");
      add(text, (f & 8) ? "ADC sat[1:0]='b1" : "ADC sat[1:0]='b0");
      add(text, (f & 16) ? "1 " : "0 ");
      break;
    default: {
      static const char* const kVote[6] = {"Strong Sig detect, ", "CCK weak sig detect, ", "OFDM weak sig detect, ",
                                           "CCK Rcvr down, ",    "OFDM Rcvr down, ",       "Scorr_gt_barker_rssi"};
      add(text, "Vote/Detect, ");
      for (uint32_t k = 0; k < 6; ++k)
        if (f >> k & 1) add(text, kVote[k]);
      break;
    }
  }
}
}  // namespace

void halphy_common_device_AgcHistClear(halphy_phy_handle* phy) {
  if (!phy) return;
  whal_wr(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1, 0);
  whal_wr(phy->phy_regs + PHYDBG_PARAMS, 0);
  whal_wr(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3, 0);
  whal_wr(phy->phy_regs + PHYDBG_TEST_EXTRA, 0);
  rxg_bit(phy, 18, 0);
}

void halphy_common_device_AgcHistEnable(halphy_phy_handle* phy, uint32_t on) {
  if (!phy) return;
  if (on) halphy_common_device_AgcHistClear(phy);
  WLAN_MSG(MSG_LEGACY_MED, "AGC history: phy %u enable %u", phy->phy_id, on);
  for (uint32_t bit = 18; bit <= 21; ++bit) rxg_bit(phy, bit, on);
  halphy_common_device_ClearHistMem(phy);
}

void halphy_common_device_ClearHistMem(halphy_phy_handle* phy) {
  if (!phy) return;
  const bool p0 = phy->phy_id == 0;
  mem_ctrl(phy, PHY_MEM_CTRL_A, 1);
  mem_ctrl(phy, PHY_MEM_CTRL_B, 1);
  mem_ctrl(phy, PHY_MEM_CTRL_A, 1);
  clear_region(phy, PHY_TRACE_MEM_0, PHY_MEM_CTRL_A);
  if (p0) clear_region(phy, AGC_HIST_BASE_2, PHY_MEM_CTRL_A);
  mem_ctrl(phy, PHY_MEM_CTRL_A, 0);
  if (p0) {
    mem_ctrl(phy, PHY_MEM_CTRL_B, 1);
    clear_region(phy, PHY_TRACE_MEM_1, PHY_MEM_CTRL_B);
    clear_region(phy, AGC_HIST_BASE_4, PHY_MEM_CTRL_B);
    mem_ctrl(phy, PHY_MEM_CTRL_B, 0);
  }
  mem_ctrl(phy, PHY_MEM_CTRL_A, 0);
  mem_ctrl(phy, PHY_MEM_CTRL_B, 0);
}

void halphy_common_device_AgcHistLine(uint32_t chain, uint32_t entry, uint32_t a, uint32_t b, char* line, uint32_t cap) {
  if (!line || cap == 0) return;
  char p1[96], p2[96], p3[HALPHY_AGC_HIST_TEXT_MAX];
  snprintf(p1, sizeof p1, "  %2d  %2d %3lu %5lu   %4ld   %4ld   %4ld", (int)chain, (int)entry,
           (unsigned long)field(a, 28, 2), (unsigned long)field(a, 24, 4), sbyte(a, 16), sbyte(a, 8), sbyte(a, 0));
  snprintf(p2, sizeof p2, "     %2lu %6lu %5lu %5lu %6lu %6lu", (unsigned long)field(b, 31, 1),
           (unsigned long)field(b, 28, 3), (unsigned long)field(b, 26, 2), (unsigned long)field(b, 24, 2),
           (unsigned long)field(b, 16, 6), (unsigned long)field(b, 8, 7));
  event_text(b, p3);
  snprintf(line, cap, "%s%s %s", p1, p2, p3);
}

void halphy_common_device_AgcHistDump(halphy_phy_handle* phy, uint32_t flags, uint32_t* out) {
  if (!phy) return;
  const uint32_t run = whal_rd(phy->phy_regs + RXG_FORCE);
  if (!whal_reg_access_allowed() || !(run & RXG_RUN)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "AGC history: phy %u not enabled", phy->phy_id);
    return;
  }
  // Freeze the recorder while its entries are read.
  rxg_bit(phy, 18, 0);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  WLAN_MSG(MSG_LEGACY_HIGH, "AGC history: phy %u tx chain mask %#x", phy->phy_id, tx);
  for (uint32_t e = 0; e < HALPHY_AGC_HIST_ENTRIES; ++e) {
    for (uint32_t chain = 0; chain < 2; ++chain) {
      if (!(rx >> chain & 1)) continue;
      whal_rmw(phy->phy_regs + AGC_HIST_READ_CTRL, HIST_READ_BIT, 0);
      const uint32_t a = whal_rd(phy->phy_regs + PHY_TRACE_MEM_0 + 8 * e), b = whal_rd(phy->phy_regs + PHY_TRACE_MEM_0 + 8 * e + 4);
      if ((flags & HALPHY_CAPTURE_FLAG_STORE) && out) {
        out[2 * e] = a;
        out[2 * e + 1] = b & 0xffff;
      }
      if (flags & HALPHY_CAPTURE_FLAG_PRINT) {
        char line[320];
        halphy_common_device_AgcHistLine(chain, e, a, b, line, sizeof line);
        WLAN_PRINTF(MSG_LEGACY_HIGH, "%s", line);
      }
    }
  }
}
