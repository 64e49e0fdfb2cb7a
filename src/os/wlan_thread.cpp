// Entry functions of the nine WLAN threads.
//
// Every entry function, in this order: finds its own object; builds its DSR
// table in service order, with the rows that carry real work pointing to the
// thread's DSR wrapper (argument: the index of the row in the real-DSR table)
// and the rows marked direct pointing to their functions; fills its
// descriptor; registers its message handlers; meets the others in
// cmnos_thread_init; binds its interrupt lines and installs its direct
// handlers (a line already pending is delivered at once); runs its own
// set-up; registers the watchdog heartbeat; enters its loop.
//
// Copy engine k raises line 8 + k and is served at signal bit 8 + k, by one
// row per owning thread (owner flags from the host's service-to-pipe map);
// a 0xf0 pipe gets rows in every thread that builds copy-engine rows but no
// interrupt binding.
//
// "WLAN PA" waits on the PA-mute driver's signal object once the driver is
// open. Other threads may already have raised bits (thread messages, bit 28)
// on its own object when it switches: those bits are carried over to the
// driver's object, so nothing raised before the switch is lost.
#include "os/wlan_thread.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread_cfg.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread_irq.h"

CMNOS_ASSERT_FILE("wlan_thread");

namespace {

enum : uint32_t {
  MSG_DBGLOG_SEND = 38,
  BIT_MSG = CMNOS_SIG_BIT_MSG,
  BIT_T0 = CMNOS_SIG_BIT_TIMER0,
  BIT_T1 = CMNOS_SIG_BIT_TIMER1,
  BIT_HB = CMNOS_SIG_BIT_DOG_HB,
  BIT_EXIT = CMNOS_SIG_BIT_EXIT,
  LINE_MISC0 = 6,
  LINE_MISC1 = 7,
  LINE_LOWMAC24 = 24,
  LINE_SR_WAKEUP = 25,
  LINE_MPM_WAKEUP = 26,
  BIT_RT_LINE24 = 23,
  BIT_RT_WLS = 22,
  BIT_PA_LINK1 = 1,
  BIT_PA_LINK3 = 3,
  PD_VALUE_A = 20000,
  PD_VALUE_B = 200,
  PD_VALUE_C = 4,
};

// Line -> signal bit. Copy-engine lines 8-19 keep their own number as bit, as
// the copy engines and the bindings use it.
constexpr uint32_t kLineBits[][2] = {
    {0, 4},   {1, 5},   {2, 0},   {3, 2},   {6, 6},   {7, 7},   {8, 8},   {9, 9},   {10, 10}, {11, 11},
    {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20},
};

// The table being built by an entry function.
struct wlan_thread_build {
  cmnos_thread_ctxt* self;
  uint32_t index;
  cmnos_dsr_fn wrapper;  // null: every row direct
  cmnos_dsr_entry* table;
  uint32_t* order;
  wlan_real_dsr_entry* real;
  uint32_t count;
  uint32_t real_count;
};

}  // namespace

WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_general;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_pdev[WLAN_THREAD_MACS];
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_power;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_coex;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_platform;
WLAN_BSS uint32_t g_wlan_thread_line_to_bit[WLAN_THREAD_IRQ_LINES];
WLAN_BSS wlan_thread_hooks g_wlan_thread_hooks;
WLAN_BSS wlan_thread_pa_link g_wlan_thread_pa_link;
const char g_wlan_thread_pa_driver[] = "/dev/zdm_wlan_intf";

