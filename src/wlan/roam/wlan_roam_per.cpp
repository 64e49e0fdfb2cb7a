// The packet-error-rate roam trigger: a station vdev asks for a roam scan
// (trigger reason 1) when too much of its recent traffic with the AP goes at
// low rates.
//
// Every 500 ms the sample timer reads the BSS peer's packet counts by rate
// that the lower MAC keeps (wal_peer_get_rate_pkts), separately for
// transmit and receive, and adds to each direction's sliding window how many
// packets since the last sample went at or below the host's two rates. A
// window holding more than 50 packets at or below rate 1, of which at least
// the host's percentage went at or below rate 2, is degraded (level 2). A
// change of level raises a level event on the event timer; a degraded
// direction asks for the roam scan, after which the trigger rests (timer 5)
// with both directions held by suspend cause 0. Other causes hold it while
// scans run (1), for level events (4), for the lower MAC's pdev events (5)
// and for external pauses (6); the sample timer keeps the part of its
// interval that ran before a suspension.
//
// Other modules watch the same windows as clients (the 11k offload's
// roam-scan trigger): each names a receive and a transmit percentage and the
// samples each window must hold, taken from the two slot budgets of the
// vdev (one window's worth of samples each). After every sample a client
// whose receive or transmit percentage is reached is called once (status 4
// or 5), and armed again by a sample that reaches neither (status 6).
//
// The host configures the trigger with 0xb00f. Everything runs on "WLAN RT".
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  TIMER_ID_SHIFT = 24, TIMER_MS_MASK = 0xffffff, TIMER_RUNNING = 1u << 28,
  UNIT_KBPS = 100,                    // the host's rates are in 100 kbps
  WIN_MAX_CONFIG = 25,                // windows of 1 to 25 are doubled, others take 50
  LEVEL_MIN_PKTS = 50,                // a degraded window holds more packets than this at or below rate 1
  UNUSABLE_MAX = 3,
  PDEV_EV_RESUME = 1u << 10, PDEV_EV_SUSPEND = 1u << 9, PDEV_EV_MASK = PDEV_EV_RESUME | PDEV_EV_SUSPEND,
  PDEV_EV_VALUE_RESUME = 2,
  // Level events.
  EV_RX_NORMAL = 0, EV_TX_NORMAL = 1, EV_RX_DEGRADED = 4, EV_TX_DEGRADED = 5, EV_LAST = 5,
  // Byte offsets of 0xb00f's fixed structure.
  CFG_VDEV = 4, CFG_ENABLE = 8, CFG_RX_RATE1 = 12, CFG_TX_RATE1 = 14, CFG_RX_RATE2 = 16, CFG_TX_RATE2 = 18,
  CFG_RX_PER = 20, CFG_TX_PER = 22, CFG_REST_S = 24, CFG_RX_WIN = 28, CFG_TX_WIN = 30, CFG_OPTION = 32,
};
constexpr uint32_t kDefaultRate1 = 54000, kDefaultRate2 = 36000, kDefaultPer = 60;
// Legacy rates (kbps) in the lower MAC's rate-code order.
constexpr uint32_t kOfdmKbps[WAL_PEER_RATE_OFDM] = {48000, 24000, 12000, 6000, 54000, 36000, 18000, 9000};
constexpr uint32_t kCckKbps[WAL_PEER_RATE_CCK] = {11000, 5500, 2000, 1000, 11000, 5500, 2000};

wal_peer* bss_wal_peer(const wlan_roam_vdev* r) {
  const wlan_peer* p = r->vdev ? static_cast<const wlan_peer*>(r->vdev->bss_peer) : nullptr;
  return p ? p->wal : nullptr;
}
bool roam_scans_enabled(const wlan_roam_vdev* r) {
  return (r->ctrl & (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED)) == (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED);
}
uint32_t win_len_of(uint32_t configured) {
  return configured >= 1 && configured <= WIN_MAX_CONFIG ? 2 * configured : WLAN_ROAM_PER_RING;
}
uint32_t now_ms() { return cmnos_get_time_ms(); }

void sample_fn(cmnos_timer*, void* a) { wlan_roam_per_sample(static_cast<wlan_roam_vdev*>(a)); }
void event_fn(cmnos_timer*, void* a) { wlan_roam_per_level_events(static_cast<wlan_roam_vdev*>(a)); }
void rest_fn(cmnos_timer*, void* a) { wlan_roam_per_rest_expiry(static_cast<wlan_roam_vdev*>(a)); }

