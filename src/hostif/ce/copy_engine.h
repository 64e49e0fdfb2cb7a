// Copy engines: ring layer, interrupts, errors and power-collapse save and
// restore.
//
// One engine per pipe (12). The ring layer sets an engine up from its pipe's
// attributes, posts sends (source ring) and receive buffers (destination
// ring) and takes back completed entries; the interrupt side reaps completed
// entries in batches and hands them to the registered callbacks, returns
// completions to their posting thread in demultiplexing mode, handles the
// shared error line, halts engines and saves and restores them around a
// collapse of the WLAN power domain. Everything is reached through the
// operation table that ce_module_install fills (g_ce_ops).
//
// Concurrency: outside demultiplexing mode an engine is used only from the
// thread bound to its interrupt and takes no lock; in demultiplexing mode its
// recursive mutex guards both rings and the per-thread queues.
#pragma once
#include <stdint.h>

#include "hostif/ce/ce_api.h"
#include "hostif/ce/ce_ops.h"
#include "hostif/ce/copy_engine_hw.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"

struct CE_state;

// Per-entry callbacks. Receive: (engine, argument, per-transfer context,
// buffer, byte count, transfer id, flags); a call with everything null ends a
// batch. Send completion: the same arguments for a reaped source entry.
typedef void (*CE_recv_cb)(CE_state* ce, void* arg, void* per_transfer_ctx, uintptr_t buffer, uint32_t nbytes,
                           uint32_t transfer_id, uint32_t flags);
typedef void (*CE_send_cb)(CE_state* ce, void* arg, void* per_transfer_ctx, uintptr_t buffer, uint32_t nbytes,
                           uint32_t transfer_id, uint32_t flags);
typedef void (*CE_watermark_cb)(CE_state* ce, void* arg, uint32_t flags);

enum : uint32_t {
  CE_STATE_READY = 2,
  CE_REG_SLOTS = 22,
  CE_REG_SLOTS_USED = 17,
  CE_SLOT_SR_SIZE = 2,
  CE_SLOT_DR_SIZE = 5,
  CE_SENDLIST_MAX = 4,
  CE_SENDLIST_MAX_REPORTED = 64,
  CE_REAP_MAX = 32,               // entries per ring per pass
  CE_PASSES_EXTENDED = 3,         // passes per call with the pass limit switch
  CE_DEMUX_THREADS = 9,
  CE_DEMUX_DRAIN_AT = 15,         // a posting thread drains its queue above this
  CE_HOST_NOT_DRAINING_FREE = 4,  // free entries at or below which the host is not draining
  CE_MAX_ROUNDUP_DOUBLINGS = 28,
  CE_STATS_LOG_INTERVAL_MS = 60,
  CE_GLOBAL_SAVE_REGS = 15,
  CE_ERR_SNAPSHOT_WORDS = 6,
  CE_DEBUG_WORDS = 20,
  CE_CRASH_BUF1_BYTES = 512,
  CE_CRASH_BUF2_BYTES = 1584,
};

// Attribute flags.
enum : uint32_t {
  CE_ATTR_BYTE_SWAP = 0x2,
  CE_ATTR_HOST_WRITES = 0x8,   // a host-to-target engine that the host also writes
  CE_ATTR_DEMUX_MASK = 0xf0,   // all four set: demultiplexing mode
};

// Send and receive-post flags.
enum : uint32_t {
  CE_SEND_FLAG_GATHER = 0x1,
  CE_RECV_FLAG_CLEAN_INV = 0x8,  // clean and invalidate 320 bytes instead of cleaning 288
  CE_FLAG_VIRT_ADDR = 0x10,      // the address is virtual
  CE_RECV_CLEAN_BYTES = 288,
  CE_RECV_CLEAN_INV_BYTES = 320,
};

// Per-transfer context of the inner fragments of a send list.
#define CE_SENDLIST_ITEM_CTXT ((void*)(uintptr_t)0xcecebeefu)

