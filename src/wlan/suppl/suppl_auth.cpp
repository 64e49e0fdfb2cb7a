// The offloaded supplicant's handshake engine (station role).
//
// A session starts for one peer when the MLME posts a start (message 53):
// the handshake timer is armed and the session waits for message 1. Message
// 1 gives the ANonce; once the PMK is ready, message 2 goes out with the
// SNonce and the PTK is derived. Message 3 (checked, MIC verified, key data
// decrypted) is answered with message 4, a group message 1 with group
// message 2; the keys each frame carried are handed to the MLME once. A
// timeout, a disconnect, an invalid frame or the host's status ends the
// session. Everything here runs on the supplicant thread ("WLAN BE").
#include "wlan/suppl/suppl_auth.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "prng.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/zn_wal_peer.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/aes_siv.h"
#include "wlan/suppl/m1_m4_frame.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/suppl_pmk_cache.h"

// Runs a WPA key handshake as a state machine over one session slot. Starts, received frames,
// handshake timeouts and host events enter through _suppl_auth_proc_recv_frm, which finds the
// session by peer address, classifies a frame into an event and dispatches on the session state.
// Handlers report failure by rewriting ev->event, which the entry point reads after the dispatch
// to choose the status, the return value or the end of the session. Keys are first marked in
// keys_pending and handed over by suppl_commit_keys once the reply has been sent. The CCKM and
// FILS functions work on the same session but outside the dispatcher: they check or build
// elements, mark keys pending and encrypt association bodies.
CMNOS_ASSERT_FILE("suppl_auth");

