// Buffer pools: the one shared free list of large network buffers and the
// nine consumers (interfaces) that draw from it.
//
// Interface 0 keeps the HTC receive endpoints supplied, 1 and 2 the receive
// rings of the two MACs, 4 is a spare consumer. Each interface declares how
// many buffers it wants posted (min), how many it may hold at most (max,
// posted + outstanding; 0 = no bound) and how many are reserved for it. A
// buffer cycles: free list -> posted to a consumer -> outstanding (used up,
// reported through buf_pool_replenish) -> back through buf_pool_free. When
// buffers come back, one dispatch pass serves the needy interfaces in
// rotating order; the allocation rule gives every interface its minimum
// before any takes more than its share.
//
// Locking: "WLAN RT" and "WLAN BE" both call the pool, so the pool context is
// guarded by a recursive mutex. It is never held while a dispatcher or a
// notify function runs, so a dispatcher may return buffers (or take other
// locks) freely.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"

struct wlan_buf_desc;

enum : uint32_t {
  BUF_POOL_INTF_COUNT = 9,
  BUF_POOL_INTF_HTC = 0,
  BUF_POOL_INTF_MAC0 = 1,
  BUF_POOL_INTF_MAC1 = 2,
  BUF_POOL_INTF_SPARE = 4,
  BUF_POOL_OWNER_VALID = 0x80,   // owner byte: bit 7 set, bits 0-6 the interface
  BUF_POOL_OWNER_INTF_MASK = 0x7f,
  BUF_POOL_FLAG_TAKEN = 0x2,     // pool flags: taken from the pool
  BUF_POOL_NO_THREAD = 0xff,
};

// Configuration entry: {count, min, max, reserve}.
enum : uint32_t { BUF_POOL_CFG_COUNT = 0, BUF_POOL_CFG_MIN = 1, BUF_POOL_CFG_MAX = 2, BUF_POOL_CFG_RESERVE = 3 };

// A chain of buffers linked through their `link` field.
struct buf_pool_chain {
  wlan_buf_desc* head;
  wlan_buf_desc* tail;
  uint16_t count;
};

typedef void (*buf_pool_dispatcher_fn)(buf_pool_chain* chain);
// Told how many buffers the interface could have (first argument; the second is 0).
typedef void (*buf_pool_notify_fn)(uint32_t count, uint32_t arg);

struct buf_pool_intf {
  int16_t posted;        // handed to the consumer and not used up
  int16_t outstanding;   // used up and not yet back in the pool
  uint16_t min;
  uint16_t max;          // bound of posted + outstanding, 0: none
  uint32_t needy;        // posted < min
  uint32_t reserve;
  uint32_t active;
  buf_pool_dispatcher_fn dispatcher;
  buf_pool_notify_fn notify;
};

struct buf_pool_ctxt {
  buf_pool_intf intf[BUF_POOL_INTF_COUNT];
  int16_t free_count;
  int16_t min_sum;
  wlan_buf_desc* free_head;
  wlan_buf_desc* free_tail;
  uint32_t last_served;   // the next pass starts after it
  uint16_t reserve_sum;
  cmnos_rmutex_t lock;
};

extern buf_pool_ctxt* g_buf_pool_ctxt;

// Creates the pool context with an empty free list (once; later calls do nothing).
void buf_pool_init(void);
// Interface record; an index above 8 asserts (line 101).
buf_pool_intf* buf_pool_get_intf(uint32_t index);
void buf_pool_config_intf(uint32_t index, uint32_t reserve, uint32_t min, uint32_t max);
// Marks the interface active and runs a dispatch pass; asserts while it has
// outstanding buffers (line 160).
void buf_pool_activate_intf(uint32_t index);
// Binds a dispatcher (null asserts, line 142) and configures the interface
// from `entry`; with `now` it is first filled to entry[0] at once. When
// entry[1] equals entry[0] the stored entry[1] is lowered by one.
void buf_pool_set_dispatcher(uint32_t index, buf_pool_dispatcher_fn fn, uint16_t* entry, uint32_t now);
// The consumer reports `used` buffers used up and gets replacements in `out`.
void buf_pool_replenish(uint32_t index, uint32_t used, buf_pool_chain* out);
// How many buffers interface `index` gets now after using up `used`.
uint32_t buf_pool_calc_allocation(buf_pool_ctxt* ctx, uint32_t index, uint32_t used);
// Returns a chain to the pool (all buffers of one interface) and runs a
// dispatch pass. Asserts for a null chain (211), mixed owners (224), a count
// that differs from the buffers linked (230) and more buffers than the
// interface has outstanding (250).
void buf_pool_free(buf_pool_chain* chain);
// One pass over the interfaces in rotating order.
void buf_pool_dispatch(void);
