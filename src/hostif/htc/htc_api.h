// HTC: endpoints, credits and control messages over the HIF pipes.
//
// HTC multiplexes the services (WMI, HTT, packet log, endpoint ping) over
// the copy-engine pipes of the HIF layer: 22 endpoints, an 8-byte header on
// every message, receive buffers posted per endpoint, credits returned to
// the host in trailers, and the suspend handshake. Services register an
// `htc_service` record; the host connects them to endpoints. The calls of
// other subsystems into HTC are the 12 operations of `g_htc_ops`
// (filled by htc_module_install) or the functions below directly.
//
// Buffers are network-buffer descriptors; a message is a chain linked
// through `next`. While HTC holds a buffer it keeps its tags (endpoint,
// header added, credit report, paused) in bits 4 to 12 of the descriptor's
// flags, which the buffer layer leaves alone (it keeps only bits 0 to 3 and
// sets 0x8800 when it posts a receive buffer).
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"

struct htc_ctxt;
typedef htc_ctxt* htc_handle_t;
struct htc_service;

constexpr uint32_t HTC_MAX_ENDPOINTS = 22;
constexpr uint32_t HTC_CTRL_EP = 0;
constexpr uint32_t HTC_CTRL_MAX_MSG = 58;
constexpr uint32_t HTC_CTRL_BUFS = 4;
constexpr uint32_t HTC_CTRL_BUF_DATA = 128;
constexpr uint32_t HTC_CTRL_BUF_SLOTS = 10;
constexpr uint32_t HTC_SEND_CLASSES = 9;            // classes 0 to 8 without the mutex; class 9 under it
constexpr uint32_t HTC_SEND_CLASS_LOCKED = 9;
constexpr uint32_t HTC_CREDIT_REPORT_THRESHOLD = 4;
constexpr uint32_t HTC_REPORTS_IN_FLIGHT_MAX = 3;
constexpr uint32_t HTC_EXTRA_BUFS_MAX = 3;
constexpr uint32_t HTC_RECV_BATCH = 32;
constexpr uint32_t HTC_RECV_HISTORY = 24;
constexpr uint32_t HTC_INSTANCES = 1;
constexpr uint32_t HTC_PIPE_COUNT = 12;
constexpr uint32_t HTC_MSG_SUSPEND_CONTINUE = 27;   // thread message of "WLAN RT"
constexpr uint32_t HTC_ALL_ENDPOINTS_MASK = (1u << HTC_MAX_ENDPOINTS) - 1;

// Descriptor flag bits HTC uses while it holds a buffer.
constexpr uint16_t HTC_BUF_EP_SHIFT = 4;
constexpr uint16_t HTC_BUF_EP_MASK = 0x1f0;          // endpoint of the message (bits 4-8)
constexpr uint16_t HTC_BUF_HDR_ADDED = 0x200;        // HTC prepended its header
constexpr uint16_t HTC_BUF_CREDIT_REPORT = 0x400;    // a credit-report control buffer
constexpr uint16_t HTC_BUF_PAUSED = 0x1000;          // waiting in an endpoint's paused queue
constexpr uint16_t HTC_BUF_TAG_MASK = HTC_BUF_EP_MASK | HTC_BUF_HDR_ADDED | HTC_BUF_CREDIT_REPORT | HTC_BUF_PAUSED;

// State bits of `htc_ctxt::state`.
constexpr uint32_t HTC_STATE_SETUP_COMPLETE = 0x1;
constexpr uint32_t HTC_STATE_CREDIT_REPORT_PENDING = 0x2;
constexpr uint32_t HTC_STATE_CREDIT_FLOW = 0x4;

// Suspend states and options.
constexpr uint32_t HTC_SUSPEND_ACTIVE = 0;
constexpr uint32_t HTC_SUSPEND_DRAINING = 1;
constexpr uint32_t HTC_SUSPEND_COMPLETE_SENT = 2;
constexpr uint32_t HTC_SUSPENDED = 3;
constexpr uint8_t HTC_SUSPEND_OPT_NO_HIF_NOTIFY = 0x2;
constexpr uint8_t HTC_SUSPEND_OPT_HIF_WAKE = 0x4;
constexpr uint8_t HTC_SUSPEND_OPT_WAKEUP_SENT = 0x8;
constexpr uint8_t HTC_SUSPEND_OPT_COMPLETE_DONE = 0x80;  // SUSPEND COMPLETE has completed; waiting for the rest

// Service record flags.
constexpr uint16_t HTC_SERVICE_CONNECTED = 0x1;

