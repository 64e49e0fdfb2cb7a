// Power-debug registers and MAC state dumps (whal_power_dbg.h).
//
// The dumps read through the guarded register access: while the core power
// domain refuses access every read gives the filler 0xdeadbeef, which is
// masked and logged like any value read, so a dump taken at the wrong time
// shows as fillers rather than being skipped. Each record goes once to the
// debug log (module 19) and once to diag. The register-access rule of the
// restart path (whal_mac_reg_access_allowed, whal_api.h) is here too.
#include "whal/whal_power_dbg.h"

#include "coex/whal/whal_coex.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "plat_timer.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"

CMNOS_ASSERT_FILE("whal_power_dbg");

namespace {

enum : uint32_t {
  DBG_LEVEL = 5,
  // Receive PCU.
  // MAC status, power-debug field registers.
  PDBG_FIELD_SHIFT = 16,
  PDBG_FIELD_MASK = 0xFFu << PDBG_FIELD_SHIFT,
  PDBG_FIELD_KEEP = (1u << 1) | (1u << 5),
  // PMM.
  PMM_CTRL_SLEEP = 1u << 2,
  PMM_CTRL_REQ_BITS = 0x0FFFC000u,  // bits 14 to 27
  // Register access of a MAC: its PMM states, the WMAC state that counts
  // as asleep, and the MAC power register (bit 0: the MAC is powered).
  PMM_STATE_AWAKE = 1,
  PMM_STATE_RESTORING = 0x400,
  PMM_STATE_GRANT_WAIT = 0x800,
};

constexpr uint32_t bits(uint32_t n) { return n >= 32 ? ~0u : (1u << n) - 1; }

// A register of the MAC state dump: its offset in the MAC block and the
// bits kept.
struct dump_reg {
  uint32_t offset;
  uint32_t mask;
};
constexpr dump_reg kMacRecords[4][5] = {
    {{0x12164, ~0u}, {0x121A0, ~0u}, {0x12364, ~0u}, {0x1231C, 0x33}, {0x12174, ~0u}},
    {{0x12184, ~0u}, {0x1219C, ~0u}, {0x12350, ~0u}, {0x123EC, ~0u}, {0x12074, ~0u}},
    {{0x11234, bits(17)}, {0x11000, bits(15)}, {0x11018, ~(1u << 12)}, {0x11004, bits(6)}, {0x120F0, bits(16)}},
    {{0x121D0, ~0u}, {0x121C0, ~0u}, {0x121B4, ~0u}, {0x12174, ~0u}, {0x120F4, bits(16)}},
};
constexpr dump_reg kPhyRegs[WHAL_PDBG_PHY_REGS] = {
    {0x40588, ~0u}, {0x4058C, ~0u}, {0x40590, ~0u}, {0x100, ~0u},   {0x10, ~0u},    {0x55C4, ~0u},
    {0x1C, ~0u},    {0x46350, ~0u}, {0x46300, ~0u}, {0x46304, ~0u}, {0x46308, ~0u}, {0x60150, ~0u},
    {0x46334, ~(3u << 14)}, {0x463E8, ~0u}, {0x463EC, ~0u}, {0x60144, ~0u},
};
// Bits of the power-profile select word and of its options word, logged
// one message each when set.
constexpr uint32_t kProfileBits[] = {23, 22, 21, 19, 18, 17, 16};
constexpr uint32_t kOptionBits = 7;

uint32_t mac_block(const whal_mac_ctx* mac) { return mac->mac_regs; }

// Reads `n` registers of `regs` at `base` into `out`.
void read_regs(uint32_t base, const dump_reg* regs, uint32_t n, uint32_t* out) {
  for (uint32_t i = 0; i < n; ++i) out[i] = whal_rd(base + regs[i].offset) & regs[i].mask;
}

void log_record(uint32_t id, const uint32_t* v, uint32_t n) {
  switch (n) {
    case 1: wlan_log_write(id, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 1), v[0]); break;
    default:
      wlan_log_write(id, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 5), v[0], v[1], v[2], v[3], v[4]);
      break;
  }
}

}  // namespace

