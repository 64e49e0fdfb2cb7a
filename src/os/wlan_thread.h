// The nine WLAN threads: entry functions, DSR tables, interrupt bindings,
// message registrations, barriers and exit callbacks.
//
// Each entry function finds its own object, builds its DSR table (in service
// order), its real-DSR table and its descriptor, registers its message
// handlers, calls cmnos_thread_init (which returns when all nine threads got
// there), binds its interrupt lines and installs its direct interrupt
// handlers, runs its own set-up, registers the watchdog heartbeat and enters
// its event loop.
//
// Much of what the threads serve belongs to layers above the OS layer (copy
// engines, lower MAC, power domain, coexistence, host interface, platform).
// Those layers hand their DSRs, handlers and set-up calls to the threads
// through wlan_thread_hooks_attach before cmnos_threads_create; a DSR row
// whose function is not supplied is left out of its table, a set-up call not
// supplied is skipped.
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
  WLAN_THREAD_DRIVER_MODE_CAL = 5,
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

// ---- hooks of the layers above ---------------------------------------------------
// A message registration a higher layer asks a thread entry to make: one of
// the two handler kinds.
struct wlan_thread_msg_reg {
  uint32_t id;
  cmnos_thread_msg_dval_fn dval;
  cmnos_thread_msg_buf_fn buf;
};

struct wlan_thread_hooks {
  // Copy engines: owner flags from the host's service-to-pipe map (null: no
  // engine owned), the per-engine DSR (argument: the engine number), its
  // variant for copy engine 6 of a 0xf0 pipe, and the direct handler "WLAN
  // BE" installs on line 14 for such a pipe.
  uint8_t (*ce_owner_flags)(uint32_t ce);
  cmnos_dsr_fn ce_engine_dsr;
  cmnos_dsr_fn ce_engine_dsr_no_irq;
  cmnos_intr_direct_fn ce_no_irq_direct;
  // Lower MAC: transmit completion status ("WLAN RT", "WLAN BE" bits 0 and 2),
  // the interrupt DSR of lines 6 and 7 and of line 24 ("WLAN RT"), receive
  // interrupt work ("WLAN BE" bits 4, 5; WLAN_THREAD_RX_AGAIN: run again),
  // transmit completion work and the MTU back-off expiry DSR of each MAC
  // ("WLAN TAC0", "WLAN TAC1").
  cmnos_dsr_fn tx_compl_status;
  cmnos_dsr_fn mac_intr_dsr;
  cmnos_dsr_fn mac_line24_dsr;
  int (*rx_intr_work)(void* ctx);
  cmnos_dsr_fn tx_compl_work;
  cmnos_dsr_fn mtu_bkoff_dsr;
  // MAC interrupt status used by the direct handler of lines 6 and 7.
  uint32_t (*mtu_bkoff_pending)(uint32_t mac);
  void (*mtu_bkoff_clear)(uint32_t mac);
  void (*mtu_bkoff_record)(uint32_t mac);
  int (*settle_wait)(void);  // non-zero: the platform asks for a 1-microsecond wait after the clear
  // Core power domain: register reachability, the awake time-out DSR (bit 31)
  // and the SR wake-up DSR (bit 21) of "WLAN RT", the domain's mutex, wake-up
  // interrupt mask word and its write, the wake-up routine, the three start
  // values, its platform timer and awake time-out timer set-up, the wake-up
  // status read and the callbacks for status bits 1, 6, 7 and 8.
  int (*reg_access_allowed)(void);
  cmnos_dsr_fn css_awake_timeout;
  cmnos_dsr_fn sr_wakeup_dsr;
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
  // Platform: the WLAN-service server's DSR ("WLAN RT" bit 22), the start
  // hook, the driver mode.
  cmnos_dsr_fn wls_dsr;
  void (*plat_start)(void);
  uint32_t (*driver_mode)(void);
  // Host interface: packet log start (when not started) and HTC start.
  void (*pktlog_start)(void);
  void (*htc_start)(void);
  // Coexistence: socket receive side ("WLAN CXR") and send side ("WLAN
  // CXT") set-up and close; the PA-mute link's timers, its two DSRs (bits 1
  // and 3 of "WLAN PA") and the link callback installed on a successful open.
  void (*coex_sock_rx_init)(void);
  void (*coex_sock_tx_init)(void);
  void (*coex_sock_rx_close)(void);
  void (*coex_sock_tx_close)(void);
  void (*pa_link_timers_setup)(void);
  cmnos_dsr_fn pa_link_dsr1;
  cmnos_dsr_fn pa_link_dsr3;
  void (*pa_link_callback)(void);
  // Message handlers each thread entry registers (per thread index).
  const wlan_thread_msg_reg* msgs[CMNOS_THREAD_COUNT];
  uint32_t msg_count[CMNOS_THREAD_COUNT];
};

// Installs the hooks (copied) for the next cmnos_threads_create; null clears them.
void wlan_thread_hooks_attach(const wlan_thread_hooks* hooks);
extern wlan_thread_hooks g_wlan_thread_hooks;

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
