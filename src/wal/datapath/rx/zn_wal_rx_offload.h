// The receive offload: remote-ring frames copied into firmware memory for
// the offload manager's decision while the host sleeps, the buffer-return
// record that hands consumed host buffers back to the remote ring
// (provider 2), and the per-pdev table of recently sent group-addressed
// source addresses (zn_wal_rx_offload.cpp, offloadif_data_hdlr.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"

struct wal_pdev;
struct kheap;

enum : uint32_t {
  RX_OFFLOAD_COPY_HEAP_BYTES = 8000,
  RX_OFFLOAD_QUEUE_HEAP_BYTES = 3000,
  RX_OFFLOAD_WAIT_ENTRY_BYTES = 32,
  RX_OFFLOAD_MAX_COPY = 2336,            // longest frame copied
  RX_OFFLOAD_REFILL_SLOTS = 512,
  RX_OFFLOAD_REFILL_SLOT_BYTES = 12,
  RX_OFFLOAD_HELD_MAX = 64,              // host buffers held while the record is full
  RX_OFFLOAD_REFILL_HELD = 1,            // flags bit 0: some slot holds a buffer
  RX_OFFLOAD_SLOT_EMPTY = 1,
  RX_OFFLOAD_SLOT_FULL = 0,
  RX_OFFLOAD_REC_BYTES = 28,             // the remote delivery record
  RX_OFFLOAD_REC_WORDS = 7,
  RX_OFFLOAD_FRAME_COMPONENT = 9,        // the remote ring's component of the frame
  // Offload decisions.
  RX_OFFLOAD_DELIVER = 0,
  RX_OFFLOAD_DELIVER_1 = 1,
  RX_OFFLOAD_CONSUMED = 2,
  RX_OFFLOAD_INSPECT = 3,                // status path: copy and ask; data path: deliver, marked
  // The recent-address table.
  RX_OFFLOAD_ADDR_DEFAULT_SLOTS = 64,
  RX_OFFLOAD_ADDR_DEFAULT_AGE_MS = 1000,
  RX_OFFLOAD_ADDR_VALID = 1u << 16,
  RX_OFFLOAD_ADDR_SEEN = 1u << 17,
  RX_OFFLOAD_ADDR_FULL = 1,              // rx_offload_addr_add: no free slot
};

// Words of the 28-byte remote delivery record (little-endian words).
constexpr wlan_field32 RX_OFFLOAD_W3_BYTE = {4, 8};
constexpr wlan_field32 RX_OFFLOAD_W3_MSDU_LEN = {12, 12};
constexpr wlan_field32 RX_OFFLOAD_W3_PDEV = {28, 3};
constexpr wlan_field32 RX_OFFLOAD_W4_VAL16 = {0, 16};
constexpr wlan_field32 RX_OFFLOAD_W4_TID = {16, 8};
constexpr wlan_field32 RX_OFFLOAD_W4_VAL5 = {24, 5};
constexpr wlan_field32 RX_OFFLOAD_W4_CODE = {29, 1};
constexpr wlan_field32 RX_OFFLOAD_W4_FLAG30 = {30, 1};
constexpr wlan_field32 RX_OFFLOAD_W6_DECISION = {0, 3};
constexpr wlan_field32 RX_OFFLOAD_W6_QUEUED = {3, 1};
constexpr wlan_field32 RX_OFFLOAD_W6_FLAG4 = {4, 1};
constexpr wlan_field32 RX_OFFLOAD_W6_MARKED = {5, 1};
// Status word 1 of the remote delivery.
constexpr wlan_field32 RX_OFFLOAD_ST1_STATUSBUF = {18, 1};
constexpr wlan_field32 RX_OFFLOAD_ST1_KIND = {16, 1};

// The offload manager's classifiers. Status path: (vdev id (the 5-bit
// value), peer id (the 16-bit value), TID, the frame's copy in firmware
// memory (none for a remote-ring frame, which lies in host memory), copy
// length, MSDU length, in/out code) -> decision 0 to 3, the same hook as
// the receive path's status-buffer handler. Data path: (vdev id (the 5-bit
// value), TID, peer id (the 16-bit value), frame, length, status word) ->
// decision 0 to 3.
typedef uint32_t (*rx_offload_statusbuf_fn)(uint32_t vdev_id, uint32_t peer_id, uint32_t tid, uint8_t* frame,
                                            uint32_t copy_len, uint32_t msdu_len, uint32_t* code);
typedef uint32_t (*rx_offload_data_fn)(uint32_t vdev_id, uint32_t tid, uint32_t peer_id, const uint8_t* frame,
                                       uint32_t len, uint32_t* code);

// The completion record of a host-memory copy, laid out as the host
// interface's own (callback, argument, waiter, done), which it fills.
struct rx_offload_copy_cmpl {
  void (*fn)(void* arg, uint32_t status, void* record);
  void* arg;
  void* waiter;
  volatile uint32_t done;
};
// The host-memory copy of the HTT receive path: (destination, source,
// length, flags, completion record) -> 0 when the copy was started.
typedef int (*rx_offload_hifcpy_fn)(uint64_t dst, uint64_t src, uint32_t len, uint32_t flags,
                                    rx_offload_copy_cmpl* rec);
