// Interrupts and DSR binding of the OS layer.
//
// The platform's interrupt controller calls one common handler for each of
// 36 numbered interrupt lines. In interrupt context that handler only raises
// the signal bit that a WLAN thread bound to the line (the work then runs as
// that thread's DSR), or calls the line's short direct handler; a line that
// fires before any thread bound it stays pending and is delivered when it is
// bound. Line 20 is the interrupt multiplexer gathering up to 64 sources of
// the WLAN hardware; its DSR calls the handler attached to each set source.
//
// Line and multiplexer ids: 0 to 35 name a line; an id above 0xffffff names a
// multiplexer source (bits 0-7 the source, bits 8-15 the multiplexer's line,
// bits 16-23 zero, bits 24-31 any non-zero value); ids in between are
// invalid and assert.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "tovu.h"

enum : uint32_t {
  CMNOS_INTR_LINES = 36,
  CMNOS_INTR_LINES_ALL = CMNOS_INTR_LINES,
  CMNOS_INTR_LINE_INTMUX = 20,
  CMNOS_INTR_MUX_ID_MIN = 0x01000000,      // ids above 0xffffff name multiplexer sources
  CMNOS_INTR_MUX_ID_RSVD_MASK = 0x00ff0000, // bits 16-23 of a multiplexer id must be zero
  CMNOS_INTMUX_SOURCES = 64,
  CMNOS_INTMUX_STATUS_SOURCES = 40,         // the status registers hold sources 0-39
  CMNOS_INTR_TRIGGER_BAD_BIT = 0x8,         // a trigger code with bit 3 asserts
  CMNOS_INTR_CTRL_DEVICE_ID = 0x02000004,
  CMNOS_INTR_CTRL_VERSION = 0x00010002,
  CMNOS_INTR_SOC_CHECKS = 8,
};

// Interrupt multiplexer registers (window offsets; "lo" sources 0-31, "hi" 32-63).
enum : uint32_t {
  CMNOS_INTMUX_UNMASK_LO = 0x2f00b0,
  CMNOS_INTMUX_UNMASK_HI = 0x2f00b4,
  CMNOS_INTMUX_MASK_LO = 0x2f00b8,
  CMNOS_INTMUX_MASK_HI = 0x2f00bc,
  CMNOS_INTMUX_CLEAR_LO = 0x2f00c0,
  CMNOS_INTMUX_CLEAR_HI = 0x2f00c4,
  CMNOS_INTMUX_STATUS_LO = 0x2f00c8,
  CMNOS_INTMUX_STATUS_HI = 0x2f00cc,  // sources 32-39 in the low 8 bits
  CMNOS_INTMUX_STATUS_HI_BITS = 0xff,
};

constexpr bool cmnos_intr_is_mux_id(uint32_t id) { return id >= CMNOS_INTR_MUX_ID_MIN; }
constexpr uint32_t cmnos_intr_mux_source(uint32_t id) { return id & 0xffu; }
constexpr uint32_t cmnos_intr_mux_line(uint32_t id) { return (id >> 8) & 0xffu; }
// The multiplexer id of a source on the multiplexer's line.
constexpr uint32_t cmnos_intmux_id(uint32_t source, uint32_t line = CMNOS_INTR_LINE_INTMUX) {
  return CMNOS_INTR_MUX_ID_MIN | (line & 0xffu) << 8 | (source & 0xffu);
}

// A line's direct handler, run in interrupt context with (line, 0).
typedef void (*cmnos_intr_direct_fn)(uint32_t line, uint32_t arg);

// Line record, one per line, zero at start.
struct cmnos_intr_line_rec {
  tovu_anysignal_t* sig;   // null until bound
  uint32_t bit;
  uint32_t pending;        // fired while neither bound nor served by a direct handler
  cmnos_intr_direct_fn direct;
  // Serialises the interrupt's look at the record with a bind or a direct
  // handler installation, so a pending interrupt is neither lost nor raised
  // on a stale binding.
  volatile uint32_t guard;
};

