// Interim definitions of the MAC hardware abstraction, until it lands.
#include "whal/interim.h"

#include "os/wlan_data.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_reg.h"

// Stands in for the power-domain register recipe (no registers of its own yet).
void whal_css_init_recipe(void) {}

// Stand in for the state set-up of the power-domain recipe: nothing is kept yet.
void whal_css_recipe_state_clear(void) {}
