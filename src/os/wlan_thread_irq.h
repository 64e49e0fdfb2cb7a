// Interrupt-line contexts of the WLAN threads and the direct interrupt
// handlers that run in interrupt context.
#pragma once
#include <stdint.h>

#include "os/cmnos_intr.h"

// Context word of each interrupt line (null until set).
extern void* g_wlan_thread_irq_ctxt[CMNOS_INTR_LINES];

// Stores the context of a line (asserts above 35). A non-null context of a
// line with a mapped signal bit becomes the argument of every real-DSR row,
// in all nine threads, whose bit is that bit; when no real-DSR row has the
// bit, of every DSR-table row that has it.
void wlan_thread_irq_ctxt_set(uint32_t line, void* context);
