// Connection-loss roam triggers: a deauthentication or disassociation from
// the access point is first offered to roaming, which tries a roam scan
// (trigger reason 13) before the loss is made final; the host hears of the
// frame (roam event reason 9) when that attempt ends without a handoff or
// at the handoff's end. The transmit path's peer STA kickout is offered
// the same way (trigger reason 15, once per connection): the event to the
// host is held while a roam scan or handoff runs and sent when it ends.
// Also the management-header fill of the frame builders. Everything runs
// on "WLAN RT".
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  SUBTYPE_DEAUTH = 0xc0,
  NOTIF_DEAUTH = 9, NOTIF_DISASSOC = 10,
  REASON_PREV_AUTH_INVALID = 2,
};
bool chan_bitmap_empty(const wlan_roam_vdev* r) {
  for (uint32_t w : r->chan_bitmap)
    if (w) return false;
  return true;
}
void forget(wlan_roam_vdev* r) {
  r->deauth_armed = 0;
  r->deauth_notif = 0;
}
}  // namespace

void wlan_mgmt_hdr_init(uint8_t* h, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3) {
  h[0] = fc0;
  h[1] = fc1;
  h[2] = h[3] = 0;
  if (a1) memcpy(h + 4, a1, 6);
  if (a2) memcpy(h + 10, a2, 6);
  if (a3) {
    memcpy(h + 16, a3, 6);
    h[22] = (uint8_t)seq_ctrl;
    h[23] = (uint8_t)(seq_ctrl >> 8);
  }
}

void wlan_roam_deauth_trigger_cmd(wlan_roam_vdev* r, uint32_t enable) {
  if (!r) return;
  r->deauth_enabled = enable;
  if (enable)
    (void)wlan_roam_deauth_trigger_arm(r);
  else
    forget(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: vdev %u deauthentication trigger %u armed %u", wlan_roam_vdev_id_of(r), enable, r->deauth_armed);
}

uint32_t wlan_roam_deauth_trigger_arm(wlan_roam_vdev* r) {
  if (!r || !r->deauth_enabled || r->deauth_armed) return 0;
  r->deauth_notif = 0;
  r->deauth_armed = 1;
  return 1;
}

void wlan_roam_deauth_trigger_disarm(wlan_roam_vdev* r) {
  if (r) forget(r);
}

void wlan_roam_deauth_trigger_report(wlan_roam_vdev* r) {
  if (!r) return;
  // The roam attempt ends here (the handoff's end report, or the end of a
  // roam scan that took a lost connection over): the vdev's pauses go back
  // to station power save.
  if (r->vdev) wlan_vdev_clear_roam_flag(r->vdev);
  if (!r->deauth_notif) return;
  (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_DEAUTH, r->deauth_notif, r->deauth_reason);
  forget(r);
}

int wlan_roam_handle_deauth_disassoc(wlan_vdev* v, uint32_t send_to_host, uint32_t subtype, uint32_t reason,
                                     const uint8_t* frame, uint32_t len) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  const uint8_t notif = (uint8_t)(subtype == SUBTYPE_DEAUTH ? NOTIF_DEAUTH : NOTIF_DISASSOC);
  const bool eligible = r && r->ho_initialised && r->deauth_armed && !(r->disabled_trigger_mask & (1u << WLAN_ROAM_TRIG_DEAUTH));
  if (!eligible) {
    if (send_to_host && v) (void)_wlan_roam_event_to_host_with_notif_params(v->id, WLAN_ROAM_EV_DEAUTH, notif, reason);
    return 0;
  }
  // The transmitter address sits in bytes 10-15 of the frame.
  if (frame && len >= 16 && reason == REASON_PREV_AUTH_INVALID && wlan_mlme_session_cap_bit4(v, frame + 10)) return 0;
  if (r->deauth_notif) {
    if (notif == NOTIF_DEAUTH && r->deauth_notif == NOTIF_DISASSOC) {
      r->deauth_notif = NOTIF_DEAUTH;
      r->deauth_reason = (uint8_t)reason;
    }
    return 1;
  }
  r->deauth_notif = notif;
  r->deauth_reason = (uint8_t)reason;
  if (r->module && r->module->ho.roaming == r) return 1;
  if (chan_bitmap_empty(r)) {
    forget(r);
    return 0;
  }
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) (void)wlan_roam_scan_abort(r);
  r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
  if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_LEARNED, WLAN_ROAM_TRIG_DEAUTH) != 0) {
    forget(r);
    return 0;
  }
  // Roaming, until the attempt ends: a pause of the vdev takes the lower MAC's.
  wlan_vdev_set_roam_flag(v);
  wlan_roam_send_notif_to_host(r, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: vdev %u takes over the frame (notification %u, reason %u)", wlan_roam_vdev_id_of(r), notif, reason);
  return 1;
}

