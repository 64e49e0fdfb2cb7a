// Thread messages: the only way work crosses from one WLAN thread to another.
//
// A message is a numbered request placed in a ring of the target thread and
// run there by the handler registered for its number in the one process-wide
// table of 85 handlers. Each thread has two rings of 8-byte slots: the
// cross-thread ring, written by other threads (a post raises the target's
// signal bit 28), and the own ring, written by the thread itself. A
// three-word message a thread sends to itself runs at once; a buffer message
// to itself is drained at once. One run of the bit-28 DSR handles at most 2
// messages and raises bit 28 again while more remain.
//
// Ring layout: the first slot of a message is its header (word 0 = kind << 24
// | 24-bit id, word 1 = a kind-specific value). A three-word message takes 4
// slots (header, 64-bit value, pointer 1, pointer 2) and may wrap around the
// ring end; a buffer message takes 1 + (length + 7) / 8 contiguous slots and
// never wraps: when it does not fit before the end a wrap marker is written
// and the message starts at slot 0. One slot always stays empty.
//
// Space is freed only when the outermost drain of a ring moves its committed
// read index, so a handler may post to its own thread, or start a nested
// drain, without its own buffer being overwritten.
//
// A full ring is a broken invariant: cmnos_thread_msg_send_by_any and
// cmnos_thread_msg_buf_alloc assert. Callers that drop a message when no
// buffer is free use cmnos_thread_msg_buf_try_alloc instead (see there).
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"

struct cmnos_thread_ctxt;

enum : uint32_t {
  CMNOS_THREAD_MSG_ID_COUNT = 85,  // message ids 0..84
  CMNOS_THREAD_MSG_KIND_SHIFT = 24,
  CMNOS_THREAD_MSG_ID_MASK = 0xffffff,
  CMNOS_THREAD_MSG_KIND_DVAL = 0x01,   // three-word message
  CMNOS_THREAD_MSG_KIND_BUF = 0x02,    // buffer message
  CMNOS_THREAD_MSG_KIND_WRAP = 0xff,   // wrap marker: reading continues at slot 0
  CMNOS_THREAD_MSG_DVAL_SLOTS = 4,
  CMNOS_THREAD_MSG_SLOT_BYTES = 8,
  CMNOS_THREAD_MSG_RING_ALLOC_OPEN = 0x1,  // ring flag: a buffer allocation is open
  CMNOS_THREAD_MSG_MAX_PER_DRAIN = 2,
  CMNOS_THREAD_MSG_OWN_RING_DEFAULT_SLOTS = 992,
  CMNOS_THREAD_MSG_TRACE_SELF_RUN = 0xfff,  // trace value of a three-word message run at once
};

// One 8-byte ring slot: two 32-bit words (a header) or one 64-bit value.
struct cmnos_thread_msg_slot {
  uint32_t word0;
  uint32_t word1;
};
static_assert(sizeof(cmnos_thread_msg_slot) == CMNOS_THREAD_MSG_SLOT_BYTES, "ring slot is 8 bytes");

// A message ring. Writers take the lock; the owner reads without it.
struct cmnos_thread_msg_ring {
  cmnos_rmutex_t lock;
  void* raw;                         // block from arena 3: (capacity + 1) x 8 + 7 bytes
  cmnos_thread_msg_slot* slots;      // raw rounded up to 8 bytes
  uint32_t slot_count;               // capacity + 1
  uint32_t low_water;                // fewest free slots seen at a post
  uint32_t drain_depth;              // drains of this ring active on the stack
  uint32_t read_idx;                 // next slot to read
  uint32_t committed_read_idx;       // read index as last seen by the outermost drain
  uint32_t write_idx;                // next slot to write
  uint32_t reserved_slots;           // slots taken by the open buffer allocation
  uint32_t flags;                    // CMNOS_THREAD_MSG_RING_ALLOC_OPEN
};

