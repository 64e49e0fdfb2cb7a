// Reliable multicast in the lower MAC (wal_rmc.h).
#include "wlan/power/wal/wal_rmc.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "whal/whal_reset.h"

CMNOS_ASSERT_FILE("wal_rmc.cpp");

namespace {
WLAN_BSS wal_rmc_set_bss_associd_fn g_set_bss_associd;
constexpr uint32_t kArena3 = 3;

wal_rmc_pdev* state_of(wal_pdev* pdev) { return pdev ? static_cast<wal_rmc_pdev*>(pdev->rmc) : nullptr; }
}  // namespace

void wal_rmc_register_set_bss_associd(wal_rmc_set_bss_associd_fn fn) { g_set_bss_associd = fn; }

void wal_rmc_pdev_attach(wal_pdev* pdev) {
  A_ASSERT(pdev);
  auto* s = static_cast<wal_rmc_pdev*>(cmnos_allocram_base(kArena3, sizeof(wal_rmc_pdev)));
  A_ASSERT(s);
  memset(s, 0, sizeof *s);
  s->rec_pool = pool_init_proxy_base(sizeof(wal_rmc_vdev_rec), 1, POOL_FLAG_ARENA3_A);
  pdev->rmc = s;
}

void wal_rmc_vdev_enable(uint32_t mode, wal_vdev* vdev) {
  A_ASSERT(vdev && vdev->pdev);
  wal_pdev* pdev = vdev->pdev;
  wal_rmc_pdev* s = state_of(pdev);
  if (mode) {
    if (!s || s->active) return;
    s->active = 1;
    s->owner = vdev;
    auto* rec = static_cast<wal_rmc_vdev_rec*>(s->rec_pool ? _pool_alloc(s->rec_pool) : nullptr);
    if (!rec) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_rmc: vdev %u: no record, reliable multicast left without mode", vdev->vdev_id);
      return;
    }
    memset(rec, 0, sizeof *rec);
    vdev->rmc = rec;
    if (g_set_bss_associd) g_set_bss_associd(pdev, 0, vdev->bssid, 0);
    whalSetRmcMode(pdev->mac_ctx, mode & 1 ? 1 : 2);
    return;
  }
  if (!s || !s->active) return;
  pool_ctxt* pool = s->rec_pool;
  memset(s, 0, sizeof *s);
  s->rec_pool = pool;
  if (vdev->rmc) {
    _pool_free(pool, vdev->rmc);
    vdev->rmc = nullptr;
  }
  whalSetRmcMode(pdev->mac_ctx, 0);
}

void wal_rmc_add_filter_addr(const uint8_t addr[6], wal_pdev* pdev) {
  wal_rmc_pdev* s = state_of(pdev);
  if (!s || !s->active || !addr) return;
  if (whalIsRmcFilterAddr(pdev->mac_ctx->mac_id, addr)) return;
  if (!whalSetRmcFilterAddrs(pdev->mac_ctx, nullptr, addr))
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rmc: pdev %u: address not added to the filter", pdev->pdev_id);
}

void wal_rmc_del_filter_addr(const uint8_t addr[6], wal_pdev* pdev) {
  wal_rmc_pdev* s = state_of(pdev);
  if (!s || !s->active || !addr) return;
  if (whalIsRmcFilterAddr(pdev->mac_ctx->mac_id, addr)) whalUpdateRmcFilterAddr(pdev->mac_ctx, addr);
}

void wal_rmc_deliver_event(wal_pdev* pdev, uint32_t status) {
  wal_rmc_pdev* s = state_of(pdev);
  if (!s || !s->active || !s->owner) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_rmc: report %u without an owning vdev dropped", status);
    return;
  }
  cmnos_thread_ctxt* rt = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_RT) : nullptr;
  if (!rt || !g_cmnos_thread_msg_handlers[WAL_RMC_MSG_REPORT].kind) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_rmc: report %u not posted (no handler)", status);
    return;
  }
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(rt, WAL_RMC_MSG_REPORT, (uint32_t)(self < 0 ? 0 : self), status, pdev, nullptr);
}

void wal_rmc_event_msg_hdlr(void*, uint32_t, uint64_t status, void* p, void*) {
  // The owner may have switched reliable multicast off since the post.
  wal_rmc_pdev* s = state_of(static_cast<wal_pdev*>(p));
  wal_vdev* v = s && s->active ? s->owner : nullptr;
  auto* rec = v ? static_cast<wal_rmc_vdev_rec*>(v->rmc) : nullptr;
  if (!rec || !rec->cb) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_rmc: report %u for no callback dropped", (uint32_t)status);
    return;
  }
  rec->cb(rec->ctx, (uint32_t)status);
}
