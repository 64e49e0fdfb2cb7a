// Host end of the peer commands and events (wmi_host_peer.h).
#include "wmi/wmi_host_peer.h"

#include <cstdio>

namespace wmi_host {
namespace {
// Turns peer requests into WMI command bytes and peer events back into plain structs. The small
// builders only put their fixed words in order; build_peer_cmd finds the tag for the command id,
// writes the structure, appends further TLVs and passes the result to build_cmd. build_peer_assoc
// writes its own series of TLVs instead. The parsers check the event's id, its ok flag and its
// first tag before they read a word, and return nullopt on a mismatch. No state is kept between
// calls.
constexpr uint32_t kTagAssoc = 0x65, kTagVhtRates = 0x66;
constexpr uint32_t kAssocWords = 21;  // words 1 to 21 after the header

struct CmdTag {
  uint32_t id, tag;
};
// A command id without a row here gets tag 0, and build_peer_cmd still builds a command with it,
// so a new peer command needs its row first.
constexpr CmdTag kTags[] = {
    {WMI_PEER_CREATE_CMDID, 0x300},
    {WMI_PEER_DELETE_CMDID, 0x301},
    {WMI_PEER_FLUSH_TIDS_CMDID, 0x302},
    {WMI_PEER_SET_PARAM_CMDID, 0x303},
    {WMI_PEER_ASSOC_CMDID, kTagAssoc},
    {WMI_PEER_ADD_WDS_ENTRY_CMDID, 0x304},
    {WMI_PEER_REMOVE_WDS_ENTRY_CMDID, 0x305},
    {WMI_PEER_MCAST_GROUP_CMDID, 0x306},
    {WMI_PEER_INFO_REQ_CMDID, 0x307},
    {WMI_PEER_VALUE_REQ_CMDID, 0x308},
    {WMI_PEER_600B_CMDID, 0x309},
    {WMI_PEER_UPDATE_WDS_ENTRY_CMDID, 0x30a},
    {WMI_PEER_INTERNAL_CREATE_CMDID, 0x30b},
    {WMI_PEER_UNMAP_RESPONSE_CMDID, 0x30c},
};

// The first address byte goes into the lowest bits: 00:11:22:33:44:55 gives 0x33221100 here and
// 0x5544 from hi. The cast keeps a fourth byte of 0x80 or more from being shifted into the sign
// bit of an int.
uint32_t lo(const uint8_t m[6]) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t hi(const uint8_t m[6]) { return m[4] | m[5] << 8; }
// Reverses lo and hi. The upper half of w1 is dropped silently, so a parser that wants it to be
// zero has to test it before the call.
void unpack(uint32_t w0, uint32_t w1, uint8_t m[6]) {
  for (int i = 0; i < 4; ++i) m[i] = (uint8_t)(w0 >> (8 * i));
  m[4] = (uint8_t)w1;
  m[5] = (uint8_t)(w1 >> 8);
}
std::string mac_str(const uint8_t m[6]) {
  // The text takes 17 characters and the terminator, which fits in 24 bytes.
  char b[24];
  snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}
}  // namespace

uint32_t peer_cmd_tag(uint32_t id) {
  for (const CmdTag& t : kTags)
    if (t.id == id) return t.tag;
  return 0;
}

std::vector<uint8_t> build_peer_cmd(uint32_t id, const std::vector<uint32_t>& words,
                                    const std::vector<uint8_t>& extra) {
  std::vector<uint8_t> t = TlvWriter().struc(peer_cmd_tag(id), words).bytes();
  // The extra bytes are copied as they are, so they must already be encoded TLVs, as
  // build_peer_ast_release passes them.
  t.insert(t.end(), extra.begin(), extra.end());
  return build_cmd(id, t);
}
std::vector<uint8_t> build_peer_create(uint32_t vdev, const uint8_t mac[6], uint32_t type) {
  return build_peer_cmd(WMI_PEER_CREATE_CMDID, {vdev, lo(mac), hi(mac), type});
}
std::vector<uint8_t> build_peer_delete(uint32_t vdev, const uint8_t mac[6]) {
  return build_peer_cmd(WMI_PEER_DELETE_CMDID, {vdev, lo(mac), hi(mac)});
}
std::vector<uint8_t> build_peer_flush_tids(uint32_t vdev, const uint8_t mac[6], uint32_t tid_mask) {
  return build_peer_cmd(WMI_PEER_FLUSH_TIDS_CMDID, {vdev, lo(mac), hi(mac), tid_mask});
}
std::vector<uint8_t> build_peer_set_param(uint32_t vdev, const uint8_t mac[6], uint32_t param, uint32_t value) {
  return build_peer_cmd(WMI_PEER_SET_PARAM_CMDID, {vdev, lo(mac), hi(mac), param, value});
}
std::vector<uint8_t> build_peer_add_wds(uint32_t vdev, const uint8_t wds[6], const uint8_t peer[6], uint32_t flags) {
  // The WDS commands put the addresses first and the vdev last, whereas create and delete start
  // with the vdev.
  return build_peer_cmd(WMI_PEER_ADD_WDS_ENTRY_CMDID, {lo(wds), hi(wds), lo(peer), hi(peer), flags, vdev});
}
std::vector<uint8_t> build_peer_update_wds(uint32_t vdev, const uint8_t wds[6], const uint8_t peer[6],
                                           uint32_t flags) {
  return build_peer_cmd(WMI_PEER_UPDATE_WDS_ENTRY_CMDID, {lo(wds), hi(wds), lo(peer), hi(peer), flags, vdev});
}
std::vector<uint8_t> build_peer_remove_wds(uint32_t vdev, const uint8_t wds[6]) {
  return build_peer_cmd(WMI_PEER_REMOVE_WDS_ENTRY_CMDID, {lo(wds), hi(wds), vdev});
}
std::vector<uint8_t> build_peer_ast_release(const std::vector<uint32_t>& indices) {
  // The indices travel in an array TLV of their own, behind a fixed structure of one zero word.
  return build_peer_cmd(WMI_PEER_UNMAP_RESPONSE_CMDID, {0}, TlvWriter().array_u32(indices).bytes());
}
std::vector<uint8_t> build_peer_info_req(uint32_t vdev, const uint8_t mac[6]) {
  return build_peer_cmd(WMI_PEER_INFO_REQ_CMDID, {lo(mac), hi(mac), vdev});
}

std::vector<uint8_t> build_peer_assoc(const PeerAssoc& a) {
  // Words 1-2 MAC, 3 vdev, 4 new association, 5 AID, 6 flags, 7 capability,
  // 8 listen interval, 9 HT capabilities, 10 A-MPDU length, 11 MPDU
  // density, 12 reserved, 13 streams, 14 VHT capabilities, 15 phy mode,
  // 16-17 reserved, 18 legacy-rate count, 19 HT-rate count, 20 receive-stream
  // override, 21 reserved.
  std::vector<uint32_t> w(kAssocWords, 0);
  // The index is one below the word number in the list above: word 15, the phy mode, is w[14]. The
  // reserved words keep the zero from the vector's construction.
  w[0] = lo(a.mac);
  w[1] = hi(a.mac);
  w[2] = a.vdev;
  w[3] = 1;
  w[4] = a.aid;
  w[5] = a.flags;
  w[6] = a.capability;
  w[7] = a.listen_interval;
  w[8] = a.ht_caps;
  w[9] = a.max_ampdu;
  w[10] = a.mpdu_density;
  w[12] = a.nss;
  w[13] = a.vht_caps;
  w[14] = a.phy_mode;
  // A count given by the caller replaces only the announced number; the array below is still
  // written whole. Without one, the four default legacy rates announce 4.
  w[17] = a.legacy_count.value_or((uint32_t)a.legacy_rates.size());
  w[18] = a.ht_count.value_or((uint32_t)a.ht_rates.size());
  w[19] = a.rx_override;
  TlvWriter t;
  t.struc(kTagAssoc, w);
  // The order of these calls is the order of the TLVs in the command, and the HT array is written
  // even when no HT rates are set.
  t.array_bytes(a.legacy_rates);
  t.array_bytes(a.ht_rates);
  // The VHT rate set: its 16-bit value at byte 16 and a byte at byte 20,
  // counted from its header.
  t.struc(kTagVhtRates, {0, 0, 0, a.vht_rate_set, a.vht_byte});
  return build_cmd(WMI_PEER_ASSOC_CMDID, t.bytes());
}

std::optional<PeerDeleteResp> parse_peer_delete_resp(const Event& e) {
  if (e.id != WMI_PEER_DELETE_RESP_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != 0x1c3) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  // An address fills only the low 16 bits of its second word, so 0x00015544 is rejected rather
  // than cut to 0x5544.
  if (f.word(2) >> 16) return std::nullopt;
  PeerDeleteResp r{f.word(0), {}};
  unpack(f.word(1), f.word(2), r.mac);
  return r;
}
std::optional<PeerTxFailReport> parse_peer_tx_fail_report(const Event& e) {
  // The empty test must precede the reads of tlvs[0]. Twenty bytes hold the five words read below;
  // a longer structure is accepted too.
  if (e.id != WMI_PEER_TX_FAIL_CNT_THR_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != 0xf9 ||
      e.tlvs[0].value.size() < 20)
    return std::nullopt;
  const Tlv& f = e.tlvs[0];
  if (f.word(3) != 0) return std::nullopt;
  PeerTxFailReport r{f.word(0), {}, f.word(4)};
  // Here the upper half is masked off, not rejected as in the delete response.
  unpack(f.word(1), f.word(2) & 0xffff, r.mac);
  return r;
}
std::optional<PeerStaKickout> parse_peer_sta_kickout(const Event& e) {
  if (e.id != WMI_PEER_STA_KICKOUT_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != 43) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  // The address leads this event, so its second word is word 1, not word 2.
  if (f.word(1) >> 16) return std::nullopt;
  PeerStaKickout r{{}, f.word(2), f.word(3)};
  unpack(f.word(0), f.word(1), r.mac);
  return r;
}
std::optional<PeerAssocConf> parse_peer_assoc_conf(const Event& e) {
  if (e.id != WMI_PEER_ASSOC_CONF_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != 0x1b2) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  if (f.word(2) >> 16) return std::nullopt;
  PeerAssocConf r{f.word(0), {}, f.word(3)};
  unpack(f.word(1), f.word(2), r.mac);
  return r;
}
std::optional<PeerWdsEvent> parse_peer_wds_event(const Event& e) {
  constexpr uint32_t kTag = 473, kLen = 36;
  if (e.id != WMI_PEER_WDS_EVENTID || !e.ok || e.tlvs.size() != 1 || e.tlvs[0].tag != kTag ||
      e.tlvs[0].value.size() != kLen)
    return std::nullopt;
  const Tlv& f = e.tlvs[0];
  // Combining the second words of both addresses tests their upper halves at once; a bit set in
  // either one rejects the event.
  if ((f.word(2) | f.word(4)) >> 16) return std::nullopt;
  PeerWdsEvent r{f.word(0), {}, {}};
  if (r.kind != 1 && r.kind != 2) return std::nullopt;
  unpack(f.word(1), f.word(2), r.peer_mac);
  unpack(f.word(3), f.word(4), r.wds_mac);
  return r;
}
std::optional<PeerInfo> parse_peer_info(const Event& e) {
  if (e.id != WMI_PEER_INFO_EVENTID || !e.ok || e.tlvs.size() != 2 || e.tlvs[0].tag != 0xf7) return std::nullopt;
  // Word 2 holds the vdev id, while word 0 announces the number of records and is compared once
  // they are decoded.
  PeerInfo r{e.tlvs[0].word(2), {}};
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) {
    PeerInfoRec rec{};
    unpack(t.word(0), t.word(1), rec.mac);
    rec.tx_rate = t.word(2);
    rec.value = t.word(3);
    rec.counter = t.word(4);
    r.recs.push_back(rec);
  }
  // An event that announces three records but carries two is dropped whole, so a caller never gets
  // a partial list.
  if (r.recs.size() != e.tlvs[0].word(0)) return std::nullopt;
  return r;
}

std::string describe_peer(const Event& e) {
  // Each parser tests for its own event id, so the order of the attempts does not matter. An event
  // with a known id but a malformed body fails its parser and ends as the empty string.
  if (auto k = parse_peer_sta_kickout(e))
    return "WMI PEER_STA_KICKOUT: peer " + mac_str(k->mac) + " reason " + std::to_string(k->reason);
  if (auto d = parse_peer_delete_resp(e))
    return "WMI PEER_DELETE_RESP: vdev " + std::to_string(d->vdev_id) + " peer " + mac_str(d->mac);
  if (auto a = parse_peer_assoc_conf(e))
    return "WMI PEER_ASSOC_CONF: vdev " + std::to_string(a->vdev_id) + " peer " + mac_str(a->mac) + " status " +
           std::to_string(a->status);
  if (auto w = parse_peer_wds_event(e))
    return "WMI PEER_WDS: kind " + std::to_string(w->kind) + " peer " + mac_str(w->peer_mac) + " address " +
           mac_str(w->wds_mac);
  if (auto i = parse_peer_info(e)) return "WMI PEER_INFO: vdev " + std::to_string(i->vdev_id) + ", " +
                                          std::to_string(i->recs.size()) + " records";
  return "";
}

}  // namespace wmi_host
