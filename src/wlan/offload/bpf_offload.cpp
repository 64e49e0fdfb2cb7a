// The byte-code packet filter offload: program load, memory write and
// read-out, and the filter run of one station vdev.
//
// The host loads a program of T bytes in chunks: offset 0 starts the load
// (the filter stops being runnable), each further chunk must continue at the
// bytes loaded so far, and the last one ends the load. Every length the
// command states is checked against the memory and against the byte array
// that really came with the command, in 64-bit sums, so a stated length can
// neither run past the array nor wrap around the memory. A memory write is
// refused while the filter is enabled (it would change a running program);
// a read-out walks the memory in chunks of at most 300 bytes.
#include "wlan/offload/bpf_offload.h"

#include <string.h>

#include "os/wlan_log.h"
#include "wlan/offload/bpf_offload_int.h"

namespace {

enum : uint32_t {
  BPF_DEFAULT_PASS_PCT = 80,
  BPF_DEFAULT_MIN_UNICAST = 10,
  BPF_DEFAULT_TRAFFIC_THRESHOLD = 150000,
  BPF_MS_PER_S = 1000,
};

// True when [offset, offset + len) lies inside a buffer of size bytes.
inline bool bpf_range_ok(uint32_t offset, uint32_t len, uint32_t size) {
  return (uint64_t)offset + len <= size;
}

}  // namespace

void wlan_bpf_vdev_ctx_init(wlan_bpf_vdev_ctx* ctx, uint16_t vdev_id, uint8_t* memory, uint32_t mem_len) {
  memset(ctx, 0, sizeof *ctx);
  ctx->vdev_id = vdev_id;
  ctx->memory = memory;
  ctx->mem_len = memory ? mem_len : 0;
  ctx->enabled = 1;
  ctx->pass_pct_limit = BPF_DEFAULT_PASS_PCT;
  ctx->min_unicast = BPF_DEFAULT_MIN_UNICAST;
  ctx->traffic_threshold = BPF_DEFAULT_TRAFFIC_THRESHOLD;
}

bool wlan_bpf_is_runnable(const wlan_bpf_vdev_ctx* ctx) {
  return ctx && ctx->memory && ctx->enabled && ctx->prog_len != 0 && !(ctx->prog_flags & WLAN_BPF_PROG_FLAG_LOADING);
}

int wlan_bpf_load_program(wlan_bpf_vdev_ctx* ctx, uint32_t version, uint32_t total, uint32_t offset,
                          uint32_t chunk_len, const uint8_t* array, uint32_t array_bytes, uint32_t now_ms) {
  if (!ctx || !ctx->memory) {
    WLAN_ERR("bpf: load without filter context");
    return WLAN_BPF_ERR_NO_CTX;
  }
  if (chunk_len == 0 || chunk_len > total || !bpf_range_ok(offset, chunk_len, total) || total > ctx->mem_len) {
    WLAN_ERR("bpf: vdev %u load refused: total %u offset %u chunk %u memory %u", ctx->vdev_id, total, offset,
             chunk_len, ctx->mem_len);
    return WLAN_BPF_ERR_LENGTH;
  }
  if (!array || chunk_len > array_bytes) {
    WLAN_ERR("bpf: vdev %u load refused: chunk %u but %u bytes sent", ctx->vdev_id, chunk_len, array_bytes);
    return WLAN_BPF_ERR_NO_DATA;
  }
  if (offset == 0) {
    ctx->prog_version = version;
    ctx->prog_len = total;
    ctx->install_ms = now_ms;
    ctx->prog_flags |= WLAN_BPF_PROG_FLAG_LOADING;
  } else if (!(ctx->prog_flags & WLAN_BPF_PROG_FLAG_LOADING) || offset != ctx->loaded || total > ctx->prog_len) {
    WLAN_ERR("bpf: vdev %u chunk out of order: offset %u loaded %u total %u program %u", ctx->vdev_id, offset,
             ctx->loaded, total, ctx->prog_len);
    return WLAN_BPF_ERR_ORDER;
  }
  memcpy(ctx->memory + offset, array, chunk_len);
  ctx->loaded = offset + chunk_len;
  if (ctx->loaded == ctx->prog_len) ctx->prog_flags &= (uint16_t)~WLAN_BPF_PROG_FLAG_LOADING;
  return WLAN_BPF_OK;
}

int wlan_bpf_write_memory(wlan_bpf_vdev_ctx* ctx, uint32_t prog_len, uint32_t offset, uint32_t length,
                          const uint8_t* array, uint32_t array_bytes, uint32_t now_ms) {
  if (!ctx || !ctx->memory) {
    WLAN_ERR("bpf: memory write without filter context");
    return WLAN_BPF_ERR_NO_CTX;
  }
  if (ctx->enabled) {
    WLAN_ERR("bpf: vdev %u memory write refused while the filter is enabled", ctx->vdev_id);
    return WLAN_BPF_ERR_ENABLED;
  }
  if (length == 0 || length > ctx->mem_len || !bpf_range_ok(offset, length, ctx->mem_len)) {
    WLAN_ERR("bpf: vdev %u memory write refused: offset %u length %u memory %u", ctx->vdev_id, offset, length,
             ctx->mem_len);
    return WLAN_BPF_ERR_LENGTH;
  }
  if (!array || length > array_bytes) {
    WLAN_ERR("bpf: vdev %u memory write refused: length %u but %u bytes sent", ctx->vdev_id, length, array_bytes);
    return WLAN_BPF_ERR_NO_DATA;
  }
  memcpy(ctx->memory + offset, array, length);
  ctx->prog_len = prog_len;
  ctx->install_ms = now_ms;
  return WLAN_BPF_OK;
}

