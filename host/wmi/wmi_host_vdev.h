// Host end of the vdev commands and events: builders of the lifecycle
// commands (create 0x5001 with the host's type numbers, start 0x5003 and
// restart 0x5004 with their 28-byte channel, up 0x5005, stop 0x5006, down
// 0x5007, delete 0x5002, set parameter 0x5008) and of any other vdev
// command from its fixed words; parsers of the start response 0x5001
// (success and refusal), the stopped event 0x5002 and the delete response
// 0x5006.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// Host vdev types.
enum HostVdevType : uint32_t { kVdevAp = 1, kVdevSta = 2, kVdevIbss = 3, kVdevMonitor = 4, kVdevNan = 5, kVdevNdi = 7 };

// The host's phy modes of a channel's info word (bits 0-5) for the
// legacy bands: 11a on 5 GHz, 11g on 2.4 GHz.
enum HostPhyMode : uint32_t { kPhyMode11a = 0, kPhyMode11g = 1 };
// The legacy mode a host driver gives a channel of `mhz`.
inline uint32_t host_legacy_phy_mode(uint32_t mhz) { return mhz < 3000 ? kPhyMode11g : kPhyMode11a; }

// A channel as the start carries it.
struct VdevChannel {
  uint32_t mhz = 2412;
  uint32_t band_center1 = 2412;
  uint32_t band_center2 = 0;
  uint32_t info = 0;          // bits 0-5 phy mode, 10 radar, 14/15 HT40 +/-
  uint32_t reg1 = 0, reg2 = 0;
};
struct VdevStart {
  uint32_t requestor = 0;
  uint32_t beacon_interval = 100;
  uint32_t flags = 0;
  std::string ssid;
  uint32_t ssid_len_override = ~0u;  // sent instead of ssid.size() when set
  uint32_t hw_ack_disabled = 0;
  uint32_t pref_rx = 1, pref_tx = 1;
  VdevChannel chan;
  bool with_channel = true;
};

std::vector<uint8_t> build_vdev_create(uint32_t vdev, uint32_t host_type, uint32_t subtype, const uint8_t mac[6]);
std::vector<uint8_t> build_vdev_delete(uint32_t vdev);
std::vector<uint8_t> build_vdev_start(uint32_t vdev, const VdevStart& s, bool restart = false);
std::vector<uint8_t> build_vdev_up(uint32_t vdev, uint32_t aid, const uint8_t bssid[6]);
std::vector<uint8_t> build_vdev_stop(uint32_t vdev);
std::vector<uint8_t> build_vdev_down(uint32_t vdev);
std::vector<uint8_t> build_vdev_set_param(uint32_t vdev, uint32_t param, uint32_t value);
// Any vdev command: its fixed structure holds the vdev id and then `words`.
std::vector<uint8_t> build_vdev_cmd(uint32_t cmd_id, uint32_t vdev, const std::vector<uint32_t>& words = {});
// The radio and traffic configuration commands.
struct WmmAc {
  uint32_t cwmin = 15, cwmax = 1023, aifs = 3, txop = 0, acm = 0, noack = 0;
};
// 0x500d: the four categories, each behind a header word of its own.
std::vector<uint8_t> build_vdev_wmm_params(uint32_t vdev, const WmmAc (&ac)[4]);
// 0x500b and 0x500c: the category and, for an add, its two stream values.
std::vector<uint8_t> build_vdev_addts(uint32_t vdev, uint32_t ac, uint32_t a, uint32_t b);
std::vector<uint8_t> build_vdev_delts(uint32_t vdev, uint32_t ac);
// 0x5019: transmit and receive sizes, flags (bits 0-1 category, 2 A-MSDU,
// 3 no transmit change, 5 the category is valid).
std::vector<uint8_t> build_vdev_aggr_size(uint32_t vdev, uint32_t tx, uint32_t rx, uint32_t flags);
// 0x5020: category, direction, value.
std::vector<uint8_t> build_vdev_ac_limit(uint32_t vdev, uint32_t ac, uint32_t dir, uint32_t value);
// 0x501f: flags (bit 0 enable), longest off-channel time, rest time.
std::vector<uint8_t> build_vdev_limit_offchan(uint32_t vdev, uint32_t flags, uint32_t max_time, uint32_t rest);
// 0x501b: set (op non-zero) or restore a temporary address on the MAC of `mhz`.
std::vector<uint8_t> build_vdev_set_restore_mac(uint32_t vdev, uint32_t op, const uint8_t mac[6], uint32_t mhz);
// 0x501c: the operation (1 set, 0 clear) and, unless left out, the flag
// record {bits, A, B, C} (tag 0x2ca).
std::vector<uint8_t> build_vdev_wal_flags(uint32_t vdev, uint32_t op, bool with_record, uint32_t bits = 0,
                                          uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
// The fixed-structure tag of a vdev command (0 when the id is not one).
uint32_t vdev_cmd_tag(uint32_t cmd_id);

struct VdevStartResp {
  uint32_t vdev_id, requestor, resp_type, status;
  uint32_t chain_mask, cfg_word, mac_id, tx_streams, rx_streams, max_tx_power_half;
  bool refused() const { return status == 0xffffffffu; }
};
// 0x5001: both forms (status 0 with the vdev's values, 0xFFFFFFFF with the rest 0).
std::optional<VdevStartResp> parse_vdev_start_resp(const Event& e);
// 0x5002 and 0x5006: the vdev id.
std::optional<uint32_t> parse_vdev_stopped(const Event& e);
std::optional<uint32_t> parse_vdev_delete_resp(const Event& e);
// 0x5008, the answer to a temporary-address set: vdev id and whether it was added.
struct VdevMacAddrResp {
  uint32_t vdev_id, added;
};
std::optional<VdevMacAddrResp> parse_vdev_mac_addr_resp(const Event& e);
// 0x4005, a firmware notice: its type and two arguments (tag 0xe6, five
// words, the last two zero).
struct FwNotify {
  uint32_t type, arg1, arg2;
};
std::optional<FwNotify> parse_fw_notify(const Event& e);
// One line per vdev event ("" for other events).
std::string describe_vdev(const Event& e);

}  // namespace wmi_host
