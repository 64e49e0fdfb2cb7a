// What the board-data transmit power code calls of transmit power control:
// the board TPC operation that gives the power-calibration table offset of
// the band, and the chip TPC status dump.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// The power-calibration table value of the channel's band, written to *out.
void halphy_tpc_device_SetPowerCalTable(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t* out);
// Logs the TPC status registers of the phy.
void halphy_tpc_device_DumpTpcStatus(halphy_phy_handle* phy);