void whal_wmac_debug_dump_mac_state(whal_mac_ctx* mac) {
  A_ASSERT(mac);
  const uint32_t base = mac_block(mac);
  uint32_t v[5];
  for (uint32_t r = 0; r < 4; ++r) {
    if (r == 3) timer_sleep(WHAL_PDBG_STATE_SLEEP_US, T_USEC, 1);
    read_regs(base, kMacRecords[r], 5, v);
    log_record(WHAL_PDBG_ID_MAC_STATE, v, 5);
    if (r == 2)
      WLAN_PRINTF(MSG_LEGACY_HIGH,
                  "mac_idle:0x%x mcmn_isr_p:0x%x mcmn_isr_s4:0x%0x mcmn_isr_s16:0x%0x fcs_fail_cnt:0x%0x", v[0], v[1],
                  v[2], v[3], v[4]);
    else if (r == 3)
      WLAN_PRINTF(MSG_LEGACY_HIGH, "rxsm_fsm:0x%x dpsm_fsm:0x%x tric_fsm:0x%0x phy_intf_tlv_cnt1:0x%0x beacon_cnt:0x%0x",
                  v[0], v[1], v[2], v[3], v[4]);
    else
      WLAN_PRINTF(MSG_LEGACY_HIGH, "mac:%u state %u: 0x%x 0x%x 0x%x 0x%x 0x%x", mac->mac_id, r + 1, v[0], v[1], v[2],
                  v[3], v[4]);
  }
}

void whal_wmac_debug_dump_phy_state(uint32_t mac_id) {
  if (mac_id >= WHAL_MAX_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_wmac_debug_dump_phy_state: no MAC %u", mac_id);
    return;
  }
  const uint32_t base = wlan_hwio_base + (mac_id ? WIN_PHY1_BLOCK : WIN_PHY0_BLOCK);
  uint32_t v[WHAL_PDBG_PHY_REGS];
  read_regs(base, kPhyRegs, WHAL_PDBG_PHY_REGS, v);
  for (uint32_t i = 0; i < WHAL_PDBG_PHY_REGS; i += 5) {
    const uint32_t n = WHAL_PDBG_PHY_REGS - i < 5 ? WHAL_PDBG_PHY_REGS - i : 5;
    log_record(WHAL_PDBG_ID_PHY_STATE, v + i, n);
    if (n == 5)
      WLAN_PRINTF(MSG_LEGACY_HIGH, "phy:%u regs %u: 0x%x 0x%x 0x%x 0x%x 0x%x", mac_id, i, v[i], v[i + 1], v[i + 2],
                  v[i + 3], v[i + 4]);
    else
      WLAN_PRINTF(MSG_LEGACY_HIGH, "phy:%u regs %u: 0x%x", mac_id, i, v[i]);
  }
}

void whal_wmac_debug_dump_rxpcu_reg(whal_mac_ctx* mac, uint32_t check) {
  A_ASSERT(mac);
  const uint32_t base = mac_block(mac);
  const uint32_t timeout = whal_rd(base + MAC_RSSI_AVG) & bits(12);
  const uint32_t addr = whal_rd(base + MAC_RXPCU_AST_BASE_L32);
  const uint32_t size = whal_rd(base + MAC_RXPCU_AST_SIZE) & bits(13);
  wlan_log_write(WHAL_PDBG_ID_RXPCU, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 4), mac->mac_id, timeout, addr,
                 size);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "mac:%d RXPCU_AST_TIMEOUT:0x%x ASE_AST_BASE_ADDR_L32:0x%x ASE_AST_SIZE:0x%x",
              mac->mac_id, timeout, addr, size);
  if (check && addr == 0) cmnos_assert(cmnos_assert_file_, __func__, WHAL_PDBG_RXPCU_LINE);
}

uint32_t whal_wmac_debug_log_status_bit(whal_mac_ctx* mac) {
  A_ASSERT(mac);
  const uint32_t bit = whal_rd(mac_block(mac) + MAC_STATUS) & 1;
  wlan_log_write(WHAL_PDBG_ID_STATUS_BIT, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 2), mac->mac_id, bit);
  WLAN_MSG(MSG_LEGACY_HIGH, "mac:%u status bit %u", mac->mac_id, bit);
  return bit;
}

