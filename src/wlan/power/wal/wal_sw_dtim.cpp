// Software DTIM (wal_sw_dtim.h): the MAC machine, the vdev machine, their
// timers, message 59 and the receive notifier.
#include "wlan/power/wal/wal_sw_dtim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_wdcvs.h"
#include "wlan/power/wal/wal_wmac_pm.h"

CMNOS_ASSERT_FILE("wal_sw_dtim.cpp");

WLAN_BSS wal_sw_dtim_module* g_wal_sw_dtim;

namespace {

constexpr uint32_t kRxModeSleep = 3;
constexpr uint32_t kDataEvent = 0x40;     // the receive path's per-MPDU data event
constexpr uint32_t kFcHdrOffset = 20;     // frame header copy in the event record (bytes)
constexpr uint16_t kFcTypeMask = 0x000c;
constexpr uint16_t kFcTypeData = 0x0008;
constexpr uint16_t kFcMoreData = 0x2000;
constexpr uint32_t kVdevSmNodes = 16, kMacSmNodes = 8;

wal_sw_dtim_wmac_ctx* mac_ctx(void* c) { return static_cast<wal_sw_dtim_wmac_ctx*>(c); }
wal_sw_dtim_vdev_ctx* vdev_ctx(void* c) { return static_cast<wal_sw_dtim_vdev_ctx*>(c); }
uint32_t cur(const sm_instance& i) { return sm_inst_current(sm_inst_load(&i)); }
uint32_t prev(const sm_instance& i) { return sm_inst_previous(sm_inst_load(&i)); }
uint32_t mac_id(const wal_sw_dtim_wmac_ctx* c) { return c->pdev->mac_ctx ? c->pdev->mac_ctx->mac_id : 0; }

// The vdevs that take part: the up stations of the pdev.
bool takes_part(const wal_vdev* v) { return v->type == WAL_VDEV_TYPE_STA && (v->flags & WAL_VDEV_F_UP); }

void arm_us(cmnos_timer* t, uint64_t us) {
  cmnos_timer_disarm(t);
  cmnos_timer_arm(t, us, 0);
}

// The vdev's time to its next TBTT; false when the vdev has no TSF slot or
// the TBTT is not ahead.
bool time_to_tbtt(const wal_vdev* v, uint64_t* out) {
  if (v->tsf_id > 1 || !v->pdev || !v->pdev->mac_ctx) return false;
  const uint64_t tbtt = whalGetNextTbtt(v->pdev->mac_ctx, v->tsf_id);
  const uint64_t tsf = whalGetTsf(v->pdev->mac_ctx, v->tsf_id);
  if (tbtt <= tsf) return false;
  *out = tbtt - tsf;
  return true;
}

// Message 66 to the power thread (`object`, op).
void post_power(void* object, uint32_t op) {
  struct {
    void* object;
    uint32_t op;
    uint32_t arg;
  } m = {object, op, 0};
  cmnos_thread_ctxt* th = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_POWER) : nullptr;
  if (!th || !g_cmnos_thread_msg_handlers[WAL_PM_MSG_POWER_THREAD].kind) {
    wal_pm_power_thread_msg_handler(nullptr, &m, sizeof m);
    return;
  }
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_PM_MSG_POWER_THREAD, sizeof m);
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
}

// ---- the vdev machine ------------------------------------------------------------------

void mac_event_of_vdev(wal_sw_dtim_vdev_ctx* v, uint32_t event) {
  wal_sw_dtim_wmac_ctx* c = wal_sw_dtim_wmac_of(v->vdev->pdev);
  if (c) wal_sw_dtim_mac_dispatch(c, event);
}

void rearm_beacon_timer(wal_sw_dtim_vdev_ctx* v) {
  uint64_t left = 0;
  if (time_to_tbtt(v->vdev, &left)) {
    arm_us(&v->bcn_timer, left);
    return;
  }
  // The TBTT register has not moved on yet: one beacon interval.
  const uint32_t bi = v->vdev->tsf_id <= 1 ? whalGetBeaconInterval(v->vdev->pdev->mac_ctx, v->vdev->tsf_id) : 0;
  if (bi)
    arm_us(&v->bcn_timer, bi);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: vdev %u no next TBTT, beacon timer stopped", v->vdev->vdev_id);
}

void vdev_go(wal_sw_dtim_vdev_ctx* v, uint32_t state) {
  sm_transition_to(g_wal_sw_dtim->vdev_sm, &v->sm_inst, v, (uint8_t)state);
}
uint32_t payload_of(uint16_t len, void* data) {
  uint32_t p = 0;
  if (data && len >= sizeof p) memcpy(&p, data, sizeof p);
  return p;
}
// Event 6: the state the payload names (states outside the machine are logged).
int set_state(wal_sw_dtim_vdev_ctx* v, uint16_t len, void* data) {
  const uint32_t s = payload_of(len, data);
  if (s >= WAL_SW_DTIM_VDEV_STATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: vdev %u state %u refused", v->vdev->vdev_id, s);
    return 1;
  }
  vdev_go(v, s);
  return 1;
}