namespace {
// A start consults the PMK cache only when the session's AKM has one of these bits and the request
// sets use_pmk_cache. Otherwise the PMK is just what the request supplied.
constexpr uint32_t kCacheAkms = WPA_KEY_MGMT_IEEE8021X | WPA_KEY_MGMT_BIT3 | WPA_KEY_MGMT_FT_IEEE8021X |
                                WPA_KEY_MGMT_IEEE8021X_SHA256 | WPA_KEY_MGMT_IEEE8021X_SUITE_B |
                                WPA_KEY_MGMT_IEEE8021X_SUITE_B_192 | WPA_KEY_MGMT_FILS_SHA256 |
                                WPA_KEY_MGMT_FILS_SHA384;
constexpr uint8_t kSnap[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8e};
// _suppl_send_eapol picks from these: the flagged rate when the vdev has kVdevFlagRate set, the
// group retry count when the event being answered is a group message 1. A message 4 on an
// unflagged vdev therefore goes out with rate 16 and 10 retries.
constexpr uint32_t kRateFlagged = 6, kRateDefault = 16, kRetriesGroup = 2, kRetriesPairwise = 10;
constexpr uint16_t kVdevFlagRate = 0x2;
constexpr uint32_t SUPPL_TX_TID = 23;  // the device's local-data queue
constexpr uint32_t SUPPL_PROF_MARK = 1;  // roaming's profiling mark of kind 1

// The device's countermeasure timer and the transmit completion record of
// the (single) session.
WLAN_BSS cmnos_timer g_suppl_cm_timer;
WLAN_BSS wal_local_txcomp_ctx g_suppl_txcomp;

// Gives null for a session without a peer, which includes one that has just been zeroed, so
// callers that dereference the result check it first.
wlan_vdev* vdev_of(const suppl_session* s) { return s->peer ? s->peer->vdev : nullptr; }
void post_code(const suppl_session* s, uint32_t code) { wlan_mlme_post_fail_reason_mt(vdev_of(s), s->peer_addr, code); }
void post_stat(const suppl_session* s, uint32_t st) { wlan_mlme_set_stat_mt(vdev_of(s), s->peer_addr, st); }
// The PREPARED check keeps a timer that was never set up from being disarmed. The session's memory
// is zeroed on allocation, so such a timer has no flags set.
void stop_timer(cmnos_timer* t) {
  if (t->flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(t);
}
// Signing and checking both take the descriptor version from here, so a reply and the frame it
// answers use the same MIC algorithm for a given AKM and cipher pair.
uint32_t key_ver(const suppl_session* s) {
  return wpa_key_desc_version(s->akm, s->pairwise_cipher, s->group_cipher);
}

void suppl_timeout_cb(cmnos_timer*, void* arg) {
  suppl_session* s = static_cast<suppl_session*>(arg);
  if (!s->in_use) return;
  // The address is copied to the stack because a timeout ends in suppl_session_stop, which zeroes
  // the session while the entry point still holds the pointer it was given.
  uint8_t addr[6];
  memcpy(addr, s->peer_addr, 6);
  _suppl_auth_proc_recv_frm(suppl_ctx_get(), addr, nullptr, 0, SUPPL_EV_TIMEOUT, 0);
}
void suppl_delete_timer_cb(cmnos_timer*, void* arg) {
  // Fires when the delay set in suppl_host_status has run out. The in_use test drops an expiry
  // that arrives after the session was already stopped.
  suppl_session* s = static_cast<suppl_session*>(arg);
  if (s->in_use) suppl_session_stop(s);
}
void suppl_countermeasure_cb(cmnos_timer*, void* arg) {
  // Works in two stages on the countermeasures flag. With the flag at 1 it clears it, re-arms the
  // timer for SUPPL_CM_REARM_US and reports kind 5; the next expiry finds 0, disarms the timer and
  // reports kind 6. The argument is the fixed session slot, and stopping a session does not stop
  // this timer, so status_cb can be null here and is tested.
  suppl_session* s = static_cast<suppl_session*>(arg);
  if (s->countermeasures == 1) {
    s->countermeasures = 0;
    stop_timer(&g_suppl_cm_timer);
    cmnos_timer_arm(&g_suppl_cm_timer, SUPPL_CM_REARM_US, 0);
    if (s->status_cb) s->status_cb(s->peer, s->peer_addr, nullptr, 5);
  } else if (s->countermeasures == 0) {
    cmnos_timer_disarm(&g_suppl_cm_timer);
    if (s->status_cb) s->status_cb(s->peer, s->peer_addr, nullptr, 6);
  }
}
void suppl_txcomp_done(void* arg, uint32_t status) {
  suppl_tx_complete(static_cast<suppl_session*>(arg), nullptr, 0, status);
}

// Builds, signs and sends a reply; 0 sent, else the event to report.
uint32_t sign_and_send(suppl_event* ev, wlan_buf_desc* b, uint8_t* pos, uint32_t len) {
  // ev->event must still be the event being answered when this is called, because
  // _suppl_send_eapol chooses the retry count from it. The caller stores the returned failure
  // event only afterwards.
  suppl_session* s = ev->session;
  uint8_t mic[24];
  if (wpa_eapol_key_mic(s->kck, key_ver(s), pos, len, mic, s->akm) != 0) {
    // No MIC algorithm for this key descriptor version and AKM: nothing
    // the authenticator could verify goes out.
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no MIC for version %u akm 0x%x, nothing sent", key_ver(s), s->akm);
    // The buffer has not been passed to the send path yet, so this exit has to give it back
    // itself.
    wlan_buf_recycle_buffers(b);
    return SUPPL_EV_TX_FAIL;
  }
  // The MIC goes in only after it was computed, since the standard defines it over a frame whose
  // MIC field is zero. Its length equals the KCK length here, so kck_len must not exceed the 24
  // bytes of mic.
  memcpy(pos + EAPOL_OFF_MIC, mic, s->kck_len);
  suppl_key_wipe(mic, sizeof mic);
  memset(mic, 0, sizeof mic);
  if (_suppl_send_eapol(ev, b, len) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAPOL send failed in state %u", s->state);
    return SUPPL_EV_TX_FAIL;
  }
  return 0;
}
}  // namespace

// ---- sessions ---------------------------------------------------------------------------

suppl_session* suppl_session_alloc(suppl_ctx* ctx) {
  // Null means the slot is taken, by this peer or another. The memset gives a new session zero
  // flags, no installed keys and pmk_ready at 0, which the start functions rely on instead of
  // setting each field.
  suppl_session* s = &ctx->session;
  if (s->in_use) return nullptr;
  memset(s, 0, sizeof *s);
  s->in_use = 1;
  return s;
}
suppl_session* suppl_session_find(suppl_ctx* ctx, const uint8_t* peer_addr) {
  // Matches only a session in use, so a zeroed slot is not found even for an all-zero address. A
  // null address gives null rather than a compare through it.
  suppl_session* s = &ctx->session;
  return s->in_use && peer_addr && memcmp(s->peer_addr, peer_addr, 6) == 0 ? s : nullptr;
}
// Clears the keys along with the state. The timers live inside the session too, so they must be
// disarmed before this; suppl_session_stop does that.
void suppl_session_free(suppl_session* s) { memset(s, 0, sizeof *s); }

void suppl_session_stop(suppl_session* s) {
  // The order matters: both timers are disarmed, the address is logged and the vdev id is read
  // while the session still holds them, then the slot is zeroed, and the offload registration is
  // dropped last. Each timer is touched only if its init flag is set, which a session started
  // through _suppl_auth_init_cckm does not have.
  if (s->del_flags & SUPPL_DEL_INIT) stop_timer(&s->del_timer);
  s->del_flags &= (uint8_t)~SUPPL_DEL_ARMED;
  WLAN_MSG(MSG_LEGACY_HIGH, "suppl: session of ..%02x%02x stopped in state %u", s->peer_addr[4], s->peer_addr[5],
           s->state);
  if (s->flags & SUPPL_FLAG_TIMER_INIT) stop_timer(&s->hs_timer);
  // Saved in locals because suppl_session_free clears s->peer, after which vdev_of would return
  // null and the offload could not be unregistered.
  const wlan_vdev* v = vdev_of(s);
  const uint32_t vdev_id = v ? v->id : 0;
  const bool had_vdev = v != nullptr;
  suppl_session_free(s);
  if (had_vdev) suppl_eapol_offload_reg(vdev_id, 0);
}

// ---- start ------------------------------------------------------------------------------

void _suppl_auth_init_auth(suppl_ctx* ctx, const suppl_auth_req* req, wlan_peer* peer) {
  // Sets up the session completely before posting SUPPL_EV_START, since that event already runs
  // the state machine. A missing request, peer or address, or an unknown role, is a caller error
  // and asserts.
  A_ASSERT(req && peer);
  A_ASSERT(req->role == SUPPL_ROLE_SUPPLICANT || req->role == SUPPL_ROLE_AUTHENTICATOR);
  A_ASSERT(req->peer_addr);
  // A session still running for this peer (or holding the slot for
  // another) may only be replaced while it waits for its delayed deletion.
  if (ctx->session.in_use) {
    A_ASSERT(ctx->session.del_flags & SUPPL_DEL_ARMED);
    suppl_session_stop(&ctx->session);
  }
  suppl_session* s = suppl_session_alloc(ctx);
  A_ASSERT(s);
  cmnos_timer_setfn(&s->hs_timer, suppl_timeout_cb, s);
  s->flags |= SUPPL_FLAG_TIMER_INIT;
  // The countermeasure timer is the device's: it may still run from an
  // earlier session of the same slot.
  if (!(g_suppl_cm_timer.flags & CMNOS_TIMER_FLAG_PREPARED)) cmnos_timer_setfn(&g_suppl_cm_timer, suppl_countermeasure_cb, s);
  cmnos_timer_setfn(&s->del_timer, suppl_delete_timer_cb, s);
  s->del_flags |= SUPPL_DEL_INIT;

  s->role = req->role;
  memcpy(s->peer_addr, req->peer_addr, 6);
  s->protocol = (uint8_t)req->protocol;
  s->pairwise_cipher = req->pairwise_cipher;
  s->group_cipher = req->group_cipher;
  s->group_mgmt_cipher = req->group_mgmt_cipher;
  s->akm = req->akm;
  if (req->own_ie) {
    // An element is an id byte, a length byte and the body, so a length byte of 20 means 22 bytes
    // to copy. One larger than own_ie is left out and logged, and the session goes on with own_ie
    // zeroed.
    const uint32_t n = 2u + req->own_ie[1];
    if (n <= sizeof s->own_ie)
      memcpy(s->own_ie, req->own_ie, n);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: own element of %u bytes not kept", n);
  }
  memset(s->pmk, 0, sizeof s->pmk);
  // The length is capped at SUPPL_PMK_MAX, the limit used for the copy below. With no PMK in the
  // request the buffer stays zero but pmk_len keeps its value, because the cache lookup further
  // down copies that many bytes.
  s->pmk_len = req->pmk_len <= SUPPL_PMK_MAX ? (uint32_t)req->pmk_len : (uint32_t)SUPPL_PMK_MAX;
  if (req->pmk && s->pmk_len) memcpy(s->pmk, req->pmk, s->pmk_len);
  WLAN_MSG(MSG_LEGACY_HIGH, "suppl: start akm 0x%x pmk given %u", s->akm, req->pmk && s->pmk_len ? 1u : 0u);
  s->build_eth_header = suppl_eth_header;
  s->build_80211_header = _form_80211_header;
  s->status_cb = suppl_status_cb;
  s->eth_hdr_len = SUPPL_ETH_HDR_LEN;
  s->wlan_hdr_len = SUPPL_WLAN_HDR_LEN;
  s->keys_installed = 0;
  s->last_mic_failure_ms = 0;
  s->keys_pending = 0;
  s->peer = peer;
  if (peer->vdev) memcpy(s->own_addr, peer->vdev->mac_addr, 6);
  s->pass_through = req->pass_through;

  // A cache hit replaces the PMK taken from the request. On a miss SUPPL_FLAG_CACHE_AT_M1 is set,
  // and the session's PMK is written to the cache when message 1 arrives.
  if ((s->akm & kCacheAkms) && req->use_pmk_cache) {
    suppl_pmk_cache_req r = {};
    suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
    suppl_pmk_rec_set_bssid(&r, s->peer_addr);
    if (suppl_pmk_cache_lookup_ctx(&r))
      memcpy(s->pmk, r.b + SUPPL_PMK_REC_PMK, s->pmk_len);
    else
      s->flags |= SUPPL_FLAG_CACHE_AT_M1;
    // The request record may now hold a PMK, so it is cleared before it leaves scope.
    memset(&r, 0, sizeof r);
  }
  s->state = s->role == SUPPL_ROLE_SUPPLICANT ? SUPPL_ST_INIT : SUPPL_ST_AUTHENTICATOR;
  suppl_ptk_layout(s);
  memset(s->gtk, 0, sizeof s->gtk);
  memset(s->igtk, 0, sizeof s->igtk);
  // Only the nonce of the session's own role is generated; the other one stays zero until the peer
  // supplies it. The SNonce is drawn once per session, so a repeated message 1 is answered with
  // the same SNonce.
  suppl_random(s->role == SUPPL_ROLE_SUPPLICANT ? s->snonce : s->anonce, SUPPL_NONCE_LEN);
  // Completions carry this record, not the session, so it must point at the slot before the first
  // reply can be sent.
  g_suppl_txcomp = {suppl_txcomp_done, s};

  // For a supplicant this arms the handshake timer and moves INIT to WAIT_M1. An authenticator
  // session is not dispatched and stays in SUPPL_ST_AUTHENTICATOR.
  _suppl_auth_proc_recv_frm(ctx, s->peer_addr, nullptr, 0, SUPPL_EV_START, 0);
  // Registration follows the start event, so the session is already waiting for message 1 when the
  // offload is switched on. It also has to come after any suppl_session_stop above, which switches
  // it off.
  if (peer->vdev) suppl_eapol_offload_reg(peer->vdev->id, 1);
}

// ---- receive ----------------------------------------------------------------------------

uint32_t _suppl_auth_proc_recv_frm(suppl_ctx* ctx, const uint8_t* peer_addr, uint8_t* frame, uint16_t len,
                                   uint32_t event, uint32_t arg) {
  // Returns 0 for a missing session, for events without a frame and for frames that were not
  // dispatched, 1 for a dispatched frame or a failed reply, and 2 when an invalid frame ended a
  // supplicant session. With a frame, the event argument is replaced by the classifier's result;
  // without one it is used as given.
  A_ASSERT(ctx);
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "suppl: event %u for a peer without a session", event);
    return 0;
  }
  suppl_event ev = {ctx, s, event, arg, frame, len};
  // Kept for the log line at the end, as the handlers change s->state.
  const uint8_t old_state = s->state;
  bool dispatch = true;
  if (frame) {
    ev.event = eapol_key_classify(frame, len, s->protocol, s->akm);
    if (ev.event >= SUPPL_EV_M1 && ev.event <= 181) {
      if (s->pass_through) {
        ev.event = SUPPL_EV_INVALID;
        dispatch = false;
      } else if (ev.event == SUPPL_EV_M1 && (s->flags & SUPPL_FLAG_CACHE_AT_M1)) {
        // Stores the PMK under the peer's address after the miss at start. The flag is cleared
        // afterwards, so a retransmitted message 1 does not add it again.
        suppl_pmk_cache_req r = {};
        suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
        suppl_pmk_rec_set_bssid(&r, s->peer_addr);
        suppl_pmk_rec_put(&r, SUPPL_PMK_REC_PMK_LEN, s->pmk_len);
        memcpy(r.b + SUPPL_PMK_REC_PMK, s->pmk, s->pmk_len);
        _suppl_pmk_cache_add(&r);
        s->flags &= (uint8_t)~SUPPL_FLAG_CACHE_AT_M1;
        memset(&r, 0, sizeof r);
      }
    } else {
      // A frame that is not a key message for this session skips the handlers, but its event is
      // still examined below: SUPPL_EV_INVALID ends the session.
      dispatch = false;
    }
  }
  if (dispatch && s->role != SUPPL_ROLE_AUTHENTICATOR) suppl_dispatch(&ev);

  // From here ev.event is the outcome, not the input: the classifier or a handler may have
  // rewritten it. A MIC failure is not among the values tested, so it does not end the session
  // here.
  if (ev.event == SUPPL_EV_INVALID || ev.event == SUPPL_EV_TX_FAIL || ev.event == SUPPL_EV_NO_BUFFER) {
    if (s->role == SUPPL_ROLE_AUTHENTICATOR) {
      suppl_disconnect(ctx, peer_addr);
      return 0;
    }
    // The state tells which reply failed, because a handler advances it only after a successful
    // send. Message 2 is sent in M1_RCVD, even for a repeated message 1, since suppl_on_m1 sets
    // that state first; a failure in WAIT_M3 is therefore message 4.
    if (ev.event == SUPPL_EV_TX_FAIL) {
      if (s->state == SUPPL_ST_WAIT_M3) post_code(s, SUPPL_CODE_M4_FAIL);
      else if (s->state == SUPPL_ST_M1_RCVD) post_code(s, SUPPL_CODE_M2_FAIL);
      return 1;
    }
    if (ev.event == SUPPL_EV_NO_BUFFER) return 1;
    post_stat(s, SUPPL_STAT_INVALID_EAPOL);
    // Copied to the stack so that the disconnect does not work with a pointer into the session it
    // is about to end.
    uint8_t addr[6];
    memcpy(addr, s->peer_addr, 6);
    suppl_disconnect(ctx, addr);
    return 2;
  }
  // These events can have stopped and zeroed the session, so nothing below may use it. The test is
  // on the parameter event, which the handlers cannot change.
  if (event >= SUPPL_EV_TIMEOUT && event <= SUPPL_EV_DISCONNECT) return 0;
  // Keys are committed only after the dispatch, by which time message 4 or group message 2 has
  // been handed to the send path. Installing the pairwise key first could encrypt message 4 with a
  // key the authenticator does not use yet.
  if (s->in_use && s->keys_pending) suppl_commit_keys(s);
  WLAN_MSG(MSG_LEGACY_MED, "suppl: state %u -> %u", old_state, s->state);
  return frame && dispatch ? 1 : 0;
}