int wlan_bpf_readout_start(wlan_bpf_vdev_ctx* ctx, uint32_t offset, uint32_t length) {
  if (!ctx || !ctx->memory) return WLAN_BPF_ERR_NO_CTX;
  if (ctx->ro_running) {
    WLAN_ERR("bpf: vdev %u read-out already running", ctx->vdev_id);
    return WLAN_BPF_ERR_BUSY;
  }
  ctx->ro_offset = offset;
  ctx->ro_remaining = length;
  ctx->ro_running = 1;
  return WLAN_BPF_OK;
}

bool wlan_bpf_readout_next(wlan_bpf_vdev_ctx* ctx, wlan_bpf_readout_chunk* out) {
  if (!ctx->ro_running) return false;
  if (ctx->ro_remaining == 0 || ctx->ro_offset >= ctx->mem_len || ctx->ro_remaining > ctx->mem_len ||
      !bpf_range_ok(ctx->ro_offset, ctx->ro_remaining, ctx->mem_len)) {
    if (ctx->ro_remaining)
      WLAN_ERR("bpf: vdev %u read-out stopped: offset %u remaining %u memory %u", ctx->vdev_id, ctx->ro_offset,
               ctx->ro_remaining, ctx->mem_len);
    ctx->ro_running = 0;
    return false;
  }
  const uint32_t n = ctx->ro_remaining < WLAN_BPF_READOUT_CHUNK_MAX ? ctx->ro_remaining : WLAN_BPF_READOUT_CHUNK_MAX;
  out->vdev_id = ctx->vdev_id;
  out->offset = ctx->ro_offset;
  out->length = n;
  out->more = ctx->ro_remaining > WLAN_BPF_READOUT_CHUNK_MAX ? 1u : 0u;
  out->data = ctx->memory + ctx->ro_offset;
  ctx->ro_offset += n;
  ctx->ro_remaining -= n;
  return true;
}

uint32_t wlan_bpf_apply_filter(wlan_bpf_vdev_ctx* ctx, const uint8_t* frame, uint32_t len, uint32_t now_ms) {
  if (!ctx || !frame || ctx->prog_len == 0 || !ctx->memory || (ctx->prog_flags & WLAN_BPF_PROG_FLAG_LOADING) ||
      ctx->ro_running) {
    WLAN_MSG(MSG_LEGACY_LOW, "bpf: vdev %u filter not applied", ctx ? ctx->vdev_id : 0);
    return WLAN_BPF_VERDICT_NONE;
  }
  ++ctx->examined;
  const uint32_t age = (now_ms - ctx->install_ms) / BPF_MS_PER_S;
  if (wlan_bpf_run_filter(ctx->memory, ctx->prog_len, ctx->mem_len, frame, len, age) == WLAN_BPF_RESULT_PASS)
    return WLAN_BPF_VERDICT_PASS;
  ++ctx->dropped;
  return WLAN_BPF_VERDICT_DROP;
}

// ---- the device's filter ------------------------------------------------------
//
// One device context holds the pools of vdev contexts and memories and the
// list of station vdevs with a filter. The WMI commands 0x36001 to 0x36007
// run on "WLAN BE", where received frames are filtered; the read-out
// (0x36008) runs on "WLAN RT" with "WLAN BE" parked while it starts, and
// sends one chunk per event, the next when the previous event's buffer comes
// back. While the filter is hooked, data client 19 runs it over the vdev's
// frames.

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

CMNOS_ASSERT_FILE("bpf_offload");

WLAN_BSS wlan_bpf_pdev_ctx* g_wlan_bpf_pdev;

namespace {

enum : uint32_t {
  // Command words (word 0 is the TLV header, word 1 the vdev id).
  W_VDEV = 1,
  LOAD_W_VERSION = 3, LOAD_W_TOTAL = 4, LOAD_W_OFFSET = 5, LOAD_W_CHUNK = 6,
  MODE_W_A = 2, MODE_W_B = 3,
  EN_W_ENABLED = 2,
  WR_W_PROG_LEN = 3, WR_W_OFFSET = 4, WR_W_LENGTH = 5,
  RD_W_OFFSET = 2, RD_W_LENGTH = 3,
  // Command sizes with their TLV header.
  CAPS_CMD_BYTES = 8, STATS_CMD_BYTES = 12, LOAD_CMD_BYTES = 28, DEL_CMD_BYTES = 12, MODE_CMD_BYTES = 16,
  EN_CMD_BYTES = 12, WR_CMD_BYTES = 24, RD_CMD_BYTES = 16,
  CAPS_EVT_BYTES = 24,
  // The packet filters of the lower-MAC vdev (value, list).
  PF_MCAST_VALUE = 40, PF_MCAST_LIST = 1,
  PF_BCAST_VALUE = 10, PF_BCAST_LIST = 2,
  PF_UCAST_VALUE = 5, PF_UCAST_LIST = 0,
  PF_FIELD = 11, PF_KIND_INSTALL = 4,
  DATA_CLIENT_KIND = 2,
  // Notification codes.
  NOTE_SUSPEND = 1, NOTE_RESUME = 2, NOTE_UP = 3, NOTE_LAST_VDEV = 6,
};

WLAN_BSS wlan_bpf_pdev_ctx g_bpf_pdev_rec;

wlan_vdev* vdev_by_id(uint32_t id) {
  return g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
}
bool vdev_up(uint32_t id) {
  const wlan_vdev* v = vdev_by_id(id);
  return v && (v->state_flags & WLAN_VDEV_ST_UP);
}

void pf_add(uint32_t vdev, uint32_t value, uint32_t list, uint32_t kind) {
  (void)wal_vdev_add_packet_filter(vdev, value, PF_FIELD, list, kind, 0, nullptr, 0);
}

// The command's structure and its vdev context; null (logged) when either is missing.
wlan_bpf_vdev_ctx* cmd_ctx(void* tlvs, uint32_t cmd_id, const wmitlv_array_entry** out) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return nullptr;
  *out = e;
  const uint32_t vdev_id = wmitlv_word(e, W_VDEV);
  if (!g_wlan_bpf_pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: command %#x for vdev %u ignored, no filter on this device", cmd_id, vdev_id);
    return nullptr;
  }
  wlan_bpf_vdev_ctx* c = wlan_bpf_vdev_ctx_of(vdev_id);
  if (!c) WLAN_MSG(MSG_LEGACY_ERROR, "bpf: command %#x for vdev %u without filter context ignored", cmd_id, vdev_id);
  return c;
}

