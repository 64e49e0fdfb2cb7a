// Reads the power-management arbiters the way a test needs them: how many
// requesters hold the radio awake over both MACs, and whether one does.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"
#include "wlan/power/wlan_pm_arbiter.h"

inline int32_t pm_arbiter_holders() {
  int32_t n = 0;
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac)
    if (const wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac))
      for (const wlan_pm_requester* r = a->holders; r; r = r->next) ++n;
  return n;
}
inline int32_t pm_arbiter_requesters() {
  int32_t n = 0;
  for (uint32_t mac = 0; mac < WAL_MAX_MACS; ++mac)
    if (const wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac)) {
      for (const wlan_pm_requester* r = a->holders; r; r = r->next) ++n;
      for (const wlan_pm_requester* r = a->others; r; r = r->next) ++n;
    }
  return n;
}
inline bool pm_arbiter_holds_awake(const void* req) {
  const wlan_pm_requester* r = static_cast<const wlan_pm_requester*>(req);
  return r && r->arbiter && (r->flags & WLAN_PM_REQUESTER_HOLDING);
}
