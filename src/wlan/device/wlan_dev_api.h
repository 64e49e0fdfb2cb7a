// The device layer's sequences over the device record (obj/wlan_dev.h):
// its creation at stack start, the completion at WMI init with the
// lower-MAC attach and the band-to-MAC map, the memory-statistics timer
// and the WMI view of the device. They run above the feature modules; a
// module below reaches them through the device's registrations.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_dev.h"

// Creates the device context (once; a second call reuses it), its per-MAC
// contexts and the hardware-mode table, announces the device's services and
// registers the device's view with WMI. Fatal assert when more PHYs than
// MACs are in a mode.
wlan_dev* wlan_dev_init(void);
// Vdev module and lower-MAC attach at WMI init (`hw_mode`: the host's
// hardware-mode index, or -1 when the host sent none). 0, or non-zero when
// an allocation sized by the host failed (nothing the host sized is then used).
int wlan_vdev_module_init(wlan_dev* dev, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count);
// The lower MAC's attach configuration from the device's checked resource
// configuration. The MAC count must be 1 or 2 (fatal otherwise).
void wlan_fill_dev_params(const wlan_dev* dev, wal_attach_cfg* cfg);
// The lower-MAC attach and the switch to the initial hardware mode (`hw_mode`
// the host's index or -1): attach parameters, `wal_soc_attach`, band-to-MAC
// map, PHY configuration, `wal_soc_switch_mode`, and each MAC's lower-MAC
// device. 0, or -1 when the lower MAC refused the configuration the host sized.
int wlan_dev_attach(wlan_dev* dev, int32_t hw_mode, const uint32_t (*b2m)[3], uint32_t b2m_count);
// The memory-statistics timer's expiry: counts; an expiry while the host has
// the device suspended is a fatal assert.
void memstats_timer_func(cmnos_timer* timer, void* arg);
// Host suspend (1) and its undoing (0): the memory-statistics timer is
// disarmed and marked suspended, or re-armed.
void wlan_mem_stats_suspend(uint32_t suspend);
// The first preferred-channel group (0-4) that holds `mhz`, else 0.
uint32_t wlan_pdev_pcl_get_chan_group(const wlan_dev* dev, uint32_t mhz);
// Whether preferred-channel group `group` (0-4) holds `mhz`.
bool wlan_pdev_pcl_is_chan_in_group(const wlan_dev* dev, uint32_t mhz, uint32_t group);
// The band-to-MAC map of `hw_mode` (host entries {pdev id, start, end MHz}, or none).
void wlan_populate_band_to_mac_mapping(wlan_dev* dev, uint32_t hw_mode, const uint32_t (*b2m)[3], uint32_t count);
// Refreshes the WMI view of the device after a change.
void wlan_dev_wmi_info_update(wlan_dev* dev);
