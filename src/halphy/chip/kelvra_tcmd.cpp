// The factory test's PHY hooks. The test-signal generator plays the PHY
// test memory back (its length from the caller's size code or the memory
// size); the gain forcing pins the transmit gain registers or a receive
// gain from one of two constant tables; the dumps copy the GLUT, PLUT or
// ALUT registers or the per-rate target powers into the factory test's
// report buffer, never past its registered size. Register access asks the
// guard: refused reads give 0xdeadbeef, refused writes are skipped.
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_tcmd.h"

#include <string.h>

#include "halphy/halphy_tpc.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_assert.h"
#include "tovu.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("kelvra_tcmd");

WLAN_BSS const halphy_ftm_ops* g_halphy_ftm_ops;
void halphy_ftm_register(const halphy_ftm_ops* ops) { g_halphy_ftm_ops = ops; }

namespace {

WLAN_DATA const uint8_t kRxGain0Hi[] = {
    51, 45, 39, 51, 52, 52, 50, 49, 47, 52, 52, 45, 45, 44, 43, 52, 52, 42, 41, 40,
    39, 38, 37, 36, 52, 52, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 23, 22,
    21, 20, 19, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
    0, 0, 3, 2, 1, 0, 0, 3, 2, 1, 0, 0, 5, 4, 3, 2, 1, 0, 0, 4,
    3, 2, 1, 0, 0, 3, 2, 1, 0, 0, 3, 2, 1, 0, 0, 4, 3, 2,
};
WLAN_DATA const uint8_t kRxGain0Lo[] = {
    39, 35, 39, 29, 39, 39, 39, 39, 39, 34, 34, 39, 39, 39, 39, 29, 29, 39, 39, 39,
    39, 39, 39, 39, 22, 22, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39,
    39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39,
    39, 39, 34, 34, 34, 34, 34, 29, 29, 29, 29, 29, 22, 22, 22, 22, 22, 22, 22, 18,
    18, 18, 18, 18, 18, 11, 11, 11, 11, 11, 6, 6, 6, 6, 6, 0, 0, 0,
};
WLAN_DATA const uint8_t kRxGain1Hi[] = {
    51, 45, 39, 51, 56, 56, 56, 55, 55, 55, 54, 54, 54, 56, 56, 52, 52, 50, 50, 56,
    56, 49, 48, 47, 46, 45, 44, 43, 56, 56, 42, 41, 40, 39, 38, 37, 36, 56, 56, 35,
    34, 33, 32, 32, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
    14, 13, 12, 11, 10, 9, 8, 9, 8, 14, 13, 12, 11, 16, 12, 11, 10, 9, 8, 14,
    13, 12, 11, 17, 16, 15, 14, 10, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
    0,
};
WLAN_DATA const uint8_t kRxGain1Lo[] = {
    39, 35, 39, 29, 28, 28, 28, 28, 28, 28, 28, 28, 28, 26, 26, 28, 28, 28, 28, 22,
    22, 28, 28, 28, 28, 28, 28, 28, 15, 15, 28, 28, 28, 28, 28, 28, 28, 8, 8, 28,
    28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,
    28, 28, 28, 28, 28, 28, 28, 26, 26, 22, 22, 22, 22, 15, 15, 15, 15, 15, 15, 8,
    8, 8, 8, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,
};
static_assert(sizeof kRxGain0Hi == HALPHY_TCMD_RX_GAINS_0 && sizeof kRxGain0Lo == HALPHY_TCMD_RX_GAINS_0 &&
                  sizeof kRxGain1Hi == HALPHY_TCMD_RX_GAINS_1 && sizeof kRxGain1Lo == HALPHY_TCMD_RX_GAINS_1,
              "98 and 101 receive gains");

enum : uint32_t {
  TEST_MEM_PHY0 = 512,
  TEST_MEM_PHY1 = 256,
  CLEAR_WORD0 = 0xdeadc0de,
  CLEAR_WORD1 = 0xc0de,
  DUMP_MASK = 0x3ffffff,
  SLEEP_US = 250,
};

void halphy_tcmd_device_RegWrite(const halphy_phy_handle* phy, uint32_t off, uint32_t v) {
  whal_wr(phy->phy_regs + off, v);
}
void halphy_tcmd_device_RegWriteField(const halphy_phy_handle* phy, uint32_t off, uint32_t lo, uint32_t width,
                                      uint32_t v) {
  whal_wr_bits(phy->phy_regs + off, lo, width, v);
}
void halphy_tcmd_device_RegAndOr(const halphy_phy_handle* phy, uint32_t off, uint32_t and_mask, uint32_t or_bits) {
  whal_wr_keep(phy->phy_regs + off, and_mask, or_bits);
}
void halphy_tcmd_device_RegSetBits(const halphy_phy_handle* phy, uint32_t off, uint32_t bits) {
  halphy_tcmd_device_RegAndOr(phy, off, ~0u, bits);
}
void halphy_tcmd_device_RegAndMask(const halphy_phy_handle* phy, uint32_t off, uint32_t and_mask) {
  halphy_tcmd_device_RegAndOr(phy, off, and_mask, 0);
}
void bit(const halphy_phy_handle* phy, uint32_t off, uint32_t b, uint32_t v) {
  if (v) halphy_tcmd_device_RegSetBits(phy, off, 1u << b);
  else halphy_tcmd_device_RegAndMask(phy, off, ~(1u << b));
}
uint32_t mem_entries(const halphy_phy_handle* phy) { return phy->phy_id == 0 ? TEST_MEM_PHY0 : TEST_MEM_PHY1; }
// Test control bit 4 set, bit 15 clear.
void test_enable(const halphy_phy_handle* phy) {
  if (!whal_reg_access_allowed()) return;
  halphy_tcmd_device_RegAndOr(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL1, ~(1u << 15), 1u << 4);
}
// The report buffer and its size, or null (logged) when the factory test registered none.
uint8_t* report(uint32_t* size, const char* what) {
  const halphy_ftm_ops* o = g_halphy_ftm_ops;
  uint8_t* buf = o && o->report_buf ? o->report_buf(size) : nullptr;
  if (!buf) WLAN_PRINTF(MSG_LEGACY_ERROR, "tcmd: no report buffer, %s dump skipped", what);
  return buf;
}

}  // namespace

