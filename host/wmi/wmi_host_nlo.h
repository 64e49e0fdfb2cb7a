// The host's end of the network-list offload: commands 0x18001 (the list
// and its schedule) and 0x18004 (motion-aided intervals), events 0x18001
// (a listed network was seen) and 0x18002 (a scan of the list ended).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// One network (the 76-byte entry); a value without its valid flag is sent as 0.
struct NloNetwork {
  NloNetwork(std::string s, bool valid = true, std::optional<uint32_t> c = {}, std::optional<uint32_t> a = {},
             std::optional<uint32_t> f = {}, std::optional<int32_t> r = {})
      : ssid(std::move(s)), ssid_valid(valid), cipher(c), auth(a), flags(f), rssi_thresh(r) {}
  std::string ssid;
  bool ssid_valid;
  std::optional<uint32_t> cipher, auth, flags;
  std::optional<int32_t> rssi_thresh;
  std::optional<uint32_t> announced_ssid_len;
};
struct NloConfig {
  uint32_t flags = 2;            // bit 0 stop, 1 start, 6, 7 ePNO, 8 passive, 13 connected, 21-23 dwell mode
  uint32_t vdev_id = 0;
  uint32_t max_cycles = 0, dwell_active = 0, dwell_passive = 0, bundle = 0, min_rest = 0, max_rest = 0;
  uint32_t multiplier = 0, fast_ms = 0, slow_ms = 0, delay_ms = 0;
  std::array<uint8_t, 6> spoof{}, mask{};
  std::array<uint8_t, 32> ie_bitmap{};
  std::vector<NloNetwork> networks;
  std::vector<uint32_t> channels;
  // Channel prediction {enable, top-k, stationary threshold, full-scan period ms}.
  std::optional<std::array<uint32_t, 4>> prediction;
  std::vector<uint32_t> vendor_ouis;           // OUI words
  int32_t rel_rssi = 0;
  std::vector<std::pair<uint32_t, int32_t>> band_rssi;  // {type, value}
  std::optional<uint32_t> announced_networks, announced_channels, announced_ouis;
};
std::vector<uint8_t> build_nlo_config(const NloConfig& c);
std::vector<uint8_t> build_nlo_mawc(uint32_t vdev_id, uint32_t enable, uint32_t growth, uint32_t init_ms,
                                    uint32_t max_ms);
// Events 0x18001 and 0x18002: the vdev id.
std::optional<uint32_t> parse_nlo_event(const Event& e);

}  // namespace wmi_host