void listening_entry(void* c) { arm_us(&vdev_ctx(c)->listen_timer, WAL_SW_DTIM_LISTEN_US); }
void listening_exit(void* c) { cmnos_timer_disarm(&vdev_ctx(c)->listen_timer); }
void receiving_entry(void* c) {
  arm_us(&vdev_ctx(c)->traffic_timer, WAL_SW_DTIM_TRAFFIC_US);
  arm_us(&vdev_ctx(c)->hold_timer, WAL_SW_DTIM_HOLD_US);
}
void receiving_exit(void* c) {
  cmnos_timer_disarm(&vdev_ctx(c)->traffic_timer);
  cmnos_timer_disarm(&vdev_ctx(c)->hold_timer);
}
void dozeable_entry(void* c) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  if (prev(v->sm_inst) != WAL_SW_DTIM_VDEV_INACTIVE) mac_event_of_vdev(v, WAL_SW_DTIM_MAC_EV_VDEV_DOZE_OK);
}
void dozeable_exit(void* c) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  if (sm_inst_target(sm_inst_load(&v->sm_inst)) == WAL_SW_DTIM_VDEV_INACTIVE) return;
  if (wal_sw_dtim_mac_state(v->vdev->pdev) == WAL_SW_DTIM_MAC_SLEEP_DOZE)
    mac_event_of_vdev(v, WAL_SW_DTIM_MAC_EV_VDEV_NEEDS_MAC);
}

int idle_event(void* c, uint16_t ev, uint16_t len, void* data) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  switch (ev) {
    case WAL_SW_DTIM_VDEV_EV_BEACON_DUE: vdev_go(v, WAL_SW_DTIM_VDEV_LISTENING); return 1;
    case WAL_SW_DTIM_VDEV_EV_BEACON: return 1;
    case WAL_SW_DTIM_VDEV_EV_SET_STATE: return set_state(v, len, data);
    default: return 0;
  }
}
int listening_event(void* c, uint16_t ev, uint16_t len, void* data) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  switch (ev) {
    case WAL_SW_DTIM_VDEV_EV_BEACON:
      rearm_beacon_timer(v);
      vdev_go(v, payload_of(len, data) ? WAL_SW_DTIM_VDEV_RECEIVING : WAL_SW_DTIM_VDEV_DOZEABLE);
      return 1;
    case WAL_SW_DTIM_VDEV_EV_LISTEN_OVER:
      post_power(v, WAL_PM_THREAD_OP_VDEV);
      vdev_go(v, WAL_SW_DTIM_VDEV_DOZEABLE);
      return 1;
    case WAL_SW_DTIM_VDEV_EV_DATA:
      vdev_go(v, WAL_SW_DTIM_VDEV_RECEIVING);
      wal_sw_dtim_vdev_dispatch(v, WAL_SW_DTIM_VDEV_EV_DATA, payload_of(len, data));
      return 1;
    case WAL_SW_DTIM_VDEV_EV_SET_STATE: return set_state(v, len, data);
    default: return 0;
  }
}
int receiving_event(void* c, uint16_t ev, uint16_t len, void* data) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  switch (ev) {
    case WAL_SW_DTIM_VDEV_EV_DATA:
      if (payload_of(len, data) & kFcMoreData)
        arm_us(&v->traffic_timer, WAL_SW_DTIM_TRAFFIC_US);
      else
        vdev_go(v, WAL_SW_DTIM_VDEV_DOZEABLE);
      return 1;
    case WAL_SW_DTIM_VDEV_EV_TRAFFIC_OVER:
    case WAL_SW_DTIM_VDEV_EV_HOLD_OVER: vdev_go(v, WAL_SW_DTIM_VDEV_DOZEABLE); return 1;
    case WAL_SW_DTIM_VDEV_EV_SET_STATE: return set_state(v, len, data);
    default: return 0;
  }
}
int dozeable_event(void* c, uint16_t ev, uint16_t len, void* data) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(c);
  switch (ev) {
    case WAL_SW_DTIM_VDEV_EV_BEACON_DUE: vdev_go(v, WAL_SW_DTIM_VDEV_LISTENING); return 1;
    case WAL_SW_DTIM_VDEV_EV_BEACON:
      vdev_go(v, WAL_SW_DTIM_VDEV_LISTENING);
      wal_sw_dtim_vdev_dispatch(v, WAL_SW_DTIM_VDEV_EV_BEACON, payload_of(len, data));
      return 1;
    case WAL_SW_DTIM_VDEV_EV_SET_STATE: return set_state(v, len, data);
    default: return 0;
  }
}
int inactive_event(void* c, uint16_t ev, uint16_t len, void* data) {
  if (ev != WAL_SW_DTIM_VDEV_EV_SET_STATE) return 0;
  if (payload_of(len, data) == WAL_SW_DTIM_VDEV_INACTIVE) return 1;
  return set_state(vdev_ctx(c), len, data);
}