// The byte array (tag 17) of a command: its bytes and their count.
const uint8_t* cmd_array(void* tlvs, uint32_t* bytes) {
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  *bytes = a && a->ptr ? a->count : 0;
  return *bytes ? static_cast<const uint8_t*>(a->ptr) : nullptr;
}

// A change of runnability hooks or unhooks the filter.
void follow_runnability(wlan_bpf_vdev_ctx* c, bool was) {
  const bool now = wlan_bpf_is_runnable(c);
  if (now != was) wlan_bpf_set_active(c, now);
}

void readout_end(wlan_bpf_pdev_ctx* p) {
  if (p->readout_vdev) p->readout_vdev->ro_running = 0;
  p->readout_vdev = nullptr;
  p->readout_in_progress = 0;
}

void readout_released(void* arg);

// Sends the read-out's next chunk; false when the read-out ended.
bool readout_send_chunk(wlan_bpf_pdev_ctx* p) {
  wlan_bpf_vdev_ctx* c = p->readout_vdev;
  wlan_bpf_readout_chunk ch;
  if (!c || !wlan_bpf_readout_next(c, &ch)) {
    readout_end(p);
    return false;
  }
  const uint32_t rounded = (ch.length + 3u) & ~3u;
  const uint32_t len = 24 + rounded;
  uint8_t* payload = p->readout_rec + WLAN_BPF_READOUT_ROOM;
  memset(payload, 0, WLAN_BPF_READOUT_EVT_BYTES);
  wmi_tlv_writer w = {payload, len};
  w.tlv(WMITLV_TAG_BPF_GET_VDEV_WORK_MEMORY_RESP_EVT, 16);
  w.u32(ch.vdev_id);
  w.u32(ch.offset);
  w.u32(ch.length);
  w.u32(ch.more);
  w.tlv(WMITLV_TAG_ARRAY_BYTE, rounded);
  w.bytes(ch.data, ch.length);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: vdev %u read-out ended at offset %u, no event", ch.vdev_id, ch.offset);
    readout_end(p);
    return false;
  }
  wmi_event_set_class0(ev, payload, readout_released, p);
  wmi_event_send_or_free(ev, WMI_BPF_GET_VDEV_WORK_MEMORY_RESP_EVENTID, len);
  return true;
}

// Sends chunks while their buffers come back; a buffer that comes back
// while a chunk is being sent (the transport completed it at once) sends
// the next one from the loop here instead of nesting.
void readout_pump(wlan_bpf_pdev_ctx* p) {
  if (p->readout_sending) {
    p->readout_again = 1;
    return;
  }
  p->readout_sending = 1;
  do {
    p->readout_again = 0;
    if (!readout_send_chunk(p)) break;
  } while (p->readout_again);
  p->readout_sending = 0;
}

void readout_released(void* arg) {
  auto* p = static_cast<wlan_bpf_pdev_ctx*>(arg);
  if (p->readout_in_progress) readout_pump(p);
}

// Event 0x36001 on "WLAN RT" (thread message 62 from another thread).
void send_capability(const wlan_bpf_pdev_ctx* p) {
  uint8_t b[CAPS_EVT_BYTES];
  wlan_put_le32(b, wmitlv_hdr(WMITLV_TAG_BPF_CAPABILITY_INFO_EVT, 20));
  wlan_put_le32(b + 4, p->version);
  wlan_put_le32(b + 8, 1);
  wlan_put_le32(b + 12, p->mem_len);
  wlan_put_le32(b + 16, 0);
  wlan_put_le32(b + 20, 0);
  const int32_t self = cmnos_thread_self_id();
  if (self < 0 || self == (int32_t)WLAN_THREAD_RT || cmnos_thread_started_count() == 0) {
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, sizeof b);
    if (!ev) {
      WLAN_MSG(MSG_LEGACY_ERROR, "bpf: no event for the capability report");
      return;
    }
    memcpy(wmi_event_payload(ev), b, sizeof b);
    wmi_event_send_or_free(ev, WMI_BPF_CAPABILITY_INFO_EVENTID, sizeof b);
    return;
  }
  const wmi_send_evt_msg h = {WMI_BPF_CAPABILITY_INFO_EVENTID, (uint16_t)sizeof b, (uint16_t)WMI_EVT_CLASS_LARGE_4};
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  uint8_t* m = static_cast<uint8_t*>(cmnos_thread_msg_buf_try_alloc(rt, WMI_MSG_SEND_EVT, sizeof h + sizeof b));
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: no message for the capability report");
    return;
  }
  memcpy(m, &h, sizeof h);
  memcpy(m + sizeof h, b, sizeof b);
  cmnos_thread_msg_buf_send(rt);
}

// ---- the adaptive unicast mode ----

enum : uint32_t { ADAPTIVE_TICK_MS = 1000, PF_KIND_GIVE_BACK = 1, PCT = 100 };

