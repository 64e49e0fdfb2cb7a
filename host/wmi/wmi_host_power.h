// The host's end of the power-management and latency commands, written from
// the protocol.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// 0x3c001: the latency the host wants for a vdev (level 0 to 3, two 16-bit
// values, flags); the fixed structure is 32 bytes with its header.
std::vector<uint8_t> build_wlm_config(uint32_t vdev, uint32_t level, uint32_t value1, uint32_t value2,
                                      uint32_t flags);

// 0x9001: station power save of a vdev on (mode non-zero) or off.
std::vector<uint8_t> build_sta_powersave_mode(uint32_t vdev, uint32_t mode);
// 0x9002: a station power-save parameter by its host id (0 to 11).
std::vector<uint8_t> build_sta_powersave_param(uint32_t vdev, uint32_t param, uint32_t value);
// 0x1c004: U-APSD auto-trigger intervals (ms) per access category. The
// fixed part names `count` entries (the number given, by default); the
// array carries the entries given.
struct UapsdAutoTrigger {
  uint32_t ac = 0;
  uint32_t user_priority = 0;
  uint32_t service_interval = 0, suspend_interval = 0, delay_interval = 0;
};
std::vector<uint8_t> build_sta_uapsd_auto_trig(uint32_t vdev, const std::vector<UapsdAutoTrigger>& entries,
                                               int64_t count = -1);

// 0x22001: the SMPS mode the host forces on a vdev's channel (0 automatic,
// 1 disabled, 2 static, 3 dynamic).
std::vector<uint8_t> build_smps_force_mode(uint32_t vdev, uint32_t mode);
// 0x22002: an SMPS parameter (0-2 the RSSI thresholds high, middle, low;
// 3, 4 the DTIM thresholds high, low; 5 the DTIM single-chain control).
std::vector<uint8_t> build_smps_param(uint32_t vdev, uint32_t param, uint32_t value);

// TWT (group 0x3e). Enable: pdev id 0 every MAC, 1-2 one MAC; statistics
// period in ms, 0 selects host-driven mode.
std::vector<uint8_t> build_twt_enable(uint32_t pdev_id, uint32_t stats_period_ms);
std::vector<uint8_t> build_twt_disable(uint32_t pdev_id);
// Add dialog: flags bits 0-2 the setup command, 8 broadcast, 9 trigger,
// 10 unannounced, 11 protection. The peer address is carried as zeros.
struct TwtDialog {
  uint32_t vdev = 0, dialog = 0;
  uint32_t wake_intvl_us = 0, mantissa = 0, wake_dur_us = 0, wake_offset_us = 0, flags = 0;
};
std::vector<uint8_t> build_twt_add_dialog(const TwtDialog& d);
std::vector<uint8_t> build_twt_del_dialog(uint32_t vdev, uint32_t dialog);
std::vector<uint8_t> build_twt_pause_dialog(uint32_t vdev, uint32_t dialog);
std::vector<uint8_t> build_twt_resume_dialog(uint32_t vdev, uint32_t dialog, uint32_t wake_offset_us,
                                             uint32_t next_twt_size);
// The six completion events: pdev id and status (enable, disable), or vdev,
// dialog id and status (the dialog events).
struct TwtComplete {
  uint32_t id = 0;
  uint32_t pdev_or_vdev = 0, dialog = 0, status = 0;
};
std::optional<TwtComplete> parse_twt_complete(const Event& e);

// 0x4020: the rogue access point the station found (one TLV, tag 0x31b,
// 16 bytes: two words, then the BSSID in six bytes and two zero bytes).
struct RapInfo {
  uint32_t word0 = 0, word1 = 0;
  uint8_t bssid[6] = {};
  uint16_t pad = 0;
};
std::optional<RapInfo> parse_rap_info(const Event& e);

}  // namespace wmi_host
