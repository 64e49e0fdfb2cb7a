// HTT target service: the data-path protocol on HTC services 0x300-0x302.
//
// The service registers the three HTT services with HTC, swaps every
// received host-to-target (H2T) buffer against a spare one and dispatches
// the message by type to the handler installed for it, and allocates, sends
// and frees the target-to-host (T2H) messages of each endpoint from that
// endpoint's ring heap, in allocation order. The handlers live beside it:
// transmit input and completion (htt_tgt_tx.cpp), receive ring
// configuration and refill (htt_tgt_rx.cpp), receive indication, peer map
// and flow steering (htt_tgt_rx_event.cpp), statistics (htt_tgt_stats.cpp).
//
// T2H message block: a block of an endpoint's ring heap. Its first bytes
// hold the buffer descriptor HTC's send takes, then 8 bytes of room for the
// HTC header; the message starts HTT_T2H_RESERVE bytes into the block.
//
// H2T receive buffer: a descriptor, then (64-byte aligned, so that HIF's
// alignment of posted buffers moves nothing) the data bytes: 272, or the
// largest transfer of the HTT host-to-target pipes when that is more.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htt/htt_wire.h"
#include "os/cmnos_allocram.h"
#include "os/kheap.h"

constexpr uint32_t HTT_TGT_EPS = 3;                       // services 0x300, 0x301, 0x302
constexpr uint32_t HTT_SVC_ID_BASE = 0x300;
constexpr uint32_t HTT_SVC_MAX_MSG_LEN = 2000;
constexpr uint32_t HTT_T2H_RESERVE = sizeof(wlan_buf_desc) + 8;
constexpr uint32_t HTT_T2H_WIRE_RESERVE = 24;             // reserve of the design's 16-byte descriptor, counted against the pipe
constexpr uint32_t HTT_H2T_BUF_DATA_BYTES = 272;
constexpr uint32_t HTT_H2T_BUF_ALIGN = 64;
constexpr uint32_t HTT_EP_HEAP_BYTES = 7800;
constexpr uint32_t HTT_EP_HEAP_BYTES_SMALL = 7200;        // platform option bit 2
constexpr uint32_t HTT_EP_BLOCKS_MAX = 160;               // blocks an endpoint holds at once (7800 / smallest block)
constexpr uint32_t HTT_MSG_ALLOC_RETRIES = 32;
constexpr uint32_t HTT_CFG_RX_BUFS = 12;                  // configuration parameter: spare buffers per refill
constexpr uint32_t HTT_CFG_TX_MSDU_IDS = 0;               // configuration parameter: tracked MSDU ids
constexpr uint32_t HTT_INSPECT_CONSUMED = 28;             // the inspection hook kept the message
constexpr uint32_t HTT_PEER_MAP_HIST = 192;
constexpr uint32_t HTT_THREAD_MSG_BE_WORK = 25;           // three-word message of "WLAN BE": HTT work handed to it
constexpr uint32_t HTT_PIPE_DIR_T2H = 1;                  // pipe lookups: target to host
constexpr uint32_t HTT_PIPE_DIR_H2T = 2;                  // host to target

// Handler of an H2T message type: (message, length in bytes).
typedef void (*htt_h2t_msg_fn)(uint8_t* msg, uint32_t len);
// Completion handler of a T2H message type: the message block.
typedef void (*htt_t2h_compl_fn)(uint8_t* block);
// The T2H inspection hook: (message, length, endpoint index); HTT_INSPECT_CONSUMED keeps it.
typedef int (*htt_t2h_inspect_fn)(uint8_t* msg, uint32_t len, uint32_t ep_index);

// Blocks of an endpoint in allocation order; the ring heap frees only its
// oldest block, so a block freed early waits here until the older ones go.
struct htt_tgt_blk {
  uint8_t* block;    // the message block (8-byte aligned for its descriptor)
  uint8_t* raw;      // what the heap handed out
  uint32_t freed;
};

struct htt_tgt_ep {
  int32_t ep_id;                          // HTC endpoint, -1 until connected
  htc_service svc;
  kheap* heap;
  int16_t outstanding;                    // blocks handed out and not yet freed
  uint16_t blk_head;                      // oldest live block in `blks`
  uint16_t blk_count;
  htt_tgt_blk blks[HTT_EP_BLOCKS_MAX];
  cmnos_rmutex_t lock;                    // allocation, send and free of this endpoint's blocks
};

