// Device context: creation from the target capabilities, the hardware-mode
// table with its 240-byte PHY records (a wire format: the extended
// service-ready event sends them unchanged), the mode summary words, the
// WMI service bitmaps and the completion at WMI init (vdev slots, lower-MAC
// attach, band-to-MAC map).
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/power/wal/wal_power_debug.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/perf_stats.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/offload/offload_api.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_mawc.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "whal/whal_main.h"
#include <initializer_list>
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wal/core/wal_soc_dev_hw.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_soc_dev.h"

CMNOS_ASSERT_FILE("wlan_dev");

namespace {

constexpr uint8_t WLAN_BW_CODE_MAP[] = {3, 4, 5, 7, 5, 1, 2};
// A MAC's first channel before any host channel: 2412 MHz in 11g on a MAC
// that serves 2.4 GHz, else 5220 MHz in 11a, the whole channel centred on
// the primary, and the two bytes that follow the mode (the power and
// antenna-gain bytes the channel's power limits are taken from).
enum : uint32_t {
  WLAN_INIT_CHAN_2G_MHZ = 2412, WLAN_INIT_CHAN_5G_MHZ = 5220,
  WLAN_INIT_CHAN_2G_PHY_MODE = 1, WLAN_INIT_CHAN_5G_PHY_MODE = 0,
};
constexpr uint8_t WLAN_INIT_CHAN_REG_INFO[2] = {5, 10};
// The early hardware versions that do not announce service 114.
enum : uint32_t {
  WLAN_HW_VERSION_EARLY_A = 0x40000000,
  WLAN_HW_VERSION_EARLY_B = 0x40010000,
  WLAN_HW_VERSION_EARLY_C = 0x40010002,
};

uint32_t get(const uint8_t* r, uint32_t off) { return wlan_get_le32(r + off); }

}  // namespace

