// Packet-log transport.
//
// Flow: pktlog_init creates the service when service 0x600 has a host-bound
// pipe of at least 1024 bytes; the host connects it (endpoint recorded);
// WMI 0x4004 maps the host's event bitmap to a packet-info mask and starts
// collection in the lower MAC, which then takes buffers from the 30-element
// pool (_pktlog_getbuf) and sends them (_pktlog_sendbuf); a failed buffer
// request counts a drop for its log type, reported in the next header of
// that type. WMI 0x4005 stops collection.
//
// No thread takes the packet-log pipe's interrupt, and sends on a
// demultiplexing engine do not reap, so the packet log reaps its own
// completions: it services the pipe (_HTC_ServicePipe) before every send,
// and before giving up on an empty pool it also takes the completions the
// pipe queued for the other logging threads (htc_service_pipe_all).
#include "hostif/htc/pktlog.h"

#include "hostif/ce/hif.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/ce/pipecfg_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_thread.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("pktlog");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_NO_CTXT = 212,           // no memory for the packet-log context
  LINE_NO_POOLS = 217,          // no memory for the packet-log pools
  LINE_NO_HANDLE = 236,         // no memory for the packet-log handle
  LINE_CONNECT_SERVICE = 176,   // a connect for another service
  LINE_ALLOC_LOG_TYPE = 79,     // a buffer asked for an unknown log type
  LINE_SEND_COUNT = 113,        // a send of more than one buffer
  LINE_SEND_LOG_TYPE = 114,     // a send of an unknown log type
};

WLAN_BSS pktlog_ctxt* g_pktlog_ctxt;
WLAN_BSS pktlog_handle* g_pktlog_handle;
WLAN_BSS const pktlog_wal_ops* g_pktlog_wal_ops;

void pktlog_wal_register(const pktlog_wal_ops* ops) { g_pktlog_wal_ops = ops; }

namespace {
inline void pktlog_dbg(uint32_t id, uint32_t level, uint32_t n, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  wlan_log_write(id, wlan_log_ctl(PKTLOG_DBGLOG_MODULE, level, n), a, b, c);
}

inline wlan_buf_desc* pktlog_desc_of(uint8_t* payload) {
  return reinterpret_cast<wlan_buf_desc*>(payload - PKTLOG_RESERVE);
}

void pktlog_free(wlan_buf_desc* d) {
  uint8_t* block = reinterpret_cast<uint8_t*>(d);
  pool_ctxt* pool;
  memcpy(&pool, block - POOL_LIST_HDR_BYTES, sizeof pool);
  _pool_free(pool, block - POOL_LIST_HDR_BYTES);
}

// Reaps the pipe's completions of the calling thread's sends.
void pktlog_reap(void) {
  if (g_pktlog_ctxt && g_pktlog_ctxt->endpoint) _HTC_ServicePipe(htc_get_handle(0), g_pktlog_ctxt->endpoint);
}

// The pool ran dry: besides the calling thread's, the completions of sends
// that other logging threads posted wait in their queues of the
// demultiplexing pipe until those threads post again. Take them all here.
void pktlog_reap_all(void) {
  if (g_pktlog_ctxt && g_pktlog_ctxt->endpoint) htc_service_pipe_all(htc_get_handle(0), g_pktlog_ctxt->endpoint);
}
}  // namespace

