// Timeout detection (see timeout_detect.h).
//
// The timer is armed for the oldest element only. Removing the oldest while
// others remain moves the timer to the new oldest element: the timer is
// disarmed first (arming an armed timer is a broken invariant), then armed
// for what is left of the new oldest element's time-out.
#include "os/timeout_detect.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("timeout_detect");

WLAN_BSS timeout_detect_ctxt* g_timeout_detect;

namespace {

constexpr uint32_t US_PER_MS = 1000;

void timeout_detect_expiry(cmnos_timer* timer, void* arg) {
  const timeout_detect_ctxt* c = (const timeout_detect_ctxt*)arg;
  const uint32_t now = cmnos_get_time_ms();
  if (const timeout_detect_elem* e = c->head) {
    WLAN_ERR("timeout_detect: %u id %#x caller %p outstanding, now %u ms, started %u ms (tick %llu)", c->reserved0,
             e->id, e->caller, now, e->start_ms, (unsigned long long)e->start_ticks);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "timeout_detect: expired with no element");
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "timeout_detect: time-out %u ms, inserts %u, removes %u", c->timeout_ms,
           c->inserts, c->removes);
}

void arm_ms(timeout_detect_ctxt* c, uint32_t ms) { cmnos_timer_arm(&c->timer, (uint64_t)ms * US_PER_MS, 0); }

}  // namespace

void timeout_detect_init(void) {
  if (g_timeout_detect) return;
  timeout_detect_ctxt* c = (timeout_detect_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof *c);
  c->pool = pool_init_proxy_base(sizeof(timeout_detect_elem), TIMEOUT_DETECT_ELEMS, POOL_FLAG_CLEAR);
  g_timeout_detect = c;
}

void timeout_detect_register(void) {
  timeout_detect_ctxt* c = g_timeout_detect;
  if (!c) return;
  A_ASSERT(!c->enabled);
  c->reserved0 = 0;
  c->reserved1 = 0;
  c->head = nullptr;
  c->tail = &c->head;
  c->inserts = 0;
  c->removes = 0;
  c->enabled = 1;
  c->timeout_ms = TIMEOUT_DETECT_DEFAULT_MS;
  cmnos_timer_setfn(&c->timer, timeout_detect_expiry, c);
}

void timeout_detect_insert_elem(uint32_t id, void* caller) {
  timeout_detect_ctxt* c = g_timeout_detect;
  if (!c) return;
  if (!c->enabled) {
    WLAN_MSG(MSG_LEGACY_ERROR, "timeout_detect: insert of %#x before registration ignored", id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "timeout_detect: insert %#x", id);
  for (const timeout_detect_elem* e = c->head; e; e = e->next) A_ASSERT(e->id != id);
  timeout_detect_elem* e = (timeout_detect_elem*)_pool_alloc(c->pool);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_FATAL, "timeout_detect: no element for %#x", id);
    A_ASSERT_FAIL();
  }
  e->next = nullptr;
  e->id = id;
  e->caller = caller;
  e->start_ms = cmnos_get_time_ms();
  e->start_ticks = cmnos_timetick_raw();
  if (!c->head) arm_ms(c, c->timeout_ms);
  *c->tail = e;
  c->tail = &e->next;
  c->inserts += 1;
}

void timeout_detect_remove_elem(uint32_t id) {
  timeout_detect_ctxt* c = g_timeout_detect;
  if (!c) return;
  if (!c->enabled) {
    WLAN_MSG(MSG_LEGACY_ERROR, "timeout_detect: remove of %#x before registration ignored", id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "timeout_detect: remove %#x", id);
  timeout_detect_elem** link = &c->head;
  while (*link && (*link)->id != id) link = &(*link)->next;
  timeout_detect_elem* e = *link;
  if (!e) {
    WLAN_MSG(MSG_LEGACY_FATAL, "timeout_detect: remove of unknown id %#x", id);
    A_ASSERT_FAIL();
  }
  const bool was_head = (e == c->head);
  *link = e->next;
  if (c->tail == &e->next) c->tail = link;
  c->removes += 1;
  _pool_free(c->pool, e);

  if (!c->head) {
    cmnos_timer_disarm(&c->timer);
  } else if (was_head) {
    // What is left of the new oldest element's time-out; 0 when it is overdue.
    const int64_t left = (int64_t)c->head->start_ms + c->timeout_ms - (int64_t)cmnos_get_time_ms();
    const uint32_t ms = left <= 0 ? 0 : (left < c->timeout_ms ? (uint32_t)left : c->timeout_ms);
    cmnos_timer_disarm(&c->timer);
    arm_ms(c, ms);
  }
}
