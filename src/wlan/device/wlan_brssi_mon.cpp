// Beacon-RSSI threshold monitor: per station vdev, the requesters and their
// thresholds, combined into one MAC set-up (the highest low threshold, the
// lowest high one); threshold events from the lower MAC are fanned out to
// the requesters whose own thresholds are crossed.
#include "wlan/device/wlan_brssi_mon.h"

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
constexpr uint32_t POOL_FLAGS = 0x109;
constexpr int32_t AVG_MIN_SAMPLE = -21;
constexpr uint32_t PM_WAKE = 2, PM_RELEASE = 1;

// Null both for a null vdev and for one without a monitor, so the callers below need a single
// test.
brssi_mon_vdev_ctx* ctx_of(const wlan_vdev* v) { return v ? v->misc.brssi : nullptr; }

// Clears the enable flags as well as the MAC's interrupts, so an event already on its way is
// treated by wlan_rssi_hw_event_handler as one for a disabled interrupt. The thresholds and the
// requesters are kept.
void both_interrupts_off(brssi_mon_vdev_ctx* c) {
  c->low_enabled = c->high_enabled = 0;
  if (c->vdev->wal) wal_vdev_setup_brssi_interrupts(c->vdev->wal, 0, 0);
}

void notify(brssi_mon_vdev_ctx* c, brssi_mon_requester* r, uint32_t kind) {
  WLAN_PRINTF(MSG_LEGACY_HIGH, "brssi_mon_notify: vdev %u requester %u kind %u cb %p", c->vdev->id, r->id, kind,
              (void*)r->cb);
  // The event lives on this stack frame, so a callback must copy what it needs after it returns.
  const brssi_mon_event ev = {kind, c->vdev};
  if (r->cb) r->cb(r->arg, &ev);
}

void brssi_mon_vdev_notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  brssi_mon_vdev_ctx* c = static_cast<brssi_mon_vdev_ctx*>(arg);
  if (!c || !ev) return;
  WLAN_MSG(MSG_LEGACY_LOW, "brssi_mon: vdev %u notification %u", v->id, ev->code);
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
      // Must be set before brssi_mon_reevaluate, which returns at once for an inactive vdev.
      c->active = 1;
      // Starts the average afresh, so the level from before the last down does not carry over.
      // Unless the MAC's own value can be read, the check below runs on 50 and a requester with a
      // low threshold of 50 or more is called at once.
      c->bcn_rssi = BRSSI_MON_RSSI_UP;
      brssi_mon_check_thresholds(c);
      brssi_mon_reevaluate(c);
      break;
    case WLAN_VDEV_EV_PEER_FREE: {
      const wlan_peer* bp = static_cast<const wlan_peer*>(v->bss_peer);
      // Peer events arrive for other peers too. The loss of the BSS peer alone counts as going
      // down and falls through.
      if (!bp || bp->row_index != ev->arg) break;
      [[fallthrough]];
    }
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      // DOWN, STOP and the freeing of the BSS peer may follow one another; the flag makes the
      // second a no-op. Requesters stay listed, so the next UP programs them again.
      if (c->active) {
        c->active = 0;
        both_interrupts_off(c);
      }
      break;
    case WLAN_VDEV_EV_MIGRATE_BEGIN:
      if (v->wal) wal_beacon_vdev_set_brssi_config(v->wal, 0, 0, 0);
      both_interrupts_off(c);
      // For an active vdev this programs the thresholds again right after the clearing; for an
      // inactive one it returns at once and both interrupts stay off.
      brssi_mon_reevaluate(c);
      break;
    case WLAN_VDEV_EV_MIGRATE_END: brssi_mon_reevaluate(c); break;
    default: break;
  }
}

