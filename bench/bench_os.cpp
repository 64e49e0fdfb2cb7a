// Cost of the OS layer's thread messages and software timers, each beside a
// bare implementation of the same exchange in the same program: the same
// threads, the same hops, a handler table for the dispatch, and completion
// reported only after the last message ran. The bare threads use one mutex,
// one condition variable and a fixed ring of three-word messages each.
//
//   Msg_Send3            the benchmark thread sends 16 three-word messages to
//                        "WLAN BE" (a no-op handler; the 16th reports completion)
//   Msg_RoundTrip_RT_BE  100 round trips "WLAN RT" -> "WLAN BE" -> "WLAN RT"
//   Msg_RoundTrip_Buf    the same with 32-byte buffer messages
//   Msg_Self_Dval / Buf  "WLAN RT" sends 1000 messages to itself (three-word ones run
//                        at once, buffer ones are queued and drained at once); the
//                        last handler reports completion
//   Timer_ArmFire        a 1 us one-shot software timer re-armed from its callback
//                        1000 times (real clock)
//   Timer_ArmDisarm      arm and disarm 1000 times without firing
//   Clock_Advance/<s>    the virtual clock moved by <s> seconds (1, and 3600:
//                        one hour) with three periodic timers armed (every 1 s,
//                        10 s and 60 s); the clock goes from expiry to expiry,
//                        so the hour costs its 4,020 firings, not its ticks
//   Bare_RoundTrip       100 round trips between two bare threads
//   Bare_Self            a bare thread queues 1000 messages to itself and drains
//                        them through its handler table
//   Bare_TimerArmFire    a bare timer thread waits for the deadline, posts the
//                        expiry to the client thread, whose callback re-arms
//
// Items count messages (Send3, Self) or round trips and timer expiries. The
// message benchmarks run on the virtual clock: nothing fires while they run.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"

namespace {

constexpr uint32_t kSelfBatch = 1000, kRoundTrips = 100, kSendBatch = 16, kTimerBatch = 1000;
// Ids of their own beside the run message (kRunId, 44).
constexpr uint32_t kRunId = test_boot::kRunMsgId, kPingId = 26, kPongId = 46, kBufPingId = 45, kBufPongId = 71,
                   kSelfId = 73, kSelfBufId = 78, kSinkId = 80;

tovu_sem_t g_done;
uint32_t g_left;
uint32_t g_sunk;

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  sim::clock_set_mode(sim::ClockMode::Virtual);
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
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kSelfId, [](void*, uint32_t, uint64_t, void*, void*) {
    if (--g_left == 0) tovu_sem_post(&g_done);
  });
  wlan_thread_msg_handler_register_var_len_buf(kSelfBufId, [](void*, void*, uint16_t) {
    if (--g_left == 0) tovu_sem_post(&g_done);
  });
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kSinkId, [](void*, uint32_t, uint64_t v, void*, void*) {
    ++g_sunk;
    if (v) tovu_sem_post(&g_done);
  });
  cmnos_threads_create();
}

// Runs `body` in "WLAN RT"; the body (or what it starts) posts g_done.
void in_rt(std::function<void()>* body) {
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunId, 0x1f, 0, body, nullptr);
  tovu_sem_wait(&g_done);
}

// ---- firmware layer ------------------------------------------------------------

void Msg_Send3(benchmark::State& state) {
  boot();
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  const uint32_t sunk0 = g_sunk;
  for (auto _ : state) {
    for (uint32_t i = 1; i <= kSendBatch; ++i)
      cmnos_thread_msg_send_by_any(be, kSinkId, 0x1f, i == kSendBatch, nullptr, nullptr);
    tovu_sem_wait(&g_done);
  }
  if (g_sunk - sunk0 != state.iterations() * kSendBatch) state.SkipWithError("a message did not run");
  state.SetItemsProcessed(state.iterations() * kSendBatch);
}
WLAN_BENCHMARK(Msg_Send3);

void Msg_RoundTrip_RT_BE(benchmark::State& state) {
  boot();
  for (auto _ : state) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kPingId, 0x1f, kRoundTrips, nullptr, nullptr);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
WLAN_BENCHMARK(Msg_RoundTrip_RT_BE)->UseRealTime();

