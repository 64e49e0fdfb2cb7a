// The vdev WMI commands: one table of 36 rows, each naming its command's
// handler through dispatch_wlan_vdev_cmds, which first checks that the
// command names a configured, allocated vdev (the lifecycle handlers count
// their commands).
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
#include "resmgr/resmgr_api.h"
#include "resmgr/scan/scan_api.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/roam/wlan_roam_sm.h"
#include "wal/core/zn_wal_soc_dev.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev_cmd");

WLAN_BSS wlan_vdev_cmd_counts g_wlan_vdev_cmd_counts;

namespace {
constexpr uint32_t PHY_MODE_FIELD = 0x3f, PHY_MODE_MAX = 15;
constexpr uint32_t LOW_BAND_MAX_MHZ = 2999;
constexpr uint32_t VDEV_ID_NONE = 255;
constexpr uint32_t SSID_MAX = 32;
constexpr uint8_t CONN_BYTE_UP = 3;
constexpr uint32_t SCAN_FILTER_ALL = 8, SCAN_FILTER_SLOT_VDEV = 0;
constexpr uint32_t BEACON_REQUESTER_HOST = 0;
constexpr uint32_t TU_US = 1024;

// Host vdev type -> internal type (0xff: not supported).
constexpr uint8_t host_type_map[8] = {0xff, WLAN_VDEV_TYPE_AP, WLAN_VDEV_TYPE_STA, WLAN_VDEV_TYPE_IBSS,
                                      WLAN_VDEV_TYPE_MONITOR, WLAN_VDEV_TYPE_NAN, 0xff, WLAN_VDEV_TYPE_NDI};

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
  const uint32_t vdev_id = fx ? wmitlv_word(fx, WMI_VDEV_W_VDEV_ID) : VDEV_ID_NONE;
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
  const uint32_t host_type = wmitlv_word(fx, WMI_VDEV_CREATE_W_TYPE);
  const uint8_t type = host_type < sizeof host_type_map ? host_type_map[host_type] : 0xff;
  if (type == 0xff) {
    refuse(WMI_VDEV_CREATE_CMDID, v->id, REFUSE_HOST_TYPE);
    return;
  }
  uint8_t mac[6];
  wlan_put_le32(mac, wmitlv_word(fx, WMI_VDEV_CREATE_W_MAC_LO));
  const uint32_t hi = wmitlv_word(fx, WMI_VDEV_CREATE_W_MAC_HI);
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
  wlan_vdev_create(g_wlan_dev, v->id, type, (uint8_t)wmitlv_word(fx, WMI_VDEV_CREATE_W_SUBTYPE), mac);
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
  const uint32_t requestor = wmitlv_word(fx, WMI_VDEV_START_W_REQUESTOR_ID);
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
  const uint32_t phy_mode = wmitlv_word(ch, WMI_CHANNEL_W_INFO) & PHY_MODE_FIELD;
  if (phy_mode > PHY_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: start on phy mode %u refused", v->id, phy_mode);
    wlan_vdev_reject_vdev_start_request(v->id, restart);
    return;
  }
  // A vdev's channel becomes a home channel of its MAC, which serves two at
  // most: a start that would make a third is refused here.
  const uint16_t mhz = (uint16_t)wmitlv_word(ch, WMI_CHANNEL_W_MHZ);
  // 160 MHz and 80+80 MHz exist only above 2999 MHz.
  if ((phy_mode == RESMGR_PHY_MODE_WIDE_A || phy_mode == RESMGR_PHY_MODE_WIDE_B) && mhz <= LOW_BAND_MAX_MHZ) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: start on %u with phy mode %u refused", v->id, mhz, phy_mode);
    wlan_vdev_reject_vdev_start_request(v->id, restart);
    return;
  }
  // Vdevs sharing a channel share its virtual channel: their phy modes must merge.
  const wlan_dev* d = v->dev;
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* o = d->vdevs[i];
    if (!o || o == v || !wlan_vdev_in_use(o) || !(o->state_flags & WLAN_VDEV_ST_STARTED) || !o->chan ||
        o->chan->mhz != mhz || wlan_virtual_chan_phy_modes_merge(o->chan->phy_mode, phy_mode))
      continue;
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev start on %u: phy mode %u beside vdev %u's mode %u refused", mhz, phy_mode, o->id,
             o->chan->phy_mode);
    wlan_vdev_reject_vdev_start_request(v->id, restart);
    return;
  }
  // The wide modes' links on one frequency are told apart by their per-link
  // number (the second centre, else the first): one of another number is a
  // virtual channel, and so a home channel, of its own.
  const uint16_t c1 = (uint16_t)wmitlv_word(ch, WMI_CHANNEL_W_BAND_CENTER1),
                 c2 = (uint16_t)wmitlv_word(ch, WMI_CHANNEL_W_BAND_CENTER2);
  const uint16_t link_num = (phy_mode == RESMGR_PHY_MODE_WIDE_A || phy_mode == RESMGR_PHY_MODE_WIDE_B)
                                ? (c2 ? c2 : (c1 ? c1 : mhz))
                                : 0;
  if (v->type != WLAN_VDEV_TYPE_NDI && resmgr_get_ctxt() &&
      !resmgr_vcm_home_link_fits(resmgr_get_ctxt(), mhz, v->link, link_num)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: start on %u would be a third home channel of its MAC, refused", v->id, mhz);
    wlan_vdev_reject_vdev_start_request(v->id, restart);
    return;
  }
  if (!restart) ++g_wlan_vdev_cmd_counts.start;
  // The SSID, its length bounded.
  uint32_t ssid_len = wmitlv_word(fx, WMI_VDEV_START_W_SSID_LEN);
  if (ssid_len > SSID_MAX) ssid_len = SSID_MAX;
  v->ssid_len = ssid_len;
  memcpy(v->ssid, static_cast<const uint8_t*>(fx->ptr) + 4 * WMI_VDEV_START_W_SSID, SSID_MAX);
  if (ssid_len < SSID_MAX) memset(v->ssid + ssid_len, 0, SSID_MAX - ssid_len);
  const uint32_t flags = wmitlv_word(fx, WMI_VDEV_START_W_FLAGS);
  v->flags2 = (v->flags2 & ~(uint32_t)WLAN_VDEV_F2_SSID_HIDDEN) | ((flags & 1) ? (uint32_t)WLAN_VDEV_F2_SSID_HIDDEN : 0u);
  v->flags3 = (v->flags3 & ~(uint32_t)WLAN_VDEV_F3_FLAGS_BIT3) | ((flags & 8) ? (uint32_t)WLAN_VDEV_F3_FLAGS_BIT3 : 0u);
  v->pref_rx = (uint8_t)wmitlv_word(fx, WMI_VDEV_START_W_PREF_RX_STREAMS);
  v->pref_tx = (uint8_t)wmitlv_word(fx, WMI_VDEV_START_W_PREF_TX_STREAMS);
  // The channel and the hardware-ack flag.
  const wlan_vdev_chan_tlv c = {
      wmitlv_word(ch, WMI_CHANNEL_W_MHZ),          wmitlv_word(ch, WMI_CHANNEL_W_BAND_CENTER1),
      wmitlv_word(ch, WMI_CHANNEL_W_BAND_CENTER2), wmitlv_word(ch, WMI_CHANNEL_W_INFO),
      wmitlv_word(ch, WMI_CHANNEL_W_REG_INFO_1),   wmitlv_word(ch, WMI_CHANNEL_W_REG_INFO_2)};
  const uint32_t hw_ack = wmitlv_word(fx, WMI_VDEV_START_W_HW_ACK_DISABLED) != 0;
  if (restart)
    wlan_vdev_restart(v, requestor, hw_ack, &c);
  else
    wlan_vdev_start(v, requestor, hw_ack, &c);
  // The beacon interval.
  const uint16_t bi = (uint16_t)wmitlv_word(fx, WMI_VDEV_START_W_BCN_INTVAL);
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
  wlan_put_le32(bssid, wmitlv_word(fx, WMI_VDEV_UP_W_BSSID_LO));
  const uint32_t hi = wmitlv_word(fx, WMI_VDEV_UP_W_BSSID_HI);
  bssid[4] = (uint8_t)hi;
  bssid[5] = (uint8_t)(hi >> 8);
  ++g_wlan_vdev_cmd_counts.up;
  v->conn_byte = CONN_BYTE_UP;
  v->pending_resp = 0;
  ++v->up_cmds;
  wlan_vdev_up(v, wmitlv_word(fx, WMI_VDEV_UP_W_AID), bssid);
}

