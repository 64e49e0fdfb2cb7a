// The low-power client of the scan-result relay: WMI commands 0x2b001 (relay
// mode), 0x2b002 (an own scan) and 0x2b003 (stop), and the decoding of the
// relay's messages 0x102b001 (results) and 0x102b002 (status) as they leave
// the firmware (WMI header first). Layouts are written here from the
// message formats, independently of the firmware's tables.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace host::wls {

std::vector<uint8_t> build_lpi_relay(uint32_t enable, uint32_t mask);
struct LpiScan {
  uint32_t scan_id = 0xa100, requester_id = 7, vdev_id = 0, mask = 0, priority = 0;
  uint32_t dwell_active = 40, dwell_passive = 110, max_scan_time = 5000, flags = 0;
  std::vector<uint32_t> channels;
  uint32_t ssids = 0, bssids = 0, ie_len = 0;  // entries sent and announced
  std::optional<uint32_t> announced_chans;
};
std::vector<uint8_t> build_lpi_scan(const LpiScan& s);
std::vector<uint8_t> build_lpi_stop(uint32_t scan_id, uint32_t requester_id, uint32_t vdev_id);

struct LpiResults {
  uint32_t request_id = 0, mask = 0;
  std::vector<uint32_t> channels;
  // Each record split into its fields, in bit order: {bit, bytes}.
  std::vector<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> records;
  const std::vector<uint8_t>* field(size_t rec, uint32_t bit) const;
  uint32_t word(size_t rec, uint32_t bit, uint32_t i = 0) const;  // 0 when absent
};
struct LpiStatus {
  uint32_t status = 0, request_id = 0;
};
// `msg`: the WMI header word, then the payload. Null when the message is not
// one of the relay's or is malformed.
std::optional<LpiResults> parse_lpi_results(const std::vector<uint8_t>& msg);
std::optional<LpiStatus> parse_lpi_status(const std::vector<uint8_t>& msg);

}  // namespace host::wls
