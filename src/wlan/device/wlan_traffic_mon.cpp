// Traffic monitor.
//
// Per vdev: a context per vdev (made at vdev attach) holds the clients of
// that vdev. It is eligible while the vdev is up with its BSS peer and
// runs while eligible with at least one client: once a second it reads the
// BSS peer's lower-MAC byte counters (receive word 174, transmit word 0)
// and, from the second sample on, evaluates every client with the bytes of
// the last second. A MAC going down pauses the running contexts on it
// (clients see idle); coming up resumes them for what is left of the
// second. A MAC migration moves the vdev's bit between the MACs' bitmaps,
// which decide whether the MAC's pdev events are hooked.
//
// SoC-wide: the thermal mitigation is the one requester. While it is
// registered, an active vdev exists and not every MAC is down, the monitor
// sums the counters of every peer of every active vdev once a second and
// evaluates the requester with kbit/s. A peer freed in mid-second is
// trimmed: its bytes count in the sample taken at the free, and leave the
// baseline so that the next delta does not go negative. All MACs down
// stops sampling (the requester sees idle); waking within a second resumes
// the sample over the time before and during the sleep, later restarts it.
#include "wlan/device/wlan_traffic_mon.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/obj/wlan_vdev.h"

// Samples byte counters once a second and tells clients when traffic crosses their thresholds, for
// single vdevs and for the whole SoC. Both halves work alike: a sample timer turns counters into
// deltas, the evaluation walks a client list, and wlan_traffic_mon_eval_client calls back on a
// change of status. wlan_traffic_mon_init must come first, since both halves share its module
// block and client pool. Vdev events and MAC power events start, pause or stop the sampling
// through flags in the contexts. The SoC half has the thermal code as its requester and reaches it
// through soc_thermal_cb.
CMNOS_ASSERT_FILE("wlan_traffic_mon");