void rx_offload_register_hifcpy(rx_offload_hifcpy_fn fn);

// Data receive's side of the offload (registered by data_rx_module_init):
// installs the offload-remote callback, and delivers one decided frame to
// the host (the 28-byte record with its updated words; 0 delivered, -1
// when no delivery element could be had: the caller keeps the frame).
typedef void (*rx_offload_remote_fn)(uint8_t* record, const uint32_t* status);
struct rx_offload_datarx_ops {
  void (*register_remote_cb)(rx_offload_remote_fn fn);
  int (*deliver_msdu)(const uint8_t* record);
};
void rx_offload_register_datarx_ops(const rx_offload_datarx_ops* ops);

// One slot of the buffer-return record: a host buffer address, low word
// first, and its state (1 empty, 0 holds a buffer).
struct rx_offload_refill_slot {
  uint32_t addr_lo;
  uint32_t addr_hi;
  uint32_t state;
};
static_assert(sizeof(rx_offload_refill_slot) == RX_OFFLOAD_REFILL_SLOT_BYTES, "a buffer-return slot is 12 bytes");
struct rx_offload_refill {
  uint32_t count;
  rx_offload_refill_slot* slots;
  uint8_t flags;
};

// A queued frame: the link and a copy of its record.
// Ring-heap blocks are 4-byte aligned: both kinds of block are placed at
// the next 8-byte boundary of their allocation, `heap_off` bytes in.
struct rx_offload_wait_entry {
  rx_offload_wait_entry* next;
  uint8_t heap_off;
  uint8_t record[RX_OFFLOAD_REC_BYTES];
};

// A copy buffer in the copy heap: the record, the copy's completion, the
// copied length, then the frame.
struct rx_offload_copy_buf {
  uint8_t record[RX_OFFLOAD_REC_BYTES];
  uint8_t heap_off;
  rx_offload_copy_cmpl cmpl;
  uint16_t len;
  uint8_t frame[1];
};

struct rx_offload_ctxt {
  rx_offload_data_fn data_handler;      // null: the receive offload is not initialised
  rx_offload_refill* refill;
  kheap* copy_heap;
  uint32_t copies_in_flight;
  kheap* queue_heap;
  rx_offload_wait_entry* wait_head;
  rx_offload_wait_entry** wait_tail;
  uint32_t queued;
  uint8_t busy;
  // Set up by the offload manager beside the data handler.
  rx_offload_statusbuf_fn statusbuf_handler;
  // Counters of what did not go the normal way.
  uint32_t no_wait_entry;               // frames passed on uninspected: no wait entry
  uint32_t no_copy_space;               // walks stopped for copy space
  uint32_t copy_refused;                // frames passed on uninspected: the copy was refused
  uint32_t held_consumed;               // host buffers that waited for a buffer-return slot
  uint32_t held_lost;                   // host buffers with neither a slot nor a held place
  uint32_t deliver_dropped;             // frames dropped without a delivery element (buffer returned)
  // Host buffers waiting for a buffer-return slot, oldest first.
  uint64_t held[RX_OFFLOAD_HELD_MAX];
  uint32_t held_count;
};
// The receive offload of the device (null until the offload manager creates it).
extern rx_offload_ctxt* g_rx_offload_ctxt;

// The recent-address table of a pdev.
struct rx_offload_addr_slot {
  uint32_t lo;   // address bytes 0-3, byte 0 lowest
  uint32_t hi;   // bits 0-15 address bytes 4-5, bit 16 valid, bit 17 seen since the last tick
};
struct rx_offload_addr_table {
  rx_offload_addr_slot* entries;
  uint32_t n;
  uint32_t mask;
  uint32_t used;
  cmnos_timer timer;
  uint32_t age_ms;
};

// Creates the device's context (once), then as the offload manager's init:
// the buffer-return record and provider 2, the two heaps, the handlers, and
// the offload-remote callback with data receive.
void rx_offload_module_init(rx_offload_data_fn data_handler, rx_offload_statusbuf_fn statusbuf_handler);
void rx_offload_refill_init(rx_offload_refill* refill);
uint32_t rx_offload_refill_req(void* refill, uint64_t* out, uint32_t max, uint32_t* out_count, void* ring);
void offloadif_remote_data_handler(uint8_t* record, const uint32_t* status);
void offloadif_hifcpy_process_waitqueue(void);
void offloadif_hifcpy_cb(void* copy_buf, uint32_t status, void* record);
// Moves held host buffers into emptied slots of the buffer-return record.
void rx_offload_refill_take_held(void);
// The registered data-receive operations (null before data receive is up).
const rx_offload_datarx_ops* rx_offload_datarx(void);

// The recent-address table: created by the receive attach.
void rx_offload_attach(wal_pdev* pdev);
// 0, or RX_OFFLOAD_ADDR_FULL when no slot is free.
uint32_t rx_offload_addr_add(wal_pdev* pdev, const uint8_t* addr);
// The slot holding `addr`, or -1.
int32_t rx_offload_addr_find(wal_pdev* pdev, const uint8_t* addr);
void rx_offload_addr_age(cmnos_timer* timer, void* table);
