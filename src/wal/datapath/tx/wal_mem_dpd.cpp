// The memory-DPD thread of the lower MAC (wal_mem_dpd.h).
//
// The calibration thread fills the PHY's request record and calls the
// scheduler through the record registered here; the scheduler marks the
// request pending and busy before the message leaves, so the calibration
// thread already sees the thread busy when it tears its run down. The
// completion clears the busy byte last, after the PHY's database update.
#include "wal/datapath/tx/wal_mem_dpd.h"

#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"

CMNOS_ASSERT_FILE("wal_mem_dpd");

WLAN_BSS uint8_t g_wal_mem_dpd_busy;
WLAN_BSS uint32_t g_wal_mem_dpd_pending;
WLAN_BSS uint32_t g_wal_mem_dpd_start_us;

namespace {
enum : uint32_t {
  kLogMemDpdHdlr = 41376, kLogMemDpdSchedule = 41392, kLogMemDpdDone = 41400, kLogModule = 0,
  kNoThread = 255,
};

uint32_t self_index(void) {
  const int32_t s = cmnos_thread_self_id();
  return s < 0 ? kNoThread : (uint32_t)s;
}
wal_pdev* first_pdev(void) { return g_wal_soc && g_wal_soc->num_macs ? g_wal_soc->pdev[0] : nullptr; }

const halphy_mem_dpd_svc kSvc = {wal_mem_dpd_is_busy, wal_mem_dpd_schedule};
}  // namespace

uint32_t wal_mem_dpd_is_busy(void) { return __atomic_load_n(&g_wal_mem_dpd_busy, __ATOMIC_ACQUIRE); }

void wal_mem_dpd_schedule(void) {
  cmnos_thread_ctxt* th = wlan_thread_get(WLAN_THREAD_MEM_DPD0);
  if (!th) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_mem_dpd_schedule: no thread WLAN MEM_DPD0, request refused");
    return;
  }
  __atomic_fetch_or(&g_wal_mem_dpd_pending, (uint32_t)WAL_MEM_DPD_PENDING, __ATOMIC_ACQ_REL);
  __atomic_store_n(&g_wal_mem_dpd_busy, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&g_wal_mem_dpd_start_us, (uint32_t)cmnos_get_time_us(), __ATOMIC_RELEASE);
  const uint32_t self = self_index();
  cmnos_thread_msg_send_by_any(th, WAL_MEM_DPD_MSG, self, self, nullptr, nullptr);
}

void wal_mem_dpd_thread_hdlr(void*, uint32_t, uint64_t val, void*, void*) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_MEM_DPD0);
  const uint32_t self = self_index();
  wlan_log_write(kLogMemDpdHdlr, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), (uint32_t)val, self);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_mem_dpd_thread_hdlr data_value %d, thread_id %d", (uint32_t)val, self);
  wal_mem_dpd_process(self);
}

void wal_mem_dpd_process(uint32_t thread) {
  const uint32_t index = thread == WLAN_THREAD_MEM_DPD0 ? 0 : 1;
  const uint32_t start = __atomic_load_n(&g_wal_mem_dpd_start_us, __ATOMIC_ACQUIRE);
  wlan_log_write(kLogMemDpdSchedule, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), start, index);
  WLAN_MSG(MSG_LEGACY_HIGH, "Schedule Mem DPD timestamp %d, thread %d", start, index);
  halphy_paprd_ProcessMemDpdTraining(index);
  mem_dpd_post_processing_signal_complete();
}

void mem_dpd_post_processing_signal_complete(void) {
  wal_pdev* pdev = first_pdev();
  (void)halphy_paprd_MemDpdPostProcessDone(pdev ? pdev->phy : nullptr, 0);
  const uint32_t left =
      __atomic_and_fetch(&g_wal_mem_dpd_pending, ~(uint32_t)WAL_MEM_DPD_PENDING, __ATOMIC_ACQ_REL);
  const uint32_t elapsed = (uint32_t)cmnos_get_time_us() - __atomic_load_n(&g_wal_mem_dpd_start_us, __ATOMIC_ACQUIRE);
  // The busy byte goes last: the calibration thread may start the next
  // memory-DPD work as soon as it reads 0.
  __atomic_store_n(&g_wal_mem_dpd_busy, 0, __ATOMIC_RELEASE);
  wlan_log_write(kLogMemDpdDone, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 1), elapsed);
  WLAN_MSG(MSG_LEGACY_HIGH, " mem_dpd_post_processing_signal_complete  time %d", elapsed);
  if (left == 0) {
    if (cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT)) {
      const uint32_t self = self_index();
      cmnos_thread_msg_send_by_any(rt, WAL_MEM_DPD_DONE_MSG, self, self, nullptr, nullptr);
    }
  }
}

void wal_mem_dpd_rt_exchange(void*, uint32_t, uint64_t, void*, void*) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_RT);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_mem_dpd_rt_exchange, received MEM_DPD processing is done ");
}

void wal_mem_dpd_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_MEM_DPD_MSG, wal_mem_dpd_thread_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_MEM_DPD_DONE_MSG, wal_mem_dpd_rt_exchange);
  halphy_mem_dpd_register(&kSvc);
}
