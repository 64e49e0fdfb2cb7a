// Interim definition of the WMAC context's reset time freeze that the MAC
// reset calls, until the WMAC context lands.
#include "whal/interim.h"
#include "whal/whal_main.h"

// Stands in for the WMAC reset time freeze: no low-power context yet, so nothing is frozen.
void whal_wmac_reset_time_freeze(whal_mac_ctx*, uint32_t) {}
