// The vdev WMI command dispatcher: one table of 36 rows, all naming
// dispatch_wlan_vdev_cmds, which checks that the command names a
// configured, allocated vdev, counts the lifecycle commands and fans out by
// command id.
//
// What the host may get wrong is refused here, before any handler runs,
// and never stops the firmware: a vdev id at or above the configured count
// or naming a free slot (or one whose delete is under way), a create for a
// busy slot or an unsupported host type, an up of a vdev that is not
// started or of a station without its BSS peer, a create with the all-zero
// address (its self peers could not hold it), and a delete of a vdev
// that is started or still has peers. A refused start or restart is
// answered with 0x5001 (status 0xFFFFFFFF); every other refusal is logged,
// since no error event is defined for it.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "nan/nan_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/interim.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/offload/offload_api.h"

CMNOS_ASSERT_FILE("wlan_vdev_cmd");

WLAN_BSS wlan_vdev_cmd_counts g_wlan_vdev_cmd_counts;

namespace {
constexpr uint32_t PHY_MODE_FIELD = 0x3f, PHY_MODE_MAX = 15;
constexpr uint32_t VDEV_ID_NONE = 255;
constexpr uint32_t SSID_MAX = 32;
constexpr uint8_t CONN_BYTE_UP = 3;
constexpr uint32_t SCAN_FILTER_ALL = 8;
constexpr uint32_t BEACON_REQUESTER_HOST = 0;
constexpr uint32_t TU_US = 1024;

// Start command words.
enum : uint32_t {
  ST_W_VDEV = 1, ST_W_REQUESTOR = 2, ST_W_BINTVAL = 3, ST_W_FLAGS = 5, ST_W_SSID_LEN = 6, ST_W_SSID = 7,
  ST_W_HW_ACK = 18, ST_W_PREF_RX = 19, ST_W_PREF_TX = 20,
};

// Host vdev type -> internal type (0xff: not supported).
constexpr uint8_t host_type_map[8] = {0xff, WLAN_VDEV_TYPE_AP, WLAN_VDEV_TYPE_STA, WLAN_VDEV_TYPE_IBSS,
                                      WLAN_VDEV_TYPE_MONITOR, WLAN_VDEV_TYPE_NAN, 0xff, WLAN_VDEV_TYPE_NDI};

constexpr wmi_dispatch_entry wlan_vdev_rows[] = {
    {dispatch_wlan_vdev_cmds, WMI_VDEV_CREATE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_DELETE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_START_REQUEST_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_RESTART_REQUEST_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_UP_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_STOP_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_DOWN_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_PARAM_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_INSTALL_KEY_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_GET_KEEPALIVE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_KEEPALIVE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_BEACON_RX_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_WMMAC_ADDTS_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_WMMAC_DELTS_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_WMM_PARAMS_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_500E_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_REQUEST_STATS_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_TSF_TSTAMP_ACTION_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_IE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_QUIET_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_DSCP_TID_MAP_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_RC_PARAM_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SCAN_CHAN_FILTER_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_WAL_FLAGS_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_PKT_FILTER_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_ADD_MAC_ADDR_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_RSSI_MONITOR_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_LIMIT_OFFCHAN_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_AC_LIMIT_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_GET_MWSCOEX_STATE_CMDID, 0},
    {dispatch_wlan_vdev_cmds, WMI_VDEV_GET_BIG_DATA_CMDID, 0},
};
static_assert(sizeof wlan_vdev_rows / sizeof wlan_vdev_rows[0] == 36, "the vdev table has 36 rows");

// Why a command was refused (logged).
enum : uint32_t {
  REFUSE_NO_FIXED = 1,
  REFUSE_NO_SLOT = 2,
  REFUSE_SLOT_BUSY = 3,
  REFUSE_NO_VDEV = 4,
  REFUSE_DELETING = 5,
  REFUSE_HOST_TYPE = 6,
  REFUSE_STARTED = 7,
  REFUSE_PEERS = 8,
  REFUSE_NO_CHANNEL = 9,
  REFUSE_RESTART_NO_BSS = 10,
  REFUSE_NOT_STARTED = 11,
  REFUSE_STA_NO_BSS = 12,
  REFUSE_UNCONFIGURED = 13,
  REFUSE_ZERO_MAC = 14,
};

bool is_start(uint32_t id) { return id == WMI_VDEV_START_REQUEST_CMDID || id == WMI_VDEV_RESTART_REQUEST_CMDID; }

// A refused command: a start or restart is answered, the others logged.
void refuse(uint32_t id, uint32_t vdev_id, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "vdev command %x for vdev %u refused: reason %u", id, vdev_id, why);
  if (is_start(id) && vdev_id != VDEV_ID_NONE)
    wlan_vdev_reject_vdev_start_request(vdev_id, id == WMI_VDEV_RESTART_REQUEST_CMDID ? 1 : 0);
}