WLAN_BSS static cmnos_dsr_entry wlan_thread_dsr_tables[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static uint32_t wlan_thread_dsr_orders[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static wlan_real_dsr_entry wlan_thread_real_tables[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static cmnos_timer_expiry wlan_thread_pd_expiry;

void wlan_thread_hooks_attach(const wlan_thread_hooks* hooks) {
  if (hooks)
    g_wlan_thread_hooks = *hooks;
  else
    memset(&g_wlan_thread_hooks, 0, sizeof g_wlan_thread_hooks);
}

void wlan_thread_line_map_fill(void) {
  for (uint32_t& b : g_wlan_thread_line_to_bit) b = WLAN_THREAD_NO_BIT;
  for (const auto& lb : kLineBits) g_wlan_thread_line_to_bit[lb[0]] = lb[1];
}

// ---- barriers ---------------------------------------------------------------------

void _wlan_thread_barrier_wait_pair(void) { cmnos_barrier_wait(&g_wlan_thread_barrier_general); }
void _wlan_thread_barrier_pdev_wait_pair(uint32_t mac) {
  A_ASSERT(mac < WLAN_THREAD_MACS);
  cmnos_barrier_wait(&g_wlan_thread_barrier_pdev[mac]);
}
void _wlan_thread_barrier_power_wait_pair(void) { cmnos_barrier_wait(&g_wlan_thread_barrier_power); }
void _wlan_thread_barrier_coex_wait_pair(void) { cmnos_barrier_wait(&g_wlan_thread_barrier_coex); }

// ---- table building -----------------------------------------------------------------

static void wlan_thread_row_direct(wlan_thread_build& b, uint32_t bit, cmnos_dsr_fn fn, void* arg) {
  A_ASSERT(b.count < WLAN_THREAD_DSR_ROWS_MAX);
  b.table[b.count] = {bit, fn, arg};
  b.order[b.count] = b.count;
  ++b.count;
}

// A row of real work: through the wrapper when the thread has one. A row
// whose function the layers above did not supply is left out.
static void wlan_thread_row(wlan_thread_build& b, uint32_t bit, cmnos_dsr_fn fn, void* arg) {
  if (!fn) return;
  if (!b.wrapper) {
    wlan_thread_row_direct(b, bit, fn, arg);
    return;
  }
  A_ASSERT(b.real_count < WLAN_THREAD_DSR_ROWS_MAX);
  b.real[b.real_count] = {fn, arg, bit};
  wlan_thread_row_direct(b, bit, b.wrapper, (void*)(uintptr_t)b.real_count);
  ++b.real_count;
}

static uint8_t wlan_thread_ce_flags(uint32_t ce) {
  return g_wlan_thread_hooks.ce_owner_flags ? g_wlan_thread_hooks.ce_owner_flags(ce) : 0;
}

// One row per copy engine whose owner flags have `owner` (0xf0 pipes
// included), ascending.
static void wlan_thread_ce_rows(wlan_thread_build& b, uint8_t owner) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  for (uint32_t ce = 0; ce < WLAN_THREAD_CE_COUNT; ++ce) {
    uint8_t f = wlan_thread_ce_flags(ce);
    if (!(f & owner)) continue;
    cmnos_dsr_fn fn = h.ce_engine_dsr;
    if (ce == WLAN_THREAD_CE_DEMUX && f == WLAN_THREAD_CE_NO_IRQ && h.ce_engine_dsr_no_irq) fn = h.ce_engine_dsr_no_irq;
    wlan_thread_row(b, WLAN_THREAD_CE_LINE_BASE + ce, fn, (void*)(uintptr_t)ce);
  }
}

static void* wlan_thread_line_ctxt(uint32_t line) { return g_wlan_thread_irq_ctxt[line]; }

static wlan_thread_build wlan_thread_build_begin(const char* name, uint32_t index, cmnos_dsr_fn wrapper) {
  cmnos_thread_ctxt* self = cmnos_thread_find_by_name(name);
  A_ASSERT(self != nullptr);
  A_ASSERT(self->index == index);
  return {self, index, wrapper, wlan_thread_dsr_tables[index], wlan_thread_dsr_orders[index],
          wlan_thread_real_tables[index], 0, 0};
}

// Descriptor, message handlers and the rendezvous of cmnos_thread_init.
static void wlan_thread_build_end(wlan_thread_build& b, bool takes_messages) {
  wlan_thread_desc* d = &g_wlan_thread_desc[b.index];
  d->dsr_count = b.count;
  d->dsr_order = b.order;
  d->dsr_table = b.table;
  d->real_dsr_count = b.real_count;
  d->real_dsr_table = b.real_count ? b.real : nullptr;
  d->thread = b.self;
  d->priority = cmnos_thread_cfg_priority(b.index);

  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  for (uint32_t i = 0; h.msgs[b.index] && i < h.msg_count[b.index]; ++i) {
    const wlan_thread_msg_reg& r = h.msgs[b.index][i];
    if (r.dval) wlan_thread_msg_handler_register_dval_dptr1_dptr2(r.id, r.dval);
    if (r.buf) wlan_thread_msg_handler_register_var_len_buf(r.id, r.buf);
  }

  cmnos_thread_init_cfg cfg = {};
  if (takes_messages) {
    cfg.handlers = g_cmnos_thread_msg_handlers;
    cfg.handler_count = CMNOS_THREAD_MSG_ID_COUNT;
    cfg.xring_msgs = cmnos_thread_cfg_msg_count(b.index);
  }
  cfg.own_ring_bytes = cmnos_thread_cfg_own_ring_bytes(b.index);
  cmnos_thread_init(&cfg);
}

[[noreturn]] static void wlan_thread_loop(wlan_thread_build& b, bool notify) {
  cmnos_dog_hb_register(b.self);
  cmnos_thread_event_loop(b.table, b.order, b.count, notify ? wlan_thread_pre_wait_notify : wlan_thread_wait_notify_none,
                          notify ? wlan_thread_post_wake_notify : wlan_thread_wait_notify_none);
}

static void wlan_thread_rows_timer0(wlan_thread_build& b) { wlan_thread_row(b, BIT_T0, cmnos_timer_dsr, (void*)(uintptr_t)0); }
static void wlan_thread_rows_msg(wlan_thread_build& b) { wlan_thread_row(b, BIT_MSG, cmnos_thread_msg_dsr, b.self); }
static void wlan_thread_rows_timer1(wlan_thread_build& b) { wlan_thread_row(b, BIT_T1, cmnos_timer_dsr, (void*)(uintptr_t)1); }
static void wlan_thread_rows_hb(wlan_thread_build& b) { wlan_thread_row(b, BIT_HB, cmnos_dog_hb_report, b.self); }
static void wlan_thread_rows_exit(wlan_thread_build& b, cmnos_thread_exit_cb cb) {
  wlan_thread_row_direct(b, BIT_EXIT, cmnos_thread_exit_private, reinterpret_cast<void*>(cb));
}
static void wlan_thread_rows_hb_direct(wlan_thread_build& b) {
  wlan_thread_row_direct(b, BIT_HB, cmnos_dog_hb_report, b.self);
}

// ---- exit callbacks ---------------------------------------------------------------------

static void wlan_thread_exit_common(void) { cmnos_dog_hb_deregister(cmnos_thread_self()); }

void wlan_thread_exit_rt(void) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  if (h.pd_mutex) cmnos_rmutex_lock(h.pd_mutex);
  if (h.pd_wakeup) h.pd_wakeup(WLAN_THREAD_PD_WAKE_MASK_START);
  if (h.pd_wake_mask) *h.pd_wake_mask = WLAN_THREAD_PD_WAKE_MASK_EXIT;
  if (h.pd_wake_mask_write) h.pd_wake_mask_write(WLAN_THREAD_PD_WAKE_MASK_EXIT);
  if (h.pd_mutex) cmnos_rmutex_unlock(h.pd_mutex);
  if (h.pd_timer) timer_undef(h.pd_timer);
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

static void wlan_thread_exit_cxr(void) {
  if (g_wlan_thread_hooks.coex_sock_rx_close) g_wlan_thread_hooks.coex_sock_rx_close();
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

static void wlan_thread_exit_cxt(void) {
  if (g_wlan_thread_hooks.coex_sock_tx_close) g_wlan_thread_hooks.coex_sock_tx_close();
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

// ---- signal object switch of "WLAN PA" ----------------------------------------------------

void cmnos_init_timer_object(cmnos_thread_ctxt* thread) {
  A_ASSERT(thread != nullptr);
  // The platform timers hand these descriptors to their expiry callback, so
  // pointing them at the active object redirects every timer, armed or not.
  tovu_anysignal_t* sig = __atomic_load_n(&thread->active_sig, __ATOMIC_ACQUIRE);
  __atomic_store_n(&thread->expiry[0].sig_obj, sig, __ATOMIC_RELEASE);
  __atomic_store_n(&thread->expiry[1].sig_obj, sig, __ATOMIC_RELEASE);
}

void cmnos_copy_signal_ptr(cmnos_thread_ctxt* thread, tovu_anysignal_t* sig) {
  A_ASSERT(thread != nullptr && sig != nullptr);
  A_ASSERT(thread->saved_sig == nullptr);
  tovu_anysignal_t* own = thread->active_sig;
  thread->saved_sig = own;
  __atomic_store_n(&thread->active_sig, sig, __ATOMIC_RELEASE);
  // Bits senders raised on the own object up to now belong to the new one.
  uint32_t carried = tovu_anysignal_clear(own, 0xffffffffu);
  if (carried) tovu_anysignal_set(sig, carried);
}

void cmnos_thread_restore_signal_hub(void) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  if (self->saved_sig) {
    __atomic_store_n(&self->active_sig, self->saved_sig, __ATOMIC_RELEASE);
    self->saved_sig = nullptr;
    cmnos_init_timer_object(self);
  }
  wlan_thread_pa_link* link = &g_wlan_thread_pa_link;
  if (link->handle != TOVU_TDI_HANDLE_INVALID) {
    tovu_tdi_close(link->handle);
    link->handle = TOVU_TDI_HANDLE_INVALID;
  }
  link->callback = nullptr;
  link->callback_count = 0;
  cmnos_dog_hb_deregister(self);
}

// ---- "WLAN RT" ------------------------------------------------------------------------------------

static void wlan_thread_rt_setup(cmnos_thread_ctxt* self) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  if (h.pd_timer) {
    wlan_thread_pd_expiry = {WLAN_THREAD_PD_BIT, self->active_sig};
    timer_def_osal(h.pd_timer, &timer_non_defer_group, TIMER_FUNC1_CB_TYPE,
                   reinterpret_cast<void*>(&cmnos_timer_fire_signal), (timer_cb_data_type)&wlan_thread_pd_expiry);
  }
  if (h.pd_values_set) h.pd_values_set(PD_VALUE_A, PD_VALUE_B, PD_VALUE_C);
  if (h.pd_awake_timer_prepare) h.pd_awake_timer_prepare();
  if (h.pd_mutex) cmnos_rmutex_lock(h.pd_mutex);
  if (h.pd_wake_mask) *h.pd_wake_mask = WLAN_THREAD_PD_WAKE_MASK_START;
  if (h.pd_wake_mask_write) h.pd_wake_mask_write(WLAN_THREAD_PD_WAKE_MASK_START);
  if (h.pd_mutex) cmnos_rmutex_unlock(h.pd_mutex);
  if (h.plat_start) h.plat_start();
  if (h.pktlog_start) h.pktlog_start();
  const uint32_t mode = h.driver_mode ? h.driver_mode() : 0;
  if (mode != WLAN_THREAD_DRIVER_MODE_CAL && h.htc_start) h.htc_start();
}

void wlan_thread_entry_rt(void) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  wlan_thread_build b = wlan_thread_build_begin("WLAN RT", WLAN_THREAD_RT, wlan_thread_dsr_wrapper_RT);
  wlan_thread_rows_timer0(b);
  wlan_thread_row(b, 0, h.tx_compl_status, wlan_thread_line_ctxt(2));
  wlan_thread_row(b, 2, h.tx_compl_status, wlan_thread_line_ctxt(3));
  wlan_thread_row(b, 6, h.mac_intr_dsr, wlan_thread_line_ctxt(LINE_MISC0));
  wlan_thread_row(b, 7, h.mac_intr_dsr, wlan_thread_line_ctxt(LINE_MISC1));
  wlan_thread_row(b, WLAN_THREAD_PD_BIT, h.css_awake_timeout, nullptr);
  wlan_thread_row(b, WLAN_THREAD_SR_WAKE_BIT, h.sr_wakeup_dsr, nullptr);
  wlan_thread_row(b, BIT_RT_LINE24, h.mac_line24_dsr, wlan_thread_line_ctxt(LINE_LOWMAC24));
  wlan_thread_ce_rows(b, WLAN_THREAD_CE_OWNER_RT);
  A_ASSERT(b.count <= WLAN_THREAD_RT_ROWS_BEFORE_LAST6);
  void* mux = wlan_thread_line_ctxt(CMNOS_INTR_LINE_INTMUX);
  wlan_thread_row(b, CMNOS_INTR_LINE_INTMUX, cmnos_intmux_handler, mux ? mux : &g_cmnos_intmux);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_timer1(b);
  wlan_thread_row(b, BIT_RT_WLS, h.wls_dsr, nullptr);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_rt);

  wlan_thread_msg_handler_register_dval_dptr1_dptr2(MSG_DBGLOG_SEND, wlan_log_send_msg_hdlr);
  wlan_thread_build_end(b, true);

  for (uint32_t ce = 0; ce < WLAN_THREAD_CE_COUNT; ++ce) {
    uint8_t f = wlan_thread_ce_flags(ce);
    if ((f & WLAN_THREAD_CE_OWNER_RT) && f != WLAN_THREAD_CE_NO_IRQ)
      cmnos_thread_irq_bind(WLAN_THREAD_CE_LINE_BASE + ce, b.self, WLAN_THREAD_CE_LINE_BASE + ce);
  }
  cmnos_thread_irq_bind(LINE_MISC0, b.self, 6);
  cmnos_thread_irq_bind(LINE_MISC1, b.self, 7);
  cmnos_thread_irq_bind(CMNOS_INTR_LINE_INTMUX, b.self, CMNOS_INTR_LINE_INTMUX);
  cmnos_thread_irq_bind(LINE_SR_WAKEUP, b.self, WLAN_THREAD_SR_WAKE_BIT);
  cmnos_thread_irq_bind(LINE_LOWMAC24, b.self, BIT_RT_LINE24);
  cmnos_intr_direct_set(LINE_MISC0, wlan_thread_irq_misc);
  cmnos_intr_direct_set(LINE_MISC1, wlan_thread_irq_misc);
  cmnos_intr_direct_set(LINE_SR_WAKEUP, wlan_thread_irq_sr_wakeup);
  cmnos_intr_direct_set(LINE_MPM_WAKEUP, wlan_thread_irq_mpm_wakeup);

  wlan_thread_rt_setup(b.self);
  wlan_thread_loop(b, true);
}

