// Cost of the receive filters of the host offloads.
//
//   Bpf_Run64   a 1,500-byte IPv4/UDP frame through a 64-instruction
//               program that tests the frame type and the IP protocol
//               sixteen times over and lets the frame pass at its end (no
//               jump taken). Items: frames.
//   Mcast_Match a multicast frame through the multicast address match of a
//               vdev with 23 joined groups (of 32 table entries, two vdevs),
//               the frame's group the last one joined. Items: frames.
//   Offld_Classify a 1,500-byte 802.11 QoS data frame (From-DS, RFC 1042,
//               IPv4/UDP) through the offload manager's classifier, down to
//               its ports and payload. Items: frames.
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "offload/bpf_asm.h"
#include "wlan/offload/bpf_offload_int.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"

namespace {

void Bpf_Run64(benchmark::State& state) {
  using namespace host_bpf;
  Asm a;
  for (int i = 0; i < 16; ++i) {
    a.op(LDH, 0, 12).jcmp(JEQ, 0x86DD, "drop");  // IPv6: drop
    a.op(LDB, 0, 23).jcmp(JSET, 0x80, "drop");   // protocols 128 and up: drop
  }
  const std::vector<uint8_t> prog = a.finish();
  std::vector<uint8_t> mem(1024, 0);
  std::memcpy(mem.data(), prog.data(), prog.size());
  std::vector<uint8_t> frame(1500, 0);
  frame[12] = 0x08, frame[14] = 0x45, frame[23] = 17;
  uint64_t passed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    passed += wlan_bpf_run_filter(mem.data(), (uint32_t)prog.size(), (uint32_t)mem.size(), frame.data(),
                                  (uint32_t)frame.size(), 1);
  }
  if (passed != (uint64_t)state.iterations()) state.SkipWithError("the program did not pass the frame");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Bpf_Run64);

void Mcast_Match(benchmark::State& state) {
  static wlan_mcast_filter_entry entries[32];
  wlan_mcast_filter_table t;
  wlan_mcast_filter_table_init(&t, entries, 32);
  uint8_t addr[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x00};
  for (uint8_t i = 0; i < 8; ++i) {
    addr[5] = i;
    wlan_mcast_filter_add(&t, 0, addr);  // another vdev's groups first
  }
  for (uint8_t i = 1; i <= 23; ++i) {
    addr[4] = 1, addr[5] = i;
    wlan_mcast_filter_add(&t, 1, addr);
  }
  std::vector<uint8_t> frame(1500, 0);
  std::memcpy(frame.data(), addr, 6);
  frame[12] = 0x08, frame[14] = 0x45;
  uint64_t joined = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    joined += wlan_vdev_mcast_match(&t, 1, frame.data(), (uint32_t)frame.size(), false) == WLAN_MCAST_MATCH_JOINED;
  }
  if (joined != (uint64_t)state.iterations()) state.SkipWithError("the frame's group did not match");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Mcast_Match);

void Offld_Classify(benchmark::State& state) {
  std::vector<uint8_t> frame(1500, 0);
  frame[0] = 0x88, frame[1] = 0x02;  // QoS data, From-DS
  frame[4] = 0x02, frame[10] = 0x02, frame[16] = 0x02;
  const uint8_t snap[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  std::memcpy(frame.data() + 28, snap, sizeof snap);
  uint8_t* ip = frame.data() + 36;
  ip[0] = 0x45, ip[9] = 17, ip[16] = 10;
  ip[20] = 0x00, ip[21] = 68, ip[22] = 0x00, ip[23] = 67;
  offldmgr_classify_rec rec;
  uint64_t udp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    udp += _offldmgr_classify_frame(0, nullptr, frame.data(), (uint32_t)frame.size(), &rec, 0) == OFFLDMGR_PT_UDP;
    benchmark::DoNotOptimize(rec);
  }
  if (udp != (uint64_t)state.iterations()) state.SkipWithError("the frame was not classified as UDP");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_Classify);

}  // namespace

BENCHMARK_MAIN();