// The sums of the two lower-MAC traffic counters over the vdev's peers.
void traffic_sums(uint32_t vdev_id, uint32_t* s0, uint32_t* s1) {
  *s0 = *s1 = 0;
  wlan_dev* d = g_wlan_dev;
  const wlan_vdev* v = vdev_by_id(vdev_id);
  if (!d || !v) return;
  for (uint32_t i = 0; i < wlan_peer_table_rows(d); ++i) {
    const wlan_peer* p = wlan_peer_table_row(d, i);
    if (!p || p->vdev != v || !p->wal) continue;
    *s0 += wal_peer_get_stats_word0(p->wal);
    *s1 += wal_peer_get_stats_word174(p->wal);
  }
}

void window_restart(wlan_bpf_vdev_ctx* c) {
  c->win_passed = c->win_unicast = 0;
  c->win_start_ms = cmnos_get_time_ms();
  c->paused_ms = 0;
  traffic_sums(c->vdev_id, &c->base0, &c->base1);
}

void adaptive_timer_cb(cmnos_timer*, void* arg);

void adaptive_start(wlan_bpf_vdev_ctx* c) {
  window_restart(c);
  c->adaptive_active = 1;
  if (c->pdev) c->pdev->adaptive_bitmap |= 1u << (c->vdev_id & 31);
  cmnos_timer_setfn(&c->adaptive_timer, adaptive_timer_cb, c);
  cmnos_timer_arm(&c->adaptive_timer, (uint64_t)ADAPTIVE_TICK_MS * 1000, 0);
}

void adaptive_stop(wlan_bpf_vdev_ctx* c) {
  if (!c->adaptive_active) return;
  c->adaptive_active = 0;
  if (c->pdev) c->pdev->adaptive_bitmap &= ~(1u << (c->vdev_id & 31));
  (void)cmnos_timer_disarm(&c->adaptive_timer);
}

void adaptive_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_bpf_vdev_ctx*>(arg);
  if (!c->adaptive_active || !vdev_up(c->vdev_id)) return;  // not re-armed
  wlan_bpf_adaptive_tick(c);
  cmnos_timer_arm(&c->adaptive_timer, (uint64_t)ADAPTIVE_TICK_MS * 1000, 0);
}

const uint32_t wlan_bpf_be_desc[] = {
    WMITLV_ROW(WMI_BPF_GET_CAPABILITY_CMDID, WMITLV_STRUC(WMITLV_TAG_BPF_GET_CAPABILITY_CMD, CAPS_CMD_BYTES)),
    WMITLV_ROW(WMI_BPF_GET_VDEV_STATS_CMDID, WMITLV_STRUC(WMITLV_TAG_BPF_GET_VDEV_STATS_CMD, STATS_CMD_BYTES)),
    WMITLV_ROW(WMI_BPF_SET_VDEV_INSTRUCTIONS_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BPF_SET_VDEV_INSTRUCTIONS_CMD, LOAD_CMD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
    WMITLV_ROW(WMI_BPF_DEL_VDEV_INSTRUCTIONS_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BPF_DEL_VDEV_INSTRUCTIONS_CMD, DEL_CMD_BYTES)),
    WMITLV_ROW(WMI_BPF_SET_VDEV_ACTIVE_MODE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BPF_SET_VDEV_ACTIVE_MODE_CMD, MODE_CMD_BYTES)),
    WMITLV_ROW(WMI_BPF_SET_VDEV_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_BPF_SET_VDEV_ENABLE_CMD, EN_CMD_BYTES)),
    WMITLV_ROW(WMI_BPF_SET_VDEV_WORK_MEMORY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BPF_SET_VDEV_WORK_MEMORY_CMD, WR_CMD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};
