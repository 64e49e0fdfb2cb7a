// Fixed-size pools and pool lists.
//
// Creation takes the header (with its bitmap and guard word) and the node
// block from RAM arenas, then releases every node in increasing address
// order, so the free list starts at the lowest node. Every release checks the
// address against the node range and the node boundaries and the node's
// bitmap bit before it is accepted; the pool lock covers only the list,
// counter and bitmap updates and is dropped before any assert.
#include "os/pool_mgr_api.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

// Hands out fixed-size nodes from preallocated blocks and, through pool lists, picks a pool by
// requested size. Free nodes form a queue linked by node ids kept in their own first word, while a
// bitmap in the header has a bit set for each free node. The creation functions all end in
// pool_init_proxy_base_by_arena, which fills the queue by releasing every node through _pool_free.
// A pool list sits on top: its finder chooses the smallest fitting pool, and _pool_list_alloc
// moves on to larger ones when that is empty.
CMNOS_ASSERT_FILE("pool_mgr_api");

namespace {
enum : uint32_t {
  POOL_LINE_OVERFLOW = 145,
  POOL_LINE_NOT_POW2 = 149,
  POOL_LINE_BAD_ALIGN = 155,
  POOL_LINE_HDR_ARENA = 186,
  POOL_LINE_FOREIGN = 219,
  POOL_LINE_DOUBLE_FREE = 225,
  POOL_LINE_EMPTY = 273,
  POOL_LINE_BELOW_FIRST = 287,
  POOL_LINE_LIST_EMPTY = 331,
  POOL_LINE_LIST_ALLOC = 424,
  POOL_LINE_LIST_ORDER = 433,
  POOL_LINE_LIST_POOL = 438,
  POOL_LINE_LIST_FIT = 486,
  POOL_LIST_LINEAR_MAX = 4,
  POOL_DEPTH_CREATOR = 2u << CMNOS_ALLOCRAM_DEPTH_SHIFT,
};
}  // namespace

// Newest pool first, chained through next.
WLAN_BSS static pool_ctxt* pool_head;
WLAN_BSS static void* pool_double_free_node;

namespace {

// One bit per node, rounded up to whole 32-bit words: 32 nodes need 4 bytes, 33 need 8, and 0 need
// none.
uint32_t pool_bitmap_bytes(uint32_t count) { return ((count + 31) / 8) & ~3u; }

// The link word of a free node is the id of the next free node plus one, so that 0 can mark the
// end of the queue. memcpy makes the access independent of the node's alignment.
inline uint32_t pool_link_read(const uint8_t* node) {
  uint32_t v;
  memcpy(&v, node, sizeof(v));
  return v;
}
inline void pool_link_write(uint8_t* node, uint32_t v) { memcpy(node, &v, sizeof(v)); }

// pool_unlock tests the same flag, so flags must not change between the two calls.
inline void pool_lock(pool_ctxt* p) {
  if (!(p->flags & POOL_FLAG_NO_LOCK)) cmnos_rmutex_lock(&p->lock);
}
inline void pool_unlock(pool_ctxt* p) {
  if (!(p->flags & POOL_FLAG_NO_LOCK)) cmnos_rmutex_unlock(&p->lock);
}

inline uint8_t* pool_node_at(const pool_ctxt* p, uint32_t id) { return p->first_node + (size_t)id * p->node_size; }

// Arena picked by pool_init_proxy_base's flags, in the order the bits are tested.
uint32_t pool_arena_from_flags(uint32_t flags) {
  if (flags & POOL_FLAG_ARENA3_A) return CMNOS_ARENA_GENERAL;
  if (flags & POOL_FLAG_ARENA1_A) return CMNOS_ARENA_LARGE;
  if (flags & POOL_FLAG_ARENA0_A) return CMNOS_ARENA_SHARED;
  if (flags & POOL_FLAG_ARENA3_B) return CMNOS_ARENA_GENERAL;
  if (flags & POOL_FLAG_ARENA1_B) return CMNOS_ARENA_LARGE;
  if (flags & POOL_FLAG_ARENA0_B) return CMNOS_ARENA_SHARED;
  if (flags & POOL_FLAG_ARENA2) return 2;
  return CMNOS_ARENA_GENERAL;
}

}  // namespace

