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
