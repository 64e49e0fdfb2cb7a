// Calls into parts of the platform that are not built yet; each is defined
// in interim.cpp until its owner lands (the owner's header then declares it
// and these declarations go).
#pragma once
#include <stdint.h>

// WLAN-service server stop.
void wls_server_stop(void);

// Counters of the interim definitions above (tests read them).
struct interim_platform_counts {
  uint32_t wls_stop;
};
extern interim_platform_counts interim_platform_calls;
