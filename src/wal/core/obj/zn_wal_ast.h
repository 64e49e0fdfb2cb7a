// The address search table (AST): the table the receive and transmit
// engines share with the firmware to map a MAC address to the software
// peer key of its peer, and the firmware's own view of it (valid, deferred
// and released maps, WDS aging, history rings). See zn_wal_ast.cpp.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wal_pdev;
struct wal_peer;
struct wal_ast_cfg;

// One entry as the hardware reads it: three little-endian words.
struct wal_ast_entry {
  uint32_t w[3];
};
static_assert(sizeof(wal_ast_entry) == 12, "an AST entry is 12 bytes");

constexpr uint32_t WAL_AST_W1_MAC45 = 0x0000ffffu;
constexpr uint32_t WAL_AST_W1_TYPE_SHIFT = 16;
constexpr uint32_t WAL_AST_W1_TYPE = 0x3u << 16;
constexpr uint32_t WAL_AST_W1_SECONDARY = 1u << 18;
constexpr uint32_t WAL_AST_W1_WDS = 1u << 19;
constexpr uint32_t WAL_AST_W1_BIT20 = 1u << 20;       // cleared when written
constexpr uint32_t WAL_AST_W1_OWN_ADDR = 1u << 21;
constexpr uint32_t WAL_AST_W1_KEY_HI_SHIFT = 22;
constexpr uint32_t WAL_AST_W1_KEY_HI = 0x1fu << 22;   // physical address bits 32-36 of the key
constexpr uint32_t WAL_AST_W1_WRITTEN = 0x3u << 28;   // both set when written
constexpr uint32_t WAL_AST_W1_VALID = 1u << 31;
constexpr uint32_t WAL_AST_MAX_SIZE = 4096;
constexpr uint32_t WAL_AST_OPT_SEED = 0xffffu;
constexpr uint32_t WAL_AST_OPT_ROT_SHIFT = 16;
constexpr uint32_t WAL_AST_OPT_ROT = 0xfu << 16;
constexpr uint32_t WAL_AST_OPT_FULL_HASH = 1u << 20;  // the hash covers MAC bytes 0-3 too
constexpr uint32_t WAL_AST_AGE_BITS = 0x3u;           // of an entry's aging nibble
constexpr uint32_t WAL_AST_AGE_FRESH = 3;
constexpr uint32_t WAL_AST_AGE_NEVER = 0x4u;          // class bit 0: never aged
constexpr uint32_t WAL_AST_WDS_AGING_FAST_US = 2000000;
constexpr uint32_t WAL_AST_WDS_AGING_US = 60000000;
constexpr uint32_t WAL_AST_FEATURE_DEFER_DELETE = 1u << 4;  // SoC feature byte: deferred deletion
constexpr uint32_t WAL_AST_PDEV_EVENT_INVALIDATE = 0x10;
// get-by-index flags
constexpr uint32_t WAL_AST_FLAG_WDS = 1;
constexpr uint32_t WAL_AST_FLAG_NO_REFRESH = 2;
constexpr uint32_t WAL_AST_FLAG_INVALID = 4;

// The table context, fields in the design's order.
struct wal_ast_table {
  uint16_t table_size;
  uint32_t hash_mask;
  uint16_t overflow_count;
  int16_t max_probe;
  uint32_t hash_options;
  uint32_t wds_count;
  uint32_t wds_aging_words;
  uint32_t* wds_aging;
  wal_ast_entry* entries;     // software view
  wal_ast_entry* hw_entries;  // the hardware's own copy, or null
  uint32_t valid_bytes;
  uint8_t* valid_map;
  uint32_t deferred_bytes;
  uint8_t* deferred_map;
  uint32_t released_bytes;
  uint8_t* released_map;
  uint8_t separate_copy;
  // The pdev whose aging timer runs for the table's WDS entries: the one
  // the first of them was added on (the table is shared by every pdev).
  wal_pdev* aging_pdev;
};

// History of AST operations (for crash dumps): five rings by kind.
enum : uint32_t {
  WAL_AST_HIST_ALLOC = 0,
  WAL_AST_HIST_FREE = 1,
  WAL_AST_HIST_INVALIDATE = 2,
  WAL_AST_HIST_SEARCH = 3,
  WAL_AST_HIST_DEFER = 4,
  WAL_AST_HIST_KINDS = 5,
  WAL_AST_HIST_RECS = 64,
  WAL_AST_HIST_IDX_SHIFT = 16,
  WAL_AST_HIST_VALID = 1u << 24,
  WAL_AST_HIST_IN_VALID_MAP = 1u << 25,
  WAL_AST_HIST_MISS_HINT = 1u << 26,
  WAL_AST_HIST_IN_DEFERRED_MAP = 1u << 27,
};
struct wal_ast_hist_rec {
  uint32_t seq;
  uint32_t reserved;
  uint64_t timestamp;
  uint32_t kind;
  uint32_t peer;       // low 32 bits of the owning peer, 0 when none
  uint32_t mac_lo;
  uint32_t word;       // MAC 4-5, index low 8 bits, state bits
};
static_assert(sizeof(wal_ast_hist_rec) == 32, "a history record is 32 bytes");
struct wal_ast_hist_ring {
  wal_ast_hist_rec rec[WAL_AST_HIST_RECS];
  uint8_t next;
  uint8_t size;
};
// The SoC's part of the AST: history rings, the ring of unicast lookups,
// the debug sequence counter and the feature byte (bit 4: deferred deletion).
struct wal_ast_soc_state {
  wal_ast_hist_ring hist[WAL_AST_HIST_KINDS];
  uint16_t ucast_idx[WAL_AST_HIST_RECS];
  uint8_t ucast_next;
  uint32_t seq;
  uint8_t features;
  wal_ast_entry dbg_entry;  // last search hit
  uintptr_t dbg_owner;
};
extern wal_ast_soc_state g_wal_ast_soc;