void bind_timers(wlan_roam_vdev* r) {
  wlan_roam_per_ctx& p = r->per;
  if (!p.blk || p.blk->timers_bound) return;
  cmnos_timer_setfn(&p.blk->sample, sample_fn, r);
  cmnos_timer_setfn(&p.blk->event, event_fn, r);
  cmnos_timer_setfn(&p.blk->rest, rest_fn, r);
  p.blk->timers_bound = 1;
}

// The rest timer (roam-scan timer 5): disarmed, then armed when `start`.
void rest_ctrl(wlan_roam_vdev* r, uint32_t start) {
  wlan_roam_per_ctx& p = r->per;
  const uint32_t ms = p.rest_word & TIMER_MS_MASK;
  if (!p.blk) {
    p.rest_word &= ~TIMER_RUNNING;
    return;
  }
  if (p.rest_word & TIMER_RUNNING) {
    (void)cmnos_timer_disarm(&p.blk->rest);
    p.rest_word &= ~TIMER_RUNNING;
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_STOP  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)",
             WLAN_ROAM_TMR_PER_REST, ms);
  }
  if (!start) return;
  bind_timers(r);
  cmnos_timer_arm(&p.blk->rest, (uint64_t)ms * 1000, 0);
  p.rest_word |= TIMER_RUNNING;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_START  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)",
           WLAN_ROAM_TMR_PER_REST, ms);
}

void clear_window(wlan_roam_per_dir& d) {
  memset(d.ring, 0, sizeof d.ring);
  d.sum1 = d.sum2 = d.last_pcnt = 0;
  d.widx = d.unusable = 0;
}

// A direction's rate limits from the host's rates, a fresh snapshot and an
// empty window; state 1. False (logged) without the BSS peer's counts.
bool init_dir(wlan_roam_vdev* r, wlan_roam_per_dir& d, uint32_t dir) {
  wal_peer* wp = bss_wal_peer(r);
  if (!wp || !wal_peer_get_rate_pkts(wp, dir, &d.snap)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d direction %d: no BSS peer counts", wlan_roam_vdev_id_of(r), dir);
    return false;
  }
  for (uint32_t n = 0; n < WAL_PEER_RATE_NSS; ++n)
    for (uint32_t b = 0; b < WAL_PEER_RATE_BWS; ++b) {
      uint32_t m1 = wal_rc_get_mcs_for_rate(wp, n, b, d.rate1_kbps), m2 = wal_rc_get_mcs_for_rate(wp, n, b, d.rate2_kbps);
      d.mcs1[n][b] = (uint8_t)(m1 >= WLAN_ROAM_PER_MCS_NONE ? WLAN_ROAM_PER_MCS_NONE : m1);
      d.mcs2[n][b] = (uint8_t)(m2 >= WLAN_ROAM_PER_MCS_NONE ? WLAN_ROAM_PER_MCS_NONE : m2);
    }
  d.ofdm1 = d.ofdm2 = d.cck1 = d.cck2 = 0;
  for (uint32_t i = 0; i < WAL_PEER_RATE_OFDM; ++i) {
    if (kOfdmKbps[i] <= d.rate1_kbps) d.ofdm1 |= 1u << i;
    if (kOfdmKbps[i] <= d.rate2_kbps) d.ofdm2 |= 1u << i;
  }
  for (uint32_t i = 0; i < WAL_PEER_RATE_CCK; ++i) {
    if (kCckKbps[i] <= d.rate1_kbps) d.cck1 |= 1u << i;
    if (kCckKbps[i] <= d.rate2_kbps) d.cck2 |= 1u << i;
  }
  clear_window(d);
  d.state = WLAN_ROAM_PER_ST_INIT;
  return true;
}

