// The upper MAC's device context.
#pragma once

// Creates the device context (once; a second call reuses it) and registers
// the device's view with the WMI event builders. Run by the WLAN stack start.
void wlan_dev_init(void);