void suppl_dispatch(suppl_event* ev) {
  // Despite its name this call has to leave the bytes as they are: the handlers below still parse
  // this frame. The same holds for other uses in this code, such as the PTK before signing; where
  // data must really be cleared, a memset follows.
  suppl_key_wipe(ev->frame, ev->frame_len);
  // Roaming's profiling marks bracket each dispatch.
  wlan_conn_roam_prof_start_record(SUPPL_PROF_MARK);
  // Each state handler picks out the events it accepts and ignores the rest, so an event that
  // comes in the wrong state changes nothing.
  switch (ev->session->state) {
    case SUPPL_ST_INIT: suppl_st_init(ev); break;
    case SUPPL_ST_WAIT_M1: suppl_st_wait_m1(ev); break;
    case SUPPL_ST_M1_RCVD: suppl_st_m1_rcvd(ev); break;
    case SUPPL_ST_WAIT_M3: suppl_st_wait_m3(ev); break;
    case SUPPL_ST_WAIT_GTK: suppl_st_wait_gtk(ev); break;
    case SUPPL_ST_DONE: suppl_st_done(ev); break;
    default: break;
  }
  wlan_conn_roam_prof_start_record(SUPPL_PROF_MARK);
}

void suppl_st_init(suppl_event* ev) {
  // Does not look at the event, because the first one a new session gets is the start. The timer
  // armed here covers the handshake as a whole: later messages do not re-arm it, and
  // suppl_on_m3_or_group stops it.
  suppl_session* s = ev->session;
  stop_timer(&s->hs_timer);  // never armed twice
  cmnos_timer_arm(&s->hs_timer, SUPPL_HS_TIMEOUT_US, 0);
  s->state = SUPPL_ST_WAIT_M1;
}
void suppl_st_wait_m1(suppl_event* ev) {
  // Also serves M1_RCVD. A new message 1 is taken in both states, and PMK_READY is recorded in
  // either, but it sends message 2 only when message 1 is already in.
  switch (ev->event) {
    case SUPPL_EV_M1: suppl_on_m1(ev); break;
    case SUPPL_EV_TIMEOUT: suppl_on_timeout(ev); break;
    case SUPPL_EV_HOST_STATUS:
    case SUPPL_EV_DISCONNECT: suppl_host_status(ev); break;
    case SUPPL_EV_PMK_READY: suppl_on_pmk_ready(ev); break;
    default: break;
  }
}
// A session stays here when message 2 could not go out yet, because the PMK is missing, no buffer
// was free or the send failed. Another message 1 then tries again.
void suppl_st_m1_rcvd(suppl_event* ev) { suppl_st_wait_m1(ev); }
void suppl_st_wait_m3(suppl_event* ev) {
  // Message 1 is still accepted because the authenticator repeats it when message 2 was lost. That
  // takes the session back through M1_RCVD and derives the PTK anew from the ANonce then held.
  switch (ev->event) {
    case SUPPL_EV_M1: suppl_on_m1(ev); break;
    case SUPPL_EV_M3: suppl_on_m3_or_group(ev); break;
    case SUPPL_EV_TIMEOUT: suppl_on_timeout(ev); break;
    case SUPPL_EV_HOST_STATUS:
    case SUPPL_EV_DISCONNECT: suppl_host_status(ev); break;
    default: break;
  }
}
void suppl_st_wait_gtk(suppl_event* ev) {
  // Reached when message 3 carried no group key. A repeated message 3 is answered as well, since
  // it means that message 4 did not arrive.
  switch (ev->event) {
    case SUPPL_EV_M3:
    case SUPPL_EV_GTK_M1: suppl_on_m3_or_group(ev); break;
    case SUPPL_EV_TIMEOUT: suppl_on_timeout(ev); break;
    case SUPPL_EV_HOST_STATUS:
    case SUPPL_EV_DISCONNECT: suppl_host_status(ev); break;
    default: break;
  }
}
void suppl_st_done(suppl_event* ev) {
  // Message 3 is still answered, in case message 4 was lost; suppl_commit_keys keeps the repeat
  // from installing the same keys again. Timeouts are not handled, as the handshake timer was
  // stopped on the way here.
  switch (ev->event) {
    case SUPPL_EV_M3:
    case SUPPL_EV_GTK_M1:
    case SUPPL_EV_MIC_FAILURE: suppl_on_m3_or_group(ev); break;
    case SUPPL_EV_HOST_STATUS:
    case SUPPL_EV_DISCONNECT: suppl_host_status(ev); break;
    default: break;
  }
}

