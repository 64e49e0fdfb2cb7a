// Lower-MAC side of power management: the calls the platform makes into it.
#pragma once
#include <stdint.h>

// Latency request of the power manager for `mode`.
void _wal_spm_update_latency(uint32_t mode);
// Battery-voltage level update.
void wal_spm_vbatt_update(uint32_t level);

// The steady/transient power-mode manager's entry for the platform's
// transient power-state requests: (state, start, duration, priority) -> its
// answer (upper half 0x0001 = accepted). The manager registers it when it
// attaches (kept, not copied; null detaches it); it is not built yet, so
// nothing does.
struct wal_spm_transient_ops {
  uint32_t (*transient_state_req)(uint32_t state, uint32_t start, uint32_t duration, uint32_t priority);
};
void wal_spm_transient_register(const wal_spm_transient_ops* ops);
extern const wal_spm_transient_ops* g_wal_spm_transient_ops;

// Hands a transient request to the manager and stores its answer. Nothing
// registered: false, the manager is not attached (the platform votes itself).
inline bool wal_spm_transient_state_req(uint32_t state, uint32_t start, uint32_t duration, uint32_t priority,
                                        uint32_t* answer) {
  const wal_spm_transient_ops* o = g_wal_spm_transient_ops;
  if (!o || !o->transient_state_req) return false;
  *answer = o->transient_state_req(state, start, duration, priority);
  return true;
}


// The power-mode manager's share of the clock and voltage votes: a MAC's
// steady level, and the merged eight-word vote (with the product of words 0
// and 1 and the change flags against the last one sent) for the platform.
void _wal_spm_steady_state_notify(uint32_t mac_id, uint32_t level);
void wal_spm_apply(const uint32_t vote[8], uint32_t w01, uint32_t changed);
