// Vdev pause and unpause.
//
// Flow of a pause: the module's bit is set in `pause_bitmap`. When another
// module already holds the vdev and the pause has taken effect, the caller
// hears 0 at once; while it is still under way the caller's callback waits
// in the pause list. The first pauser delivers notification 8 and stops the
// vdev by its type: a type-0 vdev, an access point and a NAN data vdev
// through the lower MAC's vdev pause (module 8), whose completion (or the
// pause timer, whichever comes first) runs the pause list; a station that
// is up through its power-save pause, whose event 0 runs the list (the
// station's traffic-adapted times are learnt there), or, while it roams or
// shares its link, through the lower-MAC pause at once. An unpause clears
// the bit; the last one resumes the vdev the same way round and runs the
// unpause list when that has taken effect. An access point's beacon queue
// is held from the first pause and released once nobody (or, under
// coexistence, only modules other than 17) still holds it.
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/device/obj/wlan_vdev_pause.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/module_id_map.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_connection_pause.h"

namespace {
// The vdev whose power-save resume runs now (its report is the unpause's own result).
WLAN_BSS wlan_vdev* g_ps_unpausing;
constexpr uint32_t POOL_FLAGS = 0x109;          // zero-filled nodes from arena 3
constexpr uint32_t PS_PAUSE_DEFAULT_MS = 1000;  // a station's power-save pause without a time-out
constexpr uint32_t MODULE_ROAM_A = 27, MODULE_ROAM_B = 28;
// The link is shared (an off-channel, not-home link): the link's first
// not-home flag, which a vdev's own link never carries.
constexpr uint32_t LINK_F_SHARED = RESMGR_LINK_F_NOT_HOME_A;
constexpr uint32_t QUOTA_HIGH = 75, QUOTA_LOW = 25;
constexpr uint32_t SHARED_TIME_ADAPT = 8000;
constexpr uint32_t LINK_TIME_ADAPT = 4000, LINK_TIME_MIN = 4000, LINK_TIME_MAX = 12000;
constexpr uint32_t ADAPT_B_TRIGGER = 6000, ADAPT_MARGIN = 2000, ADAPT_A_MIN = 2000;
constexpr uint32_t ADAPT_DECAY_RUNS = 15;
constexpr uint32_t PS_PARAM_AWAKE = 9;
constexpr uint32_t PS_CODE_SKIP = 5;
constexpr uint32_t TRAFFIC_B_SEEN = 1u << 24, TRAFFIC_VALUE_SHIFT = 16, TRAFFIC_VALUE_MASK = 0xffu << 16;
// Unit test.
constexpr uint32_t UT_CMDS = 7;
constexpr uint32_t UT_PARAM_A = 118, UT_PARAM_B = 119, UT_PARAM_B_VALUE = 128;
constexpr uint32_t UT_KEYS = 127, UT_KEY_INDEX_WRAP = 128, UT_KEY_LEN = 16;
constexpr uint32_t UT_AGGR_TYPE_FLAG = 32;
constexpr uint32_t UT_AGGR_ARGS = 3, UT_AC_ARGS = 4, UT_BMISS_ARGS = 2;
// Words of the install-key structure the unit test builds (word 0 is its header).
constexpr uint32_t IK_WORDS = 24, IK_VDEV = 1, IK_MAC_LO = 2, IK_MAC_HI = 3, IK_INDEX = 4, IK_FLAGS = 5,
                   IK_CIPHER = 6, IK_KEY_LEN = 21;
constexpr uint32_t IK_CIPHER_AES = 4, IK_FLAG_PAIRWISE = 0;
constexpr uint32_t AGGR_WORDS = 5, AC_WORDS = 5;

WLAN_BSS pool_ctxt* g_pause_pool;
WLAN_BSS uint32_t g_ut_key_index;

wlan_vdev_pause_state& pz(wlan_vdev* v) { return v->pz; }
bool paused(const wlan_vdev* v) { return (v->pz.flags & WLAN_VDEV_PZ_PAUSED) != 0; }
void set_paused(wlan_vdev* v, bool on) {
  v->pz.flags = (uint16_t)(on ? (v->pz.flags | WLAN_VDEV_PZ_PAUSED) : (v->pz.flags & ~WLAN_VDEV_PZ_PAUSED));
}
bool has(const wlan_vdev* v, uint32_t bit) { return (v->pz.flag_word & bit) != 0; }
void put(wlan_vdev* v, uint32_t bit, bool on) { v->pz.flag_word = on ? (v->pz.flag_word | bit) : (v->pz.flag_word & ~bit); }
bool active(const wlan_vdev* v) { return (v->state_flags & WLAN_VDEV_ST_UP) != 0; }
bool is_ap_like(const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_IBSS; }
bool p2p_client(const wlan_vdev* v) { return v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI; }
uint32_t bit_of(uint32_t module) { return 1u << module_id_to_pause_id(module); }

void notify(wlan_vdev* v, uint32_t code) {
  wlan_vdev_event ev = {code, v->chan ? v->chan->mhz : 0u, v->id};
  wlan_vdev_deliver_notif(v, &ev);
}

void timer_fn(cmnos_timer*, void* arg) { wlan_vdev_pause_timeout(static_cast<wlan_vdev*>(arg)); }
void timer_stop(wlan_vdev* v) {
  if (pz(v).timer_ready) cmnos_timer_disarm(&pz(v).pause_timer.timer);
}
void timer_rearm(wlan_vdev* v, uint32_t timeout_ms) {
  wlan_vdev_pause_state& s = pz(v);
  if (!s.timer_ready) {
    wal_timer_init(&s.pause_timer, timer_fn, v);
    s.timer_ready = 1;
  }
  cmnos_timer_disarm(&s.pause_timer.timer);
  const uint64_t us = (uint64_t)timeout_ms * 1000u;
  wal_timer_start(&s.pause_timer, us > 0xffffffffu ? 0xffffffffu : (uint32_t)us, 0);
}

void* pm_arbiter(const wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  return d && v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id] ? d->pdev[v->mac_id]->pm_arbiter : nullptr;
}
void pm_vote(wlan_vdev* v, uint32_t value) {
  void* req = v->type == WLAN_VDEV_TYPE_STA ? v->sta_pm_req : v->pm_req;
  if (req) wlan_pm_arbiter_request(pm_arbiter(v), req, value);
}

