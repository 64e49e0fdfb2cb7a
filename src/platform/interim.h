// Calls into parts of the platform that are not built yet; each is defined
// in interim.cpp until its owner lands (the owner's header then declares it
// and these declarations go).
#pragma once
#include <stdint.h>

struct wlan_wls_ops;

// WLAN-service server stop.
void wls_server_stop(void);
// The WLAN-service context and threads that WMI init starts.
void* wls_service_ctx_setup(void);
void wls_service_threads_started(void* ctx);
void wls_fw_thread(void* ctx);
void wls_wlansvc_thread(void* ctx);
void wls_locsvc_thread(void* ctx);
// The record the platform registers with the device layer (wlan/device/wlan_wls.h).
extern const wlan_wls_ops plat_wls_ops;

// Counters of the interim definitions above (tests read them).
struct interim_platform_counts {
  uint32_t wls_stop;
  uint32_t wls_threads_started;
};
extern interim_platform_counts interim_platform_calls;
