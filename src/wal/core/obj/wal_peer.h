// The lower-MAC peer as the upper MAC's peer table and peer commands reach
// it: its allocation under a vdev (which gives it a peer id and reports that
// id to the host data path as a peer map), its parameters and the fields
// the peer assoc writes, the two-step free (the lower MAC confirms with
// thread message 11 on the thread of the peer's pdev) and the multicast
// group table. The address search table is zn_wal_ast.h.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/sm_engine.h"

struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_PEER_THREAD_MSG_DELETE_CONF = 11,
  WAL_AST_INDEX_NONE = 0xffff,
  WAL_AST_STATUS_OK = 0,
  WAL_AST_STATUS_NOT_FOUND = 1,
  WAL_AST_STATUS_EXISTS = 7,
  WAL_AST_STATUS_FULL = 8,
};
// Lower-MAC peer parameters the upper MAC sets (their meaning is the lower MAC's).
enum : uint32_t {
  WAL_PEER_PARAM_BSS_PARAM0 = 0, WAL_PEER_PARAM_MPDU_DENSITY = 1, WAL_PEER_PARAM_AUTH = 8,
  WAL_PEER_PARAM_10 = 10, WAL_PEER_PARAM_MIMO_PS = 12, WAL_PEER_PARAM_23 = 23, WAL_PEER_PARAM_24 = 24,
  WAL_PEER_PARAM_AGGR = 27, WAL_PEER_PARAM_28 = 28, WAL_PEER_PARAM_AID = 32, WAL_PEER_PARAM_NSS = 34,
  WAL_PEER_PARAM_BFEE_STS = 39, WAL_PEER_PARAM_BW40 = 40, WAL_PEER_PARAM_BW80 = 41, WAL_PEER_PARAM_BW160 = 42,
  WAL_PEER_PARAM_47 = 47, WAL_PEER_PARAM_52 = 52, WAL_PEER_PARAM_TX_RATE = 54, WAL_PEER_PARAM_SU_BFEE = 58,
  WAL_PEER_PARAM_MU_BFEE = 59, WAL_PEER_PARAM_63 = 63, WAL_PEER_PARAM_FLAG27 = 70, WAL_PEER_PARAM_71 = 71,
};

