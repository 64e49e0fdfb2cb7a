// Statistics records: named, always-on traces of (key, value) events.
//
// Each record is one block from arena 3: the record, then (8-byte aligned)
// the ring arrays of timestamps, keys and values, then the summaries. The
// ring keeps at most its size minus one events; in overwrite mode (set by
// stats_config) a new event pushes out the oldest, otherwise an event that
// finds the ring full is dropped from it. Summaries (count, min, max, moving
// average, sum, sum of squares) are kept per small index, such as a signal
// bit or an interrupt line. Records are never freed; they are linked at the
// head of one process-wide list so a crash dump finds them.
#include "os/cmnos_stats.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("cmnos_stats");

namespace {
enum : uint32_t {
  STATS_PUBLISH_PACED = STATS_PUBLISH_PACED_FLAG,  // publish flags bit 0: pace publishes by the period
  STATS_PUBLISH_WALK = 0x2,         // publish flags bit 1: walk the ring when publishing
  STATS_PUBLISH_FLAGS_INIT = 0x5,
  STATS_PUBLISH_COUNT_INIT = 6,
  STATS_PUBLISH_PERIOD_MS = 10000,
  STATS_MIN_RING = 2,
};

uintptr_t align8(uintptr_t v) { return (v + 7) & ~(uintptr_t)7; }

constexpr uint64_t STATS_TICKS_PER_MS = TIMER_TICKS_PER_SEC / 1000;
constexpr uint64_t STATS_PACE_MS_LIMIT = 1ull << 32;  // the pacing reads the time in 32-bit milliseconds

// The first tick count at which an event may find the pacing due: one
// millisecond past the period after the last publish (`last_ms`), no later
// than where the 32-bit milliseconds wrap.
void set_pace_quiet(stats_rec* rec, uint64_t last_ms) {
  uint64_t ms = last_ms + rec->publish_period_ms + 1;
  if (ms > STATS_PACE_MS_LIMIT) ms = STATS_PACE_MS_LIMIT;
  __atomic_store_n(&rec->pace_quiet_ticks, ms * STATS_TICKS_PER_MS, __ATOMIC_RELAXED);
}
}  // namespace

WLAN_BSS static stats_rec* stats_head;