// The link update: active flag, busy flag and time from the link's current attributes.
// The active flag has no link attribute: the link keeps busy and time only.
void link_update(wlan_vdev* v, int, int busy, bool time) {
  if (!v->link || !resmgr_get_ctxt()) return;
  resmgr_link_attrs a = {};
  a.chan = wlan_vdev_link_chan(v);
  if (busy >= 0) {
    a.update_mask |= RESMGR_LINK_UPD_CTS2S_B;
    if (busy) a.attr |= RESMGR_LINK_ATTR_CTS2S_B;
  }
  if (time) {
    a.update_mask |= RESMGR_LINK_UPD_LEAVE_TIME;
    a.leave_time = pz(v).link_time;
  }
  resmgr_update_link(resmgr_get_ctxt(), v->link, &a);
}
bool link_shared(const wlan_vdev* v) { return v->link && (v->link->flags & LINK_F_SHARED) != 0; }

// Quotas 75 for the vdev's channel and 25 for the other of a MAC with two
// channels, unless the other one already has 25.
void split_quota(wlan_vdev* v) {
  resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {};
  if (wlan_dev_get_ch_param(v->dev, v->mac_id, ch, RESMGR_CH_PARAM_QUOTA) != 2) return;
  const uint32_t mine = v->chan && ch[1].chan == v->chan->mhz ? 1 : 0;
  if (ch[mine ^ 1].value == QUOTA_LOW) return;
  ch[mine].value = QUOTA_HIGH;
  ch[mine ^ 1].value = QUOTA_LOW;
  wlan_dev_set_ch_param(v->dev, v->mac_id, ch, RESMGR_CH_PARAM_QUOTA, 2);
}

wlan_vdev_pause_cb_list& list_of(wlan_vdev* v, uint32_t pause_list) {
  return pause_list ? pz(v).pause_cb_list : pz(v).unpause_cb_list;
}
void drop_module(wlan_vdev_pause_cb_list& l, uint32_t module) {
  wlan_vdev_pause_cb_node* prev = nullptr;
  for (wlan_vdev_pause_cb_node* n = l.head; n; prev = n, n = n->next) {
    if (n->module != module) continue;
    (prev ? prev->next : l.head) = n->next;
    if (l.tail == n) l.tail = prev;
    _pool_free(g_pause_pool, n);
    return;
  }
}
// Detaches the list, calls every node, frees them.
void run_list(wlan_vdev* v, wlan_vdev_pause_cb_list& l, uint32_t status) {
  wlan_vdev_pause_cb_node* n = l.head;
  l.head = l.tail = nullptr;
  while (n) {
    wlan_vdev_pause_cb_node* next = n->next;
    if (n->cb) n->cb(v, n->arg, status);
    _pool_free(g_pause_pool, n);
    n = next;
  }
}
void free_list(wlan_vdev_pause_cb_list& l) {
  for (wlan_vdev_pause_cb_node* n = l.head; n;) {
    wlan_vdev_pause_cb_node* next = n->next;
    _pool_free(g_pause_pool, n);
    n = next;
  }
  l.head = l.tail = nullptr;
}

