// Real-time operating system calls of the platform library ("CORE_USER.so").
//
// This is the stand-in's version of the platform's OS interface. The objects
// (signals, semaphores, mutexes, barriers, timers) are plain structures that
// firmware code embeds in its own records; the stand-in keeps whatever it
// needs behind them. Every blocking call is implemented by the stand-in, which
// is how the virtual clock knows when all threads are idle (sim_core.h).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TOVU_EOK = 0, TOVU_EFAILED = -1, TOVU_EINVAL = -2, TOVU_ENOMEM = -3 };

// ---- threads -------------------------------------------------------------
typedef uint32_t tovu_thread_t;  // 32-bit id, mapped by the stand-in to the real thread

typedef struct {
  char name[16];          // at most 15 characters and the terminator
  uint32_t priority;      // recorded only; a lower number is more urgent
  void* stack_addr;       // the caller's stack block (recorded; the thread runs on its own stack)
  uint32_t stack_size;    // bytes of that block
} tovu_thread_attr_t;

void tovu_thread_attr_init(tovu_thread_attr_t* attr);
void tovu_thread_attr_setname(tovu_thread_attr_t* attr, const char* name);
void tovu_thread_attr_setpriority(tovu_thread_attr_t* attr, uint32_t prio);
void tovu_thread_attr_setstack(tovu_thread_attr_t* attr, void* addr, uint32_t size);
// Creates and starts a thread; stores its id. Returns TOVU_EOK or an error.
int tovu_thread_create(tovu_thread_t* tid, const tovu_thread_attr_t* attr, void (*entry)(void*), void* arg);
// Ends the calling thread; `status` is handed to the joiner.
[[noreturn]] void tovu_thread_exit(int status);
// Waits for the thread to end. Returns TOVU_EOK, or TOVU_EINVAL for an unknown id.
int tovu_thread_join(tovu_thread_t tid, int* status);
// Id of the calling thread (threads not made by tovu_thread_create get one on first use).
tovu_thread_t tovu_thread_get_id(void);
int tovu_thread_set_priority(tovu_thread_t tid, uint32_t prio);
// The recorded priority, or 0xffffffff for an unknown id.
uint32_t tovu_thread_get_priority(tovu_thread_t tid);
// Name given at creation, or "" for an unknown id.
const char* tovu_thread_get_name(tovu_thread_t tid);

// ---- thread-local storage ------------------------------------------------
typedef int tovu_tls_key_t;
int tovu_tls_create_key(tovu_tls_key_t* key, void (*destructor)(void*));
int tovu_tls_delete_key(tovu_tls_key_t key);
// The calling thread's 64 slots, null until the stand-in knows the thread:
// a read of a known thread's slot is a load, inline.
extern __thread void** tovu_tls_slots;
void* tovu_tls_get_specific_slow(tovu_tls_key_t key);
static inline __attribute__((always_inline)) void* tovu_tls_get_specific(tovu_tls_key_t key) {
  void** const slots = tovu_tls_slots;
  if (slots && (unsigned)key < 64u) return slots[key];
  return tovu_tls_get_specific_slow(key);
}
// The inline read alone: 1 with the slot's value in *value, 0 when the
// read needs tovu_tls_get_specific's call.
static inline __attribute__((always_inline)) int tovu_tls_get_specific_nocall(tovu_tls_key_t key, void** value) {
  void** const slots = tovu_tls_slots;
  if (!slots || (unsigned)key >= 64u) return 0;
  *value = slots[key];
  return 1;
}
int tovu_tls_set_specific(tovu_tls_key_t key, const void* value);

// ---- any-signal objects --------------------------------------------------
// 32 signal bits; set from any thread or timer, waited on by one thread.
typedef struct {
  volatile uint32_t signals;
  uint32_t magic;
  volatile uint32_t waiters;  // threads in a wait on it (the stand-in's count)
  void* waiter;               // the stand-in's record of the one waiting thread
  void* parked;               // the stand-in's record of a waiter that took no lock
} tovu_anysignal_t;

