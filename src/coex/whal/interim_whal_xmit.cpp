// Interim definition of the coexistence power cap that the PPDU rate series
// of the MAC hardware abstraction applies, until coexistence lands.
#include "coex/whal/whal_coex.h"

// Stands in for the coexistence power cap: no cap.
int32_t whal_coex_tx_power_limit(uint32_t, uint32_t, int32_t power) { return power; }
