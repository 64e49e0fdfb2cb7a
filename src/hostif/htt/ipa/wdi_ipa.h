// IP-accelerator (IPA) data offload: the firmware side of the host's IP
// accelerator, which moves data frames between the WLAN data path and the
// host's network paths without the host's WLAN driver touching each frame.
//
// Set up once from the MAC core's HTT set-up when the lower-MAC SoC's
// IPA-offload flag is set (wdi_ipa_init). The host configures the rings
// with HTT type 8 and asks for operations with type 9; the firmware answers
// with type 20. The transmit side takes the accelerator's transmit
// descriptors from its copy-engine pipe into the HTT transmit input and
// writes the completed buffers into the accelerator's completion ring; the
// receive side fetches empty buffers from its buffer ring for the lower MAC
// and writes receive indications into its indication ring. Every access to
// host memory goes through copy engine 8, used as a DMA channel (the memcpy
// pipe).
#pragma once
#include <stdint.h>

#include "hostif/htt/ipa/wdi_ipa_wire.h"

// ---- set-up and control (wdi_ipa.cpp) ----------------------------------------------
void wdi_ipa_init(void);
void wdi_ipa_cfg_msg_cb(uint8_t* msg, uint32_t len);
void wdi_ipa_op_req_msg_cb(uint8_t* msg, uint32_t len);
// Sends a type-20 message: `block` is a T2H block whose payload (after the
// 8-byte header) is already written, or null for an empty response.
void wdi_ipa_op_response_send_msg(uint32_t op, uint8_t* block, uint32_t payload_len);
// The receive packet-filter callback: (0, length) at receive suspend, (1, 0)
// at receive resume.
typedef void (*wdi_ipa_pkt_filter_fn)(uint32_t add, uint32_t len);
void wdi_ipa_rx_register_set_pkt_filter_callback(wdi_ipa_pkt_filter_fn fn);
void wdi_ipa_tx_print_stats(void);
void wdi_ipa_rx_print_stats(void);
// Zero the whole transmit or receive statistics block (when it exists).
void wdi_ipa_tx_clear_stats(void);
void wdi_ipa_rx_clear_stats(void);
// Halts the memcpy pipe's copy engine (the platform's shutdown hook).
void wdi_ipa_ce_halt(uint32_t ce_id);

// What the offload needs of the IP-accelerator offload configuration above
// it (the upper MAC): the AP vdev id (255: none) and the station vdev's
// transmitted bytes. Registered by its owner; nothing registered gives 255
// and 0.
struct wdi_ipa_offload_ops {
  uint32_t (*vdev_id_ap)(void);
  uint64_t (*sta_tx_bytes)(void);
};
void wdi_ipa_offload_register(const wdi_ipa_offload_ops* ops);

// ---- transmit (wdi_ipa_tx.cpp) ---------------------------------------------------
struct wal_pdev;
uint32_t wdi_ipa_tx_comp_buf_req(wal_pdev* pdev, uint16_t** out, uint32_t count);
void wdi_ipa_tx_comp_ind(wal_pdev* pdev, uint16_t* entries, uint32_t count, uint32_t status, uint32_t kind);

// ---- receive (wdi_ipa_rx.cpp) ------------------------------------------------------
void* wdi_ipa_rx_ind_alloc(uint32_t count);
void wdi_ipa_rx_ind_fill(void* area, uint32_t index, uint32_t addr_lo, uint32_t addr_hi, uint32_t len,
                         uint32_t vdev_id, uint32_t flags);
int wdi_ipa_rx_ind_realloc(void* area, uint32_t count);
void wdi_ipa_rx_msg_to_ipa(void* area, uint32_t count);
int wdi_ipa_rx_is_suspended(void);
uint32_t wdi_ipa_rx_get_bufs(void* ctx, uint64_t* dest, uint32_t wanted, uint32_t* out_count, void* arg);

// ---- state as tests and the debug command read it ----------------------------------
struct wdi_ipa_view {
  uint32_t set_up, configured;
  uint32_t tx_suspended, rx_suspended;
  uint32_t tx_in_flight, rx_in_flight;   // batches
  uint32_t tx_wr_idx, tx_rd_idx, tx_shared_idx, tx_outstanding;
  uint32_t tx_enqueued, tx_completed;
  uint32_t rx_ind_idx, rx_buf_idx, rx_ipa_idx, rx_forwarded, rx_bufs_delivered;
  uint32_t rx_bad_bufs;                   // fetched buffer addresses refused (0, below the frame offset, in firmware memory)
  uint32_t rx_drop_ring_full, rx_drop_limit, rx_drop_heap, rx_timeouts, tx_timeouts;
  uint32_t refused;                       // host requests refused with a log
  uint32_t unanswered;                    // responses not sent: no message
  uint64_t quota_threshold;
  uint32_t quota_enabled, quota_reached;
};
wdi_ipa_view wdi_ipa_get_view(void);
