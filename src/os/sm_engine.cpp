// State-machine engine: creation, event delivery and deferral, transitions,
// tracing (see sm_engine.h).
//
// Deferral: while an instance's handler runs (its dispatching bit is set),
// events sent to it are copied into nodes of the machine's pool and queued.
// The outermost dispatch of any instance of the machine serves the queue
// after its own delivery; a node whose instance is dispatching at that
// moment goes to a side list, which is put back when the queue is empty, so
// it runs at a later service and the order of sending is kept per instance.
#include "os/sm_engine.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("sm_engine");

// Numbers the debug-log records of all machines.
WLAN_BSS static uint16_t sm_trace_seq;

namespace {

constexpr uint32_t SM_POOL_DEPTH = 2u << CMNOS_ALLOCRAM_DEPTH_SHIFT;
constexpr uint64_t SM_BYTE = 0xff;

inline uint8_t* node_data(sm_deferred_node* n) { return reinterpret_cast<uint8_t*>(n + 1); }

// The instance word is written only by the machine's own dispatch, and read
// as one word (sm_inst_load) by queries of its state on other threads.
inline void inst_store(sm_instance* inst, sm_instance v) { __atomic_store_n(inst, v, __ATOMIC_RELAXED); }
inline void inst_set_bit(sm_instance* inst, uint32_t bit, bool on) {
  const sm_instance v = sm_inst_load(inst);
  inst_store(inst, on ? v | (1ull << bit) : v & ~(1ull << bit));
}
inline void inst_set_field(sm_instance* inst, uint32_t shift, uint8_t v) {
  inst_store(inst, (sm_inst_load(inst) & ~(SM_BYTE << shift)) | ((uint64_t)v << shift));
}

inline uint16_t next_seq() { return __atomic_fetch_add(&sm_trace_seq, 1, __ATOMIC_RELAXED); }

void fill_trace(sm_shared* sm, void* ctx, sm_trace_rec* rec, uint16_t event, uint16_t len, void* data) {
  *rec = sm_trace_rec{SM_VDEV_ID_NONE, event, len, data, 0, 0, 0};
  if (sm->ctx_cb) sm->ctx_cb(ctx, rec);
}

void give_trace(sm_shared* sm, uint32_t code, sm_trace_rec* rec) {
  if (sm->trace) {
    sm->trace(code, rec);
    return;
  }
  WLAN_PRINTF(MSG_LEGACY_MED, "sm %#x: trace %#x vdev %u event %u extra %#x %#x %#x",
              sm->machine_id, code, rec->vdev_id, rec->event, rec->extra, rec->extra2, rec->extra3);
}

void sm_dispatch_internal(sm_shared* sm, sm_instance* inst, void* ctx, uint16_t event, uint16_t len, void* data,
                          uint32_t deferred) {
  sm_trace_rec rec;
  fill_trace(sm, ctx, &rec, event, len, data);
  const uint8_t cur = sm_inst_current(*inst);
  if (event == SM_EVENT_INVALID) {
    WLAN_MSG(MSG_LEGACY_FATAL, "sm %#x: invalid event in state %u", sm->machine_id, cur);
    A_ASSERT_FAIL();
  }
  const uint32_t w1 = (rec.vdev_id << 16) | next_seq();
  const uint32_t w2 = ((uint32_t)sm->machine_id << 16) | ((uint32_t)cur << 8) | event;
  wlan_log_write(SM_DBGLOG_ID_EVENT, wlan_log_ctl(SM_DBGLOG_MODULE, 1, 3), SM_TRACE_MARK_EVENT, w1, w2);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", SM_TRACE_MARK_EVENT, w1, w2);
  give_trace(sm,
             (SM_TRACE_EVENT << SM_TRACE_TYPE_SHIFT) | ((uint32_t)cur << 16) | ((uint32_t)(event & 0xff) << 8) | deferred,
             &rec);

  const sm_event_fn handler = sm->states[cur].event;
  if (handler && handler(ctx, event, len, data)) return;

  const uint8_t num = sm_inst_number(*inst);
  wlan_log_write(SM_DBGLOG_ID_UNHANDLED, wlan_log_ctl(SM_DBGLOG_MODULE, 1, 5), sm->machine_id, num,
                 (uint32_t)(uintptr_t)inst, event, cur);
  WLAN_LOG("sm %#x inst %u (%p): event %u not handled in state %u", sm->machine_id,
           num, (void*)inst, event, cur);
  give_trace(sm, (SM_TRACE_UNHANDLED << SM_TRACE_TYPE_SHIFT) | ((uint32_t)cur << 8) | (event & 0xffu), &rec);
}

void deliver(sm_shared* sm, sm_instance* inst, void* ctx, uint16_t event, uint16_t len, void* data,
             uint32_t deferred) {
  inst_set_bit(inst, SM_INST_DISPATCH_BIT, true);
  sm_dispatch_internal(sm, inst, ctx, event, len, data, deferred);
  inst_set_bit(inst, SM_INST_DISPATCH_BIT, false);
}

void serve_deferred(sm_shared* sm) {
  sm_deferred_node* side = nullptr;
  sm_deferred_node** side_tail = &side;
  while (sm_deferred_node* n = sm->head) {
    sm->head = n->next;
    if (!sm->head) sm->tail = &sm->head;
    n->next = nullptr;
    if (sm_inst_dispatching(*n->inst)) {
      *side_tail = n;
      side_tail = &n->next;
      continue;
    }
    deliver(sm, n->inst, n->ctx, n->event, n->len, node_data(n), 1);
    _pool_free(sm->pool, n);
  }
  if (side) {
    sm->head = side;
    sm->tail = side_tail;
  }
}

}  // namespace

