// Interim definitions of the MAC hardware abstraction, until it lands.
#include "whal/interim.h"

#include "os/wlan_data.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_reg.h"

// Stands in for the power-domain register recipe (no registers of its own yet).
void whal_css_init_recipe(void) {}

// Stand in for the state set-up of the MAC modules not built yet
// (ranging, power-domain recipe, power sequences): nothing is kept yet.
void whal_rtt_state_clear(void) {}
void whal_css_recipe_state_clear(void) {}
void whal_power_seq_state_clear(void) {}
void whal_power_config_defaults(void) {}

// Stands in for the power manager's MAC state: the status word's state bits.
uint32_t whal_pmm_get_mac_state(whal_mac_ctx* mac) {
  return whal_rd(wlan_hwio_base + (mac->mac_id ? 0x2f0844u : 0x2f0814u)) & 0x7fff;
}
