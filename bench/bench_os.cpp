// Cost of the OS layer's thread messages and software timers, each beside
// the same exchange done with a bare mutex + condition variable pair, so
// that the overhead of the firmware's layer shows as a ratio of the two.
//
// Every benchmark iteration runs a batch of kBatch exchanges started and
// awaited by the benchmark thread; items/s counts exchanges.
//   Msg_RoundTrip_RT_BE   three-word message "WLAN RT" -> "WLAN BE" -> "WLAN RT"
//   Msg_RoundTrip_Buf     the same with 32-byte buffer messages
//   Msg_Self_Dval / Buf   a thread sending to itself (run at once / drained at once)
//   Timer_ArmFire         a 1 us one-shot software timer re-armed from its callback
//   Timer_ArmDisarm       arm and disarm without firing
//   Bare_*                the same exchanges between std::threads with one
//                         mutex and condition variable per receiving thread
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/fw_boot.h"
#include "core/sim_core.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "core/sim_mem.h"

namespace {

constexpr uint32_t kBatch = 1000;
constexpr uint32_t kRunId = test_boot::kRunMsgId, kPingId = 26, kPongId = 44, kBufPingId = 45, kBufPongId = 71, kSelfId = 73;

tovu_sem_t g_done;
uint32_t g_left;

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  sim::clock_set_mode(sim::ClockMode::Real);
  // Only the general arena; the run message (kRunId) comes with the boot.
  test_boot::os_boot({.tag = "bench", .host_mid_bytes = 0, .host_top = false});
  tovu_sem_init(&g_done, 0);
  // Ping-pong between "WLAN RT" (ping handler) and "WLAN BE" (pong handler).
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kPingId, [](void*, uint32_t, uint64_t v, void*, void*) {
    if (v == 0) {
      tovu_sem_post(&g_done);
      return;
    }
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), kPongId, WLAN_THREAD_RT, v, nullptr, nullptr);
  });
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kPongId, [](void*, uint32_t, uint64_t v, void*, void*) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kPingId, WLAN_THREAD_BE, v - 1, nullptr, nullptr);
  });
  wlan_thread_msg_handler_register_var_len_buf(kBufPingId, [](void*, void* buf, uint16_t len) {
    uint32_t v;
    std::memcpy(&v, buf, sizeof v);
    if (v == 0) {
      tovu_sem_post(&g_done);
      return;
    }
    cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
    void* out = cmnos_thread_msg_buf_alloc(be, kBufPongId, len);
    std::memcpy(out, buf, len);
    cmnos_thread_msg_buf_send(be);
  });
  wlan_thread_msg_handler_register_var_len_buf(kBufPongId, [](void*, void* buf, uint16_t len) {
    uint32_t v;
    std::memcpy(&v, buf, sizeof v);
    --v;
    cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
    void* out = cmnos_thread_msg_buf_alloc(rt, kBufPingId, len);
    std::memcpy(out, buf, len);
    std::memcpy(out, &v, sizeof v);
    cmnos_thread_msg_buf_send(rt);
  });
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kSelfId, [](void*, uint32_t, uint64_t, void*, void*) { --g_left; });
  wlan_thread_msg_handler_register_var_len_buf(78, [](void*, void*, uint16_t) { --g_left; });
  cmnos_threads_create();
}

// Runs `body` in "WLAN RT" and waits until it posted g_done.
void in_rt(std::function<void()>* body) {
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunId, 0x1f, 0, body, nullptr);
  tovu_sem_wait(&g_done);
}

// ---- firmware layer ------------------------------------------------------------

void Msg_RoundTrip_RT_BE(benchmark::State& state) {
  boot();
  for (auto _ : state) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kPingId, 0x1f, kBatch, nullptr, nullptr);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Msg_RoundTrip_RT_BE)->UseRealTime();

void Msg_RoundTrip_Buf(benchmark::State& state) {
  boot();
  for (auto _ : state) {
    cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
    uint8_t* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(rt, kBufPingId, 32));
    std::memset(b, 0, 32);
    uint32_t v = kBatch;
    std::memcpy(b, &v, sizeof v);
    cmnos_thread_msg_buf_send(rt);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Msg_RoundTrip_Buf)->UseRealTime();

