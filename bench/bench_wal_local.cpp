// Locally generated frames per second.
//
//   Wal_LocalFrameSend  "WLAN RT" sends 64 deauthentication frames of an
//                       access point's station on TID 19; each takes a
//                       descriptor, is queued on the interim transmit queue
//                       and completes at once on "WLAN RT" (its buffer's
//                       owner), the callback counting it. Items: frames.
#include <functional>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wal_boot.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_main.h"

namespace {

constexpr uint32_t kBatch = 64;

tovu_sem_t g_done;
uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
uint8_t g_sta[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};
wal_pdev** g_table;
wal_vdev g_vdev;
wal_peer* g_bss;
wal_peer* g_peer;
uint32_t g_completed;
uint8_t g_block[WLAN_BUF_MGMT_BLOCK_BYTES];
wlan_buf_desc g_buf;

void counted(void*, wal_peer*, wlan_buf_desc*, uint32_t, const uint8_t*) { ++g_completed; }

bool boot() {
  static bool booted = false;
  if (booted) return g_peer != nullptr;
  booted = true;
  tovu_sem_init(&g_done, 0);
  wal_boot::os({.tag = "bench_local", .hw_version = wal_boot::kOneMac, .mac_memory = true});
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_tids = 40;
  cfg.max_data_notifiers = 0;
  cfg.ast_cfg.short_hash = 0;
  g_table = wal_boot::attach(cfg, g_addr, true);
  if (!g_table) return false;
  wal_boot::run_and_wait(WLAN_THREAD_RT, [] {
    if (!wal_boot::ap_with_station(g_table[0], &g_vdev, g_addr, g_sta, &g_bss, &g_peer)) g_peer = nullptr;
  });
  // A deauthentication that the completion leaves to its owner (flag word bit 27).
  g_buf.block = g_block;
  g_buf.data = g_block + WLAN_BUF_MGMT_DATA_OFFSET;
  g_buf.length = 26;
  g_buf.owner_thread = WLAN_BUF_THREAD_RT;
  g_buf.data[0] = 0xc0;
  memcpy(g_buf.data + 4, g_sta, 6);
  wal_tx_desc_set(&g_buf, WAL_TX_DESC_KEEP);
  return g_peer != nullptr;
}

void Wal_LocalFrameSend(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no peer");
  static uint32_t refused;
  static std::function<void()> body = [] {
    for (uint32_t i = 0; i < kBatch; ++i)
      if (wal_local_frame_send(g_table[0], g_peer, 19, &g_buf, 0, {nullptr, counted}, 0) != 0) ++refused;
    tovu_sem_post(&g_done);
  };
  const uint32_t before = g_completed;
  for (auto _ : state) {
    cmnos_thread_msg_send_by_any(wlan_thread_get(0), test_boot::kRunMsgId, 0x1f, 0, &body, nullptr);
    tovu_sem_wait(&g_done);
  }
  if (refused || g_completed - before != state.iterations() * kBatch) state.SkipWithError("a frame was not completed");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
WLAN_BENCHMARK(Wal_LocalFrameSend)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