// The packets since the snapshot: count 1 (at or below rate 1), count 2
// (at or below rate 2); true when the sample is usable.
struct pkt_count {
  uint32_t c1 = 0, c2 = 0, above = 0, max_delta = 0;
  bool max_at_or_below_1 = false;
  void add(uint32_t delta, bool le1, bool le2) {
    if (!delta) return;
    if (le1) {
      c1 += delta;
      if (le2) c2 += delta;
    } else {
      above += delta;
    }
    if (delta > max_delta) {
      max_delta = delta;
      max_at_or_below_1 = le1;
    }
  }
};
bool get_packets(wlan_roam_per_dir& d, const wal_peer_rate_pkts& cur, uint32_t* c1, uint32_t* c2) {
  pkt_count pc;
  for (uint32_t n = 0; n < WAL_PEER_RATE_NSS; ++n)
    for (uint32_t b = 0; b < WAL_PEER_RATE_BWS; ++b) {
      const uint32_t l1 = d.mcs1[n][b], l2 = d.mcs2[n][b];
      for (uint32_t m = 0; m < WAL_PEER_RATE_MCS; ++m) {
        const uint32_t delta = cur.ht[n][b][m] - d.snap.ht[n][b][m];
        pc.add(delta, l1 != WLAN_ROAM_PER_MCS_NONE && m <= l1, l2 != WLAN_ROAM_PER_MCS_NONE && m <= l2);
      }
    }
  for (uint32_t i = 0; i < WAL_PEER_RATE_OFDM; ++i)
    pc.add(cur.ofdm[i] - d.snap.ofdm[i], (d.ofdm1 >> i) & 1u, (d.ofdm2 >> i) & 1u);
  for (uint32_t i = 0; i < WAL_PEER_RATE_CCK; ++i)
    pc.add(cur.cck[i] - d.snap.cck[i], (d.cck1 >> i) & 1u, (d.cck2 >> i) & 1u);
  d.snap = cur;
  *c1 = pc.c1;
  *c2 = pc.c2;
  return pc.above < pc.c1 || (pc.max_delta && pc.max_at_or_below_1);
}

// Adds a usable sample to the window; the new level.
uint8_t window_add(wlan_roam_per_dir& d, uint32_t c1, uint32_t c2) {
  const uint32_t len = d.win_len ? (uint32_t)d.win_len : (uint32_t)WLAN_ROAM_PER_RING;
  d.ring[d.widx][0] = c1;
  d.ring[d.widx][1] = c2;
  d.sum1 += c1;
  d.sum2 += c2;
  d.last_pcnt = wlan_roam_per_window_pcnt(&d);
  const uint8_t level =
      d.sum1 > LEVEL_MIN_PKTS && d.last_pcnt >= d.per_thresh ? WLAN_ROAM_PER_LEVEL_DEGRADED : WLAN_ROAM_PER_LEVEL_NORMAL;
  const uint32_t next = (d.widx + 1u) % len;
  d.sum1 -= d.ring[next][0];
  d.sum2 -= d.ring[next][1];
  d.ring[next][0] = d.ring[next][1] = 0;
  d.widx = (uint8_t)next;
  d.unusable = 0;
  return level;
}

void sample_arm(wlan_roam_vdev* r, uint32_t ms) {
  wlan_roam_per_ctx& p = r->per;
  bind_timers(r);
  cmnos_timer_arm(&p.blk->sample, (uint64_t)ms * 1000, 0);
  p.start_ms = now_ms();
  p.flags |= WLAN_ROAM_PER_F_SAMPLING;
}

void dir_suspend(wlan_roam_vdev* r, wlan_roam_per_dir& d) {
  wlan_roam_per_ctx& p = r->per;
  d.state = WLAN_ROAM_PER_ST_SUSPENDED;
  if (p.rx->state == WLAN_ROAM_PER_ST_SUSPENDED && (p.flags & WLAN_ROAM_PER_F_SAMPLING)) {
    p.elapsed_ms += now_ms() - p.start_ms;
    (void)cmnos_timer_disarm(&p.blk->sample);
    p.flags &= ~WLAN_ROAM_PER_F_SAMPLING;
  }
}
void dir_resume(wlan_roam_vdev* r, wlan_roam_per_dir& d) {
  wlan_roam_per_ctx& p = r->per;
  d.state = WLAN_ROAM_PER_ST_RUNNING;
  if (p.flags & WLAN_ROAM_PER_F_SAMPLING) return;
  uint32_t ms = WLAN_ROAM_PER_SAMPLE_MS;
  if (p.elapsed_ms >= WLAN_ROAM_PER_SAMPLE_MS) ms = 0;
  else if (p.elapsed_ms) ms = WLAN_ROAM_PER_SAMPLE_MS - p.elapsed_ms;
  sample_arm(r, ms);
}

