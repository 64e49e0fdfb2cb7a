// Statistics records: named traces of (key, value) events with per-index
// summaries, kept in memory for crash dumps ("DSR durations", "ISR durations",
// "thread messages", "timers").
#pragma once
#include <stdint.h>
#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"

struct stats_summary {
  uint32_t count;
  uint64_t min;
  uint64_t max;
  uint64_t avg;
  uint64_t sum;
  uint64_t sum_sq;
};

struct stats_rec {
  const char* name;
  stats_rec* next;
  uint32_t summary_count;
  cmnos_rmutex_t lock;
  uint32_t publish_flags;
  uint32_t publish_remaining;
  uint32_t publish_period_ms;
  uint64_t publish_last_ms;
  uint32_t ring_flags;
  uint32_t ring_size;
  uint32_t read_idx;
  uint32_t write_idx;
  uint64_t* timestamps;
  uint32_t* keys;
  uint64_t* values;
  uint32_t* hist_counts;
  uint32_t hist_range;
  uint32_t hist_dropped;
  uint32_t summary_flags;
  uint32_t avg_weight;
  stats_summary* summaries;
  // Tick count below which the publish pacing has nothing to change (the
  // last publish time plus the period, in ticks; all ones once the pacing is
  // off): an event before it skips the pacing's arithmetic.
  uint64_t pace_quiet_ticks;
};

enum : uint32_t {
  STATS_RING_OVERWRITE = 0x1,
  STATS_RING_NONE = 0x2,
  STATS_RING_HISTOGRAM = 0x4,
  STATS_SUMMARY_RING_ONLY = 0x1,
};

stats_rec* stats_create(uint32_t ring_size, uint32_t key_range, uint32_t summary_count, const char* name);
void stats_config(stats_rec* rec);
void stats_record(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value);

// ---- the ring ------------------------------------------------------------------
//
// Writers take a ring entry with a compare-and-swap on the write index, so
// that the entries stay whole whether a writer holds the record's lock or
// not; the read index follows (the oldest entry is lost) the same way.

enum : uint32_t { STATS_PUBLISH_PACED_FLAG = 0x1 };

