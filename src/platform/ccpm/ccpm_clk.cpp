// WLAN clock bring-up and clock restore.
//
// Bring-up (ccpm_pfal_orisca_clk_init), run when the WLAN-clock resource is
// voted 1: enable the global clock branches, release the subsystem from
// reset and wait for it, power the CSS domain, start the RF crystal
// oscillator over the WSI interface to the RF companion chip, program and
// lock the PLL, power the debug domain, program the eight root clock
// generators and enable their branches. The restore and the register recipe
// run at every automatic sequence; the RFACTRL bus set-up also at start-up.
//
// The hardware sequence leaves some WSI waits without a count; each is bounded
// here to CCPM_WSI_WAIT_MAX_MS polls of 1 ms, and reaching the bound is logged
// and reported as an XO failure (the bring-up then returns 1).
#include <string.h>

#include <initializer_list>

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "platform/ccpm/ccpm_clk.h"
#include "platform/ccpm/ccpm_i.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"

// Brings the WLAN clock tree up from reset and can later rewrite parts of it. Bring-up addresses
// registers as HWIO_FIXED_BASE plus an offset, while the restore and the recipe use the hwio
// window primitives; bring-up and restore share the branch lists in kRcgs. The steps depend on
// each other: ccpm_rf_xo_enable stores the hardware variant that later selects the PLL registers,
// the lock bit and the clocks to skip, so it must run before the PLL is touched. An oscillator
// failure is returned to the caller through xo_fail and a result of 1, but a subsystem stuck in
// reset or a PLL that does not lock ends in an assert.
CMNOS_ASSERT_FILE("ccpm_clk.cpp");

