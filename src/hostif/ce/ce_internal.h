// Inside of the copy-engine layer, shared by its ring and interrupt files.
#pragma once
#include "hostif/ce/copy_engine.h"
#include "os/wlan_log.h"

#define CE_LOG(...) WLAN_LOG(__VA_ARGS__)
#define CE_ERR(...) WLAN_ERR(__VA_ARGS__)

// The 12-entry engine table.
extern CE_state* g_ce_state[CE_COUNT];

inline bool ce_is_demux(const CE_state* ce) { return (ce->attr_flags & CE_ATTR_DEMUX_MASK) == CE_ATTR_DEMUX_MASK; }
inline uint32_t ce_ring_delta(uint32_t mask, uint32_t from, uint32_t to) { return (to - from) & mask; }

// Hardware read indices (low 16 bits of their registers).
uint32_t ce_hw_src_read_index(CE_state* ce);
uint32_t ce_hw_dest_read_index(CE_state* ce);
// Reap one entry without the callbacks (0, or -1 when none is complete).
int ce_completed_recv_next(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                           uint32_t* transfer_id, uint32_t* flags);
int ce_completed_send_next(CE_state* ce, void** ctx, uintptr_t* buffer, uint32_t* nbytes, void** cb_arg,
                           uint32_t* transfer_id);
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
