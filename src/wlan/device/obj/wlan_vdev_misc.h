// Small vdev services beside the vdev object: the own BSS's beacons on a
// station (vendor-element action rules, rogue-AP notices and the rogue-AP
// list check), lookups of vdevs by type, address and MAC, the addresses kept
// per vdev, the vdev-to-MAC entries of the hardware-mode events, the DPD
// calibration time, the multi-channel power vote, the peer transmit-failure
// report (WMI event 0x6003) and the latency hook on spatial streams.
//
// Everything here runs on the thread that owns the vdevs ("WLAN RT").
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct wal_pdev_event;
struct wlan_oui_entry;
struct brssi_mon_vdev_ctx;

// What a vdev keeps for these services (one member of `wlan_vdev`).
struct wlan_vdev_misc {
  uint8_t ipv4_addr[4];              // all zero: none
  uint8_t ipv6_addr[16];             // all zero: none
  uint32_t beacon_action_set;        // action bits the last fully parsed own beacon earned
  uint8_t beacon_parse_pending;      // the next own beacon is parsed in full
  uint8_t ignore_oui_check;          // a vendor element of OUI 3c 78 43 was seen
  uint8_t txfail_notif;              // the transmit-failure notifier is registered
  uint32_t last_bcn_tstamp;          // receive timestamp of the last own beacon
  wlan_vdev* bcn_partner_a;          // the vdevs the beacon-offset computation paired
  wlan_vdev* bcn_partner_b;          // with this access point (null: none)
  brssi_mon_vdev_ctx* brssi;         // the beacon-RSSI monitor (stations only)
  // FILS discovery of an access point.
  uint64_t fils_end_tsf;             // the TSF at which it stops
  uint32_t fils_short_ssid;          // CRC-32 of the SSID
  uint32_t fils_interval;            // microseconds
  cmnos_timer fils_timer;
  uint8_t fils_running;
};

// A received management frame as the offload manager hands it on: the frame
// (802.11 header first, frame check sequence included in `len`) and the
// receive-descriptor fields these services read.
struct wlan_rx_beacon {
  const uint8_t* frame;
  uint32_t len;
  uint32_t tstamp;                   // descriptor 32-bit timestamp
  uint32_t rx_mhz;                   // descriptor frequency
  uint32_t rate_kbps;                // descriptor receive rate
  uint8_t rssi;                      // descriptor byte 22
};

enum : uint32_t {
  WLAN_BCN_HDR_BYTES = 24,
  WLAN_BCN_FIXED_BYTES = 12,
  WLAN_BCN_IE_OFFSET = WLAN_BCN_HDR_BYTES + WLAN_BCN_FIXED_BYTES,  // 36
  WLAN_FCS_BYTES = 4,
  WLAN_OUI_ACTIONS_ALL = 0x7ff,      // 11 actions
  WLAN_OUI_ACTION_PS = 1u << 1,      // station power save flag 0x8
  WLAN_OUI_ACTION_PS_800 = 1u << 3,  // station power save flag 0x800
  WLAN_OUI_ACTION_BDF = 1u << 4,     // kept only with the board-data feature flag
  // Check flags of a rule.
  WLAN_OUI_CHECK_OUI_DATA = 1u << 0, WLAN_OUI_CHECK_MAC = 1u << 1, WLAN_OUI_CHECK_HT = 1u << 3,
  WLAN_OUI_CHECK_VHT = 1u << 4, WLAN_OUI_CHECK_BAND = 1u << 5,
  // Capability bits (rule and beacon).
  WLAN_OUI_CAP_NSS = 0x0f, WLAN_OUI_CAP_HT = 0x10, WLAN_OUI_CAP_VHT = 0x20, WLAN_OUI_CAP_2G = 0x40,
  WLAN_OUI_CAP_5G = 0x80,
  // Management-frame client ids of the offload manager.
  WLAN_OFFLDMGR_CLIENT_OWN_BEACON = 1, WLAN_OFFLDMGR_CLIENT_SSID_BEACON = 10, WLAN_WLM_CLIENT_NSS = 19,
  // The peer transmit-failure report.
  WMI_PEER_TX_FAIL_CNT_THR_EVENTID = 0x6003, WMITLV_TAG_PEER_TX_FAIL_CNT_THR_EVENT = 0xf9,
  WMI_PEER_TX_FAIL_CNT_THR_LEN = 24,
  WAL_PEER_DATA_EV_TX_FAIL_CNT = 0x800000,
  // The vdev-to-MAC entry of the hardware-mode events.
  WMITLV_TAG_VDEV_MAC_ENTRY = 0x19c, WLAN_VDEV_MAC_ENTRY_BYTES = 12,
  WAL_VDEV_EVT_STA_PM = 0x80000, WAL_VDEV_EVT_STA_RECONFIG = 0x100000,
  WLAN_MIGRATE_NO_TARGET = 255,
  WLAN_DPD_EXTRA_US = 12000, WLAN_DPD_RADAR_US = 1500000, WLAN_DPD_US = 200000,
  WLAN_PM_REQ_MULTICHAN = 34,  // the arbiter requester id of a MAC's own vote
};
// The two vendor OUIs whose elements together drop action 0.
extern const uint8_t wlan_vendor_oui_a[3];
extern const uint8_t wlan_vendor_oui_b[3];

