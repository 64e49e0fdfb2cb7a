// The host's wake-on-WLAN commands for programs that drive the offloads
// without the host interface: each command is built by the host model
// (wmi/wmi_host_wow.h) and handed to the WoW WMI table the way the WMI
// dispatcher hands it over (the command's one structure as the first TLV
// entry), so the wake events (0x13003), the suspend (0x13004) and the
// wake-up indication (0x13005) take the firmware's own path. With the
// threads not running, the suspend's thread messages run in place; the
// wake-up indication sends the wake-up event, so WMI must be up (WmiUp,
// or the program's own connection).
//
// What the firmware recorded is read through the wake-up module's
// accessors (wlan_wow_enhance.h), never written.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_wire.h"
#include "tests/support/wmi_at_once.h"
#include "wlan/offload/wlan_wow.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wmi/wmi_host_wow.h"

namespace wow_cmds {

// WMI up to a host whose events complete at once: for programs that do not
// connect WMI themselves. False when the service did not register.
inline bool WmiUp() { return wmi_at_once::Up(); }

// A host-built WoW command (WMI header word, then one structure) through
// the WoW WMI table.
inline void Dispatch(const std::vector<uint8_t>& cmd) {
  if (cmd.size() < 8) return;
  const uint32_t id = (uint32_t)cmd[0] | (uint32_t)cmd[1] << 8 | (uint32_t)cmd[2] << 16 | (uint32_t)cmd[3] << 24;
  std::vector<uint8_t> tlvs(cmd.begin() + 4, cmd.end());
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {tlvs.data(), 1, 0};
  _wow_wmi_dispatch(nullptr, id, e, (uint32_t)tlvs.size());
}

inline uint32_t HostState() { return wow_host_state_of(wow_pdev_ctx_get()); }
// The recorded wake of this suspend: its reason (0xffffffff when none).
inline uint32_t WakeReason() {
  const wow_pdev_ctx* c = wow_pdev_ctx_get();
  return c ? c->wake_reason : 0xffffffffu;
}
inline uint32_t Wakes() { return WakeReason() != 0xffffffffu ? 1u : 0u; }

// 0x13003 on `vdev`: exactly the events 0 to 63 of `events` enabled (all
// others off), the device's bitmap being the OR of its vdevs'.
inline void Events(uint64_t events, uint32_t vdev = 0) {
  Dispatch(wmi_host::build_wow_wake_events(vdev, 0, {~0u, ~0u, ~0u, ~0u}));
  Dispatch(wmi_host::build_wow_wake_events(vdev, 1, {(uint32_t)events, (uint32_t)(events >> 32), 0, 0}));
}

// 0x13005 when the host is not awake.
inline void Resume() {
  if (HostState() != WOW_HOST_AWAKE) Dispatch(wmi_host::build_wow_host_wakeup());
}
// A fresh suspend (0x13004 after a wake-up indication when the host was
// not awake): the host sleeps and nothing woke it yet.
inline void Suspend(uint32_t pause_cfg = 0, uint32_t flags = 0) {
  Resume();
  Dispatch(wmi_host::build_wow_enable(pause_cfg, flags));
}
// A suspend that the firmware has begun to wake (the host's wake in
// progress): woken for `reason`.
inline void SuspendAndWake(uint32_t reason = 1) {
  Suspend();
  _wow_wakeup_host(0, reason, 0);
}
// The host state `s` the firmware's way: 0 awake, 1 a fresh suspend, 2 a
// suspend the firmware is waking.
inline void HostTo(uint32_t s) {
  if (s == WOW_HOST_AWAKE)
    Resume();
  else if (s == WOW_HOST_SUSPENDED)
    Suspend();
  else
    SuspendAndWake();
}

}  // namespace wow_cmds
