// Debug log: the firmware's packed trace to the host.
//
// Every module writes compact records (a call-site id, a level, a module and
// up to nine 32-bit arguments) with wlan_log_write, from any thread. Records
// fill a ring of 40 buffers of 375 words; space is reserved with a
// compare-and-swap on the buffer's used count, so writing takes no lock. A
// full buffer is closed and waits until the host side asks for it (or until
// more than 23 wait); it is then handed, on "WLAN RT" through thread message
// 38, to the WMI service, which sends it as event 0x1d011 and calls
// wlan_log_send_complete when the send is done. The log lock is taken only to
// switch, hand off and recycle buffers.
//
// Buffer layout (32-bit little-endian words; the host sees words 3 onward):
//   0-4    reserved for the WMI event framing written at hand-off
//   5      0
//   6      4
//   7      0x331e06a8 (firmware build version)
//   8      0
//   9      0x00010008
//   10-11  base time (tick counter when the buffer was started), low, high
//   12-374 records
// Record: word 0 = 0x07000000 | bits 32-55 of the tick delta to the base
// time, word 1 = its low 32 bits, word 2 = (id << 13) | 0xf800 |
// (level << 8) | (argument count << 2), then the arguments.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"

enum : uint32_t {
  WLAN_LOG_NUM_BUFS = 40,
  WLAN_LOG_BUF_WORDS = 375,
  WLAN_LOG_BUF_BYTES = WLAN_LOG_BUF_WORDS * 4,
  WLAN_LOG_RESERVED_WORDS = 5,       // words 0-4, for the WMI framing
  WLAN_LOG_HDR_FIRST_WORD = 5,       // first word of the fixed log header
  WLAN_LOG_BASE_TIME_WORD = 10,      // words 10 (low) and 11 (high)
  WLAN_LOG_INITIAL_USED = 12,        // reserved and header words of an empty buffer
  WLAN_LOG_REC_HDR_WORDS = 3,
  WLAN_LOG_MAX_ARGS = 9,
  WLAN_LOG_MODULES = 115,
  WLAN_LOG_LEVEL_TABLE_BYTES = 60,   // 15 words of eight 4-bit thresholds
  WLAN_LOG_INIT_THRESHOLD = 1,
  WLAN_LOG_LEVEL_ALWAYS = 6,         // levels from 6 up bypass the thresholds
  WLAN_LOG_MAX_WAITING = 39,
  WLAN_LOG_BACKLOG_LIMIT = 23,       // more waiting buffers than this are sent unasked
  WLAN_LOG_FW_BUILD_VERSION = 0x331e06a8,
  WLAN_LOG_HDR_WORD6 = 4,
  WLAN_LOG_HDR_WORD9 = 0x00010008,
  WLAN_LOG_REC_WORD0_MARK = 0x07000000,
  WLAN_LOG_REC_WORD2_MARK = 0xf800,
  WLAN_LOG_MSG_SEND = 38,            // thread message of the hand-off on "WLAN RT"
};

// Fields of the control word (second argument of wlan_log_write).
constexpr wlan_field32 WLAN_LOG_CTL_NARGS = {0, 4};
constexpr wlan_field32 WLAN_LOG_CTL_LEVEL = {4, 5};
constexpr wlan_field32 WLAN_LOG_CTL_MODULE = {9, 7};
constexpr uint32_t wlan_log_ctl(uint32_t module, uint32_t level, uint32_t nargs) {
  return WLAN_LOG_CTL_MODULE.make(module) | WLAN_LOG_CTL_LEVEL.make(level) | WLAN_LOG_CTL_NARGS.make(nargs);
}

// Hand-off reasons of wlan_log_send_to_host.
enum : uint32_t {
  WLAN_LOG_REASON_STATUS = 0,     // host device command: firmware status event instead
  WLAN_LOG_REASON_BACKLOG = 5,
  WLAN_LOG_REASON_VDEV_1 = 0x1001,
  WLAN_LOG_REASON_VDEV_3 = 0x1003,
};

// One descriptor per buffer. The counters touched by writers on several
// threads (used, drops, writers, send_deferred) are changed atomically. Each
// descriptor fills one 64-byte cache line of its own: writers on different
// threads touch only the current one, and finding it is a shift.
struct alignas(64) wlan_log_buf {
  uint32_t* data;           // the 375-word buffer
  volatile uint32_t used;   // words in use, reserved and header words included
  uint32_t initial;         // used of an empty buffer (12)
  uint32_t pending;         // 1 while the host side owns the buffer
  uint32_t ready;           // 1 when closed and waiting to be sent
  uint32_t drops;           // reservations refused in this buffer
  uint32_t records;         // records written (advisory, not atomic)
  uint32_t reason;          // reason of the request that sent the buffer
  uint32_t hdr_words;       // reserved words in front of the log header (5)
  uint64_t base_time;
  uint32_t writers;         // writers between reservation and the end of their record
  uint32_t send_deferred;   // hand-off waiting for the writers to finish
};

