// The RTOS stand-in: threads, TLS, any-signals, semaphores, mutexes,
// barriers, atomics and the idle wait that the virtual clock relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_rtos.h"
#include "plat_timer.h"
#include "tovu.h"

namespace {

tovu_thread_t spawn(const char* name, void (*fn)(void*), void* arg, uint32_t prio = 50) {
  tovu_thread_attr_t a;
  tovu_thread_attr_init(&a);
  tovu_thread_attr_setname(&a, name);
  tovu_thread_attr_setpriority(&a, prio);
  static char stack[256];
  tovu_thread_attr_setstack(&a, stack, sizeof stack);
  tovu_thread_t tid = 0;
  EXPECT_EQ(TOVU_EOK, tovu_thread_create(&tid, &a, fn, arg));
  return tid;
}

TEST(Rtos, ThreadsRecordAttributesJoinAndExit) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static std::atomic<uint32_t> seen_id{0};
  tovu_thread_t t = spawn("a-rather-long-thread-name", [](void*) {
    seen_id = tovu_thread_get_id();
    tovu_thread_exit(7);
  }, nullptr, 42);
  int status = 0;
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(t, &status));
  EXPECT_EQ(7, status);
  EXPECT_EQ(t, seen_id.load());
  EXPECT_STREQ("a-rather-long-t", tovu_thread_get_name(t));  // 15 characters kept
  EXPECT_EQ(42u, tovu_thread_get_priority(t));
  EXPECT_EQ(TOVU_EOK, tovu_thread_set_priority(t, 9));
  EXPECT_EQ(9u, tovu_thread_get_priority(t));
  void* addr = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(sim::rtos_thread_stack(t, &addr, &size));
  EXPECT_EQ(256u, size);
  EXPECT_EQ(0, sim::live_threads());
  // Unknown ids.
  EXPECT_EQ(TOVU_EINVAL, tovu_thread_join(0xdead, nullptr));
  EXPECT_EQ(0xffffffffu, tovu_thread_get_priority(0xdead));
  EXPECT_STREQ("", tovu_thread_get_name(0xdead));
  // A thread whose entry returns ends with status 0.
  t = spawn("ret", [](void*) {}, nullptr);
  status = -1;
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(t, &status));
  EXPECT_EQ(0, status);
  // The calling (external) thread has an id too, stable across calls.
  EXPECT_EQ(tovu_thread_get_id(), tovu_thread_get_id());
  EXPECT_NE(t, tovu_thread_get_id());
}

TEST(Rtos, TlsValuesArePerThreadAndKeysAreReused) {
  tovu_tls_key_t k1, k2;
  ASSERT_EQ(TOVU_EOK, tovu_tls_create_key(&k1, nullptr));
  ASSERT_EQ(TOVU_EOK, tovu_tls_create_key(&k2, nullptr));
  EXPECT_NE(k1, k2);
  int mine = 1;
  tovu_tls_set_specific(k1, &mine);
  static tovu_tls_key_t key;
  key = k1;
  static void* other = &mine;
  tovu_thread_t t = spawn("tls", [](void*) {
    other = tovu_tls_get_specific(key);
    static int theirs;
    tovu_tls_set_specific(key, &theirs);
  }, nullptr);
  tovu_thread_join(t, nullptr);
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(&mine, tovu_tls_get_specific(k1));
  // A deleted key comes back cleared.
  EXPECT_EQ(TOVU_EOK, tovu_tls_delete_key(k1));
  EXPECT_EQ(TOVU_EINVAL, tovu_tls_delete_key(k1));
  tovu_tls_key_t k3;
  ASSERT_EQ(TOVU_EOK, tovu_tls_create_key(&k3, nullptr));
  EXPECT_EQ(k1, k3);
  EXPECT_EQ(nullptr, tovu_tls_get_specific(k3));
  EXPECT_EQ(nullptr, tovu_tls_get_specific(-1));
}

