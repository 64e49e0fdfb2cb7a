// Network buffers: descriptors pointing into fixed-size memory blocks.
//
// wlan_buf_init creates every buffer once, at start-up, from the buffer
// table of the firmware configuration block (8-byte entries of four u16):
//   host message  2208-byte blocks, data at +32 (2176 bytes)  entry 0  -> pool, HTC receive (interface 0)
//   MAC type 0    2208-byte blocks, data at +32 (2176 bytes)  entry 1  -> pool, MAC receive ring 0 (interface 1)
//   MAC type 1    as type 0, only with two MACs               entry 8  -> pool, MAC receive ring 1 (interface 2)
//   management    816-byte blocks, data at +94                entry 2  -> the management list
//   small         100-byte blocks                             entry 3  -> the small list
// The large buffers cycle through the buffer pools (buf_pool.h); the
// management and small buffers are handed out by wlan_buf_get_mgmt_buffer.
// Every buffer goes back through wlan_buf_recycle_buffers, on the thread that
// owns it, which returns each kind to where it came from.
//
// The buffer layer sits below HTC and the lower MAC: it reaches them only
// through the operations they register (wlan_buf_htc_register,
// wlan_buf_set_mac_rx_ring).
//
// Locking: the management list, the small list and the host-message pending
// list (with the per-endpoint wanted counts and the spare list) each have a
// recursive mutex; none is held while HTC, the lower MAC or the pool is called.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "buf/buf_pool.h"
#include "os/cmnos_allocram.h"

enum : uint32_t {
  WLAN_BUF_MAC_TYPES_MAX = 2,
  WLAN_BUF_HTC_ENDPOINTS = 22,
  WLAN_BUF_LARGE_BLOCK_BYTES = 2208,
  WLAN_BUF_LARGE_DATA_OFFSET = 32,
  WLAN_BUF_LARGE_CAPACITY = 2176,
  WLAN_BUF_MGMT_BLOCK_BYTES = 816,
  WLAN_BUF_MGMT_DATA_OFFSET = 94,   // management and small buffers
  WLAN_BUF_SMALL_BLOCK_BYTES = 100,
  WLAN_BUF_MGMT_SUB_POOLS = 1,
  WLAN_BUF_BE_MSG_HISTORY = 32,
  WLAN_BUF_MSG_RX_RING = 0,         // thread message of "WLAN BE": post MAC receive buffers
  WLAN_BUF_THREAD_RT = 0,
  WLAN_BUF_THREAD_BE = 1,
  WLAN_BUF_THREAD_NONE = 0xff,
};

// Entries of the buffer table; each is {count, second, third, fourth} (for
// the pool interfaces {count, min, max, reserve}).
enum : uint32_t {
  WLAN_BUF_CFG_HOST_MSG = 0,
  WLAN_BUF_CFG_MAC0 = 1,
  WLAN_BUF_CFG_MGMT = 2,
  WLAN_BUF_CFG_SMALL = 3,
  WLAN_BUF_CFG_SPARE = 4,
  WLAN_BUF_CFG_MAC1 = 8,
  WLAN_BUF_CFG_ENTRY_HALVES = 4,
};

// Block kinds (byte 5 of the block).
enum : uint8_t {
  WLAN_BUF_KIND_NONE = 0,
  WLAN_BUF_KIND_DATA = 1,           // host-message or data buffer of a chain
  WLAN_BUF_KIND_SMALL = 2,
  WLAN_BUF_KIND_MGMT = 3,
  WLAN_BUF_KIND_MAC_IN_FLIGHT = 4,
  WLAN_BUF_KIND_TX_SINGLE = 6,
  WLAN_BUF_KIND_CHAIN_WHOLE = 11,
  WLAN_BUF_KIND_NOT_HOST_MASK = 0x16,  // kinds with none of these bits are counted back to HTC
};