// Peer types of wal_peer_alloc.
enum : uint32_t {
  WAL_PEER_TYPE_BSS = 1, WAL_PEER_TYPE_2 = 2, WAL_PEER_TYPE_4 = 4, WAL_PEER_TYPE_TEMP = 0x80,
  WAL_PEER_TYPE_SELF = 0x81,
};
// Status codes of the peer module.
enum : uint32_t {
  WAL_PEER_OK = 0, WAL_PEER_NOT_FOUND = 1, WAL_PEER_NO_MEMORY = 2, WAL_PEER_BAD_ARG = 3, WAL_PEER_BUSY = 7,
  WAL_PEER_FAILED = 8,
};
// TIDs: 0-15 data, 16 non-QoS, 17-23 special queues.
enum : uint32_t {
  WAL_TID_NON_QOS = 16, WAL_TID_MGMT = 17, WAL_TID_18 = 18, WAL_TID_19 = 19, WAL_TID_20 = 20, WAL_TID_21 = 21,
  WAL_TID_22 = 22, WAL_TID_23 = 23, WAL_MAX_TIDS = 32,
  WAL_PEER_TIDS_BE_MASK = 0x81ffff,     // TIDs 0-16 and 23: flushed on "WLAN BE"
  WAL_PEER_TIDS_RT_MASK = 0x7f7e0000,   // TIDs 17-22 and 24-30: flushed by the freeing thread
};
// Thread messages of the peer module.
enum : uint32_t {
  WAL_PEER_MSG_DELETE = 9, WAL_PEER_MSG_TID_FLUSH = 10, WAL_PEER_MSG_TID_LIST_OP = 37,
  WAL_PEER_TID_OP_ADD = 1, WAL_PEER_TID_OP_DEL = 2, WAL_PEER_TID_OP_DEL_BITMAP = 3,
};
// Peer flags (wal_peer::peer_flags).
enum : uint32_t {
  WAL_PEER_F_KEY_PROTECT = 1u << 5,     // a pairwise key that encrypts is in place (parameter 18)
  WAL_PEER_F_AST_TYPE = 0xc0,           // bits 6-7: the AST type (key index) of the peer's key
  WAL_PEER_F_AUTH_STATE = 0x300,        // bits 8-9
  WAL_PEER_F_SEC_MAIN = 1u << 13,       // a secondary entry (type 0, flag 1) exists
  WAL_PEER_F_BSS = 1u << 17,
  WAL_PEER_F_DELETING = 1u << 18,
  WAL_PEER_F_DISASSOC = 1u << 19,
  WAL_PEER_F_SELF = 1u << 20,
  WAL_PEER_F_21 = 1u << 21,
  WAL_PEER_F_22 = 1u << 22,
  WAL_PEER_F_23 = 1u << 23,
  WAL_PEER_F_AST_MASK = 0x1fc00,        // bits 10-16: further entries
  WAL_PEER_F_AST_FIRST_SHIFT = 10,      // pairwise key index k: bit 9 + k; group key index k: bit 13 + k
  WAL_PEER_F_AST_GROUP_SHIFT = 13,
  WAL_PEER_ENTRY_KEYS = 7,
};
// wal_peer::rt_flags bit 1: a pairwise rekey waits for its transmit block.
enum : uint16_t { WAL_PEER_RT_PTK_REKEY = 1u << 1 };
// Address flags (wal_peer::addr_flags) and TID flags.
enum : uint32_t {
  WAL_PEER_ADDR_AUTHORIZED = 1u << 6, WAL_PEER_ADDR_QPROP_SUSPENDED = 1u << 24,
  WAL_TID_F_PS = 1u << 2, WAL_TID_F_NO_QPROP = 1u << 5, WAL_TID_F_SPECIAL_NON_QOS = 1u << 6,
  WAL_TID_F_BUDGET0 = 1u << 7, WAL_TID_F_HW_FILTER = 1u << 8, WAL_TID_F_VIDEO_11 = 1u << 11,
  WAL_TID_F_VIDEO_BIN = 1u << 17,
  WAL_TID_LIST_EV4 = 1u << 0, WAL_TID_LIST_EV8 = 1u << 1, WAL_TID_LIST_WAITING = 1u << 2,
};
// Pdev and vdev events the peer module raises.
enum : uint32_t {
  WAL_PDEV_EVT_PEER_AST = 0x8,
  WAL_PDEV_EVT_PEER_AST_INVALIDATED = 0x10,
  WAL_VDEV_EVT_PEER_CREATED = 0x1000000, WAL_VDEV_EVT_PEER_DELETED = 0x2000000,
};