// Whether the MAC's own averaged value may be read now.
bool mac_value_fresh(const wlan_vdev* v) {
  if (!v->wal || !v->dev) return false;
  wal_pdev* pdev = wal_vdev_get_pdev(v->wal);
  // The range check keeps a vdev whose mac_id names no MAC from indexing past the pdev table.
  const wlan_pdev* up = v->mac_id < WAL_MAX_MACS ? v->dev->pdev[v->mac_id] : nullptr;
  return pdev && wal_pm_get_mac_pm_flag(pdev->pdev_id) != 1 && up && up->up_vdevs < 2;
}
}  // namespace

brssi_mon_module* brssi_mon_module_init(wlan_dev* d, uint32_t count) {
  if (!d || count == 0) return nullptr;
  bool fail = false;
  brssi_mon_module* m = static_cast<brssi_mon_module*>(wlan_dev_block(sizeof(brssi_mon_module), CMNOS_ARENA_GENERAL, &fail));
  if (fail || !m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon: no module for %u vdevs", count);
    return nullptr;
  }
  m->dev = d;
  m->ctx_pool = wlan_dev_pool(count, sizeof(brssi_mon_vdev_ctx), POOL_FLAGS, &fail);
  // One pool serves all contexts: a count of 4 asks for 24 entries, and nothing here holds a
  // single vdev to six of them.
  m->req_pool = wlan_dev_pool(BRSSI_MON_REQUESTERS_PER_CTX * count, sizeof(brssi_mon_requester), POOL_FLAGS, &fail);
  if (fail) {
    WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon: no pools for %u vdevs", count);
    return nullptr;
  }
  m->head = nullptr;
  // With an empty list the tail points at head itself, so attach can append through it without a
  // special case.
  m->tail = &m->head;
  return m;
}

// Returns the context without storing it in v->misc.brssi, the field through which the request and
// reading functions find the monitor.
brssi_mon_vdev_ctx* brssi_mon_vdev_attach(brssi_mon_module* m, wlan_vdev* v) {
  if (!m || !v) return nullptr;
  brssi_mon_vdev_ctx* c = static_cast<brssi_mon_vdev_ctx*>(_pool_alloc(m->ctx_pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon: no context for vdev %u", v->id);
    return nullptr;
  }
  *c = {};
  // Done before the context is linked, so on failure giving it back to the pool is all the undoing
  // needed.
  if (wlan_vdev_register_notif_handler(v, brssi_mon_vdev_notif_handler, c) != WLAN_VDEV_NOTIF_OK) {
    _pool_free(m->ctx_pool, c);
    return nullptr;
  }
  c->vdev = v;
  c->module = m;
  c->bcn_rssi = BRSSI_MON_RSSI_ATTACH;
  c->next = nullptr;
  *m->tail = c;
  m->tail = &c->next;
  c->req_head = nullptr;
  // Points into the context itself, so a context must not be copied or moved once attached.
  c->req_tail = &c->req_head;
  if (v->wal)
    wal_vdev_register_event_handler(v->wal, wlan_rssi_hw_event_handler, c,
                                    WAL_VDEV_EVT_BRSSI_LOW | WAL_VDEV_EVT_BRSSI_HIGH);
  WLAN_MSG(MSG_LEGACY_HIGH, "brssi_mon: vdev %u attached", v->id);
  return c;
}

void brssi_mon_vdev_detach(brssi_mon_vdev_ctx* c) {
  if (!c) return;
  brssi_mon_module* m = c->module;
  wlan_vdev* v = c->vdev;
  WLAN_MSG(MSG_LEGACY_HIGH, "brssi_mon: vdev %u detached", v->id);
  // The next pointer is read before the entry goes back to the pool, as the entry must not be
  // touched afterwards.
  for (brssi_mon_requester* r = c->req_head; r;) {
    brssi_mon_requester* next = r->next;
    _pool_free(m->req_pool, r);
    r = next;
  }
  c->req_head = nullptr;
  for (brssi_mon_vdev_ctx** pp = &m->head; *pp; pp = &(*pp)->next) {
    if (*pp != c) continue;
    *pp = c->next;
    // If the last context leaves, the tail moves back to the link that pointed at it: with A then
    // B, removing B leaves it at A's next; removing a sole entry leaves it at head.
    if (m->tail == &c->next) m->tail = pp;
    break;
  }
  // Both handlers hold the context as their argument, so they are unregistered before it is freed.
  wlan_vdev_unregister_notif_handler(v, brssi_mon_vdev_notif_handler, c);
  if (v->wal) wal_vdev_unregister_event_handler(v->wal, wlan_rssi_hw_event_handler, c);
  _pool_free(m->ctx_pool, c);
}

int brssi_mon_add_requester(uint32_t id, wlan_vdev* v, const brssi_mon_request* req, brssi_mon_cb cb, void* arg) {
  if (!req) return -1;
  const uint32_t flags = req->flags & 0xff;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "brssi_mon_add_requester: id %u flags %x low %u high %u", id, flags, req->low,
              req->high);
  brssi_mon_vdev_ctx* c = ctx_of(v);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon_add_requester: vdev %u has no monitor", v ? v->id : 0xff);
    return -1;
  }
  brssi_mon_requester* r = c->req_head;
  while (r && r->id != id) r = r->next;
  const bool fresh = !r;
  if (fresh) {
    r = static_cast<brssi_mon_requester*>(_pool_alloc(c->module->req_pool));
    if (!r) {
      WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon_add_requester: no entry for requester %u", id);
      return -1;
    }
    *r = {};
    r->id = id;
  }
  // Flags accumulate: a call with the low flag alone leaves an earlier high request and its
  // threshold in force. The averaging, callback and argument are one per entry, so the latest call
  // replaces them for both directions.
  r->flags |= flags;
  r->averaging = req->averaging;
  if (flags & BRSSI_MON_FLAG_LOW) r->low = req->low;
  if (flags & BRSSI_MON_FLAG_HIGH) r->high = req->high;
  r->cb = cb;
  r->arg = arg;
  if (fresh) {
    r->next = nullptr;
    *c->req_tail = r;
    c->req_tail = &r->next;
  }
  // Has no effect while the vdev is down; the request is then programmed at the next UP.
  brssi_mon_reevaluate(c);
  return 0;
}