// Receive-history record types.
constexpr uint8_t HTC_HIST_CREDIT_ASKED = 0;
constexpr uint8_t HTC_HIST_CREDIT_TRAILER = 1;
constexpr uint8_t HTC_HIST_CREDIT_REPORT_DONE = 2;

// Callbacks of a service.
typedef void (*htc_recv_cb)(uint32_t ep, wlan_buf_desc* buf);
typedef void (*htc_send_done_cb)(uint32_t ep, wlan_buf_desc* chain);
// Returns 0 to accept, or the status for the connect response.
typedef uint32_t (*htc_connect_cb)(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                                   uint8_t* rsp_meta, uint32_t* rsp_meta_len);
typedef void (*htc_batch_recv_cb)(uint32_t ep, wlan_buf_desc** bufs, uint32_t count);
typedef void (*htc_refill_cb)(uint32_t ep);
typedef void (*htc_recv_ctx_cb)(htc_service* svc, uint32_t ep, wlan_buf_desc* buf);
typedef void (*htc_send_done_ctx_cb)(htc_service* svc, uint32_t ep, wlan_buf_desc* chain);
typedef void (*htc_batch_recv_ctx_cb)(htc_service* svc, uint32_t ep, wlan_buf_desc** bufs, uint32_t count);
typedef void (*htc_setup_done_cb)(uint32_t ep);

// Service record: owned by the service, static for the firmware's life.
struct htc_service {
  htc_service* next;
  htc_recv_cb recv;
  htc_send_done_cb send_done;
  htc_connect_cb connect;
  uint16_t service_id;
  uint16_t flags;                 // HTC_SERVICE_CONNECTED
  uint16_t max_msg_len;
  htc_batch_recv_cb batch_recv;
  htc_refill_cb refill;
  void* ctx;                      // non-null: the context-style callbacks are used
  htc_recv_ctx_cb recv_ctx;
  htc_send_done_ctx_cb send_done_ctx;
  htc_batch_recv_ctx_cb batch_recv_ctx;
  htc_setup_done_cb setup_done;
};

struct htc_endpoint {
  htc_service* service;
  wlan_buf_desc* paused_head;     // linked through `link`
  wlan_buf_desc* paused_tail;
  uint16_t conn_flags;
  uint32_t id;
  uint8_t send_pipe;
  uint8_t recv_pipe;
  int16_t credits_to_report;
  int16_t dribble_mark;
  int16_t held;
  int16_t reports_in_flight;
  uint16_t report_threshold;
  uint32_t send_class;
};

// Setup callbacks.
typedef void (*htc_setup_complete_cb)(void);
typedef void (*htc_setup_complete_ex_cb)(void* arg);

struct htc_class_counters {
  uint32_t outstanding;
  uint32_t seq;
};

struct htc_ctxt {
  htc_endpoint ep[HTC_MAX_ENDPOINTS];
  uint32_t paused_mask;
  uint32_t next_ep;
  htc_service ctrl_service;
  wlan_buf_desc* ctrl_free;                        // free control buffers, linked through `link`
  wlan_buf_desc* ctrl_slots[HTC_CTRL_BUF_SLOTS];   // every control buffer HTC made
  // The endpoint whose credit report a control buffer carries, by slot: the
  // send re-tags every buffer with endpoint 0, and the completion must still
  // count that endpoint's reports in flight down.
  uint8_t ctrl_report_ep[HTC_CTRL_BUF_SLOTS];
  htc_service* services;
  uint32_t state;
  htc_setup_complete_cb setup_complete;
  htc_setup_complete_ex_cb setup_complete_ex;
  void* setup_complete_arg;
  uint16_t rx_buf_size;
  uint32_t instance;
  void* hif;
  uint32_t class9_seq;
  htc_class_counters cls[HTC_SEND_CLASSES];
  uint32_t class9_outstanding;
  uint32_t free_rx_count;
  wlan_buf_desc* free_rx;                          // linked through `next`
  uint32_t report_requested_mask;
  uint32_t report_eligible_mask;
  int16_t extra_buf_limit;
  int16_t extra_buf_count;
  int16_t reports_in_flight_limit;
  uint32_t suspend_state;
  uint8_t suspend_opts;
  cmnos_rmutex_t lock;
  // Receive buffers promised to connected endpoints (connection flags bits
  // 8-15), against the free list, and per receive pipe against its ring.
  uint32_t rx_promised;
  uint16_t pipe_promised[HTC_PIPE_COUNT];
  uint32_t recv_buf_reserve;                       // the reservation operation's count (not acted on)
  // Credit-report checks handed to the control endpoint's thread (endpoint
  // bits; bit 31 the all-endpoints check), under the mutex.
  uint32_t report_handoff_mask;
  // Per pipe, the directions whose set-up HIF refused: a service mapped
  // there is refused at connect.
  uint8_t pipe_setup_failed[HTC_PIPE_COUNT];
  // Host-awake suspends (htc_suspend_host_awake_next): the mark for the
  // next suspend, and whether the current one left the host awake.
  uint8_t host_awake_next;
  uint8_t host_awake;
};

