// The roam handoff machine and its channel, session and abort procedures.
#include "wlan/roam/wlan_roam_sm.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/suppl_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "coex/wal/wal_coex_api.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_concurrency.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wlan/roam/roam_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_thread.h"
#include "wlan/power/wlan_pm_arbiter.h"

// The device's peer sequences (registered by its module initialisation).
WLAN_BSS static const wlan_roam_dev_ops* g_wlan_roam_dev_ops;

namespace {

constexpr uint32_t kTimeoutIeId = 56;
constexpr uint8_t kTiComeback = 3;
constexpr uint32_t kComebackMaxMs = 1500;
// Stands in when a comeback refusal brings no timeout element that can be parsed; being below
// kComebackMaxMs, it still leads to a restart of the same candidate.
constexpr uint32_t kComebackDefaultMs = 1000;
constexpr uint32_t kStatusComeback = 30;
constexpr uint32_t kStatusRejectedRssi = 34;
constexpr uint32_t kStatusInvalidPmkid = 53;
constexpr uint8_t kRejectReasonHandoff = 11, kRejectSourceFirmware = 2;
constexpr uint32_t kNotifyStart = 1, kNotifyEnd = 2, kNotifyConnected = 3;
constexpr uint32_t kRoamEventReasonFailNotify = 2, kRoamEventReasonLost = 5;
constexpr uint32_t kCtrlHostSyncBit = 1u << 20;
constexpr uint32_t kMlmeConnStatusAssoc = 2;
constexpr uint32_t kMlmeConnStatusConnected = 3, kMlmeConnStatusKeysByHost = 5, kMlmeConnStatusStaticKeys = 6;
constexpr uint32_t kAuthPmkRequestBits = 0x8058;  // profile authentication modes whose PMK the host may hold
constexpr uint32_t kAuthSae = 0x800000;
constexpr uint32_t kAuthModeParam = 12;
constexpr uint32_t kPmRequester = 5;
constexpr uint32_t kPmMacs = 2;
constexpr uint32_t kModuleRoam = 5;          // the handoff's module id at the scan scheduler and the vdev pause
// Being non-zero, the value takes the same branch as a reassociation the MLME could not start, so
// the test setting exercises the real failure path.
constexpr uint32_t kUtReassocRefused = 0xffffffffu;  // the reassociation the test setting kept back
constexpr uint32_t kWakeReasonRoam = 24;     // host wake reason of a roam the host must hear of
constexpr uint32_t kSubnetChanged = 2;
constexpr uint32_t kHoldCondMatches = 2;     // the HTT hold saw more than 4 data messages of the new peer
constexpr uint8_t kNoChannel = 255;
constexpr uint32_t kDrainTids = 0x1ffff;     // TIDs 0 to 16 of the BSS peer
// Larger than a real queue total, so the first drain round counts as progress whatever the depth.
// Later rounds compare with the total of the round before.
constexpr uint32_t kDrainStartDepth = 0x7fffffff;
// Shown as -1 in the drain log when the vdev has no BSS peer. It must stay out of the sum of both
// counts, which is why drain_step tests the peer before adding.
constexpr uint32_t kNoPeerCount = (uint32_t)-1;
constexpr uint16_t kDeauthReasonUnspecified = 1;
constexpr uint32_t kInvokeRoamed = 2, kInvokeEnded = 3;  // the host invoke's completion results
constexpr uint32_t kAntShareClientType = 3;  // roaming's kind at the 5 GHz antenna-share service
constexpr uint32_t kAntBandMhz = 4900;       // a candidate above needs the 5 GHz antenna
constexpr int kAntShareError = -1;
constexpr uint8_t kOcsPriority = OCS_MAX_PRIORITY;     // the handoff's channel outranks the others
constexpr uint8_t kOcsPriorityNoa = OCS_MAX_PRIORITY;  // and so it does behind a group owner's absence
constexpr uint32_t kBmissModuleChan = 2;               // beacon-miss module of a vdev off its channel
constexpr uint32_t kAnyMac = 255;
constexpr uint32_t kDiagSynced = 2761, kDiagSyncedBytes = 16, kDiagEnded = 2762, kDiagEndedBytes = 14;


// Null when the context has no module. The error helpers accept that, while the event handlers
// dereference the result at once and rely on wlan_roam_ho_dispatch having turned such a context
// away.
wlan_roam_ho_module* mod(wlan_roam_vdev* r) { return r && r->module ? &r->module->ho : nullptr; }
wlan_roam_ho_vdev& ho(wlan_roam_vdev* r) { return r->ho; }
// True when at least one bit of f is set, so a mask of several flags asks whether one of them
// holds, not whether they all do. connection_lost depends on this reading.
bool has(wlan_roam_vdev* r, uint32_t f) { return (r->ho.flags & f) != 0; }
void set(wlan_roam_vdev* r, uint32_t f) { r->ho.flags |= f; }
void clr(wlan_roam_vdev* r, uint32_t f) { r->ho.flags &= ~f; }
// Packs the first four bytes with the first one on top, for the "%08x%04x" log format:
// 00:11:22:33:44:55 gives 0x00112233 here and 0x4455 from bssid_lo. The PMK update from the host
// splits an address in the opposite byte order, so these helpers do not fit there.
uint32_t bssid_hi(const uint8_t* b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
uint32_t bssid_lo(const uint8_t* b) { return (uint32_t)b[4] << 8 | b[5]; }

// The error is one field of the module, not of the vdev, and the latest write wins. It has to be
// set before the abort event is dispatched, because wlan_roam_ho_abort reads it to choose between
// a restart, a synchronisation and a plain end.
void set_error(wlan_roam_vdev* r, uint32_t e) {
  if (wlan_roam_ho_module* m = mod(r)) m->ho_error = e;
}
uint32_t error_of(wlan_roam_vdev* r) { return mod(r) ? mod(r)->ho_error : ROAM_HO_ERR_NONE; }
// These errors restart the handoff with the same candidate instead of giving it up. That is why
// the paths raising them do not mark the candidate as tried and raise ABORT_HO rather than
// ABORT_CURR_CANDIDATE.
bool restart_error(uint32_t e) {
  return e == ROAM_HO_ERR_AUTH_FFFD || e == ROAM_HO_ERR_REASSOC_FFFD || e == ROAM_HO_ERR_COMEBACK;
}
// Has to come before the abort event: dispatching that event can run the search for the next
// candidate before it returns, and the search would then meet this candidate again.
void mark_tried(wlan_roam_vdev* r) {
  if (r->cur_cnd) r->cur_cnd->flags |= WLAN_ROAM_CND_F_TRIED;
}
bool cnd_is_current_ap(wlan_roam_vdev* r) { return r->cur_cnd && (r->cur_cnd->flags & WLAN_ROAM_CND_F_CURRENT_AP); }
// Depends on the numeric order of the states: one above ROAM_HO_REASSOCIATING means the new AP has
// accepted the station, so an abort from there has no old connection to fall back on. In the
// earlier states the flags alone decide.
bool connection_lost(wlan_roam_vdev* r) {
  return has(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_HOST_DISCONNECT | ROAM_HO_F_OLD_SESSION_GONE) ||
         r->ho.state > ROAM_HO_REASSOCIATING;
}

// Arms a timer afresh with `us`.
void arm(cmnos_timer* t, uint64_t us) {
  (void)cmnos_timer_disarm(t);
  // The delay is in microseconds and the timer fires once per arming. Settings are kept in
  // milliseconds, so callers scale them in 64 bits, for example 25 ms to 25000.
  cmnos_timer_arm(t, us, 0);
}

// An event for later: into the ring, the deferred-events timer at 0 ms.
void defer(wlan_roam_vdev* r, uint32_t ev) {
  wlan_roam_ho_vdev& h = ho(r);
  // One slot stays empty so that equal indexes can mean an empty ring; ROAM_HO_RING slots
  // therefore hold ROAM_HO_RING - 1 events. An event that finds the ring full raises the assertion
  // and is dropped.
  if ((uint8_t)((h.ring_wr + 1) % ROAM_HO_RING) == h.ring_rd) {
    cmnos_assert("wlan_roam_sm", "defer", __LINE__);
    return;
  }
  // The ring keeps just the event number in a byte. An event that carries data, such as MGMT_RX
  // with its status block, has to be dispatched directly.
  h.ring[h.ring_wr] = (uint8_t)ev;
  h.ring_wr = (uint8_t)((h.ring_wr + 1) % ROAM_HO_RING);
  // The zero delay still passes through the timer, so the event is handled after the current
  // handler and state change have returned. State entries use this to start their first step
  // without nesting inside transition.
  arm(&h.t_deferred, 0);
}

void ev_trace(wlan_roam_vdev* r, uint8_t kind, uint32_t arg) {
  wlan_roam_ho_module* m = mod(r);
  wlan_roam_ho_ev_trace& t = m->ev_trace[m->ev_trace_idx % ROAM_HO_EV_TRACE];
  // Records the state at the time of the call. transition calls this before it changes the state,
  // so a transition record holds the old state with the new one in its argument.
  t = {cmnos_timetick_raw(), kind, (uint8_t)wlan_roam_vdev_id_of(r), r->ho.state, (uint8_t)arg};
  m->ev_trace_idx = (m->ev_trace_idx + 1) % ROAM_HO_EV_TRACE;
}
// The host invoke's completion, once.
void invoke_done(wlan_roam_vdev* r, uint32_t result) {
  void (*cb)(wlan_roam_vdev*, uint32_t) = r->ho.invoke_cb;
  // Cleared before the call, so the completion is delivered once and a callback that installs a
  // new one does not see it wiped on return.
  r->ho.invoke_cb = nullptr;
  if (cb) cb(r, result);
}
void enter(wlan_roam_vdev* r, uint8_t state);
void hw_mode_notify_off(void);
// Runs the leaving work of the old state, then records the change, then runs the entry of the new
// state. The entry may dispatch further events and so change the state again before this returns;
// callers therefore stop after the call and do not assume that the state is still the one they
// asked for.
void transition(wlan_roam_vdev* r, uint8_t to) {
  wlan_roam_ho_vdev& h = ho(r);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO vdev %u state %u -> %u", wlan_roam_vdev_id_of(r), h.state, to);
  // The PMK wait and the hardware-mode notification belong to WAITING_CH. Ending them on the way
  // out covers each exit from the state, so a late timer or mode change cannot push a later state
  // forward.
  if (h.state == ROAM_HO_WAITING_CH) {
    (void)cmnos_timer_disarm(&h.t_pmk_wait);
    clr(r, ROAM_HO_F_PMK_WAIT);
    hw_mode_notify_off();
  }
  if (h.state == ROAM_HO_SAE_PREAUTHENTICATING) (void)cmnos_timer_disarm(&h.t_sae);
  if (h.state == ROAM_HO_SYNC) {
    // Scans come back whichever way the synchronisation ended, because success, failure and abort
    // all leave SYNC through here or through the deinitialisation, which resumes them itself.
    wlan_roam_ho_suspend_scan(r, 1);
    clr(r, ROAM_HO_F_NEW_SESSION_UPDATING);
  }
  ev_trace(r, ROAM_HO_TRACE_TRANSITION, to);
  // Stored before the entry runs, because AUTHENTICATED and SYNC decide by the previous state
  // whether they follow a real connection.
  h.prev_state = h.state;
  h.state = to;
  enter(r, to);
}
void dispatch(wlan_roam_vdev* r, uint32_t ev, const void* data = nullptr) { wlan_roam_ho_dispatch(r, ev, data); }

// The handoff's arbiter votes: the home MAC (and the candidate's, the same
// MAC here) awake from the start, every vote given back when it ends.
void pm_hold_mac(wlan_roam_ho_module* m, uint32_t mac) {
  // pm_held has one bit per MAC, so MAC 1 is 0x2. The bit makes the vote idempotent: a repeated
  // hold, an index past the two MACs or a MAC without a requester does nothing.
  if (mac >= kPmMacs || !m->pm_req[mac] || (m->pm_held & (1u << mac))) return;
  wlan_pm_arbiter_request(wlan_pm_arbiter_of_mac(mac), m->pm_req[mac], WLAN_PM_HOLD_AWAKE);
  m->pm_held |= (uint8_t)(1u << mac);
}
void pm_release_mac(wlan_roam_ho_module* m, uint32_t mac) {
  // Gives back a vote the handoff holds; a MAC whose bit is clear is skipped, so releases need not
  // be paired by the caller.
  if (mac >= kPmMacs || !m->pm_req[mac] || !(m->pm_held & (1u << mac))) return;
  wlan_pm_arbiter_request(wlan_pm_arbiter_of_mac(mac), m->pm_req[mac], WLAN_PM_ALLOW_SLEEP);
  m->pm_held &= (uint8_t)~(1u << mac);
}
void pm_hold(wlan_roam_vdev* r) { pm_hold_mac(mod(r), r->vdev ? r->vdev->mac_id : 0); }
void pm_release_all(wlan_roam_ho_module* m) {
  for (uint32_t mac = 0; mac < kPmMacs; ++mac)
    if ((m->pm_held & (1u << mac)) && m->pm_req[mac])
      wlan_pm_arbiter_request(wlan_pm_arbiter_of_mac(mac), m->pm_req[mac], WLAN_PM_ALLOW_SLEEP);
  // The votes belong to the module and not to one vdev, so callers first make sure that no handoff
  // still needs them, as the INIT entry does by testing the roaming pointer.
  m->pm_held = 0;
}

// The handoff's module-5 pause of the vdev, and its release (only a pause
// the handoff holds is given back).
void vdev_pause(wlan_roam_vdev* r) {
  if (!r->vdev || r->ho.vdev_paused) return;
  // Set before the call, so that a second pause request while the first is in progress is ignored
  // and the later release knows there is something to give back.
  r->ho.vdev_paused = 1;
  (void)wlan_resmgr_vdev_pause(r->vdev, 0, kModuleRoam, nullptr, nullptr);
}
void vdev_unpause(wlan_roam_vdev* r) {
  // Cleared even when no pause is held: a completion that is still on its way then finds nobody
  // waiting and is ignored by on_vdev_paused.
  r->ho.pause_waited = 0;
  if (!r->vdev || !r->ho.vdev_paused) return;
  r->ho.vdev_paused = 0;
  (void)wlan_resmgr_vdev_unpause(r->vdev, kModuleRoam, nullptr, nullptr);
}
// The pause before the channel change: the vdev stops sending to the old
// AP; its completion (at once or later) moves the handoff on.
void on_vdev_paused(wlan_vdev*, void* arg, uint32_t status) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // Lets one completion through per wait. A completion that comes after a candidate was cleaned up
  // or the vdev released finds the field cleared and does nothing.
  if (!r->ho.pause_waited) return;
  r->ho.pause_waited = 0;
  // A failed pause is logged and the handoff continues, since stopping here would leave WAITING_CH
  // without an event to move it.
  if (status != 0) WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO vdev %u pause reported %u, handoff goes on", wlan_roam_vdev_id_of(r), status);
  if (r->ho.state == ROAM_HO_WAITING_CH) wlan_roam_ho_dispatch(r, ROAM_HO_EV_VDEV_PAUSED, nullptr);
}
void pause_for_channel(wlan_roam_vdev* r) {
  // The flag outlives a candidate on purpose: cleanup keeps the vdev paused between candidates,
  // and the next candidate takes this shortcut instead of pausing again.
  if (!r->vdev || r->ho.vdev_paused) {
    // A pause the handoff holds already (an earlier candidate's).
    wlan_roam_ho_dispatch(r, ROAM_HO_EV_VDEV_PAUSED, nullptr);
    return;
  }
  // Both fields are set before the pause is asked for, because the completion can run inside that
  // call and would be ignored if pause_waited were still zero.
  r->ho.vdev_paused = 1;
  r->ho.pause_waited = 1;
  // The extra time is in microseconds while the pause takes milliseconds. The division rounds
  // down, so 2500 becomes 2 and anything under 1000 becomes 0.
  const uint32_t extra_ms = wlan_vdev_get_dpd_cal_extra_time(r->vdev) / 1000;
  const uint32_t rc = wlan_resmgr_vdev_pause(r->vdev, extra_ms, kModuleRoam, on_vdev_paused, r);
  // Two results need nothing more: the completion will come later, or it has already run inside
  // the call and cleared pause_waited. In the remaining case the completion is run by hand so that
  // the handoff sees exactly one.
  if (rc == WLAN_VDEV_PAUSE_ASYNC || !r->ho.pause_waited) return;
  // The pause failed without its callback: go on without it.
  on_vdev_paused(r->vdev, r, rc);
}

// A connection with static keys: an open or shared-key profile whose
// unicast and group ciphers are both WEP.
bool static_key(const wlan_roam_vdev* r) {
  const wlan_roam_ap_profile& p = r->profile;
  return (p.authmode & 0x7) && (p.ucast_cipher & 0x3) && (p.mcast_cipher & 0x3);
}

// Vdev parameter 117 (the chain limits, 2.4 GHz in the low half, 5 GHz in the high).
constexpr uint32_t kParamChainLimit = 117;
// With a 2.4 GHz limit of 1 and a 5 GHz limit of 2 this gives 0x20001, so comparing two packed
// values compares both bands at once.
uint32_t param117(const wlan_vdev* v) { return (uint32_t)v->chain_limit[0] | (uint32_t)v->chain_limit[1] << 16; }
// Puts back parameter 117: 0 once the connection is lost, else the value
// the handoff found; nothing when there is nothing saved or it is current.
void restore_param117(wlan_roam_vdev* r, bool lost) {
  wlan_roam_ho_vdev& h = r->ho;
  const uint32_t saved = h.saved_param117;
  // Forgotten before anything else, which makes a second call harmless: giving up a candidate and
  // then aborting the handoff both come through here, and the first one does the work.
  h.saved_param117 = ROAM_HO_PARAM_NONE;
  if (!r->vdev || saved == ROAM_HO_PARAM_NONE) return;
  const uint32_t value = lost ? 0 : saved;
  if (value == param117(r->vdev)) return;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO vdev %u parameter 117 back to 0x%x", wlan_roam_vdev_id_of(r), value);
  wlan_resmgr_vdev_set_param(r->vdev, kParamChainLimit, value);
}

// The vdev's address on the candidate's MAC when that is not the vdev's
// own (its frames there go out from the station's address).
void spoof_on_candidate_mac(wlan_roam_vdev* r) {
  wlan_vdev* v = r->vdev;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  // Also returns when the address is spoofed already, so a second grant cannot take another slot
  // and lose track of the first.
  if (has(r, ROAM_HO_F_MAC_SPOOFED) || !v || !v->wal || !r->cur_cnd || !rm) return;
  wlan_pdev* p = resmgr_dbsmgr_chan_to_mac(rm, r->cur_cnd->chan.freq);
  // When the candidate's MAC is the vdev's own, its frames already leave from the right address
  // and no slot is needed.
  if (!p || !p->wal || p->mac_id == v->mac_id || p->mac_id >= 2) return;
  // A slot in use belongs to somebody else. The flag stays clear in that case, so restore_mac will
  // not give back a slot the handoff did not take.
  if (v->wal->spoof_slot[p->mac_id] != WAL_VDEV_NO_SLOT || v->wal->spoof_state != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO vdev %u address already spoofed on MAC %u", wlan_roam_vdev_id_of(r), p->mac_id);
    return;
  }
  wal_vdev_set_spoofed_mac_addr(v->wal, p->wal, v->mac_addr, 0);
  // Remembered because the undo must reach the same MAC; by then the current candidate, or the
  // mapping from channel to MAC, may be a different one.
  r->ho.spoof_pdev = p;
  set(r, ROAM_HO_F_MAC_SPOOFED);
}
void restore_mac(wlan_roam_vdev* r) {
  wlan_pdev* p = r->ho.spoof_pdev;
  // The pointer is dropped along with the flag, so a repeated call, such as one from cleanup
  // followed by one from the next candidate, finds nothing to undo.
  r->ho.spoof_pdev = nullptr;
  if (!has(r, ROAM_HO_F_MAC_SPOOFED)) return;
  clr(r, ROAM_HO_F_MAC_SPOOFED);
  // A vdev restarted since (the new session's) holds no spoofed slot any more.
  wal_vdev* w = r->vdev ? r->vdev->wal : nullptr;
  if (w && p && p->wal && p->mac_id < 2 && w->spoof_slot[p->mac_id] != WAL_VDEV_NO_SLOT && w->spoof_state != 0)
    wal_vdev_restore_mac(w, p->wal);
}

resmgr_ctxt* rm_with_dbsmgr(void) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  // The DBS manager is optional. Callers treat null as hardware with no mode to switch and carry
  // on.
  return rm && rm->dbsmgr ? rm : nullptr;
}
// Roaming's hardware-mode requestor role (module 5), held from the switch
// of the hardware mode until the candidate is done with.
void hw_mode_release(wlan_roam_vdev* r) {
  // The flag is the record of holding the role, so it must still be set when this is called.
  // try_next therefore releases first and clears its flags afterwards.
  if (!has(r, ROAM_HO_F_HW_MODE_REQ)) return;
  clr(r, ROAM_HO_F_HW_MODE_REQ);
  if (resmgr_ctxt* rm = rm_with_dbsmgr()) resmgr_dbsmgr_set_hw_mode_requestor(rm->dbsmgr, 0, kModuleRoam);
}
void hw_mode_notify_off(void) {
  if (resmgr_ctxt* rm = rm_with_dbsmgr()) resmgr_dbsmgr_unregister_hw_mode_change_notify_handler(rm);
}
void on_hw_mode_changed(void* arg, const resmgr_dbsmgr_compl_rec*) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The notification can outlive the wait it was registered for; outside WAITING_CH there is no
  // candidate waiting for a mode, so it is dropped.
  if (!r || !r->ho_initialised || r->ho.state != ROAM_HO_WAITING_CH) return;
  // The machine takes no lock of its own and relies on running on one thread. A callback on
  // another thread posts the event and leaves; the same pattern is used for the deauthentication,
  // antenna and status reports.
  if (!cmnos_thread_on_when_run(WLAN_THREAD_RT)) {
    if (r->vdev) wlan_roam_post_ho_event(r->vdev->id, ROAM_HO_EV_HW_MODE_CHANGED);
    return;
  }
  wlan_roam_ho_dispatch(r, ROAM_HO_EV_HW_MODE_CHANGED, nullptr);
}
// The candidate's channel may need the other hardware mode (DBS or one
// MAC): the DBS manager is asked for it before the channel is taken.
void switch_hw_mode(wlan_roam_vdev* r) {
  wlan_roam_ho_vdev& h = ho(r);
  resmgr_ctxt* rm = rm_with_dbsmgr();
  // With no DBS manager there is nothing to switch. The event is raised as if the mode had
  // changed, so the antenna step follows in the same way.
  if (!rm || !r->cur_cnd) {
    wlan_roam_ho_dispatch(r, ROAM_HO_EV_HW_MODE_CHANGED, nullptr);
    return;
  }
  // The role is taken once per candidate and stays held after the switch, until the connection is
  // complete or the candidate is cleaned up.
  if (!has(r, ROAM_HO_F_HW_MODE_REQ)) {
    resmgr_dbsmgr_set_hw_mode_requestor(rm->dbsmgr, 1, kModuleRoam);
    set(r, ROAM_HO_F_HW_MODE_REQ);
  }
  resmgr_chan_rec cand = {};
  cand.chan = r->cur_cnd->chan.freq;
  // A candidate without a centre frequency is treated as centred on its primary channel: 2412 with
  // cfreq1 of 0 gives a band centre of 2412.
  cand.band_center = r->cur_cnd->chan.cfreq1 ? r->cur_cnd->chan.cfreq1 : r->cur_cnd->chan.freq;
  cand.band_center2 = r->cur_cnd->chan.cfreq2;
  cand.phy_mode = r->cur_cnd->chan.phymode;
  const uint32_t dbs = resmgr_dbsmgr_is_dbs_needed(rm, r->vdev, &cand) ? 1u : 0u;
  // Remembered so that wlan_roam_ho_abort can compare it with the mode at the start and ask for
  // the old one if they differ.
  h.hw_mode_req = dbs ? DBSMGR_HW_MODE_DBS : DBSMGR_HW_MODE_SINGLE;
  const int rc = resmgr_dbsmgr_roam_dbs_request(rm, dbs, on_hw_mode_changed, r);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SWITCH_HW_MODE from %d to %d, status=%d", (int)resmgr_dbsmgr_get_cur_hw_mode(rm->dbsmgr),
           (int)h.hw_mode_req, rc);
  // The callback raises the event later. The other results have no callback to wait for here, so
  // they are turned into an event at once.
  if (rc == RESMGR_DBS_PENDING) return;
  wlan_roam_ho_dispatch(r, rc == RESMGR_DBS_OK ? ROAM_HO_EV_HW_MODE_CHANGED : ROAM_HO_EV_ABORT_CURR_CANDIDATE, nullptr);
}