// The order of the steps matters: the header fields, node range and lock must all be ready before
// the release loop, and the pool joins the global list only when its queue is complete.
__attribute__((noinline)) pool_ctxt* pool_init_proxy_base_by_arena(uint32_t size, uint32_t count, uint32_t flags,
                                                                   uint32_t depth_flags, uint32_t node_arena,
                                                                   uint32_t header_arena) {
  uintptr_t creator = (uintptr_t)__builtin_extract_return_addr(__builtin_return_address(0));
  depth_flags &= CMNOS_ALLOCRAM_DEPTH_MASK;
  A_ASSERT(size >= POOL_MIN_NODE_SIZE);  // a free node holds its link word
  uint32_t bitmap_bytes = pool_bitmap_bytes(count);

  // Header, bitmap and guard word in one block.
  auto* pool = (pool_ctxt*)cmnos_allocram_base(header_arena | depth_flags,
                                               (uint32_t)(sizeof(pool_ctxt) + bitmap_bytes + sizeof(uint32_t)));
  pool->bitmap = (uint32_t*)(pool + 1);
  pool->free_head = 0;
  // While the queue is empty the tail points at free_head itself, so the first release writes the
  // head without a special case.
  pool->free_tail = &pool->free_head;
  pool->node_size = size;
  pool->node_count = count;
  pool->flags = flags;
  uint32_t guard = POOL_GUARD;
  // The guard lies directly behind the last bitmap word, so a write running past the bitmap
  // changes it.
  memcpy((uint8_t*)pool->bitmap + bitmap_bytes, &guard, sizeof(guard));

  // Node block size, overflow-checked.
  uint64_t total = (uint64_t)size * count;
  if (total > UINT32_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pool: size %u x count %u overflows", size, count);
    A_ASSERT_LINE(0, POOL_LINE_OVERFLOW);
  }
  uint32_t align = 0;
  if (flags & POOL_FLAG_ALIGN_SIZE) {
    A_ASSERT_LINE(size != 0 && (size & (size - 1)) == 0, POOL_LINE_NOT_POW2);
    align = size;
  }
  // An exponent replaces the alignment chosen above. Exponent 5 requires a size that is a multiple
  // of 32; with the first node on a 32-byte boundary, every later node is on one too.
  uint32_t exp = (flags & POOL_FLAG_ALIGN_EXP_MASK) >> POOL_FLAG_ALIGN_EXP_SHIFT;
  if (exp) {
    A_ASSERT_LINE((size & ((1u << exp) - 1)) == 0, POOL_LINE_BAD_ALIGN);
    align = 1u << exp;
  }
  // The extra bytes make room for moving the first node up to its boundary, which takes at most
  // align - 1 bytes. The sum may pass 32 bits even when the product did not, hence the second
  // check.
  total += align;
  A_ASSERT_LINE(total <= UINT32_MAX, POOL_LINE_OVERFLOW);

  // Nodes.
  pool->memory = cmnos_allocram_base(node_arena | depth_flags, (uint32_t)total);
  uintptr_t first = (uintptr_t)pool->memory;
  if (align) first = (first + align - 1) / align * align;
  pool->first_node = (uint8_t*)first;
  // With no nodes there is no last one; _pool_free then refuses every address because no id is
  // below a node_count of 0.
  pool->last_node = count ? pool_node_at(pool, count - 1) : pool->first_node;

  // Lock.
  if (!(flags & POOL_FLAG_NO_LOCK)) {
    // The lock is part of the header, so a locked pool may not take its header from
    // CMNOS_ARENA_LARGE. The test looks at the flag bits, not at the header_arena argument.
    A_ASSERT_LINE(!((flags & POOL_FLAG_HDR_FROM_NODE_ARENA) && (flags & (POOL_FLAG_ARENA1_A | POOL_FLAG_ARENA1_B))),
                  POOL_LINE_HDR_ARENA);
    // Has to precede the loop below, because _pool_free takes this lock.
    cmnos_rmutex_init(&pool->lock);
  }

  // Every node onto the free list, lowest address first.
  for (uint32_t i = 0; i < count; i++) _pool_free(pool, pool_node_at(pool, i));
  // Starts at the full count and from here on only falls, in _pool_alloc.
  pool->low_water = pool->free_count;

  // Publish.
  pool->creator = creator;
  pool->next = pool_head;
  pool_head = pool;
  return pool;
}