void call(wlan_vdev* v, wlan_vdev_pause_cb cb, void* arg, uint32_t status) {
  if (cb) cb(v, arg, status);
}

// Whether the beacons stay running for this pause (a group owner absent or
// under coexistence, paused by a module other than 17).
bool keep_beacons(wlan_vdev* v, uint32_t module) {
  if (module == WLAN_VDEV_PAUSE_MODULE_BCN) return false;
  const uint32_t f = p2p_vdev_go_flags(v);
  if (f & P2P_GO_FLAG_FIRST) return false;
  return p2p_vdev_absence_state(v) || (f & P2P_GO_FLAG_SECOND) || has(v, WLAN_VDEV_PZ_AP_COEX);
}
wal_peer* beacon_peer(const wlan_vdev* v) { return v->wal ? v->wal->bss_peer : nullptr; }

// The adapted link time and power-save parameter 9 after a change of the times.
void adapt_apply(wlan_vdev* v) {
  wlan_vdev_pause_state& s = pz(v);
  s.adapt_count = 0;
  s.adapt_time_b = s.adapt_time_b < WLAN_VDEV_ADAPT_TIME_B ? s.adapt_time_b : WLAN_VDEV_ADAPT_TIME_B;
  uint32_t a = s.adapt_time_a < WLAN_VDEV_ADAPT_TIME_A ? s.adapt_time_a : WLAN_VDEV_ADAPT_TIME_A;
  s.adapt_time_a = a > ADAPT_A_MIN ? a : ADAPT_A_MIN;
  const uint32_t t = s.adapt_time_b + ADAPT_MARGIN + s.adapt_time_a;
  s.link_time = t < LINK_TIME_MIN ? LINK_TIME_MIN : t > LINK_TIME_MAX ? LINK_TIME_MAX : t;
  wlan_ps_sta_set_param(wlan_ps_sta_get_instance(v), PS_PARAM_AWAKE, s.adapt_time_b + ADAPT_MARGIN);
  link_update(v, -1, -1, true);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u adapted: a %u b %u link time %u", v->id, s.adapt_time_a, s.adapt_time_b,
           s.link_time);
}

// Whether another up vdev of the vdev's MAC adapts its traffic.
bool other_adapting(const wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* o = d->vdevs[i];
    if (!o || o == v || wlan_vdev_is_free(o) || o->mac_id != v->mac_id || !active(o)) continue;
    if (o->pz.flag_word & WLAN_VDEV_PZ_TRAFFIC_ADAPT) return true;
  }
  return false;
}

// Builds a one-structure TLV array for a command handler the unit test calls.
struct ut_cmd {
  uint32_t words[IK_WORDS];
  uint8_t key[UT_KEY_LEN];
  wmitlv_array_entry tlvs[WMITLV_MAX_TLVS];
};
void ut_cmd_init(ut_cmd& c, uint32_t words) {
  memset(&c, 0, sizeof c);
  c.words[0] = wmitlv_hdr(0, (words - 1) * 4);
  c.tlvs[0] = {c.words, 1, 0};
}
void ut_put(ut_cmd& c, uint32_t w, uint32_t value) { wlan_put_le32(reinterpret_cast<uint8_t*>(&c.words[w]), value); }
}  // namespace

// ---- set-up ---------------------------------------------------------------------------

