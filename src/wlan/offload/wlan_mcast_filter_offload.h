// The multicast address filter: per station vdev the multicast addresses
// the host joined, their per-address packet filters and the lower MAC's
// multicast hash filter, and the match of received frames against them.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WLAN_MCAST_ADDR_LEN = 6,
  WLAN_MCAST_HASH_OFF_COUNT = 24,    // from this many addresses the hash filter is off
  WLAN_MCAST_FILTER_VALUE_FIRST = 14,
  WLAN_MCAST_FILTER_VALUE_LAST = 36,
  WLAN_MCAST_VDEV_FILTER_VALUE = 13,  // the vdev's multicast filter while it has addresses
  WLAN_MCAST_DATA_CLIENT = 17,
  WLAN_MCAST_LIST_RECORD_BYTES = 8,   // one address of the 0x1d015 list, padded
  // Operations of the list command.
  WLAN_MCAST_OP_DELETE_ALL = 1,
  WLAN_MCAST_OP_REPLACE = 2,
  WLAN_MCAST_OP_DELETE_LISTED = 3,
  WLAN_MCAST_OP_ADD_LISTED = 4,
  // Results of the match.
  WLAN_MCAST_MATCH_JOINED = 0,
  WLAN_MCAST_MATCH_NOT_JOINED = 1,
  WLAN_MCAST_MATCH_NA = 2,
};

struct wlan_mcast_filter_entry {
  uint8_t free;                      // 1 free, 0 in use
  uint8_t vdev_id;
  uint8_t addr[WLAN_MCAST_ADDR_LEN];
  uint8_t filter_value;              // per-address packet filter, 0 none
};

struct wlan_mcast_filter_table {
  uint32_t count;
  wlan_mcast_filter_entry* entries;
};

// What the table asks of the offload manager and the lower MAC. Registered
// by the offload manager's start; an empty slot does nothing.
struct wlan_mcast_filter_ops {
  void (*register_client)(uint8_t vdev_id);
  void (*deregister_client)(uint8_t vdev_id);
  // Per-address filter (value, field 1, list 1, kind 4, type 1, the address)
  // or the vdev's filter (value 13, field 11, list 1, kind 4) when addr is null.
  void (*add_filter)(uint8_t vdev_id, uint8_t value, const uint8_t* addr);
  void (*clear_filter)(uint8_t vdev_id, uint8_t value);
  void (*enable_hash)(uint8_t vdev_id, uint32_t on);
};
void wlan_mcast_filter_register_ops(const wlan_mcast_filter_ops* ops);

/// Sets up a table over `entries` (count records), all free.
void wlan_mcast_filter_table_init(wlan_mcast_filter_table* t, wlan_mcast_filter_entry* entries, uint32_t count);
/// Addresses in use for the vdev.
uint32_t wlan_mcast_filter_vdev_count(const wlan_mcast_filter_table* t, uint8_t vdev_id);
/// Adds an address for the vdev: 0 added, -1 already there, -2 no free entry.
int wlan_mcast_filter_add(wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* addr);
/// Deletes the vdev's address: 0 deleted, -1 not found.
int wlan_mcast_filter_del(wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* addr);
/// Deletes every address of the vdev.
void wlan_mcast_filter_vdev_reset(wlan_mcast_filter_table* t, uint8_t vdev_id);
/// The list command's change (operation, count, the array of 8-byte
/// records of array_bytes): the count is bounded by the records the array
/// holds. Returns the records applied, or -1 when the count exceeds them
/// (then nothing is changed).
int wlan_mcast_filter_apply_list(wlan_mcast_filter_table* t, uint8_t vdev_id, uint32_t op, uint32_t count,
                                 const uint8_t* array, uint32_t array_bytes);
/// Matches a received frame (Ethernet II layout, len bytes, unicast or
/// not) against the vdev's addresses: joined, not joined or not applicable.
uint32_t wlan_vdev_mcast_match(const wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* frame, uint32_t len,
                               bool unicast_match);

// ---- the device's table: WMI commands and data client 17 ----

struct wlan_vdev;
struct offldmgr_classify_rec;

// The device's table (null when the host configured no multicast entries).
extern wlan_mcast_filter_table* g_wlan_mcast_filter_table;

enum : uint32_t {
  WLAN_MCAST_ENTRIES_MAX = 256,   // entries made at most, whatever the host configures
  WLAN_MCAST_WAKE_EVENT = 9,
  WLAN_MCAST_CLIENT_MIN_LEN = 32,
};

/// Module initialisation: the table over `entries` (count records, none
/// when count is 0) with the device's operations.
void wlan_mcast_filter_offload_init(wlan_mcast_filter_table* t, wlan_mcast_filter_entry* entries, uint32_t count);
/// The WMI tables: 0x1d009 and 0x1d015 on "WLAN RT", 0x1d012 on "WLAN BE".
void wlan_mcast_filter_wmi_register(void);
void wlan_mcast_filter_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_vdev_dispatch_set_mcastbcast_cmd(void* tlvs);
void wlan_vdev_dispatch_set_multiple_mcast_cmd(void* tlvs);
void wlan_mcast_filter_set_unicast_match_cmd(void* tlvs);
/// The vdev's delete: its addresses go and its unicast-match flag clears.
void wlan_mcast_filter_vdev_deinit(wlan_vdev* vdev);

// Wake-pattern commands, on "WLAN BE": 0x13001 adds (type 0 a bitmap
// pattern, 3 magic packets, 4 the wake timer, 6 the router-advertisement
// filter), 0x13002 deletes (types 0, 3, 6), 0x500f switches the vdev's NAT-T
// keepalive drop. A vdev id that names no vdev in use is logged and ignored.
enum : uint32_t {
  WOW_PATTERN_CMD_BYTES = 16, WOW_NATT_CMD_BYTES = 12,
  WOW_BITMAP_PATTERN_BYTES = 316, WOW_IPV4_SYNC_PATTERN_BYTES = 20, WOW_IPV6_SYNC_PATTERN_BYTES = 44,
  WOW_MAGIC_PATTERN_BYTES = 12,
  WOW_PATTERN_TYPE_BITMAP = 0, WOW_PATTERN_TYPE_MAGIC = 3, WOW_PATTERN_TYPE_TIMER = 4, WOW_PATTERN_TYPE_RA = 6,
};
void wow_pattern_wmi_register(void);
void wow_pattern_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t len);
void wow_add_wake_pattern_cmd_handler(void* tlvs);
void wow_del_wake_pattern_cmd_handler(void* tlvs);
void wow_set_natt_keepalive_filter_cmd(void* tlvs);
/// The vdev's unicast-match flag.
bool wlan_mcast_filter_unicast_match(uint32_t vdev_id);
/// Data client 17: 1 dropped (a group not joined), 0 not judged here, 2
/// passed to the host (woken first when wake event 9 is on).
uint32_t wlan_mcast_handler(void* ctx, uint32_t vdev_id, uint32_t peer_idx, uint32_t word, uint8_t* frame,
                            uint32_t len, offldmgr_classify_rec* rec);
/// Unit-test module 30: argument 0 the operation (0 delete all, 1 replace by,
/// 2 delete, 3 add), argument 1 one of the three built-in lists.
void wlan_mcast_filter_unit_test_register(void);