// Interrupt controller context of a line: its position in the array tells
// the common handler which line fired.
struct cmnos_intr_ctrl_ctxt {
  uint32_t line;
};

// Interrupt multiplexer context.
struct cmnos_intmux_ctxt {
  cmnos_rmutex_t mutex;
  uint64_t enabled;
  cmnos_dsr_fn handler[CMNOS_INTMUX_SOURCES];
  void* arg[CMNOS_INTMUX_SOURCES];
};

extern cmnos_intmux_ctxt g_cmnos_intmux;

// ---- set-up ------------------------------------------------------------------
// Creates the mask mutex, attaches the interrupt controller (asserts when it
// cannot be attached), zeroes the controller contexts, creates the
// multiplexer mutex.
void cmnos_intr_infra_init(void);
// Platform initialisation: infrastructure, then the common handler attached
// and unmasked on lines 0-3, 8-19, 22, 20, 25, 24; then line 26 unless one of
// the installed SoC checks matches. Returns 0, or the first matching check's
// non-zero result.
int cmnos_intr_init(void);
// The SoC checks that keep line 26 detached (at most 8; the platform installs
// them before cmnos_intr_init). Each returns non-zero when its SoC matches.
typedef uint32_t (*cmnos_intr_soc_check_fn)(void);
void cmnos_intr_soc_checks_set(const cmnos_intr_soc_check_fn* checks, uint32_t count);

// ---- lines at the controller ------------------------------------------------------
// Attaches (unregister 0) or detaches (unregister 1) the common handler of a
// line and sets the line's DSR context; nothing for a multiplexer id; asserts
// for an id 36 to 0xffffff.
void cmnos_isr_attach(uint32_t line, uint32_t unregister, void* context);
void cmnos_register_isr(uint32_t line);
void cmnos_unregister_isr(uint32_t line);
// The controller's handler: computes the line from the context's position.
void* cmnos_intr_invoke_isr(void* ctrl_ctxt);
// The common handler (interrupt context).
void cmnos_thread_irq(uint32_t line);

// ---- binding ---------------------------------------------------------------------------
// Binds a line to a thread's signal bit; a pending line is raised at once.
void cmnos_thread_irq_bind(uint32_t line, cmnos_thread_ctxt* thread, uint32_t bit);
// Installs (or, with null, removes) a line's direct handler; a line pending
// at that moment is handled at once, its pending flag cleared first.
void cmnos_intr_direct_set(uint32_t line, cmnos_intr_direct_fn fn);
// For a line: makes `arg` the context of the DSR bound to the line (the
// handler is not used). For a multiplexer id with a handler: attaches the
// handler to the source and enables it. A multiplexer id without a handler
// is logged.
void cmnos_dsr_attach(uint32_t id, cmnos_dsr_fn handler, void* arg);

// ---- masks -------------------------------------------------------------------------------
void cmnos_intr_mask_inum(uint32_t id);
void cmnos_intr_unmask_inum(uint32_t id);
void cmnos_intr_lock(void);
void cmnos_intr_restore(void);
void cmnos_intmux_intr_mask(uint32_t id);
void cmnos_intmux_intr_unmask(uint32_t id);
// The DSR of the multiplexer's line: 1 when a source handler ran, else 0.
int cmnos_intmux_handler(void* intmux_ctxt);

// ---- state for tests and crash dumps -------------------------------------------------------
const cmnos_intr_line_rec* cmnos_intr_line(uint32_t line);
uint32_t cmnos_intr_count(uint32_t line);
uint64_t cmnos_intr_sw_enable_mask(void);
// The platform interrupt number of a line (0: absent) and its trigger code.
uint32_t cmnos_intr_line_inum(uint32_t line);
uint32_t cmnos_intr_line_trigger(uint32_t line);
// The line recorded for (thread index, bit) by a bind, or 0xffffffff.
uint32_t cmnos_intr_line_of(uint32_t thread_index, uint32_t bit);
