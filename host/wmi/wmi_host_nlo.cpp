/*
 * Packs the network-list settings and schedule into command bytes and reads the one-word answer
 * events. Each builder lays out plain 32-bit words first, then hands them to TlvWriter, whose call
 * order is the order on the wire. Nothing is kept between calls. Count words come from the vectors
 * unless an announced value replaces them, so a command can announce a count that differs from
 * what it carries.
 */
#include "wmi/wmi_host_nlo.h"

#include <cstring>

namespace wmi_host {
namespace {
enum : uint32_t { kTagFixed = 144, kTagNetwork = 145, kTagUnused = 453, kTagRelRssi = 606, kTagMawc = 432,
                  kTagPred = 146, kTagOui = 147, kTagBand = 148, kTagEvent = 191 };
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
// Packs n bytes little-endian from word index `first`. The zeroed buffer pads the last word: 6
// address bytes fill two words, the upper half of the second being 0. n must not exceed 32, and w
// must already hold the words.
void bytes_into(std::vector<uint32_t>& w, size_t first, const uint8_t* b, size_t n) {
  uint8_t tmp[32] = {};
  std::memcpy(tmp, b, n);
  for (size_t i = 0; i < (n + 3) / 4; ++i) w[first + i] = le32(tmp + 4 * i);
}
}  // namespace

std::vector<uint8_t> build_nlo_config(const NloConfig& c) {
  // Words 1-31 after the header (bytes 4-127).
  std::vector<uint32_t> w(31, 0);
  // Maps a byte offset counted from the structure's header to its word: at(4) is w[0], at(112) is
  // w[27]. Offset 0, the header, has no word here. The three words from byte 116 on stay 0.
  auto at = [&](size_t byte) -> uint32_t& { return w[byte / 4 - 1]; };
  at(4) = c.flags;
  at(8) = c.vdev_id;
  at(12) = c.max_cycles;
  at(16) = c.dwell_active;
  at(20) = c.dwell_passive;
  at(24) = c.bundle;
  at(28) = c.min_rest;
  at(32) = c.max_rest;
  at(36) = c.multiplier;
  at(40) = c.fast_ms;
  at(44) = c.slow_ms;
  at(48) = c.announced_networks.value_or((uint32_t)c.networks.size());
  at(52) = c.announced_channels.value_or((uint32_t)c.channels.size());
  at(56) = c.delay_ms;
  bytes_into(w, 60 / 4 - 1, c.spoof.data(), 6);
  bytes_into(w, 68 / 4 - 1, c.mask.data(), 6);
  bytes_into(w, 76 / 4 - 1, c.ie_bitmap.data(), 32);
  at(108) = c.announced_ouis.value_or((uint32_t)c.vendor_ouis.size());
  at(112) = (uint32_t)c.band_rssi.size();
  std::vector<std::vector<uint32_t>> nets;
  for (const NloNetwork& n : c.networks) {
    std::vector<uint32_t> e(18, 0);  // words 1-18 after the element's header
    e[0] = n.ssid_valid ? 1 : 0;
    e[1] = n.announced_ssid_len.value_or((uint32_t)n.ssid.size());
    uint8_t ssid[32] = {};
    // At most 32 bytes are copied and the rest stay 0, while the length word in e[1] is set apart
    // from this copy.
    std::memcpy(ssid, n.ssid.data(), n.ssid.size() < 32 ? n.ssid.size() : 32);
    for (size_t i = 0; i < 8; ++i) e[2 + i] = le32(ssid + 4 * i);
    // Each optional value takes a pair of words, flag then value, so a present 0 still differs
    // from an absent one.
    if (n.cipher) e[10] = 1, e[11] = *n.cipher;
    if (n.auth) e[12] = 1, e[13] = *n.auth;
    if (n.rssi_thresh) e[14] = 1, e[15] = (uint32_t)*n.rssi_thresh;
    if (n.flags) e[16] = 1, e[17] = *n.flags;
    nets.push_back(e);
  }
  std::vector<std::vector<uint32_t>> pred, ouis, bands;
  // Without a prediction the array goes out with no elements; it still holds its place before the
  // structures that follow.
  if (c.prediction) pred.push_back({(*c.prediction)[0], (*c.prediction)[1], (*c.prediction)[2], (*c.prediction)[3]});
  for (uint32_t o : c.vendor_ouis) ouis.push_back({o});
  for (const auto& b : c.band_rssi) bands.push_back({b.first, (uint32_t)b.second});
  return build_cmd(WMI_NLO_CONFIG_CMDID, TlvWriter()
                                             .struc(kTagFixed, w)
                                             .array_struc(kTagNetwork, nets)
                                             .array_u32(c.channels)
                                             .array_struc(kTagPred, pred)
                                             .struc(kTagUnused, std::vector<uint32_t>(7, 0))
                                             .array_struc(kTagOui, ouis)
                                             .struc(kTagRelRssi, {(uint32_t)c.rel_rssi, 0})
                                             .array_struc(kTagBand, bands)
                                             .array_u32({})
                                             .bytes());
}

std::vector<uint8_t> build_nlo_mawc(uint32_t vdev_id, uint32_t enable, uint32_t growth, uint32_t init_ms,
                                    uint32_t max_ms) {
  return build_cmd(WMI_NLO_MAWC_CMDID, TlvWriter().struc(kTagMawc, {vdev_id, enable, growth, init_ms, max_ms}).bytes());
}

// Emptiness is tested before the first TLV is touched. The value must be exactly one word;
// anything else gives nullopt.
std::optional<uint32_t> parse_nlo_event(const Event& e) {
  if ((e.id != WMI_NLO_MATCH_EVENTID && e.id != WMI_NLO_SCAN_COMPLETE_EVENTID) || e.tlvs.empty() ||
      e.tlvs[0].tag != kTagEvent || e.tlvs[0].value.size() != 4)
    return std::nullopt;
  return e.tlvs[0].word(0);
}

}  // namespace wmi_host
