// MAC debug dumps and test-bus captures: register segments of the MAC
// blocks, the clock controller, the common blocks, the bus fabric and the
// tracer copied into the dump buffers of whal_init; the MAC blocks' test
// buses captured select by select into the rows of whal_debug_tbus_table;
// the MAC hardware trace memory read out; memory regions copied. These run
// from crash callbacks and hang recovery and read the registers directly,
// without the power-domain guard: the crash dumps test the power bits
// themselves, the other callers run only while the MAC is powered.
#pragma once
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_DEBUG_TRACE_WORDS = 4096,       // capacity of the trace capture buffer
  WHAL_DEBUG_TRACE_IDLE_POLLS = 200,   // polls of the trace flush, 5 us apart
  WHAL_DEBUG_TRACE_IDLE_POLL_US = 5,
};
// Which of whal_debug_dump_buffers holds what.
enum : uint32_t {
  WHAL_DEBUG_BUF_MAC = 0,      // 17 MAC segments per MAC, 6400 bytes per MAC
  WHAL_DEBUG_BUF_CLK = 1,      // 26 clock-controller and common segments
  WHAL_DEBUG_BUF_AHB = 2,      // 23 bus-fabric segments
  WHAL_DEBUG_BUF_REGION = 3,   // memory regions 4 to 7: buffers 3 to 6
  WHAL_DEBUG_BUF_TRACE = 7,    // the MAC trace capture
  WHAL_DEBUG_BUF_TRC = 8,      // the tracer's registers
};
enum : uint32_t { WHAL_DEBUG_MAC_BUF_STRIDE = 6400 };

// Words in the trace capture buffer after the last dump, and whether words
// were dropped because it was full.
extern uint32_t whal_debug_trace_words;
extern uint32_t whal_debug_trace_overflow;

void whal_debug_crash_dump(void);
void whal_debug_dump_reg_segments(void);
void whal_debug_dump_ahb_segments(void);
void whal_debug_dump_trc_segments(void);
// Capture rows 1, 2, 3, 7 and 8 for MAC `mac`; each returns the bytes
// captured (0 for a MAC id without a handle).
uint32_t whal_debug_txpcu_tracer_log(uint32_t mac, uint32_t log);
uint32_t whal_debug_pdg_tracer_log(uint32_t mac, uint32_t log);
uint32_t whal_debug_crypto_tracer_log(uint32_t mac, uint32_t log);
uint32_t whal_debug_rxdma_tracer_log(uint32_t mac, uint32_t log);
uint32_t whal_debug_txdma_tracer_log(uint32_t mac, uint32_t log);
void whal_debug_tbus_row0_dump(uint32_t mac);
void whal_debug_testbus_row9_dump(uint32_t mac);
void whal_debug_testbus_pmm_capture(void);
// `mac` is 1 for MAC 0 and 2 for MAC 1.
void whal_debug_testbus_pmm_dump(uint32_t mac);
void whal_debug_mac_trace_dump(uint32_t quiet);
void whal_debug_copy_mem_regions(void);
