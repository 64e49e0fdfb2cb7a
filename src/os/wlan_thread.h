// The nine WLAN threads: entry functions, DSR tables, interrupt bindings,
// message registrations, barriers and exit callbacks.
//
// Each entry function finds its own object, builds its DSR table (in service
// order), its real-DSR table and its descriptor from its layout, meets the
// others in cmnos_thread_init (which returns when all nine threads got
// there), binds its interrupt lines and installs its direct interrupt
// handlers, runs its own set-up, registers the watchdog heartbeat and enters
// its event loop.
//
// Much of what the threads serve belongs to layers above the OS layer (copy
// engines, lower MAC, power domain, coexistence, host interface, platform).
// This layer names none of their functions. Each thread's layout (signal
// bits, interrupt lines, order of rows) is a constant table here whose rows
// name slots (wlan_thread_dsr_slot); set-up and exit calls are callback
// slots (wlan_thread_cb_slot); the data and status calls the threads need of
// the power domain, the lower MAC and the copy engines are one small
// operation record per owner, each operation reached through one inline
// wrapper below that says what happens while nobody registered. Each owner
// fills its slots and registers its record from its own init, which the
// WLAN start sequence calls before cmnos_threads_create; the registrations
// lie in the zero-initialised data, so the start after a WLAN restart makes
// them again. A row whose slot nobody filled is left out of its table, a
// callback nobody registered is skipped. Message handlers are registered
// with the message layer (os/cmnos_thread_msg.h) by their owners.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "plat_timer.h"
#include "tovu.h"
#include "tovu_tdi.h"

enum : uint32_t {
  WLAN_THREAD_IRQ_LINES = CMNOS_INTR_LINES,
  WLAN_THREAD_NO_BIT = 0xffffffff,
  WLAN_THREAD_MACS = 2,
  WLAN_THREAD_CE_COUNT = 12,
  WLAN_THREAD_CE_LINE_BASE = 8,         // copy engine k: line 8 + k, signal bit 8 + k
  WLAN_THREAD_CE_OWNER_BE = 0x10,       // owner flag bits of a copy engine
  WLAN_THREAD_CE_OWNER_RT = 0x20,
  WLAN_THREAD_CE_OWNER_TAC = 0x40,
  WLAN_THREAD_CE_OWNER_POWER = 0x80,    // copy engine 11 only
  WLAN_THREAD_CE_NO_IRQ = 0xf0,         // a pipe no thread takes interrupts for
  WLAN_THREAD_CE_DEMUX = 6,             // the copy engine with the 0xf0-pipe variant
  WLAN_THREAD_DSR_ROWS_MAX = 40,
  WLAN_THREAD_RT_ROWS_BEFORE_LAST6 = 26,
  WLAN_THREAD_ROWS_BEFORE_LAST4 = 28,   // "WLAN BE", "WLAN TAC0", "WLAN TAC1"
  WLAN_THREAD_RX_AGAIN = 24,            // receive work result: run the row again
  WLAN_THREAD_PD_WAKE_MASK_START = 0x7ff,
  WLAN_THREAD_PD_WAKE_MASK_EXIT = 3,
  WLAN_THREAD_PD_BIT = 31,              // "WLAN RT": power-domain platform timer
  WLAN_THREAD_SR_WAKE_BIT = 21,         // "WLAN RT": SR wake-up DSR
  WLAN_THREAD_SR_ABORT_STATUS = 0x400,  // wake-up status bit 10: bus abort
  WLAN_THREAD_SR_ABORT_INUM = 613,
  WLAN_THREAD_PD_CALLBACKS = 4,         // for wake-up status bits 1, 6, 7, 8
  WLAN_THREAD_PA_LINK_NONE = 0xffff,
};

// ---- barriers -----------------------------------------------------------------
// Two-party barriers, created by cmnos_threads_create.
extern cmnos_barrier_t g_wlan_thread_barrier_general;
extern cmnos_barrier_t g_wlan_thread_barrier_pdev[WLAN_THREAD_MACS];
extern cmnos_barrier_t g_wlan_thread_barrier_power;
extern cmnos_barrier_t g_wlan_thread_barrier_coex;
extern cmnos_barrier_t g_wlan_thread_barrier_platform;
void _wlan_thread_barrier_wait_pair(void);
void _wlan_thread_barrier_pdev_wait_pair(uint32_t mac);  // asserts above 1
void _wlan_thread_barrier_power_wait_pair(void);
void _wlan_thread_barrier_coex_wait_pair(void);