namespace {
const wmi_dev_info* wlan_dev_wmi_info_get(void* device) {
  wlan_dev* d = device ? (wlan_dev*)device : g_wlan_dev;
  return d ? &d->wmi_info : nullptr;
}
uint32_t wlan_dev_vdev_bitmap_words(void* device) {
  wlan_dev* d = device ? (wlan_dev*)device : g_wlan_dev;
  return d && d->vdev_bitmap_words ? d->vdev_bitmap_words : 1;
}
int wlan_dev_events_suppressed(void) { return wal_soc_events_suppressed(); }
// The local-frame sends the resource manager's channel manager uses.
constexpr wlan_resmgr_mgmt_ops wlan_dev_resmgr_mgmt_ops = {.send_cts2self = wlan_mgmt_send_cts2self,
                                                           .local_send = wlan_mgmt_local_send,
                                                           .local_send_by_pmac = _wlan_mgmt_local_send_by_pmac};
// The beacon-miss offload a scan switches off and on around its visits.
void wlan_dev_swbmiss_enable(wlan_vdev* v, uint32_t module_id) {
  if (v && v->bmiss) wlan_swbmiss_enable(v->bmiss, module_id);
}
// Roaming's requester of the beacon-RSSI monitor.
WLAN_BSS wlan_scan_brssi_cb g_roam_brssi_cb;
void roam_brssi_notice(void*, const brssi_mon_event* ev) {
  if (ev && g_roam_brssi_cb) g_roam_brssi_cb(ev->vdev, ev->kind);
}
int roam_brssi_add(wlan_vdev* v, uint32_t flags, uint32_t low, uint32_t high, wlan_scan_brssi_cb cb) {
  g_roam_brssi_cb = cb;
  const brssi_mon_request req = {flags, 0, low, high};
  return brssi_mon_add_requester(BRSSI_MON_REQ_ROAM, v, &req, roam_brssi_notice, nullptr);
}
void roam_brssi_remove(wlan_vdev* v) {
  brssi_mon_remove_requester(BRSSI_MON_REQ_ROAM, v, BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH);
}
// Roaming's idle-trigger requester.
WLAN_BSS wlan_scan_brssi_cb g_roam_idle_brssi_cb;
void roam_idle_brssi_notice(void*, const brssi_mon_event* ev) {
  if (ev && g_roam_idle_brssi_cb) g_roam_idle_brssi_cb(ev->vdev, ev->kind);
}
int roam_idle_brssi_add(wlan_vdev* v, uint32_t flags, uint32_t thresh, wlan_scan_brssi_cb cb) {
  g_roam_idle_brssi_cb = cb;
  const brssi_mon_request req = {flags, 0, thresh, thresh};
  return brssi_mon_add_requester(BRSSI_MON_REQ_ROAM_5, v, &req, roam_idle_brssi_notice, nullptr);
}
void roam_idle_brssi_remove(wlan_vdev* v) {
  brssi_mon_remove_requester(BRSSI_MON_REQ_ROAM_5, v, BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH);
}
// Roaming's client of the vdev's traffic monitor.
uint32_t roam_traffic_register(wlan_vdev* v, uint32_t client_id, wlan_scan_traffic_cb cb, uint32_t arg,
                               uint32_t rx_thresh, uint32_t tx_thresh) {
  return v ? wlan_traffic_mon_vdev_register(client_id, cb, arg, rx_thresh, tx_thresh, v->traffic_mon) : 1u;
}
void roam_traffic_deregister(wlan_vdev* v, uint32_t client_id, wlan_scan_traffic_cb cb) {
  if (v && v->traffic_mon) wlan_traffic_mon_vdev_deregister(client_id, cb, v->traffic_mon);
}
// The scan offloads' and roaming's view of the device: the sensor relay, the beacon RSSI,
// roaming's monitor requesters, the register dump and the preferred channel list.
constexpr wlan_scan_dev_ops wlan_dev_scan_ops = {.mawc_register = wlan_mawc_register_client,
                                                 .mawc_deregister = wlan_mawc_deregister_client,
                                                 .bcn_rssi = brssi_mon_get_bcn_rssi,
                                                 .brssi_roam_add = roam_brssi_add,
                                                 .brssi_roam_remove = roam_brssi_remove,
                                                 .brssi_idle_add = roam_idle_brssi_add,
                                                 .brssi_idle_remove = roam_idle_brssi_remove,
                                                 .traffic_register = roam_traffic_register,
                                                 .traffic_deregister = roam_traffic_deregister,
                                                 .pdev_reg_dump = wlan_pdev_reg_dump,
                                                 .pcl_is_chan_in_group = wlan_pdev_pcl_is_chan_in_group};
constexpr wlan_resmgr_bmiss_ops wlan_dev_resmgr_bmiss_ops = {.enable_all_sta = wlan_vdev_swbmiss_enable_all_sta,
                                                             .enable = wlan_dev_swbmiss_enable};
// The absences a scan announces for the group owners and access points it leaves.
constexpr wlan_resmgr_absence_ops wlan_dev_resmgr_absence_ops = {.go_one_shot_noa = p2p_go_schedule_one_shot_noa,
                                                                 .ap_schedule_quiet = wlan_quiet_ie_schedule_quiet};
// The P2P contexts pause their vdev for pause module 27.
void wlan_dev_p2p_swbmiss(wlan_vdev* v, uint32_t enable, uint32_t module) {
  if (!v || !v->bmiss) return;
  if (enable)
    wlan_swbmiss_enable(v->bmiss, module);
  else
    wlan_swbmiss_disable(v->bmiss, module);
}
constexpr p2p_dev_ops wlan_dev_p2p_ops = {
    .pause = wlan_vdev_pause, .unpause = wlan_vdev_unpause, .swbmiss = wlan_dev_p2p_swbmiss};
// The access point's quiet periods pause the vdev (module 17).
constexpr wlan_quiet_ie_ap_dev_ops wlan_dev_quiet_ap_ops = {.pause = wlan_vdev_pause, .unpause = wlan_vdev_unpause};
// The connection engine's frames, sent on the MAC that serves their channel.
int wlan_dev_conn_send_by_mac(wlan_vdev* v, wlan_peer* p, uint32_t tid, wlan_buf_desc* b, uint32_t rate, void* ctx,
                              uint32_t mac) {
  wal_pdev* pdev = g_wlan_dev && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
  if (!pdev) {
    wlan_buf_recycle_buffers(b);
    return -1;
  }
  return _wlan_mgmt_local_send_by_pmac(v, p, tid, b, rate, ctx, pdev);
}
// The MLME's internal peer commands go through the host's peer dispatcher;
// of its device-wide commands only the pdev parameter is the device's.
void wlan_dev_mlme_peer_cmd(uint32_t cmd_id, void* tlvs, uint32_t arg) { wlan_peer_internal_cmd(cmd_id, tlvs, arg); }
void wlan_dev_mlme_pdev_cmd(uint32_t cmd_id, void* tlvs, uint32_t arg) {
  if (cmd_id == WLAN_MLME_GTK_OFFLOAD_CMDID) {
    _gtk_offload_dispatch_wmi_cmd(nullptr, cmd_id, tlvs, arg);
    return;
  }
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (cmd_id != WMI_PDEV_SET_PARAM_CMDID || !e || !g_wlan_dev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "device: internal command 0x%x not run", cmd_id);
    return;
  }
  wlan_pdev_set_param(g_wlan_dev, wmitlv_word(e, WMI_PDEV_W_PDEV_ID), wmitlv_word(e, WMI_PDEV_SET_PARAM_W_PARAM_ID),
                      wmitlv_word(e, WMI_PDEV_SET_PARAM_W_VALUE));
}
constexpr wlan_mlme_cmd_ops wlan_dev_mlme_cmd_ops = {.vdev_cmd = wlan_vdev_internal_cmd,
                                                     .peer_cmd = wlan_dev_mlme_peer_cmd,
                                                     .pdev_cmd = wlan_dev_mlme_pdev_cmd};
