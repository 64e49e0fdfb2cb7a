// WLAN clock bring-up: registers of the WLAN block reached through the
// platform's fixed mapping, the PLL, root clock generator and branch tables.
#pragma once
#include <stdint.h>

// Window offsets of the clock bring-up registers.
enum : uint32_t {
  CCPM_REG_SR_STATE = 0x20008,
  CCPM_REG_PMM_SR_LSB = 0x22068,
  CCPM_REG_PMM_SR_MSB = 0x2206c,
  CCPM_REG_AON_SR_LSB = 0x22070,
  CCPM_REG_AON_SR_MSB = 0x22074,
  CCPM_REG_HW_VERSION = 0x80000,
  CCPM_REG_PMM_CLKGATE = 0x80014,
  CCPM_REG_WSI_RECOVERY = 0x80018,
  CCPM_REG_PMM_SPARE_OUT = 0x80064,
  CCPM_REG_XO_SETTLE_VAL = 0x8006c,
  CCPM_REG_XO_SETTLE_CTL = 0x80070,
  CCPM_REG_SRPLL_BYPASS = 0x80084,
  CCPM_REG_SRPLL_RESET = 0x80088,
  CCPM_REG_SRPLL_OUT_DIS = 0x8008c,
  CCPM_REG_SRPLL_XO_TYPE = 0x80090,
  CCPM_REG_WSI_CMD = 0x800e0,
  CCPM_REG_WSIM_CTL = 0x800e4,
  CCPM_REG_WSI_CMD_WORD = 0x800f0,
  CCPM_REG_SYS_STAT1 = 0x800f8,
  CCPM_REG_COEX_WSI_CLK_PAD = 0x8014c,
  CCPM_REG_COEX_WSI_DATA_PAD = 0x80150,
  CCPM_REG_PLL_960_OUT = 0x80168,
  CCPM_REG_WLAN1_WSI_CLK_PAD = 0x80194,
  CCPM_REG_WLAN1_WSI_DATA_PAD = 0x80198,
  CCPM_REG_WLAN2_WSI_CLK_PAD = 0x801b0,
  CCPM_REG_WLAN2_WSI_DATA_PAD = 0x801b4,
  CCPM_REG_RF_XO_PAD_CTL = 0x80260,
  CCPM_REG_PLL_MODE = 0x1d0000,
  CCPM_REG_PLL_L_VAL = 0x1d0004,
  CCPM_REG_PLL_ALPHA = 0x1d0008,
  CCPM_REG_PLL_USER_CTL = 0x1d000c,
  CCPM_REG_PLL_CONFIG_CTL = 0x1d0010,
  CCPM_REG_PLL_TEST_CTL = 0x1d0014,
  CCPM_REG_PLL_M = 0x1d0018,
  CCPM_REG_PLL_N = 0x1d001c,
  CCPM_REG_REF_CMD_RCGR = 0x1d602c,
  CCPM_REG_REF_CFG_RCGR = 0x1d6030,
  CCPM_REG_VDD_TORQ_CSS = 0x1d7098,
  CCPM_REG_VDD_TORQ_DBG = 0x1d70a4,
  CCPM_REG_RFACTRL_GDSCR = 0x1d70c8,
  CCPM_REG_RFACTRL_CBCR = 0x1d60e0,
  CCPM_REG_RFACTRL_APB_CBCR = 0x1d60cc,
  CCPM_REG_RFACTRL_CH0 = 0x2c0000,
  CCPM_REG_RFACTRL_CH1 = 0x2c1000,
  CCPM_REG_RFACTRL_WSI_STATUS = 0x281008,
};
// RFACTRL bus channel registers (from the channel base).
constexpr uint32_t CCPM_RFA_BUS_CFG = 0;
constexpr uint32_t CCPM_RFA_BUS_STATUS = 4;
constexpr uint32_t CCPM_RFA_BUS_ERR = 8;
constexpr uint32_t CCPM_RFA_BUS_58 = 0x58;
constexpr uint32_t CCPM_RFA_ARB_STATUS = 0x60;
constexpr uint32_t CCPM_RFA_START = 0x68;

// Absolute registers.
constexpr uintptr_t CCPM_ABS_TORQ_RESTART = 0xA56C0000u;
constexpr uintptr_t CCPM_ABS_AON_CFG = 0xA5650000u;
constexpr uintptr_t CCPM_ABS_GCC_BASE = 0xA0144000u;
constexpr uintptr_t CCPM_ABS_CHIP_CFG = 0xA13C8000u;

// XO start result on failure.
constexpr uint32_t CCPM_XO_FAIL = 5;
// Upper bound of each WSI wait that the hardware sequence leaves open: polls, 1 ms apart.
constexpr uint32_t CCPM_WSI_WAIT_MAX_MS = 100;

// Hardware variant of the clock bring-up (from the version word).
uint32_t ccpm_hw_variant_of(uint32_t version);
