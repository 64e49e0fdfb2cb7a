// Interrupts and DSR binding.
//
// The platform's interrupt controller runs cmnos_intr_invoke_isr, and through
// it cmnos_thread_irq, for every registered line. The common handler only
// raises the bit a WLAN thread bound to the line, marks the line pending when
// nothing is bound yet, or calls the line's direct handler (under the global
// DSR mutex for the lines in the low word of the lock mask). A bind of a
// pending line raises its bit at once.
//
// The interrupt and a bind (or the installation of a direct handler) look at
// the line record under its guard, a short spin lock: otherwise an interrupt
// that found the line unbound could set its pending flag just after the bind
// had checked it, and be lost, or raise the bit of a binding being replaced.
//
// The interrupt multiplexer (line 20) gathers up to 64 hardware sources; its
// DSR masks the enabled sources, reads the 40 status bits, calls the handler
// of each set source, acknowledges each, and unmasks again.
#include "os/cmnos_intr.h"

#include "dal_intr.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread_irq.h"

CMNOS_ASSERT_FILE("cmnos_intr");

namespace {

struct cmnos_intr_line_cfg {
  uint32_t inum;     // platform interrupt number; 0: the line is absent
  uint32_t trigger;  // trigger code handed to the controller
};

enum : uint32_t { TRIG_LEVEL = 4, TRIG_EDGE = 1, LINE_MPM_WAKEUP = 26, NO_LINE = 0xffffffff };

constexpr cmnos_intr_line_cfg kLineCfg[CMNOS_INTR_LINES] = {
    {585, TRIG_LEVEL}, {591, TRIG_LEVEL}, {587, TRIG_LEVEL}, {593, TRIG_LEVEL},  // 0-3
    {586, TRIG_LEVEL}, {592, TRIG_LEVEL}, {588, TRIG_LEVEL}, {594, TRIG_LEVEL},  // 4-7
    {597, TRIG_LEVEL}, {598, TRIG_LEVEL}, {599, TRIG_LEVEL}, {600, TRIG_LEVEL},  // 8-11: copy engines 0-3
    {601, TRIG_LEVEL}, {602, TRIG_LEVEL}, {603, TRIG_LEVEL}, {604, TRIG_LEVEL},  // 12-15
    {605, TRIG_LEVEL}, {606, TRIG_LEVEL}, {607, TRIG_LEVEL}, {608, TRIG_LEVEL},  // 16-19
    {610, TRIG_LEVEL},                                                             // 20: multiplexer
    {0, 0},            {0, 0},            {0, 0},                                  // 21-23 absent
    {612, TRIG_LEVEL}, {613, TRIG_LEVEL},                                          // 24, 25
    {726, TRIG_EDGE},                                                              // 26
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},        // 27-35 absent
};

// Lines attached by cmnos_intr_init, in this order (26 follows unless a SoC check matches).
constexpr uint32_t kInitLines[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 20, 25, 24};

}  // namespace

// The whole layer belongs to the WLAN stack and starts over with it. A stop
// or restart detaches every line at the controller, destroys the two mutexes
// with every other registered one (cmnos_threads_destroy) and the teardown
// wipes the rest; the next platform initialisation (cmnos_intr_init, run again
// because a restart in this process leaves the restart indicator at 0)
// attaches the controller, creates both mutexes and registers the lines anew.
// Until then the layer reads as not ready, like its zeroed mutexes.
WLAN_BSS static cmnos_intr_line_rec cmnos_intr_lines[CMNOS_INTR_LINES];
WLAN_BSS static uint32_t cmnos_intr_counts[CMNOS_INTR_LINES];
// Line + 1 bound at (thread index, bit); 0: none.
WLAN_BSS static uint8_t cmnos_intr_rev_map[CMNOS_THREAD_COUNT][32];
WLAN_BSS static cmnos_rmutex_t cmnos_intr_mask_mutex;
WLAN_BSS static uint32_t cmnos_intr_mask_depth;
WLAN_BSS cmnos_intmux_ctxt g_cmnos_intmux;
WLAN_BSS static cmnos_intr_ctrl_ctxt cmnos_intr_ctrl_ctxts[CMNOS_INTR_LINES];
WLAN_BSS static uint64_t cmnos_intr_sw_mask;
WLAN_BSS static uint32_t cmnos_intr_ready;
WLAN_BSS static DalDeviceHandle* cmnos_intr_ctrl_handle;
// The SoC checks are the platform's, installed once before the first start.
WLAN_PERSIST static cmnos_intr_soc_check_fn cmnos_intr_soc_checks[CMNOS_INTR_SOC_CHECKS];
WLAN_PERSIST static uint32_t cmnos_intr_soc_check_count;

