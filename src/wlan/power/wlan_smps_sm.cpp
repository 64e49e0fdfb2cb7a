// The SMPS state machine of a channel record: seven states, the advertised
// mode announced to every client on the way into the pending states, and
// the active RSSI thresholds recomputed on every entry.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "resmgr/virtual_channel.h"
#include "wlan/power/wlan_smps.h"

namespace {

// Turns mode events on a channel record into transitions run by the shared state-machine engine.
// wlan_smps_dispatch hands an event to the engine with the record as context, the handler of the
// current state picks the move, and the entry hook of the new state stores that state in the
// record and sets its RSSI limits. A change of the advertised mode takes two steps: the
// announcement goes out, then the machine waits in a pending state until the matching DONE event
// or another request moves it on. Handlers answer 1 for an event they took and 0 otherwise.
wlan_smps_vc_ctx* rec(void* ctx) { return static_cast<wlan_smps_vc_ctx*>(ctx); }

void go(wlan_smps_vc_ctx* r, uint8_t state) { sm_transition_to(r->module->sm, &r->sm, r, state); }

// Neighbouring states get shifted windows. With t_high -60, t_mid -70 and t_low -80, for example,
// DYNAMIC uses -60/-70 and DYNAMIC_LOW_RSSI -70/-80. States not listed, static and the pending
// ones, keep the limits of the state before them.
void recompute_thresholds(wlan_smps_vc_ctx* r) {
  switch (r->state) {
    case SMPS_STATE_DISABLED:
      r->upper = r->t_high;
      r->lower = r->t_low;
      break;
    case SMPS_STATE_DYNAMIC:
      r->upper = r->t_high;
      r->lower = r->t_mid;
      break;
    case SMPS_STATE_DYNAMIC_LOW_RSSI:
      r->upper = r->t_mid;
      r->lower = r->t_low;
      break;
    default:
      break;
  }
}

void enter(wlan_smps_vc_ctx* r, uint8_t state) {
  // The state is stored first because recompute_thresholds selects the limits by r->state.
  r->state = state;
  recompute_thresholds(r);
}

void pending_entry(wlan_smps_vc_ctx* r, uint8_t state) {
  enter(r, state);
  // A period of 0 means the announcement is not repeated. The product is formed in 64 bits, since
  // 32 bits would wrap for periods above 4294967 ms. exit_pending disarms the timer when the state
  // is left.
  if (r->renotify_period_ms) cmnos_timer_arm(&r->renotify_timer, (uint64_t)r->renotify_period_ms * 1000, 1);
}

void entry_disabled(void* c) { enter(rec(c), SMPS_STATE_DISABLED); }
void entry_static(void* c) { enter(rec(c), SMPS_STATE_STATIC); }
void entry_dynamic(void* c) {
  wlan_smps_vc_ctx* r = rec(c);
  // A channel granted one chain has nothing to multiplex dynamically.
  if (wlan_smps_granted_class(r) == SMPS_CLASS_ONE_CHAIN)
    cmnos_assert("wlan_smps_sm", "wlan_smps_state_dynamic_entry", __LINE__);
  enter(r, SMPS_STATE_DYNAMIC);
}
void entry_dynamic_low(void* c) { enter(rec(c), SMPS_STATE_DYNAMIC_LOW_RSSI); }
void entry_disable_pending(void* c) { pending_entry(rec(c), SMPS_STATE_DISABLE_PENDING); }
void entry_static_pending(void* c) { pending_entry(rec(c), SMPS_STATE_STATIC_PENDING); }
void entry_dynamic_pending(void* c) { pending_entry(rec(c), SMPS_STATE_DYNAMIC_PENDING); }
void exit_pending(void* c) { cmnos_timer_disarm(&rec(c)->renotify_timer); }

// Shared moves.
void to_disable_pending(wlan_smps_vc_ctx* r, bool stop_eval) {
  // A forced disable ends the RSSI evaluation, while AUTO passes false here so that the evaluation
  // can go on after the mode was dropped.
  if (stop_eval) wlan_smps_eval_timer_stop(r);
  wlan_smps_announce(r, SMPS_ADV_DISABLED);
  go(r, SMPS_STATE_DISABLE_PENDING);
}
void to_static_pending(wlan_smps_vc_ctx* r) {
  wlan_smps_announce(r, SMPS_ADV_STATIC);
  go(r, SMPS_STATE_STATIC_PENDING);
}
void to_dynamic_pending(wlan_smps_vc_ctx* r) {
  wlan_smps_announce(r, SMPS_ADV_DYNAMIC);
  go(r, SMPS_STATE_DYNAMIC_PENDING);
}

int ev_disabled(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: wlan_smps_eval_timer_stop(r); return 1;
    case SMPS_EV_START_EVAL:
    case SMPS_EV_AUTO: wlan_smps_eval_timer_start(r); return 1;
    case SMPS_EV_FORCE_STATIC: to_static_pending(r); return 1;
    case SMPS_EV_FORCE_DYNAMIC:
    case SMPS_EV_RSSI_HIGH: to_dynamic_pending(r); return 1;
    default: return 0;
  }
}
int ev_static(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: to_disable_pending(r, true); return 1;
    case SMPS_EV_FORCE_DYNAMIC: to_dynamic_pending(r); return 1;
    // Static takes no RSSI events, so automatic operation has to pass through disabled first,
    // where RSSI_HIGH can start dynamic.
    case SMPS_EV_AUTO: to_disable_pending(r, false); return 1;
    default:
      WLAN_MSG(MSG_LEGACY_MED, "smps: static: event %u not handled", ev);
      return 0;
  }
}
int ev_dynamic(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: to_disable_pending(r, true); return 1;
    case SMPS_EV_FORCE_STATIC: to_static_pending(r); return 1;
    // No announcement is needed: both dynamic states advertise mode 3 and differ in their RSSI
    // limits.
    case SMPS_EV_RSSI_LOW: go(r, SMPS_STATE_DYNAMIC_LOW_RSSI); return 1;
    case SMPS_EV_AUTO: to_disable_pending(r, false); return 1;
    default: return 0;
  }
}
int ev_dynamic_low(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: to_disable_pending(r, true); return 1;
    case SMPS_EV_FORCE_STATIC: to_static_pending(r); return 1;
    case SMPS_EV_FORCE_DYNAMIC:
    case SMPS_EV_RSSI_HIGH: go(r, SMPS_STATE_DYNAMIC); return 1;
    case SMPS_EV_RSSI_LOW:
    case SMPS_EV_AUTO: to_disable_pending(r, false); return 1;
    default: return 0;
  }
}
int ev_disable_pending(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_DISABLE_DONE:
    // AUTO does not wait for the announcement to complete, since disabled is where automatic
    // operation starts.
    case SMPS_EV_AUTO: go(r, SMPS_STATE_DISABLED); return 1;
    case SMPS_EV_FORCE_STATIC: to_static_pending(r); return 1;
    case SMPS_EV_FORCE_DYNAMIC: to_dynamic_pending(r); return 1;
    case SMPS_EV_RENOTIFY: wlan_smps_announce(r, SMPS_ADV_DISABLED); return 1;
    default: return 0;
  }
}
// A new request replaces the awaited one at once: its own mode is announced and its pending state
// entered without waiting for STATIC_DONE.
int ev_static_pending(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: to_disable_pending(r, true); return 1;
    case SMPS_EV_AUTO: to_disable_pending(r, false); return 1;
    case SMPS_EV_STATIC_DONE: go(r, SMPS_STATE_STATIC); return 1;
    case SMPS_EV_FORCE_DYNAMIC: to_dynamic_pending(r); return 1;
    case SMPS_EV_RENOTIFY: wlan_smps_announce(r, SMPS_ADV_STATIC); return 1;
    default: return 0;
  }
}
int ev_dynamic_pending(void* c, uint16_t ev, uint16_t, void*) {
  wlan_smps_vc_ctx* r = rec(c);
  switch (ev) {
    case SMPS_EV_FORCE_DISABLE: to_disable_pending(r, true); return 1;
    case SMPS_EV_AUTO: to_disable_pending(r, false); return 1;
    case SMPS_EV_FORCE_STATIC: to_static_pending(r); return 1;
    case SMPS_EV_DYNAMIC_DONE: go(r, SMPS_STATE_DYNAMIC); return 1;
    case SMPS_EV_RENOTIFY: wlan_smps_announce(r, SMPS_ADV_DYNAMIC); return 1;
    default: return 0;
  }
}

