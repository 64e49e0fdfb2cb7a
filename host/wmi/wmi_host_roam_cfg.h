// Host end of the roam configuration commands (group 0xb000): builders of
// the AP profile, RSSI thresholds, scan period, RSSI change, channel list,
// filters, trigger-enable and synchronisation-complete commands, from their
// TLV tables. Counts the host writes into fixed words are separate
// arguments, so a test can send a count that differs from its array.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

constexpr uint32_t WMI_ROAM_SCAN_MODE_HOST = 0xb001, WMI_ROAM_SCAN_RSSI_THRESHOLD_HOST = 0xb002,
                   WMI_ROAM_SCAN_PERIOD_HOST = 0xb003, WMI_ROAM_SCAN_RSSI_CHANGE_HOST = 0xb004,
                   WMI_ROAM_AP_PROFILE_HOST = 0xb005, WMI_ROAM_CHAN_LIST_HOST = 0xb006,
                   WMI_ROAM_SYNCH_COMPLETE_HOST = 0xb008, WMI_ROAM_FILTER_HOST = 0xb00b,
                   WMI_ROAM_TRIGGER_REASON_HOST = 0xb017;

struct RoamApProfile {
  uint32_t flags = 0, rssi_margin = 0;
  std::vector<uint8_t> ssid;        // its length is the SSID-length word unless ssid_len_word is set
  int64_t ssid_len_word = -1;
  uint32_t auth = 0, ucast = 0, mcast = 0, mgmt = 0;  // host codes
  uint32_t abs_thresh = 0, bg_margin = 0;
  std::vector<uint32_t> score;      // words 1.. of the score-parameter TLV (the rest 0)
};
// {reason, value} pairs of the two per-trigger lists (score deltas, minimum RSSIs).
using RoamReasonValues = std::vector<std::pair<uint32_t, uint32_t>>;
std::vector<uint8_t> build_roam_ap_profile(uint32_t vdev, const RoamApProfile& p, const RoamReasonValues& deltas = {},
                                           const RoamReasonValues& min_rssi = {});
std::vector<uint8_t> build_roam_rssi_thresh(uint32_t vdev, uint32_t thresh, uint32_t hyst, uint32_t hi_max = 0,
                                            uint32_t hi_delta = 0, uint32_t hi_ub = 0, uint32_t ofs_5g = 0);
// 0xb002 with its optional TLVs (each an array of one structure): the
// 5 GHz preference (nine words), the progressive scan pair, dense roaming
// {RSSI offset, minimum roamable-AP count, traffic-monitor enable, traffic
// threshold in kilobytes per second}, the band-specific thresholds (four
// words) and the data-RSSI check {flags, data RSSI threshold,
// receive-inactivity ms}. A TLV not given is an empty array when a later
// one is given, and left out otherwise.
struct RoamRssiThresh {
  uint32_t thresh = 0, hyst = 0, hi_max = 0, hi_delta = 0, hi_ub = 0, ofs_5g = 0;
  std::optional<std::array<uint32_t, 9>> pref_5g;
  std::optional<std::array<uint32_t, 2>> prog_scan;
  std::optional<std::array<uint32_t, 4>> dense;
  std::optional<std::array<uint32_t, 4>> band;
  std::optional<std::array<uint32_t, 3>> data_rssi;
};
std::vector<uint8_t> build_roam_rssi_thresh(uint32_t vdev, const RoamRssiThresh& t);
// 0xb002 with only the band-specific thresholds (its fifth TLV, words 1-4:
// the 5 GHz value, the bitmap of other requesters whose scans roaming may
// use, the 2.4 GHz offset, the flag word); the optional TLVs before it go empty.
std::vector<uint8_t> build_roam_rssi_thresh_band(uint32_t vdev, uint32_t thresh, uint32_t hyst,
                                                 const std::array<uint32_t, 4>& band);
std::vector<uint8_t> build_roam_scan_period(uint32_t vdev, uint32_t period, uint32_t age, uint32_t inact_ms,
                                            uint32_t inact_count, uint32_t after_inact_ms, uint32_t full_ms);
std::vector<uint8_t> build_roam_rssi_change(uint32_t vdev, uint32_t step, uint32_t hi_interval_ms);
std::vector<uint8_t> build_roam_chan_list(uint32_t vdev, uint32_t type, uint32_t count_word,
                                          const std::vector<uint32_t>& freqs, uint32_t flags = 0);
