// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

struct interim_wal_tx_counts {
  uint32_t flush_inits, collectors;
};
extern interim_wal_tx_counts interim_wal_tx_calls;
// ---- transmit control and the local-frame queue ---------------------------------------------
// Knobs and records of the interim transmit control and local-frame queue
// of this folder (interim.cpp); they go with the definitions when the
// transmit path lands.
struct interim_wal_tx_chan_state {
  uint32_t abort_result;      // what tx_send_abort_tx answers (1 unless a test sets 0)
  uint32_t resume_result;     // what tx_send_resume_tx answers (1 unless a test sets 0)
  uint32_t aborts, resumes, burst_txops;
  uint32_t last_abort_reason, last_burst;
  int32_t abort_thread, resume_thread;  // the threads the last abort and resume ran on (-1 none)
};
extern interim_wal_tx_chan_state interim_wal_tx_chan;

// ---- the interim local-frame queue (zn_wal_tx_q_enque) ----
enum : uint32_t {
  INTERIM_WAL_TX_FRAME_BYTES = 768,
  INTERIM_WAL_TX_FRAMES = 16,     // the last frames kept, oldest overwritten
  INTERIM_WAL_TX_HELD = 32,
};
// How a frame reached the queue.
enum : uint32_t { INTERIM_WAL_TX_LOCAL = 1, INTERIM_WAL_TX_LOCAL_RATE, INTERIM_WAL_TX_DATA, INTERIM_WAL_TX_MGMT };
struct interim_wal_tx_frame {
  uint32_t how;
  wal_pdev* pdev;
  void* wal_peer;
  uint32_t tid;
  uint32_t rate;                  // local frames: the descriptor's rate; management frames: its descriptor word
  uint32_t desc;                  // the buffer's flag word (transmit descriptor word), 0 without a buffer
  uint32_t queue_word, frame_flags, options;
  uint32_t len;
  uint8_t bytes[INTERIM_WAL_TX_FRAME_BYTES];
};
struct interim_wal_tx_local_state {
  uint32_t sends;                 // every accepted request, recorded in frames[sends % 16] first
  interim_wal_tx_frame frames[INTERIM_WAL_TX_FRAMES];
  uint32_t refuse;                // knob: refuse the next requests (counts down)
  uint32_t hold;                  // knob: completions wait for interim_wal_tx_local_release
  uint32_t mgmt_status;           // knob: the lower status of management completions
  wal_local_frag_desc* held[INTERIM_WAL_TX_HELD];
  uint32_t held_count;
};
extern interim_wal_tx_local_state interim_wal_tx_local;
// The frame of accepted request `n` (from 0), or null when no longer kept.
const interim_wal_tx_frame* interim_wal_tx_local_frame(uint32_t n);
// Completes the oldest held request on the calling thread: a local frame
// with `status`, a management frame with (status, value, immediate, ppdu).
// false when none is held.
bool interim_wal_tx_local_release(uint32_t status, uint32_t value = 0, uint32_t immediate = 0, uint32_t ppdu = 0);

// ---- transmit settings of the pdev parameters -----------------------------------------------
// What the transmit-path interims of the pdev parameters recorded
// (interim.cpp): per pdev (the first two pdevs that set one), and
// the shared value.
struct wal_pdev;
struct interim_wal_tx_pdev_values {
  const wal_pdev* pdev;
  uint32_t sched_cfg_word;
};
struct interim_wal_tx_pdevsvc_state {
  interim_wal_tx_pdev_values per_pdev[2];
  uint32_t shared_cfg;
};
extern interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;
// The values kept for `pdev` (a zero record when it set none).
interim_wal_tx_pdev_values interim_wal_tx_pdevsvc_of(const wal_pdev* pdev);

// ---- transmit send --------------------------------------------------------------------------
// Counters of the interim transmit-send definitions (interim.cpp);
// they go with the definitions when the data path lands.
struct wal_peer_tid;

struct interim_wal_tx_send_counts {
  uint32_t hwsch_intrs, halphy_ppdus, tid_flushes;
  // Vdev flush requests (thread message 30) and the last one.
  uint32_t vdev_flushes;
  wal_tx_flush_req last_vdev_flush;

};
extern interim_wal_tx_send_counts interim_wal_tx_send;

// ---- the sequence history (interim.cpp) -------------------------------------------------
// The history stand-in records each sequence posted or queued: its TID and
// scheduling record, the latest in last[picks % 32]; the PPDU-requeue
// stand-in counts its calls.
enum : uint32_t { INTERIM_WAL_TX_SEQ_PICKS = 32 };
struct interim_wal_tx_seq_pick {
  wal_peer_tid* tid;
  tx_sched_cmd cmd;
};
struct interim_wal_tx_seq_state {
  uint32_t picks;
  interim_wal_tx_seq_pick last[INTERIM_WAL_TX_SEQ_PICKS];
  uint32_t hist_records, last_hist_event;
  uint32_t ppdus_requeued;
};
extern interim_wal_tx_seq_state interim_wal_tx_seq;

