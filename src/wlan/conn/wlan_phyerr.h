// Radar (DFS) detection and the phy-error receive filter: the host's four
// group-0xa commands, the vdev code's modes, and the device's radar
// notification that NAN asks for.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_phyerr;

enum : uint32_t {
  WLAN_PHYERR_MODE_SPECTRAL_ON = 2,    // clears flag bit 0
  WLAN_PHYERR_MODE_SPECTRAL_OFF = 3,   // sets flag bit 0
  WLAN_PHYERR_MODE_PHYERR_ON = 4,      // sets flag bit 1
  WLAN_PHYERR_MODE_PHYERR_OFF = 5,     // clears flag bit 1
  WLAN_PHYERR_MODE_RADAR_ON = 6,       // clears flag bit 2 and receive-filter bit 1
  WLAN_PHYERR_MODE_RADAR_OFF = 7,      // sets flag bit 2 and receive-filter bit 1
  WLAN_PHYERR_BAD_MODE = 14,
  WLAN_PHYERR_UNIT_TEST_MODULE = 43,
};

// Applies `mode` (2 to 7) to one MAC's object: 0, or 14 for another mode.
uint32_t wlan_phyerr_set_mode(wlan_phyerr* obj, uint32_t mode);
// The mode on the object of every MAC of the device.
void wlan_phyerr_set_mode_all(wlan_dev* dev, uint32_t mode);
// The mode on MAC `mac` of the device (nothing for a MAC it lacks).
uint32_t wlan_phyerr_set_mode_mac(wlan_dev* dev, uint32_t mac, uint32_t mode);
// WMI 0xa001 to 0xa004: modes 3, 2, 4, 5 on every MAC.
void wlan_dfs_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Unit-test module 43: logs its arguments.
void wlan_phyerr_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
// A user of radar notifications comes and goes; the first installs the
// callback that stops NAN, the last clears it.
void wlan_phyerr_radar_cb_acquire(wlan_dev* dev);
void wlan_phyerr_radar_cb_release(wlan_dev* dev);
// Registers the command table and the unit-test module.
void wlan_phyerr_register(void);
