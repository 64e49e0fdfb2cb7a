// Copy-engine interrupts, errors, halts, crash dumps and the power-collapse
// save and restore.
//
// Engine e raises interrupt line 8 + e; its DSR (_CE_per_engine_handler) runs
// on the thread bound to the line and reaps at most 32 entries per ring per
// pass, one pass per call (three with the pass limit switch), raising the
// engine's signal bit again when work is left. Receive entries go to the
// receive callback one by one, followed by an end-of-batch call with every
// argument null.
//
// In demultiplexing mode completions go back to the thread that posted them:
// the handler queues each reaped entry on its owner's queue, signals the
// owners and drains the calling thread's own queue.
//
// The error line is shared by every engine. A bus error or any other engine
// error is fatal after logging (and, for non-bus errors, after telling the
// application processor).
//
// Around a collapse of the WLAN power domain the engines are halted and their
// registers saved (refused while work is in flight), and after the wake the
// registers are written back, the ring indices rebuilt in the size registers
// and the engines resumed.
#include <string.h>

#include "hostif/ce/ce_internal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_time.h"
#include "os/wlan_core_regs.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("copy_engine");

WLAN_BSS uint8_t g_ce_pass_limit;
WLAN_BSS uint8_t g_ce_globals_saved;
WLAN_BSS uint32_t g_ce_err_snapshot[CE_ERR_SNAPSHOT_WORDS];
WLAN_BSS uint32_t g_ce_debug_words[CE_DEBUG_WORDS];
WLAN_BSS uint32_t g_ce_crash_words[2];
WLAN_BSS uint8_t* g_ce_crash_buf1;
WLAN_BSS uint8_t* g_ce_crash_buf2;

