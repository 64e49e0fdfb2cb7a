// Keepalive and peer inactivity over the vdev records
// (obj/wlan_vdev_keepalive.h; wlan_vdev_keepalive.cpp).
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_vdev_keepalive.h"

extern wlan_ka_walk_stats g_wlan_ka_walk;
// A new vdev's keepalive state and, for a station, its notification handler (at create).
void wlan_vdev_keepalive_vdev_init(wlan_vdev* vdev);
// The MAC's one-second peer timer on or off (vdev up, down and migration).
void wlan_vdev_mac_periodic_timer(wlan_dev* dev, uint32_t mac, uint32_t on);
// One run of the peer walk (timer argument the wlan_pdev).
void wlan_vdev_keepalive_timer_fn(cmnos_timer* timer, void* pdev);
// Completion of a type-0 probe request.
void wlan_vdev_peer_probe_done(wlan_peer* peer, uint32_t a, uint32_t b, uint32_t status);
// Station keepalive.
void wlan_vdev_sta_ka_timer_fn(cmnos_timer* timer, void* vdev);
// Re-arms ka_timer; 1 when a keepalive is due now.
uint32_t wlan_vdev_sta_ka_rearm(wlan_vdev* vdev);
void wlan_mgmt_local_send_ethernetloopback(wlan_vdev* vdev);
void wlan_vdev_sta_ka_done(wlan_vdev* vdev, wlan_peer* bss_peer, uint32_t unused, uint32_t status);
void wlan_vdev_sta_ka_pdev_event(wal_pdev_event* ev, wlan_vdev* vdev);
void wlan_vdev_sta_ka_notif(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);
// Vdev parameters 40, 41 and 42: 0, or -1 when the value is refused (at or above 0x7fff).
int wlan_vdev_set_inact_param(wlan_vdev* vdev, uint32_t id, uint32_t value);