void halphy_tcmd_device_Sleep250us(void) { tovu_busywait(SLEEP_US); }

void halphy_tcmd_device_PulsePhyRestart(halphy_phy_handle* phy) {
  halphy_tcmd_device_RegWrite(phy, PHY_ACTIVATION, 1);
  halphy_tcmd_device_Sleep250us();
  halphy_tcmd_device_RegWrite(phy, PHY_ACTIVATION, 3);
  halphy_tcmd_device_Sleep250us();
  halphy_tcmd_device_RegWrite(phy, PHY_ACTIVATION, 1);
}
void halphy_tcmd_device_PulsePhyEnable(halphy_phy_handle* phy) {
  halphy_tcmd_device_Sleep250us();
  halphy_tcmd_device_RegWrite(phy, PHY_ACTIVATION, 2);
  halphy_tcmd_device_Sleep250us();
  halphy_tcmd_device_RegWrite(phy, PHY_ACTIVATION, 3);
}
void halphy_tcmd_device_PulseMacRxReset(halphy_phy_handle* phy) {
  const uint32_t mac = halphy_whal_mac_regs(phy->mac_ctx) + MAC_RX_PCU_CTRL;
  const uint32_t keep = whal_rd(mac) & 0x17u;
  whal_wr(mac, keep | MAC_RX_PCU_CTRL_HOLD.mask());
  halphy_tcmd_device_Sleep250us();
  whal_wr(mac, keep);
}

void halphy_tcmd_device_ClearTestMem(halphy_phy_handle* phy) {
  test_enable(phy);
  halphy_tcmd_device_RegWrite(phy, PHYDBG_ADDR, 0);
  for (uint32_t i = 0; i < mem_entries(phy); ++i) {
    halphy_tcmd_device_RegWrite(phy, PHYDBG_DATA, CLEAR_WORD0);
    halphy_tcmd_device_RegWrite(phy, PHYDBG_DATA, CLEAR_WORD1);
  }
  halphy_tcmd_device_RegWrite(phy, PHYDBG_ADDR, 0);
}