// ---- "WLAN BE" ------------------------------------------------------------------------------------

// Receive interrupt row of "WLAN BE": run again while the receive work asks.
static int wlan_thread_be_rx_dsr(void* ctx) {
  int r = g_wlan_thread_hooks.rx_intr_work(ctx);
  return r == (int)WLAN_THREAD_RX_AGAIN ? CMNOS_DSR_AGAIN : CMNOS_DSR_DONE;
}

void wlan_thread_entry_be(void) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  wlan_thread_build b = wlan_thread_build_begin("WLAN BE", WLAN_THREAD_BE, wlan_thread_dsr_wrapper_BE);
  wlan_thread_rows_timer0(b);
  cmnos_dsr_fn rx = h.rx_intr_work ? wlan_thread_be_rx_dsr : nullptr;
  wlan_thread_row(b, 4, rx, wlan_thread_line_ctxt(0));
  wlan_thread_row(b, 5, rx, wlan_thread_line_ctxt(1));
  wlan_thread_row(b, 0, h.tx_compl_status, wlan_thread_line_ctxt(2));
  wlan_thread_row(b, 2, h.tx_compl_status, wlan_thread_line_ctxt(3));
  wlan_thread_ce_rows(b, WLAN_THREAD_CE_OWNER_BE);
  A_ASSERT(b.count <= WLAN_THREAD_ROWS_BEFORE_LAST4);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_timer1(b);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_common);
  wlan_thread_build_end(b, true);

  for (uint32_t ce = 0; ce < WLAN_THREAD_CE_COUNT; ++ce) {
    uint8_t f = wlan_thread_ce_flags(ce);
    if (!(f & WLAN_THREAD_CE_OWNER_BE)) continue;
    const uint32_t line = WLAN_THREAD_CE_LINE_BASE + ce;
    if (f != WLAN_THREAD_CE_NO_IRQ)
      cmnos_thread_irq_bind(line, b.self, line);
    else if (ce == WLAN_THREAD_CE_DEMUX && h.ce_no_irq_direct)
      cmnos_intr_direct_set(line, h.ce_no_irq_direct);
  }
  cmnos_thread_irq_bind(0, b.self, 4);
  cmnos_thread_irq_bind(1, b.self, 5);
  wlan_thread_loop(b, true);
}

