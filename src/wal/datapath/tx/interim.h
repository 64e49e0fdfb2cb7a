// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_wal_tx_counts {
  uint32_t soc_inits, flow_ctrl_msgs, flush_inits, ba_inits, collectors;
  uint16_t last_desc_count;
};
extern interim_wal_tx_counts interim_wal_tx_calls;
// Host frames the interim transmit ingress took, frame bytes it was handed,
// batches it closed, MSDUs it completed.
extern uint32_t interim_wal_tx_frames;
extern uint32_t interim_wal_tx_frame_bytes;
extern uint32_t interim_wal_tx_batches;
extern uint32_t interim_wal_tx_completed;
// Non-zero: without the "WLAN TAC0" thread the batch waits for
// interim_wal_tx_complete_pending instead of completing at its end.
extern uint32_t interim_wal_tx_hold_completions;
// Runs the interim completion work now on the calling thread (what the
// message to "WLAN TAC0" does); returns the MSDUs completed.
uint32_t interim_wal_tx_complete_pending(void);