namespace {
struct ce_global_reg {
  uint32_t offset;
  uint32_t value;
};
// The global copy-engine registers saved around power collapse (the last two
// repeat the third and fourth, restored last).
WLAN_DATA ce_global_reg ce_global_regs[CE_GLOBAL_SAVE_REGS] = {
    {0x24c004, 0}, {0x24c008, 0}, {0x24d004, 0}, {0x24d010, 0}, {0x24d014, 0}, {0x24d018, 0}, {0x24d01c, 0},
    {0x24d020, 0}, {0x24d024, 0}, {0x24d030, 0}, {0x24d034, 0}, {0x24d044, 0}, {0x24d090, 0}, {0x24d004, 0},
    {0x24d010, 0},
};

constexpr uint32_t k_ce_err_regs[CE_ERR_SNAPSHOT_WORDS] = {0x18000c, 0x180014, 0x180018, 0x180020, 0x180024, 0x180028};

struct ce_dump_range {
  char name[20];
  uint32_t base;
  uint32_t first;
  uint32_t last;
};
constexpr ce_dump_range k_ce_dump1[] = {
    {"SR SEG1", 0x20000, 0x0, 0x18},           {"SR SEG2", 0x20000, 0x20, 0x84},
    {"SR SEG3", 0x20000, 0xe0, 0xe4},          {"SR SEG4", 0x20000, 0x144, 0x148},
    {"SR SEG5", 0x20000, 0x2000, 0x207c},      {"SR APPS SEG1", 0x20000, 0x10000, 0x10018},
    {"SR APPS SEG2", 0x20000, 0x10020, 0x10084}, {"SR APPS SEG3", 0x20000, 0x100e0, 0x100e4},
    {"SR APPS SEG4", 0x20000, 0x10144, 0x10148}, {"SR APPS SEG5", 0x20000, 0x12000, 0x1207c},
};
constexpr ce_dump_range k_ce_dump2[] = {
    {"CE0", 0x240000, 0, 0x74},  {"CE1", 0x241000, 0, 0x74},  {"CE2", 0x242000, 0, 0x74},
    {"CE3", 0x243000, 0, 0x74},  {"CE4", 0x244000, 0, 0x74},  {"CE5", 0x245000, 0, 0x74},
    {"CE6", 0x246000, 0, 0x74},  {"CE7", 0x247000, 0, 0x74},  {"CE8", 0x248000, 0, 0x74},
    {"CE9", 0x249000, 0, 0x74},  {"CE10", 0x24a000, 0, 0x74}, {"CE11", 0x24b000, 0, 0x74},
    {"CMN WRAPPER", 0x24c000, 0, 0xc}, {"SEC WRAPPER1", 0x24d000, 0, 0x88}, {"SEC WRAPPER2", 0x24d000, 0x90, 0xbc},
};
constexpr uint32_t ce_dump_bytes(const ce_dump_range* t, uint32_t n) {
  uint32_t b = 0;
  for (uint32_t i = 0; i < n; ++i) b += t[i].last - t[i].first;
  return b;
}
static_assert(ce_dump_bytes(k_ce_dump1, 10) <= CE_CRASH_BUF1_BYTES, "first dump fits its buffer");
static_assert(ce_dump_bytes(k_ce_dump2, 15) <= CE_CRASH_BUF2_BYTES, "second dump fits its buffer");

constexpr uint32_t k_halt_all_limit_us = 10000000;
constexpr uint32_t k_halt_pipe_limit_us = 5000;
constexpr uint32_t k_poll_step_us = 10;

inline uint32_t ce_rd(const CE_state* ce, uint32_t off) { return ce_reg_rd(ce->ctrl_addr + off); }
inline void ce_wr(const CE_state* ce, uint32_t off, uint32_t v) { ce_reg_wr(ce->ctrl_addr + off, v); }

inline uint32_t ce_dest_pending(CE_state* ce) {
  CE_ring_state* r = ce->dest_ring;
  return r ? ce_ring_delta(r->nentries_mask, r->sw_index, ce_hw_dest_read_index(ce)) : 0;
}
inline uint32_t ce_src_pending(CE_state* ce) {
  CE_ring_state* r = ce->src_ring;
  return r ? ce_ring_delta(r->nentries_mask, r->sw_index, ce_hw_src_read_index(ce)) : 0;
}

// Raises the engine's signal bit on a thread: through the platform's
// interrupt controller when it registered one, else the bit bound to the
// engine's line.
void ce_engine_signal(cmnos_thread_ctxt* t, uint32_t ce_id) {
  if (ce_plat_engine_signal(t, ce_id)) return;
  uint32_t line = CE_IRQ_LINE_BASE + ce_id;
  uint32_t bit = g_wlan_thread_line_to_bit[line];
  cmnos_thread_signal(t, bit == WLAN_THREAD_NO_BIT ? line : bit);
}

void ce_receive_batch_done(CE_state* ce, uint32_t n) {
  ce_wal_host_not_draining(0);
  ce->recv_count += n;
}

__attribute__((noinline)) void ce_stats_log_line(CE_state* ce) {
  uint32_t now = cmnos_get_time_ms();
  if (ce->stats_last_ms && now - ce->stats_last_ms < CE_STATS_LOG_INTERVAL_MS) return;
  ce->stats_last_ms = now ? now : 1;
  CE_LOG("CE %u: send %u recv %u spurious %u", ce->id, ce->send_count, ce->recv_count, ce->spurious_count);
}
inline void ce_stats_log(CE_state* ce) {
  if (ce->stats_log) ce_stats_log_line(ce);
}

uint32_t ce_thread_index_of(uint32_t mask) {
  A_ASSERT(mask != 0);
  return (uint32_t)__builtin_ctz(mask);
}

void ce_demux_push(CE_state* ce, const CE_demux_entry& e) {
  uint32_t t = ce_thread_index_of(e.owner_mask);
  A_ASSERT(t < CE_DEMUX_THREADS);
  CE_demux_queue* q = &ce->demux[t];
  A_ASSERT(q->entries && q->count < q->capacity);
  q->entries[q->write_index] = e;
  q->write_index = (q->write_index + 1) & q->mask;
  ++q->count;
}

// Dump helper: one range into a buffer, 0xdeadbeef for words read while collapsed.
uint32_t ce_dump_range_into(uint8_t* dst, const ce_dump_range& r) {
  uint32_t n = 0;
  for (uint32_t off = r.first; off < r.last; off += 4, n += 4) {
    uint32_t v = ce_reg_read(r.base + off);
    memcpy(dst + n, &v, 4);
  }
  return n;
}

bool ce_wrapper_up(uint32_t* v0, uint32_t* v1) {
  *v0 = ce_reg_read(WLAN_CORE_STATE);
  *v1 = ce_reg_read(WLAN_CORE_SLEEP_STATUS);
  return !ce_reg_blocked() && (*v0 & WLAN_CORE_OUT_OF_RESET) && !(*v1 & WLAN_CORE_ASLEEP);
}

void ce_save_abort(void) {
  g_ce_globals_saved = 0;
  if (CE_halt_resume_all(0) != 0) cmnos_assert(cmnos_assert_file_, "_CE_CSS_save_abort", __LINE__);
  for (CE_state* ce : g_ce_state)
    if (ce) ce->saved = 0;
}

int ce_css_save(void) {
  if (ce_reg_blocked()) {
    CE_ERR("reg=0x%x  CE_WRAPPER_HOST_INTERRUPT_SUMMARY abort", CE_REG_COLLAPSED_VALUE);
    return CE_LOWPOWER_SAVE_REFUSED;
  }
  if (!(ce_reg_read(CE_MAC_TRC_REG_IDLE) & 1)) {
    CE_ERR("reg=0x%x  MAC_TRC_REG_IDLE_SIGNAL abort", ce_reg_read(CE_WRAPPER_STATUS));
    return CE_LOWPOWER_SAVE_REFUSED;
  }
  uint32_t summary = ce_reg_read(CE_WRAPPER_HOST_INTERRUPT_SUMMARY) & CE_WRAPPER_HOST_SUMMARY_MASK;
  if (summary) {
    CE_ERR("reg=0x%x  CE_WRAPPER_HOST_INTERRUPT_SUMMARY abort", summary);
    return CE_LOWPOWER_SAVE_REFUSED;
  }
  if (CE_halt_resume_all(1) != 0) cmnos_assert(cmnos_assert_file_, "_CE_CSS_save", __LINE__);

  for (CE_state* ce : g_ce_state) {
    if (!ce) continue;
    const uint32_t status = ce_rd(ce, CE_IS) & CE_IS_COPY_COMPLETE;
    const uint32_t srri = ce_hw_src_read_index(ce), drri = ce_hw_dest_read_index(ce);
    const uint32_t src_wr = ce_rd(ce, CE_SR_WR_IDX) & CE_RD_IDX_MASK;
    bool refuse = false;
    if (!ce->active && status) {
      CE_ERR("CE=0x%x : target_is set", ce->id);
      refuse = true;
    } else if (ce->active && ce->src_ring && ce->src_ring->sw_index != srri) {
      CE_ERR("CE=0x%x : sw_index != srri", ce->id);
      refuse = true;
    } else if (ce->active && ce->dest_ring && ce->dest_ring->sw_index != drri) {
      CE_ERR("CE=0x%x : sw_index != drri", ce->id);
      refuse = true;
    } else if (ce->attr_flags & CE_ATTR_HOST_WRITES) {
      if (ce->active && srri != src_wr) {
        CE_ERR("CE=0x%x : srri != src_wr_idx", ce->id);
        refuse = true;
      }
    } else if ((ce->src_ring != nullptr) != (ce->dest_ring != nullptr)) {
      uint32_t host_ie = ce_rd(ce, CE_HOST_IE), host_is = ce_rd(ce, CE_HOST_IS);
      if (host_ie == 0 || host_is != 0) {
        CE_ERR("host is using the CE 0x%x, host_ie=0x%x, host_status=0x%x, CE_state->attr_flags=0x%x", ce->id, host_ie,
               host_is, ce->attr_flags);
        refuse = true;
      }
    }
    if (refuse) {
      ce_save_abort();
      return CE_LOWPOWER_SAVE_REFUSED;
    }
    for (uint32_t i = 0; i < CE_REG_SLOTS; ++i) ce->saved_regs[i] = ce->reg_slots[i] ? ce_reg_read(ce->reg_slots[i]) : 0;
    const uint32_t sr = ce->saved_regs[ce->src_size_slot], dr = ce->saved_regs[ce->dst_size_slot];
    ce->saved_regs[ce->src_size_slot] = sr & CE_RING_SIZE_MASK;
    ce->saved_regs[ce->dst_size_slot] = dr & CE_RING_SIZE_MASK;
    ce->saved_src_ring_idx = (uint16_t)(ce->active ? srri : sr >> CE_RING_IDX_SHIFT);
    ce->saved_dst_ring_idx = (uint16_t)(ce->active ? drri : dr >> CE_RING_IDX_SHIFT);
    if (ce->src_ring) ce->src_ring->saved_hw_write_index = (uint16_t)src_wr;
    if (ce->dest_ring) ce->dest_ring->saved_hw_write_index = (uint16_t)(ce_rd(ce, CE_DR_WR_IDX) & CE_RD_IDX_MASK);
    ce->saved = 1;
  }
  for (ce_global_reg& g : ce_global_regs) g.value = ce_reg_read(g.offset);
  g_ce_globals_saved = 1;
  return CE_LOWPOWER_DONE;
}

int ce_css_restore(void) {
  if (CE_halt_resume_all(1) != 0) cmnos_assert(cmnos_assert_file_, "_CE_CSS_restore", __LINE__);
  if (g_ce_globals_saved) {
    for (const ce_global_reg& g : ce_global_regs) ce_reg_write(g.offset, g.value);
    g_ce_globals_saved = 0;
  }
  for (CE_state* ce : g_ce_state) {
    if (!ce) continue;
    if (!ce->saved) cmnos_assert(cmnos_assert_file_, "_CE_CSS_restore_reg", __LINE__);
    for (uint32_t i = 0; i < CE_REG_SLOTS; ++i)
      if (ce->reg_slots[i]) ce_reg_write(ce->reg_slots[i], ce->saved_regs[i]);
    ce_reg_write(ce->reg_slots[ce->src_size_slot], (uint32_t)ce->saved_src_ring_idx << CE_RING_IDX_SHIFT |
                                                       (ce->saved_regs[ce->src_size_slot] & CE_RING_SIZE_MASK));
    ce_reg_write(ce->reg_slots[ce->dst_size_slot], (uint32_t)ce->saved_dst_ring_idx << CE_RING_IDX_SHIFT |
                                                       (ce->saved_regs[ce->dst_size_slot] & CE_RING_SIZE_MASK));
    ce->saved = 0;
    ce->active = 0;
  }
  if (CE_halt_resume_all(0) != 0) cmnos_assert(cmnos_assert_file_, "_CE_CSS_restore", __LINE__);
  return CE_LOWPOWER_DONE;
}
}  // namespace