struct htt_tgt_peer_map_rec {
  uint64_t time;
  uint32_t kind;     // 1 map, 2 unmap
  uint8_t ep;
  uint8_t vdev_id;
  uint16_t peer_id;
  uint32_t mac_hi;   // MAC bytes 2 to 5, big-endian; all ones for unmap
  uint32_t mask;
  uintptr_t hook;
  uint8_t consumed;
};

struct htt_tgt_ctxt {
  uint32_t ep_count;
  htt_tgt_ep* ep;
  uint32_t max_msg_len;
  htt_t2h_compl_fn t2h_compl[HTT_T2H_MSG_TYPES];
  wlan_buf_desc* free_list;               // spare H2T receive buffers, linked through `next`
  uint32_t free_count;
  htt_h2t_msg_fn h2t[HTT_H2T_MSG_TYPES];
  uint8_t hold;
  uint8_t req_sync;
  uint8_t tgt_sync;
  wlan_buf_desc* held_head;               // H2T buffers queued while the hold is set
  wlan_buf_desc* held_tail;
  uint32_t t2h_filter_mask;
  uint32_t rx_buf_count;
  uint32_t rx_buf_data_bytes;
  uint8_t tx_batch_open;
  uint8_t in_release;
  // Refusals: messages dropped at dispatch (no handler), refused by a
  // length rule, version replies that found no block, refills short of buffers.
  uint32_t dropped;
  uint32_t refused;
  uint32_t ver_dropped;
  uint32_t refill_short;
  uint32_t cur_buf_bytes;                 // data bytes of the H2T buffer being handled (0: none)
  uint32_t h2t_eps;                       // endpoints with a host-to-target pipe
  uint32_t h2t_eps_refilled;
};

extern htt_tgt_ctxt* g_htt_tgt_ctxt;
// The T2H inspection hook: a word of its own, since the WMI start-up sets it
// before the service exists.
extern htt_t2h_inspect_fn g_htt_tgt_t2h_inspect_hook;
void htt_tgt_hif_svc_set_inspect_hook(htt_t2h_inspect_fn fn);

// ---- the service (htt_tgt_hif_svc.cpp) -----------------------------------------
// Creates the service context and registers the three services with HTC;
// does nothing when the context exists.
void htt_tgt_hif_svc_init(void);
uint32_t htt_tgt_hif_svc_connect(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                                 uint8_t* rsp_meta, uint32_t* rsp_meta_len);
int htt_tgt_hif_svc_is_endpoint_valid(uint32_t ep_index);
// Installs the handler of an H2T type; an occupied slot is a fatal assert.
void htt_tgt_hif_svc_h2t_msg_cb_set(uint32_t type, htt_h2t_msg_fn fn);
// Installs the completion handler of a T2H type.
void htt_tgt_hif_svc_t2h_compl_set(uint32_t type, htt_t2h_compl_fn fn);
void htt_tgt_hif_svc_t2h_filter_enable(uint32_t enable, uint32_t bit);
// A T2H block of HTT_T2H_RESERVE + `len`-ish bytes (the caller asks for the
// whole block), or null after HTT_MSG_ALLOC_RETRIES tries.
uint8_t* htt_tgt_hif_svc_msg_alloc(uint32_t len, uint32_t ep_index);
// Resizes the newest block of endpoint 0; the growth in bytes, or 0 (the
// block keeps its size) when it does not fit or is not the newest.
int32_t htt_tgt_hif_svc_msg_realloc(uint8_t* block, uint32_t new_len);
// The largest block endpoint 0's heap can still give (may be negative).
int32_t htt_tgt_hif_svc_max_buf_sz(void);
// Sends the message `msg` (inside `block`) of `len` bytes on an endpoint;
// the block comes back through the completion handler of its type.
void htt_tgt_hif_svc_msg_to_host(uint8_t* block, uint8_t* msg, uint32_t len, uint32_t ep_index);
// A copy of a T2H message kept while the host slept, sent on endpoint
// `ep_index` in a block of its own. 0 sent; -1 when the endpoint is gone,
// the message is empty or above the largest payload, or no block is free
// (logged, the message is lost).
int htt_tgt_rx_evt_copy(const uint8_t* msg, uint32_t len, uint32_t ep_index);
// The most a T2H message may hold: the HTC service's maximum, and no more
// than the host-bound pipe's largest transfer allows.
uint32_t htt_tgt_hif_svc_max_payload(void);
// Called when no transmit message is in flight: the target is at the host's sync point.
void htt_tgt_hif_svc_tx_idle(void);
// Frees a T2H block (in allocation order).
void htt_tgt_hif_svc_msg_free(uint8_t* block);
// HTC's send-complete, receive and refill callbacks.
void htt_tgt_hif_svc_callback(uint32_t ep, wlan_buf_desc* chain);
void htt_tgt_hif_svc_h2t_input(uint32_t ep, wlan_buf_desc** bufs, uint32_t count);
void htt_tgt_hif_svc_h2t_refill_cb(uint32_t ep);
// Gives up to `count` spare buffers to HTC; returns how many it gave.
uint32_t htt_tgt_hif_svc_h2t_refill_recv_buf(uint32_t ep, uint32_t count);
void htt_tgt_hif_svc_h2t_recv_buf_pool_attach(uint32_t count, uint32_t data_bytes);
void htt_tgt_hif_svc_ver_req(uint8_t* msg, uint32_t len);
void htt_tgt_hif_svc_h2t_sync_msg_handler(uint8_t* msg, uint32_t len);
// Releases the sync hold: takes `num` as the target sync number and, when the
// host's requested number is no longer ahead of it, dispatches the held buffers.
void htt_tgt_hif_svc_sync_release(uint8_t num);
// Dispatches the held buffers (on "WLAN BE") once the hold is released.
void htt_tgt_hif_svc_release_held(void);
// The peer-map history (newest `age` back, 0 = newest) and its count.
const htt_tgt_peer_map_rec* htt_tgt_peer_map_hist_get(uint32_t age);
// The message type of a T2H block.
inline uint8_t htt_tgt_blk_type(const uint8_t* block) { return block[HTT_T2H_RESERVE]; }
inline uint8_t* htt_tgt_blk_msg(uint8_t* block) { return block + HTT_T2H_RESERVE; }

