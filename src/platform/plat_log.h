// Diag text messages of the platform code (subsystem WLAN, printf-style).
#pragma once
#include "os/wlan_log.h"

#define PLAT_LOG(...) WLAN_LOG(__VA_ARGS__)
#define PLAT_ERR(...) WLAN_ERR(__VA_ARGS__)