// Power-collapse callback results and events.
enum : int {
  CE_LOWPOWER_DONE = 0,
  CE_LOWPOWER_SAVE_REFUSED = 13,
  CE_LOWPOWER_UNKNOWN_EVENT = 14,
};
enum : uint32_t { CE_LOWPOWER_EVENT_SAVE = 0, CE_LOWPOWER_EVENT_RESTORE = 1 };

// Physical addresses of firmware memory carry bit 36.
constexpr uint64_t CE_FW_PHYS_BIT = 1ull << 36;

struct CE_attr {
  uint32_t flags;
  uint32_t reserved;
  uint32_t src_nentries;   // 0: no source ring
  uint32_t src_sz_max;
  uint32_t dest_nentries;  // 0: no destination ring
};

struct CE_ring_entry_ctx {
  void* per_transfer_ctx;
  uint32_t flags;
  uintptr_t vaddr;
};

struct CE_ring_state {
  uint32_t nentries;
  uint32_t nentries_mask;
  uint32_t sw_index;       // next entry to reap
  uint32_t write_index;    // next entry to post
  uint8_t* base_vaddr;     // descriptor array, 8-byte aligned
  uint64_t base_paddr;
  CE_ring_entry_ctx* per_entry;
  uint16_t saved_hw_write_index;
  uint32_t* owner_mask;    // demultiplexing mode: the posting thread's mask per entry
};
// The poster (write index) and the reaper (software index) of a ring may run
// on different threads: each publishes its index with a release store after
// it wrote or read the entries, and reads the other's with an acquire load.
inline uint32_t ce_ring_write_index(const CE_ring_state* r) { return __atomic_load_n(&r->write_index, __ATOMIC_ACQUIRE); }
inline void ce_ring_write_index_set(CE_ring_state* r, uint32_t v) { __atomic_store_n(&r->write_index, v, __ATOMIC_RELEASE); }
inline uint32_t ce_ring_sw_index(const CE_ring_state* r) { return __atomic_load_n(&r->sw_index, __ATOMIC_ACQUIRE); }
inline void ce_ring_sw_index_set(CE_ring_state* r, uint32_t v) { __atomic_store_n(&r->sw_index, v, __ATOMIC_RELEASE); }

// One queued completion of a demultiplexing engine.
struct CE_demux_entry {
  void* per_transfer_ctx;
  uintptr_t buffer;
  uint32_t nbytes;
  uint32_t transfer_id;
  uint32_t flags;
  uint32_t owner_mask;
  uint32_t is_recv;        // 1 receive entry, 0 send completion
};

struct CE_demux_queue {
  CE_demux_entry* entries;
  uint32_t read_index;
  uint32_t write_index;
  uint32_t count;
  uint32_t capacity;       // 2n
  uint32_t mask;           // 2n - 1
  uint32_t draining;       // a drain of this queue is on the stack
};

struct CE_state {
  uint32_t id;
  uint32_t attr_flags;
  uint32_t ctrl_addr;      // window offset of the register block
  uint32_t state;
  CE_send_cb send_cb;
  void* send_context;
  CE_recv_cb recv_cb;
  void* recv_context;
  CE_watermark_cb watermark_cb;
  void* wm_context;
  uint16_t src_sz_max;
  CE_ring_state* src_ring;
  CE_ring_state* dest_ring;
  // Registers saved around power collapse, by window offset (0: none).
  uint32_t reg_slots[CE_REG_SLOTS];
  uint16_t src_size_slot;
  uint16_t dst_size_slot;
  uint32_t saved_regs[CE_REG_SLOTS];
  uint16_t saved_src_ring_idx;
  uint16_t saved_dst_ring_idx;
  uint32_t saved;
  uint32_t active;
  uint32_t recv_count;
  uint32_t send_count;
  uint32_t spurious_count;
  uint32_t empty_count;    // zero-length host transfers dropped
  cmnos_rmutex_t lock;
  CE_demux_queue demux[CE_DEMUX_THREADS];
  // Statistics logging (off by default) and the time of the last line.
  uint32_t stats_log;
  uint32_t stats_last_ms;
};