constexpr sm_state_row kVdevStates[WAL_SW_DTIM_VDEV_STATES] = {
    {WAL_SW_DTIM_VDEV_IDLE, nullptr, nullptr, idle_event},
    {WAL_SW_DTIM_VDEV_LISTENING, listening_entry, listening_exit, listening_event},
    {WAL_SW_DTIM_VDEV_RECEIVING, receiving_entry, receiving_exit, receiving_event},
    {WAL_SW_DTIM_VDEV_DOZEABLE, dozeable_entry, dozeable_exit, dozeable_event},
    {WAL_SW_DTIM_VDEV_INACTIVE, nullptr, nullptr, inactive_event},
};
constexpr sm_desc kVdevDesc = {WAL_SW_DTIM_VDEV_IDLE, WAL_SW_DTIM_VDEV_STATES, kVdevStates};

void bcn_timer_fn(cmnos_timer*, void* arg) {
  wal_sw_dtim_vdev_ctx* v = vdev_ctx(arg);
  wal_sw_dtim_vdev_dispatch(v, WAL_SW_DTIM_VDEV_EV_BEACON_DUE, 0);
  rearm_beacon_timer(v);
}
void listen_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_vdev_dispatch(vdev_ctx(arg), WAL_SW_DTIM_VDEV_EV_LISTEN_OVER, 0); }
void traffic_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_vdev_dispatch(vdev_ctx(arg), WAL_SW_DTIM_VDEV_EV_TRAFFIC_OVER, 0); }
void hold_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_vdev_dispatch(vdev_ctx(arg), WAL_SW_DTIM_VDEV_EV_HOLD_OVER, 0); }

// Every vdev machine of the pdev gets event 6 with `state`.
void all_vdevs_to(wal_pdev* pdev, uint32_t state) {
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev)
    if (v->sw_dtim) wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_SET_STATE, state);
}

// The beacon phase of a vdev started while its TBTT is `left` µs ahead:
// still listening (1) while the last beacon may be on the air, that is
// within a listen window after the previous TBTT, else dozeable (3).
uint32_t beacon_phase_state(const wal_vdev* v, uint64_t left) {
  const uint32_t bi = whalGetBeaconInterval(v->pdev->mac_ctx, v->tsf_id);
  if (bi && left < bi && bi - left < WAL_SW_DTIM_LISTEN_US) return WAL_SW_DTIM_VDEV_LISTENING;
  return WAL_SW_DTIM_VDEV_DOZEABLE;
}

// The entry of MAC state 1: each taking-part vdev follows its beacons.
void start_vdevs(wal_sw_dtim_wmac_ctx* c) {
  for (wal_vdev* v = c->pdev->vdev_head; v; v = v->next_on_pdev) {
    if (!takes_part(v) || !v->sw_dtim) continue;
    if (v->tsf_id > 1) {
      wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_SET_STATE, WAL_SW_DTIM_VDEV_INACTIVE);
      continue;
    }
    uint64_t left = 0;
    if (!time_to_tbtt(v, &left)) continue;  // the TSF is already past the TBTT
    const uint32_t s = left < WAL_SW_DTIM_NEAR_TBTT_US ? (uint32_t)WAL_SW_DTIM_VDEV_IDLE : beacon_phase_state(v, left);
    wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_SET_STATE, s);
    v->sw_dtim_started = 1;
    arm_us(&v->sw_dtim->bcn_timer, left);
  }
}

// ---- the MAC machine ---------------------------------------------------------------------

void mac_go(wal_sw_dtim_wmac_ctx* c, uint32_t state) {
  sm_transition_to(g_wal_sw_dtim->mac_sm, &c->sm_inst, c, (uint8_t)state);
}

// Whether a wake request may wake the MAC now (false: it stays, the TBTT
// is at most 8 ms away or a vdev's time cannot be read).
bool wake_check_allows(wal_sw_dtim_wmac_ctx* c) {
  uint64_t left = 0;
  if (cur(c->sm_inst) == WAL_SW_DTIM_MAC_SLEEP_DOZE) {
    const uint64_t now = cmnos_get_time_us64();
    left = c->wake_time_us > now ? c->wake_time_us - now : 0;
  } else {
    bool any = false;
    for (wal_vdev* v = c->pdev->vdev_head; v; v = v->next_on_pdev) {
      if (!takes_part(v)) continue;
      uint64_t t = 0;
      if (!time_to_tbtt(v, &t)) return false;
      if (!any || t < left) left = t;
      any = true;
    }
    if (!any) return true;
  }
  return left > WAL_SW_DTIM_WAKE_STAY_US;
}

