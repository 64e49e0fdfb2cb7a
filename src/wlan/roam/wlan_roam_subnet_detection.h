// Subnet-change detection after a roam: while the host sleeps, a roamed
// station probes its configured default gateway (ARP or neighbour
// solicitation) from the new AP; an answer from the gateway means the same
// subnet, silence until the timeout means it changed.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

enum : uint8_t {
  WLAN_ROAM_SUBNET_NONE = 0,
  WLAN_ROAM_SUBNET_SAME = 1,
  WLAN_ROAM_SUBNET_CHANGED = 2,
};
enum : uint8_t {
  WLAN_ROAM_SUBNET_F_RUNNING = 1u << 0,
  WLAN_ROAM_SUBNET_F_IPV4 = 1u << 1,
  WLAN_ROAM_SUBNET_F_IPV6 = 1u << 2,
  WLAN_ROAM_SUBNET_F_ARP_REG = 1u << 3,
  WLAN_ROAM_SUBNET_F_NS_REG = 1u << 4,
};
enum : uint32_t {
  WLAN_ROAM_SUBNET_CFG_IPV4 = 1u << 0,
  WLAN_ROAM_SUBNET_CFG_IPV6 = 1u << 1,
  WLAN_ROAM_SUBNET_CFG_BYTES = 52,
  WLAN_ROAM_SUBNET_MAX_SLOTS = 16,
  WLAN_ROAM_SUBNET_SLOT_ARP = 1,
  WLAN_ROAM_SUBNET_SLOT_NS = 2,
};

struct wlan_roam_subnet_cfg {
  uint32_t flags;
  uint8_t gw_mac[6];
  uint8_t gw_ipv4[4];  // network order
  uint8_t gw_ipv6[16];
  uint32_t probe_count;
  uint32_t probe_interval_ms;
  uint32_t extra;
};

struct wlan_roam_subnet_ctx;
struct wlan_roam_subnet_rec {
  uint8_t vdev_id;  // 255 free
  uint8_t ipv4_probes, ipv6_probes;
  uint8_t result;
  uint8_t flags;
  cmnos_timer probe_timer, timeout_timer;
  wlan_roam_subnet_cfg cfg;
  wlan_roam_subnet_ctx* ctx;
};
struct wlan_roam_subnet_ctx {
  wlan_roam_subnet_rec recs[WLAN_ROAM_SUBNET_MAX_SLOTS];
  uint32_t count;
  uint8_t clients;  // vdevs attached (registration count of the notification client)
};

// All records free; `slots` is capped at the table.
void wlan_roam_subnet_detect_init(wlan_roam_subnet_ctx* ctx, uint32_t slots);
wlan_roam_subnet_ctx* wlan_roam_subnet_ctx_get(void);
void wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx* ctx);
void wlan_roam_subnet_detect_vdev_detach(wlan_roam_subnet_ctx* ctx);
// 0xb00c's fixed structure (52 bytes, little-endian words); 0 taken.
int wlan_roam_subnet_detect_config(wlan_roam_subnet_ctx* ctx, const uint8_t* tlv, uint32_t len);
// The roam notification client (record: type word, vdev id word).
uint32_t wlan_roam_subnet_notify(void* ctx, const uint8_t* record);
// A gateway answer seen on the registered data offloads.
void wlan_roam_subnet_gw_reply(wlan_roam_subnet_rec* rec, const uint8_t* sender_mac);
wlan_roam_subnet_rec* wlan_roam_subnet_rec_of(wlan_roam_subnet_ctx* ctx, uint32_t vdev_id);
void wlan_roam_subnet_probe_cb(cmnos_timer* t, void* rec);
void wlan_roam_subnet_timeout_cb(cmnos_timer* t, void* rec);
