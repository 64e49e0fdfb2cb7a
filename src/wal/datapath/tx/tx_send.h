// The per-MAC transmit contexts of the lower-MAC data path as the pdev
// attach builds them: the transmit-send context (hardware queues, record
// pools, the transmit status ring, the hardware-scheduler rings, the
// self-generated-frame descriptors, PPDU bookkeeping and descriptor rings),
// the PHY-driven send record, and the transmit scheduler context; the SoC's
// transmit descriptors they take; and the data path's handlers the attach
// binds (completion DSR, interrupt, timers, thread message 20, PPDU send).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/datapath/tx/tx_hist_ring.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "whal/whal_xmit.h"

struct wal_pdev;
struct wal_peer;
struct wal_peer_tid;
struct whal_mac_ctx;

enum : uint32_t {
  TX_SEND_LOGICAL_QUEUES = 11,
  TX_SEND_HW_QUEUES = 12,
  TX_SEND_QUEUE_SLOTS = 2,          // slot counts of a configured hardware queue
  TX_SEND_SCHED_RINGS = 3,
  TX_SEND_SELFGEN_DESCS = 3,
  TX_SEND_PPDU_BOOKS = 12,
  TX_SEND_PPDU_ARRAYS = 5,
  TX_SEND_DESC_RINGS = 5,
  TX_SEND_HALPHY_DESCS = 24,
  TX_SEND_HALPHY_FRAME_BYTES = 1520,
  TX_SEND_NO_QUEUE = 0xff,
  TX_SCHED_MSG = 20,                // the scheduler's thread message (variable length)
  TX_SEND_DESC_WORDS = 3,           // descriptor words copied into the SoC's table
};

enum : uint32_t {
  TX_DESC_ADDR_HI_BITS = 0x1f,
  TX_DESC_BUF_LEN_SHIFT = 16,
  TX_DESC_FRAME_LEN_SHIFT = 16,
  TX_DESC_FRAME_LEN_MASK = 0x3fff0000,
};
struct wal_tx_desc;
struct wal_tx_desc_pool;
// The capture record of a completed MPDU: the status record's time, its
// packed rate and flag fields, and the MPDU's descriptor word 7 low half
// with the status sequence word plus the record's index.
enum : uint32_t {
  TX_SEND_CAPTURE_KINDS = 3,        // completion kinds 0-2 are captured
  TX_SEND_CAPTURE_MAX = 127,        // records per kind
  TX_SEND_CAPTURE_MODE = 3,         // the vdev capture mode that captures
  TX_SEND_CAPTURE_REC_BYTES = 12,
};
struct tx_send_capture_rec {
  uint32_t word[3];
};
static_assert(sizeof(tx_send_capture_rec) == TX_SEND_CAPTURE_REC_BYTES, "a capture record is 12 bytes");
// A completion-pending list of the pdev: completed descriptors chained by
// the index in their word 0.
struct tx_send_comp_pending {
  wal_tx_desc* head;
  wal_tx_desc* tail;
};

// Self-generated-frame record of a hardware queue: the count 3, then the
// ids of the three descriptors reserved for it (four half-words).
struct tx_send_selfgen {
  uint16_t count;
  uint16_t desc_id[TX_SEND_SELFGEN_DESCS];
};

struct wal_tx_pdev;
// A hardware-queue record (one per hardware queue number): what
// tx_send_txq_setup configured (the attach's type a, per-class value b,
// selector c and watchdog flag d), the self-generated set of the queue, and
// the queue's watchdog, durations and posting state.
struct wal_txq {
  uint8_t hwq;              // the MAC's queue number
  uint8_t logical;          // its queue class
  uint8_t selector;         // the queue type it was allocated with (a)
  uint8_t slots;            // slot count summed by the record pools
  uint8_t sched_slots;      // outstanding limit, read by the scheduler
  uint8_t limit_b;          // per-class value (b)
  uint8_t limit_c;          // selector of the two looked-up values (c)
  uint8_t timed;            // d was non-zero: the class has a watchdog
  uint16_t d;
  uint32_t status_word;
  tx_send_selfgen* selfgen;
  wal_tx_pdev* ctx;         // back pointer
  cmnos_timer wdog_timer;   // PPDU watchdog (tx_send_txq_watchdog_hdlr, arg: this record)
  uint8_t state;            // 4 at set-up
  uint8_t state2;
  uint32_t wdog_ms;         // 50, 500 for class 4, 0 without a watchdog
  uint32_t stall_limit_us;  // 300000 with a watchdog, else all ones
  uint32_t default_dur;     // default active PPDU duration (all ones: unlimited)
  uint32_t active_dur;      // active PPDU duration used by PPDU construction
  uint8_t cls;              // queue class
  uint8_t hw_num;           // hardware queue number
  uint8_t fixed_a;          // 2
  int8_t outstanding;       // PPDUs outstanding on the hardware
  uint32_t burst;           // burst value (burst-TXOP adjustment)
  uint32_t burst_copy;
  uint8_t fixed_b;          // 2
  void* seq_head;           // posted sequences
  void** seq_tail;
  uint32_t txop_budget;     // current TXOP budget (µs)
  uint64_t last_post_time;
  uint32_t last_post_cycles;
  uint32_t last_post_word;  // 65535
  uint16_t u16_ffff;
  uint8_t stall_flag;       // set by posting, cleared by the stall check
  uint64_t stall_post_us;   // platform clock at the last post: the stall check's cheap first test
  void* cur_seq;            // the sequence running on the queue (null: none)
  // Completion: the end tags of the queue's last end-of-command entries
  // (slot A: a sub-kind 0x0e status-7 entry; slot B: any other), and the
  // commands found completed through them.
  uint16_t end_tag[2];
  uint32_t end_count;
};
enum : uint32_t {
  TX_TXQ_UNLIMITED = 0xffffffffu,
  TX_TXQ_CLASS_PHY = 8,     // the PHY-generated PPDU queue class
};

