// Interim definitions of the coexistence hardware layer, until it lands.
#include "coex/whal/whal_coex.h"

// Stands in for the MCI and GPM state of the coexistence link: none yet.
void whal_mci_gpm_init(void) {}
