// The host's end of the scan commands (0x3001 to 0x3008) and of the scan
// event (0x3001) and the per-channel statistics event (0x4002).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// 0x3001. Counts default to the lists' sizes; `announced_*` override them.
struct StartScan {
  uint32_t scan_id = 0xa001;
  uint32_t requester_id = 1;
  uint32_t vdev_id = 0;
  uint32_t priority = 0;
  uint32_t notify = 0xffffffff;   // every event type
  uint32_t dwell_active = 50, dwell_passive = 110, min_rest = 0, max_rest = 0, repeat_probe = 0;
  uint32_t probe_spacing = 0, idle_time = 0, max_scan_time = 10000, probe_delay = 0;
  uint32_t flags = 0, burst = 0, probe_count = 0, ext_flags = 0, dwell_2g = 0;
  std::array<uint8_t, 6> rand_addr{}, rand_mask{};
  std::array<uint8_t, 32> allowed_ie{};
  std::vector<uint32_t> channels;
  std::vector<std::string> ssids;
  std::vector<std::array<uint8_t, 6>> bssids;
  std::vector<uint8_t> ies;
  std::vector<std::array<uint8_t, 4>> vendor_ouis;  // OUI and type as in a vendor element
  std::optional<uint32_t> announced_chans, announced_ssids, announced_bssids, announced_ie_len, announced_ouis;
};
std::vector<uint8_t> build_start_scan(const StartScan& s);
// 0x3002: match kind in bits 31-24 of `match` (0 scan id, 1 vdev, 2 host scans of the vdev, 4 all).
std::vector<uint8_t> build_stop_scan(uint32_t scan_id, uint32_t match, uint32_t vdev_id);
// 0x3003: the frequencies with their info words (bits 0-5 PHY mode, 7
// passive, 10 DFS, 11 HT, 12 VHT, 19 NAN not allowed), centre frequencies
// (0: the frequency itself) and regulatory words; flags bit 0 append, bit 1
// the maximum bandwidth from byte 2 of the second regulatory word.
// `announced` overrides the channel count.
struct ScanChan {
  uint32_t mhz;
  uint32_t info = 0;
  uint32_t cf1 = 0, cf2 = 0;
  uint32_t reg1 = 0, reg2 = 0;
};
std::vector<uint8_t> build_scan_chan_list(const std::vector<ScanChan>& chans, uint32_t flags = 0,
                                          std::optional<uint32_t> announced = {});
// 0x3004: a WMI vdev type and rows of five values; `announced` the row count.
std::vector<uint8_t> build_scan_prio_table(uint32_t vdev_type, const std::vector<std::array<uint32_t, 5>>& rows,
                                           std::optional<uint32_t> announced = {});
// 0x3006.
std::vector<uint8_t> build_scan_prob_req_oui(uint32_t oui, uint32_t vdev_id, uint32_t flags,
                                             const std::array<uint8_t, 32>& allowed_ie,
                                             const std::vector<std::array<uint8_t, 4>>& ouis,
                                             std::optional<uint32_t> announced = {});
// 0x3007: the enable value and, when given, one entry {mode code (c: mode
// c - 1, 0: none), smoothing weight, fourth value, third value}.
std::vector<uint8_t> build_scan_adaptive_dwell(uint32_t enable,
                                               std::optional<std::array<uint32_t, 4>> entry = {});
// 0x3008: the requester alternation, entries {requester module, count A,
// count B}; `announced` overrides the entry count of the fixed part.
std::vector<uint8_t> build_scan_dbs_scan(const std::vector<std::array<uint32_t, 3>>& entries,
                                         std::optional<uint32_t> announced = {});

// Event 0x3001.
struct ScanEvent {
  uint32_t type, reason, freq, requester, scan_id, vdev_id, value;
};
std::optional<ScanEvent> parse_scan_event(const Event& e);
// Event 0x4002: words 1 to 14 of the record.
struct ChanInfo {
  uint32_t w[15];
};
std::optional<ChanInfo> parse_chan_info(const Event& e);

}  // namespace wmi_host