// The rule as the matching reads it, from one entry of the vendor-OUI action
// table: checks of OUI and data when an OUI or data is given, of the MAC
// address when one is given; the capability is the entry's first capability
// byte (bits 0-3 streams, 4 HT, 5 VHT, 6 2.4 GHz, 7 5 GHz) and each of HT,
// VHT and band it names is checked.
struct wlan_vendor_oui_rule {
  uint16_t actions;
  uint32_t check_flags;
  uint32_t capability;
};
wlan_vendor_oui_rule wlan_vendor_oui_rule_of(const wlan_oui_entry& e);

// ---- beacon handling ------------------------------------------------------------------
// Offload-manager client 1 (an own-BSS beacon of a station): 0 not consumed,
// 1 no channel in the frame, 2 consumed (the station's channel while a
// requester-16 scan runs and wake-on-WLAN is not in state 1).
int wlan_vdev_handle_own_beacon(wal_peer* peer, const wlan_rx_beacon* rx);
// Vendor elements of an own beacon: rogue-AP notices (first vendor element
// only) and the OUI-check flag. `len` excludes the frame check sequence.
void _wlan_vdev_parsed_beacon_ie(wlan_vdev* vdev, const uint8_t* frame, uint32_t len);
// The action bits the device's vendor-OUI rules grant the beacon.
uint32_t wlan_get_action_for_beacon(wlan_vdev* vdev, const uint8_t* frame, uint32_t len, uint32_t mhz);
// The same over an explicit rule list (the device's table is one).
uint32_t wlan_vdev_oui_actions(const wlan_oui_entry* rules, uint32_t count, uint32_t bdf_feature,
                               const uint8_t* frame, uint32_t len, uint32_t mhz);
