// Host end of the vdev keepalive, element, monitor, report and spectral
// commands: builders of 0x5012 (TSF action), 0x5013 (set element, with its
// byte array), 0x5023 (coexistence state), 0x1c005 (keepalive, with the
// address record), 0x1d006 and 0x1d007 (keepalive interval set and get),
// 0x1d00f (RSSI monitor) and 0x15001 (spectral configuration); parsers of
// the TSF report 0x5005, the keepalive interval 0x1d00b and the RSSI
// crossing 0x1d014.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

std::vector<uint8_t> build_vdev_tsf_action(uint32_t vdev, uint32_t action);  // 0x5012
// 0x5013: element id, the length word (`len_override` when set, else the
// byte count), band; `bytes` go in the byte array.
std::vector<uint8_t> build_vdev_set_ie(uint32_t vdev, uint32_t id, const std::vector<uint8_t>& bytes, uint32_t band,
                                       uint32_t len_override = ~0u);
std::vector<uint8_t> build_vdev_mwscoex_state(uint32_t vdev, uint32_t kind);  // 0x5023
// 0x1c005: method, interval (s); with `with_addrs`, the record {two IPv4
// addresses, a MAC address}.
std::vector<uint8_t> build_vdev_keepalive(uint32_t vdev, uint32_t method, uint32_t interval, bool with_addrs = false,
                                          const uint8_t ipv4[8] = nullptr, const uint8_t mac[6] = nullptr);
std::vector<uint8_t> build_vdev_set_keepalive_interval(uint32_t vdev, uint32_t interval);  // 0x1d006
std::vector<uint8_t> build_vdev_get_keepalive(uint32_t vdev);                               // 0x1d007
// 0x1d00f: flags (bit 0 low, bit 3 high), low and high thresholds (dBm).
std::vector<uint8_t> build_vdev_rssi_monitor(uint32_t vdev, uint32_t flags, int32_t low, int32_t high);
// 0x15001: the eighteen parameters p2 to p19.
std::vector<uint8_t> build_vdev_spectral_config(uint32_t vdev, const std::vector<uint32_t>& p2_to_p19);

struct VdevTsfReport {
  uint32_t vdev_id;
  uint64_t tsf, time_us;
};
std::optional<VdevTsfReport> parse_vdev_tsf_report(const Event& e);  // 0x5005
struct VdevKeepalive {
  uint32_t vdev_id, interval;
};
std::optional<VdevKeepalive> parse_vdev_keepalive(const Event& e);  // 0x1d00b
struct VdevRssiCrossing {
  uint32_t vdev_id, event, rssi;
  uint8_t bssid[6];
};
std::optional<VdevRssiCrossing> parse_vdev_rssi_crossing(const Event& e);  // 0x1d014

}  // namespace wmi_host
