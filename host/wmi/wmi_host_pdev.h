// The host's end of the device-wide (pdev) WMI commands and events and of
// the thermal commands, written from the protocol: builders of the commands
// the host driver sends and parsers of the events that answer them. Every
// parser checks the event against its descriptor (wmi_host.h) and the counts
// the event announces against what it carries; nullopt when it does not
// follow them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// ---- command builders ------------------------------------------------------------
// 0x4002: the channel; the info word carries the phy mode in bits 0-5 and
// the DFS flag in bit 10 (info_extra adds raw bits, for example a phy mode
// above 63 or bits the firmware ignores). The two register-information words
// are passed as they are.
struct PdevChannel {
  uint32_t mhz = 0, center1 = 0, center2 = 0;
  uint32_t phy_mode = 0;
  bool dfs = false;
  uint32_t info_extra = 0;
  uint32_t reg_info1 = 0, reg_info2 = 0;
};
std::vector<uint8_t> build_pdev_set_channel(const PdevChannel& c);
std::vector<uint8_t> build_pdev_set_param(uint32_t pdev_id, uint32_t param, uint32_t value);      // 0x4003
// 0x4017: `data_len` is the length the command announces (by default the data's).
std::vector<uint8_t> build_pdev_fips(uint32_t pdev_id, uint32_t mode, const std::vector<uint8_t>& key,
                                     const std::vector<uint8_t>& data, std::optional<uint32_t> data_len = {});
// 0x401d: {MHz, group} per channel; `announced` defaults to the list's size.
std::vector<uint8_t> build_pdev_set_pcl(uint32_t pdev_id, const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                        std::optional<uint32_t> announced = {});
std::vector<uint8_t> build_pdev_set_hw_mode(uint32_t pdev_id, uint32_t index);                   // 0x401e
// 0x401f: the dual-MAC configuration, the scan-configuration word and the
// firmware-mode word (bit 31 DBS capable, 29 DBS allowed, 28 and 27 the
// concurrency choices); answered by event 0x4012.
std::vector<uint8_t> build_pdev_set_mac_config(uint32_t pdev_id, uint32_t scan_cfg, uint32_t fw_mode_cfg);
std::vector<uint8_t> build_pdev_set_antenna_mode(uint32_t pdev_id, uint32_t value);              // 0x4020
// Power debug (0x4022): tag 0x20F {two unread words, argument count}, then the
// argument words; `count` defaults to the words given.
std::vector<uint8_t> build_pdev_power_debug(const std::vector<uint32_t>& args, std::optional<uint32_t> count = {});
// 0x402e: one 148-byte record per PMK-cache entry (the firmware's host
// format): PMK and PMKID with their lengths, the BSSID, the SSID, the cache
// identifier, the lookup flags (bit 0 by BSSID, bit 1 by SSID and cache
// identifier) and the operation flags (bit 0 add, bit 1 delete). The lengths
// are the vectors' unless given (a host may send any word).
struct PmkRecord {
  std::vector<uint8_t> pmk, pmkid, ssid;
  std::array<uint8_t, 6> bssid = {};
  uint16_t cache_id = 0;
  uint32_t lookup = 1;
  uint32_t op = 1;
  std::optional<uint32_t> pmk_len, pmkid_len, ssid_len;
};
constexpr uint32_t kPmkRecordBytes = 148;
std::vector<uint8_t> encode_pmk_record(const PmkRecord& r);
// Operation 1 flushes the cache; `announced` defaults to the records' count.
std::vector<uint8_t> build_pdev_update_pmk_cache(uint32_t vdev, uint32_t op, const std::vector<PmkRecord>& recs,
                                                 std::optional<uint32_t> announced = {});
// 0x402f: the blob of the next connection, 4 head bytes (an IPv4 address for
// the FILS HLP check) then the payload; the length is the blob's unless given.
std::vector<uint8_t> build_pdev_set_ie_blob(uint32_t vdev, uint32_t value, const std::vector<uint8_t>& blob,
                                            std::optional<uint32_t> blob_len = {});