// Request flags of wlan_buf_get_mgmt_buffer (kept in the block's first word).
enum : uint32_t {
  WLAN_BUF_REQ_MGMT_VALID = 0x1 | 0x2000 | 0x10000,
  WLAN_BUF_REQ_SMALL_VALID = 0x1 | 0x2 | 0x4 | 0x400 | 0x800 | 0x4000,
  WLAN_BUF_REQ_RESERVE = 0x10000,   // may take the management reserve
  WLAN_BUF_REQ_TRACE = 0x8000000,   // logged when recycled
};

// Descriptor flags of a host-message buffer posted to HTC (low 4 bits kept).
enum : uint16_t { WLAN_BUF_FLAGS_HTC_RX = 0x8800, WLAN_BUF_FLAGS_KEEP_MASK = 0xf };

// Block header: the first bytes of every block, shared with HTC and the data
// path. Blocks of 100 bytes are not 8-byte aligned, so the fields are read and
// written through the helpers below. The data pointer is 8 bytes on this
// build. The kind and the data pointer every block carries sit in bytes
// 0-15: bytes 20-95 of a receive buffer belong to the receive path (the
// metadata of the frame it holds); the two marks are written on host-message
// buffers only, which never hold received frames.
enum : uint32_t {
  WLAN_BUF_HDR_WORD0 = 0,      // u32 kind-specific word: request flags of management and small buffers
  WLAN_BUF_HDR_ENDPOINT = 4,   // u8 HTC endpoint of a host-message buffer
  WLAN_BUF_HDR_KIND = 5,       // u8 buffer kind
  WLAN_BUF_HDR_DATA_PTR = 8,   // data pointer
  WLAN_BUF_HDR_MARK0 = 26,     // 0xa0 on posted host-message buffers
  WLAN_BUF_HDR_MARK1 = 27,     // 0x08
  WLAN_BUF_HDR_CLEAR_BYTES = 16,
  WLAN_BUF_HDR_RX_FIRST = 20,  // first byte of the receive path's part of the header
  WLAN_BUF_HDR_MARK0_VALUE = 0xa0,
  WLAN_BUF_HDR_MARK1_VALUE = 0x08,
};

static_assert(WLAN_BUF_HDR_DATA_PTR + sizeof(void*) <= WLAN_BUF_HDR_CLEAR_BYTES &&
                  WLAN_BUF_HDR_CLEAR_BYTES <= WLAN_BUF_HDR_RX_FIRST && WLAN_BUF_HDR_KIND < WLAN_BUF_HDR_DATA_PTR,
              "the kind and the data pointer stay before the receive path's header bytes");

struct htc_ctxt;

struct wlan_buf_desc {
  wlan_buf_desc* next;      // next descriptor of the same frame or message chain
  uint8_t* data;            // first data byte
  uint32_t capacity;        // usable bytes
  uint16_t length;          // data bytes
  uint16_t flags;
  uint8_t* block;           // the memory block
  wlan_buf_desc* link;      // free lists and pool chains
  uint8_t owner;            // bit 7 + pool interface while an interface holds it, 0 while free in the pool
  uint8_t pool_flags;       // BUF_POOL_FLAG_TAKEN while taken from the pool
  uint8_t owner_thread;     // 0 "WLAN RT", 1 "WLAN BE", 0xff none
  uint8_t sub_pool;         // management sub-pool (0)
};

