// RF companion chip drivers: the calls the platform makes into them.
#pragma once
#include <stdint.h>

// The RF chip id (0x4001, 0x4002, 0x4007, 0x4019, ...) cached by the driver.
uint32_t halphy_rfa_config_device_GetChipId(void);
// Logs the RF chip's front-end antenna-switch configuration (after each MAC reset).
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void);
// Reads `count` efuse words of the RF chip from `address` into `out`: 0,
// or 0xdeadc0de when the chip's driver has no efuse read.
uint32_t halphy_rfa_efuse_Read(uint32_t address, uint32_t* out, uint32_t count);
// Configuration operation 10 of the RF chip, the chain operation (chain
// bit, value): false when the chip's driver has none.
bool halphy_rfa_config_chain_op(uint32_t chain_bit, uint32_t value);
// Configuration operation 15 of the RF chip, the chip reset: false when the
// chip's driver has none.
bool halphy_rfa_config_chip_reset(void);
// The RF chip revision, read once and cached by the driver.
uint32_t halphy_rfa_config_device_GetChipRev(void);
