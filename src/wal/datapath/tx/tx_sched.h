// The transmit scheduler of a pdev: which TID of each transmit queue class
// sends next, handed to the sequence builder as one transmit sequence.
//
// Each of the 11 scheduler queues (one per queue class) keeps a list of
// TIDs served round-robin, at most `limit` (2) sequences outstanding in
// hardware, holds back paused TIDs (unless they carry a send-N credit),
// delays TIDs with few frames on classes 0 and 1 so that larger aggregates
// form, and stops while any stop requester holds its bit. Everything runs
// on the pdev's transmit thread ("WLAN TAC0" or "WLAN TAC1"); other threads
// reach it only through thread message 20 (tx_sched_post_sched_msg).
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/tx_send.h"

struct wal_pdev;
struct wal_peer;
struct wal_peer_tid;
struct wal_txq;
struct tx_send_seq;

// One outstanding sequence's scheduling words: tx_sched_cmd (tx_send.h),
// from the context's pool; the sequence keeps a pointer to it.
enum : uint32_t {
  TX_SCHED_CMD_NODE_BYTES = 40,
  TX_SCHED_CMD_NO_SEND_N = 0xffff,
  TX_SCHED_CMD_F_TID_BIT7 = 1u << 2,
  TX_SCHED_DEADLINE_COMPUTED = 2,
};
static_assert(sizeof(tx_sched_cmd) <= TX_SCHED_CMD_NODE_BYTES, "a scheduling record fits its pool node");

// Scheduler flags of a TID (wal_peer_tid::sched_flags).
enum : uint32_t {
  TX_SCHED_TID_ON_LIST = 1u << 0,
  TX_SCHED_TID_PAUSED = 1u << 1,
  TX_SCHED_TID_AGGR = 1u << 2,        // aggregation allowed (delayed scheduling applies)
  TX_SCHED_TID_FLUSH_WAIT = 1u << 4,  // a flush waits for the TID's sequences
  TX_SCHED_TID_VDEV_DEADLINE = 1u << 6,
  TX_SCHED_TID_EXPIRED = 1u << 14,    // expired frames wait to be flushed
  TX_SCHED_TID_FLUSH_TRIED = 1u << 15,
  TX_SCHED_TID_FLUSH_FULL = 1u << 16,
  TX_SCHED_TID_NO_DELAY = 1u << 19,
  TX_SCHED_TID_SUBSEQ = 1u << 20,     // a sequence with sub-sequence flags 0-12 is in flight
};
// The TID's delay counter: bits 0-3 wait ticks left, bit 4 the wait expired.
enum : uint8_t { TX_SCHED_DELAY_TICKS = 0x0f, TX_SCHED_DELAY_EXPIRED = 0x10 };
// The TID's post state (wal_peer_tid::sched_post, atomics): a wake-up
// (reason 2) is on its way; a wake-up could not be posted; another post
// could not be posted (its reason in bits 4-7).
enum : uint8_t {
  TX_SCHED_POST_WAKE = 1u << 0,
  TX_SCHED_POST_WAKE_MISSED = 1u << 1,
  TX_SCHED_POST_OTHER_MISSED = 1u << 2,
  TX_SCHED_POST_REASON_SHIFT = 4,
};

// Reasons of thread message 20.
enum : uint32_t {
  TX_SCHED_REASON_RESUME_TID = 0,
  TX_SCHED_REASON_PAUSE_TID = 1,
  TX_SCHED_REASON_TRIGGER = 2,
  TX_SCHED_REASON_INSERT = 3,
  TX_SCHED_REASON_NOP4 = 4,
  TX_SCHED_REASON_NOP5 = 5,
  TX_SCHED_REASON_CONN6 = 6,
  TX_SCHED_REASON_CONN7 = 7,
  TX_SCHED_REASON_RESUME_QUEUES = 8,
};
// The body of thread message 20: the TID (the pdev for reason 8) and the reason.
struct tx_sched_msg {
  void* obj;
  uint32_t reason;
};

// Stop requesters (bit r of the stop mask).
enum : uint32_t {
  TX_SCHED_STOP_STATUS_RING = 0,
  TX_SCHED_STOP_ABORT = 1,
  TX_SCHED_STOP_ASSIST = 2,
  TX_SCHED_STOP_COEX = 3,
  TX_SCHED_ALL_CLASSES = 2047,
  TX_SCHED_DATA_CLASSES = 0xf,
  TX_SCHED_RUN_STOPPED = 3,           // what a run of a stopped queue returns
};

