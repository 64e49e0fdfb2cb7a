// Interim definition of the beacon-miss module's test entry, until it lands.
#include "os/wlan_data.h"
#include "wlan/device/interim_vpause.h"
#include "wlan/device/wlan_vdev.h"

WLAN_BSS interim_bmiss_test_state interim_bmiss_test;

// Stands in for the beacon-miss test entry: counted, the last call kept.
void wlan_bmiss_test_cmd(wlan_vdev* v, uint32_t cmd, uint8_t value) {
  ++interim_bmiss_test.calls;
  interim_bmiss_test.vdev = v ? v->id : 0xff;
  interim_bmiss_test.cmd = cmd;
  interim_bmiss_test.value = value;
}
