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
// Partial power save: its lower-MAC device event handler (masks 0x300 and
// 0x400, with the MAC's record) and the per-MAC set-up with its value.
void wlan_pps_wal_pdev_evt_handler(void* pdev, wal_pdev_event* event, void* ctx);
void wlan_pps_mac_value_set(wlan_pdev* pdev, uint32_t value);
// Enhanced green AP: applies its configuration (state machine, timers).
void wlan_egap_apply_config(wlan_dev* dev);
// The enhanced green AP's per-vdev state, at vdev create and delete.
struct wlan_vdev;
void wlan_egap_vdev_attach(wlan_vdev* vdev);
void wlan_egap_vdev_detach(wlan_vdev* vdev);
// The vdev's SMPS instance from the SMPS module: a station's, or an access
// point's or IBSS's (null: none could be made); its release at delete.
void* wlan_smps_sta_create_instance(void* module, wlan_vdev* vdev);
void* wlan_smps_ap_ibss_create_instance(void* module, wlan_vdev* vdev);
void wlan_smps_sta_delete_instance(void* module, void* instance);
void wlan_smps_vdev_detach(void* module, void* instance);
// Handler of thread message 65 (buffer): green-AP chainmask reduction.
void wlan_egap_msg_hdlr(void* arg, void* buf, uint16_t len);

// ---- partial power save: the peer assoc ----
#include "wlan/power/wlan_pps.h"

// ---- station power save: instances, parameters, allowance ----
#include "wlan/power/wlan_powersave_sta.h"

// ---- station power save as the channel-load sample reaches it ----
// A channel-load sample of the vdev's home channel ended (second word 0).
void wlan_ps_sta_chan_load_notice(wlan_vdev* vdev, uint32_t arg);

// ---- what the device commands forward to ----
// Partial power save's vdev parameter and value.
void wlan_pps_set_vdev_param(wlan_vdev* vdev, uint32_t value);
void wlan_pps_set_value(wlan_vdev* vdev, uint32_t value);