// ---- the peer STA kickout ----

namespace {
// A kickout roaming held is being reported: the sender's question gets "send".
WLAN_BSS uint32_t g_kickout_reporting;
}  // namespace

int wlan_roam_sta_kickout_recv(void* p) {
  if (g_kickout_reporting) return 1;
  wlan_peer* peer = static_cast<wlan_peer*>(p);
  wlan_vdev* v = peer ? peer->vdev : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || peer->type != WLAN_PEER_TYPE_BSS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_STA_KICKOUT_RECV error");
    return 1;
  }
  const bool in_use = (r->ctrl & WLAN_ROAM_CTRL_IN_USE) != 0, running = (r->ctrl & WLAN_ROAM_CTRL_STARTED) != 0;
  const bool scanning = (r->scan_status & WLAN_ROAM_SS_RUNNING) != 0;
  const bool roaming = r->module && r->module->ho.roaming;
  int send = 1;
  if (in_use && running && (scanning || roaming)) {
    // Held until the roam scan or the handoff ends.
    r->ctrl |= WLAN_ROAM_CTRL_KICKOUT;
    send = 0;
  } else if ((r->ctrl & WLAN_ROAM_CTRL_LINK_UP) && !(r->disabled_trigger_mask & (1u << WLAN_ROAM_TRIG_KICKOUT)) &&
             !chan_bitmap_empty(r)) {
    r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
    if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_LEARNED, WLAN_ROAM_TRIG_KICKOUT) == 0) {
      // One kickout-triggered roam scan per connection.
      r->ctrl &= ~WLAN_ROAM_CTRL_LINK_UP;
      r->ctrl |= WLAN_ROAM_CTRL_KICKOUT;
      send = 0;
    }
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "ROAM_STA_KICKOUT_RECV in_use = %d, running = %d, scan_status = %d, roaming = %d, cur_rssi = -%d dBm "
              "send_to_host = %d",
              (int)in_use, (int)running, (int)scanning, (int)roaming,
              (int)wlan_roam_rssi_dbm_mag(wlan_scan_bcn_rssi(v) & 0xff), send);
  return send;
}

namespace {
// The peer STA-kickout event for the vdev's BSS peer; `held` marks one that
// roaming kept back, so that the sender's question is answered "send".
void kickout_event(wlan_roam_vdev* r, bool held) {
  wlan_vdev* v = r ? r->vdev : nullptr;
  wlan_peer* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
  if (!bss) return;
  wmi_peer_view view = {};
  view.peer = bss;
  memcpy(view.mac, bss->mac_addr, 6);
  view.has_vdev = 1;
  view.vdev_id = v->id;
  view.vdev_type = v->type;
  view.kind = bss->type;
  view.is_bss_peer = 1;
  if (held) g_kickout_reporting = 1;
  (void)_wmi_peer_sta_kickout_event(&view);
  g_kickout_reporting = 0;
}
}  // namespace

void wlan_roam_sta_kickout_event(wlan_roam_vdev* r) { kickout_event(r, false); }

void wlan_roam_kickout_send_pending(wlan_roam_vdev* r) {
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_KICKOUT)) return;
  r->ctrl &= ~WLAN_ROAM_CTRL_KICKOUT;
  kickout_event(r, true);
}