// The transmit status ring: entry count n, read index, a word, the ring.
struct tx_send_status_ring {
  uint16_t entries;
  uint16_t read_idx;
  uint32_t word;
  uint8_t* mem;
  cmnos_rmutex_t lock;
};
struct wal_tx_pdev;
// A hardware-scheduler ring of the context.
struct tx_send_sched_ring {
  uint16_t entries;
  uint16_t idx;
  uint32_t word;
  uint8_t* mem;             // rounded up to 4
  wal_tx_pdev* ctx;
};
// A PPDU bookkeeping record (32 bytes on the target): five arrays, then
// five pairs whose second byte is the element count of the array.
struct tx_send_ppdu_book {
  uint8_t* arr[TX_SEND_PPDU_ARRAYS];
  uint8_t pair[TX_SEND_PPDU_ARRAYS][2];
};
// A descriptor ring behind its header {entries, u8 index, u8 size}.
struct tx_send_desc_ring {
  uint8_t* entries;
  uint8_t index;
  uint8_t size;
};

// ---- the transmit completion pipeline ------------------------------------------------
struct wal_tx_ppdu;
struct tx_send_seq;
enum : uint32_t {
  TX_COMPL_TLV_CMD_END = 123,       // a command's end-of-command entry
  TX_COMPL_TLV_PPDU = 134,          // a PPDU's status entry
  TX_COMPL_ENTRY_BYTES = 208,
  TX_COMPL_MAX_ENTRIES = 32,        // the hole map's width
  TX_COMPL_END_SUBKIND = 0x0e,
  TX_COMPL_END_STATUS = 7,
  TX_COMPL_NONE = 24,               // the hardware stage: no complete group
  TX_COMPL_AGAIN = 2,               // the completion handler: call again
  TX_COMPL_SW_RING = 64,            // software status records per thread
  TX_COMPL_HANDLERS = 4,            // host completion handler entries
  TX_COMPL_BATCH = 128,             // host completion slots asked per buffer
  TX_COMPL_RESUME_USED = 50,        // a budget bin's flow resumes at this use
  TX_COMPL_NO_QUEUE = 255,
  TX_COMPL_Q_PHY = 8,               // the class of PHY-generated PPDUs
  TX_COMPL_RETRY_DEFAULT = 10,      // PPDU failures before unacknowledged MPDUs are given up
  TX_COMPL_TXOP_SPLIT_BYTES = 1612, // a first MPDU longer than this is split after a TXOP abort
  // ISR record flags.
  TX_ISR_F_FLUSHED = 1u << 6,
  TX_ISR_F_RESET = 1u << 2,         // status reset / block-ack mismatch
  TX_ISR_F_FIRST_ABORT = 1u << 8,
  TX_ISR_F_NO_RATE = 1u << 9,
  TX_ISR_F_BAR = 1u << 11,
  TX_ISR_F_NO_ALIGN = 1u << 4,
  TX_ISR_F_GIVE_UP = 1u << 13,      // unacknowledged MPDUs complete as failed
  TX_ISR_F_SW_RETRY = 1u << 14,     // the firmware retries the non-aggregated frame itself
  TX_ISR_F_PHY_SENT = 1u << 0,      // a PHY-generated PPDU whose status reports it sent
  // Completion statuses of a software record.
  TX_COMPL_ST_OK = 0,
  TX_COMPL_ST_FAILED = 1,
  TX_COMPL_ST_FLUSHED = 2,
  TX_COMPL_ST_TXOP = 3,
  TX_COMPL_ST_HOOK = 4,             // no MPDUs: run the TID's status-4 hook
  TX_COMPL_ST_MISMATCH = 6,
  // Status kinds of the summary (whal_tx_status::result).
  TX_STATUS_KIND_OK = 0,
  TX_STATUS_KIND_FAILED = 1,
  TX_STATUS_KIND_TXOP = 2,
  TX_STATUS_KIND_FILTERED = 5,
  TX_STATUS_KIND_MISMATCH = 16,
  TX_STATUS_NO_SEQ = 0xffff,
  // The scheduler command result of a flushed command, the flush reasons
  // of coexistence, and the status's own coexistence-flush mark.
  TX_SCH_RESULT_FLUSHED = 7,
  TX_FLUSH_REASON_COEX_A = 14,
  TX_FLUSH_REASON_COEX_B = 32,
  TX_TS_EXT_COEX_FLUSH = 1u << 0,
  // Software record flags.
  TX_SW_F_WINDOW = 1u << 0,
  TX_SW_F_WAKE = 1u << 1,           // the caller asks for the scheduler's wake-up while frames remain
  TX_SW_F_STATS_ONLY = 1u << 2,
};
static_assert(sizeof(whal_tx_status) == 164, "the status summary is 164 bytes");
// An ISR status record: the grouped entries of one command, parsed.
struct tx_send_isr_rec {
  wal_tx_mpdu_list list_a;          // MPDUs neither acknowledged nor to be retried
  uint32_t a_words[3];
  wal_tx_mpdu_list list_b;
  uint32_t b_words[3];
  whal_tx_status ts;
  uint16_t first_idx;
  uint8_t n_entries;
  uint32_t flags;                   // TX_ISR_F_*
  uint16_t cmd_tag;
  uint8_t queue;
  uint8_t user;
  wal_tx_ppdu* ppdu;
  tx_send_seq* seq;
  wal_txq* q;
  wal_peer_tid* tid;
  uint16_t win_base;                // the TID's window start the three bitmaps below count from
  uint64_t positions;               // the PPDU's window positions (window-relative)
  uint64_t acked;                   // window-relative, after alignment
  uint64_t tried;
  uint64_t pn[6];
  uint16_t ring_idx;
};
struct tx_send_isr_ring {
  uint16_t size, wr, rd;
  tx_send_isr_rec* base;
};
// A software transmit status record for the TID's thread.
struct tx_send_sw_status {
  wal_tx_mpdu_list list1;
  wal_tx_mpdu_list list2;
  wal_peer_tid* tid;
  whal_tx_status ts;
  uint32_t status;                  // TX_COMPL_ST_*
  uint32_t flags;                   // TX_SW_F_*
  uint16_t caller;
  uint32_t tid_counters[3];
  uint32_t isr_values[3];
  uint32_t caller2;
};
struct tx_send_sw_counters {
  uint32_t water_marks;             // the scheduler stopped at the water mark
  uint32_t resumes;                 // and resumed once drained
  uint32_t held;                    // the producer waited for room
};
struct tx_send_sw_ring {
  uint16_t size, wr, rd;
  tx_send_sw_status* base;
  tx_send_sw_counters* counters;
};
// Host completion handlers (buffer request, indication) by MSDU id range.
struct tx_send_txcomp_entry {
  tx_send_txcomp_buf_req_fn buf_req;
  tx_send_txcomp_ind_fn indicate;
  void* req_arg;
  void* ind_arg;
  uint16_t free_slots;
  uint16_t filled;
  uint16_t* buf;
};
// The grouping of the hardware status ring.
struct tx_send_hw_group {
  uint8_t queue;                    // TX_COMPL_NO_QUEUE: none
  uint16_t tag;
  uint16_t first;
  uint16_t count;
};
// The DSR's counts of MAC-reported status values: the FES result, the
// second status value, the scheduler command result and, for flushed
// commands, the flush reason; values beyond a histogram count as outliers.
enum : uint32_t {
  TX_HIST_FES_RESULTS = 4, TX_HIST_STATUS2 = 8, TX_HIST_SCH_RESULTS = 11, TX_HIST_FLUSH_REASONS = 40,
};
struct tx_send_dsr_hist {
  uint32_t fes_result[TX_HIST_FES_RESULTS];
  uint32_t status2[TX_HIST_STATUS2];
  uint32_t sch_result[TX_HIST_SCH_RESULTS];
  uint32_t flush_reason[TX_HIST_FLUSH_REASONS];
  uint32_t outliers;
};
struct tx_send_compl {
  uint32_t armed;                   // the delivery timer is armed (mirrors delivery_armed)
  uint32_t aborted;                 // transmit aborted: the hardware stage does nothing
  tx_send_isr_ring isr;
  uint16_t hw_idx;                  // last hardware index read
  cmnos_rmutex_t lock;              // guards the hole map
  uint32_t hole_map;
  tx_send_sw_ring sw[2];
  tx_send_sw_counters sw_counters[2];
  tx_send_txcomp_entry handler[TX_COMPL_HANDLERS];
  uint32_t id_only_mask;
  uint16_t first_id[TX_COMPL_HANDLERS];
  uint8_t n_handlers;
  uint8_t no_hole_tracking;
  uint8_t dsr_held;                 // the DSR stage waits for room in a software ring
  uint32_t seq_done_mask;           // hardware queues whose sequence completes empty (misc DSR)
  uint32_t coex_flushes;            // consecutive coexistence flushes
  uint32_t indicated;               // completions indicated to the host
  uint32_t groups_dropped;          // status groups refused (queue, tag or PPDU mismatch)
  uint32_t entries_seen;
  uint32_t mismatches;
  uint32_t ssn_realigned;           // statuses aligned to the window start
  uint32_t bar_fails;
  uint32_t stage_runs;               // thread-stage runs (every caller)
  tx_send_dsr_hist hist;
  uint32_t stall_rf_resets;          // RF resets the stall check asked for
  uint32_t stall_mac_resets;         // MAC resets (data-stall debug mode 6)
};
// Blocks of the completion rings that the attach takes: `n` status entries.
uint64_t tx_send_compl_bytes(uint32_t n);
// Makes the completion rings of the context (status ring set already).
void tx_send_compl_init(wal_tx_pdev* ctx);