void pdev_evt_handler(void* obj, wal_pdev_event* ev, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  if (!obj || !ev || !r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER pdev event without its pdev, record or vdev");
    return;
  }
  const uint32_t value = ev->data[0];
  if ((ev->type & PDEV_EV_RESUME) && value == PDEV_EV_VALUE_RESUME)
    _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_PDEV, WLAN_ROAM_PER_DIR_BOTH, 0);
  else if ((ev->type & PDEV_EV_SUSPEND) && value != PDEV_EV_VALUE_RESUME)
    _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_PDEV, WLAN_ROAM_PER_DIR_BOTH, 1);
}
wal_pdev* pdev_of(const wlan_roam_vdev* r) { return r->vdev && r->vdev->wal ? wal_vdev_get_pdev(r->vdev->wal) : nullptr; }
void pdev_register(wlan_roam_vdev* r) {
  wlan_roam_per_ctx& p = r->per;
  wal_pdev* pd = pdev_of(r);
  if ((p.flags & WLAN_ROAM_PER_F_PDEV_REG) || !pd) return;
  if (wal_pdev_register_event_handler(pd, pdev_evt_handler, r, PDEV_EV_MASK) == 0) p.flags |= WLAN_ROAM_PER_F_PDEV_REG;
  else WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d: pdev event handler not registered", wlan_roam_vdev_id_of(r));
}
void pdev_unregister(wlan_roam_vdev* r) {
  wlan_roam_per_ctx& p = r->per;
  if (!(p.flags & WLAN_ROAM_PER_F_PDEV_REG)) return;
  p.flags &= ~WLAN_ROAM_PER_F_PDEV_REG;
  if (wal_pdev* pd = pdev_of(r)) (void)wal_pdev_unregister_event_handler(pd, pdev_evt_handler, r);
}

void event_action(wlan_roam_vdev* r, uint32_t ev) {
  if (!roam_scans_enabled(r)) return;
  wlan_roam_per_ctx& p = r->per;
  switch (ev) {
    case EV_RX_NORMAL:
    case EV_TX_NORMAL:
      _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_LEVEL, ev == EV_RX_NORMAL ? WLAN_ROAM_PER_DIR_RX : WLAN_ROAM_PER_DIR_TX,
                                      0);
      break;
    case EV_RX_DEGRADED:
    case EV_TX_DEGRADED: {
      const wlan_roam_per_dir& d = ev == EV_RX_DEGRADED ? *p.rx : *p.tx;
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PER_TRIGGER vdev %d direction(1 rx/2 tx) %d percentage %d threshold %d", wlan_roam_vdev_id_of(r),
               ev == EV_RX_DEGRADED ? WLAN_ROAM_PER_DIR_RX : WLAN_ROAM_PER_DIR_TX, d.last_pcnt, d.per_thresh);
      if (!(r->scan_status & WLAN_ROAM_SS_RUNNING)) {
        r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
        const uint32_t type =
            r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY ? WLAN_ROAM_SCAN_HOST_LIST : WLAN_ROAM_SCAN_LEARNED;
        if (wlan_roam_scan_start(r, type, WLAN_ROAM_TRIG_PER) == 0)
          if (wlan_roam_stats* s = wlan_roam_stats_of(r)) s->rec[s->idx].trigger_value = d.per_thresh;
      }
      rest_ctrl(r, 1);
      _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_REST, WLAN_ROAM_PER_DIR_BOTH, 1);
      break;
    }
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d: level event %d unknown", wlan_roam_vdev_id_of(r), ev);
      break;
  }
}
}  // namespace

// ---- clients of the monitor ----