void awake_entry(void* p) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  wal_wdcvs_sw_dtim_notify(c->pdev, 0);
  if (wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(c->pdev)) {
    const uint32_t from = prev(c->sm_inst);
    if (from == WAL_SW_DTIM_MAC_SLEEP_DOZE)
      pm->swdtim_pending |= WAL_SW_DTIM_PEND_HW_DTIM_SAVE;
    else if (from == WAL_SW_DTIM_MAC_BETWEEN_BEACONS)
      pm->swdtim_pending |= WAL_SW_DTIM_PEND_RX_RESUME;
    else
      pm->swdtim_pending &= ~(WAL_SW_DTIM_PEND_HW_DTIM_SAVE | WAL_SW_DTIM_PEND_RX_RESUME);
  }
  if (c->barrier_owed) {
    c->barrier_owed = 0;
    _wlan_thread_barrier_power_wait_pair();
  }
  cmnos_timer_disarm(&c->stop_timer);
  c->wake_requested = 0;
  for (wal_vdev* v = c->pdev->vdev_head; v; v = v->next_on_pdev) v->sw_dtim_started = 0;
  all_vdevs_to(c->pdev, WAL_SW_DTIM_VDEV_INACTIVE);
}
void entering_entry(void* p) { start_vdevs(mac_ctx(p)); }
void entering_exit(void* p) { cmnos_timer_disarm(&mac_ctx(p)->retry_timer); }
void between_entry(void* p) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  (void)whal_wmac_hw_dtim_sleep(c->pdev->mac_ctx, WHAL_WMAC_HW_DTIM_RESTORE);
  wal_pm_rx_resume(c->pdev, kRxModeSleep);
  (void)whal_wmac_lp_notify(mac_id(c), WHAL_PMAC_POST_AWAKE_EVENT);
}

}  // namespace

// Entry of the sleep doze: the MAC's sleep recipe (with the receive
// shutdown from state 1, without it from state 2), the doze clock level and
// the MAC's core-domain client released.
void wal_sw_dtim_wmac_state_sleep_doze_entry(void* p) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(c->pdev);
  A_ASSERT(pm != nullptr);
  const uint32_t from = prev(c->sm_inst);
  uint32_t full;
  if (from == WAL_SW_DTIM_MAC_BETWEEN_BEACONS) {
    full = 0;
  } else if (from == WAL_SW_DTIM_MAC_ENTERING) {
    full = 1;
    pm->swdtim_pending &= ~WAL_SW_DTIM_PEND_LP_NOTIFY;
  } else {
    WLAN_ERR("wal_sw_dtim_wmac_state_sleep_doze_entry: mac %u doze from state %u", mac_id(c), from);
    A_ASSERT(0);
    return;
  }
  if (whal_wmac_fw_assisted_sleep(c->pdev->mac_ctx, full) != 0) {
    WLAN_ERR("wal_sw_dtim_wmac_state_sleep_doze_entry: mac %u sleep recipe failed", mac_id(c));
    A_ASSERT(0);
  }
  ++c->dozes;
  wal_wdcvs_sw_dtim_notify(c->pdev, 1);
  wal_css_release_lock(pm->css_client);
}

namespace {

void doze_exit(void* p) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  cmnos_timer_disarm(&c->doze_timer);
  if (wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(c->pdev)) wal_css_acquire_lock(pm->css_client);
}

