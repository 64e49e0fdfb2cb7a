// RTOS stand-in: threads over POSIX threads, TLS, any-signals, semaphores,
// mutexes, barriers, atomics, busy-wait and cache maintenance.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_rtos.h"
#include "sim_internal.h"
#include "tovu.h"
#include "plat_timer.h"

namespace sim::detail {
namespace {
// Never destroyed: detached threads (the timer service, parked threads) may
// still wait on them while the process exits.
std::mutex& g_lock = *new std::mutex();
std::condition_variable& g_idle_cv = *new std::condition_variable();
// Counted threads that are not blocked. Changed under g_lock, except by a
// signal wait and its wake, which change it with atomic operations (a
// decrement that reaches 0 then takes g_lock to tell wait_idle).
std::atomic<int> g_running{0};
int g_inflight = 0;  // timer callbacks running outside the lock
int g_live = 0;      // counted threads not ended
uint32_t g_next_id = 0x1001;
// Ended threads whose records are still kept (for joins and queries by id);
// beyond this many the oldest is freed.
constexpr size_t kKeptEnded = 64;
// Records of live threads and of the last kKeptEnded ended ones, by id.
std::unordered_map<uint32_t, ThreadRec*>& threads() {
  static auto* m = new std::unordered_map<uint32_t, ThreadRec*>();
  return *m;
}
std::vector<ThreadRec*>& live() {
  static auto* v = new std::vector<ThreadRec*>();
  return *v;
}
std::deque<ThreadRec*>& ended() {
  static auto* d = new std::deque<ThreadRec*>();
  return *d;
}
std::vector<ThreadRec*>& blocked() {
  static auto* v = new std::vector<ThreadRec*>();
  return *v;
}
// Thread names, each kept once for the life of the process (names repeat
// from one restart to the next).
const char* intern(const char* name) {
  static auto* names = new std::unordered_set<std::string>();
  return names->insert(name ? name : "").first->c_str();
}
thread_local ThreadRec* tl_self = nullptr;
// tl_self's slots for the inline tovu_tls_get_specific (set with tl_self).
void set_self(ThreadRec* r) {
  tl_self = r;
  tovu_tls_slots = r ? r->tls : nullptr;
}
bool g_tls_used[64];
std::atomic<uint64_t> g_cache_clean{0}, g_cache_inv{0};
std::function<void(uint32_t)>& create_hook() {
  static auto* h = new std::function<void(uint32_t)>();
  return *h;
}
constexpr uint32_t kMagic = 0x5349474eu;
}  // namespace

std::mutex& lock() { return g_lock; }
std::condition_variable& idle_cv() { return g_idle_cv; }

static void add_locked(ThreadRec* r) {
  threads()[r->id] = r;
  live().push_back(r);
}

static void remove_live_locked(ThreadRec* r) {
  auto& l = live();
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] == r) {
      l[i] = l.back();
      l.pop_back();
      return;
    }
  }
}

// The thread ended: its record leaves the live list and joins the kept ended
// ones; the oldest ended record nobody is joining is freed.
static void ended_locked(ThreadRec* r) {
  remove_live_locked(r);
  auto& e = ended();
  e.push_back(r);
  for (size_t tries = e.size(); e.size() > kKeptEnded && tries; --tries) {
    ThreadRec* old = e.front();
    e.pop_front();
    if (old->joiners) {
      e.push_back(old);
      continue;
    }
    threads().erase(old->id);
    delete old;
  }
}

namespace {
// Ends the record of a thread not made by tovu_thread_create when that thread
// exits.
struct ExternalExit {
  ThreadRec* r = nullptr;
  ~ExternalExit() {
    if (!r) return;
    std::lock_guard<std::mutex> g(g_lock);
    r->done = true;
    ended_locked(r);
    set_self(nullptr);
  }
};
thread_local ExternalExit tl_external;
}  // namespace

static ThreadRec* self_locked() {
  if (!tl_self) {
    auto* r = new ThreadRec();
    r->id = g_next_id++;
    r->name = intern("(external)");
    add_locked(r);
    set_self(r);
    tl_external.r = r;
  }
  return tl_self;
}

ThreadRec* self() {
  if (tl_self) return tl_self;
  std::lock_guard<std::mutex> g(g_lock);
  return self_locked();
}

