// HTC wire format: the 8-byte frame header in front of every message in
// both directions, the credit trailer the target appends, and the control
// messages of endpoint 0. Everything here is little-endian and read and
// written through the helpers of os/wlan_bits.h, never by casting a buffer.
//
//   header   ep(1) flags(1) len(2) trailer_len(1) seq(1) reserved(2)
//   trailer  {rec_id=1, rec_len, 2 unused} then rec_len/4 entries {ep, credits, 2 unused}
//
// The host end (host/htc) is written from the protocol on its own, with its
// own constants and encoder; nothing of this header is shared with it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "os/wlan_bits.h"

constexpr uint32_t HTC_HDR_LEN = 8;
constexpr uint32_t HTC_HDR_OFF_EP = 0;
constexpr uint32_t HTC_HDR_OFF_FLAGS = 1;
constexpr uint32_t HTC_HDR_OFF_PAYLOAD_LEN = 2;
constexpr uint32_t HTC_HDR_OFF_TRAILER_LEN = 4;
constexpr uint32_t HTC_HDR_OFF_SEQ = 5;

constexpr uint32_t HTC_FLAG_NEED_CREDIT_UPDATE = 0x01;  // host to target: the host asks for a credit report
constexpr uint32_t HTC_FLAG_RECV_TRAILER = 0x02;        // target to host: a trailer follows the payload
constexpr uint32_t HTC_SEQ_MODULO = 64;

constexpr uint32_t HTC_RECORD_CREDITS = 1;
constexpr uint32_t HTC_RECORD_HDR_LEN = 4;
constexpr uint32_t HTC_CREDIT_ENTRY_LEN = 4;
constexpr uint32_t HTC_TRAILER_MAX = 255;
constexpr uint32_t HTC_CREDITS_PER_ENTRY_MAX = 255;     // one entry reports at most 255 credits

constexpr uint32_t HTC_VERSION = 1;

// Control message ids (first two bytes of an endpoint-0 payload).
constexpr uint16_t HTC_MSG_READY_ID = 1;
constexpr uint16_t HTC_MSG_CONNECT_SERVICE_ID = 2;
constexpr uint16_t HTC_MSG_CONNECT_SERVICE_RESPONSE_ID = 3;
constexpr uint16_t HTC_MSG_SETUP_COMPLETE_ID = 5;
constexpr uint16_t HTC_MSG_SEND_SUSPEND_COMPLETE = 6;
constexpr uint16_t HTC_MSG_NACK_SUSPEND = 7;
constexpr uint16_t HTC_MSG_WAKEUP = 8;

// READY (12 bytes).
constexpr uint32_t HTC_READY_LEN = 12;
constexpr uint32_t HTC_READY_OFF_CREDIT_COUNT = 2;
constexpr uint32_t HTC_READY_OFF_CREDIT_SIZE = 4;
constexpr uint32_t HTC_READY_OFF_MAX_EP = 6;
constexpr uint32_t HTC_READY_OFF_VERSION = 8;

// CONNECT SERVICE (host to target, at least 8 bytes + metadata).
constexpr uint32_t HTC_CONNECT_MIN_LEN = 8;
constexpr uint32_t HTC_CONNECT_OFF_SERVICE = 2;
constexpr uint32_t HTC_CONNECT_OFF_FLAGS = 4;
constexpr uint32_t HTC_CONNECT_OFF_META_LEN = 6;
constexpr uint32_t HTC_CONNECT_OFF_META = 8;
constexpr uint32_t HTC_CONNECT_META_MAX = 128;
// Connection flags.
constexpr uint32_t HTC_CONNECT_FLAGS_REDUCE_CREDIT_DRIBBLE = 0x4;  // bit 2
constexpr uint32_t HTC_CONNECT_FLAGS_DISABLE_CREDIT_FLOW = 0x8;    // bit 3
constexpr uint32_t HTC_CONNECT_FLAGS_DRIBBLE_MASK = 0xc;           // bits 2 and 3
constexpr wlan_field32 HTC_CONNECT_FLAGS_RECV_BUFS = {8, 8};       // bits 8-15: receive buffers to post

