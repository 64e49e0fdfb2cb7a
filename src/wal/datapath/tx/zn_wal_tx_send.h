// Transmit descriptors and the per-TID transmit-send state.
//
// Every MSDU the lower MAC sends travels in one WAL transmit descriptor
// (wal_tx_desc, 56 bytes) from its enqueue on a TID queue until its
// completion is reported and the descriptor freed; frames the firmware
// builds itself also take a local fragment descriptor. All of them come
// from one pool per SoC (wal_tx_desc_pool), carved once by wal_tx_soc_init:
// a thread-0 ("WLAN RT") and a thread-1 ("WLAN BE") list of transmit
// descriptors, four lists of local descriptors (general, BE, management,
// reserved) and the MSDU bank, the 12-byte-per-descriptor table through
// which the MAC finds a descriptor's buffer by its index. A descriptor's
// 1-based index is its handle towards the hardware and the pending lists;
// free descriptors and MPDU lists link by index.
//
// The per-TID part keeps the block-ack window, the PN window of the MPDUs
// in flight and the lists of completed MPDUs waiting for delivery.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "wal/datapath/tx/wal_tx_local.h"

struct wal_pdev;
struct wal_peer;
struct wal_peer_tid;
struct wal_tx_pdev;

enum : uint32_t {
  WAL_TX_DESC_WORDS = 13,
  WAL_TX_MSDU_BANK_ENTRY_BYTES = 12,
  WAL_TX_LOCAL_RESERVED_COUNT = 68,   // the reserved local list (firmware frames of the pdev attach)
  WAL_TX_T1_EXTRA = 68,               // thread-1 descriptors beyond the host count and local shares
  WAL_TX_THREAD_RT = 0,
  WAL_TX_THREAD_BE = 1,
  WAL_TX_LOCAL_THREAD_LIMIT = 9,      // local descriptors are taken by WLAN threads 0-8
  // Thread-1 descriptors that only discards may take: frames refused on
  // the ingress still need a descriptor to be completed to the host, and
  // they bypass the budget that keeps the others available.
  WAL_TX_DISCARD_RESERVE = 16,
  // Discards that found no descriptor at all, held until descriptors come back.
  WAL_TX_PARKED_DISCARDS = 64,
};

// Local descriptor lists of the pool.
enum : uint32_t {
  WAL_TX_LOCAL_GENERAL = 0,
  WAL_TX_LOCAL_BE = 1,
  WAL_TX_LOCAL_MGMT = 2,
  WAL_TX_LOCAL_RESERVED = 3,
  WAL_TX_LOCAL_LISTS = 4,
};

// Fields of the descriptor words (word n = wal_tx_desc::word[n]).
enum : uint32_t {
  WAL_TX_DESC_W0_NEXT_MASK = 0xffff,          // in use: index of the next descriptor of the chain
  WAL_TX_DESC_W0_ENCAP_SHIFT = 16,
  WAL_TX_DESC_W0_ENCAP_MASK = 0x1fu << 16,
  WAL_TX_DESC_W3_BIN_MASK = 0x3f,
  WAL_TX_DESC_W3_EXPIRY_SHIFT = 6,
  WAL_TX_DESC_W3_EXPIRY_MASK = 0xfffu << 6,
  WAL_TX_DESC_W3_MSDU_ID_SHIFT = 18,
  WAL_TX_DESC_W3_MSDU_ID_MASK = 0x3fffu << 18,
  WAL_TX_DESC_W4_LEN_MASK = 0xffff,
  WAL_TX_DESC_W4_FREE_CLEAR = 0x7ffff,        // bits 0-18: length, pad, protected
  WAL_TX_DESC_W4_FLAGS_SHIFT = 19,
  WAL_TX_DESC_W4_FLAGS_MASK = 0xfffu << 19,
  WAL_TX_DESC_W4_LOCAL = 1u << 20,            // a locally generated frame
  WAL_TX_DESC_W4_RETRY = 1u << 29,
  WAL_TX_DESC_W5_PARAMS = 1u << 0,
  WAL_TX_DESC_W11_MPDU_LEN_SHIFT = 16,
  WAL_TX_DESC_W11_MPDU_LEN_MASK = 0x3fffu << 16,
};