static void block_locked(ThreadRec* r, const void* obj) {
  r->blocked = true;
  r->wait_obj = obj;
  r->blocked_ix = blocked().size();
  blocked().push_back(r);
}

static void unblock_locked(ThreadRec* r) {
  auto& b = blocked();
  b[r->blocked_ix] = b.back();
  b[r->blocked_ix]->blocked_ix = r->blocked_ix;
  b.pop_back();
  r->blocked = false;
  r->wait_obj = nullptr;
}

namespace {
// The futex call without the C library's wrapper (which moves all six
// arguments and sets errno; the callers look at neither): one instruction
// with the three arguments a wait or a wake takes, on x86-64.
[[gnu::always_inline]] inline void futex_call(uint32_t* word, int op, uint32_t val) {
#if defined(__x86_64__)
  long ret;
  register long timeout asm("r10") = 0;
  asm volatile("syscall"
               : "=a"(ret)
               : "0"((long)SYS_futex), "D"(word), "S"((long)op), "d"((long)val), "r"(timeout)
               : "rcx", "r11", "memory");
  (void)ret;
#else
  syscall(SYS_futex, word, op, val, nullptr, nullptr, 0);
#endif
}
void futex_wait(uint32_t* word, uint32_t val) { futex_call(word, FUTEX_WAIT_PRIVATE, val); }
void futex_wake(uint32_t* word) { futex_call(word, FUTEX_WAKE_PRIVATE, 1); }

// The simulated threads hand work to each other in turns of a few
// microseconds (a timer's signal, the thread's handler, the next timer),
// shorter than a sleep and wake-up through the kernel. A thread about to
// sleep on its word, and wait_idle about to wait for the last thread to
// stop, first look again a number of times, giving the processor up between
// looks (on a loaded machine the other side gets it): when the other side
// answers meanwhile, neither goes through a sleep. Only the wall time
// changes. On one processor (scripts/bench-icount pins its runs so) nobody
// looks: the counts of instructions stay those of the plain wait.
int spin_turns() {
  static const int n = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1 ? 100 : 0;
  }();
  return n;
}
template <class Done>
[[gnu::always_inline]] inline bool spin_until(Done done) {
  for (int i = spin_turns(); i > 0; --i) {
    if (done()) return true;
    sched_yield();
  }
  return done();
}
void sleep_on_word(uint32_t* word) {
  if (spin_until([word] { return __atomic_load_n(word, __ATOMIC_ACQUIRE) != 0; })) return;
  while (__atomic_load_n(word, __ATOMIC_ACQUIRE) == 0) futex_wait(word, 0);
}
}  // namespace

// A blocked thread sleeps on the futex word of its own record until
// wake_one_locked sets it. The word is cleared under the lock before the
// lock is released, so a wake that comes before the sleep is not lost.
// `last`: the thread was the last counted one running, and wait_idle is told
// once the lock is free (woken under it, the waiter would only block on it).
static void park_unlock(std::unique_lock<std::mutex>& lk, ThreadRec* me, bool last = false) {
  __atomic_store_n(&me->wake_word, 0, __ATOMIC_RELAXED);
  lk.unlock();
  if (last) g_idle_cv.notify_all();
  sleep_on_word(&me->wake_word);
}

void wait_on(std::unique_lock<std::mutex>& lk, const void* obj, const std::function<bool()>& pred) {
  ThreadRec* me = self_locked();
  while (!pred()) {
    block_locked(me, obj);
    park_unlock(lk, me, me->counted && --g_running == 0);
    lk.lock();
  }
}

void wake_one_locked(ThreadRec* r) {
  unblock_locked(r);
  if (r->counted) ++g_running;
  __atomic_store_n(&r->wake_word, 1, __ATOMIC_RELEASE);
  futex_wake(&r->wake_word);
}

void wake(const void* obj) {
  auto& b = blocked();
  for (size_t i = 0; i < b.size();) {
    ThreadRec* r = b[i];
    if (r->wait_obj != obj) {
      ++i;
      continue;
    }
    wake_one_locked(r);  // b[i] is now another record (or i is past the end)
  }
}

void inflight_add_locked(int delta) {
  g_inflight += delta;
  if (g_inflight == 0 && g_running == 0) g_idle_cv.notify_all();
}

void inflight_add(int delta) {
  bool idle = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_inflight += delta;
    idle = g_inflight == 0 && g_running == 0;
  }
  // Told once the lock is free (woken under it, wait_idle would block on it).
  if (idle) g_idle_cv.notify_all();
}

