// MAC hardware abstraction: the calls the platform's restart path makes.
#pragma once
#include <stdint.h>

// Enables (1) or disables (0) the receive rings of MAC `mac`; 0 on success.
int whalSetRxRingsEnable(uint32_t mac, uint32_t enable);
// Waits until the MAC trace of `mac` is idle; 0 on success.
int whal_debug_wait_trace_idle(uint32_t mac);
// 1 when the power state of MAC `mac` allows register access (its
// power-management state, WMAC state, MAC power register and the PHY's
// power-management clock), else 0.
uint32_t whal_mac_reg_access_allowed(uint32_t mac);
// One-time register recipe of the WLAN core power domain.
void whal_css_init_recipe(void);
