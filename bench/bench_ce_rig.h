// The copy-engine rig of the host-interface benchmarks: the OS layer on the
// virtual clock with the nine WLAN threads, the interrupt layer, the pipe
// configuration with its service map, the copy engines and HIF over the
// copy-engine model, and the host end of the engines.
//
// The engines' interrupts are not wired: a benchmark runs the interrupt
// handler (_CE_per_engine_handler) itself on "WLAN RT", where the engines'
// DSRs run, once per batch it let the host or the firmware queue. A body runs
// on "WLAN RT" through a thread message and the benchmark thread waits for it
// on a semaphore, so nothing spins.
#pragma once
#include <functional>

#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/hif.h"
#include "hostif/ce/pipecfg_api.h"
#include "hw/sim_ce.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tovu.h"

namespace ce_rig {

inline tovu_sem_t g_done;
inline host::ce::CeHost* g_host;

// Runs `body` on "WLAN RT" and waits until it returned.
inline void on_rt(std::function<void()> body) {
  static std::function<void()> pending;
  pending = [b = std::move(body)] {
    b();
    tovu_sem_post(&g_done);
  };
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), test_boot::kRunMsgId, 0x1f, 0, &pending, nullptr);
  tovu_sem_wait(&g_done);
}

// A network-buffer descriptor with a large block, as HTC posts them: the
// descriptor in the general arena, the block in the host middle area (which
// the engines reach).
inline wlan_buf_desc* new_buf() {
  auto* d = static_cast<wlan_buf_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_desc)));
  auto* block = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE, WLAN_BUF_LARGE_BLOCK_BYTES));
  *d = {};
  d->block = block;
  d->data = block + WLAN_BUF_LARGE_DATA_OFFSET;
  d->capacity = WLAN_BUF_LARGE_CAPACITY;
  return d;
}

// The rig, once per process; `host_pipes` are opened on the host side.
inline void boot(std::initializer_list<uint32_t> host_pipes) {
  static bool booted = false;
  if (booted) return;
  booted = true;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot({.tag = "bench", .host_mid_bytes = 0x400000, .static_phys = test_boot::kHostStaticPhys});
  tovu_sem_init(&g_done, 0);
  cmnos_threads_create();
  // The platform: no settle wait after register writes; the engines' own
  // re-raises are not needed (every batch fits one pass).
  whal_reg_nowait = 1;
  static const ce_plat_ops plat = {.engine_signal = [](cmnos_thread_ctxt*, uint32_t) {}};
  ce_plat_register(&plat);
  cmnos_intr_infra_init();
  pipecfg_module_install(HIF_BUS_TYPE_CE);
  g_pipecfg_ops.apply_service_map();
  ce_module_install();
  hif_module_install(HIF_BUS_TYPE_CE);
  g_host = new host::ce::CeHost(4096, 256);
  for (uint32_t p : host_pipes) g_host->open(p);
}

}  // namespace ce_rig