TEST(Rtos, AnySignalWaitReturnsRaisedBitsWithoutClearing) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_anysignal_t sig;
  tovu_anysignal_init(&sig);
  static std::atomic<uint32_t> got{0};
  tovu_thread_t t = spawn("sig", [](void*) { got = tovu_anysignal_wait(&sig, 0x10); }, nullptr);
  ASSERT_TRUE(sim::wait_idle());  // blocked: idle
  EXPECT_EQ(1, sim::rtos_blocked_threads());
  EXPECT_EQ(0u, tovu_anysignal_set(&sig, 0x1));  // not in the mask: still waiting
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, got.load());
  EXPECT_EQ(0x1u, tovu_anysignal_set(&sig, 0x10));
  tovu_thread_join(t, nullptr);
  EXPECT_EQ(0x11u, got.load());
  EXPECT_EQ(0x11u, tovu_anysignal_get(&sig));
  EXPECT_EQ(0x11u, tovu_anysignal_clear(&sig, 0x10));
  EXPECT_EQ(0x1u, tovu_anysignal_get(&sig));
  // Already raised: returns at once.
  EXPECT_EQ(0x1u, tovu_anysignal_wait(&sig, 0x1));
}

TEST(Rtos, SemaphoresCount) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_sem_t sem;
  tovu_sem_init(&sem, 2);
  EXPECT_EQ(1, tovu_sem_trywait(&sem));
  tovu_sem_wait(&sem);
  EXPECT_EQ(0, tovu_sem_trywait(&sem));
  static std::atomic<int> passed{0};
  std::vector<tovu_thread_t> ts;
  for (int i = 0; i < 3; ++i) ts.push_back(spawn("sem", [](void*) {
    tovu_sem_wait(&sem);
    ++passed;
  }, nullptr));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, passed.load());
  tovu_sem_post(&sem);
  tovu_sem_post(&sem);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2, passed.load());
  tovu_sem_post(&sem);
  for (auto t : ts) tovu_thread_join(t, nullptr);
  EXPECT_EQ(3, passed.load());
}

TEST(Rtos, RecursiveMutexNestsAndPlainMutexDoesNot) {
  tovu_rmutex_t rm;
  tovu_rmutex_init(&rm);
  tovu_rmutex_lock(&rm);
  EXPECT_EQ(0, tovu_rmutex_trylock(&rm));
  tovu_rmutex_unlock(&rm);
  tovu_rmutex_unlock(&rm);
  tovu_rmutex_destroy(&rm);
  tovu_mutex_t m;
  tovu_mutex_init(&m);
  tovu_mutex_lock(&m);
  EXPECT_NE(0, tovu_mutex_trylock(&m));
  tovu_mutex_unlock(&m);
  EXPECT_EQ(0, tovu_mutex_trylock(&m));
  tovu_mutex_unlock(&m);
  tovu_mutex_destroy(&m);
}

// Another thread neither takes a held recursive mutex nor can let it go; it
// gets it once the owner has unlocked as often as it locked, and many
// threads taking turns never overlap.
TEST(Rtos, RecursiveMutexExcludesOtherThreads) {
  static tovu_rmutex_t rm;
  tovu_rmutex_init(&rm);
  tovu_rmutex_lock(&rm);
  tovu_rmutex_lock(&rm);
  std::thread other([] {
    EXPECT_NE(0, tovu_rmutex_trylock(&rm));
    tovu_rmutex_unlock(&rm);  // not the owner: refused
  });
  other.join();
  tovu_rmutex_unlock(&rm);
  std::thread still([] { EXPECT_NE(0, tovu_rmutex_trylock(&rm)); });
  still.join();
  tovu_rmutex_unlock(&rm);
  std::thread now([] {
    EXPECT_EQ(0, tovu_rmutex_trylock(&rm));
    tovu_rmutex_unlock(&rm);
  });
  now.join();

  static int inside = 0, overlaps = 0;
  static long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        tovu_rmutex_lock(&rm);
        tovu_rmutex_lock(&rm);
        if (++inside != 1) ++overlaps;
        ++counter;
        --inside;
        tovu_rmutex_unlock(&rm);
        tovu_rmutex_unlock(&rm);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(0, overlaps);
  EXPECT_EQ(8 * 2000, counter);
}

