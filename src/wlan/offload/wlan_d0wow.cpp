// D0 wake-on-WLAN event filter (wlan_d0wow.h).
//
// Enable: the diagnostic buffer is held, the hook goes in when at most one
// vdev is active and no MAC serves two home channels, and the link is
// suspended with the host left awake (the events the filter passes still
// reach it: HTC resumes the link for them). Disable: the link comes back,
// the host hears 0x13002, the hook
// goes and the diagnostic buffer is released. The hook absorbs the firmware
// notification 0x4005, debug messages 0x1d011 and, while an access point
// is active, the beacons and probe responses of 0x7001 (frame-control byte
// at payload offset 76).
#include "wlan/offload/wlan_d0wow.h"

#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"

namespace {

enum : uint32_t {
  D0WOW_ENABLE = 1u << 0,
  D0WOW_W_FLAGS = 1,  // the command's flag word
  TLV_HDR = 4,
  DIAG_HOLDER = 0,
  FW_NOTIFY_EVENTID = 0x4005,
  FC0_PROBE_RESP = 0x50, FC0_BEACON = 0x80,
};

struct d0wow_state {
  uint8_t on;
  uint8_t hook;
};
WLAN_BSS d0wow_state g_d0wow;

template <typename F>
uint32_t count_vdevs(F&& pred) {
  wlan_dev* d = g_wlan_dev;
  uint32_t n = 0;
  if (!d) return 0;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && pred(v)) ++n;
  }
  return n;
}

bool two_home_channels() {
  wlan_dev* d = g_wlan_dev;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!d || !rm) return false;
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
    wal_pdev* p = d->pdev[m] ? d->pdev[m]->wal : nullptr;
    if (!p || !resmgr_get_mac_instance(rm, p, RESMGR_INST_VCM)) continue;
    resmgr_home_chan h[RESMGR_MAX_HOME_CHANS];
    if (resmgr_get_home_channels(rm, p, h) > 1) return true;
  }
  return false;
}

// 0x13002: {hdr tag 326, 0}.
void send_disable_ack() {
  const uint32_t len = TLV_HDR + WMI_D0_WOW_DISABLE_ACK_LEN;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_SMALL, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "d0wow: no event for the disable answer");
    return;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), len};
  w.tlv(WMITLV_TAG_D0_WOW_DISABLE_ACK_EVENT, WMI_D0_WOW_DISABLE_ACK_LEN);
  w.u32(0);
  (void)wmi_event_send_or_free(ev, WMI_D0_WOW_DISABLE_ACK_EVENTID, len);
}

const uint32_t d0wow_desc[] = {
    WMITLV_ROW(WMI_D0_WOW_ENABLE_DISABLE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_D0_WOW_ENABLE_DISABLE_CMD, TLV_HDR + WMI_D0_WOW_CMD_LEN)),
};
const wmi_dispatch_entry d0wow_rows[] = {
    {_d0wow_wmi_cmd_handler, WMI_D0_WOW_ENABLE_DISABLE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table d0wow_dispatch_table =
    wmi_dispatch_table_of(d0wow_rows, WMI_DISPATCH_THREAD_RX, d0wow_desc);

}  // namespace

void wlan_d0wow_wmi_register(void) {
  g_d0wow = {};
  _WMI_RegisterDispatchTable(&d0wow_dispatch_table);
}

uint32_t wlan_d0wow_is_on(void) { return g_d0wow.on; }
uint32_t wlan_d0wow_hook_in(void) { return g_d0wow.hook; }

int wlan_d0wow_wmi_evt_hook(uint32_t event_id, wmi_event_buf* ev, uint32_t len) {
  if (event_id == FW_NOTIFY_EVENTID || event_id == WMI_DEBUG_MESG_EVENTID) return OFFLDMGR_HOOK_ABSORBED;
  if (event_id == WMI_MGMT_RX_EVENTID && ev && len > WLAN_MGMT_RX_EVT_HDR_BYTES) {
    const uint8_t fc0 = wmi_event_payload(ev)[WLAN_MGMT_RX_EVT_HDR_BYTES];
    if ((fc0 == FC0_PROBE_RESP || fc0 == FC0_BEACON) &&
        count_vdevs([](const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_AP; }) != 0)
      return OFFLDMGR_HOOK_ABSORBED;
  }
  return OFFLDMGR_HOOK_SEND;
}

void _d0wow_wmi_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (cmd_id != WMI_D0_WOW_ENABLE_DISABLE_CMDID || !e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "d0wow: command %#x refused", cmd_id);
    return;
  }
  const bool enable = (wmitlv_word(e, D0WOW_W_FLAGS) & D0WOW_ENABLE) != 0;
  if (enable) {
    if (g_d0wow.on) {
      WLAN_MSG(MSG_LEGACY_ERROR, "d0wow: enable while on, nothing changes");
      return;
    }
    wdiag_buf_mode_hold(DIAG_HOLDER);
    const uint32_t active = count_vdevs([](const wlan_vdev*) { return true; });
    if (active <= 1 && !two_home_channels()) {
      (void)_offldmgr_register_wmi_offload(WLAN_D0WOW_WMI_HOOK, wlan_d0wow_wmi_evt_hook, nullptr);
      g_d0wow.hook = 1;
    } else {
      WLAN_MSG(MSG_LEGACY_HIGH, "d0wow: %u active vdevs, no event filter", active);
    }
    // The bus may go to its low-power state, but the host stays in D0 and
    // must still hear every event the filter passes: the suspend is marked
    // as one that leaves the host awake, so that HTC brings the link back
    // for a message instead of completing it unsent as it does while the
    // host sleeps.
    htc_suspend_host_awake_next();
    hif_suspend_op(1, 0, 0);
    g_d0wow.on = 1;
    WLAN_MSG(MSG_LEGACY_HIGH, "d0wow: on, filter %u", g_d0wow.hook);
    return;
  }
  if (!g_d0wow.on) {
    WLAN_MSG(MSG_LEGACY_ERROR, "d0wow: disable while off, nothing changes");
    send_disable_ack();
    return;
  }
  // The link comes back first, so that the host hears the answer.
  hif_suspend_op(0, 0, 0);
  send_disable_ack();
  if (g_d0wow.hook) _offldmgr_deregister_wmi_offload(WLAN_D0WOW_WMI_HOOK);
  g_d0wow.hook = 0;
  wdiag_buf_mode_release(DIAG_HOLDER);
  g_d0wow.on = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "d0wow: off");
}