namespace {
// Offsets passed to rd and wr are relative to HWIO_FIXED_BASE. The global branches and the
// CCPM_ABS_ registers are absolute addresses and must use the hwio_abs calls directly.
uint32_t rd(uint32_t off) { return hwio_abs_read32(HWIO_FIXED_BASE + off); }
void wr(uint32_t off, uint32_t v) { hwio_abs_write32(HWIO_FIXED_BASE + off, v); }
void delay_us(uint32_t us) { tovu_busywait(us); }
void delay_ms(uint32_t ms) { tovu_busywait(ms * 1000); }

constexpr uint32_t WSI_CMD_IP = 1u << 31;   // "RF_CMD_IP"
constexpr uint32_t WSI_CMD_ISSUE = 1u << 5;
constexpr uint32_t WSIM_SYNCH = 1u << 25;   // "WSIM_SYNCH_STATE"
constexpr uint32_t WSIM_ALT = 1u << 18;
constexpr uint32_t LINE_HW_RESET_STUCK = 668;   // the power manager's sleep-wake state never showed the hardware out of reset

// ---- tables -----------------------------------------------------------------------------
struct ccpm_pll_tbl {
  uint32_t user_ctl, config_ctl, test_ctl, alpha, l_val;
  uint32_t bypass_time, reset_time, out_dis_time;
};
// Starting values only: bring-up copies this row and replaces l_val and the three times with those
// of the matching crystal row.
constexpr ccpm_pll_tbl kPllDefault = {0x109, 0x100189b0, 0, 0, 25, 0, 0, 0};

struct ccpm_xo_row {
  uint32_t xo_type, l_val, bypass_time, reset_time, out_dis_time;
};
// The end marker is compared with the xo_type column; it has nothing to do with the L value 25 of
// the type 2 row.
constexpr uint32_t kXoTableEnd = 25;
constexpr ccpm_xo_row kXoTable[] = {{0, 50, 0, 0, 0}, {2, 25, 0, 240, 2640}, {3, 20, 0, 0, 0}, {kXoTableEnd, 0, 0, 0, 0}};
// The table lookup and the PLL's crystal type register both use this constant, not the type read
// over WSI. It selects L value 25, reset time 240 and output disable time 2640.
constexpr uint32_t kXoTypeUsed = 2;

// Bring-up ORs the enable value into the register, while the restore sets bit 0 alone and uses div
// to decide whether bits 4 to 14 are preserved. A busy_mask of 0 means there is no status to wait
// for.
struct ccpm_branch {
  const char* name;
  uint32_t reg;        // window offset, or an absolute address for the global branches
  uint32_t enable;
  uint32_t div;        // non-zero: the control register has a divider field
  uint32_t khz;
  uint32_t busy_mask;
};

// Translates the source key of a kRcgs row into the three-bit select field of the generator's
// configuration register.
struct ccpm_src_map {
  uint32_t key, select;
};
constexpr ccpm_src_map kSrcMap[] = {{18, 1}, {17, 2}, {23, 6}, {20, 3}};

// The configuration register follows the command register at +4, then m, n and d at +8, +12 and
// +16. div is the raw field value, and kind is what the velor variant tests to skip a generator.
struct ccpm_rcg {
  const char* name;
  uint32_t kind;
  uint32_t cmd_rcgr;
  const ccpm_branch* branches;
  uint32_t num_branches;
  uint32_t src_key, div, m, n, d;
  uint32_t khz;
};

#define BR(name, reg, en, div, khz) {name, reg, en, div, khz, 0}
// Branch control registers: the RFACTRL branches have their own; the others
// sit at the domain's command register + 0x100 + 4 * index.
#define BRD(base, i, name, en, div, khz) BR(name, (base) + 0x100 + 4 * (i), en, div, khz)
// The index fixes the register, so entries must keep their number: index 1 here is 0x1d603c +
// 0x100 + 4 = 0x1d6140.
constexpr ccpm_branch kWsiBr[] = {BRD(0x1d603c, 0, "torq_dac_sm_clk", 1, 0, 80000),
                                  BRD(0x1d603c, 1, "torq_debug_clkout_cbc_out", 1, 0, 80000)};
constexpr ccpm_branch kNocBr[] = {
    BRD(0x1d1030, 0, "torq_css_noc_clk", 0x111, 1, 240000), BRD(0x1d1030, 1, "torq_css_wsi_clk", 1, 0, 240000),
    BRD(0x1d1030, 2, "torq_top_axi_clk", 1, 0, 240000),     BRD(0x1d1030, 3, "torq_top_ahb_clk", 1, 1, 240000),
    BRD(0x1d1030, 4, "torq_css_apb_clk", 0x111, 0, 240000), BRD(0x1d1030, 5, "torq_ahb_tslv_clk", 1, 0, 240000),
    BRD(0x1d1030, 6, "torq_dbg_css_atb_clk", 1, 0, 240000), BRD(0x1d1030, 7, "torq_dbg_css_apb_clk", 1, 0, 240000),
    BRD(0x1d1030, 8, "torq_dbg_css_ts_clk", 1, 0, 240000),  BRD(0x1d1030, 9, "torq_top_dac_apb_clk", 1, 0, 240000)};
constexpr ccpm_branch kDbgBr[] = {
    BRD(0x1d201c, 0, "torq_dbg_apb_clk", 1, 0, 240000), BRD(0x1d201c, 1, "torq_dbg_ts_clk", 1, 0, 240000),
    BRD(0x1d201c, 2, "torq_dbg_atb_clk", 0x111, 1, 240000), BRD(0x1d201c, 3, "torq_torqdbg_trc_clk", 1, 0, 240000),
    BRD(0x1d201c, 4, "torq_torqdbg_cfg_apb_clk", 1, 0, 240000)};
constexpr ccpm_branch kRefBr[] = {BRD(0x1d602c, 0, "torq_top_ref_clk", 1, 0, 48000),
                                  BRD(0x1d602c, 1, "torq_dac_sm_clk", 1, 0, 48000)};
// The first two branches have registers of their own, so the computed ones begin at index 2, which
// is 0x1d60e8 + 0x108 = 0x1d61f0.
constexpr ccpm_branch kRfaBr[] = {
    BR("torq_rfactrl_clk", CCPM_REG_RFACTRL_CBCR, 1, 0, 240000),
    BR("torq_rfactrl_apb_clk", CCPM_REG_RFACTRL_APB_CBCR, 1, 0, 240000),
    BRD(0x1d60e8, 2, "torq_rfactrl_phy1_80_clk", 1, 0, 240000),
    BRD(0x1d60e8, 3, "torq_rfactrl_phy1_11ac_radio_adc_0_clk", 1, 0, 240000),
    BRD(0x1d60e8, 4, "torq_rfactrl_phy1_11ac_radio_adc_1_clk", 1, 0, 240000),
    BRD(0x1d60e8, 5, "torq_rfactrl_dac_apb_clk", 1, 0, 240000)};
constexpr ccpm_branch kPhyBr[] = {
    BRD(0x1d307c, 0, "torq_css_phy1_t240_clk", 1, 0, 160000), BRD(0x1d307c, 1, "torq_phy1_320_clk", 1, 1, 160000),
    BRD(0x1d307c, 2, "torq_phy1_bw_clk", 1, 1, 160000),       BRD(0x1d307c, 3, "torq_phy1_bwx2_clk", 1, 1, 160000),
    BRD(0x1d307c, 4, "torq_phy1_x2_clk", 1, 1, 160000),       BRD(0x1d307c, 5, "torq_phy1_clk", 0x101, 1, 160000),
    BRD(0x1d307c, 6, "torq_phy1_160_clk", 0x201, 1, 160000),  BRD(0x1d307c, 7, "torq_phy1_80_clk", 1, 1, 160000),
    BRD(0x1d307c, 8, "torq_phy1_40_clk", 1, 1, 160000),       BRD(0x1d307c, 9, "torq_phy1_20_clk", 1, 1, 160000),
    BRD(0x1d307c, 10, "torq_phy1_tdac_clk", 1, 1, 160000),    BRD(0x1d307c, 11, "torq_phy1_tadc_clk", 1, 0, 160000),
    BRD(0x1d307c, 12, "torq_css_phy1_t240_clk", 1, 0, 160000), BRD(0x1d307c, 13, "torq_phy1_30_clk", 1, 0, 160000),
    BRD(0x1d307c, 14, "torq_phy1_apb_clk", 1, 0, 160000),     BRD(0x1d307c, 15, "torq_phy1_dfs_clk", 0x101, 1, 160000),
    BRD(0x1d307c, 16, "phy1_11ac_radio_adc_0_clk", 1, 0, 160000),
    BRD(0x1d307c, 17, "phy1_11ac_radio_adc_1_clk", 1, 0, 160000)};
constexpr ccpm_branch kSlpBr[] = {BRD(0x1d6014, 0, "torq_top_slp_clk", 1, 0, 32)};
constexpr ccpm_branch kMacBr[] = {BRD(0x1d3014, 0, "torq_wmac1_css_mac_clk", 1, 0, 120000),
                                  BRD(0x1d3014, 1, "torq_wmac1_mac_clk", 1, 0, 120000),
                                  BRD(0x1d3014, 2, "torq_wmac1_apb_clk", 1, 0, 120000)};
// Counts the elements at compile time, so a branch added to one of the lists is picked up by
// bring-up and restore without a change in kRcgs. It works on arrays only, not on pointers.
#define N(a) (uint32_t)(sizeof(a) / sizeof((a)[0]))
// The row order is the order in which generators are programmed and, in a second pass, their
// branches enabled. m is 0 in all rows, so the m, n and d registers are left alone.
constexpr ccpm_rcg kRcgs[] = {
    {"torq_css_wsi_clk", 7, 0x1d603c, kWsiBr, N(kWsiBr), 17, 15, 0, 0, 0, 80000},
    {"torq_css_noc_clk", 7, 0x1d1030, kNocBr, N(kNocBr), 17, 3, 0, 0, 0, 240000},
    {"torq_dbg_atb_clk", 7, 0x1d201c, kDbgBr, N(kDbgBr), 17, 3, 0, 0, 0, 240000},
    {"torq_top_ref_clk", 7, 0x1d602c, kRefBr, N(kRefBr), 1, 1, 0, 0, 0, 48000},
    {"torq_rfactrl_clk", 5, 0x1d60e8, kRfaBr, N(kRfaBr), 17, 3, 0, 0, 0, 240000},
    {"torq_phy1_clk", 3, 0x1d307c, kPhyBr, N(kPhyBr), 18, 1, 0, 0, 0, 160000},
    {"torq_top_slp_clk", 7, 0x1d6014, kSlpBr, N(kSlpBr), 23, 1, 0, 0, 0, 32},
    {"torq_wmac1_mac_clk", 1, 0x1d3014, kMacBr, N(kMacBr), 17, 7, 0, 0, 0, 120000},
};
constexpr uint32_t kNumRcgs = N(kRcgs);

// Bring-up enables these before it releases the reset. The position in the list matters, because
// ccpm_rcgr_root_clks_init treats the first two entries differently.
constexpr ccpm_branch kGlobalBr[] = {
    {"gcc_torq_ahb_s0_clk", 0xA0144000u, 1, 0, 0, 0x80000000u},   {"gcc_torq_axi_m_clk", 0xA0144004u, 1, 0, 0, 0x80000000u},
    {"gcc_torq_ecahb_clk", 0xA0144008u, 1, 0, 0, 0x80000000u},    {"gcc_torq_shdreg_ahb_clk", 0xA014400Cu, 1, 0, 0, 0x80000000u},
    {"gcc_torq_at_clk", 0xA0144010u, 1, 0, 0, 0x80000000u},       {"gcc_torq_apb_clk", 0xA0144014u, 1, 0, 0, 0x80000000u},
};

// kind decides how the power-up is confirmed: 7 returns without waiting, other kinds poll bit 31,
// and 1 or 2 also get two extra bits set afterwards.
struct ccpm_pwr_domain {
  const char* name;
  uint32_t kind;
  uint32_t reg;
};
constexpr ccpm_pwr_domain kCssDomain = {"VDD_TORQ_CSS", 7, CCPM_REG_VDD_TORQ_CSS};
constexpr ccpm_pwr_domain kDbgDomain = {"VDD_TORQ_DBG", 6, CCPM_REG_VDD_TORQ_DBG};

// Platform types 1 and 21 get additional WSI pad settings in ccpm_wsi_config and keep the WLAN1
// pads as configured once the oscillator runs.
bool plat_mode_1_or_21() { return g_plat_ctxt.platform_type == 1 || g_plat_ctxt.platform_type == 21; }
}  // namespace

