// The offload unit-test command (unit-test module 18): sub-command in bits
// 16 to 31 of the first argument, routed to the test entry of the feature.
#pragma once
#include <stdint.h>

#include "wlan/offload/offldmgr_api.h"

struct wlan_dev;

enum : uint32_t {
  OFFLOAD_UT_MODULE = 18,
  OFFLOAD_UT_SUB_BPF = 0,
  OFFLOAD_UT_SUB_QUIET_AP = 3,
  OFFLOAD_UT_SUB_QUIET_STA = 4,
  OFFLOAD_UT_SUB_WOW_RX_FILTER = 5,
  OFFLOAD_UT_SUB_NONE = 6,
  OFFLOAD_UT_SUB_BCN_FWD = 13,
  WOW_UT_RX_FILTER_SLOT = 20,
};

/// Registers module 18 with the unit-test command.
void offload_unit_test_register(void);
/// Routes one command (the vdev is the command's); `args` holds `count` words.
void offload_unit_test_dispatch(wlan_dev* dev, uint32_t vdev_id, const uint32_t* args, uint32_t count);
/// The WoW data module's test filter on data slot 20: mode 0 removes it.
void wow_ut_rx_filter_set(wlan_dev* dev, const uint32_t* args, uint32_t vdev_id);
uint32_t wow_ut_rx_filter(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                          uint32_t len, offldmgr_classify_rec* rec);
/// The test mode kept device-wide.
uint32_t wow_ut_rx_filter_mode(void);