namespace {
// Published at the end of a successful init; wlan_traffic_mon_module_get hands it out for the
// device it was made for.
WLAN_BSS wlan_traffic_mon_module* g_wlan_traffic_mon;
constexpr uint32_t POOL_FLAGS = 0x109;
// The timers are armed in microseconds while the bookkeeping counts milliseconds, so the period is
// converted once here.
constexpr uint64_t PERIOD_US = uint64_t{WLAN_TRAFFIC_MON_PERIOD_MS} * 1000;

// The peer row whose free is being sampled: counted once more although
// its row is marked deleted.
WLAN_BSS const wlan_peer* g_trim_row;

uint32_t now_ms() { return cmnos_get_time_ms(); }

// Accepts null, a free vdev or one that is not up, and answers false for each of them.
bool vdev_active(const wlan_vdev* v) {
  return v && !wlan_vdev_is_free(v) && (v->state_flags & WLAN_VDEV_ST_UP);
}
bool dev_has_active_vdev(const wlan_dev* d) {
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (vdev_active(d->vdevs[i])) return true;
  return false;
}
// Tests both limits because the array is sized by one constant and the monitor's bitmaps by
// another; out of range gives null, which callers skip.
wal_pdev* mac_pdev(const wlan_dev* d, uint32_t mac) {
  return d && mac < WAL_MAX_MACS && mac < WLAN_TRAFFIC_MON_MACS ? d->wal_devs[mac] : nullptr;
}
// The MAC index of a lower-MAC pdev, or -1.
int mac_of_pdev(const wlan_dev* d, const void* pdev) {
  for (uint32_t m = 0; d && m < d->mac_count && m < WLAN_TRAFFIC_MON_MACS; ++m)
    if (d->wal_devs[m] == pdev) return (int)m;
  return -1;
}

// ---- client lists ----
void list_append(wlan_traffic_mon_list* l, wlan_traffic_mon_client* c) {
  c->next = nullptr;
  if (l->tail) l->tail->next = c;
  else l->head = c;
  l->tail = c;
}
// Takes the entry out without freeing it; the caller returns it to the pool. An entry that is not
// in the list changes nothing.
void list_unlink(wlan_traffic_mon_list* l, wlan_traffic_mon_client* c) {
  wlan_traffic_mon_client* prev = nullptr;
  for (wlan_traffic_mon_client* e = l->head; e; prev = e, e = e->next) {
    if (e != c) continue;
    if (prev) prev->next = e->next;
    else l->head = e->next;
    // Removing the last entry makes its predecessor the tail, or null when the list becomes empty,
    // which list_append relies on.
    if (l->tail == e) l->tail = prev;
    e->next = nullptr;
    return;
  }
}
void list_free_all(wlan_traffic_mon_list* l, pool_ctxt* pool) {
  for (wlan_traffic_mon_client* e = l->head; e;) {
    // The link is read before the entry goes back to the pool.
    wlan_traffic_mon_client* n = e->next;
    _pool_free(pool, e);
    e = n;
  }
  l->head = l->tail = nullptr;
}
// The link to the next client is read after the callback returns, so a callback must not
// deregister the client it is called for.
void eval_list(wlan_traffic_mon_list* l, uint32_t caller, uint32_t rx, uint32_t tx) {
  for (wlan_traffic_mon_client* e = l->head; e; e = e->next) wlan_traffic_mon_eval_client(e, caller, rx, tx);
}
// Puts the receive and transmit codes in the low four bits back to the start value and keeps the
// upper four bits.
void reset_statuses(wlan_traffic_mon_list* l) {
  for (wlan_traffic_mon_client* e = l->head; e; e = e->next)
    if (e->cb) e->status = (uint8_t)((e->status & 0xf0) | WLAN_TRAFFIC_MON_ST_RESET);
}

// ---- per-vdev bookkeeping ----
// The vdev's bit on MAC `mac`; the pdev hook follows the bitmap.
void mac_bit_set(wlan_traffic_mon_module* m, uint32_t mac, uint32_t vdev_id) {
  if (mac >= WLAN_TRAFFIC_MON_MACS) return;
  if (!m->mac_vdevs[mac]) wlan_traffic_mon_hook_pdev(mac_pdev(m->dev, mac), m);
  m->mac_vdevs[mac] |= 1u << vdev_id;
}
// A bit that is already clear returns early, so a second call is harmless. The power handler is
// removed once the map reaches 0: from 0x5, clearing vdev 0 leaves 0x4 and the hook in place.
void mac_bit_clear(wlan_traffic_mon_module* m, uint32_t mac, uint32_t vdev_id) {
  if (mac >= WLAN_TRAFFIC_MON_MACS || !(m->mac_vdevs[mac] & (1u << vdev_id))) return;
  m->mac_vdevs[mac] &= ~(1u << vdev_id);
  if (!m->mac_vdevs[mac])
    if (wal_pdev* p = mac_pdev(m->dev, mac))
      wal_pdev_unregister_event_handler(p, wlan_traffic_mon_wal_pdev_evt_handler, m);
}
// Starts the one-second cycle. Callers check that the vdev is eligible and has a client. The
// counters are left as wlan_traffic_mon_vdev_stop zeroed them, which makes the first sample a
// baseline.
void vdev_start(wlan_traffic_mon_vdev_ctx* c) {
  c->flags |= WLAN_TRAFFIC_MON_VF_RUNNING;
  c->sample_start = now_ms();
  c->elapsed = 0;
  cmnos_timer_arm(&c->sample_timer, PERIOD_US, 0);
  mac_bit_set(c->module, c->vdev->mac_id, c->vdev->id);
}

// ---- SoC bookkeeping ----
struct soc_sums {
  uint32_t rx, tx;
};
// Adds up the counters of the peers that count: a nonzero address, a lower-MAC peer and an active
// vdev. The 32-bit sums may wrap, but the unsigned difference stays right: from 4294967000 to 704
// is 1000 bytes.
soc_sums soc_sum(const wlan_dev* d) {
  soc_sums s{0, 0};
  const uint32_t rows = d ? wlan_peer_table_rows(d) : 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const wlan_peer* p = wlan_peer_table_row(const_cast<wlan_dev*>(d), i);
    static constexpr uint8_t zero[6] = {};
    if (!p || !memcmp(p->mac_addr, zero, 6) || !p->wal || !vdev_active(p->vdev)) continue;
    // Deleted rows are left out, except the one whose free is being sampled, so that its last
    // bytes are not lost.
    if ((p->delete_flags & WLAN_PEER_DEL_DELETED) && p != g_trim_row) continue;
    s.rx += wal_peer_get_stats_word174(p->wal);
    s.tx += wal_peer_get_stats_word0(p->wal);
  }
  return s;
}
// The restart clears the running flag and takes the baseline, so the flag and the timer have to be
// set after it.
void soc_start(wlan_traffic_mon_soc* s) {
  wlan_traffic_mon_soc_restart(s);
  s->flags |= WLAN_TRAFFIC_MON_SF_RUNNING;
  s->sample_start = now_ms();
  cmnos_timer_arm(&s->sample_timer, PERIOD_US, 0);
}
// Starts sampling when a requester waits, an active vdev exists and the
// monitor neither runs nor has every MAC down.
void soc_maybe_start(wlan_traffic_mon_soc* s) {
  if (!s->req_count || (s->flags & (WLAN_TRAFFIC_MON_SF_RUNNING | WLAN_TRAFFIC_MON_SF_ALL_DOWN))) return;
  if (!dev_has_active_vdev(s->module->dev)) return;
  soc_start(s);
}
// The trim mode shares the flags byte with the state flags, so it is read and written through a
// mask and shift.
uint32_t trim_mode(const wlan_traffic_mon_soc* s) {
  return (s->flags & WLAN_TRAFFIC_MON_SF_TRIM_MASK) >> WLAN_TRAFFIC_MON_SF_TRIM_SHIFT;
}
void set_trim_mode(wlan_traffic_mon_soc* s, uint32_t mode) {
  s->flags = (uint8_t)((s->flags & ~WLAN_TRAFFIC_MON_SF_TRIM_MASK) | (mode << WLAN_TRAFFIC_MON_SF_TRIM_SHIFT));
}
// Hooks or unhooks the power events of the MACs for the SoC half.
void soc_register_pdevs(wlan_traffic_mon_soc* s, bool on) {
  const wlan_dev* d = s->module->dev;
  for (uint32_t m = 0; m < d->mac_count && m < WLAN_TRAFFIC_MON_MACS; ++m) {
    wal_pdev* p = mac_pdev(d, m);
    if (!p) continue;
    if (!on) {
      wal_pdev_unregister_event_handler(p, wlan_traffic_mon_wal_soc_pdev_evt_handler, s);
      continue;
    }
    wal_pdev_register_event_handler(p, wlan_traffic_mon_wal_soc_pdev_evt_handler, s, WAL_PDEV_EVT_POWER_DOWN);
    // The events report changes alone, so a MAC that already sleeps at this point has to be marked
    // down here.
    if (p->power_state == WAL_POWER_STATE_SLEEP || p->power_state == WAL_POWER_STATE_NONE)
      s->mac_down_bitmap |= 1u << m;
  }
}

// The thermal mitigation's view of the SoC throughput.
void soc_thermal_cb(uint32_t, uint32_t req_id, uint32_t rx_status, uint32_t rx_value, uint32_t tx_status,
                    uint32_t tx_value, uint32_t) {
  wlan_thermal_adapt_to_soc_xput(nullptr, req_id, rx_status, rx_value, tx_status, tx_value);
}
}  // namespace

// ---- module ----------------------------------------------------------------------------