int awake_event(void* p, uint16_t ev, uint16_t, void*) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  if (ev != WAL_SW_DTIM_MAC_EV_START) return 0;
  wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_VDEV_DOZE_OK);
  mac_go(c, WAL_SW_DTIM_MAC_ENTERING);
  return 1;
}
int entering_event(void* p, uint16_t ev, uint16_t, void*) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  switch (ev) {
    case WAL_SW_DTIM_MAC_EV_WAKE_REQ:
    case WAL_SW_DTIM_MAC_EV_AWAKE: mac_go(c, WAL_SW_DTIM_MAC_AWAKE); return 1;
    case WAL_SW_DTIM_MAC_EV_VDEV_DOZE_OK: wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_VALIDATE); return 1;
    case WAL_SW_DTIM_MAC_EV_DOZE: mac_go(c, WAL_SW_DTIM_MAC_SLEEP_DOZE); return 1;
    case WAL_SW_DTIM_MAC_EV_VALIDATE: wal_sw_dtim_wmac_validate_swdtim_entry(c); return 1;
    default: return 0;
  }
}
int between_event(void* p, uint16_t ev, uint16_t, void*) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  switch (ev) {
    case WAL_SW_DTIM_MAC_EV_WAKE_REQ:
      if (wake_check_allows(c)) mac_go(c, WAL_SW_DTIM_MAC_AWAKE);
      return 1;
    case WAL_SW_DTIM_MAC_EV_VDEV_DOZE_OK:
      wal_sw_dtim_mac_dispatch(c, c->wake_requested ? WAL_SW_DTIM_MAC_EV_WAKE_REQ : WAL_SW_DTIM_MAC_EV_VALIDATE);
      return 1;
    case WAL_SW_DTIM_MAC_EV_DOZE:
      if (c->wake_requested)
        wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_WAKE_REQ);
      else
        mac_go(c, WAL_SW_DTIM_MAC_SLEEP_DOZE);
      return 1;
    case WAL_SW_DTIM_MAC_EV_VALIDATE: wal_sw_dtim_wmac_validate_swdtim_entry(c); return 1;
    case WAL_SW_DTIM_MAC_EV_AWAKE: mac_go(c, WAL_SW_DTIM_MAC_AWAKE); return 1;
    default: return 0;
  }
}
int doze_event(void* p, uint16_t ev, uint16_t, void*) {
  wal_sw_dtim_wmac_ctx* c = mac_ctx(p);
  switch (ev) {
    case WAL_SW_DTIM_MAC_EV_WAKE_REQ:
      if (wake_check_allows(c)) mac_go(c, WAL_SW_DTIM_MAC_AWAKE);
      return 1;
    case WAL_SW_DTIM_MAC_EV_VDEV_NEEDS_MAC: mac_go(c, WAL_SW_DTIM_MAC_BETWEEN_BEACONS); return 1;
    case WAL_SW_DTIM_MAC_EV_AWAKE: mac_go(c, WAL_SW_DTIM_MAC_AWAKE); return 1;
    default: return 0;
  }
}

constexpr sm_state_row kMacStates[WAL_SW_DTIM_MAC_STATES] = {
    {WAL_SW_DTIM_MAC_AWAKE, awake_entry, nullptr, awake_event},
    {WAL_SW_DTIM_MAC_ENTERING, entering_entry, entering_exit, entering_event},
    {WAL_SW_DTIM_MAC_BETWEEN_BEACONS, between_entry, nullptr, between_event},
    {WAL_SW_DTIM_MAC_SLEEP_DOZE, wal_sw_dtim_wmac_state_sleep_doze_entry, doze_exit, doze_event},
};
constexpr sm_desc kMacDesc = {WAL_SW_DTIM_MAC_AWAKE, WAL_SW_DTIM_MAC_STATES, kMacStates};

void retry_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_mac_dispatch(mac_ctx(arg), WAL_SW_DTIM_MAC_EV_VALIDATE); }
void doze_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_mac_dispatch(mac_ctx(arg), WAL_SW_DTIM_MAC_EV_VDEV_NEEDS_MAC); }
void stop_timer_fn(cmnos_timer*, void* arg) { wal_sw_dtim_mac_dispatch(mac_ctx(arg), WAL_SW_DTIM_MAC_EV_AWAKE); }

void retry(wal_sw_dtim_wmac_ctx* c, uint64_t us) { arm_us(&c->retry_timer, us); }

// A refused entry that needs the MAC reset when software DTIM stops; the
// power thread forces the re-evaluation.
void abort_entry(wal_sw_dtim_wmac_ctx* c) {
  ++c->aborts;
  if (wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(c->pdev)) pm->swdtim_pending |= WAL_SW_DTIM_PEND_MAC_RESET;
  WLAN_MSG(MSG_LEGACY_HIGH, "sw_dtim: mac %u entry aborted", mac_id(c));
  post_power(c->pdev, WAL_PM_THREAD_OP_SW_DTIM_PENDING);
  retry(c, WAL_SW_DTIM_RETRY_US);
}

// Reception suspended for the doze; false when the entry must be aborted.
// 2 (reception already idle) stops as 1 does, as for the WMAC sleeps.
bool suspend_rx(wal_sw_dtim_wmac_ctx* c, uint32_t* code) {
  *code = wal_pm_rx_suspend(c->pdev, kRxModeSleep);
  if (*code == 3 || *code == 4 || *code == 6) return false;
  if (*code != 1 && *code != 2 && *code != 5) {
    WLAN_ERR("wal_sw_dtim_wmac_validate_swdtim_entry: mac %u receive suspend gave %u", mac_id(c), *code);
    A_ASSERT(0);
  }
  return true;
}