constexpr sm_state_row kRows[SMPS_STATE_COUNT] = {
    {SMPS_STATE_DISABLED, entry_disabled, nullptr, ev_disabled},
    {SMPS_STATE_STATIC, entry_static, nullptr, ev_static},
    {SMPS_STATE_DYNAMIC, entry_dynamic, nullptr, ev_dynamic},
    {SMPS_STATE_DYNAMIC_LOW_RSSI, entry_dynamic_low, nullptr, ev_dynamic_low},
    {SMPS_STATE_DISABLE_PENDING, entry_disable_pending, exit_pending, ev_disable_pending},
    {SMPS_STATE_STATIC_PENDING, entry_static_pending, exit_pending, ev_static_pending},
    {SMPS_STATE_DYNAMIC_PENDING, entry_dynamic_pending, exit_pending, ev_dynamic_pending},
};
constexpr sm_desc kDesc = {SMPS_STATE_DISABLED, SMPS_STATE_COUNT, kRows};

}  // namespace

const sm_desc* wlan_smps_sm_desc() { return &kDesc; }

// SMPS_EV_NONE is the empty value of deferred_event, so a caller may pass that field on without
// testing it; a null record is ignored too.
void wlan_smps_dispatch(wlan_smps_vc_ctx* r, uint32_t event) {
  if (!r || event == SMPS_EV_NONE) return;
  sm_dispatch(r->module->sm, &r->sm, r, (uint16_t)event, 0, nullptr);
}

void wlan_smps_announce(wlan_smps_vc_ctx* r, uint8_t mode) {
  // Cleared before the clients are notified, because they set their bits again during the call
  // when their frame went out; clearing it later would lose those bits.
  r->notify_bitmap = 0;
  WLAN_MSG(MSG_LEGACY_MED, "smps: state %u announces mode %u", r->state, mode);
  wlan_virtual_chan_smps_notify_all(r->vc, mode);
  r->adv_mode = mode;
}
