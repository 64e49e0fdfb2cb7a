// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/datapath/rx/data_rx_api.h"

// ---- the receive path of an IP-accelerator vdev (interim.cpp) ----------------
// The lower MAC's receive path for frames of a vdev whose traffic the host's
// IP accelerator takes: the path keeps the buffers that receive MSDU handler
// 4 delivered and calls the registered indication operations for the frames
// received into them. The interim moves no frame bytes (the MAC's DMA would);
// it indicates one buffer per frame with the frame's length.
struct interim_wal_rx_ipa_state {
  uint64_t bufs[512];       // delivered buffers not yet used, oldest first
  uint32_t head, count;
  uint64_t incoming[64];    // where handler 4 writes the buffers it delivers
  uint32_t asked;           // handler-4 calls
  uint32_t delivered;       // buffers delivered
  uint32_t indicated;       // frames indicated
  uint32_t no_buffer;       // frames dropped: no buffer held
  uint32_t no_space;        // frames dropped: the indication operations had no room
  uint32_t suspended;       // frames dropped: the host path suspended
};
extern interim_wal_rx_ipa_state interim_wal_rx_ipa;
// The first registered receive handler of `id` and its context, or null.
wal_rx_msdu_handler_fn interim_wal_rx_handler(uint32_t id, void** ctx);
// The delivery function the registration hands out: the buffers a handler
// delivered into `incoming` join the held ones.
void interim_wal_rx_ipa_deliver(void* arg, uint32_t count);
// Asks handler 4 for buffers up to 64 held; returns the count it announced.
uint32_t interim_wal_rx_ipa_refill(void);
// Receives `n` frames of the given lengths for `vdev_id` (flags byte as the
// receive path gives it) into held buffers, indicates them, refills; returns
// the frames indicated.
uint32_t interim_wal_rx_ipa_receive(uint8_t vdev_id, const uint16_t* lens, uint32_t n, uint8_t flags);
// The receive-buffer offset word the path reports.
extern uint32_t interim_wal_rx_buf_offset_words;

// ---- receive block-ack agreement count (interim.cpp) --------------------------
struct interim_wal_rx_ba_state {
  uint32_t calls;           // wal_rx_ba_agreement_update calls
  uint32_t active;          // agreements counted (no limit is kept)
  uint32_t refuse;          // knob: non-zero makes set-ups answer 2
};
extern interim_wal_rx_ba_state interim_wal_rx_ba;
