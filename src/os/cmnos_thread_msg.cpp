// Thread messages: rings, posts, buffer messages and the drain.
//
// Writers of a ring hold its recursive lock; the owner thread reads without
// it. The owner reads only slots before the write index it observed, and a
// writer writes only between the write index and the committed read index,
// so the two never touch the same slot. The write index is published with a
// release store after the slots are written; the committed read index (the
// space given back by the outermost drain) likewise.
#include "os/cmnos_thread_msg.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("cmnos_thread_msg");

namespace {
enum : uint32_t {
  TRACE_KEY_POST = 1u << 8,
  TRACE_KEY_TARGET_SHIFT = 9,
  TRACE_KEY_SENDER_SHIFT = 14,
  TRACE_KEY_THREAD_MASK = 0x1f,
  TRACE_VAL_SLOT_MASK = 0xfff,
  TRACE_VAL_BUF_ALLOC = 1u << 12,
  TRACE_VAL_XRING = 1u << 13,
  WRAP_HEADER_WORD1 = 0xffffffff,
};

uint32_t load_idx(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store_idx(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

uint32_t header_word0(uint32_t kind, uint32_t id) {
  return kind << CMNOS_THREAD_MSG_KIND_SHIFT | (id & CMNOS_THREAD_MSG_ID_MASK);
}

uint32_t trace_key(uint32_t id, bool post, uint32_t target, uint32_t sender) {
  uint32_t key = (id & 0xff) | ((target & TRACE_KEY_THREAD_MASK) << TRACE_KEY_TARGET_SHIFT);
  if (post) key |= TRACE_KEY_POST | ((sender & TRACE_KEY_THREAD_MASK) << TRACE_KEY_SENDER_SHIFT);
  return key;
}

void put_u64(cmnos_thread_msg_slot* s, uint64_t v) { memcpy(s, &v, sizeof v); }
uint64_t get_u64(const cmnos_thread_msg_slot* s) {
  uint64_t v;
  memcpy(&v, s, sizeof v);
  return v;
}
// A pointer slot holds the pointer and 0 (the pointer fills the slot on a
// 64-bit machine).
void put_ptr(cmnos_thread_msg_slot* s, void* p) { put_u64(s, (uint64_t)(uintptr_t)p); }
void* get_ptr(const cmnos_thread_msg_slot* s) { return (void*)(uintptr_t)get_u64(s); }

bool caller_is(const cmnos_thread_ctxt* target) { return cmnos_thread_self() == target; }

uint32_t caller_index() {
  int32_t idx = cmnos_thread_self_id();
  return idx < 0 ? TRACE_KEY_THREAD_MASK : (uint32_t)idx;
}
}  // namespace

WLAN_BSS cmnos_thread_msg_handler g_cmnos_thread_msg_handlers[CMNOS_THREAD_MSG_ID_COUNT];

namespace {
// The trace of a post or a read, written in place on the message paths.
[[gnu::always_inline]] inline void trace(uint32_t key, uint32_t value) {
  stats_rec* rec = cmnos_thread_msg_stats();
  if (rec) stats_record_mutex(rec, key, 0, value);
}
// The same with only the common case inline (cmnos_stats.h): the rest goes
// to the record's locked path, which records alike.
[[gnu::always_inline]] inline void trace_common_inline(uint32_t key, uint32_t value) {
  stats_rec* rec = cmnos_thread_msg_stats();
  if (rec && !stats_record_mutex_inline<true>(rec, key, value)) stats_record_mutex_locked(rec, key, 0, value);
}
}  // namespace

void cmnos_thread_stats_trace(uint32_t key, uint32_t value) { trace(key, value); }

// ---- rings ------------------------------------------------------------------

void cmnos_thread_msg_ring_init(cmnos_thread_msg_ring* ring, uint32_t capacity) {
  A_ASSERT(ring != nullptr);
  cmnos_rmutex_init(&ring->lock);
  uint32_t bytes = (capacity + 1) * CMNOS_THREAD_MSG_SLOT_BYTES + 7;
  ring->raw = A_ALLOCRAM(bytes);
  A_ASSERT(ring->raw != nullptr);
  ring->slots = reinterpret_cast<cmnos_thread_msg_slot*>(((uintptr_t)ring->raw + 7) & ~(uintptr_t)7);
  ring->slot_count = capacity + 1;
  ring->low_water = capacity;
  ring->drain_depth = 0;
  ring->read_idx = 0;
  ring->committed_read_idx = 0;
  ring->write_idx = 0;
  ring->reserved_slots = 0;
  ring->flags = 0;
}

// (committed read - write - 1) modulo the slot count, as a true modulo.
uint32_t cmnos_thread_msg_ring_free(const cmnos_thread_msg_ring* ring) {
  uint32_t n = ring->slot_count;
  uint32_t committed = load_idx(&ring->committed_read_idx);
  const uint32_t v = committed + n - ring->write_idx - 1;
  // Both indexes are below the slot count: at most one n to take off.
  if (v < n) return v;
  return v - n < n ? v - n : v % n;
}

// ---- three-word messages ------------------------------------------------------

// Queues a three-word message in the target's cross-thread ring; false when
// the ring has 3 or fewer free slots (nothing written).
static bool cmnos_thread_msg_post_dval(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t sender_idx,
                                       uint64_t val, void* ptr1, void* ptr2) {
  cmnos_thread_msg_ring* ring = &target->xring;
  cmnos_rmutex_lock(&ring->lock);
  bool open = ring->flags & CMNOS_THREAD_MSG_RING_ALLOC_OPEN;
  if (open) cmnos_rmutex_unlock(&ring->lock);
  A_ASSERT(!open);
  uint32_t free_slots = cmnos_thread_msg_ring_free(ring);
  if (free_slots <= CMNOS_THREAD_MSG_DVAL_SLOTS - 1) {
    cmnos_rmutex_unlock(&ring->lock);
    return false;
  }
  if (free_slots < ring->low_water) ring->low_water = free_slots;
  uint32_t n = ring->slot_count;
  uint32_t w = ring->write_idx;
  cmnos_thread_msg_slot* s = ring->slots;
  uint32_t next;
  if (w + CMNOS_THREAD_MSG_DVAL_SLOTS < n) {
    // All four slots before the end of the ring (the common case).
    s[w] = {header_word0(CMNOS_THREAD_MSG_KIND_DVAL, msg_id), 0};
    put_u64(&s[w + 1], val);
    put_ptr(&s[w + 2], ptr1);
    put_ptr(&s[w + 3], ptr2);
    next = w + CMNOS_THREAD_MSG_DVAL_SLOTS;
  } else {
    s[w % n] = {header_word0(CMNOS_THREAD_MSG_KIND_DVAL, msg_id), 0};
    put_u64(&s[(w + 1) % n], val);
    put_ptr(&s[(w + 2) % n], ptr1);
    put_ptr(&s[(w + 3) % n], ptr2);
    next = (w + CMNOS_THREAD_MSG_DVAL_SLOTS) % n;
  }
  trace(trace_key(msg_id, true, target->index, sender_idx), (w & TRACE_VAL_SLOT_MASK) | TRACE_VAL_XRING);
  store_idx(&ring->write_idx, next);
  cmnos_rmutex_unlock(&ring->lock);
  return true;
}

// The send in full: a run at once, or a post and the target's bit 28.
[[gnu::noinline]] static int cmnos_thread_msg_send_by_any_full(cmnos_thread_ctxt* target, uint32_t msg_id,
                                                               uint32_t sender_idx, uint64_t val, void* ptr1,
                                                               void* ptr2) {
  // Asserts are reported under the public name.
  static constexpr const char* fn = "cmnos_thread_msg_send_by_any";
  if (__builtin_expect(target == nullptr, 0)) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  if (caller_is(target)) {
    trace(trace_key(msg_id, true, target->index, target->index), CMNOS_THREAD_MSG_TRACE_SELF_RUN);
    cmnos_thread_msg_queue_rx_invoke_dval_dptr1_dptr2(target, msg_id, val, ptr1, ptr2);
    return 1;
  }
  if (__builtin_expect(!cmnos_thread_msg_post_dval(target, msg_id, sender_idx, val, ptr1, ptr2), 0))
    cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  cmnos_thread_signal(target, CMNOS_SIG_BIT_MSG);
  return 1;
}

// The ends of an inline post that needs a call, each out of line so that the
// common post makes none (and saves no registers): the lock taken but the
// ring refused (given back, then the full send, which asserts when the ring
// still refuses); the trace under the record's lock; the lock's waiter to
// wake; the signal's waiter to wake.
[[gnu::noinline, gnu::cold]] static int cmnos_thread_msg_post_unlock_full(cmnos_thread_ctxt* target, uint32_t msg_id,
                                                                          uint32_t sender_idx, uint64_t val,
                                                                          void* ptr1, void* ptr2) {
  cmnos_rmutex_unlock(&target->xring.lock);
  return cmnos_thread_msg_send_by_any_full(target, msg_id, sender_idx, val, ptr1, ptr2);
}
[[gnu::noinline]] static int cmnos_thread_msg_post_signal_finish(tovu_anysignal_t* sig, cmnos_thread_ctxt* target) {
  cmnos_signal_raise_finish(&target->active_sig, sig);
  return 1;
}
[[gnu::noinline]] static int cmnos_thread_msg_post_wake_signal(cmnos_thread_ctxt* target) {
  cmnos_rmutex_wake(&target->xring.lock);
  cmnos_thread_signal(target, CMNOS_SIG_BIT_MSG);
  return 1;
}
[[gnu::noinline]] static int cmnos_thread_msg_post_trace_locked(cmnos_thread_ctxt* target, uint32_t next,
                                                                uint32_t key, uint32_t value) {
  cmnos_thread_msg_ring* ring = &target->xring;
  stats_record_mutex_locked(cmnos_thread_msg_stats(), key, 0, value);
  store_idx(&ring->write_idx, next);
  cmnos_rmutex_unlock(&ring->lock);
  cmnos_thread_signal(target, CMNOS_SIG_BIT_MSG);
  return 1;
}

// The post to another thread as cmnos_thread_msg_post_dval and the signal
// make it, with the same effects in the same order, inline for the common
// case: the ring's lock free (or the caller's), room before the ring's end,
// the trace written without its lock, nobody to wake. Anything else goes on
// out of line.
int cmnos_thread_msg_send_by_any(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t sender_idx, uint64_t val,
                                 void* ptr1, void* ptr2) {
  cmnos_thread_ctxt* self;
  if (__builtin_expect(target == nullptr || !cmnos_thread_self_nocall(&self) || self == target, 0))
    return cmnos_thread_msg_send_by_any_full(target, msg_id, sender_idx, val, ptr1, ptr2);
  cmnos_thread_msg_ring* ring = &target->xring;
  if (__builtin_expect(!cmnos_rmutex_lock_nowait(&ring->lock), 0))
    return cmnos_thread_msg_send_by_any_full(target, msg_id, sender_idx, val, ptr1, ptr2);
  const uint32_t free_slots = cmnos_thread_msg_ring_free(ring);
  const uint32_t w = ring->write_idx;
  const uint32_t n = ring->slot_count;
  if (__builtin_expect((ring->flags & CMNOS_THREAD_MSG_RING_ALLOC_OPEN) || free_slots <= CMNOS_THREAD_MSG_DVAL_SLOTS - 1 ||
                           w + CMNOS_THREAD_MSG_DVAL_SLOTS >= n, 0))
    return cmnos_thread_msg_post_unlock_full(target, msg_id, sender_idx, val, ptr1, ptr2);
  if (free_slots < ring->low_water) ring->low_water = free_slots;
  cmnos_thread_msg_slot* s = ring->slots + w;
  put_u64(&s[0], header_word0(CMNOS_THREAD_MSG_KIND_DVAL, msg_id));  // word 1 is 0
  put_u64(&s[1], val);
  put_ptr(&s[2], ptr1);
  put_ptr(&s[3], ptr2);
  const uint32_t next = w + CMNOS_THREAD_MSG_DVAL_SLOTS;
  const uint32_t key = trace_key(msg_id, true, target->index, sender_idx);
  const uint32_t value = (w & TRACE_VAL_SLOT_MASK) | TRACE_VAL_XRING;
  stats_rec* rec = cmnos_thread_msg_stats();
  if (__builtin_expect(rec != nullptr && !stats_record_mutex_inline<true>(rec, key, value), 0))
    return cmnos_thread_msg_post_trace_locked(target, next, key, value);
  store_idx(&ring->write_idx, next);
  if (__builtin_expect(cmnos_rmutex_unlock_held_nowake(&ring->lock), 0)) return cmnos_thread_msg_post_wake_signal(target);
  tovu_anysignal_t* sig = cmnos_signal_raise_at_nowake(&target->active_sig, CMNOS_SIG_BIT_MSG);
  if (__builtin_expect(sig != nullptr, 0)) return cmnos_thread_msg_post_signal_finish(sig, target);
  return 1;
}

// ---- buffer messages ------------------------------------------------------------

static cmnos_thread_msg_ring* cmnos_thread_msg_pick_ring(cmnos_thread_ctxt* target) {
  return caller_is(target) ? &target->own_ring : &target->xring;
}

// The inner allocation: null (ring unlocked) when the ring has no room.
void* cmnos_thread_msg_buf_try_alloc(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t len) {
  A_ASSERT(target != nullptr);
  bool own = caller_is(target);
  cmnos_thread_msg_ring* ring = own ? &target->own_ring : &target->xring;
  cmnos_rmutex_lock(&ring->lock);
  bool open = ring->flags & CMNOS_THREAD_MSG_RING_ALLOC_OPEN;
  if (open) cmnos_rmutex_unlock(&ring->lock);
  A_ASSERT(!open);

  uint32_t n = ring->slot_count;
  uint64_t payload = ((uint64_t)len + 7) / CMNOS_THREAD_MSG_SLOT_BYTES;
  uint32_t committed = load_idx(&ring->committed_read_idx);
  uint32_t w = ring->write_idx;
  uint32_t free_slots = cmnos_thread_msg_ring_free(ring);
  bool ok = false;
  if (committed > w) {
    ok = free_slots > payload;
  } else {
    uint32_t tail = n - w - (committed == 0 ? 1 : 0);
    if (tail > payload) {
      ok = true;
    } else if ((int64_t)free_slots - (int64_t)(n - w) > (int64_t)payload) {
      // The message does not fit before the ring end: mark the rest of the
      // ring and start at slot 0 (never where unread slots begin).
      ring->slots[w] = {header_word0(CMNOS_THREAD_MSG_KIND_WRAP, 0), WRAP_HEADER_WORD1};
      store_idx(&ring->write_idx, 0);
      w = 0;
      ok = true;
    }
  }
  if (!ok) {
    cmnos_rmutex_unlock(&ring->lock);
    return nullptr;
  }
  if (free_slots < ring->low_water) ring->low_water = free_slots;
  ring->slots[w] = {header_word0(CMNOS_THREAD_MSG_KIND_BUF, msg_id), len};
  ring->flags |= CMNOS_THREAD_MSG_RING_ALLOC_OPEN;
  ring->reserved_slots = (uint32_t)payload + 1;
  trace(trace_key(msg_id, true, target->index, caller_index()),
                           (w & TRACE_VAL_SLOT_MASK) | TRACE_VAL_BUF_ALLOC | (own ? 0u : (uint32_t)TRACE_VAL_XRING));
  return &ring->slots[w + 1];
}

void* cmnos_thread_msg_buf_alloc(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t len) {
  void* buf = cmnos_thread_msg_buf_try_alloc(target, msg_id, len);
  A_ASSERT(buf != nullptr);
  return buf;
}

void cmnos_thread_msg_buf_send(cmnos_thread_ctxt* target) {
  A_ASSERT(target != nullptr);
  bool own = caller_is(target);
  cmnos_thread_msg_ring* ring = cmnos_thread_msg_pick_ring(target);
  uint32_t w = ring->write_idx;
  bool is_buf = (ring->flags & CMNOS_THREAD_MSG_RING_ALLOC_OPEN) &&
                (ring->slots[w].word0 >> CMNOS_THREAD_MSG_KIND_SHIFT) == CMNOS_THREAD_MSG_KIND_BUF;
  A_ASSERT(is_buf);
  store_idx(&ring->write_idx, (w + ring->reserved_slots) % ring->slot_count);
  ring->flags &= ~(uint32_t)CMNOS_THREAD_MSG_RING_ALLOC_OPEN;
  cmnos_rmutex_unlock(&ring->lock);
  if (own)
    cmnos_thread_msg_queue_rx(target, ring);
  else
    cmnos_thread_signal(target, CMNOS_SIG_BIT_MSG);
}

// ---- handlers -------------------------------------------------------------------

static void cmnos_thread_msg_register(uint32_t msg_id, uint32_t kind, void* fn) {
  A_ASSERT(msg_id < CMNOS_THREAD_MSG_ID_COUNT);
  cmnos_thread_msg_handler* e = &g_cmnos_thread_msg_handlers[msg_id];
  void* cur = e->kind == CMNOS_THREAD_MSG_KIND_DVAL ? reinterpret_cast<void*>(e->fn.dval)
                                                     : reinterpret_cast<void*>(e->fn.buf);
  if (e->kind == 0) cur = nullptr;
  A_ASSERT(fn == nullptr || cur == nullptr || (cur == fn && e->kind == kind));
  e->arg = nullptr;
  if (!fn) {
    e->fn.dval = nullptr;
    e->kind = 0;
    return;
  }
  if (kind == CMNOS_THREAD_MSG_KIND_DVAL)
    e->fn.dval = reinterpret_cast<cmnos_thread_msg_dval_fn>(fn);
  else
    e->fn.buf = reinterpret_cast<cmnos_thread_msg_buf_fn>(fn);
  e->kind = kind;
}

void wlan_thread_msg_handler_register_dval_dptr1_dptr2(uint32_t msg_id, cmnos_thread_msg_dval_fn handler) {
  cmnos_thread_msg_register(msg_id, CMNOS_THREAD_MSG_KIND_DVAL, reinterpret_cast<void*>(handler));
}

void wlan_thread_msg_handler_register_var_len_buf(uint32_t msg_id, cmnos_thread_msg_buf_fn handler) {
  cmnos_thread_msg_register(msg_id, CMNOS_THREAD_MSG_KIND_BUF, reinterpret_cast<void*>(handler));
}

// The call of a three-word handler, in place in the drain.
[[gnu::always_inline]] static inline void cmnos_thread_msg_invoke_dval(cmnos_thread_ctxt* thread, uint32_t msg_id,
                                                                       uint64_t val, void* ptr1, void* ptr2) {
  // A broken entry asserts under the public name.
  static constexpr const char* fn = "cmnos_thread_msg_queue_rx_invoke_dval_dptr1_dptr2";
  if (__builtin_expect(!(thread != nullptr && thread->handlers != nullptr && msg_id < thread->handler_count), 0))
    cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  const cmnos_thread_msg_handler* e = &thread->handlers[msg_id];
  if (__builtin_expect(!(e->kind == CMNOS_THREAD_MSG_KIND_DVAL && e->fn.dval != nullptr), 0))
    cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  e->fn.dval(e->arg, msg_id, val, ptr1, ptr2);
}

void cmnos_thread_msg_queue_rx_invoke_dval_dptr1_dptr2(cmnos_thread_ctxt* thread, uint32_t msg_id, uint64_t val,
                                                       void* ptr1, void* ptr2) {
  cmnos_thread_msg_invoke_dval(thread, msg_id, val, ptr1, ptr2);
}

void cmnos_thread_msg_queue_rx_invoke_var_len_buf(cmnos_thread_ctxt* thread, uint32_t msg_id, void* buf, uint16_t len) {
  A_ASSERT(thread != nullptr && thread->handlers != nullptr && msg_id < thread->handler_count);
  const cmnos_thread_msg_handler* e = &thread->handlers[msg_id];
  A_ASSERT(e->kind == CMNOS_THREAD_MSG_KIND_BUF && e->fn.buf != nullptr);
  e->fn.buf(e->arg, buf, len);
}

// ---- drain ----------------------------------------------------------------------

// The drain, inline in the message DSR and in cmnos_thread_msg_queue_rx; its
// asserts are reported under the public name.
[[gnu::always_inline]] static inline int cmnos_thread_msg_drain(cmnos_thread_ctxt* thread, cmnos_thread_msg_ring* ring) {
  static constexpr const char* fn = "cmnos_thread_msg_queue_rx";
  if (__builtin_expect(!(thread != nullptr && ring != nullptr), 0)) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  uint32_t n = ring->slot_count;
  ++ring->drain_depth;
  if (ring->read_idx == load_idx(&ring->write_idx)) {
    --ring->drain_depth;
    return 0;
  }
  for (uint32_t count = 1; count <= thread->max_msgs_per_drain; ++count) {
    uint32_t r = ring->read_idx;
    if (__builtin_expect(r == load_idx(&ring->write_idx), 0)) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
    cmnos_thread_msg_slot hdr = ring->slots[r];
    uint32_t kind = hdr.word0 >> CMNOS_THREAD_MSG_KIND_SHIFT;
    uint32_t id = hdr.word0 & CMNOS_THREAD_MSG_ID_MASK;
    if (kind == CMNOS_THREAD_MSG_KIND_DVAL && r + CMNOS_THREAD_MSG_DVAL_SLOTS < n) {
      // A three-word message whose four slots lie before the end of the
      // ring (the common case).
      trace_common_inline(trace_key(id, false, thread->index, 0), r & TRACE_VAL_SLOT_MASK);
      const cmnos_thread_msg_slot* s = &ring->slots[r];
      const uint64_t val = get_u64(&s[1]);
      void* p1 = get_ptr(&s[2]);
      void* p2 = get_ptr(&s[3]);
      ring->read_idx = r + CMNOS_THREAD_MSG_DVAL_SLOTS;
      cmnos_thread_msg_invoke_dval(thread, id, val, p1, p2);
    } else {
      ring->read_idx = r + 1 == n ? 0 : r + 1;
      if (kind == CMNOS_THREAD_MSG_KIND_WRAP) {
        ring->read_idx = 0;
      } else {
        trace_common_inline(trace_key(id, false, thread->index, 0), r & TRACE_VAL_SLOT_MASK);
        if (kind == CMNOS_THREAD_MSG_KIND_BUF) {
          void* buf = &ring->slots[ring->read_idx];
          uint32_t next = ring->read_idx + (hdr.word1 + 7) / CMNOS_THREAD_MSG_SLOT_BYTES;
          ring->read_idx = next >= n ? next - n : next;
          cmnos_thread_msg_queue_rx_invoke_var_len_buf(thread, id, buf, (uint16_t)hdr.word1);
        } else if (kind == CMNOS_THREAD_MSG_KIND_DVAL) {
          uint32_t i = ring->read_idx;
          uint64_t val = get_u64(&ring->slots[i]);
          i = i + 1 == n ? 0 : i + 1;
          void* p1 = get_ptr(&ring->slots[i]);
          i = i + 1 == n ? 0 : i + 1;
          void* p2 = get_ptr(&ring->slots[i]);
          i = i + 1 == n ? 0 : i + 1;
          ring->read_idx = i;
          cmnos_thread_msg_invoke_dval(thread, id, val, p1, p2);
        }
        // Other kinds are never written; a drain that meets one skips it.
      }
    }
    if (ring->drain_depth == 1) store_idx(&ring->committed_read_idx, ring->read_idx);
    if (ring->read_idx == load_idx(&ring->write_idx)) {
      --ring->drain_depth;
      return 0;
    }
  }
  --ring->drain_depth;
  return 1;
}

int cmnos_thread_msg_queue_rx(cmnos_thread_ctxt* thread, cmnos_thread_msg_ring* ring) {
  return cmnos_thread_msg_drain(thread, ring);
}

int cmnos_thread_msg_dsr(void* arg) {
  auto* thread = static_cast<cmnos_thread_ctxt*>(arg);
  A_ASSERT(thread != nullptr);
  if (cmnos_thread_msg_drain(thread, &thread->xring)) cmnos_thread_signal(thread, CMNOS_SIG_BIT_MSG);
  return 0;
}