// ---- "WLAN TAC0", "WLAN TAC1" ------------------------------------------------------------------

[[noreturn]] static void wlan_thread_tac(const char* name, uint32_t index, cmnos_dsr_fn wrapper, uint32_t mac) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  const uint32_t compl_bit = mac ? 2 : 0;
  const uint32_t compl_line = mac ? 3 : 2;
  const uint32_t misc_line = mac ? LINE_MISC1 : LINE_MISC0;
  wlan_thread_build b = wlan_thread_build_begin(name, index, wrapper);
  wlan_thread_rows_timer0(b);
  wlan_thread_row(b, compl_bit, h.tx_compl_work, wlan_thread_line_ctxt(compl_line));
  wlan_thread_row(b, misc_line, h.mtu_bkoff_dsr, wlan_thread_line_ctxt(misc_line));
  wlan_thread_ce_rows(b, WLAN_THREAD_CE_OWNER_TAC);
  A_ASSERT(b.count <= WLAN_THREAD_ROWS_BEFORE_LAST4);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_timer1(b);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_common);
  wlan_thread_build_end(b, true);
  cmnos_thread_irq_bind(compl_line, b.self, compl_bit);
  wlan_thread_loop(b, true);
}

void wlan_thread_entry_tac0(void) { wlan_thread_tac("WLAN TAC0", WLAN_THREAD_TAC0, wlan_thread_dsr_wrapper_TAC0, 0); }
void wlan_thread_entry_tac1(void) { wlan_thread_tac("WLAN TAC1", WLAN_THREAD_TAC1, wlan_thread_dsr_wrapper_TAC1, 1); }

