// WMI command dispatch and the command and event histories.
//
// One command, in order: length check; history entry; trace; the
// intercepts of 0x7006, 0x7001, 0xf001 and 0x7008 (whole buffers, no table
// lookup); an unaligned payload of up to 128 bytes copied into the
// context's alignment buffer; the extended id; the pre-dispatch filter; the
// table walk in registration order (first row with the id whose minimum
// length the payload meets); 0x1d002 passed raw; the TLV check; then the
// handler runs here or, for tables bound to "WLAN BE", is posted there as
// thread message 21, which message 22 answers with the buffer's return to
// HTC on "WLAN RT".
//
// Host input never reaches an assert: a short command, a short extended id,
// a short factory-test header, a TLV stream that fails the check (padding
// that would not fit its buffer included) or a full "WLAN BE" message ring
// is logged and the command dropped, its buffer returned.
#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_check.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_dispatch");

WLAN_BSS wmi_histories g_wmi_hist;

namespace {

enum : uint32_t {
  WMI_DBGLOG_MODULE = 4,          // the WMI service's debug-log module
  WMI_DBGLOG_ID_CMD = 1,
  WMI_DBGLOG_ID_DUMP = 2,
  WMI_TRACE_CMD_MARK = 0xff808000,
  WMI_TRACE_SEQ_MARK = 0xff0000,
};

// Message 21: what "WLAN BE" needs to run the handler, then the TLV array
// copy, then (when the payload cannot stay where it is) the payload copy.
struct wmi_be_msg {
  uint32_t endpoint;
  wlan_buf_desc* buf;             // null: the caller kept its buffer, the payload travels here
  wmi_cmd_handler handler;
  wmitlv_array_entry* tlvs;
  uint32_t cmd_id;
  uint32_t len;
  uint32_t n;
  uint32_t payload_copy_len;
};

[[gnu::always_inline]] inline uint64_t wmi_now(void) {
  return wmi_plat_timestamp_on() ? cmnos_timetick_raw() : 0;
}

inline uint32_t wmi_trace_word(uint32_t mark, uint32_t id) {
  return mark | (((id >> WMI_GROUP_SHIFT) & 0xff) << 7) | (id & 0x7f);
}

uint8_t wmi_cmd_history_add(uint32_t id, const uint8_t* payload, uint32_t plen) {
  const uint8_t slot = g_wmi_hist.cmd_idx;
  wmi_history_entry* e = &g_wmi_hist.cmd[slot];
  memset(e, 0, sizeof(*e));
  e->id = id;
  e->start_time = wmi_now();
  // A fixed-size copy for the common payload of at least the entry's bytes.
  if (plen >= WMI_HISTORY_DATA_BYTES)
    memcpy(e->data, payload, WMI_HISTORY_DATA_BYTES);
  else
    memcpy(e->data, payload, plen);
  g_wmi_hist.cmd_idx = (uint8_t)(slot + 1u < WMI_CMD_HISTORY_LEN ? slot + 1u : 0u);
  return slot;
}

void wmi_cmd_trace(uint32_t id, const uint8_t* msg, uint32_t length) {
  const uint32_t w1 = wmi_trace_word(WMI_TRACE_CMD_MARK, id);
  const uint32_t w2 = WMI_TRACE_SEQ_MARK | g_wmi_hist.trace_seq;
  // The first value word of the first TLV, when the message has it.
  const uint32_t w3 = length >= 12 ? wlan_get_le32(msg + 8) : 0;
  wlan_log_write(WMI_DBGLOG_ID_CMD, wlan_log_ctl(WMI_DBGLOG_MODULE, 1, 3), w1, w2, w3);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", w1, w2, w3);
  g_wmi_hist.trace_seq++;
  uint32_t words = (length < WMI_TRACE_WORDS_MAX ? length : WMI_TRACE_WORDS_MAX) / 4;
  if (id == WMI_VDEV_INSTALL_KEY_CMDID && words > WMI_TRACE_WORDS_5009) words = WMI_TRACE_WORDS_5009;
  // Whole records of eight words (their control word a constant), then the
  // rest, padded with zeros.
  uint32_t w = 0;
  for (; words - w >= WMI_TRACE_REC_WORDS; w += WMI_TRACE_REC_WORDS) {
    uint32_t v[WMI_TRACE_REC_WORDS];
    for (uint32_t i = 0; i < WMI_TRACE_REC_WORDS; ++i) v[i] = wlan_get_le32(msg + 4 * (w + i));
    wlan_log_write(WMI_DBGLOG_ID_DUMP, wlan_log_ctl(WMI_DBGLOG_MODULE, 1, WMI_TRACE_REC_WORDS), v[0], v[1], v[2], v[3],
                   v[4], v[5], v[6], v[7]);
  }
  if (const uint32_t k = words - w) {
    uint32_t v[WMI_TRACE_REC_WORDS];
    for (uint32_t i = 0; i < WMI_TRACE_REC_WORDS; ++i) v[i] = i < k ? wlan_get_le32(msg + 4 * (w + i)) : 0;
    wlan_log_write(WMI_DBGLOG_ID_DUMP, wlan_log_ctl(WMI_DBGLOG_MODULE, 1, k), v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                   v[7]);
  }
}

void wmi_protocol_error(uint32_t id, uint32_t plen, const char* what) {
  WLAN_ERR("WMI: cmd %#x (payload %u) dropped: %s", id, plen, what);
}

// End of the memory a command buffer offers, taken from the kind of its
// block (its layout is the buffer layer's); null for a kind whose layout this
// layer does not know, which then offers no room beyond the message. A
// buffer without block (the WLAN-service server's) offers its capacity from
// its data on.
const uint8_t* wmi_buf_end(const wlan_buf_desc* buf) {
  if (!buf->block) return buf->capacity ? buf->data + buf->capacity : nullptr;
  switch (wlan_buf_block_kind(buf->block)) {
    case WLAN_BUF_KIND_DATA:
    case WLAN_BUF_KIND_MAC_IN_FLIGHT:
    case WLAN_BUF_KIND_TX_SINGLE:
    case WLAN_BUF_KIND_CHAIN_WHOLE:
      return buf->block + WLAN_BUF_LARGE_DATA_OFFSET + WLAN_BUF_LARGE_CAPACITY;
    case WLAN_BUF_KIND_MGMT:
      return buf->block + WLAN_BUF_MGMT_BLOCK_BYTES;
    case WLAN_BUF_KIND_SMALL:
      return buf->block + WLAN_BUF_SMALL_BLOCK_BYTES;
    default:
      return nullptr;
  }
}

// Bytes the command's buffer offers from `payload` on.
uint32_t wmi_room(const wlan_buf_desc* buf, const uint8_t* payload, uint32_t plen) {
  const uint8_t* end = wmi_buf_end(buf);
  if (!end || payload < (buf->block ? buf->block : buf->data) || end < payload || (uintptr_t)(end - payload) < plen)
    return plen;
  const uintptr_t room = (uintptr_t)(end - payload);
  return room > WMITLV_PAD_ROOM ? WMITLV_PAD_ROOM : (uint32_t)room;
}

// The command dispatched last: its table, its row (the first with its id in
// the walk) and its descriptor row. A host sends the same few commands over
// and over; registration empties it (wmi_dispatch_forget).
struct wmi_dispatch_last {
  const wmi_dispatch_table* table;  // null: empty
  const wmi_dispatch_entry* row;
  const uint32_t* tlv_row;          // null: not looked up yet
  uint32_t id;
};
WLAN_BSS wmi_dispatch_last g_wmi_dispatch_last;

// The table and row that take command `id` with a payload of `plen` bytes:
// the walk in registration order, the first row with the id whose minimum
// length the payload meets. Null when none does.
const wmi_dispatch_table* wmi_find_handler(uint32_t id, uint32_t plen, const wmi_dispatch_entry** out) {
  wmi_dispatch_last* k = &g_wmi_dispatch_last;
  if (k->table && k->id == id && (!k->row->min_len || plen >= k->row->min_len)) {
    *out = k->row;
    return k->table;
  }
  bool first = true;  // no row with the id was passed over for its minimum length
  for (const wmi_dispatch_table* t = g_wmi_svc_ctxt->list_head; t; t = t->next) {
    if (id < t->lowest_id || id > t->highest_id) continue;
    for (uint32_t r = 0; r < t->row_count; ++r) {
      const wmi_dispatch_entry* row = &t->rows[r];
      if (row->cmd_id != id) continue;
      A_ASSERT(row->handler);
      if (row->min_len && plen < row->min_len) {
        first = false;
        break;  // a later table may take it
      }
      if (first) *k = {t, row, nullptr, id};
      *out = row;
      return t;
    }
  }
  return nullptr;
}

// The descriptor row of the command found last by wmi_find_handler (`id`),
// looked up once.
const uint32_t* wmi_tlv_row_of(uint32_t id, const wmi_dispatch_table* t) {
  wmi_dispatch_last* k = &g_wmi_dispatch_last;
  if (k->table != t || k->id != id) return wmitlv_find_row(id);
  if (!k->tlv_row) k->tlv_row = wmitlv_find_row(id);
  return k->tlv_row;
}

// Posts the handler to "WLAN BE". Returns the dispatcher's result.
int wmi_post_be(uint32_t endpoint, wlan_buf_desc* buf, wmi_cmd_handler handler, uint32_t id, uint32_t plen,
                const uint32_t* tlv_row, wmitlv_array_entry* arr, uint8_t* payload, uint32_t padded_len,
                bool copy_payload) {
  // The TLV check passed with this row.
  A_ASSERT(tlv_row && WMITLV_HEAD_N.get(tlv_row[0]) <= WMITLV_MAX_TLVS);
  const uint32_t n = WMITLV_HEAD_N.get(tlv_row[0]);
  const uint32_t copy_len = copy_payload ? padded_len : 0;
  const uint32_t arr_off = (uint32_t)sizeof(wmi_be_msg);
  const uint32_t pay_off = arr_off + n * (uint32_t)sizeof(wmitlv_array_entry);
  const uint32_t total = pay_off + copy_len;
  cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
  if (!be) {
    wmi_protocol_error(id, plen, "no WLAN BE thread to run the command");
    return 1;
  }
  uint8_t* m = (uint8_t*)cmnos_thread_msg_buf_try_alloc(be, WMI_MSG_BE_CMD, total);
  if (!m) {
    wmi_protocol_error(id, plen, "no room in the WLAN BE message ring");
    return 1;
  }
  memset(m, 0, total);
  wmi_be_msg hdr = {};
  hdr.endpoint = endpoint;
  hdr.buf = copy_payload ? nullptr : buf;
  hdr.handler = handler;
  hdr.tlvs = n ? (wmitlv_array_entry*)(m + arr_off) : nullptr;  // a row without TLVs gives its handler none
  hdr.cmd_id = id;
  hdr.len = plen;
  hdr.n = n;
  hdr.payload_copy_len = copy_len;
  memcpy(m, &hdr, sizeof(hdr));
  uint8_t* copy = m + pay_off;
  if (copy_len) memcpy(copy, payload, copy_len);
  for (uint32_t i = 0; i < n; ++i) {
    wmitlv_array_entry e = arr[i];
    if (copy_len && e.ptr) e.ptr = copy + ((uint8_t*)e.ptr - payload);
    memcpy(m + arr_off + i * sizeof(e), &e, sizeof(e));
  }
  cmnos_thread_msg_buf_send(wlan_thread_get(WLAN_THREAD_BE));
  return copy_payload ? 1 : 0;
}

}  // namespace