int wlan_traffic_mon_init(wlan_dev* d) {
  const uint32_t n = d->cfg.offload_vdevs ? d->cfg.offload_vdevs : d->vdev_count;
  if (!(n & 0xffff)) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_init", __LINE__);
  bool fail = false;
  auto* m = static_cast<wlan_traffic_mon_module*>(
      wlan_dev_block(sizeof(wlan_traffic_mon_module), CMNOS_ARENA_GENERAL, &fail));
  pool_ctxt* ctxs = wlan_dev_pool(n, sizeof(wlan_traffic_mon_vdev_ctx), POOL_FLAGS, &fail);
  pool_ctxt* clients = wlan_dev_pool(2 * n, sizeof(wlan_traffic_mon_client), POOL_FLAGS, &fail);
  // The three allocations share one failure flag, so a single test here covers them before the
  // block is touched.
  if (fail) return -1;
  memset(m, 0, sizeof *m);
  m->dev = d;
  m->ctx_pool = ctxs;
  m->client_pool = clients;
  g_wlan_dev_module_blocks.traffic_mon[0] = ctxs;
  g_wlan_dev_module_blocks.traffic_mon[1] = clients;
  wlan_traffic_mon_soc* s = &m->soc;
  s->module = m;
  s->flags = WLAN_TRAFFIC_MON_SF_ENABLED;
  set_trim_mode(s, WLAN_TRAFFIC_MON_TRIM_NORMAL);
  cmnos_timer_setfn(&s->sample_timer, wlan_traffic_mon_soc_sample_timer_fn, s);
  cmnos_timer_setfn(&s->eval_timer, wlan_traffic_mon_soc_eval_timer_fn, s);
  // Published last, so a lookup cannot return a half-built module.
  g_wlan_traffic_mon = m;
  return 0;
}

wlan_traffic_mon_module* wlan_traffic_mon_module_get(const wlan_dev* d) {
  return d && g_wlan_traffic_mon && g_wlan_traffic_mon->dev == d ? g_wlan_traffic_mon : nullptr;
}
// Gives null before init or for another device; registering and deregistering accept that and log
// a refusal.
wlan_traffic_mon_soc* wlan_traffic_mon_soc_get(const wlan_dev* d) {
  wlan_traffic_mon_module* m = wlan_traffic_mon_module_get(d);
  return m ? &m->soc : nullptr;
}

// Id, callback and request id must all match, so one client id may be registered with two
// different callbacks.
wlan_traffic_mon_client* wlan_traffic_mon_find_client(wlan_traffic_mon_list* l, uint32_t client_id,
                                                      wlan_traffic_mon_cb cb, uint32_t req_id) {
  for (wlan_traffic_mon_client* e = l ? l->head : nullptr; e; e = e->next)
    if (e->client_id == client_id && e->cb == cb && e->req_id == req_id) return e;
  return nullptr;
}

// Sorts each direction into idle, low or high and calls back when either code changes. A threshold
// of 0 leaves that direction unwatched. With a transmit threshold of 100 and an idle start,
// samples 150, 120, 50 and 0 give high, no call, low and idle. A value equal to the threshold
// counts as high.
void wlan_traffic_mon_eval_client(wlan_traffic_mon_client* c, uint32_t caller, uint32_t rx, uint32_t tx) {
  if (!c || !c->cb) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: caller %u: no client or callback", caller);
    return;
  }
  uint32_t rs = c->status & 3, ts = (c->status >> 2) & 3;
  bool changed = false;
  if (c->rx_thresh) {
    if (rx == 0) {
      changed = rs != WLAN_TRAFFIC_MON_ST_IDLE;
      rs = WLAN_TRAFFIC_MON_ST_IDLE;
    } else if (rx < c->rx_thresh) {
      // A low reading is taken over from high or idle; from another code the status stays and no
      // call is made for it.
      if (rs == WLAN_TRAFFIC_MON_ST_HIGH || rs == WLAN_TRAFFIC_MON_ST_IDLE) {
        rs = WLAN_TRAFFIC_MON_ST_LOW;
        changed = true;
      }
    } else if (rs != WLAN_TRAFFIC_MON_ST_HIGH) {
      rs = WLAN_TRAFFIC_MON_ST_HIGH;
      changed = true;
    }
  }
  if (c->tx_thresh) {
    if (tx == 0) {
      changed |= ts != WLAN_TRAFFIC_MON_ST_IDLE;
      ts = WLAN_TRAFFIC_MON_ST_IDLE;
    } else if (tx < c->tx_thresh) {
      if (ts == WLAN_TRAFFIC_MON_ST_HIGH || ts == WLAN_TRAFFIC_MON_ST_IDLE) {
        ts = WLAN_TRAFFIC_MON_ST_LOW;
        changed = true;
      }
    } else if (ts != WLAN_TRAFFIC_MON_ST_HIGH) {
      ts = WLAN_TRAFFIC_MON_ST_HIGH;
      changed = true;
    }
  }
  // Stored before the callback runs, so the status is already current if the callback leads back
  // into the monitor. Receive uses bits 0 and 1, transmit bits 2 and 3.
  c->status = (uint8_t)((c->status & 0xf0) | ts << 2 | rs);
  if (!changed) return;
  WLAN_LOG("TRAFFIC_MON_NOTIFY caller = %d req_id = %d rx_status = %d tx_status = %d rx_thresh = %d tx_thresh = %d "
           "rx = %d tx = %d",
           caller, c->req_id, rs, ts, c->rx_thresh, c->tx_thresh, rx, tx);
  c->cb(c->client_id, c->req_id, rs, rx, ts, tx, c->arg);
}

// ---- per vdev ----------------------------------------------------------------------------

