// The hook table of a lower-MAC device.
//
// The upper MAC's initialisation installs its hooks on every lower-MAC
// device (the scan module's channel-event dispatcher, the beamforming
// capture, station power save's null-data sender); the lower MAC calls them
// from whichever thread meets the occasion. A slot is written on the upper
// thread while other threads may read it: the context is stored before the
// function and read after it, both atomically, so a caller that sees a
// function also sees the context it was installed with.
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"

namespace {
bool notify_slot(uint32_t id) { return id < WAL_PDEV_HOOKS && id != WAL_PDEV_HOOK_SEND_NULL; }
}  // namespace

int wal_pdev_set_hook(wal_pdev* pdev, uint32_t id, wal_pdev_hook_fn fn, void* ctx) {
  if (!pdev || !notify_slot(id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal hooks: hook %u refused (device present %u)", id, pdev ? 1u : 0u);
    return -1;
  }
  wal_pdev_hook_slot& s = pdev->hooks[id];
  __atomic_store_n(&s.notify, (wal_pdev_hook_fn) nullptr, __ATOMIC_RELEASE);
  __atomic_store_n(&s.ctx, ctx, __ATOMIC_RELEASE);
  __atomic_store_n(&s.notify, fn, __ATOMIC_RELEASE);
  return 0;
}

int wal_pdev_set_send_null_hook(wal_pdev* pdev, wal_pdev_send_null_fn fn, void* ctx) {
  if (!pdev) return -1;
  wal_pdev_hook_slot& s = pdev->hooks[WAL_PDEV_HOOK_SEND_NULL];
  __atomic_store_n(&s.send_null, (wal_pdev_send_null_fn) nullptr, __ATOMIC_RELEASE);
  __atomic_store_n(&s.ctx, ctx, __ATOMIC_RELEASE);
  __atomic_store_n(&s.send_null, fn, __ATOMIC_RELEASE);
  return 0;
}

wal_pdev_hook_fn wal_pdev_get_hook(const wal_pdev* pdev, uint32_t id, void** ctx) {
  if (!pdev || !notify_slot(id)) return nullptr;
  const wal_pdev_hook_slot& s = pdev->hooks[id];
  wal_pdev_hook_fn fn = __atomic_load_n(&s.notify, __ATOMIC_ACQUIRE);
  if (ctx) *ctx = fn ? __atomic_load_n(&s.ctx, __ATOMIC_ACQUIRE) : nullptr;
  return fn;
}

int wal_pdev_call_hook(wal_pdev* pdev, uint32_t id, const void* arg) {
  void* ctx = nullptr;
  const wal_pdev_hook_fn fn = wal_pdev_get_hook(pdev, id, &ctx);
  if (!fn) return -1;
  fn(ctx, arg);
  return 0;
}

uint32_t wal_pdev_send_null(wal_peer* peer, uint32_t flags, uint32_t ac) {
  wal_pdev* pdev = peer ? peer->pdev : nullptr;
  if (!pdev) return WAL_PDEV_SEND_NULL_NONE;
  const wal_pdev_hook_slot& s = pdev->hooks[WAL_PDEV_HOOK_SEND_NULL];
  const wal_pdev_send_null_fn fn = __atomic_load_n(&s.send_null, __ATOMIC_ACQUIRE);
  if (!fn) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal hooks: no null-data sender on pdev %u", pdev->pdev_id);
    return WAL_PDEV_SEND_NULL_NONE;
  }
  return fn(__atomic_load_n(&s.ctx, __ATOMIC_ACQUIRE), peer, flags, ac);
}