// Receive history record (a 24-entry global ring).
struct htc_recv_hist {
  uint64_t time;
  uint8_t type;
  uint8_t endpoint;
  uint8_t a;  // held
  uint8_t b;  // credits
};

// ---- HIF as HTC uses it -------------------------------------------------------
// HTC's callbacks registered with HIF.
typedef void (*htc_hif_send_done_fn)(wlan_buf_desc* chain, void* htc, uint32_t arg);
typedef void (*htc_hif_recv_fn)(uint32_t pipe, uint32_t arg, wlan_buf_desc* chain, void* htc, uint32_t more);

// The HIF and pipe-configuration operations HTC calls, bound once with
// htc_hif_attach (htc_hif.cpp binds the HIF layer's tables). Optional
// entries may be null.
struct htc_hif_ops {
  void* (*get_context)(void);
  void (*register_callbacks)(void* hif, htc_hif_send_done_fn send_done, htc_hif_recv_fn recv, void* htc);
  int (*pipe_setup)(void* hif, uint32_t pipe, uint32_t dir_mask);    // 0, or -1: not set up
  void (*start)(void* hif);                                          // optional
  int (*send)(void* hif, uint32_t pipe, wlan_buf_desc* buf);         // one-buffer message
  int (*send_bufferlist)(void* hif, uint32_t pipe, wlan_buf_desc* chain);
  int (*return_recv_buf)(void* hif, uint32_t pipe, wlan_buf_desc* buf);
  void (*service_pipe)(void* hif, uint32_t pipe);
  void (*suspend_notify)(void* hif);                                 // optional: HTC is suspended
  void (*wake)(void* hif);                                           // optional: wake the host
  int32_t (*pipe_lookup)(uint32_t service, uint32_t dir_mask);       // -1: none
  uint32_t (*pipe_flags)(uint32_t pipe, uint32_t dir_mask);          // copy-engine attribute flags
  uint32_t (*pipe_entries)(uint32_t pipe, uint32_t dir_mask);        // ring entries of the pipe
  // Optional: service_pipe, and on a demultiplexing pipe also deliver the
  // completions queued for the other threads (null: service_pipe).
  void (*service_pipe_all)(void* hif, uint32_t pipe);
  // Optional: the largest transfer of the pipe in that direction (0: unknown).
  uint32_t (*pipe_max_len)(uint32_t pipe, uint32_t dir_mask) = nullptr;
};
void htc_hif_attach(const htc_hif_ops* ops);
// Binds the HIF layer's and the pipe configuration's tables (htc_hif.cpp).
void htc_hif_attach_default(void);
const htc_hif_ops* htc_hif_get(void);

// ---- the operation table -------------------------------------------------------
struct htc_ops_table {
  htc_handle_t (*init)(uint32_t instance, htc_setup_complete_cb cb, uint32_t rx_buf_size);
  htc_handle_t (*init_ex)(uint32_t instance, htc_setup_complete_ex_cb cb, uint32_t rx_buf_size, void* arg);
  void (*register_service)(htc_handle_t h, htc_service* svc);
  void (*pipe_ready)(htc_handle_t h);
  void (*return_buffers)(htc_handle_t h, uint32_t ep, wlan_buf_desc* chain);
  int (*send_msg)(htc_handle_t h, uint32_t ep, wlan_buf_desc* chain);
  void (*pause_recv)(htc_handle_t h, uint32_t ep);
  void (*resume_recv)(htc_handle_t h, uint32_t ep);
  void (*recv_buf_reserve)(htc_handle_t h, uint32_t count);
  int (*send_array)(htc_handle_t h, uint32_t ep, wlan_buf_desc** bufs, uint32_t count);
  void (*suspend_send)(htc_handle_t h, uint32_t suspend, uint32_t a, uint32_t b);
  void (*service_pipe)(htc_handle_t h, uint32_t ep);
};
extern htc_ops_table g_htc_ops;
// Fills g_htc_ops.
void htc_module_install(void);