struct wal_peer;
struct wal_sw_peer_key;
// A per-TID transmit context (a node of the pdev's TID pool).
struct wal_peer_tid {
  uint16_t queued;                   // queued frames (the transmit path keeps it)
  uint8_t cnt8;                      // second pending count
  uint8_t video_bin;
  wal_peer_tid* next;
  uint32_t flags;                    // WAL_TID_F_*
  wal_peer* peer;
  uint16_t tid_word;                 // bits 0-4 TID, 5-8 queue class, 9 queue-empty notice wanted
  void* flush_state;
  uint16_t queue_prop;
  uint8_t init_255;
  uint8_t data_queue;
  uint8_t list_flags;                // WAL_TID_LIST_*
  cmnos_rmutex_t lock;
  // Transmit pause (zn_wal_connection_pause.h): the holds by module, the
  // TID's instance of the pause machine, frames still in the hardware
  // queue, the scheduler's flag word and the pause time stamp the stuck
  // check reads (the counted send of pause_send_n is the scheduler's
  // send-N count and reason below).
  uint32_t tx_pause_bitmap;
  uint32_t tx_block_bitmap;
  sm_instance pause_sm;
  int8_t hwq_pending;
  uint32_t sched_flags;
  uint64_t pause_ts_ms;
  // Transmit-send state (the data path's, zn_wal_tx_send.h): the block-ack
  // window (bit i free) and its outstanding positions, the PN slots handed
  // out from the first PN on, the MPDU queue (descriptor indexes linked by
  // their word 12; the tail link is &q_head while empty), the A-MSDU state
  // of the tail MPDU, the descriptors held until their completion is
  // queued, the first and last PN, the window start and sizes, the
  // scheduler's send-N words. The queued count is `queued`, the sequences
  // in flight `cnt8`, the TID flag word `sched_flags`.
  uint64_t win_bitmap;
  uint64_t out_bitmap;
  uint64_t pn_bitmap[4];
  uint32_t q_head;
  uint32_t* q_tail;
  struct wal_tx_desc* last_msdu;
  uint8_t subframes;
  uint8_t amsdu_pad;
  uint8_t ppdus_in_flight;
  int16_t desc_count;
  uint16_t pending_descs;
  uint64_t fpn_lo, fpn_hi;
  uint64_t lpn_lo, lpn_hi;
  uint16_t win_start;
  uint8_t free_slots;
  uint8_t win_size;
  uint8_t win_spare;
  int16_t send_n_reason;
  uint16_t send_n_count;
  int16_t assist_carry;
  uint8_t tx_flag_byte;              // bit 0 set at initialisation (descriptors idle)
  uint8_t tx_hdr_len;                // the 802.11 header length the MPDU length counts
  uint16_t tx_host_frames;           // host frames queued on the TID
  uint8_t tx_small_score;            // raised by small MSDUs, lowered by others (0-255)
  uint16_t split_count;              // A-MSDUs split after a TXOP abort
  uint16_t bar_fails;                // block-ack requests failed in a row
  // Transmit sequences: the sequences holding the TID as a user (at most
  // 2), its retry limit (7 bits, 0 none), whether software retries are on
  // and the software-retry failures so far.
  uint8_t seq_users;
  uint8_t retry_limit;
  uint8_t sw_retry_on;
  uint8_t sw_retry_fail;
  // The firmware's own retry of frames sent without aggregation: the MAC
  // time (µs) of the head frame's first attempt (0 none), the remaining
  // management retries (bits 0-6; bit 7 a non-aggregated failure was
  // counted) and the retries made.
  uint64_t first_attempt_us;
  uint8_t nonagg_retry_byte;
  uint32_t hwsim_retries;
  uint8_t rc_sec_rix_p1;             // the rate query's secondary rate index + 1 (0: none)
  // Transmit scheduler (tx_sched.h; its send credit is init_255, 0: may
  // not send now, its data-notification flags list_flags bits 0-2): the
  // links of its queue's TID list, the
  // hold count of other paths, the delay counter, the post state (atomics:
  // posted from other threads), the deadline hold word and stored deadline.
  wal_peer_tid* sched_next;
  wal_peer_tid** sched_prev;
  uint8_t hold_count;
  uint8_t delay_cnt;
  uint8_t sched_post;
  uint64_t deadline_hold;
  uint64_t deadline;
};
enum : uint8_t { WAL_TID_TX_DESC_IDLE = 1u << 0 };

