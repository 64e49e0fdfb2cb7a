// The vdev sequences over the vdev slots (obj/wlan_vdev.h): lifecycle,
// start, up, down and stop, migration, the vdev module's lower-MAC event
// handler and management diag, and the vdev, peer and device calls that the
// vdev and device commands make into later parts of the device layer.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_vdev.h"

struct wlan_dev;
struct wlan_vdev;

// The access point's reaction to its last peer leaving.
void wlan_vdev_ap_idle_hook(wlan_vdev* vdev);
// Lifts the home-channel calibration block of the vdev (wlan_vdev_start.cpp):
// channel flag 8, link attribute 32 with the channel, and the resource
// manager asked whether a calibration runs first. The vdev has a link.
void wlan_vdev_unblock_home_chan_cal(wlan_vdev* vdev);
// Sets or clears an entry of the device's feature table.
void wlan_dev_feature_table_set(wlan_dev* dev, uint32_t entry, uint32_t set);
// Sets a peer parameter on every peer of the vdev.
void wlan_peer_set_param_all(wlan_vdev* vdev, uint32_t param, uint32_t value);
// The diagnostic buffer mode: held (1) across a suspend, released (0).
void wlan_diag_buf_mode_hold(uint32_t hold);

// The vdev module's handler of lower-MAC pdev events (mask 0x9006, one
// registration per MAC with the device as `ctx`; wlan_vdev_pdev_evt.cpp):
// 0x2 a peer joined, 0x4 a peer left, 0x1000 the MAC's beaconing vdevs
// (their channel requests set up again), 0x8000 the MAC was reset (the MAC
// re-evaluated).
void wlan_vdev_pdev_evt_handler(void* pdev, wal_pdev_event* event, void* ctx);
// Management-frame client 24 of a station whose channel is granted
// (wlan_vdev_mgmt_diag.cpp): while the device's frame-diag switch is off, a
// started station that is not up consumes (2) the non-protected beacons and
// probe responses it receives, writing beacons as diag log packet 0x1942;
// other frames give 0.
int wlan_vdev_mgmt_rx_diag_hook(void* vdev, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// Registers client 24 for a station once; removes it when registered.
void wlan_vdev_mgmt_rx_diag_register(wlan_vdev* vdev);
void wlan_vdev_mgmt_rx_diag_deregister(wlan_vdev* vdev);
void wlan_mgmt_diag_log_pkt(uint32_t kind, const wlan_vdev* vdev, uint32_t chan, uint32_t rssi, const uint8_t* frame,
                            uint32_t len);
// The channel number of a received beacon or probe response: its
// DS-parameter (3) or HT-operation (61) element, else its receive frequency.
uint32_t wlan_frame_chan_num(const uint8_t* frame, uint32_t len, uint32_t rx_mhz);
// Beacon offsets of the access points of a MAC against its stations (on
// vdev up and down), and the programming of one access point's offset.
void wlan_vdev_ap_bcn_offset_compute(uint32_t mac_id);
void wlan_vdev_ap_bcn_offset_set(wlan_vdev* vdev, uint32_t offset);
// 0, or the lower-MAC attach status.
// 0, the lower MAC's refusal of the vdev (no self peer made), or
// WLAN_VDEV_ATTACH_NO_SELF_PEER (the lower-MAC vdev exists).
int wlan_vdev_attach(wlan_vdev* vdev);
void wlan_vdev_free(wlan_vdev* vdev);
void wlan_vdev_delete_conf_msg_hdlr(wlan_vdev* vdev);
void wlan_vdev_state_change_notify(uint32_t code, uint32_t vdev_id);
// Thread messages 8 (offload thread) and 39 (the vdev's MAC thread).
void _wlan_vdev_state_change_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
void wlan_vdev_delete_conf_rcvd(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
// The station power-save instance's callback (events 0 to 5; others ignored).
void wlan_vdev_sta_ps_event_cb(void* instance, wlan_vdev* vdev, uint32_t event);
void wlan_vdev_pm_hold_awake(wlan_vdev* vdev);
void wlan_vdev_pm_allow_sleep(wlan_vdev* vdev);
// The vdevs as the WMI event builders reach them (the device's WMI hooks):
// 0 when the vdev exists, with its type and subtype; the kick-out state;
// a one-shot beacon-RSSI request (0 armed, -1 no such vdev); the RSSI.
int wlan_vdev_wmi_swba_vdev(uint32_t vdev_id, uint32_t* type, uint32_t* subtype);
void wlan_vdev_wmi_set_kickout_state(uint32_t vdev_id, uint32_t state);
int wlan_vdev_wmi_brssi_oneshot(uint32_t vdev_id, uint32_t type, uint32_t delay_ms);
uint32_t wlan_vdev_wmi_brssi_get(uint32_t vdev_id);
void wlan_vdev_stop_common(wlan_vdev* vdev);
void wlan_vdev_release_chan_reqs(wlan_vdev* vdev);
// Stops and deletes the vdev's critical channel request, keeping its link.
void wlan_vdev_stop_chan_req(wlan_vdev* vdev);
// Prepares the vdev's start timer (at create).
void wlan_vdev_start_timer_setup(wlan_vdev* vdev);
// Re-evaluates MAC `mac` (0 or 1) after a change of one of its vdevs: the
// beacon reception and power-save state of its vdevs.
void wlan_vdev_mac_reevaluate(uint32_t mac);
uint32_t wlan_phymode_to_chan_width(uint32_t phy_mode);
// The critical channel request's callback (event 0 on channel, 2 ended, 4 rejected).
void wlan_vdev_crit_ch_req_cb(ocs_ch_req* req, uint32_t event, uintptr_t vdev);
// The channel-request stages of a start: the link and the resource
// manager's say, then the critical request.
void wlan_vdev_start_chan_req(wlan_vdev* vdev);
void wlan_vdev_start_crit_ch_req_setup(wlan_vdev* vdev);
int wlan_vdev_start_ocs_req(wlan_vdev* vdev, wlan_vdev_ocs_resume_fn cb, void* ctx);
// The resource manager's callback when a start that waited for it resumes.
void wlan_vdev_ocs_resume_cb(wlan_vdev* vdev);
// The start completes: the vdev's channel is granted (station id, link
// operations, flow control started, the start response).
void wlan_vdev_start_complete(wlan_vdev* vdev);
// The per-type parts of up.
void wlan_vdev_up_setup_sta(wlan_vdev* vdev, uint32_t aid);
void wlan_vdev_up_setup_ap(wlan_vdev* vdev);
void wlan_vdev_up_setup_ibss(wlan_vdev* vdev);
void wlan_vdev_mt_flow_ctrl_msg_send(uint32_t flow_id, uint32_t stopped);
// Moves the vdevs of `mask` (bit n: vdev id n), which all sit on one MAC, to
// MAC `mac`. An empty mask, vdevs on different MACs, a move to the MAC they
// are on, or a MAC without its pdev is a fatal internal error.
void wlan_vdevs_migrate(wlan_dev* dev, uint32_t mask, uint32_t mac);
// Stores element `id` (body of `len` bytes) for `band`: WLAN_IE_STORED
// (a length 0 clears where the table says so), WLAN_IE_IGNORED (an id the
// table does not keep), or WLAN_IE_REFUSED when the length does not fit
// the element's capacity (nothing changes).
int wlan_vdev_set_mandatory_ie_by_band(wlan_vdev* vdev, uint32_t id, const uint8_t* body, uint32_t len,
                                       uint32_t band);
int wlan_vdev_set_mandatory_ie(wlan_vdev* vdev, uint32_t id, const uint8_t* body, uint32_t len);
// Stores the elements of the list other than vendor elements and removes
// them from `buf`, leaving the vendor elements; *len becomes their length.
// 0, or -1 when an element runs past the list or one of them does not fit
// (nothing is stored, buf and *len unchanged).
int wlan_vdev_extract_mandatory_ies(wlan_vdev* vdev, uint8_t* buf, uint32_t* len, uint32_t band);
// Roaming's vendor elements: keeps the known ones and removes them from
// `buf`; *len loses what was consumed. 0, or -1 when a known element has the
// wrong length or an element runs past the list (nothing stored).
int wlan_vdev_extract_optional_vendor_ies(wlan_vdev* vdev, uint8_t* buf, uint32_t* len);
// The keepalive timer: callback set at create, armed at up, disarmed at
// down and stop.
void wlan_vdev_ka_timer_setup(wlan_vdev* vdev);
void wlan_vdev_ka_timer_rearm(wlan_vdev* vdev, const char* who);
void wlan_vdev_ka_timer_stop(wlan_vdev* vdev);
// The RSSI monitor's crossing callback (event 1 low, other high).
void wlan_vdev_rssi_monitor_cb(void* vdev, uint32_t event, uint32_t rssi);
void wlan_vdev_rssi_monitor_notify(void* vdev, const brssi_mon_event* ev);

// ---- the vdev commands and the lifecycle they run (wlan_vdev_cmd.cpp,
// wlan_vdev.cpp, wlan_vdev_start.cpp, wlan_vdev_radio.cpp, wlan_vdev_ka_ie.cpp,
// wlan_vdev_param.cpp) ----
struct wmi_dispatch_table;
// The radio and traffic configuration commands (wlan_vdev_radio.cpp):
// the vdev, the command's TLV array and its payload length.
void wlan_vdev_dispatch_wmmac_addts_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_wmmac_delts_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_wmm_params_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_custom_aggr_size_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_limit_offchan_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_ac_limit_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void _wlan_vdev_set_restore_mac_addr(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_wal_flags_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);

// Creates the vdev in free slot `id`: the caller checked the slot and the type.
// Null when the lower MAC refuses the vdev or its self peers (an address
// whose search entry the host has not released yet, pools in use by
// deletes still under way): the slot stays or goes back to free.
wlan_vdev* wlan_vdev_create(wlan_dev* dev, uint32_t id, uint8_t type, uint8_t subtype, const uint8_t* mac);

// Starts the two-phase deletion (the caller checked that nothing is
// started and no peer is left); 0x5006 follows the completion.
void wlan_vdev_delete(wlan_vdev* vdev);

void wlan_vdev_start(wlan_vdev* vdev, uint32_t requestor, uint32_t hw_ack_disabled, const wlan_vdev_chan_tlv* ch);
void wlan_vdev_restart(wlan_vdev* vdev, uint32_t requestor, uint32_t hw_ack_disabled, const wlan_vdev_chan_tlv* ch);
// 0x5001 with status 0xFFFFFFFF; 0, or non-zero when no event buffer was had.
int wlan_vdev_reject_vdev_start_request(uint32_t vdev_id, uint32_t restart);
void wlan_vdev_up(wlan_vdev* vdev, uint32_t aid, const uint8_t* bssid);
void wlan_vdev_down(wlan_vdev* vdev);
void wlan_unified_vdev_stop(wlan_vdev* vdev, uint32_t internal);

extern struct wmi_dispatch_table wlan_vdev_dispatch_table;
// The lifecycle and simple commands of one valid vdev (the command's TLVs
// and their length); the start's third argument is 1 for a restart.
void wlan_vdev_dispatch_create_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_delete_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_start_cmd(wlan_vdev* vdev, void* tlvs, uint32_t restart);
void wlan_vdev_dispatch_up_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_stop_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_down_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_set_param_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_beacon_rx_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_tsf_tstamp_action_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_rc_param_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_quiet_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_spectral_enable_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_stats_req_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_scan_chan_filter_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
// Counters of the lifecycle commands.
struct wlan_vdev_cmd_counts {
  uint32_t create, del, up, down, start, stop;
};
extern wlan_vdev_cmd_counts g_wlan_vdev_cmd_counts;

// The commands (the vdev, the command's TLV array, its payload length).
void wlan_vdev_dispatch_set_ie_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_keepalive_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_set_keepalive_interval_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_get_keepalive_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_tsf_tstamp_action(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_get_mwscoex_state_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_pkt_filter_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_get_big_data(wlan_vdev* vdev, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_rssi_monitor_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
// 0x15001: the eighteen spectral-scan parameters into the PHY (wlan_vdev_spectral.cpp).
void wal_spectral_scan_configure(wlan_vdev* vdev, void* tlvs, uint32_t len);

void wlan_vdev_set_param(wlan_vdev* vdev, uint32_t id, uint32_t value);
// A vdev command the firmware gives itself (the MLME's internal commands):
// run through the command's own row as the host's command would be.
void wlan_vdev_internal_cmd(uint32_t cmd_id, void* tlvs, uint32_t arg);