stats_rec* stats_create(uint32_t ring_size, uint32_t key_range, uint32_t summary_count, const char* name) {
  bool has_ring = ring_size >= STATS_MIN_RING;
  // Sized in 64 bits; a request that does not fit an allocation fails.
  uint64_t bytes = align8(sizeof(stats_rec));
  if (has_ring) bytes += (uint64_t)ring_size * (sizeof(uint64_t) + sizeof(uint64_t)) + align8((uint64_t)ring_size * 4);
  bytes += (uint64_t)summary_count * sizeof(stats_summary);
  if (bytes > 0xffffffffull) return nullptr;
  uintptr_t block = (uintptr_t)cmnos_allocram_base(CMNOS_ALLOCRAM_NO_ASSERT | CMNOS_ARENA_GENERAL, (uint32_t)bytes);
  if (!block) return nullptr;

  stats_rec* rec = (stats_rec*)block;
  uintptr_t p = block + align8(sizeof(stats_rec));
  rec->name = name;
  rec->summary_count = summary_count;
  rec->publish_flags = STATS_PUBLISH_FLAGS_INIT;
  rec->publish_remaining = STATS_PUBLISH_COUNT_INIT;
  rec->publish_period_ms = STATS_PUBLISH_PERIOD_MS;
  rec->publish_last_ms = 0;
  // Never published: only a first event from the first millisecond on has
  // the pacing to change (it stores its time).
  rec->pace_quiet_ticks = STATS_TICKS_PER_MS;
  rec->ring_size = ring_size;
  if (has_ring) {
    rec->timestamps = (uint64_t*)p;
    p += (uintptr_t)ring_size * sizeof(uint64_t);
    rec->values = (uint64_t*)p;
    p += (uintptr_t)ring_size * sizeof(uint64_t);
    rec->keys = (uint32_t*)p;
    p += align8((uintptr_t)ring_size * 4);
  } else {
    rec->ring_flags |= STATS_RING_NONE;
  }
  // Histogram mode is never switched on: the key range is only recorded.
  rec->hist_range = key_range;
  rec->summary_flags = STATS_SUMMARY_RING_ONLY;
  rec->avg_weight = STATS_AVG_WEIGHT;
  rec->summaries = summary_count ? (stats_summary*)p : nullptr;
  for (uint32_t i = 0; i < summary_count; ++i) rec->summaries[i].count = 0;
  cmnos_rmutex_init(&rec->lock);

  stats_rec* old = __atomic_load_n(&stats_head, __ATOMIC_ACQUIRE);
  do {
    rec->next = old;
  } while (!__atomic_compare_exchange_n(&stats_head, &old, rec, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
  return rec;
}

void stats_config(stats_rec* rec) {
  A_ASSERT(rec != nullptr);
  rec->ring_flags |= STATS_RING_OVERWRITE;
  rec->avg_weight = STATS_AVG_WEIGHT;
  rec->summary_flags &= ~STATS_SUMMARY_RING_ONLY;
}

void stats_publish(stats_rec* rec) {
  A_ASSERT(rec != nullptr);
  // Publishing would walk the ring from the read to the write index when
  // publish flag bit 1 is set; nothing sets it and there is no output
  // channel for it, so a publish has no effect beyond its pacing.
  (void)STATS_PUBLISH_WALK;
}

namespace {
// Publish pacing once the period has passed (out of line: at most once in ten
// seconds of firmware time, and never after the sixth publish).
[[gnu::noinline]] void pace_publish(stats_rec* rec, uint64_t now) {
  __atomic_store_n(&rec->publish_last_ms, now, __ATOMIC_RELAXED);
  set_pace_quiet(rec, now);
  if (rec->publish_remaining) rec->publish_remaining -= 1;
  if (rec->publish_remaining == 0) {
    __atomic_store_n(&rec->publish_flags, rec->publish_flags & ~STATS_PUBLISH_PACED, __ATOMIC_RELAXED);
    __atomic_store_n(&rec->pace_quiet_ticks, ~0ull, __ATOMIC_RELAXED);
  }
  stats_publish(rec);
}

// Part of stats_record (and of stats_record_mutex, which records through it):
// a bad index asserts under that name.
[[gnu::always_inline]] inline void add_summary(stats_rec* rec, uint32_t index, uint64_t value) {
  if (__builtin_expect(index >= rec->summary_count, 0)) cmnos_assert(cmnos_assert_file_, "stats_record", __LINE__);
  stats_summary_add(&rec->summaries[index], value);
}

// One event, written in one pass by both entry points: the common case (a
// ring, pacing with nothing due) is a handful of loads and stores; a due
// publish and the summaries go out of line.
[[gnu::always_inline]] inline void record_event(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value) {
  // One read of the tick counter for the pacing and the event's time stamp.
  const uint64_t ticks = cmnos_timetick_raw();
  // Before the quiet bound the pacing has nothing to change (stats_pacing_idle).
  const bool pacing_quiet = ticks < __atomic_load_n(&rec->pace_quiet_ticks, __ATOMIC_RELAXED);
  const uint32_t publish_flags = rec->publish_flags;
  if (!pacing_quiet && (publish_flags & STATS_PUBLISH_PACED)) {
    const uint64_t now = (uint32_t)cmnos_timetick_to_ms(ticks);  // as cmnos_get_time_ms gives it
    const uint64_t last = rec->publish_last_ms;
    if (last == 0) {
      if (now != 0) {
        __atomic_store_n(&rec->publish_last_ms, now, __ATOMIC_RELAXED);
        set_pace_quiet(rec, now);
      }
    } else if (now - last > rec->publish_period_ms) [[unlikely]] {
      pace_publish(rec, now);
    }
  }

  const bool entered = stats_ring_put(rec, key, value, ticks);
  if (rec->summary_count == 0 || (!entered && (rec->summary_flags & STATS_SUMMARY_RING_ONLY))) return;
  add_summary(rec, index, value);
}
}  // namespace

void stats_record(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value) {
  A_ASSERT(rec != nullptr);
  record_event(rec, key, index, value);
}

void stats_record_mutex_locked(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value) {
  if (__builtin_expect(rec == nullptr, 0)) cmnos_assert(cmnos_assert_file_, "stats_record_mutex", __LINE__);
  if (__builtin_expect(!cmnos_rmutex_lock_nowait(&rec->lock), 0)) cmnos_rmutex_lock(&rec->lock);
  record_event(rec, key, index, value);
  if (__builtin_expect(cmnos_rmutex_unlock_held_nowake(&rec->lock), 0)) cmnos_rmutex_wake(&rec->lock);
}

stats_rec* stats_list_head(void) { return __atomic_load_n(&stats_head, __ATOMIC_ACQUIRE); }

void stats_time_switch(stats_time_pair* obj, uint32_t state) {
  A_ASSERT(obj != nullptr && state < 2);
  if (obj->start_us[state] == 0) return;
  uint64_t now = cmnos_get_time_us64();
  obj->total_ms[state] += (now - obj->start_us[state]) / 1000;
  obj->start_us[state] = 0;
  obj->start_us[state ^ 1] = now;
}