// Local frames of one thread whose completion record could not be posted
// to their owner's thread (no message buffer): their local descriptors,
// linked through word 0, wait for the retry timer.
struct wal_local_frag_desc;
struct tx_send_local_wait {
  wal_local_frag_desc* head;
  cmnos_timer timer;
  uint8_t timer_ready;
  uint8_t armed;
  uint32_t waited;          // completions that had to wait
};

// A flush history record (112 bytes): the event counter, the TID number,
// the record type (TX_FLUSH_HIST_*), the request's 44 bytes (addresses by
// their low word; zeros without a request) and the TID's state: scheduler
// flags, TID word, queued count, sequences in flight and sequence users,
// send-N credit and reason, the pause words and the block-ack window
// (start, free slots, size, free and outstanding positions).
enum : uint32_t {
  TX_FLUSH_HIST_DEPTH = 8,          // records per scheduler queue
  TX_FLUSH_HIST_BYTES = 112,
  TX_FLUSH_HIST_REQ_WORDS = 11,
  TX_FLUSH_HIST_TID_REQ = 1, TX_FLUSH_HIST_PEER_REQ = 2, TX_FLUSH_HIST_VDEV_REQ = 3,
  TX_FLUSH_HIST_TID_DONE = 4, TX_FLUSH_HIST_PEER_DONE = 5, TX_FLUSH_HIST_VDEV_DONE = 6,
  TX_FLUSH_HIST_START = 7, TX_FLUSH_HIST_DEFERRED = 8, TX_FLUSH_HIST_WINDOW = 9, TX_FLUSH_HIST_DONE = 10,
};
struct __attribute__((packed)) tx_flush_hist_rec {
  uint32_t event;
  uint8_t tid;
  uint8_t type;
  uint8_t pad0;
  uint8_t seq_users;
  uint32_t req[TX_FLUSH_HIST_REQ_WORDS];
  uint32_t sched_flags;
  uint16_t tid_word;
  uint16_t queued;
  uint8_t in_flight;
  uint8_t free_slots;
  uint8_t win_size;
  uint8_t pad;
  uint16_t send_n_count;
  int16_t send_n_reason;
  uint32_t pause_bitmap;
  uint32_t block_bitmap;
  uint16_t win_start;
  uint16_t pad2;
  uint64_t win_bitmap;
  uint64_t out_bitmap;
  uint8_t reserved[16];
};
static_assert(sizeof(tx_flush_hist_rec) == TX_FLUSH_HIST_BYTES, "a flush history record is 112 bytes");

// Appends a flush history record of `type` for TID `t` (with the request
// when one is given) to the ring of the TID's scheduler queue, and to the
// packet log as a type-10 record (subtype 12) while that type is on.
void tx_flush_hist_record(wal_peer_tid* t, uint32_t type, const wal_tx_flush_req* req);