// ---- handlers ---------------------------------------------------------------------------

void suppl_on_m1(suppl_event* ev) {
  suppl_session* s = ev->session;
  if (ev->frame) post_code(s, SUPPL_CODE_M1_RCVD);
  eapol_key_m1_process(ev);
  // Set before the send, since suppl_send_m2 moves on to WAIT_M3 only on success and a failure is
  // reported as message 2 by this state.
  s->state = SUPPL_ST_M1_RCVD;
  if (s->pmk_ready) suppl_send_m2(ev);
}

void suppl_on_pmk_ready(suppl_event* ev) {
  suppl_session* s = ev->session;
  WLAN_MSG(MSG_LEGACY_MED, "suppl: PMK ready in state %u (was %u)", s->state, s->pmk_ready);
  // Message 1 and the PMK may come in either order. If message 1 came first, the state is M1_RCVD
  // and message 2 goes out from here; if the PMK came first, only the flag is set and suppl_on_m1
  // sends later. A second ready event stops here, so it cannot send message 2 twice.
  if (s->pmk_ready) return;
  s->pmk_ready = 1;
  if (s->state == SUPPL_ST_M1_RCVD) suppl_send_m2(ev);
}

void suppl_send_m2(suppl_event* ev) {
  suppl_session* s = ev->session;
  wlan_buf_desc* b = nullptr;
  uint8_t* pos = nullptr;
  // Without a buffer the state stays M1_RCVD and the event is unchanged, so the session lives on
  // until another message 1 or the handshake timeout.
  if (_suppl_get_buf(ev, &b, &pos) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no buffer for message 2");
    return;
  }
  uint32_t len = 0;
  eapol_key_m2_build(ev, pos, &len, s->kck_len);
  // The PTK must exist before sign_and_send, because message 2 is signed with the KCK, the first
  // part of the PTK. Building the frame beforehand needs only the KCK length, which sets the size
  // of the MIC field.
  eapol_key_derive_ptk(s->pmk, s->pmk_len, s->anonce, s->snonce, s->own_addr, s->peer_addr, s->ptk, s->akm,
                       s->pairwise_cipher);
  suppl_key_wipe(s->pmk, s->pmk_len);
  suppl_key_wipe(s->ptk, s->ptk_len);
  const uint32_t r = sign_and_send(ev, b, pos, len);
  if (r) {
    ev->event = r;
    return;
  }
  s->state = SUPPL_ST_WAIT_M3;
}

void suppl_on_m3_or_group(suppl_event* ev) {
  suppl_session* s = ev->session;
  if (ev->event == SUPPL_EV_M3) post_code(s, SUPPL_CODE_M3_RCVD);
  // A MIC failure event arrives without a key frame to verify, so it skips the checks and goes
  // straight to building the report to the authenticator.
  if (ev->event != SUPPL_EV_MIC_FAILURE) {
    uint8_t mic[24];
    // The received MIC is handed out in mic and compared below with one computed over the frame. A
    // false result drops the frame with no reply and no change of state.
    if (!eapol_key_m3_process(ev, mic, s->kck_len)) return;  // dropped
    // The body length is a big-endian 16-bit field in the frame itself: bytes 0x00 0x97 give 151.
    // Adding the EAPOL header gives the span the MIC covers, and this is checked against frame_len
    // first so that the computation cannot read past the received data.
    const uint32_t body = (uint32_t)ev->frame[EAPOL_OFF_BODY_LEN] << 8 | ev->frame[EAPOL_OFF_BODY_LEN + 1];
    if (body + EAPOL_HDR_LEN > ev->frame_len ||
        !eapol_key_mic_check(key_ver(s), ev->frame, body + EAPOL_HDR_LEN, mic, s->kck, s->kck_len, s->akm)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: MIC check failed len %u cipher 0x%x pmk %u", body, s->pairwise_cipher,
               s->pmk_len);
      // Tells the entry point how the frame ended. Neither the state nor keys_pending is touched,
      // so a good retransmission can still complete the handshake.
      ev->event = SUPPL_EV_MIC_FAILURE;
      memset(mic, 0, sizeof mic);
      return;
    }
    memset(mic, 0, sizeof mic);
  }
  wlan_buf_desc* b = nullptr;
  uint8_t* pos = nullptr;
  if (_suppl_get_buf(ev, &b, &pos) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no buffer for a reply");
    ev->event = SUPPL_EV_NO_BUFFER;
    return;
  }
  uint32_t len = 0;
  eapol_key_reply_build(ev, pos, &len);
  const uint32_t r = sign_and_send(ev, b, pos, len);
  if (r) {
    // The state and keys_pending are left alone on a failed send, so keys from a frame that was
    // not answered are not installed and a retransmission is processed afresh.
    ev->event = r;
    return;
  }
  s->countermeasures = 0;
  if (ev->event == SUPPL_EV_MIC_FAILURE) {
    const uint32_t now = cmnos_get_time_ms();
    // Zero means no earlier failure is on record. The first failure, or one outside the window,
    // only stores its time; a second one inside it starts countermeasures. The unsigned
    // subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x100 it gives 0x200, or 512 ms.
    if (s->last_mic_failure_ms == 0 || now - s->last_mic_failure_ms > SUPPL_MIC_FAILURE_WINDOW_MS) {
      s->last_mic_failure_ms = now;
      return;
    }
    s->last_mic_failure_ms = 0;
    s->countermeasures = 1;
    suppl_arm_countermeasure();
    return;
  }
  stop_timer(&s->hs_timer);
  // Only marks the keys; the entry point commits them after this handler returns. It assigns
  // rather than adds, so the set is exactly what this frame carried.
  s->keys_pending = s->keys_in_frame;
  // An RSN message 3 brings the group key along and completes the handshake. In WPA the group key
  // comes in a separate group message 1, so the session waits for that.
  s->state = (s->keys_in_frame & SUPPL_KEY_GTK) ? SUPPL_ST_DONE : SUPPL_ST_WAIT_GTK;
}

