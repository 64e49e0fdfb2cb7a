// Block-ack agreements: the per-peer block-ack context, the originator and
// recipient state machines of each TID 0-15, the ADDBA/DELBA/BAR frames a
// peer sends and those this device sends, the host's block-ack commands and
// the three block-ack thread messages (blockack.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"

struct wal_peer;
struct wal_peer_tid;
struct wal_vdev;
struct wal_soc;
struct wal_pause_rsp;

enum : uint32_t {
  WAL_BA_TIDS = 16,
  WAL_BA_PROBE_NONE = 255,
  WAL_BA_HIST_SIZE = 32,
  // Thread messages on "WLAN BE".
  WAL_BA_PROBE_MSG = 68,
  WAL_BA_RX_LIMIT_MSG = 69,
  WAL_BA_LIMIT_MSG = 70,
  // Block-ack work of other threads handed to "WLAN BE" (host commands,
  // transmit status, pause and flush completions, enqueue starts).
  WAL_BA_WORK_MSG = 71,
  // Peer data events the context listens to.
  WAL_BA_PEER_EV_RX = 0x40,
  WAL_BA_PEER_EV_AUTH = 0x800,
  WAL_BA_PEER_EVENTS = WAL_BA_PEER_EV_RX | WAL_BA_PEER_EV_AUTH,
  WAL_BA_VDEV_EVENTS = 0x83000000,
  WAL_BA_PAUSE_MODULE = 12,
  WAL_BA_UT_MODULE = 0xc,
  WAL_BA_STATUS_DECLINED = 37,
  WAL_BA_REASON_TIMEOUT = 39,
};

// Context flags (wal_ba_peer_ctxt::flags).
enum : uint16_t {
  WAL_BA_F_HOST_MANAGED = 1u << 0,
  WAL_BA_F_PENDING = 1u << 2,
  WAL_BA_F_PENDING_TID_SHIFT = 3,
  WAL_BA_F_PENDING_TID_MASK = 0xffu << 3,
  WAL_BA_F_PENDING_PROTECTED = 1u << 11,
};

// Originator states and events.
enum : uint8_t {
  WAL_BA_TX_IDLE = 0, WAL_BA_TX_PAUSING = 1, WAL_BA_TX_REQUESTED = 2, WAL_BA_TX_REFUSED = 3,
  WAL_BA_TX_ESTABLISHED = 4, WAL_BA_TX_TEARDOWN = 5,
};
enum : uint8_t {
  WAL_BA_TX_EV_START = 0, WAL_BA_TX_EV_REQ_FAILED = 1, WAL_BA_TX_EV_RSP_OK = 2, WAL_BA_TX_EV_RSP_FAILED = 3,
  WAL_BA_TX_EV_DELBA = 4, WAL_BA_TX_EV_PAUSED = 5, WAL_BA_TX_EV_SENT = 6, WAL_BA_TX_EV_FLUSHED = 7,
};
// Recipient states and events.
enum : uint8_t { WAL_BA_RX_IDLE = 0, WAL_BA_RX_RESPONDED = 1, WAL_BA_RX_ESTABLISHED = 2 };
enum : uint8_t { WAL_BA_RX_EV_ADDBA = 0, WAL_BA_RX_EV_SENT = 1, WAL_BA_RX_EV_RSP_FAILED = 2, WAL_BA_RX_EV_DELBA = 3 };

// An event of either machine (built zero-filled on the caller's stack).
struct wal_ba_event {
  uint8_t arg0;
  uint8_t arg1;
  uint16_t arg2;
  uint8_t event;
  uint8_t spare;
};
static_assert(sizeof(wal_ba_event) == 6, "the 6-byte event record");

// An originator agreement record (one per TID in originator states 1 and 2).
struct wal_ba_tx_rec {
  uint8_t tid;
  uint16_t ssn;
  cmnos_timer response_timer;
  wal_peer* peer;
  wal_ba_tx_rec* next;
};

