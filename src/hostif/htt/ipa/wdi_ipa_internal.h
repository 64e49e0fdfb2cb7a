// The IP-accelerator offload's contexts, shared by its control, transmit and
// receive files.
//
// Locking: the contexts are touched from "WLAN BE" (HTT host messages, the
// transmit pipe, receive processing), from the transmit-completion threads
// of the lower MAC and from the timers, so every entry point holds the
// module's recursive lock (wdi_ipa_lock). The memcpy pipe (copy engine 8)
// is the module's alone and runs without interrupts: the module posts and
// reaps it only under the lock, reaping when the outermost entry point lets
// the lock go (wdi_ipa_unlock), so a copy posted by an entry point completes
// after that entry point's own work, in posting order.
//
// Timers: both timers belong to "WLAN BE". An entry point on another thread
// (the transmit completions) that needs one armed hands the arming to
// "WLAN BE" (htt_tgt_be_work_call).
#pragma once
#include <stdint.h>

#include "hostif/ce/copy_engine.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "os/cmnos_timer.h"
#include "os/kheap.h"
#include "os/wlan_bits.h"
#include "wal/datapath/datarx/data_rx_module.h"

constexpr uint32_t WDI_IPA_MEMCPY_PIPE = 8;
constexpr uint32_t WDI_IPA_MEMCPY_ENTRIES = 64;
constexpr uint32_t WDI_IPA_MEMCPY_MAX_BYTES = 4096;
constexpr uint32_t WDI_IPA_EAGAIN = 22;
constexpr uint32_t WDI_IPA_TX_SVC = 0x500;
constexpr uint32_t WDI_IPA_TX_PIPE_DEFAULT = 5;
constexpr uint32_t WDI_IPA_TX_RECS = 64;
constexpr uint32_t WDI_IPA_TX_REC_BYTES = 288;
constexpr uint32_t WDI_IPA_TX_PIPE_MAX_BYTES = 256;
constexpr uint32_t WDI_IPA_TX_PIPE_DST_ENTRIES = 512;
constexpr uint32_t WDI_IPA_TX_INPUT_LEN = 128;
constexpr uint32_t WDI_IPA_TX_INPUT_OFFSET = 44;
constexpr uint32_t WDI_IPA_TX_HEAP_BYTES = 2096;
constexpr uint32_t WDI_IPA_TX_ADDR_ADJUST = 20;
constexpr uint32_t WDI_IPA_TX_LIMIT = 3000;
constexpr uint32_t WDI_IPA_TX_LIMIT_8K = 8192;
constexpr uint32_t WDI_IPA_RETRY_US = 2000;
constexpr uint32_t WDI_IPA_RX_HEAP_BYTES = 12432;
constexpr uint32_t WDI_IPA_RX_FETCH_MAX = 64;
constexpr uint32_t WDI_IPA_RX_BATCH_THRESHOLD = 57;
constexpr uint32_t WDI_IPA_RX_BATCH_WAIT_MIN = 5;
constexpr uint32_t WDI_IPA_RX_BATCH_MAX = 256;
constexpr uint32_t WDI_IPA_RX_LIMIT_ONE_MAC = 1848;
constexpr uint32_t WDI_IPA_RX_LIMIT = 1336;
constexpr uint32_t WDI_IPA_RX_HIST = 32;
constexpr uint32_t WDI_IPA_QUOTA_STEP = 5000000;
constexpr uint32_t WDI_IPA_TIME_BINS = 13;
constexpr uint32_t WDI_IPA_ELEM_BINS = 9;
constexpr uint32_t WDI_IPA_NO_VDEV = 255;
constexpr uint16_t WDI_IPA_LOG_TX = 6562;
constexpr uint16_t WDI_IPA_LOG_RX = 6563;
constexpr uint32_t WDI_IPA_BLOCK_BYTES = 64;

// Batch count-and-flags word.
constexpr wlan_field32 WDI_IPA_BATCH_COUNT = {0, 14};
constexpr uint32_t WDI_IPA_BATCH_COPY_PENDING = 1u << 14;
constexpr uint32_t WDI_IPA_BATCH_DB_PENDING = 1u << 15;