int wlan_vdev_pause_module_init(wlan_dev* d) {
  if (!g_pause_pool) {
    // The host's vdev count sizes the pool: a general arena without room
    // for it refuses the configuration instead of asserting.
    const uint32_t n = d->vdev_count ? d->vdev_count : 1;
    bool fail = false;
    g_pause_pool = wlan_dev_pool(WLAN_VDEV_PAUSE_NODES_PER_VDEV * n, sizeof(wlan_vdev_pause_cb_node), POOL_FLAGS, &fail);
    if (!g_pause_pool) return -1;
  }
  if (wlan_unit_test_register(WLAN_VDEV_PAUSE_UT_MODULE, wlan_vdev_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev unit test: module %u not registered", WLAN_VDEV_PAUSE_UT_MODULE);
  return 0;
}

void wlan_vdev_pause_vdev_init(wlan_vdev* v) {
  wlan_vdev_pause_state& s = pz(v);
  if (s.timer_ready) cmnos_timer_disarm(&s.pause_timer.timer);
  const uint8_t ready = s.timer_ready;
  const wal_timer t = s.pause_timer;
  memset(&s, 0, sizeof s);
  s.timer_ready = ready;
  s.pause_timer = t;
  v->pause_bitmap = 0;
  s.link_time = WLAN_VDEV_LINK_TIME_UP;
  s.adapt_time_a = WLAN_VDEV_ADAPT_TIME_A;
  s.adapt_time_b = WLAN_VDEV_ADAPT_TIME_B;
}

void wlan_vdev_pause_vdev_deinit(wlan_vdev* v) {
  timer_stop(v);
  free_list(pz(v).pause_cb_list);
  free_list(pz(v).unpause_cb_list);
}

// ---- callback lists ----------------------------------------------------------------------

void wlan_vdev_store_cb_data(wlan_vdev* v, uint32_t pause_list, wlan_vdev_pause_cb cb, void* arg, uint32_t module) {
  drop_module(pz(v).pause_cb_list, module);
  drop_module(pz(v).unpause_cb_list, module);
  wlan_vdev_pause_cb_node* n = g_pause_pool ? static_cast<wlan_vdev_pause_cb_node*>(_pool_alloc(g_pause_pool)) : nullptr;
  if (!n) cmnos_assert("wlan_vdev_pause", __func__, __LINE__);
  *n = {nullptr, cb, arg, module};
  wlan_vdev_pause_cb_list& l = list_of(v, pause_list);
  (l.tail ? l.tail->next : l.head) = n;
  l.tail = n;
}

void wlan_vdev_run_pause_cbs(wlan_vdev* v, uint32_t clear_pending) {
  if (clear_pending) put(v, WLAN_VDEV_PZ_PENDING, false);
  run_list(v, pz(v).pause_cb_list, 0);
}

void wlan_vdev_run_unpause_cbs(wlan_vdev* v, uint32_t status) {
  put(v, WLAN_VDEV_PZ_PENDING, false);
  run_list(v, pz(v).unpause_cb_list, status);
}

// ---- pause ----------------------------------------------------------------------------

uint32_t wlan_vdev_pause(wlan_vdev* v, uint32_t timeout_ms, uint32_t module, wlan_vdev_pause_cb cb, void* arg) {
  if (module > WLAN_VDEV_PAUSE_MAX_MODULE) cmnos_assert("wlan_vdev_pause", __func__, __LINE__);
  wlan_vdev_pause_state& s = pz(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u pause: module %u time-out %u ms", v->id, module, timeout_ms);
  // An active access point holds its beacons.
  if (is_ap_like(v) && active(v) && !(s.bcn_flags & WLAN_VDEV_PZ_BCN_STOPPED) && !keep_beacons(v, module)) {
    wal_peer_tid18_sched_ctrl(beacon_peer(v), 1);
    s.bcn_flags |= WLAN_VDEV_PZ_BCN_STOPPED;
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u pause: beacons held", v->id);
  }
  // Add the module to the pause bitmap.
  const bool others = v->pause_bitmap != 0;
  v->pause_bitmap |= bit_of(module);
  // Already paused: done.
  if (others && paused(v)) {
    call(v, cb, arg, WLAN_VDEV_PAUSE_OK);
    return WLAN_VDEV_PAUSE_OK;
  }
  if (paused(v)) WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u pause: paused without a holder", v->id);
  set_paused(v, false);
  // Split the traffic-adapt quota.
  if (v->type != WLAN_VDEV_TYPE_AP && has(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT)) split_quota(v);
  // Another module's pause in progress: wait for it.
  if (others) {
    wlan_vdev_store_cb_data(v, 1, cb, arg, module);
    return WLAN_VDEV_PAUSE_ASYNC;
  }
  // Pause by vdev type.
  notify(v, WLAN_VDEV_PAUSE_NOTIF_PAUSE);
  switch (v->type) {
    case WLAN_VDEV_TYPE_IBSS:
      if (v->wal) wal_vdev_pause_enable(v->wal, WLAN_VDEV_PAUSE_WAL_MODULE, 0, wlan_vdev_wal_pause_cb);
      timer_rearm(v, timeout_ms);
      put(v, WLAN_VDEV_PZ_PENDING, true);
      break;
    case WLAN_VDEV_TYPE_STA: {
      WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u pause: requesters %x roam %u adapt %u link time %u module %u", v->id,
               (s.flag_word & WLAN_VDEV_PZ_REQ_MASK) >> WLAN_VDEV_PZ_REQ_SHIFT, has(v, WLAN_VDEV_PZ_ROAM),
               has(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT), s.link_time, module);
      if (active(v) && module != MODULE_ROAM_A && module != MODULE_ROAM_B && !link_shared(v) &&
          !has(v, WLAN_VDEV_PZ_ROAM)) {
        put(v, WLAN_VDEV_PZ_PENDING, false);
        const int rc = wlan_ps_sta_vdev_pause(wlan_ps_sta_get_instance(v),
                                              (timeout_ms ? timeout_ms : PS_PAUSE_DEFAULT_MS) * 1000u);
        if (rc != (int)WLAN_VDEV_PAUSE_ASYNC) {
          set_paused(v, true);
          call(v, cb, arg, (uint32_t)rc);
          return (uint32_t)rc;
        }
        break;
      }
      if (v->wal) wal_vdev_pause_enable(v->wal, WLAN_VDEV_PAUSE_WAL_MODULE, 0, wlan_vdev_wal_pause_cb);
      put(v, WLAN_VDEV_PZ_PENDING, true);
      if (has(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT)) resmgr_ocs_set_shared_time(SHARED_TIME_ADAPT);
      set_paused(v, true);
      call(v, cb, arg, WLAN_VDEV_PAUSE_OK);
      return WLAN_VDEV_PAUSE_OK;
    }
    case WLAN_VDEV_TYPE_AP:
    case WLAN_VDEV_TYPE_NDI:
      if (v->wal)
        wal_vdev_pause_enable(v->wal, WLAN_VDEV_PAUSE_WAL_MODULE, 0, timeout_ms ? wlan_vdev_wal_pause_cb : nullptr);
      timer_rearm(v, timeout_ms);
      break;
    default:
      set_paused(v, true);
      call(v, cb, arg, WLAN_VDEV_PAUSE_OK);
      return WLAN_VDEV_PAUSE_OK;
  }
  // Wait for the pause to complete.
  wlan_vdev_store_cb_data(v, 1, cb, arg, module);
  if (v->type == WLAN_VDEV_TYPE_STA && !s.pause_start_time) s.pause_start_time = (uint32_t)cmnos_get_time_us64();
  return WLAN_VDEV_PAUSE_ASYNC;
}

// ---- unpause --------------------------------------------------------------------------

uint32_t wlan_vdev_unpause(wlan_vdev* v, uint32_t module, wlan_vdev_pause_cb cb, void* arg) {
  if (module > WLAN_VDEV_PAUSE_MAX_MODULE) cmnos_assert("wlan_vdev_pause", __func__, __LINE__);
  wlan_vdev_pause_state& s = pz(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u unpause: module %u", v->id, module);
  // Take the module off the pause bitmap.
  const bool any_before = v->pause_bitmap != 0;
  v->pause_bitmap &= ~bit_of(module);
  // Release the beacons.
  if (is_ap_like(v) && active(v) && (s.bcn_flags & WLAN_VDEV_PZ_BCN_STOPPED) &&
      !(v->pause_bitmap & bit_of(WLAN_VDEV_PAUSE_MODULE_BCN)) && !(p2p_vdev_go_flags(v) & P2P_GO_FLAG_FIRST) &&
      (has(v, WLAN_VDEV_PZ_AP_COEX) || !v->pause_bitmap)) {
    wal_peer_tid18_sched_ctrl(beacon_peer(v), 0);
    s.bcn_flags &= (uint8_t)~WLAN_VDEV_PZ_BCN_STOPPED;
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u unpause: beacons released", v->id);
  }
  // Nothing was paused: done.
  if (!any_before && !paused(v)) {
    call(v, cb, arg, WLAN_VDEV_PAUSE_OK);
    return WLAN_VDEV_PAUSE_OK;
  }
  if (!paused(v)) WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u unpause: the pause has not taken effect", v->id);
  // Other modules still pause: wait.
  if (v->pause_bitmap) {
    wlan_vdev_store_cb_data(v, 0, cb, arg, module);
    return WLAN_VDEV_PAUSE_ASYNC;
  }
  // Unpause by vdev type.
  set_paused(v, true);
  if (v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_STA || v->type == WLAN_VDEV_TYPE_AP ||
      v->type == WLAN_VDEV_TYPE_NDI)
    timer_stop(v);
  uint32_t rc = WLAN_VDEV_PAUSE_OK;
  const bool pending = has(v, WLAN_VDEV_PZ_PENDING);
  if ((v->type == WLAN_VDEV_TYPE_IBSS && pending) || v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI ||
      (v->type == WLAN_VDEV_TYPE_STA && pending)) {
    if (v->type == WLAN_VDEV_TYPE_STA) WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u unpause: lower-MAC resume", v->id);
    if (v->wal) wal_vdev_pause_disable(v->wal, WLAN_VDEV_PAUSE_WAL_MODULE, 0, wlan_vdev_wal_pause_cb);
    rc = WLAN_VDEV_PAUSE_ASYNC;
  } else if (v->type == WLAN_VDEV_TYPE_STA) {
    pm_vote(v, WLAN_PM_HOLD_AWAKE);
    g_ps_unpausing = v;
    rc = (uint32_t)wlan_ps_sta_vdev_unpause(wlan_ps_sta_get_instance(v));
    g_ps_unpausing = nullptr;
  }
  if (has(v, WLAN_VDEV_PZ_ROAM)) WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u unpause while roaming", v->id);
  if (rc == WLAN_VDEV_PAUSE_ASYNC) {
    wlan_vdev_store_cb_data(v, 0, cb, arg, module);
    return WLAN_VDEV_PAUSE_ASYNC;
  }
  set_paused(v, false);
  call(v, cb, arg, rc);
  // Modules that let go while others still held the vdev wait in the
  // unpause list: they hear the same result (their nodes would leak from the
  // pool otherwise).
  wlan_vdev_run_unpause_cbs(v, rc);
  return rc;
}

// ---- completions --------------------------------------------------------------------------

void wlan_vdev_wal_pause_cb(const wal_pause_rsp* rsp) {
  if (!rsp) return;
  wlan_vdev* v = wlan_vdev_wal_vdev_to_vdev(static_cast<const wal_vdev*>(rsp->target));
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev pause completion %u: no vdev", rsp->kind);
    return;
  }
  if (rsp->kind == WAL_PAUSE_REQ_VDEV_PAUSE) {
    notify(v, WLAN_VDEV_PAUSE_NOTIF_PAUSED);
    if (!paused(v)) {
      timer_stop(v);
      set_paused(v, true);
      wlan_vdev_run_pause_cbs(v, 0);
    }
  } else if (rsp->kind == WAL_PAUSE_REQ_VDEV_UNPAUSE) {
    if (v->pause_bitmap) {
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u resume done: paused again (%x)", v->id, v->pause_bitmap);
      return;
    }
    set_paused(v, false);
    wlan_vdev_run_unpause_cbs(v, 0);
    notify(v, WLAN_VDEV_PAUSE_NOTIF_RESUMED);
  }
}

void wlan_vdev_pause_timeout(wlan_vdev* v) {
  if (paused(v)) return;
  set_paused(v, true);
  wlan_vdev_run_pause_cbs(v, 0);
  notify(v, WLAN_VDEV_PAUSE_NOTIF_PAUSED);
}

void wlan_vdev_ps_report(void*, wlan_vdev* v, const void* record) {
  const auto* r = static_cast<const wlan_ps_sta_pause_record*>(record);
  if (!v || !r) return;
  if (r->code == 0) {
    const wlan_vdev_ps_record rec = {0, r->null_us, r->doze_us, 0, 0};
    wlan_vdev_ps_paused(v, &rec);
  } else if (r->code == 1 && g_ps_unpausing != v) {
    // A resume applied after the unpause returned: its waiters hear it now.
    const wlan_vdev_ps_record rec = {1, 0, 0, 0, 0};
    wlan_vdev_ps_unpaused(v, &rec);
  }
}

void wlan_vdev_ps_unpaused(wlan_vdev* v, const wlan_vdev_ps_record* rec) {
  if (has(v, WLAN_VDEV_PZ_PENDING)) return;
  set_paused(v, false);
  wlan_vdev_run_unpause_cbs(v, rec ? rec->status : 0);
  notify(v, WLAN_VDEV_PAUSE_NOTIF_RESUMED);
}

void wlan_vdev_ps_paused(wlan_vdev* v, const wlan_vdev_ps_record* rec) {
  wlan_vdev_pause_state& s = pz(v);
  const wlan_vdev_ps_record r = rec ? *rec : wlan_vdev_ps_record{};
  const uint32_t a = r.time_a, b = p2p_client(v) ? 0 : r.time_b;
  // The channels in use and whether traffic adapts.
  resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {};
  const uint32_t channels = wlan_dev_get_ch_param(v->dev, v->mac_id, ch, RESMGR_CH_PARAM_QUOTA);
  bool step4 = false;
  if (!has(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT) && r.code != PS_CODE_SKIP) {
    if (!p2p_client(v) && !(s.flag_word & WLAN_VDEV_PZ_REQ_MASK) && b > ADAPT_B_TRIGGER && !other_adapting(v)) {
      // Start traffic adapt; two channels stop dynamic scheduling.
      put(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT, true);
      if (channels == 2) {
        wlan_dev_dyn_sch_en_dis(v->dev, v->mac_id, WLAN_VDEV_PAUSE_WAL_MODULE, 0);
        const uint32_t mine = v->chan && ch[1].chan == v->chan->mhz ? 1 : 0;
        ch[mine].value = QUOTA_HIGH;
        ch[mine ^ 1].value = QUOTA_LOW;
        wlan_dev_set_ch_param(v->dev, v->mac_id, ch, RESMGR_CH_PARAM_QUOTA, 2);
      }
      s.link_time = LINK_TIME_ADAPT;
      wlan_ps_sta_set_param(wlan_ps_sta_get_instance(v), PS_PARAM_AWAKE, 0);
      link_update(v, 1, -1, true);
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: traffic adaptation on (b %u)", v->id, b);
    } else if (a > s.adapt_time_a || (r.code != 0 && r.code != 3) || (!p2p_client(v) && b > s.adapt_time_b)) {
      // Raise.
      if (!p2p_client(v) && b > s.adapt_time_b)
        s.adapt_time_b = b + ADAPT_MARGIN < WLAN_VDEV_ADAPT_TIME_B ? b + ADAPT_MARGIN : WLAN_VDEV_ADAPT_TIME_B;
      if (a > s.adapt_time_a)
        s.adapt_time_a = a + ADAPT_MARGIN < WLAN_VDEV_ADAPT_TIME_A ? a + ADAPT_MARGIN : WLAN_VDEV_ADAPT_TIME_A;
      if (r.code != 0 && r.code != 3) s.adapt_time_a = WLAN_VDEV_ADAPT_TIME_A;
      if (a == 0 || (b != 0 && (uint64_t)a + b + ADAPT_MARGIN > s.link_time)) link_update(v, -1, 1, false);
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u adapted times raised: a %u b %u", v->id, s.adapt_time_a, s.adapt_time_b);
      step4 = true;
    } else {
      // Decay by a sixteenth of the difference.
      s.adapt_time_a = (uint32_t)((int32_t)s.adapt_time_a + (((int32_t)a - (int32_t)s.adapt_time_a) >> 4));
      s.adapt_time_b = (uint32_t)((int32_t)s.adapt_time_b + (((int32_t)b - (int32_t)s.adapt_time_b) >> 4));
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u adapted times decayed: a %u b %u", v->id, s.adapt_time_a, s.adapt_time_b);
      link_update(v, -1, 0, false);
      if (++s.adapt_count > ADAPT_DECAY_RUNS) step4 = true;
    }
  }
  // Apply the adapt.
  if (step4) adapt_apply(v);
  // Paused, and the traffic word updated.
  set_paused(v, true);
  if (b) s.traffic_word |= TRAFFIC_B_SEEN;
  if (r.word5) {
    const uint64_t old = (s.traffic_word & TRAFFIC_VALUE_MASK) >> TRAFFIC_VALUE_SHIFT;
    const uint64_t value = (old * (65536u - old) + old * r.word5) / 65536u;
    s.traffic_word = (s.traffic_word & ~TRAFFIC_VALUE_MASK) | ((uint32_t)(value & 0xff) << TRAFFIC_VALUE_SHIFT);
  }
  wlan_vdev_run_pause_cbs(v, 1);
  notify(v, WLAN_VDEV_PAUSE_NOTIF_PAUSED);
  if (v->pause_bitmap) pm_vote(v, WLAN_PM_ALLOW_SLEEP);
}

// ---- requester bits and helpers ---------------------------------------------------------

void wlan_vdev_update_req_bitmap(wlan_vdev* v, uint32_t set, uint32_t requester) {
  uint32_t bit;
  switch (requester) {
    case 1: bit = 1u << 2; break;
    case 4: bit = 1u << 1; break;
    case 5: bit = 1u << 0; break;
    default: return;
  }
  wlan_vdev_pause_state& s = pz(v);
  put(v, bit << WLAN_VDEV_PZ_REQ_SHIFT, set != 0);
  if (has(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT) && (s.flag_word & WLAN_VDEV_PZ_REQ_MASK)) {
    put(v, WLAN_VDEV_PZ_TRAFFIC_ADAPT, false);
    wlan_dev_dyn_sch_en_dis(v->dev, v->mac_id, WLAN_VDEV_PAUSE_WAL_MODULE, 1);
    s.link_time = WLAN_VDEV_LINK_TIME_UP;
    link_update(v, 0, -1, true);
    wlan_ps_sta_set_param(wlan_ps_sta_get_instance(v), PS_PARAM_AWAKE, WLAN_VDEV_ADAPT_TIME_B);
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: traffic adaptation off", v->id);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u requester bits %x", v->id,
           (s.flag_word & WLAN_VDEV_PZ_REQ_MASK) >> WLAN_VDEV_PZ_REQ_SHIFT);
}

void wlan_vdev_set_ap_coex_flag(wlan_vdev* v, uint32_t on) {
  if (v->type == WLAN_VDEV_TYPE_AP) put(v, WLAN_VDEV_PZ_AP_COEX, on != 0);
}

uint32_t wlan_vdev_get_max_up_time_param(wlan_dev* d) {
  uint32_t best = 0;
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || !active(v)) continue;
    if (v->pz.link_time > best) best = v->pz.link_time;
  }
  return best < LINK_TIME_MAX ? best : LINK_TIME_MAX;
}