// ---- branches, root clock generators and power domains -----------------------------------
static void ccpm_rcgr_root_clks_init(ccpm_mgr_ctxt*, const ccpm_branch* br, bool global) {
  uintptr_t addr = global ? br->reg : HWIO_FIXED_BASE + br->reg;
  // The first two global branches are written with the enable value alone, which clears their
  // other bits; the remaining ones keep what was there. They are recognised by their place in
  // kGlobalBr.
  bool replace = global && (br == &kGlobalBr[0] || br == &kGlobalBr[1]);
  uint32_t v = replace ? br->enable : hwio_abs_read32(addr) | br->enable;
  hwio_abs_write32(addr, v);
  // Polls up to ten times at 10 us, about 100 us in all. A branch still busy after that causes a
  // bus dump and bring-up carries on, so a stuck branch does not stop the sequence here.
  for (uint32_t i = 0; br->busy_mask && (hwio_abs_read32(addr) & br->busy_mask); ++i) {
    if (i == 10) {
      plat_test_bus_dump();
      break;
    }
    delay_us(10);
  }
  CCPM_LOG("%s:ccpm_rcgr_root_clks_init: cbcr 0x%x", br->name, hwio_abs_read32(addr));
}

static void ccpm_set_clk_mux_source(ccpm_mgr_ctxt*, const ccpm_rcg* rcg) {
  if (!rcg || !rcg->cmd_rcgr) return;
  // All ones marks a key that kSrcMap does not contain. Such a generator, for example
  // torq_top_ref_clk with key 1, is logged and keeps its present configuration.
  uint32_t sel = 0xffffffffu;
  for (const ccpm_src_map& m : kSrcMap)
    if (m.key == rcg->src_key) sel = m.select;
  if (sel == 0xffffffffu) {
    CCPM_LOG("In ccpm_set_clk_mux_source: Invalid clock value");
    return;
  }
  uint32_t cfg_reg = rcg->cmd_rcgr + 4;
  // Replaces the select field in bits 8 to 10 and the divider in bits 0 to 4, leaving the rest.
  // Key 17 maps to select 2, so with div 3 these fields read 0x203.
  wr(cfg_reg, (rd(cfg_reg) & ~0x71fu) | ((sel << 8) & 0x700) | (rcg->div & 31));
  if (rcg->m) {
    wr(rcg->cmd_rcgr + 8, rcg->m);
    wr(rcg->cmd_rcgr + 12, rcg->n);
    wr(rcg->cmd_rcgr + 16, rcg->d);
  }
  // The command register comes last, once source, divider and any m, n and d values are in place.
  wr(rcg->cmd_rcgr, rd(rcg->cmd_rcgr) | 0x91);
}

static void ccpm_enable_gdscr_power_domain(ccpm_mgr_ctxt*, const ccpm_pwr_domain* pd) {
  // Clearing bit 0 asks for power. kCssDomain, of kind 7, returns right after this write, so its
  // callers get no confirmation that the domain is up.
  wr(pd->reg, rd(pd->reg) & ~1u);
  if (pd->kind == 7) return;
  // Waits at most 200 ms for bit 31. Running out of time is not reported as an error; the register
  // value in the log shows whether the domain came up.
  for (uint32_t i = 0; i < 200 && !(rd(pd->reg) & (1u << 31)); ++i) delay_ms(1);
  if (pd->kind == 1 || pd->kind == 2) wr(pd->reg, rd(pd->reg) | 0x6000);
  CCPM_LOG("ccpm_enable_gdscr_power_domain: gdscr name: %s value: 0x%x", pd->name, rd(pd->reg));
}

// ---- reset and sleep/wake state ------------------------------------------------------------
static void ccpm_dump_sr_status(void) {
  CCPM_LOG("ccpm_dump_sr_status: state 0x%x PMM_SR_LSB 0x%x PMM_SR_MSB 0x%x TORQAON_SR_LSB 0x%x TORQAON_SR_MSB 0x%x",
           rd(CCPM_REG_SR_STATE), rd(CCPM_REG_PMM_SR_LSB), rd(CCPM_REG_PMM_SR_MSB), rd(CCPM_REG_AON_SR_LSB),
           rd(CCPM_REG_AON_SR_MSB));
}

// Polls bit 3 of the sleep-wake state for up to 100 ms, logging the state machines on each failed
// try. It returns only when the bit is seen; otherwise it asserts, because the register accesses
// that follow need the subsystem out of reset.
static void ccpm_check_hw_reset_status(void) {
  for (uint32_t i = 0; i < 100; ++i) {
    uint32_t st = rd(CCPM_REG_SR_STATE);
    if (st & (1u << 3)) {
      CCPM_LOG("CCPM SR wake-sleep state polling successful; HW is out of reset 0x%x", st & 0xf);
      return;
    }
    CCPM_LOG("ccpm_check_hw_reset_status: state 0x%x PMM_SR 0x%x 0x%x AON_SR 0x%x 0x%x aon_cfg 0x%x restart 0x%x count %d",
             st, rd(CCPM_REG_PMM_SR_LSB), rd(CCPM_REG_PMM_SR_MSB), rd(CCPM_REG_AON_SR_LSB), rd(CCPM_REG_AON_SR_MSB),
             hwio_abs_read32(CCPM_ABS_AON_CFG), hwio_abs_read32(CCPM_ABS_TORQ_RESTART), i + 1);
    delay_ms(1);
  }
  A_ASSERT_LINE(0, LINE_HW_RESET_STUCK);
}

// ---- hardware variant --------------------------------------------------------------------
uint32_t ccpm_get_hw_variant(void) { return ccpm_ctxt.hw_variant; }
// Splits the version into family (bits 28 to 31), major (16 to 27) and minor (0 to 15). 0x40030001
// has family 4, major 3, minor 1 and gives variant 4, while 0x40030000 gives 3. The result 0
// stands for an unknown version, on which bring-up asserts later.
uint32_t ccpm_hw_variant_of(uint32_t version) {
  uint32_t family = version >> 28, major = version >> 16 & 0xfff, minor = version & 0xffff;
  if (family != 4 || major > 105) return 0;
  switch (major) {
    case 0: return 1;
    case 1: return 2;
    case 3: return minor == 1 ? 4 : 3;
    case 5: return 5;
    // Major 6 covers two variants that the version word cannot tell apart, so bits 8 to 15 of the
    // chip configuration register decide.
    case 6: return (hwio_abs_read32(CCPM_ABS_CHIP_CFG) >> 8 & 0xff) == 1 ? 6 : 7;
    case 7: return 9;
    case 9: return 10;
    case 11: return 11;
    case 12: return 12;
    case 13: return 13;
    case 14: return 16;
    case 100:
    case 103: return 8;
    case 104: return 15;
    case 105: return 17;
    default: return 0;
  }
}