// A WAL transmit descriptor. Word 12 holds the index of the next MPDU of an
// MPDU list (0 ends it). Bytes 54-55 keep the whole 16-bit MSDU id that the
// ingress gave (word 3 has room for 14 bits only, and host ids reach 16).
struct wal_tx_desc {
  uint32_t word[WAL_TX_DESC_WORDS];
  uint16_t index;      // 1-based, fixed at start-up
  uint16_t msdu_id;
};
static_assert(sizeof(wal_tx_desc) == 56 && offsetof(wal_tx_desc, index) == 52, "transmit descriptor layout");

// An MPDU list: the first MPDU's index and the link to write the next one
// into (the head itself while the list is empty).
struct wal_tx_mpdu_list {
  uint32_t head;
  uint32_t* tail;
};

struct wal_tx_desc_list {
  wal_tx_desc* head;
  uint32_t in_use;
};
struct wal_local_frag_list {
  wal_local_frag_desc* head;
  uint32_t in_use;
};

// The SoC's descriptor pool (the SoC object's third word points at it).
struct wal_tx_desc_pool {
  uint16_t total;         // thread-0 plus thread-1 descriptors
  uint16_t local_count;
  uint16_t t1_count;      // the in-use limit of the thread-1 list
  uint16_t t0_count;      // the in-use limit of the thread-0 list
  uint16_t host_desc;
  uint8_t local_counts[WAL_TX_LOCAL_LISTS];   // general, BE, management, reserved
  wal_local_frag_list local[WAL_TX_LOCAL_LISTS];
  uintptr_t desc_base;    // one descriptor before descriptor 1
  uintptr_t local_base;   // one local descriptor before local descriptor 1
  wal_tx_desc_list t1;
  wal_tx_desc_list t0;
  uintptr_t msdu_bank_base;  // one entry before entry 1
};

// The pool of the SoC (null before wal_tx_soc_init).
wal_tx_desc_pool* wal_tx_desc_pool_get(void);
// Descriptor `index` (1 to total) of the pool, and a local descriptor by index.
inline wal_tx_desc* wal_tx_desc_at(const wal_tx_desc_pool* pool, uint32_t index) {
  return reinterpret_cast<wal_tx_desc*>(pool->desc_base + (uintptr_t)index * sizeof(wal_tx_desc));
}
inline wal_local_frag_desc* wal_local_frag_desc_at(const wal_tx_desc_pool* pool, uint32_t index) {
  return reinterpret_cast<wal_local_frag_desc*>(pool->local_base + (uintptr_t)index * sizeof(wal_local_frag_desc));
}
// The MSDU bank entry (three words) of descriptor `index`.
inline uint8_t* wal_tx_msdu_bank_entry(const wal_tx_desc_pool* pool, uint32_t index) {
  return reinterpret_cast<uint8_t*>(pool->msdu_bank_base + (uintptr_t)index * WAL_TX_MSDU_BANK_ENTRY_BYTES);
}
// Copies descriptor words 0-2 into its MSDU bank entry.
void wal_tx_msdu_bank_write(const wal_tx_desc_pool* pool, const wal_tx_desc* desc);

// The MSDU id of a descriptor: all 16 bits in bytes 54-55, the low 14 in word 3.
inline void wal_tx_desc_set_msdu_id(wal_tx_desc* d, uint16_t id) {
  d->msdu_id = id;
  d->word[3] = (d->word[3] & ~WAL_TX_DESC_W3_MSDU_ID_MASK) |
               (((uint32_t)id << WAL_TX_DESC_W3_MSDU_ID_SHIFT) & WAL_TX_DESC_W3_MSDU_ID_MASK);
}
inline uint16_t wal_tx_desc_msdu_id(const wal_tx_desc* d) { return d->msdu_id; }
inline uint32_t wal_tx_desc_mpdu_len(const wal_tx_desc* d) {
  return (d->word[11] & WAL_TX_DESC_W11_MPDU_LEN_MASK) >> WAL_TX_DESC_W11_MPDU_LEN_SHIFT;
}

