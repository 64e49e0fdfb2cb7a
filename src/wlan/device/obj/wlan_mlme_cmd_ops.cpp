// The record of the device's handlers for the MLME's internal commands.
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"

#include "os/wlan_data.h"

WLAN_BSS const wlan_mlme_cmd_ops* g_wlan_mlme_cmd_ops;

void wlan_mlme_cmd_register(const wlan_mlme_cmd_ops* ops) { g_wlan_mlme_cmd_ops = ops; }
