// Chainmask override: the device as a requestor of the chainmask manager
// (types 2 and 7, class 1), filled from command 0x4020 and the device
// parameters 1, 2 and 72-75.
#pragma once
#include <stdint.h>

struct wlan_dev;

enum : uint32_t {
  WLAN_CHMASK_TYPE_HOST = 2,    // block A: command 0x4020
  WLAN_CHMASK_TYPE_PARAM = 7,   // block B: the device parameters
  WLAN_CHMASK_KIND = 3,
  WLAN_CHMASK_MACS = 2,
  WLAN_CHMASK_NONE = 0xff,
};

// A request block as the chainmask manager reads a class-1 request.
struct wlan_chainmask_req {
  uint32_t seq;
  uint32_t reserved0;
  uint32_t type;
  uint32_t kind;
  uint8_t entry[WLAN_CHMASK_MACS][2][2];   // per MAC, two entries of two bytes
  uint32_t reserved1;
  uint8_t pair1[WLAN_CHMASK_MACS][2];
  uint8_t pair2[WLAN_CHMASK_MACS][2];
  uint8_t band_mac[2];                     // none: the overrides carry no hardware mode
  uint8_t opts;
  uint8_t rsvd;
};
static_assert(sizeof(wlan_chainmask_req) == 40, "a chainmask request block is 40 bytes");
struct wlan_chainmask_ovrd_ctx {
  wlan_dev* dev;
  wlan_chainmask_req a;
  wlan_chainmask_req b;
};
extern wlan_chainmask_ovrd_ctx* g_wlan_chainmask_ovrd;

// The override context, registered as chainmask requestors of types 2 and 7 (class 1).
void wlan_chainmask_ovrd_init(wlan_dev* dev, void* resmgr);
// Device parameters 1, 2, 72-75: `macs` bit m for MAC m, `selector` bits 0
// and 1 the entries, `value` low byte, `direction` 1 byte 0, 0 byte 1.
void wlan_chainmask_ovrd_param(uint32_t macs, uint32_t selector, uint32_t value, uint32_t direction);
// Command 0x4020: the two bytes (bits 16-23, bits 0-7) of `value` for `macs`.
void wlan_chainmask_ovrd_host(uint32_t macs, uint32_t value);