// ---- transmit (htt_tgt_tx.cpp) ----------------------------------------------------
struct wal_pdev;
// False (nothing set up) when the general arena has no room for the
// completion records of the host's MSDU ids.
bool htt_tgt_tx_init(void);
void htt_tgt_tx_input_htc_path(uint8_t* msg, uint32_t len);
// `len` is the bytes of the message present; `offset` shifts the frame start.
// A message handed to the lower MAC counts in flight until a completion
// reports it (null: the end of a batch, not counted).
void htt_tgt_tx_input(uint8_t* msg, uint32_t len, uint32_t offset);
// `n` messages of htt_tgt_tx_input completed through the IP accelerator's
// own completion ring rather than HTT's completion message.
void htt_tgt_tx_offload_compl(uint32_t n);
uint32_t htt_tgt_tx_compl_buf_req(wal_pdev* pdev, uint16_t** out, uint32_t wanted);
void htt_tgt_tx_compl_ind(wal_pdev* pdev, uint16_t* ids, uint32_t count, uint32_t status, uint32_t kind);
uint32_t htt_tgt_tx_flow_map_buf_req(wal_pdev* pdev, uint8_t** out, uint32_t n);
void htt_tgt_tx_flow_map_ind(wal_pdev* pdev, uint8_t* records, uint32_t n);
uint32_t htt_tgt_tx_flow_unmap_buf_req(wal_pdev* pdev, uint8_t** out, uint32_t n);
void htt_tgt_tx_flow_unmap_ind(wal_pdev* pdev, uint8_t* records, uint32_t n);
struct wal_tx_deliver_desc;
void htt_tgt_tx_offload_deliver(const wal_tx_deliver_desc* desc, const uint8_t* frame, uint32_t frame_len, const uint8_t* status);
void htt_tgt_tx_aggr_cfg(uint8_t* msg, uint32_t len);
struct htt_tgt_tx_stats {
  uint32_t in_flight;    // transmit messages not yet completed
  uint32_t valid;        // transmit messages taken
  uint32_t refused;      // transmit messages refused
  uint32_t max_ids;      // completion ids per message
};
const htt_tgt_tx_stats* htt_tgt_tx_get_stats(void);
// Host data frames in the transmit path, not yet completed to the host.
uint32_t htt_tx_pending_count(void);
extern uint32_t htt_tx_max_ampdu;

// ---- receive ring (htt_tgt_rx.cpp) ------------------------------------------------
void htt_tgt_rx_init(void);
void htt_tgt_rx_ring_config(uint8_t* msg, uint32_t len);
void htt_tgt_rx_stop(void);
void htt_tgt_rx_ring_dump(void);
struct htt_tgt_rx_ring_state {
  uint32_t configured;
  uint32_t shadow_size;
  uint32_t filled;
  uint32_t free_slots;
  uint32_t host_rd;
  uint32_t host_wr;
  uint32_t copied;
  uint32_t skipped_zero;   // zero addresses the host ring held
  uint32_t idx_refused;    // host write indexes above the ring length
  uint32_t copy_in_flight;
};
htt_tgt_rx_ring_state htt_tgt_rx_ring_state_get(void);
// The host-buffer provider of the remote receive ring (provider 5): writes up
// to `wanted` host buffer addresses from the shadow ring into `out` and
// returns how many (also through *got).
uint32_t htt_tgt_rx_host_buff_refill_req(void* arg, uint64_t* out, uint32_t wanted, uint32_t* got, void* ring);