// The transmit-send context (2712 bytes on the target).
struct wal_tx_pdev {
  wal_pdev* pdev;
  whal_mac_ctx* mac;        // the pdev's MAC
  wal_tx_desc_pool* desc_pool;  // the SoC's transmit descriptors
  wal_txq hwq[TX_SEND_HW_QUEUES];
  uint8_t logical_to_hw[TX_SEND_LOGICAL_QUEUES];
  uint8_t hw_to_logical[TX_SEND_HW_QUEUES];
  pool_ctxt* pool_320;
  pool_ctxt* pool_1024;
  tx_send_status_ring status;
  tx_send_sched_ring ring[TX_SEND_SCHED_RINGS];  // A, B, C
  uint8_t idx_map[64];      // i / 8
  uint8_t cleared40[40];
  cmnos_timer timer;
  uint16_t timer_u16;       // 4
  uint8_t slot_total;
  uint8_t n_div4;
  uint8_t n_div8;           // (n / 8) mod 128
  uint8_t mode;             // 2 with an attached SoC object, else 1
  uint32_t ctrl_word_a;     // bit 31 set
  uint32_t ctrl_word_b;     // top two bits 01
  uint32_t cfg_word;        // 84
  tx_send_ppdu_book* ppdu_book;  // twelve in one block
  tx_send_desc_ring desc_ring[TX_SEND_DESC_RINGS];
  cmnos_timer coex_timer;
  uint16_t coex_u16;        // 4
  uint8_t coex_timer_running;
  uint32_t coex_timeouts;
  pool_ctxt* pool_532;      // made by the scheduler attach
  // Completed MPDUs waiting for their delivery (kinds 0-4), and whether the
  // delivery timer (`timer`) is armed for them.
  tx_send_comp_pending comp_pending[5];
  uint8_t delivery_armed;
  // The host's delivery of frames the transmit path hands back (installed
  // by the HTT transmit set-up; null: none).
  wal_tx_offload_deliver_fn offload_deliver;
  // ---- the transmit capture of completed MPDUs ----
  // The pool of 12-byte capture records (null: no capture), and per
  // completion kind 0-2 the table of the records taken (TX_SEND_CAPTURE_MAX
  // entries, made with the first pool) and the next index.
  pool_ctxt* capture_pool;
  struct tx_send_capture_rec** capture_table[TX_SEND_CAPTURE_KINDS];
  uint8_t capture_idx[TX_SEND_CAPTURE_KINDS];
  // Queue bookkeeping: the hardware queues in use (bit per number), the two
  // per-access-category bytes of the WMM update, the burst-TXOP word (bit
  // 30: burst mode), and whether the watchdog released the PHY-frame wait.
  uint32_t hwq_in_use;
  uint8_t ac_byte_a[4];
  uint8_t ac_byte_b[4];
  uint32_t burst_txop_word;
  uint8_t phy_wait_released;
  struct tx_send_halphy_ppdu_rec* halphy_rec;  // the PHY-frame send record of the MAC
  uint32_t phy_ppdus;       // PHY-generated PPDUs posted
  uint32_t hwsch_intrs;     // calls of the logical interrupt bit 0x8 handler
  // The coexistence scheduler-pause word: bit 30 mode 1, bit 31 mode 2.
  uint32_t coex_sched_pause;
  // ---- transmit sequences ----
  // Per xmit policy 1-6 a 2-bit count per queue class (class n in bits 2n
  // and 2n+1) of the sequences posted; the hold word (bits 30-31 the
  // assist mode: 0 off, 1 or 3 on, 2 held; written by pdev parameter 18
  // from another thread, so read and written atomically); the assist
  // disable time (0 while on) and the previous one; the time of the pdev's
  // last PPDU post; the pdev's assist-state setting, its assisted MPDU
  // limit (0: the per-PPDU ceiling) and stream limit (0: none); the
  // transmit-mode byte; statistics.
  uint32_t xmit_policy[7];
  uint32_t hold_word;
  uint64_t assist_disable_time;
  uint64_t assist_prev_disable_time;
  uint64_t last_ppdu_post_time;
  uint64_t hold_release_time;
  uint64_t burst_mode_time;         // MAC time of the last burst-mode change
  uint32_t assist_state;
  uint32_t assist_mpdu_limit;
  uint32_t stream_limit;
  uint8_t tx_mode;
  uint32_t assisted_seqs;
  uint32_t policy_cleared[7];
  uint32_t kind_done[10];
  uint32_t assist_terms;
  uint32_t hold_releases;
  uint32_t seqs_dropped;
  uint32_t seqs_reposted_next;
  uint32_t expired_mpdus;           // MPDUs the expiry flush dropped
  // Sequence progress: sequences reposted whole, policy-5 pauses undone,
  // the data PPDUs of each retired assisted sequence (0-9, then above 9),
  // and the coexistence back-offs of the scheduler.
  uint32_t seq_reposts;
  uint32_t seq_recoveries;
  uint32_t assist_ppdu_hist[11];
  uint32_t coex_backoffs;
  // ---- transmit abort and resume (zn_wal_tx_send_abort.cpp) ----
  // Bit r while requester r (0-7) holds an abort; the aborted flag itself is
  // cmpl.aborted (the completion stages read it). The counters count the
  // first aborts and the last resumes; abort_failed is set once the MAC did
  // not stop for an abort (the tracer event is logged once per pdev).
  uint8_t abort_mask;
  uint8_t abort_failed;
  uint32_t abort_count;
  uint32_t resume_count;
  uint32_t ppdus_requeued;          // PPDUs taken back from the hardware queues unsent
  // ---- the completion pipeline (zn_wal_tx_send_compl.cpp) ----
  tx_send_compl cmpl;
  // ---- local frames whose owner's completion waits for a message buffer ----
  // Per completing thread (0 "WLAN RT", 1 "WLAN BE"; zn_wal_tx_local_compl.cpp).
  tx_send_local_wait local_wait[2];
  // ---- debug histories (zn_wal_tx_hist.cpp) ----
  // The scheduler's events per scheduler queue, and the general transmit
  // history; without records until the scheduler attach sets them up.
  tx_hist_ring sched_hist[TX_SEND_LOGICAL_QUEUES];
  tx_hist_ring dbg_hist;
  // The TID flush's steps per scheduler queue (zn_wal_tx_flush.cpp).
  tx_hist_ring flush_hist[TX_SEND_LOGICAL_QUEUES];
  // The transmit sequences' events per scheduler queue (tx_send_seq_hist_record).
  tx_hist_ring seq_hist[TX_SEND_LOGICAL_QUEUES];
};
// History sizes: 32 scheduler events per queue, 64 general records, 32
// sequence events per queue (a completion that retires a sequence and
// posts the next writes about 16).
enum : uint32_t {
  TX_SCHED_HIST_RECS = 32,
  TX_SCHED_HIST_REC_BYTES = 32,
  TX_DBG_HIST_RECS = 64,
  TX_DBG_HIST_REC_BYTES = 24,
  TX_SEQ_HIST_RECS = 32,
  TX_SEQ_HIST_REC_BYTES = 120,
};
struct tx_sched_queue;
// Gives the pdev's transmit context its history rings (per MAC; a MAC
// beyond the rings has none). From the scheduler attach.
void tx_send_hist_attach(wal_tx_pdev* ctx);
// Appends `tid`'s scheduler event `op` (TX_SCHED_HIST_*) with two words to
// the history of scheduler queue `q`, and, while the diagnostic packet-info
// type is enabled, to the host's packet log.
void tx_sched_hist_record(tx_sched_queue* q, uint32_t op, const wal_peer_tid* tid, uint32_t word1, uint32_t word2);
enum : uint32_t {
  TX_SCHED_HIST_RESUME = 0,
  TX_SCHED_HIST_PAUSE = 1,
  TX_SCHED_HIST_RUN = 2,
  TX_SCHED_HIST_DONE = 3,
  TX_SCHED_HIST_STOP = 7,
  TX_SCHED_HIST_QUEUE_RESUME = 8,
};
// Appends {event counter, event, pdev, object, value1, value2} to the pdev's
// general transmit history.
void tx_dbg_hist_record(wal_pdev* pdev, uint32_t event, uint32_t object, uint32_t value1, uint32_t value2);
// Writes `len` bytes of a history record as a diagnostic packet-info record
// (type 10) of the pdev (no room in the packet log: the record is lost).
void tx_send_diag_pkt_info(wal_pdev* pdev, const void* rec, uint32_t len);
// Sets the pdev's pool of capture records (null ends the capture) and
// starts every kind's capture table afresh.
void tx_send_set_capture_pool(wal_pdev* pdev, pool_ctxt* pool);
enum : uint32_t {
  TX_SEND_CTRL_A_BIT = 1u << 31,
  TX_SEND_CTRL_B_TOP = 1u << 30,    // the top two bits 01
  TX_SEND_CTRL_B_TOP_MASK = 3u << 30,
  TX_SEND_CFG_WORD = 84,
};