void suppl_on_timeout(suppl_event* ev) {
  suppl_session* s = ev->session;
  uint32_t stage = 0;
  if (s->role == SUPPL_ROLE_SUPPLICANT)
    stage = s->state == SUPPL_ST_WAIT_M1 ? 2 : s->state == SUPPL_ST_WAIT_M3 ? 3 : s->state == SUPPL_ST_WAIT_GTK ? 4 : 0;
  WLAN_MSG(MSG_LEGACY_ERROR, "suppl: handshake timeout, stage %u", stage);
  // The report must precede suppl_host_status, which for a timeout event stops the session at once
  // and clears the peer and address passed here. Stage 2, 3 or 4 names the wait that expired, and
  // 0 any other case.
  s->status_cb(s->peer, s->peer_addr, nullptr, stage);
  suppl_host_status(ev);
}

void suppl_host_status(suppl_event* ev) {
  suppl_session* s = ev->session;
  if (!s->in_use) return;
  const uint8_t both = SUPPL_KEY_PTK | SUPPL_KEY_GTK;
  // Deletion is delayed only for a host status with a non-zero arg while both the pairwise and the
  // group key are installed; other cases stop the session immediately. During the delay the
  // session keeps answering frames.
  if ((s->keys_installed & both) == both && (s->del_flags & SUPPL_DEL_INIT) && ev->event == SUPPL_EV_HOST_STATUS &&
      ev->arg) {
    // A repeated host status does not restart the delay, so the first one fixes when the session
    // goes.
    if (!(s->del_flags & SUPPL_DEL_ARMED)) {
      s->del_flags |= SUPPL_DEL_ARMED;
      // arg is in milliseconds and the timer takes microseconds. The cast comes before the
      // multiplication because 5,000,000 ms already gives 5,000,000,000, more than 32 bits hold.
      cmnos_timer_arm(&s->del_timer, (uint64_t)ev->arg * 1000, 0);
    }
    return;
  }
  suppl_session_stop(s);
}

void suppl_arm_countermeasure(void) {
  // Stopped first so that the timer, which outlives sessions, is not armed twice.
  stop_timer(&g_suppl_cm_timer);
  cmnos_timer_arm(&g_suppl_cm_timer, SUPPL_CM_FIRST_US, 0);
}

void suppl_random(uint8_t* buf, uint32_t len) {
  if (PrngML_getdata(buf, len) != PRNGML_ERROR_NONE) WLAN_MSG(MSG_LEGACY_ERROR, "suppl: random source failed");
}

// ---- keys -------------------------------------------------------------------------------

void suppl_commit_keys(suppl_session* s) {
  // Installing a key again would reset its packet number, so a repeated message 3 must not do it.
  // If PTK and GTK are pending, both are installed and the GTK is unchanged, fresh is 0 and
  // nothing is handed on. With a new GTK, only its bit comes back.
  uint8_t fresh = (uint8_t)(s->keys_pending & ~s->keys_installed);
  // A group rekey brings another key or index: that one is installed too;
  // only the key already in place is never installed again.
  if ((s->keys_pending & s->keys_installed & SUPPL_KEY_GTK) &&
      (s->gtk_key_id != s->gtk_installed_id || memcmp(s->gtk, s->gtk_installed, sizeof s->gtk) != 0))
    fresh |= SUPPL_KEY_GTK;
  // Narrowed before the helpers run, because suppl_store_key_material and suppl_install_keys take
  // their work from keys_pending.
  s->keys_pending = fresh;
  if (!fresh) return;
  suppl_store_key_material(s);
  s->keys_installed |= fresh;
  if (fresh & SUPPL_KEY_GTK) {
    // The copy and its index are what the next group key is compared with. They are updated only
    // when a group key really goes out, or a later rekey could be mistaken for a repeat.
    memcpy(s->gtk_installed, s->gtk, sizeof s->gtk);
    s->gtk_installed_id = s->gtk_key_id;
  }
  suppl_install_keys(s);
  s->keys_pending = 0;
}

void suppl_store_key_material(suppl_session* s) {
  // The KCK, KEK and replay counter are handed over when a pairwise or group key is new, not for
  // an IGTK alone. FILS sessions keep their KCK and KEK in the FILS area, hence the separate call.
  if (!(s->keys_pending & (SUPPL_KEY_PTK | SUPPL_KEY_GTK))) return;
  if (s->akm & (WPA_KEY_MGMT_FILS_SHA256 | WPA_KEY_MGMT_FILS_SHA384)) {
    wlan_mlme_store_key_matarial_mt(vdev_of(s), s->peer_addr, s->mode.fils.kck, 24, s->mode.fils.kek,
                                    s->mode.fils.kek_len, s->replay_counter);
    return;
  }
  wlan_mlme_store_key_matarial_mt(vdev_of(s), s->peer_addr, s->kck, s->kck_len, s->kek, s->kek_len,
                                  s->replay_counter);
}

namespace {
// TKIP keys carry their two MIC keys in the other order.
void swap_mic_keys(uint8_t* key) {
  // Needs a 32-byte key: bytes 0 to 15 stay, while bytes 16 to 23 and 24 to 31 change places.
  // Applying it twice restores the original order, so it must run exactly once per key block.
  uint8_t t[8];
  memcpy(t, key + 16, 8);
  memcpy(key + 16, key + 24, 8);
  memcpy(key + 24, t, 8);
}
void post_block(const suppl_session* s, suppl_key_block* k) {
  // The block is cleared as soon as the post returns, and the caller reuses the same stack
  // variable for its next key, so nothing may depend on this memory afterwards.
  wlan_mlme_post_peer_data_mt(vdev_of(s), s->peer_addr, k, sizeof *k);
  memset(k, 0, sizeof *k);
}
}  // namespace

void suppl_install_keys(suppl_session* s) {
  // One block serves up to three keys in turn, pairwise, group, then IGTK. It is zeroed before
  // each so that no length, sequence or key bytes of one key carry over into the next.
  suppl_key_block k;
  if (s->keys_pending & SUPPL_KEY_PTK) {
    memset(&k, 0, sizeof k);
    k.key_index = 0;
    k.group = 0;
    memcpy(k.seq, s->replay_counter, 8);
    k.cipher = s->pairwise_cipher;
    k.key_len = (uint8_t)wpa_cipher_key_len(s->pairwise_cipher);
    // tk_len is capped at the size of the block's key field, so a longer TK cannot overrun the
    // block.
    memcpy(k.key, s->tk, s->tk_len <= sizeof k.key ? s->tk_len : sizeof k.key);
    if (s->pairwise_cipher == WPA_CIPHER_TKIP) swap_mic_keys(k.key);
    post_block(s, &k);
  }
  if (s->keys_pending & SUPPL_KEY_GTK) {
    memset(&k, 0, sizeof k);
    k.key_index = s->gtk_key_id;
    k.group = 1;
    memcpy(k.seq, s->replay_counter, 8);
    k.cipher = s->group_cipher;
    k.key_len = (uint8_t)wpa_cipher_key_len(s->group_cipher);
    // A TKIP group key takes 32 bytes, a 16-byte key plus two 8-byte MIC keys, and GCMP-256 has a
    // 32-byte key.
    const bool wide = s->group_cipher == WPA_CIPHER_GCMP_256 || s->group_cipher == WPA_CIPHER_TKIP;
    memcpy(k.key, s->gtk, wide ? 32 : 16);
    if (s->group_cipher == WPA_CIPHER_TKIP) swap_mic_keys(k.key);
    post_block(s, &k);
  }
  // An IGTK is passed on only if the session negotiated a group management cipher; without one the
  // pending bit is simply dropped at the end.
  if ((s->keys_pending & SUPPL_KEY_IGTK) && s->group_mgmt_cipher) {
    memset(&k, 0, sizeof k);
    const uint16_t id = s->igtk_key_id;
    k.key_index = (id == 1024 || id == 1280) ? (uint32_t)SUPPL_KEY_INDEX_IGTK_NONE : (uint32_t)id;
    k.group = 1;
    // igtk_pn is indexed from id 4, so id 5 reads igtk_pn[1]. For other ids the sequence stays
    // zero from the memset, and the array is not read out of range.
    if (id == 4 || id == 5) memcpy(k.seq, s->igtk_pn[id - 4], 6);
    k.cipher = s->group_mgmt_cipher;
    k.key_len = (uint8_t)wpa_cipher_key_len(s->group_mgmt_cipher);
    memcpy(k.key, s->igtk, sizeof k.key);
    post_block(s, &k);
  }
  s->keys_pending = 0;
}

