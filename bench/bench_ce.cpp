// Copy-engine pipes end to end: bytes and messages per second through one
// pipe in each direction, between the host end and HIF's callbacks, beside
// a plain memcpy of the same bytes (counter memcpy_ratio = pipe time /
// memcpy time).
//
//   BM_HostToTarget/len: the host end sends batches of 16 messages on pipe 0;
//     they arrive through HIF's receive callback on "WLAN RT", which returns
//     each buffer to the pipe.
//   BM_TargetToHost/len: "WLAN RT" sends batches of 16 messages with HIF on
//     pipe 2; the host end reaps them and posts its buffers again.
//
// The firmware runs on the real clock with the WLAN threads; the engines'
// interrupts reach "WLAN RT" through a stand-in interrupt thread as thread
// messages that run the engine's DSR.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/fw_boot.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "dal.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/hif.h"
#include "hostif/ce/pipecfg_api.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/whal_reg_write.h"
#include "os/wlan_fw_config.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "tovu.h"

namespace {

constexpr uint32_t kRunMsgId = test_boot::kRunMsgId, kCeDsrMsgId = 24;
constexpr uint32_t kBatch = 16;
constexpr uint32_t kH2TPipe = 0, kT2HPipe = 2;

std::atomic<uint32_t> g_rx_count{0}, g_tx_done{0};
std::atomic<bool> g_dsr_pending[CE_COUNT];
tovu_anysignal_t g_irq_sig;
std::mutex g_irq_m;
std::deque<uint32_t> g_irq_q;
std::vector<wlan_buf_desc*> g_tx_bufs;
host::ce::CeHost* g_host;

void dsr_handler(void*, uint32_t, uint64_t e, void*, void*) {
  g_dsr_pending[e].store(false);
  _CE_per_engine_handler((uint32_t)e, nullptr);
}

void irq_push(uint32_t e) {
  if (e >= CE_COUNT || g_dsr_pending[e].exchange(true)) return;
  {
    std::lock_guard<std::mutex> g(g_irq_m);
    g_irq_q.push_back(e);
  }
  tovu_anysignal_set(&g_irq_sig, 1);
}

void irq_thread(void*) {
  for (;;) {
    tovu_anysignal_wait(&g_irq_sig, 1);
    tovu_anysignal_clear(&g_irq_sig, 1);
    for (;;) {
      uint32_t e;
      {
        std::lock_guard<std::mutex> g(g_irq_m);
        if (g_irq_q.empty()) break;
        e = g_irq_q.front();
        g_irq_q.pop_front();
      }
      cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kCeDsrMsgId, 0x1f, e, nullptr, nullptr);
    }
  }
}

void htc_recv(uint32_t pipe, uint32_t, wlan_buf_desc* chain, void*, uint32_t) {
  uint32_t n = 0;
  for (wlan_buf_desc* b = chain; b;) {
    wlan_buf_desc* next = b->next;
    b->next = nullptr;
    HIF_return_recv_buf(HIF_get_context(), pipe, b);
    b = next;
    ++n;
  }
  g_rx_count += n;
}
void htc_send_done(wlan_buf_desc*, void*, uint32_t) { ++g_tx_done; }

wlan_buf_desc* new_buf() {
  auto* d = static_cast<wlan_buf_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_desc)));
  auto* block = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_BUF_LARGE_BLOCK_BYTES));
  d->block = block;
  d->data = block + WLAN_BUF_LARGE_DATA_OFFSET;
  d->capacity = WLAN_BUF_LARGE_CAPACITY;
  return d;
}

