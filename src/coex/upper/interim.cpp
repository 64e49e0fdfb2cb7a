// Interim definitions of the upper coexistence layer, until it lands.
#include "coex/upper/coex_api.h"

// Stands in for the coexistence set-up: no coexistence state yet.
void wlan_coex_init(wlan_dev*) {}