// The 5 GHz antenna for a candidate above 4900 MHz; below, nothing to ask.
void request_antenna(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  // A candidate at 2437 MHz is granted straight away and leaves ROAM_HO_F_ANT_REQ clear, so the
  // release has no antenna to give back. One at 5180 MHz goes on to ask the service.
  if (!r->cur_cnd || r->cur_cnd->chan.freq <= kAntBandMhz) {
    wlan_roam_ho_dispatch(r, ROAM_HO_EV_ANT_GRANTED, nullptr);
    return;
  }
  set(r, ROAM_HO_F_ANT_REQ);
  // The request flag is already set at this point, because an answer given through
  // wlan_roam_ho_ant_share_cb is accepted only while that flag is there.
  const int rc = wlan_ant_share_5g_request(m->ant_client, 0, 1, 1, 2, 0);
  if (rc == kAntShareError) {
    // The antenna service refused outright: this candidate cannot be reached.
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO 5 GHz antenna request failed (%d), candidate given up", rc);
    clr(r, ROAM_HO_F_ANT_REQ);
    mark_tried(r);
    wlan_roam_ho_dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE, nullptr);
    return;
  }
  // The result has three meanings: zero or more is an immediate grant, kAntShareError is a refusal
  // handled above, and another negative value leaves the candidate waiting for the callback.
  if (rc >= 0) wlan_roam_ho_dispatch(r, ROAM_HO_EV_ANT_GRANTED, nullptr);
  // Otherwise the service's callback grants it later.
}

// The antenna is there: the candidate's MAC (and the home MAC, should the
// vdev have moved) is held awake and the channel is asked for.
void antenna_granted(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  set(r, ROAM_HO_F_ANT_GRANTED);
  resmgr_ctxt* rm = resmgr_get_ctxt();
  // The MAC is worked out here and not when the candidate was picked, since the hardware-mode
  // switch in between can change which MAC serves a frequency.
  const uint32_t cand_mac = rm && r->cur_cnd ? resmgr_dbsmgr_chan_to_mac_id(rm, r->cur_cnd->chan.freq) : 0;
  const uint32_t home_now = r->vdev ? r->vdev->mac_id : 0;
  if (home_now != r->ho.rec_home_mac) {
    // The old home MAC keeps its vote if the candidate needs it. With home 0 at the start, home 1
    // now and the candidate on MAC 0, MAC 0 stays awake and MAC 1 is added.
    if (r->ho.rec_home_mac != cand_mac) pm_release_mac(m, r->ho.rec_home_mac);
    pm_hold_mac(m, home_now);
  }
  // Replaces the provisional value from try_next. The temporary peer and the search for a group
  // owner both use it, so it must be right before the channel is asked for.
  r->ho.rec_cand_mac = (uint8_t)cand_mac;
  pm_hold_mac(m, cand_mac);
  // The mode has settled by now; a later change must not run the antenna step for this candidate
  // again.
  hw_mode_notify_off();
  _wlan_roam_candidate_switch_channel(r);
}

// The deauthentication to the current AP before a host-invoked roam to the
// same AP: the hardware mode switches once it had its time on the air.
void on_deauth_sent(void*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  if (!r || !r->ho_initialised) return;
  // The completion may come on the MAC's thread; the wait is armed on "WLAN RT".
  if (!cmnos_thread_on_when_run(WLAN_THREAD_RT)) {
    if (r->vdev) wlan_roam_post_ho_deauth_sent(r->vdev->id);
    return;
  }
  wlan_roam_ho_deauth_sent(r);
}
void on_deauth_wait(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // Handled in WAITING_CH alone, where it continues with the hardware mode; in the other states
  // the event has no effect.
  if (r->ho_initialised) wlan_roam_ho_dispatch(r, ROAM_HO_EV_DEAUTH_WAIT_DONE, nullptr);
}
// VDEV_PAUSED: a host-invoked roam to the AP the station is on leaves it
// first with a deauthentication (unless the connection's kind keeps it).
void vdev_paused(wlan_roam_vdev* r) {
  wlan_roam_candidate* c = r->cur_cnd;
  wlan_vdev* v = r->vdev;
  // Leaving first applies when the host asked for the roam, the vdev is up and the candidate is
  // the AP in use. The capability bits and static keys each exclude it, and the handoff then goes
  // straight to the hardware mode.
  if (r->ho_trigger_reason == WLAN_ROAM_TRIG_INVOKE && v && (v->state_flags & WLAN_VDEV_ST_UP) && c &&
      (c->flags & WLAN_ROAM_CND_F_CURRENT_AP) && !wlan_mlme_session_cap_bit4(v, c->bssid) &&
      !wlan_mlme_session_cap_bit6(v, c->bssid) && !static_key(r)) {
    const uint32_t rc = wlan_mlme_send_deauth(v, c->bssid, kDeauthReasonUnspecified, on_deauth_sent, r);
    // The chain goes on by itself from here: the sent callback arms t_deauth_wait, its expiry
    // raises DEAUTH_WAIT_DONE, and that event calls switch_hw_mode.
    if (rc == 0) return;
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO deauthentication to the current AP not sent (%u)", rc);
  }
  switch_hw_mode(r);
}

// Wakes a suspended host for a roam it must hear of.
void wake_host(wlan_roam_vdev* r) {
  if (g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1) _wow_wakeup_host(0, kWakeReasonRoam, wlan_roam_vdev_id_of(r));
}
// An up station vdev and an up access-point vdev on different MACs and
// channels: the host must re-plan its concurrency after the roam.
bool vdev_up(const wlan_vdev* v) { return wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && v->chan; }
bool sta_ap_split(void) {
  const wlan_dev* d = g_wlan_dev;
  if (!d) return false;
  for (uint32_t i = 0; i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* s = d->vdevs[i];
    if (!vdev_up(s) || s->type != WLAN_VDEV_TYPE_STA) continue;
    for (uint32_t j = 0; j < WLAN_MAX_VDEVS; ++j) {
      const wlan_vdev* a = d->vdevs[j];
      // Both must differ. A station on MAC 0 at 5180 MHz with an access point on MAC 1 at 2437 MHz
      // counts; two vdevs that share a MAC or a frequency do not.
      if (vdev_up(a) && a->type == WLAN_VDEV_TYPE_AP && a->mac_id != s->mac_id &&
          a->chan->mhz != s->chan->mhz)
        return true;
    }
  }
  return false;
}

// The off-channel scheduler's events for the handoff's channel request.
void ocs_cb(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  auto* r = reinterpret_cast<wlan_roam_vdev*>(arg);
  // Events are matched to the request the module holds now. wlan_roam_ho_release_channel forgets
  // the request before it stops it, so the stop event of its own making ends here and is not taken
  // for a lost channel.
  if (!r || !r->module || r->module->ho.ch_req != req) return;
  wlan_roam_ho_ocs_ch_cb(req, event, r);
}

