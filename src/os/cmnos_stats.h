// Statistics records: named traces of (key, value) events with per-index
// summaries, kept in memory for crash dumps ("DSR durations", "ISR durations",
// "thread messages", "timers").
#pragma once
#include <stdint.h>
#include "os/cmnos_allocram.h"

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
void stats_record_mutex(stats_rec* rec, uint32_t key, uint32_t index, uint64_t value);
void stats_publish(stats_rec* rec);
stats_rec* stats_list_head(void);

// Caller-owned pair of time accumulators (state 0 and 1).
struct stats_time_pair {
  uint64_t start_us[2];
  uint64_t total_ms[2];
};
void stats_time_switch(stats_time_pair* obj, uint32_t state);
