// WMI service: the host's control protocol on HTC service 0x100.
//
// The host sends commands, the firmware answers with events. Modules that
// own a command group register a dispatch table (rows of handler, command id
// and minimum payload length, and the thread that runs the handlers); the
// dispatcher records each command, checks its TLVs against the command's
// descriptor and runs the handler on "WLAN RT" or posts it to "WLAN BE".
// Replies are events taken from five classes of event buffers and sent
// through HTC (or the message-service client, or the WLAN-service server).
//
// The WMI service sits below the device layer: whatever it needs from the
// upper layers (device capabilities, the offload manager's event filter,
// the lower MAC's suppression switch and block-ack path, roaming, the two
// other transports) it reaches through the records those layers register,
// one per owner (wmi_ops.h); the unit-test modules register their entries
// with wlan_unit_test_register.
//
// Adding a command (each subsystem in its own folder):
//   1. Its id (WMI_..._CMDID), the tags of its structures (WMITLV_TAG_...)
//      and the sizes of its fixed structures go into wmi_wire.h, the one
//      place of WMI ids and tags.
//   2. Its descriptor row goes into the subsystem's constant row array,
//      beside its dispatch table:
//        WMITLV_ROW(WMI_X_CMDID, WMITLV_STRUC(WMITLV_TAG_X_CMD, 24), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4))
//      (wmi_tlv.h; the macros check every field at compile time and count
//      the TLVs of the row).
//   3. Its handler row {handler, id, minimum payload length} goes into the
//      table's rows; the table is made with wmi_dispatch_table_of(rows,
//      thread, row array) and registered once, from the subsystem's init,
//      with _WMI_RegisterDispatchTable, which asserts that every command of
//      the table has a handler and a descriptor row.
//   4. The handler reads its TLVs only through the reader of wmi_tlv_io.h
//      and checks every value the host sent before it uses it.
// Adding an event:
//   1. Its id and tags go into wmi_wire.h.
//   2. The builder computes its payload length, takes a buffer with
//      _WMI_AllocEvent (none: log and drop), writes it with wmi_tlv_writer
//      (wmi_tlv_io.h), sends it with wmi_event_send_or_free and returns the
//      status, never the event (which may be back in its pool by then).
//   3. The host model gets the event's descriptor (host/wmi/wmi_host.h), so
//      that every test checks the builder against it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_timer.h"
#include "os/wlan_dbglog.h"

// ---- dispatch tables -----------------------------------------------------------

