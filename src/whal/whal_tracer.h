// The MAC hardware tracer: a capture engine with its own register block and
// trace memory. It records either events selected in the MAC blocks (event
// capture) or the signals of the MAC blocks' test buses (test-bus capture),
// from a programmable trigger on. Software writes its own event codes into a
// running event trace. The tracing arbiter of the pdev decides which capture
// runs and owns the tracing record; this module programs, starts and stops
// the capture. Every access goes through the power-domain guard of
// whal_reg.h: a refused write is skipped, a refused read gives 0xdeadbeef.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_TRACER_EVENT_ENTRIES = 17,
  WHAL_TRACER_TRIGGER_WORDS = 22,
  WHAL_TRACER_TBUS_PAIRS = 19,
  WHAL_TRACER_DEBUG_COMPONENTS = 8,
  // Polls of the ready bit (0x25006C bit 1) at start, 1 us apart, before the
  // start gives up and leaves the capture off.
  WHAL_TRACER_READY_POLLS = 1000,
};

// whal_tracer_state
enum : uint32_t {
  WHAL_TRACER_STATE_NONE = 0,
  WHAL_TRACER_STATE_EVENT = 1,
  WHAL_TRACER_STATE_TBUS = 2,
  WHAL_TRACER_STATE_STOPPED = 3,
};
// whal_tracer_stop_capture's argument.
enum : uint32_t { WHAL_TRACER_MAC = 0, WHAL_TRACER_PHY = 1 };

struct whal_tracer_event_entry {
  uint32_t block_id;
  uint32_t value_a;
  uint32_t value_b;
};
// Event-capture configuration (304 bytes).
struct whal_tracer_event_cfg {
  uint32_t flags;  // bit 0: program the trigger block from trigger[]
  whal_tracer_event_entry entries[WHAL_TRACER_EVENT_ENTRIES];
  uint32_t trigger[WHAL_TRACER_TRIGGER_WORDS];
  uint32_t spare[2];
};
static_assert(sizeof(whal_tracer_event_cfg) == 304, "event-capture configuration is 304 bytes");
enum : uint32_t { WHAL_TRACER_EVENT_CFG_TRIGGER = 0x1 };

struct whal_tracer_tbus_pair {
  uint32_t index;
  uint32_t value;
};
// Test-bus capture configuration (248 bytes).
struct whal_tracer_capture_cfg {
  whal_tracer_tbus_pair pairs[WHAL_TRACER_TBUS_PAIRS];
  uint32_t trigger[WHAL_TRACER_TRIGGER_WORDS];
  uint32_t spare[2];
};
static_assert(sizeof(whal_tracer_capture_cfg) == 248, "test-bus capture configuration is 248 bytes");

// The part of the arbiter's tracing record the tracer reads: word 1 the
// tracer type (nonzero: built-in tables), words 3-78 the event
// configuration, words 79-140 the test-bus configuration, word 141 the
// built-in event table (0 or 1; any other value programs no entries).
struct whal_tracer_record {
  uint32_t word0;
  uint32_t tracer_type;
  uint32_t word2;
  whal_tracer_event_cfg event_cfg;
  whal_tracer_capture_cfg capture_cfg;
  uint32_t event_table;
};
static_assert(offsetof(whal_tracer_record, tracer_type) == 4, "tracer type is word 1");
static_assert(offsetof(whal_tracer_record, event_cfg) == 3 * 4, "event configuration at word 3");
static_assert(offsetof(whal_tracer_record, capture_cfg) == 79 * 4, "test-bus configuration at word 79");
static_assert(offsetof(whal_tracer_record, event_table) == 141 * 4, "event table choice at word 141");

extern uint32_t whal_tracer_state;
extern uint32_t whal_tracer_block_mask;
extern uint32_t whal_tracer_last_sw_event[2];
extern uint32_t whal_tracer_mem_addr;

// Configures and starts event capture on MAC `mac` when `record` is given;
// always logs record 44448 with 0.
void whal_tracer_enable_event_capture(uint32_t mac, const whal_tracer_record* record);
// Event capture from `record` (its entries, or a built-in table when its
// tracer type is nonzero); leaves the state at 1.
void whal_tracer_config_event_capture(uint32_t mac, const whal_tracer_record* record);
// Test-bus capture from `cfg` (or the built-in tables when `builtin` is
// set); leaves the state at 2.
void whal_tracer_config_capture(uint32_t mac, const whal_tracer_capture_cfg* cfg, uint32_t builtin);
// Adds `block` to the block mask (ids below 32) and writes its event-select
// registers; ids without registers write nothing.
void whal_tracer_set_block_events(whal_mac_ctx* mac, uint32_t block, uint32_t value_a, uint32_t value_b);
// Writes `value` to the test-bus select register of `index`; nothing for
// indices without one.
void whal_tracer_set_testbus_select(whal_mac_ctx* mac, uint32_t index, uint32_t value);
// Writes the 22 trigger words (the built-in ones when `builtin` is set).
void whal_tracer_set_trigger(const uint32_t* trigger, uint32_t builtin);
// The start sequence. Returns 0, or -1 when the ready bit never came: the
// capture is then left off (logged).
int whal_tracer_start_capture(void);
void whal_tracer_unlock_debug_components(void);
void whal_tracer_unlock_component(uint32_t frame);
// Stops the MAC (0) or PHY (1) capture; state 3 and an empty block mask in
// every case.
void whal_tracer_stop_capture(uint32_t which);
// Records `event` as MAC `mac`'s last software event, writes it to the
// running event trace (state 1 only), stops the MAC capture when `stop` or
// `assert_after` is set and then asserts when `assert_after` is set. A MAC
// id above 1 asserts.
void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after);