// ---- timers ----
void on_start_retry(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  (void)wlan_roam_ho_start(r, r->ho.retry_delay_ms, r->ho.retry_invoked, r->ho_trigger_reason);
}
void on_deferred(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  wlan_roam_ho_vdev& h = ho(r);
  while (h.ring_rd != h.ring_wr) {
    const uint32_t ev = h.ring[h.ring_rd];
    // The read index moves on before the event is handled. A handler can then put new events in
    // the ring, and this loop reaches them in the same run, in the order they were added.
    h.ring_rd = (uint8_t)((h.ring_rd + 1) % ROAM_HO_RING);
    dispatch(r, ev);
  }
}
void on_ch_hold(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The channel may have been released while the timer was pending; without this check a second
  // CH_END would be raised for a channel already given back.
  if (mod(r) && mod(r)->ch_held) dispatch(r, ROAM_HO_EV_CH_END);
}
void on_start_delay(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  if (r->ho_initialised) dispatch(r, ROAM_HO_EV_READY_FOR_HANDOFF);
}
void on_sae_timeout(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The host's answer and the timeout can cross, and the state shows which came first. A timeout
  // ends the whole handoff and not just this candidate, unlike a failure to start the exchange.
  if (r->ho.state != ROAM_HO_SAE_PREAUTHENTICATING) return;
  WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_WPA3: wlan_roam_sae_preauth_timeout");
  mark_tried(r);
  set_error(r, ROAM_HO_ERR_SAE_TIMEOUT);
  dispatch(r, ROAM_HO_EV_ABORT_HO);
}
// The event acts only in WAITING_CH, so an expiry that comes after the candidate moved on changes
// nothing.
void on_preauth_delay(cmnos_timer*, void* arg) { dispatch(static_cast<wlan_roam_vdev*>(arg), ROAM_HO_EV_READY_FOR_PREAUTH); }
void on_pmk_wait(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // When the host sends no PMK in time, the handoff goes on to PREAUTHENTICATING without one
  // instead of giving the candidate up.
  if (r->ho_initialised && r->cur_cnd) dispatch(r, ROAM_HO_EV_PMK_WAIT_DONE);
}
// One drain step: the old AP's frames handed to the hardware or still
// queued leave before the vdev is paused, within the drain budget.
void drain_step(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  wlan_roam_ho_vdev& h = ho(r);
  wlan_vdev* v = r->vdev;
  wlan_peer* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
  wal_peer* wp = bss ? bss->wal : nullptr;
  // Frames already with the hardware and frames still queued are counted apart because they decide
  // differently below: the first kind must leave, the second is waited for only while it shrinks.
  const uint32_t hw = wp ? wal_peer_tid_sum_cnt8_by_mask(wp, kDrainTids) : kNoPeerCount;
  const uint32_t sw = wp ? wal_peer_tid_sum_queued_by_mask(wp, kDrainTids) : kNoPeerCount;
  const bool paused = v && (v->pz.flags & WLAN_VDEV_PZ_PAUSED);
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "ROAM_HO_DELAY_PAUSE vdev_is_paused %d qdepth %d/%d/%d (hw/sw/last) pause_delay %d/%d msecs (cnt %d)",
              paused ? 1 : 0, (int)hw, (int)sw, (int)h.drain_last_depth, (int)h.drain_left_ms,
              (int)m->drain_budget_ms, (int)h.drain_rounds);
  // Without a BSS peer there is nothing to drain.
  const uint32_t total = wp ? hw + sw : 0;
  // Suppose round one finds 3 in hardware and 5 queued: 8 is below the starting depth, so it
  // waits. If round two finds none in hardware and 8 queued, 8 is not below 8 and draining stops.
  // Frames in hardware keep the wait going even without progress, up to the budget.
  const bool more = wp && (hw != 0 || (total != 0 && total < h.drain_last_depth && !paused));
  if (h.drain_left_ms && m->drain_step_ms && more) {
    h.drain_last_depth = total;
    ++h.drain_rounds;
    // Stops at zero instead of wrapping: 10 ms left with a step of 25 becomes 0. With the defaults
    // of 200 and 25 there are at most eight waits.
    h.drain_left_ms = h.drain_left_ms > m->drain_step_ms ? h.drain_left_ms - m->drain_step_ms : 0;
    arm(&h.t_drain, (uint64_t)m->drain_step_ms * 1000);
    return;
  }
  h.drain_left_ms = 0;
  pause_for_channel(r);
}
void on_drain(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The check keeps a late expiry from pausing the vdev once the candidate is gone or the handoff
  // has left WAITING_CH.
  if (r->ho_initialised && r->ho.state == ROAM_HO_WAITING_CH) drain_step(r);
}

// Covers the timers that wlan_roam_ho_vdev_init sets up. A timer added there needs a line here
// too, because its callback carries r and several callbacks do not test ho_initialised themselves.
void disarm_all(wlan_roam_vdev* r) {
  (void)cmnos_timer_disarm(&r->ho.t_drain);
  (void)cmnos_timer_disarm(&r->ho.t_sae);
  (void)cmnos_timer_disarm(&r->ho.t_pmk_wait);
  (void)cmnos_timer_disarm(&r->ho.t_start_retry);
  (void)cmnos_timer_disarm(&r->ho.t_deferred);
  (void)cmnos_timer_disarm(&r->ho.t_ch_hold);
  (void)cmnos_timer_disarm(&r->ho.t_start_delay);
  (void)cmnos_timer_disarm(&r->ho.t_preauth);
  (void)cmnos_timer_disarm(&r->ho.t_deauth_wait);
}

// ---- MLME completions ----
void on_auth(const uint16_t* status, void* arg, uint32_t code) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The block lives on this stack frame, which is enough because dispatch handles the event before
  // it returns. A missing status pointer makes the completion code the status.
  wlan_roam_ho_status_blk b = {(uint16_t)(status ? *status : code), 0, 0, nullptr};
  dispatch(r, ROAM_HO_EV_MGMT_RX, &b);
}
void on_reassoc(const wlan_mlme_reassoc_result* res, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  wlan_roam_ho_status_blk b = {};
  // The response's elements are passed on by pointer and are read during the dispatch. With no
  // result at all the status says that the AP did not respond.
  if (res) b = {res->status, res->delta_rssi, res->retry_delay, res->timeout_ie};
  else b.status = ROAM_HO_MLME_NO_RESPONSE;
  dispatch(r, ROAM_HO_EV_MGMT_RX, &b);
}
void on_old_session_deleted(void* arg, uint32_t status) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The flag marks a deletion being waited for. A completion that comes after an abort has cleared
  // it is ignored and cannot restart the sequence.
  if (!has(r, ROAM_HO_F_OLD_SESSION_DELETING)) return;
  clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_SYNC_PAUSED);
  set(r, ROAM_HO_F_OLD_SESSION_GONE);
  // The session counts as gone even when the deletion failed, because the flag is set before this
  // choice. The abort that follows a failure therefore treats the connection as lost.
  dispatch(r, status == 0 ? ROAM_HO_EV_UPDATE_NEW_SESSION : ROAM_HO_EV_ABORT_HO);
}
void on_new_session_updated(void* arg, uint32_t status) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // Leaving SYNC clears this flag as well as an abort does, so an update that completes afterwards
  // is not reported as a new connection.
  if (!has(r, ROAM_HO_F_NEW_SESSION_UPDATING)) return;
  clr(r, ROAM_HO_F_NEW_SESSION_UPDATING);
  // The session-update-failure test setting fails a good update.
  dispatch(r, status == 0 && !g_wlan_roam_ut.session_update_fail ? ROAM_HO_EV_CONNECTED : ROAM_HO_EV_ABORT_HO);
}

// Deletes the old AP's session; a session the MLME does not hold is gone already.
void delete_old_session(wlan_roam_vdev* r) {
  set(r, ROAM_HO_F_OLD_SESSION_DELETING);
  // This is how a roam to the AP in use passes CONNECTED: its session was deleted when the channel
  // was granted, so the second request completes at once and the sequence stays the same for both
  // kinds of roam.
  if (has(r, ROAM_HO_F_OLD_SESSION_GONE)) {
    on_old_session_deleted(r, 0);
    return;
  }
  const uint32_t rc = wlan_mlme_session_delete(r->vdev, r->ho.home_bssid, 0, on_old_session_deleted, r);
  // A result of 1 means the callback will follow. Otherwise the completion is run here, and a
  // session that did not exist counts as a success.
  if (rc == 1) return;
  on_old_session_deleted(r, rc == 0 || rc == WLAN_MLME_NO_SESSION ? 0 : rc);
}

// The channel is there: authentication follows, after the configured
// pre-authentication delay unless the AP is lost (reasons 2 and 13).
void after_channel(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  // With a delay of zero, the default, authentication follows at once. With an AP that is already
  // lost the delay would add to the outage, so those two triggers skip it.
  if (m->preauth_delay_ms && r->ho_trigger_reason != WLAN_ROAM_TRIG_BMISS && r->ho_trigger_reason != WLAN_ROAM_TRIG_DEAUTH) {
    arm(&r->ho.t_preauth, (uint64_t)m->preauth_delay_ms * 1000);
    return;
  }
  dispatch(r, ROAM_HO_EV_READY_FOR_PREAUTH);
}

// The supplicant's PMK cache holds an entry for `bssid` (looked up by BSSID).
bool pmk_cached(const uint8_t* bssid) {
  const wlan_dev* d = g_wlan_dev;
  suppl_op_fn f = d && d->suppl_ops[2] ? d->suppl_ops[2][SUPPL_CTX_PMK_LOOKUP] : nullptr;
  // Without a registered lookup the cache counts as empty, which makes the callers ask the host or
  // authenticate anew.
  if (!f) return false;
  suppl_pmk_cache_req q = {};
  memcpy(q.b + SUPPL_PMK_REC_BSSID_LO, bssid, 6);
  q.b[SUPPL_PMK_REC_LOOKUP] = SUPPL_PMK_LOOKUP_BSSID;
  const bool found = reinterpret_cast<suppl_pmk_rec_fn>(f)(&q) != 0;
  memset(&q, 0, sizeof q);  // the lookup hands the PMK back in the clear
  return found;
}

// Removes the PMK-cache entry of `bssid`: true when there was one.
bool pmk_delete(const uint8_t* bssid) {
  const wlan_dev* d = g_wlan_dev;
  suppl_op_fn f = d && d->suppl_ops[2] ? d->suppl_ops[2][SUPPL_CTX_PMK_DEL] : nullptr;
  // The lookup comes first because the return value must tell whether an entry existed: reassoc_rx
  // retries a candidate on true, and a false on the next refusal is what ends the retries.
  if (!f || !pmk_cached(bssid)) return false;
  suppl_pmk_cache_req q = {};
  memcpy(q.b + SUPPL_PMK_REC_BSSID_LO, bssid, 6);
  q.b[SUPPL_PMK_REC_LOOKUP] = SUPPL_PMK_LOOKUP_BSSID;
  (void)reinterpret_cast<suppl_pmk_rec_fn>(f)(&q);
  memset(&q, 0, sizeof q);
  return true;
}

const wlan_mlme_cfg* mlme_cfg(wlan_roam_vdev* r) {
  return r->vdev && r->vdev->mlme ? &r->vdev->mlme->cfg : nullptr;
}

// The candidate's PMK: asked of the host when the profile's mode uses one,
// the connection takes PMKs from the cache and the cache has none; SAE
// without a cached PMK authenticates through the host first.
void ready_for_preauth(wlan_roam_vdev* r) {
  wlan_roam_candidate* c = r->cur_cnd;
  if (!c) return;
  const uint32_t auth = _wlan_vdev_roam_get_param(r, kAuthModeParam);
  const wlan_mlme_cfg* cfg = mlme_cfg(r);
  // All four conditions have to hold before the host is asked. If one fails, the handoff goes on
  // to the SAE check, which has its own view of the cache.
  if ((auth & kAuthPmkRequestBits) && cfg && (cfg->flags & WLAN_MLME_CFG_PMK) && !pmk_cached(c->bssid)) {
    if (wlan_roam_ho_request_pmk(r) == 0) {
      set(r, ROAM_HO_F_PMK_WAIT);
      // Three things can end the wait: the host's PMK, this timer, or an abort. The first two both
      // go on to PREAUTHENTICATING.
      arm(&r->ho.t_pmk_wait, (uint64_t)mod(r)->pmk_wait_ms * 1000);
      return;
    }
    // No channel request that could end here: the candidate fails instead of waiting.
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO PMK request not sent, candidate %08x%04x given up", bssid_hi(c->bssid),
             bssid_lo(c->bssid));
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return;
  }
  const bool spmk_enable = cfg && (cfg->flags & WLAN_MLME_CFG_SPMK);
  const bool spmk_capable = (c->flags & WLAN_ROAM_CND_F_SAE_SINGLE_PMK) != 0;
  WLAN_MSG(MSG_LEGACY_MED, "SAE_SPMK: spmk_enable = %d pcnd->sae_spmk_capable = %d", spmk_enable ? 1 : 0,
           spmk_capable ? 1 : 0);
  // Three outcomes for SAE: with single PMK on both sides the cache is not consulted and normal
  // authentication follows; otherwise a cached PMK gives normal authentication too, and a missing
  // one sends the exchange through the host.
  if (auth == kAuthSae && !(spmk_enable && spmk_capable)) {
    if (!pmk_cached(c->bssid)) {
      transition(r, ROAM_HO_SAE_PREAUTHENTICATING);
      return;
    }
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WPA3: OPEN Authentication PMK present=%d", 1);
  }
  transition(r, ROAM_HO_PREAUTHENTICATING);
}

// ---- state entries ----
void enter(wlan_roam_vdev* r, uint8_t s) {
  wlan_roam_ho_module* m = mod(r);
  switch (s) {
    case ROAM_HO_INIT:
      // The module's votes, channel and error are shared between vdevs, so they are cleaned up
      // only when no handoff is running. Callers that want the cleanup must clear the roaming
      // pointer before they enter INIT.
      if (!m->roaming) {
        pm_release_all(m);
        if (has(r, ROAM_HO_F_SCANS_PAUSED)) wlan_roam_ho_suspend_scan(r, 1);
        wlan_roam_ho_release_channel(r);
        if (m->ho_error != ROAM_HO_ERR_NONE) {
          WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_INIT last ho_error=%d", m->ho_error);
          // Without the reset, the error of this handoff would be read by the next caller that
          // asks whether a restart is due.
          m->ho_error = ROAM_HO_ERR_NONE;
        }
      }
      defer(r, ROAM_HO_EV_IDLE);
      if (!m->roaming) wlan_roam_invoke_send_pending(r);
      break;
    // The search runs from the deferred timer, so a chain of failing authentications does not pile
    // up nested calls.
    case ROAM_HO_WAITING_CH: defer(r, ROAM_HO_EV_TRY_NEXT_CANDIDATE); break;
    case ROAM_HO_PREAUTHENTICATING:
      // On failure wlan_roam_create_session has already dispatched the abort for this candidate,
      // and the state may have changed with it; nothing more may be done here.
      if (wlan_roam_create_session(r) != 0) break;
      // The current AP is reassociated with at once unless the
      // force-authentication test setting (on at start) asks for a frame.
      if (!g_wlan_roam_ut.force_auth && cnd_is_current_ap(r) && r->ho_trigger_reason != 13 &&
          !wlan_mlme_session_cap_bit4(r->vdev, r->cur_cnd->bssid) &&
          !wlan_mlme_session_cap_bit5(r->vdev, r->cur_cnd->bssid) && !wlan_mlme_session_cap_bit6(r->vdev, r->cur_cnd->bssid)) {
        // No authentication frame is sent, so the session is put into the status that a successful
        // authentication leads to before reassociation is raised.
        wlan_mlme_set_stat_mt(r->vdev, r->cur_cnd->bssid, kMlmeConnStatusAssoc);
        defer(r, ROAM_HO_EV_READY_FOR_REASSOC);
        break;
      }
      // An answer to a frame of an earlier attempt may still arrive. With the flag clear, auth_rx
      // drops it until this state has sent its own frame.
      clr(r, ROAM_HO_F_MGMT_PENDING);
      defer(r, ROAM_HO_EV_MGMT_TX);
      break;
    case ROAM_HO_SAE_PREAUTHENTICATING: dispatch(r, ROAM_HO_EV_SAE_PREAUTH_START); break;
    case ROAM_HO_REASSOCIATING:
      defer(r, ROAM_HO_EV_MGMT_TX);
      clr(r, ROAM_HO_F_MGMT_PENDING);
      break;
    case ROAM_HO_CONNECTED:
      wlan_roam_send_notif_to_host(r, kNotifyConnected);
      r->ctrl &= ~kCtrlHostSyncBit;
      // Deferred so that the connection is reported and the state change is complete first. The
      // sequence then runs from the deletion of the old session to the update of the new one and
      // its CONNECTED event.
      defer(r, ROAM_HO_EV_DELETE_OLD_SESSION);
      break;
    case ROAM_HO_AUTHENTICATED:
      // Arriving from another state means that a restarted handoff was given up while the
      // connection stayed. There is no new connection to announce, so just the channel is given
      // back.
      if (r->ho.prev_state != ROAM_HO_CONNECTED) {
        defer(r, ROAM_HO_EV_CH_END);
        break;
      }
      wlan_roam_dispatch_notify(r, WLAN_ROAM_NOTIF_ROAMED, 0);
      if (has(r, ROAM_HO_F_INVOKED)) invoke_done(r, kInvokeRoamed);
      // Group-key offload follows the new session's keys.
      if (r->vdev && r->cur_cnd && wlan_gtk_offload_is_enabled(r->vdev->id))
        wlan_mlme_set_gtk_offload(r->vdev, r->cur_cnd->bssid, 1);
      clr(r, ROAM_HO_F_SUPP_CONNECTED);
      hw_mode_release(r);
      // The channel is kept for a while (50 ms by default) after the connection is complete; the
      // expiry raises CH_END, which ends the handoff while the state stays AUTHENTICATED.
      arm(&r->ho.t_ch_hold, (uint64_t)m->ch_hold_ms * 1000);
      break;
    case ROAM_HO_SYNC:
      // From CONNECTED the handoff's hold on the vdev, scans and channel ends here, because the
      // host completes the connection. From the earlier states the abort before the transition has
      // already done this.
      if (r->ho.prev_state == ROAM_HO_CONNECTED) {
        clr(r, ROAM_HO_F_SUPP_CONNECTED);
        hw_mode_release(r);
        vdev_unpause(r);
        wlan_roam_ho_suspend_scan(r, 1);
        wlan_roam_ho_release_channel(r);
        m->roaming = nullptr;
        r->ctrl |= kCtrlHostSyncBit;
      }
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO_SYNC from state %d", r->ho.prev_state);
      break;
    case ROAM_HO_POST_SYNC:
      // With the channel still held, the state waits for its end; otherwise that event is raised
      // here, since nobody else would take the machine back to INIT.
      if (!m->ch_held) defer(r, ROAM_HO_EV_CH_END);
      break;
    default: break;
  }
}

