// Partial power save: the MAC may drop received PPDUs that are not for it
// as soon as their PHY header says so (VHT partial association id, group
// id) and clear its TIM/DTIM handling early, but only while one vdev of the
// MAC is active and that vdev allows it.
//
// Each station vdev keeps a record in its MAC's list: the feature bits the
// host asked for (vdev parameter 46, `requested`) and those its link allows
// (`enabled`, set when the vdev comes up and cleared when it goes down). A
// change of either re-evaluates the MAC: a feature is applied only when
// every active record has it in both words, and the result is programmed
// through the WAL pdev's switches; `applied` keeps what the MAC was given.
#include "wlan/power/wlan_pps.h"

#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

enum : uint32_t {
  PPS_REQUESTED_AT_INIT = WLAN_PPS_F_EARLY,
  PPS_MIN_INTERVAL_AT_INIT = 10000,
  PPS_MAC_MIN_INTERVAL = 100000,      // us, the MAC's value without a lower one
  PPS_MIN_INTERVAL_FLOOR = 500,
  PPS_ENABLED_STA = 0x7fffff7f,
  PPS_ENABLED_STA_NO_BMISS = 0x7ffff97f,
  PPS_PAID_SLOTS = 6,                 // slot 0 holds 0, slots 1-5 the vdevs' ids
  PPS_EARLY_CLEAR_MHZ = 3000,
  PPS_WAL_AWAKE = 2,                  // the arbiter holds the MAC awake
  PPS_EV_POWER_BEFORE = 0x200,
  PPS_GID_QUEUE_A = 0,
  PPS_GID_QUEUE_B = 63,
  PPS_GID_QUEUE_SETTING = 1,
  PPS_NO_PAID = 0xffff,
};
constexpr uint16_t PPS_CHAN_NO_EARLY_CLEAR = 0x4;  // channel flag bit 2

bool active(const wlan_pps_vdev* r) {
  return r->vdev && (r->vdev->state_flags & WLAN_VDEV_ST_UP) && !wlan_vdev_is_free(r->vdev);
}
bool has(const wlan_pps_vdev* r, uint32_t bit) { return (r->requested & bit) && (r->enabled & bit); }
wal_pdev* wal_of(const wlan_pps_mac_rec* m) { return m && m->pdev ? m->pdev->wal : nullptr; }

// Records `bit` as applied or not; true when that changed.
bool apply(wlan_pps_mac_rec* m, uint32_t bit, bool on) {
  const bool was = (m->applied & bit) != 0;
  if (was == on) return false;
  m->applied = on ? (m->applied | bit) : (m->applied & ~bit);
  return true;
}

void paid_program(wlan_pps_mac_rec* m) {
  uint16_t ids[PPS_PAID_SLOTS - 1];
  uint32_t n = 0, act = 0;
  bool on = true;
  for (wlan_pps_vdev* r = m->head; r; r = r->next) {
    if (!active(r)) continue;
    ++act;
    if (!has(r, WLAN_PPS_F_PAID)) {
      on = false;
      break;
    }
    if (n == PPS_PAID_SLOTS - 1) break;  // a sixth: the walk stops, the feature stays on
    ids[n++] = r->paid;
  }
  if (!act) on = false;
  wal_pdev* w = wal_of(m);
  // What was on is switched off and its slots cleared before anything new.
  if (m->applied & WLAN_PPS_F_PAID) {
    wal_pdev_hw_tx_pause_set(w, 0);
    for (uint32_t s = 0; s < PPS_PAID_SLOTS; ++s) wal_pdev_set_paid_match(w, 0, 0, s);
    m->applied &= ~WLAN_PPS_F_PAID;
  }
  if (!on) return;
  wal_pdev_set_paid_match(w, 1, 0, 0);
  for (uint32_t s = 0; s < n; ++s) wal_pdev_set_paid_match(w, 1, ids[s], s + 1);
  wal_pdev_hw_tx_pause_set(w, 1);
  m->applied |= WLAN_PPS_F_PAID;
}

void gid_evaluate(wlan_pps_mac_rec* m) {
  uint32_t grouped = 0, act = 0;
  bool all = true;
  uint32_t peer_word = PPS_NO_PAID;
  for (wlan_pps_vdev* r = m->head; r; r = r->next) {
    if (!active(r)) continue;
    ++act;
    if (r->group) ++grouped;
    if (!has(r, WLAN_PPS_F_GID)) all = false;
    if (r->vdev->bss_peer) peer_word = r->paid;
  }
  const bool on = act && grouped <= 1 && all;
  WLAN_MSG(MSG_LEGACY_LOW, "pps: group-id filter %u (vdevs %u, grouped %u, bss peer 0x%x)", on, act, grouped, peer_word);
  if (!apply(m, WLAN_PPS_F_GID, on)) return;
  wal_pdev* w = wal_of(m);
  wal_pdev_hw_txq_pause_ctrl(w, on, PPS_GID_QUEUE_A, PPS_GID_QUEUE_SETTING);
  wal_pdev_hw_txq_pause_ctrl(w, on, PPS_GID_QUEUE_B, PPS_GID_QUEUE_SETTING);
}

