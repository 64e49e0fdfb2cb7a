// The lower-MAC vdev sequences (zn_wal_vdev.cpp, zn_wal_vdev_param.cpp):
// attach, lifecycle, parameters, signal history, statistics copies, packet
// filters and TSF, over the vdev records of wal/core/obj/wal_vdev.h; with
// the vdev and pdev queries the folder's interim defines for now.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_vdev.h"

// Creates the lower-MAC vdev on `pdev`, registered under its id with the pdev
// and the SoC; 0 with *out set, else non-zero (an id outside the SoC's vdev
// count or already attached, no record left).
int wal_vdev_attach(wal_pdev* pdev, wal_vdev** out, const uint8_t* mac, uint32_t wal_type, uint32_t vdev_id,
                    uint32_t subtype, uint32_t flag);
// Attaches with type 0, subtype 0 and attach flags 0 (factory test).
int wal_vdev_attach_default(wal_pdev* pdev, wal_vdev** out, const uint8_t* mac, uint32_t vdev_id);
void wal_vdev_detach(wal_vdev* vdev);
// The MAC interrupt bits of a BSS slot's six interrupts (0 for slots above 1).
uint32_t wal_vdev_slot_intr_mask(uint32_t slot);
// Station vdevs only (fatal otherwise): the move of the vdev's slot
// interrupts by mode bits 0-3, and the notice of such a move (vdev event
// 0x100000 with the mode word).
void wal_vdev_reconfig(wal_vdev* vdev, const wal_channel* chan, uint32_t flags, uint32_t mode);
void wal_vdev_reallocate_notify(wal_vdev* vdev, uint32_t mode);
// Enables (non-zero) or disables the low and high beacon-RSSI threshold
// interrupts of the vdev's slot (events 0x1000 and 0x2000).
void wal_vdev_setup_brssi_interrupts(wal_vdev* vdev, uint32_t low, uint32_t high);
// Signal history (station vdevs): a beacon (kind 0) or data (kind 1) SNR
// sample, combined (128: no sample) or per chain (-128: the chain has none);
// other kinds assert. The windowed average of the history (mode 0 combined,
// the result; mode 1 per chain into out[2], 255 for a chain without
// samples, result 0; 0 for a vdev that is no up station), and the running
// combined average of a kind.
void wal_vdev_update_snr(wal_vdev* vdev, uint32_t kind, uint8_t snr);
void wal_vdev_update_snr_per_chain(wal_vdev* vdev, uint32_t kind, const int8_t snr[2]);
int8_t wal_vdev_get_avg_rssi_hist(wal_vdev* vdev, uint32_t kind, int8_t out[2], uint32_t mode);
int8_t wal_vdev_get_avg_rssi(wal_vdev* vdev, uint32_t kind);
// Clears both signal histories and sets the averaging window to 5.
void wal_vdev_clear_snr_hist(wal_vdev* vdev);
// The one-shot timer's and the beacon-miss defer timer's callbacks.
void wal_vdev_oneshot_timer_fn(cmnos_timer* t, void* vdev);
// The beacon the one-shot timer waited for has come: event 0x80000 with
// payload 0, and the indication byte cleared.
void wal_vdev_deliver_event_0x80000(wal_vdev* vdev);
void wal_vdev_bmiss_defer_timer_fn(cmnos_timer* t, void* vdev);
void wal_vdev_start(wal_vdev* vdev, const uint8_t* bssid, uint32_t aid);
void wal_vdev_up(wal_vdev* vdev);
void wal_vdev_down(wal_vdev* vdev);
void wal_vdev_stop(wal_vdev* vdev);
// Sets lower-MAC parameter `id` (zn_wal_vdev_param.cpp): 0; 3 for a null
// vdev, an id outside 1-52, an id without effect (8, 18-20, 23-34, 36, 37)
// and parameter 40 with a value above 3 (nothing changes).
int wal_vdev_set_param(wal_vdev* vdev, uint32_t id, uint32_t value);
// Statistics copies by kind (0 and any other: transmit per-AC, 560 bytes;
// 1 per-chain signal history, 162; 2 combined history, 42; 3, 4, 5 the
// blocks of 68, 392 and 540 bytes; 6 receive per-AC, 160): *out = 0 first;
// nothing is copied for a null vdev or buffer or a length below the size.
void wal_vdev_copy_stats_block(wal_vdev* vdev, void* buf, uint32_t len, uint32_t* out, uint32_t kind);
void wal_vdev_get_tx_ac_stats(wal_vdev* vdev, void* buf, uint32_t len, uint32_t* out);
void wal_vdev_get_rx_ac_stats(wal_vdev* vdev, void* buf, uint32_t len, uint32_t* out);
void wal_vdev_get_stats_block4(wal_vdev* vdev, void* buf, uint32_t len, uint32_t* out);
void wal_vdev_get_stats_block3(wal_vdev* vdev, void* buf, uint32_t len, uint32_t* out);
void wal_vdev_reset_stats(uint32_t ctx, const wal_vdev_stats_reset_req* req);
// With a list (the 64-bit bitmap of the hashed addresses),
// programs the multicast hash filter from it and enables hashing; with
// null, resets the filter and disables hashing. A null vdev is logged.
void wal_vdev_enable_mcast_mac_addr_hash(wal_vdev* vdev, const uint64_t* hash);
void wal_vdev_clear_packet_filter(wal_vdev* vdev, int8_t filter_id, uint32_t list);
void wal_vdev_clear_all_packet_filter(wal_vdev* vdev);
// Logs the add of a filter by the offload manager.
void wal_vdev_add_packet_filter_log(const char* msg);
// The packet-filter migration handler (vdev events 0x400000: the hash
// filter reset, 0x800000: set from the event's payload words 3-4), run on
// the thread that delivers the event (either side of the move), and its
// registration again, made on "WLAN BE" only.
void wal_vdev_packet_filter_migration_handler(void* vdev, wal_pdev_event* ev, void* arg);
void wal_vdev_packet_filter_install_vdev_migration_event_handler(wal_vdev* vdev);
// The peer add/delete counter (vdev events 0x1000000 and 0x2000000): the
// count of associated peers.
void wal_vdev_peer_counter_handler(void* vdev, wal_pdev_event* ev, void* arg);
// The pdev the vdev is attached to.
wal_pdev* wal_vdev_get_pdev(const wal_vdev* vdev);
// The vdev's voltage-corner code (0 to 3 meaningful).
uint32_t wal_vdev_get_voltage_corner(const wal_vdev* vdev);
// The MAC's band mode and its corner bitmap (two bits per band class).
uint32_t wal_pdev_get_band_mode(const wal_pdev* pdev);
uint32_t wal_pdev_get_voltage_corner_bitmap(const wal_pdev* pdev);
// The vdev's configuration record (null for a vdev outside the SoC's table).
wal_vdev_cfg* wal_vdev_cfg_of(const wal_vdev* vdev);
// The WMM update of the vdev's transmit queues: wal_tx_send_update_wmm_params (tx_send.h).
// The MAC's two aggregation limits (which 0: limit one, 1: limit two).
uint32_t wal_pdev_aggr_limit(const wal_pdev* pdev, uint32_t which);
// The MAC's two-entry table of temporary (random) addresses:
// wal_pdev_add_random_mac_addr and wal_pdev_del_random_mac_addr (wal_concurrency.h).
// Switches the vdev's receive filter on (1) or off (0); non-zero when the
// lower MAC refuses, after which the caller runs the fallback.
int wal_vdev_filter_state_set(wal_vdev* vdev, uint32_t state);
void wal_vdev_filter_fallback(wal_vdev* vdev);
// ---- TSF, beacon-miss hardware and MAC migration -------------------------------------
// The vdev's 64-bit and 32-bit TSF (microseconds): its hardware TSF slot's,
// else (stations only: fatal otherwise) its base advanced by the MAC's
// global counter since its reference.
// Whether the vdev keeps a TSF: a hardware TSF slot, or a station's own
// base over the global counter. A vdev without one cannot be asked its TSF.
bool wal_vdev_has_tsf(const wal_vdev* vdev);
uint64_t wal_vdev_get_tsf64(wal_vdev* vdev);
uint32_t wal_vdev_get_tsf32(wal_vdev* vdev);
// The MAC's hardware beacon statistics: _wal_avg_bmiss_get_bcn_stats and
// _wal_avg_bmiss_set_bcn_stats (wlan/power/wal/wal_avg_bmiss.h).
// The lower-MAC vdev's beacon-statistics read (no destination: a refresh).
void wal_vdev_bcn_stats_read(wal_vdev* vdev, uint32_t* dest, uint32_t flag);
// The hardware's current missed-check count of the MAC.
uint32_t wal_hwbmiss_missed_checks(wal_pdev* pdev);
// The MAC's power flag that keeps beacon-miss detection in software:
// wal_pm_get_mac_pm_flag (wlan/power/wal/wal_wmac_pm.h). The CCK blocker and its
// configuration: wal_ps_sta_disable_cck_blocker, wal_ps_sta_get_cck_cfg
// (wlan/power/wal/wal_pm.h).
// ---- the lower-MAC halves of a vdev's MAC migration ----
// The pre-migration, the synchronisation with the receive thread, the
// migration events and the TID moves: zn_wal_vdev_migrate.h.
// Takes the vdev out of its pdev's list and vdev-by-id table (the SoC's
// table keeps it), and puts it into those of `pdev`: 0, or non-zero when
// the slot there is taken (nothing changes).
void zn_wal_vdev_to_pdev_detach(wal_vdev* vdev);
int zn_wal_vdev_to_pdev_attach(wal_vdev* vdev, wal_pdev* pdev);
// Whether the vdev keeps beacon timing on its MAC (its TSF slot). The
// averaged beacon RSSI of its slot: wal_pdev_get_avg_beacon_rssi
// (wal_swba.h); the slot's threshold: whalSetBRssi (whal/whal_beacon.h).
uint32_t wal_vdev_keeps_bcn_timing(const wal_vdev* vdev);
void wal_vdev_set_tsf64(wal_vdev* vdev, uint64_t tsf);   // loads the TSF slot, else rebases (zn_wal_vdev.cpp)
// The global counter TSF copies are advanced by: wal_pdev_get_global_count_2 (wal_timer.h).
// The MAC's low-power flags after a vdev with beacon timing arrived.
void wal_pdev_set_low_power_flags(wal_pdev* pdev);
// The all-beacon requesters: wal_set_allbcn_filter (wal_concurrency.h).
// A station left or joined the MAC: its per-MAC station byte (255) and
// classification rules are reset.
void wal_pdev_sta_migrated(wal_pdev* pdev);