void for_each_blocked(const std::function<void(ThreadRec*)>& fn) {
  for (ThreadRec* r : blocked()) fn(r);
}

static bool idle_locked() { return g_running == 0 && g_inflight == 0; }

// A counted thread blocked in a join whose thread is itself blocked, other
// than in a sleep that the clock ends. With every counted thread blocked and
// no timer due, nothing in the stand-in can end that wait: the joined thread
// is blocked for ever (a lost wake-up), not idle.
static bool join_hangs_locked(const ThreadRec* r) {
  const ThreadRec* t = r->join_target;
  return r->counted && r->blocked && t && !t->done &&
         (t->blocked || __atomic_load_n(&t->sig_parked, __ATOMIC_ACQUIRE)) && t->sleep_until == 0;
}

static bool any_join_hangs_locked() {
  for (ThreadRec* r : blocked())
    if (join_hangs_locked(r)) return true;
  return false;
}

static void report_join_hangs_locked() {
  for (ThreadRec* r : blocked()) {
    if (!join_hangs_locked(r)) continue;
    const ThreadRec* t = r->join_target;
    std::fprintf(stderr,
                 "sim::wait_idle: hang: thread \"%s\" (id 0x%x) waits in a join on thread \"%s\" (id 0x%x), "
                 "which waits on %p with nothing left to wake it\n",
                 r->name, r->id, t->name, t->id, t->wait_obj);
  }
}

}  // namespace sim::detail

using namespace sim::detail;

// Idle means: no counted thread runs, no timer callback is in flight, and no
// timer or sleeper is due. Under the virtual clock a due timer (one set to
// the current time or earlier) fires here, on the waiting thread, as it
// would "at once" on the device; in real time the service fires it.
// A join on a blocked thread is not idle: the wait goes on for at most
// kJoinHangMs of real time (something outside the stand-in may still wake the
// joined thread), then names the threads on stderr and fails.
bool sim::wait_idle(uint32_t real_timeout_ms) {
  constexpr auto kJoinHangMs = std::chrono::milliseconds(2000);
  constexpr auto kPollMs = std::chrono::milliseconds(1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_timeout_ms);
  std::unique_lock<std::mutex> lk(g_lock);
  for (;;) {
    if (!idle_locked()) {
      // The running count moves without the lock; the look is only a hint,
      // the count and the in-flight callbacks are checked again under it.
      lk.unlock();
      spin_until([] { return g_running.load(std::memory_order_acquire) == 0; });
      lk.lock();
    }
    if (!g_idle_cv.wait_until(lk, deadline, [] { return idle_locked(); })) return false;
    if (virtual_mode()) {
      if (fire_due_locked(lk)) continue;
    } else if (timer_due_locked()) {
      g_idle_cv.wait_for(lk, kPollMs);
      if (std::chrono::steady_clock::now() > deadline) return false;
      continue;
    }
    if (!any_join_hangs_locked()) return true;
    auto hang_end = std::min(deadline, std::chrono::steady_clock::now() + kJoinHangMs);
    while (idle_locked() && any_join_hangs_locked()) {
      if (std::chrono::steady_clock::now() >= hang_end) {
        report_join_hangs_locked();
        return false;
      }
      g_idle_cv.wait_for(lk, kPollMs);
    }
  }
}

// Retires every thread made by tovu_thread_create that has not ended, and
// every other thread but the caller that waits in the stand-in: it
// leaves the live and blocked lists (so no wake of the stand-in finds it)
// and no longer counts; it stays asleep on its own futex word, which nobody
// sets again. A lock-free signal waiter is reached only through the signal,
// which lives in firmware memory that the caller restores next.
void sim::rtos_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  // Threads not made here (the test's own, a platform thread on a plain
  // thread) go too when they wait in the stand-in; the caller stays.
  ThreadRec* me = tl_self;
  std::vector<ThreadRec*> retire;
  for (ThreadRec* r : live())
    if (!r->done && r != me && (r->counted || r->blocked || __atomic_load_n(&r->sig_parked, __ATOMIC_ACQUIRE)))
      retire.push_back(r);
  for (ThreadRec* r : retire) {
    if (r->blocked) unblock_locked(r);
    remove_live_locked(r);
    // `counted` is read without the lock by a thread parked on a signal
    // (tovu_anysignal_wait_slow): cleared only when set, as an atomic store.
    if (r->counted) {
      --g_live;
      __atomic_store_n(&r->counted, false, __ATOMIC_RELAXED);
    }
    r->join_target = nullptr;
  }
  g_running = 0;
  g_inflight = 0;
  create_hook() = nullptr;
  for (bool& k : g_tls_used) k = false;
}