// ---- set-up --------------------------------------------------------------------------

void ce_first_init(void) {
  ce_plat_lowpower_register(CE_lowpower_cb, nullptr);
  g_ce_crash_buf2 = static_cast<uint8_t*>(A_ALLOCRAM(CE_CRASH_BUF2_BYTES));
  g_ce_crash_buf1 = static_cast<uint8_t*>(A_ALLOCRAM(CE_CRASH_BUF1_BYTES));
  cmnos_misc_register_crash_cb(CE_crash_cb);
}

bool ce_demux_queues_create(CE_state* ce) {
  uint32_t n = 0;
  if (ce->src_ring) n = ce->src_ring->nentries;
  if (ce->dest_ring && ce->dest_ring->nentries > n) n = ce->dest_ring->nentries;
  for (CE_demux_queue& q : ce->demux) {
    if (q.entries && q.capacity >= 2 * n) continue;
    // A queue that cannot grow keeps its entries (a shorter queue would
    // overflow): the engine is refused instead.
    auto* e = static_cast<CE_demux_entry*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, 2 * n * (uint32_t)sizeof(CE_demux_entry)));
    if (!e) {
      CE_ERR("CE %u: no memory for the thread queues of %u entries", ce->id, 2 * n);
      return false;
    }
    q.entries = e;
    q.read_index = q.write_index = q.count = 0;
    q.capacity = 2 * n;
    q.mask = 2 * n - 1;
  }
  return true;
}