// The vdev the command may run on, or null (refused and logged).
wlan_vdev* wlan_vdev_cmd_valid(uint32_t id, const wmitlv_array_entry* fx) {
  const uint32_t vdev_id = fx ? wmitlv_word(fx, 1) : VDEV_ID_NONE;
  if (!fx) {
    refuse(id, vdev_id, REFUSE_NO_FIXED);
    return nullptr;
  }
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, vdev_id);
  if (id == WMI_VDEV_CREATE_CMDID) {
    if (!v) refuse(id, vdev_id, REFUSE_NO_SLOT);
    else if (!wlan_vdev_is_free(v)) refuse(id, vdev_id, REFUSE_SLOT_BUSY);
    else return v;
    return nullptr;
  }
  if (!v || wlan_vdev_is_free(v)) {
    refuse(id, vdev_id, REFUSE_NO_VDEV);
    return nullptr;
  }
  if (v->flags2 & WLAN_VDEV_F2_DELETE_PENDING) {
    refuse(id, vdev_id, REFUSE_DELETING);
    return nullptr;
  }
  return v;
}

}  // namespace

void wlan_vdev_dispatch_create_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const uint32_t host_type = wmitlv_word(fx, 2);
  const uint8_t type = host_type < sizeof host_type_map ? host_type_map[host_type] : 0xff;
  if (type == 0xff) {
    refuse(WMI_VDEV_CREATE_CMDID, v->id, REFUSE_HOST_TYPE);
    return;
  }
  uint8_t mac[6];
  wlan_put_le32(mac, wmitlv_word(fx, 4));
  const uint32_t hi = wmitlv_word(fx, 5);
  mac[4] = (uint8_t)hi;
  mac[5] = (uint8_t)(hi >> 8);
  // The vdev's self peers take its address, and the all-zero address marks
  // a free peer-table row.
  static constexpr uint8_t zero[6] = {};
  if (memcmp(mac, zero, 6) == 0) {
    refuse(WMI_VDEV_CREATE_CMDID, v->id, REFUSE_ZERO_MAC);
    return;
  }
  ++g_wlan_vdev_cmd_counts.create;
  wlan_vdev_create(g_wlan_dev, v->id, type, (uint8_t)wmitlv_word(fx, 3), mac);
}

void wlan_vdev_dispatch_delete_cmd(wlan_vdev* v, void*, uint32_t) {
  // Deleting a started vdev would free its BSS peer while the vdev is up
  // or started; the host stops it first.
  if (v->state_flags & (WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED) || (v->flags2 & WLAN_VDEV_F2_STOP_PENDING)) {
    refuse(WMI_VDEV_DELETE_CMDID, v->id, REFUSE_STARTED);
    return;
  }
  if (wlan_vdev_has_live_peers(v)) {
    refuse(WMI_VDEV_DELETE_CMDID, v->id, REFUSE_PEERS);
    return;
  }
  ++g_wlan_vdev_cmd_counts.del;
  // An enabled NAN deletes its own vdev when it is disabled for the concurrency.
  if (v->type == WLAN_VDEV_TYPE_NAN && wlan_nan_is_enabled() && (v->dev->nan_concurrency & WLAN_DEV_NAN_CONCURRENCY)) {
    wlan_nan_disable_for_concurrency(WLAN_NAN_CONCURRENCY_REASON_DELETE);
    return;
  }
  wlan_vdev_delete(v);
}