wlan_traffic_mon_vdev_ctx* wlan_traffic_mon_vdev_attach(wlan_traffic_mon_module* m, wlan_vdev* v) {
  if (!m || !v) return nullptr;
  auto* c = static_cast<wlan_traffic_mon_vdev_ctx*>(_pool_alloc(m->ctx_pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: no context for vdev %u on MAC %u", v->id, v->mac_id);
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  if (wlan_vdev_register_notif_handler(v, wlan_traffic_vdev_evt_handler, c) != WLAN_VDEV_NOTIF_OK) {
    // The context is not yet in the module's list, so returning it to the pool undoes the attach.
    _pool_free(m->ctx_pool, c);
    return nullptr;
  }
  c->flags = WLAN_TRAFFIC_MON_VF_ENABLED;
  c->module = m;
  cmnos_timer_setfn(&c->sample_timer, wlan_traffic_mon_vdev_sample_timer_fn, c);
  cmnos_timer_setfn(&c->eval_timer, wlan_traffic_mon_vdev_eval_timer_fn, c);
  wlan_traffic_mon_vdev_stop(c);
  c->clients.head = c->clients.tail = nullptr;
  c->next = nullptr;
  if (m->ctx_tail) m->ctx_tail->next = c;
  else m->ctx_head = c;
  m->ctx_tail = c;
  return c;
}

// Takes the context apart in reverse: sampling stops and the event handler goes before the memory
// does, so neither the timer nor a vdev event can reach a freed context. The vdev must still
// exist, as both steps use it.
void wlan_traffic_mon_vdev_detach(wlan_traffic_mon_vdev_ctx* c) {
  if (!c || !c->module) return;
  wlan_traffic_mon_module* m = c->module;
  WLAN_MSG(MSG_LEGACY_MED, "traffic mon: detach vdev %u", c->vdev->id);
  c->client_count = 0;
  // Also clears the vdev's bit on its MAC, which may remove the MAC's power hook.
  wlan_traffic_mon_vdev_stop(c);
  wlan_vdev_unregister_notif_handler(c->vdev, wlan_traffic_vdev_evt_handler, c);
  list_free_all(&c->clients, m->client_pool);
  wlan_traffic_mon_vdev_ctx* prev = nullptr;
  for (wlan_traffic_mon_vdev_ctx* e = m->ctx_head; e; prev = e, e = e->next) {
    if (e != c) continue;
    if (prev) prev->next = e->next;
    else m->ctx_head = e->next;
    if (m->ctx_tail == e) m->ctx_tail = prev;
    break;
  }
  _pool_free(m->ctx_pool, c);
}

// Adds a client with thresholds in bytes per sample. At least one threshold must be nonzero, the
// vdev must sit on MAC 0 or 1, and the same id with the same callback is refused. Returns 0 on
// success and 1 on a refusal.
uint32_t wlan_traffic_mon_vdev_register(uint32_t client_id, wlan_traffic_mon_cb cb, uint32_t arg, uint32_t rx_thresh,
                                        uint32_t tx_thresh, wlan_traffic_mon_vdev_ctx* c) {
  if (!cb || (!rx_thresh && !tx_thresh) || !c || !c->module || c->vdev->mac_id > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: register of client %u refused: arguments", client_id);
    return 1;
  }
  if (!(c->flags & WLAN_TRAFFIC_MON_VF_ENABLED)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: register of client %u refused: not enabled", client_id);
    return 1;
  }
  if (wlan_traffic_mon_find_client(&c->clients, client_id, cb, WLAN_TRAFFIC_MON_REQ_VDEV)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: client %u already registered", client_id);
    return 1;
  }
  auto* e = static_cast<wlan_traffic_mon_client*>(_pool_alloc(c->module->client_pool));
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: no client entry for client %u", client_id);
    return 1;
  }
  *e = {rx_thresh, tx_thresh, WLAN_TRAFFIC_MON_REQ_VDEV, (uint16_t)client_id, WLAN_TRAFFIC_MON_ST_RESET,
        nullptr, cb, arg};
  list_append(&c->clients, e);
  ++c->client_count;
  WLAN_LOG("traffic mon: vdev %u client %u rx %u tx %u", c->vdev->id, client_id, rx_thresh, tx_thresh);
  // The first client on an eligible vdev starts the cycle; later ones join the running one. A vdev
  // that is not eligible starts when its UP event comes.
  if ((c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE) && !(c->flags & WLAN_TRAFFIC_MON_VF_RUNNING)) vdev_start(c);
  return 0;
}

// Removes one client, and stops sampling when the last one has gone. An unknown client is logged
// and changes nothing.
void wlan_traffic_mon_vdev_deregister(uint32_t client_id, wlan_traffic_mon_cb cb, wlan_traffic_mon_vdev_ctx* c) {
  if (!c || !c->module || !(c->flags & WLAN_TRAFFIC_MON_VF_ENABLED) || !c->client_count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: deregister of client %u refused", client_id);
    return;
  }
  wlan_traffic_mon_client* e = wlan_traffic_mon_find_client(&c->clients, client_id, cb, WLAN_TRAFFIC_MON_REQ_VDEV);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: client %u not registered", client_id);
    return;
  }
  list_unlink(&c->clients, e);
  _pool_free(c->module->client_pool, e);
  if (--c->client_count == 0) wlan_traffic_mon_vdev_stop(c);
}

// Switches eligibility on vdev events. A call that changes nothing returns early, so a repeated UP
// does not restart a cycle in progress.
void wlan_traffic_mon_vdev_set_eligible(uint32_t eligible, wlan_traffic_mon_vdev_ctx* c) {
  if (!c || !(c->flags & WLAN_TRAFFIC_MON_VF_ENABLED) || c->vdev->mac_id > 1) return;
  const bool is = (c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE) != 0;
  if (is == (eligible != 0)) return;
  WLAN_MSG(MSG_LEGACY_MED, "traffic mon: vdev %u eligible %u", c->vdev->id, eligible);
  if (eligible) c->flags |= WLAN_TRAFFIC_MON_VF_ELIGIBLE;
  else c->flags &= (uint8_t)~WLAN_TRAFFIC_MON_VF_ELIGIBLE;
  // Run in both directions: it ends sampling when eligibility goes, and before a start it clears
  // old counters so that they cannot serve as a baseline.
  wlan_traffic_mon_vdev_stop(c);
  if (eligible && c->client_count) vdev_start(c);
}