// The neighbor-report offload's beacon-RSSI requester and beacon-miss
// notification: the monitor's and the miss offload's events go to it.
void wlan_dev_nbr_rssi_cb(void*, const brssi_mon_event* ev) {
  if (ev) wlan_11k_offload_rssi_event(ev->vdev, ev->kind);
}
int wlan_dev_nbr_rssi_add(wlan_vdev* v, uint32_t kinds, uint32_t low, uint32_t high) {
  const brssi_mon_request r = {kinds, 0, low, high};
  return brssi_mon_add_requester(BRSSI_MON_REQ_11K, v, &r, wlan_dev_nbr_rssi_cb, nullptr);
}
void wlan_dev_nbr_rssi_remove(wlan_vdev* v, uint32_t kinds) { brssi_mon_remove_requester(BRSSI_MON_REQ_11K, v, kinds); }
void wlan_dev_nbr_bmiss_cb(void* ctx, const wlan_bmiss_report*) { wlan_11k_offload_trigger(static_cast<wlan_vdev*>(ctx)); }
void wlan_dev_nbr_bmiss_notif(wlan_vdev* v, uint32_t on) {
  if (!v || !v->bmiss) return;
  if (on)
    (void)wlan_bmiss_offload_register_notif_handler(v->bmiss, wlan_dev_nbr_bmiss_cb, v, 1);
  else
    wlan_bmiss_offload_unregister_notif_handler(v->bmiss, wlan_dev_nbr_bmiss_cb, v);
}
void wlan_dev_hwbmiss_reenable(wlan_vdev* v) {
  if (v && v->bmiss) wlan_hwbmiss_reenable(v->bmiss);
}
constexpr wlan_conn_mgmt_ops wlan_dev_conn_mgmt_ops = {.send_by_mac = wlan_dev_conn_send_by_mac,
                                                       .local_send = wlan_mgmt_local_send,
                                                       .nbr_rssi_add = wlan_dev_nbr_rssi_add,
                                                       .nbr_rssi_remove = wlan_dev_nbr_rssi_remove,
                                                       .nbr_bmiss_notif = wlan_dev_nbr_bmiss_notif,
                                                       .hwbmiss_reenable = wlan_dev_hwbmiss_reenable,
                                                       .send_rmc_ldr_inform = wlan_mgmt_send_rmc_ldr_inform};
// The vdev layer's internal commands for the scan's latency limits, and the vdev pause, mandatory
// elements and parameters for the modules below.
constexpr wlan_resmgr_vdev_ops wlan_dev_resmgr_vdev_ops = {.limit_offchan_cmd = wlan_vdev_dispatch_limit_offchan_cmd,
                                                            .pause = wlan_vdev_pause,
                                                            .unpause = wlan_vdev_unpause,
                                                            .update_req_bitmap = wlan_vdev_update_req_bitmap,
                                                            .set_mandatory_ie = wlan_vdev_set_mandatory_ie,
                                                            .extract_mandatory_ies = wlan_vdev_extract_mandatory_ies,
                                                            .extract_optional_vendor_ies =
                                                                wlan_vdev_extract_optional_vendor_ies,
                                                            .set_param = wlan_vdev_set_param};
// The device's steps of the DBS manager's hardware-mode switch.
void wlan_dev_populate_band_to_mac(wlan_dev* d, uint32_t mode) { wlan_populate_band_to_mac_mapping(d, mode, nullptr, 0); }
constexpr wlan_resmgr_hw_mode_ops wlan_dev_resmgr_hw_mode_ops = {
    .populate_band_to_mac = wlan_dev_populate_band_to_mac,
    .migrate_list = wlan_vdev_get_migrate_active_vdev_list,
    .vdevs_migrate = wlan_vdevs_migrate,
    .send_hw_mode_resp = wlan_pdev_send_hw_mode_resp_event};
constexpr wmi_dev_ops wlan_dev_wmi_ops = {.dev_info = wlan_dev_wmi_info_get,
                                          .vdev_bitmap_words = wlan_dev_vdev_bitmap_words,
                                          .swba_vdev = wlan_vdev_wmi_swba_vdev,
                                          .ba_find_peer = wlan_peer_ba_find_peer,
                                          .vdev_set_kickout_state = wlan_vdev_wmi_set_kickout_state,
                                          .brssi_oneshot = wlan_vdev_wmi_brssi_oneshot,
                                          .brssi_get = wlan_vdev_wmi_brssi_get,
                                          .mgmt_rx_complete_from_host = _wlan_mgmt_rx_complete_from_host,
                                          .keep_unsent_event = wlan_peer_keep_unsent_event,
                                          .event_buffer_freed = wlan_peer_send_owed_delete_resps};