void sim::rtos_set_create_hook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> g(g_lock);
  create_hook() = std::move(hook);
}

bool sim::rtos_thread_stack(uint32_t tid, void** addr, uint32_t* size) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = threads().find(tid);
  if (it == threads().end()) return false;
  if (addr) *addr = it->second->stack_addr;
  if (size) *size = it->second->stack_size;
  return true;
}

int sim::rtos_blocked_threads() {
  std::lock_guard<std::mutex> g(g_lock);
  int n = 0;
  for (ThreadRec* r : blocked()) n += r->counted ? 1 : 0;
  for (ThreadRec* r : live()) n += r->counted && __atomic_load_n(&r->sig_parked, __ATOMIC_ACQUIRE) ? 1 : 0;
  return n;
}

int sim::live_threads() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_live;
}

uint64_t sim::cache_clean_count() { return g_cache_clean.load(); }
uint64_t sim::cache_inv_count() { return g_cache_inv.load(); }

// ---- threads ---------------------------------------------------------------

extern "C" void tovu_thread_attr_init(tovu_thread_attr_t* attr) { std::memset(attr, 0, sizeof(*attr)); }

extern "C" void tovu_thread_attr_setname(tovu_thread_attr_t* attr, const char* name) {
  std::memset(attr->name, 0, sizeof(attr->name));
  if (name) std::strncpy(attr->name, name, sizeof(attr->name) - 1);
}

extern "C" void tovu_thread_attr_setpriority(tovu_thread_attr_t* attr, uint32_t prio) { attr->priority = prio; }

extern "C" void tovu_thread_attr_setstack(tovu_thread_attr_t* attr, void* addr, uint32_t size) {
  attr->stack_addr = addr;
  attr->stack_size = size;
}

// Threads made by tovu_thread_create run on pooled POSIX threads: when a
// thread ends, its POSIX thread waits for the next one to run instead of
// exiting (a restart ends and makes the nine WLAN threads again; creating and
// exiting POSIX threads each time costs more than the restart itself).
namespace {
struct Worker {
  std::condition_variable cv;
  ThreadRec* next = nullptr;  // the thread to run, handed over under g_lock
};
std::vector<Worker*>& idle_workers() {
  static auto* v = new std::vector<Worker*>();
  return *v;
}
}  // namespace

static void run_thread(ThreadRec* r) {
  set_self(r);
  if (setjmp(r->exit_jmp) == 0) {
    r->entry(r->arg);
    r->exit_status = 0;
  }
}

static void* worker_main(void* p) {
  auto* w = static_cast<Worker*>(p);
  std::unique_lock<std::mutex> lk(g_lock);
  for (;;) {
    ThreadRec* r = w->next;
    w->next = nullptr;
    lk.unlock();
    run_thread(r);
    lk.lock();
    r->done = true;
    --g_live;
    // The thread was running (not blocked) while it ended.
    if (--g_running == 0) g_idle_cv.notify_all();
    wake(r);
    ended_locked(r);
    set_self(nullptr);
    // Idle in the pool: not a thread of the stand-in until it is given one.
    idle_workers().push_back(w);
    w->cv.wait(lk, [w] { return w->next != nullptr; });
  }
}

// Runs r on an idle pooled thread, or on a new one. The caller holds g_lock.
static bool start_locked(ThreadRec* r) {
  auto& idle = idle_workers();
  if (!idle.empty()) {
    Worker* w = idle.back();
    idle.pop_back();
    w->next = r;
    w->cv.notify_one();
    return true;
  }
  auto* w = new Worker();
  w->next = r;
  // The firmware's stack block is recorded; the thread runs on a stack of its
  // own that is large enough for this machine.
  pthread_attr_t pa;
  pthread_attr_init(&pa);
  pthread_attr_setstacksize(&pa, 1u << 20);
  pthread_attr_setdetachstate(&pa, PTHREAD_CREATE_DETACHED);
  pthread_t pt;
  int rc = pthread_create(&pt, &pa, worker_main, w);
  pthread_attr_destroy(&pa);
  if (rc != 0) delete w;
  return rc == 0;
}