// The host side of the WDS event (the WMI layer is above this one): the
// owner registers how an event of `len` bytes goes out (class 3, else 2).
struct wal_ast_host_ops {
  void (*send_event)(uint32_t event_id, const uint8_t* buf, uint32_t len);
};
void wal_ast_register_host_ops(const wal_ast_host_ops* ops);
enum : uint32_t {
  WAL_AST_WDS_EVENTID = 0x6009,
  WAL_AST_WDS_EVENT_TAG = 473,
  WAL_AST_WDS_EVENT_LEN = 40,
  WAL_AST_WDS_ADDED = 1,
  WAL_AST_WDS_FREED = 2,
};

// Creates the table into *slot; nothing for a missing configuration or a
// size of 0, above 4096 or not a power of two.
void wal_ast_init(void** slot, const wal_ast_cfg* cfg);
// Home slot of (mac, type, flag) under the table's hash options.
uint32_t zn_wal_ast_hash(const wal_ast_table* t, const uint8_t* mac, uint32_t type, uint32_t flag);
uint16_t zn_wal_ast_search_index(wal_ast_table* t, void* soc, const uint8_t* mac);
void zn_wal_ast_get_by_index(wal_ast_table* t, uint32_t index, wal_peer** peer, uint32_t* flags);
void wal_ast_find_peer_by_mac(wal_pdev* pdev, const uint8_t* mac, wal_peer** peer, uint32_t* flags);
void* zn_wal_ast_search_sw_peer_key(wal_ast_table* t, const uint8_t* mac, uint32_t type, uint32_t flag,
                                    uint16_t* index);
// 0, or 8 with *index = 0xffff when no slot is free; a null key is fatal.
uint32_t zn_wal_ast_alloc(wal_pdev* pdev, const uint8_t* mac, void* sw_peer_key, uint16_t* index, uint32_t type,
                          uint32_t flag, uint32_t wds, uint32_t own_addr, uint32_t fast_aging);
// 7 when (mac, type, flag) already has an entry, else zn_wal_ast_alloc's result.
uint32_t wal_ast_add_peer_entry(wal_pdev* pdev, const uint8_t* mac, void* sw_peer_key, uint16_t* index,
                                uint32_t flag, uint32_t type, uint32_t own_addr);
void zn_wal_peer_free_ast_entry(wal_pdev* pdev, wal_peer* peer, const uint8_t* mac, uint32_t type, uint32_t flag,
                                uint32_t present, uint32_t invalidate_only);
// The host released `index`. Indices at or past size + overflow and a
// second release of a live entry are refused with a log: 0, or 1 refused.
uint32_t wal_ast_index_delete(wal_pdev* pdev, uint32_t index);
void zn_wal_ast_free_wds_entry(wal_pdev* pdev, uint32_t index);
void wal_ast_free_wds_addr(wal_pdev* pdev, const uint8_t* mac);
// Frees every WDS entry whose key leads to `peer` (the peer's
// disassociation: its keys go back to the pool after it).
void wal_ast_free_peer_wds_entries(wal_pdev* pdev, const wal_peer* peer);
uint32_t wal_ast_update_wds_addr(wal_pdev* pdev, const uint8_t* peer_mac, const uint8_t* wds_mac, uint32_t aging_class);
void zn_wal_ast_wds_aging_fn(cmnos_timer* timer, void* pdev);
void* zn_wal_ast_get_sw_peer_key(wal_ast_table* t, uint32_t index);
void zn_wal_ast_get_mac_addr(wal_ast_table* t, uint32_t index, uint8_t* mac);
wal_peer* zn_wal_get_peer_ucast(wal_ast_table* t, uint32_t index);
void wal_ast_get_peer_by_index(wal_pdev* pdev, uint32_t index, wal_peer** peer, uint32_t* flags);
// Sends the host event 0x6009 (kind 1 added, 2 freed).
void wal_ast_wds_send_host_event(uint32_t kind, const wal_ast_entry* entry, const uint8_t* peer_mac,
                                 const uint8_t* wds_mac);
// The owner of a software peer key's physical address (words 1 and 2), 0 for none.
uintptr_t zn_wal_ast_entry_key(const wal_ast_entry* e);