// ---- descriptors ----------------------------------------------------------------------
// Sizes and carves the pool for `host_desc` host descriptors (after the
// descriptor manager's set-up) and stores it in *slot.
void wal_tx_soc_init(wal_tx_desc_pool** slot, uint16_t host_desc);
// A descriptor of the thread-0 or thread-1 list (`thread` 0 or 1, else an
// assert), or null when the list is exhausted. The last WAL_TX_DISCARD_RESERVE
// thread-1 descriptors are left to tx_send_alloc_wal_tx_desc_for_discard.
wal_tx_desc* tx_send_alloc_wal_tx_desc(wal_tx_desc_pool* pool, uint32_t thread);
// As tx_send_alloc_wal_tx_desc, for a frame that is discarded: it may take
// the reserve too. Null only when the whole list is in use.
wal_tx_desc* tx_send_alloc_wal_tx_desc_for_discard(wal_tx_desc_pool* pool, uint32_t thread);
// Clears the descriptor's free-time fields and pushes it on the list of
// `thread` (0 or 1, else an assert).
void tx_send_free_wal_tx_desc(wal_tx_desc_pool* pool, wal_tx_desc* desc, uint32_t thread);
// Frees `n` descriptors linked from `first` by their next index (word 0),
// in that order: the list ends as after `n` single frees.
void tx_send_free_wal_tx_desc_run(wal_tx_desc_pool* pool, wal_tx_desc* first, uint32_t n, uint32_t thread);
// Local descriptors: the BE list on "WLAN BE", the general list on the
// other WLAN threads (none, or index 9 and above, is an assert); null when
// the list is empty.
wal_local_frag_desc* tx_send_alloc_local_frag_desc(wal_tx_desc_pool* pool);
void tx_send_free_local_frag_desc(wal_tx_desc_pool* pool, wal_local_frag_desc* desc);
// The management list, without thread rules; null when empty.
wal_local_frag_desc* tx_send_alloc_mgmt_frag_desc(wal_tx_desc_pool* pool);
void tx_send_free_mgmt_frag_desc(wal_tx_desc_pool* pool, wal_local_frag_desc* desc);
// A descriptor of the reserved list, kept by its taker for good; null when none is left.
wal_local_frag_desc* tx_send_pop_free_desc(wal_tx_desc_pool* pool);
// The 1-based index of a local descriptor of the pool.
uint32_t tx_send_desc_index(const wal_tx_desc_pool* pool, const wal_local_frag_desc* desc);
// Programs the pdev's MAC with the pool's MSDU bank.
void wal_tx_config_msdu_bank(wal_pdev* pdev, const wal_tx_desc_pool* pool);

// ---- per-TID transmit state -------------------------------------------------------------
enum : uint32_t {
  TX_SEND_PN_SLOTS = 256,
  TX_SEND_PN_WORDS = 4,
  TX_SEND_WIN_DEFAULT = 2,
  TX_SEND_MAX_MPDUS_PER_PPDU = 64,
  TX_SEND_AMSDU_DEFAULT_BYTES = 3200,
  TX_SEND_COMP_KINDS = 5,               // completion-pending lists 0-4
  TX_SEND_COMP_UNCOUNTED_KIND = 3,      // kinds 3 and 4 leave the counters alone
  TX_SEND_DELIVERY_US = 2000,
  TX_SEND_BA_CAP_BIT = 1u << 5,         // peer capability bit 5: the window is cut to 32
  TX_SEND_BA_CAP_MAX_MODE = 2,
  TX_SEND_BA_CAP_WIN = 32,
  // TID flag word bits (wal_peer_tid::sched_flags) this module writes.
  TX_SEND_TID_F_BA = 1u << 2,
  TX_SEND_TID_F_PDEV_MARK = 1u << 3,
  TX_SEND_TID_F_BAR_DUE = 1u << 13,
  TX_SEND_TID_FLAG_BYTE_INIT = 1u << 0,
};
constexpr uint64_t TX_SEND_DELTA_INVALID = 1ull << 63;

