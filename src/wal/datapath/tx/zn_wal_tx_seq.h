// Transmit sequences: the unit of work one scheduler pick becomes. A
// sequence is a short program of commands (self-generated control frames,
// data PPDUs, a repost check, a jump and an end) that the transmit thread
// walks, posting one hardware-scheduler command per PPDU into the ring of
// the hardware queue. This header holds the sequence and sub-sequence
// records, the command format, the per-queue-class xmit-policy accounting,
// the per-user set-up, the command-list construction, the posting loop
// with its repost check, the sub-sequence start (rate query, beamforming,
// PPDU length, TXOP budget, policy and kind choice, hardware-assist
// evaluation) and the scheduler hold of the assist. Everything runs on the
// pdev's transmit thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"

struct wal_pdev;
struct wal_peer;
struct wal_peer_tid;
struct wal_sw_peer_key;
struct wal_tx_ppdu;
struct tx_send_seq;

enum : uint32_t {
  TX_SEQ_CMDS = 12,                 // commands of a sequence at most
  TX_SEQ_USERS = 1,                 // users of a sequence (single-user selection)
  TX_SEQ_USER_PARAM_WORDS = 8,
  TX_SEQ_POLICIES = 6,              // xmit policies 1 to 6 (0: none)
  TX_SEQ_KINDS = 9,                 // PPDU-sequence kinds 1 to 9
};

// ---- commands --------------------------------------------------------------------------
// A command: bits 0-3 type, bits 4-7 user mask (data commands carry 9),
// bits 8-15 argument (a command index).
typedef uint16_t tx_seq_cmd;
enum : uint32_t {
  TX_SEQ_CMD_NDPA = 0,
  TX_SEQ_CMD_NDP = 1,
  TX_SEQ_CMD_BRPOLL = 2,
  TX_SEQ_CMD_BAR = 3,
  TX_SEQ_CMD_CTS = 4,
  TX_SEQ_CMD_CFEND = 5,
  TX_SEQ_CMD_DATA_CTS = 6,          // data, falling back once to a CTS
  TX_SEQ_CMD_DATA = 7,
  TX_SEQ_CMD_DATA_MU = 8,
  TX_SEQ_CMD_JUMP = 9,
  TX_SEQ_CMD_REPOST = 10,
  TX_SEQ_CMD_END = 11,
  TX_SEQ_CMD_TYPE_MASK = 0xf,
  TX_SEQ_CMD_USERS_SHIFT = 4,
  TX_SEQ_CMD_USERS_MASK = 0xf0,
  TX_SEQ_CMD_ARG_SHIFT = 8,
  TX_SEQ_CMD_DATA_USERS = 9,        // the user field of a data command
};
inline uint32_t tx_seq_cmd_type(tx_seq_cmd c) { return c & TX_SEQ_CMD_TYPE_MASK; }
inline uint32_t tx_seq_cmd_arg(tx_seq_cmd c) { return (uint32_t)c >> TX_SEQ_CMD_ARG_SHIFT; }
inline tx_seq_cmd tx_seq_cmd_make(uint32_t type, uint32_t users, uint32_t arg) {
  return (tx_seq_cmd)((type & TX_SEQ_CMD_TYPE_MASK) | ((users << TX_SEQ_CMD_USERS_SHIFT) & TX_SEQ_CMD_USERS_MASK) |
                      (arg << TX_SEQ_CMD_ARG_SHIFT));
}

// ---- sub-sequence flags -------------------------------------------------------------------
enum : uint32_t {
  TX_SUBSEQ_F_SOUNDING = 1u << 0,
  TX_SUBSEQ_F_NOT_AGGR = 1u << 1,
  TX_SUBSEQ_F_SINGLE_PPDU = 1u << 2,
  TX_SUBSEQ_F_NO_TXOP = 1u << 3,
  TX_SUBSEQ_F_NO_TXOP_ONE = 1u << 4,
  TX_SUBSEQ_F_CMD_BIT2 = 1u << 5,
  TX_SUBSEQ_F_CMD_BIT5 = 1u << 6,
  TX_SUBSEQ_F_BAR_DUE = 1u << 7,
  TX_SUBSEQ_F_SEND_N = 1u << 8,
  TX_SUBSEQ_F_WMM_AC = 1u << 9,
  TX_SUBSEQ_F_HT_RATE = 1u << 10,
  TX_SUBSEQ_F_NON_AC_CLASS = 1u << 11,
  TX_SUBSEQ_F_KEPT = 1u << 12,
  TX_SUBSEQ_F_PN_WINDOW = 1u << 14,
  TX_SUBSEQ_F_LEN_OVER_HALF = 1u << 15,
  TX_SUBSEQ_F_LEN_OVER = 1u << 16,
  TX_SUBSEQ_F_LEN_TWO_OVER = 1u << 17,
  TX_SUBSEQ_F_SPECIAL_MASK = 0x1fff,   // bits 0-12: the TID gets no further sequence meanwhile
};