void tovu_anysignal_init(tovu_anysignal_t* sig);
void tovu_anysignal_destroy(tovu_anysignal_t* sig);
// Raises bits; returns the bits raised before the call. Inline: the bits
// are raised with one atomic operation, and only a set that finds a waiter
// goes on to wake it (tovu_anysignal_wake).
void tovu_anysignal_wake(tovu_anysignal_t* sig);
// The atomic part of tovu_anysignal_set alone, without a call: raises the
// bits and returns nonzero when a waiter is to be woken with
// tovu_anysignal_wake (for callers that finish out of line).
static inline __attribute__((always_inline)) int tovu_anysignal_set_nowake(tovu_anysignal_t* sig, uint32_t mask) {
  __atomic_fetch_or(&sig->signals, mask, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&sig->waiters, __ATOMIC_SEQ_CST) != 0;
}
static inline __attribute__((always_inline)) uint32_t tovu_anysignal_set(tovu_anysignal_t* sig, uint32_t mask) {
  const uint32_t old = __atomic_fetch_or(&sig->signals, mask, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&sig->waiters, __ATOMIC_SEQ_CST) != 0) tovu_anysignal_wake(sig);
  return old;
}
// Blocks until any bit of `mask` is raised; returns all raised bits (not
// cleared). Inline: a bit already raised is seen with one load;
// tovu_anysignal_wait_slow sleeps.
uint32_t tovu_anysignal_wait_slow(tovu_anysignal_t* sig, uint32_t mask);
static inline __attribute__((always_inline)) uint32_t tovu_anysignal_wait(tovu_anysignal_t* sig, uint32_t mask) {
  const uint32_t now = __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
  if (now & mask) return now;
  return tovu_anysignal_wait_slow(sig, mask);
}
// Clears bits; returns the bits raised before the call. Clear and read are
// one atomic operation each, inline.
static inline __attribute__((always_inline)) uint32_t tovu_anysignal_clear(tovu_anysignal_t* sig, uint32_t mask) {
  return __atomic_fetch_and(&sig->signals, ~mask, __ATOMIC_SEQ_CST);
}
static inline __attribute__((always_inline)) uint32_t tovu_anysignal_get(tovu_anysignal_t* sig) {
  return __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
}

// ---- counting semaphores -------------------------------------------------
typedef struct {
  volatile int32_t count;
  uint32_t magic;
} tovu_sem_t;

void tovu_sem_init(tovu_sem_t* sem, int32_t value);
void tovu_sem_destroy(tovu_sem_t* sem);
void tovu_sem_wait(tovu_sem_t* sem);
// Returns 1 when a count was taken, 0 when the count was 0.
int tovu_sem_trywait(tovu_sem_t* sem);
void tovu_sem_post(tovu_sem_t* sem);
// The RTOS's own names: set the count (init_val), raise it by one (add),
// take one, waiting while it is 0 (down).
void tovu_sem_init_val(tovu_sem_t* sem, int32_t value);
void tovu_sem_add(tovu_sem_t* sem);
void tovu_sem_down(tovu_sem_t* sem);

// ---- mutexes -------------------------------------------------------------
typedef struct { pthread_mutex_t m; } tovu_mutex_t;
// Recursive mutex: a lock word (0 free, 1 taken, 2 taken with waiters), the
// owner's id and the depth. All zero is a free mutex.
typedef struct {
  uint32_t state;
  uint32_t owner;
  uint32_t depth;
} tovu_rmutex_t;

void tovu_mutex_init(tovu_mutex_t* m);
void tovu_mutex_destroy(tovu_mutex_t* m);
void tovu_mutex_lock(tovu_mutex_t* m);
int tovu_mutex_trylock(tovu_mutex_t* m);  // 0 when taken
void tovu_mutex_unlock(tovu_mutex_t* m);

void tovu_rmutex_init(tovu_rmutex_t* m);
void tovu_rmutex_destroy(tovu_rmutex_t* m);
int tovu_rmutex_trylock(tovu_rmutex_t* m);  // 0 when taken

