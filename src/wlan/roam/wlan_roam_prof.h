// Roaming's profiling rings: cycle-counter stamps of roam phases, kept for
// a debugger or a crash dump to read. See wlan_roam_prof.cpp.
#pragma once
#include <stdint.h>

enum : uint32_t {
  WLAN_ROAM_PROF_START_RING = 16,       // marks of kind 0
  WLAN_ROAM_PROF_RING = 64,             // marks of kind 1, handoff records, scan events
  WLAN_ROAM_PROF_KIND_START = 0,
  WLAN_ROAM_PROF_KIND_MARK = 1,
};
struct wlan_roam_prof_rec {
  uint64_t cycles;                      // 0 while the profiling switch is off
  uint32_t arg;                         // the scan event's type; 0 for the other rings
};
struct wlan_roam_prof_ring16 {
  wlan_roam_prof_rec rec[WLAN_ROAM_PROF_START_RING];
  uint32_t idx;                         // the next record
};
struct wlan_roam_prof_ring64 {
  wlan_roam_prof_rec rec[WLAN_ROAM_PROF_RING];
  uint32_t idx;
};
// The device's rings and its profiling switch.
struct wlan_roam_prof_state {
  uint32_t enabled;
  wlan_roam_prof_ring16 start;          // kind 0
  wlan_roam_prof_ring64 mark;           // kind 1
  wlan_roam_prof_ring64 ho;             // one record per roam event to the host
  wlan_roam_prof_ring64 scan;           // the roam requester's scan events
};
extern wlan_roam_prof_state g_wlan_roam_prof;

// The device-wide profiling switch (off at start): while it is off the
// rings still move on, with cleared records.
void wlan_roam_prof_enable(uint32_t on);
// A mark of `kind` (0: the 16-entry ring, 1: the 64-entry ring; any other
// kind is logged and dropped).
void wlan_roam_prof_start_record(uint32_t kind);
// The next handoff timing record (each roam event to the host).
void wlan_roam_prof_next_ho_record(void);
// A scan event of the roam requester: event types 4, 8 and 256 (the
// channel changes) leave the ring alone.
void wlan_roam_prof_scan_event(uint32_t type);