// ---- receive events (htt_tgt_rx_event.cpp) ------------------------------------------
// The HTT control and data path set-up of the MAC core initialisation.
// 0, or -1 when the transmit path found no room for its records.
int mac_core_init_htt_tgt_ctrl_data_init(uint8_t option);
// Non-zero: the receive set-up delivers monitor-ring buffers (read once, by
// htt_tgt_rx_event_init).
extern uint32_t htt_rx_monitor_mode;
void htt_tgt_rx_event_init(void);
// The offload manager's receive operations: open (MSDUs left; a handle or 0),
// short close, per-MSDU handler, close, and the host-delivery check.
struct htt_tgt_rx_offload_ops {
  void* (*open)(uint32_t msdus_left);
  void (*short_close)(void* handle, uint32_t handed);
  void (*per_msdu)(void* handle, uint32_t index, uint32_t lo, uint32_t hi, uint32_t len, uint32_t fields, uint8_t flags);
  void (*close)(void* handle, uint32_t handed);
  int (*host_check)(void);
};
void htt_tgt_rx_offload_register(const htt_tgt_rx_offload_ops* ops);
// Receive counters: 0 MSDUs indicated to the host, 1 class-0 MSDUs returned,
// 2 MSDUs handed to the offloads, 3 MSDUs dropped, 4 MSDUs of the IP
// accelerator's buffers indicated to it, 5 such MSDUs returned to the ring
// (no indication operations, suspended or no room), 6 MSDUs of the full
// receive path that the receive offload took over (copied and decided).
enum : uint32_t { HTT_RX_STAT_IPA_INDICATED = 4, HTT_RX_STAT_IPA_RETURNED = 5, HTT_RX_STAT_OFFLOAD_TAKEN = 6 };
uint32_t htt_tgt_rx_event_stat(uint32_t which);
// Asks "WLAN BE" to dispatch the held H2T buffers.
void htt_tgt_rx_event_post_release(void);
// Runs fn(arg) on "WLAN BE" (at once when called there): for work whose
// timers belong to that thread.
typedef void (*htt_be_work_fn)(void* arg);
void htt_tgt_be_work_call(htt_be_work_fn fn, void* arg);
void htt_tgt_rx_event_peer_id_add(uint32_t peer_id, uint32_t vdev_id, const uint8_t* mac);
void htt_tgt_rx_event_peer_id_del(uint32_t peer_id, uint32_t vdev_id);
void htt_tgt_rx_event_sec_ind(uint32_t peer_id, uint32_t unicast, uint32_t sec_type, uint32_t v1, uint32_t v2,
                              const uint8_t* key16);
void htt_tgt_rx_event_handle_h2t_rfs_cfg_msg(uint8_t* msg, uint32_t len);
// Stamps the flow sequence number of a type-18 message about to be sent.
void htt_tgt_rx_event_add_rx_ind_tracker(uint8_t* msg, wlan_buf_desc* desc);

// ---- statistics (htt_tgt_stats.cpp) ------------------------------------------------
// A statistics producer: writes at most `room` bytes, sets *more when data
// of the type remains; returns the bytes written (0 on failure).
typedef uint32_t (*htt_tgt_stats_producer_fn)(void* arg, uint8_t* out, uint32_t room, uint32_t* more);
struct htt_tgt_stats_producer {
  htt_tgt_stats_producer_fn fn;
  void* arg;
  uint32_t max_size;
};
// The lower MAC's producers and reset functions (one per type; null: none).
struct htt_tgt_stats_ops {
  htt_tgt_stats_producer producers[HTT_STATS_TYPES];
  void (*reset[HTT_STATS_TYPES])(void);
};
void htt_tgt_stats_register(const htt_tgt_stats_ops* ops);
void htt_tgt_stats_init(void);
void htt_tgt_stats_get(uint8_t* msg, uint32_t len);
void htt_tgt_stats_upload(uint32_t mask, uint32_t reset);
void htt_tgt_stats_reset(uint32_t type);
void htt_tgt_stats_upload_continue(uint8_t* block);