sm_shared* sm_shared_create_by_arena(uint32_t node_count, uint16_t max_data, uint16_t machine_id, const sm_desc* desc,
                                     sm_trace_fn trace, sm_ctx_fn ctx_cb) {
  A_ASSERT(desc && desc->states);
  A_ASSERT(desc->state_count != 0 && desc->state_count <= SM_MAX_STATES);
  for (uint32_t i = 0; i < desc->state_count; ++i) A_ASSERT(desc->states[i].state_id == i);
  A_ASSERT(desc->initial_state < desc->state_count);
  sm_shared* sm = (sm_shared*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(sm_shared));
  // Node size rounded to pointer alignment, so that every node's links are aligned.
  const uint32_t node_size =
      (uint32_t)((sizeof(sm_deferred_node) + max_data + alignof(sm_deferred_node) - 1) & ~(alignof(sm_deferred_node) - 1));
  sm->pool = pool_init_proxy_base_by_arena(node_size, node_count, 0, SM_POOL_DEPTH, CMNOS_ARENA_GENERAL,
                                           CMNOS_ARENA_GENERAL);
  sm->head = nullptr;
  sm->tail = &sm->head;
  sm->max_data = max_data;
  sm->machine_id = machine_id;
  sm->states = desc->states;
  sm->state_count = desc->state_count;
  sm->initial_state = desc->initial_state;
  sm->next_instance = 0;
  sm->trace = trace;
  sm->ctx_cb = ctx_cb;
  return sm;
}

sm_shared* sm_shared_create_by_arena_no_assert(uint32_t node_count, uint16_t max_data, uint16_t machine_id,
                                               const sm_desc* desc, sm_trace_fn trace, sm_ctx_fn ctx_cb) {
  const cmnos_allocram_arena* a = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL);
  const uint32_t node_size =
      (uint32_t)((sizeof(sm_deferred_node) + max_data + alignof(sm_deferred_node) - 1) & ~(alignof(sm_deferred_node) - 1));
  // The record, the pool's header and nodes, each block rounded up to the
  // arena's quantum, and one node more for an aligned node block.
  const uint64_t need = sizeof(sm_shared) + pool_init_bytes(node_size, node_count) + node_size +
                        (a ? 3ull * a->quantum : 0);
  if (!a || !a->current || need > cmnos_allocram_room(CMNOS_ARENA_GENERAL)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "sm: no room for machine %u (%u nodes of %u bytes)", machine_id, node_count, node_size);
    return nullptr;
  }
  return sm_shared_create_by_arena(node_count, max_data, machine_id, desc, trace, ctx_cb);
}

void sm_instance_init(sm_shared* sm, sm_instance* inst) {
  inst_store(inst, 0);
  inst_set_field(inst, SM_INST_CUR_SHIFT, sm->initial_state);
  inst_set_field(inst, SM_INST_TARGET_SHIFT, sm->initial_state);
  inst_set_field(inst, SM_INST_PREV_SHIFT, sm->initial_state);
  inst_store(inst, sm_inst_load(inst) | (uint64_t)sm->next_instance++ << SM_INST_NUM_SHIFT);
}

void sm_dispatch(sm_shared* sm, sm_instance* inst, void* ctx, uint16_t event, uint16_t len, void* data) {
  if (!sm_inst_dispatching(*inst)) {
    deliver(sm, inst, ctx, event, len, data, 0);
    serve_deferred(sm);
    return;
  }
  // Sent from inside one of this instance's handlers: run it afterwards.
  A_ASSERT(len <= sm->max_data);
  sm_deferred_node* n = (sm_deferred_node*)_pool_alloc(sm->pool);
  if (!n) {
    WLAN_MSG(MSG_LEGACY_FATAL, "sm %#x inst %u: no deferred node for event %u", sm->machine_id,
             sm_inst_number(*inst), event);
    A_ASSERT_FAIL();
  }
  n->inst = inst;
  n->ctx = ctx;
  n->event = event;
  n->len = len;
  n->next = nullptr;
  if (len && data) memcpy(node_data(n), data, len);
  *sm->tail = n;
  sm->tail = &n->next;
}

