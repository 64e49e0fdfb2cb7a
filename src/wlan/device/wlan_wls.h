// The WLAN-service threads that WMI init starts.
//
// WMI init starts the three threads of the WLAN and location services
// ("wls_fw_WLAN", "wls_wlansvc_WLAN", "wls_locsvc_WLAN") unless the driver
// mode is 1 or 5 or the platform has the connectivity core services off.
// The services, their context and the thread entries belong to the
// platform, which sits above the device: it registers them here with one
// call, and WMI init reaches them through the wrappers below.
#pragma once
#include <stdint.h>

#include "tovu.h"

enum : uint32_t {
  WLAN_WLS_THREADS = 3,          // in creation order: fw, wlansvc, locsvc
  WLAN_WLS_THREAD_PRIO = 85,
  WLAN_WLS_FW_STACK = 16384,
  WLAN_WLS_SVC_STACK = 8192,
};

struct wlan_wls_ops {
  // Whether the platform has the connectivity core services off.
  uint8_t (*core_disabled)(void);
  // The WLAN-service context, made once (cleared, with the WMI service's
  // command-input and send-complete operations and its two mutexes), then
  // readied for a start (service flags cleared, state 2, the four service
  // signals initialised). Null when it cannot be made.
  void* (*ctx_setup)(void);
  // The thread entries, in creation order, each given the context.
  void (*entry[WLAN_WLS_THREADS])(void* ctx);
  // Marks the service threads started in the context.
  void (*threads_started)(void* ctx);
};

// Registers the platform's record (kept, not copied); null clears it.
void wlan_wls_register(const wlan_wls_ops* ops);
extern const wlan_wls_ops* g_wlan_wls_ops;

// The threads WMI init made (handles valid where made[i] is set), for the
// platform's stop.
struct wlan_wls_threads {
  tovu_thread_t tid[WLAN_WLS_THREADS];
  uint8_t made[WLAN_WLS_THREADS];
};
extern wlan_wls_threads g_wlan_wls_threads;

// Starts the service threads (WMI init, step 8); nothing when nothing is
// registered or the driver mode or platform says no. Returns the number of
// threads created.
uint32_t wlan_wls_threads_start(void);