// A host block-ack request as the block-ack module takes it: DELBA's two
// words are the initiator and the reason, the response status is one byte.
void wlan_dev_ba_host_cmd(const wmi_ba_request* r) {
  if (!r) return;
  wal_ba_host_cmd cmd = {};
  cmd.peer = static_cast<wal_peer*>(r->wal_peer);
  cmd.command = r->kind;
  cmd.tid = (uint8_t)r->tid;
  if (r->kind == 2) {
    cmd.initiator = r->value0 ? 1 : 0;
    cmd.reason = (uint8_t)r->value1;
  } else if (r->kind == 3) {
    cmd.status = (uint8_t)r->value0;
  }
  wal_ba_handle_host_cmd(&cmd);
}
uint32_t wlan_dev_ba_max_tid(void) { return WAL_BA_TIDS; }
// Unit-test module 0xc: word 0 the command, then its arguments.
void wlan_dev_ba_unit_test(uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
  if (argc < 1 || !args) {
    WLAN_MSG(MSG_LEGACY_ERROR, "blockack unit test: no command", 0, 0, 0);
    return;
  }
  wal_ba_unit_test(args[0], argc - 1, args + 1);
}
// Unit-test module 0x44: the transmit debug commands, and what they reach
// beyond the transmit path.
void wlan_dev_tx_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  wal_tx_unit_test(argc, args, vdev_id);
}
// Unit-test module 19: the power debug command on the vdev's lower-MAC vdev.
void wlan_dev_power_debug_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id) {
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "power debug unit test: vdev %u not found", vdev_id);
    return;
  }
  wal_power_debug_unit_test(argc, args, v->wal);
}
// The power debug's green-transmit words (four, zero beyond the command's).
void wlan_dev_power_debug_gtx(uint32_t n, const uint32_t* args) {
  uint32_t w[4] = {};
  for (uint32_t i = 0; i < n && i < 4; ++i) w[i] = args[i];
  _RATE_GTX_dbg(w);
}
void wlan_dev_power_debug_fixed_rate(uint32_t vdev_id, uint32_t rate) {
  RATE_set_fixed_rate(vdev_id, static_cast<int32_t>(rate));
}
constexpr wal_power_debug_ops wlan_dev_power_debug_view = {.cce_dump_rules = nullptr,
                                                           .rc_power_debug = nullptr,
                                                           .rf_reset = nullptr,
                                                           .hw_tracing_wrapper = nullptr,
                                                           .hw_tracing_arbiter = nullptr,
                                                           .gtx_dbg = wlan_dev_power_debug_gtx,
                                                           .fixed_rate_dbg = wlan_dev_power_debug_fixed_rate};
void wlan_dev_tx_dbg_wdi_stats(uint32_t block, uint32_t op) {
  constexpr uint32_t kTx = 1, kClear = 0;
  if (block == kTx) op == kClear ? wdi_ipa_tx_clear_stats() : wdi_ipa_tx_print_stats();
  else op == kClear ? wdi_ipa_rx_clear_stats() : wdi_ipa_rx_print_stats();
}
constexpr wal_tx_dbg_ops wlan_dev_tx_dbg_view = {.rx_data_stall_mode = wal_rx_set_data_stall_mode,
                                                 .wdi_stats = wlan_dev_tx_dbg_wdi_stats,
                                                 .pa_mute_request = wal_coex_pa_mute_request};
constexpr wmi_wal_ops wlan_dev_wal_view = {.events_suppressed = wlan_dev_events_suppressed,
                                           .ba_handle_host_cmd = wlan_dev_ba_host_cmd,
                                           .ba_max_tid = wlan_dev_ba_max_tid};
}  // namespace

void wlan_dev_wmi_info_update(wlan_dev* d) {
  wmi_dev_info& w = d->wmi_info;
  w.band_cap = d->band_cap;
  w.target_cap_word9 = d->target_caps ? d->target_caps->cap_word : 0;
  w.max_ss[0] = d->max_ss_2g;
  w.max_ss[1] = d->max_ss_5g;
  w.caps[0] = d->ht_or;
  w.caps[1] = d->vht_or;
  w.caps[2] = d->mcs_or;
  w.hw_mode_count = d->hw_mode_count;
  // Service ready carries the firmware configuration's first MAC-core value.
  w.mac_core_cfg0 = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_0, 0);
  // The event sends the first k words; the usable modes are 0 to k-1 on
  // this device, so the per-mode words are taken in mode order.
  for (uint32_t i = 0; i < WMI_HW_MODES_MAX; ++i) w.hw_mode_summary[i] = i < WAL_HW_MODES ? d->hw_mode_summary[i] : 0;
  w.ext_caps[0] = d->hw_cap_words[0];
  w.ext_caps[1] = d->hw_cap_words[1];
  memcpy(w.mac_addr, d->mac_addr, 6);
  w.extra_mac_count = d->extra_mac_count;
  memcpy(w.extra_macs, d->extra_macs, sizeof w.extra_macs);
  w.host_peers = d->host_peers;
  w.self_peers = d->self_peers;
  w.mac_count = d->mac_count;
  for (uint32_t m = 0; m < WAL_HW_MODES && m < WMI_HW_MODES_MAX; ++m) {
    w.hw_modes[m].present = d->hw_modes[m].phy_bitmap != 0;
    w.hw_modes[m].phy_map = d->hw_modes[m].phy_bitmap;
    memcpy(w.hw_modes[m].mac_phy_caps, d->hw_modes[m].phy, sizeof w.hw_modes[m].mac_phy_caps);
  }
}

