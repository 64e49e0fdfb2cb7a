// Debug log: record writer, buffer switch, hand-off to the host and recycling.
//
// Flow of a buffer: filling (the current buffer) -> ready (closed, waiting) ->
// pending (handed to the WMI service) -> empty (after the send completed) ->
// filling again when the ring comes round to it. Writers reserve their words
// with a compare-and-swap on the current buffer's used count and then fill
// them; the lock is taken only to switch, hand off and recycle. The common
// case of a record is written inline at its call site (wlan_dbglog.h); this
// file has the rest.
//
// A reserved record is written after its reservation, so a buffer could be
// closed and handed off while a writer is still filling its words. Every
// writer therefore counts itself in the buffer's writer count from before
// its reservation until its record is complete; the hand-off sends a buffer
// only when that count is 0, and otherwise leaves it to the last writer to
// post the hand-off again. The switch never restarts a buffer that still has
// a writer in it.
#include "os/wlan_dbglog.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("wlan_dbglog");

WLAN_BSS wlan_log_state g_wlan_log;
WLAN_BSS wlan_log_levels g_wlan_log_levels;
// Kept apart from the log state, which initialisation clears.
WLAN_BSS const wlan_log_wmi_ops* g_wlan_log_wmi_ops;
WLAN_BSS static uint8_t g_wlan_log_lock_made;