// Caller-owned send list.
struct CE_sendlist_item {
  uint32_t reserved;       // must be 0
  uint32_t addr_lo;
  uint32_t addr_hi;
  uint32_t nbytes_flags;   // bits 0..15 bytes, bits 16..31 send flags
};
struct CE_sendlist {
  uint32_t num_items;
  CE_sendlist_item item[CE_SENDLIST_MAX];
};

// ---- what the engines need of the layers above and below ----------------------
// The platform's and the lower MAC's records (ce_ops.h); the power domain's
// register guard and the no-wait switch (os/whal_reg_write.h).
//
// Binds the copy engines to the OS layer's interrupts: attaches (or, with
// attach 0, clears) the line's DSR context or a multiplexer source's handler
// (cmnos_dsr_attach) and unmasks the id.
void ce_irq_attach_cmnos(uint32_t id, int (*dsr)(void* arg), void* arg, uint32_t attach);

// ---- the operation table -----------------------------------------------------
struct CE_ops {
  int (*send)(CE_state* ce, void* ctx, uint32_t addr_lo, uint32_t addr_hi, uint32_t nbytes, uint32_t transfer_id,
              uint32_t flags);                                                       // 0
  void (*send_cb_register)(CE_state* ce, CE_send_cb cb, void* arg);                 // 1
  uint32_t (*sendlist_max)(void);                                                   // 2
  void (*sendlist_init)(CE_sendlist* list);                                         // 3
  void (*sendlist_buf_add)(CE_sendlist* list, uint32_t lo, uint32_t hi, uint32_t nbytes_flags);  // 4
  int (*sendlist_send)(CE_state* ce, void* ctx, CE_sendlist* list, uint32_t transfer_id);         // 5
  int (*recv_buf_enqueue)(CE_state* ce, void* ctx, uint32_t flags, uint32_t reserved, uint32_t lo,
                          uint32_t hi);                                             // 6
  void (*recv_cb_register)(CE_state* ce, CE_recv_cb cb, void* arg);                 // 7
  void (*watermark_cb_register)(CE_state* ce, CE_watermark_cb cb, void* arg);       // 8
  void (*src_watermarks_set)(CE_state* ce, uint32_t high, uint32_t low);            // 9
  void (*dest_watermarks_set)(CE_state* ce, uint32_t high, uint32_t low);           // 10
  uint32_t (*src_free_entries)(CE_state* ce);                                       // 11
  uint32_t (*dest_free_entries)(CE_state* ce);                                      // 12
  uint32_t (*src_pending)(CE_state* ce);                                            // 13
  uint32_t (*dest_pending)(CE_state* ce);                                           // 14
  int (*completed_recv_next)(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                             uint32_t* transfer_id, uint32_t* flags);               // 15
  int (*completed_send_next)(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                             uint32_t* transfer_id);                                // 16
  void (*halt)(CE_state* ce);                                                       // 17
  void (*resume)(CE_state* ce);                                                     // 18
  void (*ring_reset)(CE_state* ce);                                                 // 19
  int (*halt_resume_all)(uint32_t halt);                                            // 20
  CE_state* (*init)(uint32_t ce_id, const CE_attr* attr);                           // 21
  void (*stop)(CE_state* ce);                                                       // 22
  CE_state* (*handle)(CE_state* ce);                                                // 23
  void (*misc_irq_setup)(void);                                                     // 24
  void (*global_setup)(uint32_t addr_lo, uint32_t addr_hi, uint32_t len_word);      // 25
  int (*demux_handler)(uint32_t ce_id, uint32_t* out_mask);                         // 26
  uint32_t (*irq_pending)(CE_state* ce);                                            // 27
  void (*clear_status)(CE_state* ce);                                               // 28
  uint32_t (*dest_read_index)(CE_state* ce);                                        // 29
  uint32_t (*src_read_index)(CE_state* ce);                                         // 30
  int (*per_engine_handler)(uint32_t ce_id, void* arg);                             // 31
  void (*reg_dump)(uint32_t ce_id);                                                 // 32
  uint32_t (*is_demux)(CE_state* ce);                                               // 33
  void (*demux_drain_own)(CE_state* ce);                                            // 34
  void (*dest_ctrl_set)(CE_state* ce, uint32_t a, uint32_t b);                      // 35
  uint32_t (*dest_ctrl_get)(CE_state* ce);                                          // 36
  int (*halt_pipe)(uint32_t ce_id);                                                 // 37
};
static_assert(sizeof(CE_ops) == 38 * sizeof(void*), "38 operations");
extern CE_ops g_ce_ops;