void wlan_vdev_dispatch_stop_cmd(wlan_vdev* v, void*, uint32_t) {
  ++g_wlan_vdev_cmd_counts.stop;
  // A station's roaming ends with the host's stop.
  if (v->type == WLAN_VDEV_TYPE_STA) wlan_roam_vdev_stop(v);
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
  wlan_vdev_set_param(v, wmitlv_word(fx, WMI_VDEV_SET_PARAM_W_PARAM_ID), wmitlv_word(fx, WMI_VDEV_SET_PARAM_W_VALUE));
}

void wlan_vdev_dispatch_beacon_rx_cmd(wlan_vdev* v, void*, uint32_t) {
  wlan_beacon_requester_update(v, BEACON_REQUESTER_HOST, 1);
}

void wlan_vdev_dispatch_tsf_tstamp_action_cmd(wlan_vdev* v, void* tlvs, uint32_t len) {
  wlan_vdev_tsf_tstamp_action(v, tlvs, len);
}

void wlan_vdev_dispatch_rc_param_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!(v->state_flags & WLAN_VDEV_ST_UP))
    wlan_rc_vdev_param(v, wmitlv_word(fx, WMI_VDEV_RC_PARAM_W_TYPE), wmitlv_word(fx, WMI_VDEV_RC_PARAM_W_MASK));
}