void wlan_vdev_dispatch_start_cmd(wlan_vdev* v, void* tlvs, uint32_t restart) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* ch = wmitlv_struc(tlvs, 1);
  const uint32_t id = restart ? WMI_VDEV_RESTART_REQUEST_CMDID : WMI_VDEV_START_REQUEST_CMDID;
  const uint32_t requestor = wmitlv_word(fx, ST_W_REQUESTOR);
  if (!ch) {
    refuse(id, v->id, REFUSE_NO_CHANNEL);
    return;
  }
  // A restart of a station or access point needs its BSS peer.
  if (restart && (v->type == WLAN_VDEV_TYPE_STA || v->type == WLAN_VDEV_TYPE_AP) && !v->bss_peer) {
    refuse(id, v->id, REFUSE_RESTART_NO_BSS);
    return;
  }
  // A second station only where station-station concurrency is supported.
  if (requestor != WLAN_VDEV_REQUESTOR_RESTART && v->type == WLAN_VDEV_TYPE_STA && v->subtype == 0 &&
      !wal_soc_sta_sta_supported()) {
    for (uint32_t i = 0; i < g_wlan_dev->vdev_count; ++i) {
      const wlan_vdev* o = g_wlan_dev->vdevs[i];
      if (o != v && !wlan_vdev_is_free(o) && o->type == WLAN_VDEV_TYPE_STA && o->subtype == 0 &&
          (o->state_flags & WLAN_VDEV_ST_STARTED)) {
        WLAN_MSG(MSG_LEGACY_ERROR,
                 "Rejecting vdev_start request for vdev_id = %d from requestor_id = 0x%x. STA + STA not supported",
                 v->id, requestor);
        wlan_vdev_reject_vdev_start_request(v->id, restart);
        return;
      }
    }
  }
  // The PHY knows phy modes 0 to 15 (16 is its "no mode"): a start on any
  // other mode is refused here instead of reaching the PHY's assert.
  const uint32_t phy_mode = wmitlv_word(ch, 4) & PHY_MODE_FIELD;
  if (phy_mode > PHY_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: start on phy mode %u refused", v->id, phy_mode);
    wlan_vdev_reject_vdev_start_request(v->id, restart);
    return;
  }
  if (!restart) ++g_wlan_vdev_cmd_counts.start;
  // The SSID, its length bounded.
  uint32_t ssid_len = wmitlv_word(fx, ST_W_SSID_LEN);
  if (ssid_len > SSID_MAX) ssid_len = SSID_MAX;
  v->ssid_len = ssid_len;
  memcpy(v->ssid, static_cast<const uint8_t*>(fx->ptr) + 4 * ST_W_SSID, SSID_MAX);
  if (ssid_len < SSID_MAX) memset(v->ssid + ssid_len, 0, SSID_MAX - ssid_len);
  const uint32_t flags = wmitlv_word(fx, ST_W_FLAGS);
  v->flags2 = (v->flags2 & ~(uint32_t)WLAN_VDEV_F2_SSID_HIDDEN) | ((flags & 1) ? (uint32_t)WLAN_VDEV_F2_SSID_HIDDEN : 0u);
  v->flags3 = (v->flags3 & ~(uint32_t)WLAN_VDEV_F3_FLAGS_BIT3) | ((flags & 8) ? (uint32_t)WLAN_VDEV_F3_FLAGS_BIT3 : 0u);
  v->pref_rx = (uint8_t)wmitlv_word(fx, ST_W_PREF_RX);
  v->pref_tx = (uint8_t)wmitlv_word(fx, ST_W_PREF_TX);
  // The channel and the hardware-ack flag.
  const wlan_vdev_chan_tlv c = {wmitlv_word(ch, 1), wmitlv_word(ch, 2), wmitlv_word(ch, 3),
                                wmitlv_word(ch, 4), wmitlv_word(ch, 5), wmitlv_word(ch, 6)};
  const uint32_t hw_ack = wmitlv_word(fx, ST_W_HW_ACK) != 0;
  if (restart)
    wlan_vdev_restart(v, requestor, hw_ack, &c);
  else
    wlan_vdev_start(v, requestor, hw_ack, &c);
  // The beacon interval.
  const uint16_t bi = (uint16_t)wmitlv_word(fx, ST_W_BINTVAL);
  if (bi && v->type != WLAN_VDEV_TYPE_MONITOR) v->bintval = bi;
}

void wlan_vdev_dispatch_up_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!(v->state_flags & WLAN_VDEV_ST_STARTED)) {
    refuse(WMI_VDEV_UP_CMDID, v->id, REFUSE_NOT_STARTED);
    return;
  }
  if (v->type == WLAN_VDEV_TYPE_STA && !v->bss_peer) {
    refuse(WMI_VDEV_UP_CMDID, v->id, REFUSE_STA_NO_BSS);
    return;
  }
  uint8_t bssid[6];
  wlan_put_le32(bssid, wmitlv_word(fx, 3));
  const uint32_t hi = wmitlv_word(fx, 4);
  bssid[4] = (uint8_t)hi;
  bssid[5] = (uint8_t)(hi >> 8);
  ++g_wlan_vdev_cmd_counts.up;
  v->conn_byte = CONN_BYTE_UP;
  v->pending_resp = 0;
  ++v->up_cmds;
  wlan_vdev_up(v, wmitlv_word(fx, 2), bssid);
}

