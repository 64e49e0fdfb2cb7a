// Entry functions of the nine WLAN threads.
//
// Every entry function, in this order: finds its own object; builds its DSR
// table in service order from its layout (the constant tables below: one row
// per signal bit, naming the OS layer's own function or the slot a layer
// above fills; a row of an empty slot is left out), with the rows that carry
// real work pointing to the thread's DSR wrapper (argument: the index of the
// row in the real-DSR table) and the rows marked direct pointing to their
// functions; fills its descriptor; meets the others in cmnos_thread_init;
// binds its interrupt lines and installs its direct handlers (a line already
// pending is delivered at once); runs its own set-up; registers the watchdog
// heartbeat; enters its loop.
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
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread_cfg.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread_irq.h"

CMNOS_ASSERT_FILE("wlan_thread");

static void wlan_thread_exit_common(void);
static void wlan_thread_exit_cxr(void);
static void wlan_thread_exit_cxt(void);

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

// ---- thread layouts ---------------------------------------------------------------------

// What a row of a layout takes its function and argument from.
enum wlan_thread_row_kind : uint8_t {
  ROW_SLOT,       // the slot's DSR, with the argument registered with it
  ROW_SLOT_LINE,  // the slot's DSR; argument: the context of `line`
  ROW_SLOT_PA,    // the slot's DSR; argument: the PA link record
  ROW_RX,         // the receive-work slot through the run-again adapter; argument: the context of `line`
  ROW_CE,         // one row per engine ce_first..ce_last whose owner flags have `owner`, ascending
  ROW_TIMER0,     // the thread's own rows
  ROW_TIMER1,
  ROW_MSG,
  ROW_HB,
  ROW_HB_DIRECT,  // heartbeat row, never through the wrapper
  ROW_EXIT,       // the layout's exit callback (always direct)
  ROW_INTMUX,     // the interrupt multiplexer
};

struct wlan_thread_row_def {
  uint8_t kind;
  uint8_t bit;       // signal bit (slot rows)
  uint8_t slot;      // wlan_thread_dsr_slot (slot rows, copy-engine rows)
  uint8_t line;      // ROW_SLOT_LINE, ROW_RX
  uint8_t owner;     // ROW_CE: owner flag bits
  uint8_t ce_first;  // ROW_CE: engine range
  uint8_t ce_last;
  uint8_t rows_max;  // ROW_CE: rows the table may hold after the engines
};

constexpr wlan_thread_row_def own(wlan_thread_row_kind kind) { return {kind, 0, 0, 0, 0, 0, 0, 0}; }
constexpr wlan_thread_row_def slot_row(uint32_t bit, wlan_thread_dsr_slot slot) {
  return {ROW_SLOT, (uint8_t)bit, (uint8_t)slot, 0, 0, 0, 0, 0};
}
constexpr wlan_thread_row_def line_row(uint32_t bit, wlan_thread_dsr_slot slot, uint32_t line) {
  return {ROW_SLOT_LINE, (uint8_t)bit, (uint8_t)slot, (uint8_t)line, 0, 0, 0, 0};
}
constexpr wlan_thread_row_def pa_row(uint32_t bit, wlan_thread_dsr_slot slot) {
  return {ROW_SLOT_PA, (uint8_t)bit, (uint8_t)slot, 0, 0, 0, 0, 0};
}
constexpr wlan_thread_row_def rx_row(uint32_t bit, uint32_t line) {
  return {ROW_RX, (uint8_t)bit, (uint8_t)WLAN_THREAD_SLOT_RX_INTR_WORK, (uint8_t)line, 0, 0, 0, 0};
}
constexpr wlan_thread_row_def ce_rows(uint32_t owner, uint32_t first, uint32_t last, uint32_t rows_max) {
  return {ROW_CE, 0, (uint8_t)WLAN_THREAD_SLOT_CE_ENGINE_DSR, 0, (uint8_t)owner, (uint8_t)first, (uint8_t)last,
          (uint8_t)rows_max};
}
constexpr uint32_t CE_LAST = WLAN_THREAD_CE_COUNT - 1;