// Ends sampling and forgets the counters, keeping the clients and the eligibility. Zeroed last
// values tell the next first sample that it has no baseline, and the reset statuses make clients
// start afresh.
void wlan_traffic_mon_vdev_stop(wlan_traffic_mon_vdev_ctx* c) {
  const uint32_t mac = c->vdev->mac_id;
  if (mac > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: vdev %u on MAC %u", c->vdev->id, mac);
    return;
  }
  // Must come before the running flag is cleared, as the flag tells whether the vdev holds a bit
  // on its MAC.
  if (c->flags & WLAN_TRAFFIC_MON_VF_RUNNING) mac_bit_clear(c->module, mac, c->vdev->id);
  c->rx_last = c->rx_delta = c->rx_bytes = 0;
  c->tx_last = c->tx_delta = c->tx_bytes = 0;
  c->flags &= (uint8_t)~(WLAN_TRAFFIC_MON_VF_RUNNING | WLAN_TRAFFIC_MON_VF_PAUSED);
  c->sample_start = c->elapsed = 0;
  cmnos_timer_disarm(&c->sample_timer);
  reset_statuses(&c->clients);
}

// Translates vdev events into eligibility and bitmap changes for the context.
void wlan_traffic_vdev_evt_handler(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* c = static_cast<wlan_traffic_mon_vdev_ctx*>(ctx);
  if (!c || !ev) return;
  const bool eligible = (c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE) != 0;
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
      // A vdev that came up without its BSS peer cannot be sampled: it stays
      // not eligible.
      if (!v->bss_peer) {
        WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: vdev %u up without its BSS peer", v->id);
        return;
      }
      if (!eligible) wlan_traffic_mon_vdev_set_eligible(1, c);
      break;
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      if (eligible) wlan_traffic_mon_vdev_set_eligible(0, c);
      break;
    case WLAN_VDEV_EV_PEER_FREE:
      // The free of another peer does not matter here; losing the BSS peer removes the counters
      // that are sampled.
      if (eligible && v->bss_peer && wlan_peer_table_row(v->dev, ev->arg) == v->bss_peer)
        wlan_traffic_mon_vdev_set_eligible(0, c);
      break;
    case WLAN_VDEV_EV_MIGRATE_BEGIN:
      if (!c->module) cmnos_assert("wlan_traffic_mon", "wlan_traffic_vdev_evt_handler", __LINE__);
      // The bit is cleared under the vdev's MAC at the begin event and set under its MAC at the
      // end event. The running flag stays set in between, so the end event knows a bit is due and
      // the sample timer keeps its rhythm.
      if (c->flags & WLAN_TRAFFIC_MON_VF_RUNNING) mac_bit_clear(c->module, v->mac_id, v->id);
      break;
    case WLAN_VDEV_EV_MIGRATE_END:
      if (!c->module) cmnos_assert("wlan_traffic_mon", "wlan_traffic_vdev_evt_handler", __LINE__);
      if (c->flags & WLAN_TRAFFIC_MON_VF_RUNNING) mac_bit_set(c->module, v->mac_id, v->id);
      break;
    default:
      break;
  }
}

void wlan_traffic_mon_hook_pdev(void* pdev, wlan_traffic_mon_module* m) {
  if (!pdev) return;
  wal_pdev_register_event_handler(static_cast<wal_pdev*>(pdev), wlan_traffic_mon_wal_pdev_evt_handler, m,
                                  WLAN_TRAFFIC_MON_PDEV_EVT_MASK);
}

// Pauses or resumes the running contexts on the MAC that changed power state. Other contexts, such
// as those of vdevs on another MAC, are passed over.
void wlan_traffic_mon_wal_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* arg) {
  auto* m = static_cast<wlan_traffic_mon_module*>(arg);
  if (!pdev) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_pdev_evt_handler", __LINE__);
  if (!ev) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_pdev_evt_handler", __LINE__);
  if (!m) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_pdev_evt_handler", __LINE__);
  const int mac = mac_of_pdev(m->dev, pdev);
  const uint32_t state = ev->data[1];
  // Event type and state have to agree: a power-down event with the awake state, or a power-up
  // event with another one, is ignored.
  const bool down = ev->type == WAL_PDEV_EVT_POWER_DOWN && state != WAL_POWER_STATE_AWAKE;
  const bool up = ev->type == WAL_PDEV_EVT_POWER_UP && state == WAL_POWER_STATE_AWAKE;
  if (mac < 0 || (!down && !up)) return;
  for (wlan_traffic_mon_vdev_ctx* c = m->ctx_head; c; c = c->next) {
    if (!vdev_active(c->vdev) || c->vdev->mac_id != (uint32_t)mac || !(c->flags & WLAN_TRAFFIC_MON_VF_RUNNING))
      continue;
    const uint32_t now = now_ms();
    if (down) {
      // A second power-down event in a row must not add the elapsed time twice.
      if (c->flags & WLAN_TRAFFIC_MON_VF_PAUSED) continue;
      c->flags |= WLAN_TRAFFIC_MON_VF_PAUSED;
      cmnos_timer_disarm(&c->sample_timer);
      // Zero bytes make the evaluation below report idle at once. The last counter values are kept
      // for the sample after the resume.
      c->rx_bytes = c->tx_bytes = 0;
      c->elapsed += now - c->sample_start;
      wlan_traffic_mon_vdev_eval_timer_fn(&c->eval_timer, c);
      continue;
    }
    if (!(c->flags & WLAN_TRAFFIC_MON_VF_PAUSED)) continue;
    c->flags &= (uint8_t)~WLAN_TRAFFIC_MON_VF_PAUSED;
    if (c->elapsed >= WLAN_TRAFFIC_MON_PERIOD_MS) {
      // A whole second went by: sample now (which re-arms for a second).
      c->rx_last = 0;
      wlan_traffic_mon_vdev_sample_timer_fn(&c->sample_timer, c);
      continue;
    }
    // Time awake adds up over several pauses: a pause 300 ms into the second leaves 700 ms;
    // another one 200 ms after the resume brings elapsed to 500 and leaves 500. The test above
    // keeps this difference from going below zero.
    const uint32_t remaining = WLAN_TRAFFIC_MON_PERIOD_MS - c->elapsed;
    c->sample_start = now;
    cmnos_timer_arm(&c->sample_timer, uint64_t{remaining} * 1000, 0);
  }
}

