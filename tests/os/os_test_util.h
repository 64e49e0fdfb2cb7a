// Shared test set-up of the OS layer.
//   arenas_setup: backs memory-region entries with memory of the memory
//     stand-in and creates the RAM arenas the way platform start-up does.
//   run_in_thread: runs a body on a thread of the RTOS stand-in and waits
//     until it ended or parked (an assert in test mode parks its thread).
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "os/plat_mem_region.h"
#include "tovu.h"

namespace os_test {

// Arena 3 (the general arena, 0x280000 bytes, quantum 8), arena 1 (host
// middle area, quantum 64, `large_bytes`) and arena 0 (host top area, 0x68000
// bytes, quantum 64).
inline void arenas_setup(uint32_t large_bytes = 0x100000) {
  sim::MemBlock general = sim::mem_block("test.static", PLAT_MEM_REGION_STATIC_SIZE);
  sim::MemBlock large = sim::mem_block("test.host_mid", large_bytes, 0x90000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT);
  sim::MemBlock top = sim::mem_block("test.host_top", PLAT_MEM_REGION_HOST_TOP_SIZE,
                                     0x98000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_TOP, top.virt, top.phys, top.size, 3, 0);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_MID, large.virt, large.phys, large.size, 1, 0);
  plat_mem_region_set(PLAT_MEM_REGION_STATIC, general.virt, general.phys, general.size, 2, 2);
  cmnos_allocram_regions_init();
}

inline void run_in_thread(std::function<void()> body) {
  static std::function<void()> pending;
  pending = std::move(body);
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "os_test");
  tovu_thread_t tid;
  ASSERT_EQ(TOVU_EOK, tovu_thread_create(&tid, &attr, [](void*) { pending(); }, nullptr));
  ASSERT_TRUE(sim::wait_idle());
}

}  // namespace os_test