wlan_dev* wlan_dev_init(void) {
  wal_target_caps* caps = (wal_target_caps*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_target_caps));
  if (!g_wlan_dev) g_wlan_dev = (wlan_dev*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_dev));
  wlan_dev* d = g_wlan_dev;
  if (!d || !caps) return nullptr;
  if (wal_soc_get_target_caps(caps) != 0) {
    WLAN_ERR("wlan_dev_init: the MAC hardware refused the board data; the WLAN stack stays down");
    return nullptr;
  }
  A_ASSERT(caps->mac_count >= 1 && caps->mac_count <= WAL_MAX_MACS);
  A_ASSERT(caps->phy_count >= 1 && caps->phy_count <= WAL_MAX_PHYS);
  d->mac_count = (uint8_t)caps->mac_count;
  d->phy_count = (uint8_t)caps->phy_count;
  d->extra_mac_count = wal_soc_get_extra_mac_addrs(d->extra_macs, WMI_READY_MAX_EXTRA_MACS);

  // Step 2: the per-MAC contexts.
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    if (!d->pdev[m]) d->pdev[m] = (wlan_pdev*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_pdev));
    d->pdev[m]->mac_id = (uint8_t)m;
    d->pdev[m]->dev = d;
  }

  // Step 3: the hardware-mode table.
  for (uint32_t m = 0; m < WAL_HW_MODES; ++m) {
    const wal_hw_mode_entry& he = caps->hw_modes[m];
    wlan_hw_mode& hm = d->hw_modes[m];
    hm.mode_id = he.mode_id;
    hm.phy_bitmap = he.phy_bitmap;
    uint32_t pdev_id = 0;
    for (uint32_t i = 0; i < d->phy_count; ++i) {
      if (!(he.phy_bitmap >> i & 1)) continue;
      ++pdev_id;
      if (pdev_id > d->mac_count) {
        cmnos_assert("wlan_dev", "wlan_dev_init", __LINE__);
        return nullptr;
      }
      uint8_t* r = hm.phy[i];
      wlan_dev_fill_phy_record(r, he.phy[i], he.mode_id, pdev_id, i);
      const uint32_t bands = get(r, WLAN_PHY_REC_BANDS);
      if (bands & 0x2) d->band_cap |= WLAN_BAND_5G;
      if (bands & 0x1) d->band_cap |= WLAN_BAND_2G;
      const uint8_t ss2 = (uint8_t)(uint32_t)__builtin_popcount(he.phy[i].chainmask_2g[1]);
      const uint8_t ss5 = (uint8_t)(uint32_t)__builtin_popcount(he.phy[i].chainmask_5g[1]);
      if (ss2 > d->max_ss_2g) d->max_ss_2g = ss2;
      if (ss5 > d->max_ss_5g) d->max_ss_5g = ss5;
      d->ht_or |= get(r, WLAN_PHY_REC_HT_2G) | get(r, WLAN_PHY_REC_HT_5G);
      d->vht_or |= get(r, WLAN_PHY_REC_VHT_2G) | get(r, WLAN_PHY_REC_VHT_5G);
      d->mcs_or |= get(r, WLAN_PHY_REC_MCS_2G) | get(r, WLAN_PHY_REC_MCS_5G);
      if (he.phy[i].supported_modes & WLAN_PHY_SUPP_VHT) d->vht_service = 1;
    }
  }

  // Step 4: usable modes and their summary words.
  d->hw_mode_count = 0;
  for (uint32_t m = 0; m < WAL_HW_MODES; ++m) {
    if (m == 3) continue;
    if (d->hw_modes[m].phy_bitmap & ((1u << d->phy_count) - 1)) ++d->hw_mode_count;
    uint32_t w = 0;
    for (uint32_t i = 0; i < d->phy_count; ++i) {
      if (!(d->hw_modes[m].phy_bitmap >> i & 1)) continue;
      const uint8_t* r = d->hw_modes[m].phy[i];
      const bool five = get(r, WLAN_PHY_REC_BANDS) & 0x2;
      const uint32_t a = (uint32_t)__builtin_popcount(get(r, five ? WLAN_PHY_REC_CM_5G_A : WLAN_PHY_REC_CM_2G_A));
      const uint32_t b = (uint32_t)__builtin_popcount(get(r, five ? WLAN_PHY_REC_CM_5G_B : WLAN_PHY_REC_CM_2G_B));
      uint32_t bw = get(r, five ? WLAN_PHY_REC_BW_5G : WLAN_PHY_REC_BW_2G);
      if (bw < sizeof WLAN_BW_CODE_MAP) bw = WLAN_BW_CODE_MAP[bw];
      if (i == 0)
        w |= (a & 0xf) << 28 | (b & 0xf) << 24 | (bw & 0xf) << 12;
      else
        w |= (a & 0xf) << 20 | (b & 0xf) << 16 | (bw & 0xf) << 8;
    }
    if (m == 1) w |= 1u << 7;
    if (m == 2) w |= 1u << 6;
    d->hw_mode_summary[m] = w;
  }
  // Step 5: the two capability words.
  const bool dbs = d->hw_modes[1].phy_bitmap != 0, sbs = d->hw_modes[2].phy_bitmap != 0;
  d->hw_cap_words[0] = (dbs ? 0x98000000u : 0) | (sbs ? 0x60000000u : 0);
  d->hw_cap_words[1] = dbs ? 0xb8000000u : 0;

  // Step 6: the MAC address and the per-MAC address tables of the target.
  memcpy(d->mac_addr, caps->mac_addr, 6);
  memcpy(d->mac_tables, caps->mac_addr_tables, sizeof d->mac_tables);

  // Step 7: the services of the device.
  if (d->vht_service) wlan_pdev_register_wmi_service(d, 8);
  for (uint32_t s : {29u, 30u, 35u, 65u, 104u, 107u}) wlan_pdev_register_wmi_service(d, s);
  const int bdf = wal_soc_bdf_feature_enabled();
  WLAN_LOG("wlan_dev_init: board-data feature %d", bdf);
  if (bdf) wlan_pdev_register_wmi_service(d, 43);
  wlan_pdev_register_wmi_service(d, 112);
  // Service 114 is left out on three early hardware versions (read by the
  // MAC hardware's attach in step 1); 124 and 205 only with the MAC
  // hardware's feature.
  if (whal_hw_version != WLAN_HW_VERSION_EARLY_A && whal_hw_version != WLAN_HW_VERSION_EARLY_B &&
      whal_hw_version != WLAN_HW_VERSION_EARLY_C)
    wlan_pdev_register_wmi_service(d, 114);
  const bool hw_feature = whal_hw_feature_enabled();
  if (hw_feature) wlan_pdev_register_wmi_service(d, 124);
  wlan_pdev_register_wmi_service(d, 126);
  for (uint32_t s : {141u, 143u, 144u, 158u, 176u, 179u, 182u}) wlan_pdev_register_wmi_service(d, s);
  if (hw_feature) wlan_pdev_register_wmi_service(d, 205);
  for (uint32_t s : {207u, 212u, 221u, 222u, 228u, 236u, 239u, 243u, 258u}) wlan_pdev_register_wmi_service(d, s);

  // Step 8: the target's capabilities kept, the WMI and lower-MAC views registered.
  d->target_caps = caps;
  d->vdev_bitmap_words = 1;
  wlan_dev_wmi_info_update(d);
  wmi_dev_register(&wlan_dev_wmi_ops);
  wlan_resmgr_mgmt_register(&wlan_dev_resmgr_mgmt_ops);
  wlan_resmgr_bmiss_register(&wlan_dev_resmgr_bmiss_ops);
  wlan_scan_dev_register(&wlan_dev_scan_ops);
  wlan_resmgr_absence_register(&wlan_dev_resmgr_absence_ops);
  p2p_dev_register(&wlan_dev_p2p_ops);
  wlan_quiet_ie_ap_dev_register(&wlan_dev_quiet_ap_ops);
  wlan_conn_mgmt_register(&wlan_dev_conn_mgmt_ops);
  wlan_mlme_cmd_register(&wlan_dev_mlme_cmd_ops);
  wlan_resmgr_vdev_register(&wlan_dev_resmgr_vdev_ops);
  wlan_resmgr_hw_mode_register(&wlan_dev_resmgr_hw_mode_ops);
  wmi_wal_register(&wlan_dev_wal_view);
  // The lower MAC's block-ack agreements send their frames through the device.
  wal_ba_register_frame_send(wlan_mgmt_ba_frame_send);
  if (wlan_unit_test_register(WAL_BA_UT_MODULE, wlan_dev_ba_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "block ack: unit-test module %u not registered", WAL_BA_UT_MODULE, 0, 0);
  wal_tx_dbg_register_ops(&wlan_dev_tx_dbg_view);
  wal_power_debug_register_device(&wlan_dev_power_debug_view);
  wlan_unit_test_set_power_debug(wlan_dev_power_debug_unit_test);
  if (wlan_unit_test_register(WAL_TX_UT_MODULE, wlan_dev_tx_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "transmit debug: unit-test module %u not registered", WAL_TX_UT_MODULE);
  return d;
}

void wlan_populate_band_to_mac_mapping(wlan_dev* d, uint32_t mode, const uint32_t (*b2m)[3], uint32_t count) {
  if (mode >= WAL_HW_MODES) return;
  const wlan_hw_mode& hm = d->hw_modes[mode];
  if (b2m && count) {
    for (uint32_t i = 0; i < count; ++i) {
      // Checked by the caller: pdev 1 or 2, a MAC of the mode with a PHY record.
      const uint8_t* r = wlan_dev_pdev_phy_record(d, mode, b2m[i][0]);
      const uint32_t mac = b2m[i][0] - 1;
      if (!r || mac >= d->mac_count) continue;
      const uint32_t bands = get(r, WLAN_PHY_REC_BANDS);
      if (bands & 0x1) d->mac_2g = (uint8_t)mac;
      if (bands & 0x2) d->mac_5g = (uint8_t)mac;
      d->pdev[mac]->freq_lo = (int16_t)b2m[i][1];
      d->pdev[mac]->freq_hi = (int16_t)b2m[i][2];
    }
    return;
  }
  for (int32_t i = (int32_t)d->phy_count - 1; i >= 0; --i) {
    if (!(hm.phy_bitmap >> i & 1)) continue;
    const uint32_t mac = get(hm.phy[i], WLAN_PHY_REC_PDEV) - 1;
    if (mac >= d->mac_count) continue;
    const uint32_t bands = get(hm.phy[i], WLAN_PHY_REC_BANDS);
    wlan_pdev* p = d->pdev[mac];
    if (bands & 0x2) {
      d->mac_5g = (uint8_t)mac;
      p->freq_lo = 4915, p->freq_hi = 5925;
      if (mode == 4) {
        p->freq_lo = i == 0 ? 4915 : 5500;
        p->freq_hi = i == 0 ? 5320 : 5925;
      }
    }
    if (bands & 0x1) {
      d->mac_2g = (uint8_t)mac;
      if (!(bands & 0x2)) p->freq_lo = 2412, p->freq_hi = 2484;
    }
  }
}

void wlan_fill_dev_params(const wlan_dev* d, wal_attach_cfg* cfg) {
  if (d->mac_count != 1 && d->mac_count != 2) cmnos_assert("wlan_dev", "wlan_fill_dev_params", __LINE__);
  const wlan_res_cfg& c = d->cfg;
  *cfg = {};
  cfg->max_vdevs = d->vdev_count;
  cfg->max_peers = d->peer_rows;
  cfg->max_peer_keys = 2 * d->peer_rows;  // a peer may hold two keys (its main and secondary entries)
  // Bounded by the WMI init check; a peer creates up to five TID contexts
  // of the first budget itself (by vdev and peer type).
  cfg->max_tids = c.words[WLAN_RES_CFG_TIDS / 4] + 5 * d->peer_rows;
  cfg->max_event_handlers = WLAN_WAL_PDEV_EVENT_HANDLERS;
  cfg->max_vdev_event_handlers = c.vdevs_x8;
  cfg->max_data_notifiers = c.peers_x5;
  cfg->ast_cfg.table_size = (uint16_t)c.table_size;
  cfg->ast_cfg.overflow_count = (uint8_t)c.words[WLAN_RES_CFG_AST_SKID / 4];
  cfg->ast_cfg.short_hash = 1;
  cfg->index_count_a = d->peer_rows;
  cfg->index_count_b = d->vdev_count;
  cfg->tx_desc_count = WLAN_WAL_TX_DESCS;
  cfg->tdls_vdevs = c.words[WLAN_RES_CFG_TDLS_VDEVS / 4];
  cfg->tdls_peers = c.words[WLAN_RES_CFG_TDLS_PEERS / 4];
  for (uint32_t ac = 0; ac < 4; ++ac) cfg->rx_reorder_timeout[ac] = c.words[WLAN_RES_CFG_RX_TIMEOUT / 4 + ac];
  cfg->rec_pool_small_extra = d->vdev_count;
  cfg->rec_pool_big_extra = d->self_peers;
  cfg->cce_cfg = WLAN_WAL_CCE_RULES - 1;
}

void memstats_timer_func(cmnos_timer*, void* arg) {
  wlan_dev* d = static_cast<wlan_dev*>(arg);
  if (!d) return;
  // The host's suspend disarms the timer first: an expiry now is the
  // firmware's own fault.
  if (d->memstats_state & WLAN_MEMSTATS_SUSPENDED) {
    cmnos_assert("wlan_dev", "memstats_timer_func", __LINE__);
    return;
  }
  ++d->memstats_expiries;
}

void wlan_mem_stats_suspend(uint32_t suspend) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !(d->memstats_timer.flags & CMNOS_TIMER_FLAG_PREPARED)) return;
  if (suspend) {
    cmnos_timer_disarm(&d->memstats_timer);
    d->memstats_state |= WLAN_MEMSTATS_SUSPENDED;
    return;
  }
  if (!(d->memstats_state & WLAN_MEMSTATS_SUSPENDED)) return;
  d->memstats_state &= ~WLAN_MEMSTATS_SUSPENDED;
  cmnos_timer_arm(&d->memstats_timer, WLAN_MEMSTATS_PERIOD_US, 1);
}