// An interrupt line bound to a signal bit, and a direct handler of a line.
struct wlan_thread_bind {
  uint32_t line, bit;
};
struct wlan_thread_direct {
  uint32_t line;
  cmnos_intr_direct_fn fn;
};

struct wlan_thread_layout {
  const char* name;
  uint32_t index;
  cmnos_dsr_fn wrapper;  // null: every row direct
  const wlan_thread_row_def* rows;
  uint32_t row_count;
  cmnos_thread_exit_cb exit_cb;
  bool takes_messages;
  uint8_t ce_bind_owner;    // lines of the engines with these owner bits are bound (0xf0 pipes not)
  bool ce_demux_direct;     // copy engine 6 of a 0xf0 pipe: the copy engines' direct handler on its line
  const wlan_thread_bind* binds;  // after the copy-engine lines
  uint32_t bind_count;
  const wlan_thread_direct* directs;
  uint32_t direct_count;
};

template <typename T, uint32_t N>
constexpr uint32_t count_of(const T (&)[N]) { return N; }

constexpr wlan_thread_row_def kRtRows[] = {
    own(ROW_TIMER0),
    line_row(0, WLAN_THREAD_SLOT_TX_COMPL_STATUS, 2),
    line_row(2, WLAN_THREAD_SLOT_TX_COMPL_STATUS, 3),
    line_row(6, WLAN_THREAD_SLOT_MAC_INTR_DSR, LINE_MISC0),
    line_row(7, WLAN_THREAD_SLOT_MAC_INTR_DSR, LINE_MISC1),
    slot_row(WLAN_THREAD_PD_BIT, WLAN_THREAD_SLOT_PD_AWAKE_TIMEOUT),
    slot_row(WLAN_THREAD_SR_WAKE_BIT, WLAN_THREAD_SLOT_SR_WAKEUP_DSR),
    line_row(BIT_RT_LINE24, WLAN_THREAD_SLOT_MAC_LINE24_DSR, LINE_LOWMAC24),
    ce_rows(WLAN_THREAD_CE_OWNER_RT, 0, CE_LAST, WLAN_THREAD_RT_ROWS_BEFORE_LAST6),
    own(ROW_INTMUX),
    own(ROW_MSG),
    own(ROW_TIMER1),
    slot_row(BIT_RT_WLS, WLAN_THREAD_SLOT_WLS_DSR),
    own(ROW_HB),
    own(ROW_EXIT),
};
constexpr wlan_thread_bind kRtBinds[] = {
    {LINE_MISC0, 6},
    {LINE_MISC1, 7},
    {CMNOS_INTR_LINE_INTMUX, CMNOS_INTR_LINE_INTMUX},
    {LINE_SR_WAKEUP, WLAN_THREAD_SR_WAKE_BIT},
    {LINE_LOWMAC24, BIT_RT_LINE24},
};
constexpr wlan_thread_direct kRtDirects[] = {
    {LINE_MISC0, wlan_thread_irq_misc},
    {LINE_MISC1, wlan_thread_irq_misc},
    {LINE_SR_WAKEUP, wlan_thread_irq_sr_wakeup},
    {LINE_MPM_WAKEUP, wlan_thread_irq_mpm_wakeup},
};
constexpr wlan_thread_layout kRtLayout = {
    "WLAN RT", WLAN_THREAD_RT, wlan_thread_dsr_wrapper_RT, kRtRows, count_of(kRtRows), wlan_thread_exit_rt, true,
    WLAN_THREAD_CE_OWNER_RT, false, kRtBinds, count_of(kRtBinds), kRtDirects, count_of(kRtDirects),
};