void suppl_status_cb(wlan_peer* peer, const uint8_t* peer_addr, void* key_block, uint32_t kind) {
  wlan_vdev* v = peer ? peer->vdev : nullptr;
  // Kinds 0, 2, 3 and 4 are the stages from suppl_on_timeout and report a failed handshake. Kind 1
  // carries a key block and needs a vdev that still knows the peer. The countermeasure kinds 5 and
  // 6 fall through to the default and have no effect here.
  switch (kind) {
    case 0:
    case 2:
    case 3:
    case 4:
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: handshake failed, kind %u", kind);
      wlan_mlme_set_stat_mt(v, peer_addr, SUPPL_STAT_HS_FAILED);
      break;
    case 1:
      if (v && key_block && wlan_vdev_find_peer(v, peer_addr)) {
        suppl_key_wipe(key_block, sizeof(suppl_key_block));
        wlan_suppl_install_key(v, key_block, sizeof(suppl_key_block));
      } else {
        WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no peer for a key");
      }
      break;
    default: break;
  }
}

void suppl_tx_complete(suppl_session* s, wlan_buf_desc*, uint32_t, uint32_t status) {
  // A completion can arrive after the session was stopped; the zeroed slot then has in_use at 0
  // and the completion is dropped.
  if (!s || !s->in_use) return;
  uint32_t code = 0;
  // The code depends on the state when the completion arrives, not when the frame was sent. Status
  // 3, for example, gives 3 in WAIT_M3 and 8 in WAIT_GTK; a combination with no code of its own
  // posts 0.
  switch (status) {
    case 0:
      code = s->state == SUPPL_ST_M1_RCVD ? 5 : 10;
      if (s->state != SUPPL_ST_M1_RCVD && s->peer && s->peer->wal) wal_peer_update_key_param(s->peer->wal);
      break;
    case 3: code = s->state == SUPPL_ST_WAIT_M3 ? 3 : s->state == SUPPL_ST_WAIT_GTK ? 8 : 0; break;
    case 1: code = s->state == SUPPL_ST_WAIT_M3 ? 4 : s->state == SUPPL_ST_WAIT_GTK ? 9 : 0; break;
    default: break;
  }
  post_code(s, code);
}

void suppl_dump_key(const char* title, uint32_t len, const uint8_t*) {
  // The title's address and the length only: the bytes themselves are never logged.
  WLAN_MSG(MSG_LEGACY_LOW, "suppl: key buffer 0x%x, %u bytes", (uint32_t)(uintptr_t)title, len);
}

// ---- sending ----------------------------------------------------------------------------

int _suppl_get_buf(suppl_event* ev, wlan_buf_desc** buf, uint8_t** pos) {
  A_ASSERT(ev && buf && pos);
  // pos points past room left for the Ethernet header, so the EAPOL frame is built in place and
  // _suppl_send_eapol fills in the header later. On success the caller holds the buffer and must
  // send or recycle it; on -1 neither output is written.
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(SUPPL_BUF_FLAGS, 0);
  if (!b) return -1;
  b->length = 0;
  // A taken buffer still holds its last frame's transmit word, which the
  // local data send reads as its flags: this frame has none.
  wal_tx_desc_set(b, 0);
  *buf = b;
  *pos = b->data + SUPPL_ETH_HDR_LEN;
  return 0;
}

int _suppl_send_eapol(suppl_event* ev, wlan_buf_desc* buf, uint32_t eapol_len) {
  A_ASSERT(ev);
  if (!buf) return 2;
  suppl_session* s = ev->session;
  s->build_eth_header(s, buf->data);
  // eapol_len counts the EAPOL frame alone. With the 14 header bytes, a 121-byte frame makes a
  // buffer length of 135.
  buf->length = (uint16_t)(eapol_len + SUPPL_ETH_HDR_LEN);
  wlan_vdev* v = vdev_of(s);
  const uint32_t rate = v && (v->state_flags & kVdevFlagRate) ? kRateFlagged : kRateDefault;
  const uint32_t retries = ev->event == SUPPL_EV_GTK_M1 ? kRetriesGroup : kRetriesPairwise;
  const int r = wlan_suppl_data_send(v, s->peer, SUPPL_TX_TID, buf, rate, retries, &g_suppl_txcomp);
  WLAN_MSG(MSG_LEGACY_MED, "suppl: EAPOL of %u bytes sent: %d", eapol_len, r);
  return r;
}

void suppl_eth_header(suppl_session* s, uint8_t* hdr) {
  memcpy(hdr, s->peer_addr, 6);
  memcpy(hdr + 6, s->own_addr, 6);
  hdr[12] = (uint8_t)(SUPPL_ETHERTYPE_EAPOL >> 8);
  hdr[13] = (uint8_t)SUPPL_ETHERTYPE_EAPOL;
}

void _form_80211_header(suppl_session* s, uint8_t* hdr) {
  // Writes 32 bytes, the 24-byte header and 8 bytes of kSnap, so hdr needs that much room. A
  // supplicant sends to the DS and an authenticator from it, which is why the third address, the
  // destination or the source, is the peer in the first case and the own address in the second.
  A_ASSERT(s);
  memset(hdr, 0, 24);
  hdr[0] = 0x08;
  hdr[1] = s->role == SUPPL_ROLE_SUPPLICANT ? 0x01 : 0x02;
  memcpy(hdr + 4, s->peer_addr, 6);
  memcpy(hdr + 10, s->own_addr, 6);
  memcpy(hdr + 16, s->role == SUPPL_ROLE_SUPPLICANT ? s->peer_addr : s->own_addr, 6);
  memcpy(hdr + 24, kSnap, sizeof kSnap);
}

// ---- CCKM -------------------------------------------------------------------------------