// Offload-manager client 1 as registered (context: the device): hands an
// own-BSS beacon with what the descriptor gives to the handler.
int wlan_vdev_own_beacon_client(void* dev, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// A station came up: its own beacons reach client 1 and the first is parsed in full.
void wlan_vdev_misc_sta_up(wlan_vdev* vdev);
// An IBSS came up: the beacons of its peers and of its SSID reach client 10.
void wlan_vdev_misc_ibss_up(wlan_vdev* vdev);
// Offload-manager client 10 as registered (context the vdev).
int wlan_vdev_ssid_beacon_client(void* vdev, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// A vdev was created: its latency client 19.
void wlan_vdev_misc_create(wlan_vdev* vdev);
// Offload-manager client 10 (context the vdev): beacons of IBSS peers and of
// an IBSS with the configured SSID; 1, or 2 when the frame wakes the host.
int wlan_vdev_check_ssid_beacon(void* vdev, wal_peer* peer, const wlan_rx_beacon* rx);
// Marks that the next own beacon of the station is parsed in full.
void wlan_vdev_beacon_parse_request(wlan_vdev* vdev);

// ---- lookups over the device's vdev slots ------------------------------------------------
wlan_vdev* wlan_pdev_find_sta_vdev(wlan_dev* dev);
wlan_vdev* wlan_vdev_find_vdev_by_type_subtype_possiblemacid(wlan_dev* dev, uint8_t type, uint8_t subtype,
                                                             uint8_t mac_id);
int wlan_vdev_is_sap_vdev_present(wlan_dev* dev);
int wlan_vdev_is_p2p_vdev_present(wlan_dev* dev);
uint32_t wlan_vdev_get_sta_channel(wlan_dev* dev);
int wlan_pdev_is_concurrency_active(wlan_vdev* vdev);
// Microseconds to the vdev's next TBTT for `interval` (us); 0 for an
// interval of 0 (refused and logged).
uint32_t wlan_vdev_get_time_to_next_tbtt(wlan_vdev* vdev, uint32_t interval);

// ---- addresses ---------------------------------------------------------------------------
void wlan_vdev_set_ipv4_addr(wlan_vdev* vdev, const uint8_t* addr);
void wlan_vdev_set_ipv6_addr(wlan_vdev* vdev, const uint8_t* addr);
const uint8_t* wlan_vdev_get_ipv4_addr(wlan_vdev* vdev);
const uint8_t* wlan_vdev_get_ipv6_addr(wlan_vdev* vdev);

// ---- hardware-mode support ----------------------------------------------------------------
// One 12-byte entry {TLV 0x19c, MAC id + 1, vdev id} per up vdev, in slot
// order; returns the bytes written. More up vdevs than `room` entries asserts.
uint32_t wlan_vdev_fill_vdev_mac_entry(wlan_dev* dev, uint8_t* entries, uint32_t room);

// The vdev slots to move at a hardware-mode change (bit n: slot n) and, in
// *target, the MAC they move to (255 none).
uint32_t wlan_vdev_get_migrate_active_vdev_list(wlan_dev* dev, uint32_t* target, uint32_t hw_mode);
// A NAN vdev's new address: the vdev, its lower-MAC vdev and its self peers.
void wlan_vdev_set_mac_addr(wlan_vdev* vdev, const uint8_t* addr);

// ---- FILS discovery of an access point -----------------------------------------------
enum : uint32_t {
  WLAN_FILS_INTERVAL_US = 20480, WLAN_FILS_DURATION_US = 184320000, WLAN_FILS_GUARD_US = 3072,
  WLAN_FILS_FRAME_TID = 19,
};
// Starts (start non-zero) or stops the FILS discovery frames of an access point.
void wlan_vdev_fils_disc_start(wlan_vdev* vdev, uint32_t start);
// The beacon-transmit notice and the timer of the FILS discovery.
void wlan_vdev_fils_bcn_tx_cb(void* vdev, uint32_t status);
void wlan_vdev_fils_timer_fn(cmnos_timer* timer, void* vdev);

// ---- other -----------------------------------------------------------------------------
// The station vdev's station ids on every MAC: allocated (on) or freed.
void wlan_vdev_set_sta_staid(wlan_dev* dev, uint32_t on);
// Lower-MAC vdev events of an up station: 0x80000 (power management) and
// 0x100000 (reconfiguration).
void wlan_vdev_sta_pm_event_handler(void* wal_vdev, wal_pdev_event* ev, void* vdev);
void wlan_vdev_sta_reconfig_event_handler(void* wal_vdev, wal_pdev_event* ev, void* vdev);
// Registers (reg non-zero) or removes a data-event notifier of the vdev's
// lower-MAC vdev for the events of `mask`; 0, or the lower MAC's status.
typedef void (*wlan_vdev_data_event_fn)(wal_peer* peer, const uint32_t* record);
uint32_t wlan_vdev_data_event_notif_ctrl(wlan_vdev* vdev, uint32_t mask, wlan_vdev_data_event_fn fn, uint32_t reg);
uint32_t wlan_vdev_get_dpd_cal_extra_time(wlan_vdev* vdev);
uint32_t wlan_vdev_get_max_dpd_cal_time(wlan_vdev* vdev);

// The multi-channel power vote of a MAC: with two of its active vdevs on
// different channels the MAC's own requester holds it awake, else it lets
// it sleep. The second form votes for each of two MACs.
void wlan_vdev_update_multichan_vote(wlan_dev* dev, uint32_t mac);
void wlan_vdev_update_multichan_vote2(wlan_dev* dev, uint32_t mac_a, uint32_t mac_b);
// The WAL data-event notifier of the peer transmit-failure report.
void wal_vdev_peer_tx_fail_cnt_thres_exceeded_event_handler(wal_peer* peer, const uint32_t* event);
// Registers (on non-zero) or removes the notifier above for the vdev.
void wlan_vdev_set_txfail_notifier(wlan_vdev* vdev, uint32_t on);
// Latency client 19: level below 4 limits the streams to 1 (flag bit 6) or 2.
struct wlan_wlm_level {
  uint32_t level;
  uint8_t flags;
};
void wlan_vdev_wlm_nss_handler(wlan_vdev* vdev, const wlan_wlm_level* rec);

// Device-wide values of these services.
struct wlan_vdev_misc_dev {
  uint8_t bdf_feature_flag;          // the board data enables action 4
};
extern wlan_vdev_misc_dev g_wlan_vdev_misc_dev;
