// Inside of the copy-engine layer, shared by its ring and interrupt files.
#pragma once
#include "hostif/ce/copy_engine.h"
#include "hwio.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "tovu.h"

#define CE_LOG(...) WLAN_LOG(__VA_ARGS__)
#define CE_ERR(...) WLAN_ERR(__VA_ARGS__)

// The 12-entry engine table.
extern CE_state* g_ce_state[CE_COUNT];

// The register access of ce_reg_read and ce_reg_write, in line for the
// engines' own paths.
inline bool ce_reg_access_blocked(void) { return !whal_reg_access_allowed(); }
inline uint32_t ce_reg_rd(uint32_t offset) {
  if (ce_reg_access_blocked()) return CE_REG_COLLAPSED_VALUE;
  return hwio_read32(offset);
}
inline void ce_reg_wr(uint32_t offset, uint32_t value) {
  if (ce_reg_access_blocked()) return;
  hwio_write32(offset, value);
  if (!whal_reg_nowait) tovu_busywait(1);
}
inline CE_state* ce_state_of(uint32_t ce_id) { return ce_id < CE_COUNT ? g_ce_state[ce_id] : nullptr; }

inline bool ce_is_demux(const CE_state* ce) { return (ce->attr_flags & CE_ATTR_DEMUX_MASK) == CE_ATTR_DEMUX_MASK; }
inline uint32_t ce_ring_delta(uint32_t mask, uint32_t from, uint32_t to) { return (to - from) & mask; }

// Hardware read indices (low 16 bits of their registers).
inline uint32_t ce_hw_src_read_index(CE_state* ce) { return ce_reg_rd(ce->ctrl_addr + CE_SR_RD_IDX) & CE_RD_IDX_MASK; }
inline uint32_t ce_hw_dest_read_index(CE_state* ce) { return ce_reg_rd(ce->ctrl_addr + CE_DR_RD_IDX) & CE_RD_IDX_MASK; }
// Reap one entry without the callbacks (0, or -1 when none is complete).
// Every output pointer may be null.
inline int ce_completed_recv_next(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                                  uint32_t* transfer_id, uint32_t* flags) {
  CE_ring_state* r = ce->dest_ring;
  if (!r || r->sw_index == ce_ring_write_index(r)) return -1;
  const uint32_t i = r->sw_index;
  const uint8_t* d = r->base_vaddr + i * CE_DST_DESC_BYTES;
  tovu_mem_dcache_inv((uintptr_t)d, CE_DST_DESC_BYTES);
  const uint32_t n = ce_dst_desc_nbytes(d);
  if (n == 0) return -1;
  if (ctx) *ctx = r->per_entry[i].per_transfer_ctx;
  if (buffer) *buffer = r->per_entry[i].vaddr;
  if (nbytes) *nbytes = n;
  if (cb_arg) *cb_arg = ce->recv_context;
  if (transfer_id) *transfer_id = 0;
  if (flags) *flags = 0;
  ce_ring_sw_index_set(r, (i + 1) & r->nentries_mask);
  ce->active = 1;
  return 0;
}
inline int ce_completed_send_next(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                                  uint32_t* transfer_id) {
  CE_ring_state* r = ce->src_ring;
  if (!r || r->sw_index == ce_ring_write_index(r)) return -1;
  const uint32_t i = r->sw_index;
  const ce_src_desc f = ce_src_desc_decode(r->base_vaddr + i * CE_SRC_DESC_BYTES);
  if (ctx) *ctx = r->per_entry[i].per_transfer_ctx;
  if (buffer) *buffer = r->per_entry[i].vaddr;
  if (nbytes) *nbytes = f.nbytes;
  if (cb_arg) *cb_arg = ce->send_context;
  if (transfer_id) *transfer_id = f.transfer_id;
  ce_ring_sw_index_set(r, (i + 1) & r->nentries_mask);
  ce->active = 1;
  return 0;
}
// A zero-length host transfer: the destination entry at the read index has
// been passed by the hardware (its read index `hw_index`) with a byte count
// of 0. Nothing arrived in the buffer, so the entry is reaped, logged and the
// same buffer posted again (same context, flags and owner). Returns true when
// it dropped one; false when the entry is not such a transfer (still
// pending, or filled) or the registers are out of reach.
bool ce_recv_drop_empty(CE_state* ce, uint32_t hw_index);
// Demultiplexing queues: created by _CE_init; the calling thread's count.
// False (logged) when memory ran short.
bool ce_demux_queues_create(CE_state* ce);
uint32_t ce_demux_own_count(CE_state* ce);
// Delivers the completions queued for WLAN thread `t`, on the calling thread.
void ce_demux_drain(CE_state* ce, uint32_t t);
// First engine set-up of the process: the power-collapse callback, the crash
// dump buffers and the crash callback.
void ce_first_init(void);
// Interrupt enabling (copy-complete and watermark enables, DSR attach).
void ce_irq_enable_update(CE_state* ce);
