// Packet filter offload and hardware data filter of station vdevs.
//
// The packet filter keeps a device-wide table of host-defined field tests
// (WMI 0x33001 add/delete, 0x33002 enable, both on "WLAN BE"). While a
// vdev's filter is enabled, data client 18 of the offload manager sees its
// received data frames: a frame reaches the host, and wakes it (reason 34),
// only when one of the vdev's filters matches it; otherwise it is dropped.
// The hardware data filter (WMI 0x3b001, on "WLAN RT") installs or removes
// two fixed classification rules in the lower MAC.
#pragma once
#include <stdint.h>

#include "wlan/offload/offldmgr_api.h"

struct pool_ctxt;
struct wlan_vdev;

enum : uint32_t {
  WLAN_PKT_FILTER_FIELDS = 5,        // field tests of one filter
  WLAN_PKT_FILTER_FIELD_BYTES = 8,   // value and mask bytes of a test
  WLAN_PKT_FILTER_DATA_SLOT = 18,    // the offload manager's data client
  WLAN_PKT_FILTER_WAKE_REASON = 34,
  // Host structures (TLV header included).
  WMI_PKT_FILTER_CONFIG_CMD_BYTES = 348,
  WMI_PKT_FILTER_ENABLE_CMD_BYTES = 12,
  WMI_HW_DATA_FILTER_CMD_BYTES = 16,
  // Verdicts of the data client.
  WLAN_PKT_FILTER_NOT_MINE = 0,
  WLAN_PKT_FILTER_DROP = 1,
  WLAN_PKT_FILTER_PASS = 2,
};
// Entry flags.
enum : uint8_t { WLAN_PKT_FILTER_F_UNICAST = 1u << 0, WLAN_PKT_FILTER_F_MULTICAST = 1u << 1 };

struct wlan_pkt_filter_field {
  uint32_t layer;
  uint32_t field;  // layer 1 field 5: the cast; else the comparison (1 to 4)
  uint16_t length;
  uint8_t offset;
  uint8_t value[WLAN_PKT_FILTER_FIELD_BYTES];
  uint8_t mask[WLAN_PKT_FILTER_FIELD_BYTES];
};

struct wlan_pkt_filter_entry {
  uint8_t in_use;
  uint8_t vdev_id;
  uint8_t filter_id;
  uint8_t filter_type;   // stored, not used in matching
  uint8_t field_count;   // at most 5
  uint8_t flags;         // WLAN_PKT_FILTER_F_*
  uint8_t next;          // the next entry of the same vdev; the last points to itself
  uint32_t coalesce_time;  // stored, not used
  wlan_pkt_filter_field fields[WLAN_PKT_FILTER_FIELDS];
};

struct wlan_pkt_filter_vdev_ctx {
  uint32_t filter_count;
  uint32_t tail;
  uint32_t head;
  uint32_t ucast_count;
  uint32_t mcast_count;
  uint32_t enabled;
};

struct wlan_pkt_filter_table {
  wlan_pkt_filter_entry* entries;
  uint32_t n;
  pool_ctxt* vdev_pool;
  uint8_t in_use;
};

// The device's table (null when the host's configuration turned it off).
extern wlan_pkt_filter_table* g_wlan_pkt_filter_table;

// Module initialisation: the table over `entries` (n records) with the pool of
// vdev contexts; `table` null leaves the offload off.
void wlan_pkt_filter_table_init(wlan_pkt_filter_table* table, wlan_pkt_filter_entry* entries, uint32_t n,
                                pool_ctxt* vdev_pool);
// Station vdev create and delete: the vdev's context from the pool and back;
// the delete also frees the vdev's entries and its data client.
void wlan_pkt_filter_vdev_init(wlan_vdev* vdev);
void wlan_pkt_filter_vdev_deinit(wlan_vdev* vdev);
// The WMI table (0x33001 and 0x33002 on "WLAN BE", 0x3b001 on "WLAN RT").
void wlan_pkt_filter_wmi_register(void);

void _wlan_pkt_filter_config_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_pkt_filter_enable_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);
void _wlan_hw_data_filtering_cmd_handler(void*, uint32_t, void* tlvs, uint32_t);

// Data client 18 and its registration.
uint32_t wlan_pkt_filter_data_handler(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                                      uint32_t len, offldmgr_classify_rec* rec);
void wlan_pkt_filter_register(uint32_t vdev_id);
void wlan_pkt_filter_deregister(uint32_t vdev_id);

// The hardware data filter of a vdev: mode bit 0 rule 2, bit 1 rule 3.
void wlan_hw_data_filter_apply(uint32_t vdev_id, uint32_t enable, uint32_t mode);