// ---- WSI ---------------------------------------------------------------------------------
// Waits 1 ms at a time until (reg & mask) == want, at most CCPM_WSI_WAIT_MAX_MS times.
static bool ccpm_wsi_wait(uint32_t reg, uint32_t mask, uint32_t want, const char* what) {
  // The register is read before each delay, so a condition that already holds costs no time, and
  // one last read follows the final delay before the timeout is declared.
  for (uint32_t i = 0; (rd(reg) & mask) != want; ++i) {
    if (i == CCPM_WSI_WAIT_MAX_MS) {
      CCPM_LOG("ccpm_wsi_wait: %s timed out after %d ms", what, i);
      return false;
    }
    delay_ms(1);
  }
  return true;
}

static bool ccpm_pmm_wsi_err_recovery(void) {
  CCPM_LOG("ccpm_pmm_wsi_err_recovery WSI_CMD = 0x%x, WSIM_CTL = 0x%x", rd(CCPM_REG_WSI_CMD), rd(CCPM_REG_WSIM_CTL));
  // Bit 13 is held for 200 us and then dropped; the mask 0xb10 does not include it, so the second
  // write clears it.
  wr(CCPM_REG_WSI_RECOVERY, (rd(CCPM_REG_WSI_RECOVERY) & 0xb10) | 0x2000);
  delay_us(200);
  wr(CCPM_REG_WSI_RECOVERY, rd(CCPM_REG_WSI_RECOVERY) & 0xb10);
  delay_us(200);
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & 0xf1ff0407);
  // c is the command value with bits 0, 2, 3 and the other masked bits cleared. Writing it and
  // then c with 5 takes bits 0 and 2 down and up again before bit 9 is added.
  uint32_t c = rd(CCPM_REG_WSI_CMD) & ~0x0e00f805u;
  wr(CCPM_REG_WSI_CMD, c);
  wr(CCPM_REG_WSI_CMD, c | 5);
  wr(CCPM_REG_WSI_CMD, c | 0x205);
  delay_ms(1);
  bool ok = ccpm_wsi_wait(CCPM_REG_WSI_CMD, 0x01ff0000, 0x01000000, "WSI idle state");
  wr(CCPM_REG_WSI_CMD, (c & ~0x200u) | 5);
  delay_ms(1);
  wr(CCPM_REG_WSI_CMD, (c & ~0x200u) | 0xd);
  delay_ms(1);
  // The wait stands to the left of && on purpose of evaluation: with ok first, an earlier timeout
  // would skip this wait and the sequence would run on without it.
  ok = ccpm_wsi_wait(CCPM_REG_WSIM_CTL, WSIM_SYNCH, WSIM_SYNCH, "WSIM_SYNCH_STATE") && ok;
  ok = ccpm_wsi_wait(CCPM_REG_WSI_CMD, WSI_CMD_IP, 0, "RF_CMD_IP") && ok;
  // Takes back bit 3, which was raised for the synchronisation wait; ccpm_rf_xo_enable raises and
  // drops the same bit around its own wait.
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~8u);
  delay_ms(1);
  CCPM_LOG("ccpm_pmm_wsi_err_recovery WSI_CMD = 0x%x, WSIM_CTL = 0x%x", rd(CCPM_REG_WSI_CMD), rd(CCPM_REG_WSIM_CTL));
  return ok;
}

// Waits for "RF_CMD_IP" to clear, 1 ms at a time, running the recovery on
// every wait after the fifth; false at the bound.
static bool ccpm_wsi_wait_cmd_done(void) {
  for (uint32_t n = 0; rd(CCPM_REG_WSI_CMD) & WSI_CMD_IP; ++n) {
    if (n == CCPM_WSI_WAIT_MAX_MS) {
      CCPM_LOG("ccpm_rf_xo_enable: RF_CMD_IP still set after %d ms", n);
      return false;
    }
    delay_ms(1);
    // The recovery does not end the wait; the loop simply reads the flag again. Each run adds at
    // least 4.4 ms of its own delays, so the bound counts polls and not elapsed milliseconds.
    if (n + 1 > 5) ccpm_pmm_wsi_err_recovery();
  }
  return true;
}

// The command word has to be in place before the issue bit rises. Clearing the bit first gives a
// new 0 to 1 step even if the previous command left it set, as happens between the 0x403 and 0x40a
// commands.
static void ccpm_wsi_issue(uint32_t word) {
  wr(CCPM_REG_WSI_CMD_WORD, word);
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~WSI_CMD_ISSUE);
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) | WSI_CMD_ISSUE);
}

static void ccpm_wsi_config(void) {
  bool m = plat_mode_1_or_21();
  // Each step writes (old & keep) | set, so bits outside keep are cleared. Rows with only_m apply
  // to platform types 1 and 21 alone, and for two data pads the platform also decides the low
  // three bits: 0x227 against 0x220, 0x207 against 0x200.
  struct {
    uint32_t reg;
    uint32_t keep, set;
    bool only_m;
    const char* name;
  } steps[] = {
      {CCPM_REG_WSIM_CTL, 0x7ffff07f, 0xf00, false, "WSIM_CTL"},
      {CCPM_REG_WLAN1_WSI_DATA_PAD, 0x83370100, 0x227, false, "WLAN1_WSI_DATA_PAD_CTL"},
      {CCPM_REG_WLAN1_WSI_CLK_PAD, 0x83370337, 7, false, "WLAN1_WSI_CLK_PAD_CTL"},
      {CCPM_REG_WLAN2_WSI_DATA_PAD, 0x83370107, m ? 0x227u : 0x220u, false, "WLAN2_WSI_DATA_PAD_CTL"},
      {CCPM_REG_WLAN2_WSI_CLK_PAD, 0x83370337, 7, true, "WLAN2_WSI_CLK_PAD_CTL"},
      {CCPM_REG_COEX_WSI_DATA_PAD, 0x83370107, m ? 0x207u : 0x200u, false, "COEX_WSI_DATA_PAD_CTL"},
      {CCPM_REG_COEX_WSI_CLK_PAD, 0x83370337, 7, true, "COEX_WSI_CLK_PAD_CTL"},
  };
  for (const auto& s : steps) {
    if (s.only_m && !m) continue;
    uint32_t old = rd(s.reg);
    wr(s.reg, (old & s.keep) | s.set);
    CCPM_LOG("ccpm_wsi_config: %s 0x%x --> 0x%x", s.name, old, rd(s.reg));
  }
}

