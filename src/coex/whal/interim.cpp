// Interim definitions of the coexistence hardware layer, until it lands.
#include "coex/whal/whal_coex.h"

#include "os/wlan_data.h"

WLAN_BSS uint8_t* whal_mci_gpm_state;
WLAN_BSS static uint8_t interim_mci_gpm_block[WHAL_MCI_GPM_STATE_BYTES];

// Stands in for the MCI and GPM state of the coexistence link: a cleared
// state (the MCI interface serves MAC 0), no GPM ring.
void whal_mci_gpm_init(void) { whal_mci_gpm_state = interim_mci_gpm_block; }
