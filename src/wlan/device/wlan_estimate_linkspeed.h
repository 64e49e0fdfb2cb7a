// Link-speed estimate: a smoothed estimate in kbit/s, per peer of the
// vdevs that take part (subtypes 2 and 3, from vdev up until they stop),
// of the rate the link could carry.
//
// Every 102.4 ms the estimate measures, per MAC and home channel, how much
// of the elapsed time the MAC's cycle counter did not count (free time),
// and combines it with each peer's transmitted bytes and time counter: the
// rate while the peer was served, scaled by the share of time either used
// by the peer or free. MAC power events and channel changes of the lower
// MAC suspend and rebase the measurement. Timer, vdev notifications and
// pdev events run on the thread that owns the upper MAC; no lock is taken.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;
struct wlan_peer;
struct wal_pdev;
struct wal_pdev_event;

enum : uint32_t {
  WLAN_EST_LINKSPEED_PERIOD_US = 102400,
  WLAN_EST_LINKSPEED_MACS = 2,
  WLAN_EST_LINKSPEED_HOME_CHANS = 2,
  WLAN_EST_LINKSPEED_PDEV_EVT_MASK = 0x700,  // channel change, power down, power up
};

struct wlan_est_linkspeed_home_chan {
  uint8_t ref_count;                      // taking-part vdevs on the channel
  uint8_t pad;
  uint16_t mhz;                           // 0: free
  uint32_t free_us;                       // accumulated free time
};
struct wlan_est_linkspeed_mac_rec {
  uint16_t vdevs;                         // bit per taking-part vdev id
  uint16_t cur_mhz;                       // from channel-change events
  uint32_t base_time;                     // µs at the last baseline
  uint32_t base_count;                    // cycle counter at the last baseline
  wlan_est_linkspeed_home_chan chan[WLAN_EST_LINKSPEED_HOME_CHANS];
};
struct wlan_est_linkspeed_module {
  wlan_dev* dev;
  wal_timer timer;
  uint32_t last_run;                      // µs
  uint16_t macs;                          // bit per measured MAC
  wlan_est_linkspeed_mac_rec mac[WLAN_EST_LINKSPEED_MACS];
  uint32_t period_us;
};

// Device initialisation: the module, its timer and the pdev handlers. An
// arena without room leaves the estimate off (logged).
void wlan_est_linkspeed_init(wlan_dev* dev);
wlan_est_linkspeed_module* wlan_est_linkspeed_module_get(void);

// A vdev of subtype 2 or 3 joins (at up, join 1) or leaves (at stop, join 0)
// the measurement on MAC `mac_id`. A repeated join or a leave without a
// join is ignored (logged).
void wlan_est_linkspeed_vdev_update(wlan_vdev* vdev, uint32_t mac_id, uint32_t join);
// Takes (add 1) or releases (add 0) a home channel. A third distinct
// channel on one MAC is not tracked (logged): its vdevs get no estimate.
void wlan_est_linkspeed_indicate_home_chan_update(wlan_est_linkspeed_home_chan* entries, uint32_t mhz, uint32_t add);
void wlan_est_linkspeed_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
void wlan_est_linkspeed_wal_pdev_evt_handler(void* pdev, wal_pdev_event* ev, void* mac_id);
void wlan_est_linkspeed_baseline(wlan_est_linkspeed_mac_rec* rec, wal_pdev* pdev, uint32_t now);
void wlan_est_linkspeed_timer_fn(cmnos_timer* t, void* dev);
// Adds the MAC's free time since its baseline to the entry of its current
// channel: elapsed minus counted time, never below 0.
void wlan_est_linkspeed_account_chan(wlan_est_linkspeed_mac_rec* rec, wal_pdev* pdev, uint32_t mac, uint32_t now);
// One peer's estimate from its counters, `free_us` and `elapsed_us`.
void wlan_est_linkspeed_update_peer(wlan_peer* peer, uint32_t free_us, uint32_t elapsed_us);