// XO start failure: checks of the rails and of the RFACTRL interface.
static uint32_t ccpm_rf_xo_fail(uint32_t saved_cmd) {
  CCPM_LOG("ccpm_rf_xo_enable: error in reading xo_type ");
  platform_check_wlan_rails_status();
  uint32_t sw_ctrl = 0;
  platform_read_sw_ctrl_gpio(&sw_ctrl);
  CCPM_LOG("ccpm_rf_xo_enable: SW_CTRL GPIO %d", sw_ctrl);
  // Bits 0 and 2 of the WSI command register are taken down for the interface checks; the saved
  // value is written back only when both clock branches below came on.
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~5u);
  // ccpm_rfactrl_wsi_test
  bool ok = true;
  const struct {
    uint32_t reg;
    const char* fail;
  } cbcrs[] = {{CCPM_REG_RFACTRL_CBCR, "ccpm_rfactrl_wsi_test failed on RFACTRL_CBCR_CLK"},
               {CCPM_REG_RFACTRL_APB_CBCR, "ccpm_rfactrl_wsi_test failed on RFACTRL_APB_CBCR_CLK"}};
  for (const auto& cb : cbcrs) {
    wr(cb.reg, rd(cb.reg) | 1);
    uint32_t i = 0;
    // Gives each branch up to 6 ms to clear bit 31. The first one that stays busy ends the check,
    // and the bus test is then left out.
    for (; i < 6 && (rd(cb.reg) & (1u << 31)); ++i) delay_ms(1);
    if (rd(cb.reg) & (1u << 31)) {
      CCPM_LOG(cb.fail);
      ok = false;
      break;
    }
  }
  if (ok) {
    // The 0 configures both RFACTRL channels before the command interface is tested.
    ccpm_rfactrl_bus_config(HWIO_FIXED_BASE, 0);
    int rc = plat_check_wsi2_cmd_interface();
    if (rc == 0) {
      CCPM_LOG("plat_check_wsi2_cmd_interface 0x%x", rc);
      CCPM_LOG("ccpm_rfactrl_wsi_test: bus cfg 0x%x status 0x%x err 0x%x arb 0x%x",
               rd(CCPM_REG_RFACTRL_CH0 + CCPM_RFA_BUS_CFG), rd(CCPM_REG_RFACTRL_CH0 + CCPM_RFA_BUS_STATUS),
               rd(CCPM_REG_RFACTRL_CH0 + CCPM_RFA_BUS_ERR), rd(CCPM_REG_RFACTRL_CH0 + CCPM_RFA_ARB_STATUS));
    }
    CCPM_LOG("ccpm_rfactrl_wsi_test: RFACTRL WSI system status 0x%x", rd(CCPM_REG_RFACTRL_WSI_STATUS));
    wr(CCPM_REG_WSI_CMD, saved_cmd);
  }
  CCPM_LOG("ccpm_rf_xo_enable: CLKGATE_DISABLE 0x%x SPARE_OUT 0x%x", rd(CCPM_REG_PMM_CLKGATE), rd(CCPM_REG_PMM_SPARE_OUT));
  return CCPM_XO_FAIL;
}

// Starts the RF crystal oscillator; returns the XO type, or CCPM_XO_FAIL.
static uint32_t ccpm_rf_xo_enable(ccpm_mgr_ctxt* ctxt) {
  uint32_t variant = ccpm_hw_variant_of(rd(CCPM_REG_HW_VERSION));
  // The PLL code and the velor decision read the variant from the context, so it is stored before
  // anything in this function can fail.
  ctxt->hw_variant = variant;
  if (variant != 0 && variant != 1) {
    uint32_t old = rd(CCPM_REG_RF_XO_PAD_CTL);
    wr(CCPM_REG_RF_XO_PAD_CTL, (old & 0x80070005) | 2);
    CCPM_LOG("ccpm_rf_xo_enable: RF_XO_PAD_CTL 0x%x --> 0x%x", old, rd(CCPM_REG_RF_XO_PAD_CTL));
  }
  ccpm_wsi_config();
  // Only the bits in the mask are saved. Bit 13 is added while the oscillator starts, and the
  // write near the end of the function puts the saved bits back without it.
  uint32_t saved_gate = rd(CCPM_REG_PMM_CLKGATE) & 0x4f090;
  wr(CCPM_REG_PMM_CLKGATE, saved_gate | 0x2000);

  uint32_t saved_cmd = rd(CCPM_REG_WSI_CMD);
  // The start value has bit 0 cleared; bits 0, 2 and 7 are then added in three separate writes,
  // and the command-in-progress flag is polled after the third.
  uint32_t base = saved_cmd & 0xf1ff07fe;
  wr(CCPM_REG_WSI_CMD, base | 1);
  wr(CCPM_REG_WSI_CMD, base | 5);
  uint32_t level = 0;
  if (platform_read_sw_ctrl_gpio(&level) && level == 1) CCPM_LOG("ccpm_rf_xo_enable: SW_CTRL GPIO is high");
  wr(CCPM_REG_WSI_CMD, base | 0x85);
  if (!ccpm_wsi_wait_cmd_done()) return ccpm_rf_xo_fail(saved_cmd);
  // The mask drops bit 7 again once the command has finished; the fixed 86 ms that follow pass
  // before the interface is synchronised.
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & 0xf1ff077f);
  delay_ms(86);
  level = 0;
  if (platform_read_sw_ctrl_gpio(&level) && level == 1)
    CCPM_LOG("ccpm_rf_xo_enable: SW_CTRL GPIO is high after XO start");

  wr(CCPM_REG_WSI_CMD, (rd(CCPM_REG_WSI_CMD) & ~0x0e00f808u) | 8);
  if (!ccpm_wsi_wait(CCPM_REG_WSIM_CTL, WSIM_SYNCH, WSIM_SYNCH, "WSIM_SYNCH_STATE")) return ccpm_rf_xo_fail(saved_cmd);
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~8u);
  wr(CCPM_REG_WSIM_CTL, (rd(CCPM_REG_WSIM_CTL) & 0x7fffff77) | 8);

  // Read the XO type.
  bool alt_set = false;
  ccpm_wsi_issue(0x402);
  delay_ms(1);
  // Each sixth poll that still finds the command pending runs a recovery. These come at polls 6,
  // 12, 18, 24 and 30, the last two with WSIM_ALT set, and poll 36 gives up.
  uint32_t polls = 0, recoveries = 0;
  while (rd(CCPM_REG_WSI_CMD) & WSI_CMD_IP) {
    CCPM_LOG("ccpm_rf_xo_enable: 12.  WSI_CMD = 0x%x, WSIM_CTL = 0x%x", rd(CCPM_REG_WSI_CMD), rd(CCPM_REG_WSIM_CTL));
    delay_ms(1);
    if (++polls % 6) continue;
    if (recoveries == 5) return ccpm_rf_xo_fail(saved_cmd);
    // The issue bit is lowered across the recovery and raised after it, which issues the command
    // word still held in its register once more.
    wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~WSI_CMD_ISSUE);
    if (++recoveries >= 4) {
      wr(CCPM_REG_WSIM_CTL, rd(CCPM_REG_WSIM_CTL) | WSIM_ALT);
      alt_set = true;
    }
    ccpm_pmm_wsi_err_recovery();
    wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) | WSI_CMD_ISSUE);
  }
  uint32_t stat = rd(CCPM_REG_SYS_STAT1);
  // The type is the low two bits, so 0 to 3; bit 2 of the same word is only logged.
  uint32_t xo_type = stat & 3;
  CCPM_LOG("ccpm_rf_xo_enable: SYS_STAT1 0x%x xo_type %d", stat, xo_type);
  if (stat & 4) CCPM_LOG("CLK_SEL_VALID is set!!!");
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~WSI_CMD_ISSUE);

  ccpm_wsi_issue(0x403);
  if (!ccpm_wsi_wait_cmd_done()) return ccpm_rf_xo_fail(saved_cmd);
  CCPM_LOG("ccpm_rf_xo_enable: SYS_STAT1 0x%x", rd(CCPM_REG_SYS_STAT1));
  ccpm_wsi_issue(0x40a);
  if (!ccpm_wsi_wait_cmd_done()) return ccpm_rf_xo_fail(saved_cmd);
  CCPM_LOG("ccpm_rf_xo_enable: xo_settle_time %d", rd(CCPM_REG_SYS_STAT1) & 0xff);
  wr(CCPM_REG_WSI_CMD, rd(CCPM_REG_WSI_CMD) & ~(WSI_CMD_ISSUE | 4u));
  // The settle value is written before bit 3 of the control register is pulsed for 100 us; the
  // mask 0x17 leaves that bit out, so the second write ends the pulse.
  wr(CCPM_REG_XO_SETTLE_VAL, 1500);
  wr(CCPM_REG_XO_SETTLE_CTL, (rd(CCPM_REG_XO_SETTLE_CTL) & 0x17) | 8);
  delay_us(100);
  wr(CCPM_REG_XO_SETTLE_CTL, rd(CCPM_REG_XO_SETTLE_CTL) & 0x17);
  delay_ms(7);
  CCPM_LOG("ccpm_rf_xo_enable: Done!!!");
  wr(CCPM_REG_PMM_CLKGATE, saved_gate);
  if (!plat_mode_1_or_21()) {
    wr(CCPM_REG_WLAN1_WSI_DATA_PAD, (rd(CCPM_REG_WLAN1_WSI_DATA_PAD) & ~0x7cc8fccfu) | 4);
    wr(CCPM_REG_WLAN1_WSI_CLK_PAD, (rd(CCPM_REG_WLAN1_WSI_CLK_PAD) & ~0x7cc8fccfu) | 4);
  }
  // WSIM_ALT is removed only if the retry loop above set it, so a bit that was already on
  // beforehand stays on.
  if (alt_set) wr(CCPM_REG_WSIM_CTL, rd(CCPM_REG_WSIM_CTL) & ~WSIM_ALT);
  return xo_type;
}