// Counts neither arena rounding nor alignment padding. For 100 nodes of 64 bytes the result is the
// header plus 16 bitmap bytes, 4 guard bytes and 6400 node bytes.
uint64_t pool_init_bytes(uint32_t node_size, uint32_t node_count) {
  if (!node_count) return 0;
  return sizeof(pool_ctxt) + pool_bitmap_bytes(node_count) + sizeof(uint32_t) + (uint64_t)node_size * node_count;
}

__attribute__((noinline)) pool_ctxt* pool_init_proxy_base(uint32_t size, uint32_t count, uint32_t flags) {
  uintptr_t creator = (uintptr_t)__builtin_extract_return_addr(__builtin_return_address(0));
  uint32_t node_arena = pool_arena_from_flags(flags);
  uint32_t header_arena = (flags & POOL_FLAG_HDR_FROM_NODE_ARENA) ? node_arena : CMNOS_ARENA_GENERAL;
  pool_ctxt* pool = pool_init_proxy_base_by_arena(size, count, flags, POOL_DEPTH_CREATOR, node_arena, header_arena);
  // The inner call recorded an address inside this function as the creator; this replaces it with
  // the real caller. Keeping the function out of line is what makes the return address that of the
  // caller.
  pool->creator = creator;
  return pool;
}

// Tests for room before creating anything and returns null when there is too little. The alignment
// checks of the creation function still assert.
__attribute__((noinline)) pool_ctxt* pool_init_proxy_base_no_assert(uint32_t size, uint32_t count, uint32_t flags) {
  uintptr_t creator = (uintptr_t)__builtin_extract_return_addr(__builtin_return_address(0));
  const uint32_t node_arena = pool_arena_from_flags(flags);
  const uint32_t header_arena = (flags & POOL_FLAG_HDR_FROM_NODE_ARENA) ? node_arena : CMNOS_ARENA_GENERAL;
  const cmnos_allocram_arena* na = cmnos_allocram_get_arena(node_arena);
  const cmnos_allocram_arena* ha = cmnos_allocram_get_arena(header_arena);
  if (!na || !na->current || !ha || !ha->current || size < POOL_MIN_NODE_SIZE) return nullptr;
  // Each block may be rounded up to its arena's quantum, and an aligned
  // node block may need one node more.
  const uint64_t header = sizeof(pool_ctxt) + pool_bitmap_bytes(count) + sizeof(uint32_t) + ha->quantum;
  // One extra node size covers either kind of alignment, as the alignment equals the size or
  // divides it.
  const uint64_t nodes = (uint64_t)size * count + size + na->quantum;
  const uint64_t node_room = cmnos_allocram_room(node_arena), header_room = cmnos_allocram_room(header_arena);
  // When header and nodes share an arena they compete for the same room, so their sum has to fit.
  const bool fits = node_arena == header_arena ? header + nodes <= node_room
                                               : header <= header_room && nodes <= node_room;
  if (!fits) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pool: no room for %u x %u bytes in arena %u", count, size, node_arena);
    return nullptr;
  }
  pool_ctxt* pool = pool_init_proxy_base_by_arena(size, count, flags, POOL_DEPTH_CREATOR, node_arena, header_arena);
  pool->creator = creator;
  return pool;
}