// ---- event handlers ----
void try_next(wlan_roam_vdev* r) {
  wlan_roam_candidate* c = wlan_roam_ho_next_candidate(&r->cnd_list);
  r->cur_cnd = c;
  if (!c) {
    dispatch(r, ROAM_HO_EV_ABORT_HO);
    return;
  }
  if ((r->ho_trigger_reason == 2 || r->ho_trigger_reason == 13) && (c->flags & WLAN_ROAM_CND_F_CURRENT_AP) &&
      c != wlan_roam_ho_best_candidate(&r->cnd_list)) {
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return;
  }
  // Both helpers look at a flag to see whether they hold something, so they must run before the
  // flags are cleared below. In the other order the role and the spoofed address would stay taken.
  hw_mode_release(r);
  restore_mac(r);
  clr(r, ROAM_HO_F_MGMT_PENDING | ROAM_HO_F_SUPP_CONNECTED | ROAM_HO_F_HW_MODE_REQ | ROAM_HO_F_MAC_SPOOFED |
             ROAM_HO_F_CH_GRANTED | ROAM_HO_F_ANT_REQ | ROAM_HO_F_ANT_GRANTED);
  // A provisional value; antenna_granted writes the real MAC once the hardware mode is settled.
  // The fields from here on also feed the diagnostic events.
  r->ho.rec_cand_mac = r->vdev ? r->vdev->mac_id : 0;
  r->ho.rec_cand_chan = (uint8_t)wlan_roam_freq_to_chan(c->chan.freq);
  r->ho.rec_cand_rssi = c->rssi;
  memcpy(r->ho.rec_cand_bssid, c->bssid, 6);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_ENTER_CH  roaming attempt to bssid = %08x%04x, mhz=%d reason=%d",
           bssid_hi(c->bssid), bssid_lo(c->bssid), c->chan.freq, r->ho_trigger_reason);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_ENTER_CH  (cur bssid = %08x%04x, mhz=%d)", bssid_hi(r->ho.home_bssid),
           bssid_lo(r->ho.home_bssid), r->ho.home_freq);
  // Frames for the old AP leave first, unless it is lost (reasons 2 and 13).
  wlan_roam_ho_module* m = mod(r);
  r->ho.drain_rounds = 0;
  r->ho.drain_last_depth = kDrainStartDepth;
  // Each candidate gets the full budget again. If the vdev is still paused from an earlier
  // candidate, queued frames are not waited for, just those with the hardware.
  r->ho.drain_left_ms = m->drain_budget_ms;
  if (m->drain_step_ms && m->drain_budget_ms && r->ho_trigger_reason != WLAN_ROAM_TRIG_BMISS &&
      r->ho_trigger_reason != WLAN_ROAM_TRIG_DEAUTH) {
    drain_step(r);
    return;
  }
  pause_for_channel(r);
}

// The unit-test settings' replacements of a response's status block: a
// non-zero status; for a reassociation also the retry delay and RSSI drop
// when both are set.
const wlan_roam_ho_status_blk* ut_status(const wlan_roam_ho_status_blk* b, uint16_t status, bool reassoc,
                                         wlan_roam_ho_status_blk* out) {
  const wlan_roam_ut_settings& t = g_wlan_roam_ut;
  const bool delay = reassoc && t.retry_delay && t.rssi_drop;
  // Without a test setting the caller keeps the received block. Otherwise it gets a changed copy
  // in its own storage, so that storage has to live as long as the returned pointer is in use.
  if (!b || (!status && !delay)) return b;
  *out = *b;
  if (status) out->status = status;
  if (delay) {
    out->retry_delay_s = t.retry_delay;
    out->rssi_drop = t.rssi_drop;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO test status %u (received %u) retry delay %u RSSI drop %u", out->status, b->status,
           out->retry_delay_s, out->rssi_drop);
  return out;
}

void auth_rx(wlan_roam_vdev* r, const wlan_roam_ho_status_blk* b) {
  // Accepts one answer per frame sent. A duplicate, or an answer after the candidate was given up,
  // finds the flag clear; a block is required because the status decides everything below.
  if (!has(r, ROAM_HO_F_MGMT_PENDING) || !b) return;
  clr(r, ROAM_HO_F_MGMT_PENDING);
  wlan_roam_ho_status_blk replaced;
  b = ut_status(b, g_wlan_roam_ut.auth_status, false, &replaced);
  if (b->status == 0) {
    transition(r, ROAM_HO_REASSOCIATING);
    return;
  }
  const bool restart_unused = r->cur_cnd && !(r->cur_cnd->flags & WLAN_ROAM_CND_F_RESTART_USED);
  // This status allows one restart per candidate, and only while the old session exists, since a
  // restart goes back to INIT and expects a connection to stay on meanwhile. Otherwise it is
  // treated as a refusal.
  if (b->status == ROAM_HO_MLME_FFFD && restart_unused && !has(r, ROAM_HO_F_OLD_SESSION_GONE)) {
    set_error(r, ROAM_HO_ERR_AUTH_FFFD);
  } else {
    set_error(r, ROAM_HO_ERR_AUTH_REFUSED);
    mark_tried(r);
    if (b->status == ROAM_HO_MLME_NO_RESPONSE && r->cur_cnd) {
      // Silence replaces the general refusal error and also removes the AP from the roam cache, so
      // that stale scan data does not offer it again.
      set_error(r, ROAM_HO_ERR_AUTH_SILENT);
      (void)wlan_roam_ho_cache_delete_bssid(r, r->cur_cnd->bssid);
    }
  }
  // ABORT_HO leads to wlan_roam_ho_abort, which schedules the restart with this candidate. The
  // other event cleans up and moves to the next one.
  dispatch(r, restart_error(error_of(r)) ? ROAM_HO_EV_ABORT_HO : ROAM_HO_EV_ABORT_CURR_CANDIDATE);
}

// Adds an RSSI-rejected AP: the first free entry, else the one with the
// longest remaining delay; an entry without delay is not added. 1 added.
uint32_t add_rejected_ap(wlan_roam_vdev* r, const wlan_roam_rejected_ap* entry) {
  if (!r || !entry || entry->delay_ms == 0) return 0;
  uint32_t slot = WLAN_ROAM_REJECT_LIST_MAX;
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX && slot == WLAN_ROAM_REJECT_LIST_MAX; ++i)
    if (!(r->rejected_valid & (1u << i))) slot = i;
  // With remaining delays of 3000, 9000 and 500 ms in a full three-entry list, the entry with 9000
  // would be replaced. The comparison is strict, so the lowest slot wins a tie.
  if (slot == WLAN_ROAM_REJECT_LIST_MAX) {
    slot = 0;
    for (uint32_t i = 1; i < WLAN_ROAM_REJECT_LIST_MAX; ++i)
      if (r->rejected[i].remaining_ms > r->rejected[slot].remaining_ms) slot = i;
  }
  wlan_roam_rejected_ap& a = r->rejected[slot];
  a = *entry;
  // Both stamps are set here, whatever the caller's entry held, so the delay counts from the
  // moment of adding.
  a.stamp_ms = a.added_ms = cmnos_get_time_ms();
  r->rejected_valid |= 1u << slot;
  r->rejected_changed = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_REJECTED_AP_ADD slot %u delay %u ms rssi -%d dBm", slot, a.delay_ms, a.rssi);
  return 1;
}

void reassoc_rx(wlan_roam_vdev* r, const wlan_roam_ho_status_blk* b) {
  if (!has(r, ROAM_HO_F_MGMT_PENDING) || !b) return;
  clr(r, ROAM_HO_F_MGMT_PENDING);
  wlan_roam_ho_status_blk replaced;
  b = ut_status(b, g_wlan_roam_ut.reassoc_status, true, &replaced);
  if (b->status == 0) {
    transition(r, ROAM_HO_CONNECTED);
    return;
  }
  const bool restart_unused = r->cur_cnd && !(r->cur_cnd->flags & WLAN_ROAM_CND_F_RESTART_USED);
  if (restart_unused && !has(r, ROAM_HO_F_OLD_SESSION_GONE)) {
    if (b->status == kStatusComeback && (r->profile.flags & (1u << 2))) {
      wlan_frmparse_timeout ti = {};
      // The second byte is the length of the element's body, so 2 is added for the identifier and
      // length bytes: a length of 5 hands 7 bytes to the parser.
      const bool parsed = b->ies && b->ies[0] == kTimeoutIeId &&
                          wlan_frmparse_timeout_ie(b->ies, 2u + b->ies[1], &ti) == 0;
      if (!parsed) {
        r->ho.ti_type = kTiComeback;
        r->ho.ti_value_ms = kComebackDefaultMs;
        set_error(r, ROAM_HO_ERR_COMEBACK);
      } else {
        r->ho.ti_type = ti.type;
        r->ho.ti_value_ms = ti.value;
        // A comeback time of 1000 ms sets the restart error and is waited for. One of 2000 ms is
        // above the limit, so the error is left alone and the candidate falls through to the
        // ordinary refusal.
        if (ti.type == kTiComeback && ti.value <= kComebackMaxMs) set_error(r, ROAM_HO_ERR_COMEBACK);
      }
    } else if (b->status == ROAM_HO_MLME_FFFD) {
      set_error(r, ROAM_HO_ERR_REASSOC_FFFD);
    }
    if (restart_error(error_of(r))) {
      dispatch(r, ROAM_HO_EV_ABORT_HO);
      return;
    }
  }
  if (b->status == kStatusRejectedRssi && r->cur_cnd) {
    wlan_roam_rejected_ap a = {};
    memcpy(a.bssid, r->cur_cnd->bssid, 6);
    // The response gives seconds: 5 becomes 5000 ms. A delay of 0 makes add_rejected_ap return
    // without adding an entry.
    a.delay_ms = a.remaining_ms = (uint32_t)b->retry_delay_s * 1000;
    // A candidate at -70 dBm is stored as 70; with a drop of 10 the entry holds 80, which stands
    // for -80 dBm.
    a.rssi = (int16_t)(r->cur_cnd->rssi + b->rssi_drop);  // magnitudes: the candidate's dBm minus the drop
    // The reason sits in the low five bits and the source above them: 11 | 2 << 5 is 75, or 0x4b.
    a.flags = (uint8_t)(kRejectReasonHandoff | kRejectSourceFirmware << 5);
    (void)add_rejected_ap(r, &a);
  }
  // An SAE reassociation refused for its PMKID: the PMK goes from the cache
  // and the candidate is tried again without it (once the PMK is gone it
  // fails like any other).
  if (b->status == kStatusInvalidPmkid && r->cur_cnd && wlan_mlme_session_cap_bit9(r->vdev, r->cur_cnd->bssid) &&
      pmk_delete(r->cur_cnd->bssid)) {
    set_error(r, ROAM_HO_ERR_INVALID_PMKID);
    // The connection stops using the single PMK, so ready_for_preauth finds neither that shortcut
    // nor a cached PMK on the next attempt and takes the full SAE exchange.
    if ((r->cur_cnd->flags & WLAN_ROAM_CND_F_SAE_SINGLE_PMK) && r->vdev && r->vdev->mlme)
      r->vdev->mlme->cfg.flags &= ~WLAN_MLME_CFG_SPMK;
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO reassociation refused for its PMKID: %08x%04x again without it",
             bssid_hi(r->cur_cnd->bssid), bssid_lo(r->cur_cnd->bssid));
    // The candidate is deliberately not marked as tried, which is what allows the search to pick
    // it again.
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return;
  }
  mark_tried(r);
  set_error(r, b->status == ROAM_HO_MLME_NO_RESPONSE ? ROAM_HO_ERR_REASSOC_SILENT : ROAM_HO_ERR_REASSOC_REFUSED);
  dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
}