void wlan_vdev_dispatch_stop_cmd(wlan_vdev* v, void*, uint32_t) {
  ++g_wlan_vdev_cmd_counts.stop;
  wlan_unified_vdev_stop(v, 0);
}

void wlan_vdev_dispatch_down_cmd(wlan_vdev* v, void*, uint32_t) {
  ++g_wlan_vdev_cmd_counts.down;
  ++v->down_cmds;
  v->pending_resp = 0;
  v->flags2 = (v->flags2 | WLAN_VDEV_F2_HOST_DOWN) & ~WLAN_VDEV_F2_STOP_IN_PROGRESS;
  wlan_vdev_down(v);
}

void wlan_vdev_dispatch_set_param_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_vdev_set_param(v, wmitlv_word(fx, 2), wmitlv_word(fx, 3));
}

void wlan_vdev_dispatch_beacon_rx_cmd(wlan_vdev* v, void*, uint32_t) {
  wlan_beacon_requester_update(v, BEACON_REQUESTER_HOST, 1);
}

void wlan_vdev_dispatch_tsf_tstamp_action_cmd(wlan_vdev* v, void* tlvs, uint32_t len) {
  wlan_vdev_tsf_tstamp_action(v, tlvs, len);
}

void wlan_vdev_dispatch_rc_param_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!(v->state_flags & WLAN_VDEV_ST_UP)) wlan_rc_vdev_param(v, wmitlv_word(fx, 2), wmitlv_word(fx, 3));
}

// The three times arrive in TU and are passed in microseconds.
void wlan_vdev_dispatch_quiet_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_quiet_ie_sta_set_quiet(v, wmitlv_word(fx, 3) * TU_US, wmitlv_word(fx, 2) * TU_US, wmitlv_word(fx, 4) * TU_US,
                              wmitlv_word(fx, 5) & 0xff);
}

// Trigger 1 starts and 2 resets the scan; enable 1 configures and 2 disables it.
void wlan_vdev_dispatch_spectral_enable_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wal_spectral_scan_enable(v->dev->wal_devs[v->mac_id < WAL_MAX_MACS ? v->mac_id : 0], wmitlv_word(fx, 2),
                           wmitlv_word(fx, 3));
}

void wlan_vdev_dispatch_stats_req_cmd(wlan_vdev* v, void*, uint32_t) {
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: statistics requested", v->id);
  wlan_stats_per_summary_event(v->id);
}

void wlan_vdev_dispatch_scan_chan_filter_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_scan_sch_update_chan_filter(v, v->mac_id, SCAN_FILTER_ALL, wmitlv_word(fx, 2) != 0);
}