void* _pool_alloc(pool_ctxt* pool) {
  uint8_t* node = nullptr;
  pool_lock(pool);
  if (pool->free_head) {
    uint32_t id = pool->free_head - 1;
    node = pool_node_at(pool, id);
    pool->free_head = pool_link_read(node);
    // The tail pointed into the node being handed out; left there, the next release would write
    // its link into the caller's data.
    if (!pool->free_head) pool->free_tail = &pool->free_head;
    // The release already zeroed the whole node, so only the link word has to be wiped for the
    // caller to get a zeroed node.
    if (pool->flags & POOL_FLAG_CLEAR) pool_link_write(node, 0);
    pool->alloc_count++;
    pool->free_count--;
    pool->bitmap[id / 32] &= ~(1u << (id % 32));
    if (pool->free_count < pool->low_water) pool->low_water = pool->free_count;
  }
  pool_unlock(pool);
  if (!node && (pool->flags & POOL_FLAG_ASSERT_EMPTY)) cmnos_assert(cmnos_assert_file_, "_pool_alloc", POOL_LINE_EMPTY);
  return node;
}

// The quotient rounds down, so a pointer into the middle of a node yields that node's id. Only the
// lower bound is checked, and the result keeps 16 bits.
uint16_t _pool_node_to_id(pool_ctxt* pool, void* node) {
  if ((uint8_t*)node < pool->first_node) cmnos_assert(cmnos_assert_file_, "_pool_node_to_id", POOL_LINE_BELOW_FIRST);
  return (uint16_t)(((uint8_t*)node - pool->first_node) / pool->node_size);
}

void _pool_free(pool_ctxt* pool, void* node) {
  auto* n = (uint8_t*)node;
  // Range and boundary checks need no lock: the node range never changes.
  _pool_node_to_id(pool, n);
  size_t offset = (size_t)(n - pool->first_node);
  // Computed again at full width, because the id returned by _pool_node_to_id is cut to 16 bits
  // and node 65536 would come back as 0.
  uint32_t id = (uint32_t)(offset / pool->node_size);
  // A pointer into the middle of a node would be linked as a node and
  // corrupt its neighbour: refuse it like any other foreign pointer.
  if (n > pool->last_node || id >= pool->node_count || offset % pool->node_size != 0)
    cmnos_assert(cmnos_assert_file_, "_pool_free", POOL_LINE_FOREIGN);

  pool_lock(pool);
  uint32_t bit = 1u << (id % 32);
  // A set bit means the node is already in the queue. Linking it a second time would break the
  // chain, so the address is kept for pool_last_double_free before the assert.
  if (pool->bitmap[id / 32] & bit) {
    pool_double_free_node = node;
    pool_unlock(pool);
    cmnos_assert(cmnos_assert_file_, "_pool_free", POOL_LINE_DOUBLE_FREE);
  }
  if (pool->flags & POOL_FLAG_CLEAR) memset(n, 0, pool->node_size);
  pool_link_write(n, 0);
  *pool->free_tail = id + 1;
  // Releases join at the tail and allocations leave at the head, so the node free the longest is
  // reused first. After creating three nodes, free_head is 1, the links are 2, 3 and 0, and the
  // tail points at node 2.
  pool->free_tail = (uint32_t*)n;
  pool->free_count++;
  pool->bitmap[id / 32] |= bit;
  pool_unlock(pool);
}

// ---- pool lists --------------------------------------------------------------

uint32_t pool_list_find_pool_index_linear(const pool_list* list, uint32_t need) {
  // Relies on ascending node sizes; the result equals count when no pool is large enough.
  uint32_t i = 0;
  while (i < list->count && list->pools[i]->node_size < need) i++;
  return i;
}

