// Endpoint-ping test service of driver mode 2.
//
// Six HTC services (0x101, 0x102, 0x103, 0x104, 0x100, 0x300; service index
// 0 to 5 in that order) echo, count, check and generate messages so that the
// host can exercise HTC endpoints, pipes and buffer handling. Every message
// carries the 66-byte ping header after the HTC header (ep_ping_hdr_* below).
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "os/cmnos_timer.h"

constexpr uint32_t EP_PING_SERVICES = 6;
constexpr uint32_t EP_PING_BUFS = 192;
constexpr uint32_t EP_PING_RX_BUFS = 96;          // 0-95 to HTC receive, 96-191 the burst pool
constexpr uint32_t EP_PING_BUF_BYTES = 2048;
constexpr uint32_t EP_PING_BLOCK_BYTES = 2056;
constexpr uint32_t EP_PING_MAX_MSG = 1536;
constexpr uint32_t EP_PING_HTC_MAX_MSG = 2048;
constexpr uint32_t EP_PING_SETUP_COOKIE = 0x55AA;
constexpr uint32_t EP_PING_MAX_RECV = 72;
constexpr uint32_t EP_PING_BURST_MAX_COUNT = 32;
constexpr uint32_t EP_PING_BURST_MIN_SIZE = 82;
constexpr uint32_t EP_PING_WATCHDOG_US = 100000;
constexpr uint32_t EP_PING_WATCHDOG_STALE_MS = 99;
constexpr uint32_t EP_PING_BUSY_DELAY_MAX = 128;
constexpr uint32_t EP_PING_LONG_DELAY = 512;
constexpr uint32_t EP_PING_QUEUE_US = 1000;
constexpr uint32_t EP_PING_QUEUE_LONG_US = 2000;
constexpr uint32_t EP_PING_SHIFT = 12;
constexpr uint32_t EP_PING_SHIFT_MIN = 2032;
constexpr uint32_t EP_PING_SHIFT_MAX = 2036;
constexpr uint8_t EP_PING_FILLER = 0xFF;

// Ping header: offsets after the HTC header.
constexpr uint32_t EP_PING_HDR_LEN = 66;
constexpr uint32_t EP_PING_OFF_DEST_SVC = 8;
constexpr uint32_t EP_PING_OFF_SENT_SVC = 9;
constexpr uint32_t EP_PING_OFF_RECV_SVC = 10;
constexpr uint32_t EP_PING_OFF_TARGET_SVC = 11;
constexpr uint32_t EP_PING_OFF_MAGIC = 12;
constexpr uint32_t EP_PING_OFF_CFG_BYTES = 32;
constexpr uint32_t EP_PING_OFF_SEQ = 36;
constexpr uint32_t EP_PING_OFF_CMD = 40;
constexpr uint32_t EP_PING_OFF_FLAGS = 42;
constexpr uint32_t EP_PING_OFF_BURST_CFG = 44;    // count, size, flags, two bytes (8 bytes)
constexpr uint32_t EP_PING_OFF_STAT_RX = 52;
constexpr uint32_t EP_PING_OFF_STAT_ERR = 56;
constexpr uint32_t EP_PING_OFF_PAYLOAD_LEN = 60;
constexpr uint32_t EP_PING_OFF_PAYLOAD_CRC = 62;
constexpr uint32_t EP_PING_OFF_HDR_CRC = 64;
constexpr uint32_t EP_PING_HDR_CRC_FROM = 11;
static_assert(EP_PING_OFF_HDR_CRC + 2 == EP_PING_HDR_LEN, "the ping header is 66 bytes");
static_assert(EP_PING_OFF_BURST_CFG + 8 == EP_PING_OFF_STAT_RX, "8-byte burst configuration");

// Commands and flags.
constexpr uint16_t EP_PING_CMD_ECHO = 1;
constexpr uint16_t EP_PING_CMD_RESET = 2;
constexpr uint16_t EP_PING_CMD_STATS = 3;
constexpr uint16_t EP_PING_CMD_CHECK_CRC = 4;
constexpr uint16_t EP_PING_CMD_BURST = 5;
constexpr uint16_t EP_PING_CMD_STOP_ECHO = 6;
constexpr uint8_t EP_PING_FLAG_CRC = 0x1;
constexpr uint8_t EP_PING_FLAG_DELAY = 0x2;
constexpr uint16_t EP_PING_BURST_CRC = 0x1;
constexpr uint16_t EP_PING_BURST_RANDOM_BYTES = 0x2;
constexpr uint16_t EP_PING_BURST_RANDOM_SIZE = 0x4;
constexpr uint16_t EP_PING_BURST_KEEP_PAYLOAD = 0x8;

