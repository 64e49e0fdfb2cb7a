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