// The initial transmit-send state of a new TID context.
void tx_send_tid_init(wal_peer_tid* tid);
// Block-ack window set-up of the peer's TID; 1 when the peer has no such TID, else 0.
uint32_t tx_send_set_tid_ba_window(wal_peer* peer, uint32_t tid, uint16_t start, uint32_t size, uint32_t enable,
                                   uint32_t pdev_mark);
// Restarts the TID's PN window (nothing may be outstanding).
void tx_send_reset_tid_pn(wal_peer_tid* tid);
// Distances on the PN low halves from the TID's last and first PN to the
// peer's PN (TX_SEND_DELTA_INVALID when the high halves are too far apart).
uint64_t tx_send_compute_ppn_lpn_delta(const wal_peer_tid* tid);
uint64_t tx_send_compute_ppn_fpn_delta(const wal_peer_tid* tid);
// PN slots from the FPN to the peer PN (the distance scaled by the PN step).
uint64_t tx_send_ppn_fpn_slots(const wal_peer_tid* tid);
// PNs this TID may still take: 256 minus the slots from its FPN to the peer PN.
uint32_t tx_send_compute_pn_credit(const wal_peer_tid* tid);
bool tx_send_pn_bitmap_contiguity_check(const wal_peer_tid* tid, uint32_t n, uint32_t k);
uint32_t tx_send_hw_assist_pn_continuity_check(wal_pdev* pdev, const wal_peer_tid* tid, uint32_t count,
                                               uint32_t tracked, uint32_t mode);
// Records `count` PNs newly handed to MPDUs of the TID from the peer PN on.
void tx_send_update_tid_pn(wal_peer_tid* tid, uint32_t count);
// The PN step exponent of the TID's MAC.
int32_t tx_send_pn_step_exp(const wal_peer_tid* tid);
// Moves the completed MPDUs of `list` to pending list `kind` of the pdev;
// returns the MPDUs moved. `status` is the completion status record or null.
uint32_t tx_send_queue_comp_pending_descs(wal_pdev* pdev, wal_peer_tid* tid, wal_tx_mpdu_list* list, uint32_t kind,
                                          const uint8_t* status);
// Arms the pdev's delivery timer unless it is armed.
void tx_send_arm_comp_pending_delivery(wal_pdev* pdev);
// Gives the parked discards (of every pdev, oldest first) descriptors while
// there are some and queues them for delivery, called on the pdev `pdev`'s
// delivery; returns those still parked.
uint32_t zn_wal_tx_q_enque_discard_retry_parked(wal_pdev* pdev);
// MPDUs of the list; the descriptors without and with transmit flag bit 20.
uint32_t tx_send_count_mpdus_in_list(const wal_tx_mpdu_list* list, uint32_t* without_flag, uint32_t* with_flag);
// Kind 0: the queued MPDUs; otherwise the sequences in flight.
uint32_t wal_tid_get_pending_count(const wal_peer_tid* tid, uint32_t kind);