// The completion given with every block-ack action frame sent.
typedef void (*wal_ba_tx_done_fn)(void* arg, wal_peer* peer, const uint8_t* frame, uint32_t len, uint32_t status);
struct wal_ba_tx_compl {
  wal_peer* peer;
  wal_ba_tx_done_fn fn;
};

// The per-peer block-ack context.
struct wal_ba_peer_ctxt {
  uint64_t tx_state;          // 4 bits per TID
  uint16_t flags;             // WAL_BA_F_*
  uint16_t rsp_status;        // status of our ADDBA responses
  uint32_t tx_attempts;       // 2 bits per TID
  uint32_t rx_state;          // 2 bits per TID
  wal_ba_tx_rec* tx_recs;
  wal_ba_tx_rec** tx_recs_tail;
  wal_ba_event pending_req;
  uint8_t rx_buf_limit;
  cmnos_timer retry_timer;
  uint32_t probe_tid;
  wal_ba_tx_compl compl_rec;  // handed to the frame sender with each frame
};

// The per-vdev block-ack parameters (wal_vdev::ba_params).
enum : uint32_t {
  WAL_BA_VP_RSP_TIMEOUT = 0,
  WAL_BA_VP_RESERVED = 1,
  WAL_BA_VP_AMSDU = 2,
  WAL_BA_VP_MAX_ATTEMPTS = 3,
  WAL_BA_VP_TX_BUF_SIZE = 4,
  WAL_BA_VP_COUNT = 5,   // the maximum receive buffer size is wal_vdev::rx_max_ba_win
};

// The block-ack frame send operation the upper MAC registers: (upper-MAC
// peer handle, 0, action 0 ADDBA request / 1 ADDBA response / 2 DELBA,
// dialog token, parameter words, completion) -> non-zero when queued.
enum : uint32_t { WAL_BA_ACT_ADDBA_REQ = 0, WAL_BA_ACT_ADDBA_RSP = 1, WAL_BA_ACT_DELBA = 2 };
typedef uint32_t (*wal_ba_frame_send_fn)(void* upper_peer, uint32_t zero, uint32_t action, uint32_t token,
                                         const uint16_t* params, const wal_ba_tx_compl* compl_rec);
void wal_ba_register_frame_send(wal_ba_frame_send_fn fn);

// A history record (24 bytes on the device; pointer-wide here).
struct wal_ba_hist_rec {
  uint32_t seq;
  uint8_t state;
  uint8_t event;
  wal_peer* peer;
  uintptr_t tid_or_ctx;       // originator: TID context; recipient: the TID
  uint32_t word;              // originator: scheduler flag word; recipient: caller
  uintptr_t caller;
};
struct wal_ba_hist_ring {
  wal_ba_hist_rec* recs;
  uint16_t next;
  uint16_t size;
};

// The SoC-wide block-ack state.
struct wal_ba_soc {
  wal_ba_frame_send_fn send;
  pool_ctxt* ctx_pool;
  pool_ctxt* rec_pool;
  uint32_t ba_ready;
  uint32_t ba_ready_armed;
  cmnos_timer ready_timer;
  wal_ba_hist_ring tx_hist;
  wal_ba_hist_ring rx_hist;
  uint32_t hist_seq;
  uint32_t inited;
  // Counters: BARs dropped for want of a message-78 buffer, short or
  // malformed frames ignored, work that found its peer gone.
  uint32_t bar_msg_drops;
  uint32_t short_frames;
  uint32_t stale_work;
};
extern wal_ba_soc g_wal_ba;
extern uint32_t ba_amsdu_2g;

// Host commands (built by the device layer from WMI 0x8001, 0x8002, 0x8004,
// 0x8005, 0x8006 as commands 0 to 4).
struct wal_ba_host_cmd {
  wal_peer* peer;
  uint32_t command;
  uint8_t tid;
  uint8_t reason;
  uint8_t initiator;
  uint8_t status;
};