void pktlog_init(void) {
  if (g_pktlog_ctxt) return;
  const int32_t pipe = g_pipecfg_ops.pipe_lookup ? g_pipecfg_ops.pipe_lookup(PKTLOG_SERVICE_ID, PKTLOG_DIR_T2H) : -1;
  if (pipe < 0 || pipe >= (int32_t)PIPECFG_CE_COUNT || !g_pipecfg_ce_config) return;
  const CE_pipe_config* cfg = &g_pipecfg_ce_config[pipe];
  if (!(cfg->pipedir & PKTLOG_DIR_T2H) || cfg->nbytes_max < PKTLOG_MAX_MSG) return;
  if (g_hif_ops.pipe_setup(g_hif_ops.get_context(), (uint32_t)pipe, PKTLOG_DIR_T2H) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pktlog: pipe %u not set up, no packet log", (uint32_t)pipe);
    return;
  }

  auto* ctx = (pktlog_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(pktlog_ctxt));
  A_ASSERT_LINE(ctx, LINE_NO_CTXT);
  const uint32_t sizes[1] = {PKTLOG_ELEM_BYTES};
  const uint32_t counts[1] = {PKTLOG_POOL_ELEMS};
  ctx->pools = _pool_list_init(1, 0, sizes, counts, PKTLOG_POOL_FLAGS);
  A_ASSERT_LINE(ctx->pools, LINE_NO_POOLS);
  ctx->self = ctx;
  ctx->svc.service_id = PKTLOG_SERVICE_ID;
  ctx->svc.max_msg_len = PKTLOG_MAX_MSG;
  ctx->svc.connect = _pktlog_htc_connect;
  ctx->svc.send_done = _pktlog_send_done;
  _HTC_RegisterService(htc_get_handle(0), &ctx->svc);
  WLAN_MSG(MSG_LEGACY_HIGH, "pktlog: service 0x%x on pipe %u, max %u", PKTLOG_SERVICE_ID, pipe,
           cfg->nbytes_max);
  pktlog_dbg(PKTLOG_DBG_SETUP, 4, 3, PKTLOG_SERVICE_ID, (uint32_t)pipe, cfg->nbytes_max);
  g_pktlog_ctxt = ctx;
  auto* h = (pktlog_handle*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(pktlog_handle));
  A_ASSERT_LINE(h, LINE_NO_HANDLE);
  h->ctx = ctx;
  g_pktlog_handle = h;
}

void pktlog_thread_register(void) { wlan_thread_callback_register(WLAN_THREAD_CB_PKTLOG_START, pktlog_init); }

uint32_t _pktlog_htc_connect(htc_service* svc, uint32_t ep, const uint8_t*, uint32_t, uint8_t*, uint32_t*) {
  A_ASSERT_LINE(svc && svc->service_id == PKTLOG_SERVICE_ID, LINE_CONNECT_SERVICE);
  g_pktlog_ctxt->endpoint = ep;
  WLAN_MSG(MSG_LEGACY_HIGH, "pktlog: host connected, endpoint %u", ep);
  pktlog_dbg(PKTLOG_DBG_CONNECTED, 4, 1, ep);
  return 0;
}

void _pktlog_send_done(uint32_t, wlan_buf_desc* chain) {
  wlan_buf_desc* next;
  for (wlan_buf_desc* d = chain; d; d = next) {
    next = d->next;
    pktlog_free(d);
  }
}

int32_t _pktlog_getbuf(pktlog_handle* h, uint8_t** out, uint32_t log_type, uint32_t length) {
  A_ASSERT(h && out && length <= PKTLOG_PAYLOAD_MAX);
  uint8_t* block = (uint8_t*)_pool_list_alloc(h->ctx->pools, length + PKTLOG_RESERVE);
  if (!block) {
    pktlog_reap_all();   // completions nobody else reaps, whoever posted them
    block = (uint8_t*)_pool_list_alloc(h->ctx->pools, length + PKTLOG_RESERVE);
  }
  if (!block) {
    A_ASSERT_LINE(log_type >= 1 && log_type <= PKTLOG_LOG_TYPES, LINE_ALLOC_LOG_TYPE);
    const uint16_t n = ++h->drops[log_type - 1];
    WLAN_MSG(MSG_LEGACY_ERROR, "pktlog: no buffer of %u bytes, type %u, drops %u", length + PKTLOG_RESERVE,
             log_type, n);
    pktlog_dbg(PKTLOG_DBG_NO_BUF, 5, 3, length + PKTLOG_RESERVE, log_type, n);
    *out = nullptr;
    return 0;
  }
  memset(block, 0, PKTLOG_RESERVE);
  *out = block + PKTLOG_RESERVE;
  return (int32_t)length;
}