constexpr wlan_thread_row_def kBeRows[] = {
    own(ROW_TIMER0),
    rx_row(4, 0),
    rx_row(5, 1),
    line_row(0, WLAN_THREAD_SLOT_TX_COMPL_STATUS, 2),
    line_row(2, WLAN_THREAD_SLOT_TX_COMPL_STATUS, 3),
    ce_rows(WLAN_THREAD_CE_OWNER_BE, 0, CE_LAST, WLAN_THREAD_ROWS_BEFORE_LAST4),
    own(ROW_MSG),
    own(ROW_TIMER1),
    own(ROW_HB),
    own(ROW_EXIT),
};
constexpr wlan_thread_bind kBeBinds[] = {{0, 4}, {1, 5}};
constexpr wlan_thread_layout kBeLayout = {
    "WLAN BE", WLAN_THREAD_BE, wlan_thread_dsr_wrapper_BE, kBeRows, count_of(kBeRows), wlan_thread_exit_common, true,
    WLAN_THREAD_CE_OWNER_BE, true, kBeBinds, count_of(kBeBinds), nullptr, 0,
};

// "WLAN TAC0" and "WLAN TAC1": MAC 0 and MAC 1.
constexpr wlan_thread_row_def kTac0Rows[] = {
    own(ROW_TIMER0),
    line_row(0, WLAN_THREAD_SLOT_TX_COMPL_WORK, 2),
    line_row(LINE_MISC0, WLAN_THREAD_SLOT_MTU_BKOFF_DSR, LINE_MISC0),
    ce_rows(WLAN_THREAD_CE_OWNER_TAC, 0, CE_LAST, WLAN_THREAD_ROWS_BEFORE_LAST4),
    own(ROW_MSG),
    own(ROW_TIMER1),
    own(ROW_HB),
    own(ROW_EXIT),
};
constexpr wlan_thread_row_def kTac1Rows[] = {
    own(ROW_TIMER0),
    line_row(2, WLAN_THREAD_SLOT_TX_COMPL_WORK, 3),
    line_row(LINE_MISC1, WLAN_THREAD_SLOT_MTU_BKOFF_DSR, LINE_MISC1),
    ce_rows(WLAN_THREAD_CE_OWNER_TAC, 0, CE_LAST, WLAN_THREAD_ROWS_BEFORE_LAST4),
    own(ROW_MSG),
    own(ROW_TIMER1),
    own(ROW_HB),
    own(ROW_EXIT),
};
constexpr wlan_thread_bind kTac0Binds[] = {{2, 0}};
constexpr wlan_thread_bind kTac1Binds[] = {{3, 2}};
constexpr wlan_thread_layout kTac0Layout = {
    "WLAN TAC0", WLAN_THREAD_TAC0, wlan_thread_dsr_wrapper_TAC0, kTac0Rows, count_of(kTac0Rows),
    wlan_thread_exit_common, true, 0, false, kTac0Binds, count_of(kTac0Binds), nullptr, 0,
};
constexpr wlan_thread_layout kTac1Layout = {
    "WLAN TAC1", WLAN_THREAD_TAC1, wlan_thread_dsr_wrapper_TAC1, kTac1Rows, count_of(kTac1Rows),
    wlan_thread_exit_common, true, 0, false, kTac1Binds, count_of(kTac1Binds), nullptr, 0,
};

constexpr wlan_thread_row_def kCxrRows[] = {own(ROW_TIMER0), own(ROW_TIMER1), own(ROW_HB), own(ROW_EXIT)};
constexpr wlan_thread_layout kCxrLayout = {
    "WLAN CXR", WLAN_THREAD_CXR, nullptr, kCxrRows, count_of(kCxrRows), wlan_thread_exit_cxr, false,
    0, false, nullptr, 0, nullptr, 0,
};

constexpr wlan_thread_row_def kCxtRows[] = {own(ROW_TIMER0), own(ROW_MSG), own(ROW_HB), own(ROW_EXIT)};
constexpr wlan_thread_layout kCxtLayout = {
    "WLAN CXT", WLAN_THREAD_CXT, nullptr, kCxtRows, count_of(kCxtRows), wlan_thread_exit_cxt, true,
    0, false, nullptr, 0, nullptr, 0,
};