void halphy_tcmd_device_ConfigTxGen(halphy_phy_handle* phy, uint16_t a, uint8_t flags, uint8_t b) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t sel = flags >> 1 & 3;
  const uint32_t mode = sel == 0 ? 2 : sel == 1 ? 3 : 5;
  const uint32_t length = b < 16 ? mem_entries(phy) << (flags & 1) : (uint32_t)(b >> 4) << 3;
  WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: tx gen phy %d a %d repeat %d mode %d b %d length %d", phy->phy_id, a, flags & 1,
              mode, b & 15, length);
  if (whal_reg_access_allowed()) {
    uint32_t c = whal_rd(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL1);
    c = (c | PHYDBG_CTRL1_EN.mask()) & ~PHYDBG_CTRL1_B15.mask();
    c = PHYDBG_CTRL1_MODE.put(c, mode);
    c &= ~(PHYDBG_CTRL1_B14.mask() | PHYDBG_CTRL1_B15.mask());
    c = PHYDBG_CTRL1_TRIGGER.put(c, b & 15);
    c = PHYDBG_CTRL1_GEN_A.put(c, a);
    halphy_tcmd_device_RegWrite(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL1, c & ~PHYDBG_CTRL1_B15.mask());
    uint32_t s = whal_rd(phy->phy_regs + RSFD_REG_MAP_BB_PHYDBG_CONTROL3) & ~PHYDBG_CTRL3_B27.mask();
    s = PHYDBG_CTRL3_LENGTH.put(s, length);
    s = PHYDBG_CTRL3_F4.put(s, 2);
    s = (s & ~PHYDBG_CTRL3_F9.mask()) | PHYDBG_CTRL3_REPEAT.make(flags & 1);
    halphy_tcmd_device_RegWrite(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL3, s);
  }
  halphy_tcmd_device_ClearTestMem(phy);
  halphy_tcmd_device_RegAndOr(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL3, ~(1u << 27), 1u << 1);
}

void halphy_tcmd_device_ProgTxGainRegs(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain, uint32_t dac_gain,
                                       uint32_t keep_tpc) {
  WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: tx gain mask %d gain %d dac %d keepTpc %d", chain_mask, gain, dac_gain, keep_tpc);
  bit(phy, 0x4564, 28, 1);
  bit(phy, 0x4504, 0, 0);
  bit(phy, 0x4508, 8, 0);
  bit(phy, 0x4508, 9, 1);
  bit(phy, 0x4508, 6, 1);
  bit(phy, 0x4508, 28, 0);
  bit(phy, 0x4508, 7, 1);
  bit(phy, 0x4508, 31, 1);
  bit(phy, 0x4528, 31, keep_tpc != 0);
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(chain_mask >> c & 1)) continue;
    const uint32_t o = c ? (uint32_t)PHY_CHAIN1_DELTA : 0u;
    halphy_tcmd_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + o, 10, 5, gain);
    halphy_tcmd_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + o, 15, 12, dac_gain);
    halphy_tcmd_device_RegWriteField(phy, PHY_TPC_FORCED_GAIN + o, 27, 5, 0);
    if (keep_tpc) {
      halphy_tcmd_device_RegWriteField(phy, 0x4558 + o, 19, 4, gain);
      halphy_tcmd_device_RegWriteField(phy, 0x4558 + o, 23, 4, gain);
    }
  }
  halphy_tcmd_device_PulsePhyRestart(phy);
  if (!keep_tpc) {
    halphy_tcmd_device_PulseMacRxReset(phy);
    WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: MAC receive reset on phy %d", phy->phy_id);
  }
}

