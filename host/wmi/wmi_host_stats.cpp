// The host's end of the statistics commands and events (wmi_host_stats.h).
#include "wmi/wmi_host_stats.h"

#include <cstring>

namespace wmi_host {
namespace {

constexpr uint32_t kTagStatsCmd = 0x392;

// Apart from parse_fw_stats, which also wants six TLVs, the parsers below index e.tlvs by fixed
// position straight after this test, so they rely on ok to vouch for the layout.
bool follows(const Event& e, uint32_t id) { return e.id == id && e.ok; }

// Does not test the length: off + 4 * n must lie within b.
std::vector<uint32_t> words_at(const std::vector<uint8_t>& b, size_t off, size_t n) {
  std::vector<uint32_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = rd32(&b[off + 4 * i]);
  return w;
}
// Bytes after the last whole word are dropped, so 10 bytes give two words.
std::vector<uint32_t> words_of(const Tlv& t) { return words_at(t.value, 0, t.value.size() / 4); }

}  // namespace

std::vector<uint8_t> build_request_stats(uint32_t kinds, uint32_t vdev_id, const uint8_t* mac, uint32_t pdev,
                                         std::optional<uint32_t> max_tries) {
  // Eight zeroed bytes, so that a null mac sends two zero words and a given one is padded to two
  // full words.
  uint8_t m[8] = {};
  if (mac) std::memcpy(m, mac, 6);
  TlvWriter w;
  w.struc(kTagStatsCmd, {kinds, vdev_id, rd32(m), rd32(m + 4), pdev});
  if (max_tries) w.array_u32({*max_tries});
  return build_cmd(WMI_REQUEST_STATS_CMDID, w.bytes());
}

// Shares its structure tag with the statistics request; only the command id and the word count
// tell them apart.
std::vector<uint8_t> build_ll_stats_cmd(uint32_t cmd_id, uint32_t word1, uint32_t vdev_id, uint32_t word3) {
  return build_cmd(cmd_id, TlvWriter().struc(kTagStatsCmd, {word1, vdev_id, word3}).bytes());
}

// The first TLV holds the counts, the second all the basic records back to back, the fourth and
// sixth the extension records as nested structures. Any failed check discards the whole event,
// including records already read.
std::optional<FwStats> parse_fw_stats(const Event& e) {
  if (!follows(e, WMI_UPDATE_STATS_EVENTID) || e.tlvs.size() != 6) return std::nullopt;
  const Tlv& h = e.tlvs[0];
  FwStats s{};
  s.flags = h.word(0);
  s.req_pdev = h.word(7);
  s.word48 = h.word(11);
  s.last = s.word48 & 1;
  // Bit 31 must be set in this word, as in each peer extension's sum below; an event without it is
  // refused.
  if (!(s.word48 >> 31)) return std::nullopt;
  const std::vector<uint8_t>& b = e.tlvs[1].value;
  // One running offset crosses all six record kinds, so the loops must keep this order and their
  // strides, though the header's count words are not in that order (1, 2, 8, 3, 4, 9). With one
  // pdev and two peers, the peers start at 240 and 260 and the filters at 280.
  size_t off = 0;
  for (uint32_t i = 0; i < h.word(1); ++i, off += 240) s.pdevs.push_back(words_at(b, off, 60));
  for (uint32_t i = 0; i < h.word(2); ++i, off += 164) s.vdevs.push_back(words_at(b, off, 41));
  for (uint32_t i = 0; i < h.word(8); ++i, off += 12) {
    const auto w = words_at(b, off, 3);
    s.short_vdevs.push_back({w[0], w[1], w[2]});
  }
  for (uint32_t i = 0; i < h.word(3); ++i, off += 20) {
    FwStatsPeer p{};
    std::memcpy(p.mac.data(), &b[off], 8);
    p.snr = rd32(&b[off + 8]);
    p.tx_rate = rd32(&b[off + 12]);
    p.rx_rate = rd32(&b[off + 16]);
    s.peers.push_back(p);
  }
  for (uint32_t i = 0; i < h.word(4); ++i, off += 24) s.filters.push_back(words_at(b, off, 6));
  for (uint32_t i = 0; i < h.word(9); ++i, off += 44) {
    FwStatsPeerExt x{};
    // Only the first eight bytes and the word at 28 are kept of the 44; the stride still has to
    // cover the rest.
    std::memcpy(x.mac.data(), &b[off], 8);
    x.sum = rd32(&b[off + 28]);
    if (!(x.sum >> 31)) return std::nullopt;
    s.peer_exts.push_back(x);
  }
  for (const Tlv& t : parse_struc_array(e.tlvs[3])) s.vdev_exts.push_back(words_of(t));
  for (const Tlv& t : parse_struc_array(e.tlvs[5])) s.peer_ext2s.push_back(words_of(t));
  s.payload_len = 0;
  // Each TLV counts its value plus a 4-byte header. With a first TLV of 48 bytes, one vdev record
  // gives 48 + 164 + 24 = 236 and passes; two give 400 and are refused.
  for (const Tlv& t : e.tlvs) s.payload_len += 4 + t.value.size();
  if (s.payload_len > 372) return std::nullopt;
  return s;
}

std::optional<std::vector<uint32_t>> parse_vdev_list(const Event& e) {
  if (!follows(e, WMI_VDEV_LIST_EVENTID)) return std::nullopt;
  std::vector<uint32_t> ids;
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) ids.push_back(t.word(0));
  return ids;
}