constexpr wlan_thread_row_def kPaRows[] = {
    own(ROW_TIMER0),
    pa_row(BIT_PA_LINK1, WLAN_THREAD_SLOT_PA_LINK_DSR1),
    pa_row(BIT_PA_LINK3, WLAN_THREAD_SLOT_PA_LINK_DSR3),
    own(ROW_MSG),
    own(ROW_HB),
    own(ROW_EXIT),
};
constexpr wlan_thread_layout kPaLayout = {
    "WLAN PA", WLAN_THREAD_PA, nullptr, kPaRows, count_of(kPaRows), cmnos_thread_restore_signal_hub, true,
    0, false, nullptr, 0, nullptr, 0,
};

// "WLAN POWER" serves copy engine 11 only, when it is the power domain's.
constexpr wlan_thread_row_def kPowerRows[] = {
    own(ROW_TIMER0),
    own(ROW_MSG),
    own(ROW_TIMER1),
    own(ROW_EXIT),
    own(ROW_HB_DIRECT),
    ce_rows(WLAN_THREAD_CE_OWNER_POWER, CE_LAST, CE_LAST, WLAN_THREAD_DSR_ROWS_MAX),
};
constexpr wlan_thread_layout kPowerLayout = {
    "WLAN POWER", WLAN_THREAD_POWER, wlan_thread_dsr_wrapper_POWER, kPowerRows, count_of(kPowerRows),
    wlan_thread_exit_common, true, 0, false, nullptr, 0, nullptr, 0,
};

constexpr wlan_thread_row_def kMemDpdRows[] = {own(ROW_MSG), own(ROW_EXIT), own(ROW_HB_DIRECT)};
constexpr wlan_thread_layout kMemDpdLayout = {
    "WLAN MEM_DPD0", WLAN_THREAD_MEM_DPD0, wlan_thread_dsr_wrapper_MEM_DPD, kMemDpdRows, count_of(kMemDpdRows),
    wlan_thread_exit_common, true, 0, false, nullptr, 0, nullptr, 0,
};

// A registered DSR slot.
struct wlan_thread_dsr_slot_fill {
  cmnos_dsr_fn fn;
  void* arg;
};

}  // namespace

WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_general;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_pdev[WLAN_THREAD_MACS];
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_power;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_coex;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_platform;
WLAN_BSS uint32_t g_wlan_thread_line_to_bit[WLAN_THREAD_IRQ_LINES];
WLAN_BSS wlan_thread_pa_link g_wlan_thread_pa_link;
const char g_wlan_thread_pa_driver[] = "/dev/zdm_wlan_intf";

// Registrations of the layers above: zero-initialised, so that the WLAN start
// after a restart (which clears this section) registers them again.
WLAN_BSS const wlan_thread_ce_ops* g_wlan_thread_ce_ops;
WLAN_BSS const wlan_thread_pd_ops* g_wlan_thread_pd_ops;
WLAN_BSS const wlan_thread_mac_irq_ops* g_wlan_thread_mac_irq_ops;
WLAN_BSS static wlan_thread_dsr_slot_fill wlan_thread_dsr_slots[WLAN_THREAD_DSR_SLOTS];
WLAN_BSS static void (*wlan_thread_cb_slots[WLAN_THREAD_CB_SLOTS])(void);

