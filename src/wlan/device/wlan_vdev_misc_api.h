// The vdev services of wlan_vdev_misc.cpp over the vdev records
// (obj/wlan_vdev_misc.h): own-BSS beacons and vendor-OUI actions, FILS
// discovery, hardware-mode migration lists, station ids, lower-MAC vdev
// events, the multi-channel power vote, the transmit-failure report and the
// latency hook.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_vdev_misc.h"

wlan_vendor_oui_rule wlan_vendor_oui_rule_of(const wlan_oui_entry& e);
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
// The vdev slots to move at a hardware-mode change (bit n: slot n) and, in
// *target, the MAC they move to (255 none).
uint32_t wlan_vdev_get_migrate_active_vdev_list(wlan_dev* dev, uint32_t* target, uint32_t hw_mode);
// A NAN vdev's new address: the vdev, its lower-MAC vdev and its self peers.
void wlan_vdev_set_mac_addr(wlan_vdev* vdev, const uint8_t* addr);
// Starts (start non-zero) or stops the FILS discovery frames of an access point.
void wlan_vdev_fils_disc_start(wlan_vdev* vdev, uint32_t start);
// The beacon-transmit notice and the timer of the FILS discovery.
void wlan_vdev_fils_bcn_tx_cb(void* wal_vdev, uint32_t code, void* vdev);
void wlan_vdev_fils_timer_fn(cmnos_timer* timer, void* vdev);
// The station vdev's station ids on every MAC: allocated (on) or freed.
void wlan_vdev_set_sta_staid(wlan_dev* dev, uint32_t on);
// Lower-MAC vdev events of an up station: 0x80000 (power management) and
// 0x100000 (reconfiguration).
void wlan_vdev_sta_pm_event_handler(void* wal_vdev, wal_pdev_event* ev, void* vdev);
void wlan_vdev_sta_reconfig_event_handler(void* wal_vdev, wal_pdev_event* ev, void* vdev);
// Registers (reg non-zero) or removes a data-event notifier of the vdev's
// lower-MAC vdev for the events of `mask`; 0, or the lower MAC's status.
uint32_t wlan_vdev_data_event_notif_ctrl(wlan_vdev* vdev, uint32_t mask, wlan_vdev_data_event_fn fn, uint32_t reg);
// The multi-channel power vote of a MAC: with two of its active vdevs on
// different channels the MAC's own requester holds it awake, else it lets
// it sleep. The second form votes for each of two MACs.
void wlan_vdev_update_multichan_vote(wlan_dev* dev, uint32_t mac);
void wlan_vdev_update_multichan_vote2(wlan_dev* dev, uint32_t mac_a, uint32_t mac_b);
// The WAL data-event notifier of the peer transmit-failure report.
void wal_vdev_peer_tx_fail_cnt_thres_exceeded_event_handler(wal_peer* peer, const uint32_t* event);
// Registers (on non-zero) or removes the notifier above for the vdev.
void wlan_vdev_set_txfail_notifier(wlan_vdev* vdev, uint32_t on);
void wlan_vdev_wlm_nss_handler(wlan_vdev* vdev, const wlan_wlm_level* rec);
extern wlan_vdev_misc_dev g_wlan_vdev_misc_dev;
