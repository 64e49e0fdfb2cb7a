// Vdev pause and unpause over the pause records (obj/wlan_vdev_pause.h;
// wlan_vdev_pause.cpp).
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_vdev_pause.h"

// The device's callback pool and unit-test entry (device module init).
// 0, or -1 when the general arena has no room for the callback pool.
int wlan_vdev_pause_module_init(wlan_dev* dev);
// A new vdev's pause state (at create), and its release (at delete).
void wlan_vdev_pause_vdev_init(wlan_vdev* vdev);
void wlan_vdev_pause_vdev_deinit(wlan_vdev* vdev);
// 0 (paused now, callback called), 24 (callback later) or the power-save
// pause's error (callback called with it). Module ids above 114 assert.
uint32_t wlan_vdev_pause(wlan_vdev* vdev, uint32_t timeout_ms, uint32_t module, wlan_vdev_pause_cb cb, void* arg);
// 0, 24 or the power-save resume's error likewise.
uint32_t wlan_vdev_unpause(wlan_vdev* vdev, uint32_t module, wlan_vdev_pause_cb cb, void* arg);
// Drops the module's node from both lists and appends a new one to the
// pause list (`pause_list` non-zero) or the unpause list; an empty pool asserts.
void wlan_vdev_store_cb_data(wlan_vdev* vdev, uint32_t pause_list, wlan_vdev_pause_cb cb, void* arg, uint32_t module);
// Calls every node in order, then frees them all.
void wlan_vdev_run_pause_cbs(wlan_vdev* vdev, uint32_t clear_pending);
void wlan_vdev_run_unpause_cbs(wlan_vdev* vdev, uint32_t status);
// Completions: the lower MAC's, the pause timer's, station power save's.
void wlan_vdev_wal_pause_cb(const wal_pause_rsp* rsp);
void wlan_vdev_pause_timeout(wlan_vdev* vdev);
void wlan_vdev_ps_paused(wlan_vdev* vdev, const wlan_vdev_ps_record* rec);
// The station power-save instance's pause report (code 0 paused, 1 resumed).
void wlan_vdev_ps_report(void* instance, wlan_vdev* vdev, const void* record);
void wlan_vdev_ps_unpaused(wlan_vdev* vdev, const wlan_vdev_ps_record* rec);
uint32_t wlan_vdev_is_paused(wlan_vdev* vdev);
uint32_t wlan_vdev_is_module6_paused(wlan_vdev* vdev);
// Requester 1 is bit 2, 4 is bit 1, 5 is bit 0 of the requester bits.
void wlan_vdev_update_req_bitmap(wlan_vdev* vdev, uint32_t set, uint32_t requester);
void wlan_vdev_set_ap_coex_flag(wlan_vdev* vdev, uint32_t on);
// The largest link time over the up vdevs, at most 12000.
uint32_t wlan_vdev_get_max_up_time_param(wlan_dev* dev);
// Unit-test module 8: command in argument 0.
void wlan_vdev_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