uint32_t wlan_vdev_is_paused(wlan_vdev* v) { return v && paused(v) ? 1 : 0; }

uint32_t wlan_vdev_is_module6_paused(wlan_vdev* v) {
  return v && (v->pause_bitmap & bit_of(WLAN_VDEV_PAUSE_MODULE_6)) ? 1 : 0;
}

// ---- unit test ------------------------------------------------------------------------------

// Command in argument 0. The vdev id and the argument count come from the
// host: an id that names no vdev in use, or fewer arguments than the command
// reads, is refused before anything is touched.
void wlan_vdev_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  wlan_dev* d = g_wlan_dev;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev unit test: vdev %u argc %u args %x %x %x", vdev_id, argc,
           argc > 0 && args ? args[0] : 0, argc > 1 && args ? args[1] : 0, argc > 2 && args ? args[2] : 0);
  if (!argc || !args) return;
  const uint32_t cmd = args[0];
  if (cmd >= UT_CMDS) return;
  wlan_vdev* v = d ? wlan_vdev_find_vdev(d, vdev_id) : nullptr;
  if (!v || wlan_vdev_is_free(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev unit test %u: vdev %u not in use, refused", cmd, vdev_id);
    return;
  }
  static constexpr uint32_t need[UT_CMDS] = {1, UT_AGGR_ARGS, UT_AC_ARGS, 1, 1, UT_BMISS_ARGS, UT_BMISS_ARGS};
  if (argc < need[cmd]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev unit test %u: %u arguments, %u needed, refused", cmd, argc, need[cmd]);
    return;
  }
  ut_cmd c;
  switch (cmd) {
    case 0: {
      wlan_vdev_set_param(v, UT_PARAM_A, 1);
      wlan_vdev_set_param(v, UT_PARAM_B, UT_PARAM_B_VALUE);
      const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
      if (!bss) {
        WLAN_MSG(MSG_LEGACY_ERROR, "vdev unit test 0: vdev %u has no BSS peer", v->id);
        return;
      }
      for (uint32_t k = 0; k < UT_KEYS; ++k) {
        ut_cmd_init(c, IK_WORDS);
        ut_put(c, IK_VDEV, v->id);
        ut_put(c, IK_MAC_LO, wlan_get_le32(bss->mac_addr));
        ut_put(c, IK_MAC_HI, wlan_get_le16(bss->mac_addr + 4));
        ut_put(c, IK_INDEX, g_ut_key_index);
        g_ut_key_index = (g_ut_key_index + 1) % UT_KEY_INDEX_WRAP;
        ut_put(c, IK_FLAGS, IK_FLAG_PAIRWISE);
        ut_put(c, IK_CIPHER, IK_CIPHER_AES);
        ut_put(c, IK_KEY_LEN, UT_KEY_LEN);
        for (uint32_t i = 0; i < UT_KEY_LEN; ++i) c.key[i] = (uint8_t)(0xa0 + i);
        c.tlvs[1] = {c.key, UT_KEY_LEN, 0};
        wlan_vdev_dispatch_install_key(v, c.tlvs, sizeof c.words + UT_KEY_LEN);
      }
      return;
    }
    case 1:
      if (active(v)) return;
      ut_cmd_init(c, AGGR_WORDS);
      ut_put(c, 1, v->id);
      ut_put(c, 2, args[2]);
      ut_put(c, 3, args[2]);
      ut_put(c, 4, (args[1] & 3) | UT_AGGR_TYPE_FLAG);
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev unit test 1: vdev %u aggregation %u type %u", v->id, args[2],
               (args[1] & 3) | UT_AGGR_TYPE_FLAG);
      wlan_vdev_dispatch_custom_aggr_size_cmd(v, c.tlvs, AGGR_WORDS * 4);
      return;
    case 2:
      if (active(v)) return;
      ut_cmd_init(c, AC_WORDS);
      ut_put(c, 1, v->id);
      ut_put(c, 2, args[1]);
      ut_put(c, 3, args[2]);
      ut_put(c, 4, args[3]);
      WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev unit test 2: vdev %u %u %u %u", v->id, args[1], args[2], args[3]);
      wlan_vdev_dispatch_ac_limit_cmd(v, c.tlvs, AC_WORDS * 4);
      return;
    case 5:
    case 6: wlan_bmiss_test_cmd(v, cmd, (uint8_t)args[1]); return;
    default: return;
  }
}
