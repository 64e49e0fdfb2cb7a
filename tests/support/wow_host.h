// The host's sleep as the tests set it, and the wake the firmware recorded
// (the wake-up module's own record, wlan_wow_enhance.h).
#pragma once
#include <cstdint>

#include "wlan/offload/wlan_wow_enhance.h"

namespace wow_test {

// The host state of the suspend sequence: 1 suspends (host and data path,
// the wake record emptied as a suspend does), 0 wakes, 2 is a wake in progress.
inline void SetHostState(uint32_t s) {
  wow_pdev_ctx* c = wow_pdev_ctx_get();
  if (!c) return;
  c->host_state = c->dp_state = s;
  if (s == WOW_HOST_SUSPENDED) _wow_wakeup_record_reset(c);
}
inline uint32_t HostState() {
  const wow_pdev_ctx* c = wow_pdev_ctx_get();
  return c ? c->host_state : 0;
}
// The device's wake events 0 to 63.
inline void SetEvents(uint64_t events) {
  wow_pdev_ctx* c = wow_pdev_ctx_get();
  if (!c) return;
  c->evt_bitmap[0] = static_cast<uint32_t>(events);
  c->evt_bitmap[1] = static_cast<uint32_t>(events >> 32);
  c->evt_bitmap[2] = c->evt_bitmap[3] = 0;
}
// The recorded wake of this suspend: its reason (0xffffffff when none).
inline uint32_t WakeReason() {
  const wow_pdev_ctx* c = wow_pdev_ctx_get();
  return c ? c->wake_reason : 0xffffffffu;
}
inline uint32_t Wakes() { return WakeReason() != 0xffffffffu ? 1u : 0u; }
inline uint32_t WakeLen() {
  const wow_pdev_ctx* c = wow_pdev_ctx_get();
  return c ? c->wake_pkt_len : 0;
}
// Forgets the recorded wake (the next suspend would).
inline void ResetWake() { _wow_wakeup_record_reset(wow_pdev_ctx_get()); }
// Awake, no wake events, no recorded wake.
inline void Reset() {
  SetHostState(0);
  SetEvents(0);
  ResetWake();
}

}  // namespace wow_test