// The PHY-driven send record of a MAC (176 bytes on the target).
struct tx_send_halphy_ppdu_rec {
  wal_pdev* pdev;
  void* rec_1024;           // from the context's pool of 1024-byte records
  wal_tx_desc* desc[TX_SEND_HALPHY_DESCS];
  uint32_t* tmpl;           // the 152-byte template descriptor
};

// The transmit scheduler (tx_sched.h). A scheduler queue per transmit
// queue class: the frames granted by immediate dispatch (statistics), the
// list of TIDs it serves (linked through their scheduler links), the
// wait-queue timer of delayed scheduling, the queue record of the class's
// hardware queue, its flags, the sequences outstanding and their limit, the
// wait-timer state and the owner.
struct tx_sched_queue {
  uint16_t immed_granted;
  wal_peer_tid* head;
  wal_peer_tid** tail;      // &head while empty
  cmnos_timer waitq_timer;  // classes 0 and 1 (tx_sched_waitq_timer_cb, arg: this queue)
  wal_txq* txq;
  uint8_t flags;            // TX_SCHED_Q_*
  uint8_t outstanding;      // sequences posted, not yet completed
  uint8_t limit;            // outstanding limit, from the queue record
  uint8_t wait_state;       // bit 0: the wait-queue timer is armed
  wal_pdev* pdev;
};
// The scheduler's record of one outstanding sequence (from the context's
// pool): what the scheduler fills, then the ring sequence word and TXOP
// budget the sequence builder keeps in it.
struct tx_sched_cmd {
  uint32_t mu;              // 1: more than one user
  uint32_t byte_limit;      // 0xfffff
  uint64_t deadline;        // MAC global time, 0 none
  uint32_t deadline_kind;
  uint16_t ppdu_limit;
  uint16_t send_n_count;    // 0xffff: no limit
  uint16_t send_n_reason;
  uint8_t n_users;
  uint16_t flags;           // bit 2 from the TID; bits 0, 1, 4, 5 the sequence builder's
  uint32_t ring_seq_word;
  uint16_t txop_budget;     // µs
};
enum : uint32_t {
  TX_SCHED_CMD_F_ASSIST = 1u << 0,
  TX_SCHED_CMD_F_NSTS = 1u << 1,
  TX_SCHED_CMD_F_TID7 = 1u << 2,
  TX_SCHED_CMD_F_STOP = 1u << 4,
  TX_SCHED_CMD_F_W24 = 1u << 5,
  TX_SCHED_CMD_BYTE_LIMIT = 0xfffff,
  TX_SCHED_SEND_N_NONE = 0xffff,
  TX_SCHED_SEND_N_IMMED = 1u << 15,
};
enum : uint8_t {
  TX_SCHED_Q_OPTION = 1u << 0,     // classes 0-3 under the pdev option word (not tested here)
  TX_SCHED_Q_DELAY_OK = 1u << 1,   // delayed scheduling allowed (classes 0 and 1)
  TX_SCHED_Q_STOPPED = 1u << 2,    // stopped by a requester
  TX_SCHED_Q_WAIT_ARMED = 1u << 0, // wait_state
};
// The lifetime of a pick's frames (µs) for a peer and frame kind, or 0 for
// the defaults.
typedef uint32_t (*tx_sched_lifetime_fn)(wal_peer* peer, uint8_t frame_kind);
// The scheduler context of a pdev. After the pdev's fields: what the
// scheduler counts of its own (the retry ticks, picks dropped, TIDs taken
// off a list for want of a queued descriptor, wake-ups not posted again or
// not posted at all) and the posts that found the transmit thread's ring
// full, for its next run (atomics: written by the posters' threads).
struct tx_sched_ctx {
  wal_pdev* pdev;
  tx_sched_queue queue[TX_SEND_LOGICAL_QUEUES];
  cmnos_timer retry_timer;  // tx_sched_retry_timer_cb, arg: this context
  uint32_t retry_mask;      // bit n: queue n waits for the retry timer
  tx_sched_lifetime_fn lifetime_cb;
  pool_ctxt* cmd_pool;      // tx_sched_cmd records, one per outstanding sequence
  uint32_t ppdu_limit;      // default PPDU limit of a sequence, 10
  uint32_t stop_mask;       // bit r: requester r stopped the queues
  uint64_t stop_time;
  uint64_t resume_time;
  uint32_t retry_ticks;
  uint32_t dropped_picks;
  uint32_t no_desc_drops;
  uint32_t wakes_merged;
  uint32_t posts_failed;
  uint32_t missed;          // TX_SCHED_MISSED_*
  uint32_t cfg_word_t;      // word T, set by pdev parameter 45
};
enum : uint32_t {
  TX_SCHED_MISSED_TID = 1u << 0,     // some TID keeps a post that did not go out
  TX_SCHED_MISSED_RESUME = 1u << 1,  // a resume post did not go out
};

