// Transmit sequences: what the transmit scheduler hands a pick to. One pick
// of one TID becomes one sequence of hardware-scheduler commands posted on
// the hardware queue of the TID's class (or queued behind the sequences
// that queue already has posted).
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_peer_tid;
struct wal_txq;
struct tx_sched_cmd;
struct tx_send_seq;

// Takes a sequence for a pick of `tid` and links the scheduling record.
tx_send_seq* tx_send_seq_alloc(wal_pdev* pdev, tx_sched_cmd* cmd, wal_peer_tid* tid);
// Sets up the sequence's user, starts its sub-sequence, builds and posts
// it: 0 posted (or queued behind the queue's posted sequences), non-zero
// dropped, the sequence retired and freed (the record stays the caller's).
uint32_t tx_send_seq_post_sched_cmd(wal_pdev* pdev, wal_txq* txq, tx_send_seq* seq, wal_peer_tid* tid);
// Posts the hardware queue's next queued sequence. Returns the scheduling
// record of a queued sequence it dropped instead (call again), else null.
tx_sched_cmd* tx_send_seq_post_next_sched_cmd(wal_pdev* pdev, wal_txq* txq);
// The TID of user `user` of the sequence.
wal_peer_tid* tx_send_seq_user_tid(tx_send_seq* seq, uint32_t user);