extern "C" int tovu_thread_create(tovu_thread_t* tid, const tovu_thread_attr_t* attr, void (*entry)(void*), void* arg) {
  if (!tid || !attr || !entry) return TOVU_EINVAL;
  auto* r = new ThreadRec();
  {
    std::lock_guard<std::mutex> g(g_lock);
    r->name = intern(std::string(attr->name, strnlen(attr->name, sizeof attr->name)).c_str());
  }
  r->priority = attr->priority;
  r->stack_addr = attr->stack_addr;
  r->stack_size = attr->stack_size;
  r->entry = entry;
  r->arg = arg;
  r->counted = true;
  {
    std::lock_guard<std::mutex> g(g_lock);
    r->id = g_next_id++;
    add_locked(r);
    ++g_running;
    ++g_live;
    if (!start_locked(r)) {
      threads().erase(r->id);
      remove_live_locked(r);
      --g_running;
      --g_live;
      delete r;
      return TOVU_EFAILED;
    }
  }
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> g(g_lock);
    hook = create_hook();
  }
  if (hook) hook(r->id);
  *tid = r->id;
  return TOVU_EOK;
}

extern "C" [[noreturn]] void tovu_thread_exit(int status) {
  ThreadRec* r = self();
  r->exit_status = status;
  if (r->counted) longjmp(r->exit_jmp, 1);
  pthread_exit(nullptr);
}

extern "C" int tovu_thread_join(tovu_thread_t tid, int* status) {
  std::unique_lock<std::mutex> lk(g_lock);
  auto it = threads().find(tid);
  if (it == threads().end() || !it->second->counted) return TOVU_EINVAL;
  ThreadRec* r = it->second;
  ++r->joiners;  // keeps the record while this join waits
  ThreadRec* me = self_locked();
  me->join_target = r;
  wait_on(lk, r, [r] { return r->done; });
  me->join_target = nullptr;
  --r->joiners;
  if (status) *status = r->exit_status;
  return TOVU_EOK;
}

extern "C" tovu_thread_t tovu_thread_get_id(void) { return self()->id; }

extern "C" int tovu_thread_set_priority(tovu_thread_t tid, uint32_t prio) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = threads().find(tid);
  if (it == threads().end()) return TOVU_EINVAL;
  it->second->priority = prio;
  return TOVU_EOK;
}

extern "C" uint32_t tovu_thread_get_priority(tovu_thread_t tid) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = threads().find(tid);
  return it == threads().end() ? 0xffffffffu : it->second->priority;
}

extern "C" const char* tovu_thread_get_name(tovu_thread_t tid) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = threads().find(tid);
  return it == threads().end() ? "" : it->second->name;
}

// ---- TLS -------------------------------------------------------------------

extern "C" int tovu_tls_create_key(tovu_tls_key_t* key, void (*)(void*)) {
  std::lock_guard<std::mutex> g(g_lock);
  for (int k = 0; k < 64; ++k) {
    if (!g_tls_used[k]) {
      g_tls_used[k] = true;
      for (ThreadRec* r : live()) r->tls[k] = nullptr;
      *key = k;
      return TOVU_EOK;
    }
  }
  return TOVU_ENOMEM;
}

extern "C" int tovu_tls_delete_key(tovu_tls_key_t key) {
  std::lock_guard<std::mutex> g(g_lock);
  if (key < 0 || key >= 64 || !g_tls_used[key]) return TOVU_EINVAL;
  g_tls_used[key] = false;
  return TOVU_EOK;
}

extern "C" void* tovu_tls_get_specific_slow(tovu_tls_key_t key) {
  if (key < 0 || key >= 64) return nullptr;
  return self()->tls[key];
}

extern "C" int tovu_tls_set_specific(tovu_tls_key_t key, const void* value) {
  if (key < 0 || key >= 64) return TOVU_EINVAL;
  self()->tls[key] = const_cast<void*>(value);
  return TOVU_EOK;
}