void run_on_rt(std::function<void()> body) {
  static std::function<void()> pending;
  static std::atomic<bool> done;
  done = false;
  pending = [b = std::move(body)] {
    b();
    done = true;
  };
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunMsgId, 0x1f, 0, &pending, nullptr);
  while (!done) std::this_thread::yield();
}

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  test_boot::os_boot({.tag = "bench", .host_mid_bytes = 0x200000, .static_phys = test_boot::kHostStaticPhys});
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kCeDsrMsgId, dsr_handler);
  cmnos_threads_create();

  tovu_anysignal_init(&g_irq_sig);
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "ce_irq");
  tovu_thread_t tid;
  tovu_thread_create(&tid, &attr, irq_thread, nullptr);
  sim::ce::set_irq_handler([](uint32_t id) { irq_push(id - 8); });
  // The platform: no settle wait after register writes, and its interrupt
  // controller is the bench's interrupt thread.
  whal_reg_nowait = 1;
  static const ce_plat_ops plat = {.engine_signal = [](cmnos_thread_ctxt*, uint32_t e) { irq_push(e); }};
  ce_plat_register(&plat);
  cmnos_intr_infra_init();

  pipecfg_module_install(HIF_BUS_TYPE_CE);
  g_pipecfg_ops.apply_service_map();
  ce_module_install();
  hif_module_install(HIF_BUS_TYPE_CE);
  g_host = new host::ce::CeHost(4096, 256);
  g_host->open(kH2TPipe);
  g_host->open(kT2HPipe);
  g_host->post_rx(kT2HPipe, 31);
  run_on_rt([] {
    HIF_CALLBACK cb = {htc_send_done, htc_recv, nullptr};
    HIF_CE_state* hif = HIF_get_context();
    g_hif_ops.register_callbacks(hif, &cb);
    HIF_pipe_setup(hif, kH2TPipe, HIF_DIR_HOST_TO_TARGET);
    HIF_pipe_setup(hif, kT2HPipe, HIF_DIR_TARGET_TO_HOST);
    for (int i = 0; i < 31; ++i) HIF_return_recv_buf(hif, kH2TPipe, new_buf());
    for (uint32_t i = 0; i < kBatch; ++i) g_tx_bufs.push_back(new_buf());
  });
}

double memcpy_seconds(size_t bytes, uint64_t reps) {
  static std::vector<uint8_t> a(1 << 16), b(1 << 16);
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t r = 0; r < reps; ++r) {
    size_t left = bytes;
    while (left) {
      size_t n = left < a.size() ? left : a.size();
      std::memcpy(b.data(), a.data(), n);
      benchmark::DoNotOptimize(b.data());
      left -= n;
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void finish(benchmark::State& state, uint32_t len, double seconds) {
  const uint64_t msgs = (uint64_t)state.iterations() * kBatch;
  state.SetItemsProcessed((int64_t)msgs);
  state.SetBytesProcessed((int64_t)(msgs * len));
  double mc = memcpy_seconds((size_t)kBatch * len, state.iterations());
  state.counters["memcpy_ratio"] = mc > 0 ? seconds / mc : 0;
}

void BM_HostToTarget(benchmark::State& state) {
  boot();
  const uint32_t len = (uint32_t)state.range(0);
  std::vector<uint8_t> msg(len, 0x5a);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint32_t want = g_rx_count + kBatch;
    for (uint32_t i = 0; i < kBatch; ++i) g_host->send(kH2TPipe, msg.data(), len);
    while (g_rx_count < want) std::this_thread::yield();
    g_host->reap_tx(kH2TPipe);
    sim::hw::clear_log();
  }
  finish(state, len, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}
BENCHMARK(BM_HostToTarget)->Arg(64)->Arg(512)->Arg(2048)->UseRealTime();

void BM_TargetToHost(benchmark::State& state) {
  boot();
  const uint32_t len = (uint32_t)state.range(0);
  for (wlan_buf_desc* b : g_tx_bufs) {
    std::memset(b->data, 0xa5, len);
    b->length = (uint16_t)len;
  }
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint32_t want = g_tx_done + kBatch;
    run_on_rt([] {
      for (wlan_buf_desc* b : g_tx_bufs) HIF_send(HIF_get_context(), kT2HPipe, b);
    });
    size_t got = 0;
    while (got < kBatch) got += g_host->reap_rx(kT2HPipe).size();
    while (g_tx_done < want) std::this_thread::yield();
    sim::hw::clear_log();
  }
  finish(state, len, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}
BENCHMARK(BM_TargetToHost)->Arg(64)->Arg(512)->Arg(2048)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = (size_t)state.range(0) * kBatch;
  static std::vector<uint8_t> a(1 << 16), b(1 << 16);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(512)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