uint32_t ce_demux_own_count(CE_state* ce) {
  int32_t t = cmnos_thread_self_id();
  return (t >= 0 && t < (int32_t)CE_DEMUX_THREADS) ? ce->demux[t].count : 0;
}

void ce_irq_enable_update(CE_state* ce) {
  const uint32_t line = CE_IRQ_LINE_BASE + ce->id;
  uint32_t ie = ce_rd(ce, CE_IE) & ~(CE_IE_COPY_COMPLETE | CE_IE_WM_MASK);
  if (ce->send_cb || ce->recv_cb || ce->watermark_cb) {
    ce_irq_attach_cmnos(line, CE_engine_dsr, (void*)(uintptr_t)ce->id, 1);
    if (ce->send_cb || ce->recv_cb) ie |= CE_IE_COPY_COMPLETE;
    if (ce->watermark_cb) ie |= CE_IE_WM_MASK;
  } else {
    ce_irq_attach_cmnos(line, CE_engine_dsr, (void*)(uintptr_t)ce->id, 0);
  }
  ce_wr(ce, CE_IE, ie);
}

void ce_irq_attach_cmnos(uint32_t id, int (*dsr)(void* arg), void* arg, uint32_t attach) {
  // A line's DSR is the copy-engine row of its owner thread (argument: the
  // engine); a multiplexer source gets the handler itself.
  if (attach)
    cmnos_dsr_attach(id, dsr, arg);
  else if (!cmnos_intr_is_mux_id(id))
    cmnos_dsr_attach(id, nullptr, nullptr);
  cmnos_intr_unmask_inum(id);
}