// Reads the BSS peer's counters, works out the bytes since the last sample, evaluates the clients
// and re-arms. It runs from the timer and also directly from the power handler.
void wlan_traffic_mon_vdev_sample_timer_fn(cmnos_timer*, void* ctx) {
  auto* c = static_cast<wlan_traffic_mon_vdev_ctx*>(ctx);
  wlan_vdev* v = c->vdev;
  wlan_peer* p = v->chan ? wlan_vdev_find_peer(v, v->chan->bssid) : nullptr;
  // Returning here leaves the timer unarmed, which is what ends the sampling when the peer or the
  // eligibility is gone.
  if (!p || !p->wal || !(c->flags & WLAN_TRAFFIC_MON_VF_ELIGIBLE)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "traffic mon: vdev %u sampling ends: flags 0x%x, peer %u", v->id, c->flags,
             p ? 1u : 0u);
    return;
  }
  c->sample_start = now_ms();
  c->elapsed = 0;
  const uint32_t rx = wal_peer_get_stats_word174(p->wal), tx = wal_peer_get_stats_word0(p->wal);
  // Without a baseline the whole counter would pass for one second's traffic. A first reading of
  // 5000000 is just stored; a second of 5120000 is evaluated as 120000 bytes.
  const bool had_baseline = c->rx_last || c->tx_last;
  c->rx_delta = c->rx_bytes = rx - c->rx_last;
  c->tx_delta = c->tx_bytes = tx - c->tx_last;
  c->rx_last = rx;
  c->tx_last = tx;
  WLAN_MSG(MSG_LEGACY_LOW, "traffic mon: vdev %u rx %u tx %u", v->id, c->rx_bytes, c->tx_bytes);
  if (had_baseline) wlan_traffic_mon_vdev_eval_timer_fn(&c->eval_timer, c);
  // A direct call may come while an expiry is pending, so the timer is cleared before it is armed
  // again.
  cmnos_timer_disarm(&c->sample_timer);
  cmnos_timer_arm(&c->sample_timer, PERIOD_US, 0);
}

// Evaluates the stored byte counts, which are those of the last sample or the zeros set when the
// MAC went down. It is called directly; the timer argument is not used.
void wlan_traffic_mon_vdev_eval_timer_fn(cmnos_timer*, void* ctx) {
  auto* c = static_cast<wlan_traffic_mon_vdev_ctx*>(ctx);
  eval_list(&c->clients, c->vdev->id, c->rx_bytes, c->tx_bytes);
}

// ---- SoC-wide ----------------------------------------------------------------------------

bool wlan_traffic_mon_all_mac_down(const wlan_traffic_mon_soc* s) {
  const wlan_dev* d = s->module->dev;
  const uint32_t macs = d->mac_count < WLAN_TRAFFIC_MON_MACS ? (uint32_t)d->mac_count : (uint32_t)WLAN_TRAFFIC_MON_MACS;
  const uint32_t all = (1u << macs) - 1;
  return macs && (s->mac_down_bitmap & all) == all;
}

// Registers the thermal requester with a transmit threshold and none for receive, so receive
// traffic does not trigger a callback. A duplicate is refused and the existing registration keeps
// running. A null argument is logged as a failure.
void wlan_traffic_mon_soc_register(wlan_traffic_mon_soc* s) {
  if (!s || !(s->flags & WLAN_TRAFFIC_MON_SF_ENABLED) ||
      wlan_traffic_mon_find_client(&s->reqs, WLAN_TRAFFIC_MON_SOC_CLIENT_ID, soc_thermal_cb,
                                   WLAN_TRAFFIC_MON_REQ_SOC)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "TRAFFIC_REG_FAIL req_id = %d rx_thresh = %d tx_thresh = %d", WLAN_TRAFFIC_MON_REQ_SOC,
             0, WLAN_TRAFFIC_MON_SOC_TX_THRESH);
    return;
  }
  auto* e = static_cast<wlan_traffic_mon_client*>(_pool_alloc(s->module->client_pool));
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "TRAFFIC_REG_FAIL req_id = %d rx_thresh = %d tx_thresh = %d", WLAN_TRAFFIC_MON_REQ_SOC,
             0, WLAN_TRAFFIC_MON_SOC_TX_THRESH);
    return;
  }
  *e = {0, WLAN_TRAFFIC_MON_SOC_TX_THRESH, WLAN_TRAFFIC_MON_REQ_SOC, (uint16_t)WLAN_TRAFFIC_MON_SOC_CLIENT_ID,
        WLAN_TRAFFIC_MON_ST_RESET, nullptr, soc_thermal_cb, 0};
  list_append(&s->reqs, e);
  ++s->req_count;
  WLAN_MSG(MSG_LEGACY_MED, "TRAFFIC_REG_SUCCESS req_id = %d num_req = %d", WLAN_TRAFFIC_MON_REQ_SOC, s->req_count);
  // Has to precede the test below, because it marks the MACs that are already asleep.
  if (s->req_count == 1) soc_register_pdevs(s, true);
  if (wlan_traffic_mon_all_mac_down(s)) s->flags |= WLAN_TRAFFIC_MON_SF_ALL_DOWN;
  else s->flags &= (uint8_t)~WLAN_TRAFFIC_MON_SF_ALL_DOWN;
  soc_maybe_start(s);
}

