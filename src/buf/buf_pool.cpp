// Buffer pools.
//
// Allocation rule (buf_pool_calc_allocation), with F free buffers, M the sum
// of the interfaces' minimums and S the sum of their reserves: an interface
// below its minimum gets its deficit; when more than M buffers are free it may
// also replace what it used up, up to its share F - M + min; a grant that
// would eat into the reserves is cut back to what the reserves leave for it;
// finally posted + outstanding never exceeds max. Dispatch passes start after
// the interface served last, so no interface is always served first.
#include "buf/buf_pool.h"

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("buf_pool");

namespace {
enum : uint32_t {
  BUF_POOL_LINE_BAD_INTF = 101,
  BUF_POOL_LINE_NO_DISPATCHER = 142,
  BUF_POOL_LINE_ACTIVATE = 160,
  BUF_POOL_LINE_NULL_CHAIN = 211,
  BUF_POOL_LINE_OWNER = 224,
  BUF_POOL_LINE_COUNT = 230,
  BUF_POOL_LINE_OUTSTANDING = 250,
  BUF_POOL_LINE_CALC = 324,
  BUF_POOL_LINE_MAX = 348,
  BUF_POOL_LINE_RUN_OUT = 458,
};

struct buf_pool_notice {
  buf_pool_notify_fn fn;
  uint32_t count;
};

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

inline void buf_pool_lock(void) { cmnos_rmutex_lock(&g_buf_pool_ctxt->lock); }
inline void buf_pool_unlock(void) { cmnos_rmutex_unlock(&g_buf_pool_ctxt->lock); }

// Asserts after dropping the pool lock, so no other thread is left blocked on it.
[[noreturn]] void buf_pool_fail(const char* func, uint32_t line) {
  buf_pool_unlock();
  cmnos_assert(cmnos_assert_file_, func, line);
}

inline void buf_pool_update_needy(buf_pool_intf* intf) { intf->needy = intf->posted < (int32_t)intf->min; }

// Notify values of every active interface with a notify function (lock held).
uint32_t buf_pool_collect_notices(buf_pool_ctxt* ctx, buf_pool_notice* out) {
  A_ASSERT(cmnos_rmutex_held_by_me(&ctx->lock));
  uint32_t n = 0;
  for (uint32_t i = 0; i < BUF_POOL_INTF_COUNT; i++) {
    buf_pool_intf* intf = &ctx->intf[i];
    if (!intf->active || !intf->notify) continue;
    int32_t could = intf->outstanding + intf->posted + ctx->free_count;
    if (intf->max) could = min32(could, intf->max);
    out[n++] = {intf->notify, (uint32_t)max32(could, 0)};
  }
  return n;
}

void buf_pool_send_notices(const buf_pool_notice* notices, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) notices[i].fn(notices[i].count, 0);
}

// buf_pool_replenish without its notify calls; the pool lock is held.
void buf_pool_replenish_locked(uint32_t index, uint32_t used, buf_pool_chain* out) {
  A_ASSERT(cmnos_rmutex_held_by_me(&g_buf_pool_ctxt->lock));
  buf_pool_ctxt* ctx = g_buf_pool_ctxt;
  buf_pool_intf* intf = &ctx->intf[index];
  out->head = out->tail = nullptr;
  out->count = 0;
  intf->outstanding = (int16_t)(intf->outstanding + used);
  intf->posted = (int16_t)(intf->posted - used);
  buf_pool_update_needy(intf);
  if (intf->active) {
    uint32_t k = buf_pool_calc_allocation(ctx, index, used);
    for (uint32_t n = 0; n < k; n++) {
      wlan_buf_desc* d = ctx->free_head;
      if (!d) buf_pool_fail("buf_pool_replenish", BUF_POOL_LINE_RUN_OUT);
      ctx->free_head = d->link;
      if (!ctx->free_head) ctx->free_tail = nullptr;
      d->link = nullptr;
      d->owner = (uint8_t)(index | BUF_POOL_OWNER_VALID);
      d->pool_flags |= BUF_POOL_FLAG_TAKEN;
      if (index == BUF_POOL_INTF_HTC)
        d->owner_thread = WLAN_BUF_THREAD_RT;
      else if (index <= BUF_POOL_INTF_MAC1)
        d->owner_thread = WLAN_BUF_THREAD_BE;
      if (out->tail)
        out->tail->link = d;
      else
        out->head = d;
      out->tail = d;
      out->count++;
    }
  }
  intf->posted = (int16_t)(intf->posted + out->count);
  ctx->free_count = (int16_t)(ctx->free_count - out->count);
  buf_pool_update_needy(intf);
}
}  // namespace