void sm_transition_to(sm_shared* sm, sm_instance* inst, void* ctx, uint8_t new_state) {
  A_ASSERT(!sm_inst_in_transition(*inst));
  A_ASSERT(new_state < sm->state_count);
  const uint8_t old = sm_inst_current(*inst);
  sm_trace_rec rec;
  fill_trace(sm, ctx, &rec, 0, 0, nullptr);
  const uint32_t w1 = (rec.vdev_id << 16) | next_seq();
  const uint32_t w2 = ((uint32_t)sm->machine_id << 16) | ((uint32_t)old << 8) | new_state;
  wlan_log_write(SM_DBGLOG_ID_TRANSITION, wlan_log_ctl(SM_DBGLOG_MODULE, 1, 3), SM_TRACE_MARK_TRANSITION, w1, w2);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", SM_TRACE_MARK_TRANSITION, w1, w2);
  give_trace(sm, (SM_TRACE_TRANSITION << SM_TRACE_TYPE_SHIFT) | ((uint32_t)old << 16) | ((uint32_t)new_state << 8),
             &rec);

  inst_set_field(inst, SM_INST_TARGET_SHIFT, new_state);
  inst_set_bit(inst, SM_INST_TRANSITION_BIT, true);
  if (sm->states[old].exit) sm->states[old].exit(ctx);
  inst_set_field(inst, SM_INST_PREV_SHIFT, old);
  if (sm->states[new_state].entry) sm->states[new_state].entry(ctx);
  inst_set_field(inst, SM_INST_CUR_SHIFT, sm_inst_target(*inst));
  inst_set_bit(inst, SM_INST_TRANSITION_BIT, false);
}

void sm_str_print(const char* name, uint32_t code, const sm_trace_rec* rec, const char* const* state_names,
                  uint32_t n_states, const char* const* event_names, uint32_t n_events) {
  const uint32_t type = code >> SM_TRACE_TYPE_SHIFT;
  const uint32_t b16 = (code >> 16) & 0xff, b8 = (code >> 8) & 0xff, b0 = code & 0xff;
  const uint32_t vdev = rec ? rec->vdev_id : SM_VDEV_ID_NONE;
  const uint32_t x1 = rec ? rec->extra : 0, x2 = rec ? rec->extra2 : 0, x3 = rec ? rec->extra3 : 0;
  const bool states_ok = state_names != nullptr;
  const bool events_ok = event_names != nullptr;
  switch (type) {
    case SM_TRACE_TRANSITION:
      if (states_ok && b16 < n_states && b8 < n_states)
        WLAN_LOG("[SM:StrPrnt] %s: %s => %s, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x", name,
                 state_names[b16], state_names[b8], vdev, x1, x2, x3);
      else
        WLAN_LOG("[SM:StrPrnt] %s: %u => %u, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x", name, b16, b8,
                 vdev, x1, x2, x3);
      break;
    case SM_TRACE_EVENT:
      if (states_ok && events_ok && b16 < n_states && b8 < n_events)
        WLAN_LOG("[SM:StrPrnt] %s: %s < %s, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x", name,
                 state_names[b16], event_names[b8], vdev, x1, x2, x3);
      else
        WLAN_LOG("[SM:StrPrnt] %s: %u < %u, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x", name, b16, b8,
                 vdev, x1, x2, x3);
      break;
    case SM_TRACE_UNHANDLED:
      if (b16 != 0)
        WLAN_LOG("[SM:StrPrnt] %s: unknown warning(%d), vdevid=%u", name, (int)b16, vdev);
      else if (states_ok && events_ok && b0 < n_events && b8 < n_states)
        WLAN_LOG("[SM:StrPrnt] %s: unhandled event %s in state %s, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x",
                 name, event_names[b0], state_names[b8], vdev, x1, x2, x3);
      else
        WLAN_LOG("[SM:StrPrnt] %s: unhandled event %u in state %u, vdevid=%u, extra=%#x, extra2=%#x, extra3=%#x",
                 name, b0, b8, vdev, x1, x2, x3);
      break;
    default:
      WLAN_LOG("[SM:StrPrnt] %s: unknown type(%d), vdevid=%u", name, (int)type, vdev);
      break;
  }
}