void brssi_mon_remove_requester(uint32_t id, wlan_vdev* v, uint32_t flags) {
  WLAN_MSG(MSG_LEGACY_HIGH, "brssi_mon_remove_requester: id %u flags %x", id, flags);
  brssi_mon_vdev_ctx* c = ctx_of(v);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "brssi_mon_remove_requester: vdev %u has no monitor", v ? v->id : 0xff);
    return;
  }
  bool found = false;
  for (brssi_mon_requester* r = c->req_head; r; r = r->next) {
    if (r->id != id) continue;
    // The entry keeps its pool slot and its old thresholds, and a later add with the same id
    // reuses it. Not unlinking is what lets a callback call this while brssi_mon_check_thresholds
    // walks the list.
    r->flags &= ~flags;
    found = true;
  }
  if (found) brssi_mon_reevaluate(c);
}

static_assert((uint32_t)BRSSI_MON_RSSI_NONE == (uint32_t)WLAN_SCAN_BCN_RSSI_NONE, "the scan ops' reading of a vdev without a monitor");

uint32_t brssi_mon_get_bcn_rssi(wlan_vdev* v) {
  brssi_mon_vdev_ctx* c = ctx_of(v);
  if (!c) return BRSSI_MON_RSSI_NONE;
  // Reading also refreshes the cache. When the MAC's value cannot be used, the last cached one is
  // returned.
  if (mac_value_fresh(v)) c->bcn_rssi = wal_pdev_get_avg_beacon_rssi(v->wal);
  WLAN_MSG(MSG_LEGACY_LOW, "brssi_mon_get_bcn_rssi: vdev %u RSSI %u MAC %u", v->id, c->bcn_rssi, v->mac_id);
  return c->bcn_rssi;
}

