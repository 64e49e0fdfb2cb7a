// Cost of a transmit-pause round trip.
//
//   WalPause_VdevRoundTrip  "WLAN RT" asks for a vdev pause and a vdev
//                           unpause of an access point with 8 stations; the
//                           pause thread holds and releases each station's
//                           TIDs (a module-32 request per station) and both
//                           responses come back to "WLAN RT" as thread
//                           message 19. Items: round trips (pause + unpause).
//   WalPause_PeerRoundTrip  a block and unblock of one station's TID 0.
#include <cstdio>
#include <functional>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "whal/whal_main.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

constexpr uint32_t kPeers = 8, kModule = 20;

tovu_sem_t g_done;
uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x04};
wal_pdev** g_table;
wal_vdev* g_vdev;
wal_peer* g_peers[kPeers];

// The unpause's response ends an iteration.
void on_rsp(const wal_pause_rsp* rsp) {
  if (rsp->kind == WAL_PAUSE_REQ_VDEV_UNPAUSE || (rsp->kind == WAL_PAUSE_REQ_PEER_BLOCK && rsp->w7))
    tovu_sem_post(&g_done);
}

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  tovu_sem_init(&g_done, 0);
  wal_boot::os({.tag = "bench_pause", .hw_version = wal_boot::kTwoMacs});
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_peers = 16;
  cfg.max_peer_keys = 32;
  cfg.max_tids = 64;
  cfg.max_data_notifiers = 16;
  cfg.cce_cfg = 3;
  g_table = wal_boot::attach(cfg, g_addr, true);
  if (!g_table || !g_table[0]) return fprintf(stderr, "no table\n"), false;
  wal_boot::run_and_wait(WLAN_THREAD_RT,
                         [] { wal_vdev_attach(g_table[0], &g_vdev, g_addr, WAL_VDEV_TYPE_AP, 0, 0, 0); });
  if (!g_vdev) return fprintf(stderr, "no vdev\n"), false;
  for (uint32_t i = 0; i < kPeers; ++i) {
    const uint8_t pm[6] = {0x02, 0, 0, 0, 9, (uint8_t)i};
    wal_boot::run_and_wait(WLAN_THREAD_RT,
                           [&] { wal_peer_alloc(g_vdev, &g_peers[i], pm, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr); });
    if (!g_peers[i]) return fprintf(stderr, "no peer %u\n", i), false;
  }
  sim::wait_idle();
  ok = true;
  return ok;
}

void WalPause_VdevRoundTrip(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no vdev and peers");
  static std::function<void()> body = [] {
    wal_vdev_pause_enable(g_vdev, kModule, 0, on_rsp);
    wal_vdev_pause_disable(g_vdev, kModule, 0, on_rsp);
  };
  for (auto _ : state) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body, nullptr);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(WalPause_VdevRoundTrip)->UseRealTime();

void WalPause_PeerRoundTrip(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no vdev and peers");
  static std::function<void()> body = [] {
    wal_connection_block_enable(g_peers[0], kModule, 1, 0, on_rsp, nullptr);
    wal_connection_block_disable(g_peers[0], kModule, 1, on_rsp, nullptr);
  };
  for (auto _ : state) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &body, nullptr);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(WalPause_PeerRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