void CE_misc_irq_setup(void) {
  ce_irq_attach_cmnos(CE_MISC_IRQ_ID, _CE_misc_handler, nullptr, 1);
  for (uint32_t e = 0; e < CE_COUNT; ++e) ce_reg_write(ce_reg(e, CE_ERR_IE), ce_reg_read(ce_reg(e, CE_ERR_IE)) | CE_ERR_MASK);
}

// ---- completion handling ------------------------------------------------------------------

int CE_engine_dsr(void* arg) { return _CE_per_engine_handler((uint32_t)(uintptr_t)arg, nullptr); }

int _CE_per_engine_handler(uint32_t ce_id, void* arg) {
  CE_state* ce = ce_state_of(ce_id);
  if (!ce) return 0;
  if (ce_is_demux(ce)) {
    uint32_t mask = 0, all = 0;
    int r;
    cmnos_rmutex_lock(&ce->lock);
    do {
      r = CE_demux_handler(ce_id, &mask);
      all |= mask;
    } while (r == CMNOS_DSR_AGAIN);
    cmnos_rmutex_unlock(&ce->lock);
    const int32_t self = cmnos_thread_self_id();
    for (uint32_t t = 0; t < CE_DEMUX_THREADS; ++t)
      if ((all & (1u << t)) && (int32_t)t != self) ce_engine_signal(wlan_thread_get(t), ce_id);
    CE_demux_drain_own(ce);
    ce_stats_log(ce);
    return 0;
  }

  uint32_t status = ce_rd(ce, CE_IS) & CE_IS_CLEAR_ALL;
  const uint32_t passes = g_ce_pass_limit ? (uint32_t)CE_PASSES_EXTENDED : 1u;
  bool more = false;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    const bool wm = (status & CE_IS_WM_MASK) && ce->watermark_cb;
    if (!(status & CE_IS_COPY_COMPLETE) && !ce->active && !wm) {
      ++ce->spurious_count;
      more = false;
      break;
    }
    if ((status & CE_IS_COPY_COMPLETE) || ce->active) {
      if (ce->recv_cb && ce->dest_ring) {
        CE_ring_state* r = ce->dest_ring;
        const uint32_t hw = ce_hw_dest_read_index(ce);
        uint32_t n = 0;
        uint32_t dropped = 0;
        while (n + dropped < CE_REAP_MAX && r->sw_index != hw) {
          void* ctx;
          uintptr_t buf;
          uint32_t nbytes, xid, fl;
          void* cb_arg;
          if (ce_completed_recv_next(ce, &ctx, &buf, &nbytes, &cb_arg, &xid, &fl) != 0) {
            if (!ce_recv_drop_empty(ce, hw)) break;
            ++dropped;
            continue;
          }
          ce->recv_cb(ce, cb_arg, ctx, buf, nbytes, xid, fl);
          ++n;
        }
        if (n) {
          ce_receive_batch_done(ce, n);
          ce->recv_cb(ce, ce->recv_context, nullptr, 0, 0, 0, 0);
        }
      }
      if (ce->send_cb && ce->src_ring) {
        CE_ring_state* r = ce->src_ring;
        const uint32_t hw = ce_hw_src_read_index(ce);
        uint32_t n = 0;
        while (n < CE_REAP_MAX && r->sw_index != hw) {
          void* ctx;
          uintptr_t buf;
          uint32_t nbytes, xid;
          void* cb_arg;
          if (ce_completed_send_next(ce, &ctx, &buf, &nbytes, &cb_arg, &xid) != 0) break;
          ce->send_cb(ce, cb_arg, ctx, buf, nbytes, xid, 0);
          ++n;
        }
        ce->send_count += n;
      }
    }
    if (wm) ce->watermark_cb(ce, ce->wm_context, status >> CE_IS_WM_SHIFT);
    ce_wr(ce, CE_IS, CE_IS_CLEAR_ALL);
    status = ce_rd(ce, CE_IS) & CE_IS_CLEAR_ALL;
    more = (ce->recv_cb && ce_dest_pending(ce)) || (ce->send_cb && ce_src_pending(ce)) ||
           ((status & CE_IS_WM_MASK) && ce->watermark_cb);
    if (!more) break;
  }
  if (more && !ce_reg_blocked()) {
    cmnos_thread_ctxt* self = cmnos_thread_self();
    A_ASSERT(self != nullptr);
    ce_engine_signal(self, ce_id);
  }
  ce_stats_log(ce);
  return 0;
}