int wlan_dev_attach(wlan_dev* d, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count) {
  // The lower-MAC attach, with its configuration built from the host's
  // (bounded by the WMI init check) and one entry per MAC.
  wal_attach_cfg cfg{};
  wlan_fill_dev_params(d, &cfg);
  wal_channel chans[WAL_MAX_MACS] = {};
  wal_pdev_attach_param params[WAL_MAX_MACS] = {};
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    const bool is_2g = wlan_pdev_mac_serves_2g(d, m);
    chans[m].mhz = (uint16_t)(is_2g ? WLAN_INIT_CHAN_2G_MHZ : WLAN_INIT_CHAN_5G_MHZ);
    chans[m].band_center_freq1 = chans[m].mhz;
    chans[m].phy_mode = is_2g ? WLAN_INIT_CHAN_2G_PHY_MODE : WLAN_INIT_CHAN_5G_PHY_MODE;
    memcpy(chans[m].reg_info, WLAN_INIT_CHAN_REG_INFO, sizeof chans[m].reg_info);
    params[m].chan = &chans[m];
    params[m].mac_addr = d->mac_addr;
  }
  wal_pdev** table = nullptr;
  if (wal_soc_attach(&table, params, &cfg) != 0 || !table || !table[0]) {
    WLAN_ERR("wlan_dev_attach: the lower MAC refused the configuration");
    return -1;
  }
  for (uint32_t m = 0; m < d->mac_count; ++m) d->wal_devs[m] = table[m];
  // The stall monitor's reports go out as WMI firmware status events.
  static constexpr wal_stall_mon_host_ops stall_ops = {_wmi_fw_status_event};
  wal_stall_mon_host_register(&stall_ops);
  // The attach's interval statistics.
  perf_stats_init();
  // The host's mode, else 0 (one or two MACs: never more than two).
  d->hw_mode_index = hw_mode >= 0 ? (uint32_t)hw_mode : 0;
  wlan_populate_band_to_mac_mapping(d, d->hw_mode_index, b2m, b2m_count);
  // 1 or 2 PHYs in the mode (checked by the caller for the host's mode).
  const uint32_t phys = wlan_dev_hw_mode_phys(d, d->hw_mode_index);
  if (phys < 1 || phys > 2) cmnos_assert("wlan_dev", "wlan_fill_phy_config", __LINE__);
  // Each MAC on its initial channel with the chain masks of its PHY's band
  // in the mode (the 5 GHz fields when the PHY's record has the 5 GHz band,
  // else the 2.4 GHz ones; first mask transmit, second receive).
  wal_channel_change_req reqs[WAL_MAX_MACS] = {};
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    reqs[m].channel = &chans[m];
    const uint8_t* rec = wlan_dev_pdev_phy_record(d, d->hw_mode_index, m + 1);
    if (!rec) continue;
    const bool five = get(rec, WLAN_PHY_REC_BANDS) & 0x2;
    reqs[m].tx_chainmask = (uint16_t)get(rec, five ? WLAN_PHY_REC_CM_5G_A : WLAN_PHY_REC_CM_2G_A);
    reqs[m].rx_chainmask = (uint16_t)get(rec, five ? WLAN_PHY_REC_CM_5G_B : WLAN_PHY_REC_CM_2G_B);
  }
  wal_soc_switch_mode(d->hw_mode_index < WAL_HW_MODES ? WLAN_WAL_HW_MODE_OF[d->hw_mode_index] : 6, reqs);
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    if (!d->wal_devs[m]) {
      cmnos_assert("wlan_dev", "wlan_dev_attach", __LINE__);
      return -1;
    }
    d->pdev[m]->wal = d->wal_devs[m];
    d->pdev[m]->value_3072 = 3072;
  }
  return 0;
}

