// Start of the WLAN-service threads at WMI init: the platform's service
// context is readied, then the three threads are created in their order at
// priority 85, each on a stack block from arena 3. A thread whose stack
// cannot be had is skipped without a message; a failed creation is fatal.
#include "wlan/device/wlan_wls.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wlan_init_cmd");

WLAN_BSS const wlan_wls_ops* g_wlan_wls_ops;
WLAN_BSS wlan_wls_threads g_wlan_wls_threads;

namespace {
struct wls_thread_row {
  const char* name;
  uint32_t stack;
};
constexpr wls_thread_row wls_rows[WLAN_WLS_THREADS] = {
    {"wls_fw_WLAN", WLAN_WLS_FW_STACK},
    {"wls_wlansvc_WLAN", WLAN_WLS_SVC_STACK},
    {"wls_locsvc_WLAN", WLAN_WLS_SVC_STACK},
};
}  // namespace

void wlan_wls_register(const wlan_wls_ops* ops) { g_wlan_wls_ops = ops; }

uint32_t wlan_wls_threads_start(void) {
  const wlan_wls_ops* o = g_wlan_wls_ops;
  if (!o || !o->ctx_setup) return 0;
  const uint8_t mode = plat_get_driver_mode();
  if (mode == PLAT_DRIVER_MODE_FTM || mode == PLAT_DRIVER_MODE_COLD_BOOT_CAL) return 0;
  if (o->core_disabled && o->core_disabled()) return 0;
  void* ctx = o->ctx_setup();
  if (!ctx) cmnos_assert("wlan_init_cmd", "dispatch_wlan_init_cmd", __LINE__);
  uint32_t made = 0;
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) {
    if (!o->entry[i] || g_wlan_wls_threads.made[i]) continue;
    void* stack = cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, wls_rows[i].stack);
    if (!stack) continue;
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, wls_rows[i].name);
    tovu_thread_attr_setpriority(&attr, WLAN_WLS_THREAD_PRIO);
    tovu_thread_attr_setstack(&attr, stack, wls_rows[i].stack);
    if (tovu_thread_create(&g_wlan_wls_threads.tid[i], &attr, o->entry[i], ctx) != TOVU_EOK)
      cmnos_assert("wlan_init_cmd", "dispatch_wlan_init_cmd", __LINE__);
    g_wlan_wls_threads.made[i] = 1;
    ++made;
  }
  if (o->threads_started) o->threads_started(ctx);
  WLAN_LOG("WMI init: %u service threads started", made);
  return made;
}