// ---- PLL ---------------------------------------------------------------------------------
static void ccpm_cfg_xo_settle_tmr_csr(bool enable) {
  // The mask 0x17 excludes bit 3, so one read serves both directions: enabling adds the bit and
  // waits 100 us, disabling writes the value without it. Bring-up holds the bit from before the
  // PLL set-up until after the lock.
  uint32_t v = rd(CCPM_REG_XO_SETTLE_CTL) & 0x17;
  wr(CCPM_REG_XO_SETTLE_CTL, enable ? v | 8 : v);
  if (enable) delay_us(100);
}

// Each delay occupies the low 16 bits of its register, so larger values would be cut off; the
// upper halves are preserved.
static void ccpm_srpll_set_delays(const ccpm_pll_tbl& p) {
  wr(CCPM_REG_SRPLL_BYPASS, (rd(CCPM_REG_SRPLL_BYPASS) & 0xffff0000u) | (p.bypass_time & 0xffff));
  wr(CCPM_REG_SRPLL_RESET, (rd(CCPM_REG_SRPLL_RESET) & 0xffff0000u) | (p.reset_time & 0xffff));
  wr(CCPM_REG_SRPLL_OUT_DIS, (rd(CCPM_REG_SRPLL_OUT_DIS) & 0xffff0000u) | (p.out_dis_time & 0xffff));
  wr(CCPM_REG_SRPLL_XO_TYPE, (rd(CCPM_REG_SRPLL_XO_TYPE) & 0xffff0000u) | kXoTypeUsed);
}

static void ccpm_srpll_config(ccpm_mgr_ctxt* ctxt, const ccpm_pll_tbl& p) {
  // The mode register is zeroed first, so the PLL's control and L registers change while none of
  // its mode bits is set; ccpm_pll_enable raises them afterwards.
  wr(CCPM_REG_PLL_MODE, 0);
  wr(CCPM_REG_PLL_USER_CTL, p.user_ctl);
  CCPM_LOG("ccpm_srpll_config: user ctl 0x%x", p.user_ctl);
  wr(CCPM_REG_PLL_CONFIG_CTL, p.config_ctl);
  CCPM_LOG("ccpm_srpll_config: config ctl 0x%x", p.config_ctl);
  wr(CCPM_REG_PLL_TEST_CTL, p.test_ctl);
  CCPM_LOG("ccpm_srpll_config: test ctl 0x%x", p.test_ctl);
  wr(CCPM_REG_PLL_L_VAL, p.l_val);
  CCPM_LOG("ccpm_srpll_config: L value 0x%x", p.l_val);
  // The variants differ in how the fractional part is given: 15 leaves it untouched, 9 takes m 0
  // over n 1, and the others take alpha, which is 0 in kPllDefault. No fraction is added to the L
  // value in the latter two cases.
  if (ctxt->hw_variant == 15) return;
  if (ctxt->hw_variant == 9) {
    wr(CCPM_REG_PLL_M, 0);
    wr(CCPM_REG_PLL_N, 1);
  } else {
    wr(CCPM_REG_PLL_ALPHA, p.alpha);
  }
}