// ---- line record guard ----------------------------------------------------------

static void cmnos_intr_guard_take(cmnos_intr_line_rec* r) {
  while (__atomic_exchange_n(&r->guard, 1u, __ATOMIC_ACQUIRE) != 0) {
    while (__atomic_load_n(&r->guard, __ATOMIC_RELAXED) != 0) {
    }
  }
}
static void cmnos_intr_guard_give(cmnos_intr_line_rec* r) { __atomic_store_n(&r->guard, 0u, __ATOMIC_RELEASE); }

// ---- set-up -------------------------------------------------------------------------

void cmnos_intr_soc_checks_set(const cmnos_intr_soc_check_fn* checks, uint32_t count) {
  A_ASSERT(count <= CMNOS_INTR_SOC_CHECKS && (count == 0 || checks != nullptr));
  for (uint32_t i = 0; i < CMNOS_INTR_SOC_CHECKS; ++i) cmnos_intr_soc_checks[i] = i < count ? checks[i] : nullptr;
  cmnos_intr_soc_check_count = count;
}

void cmnos_intr_infra_init(void) {
  cmnos_rmutex_init(&cmnos_intr_mask_mutex);
  cmnos_intr_mask_depth = 0;
  DalDeviceHandle* h = nullptr;
  int rc = DAL_DeviceAttachEx(nullptr, CMNOS_INTR_CTRL_DEVICE_ID, CMNOS_INTR_CTRL_VERSION, &h);
  A_ASSERT(rc == DAL_SUCCESS && h != nullptr);
  cmnos_intr_ctrl_handle = h;
  for (cmnos_intr_ctrl_ctxt& c : cmnos_intr_ctrl_ctxts) c.line = 0;
  cmnos_rmutex_init(&g_cmnos_intmux.mutex);
  __atomic_store_n(&cmnos_intr_ready, 1u, __ATOMIC_RELEASE);
}

int cmnos_intr_init(void) {
  cmnos_intr_infra_init();
  for (uint32_t line : kInitLines) {
    cmnos_isr_attach(line, 0, nullptr);
    cmnos_intr_unmask_inum(line);
  }
  for (uint32_t i = 0; i < cmnos_intr_soc_check_count; ++i) {
    if (!cmnos_intr_soc_checks[i]) continue;
    uint32_t r = cmnos_intr_soc_checks[i]();
    if (r) return (int)r;
  }
  cmnos_isr_attach(LINE_MPM_WAKEUP, 0, nullptr);
  cmnos_intr_unmask_inum(LINE_MPM_WAKEUP);
  return 0;
}

// ---- lines at the controller ---------------------------------------------------------

void cmnos_isr_attach(uint32_t line, uint32_t unregister, void* context) {
  if (cmnos_intr_is_mux_id(line)) return;
  A_ASSERT(line < CMNOS_INTR_LINES);
  wlan_thread_irq_ctxt_set(line, context);
  if (unregister)
    cmnos_unregister_isr(line);
  else
    cmnos_register_isr(line);
}

void cmnos_register_isr(uint32_t line) {
  A_ASSERT(line < CMNOS_INTR_LINES);
  const cmnos_intr_line_cfg& c = kLineCfg[line];
  if (!c.inum || !cmnos_intr_ctrl_handle) return;
  A_ASSERT(!(c.trigger & CMNOS_INTR_TRIGGER_BAD_BIT));
  cmnos_intr_ctrl_ctxts[line].line = line;
  int rc = DalInterruptController_RegisterISR(cmnos_intr_ctrl_handle, c.inum, cmnos_intr_invoke_isr,
                                              &cmnos_intr_ctrl_ctxts[line], c.trigger);
  if (rc != DAL_SUCCESS) WLAN_MSG(MSG_LEGACY_ERROR, "cmnos_register_isr: line %d inum %d refused", line, c.inum);
}

void cmnos_unregister_isr(uint32_t line) {
  A_ASSERT(line < CMNOS_INTR_LINES);
  const cmnos_intr_line_cfg& c = kLineCfg[line];
  if (!c.inum || !cmnos_intr_ctrl_handle) return;
  DalInterruptController_Unregister(cmnos_intr_ctrl_handle, c.inum);
}

void* cmnos_intr_invoke_isr(void* ctrl_ctxt) {
  auto* c = static_cast<cmnos_intr_ctrl_ctxt*>(ctrl_ctxt);
  A_ASSERT(c >= &cmnos_intr_ctrl_ctxts[0] && c < &cmnos_intr_ctrl_ctxts[CMNOS_INTR_LINES]);
  cmnos_thread_irq((uint32_t)(c - &cmnos_intr_ctrl_ctxts[0]));
  return nullptr;
}

// ---- the common handler -------------------------------------------------------------