void feature_evaluate(wlan_pps_mac_rec* m, uint32_t bit) {
  const bool on = wlan_pps_feature_allowed(m, bit) != 0;
  if (!apply(m, bit, on)) return;
  wal_pdev* w = wal_of(m);
  switch (bit) {
    case WLAN_PPS_F_16: wal_pps_set_feature16(w, on); break;
    case WLAN_PPS_F_32: wal_pps_set_feature32(w, on); break;
    case WLAN_PPS_F_64: wal_pps_set_feature64(w, on); break;
    case WLAN_PPS_F_128: wal_pdev_hw_tx_pause_bits(w, WLAN_PPS_F_128, on); break;
    case WLAN_PPS_F_256: wal_pps_set_feature256(w, on); break;
    default: break;
  }
}

void early_clear(wlan_pps_mac_rec* m, uint32_t power_state) {
  uint32_t want = 0;
  if (power_state != PPS_WAL_AWAKE) {
    uint32_t act = 0;
    bool blocked = false;
    for (wlan_pps_vdev* r = m->head; r; r = r->next) {
      if (!active(r)) continue;
      if (++act > 1 || r->second || !r->vdev->chan || (r->vdev->chan->flags & PPS_CHAN_NO_EARLY_CLEAR)) {
        blocked = true;
        break;
      }
      const uint32_t bit = r->vdev->chan->mhz >= PPS_EARLY_CLEAR_MHZ ? WLAN_PPS_F_EARLY_5G : WLAN_PPS_F_EARLY_2G;
      if (has(r, bit)) want = bit;
    }
    if (blocked) want = 0;
  }
  if ((m->applied & WLAN_PPS_F_EARLY) == want) return;
  wal_pdev* w = wal_of(m);
  wal_pps_set_early_clear(w, 0);
  if (want) wal_pps_set_early_clear(w, want);
  m->applied = (m->applied & ~WLAN_PPS_F_EARLY) | want;
  WLAN_MSG(MSG_LEGACY_MED, "pps: early TIM/DTIM clear 0x%x", want);
}

uint32_t power_state_of(const wlan_pps_mac_rec* m) {
  const wal_pdev* w = wal_of(m);
  return w ? w->power_state : 0;
}

void vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void* ctx);

void link(wlan_pps_mac_rec* m, wlan_pps_vdev* r) {
  r->mac = m;
  r->next = nullptr;
  if (m->tail) m->tail->next = r;
  else m->head = r;
  m->tail = r;
}
void unlink(wlan_pps_mac_rec* m, wlan_pps_vdev* r) {
  wlan_pps_vdev* prev = nullptr;
  for (wlan_pps_vdev* c = m->head; c; prev = c, c = c->next) {
    if (c != r) continue;
    if (prev) prev->next = c->next;
    else m->head = c->next;
    if (m->tail == c) m->tail = prev;
    c->next = nullptr;
    return;
  }
}

wlan_pps_mac_rec* mac_of(wlan_vdev* v) {
  wlan_dev* d = v ? v->dev : nullptr;
  if (!d || v->mac_id >= WAL_MAX_MACS || !d->pdev[v->mac_id]) return nullptr;
  return static_cast<wlan_pps_mac_rec*>(d->pdev[v->mac_id]->pps);
}

void vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  wlan_pps_vdev* r = static_cast<wlan_pps_vdev*>(ctx);
  if (!v || !ev || !r) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
      if (v->type == WLAN_VDEV_TYPE_STA) {
        if (v->chan) r->paid = wlan_pps_compute_partial_aid(v, v->chan->bssid, v->chan->aid, 0);
        r->enabled = v->bmiss ? PPS_ENABLED_STA : PPS_ENABLED_STA_NO_BMISS;
      } else {
        r->enabled = 0;
      }
      break;
    case WLAN_VDEV_EV_DOWN: r->enabled = 0; break;
    case WLAN_VDEV_EV_MIGRATE_END: {
      // The record follows the vdev to its new MAC; both are re-evaluated.
      wlan_pps_mac_rec* from = r->mac;
      wlan_pps_mac_rec* to = mac_of(v);
      if (to && to != from) {
        if (from) unlink(from, r);
        link(to, r);
        if (from) wlan_pps_update(from, WLAN_PPS_ALL_CHANGED);
      }
      break;
    }
    default: return;
  }
  wlan_pps_update(r->mac, WLAN_PPS_ALL_CHANGED);
}

}  // namespace

uint16_t wlan_pps_compute_partial_aid(wlan_vdev* v, const uint8_t* bssid, uint32_t aid, uint32_t direction) {
  if (!v || !bssid) return 0;
  const uint32_t b4 = bssid[4], b5 = bssid[5];
  const uint16_t by_bssid = (uint16_t)(((b5 << 1) | (b4 >> 7)) & 0x1ff);
  const uint16_t by_aid = (uint16_t)((aid + ((b5 ^ (b5 >> 4)) << 5)) % 512);
  if (v->type == WLAN_VDEV_TYPE_STA) return direction ? by_bssid : by_aid;
  if (v->type == WLAN_VDEV_TYPE_AP) return direction ? by_aid : by_bssid;
  return 0;
}

