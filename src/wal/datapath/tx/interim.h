// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/tx/wal_tx_api.h"

struct interim_wal_tx_counts {
  uint32_t soc_inits, flow_ctrl_msgs, flush_inits, ba_inits, collectors;
  uint32_t dscp_maps, dscp_selector;  // DSCP-to-TID maps set, the last one's selector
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

// ---- completion-indicator slot 1 (interim_ipa.cpp) -----------------------------------
struct wal_pdev;
// Takes a host frame whose MSDU id is at or above slot 1's first id while
// slot 1 is installed: its buffer address waits for the completion work.
bool interim_wal_tx_ipa_take(uint16_t msdu_id, uint32_t buf_addr);
// Completes the waiting frames through slot 1; returns how many.
uint32_t interim_wal_tx_ipa_complete_pending(void);
void interim_wal_tx_ipa_install_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn);
void interim_wal_tx_ipa_install_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, uint16_t limit, uint32_t enable);
// Slot-1 frames taken and completed.
extern uint32_t interim_wal_tx_ipa_taken;
extern uint32_t interim_wal_tx_ipa_completed;
