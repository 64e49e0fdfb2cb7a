// Host end of the roam host synchronisation: parsers of the synchronisation
// event 0xb003 (eleven TLVs; full with the frames, partial without) and the
// frame event 0xb004, written from the event tables, each checking what the
// event announces against what it carries.
#pragma once
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

constexpr uint32_t WMI_ROAM_SYNCH_EVENTID_HOST = 0xb003;
constexpr uint32_t WMI_ROAM_SYNCH_FRAME_EVENTID_HOST = 0xb004;

struct RoamSynch {
  uint32_t vdev = 0, kind = 0, reason = 0, reported = 0;
  uint8_t bssid[6] = {};
  uint32_t frame_kind = 0, bcn_len = 0, rsp_len = 0, req_len = 0, tx_power = 0;
  bool full = false;                       // the frames are carried
  std::vector<uint8_t> bcn, rsp, req;      // trimmed to their lengths
  uint32_t mhz = 0, center1 = 0, center2 = 0, phymode = 0;
  bool short_keys = false;
  std::vector<uint8_t> kck16, kek16, replay;  // TLV 5
  uint32_t hw_old = 0, hw_new = 0, hw_vdevs = 0;
  std::vector<std::pair<uint32_t, uint32_t>> hw_vdev_macs;  // (MAC id + 1, vdev id)
  bool fils = false;
  uint32_t fils_erp_seq = 0;
  std::vector<uint8_t> fils_kek, fils_pmk, fils_pmkid;
  bool long_keys = false;
  std::vector<uint8_t> long_key_bytes;     // TLV 10's 112 bytes
  bool pmk = false;
  std::vector<uint8_t> pmk_bytes, pmkid;
};
// nullopt (with the reason in `why`) when the event does not follow its layout.
std::optional<RoamSynch> parse_roam_synch(const Event& e, std::string* why = nullptr);

struct RoamSynchFrame {
  uint32_t vdev = 0, more = 0, frame_kind = 0, bcn_len = 0, rsp_len = 0, req_len = 0;
  std::vector<uint8_t> bcn, rsp, req;
};
std::optional<RoamSynchFrame> parse_roam_synch_frame(const Event& e, std::string* why = nullptr);

}  // namespace wmi_host

namespace wmi_host {
constexpr uint32_t WMI_ROAM_EVENTID_HOST = 0xb001;
// The roam event: vdev, reason, RSSI (dB above -96 dBm), notification and its parameter.
struct RoamEvent {
  uint32_t vdev = 0, reason = 0, rssi = 0, notif = 0, param = 0;
};
std::optional<RoamEvent> parse_roam_event(const Event& e, std::string* why = nullptr);
// The handoff's requests about its candidate: the SAE pre-authentication
// start (0xb007) and the PMK request (0xb008), each with vdev and BSSID.
constexpr uint32_t WMI_ROAM_SAE_START_EVENTID_HOST = 0xb007, WMI_ROAM_PMK_REQUEST_EVENTID_HOST = 0xb008;
struct RoamCandidateRequest {
  uint32_t vdev = 0;
  std::array<uint8_t, 6> bssid = {};
};
std::optional<RoamCandidateRequest> parse_roam_sae_start(const Event& e, std::string* why = nullptr);
std::optional<RoamCandidateRequest> parse_roam_pmk_request(const Event& e, std::string* why = nullptr);
// The scan-channel-list event (0xb00a): vdev, the vdev's SSID, reason (0
// reset, 1 host request) and the frequencies when the array is there.
constexpr uint32_t WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID_HOST = 0xb00a;
struct RoamScanChannelList {
  uint32_t vdev = 0, reason = 0;
  std::vector<uint8_t> ssid;
  bool has_array = false;
  std::vector<uint32_t> freqs;
};
std::optional<RoamScanChannelList> parse_roam_scan_channel_list(const Event& e, std::string* why = nullptr);
}  // namespace wmi_host