const wmi_dispatch_entry wlan_bpf_be_rows[] = {
    {_wlan_bpf_get_capability_cmd_handler, WMI_BPF_GET_CAPABILITY_CMDID, 0},
    {_wlan_bpf_get_vdev_stats_cmd_handler, WMI_BPF_GET_VDEV_STATS_CMDID, 0},
    {_wlan_bpf_set_vdev_instructions_cmd_handler, WMI_BPF_SET_VDEV_INSTRUCTIONS_CMDID, 0},
    {_wlan_bpf_del_vdev_instructions_cmd_handler, WMI_BPF_DEL_VDEV_INSTRUCTIONS_CMDID, 0},
    {_wlan_bpf_set_vdev_active_mode_cmd_handler, WMI_BPF_SET_VDEV_ACTIVE_MODE_CMDID, 0},
    {_wlan_bpf_set_vdev_enable_cmd_handler, WMI_BPF_SET_VDEV_ENABLE_CMDID, 0},
    {_wlan_bpf_set_vdev_work_memory_cmd_handler, WMI_BPF_SET_VDEV_WORK_MEMORY_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_bpf_be_dispatch_table =
    wmi_dispatch_table_of(wlan_bpf_be_rows, WMI_DISPATCH_THREAD_BE, wlan_bpf_be_desc);

const uint32_t wlan_bpf_rt_desc[] = {
    WMITLV_ROW(WMI_BPF_GET_VDEV_WORK_MEMORY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BPF_GET_VDEV_WORK_MEMORY_CMD, RD_CMD_BYTES)),
};
const wmi_dispatch_entry wlan_bpf_rt_rows[] = {
    {_wlan_bpf_get_vdev_work_memory_cmd_handler, WMI_BPF_GET_VDEV_WORK_MEMORY_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_bpf_rt_dispatch_table =
    wmi_dispatch_table_of(wlan_bpf_rt_rows, WMI_DISPATCH_THREAD_RX, wlan_bpf_rt_desc);

}  // namespace

void wlan_bpf_offload_pdev_init(wlan_dev* dev, pool_ctxt* vdev_pool, pool_ctxt* mem_pool, uint32_t mem_len,
                                uint8_t* readout_rec) {
  g_wlan_bpf_pdev = nullptr;
  if (!vdev_pool || !mem_pool || mem_len == 0 || !readout_rec) return;
  wlan_bpf_pdev_ctx* p = &g_bpf_pdev_rec;
  memset(p, 0, sizeof *p);
  p->version = WLAN_BPF_FILTER_VERSION;
  p->dev = dev;
  p->vdev_pool = vdev_pool;
  p->mem_pool = mem_pool;
  p->mem_len = mem_len;
  p->readout_rec = readout_rec;
  g_wlan_bpf_pdev = p;
}

wlan_bpf_vdev_ctx* wlan_bpf_vdev_ctx_of(uint32_t vdev_id) {
  wlan_bpf_pdev_ctx* p = g_wlan_bpf_pdev;
  if (!p) return nullptr;
  for (wlan_bpf_vdev_ctx* c = p->head; c; c = c->next)
    if (c->vdev_id == vdev_id) return c;
  return nullptr;
}

void wlan_bpf_offload_vdev_init(wlan_vdev* v) {
  wlan_bpf_pdev_ctx* p = g_wlan_bpf_pdev;
  if (!v || !p) return;
  if (wlan_bpf_vdev_ctx_of(v->id)) cmnos_assert("wlan_bpf_offload_vdev_init", __func__, __LINE__);
  auto* c = static_cast<wlan_bpf_vdev_ctx*>(_pool_alloc(p->vdev_pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: no filter context left for vdev %u", v->id);
    return;
  }
  auto* mem = static_cast<uint8_t*>(_pool_alloc(p->mem_pool));
  if (!mem) cmnos_assert("wlan_bpf_offload_vdev_init", __func__, __LINE__);
  memset(mem, 0, p->mem_len);
  wlan_bpf_vdev_ctx_init(c, (uint16_t)v->id, mem, p->mem_len);
  c->pdev = p;
  if (p->tail)
    p->tail->next = c;
  else
    p->head = c;
  p->tail = c;
}

void wlan_bpf_offload_vdev_deinit(wlan_vdev* v) {
  wlan_bpf_pdev_ctx* p = g_wlan_bpf_pdev;
  wlan_bpf_vdev_ctx* c = v && p ? wlan_bpf_vdev_ctx_of(v->id) : nullptr;
  if (!c) return;
  if (c->hooked) wlan_bpf_set_active(c, false);
  adaptive_stop(c);
  if (p->readout_vdev == c) readout_end(p);  // a buffer still out finds no read-out
  wlan_bpf_vdev_ctx* prev = nullptr;
  for (wlan_bpf_vdev_ctx* x = p->head; x; prev = x, x = x->next) {
    if (x != c) continue;
    if (prev)
      prev->next = c->next;
    else
      p->head = c->next;
    if (p->tail == c) p->tail = prev;
    break;
  }
  if (c->memory) _pool_free(p->mem_pool, c->memory);
  _pool_free(p->vdev_pool, c);
}

void wlan_bpf_offload_wmi_register(void) {
  _WMI_RegisterDispatchTable(&wlan_bpf_be_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_bpf_rt_dispatch_table);
}

void wlan_bpf_apply_mode_a(wlan_bpf_vdev_ctx* c, uint32_t mode) {
  if (mode == WLAN_BPF_MODE_OFF) {
    if (c->installed & WLAN_BPF_INSTALLED_GROUP) {
      wlan_vdev_clear_packet_filter(c->vdev_id, PF_MCAST_VALUE, PF_MCAST_LIST);
      wlan_vdev_clear_packet_filter(c->vdev_id, PF_BCAST_VALUE, PF_BCAST_LIST);
      c->installed &= (uint8_t)~WLAN_BPF_INSTALLED_GROUP;
    }
  } else if (mode == WLAN_BPF_MODE_ON) {
    if (!(c->installed & WLAN_BPF_INSTALLED_GROUP) && wlan_bpf_is_runnable(c)) {
      pf_add(c->vdev_id, PF_MCAST_VALUE, PF_MCAST_LIST, PF_KIND_INSTALL);
      pf_add(c->vdev_id, PF_BCAST_VALUE, PF_BCAST_LIST, PF_KIND_INSTALL);
      c->installed |= WLAN_BPF_INSTALLED_GROUP;
    }
  }
}

void wlan_bpf_apply_mode_b(wlan_bpf_vdev_ctx* c, uint32_t mode) {
  if (mode != WLAN_BPF_MODE_ADAPTIVE) adaptive_stop(c);
  if (mode == WLAN_BPF_MODE_ADAPTIVE || mode == WLAN_BPF_MODE_ON) {
    if (!wlan_bpf_is_runnable(c)) return;
    if (mode == WLAN_BPF_MODE_ADAPTIVE && !c->adaptive_active) adaptive_start(c);
    if (!(c->installed & WLAN_BPF_INSTALLED_UNICAST)) {
      pf_add(c->vdev_id, PF_UCAST_VALUE, PF_UCAST_LIST, PF_KIND_INSTALL);
      c->installed |= WLAN_BPF_INSTALLED_UNICAST;
    }
  } else if (mode == WLAN_BPF_MODE_OFF) {
    wlan_vdev_clear_packet_filter(c->vdev_id, PF_UCAST_VALUE, PF_UCAST_LIST);
    c->installed &= (uint8_t)~WLAN_BPF_INSTALLED_UNICAST;
  }
}

void wlan_bpf_set_active(wlan_bpf_vdev_ctx* c, bool on) {
  if (!c || !offldmgr_get_ctx()) return;
  if (on) {
    offldmgr_data_client_cfg cfg{};
    cfg.frame_mask = 0xffffffffu;
    cfg.awake = 1;
    cfg.vdev_id = (uint8_t)c->vdev_id;
    cfg.cast_mask = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST;
    if (_offldmgr_register_data_offload(DATA_CLIENT_KIND, WLAN_BPF_DATA_SLOT, wlan_bpf_data_handler,
                                        c->pdev ? c->pdev->dev : g_wlan_dev, wlan_bpf_notify_hook, &cfg) != 0)
      return;
    c->hooked = 1;
    wlan_bpf_apply_mode_a(c, c->mode_a);
    wlan_bpf_apply_mode_b(c, c->mode_b);
  } else {
    _offldmgr_deregister_data_offload(WLAN_BPF_DATA_SLOT, c->vdev_id);
    c->hooked = 0;
    wlan_bpf_apply_mode_a(c, WLAN_BPF_MODE_OFF);
    wlan_bpf_apply_mode_b(c, WLAN_BPF_MODE_OFF);
  }
}

void _wlan_bpf_get_capability_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  if (!g_wlan_bpf_pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: capability request ignored, no filter on this device");
    return;
  }
  send_capability(g_wlan_bpf_pdev);
}

void _wlan_bpf_get_vdev_stats_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_GET_VDEV_STATS_CMDID, &e);
  if (c)
    WLAN_MSG(MSG_LEGACY_HIGH, "bpf: vdev %u examined %u dropped %u", c->vdev_id, c->examined, c->dropped);
}