// Timer intervals (µs) and limits.
enum : uint32_t {
  TX_SCHED_WAITQ_US = 1000,
  TX_SCHED_RETRY_US = 2000,
  TX_SCHED_DATA_DEADLINE_MAX = 50000,
  TX_SCHED_PPDU_MPDU_MAX = 64,
  TX_SCHED_DELAY_MAX_FRAMES = 63,
  TX_SCHED_PPDU_LIMIT = 10,
};

// ---- posts from any thread -----------------------------------------------------------
// Posts thread message 20 {tid, reason} to the TID's pdev's transmit thread.
// A wake-up (reason 2) already on its way for the TID is not posted again;
// a post that finds the ring full is kept on the TID and done by the
// transmit thread's next scheduler run.
void tx_sched_post_sched_msg(wal_peer_tid* tid, uint32_t reason);
// Posts message 20 {pdev, 8}: resume the data classes for requester 0.
void tx_sched_post_resume_msg(wal_pdev* pdev);
// The handler of thread message 20 (the body a tx_sched_msg).
void tx_sched_msg_handler(void* arg, void* buf, uint16_t len);
// The scheduler's debug-log and diagnostic posts counted so far (16 bits).
uint16_t tx_sched_post_count(void);

// ---- on the pdev's transmit thread ---------------------------------------------------
// Resumes and schedules the TID; the result of the run it triggers, or 0.
uint32_t tx_sch_evt_proc_register(wal_peer_tid* tid);
// Takes the TID off its list and pauses it (its pause time stamped).
void tx_sched_pause_tid(wal_peer_tid* tid);
// As tx_sched_pause_tid, for the transmit pause machine.
void tx_sched_hold_tid(wal_peer_tid* tid);
// Takes a TID context that is being removed off its list for good.
void tx_sched_add_tid(wal_peer_tid* tid);
// Delays or schedules the TID: 1 when it is put on hold, else the run's result.
uint32_t tx_sched_trigger(wal_peer_tid* tid);
// Puts the TID on its list without running the scheduler.
void tx_sch_evt_proc_insert(wal_peer_tid* tid);
// 1 when the TID is put on hold for delayed scheduling, 0 after putting it on its list.
uint32_t tx_sched_try_delay(wal_peer_tid* tid);
// Arms the queue's wait-queue timer unless armed.
void tx_sched_trigger_waitq_timer(tx_sched_queue* q);
// Runs the queue: 3 when it is stopped, else the outstanding budget left.
uint32_t tx_sch_run_sched(tx_sched_queue* q);
// Stops and resumes the classes of `class_mask` for requester `requester`
// (0-31). The resume returns 3 when a queue it ran stopped again, else 0.
void tx_sched_stop_queues(wal_pdev* pdev, uint32_t class_mask, uint32_t requester);
uint32_t tx_sched_resume_queues(wal_pdev* pdev, uint32_t class_mask, uint32_t requester);
// Gives a paused TID a send-N credit of min(count, 255) with `reason` and schedules it.
void zn_wal_tx_sched_dispatch_conn_immed(wal_peer_tid* tid, uint32_t count, uint32_t reason);
// Switches delayed scheduling on (TID delay value & 15) or off (0).
void tx_sched_enable_delay_sched(uint32_t value);
// Switches delayed scheduling on (non-zero) or off, the TID delay value kept.
void tx_sched_set_delay_sched(uint32_t on);
// The sequences outstanding on all scheduler queues of the pdev.
uint32_t tx_send_get_num_pending_in_hwq(wal_pdev* pdev);
// 1 when no data TID of the peer list from `first` is left running.
uint32_t tx_sched_peers_all_paused(wal_peer* first);
// A sequence is done: its outstanding slot on the queue of `txq`'s class
// returns, the hardware queue's next queued sequence is posted, and the
// queue runs again. `tid` is the sequence's TID (null for none).
void tx_sch_sched_cmd_done(wal_pdev* pdev, wal_txq* txq, tx_sched_cmd* cmd, wal_peer_tid* tid);
// One user of a completed sequence is done (abort state as the sequence has it).
void tx_sch_sched_cmd_done_user(tx_send_seq* seq, uint32_t user, uint32_t abort_state);
// Timer callbacks: the wait-queue timer (arg: the queue), the retry timer (arg: the context).
void tx_sched_waitq_timer_cb(cmnos_timer* timer, void* queue);
void tx_sched_retry_timer_cb(cmnos_timer* timer, void* ctx);
// The scheduler context of a pdev (null before its attach).
tx_sched_ctx* tx_sched_ctx_of(const wal_pdev* pdev);
// The scheduler queue a TID is served on (its queue index).
tx_sched_queue* tx_sched_queue_of(wal_peer_tid* tid);