inline uint8_t wlan_buf_block_kind(const uint8_t* block) { return block[WLAN_BUF_HDR_KIND]; }
inline void wlan_buf_block_set_kind(uint8_t* block, uint8_t kind) { block[WLAN_BUF_HDR_KIND] = kind; }
inline uint32_t wlan_buf_block_word0(const uint8_t* block) {
  uint32_t v;
  memcpy(&v, block + WLAN_BUF_HDR_WORD0, sizeof(v));
  return v;
}
inline void wlan_buf_block_set_word0(uint8_t* block, uint32_t v) { memcpy(block + WLAN_BUF_HDR_WORD0, &v, sizeof(v)); }
inline uint8_t wlan_buf_block_endpoint(const uint8_t* block) { return block[WLAN_BUF_HDR_ENDPOINT]; }
inline void wlan_buf_block_set_endpoint(uint8_t* block, uint8_t ep) { block[WLAN_BUF_HDR_ENDPOINT] = ep; }
inline uint8_t* wlan_buf_block_data_ptr(const uint8_t* block) {
  uint8_t* p;
  memcpy(&p, block + WLAN_BUF_HDR_DATA_PTR, sizeof(p));
  return p;
}
inline void wlan_buf_block_set_data_ptr(uint8_t* block, uint8_t* p) {
  memcpy(block + WLAN_BUF_HDR_DATA_PTR, &p, sizeof(p));
}

// Payload of thread message 0 to "WLAN BE": post a chain into a MAC receive ring.
struct wlan_buf_rx_ring_msg {
  void* ring;
  wlan_buf_desc* head;
  wlan_buf_desc* tail;
  uint32_t count;
};

// HTC's operations used by the buffer layer, registered by HTC with its
// handle when it is created (wlan_buf_htc_register).
struct wlan_buf_htc_ops {
  // Gives receive buffers (a chain linked through `next`) to an endpoint.
  void (*return_buffers)(htc_ctxt* htc, uint32_t endpoint, wlan_buf_desc* chain);
  // Tells HTC how many host-message buffers exist.
  void (*recv_buf_count)(htc_ctxt* htc, uint32_t count);
};
extern const wlan_buf_htc_ops* g_wlan_buf_htc_ops;
extern htc_ctxt* g_wlan_buf_htc_handle;

// True while HTC takes receive buffers. Nothing registered: false, host-message
// buffers wait on the pending list.
inline bool wlan_buf_htc_takes_buffers(void) {
  const wlan_buf_htc_ops* o = g_wlan_buf_htc_ops;
  return o && o->return_buffers;
}
// Gives a chain to an endpoint. Nothing registered: the chain is not taken
// (callers check wlan_buf_htc_takes_buffers first).
inline void wlan_buf_htc_return_buffers(uint32_t endpoint, wlan_buf_desc* chain) {
  const wlan_buf_htc_ops* o = g_wlan_buf_htc_ops;
  if (o && o->return_buffers) o->return_buffers(g_wlan_buf_htc_handle, endpoint, chain);
}
// Tells HTC the host-message buffer count. Nothing registered: nobody is told.
inline void wlan_buf_htc_recv_buf_count(uint32_t count) {
  const wlan_buf_htc_ops* o = g_wlan_buf_htc_ops;
  if (o && o->recv_buf_count) o->recv_buf_count(g_wlan_buf_htc_handle, count);
}
// The lower MAC's ring post: puts a chain (linked through `link`) into a MAC receive ring.
typedef void (*wlan_buf_rx_ring_reque_fn)(void* ring, buf_pool_chain* chain);

