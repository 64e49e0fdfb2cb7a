// Calls of the platform into subsystems that are not built yet; each is
// defined in interim.cpp until its owner lands (the owner's header then
// declares it and these declarations go).
#pragma once
#include <stdint.h>

// RF companion chip drivers: the RF chip id (0x4001, 0x4002, 0x4007, 0x4019, ...).
uint32_t halphy_rfa_config_device_GetChipId(void);
// Power management: one-time register recipe of the WLAN core power domain.
void whal_css_init_recipe(void);

// Chip id that the interim RF-chip call reports (tests set it; 0 until set).
extern uint32_t interim_rfa_chip_id;