// Returns true when the PLL locked within 5 attempts.
static bool ccpm_pll_enable(ccpm_mgr_ctxt* ctxt) {
  // Variant 9 reports the lock in bit 16 of the mode register, the others in bit 31.
  const uint32_t lock = ctxt->hw_variant == 9 ? 1u << 16 : 1u << 31;
  for (uint32_t attempt = 1; attempt <= 5; ++attempt) {
    // Bits 1, 2 and 0 go up one at a time with a pause after each, and a failed attempt takes them
    // down in reverse, bit 0 first. One attempt polls for about 200 ms, so five failures take
    // roughly a second.
    wr(CCPM_REG_PLL_MODE, rd(CCPM_REG_PLL_MODE) | 2);
    delay_us(20);
    wr(CCPM_REG_PLL_MODE, rd(CCPM_REG_PLL_MODE) | 4);
    delay_us(50);
    wr(CCPM_REG_PLL_MODE, rd(CCPM_REG_PLL_MODE) | 1);
    delay_us(50);
    for (uint32_t i = 0; i < 200; ++i) {
      if (rd(CCPM_REG_PLL_MODE) & lock) {
        CCPM_LOG("ccpm_pll_enable: pll lock went through ");
        return true;
      }
      delay_ms(1);
    }
    CCPM_LOG("ccpm_pll_enable: PLL lock failed iteration %x", attempt);
    wr(CCPM_REG_PLL_MODE, rd(CCPM_REG_PLL_MODE) & ~1u);
    delay_us(10);
    wr(CCPM_REG_PLL_MODE, rd(CCPM_REG_PLL_MODE) & ~6u);
    delay_us(10);
  }
  // Reached only after five failures: the reference generator's registers are rewritten, then the
  // state machines are logged five times 100 us apart. The caller asserts on the false result.
  wr(CCPM_REG_REF_CFG_RCGR, (rd(CCPM_REG_REF_CFG_RCGR) & 0x110000) | 0x401);
  wr(CCPM_REG_REF_CMD_RCGR, (rd(CCPM_REG_REF_CMD_RCGR) & 0x80000012) | 1);
  CCPM_LOG("ccpm_pll_enable: REF_CMD_RCGR 0x%x REF_CFG_RCGR 0x%x", rd(CCPM_REG_REF_CMD_RCGR), rd(CCPM_REG_REF_CFG_RCGR));
  for (int i = 0; i < 5; ++i) {
    ccpm_dump_sr_status();
    delay_us(100);
  }
  return false;
}

// ---- bring-up ------------------------------------------------------------------------------
uint32_t ccpm_pfal_orisca_clk_init(ccpm_mgr_ctxt* ctxt) {
  if (!ctxt) return 1;
  for (const ccpm_branch& br : kGlobalBr) ccpm_rcgr_root_clks_init(ctxt, &br, true);
  uint32_t old = hwio_abs_read32(CCPM_ABS_TORQ_RESTART);
  // Clearing bit 0 releases the subsystem from reset, so the global branches above must already be
  // on.
  hwio_abs_write32(CCPM_ABS_TORQ_RESTART, old & ~1u);
  CCPM_LOG("ccpm_pfal_orisca_clk_init: torq_restart 0x%x --> 0x%x", old, hwio_abs_read32(CCPM_ABS_TORQ_RESTART));
  delay_us(200);
  ccpm_check_hw_reset_status();
  ccpm_dump_sr_status();
  ccpm_enable_gdscr_power_domain(ctxt, &kCssDomain);

  if (ccpm_rf_xo_enable(ctxt) == CCPM_XO_FAIL) {
    // The flag tells an oscillator failure from the null context case, which returns 1 as well.
    // The successful end of this function clears it.
    ctxt->xo_fail = 1;
    return 1;
  }
  ccpm_cfg_xo_settle_tmr_csr(true);

  ccpm_pll_tbl pll = kPllDefault;
  const ccpm_xo_row* row = nullptr;
  // The marker row ends the search before it can match. Should no row fit, the defaults stay in
  // use, with L value 25 and all three times 0.
  for (const ccpm_xo_row& r : kXoTable) {
    if (r.xo_type == kXoTableEnd) break;
    if (r.xo_type == kXoTypeUsed) row = &r;
  }
  if (!row) {
    CCPM_LOG("No match found in xo type and L value table. setting to default : %d", pll.l_val);
  } else {
    pll.l_val = row->l_val;
    pll.bypass_time = row->bypass_time;
    pll.reset_time = row->reset_time;
    pll.out_dis_time = row->out_dis_time;
    CCPM_LOG("Updating PLL lvalue to : 0x%x, up_bypass_time: 0x%x, up_out_dis_time: 0x%x, up_reset_time:%x", pll.l_val,
             pll.bypass_time, pll.out_dis_time, pll.reset_time);
  }
  ccpm_srpll_set_delays(pll);
  ccpm_srpll_config(ctxt, pll);
  if (!ccpm_pll_enable(ctxt)) {
    CCPM_LOG("PLL lock failed");
    platform_check_wlan_rails_status();
    A_ASSERT_FAIL();
  }
  ccpm_cfg_xo_settle_tmr_csr(false);
  // The output bit is set only after the lock; the generators programmed further down come later
  // still.
  wr(CCPM_REG_PLL_960_OUT, rd(CCPM_REG_PLL_960_OUT) | (1u << 16));

  if (ctxt->hw_variant == 8) {
    ctxt->velor = 1;
    CCPM_LOG("ccpm_pfal_orisca_clk_init: velor variant");
  }
  // Variant 0 is an unrecognised version. It gets through the oscillator and PLL steps and stops
  // here, before the remaining domain and clocks are set up.
  A_ASSERT(ctxt->hw_variant != 0);
  if (ctxt->velor && kDbgDomain.kind == 2)
    CCPM_LOG("ccpm_pfal_orisca_clk_init: Skipping WLAN2/PHY2 GDSC");
  else
    ccpm_enable_gdscr_power_domain(ctxt, &kDbgDomain);
  CCPM_LOG("ccpm_pfal_orisca_clk_init: number of clocks:%d", kNumRcgs);
  // All sources and dividers are set in this first loop and the branches are opened in the second,
  // so no branch is enabled ahead of its generator's configuration. The velor skip concerns kinds
  // 2 and 4, which no row of kRcgs has at present.
  for (const ccpm_rcg& rcg : kRcgs) {
    if (ctxt->velor && (rcg.kind == 2 || rcg.kind == 4)) {
      CCPM_LOG("ccpm_pfal_orisca_clk_init: Skipping WLAN2/PHY2 GDSC");
      continue;
    }
    ccpm_set_clk_mux_source(ctxt, &rcg);
  }
  for (const ccpm_rcg& rcg : kRcgs)
    for (uint32_t i = 0; i < rcg.num_branches; ++i) ccpm_rcgr_root_clks_init(ctxt, &rcg.branches[i], false);
  ctxt->xo_fail = 0;
  return 0;
}

// ---- clock restore and recipes -----------------------------------------------------------
// The restore, the recipe and the RFACTRL bus reach the registers through the
// register window that platform start-up mapped: the window primitives are
// relative to that base, so `base` only names the window they work on.
static void ccpm_clk_set_rcg(uint32_t cmd_rcgr, uint32_t sel, uint32_t div) {
  // Writes the whole configuration register, where bring-up changes only two fields: select 2 with
  // divider 3 gives exactly 0x203.
  hwio_write32(cmd_rcgr + 4, (sel & 7) << 8 | (div & 31));
  uint32_t keep = hwio_read32(cmd_rcgr) & 0x80000012;
  // Bit 0 is raised and then dropped again, with bits 1, 4 and 31 carried over from the read.
  hwio_write32(cmd_rcgr, keep | 1);
  hwio_write32(cmd_rcgr, keep);
}

