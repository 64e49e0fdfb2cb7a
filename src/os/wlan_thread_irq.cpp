// Interrupt-line contexts of the WLAN threads and the direct interrupt
// handlers.
//
// Each interrupt line has a context word, set through cmnos_isr_attach and
// cmnos_dsr_attach. The DSR rows that serve the line's signal bit take it as
// their argument: the real-DSR rows behind the thread wrappers where a
// thread has them, else the DSR-table rows themselves.
//
// The direct handlers run in interrupt context: they read and clear hardware
// status through the operation records the power domain and the lower MAC
// register (os/wlan_thread.h), call their callbacks and raise signal bits;
// the work itself runs in the DSRs.
#include "os/wlan_thread_irq.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "abt.h"

CMNOS_ASSERT_FILE("wlan_thread_irq");

WLAN_BSS void* g_wlan_thread_irq_ctxt[CMNOS_INTR_LINES];
WLAN_BSS static uint32_t wlan_thread_irq_ctxt_set_once;
WLAN_BSS static uint32_t wlan_thread_irq_misc_counts[2];
WLAN_BSS static uint32_t wlan_thread_irq_mpm_counter;

namespace {
enum : uint32_t {
  LINE_MISC0 = 6,
  LINE_MISC1 = 7,
  LINE_SR_WAKEUP = 25,
  LINE_MPM_WAKEUP = 26,
  NOTIFY_SR_BEFORE = 0,
  NOTIFY_SR_AFTER = 1,
  SR_STATUS_BITS = 0x7ff,
};
// Wake-up status bits that call the power domain's callbacks, and the code each passes.
constexpr uint32_t kSrStatusCb[WLAN_THREAD_PD_CALLBACKS][2] = {{1, 4}, {6, 0}, {7, 1}, {8, 3}};
}  // namespace

void wlan_thread_irq_ctxt_set(uint32_t line, void* context) {
  A_ASSERT(line < CMNOS_INTR_LINES);
  if (!wlan_thread_irq_ctxt_set_once) {
    wlan_thread_irq_ctxt_set_once = 1;
    // Before the threads exist no line has a signal bit yet.
    if (cmnos_thread_count() == 0)
      for (uint32_t& b : g_wlan_thread_line_to_bit) b = WLAN_THREAD_NO_BIT;
  }
  g_wlan_thread_irq_ctxt[line] = context;
  const uint32_t bit = g_wlan_thread_line_to_bit[line];
  if (!context || bit == WLAN_THREAD_NO_BIT) return;
  bool real_row = false;
  for (wlan_thread_desc& d : g_wlan_thread_desc) {
    for (uint32_t i = 0; d.real_dsr_table && i < d.real_dsr_count; ++i) {
      if (d.real_dsr_table[i].sig_bit == bit) {
        d.real_dsr_table[i].arg = context;
        real_row = true;
      }
    }
  }
  if (real_row) return;
  for (wlan_thread_desc& d : g_wlan_thread_desc)
    for (uint32_t i = 0; d.dsr_table && i < d.dsr_count; ++i)
      if (d.dsr_table[i].sig_bit == bit) d.dsr_table[i].arg = context;
}

// ---- direct handlers -----------------------------------------------------------------

void wlan_thread_irq_misc(uint32_t line, uint32_t) {
  A_ASSERT(line == LINE_MISC0 || line == LINE_MISC1);
  const uint32_t mac = line - LINE_MISC0;
  __atomic_add_fetch(&wlan_thread_irq_misc_counts[mac], 1u, __ATOMIC_RELAXED);
  if (wlan_thread_pd_reg_access_allowed() && wlan_thread_mac_mtu_bkoff_pending(mac)) {
    wlan_thread_mac_mtu_bkoff_clear(mac);
    if (wlan_thread_mac_settle_wait()) tovu_busywait(1);
    wlan_thread_mac_mtu_bkoff_record(mac);
    cmnos_thread_signal(wlan_thread_get(mac ? WLAN_THREAD_TAC1 : WLAN_THREAD_TAC0), line);
  }
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_RT), line);
}

void wlan_thread_irq_sr_wakeup(uint32_t line, uint32_t) {
  A_ASSERT(line == LINE_SR_WAKEUP);
  wlan_thread_notify_global(NOTIFY_SR_BEFORE);
  wlan_thread_pd_lock();
  wlan_thread_pd_wake_irq_count_inc();
  const uint32_t status = wlan_thread_pd_wake_status_read() & SR_STATUS_BITS;
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_thread_irq_sr_wakeup: status 0x%x", status);
  if (status & WLAN_THREAD_SR_ABORT_STATUS) ABT_Handle_External_Interrupt(WLAN_THREAD_SR_ABORT_INUM);
  for (uint32_t i = 0; i < WLAN_THREAD_PD_CALLBACKS; ++i)
    if (status & (1u << kSrStatusCb[i][0])) wlan_thread_pd_callback(i, kSrStatusCb[i][1]);
  wlan_thread_pd_wake_mask_clear(status);
  wlan_thread_pd_unlock();
  wlan_thread_notify_global(NOTIFY_SR_AFTER);
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_RT), WLAN_THREAD_SR_WAKE_BIT);
}

void wlan_thread_irq_mpm_wakeup(uint32_t line, uint32_t) {
  A_ASSERT(line == LINE_MPM_WAKEUP);
  __atomic_add_fetch(&wlan_thread_irq_mpm_counter, 1u, __ATOMIC_RELAXED);
  // The wake-up is taken once.
  cmnos_isr_attach(LINE_MPM_WAKEUP, 1, nullptr);
}

uint32_t wlan_thread_irq_misc_count(uint32_t line) {
  return line == LINE_MISC0 || line == LINE_MISC1 ? wlan_thread_irq_misc_counts[line - LINE_MISC0] : 0;
}
uint32_t wlan_thread_irq_mpm_count(void) { return wlan_thread_irq_mpm_counter; }