// Narrows lo and hi until they are neighbours, then takes the smaller pool that fits. With sizes
// 16, 32, 64, 128, 256 and a need of 100, the search ends at lo 2 and hi 3 and returns 3; a need
// of 300 returns 5, the count.
uint32_t pool_list_find_pool_index_binary(const pool_list* list, uint32_t need) {
  A_ASSERT_LINE(list->count != 0, POOL_LINE_LIST_EMPTY);
  uint32_t lo = 0, hi = list->count - 1, mid = hi / 2;
  while (mid > lo) {
    uint32_t s = list->pools[mid]->node_size;
    if (s == need) return mid;
    if (s > need)
      hi = mid;
    else
      lo = mid;
    mid = (lo + hi) / 2;
  }
  if (need <= list->pools[mid]->node_size) return mid;
  if (need <= list->pools[hi]->node_size) return hi;
  return list->count;
}

// Computes the index directly, which is right only when the sizes grow by exactly step. With a
// first size of 100 and step 100, a need of 200 gives 1 and 201 gives 2. The list must hold at
// least one pool.
uint32_t pool_list_find_pool_index_step(const pool_list* list, uint32_t need) {
  uint32_t first = list->pools[0]->node_size;
  if (need <= first) return 0;
  uint64_t i = ((uint64_t)need - first + list->step - 1) / list->step;
  return i > list->count ? list->count : (uint32_t)i;
}

pool_list* _pool_list_init(uint32_t count, uint32_t step, const uint32_t* sizes, const uint32_t* counts,
                           uint32_t flags) {
  auto* list = (pool_list*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(pool_list));
  A_ASSERT_LINE(list, POOL_LINE_LIST_ALLOC);
  list->pools =
      (pool_ctxt**)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, count * sizeof(pool_ctxt*));
  A_ASSERT_LINE(list->pools || count == 0, POOL_LINE_LIST_ALLOC);
  list->count = count;
  list->step = step;
  for (uint32_t i = 0; i < count; i++) {
    // Sizes must rise strictly, as the linear and binary finders depend on it; equal sizes assert
    // as well.
    A_ASSERT_LINE(i == 0 || sizes[i] > sizes[i - 1], POOL_LINE_LIST_ORDER);
    list->pools[i] = pool_init_proxy_base(sizes[i], counts[i], flags);
    A_ASSERT_LINE(list->pools[i], POOL_LINE_LIST_POOL);
  }
  // A non-zero step takes precedence over the count; the step finder divides by it.
  if (step)
    list->finder = pool_list_find_pool_index_step;
  else if (count > POOL_LIST_LINEAR_MAX)
    list->finder = pool_list_find_pool_index_binary;
  else
    list->finder = pool_list_find_pool_index_linear;
  return list;
}

void* _pool_list_alloc(pool_list* list, uint32_t size) {
  // Keeps the addition below from wrapping to a small need that would match a node too small for
  // the data.
  if (size > UINT32_MAX - POOL_LIST_HDR_BYTES) return nullptr;
  uint32_t need = size + (uint32_t)POOL_LIST_HDR_BYTES;
  uint32_t i = list->finder(list, need);
  if (i >= list->count) return nullptr;
  for (; i < list->count; i++) {
    pool_ctxt* pool = list->pools[i];
    auto* node = (uint8_t*)_pool_alloc(pool);
    // An empty pool passes the request on to the next larger one. In pools created with
    // POOL_FLAG_ASSERT_EMPTY, _pool_alloc asserts instead.
    if (!node) continue;
    A_ASSERT_LINE(need <= pool->node_size, POOL_LINE_LIST_FIT);
    // The node's first bytes record the pool it came from, which the requested size alone cannot
    // tell after a fallback to a larger pool.
    memcpy(node, &pool, sizeof(pool));
    return node + POOL_LIST_HDR_BYTES;
  }
  return nullptr;
}

pool_ctxt* pool_list_head(void) { return pool_head; }
void* pool_last_double_free(void) { return pool_double_free_node; }