// Runs a direct handler, under the global DSR mutex when the lock mask names
// the line, and records its duration.
static void cmnos_intr_run_direct(uint32_t line, cmnos_intr_direct_fn fn) {
  const bool locked = (cmnos_thread_lock_mask() & (1ull << line)) != 0;
  if (locked) cmnos_thread_dsr_lock();
  uint64_t start = cmnos_timetick_raw();
  fn(line, 0);
  uint64_t end = cmnos_timetick_raw();
  if (stats_rec* rec = cmnos_thread_isr_stats()) stats_record_mutex(rec, line, line, end - start);
  if (locked) cmnos_thread_dsr_unlock();
}

void cmnos_thread_irq(uint32_t line) {
  if (cmnos_signal_hub_suppress(line) == 1) return;
  A_ASSERT(line < CMNOS_INTR_LINES);
  __atomic_add_fetch(&cmnos_intr_counts[line], 1u, __ATOMIC_RELAXED);
  cmnos_intr_line_rec* r = &cmnos_intr_lines[line];
  cmnos_intr_guard_take(r);
  cmnos_intr_direct_fn fn = r->direct;
  if (!fn) {
    if (r->sig)
      cmnos_signal_set_bit(r->sig, r->bit);
    else
      r->pending = 1;
  }
  cmnos_intr_guard_give(r);
  if (fn) cmnos_intr_run_direct(line, fn);
}

// ---- binding ------------------------------------------------------------------------

void cmnos_thread_irq_bind(uint32_t line, cmnos_thread_ctxt* thread, uint32_t bit) {
  A_ASSERT(line < CMNOS_INTR_LINES);
  A_ASSERT(thread != nullptr && thread->index < CMNOS_THREAD_COUNT);
  A_ASSERT(bit < 32);
  cmnos_intr_line_rec* r = &cmnos_intr_lines[line];
  cmnos_intr_guard_take(r);
  r->sig = __atomic_load_n(&thread->active_sig, __ATOMIC_ACQUIRE);
  r->bit = bit;
  cmnos_intr_rev_map[thread->index][bit] = (uint8_t)(line + 1);
  if (r->pending) {
    r->pending = 0;
    cmnos_signal_set_bit(r->sig, bit);
  }
  cmnos_intr_guard_give(r);
}

void cmnos_intr_direct_set(uint32_t line, cmnos_intr_direct_fn fn) {
  A_ASSERT(line < CMNOS_INTR_LINES);
  cmnos_intr_line_rec* r = &cmnos_intr_lines[line];
  cmnos_intr_guard_take(r);
  r->direct = fn;
  const bool was_pending = fn && r->pending;
  if (was_pending) r->pending = 0;
  cmnos_intr_guard_give(r);
  if (was_pending) cmnos_intr_run_direct(line, fn);
}

void cmnos_dsr_attach(uint32_t id, cmnos_dsr_fn handler, void* arg) {
  if (!cmnos_intr_is_mux_id(id)) {
    A_ASSERT(id < CMNOS_INTR_LINES);
    wlan_thread_irq_ctxt_set(id, arg);
    return;
  }
  if (!handler) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cmnos_dsr_attach: multiplexer id 0x%x without handler", id);
    return;
  }
  const uint32_t src = cmnos_intr_mux_source(id);
  A_ASSERT(!(id & CMNOS_INTR_MUX_ID_RSVD_MASK));
  A_ASSERT(src < CMNOS_INTMUX_SOURCES);
  cmnos_intmux_ctxt* m = &g_cmnos_intmux;
  m->handler[src] = handler;
  m->arg[src] = arg;
  cmnos_rmutex_lock(&m->mutex);
  m->enabled |= 1ull << src;
  hwio_write32(CMNOS_INTMUX_UNMASK_LO, (uint32_t)m->enabled);
  hwio_write32(CMNOS_INTMUX_UNMASK_HI, (uint32_t)(m->enabled >> 32));
  cmnos_rmutex_unlock(&m->mutex);
  wlan_thread_irq_ctxt_set(cmnos_intr_mux_line(id), m);
}

// ---- masks ------------------------------------------------------------------------------

void cmnos_intr_lock(void) {
  cmnos_rmutex_lock(&cmnos_intr_mask_mutex);
  ++cmnos_intr_mask_depth;
}

void cmnos_intr_restore(void) {
  A_ASSERT(cmnos_intr_mask_depth > 0);
  --cmnos_intr_mask_depth;
  cmnos_rmutex_unlock(&cmnos_intr_mask_mutex);
}