// ---- "WLAN CXR", "WLAN CXT" ----------------------------------------------------------------------

void wlan_thread_entry_cxr(void) {
  wlan_thread_build b = wlan_thread_build_begin("WLAN CXR", WLAN_THREAD_CXR, nullptr);
  wlan_thread_rows_timer0(b);
  wlan_thread_rows_timer1(b);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_cxr);
  wlan_thread_build_end(b, false);
  if (g_wlan_thread_hooks.coex_sock_rx_init) g_wlan_thread_hooks.coex_sock_rx_init();
  cmnos_dog_hb_register(b.self);
  wlan_thread_cxr_event_loop();
}

void wlan_thread_entry_cxt(void) {
  wlan_thread_build b = wlan_thread_build_begin("WLAN CXT", WLAN_THREAD_CXT, nullptr);
  wlan_thread_rows_timer0(b);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_cxt);
  wlan_thread_build_end(b, true);
  if (g_wlan_thread_hooks.coex_sock_tx_init) g_wlan_thread_hooks.coex_sock_tx_init();
  wlan_thread_loop(b, false);
}

// ---- "WLAN PA" ------------------------------------------------------------------------------------

static void wlan_thread_pa_setup(cmnos_thread_ctxt* self) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  wlan_thread_pa_link* link = &g_wlan_thread_pa_link;
  link->handle = TOVU_TDI_HANDLE_INVALID;
  link->id = WLAN_THREAD_PA_LINK_NONE;
  if (h.pa_link_timers_setup) h.pa_link_timers_setup();

  tovu_tdi_handle_t handle = TOVU_TDI_HANDLE_INVALID;
  if (tovu_tdi_open(g_wlan_thread_pa_driver, &handle) != TOVU_EOK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_thread_entry_pa: PA-mute driver open failed, own signal object kept");
    return;
  }
  tovu_anysignal_t* drv_sig = nullptr;
  if (tovu_tdi_get_signal(handle, &drv_sig) != TOVU_EOK || !drv_sig) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_thread_entry_pa: PA-mute driver gave no signal object");
    tovu_tdi_close(handle);
    return;
  }
  link->handle = handle;
  if (!link->callback && h.pa_link_callback) {
    link->callback = h.pa_link_callback;
    ++link->callback_count;
  }
  cmnos_copy_signal_ptr(self, drv_sig);
  cmnos_init_timer_object(self);
}