// ---- module, vdev and peer ----------------------------------------------------------
void wal_ba_module_init(wal_soc* soc, uint32_t count, uint32_t reserved);
void wal_ba_vdev_attach(wal_vdev* vdev);
void wal_ba_vdev_detach(wal_vdev* vdev);
void wal_ba_event_vdev_peer_add(wal_peer* peer);
void wal_ba_peer_delete(wal_peer* peer);
void wal_ba_peer_data_event(wal_peer* peer, const uint32_t* record);
// A received BAR or block-ack action frame: `record` is the peer data event
// 0x40 record (word 1 the frame's length, word 3 a timestamp, the frame from
// byte 20, at most WAL_PEER_DATA_EV_MAX_PAYLOAD - 16 bytes).
void wal_ba_event_peer_rx(wal_peer* peer, const uint32_t* record);
enum : uint32_t { WAL_BA_RX_FRAME_OFFSET = 20 };
void wal_ba_replay_pending_addba(wal_peer* peer);
void wal_ba_tx_try_start(wal_peer* peer, uint32_t tid);
wal_ba_peer_ctxt* wal_ba_peer_ctxt_of(const wal_peer* peer);

// ---- agreement records and frames ---------------------------------------------------
wal_ba_tx_rec* wal_ba_tx_rec_create(wal_peer* peer, uint32_t tid);
void wal_ba_tx_rec_delete(wal_peer* peer, uint32_t tid);
uint32_t wal_ba_send_addba_req(wal_peer* peer, uint32_t tid, uint16_t ssn, uint32_t buf_size);
uint32_t wal_ba_send_addba_rsp(wal_peer* peer, uint32_t tid, uint32_t buf_size, uint32_t token, uint32_t status);
void wal_ba_action_tx_done(void* arg, wal_peer* peer, const uint8_t* frame, uint32_t len, uint32_t status);
void wal_ba_conn_pause_cb(const wal_pause_rsp* rsp);
struct wal_tx_flush_compl;
void wal_ba_flush_cb(void* arg, const wal_tx_flush_compl* body, uint32_t len);

// ---- machines -------------------------------------------------------------------------
void wal_ba_tx_sm(wal_peer* peer, uint32_t tid, const wal_ba_event* ev);
void wal_ba_rx_sm(wal_peer* peer, uint32_t tid, const wal_ba_event* ev);
uint32_t wal_ba_tx_state(const wal_peer* peer, uint32_t tid);
uint32_t wal_ba_rx_state(const wal_peer* peer, uint32_t tid);
void wal_ba_clear_tid_state(wal_peer* peer, uint32_t tid);
void wal_ba_tx_teardown(wal_peer* peer, uint32_t tid);
// Ends the TID's recipient agreement (a DELBA with reason 37) when one exists.
void wal_ba_rx_teardown(wal_peer* peer, uint32_t tid);
void wal_ba_tx_teardown_all(wal_peer* peer);

// ---- timers -----------------------------------------------------------------------------
void wal_ba_ready_timeout(cmnos_timer* timer, void* arg);
void wal_ba_retry_timeout(cmnos_timer* timer, void* arg);
void wal_ba_tx_rec_timeout(cmnos_timer* timer, void* arg);

// ---- host, unit test and thread messages -------------------------------------------------
void wal_ba_handle_host_cmd(const wal_ba_host_cmd* cmd);
void wal_ba_unit_test(uint32_t command, uint32_t argc, const uint32_t* args);
void wal_ba_post_probe(wal_vdev* vdev);
void wal_ba_post_rx_limit(wal_peer* peer, uint32_t limit);
void wal_ba_probe_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
void wal_ba_rx_limit_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
void wal_ba_limit_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
void wal_ba_work_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* p1, void* p2);
// Registers the handlers of messages 68-71 ("WLAN BE" thread entry).
void wal_ba_thread_msg_register(void);
