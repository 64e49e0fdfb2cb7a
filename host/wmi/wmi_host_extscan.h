// The host's end of extended scan: commands 0x2c001 to 0x2c00a and events
// 0x2c001 (status), 0x2c002 (operation), 0x2c004 (cached results), 0x2c005
// (significant change), 0x2c006 and 0x2c008 (hotlists), 0x2c007 (capabilities).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

using Mac = std::array<uint8_t, 6>;

struct XbkBucket {
  uint32_t id = 0, report_flags = 0, fwd_flags = 0, result_flags = 1, band = 0;
  uint32_t period_ms = 10000, max_period_ms = 0, exponent = 0, steps = 0;
  std::vector<uint32_t> channels;
  std::optional<uint32_t> announced_chans;
};
struct XbkStart {
  uint32_t request_id = 1, requester_id = 2, vdev_id = 0, table_id = 3, base_ms = 10000;
  uint32_t cfg_flags = 0, report_flags = 0, priority = 1, max_results = 32, threshold_pct = 50;
  uint32_t dwell_active = 40, dwell_passive = 110, min_rest = 0, max_rest = 0, repeat_probe = 0, probe_spacing = 0;
  uint32_t idle = 0, max_scan_ms = 4000, probe_delay = 0, scan_ctrl = 0, burst = 0, report_n = 1;
  std::vector<std::string> ssids;
  std::vector<Mac> bssids;
  std::vector<XbkBucket> buckets;
  std::optional<uint32_t> announced_buckets, announced_ssids, announced_bssids;
};
std::vector<uint8_t> build_extscan_start(const XbkStart& s);
std::vector<uint8_t> build_extscan_stop(uint32_t request_id, uint32_t requester_id, uint32_t vdev_id, uint32_t table_id);
struct XbkHotlistBssid {
  Mac bssid;
  int32_t rssi_thresh;
};
// 0x2c004: mode 1 set, 2 clear.
std::vector<uint8_t> build_extscan_bssid_hotlist(uint32_t request_id, uint32_t mode, uint32_t total, uint32_t first,
                                                 uint32_t lost_threshold, const std::vector<XbkHotlistBssid>& e,
                                                 std::optional<uint32_t> announced = {});
struct XbkHotlistSsid {
  std::string ssid;
  uint32_t band;
  int32_t low, high;
};
std::vector<uint8_t> build_extscan_ssid_hotlist(uint32_t request_id, uint32_t mode, uint32_t total, uint32_t first,
                                                uint32_t lost_threshold, const std::vector<XbkHotlistSsid>& e);
struct XbkChangeEntry {
  Mac bssid;
  uint32_t mhz;
  int32_t high, low;
};
// 0x2c003.
std::vector<uint8_t> build_extscan_change(uint32_t request_id, uint32_t mode, uint32_t bound2, uint32_t n,
                                          uint32_t lost_threshold, uint32_t min_changed, uint32_t total, uint32_t first,
                                          const std::vector<XbkChangeEntry>& e);
std::vector<uint8_t> build_extscan_get_cached(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t flags);
std::vector<uint8_t> build_extscan_get_change(uint32_t w1, uint32_t w2, uint32_t w3);
// 0x2c007: accepted and ignored by the firmware (its three arrays empty).
std::vector<uint8_t> build_extscan_ignored(uint32_t request_id);
std::vector<uint8_t> build_extscan_get_caps(uint32_t request_id, uint32_t requester_id);
std::vector<uint8_t> build_extscan_motion(uint32_t vdev_id, uint32_t enable, uint32_t divisor);

struct XbkStatus {
  uint32_t request_id, requester_id, cmd_id, status, flags, last;
};
std::optional<XbkStatus> parse_extscan_status(const Event& e);
struct XbkOperation {
  uint32_t request_id, requester_id, vdev_id, type, table_id;
  std::vector<uint32_t> buckets;
};
std::optional<XbkOperation> parse_extscan_operation(const Event& e);
struct XbkBss {
  Mac bssid;
  std::string ssid;
  uint32_t mhz, time_ms, flags;
  int32_t rssi;           // cached results: the sighting's RSSI
  uint32_t cycle, bucket_mask;
};
struct XbkCached {
  uint32_t total, first;
  std::vector<XbkBss> bss;
};
std::optional<XbkCached> parse_extscan_cached(const Event& e);
// 0x2c006 / 0x2c008: the one descriptor (flags 1 found, 0 lost).
std::optional<XbkBss> parse_extscan_hotlist(const Event& e);
struct XbkChange {
  uint32_t changed, count, first;
  struct Entry {
    Mac bssid;
    uint32_t mhz, avg, flags, nsamples;
    std::vector<uint8_t> samples;
  };
  std::vector<Entry> entries;
};
std::optional<XbkChange> parse_extscan_change(const Event& e);

}  // namespace wmi_host