// The new session is the host's: connection status 3; a connection whose
// keys the firmware does not negotiate (fast transition, CCKM, FILS, or
// static keys) is done at once, static keys moved to the new AP first;
// any other waits for the supplicant, whose end the MLME reports.
void connected(wlan_roam_vdev* r) {
  // The exchange with the candidate is over and the session update has completed, so the extra
  // address on the other MAC is no longer needed.
  restore_mac(r);
  clr(r, ROAM_HO_F_OLD_SESSION_GONE);
  wlan_vdev* v = r->vdev;
  const uint8_t* bssid = r->cur_cnd ? r->cur_cnd->bssid : nullptr;
  if (!v || !bssid) return;
  wlan_mlme_set_stat_mt(v, bssid, kMlmeConnStatusConnected);
  const bool skey = static_key(r);
  if (wlan_mlme_session_cap_bit4(v, bssid) || wlan_mlme_session_cap_bit5(v, bssid) || skey ||
      wlan_mlme_session_cap_bit6(v, bssid)) {
    if (skey) {
      // Static keys: a WEP pair whose unicast and group ciphers share the
      // first bit is cleared for the new AP; otherwise its pairwise key
      // goes in again for it.
      if (r->profile.ucast_cipher & r->profile.mcast_cipher & 1u) _keymgmt_clear_peer_key(v, bssid);
      else _keymgmt_reinstall_pairwise_key(v, bssid);
      wlan_mlme_set_stat_mt(v, bssid, kMlmeConnStatusStaticKeys);
    } else {
      wlan_mlme_set_stat_mt(v, bssid, kMlmeConnStatusKeysByHost);
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_CONNECTED vdev %u, static keys=%d", wlan_roam_vdev_id_of(r), skey ? 1 : 0);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_CONNECTED vdev %u, waiting for the supplicant", wlan_roam_vdev_id_of(r));
}

// Shared by WAITING_CH and the authentication states.
bool waiting_common(wlan_roam_vdev* r, uint32_t ev) {
  switch (ev) {
    case ROAM_HO_EV_SYNC_START:
      wlan_roam_ho_cleanup_candidate(r);
      set_error(r, ROAM_HO_ERR_SYNC_DURING_HO);
      // The error has to be in place first: wlan_roam_ho_abort then leaves the state alone and
      // sends no final report, and the change to SYNC is made here.
      wlan_roam_ho_abort(r);
      transition(r, ROAM_HO_SYNC);
      return true;
    case ROAM_HO_EV_CH_END:
    case ROAM_HO_EV_ABORT_CURR_CANDIDATE:
      wlan_roam_ho_cleanup_candidate(r);
      // With the old session deleted there is no connection to keep while other candidates are
      // tried, so the whole handoff ends as a loss.
      dispatch(r, has(r, ROAM_HO_F_OLD_SESSION_GONE) ? ROAM_HO_EV_ABORT_HO : ROAM_HO_EV_TRY_NEXT_CANDIDATE);
      return true;
    case ROAM_HO_EV_ABORT_HO:
      wlan_roam_ho_cleanup_candidate(r);
      wlan_roam_ho_abort(r);
      return true;
    default: return false;
  }
}

void handle(wlan_roam_vdev* r, uint32_t ev, const void* data) {
  wlan_roam_ho_module* m = mod(r);
  wlan_roam_ho_vdev& h = ho(r);
  switch (h.state) {
    case ROAM_HO_INIT:
      switch (ev) {
        case ROAM_HO_EV_START_HO:
          // Claims the module for this vdev. Until the pointer is cleared, starts on other vdevs
          // are postponed by wlan_roam_ho_start.
          m->roaming = r;
          m->ho_error = ROAM_HO_ERR_NONE;
          wlan_roam_ho_suspend_scan(r, 0);
          if (h.start_delay_ms) arm(&h.t_start_delay, (uint64_t)h.start_delay_ms * 1000);
          else dispatch(r, ROAM_HO_EV_READY_FOR_HANDOFF);
          break;
        case ROAM_HO_EV_READY_FOR_HANDOFF:
          h.ti_type = 0;
          h.ti_value_ms = 0;
          wlan_roam_send_notif_to_host(r, kNotifyStart);
          wlan_roam_dispatch_notify(r, has(r, ROAM_HO_F_RESTARTED_FROM_AUTH) ? WLAN_ROAM_NOTIF_HO_RESTART
                                                                             : WLAN_ROAM_NOTIF_HO_START, 0);
          if (r->vdev && r->vdev->chan) {
            // The old AP's address and frequency are copied now, because the deletion of the old
            // session needs them after the vdev has moved to the new channel.
            memcpy(h.home_bssid, r->vdev->chan->bssid, 6);
            h.home_freq = r->vdev->chan->mhz;
          }
          h.rec_home_mac = r->vdev ? r->vdev->mac_id : 0;
          h.rec_home_chan = (uint8_t)(r->vdev && r->vdev->mlme &&
                                              wlan_mlme_find_live_session(r->vdev->mlme, r->vdev->mlme->session_count)
                                          ? wlan_roam_freq_to_chan(h.home_freq)
                                          : kNoChannel);
          h.rec_cur_rssi = (uint8_t)(r->vdev ? wlan_scan_bcn_rssi(r->vdev) : 0);
          pm_hold(r);
          {
            resmgr_ctxt* rm = rm_with_dbsmgr();
            // The mode found here is the one an abort returns to. The value for no mode, used
            // without a DBS manager, disables that step.
            h.hw_mode_start = rm ? resmgr_dbsmgr_get_cur_hw_mode(rm->dbsmgr) : (uint32_t)DBSMGR_HW_MODE_NONE;
            h.hw_mode_req = h.hw_mode_start;
          }
          transition(r, ROAM_HO_WAITING_CH);
          break;
        case ROAM_HO_EV_SYNC_START:
          set_error(r, ROAM_HO_ERR_SYNC_DURING_HO);
          wlan_roam_ho_abort(r);
          transition(r, ROAM_HO_SYNC);
          break;
        case ROAM_HO_EV_ABORT_HO:
          h.ti_type = 0;
          h.ti_value_ms = 0;
          if (has(r, ROAM_HO_F_SCANS_PAUSED)) wlan_roam_ho_suspend_scan(r, 1);
          (void)cmnos_timer_disarm(&h.t_start_retry);
          (void)cmnos_timer_disarm(&h.t_start_delay);
          wlan_roam_ho_report_end(r);
          wlan_roam_resume_scan_upon_roam_fail(r, r->ho_trigger_reason);
          break;
        default: break;
      }
      break;
    case ROAM_HO_WAITING_CH:
      // The events that end a candidate or the handoff are taken first, so the switch below holds
      // just the steps forward. Their order is pause, optional deauthentication wait, hardware
      // mode, antenna, channel, authentication.
      if (waiting_common(r, ev)) break;
      switch (ev) {
        case ROAM_HO_EV_TRY_NEXT_CANDIDATE: try_next(r); break;
        case ROAM_HO_EV_VDEV_PAUSED:
          // The vdev is quiet: hardware mode, antenna, then the candidate's channel.
          if (r->cur_cnd) vdev_paused(r);
          break;
        case ROAM_HO_EV_DEAUTH_WAIT_DONE:
          if (r->cur_cnd) switch_hw_mode(r);
          break;
        case ROAM_HO_EV_HW_MODE_CHANGED:
          if (r->cur_cnd) request_antenna(r);
          break;
        case ROAM_HO_EV_ANT_GRANTED:
          // The grant can be raised twice, by the request itself and by a posted callback. The
          // flag lets the first one ask for the channel.
          if (r->cur_cnd && !has(r, ROAM_HO_F_ANT_GRANTED)) antenna_granted(r);
          break;
        case ROAM_HO_EV_CH_GRANTED:
          spoof_on_candidate_mac(r);
          // A new session with the same AP cannot stand beside the old one, so the old one is
          // deleted first and UPDATE_NEW_SESSION continues with after_channel. For another AP the
          // deletion waits until CONNECTED.
          if (cnd_is_current_ap(r)) delete_old_session(r);
          else after_channel(r);
          break;
        case ROAM_HO_EV_UPDATE_NEW_SESSION: after_channel(r); break;
        case ROAM_HO_EV_READY_FOR_PREAUTH: ready_for_preauth(r); break;
        case ROAM_HO_EV_PMK_WAIT_DONE: transition(r, ROAM_HO_PREAUTHENTICATING); break;
        default: break;
      }
      break;
    case ROAM_HO_PREAUTHENTICATING:
      switch (ev) {
        case ROAM_HO_EV_MGMT_TX: {
          if (!r->cur_cnd) break;
          // The candidate's own peer on its MAC, for the exchange and then
          // for the new session (the current AP needs none).
          if (!cnd_is_current_ap(r) && !wlan_roam_ho_alloc_temp_peer(r->vdev, r->cur_cnd->bssid, r->ho.rec_cand_mac)) {
            mark_tried(r);
            dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
            break;
          }
          const uint32_t rc = wlan_mlme_auth_start(r->vdev, r->cur_cnd->bssid, on_auth, r);
          if (rc == 0) {
            set(r, ROAM_HO_F_MGMT_PENDING);
            break;
          }
          WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO authentication not started, status %u", rc);
          set_error(r, ROAM_HO_ERR_AUTH_NOT_STARTED);
          mark_tried(r);
          // Once the current AP's session is deleted there is nothing to return to, so a failure
          // to send ends the handoff and not just the candidate.
          dispatch(r, has(r, ROAM_HO_F_OLD_SESSION_GONE) ? ROAM_HO_EV_ABORT_HO : ROAM_HO_EV_ABORT_CURR_CANDIDATE);
          break;
        }
        case ROAM_HO_EV_MGMT_RX: auth_rx(r, static_cast<const wlan_roam_ho_status_blk*>(data)); break;
        case ROAM_HO_EV_TRY_NEXT_CANDIDATE: transition(r, ROAM_HO_WAITING_CH); break;
        case ROAM_HO_EV_READY_FOR_REASSOC: transition(r, ROAM_HO_REASSOCIATING); break;
        default: (void)waiting_common(r, ev); break;
      }
      break;
    case ROAM_HO_SAE_PREAUTHENTICATING:
      switch (ev) {
        case ROAM_HO_EV_SAE_PREAUTH_START:
          if (wlan_roam_sae_preauth_start(r) == 0) {
            // The host does the exchange, so this timer is the bound on how long it may take.
            // wlan_roam_ho_sae_preauth_result stops it when the answer arrives.
            arm(&h.t_sae, (uint64_t)m->sae_timeout_ms * 1000);
          } else {
            mark_tried(r);
            dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
          }
          break;
        case ROAM_HO_EV_SAE_PREAUTH_DONE:
          // The host authenticated: the session, then straight to reassociation.
          if (wlan_roam_create_session(r) != 0 || !r->cur_cnd) break;
          if (!cnd_is_current_ap(r) && !wlan_roam_ho_alloc_temp_peer(r->vdev, r->cur_cnd->bssid, r->ho.rec_cand_mac)) {
            mark_tried(r);
            dispatch(r, ROAM_HO_EV_ABORT_HO);
            break;
          }
          // The host has done the authentication, so the session is moved to the status that
          // reassociation starts from without a frame being sent by the firmware.
          wlan_mlme_set_stat_mt(r->vdev, r->cur_cnd->bssid, kMlmeConnStatusAssoc);
          defer(r, ROAM_HO_EV_READY_FOR_REASSOC);
          break;
        case ROAM_HO_EV_TRY_NEXT_CANDIDATE: transition(r, ROAM_HO_WAITING_CH); break;
        case ROAM_HO_EV_READY_FOR_REASSOC: transition(r, ROAM_HO_REASSOCIATING); break;
        case ROAM_HO_EV_ABORT_CURR_CANDIDATE:
        case ROAM_HO_EV_ABORT_HO: (void)waiting_common(r, ev); break;
        default: break;
      }
      break;
    case ROAM_HO_REASSOCIATING:
      switch (ev) {
        case ROAM_HO_EV_MGMT_TX: {
          if (!r->cur_cnd) break;
          // The reassociation-failure test setting keeps the frame back.
          const uint32_t rc = g_wlan_roam_ut.reassoc_fail ? kUtReassocRefused
                                                          : wlan_mlme_reassoc_start(r->vdev, r->cur_cnd->bssid, on_reassoc, r, nullptr, 0);
          if (rc == 0) {
            set(r, ROAM_HO_F_MGMT_PENDING);
            break;
          }
          WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO reassociation not started, status %u", rc);
          set_error(r, ROAM_HO_ERR_REASSOC_NOT_STARTED);
          mark_tried(r);
          dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
          break;
        }
        case ROAM_HO_EV_MGMT_RX: reassoc_rx(r, static_cast<const wlan_roam_ho_status_blk*>(data)); break;
        case ROAM_HO_EV_TRY_NEXT_CANDIDATE: transition(r, ROAM_HO_WAITING_CH); break;
        default: (void)waiting_common(r, ev); break;
      }
      break;
    case ROAM_HO_CONNECTED:
      switch (ev) {
        case ROAM_HO_EV_DELETE_OLD_SESSION:
          WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO_DELETE_OLD_SESSION current_ap=%d", cnd_is_current_ap(r) ? 1 : 0);
          // Drops a deletion mark left over from before, so that delete_old_session sets it for
          // its own request and the completion is matched to that one.
          clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_SYNC_PAUSED);
          delete_old_session(r);
          break;
        case ROAM_HO_EV_UPDATE_NEW_SESSION: {
          set(r, ROAM_HO_F_NEW_SESSION_UPDATING);
          const uint32_t rc = wlan_mlme_session_host_update(r->vdev, r->cur_cnd->bssid, on_new_session_updated, r);
          // A result of 1 means the callback follows later; for the others the completion runs
          // here, with 0 for success.
          if (rc != 1) on_new_session_updated(r, rc == 0 ? 0 : rc);
          break;
        }
        case ROAM_HO_EV_CONNECTED: connected(r); break;
        case ROAM_HO_EV_AUTHENTICATED: transition(r, ROAM_HO_AUTHENTICATED); break;
        case ROAM_HO_EV_SYNC_START: transition(r, ROAM_HO_SYNC); break;
        case ROAM_HO_EV_CH_END:
        case ROAM_HO_EV_ABORT_HO:
          // From this state the connection counts as lost, so the abort reports the loss to the
          // host and deinitialises the vdev's handoff instead of trying another candidate.
          wlan_roam_ho_cleanup_candidate(r);
          wlan_roam_ho_abort(r);
          break;
        default: break;
      }
      break;
    case ROAM_HO_AUTHENTICATED:
      switch (ev) {
        case ROAM_HO_EV_START_HO:
          set(r, ROAM_HO_F_RESTARTED_FROM_AUTH);
          // The machine must be in INIT before the start, since INIT is where START_HO begins a
          // handoff. The flag set above survives the start and brings an aborted handoff back to
          // AUTHENTICATED.
          transition(r, ROAM_HO_INIT);
          (void)wlan_roam_ho_start(r, 0, has(r, ROAM_HO_F_INVOKED), r->ho_trigger_reason);
          break;
        case ROAM_HO_EV_CH_END: {
          wlan_roam_ho_release_channel(r);
          // The handoff ends here although the state stays AUTHENTICATED. From now on another vdev
          // can start one, and a new start on this vdev goes through the restart above.
          m->roaming = nullptr;
          wlan_roam_ho_suspend_scan(r, 1);
          pm_release_all(m);
          // A station and an access point left on different MACs and channels.
          const bool split = sta_ap_split();
          WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_CH_END sta/ap on different channels=%d", split ? 1 : 0);
          if (split) wake_host(r);
          break;
        }
        case ROAM_HO_EV_SUBNET_CHANGED: wake_host(r); break;
        case ROAM_HO_EV_SYNC_START: transition(r, ROAM_HO_SYNC); break;
        case ROAM_HO_EV_ABORT_HO:
          wlan_roam_ho_release_channel(r);
          wlan_roam_ho_abort(r);
          break;
        default: break;
      }
      break;
    case ROAM_HO_SYNC:
      switch (ev) {
        case ROAM_HO_EV_SYNC_COMPLETE:
        case ROAM_HO_EV_SYNC_FAILURE: {
          const bool ok = ev == ROAM_HO_EV_SYNC_COMPLETE;
          WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SYNC complete=%d", ok ? 1 : 0);
          // The result is stored as an error code in both cases, so the diagnostic record of the
          // end can tell a completed synchronisation from a failed one.
          set_error(r, ok ? ROAM_HO_ERR_SYNCED : ROAM_HO_ERR_SYNC_FAILED);
          wlan_roam_dispatch_notify(r, ok ? WLAN_ROAM_NOTIF_SYNC_DONE : WLAN_ROAM_NOTIF_SYNC_FAIL, 0);
          vdev_unpause(r);
          clr(r, ROAM_HO_F_SYNC_PAUSED);
          // Takes back the request that wlan_roam_ho_sync_pause may have made while the host was
          // being waited for.
          if (r->vdev) wlan_resmgr_vdev_update_req_bitmap(r->vdev, 0, kModuleRoam);
          if (!ok) {
            wlan_roam_ho_release_channel(r);
            wlan_roam_ho_abort(r);
            break;
          }
          // The host has taken the connection over, so no end report is owed for this roam and the
          // next one may send its own start.
          clr(r, ROAM_HO_F_START_SENT);
          transition(r, ROAM_HO_POST_SYNC);
          break;
        }
        case ROAM_HO_EV_CH_END:
          wlan_roam_ho_release_channel(r);
          m->roaming = nullptr;
          break;
        // Giving up while the host synchronises goes through the failure branch, so the vdev pause
        // and the request bit are also given back.
        case ROAM_HO_EV_ABORT_HO: dispatch(r, ROAM_HO_EV_SYNC_FAILURE); break;
        default: break;
      }
      break;
    case ROAM_HO_POST_SYNC:
      if (ev == ROAM_HO_EV_CH_END) {
        wlan_roam_ho_release_channel(r);
        m->roaming = nullptr;
        transition(r, ROAM_HO_INIT);
      } else if (ev == ROAM_HO_EV_ABORT_HO && m->ch_held) {
        dispatch(r, ROAM_HO_EV_CH_END);
      }
      break;
    default: break;
  }
}

}  // namespace

uint32_t wlan_roam_ho_add_rejected_ap(wlan_roam_vdev* r, const wlan_roam_rejected_ap* entry) {
  return add_rejected_ap(r, entry);
}

// ---- module and vdev ----

void _wlan_roam_ho_module_init(wlan_roam_ho_module* m) {
  memset(m, 0, sizeof *m);
  m->drain_step_ms = 25;
  m->drain_budget_ms = 200;
  // The first value is how long the channel is granted and the second how often. Being equal, they
  // make the grants follow one another without a gap.
  m->ch_dur_ms[0] = m->ch_dur_ms[1] = 30;
  m->ch_lifetime_ms = 4200;
  m->preauth_delay_ms = 0;
  m->ch_hold_ms = 50;
  m->restart_delay_ms = 20;
  m->sae_timeout_ms = 1000;
  m->pmk_wait_ms = 3000;
  m->ho_error = ROAM_HO_ERR_NONE;
  m->deauth_wait_ms = 25;
  // One requester per MAC; a MAC without an arbiter or a full pool goes without the vote.
  for (uint32_t mac = 0; mac < kPmMacs; ++mac) {
    wlan_pm_arbiter* a = wlan_pm_arbiter_of_mac(mac);
    m->pm_req[mac] = a ? wlan_pm_arbiter_create_instance(a, kPmRequester, WLAN_PM_ARBITER_OWNER_MAC) : nullptr;
    if (a && !m->pm_req[mac]) WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO no arbiter requester on MAC %u", mac);
  }
  m->ant_client = wal_ant_share_5g_register_client(kAntShareClientType);
}