WLAN_BSS buf_pool_ctxt* g_buf_pool_ctxt;

void buf_pool_init(void) {
  if (g_buf_pool_ctxt) return;
  auto* ctx = (buf_pool_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(buf_pool_ctxt));
  cmnos_rmutex_init(&ctx->lock);
  g_buf_pool_ctxt = ctx;
}

buf_pool_intf* buf_pool_get_intf(uint32_t index) {
  A_ASSERT(g_buf_pool_ctxt);
  A_ASSERT_LINE(index < BUF_POOL_INTF_COUNT, BUF_POOL_LINE_BAD_INTF);
  return &g_buf_pool_ctxt->intf[index];
}

void buf_pool_config_intf(uint32_t index, uint32_t reserve, uint32_t min, uint32_t max) {
  buf_pool_intf* intf = buf_pool_get_intf(index);
  buf_pool_ctxt* ctx = g_buf_pool_ctxt;
  buf_pool_lock();
  intf->reserve = reserve;
  intf->min = (uint16_t)min;
  intf->max = (uint16_t)max;
  buf_pool_update_needy(intf);
  int32_t min_sum = 0;
  uint32_t reserve_sum = 0;
  for (uint32_t i = 0; i < BUF_POOL_INTF_COUNT; i++) {
    min_sum += ctx->intf[i].min;
    reserve_sum += ctx->intf[i].reserve;
  }
  ctx->min_sum = (int16_t)min_sum;
  ctx->reserve_sum = (uint16_t)reserve_sum;
  buf_pool_unlock();
}

void buf_pool_activate_intf(uint32_t index) {
  buf_pool_intf* intf = buf_pool_get_intf(index);
  buf_pool_lock();
  if (intf->outstanding) buf_pool_fail(__func__, BUF_POOL_LINE_ACTIVATE);
  intf->active = 1;
  buf_pool_unlock();
  buf_pool_dispatch();
}

void buf_pool_set_dispatcher(uint32_t index, buf_pool_dispatcher_fn fn, uint16_t* entry, uint32_t now) {
  A_ASSERT_LINE(fn, BUF_POOL_LINE_NO_DISPATCHER);
  buf_pool_intf* intf = buf_pool_get_intf(index);
  buf_pool_lock();
  intf->dispatcher = fn;
  buf_pool_unlock();
  if (now) {
    // Fill the consumer to its full count at once.
    buf_pool_config_intf(index, entry[BUF_POOL_CFG_RESERVE], entry[BUF_POOL_CFG_COUNT], entry[BUF_POOL_CFG_COUNT]);
    buf_pool_activate_intf(index);
  }
  // A zero minimum stays zero: lowering it would wrap to 65535 and leave the
  // interface needy for ever.
  if (entry[BUF_POOL_CFG_MIN] == entry[BUF_POOL_CFG_COUNT] && entry[BUF_POOL_CFG_MIN]) entry[BUF_POOL_CFG_MIN]--;
  buf_pool_config_intf(index, entry[BUF_POOL_CFG_RESERVE], entry[BUF_POOL_CFG_MIN], entry[BUF_POOL_CFG_MAX]);
  if (!now) buf_pool_activate_intf(index);
}

