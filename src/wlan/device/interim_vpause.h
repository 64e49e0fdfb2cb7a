// The beacon-miss module's test entry that the vdev unit test reaches
// (interim_vpause.cpp), with the record the interim keeps.
#pragma once
#include <stdint.h>

struct wlan_vdev;

// The beacon-miss module's test entry (command 5 or 6, a value byte).
void wlan_bmiss_test_cmd(wlan_vdev* vdev, uint32_t cmd, uint8_t value);
struct interim_bmiss_test_state {
  uint32_t calls;
  uint32_t vdev, cmd, value;
};
extern interim_bmiss_test_state interim_bmiss_test;
