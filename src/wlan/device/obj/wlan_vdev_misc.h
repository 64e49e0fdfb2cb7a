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
  uint8_t chain_rssi[2] = {128, 128};  // per-chain raw RSSI (128: invalid)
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
  WLAN_OFFLDMGR_CLIENT_OWN_BEACON = 1, WLAN_OFFLDMGR_CLIENT_SSID_BEACON = 10, WLAN_WLM_CLIENT_NSS = 19, WLAN_WLM_CLIENT_SCAN = 9,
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

// ---- FILS discovery of an access point -----------------------------------------------
enum : uint32_t {
  WLAN_FILS_INTERVAL_US = 20480, WLAN_FILS_DURATION_US = 184320000, WLAN_FILS_GUARD_US = 3072,
  WLAN_FILS_FRAME_TID = 19,
};

// ---- other -----------------------------------------------------------------------------
// A data-event notifier of a vdev's lower-MAC vdev.
typedef void (*wlan_vdev_data_event_fn)(wal_peer* peer, const uint32_t* record);
uint32_t wlan_vdev_get_dpd_cal_extra_time(wlan_vdev* vdev);
uint32_t wlan_vdev_get_max_dpd_cal_time(wlan_vdev* vdev);

// The latency information handed to latency clients: the level, the two
// values (value 1 in the low half) and the flags. Client 19 (the vdev code):
// a level below 4 limits the streams to 1 (flag bit 6) or 2.
struct wlan_wlm_level {
  uint32_t level;
  uint16_t value1, value2;
  uint32_t flags;
};

// Device-wide values of these services.
struct wlan_vdev_misc_dev {
  uint8_t bdf_feature_flag;          // the board data enables action 4
};