// A completion batch (transmit: 8-byte entries) or an indication batch
// (receive: 16-byte entries), a block of its direction's ring heap; the
// entries follow the 12-byte header. The ring heap gives 4-byte aligned
// blocks, so the link to the next batch is its offset in the heap (plus 1;
// 0: none), not a pointer.
struct wdi_ipa_batch {
  uint32_t next;
  uint32_t index;        // producer index after this batch (what the doorbell gets)
  uint16_t count_flags;
  uint16_t start;        // receive: the count before the last append
};
static_assert(sizeof(wdi_ipa_batch) == 12, "the batch header");
inline uint8_t* wdi_ipa_batch_entries(wdi_ipa_batch* b) { return reinterpret_cast<uint8_t*>(b + 1); }
inline wdi_ipa_batch* wdi_ipa_batch_next(const kheap* h, const wdi_ipa_batch* b) {
  return b->next ? reinterpret_cast<wdi_ipa_batch*>(h->base + (b->next - 1)) : nullptr;
}
inline void wdi_ipa_batch_link(const kheap* h, wdi_ipa_batch* b, const wdi_ipa_batch* to) {
  b->next = to ? (uint32_t)(reinterpret_cast<const uint8_t*>(to) - h->base) + 1 : 0;
}
inline uint32_t wdi_ipa_batch_count(const wdi_ipa_batch* b) { return WDI_IPA_BATCH_COUNT.get(b->count_flags); }

struct wdi_ipa_memcpy_rec;
typedef void (*wdi_ipa_memcpy_fn)(void* arg, uint32_t len, wdi_ipa_memcpy_rec* rec);
struct wdi_ipa_memcpy_rec {
  wdi_ipa_memcpy_fn fn;
  void* arg;
};

struct wdi_ipa_tx_stats {
  uint32_t enqueued, completed;
  uint32_t copy_ok[3], copy_fail[3];   // single, first part, second part
  uint32_t timeouts;
  uint32_t db_ok, db_fail, db_nowr;
  uint64_t ap_pkts, ap_bytes, spare[2];
  uint32_t last_compl;
  uint32_t time_bin[WDI_IPA_TIME_BINS];
  uint32_t elem_bin[WDI_IPA_ELEM_BINS];
};

struct wdi_ipa_tx_ctxt {
  uint32_t flags;                 // bit 0: retry timer armed
  uint32_t* shared;               // 64-byte block; word 0 is the shared write index
  CE_state* ce;                   // the accelerator's transmit pipe
  uint32_t pipe;
  uint8_t* recs;                  // WDI_IPA_TX_RECS descriptor records
  uint8_t* held[WDI_IPA_TX_RECS];
  uint32_t held_count;
  kheap* heap;
  wdi_ipa_batch* head;            // in flight, oldest first
  wdi_ipa_batch* tail;
  wdi_ipa_batch* pending;         // first batch whose copy or doorbell is still to do
  uint64_t ring_base;
  uint16_t ring_entries;
  uint16_t wr_idx;
  uint64_t doorbell;
  wdi_ipa_memcpy_rec db_rec, resume_rec;
  cmnos_timer timer;
  uint32_t arm_posted;            // an arming is on its way to "WLAN BE"
  uint8_t suspended;
  uint32_t pending_count;
  uint32_t rd_idx;
  uint32_t ap_vdev;
  uint64_t non_ap_bytes;
  uint32_t outstanding;           // MSDUs handed to the transmit input, not yet completed
  uint16_t first_id;              // the completion slot's first MSDU id
  uint64_t start_ticks;
  wdi_ipa_tx_stats stats;
};

struct wdi_ipa_rx_hist {
  uint32_t seq, ipa_idx, buf_idx, wanted, fetched;
};

struct wdi_ipa_rx_stats {
  uint32_t forwarded;
  uint32_t drops[3], drop_msdus[3];    // ring full, MSDU limit, ring heap full
  uint32_t copy_ok[3], copy_fail[3];
  uint32_t reallocs, timeouts;
  uint32_t db_ok, db_fail, db_nowr;
  uint32_t drop_start;
  uint32_t drop_time_bin[WDI_IPA_TIME_BINS];
  uint32_t elem_bin[WDI_IPA_ELEM_BINS];
  uint64_t ap_pkts, ap_bytes, spare[2];
  uint64_t non_ap_bytes;
  uint32_t bufs_delivered;
  uint32_t bad_bufs;                   // zero buffer addresses the ring held
};