// A command handler: handler(0, command id, TLV array, payload length). For
// 0x1d002 the third argument is the payload after its first TLV header.
typedef void (*wmi_cmd_handler)(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

struct wmi_dispatch_entry {
  wmi_cmd_handler handler;
  uint32_t cmd_id;
  uint16_t min_len;   // 0: no minimum
};

enum : uint32_t {
  WMI_DISPATCH_THREAD_RX = 0,   // 0 or 1: the thread that received the command
  WMI_DISPATCH_THREAD_RX1 = 1,
  WMI_DISPATCH_THREAD_BE = 2,   // "WLAN BE", through thread message 21
  WMI_DISPATCH_ID_NONE_LOW = 0xffffff,
};

// One per command group or module, static data of its owner; registered
// once, never removed.
struct wmi_dispatch_table {
  wmi_dispatch_table* next;
  uint32_t lowest_id;            // computed by registration
  uint32_t highest_id;
  uint32_t row_count;
  const wmi_dispatch_entry* rows;
  uint32_t thread;
  wmitlv_desc_block tlv_desc = {};  // the descriptor rows of the table's commands (none: the shared rows)
};

// A table over `rows` whose handlers run on `thread`, with the descriptor
// rows of its commands.
template <size_t R, size_t D>
constexpr wmi_dispatch_table wmi_dispatch_table_of(const wmi_dispatch_entry (&rows)[R], uint32_t thread,
                                                   const uint32_t (&desc)[D]) {
  return {nullptr, 0, 0, (uint32_t)R, rows, thread, {nullptr, desc, (uint32_t)D}};
}
// A table whose commands are described by the shared rows (wmi_tlv_desc.cpp).
template <size_t R>
constexpr wmi_dispatch_table wmi_dispatch_table_of(const wmi_dispatch_entry (&rows)[R], uint32_t thread) {
  return {nullptr, 0, 0, (uint32_t)R, rows, thread, {nullptr, nullptr, 0}};
}

// ---- event buffers -------------------------------------------------------------

enum : uint32_t {
  WMI_EVT_CLASSES = 5,
  WMI_EVT_CLASS0 = 0,            // the caller's own buffer
  WMI_EVT_CLASS_SMALL = 1,
  WMI_EVT_CLASS_LARGE_STRICT = 2,
  WMI_EVT_CLASS_LARGE_3 = 3,
  WMI_EVT_CLASS_LARGE_4 = 4,
  WMI_EVT_LARGE_COUNT = 19,
  WMI_EVT_SMALL_COUNT = 20,
  WMI_EVT_CLASS0_COUNT = 24,
  WMI_EVT_CLASS0_ORDINARY = 23,  // one class-0 descriptor stays for 0xaa55 requests
  WMI_EVT_CLASS0_MAGIC_LEN = 0xaa55,
  WMI_EVT_LARGE_BUF_BYTES = 384,
  WMI_EVT_SMALL_BUF_BYTES = 64,
  WMI_EVT_BUF_HDR_ROOM = 12,     // HTC header (8) and WMI header (4) in front of the payload
  WMI_EVT_LARGE_MAX_PAYLOAD = WMI_EVT_LARGE_BUF_BYTES - WMI_EVT_BUF_HDR_ROOM,  // 372
  WMI_EVT_SMALL_MAX_PAYLOAD = WMI_EVT_SMALL_BUF_BYTES - WMI_EVT_BUF_HDR_ROOM,  // 52
  WMI_EVT_SIZE_BUCKETS = 10,
  WMI_EVT_FLAG_IN_USE = 0x1,
  WMI_EVT_BUF_SIZE_SHIFT = 4,
};

// Send results besides the transport's.
enum : int {
  WMI_SEND_HELD = -1,           // an offload hook stored the event: the store owns it, the caller must not free it
  WMI_SEND_COMPLETED_AT_ONCE = 0,
};

// Send routes.
enum : uint32_t {
  WMI_ROUTE_ORDINARY = 0,
  WMI_ROUTE_NO_FILTER = 1,
  WMI_ROUTE_CMC = 2,
  WMI_EVT_ID_WLS_ROUTE = 0x01,  // bits 24-31 of an event id: to the WLAN-service server
};

typedef void (*wmi_evt_release_fn)(void* arg);

// An event buffer, shaped as a network buffer so that HTC sends it as one:
// `buf.next` chains events, `buf.data` points at the WMI header word,
// `buf.length` counts header and payload.
struct wmi_event_buf {
  wlan_buf_desc buf;
  uint16_t buf_size;             // bits 4-15: size of the pooled buffer (384 or 64)
  uint8_t* payload;              // pooled classes: buffer + 12
  wmi_evt_release_fn release;    // class 0: called when the send is done
  void* release_arg;
  uint32_t cls;
  uint16_t flags;                // WMI_EVT_FLAG_IN_USE
  uint8_t hist_idx;
  uint32_t alloc_time;
  uint32_t send_time;
};

// ---- histories -------------------------------------------------------------------

enum : uint32_t {
  WMI_CMD_HISTORY_LEN = 25,
  WMI_EVT0_HISTORY_LEN = 25,
  WMI_EVT_HISTORY_LEN = 50,
  WMI_HISTORY_DATA_BYTES = 16,
};

struct wmi_history_entry {
  uint32_t id;
  uint64_t start_time;
  uint64_t end_time;             // events: 0 completed at once, all ones held
  uint8_t data[WMI_HISTORY_DATA_BYTES];
};

struct wmi_histories {
  wmi_history_entry cmd[WMI_CMD_HISTORY_LEN];
  wmi_history_entry evt0[WMI_EVT0_HISTORY_LEN];
  wmi_history_entry evt[WMI_EVT_HISTORY_LEN];
  uint8_t cmd_idx;
  uint8_t evt0_idx;
  uint8_t evt_idx;
  uint16_t trace_seq;            // shared with the other host-message tracers
};
extern wmi_histories g_wmi_hist;

// ---- the service context -----------------------------------------------------------

enum : uint32_t {
  WMI_SERVICE_ID = 0x100,
  WMI_MAX_MSG_LEN = 2040,
  WMI_ALIGN_BUF_BYTES = 128,
  WMI_NON_HTC_ENDPOINT = 22,     // a command that did not come through HTC
  WMI_MSG_BE_CMD = 21,           // thread message to "WLAN BE": run a handler
  WMI_MSG_RT_RETURN_BUF = 22,    // thread message to "WLAN RT": return a command buffer
  WMI_MSG_SEND_EVT = 62,         // thread message to "WLAN RT": send an event for another thread
  WMI_TRACE_WORDS_MAX = 256,
  WMI_TRACE_WORDS_5009 = 27,
  WMI_TRACE_REC_WORDS = 8,
};

// Event filter of the offload manager: 0 send, 4 held (stored by a hook,
// which owns it now), other: absorbed, completed at once.
typedef int (*wmi_event_filter_fn)(void* arg, uint32_t id, wmi_event_buf* ev, uint32_t len);
typedef int (*wmi_predispatch_fn)(void* arg, uint32_t id, uint8_t* payload, uint32_t len);
typedef int (*wmi_intercept_fn)(void* ctx, uint32_t endpoint, wlan_buf_desc* buf);
enum : int { WMI_FILTER_SEND = 0, WMI_FILTER_HELD = 4, WMI_PREDISPATCH_GO_ON = 2 };

enum : uint32_t {
  WMI_INTERCEPT_MGMT_TX = 0,     // 0x7006
  WMI_INTERCEPT_BEACON_TX = 1,   // 0x7001
  WMI_INTERCEPT_F001 = 2,        // 0xf001
  WMI_INTERCEPT_MGMT_RX = 3,     // 0x7008
  WMI_INTERCEPTS = 4,
};

struct wmi_class_count {
  uint32_t quota;
  uint32_t in_use;
};

struct wmi_svc_ctxt {
  uint32_t large_count;                    // 19
  uint32_t class0_count;                   // 24
  uint32_t free_large;
  uint32_t outstanding;
  wmi_event_buf* small_pool;
  wmi_event_buf* large_pool;
  wmi_event_buf* class0_pool;
  wmi_class_count cls[WMI_EVT_CLASSES];
  htc_service htc_svc;
  uint32_t endpoint;
  wmi_dispatch_table* list_head;
  wmi_dispatch_table* list_tail;
  alignas(4) uint8_t align_buf[WMI_ALIGN_BUF_BYTES];
  wmi_event_filter_fn event_filter;
  void* event_filter_arg;
  wmi_predispatch_fn predispatch;
  void* predispatch_arg;
  wmi_intercept_fn intercept[WMI_INTERCEPTS];
  uint32_t size_hist[WMI_EVT_SIZE_BUCKETS];
  wmi_event_buf large[WMI_EVT_LARGE_COUNT];
  wmi_event_buf class0[WMI_EVT_CLASS0_COUNT];
  wmi_event_buf small[WMI_EVT_SMALL_COUNT];
};
extern wmi_svc_ctxt* g_wmi_svc_ctxt;

// ---- the device, vdevs and peers as the layers above describe them (wmi_ops.h) ------

// The device as the firmware-wide events describe it, filled by the device layer.
struct wmi_hw_mode {
  uint32_t present;
  uint32_t phy_map;                        // bit m: MAC m takes part
  uint8_t mac_phy_caps[2][WMI_MAC_PHY_CAPS_BYTES];  // per MAC of the mode
};
struct wmi_dev_info {
  uint32_t band_cap;
  uint32_t target_cap_word9;
  uint32_t max_ss[2];
  uint32_t caps[3];
  uint32_t has_mem_req;
  uint8_t mem_req[WMI_HOST_MEM_REQ_LEN];
  uint32_t hw_mode_count;                  // usable hardware modes k (0 to 6)
  uint32_t hw_mode_summary[WMI_HW_MODES_MAX];
  uint32_t dev_word31;
  uint32_t mac_core_cfg0;
  uint16_t reg_info[WMI_SR_REGINFO_VALUES];
  uint8_t hal_reg_caps[WMI_HAL_REG_CAPS_LEN];
  uint8_t mac_addr[6];
  uint32_t extra_mac_count;
  uint8_t extra_macs[WMI_READY_MAX_EXTRA_MACS][6];
  uint32_t host_peers;
  uint32_t self_peers;
  uint32_t ext_caps[2];
  wmi_hw_mode hw_modes[WMI_HW_MODES_MAX];
  uint32_t mac_count;
  uint32_t mac_reg_caps[2][WMI_REG_CAPS_EXT_WORDS];
  uint32_t mac_extra[2][4];                // 16-byte records of the capability block
  uint8_t board_byte_4490;
  uint8_t board_ext2[4];
  uint32_t board_ext2_valid;
  uint32_t pdev_word;                      // pdev report: word 1
  uint16_t pdev_mac_half[2];               // pdev report: word 2 per MAC
  uint32_t pdev_mac_word[2];               // pdev report: word 3 per MAC
};

// Block-ack request handed to the lower MAC.
struct wmi_ba_request {
  void* wal_peer;
  uint32_t kind;                           // 0 clear, 1 addba, 2 delba, 3 set response, 4 single AMSDU
  uint32_t tid;
  uint32_t value0;
  uint32_t value1;
};
// The peer as the block-ack handler needs it.
struct wmi_ba_peer {
  void* wal_peer;
  uint32_t is_bss_peer;                    // the vdev's own BSS (or current) peer
  uint32_t state;                          // low 4 bits: peer state
  uint32_t flags;
};

// The vdev and peer as the event builders read them.
struct wmi_vdev_view {
  uint32_t id;
  uint8_t flags;                           // bit 7 set: no 0x5002 event
  uint32_t type;                           // 0 IBSS, 1 station, 2 access point, ...
};
struct wmi_peer_view {
  void* peer;                              // the device layer's peer (for the roaming module)
  uint8_t mac[6];
  uint32_t has_vdev;
  uint32_t vdev_id;
  uint32_t vdev_type;
  uint32_t kind;                           // 2: ..., 0x81: the station's own peer
  uint32_t is_bss_peer;                    // the vdev's own BSS peer
};

// Unit-test modules: handler(argument count, arguments, vdev id, diag token).
typedef void (*wlan_unit_test_fn)(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
enum : uint32_t { WMI_UNIT_TEST_MODULES = 30 };
// Installs the unit-test entry of a module listed in the unit-test module
// table; returns 0, or -1 for a module id the table does not list.
int wlan_unit_test_register(uint32_t module_id, wlan_unit_test_fn fn);
// The power-debug unit test of a vdev (module 19): vdev lookup and the lower
// MAC's power-debug entry, installed by the power layer.
typedef void (*wmi_power_debug_fn)(uint32_t argc, const uint32_t* args, uint8_t vdev_id);
void wlan_unit_test_set_power_debug(wmi_power_debug_fn fn);

// ---- service start and registration ------------------------------------------------

// Builds the service (context, event pools, HTC service, TLV array, own
// tables, debug log). Runs once, on the start-up thread.
void _WMI_Init(void* device);
// Appends a table to the dispatch list and registers its descriptor rows;
// returns it. A row without handler, a command without descriptor row (in
// the table's rows, the shared rows or an earlier table's) and a thread
// above 2 are broken invariants: every command a table lists can be checked.
wmi_dispatch_table* _WMI_RegisterDispatchTable(wmi_dispatch_table* table);
// Empties the dispatcher's memory of the command found last (registration
// and a new service context call it).
void wmi_dispatch_forget(void);
// Sets the intercept of 0x7006, 0x7001, 0xf001 or 0x7008 (WMI_INTERCEPT_*).
void _WMI_SetIntercept(uint32_t which, wmi_intercept_fn fn);
// The device pointer given to _WMI_Init (null before).
void* wmi_get_device(void);

// HTC callbacks of service 0x100.
uint32_t _WMI_htc_connect_cb(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                             uint8_t* rsp_meta, uint32_t* rsp_meta_len);
void _WMI_htc_recv_cb(uint32_t ep, wlan_buf_desc* buf);
void _WMI_SendCompleteHandler(uint32_t ep, wlan_buf_desc* chain);

// Commands from the message-service client and the WLAN-service server
// (endpoint 22). Both return 1 when the caller keeps (and frees) its buffer.
int _WMI_cmc_cmd_input(wlan_buf_desc* buf);
void _WMI_cmc_send_complete(wmi_event_buf* ev);
int _WMI_wls_cmd_input(uint8_t* data, uint32_t len);
void _WMI_wls_send_complete(wmi_event_buf* ev);

// ---- dispatch ----------------------------------------------------------------------

// Returns 1 when the caller gets the buffer back, 0 when it now belongs to
// an intercept or to "WLAN BE" (until thread message 22 returns it).
int WMI_DispatchCmd(uint32_t endpoint, wlan_buf_desc* buf);
// Thread message 21 on "WLAN BE" and 22 on "WLAN RT".
void _WMI_msg_recv_hdlr_be(void* arg, void* msg, uint16_t len);
void _WMI_msg_return_buf_hdlr_rt(void* arg, uint32_t msg_id, uint64_t endpoint, void* buf, void* p2);

// ---- events ------------------------------------------------------------------------

// An event buffer of `cls` with `len` payload bytes cleared (classes 1 to 4),
// or null when the class has no room or a class 1-4 request exceeds 372 bytes.
wmi_event_buf* _WMI_AllocEvent(uint32_t cls, uint32_t len);
// Stamps the header, records and sends; returns the transport's result, 0
// when completed at once, WMI_SEND_HELD when an offload hook stored it. An
// event for HTC before the host connected service 0x100 (the WMI endpoint is
// still HTC's control endpoint 0) is logged and completed unsent (0).
int _WMI_SendEvent(wmi_event_buf* ev, uint32_t id, uint32_t len, uint32_t route);
// _WMI_SendEvent on the ordinary route for an event the firmware built and
// does not keep. Returns the send result (the event belongs to the
// transport, its pool or, held, to the offload manager's store afterwards).
int wmi_event_send_or_free(wmi_event_buf* ev, uint32_t id, uint32_t len);
// Gives an allocated event that was never sent (or was refused) back to its class.
void _WMI_FreeEvent(wmi_event_buf* ev);
// Class 0: sets the caller's payload (with 12 bytes of room in front) and its release callback.
void wmi_event_set_class0(wmi_event_buf* ev, uint8_t* payload, wmi_evt_release_fn release, void* arg);
uint8_t* wmi_event_payload(wmi_event_buf* ev);

// ---- firmware-wide events ------------------------------------------------------------

int _wmi_service_ready_event(const uint32_t* service_bitmap);
int _wmi_service_ready_ext_event(uint8_t* buf, uint32_t buf_size);
int wmi_service_ready_ext2_event(void);
int _wmi_service_available_event(const uint8_t* bitmap128, const uint32_t* words4);
int _wmi_ready_event(const uint8_t* mac, void* unused, uint32_t status, const uint8_t* version24);
// Sends the pdev parameters report 0x4001; returns the send result,
// WMI_EVT_NO_BUFFER, or WMI_EVT_INVALID for a pdev id above 2 (names no MAC).
int wmi_pdev_param_report_event(void* device, uint32_t pdev_id);
// Sends the firmware status event 0x1d013 with `status` (and, for status 6,
// five words of `record`); returns the send result, or WMI_EVT_NO_BUFFER.
int _wmi_fw_status_event(uint32_t status, const uint32_t* record);
// Sends the firmware notification 0x4005 (TLV 0xe6: the type and four
// arguments) on event class 2; 0, or 2 when no buffer was free (logged).
uint32_t wlan_fw_notify_event_send(uint32_t type, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
// Sends a debug-log buffer as event 0x1d011 without copying: words 3 and 4
// of the buffer get the array header (tag 17, length (n + 7) & 0xfffc, n =
// `bytes` less the reserved words in front) and `word`; the event carries
// words 3 onward, and `release` gets the buffer back when the send is done
// (at once when no class-0 event descriptor is free).
void _wmi_dbglog_send_event(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word);
int wmi_forward_event(wmi_event_buf* ev, uint32_t len);
void _wmi_send_evt_msg_hdlr(void* arg, void* msg, uint16_t len);
// Thread message 62 payload header: {event id, length, class} then the payload.
struct wmi_send_evt_msg {
  uint32_t id;
  uint16_t len;
  uint16_t cls;
};
void _wmi_directbuf_event_sent(void* buf);

// ---- the WMI glue --------------------------------------------------------------------

struct wmi_recovery_state {
  uint32_t mode;
  uint32_t fired;
  cmnos_timer timer;
};

enum : int { WMI_GLUE_QUERY_RESULT = 2 };
// What the WLAN stack start-up and the lower layers reach of the WMI
// service: one static record.
struct wmi_glue {
  uint16_t* setup_complete_word;           // -> setup_complete
  uint32_t* second_word;                   // -> second
  int (*query)(void);                      // returns WMI_GLUE_QUERY_RESULT
  void (*directbuf_event_sent)(void* buf); // _wmi_directbuf_event_sent
  void (*start)(void* glue_ctx);           // wmi_glue_start
  void* device;                            // stored by _WMI_Init; the event filter gets its address
  uint16_t setup_complete;                 // cleared by _WMI_Init, set to 1 by the device layer
  uint32_t second;
  wmi_recovery_state recovery;             // recovery test: mode, fired flag, timer
};
extern wmi_glue g_wmi_glue;
// The start operation of the glue (called with the context the start-up
// allocates): sets up the recovery timer.
void wmi_glue_start(void* glue_ctx);

// ---- vdev, peer and channel events (0 sent, 2 no event buffer where a result is given) ----

int _wmi_host_swba_event(void* device, const uint32_t* vdev_bitmap);
// With one bitmap word event 0x7003 carries 16 values; with two, event
// 0x7008 one record per set bit. `nvalues` is how many `values` the caller
// has: fewer than 16 with one word, or a set bit at or beyond it with two,
// is the caller's broken invariant.
int wmi_vdev_bitmap_event(uint32_t nwords, const uint32_t* vdev_bitmap, const uint32_t* values, uint32_t nvalues);
void _wmi_vdev_simple_event(const wmi_vdev_view* vdev, uint32_t event_id, uint32_t tag);
int _wmi_chan_info_event(const uint8_t* record92);
int wmi_pdev_value_event(const uint32_t* words5);
int _wmi_peer_sta_kickout_event(const wmi_peer_view* peer);
int _wmi_peer_sta_ps_statechange_event(const wmi_peer_view* peer, uint32_t state);
enum : int { WMI_EVT_BUILT = 0, WMI_EVT_NO_BUFFER = 2, WMI_EVT_INVALID = 3 };

// ---- small commands ------------------------------------------------------------------

void _wmi_echo_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len);
int _wmi_echo_event(uint32_t value);
void _wmi_recovery_test_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len);
void _wmi_set_recovery_test_params(uint32_t mode, uint32_t delay_ms);
void recovery_delay_timer_handle(cmnos_timer* timer, void* arg);
void wlan_unit_test_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len);
void wlan_ba_cmd_handler(void* ctx, uint32_t id, void* tlvs, uint32_t len);

enum : uint32_t {
  WMI_RECOVERY_MODE_ASSERT_ON_TIMER = 1,
  WMI_RECOVERY_MODE_BRSSI_1 = 100,
  WMI_RECOVERY_MODE_BRSSI_2 = 101,
  WMI_RECOVERY_MODE_ASSERT_NOW = 102,
};

// The tables of the host-interface handlers that the WLAN stack start
// registers (unit test 0x1f003, block-ack group 0x8). The packet-log table
// (0x4004, 0x4005) serves the host-interface layer's own tests; the stack
// start registers the device command table, which serves both.
extern wmi_dispatch_table wmi_unit_test_dispatch_table;
extern wmi_dispatch_table wmi_ba_dispatch_table;
extern wmi_dispatch_table wmi_pktlog_dispatch_table;