uint32_t buf_pool_calc_allocation(buf_pool_ctxt* ctx, uint32_t index, uint32_t used) {
  buf_pool_intf* intf = buf_pool_get_intf(index);
  cmnos_rmutex_lock(&ctx->lock);
  int32_t F = ctx->free_count, M = ctx->min_sum, S = ctx->reserve_sum;
  int32_t min = intf->min, max = intf->max, posted = intf->posted, outstanding = intf->outstanding;
  int32_t reserve = (int32_t)intf->reserve;
  int32_t deficit = intf->needy ? min - posted : 0;
  int32_t k;
  if ((uint16_t)F > (uint16_t)M) {
    int32_t share = F - M + min;
    int32_t want = (int32_t)used > share ? outstanding : (int32_t)used;
    k = min32(max32(deficit, want), share);
  } else {
    k = min32(deficit, F);
  }
  if (k > F) buf_pool_fail(__func__, BUF_POOL_LINE_CALC);
  if (k > 0 && F - k <= S) {
    // The grant would eat into the reserves.
    if (S > F)
      k = reserve > posted ? min32(reserve - posted, F) : 0;
    else
      k = max ? min32(F - S + reserve, max) : F - S + reserve;
  }
  if (max) {
    if (posted > max) buf_pool_fail(__func__, BUF_POOL_LINE_MAX);
    k = outstanding + posted < max ? min32(max - posted - outstanding, k) : 0;
  }
  cmnos_rmutex_unlock(&ctx->lock);
  return (uint32_t)max32(k, 0);
}

void buf_pool_replenish(uint32_t index, uint32_t used, buf_pool_chain* out) {
  buf_pool_get_intf(index);
  buf_pool_notice notices[BUF_POOL_INTF_COUNT];
  buf_pool_lock();
  buf_pool_replenish_locked(index, used, out);
  uint32_t n = buf_pool_collect_notices(g_buf_pool_ctxt, notices);
  buf_pool_unlock();
  buf_pool_send_notices(notices, n);
}

void buf_pool_free(buf_pool_chain* chain) {
  A_ASSERT_LINE(chain, BUF_POOL_LINE_NULL_CHAIN);
  wlan_buf_desc* head = chain->head;
  uint8_t owner = head ? head->owner : 0;
  // A buffer without an owner is already free in the pool: linking it again
  // would make the free list a loop.
  A_ASSERT_LINE(!head || (owner & BUF_POOL_OWNER_VALID), BUF_POOL_LINE_OWNER);
  uint32_t walked = 0;
  wlan_buf_desc* last = nullptr;
  for (wlan_buf_desc* d = head; d; d = d->link) {
    A_ASSERT_LINE(d->owner == owner, BUF_POOL_LINE_OWNER);
    d->owner = 0;
    d->pool_flags = 0;
    walked++;
    last = d;
  }
  A_ASSERT_LINE(walked == chain->count, BUF_POOL_LINE_COUNT);
  if (walked) {
    buf_pool_intf* intf = buf_pool_get_intf(owner & BUF_POOL_OWNER_INTF_MASK);
    buf_pool_ctxt* ctx = g_buf_pool_ctxt;
    buf_pool_lock();
    if (intf->outstanding && (int32_t)walked > intf->outstanding) buf_pool_fail(__func__, BUF_POOL_LINE_OUTSTANDING);
    if (intf->active) intf->outstanding = (int16_t)(intf->outstanding - walked);
    ctx->free_count = (int16_t)(ctx->free_count + walked);
    if (ctx->free_tail)
      ctx->free_tail->link = head;
    else
      ctx->free_head = head;
    ctx->free_tail = last;
    buf_pool_update_needy(intf);
    buf_pool_unlock();
  }
  buf_pool_dispatch();
}

void buf_pool_dispatch(void) {
  buf_pool_ctxt* ctx = g_buf_pool_ctxt;
  A_ASSERT(ctx);
  buf_pool_lock();
  uint32_t start = ctx->last_served + 1;
  for (uint32_t n = 0; n < BUF_POOL_INTF_COUNT; n++) {
    uint32_t i = (start + n) % BUF_POOL_INTF_COUNT;
    if (ctx->free_count == 0) break;
    buf_pool_intf* intf = &ctx->intf[i];
    // An interface activated before it got a dispatcher is skipped.
    if (!intf->active || !intf->needy || !intf->dispatcher) continue;
    buf_pool_chain chain;
    buf_pool_notice notices[BUF_POOL_INTF_COUNT];
    buf_pool_replenish_locked(i, 0, &chain);
    uint32_t nn = buf_pool_collect_notices(ctx, notices);
    buf_pool_dispatcher_fn fn = intf->dispatcher;
    if (chain.count) ctx->last_served = i;
    // The consumer runs without the pool lock; it may free buffers again.
    buf_pool_unlock();
    buf_pool_send_notices(notices, nn);
    if (chain.count) fn(&chain);
    buf_pool_lock();
  }
  buf_pool_unlock();
}
