// Registers of the WLAN subsystem that the platform code touches: window
// offsets (PLAT_WIN_*) and absolute platform addresses (PLAT_REG_*). The RF
// companion chip's words it touches keep their names in os/rfa_regs.h.
#pragma once
#include <stdint.h>

// Window offsets.
enum : uint32_t {
  PLAT_WIN_SR_STATE = 0x20008,         // bit 3: WLAN core out of reset
  PLAT_WIN_SHADOW_BASE = 0x22000,      // 24 shadow registers, 4 apart
  PLAT_WIN_SR_CTL = 0x22060,           // sleep/wake control: bit 0 sleep request, bit 1 wake trigger
  PLAT_WIN_BUS_CFG = 0x22064,
  PLAT_WIN_PMM_SR_LSB = 0x22068,       // bit 23: core asleep
  PLAT_WIN_PMM_SR_MSB = 0x2206c,
  PLAT_WIN_AON_SR_LSB = 0x22070,
  PLAT_WIN_AON_SR_MSB = 0x22074,
  PLAT_WIN_HW_VERSION = 0x80000,
  PLAT_WIN_TEST_BUS_SEL = 0x80040,
  PLAT_WIN_TEST_BUS_OUT = 0x80044,
  PLAT_WIN_WSI_CMD = 0x800e0,          // bit 31 busy, bit 5 issue
  PLAT_WIN_WSI_CMD_WORD = 0x800f0,
  PLAT_WIN_SR_REQ = 0x80120,           // bit 16 request, bits 26/27 acknowledged
  PLAT_WIN_WLAN1_WSI_CLK_PAD = 0x80194,
  PLAT_WIN_CLK_SRC_LOCK = 0x180250,
  PLAT_WIN_CSS_GDSC = 0x1d7098,        // bit 31: domain powered
  PLAT_WIN_CLK_GATE_CFG = 0x1d6f10,
  PLAT_WIN_DBG_PAD_CTL = 0x1d301c,     // six debug pad-control registers, 4 apart
  PLAT_WIN_READY_SIG0 = 0x294088,
  PLAT_WIN_READY_SIG1 = 0x29408c,
};

// Ready values of the two signature registers.
enum : uint32_t { PLAT_READY_SIG0 = 0x5A5A0001u, PLAT_READY_SIG1 = 0xA5A50002u };
// Unlock word that goes with a WSI command.
enum : uint32_t { PLAT_WSI_UNLOCK = 0xC0DE0000u };

// Absolute platform registers.
constexpr uintptr_t PLAT_REG_GCC_AHB_S0 = 0xA0144000u;
constexpr uintptr_t PLAT_REG_GCC_AXI_M = 0xA0144004u;
constexpr uintptr_t PLAT_REG_GCC_ECAHB = 0xA0144008u;
constexpr uintptr_t PLAT_REG_GCC_SHDREG = 0xA014400Cu;
constexpr uintptr_t PLAT_REG_GCC_AT = 0xA0144010u;
constexpr uintptr_t PLAT_REG_GCC_APB = 0xA0144014u;
constexpr uintptr_t PLAT_REG_SHADOW_CTRL = 0xA0144F00u;
constexpr uintptr_t PLAT_REG_TCSR_HALTREQ = 0xA1372000u;
constexpr uintptr_t PLAT_REG_TCSR_HALTACK = 0xA1372004u;
constexpr uintptr_t PLAT_REG_TCSR_IDLE = 0xA1372008u;
constexpr uintptr_t PLAT_REG_SOC_CFG = 0xA0780130u;
constexpr uintptr_t PLAT_REG_CHIP_CFG = 0xA13C8000u;
constexpr uintptr_t PLAT_REG_AON_CFG = 0xA5650000u;
constexpr uintptr_t PLAT_REG_TORQ_RESTART = 0xA56C0000u;

constexpr uint32_t PLAT_SW_CTRL_GPIO = 69;