int wlan_vdev_module_init(wlan_dev* d, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count) {
  // Step 1: the peer table and its command history (sizes checked by the caller).
  d->peer_table = cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                      d->peer_rows * WLAN_PEER_ROW_BYTES);
  d->peer_hist = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_HIST_BYTES);
  if (!d->peer_table || !d->peer_hist) return -1;
  d->peer_hist_next = 0, d->peer_hist_size = WLAN_HIST_SIZE;
  // Step 2: the memory-statistics timer.
  d->memstats_state = WLAN_MEMSTATS_STATE_INIT;
  d->memstats_expiries = 0;
  cmnos_timer_setfn(&d->memstats_timer, memstats_timer_func, d);
  cmnos_timer_arm(&d->memstats_timer, WLAN_MEMSTATS_PERIOD_US, 1);
  // The MLME context and its sessions, which every vdev shares.
  if (wlan_mlme_init(d) != 0) return -1;

  // Steps 3-8: the lower MAC, attached and in its initial hardware mode.
  if (wlan_dev_attach(d, hw_mode, b2m, b2m_count) != 0) return -1;
  // Step 9: notification pools and vdev slots.
  if (wlan_vdev_slots_init(d) != 0) return -1;
  if (wlan_vdev_pause_module_init(d) != 0) return -1;
  // Step 10: the vdev module's lower-MAC event handler per MAC.
  for (uint32_t m = 0; m < d->mac_count; ++m)
    if (wal_pdev_register_event_handler(d->wal_devs[m], wlan_vdev_pdev_evt_handler, d, 0x9006) != WAL_STATUS_OK)
      cmnos_assert("wlan_vdev", "wlan_vdev_module_init", __LINE__);
  // Step 11: the device's client id of the 5 GHz antenna sharing.
  d->ant_share_id = wal_ant_share_5g_register_client(1);
  if (d->ant_share_id <= 0) cmnos_assert("wlan_vdev", "wlan_vdev_module_init", __LINE__);
  // Step 12: the HTC suspend request of the lower MAC (message 77); the
  // vdev history ring.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_SOC_SUSPEND_DONE_MSG, wlan_vdev_htc_suspend_req_msg_hdlr);
  d->vdev_hist = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_HIST_BYTES);
  if (!d->vdev_hist) return -1;
  d->vdev_hist_next = 0, d->vdev_hist_size = WLAN_HIST_SIZE;
  return 0;
}