// ---- any-signals -----------------------------------------------------------
//
// The bits are changed with atomic operations. A waiter counts itself in
// `waiters` before it looks at the bits, and stays counted until a setter
// wakes it; a setter raises its bits before it looks at `waiters`. So either
// the waiter sees the bits, or the setter sees the waiter and wakes it. A
// set with nobody waiting, a clear and a read take no lock.
//
// The usual waiter (the one thread that waits on the signal) takes no lock
// either: it puts its record in `parked` with a compare-and-swap, counts
// itself, looks at the bits again and sleeps on its own futex word. A
// setter that finds it takes the record out of `parked` with an exchange
// (so one setter wakes it), counts it as running again and only then sets
// its word: wait_idle never sees a woken thread as blocked. A second waiter
// on the same signal finds `parked` taken and waits under the stand-in's
// lock in the blocked list, as every waiter did before.

extern "C" void tovu_anysignal_init(tovu_anysignal_t* sig) {
  std::lock_guard<std::mutex> g(g_lock);
  sig->signals = 0;
  sig->magic = kMagic;
  sig->waiters = 0;
  sig->waiter = nullptr;
  sig->parked = nullptr;
}

namespace {
// `waiters` counts a waiter under the lock as 1 and the lock-free one as
// kParkedUnit, so that a wake knows whether it needs the lock.
constexpr uint32_t kParkedUnit = 0x10000;
constexpr uint32_t kLockedWaiters = kParkedUnit - 1;

// Takes the lock-free waiter, if any, out of `parked` and wakes it; true
// when there was one.
[[gnu::always_inline]] inline bool anysignal_wake_parked(tovu_anysignal_t* sig) {
  if (!__atomic_load_n(&sig->parked, __ATOMIC_SEQ_CST)) return false;
  auto* r = static_cast<ThreadRec*>(__atomic_exchange_n(&sig->parked, nullptr, __ATOMIC_SEQ_CST));
  if (!r) return false;
  __atomic_sub_fetch(&sig->waiters, kParkedUnit, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&r->counted, __ATOMIC_RELAXED)) g_running.fetch_add(1, std::memory_order_seq_cst);
  __atomic_store_n(&r->wake_word, 1, __ATOMIC_RELEASE);
  futex_wake(&r->wake_word);
  return true;
}

// A counted thread stopped running outside the lock: the last one tells
// wait_idle (after taking the lock, so a wait_idle about to sleep sees it).
void running_down() {
  if (g_running.fetch_sub(1, std::memory_order_seq_cst) == 1) {
    // Taking the lock orders the count before a wait_idle that is about to
    // sleep; the waiter is told once the lock is free again.
    { std::lock_guard<std::mutex> g(g_lock); }
    g_idle_cv.notify_all();
  }
}

void sleep_until_woken(ThreadRec* me) { sleep_on_word(&me->wake_word); }

// Wakes every thread blocked on `sig` under the lock and takes it out of the
// count; the caller holds g_lock.
void anysignal_wake_locked(tovu_anysignal_t* sig) {
  auto* r = static_cast<ThreadRec*>(sig->waiter);
  if (__atomic_load_n(&sig->waiters, __ATOMIC_SEQ_CST) == 1 && r) {
    // The one waiter (the thread that owns the signal): no walk.
    sig->waiter = nullptr;
    __atomic_sub_fetch(&sig->waiters, 1, __ATOMIC_SEQ_CST);
    wake_one_locked(r);
    return;
  }
  auto& b = blocked();
  for (size_t i = 0; i < b.size();) {
    ThreadRec* t = b[i];
    if (t->wait_obj != sig) {
      ++i;
      continue;
    }
    __atomic_sub_fetch(&sig->waiters, 1, __ATOMIC_SEQ_CST);
    if (sig->waiter == t) sig->waiter = nullptr;
    wake_one_locked(t);  // b[i] is now another record (or i is past the end)
  }
}

// The wait of a second waiter, under the lock (see above).
uint32_t anysignal_wait_locked(tovu_anysignal_t* sig, uint32_t mask) {
  std::unique_lock<std::mutex> lk(g_lock);
  ThreadRec* me = self_locked();
  for (;;) {
    if (__atomic_add_fetch(&sig->waiters, 1, __ATOMIC_SEQ_CST) == 1) sig->waiter = me;
    uint32_t now = __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
    if (now & mask) {
      if (sig->waiter == me) sig->waiter = nullptr;
      __atomic_sub_fetch(&sig->waiters, 1, __ATOMIC_SEQ_CST);
      return now;
    }
    block_locked(me, sig);
    park_unlock(lk, me, me->counted && --g_running == 0);
    // Woken (and taken out of the count) by a setter: the bits it raised
    // are there to see without the lock.
    now = __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
    if (now & mask) return now;
    lk.lock();
  }
}
}  // namespace