namespace {
// Each client's status after a sample: 4 receive, 5 transmit, 6 neither
// (or a window that does not hold the client's slots yet). An armed client
// with status 4 or 5 is disarmed and called; status 6 arms it. The calls
// come after the walk, so that a callback may register or unregister.
void notify_clients(wlan_roam_vdev* r) {
  wlan_roam_per_ctx& p = r->per;
  if (!p.client_count || !p.rx || !p.tx) return;
  const uint32_t t = wlan_roam_per_window_pcnt(p.tx), rx = wlan_roam_per_window_pcnt(p.rx);
  wlan_roam_per_client due[WLAN_ROAM_PER_CLIENTS];
  uint32_t status[WLAN_ROAM_PER_CLIENTS];
  uint32_t n = 0;
  for (uint32_t i = 0; i < p.client_count && i < WLAN_ROAM_PER_CLIENTS; ++i) {
    wlan_roam_per_client& c = p.clients[i];
    const uint32_t tx_status =
        c.tx_pct > t || c.tx_cmp > p.tx->widx ? (uint32_t)WLAN_CONN_ROAM_PER_BELOW : (uint32_t)WLAN_CONN_ROAM_PER_TX;
    const uint32_t st = c.rx_pct <= rx && c.rx_cmp <= p.rx->widx ? (uint32_t)WLAN_CONN_ROAM_PER_RX : tx_status;
    if (st == WLAN_CONN_ROAM_PER_BELOW) {
      c.armed = 1;
    } else if (c.armed) {
      c.armed = 0;
      due[n] = c;
      status[n++] = st;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    WLAN_PRINTF(MSG_LEGACY_MED, "ROAM_PER_CLIENT vdev %d req_id %d status %d (rx %d%% tx %d%%)", (int)wlan_roam_vdev_id_of(r),
                (int)due[i].req_id, (int)status[i], (int)rx, (int)t);
    due[i].cb(r->vdev, due[i].word0, status[i], due[i].word1);
  }
}

uint32_t client_reg_error(wlan_roam_vdev* r, const wlan_conn_roam_per_client* q) {
  if (!r || !q || !q->cb || !q->rx_slots || !q->tx_slots || q->rx_pct > 100 || q->tx_pct > 100)
    return WLAN_ROAM_PER_CLIENT_ERR_ARGS;
  const wlan_roam_per_ctx& p = r->per;
  for (uint32_t i = 0; i < p.client_count; ++i)
    if (p.clients[i].req_id == q->req_id) return WLAN_ROAM_PER_CLIENT_ERR_DUP;
  if (q->tx_slots > p.tx_slots_left) return WLAN_ROAM_PER_CLIENT_ERR_TX_SLOTS;
  if (q->rx_slots > p.rx_slots_left) return WLAN_ROAM_PER_CLIENT_ERR_RX_SLOTS;
  if (p.client_count >= WLAN_ROAM_PER_CLIENTS) return WLAN_ROAM_PER_CLIENT_ERR_NO_NODE;
  return 0;
}
}  // namespace

int wlan_roam_per_client_register(wlan_vdev* v, const wlan_conn_roam_per_client* q) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (const uint32_t err = client_reg_error(r, q)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER_CLIENT REG_ERROR = %u ", err);
    return 1;
  }
  wlan_roam_per_ctx& p = r->per;
  p.tx_slots_left = (uint8_t)(p.tx_slots_left - q->tx_slots);
  p.rx_slots_left = (uint8_t)(p.rx_slots_left - q->rx_slots);
  wlan_roam_per_client& c = p.clients[p.client_count++];
  c = {};
  c.rx_pct = q->rx_pct;
  c.tx_pct = q->tx_pct;
  c.rx_cmp = q->rx_slots;
  c.tx_cmp = q->tx_slots;
  c.req_id = q->req_id;
  c.cb = q->cb;
  c.word0 = q->word0;
  c.word1 = q->word1;
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "ROAM_PER_CLIENT REQ_INFO vdev_id = %d, req_id = %d, rx_slots = %d, tx_slots = %d, rx_percentage = %d, "
              "tx_percentage = %d, total_req = %d",
              (int)wlan_roam_vdev_id_of(r), (int)c.req_id, p.rx_slots_left, p.tx_slots_left, c.rx_pct, c.tx_pct, p.client_count);
  return 0;
}

int wlan_roam_per_client_unregister(wlan_vdev* v, uint32_t req_id) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r) return -1;
  wlan_roam_per_ctx& p = r->per;
  for (uint32_t i = 0; i < p.client_count; ++i) {
    if (p.clients[i].req_id != req_id) continue;
    p.rx_slots_left = (uint8_t)(p.rx_slots_left + p.clients[i].rx_cmp);
    p.tx_slots_left = (uint8_t)(p.tx_slots_left + p.clients[i].tx_cmp);
    memmove(&p.clients[i], &p.clients[i + 1], (p.client_count - i - 1) * sizeof p.clients[0]);
    --p.client_count;
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PER_CLIENT UNREG_SUCCESS vdev_id = %d req_id = %d num_req = %d", wlan_roam_vdev_id_of(r),
             req_id, p.client_count);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_PER_CLIENT vdev %d: no client of req_id %d", wlan_roam_vdev_id_of(r), req_id);
  return -1;
}

