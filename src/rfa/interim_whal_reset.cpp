// Interim definition of the RF front-end's antenna-switch log, until the RF
// chip drivers land.
#include "rfa/interim.h"

#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

WLAN_BSS uint32_t interim_rfa_ant_switch_logs;

// Stands in for the antenna-switch log: counted.
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void) { ++interim_rfa_ant_switch_logs; }
