// Host end of TDLS: the state command (0x20001), the peer update (0x20002)
// and the TDLS event (0x20001).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

inline constexpr uint32_t WMI_TDLS_SET_STATE_CMDID = 0x20001, WMI_TDLS_PEER_UPDATE_CMDID = 0x20002;

// Words 1 to 16 of 0x20001's fixed structure (word 1 the vdev, 2 the state,
// 6 the signal threshold in dBm, 8 the options, 10 the PTI response
// time-out, 14 the statistics period, 15 teardown word, 16 activity hold).
struct TdlsState {
  uint32_t vdev = 0, state = 1;
  int32_t threshold_dbm = -70;
  uint32_t options = 0, pti_timeout_s = 5, stats_ms = 0, teardown = 0, hold_ms = 0;
};
std::vector<uint8_t> build_tdls_set_state(const TdlsState& s);

// 0x20002: {vdev, peer address, state 0 peering / 1 connected / 2 teardown},
// the peer's capabilities (word 2 U-APSD, word 3 the peer's QoS information
// for the buffer-station role, word 6 channel count, word 16
// responder, word 17 preferred off-channel, word 18 bandwidths) and its
// channel list (28-byte structures, word 1 the frequency).
struct TdlsPeerUpdate {
  uint32_t vdev = 0;
  std::array<uint8_t, 6> peer{};
  uint32_t state = 1;
  uint32_t uapsd = 0, qos_info = 0, responder = 0, pref_chan = 0, bw = 0;
  std::vector<uint32_t> chan_mhz;
  std::optional<uint32_t> chan_count;  // sent instead of the list's size when set
};
std::vector<uint8_t> build_tdls_peer_update(const TdlsPeerUpdate& u);

// 0x20003: {vdev, action 0 configure / 1 restart, peer address, the peer
// is the responder, off-channel number, allowed bandwidths (bit 0 20,
// bit 1 40, bit 2 80 MHz), operating class}, then an empty channel array.
inline constexpr uint32_t WMI_TDLS_SET_OFFCHAN_MODE_CMDID = 0x20003;
struct TdlsOffchan {
  uint32_t vdev = 0, action = 0;
  std::array<uint8_t, 6> peer{};
  uint32_t responder = 1, chan = 36, bw = 1, op_class = 115;
};
std::vector<uint8_t> build_tdls_offchan(const TdlsOffchan& o);

struct TdlsEvent {
  std::array<uint8_t, 6> peer{};
  uint32_t type = 0, reason = 0, vdev = 0;
};
std::optional<TdlsEvent> parse_tdls_event(const Event& e);

}  // namespace wmi_host