uint32_t wlan_roam_per_window_pcnt(const wlan_roam_per_dir* d) { return d && d->sum1 ? d->sum2 * 100 / d->sum1 : 0; }

namespace {
// The slot's two direction blocks: taken from the arena at the slot's first
// enabling 0xb00f and kept by the module for the slot's later vdevs (arena
// memory is never given back). False (logged) when there is none.
bool dirs_of(wlan_roam_vdev* r) {
  wlan_roam_per_ctx& p = r->per;
  if (p.rx && p.tx) return true;
  wlan_roam_module* m = r->module;
  const uintptr_t slot = m && m->vdevs && r >= m->vdevs ? (uintptr_t)(r - m->vdevs) : (uintptr_t)WLAN_ROAM_PER_SLOTS;
  if (slot >= WLAN_ROAM_PER_SLOTS || slot >= m->slot_count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d: slot %d has no trigger", wlan_roam_vdev_id_of(r), (uint32_t)slot);
    return false;
  }
  if (!m->per_dirs[slot]) {
    auto* b = static_cast<wlan_roam_per_block*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_roam_per_block)));
    if (!b) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d: no memory for the trigger", wlan_roam_vdev_id_of(r));
      return false;
    }
    memset(b, 0, sizeof *b);
    m->per_dirs[slot] = b;
  }
  // A block the slot's earlier vdev used keeps its timers (disarmed at its
  // stop); its directions start afresh.
  p.blk = m->per_dirs[slot];
  memset(&p.blk->tx, 0, sizeof p.blk->tx);
  memset(&p.blk->rx, 0, sizeof p.blk->rx);
  p.tx = &p.blk->tx;
  p.rx = &p.blk->rx;
  bind_timers(r);
  wlan_roam_per_dir* const dirs[2] = {p.tx, p.rx};
  for (wlan_roam_per_dir* d : dirs) {
    d->rate1_kbps = kDefaultRate1;
    d->rate2_kbps = kDefaultRate2;
    d->per_thresh = kDefaultPer;
    d->win_len = WLAN_ROAM_PER_RING;
  }
  return true;
}
}  // namespace

void wlan_roam_per_init(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_per_ctx& p = r->per;
  memset(&p, 0, sizeof p);
  p.rest_word = WLAN_ROAM_TMR_PER_REST << TIMER_ID_SHIFT | WLAN_ROAM_PER_REST_MS_DEFAULT;
  p.option = WLAN_ROAM_PER_OPTION_DEFAULT;
  p.rx_slots_left = p.tx_slots_left = WLAN_ROAM_PER_RING;
}

void wlan_roam_per_stop(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_per_ctx& p = r->per;
  rest_ctrl(r, 0);
  if (p.blk && p.blk->timers_bound) {
    (void)cmnos_timer_disarm(&p.blk->event);
    (void)cmnos_timer_disarm(&p.blk->sample);
  }
  p.elapsed_ms = p.start_ms = 0;
  p.flags &= ~WLAN_ROAM_PER_F_SAMPLING;
  pdev_unregister(r);
}

void wlan_roam_per_start(wlan_roam_vdev* r) {
  if (!r || !r->per.enable) return;
  pdev_register(r);
  rest_ctrl(r, 1);
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_REST, WLAN_ROAM_PER_DIR_BOTH, 1);
}

