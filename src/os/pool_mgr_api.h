// Fixed-size pools and pool lists.
//
// A pool hands out nodes of one size from a block taken once from a RAM
// arena. A singly-linked free list makes allocation and release O(1); a
// bitmap mirrors every node's state (1 free, 0 held), so a double release or a
// pointer that is not a node of the pool stops the firmware at once. Released
// nodes go to the tail of the free list and allocation takes from the head:
// nodes are reused in first-released, first-reused order.
//
// A pool list groups pools of increasing node size and hands out a block of
// any size from the smallest pool that fits, falling back to larger pools when
// that one is empty. The pool's address is stored in front of each block.
//
// The free list is linked through the first 32 bits of every free node, which
// hold (node id + 1), 0 ending the list: the smallest node is 4 bytes, too
// small for a machine pointer on this build.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_allocram.h"

// Creation flags.
enum : uint32_t {
  POOL_FLAG_CLEAR = 0x1,            // nodes handed out zero-filled
  POOL_FLAG_ALIGN_SIZE = 0x2,       // align each node to its (power-of-two) size
  POOL_FLAG_ARENA3_A = 0xc,         // nodes from arena 3 (pool_init_proxy_base)
  POOL_FLAG_ARENA1_A = 0x10,        // nodes from arena 1
  POOL_FLAG_ARENA0_A = 0x20,        // nodes from arena 0
  POOL_FLAG_ARENA2 = 0x40,          // nodes from arena 2
  POOL_FLAG_NO_LOCK = 0x400,        // one-thread pool, no mutex
  POOL_FLAG_ARENA3_B = 0x800,       // nodes from arena 3
  POOL_FLAG_ARENA1_B = 0x1000,      // nodes from arena 1
  POOL_FLAG_ARENA0_B = 0x2000,      // nodes from arena 0
  POOL_FLAG_HDR_FROM_NODE_ARENA = 0x8000,
  POOL_FLAG_ASSERT_EMPTY = 0x20000, // an allocation from an empty pool asserts
  POOL_FLAG_ALIGN_EXP_SHIFT = 22,   // bits 22-24: align nodes to 2^e bytes
  POOL_FLAG_ALIGN_EXP_MASK = 0x1c00000,
};

enum : uint32_t {
  POOL_GUARD = 0xaa55f00d,   // written right after the bitmap
  POOL_MAX_NODES = 65536,
  POOL_MIN_NODE_SIZE = 4,
};

struct pool_ctxt {
  uintptr_t creator;      // code address of the creator (for dumps)
  pool_ctxt* next;        // global pool list, newest first
  uint32_t node_size;
  uint32_t node_count;
  uint32_t free_count;
  uint32_t low_water;     // smallest free count since creation
  uint32_t alloc_count;   // successful allocations since creation
  uint32_t flags;
  uint8_t* first_node;
  uint8_t* last_node;
  void* memory;           // raw node block as the arena gave it
  uint32_t free_head;     // (id + 1) of the first free node, 0 when empty
  uint32_t* free_tail;    // link word of the last free node, or &free_head
  cmnos_rmutex_t lock;    // unused with POOL_FLAG_NO_LOCK
  uint32_t* bitmap;       // bit (id % 32) of word (id / 32), 1 = free; the guard follows it
};

struct pool_list;
typedef uint32_t (*pool_list_finder_fn)(const pool_list* list, uint32_t need);

struct pool_list {
  uint32_t count;
  uint32_t step;          // constant node-size step, or 0
  pool_ctxt** pools;      // count pools, in increasing node size
  pool_list_finder_fn finder;
};

// Bytes in front of each pool-list block: the owning pool's address.
#define POOL_LIST_HDR_BYTES sizeof(pool_ctxt*)

// Creates a pool, taking the node arena (and with 0x8000 the header arena)
// from the flags; the arena history names the caller's caller.
pool_ctxt* pool_init_proxy_base(uint32_t node_size, uint32_t node_count, uint32_t flags);
// The arena bytes a pool of `node_count` nodes of `node_size` bytes takes
// (header, bitmap, guard and nodes, before the arenas' rounding), 0 for no
// nodes: what a caller sizing its pools against an arena counts.
uint64_t pool_init_bytes(uint32_t node_size, uint32_t node_count);
// As pool_init_proxy_base, but returns null, taking nothing, when the header
// or node arena lacks the room: for pools sized by host counts, whose
// callers refuse the configuration instead.
pool_ctxt* pool_init_proxy_base_no_assert(uint32_t node_size, uint32_t node_count, uint32_t flags);
// Creates a pool from the given arenas; `depth_flags` are bits 8-10 of the
// arena allocation flags. Asserts when size x count overflows (line 145), for
// flag 0x2 with a size that is not a power of two (149), for an alignment
// exponent that does not divide the size (155) and for flag 0x8000 with an
// arena-1 flag (186).
pool_ctxt* pool_init_proxy_base_by_arena(uint32_t node_size, uint32_t node_count, uint32_t flags,
                                         uint32_t depth_flags, uint32_t node_arena, uint32_t header_arena);
// Returns a node, or null when the pool is empty (asserts instead with 0x20000).
void* _pool_alloc(pool_ctxt* pool);
// Returns a node to its pool. Asserts for an address below the first node
// ("_pool_node_to_id" 287), one past the last node or not at a node boundary
// (219) and for a node that is already free (225, the node is recorded).
void _pool_free(pool_ctxt* pool, void* node);
// Node id of an address inside the pool; asserts below the first node (287).
uint16_t _pool_node_to_id(pool_ctxt* pool, void* node);

// Creates a pool list of `count` pools (sizes must increase) from arena 3,
// with pool flags `flags`; installs the step finder when `step` is non-zero,
// else the bisecting finder for more than 4 pools, else the linear one.
pool_list* _pool_list_init(uint32_t count, uint32_t step, const uint32_t* sizes, const uint32_t* counts,
                           uint32_t flags);
// Returns a block of at least `size` bytes from the smallest fitting pool that
// has a node, or null. Release: _pool_free(pool in front of it, block - POOL_LIST_HDR_BYTES).
void* _pool_list_alloc(pool_list* list, uint32_t size);
// Finders: index of the first pool whose node size is at least `need`, or count.
uint32_t pool_list_find_pool_index_linear(const pool_list* list, uint32_t need);
uint32_t pool_list_find_pool_index_binary(const pool_list* list, uint32_t need);
uint32_t pool_list_find_pool_index_step(const pool_list* list, uint32_t need);

// Dump and test access.
pool_ctxt* pool_list_head(void);
void* pool_last_double_free(void);
