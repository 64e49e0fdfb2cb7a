// Interim definitions of the parts of the platform that are not built yet.
#include "platform/interim.h"

#include "os/wlan_data.h"

WLAN_PERSIST interim_platform_counts interim_platform_calls;

// Stands in for the WLAN-service server stop.
void wls_server_stop(void) { ++interim_platform_calls.wls_stop; }