// ---- ring layer ----------------------------------------------------------------
// Returns 0, or -1 when the source ring is full (after one run of the
// engine's completion handling outside demultiplexing mode).
int _CE_send(CE_state* ce, void* ctx, uint32_t addr_lo, uint32_t addr_hi, uint32_t nbytes, uint32_t transfer_id,
             uint32_t flags);
void _CE_sendlist_buf_add(CE_sendlist* list, uint32_t lo, uint32_t hi, uint32_t nbytes_flags);
// Returns 0, or -1 when the ring lacks room for every item (nothing posted).
int _CE_sendlist_send(CE_state* ce, void* ctx, CE_sendlist* list, uint32_t transfer_id);
// Returns 0, or -1 when the destination ring is full.
int _CE_recv_buf_enqueue(CE_state* ce, void* ctx, uint32_t flags, uint32_t reserved, uint32_t lo, uint32_t hi);
// Null for an id above 11, or (logged) when the memory for a ring or the
// thread queues of the host's size runs short; with null attributes the
// existing state (or null).
CE_state* _CE_init(uint32_t ce_id, const CE_attr* attr);
CE_state* CE_state_get(uint32_t ce_id);  // null when not set up
uint32_t CE_live_engines(void);
uint32_t roundup_pwr2(uint32_t n);      // a count needing more than 28 doublings asserts

// ---- interrupts, errors, save and restore --------------------------------------
int _CE_per_engine_handler(uint32_t ce_id, void* arg);  // always 0
int CE_engine_dsr(void* arg);                           // DSR form: arg is the engine id
int _CE_misc_handler(void* arg);                        // 1 when no engine reports an error
int CE_demux_handler(uint32_t ce_id, uint32_t* out_mask);  // 2 while more work is due
void CE_demux_drain_own(CE_state* ce);
// Delivers the queued completions of every thread on the calling thread: for
// an engine whose callbacks may run on any thread and that no thread's
// interrupt serves (its completions would otherwise wait until their
// posting thread posts again). Nothing outside demultiplexing mode.
void CE_demux_drain_all(CE_state* ce);
int CE_halt_resume_all(uint32_t halt);                  // 0, or -1 on a 10-second time-out
int CE_halt_pipe(uint32_t ce_id);                       // 0
void CE_reg_dump(uint32_t ce_id);
void CE_misc_irq_setup(void);
// The power-collapse callback: event 0 save, 1 restore.
int CE_lowpower_cb(uint32_t event, void* arg);
void CE_crash_cb(void);

// Register access of the copy engines: skipped writes and 0xdeadbeef reads
// while the power domain's guard refuses access; a settle wait after each
// write unless the platform's no-wait switch is set.
uint32_t ce_reg_read(uint32_t offset);
void ce_reg_write(uint32_t offset, uint32_t value);
int ce_reg_blocked(void);

// Globals shown by the crash dump and kept for tests.
extern uint8_t g_ce_pass_limit;               // above 0: up to 3 passes per handler call
extern uint64_t g_ce_bad_paddr;               // the address of the last address assert
extern uint64_t g_ce_bad_paddr_with_bit;
extern uint32_t g_ce_err_snapshot[CE_ERR_SNAPSHOT_WORDS];
extern uint32_t g_ce_debug_words[CE_DEBUG_WORDS];
extern uint32_t g_ce_crash_words[2];
extern uint8_t* g_ce_crash_buf1;              // 512 bytes
extern uint8_t* g_ce_crash_buf2;              // 1584 bytes
extern uint8_t g_ce_globals_saved;
