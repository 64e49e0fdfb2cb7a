// The nine WLAN threads' entry functions and thread-level shared objects.
//
// Each entry function registers the thread's message handlers, calls
// cmnos_thread_init (which returns when all nine threads got there),
// registers the watchdog heartbeat and runs the common event loop.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"

enum : uint32_t {
  WLAN_THREAD_IRQ_LINES = 36,
  WLAN_THREAD_NO_BIT = 0xffffffff,
  WLAN_THREAD_MACS = 2,
};

// Two-party barriers, created by cmnos_threads_create.
extern cmnos_barrier_t g_wlan_thread_barrier_general;
extern cmnos_barrier_t g_wlan_thread_barrier_pdev[WLAN_THREAD_MACS];
extern cmnos_barrier_t g_wlan_thread_barrier_power;
extern cmnos_barrier_t g_wlan_thread_barrier_coex;
extern cmnos_barrier_t g_wlan_thread_barrier_platform;

// Interrupt line -> signal bit map (WLAN_THREAD_NO_BIT: none).
extern uint32_t g_wlan_thread_line_to_bit[WLAN_THREAD_IRQ_LINES];
// Fills the line-to-bit map with the thread layer's fixed bindings.
void wlan_thread_line_map_fill(void);

// Entry functions; none returns.
void wlan_thread_entry_rt(void);
void wlan_thread_entry_be(void);
void wlan_thread_entry_tac0(void);
void wlan_thread_entry_tac1(void);
void wlan_thread_entry_cxr(void);
void wlan_thread_entry_cxt(void);
void wlan_thread_entry_pa(void);
void wlan_thread_entry_power(void);
void wlan_thread_entry_mem_dpd(void);
