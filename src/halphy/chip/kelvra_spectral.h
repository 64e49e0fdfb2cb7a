// The spectral-scan registers of the baseband chip: the scan control (PHY
// 0x194: bit 0 enable/running, bit 1 the active trigger, bits 2-3 and 28),
// the scan enable (0x1c4 bit 0), the scan configuration with its count
// field (0x1cc bits 23-31), and the baseband watchdog (BB_WATCHDOG_CTRL_1
// and _2), which a running scan replaces and a reset restores.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_SPECTRAL_CTRL_REG = 0x194,
  HALPHY_SPECTRAL_ENABLE_REG = 0x1c4,
  HALPHY_SPECTRAL_CFG_REG = 0x1cc,
};

// 1 when the scan control register's bit 0 is set (also while register
// access is refused, when the read gives 0xdeadbeef).
uint32_t halphy_spectral_device_IsRunning(const halphy_phy_handle* phy);
// Prepares the control and configuration registers for a scan and saves
// the configuration's count field in the record.
void halphy_spectral_device_Config(halphy_phy_handle* phy, halphy_spectral_rec* rec);
// Saves the watchdog registers in the record and programs the scan's values.
void halphy_spectral_device_SaveAndProgram(halphy_phy_handle* phy, halphy_spectral_rec* rec);
// Writes the saved watchdog values back.
void halphy_spectral_device_RestoreRegs(halphy_phy_handle* phy, halphy_spectral_rec* rec);
// Sets the active trigger (PHY 0x194 bit 1; bits 2, 3 and 28 cleared).
void halphy_spectral_device_SetActive(uint32_t phy_regs);