void validate(wal_sw_dtim_wmac_ctx* c) {
  wal_pdev* pdev = c->pdev;
  cmnos_timer_disarm(&c->retry_timer);
  // 1. A software wake-up target closer than the wake-up latencies.
  uint64_t target = 0;
  const uint64_t lead =
      (uint64_t)whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_126) + whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_8064);
  if (wal_pm_wmac_get_target_sw_wakeup_time(pdev, &target) && target < lead) {
    retry(c, target / 1000 * 1000 + WAL_SW_DTIM_RETRY_US);
    return;
  }
  // 2. Every taking-part vdev dozeable, the nearest TBTT.
  uint64_t t_min = 0;
  bool any = false;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    if (!takes_part(v)) continue;
    uint64_t t = 0;
    if (!v->sw_dtim || cur(v->sw_dtim->sm_inst) != WAL_SW_DTIM_VDEV_DOZEABLE || !time_to_tbtt(v, &t)) {
      retry(c, WAL_SW_DTIM_RETRY_US);
      return;
    }
    if (!any || t < t_min) t_min = t;
    any = true;
  }
  if (!any) {
    retry(c, WAL_SW_DTIM_RETRY_US);
    return;
  }
  // 3. Long enough a doze.
  const uint32_t state = cur(c->sm_inst);
  if (state != WAL_SW_DTIM_MAC_ENTERING && state != WAL_SW_DTIM_MAC_BETWEEN_BEACONS) {
    WLAN_ERR("wal_sw_dtim_wmac_validate_swdtim_entry: mac %u validation in state %u", mac_id(c), state);
    A_ASSERT(0);
  }
  const bool entering = state == WAL_SW_DTIM_MAC_ENTERING;
  const uint64_t min_doze = entering ? WAL_SW_DTIM_MIN_DOZE_ENTER_US : WAL_SW_DTIM_MIN_DOZE_AGAIN_US;
  if (t_min < WAL_SW_DTIM_WAKE_LEAD_US + min_doze) {
    retry(c, WAL_SW_DTIM_RETRY_US);
    return;
  }
  const uint64_t doze = t_min - WAL_SW_DTIM_WAKE_LEAD_US;
  // 4. Transmission and reception stopped.
  uint32_t code = 0;
  if (entering) {
    const uint32_t abort_failed = wal_pm_tx_abort(pdev);
    const bool ok = suspend_rx(c, &code);
    if (abort_failed || !ok) {
      abort_entry(c);
      return;
    }
    if (wal_pm_tx_pending_in_hwq(pdev)) {
      wal_pm_tx_resume(pdev);
      wal_pm_rx_resume(pdev, kRxModeSleep);
      retry(c, WAL_SW_DTIM_RETRY_US);
      return;
    }
  } else if (!suspend_rx(c, &code)) {
    abort_entry(c);
    return;
  }
  // 5. The PHY state recorded, the MAC's idle check.
  wal_pm_smrecorder_control(mac_id(c), 0);
  if (!whal_wmac_validate_imps(pdev->mac_ctx)) {
    if (code == 5) {
      abort_entry(c);
      return;
    }
    if (entering) wal_pm_tx_resume(pdev);
    wal_pm_rx_resume(pdev, kRxModeSleep);
    retry(c, WAL_SW_DTIM_RETRY_US);
    return;
  }
  // 6. Doze until the MAC must wake for the nearest beacon.
  arm_us(&c->doze_timer, doze);
  c->wake_time_us = cmnos_get_time_us64() + t_min;
  wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_DOZE);
}

bool on_thread_of(const wal_pdev* pdev) {
  if (cmnos_thread_started_count() == 0) return true;
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return true;
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  return !th || th == self;
}

// The receive notifier: a marked data frame is delivered to the vdev's
// machine as event 3 with its frame-control half-word.
void rx_notifier(wal_peer* peer, const uint32_t* record) {
  if (!peer || !record) return;
  wal_vdev* v = peer->vdev;
  if (!v || !v->sw_dtim) return;
  uint16_t fc = 0;
  memcpy(&fc, reinterpret_cast<const uint8_t*>(record) + kFcHdrOffset, sizeof fc);
  if ((fc & kFcTypeMask) != kFcTypeData) {
    WLAN_MSG(MSG_LEGACY_LOW, "sw_dtim: vdev %u frame control 0x%x not data", v->vdev_id, fc);
    return;
  }
  wal_sw_dtim_post(v->pdev, WAL_SW_DTIM_MSG_RX_DATA, v, fc);
}

}  // namespace

void wal_sw_dtim_wmac_validate_swdtim_entry(wal_sw_dtim_wmac_ctx* c) {
  validate(c);
  wlan_thread_priority_restore();
}

// ---- set-up -----------------------------------------------------------------------------------