struct RoamFilter {
  uint32_t op = 0, flags = 0;
  uint32_t block_word = 0, ssid_word = 0, pref_word = 0, reject_word = 0;  // the fixed counts
  std::vector<std::array<uint8_t, 6>> block, pref, reject;
  std::vector<std::vector<uint8_t>> ssids;   // each with its length word (the vector's size unless > 32 given)
  std::vector<uint32_t> ssid_len_words;      // optional: the length word of each SSID entry
  std::vector<uint32_t> pref_values;
  std::vector<uint32_t> reject_delay_ms;
  std::vector<int32_t> reject_rssi_dbm;
  bool tried = false;
  uint32_t tried_words[4] = {};
};
std::vector<uint8_t> build_roam_filter(uint32_t vdev, const RoamFilter& f);
// 0xb001: mode (bit 2 handoff offload), the scan TLV's words 1-41 (41
// words, zero when not given), and the handoff TLV's words 1-22 when
// `ho` is given; `ho_11i` adds an 80-byte 11i structure.
struct RoamScanMode {
  uint32_t mode = 0, min_delay_ms = 0, min_delay_reasons = 0;
  uint32_t options = 0;               // word 3: bit 0 answers with a roam event
  std::vector<uint32_t> scan_words;   // words 1.. of the 168-byte scan TLV
  bool ho = false;
  uint32_t ho_words[22] = {};         // words 1-22 of the 92-byte handoff TLV
  bool ho_11i = false;
  // The element information TLV (word 1 the length, the array's size unless
  // given) and the element bytes.
  bool ie_info = false;
  int64_t ie_len = -1;
  std::vector<uint8_t> ies;
};
std::vector<uint8_t> build_roam_scan_mode(uint32_t vdev, const RoamScanMode& m);
std::vector<uint8_t> build_roam_trigger_reason(uint32_t vdev, uint32_t enable_bitmap);
std::vector<uint8_t> build_roam_synch_complete(uint32_t vdev);
// 0xb00a: flags, scan mode, AP selection mode, roam delay, the channel and
// BSSID arrays; the count words are the arrays' sizes unless given.
constexpr uint32_t WMI_ROAM_INVOKE_HOST = 0xb00a;
struct RoamInvoke {
  uint32_t flags = 0, mode = 0, ap_sel = 0, delay = 0;
  std::vector<uint32_t> chans;
  std::vector<std::array<uint8_t, 6>> bssids;
  int64_t num_chan = -1, num_bssid = -1, num_buf = -1;
  // Scan mode 3: the candidates' frames, each described by its length and
  // padded to 4 bytes in the byte array.
  std::vector<std::vector<uint8_t>> frames;
};
std::vector<uint8_t> build_roam_invoke(uint32_t vdev, const RoamInvoke& c);
// 0xb014: the deauthentication roam trigger on (1) or off (0).
constexpr uint32_t WMI_ROAM_DEAUTH_CONFIG_HOST = 0xb014;
// 0xb013: the BSS-load trigger: period (ms), utilisation threshold (percent),
// 2.4 and 5 GHz RSSI limits (dB above -96 dBm).
constexpr uint32_t WMI_ROAM_BSS_LOAD_CONFIG_HOST = 0xb013;
std::vector<uint8_t> build_roam_bss_load_config(uint32_t vdev, uint32_t period_ms, uint32_t cu_thresh, uint32_t rssi_2g,
                                                uint32_t rssi_5g);
std::vector<uint8_t> build_roam_deauth_config(uint32_t vdev, uint32_t enable);
// 0xb00f: the packet-error-rate trigger. Rates in 100 kbps, PER thresholds
// in percent, the rest in seconds, windows in samples (1-25 doubled, else 50).
constexpr uint32_t WMI_ROAM_PER_CONFIG_HOST = 0xb00f;
struct RoamPerConfig {
  uint8_t enable = 1;
  uint16_t rx_rate1 = 540, tx_rate1 = 540, rx_rate2 = 360, tx_rate2 = 360;
  uint8_t rx_per = 60, tx_per = 60;
  uint32_t rest_s = 12;
  uint8_t rx_win = 25;
  uint16_t tx_win = 25;
  uint32_t option = 0;
};
std::vector<uint8_t> build_roam_per_config(uint32_t vdev, const RoamPerConfig& c);
// 0xb015: the idle trigger: enable, band (0 any, 1 2.4 GHz, 2 5 GHz), RSSI
// spread (dB), minimum RSSI, idle periods (s), traffic limit (packets).
constexpr uint32_t WMI_ROAM_IDLE_CONFIG_HOST = 0xb015;
std::vector<uint8_t> build_roam_idle_config(uint32_t vdev, uint32_t enable, uint32_t band, uint32_t spread,
                                            uint32_t min_rssi, uint32_t periods, uint32_t traffic);
// 0xb018: the host's SAE pre-authentication result for a candidate.
constexpr uint32_t WMI_ROAM_PREAUTH_STATUS_HOST = 0xb018;
// 0x27005: the channel-utilisation query, `data_len` as the host writes it
// (word 2) and the item bytes {u16 type, u16 length, value}.
constexpr uint32_t WMI_ROAM_CU_QUERY_HOST = 0x27005, WMI_ROAM_CU_EVENTID_HOST = 0x27007;
std::vector<uint8_t> build_roam_cu_query(uint32_t vdev, uint32_t data_len, const std::vector<uint8_t>& item);
// The item {type 1, length 4, sub-type, argument} of a query.
std::vector<uint8_t> roam_cu_item(uint16_t sub, uint16_t arg, uint16_t type = 1, uint16_t len = 4);
// Event 0x27007: the answer's items as {type, value bytes}; nullopt when the
// layout (header words, byte-array length, item lengths) does not hold.
struct CuItem {
  uint16_t type;
  std::vector<uint8_t> value;
};
std::optional<std::vector<CuItem>> parse_roam_cu_event(const Event& e, std::string* why = nullptr);
std::vector<uint8_t> build_roam_preauth_status(uint32_t vdev, uint32_t status, const std::array<uint8_t, 6>& bssid);
// 0xb019: the host asks for the scan-channel-list event (0xb00a).
constexpr uint32_t WMI_ROAM_GET_SCAN_CHANNEL_LIST_HOST = 0xb019;
std::vector<uint8_t> build_roam_get_scan_channel_list(uint32_t vdev);
// 0xb012: the roam statistics read-out (answered with event 0xb005).
std::vector<uint8_t> build_roam_get_scan_stats(uint32_t vdev);
// 0xb010: the BSS-transition offload's words 2-8 (word 2 the flags; 0 ends it).
constexpr uint32_t WMI_ROAM_BTM_CONFIG_HOST = 0xb010;
std::vector<uint8_t> build_roam_btm_config(uint32_t vdev, const std::array<uint32_t, 7>& words);
// 0xb007: word 2 = 1 aborts the vdev's running roam scan.
constexpr uint32_t WMI_ROAM_SCAN_CMD_HOST = 0xb007;
std::vector<uint8_t> build_roam_scan_cmd(uint32_t vdev, uint32_t command);

}  // namespace wmi_host