WLAN_BSS static cmnos_dsr_entry wlan_thread_dsr_tables[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static uint32_t wlan_thread_dsr_orders[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static wlan_real_dsr_entry wlan_thread_real_tables[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static cmnos_timer_expiry wlan_thread_pd_expiry;

// ---- registration -------------------------------------------------------------------------

void wlan_thread_dsr_register(wlan_thread_dsr_slot slot, cmnos_dsr_fn fn, void* arg) {
  A_ASSERT(slot < WLAN_THREAD_DSR_SLOTS);
  wlan_thread_dsr_slots[slot] = {fn, fn ? arg : nullptr};
}

void wlan_thread_callback_register(wlan_thread_cb_slot slot, void (*fn)(void)) {
  A_ASSERT(slot < WLAN_THREAD_CB_SLOTS);
  wlan_thread_cb_slots[slot] = fn;
}

void wlan_thread_ce_ops_register(const wlan_thread_ce_ops* ops) { g_wlan_thread_ce_ops = ops; }
void wlan_thread_pd_ops_register(const wlan_thread_pd_ops* ops) { g_wlan_thread_pd_ops = ops; }
void wlan_thread_mac_irq_ops_register(const wlan_thread_mac_irq_ops* ops) { g_wlan_thread_mac_irq_ops = ops; }

// A callback slot, run when filled.
static void wlan_thread_callback_run(wlan_thread_cb_slot slot) {
  if (wlan_thread_cb_slots[slot]) wlan_thread_cb_slots[slot]();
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
// whose slot the layers above did not fill is left out.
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

// One row per copy engine of the range whose owner flags have the row's
// owner bits (0xf0 pipes included), ascending.
static void wlan_thread_ce_rows(wlan_thread_build& b, const wlan_thread_row_def& r) {
  const cmnos_dsr_fn dsr = wlan_thread_dsr_slots[r.slot].fn;
  const cmnos_dsr_fn no_irq = wlan_thread_dsr_slots[WLAN_THREAD_SLOT_CE_ENGINE_DSR_NO_IRQ].fn;
  for (uint32_t ce = r.ce_first; ce <= r.ce_last; ++ce) {
    uint8_t f = wlan_thread_ce_owner_flags(ce);
    if (!(f & r.owner)) continue;
    cmnos_dsr_fn fn = ce == WLAN_THREAD_CE_DEMUX && f == WLAN_THREAD_CE_NO_IRQ && no_irq ? no_irq : dsr;
    wlan_thread_row(b, WLAN_THREAD_CE_LINE_BASE + ce, fn, (void*)(uintptr_t)ce);
  }
  A_ASSERT(b.count <= r.rows_max);
}

static void* wlan_thread_line_ctxt(uint32_t line) { return g_wlan_thread_irq_ctxt[line]; }

// Receive interrupt row of "WLAN BE": run again while the receive work asks.
static int wlan_thread_be_rx_dsr(void* ctx) {
  int r = wlan_thread_dsr_slots[WLAN_THREAD_SLOT_RX_INTR_WORK].fn(ctx);
  return r == (int)WLAN_THREAD_RX_AGAIN ? CMNOS_DSR_AGAIN : CMNOS_DSR_DONE;
}

static void wlan_thread_layout_row(wlan_thread_build& b, const wlan_thread_layout& l, const wlan_thread_row_def& r) {
  const wlan_thread_dsr_slot_fill& s = wlan_thread_dsr_slots[r.slot];
  switch (r.kind) {
    case ROW_SLOT:
      wlan_thread_row(b, r.bit, s.fn, s.arg);
      break;
    case ROW_SLOT_LINE:
      wlan_thread_row(b, r.bit, s.fn, wlan_thread_line_ctxt(r.line));
      break;
    case ROW_SLOT_PA:
      wlan_thread_row(b, r.bit, s.fn, &g_wlan_thread_pa_link);
      break;
    case ROW_RX:
      wlan_thread_row(b, r.bit, s.fn ? wlan_thread_be_rx_dsr : nullptr, wlan_thread_line_ctxt(r.line));
      break;
    case ROW_CE:
      wlan_thread_ce_rows(b, r);
      break;
    case ROW_TIMER0:
      wlan_thread_row(b, BIT_T0, cmnos_timer_dsr, (void*)(uintptr_t)0);
      break;
    case ROW_TIMER1:
      wlan_thread_row(b, BIT_T1, cmnos_timer_dsr, (void*)(uintptr_t)1);
      break;
    case ROW_MSG:
      wlan_thread_row(b, BIT_MSG, cmnos_thread_msg_dsr, b.self);
      break;
    case ROW_HB:
      wlan_thread_row(b, BIT_HB, cmnos_dog_hb_report, b.self);
      break;
    case ROW_HB_DIRECT:
      wlan_thread_row_direct(b, BIT_HB, cmnos_dog_hb_report, b.self);
      break;
    case ROW_EXIT:
      wlan_thread_row_direct(b, BIT_EXIT, cmnos_thread_exit_private, reinterpret_cast<void*>(l.exit_cb));
      break;
    case ROW_INTMUX: {
      void* mux = wlan_thread_line_ctxt(CMNOS_INTR_LINE_INTMUX);
      wlan_thread_row(b, CMNOS_INTR_LINE_INTMUX, cmnos_intmux_handler, mux ? mux : &g_cmnos_intmux);
      break;
    }
    default:
      A_ASSERT_FAIL();
  }
}

// Finds the thread's object and builds its tables from its layout.
static wlan_thread_build wlan_thread_build_begin(const wlan_thread_layout& l) {
  cmnos_thread_ctxt* self = cmnos_thread_find_by_name(l.name);
  A_ASSERT(self != nullptr);
  A_ASSERT(self->index == l.index);
  wlan_thread_build b = {self,
                         l.index,
                         l.wrapper,
                         wlan_thread_dsr_tables[l.index],
                         wlan_thread_dsr_orders[l.index],
                         wlan_thread_real_tables[l.index],
                         0,
                         0};
  for (uint32_t i = 0; i < l.row_count; ++i) wlan_thread_layout_row(b, l, l.rows[i]);
  return b;
}

// Descriptor and the rendezvous of cmnos_thread_init.
static void wlan_thread_build_end(wlan_thread_build& b, const wlan_thread_layout& l) {
  wlan_thread_desc* d = &g_wlan_thread_desc[b.index];
  d->dsr_count = b.count;
  d->dsr_order = b.order;
  d->dsr_table = b.table;
  d->real_dsr_count = b.real_count;
  d->real_dsr_table = b.real_count ? b.real : nullptr;
  d->thread = b.self;
  d->priority = cmnos_thread_cfg_priority(b.index);

  cmnos_thread_init_cfg cfg = {};
  if (l.takes_messages) {
    cfg.handlers = g_cmnos_thread_msg_handlers;
    cfg.handler_count = CMNOS_THREAD_MSG_ID_COUNT;
    cfg.xring_msgs = cmnos_thread_cfg_msg_count(b.index);
  }
  cfg.own_ring_bytes = cmnos_thread_cfg_own_ring_bytes(b.index);
  cmnos_thread_init(&cfg);
}

// Interrupt lines and direct handlers of the layout: the lines of the owned
// copy engines first (a 0xf0 pipe gets no binding, and on "WLAN BE" copy
// engine 6 of one gets the copy engines' direct handler), then the fixed
// lines, then the direct handlers.
static void wlan_thread_bind_lines(wlan_thread_build& b, const wlan_thread_layout& l) {
  for (uint32_t ce = 0; l.ce_bind_owner && ce < WLAN_THREAD_CE_COUNT; ++ce) {
    uint8_t f = wlan_thread_ce_owner_flags(ce);
    if (!(f & l.ce_bind_owner)) continue;
    const uint32_t line = WLAN_THREAD_CE_LINE_BASE + ce;
    if (f != WLAN_THREAD_CE_NO_IRQ) {
      cmnos_thread_irq_bind(line, b.self, line);
    } else if (l.ce_demux_direct && ce == WLAN_THREAD_CE_DEMUX) {
      cmnos_intr_direct_fn direct = wlan_thread_ce_no_irq_direct();
      if (direct) cmnos_intr_direct_set(line, direct);
    }
  }
  for (uint32_t i = 0; i < l.bind_count; ++i) cmnos_thread_irq_bind(l.binds[i].line, b.self, l.binds[i].bit);
  for (uint32_t i = 0; i < l.direct_count; ++i) cmnos_intr_direct_set(l.directs[i].line, l.directs[i].fn);
}

[[noreturn]] static void wlan_thread_loop(wlan_thread_build& b, bool notify) {
  cmnos_dog_hb_register(b.self);
  cmnos_thread_event_loop(b.table, b.order, b.count, notify ? wlan_thread_pre_wait_notify : wlan_thread_wait_notify_none,
                          notify ? wlan_thread_post_wake_notify : wlan_thread_wait_notify_none);
}

// The whole entry of a thread without set-up of its own.
[[noreturn]] static void wlan_thread_run(const wlan_thread_layout& l, bool notify) {
  wlan_thread_build b = wlan_thread_build_begin(l);
  wlan_thread_build_end(b, l);
  wlan_thread_bind_lines(b, l);
  wlan_thread_loop(b, notify);
}

// ---- exit callbacks ---------------------------------------------------------------------

static void wlan_thread_exit_common(void) { cmnos_dog_hb_deregister(cmnos_thread_self()); }

void wlan_thread_exit_rt(void) {
  wlan_thread_pd_lock();
  wlan_thread_pd_wakeup(WLAN_THREAD_PD_WAKE_MASK_START);
  wlan_thread_pd_wake_mask_set(WLAN_THREAD_PD_WAKE_MASK_EXIT);
  wlan_thread_pd_unlock();
  if (timer_type* t = wlan_thread_pd_timer()) timer_undef(t);
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

static void wlan_thread_exit_cxr(void) {
  wlan_thread_callback_run(WLAN_THREAD_CB_COEX_SOCK_RX_CLOSE);
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

static void wlan_thread_exit_cxt(void) {
  wlan_thread_callback_run(WLAN_THREAD_CB_COEX_SOCK_TX_CLOSE);
  cmnos_dog_hb_deregister(cmnos_thread_self());
}

// ---- signal object switch of "WLAN PA" ----------------------------------------------------

// Both steps of the switch store the new object first and carry the old
// object's bits over after: a sender that still raises on the old object
// later sees the new pointer and carries its bit over itself
// (cmnos_signal_raise_at), so no bit stays behind on an object that nobody
// waits on any more.

void cmnos_init_timer_object(cmnos_thread_ctxt* thread) {
  A_ASSERT(thread != nullptr);
  // The platform timers hand these descriptors to their expiry callback, so
  // pointing them at the active object redirects every timer, armed or not.
  tovu_anysignal_t* sig = __atomic_load_n(&thread->active_sig, __ATOMIC_ACQUIRE);
  __atomic_store_n(&thread->expiry[0].sig_obj, sig, __ATOMIC_SEQ_CST);
  __atomic_store_n(&thread->expiry[1].sig_obj, sig, __ATOMIC_SEQ_CST);
  // An expiry raised on the saved object between the two steps.
  cmnos_signal_carry(thread->saved_sig, sig);
}

void cmnos_copy_signal_ptr(cmnos_thread_ctxt* thread, tovu_anysignal_t* sig) {
  A_ASSERT(thread != nullptr && sig != nullptr);
  A_ASSERT(thread->saved_sig == nullptr);
  tovu_anysignal_t* own = thread->active_sig;
  thread->saved_sig = own;
  __atomic_store_n(&thread->active_sig, sig, __ATOMIC_SEQ_CST);
  // Bits senders raised on the own object up to now belong to the new one.
  cmnos_signal_carry(own, sig);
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
  if (timer_type* t = wlan_thread_pd_timer()) {
    wlan_thread_pd_expiry = {WLAN_THREAD_PD_BIT, self->active_sig};
    timer_def_osal(t, &timer_non_defer_group, TIMER_FUNC1_CB_TYPE, reinterpret_cast<void*>(&cmnos_timer_fire_signal),
                   (timer_cb_data_type)&wlan_thread_pd_expiry);
  }
  wlan_thread_pd_values_set(PD_VALUE_A, PD_VALUE_B, PD_VALUE_C);
  wlan_thread_pd_awake_timer_prepare();
  wlan_thread_pd_lock();
  wlan_thread_pd_wake_mask_set(WLAN_THREAD_PD_WAKE_MASK_START);
  wlan_thread_pd_unlock();
  wlan_thread_callback_run(WLAN_THREAD_CB_PLAT_START);
  wlan_thread_callback_run(WLAN_THREAD_CB_PKTLOG_START);
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) wlan_thread_callback_run(WLAN_THREAD_CB_HTC_START);
}

void wlan_thread_entry_rt(void) {
  wlan_thread_build b = wlan_thread_build_begin(kRtLayout);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(MSG_DBGLOG_SEND, wlan_log_send_msg_hdlr);
  wlan_thread_build_end(b, kRtLayout);
  wlan_thread_bind_lines(b, kRtLayout);
  wlan_thread_rt_setup(b.self);
  wlan_thread_loop(b, true);
}

// ---- "WLAN BE", "WLAN TAC0", "WLAN TAC1" ------------------------------------------------------------

void wlan_thread_entry_be(void) { wlan_thread_run(kBeLayout, true); }
void wlan_thread_entry_tac0(void) { wlan_thread_run(kTac0Layout, true); }
void wlan_thread_entry_tac1(void) { wlan_thread_run(kTac1Layout, true); }

// ---- "WLAN CXR", "WLAN CXT" ----------------------------------------------------------------------

void wlan_thread_entry_cxr(void) {
  wlan_thread_build b = wlan_thread_build_begin(kCxrLayout);
  wlan_thread_build_end(b, kCxrLayout);
  wlan_thread_callback_run(WLAN_THREAD_CB_COEX_SOCK_RX_INIT);
  cmnos_dog_hb_register(b.self);
  wlan_thread_cxr_event_loop();
}

void wlan_thread_entry_cxt(void) {
  wlan_thread_build b = wlan_thread_build_begin(kCxtLayout);
  wlan_thread_build_end(b, kCxtLayout);
  wlan_thread_callback_run(WLAN_THREAD_CB_COEX_SOCK_TX_INIT);
  wlan_thread_loop(b, false);
}

// ---- "WLAN PA" ------------------------------------------------------------------------------------

static void wlan_thread_pa_setup(cmnos_thread_ctxt* self) {
  wlan_thread_pa_link* link = &g_wlan_thread_pa_link;
  link->handle = TOVU_TDI_HANDLE_INVALID;
  link->id = WLAN_THREAD_PA_LINK_NONE;
  wlan_thread_callback_run(WLAN_THREAD_CB_PA_LINK_TIMERS_SETUP);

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
  void (*cb)(void) = wlan_thread_cb_slots[WLAN_THREAD_CB_PA_LINK_CALLBACK];
  if (!link->callback && cb) {
    link->callback = cb;
    ++link->callback_count;
  }
  cmnos_copy_signal_ptr(self, drv_sig);
  cmnos_init_timer_object(self);
}

void wlan_thread_entry_pa(void) {
  wlan_thread_build b = wlan_thread_build_begin(kPaLayout);
  wlan_thread_build_end(b, kPaLayout);
  wlan_thread_pa_setup(b.self);
  wlan_thread_loop(b, false);
}

// ---- "WLAN POWER", "WLAN MEM_DPD0" -------------------------------------------------------------

void wlan_thread_entry_power(void) { wlan_thread_run(kPowerLayout, true); }
void wlan_thread_entry_mem_dpd(void) { wlan_thread_run(kMemDpdLayout, true); }