int CE_demux_handler(uint32_t ce_id, uint32_t* out_mask) {
  CE_state* ce = CE_state_get(ce_id);
  *out_mask = 0;
  if (!ce) return 0;
  cmnos_rmutex_lock(&ce->lock);
  const uint32_t status = ce_rd(ce, CE_IS) & CE_IS_CLEAR_ALL;
  if (!(status & CE_IS_COPY_COMPLETE) && !ce->active) {
    ++ce->spurious_count;
    cmnos_rmutex_unlock(&ce->lock);
    return 0;
  }
  if (ce->dest_ring) {
    CE_ring_state* r = ce->dest_ring;
    const uint32_t hw = ce_hw_dest_read_index(ce);
    uint32_t n = 0, dropped = 0;
    while (n + dropped < CE_REAP_MAX && r->sw_index != hw) {
      CE_demux_entry e = {};
      e.owner_mask = r->owner_mask[r->sw_index];
      e.is_recv = 1;
      if (ce_completed_recv_next(ce, &e.per_transfer_ctx, &e.buffer, &e.nbytes, nullptr, &e.transfer_id, &e.flags) !=
          0) {
        if (!ce_recv_drop_empty(ce, hw)) break;
        ++dropped;
        continue;
      }
      ce_demux_push(ce, e);
      ++n;
    }
    if (n) ce_receive_batch_done(ce, n);
  }
  if (ce->src_ring) {
    CE_ring_state* r = ce->src_ring;
    const uint32_t hw = ce_hw_src_read_index(ce);
    uint32_t n = 0;
    while (n < CE_REAP_MAX && r->sw_index != hw) {
      CE_demux_entry e = {};
      e.owner_mask = r->owner_mask[r->sw_index];
      if (ce_completed_send_next(ce, &e.per_transfer_ctx, &e.buffer, &e.nbytes, nullptr, &e.transfer_id) != 0) break;
      ce_demux_push(ce, e);
      ++n;
    }
    ce->send_count += n;
  }
  ce_wr(ce, CE_IS, CE_IS_CLEAR_ALL);
  for (uint32_t t = 0; t < CE_DEMUX_THREADS; ++t)
    if (ce->demux[t].count) *out_mask |= 1u << t;
  const bool more = ce_dest_pending(ce) || ce_src_pending(ce);
  cmnos_rmutex_unlock(&ce->lock);
  return more ? CMNOS_DSR_AGAIN : CMNOS_DSR_DONE;
}

void CE_demux_drain_own(CE_state* ce) {
  const int32_t t = cmnos_thread_self_id();
  if (!ce || t < 0 || t >= (int32_t)CE_DEMUX_THREADS) return;
  ce_demux_drain(ce, (uint32_t)t);
}

void CE_demux_drain_all(CE_state* ce) {
  if (!ce || !ce_is_demux(ce)) return;
  for (uint32_t t = 0; t < CE_DEMUX_THREADS; ++t) ce_demux_drain(ce, t);
}

