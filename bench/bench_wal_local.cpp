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
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_soc_dev.h"
#include "whal/whal_main.h"

namespace {

constexpr uint32_t kBatch = 64;

tovu_sem_t g_done;
wal_attach_cfg g_cfg;
wal_channel g_chan[2];
wal_pdev_attach_param g_params[2];
uint8_t g_addr[6] = {0x00, 0x03, 0x7f, 0x01, 0x02, 0x03};
uint8_t g_sta[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};
wal_pdev** g_table;
wal_vdev g_vdev;
wal_peer* g_bss;
wal_peer* g_peer;
uint32_t g_completed;
uint8_t g_block[WLAN_BUF_MGMT_BLOCK_BYTES];
wlan_buf_desc g_buf;

void counted(void*, wal_peer*, wlan_buf_desc*, uint32_t, const uint8_t*) { ++g_completed; }

void in_rt(std::function<void()> body) {
  static std::function<void()> pending;
  pending = [b = std::move(body)] {
    b();
    tovu_sem_post(&g_done);
  };
  cmnos_thread_msg_send_by_any(wlan_thread_get(0), test_boot::kRunMsgId, 0x1f, 0, &pending, nullptr);
  tovu_sem_wait(&g_done);
}

bool boot() {
  static bool booted = false;
  if (booted) return g_peer != nullptr;
  booted = true;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot({.tag = "bench_local", .host_mid_bytes = 0x100000});
  // The MAC's internal memory for its command rings and command memory.
  sim::MemBlock wlan_mem = sim::mem_block("bench_local.arena5", 0x1a00);
  plat_mem_region_set(5, wlan_mem.virt, wlan_mem.phys, wlan_mem.size, 1, 0);
  cmnos_allocram_regions_init();
  tovu_sem_init(&g_done, 0);
  cmnos_intr_infra_init();
  wal_soc_init();
  cmnos_threads_create();
  sim::hw::set_hw_version(0x40640000);
  uint8_t mac[6];
  whalAttach(nullptr, mac);
  g_cfg = {};
  g_cfg.max_vdevs = 3;
  g_cfg.max_peers = 11;
  g_cfg.max_peer_keys = 11;
  g_cfg.max_tids = 40;
  g_cfg.max_event_handlers = 16;
  g_cfg.max_vdev_event_handlers = 24;
  g_cfg.ast_cfg.table_size = 64;
  g_cfg.ast_cfg.overflow_count = 4;
  g_cfg.cce_cfg = 15;
  g_cfg.tx_desc_count = 128;
  for (uint32_t i = 0; i < 2; ++i) {
    g_chan[i].mhz = i ? 5220 : 2412;
    g_params[i] = {{0, 0}, &g_chan[i], g_addr, {nullptr, nullptr}};
  }
  in_rt([] {
    if (wal_soc_attach(&g_table, g_params, &g_cfg) != 0) return;
    g_vdev = {};
    g_vdev.pdev = g_table[0];
    g_vdev.type = WAL_VDEV_TYPE_AP;
    g_vdev.qprop_mode = 1;
    g_vdev.qprop_saved = 3;
    memcpy(g_vdev.mac_addr, g_addr, 6);
    wal_event_list_init(&g_vdev.events);
    if (wal_peer_alloc(&g_vdev, &g_bss, g_addr, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr) != 0 ||
        wal_peer_alloc(&g_vdev, &g_peer, g_sta, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) != 0)
      g_peer = nullptr;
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
