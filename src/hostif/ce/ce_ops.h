// What the copy engines need of the layers above them, one record per owner.
//
// The platform and the lower MAC sit above the copy engines; each registers
// its record with one call (kept, not copied; null clears it), and the
// engines reach every operation through the inline wrapper below it, which
// says what the engines do while nothing is registered. Two other needs go
// to the OS layer below directly: the core power domain's register guard
// and the platform's no-wait switch of the register writers
// (os/whal_reg_write.h), and the interrupt binding (os/cmnos_intr.h).
#pragma once
#include <stdint.h>

struct cmnos_thread_ctxt;

// ---- the platform ------------------------------------------------------------
// Registered by the platform's WLAN start before the copy engines are
// installed (wlan_svc_pipe_map_init).
struct ce_plat_ops {
  // The interrupt controller: raises an engine's signal bit on a WLAN thread
  // (the engines' own re-raises: demultiplexing and the pass limit).
  void (*engine_signal)(cmnos_thread_ctxt* thread, uint32_t ce_id) = nullptr;
  // Tells the application processor about a copy-engine error (SMP2P);
  // `value` is the engine's error status, the platform chooses what it writes.
  void (*smp2p_notify)(uint32_t value) = nullptr;
  // Registers the power-collapse callback for both low-power events.
  void (*lowpower_register)(int (*cb)(uint32_t event, void* arg), void* arg) = nullptr;
  // The callback of the copy-engine timer: sets the flag byte that the WLAN
  // core power-domain votes read.
  void (*ce_timer_expired)(void) = nullptr;
};
void ce_plat_register(const ce_plat_ops* ops);
extern const ce_plat_ops* g_ce_plat_ops;

// Nothing registered: false, the caller raises the bit bound to the engine's
// line itself.
inline bool ce_plat_engine_signal(cmnos_thread_ctxt* thread, uint32_t ce_id) {
  const ce_plat_ops* o = g_ce_plat_ops;
  if (!o || !o->engine_signal) return false;
  o->engine_signal(thread, ce_id);
  return true;
}
// Nothing registered: the application processor is not told.
inline void ce_plat_smp2p_notify(uint32_t value) {
  const ce_plat_ops* o = g_ce_plat_ops;
  if (o && o->smp2p_notify) o->smp2p_notify(value);
}
// Nothing registered: no power-collapse callback (the engines are never saved).
inline void ce_plat_lowpower_register(int (*cb)(uint32_t event, void* arg), void* arg) {
  const ce_plat_ops* o = g_ce_plat_ops;
  if (o && o->lowpower_register) o->lowpower_register(cb, arg);
}
// Nothing registered: no flag is set.
inline void ce_plat_timer_expired(void) {
  const ce_plat_ops* o = g_ce_plat_ops;
  if (o && o->ce_timer_expired) o->ce_timer_expired();
}

// ---- the lower MAC -----------------------------------------------------------
// The lower MAC's event-suppression switch and its host-not-draining flag:
// while the switch is on, a send that leaves the source ring nearly full
// raises the flag and a receive clears it (the WMI service reads both).
struct ce_wal_ops {
  volatile uint8_t* suppress_switch = nullptr;
  volatile uint8_t* host_not_draining = nullptr;
};
void ce_wal_register(const ce_wal_ops* ops);
extern const ce_wal_ops* g_ce_wal_ops;

// Sets the host-not-draining flag to `value` while the switch is on.
// Nothing registered: no suppression, nothing is set.
inline void ce_wal_host_not_draining(uint8_t value) {
  const ce_wal_ops* o = g_ce_wal_ops;
  if (o && o->suppress_switch && *o->suppress_switch && o->host_not_draining) *o->host_not_draining = value;
}