// The three times arrive in TU and are passed in microseconds.
void wlan_vdev_dispatch_quiet_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_quiet_ie_sta_set_quiet(
      v, wmitlv_word(fx, WMI_VDEV_QUIET_W_DURATION) * TU_US, wmitlv_word(fx, WMI_VDEV_QUIET_W_PERIOD) * TU_US,
      wmitlv_word(fx, WMI_VDEV_QUIET_W_OFFSET) * TU_US, wmitlv_word(fx, WMI_VDEV_QUIET_W_ENABLE) & 0xff);
}

// Trigger 1 starts and 2 resets the scan; enable 1 configures and 2 disables it.
void wlan_vdev_dispatch_spectral_enable_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wal_spectral_scan_enable(v->dev->wal_devs[v->mac_id < WAL_MAX_MACS ? v->mac_id : 0],
                           wmitlv_word(fx, WMI_VDEV_SPECTRAL_EN_W_TRIGGER),
                           wmitlv_word(fx, WMI_VDEV_SPECTRAL_EN_W_ENABLE));
}

void wlan_vdev_dispatch_stats_req_cmd(wlan_vdev* v, void*, uint32_t) {
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: statistics requested", v->id);
  wlan_stats_per_summary_event(v->id);
}

void wlan_vdev_dispatch_scan_chan_filter_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_scan_sch_update_chan_filter(wlan_scan_get_ctx(v->dev), SCAN_FILTER_SLOT_VDEV, SCAN_FILTER_ALL, 0,
                                   wmitlv_word(fx, WMI_VDEV_SCAN_FILTER_W_SET) != 0);
}

namespace {
// 0x5003 and 0x5004: the start and the restart.
void wlan_vdev_cmd_start(wlan_vdev* v, void* tlvs, uint32_t) { wlan_vdev_dispatch_start_cmd(v, tlvs, 0); }
void wlan_vdev_cmd_restart(wlan_vdev* v, void* tlvs, uint32_t) { wlan_vdev_dispatch_start_cmd(v, tlvs, 1); }

// 0x500e has no handler: it is only logged.
void wlan_vdev_cmd_log_only(wlan_vdev* v, void*, uint32_t) {
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: command %x", v->id, WMI_VDEV_500E_CMDID);
}

// 0x5016: the map of the vdev's lower-MAC pdev (every vdev of that MAC).
void wlan_vdev_cmd_dscp_tid_map(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wal_tx_dscp_map_cmd cmd;
  wal_pdev* pdev = v->wal ? wal_vdev_get_pdev(v->wal) : nullptr;
  if (fx && pdev && wlan_pdev_dscp_map_cmd_get(wmitlv_word(fx, WMI_VDEV_W_VDEV_ID), wmitlv_entry(tlvs, 1), &cmd))
    wal_tx_de_setup_dscp_mapping(pdev, &cmd);
}

// 0x501b: only a command with a payload restores the address.
void wlan_vdev_cmd_restore_mac_addr(wlan_vdev* v, void* tlvs, uint32_t len) {
  if (len) _wlan_vdev_set_restore_mac_addr(v, tlvs, len);
}

// A command for one vdev: refused unless the device is configured and the
// command names a vdev it may run on; the handler runs under the vdev lock.
void dispatch_wlan_vdev_cmds(uint32_t id, void* tlvs, uint32_t len, void (*handler)(wlan_vdev*, void*, uint32_t)) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!g_wlan_dev || !g_wlan_dev->vdev_count) {
    refuse(id, fx ? wmitlv_word(fx, WMI_VDEV_W_VDEV_ID) : VDEV_ID_NONE, REFUSE_UNCONFIGURED);
    return;
  }
  wlan_vdev_lock();
  if (wlan_vdev* v = wlan_vdev_cmd_valid(id, fx)) handler(v, tlvs, len);
  wlan_vdev_unlock();
}