// Called by the WMI service when the event that carried the buffer is done.
typedef void (*wlan_log_release_cb)(wlan_log_buf* buf);
// The WMI service's sender of event 0x1d011 (`_wmi_dbglog_send_event`): frames
// words 3 and 4 (array header, `word`) and sends the buffer from word 3 on;
// `bytes` counts the buffer from word 0 on.
typedef void (*wlan_log_send_hook)(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word);
// The WMI service's firmware status event (`_wmi_fw_status_event` with no record).
typedef void (*wlan_log_status_hook)(uint32_t status);

// What the debug log needs of the WMI service, registered by the WMI service
// (wlan_log_wmi_register) before it initialises the log. The WMI service also
// registers the 0x1d003 command table (dbglog_dispatch_WMI_cmd).
struct wlan_log_wmi_ops {
  wlan_log_send_hook send_event;
  wlan_log_status_hook status_event;
};
extern const wlan_log_wmi_ops* g_wlan_log_wmi_ops;

// Hands a closed buffer to the WMI service. Nothing registered: false, the
// caller completes the buffer itself (its contents are lost).
inline bool wlan_log_wmi_send_event(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word) {
  const wlan_log_wmi_ops* o = g_wlan_log_wmi_ops;
  if (!o || !o->send_event) return false;
  o->send_event(release, buf, bytes, word);
  return true;
}
// The firmware status event. Nothing registered: nothing is sent.
inline void wlan_log_wmi_status_event(uint32_t status) {
  const wlan_log_wmi_ops* o = g_wlan_log_wmi_ops;
  if (o && o->status_event) o->status_event(status);
}

// Module thresholds: module m's threshold is bits 4(m % 8)..+3 of word m / 8.
struct wlan_log_levels {
  uint32_t module_count;
  uint32_t* table;
};

struct wlan_log_state {
  uint8_t host_enable;       // set by the host control service
  uint8_t initialised;
  wlan_log_buf bufs[WLAN_LOG_NUM_BUFS];
  cmnos_rmutex_t lock;
  volatile uint32_t current;  // the buffer being filled
  uint32_t enabled;
  uint32_t hdr_words;
  uint32_t switches;
  uint32_t sends;
  uint32_t host_reporting;
  uint32_t send_index;        // the buffer last handed to the host
  uint32_t waiting;           // closed buffers not yet sent (at most 39)
  uint32_t last_switch_ms;
  // The writer's gate: &bufs[current] while the host-enable byte, the
  // initialised byte and the enabled word are all set, else null. Kept by
  // whoever changes one of them or moves the index (the setters below, the
  // initialisation and the switch, under the lock), so that the writer tests
  // the three and reaches the current descriptor with one load, and re-checks
  // it with one compare.
  wlan_log_buf* current_buf;
};

// Threshold setting: kind 1 sets one module's threshold (module < 115) to
// level & 0xf, or every module's with module 0xffff.
struct wlan_log_level_setting {
  uint32_t kind;
  uint16_t module;
  uint16_t level;
};
enum : uint32_t { WLAN_LOG_SETTING_MODULE_LEVEL = 1 };
enum : uint16_t { WLAN_LOG_ALL_MODULES = 0xffff };

extern wlan_log_state g_wlan_log;
extern wlan_log_levels g_wlan_log_levels;

// Registers the WMI service's operations (kept, not copied, and across
// wlan_log_init); null clears them.
void wlan_log_wmi_register(const wlan_log_wmi_ops* ops);
// Builds the log: thresholds (all 1), 40 buffers from arena 1, the lock. On a
// failed buffer allocation it logs and leaves the log off.
void wlan_log_init(void);

// ---- the record writer -------------------------------------------------------
//
// wlan_log_write checks at its call site whether the record is wanted (the
// control word is usually a constant there) and, when the control word asks
// for exactly the arguments given, writes the record there in one pass: it
// counts itself in the current buffer's writers, checks that the buffer is
// open, still current and has room, reads the tick counter, reserves the
// words with a compare-and-swap on the used count, fills them and leaves.
// Every other case (a full or closed buffer, a lost race, another argument
// count) goes on out of line in wlan_log_write_args or wlan_log_record_slow.