void wlan_thread_entry_pa(void) {
  const wlan_thread_hooks& h = g_wlan_thread_hooks;
  wlan_thread_build b = wlan_thread_build_begin("WLAN PA", WLAN_THREAD_PA, nullptr);
  wlan_thread_rows_timer0(b);
  wlan_thread_row(b, BIT_PA_LINK1, h.pa_link_dsr1, &g_wlan_thread_pa_link);
  wlan_thread_row(b, BIT_PA_LINK3, h.pa_link_dsr3, &g_wlan_thread_pa_link);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_hb(b);
  wlan_thread_rows_exit(b, cmnos_thread_restore_signal_hub);
  wlan_thread_build_end(b, true);
  wlan_thread_pa_setup(b.self);
  wlan_thread_loop(b, false);
}

// ---- "WLAN POWER", "WLAN MEM_DPD0" -------------------------------------------------------------

void wlan_thread_entry_power(void) {
  wlan_thread_build b = wlan_thread_build_begin("WLAN POWER", WLAN_THREAD_POWER, wlan_thread_dsr_wrapper_POWER);
  wlan_thread_rows_timer0(b);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_timer1(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_common);
  wlan_thread_rows_hb_direct(b);
  const uint32_t ce11 = WLAN_THREAD_CE_COUNT - 1;
  if (wlan_thread_ce_flags(ce11) & WLAN_THREAD_CE_OWNER_POWER)
    wlan_thread_row(b, WLAN_THREAD_CE_LINE_BASE + ce11, g_wlan_thread_hooks.ce_engine_dsr, (void*)(uintptr_t)ce11);
  wlan_thread_build_end(b, true);
  wlan_thread_loop(b, true);
}

void wlan_thread_entry_mem_dpd(void) {
  wlan_thread_build b = wlan_thread_build_begin("WLAN MEM_DPD0", WLAN_THREAD_MEM_DPD0, wlan_thread_dsr_wrapper_MEM_DPD);
  A_ASSERT(b.self->index == WLAN_THREAD_MEM_DPD0);
  wlan_thread_rows_msg(b);
  wlan_thread_rows_exit(b, wlan_thread_exit_common);
  wlan_thread_rows_hb_direct(b);
  wlan_thread_build_end(b, true);
  wlan_thread_loop(b, true);
}