void Msg_Self_Dval(benchmark::State& state) {
  boot();
  static std::function<void()> body = [] {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    g_left = kBatch;
    for (uint32_t i = 0; i < kBatch; ++i) cmnos_thread_msg_send_by_any(self, kSelfId, 0, i, nullptr, nullptr);
    tovu_sem_post(&g_done);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Msg_Self_Dval)->UseRealTime();

void Msg_Self_Buf(benchmark::State& state) {
  boot();
  static std::function<void()> body = [] {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    g_left = kBatch;
    for (uint32_t i = 0; i < kBatch; ++i) {
      void* b = cmnos_thread_msg_buf_alloc(self, 78, 32);
      std::memset(b, 0, 32);
      cmnos_thread_msg_buf_send(self);
    }
    tovu_sem_post(&g_done);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Msg_Self_Buf)->UseRealTime();

cmnos_timer g_timer;
void on_timer(cmnos_timer* t, void*) {
  if (--g_left == 0) {
    tovu_sem_post(&g_done);
    return;
  }
  cmnos_timer_arm(t, 1, 0);
}

void Timer_ArmFire(benchmark::State& state) {
  boot();
  static std::function<void()> body = [] {
    cmnos_timer_setfn(&g_timer, on_timer, nullptr);
    g_left = kBatch;
    cmnos_timer_arm(&g_timer, 1, 0);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Timer_ArmFire)->UseRealTime();

void Timer_ArmDisarm(benchmark::State& state) {
  boot();
  static cmnos_timer others[8];
  static std::function<void()> body = [] {
    // A few armed timers far in the future, so arming walks a short list.
    for (int i = 0; i < 8; ++i) {
      cmnos_timer_setfn(&others[i], on_timer, nullptr);
      cmnos_timer_arm(&others[i], 1000000 + i * 1000, 0);
    }
    cmnos_timer_setfn(&g_timer, on_timer, nullptr);
    for (uint32_t i = 0; i < kBatch; ++i) {
      cmnos_timer_arm(&g_timer, 1000000 + (i % 16) * 700, 0);
      cmnos_timer_disarm(&g_timer);
    }
    for (auto& t : others) cmnos_timer_disarm(&t);
    tovu_sem_post(&g_done);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Timer_ArmDisarm)->UseRealTime();

// ---- bare mutex + condition variable -------------------------------------------

// A receiving thread: one mutex, one condition variable, one queue.
struct BareThread {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  bool stop = false;
  std::thread th;
  BareThread() : th([this] { run(); }) {}
  ~BareThread() {
    post([this] { stop = true; });
    th.join();
  }
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(m);
      q.push_back(std::move(f));
    }
    cv.notify_one();
  }
  void run() {
    while (!stop) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return !q.empty(); });
        f = std::move(q.front());
        q.pop_front();
      }
      f();
    }
  }
};

struct Done {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void post() {
    {
      std::lock_guard<std::mutex> g(m);
      done = true;
    }
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [this] { return done; });
    done = false;
  }
};

void Bare_RoundTrip(benchmark::State& state) {
  BareThread a, b;
  Done done;
  std::function<void(uint32_t)> ping, pong;
  ping = [&](uint32_t v) {
    if (v == 0) return done.post();
    b.post([&, v] { pong(v); });
  };
  pong = [&](uint32_t v) { a.post([&, v] { ping(v - 1); }); };
  for (auto _ : state) {
    a.post([&] { ping(kBatch); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Bare_RoundTrip)->UseRealTime();

void Bare_Self(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint64_t> q;
  uint32_t left = 0;
  for (auto _ : state) {
    left = kBatch;
    for (uint32_t i = 0; i < kBatch; ++i) {
      {
        std::lock_guard<std::mutex> g(m);
        q.push_back(i);
      }
      cv.notify_one();
      uint64_t v;
      {
        std::lock_guard<std::mutex> g(m);
        v = q.front();
        q.pop_front();
      }
      benchmark::DoNotOptimize(v);
      --left;
    }
  }
  benchmark::DoNotOptimize(left);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Bare_Self)->UseRealTime();

// A timer thread waiting on its condition variable until the next deadline,
// then calling back the client, which re-arms it.
void Bare_TimerArmFire(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, stop = false;
  std::chrono::steady_clock::time_point deadline;
  uint32_t left = 0;
  Done done;
  std::thread timer([&] {
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      if (!armed) {
        cv.wait(lk);
        continue;
      }
      if (cv.wait_until(lk, deadline) == std::cv_status::no_timeout && std::chrono::steady_clock::now() < deadline)
        continue;
      armed = false;
      if (--left == 0) {
        lk.unlock();
        done.post();
        lk.lock();
        continue;
      }
      deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
      armed = true;
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> g(m);
      left = kBatch;
      deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
      armed = true;
    }
    cv.notify_one();
    done.wait();
  }
  {
    std::lock_guard<std::mutex> g(m);
    stop = true;
  }
  cv.notify_one();
  timer.join();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Bare_TimerArmFire)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