// Record word 2: the id, the level and the argument count.
constexpr wlan_field32 WLAN_LOG_REC_ID = {13, 16};
constexpr wlan_field32 WLAN_LOG_REC_LEVEL = {8, 3};
constexpr wlan_field32 WLAN_LOG_REC_NARGS = {2, 4};
constexpr wlan_field64 WLAN_LOG_REC_DELTA_HI = {32, 24};
constexpr uint32_t wlan_log_rec_word2(uint32_t id, uint32_t level, uint32_t nargs) {
  return WLAN_LOG_REC_ID.make(id) | WLAN_LOG_REC_WORD2_MARK | WLAN_LOG_REC_LEVEL.make(level) |
         WLAN_LOG_REC_NARGS.make(nargs);
}

// A record of min(control & 0xf, 9) argument words, the first `passed` of
// them from `args`, the rest 0, written by the full path.
void wlan_log_write_args(uint32_t id, uint32_t control, const uint32_t* args, uint32_t passed);
// The full path after a first pass in `d` that did not reserve: leaves `d`
// and writes the record (word 2 made, `n` argument words from `args`).
void wlan_log_record_slow(wlan_log_buf* d, uint32_t word2, const uint32_t* args, uint32_t n);
// Posts the hand-off of `d` again: its last writer left after the hand-off
// was put off.
void wlan_log_post_deferred(wlan_log_buf* d);

// A word of the log state that the writer only tests, read as a plain load
// so that the compiler tests it in memory (one instruction instead of a load
// and a test). Every such word is aligned and written whole by its setter,
// and the writer's reservation and leaving are atomic read-modify-writes,
// which keep these reads from moving across them.
// These reads pair with the setters' atomic stores as relaxed atomic loads.
// On this machine a relaxed load of an aligned word is the plain load, but
// the compilers do not fold an atomic load into the test that uses it (two
// instructions more per record, over the record's budget): the plain form is
// kept where nothing checks the pairing, and ThreadSanitizer builds, which
// check it, read through the atomic load.
#if defined(__SANITIZE_THREAD__)
#define WLAN_LOG_PEEK_ATOMIC 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WLAN_LOG_PEEK_ATOMIC 1
#endif
#endif
template <typename T>
[[gnu::always_inline]] inline T wlan_log_peek_word(const volatile T* p) {
#ifdef WLAN_LOG_PEEK_ATOMIC
  return __atomic_load_n(p, __ATOMIC_RELAXED);
#else
  T v;
  __builtin_memcpy(&v, const_cast<const T*>(p), sizeof v);
  return v;
#endif
}
[[gnu::always_inline]] inline uint32_t wlan_log_peek32(const volatile uint32_t* p) { return wlan_log_peek_word(p); }
[[gnu::always_inline]] inline uint32_t wlan_log_peek32(const uint32_t* p) { return wlan_log_peek_word(p); }
[[gnu::always_inline]] inline wlan_log_buf* wlan_log_peek_buf(wlan_log_buf* const* p) { return wlan_log_peek_word(p); }

// The level part of the filter: the record's level is 6 or more or not below
// its module's threshold (ids past the table have none). Whenever the gate
// is open the table exists and has WLAN_LOG_MODULES entries.
[[gnu::always_inline]] inline bool wlan_log_level_passes(uint32_t control) {
  const uint32_t level = WLAN_LOG_CTL_LEVEL.get(control);
  if (level >= WLAN_LOG_LEVEL_ALWAYS) return true;
  const uint32_t module = WLAN_LOG_CTL_MODULE.get(control);
  if (module >= WLAN_LOG_MODULES) return true;
  const uint32_t w = wlan_log_peek32(&g_wlan_log_levels.table[module / 8]);
  const uint32_t shift = 4 * (module % 8);
  // For a level of the form 2^k - 1 (0, 1, 3: most call sites) "threshold
  // <= level" is "no threshold bit above the level's", a test of the word.
  if (__builtin_constant_p(level) && (level & (level + 1)) == 0) return (w & ((0xfu & ~level) << shift)) == 0;
  return ((w >> shift) & 0xf) <= level;
}

// One word of a record: little-endian, as buffer words travel to the host,
// and one plain store each (the compiler would otherwise gather the words of
// a record in vector registers first, which takes more instructions than it
// saves).
[[gnu::always_inline]] inline void wlan_log_put_word(uint32_t* w, uint32_t v) {
  uint32_t le;
  wlan_put_le32(&le, v);
  __atomic_store_n(w, le, __ATOMIC_RELAXED);
}