// CONNECT SERVICE RESPONSE (12 bytes + metadata).
constexpr uint32_t HTC_CONNECT_RSP_LEN = 12;
constexpr uint32_t HTC_CONNECT_RSP_OFF_SERVICE = 2;
constexpr uint32_t HTC_CONNECT_RSP_OFF_STATUS = 4;
constexpr uint32_t HTC_CONNECT_RSP_OFF_EP = 5;
constexpr uint32_t HTC_CONNECT_RSP_OFF_MAX_MSG = 6;
constexpr uint32_t HTC_CONNECT_RSP_OFF_META_LEN = 8;
constexpr uint32_t HTC_CONNECT_RSP_OFF_META = 12;

// Connect response status values.
constexpr uint8_t HTC_SERVICE_SUCCESS = 0;
constexpr uint8_t HTC_SERVICE_NOT_FOUND = 1;
constexpr uint8_t HTC_SERVICE_NO_RESOURCES = 3;
// The buffers the connection asks for (added to those already promised)
// exceed the free receive buffers or the receive pipe's ring.
constexpr uint8_t HTC_SERVICE_NO_RECV_BUFFERS = 4;
// The metadata length disagrees with the message (or exceeds 128).
constexpr uint8_t HTC_SERVICE_BAD_REQUEST = 5;
// A pipe the host's map gives the service could not be set up.
constexpr uint8_t HTC_SERVICE_NO_PIPE = 6;

// SETUP COMPLETE: flags byte at 4; bit 1 set = no credit flow.
constexpr uint32_t HTC_SETUP_COMPLETE_MIN_LEN = 5;
constexpr uint32_t HTC_SETUP_COMPLETE_OFF_FLAGS = 4;
constexpr uint32_t HTC_SETUP_COMPLETE_FLAGS_NO_CREDIT_FLOW = 0x2;

// SUSPEND COMPLETE, NACK SUSPEND, WAKE-UP: the id and two unwritten bytes.
constexpr uint32_t HTC_SUSPEND_MSG_LEN = 4;

// Control service id and the services whose pipes HTC sets up at start.
constexpr uint16_t HTC_CTRL_RSVD_SVC = 0x0001;
constexpr uint16_t WMI_CONTROL_SVC = 0x0100;
constexpr uint16_t HTT_DATA_MSG_SVC = 0x0300;
constexpr uint16_t HTT_DATA2_MSG_SVC = 0x0301;
constexpr uint16_t HTT_DATA3_MSG_SVC = 0x0302;
constexpr uint16_t PACKET_LOG_SVC = 0x0600;

static_assert(HTC_HDR_OFF_SEQ + 1 + 2 == HTC_HDR_LEN, "header is 8 bytes");
static_assert(HTC_READY_OFF_VERSION + 4 == HTC_READY_LEN, "READY is 12 bytes");
static_assert(HTC_CONNECT_OFF_META == HTC_CONNECT_MIN_LEN, "metadata follows the 8-byte request");
static_assert(HTC_CONNECT_RSP_OFF_META == HTC_CONNECT_RSP_LEN, "metadata follows the 12-byte response");
static_assert(HTC_RECORD_HDR_LEN + 22 * HTC_CREDIT_ENTRY_LEN <= HTC_TRAILER_MAX, "22 entries fit one trailer");

// Decoded header fields.
struct htc_frame_hdr {
  uint8_t endpoint;
  uint8_t flags;
  uint16_t payload_len;
  uint8_t trailer_len;
  uint8_t seq;
};

inline htc_frame_hdr htc_hdr_read(const uint8_t* p) {
  htc_frame_hdr h;
  h.endpoint = p[HTC_HDR_OFF_EP];
  h.flags = p[HTC_HDR_OFF_FLAGS];
  h.payload_len = wlan_get_le16(p + HTC_HDR_OFF_PAYLOAD_LEN);
  h.trailer_len = p[HTC_HDR_OFF_TRAILER_LEN];
  h.seq = p[HTC_HDR_OFF_SEQ];
  return h;
}

// Writes bytes 0 to 5 (bytes 6 and 7 are not written by the target).
inline void htc_hdr_write(uint8_t* p, const htc_frame_hdr& h) {
  p[HTC_HDR_OFF_EP] = h.endpoint;
  p[HTC_HDR_OFF_FLAGS] = h.flags;
  wlan_put_le16(p + HTC_HDR_OFF_PAYLOAD_LEN, h.payload_len);
  p[HTC_HDR_OFF_TRAILER_LEN] = h.trailer_len;
  p[HTC_HDR_OFF_SEQ] = h.seq;
}
