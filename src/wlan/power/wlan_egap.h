// Enhanced green AP: the device's settings and the host's command 0xe003.
#pragma once

#include <stdint.h>

struct wlan_dev;

// Configuration flags.
enum : uint32_t {
  WLAN_EGAP_CFG_RXFILTER = 1u << 0,      // receive-filter power-save bits switched with the reduced state
  WLAN_EGAP_CFG_ALL_ASLEEP = 1u << 1,    // all-stations-asleep trigger
  WLAN_EGAP_CFG_INACTIVITY = 1u << 2,    // inactivity trigger
  WLAN_EGAP_CFG_ENABLED = 1u << 3,
  WLAN_EGAP_CFG_STARTED = 1u << 4,
  WLAN_EGAP_CFG_HOST_RXFILTER = 1u << 5, // the host asked for the receive-filter bits
};

// Settings of wlan_egap_apply_config.
enum : uint32_t {
  WLAN_EGAP_SET_ENABLED = 0,
  WLAN_EGAP_SET_INACTIVITY_MS = 1,
  WLAN_EGAP_SET_WAIT_MS = 2,
  WLAN_EGAP_SET_RXFILTER = 3,
  WLAN_EGAP_SET_INACTIVITY_TRIGGER = 4,
  WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER = 5,
};

struct wlan_egap_ctx {
  wlan_dev* dev;
  uint32_t inactivity_us;
  uint32_t wait_us;
  uint32_t cfg;
};

// The device's context, or none before wlan_egap_init.
wlan_egap_ctx* wlan_egap_ctx_of(wlan_dev* dev);
// Makes the device's context with the default settings.
void wlan_egap_init(wlan_dev* dev);
// Registers 0xe003.
void wlan_egap_wmi_register(void);
// Applies one setting; times are given in ms and kept in µs (held at the
// largest u32 rather than wrapping). An unknown id is ignored.
void wlan_egap_apply_config(wlan_egap_ctx* ctx, uint32_t id, uint32_t value);
// Host command 0xe003.
void wlan_egap_wmi_handler(void* ctx, uint32_t cmd, void* tlvs, uint32_t len);