void ce_demux_drain(CE_state* ce, uint32_t t) {
  cmnos_rmutex_lock(&ce->lock);
  CE_demux_queue* q = &ce->demux[t];
  const uint32_t n = q->count;
  if (!q->entries || n == 0 || q->draining) {
    cmnos_rmutex_unlock(&ce->lock);
    return;
  }
  // The n entries stay queued (and counted) while they are delivered, so that
  // completions queued meanwhile land behind them; a callback that posts and
  // would drain again finds the drain already running. Receive entries go
  // first, closed by the end-of-batch call, then the send completions.
  q->draining = 1;
  const uint32_t start = q->read_index;
  uint32_t recvd = 0;
  for (uint32_t pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < n; ++i) {
      const CE_demux_entry e = q->entries[(start + i) & q->mask];
      if ((pass == 0) != (e.is_recv != 0)) continue;
      if (e.is_recv) {
        if (ce->recv_cb)
          ce->recv_cb(ce, ce->recv_context, e.per_transfer_ctx, e.buffer, e.nbytes, e.transfer_id, e.flags);
        ++recvd;
      } else if (ce->send_cb) {
        ce->send_cb(ce, ce->send_context, e.per_transfer_ctx, e.buffer, e.nbytes, e.transfer_id, e.flags);
      }
    }
    if (pass == 0 && recvd && ce->recv_cb) ce->recv_cb(ce, ce->recv_context, nullptr, 0, 0, 0, 0);
  }
  q->read_index = (start + n) & q->mask;
  q->count -= n;
  q->draining = 0;
  cmnos_rmutex_unlock(&ce->lock);
}

// ---- errors --------------------------------------------------------------------------------

int _CE_misc_handler(void* arg) {
  for (CE_state* ce : g_ce_state) {
    if (!ce) continue;
    const uint32_t err = ce_rd(ce, CE_ERR_IS);
    if (!(err & CE_ERR_MASK)) continue;
    if (ce_reg_blocked() || (err & CE_ERR_BUS)) {
      if (!ce_reg_blocked()) {
        for (uint32_t i = 0; i < CE_ERR_SNAPSHOT_WORDS; ++i) {
          g_ce_err_snapshot[i] = ce_reg_read(k_ce_err_regs[i]);
          CE_ERR("CE bus error: reg 0x%x = 0x%x", k_ce_err_regs[i], g_ce_err_snapshot[i]);
        }
        CE_ERR("CE bus error: 0x%x = 0x%x, 0x%x = 0x%x", CE_WRAPPER_ERR_0, ce_reg_read(CE_WRAPPER_ERR_0),
               CE_WRAPPER_ERR_1, ce_reg_read(CE_WRAPPER_ERR_1));
      }
      cmnos_assert(cmnos_assert_file_, "AXI_ERROR_DETECTED", __LINE__);
    }
    CE_ERR("CE %u: error status 0x%x", ce->id, err);
    ce_plat_smp2p_notify(err);
    cmnos_assert(cmnos_assert_file_, "_CE_misc_handler", __LINE__);
  }
  return CMNOS_DSR_END_PASS;
}

// ---- halts ------------------------------------------------------------------------------------

int CE_halt_resume_all(uint32_t halt) {
  for (CE_state* ce : g_ce_state) {
    if (!ce) continue;
    uint32_t c = ce_rd(ce, CE_CTRL) & CE_CTRL_KEEP_MASK;
    ce_wr(ce, CE_CTRL, halt ? (c | CE_CTRL_HALT) : c);
    tovu_busywait(1);
  }
  uint32_t waited = 0;
  for (CE_state* ce : g_ce_state) {
    if (!ce) continue;
    while (!ce_reg_blocked()) {
      const bool halted = (ce_rd(ce, CE_CTRL) & CE_CTRL_HALTED) != 0;
      if (halted == (halt != 0)) break;
      if (waited >= k_halt_all_limit_us) return -1;
      tovu_busywait(k_poll_step_us);
      waited += k_poll_step_us;
    }
  }
  return 0;
}