extern "C" void tovu_anysignal_destroy(tovu_anysignal_t* sig) {
  anysignal_wake_parked(sig);
  std::lock_guard<std::mutex> g(g_lock);
  sig->magic = 0;
  anysignal_wake_locked(sig);
}

// A set (inline in tovu.h) raised its bits and saw a waiter. The lock is
// taken only when a waiter other than the lock-free one is counted.
extern "C" void tovu_anysignal_wake(tovu_anysignal_t* sig) {
  anysignal_wake_parked(sig);
  if ((__atomic_load_n(&sig->waiters, __ATOMIC_SEQ_CST) & kLockedWaiters) == 0) return;
  std::lock_guard<std::mutex> g(g_lock);
  anysignal_wake_locked(sig);
}

// The wait once the inline look (tovu.h) found no bit of the mask raised.
extern "C" uint32_t tovu_anysignal_wait_slow(tovu_anysignal_t* sig, uint32_t mask) {
  uint32_t now;
  ThreadRec* me = tl_self ? tl_self : self();  // the record of a known thread, in place
  for (;;) {
    __atomic_store_n(&me->wake_word, 0, __ATOMIC_RELAXED);
    void* none = nullptr;
    if (!__atomic_compare_exchange_n(&sig->parked, &none, me, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
      return anysignal_wait_locked(sig, mask);
    __atomic_add_fetch(&sig->waiters, kParkedUnit, __ATOMIC_SEQ_CST);
    now = __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
    if (now & mask) {
      void* mine = me;
      if (__atomic_compare_exchange_n(&sig->parked, &mine, nullptr, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        __atomic_sub_fetch(&sig->waiters, kParkedUnit, __ATOMIC_SEQ_CST);
        return now;
      }
      // A setter took the record: it counts this thread as running again
      // before it sets the word; this thread never stopped running.
      sleep_until_woken(me);
      if (__atomic_load_n(&me->counted, __ATOMIC_RELAXED)) g_running.fetch_sub(1, std::memory_order_seq_cst);
      return now;
    }
    __atomic_store_n(&me->sig_parked, true, __ATOMIC_RELEASE);
    if (__atomic_load_n(&me->counted, __ATOMIC_RELAXED)) running_down();
    sleep_until_woken(me);
    __atomic_store_n(&me->sig_parked, false, __ATOMIC_RELEASE);
    now = __atomic_load_n(&sig->signals, __ATOMIC_SEQ_CST);
    if (now & mask) return now;
  }
}


// ---- semaphores ------------------------------------------------------------

extern "C" void tovu_sem_init(tovu_sem_t* sem, int32_t value) {
  std::lock_guard<std::mutex> g(g_lock);
  sem->count = value;
  sem->magic = kMagic;
}

extern "C" void tovu_sem_destroy(tovu_sem_t* sem) {
  std::lock_guard<std::mutex> g(g_lock);
  sem->magic = 0;
}

extern "C" void tovu_sem_wait(tovu_sem_t* sem) {
  std::unique_lock<std::mutex> lk(g_lock);
  wait_on(lk, sem, [&] { return sem->count > 0; });
  sem->count = sem->count - 1;
}

extern "C" int tovu_sem_trywait(tovu_sem_t* sem) {
  std::lock_guard<std::mutex> g(g_lock);
  if (sem->count <= 0) return 0;
  sem->count = sem->count - 1;
  return 1;
}

extern "C" void tovu_sem_post(tovu_sem_t* sem) {
  std::lock_guard<std::mutex> g(g_lock);
  sem->count = sem->count + 1;
  wake(sem);
}

extern "C" void tovu_sem_init_val(tovu_sem_t* sem, int32_t value) { tovu_sem_init(sem, value); }
extern "C" void tovu_sem_add(tovu_sem_t* sem) { tovu_sem_post(sem); }
extern "C" void tovu_sem_down(tovu_sem_t* sem) { tovu_sem_wait(sem); }

// ---- mutexes ---------------------------------------------------------------

extern "C" void tovu_mutex_init(tovu_mutex_t* m) { pthread_mutex_init(&m->m, nullptr); }
extern "C" void tovu_mutex_destroy(tovu_mutex_t* m) { pthread_mutex_destroy(&m->m); }
extern "C" void tovu_mutex_lock(tovu_mutex_t* m) { pthread_mutex_lock(&m->m); }
extern "C" int tovu_mutex_trylock(tovu_mutex_t* m) { return pthread_mutex_trylock(&m->m); }
extern "C" void tovu_mutex_unlock(tovu_mutex_t* m) { pthread_mutex_unlock(&m->m); }

// Recursive mutexes: the lock word is taken with one compare-and-swap and
// slept on with a futex when taken by another thread (the classic three-state
// mutex); the owner's id and the depth make it recursive. The uncontended
// lock and unlock are inline (tovu.h). Like the platform's mutexes, a thread
// blocked here still counts as running for wait_idle.
extern "C" {
__thread uint32_t tovu_rmutex_self = 0;
__thread void** tovu_tls_slots = nullptr;
}
namespace {
std::atomic<uint32_t> g_next_mutex_owner{1};
inline uint32_t mutex_owner_id() {
  if (__builtin_expect(tovu_rmutex_self == 0, 0)) tovu_rmutex_self = g_next_mutex_owner.fetch_add(1);
  return tovu_rmutex_self;
}
}  // namespace

extern "C" void tovu_rmutex_init(tovu_rmutex_t* m) {
  m->state = 0;
  m->owner = 0;
  m->depth = 0;
}
extern "C" void tovu_rmutex_destroy(tovu_rmutex_t*) {}
extern "C" void tovu_rmutex_lock_slow(tovu_rmutex_t* m) {
  const uint32_t me = mutex_owner_id();
  if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) == me) {
    ++m->depth;
    return;
  }
  uint32_t c = 0;
  if (!__atomic_compare_exchange_n(&m->state, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    // Taken by another thread: mark the word contended and sleep until it is free.
    if (c != 2) c = __atomic_exchange_n(&m->state, 2, __ATOMIC_ACQUIRE);
    while (c != 0) {
      futex_wait(&m->state, 2);
      c = __atomic_exchange_n(&m->state, 2, __ATOMIC_ACQUIRE);
    }
  }
  __atomic_store_n(&m->owner, me, __ATOMIC_RELAXED);
  m->depth = 1;
}
extern "C" void tovu_rmutex_wake(tovu_rmutex_t* m) { futex_wake(&m->state); }
extern "C" int tovu_rmutex_trylock(tovu_rmutex_t* m) {
  const uint32_t me = mutex_owner_id();
  if (__atomic_load_n(&m->owner, __ATOMIC_RELAXED) == me) {
    ++m->depth;
    return 0;
  }
  uint32_t c = 0;
  if (!__atomic_compare_exchange_n(&m->state, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return EBUSY;
  __atomic_store_n(&m->owner, me, __ATOMIC_RELAXED);
  m->depth = 1;
  return 0;
}

// ---- barriers --------------------------------------------------------------

extern "C" int tovu_barrier_init(tovu_barrier_t* b, uint32_t count) {
  if (count == 0) return TOVU_EINVAL;
  std::lock_guard<std::mutex> g(g_lock);
  b->count = count;
  b->arrived = 0;
  b->generation = 0;
  b->magic = kMagic;
  return TOVU_EOK;
}

extern "C" void tovu_barrier_destroy(tovu_barrier_t* b) {
  std::lock_guard<std::mutex> g(g_lock);
  b->magic = 0;
}

extern "C" void tovu_barrier_wait(tovu_barrier_t* b) {
  std::unique_lock<std::mutex> lk(g_lock);
  uint32_t gen = b->generation;
  if (++b->arrived >= b->count) {
    b->arrived = 0;
    b->generation = gen + 1;
    wake(b);
    return;
  }
  wait_on(lk, b, [&] { return b->generation != gen; });
}

// ---- atomics, busy-wait, cache ---------------------------------------------

extern "C" int tovu_atomic_compare_and_set(volatile uint32_t* addr, uint32_t oldval, uint32_t newval) {
  return __atomic_compare_exchange_n(const_cast<uint32_t*>(addr), &oldval, newval, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)
             ? 1
             : 0;
}

extern "C" void tovu_mem_fence(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

extern "C" void tovu_mem_dcache_clean(uintptr_t, size_t) { g_cache_clean.fetch_add(1); }
extern "C" void tovu_mem_dcache_inv(uintptr_t, size_t) { g_cache_inv.fetch_add(1); }