namespace wmi_host {
// The roam statistics event 0xb009: the fixed TLV (vdev, trigger count) and
// nine arrays of elements, each element with its own header; the parser
// splits the arrays and gives each record its scanned APs by the scan
// element's AP count (the connected AP first).
constexpr uint32_t WMI_ROAM_STATS_EVENTID_HOST = 0xb009;
struct RoamStatsAp {
  uint32_t time = 0, type = 0;  // type 0 candidate, 1 the connected AP, 2 the current AP seen in the scan
  std::array<uint8_t, 6> bssid = {};
  uint32_t mhz = 0, rssi_mag = 0, cu = 0, rssi_score = 0, cong_score = 0, score = 0, etp = 0;
  uint32_t rej_reason = 0, rej_source = 0, rej_remaining = 0, rej_time = 0;
};
struct RoamStatsRecord {
  uint32_t trigger_time = 0, trigger_reason = 0, sub_reason = 0, rssi_mag = 0, rssi_thresh = 0, cu = 0;
  uint32_t deauth_type = 0, deauth_reason = 0;
  // Reason 10 (a BSS-transition request): its mode, disassociation timer,
  // validity, candidate count and the two further words (+84, +88).
  uint32_t btm_mode = 0, btm_disassoc = 0, btm_validity = 0, btm_cands = 0, btm_w84 = 0, btm_w88 = 0;
  uint32_t scan_type = 0, next_rssi = 0, scan_chans = 0, num_ap = 0, frames_so_far = 0;
  std::vector<RoamStatsAp> aps;   // the connected AP, then the scanned APs
  uint32_t result_time = 0, result_status = 0, fail_reason = 0;
  uint32_t nr_type = 0, nr_req = 0, nr_resp = 0, nr_chans = 0;
};
struct RoamStatsFrame {
  uint32_t time = 0, kind = 0, status = 0;
};
struct RoamStatsRssi {
  uint32_t time = 0, kind = 0, rssi_mag = 0, thresh_mag = 0;
};
struct RoamStats {
  uint32_t vdev = 0;
  std::vector<RoamStatsRecord> records;
  std::vector<uint32_t> chan_mhz, nr_chan_mhz;
  std::vector<RoamStatsFrame> frames;
  std::vector<RoamStatsRssi> rssi;
};
std::optional<RoamStats> parse_roam_stats(const Event& e, std::string* why = nullptr);

// The rejection list 0xb006: vdev and the RSSI-rejected APs.
constexpr uint32_t WMI_ROAM_BLACKLIST_EVENTID_HOST = 0xb006;
struct RoamRejected {
  std::array<uint8_t, 6> bssid = {};
  uint32_t remaining_ms = 0, expected_rssi = 0, reason = 0, source = 0, added_ms = 0, delay_ms = 0;
};
struct RoamRejectList {
  uint32_t vdev = 0;
  std::vector<RoamRejected> entries;
};
std::optional<RoamRejectList> parse_roam_reject_list(const Event& e, std::string* why = nullptr);
}  // namespace wmi_host

namespace wmi_host {
// The roam statistics event 0xb005: per record its trigger, trigger
// details, scanned channels, the AP it was on, scan word, result block,
// AP roamed to and the APs seen (the AP it was on first) with three values each.
constexpr uint32_t WMI_ROAM_SCAN_STATS_EVENTID_HOST = 0xb005;
struct RoamScanStatsAp {
  std::array<uint8_t, 6> bssid{};
  uint32_t v[3] = {};
};
struct RoamScanStatsRecord {
  uint32_t trigger = 0, details[2] = {}, scan = 0, result[2] = {};
  std::vector<uint32_t> freqs;
  std::array<uint8_t, 6> cur_bssid{}, roamed_to{};
  std::vector<RoamScanStatsAp> aps;
};
struct RoamScanStats {
  uint32_t vdev = 0;
  std::vector<RoamScanStatsRecord> records;
};
// nullopt (with the reason) when the fourteen TLVs do not add up.
std::optional<RoamScanStats> parse_roam_scan_stats(const Event& e, std::string* why = nullptr);
}  // namespace wmi_host
