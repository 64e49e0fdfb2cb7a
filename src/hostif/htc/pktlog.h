// Packet-log transport: carries the lower MAC's packet-information records
// to the host on HTC service 0x600 (target to host only), each message a
// 16-byte header (pktlog_hdr) in front of the payload.
//
// The lower MAC takes buffers with _pktlog_getbuf and sends them with
// _pktlog_sendbuf (installed in it by pktlog_enable). It reaches pktlog, and
// pktlog reaches it, only through the operations below (pktlog_wal_ops is
// registered by the lower MAC), so the host-interface layer never calls up.
#pragma once
#include <stdint.h>
#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"

constexpr uint16_t PKTLOG_SERVICE_ID = 0x600;
constexpr uint16_t PKTLOG_MAX_MSG = 1024;
constexpr uint32_t PKTLOG_POOL_ELEMS = 30;
constexpr uint32_t PKTLOG_PAYLOAD_MAX = 880;
constexpr uint32_t PKTLOG_POOL_FLAGS = 0x4010;
constexpr uint32_t PKTLOG_LOG_TYPES = 25;      // log types 1 to 25
constexpr uint32_t PKTLOG_DIR_T2H = 1;
constexpr uint32_t PKTLOG_MAC_ID_MASK = 0x3;
constexpr uint32_t PKTLOG_ENABLE_MASK = 0x3ffffff;   // packet-info types 0 to 25
constexpr uint32_t PKTLOG_ENABLE_MIN_PARAMS = 16;    // TLV header, a word, bitmap, mode
constexpr uint32_t PKTLOG_DIAG_MODULE = 0x11c4;
constexpr uint32_t PKTLOG_DBGLOG_MODULE = 19;

// Debug-log ids.
constexpr uint32_t PKTLOG_DBG_SETUP = 37800;
constexpr uint32_t PKTLOG_DBG_ENABLE = 37808;
constexpr uint32_t PKTLOG_DBG_ALREADY = 37816;
constexpr uint32_t PKTLOG_DBG_NOT_CONNECTED = 37824;
constexpr uint32_t PKTLOG_DBG_NOT_ENABLED = 37832;
constexpr uint32_t PKTLOG_DBG_CONNECTED = 37840;
constexpr uint32_t PKTLOG_DBG_NO_BUF = 37848;

// Wire header of every packet-log message (16 bytes, little-endian).
constexpr uint32_t PKTLOG_HDR_LEN = 16;
constexpr uint32_t PKTLOG_HDR_OFF_FLAGS = 0;
constexpr uint32_t PKTLOG_HDR_OFF_MISSED = 2;
constexpr uint32_t PKTLOG_HDR_OFF_TYPE = 4;
constexpr uint32_t PKTLOG_HDR_OFF_MAC = 5;        // bits 0-1 MAC id, bits 2-7 reserved (zero)
constexpr uint32_t PKTLOG_HDR_OFF_SIZE = 6;
constexpr uint32_t PKTLOG_HDR_OFF_TIMESTAMP = 8;
constexpr uint32_t PKTLOG_HDR_OFF_TYPE_WORD = 12;
static_assert(PKTLOG_HDR_OFF_TYPE_WORD + 4 == PKTLOG_HDR_LEN, "the packet-log header is 16 bytes");

struct pktlog_hdr {
  uint16_t flags;
  uint16_t missed;
  uint8_t log_type;
  uint8_t mac_id;
  uint16_t size;
  uint32_t timestamp;
  uint32_t type_word;
};
inline void pktlog_hdr_write(uint8_t* p, const pktlog_hdr& h) {
  wlan_put_le16(p + PKTLOG_HDR_OFF_FLAGS, h.flags);
  wlan_put_le16(p + PKTLOG_HDR_OFF_MISSED, h.missed);
  p[PKTLOG_HDR_OFF_TYPE] = h.log_type;
  p[PKTLOG_HDR_OFF_MAC] = (uint8_t)(h.mac_id & PKTLOG_MAC_ID_MASK);
  wlan_put_le16(p + PKTLOG_HDR_OFF_SIZE, h.size);
  wlan_put_le32(p + PKTLOG_HDR_OFF_TIMESTAMP, h.timestamp);
  wlan_put_le32(p + PKTLOG_HDR_OFF_TYPE_WORD, h.type_word);
}

// The reserve in front of every payload: the buffer descriptor HTC sends,
// HTC's 8-byte header room and the packet-log header. (A descriptor holds
// pointers, so the reserve is larger than on the 32-bit original.)
constexpr uint32_t PKTLOG_RESERVE = (uint32_t)sizeof(wlan_buf_desc) + 8 + PKTLOG_HDR_LEN;
constexpr uint32_t PKTLOG_ELEM_BYTES = (uint32_t)POOL_LIST_HDR_BYTES + PKTLOG_RESERVE + PKTLOG_PAYLOAD_MAX;