// Handlers. The argument registered with every handler is 0.
typedef void (*cmnos_thread_msg_dval_fn)(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
typedef void (*cmnos_thread_msg_buf_fn)(void* arg, void* buf, uint16_t len);

// A handler table entry; `kind` records which registration stored it.
struct cmnos_thread_msg_handler {
  union {
    cmnos_thread_msg_dval_fn dval;
    cmnos_thread_msg_buf_fn buf;
  } fn;
  void* arg;
  uint32_t kind;  // CMNOS_THREAD_MSG_KIND_DVAL or _BUF; 0 while empty
};

// The process-wide handler table (ids 0..84), given to every thread's
// cmnos_thread_init.
extern cmnos_thread_msg_handler g_cmnos_thread_msg_handlers[CMNOS_THREAD_MSG_ID_COUNT];

// Creates a ring of `slots_capacity` usable slots (slot count capacity + 1)
// from arena 3, with its lock registered. Asserts when arena 3 has no room.
void cmnos_thread_msg_ring_init(cmnos_thread_msg_ring* ring, uint32_t slots_capacity);
// Free slots of a ring: (committed read - write - 1) modulo the slot count.
uint32_t cmnos_thread_msg_ring_free(const cmnos_thread_msg_ring* ring);

// Sends a three-word message to `target` from any WLAN thread: run at once
// when the caller is the target, else queued in its cross-thread ring and its
// bit 28 raised. Returns 1. Asserts for a null target or when the ring has 3
// or fewer free slots.
int cmnos_thread_msg_send_by_any(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t sender_idx, uint64_t val,
                                 void* ptr1, void* ptr2);

// Opens a buffer message of `len` bytes in the target's own ring (caller is
// the target) or cross-thread ring (otherwise) and returns its buffer, which
// the caller fills and commits with cmnos_thread_msg_buf_send on the same
// target. The ring's lock stays taken until then. Asserts for a null target,
// a second open allocation on the ring, or a ring without room.
//
// Every caller uses this asserting form, except callers whose design drops
// the message when no buffer is free: they use cmnos_thread_msg_buf_try_alloc.
void* cmnos_thread_msg_buf_alloc(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t len);
// The inner allocation without the assert on a ring without room: returns
// null (the ring unlocked, nothing written) where cmnos_thread_msg_buf_alloc
// would assert for lack of room. Only for callers that drop a message when no
// buffer is free; none exists in the OS layer.
void* cmnos_thread_msg_buf_try_alloc(cmnos_thread_ctxt* target, uint32_t msg_id, uint32_t len);
// Commits the open buffer message and delivers it: drains the own ring at
// once when the caller is the target, else raises the target's bit 28.
void cmnos_thread_msg_buf_send(cmnos_thread_ctxt* target);

// Registration of a handler for an id (argument 0). An id above 84 asserts;
// a different non-null handler over an existing one asserts; the same
// handler again, or null (which clears the entry), is accepted.
void wlan_thread_msg_handler_register_dval_dptr1_dptr2(uint32_t msg_id, cmnos_thread_msg_dval_fn handler);
void wlan_thread_msg_handler_register_var_len_buf(uint32_t msg_id, cmnos_thread_msg_buf_fn handler);

// Bit-28 DSR (`arg` is the thread object): drains the cross-thread ring and
// raises bit 28 again when messages remain. Returns 0.
int cmnos_thread_msg_dsr(void* thread);
// Drains up to the thread's maximum messages per drain from `ring`; returns 1
// when messages remain, 0 when the ring is empty.
int cmnos_thread_msg_queue_rx(cmnos_thread_ctxt* thread, cmnos_thread_msg_ring* ring);
// Call the handler of an id; assert when the id is not below the thread's
// handler count, the entry is empty or was registered for the other kind.
void cmnos_thread_msg_queue_rx_invoke_dval_dptr1_dptr2(cmnos_thread_ctxt* thread, uint32_t msg_id, uint64_t val,
                                                       void* ptr1, void* ptr2);
void cmnos_thread_msg_queue_rx_invoke_var_len_buf(cmnos_thread_ctxt* thread, uint32_t msg_id, void* buf, uint16_t len);

// "thread messages" trace entry (no effect before the record exists).
void cmnos_thread_stats_trace(uint32_t key, uint32_t value);
