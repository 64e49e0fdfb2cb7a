// Interim definitions of the PHY layer's calls made by the WMAC sleep and
// wake recipes, until the PHY layer lands.
#include "halphy/halphy_api.h"

// Stands in for board-data operation 60: the board data has none.
bool halphy_bdf_op_rssi_offset(halphy_phy_handle*, uint32_t, const halphy_chan_rec*, int8_t*) { return false; }