int32_t _pktlog_sendbuf(pktlog_handle* h, uint32_t count, uint8_t** bufs, uint32_t log_type, uint16_t* payload_len,
                        uint16_t flags, uint32_t type_word, uint32_t mac_id) {
  A_ASSERT_LINE(count == 1, LINE_SEND_COUNT);
  A_ASSERT_LINE(log_type >= 1 && log_type <= PKTLOG_LOG_TYPES, LINE_SEND_LOG_TYPE);
  A_ASSERT(h && bufs && bufs[0] && payload_len && *payload_len <= PKTLOG_PAYLOAD_MAX);
  uint8_t* payload = bufs[0];
  uint8_t* hdr = payload - PKTLOG_HDR_LEN;
  pktlog_hdr ph;
  ph.flags = flags;
  ph.missed = h->drops[log_type - 1];
  h->drops[log_type - 1] = 0;
  ph.log_type = (uint8_t)log_type;
  ph.mac_id = (uint8_t)(mac_id & PKTLOG_MAC_ID_MASK);
  ph.size = *payload_len;
  ph.timestamp = (uint32_t)pktlog_wal_mac_time64(mac_id);
  ph.type_word = type_word;
  pktlog_hdr_write(hdr, ph);
  wlan_buf_desc* d = pktlog_desc_of(payload);
  uint8_t* block = reinterpret_cast<uint8_t*>(d);
  memset(d, 0, sizeof *d);
  d->block = block;
  d->capacity = PKTLOG_RESERVE + *payload_len;   // no room for a trailer after the payload
  d->data = hdr;
  d->length = (uint16_t)(*payload_len + PKTLOG_HDR_LEN);
  d->owner_thread = 0xff;
  pktlog_ctxt* ctx = h->ctx;
  if (!ctx->endpoint) {
    pktlog_free(d);
    return -1;
  }
  pktlog_reap();
  return _CompleteHTCMsg(htc_get_handle(0), ctx->endpoint, d);
}

uint32_t pktlog_bitmap_to_mask(uint32_t bitmap) {
  if (!bitmap) return 0xffffffffu;
  uint32_t m = 0x400;
  if (bitmap & 0x1) m |= 0x20;
  if (bitmap & 0x2) m |= 0x11e;
  if (bitmap & 0x4) m |= 0x40;
  if (bitmap & 0x8) m |= 0x80;
  if (bitmap & 0x20) m |= 0x206;
  return m;
}

void pktlog_enable(const uint8_t* params, uint32_t len) {
  if (!g_pktlog_ctxt || !params || !g_pktlog_ctxt->endpoint) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pktlog: enable before the host connected the service");
    pktlog_dbg(PKTLOG_DBG_NOT_CONNECTED, 5, 0);
    return;
  }
  if (len < PKTLOG_ENABLE_MIN_PARAMS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pktlog: enable parameters of %u bytes refused", len);
    return;
  }
  if (!pktlog_wal_attached()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pktlog: enable with no lower MAC attached");
    return;
  }
  const uint32_t cur = pktlog_wal_pkt_info_is_enabled(PKTLOG_ENABLE_MASK);
  if (cur) {
    WLAN_MSG(MSG_LEGACY_HIGH, "pktlog: already enabled, mask 0x%x", cur);
    pktlog_dbg(PKTLOG_DBG_ALREADY, 5, 1, cur);
    return;
  }
  const uint32_t bitmap = wlan_get_le32(params + 8), mode = wlan_get_le32(params + 12);
  WLAN_MSG(MSG_LEGACY_HIGH, "pktlog: enable mode %u bitmap 0x%x", mode, bitmap);
  pktlog_dbg(PKTLOG_DBG_ENABLE, 4, 2, mode, bitmap);
  pktlog_wal_pkt_info_enable(pktlog_bitmap_to_mask(bitmap), g_pktlog_handle, mode, _pktlog_getbuf, _pktlog_sendbuf);
}

void pktlog_disable(void) {
  const uint32_t cur = pktlog_wal_pkt_info_is_enabled(PKTLOG_ENABLE_MASK);
  if (cur) {
    pktlog_wal_pkt_info_disable();
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "pktlog: disable while not enabled, mask 0x%x", cur);
  pktlog_dbg(PKTLOG_DBG_NOT_ENABLED, 5, 1, cur);
}