void wlan_roam_ho_vdev_init(wlan_roam_vdev* r) {
  // Sets up once, and only in a mode with bit 2. The second part protects a running handoff: the
  // memset below would wipe timers that may still be armed.
  if (!r || !(r->scan_mode & (1u << 2)) || r->ho_initialised) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO_VDEV_INIT skipped mode=0x%x initialised=%d", r ? r->scan_mode : 0,
             r ? r->ho_initialised : 0);
    return;
  }
  memset(&r->ho, 0, sizeof r->ho);
  r->cur_cnd = nullptr;
  cmnos_timer_setfn(&r->ho.t_start_retry, on_start_retry, r);
  cmnos_timer_setfn(&r->ho.t_deferred, on_deferred, r);
  cmnos_timer_setfn(&r->ho.t_ch_hold, on_ch_hold, r);
  cmnos_timer_setfn(&r->ho.t_start_delay, on_start_delay, r);
  cmnos_timer_setfn(&r->ho.t_sae, on_sae_timeout, r);
  cmnos_timer_setfn(&r->ho.t_pmk_wait, on_pmk_wait, r);
  cmnos_timer_setfn(&r->ho.t_preauth, on_preauth_delay, r);
  cmnos_timer_setfn(&r->ho.t_drain, on_drain, r);
  cmnos_timer_setfn(&r->ho.t_deauth_wait, on_deauth_wait, r);
  r->ho.hw_mode_start = r->ho.hw_mode_req = DBSMGR_HW_MODE_NONE;
  r->ho.saved_param117 = ROAM_HO_PARAM_NONE;
  r->ho.state = ROAM_HO_INIT;
  // Set last, when the timers have their callbacks, because the entry points and several timer
  // callbacks take this field as proof that the handoff can be used.
  r->ho_initialised = 1;
}

void wlan_roam_ho_vdev_deinit(wlan_roam_vdev* r) {
  if (!r || !r->ho_initialised) return;
  // Cleared before the abort, and needed so: a lost connection makes wlan_roam_ho_abort call this
  // function again, and the second call then returns at the check above.
  r->ho_initialised = 0;
  wlan_roam_ho_module* m = mod(r);
  // An error that is already there explains the end better and is kept; otherwise the records
  // would show an end without a reason.
  if (m->ho_error == ROAM_HO_ERR_NONE) m->ho_error = ROAM_HO_ERR_SYNC_FAILED;
  dispatch(r, ROAM_HO_EV_ABORT_HO);
  if (m->roaming == r) {
    m->roaming = nullptr;
    pm_release_all(m);
  }
  if (has(r, ROAM_HO_F_SCANS_PAUSED)) wlan_roam_ho_suspend_scan(r, 1);
  vdev_unpause(r);
  r->ho.prev_state = r->ho.state;
  // Written directly, not through transition, so that no entry work runs and no new event is
  // deferred while the context is being taken down.
  r->ho.state = ROAM_HO_INIT;
  wlan_roam_ho_clear_candidates(&r->cnd_list);
  r->cur_cnd = nullptr;
  // Comes after the abort, since its transitions can arm the deferred-events timer. Emptying the
  // ring as well keeps old events from being handled after the next setup.
  disarm_all(r);
  r->ho.ring_rd = r->ho.ring_wr = 0;
}

// Handles the event before returning, and handlers call it again from within. It takes no lock, so
// it belongs on the roam thread. It does not test ho_initialised because the deinitialisation
// sends its abort after clearing that field.
void wlan_roam_ho_dispatch(wlan_roam_vdev* r, uint32_t ev, const void* data) {
  if (!r || !mod(r)) return;
  const uint8_t st = r->ho.state;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SM event %u in state %u", ev, st);
  ev_trace(r, ROAM_HO_TRACE_EVENT, ev);
  handle(r, ev, data);
}

// Returns 1 when the handoff started or was postponed and 0 when it was refused or has no
// candidate. On 0 the end is reported and scanning resumed here, so the caller has nothing to
// clean up.
uint32_t wlan_roam_ho_start(wlan_roam_vdev* r, uint32_t delay_ms, uint32_t invoked, uint32_t reason) {
  wlan_roam_ho_module* m = mod(r);
  if (!m) return 0;
  bool refused = false;
  if (!(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) || !r->ho_initialised) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_START_REJECT flags=0x%x initialised=%d", r->ho_cfg.flags & 0xff,
             r->ho_initialised);
    refused = true;
  } else if (m->roaming == r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_START_REJECT already roam on same vdev trigger_reason=%d", reason);
    // The range test protects the shift: a reason of 32 or more has no bit in the mask and cannot
    // be disabled through it.
    refused = true;
  } else if (reason < 32 && (r->disabled_trigger_mask & (1u << reason))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_START_REJECT disabled_trigger_mask = 0x%x trigger_reason=%d",
             r->disabled_trigger_mask, reason);
    refused = true;
  }
  if (!refused) {
    wlan_roam_ho_vdev& h = r->ho;
    r->ho_trigger_reason = reason;
    // The longer of the two delays applies: a configured 50 ms with a requested 20 ms waits for
    // 50.
    h.start_delay_ms = (uint16_t)(r->ho_cfg.delay_rx_ms > delay_ms ? r->ho_cfg.delay_rx_ms : delay_ms);
    h.retry_delay_ms = delay_ms;
    h.retry_invoked = invoked;
    if (invoked) set(r, ROAM_HO_F_INVOKED);
    else clr(r, ROAM_HO_F_INVOKED);
    if (h.state == ROAM_HO_SYNC || h.state == ROAM_HO_POST_SYNC) {
      // The last roam is still being settled with the host. The start is tried again after the
      // full restart delay, 20 ms by default.
      arm(&h.t_start_retry, (uint64_t)m->restart_delay_ms * 1000);
      ++h.start_retries;
      return 1;
    }
    if (m->roaming && m->roaming != r) {
      // Another vdev holds the module. The factor of 500 makes this half the restart delay, so 20
      // ms gives a retry after 10 ms.
      arm(&h.t_start_retry, (uint64_t)m->restart_delay_ms * 500);
      ++h.start_retries;
      return 1;
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_START cnd(idx/total) %d/%d", r->cnd_list.next, r->cnd_list.count);
    r->cache.list_in_use = 1;
    _wlan_roam_sort_candidates(r, invoked);
    // The count is read after the sort has prepared the list. An empty list falls through to the
    // refusal path.
    if (r->cnd_list.count) {
      h.start_retries = 0;
      // Marks of an earlier handoff would make this one look like a lost connection. The flags for
      // a host request and for a restart from AUTHENTICATED are left out because this handoff
      // still needs them.
      clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_NEW_SESSION_UPDATING | ROAM_HO_F_SYNC_PAUSED |
                 ROAM_HO_F_START_SENT | ROAM_HO_F_OLD_SESSION_GONE);
      h.supp_progress = 0;
      h.supp_fail_mask = 0;
      h.saved_param117 = ROAM_HO_PARAM_NONE;
      dispatch(r, ROAM_HO_EV_START_HO);
      return 1;
    }
  }
  wlan_roam_ho_report_end(r);
  wlan_roam_resume_scan_upon_roam_fail(r, reason);
  return 0;
}

void wlan_roam_ho_abort_for_reason(wlan_roam_vdev* r, uint32_t reason) {
  // A trigger can take back just its own handoff, and only until the new AP has accepted the
  // station; after that an abort would cost the connection.
  if (!r || !r->ho_initialised || r->ho_trigger_reason != reason || r->ho.state > ROAM_HO_REASSOCIATING) return;
  set_error(r, ROAM_HO_ERR_TRIGGER_ABORT);
  dispatch(r, ROAM_HO_EV_ABORT_HO);
}

void wlan_roam_ho_update_status(wlan_roam_vdev* r, uint32_t status) {
  if (!r || !(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED)) return;
  // The connection engine reports from its MAC's thread: the machine, its
  // timers and the channel requests it holds are "WLAN RT"'s.
  if (!cmnos_thread_on_when_run(WLAN_THREAD_RT)) {
    if (r->vdev) wlan_roam_post_ho_status(r->vdev->id, status);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_UPDATE_STATUS rcvd status = %d@cur_state = %d", status, r->ho.state);
  switch (status) {
    case 0: dispatch(r, ROAM_HO_EV_AUTHENTICATED); break;
    case 2:
      // Statuses 2 and 3 both start the synchronisation; 2 also leaves an error code behind that
      // tells the two apart.
      set_error(r, ROAM_HO_ERR_HOST_SYNC_STARTED);
      dispatch(r, ROAM_HO_EV_SYNC_START);
      break;
    case 3: dispatch(r, ROAM_HO_EV_SYNC_START); break;
    case 4:
      // The session is handed over before the event, whose handling lets the vdev send again and
      // can take the machine back to INIT.
      if (r->cur_cnd) wlan_mlme_session_host_handover(r->vdev, r->cur_cnd->bssid);
      if (g_wlan_roam_ut.hold_sync) {
        WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO vdev %u synchronisation held (test setting)", wlan_roam_vdev_id_of(r));
        break;
      }
      dispatch(r, ROAM_HO_EV_SYNC_COMPLETE);
      break;
    case 5: dispatch(r, ROAM_HO_EV_ABORT_HO); break;
    case 6:
      set_error(r, ROAM_HO_ERR_HOST_ABORT);
      dispatch(r, ROAM_HO_EV_ABORT_HO);
      break;
    case 7:
      if (r->ho.state != ROAM_HO_INIT) wlan_roam_send_notif_to_host(r, kNotifyStart);
      break;
    default: break;
  }
}

uint32_t wlan_roam_vdev_is_roam_started(const wlan_roam_vdev* r) {
  // Another vdev's handoff counts too, since the roaming pointer belongs to the module; a vdev in
  // INIT can therefore return 1.
  return r && (r->ho.state != ROAM_HO_INIT || (r->module && r->module->ho.roaming)) ? 1 : 0;
}

// ---- host reports ----

void wlan_roam_send_notif_to_host(wlan_roam_vdev* r, uint32_t kind) {
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SEND_NOTIF_TO_HOST notify=%d vdev_id=%d, state=%d, roam_start_sent=%d", kind,
           wlan_roam_vdev_id_of(r), r->ho.state, has(r, ROAM_HO_F_START_SENT) ? 1 : 0);
  // The flag pairs the reports: one start goes out however often it is asked for, and the end or
  // connected report is sent only after a start.
  if (kind == kNotifyStart && !has(r, ROAM_HO_F_START_SENT)) {
    _wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), 0, kNotifyStart, 0);
    set(r, ROAM_HO_F_START_SENT);
  } else if (kind == kNotifyEnd && has(r, ROAM_HO_F_START_SENT)) {
    wake_host(r);  // a suspended host hears of the end
    _wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), 0, kNotifyEnd, 0);
    clr(r, ROAM_HO_F_START_SENT);
  } else if (kind == kNotifyConnected && has(r, ROAM_HO_F_START_SENT)) {
    _wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), 0, kNotifyConnected, 0);
  }
}

void wlan_roam_ho_report_end(wlan_roam_vdev* r) {
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  if (has(r, ROAM_HO_F_INVOKED)) {
    // Cleared before the completion, so that the end of this handoff is reported once even if the
    // callback starts another.
    clr(r, ROAM_HO_F_INVOKED);
    invoke_done(r, kInvokeEnded);
  }
  if (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS) {
    // The pending mark is used up by the report; a second call does not repeat it. The mark also
    // counts in wlan_roam_ho_abort, which has to run its hardware-mode check before this.
    r->ctrl &= ~WLAN_ROAM_CTRL_FINAL_BMISS;
    _wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), kRoamEventReasonFailNotify, 0, 0);
  }
  wlan_roam_deauth_trigger_report(r);
  if (r->ctrl & WLAN_ROAM_CTRL_KICKOUT) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_REPORT_END kickout pending on vdev %u", wlan_roam_vdev_id_of(r));
    wlan_roam_kickout_send_pending(r);
  }
}

// ---- procedures ----

// Roam scans and the beacon-RSSI monitor rest while a handoff runs: the
// scan scheduler holds module 5's pause until the handoff gives it back.
void wlan_roam_ho_suspend_scan(wlan_roam_vdev* r, uint32_t resume) {
  auto* sch = r->module ? static_cast<wlan_scan_sch_ctxt*>(r->module->scan_sch) : nullptr;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO scans resumed=%d on vdev %u", resume ? 1 : 0, wlan_roam_vdev_id_of(r));
  if (!resume) {
    // With the second RSSI handler the monitor is not driven from here, neither at the pause nor
    // at the resume below.
    if (!(r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2)) wlan_roam_set_rssi_monitor(r, 0);
    set(r, ROAM_HO_F_SCANS_PAUSED);
    if (sch) wlan_scan_sch_pause_by_module(sch, kModuleRoam);
    return;
  }
  const bool was_paused = has(r, ROAM_HO_F_SCANS_PAUSED);
  // Comparing the masked bits with one value demands that roaming is started and that the second
  // RSSI handler is off. Requiring an earlier pause keeps a repeated resume from arming the
  // monitor again.
  if (was_paused && (r->ctrl & (WLAN_ROAM_CTRL_STARTED | WLAN_ROAM_CTRL_RSSI_HDLR_V2)) == WLAN_ROAM_CTRL_STARTED)
    wlan_roam_set_rssi_monitor(r, WLAN_ROAM_RSSI_EV_LOW | WLAN_ROAM_RSSI_EV_HIGH);
  clr(r, ROAM_HO_F_SCANS_PAUSED);
  if (sch) wlan_scan_sch_resume_by_module(sch, kModuleRoam);
}

// The candidate's channel: an off-channel request of the resource manager
// toward it, served over a link of the candidate's channel, re-granted
// period by period (30 ms of every 30 ms) until the handoff gives it back
// or its 4200 ms lifetime ends.
void _wlan_roam_candidate_switch_channel(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  wlan_roam_candidate* c = r->cur_cnd;
  if (!c) return;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  ocs_ch_req_params p = {};
  p.priority = kOcsPriority;
  p.start = cmnos_get_time_us();
  p.duration = (uint32_t)m->ch_dur_ms[0] * 1000;
  p.interval = (uint32_t)m->ch_dur_ms[1] * 1000;
  // Grants repeat until the expiry, which is 4200 ms after the start by default, or 4200000 in the
  // scheduler's microseconds. After that the end event moves the handoff on.
  p.flags = OCS_PARAM_F_EXPIRY;
  p.expiry = p.start + (uint32_t)m->ch_lifetime_ms * 1000;
  // A group owner of the candidate's MAC on another channel announces the
  // absence; stations on other channels stop counting missed beacons.
  wlan_dev* d = g_wlan_dev;
  wlan_vdev* go = nullptr;
  for (uint32_t i = 0; d && i < WLAN_MAX_VDEVS && !go; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!vdev_up(v) || v == r->vdev) continue;
    // The group owner has to share the candidate's MAC but not its channel. On the same channel
    // its clients notice nothing, and the other MAC is not disturbed.
    if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO && v->mac_id == r->ho.rec_cand_mac && v->chan->mhz != c->chan.freq)
      go = v;
  }
  if (d) (void)wlan_resmgr_swbmiss_enable_all_sta(d, 0, c->chan.freq, kBmissModuleChan, kAnyMac);
  if (go) {
    // The beacon interval counts units of 1024 microseconds, so an interval of 100 is 102400.
    const uint32_t bintval_us = (uint32_t)go->bintval * 1024;
    // The announced absence covers the channel's lifetime plus two beacon intervals and the extra
    // times of both vdevs: 4200000 + 204800 = 4404800 microseconds for an interval of 100 and no
    // extra time.
    const uint32_t dur = wlan_vdev_get_dpd_cal_extra_time(go) + (r->vdev ? wlan_vdev_get_dpd_cal_extra_time(r->vdev) : 0) +
                         (uint32_t)m->ch_lifetime_ms * 1000 + 2 * bintval_us;
    uint32_t noa_start = 0;
    if (wlan_resmgr_go_one_shot_noa(go, dur, &noa_start) == 1) {
      // The channel request moves to the start of the absence, and its expiry moves with it, so
      // that the full lifetime is still available.
      p.start = noa_start;
      p.expiry = noa_start + (uint32_t)m->ch_lifetime_ms * 1000;
      p.priority = kOcsPriorityNoa;
    }
  }
  // The copy below takes its size from the destination; a change to one of the two types must stop
  // the build instead of copying the wrong number of bytes.
  static_assert(sizeof c->chan == sizeof m->cand_chan, "the channel bytes");
  memcpy(m->cand_chan, &c->chan, sizeof m->cand_chan);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SWITCH_CH bssid = %08x%04x mac_id=%d (rssi = %d dBm", bssid_hi(c->bssid),
           bssid_lo(c->bssid), r->ho.rec_cand_mac, -(int)c->rssi);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SWITCH_CH mhz = %d phy_mode = 0x%x band_center_freq1 = %d band_center_freq2 = %d)",
           c->chan.freq, c->chan.phymode, c->chan.cfreq1, c->chan.cfreq2);
  // The candidate's option bit 2 is the vdev's parameter 117 while it hands off.
  if (r->vdev) {
    // An option of 0x4 wants 1 and an option of 0x3 wants 0. The whole packed parameter is
    // compared with that and replaced by it.
    const uint32_t want = (c->option >> 2) & 1u;
    const uint32_t cur = param117(r->vdev);
    if (want != cur) {
      // Saved the first time only, so that a second change cannot overwrite the value found at the
      // start with one the handoff set itself.
      if (r->ho.saved_param117 == ROAM_HO_PARAM_NONE) r->ho.saved_param117 = cur;
      wlan_resmgr_vdev_set_param(r->vdev, kParamChainLimit, want);
    }
  }
  if (!rm) {
    // No resource manager to ask (a bare module test): the channel is taken as granted.
    m->ch_held = 1;
    wlan_roam_ho_ocs_ch_cb(nullptr, OCS_EV_ON_CHAN, r);
    return;
  }
  // The link makes the candidate's channel a virtual channel the scheduler serves.
  resmgr_chan_rec& cr = m->link_chan;
  // The record is kept in the module and not on the stack, because the link's attributes point to
  // it and the link stays after this function returns.
  cr = {};
  cr.chan = c->chan.freq;
  cr.band_center = c->chan.cfreq1 ? c->chan.cfreq1 : c->chan.freq;
  cr.band_center2 = c->chan.cfreq2;
  cr.phy_mode = c->chan.phymode;
  cr.reg_info[0] = c->chan.power[0];
  cr.reg_info[1] = c->chan.power[1];
  // A channel no scheduler can serve (a frequency that names no channel,
  // as a host's candidate may give) fails the candidate instead of the firmware.
  const resmgr_home_chan hc = {c->chan.freq, 0};
  if (!rm->vcm || wlan_roam_freq_to_chan(c->chan.freq) == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO no channel request for %u MHz, candidate given up", c->chan.freq);
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return;
  }
  // The link comes before the channel request: it is what makes the lookup of the virtual channel
  // below succeed for a channel nobody else uses.
  if (!m->link) {
    resmgr_link_attrs a = {};
    a.attr = RESMGR_LINK_ATTR_NOT_HOME_A;
    a.chan = &cr;
    m->link = resmgr_create_link(rm, (uintptr_t)r->vdev, nullptr, r->vdev, &a);
  }
  if (m->ch_req) return;
  if (resmgr_vcm_find_virtual_chan(rm, &hc))
    m->ch_req = resmgr_ocs_ch_req_create(rm, &hc, &p, ocs_cb, reinterpret_cast<uintptr_t>(r));
  if (!m->ch_req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO no channel request for %u MHz, candidate given up", c->chan.freq);
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return;
  }
  // Set before the start, because the scheduler's callback compares the request and ignores an end
  // of the channel while this is zero.
  m->ch_held = 1;
  resmgr_ocs_ch_req_start(rm, m->ch_req);
}