void wlan_roam_per_config_cmd(wlan_roam_vdev* r, const uint8_t* f, uint32_t len) {
  if (!r || !f || len < WLAN_ROAM_PER_CONFIG_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER_CONFIG refused: vdev %d, %d bytes", r ? wlan_roam_vdev_id_of(r) : 0xff, f ? len : 0);
    return;
  }
  wlan_roam_per_ctx& p = r->per;
  wlan_roam_per_stop(r);
  p.enable = 0;
  if (!f[CFG_ENABLE]) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PER_CONFIG vdev %d disabled", wlan_roam_vdev_id_of(r));
    return;
  }
  if (!dirs_of(r)) return;
  p.enable = f[CFG_ENABLE];
  p.rx->rate1_kbps = wlan_get_le16(f + CFG_RX_RATE1) * UNIT_KBPS;
  p.tx->rate1_kbps = wlan_get_le16(f + CFG_TX_RATE1) * UNIT_KBPS;
  p.rx->rate2_kbps = wlan_get_le16(f + CFG_RX_RATE2) * UNIT_KBPS;
  p.tx->rate2_kbps = wlan_get_le16(f + CFG_TX_RATE2) * UNIT_KBPS;
  p.rx->per_thresh = f[CFG_RX_PER];
  p.tx->per_thresh = f[CFG_TX_PER];
  const uint32_t rest_ms = wlan_get_le32(f + CFG_REST_S) * 1000u;
  p.rest_word = WLAN_ROAM_TMR_PER_REST << TIMER_ID_SHIFT | (rest_ms & TIMER_MS_MASK);
  p.rx->win_len = (uint8_t)win_len_of(f[CFG_RX_WIN]);
  p.tx->win_len = (uint8_t)win_len_of(wlan_get_le16(f + CFG_TX_WIN));
  const uint32_t option = wlan_get_le32(f + CFG_OPTION);
  p.option = (uint8_t)(option ? option : WLAN_ROAM_PER_OPTION_DEFAULT);
  // A reconfiguration starts the directions afresh at the next rest's end.
  p.rx->state = p.tx->state = WLAN_ROAM_PER_ST_NONE;
  p.rx->causes = p.tx->causes = 0;
  p.rx->level = p.tx->level = WLAN_ROAM_PER_LEVEL_NORMAL;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PER_CONFIG vdev %d enable %d rest %d ms option %d", wlan_roam_vdev_id_of(r), p.enable,
           p.rest_word & TIMER_MS_MASK, p.option);
  const wlan_roam_per_dir* const dirs[2] = {p.rx, p.tx};
  for (const wlan_roam_per_dir* d : dirs)
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_PER_CONFIG rates %d/%d kbps per %d%% window %d", d->rate1_kbps, d->rate2_kbps,
             d->per_thresh, d->win_len);
  if (!p.enable) return;
  if (roam_scans_enabled(r)) {
    rest_ctrl(r, 1);
    _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_REST, WLAN_ROAM_PER_DIR_BOTH, 1);
  }
  pdev_register(r);
}

void _wlan_roam_per_mon_update_state(wlan_roam_vdev* r, uint32_t cause, uint32_t dirs, uint32_t set) {
  if (!r || cause >= WLAN_ROAM_PER_CAUSES || dirs == 0 || dirs > WLAN_ROAM_PER_DIR_BOTH) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER state update refused: cause %d directions %d", cause, dirs);
    return;
  }
  wlan_roam_per_ctx& p = r->per;
  if (!p.enable || !p.rx || !p.tx || p.rx->state == WLAN_ROAM_PER_ST_NONE || p.tx->state == WLAN_ROAM_PER_ST_NONE) return;
  const uint8_t bit = (uint8_t)(1u << cause);
  for (uint32_t i = 0; i < 2; ++i) {
    if (!(dirs & (1u << i))) continue;
    wlan_roam_per_dir& d = i == 0 ? *p.rx : *p.tx;
    if (set) {
      const bool was_empty = d.causes == 0;
      d.causes |= bit;
      if (was_empty) dir_suspend(r, d);
    } else {
      d.causes &= (uint8_t)~bit;
      if (d.causes == 0 && d.state != WLAN_ROAM_PER_ST_RUNNING) dir_resume(r, d);
    }
  }
}

void wlan_roam_per_ext_pause(wlan_roam_vdev* r, uint32_t resume) {
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_EXT, WLAN_ROAM_PER_DIR_BOTH, resume ? 0 : 1);
}

