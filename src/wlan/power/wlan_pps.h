// Partial power save: while exactly one vdev of a MAC is active and its
// peers allow it, the MAC drops PPDUs meant for others from their PHY
// header (VHT partial association id, group id) and clears its TIM/DTIM
// handling early. One record per MAC (kept in its wlan_pdev), one per
// station vdev in that MAC's list; vdev parameter 46 switches features.
#pragma once

#include <stdint.h>

struct wlan_vdev;
struct wlan_pdev;
struct wal_pdev_event;
struct pool_ctxt;

// Feature bits (requested, enabled and applied words alike).
enum : uint32_t {
  WLAN_PPS_F_PAID = 1u << 0,          // partial-AID match, 6 match slots
  WLAN_PPS_F_GID = 1u << 1,           // group-id filter
  WLAN_PPS_F_ALIAS2 = 1u << 2,        // names both early-clear bits
  WLAN_PPS_F_ALIAS3 = 1u << 3,
  WLAN_PPS_F_16 = 1u << 4,
  WLAN_PPS_F_32 = 1u << 5,
  WLAN_PPS_F_64 = 1u << 6,
  WLAN_PPS_F_128 = 1u << 7,
  WLAN_PPS_F_256 = 1u << 8,
  WLAN_PPS_F_EARLY_5G = 1u << 9,      // early TIM/DTIM clear, 3000 MHz and above
  WLAN_PPS_F_EARLY_2G = 1u << 10,     // early TIM/DTIM clear below 3000 MHz
  WLAN_PPS_F_EARLY = WLAN_PPS_F_EARLY_5G | WLAN_PPS_F_EARLY_2G,
  WLAN_PPS_ALL_CHANGED = 0x7fffffff,
};

struct wlan_pps_vdev;

// The partial power-save record of a MAC. The device initialisation fills
// the first fields; the list and the applied bits are this module's.
struct wlan_pps_mac_rec {
  wlan_pdev* pdev;
  void* owner;
  uint8_t map[64];                 // 0xff but byte 0
  uint32_t state;
  uint32_t arbiter;
  uint32_t wal_block[2];
  pool_ctxt* pool;                 // the records of the vdevs
  wlan_pps_vdev* head;
  wlan_pps_vdev* tail;
  uint32_t applied;                // feature bits programmed into the MAC
};

// One vdev's record.
struct wlan_pps_vdev {
  wlan_vdev* vdev;
  wlan_pps_mac_rec* mac;
  wlan_pps_vdev* next;
  uint32_t requested;              // 0x600 at creation
  uint32_t enabled;                // set by the vdev's up, cleared by its down
  uint32_t second;                 // non-zero keeps the early clear off
  uint16_t paid;                   // 0xffff until the vdev is up
  uint32_t min_interval;           // us, 10000 at creation
  uint32_t group;                  // non-zero: the vdev uses group ids
};

// The 9-bit partial AID for `bssid` and association id `aid`: frames to the
// access point carry the BSSID form (BSSID bits 39-47), frames to a station
// the association form ((AID + ((BSSID[44:47] ^ BSSID[40:43]) << 5)) mod
// 512). A station uses the BSSID form with `direction` set, an access point
// the association form; the reverse without it. Other vdev types: 0.
uint16_t wlan_pps_compute_partial_aid(wlan_vdev* vdev, const uint8_t* bssid, uint32_t aid, uint32_t direction);

// The vdev's record from its MAC's pool, in the MAC's list and following
// the vdev's notifications; none when the pool is empty (or there is no
// record of the MAC). The record is kept in vdev->pps.
wlan_pps_vdev* wlan_pps_vdev_init(wlan_pps_mac_rec* mac, wlan_vdev* vdev);
// Unlinks and frees the record and re-evaluates its MAC.
void wlan_pps_vdev_deinit(wlan_pps_vdev* rec);
// Sets (`set` non-zero) or clears requested feature bits; bit 2 or 3 stands
// for both early-clear bits. A missing record is logged and ignored.
void wlan_pps_set_vdev_param(wlan_pps_vdev* rec, uint32_t set, uint32_t bits);
// Stores the vdev's minimum interval and hands the MAC's minimum down.
void wlan_pps_set_min_interval(wlan_pps_vdev* rec, uint32_t value);
// Re-runs the features named by `changed` on the MAC.
void wlan_pps_update(wlan_pps_mac_rec* mac, uint32_t changed);
// 1 when exactly the active records of the MAC all request and are enabled
// for `bit` (a single bit); 0 otherwise, and 0 without an active record.
uint32_t wlan_pps_feature_allowed(const wlan_pps_mac_rec* mac, uint32_t bit);
// The MAC's minimum interval: the smallest of its active records' (from
// 100000 down, at least 500); 100000 without any record.
uint32_t wlan_pps_min_interval(const wlan_pps_mac_rec* mac);
// The early TIM/DTIM clear decision, also the lower-MAC pdev event handler
// of the MAC's power-state changes (0x200 carries the new state in word 2);
// `mac` is the MAC's record.
void wlan_pps_early_clear_evaluate(void* wal_pdev, wal_pdev_event* event, void* mac);
