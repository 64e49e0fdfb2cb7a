// Test control of the device-access stand-in (devices by id) and the PMIC
// register interface.
#pragma once
#include <cstdint>

namespace sim {

// Chip information (default SoC identity 417).
void dal_set_soc_id(uint32_t soc_id);
// Platform information (default type 0, version 0).
void dal_set_platform_info(uint32_t platform, uint32_t version);
// Absent devices fail DAL_DeviceAttach (default: all present).
void dal_set_present(uint32_t device_id, bool present);
// GPIO input levels (default 0) and failure injection of the two GPIO calls.
void dal_set_gpio(uint32_t pin, uint32_t level);
void dal_gpio_fail(bool config_fails, bool read_fails);
uint32_t dal_gpio_reads();

// PMIC registers (default 0) and failure injection of every read.
void pmic_set_reg(uint32_t slave_id, uint16_t addr, uint8_t value);
void pmic_fail(bool fails);
uint32_t pmic_reads();

}  // namespace sim