uint32_t whal_pmm_get_sleep_counter(uint32_t mac_id) {
  if (mac_id >= WHAL_MAX_MACS) return WHAL_REG_BLOCKED_READ;
  return whal_rd(wlan_hwio_base + (mac_id ? PMM_SLEEP_CNT_MAC1 : PMM_SLEEP_CNT_MAC0));
}

void whal_wmac_single_mac_setup(void) {
  whal_rmw(wlan_hwio_base + WHAL_PMM_CTRL[1], PMM_CTRL_SLEEP | PMM_CTRL_REQ_BITS, PMM_CTRL_SLEEP);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_wmac_single_mac_setup: MAC 1 PMM asleep");
}

void whal_pmm_gpio_pwr_profile(uint32_t mac_id, uint32_t select, uint32_t options) {
  const uint8_t* mci = whal_mci_gpm_state;
  if (mci && mci[WHAL_PDBG_MCI_PROFILE_BYTE]) {
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_pmm_gpio_pwr_profile: mac %u refused, MCI busy", mac_id);
    return;
  }
  if (!(select & 1)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_pmm_gpio_pwr_profile: mac %u select 0x%x not enabled", mac_id, select);
    return;
  }
  whal_wr(wlan_hwio_base + PMM_PWR_PROFILE, select);
  const uint32_t back = whal_rd(wlan_hwio_base + PMM_PWR_PROFILE);
  const uint32_t en = back & 1, sel = PMM_PWR_PROFILE_SELECT.get(back);
  wlan_log_write(WHAL_PDBG_ID_PWR_PROFILE, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 3), mac_id, en, sel);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_pmm_gpio_pwr_profile: mac %u enable %u select 0x%x", mac_id, en, sel);
  for (uint32_t b : kProfileBits)
    if (select & (1u << b)) WLAN_MSG(MSG_LEGACY_HIGH, "whal_pmm_gpio_pwr_profile: select bit %u set", b);
  for (uint32_t b = 0; b < kOptionBits; ++b)
    if (options & (1u << b)) WLAN_MSG(MSG_LEGACY_HIGH, "whal_pmm_gpio_pwr_profile: option bit %u set", b);
}

void whal_power_dbg_field_set(uint32_t mac_regs, uint32_t value) {
  whal_wr_keep(mac_regs + MAC_PDBG_FIELD_SET, PDBG_FIELD_KEEP, (value << PDBG_FIELD_SHIFT) & PDBG_FIELD_MASK);
}

uint32_t whal_power_dbg_field_read(whal_mac_ctx* mac) {
  A_ASSERT(mac);
  const uint32_t field = (whal_rd(mac_block(mac) + MAC_PDBG_FIELD_READ) & PDBG_FIELD_MASK) >> PDBG_FIELD_SHIFT;
  wlan_log_write(WHAL_PDBG_ID_PDBG_FIELD, wlan_log_ctl(WHAL_PDBG_DBGLOG_MODULE, DBG_LEVEL, 2), mac->mac_id, field);
  WLAN_MSG(MSG_LEGACY_HIGH, "mac:%u power-debug field %u", mac->mac_id, field);
  return field;
}

void whal_power_dbg_field_clear(uint32_t mac_regs) { whal_rmw(mac_regs + MAC_PDBG_FIELD_READ, PDBG_FIELD_MASK, 0); }

// The restart path's test before it touches a MAC: the PMM has the MAC
// awake, or is handing it back (grant wait or restore) while the WMAC is
// not asleep and the MAC is powered; and the PHY's power-manager clock of
// that MAC runs.
uint32_t whal_mac_reg_access_allowed(uint32_t mac_id) {
  if (mac_id >= WHAL_MAX_MACS || mac_id >= whal_num_macs) return 0;
  whal_mac_ctx* mac = &g_whal_mac_ctx[mac_id];
  const uint32_t pmm = whal_pmm_get_mac_state(mac);
  bool powered = pmm == PMM_STATE_AWAKE;
  if (pmm == PMM_STATE_GRANT_WAIT || pmm == PMM_STATE_RESTORING)
    powered = whal_wmac_get_state(mac) != WHAL_WMAC_STATE_ASLEEP &&
              (whal_rd(wlan_hwio_base + WHAL_PMM_WAKEUP_CTRL[mac_id ? 1 : 0]) & 1);
  return powered && halphy_is_Pmm_Clk_Enabled(mac_id) ? 1u : 0u;
}