struct wlan_buf_ctxt {
  uint32_t mac_types;
  // Management list.
  wlan_buf_desc* mgmt_head;
  wlan_buf_desc* mgmt_tail;
  uint8_t mgmt_free;
  uint8_t mgmt_reserve[WLAN_BUF_MGMT_SUB_POOLS];
  cmnos_rmutex_t mgmt_lock;
  // Small list.
  wlan_buf_desc* small_head;
  wlan_buf_desc* small_tail;
  uint8_t small_free;
  cmnos_rmutex_t small_lock;
  // Spare list of pool interface 4.
  wlan_buf_desc* spare_head;
  wlan_buf_desc* spare_tail;
  // MAC receive rings (set by the module initialisation) and first-post flags.
  void* rx_ring[WLAN_BUF_MAC_TYPES_MAX];
  uint8_t rx_ring_posted[WLAN_BUF_MAC_TYPES_MAX];
  // Descriptors and memory.
  wlan_buf_desc* descs;
  uint32_t desc_count;
  uint8_t* mac_area[WLAN_BUF_MAC_TYPES_MAX];
  uint8_t* mgmt_area;
  uint8_t* small_area;
  // Host-message buffers waiting for an HTC endpoint, and what each endpoint wants.
  wlan_buf_desc* pending_head;
  wlan_buf_desc* pending_tail;
  uint32_t pending_count;
  uint16_t ep_wanted[WLAN_BUF_HTC_ENDPOINTS];
  cmnos_rmutex_t htc_lock;   // pending list, wanted counts, spare list
  // Dump records.
  wlan_buf_desc* mac_in_flight;
  wlan_buf_desc* bad_owner_desc;
  wlan_buf_rx_ring_msg be_msgs[WLAN_BUF_BE_MSG_HISTORY];
  uint32_t be_msg_index;
};

extern wlan_buf_ctxt* g_wlan_buf_ctxt;

// Creates the control block (once), the pool context if missing, every
// buffer, and binds wlan_buf_htc_rx_replenish to pool interface 0 when the
// configuration has host-message buffers. More than 2 MAC types asserts (line 158).
void wlan_buf_init(uint32_t mac_types);
// Creates the descriptors and buffers of every class from the buffer table.
void wlan_buf_alloc_buffer(uint16_t* config);
// Dispatcher of interface 0: queues a chain (may be null) and posts queued
// host-message buffers to the HTC endpoints that want them.
void wlan_buf_htc_rx_replenish(buf_pool_chain* chain);
// Dispatcher of interfaces 1 and 2: posts MAC buffers to their receive ring.
void wlan_buf_mac_buffer_dispatcher(buf_pool_chain* chain);
// Dispatcher of interface 4: keeps the buffers, cleared, in the spare list.
void wlan_buf_spare_dispatcher(buf_pool_chain* chain);
// Class 0: a management buffer, any other class: a small buffer; null when
// none may be given. Asserts for request flags outside the class's set
// (917 management, 885 small) and for a reserve request with no reserve (902).
wlan_buf_desc* wlan_buf_get_mgmt_buffer(uint32_t flags, uint32_t cls);
// Returns a chain (linked through `next`) of buffers owned by the calling
// thread; another thread's buffer asserts (line 675), an unknown kind (758).
void wlan_buf_recycle_buffers(wlan_buf_desc* head);
// Returns host-message or data buffers (linked through `next`) to the pool;
// host-message kinds are counted for `endpoint` and posted to HTC again.
// Asserts for a null chain (786) and mixed owners (799).
void wlan_buf_return_tx_buffers(wlan_buf_desc* chain, uint32_t endpoint);
// Receive chains (linked through `link`) back to their MAC receive ring.
void wlan_buf_rx_chain_free(buf_pool_chain* chain);
void wlan_buf_rxbfchain_requeue(buf_pool_chain* chain);
void wlan_buf_rxbuf_requeue(wlan_buf_desc* desc);
// Free count of the small list for class 0 or 1 (above 1 asserts, line 1134);
// 0 before wlan_buf_init.
uint32_t wlan_buf_get_available_buf_cnt(uint32_t cls);
// Posts a chain to MAC receive ring `mac_type` through "WLAN BE" (thread message 0).
void wlan_mt_buf_send_msg_to_be(uint32_t mac_type, buf_pool_chain* chain);

// Registered by HTC when it is created: its handle and operations (kept, not
// copied; null clears them).
void wlan_buf_htc_register(htc_ctxt* htc, const wlan_buf_htc_ops* ops);
// Installed by the module initialisation for each MAC receive ring.
void wlan_buf_set_mac_rx_ring(uint32_t mac_type, void* ring, wlan_buf_rx_ring_reque_fn reque);
