// The global hook of the PHY-driven send: the transmit path of the lower
// MAC installs its handler here (and in each PHY's state) at its attach.
#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS halphy_ppdu_send_fn halphy_ppdu_send_hook;
WLAN_BSS halphy_tx_frame_request_fn halphy_tx_frame_request_hook;
WLAN_BSS uint32_t (*halphy_mem_dpd_busy_hook)(void);