void halphy_tcmd_device_ConfigTest(halphy_phy_handle* phy, uint8_t off, uint8_t mode, uint8_t table, uint8_t index) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  bit(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL1, 4, 0);
  bit(phy, RSFD_REG_MAP_BB_PHYDBG_CONTROL1, 15, 0);
  WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: rx gain off %d mode %d table %d index %d", off, mode, table, index);
  const uint32_t g16 = off == 0 ? 1 : 0;
  if (mode == 0) {
    bit(phy, RXG_FORCE, 17, 0);
    bit(phy, RXG_FORCE, 23, 0);
    bit(phy, RXG_CTRL, 16, g16);
    bit(phy, RXG_CTRL, 17, 0);
    halphy_tcmd_device_PulsePhyEnable(phy);
    WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: rx gain released on phy %d", phy->phy_id);
    return;
  }
  if (mode != 1) return;
  const uint8_t* hi = nullptr;
  const uint8_t* lo = nullptr;
  if (table == 0 && index < HALPHY_TCMD_RX_GAINS_0) hi = kRxGain0Hi, lo = kRxGain0Lo;
  else if (table == 1 && index < HALPHY_TCMD_RX_GAINS_1) hi = kRxGain1Hi, lo = kRxGain1Lo;
  if (!hi) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "tcmd: rx gain table %d index %d not valid", table, index);
    return;
  }
  const uint32_t a = hi[index], b = lo[index];
  halphy_tcmd_device_RegAndOr(phy, PHY_RX_CHAIN_SEL, 0x30, 3);
  bit(phy, RXG_FORCE, 17, 1);
  bit(phy, RXG_FORCE, 23, 1);
  bit(phy, RXG_FORCE, 22, 1);
  bit(phy, RXG_1B0, 0, 0);
  auto prog = [&](uint32_t reg) {
    bit(phy, reg, 16, g16);
    bit(phy, reg, 17, 0);
    halphy_tcmd_device_RegWriteField(phy, reg, 9, 7, a);
    halphy_tcmd_device_RegWriteField(phy, reg, 1, 7, b);
    bit(phy, reg, 0, 0);
  };
  prog(RXG_CTRL);
  bit(phy, PHY_SLEEP_CTRL, 17, 1);
  bit(phy, PHY_SLEEP_CTRL, 6, 0);
  halphy_tcmd_device_RegWriteField(phy, PHY_SLEEP_CTRL, 18, 6, 0);
  bit(phy, RXG_FORCE_B, 17, 1);
  bit(phy, RXG_FORCE_B, 23, 1);
  bit(phy, RXG_FORCE_B, 22, 1);
  bit(phy, RXG_70B0, 0, 0);
  prog(RXG_CTRL_B);
  if (phy->phy_id == 0) prog(RXG_CTRL);
  halphy_tcmd_device_PulsePhyEnable(phy);
}

void halphy_tcmd_device_DumpTpcRegs(halphy_phy_handle* phy, uint32_t which) {
  static constexpr struct {
    uint32_t base, words, mask;
  } kDump[3] = {{PHY_TPC_GLUT, HALPHY_TCMD_DUMP_GLUT_WORDS, DUMP_MASK},
                {PHY_TPC_PLUT, HALPHY_TCMD_DUMP_PLUT_WORDS, 0xffffffffu},
                {PHY_TPC_ALUT, HALPHY_TCMD_DUMP_ALUT_WORDS, DUMP_MASK}};
  if (which == 3) {
    WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: TPC dump 3 has no table");
    return;
  }
  if (which > 3) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "tcmd: TPC dump %d not valid", which);
    return;
  }
  uint32_t size = 0;
  uint8_t* buf = report(&size, "TPC");
  if (!buf) return;
  const auto& d = kDump[which];
  for (uint32_t i = 0; i < d.words && 4 * (i + 1) <= size; ++i) {
    const uint32_t v = whal_rd(phy->phy_regs + d.base + 4 * i) & d.mask;
    memcpy(buf + 4 * i, &v, sizeof v);
    WLAN_PRINTF(MSG_LEGACY_LOW, "tcmd: TPC dump %d [%d] 0x%x", which, i, v);
  }
}

void halphy_tcmd_device_DumpRateTpc(halphy_phy_handle* phy) {
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy->phy_id, &tx, &rx);
  tx &= 15;
  WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: rate power dump phy %d mask %d", phy->phy_id, tx);
  uint32_t size = 0;
  uint8_t* buf = report(&size, "rate power");
  if (!buf) return;
  const void* rt = halphy_whal_rate_table();
  for (uint32_t r = 0; r < HALPHY_TCMD_RATES && 2 * (r + 1) <= size; ++r) {
    const uint8_t pw = (uint8_t)halphy_bdf_GetRateTPC(phy, rt, r, tx, 0);
    buf[2 * r] = (uint8_t)r;
    buf[2 * r + 1] = pw;
    WLAN_PRINTF(MSG_LEGACY_LOW, "tcmd: rate %d power %d", r, pw);
  }
  WLAN_PRINTF(MSG_LEGACY_MED, "tcmd: rate power dump done");
}
