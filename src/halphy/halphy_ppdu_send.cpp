// The lower MAC's services to the PHY layer, installed by its transmit
// attach: the PHY-generated frame request and the memory-DPD busy flag.
#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS halphy_tx_frame_request_fn halphy_tx_frame_request_hook;
WLAN_BSS uint32_t (*halphy_mem_dpd_busy_hook)(void);
