// Knobs and records of the interim transmit control and local-frame queue
// of this folder (interim_chan.cpp); they go with the definitions when the
// transmit path lands.
#pragma once
#include <stdint.h>

struct interim_wal_tx_chan_state {
  uint32_t abort_result;      // what tx_send_abort_tx answers (1 unless a test sets 0)
  uint32_t resume_result;     // what tx_send_resume_tx answers (1 unless a test sets 0)
  uint32_t aborts, resumes, burst_txops;
  uint32_t last_abort_reason, last_burst;
};
extern interim_wal_tx_chan_state interim_wal_tx_chan;

// ---- the interim local-frame queue (zn_wal_tx_q_enque) ----
#include "wal/datapath/tx/wal_tx_local.h"
enum : uint32_t {
  INTERIM_WAL_TX_FRAME_BYTES = 768,
  INTERIM_WAL_TX_FRAMES = 16,     // the last frames kept, oldest overwritten
  INTERIM_WAL_TX_HELD = 32,
  INTERIM_WAL_TX_DESCS = 96,      // local fragment and management descriptors of the SoC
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
  wal_tx_local_desc* held[INTERIM_WAL_TX_HELD];
  uint32_t held_count;
  uint32_t descs_in_use;
};
extern interim_wal_tx_local_state interim_wal_tx_local;
// The frame of accepted request `n` (from 0), or null when no longer kept.
const interim_wal_tx_frame* interim_wal_tx_local_frame(uint32_t n);
// Completes the oldest held request on the calling thread: a local frame
// with `status`, a management frame with (status, value, immediate, ppdu).
// false when none is held.
bool interim_wal_tx_local_release(uint32_t status, uint32_t value = 0, uint32_t immediate = 0, uint32_t ppdu = 0);