// Lock and unlock are inline for the uncontended case (the lock word taken
// or let go with one atomic operation, as a platform's mutex does in user
// space); a contended lock sleeps in tovu_rmutex_lock_slow and an unlock with
// waiters wakes one in tovu_rmutex_wake. The owner id of the calling thread
// is 0 until its first lock.
extern __thread uint32_t tovu_rmutex_self;
void tovu_rmutex_lock_slow(tovu_rmutex_t* m);
void tovu_rmutex_wake(tovu_rmutex_t* m);
// The uncontended lock alone, without a call: 1 when the mutex was taken
// (free, or taken again by its owner), 0 when it must be taken with
// tovu_rmutex_lock (nothing changed then).
// (The free word is tried first: a mutex the caller holds is never free,
// and one it does not hold never names it as owner.)
static inline __attribute__((always_inline)) int tovu_rmutex_lock_nowait(tovu_rmutex_t* m) {
  const uint32_t me = tovu_rmutex_self;
  if (!me) return 0;
  uint32_t c = 0;
  if (__builtin_expect(__atomic_compare_exchange_n(&m->state, &c, 1, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED), 1)) {
    __atomic_store_n(&m->owner, me, __ATOMIC_RELAXED);
    m->depth = 1;
    return 1;
  }
  if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) != me) return 0;
  ++m->depth;
  return 1;
}
static inline __attribute__((always_inline)) void tovu_rmutex_lock(tovu_rmutex_t* m) {
  if (!tovu_rmutex_lock_nowait(m)) tovu_rmutex_lock_slow(m);
}
// The unlock without the wake-up, without a call: returns nonzero when the
// mutex was let go with a waiter, which the caller then wakes with
// tovu_rmutex_wake. Only the owner unlocks (an unlock by another thread is
// refused, as a POSIX recursive mutex refuses it).
static inline __attribute__((always_inline)) int tovu_rmutex_unlock_nowake(tovu_rmutex_t* m) {
  const uint32_t me = tovu_rmutex_self;
  if (me == 0 || __atomic_load_n(&m->owner, __ATOMIC_RELAXED) != me) return 0;
  if (--m->depth != 0) return 0;
  __atomic_store_n(&m->owner, 0, __ATOMIC_RELAXED);
  return __atomic_exchange_n(&m->state, 0, __ATOMIC_RELEASE) == 2;
}
static inline __attribute__((always_inline)) void tovu_rmutex_unlock(tovu_rmutex_t* m) {
  if (tovu_rmutex_unlock_nowake(m)) tovu_rmutex_wake(m);
}
// 1 when the calling thread holds the mutex (at any depth), 0 when it is
// free or another thread holds it. Only the owner's own answer is exact;
// it is meant for asserting a lock expectation.
static inline __attribute__((always_inline)) int tovu_rmutex_held_by_me(const tovu_rmutex_t* m) {
  const uint32_t me = tovu_rmutex_self;
  return me != 0 && __atomic_load_n(&m->owner, __ATOMIC_RELAXED) == me;
}
// tovu_rmutex_unlock_nowake by a caller that holds the mutex (it took it in
// the same function), without the owner check.
static inline __attribute__((always_inline)) int tovu_rmutex_unlock_held_nowake(tovu_rmutex_t* m) {
  if (--m->depth != 0) return 0;
  __atomic_store_n(&m->owner, 0, __ATOMIC_RELAXED);
  return __atomic_exchange_n(&m->state, 0, __ATOMIC_RELEASE) == 2;
}

// ---- barriers ------------------------------------------------------------
typedef struct {
  uint32_t count;
  uint32_t arrived;
  uint32_t generation;
  uint32_t magic;
} tovu_barrier_t;

int tovu_barrier_init(tovu_barrier_t* b, uint32_t count);  // TOVU_EOK, TOVU_EINVAL for 0
void tovu_barrier_destroy(tovu_barrier_t* b);
void tovu_barrier_wait(tovu_barrier_t* b);

// ---- atomics, busy-wait, cache maintenance -------------------------------
// 32-bit compare-and-swap: stores `newval` when *addr equals `oldval`; returns 1 then, else 0.
int tovu_atomic_compare_and_set(volatile uint32_t* addr, uint32_t oldval, uint32_t newval);
// Full memory fence.
void tovu_mem_fence(void);
// Busy-waits `us` microseconds (under the virtual clock it moves the clock on instead).
void tovu_busywait(uint32_t us);
// Data-cache maintenance: no-ops here, counted for tests.
void tovu_mem_dcache_clean(uintptr_t addr, size_t len);
void tovu_mem_dcache_inv(uintptr_t addr, size_t len);

#ifdef __cplusplus
}
#endif