void wmi_dispatch_forget(void) { g_wmi_dispatch_last = {}; }

int WMI_DispatchCmd(uint32_t endpoint, wlan_buf_desc* buf) {
  wmi_svc_ctxt* c = g_wmi_svc_ctxt;
  A_ASSERT(c && c->list_head);
  if (!buf || !buf->data || buf->length < WMI_HDR_LEN) return 1;
  const uint32_t length = buf->length;
  uint8_t* msg = buf->data;
  uint32_t plen = length - WMI_HDR_LEN;
  uint32_t id = wlan_get_le32(msg) & WMI_CMD_ID_MASK;
  uint8_t* payload = msg + WMI_HDR_LEN;

  const uint8_t slot = wmi_cmd_history_add(id, payload, plen);
  wmi_cmd_trace(id, msg, length);

  // Intercepts take the whole buffer.
  uint32_t which = WMI_INTERCEPTS;
  if (id == WMI_MGMT_TX_SEND_CMDID) which = WMI_INTERCEPT_MGMT_TX;
  if (id == WMI_MGMT_BEACON_TX_CMDID) which = WMI_INTERCEPT_BEACON_TX;
  if (id == WMI_STA_KEEPALIVE_INTERCEPT_CMDID) which = WMI_INTERCEPT_F001;
  if (id == WMI_MGMT_RX_CMDID) which = WMI_INTERCEPT_MGMT_RX;
  if (which < WMI_INTERCEPTS) {
    wmi_intercept_fn fn = c->intercept[which];
    if (fn) {
      buf->data += WMI_HDR_LEN;
      buf->length = (uint16_t)(buf->length - WMI_HDR_LEN);
      fn(nullptr, endpoint, buf);
      g_wmi_hist.cmd[slot].end_time = wmi_now();
      if (which != WMI_INTERCEPT_F001) return 0;
      buf->data -= WMI_HDR_LEN;
      buf->length = (uint16_t)(buf->length + WMI_HDR_LEN);
      return 1;
    }
    if (which != WMI_INTERCEPT_MGMT_RX) return 1;
  }

  // An unaligned payload of up to 128 bytes is worked on in the alignment buffer.
  bool aligned_copy = false;
  if (((uintptr_t)payload & 3u) != 0 && length <= WMI_ALIGN_BUF_BYTES + WMI_HDR_LEN) {
    memcpy(c->align_buf, payload, plen);
    payload = c->align_buf;
    aligned_copy = true;
  }
  // The room the TLV check may fill from the payload on: the alignment
  // buffer's, or what the command's buffer offers (less an extended id),
  // worked out only when a TLV must grow.
  const uint8_t* const room_payload = payload;
  const uint32_t room_plen = plen;
  uint32_t room_cut = 0;
  auto room_of = [&]() -> uint32_t {
    return (aligned_copy ? WMI_ALIGN_BUF_BYTES : wmi_room(buf, room_payload, room_plen)) - room_cut;
  };

  if (id == WMI_EXT_ID_CMD) {
    if (plen < 4) {
      wmi_protocol_error(id, plen, "short extended id");
      return 1;
    }
    id = wlan_get_le32(payload);
    payload += 4;
    plen -= 4;
    room_cut = 4;
  }

  if (c->predispatch && c->predispatch(c->predispatch_arg, id, payload, plen) != WMI_PREDISPATCH_GO_ON) return 1;

  const wmi_dispatch_entry* row = nullptr;
  const wmi_dispatch_table* t = wmi_find_handler(id, plen, &row);
  if (!t) return 1;
  const wmi_cmd_handler handler = row->handler;

  if (id == WMI_PDEV_UTF_CMDID) {
    if (plen < WMITLV_HDR_LEN) {
      wmi_protocol_error(id, plen, "short factory-test header");
      return 1;
    }
    handler(nullptr, id, payload + WMITLV_HDR_LEN, plen - WMITLV_HDR_LEN);
    g_wmi_hist.cmd[slot].end_time = wmi_now();
    return 1;
  }

  WLAN_MSG(MSG_LEGACY_LOW, "WMI: cmd %#x len %u", id, plen);
  wmitlv_array_entry* arr = nullptr;
  uint32_t padded_len = plen;
  const uint32_t* tlv_row = wmi_tlv_row_of(id, t);
  const int checked = tlv_row ? wmitlv_check_row_inline(tlv_row, payload, plen, id, &arr, room_of, &padded_len)
                              : wmitlv_check_and_pad_tlvs(payload, plen, id, &arr, room_of(), &padded_len);
  if (checked != 0) {
    wmi_protocol_error(id, plen, "TLV check failed");
    return 1;
  }

  switch (t->thread) {
    case WMI_DISPATCH_THREAD_RX:
    case WMI_DISPATCH_THREAD_RX1:
      WLAN_MSG(MSG_LEGACY_LOW, "WMI: run cmd %#x", id);
      handler(nullptr, id, arr, plen);
      g_wmi_hist.cmd[slot].end_time = wmi_now();
      return 1;
    case WMI_DISPATCH_THREAD_BE: {
      // The alignment buffer and a caller's own (non-HTC) buffer do not live
      // until "WLAN BE" runs: such a command carries its own payload copy.
      const bool copy = aligned_copy || endpoint == WMI_NON_HTC_ENDPOINT;
      const int r = wmi_post_be(endpoint, buf, handler, id, plen, tlv_row, arr, payload, padded_len, copy);
      g_wmi_hist.cmd[slot].end_time = wmi_now();
      return r;
    }
    default:
      A_ASSERT_FAIL();
  }
}