namespace {

constexpr uint32_t WLAN_LOG_LEVEL_NIBBLE_BITS = 4;
constexpr uint32_t WLAN_LOG_LEVELS_PER_WORD = 8;
// Record word 0 carries bits 32-55 of the tick delta; word 2 the id, the
// level and the argument count.
constexpr uint32_t WLAN_LOG_CHECK_BUFPTR_LINE = 1113;

inline uint32_t load32(const volatile uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline uint32_t load32(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline void store32(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
inline void store32(volatile uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }

// The 4-bit threshold of a module in its word of the level table.
inline wlan_field32 level_nibble(uint32_t module) {
  return {(uint8_t)(WLAN_LOG_LEVEL_NIBBLE_BITS * (module % WLAN_LOG_LEVELS_PER_WORD)), WLAN_LOG_LEVEL_NIBBLE_BITS};
}

void write_base_time(wlan_log_buf* d, uint64_t now) {
  d->base_time = now;
  wlan_put_le64(&d->data[WLAN_LOG_BASE_TIME_WORD], now);  // low word first
}

uint32_t module_threshold(uint32_t module) {
  const wlan_log_levels* lv = &g_wlan_log_levels;
  // The control word carries 7 module bits; ids past the table have no threshold.
  if (!lv->table || module >= lv->module_count) return 0;
  const uint32_t w = lv->table[module / WLAN_LOG_LEVELS_PER_WORD];
  return level_nibble(module).get(w);
}

void set_threshold(uint32_t module, uint32_t level) {
  uint32_t* w = &g_wlan_log_levels.table[module / WLAN_LOG_LEVELS_PER_WORD];
  const uint32_t v = level_nibble(module).put(*w, level);
  __atomic_store_n(w, v, __ATOMIC_RELAXED);
}

void post_send(cmnos_thread_ctxt* rt, wlan_log_buf* d) {
  cmnos_thread_msg_send_by_any(rt, WLAN_LOG_MSG_SEND, (uint32_t)cmnos_thread_self_id(), load32(&d->drops), &d->reason,
                               d);
}

// The writer's gate (wlan_log_state::current_buf) after a change of the
// host-enable byte, the initialised byte, the enabled word or the index. The
// caller holds the log lock once it exists.
void update_gate(wlan_log_state* s) {
  wlan_log_buf* d = nullptr;
  if (s->host_enable && s->initialised && load32(&s->enabled)) d = &s->bufs[load32(&s->current)];
  __atomic_store_n(&s->current_buf, d, __ATOMIC_SEQ_CST);
}
// The same for a setter on any thread: under the lock when there is one
// (before the first initialisation the log is off and stays off).
void update_gate_locking(wlan_log_state* s) {
  if (!g_wlan_log_lock_made) {
    update_gate(s);
    return;
  }
  cmnos_rmutex_lock(&s->lock);
  update_gate(s);
  cmnos_rmutex_unlock(&s->lock);
}

// A writer counts itself in the buffer before it looks at it and leaves when
// its record is complete (or refused) (wlan_log_writer_leave).
inline void writer_enter(wlan_log_buf* d) { __atomic_add_fetch(&d->writers, 1, __ATOMIC_SEQ_CST); }
inline void writer_leave(wlan_log_buf* d) { wlan_log_writer_leave(d); }

// wlan_log_send_backlog with the count of waiting buffers already read.
void send_backlog_of(uint32_t waiting) {
  const wlan_log_state* s = &g_wlan_log;
  if (!s->initialised || !load32(&s->enabled) || wdiag_buf_mode_hold_active()) return;
  if (waiting > WLAN_LOG_BACKLOG_LIMIT && wlan_dbglog_auto_send()) wlan_log_send_to_host(WLAN_LOG_REASON_BACKLOG);
}

inline void count_drop(wlan_log_buf* d) { __atomic_add_fetch(&d->drops, 1, __ATOMIC_RELAXED); }

// Under the log lock, taken once: the current buffer if it has room for
// `size` words (another writer switched already), else the next buffer
// started afresh, or the full current buffer when the next one is still
// owned by the host (the caller then drops its record and counts it once).
wlan_log_buf* wlan_log_switch_buffer(uint32_t size) {
  wlan_log_state* s = &g_wlan_log;
  cmnos_rmutex_lock(&s->lock);
  // One read of the tick counter: the time of the switch (in milliseconds,
  // as cmnos_get_time_ms gives it) and the base time of a restarted buffer.
  const uint64_t now = cmnos_timetick_raw();
  s->last_switch_ms = (uint32_t)cmnos_timetick_to_ms(now);
  const uint32_t cur = load32(&s->current);
  wlan_log_buf* d = &s->bufs[cur];
  if (load32(&d->used) + size <= WLAN_LOG_BUF_WORDS) {
    cmnos_rmutex_unlock(&s->lock);
    return d;
  }
  const uint32_t next = (cur + 1) % WLAN_LOG_NUM_BUFS;
  wlan_log_buf* n = &s->bufs[next];
  // A buffer with the host, or with a writer still filling a record in it,
  // cannot be restarted.
  if (n->pending || load32(&n->writers) != 0) {
    cmnos_rmutex_unlock(&s->lock);
    return d;
  }
  // Every buffer got its memory when the log was initialised (or the log
  // stayed off) and keeps it; the one restarted here is checked as the
  // assert of wlan_log_check_bufferPtr would.
  if (!n->data) cmnos_assert_fn_line(0, 0, WLAN_LOG_CHECK_BUFPTR_LINE, "wlan_log_check_bufferPtr");
  if (s->waiting < WLAN_LOG_MAX_WAITING) s->waiting += 1;
  write_base_time(n, now);
  store32(&n->ready, 0);
  store32(&n->drops, 0);
  store32(&n->records, 0);
  store32(&n->used, n->initial);
  // The oldest waiting buffer is the one being reused: the host now gets the next.
  if (cur == s->send_index) s->send_index = next;
  store32(&d->ready, 1);
  store32(&s->current, next);
  update_gate(s);
  s->switches += 1;
  const uint32_t waiting = s->waiting;
  cmnos_rmutex_unlock(&s->lock);
  send_backlog_of(waiting);
  return n;
}

}  // namespace

void wlan_log_wmi_register(const wlan_log_wmi_ops* ops) { g_wlan_log_wmi_ops = ops; }

void wlan_log_check_bufferPtr(void) {
  wlan_log_state* s = &g_wlan_log;
  cmnos_rmutex_lock(&s->lock);
  for (uint32_t i = 0; i < WLAN_LOG_NUM_BUFS; ++i)
    if (!s->bufs[i].data) cmnos_assert_fn_line(0, 0, WLAN_LOG_CHECK_BUFPTR_LINE, __func__);
  s->last_switch_ms = cmnos_get_time_ms();
  cmnos_rmutex_unlock(&s->lock);
}

void wlan_log_init(void) {
  wlan_log_levels* lv = &g_wlan_log_levels;
  if (!lv->table) {
    lv->module_count = WLAN_LOG_MODULES;
    lv->table = (uint32_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_LOG_LEVEL_TABLE_BYTES);
  }
  for (uint32_t m = 0; m < WLAN_LOG_MODULES; ++m) set_threshold(m, WLAN_LOG_INIT_THRESHOLD);

  wlan_log_state* s = &g_wlan_log;
  const uint8_t host_enable = s->host_enable;  // owned by the host control service
  // The lock is registered once and survives a second initialisation.
  cmnos_rmutex_t lock = s->lock;
  memset((void*)s, 0, sizeof *s);
  s->host_enable = host_enable;
  if (g_wlan_log_lock_made) s->lock = lock;
  s->hdr_words = WLAN_LOG_RESERVED_WORDS;

  for (uint32_t i = 0; i < WLAN_LOG_NUM_BUFS; ++i) {
    wlan_log_buf* d = &s->bufs[i];
    d->data = (uint32_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, WLAN_LOG_BUF_BYTES);
    if (!d->data) {
      WLAN_MSG(MSG_LEGACY_ERROR, "dbglog: no memory for buffer %u, debug log off", i);
      return;
    }
    memset(d->data, 0, WLAN_LOG_BUF_BYTES);
    wlan_put_le32(&d->data[WLAN_LOG_HDR_FIRST_WORD + 0], 0);
    wlan_put_le32(&d->data[WLAN_LOG_HDR_FIRST_WORD + 1], WLAN_LOG_HDR_WORD6);
    wlan_put_le32(&d->data[WLAN_LOG_HDR_FIRST_WORD + 2], WLAN_LOG_FW_BUILD_VERSION);
    wlan_put_le32(&d->data[WLAN_LOG_HDR_FIRST_WORD + 3], 0);
    wlan_put_le32(&d->data[WLAN_LOG_HDR_FIRST_WORD + 4], WLAN_LOG_HDR_WORD9);
    write_base_time(d, cmnos_timetick_raw());
    d->hdr_words = WLAN_LOG_RESERVED_WORDS;
    d->initial = WLAN_LOG_INITIAL_USED;
    d->used = WLAN_LOG_INITIAL_USED;
  }
  s->current = 1;
  s->send_index = 0;
  s->waiting = 0;
  s->last_switch_ms = cmnos_get_time_ms();
  if (!g_wlan_log_lock_made) {
    cmnos_rmutex_init(&s->lock);
    g_wlan_log_lock_made = 1;
  }
  store32(&s->enabled, 1);
  s->initialised = 1;
  update_gate_locking(s);
  WLAN_MSG(MSG_LEGACY_HIGH, "dbglog: initialised, 40 buffers");
}

namespace {

// Words 0 and 1 of a record: the tick delta to the buffer's base time.
inline void write_rec_time(uint32_t* w, const wlan_log_buf* d, uint64_t now) {
  const uint64_t delta = now - d->base_time;
  // Buffer words travel to the host little-endian.
  wlan_put_le32(&w[0], WLAN_LOG_REC_WORD0_MARK | (uint32_t)WLAN_LOG_REC_DELTA_HI.get(delta));
  wlan_put_le32(&w[1], (uint32_t)delta);
}

// Every case the first pass of wlan_log_write (wlan_dbglog.h) did not take:
// a full buffer to switch, a closed or no longer current buffer, a lost race
// for the reservation. Writes the record (word 2 made, n argument words: the
// first `passed` from `args`, the rest 0) or counts it as a drop.
void write_slow(uint32_t word2, uint32_t n, const uint32_t* args, uint32_t passed) {
  wlan_log_state* s = &g_wlan_log;
  const uint32_t size = n + WLAN_LOG_REC_HDR_WORDS;
  for (;;) {
    const uint32_t cur = load32(&s->current);
    wlan_log_buf* d = &s->bufs[cur];
    if (load32(&d->used) + size > WLAN_LOG_BUF_WORDS) d = wlan_log_switch_buffer(size);
    writer_enter(d);
    const bool closed = load32(&d->ready) != 0;
    if (!closed && d != &s->bufs[load32(&s->current)]) {
      // Emptied and no longer current since we looked: start over.
      writer_leave(d);
      continue;
    }
    const uint32_t old = load32(&d->used);
    if (closed || old + size > WLAN_LOG_BUF_WORDS) {
      count_drop(d);
      writer_leave(d);
      return;
    }
    const uint64_t now = cmnos_timetick_raw();
    if (!tovu_atomic_compare_and_set(&d->used, old, old + size)) {
      writer_leave(d);
      continue;
    }
    uint32_t* w = &d->data[old];
    write_rec_time(w, d, now);
    wlan_put_le32(&w[2], word2);
    w += WLAN_LOG_REC_HDR_WORDS;
    const uint32_t given = passed < n ? passed : n;
    for (uint32_t i = 0; i < given; ++i) wlan_put_le32(&w[i], args[i]);
    for (uint32_t i = given; i < n; ++i) wlan_put_le32(&w[i], 0);
    __atomic_add_fetch(&d->records, 1, __ATOMIC_RELAXED);  // advisory
    writer_leave(d);
    return;
  }
}

}  // namespace

void wlan_log_write_args(uint32_t id, uint32_t control, const uint32_t* args, uint32_t passed) {
  uint32_t n = WLAN_LOG_CTL_NARGS.get(control);
  if (n > WLAN_LOG_MAX_ARGS) n = WLAN_LOG_MAX_ARGS;
  write_slow(wlan_log_rec_word2(id, WLAN_LOG_CTL_LEVEL.get(control), n), n, args, passed);
}

void wlan_log_record_slow(wlan_log_buf* d, uint32_t word2, const uint32_t* args, uint32_t n) {
  writer_leave(d);
  write_slow(word2, n, args, n);
}

void wlan_log_post_deferred(wlan_log_buf* d) { post_send(wlan_thread_get(WLAN_THREAD_RT), d); }

void wlan_log_set_module_level(const wlan_log_level_setting* setting) {
  if (!setting || setting->kind != WLAN_LOG_SETTING_MODULE_LEVEL || !g_wlan_log_levels.table) return;
  if (setting->module == WLAN_LOG_ALL_MODULES) {
    for (uint32_t m = 0; m < WLAN_LOG_MODULES; ++m) set_threshold(m, setting->level);
  } else if (setting->module < WLAN_LOG_MODULES) {
    set_threshold(setting->module, setting->level);
  }
}

uint32_t wlan_log_get_module_level(uint32_t module) { return module_threshold(module); }

void wlan_log_send_to_host(uint32_t reason) {
  wlan_log_state* s = &g_wlan_log;
  if (!s->initialised || !s->host_reporting) return;
  if (reason == WLAN_LOG_REASON_STATUS) {
    wlan_log_wmi_status_event(0);
    return;
  }
  // Before "WLAN RT" runs (early start-up) the full buffers wait for it.
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  if (!rt) return;
  cmnos_rmutex_lock(&s->lock);
  const uint32_t i = (s->send_index + 1) % WLAN_LOG_NUM_BUFS;
  if (i == load32(&s->current)) {
    cmnos_rmutex_unlock(&s->lock);
    return;
  }
  wlan_log_buf* d = &s->bufs[i];
  if (!load32(&d->ready)) {
    cmnos_rmutex_unlock(&s->lock);
    WLAN_MSG(MSG_LEGACY_ERROR, "dbglog: buffer %u not ready for hand-off, reason %#x", i, reason);
    return;
  }
  d->pending = 1;
  s->sends += 1;
  s->send_index = i;
  if (s->waiting) s->waiting -= 1;
  d->reason = reason;
  cmnos_rmutex_unlock(&s->lock);
  post_send(rt, d);
}

void wlan_log_send_msg_hdlr(void* arg, uint32_t msg_id, uint64_t value, void* p1, void* p2) {
  wlan_log_buf* d = (wlan_log_buf*)p2;
  if (!d) return;
  // Put the send off while a writer is still filling a record in the buffer;
  // the last one to finish posts this message again.
  __atomic_store_n(&d->send_deferred, 1, __ATOMIC_SEQ_CST);
  if (load32(&d->writers) != 0) return;
  if (__atomic_exchange_n(&d->send_deferred, 0, __ATOMIC_SEQ_CST) == 0) return;  // a writer re-posted it
  uint32_t bytes = load32(&d->used) * 4;
  if (bytes > WLAN_LOG_BUF_BYTES) bytes = WLAN_LOG_BUF_BYTES;
  if (!wlan_log_wmi_send_event(wlan_log_send_complete, d, bytes, (uint32_t)value)) wlan_log_send_complete(d);
}

void wlan_log_send_complete(wlan_log_buf* d) {
  wlan_log_state* s = &g_wlan_log;
  cmnos_rmutex_lock(&s->lock);
  if (d && d->pending) {
    store32(&d->used, d->initial);
    d->pending = 0;
    store32(&d->ready, 0);
    store32(&d->drops, 0);
    store32(&d->records, 0);
    d->reason = 0;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbglog: unexpected send completion of %p", (uint32_t)(uintptr_t)d);
  }
  cmnos_rmutex_unlock(&s->lock);
  wlan_log_send_backlog();
}

void wlan_log_send_backlog(void) {
  wlan_log_state* s = &g_wlan_log;
  if (!s->initialised || !load32(&s->enabled) || wdiag_buf_mode_hold_active()) return;
  cmnos_rmutex_lock(&s->lock);
  const uint32_t waiting = s->waiting;
  cmnos_rmutex_unlock(&s->lock);
  send_backlog_of(waiting);
}

void wlan_log_set_host_enable(uint8_t on) {
  g_wlan_log.host_enable = on;
  update_gate_locking(&g_wlan_log);
}
void wlan_log_set_host_reporting(uint32_t on) { g_wlan_log.host_reporting = on; }
void wlan_log_set_enabled(uint32_t on) {
  store32(&g_wlan_log.enabled, on);
  update_gate_locking(&g_wlan_log);
}