void wlan_roam_ho_ocs_ch_cb(void* req, uint32_t event, wlan_roam_vdev* r) {
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO_OCS_CH_CB  rcvd event = %d @ cur_state = %d", event, r->ho.state);
  wlan_roam_ho_module* m = mod(r);
  if (event == OCS_EV_ON_CHAN) {
    // The scheduler grants the channel again in each period. The flag lets the first grant through
    // and keeps the later ones from starting the authentication again.
    if (has(r, ROAM_HO_F_CH_GRANTED)) return;
    wlan_roam_dispatch_notify(r, WLAN_ROAM_NOTIF_CH_GRANTED, 0);
    set(r, ROAM_HO_F_CH_GRANTED);
    dispatch(r, ROAM_HO_EV_CH_GRANTED);
  } else if (event == OCS_EV_STOPPED || event == OCS_EV_FINISHED) {
    clr(r, ROAM_HO_F_CH_GRANTED);
    // An end for a channel that was already given back, or for an older request, must not end the
    // current candidate.
    if (!m->ch_held || req != m->ch_req) return;
    // The state tells what the channel ran out on. In CONNECTED the supplicant's progress refines
    // it: bit 0 clear is one error, the three low bits all set is another, and progress in between
    // keeps the error as it was.
    if (r->ho.state == ROAM_HO_PREAUTHENTICATING) set_error(r, ROAM_HO_ERR_CH_END_PREAUTH);
    else if (r->ho.state == ROAM_HO_REASSOCIATING) set_error(r, ROAM_HO_ERR_CH_END_REASSOC);
    else if (r->ho.state == ROAM_HO_CONNECTED)
      set_error(r, !(r->ho.supp_progress & 1) ? ROAM_HO_ERR_CH_END_CONNECTED
                   : (r->ho.supp_progress & 7) == 7 ? ROAM_HO_ERR_CH_END_CONNECTED_SUPP
                                                    : error_of(r));
    // The handoff moves on to the next candidate: this one is not tried
    // again (its channel could end the same way for ever).
    if (r->ho.state < ROAM_HO_CONNECTED) mark_tried(r);
    wlan_roam_dispatch_notify(r, WLAN_ROAM_NOTIF_CH_RELEASED, 0);
    (void)cmnos_timer_disarm(&r->ho.t_ch_hold);
    m->ch_held = 0;
    if (m->ch_req) {
      // The request has ended by itself, so it is deleted without being stopped first. Clearing
      // the pointer keeps the release that follows from deleting it again.
      resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), m->ch_req);
      m->ch_req = nullptr;
    }
    dispatch(r, ROAM_HO_EV_CH_END);
  }
}

void wlan_roam_ho_deauth_sent(wlan_roam_vdev* r) {
  if (!r || !r->ho_initialised || r->ho.state != ROAM_HO_WAITING_CH) return;
  wlan_roam_ho_module* m = mod(r);
  WLAN_MSG(MSG_LEGACY_MED, "Deauth delay = %d", (int)m->deauth_wait_ms);
  // Gives the deauthentication time on the air before the hardware mode changes, 25 ms by default.
  arm(&r->ho.t_deauth_wait, (uint64_t)m->deauth_wait_ms * 1000);
}

void wlan_roam_ho_ant_share_cb(uint32_t error) {
  wlan_roam_module* rmod = wlan_roam_module_get();
  // The answer names no vdev, so it is matched to the one that is roaming. The flags below sort
  // out an answer nobody asked for and a grant already taken.
  wlan_roam_vdev* r = rmod ? rmod->ho.roaming : nullptr;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO 5 GHz antenna answer %u", error);
  if (!r || error != 0 || !r->ho_initialised || !has(r, ROAM_HO_F_ANT_REQ) || has(r, ROAM_HO_F_ANT_GRANTED)) return;
  if (!cmnos_thread_on_when_run(WLAN_THREAD_RT)) {
    if (r->vdev) wlan_roam_post_ho_event(r->vdev->id, ROAM_HO_EV_ANT_GRANTED);
    return;
  }
  wlan_roam_ho_dispatch(r, ROAM_HO_EV_ANT_GRANTED, nullptr);
}

void wlan_roam_ho_release_channel(wlan_roam_vdev* r) {
  wlan_roam_ho_module* m = mod(r);
  // The flag shows that the antenna was asked for; a candidate at or below 4900 MHz has not set it
  // and gives nothing back.
  if (has(r, ROAM_HO_F_ANT_REQ)) wlan_ant_share_5g_release(m->ant_client, 0);
  clr(r, ROAM_HO_F_ANT_REQ);
  if (g_wlan_dev) (void)wlan_resmgr_swbmiss_enable_all_sta(g_wlan_dev, 1, 0, kBmissModuleChan, kAnyMac);
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (m->ch_held) {
    // Both the hold and the request pointer are cleared before the request is stopped. The stop
    // event is then ignored by the callbacks, and calling this function again finds nothing left
    // to release.
    m->ch_held = 0;
    ocs_ch_req* req = m->ch_req;
    m->ch_req = nullptr;
    wlan_roam_dispatch_notify(r, WLAN_ROAM_NOTIF_CH_RELEASED, 0);
    if (req && rm) {
      resmgr_ocs_ch_req_stop(rm, req);
      resmgr_ocs_ch_req_delete(rm, req);
    }
  }
  // Goes last, after the request that is served over the link's virtual channel.
  if (m->link && rm) resmgr_delete_link(rm, m->link);
  m->link = nullptr;
  (void)cmnos_timer_disarm(&r->ho.t_ch_hold);
  (void)cmnos_timer_disarm(&r->ho.t_pmk_wait);
}

// On -1 the abort event has already been dispatched, so the caller must return without touching
// the candidate or the state.
int wlan_roam_create_session(wlan_roam_vdev* r) {
  wlan_roam_candidate* c = r->cur_cnd;
  wlan_roam_cache_entry* e = c ? _wlan_roam_cnd_cache_get_entry_bssid(&r->cache, c->bssid) : nullptr;
  // The MLME builds the session from the AP's stored frame; a candidate whose cache entry has been
  // removed or is empty cannot be used.
  if (!e || !e->buf || e->len == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_CREATE_SESSION no cache entry or elements for the candidate");
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    return -1;
  }
  wlan_mlme_chan ch = {};
  ch.mhz = c->chan.freq;
  ch.center1 = c->chan.cfreq1 ? c->chan.cfreq1 : c->chan.freq;
  ch.center2 = c->chan.cfreq2;
  ch.phy_mode = c->chan.phymode;
  ch.reg_word[0] = c->chan.power[0];
  ch.reg_word[1] = c->chan.power[1];
  wlan_mlme_roam_cand mc = {};
  // The candidate description points into this function's locals and the cache entry, so it is
  // good for the duration of the call below and no longer.
  mc.peer = c->bssid;
  mc.chan = &ch;
  mc.frame = e->buf;
  mc.frame_len = e->len;
  mc.cand_byte = c->flags & WLAN_ROAM_CND_F_FT;
  mc.roam_reason = r->ho_trigger_reason;
  const uint32_t rc = wlan_mlme_roam_create_session(r->vdev, &mc);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_CREATE_SESSION failed, status %u", rc);
    mark_tried(r);
    dispatch(r, ROAM_HO_EV_ABORT_CURR_CANDIDATE);
    set_error(r, ROAM_HO_ERR_SESSION);
    return -1;
  }
  return 0;
}

void wlan_roam_dev_register(const wlan_roam_dev_ops* ops) { g_wlan_roam_dev_ops = ops; }

namespace {
// The device's peer create and drop; without a registration no peer is made.
wlan_peer* dev_alloc_peer_on_mac(wlan_vdev* v, const uint8_t* mac, uint8_t type, uint8_t mac_id) {
  const wlan_roam_dev_ops* o = g_wlan_roam_dev_ops;
  if (!o || !o->alloc_peer_on_mac) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO no peer create registered");
    return nullptr;
  }
  return o->alloc_peer_on_mac(v, mac, type, mac_id);
}
int dev_free_peer(wlan_vdev* v, wlan_peer* p) {
  const wlan_roam_dev_ops* o = g_wlan_roam_dev_ops;
  // Without a registration the result is -1, which wlan_roam_ho_free_temp_peer turns into 0 for a
  // peer that was not freed.
  return o && o->free_peer ? o->free_peer(v, p) : -1;
}

// The vdev's live temporary peer of an address, on whichever MAC.
struct temp_peer_find {
  const uint8_t* mac;
  wlan_peer* found;
};
int match_temp_peer(wlan_peer* p, void* arg) {
  auto* f = static_cast<temp_peer_find*>(arg);
  // The type keeps out an ordinary peer with the same address, and the other two tests keep out
  // one that is being deleted or has no reference left.
  if (p->type != WLAN_PEER_TYPE_INTERNAL || (p->delete_flags & WLAN_PEER_DEL_DELETED) || p->ref_count == 0 ||
      memcmp(p->mac_addr, f->mac, 6) != 0)
    return 0;
  f->found = p;
  return 1;
}
}  // namespace

wlan_peer* wlan_roam_ho_alloc_temp_peer(wlan_vdev* v, const uint8_t* mac, uint8_t mac_id) {
  if (!v || !v->dev || !mac) return nullptr;
  wlan_peer_history_record(v->dev, WLAN_PEER_HIST_CREATE, mac, WLAN_PEER_TYPE_INTERNAL, v, 1, mac_id);
  // One row per address: a peer that exists (the old AP's, another vdev's,
  // one still being torn down) is never shared with the candidate.
  // (The table lock: the confirmation of a peer's teardown zeroes its row
  // on the thread of the peer's MAC.)
  wlan_vdev_lock();
  // The answer is taken under the lock, but the peer itself is not kept, so no pointer to the row
  // is used after the unlock.
  const bool exists = wlan_find_peer_by_mac(v->dev, mac) != nullptr;
  wlan_vdev_unlock();
  if (exists) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_TEMP_PEER_ALLOC_FAILED mac_id = %d", mac_id);
    return nullptr;
  }
  wlan_peer* p = dev_alloc_peer_on_mac(v, mac, WLAN_PEER_TYPE_INTERNAL, mac_id);
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_TEMP_PEER_ALLOC_FAILED mac_id = %d", mac_id);
    return nullptr;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO temporary peer %08x%04x row %u on MAC %u", bssid_hi(mac), bssid_lo(mac),
           p->row_index, mac_id);
  return p;
}

uint32_t wlan_roam_ho_free_temp_peer(wlan_vdev* v, const uint8_t* mac) {
  if (!v || !v->dev || !mac) return 0;
  temp_peer_find f = {mac, nullptr};
  wlan_vdev_lock();
  wlan_vdev_iterate_peers(v->dev, v, match_temp_peer, &f);
  wlan_vdev_unlock();
  wlan_peer_history_record(v->dev, WLAN_PEER_HIST_DELETE, mac, f.found ? (uint32_t)f.found->type : (uint32_t)WLAN_PEER_HIST_NO_PEER, v, 1,
                           0);
  if (!f.found) return 0;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO temporary peer %08x%04x row %u freed", bssid_hi(mac), bssid_lo(mac),
           f.found->row_index);
  // Returns 1 for a peer that was found and freed. Having none is normal, for example for a
  // candidate given up before authentication, and gives 0.
  return dev_free_peer(v, f.found) == 0 ? 1 : 0;
}

void wlan_roam_ho_cleanup_candidate(wlan_roam_vdev* r) {
  if (!r->cur_cnd) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO_ABORT_CURR_NULL");
    return;
  }
  // A candidate given up before the connection hears that it is left,
  // unless the connection's fast-transition or key kind forbids it.
  const uint8_t* bssid = r->cur_cnd->bssid;
  // The frame is for an AP that may hold a half-made authentication. After the host's disconnect
  // or once the old session is gone nothing is sent, and the three capability bits exclude it as
  // well.
  if (r->ho.state < ROAM_HO_CONNECTED && !has(r, ROAM_HO_F_HOST_DISCONNECT | ROAM_HO_F_OLD_SESSION_GONE) &&
      r->vdev && !wlan_mlme_session_cap_bit8(r->vdev, bssid) && !wlan_mlme_session_cap_bit9(r->vdev, bssid) &&
      !wlan_mlme_session_cap_bit10(r->vdev, bssid)) {
    const uint32_t rc = wlan_mlme_send_deauth(r->vdev, bssid, kDeauthReasonUnspecified, nullptr, nullptr);
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO deauthentication to the failed candidate %08x%04x status %u", bssid_hi(bssid),
             bssid_lo(bssid), rc);
  }
  (void)cmnos_timer_disarm(&r->ho.t_drain);
  (void)cmnos_timer_disarm(&r->ho.t_preauth);
  // A pause completion still on its way now belongs to nobody. The vdev itself stays paused, so
  // the next candidate need not pause it again.
  r->ho.pause_waited = 0;
  restore_mac(r);
  // The candidate's temporary peer goes with it (one the new session has
  // taken over is the BSS peer now and stays).
  (void)wlan_roam_ho_free_temp_peer(r->vdev, bssid);
  clr(r, ROAM_HO_F_SUPP_CONNECTED);
  (void)cmnos_timer_disarm(&r->ho.t_deauth_wait);
  wlan_roam_ho_release_channel(r);
  hw_mode_release(r);
  restore_param117(r, connection_lost(r));
  // For the AP in use the session is the live connection and must survive a failed attempt. It is
  // deleted here just when the old session is already gone and what remains is the attempt's own.
  if (!cnd_is_current_ap(r) || has(r, ROAM_HO_F_OLD_SESSION_GONE))
    (void)wlan_mlme_session_delete(r->vdev, r->cur_cnd->bssid, WLAN_MLME_DELETE_NOW, nullptr, nullptr);
}