// Creates HTC instance `instance` with receive buffers of `rx_buf_size`
// bytes and installs HTC's receive-buffer operations in the buffer layer.
htc_handle_t _HTC_Init(uint32_t instance, htc_setup_complete_cb setup_complete, uint32_t rx_buf_size);
// As _HTC_Init with the second set-up callback and its argument (endpoint ping).
htc_handle_t _HTC_InitEx(uint32_t instance, htc_setup_complete_ex_cb cb, uint32_t rx_buf_size, void* arg);
// Pushes a service record on the service list.
void _HTC_RegisterService(htc_handle_t handle, htc_service* svc);
// Starts HTC: sets up the pipes, posts the control receive buffer, sends READY.
void _HTC_PipeReady(htc_handle_t handle);
// Gives receive buffers back to an endpoint (an endpoint above 21 is a broken invariant).
void _HTC_PipeReturnBuffers(htc_handle_t handle, uint32_t endpoint, wlan_buf_desc* chain);
// Sends a message (a chain) on an endpoint; returns 0. The chain comes back
// through the service's send-complete callback.
int _CompleteHTCMsg(htc_handle_t handle, uint32_t endpoint, wlan_buf_desc* chain);
// Holds back (pause) and resumes deliveries of an endpoint.
void _HTC_PauseRecv(htc_handle_t handle, uint32_t endpoint);
void _HTCPipeDequeuePausedRecv(htc_handle_t handle, uint32_t endpoint);
// Receive-buffer reservation: tells HTC how many receive buffers exist (HTC does not act on it).
void _HTC_RecvBufReserve(htc_handle_t handle, uint32_t count);
// Sends each buffer chain of the array as its own message; returns 0.
int _HTC_SendArray(htc_handle_t handle, uint32_t endpoint, wlan_buf_desc** bufs, uint32_t count);
// Suspend (suspend != 0: a = do not notify HIF, bit 0 of b = wake through
// HIF) or resume (suspend == 0; requires the suspended state).
void _HTC_SuspendSend(htc_handle_t handle, uint32_t suspend, uint32_t a, uint32_t b);
// Runs the send-completion handling of the endpoint's send pipe.
void _HTC_ServicePipe(htc_handle_t handle, uint32_t endpoint);
// As _HTC_ServicePipe, and the completions that a demultiplexing send pipe
// queued for other threads are delivered on the calling thread too (for a
// pipe no thread's interrupt serves, whose completions any thread may take).
void htc_service_pipe_all(htc_handle_t handle, uint32_t endpoint);
// Sends NACK SUSPEND.
void _HTC_NACKSuspend(htc_handle_t handle);
// Sends WAKE-UP (or, with suspend option bit 2, calls the HIF wake operation).
void _HTC_WakeUp(htc_handle_t handle);

// The host interface's link operations as the wake-on-WLAN code calls them
// (on HTC instance 0; logged and ignored before it exists): suspend 1
// suspends the link (`flag`: wake the host through HIF, bit 0), suspend 0
// resumes it; the host wake request signals a sleeping host to wake.
void hif_suspend_op(uint32_t suspend, uint32_t a, uint32_t flag);
// Marks the next link suspend as one that leaves the host in its working
// power state (D0 wake-on-WLAN): while it lasts a message for the host
// brings the link back and is sent, where any other suspend completes it
// unsent. The next suspend consumes the mark; resume ends it.
void htc_suspend_host_awake_next(void);
void htc_host_wake_request(void);

// The built-in control service of endpoint 0.
void _HTCPipeProcessControlMsg(htc_service* svc, uint32_t ep, wlan_buf_desc* buf);
void _HTCPipeProcessCtrlSendComplete(htc_service* svc, uint32_t ep, wlan_buf_desc* chain);

// HIF callbacks.
void HifLayerSendDoneCallback(wlan_buf_desc* chain, void* handle, uint32_t arg);
void HifLayerRecvCallback(uint32_t pipe, uint32_t arg, wlan_buf_desc* chain, void* handle, uint32_t more);

// Handler of thread message 27, registered by htc_thread_register. `ptr1`
// is the HTC context; `val` 1: continue a suspend (posted to "WLAN RT");
// `val` 2: run the credit-report checks another thread handed to the
// control endpoint's thread.
void _HTC_SuspendMsgHandler(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

// HTC's part of the WLAN threads, registered before the WLAN start creates
// them: the handler of message 27 (_HTC_SuspendMsgHandler; the message is
// posted to "WLAN RT") and the start of HTC instance 0 in the set-up of
// "WLAN RT" (sends READY when the instance exists; the thread layer skips it
// in cold-boot calibration).
void htc_thread_register(void);

// The published instance handles (null until created).
htc_handle_t htc_get_handle(uint32_t instance);
// Receive history: the record `age` entries back (0 = newest), and the count written.
const htc_recv_hist* htc_recv_history(uint32_t age);
uint32_t htc_recv_history_count(void);