uint32_t _suppl_auth_init_cckm(suppl_ctx* ctx, const void* request, wlan_peer* peer) {
  const suppl_cckm_req* req = static_cast<const suppl_cckm_req*>(request);
  A_ASSERT(req && peer);
  A_ASSERT(req->role == SUPPL_ROLE_SUPPLICANT || req->role == SUPPL_ROLE_AUTHENTICATOR);
  // Runs before the null check on the address, which suppl_session_find tolerates. Refusals return
  // 255 and leave the slot untouched.
  if (suppl_session_find(ctx, req->peer_addr)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: a session for the peer exists");
    return 255;
  }
  if (!req->peer_addr || !req->krk || !req->btk || req->ssid_len > SUPPL_SSID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: start refused (ssid %u)", req->ssid_len);
    return 255;
  }
  suppl_session* s = suppl_session_alloc(ctx);
  // Asserts if the slot is held by another peer, since the lookup above only rules out a session
  // for this one.
  A_ASSERT(s);
  suppl_cckm_area* c = &s->mode.cckm;
  s->role = req->role;
  memcpy(s->peer_addr, req->peer_addr, 6);
  if (req->bssid) memcpy(s->target_bssid, req->bssid, 6);
  if (req->ssid) memcpy(s->ssid, req->ssid, req->ssid_len);
  s->ssid_len = req->ssid_len;
  s->protocol = req->protocol;
  s->pairwise_cipher = req->pairwise_cipher;
  s->group_cipher = req->group_cipher;
  s->group_mgmt_cipher = req->group_mgmt_cipher;
  s->akm = req->akm;
  // The element pointers are stored as they are, so the buffers behind them must stay valid while
  // the session uses them; krk and btk, by contrast, are copied. A null pointer always gets length
  // 0.
  c->assoc_ies = req->own_ie;
  c->assoc_ies_len = req->own_ie ? req->own_ie_len : 0;
  c->ap_rsn_ie = req->ap_rsn_ie;
  c->ap_rsn_ie_len = req->ap_rsn_ie ? req->ap_rsn_ie_len : 0;
  c->ap_wpa_ie = req->ap_wpa_ie;
  c->ap_wpa_ie_len = req->ap_wpa_ie ? req->ap_wpa_ie_len : 0;
  memcpy(c->krk, req->krk, sizeof c->krk);
  memcpy(c->btk, req->btk, sizeof c->btk);
  c->rn = 1;
  s->peer = peer;
  if (peer->vdev) memcpy(s->own_addr, peer->vdev->mac_addr, 6);
  s->status_cb = suppl_status_cb;
  WLAN_MSG(MSG_LEGACY_HIGH, "suppl: CCKM start ..%02x%02x pairwise 0x%x group 0x%x", s->peer_addr[4],
           s->peer_addr[5], s->pairwise_cipher, s->group_cipher);
  s->state = SUPPL_ST_WAIT_M1;
  suppl_ptk_layout(s);
  memset(s->gtk, 0, sizeof s->gtk);
  memset(s->igtk, 0, sizeof s->igtk);
  suppl_random(s->role == SUPPL_ROLE_SUPPLICANT ? s->snonce : s->anonce, SUPPL_NONCE_LEN);
  // Comes last because it works from the session set up above. The finished element is fetched
  // with suppl_get_cckm_ie.
  cckm_build_req_ie(s, req->timestamp);
  return 0;
}

const uint8_t* suppl_get_cckm_ie(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t* len) {
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: no session for the element");
    if (len) *len = 0;
    return nullptr;
  }
  // The pointer returned leads into the session, so it is valid only until the session is stopped
  // and its memory zeroed.
  if (len) *len = s->mode.cckm.req_ie_len;
  return s->mode.cckm.req_ie;
}

int suppl_cckm_resp(suppl_ctx* ctx, const uint8_t* ie, uint32_t len, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: response without a session");
    return (int)0x80000001u;
  }
  // A refused response leaves the state and the pending keys as they were.
  const int rc = cckm_process_resp_ie(s, ie, len, s->peer_addr);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: response refused %d", rc);
    return rc;
  }
  s->state = SUPPL_ST_DONE;
  // Only marks the pairwise key. The entry point commits it at the end of a later event for this
  // peer.
  s->keys_pending |= SUPPL_KEY_PTK;
  return 0;
}

// ---- FILS: response elements, association encryption, ERP attributes --------------------

namespace {
constexpr uint32_t kFilsMismatch = 0x8000000a, kFilsLenError = 32768, kFilsUnexpected = 8192;
constexpr uint32_t kFilsNonceUsed = 16;  // bytes of each nonce in the AAD
constexpr uint8_t kKdeId = 0xdd;
}  // namespace

uint32_t suppl_frmparse_fils_session(const uint8_t* elem, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS session element without a session");
    return kFilsMismatch;
  }
  // The length byte counts the extension id at elem[2] as well, so 9 means that id plus the 8-byte
  // session value starting at elem[3].
  if (!elem || elem[1] != 9 || memcmp(elem + 3, s->mode.fils.fils_session, 8) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS session element mismatch (length %u)", elem ? elem[1] : 0u);
    return kFilsMismatch;
  }
  return 0;
}

uint32_t suppl_parse_fils_key_confirm_ie(const uint8_t* elem, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key confirmation without a session");
    return kFilsMismatch;
  }
  suppl_fils_area* f = &s->mode.fils;
  // Takes off the extension id that the length byte includes: a length of 33 leaves a 32-byte
  // authenticator. A missing or empty element gives 0, which avoids an unsigned wrap.
  const uint32_t n = elem && elem[1] ? elem[1] - 1u : 0u;
  if (!elem || n != f->key_auth_len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key authenticator of %u bytes, %u expected", n, f->key_auth_len);
    return kFilsMismatch;
  }
  if (memcmp(elem + 3, f->key_auth, n) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key authenticator mismatch");
    suppl_key_wipe(const_cast<uint8_t*>(elem + 3), n);
    suppl_key_wipe(f->key_auth, n);
    return kFilsMismatch;
  }
  return 0;
}

uint32_t suppl_parse_fils_key_delivery_ie(const uint8_t* elem, uint32_t avail, uint32_t gk_len,
                                          const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key delivery without a session");
    return kFilsLenError;
  }
  const uint32_t body_len = elem && elem[1] ? elem[1] - 1u : 0u;
  // The 8 bytes required are the counter that precedes the first KDE. The length is checked
  // against avail before the body is read.
  if (!elem || body_len > avail || body_len < 8) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key delivery of %u bytes in %u", body_len, avail);
    return kFilsLenError;
  }
  const uint8_t* b = elem + 3;
  memcpy(s->replay_counter, b, 8);
  suppl_key_wipe(s->replay_counter, 8);
  // Walks KDEs of an 0xdd byte, a length and that many bytes. The header and then the body are
  // checked against body_len before they are used, so a KDE that claims too much ends the parse
  // with an error.
  for (uint32_t at = 8; at < body_len;) {
    const uint8_t* k = b + at;
    if (k[0] != kKdeId) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key delivery: element %u, not a KDE", k[0]);
      return kFilsUnexpected;
    }
    if (at + 2 > body_len || at + 2 + k[1] > body_len) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key delivery: KDE of %u bytes past the end", at + 2 < body_len ? k[1] : 0u);
      return kFilsLenError;
    }
    const uint32_t kl = k[1];
    // The length test comes first because the three OUI bytes and the data type at k[5] exist only
    // if the KDE has at least 4 bytes.
    const bool ieee = kl >= 4 && k[2] == 0x00 && k[3] == 0x0f && k[4] == 0xac;
    if (ieee && k[5] == 1) {
      // Six bytes precede the key: OUI, data type, key id and a reserved byte. A 16-byte key needs
      // a length of 22; it then fills k[8] to k[23], the last byte of the KDE.
      if (gk_len > sizeof s->gtk || kl < gk_len + 6) {
        WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS GTK KDE of %u bytes for a %u-byte key", kl, gk_len);
        return kFilsLenError;
      }
      s->gtk_key_id = k[6] & 3;
      // Clears the tail behind a shorter key. suppl_commit_keys compares the whole buffer with the
      // installed key, so leftovers would make an unchanged key look new.
      memset(s->gtk, 0, sizeof s->gtk);
      memcpy(s->gtk, k + 8, gk_len);
      WLAN_MSG(MSG_LEGACY_MED, "suppl: FILS GTK %u of %u bytes", s->gtk_key_id, gk_len);
      suppl_key_wipe(s->gtk, gk_len);
      s->keys_pending |= SUPPL_KEY_GTK;
    } else if (!(ieee && k[5] == 9)) {
      WLAN_MSG(MSG_LEGACY_MED, "suppl: FILS key delivery: KDE of %u bytes skipped", kl);
    }
    at += 2 + kl;
  }
  return 0;
}

