// Vdev slots and the per-vdev notification list: a singly linked list with
// a tail link, entries from the device's notification pool. Registration,
// removal and delivery run on the thread that owns the vdev's control path;
// the list has no lock.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev");

namespace {
constexpr uint32_t WLAN_POOL_FLAGS = 0x109;  // zero-filled entries from arena 3

wlan_vdev_notif_entry** find(wlan_vdev* v, wlan_vdev_notif_handler h, void* ctx) {
  for (wlan_vdev_notif_entry** l = &v->notif_head; *l; l = &(*l)->next)
    if ((*l)->handler == h && (*l)->ctx == ctx) return l;
  return nullptr;
}
}  // namespace

int wlan_vdev_register_notif_handler(wlan_vdev* v, wlan_vdev_notif_handler h, void* ctx) {
  if (find(v, h, ctx)) return WLAN_VDEV_NOTIF_DUPLICATE;
  pool_ctxt* pool = v->dev ? v->dev->notif_pool : nullptr;
  wlan_vdev_notif_entry* e = pool ? (wlan_vdev_notif_entry*)_pool_alloc(pool) : nullptr;
  if (!e) {
    cmnos_assert("wlan_vdev", "wlan_vdev_register_notif_handler", __LINE__);
    return -1;
  }
  e->next = nullptr;
  e->handler = h;
  e->ctx = ctx;
  *v->notif_tail = e;
  v->notif_tail = &e->next;
  return WLAN_VDEV_NOTIF_OK;
}

int wlan_vdev_unregister_notif_handler(wlan_vdev* v, wlan_vdev_notif_handler h, void* ctx) {
  wlan_vdev_notif_entry** l = find(v, h, ctx);
  if (!l) return WLAN_VDEV_NOTIF_ABSENT;
  wlan_vdev_notif_entry* e = *l;
  *l = e->next;
  if (v->notif_tail == &e->next) v->notif_tail = l;
  _pool_free(v->dev->notif_pool, e);
  return WLAN_VDEV_NOTIF_OK;
}

void wlan_vdev_deliver_notif(wlan_vdev* v, wlan_vdev_event* ev) {
  // The next link is read before the call: a handler may free its own entry.
  for (wlan_vdev_notif_entry* e = v->notif_head; e;) {
    wlan_vdev_notif_entry* next = e->next;
    if (e->handler) e->handler(v, ev, e->ctx);
    e = next;
  }
}

int wlan_vdev_slots_init(wlan_dev* d) {
  const uint32_t n = d->vdev_count;  // 1 to 16, checked at WMI init
  A_ASSERT(n >= 1 && n <= WLAN_MAX_VDEVS);
  // Sized by the host's vdev count: no room refuses the configuration.
  d->notif_small_pool = pool_init_proxy_base_no_assert(sizeof(wlan_vdev_notif_entry), WLAN_NOTIF_SMALL_PER_VDEV * n,
                                                       WLAN_POOL_FLAGS);
  d->notif_pool = d->notif_small_pool ? pool_init_proxy_base_no_assert(sizeof(wlan_vdev_notif_entry),
                                                                       WLAN_NOTIF_ENTRIES_PER_VDEV * n, WLAN_POOL_FLAGS)
                                      : nullptr;
  d->chan_pool = d->notif_pool ? pool_init_proxy_base_no_assert(sizeof(wlan_vdev_chan), n, WLAN_POOL_FLAGS) : nullptr;
  if (!d->notif_pool || !d->notif_small_pool || !d->chan_pool) return -1;
  tovu_sem_init(&d->vdev_park_ack, 0);
  tovu_sem_init(&d->vdev_resume, 0);
  cmnos_rmutex_init(&d->vdev_lock);
  for (uint32_t i = 0; i < n; ++i) {
    wlan_vdev* v = (wlan_vdev*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_vdev));
    if (!v) return -1;
    memset(v, 0, sizeof *v);
    v->id = (uint8_t)i;
    v->state_flags = WLAN_VDEV_ST_FREE;
    v->dev = d;
    v->notif_head = nullptr;
    v->notif_tail = &v->notif_head;
    d->vdevs[i] = v;
  }
  return 0;
}