// The table row of the command whose handler is `H`.
template <void (*H)(wlan_vdev*, void*, uint32_t)>
void wlan_vdev_cmd_row(void*, uint32_t id, void* tlvs, uint32_t len) {
  dispatch_wlan_vdev_cmds(id, tlvs, len, H);
}

constexpr wmi_dispatch_entry wlan_vdev_rows[] = {
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_create_cmd>, WMI_VDEV_CREATE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_delete_cmd>, WMI_VDEV_DELETE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_cmd_start>, WMI_VDEV_START_REQUEST_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_cmd_restart>, WMI_VDEV_RESTART_REQUEST_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_up_cmd>, WMI_VDEV_UP_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_stop_cmd>, WMI_VDEV_STOP_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_down_cmd>, WMI_VDEV_DOWN_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_set_param_cmd>, WMI_VDEV_SET_PARAM_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_install_key>, WMI_VDEV_INSTALL_KEY_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_spectral_enable_cmd>, WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0},
    {wlan_vdev_cmd_row<wal_spectral_scan_configure>, WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_set_keepalive_interval_cmd>, WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_get_keepalive_cmd>, WMI_VDEV_GET_KEEPALIVE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_keepalive_cmd>, WMI_VDEV_KEEPALIVE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_beacon_rx_cmd>, WMI_VDEV_BEACON_RX_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_wmmac_addts_cmd>, WMI_VDEV_WMMAC_ADDTS_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_wmmac_delts_cmd>, WMI_VDEV_WMMAC_DELTS_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_wmm_params_cmd>, WMI_VDEV_SET_WMM_PARAMS_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_cmd_log_only>, WMI_VDEV_500E_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_stats_req_cmd>, WMI_VDEV_REQUEST_STATS_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_tsf_tstamp_action_cmd>, WMI_VDEV_TSF_TSTAMP_ACTION_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_set_ie_cmd>, WMI_VDEV_SET_IE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_quiet_cmd>, WMI_VDEV_SET_QUIET_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_cmd_dscp_tid_map>, WMI_VDEV_SET_DSCP_TID_MAP_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_rc_param_cmd>, WMI_VDEV_RC_PARAM_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_scan_chan_filter_cmd>, WMI_VDEV_SCAN_CHAN_FILTER_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_encrypt_decrypt_data_cmd>, WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_wal_flags_cmd>, WMI_VDEV_WAL_FLAGS_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_pkt_filter_cmd>, WMI_VDEV_PKT_FILTER_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_cmd_restore_mac_addr>, WMI_VDEV_ADD_MAC_ADDR_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_rssi_monitor_cmd>, WMI_VDEV_RSSI_MONITOR_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_limit_offchan_cmd>, WMI_VDEV_LIMIT_OFFCHAN_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_custom_aggr_size_cmd>, WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_ac_limit_cmd>, WMI_VDEV_AC_LIMIT_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_get_mwscoex_state_cmd>, WMI_VDEV_GET_MWSCOEX_STATE_CMDID, 0},
    {wlan_vdev_cmd_row<wlan_vdev_dispatch_get_big_data>, WMI_VDEV_GET_BIG_DATA_CMDID, 0},
};
static_assert(sizeof wlan_vdev_rows / sizeof wlan_vdev_rows[0] == 36, "the vdev table has 36 rows");
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_vdev_dispatch_table = wmi_dispatch_table_of(wlan_vdev_rows, WMI_DISPATCH_THREAD_RX);

void wlan_vdev_internal_cmd(uint32_t cmd_id, void* tlvs, uint32_t arg) {
  if (cmd_id == WMI_VDEV_START_REQUEST_CMDID && g_wlan_dev) {
    const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
    if (wlan_vdev* v = fx ? wlan_vdev_find_vdev(g_wlan_dev, wmitlv_word(fx, WMI_VDEV_W_VDEV_ID)) : nullptr)
      v->own_start_answer = 1;
  }
  for (const wmi_dispatch_entry& r : wlan_vdev_rows) {
    if (r.cmd_id != cmd_id) continue;
    r.handler(nullptr, cmd_id, tlvs, arg);
    return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "vdev: internal command 0x%x has no handler", cmd_id);
}
