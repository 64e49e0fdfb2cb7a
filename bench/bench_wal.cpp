// Cost of the lower MAC's event delivery and interrupt dispatch.
//
//   Wal_EventToOtherThread  "WLAN RT" delivers 16 pdev events (bit 0x100, an
//                           8-byte payload) to a handler registered from
//                           "WLAN BE"; each is a thread message that BE runs
//                           (the 16th reports completion). Items: events.
//   Wal_IntrDecodeDispatch  the MAC model raises one source (logical bit 30),
//                           then the pdev's dispatcher decodes the MAC's
//                           interrupt registers and calls the bit's handler,
//                           on the benchmark thread. Items: interrupts.
//   Whal_PendingDecode      the decode alone of one pending source.
#include <functional>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_phy_dev_hw.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"

namespace {

constexpr uint32_t kBatch = 16, kBit = 0x100;

tovu_sem_t g_done;
uint32_t g_left;
uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
wal_pdev** g_table;

void counted(void*, wal_pdev_event*, void*) {
  if (--g_left == 0) tovu_sem_post(&g_done);
}

void boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  tovu_sem_init(&g_done, 0);
  wal_boot::os({.tag = "bench", .hw_version = wal_boot::kTwoMacs});
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_data_notifiers = 0;
  cfg.ast_cfg.overflow_count = 0;
  cfg.ast_cfg.short_hash = 0;
  cfg.cce_cfg = 0;
  g_table = wal_boot::attach(cfg, g_addr, true);
  if (g_table)
    wal_boot::run_and_wait(WLAN_THREAD_BE,
                           [] { wal_pdev_register_event_handler(g_table[0], counted, nullptr, kBit); });
}

void Wal_EventToOtherThread(benchmark::State& state) {
  boot();
  if (!g_table || !g_table[0]) return state.SkipWithError("no pdev");
  static std::function<void()> body = [] {
    for (uint32_t i = 0; i < kBatch; ++i) {
      wal_pdev_event ev{};
      ev.data[0] = i;
      zn_wal_phy_dev_deliver_event(g_table[0], &ev, kBit);
    }
  };
  for (auto _ : state) {
    g_left = kBatch;
    cmnos_thread_msg_send_by_any(wlan_thread_get(0), test_boot::kRunMsgId, 0x1f, 0, &body, nullptr);
    tovu_sem_wait(&g_done);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
WLAN_BENCHMARK(Wal_EventToOtherThread)->UseRealTime();

uint32_t g_handled;
uint32_t on30(wal_pdev*) { return ++g_handled, 0; }

void Wal_IntrDecodeDispatch(benchmark::State& state) {
  static bool ready = false;
  static wal_pdev pdev;
  if (!ready) {
    ready = true;
    test_boot::arenas_setup({.tag = "bench_intr", .host_mid_bytes = 0, .host_top = false});
    pdev = {};
    pdev.mac_ctx = &g_whal_mac_ctx[0];
    wal_pdev_intr_attach(&pdev);
    wal_pdev_set_intr_callback(&pdev, 1u << 30, on30);
    whalEnableInterrupts(pdev.mac_ctx, 1u << 30);
  }
  const uint32_t before = g_handled;
  for (auto _ : state) {
    sim::hw::mac::raise(0, 11, 0);
    wal_pdev_intr_dispatch(&pdev);
  }
  if (g_handled - before != state.iterations()) state.SkipWithError("an interrupt was not handled");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Wal_IntrDecodeDispatch);

void Whal_PendingDecode(benchmark::State& state) {
  whal_intr_state_clear();
  whalEnableInterrupts(&g_whal_mac_ctx[1], 1u << 30);
  uint32_t bits = 0;
  for (auto _ : state) {
    sim::hw::mac::raise(1, 11, 0);
    uint32_t m = 0;
    whalGetPendingInterrupts(&g_whal_mac_ctx[1], &m);
    bits |= m;
  }
  if (bits != 1u << 30) state.SkipWithError("the source was not decoded");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Whal_PendingDecode);

}  // namespace

BENCHMARK_MAIN();
