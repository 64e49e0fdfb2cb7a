// wlan-sim: runs the firmware in this process on the platform stand-ins.
//
// For now it brings up the OS layer the way the platform and WLAN start-up
// do (memory regions and RAM arenas, system timer, software timers,
// configuration block), creates the nine WLAN threads, passes a message
// around "WLAN RT" -> "WLAN BE" -> "WLAN POWER" -> back to this thread,
// arms a software timer in "WLAN RT", prints a short trace and stops the
// threads again.
#include <cstdio>
#include <cstring>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "dal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "tovu.h"

namespace {

// A message id that no firmware handler uses yet.
constexpr uint32_t kTraceMsgId = 25;
constexpr uint32_t kRt = 0, kBe = 1, kPower = 6;

tovu_sem_t g_done;
cmnos_timer g_timer;
uint64_t g_t0;

double elapsed_us() { return (double)(timetick_get_ticks() - g_t0) * 1e6 / (double)(uint32_t)TIMER_TICKS_PER_SEC; }

void trace(const char* what) {
  std::printf("[%10.1f us] %-14s %s\n", elapsed_us(), cmnos_thread_get_name(), what);
}

void on_timer(cmnos_timer*, void*) {
  trace("software timer fired (timebase 0)");
  tovu_sem_post(&g_done);
}

// Each hop logs where it runs and sends the message one thread further.
void on_trace_msg(void*, uint32_t, uint64_t hop, void*, void*) {
  char line[64];
  std::snprintf(line, sizeof line, "thread message %u, hop %llu", kTraceMsgId, (unsigned long long)hop);
  trace(line);
  switch (hop) {
    case 0:
      cmnos_thread_msg_send_by_any(wlan_thread_get(kBe), kTraceMsgId, kRt, 1, nullptr, nullptr);
      break;
    case 1:
      cmnos_thread_msg_send_by_any(wlan_thread_get(kPower), kTraceMsgId, kBe, 2, nullptr, nullptr);
      break;
    case 2:
      // To self: runs at once, in this thread.
      cmnos_thread_msg_send_by_any(wlan_thread_get(kPower), kTraceMsgId, kPower, 3, nullptr, nullptr);
      break;
    case 3:
      cmnos_thread_msg_send_by_any(wlan_thread_get(kRt), kTraceMsgId, kPower, 4, nullptr, nullptr);
      break;
    default:
      cmnos_timer_setfn(&g_timer, on_timer, nullptr);
      cmnos_timer_arm(&g_timer, 2000, 0);
      trace("armed a 2 ms software timer");
      break;
  }
}

void os_layer_boot() {
  DAL_StringDeviceAttach("SystemTimer", &g_cmnos_plat_hooks.timetick);
  sim::MemBlock general = sim::mem_block("wlan.static", PLAT_MEM_REGION_STATIC_SIZE);
  sim::MemBlock large = sim::mem_block("wlan.host_mid", 0x100000, 0x90000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT);
  sim::MemBlock top =
      sim::mem_block("wlan.host_top", PLAT_MEM_REGION_HOST_TOP_SIZE, 0x98000000ull | PLAT_MEM_REGION_HOST_PHYS_BIT);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_TOP, top.virt, top.phys, top.size, 3, 0);
  plat_mem_region_set(PLAT_MEM_REGION_HOST_MID, large.virt, large.phys, large.size, 1, 0);
  plat_mem_region_set(PLAT_MEM_REGION_STATIC, general.virt, general.phys, general.size, 2, 2);
  cmnos_allocram_regions_init();
  cmnos_timer_init();
  cmnos_timer_stats_init();
  wlan_fw_config_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kTraceMsgId, on_trace_msg);
}

}  // namespace

int main() {
  sim::clock_set_mode(sim::ClockMode::Real);
  g_t0 = timetick_get_ticks();
  tovu_sem_init(&g_done, 0);
  os_layer_boot();
  trace("OS layer up: arenas, system timer, software timers, configuration");
  cmnos_threads_create();
  std::printf("[%10.1f us] %-14s all %u WLAN threads passed their start-up\n", elapsed_us(), "main",
              cmnos_thread_count());
  cmnos_thread_msg_send_by_any(wlan_thread_get(kRt), kTraceMsgId, 0x1f, 0, nullptr, nullptr);
  tovu_sem_wait(&g_done);
  cmnos_threads_destroy();
  std::printf("[%10.1f us] %-14s WLAN threads stopped (%d left)\n", elapsed_us(), "main", sim::live_threads());
  return sim::live_threads() == 0 ? 0 : 1;
}