static void cmnos_intr_sw_mask_change(uint32_t id, bool enable) {
  A_ASSERT(id < CMNOS_INTR_LINES);
  A_ASSERT(__atomic_load_n(&cmnos_intr_ready, __ATOMIC_ACQUIRE) != 0);
  cmnos_intr_lock();
  if (enable)
    cmnos_intr_sw_mask |= 1ull << id;
  else
    cmnos_intr_sw_mask &= ~(1ull << id);
  cmnos_intr_restore();
}

void cmnos_intr_mask_inum(uint32_t id) {
  if (cmnos_intr_is_mux_id(id)) {
    cmnos_intmux_intr_mask(id);
    return;
  }
  cmnos_intr_sw_mask_change(id, false);
}

void cmnos_intr_unmask_inum(uint32_t id) {
  if (cmnos_intr_is_mux_id(id)) {
    cmnos_intmux_intr_unmask(id);
    return;
  }
  cmnos_intr_sw_mask_change(id, true);
}

static void cmnos_intmux_write_source(uint32_t id, uint32_t reg_lo, uint32_t reg_hi) {
  A_ASSERT(!(id & CMNOS_INTR_MUX_ID_RSVD_MASK));
  const uint32_t src = cmnos_intr_mux_source(id);
  A_ASSERT(src < CMNOS_INTMUX_SOURCES);
  cmnos_rmutex_lock(&g_cmnos_intmux.mutex);
  hwio_write32(src < 32 ? reg_lo : reg_hi, 1u << (src % 32));
  cmnos_rmutex_unlock(&g_cmnos_intmux.mutex);
}

void cmnos_intmux_intr_mask(uint32_t id) { cmnos_intmux_write_source(id, CMNOS_INTMUX_MASK_LO, CMNOS_INTMUX_MASK_HI); }
void cmnos_intmux_intr_unmask(uint32_t id) {
  cmnos_intmux_write_source(id, CMNOS_INTMUX_UNMASK_LO, CMNOS_INTMUX_UNMASK_HI);
}

// ---- the multiplexer's DSR ------------------------------------------------------------------

int cmnos_intmux_handler(void* ctxt) {
  A_ASSERT(ctxt != nullptr);
  auto* m = static_cast<cmnos_intmux_ctxt*>(ctxt);
  cmnos_rmutex_lock(&m->mutex);
  const uint64_t enabled = m->enabled;
  hwio_write32(CMNOS_INTMUX_MASK_LO, (uint32_t)enabled);
  hwio_write32(CMNOS_INTMUX_MASK_HI, (uint32_t)(enabled >> 32));
  const uint64_t status = hwio_read32(CMNOS_INTMUX_STATUS_LO) |
                          (uint64_t)(hwio_read32(CMNOS_INTMUX_STATUS_HI) & CMNOS_INTMUX_STATUS_HI_BITS) << 32;
  bool ran = false;
  for (uint32_t s = 0; s < CMNOS_INTMUX_SOURCES; ++s) {
    if (!(status & (1ull << s))) continue;
    if (m->handler[s]) {
      m->handler[s](m->arg[s]);
      ran = true;
    }
    hwio_write32(s < 32 ? CMNOS_INTMUX_CLEAR_LO : CMNOS_INTMUX_CLEAR_HI, 1u << (s % 32));
  }
  hwio_write32(CMNOS_INTMUX_UNMASK_LO, (uint32_t)enabled);
  hwio_write32(CMNOS_INTMUX_UNMASK_HI, (uint32_t)(enabled >> 32));
  cmnos_rmutex_unlock(&m->mutex);
  return ran ? CMNOS_DSR_END_PASS : CMNOS_DSR_DONE;
}

// ---- state ------------------------------------------------------------------------------------

const cmnos_intr_line_rec* cmnos_intr_line(uint32_t line) {
  return line < CMNOS_INTR_LINES ? &cmnos_intr_lines[line] : nullptr;
}
uint32_t cmnos_intr_count(uint32_t line) {
  return line < CMNOS_INTR_LINES ? __atomic_load_n(&cmnos_intr_counts[line], __ATOMIC_RELAXED) : 0;
}
uint64_t cmnos_intr_sw_enable_mask(void) { return cmnos_intr_sw_mask; }
uint32_t cmnos_intr_line_inum(uint32_t line) { return line < CMNOS_INTR_LINES ? kLineCfg[line].inum : 0; }
uint32_t cmnos_intr_line_trigger(uint32_t line) { return line < CMNOS_INTR_LINES ? kLineCfg[line].trigger : 0; }
uint32_t cmnos_intr_line_of(uint32_t thread_index, uint32_t bit) {
  if (thread_index >= CMNOS_THREAD_COUNT || bit >= 32) return NO_LINE;
  uint8_t v = cmnos_intr_rev_map[thread_index][bit];
  return v ? v - 1u : NO_LINE;
}
