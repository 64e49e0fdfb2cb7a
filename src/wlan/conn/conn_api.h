// Connection management: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wal_pdev_event;

// Beacon module device set-up: 0, or -1 when its records do not fit.
int wlan_beacon_module_init(wlan_dev* dev);
// Computes and applies the MAC's initial regulatory rules and sends the rules event.
void wlan_regdb_offload_apply_initial(uint32_t mac);
// Registers the regulatory offload's command table (0x3a001, 0x3a004).
void wlan_regdb_offload_register(void);
// Registers the IP-accelerator offload's table (0x2e001) and the data
// path's view of the offload (the AP vdev id, the station's transmitted bytes).
void wlan_ipa_offload_register(void);
// Beamforming event handler of the lower-MAC device (event mask 0x80000).
void wlan_txbf_wal_pdev_evt_handler(void* pdev, wal_pdev_event* event, void* ctx);
// Beamforming capture hook of the lower-MAC device: sends the channel
// capture the lower MAC produced (its record) to the host.
void wlan_txbf_capture_h_handler(void* ctx, const void* capture);

struct wlan_vdev;
// The beacon module's view of a station: its beacon sync mode and listen
// interval (beacons), and the device's listen time (microseconds, 0 none).
uint32_t wlan_beacon_get_sync_mode(wlan_vdev* vdev);
uint32_t wlan_beacon_get_listen_interval(wlan_vdev* vdev);
uint32_t wlan_beacon_get_listen_time(wlan_vdev* vdev);

// ---- the connection-management record of a BSS peer (the peer commands) ----
// Frees the session of the deleted BSS peer `mac` of the vdev: 0, or 8
// when it has none.
uint32_t wlan_mlme_peer_delete_session(wlan_vdev* vdev, const uint8_t* mac);
// Creates the session of the host's association with peer `mac` (mode 1;
// any other mode 18): 0, 4 missing argument, 5 no free session.
uint32_t wlan_mlme_peer_assoc_session(wlan_vdev* vdev, const uint8_t* mac, uint32_t mode);

// ---- the MLME status a vdev posts --------------------------------------------------
// Posts MLME status `status` for the vdev's peer `mac`.
void wlan_mlme_set_stat_mt(wlan_vdev* vdev, const uint8_t* mac, uint32_t status);
// Posts the supplicant's progress or failure code for peer `mac` (thread message 52, sub-type 4).
void wlan_mlme_post_fail_reason_mt(wlan_vdev* vdev, const uint8_t* mac, uint32_t code);
// Posts a key block (56 bytes) for peer `mac` to install (sub-type 1).
void wlan_mlme_post_peer_data_mt(wlan_vdev* vdev, const uint8_t* mac, const void* key_block, uint32_t len);
// Posts KCK, KEK and the 8-byte replay counter for the GTK rekey offload (sub-type 0).
void wlan_mlme_store_key_matarial_mt(wlan_vdev* vdev, const uint8_t* mac, const uint8_t* kck, uint32_t kck_len,
                                     const uint8_t* kek, uint32_t kek_len, const uint8_t* replay);

// ---- beacon handling and element parsing the own-beacon path uses ------------------------
struct wlan_rx_beacon;
// A station's own-BSS beacon (the frame and its descriptor fields) with its RSSI.
void wlan_beacon_process_ies(wlan_vdev* vdev, const wlan_rx_beacon* rx, uint32_t rssi);
// Re-evaluates the station's listen interval after a fully parsed beacon.
void wlan_beacon_update_listen_interval(wlan_vdev* vdev);

// ---- what the device commands forward to ----
// The PMK cache, the IE blob and the 0x1d01a command.
void wlan_mlme_update_pmk_cache_cmd(void* tlvs, uint32_t len);
void wlan_mlme_set_ie_blob_cmd(void* tlvs, uint32_t len);
void wlan_mlme_pdev_cmd(uint32_t cmd_id, void* tlvs, uint32_t len);
// The beacon module's requesters, listen interval, sync mode and receive controls of a vdev.
void wlan_beacon_requester_update(wlan_vdev* vdev, uint32_t requester, uint32_t add);
void wlan_beacon_requesters_clear(wlan_vdev* vdev);
void wlan_beacon_set_listen_interval(wlan_vdev* vdev, uint32_t beacons);
void wlan_beacon_set_sync_mode(wlan_vdev* vdev, uint16_t mode);
void wlan_beacon_set_rx_ctrl(wlan_vdev* vdev, uint32_t which, uint32_t value);
void wlan_beacon_set_ctrl_bit1(wlan_vdev* vdev, uint32_t value);