// ---- PPDU construction and self-generated PPDUs (the sequence builder calls them) ----------
struct wal_txq;
struct tx_send_seq;
struct tx_send_sub_seq;
struct tx_send_rate_rec;
struct tx_sched_cmd;
struct wal_tx_ppdu;
// Takes a PPDU record and its descriptor for each of `count` PPDUs of a
// pass and appends them to the sequence's preallocated list (empty pools: assert).
void tx_send_ppdu_prealloc_init(wal_tx_pdev* ctx, tx_send_seq* seq, uint32_t count);
// Returns the sequence's preallocated PPDUs to the pdev's pools.
void tx_send_ppdu_prealloc_free(wal_tx_pdev* ctx, tx_send_seq* seq);
// Builds one user's part of a data PPDU (and queues the PPDU for the last
// user): the MPDUs placed, 0 when nothing was built.
uint32_t tx_send_post_user_data_ppdu(wal_pdev* pdev, wal_txq* q, void* comp_rec, wal_peer_tid* tid,
                                     tx_send_sub_seq* sub, tx_send_rate_rec* rate, uint32_t* user_params,
                                     uint32_t flags, uint32_t sub_idx);
// Builds and posts the self-generated PPDU of the sequence's next command.
uint32_t tx_send_post_selfgen_ppdu(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, tx_sched_cmd* cmd,
                                   uint32_t sub_idx);
// The byte limit of a PPDU of `duration` µs at the user's rate series.
uint32_t tx_send_compute_ppdu_length(wal_peer_tid* tid, uint32_t series, const tx_send_rate_rec* rate,
                                     const void* rate_table, uint32_t requested, uint32_t duration);
// Appends event `event` (1 to 35, chosen by the sequence code) of sequence
// `seq` and its sub-sequence `sub` to the sequence history of the queue's
// scheduler queue (nothing without a queue or without the pdev's history).
// The 120-byte record, little-endian, at byte offsets:
//   0 event counter (shared by the transmit histories), 4 event, 8 caller
//   (low 32 bits of its code address), 12 w1, 16 the sequence (low 32 bits
//   of its address, 0: none), 20 its posted commands (0 without a
//   sub-sequence), 24 its next-sequence link, 28 and 32 the queue's posted
//   list (head, tail), 36 the queue's running sequence, 40 w2 (0xABCD0000
//   | w2 with a sequence and sub-sequence and w2 at most 0xffff), 44 the
//   queue's posted PPDUs, 45 its hardware queue number, 46 its u16 word, 48
//   its last post time (low 32 bits), 52 six words of the transmit context
//   (queues in use, the hold word, the abort requesters | the aborted flag
//   << 8, the coexistence pause word, sequences dropped, sequences
//   reposted);
//   with a sequence and sub-sequence (else zero): 76 PPDUs completed (u16),
//   78 completions accounted (u16), 80 data PPDUs posted (u16), 82 and 83
//   the sub-sequence's commands posted and completed, 84 the next command,
//   85 the stop code (i8), 86 the abort state, 87 xmit policy (bits 0-3)
//   and PPDU-sequence kind (bits 4-7), 88 the sub-sequence flags copy (u32);
//   then its scheduler command: 92 TXOP budget (u16), 94 deadline kind,
//   95 users (bits 0-6) and multi-user (bit 7), 96 byte limit, 100 and 104
//   the deadline (low, high), 108 PPDU limit (u16), 110 send-N count
//   (u16), 112 send-N reason (u16), 114 flags (u16), 116 ring sequence word.
void tx_send_seq_hist_record(wal_txq* q, const tx_send_seq* seq, const tx_send_sub_seq* sub, uint32_t event,
                             uint32_t w1, uint32_t w2);
// The PM bit of a peer as the head frame of a TID announces it: applied
// when `seq` is newer than the last accepted update (modulo the wrap), and
// patched into the PPDUs already posted in which the peer is a user.
void tx_send_update_peer_pm_state(wal_peer* peer, uint32_t pm, uint16_t seq);
// Stale PM updates since the last accepted one (stops at 50).
extern uint8_t g_tx_pm_stale_updates;

