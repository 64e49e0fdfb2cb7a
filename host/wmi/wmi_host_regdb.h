// The host's end of the regulatory commands and the rules event, written
// from the protocol: set current country (0x3a001: pdev id, two characters),
// set initial country (0x3a004: pdev id, code type, value) and the rules
// event 0x3a001 (one per MAC), whose rule count words are checked against
// its rule array.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// pdev 0: every MAC, else MAC + 1; `country` two characters.
std::vector<uint8_t> build_set_current_country(uint32_t pdev, const char* country);
// Code type 0 two characters (given in `value`'s first two bytes), 1 a
// numeric country code, 2 a regulatory domain pair id.
std::vector<uint8_t> build_set_init_country(uint32_t pdev, uint32_t code_type, uint32_t value);
inline uint32_t country_word(const char* c) { return (uint8_t)c[0] | (uint32_t)(uint8_t)c[1] << 8; }

struct RegRule {
  uint32_t start_mhz, end_mhz, max_bw_mhz, max_power, attr, flags;
};
struct RegRules {
  uint32_t status, mac;
  std::string country;          // the two reported characters (NULs kept)
  uint32_t phy_count, code, pair, b1_5g, flags, b2_2g, bw_2g, b2_5g, bw_5g, n_2g, n_5g;
  std::vector<RegRule> rules;   // 2.4 GHz rules first
};
// nullopt when the event is not 0x3a001, the host refused it, or its two
// counts disagree with the rules it carries.
std::optional<RegRules> parse_reg_rules(const Event& e, std::string* why = nullptr);

// The 11d country scan offload: start (0x3a002: vdev id, period in ms) and
// stop (0x3a003: vdev id).
std::vector<uint8_t> build_11d_scan_start(uint32_t vdev_id, uint32_t period_ms);
std::vector<uint8_t> build_11d_scan_stop(uint32_t vdev_id);
// The two characters of a new-country event 0x3a002, or nullopt for another
// event or one whose last two bytes are not zero.
std::optional<std::string> parse_11d_new_country(const Event& e);

}  // namespace wmi_host

namespace wmi_host {
// The radar and phy-error filter commands carry no TLV: 0xa001 radar
// detection on, 0xa002 off, 0xa003 phy-error filter on, 0xa004 off.
inline std::vector<uint8_t> build_dfs_cmd(uint32_t id) { return build_cmd(id, {}); }
}  // namespace wmi_host