struct pktlog_ctxt {
  pool_list* pools;
  uint32_t endpoint;          // 0: the host has not connected the service
  htc_service svc;
  pktlog_ctxt* self;          // back-pointer from the service record's context
};

struct pktlog_handle {
  pktlog_ctxt* ctx;
  uint16_t drops[PKTLOG_LOG_TYPES];   // type t is element t - 1
};

// The lower MAC's operations used by the packet log (registered by the lower MAC).
typedef int32_t (*pktlog_getbuf_fn)(pktlog_handle* h, uint8_t** out, uint32_t log_type, uint32_t length);
typedef int32_t (*pktlog_sendbuf_fn)(pktlog_handle* h, uint32_t count, uint8_t** bufs, uint32_t log_type,
                                     uint16_t* payload_len, uint16_t flags, uint32_t type_word, uint32_t mac_id);
struct pktlog_wal_ops {
  uint32_t (*pkt_info_is_enabled)(uint32_t mask);
  void (*pkt_info_enable)(uint32_t mask, pktlog_handle* h, uint32_t mode, pktlog_getbuf_fn getbuf,
                          pktlog_sendbuf_fn sendbuf);
  void (*pkt_info_disable)(void);
  uint64_t (*mac_time64)(uint32_t mac_id);   // the MAC's time, global-counter selector
};
// Registers the lower MAC's operations (kept, not copied); null clears them.
void pktlog_wal_register(const pktlog_wal_ops* ops);
extern const pktlog_wal_ops* g_pktlog_wal_ops;

// Nothing registered: false (no lower MAC to enable).
inline bool pktlog_wal_attached(void) { return g_pktlog_wal_ops != nullptr; }
// The packet-info types of `mask` that are on. Nothing registered: none.
inline uint32_t pktlog_wal_pkt_info_is_enabled(uint32_t mask) {
  const pktlog_wal_ops* o = g_pktlog_wal_ops;
  return o && o->pkt_info_is_enabled ? o->pkt_info_is_enabled(mask) : 0;
}
// Nothing registered: nothing is enabled.
inline void pktlog_wal_pkt_info_enable(uint32_t mask, pktlog_handle* h, uint32_t mode, pktlog_getbuf_fn getbuf,
                                       pktlog_sendbuf_fn sendbuf) {
  const pktlog_wal_ops* o = g_pktlog_wal_ops;
  if (o && o->pkt_info_enable) o->pkt_info_enable(mask, h, mode, getbuf, sendbuf);
}
// Nothing registered: nothing to disable.
inline void pktlog_wal_pkt_info_disable(void) {
  const pktlog_wal_ops* o = g_pktlog_wal_ops;
  if (o && o->pkt_info_disable) o->pkt_info_disable();
}
// The MAC's time for a record header. Nothing registered: 0.
inline uint64_t pktlog_wal_mac_time64(uint32_t mac_id) {
  const pktlog_wal_ops* o = g_pktlog_wal_ops;
  return o && o->mac_time64 ? o->mac_time64(mac_id) : 0;
}

extern pktlog_ctxt* g_pktlog_ctxt;
extern pktlog_handle* g_pktlog_handle;

// Creates the service when the pipe configuration has a host-bound pipe of
// at least 1024 bytes for 0x600 (run once by "WLAN RT" before HTC starts).
void pktlog_init(void);
// Registers pktlog_init as the packet-log start of "WLAN RT"'s set-up; the
// WLAN start calls it before it creates the threads.
void pktlog_thread_register(void);
uint32_t _pktlog_htc_connect(htc_service* svc, uint32_t ep, const uint8_t* req_meta, uint32_t req_meta_len,
                             uint8_t* rsp_meta, uint32_t* rsp_meta_len);
void _pktlog_send_done(uint32_t ep, wlan_buf_desc* chain);
int32_t _pktlog_getbuf(pktlog_handle* h, uint8_t** out, uint32_t log_type, uint32_t length);
int32_t _pktlog_sendbuf(pktlog_handle* h, uint32_t count, uint8_t** bufs, uint32_t log_type, uint16_t* payload_len,
                        uint16_t flags, uint32_t type_word, uint32_t mac_id);
// Handlers of WMI commands 0x4004 (enable; the command's fixed-parameter
// block and its length) and 0x4005 (disable), registered by the WMI device
// command table.
void pktlog_enable(const uint8_t* params, uint32_t len);
void pktlog_disable(void);
// Host event-type bitmap to packet-info mask.
uint32_t pktlog_bitmap_to_mask(uint32_t bitmap);