// ---- the PPDU record -------------------------------------------------------------------------
// One software record per PPDU, preallocated per sequence with its PPDU
// descriptor and recycled: the user sections (control word, MPDU count,
// the three descriptor flag words, the user's MPDU list), the post time and
// counters, the MPDU total, the block-ack window positions its MPDUs took
// and the window start, the watchdog time and the PN snapshot (the TID's
// first PN and the 256 PN slots the MPDUs use, counted from it).
struct whal_ppdu_desc;
enum : uint32_t {
  TX_PPDU_USERS = 3,
  TX_PPDU_LIST_SU = 0,              // a record of the single-user free list
  TX_PPDU_LIST_MU = 1,              // the record of the multi-user free list
  TX_PPDU_NO_WIN_START = 0xffff,
  // User control word bits.
  TX_PPDU_CTRL_BIT0 = 1u << 0,
  TX_PPDU_CTRL_SEND_ALONE = 1u << 4,
  TX_PPDU_CTRL_SELFGEN = 1u << 3,
  TX_PPDU_CTRL_ABORTED = 1u << 6,
  TX_PPDU_CTRL_BAR = 1u << 8,        // a self-generated block-ack request
  // Descriptor flag word bits (user section words 2-4).
  TX_PPDU_F2_AGGR = 1u << 25,
  TX_PPDU_F2_CTRL_EXPIRY = 1u << 29,
  TX_PPDU_F3_PN_TRACK = 1u << 16,
  TX_PPDU_F3_ASSIST_FIRST = 1u << 27,
  TX_PPDU_F3_ASSIST = 1u << 28,
};
struct wal_tx_ppdu_user {
  uint32_t ctrl;
  uint32_t mpdus;
  uint32_t flags[3];
  wal_tx_mpdu_list mpdu_list;
};
struct wal_tx_ppdu {
  uint32_t list_kind;
  whal_ppdu_desc* desc;
  wal_tx_ppdu* next;
  tx_send_seq* seq;
  uint8_t sub_idx;
  uint8_t user_mask;
  wal_tx_ppdu_user user[TX_PPDU_USERS];
  uint64_t post_time;
  uint32_t post_cycles, post_tx_frames, post_rx_frames;
  uint32_t reg_snapshot;
  tx_send_seq* owner;
  uint32_t mpdu_total;
  uint64_t win_bitmap;
  uint16_t win_start;
  uint32_t wdog_ms;
  uint32_t spare;
  uint64_t pn_lo, pn_hi;
  uint64_t pn_slots[TX_SEND_PN_WORDS];
  // Sequence progress: the PPDU's progress flags (TX_PPDU_SF_*), the index
  // of the command that posted it, the sequence's data-PPDU count when it
  // completed, whether its command fell back to a CTS, and its duration (µs).
  uint32_t seq_flags;
  uint8_t cmd_idx;
  uint8_t cts_fallback;
  uint16_t data_at;
  uint32_t duration;
};
// Progress flags of a PPDU (wal_tx_ppdu::seq_flags).
enum : uint32_t {
  TX_PPDU_SF_ACCOUNTED = 1u << 0,   // the next-command step ran for it
  TX_PPDU_SF_SEQ_DONE = 1u << 1,    // the last PPDU of a stopped sequence
  TX_PPDU_SF_DROPPED = 1u << 2,     // dropped by the status path
  TX_PPDU_SF_COEX_FLUSH = 1u << 5,
  TX_PPDU_SF_STOP_A = 1u << 6,      // stop requests of the completion path
  TX_PPDU_SF_STOP_B = 1u << 7,
  TX_PPDU_SF_REPOST = 1u << 8,      // repost the whole sequence
  TX_PPDU_SF_CONTINUE = 1u << 12,   // continue with the next sequence
  TX_PPDU_SF_RECOVER = 1u << 13,    // a policy-5 pause to undo
  TX_PPDU_SF_ABNORMAL = 1u << 14,   // not a normal completion
};