void Msg_RoundTrip_Buf(benchmark::State& state) {
  boot();
  for (auto _ : state) {
    cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
    uint8_t* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(rt, kBufPingId, 32));
    std::memset(b, 0, 32);
    uint32_t v = kRoundTrips;
    std::memcpy(b, &v, sizeof v);
    cmnos_thread_msg_buf_send(rt);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
WLAN_BENCHMARK(Msg_RoundTrip_Buf)->UseRealTime();

void Msg_Self_Dval(benchmark::State& state) {
  boot();
  static std::function<void()> body = [] {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    g_left = kSelfBatch;
    for (uint32_t i = 0; i < kSelfBatch; ++i) cmnos_thread_msg_send_by_any(self, kSelfId, 0, i, nullptr, nullptr);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kSelfBatch);
}
WLAN_BENCHMARK(Msg_Self_Dval)->UseRealTime();

void Msg_Self_Buf(benchmark::State& state) {
  boot();
  static std::function<void()> body = [] {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    g_left = kSelfBatch;
    for (uint32_t i = 0; i < kSelfBatch; ++i) {
      void* b = cmnos_thread_msg_buf_alloc(self, kSelfBufId, 32);
      std::memset(b, 0, 32);
      cmnos_thread_msg_buf_send(self);
    }
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kSelfBatch);
}
WLAN_BENCHMARK(Msg_Self_Buf)->UseRealTime();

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
  sim::clock_set_mode(sim::ClockMode::Real);
  static std::function<void()> body = [] {
    cmnos_timer_setfn(&g_timer, on_timer, nullptr);
    g_left = kTimerBatch;
    cmnos_timer_arm(&g_timer, 1, 0);
  };
  for (auto _ : state) in_rt(&body);
  sim::clock_set_mode(sim::ClockMode::Virtual);
  state.SetItemsProcessed(state.iterations() * kTimerBatch);
}
WLAN_BENCHMARK(Timer_ArmFire)->UseRealTime();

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
    for (uint32_t i = 0; i < kTimerBatch; ++i) {
      cmnos_timer_arm(&g_timer, 1000000 + (i % 16) * 700, 0);
      cmnos_timer_disarm(&g_timer);
    }
    for (auto& t : others) cmnos_timer_disarm(&t);
    tovu_sem_post(&g_done);
  };
  for (auto _ : state) in_rt(&body);
  state.SetItemsProcessed(state.iterations() * kTimerBatch);
}
WLAN_BENCHMARK(Timer_ArmDisarm)->UseRealTime();

// ---- bare mutex + condition variable -------------------------------------------

struct BareMsg {
  uint32_t id;
  uint64_t val;
  void* p1;
  void* p2;
};
struct BareThread;
typedef void (*bare_fn)(BareThread* self, const BareMsg& m);
constexpr uint32_t kBareIds = 8, kBareRing = 2048;
enum : uint32_t { BARE_STOP, BARE_RUN, BARE_PING, BARE_PONG, BARE_SELF, BARE_TIMER };