// ---- operations the attach calls ------------------------------------------------
// Sets up logical queue `lq` (0 to 10) on the context's MAC's hardware
// queue for selector a; b, c and d are the queue's parameters. A selector
// the MAC layer rejects, or a queue above 10, is a fatal assert.
void tx_send_txq_setup(wal_tx_pdev* ctx, uint32_t lq, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The SoC's descriptors and their operations: zn_wal_tx_send.h.

// ---- handlers the attach binds -----------------------------------------------------
// The transmit completion DSR of the pdev's transmit-done line (arg: pdev).
int tx_send_completion_thread_hdlr(void* pdev);
// The handler of logical MAC interrupt bit 0x8.
uint32_t tx_send_hwsch_intr_hdlr(wal_pdev* pdev);
// The transmit-send timer (arg: pdev) and the coexistence timeout (arg: context).
// The delivery timer (tx_send_comp_pending_timer_hdlr) is declared with the completion below.
void tx_send_coex_timeout_handler(cmnos_timer* timer, void* ctx);
// The scheduler's handlers (wait-queue timer, retry timer, thread message
// 20) and its posts: tx_sched.h.
// A PHY-generated PPDU request: the stream-and-chain field (below 15), the
// chain index (at most 14) and the rate kind (3: rate code 0xC4, else
// 0xC5; kinds 2 and 3 take the bandwidth of the pdev's phy mode). A frame
// of the caller's own is one MPDU (its descriptor index and length);
// without one the PPDU carries the 24 MPDUs of the MAC's send record.
struct wal_tx_halphy_ppdu_req {
  uint8_t stream;
  uint8_t chain;
  uint32_t rate_kind;
  uint8_t own_frame;
  uint16_t own_index;
  uint16_t own_len;
};
enum : uint32_t {
  WAL_TX_HALPHY_MAX_STREAM = 14,   // the stream-and-chain field is below 15
  WAL_TX_HALPHY_MAX_CHAIN = 14,
  WAL_TX_HALPHY_POSTED = 0,
  WAL_TX_HALPHY_REFUSED = 1,
};
// Posts one PHY-generated PPDU on the pdev's PHY queue and triggers it
// (the pdev's transmit thread). A request with a field out of range, or a
// missing argument, is refused with a log (1); 0 once posted. The PHY
// queue must be idle (the caller's state: an assert).
uint32_t wal_tx_send_halphy_ppdu(wal_pdev* pdev, tx_send_halphy_ppdu_rec* send_rec,
                                 const wal_tx_halphy_ppdu_req* req);
// The completion of the PHY queue's PPDU (ok: its status reported it
// sent): the loop-back test's read-back when one waits for it, else the
// PHY-frame request's completion (status 0, or 1 when not sent).
void tx_send_halphy_ppdu_done(wal_pdev* pdev, uint32_t ok);
// After an abort's resynchronisation: the PHY queue's command that got no
// status is finished as not sent (its count given back, the requester or
// the watchdog's mark released).
void tx_send_halphy_abort_dropped(wal_pdev* pdev);
// The loop-back test's completion, registered by its owner: returns 1 when
// a test frame waited for this completion (and took it).
typedef uint32_t (*tx_send_loopback_done_fn)(wal_pdev* pdev, int32_t status);
extern tx_send_loopback_done_fn tx_send_loopback_done_hook;

// ---- PHY-generated frame requests (zn_wal_tx_halphy_send.cpp) ----
enum : uint32_t {
  WAL_TX_HALPHY_FRAME_MSG = 63,    // to the MAC's transmit thread: {sender, request}
  WAL_TX_HALPHY_MACS = 2,
};
struct halphy_tx_frame_req;
// The PHY layer's synchronous request for one PHY-generated frame: returns 0
// once the frame completed or the watchdog released the wait; 1 at once for
// a MAC index other than 0 or 1, or a MAC without a transmit path.
uint32_t tx_send_halphy_frame_request(halphy_tx_frame_req* req);
// Message 63 on the transmit thread: sends the frame, or finishes the
// request with status 1 while the pdev is held.
void _tx_send_halphy_dpd_frame_internal(halphy_tx_frame_req* req);
// The PHY-generated PPDU's completion (status kept in g_tx_send_halphy_status).
void tx_send_halphy_frame_done(wal_pdev* pdev, uint32_t status);
// The training-frame transmit service of the PHY's predistortion training
// (installed as each phy's PAPRD `xmitTrainingCb`): sends the frame of the
// 13-byte request (its phy id selects the MAC, its kind the request type)
// through the PHY-generated frame request, waits for its completion and
// returns 0. The completion's status, or 1 for a request refused at once,
// is left in the PAPRD training-error word.
uint32_t tx_send_halphy_training_frame(void* request, uint32_t arg);
extern uint32_t g_tx_send_halphy_status;
extern uint8_t g_tx_send_halphy_vote[WAL_TX_HALPHY_MACS];
// Registers message 63 and installs the PHY layer's hooks (the memory-DPD
// thread's messages and record with them).
void tx_send_halphy_msgs_register(void);
// The hardware queue of the pdev that serves transmit queue class `cls`
// (above 10: assert).
uint32_t tx_send_get_hw_queue_num(const wal_pdev* pdev, uint32_t cls);
// The host's burst duration (µs) of access category `ac` (0 BE, 2 VI, 3 VO;
// others do nothing): the active PPDU duration of its class. A duration
// that would leave the class without one is refused (logged, kept).
void tx_send_set_active_ppdu_duration(wal_pdev* pdev, uint32_t ac, uint32_t duration);
// One access category's WMM parameters from the host: contention values,
// the TXOP limit in 32-µs units, and the two bytes kept per category.
struct wal_wmm_ac_params {
  uint32_t cwmin, cwmax, aifs, txop, acm, noack;
};
struct wal_vdev;
// Programs the queue of access category `ac` (0 BE, 1 BK, 2 VI, 3 VO) of
// the vdev's pdev; values wider than the queue registers are refused.
void wal_tx_send_update_wmm_params(wal_vdev* vdev, uint32_t ac, const wal_wmm_ac_params* p);
// The PPDU watchdog of a hardware queue (arg: its wal_txq).
void tx_send_txq_watchdog_hdlr(cmnos_timer* timer, void* txq);
// Sets the active PPDU duration of a queue from a burst duration `d` (µs;
// 0: the queue's burst value) under the pdev's PPDU duration limit. Returns
// 0, or -1 (nothing changed) when the result would be a duration of 0.
int tx_send_txq_set_duration(wal_tx_pdev* ctx, wal_txq* q, uint32_t d);

// ---- TID flushes and flush states (zn_wal_tx_flush.cpp) ------------------------------
// A flush's completion callback: the argument given and the completion body
// (its object is the TID flushed).
typedef wal_tx_flush_cb tx_send_flush_comp_fn;
// Asks the pdev's transmit thread to flush one TID (tried only: the frames
// at the head transmitted once; filter: the peer is filtered in hardware
// while the flush waits); `comp` runs on the calling thread once done.
void tx_send_flush_tid(wal_pdev* pdev, wal_peer_tid* tid, uint32_t tried_only, uint32_t filter,
                       tx_send_flush_comp_fn comp, void* arg);
// Flushes one TID now, on its transmit thread (deferred while sequences are
// in flight), and settles the requests that waited for it.
void zn_wal_tx_send_flush_tid(wal_pdev* pdev, wal_peer_tid* tid, uint32_t tried_only, uint32_t filter,
                              uint32_t clear_marks);
void zn_wal_tx_flush_completion(wal_pdev* pdev, wal_peer_tid* tid);
// Sends the completion of a request (nothing without a callback).
void zn_wal_tx_flush_complete_msg_send(const wal_tx_flush_req* req);
// The completion DSR's call: flushes the TIDs that waited for status-ring room.
void tx_send_flush_room_retry(wal_pdev* pdev);
// Flushes the TID's expired frames from the head of its queue (on its
// transmit thread); with frames in flight the TID is marked for later.
void tx_send_flush_expired(wal_pdev* pdev, wal_peer_tid* tid);
// 1 when an MPDU's 12-bit expiry stamp (0: none) has been reached at
// `now_ms` and at most 2500 units of 4 ms have passed since, modulo 4096.
uint32_t tx_send_expiry_passed(uint32_t stamp, uint32_t now_ms);
// The flush states of a peer and of a TID context (null when none is left),
// and their release (null is accepted).
void* wal_tx_flush_peer_init(wal_peer* peer);
void wal_tx_flush_peer_free(void* state);
void* wal_tx_flush_tid_init(wal_peer_tid* tid);
void wal_tx_flush_tid_free(void* state, const wal_pdev* pdev);

// ---- the transmit completion pipeline (zn_wal_tx_send_compl.cpp, zn_wal_tx_send_isr.cpp,
// zn_wal_tx_ppdu_compl.cpp) ------------------------------------------------------------
// The hardware stage: groups the status entries of one command into
// `out` (0 a group is ready, TX_COMPL_NONE nothing complete yet).
uint32_t tx_send_proc_hw_status_ring(wal_tx_pdev* ctx, tx_send_hw_group* out);
// The next free ISR record, initialised, with the write index advanced; null when full.
tx_send_isr_rec* tx_send_get_isr_status_head(wal_pdev* pdev, tx_send_isr_ring* ring);
// The ISR stage: 0, or TX_COMPL_NONE while a group is incomplete.
uint32_t tx_send_check_non_aggr_retry(wal_pdev* pdev);
// The DSR stage (on the pdev's transmit thread).
void tx_send_completion_dsr_hdlr(wal_pdev* pdev);
// The record at the ring's write index, cleared; null when full.
tx_send_sw_status* tx_send_get_tx_status_head(tx_send_sw_ring* ring);
// Mode 0 (after a write): 1 when the free entries fell to the quarter mark
// and requester 0 has not stopped the scheduler yet; mode 1 (drained): 1
// when three quarters are free again and requester 0 holds the scheduler.
uint32_t tx_send_water_mark_reached(uint32_t mode, uint32_t size, uint32_t wr, uint32_t rd, wal_pdev* pdev);
// The misc DSR: queues of the pending sequence-completion mask complete
// their current sequence empty; TX_COMPL_AGAIN while bits remain.
int tx_send_misc_dsr_hdlr(void* pdev);
// The delivery timer's callback (argument: the pdev).
void tx_send_comp_pending_timer_hdlr(cmnos_timer* timer, void* pdev);
// The transmit threads' completion slots (SoC start).
void wal_tx_thread_register(void);
// Releases `count` hardware status entries from ring index `idx`.
void tx_send_track_holes_and_fwd_hw_tail_idx(wal_pdev* pdev, uint32_t idx, uint32_t count, tx_send_isr_rec* rec,
                                             uint32_t hwq);
// Retires the ISR record at the read index.
void tx_send_reclaim_isr_status(wal_tx_pdev* ctx, tx_send_isr_ring* ring);
// The per-record PPDU completion of the DSR stage.
void tx_send_dsr_proc_ppdu_done(wal_pdev* pdev, tx_send_isr_rec* rec);
// Puts the MPDUs of `list` whose bit is in `requeue` back into the TID
// queue in transmission order; the MPDUs requeued.
uint32_t tx_send_merge_reque_mpdus(wal_tx_mpdu_list* list, wal_peer_tid* tid, uint64_t requeue, uint32_t retry_flag);
// Puts a whole MPDU list in front of the TID queue.
uint32_t tx_send_requeue_mpdus_at_head(wal_peer_tid* tid, wal_tx_mpdu_list* list, uint32_t retry_flag);
// Window completion: `done` positions finished, `requeue` positions free
// again for the requeued MPDUs; the window moves past finished positions.
void tx_send_update_win_completion(wal_peer_tid* tid, uint64_t done, uint64_t requeue);
// Writes a software record for thread `thread` (0 or 1): 1 written, 0 the
// ring is full (nothing taken from the lists).
uint32_t tx_send_generate_tx_status(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_isr_rec* rec, uint32_t thread,
                                    wal_tx_mpdu_list* done, wal_tx_mpdu_list* second, uint32_t flags,
                                    uint32_t status);
// The peer data event of a tracked frame's completion (descriptor word 4
// bit 19, the frame's transmit flag 0x001): the record's words after the
// event word are frame control, QoS control (TIDs 0-15; both only for a
// local frame, whose descriptor keeps its header), the status kind of the
// PPDU, the delivery word (bit 0: not delivered), the TID number, the
// local-frame flag and the completion status (TX_COMPL_ST_*).
enum : uint32_t {
  TX_COMPL_PEER_EV_TX_DONE = 0x20000,
  TX_COMPL_W4_TRACKED = 1u << 19,
  TX_COMPL_EV_WORD_EVENT = 0,
  TX_COMPL_EV_WORD_FC = 1,
  TX_COMPL_EV_WORD_QOS = 2,
  TX_COMPL_EV_WORD_KIND = 3,
  TX_COMPL_EV_WORD_FAILED = 4,
  TX_COMPL_EV_WORD_TID = 5,
  TX_COMPL_EV_WORD_LOCAL = 6,
  TX_COMPL_EV_WORD_STATUS = 7,
  TX_COMPL_EV_NOT_DELIVERED = 1u << 0,
};
void tx_send_handle_completion(wal_peer_tid* tid, const tx_send_isr_rec* rec, const wal_tx_desc* mpdu,
                               uint32_t status);
// Releases the PN slots of the PPDU's finished MPDUs (bit k: its k-th MPDU)
// and moves the TID's PN window to its first held slot (under the TID lock).
void tx_send_update_pn_completion(wal_peer_tid* tid, const wal_tx_ppdu* ppdu, uint64_t finished);
// Moves the TID's PN window up to its first slot still held (an empty
// window takes the last PN as its first). Under the TID lock.
void tx_send_pn_window_realign(wal_peer_tid* tid);
// Ends the MPDUs' lives on the TID's thread: 1 queued for the host, 0 consumed.
uint32_t tx_send_purge_mpdus(wal_pdev* pdev, wal_peer_tid* tid, wal_tx_mpdu_list* l1, wal_tx_mpdu_list* l2,
                             uint32_t status);
// Failure accounting of a peer's data TID after a PPDU (kind 0 or 1).
void wal_tx_send_check_tx_ppdu_fail_threshold(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_isr_rec* rec,
                                              uint32_t success);
// A software record of `thread` was written: the water mark is checked and
// the thread's stage raised (run in place without threads).
void tx_send_sw_status_posted(wal_pdev* pdev, uint32_t thread);
// 1 when the status reports a coexistence flush (command result 7 with
// flush reason 14 or 32, or the status's own mark).
uint32_t tx_send_is_coex_flush(const whal_tx_status* ts);
// The firmware's retry of a frame sent without aggregation ("hwsim-retry"):
// 0 no retry (the frame completes), else retry (1 when `mode` is non-zero,
// 2 otherwise). Retried are frames flushed for coexistence (or whose
// command result is 1, or `forced`) within their lifetime while the TID's
// remaining retries exceed the attempts the MAC made.
uint32_t tx_send_hwsim_retry_check(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_isr_rec* rec, uint32_t forced,
                                   uint32_t mode);
// The non-aggregate retry decision for the record's PPDU: 1 the frame is
// left for the firmware's retry, 0 it completes.
uint32_t tx_send_non_aggr_retry_decide(wal_pdev* pdev, tx_send_isr_rec* rec, wal_peer_tid* tid);
enum : uint32_t {
  TX_HWSIM_LIFETIME_MGMT_US = 500000,   // a management frame's retry lifetime
  TX_HWSIM_LIFETIME_DATA_US = 49999,    // a data frame's
};
// The DSR stage's rate-control update of one record (the pdev's hook).
void tx_send_dsr_rate_update(wal_pdev* pdev, const tx_send_isr_rec* rec);
// A block-ack request PPDU's completion settles the TID's pending request:
// delivered, it is done; failed on a block-ack TID, it is tried again, up
// to 16 times to a station vdev's peer and 250 times to any other.
void tx_send_dsr_bar_done(wal_pdev* pdev, const tx_send_isr_rec* rec);
// Writes the record's transmit-status packet-info record (wal_tx_api.h)
// with its first hardware status entries (`entries` holds the record's
// entries in order; null: the record alone).
void tx_send_proc_pkt_info(wal_pdev* pdev, const tx_send_isr_rec* rec, const uint8_t* const* entries);
// Writes the posted PPDU's packet-info record (wal_tx_api.h): fills the
// descriptor's software area, takes the register snapshot and copies the
// descriptor. `tid` is null for a self-generated PPDU. Posting calls it
// while the PPDU type is armed.
void tx_send_post_pkt_info(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* ppdu, const wal_peer_tid* tid);
// Writes one packet-info record of `type` with a copy of `len` bytes when
// the registered operations take it (its type enabled, room in the log):
// 1 written, 0 not.
uint32_t wal_tx_pkt_info_write(uint32_t type, const void* payload, uint32_t len, uint32_t flags, uint32_t tag,
                               uint32_t mac_id);
// Discards unprocessed hardware status (after an abort or a MAC recovery).
void tx_send_sync_sw_state(wal_pdev* pdev);
// Sequence progress of the sequence code (zn_wal_tx_seq.cpp), per
// completed PPDU of the queue: the next command is posted or the sequence
// stopped, and a stopped sequence whose last PPDU is done retires. A null
// PPDU retires the queue's current sequence once nothing of it is posted.
// The PPDU is what the completion kept of the record (the record itself is
// back on its sequence's free list).
void tx_send_seq_post_isr_next_seq_ctrl(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* ppdu, uint8_t* posted_next);
void tx_send_seq_trig_dsr_done(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* ppdu);
// The completion of a locally generated MPDU on its TID's thread: 0 when
// the MPDU is not a local frame (its completion goes to the host), else 1
// once its owner has been told (or will be, when the message to the owner
// waits for a buffer) and its local descriptor is back. `status_rec` (the
// software status, may be null) and `word` feed the log. Status 0 is
// success, 3 filtered.
uint32_t local_frame_handle_completion(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_sw_status* status_rec,
                                       uint32_t word, wal_tx_desc* mpdu, uint32_t status);
// Takes back every PPDU the sequence has posted that the hardware did not
// transmit: the MPDUs return to their TID queues.
void tx_send_requeue_ppdu(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq);
// After a transmit abort: takes back the PPDUs that the aborted sequence
// `seq` (the queue's current one) still has posted, whose commands the MAC
// dropped, and retires the sequence. Returns the PPDUs taken back.
uint32_t tx_send_abort_requeue_dropped(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq);