// Bits raised while nobody waits are there for the next wait; a setter that
// races a waiter going to sleep never loses its bit.
TEST(Rtos, AnySignalSetRacingTheWaitIsNeverLost) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_anysignal_t ping, pong;
  tovu_anysignal_init(&ping);
  tovu_anysignal_init(&pong);
  constexpr int kRounds = 3000;
  tovu_thread_t t = spawn("pong", [](void*) {
    for (int i = 0; i < kRounds; ++i) {
      tovu_anysignal_wait(&ping, 0x1);
      tovu_anysignal_clear(&ping, 0x1);
      tovu_anysignal_set(&pong, 0x2);
    }
  }, nullptr);
  for (int i = 0; i < kRounds; ++i) {
    tovu_anysignal_set(&ping, 0x1);
    tovu_anysignal_wait(&pong, 0x2);
    tovu_anysignal_clear(&pong, 0x2);
  }
  tovu_thread_join(t, nullptr);
  EXPECT_EQ(0u, tovu_anysignal_get(&ping));
  EXPECT_EQ(0u, tovu_anysignal_get(&pong));
  ASSERT_TRUE(sim::wait_idle());
}

// Two threads waiting on one signal: the first sleeps without the lock, the
// second in the blocked list; both count as blocked for the idle wait, and
// one set wakes both. Two counted threads that hand bits back and forth end
// idle, with every wake counted.
TEST(Rtos, AnySignalWakesEveryWaiterAndExchangesBetweenThreadsEndIdle) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_anysignal_t sig;
  tovu_anysignal_init(&sig);
  static std::atomic<int> woken{0};
  auto wait_fn = [](void*) {
    if (tovu_anysignal_wait(&sig, 0x4) & 0x4) ++woken;
  };
  tovu_thread_t a = spawn("w1", wait_fn, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  tovu_thread_t b = spawn("w2", wait_fn, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2, sim::rtos_blocked_threads());
  tovu_anysignal_set(&sig, 0x4);
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(a, nullptr));
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(b, nullptr));
  EXPECT_EQ(2, woken.load());

  static tovu_anysignal_t to_a, to_b;
  tovu_anysignal_init(&to_a);
  tovu_anysignal_init(&to_b);
  constexpr int kRounds = 2000;
  static std::atomic<int> rounds{0};
  a = spawn("ping", [](void*) {
    for (int i = 0; i < kRounds; ++i) {
      tovu_anysignal_set(&to_b, 0x1);
      tovu_anysignal_wait(&to_a, 0x1);
      tovu_anysignal_clear(&to_a, 0x1);
    }
  }, nullptr);
  b = spawn("pong", [](void*) {
    for (int i = 0; i < kRounds; ++i) {
      tovu_anysignal_wait(&to_b, 0x1);
      tovu_anysignal_clear(&to_b, 0x1);
      ++rounds;
      tovu_anysignal_set(&to_a, 0x1);
    }
  }, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(kRounds, rounds.load());
  EXPECT_EQ(0, sim::rtos_blocked_threads());
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(a, nullptr));
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(b, nullptr));
}

TEST(Rtos, BarrierReleasesAllPartiesPerGeneration) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_barrier_t b;
  EXPECT_EQ(TOVU_EINVAL, tovu_barrier_init(&b, 0));
  ASSERT_EQ(TOVU_EOK, tovu_barrier_init(&b, 3));
  static std::atomic<int> through{0};
  auto party = [](void*) {
    for (int round = 0; round < 2; ++round) {
      tovu_barrier_wait(&b);
      ++through;
    }
  };
  tovu_thread_t t1 = spawn("b1", party, nullptr);
  tovu_thread_t t2 = spawn("b2", party, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, through.load());
  tovu_barrier_wait(&b);  // third party, round 1
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2, through.load());
  tovu_barrier_wait(&b);  // round 2
  tovu_thread_join(t1, nullptr);
  tovu_thread_join(t2, nullptr);
  EXPECT_EQ(4, through.load());
}

TEST(Rtos, CompareAndSetAndCacheCounters) {
  volatile uint32_t w = 5;
  EXPECT_EQ(0, tovu_atomic_compare_and_set(&w, 4, 9));
  EXPECT_EQ(5u, w);
  EXPECT_EQ(1, tovu_atomic_compare_and_set(&w, 5, 9));
  EXPECT_EQ(9u, w);
  tovu_mem_fence();
  uint64_t c = sim::cache_clean_count(), i = sim::cache_inv_count();
  tovu_mem_dcache_clean(0, 64);
  tovu_mem_dcache_inv(0, 64);
  tovu_mem_dcache_inv(0, 64);
  EXPECT_EQ(c + 1, sim::cache_clean_count());
  EXPECT_EQ(i + 2, sim::cache_inv_count());
}