void _wlan_bpf_set_vdev_instructions_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_SET_VDEV_INSTRUCTIONS_CMDID, &e);
  if (!c) return;
  uint32_t bytes = 0;
  const uint8_t* chunk = cmd_array(tlvs, &bytes);
  const bool was = wlan_bpf_is_runnable(c);
  if (wlan_bpf_load_program(c, wmitlv_word(e, LOAD_W_VERSION), wmitlv_word(e, LOAD_W_TOTAL),
                            wmitlv_word(e, LOAD_W_OFFSET), wmitlv_word(e, LOAD_W_CHUNK), chunk, bytes,
                            cmnos_get_time_ms()) != WLAN_BPF_OK)
    return;
  follow_runnability(c, was);
}

void _wlan_bpf_del_vdev_instructions_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_DEL_VDEV_INSTRUCTIONS_CMDID, &e);
  if (!c) return;
  if (wlan_bpf_is_runnable(c)) {
    WLAN_MSG(MSG_LEGACY_LOW, "bpf: vdev %u release of a runnable filter leaves it", c->vdev_id);
    return;
  }
  _offldmgr_deregister_data_offload(WLAN_BPF_DATA_SLOT, c->vdev_id);
  c->hooked = 0;
  wlan_bpf_apply_mode_a(c, WLAN_BPF_MODE_OFF);
  wlan_bpf_apply_mode_b(c, WLAN_BPF_MODE_OFF);
}

void _wlan_bpf_set_vdev_active_mode_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_SET_VDEV_ACTIVE_MODE_CMDID, &e);
  if (!c) return;
  const uint32_t a = wmitlv_word(e, MODE_W_A), b = wmitlv_word(e, MODE_W_B);
  if (a == WLAN_BPF_MODE_OFF || a == WLAN_BPF_MODE_ON) {
    wlan_bpf_apply_mode_a(c, a);
    c->mode_a = (uint8_t)a;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: vdev %u mode A %u ignored", c->vdev_id, a);
  }
  if (b == WLAN_BPF_MODE_OFF || b == WLAN_BPF_MODE_ON || b == WLAN_BPF_MODE_ADAPTIVE) {
    wlan_bpf_apply_mode_b(c, b);
    c->mode_b = (uint8_t)b;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: vdev %u mode B %u ignored", c->vdev_id, b);
  }
}

void _wlan_bpf_set_vdev_enable_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_SET_VDEV_ENABLE_CMDID, &e);
  if (!c) return;
  const bool was = wlan_bpf_is_runnable(c);
  c->enabled = wmitlv_word(e, EN_W_ENABLED) ? 1 : 0;
  follow_runnability(c, was);
}

void _wlan_bpf_set_vdev_work_memory_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_SET_VDEV_WORK_MEMORY_CMDID, &e);
  if (!c) return;
  uint32_t bytes = 0;
  const uint8_t* data = cmd_array(tlvs, &bytes);
  (void)wlan_bpf_write_memory(c, wmitlv_word(e, WR_W_PROG_LEN), wmitlv_word(e, WR_W_OFFSET),
                              wmitlv_word(e, WR_W_LENGTH), data, bytes, cmnos_get_time_ms());
}

void wlan_bpf_readout_begin(wlan_bpf_vdev_ctx* c, uint32_t offset, uint32_t length) {
  wlan_bpf_pdev_ctx* p = c ? c->pdev : nullptr;
  if (!p) return;
  if (p->readout_in_progress) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: vdev %u read-out ignored, one is running", c->vdev_id);
    return;
  }
  const offldmgr_data_thread_park park;
  if (wlan_bpf_readout_start(c, offset, length) == WLAN_BPF_OK) {
    p->readout_vdev = c;
    p->readout_in_progress = 1;
    readout_pump(p);
  }
}

void _wlan_bpf_get_vdev_work_memory_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  const wmitlv_array_entry* e = nullptr;
  wlan_bpf_vdev_ctx* c = cmd_ctx(tlvs, WMI_BPF_GET_VDEV_WORK_MEMORY_CMDID, &e);
  if (!c) return;
  wlan_bpf_readout_begin(c, wmitlv_word(e, RD_W_OFFSET), wmitlv_word(e, RD_W_LENGTH));
}