uint32_t brssi_mon_avg(uint32_t old, uint32_t sample) {
  if ((int32_t)sample <= AVG_MIN_SAMPLE) return old;
  // The sum is scaled to 128ths: old 50 and sample 46 give 50 * 112 + 46 * 16 = 6336, which is
  // 49.5 * 128. Bit 6, the half, is set, so 127 is added and the shift yields 50.
  const uint32_t t = (old * 896 + sample * 128) >> 3;
  return (t + ((t & 64) ? 127 : 0)) >> 7;
}

void brssi_mon_update_from_beacon(wlan_vdev* v, uint32_t sample) {
  brssi_mon_vdev_ctx* c = ctx_of(v);
  // A sample of 0 counts as no reading, and samples for a vdev that is not up would disturb the
  // starting value set at UP.
  if (!c || !c->vdev || sample == 0 || !c->active) return;
  const uint32_t old = c->bcn_rssi;
  c->bcn_rssi = mac_value_fresh(v) ? wal_pdev_get_avg_beacon_rssi(v->wal) : brssi_mon_avg(old, sample);
  c->last_sample = sample;
  WLAN_MSG(MSG_LEGACY_LOW, "brssi_mon: vdev %u beacon RSSI %u -> %u", v->id, old, c->bcn_rssi);
}

void brssi_mon_reevaluate(brssi_mon_vdev_ctx* c) {
  if (!c || !c->active) return;
  wlan_vdev* v = c->vdev;
  // The beacon RSSI, logged.
  const uint32_t rssi = brssi_mon_get_bcn_rssi(v) & 0xff;
  WLAN_MSG(MSG_LEGACY_LOW, "brssi_mon_reevaluate: vdev %u RSSI %u", v->id, rssi);
  // The thresholds and averaging the requesters ask for.
  uint32_t low = 0, high = BRSSI_MON_HIGH_NONE, averaging = BRSSI_MON_AVG_DEFAULT;
  bool low_wanted = false, high_wanted = false;
  for (const brssi_mon_requester* r = c->req_head; r; r = r->next) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "brssi_mon: requester %u flags %x low %u high %u avg %u", r->id, r->flags, r->low,
                r->high, r->averaging);
    // Low thresholds of 20 and 30 give 30, high ones of 60 and 45 give 45, so the MAC interrupts
    // at the first level that concerns anyone. A threshold of 0 counts as not wanted, even with
    // its flag set.
    if ((r->flags & BRSSI_MON_FLAG_LOW) && r->low > low) low = r->low;
    if ((r->flags & BRSSI_MON_FLAG_HIGH) && r->high) {
      high_wanted = true;
      if (r->high < high) high = r->high;
    }
    // Requester 0 alone decides the averaging, and only while one of its flags is set; otherwise
    // the default of 12 stands.
    if (r->id == BRSSI_MON_REQ_ROAM && r->flags) averaging = r->averaging;
  }
  low_wanted = low > 0;
  // Program the lower MAC's beacon RSSI configuration.
  if (v->wal) {
    if (low_wanted && high_wanted)
      wal_beacon_vdev_set_brssi_config(v->wal, averaging, low, high & 0xff);
    else if (low_wanted)
      wal_beacon_vdev_set_brssi_config(v->wal, averaging, low, 0);
    else if (high_wanted)
      wal_beacon_vdev_set_brssi_config(v->wal, averaging, 0, high & 0xff);
    else
      wal_beacon_vdev_set_brssi_config(v->wal, 0, 0, 0);
    // Set up the RSSI interrupts.
    wal_vdev_setup_brssi_interrupts(v->wal, low_wanted, high_wanted);
  }
  // Keep what was programmed.
  c->low_enabled = low_wanted;
  // The enable flags kept here decide which later events are accepted, so they must match what was
  // programmed above.
  c->low = low;
  c->high_enabled = high_wanted;
  c->high = high;
  c->averaging = averaging;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "brssi_mon_reevaluate: vdev %u low %u/%u high %u/%u avg %u", v->id, c->low_enabled,
              low, c->high_enabled, high, averaging);
}