void* wal_sw_dtim_module_init(const void* cfg) {
  if (g_wal_sw_dtim) return g_wal_sw_dtim;
  uint32_t vdevs = 0;
  if (cfg) memcpy(&vdevs, cfg, sizeof vdevs);
  if (vdevs == 0) vdevs = 1;
  auto* m = static_cast<wal_sw_dtim_module*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_sw_dtim_module)));
  A_ASSERT(m != nullptr);
  m->mac_sm = sm_shared_create_by_arena(kMacSmNodes, 0, WAL_SW_DTIM_MAC_SM_ID, &kMacDesc, nullptr, nullptr);
  m->vdev_sm = sm_shared_create_by_arena(kVdevSmNodes, sizeof(uint32_t), WAL_SW_DTIM_VDEV_SM_ID, &kVdevDesc, nullptr, nullptr);
  m->vdev_pool = pool_init_proxy_base(sizeof(wal_sw_dtim_vdev_ctx), vdevs, 0);
  m->vdev_count = vdevs;
  wlan_thread_msg_handler_register_var_len_buf(WAL_SW_DTIM_MSG, wal_sw_dtim_msg_handler);
  g_wal_sw_dtim = m;
  return m;
}

void* wal_sw_dtim_pdev_attach(wal_pdev* pdev) {
  if (!g_wal_sw_dtim || !pdev) return nullptr;
  auto* c = static_cast<wal_sw_dtim_wmac_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_sw_dtim_wmac_ctx)));
  A_ASSERT(c != nullptr);
  memset((void*)c, 0, sizeof *c);
  c->pdev = pdev;
  sm_instance_init(g_wal_sw_dtim->mac_sm, &c->sm_inst);
  cmnos_timer_setfn(&c->retry_timer, retry_timer_fn, c);
  cmnos_timer_setfn(&c->doze_timer, doze_timer_fn, c);
  cmnos_timer_setfn(&c->stop_timer, stop_timer_fn, c);
  pdev->sw_dtim = c;
  return c;
}

void wal_sw_dtim_vdev_attach(wal_vdev* vdev) {
  if (!vdev || vdev->type != WAL_VDEV_TYPE_STA || !g_wal_sw_dtim || vdev->sw_dtim) return;
  auto* r = static_cast<wal_sw_dtim_vdev_ctx*>(_pool_alloc(g_wal_sw_dtim->vdev_pool));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: vdev %u has no record (pool empty)", vdev->vdev_id);
    return;
  }
  memset((void*)r, 0, sizeof *r);
  r->vdev = vdev;
  sm_instance_init(g_wal_sw_dtim->vdev_sm, &r->sm_inst);
  cmnos_timer_setfn(&r->bcn_timer, bcn_timer_fn, r);
  cmnos_timer_setfn(&r->listen_timer, listen_timer_fn, r);
  cmnos_timer_setfn(&r->traffic_timer, traffic_timer_fn, r);
  cmnos_timer_setfn(&r->hold_timer, hold_timer_fn, r);
  vdev->sw_dtim = r;
  vdev->sw_dtim_started = 0;
}

void wal_sw_dtim_vdev_detach(wal_vdev* vdev) {
  if (!vdev || !vdev->sw_dtim || !g_wal_sw_dtim) return;
  wal_sw_dtim_vdev_ctx* r = vdev->sw_dtim;
  if (r->rx_notifier) (void)wal_unregister_data_event_notif(nullptr, vdev, rx_notifier);
  cmnos_timer* timers[] = {&r->bcn_timer, &r->listen_timer, &r->traffic_timer, &r->hold_timer};
  for (cmnos_timer* t : timers) {
    cmnos_timer_disarm(t);
    cmnos_timer_done(t);
  }
  vdev->sw_dtim = nullptr;
  vdev->sw_dtim_started = 0;
  _pool_free(g_wal_sw_dtim->vdev_pool, r);
}

void wal_sw_dtim_vdev_enable_rx(wal_pdev* pdev, uint32_t on) {
  if (!pdev) return;
  for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
    wal_sw_dtim_vdev_ctx* r = v->sw_dtim;
    if (!r || !takes_part(v)) continue;
    if (on && !r->rx_notifier) {
      r->rx_notifier = wal_register_data_event_notif_with_param(nullptr, v, rx_notifier, kDataEvent, WLAN_THREAD_POWER) == 0;
    } else if (!on && r->rx_notifier) {
      (void)wal_unregister_data_event_notif(nullptr, v, rx_notifier);
      r->rx_notifier = 0;
    }
  }
}

// ---- queries and dispatch ------------------------------------------------------------------------