std::optional<std::array<uint32_t, 5>> parse_mib_stats(const Event& e) {
  if (!follows(e, WMI_MIB_STATS_EVENTID)) return std::nullopt;
  std::array<uint32_t, 5> w{};
  for (uint32_t i = 0; i < 5; ++i) w[i] = e.tlvs[0].word(i);
  return w;
}

std::optional<PerSummary> parse_per_summary(const Event& e) {
  // The second header word has to be 168, the byte length of 42 words.
  if (!follows(e, WMI_PER_SUMMARY_EVENTID) || e.tlvs[0].word(1) != 168) return std::nullopt;
  return PerSummary{e.tlvs[0].word(0), words_of(e.tlvs[1])};
}

std::optional<LlIface> parse_ll_iface(const Event& e) {
  if (!follows(e, WMI_LL_IFACE_EVENTID)) return std::nullopt;
  LlIface r{e.tlvs[0].word(0), e.tlvs[0].word(1), e.tlvs[0].word(2), {}, {}, {}};
  const auto ifs = parse_struc_array(e.tlvs[1]);
  if (ifs.size() != 1) return std::nullopt;
  r.iface = words_of(ifs[0]);
  for (const Tlv& t : parse_struc_array(e.tlvs[2])) r.acs.push_back(words_of(t));
  for (const Tlv& t : parse_struc_array(e.tlvs[3])) r.table.push_back(words_of(t));
  if (r.acs.size() != 4 || r.table.size() != 8) return std::nullopt;
  return r;
}

std::optional<LlPeers> parse_ll_peers(const Event& e) {
  if (!follows(e, WMI_LL_PEER_EVENTID)) return std::nullopt;
  const Tlv& h = e.tlvs[0];
  LlPeers r{h.word(0), h.word(1), h.word(2), h.word(3), {}, {}};
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) r.peers.push_back(words_of(t));
  // The rates stay one flat list in event order; at ten per peer, those of peers[2] begin at
  // rates[20].
  for (const Tlv& t : parse_struc_array(e.tlvs[2])) r.rates.push_back(words_of(t));
  return r;
}

std::optional<LlRadio> parse_ll_radio(const Event& e) {
  if (!follows(e, WMI_LL_RADIO_EVENTID)) return std::nullopt;
  const auto radios = parse_struc_array(e.tlvs[1]);
  // Exactly one radio record is accepted, while the channel list may be empty.
  if (radios.size() != 1) return std::nullopt;
  LlRadio r{e.tlvs[0].word(0), e.tlvs[0].word(1), words_of(radios[0]), {}};
  for (const Tlv& t : parse_struc_array(e.tlvs[2]))
    r.channels.push_back({t.word(0), t.word(1), t.word(2), t.word(3), t.word(4), t.word(5), t.word(6), t.word(7)});
  return r;
}

std::optional<PeerReach> parse_peer_reach(const Event& e) {
  if (!follows(e, WMI_PEER_REACH_EVENTID)) return std::nullopt;
  return PeerReach{e.tlvs[0].word(0), e.tlvs[0].word(1), e.tlvs[0].word(2)};
}

std::optional<BinCounters> parse_bin_counters(const Event& e) {
  if (!follows(e, WMI_BIN_COUNTERS_EVENTID)) return std::nullopt;
  const Tlv& h = e.tlvs[0];
  BinCounters r{h.word(0), h.word(1), h.word(2), h.word(3), words_of(e.tlvs[1])};
  // The event carries a window of a larger table: its count must equal the words present and the
  // window must end within total. With total 100 and count 10, start 90 passes and 91 is refused.
  if (r.words.size() != r.count || r.start + r.count > r.total) return std::nullopt;
  return r;
}

std::optional<PeerValue> parse_peer_value(const Event& e) {
  if (!follows(e, WMI_STATS_PEER_VALUE_EVENTID)) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return PeerValue{t.word(0), t.word(1), t.word(2), t.word(3), t.word(4), t.word(5)};
}

std::optional<BigData> parse_big_data(const Event& e) {
  if (!follows(e, WMI_VDEV_BIG_DATA_EVENTID)) return std::nullopt;
  auto w = words_of(e.tlvs[0]);
  // The first word is the vdev id, so the list starts at the second.
  return BigData{w[0], std::vector<uint32_t>(w.begin() + 1, w.end())};
}

}  // namespace wmi_host