// Compares the current level, not the event that led here, so one pass tests both directions and a
// requester is called again on each pass while its condition holds. With low thresholds of 20 and
// 30 and an RSSI of 25, only the second is called.
void brssi_mon_check_thresholds(brssi_mon_vdev_ctx* c) {
  if (!c) return;
  const uint32_t rssi = brssi_mon_get_bcn_rssi(c->vdev) & 0xff;
  WLAN_MSG(MSG_LEGACY_LOW, "brssi_mon_check_thresholds: vdev %u RSSI %u", c->vdev->id, rssi);
  for (brssi_mon_requester* r = c->req_head; r;) {
    // A callback may switch its own entry off; entries are never unlinked here.
    brssi_mon_requester* next = r->next;
    if ((r->flags & BRSSI_MON_FLAG_LOW) && rssi >= 1 && rssi <= r->low) notify(c, r, BRSSI_MON_KIND_LOW);
    // The flags are read again after the low callback, which may have cleared them. With both
    // flags set and equal thresholds of 40, an RSSI of 40 meets both conditions.
    if ((r->flags & BRSSI_MON_FLAG_HIGH) && r->high >= 1 && rssi >= r->high) notify(c, r, BRSSI_MON_KIND_HIGH);
    r = next;
  }
}

void wlan_rssi_hw_event_handler(void* wal_v, wal_pdev_event* ev, void* arg) {
  brssi_mon_vdev_ctx* c = static_cast<brssi_mon_vdev_ctx*>(arg);
  if (!c || !ev) return;
  wlan_vdev* v = c->vdev;
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_rssi_hw_event_handler: vdev %u event %x", v->id, ev->type);
  const bool low = ev->type == WAL_VDEV_EVT_BRSSI_LOW && c->low_enabled;
  const bool high = ev->type == WAL_VDEV_EVT_BRSSI_HIGH && c->high_enabled;
  wal_vdev* wv = static_cast<wal_vdev*>(wal_v);
  if (!wv) wv = v->wal;
  if (low || high) {
    wal_pdev* pdev = wv ? wal_vdev_get_pdev(wv) : nullptr;
    // The request is held across the check, which may read the MAC's average and runs the
    // callbacks. A return added in between must still make the matching release.
    if (pdev) wal_pm_request(pdev, PM_WAKE, 0, "wlan_rssi_hw_event_handler", __LINE__, 1);
    brssi_mon_check_thresholds(c);
    if (pdev) wal_pm_request(pdev, PM_RELEASE, 0, "wlan_rssi_hw_event_handler", __LINE__, 1);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wlan_rssi_hw_event_handler: event %x for a disabled interrupt", ev->type);
  // An event for a direction that is off means the MAC and the context disagree, so the kept
  // enable flags are written to the MAC again.
  if (wv) wal_vdev_setup_brssi_interrupts(wv, c->low_enabled, c->high_enabled);
}

namespace {
void oneshot_done(void* arg, const brssi_mon_event* ev) {
  // The argument is the flag itself stored in a pointer, not an address, so there is nothing to
  // dereference or free.
  const uint32_t type = (uint32_t)(uintptr_t)arg;
  if (ev && ev->vdev) brssi_mon_remove_requester(BRSSI_MON_REQ_SMPS, ev->vdev, type);
}
}  // namespace

int brssi_mon_oneshot_request(wlan_vdev* v, uint32_t type, uint32_t delay_ms) {
  // The type serves as request flag and as the flag the callback clears, so exactly one direction
  // is accepted; 0 and the combination 3 are refused.
  if (type != BRSSI_MON_FLAG_LOW && type != BRSSI_MON_FLAG_HIGH) return -1;
  const brssi_mon_request r = {type, delay_ms, 0, 0};
  return brssi_mon_add_requester(BRSSI_MON_REQ_SMPS, v, &r, oneshot_done, (void*)(uintptr_t)type);
}