uint32_t wlan_bpf_data_handler(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                               offldmgr_classify_rec* rec) {
  wlan_bpf_vdev_ctx* c = wlan_bpf_vdev_ctx_of(vdev_id);
  if (!frame || !c || !rec) return WLAN_BPF_VERDICT_NONE;
  const bool unicast = rec->cast == OFFLDMGR_CAST_UNICAST;
  if (unicast && c->adaptive_active) ++c->win_unicast;
  if (wlan_wow_get_state(g_wlan_dev) == 0) {
    // The host is awake: only the casts the modes hand to the filter.
    const uint8_t need = unicast ? WLAN_BPF_INSTALLED_UNICAST : WLAN_BPF_INSTALLED_GROUP;
    if (!(c->installed & need)) return WLAN_BPF_VERDICT_NONE;
  }
  const uint32_t v = wlan_bpf_apply_filter(c, frame, len, cmnos_get_time_ms());
  if (v == WLAN_BPF_VERDICT_PASS) {
    if (unicast && c->adaptive_active) ++c->win_passed;
    _wow_wakeup_host_rx_frame(WLAN_BPF_WAKE_REASON, frame, len);
  }
  return v;
}

void wlan_bpf_notify_hook(offldmgr_notify_rec* rec) {
  wlan_bpf_pdev_ctx* p = g_wlan_bpf_pdev;
  if (!rec || !p) return;
  const bool threads = cmnos_thread_started_count() != 0;
  cmnos_thread_ctxt* be = threads ? wlan_thread_get(WLAN_THREAD_BE) : nullptr;
  auto post = [&](wlan_bpf_vdev_ctx* c) {
    void* vdev = vdev_by_id(c->vdev_id);
    if (be)
      cmnos_thread_msg_send_by_any(be, WLAN_BPF_OFFLOAD_MSG, (uint32_t)cmnos_thread_self_id(), rec->event, c, vdev);
    else
      wlan_bpf_notify_msg_hdlr(nullptr, WLAN_BPF_OFFLOAD_MSG, rec->event, c, vdev);
  };
  if (rec->event == NOTE_SUSPEND || rec->event == NOTE_RESUME) {
    for (wlan_bpf_vdev_ctx* c = p->head; c; c = c->next)
      if (vdev_up(c->vdev_id)) post(c);
  } else if (rec->event >= NOTE_UP && rec->event <= NOTE_LAST_VDEV) {
    const wlan_vdev* v = static_cast<const wlan_vdev*>(rec->ptr);
    wlan_bpf_vdev_ctx* c = v ? wlan_bpf_vdev_ctx_of(v->id) : nullptr;
    if (c && (v->state_flags & WLAN_VDEV_ST_UP)) post(c);
  }
}

void wlan_bpf_notify_msg_hdlr(void*, uint32_t, uint64_t code, void* ctx, void*) {
  auto* c = static_cast<wlan_bpf_vdev_ctx*>(ctx);
  // The context may have gone with its vdev while the message waited.
  bool known = false;
  if (g_wlan_bpf_pdev)
    for (wlan_bpf_vdev_ctx* x = g_wlan_bpf_pdev->head; x; x = x->next) known |= x == c;
  if (!known) return;
  if (code == NOTE_SUSPEND) {
    wlan_bpf_apply_mode_b(c, WLAN_BPF_MODE_OFF);  // stops the adaptive mode too
    wlan_bpf_apply_mode_a(c, WLAN_BPF_MODE_OFF);
    wlan_vdev_clear_packet_filter(c->vdev_id, PF_MCAST_VALUE, PF_MCAST_LIST);
    wlan_vdev_clear_packet_filter(c->vdev_id, PF_BCAST_VALUE, PF_BCAST_LIST);
    c->installed = 0;
  } else if (code == NOTE_RESUME || code == NOTE_UP) {
    if (!wlan_bpf_is_runnable(c)) return;
    if (c->mode_a == WLAN_BPF_MODE_ON) wlan_bpf_apply_mode_a(c, WLAN_BPF_MODE_ON);
    if (c->mode_b == WLAN_BPF_MODE_ON || c->mode_b == WLAN_BPF_MODE_ADAPTIVE) wlan_bpf_apply_mode_b(c, c->mode_b);
  } else {
    WLAN_MSG(MSG_LEGACY_LOW, "bpf: vdev %u notification %u", c->vdev_id, (uint32_t)code);
  }
}

void wlan_bpf_adaptive_tick(wlan_bpf_vdev_ctx* c) {
  if (!c || !c->adaptive_active) return;
  uint32_t s0, s1;
  traffic_sums(c->vdev_id, &s0, &s1);
  if (!(c->installed & WLAN_BPF_INSTALLED_UNICAST)) {
    if (s0 - c->base0 < c->traffic_threshold && s1 - c->base1 < c->traffic_threshold) {
      pf_add(c->vdev_id, PF_UCAST_VALUE, PF_UCAST_LIST, PF_KIND_INSTALL);
      c->installed |= WLAN_BPF_INSTALLED_UNICAST;
      WLAN_MSG(MSG_LEGACY_HIGH, "bpf: vdev %u light traffic, unicast frames filtered", c->vdev_id);
    }
  } else if (c->win_passed != 0 && c->win_unicast >= c->min_unicast &&
             (uint64_t)c->win_passed * PCT / c->win_unicast > c->pass_pct_limit) {
    // Most unicast frames pass anyway: give them back to the host.
    pf_add(c->vdev_id, PF_UCAST_VALUE, PF_UCAST_LIST, PF_KIND_GIVE_BACK);
    c->installed &= (uint8_t)~WLAN_BPF_INSTALLED_UNICAST;
    WLAN_MSG(MSG_LEGACY_HIGH, "bpf: vdev %u passed %u of %u unicast frames, filter given back", c->vdev_id,
             c->win_passed, c->win_unicast);
  }
  window_restart(c);
}

// ---- unit tests -----------------------------------------------------------------