// Adds one event to the ring (nothing for a record without one). Returns
// false when the ring is full and not in overwrite mode.
[[gnu::always_inline]] inline bool stats_ring_put(stats_rec* rec, uint32_t key, uint64_t value, uint64_t ticks) {
  const uint32_t flags = rec->ring_flags;
  const uint32_t size = rec->ring_size;
  uint32_t w = __atomic_load_n(&rec->write_idx, __ATOMIC_RELAXED);
  uint32_t next;
  if (__builtin_expect(flags == STATS_RING_OVERWRITE, 1)) {
    // A ring in overwrite mode and nothing else (every configured trace):
    // an entry is always taken.
    do {
      next = w + 1 == size ? 0 : w + 1;
    } while (!__atomic_compare_exchange_n(&rec->write_idx, &w, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  } else {
    if (flags & STATS_RING_NONE) return true;
    do {
      next = w + 1 == size ? 0 : w + 1;
      if (!(flags & STATS_RING_OVERWRITE) && next == __atomic_load_n(&rec->read_idx, __ATOMIC_RELAXED)) return false;
    } while (!__atomic_compare_exchange_n(&rec->write_idx, &w, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  }
  __atomic_store_n(&rec->keys[w], key, __ATOMIC_RELAXED);
  __atomic_store_n(&rec->values[w], value, __ATOMIC_RELAXED);
  __atomic_store_n(&rec->timestamps[w], ticks, __ATOMIC_RELAXED);
  // The read index moves on when the ring was full (the steady state of an
  // overwrite ring, so no look before the exchange).
  uint32_t r = next;
  __atomic_compare_exchange_n(&rec->read_idx, &r, next + 1 == size ? 0 : next + 1, false, __ATOMIC_RELAXED,
                              __ATOMIC_RELAXED);
  return true;
}

// True when the publish pacing has nothing to change for an event at `ticks`.
[[gnu::always_inline]] inline bool stats_pacing_idle(const stats_rec* rec, uint64_t ticks) {
  if (__builtin_expect(ticks < __atomic_load_n(&rec->pace_quiet_ticks, __ATOMIC_RELAXED), 1)) return true;
  if (!(__atomic_load_n(&rec->publish_flags, __ATOMIC_RELAXED) & STATS_PUBLISH_PACED_FLAG)) return true;
  const uint64_t now = (uint32_t)cmnos_timetick_to_ms(ticks);  // as cmnos_get_time_ms gives it
  const uint64_t last = __atomic_load_n(&rec->publish_last_ms, __ATOMIC_RELAXED);
  if (last == 0) return now == 0;
  return now - last <= __atomic_load_n(&rec->publish_period_ms, __ATOMIC_RELAXED);
}

// stats_record under the record's lock, out of line.
void stats_record_mutex_locked(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value);

// The same as stats_record under the record's lock. A record without
// summaries whose pacing has nothing due (the thread-message trace, on every
// post and read) needs nothing the lock guards beyond its ring entry, and is
// written inline without it.
//
// stats_record_mutex_inline is that inline part alone: it returns false
// (nothing recorded) when the event needs stats_record_mutex_locked; with
// `nocall` also when the clock cannot be read without a call (for hot paths
// that finish out of line).
template <bool nocall = false>
[[gnu::always_inline]] inline bool stats_record_mutex_inline(stats_rec* rec, uint32_t key, uint64_t value) {
  if (__builtin_expect(rec != nullptr && rec->summary_count == 0, 1)) {
    uint64_t ticks;
    if constexpr (nocall) {
      if (__builtin_expect(!cmnos_timetick_raw_nocall(&ticks), 0)) return false;
    } else {
      ticks = cmnos_timetick_raw();
    }
    if constexpr (nocall) {
      // Only the common case inline: nothing due and a ring in overwrite
      // mode alone; the rest is stats_record_mutex_locked's.
      if (ticks >= __atomic_load_n(&rec->pace_quiet_ticks, __ATOMIC_RELAXED) ||
          rec->ring_flags != STATS_RING_OVERWRITE)
        return false;
      stats_ring_put(rec, key, value, ticks);
      return true;
    }
    if (__builtin_expect(stats_pacing_idle(rec, ticks), 1)) {
      stats_ring_put(rec, key, value, ticks);
      return true;
    }
  }
  return false;
}
// One summary's update: count, min, max, moving average (weight 51 of 1024),
// sum, sum of squares; the first value sets them all.
enum : uint32_t { STATS_AVG_WEIGHT = 51, STATS_AVG_SCALE = 1024 };
[[gnu::always_inline]] inline void stats_summary_add(stats_summary* s, uint64_t value) {
  if (s->count == 0) {
    s->min = s->max = s->avg = s->sum = value;
    s->sum_sq = value * value;
  } else {
    if (value < s->min) s->min = value;
    if (value > s->max) s->max = value;
    s->avg = (STATS_AVG_WEIGHT * value + (STATS_AVG_SCALE - STATS_AVG_WEIGHT) * s->avg) / STATS_AVG_SCALE;
    s->sum += value;
    s->sum_sq += value * value;
  }
  s->count += 1;
}

// stats_record_mutex of a record with summaries (a duration record), inline
// in its common case: the lock taken without waiting, the clock read without
// a call, nothing due, a ring in overwrite mode alone and an index in range.
// Returns false with nothing done otherwise (stats_record_mutex_locked then
// records it alike).
[[gnu::always_inline]] inline bool stats_record_summary_inline(stats_rec* rec, uint32_t key, uint32_t index,
                                                               uint64_t value) {
  if (__builtin_expect(index >= rec->summary_count || !cmnos_rmutex_lock_nowait(&rec->lock), 0)) return false;
  uint64_t ticks;
  if (__builtin_expect(!cmnos_timetick_raw_nocall(&ticks) ||
                           ticks >= __atomic_load_n(&rec->pace_quiet_ticks, __ATOMIC_RELAXED) ||
                           rec->ring_flags != STATS_RING_OVERWRITE,
                       0)) {
    cmnos_rmutex_unlock(&rec->lock);
    return false;
  }
  stats_ring_put(rec, key, value, ticks);
  stats_summary_add(&rec->summaries[index], value);
  if (__builtin_expect(cmnos_rmutex_unlock_held_nowake(&rec->lock), 0)) cmnos_rmutex_wake(&rec->lock);
  return true;
}

[[gnu::always_inline]] inline void stats_record_mutex(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value) {
  if (stats_record_mutex_inline(rec, key, value)) return;
  if (rec != nullptr && rec->summary_count != 0 && stats_record_summary_inline(rec, key, index, value)) return;
  stats_record_mutex_locked(rec, key, index, value);
}
void stats_publish(stats_rec* rec);
stats_rec* stats_list_head(void);

// Caller-owned pair of time accumulators (state 0 and 1).
struct stats_time_pair {
  uint64_t start_us[2];
  uint64_t total_ms[2];
};
void stats_time_switch(stats_time_pair* obj, uint32_t state);