// ---- interrupt line -> signal bit ---------------------------------------------
extern uint32_t g_wlan_thread_line_to_bit[WLAN_THREAD_IRQ_LINES];
// Fills the line-to-bit map with the thread layer's fixed bindings.
void wlan_thread_line_map_fill(void);

// ---- slots the layers above fill ---------------------------------------------------
// DSR slots. A thread's layout names a slot at every row that serves it; one
// registration fills every row, in every thread, that names the slot (copy
// engine rows: one per owned engine). A slot nobody filled is left out of
// the tables.
enum wlan_thread_dsr_slot : uint32_t {
  // Copy engines: the per-engine DSR (argument: the engine number) and its
  // variant for copy engine 6 of a 0xf0 pipe.
  WLAN_THREAD_SLOT_CE_ENGINE_DSR,
  WLAN_THREAD_SLOT_CE_ENGINE_DSR_NO_IRQ,
  // Lower MAC: transmit completion status ("WLAN RT", "WLAN BE" bits 0 and
  // 2), the interrupt DSR of lines 6 and 7 and of line 24 ("WLAN RT"),
  // receive interrupt work ("WLAN BE" bits 4 and 5; it returns
  // WLAN_THREAD_RX_AGAIN to run again), transmit completion work and the MTU
  // back-off expiry DSR of each MAC ("WLAN TAC0", "WLAN TAC1"). Argument:
  // the context of the row's interrupt line.
  WLAN_THREAD_SLOT_TX_COMPL_STATUS,
  WLAN_THREAD_SLOT_MAC_INTR_DSR,
  WLAN_THREAD_SLOT_MAC_LINE24_DSR,
  WLAN_THREAD_SLOT_RX_INTR_WORK,
  WLAN_THREAD_SLOT_TX_COMPL_WORK,
  WLAN_THREAD_SLOT_MTU_BKOFF_DSR,
  // Core power domain: the awake time-out DSR (bit 31) and the SR wake-up
  // DSR (bit 21) of "WLAN RT". Argument: the one registered.
  WLAN_THREAD_SLOT_PD_AWAKE_TIMEOUT,
  WLAN_THREAD_SLOT_SR_WAKEUP_DSR,
  // Platform: the WLAN-service server's DSR ("WLAN RT" bit 22). Argument:
  // the one registered.
  WLAN_THREAD_SLOT_WLS_DSR,
  // PA-mute link: the DSRs of bits 1 and 3 of "WLAN PA". Argument: the link
  // record (g_wlan_thread_pa_link).
  WLAN_THREAD_SLOT_PA_LINK_DSR1,
  WLAN_THREAD_SLOT_PA_LINK_DSR3,
  WLAN_THREAD_DSR_SLOTS,
};

// Set-up and exit callbacks the threads make. Nothing registered: skipped.
enum wlan_thread_cb_slot : uint32_t {
  WLAN_THREAD_CB_PLAT_START,           // platform: "WLAN RT" set-up
  WLAN_THREAD_CB_PKTLOG_START,         // packet log: "WLAN RT" set-up
  WLAN_THREAD_CB_HTC_START,            // HTC: "WLAN RT" set-up, not in cold-boot calibration
  WLAN_THREAD_CB_COEX_SOCK_RX_INIT,    // coexistence socket, receive side: "WLAN CXR" set-up
  WLAN_THREAD_CB_COEX_SOCK_TX_INIT,    // send side: "WLAN CXT" set-up
  WLAN_THREAD_CB_COEX_SOCK_RX_CLOSE,   // "WLAN CXR" exit
  WLAN_THREAD_CB_COEX_SOCK_TX_CLOSE,   // "WLAN CXT" exit
  WLAN_THREAD_CB_PA_LINK_TIMERS_SETUP, // PA-mute link: "WLAN PA" set-up, before the driver opens
  WLAN_THREAD_CB_PA_LINK_CALLBACK,     // installed as the link callback on a successful open
  WLAN_THREAD_CB_SLOTS,
};

// Fills `slot` with `fn` (argument `arg` where the slot's rows take the
// registered one); a later registration replaces it, null empties it. The
// tables take it at the next cmnos_threads_create. Asserts on a slot out of
// range.
void wlan_thread_dsr_register(wlan_thread_dsr_slot slot, cmnos_dsr_fn fn, void* arg);
// Fills a callback slot the same way.
void wlan_thread_callback_register(wlan_thread_cb_slot slot, void (*fn)(void));