int suppl_encrypt_reassoc_fils(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own_addr,
                               const uint8_t* ap_addr) {
  suppl_ctx* ctx = suppl_ctx_get();
  suppl_session* s = suppl_session_find(ctx, ap_addr);
  // pos must lie within the frame: what comes before it is authenticated only, and what follows is
  // encrypted.
  if (!s || !frame || pos < frame || pos > frame + frame_len || !ctx->scratch) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS request not encrypted: no session or no body");
    return -1;
  }
  const uint32_t pt_len = (uint32_t)(frame + frame_len - pos);
  // The plaintext holds host-configured elements: a request that would not
  // fit the 512-byte work area is refused, not sent in the clear.
  if (pt_len + AES_BLOCK_SIZE > SUPPL_SCRATCH_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS request of %u bytes after the session element: a frame was too long",
             pt_len);
    return -1;
  }
  suppl_fils_area* f = &s->mode.fils;
  // The order is part of the authentication: sender's address, receiver's address, sender's nonce,
  // receiver's nonce, then the clear part of the frame. The decrypting side must list the same
  // five, so changing one byte before pos after this call breaks the check at the peer.
  const uint8_t* addr[5] = {own_addr, ap_addr, s->snonce, s->anonce, frame};
  const uint32_t len[5] = {6, 6, kFilsNonceUsed, kFilsNonceUsed, (uint32_t)(pos - frame)};
  for (uint32_t i = 0; i < 5; ++i) WLAN_MSG(MSG_LEGACY_LOW, "suppl: FILS AAD %u: %u bytes", i, len[i]);
  if (aes_siv_encrypt(f->kek, f->kek_len, pos, pt_len, 5, addr, len, ctx->scratch) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS request encryption failed (kek %u)", f->kek_len);
    return -1;
  }
  // The result is AES_BLOCK_SIZE longer than the plaintext because AES-SIV puts its 16-byte tag in
  // front. The caller's buffer must have that much room beyond frame_len, and the caller must add
  // it to the frame length. 100 bytes of plaintext become 116.
  memcpy(pos, ctx->scratch, pt_len + AES_BLOCK_SIZE);
  suppl_key_wipe(ctx->scratch, pt_len + AES_BLOCK_SIZE);
  memset(ctx->scratch, 0, pt_len + AES_BLOCK_SIZE);
  return 0;
}

int suppl_decrypt_reassoc_fils(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own_addr,
                               const uint8_t* ap_addr) {
  suppl_ctx* ctx = suppl_ctx_get();
  suppl_session* s = suppl_session_find(ctx, ap_addr);
  if (!s || !frame || pos < frame || pos > frame + frame_len || !ctx->scratch) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS response not decrypted: no session or no body");
    return -1;
  }
  const uint32_t ct_len = (uint32_t)(frame + frame_len - pos);
  // The tag alone, with no plaintext behind it, is the shortest input accepted. The subtraction is
  // evaluated only after the first test has ruled out a wrap.
  if (ct_len < AES_BLOCK_SIZE || ct_len - AES_BLOCK_SIZE > SUPPL_SCRATCH_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS response with %u encrypted bytes refused", ct_len);
    return -1;
  }
  suppl_fils_area* f = &s->mode.fils;
  // Mirrors the request: the access point is the sender now, so its address and the ANonce come
  // first.
  const uint8_t* addr[5] = {ap_addr, own_addr, s->anonce, s->snonce, frame};
  const uint32_t len[5] = {6, 6, kFilsNonceUsed, kFilsNonceUsed, (uint32_t)(pos - frame)};
  if (aes_siv_decrypt(f->kek, f->kek_len, pos, ct_len, 5, addr, len, ctx->scratch) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS response decryption failed (%u bytes, kek %u)", ct_len, f->kek_len);
    for (uint32_t i = 0; i < 5; ++i) WLAN_MSG(MSG_LEGACY_LOW, "suppl: FILS AAD %u: %u bytes", i, len[i]);
    suppl_key_wipe(f->kek, f->kek_len);
    return -1;
  }
  // Copied back only after authentication succeeded, so a refused response leaves the frame as
  // received.
  memcpy(pos, ctx->scratch, ct_len - AES_BLOCK_SIZE);
  suppl_key_wipe(ctx->scratch, ct_len - AES_BLOCK_SIZE);
  memset(ctx->scratch, 0, ct_len - AES_BLOCK_SIZE);
  // Returns how many bytes the frame shrank, which the caller subtracts from its length: 116
  // encrypted bytes leave 100 at pos. Failures return -1.
  return AES_BLOCK_SIZE;
}

uint32_t suppl_eap_get_key(uint8_t* buf, uint32_t len, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAP key asked without a session");
    return 0;
  }
  suppl_fils_area* f = &s->mode.fils;
  // Asking for more than is stored copies nothing and returns the available length, so the caller
  // can retry with it. A smaller len gets the leading bytes of the key.
  if (len > f->erp_key_len) return f->erp_key_len;
  memcpy(buf, f->erp_key, len);
  return 0;
}

int erp_parse_tlvs(const uint8_t* pos, const uint8_t* end, erp_tlvs* out, int stop_at_keyname) {
  // The results point into the caller's buffer and are valid only as long as it is. Clearing out
  // first leaves absent attributes null, also for empty input, which returns 0.
  memset(out, 0, sizeof *out);
  while (pos && pos < end) {
    const uint8_t type = *pos;
    // These two types have no length byte: one type byte and 4 value bytes, hence the fixed step
    // of 5.
    if (type == 2 || type == 3) {  // TV: a 4-byte value
      if (end - pos < 5) return -1;
      pos += 5;
      continue;
    }
    const bool known = type == 1 || (type >= 4 && type <= 6) || (type >= 128 && type <= 132);
    const bool skip = type >= 133 && type <= 191;
    // A type outside the known and skippable ranges ends the parse as a success, keeping what was
    // found so far.
    if (!known && !skip) return 0;
    if (end - pos < 2) return skip ? -5 : -2;
    const uint8_t n = pos[1];
    // The value must fit in what remains after type and length: with 5 bytes left, a length of 3
    // is accepted and 4 is refused. Skippable types return -5 or -6 where known ones return -2 or
    // -3, so the caller can tell them apart.
    if (end - pos - 2 < n) return skip ? -6 : -3;
    const uint8_t* v = pos + 2;
    if (type == 4) {
      out->domain = v;
      out->domain_len = n;
    } else if (type == 1) {
      // A second keyname is an error, while a repeated domain simply replaces the earlier one.
      // With stop_at_keyname set the parse ends at the first keyname, so later attributes are
      // neither checked nor reported.
      if (out->keyname) return -4;
      out->keyname = v;
      out->keyname_len = n;
      if (stop_at_keyname) return 0;
    }
    pos += 2 + n;
  }
  return 0;
}
