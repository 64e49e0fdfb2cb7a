// Copy-engine pipes end to end: messages through the firmware's copy-engine
// layer and HIF, the copy-engine model and the host end, in each direction,
// beside a plain memcpy of the same bytes in the same program.
//
//   Ce_HostToTarget/len  the host end sends 16 messages of `len` bytes on pipe 0
//                        from buffers it holds; "WLAN RT" runs the engine's
//                        handler, whose receive callback (HTC's place) returns
//                        each buffer to HIF, which posts it again; the host
//                        reaps the completions
//   Ce_TargetToHost/len  "WLAN RT" sends 16 messages with HIF on pipe 2 and runs
//                        the engine's handler, which completes the sends; the
//                        host end reaps the messages in place and posts its
//                        buffers again
//   Ce_Memcpy/len        16 copies of `len` bytes
//
// Items count messages. The message bytes are written once, at set-up: what
// each message costs beyond the 64-byte one is the copy the engine makes.
#include <cstring>
#include <vector>

#include "bench/bench_ce_rig.h"
#include "bench/bench_common.h"

namespace {

constexpr uint32_t kBatch = 16;
constexpr uint32_t kH2TPipe = 0, kT2HPipe = 2, kRxPosted = 31, kMaxLen = 2048;

uint64_t g_rx_count, g_tx_done, g_rx_bytes;
std::vector<wlan_buf_desc*> g_tx_bufs;
std::vector<uint64_t> g_host_bufs;

void htc_recv(uint32_t pipe, uint32_t, wlan_buf_desc* chain, void*, uint32_t) {
  for (wlan_buf_desc* b = chain; b;) {
    wlan_buf_desc* next = b->next;
    b->next = nullptr;
    g_rx_bytes += b->length;
    HIF_return_recv_buf(HIF_get_context(), pipe, b);
    b = next;
    ++g_rx_count;
  }
}
void htc_send_done(wlan_buf_desc*, void*, uint32_t) { ++g_tx_done; }

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  ce_rig::boot({kH2TPipe, kT2HPipe});
  host::ce::CeHost* h = ce_rig::g_host;
  h->post_rx(kT2HPipe, kRxPosted);
  for (uint32_t i = 0; i < kBatch; ++i) {
    const uint64_t pa = h->alloc(kMaxLen);
    std::memset(h->virt(pa), 0x5a, kMaxLen);
    g_host_bufs.push_back(pa);
  }
  ce_rig::on_rt([] {
    HIF_CALLBACK cb = {htc_send_done, htc_recv, nullptr};
    HIF_CE_state* hif = HIF_get_context();
    g_hif_ops.register_callbacks(hif, &cb);
    HIF_pipe_setup(hif, kH2TPipe, HIF_DIR_HOST_TO_TARGET);
    HIF_pipe_setup(hif, kT2HPipe, HIF_DIR_TARGET_TO_HOST);
    for (uint32_t i = 0; i < kRxPosted; ++i) HIF_return_recv_buf(hif, kH2TPipe, ce_rig::new_buf());
    for (uint32_t i = 0; i < kBatch; ++i) {
      wlan_buf_desc* b = ce_rig::new_buf();
      std::memset(b->data, 0xa5, kMaxLen);
      g_tx_bufs.push_back(b);
    }
  });
}

void Ce_HostToTarget(benchmark::State& state) {
  boot();
  const uint32_t len = (uint32_t)state.range(0);
  host::ce::CeHost* h = ce_rig::g_host;
  const uint64_t rx0 = g_rx_count, bytes0 = g_rx_bytes;
  uint64_t reaped = 0;
  for (auto _ : state) {
    for (uint64_t pa : g_host_bufs) h->send_buffer(kH2TPipe, pa, len);
    ce_rig::on_rt([] { _CE_per_engine_handler(kH2TPipe, nullptr); });
    reaped += h->reap_tx(kH2TPipe).ok;
  }
  const uint64_t msgs = (uint64_t)state.iterations() * kBatch;
  if (g_rx_count - rx0 != msgs || reaped != msgs || g_rx_bytes - bytes0 != msgs * len)
    state.SkipWithError("a message did not arrive whole");
  state.SetItemsProcessed((int64_t)msgs);
  state.SetBytesProcessed((int64_t)(msgs * len));
}
WLAN_BENCHMARK(Ce_HostToTarget)->Arg(64)->Arg(512)->Arg(2048)->UseRealTime();

void Ce_TargetToHost(benchmark::State& state) {
  boot();
  const uint32_t len = (uint32_t)state.range(0);
  host::ce::CeHost* h = ce_rig::g_host;
  for (wlan_buf_desc* b : g_tx_bufs) b->length = (uint16_t)len;
  const uint64_t done0 = g_tx_done;
  uint64_t got = 0, bytes = 0;
  for (auto _ : state) {
    ce_rig::on_rt([] {
      HIF_CE_state* hif = HIF_get_context();
      for (wlan_buf_desc* b : g_tx_bufs) HIF_send(hif, kT2HPipe, b);
      _CE_per_engine_handler(kT2HPipe, nullptr);
    });
    got += h->reap_rx_each(kT2HPipe, [&](const uint8_t* p, uint32_t n, uint32_t, bool err) {
      if (!err && p) bytes += n;
    });
  }
  const uint64_t msgs = (uint64_t)state.iterations() * kBatch;
  if (got != msgs || g_tx_done - done0 != msgs || bytes != msgs * len)
    state.SkipWithError("a message did not arrive whole");
  state.SetItemsProcessed((int64_t)msgs);
  state.SetBytesProcessed((int64_t)(msgs * len));
}
WLAN_BENCHMARK(Ce_TargetToHost)->Arg(64)->Arg(512)->Arg(2048)->UseRealTime();

void Ce_Memcpy(benchmark::State& state) {
  const size_t len = (size_t)state.range(0);
  static std::vector<uint8_t> a(kBatch * kMaxLen, 0x5a), b(kBatch * kMaxLen);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      std::memcpy(b.data() + i * kMaxLen, a.data() + i * kMaxLen, len);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed((int64_t)(state.iterations() * kBatch));
  state.SetBytesProcessed((int64_t)(state.iterations() * kBatch * len));
}
WLAN_BENCHMARK(Ce_Memcpy)->Arg(64)->Arg(512)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