// A receiving thread: one mutex, one condition variable, a ring of
// three-word messages and a handler table indexed by message id.
struct BareThread {
  std::mutex m;
  std::condition_variable cv;
  BareMsg ring[kBareRing];
  uint32_t rd = 0, wr = 0;
  bare_fn handlers[kBareIds] = {};
  bool stop = false;
  BareThread* peer = nullptr;
  std::thread th;
  BareThread() {
    handlers[BARE_STOP] = [](BareThread* t, const BareMsg&) { t->stop = true; };
    handlers[BARE_RUN] = [](BareThread* t, const BareMsg& m) {
      (*static_cast<std::function<void(BareThread*)>*>(m.p1))(t);
    };
  }
  void start() { th = std::thread([this] { run(); }); }
  ~BareThread() {
    post({BARE_STOP, 0, nullptr, nullptr});
    th.join();
  }
  void post(const BareMsg& msg) {
    {
      std::lock_guard<std::mutex> g(m);
      ring[wr] = msg;
      wr = (wr + 1) % kBareRing;
    }
    cv.notify_one();
  }
  void run() {
    while (!stop) {
      BareMsg msg;
      {
        std::unique_lock<std::mutex> lk(m);
        while (rd == wr) cv.wait(lk);
        msg = ring[rd];
        rd = (rd + 1) % kBareRing;
      }
      handlers[msg.id](this, msg);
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
Done g_bare_done;

void Bare_RoundTrip(benchmark::State& state) {
  BareThread a, b;
  a.peer = &b;
  b.peer = &a;
  a.handlers[BARE_PING] = [](BareThread* t, const BareMsg& m) {
    if (m.val == 0) return g_bare_done.post();
    t->peer->post({BARE_PONG, m.val, nullptr, nullptr});
  };
  b.handlers[BARE_PONG] = [](BareThread* t, const BareMsg& m) { t->peer->post({BARE_PING, m.val - 1, nullptr, nullptr}); };
  a.start();
  b.start();
  for (auto _ : state) {
    a.post({BARE_PING, kRoundTrips, nullptr, nullptr});
    g_bare_done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
WLAN_BENCHMARK(Bare_RoundTrip)->UseRealTime();

uint32_t g_bare_left;
void Bare_Self(benchmark::State& state) {
  BareThread t;
  t.handlers[BARE_SELF] = [](BareThread*, const BareMsg&) {
    if (--g_bare_left == 0) g_bare_done.post();
  };
  static std::function<void(BareThread*)> body = [](BareThread* self) {
    g_bare_left = kSelfBatch;
    for (uint32_t i = 0; i < kSelfBatch; ++i) self->post({BARE_SELF, i, nullptr, nullptr});
  };
  t.start();
  for (auto _ : state) {
    t.post({BARE_RUN, 0, &body, nullptr});
    g_bare_done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kSelfBatch);
}
WLAN_BENCHMARK(Bare_Self)->UseRealTime();

// A bare timer thread: waits until the armed deadline, then posts the expiry
// to the client thread, whose callback re-arms the timer (as a platform
// timer signals a WLAN thread, which runs the software timer's callback).
struct BareTimer {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, stop = false;
  std::chrono::steady_clock::time_point deadline;
  BareThread* client = nullptr;
  std::thread th;
  void arm(std::chrono::microseconds d) {
    {
      std::lock_guard<std::mutex> g(m);
      deadline = std::chrono::steady_clock::now() + d;
      armed = true;
    }
    cv.notify_one();
  }
  void run() {
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      if (!armed) {
        cv.wait(lk);
        continue;
      }
      if (std::chrono::steady_clock::now() < deadline) {
        cv.wait_until(lk, deadline);
        continue;
      }
      armed = false;
      lk.unlock();
      client->post({BARE_TIMER, 0, this, nullptr});
      lk.lock();
    }
  }
};

void Bare_TimerArmFire(benchmark::State& state) {
  BareThread client;
  BareTimer timer;
  timer.client = &client;
  client.handlers[BARE_TIMER] = [](BareThread*, const BareMsg& m) {
    if (--g_bare_left == 0) return g_bare_done.post();
    static_cast<BareTimer*>(m.p1)->arm(std::chrono::microseconds(1));
  };
  static std::function<void(BareThread*)> body;
  body = [&timer](BareThread*) {
    g_bare_left = kTimerBatch;
    timer.arm(std::chrono::microseconds(1));
  };
  client.start();
  timer.th = std::thread([&timer] { timer.run(); });
  for (auto _ : state) {
    client.post({BARE_RUN, 0, &body, nullptr});
    g_bare_done.wait();
  }
  {
    std::lock_guard<std::mutex> g(timer.m);
    timer.stop = true;
  }
  timer.cv.notify_one();
  timer.th.join();
  state.SetItemsProcessed(state.iterations() * kTimerBatch);
}
WLAN_BENCHMARK(Bare_TimerArmFire)->UseRealTime();

cmnos_timer g_periodic[3];
uint64_t g_periodic_fired;
void on_periodic(cmnos_timer*, void*) { ++g_periodic_fired; }

void Clock_Advance(benchmark::State& state) {
  boot();
  static std::function<void()> arm = [] {
    constexpr uint64_t kPeriodUs[3] = {1000000, 10000000, 60000000};
    for (int i = 0; i < 3; ++i) {
      cmnos_timer_setfn(&g_periodic[i], on_periodic, nullptr);
      cmnos_timer_arm(&g_periodic[i], kPeriodUs[i], 1);
    }
    tovu_sem_post(&g_done);
  };
  static std::function<void()> disarm = [] {
    for (auto& t : g_periodic) cmnos_timer_disarm(&t);
    tovu_sem_post(&g_done);
  };
  in_rt(&arm);
  g_periodic_fired = 0;
  const uint64_t us = (uint64_t)state.range(0) * 1000000;
  for (auto _ : state) sim::clock_advance_us(us);
  state.counters["fired"] = benchmark::Counter((double)g_periodic_fired / (double)state.iterations());
  state.SetItemsProcessed((int64_t)g_periodic_fired);
  in_rt(&disarm);
}
WLAN_BENCHMARK(Clock_Advance)->Arg(1)->Arg(3600)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
