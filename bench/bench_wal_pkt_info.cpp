// Cost of the lower MAC's packet-info records against a packet-log service
// that hands back its buffers at once (the host end's cost left out).
//
//   WalPktInfo_RecordCopy   one writer: reserve, copy and complete a 32-byte
//                           record; a full buffer goes out and a new one is
//                           taken every 18 records. Items: records.
//   WalPktInfo_RecordCopy/threads:2
//                           the same from two writers at once, serialised by
//                           the SoC's packet-info lock. Items: records.
//   WalPktInfo_RunAlgo      the load throttle on one sample of a busy MAC
//                           (trimmed means over six samples of two MACs).
//                           Items: samples.
#include <atomic>
#include <vector>

#include "bench/bench_common.h"
#include "tests/support/wal_boot.h"
#include "wal/core/zn_wal_pkt_info.h"

namespace {

constexpr uint32_t kBufs = 8;
uint8_t g_store[kBufs][1024];
uint8_t* g_free[kBufs];
uint32_t g_free_count;
std::atomic<uint64_t> g_sent{0};

// Called under the SoC's packet-info lock.
int32_t getbuf(pktlog_handle*, uint8_t** out, uint32_t, uint32_t length) {
  if (!g_free_count) {
    *out = nullptr;
    return 0;
  }
  *out = g_free[--g_free_count];
  return (int32_t)length;
}
int32_t sendbuf(pktlog_handle*, uint32_t, uint8_t** bufs, uint32_t, uint16_t*, uint16_t, uint32_t, uint32_t) {
  g_free[g_free_count++] = bufs[0];
  g_sent.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!wal_boot::os({.tag = "bench_pkt_info"})) return false;
  const uint8_t addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  if (!wal_boot::attach(wal_boot::typical_cfg(), addr, true)) return false;
  for (uint32_t i = 0; i < kBufs; ++i) g_free[i] = g_store[i];
  g_free_count = kBufs;
  wal_soc_pkt_info_enable(0xffff, nullptr, 1, getbuf, sendbuf);
  ok = true;
  return ok;
}

void WalPktInfo_RecordCopy(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  uint8_t rec[32] = {};
  uint64_t dropped = 0;
  for (auto _ : state) {
    rec[0] = (uint8_t)state.thread_index();
    if (!wal_soc_pkt_info_record_copy(3, rec, sizeof rec, 0, 0x55, (uint32_t)state.thread_index())) ++dropped;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["dropped"] = (double)dropped;
}
WLAN_BENCHMARK(WalPktInfo_RecordCopy);
WLAN_BENCHMARK(WalPktInfo_RecordCopy)->Threads(2)->UseRealTime();

void WalPktInfo_RunAlgo(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  // Throttled mode, so that the throttle evaluates; its reports stay off.
  wal_soc_pkt_info_enable(0xffff & ~(uint32_t)WAL_PKT_INFO_TYPE_THROTTLE, nullptr, 0, getbuf, sendbuf);
  uint32_t i = 0;
  for (auto _ : state) {
    const wal_pkt_info_sample s = {{100 + i % 7, 200, 300 + i % 5, 400}, 9, 2};
    wal_soc_pkt_info_run_algo(i & 1, &s);
    ++i;
  }
  wal_soc_pkt_info_enable(0xffff, nullptr, 1, getbuf, sendbuf);
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(WalPktInfo_RunAlgo);

}  // namespace

BENCHMARK_MAIN();