void wlan_roam_ho_abort(wlan_roam_vdev* r) {
  // An abort of a lost connection deinitialises the vdev, and that dispatches ABORT_HO again. The
  // flag ends the second pass here.
  if (has(r, ROAM_HO_F_ABORTING)) return;
  wlan_roam_ho_module* m = mod(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_ABORT cur_state=%d disconn_from_host=%d", r->ho.state,
           has(r, ROAM_HO_F_HOST_DISCONNECT) ? 1 : 0);
  {
    wlan_roam_ho_abort_trace& t = m->abort_trace[m->abort_trace_idx % ROAM_HO_ABORT_TRACE];
    t = {cmnos_timetick_raw(), r->ho.flags, (uint8_t)wlan_roam_vdev_id_of(r), r->ho.state, (uint8_t)m->ho_error,
         (uint8_t)r->ho_trigger_reason};
    m->abort_trace_idx = (m->abort_trace_idx + 1) % ROAM_HO_ABORT_TRACE;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_ABORT flags=0x%x ho_error=%d", r->ho.flags, m->ho_error);
  set(r, ROAM_HO_F_ABORTING);
  // Cleared early because the INIT entry further down gives back votes, scans and channel only
  // when nobody is roaming.
  m->roaming = nullptr;
  // A handoff given up while the old AP is still there puts the hardware
  // mode back as it found it (not when the AP is gone or a loss is held).
  if (r->ho.state < ROAM_HO_CONNECTED &&
      !has(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_HOST_DISCONNECT | ROAM_HO_F_OLD_SESSION_GONE) &&
      !(r->ctrl & (WLAN_ROAM_CTRL_FINAL_BMISS | WLAN_ROAM_CTRL_KICKOUT)) && !r->deauth_notif &&
      r->ho.hw_mode_start != DBSMGR_HW_MODE_NONE && r->ho.hw_mode_req != r->ho.hw_mode_start) {
    if (resmgr_ctxt* rm = rm_with_dbsmgr()) {
      const int rc = resmgr_dbsmgr_roam_dbs_request(rm, r->ho.hw_mode_start == DBSMGR_HW_MODE_DBS ? 1 : 0, nullptr,
                                                    nullptr);
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO hardware mode back to %u, status=%d", r->ho.hw_mode_start, rc);
      r->ho.hw_mode_req = r->ho.hw_mode_start;
    }
  }
  // Taken once, before the state changes, because the result depends on the state; after the move
  // to INIT the same question could be answered differently.
  const bool lost = connection_lost(r);
  restore_param117(r, lost);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_IND_EVT disc_from_host|lost_connection|running=0x%x",
           (has(r, ROAM_HO_F_HOST_DISCONNECT) ? 4u : 0u) | (lost ? 2u : 0u) | 1u);
  // Copied because the entry of INIT resets the module's error, and the restart decision below is
  // still to come.
  const uint32_t err = m->ho_error;
  if (lost) {
    wlan_roam_get_scan_channel_list_event(r, WLAN_ROAM_CHAN_LIST_EV_RESET);
    if (has(r, ROAM_HO_F_HOST_DISCONNECT)) wlan_roam_send_notif_to_host(r, kNotifyEnd);
    else _wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), kRoamEventReasonLost, 0, 0);
  } else {
    wlan_roam_send_notif_to_host(r, kNotifyEnd);
    // A restart or a synchronisation continues the same roam, so the final report, which also
    // completes a host request, is held back.
    if (!restart_error(err) && err != ROAM_HO_ERR_SYNC_DURING_HO) wlan_roam_ho_report_end(r);
  }
  wlan_roam_resume_scan_upon_roam_fail(r, r->ho_trigger_reason);
  wlan_roam_dispatch_notify(r, WLAN_ROAM_NOTIF_HO_END, lost ? 1 : 0);
  vdev_unpause(r);
  if (lost) {
    wlan_roam_ho_vdev_deinit(r);
  } else if (r->ho_initialised) {
    if (err == ROAM_HO_ERR_SYNC_DURING_HO) {
      // The state is left as it is, because the caller moves on to SYNC. The abort mark must go
      // now, or a later abort would return without doing anything.
      clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_NEW_SESSION_UPDATING | ROAM_HO_F_ABORTING);
      return;
    }
    wlan_roam_candidate* c = r->cur_cnd;
    if (restart_error(err) && c && !(c->flags & WLAN_ROAM_CND_F_RESTART_USED)) {
      // Spends the candidate's single restart; when the same error comes up again it is handled as
      // a normal failure, which keeps the handoff from circling.
      c->flags |= WLAN_ROAM_CND_F_RESTART_USED;
      // A comeback refusal waits for the time the AP gave, for example 1000 ms; the other restart
      // errors use the module's delay, and a zero becomes 20 ms.
      uint32_t delay = err == ROAM_HO_ERR_COMEBACK ? r->ho.ti_value_ms : m->restart_delay_ms;
      if (delay == 0) delay = 20;
      transition(r, ROAM_HO_INIT);
      WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_RESTART delay %u ms ho_error=%d", delay, err);
      // Cleared before the start, which can run the new handoff at once; with the abort mark still
      // set, a failure inside it could not be aborted.
      clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_NEW_SESSION_UPDATING | ROAM_HO_F_ABORTING);
      (void)wlan_roam_ho_start(r, delay, has(r, ROAM_HO_F_INVOKED), r->ho_trigger_reason);
      return;
    }
    // A handoff begun from AUTHENTICATED returns there, because the connection it started on is
    // still in use. Others go back to INIT.
    transition(r, has(r, ROAM_HO_F_RESTARTED_FROM_AUTH) ? ROAM_HO_AUTHENTICATED : ROAM_HO_INIT);
  } else {
    transition(r, ROAM_HO_INIT);
  }
  clr(r, ROAM_HO_F_OLD_SESSION_DELETING | ROAM_HO_F_NEW_SESSION_UPDATING | ROAM_HO_F_ABORTING);
}

void wlan_roam_resume_scan_upon_roam_fail(wlan_roam_vdev* r, uint32_t reason) {
  const bool lost = connection_lost(r);
  const uint32_t err = error_of(r);
  // A restart is about to follow with the candidates already known, so scans are not started again
  // in between.
  if (!lost && (r->ctrl & WLAN_ROAM_CTRL_STARTED) && restart_error(err)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wlan_roam_resume_scan_upon_roam_fail lost_connection=%d ho_error=%d trigger_reason=%d",
             lost ? 1 : 0, err, reason);
    return;
  }
  // The second RSSI handler's triggers scan again after a failed roam.
  if (!lost && (r->ctrl & (WLAN_ROAM_CTRL_STARTED | WLAN_ROAM_CTRL_RSSI_HDLR_V2)) ==
                   (WLAN_ROAM_CTRL_STARTED | WLAN_ROAM_CTRL_RSSI_HDLR_V2) &&
      (reason == WLAN_ROAM_TRIG_LOW_RSSI || reason == WLAN_ROAM_TRIG_PERIODIC || reason == WLAN_ROAM_TRIG_BSS_LOAD)) {
    const uint32_t init_conn = (r->ctrl & WLAN_ROAM_CTRL_INIT_CONN) ? 1 : 0;
    const uint32_t inactivity = (r->ctrl & WLAN_ROAM_CTRL_INACTIVITY) ? 1 : 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "wlan_roam_resume_scan_upon_roam_fail intial_connection=%d full_roaming_scan=%d", init_conn,
             inactivity);
    // The periodic trigger is left out: it goes on to the normal timers even after an initial
    // connection. So does a connection with the inactivity mark.
    if (reason != WLAN_ROAM_TRIG_PERIODIC && init_conn && !inactivity) {
      // The initial connection's failed roam is followed by a full scan.
      wlan_roam_full_scan_upon_roam_fail_arm(r, reason);
      return;
    }
    wlan_roam_restart_timers(r, reason);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_roam_resume_scan_upon_roam_fail lost_connection=%d ho_error=%d trigger_reason=%d",
           lost ? 1 : 0, err, reason);
}

uint32_t wlan_roam_ho_pmk_ready(wlan_roam_vdev* r) {
  if (!r || !r->ho_initialised || r->ho.state != ROAM_HO_WAITING_CH) return 0;
  (void)cmnos_timer_disarm(&r->ho.t_pmk_wait);
  // Goes on without looking at the cache itself. The return value tells the caller whether a
  // handoff was there to take the PMK.
  dispatch(r, ROAM_HO_EV_PMK_WAIT_DONE);
  return 1;
}

void wlan_roam_ho_sae_preauth_result(uint32_t vdev_id, uint32_t status, const uint8_t* bssid) {
  wlan_vdev* v = g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  // The address test matters because the host may answer for a candidate that has been replaced
  // since. The state test drops an answer that comes after the timeout.
  if (!r || !bssid || !r->ho_initialised || r->ho.state != ROAM_HO_SAE_PREAUTHENTICATING || !r->cur_cnd ||
      memcmp(r->cur_cnd->bssid, bssid, 6) != 0) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WPA3: PREAUTH result %u for vdev %u not expected", status, vdev_id);
    return;
  }
  (void)cmnos_timer_disarm(&r->ho.t_sae);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_WPA3: PREAUTH status=%d", status);
  if (status == 0) {
    dispatch(r, ROAM_HO_EV_SAE_PREAUTH_DONE);
    return;
  }
  mark_tried(r);
  set_error(r, ROAM_HO_ERR_SAE_FAILED);
  // A refusal by the host ends the handoff, as the timeout does, and does not go on to the next
  // candidate.
  dispatch(r, ROAM_HO_EV_ABORT_HO);
}

void wlan_roam_pmk_cache_updated(uint32_t vdev_id, uint32_t bssid_lo, uint32_t bssid_hi) {
  wlan_vdev* v = g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !r->ho_initialised || r->ho.state != ROAM_HO_WAITING_CH || !has(r, ROAM_HO_F_PMK_WAIT) || !r->cur_cnd)
    return;
  uint8_t b[6];
  // The words carry the address in little-endian order: 0x33221100 and 0x5544 stand for
  // 00:11:22:33:44:55. The parameters hide the log helpers of the same names, which pack the bytes
  // the other way round.
  wlan_put_le32(b, bssid_lo);
  b[4] = (uint8_t)bssid_hi;
  b[5] = (uint8_t)(bssid_hi >> 8);
  if (memcmp(b, r->cur_cnd->bssid, 6) != 0) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO PMK from the host for vdev %u, handoff goes on", vdev_id);
  (void)wlan_roam_ho_pmk_ready(r);
}

namespace {
// The roam context of a vdev id whose handoff is set up, or none.
wlan_roam_vdev* ho_of_id(uint32_t id) {
  wlan_vdev* v = g_wlan_dev && id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  return r && r->ho_initialised ? r : nullptr;
}
}  // namespace

void wlan_roam_ho_subnet_result(uint32_t id, uint32_t result) {
  wlan_roam_vdev* r = ho_of_id(id);
  if (!r || r->ho.state != ROAM_HO_AUTHENTICATED) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO subnet result %u for vdev %u outside AUTHENTICATED", result, id);
    return;
  }
  r->ho.subnet_result = result;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO subnet result %u on vdev %u", result, id);
  if (result == kSubnetChanged) dispatch(r, ROAM_HO_EV_SUBNET_CHANGED);
}

void wlan_roam_ho_sync_pause(uint32_t id, uint32_t condition) {
  wlan_roam_vdev* r = ho_of_id(id);
  if (!r || r->ho.state != ROAM_HO_SYNC) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_HO hold condition %u for vdev %u outside SYNC", condition, id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO hold condition %u on vdev %u paused=%d", condition, id,
           has(r, ROAM_HO_F_SYNC_PAUSED) ? 1 : 0);
  // Pauses once per synchronisation. The mark is cleared when the synchronisation ends, together
  // with the pause and the request bit.
  if (condition != kHoldCondMatches || has(r, ROAM_HO_F_SYNC_PAUSED) || g_wlan_roam_ut.no_sync_pause) return;
  // The new peer's data keeps coming while the host has not taken over:
  // the vdev waits for the host's synchronisation.
  wlan_resmgr_vdev_update_req_bitmap(r->vdev, 1, kModuleRoam);
  vdev_pause(r);
  set(r, ROAM_HO_F_SYNC_PAUSED);
}

uint32_t wlan_roam_ho_sae_tx_channel(uint32_t id, const uint8_t* peer, uint32_t* mhz) {
  wlan_roam_vdev* r = ho_of_id(id);
  // On 0 the caller's frequency is left untouched, so it must be read only after a 1. The address
  // is compared so that frames to other peers do not move to the candidate's channel.
  if (!r || !peer || !mhz || r->ho.state != ROAM_HO_SAE_PREAUTHENTICATING || !r->cur_cnd ||
      _wlan_vdev_roam_get_param(r, kAuthModeParam) != kAuthSae || memcmp(peer, r->cur_cnd->bssid, 6) != 0)
    return 0;
  *mhz = r->cur_cnd->chan.freq;
  return 1;
}

void wlan_roam_vdev_stop(wlan_vdev* v) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  for (uint32_t i = 0; i < WLAN_ROAM_REQUESTERS; ++i) r->disabled_mask[i] = 0;
  r->disabled_trigger_mask = 0;
  r->scan_suspend = 0;
  wlan_roam_get_scan_channel_list_event(r, WLAN_ROAM_CHAN_LIST_EV_RESET);
  wlan_roam_bssid_history_clear(r);
  if (!r->profile.offload_enabled || !r->ho_initialised || !(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO vdev %u stopped by the host in state %u", v->id, r->ho.state);
  // The host has stopped the vdev, so the abort that follows must not write the old value back;
  // forgetting it turns the restore into nothing.
  r->ho.saved_param117 = ROAM_HO_PARAM_NONE;
  set(r, ROAM_HO_F_HOST_DISCONNECT);
  // The flag set above makes the connection count as lost, and the host then gets the end report
  // instead of the event for a lost connection.
  wlan_roam_ho_vdev_deinit(r);
}

void wlan_roam_ho_diag_event(wlan_roam_vdev* r, uint32_t type) {
  if (!r) return;
  const wlan_roam_ho_vdev& h = r->ho;
  const uint8_t vid = (uint8_t)wlan_roam_vdev_id_of(r);
  // The current AP's strength is stored relative to WLAN_ROAM_RSSI_FLOOR_DBM and the candidate's
  // as a bare magnitude, so the two are converted differently: a candidate value of 65 becomes -65
  // dBm.
  const int8_t cur_dbm = (int8_t)((int32_t)h.rec_cur_rssi - (int32_t)WLAN_ROAM_RSSI_FLOOR_DBM);
  const int8_t cand_dbm = (int8_t)-(int32_t)h.rec_cand_rssi;
  const uint8_t* bssid = h.rec_cand_bssid;
  if (type == WLAN_ROAM_NOTIF_SYNC_DONE) {
    // MACs are reported counting from one, so MAC 0 appears as 1. Ten bytes of fields are followed
    // by the six-byte address, which makes the 16 of kDiagSyncedBytes.
    uint8_t b[kDiagSyncedBytes] = {(uint8_t)(h.rec_home_mac + 1), vid, h.rec_home_chan, (uint8_t)cur_dbm,
                                   (uint8_t)(h.rec_cand_mac + 1), vid, h.rec_cand_chan, (uint8_t)cand_dbm,
                                   (uint8_t)r->ho_trigger_reason, 0};
    memcpy(b + 10, bssid, 6);
    wdiag_event_payload(kDiagSynced, sizeof b, b);
  } else if (type == WLAN_ROAM_NOTIF_HO_END) {
    // This layout has eight bytes before the address, 14 in all, and carries rec_cur_rssi as
    // stored, not in dBm. A change to the fields must keep the copy offset and the size constant
    // in step.
    uint8_t b[kDiagEndedBytes] = {(uint8_t)(h.rec_home_mac + 1), vid, h.rec_home_chan, h.rec_cur_rssi,
                                  (uint8_t)r->ho_trigger_reason, h.rec_cand_chan, (uint8_t)cand_dbm,
                                  (uint8_t)error_of(r)};
    memcpy(b + 8, bssid, 6);
    wdiag_event_payload(kDiagEnded, sizeof b, b);
  }
}

void wlan_roam_set_fail_reason(wlan_roam_vdev* r, uint32_t status) {
  if (!r) return;
  // The status becomes a bit number in a 32-bit mask, so 31 is the highest that can be shifted.
  if (status > 31) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u supplicant failure status %u out of range", r->vdev ? r->vdev->id : 0xff,
             status);
    return;
  }
  // Failures add up over the handoff, status 3 setting 0x8, until wlan_roam_ho_start clears the
  // mask for the next one.
  r->ho.supp_fail_mask |= 1u << status;
  // The candidate's failure reason by the supplicant's status.
  static constexpr uint8_t kReason[10] = {0, 0, 21, 22, 23, 0, 0, 25, 26, 27};
  // The table has ten entries, hence the bound. Status 2 stores 21 and status 7 stores 25, while a
  // zero entry leaves the candidate's earlier reason in place.
  if (status < 10 && kReason[status] && r->cur_cnd) r->cur_cnd->fail_reason = kReason[status];
}