// Removes the requester. When none is left, the power hooks go and sampling stops.
void wlan_traffic_mon_soc_deregister(wlan_traffic_mon_soc* s) {
  if (!s || !s->module || !(s->flags & WLAN_TRAFFIC_MON_SF_ENABLED) || !s->req_count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "TRAFFIC_UNREG_FAIL req_id = %d", WLAN_TRAFFIC_MON_REQ_SOC);
    return;
  }
  wlan_traffic_mon_client* e =
      wlan_traffic_mon_find_client(&s->reqs, WLAN_TRAFFIC_MON_SOC_CLIENT_ID, soc_thermal_cb, WLAN_TRAFFIC_MON_REQ_SOC);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "TRAFFIC_NO_ENTRY_EXIST req_id = %d", WLAN_TRAFFIC_MON_REQ_SOC);
    return;
  }
  list_unlink(&s->reqs, e);
  _pool_free(s->module->client_pool, e);
  if (--s->req_count == 0) {
    soc_register_pdevs(s, false);
    // Without the power hooks the bitmap would go stale; the next registration fills it again from
    // the current power states.
    s->mac_down_bitmap = 0;
    wlan_traffic_mon_soc_restart(s);
  }
  WLAN_MSG(MSG_LEGACY_MED, "TRAFFIC_UNREG_SUCCESS req_id = %d num_req = %d is_running = %d", WLAN_TRAFFIC_MON_REQ_SOC,
           s->req_count, (s->flags & WLAN_TRAFFIC_MON_SF_RUNNING) ? 1 : 0);
}

// Leaves sampling stopped with a fresh baseline; it does not start the timer, which is up to
// soc_start. As the baseline is read here, the first sample after a start can be evaluated at
// once, unlike on the vdev side.
void wlan_traffic_mon_soc_restart(wlan_traffic_mon_soc* s) {
  s->rx_last = s->rx_delta = s->rx_kbps = 0;
  s->tx_last = s->tx_delta = s->tx_kbps = 0;
  s->flags &= (uint8_t)~(WLAN_TRAFFIC_MON_SF_RUNNING | WLAN_TRAFFIC_MON_SF_BIT2);
  cmnos_timer_disarm(&s->sample_timer);
  const soc_sums sum = soc_sum(s->module->dev);
  s->rx_last = sum.rx;
  s->tx_last = sum.tx;
}

// Turns the summed counters into kbit/s, evaluates the requester and arms the next second. The
// trim mode and the override are set by callers that sample early, and they reset them afterwards.
void wlan_traffic_mon_soc_sample_timer_fn(cmnos_timer*, void* arg) {
  auto* s = static_cast<wlan_traffic_mon_soc*>(arg);
  const soc_sums sum = soc_sum(s->module->dev);
  switch (trim_mode(s)) {
    case WLAN_TRAFFIC_MON_TRIM_NORMAL:
      s->rx_delta = sum.rx - s->rx_last;
      s->tx_delta = sum.tx - s->tx_last;
      s->rx_last = sum.rx;
      s->tx_last = sum.tx;
      break;
    // The freed peer is still in the sum. With a last value of 10000, a sum of 12000 and 3000 from
    // the peer, the delta is 2000 and the new base 9000. Without the subtraction a next sum of
    // 9500 would give a negative delta that wraps.
    case WLAN_TRAFFIC_MON_TRIM_SUB_BASE:
      s->rx_delta = sum.rx - s->rx_last;
      s->tx_delta = sum.tx - s->tx_last;
      s->rx_last = sum.rx - s->rx_trim;
      s->tx_last = sum.tx - s->tx_trim;
      break;
    // The freed peer's vdev is no longer active, so the sum lacks its bytes. With a last value of
    // 10000, a sum of 9000 and a trim of 3000, the delta is again 2000 and the base 9000.
    case WLAN_TRAFFIC_MON_TRIM_ADD_SUM:
      s->rx_delta = sum.rx + s->rx_trim - s->rx_last;
      s->tx_delta = sum.tx + s->tx_trim - s->tx_last;
      s->rx_last = sum.rx;
      s->tx_last = sum.tx;
      break;
    default:
      break;
  }
  // An override of 0 stands for the normal second, which is why callers raise a measured 0 ms to
  // 1.
  const uint32_t duration = s->duration_override ? s->duration_override : WLAN_TRAFFIC_MON_PERIOD_MS;
  // Bytes times 8 over milliseconds gives kbit/s: 125000 bytes in 1000 ms are 1000. The 64-bit
  // product keeps a large delta from overflowing.
  s->rx_kbps = (uint32_t)(uint64_t{s->rx_delta} * 8 / duration);
  s->tx_kbps = (uint32_t)(uint64_t{s->tx_delta} * 8 / duration);
  WLAN_LOG("TRAFFIC_BYTES_START_CALC SOC actual_rx_bytes = %d total_rx_bytes = %d rx_throughput = %d actual_tx_bytes = "
           "%d total_tx_bytes = %d tx_throughput = %d, duration = %d",
           s->rx_delta, sum.rx, s->rx_kbps, s->tx_delta, sum.tx, s->tx_kbps, duration);
  WLAN_LOG("TRAFFIC_BYTES_START_CALC SOC 2 trim rx_bytes = %d, tx bytes = %d,trim_eventually = %d", s->rx_trim,
           s->tx_trim, trim_mode(s));
  wlan_traffic_mon_soc_eval_timer_fn(&s->eval_timer, s);
  // Marks the start of the next interval, from which an early sample or a power-down measures its
  // duration.
  s->sample_start = now_ms();
  // A sample taken at once (a peer freed, the MACs back) comes while the
  // timer is armed.
  cmnos_timer_disarm(&s->sample_timer);
  cmnos_timer_arm(&s->sample_timer, PERIOD_US, 0);
}

void wlan_traffic_mon_soc_eval_timer_fn(cmnos_timer*, void* arg) {
  auto* s = static_cast<wlan_traffic_mon_soc*>(arg);
  eval_list(&s->reqs, WLAN_TRAFFIC_MON_SOC_CLIENT_ID, s->rx_kbps, s->tx_kbps);
}