// A writer leaves a buffer when its record is complete (or refused). The
// last writer to leave a buffer whose hand-off was put off posts the
// hand-off again.
// (The hand-off sets send_deferred before it reads the writer count, and a
// writer leaves before it reads send_deferred: one of the two sees the
// other. The exchange decides which one posts.)
[[gnu::always_inline]] inline void wlan_log_writer_leave(wlan_log_buf* d) {
  if (__atomic_sub_fetch(&d->writers, 1, __ATOMIC_SEQ_CST) == 0 && wlan_log_peek32(&d->send_deferred) != 0 &&
      __atomic_exchange_n(&d->send_deferred, 0, __ATOMIC_SEQ_CST) != 0)
    wlan_log_post_deferred(d);
}

// Writes one record with min(control & 0xf, 9) arguments: the given ones
// (at most nine), then zeros. Returns at once unless the host enabled the log
// and it is initialised and enabled; drops records of level 5 or less below
// their module's threshold.
template <typename... A>
[[gnu::always_inline]] inline void wlan_log_write(uint32_t id, uint32_t control, A... args) {
  constexpr uint32_t n = sizeof...(A);
  static_assert(n <= WLAN_LOG_MAX_ARGS, "a record has at most nine arguments");
  wlan_log_state* s = &g_wlan_log;
  // Null unless the host enabled the log and it is initialised and enabled.
  wlan_log_buf* d = __atomic_load_n(&s->current_buf, __ATOMIC_SEQ_CST);
  if (!d) return;
  if (!wlan_log_level_passes(control)) return;
  if (WLAN_LOG_CTL_NARGS.get(control) != n) {
    if constexpr (n == 0) {
      wlan_log_write_args(id, control, nullptr, 0);
    } else {
      const uint32_t v[] = {static_cast<uint32_t>(args)...};
      wlan_log_write_args(id, control, v, n);
    }
    return;
  }
  constexpr uint32_t size = n + WLAN_LOG_REC_HDR_WORDS;
  const uint32_t word2 = wlan_log_rec_word2(id, WLAN_LOG_CTL_LEVEL.get(control), n);
  __atomic_add_fetch(&d->writers, 1, __ATOMIC_SEQ_CST);
  uint32_t used = __atomic_load_n(&d->used, __ATOMIC_SEQ_CST);
  if (used + size <= WLAN_LOG_BUF_WORDS && !wlan_log_peek32(&d->ready) && wlan_log_peek_buf(&s->current_buf) == d)
      [[likely]] {
    // After the look: the buffer's base time was written before it became
    // current, so the delta is never negative.
    const uint32_t old = used;
    const uint64_t base = d->base_time;
    const uint64_t delta = cmnos_timetick_raw() - base;
    if (__atomic_compare_exchange_n(&d->used, &used, old + size, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        [[likely]] {
      uint32_t* w = d->data + old;
      wlan_log_put_word(&w[0], WLAN_LOG_REC_WORD0_MARK | (uint32_t)WLAN_LOG_REC_DELTA_HI.get(delta));
      wlan_log_put_word(&w[1], (uint32_t)delta);
      wlan_log_put_word(&w[2], word2);
      uint32_t i = WLAN_LOG_REC_HDR_WORDS;
      (wlan_log_put_word(&w[i++], static_cast<uint32_t>(args)), ...);
      __atomic_add_fetch(&d->records, 1, __ATOMIC_RELAXED);  // advisory
      wlan_log_writer_leave(d);
      return;
    }
  }
  if constexpr (n == 0) {
    wlan_log_record_slow(d, word2, nullptr, 0);
  } else {
    const uint32_t v[] = {static_cast<uint32_t>(args)...};
    wlan_log_record_slow(d, word2, v, n);
  }
}

void wlan_log_set_module_level(const wlan_log_level_setting* setting);
// The module's current threshold (0 for an id outside the table).
uint32_t wlan_log_get_module_level(uint32_t module);
// Asks for the oldest closed buffer to go to the host; reason 0 sends the
// firmware status event with status 0 instead.
void wlan_log_send_to_host(uint32_t reason);
// Handler of thread message 38 on "WLAN RT": value = drop count, p1 = the
// descriptor's reason field, p2 = the descriptor.
void wlan_log_send_msg_hdlr(void* arg, uint32_t msg_id, uint64_t value, void* p1, void* p2);
void wlan_log_send_complete(wlan_log_buf* buf);
// Asserts unless every buffer has memory (takes the log lock).
void wlan_log_check_bufferPtr(void);
// Sends one buffer when more than 23 wait, automatic sending is on and no
// diagnostic hold is active.
void wlan_log_send_backlog(void);
// Switches of the host control service, the ready event and the shutdown.
void wlan_log_set_host_enable(uint8_t on);
void wlan_log_set_host_reporting(uint32_t on);
void wlan_log_set_enabled(uint32_t on);