// Buffer flags.
constexpr uint8_t EP_PING_BUF_QUEUED = 0x1;
constexpr uint8_t EP_PING_BUF_HDR = 0x2;
constexpr uint8_t EP_PING_BUF_BURST = 0x4;

// A ping buffer: the network-buffer descriptor first, so HTC's descriptor
// pointer is the ping buffer's.
struct ep_ping_buf {
  wlan_buf_desc desc;
  uint8_t shift;
  uint16_t pad;          // filler bytes written after a shifted message
  uint8_t rx_ep;         // endpoint it was received on (0: a burst buffer)
  uint8_t tx_ep;
  uint8_t burst_ep;      // a burst buffer: the endpoint whose burst sent it
  uint16_t delay;        // echo delay in microseconds
  uint8_t flags;         // EP_PING_BUF_*
};

struct ep_ping_burst_cfg {
  uint16_t count;
  uint16_t size;
  uint16_t flags;
  uint8_t hdr_bytes[2];
};

struct ep_ping_ep_state {
  uint8_t svc_index;             // 0xff: no ping service
  ep_ping_burst_cfg cfg;
  uint8_t burst_active;
  uint8_t target_ep;
  uint8_t target_svc;
  uint8_t bufs_per_msg;
  uint32_t start_bufs;           // free buffers needed to start a pass
  uint32_t inflight_max;         // burst buffers that may be in flight
  uint32_t inflight;             // burst buffers of this endpoint's burst in flight
  uint32_t sent;
  uint64_t last_send_us;
  uint32_t seq;
};

struct ep_ping_svc_state {
  uint8_t ep;                    // 0xff: not connected
  uint32_t rx;
  uint32_t errors;
};

struct ep_ping_ctxt {
  htc_handle_t htc;
  htc_service svc[EP_PING_SERVICES];
  ep_ping_buf* bufs;
  ep_ping_buf* pool;             // burst pool, linked through desc.link
  uint32_t pool_count;
  ep_ping_ep_state ep[HTC_MAX_ENDPOINTS];
  ep_ping_svc_state s[EP_PING_SERVICES];
  ep_ping_burst_cfg* cur_cfg;
  uint32_t cur_ep;
  int32_t pending_ep;
  uint32_t echo_outstanding;
  uint32_t echo_completed;
  wlan_buf_desc* q_head;         // delayed sends, linked through next
  wlan_buf_desc* q_tail;
  uint8_t q_active;
  uint8_t timers_made;
  uint16_t gen;
  cmnos_timer q_timer;
  cmnos_timer wd_timer;
  uint32_t bad_input;            // host messages refused
  uint8_t burst_sending;         // a burst pass is in its HTC send
};

extern ep_ping_ctxt g_ep_ping;
// Set once endpointping_main has installed the host-interface tables.
extern uint8_t g_ep_ping_hif_installed;

// Installs the host-interface tables, creates HTC and the ping services and
// buffers, then creates the WLAN threads ("WLAN RT" starts HTC).
void endpointping_main(void);
// The part of endpointping_main before the threads: tables, HTC, services, buffers.
void endpointping_setup(void);
void setup_complete_ex(void* cookie);
uint32_t service_connect(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                         uint8_t* rsp_meta, uint32_t* rsp_meta_len);
void ep_ping_recvdone_multiple(uint32_t ep, wlan_buf_desc** bufs, uint32_t count);
void ep_ping_senddone(uint32_t ep, wlan_buf_desc* chain);
void AllocateRxBuffers(void);
void MsgSchedTimerCallback(cmnos_timer* timer, void* arg);
void ep_ping_burst_watchdog(cmnos_timer* timer, void* arg);
void SendRxContBurst(uint32_t ep);
// CRC-16/XMODEM (polynomial 0x1021, initial `crc`, table-driven).
uint16_t ep_ping_crc16(const uint8_t* data, uint32_t len, uint16_t crc);