int CE_halt_pipe(uint32_t ce_id) {
  CE_state* ce = CE_state_get(ce_id);
  if (!ce) {
    CE_LOG("CE halt pipe:%d -> pipe not initialized", ce_id);
    return 0;
  }
  CE_LOG("CE halt pipe:%d", ce_id);
  ce_wr(ce, CE_CTRL, ce_rd(ce, CE_CTRL) | CE_CTRL_HALT);
  for (uint32_t waited = 0;; waited += k_poll_step_us) {
    if (ce_rd(ce, CE_CTRL) & CE_CTRL_HALTED) return 0;
    if (waited >= k_halt_pipe_limit_us) {
      CE_ERR("CE pipe:%d halt failed", ce_id);
      return 0;
    }
    uint32_t v0, v1;
    if (!ce_wrapper_up(&v0, &v1)) {
      CE_ERR("CSS not up, exiting. Val0: 0x%x Val1: 0x%x", v0, v1);
      return 0;
    }
    tovu_busywait(k_poll_step_us);
  }
}

void CE_reg_dump(uint32_t ce_id) {
  CE_state* ce = CE_state_get(ce_id);
  if (!ce) {
    CE_LOG("CE %u: not set up", ce_id);
    return;
  }
  CE_LOG("CE %u: sr base 0x%x 0x%x size 0x%x", ce_id, ce_rd(ce, CE_SR_BA_LOW), ce_rd(ce, CE_SR_BA_HIGH),
         ce_rd(ce, CE_SR_SIZE));
  CE_LOG("CE %u: dr base 0x%x 0x%x size 0x%x", ce_id, ce_rd(ce, CE_DR_BA_LOW), ce_rd(ce, CE_DR_BA_HIGH),
         ce_rd(ce, CE_DR_SIZE));
  CE_LOG("CE %u: src ctrl 0x%x dst ctrl 0x%x", ce_id, ce_rd(ce, CE_SRC_CTRL), ce_rd(ce, CE_DST_CTRL));
  CE_LOG("CE %u: ctrl 0x%x", ce_id, ce_rd(ce, CE_CTRL));
  CE_LOG("CE %u: ie 0x%x is 0x%x", ce_id, ce_rd(ce, CE_IE), ce_rd(ce, CE_IS));
  CE_LOG("CE %u: host ie 0x%x host is 0x%x", ce_id, ce_rd(ce, CE_HOST_IE), ce_rd(ce, CE_HOST_IS));
  CE_LOG("CE %u: err ie 0x%x err is 0x%x", ce_id, ce_rd(ce, CE_ERR_IE), ce_rd(ce, CE_ERR_IS));
  CE_LOG("CE %u: sr wr 0x%x rd 0x%x", ce_id, ce_rd(ce, CE_SR_WR_IDX), ce_rd(ce, CE_SR_RD_IDX));
  CE_LOG("CE %u: dr wr 0x%x rd 0x%x", ce_id, ce_rd(ce, CE_DR_WR_IDX), ce_rd(ce, CE_DR_RD_IDX));
  CE_LOG("CE %u: src wm 0x%x dst wm 0x%x", ce_id, ce_rd(ce, CE_SRC_WM), ce_rd(ce, CE_DST_WM));
}

// ---- power collapse and crash dump ---------------------------------------------------------------

int CE_lowpower_cb(uint32_t event, void* arg) {
  switch (event) {
    case CE_LOWPOWER_EVENT_SAVE:
      return ce_css_save();
    case CE_LOWPOWER_EVENT_RESTORE:
      return ce_css_restore();
    default:
      return CE_LOWPOWER_UNKNOWN_EVENT;
  }
}

void CE_crash_cb(void) {
  if (g_ce_crash_buf1) {
    uint32_t off = 0;
    for (const ce_dump_range& r : k_ce_dump1) off += ce_dump_range_into(g_ce_crash_buf1 + off, r);
  }
  uint32_t v0, v1;
  if (!ce_wrapper_up(&v0, &v1) || !g_ce_crash_buf2) return;
  uint32_t off = 0;
  for (const ce_dump_range& r : k_ce_dump2) off += ce_dump_range_into(g_ce_crash_buf2 + off, r);
  for (uint32_t i = 0; i < CE_DEBUG_WORDS; ++i) {
    ce_reg_write(CE_WRAPPER_INDEX_SEL, i);
    g_ce_debug_words[i] = ce_reg_read(CE_WRAPPER_INDEX_DATA);
  }
  g_ce_crash_words[0] = ce_reg_read(CE_CRASH_WORD0);
  g_ce_crash_words[1] = ce_reg_read(CE_CRASH_WORD1);
}