void wlan_roam_per_sample(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_per_ctx& p = r->per;
  p.flags &= ~(WLAN_ROAM_PER_F_SAMPLING | WLAN_ROAM_PER_F_RX_CHANGED | WLAN_ROAM_PER_F_TX_CHANGED);
  if (!p.rx || !p.tx) return;
  wal_peer* wp = bss_wal_peer(r);
  if (!wp) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d: no BSS peer, sampling stops", wlan_roam_vdev_id_of(r));
    return;
  }
  p.start_ms = now_ms();
  p.elapsed_ms = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    wlan_roam_per_dir& d = i == 0 ? *p.rx : *p.tx;
    if (d.state != WLAN_ROAM_PER_ST_RUNNING) continue;
    wal_peer_rate_pkts cur;
    (void)wal_peer_get_rate_pkts(wp, i == 0 ? WAL_PEER_RATE_RX : WAL_PEER_RATE_TX, &cur);
    uint32_t c1 = 0, c2 = 0;
    uint8_t level = d.level;
    if (get_packets(d, cur, &c1, &c2)) {
      level = window_add(d, c1, c2);
    } else if (++d.unusable > UNUSABLE_MAX && d.sum1) {
      clear_window(d);
    }
    if (level != d.level) {
      d.level = level;
      p.flags |= i == 0 ? WLAN_ROAM_PER_F_RX_CHANGED : WLAN_ROAM_PER_F_TX_CHANGED;
    }
  }
  if (p.flags & (WLAN_ROAM_PER_F_RX_CHANGED | WLAN_ROAM_PER_F_TX_CHANGED)) {
    (void)cmnos_timer_disarm(&p.blk->event);
    cmnos_timer_arm(&p.blk->event, 0, 0);
  }
  notify_clients(r);
  sample_arm(r, WLAN_ROAM_PER_SAMPLE_MS);
}

void wlan_roam_per_level_events(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_per_ctx& p = r->per;
  const uint8_t changed = p.flags & (WLAN_ROAM_PER_F_RX_CHANGED | WLAN_ROAM_PER_F_TX_CHANGED);
  p.flags &= ~(WLAN_ROAM_PER_F_RX_CHANGED | WLAN_ROAM_PER_F_TX_CHANGED);
  if (!p.rx || !p.tx) return;
  if (changed & WLAN_ROAM_PER_F_RX_CHANGED)
    event_action(r, p.rx->level == WLAN_ROAM_PER_LEVEL_DEGRADED ? EV_RX_DEGRADED : EV_RX_NORMAL);
  if (changed & WLAN_ROAM_PER_F_TX_CHANGED)
    event_action(r, p.tx->level == WLAN_ROAM_PER_LEVEL_DEGRADED ? EV_TX_DEGRADED : EV_TX_NORMAL);
  static_assert(EV_LAST == EV_TX_DEGRADED, "events 0 to 5");
}

void wlan_roam_per_rest_expiry(wlan_roam_vdev* r) {
  if (!r) return;
  wlan_roam_per_ctx& p = r->per;
  p.rest_word &= ~TIMER_RUNNING;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_PER vdev %d rest over (enable %d)", wlan_roam_vdev_id_of(r), p.enable);
  if (!roam_scans_enabled(r) || !p.enable || !p.rx || !p.tx) return;
  p.elapsed_ms = 0;
  if (!init_dir(r, *p.rx, WAL_PEER_RATE_RX) || !init_dir(r, *p.tx, WAL_PEER_RATE_TX)) return;
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_REST, WLAN_ROAM_PER_DIR_BOTH, 0);
}

void _wlan_roam_per_vdev_evt_handler(wlan_roam_vdev* r, const wlan_vdev_event* ev) {
  if (!r || !ev || !r->per.enable || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP: wlan_roam_per_stop(r); break;
    case WLAN_VDEV_EV_PEER_FREE:
      if (const wlan_peer* bp = r->vdev ? static_cast<const wlan_peer*>(r->vdev->bss_peer) : nullptr;
          bp && bp->row_index == ev->arg)
        wlan_roam_per_stop(r);
      break;
    case WLAN_VDEV_EV_UP:
    case WLAN_VDEV_EV_MIGRATE_END:
      // The pdev's events follow the vdev's MAC; a vdev up without its BSS peer has nothing to watch.
      if (ev->code == WLAN_VDEV_EV_UP && !bss_wal_peer(r)) {
        WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_PER vdev %d up without its BSS peer", wlan_roam_vdev_id_of(r));
        break;
      }
      pdev_register(r);
      break;
    case WLAN_VDEV_EV_MIGRATE_BEGIN: pdev_unregister(r); break;
    default: break;
  }
}
