// Table-driven state-machine engine shared by the protocol modules.
//
// A machine (sm_shared) is a constant table of states, each with an entry,
// an exit and an event handler; an instance (sm_instance) is one 64-bit word
// in the user's context holding its current, target and previous state and
// two flags. sm_dispatch delivers an event to the current state's handler;
// an event sent to an instance while one of its own handlers runs is copied
// into a node of the machine's deferred pool and delivered, in sending order,
// when the outer dispatch returns. sm_transition_to runs the old state's
// exit and the new state's entry handler. Every event, transition and
// unhandled event is traced to the debug log, the diag service and the
// machine's optional trace printer.
//
// The engine takes no lock: a machine's instances are driven from one thread
// at a time (the user's thread or module lock).
#pragma once
#include <stdint.h>

struct pool_ctxt;

enum : uint32_t {
  SM_MAX_STATES = 199,
  SM_EVENT_INVALID = 0xffff,
  SM_DBGLOG_MODULE = 19,
  SM_DBGLOG_ID_EVENT = 48,
  SM_DBGLOG_ID_UNHANDLED = 56,
  SM_DBGLOG_ID_TRANSITION = 64,
  SM_TRACE_MARK_EVENT = 0x89898023,
  SM_TRACE_MARK_TRANSITION = 0x89898024,
  SM_VDEV_ID_NONE = 0xffffffff,
};

// Trace code types (bits 24-31 of the trace code).
enum : uint32_t {
  SM_TRACE_TRANSITION = 0,  // bits 16-23 old state, 8-15 new state
  SM_TRACE_EVENT = 1,       // bits 16-23 state, 8-15 event (low 8 bits), bit 0 deferred
  SM_TRACE_UNHANDLED = 2,   // bits 8-15 state, 0-7 event (low 8 bits)
  SM_TRACE_TYPE_SHIFT = 24,
};

typedef void (*sm_entry_fn)(void* ctx);
typedef void (*sm_exit_fn)(void* ctx);
// Returns non-zero when it handled the event.
typedef int (*sm_event_fn)(void* ctx, uint16_t event, uint16_t len, void* data);

struct sm_state_row {
  uint16_t state_id;  // equal to the row's index
  sm_entry_fn entry;  // null: skipped
  sm_exit_fn exit;    // null: skipped
  sm_event_fn event;
};

struct sm_desc {
  uint8_t initial_state;
  uint8_t state_count;
  const sm_state_row* states;
};

struct sm_trace_rec {
  uint32_t vdev_id;   // all ones until the context callback sets it
  uint16_t event;
  uint16_t len;
  void* data;
  uint32_t extra;
  uint32_t extra2;
  uint32_t extra3;
};

typedef void (*sm_trace_fn)(uint32_t code, sm_trace_rec* rec);
typedef void (*sm_ctx_fn)(void* ctx, sm_trace_rec* rec);

struct sm_deferred_node;

struct sm_shared {
  pool_ctxt* pool;               // deferred events, node size header + max_data
  sm_deferred_node* head;
  sm_deferred_node** tail;       // &head when empty
  uint16_t max_data;
  uint16_t machine_id;           // low byte machine number, high byte creator's index
  const sm_state_row* states;
  uint8_t state_count;
  uint8_t initial_state;
  uint8_t next_instance;
  sm_trace_fn trace;             // optional
  sm_ctx_fn ctx_cb;              // fills the trace record's vdev id and extras
};

struct sm_deferred_node {
  uint64_t* inst;
  void* ctx;
  uint16_t event;
  uint16_t len;
  sm_deferred_node* next;
  // followed by up to max_data bytes of event data
};

// An instance word: bits 0-7 current, 8-15 target, 16-23 previous state,
// bit 24 transition in progress, bit 25 dispatching, bits 26-33 instance number.
typedef uint64_t sm_instance;
enum : uint32_t {
  SM_INST_CUR_SHIFT = 0,
  SM_INST_TARGET_SHIFT = 8,
  SM_INST_PREV_SHIFT = 16,
  SM_INST_TRANSITION_BIT = 24,
  SM_INST_DISPATCH_BIT = 25,
  SM_INST_NUM_SHIFT = 26,
};
// The instance word read whole, for a query of a machine's state from a
// thread other than the one dispatching it.
inline sm_instance sm_inst_load(const sm_instance* inst) { return __atomic_load_n(inst, __ATOMIC_RELAXED); }
inline uint8_t sm_inst_current(sm_instance v) { return (uint8_t)(v >> SM_INST_CUR_SHIFT); }
inline uint8_t sm_inst_target(sm_instance v) { return (uint8_t)(v >> SM_INST_TARGET_SHIFT); }
inline uint8_t sm_inst_previous(sm_instance v) { return (uint8_t)(v >> SM_INST_PREV_SHIFT); }
inline bool sm_inst_in_transition(sm_instance v) { return (v >> SM_INST_TRANSITION_BIT) & 1u; }
inline bool sm_inst_dispatching(sm_instance v) { return (v >> SM_INST_DISPATCH_BIT) & 1u; }
inline uint8_t sm_inst_number(sm_instance v) { return (uint8_t)(v >> SM_INST_NUM_SHIFT); }

// Checks the table (1 to 199 states, row id = index; asserts otherwise),
// takes the machine from arena 3 and creates its deferred pool of
// `node_count` nodes for events of up to `max_data` bytes.
sm_shared* sm_shared_create_by_arena(uint32_t node_count, uint16_t max_data, uint16_t machine_id, const sm_desc* desc,
                                     sm_trace_fn trace, sm_ctx_fn ctx_cb);
// As sm_shared_create_by_arena, but returns null, taking nothing, when the
// general arena lacks the room for the record and its deferred-event pool:
// for machines made during a module initialisation that refuses a
// configuration instead of asserting.
sm_shared* sm_shared_create_by_arena_no_assert(uint32_t node_count, uint16_t max_data, uint16_t machine_id,
                                               const sm_desc* desc, sm_trace_fn trace, sm_ctx_fn ctx_cb);
// Clears the word, sets all three states to the initial state and gives the
// instance the machine's next number.
void sm_instance_init(sm_shared* sm, sm_instance* inst);
// Delivers the event now, or defers it when a handler of this instance runs.
void sm_dispatch(sm_shared* sm, sm_instance* inst, void* ctx, uint16_t event, uint16_t len, void* data);
// Exit of the current state, entry of `new_state`. Asserts for a nested
// transition or a state outside the table.
void sm_transition_to(sm_shared* sm, sm_instance* inst, void* ctx, uint8_t new_state);
// Standard trace printer for the machines' trace callbacks.
void sm_str_print(const char* name, uint32_t code, const sm_trace_rec* rec, const char* const* state_names,
                  uint32_t n_states, const char* const* event_names, uint32_t n_events);