void _WMI_msg_recv_hdlr_be(void* arg, void* msg, uint16_t len) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  A_ASSERT(msg && len >= sizeof(wmi_be_msg));
  wmi_be_msg m;
  memcpy(&m, msg, sizeof(m));
  A_ASSERT(m.handler);
  WLAN_PRINTF(MSG_LEGACY_LOW, "WMI BE: cmd %#x len %u ep %u", m.cmd_id, m.len, m.endpoint);
  m.handler(nullptr, m.cmd_id, m.tlvs, m.len);
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), WMI_MSG_RT_RETURN_BUF,
                               (uint32_t)cmnos_thread_self_id(), m.endpoint, m.buf, nullptr);
}

void _WMI_msg_return_buf_hdlr_rt(void* arg, uint32_t msg_id, uint64_t endpoint, void* p1, void* p2) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_RT);
  wlan_buf_desc* buf = static_cast<wlan_buf_desc*>(p1);
  if (!buf) {
    // No buffer: the command travelled as a copy (its buffer went back at
    // dispatch), or the WLAN-service server queued commands for "WLAN RT".
    wmi_wls_drain();
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "WMI RT: return cmd %#x len %u ep %u", wlan_get_le32(buf->data) & WMI_CMD_ID_MASK,
           buf->length, (uint32_t)endpoint);
  if (endpoint >= HTC_MAX_ENDPOINTS) return;
  buf->data -= HTC_HDR_ROOM;
  buf->next = nullptr;
  if (g_htc_ops.return_buffers) g_htc_ops.return_buffers(htc_get_handle(0), (uint32_t)endpoint, buf);
}