struct wdi_ipa_rx_ctxt {
  uint32_t flags;                 // WDI_IPA_RX_F_*
  kheap* heap;
  wdi_ipa_batch* head;
  wdi_ipa_batch* tail;
  wdi_ipa_batch* pending;
  wdi_ipa_batch* fresh;           // allocated, its header written at commit
  uint64_t ind_base, buf_base, prod_idx_addr, doorbell;
  uint32_t size;
  uint32_t* ipa_idx;              // 64-byte block: the local copy of the accelerator's producer index
  uint64_t* fetched;              // WDI_IPA_RX_FETCH_MAX buffer addresses
  uint32_t fetched_count;
  uint32_t buf_fetch_in_flight;
  uint64_t* dest;
  void* dest_arg;
  wal_rx_buf_deliver_fn deliver;
  wdi_ipa_memcpy_rec buf_rec, idx_rec, db_rec;
  cmnos_timer timer;
  uint32_t threshold, limit;
  uint32_t ind_idx, buf_idx, last_ind_idx;
  uint8_t suspended;
  uint32_t ap_vdev;
  wdi_ipa_pkt_filter_fn pkt_filter;
  uint32_t quota_sum;
  uint64_t drop_start_ticks;
  wdi_ipa_rx_hist hist[WDI_IPA_RX_HIST];
  uint32_t hist_seq;
  wdi_ipa_rx_stats stats;
};
enum : uint32_t {
  WDI_IPA_RX_F_IDX_FETCH = 0x1,
  WDI_IPA_RX_F_TIMER = 0x2,
  WDI_IPA_RX_F_OPEN = 0x4,
};

struct wdi_ipa_quota {
  uint64_t threshold;
  uint32_t enabled;
  uint32_t reached;
};

struct wdi_ipa_ctxt {
  wdi_ipa_tx_ctxt* tx;
  wdi_ipa_rx_ctxt* rx;
  wdi_ipa_quota* quota;
  CE_state* memcpy_ce;
  uint32_t configured;
  uint32_t depth;                 // lock depth of the holder
  uint32_t reaping;
  uint32_t copies;                // copies posted and not yet completed
  uint32_t refused, unanswered;
};
extern wdi_ipa_ctxt g_wdi_ipa;

// ---- shared helpers (wdi_ipa.cpp) ---------------------------------------------------
void wdi_ipa_lock(void);
void wdi_ipa_unlock(void);
// Copies `len` bytes between bus addresses through the memcpy pipe; 0, or
// WDI_IPA_EAGAIN when the pipe lacks a free source or destination entry.
int wdi_ipa_memcpy(uint32_t dst_lo, uint32_t dst_hi, uint64_t src, uint32_t len, wdi_ipa_memcpy_rec* rec);
// Free source and destination entries of the memcpy pipe (the smaller).
uint32_t wdi_ipa_memcpy_room(void);
uint64_t wdi_ipa_phys_of(const void* p);
// Whether the accelerator's bus address range [addr, addr + len) lies in
// host memory: not 0, no wrap, no byte of firmware memory.
bool wdi_ipa_host_range_ok(uint64_t addr, uint64_t len);
// A DMA-visible block of firmware memory (arena 1 when it exists, else 3).
void* wdi_ipa_dma_alloc(uint32_t bytes);
uint32_t wdi_ipa_dma_arena(void);
// True on "WLAN BE" (or before the threads run).
bool wdi_ipa_on_be(void);
// Arms `timer` for `us` on "WLAN BE": at once there, else handed to it.
void wdi_ipa_timer_arm_on_owner(cmnos_timer* timer, uint32_t us, uint32_t* armed_flag, uint32_t armed_bit,
                                uint32_t* posted);
uint32_t wdi_ipa_vdev_id_ap(void);
uint64_t wdi_ipa_sta_tx_bytes(void);
void wdi_ipa_time_bin(uint32_t* bins, uint64_t since_ticks);
void wdi_ipa_elem_bin(uint32_t* bins, uint32_t count);
void wdi_ipa_refuse(const char* what, uint32_t a, uint32_t b);
void wdi_ipa_ind_quota(uint64_t total);

// ---- the directions ------------------------------------------------------------------
void wdi_ipa_tx_init(uint16_t first_id);
void wdi_ipa_rx_init(void);
void wdi_ipa_tx_walk(void);
void wdi_ipa_rx_walk(bool flush);
void wdi_ipa_tx_suspend(void);
void wdi_ipa_tx_resume(void);
void wdi_ipa_rx_suspend(uint32_t len);
void wdi_ipa_rx_resume(void);
void wdi_ipa_rx_cfg(const uint8_t* msg);
void wdi_ipa_rx_fetch_idx(void);
