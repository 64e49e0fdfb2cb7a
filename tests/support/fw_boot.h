// Boot fixture of the tests, benchmarks and fuzz targets that run the layers
// below the platform without it: memory-region entries backed by memory of
// the memory stand-in and the RAM arenas made from them, the system timer
// behind the test's platform record, the OS layer's start the way platform
// start-up and WLAN start-up do it, and runners for a body inside a WLAN
// thread or on a plain thread of the RTOS stand-in.
//
// Nothing here depends on GoogleTest: each step returns whether it worked,
// and a test asserts on that (the wrappers in tests/os/test_thread_util.h,
// tests/os/os_test_util.h ... do), while a benchmark or a fuzz target simply
// carries on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "dal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "tests/support/plat_ops_double.h"
#include "tovu.h"

namespace test_boot {

// Physical address of the static area when the copy engines must reach it:
// it carries the host bit like the host areas.
constexpr uint64_t kHostStaticPhys = 0xA0000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT;
constexpr uint64_t kHostMidPhys = 0x90000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT;
constexpr uint64_t kHostTopPhys = 0x98000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT;

// Which areas back the arenas: arena 3 (the general arena, 0x280000 bytes,
// quantum 8) always; arena 1 (host middle area, quantum 64) when
// host_mid_bytes is not 0; arena 0 (host top area, 0x68000 bytes, quantum 64)
// when host_top is set. The memory blocks are named "<tag>.static",
// "<tag>.host_mid" and "<tag>.host_top".
struct arena_layout {
  const char* tag = "test";
  uint32_t host_mid_bytes = 0x100000;
  bool host_top = true;
  uint64_t static_phys = 0;  // 0: a synthetic address of the memory stand-in
};

// Fills the memory-region entries and creates the RAM arenas the way
// platform start-up does.
inline void arenas_setup(const arena_layout& l = {}) {
  const std::string tag = l.tag;
  sim::MemBlock general = sim::mem_block((tag + ".static").c_str(), PLAT_MEM_REGION_STATIC_SIZE, l.static_phys);
  if (l.host_top) {
    sim::MemBlock top = sim::mem_block((tag + ".host_top").c_str(), PLAT_MEM_REGION_HOST_TOP_SIZE, kHostTopPhys);
    plat_mem_region_set(PLAT_MEM_REGION_HOST_TOP, top.virt, top.phys, top.size, 3, 0);
  }
  if (l.host_mid_bytes) {
    sim::MemBlock mid = sim::mem_block((tag + ".host_mid").c_str(), l.host_mid_bytes, kHostMidPhys);
    plat_mem_region_set(PLAT_MEM_REGION_HOST_MID, mid.virt, mid.phys, mid.size, 1, 0);
  }
  plat_mem_region_set(PLAT_MEM_REGION_STATIC, general.virt, general.phys, general.size, 2, 2);
  cmnos_allocram_regions_init();
}
// The default layout with a host middle area of `host_mid_bytes`.
inline void arenas_setup(uint32_t host_mid_bytes) {
  arena_layout l;
  l.host_mid_bytes = host_mid_bytes;
  arenas_setup(l);
}

// Attaches "SystemTimer"; the test's platform record reads its timetick.
inline int system_timer_attach() { return DAL_StringDeviceAttach("SystemTimer", test_plat::timetick_slot()); }

// Thread message that runs a body inside a WLAN thread (an id with no
// firmware handler); its first pointer is a std::function<void()>.
constexpr uint32_t kRunMsgId = 44;  // no firmware handler has the id (HTT takes 25, GTK offload 84)
inline void run_handler(void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); }

// The OS layer brought up without the threads: the system timer, the arenas,
// the software timers and their statistics, the configuration block, and the
// run message. False when the system timer could not be attached.
inline bool os_boot(const arena_layout& l = {}) {
  const int timer = system_timer_attach();
  arenas_setup(l);
  cmnos_timer_init();
  cmnos_timer_stats_init();
  wlan_fw_config_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsgId, run_handler);
  return timer == DAL_SUCCESS;
}

// Runs `body` in WLAN thread `idx` and waits until every thread is idle
// (virtual clock). False when the firmware did not go idle.
inline bool run_on(uint32_t idx, std::function<void()> body) {
  static std::function<void()> pending;
  pending = std::move(body);
  cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsgId, 0x1f, 0, &pending, nullptr);
  return sim::wait_idle();
}

// Runs `body` on a plain thread of the RTOS stand-in named `name` and waits
// until it ended or parked (an assert in test mode parks its thread). False
// when the thread could not be made or the firmware did not go idle.
inline bool run_in_thread(std::function<void()> body, const char* name) {
  static std::function<void()> pending;
  pending = std::move(body);
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, name);
  tovu_thread_t tid;
  if (tovu_thread_create(&tid, &attr, [](void*) { pending(); }, nullptr) != TOVU_EOK) {
    std::fprintf(stderr, "test_boot: thread %s not created\n", name);
    return false;
  }
  if (!sim::wait_idle()) {
    std::fprintf(stderr, "test_boot: no idle after thread %s\n", name);
    return false;
  }
  return true;
}

// The firmware's initialised and zero-initialised data as they were when
// this object was made (make it a static of the program, so that it is taken
// before any firmware code runs); restore() puts them back, as the WLAN
// teardown does, so that one process can start the firmware afresh.
struct pristine_sections {
  std::vector<char> data, bss;
  pristine_sections() {
    if (__start_wlan_data) data.assign(__start_wlan_data, __stop_wlan_data);
    if (__start_wlan_bss) bss.assign(__start_wlan_bss, __stop_wlan_bss);
  }
  void restore() const {
    if (!data.empty()) std::memcpy(__start_wlan_data, data.data(), data.size());
    if (!bss.empty()) std::memcpy(__start_wlan_bss, bss.data(), bss.size());
  }
};

}  // namespace test_boot