static void ccpm_clk_cfg_rcgs(uint32_t mode) {
  // Mode 4 changes nothing. Modes 0 to 2 rewrite the generators and then the branches, and the
  // remaining modes rewrite the branches alone.
  if (mode == 4) return;
  if (mode <= 2) {
    const struct {
      // The mode affects only the first generator, whose divider field is 23 in mode 1 and 11 in
      // modes 0 and 2. Selects are given directly here, without kSrcMap.
      uint32_t reg, sel, div;
    } rcgs[] = {{0x1d603c, 2, mode == 1 ? 23u : 11u}, {0x1d1030, 2, 3}, {0x1d201c, 2, 3}, {0x1d602c, 4, 1},
                {0x1d60e8, 2, 3}, {0x1d307c, 1, 1}, {0x1d6014, 6, 1}, {0x1d3014, 2, 7}};
    for (const auto& r : rcgs) ccpm_clk_set_rcg(r.reg, r.sel, r.div);
  }
  for (const ccpm_rcg& rcg : kRcgs) {
    for (uint32_t i = 0; i < rcg.num_branches; ++i) {
      const ccpm_branch& br = rcg.branches[i];
      // Bits 2 and 31 are always carried over, and bits 4 to 14 too where the branch has a
      // divider. A divided branch reading 0x111 is therefore written back as 0x111.
      uint32_t keep = 0x80000004u | (br.div ? 0x7ff0u : 0);
      hwio_write32(br.reg, (hwio_read32(br.reg) & keep) | 1);
    }
  }
}

void ccpm_clk_restore(uintptr_t, uint32_t mode) { ccpm_clk_cfg_rcgs(mode); }

// A fixed list of register writes whose order is part of the recipe. Some registers are visited
// twice, such as 0x80014, which is zeroed early and given bit 13 later, so lines cannot be sorted
// by address or merged.
void ccpm_auto_seq_config(uintptr_t) {
  auto r = [](uint32_t off) { return hwio_read32(off); };
  auto w = [](uint32_t off, uint32_t v) { hwio_write32(off, v); };
  w(0x1d602c, (r(0x1d602c) & 0x80000011) | 2);
  w(0x2f082c, 539);
  w(0x2f0830, 500000);
  w(0x2f085c, (r(0x2f085c) & 0xfff) | 0x1000);
  w(0x8009c, (r(0x8009c) & 0x8000000e) | 1);
  delay_us(90);
  // The bits are raised in four separate writes: 0 to 3, 4 to 7, then 30, then 31. One combined
  // write would lose that order.
  w(0x2f00ec, r(0x2f00ec) | 0xf);
  w(0x2f00ec, r(0x2f00ec) | 0xf0);
  w(0x2f00ec, r(0x2f00ec) | (1u << 30));
  w(0x2f00ec, r(0x2f00ec) | (1u << 31));
  w(0x800d0, 0x23 | (r(0x800d0) & 0xdc));
  w(0x800c0, 0xff);
  w(0x80014, 0);
  w(0x24d044, 0x80000000);
  w(0x250088, r(0x250088) & ~3u);
  w(0x2c006c, r(0x2c006c) & 1);
  w(0x2c106c, r(0x2c106c) & 1);
  w(0x2f007c, r(0x2f007c) & 2);
  w(0x80164, r(0x80164) & 0x6030000);
  w(0x80080, (r(0x80080) & 0x1fff03fe) | 1);
  w(0x2f0804, (r(0x2f0804) & 0xf0003eff) | 0x100);
  w(0x1d7098, 0x4000);
  w(0x1d70b0, 0x4000);
  w(0x2f0808, (r(0x2f0808) & 0xffff0000u) | 0x12c);
  w(0x80070, (r(0x80070) & 0xf) | 0x10);
  w(0x800e4, (r(0x800e4) & 0x7fffff77) | 8);
  w(0x800fc, 0x5082);
  w(0x80100, 0x12ab8fad);
  w(0x800e8, 0x5082);
  w(0x800ec, 1);
  w(0x80014, (r(0x80014) & 0x4d090) | 0x2000);
  w(0x2f0048, 0xf);
  w(0x80264, r(0x80264) & 0xff);
  w(0x80160, (r(0x80160) & 1) | 2);
  w(0x800b8, (r(0x800b8) & 0xffff0000u) | 0x1f);
  w(0x80098, r(0x80098) & 0xffff0006);
  w(0x800bc, 0x10);
  // In these loops 0x80003005 keeps bits 0, 2, 12, 13 and 31, and the rest is replaced by the
  // value of the group. A register reading 0x80000001 becomes 0x80000111 in this one, and bit 0 is
  // never changed.
  for (uint32_t off : {0x1d1008u, 0x1d1014u, 0x1d2010u}) w(off, 0x110 | (r(off) & 0x80003005));
  for (uint32_t off : {0x1d300cu, 0x1d301cu, 0x1d3024u}) w(off, r(off) & 0x80003005);
  for (uint32_t off : {0x1d3038u, 0x1d3040u}) w(off, (r(off) & 0x80003005) | 0x100);
  w(0x1d3048, (r(0x1d3048) & 0x80003005) | 0x200);
  for (uint32_t off : {0x1d3050u, 0x1d3058u, 0x1d3060u, 0x1d3068u}) w(off, r(off) & 0x80003005);
}

static void ccpm_rfactrl_bus_ch_init(uint32_t ch) {
  hwio_write32(ch + CCPM_RFA_BUS_CFG, 0x010006a7);
  hwio_write32(ch + CCPM_RFA_BUS_58, 0x87fff);
  hwio_write32(ch + CCPM_RFA_ARB_STATUS, hwio_read32(ch + CCPM_RFA_ARB_STATUS) & 1);
  // The start write follows the configuration. The loop after it is bounded by 5000 reads, not by
  // time, and returns in the same way whether or not the busy bit cleared.
  hwio_write32(ch + CCPM_RFA_START, 1);
  for (uint32_t i = 0; i < 5000 && (hwio_read32(ch + CCPM_RFA_ARB_STATUS) & 1); ++i) {
  }
}

void ccpm_pwr_ctrl_blocks_init(uintptr_t base, uint32_t flag) { ccpm_rfactrl_bus_config(base, flag); }

void ccpm_rfactrl_bus_config(uintptr_t, uint32_t ch1_off) {
  ccpm_rfactrl_bus_ch_init(CCPM_REG_RFACTRL_CH0);
  const uint32_t ch1 = CCPM_REG_RFACTRL_CH1;
  // Zero sets up channel 1 like channel 0; any other value instead clears bit 0 and bits 25 to 31
  // of its configuration and does not start it.
  if (!ch1_off)
    ccpm_rfactrl_bus_ch_init(ch1);
  else
    hwio_write32(ch1 + CCPM_RFA_BUS_CFG, hwio_read32(ch1 + CCPM_RFA_BUS_CFG) & ~0xfe000001u);
}