namespace {
enum : uint32_t {
  UT_DUMP = 0, UT_LOAD_FIXED = 1, UT_RELEASE = 2, UT_RELEASE_TOO = 3, UT_HOOK = 11, UT_MODES = 13, UT_ADAPTIVE = 14,
  UT_READ = 16, UT_WRITE = 17, UT_ENABLE = 18,
  UT_PCT_MAX = 100,
};
// The fixed 32-byte test program.
const uint8_t kUtProgram[32] = {0x01, 0x02, 0x00, 0x0c, 0x08, 0x04, 0x00, 0x00, 0x00, 0x07, 0x00,
                                0x08, 0x00, 0x00, 0x00, 0x0a, 0x01, 0x07, 0x08, 0x02, 0x00, 0x02,
                                0x00, 0x01, 0x07, 0x02, 0x00, 0x02, 0x07, 0x02, 0x00, 0x01};
WLAN_BSS uint8_t g_bpf_ut_pattern[WLAN_BPF_PROGRAM_BYTES_MAX];

uint32_t ut_arg(const uint32_t* args, uint32_t count, uint32_t i) { return i < count ? args[i] : 0; }
}  // namespace

void wlan_bpf_unit_test(uint32_t vdev_id, const uint32_t* args, uint32_t count) {
  wlan_bpf_vdev_ctx* c = wlan_bpf_vdev_ctx_of(vdev_id);
  if (!c || !args || count == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bpf: unit test on vdev %u without filter context or arguments", vdev_id);
    return;
  }
  const uint32_t a1 = ut_arg(args, count, 1), a2 = ut_arg(args, count, 2), a3 = ut_arg(args, count, 3);
  switch (args[0]) {
    case UT_DUMP:
      for (uint32_t i = 0; i + 3 < c->prog_len && i + 3 < c->mem_len; i += 4)
        WLAN_MSG(MSG_LEGACY_HIGH, "bpf: %04x: %08x", i, wlan_get_be32(c->memory + i));
      break;
    case UT_LOAD_FIXED: {
      const bool was = wlan_bpf_is_runnable(c);
      if (wlan_bpf_load_program(c, 0, sizeof kUtProgram, 0, sizeof kUtProgram, kUtProgram, sizeof kUtProgram,
                                cmnos_get_time_ms()) == WLAN_BPF_OK)
        follow_runnability(c, was);
      break;
    }
    case UT_RELEASE:
    case UT_RELEASE_TOO:
      if (!wlan_bpf_is_runnable(c)) {
        _offldmgr_deregister_data_offload(WLAN_BPF_DATA_SLOT, c->vdev_id);
        c->hooked = 0;
        wlan_bpf_apply_mode_a(c, WLAN_BPF_MODE_OFF);
        wlan_bpf_apply_mode_b(c, WLAN_BPF_MODE_OFF);
      }
      break;
    case UT_HOOK:
      if (a1 && wlan_bpf_is_runnable(c)) {
        wlan_bpf_set_active(c, true);
        pf_add(c->vdev_id, 6, PF_UCAST_LIST, PF_KIND_INSTALL);
        pf_add(c->vdev_id, 11, PF_BCAST_LIST, PF_KIND_INSTALL);
        pf_add(c->vdev_id, 41, PF_MCAST_LIST, PF_KIND_INSTALL);
      } else if (!a1) {
        _offldmgr_deregister_data_offload(WLAN_BPF_DATA_SLOT, c->vdev_id);
        c->hooked = 0;
        pf_add(c->vdev_id, 6, PF_UCAST_LIST, 1);
        pf_add(c->vdev_id, 11, PF_BCAST_LIST, 1);
        pf_add(c->vdev_id, 41, PF_MCAST_LIST, 1);
      }
      break;
    case UT_MODES:
      if (a1 == WLAN_BPF_MODE_OFF || a1 == WLAN_BPF_MODE_ON) {
        wlan_bpf_apply_mode_a(c, a1);
        c->mode_a = (uint8_t)a1;
      }
      if (a2 == WLAN_BPF_MODE_OFF || a2 == WLAN_BPF_MODE_ON || a2 == WLAN_BPF_MODE_ADAPTIVE) {
        wlan_bpf_apply_mode_b(c, a2);
        c->mode_b = (uint8_t)a2;
      }
      break;
    case UT_ADAPTIVE:
      if (a1 <= UT_PCT_MAX) c->pass_pct_limit = a1;
      else WLAN_MSG(MSG_LEGACY_ERROR, "bpf: pass limit %u above 100 kept at %u", a1, c->pass_pct_limit);
      if (a2) c->min_unicast = a2;
      else WLAN_MSG(MSG_LEGACY_ERROR, "bpf: minimum unicast frames 0 kept at %u", c->min_unicast);
      if (a3) c->traffic_threshold = a3;
      else WLAN_MSG(MSG_LEGACY_ERROR, "bpf: traffic threshold 0 kept at %u", c->traffic_threshold);
      break;
    case UT_READ:
      wlan_bpf_readout_begin(c, a1, a2);
      break;
    case UT_WRITE: {
      const uint32_t m = c->mem_len < sizeof g_bpf_ut_pattern ? c->mem_len : (uint32_t)sizeof g_bpf_ut_pattern;
      for (uint32_t i = 0; i < m; ++i) g_bpf_ut_pattern[i] = (uint8_t)(i + i / 255);
      (void)wlan_bpf_write_memory(c, a3, a1, a2, g_bpf_ut_pattern, m, cmnos_get_time_ms());
      break;
    }
    case UT_ENABLE: {
      const bool was = wlan_bpf_is_runnable(c);
      c->enabled = a1 ? 1 : 0;
      follow_runnability(c, was);
      break;
    }
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "bpf: unit test %u not available", args[0]);
  }
}
