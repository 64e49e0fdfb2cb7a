// Upper-MAC power management: what the device initialisation calls.
#pragma once
#include <stdint.h>

#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave.h"
#include "wlan/power/wlan_powersave_ap.h"

struct wlan_dev;
struct wlan_pdev;
struct wal_pdev_event;

// Module contexts: station power save and SMPS for `vdevs` vdevs, the
// power-management arbiter for `requesters` requesters.
void* wlan_smps_module_init(wlan_dev* dev, uint32_t vdevs);
// Enhanced green AP: its context, machine, vdev attach and message 65.
#include "wlan/power/wlan_egap.h"
struct wlan_vdev;
// The vdev's SMPS instance from the SMPS module: a station's, or an access
// point's or IBSS's (null: none could be made); its release at delete.
void* wlan_smps_sta_create_instance(void* module, wlan_vdev* vdev);
void* wlan_smps_ap_ibss_create_instance(void* module, wlan_vdev* vdev);
void wlan_smps_sta_delete_instance(void* module, void* instance);
void wlan_smps_vdev_detach(void* module, void* instance);

// ---- partial power save: records, features, the peer assoc ----
#include "wlan/power/wlan_pps.h"

// ---- station power save: instances, parameters, allowance ----
#include "wlan/power/wlan_powersave_sta.h"

// ---- station power save as the channel-load sample reaches it ----
// A channel-load sample of the vdev's home channel ended (second word 0).
void wlan_ps_sta_chan_load_notice(wlan_vdev* vdev, uint32_t arg);