// Copy engines: the owner flags of each engine (from the host's
// service-to-pipe map) and the direct handler "WLAN BE" installs on line 14
// for a 0xf0 pipe. Registered by the copy engines.
struct wlan_thread_ce_ops {
  uint8_t (*owner_flags)(uint32_t ce);
  cmnos_intr_direct_fn no_irq_direct;
};

// Core power domain: register reachability, the domain's mutex, wake-up
// interrupt mask word and its write, the wake-up routine, the three start
// values, its platform timer (bit 31 of "WLAN RT") and awake time-out timer
// set-up, the wake-up status read and its interrupt count, and the callbacks
// for wake-up status bits 1, 6, 7 and 8. Registered by the power domain.
struct wlan_thread_pd_ops {
  int (*reg_access_allowed)(void);
  cmnos_rmutex_t* pd_mutex;
  uint32_t* pd_wake_mask;
  void (*pd_wake_mask_write)(uint32_t mask);
  void (*pd_wakeup)(uint32_t bits);
  void (*pd_values_set)(uint32_t a, uint32_t b, uint32_t c);
  timer_type* pd_timer;
  void (*pd_awake_timer_prepare)(void);
  uint32_t (*pd_wake_status_read)(void);
  uint32_t* pd_wake_irq_count;
  void (*pd_callback[WLAN_THREAD_PD_CALLBACKS])(uint32_t code);
};

// Lower MAC: the interrupt status the direct handler of lines 6 and 7 reads
// and clears. Registered by the lower MAC.
struct wlan_thread_mac_irq_ops {
  uint32_t (*mtu_bkoff_pending)(uint32_t mac);
  void (*mtu_bkoff_clear)(uint32_t mac);
  void (*mtu_bkoff_record)(uint32_t mac);
  int (*settle_wait)(void);  // non-zero: a 1-microsecond wait after the clear
};

// Register an owner's record (kept, not copied); null clears it.
void wlan_thread_ce_ops_register(const wlan_thread_ce_ops* ops);
void wlan_thread_pd_ops_register(const wlan_thread_pd_ops* ops);
void wlan_thread_mac_irq_ops_register(const wlan_thread_mac_irq_ops* ops);
extern const wlan_thread_ce_ops* g_wlan_thread_ce_ops;
extern const wlan_thread_pd_ops* g_wlan_thread_pd_ops;
extern const wlan_thread_mac_irq_ops* g_wlan_thread_mac_irq_ops;

// Nothing registered: no engine is owned (no copy-engine rows or bindings).
inline uint8_t wlan_thread_ce_owner_flags(uint32_t ce) {
  const wlan_thread_ce_ops* o = g_wlan_thread_ce_ops;
  return o && o->owner_flags ? o->owner_flags(ce) : 0;
}
// Nothing registered: null (the line of a 0xf0 pipe gets no direct handler).
inline cmnos_intr_direct_fn wlan_thread_ce_no_irq_direct(void) {
  const wlan_thread_ce_ops* o = g_wlan_thread_ce_ops;
  return o ? o->no_irq_direct : nullptr;
}

// Nothing registered: registers reachable.
inline bool wlan_thread_pd_reg_access_allowed(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  return !o || !o->reg_access_allowed || o->reg_access_allowed() != 0;
}
// Nothing registered: no lock taken.
inline void wlan_thread_pd_lock(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_mutex) cmnos_rmutex_lock(o->pd_mutex);
}
inline void wlan_thread_pd_unlock(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_mutex) cmnos_rmutex_unlock(o->pd_mutex);
}
// Stores the wake-up interrupt mask and writes it. Nothing registered:
// neither (each part runs when its member is there).
inline void wlan_thread_pd_wake_mask_set(uint32_t mask) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (!o) return;
  if (o->pd_wake_mask) *o->pd_wake_mask = mask;
  if (o->pd_wake_mask_write) o->pd_wake_mask_write(mask);
}
// Clears `bits` in the stored mask and writes the result. Nothing
// registered, or no mask word: nothing.
inline void wlan_thread_pd_wake_mask_clear(uint32_t bits) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (!o || !o->pd_wake_mask) return;
  *o->pd_wake_mask &= ~bits;
  if (o->pd_wake_mask_write) o->pd_wake_mask_write(*o->pd_wake_mask);
}
// Nothing registered: no wake-up.
inline void wlan_thread_pd_wakeup(uint32_t bits) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_wakeup) o->pd_wakeup(bits);
}
// Nothing registered: no values set.
inline void wlan_thread_pd_values_set(uint32_t a, uint32_t b, uint32_t c) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_values_set) o->pd_values_set(a, b, c);
}
// Nothing registered: null (no platform timer is defined, bit 31 is never raised).
inline timer_type* wlan_thread_pd_timer(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  return o ? o->pd_timer : nullptr;
}
// Nothing registered: no awake time-out timer.
inline void wlan_thread_pd_awake_timer_prepare(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_awake_timer_prepare) o->pd_awake_timer_prepare();
}
// Nothing registered: status 0 (nothing to serve).
inline uint32_t wlan_thread_pd_wake_status_read(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  return o && o->pd_wake_status_read ? o->pd_wake_status_read() : 0;
}
// Nothing registered: not counted.
inline void wlan_thread_pd_wake_irq_count_inc(void) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && o->pd_wake_irq_count) ++*o->pd_wake_irq_count;
}
// Callback `i` (0..3) with `code`. Nothing registered: not called.
inline void wlan_thread_pd_callback(uint32_t i, uint32_t code) {
  const wlan_thread_pd_ops* o = g_wlan_thread_pd_ops;
  if (o && i < WLAN_THREAD_PD_CALLBACKS && o->pd_callback[i]) o->pd_callback[i](code);
}