wal_sw_dtim_wmac_ctx* wal_sw_dtim_wmac_of(const wal_pdev* pdev) {
  return pdev ? static_cast<wal_sw_dtim_wmac_ctx*>(pdev->sw_dtim) : nullptr;
}
uint32_t wal_sw_dtim_mac_state(const wal_pdev* pdev) {
  const wal_sw_dtim_wmac_ctx* c = wal_sw_dtim_wmac_of(pdev);
  return c ? cur(c->sm_inst) : (uint32_t)WAL_SW_DTIM_MAC_AWAKE;
}
uint32_t wal_sw_dtim_vdev_state(const wal_vdev* vdev) {
  return vdev && vdev->sw_dtim ? cur(vdev->sw_dtim->sm_inst) : (uint32_t)WAL_SW_DTIM_VDEV_IDLE;
}
void wal_sw_dtim_mac_dispatch(wal_sw_dtim_wmac_ctx* c, uint32_t event) {
  sm_dispatch(g_wal_sw_dtim->mac_sm, &c->sm_inst, c, (uint16_t)event, 0, nullptr);
}
void wal_sw_dtim_vdev_dispatch(wal_sw_dtim_vdev_ctx* v, uint32_t event, uint32_t payload) {
  sm_dispatch(g_wal_sw_dtim->vdev_sm, &v->sm_inst, v, (uint16_t)event, sizeof payload, &payload);
}

// ---- message 59 ----------------------------------------------------------------------------------

void wal_sw_dtim_post(wal_pdev* pdev, uint32_t kind, void* vdev, uint32_t value) {
  const wal_sw_dtim_msg m = {pdev, kind, vdev, value};
  cmnos_thread_ctxt* th = cmnos_thread_started_count() ? wlan_thread_get(pdev->pause_thread) : nullptr;
  if (!th || !g_cmnos_thread_msg_handlers[WAL_SW_DTIM_MSG].kind) {
    wal_sw_dtim_msg_handler(nullptr, (void*)&m, sizeof m);
    return;
  }
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_SW_DTIM_MSG, sizeof m);
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
}

void wal_sw_dtim_msg_handler(void*, void* buf, uint16_t len) {
  wal_sw_dtim_msg m{};
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: message of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  wal_sw_dtim_wmac_ctx* c = wal_sw_dtim_wmac_of(m.pdev);
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(m.pdev);
  if (!c || !pm) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: message kind %u for a pdev without software DTIM dropped", m.kind);
    // A stop whose sender waits must not leave it waiting.
    if (m.kind == WAL_SW_DTIM_MSG_STOP && m.value) _wlan_thread_barrier_power_wait_pair();
    return;
  }
  // The machines run on the pdev's thread; the receive path posts its
  // beacons to the power thread, from where they move on.
  if (!on_thread_of(m.pdev)) {
    wal_sw_dtim_post(m.pdev, m.kind, m.vdev, m.value);
    return;
  }
  switch (m.kind) {
    case WAL_SW_DTIM_MSG_START:
      pm->swdtim_pending |= WAL_SW_DTIM_PEND_LP_NOTIFY;
      if (!c->entry_blocked) {
        c->wake_requested = 0;
        wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_START);
      }
      return;
    case WAL_SW_DTIM_MSG_STOP:
      if (cur(c->sm_inst) == WAL_SW_DTIM_MAC_AWAKE) {
        c->wake_requested = 0;
        pm->swdtim_pending &= ~(WAL_SW_DTIM_PEND_HW_DTIM_SAVE | WAL_SW_DTIM_PEND_RX_RESUME | WAL_SW_DTIM_PEND_MAC_RESET);
        if (m.value) _wlan_thread_barrier_power_wait_pair();
        return;
      }
      if (m.value) c->barrier_owed = 1;
      arm_us(&c->stop_timer, WAL_SW_DTIM_STOP_US);
      c->wake_requested = 1;
      wal_sw_dtim_mac_dispatch(c, WAL_SW_DTIM_MAC_EV_WAKE_REQ);
      return;
    case WAL_SW_DTIM_MSG_BEACON:
    case WAL_SW_DTIM_MSG_RX_DATA: {
      // The vdev must be one of this pdev's with a record.
      wal_vdev* v = nullptr;
      for (wal_vdev* it = m.pdev->vdev_head; it; it = it->next_on_pdev)
        if (it == m.vdev) v = it;
      if (!v || !v->sw_dtim) {
        WLAN_MSG(MSG_LEGACY_ERROR, "sw_dtim: kind %u for an unknown vdev dropped", m.kind);
        return;
      }
      if (m.kind == WAL_SW_DTIM_MSG_BEACON)
        wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_BEACON, m.value != 0);
      else
        wal_sw_dtim_vdev_dispatch(v->sw_dtim, WAL_SW_DTIM_VDEV_EV_DATA, m.value);
      return;
    }
    default: WLAN_MSG(MSG_LEGACY_MED, "sw_dtim: message kind %u ignored", m.kind); return;
  }
}
