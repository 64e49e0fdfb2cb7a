// The host's end of the statistics commands and events, written from the
// protocol: the firmware statistics request (0x16001) and the link-layer
// commands (0x16004 request, 0x16006 clear, 0x1600b one peer value); the
// parsers of 0x1d004 (with its vdev extension and second extension
// records), 0x1d010, 0x1d00f, 0x16001 to 0x1600a and 0x5015. Every parser takes only
// events the host accepts (wmi_host.h) and checks the counts an event
// announces against what it carries; nullopt when they disagree.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// ---- commands ------------------------------------------------------------------------
// Request kinds (bits of the request's second word).
enum : uint32_t {
  kStatsPeer = 1u << 0, kStatsPdev = 1u << 2, kStatsVdev = 1u << 3, kStatsBcnFilter = 1u << 4,
  kStatsVdevList = 1u << 5, kStatsReach = 1u << 6, kStatsVdevExt = 1u << 8, kStatsPeerExt = 1u << 10,
  kStatsVdevShort = 1u << 11, kStatsVdevReset = 1u << 12, kStatsPeerExt2 = 1u << 13,
};
// 0x16001: kinds, vdev id, peer MAC, pdev (0 all MACs, else MAC + 1); the
// reachability probe's maximum tries as a second TLV when given.
std::vector<uint8_t> build_request_stats(uint32_t kinds, uint32_t vdev_id, const uint8_t* mac = nullptr,
                                         uint32_t pdev = 0, std::optional<uint32_t> max_tries = {});
// 0x16004 (word 1: bit 0 radio, 1 interface, 2 peers), 0x16006 (word 1 the
// clear mask), 0x1600b (word 1 the kind): {word 1, vdev id, word 3}.
std::vector<uint8_t> build_ll_stats_cmd(uint32_t cmd_id, uint32_t word1, uint32_t vdev_id, uint32_t word3);

// ---- 0x1d004 -------------------------------------------------------------------------
struct FwStatsPeer {
  std::array<uint8_t, 8> mac;   // address and two bytes after it
  uint32_t snr, tx_rate, rx_rate;
};
struct FwStatsPeerExt {
  std::array<uint8_t, 8> mac;
  uint32_t sum;                 // word at byte 28 (bit 31 always set)
};
struct FwStats {
  uint32_t flags;
  uint32_t req_pdev;
  bool last;                    // bit 0 of the flag word: the last event of a pass
  uint32_t word48;
  std::vector<std::vector<uint32_t>> pdevs;      // 60 words each
  std::vector<std::vector<uint32_t>> vdevs;      // 41 words each
  std::vector<std::array<uint32_t, 3>> short_vdevs;
  std::vector<FwStatsPeer> peers;
  std::vector<std::vector<uint32_t>> filters;    // 6 words each
  std::vector<FwStatsPeerExt> peer_exts;
  std::vector<std::vector<uint32_t>> vdev_exts;  // 19 words each
  std::vector<std::vector<uint32_t>> peer_ext2s; // 10 words each (MAC in the first two)
  size_t payload_len;
};
std::optional<FwStats> parse_fw_stats(const Event& e);
// 0x1d010: the vdev ids.
std::optional<std::vector<uint32_t>> parse_vdev_list(const Event& e);
// 0x1d00f: the five MIB words.
std::optional<std::array<uint32_t, 5>> parse_mib_stats(const Event& e);
// 0x16001: the vdev index and the 42 words after the second header.
struct PerSummary {
  uint32_t vdev;
  std::vector<uint32_t> words;  // words 4 to 45 of the event
};
std::optional<PerSummary> parse_per_summary(const Event& e);

// ---- link-layer events -----------------------------------------------------------------
struct LlIface {
  uint32_t req_id, vdev, words;          // the header's three words
  std::vector<uint32_t> iface;           // 28 words
  std::vector<std::vector<uint32_t>> acs;  // 4 records of 16 words
  std::vector<std::vector<uint32_t>> table;  // 8 records of 4 words
};
std::optional<LlIface> parse_ll_iface(const Event& e);
struct LlPeers {
  uint32_t req_id, count, number, more;
  std::vector<std::vector<uint32_t>> peers;  // 5 words each
  std::vector<std::vector<uint32_t>> rates;  // 8 words each, 10 per peer
};
std::optional<LlPeers> parse_ll_peers(const Event& e);
struct LlChannel {
  uint32_t width, freq, center0, center1, on_ms, cca_busy_ms, c3_ms, rx_ms;
};
struct LlRadio {
  uint32_t req_id, macs;
  std::vector<uint32_t> radio;           // 77 words
  std::vector<LlChannel> channels;
};
std::optional<LlRadio> parse_ll_radio(const Event& e);
struct PeerReach {
  uint32_t result, vdev, mac_lo;
};
std::optional<PeerReach> parse_peer_reach(const Event& e);
struct BinCounters {
  uint32_t total, count, start, mac;
  std::vector<uint32_t> words;
};
std::optional<BinCounters> parse_bin_counters(const Event& e);
struct PeerValue {
  uint32_t vdev, mac_lo, mac_hi, kind, value, status;
};
std::optional<PeerValue> parse_peer_value(const Event& e);

// 0x5015: the vdev id and its 21 big-data words.
struct BigData {
  uint32_t vdev;
  std::vector<uint32_t> words;
};
std::optional<BigData> parse_big_data(const Event& e);

}  // namespace wmi_host