// ---- records -----------------------------------------------------------------------------------
struct tx_send_sub_seq {
  tx_send_seq* seq;
  tx_send_rate_rec rate[TX_SEQ_USERS];
  uint32_t mode;                    // 5 when started, then the bandwidth class
  uint16_t txop_budget;             // µs, copied from the scheduler command at the first post
  uint8_t cmds_posted;
  uint8_t cmds_done;
  uint32_t policy;                  // 0 none, 1 to 6
  uint32_t started;
  uint8_t assist_allowed;
  uint8_t flag_byte;                // bit 0 burst
  uint32_t flags;                   // TX_SUBSEQ_F_*
  uint32_t kind;                    // 1 to 9
};

// Per-user parameter words the PPDU builder reads.
enum : uint32_t {
  TX_SEQ_UP_FLAGS = 0,              // bits 0-15 sequence flags S, 16-31 second half H
  TX_SEQ_UP_SEED = 2,
  TX_SEQ_UP_MAX_MPDUS = 6,
  TX_SEQ_UP_BYTES = 7,
};
struct tx_send_seq_user {
  wal_peer_tid* tid;
  wal_sw_peer_key* key;
  uint16_t aid;
  uint8_t sta_idx;
  uint8_t pos;
  uint32_t params[TX_SEQ_USER_PARAM_WORDS];
  uint8_t mpdu_limit;
  uint32_t frame_flags;
  uint32_t* max_mpdus;              // &params[TX_SEQ_UP_MAX_MPDUS]
  uint16_t s_copy;
  uint16_t bytes_copy;
  uint16_t h_copy;
  uint16_t zero;
  uint32_t local_word;              // word 16 of the local descriptor consulted, else all ones
};

// Abort states of a sequence.
enum : uint32_t {
  TX_SEQ_ABORT_NONE = 0,
  TX_SEQ_ABORT_TX = 1,
  TX_SEQ_ABORT_TXOP_SPLIT = 3,      // a TXOP abort asked the TID's thread to split its A-MSDUs
  TX_SEQ_ABORT_BA_MISMATCH = 5,
  TX_SEQ_ABORT_SSN_MISMATCH = 6,
  TX_SEQ_ABORT_ASSIST = 7,          // ended by the assist check
};

struct tx_send_seq {
  tx_send_sub_seq sub[2];
  uint8_t cur_sub;
  tx_sched_cmd* cmd;
  tx_seq_cmd cmds[TX_SEQ_CMDS];
  tx_send_seq_user user[TX_SEQ_USERS];
  uint8_t n_cmds;
  uint8_t end_idx;
  uint8_t ppdus_per_pass;
  uint8_t vdev_type0;
  uint32_t abort_state;             // TX_SEQ_ABORT_*
  uint32_t sub_flags;
  wal_tx_ppdu* assist_head;         // assisted PPDUs (empty when an assisted sequence is freed)
  wal_tx_ppdu** assist_tail;
  void* next;                       // next sequence of the hardware queue's posted list
  uint32_t mpdu_limit_copy;
  uint32_t mpdu_limit;
  uint8_t assist_allowed;
  uint8_t flags;
  uint32_t policy;
  uint32_t kind;
  // posting state
  uint8_t next_cmd;
  uint16_t cmds_posted;
  uint16_t ppdus_done;
  uint16_t accounted;
  int8_t stop;                      // 0 before the first post, -1 while running, else why it stopped
  uint8_t cts_posted;
  uint16_t data_ppdus;
  uint8_t failed_posts;             // data commands that posted nothing
  uint32_t rc_words[2];             // the pdev's transmit rate-control words at the last post
  wal_tx_ppdu* prealloc_head;
  wal_tx_ppdu** prealloc_tail;
  wal_tx_ppdu* requeue_head;
  wal_tx_ppdu** requeue_tail;
  // PPDU construction: the PPDUs posted, the PN-continuity flag of an
  // assisted sequence, the per-user end marks, the sounding dialog token.
  wal_tx_ppdu* posted_head;
  uint8_t pn_cont;
  uint8_t token;
  uint8_t user_mark[TX_SEQ_USERS];
};
// The pdev's sequence pool has 532-byte nodes on the target; wider
// pointers make the record larger, and the pool takes the larger size.
constexpr uint32_t TX_SEQ_POOL_NODE_BYTES = sizeof(tx_send_seq) > 532 ? (uint32_t)sizeof(tx_send_seq) : 532u;
static_assert(sizeof(void*) != 4 || sizeof(tx_send_seq) <= 532, "a sequence fits a node of the sequence pool");

// ---- the pdev's sequence state (in wal_tx_pdev) --------------------------------------------------
enum : uint32_t {
  TX_ASSIST_MODE_SHIFT = 30,
  TX_ASSIST_MODE_MASK = 3u << 30,
  TX_ASSIST_MODE_OFF = 0,
  TX_ASSIST_MODE_ON = 1,
  TX_ASSIST_MODE_HELD = 2,
  TX_ASSIST_MODE_ON3 = 3,
  TX_ASSIST_PERMITTED = 1u << 31,   // in the burst mode word
  TX_SCHED_REQ_ASSIST = 2,          // stop requester of the assist termination
};
constexpr uint64_t TX_ASSIST_REENABLE_US = 1000000;