// Follows vdev events for the SoC half and ignores them while nothing is registered.
void wlan_traffic_mon_soc_vdev_evt_handler(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  auto* s = static_cast<wlan_traffic_mon_soc*>(arg);
  if (!s || !ev || !s->req_count) return;
  WLAN_MSG(MSG_LEGACY_LOW, "TRAFFIC_MON_SOC_VDEV_EVT id= %d, notif= %d", v->id, ev->code);
  const bool running = (s->flags & WLAN_TRAFFIC_MON_SF_RUNNING) != 0;
  if ((ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP) && running &&
      !dev_has_active_vdev(s->module->dev)) {
    // With the last active vdev gone sampling stops, and the evaluation of zero throughput lets
    // the requester see idle at once.
    wlan_traffic_mon_soc_restart(s);
    s->rx_kbps = s->tx_kbps = 0;
    wlan_traffic_mon_soc_eval_timer_fn(&s->eval_timer, s);
  } else if (ev->code == WLAN_VDEV_EV_PEER_FREE && running) {
    const wlan_peer* p = wlan_peer_table_row(v->dev, ev->arg);
    if (p && p->wal) {
      s->rx_trim = wal_peer_get_stats_word174(p->wal);
      s->tx_trim = wal_peer_get_stats_word0(p->wal);
      // The choice depends on whether soc_sum will still count the peer: it skips peers of
      // inactive vdevs, so those bytes must be added by hand.
      set_trim_mode(s, vdev_active(p->vdev) ? WLAN_TRAFFIC_MON_TRIM_SUB_BASE : WLAN_TRAFFIC_MON_TRIM_ADD_SUM);
      // The sample covers part of a second: 50000 bytes in 400 ms are 1000 kbit/s, where the full
      // second would give 400.
      s->duration_override = now_ms() - s->sample_start;
      if (!s->duration_override) s->duration_override = 1;
      WLAN_MSG(MSG_LEGACY_MED, "TRAFFIC_SOC_VDEV_EVT peer DEL trimmed rx bytes = %d, tx_bytes = %d", s->rx_trim,
               s->tx_trim);
      g_trim_row = p;
      wlan_traffic_mon_soc_sample_timer_fn(&s->sample_timer, s);
      // The marks must be cleared after the sample, or the next regular one would count the
      // deleted row and apply the trim again.
      g_trim_row = nullptr;
      s->duration_override = 0;
      s->rx_trim = s->tx_trim = 0;
      set_trim_mode(s, WLAN_TRAFFIC_MON_TRIM_NORMAL);
    }
  }
  // Covers the vdev that has just come up; if sampling already runs or no vdev is active, it does
  // nothing.
  soc_maybe_start(s);
}

// Keeps the map of sleeping MACs and stops sampling when the last one goes down, then resumes or
// restarts it when the first one wakes.
void wlan_traffic_mon_wal_soc_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* arg) {
  auto* s = static_cast<wlan_traffic_mon_soc*>(arg);
  if (!pdev) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_soc_pdev_evt_handler", __LINE__);
  if (!ev) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_soc_pdev_evt_handler", __LINE__);
  if (!s) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_wal_soc_pdev_evt_handler", __LINE__);
  const uint32_t state = ev->data[1];
  const int mac = mac_of_pdev(s->module->dev, pdev);
  WLAN_LOG("TRAFFIC_MON_SOC_PDEV_EVT id= %d, power_state = %d, pdev_sleep_flag = %x, all_mac_down = %d", mac, state,
           s->mac_down_bitmap, (s->flags & WLAN_TRAFFIC_MON_SF_ALL_DOWN) ? 1 : 0);
  // Going down and waking both arrive under this event type here; the state word tells them apart.
  if (ev->type != WAL_PDEV_EVT_POWER_DOWN || mac < 0) return;
  const uint32_t now = now_ms();
  if (state == WAL_POWER_STATE_SLEEP || state == WAL_POWER_STATE_NONE) {
    s->mac_down_bitmap |= 1u << mac;
    // While another MAC is awake traffic can still flow, so sampling goes on.
    if (!wlan_traffic_mon_all_mac_down(s)) return;
    s->flags |= WLAN_TRAFFIC_MON_SF_ALL_DOWN;
    if (!(s->flags & WLAN_TRAFFIC_MON_SF_RUNNING)) return;
    s->flags &= (uint8_t)~WLAN_TRAFFIC_MON_SF_RUNNING;
    cmnos_timer_disarm(&s->sample_timer);
    s->elapsed_before_down = now - s->sample_start;
    s->rx_kbps = s->tx_kbps = 0;
    wlan_traffic_mon_soc_eval_timer_fn(&s->eval_timer, s);
    // Written just when sampling was interrupted, so a nonzero value at wake-up means there is a
    // sample to resume.
    s->down_time = now;
    return;
  }
  if (state != WAL_POWER_STATE_AWAKE) return;
  s->mac_down_bitmap &= ~(1u << mac);
  // Another MAC was awake throughout, so sampling was not stopped for sleep and needs no resume.
  if (!(s->flags & WLAN_TRAFFIC_MON_SF_ALL_DOWN)) return;
  s->flags &= (uint8_t)~WLAN_TRAFFIC_MON_SF_ALL_DOWN;
  const uint32_t down_for = now - s->down_time;
  if (s->down_time && down_for <= WLAN_TRAFFIC_MON_PERIOD_MS) {
    // The flag is set by hand because soc_maybe_start would take a new baseline and lose the bytes
    // counted before the sleep.
    s->flags |= WLAN_TRAFFIC_MON_SF_RUNNING;
    // Both parts count: 600 ms before the sleep and 300 ms asleep make a duration of 900 ms for
    // the bytes since the last sample.
    s->duration_override = s->elapsed_before_down + down_for;
    if (!s->duration_override) s->duration_override = 1;
    wlan_traffic_mon_soc_sample_timer_fn(&s->sample_timer, s);
    s->duration_override = 0;
  } else {
    // After a longer sleep the old baseline is dropped and a new second begins, provided a
    // requester and an active vdev are there.
    wlan_traffic_mon_soc_restart(s);
    soc_maybe_start(s);
  }
  // Cleared so that a later wake-up cannot mistake an old time for an interrupted sample.
  s->down_time = 0;
  s->elapsed_before_down = 0;
}