// 0x4031: one record per rule; the variable data is laid out from the
// records in order (OUI, data, data mask, MAC, MAC mask, capability count,
// capability) unless `data_override` is given.
struct OuiRule {
  std::vector<uint8_t> oui, data, data_mask, mac;
  uint8_t mac_mask = 0;
  std::vector<uint8_t> cap;
};
std::vector<uint8_t> build_pdev_vendor_oui(uint32_t action, uint32_t capacity, const std::vector<OuiRule>& rules,
                                           std::optional<uint32_t> announced = {});
// 0x4037: the rogue-AP list (type 1) with the detection switch; each entry
// is a TLV header word and the BSSID as two words (two zero bytes after it
// unless `pad` says otherwise).
struct RapEntry {
  std::array<uint8_t, 6> bssid{};
  uint16_t pad = 0;
};
std::vector<uint8_t> build_pdev_set_rap_config(uint32_t pdev_id, uint32_t type, uint32_t enabled,
                                               const std::vector<RapEntry>& entries);
std::vector<uint8_t> build_pdev_suspend(uint32_t pdev_id, uint32_t option);                      // 0x11001
std::vector<uint8_t> build_pdev_resume(uint32_t pdev_id);                                        // 0x11002
std::vector<uint8_t> build_thermal_window(int32_t lower, int32_t upper, uint32_t enable);        // 0x1d00a
std::vector<uint8_t> build_pdev_timer(uint32_t seconds);                                         // 0x1d00b
// 0x1d010: the MAC's receive hash configuration, 16 words in the MAC's order
// (four control words, first select word, ten Toeplitz key words, second
// select word).
std::vector<uint8_t> build_pdev_rx_hash(const std::array<uint32_t, 16>& cfg);
std::vector<uint8_t> build_pdev_host_time_base(uint32_t flag, uint64_t base_ms);                 // 0x1d014
std::vector<uint8_t> build_thermal_mitigation(uint32_t pdev_id, uint32_t enable, uint32_t period_ms,
                                              uint32_t off_percent);                             // 0x1d017
// 0x1d01d: the noise-immunity levels of the channels `mhz` (the firmware
// answers at most 30 of them).
std::vector<uint8_t> build_pdev_get_ani_level(uint32_t pdev_id, const std::vector<uint32_t>& mhz);
// 0x1d019: the board-data power of one rate {phy mode, mcs, streams, CTL
// mode bit, bandwidth 1-3, reserved bit}; answered by event 0x1d01d.
std::vector<uint8_t> build_pdev_get_rate_power(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t ctl_mode,
                                               uint32_t bandwidth, uint32_t reserved);

// ---- event parsers ------------------------------------------------------------------
struct FipsResult {  // 0x400a
  uint32_t pdev_id, status, bytes;
  std::vector<uint8_t> data;
};
std::optional<FipsResult> parse_pdev_fips(const Event& e);
struct PdevStatus {  // 0x400e
  uint32_t mac_plus1;
};
std::optional<PdevStatus> parse_pdev_status(const Event& e);
struct HwModeResp {  // 0x4010
  uint32_t status, index;
  std::vector<std::pair<uint32_t, uint32_t>> vdevs;  // {pdev id, vdev id}
};
std::optional<HwModeResp> parse_pdev_hw_mode_resp(const Event& e);
struct MacConfigResp {  // 0x4012
  uint32_t status;
};
std::optional<MacConfigResp> parse_pdev_mac_config_resp(const Event& e);
struct PdevCounters {  // 0x4014
  uint32_t times[3];
  std::vector<std::array<uint32_t, 10>> per_mac;
};
std::optional<PdevCounters> parse_pdev_counters(const Event& e);
std::optional<int32_t> parse_thermal_temperature(const Event& e);  // 0x1d00c
std::optional<uint32_t> parse_pdev_timer(const Event& e);          // 0x1d00e
std::optional<uint32_t> parse_pdev_resume(const Event& e);         // 0x11001: the pdev id
struct AniLevel {  // one channel of 0x1d020
  uint32_t mhz, level;
};
std::optional<std::vector<AniLevel>> parse_pdev_ani_level(const Event& e);  // 0x1d020
struct RatePower {  // 0x1d01d
  uint32_t mode, power;  // the command's first word; the power (255: no such rate)
};
std::optional<RatePower> parse_pdev_rate_power(const Event& e);

}  // namespace wmi_host