// The TID word: its TID and class bits are fixed once the context is made,
// while the pause machine and the WMM admission change the queue and flag
// bits from their threads. Reads are relaxed loads; a change is one atomic
// read-modify-write of the bits it names.
inline uint16_t wal_peer_tid_word(const wal_peer_tid* t) { return __atomic_load_n(&t->tid_word, __ATOMIC_RELAXED); }
// The TID number, bits 0-4 of the word.
inline uint32_t wal_peer_tid_num(const wal_peer_tid* t) { return wal_peer_tid_word(t) & 0x1fu; }
inline void wal_peer_tid_word_update(wal_peer_tid* t, uint16_t clear, uint16_t set) {
  uint16_t old = __atomic_load_n(&t->tid_word, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&t->tid_word, &old, (uint16_t)((old & ~clear) | set), true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

// Activity timestamps of a peer.
struct wal_peer_activity {
  uint64_t mgmt_ctrl;
  uint32_t kind[2];
  uint64_t per_ac[3][4];             // kinds 0, 1 and 3
  uint64_t further[2];
};
struct wal_peer_rx_trace {
  uint8_t byte;
  uint64_t ts;
};

// The lower-MAC peer.
// The rate schedule rate control writes for a peer: up to four entries,
// one per bandwidth (40 bytes).
enum : uint32_t { RC_SCHED_ENTRIES = 4, RC_SCHED_SAVED = 1 };
struct rc_sched {
  uint16_t flags[2 * RC_SCHED_ENTRIES];   // bits 5-6 bandwidth, 4 STBC, 7 TxBF, 8 RTS, 9 CTS, 10 LDPC, 12 SGI, 0-1 chains
  uint8_t rix[2 * RC_SCHED_ENTRIES];
  uint8_t tpc[2 * RC_SCHED_ENTRIES];      // bit 7: lowered by green transmit
  uint8_t count;
  uint8_t rts_rix;
  uint8_t short_preamble;
  uint8_t zero;
  uint8_t probe_rix;
  uint8_t two;
  uint8_t pad[2];
};
static_assert(sizeof(rc_sched) == 40, "the rate schedule is 40 bytes");

// wal_peer::flag_word: the peer's power-management bit (the frames sent
// to it carry PM).
enum : uint32_t { WAL_PEER_FLAG_PM = 1u << 30 };

struct wal_peer {
  uint32_t state;                    // 1 at creation
  uint32_t word1;
  uint8_t cleared[8];
  wal_vdev* vdev;
  wal_peer* next;                    // next peer of the vdev's peer list
  wal_peer_tid* pending_head;        // TIDs created, not yet taken over by the transmit thread
  wal_peer_tid* pending_tail;
  wal_peer_tid* active_head;         // TIDs the transmit path and every lookup walk
  wal_peer_tid* active_tail;
  cmnos_rmutex_t lock;
  wal_peer_activity activity;
  uint32_t addr_flags;               // WAL_PEER_ADDR_*; other bits are parameters
  wal_sw_peer_key* key;              // the peer's key (of its main entry, or its secondary one)
  wal_sw_peer_key* sec_key;          // the key of the peer's other entry; both return at the confirmation
  uint32_t param_word;               // bit 31 QoS, bit 27 authorised, other fields parameters
  void* upper;                       // creation argument: the upper-MAC peer row
  uint32_t param_word2;
  uint16_t param_u16[3];             // parameters 4, 11, 33
  uint32_t param_u32[3];             // parameters 15, 16, 17
  uint8_t param_byte;                // parameter 61
  uint16_t flag_word16;              // parameters 69, 71
  uint32_t data_event_mask;
  void* stats;
  uintptr_t peer_tag;                // the peer's own address: identifies it to notifiers
  uint16_t main_ast;                 // WAL_AST_INDEX_NONE when none
  uint16_t sec_ast;                  // the secondary entry (WAL_PEER_F_SEC_MAIN)
  uint16_t param16;
  uint16_t frame_type;               // bit 8/9 by vdev type, bit 14 key installed
  uint32_t peer_flags;               // WAL_PEER_F_*
  uint8_t frame_class;
  uint16_t peer_state;               // 128 at creation
  uint16_t rt_flags;                 // bit 1 PTK rekey in progress, bit 2 debug
  wal_pdev* pdev;
  uint32_t param_rate;               // parameters 20, 50, 54
  void* tdls;
  struct wal_ps_buf_peer* ps_buf;    // the station's access-point power-save instance, or null
  void* flush_state;
  uint32_t tid_delete_bitmap;        // bit n: TID n being deleted (atomic: read off the deleting thread)
  uint32_t tx_thread_flags;          // bits 0-1 transmit threads done, bit 3 event 0x20000000 pending, bit 4 temporary
  void* wmm_ac;
  uint8_t group_key_present[2];      // group-key slots A and B (wal_peer_program_group_keys)
  uint8_t group_key_type[2];
  uint8_t vdev_announced;            // vdev event 0x1000000 went out: 0x2000000 follows at the delete
  wal_peer_rx_trace rx_trace[8];
  uint32_t rx_trace_idx;
  uint64_t ppn_lo, ppn_hi;           // transmit PN: the next PN the MAC assigns (low, high half)
  uint32_t pn_start;
  uint32_t tables22[3][4];           // parameter 22's three records
  // The upper MAC's view: the peer id the host data path knows, the
  // creation's address and type, and fields the peer assoc writes.
  uint16_t peer_id;
  uint8_t mac_addr[6];
  uint8_t type;
  uint8_t delete_pending;            // set by wal_peer_free until the confirmation
  uint8_t ps_bits;                   // power-save state (bits set: in power save)
  uint8_t is_bss_peer;
  uint8_t non_data_rc;               // non-data rate (255: none)
  // Rate control: the active schedule and the saved one of the peer's other rate node.
  rc_sched rc_sched_active;
  rc_sched rc_sched_saved[RC_SCHED_SAVED];
  uint8_t bf_flags;                  // bit 0 SU bfee, 1 SU bfer, 2 MU bfer, 3 MU bfee
  uint8_t ampdu_exp;
  uint16_t cap_flags;                // bit 12 VHT single stream 0xfffc, bit 13 11g BSS
  uint16_t max_frame_len;
  uint16_t partial_aid;
  uint16_t counter;                  // reported in the peer-info event
  uint32_t flag_word;                // bit 21 HT only, bit 28 beamforming counted
  uint32_t rate_word;                // bit 3 set after the assoc's node update
  uint8_t rc_xretry_mcs;             // MCS cap after excessive retries (255 none), set by the rate update
  uint16_t local_seq;                // sequence counter of locally generated frames (pre-incremented)
  // Transmit: the A-MSDU byte limit and its effective value, the
  // association's capability and mode bytes (the block-ack window set-up reads them).
  uint16_t amsdu_limit;
  uint16_t amsdu_eff;
  uint8_t assoc_cap;
  uint8_t assoc_mode;
  // Transmit pause: modules holding all TIDs, the peer's status and flag
  // byte, its pending queue and the power-save sequence numbers.
  uint32_t tx_pause_all_bitmap;
  uint32_t tx_block_all_bitmap;
  uint8_t tx_pause_status;           // WAL_PEER_PAUSE_ST_*
  uint8_t pause_flags;               // WAL_PEER_PAUSE_F_*
  uint16_t ps_seq_issued;            // power-save sequence numbers: issued, last applied
  uint16_t ps_seq_applied;
  uint16_t tx_pm_seq;                // sequence number of the last accepted PM-bit update
  struct wal_pause_pending_queue* pause_queue;
  // Null-frame statistics while the host sleeps (wal_timer.cpp): the
  // window start (ms), successes (bits 0-15) and failures (bits 16-31), the
  // bytes sent, and the tracking word (bits 5-16 a 12-bit counter, 17-31 a
  // time stamp).
  uint32_t null_win_start_ms;
  uint32_t null_counts;
  uint32_t null_bytes;
  uint32_t null_track;
  // Transmit statistics of the data path: frames and bytes the enqueue
  // queued, frames it dropped by category (0-3 the TID's access category,
  // 4 TIDs above 16), and the bytes of the peer's MPDUs of TIDs 0-16 whose
  // completion was queued.
  uint32_t tx_enq_frames;
  uint64_t tx_enq_bytes;
  uint32_t tx_drops[5];
  uint64_t tx_comp_bytes;
  // Data receive: the peer's receive state (data_rx_peer, peer parameter 17
  // on the target, a pointer here), the block-ack-request tracking (BARs
  // counted since the last accepted unicast data MPDU, the first one's time,
  // the last BAR's starting sequence number), the received bytes, and the
  // receive bits: bit 3 the host bypasses BARs, bit 4 a special peer without
  // receive state, bit 5 no PN check.
  void* data_rx;
  uint8_t rx_bar_count;
  uint16_t rx_bar_last_ssn;
  uint32_t rx_bar_first_time;
  uint64_t rx_bytes;
  uint8_t rx_flags;
  // Transmit sequences: the association word (AID in bits 7-18, station
  // index in bits 19-21), the two transmit flag words that seed a user's
  // sequence flags and second flag half, and the sequence flag byte (bit 4
  // stops a sequence on an abnormal completion, bit 5 no burst or assist).
  // The PM bit is bit 30 of flag_word (WAL_PEER_FLAG_PM), the second mark
  // bit 23 of peer_flags.
  uint32_t assoc_word;
  uint16_t tx_flag_words[2];
  uint8_t seq_flag_byte;
  void* ba_ctxt;                     // the block-ack context (wal_ba_peer_ctxt)
  // Beamforming feedback (zn_wal_txbf.cpp): the four CV slots (0xff empty),
  // the flags word beside the capability bits of bf_flags (bits 22-24 the
  // feedback's column count, bits 25-31), feedback outstanding, sounding
  // wanted and its attempt counter, sounding requests, the feedback-source
  // byte (bit 0) and the feedback counter of the statistics.
  uint16_t txbf_cv_slot[4];
  uint32_t txbf_flags;
  uint8_t txbf_fb_outstanding;
  uint8_t txbf_sounding_wanted;
  uint8_t txbf_sounding_attempts;
  uint32_t txbf_sounding_requests;
  uint8_t txbf_fb_source;
  uint8_t txbf_fb_count;
  // Transmit failure accounting (the PPDU completion): consecutive failed
  // PPDUs and the MAC time (µs) of the first of them; the low-ack count
  // (failed PPDUs since the last success or event) and the number of
  // low-ack events raised.
  uint32_t tx_consec_fail;
  uint64_t tx_first_fail_us;
  uint32_t tx_low_ack;
  uint32_t tx_low_ack_events;
  // The MAC's sleep state as the bss peer's search entries last took it
  // (wal_peer_pm_state_update): 1 sleeping, 0 awake.
  uint8_t mac_sleep_state;
  // The keys the upper MAC installs (wlan_key_mgmt.cpp): the key objects
  // it allocated for the further entries of peer_flags bits 10-16 (index
  // bit - 10) with their entry indices, whether a pairwise key is in place,
  // and a station's multicast key bookkeeping (in use and index of the
  // current group key, and of the one before it).
  wal_sw_peer_key* entry_keys[WAL_PEER_ENTRY_KEYS];
  uint16_t entry_ast[WAL_PEER_ENTRY_KEYS];
  uint8_t has_ptk;
  uint8_t mcast_key_in_use;
  uint8_t mcast_key_idx;
  uint8_t mcast_prev_in_use;
  uint8_t mcast_prev_idx;
};
enum : uint8_t { WAL_PEER_RX_F_BAR_BYPASS = 1u << 3, WAL_PEER_RX_F_SPECIAL = 1u << 4, WAL_PEER_RX_F_NO_PN = 1u << 5 };
// Peer flag word (wal_peer::addr_flags) bit 5: unprotected unicast data is refused.
enum : uint32_t { WAL_PEER_ADDR_PROTECT = 1u << 5 };

// The vdev's peer list is linked and unlinked on the upper MAC's thread
// ("WLAN RT") and walked by the pause threads too: a peer is linked once
// its creation record is written (release store), and a walker on another
// thread reads the links with acquire loads.
inline wal_peer* wal_peer_list_load(wal_peer* const* link) { return __atomic_load_n(link, __ATOMIC_ACQUIRE); }
inline void wal_peer_list_store(wal_peer** link, wal_peer* p) { __atomic_store_n(link, p, __ATOMIC_RELEASE); }
// The pause status byte: written by the pause thread of the peer's pdev,
// read by the pause thread of another pdev that walks the vdev's peers.
inline uint8_t wal_peer_pause_status(const wal_peer* p) { return __atomic_load_n(&p->tx_pause_status, __ATOMIC_RELAXED); }
inline void wal_peer_pause_status_set(wal_peer* p, uint8_t v) { __atomic_store_n(&p->tx_pause_status, v, __ATOMIC_RELAXED); }

// The thread that owns the peer's pdev (its transmit thread).
uint32_t wal_peer_pdev_thread(const wal_peer* peer);
// Lower-MAC peers that hold a peer id of the host data path (created, not yet confirmed deleted).
uint32_t wal_peer_live_count(void);
void wal_peer_get_mac_addr(const wal_peer* peer, uint8_t* mac);
wal_vdev* wal_peer_get_vdev(const wal_peer* peer);
// The live peer of a host data-path peer id (null when none).
wal_peer* wal_peer_get_by_id(uint32_t peer_id);
// Gives the peer the lowest free id of the host data path (0: all 256 are
// taken), and takes its id back.
uint16_t wal_peer_id_assign(wal_peer* peer);
void wal_peer_id_release(wal_peer* peer);
wal_peer_tid* wal_peer_get_tid_ctxt(wal_peer* peer, uint32_t tid);
// Activity timestamps: kinds 0 and 1, 2 the more recent; with a null peer
// the most recent of the vdev's peers.
// Stamps the peer's transmit (kind 0) or receive (kind 1) activity at `now`
// (microseconds of the MAC's counter), and that of access category `ac`
// (0 best effort, 1 background, 2 video, 3 voice; another value stamps no
// category). The data path stamps once per completed PPDU or receive pass
// on its thread while the upper MAC reads the stamps: relaxed atomics.
inline void wal_peer_stamp_activity(wal_peer* peer, uint32_t kind, uint32_t ac, uint64_t now);
// The access category of a TID (0 BE, 1 BK, 2 VI, 3 VO, the 802.11 user
// priority map); TIDs above 7 are BE.
inline uint32_t wal_tid_to_ac(uint32_t tid) {
  static constexpr uint8_t kTidAc[8] = {0, 1, 1, 0, 2, 2, 3, 3};
  return tid < 8 ? kTidAc[tid] : 0u;
}
uint64_t wal_peer_get_activity_timestamp(wal_peer* peer, wal_vdev* vdev, uint32_t kind);
uint64_t wal_peer_get_activity_timestamp_per_ac(wal_peer* peer, wal_vdev* vdev, uint32_t kind, uint32_t ac_mask);
uint64_t wal_peer_get_mgmt_ctrl_activity_timestamp(const wal_peer* peer);
// Pending counts (0 without a context).
uint32_t wal_peer_tid_get_queued(wal_peer* peer, uint32_t tid);
int16_t wal_peer_tid_get_queued_signed(wal_peer* peer, uint32_t tid);
uint32_t wal_peer_tid_sum_queued(wal_peer* peer);
uint32_t wal_peer_tid_sum_queued_by_mask(wal_peer* peer, uint32_t mask);
uint32_t wal_peer_tid_get_cnt8(wal_peer* peer, uint32_t tid);
uint32_t wal_peer_tid_sum_cnt8(wal_peer* peer);
uint32_t wal_peer_tid_sum_cnt8_by_mask(wal_peer* peer, uint32_t mask);
// Kind 0 queued count, kind 1 the second pending count.
uint32_t wal_peer_tid_mask_with_pending(wal_peer* peer, uint32_t mask, uint32_t kind);
uint32_t wal_peer_list_sum_pending(wal_peer* first, uint32_t kind);
uint32_t wal_peer_tid_test_flag4(wal_peer* peer, uint32_t tid);
void wal_peer_rx_frame_trace_record(wal_peer* peer, uint8_t byte);
// The peer's non-data rate: wal_rc_peer_set_non_data_rc (ratectrl_api.h).
// The flush's completion callback (wal_peer_flush_tids, zn_wal_tx_flush.h).
struct wal_tx_flush_compl;
typedef void (*wal_tx_flush_cb)(void* arg, const wal_tx_flush_compl* body, uint32_t len);
// Beamformee group id and user position of the vdev.
// MU-MIMO group membership (zn_wal_rx_mu.cpp). Group ids are 0 to 63 and
// user positions 0 to 3; the setters refuse anything else (false).
enum : uint32_t { WAL_MU_MAX_GROUP_ID = 63, WAL_MU_MAX_USER_POS = 3 };
// The last group id a station vdev was asked a position of without being a member.
extern uint32_t wal_mu_dbg_last_gid;

// ---- multicast groups --------------------------------------------------------------
enum : uint32_t { WAL_MCAST_LEAVE = 0x1, WAL_MCAST_NO_AST = 0x2 };

inline void wal_peer_stamp_activity(wal_peer* peer, uint32_t kind, uint32_t ac, uint64_t now) {
  if (kind > 1) return;
  __atomic_store_n(&peer->activity.kind[kind], (uint32_t)now, __ATOMIC_RELAXED);
  if (ac < 4) __atomic_store_n(&peer->activity.per_ac[kind][ac], now, __ATOMIC_RELAXED);
}