// Nothing registered: no back-off pending (only "WLAN RT" is raised).
inline uint32_t wlan_thread_mac_mtu_bkoff_pending(uint32_t mac) {
  const wlan_thread_mac_irq_ops* o = g_wlan_thread_mac_irq_ops;
  return o && o->mtu_bkoff_pending ? o->mtu_bkoff_pending(mac) : 0;
}
// Nothing registered: nothing cleared.
inline void wlan_thread_mac_mtu_bkoff_clear(uint32_t mac) {
  const wlan_thread_mac_irq_ops* o = g_wlan_thread_mac_irq_ops;
  if (o && o->mtu_bkoff_clear) o->mtu_bkoff_clear(mac);
}
// Nothing registered: nothing recorded.
inline void wlan_thread_mac_mtu_bkoff_record(uint32_t mac) {
  const wlan_thread_mac_irq_ops* o = g_wlan_thread_mac_irq_ops;
  if (o && o->mtu_bkoff_record) o->mtu_bkoff_record(mac);
}
// Nothing registered: no wait after the clear.
inline bool wlan_thread_mac_settle_wait(void) {
  const wlan_thread_mac_irq_ops* o = g_wlan_thread_mac_irq_ops;
  return o && o->settle_wait && o->settle_wait() != 0;
}

// ---- "WLAN PA" and the PA-mute driver ------------------------------------------------
struct wlan_thread_pa_link {
  tovu_tdi_handle_t handle;   // -1 while the driver is not open
  uint16_t id;                // 0xffff while none
  void (*callback)(void);     // the link callback, installed once on a successful open
  uint32_t callback_count;
};
extern wlan_thread_pa_link g_wlan_thread_pa_link;
extern const char g_wlan_thread_pa_driver[];  // "/dev/zdm_wlan_intf"

// Makes `sig` the thread's active signal object; the own object becomes the
// saved one (asserts when one is saved already). Bits raised on the own
// object before the switch are carried over to `sig`.
void cmnos_copy_signal_ptr(cmnos_thread_ctxt* thread, tovu_anysignal_t* sig);
// Redefines the thread's platform timers on its active signal object.
void cmnos_init_timer_object(cmnos_thread_ctxt* thread);
// Exit callback of "WLAN PA": gives the own signal object back, closes the
// driver, clears the link callback and its count, deregisters the heartbeat.
void cmnos_thread_restore_signal_hub(void);

// ---- entry functions, direct handlers, exit callbacks -----------------------------
void wlan_thread_entry_rt(void);
void wlan_thread_entry_be(void);
void wlan_thread_entry_tac0(void);
void wlan_thread_entry_tac1(void);
void wlan_thread_entry_cxr(void);
void wlan_thread_entry_cxt(void);
void wlan_thread_entry_pa(void);
void wlan_thread_entry_power(void);
void wlan_thread_entry_mem_dpd(void);

void wlan_thread_irq_misc(uint32_t line, uint32_t arg);        // lines 6 and 7
void wlan_thread_irq_sr_wakeup(uint32_t line, uint32_t arg);   // line 25
void wlan_thread_irq_mpm_wakeup(uint32_t line, uint32_t arg);  // line 26
uint32_t wlan_thread_irq_misc_count(uint32_t line);
uint32_t wlan_thread_irq_mpm_count(void);

void wlan_thread_exit_rt(void);
