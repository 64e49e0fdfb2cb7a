// Subnet-change detection after a roam: while the host sleeps, a station
// that roamed probes the default gateway of its old subnet from the new AP
// (ARP for IPv4, neighbour solicitation for IPv6); an answer from the
// gateway's MAC address means the subnet is the same, silence until the
// timeout means it changed. The result goes to the handoff (thread message
// 55), which wakes the host when the subnet changed.
//
// The host configures one record per vdev with WMI 0xb00c on "WLAN BE"; the
// roam notifications (client module 5) and the probe and timeout timers run
// on "WLAN BE" too, as do the gateway-answer checks of data slots 1 and 2.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct offldmgr_classify_rec;

enum : uint8_t {
  WLAN_ROAM_SUBNET_NONE = 0,
  WLAN_ROAM_SUBNET_SAME = 1,
  WLAN_ROAM_SUBNET_CHANGED = 2,
};
// Record flags.
enum : uint8_t {
  WLAN_ROAM_SUBNET_F_RUNNING = 1u << 0,
  WLAN_ROAM_SUBNET_F_IPV4 = 1u << 1,
  WLAN_ROAM_SUBNET_F_IPV6 = 1u << 2,
  WLAN_ROAM_SUBNET_F_ARP_REG = 1u << 3,
  WLAN_ROAM_SUBNET_F_NS_REG = 1u << 4,
};
enum : uint32_t {
  // Configuration flags.
  WLAN_ROAM_SUBNET_CFG_IPV4 = 1u << 0,
  WLAN_ROAM_SUBNET_CFG_IPV6 = 1u << 1,
  WLAN_ROAM_SUBNET_CFG_BYTES = 52,      // 0xb00c's fixed structure, its TLV header included
  WLAN_ROAM_SUBNET_MAX_SLOTS = 16,      // the device's vdev table
  WLAN_ROAM_SUBNET_FREE = 255,          // vdev id of a free record
  // Data slots of the gateway-answer checks.
  WLAN_ROAM_SUBNET_SLOT_ARP = 1,
  WLAN_ROAM_SUBNET_SLOT_NS = 2,
  // Notification client.
  WLAN_ROAM_SUBNET_NOTIFY_MODULE = 5,
};

struct wlan_roam_subnet_cfg {
  uint32_t flags;
  uint8_t gw_mac[6];
  uint8_t gw_ipv4[4];   // network order, as the host wrote it
  uint8_t gw_ipv6[16];
  uint32_t probe_count;
  uint32_t probe_interval_ms;
  uint32_t extra;       // kept as given
};

struct wlan_roam_subnet_ctx;
struct wlan_roam_subnet_rec {
  uint8_t vdev_id;      // WLAN_ROAM_SUBNET_FREE when free
  uint8_t ipv4_probes, ipv6_probes;
  uint8_t result;       // WLAN_ROAM_SUBNET_...
  uint8_t flags;        // WLAN_ROAM_SUBNET_F_...
  cmnos_timer probe_timer, timeout_timer;
  wlan_roam_subnet_cfg cfg;
  wlan_roam_subnet_ctx* ctx;
};
struct wlan_roam_subnet_ctx {
  wlan_roam_subnet_rec recs[WLAN_ROAM_SUBNET_MAX_SLOTS];
  uint32_t count;       // records in use of the table (the vdev slots)
  uint8_t clients;      // attached vdevs: the notification client is registered while non-zero
};

// The device's context (roaming's start initialises it).
wlan_roam_subnet_ctx* wlan_roam_subnet_ctx_get(void);
// All records free; `slots` is capped at the table.
void wlan_roam_subnet_detect_init(wlan_roam_subnet_ctx* ctx, uint32_t slots);
// The first attach registers the notification client, the last detach
// removes it.
void wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx* ctx);
void wlan_roam_subnet_detect_vdev_detach(wlan_roam_subnet_ctx* ctx);
// 0xb00c's fixed structure (`len` bytes from its TLV header): 0 taken, -1
// refused (logged).
int wlan_roam_subnet_detect_config(wlan_roam_subnet_ctx* ctx, const uint8_t* fixed, uint32_t len);
// The 0xb00c table ("WLAN BE").
void wlan_roam_subnet_wmi_register(void);
void wlan_roam_subnet_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The roam notification client (record: type word, vdev id word, ...).
uint32_t wlan_roam_subnet_notify(void* ctx, const uint8_t* record);
// A gateway answer seen on the registered data slots (sender MAC address).
void wlan_roam_subnet_gw_reply(wlan_roam_subnet_rec* rec, const uint8_t* sender_mac);
// The vdev's record, or null.
wlan_roam_subnet_rec* wlan_roam_subnet_rec_of(wlan_roam_subnet_ctx* ctx, uint32_t vdev_id);
void wlan_roam_subnet_probe_cb(cmnos_timer* t, void* rec);
void wlan_roam_subnet_timeout_cb(cmnos_timer* t, void* rec);
// The data slots' checks: an ARP reply (slot 1) or a neighbour
// advertisement (slot 2) to the vdev; never take the frame (0).
uint32_t wlan_roam_subnet_arp_check(void* rec, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                                    uint32_t len, offldmgr_classify_rec* cls);
uint32_t wlan_roam_subnet_na_check(void* rec, uint32_t vdev_id, uint32_t peer, uint32_t word, uint8_t* frame,
                                   uint32_t len, offldmgr_classify_rec* cls);