wlan_pps_vdev* wlan_pps_vdev_init(wlan_pps_mac_rec* m, wlan_vdev* v) {
  if (!m || !v || !m->pool) return nullptr;
  wlan_pps_vdev* r = static_cast<wlan_pps_vdev*>(_pool_alloc(m->pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pps: no record left for vdev %u", v->id);
    return nullptr;
  }
  *r = {};
  r->vdev = v;
  if (wlan_vdev_register_notif_handler(v, vdev_notify, r) != WLAN_VDEV_NOTIF_OK)
    cmnos_assert("wlan_pps", "wlan_pps_vdev_init", __LINE__);
  r->requested = PPS_REQUESTED_AT_INIT;
  r->paid = PPS_NO_PAID;
  r->min_interval = PPS_MIN_INTERVAL_AT_INIT;
  link(m, r);
  v->pps = r;
  return r;
}

void wlan_pps_vdev_deinit(wlan_pps_vdev* r) {
  if (!r) return;
  wlan_pps_mac_rec* m = r->mac;
  if (r->vdev) {
    wlan_vdev_unregister_notif_handler(r->vdev, vdev_notify, r);
    if (r->vdev->pps == r) r->vdev->pps = nullptr;
  }
  if (m) {
    unlink(m, r);
    _pool_free(m->pool, r);
    wlan_pps_update(m, WLAN_PPS_ALL_CHANGED);
  }
}

void wlan_pps_set_vdev_param(wlan_pps_vdev* r, uint32_t set, uint32_t bits) {
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pps: feature bits 0x%x for a vdev without a record, ignored", bits);
    return;
  }
  if (bits & (WLAN_PPS_F_ALIAS2 | WLAN_PPS_F_ALIAS3)) bits |= WLAN_PPS_F_EARLY;
  const uint32_t before = r->requested;
  r->requested = set ? (before | bits) : (before & ~bits);
  const uint32_t changed = set ? (r->requested & ~before) : (before & bits);
  if (changed) wlan_pps_update(r->mac, changed);
}

uint32_t wlan_pps_min_interval(const wlan_pps_mac_rec* m) {
  if (!m || !m->head) return PPS_MAC_MIN_INTERVAL;
  uint32_t v = PPS_MAC_MIN_INTERVAL;
  for (const wlan_pps_vdev* r = m->head; r; r = r->next)
    if (active(r) && r->min_interval < v) v = r->min_interval;
  return v < PPS_MIN_INTERVAL_FLOOR ? PPS_MIN_INTERVAL_FLOOR : v;
}

void wlan_pps_set_min_interval(wlan_pps_vdev* r, uint32_t value) {
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pps: minimum interval %u for a vdev without a record, ignored", value);
    return;
  }
  r->min_interval = value;
  wal_pps_set_min_interval(wal_of(r->mac), wlan_pps_min_interval(r->mac));
}

uint32_t wlan_pps_feature_allowed(const wlan_pps_mac_rec* m, uint32_t bit) {
  if (!m || !bit || (bit & (bit - 1))) return 0;
  uint32_t act = 0;
  for (const wlan_pps_vdev* r = m->head; r; r = r->next) {
    if (!active(r)) continue;
    ++act;
    if (!has(r, bit)) return 0;
  }
  return act ? 1 : 0;
}

void wlan_pps_update(wlan_pps_mac_rec* m, uint32_t changed) {
  if (!m) return;
  if (changed & WLAN_PPS_F_PAID) paid_program(m);
  if (changed & WLAN_PPS_F_GID) gid_evaluate(m);
  // Bit 7 follows its own rule; a group-id change re-runs it while that
  // filter is applied.
  if ((changed & WLAN_PPS_F_128) || ((changed & WLAN_PPS_F_GID) && (m->applied & WLAN_PPS_F_GID)))
    feature_evaluate(m, WLAN_PPS_F_128);
  static constexpr uint32_t kOwnSetters[] = {WLAN_PPS_F_16, WLAN_PPS_F_64, WLAN_PPS_F_32, WLAN_PPS_F_256};
  for (uint32_t bit : kOwnSetters)
    if (changed & bit) feature_evaluate(m, bit);
  if (changed & WLAN_PPS_F_EARLY) early_clear(m, power_state_of(m));
}

void wlan_pps_early_clear_evaluate(void*, wal_pdev_event* ev, void* arg) {
  wlan_pps_mac_rec* m = static_cast<wlan_pps_mac_rec*>(arg);
  if (!m) return;
  const uint32_t state = ev && ev->type == PPS_EV_POWER_BEFORE ? ev->data[1] : power_state_of(m);
  early_clear(m, state);
}