namespace {
// Commands with their handlers elsewhere, by id.
wlan_vdev_interim_cmd_fn other_handler(uint32_t id) {
  switch (id) {
    case WMI_VDEV_INSTALL_KEY_CMDID: return wlan_vdev_dispatch_install_key;
    case WMI_VDEV_WMMAC_ADDTS_CMDID: return wlan_vdev_dispatch_wmmac_addts_cmd;
    case WMI_VDEV_WMMAC_DELTS_CMDID: return wlan_vdev_dispatch_wmmac_delts_cmd;
    case WMI_VDEV_SET_WMM_PARAMS_CMDID: return wlan_vdev_dispatch_wmm_params_cmd;
    case WMI_VDEV_TSF_TSTAMP_ACTION_CMDID: return wlan_vdev_dispatch_tsf_tstamp_action_cmd;
    case WMI_VDEV_CREATE_CMDID: return wlan_vdev_dispatch_create_cmd;
    case WMI_VDEV_DELETE_CMDID: return wlan_vdev_dispatch_delete_cmd;
    case WMI_VDEV_UP_CMDID: return wlan_vdev_dispatch_up_cmd;
    case WMI_VDEV_STOP_CMDID: return wlan_vdev_dispatch_stop_cmd;
    case WMI_VDEV_DOWN_CMDID: return wlan_vdev_dispatch_down_cmd;
    case WMI_VDEV_SET_PARAM_CMDID: return wlan_vdev_dispatch_set_param_cmd;
    case WMI_VDEV_BEACON_RX_CMDID: return wlan_vdev_dispatch_beacon_rx_cmd;
    case WMI_VDEV_RC_PARAM_CMDID: return wlan_vdev_dispatch_rc_param_cmd;
    case WMI_VDEV_SET_QUIET_CMDID: return wlan_vdev_dispatch_quiet_cmd;
    case WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID: return wlan_vdev_dispatch_spectral_enable_cmd;
    case WMI_VDEV_REQUEST_STATS_CMDID: return wlan_vdev_dispatch_stats_req_cmd;
    case WMI_VDEV_SCAN_CHAN_FILTER_CMDID: return wlan_vdev_dispatch_scan_chan_filter_cmd;
    case WMI_VDEV_SET_IE_CMDID: return wlan_vdev_dispatch_set_ie_cmd;
    case WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID: return wlan_vdev_dispatch_custom_aggr_size_cmd;
    case WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID: return wlan_vdev_dispatch_encrypt_decrypt_data_cmd;
    case WMI_VDEV_WAL_FLAGS_CMDID: return wlan_vdev_dispatch_wal_flags_cmd;
    case WMI_VDEV_PKT_FILTER_CMDID: return wlan_vdev_dispatch_pkt_filter_cmd;
    case WMI_VDEV_LIMIT_OFFCHAN_CMDID: return wlan_vdev_dispatch_limit_offchan_cmd;
    case WMI_VDEV_AC_LIMIT_CMDID: return wlan_vdev_dispatch_ac_limit_cmd;
    case WMI_VDEV_GET_MWSCOEX_STATE_CMDID: return wlan_vdev_dispatch_get_mwscoex_state_cmd;
    case WMI_VDEV_GET_BIG_DATA_CMDID: return wlan_vdev_dispatch_get_big_data;
    case WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID: return wal_spectral_scan_configure;
    case WMI_VDEV_KEEPALIVE_CMDID: return wlan_vdev_dispatch_keepalive_cmd;
    case WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID: return wlan_vdev_dispatch_set_keepalive_interval_cmd;
    case WMI_VDEV_GET_KEEPALIVE_CMDID: return wlan_vdev_dispatch_get_keepalive_cmd;
    case WMI_VDEV_RSSI_MONITOR_CMDID: return wlan_vdev_dispatch_rssi_monitor_cmd;
    default: return nullptr;
  }
}

void dispatch(wlan_vdev* v, uint32_t id, void* tlvs, uint32_t len) {
  switch (id) {
    case WMI_VDEV_START_REQUEST_CMDID: wlan_vdev_dispatch_start_cmd(v, tlvs, 0); return;
    case WMI_VDEV_RESTART_REQUEST_CMDID: wlan_vdev_dispatch_start_cmd(v, tlvs, 1); return;
    case WMI_VDEV_500E_CMDID: WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: command %x", v->id, id); return;
    case WMI_VDEV_SET_DSCP_TID_MAP_CMDID: {
      // The map of the vdev's lower-MAC pdev (every vdev of that MAC).
      const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
      wal_tx_dscp_map_cmd cmd;
      wal_pdev* pdev = v->wal ? wal_vdev_get_pdev(v->wal) : nullptr;
      if (fx && pdev && wlan_pdev_dscp_map_cmd_get(wmitlv_word(fx, 1), wmitlv_entry(tlvs, 1), &cmd))
        wal_tx_de_setup_dscp_mapping(pdev, &cmd);
      (void)len;
      return;
    }
    case WMI_VDEV_ADD_MAC_ADDR_CMDID:
      if (len) _wlan_vdev_set_restore_mac_addr(v, tlvs, len);
      return;
    default:
      break;
  }
  if (wlan_vdev_interim_cmd_fn h = other_handler(id)) h(v, tlvs, len);
}
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_vdev_dispatch_table = wmi_dispatch_table_of(wlan_vdev_rows, WMI_DISPATCH_THREAD_RX);

void dispatch_wlan_vdev_cmds(void*, uint32_t id, void* tlvs, uint32_t len) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!g_wlan_dev || !g_wlan_dev->vdev_count) {
    refuse(id, fx ? wmitlv_word(fx, 1) : VDEV_ID_NONE, REFUSE_UNCONFIGURED);
    return;
  }
  wlan_vdev_lock();
  if (wlan_vdev* v = wlan_vdev_cmd_valid(id, fx)) dispatch(v, id, tlvs, len);
  wlan_vdev_unlock();
}
