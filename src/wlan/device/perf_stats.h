// Interval statistics: the host measures an interval of firmware activity.
// A start command resets the enabled statistics records and takes a
// snapshot of five traffic counters; a stop command computes the
// differences and reports them with the enabled records in WMI event
// 0x1d008. Records are enabled one by one and carry an interval value.
#pragma once
#include <stdint.h>

enum : uint32_t {
  PERF_STATS_RECORDS = 39,
  PERF_STATS_RECORD_WORDS = 16,
  PERF_STATS_REPORT_MAX = 32,       // records in one report
  PERF_STATS_EVENT_ENTRIES = 8,     // entries in one event (36 + 40 x 8 fits a pooled event)
  PERF_STATS_INTERVAL_DEFAULT = 30,
  PERF_STATS_COUNTERS = 5,
  PERF_STATS_HDR_BYTES = 36,
  PERF_STATS_ENTRY_BYTES = 40,
};

struct perf_stats_record {
  uint32_t w[PERF_STATS_RECORD_WORDS];  // 0 enabled, 1-11 and 13-15 counting, 12 interval
};
struct perf_stats_snapshot {
  uint64_t start_us;                    // after a stop: the elapsed time
  uint32_t sums[PERF_STATS_COUNTERS];   // after a stop: the differences
  uint32_t running;
};
extern perf_stats_record perf_stats_records[PERF_STATS_RECORDS];
extern perf_stats_snapshot perf_stats_snap;

// Clears the records' enabled flags, sets their interval to 30 and registers
// the four commands (the lower MAC's attach calls it).
void perf_stats_init(void);
// Handler of commands 0x10001 to 0x10004 (other ids are ignored).
void perf_stats_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void perf_stats_start(void);
void perf_stats_stop(void);
// Sends the report; returns the number of events sent (0 when no buffer).
uint32_t perf_stats_report(void);