// The 2-bit count of policy `p` (1 to 6) on queue class `cls`.
inline uint32_t tx_send_seq_policy_count(const wal_tx_pdev* ctx, uint32_t p, uint32_t cls) {
  return (ctx->xmit_policy[p] >> (2 * cls)) & 3u;
}

// ---- interfaces ------------------------------------------------------------------------------
// Makes the pdev's sequence state: the sequence pool and the assist
// disable time (assist starts off). From the scheduler attach.
void tx_send_seq_pdev_init(wal_tx_pdev* ctx);
// A zeroed sequence for the scheduler command (pool empty: assert).
tx_send_seq* tx_send_seq_alloc(wal_tx_pdev* ctx, wal_peer_tid* tid, tx_sched_cmd* cmd);
void tx_send_seq_free(wal_tx_pdev* ctx, tx_send_seq* seq);
// The per-user set-up of user `pos`: 0 ready, 1 the pick is abandoned.
uint32_t tx_send_setup_ppdu_params(wal_pdev* pdev, tx_send_seq* seq, wal_peer_tid* tid, uint32_t pos);
// Fills the user entry, starts the sub-sequence, sets the policy, builds
// the command list, preallocates and posts: 0 posted or queued behind the
// queue's posted sequences, 1 the pick is dropped (the sequence is retired:
// the caller returns the scheduler command).
uint32_t tx_send_seq_post_sched_cmd(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, wal_peer_tid* tid);
// Retires a sequence that was not posted: its started sub-sequence ends
// with code 1, policy cleared, kind counted, freed.
void tx_send_seq_retire_unposted(wal_tx_pdev* ctx, wal_txq* q, tx_send_seq* seq);
void tx_send_seq_set_xmit_policy(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq);
void tx_send_seq_clr_xmit_policy(wal_pdev* pdev, uint32_t cls, tx_send_seq* seq);
void tx_send_seq_construct_sequence(tx_send_seq* seq);
// 0 posted; 1 a data PPDU failed to post (the sequence stays on the posted list).
uint32_t tx_send_seq_post_cmds(wal_pdev* pdev, tx_send_seq* seq, wal_txq* q, wal_tx_ppdu* first, uint32_t count,
                               uint32_t link);
// 0 posted; 1 no data PPDU posted; 5 none posted and the sequence is cut to one more PPDU.
uint32_t tx_send_seq_post_one_cmd(wal_pdev* pdev, wal_txq* q, tx_send_sub_seq* sub, uint32_t index, wal_tx_ppdu* ppdu);
// Nonzero: the posting loop stops at the repost command.
uint32_t tx_send_seq_chk_repost_stop(wal_pdev* pdev, wal_txq* q, uint32_t posting, tx_send_seq* seq);
void tx_send_seq_end_sub_sequence(tx_send_sub_seq* sub, uint32_t code);
int32_t tx_send_seq_get_peer_userid(const tx_send_seq* seq, const wal_peer* peer, uint32_t flags);
// Posts the hardware queue's next queued sequence: 1 posted; 0 nothing
// posted, *cmd_out then the scheduler command of a queued sequence that was
// dropped (null when none).
uint32_t tx_send_seq_post_next_sched_cmd(wal_pdev* pdev, wal_txq* q, tx_sched_cmd** cmd_out);
// Rebuilds a running sequence of policy 5 or 6 into its other
// sub-sequence: 0 rebuilt (*out the new current sub-sequence), 1 not possible.
uint32_t tx_send_seq_reset_sequence(wal_pdev* pdev, tx_send_seq* seq, wal_txq* q, tx_send_sub_seq** out);
// Whether a queued or running sequence may post again (strict: also not
// while a user TID is paused or has a request or flush pending).
uint32_t tx_send_seq_check_repost(wal_pdev* pdev, wal_txq* q, tx_send_seq* seq, uint32_t strict);

// Sub-sequence start of the current sub-sequence of `sub`'s sequence.
void tx_send_seq_start_sub_sequence(wal_pdev* pdev, tx_send_sub_seq* sub, wal_txq* q, uint32_t restart);
// The PPDU-sequence kind of the chosen policy.
void tx_send_seq_set_ppdu_seq(wal_tx_pdev* ctx, tx_send_sub_seq* sub, wal_txq* q);
// Switches the assist off after its terminated sequences retired and
// releases the scheduler's stop requester 2.
void tx_send_release_sched_hold(wal_pdev* pdev, wal_txq* q);
// The assist mode now in force (bits 30-31 of the hold word).
uint32_t tx_send_seq_assist_mode(const wal_tx_pdev* ctx);