// The software status of a TID's previous PPDU that a rebuild carries
// (the completion path fills it): flag bits, its window start, the bitmaps
// of all its MPDUs and of those to send again, its MPDU count and list.
enum : uint32_t {
  TX_PPDU_COMP_F_WIN_DONE = 1u << 1,
  TX_PPDU_COMP_F_RETRY = 1u << 3,
  TX_PPDU_COMP_F_CONSUMED = 1u << 4,
  TX_PPDU_COMP_F_REBUILT = 1u << 6,
};
struct tx_send_ppdu_comp {
  uint32_t flags;
  uint16_t win_start;
  uint64_t all_bitmap;
  uint64_t retry_bitmap;
  uint32_t mpdu_count;
  wal_tx_mpdu_list mpdu_list;
};

// The hardware-scheduler section of a PPDU (152 bytes, in the room behind
// the descriptor of its 1024-byte node): words 2-3 the TLV area's physical
// address. Command words 7/8 then carry the user's 152-byte peer entry.
uint8_t* tx_send_ppdu_section(whal_ppdu_desc* desc);
void tx_send_ppdu_link_peer(whal_ppdu_desc* desc, const uint8_t* section, const void* peer_entry);

// A record of the sequence's free list: kind 0 takes the single-user
// list's head, kind 1 the multi-user record (left on its list).
wal_tx_ppdu* tx_send_ppdu_get(tx_send_seq* seq, uint32_t kind);
// Clears a single-user record and appends it to the sequence's free list.
void tx_send_ppdu_put(tx_send_seq* seq, wal_tx_ppdu* ppdu);
// Builds every user of the sequence's scheduler command: 0 all built, 1 a
// user gave no PPDU.
uint32_t tx_send_construct_user_ppdus(wal_pdev* pdev, tx_send_sub_seq* sub, tx_send_ppdu_comp* comp, wal_txq* q,
                                      uint32_t sub_idx);
// Posts the PPDU's command on the queue's ring (and triggers the ring).
void tx_send_queue_to_hw(wal_pdev* pdev, wal_tx_pdev* ctx, wal_txq* q, wal_tx_ppdu* ppdu, wal_peer_tid* tid,
                         uint32_t trigger);
// Takes (release 0) window positions of the TID for `n` MPDUs, moving them
// from the free to the outstanding bitmap, or releases carried ones.
uint64_t tx_send_compute_ppdu_bmap(wal_peer_tid* tid, uint32_t n, const tx_send_seq* seq, uint32_t release);
// Moves a PN window whose slot 0 is free up to its first held slot.
void tx_send_align_pn_bmap(wal_pdev* pdev, const wal_peer_tid* tid, uint64_t* fpn_lo, uint64_t* fpn_hi,
                           uint64_t bmap[TX_SEND_PN_WORDS]);

// ---- self-generated PPDUs ------------------------------------------------------------------------
// The transmitter address of the sequence's frames (the owner's address).
void tx_selfgen_set_ta(const tx_send_seq* seq, uint8_t* ta);
// Block-ack request and beamforming report poll frames for the user of
// `user_mask`; their length.
uint32_t tx_selfgen_bar(const tx_send_seq* seq, uint32_t user_mask, uint8_t* frame);
uint32_t tx_selfgen_brp(const tx_send_seq* seq, uint32_t user_mask, uint8_t* frame);
// The frame of self-generated command kind `kind` (0 NDPA, 1 NDP, 2 poll,
// 3 BAR, 4 and 6 CTS) for the users of `user_mask`: its length.
uint32_t tx_send_selfgen_construct_pkt(const tx_send_seq* seq, uint32_t kind, uint32_t user_mask, uint8_t* frame);
// The rate record of a self-generated PPDU of `kind`: its rate code.
uint32_t wal_rc_selfgen_rate_query(wal_pdev* pdev, const tx_send_sub_seq* sub, uint32_t kind, tx_send_rate_rec* rate);
// The frame descriptor of slot `slot` of the queue's self-generated set.
wal_tx_desc* tx_send_selfgen_get_msdu(wal_txq* q, uint32_t slot);