TEST(Rtos, CreateHookRunsBeforeTheIdIsStored) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static std::atomic<bool> started{false};
  uint32_t hooked = 0;
  tovu_thread_t tid = 0;
  sim::rtos_set_create_hook([&](uint32_t id) {
    hooked = id;
    EXPECT_EQ(0u, tid);
    ASSERT_TRUE(sim::wait_idle());  // the new thread ran to its end first
    EXPECT_TRUE(started.load());
  });
  tid = spawn("hooked", [](void*) { started = true; }, nullptr);
  sim::rtos_set_create_hook(nullptr);
  EXPECT_EQ(tid, hooked);
  tovu_thread_join(tid, nullptr);
}

// Threads come and go for the life of the process (a restart ends and makes
// the WLAN threads again): an ended thread's record answers for a while and
// is then freed, also for threads not made by the stand-in.
TEST(Rtos, RecordsOfEndedThreadsAreFreedAfterTheLaterOnes) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  uint32_t external = 0;
  std::thread([&] { external = tovu_thread_get_id(); }).join();
  EXPECT_EQ(0u, tovu_thread_get_priority(external));  // still known

  static std::atomic<int> runs{0};
  std::vector<tovu_thread_t> ids;
  for (int i = 0; i < 200; ++i) {
    ids.push_back(spawn("cycle", [](void*) { ++runs; }, nullptr, (uint32_t)i));
    int status = -1;
    ASSERT_EQ(TOVU_EOK, tovu_thread_join(ids.back(), &status));
    EXPECT_EQ(0, status);
  }
  EXPECT_EQ(200, runs.load());
  EXPECT_EQ(0, sim::live_threads());
  // The first ones and the external thread are forgotten, the last ones not.
  EXPECT_EQ(TOVU_EINVAL, tovu_thread_join(ids.front(), nullptr));
  EXPECT_EQ(0xffffffffu, tovu_thread_get_priority(ids[100]));
  EXPECT_EQ(0xffffffffu, tovu_thread_get_priority(external));
  EXPECT_EQ(199u, tovu_thread_get_priority(ids.back()));
  EXPECT_STREQ("cycle", tovu_thread_get_name(ids.back()));
  // A thread still blocked is woken as before, among the reused threads.
  static tovu_anysignal_t sig;
  tovu_anysignal_init(&sig);
  tovu_thread_t waiter = spawn("waiter", [](void*) { tovu_anysignal_wait(&sig, 1); }, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1, sim::rtos_blocked_threads());
  tovu_anysignal_set(&sig, 1);
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(waiter, nullptr));
}

// A join is idle only while the thread it waits for runs or sleeps on the
// clock: a join on a thread blocked with nothing to wake it is a hang, which
// the idle wait reports by name after its real-time bound.
TEST(Rtos, IdleWaitTellsAJoinOnABlockedThreadFromAnIdleOne) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_anysignal_t never;
  tovu_anysignal_init(&never);
  static tovu_thread_t waiter, sleeper;
  waiter = spawn("waiter", [](void*) { tovu_anysignal_wait(&never, 0x1); }, nullptr);
  sleeper = spawn("sleeper", [](void*) { timer_sleep(10, T_MSEC, 1); }, nullptr);
  tovu_thread_t on_sleeper = spawn("joins-sleeper", [](void*) { tovu_thread_join(sleeper, nullptr); }, nullptr);
  ASSERT_TRUE(sim::wait_idle());  // the clock ends the sleep: idle
  tovu_thread_t on_waiter = spawn("joins-waiter", [](void*) { tovu_thread_join(waiter, nullptr); }, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sim::wait_idle(300));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("thread \"joins-waiter\"")) << err;
  EXPECT_NE(std::string::npos, err.find("join on thread \"waiter\"")) << err;
  EXPECT_EQ(std::string::npos, err.find("sleeper")) << err;
  // Woken, the joined thread ends and so does the join.
  tovu_anysignal_set(&never, 0x1);
  EXPECT_TRUE(sim::wait_idle());
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(on_waiter, nullptr));
  sim::clock_advance_us(10000);
  EXPECT_EQ(TOVU_EOK, tovu_thread_join(on_sleeper, nullptr));
  EXPECT_EQ(0, sim::live_threads());
}

}  // namespace
