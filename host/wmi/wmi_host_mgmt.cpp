// Host end of keys, the crypto test and management frames (wmi_host_mgmt.h).
#include "wmi/wmi_host_mgmt.h"

#include <cstdio>
#include <cstring>

namespace wmi_host {
namespace {
constexpr uint32_t kTagInstallKey = 96, kTagCryptoTest = 0x2eb, kTagMgmtTxSend = 0x1a6, kTagBeaconTx = 0x1a4;
constexpr uint32_t kTagPmfSaQuery = 0x3a3;
constexpr uint32_t kTagMgmtTxHost = 0x281, kTagTxParams = 0x283;
constexpr uint32_t kInstallKeyWords = 25, kCryptoTestWords = 26;

uint32_t mac_lo(const uint8_t m[6]) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t mac_hi(const uint8_t m[6]) { return m[4] | m[5] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && off + i < b.size(); ++i) v |= (uint32_t)b[off + i] << (8 * i);
  return v;
}
}  // namespace

std::vector<uint8_t> build_pmf_set_sa_query(uint32_t vdev, uint32_t retry_ms, uint32_t max_attempts) {
  return build_cmd(WMI_PMF_OFFLOAD_SET_SA_QUERY_CMDID, TlvWriter().struc(kTagPmfSaQuery, {vdev, retry_ms, max_attempts}).bytes());
}

namespace {
constexpr uint32_t kTagPktFilterConfig = 0x1a3, kTagPktFilterEnable = 0x1a4, kTagHwDataFilter = 0x26c;
constexpr size_t kPktFilterSlots = 10;
// Eight bytes as two little-endian words.
void put8(std::vector<uint32_t>& w, const std::vector<uint8_t>& b) {
  uint32_t x[2] = {0, 0};
  for (size_t i = 0; i < b.size() && i < 8; ++i) x[i / 4] |= (uint32_t)b[i] << (8 * (i % 4));
  w.push_back(x[0]);
  w.push_back(x[1]);
}
}  // namespace

std::vector<uint8_t> build_pkt_filter_config(const PktFilterConfig& c) {
  const uint32_t count = c.field_count_override != ~0u ? c.field_count_override : (uint32_t)c.fields.size();
  std::vector<uint32_t> w = {c.vdev, c.filter_id, c.action, c.type, count, c.coalesce};
  for (size_t i = 0; i < kPktFilterSlots; ++i) {
    const PktFilterField f = i < c.fields.size() ? c.fields[i] : PktFilterField{};
    w.insert(w.end(), {f.layer, f.field, f.length, f.offset});
    put8(w, f.value);
    put8(w, f.mask);
  }
  return build_cmd(WMI_PKT_FILTER_CONFIG_CMDID, TlvWriter().struc(kTagPktFilterConfig, w).bytes());
}
std::vector<uint8_t> build_pkt_filter_enable(uint32_t vdev, uint32_t enable) {
  return build_cmd(WMI_PKT_FILTER_ENABLE_CMDID, TlvWriter().struc(kTagPktFilterEnable, {vdev, enable}).bytes());
}
std::vector<uint8_t> build_hw_data_filter(uint32_t vdev, uint32_t enable, uint32_t mode) {
  return build_cmd(WMI_HW_DATA_FILTER_CMDID, TlvWriter().struc(kTagHwDataFilter, {vdev, enable, mode}).bytes());
}

namespace {
constexpr uint32_t kTag11kFixed = 0x3a4, kTag11kParams = 0x3a5, kTag11kNbrReq = 0x3a6;
// An SSID of up to 32 bytes as eight little-endian words.
std::vector<uint32_t> ssid_words(const std::string& ssid) {
  std::vector<uint32_t> w(8, 0);
  for (size_t i = 0; i < ssid.size() && i < 32; ++i) w[i / 4] |= (uint32_t)(uint8_t)ssid[i] << (8 * (i % 4));
  return w;
}
}  // namespace

std::vector<uint8_t> build_11k_offload_config(const Nbr11kConfig& c) {
  TlvWriter w;
  w.struc(kTag11kFixed, {c.vdev, c.flags});
  if (c.with_params) {
    std::vector<uint32_t> p = {c.periodic_s, c.rssi_offset, c.bmiss_trigger, c.roam_scan_param, c.cache_lifetime_s,
                               c.max_auto_requests,
                               c.ssid_len_override != ~0u ? c.ssid_len_override : (uint32_t)c.ssid.size()};
    const auto s = ssid_words(c.ssid);
    p.insert(p.end(), s.begin(), s.end());
    w.struc(kTag11kParams, p);
  }
  return build_cmd(WMI_11K_OFFLOAD_REPORT_CMDID, w.bytes());
}

std::vector<uint8_t> build_11k_nbr_rpt_req(uint32_t vdev, const std::string& ssid, uint32_t ssid_len_override) {
  std::vector<uint32_t> p = {vdev, 0, ssid_len_override != ~0u ? ssid_len_override : (uint32_t)ssid.size()};
  const auto s = ssid_words(ssid);
  p.insert(p.end(), s.begin(), s.end());
  return build_cmd(WMI_11K_INVOKE_NEIGHBOR_REPORT_CMDID, TlvWriter().struc(kTag11kNbrReq, p).bytes());
}

std::vector<uint8_t> build_install_key(const InstallKey& k) {
  std::vector<uint32_t> w(kInstallKeyWords, 0);
  w[0] = k.vdev;
  w[1] = mac_lo(k.mac);
  w[2] = mac_hi(k.mac);
  w[3] = k.key_index;
  w[4] = k.key_flags;
  w[5] = k.cipher;
  w[6] = (uint32_t)k.rsc;
  w[7] = (uint32_t)(k.rsc >> 32);
  w[20] = k.key_len_override != ~0u ? k.key_len_override : (uint32_t)k.key.size();
  w[21] = k.tx_mic_len;
  w[22] = k.rx_mic_len;
  TlvWriter t;
  t.struc(kTagInstallKey, w);
  if (!k.key.empty()) t.array_bytes(k.key);
  return build_cmd(WMI_VDEV_INSTALL_KEY_CMDID, t.bytes());
}

std::vector<uint8_t> build_crypto_test(const CryptoTest& c) {
  std::vector<uint32_t> w(kCryptoTestWords, 0);
  w[0] = c.vdev;
  w[3] = c.cipher;
  w[4] = c.key_len_override != ~0u ? c.key_len_override : (uint32_t)c.key.size();
  for (size_t i = 0; i < c.key.size() && i < 32; ++i) w[7 + i / 4] |= (uint32_t)c.key[i] << (8 * (i % 4));
  w[15] = (uint32_t)c.pn;
  w[16] = (uint32_t)(c.pn >> 32);
  for (size_t i = 0; i < c.header.size() && i < 32; ++i) w[17 + i / 4] |= (uint32_t)c.header[i] << (8 * (i % 4));
  w[25] = c.data_len_override != ~0u ? c.data_len_override : (uint32_t)c.data.size();
  TlvWriter t;
  t.struc(kTagCryptoTest, w);
  if (!c.data.empty()) t.array_bytes(c.data);
  return build_cmd(WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID, t.bytes());
}

std::vector<uint8_t> build_mgmt_tx_send(uint32_t vdev, const uint8_t peer[6], const std::vector<uint8_t>& frame,
                                        uint32_t len_override) {
  const uint32_t len = len_override != ~0u ? len_override : (uint32_t)frame.size();
  return build_cmd(
      WMI_MGMT_TX_SEND_CMDID,
      TlvWriter().struc(kTagMgmtTxSend, {vdev, mac_lo(peer), mac_hi(peer), 0, 0, len}).array_bytes(frame).bytes());
}

std::vector<uint8_t> build_beacon_tx(uint32_t vdev, const std::vector<uint8_t>& beacon, uint32_t len_override) {
  const uint32_t len = len_override != ~0u ? len_override : (uint32_t)beacon.size();
  return build_cmd(WMI_MGMT_BEACON_TX_CMDID,
                   TlvWriter().struc(kTagBeaconTx, {vdev, 0, 0, len}).array_bytes(beacon).bytes());
}

std::vector<uint8_t> build_mgmt_tx(uint32_t cmd_id, const MgmtTx& m) {
  const uint32_t carried = m.carried_override != ~0u ? m.carried_override : (uint32_t)m.frame.size();
  const uint32_t len = m.frame_len != ~0u ? m.frame_len : (uint32_t)m.frame.size();
  TlvWriter t;
  t.struc(kTagMgmtTxHost, {m.vdev, m.desc_id, m.chan_mhz, (uint32_t)m.host_addr, (uint32_t)(m.host_addr >> 32), len,
                           carried, m.with_tx_params ? 1u : 0u});
  if (m.with_frame_tlv) t.array_bytes(m.frame);
  if (m.with_tx_params) {
    if (!m.with_frame_tlv) t.array_bytes({});
    t.array_struc(kTagTxParams, {{m.tx_params, 0}});
  }
  return build_cmd(cmd_id, t.bytes());
}

std::optional<InstallKeyComplete> parse_install_key_complete(const Event& e) {
  if (e.id != WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  InstallKeyComplete r{t.word(0), t.word(1), t.word(2), {}, t.word(5)};
  std::memcpy(r.mac, t.value.data() + 12, 6);
  return r;
}

std::optional<CryptoResp> parse_crypto_resp(const Event& e) {
  if (e.id != WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  CryptoResp r{t.word(0), t.word(1), t.word(2), {}};
  if (e.tlvs.size() > 1) {
    if (r.data_len > e.tlvs[1].value.size()) return std::nullopt;
    r.data.assign(e.tlvs[1].value.begin(), e.tlvs[1].value.begin() + r.data_len);
  }
  return r;
}

std::optional<MgmtTxCompl> parse_mgmt_tx_compl(const Event& e) {
  if (e.id != WMI_MGMT_TX_COMPL_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  MgmtTxCompl r{t.word(0), t.word(1), t.word(2), t.word(3), false, {}};
  if (e.tlvs.size() > 1) {
    const auto recs = parse_struc_array(e.tlvs[1]);
    if (recs.size() != 1) return std::nullopt;
    r.has_record = true;
    for (size_t i = 0; 4 * i < recs[0].value.size(); ++i) r.record.push_back(recs[0].word(i));
  }
  return r;
}

std::optional<MgmtRx> parse_mgmt_rx(const Event& e) {
  if (e.id != WMI_MGMT_RX_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  MgmtRx r;
  r.channel = t.word(0);
  r.snr = (int32_t)t.word(1);
  r.rate = t.word(2);
  r.phy_mode = t.word(3);
  r.frame_len = t.word(4);
  r.status = t.word(5);
  for (int i = 0; i < 4; ++i) r.chain_rssi[i] = t.word(6 + i);
  r.flags = t.word(10);
  r.signal_dbm = (int32_t)t.word(11);
  r.tsf_delta = t.word(12);
  r.rx_tsf = t.word(13);
  r.pdev_id = t.word(15);
  r.reserved[0] = t.word(14);
  r.reserved[1] = t.word(16);
  const auto& b = e.tlvs[1].value;
  r.array_tag = e.tlvs[1].tag;
  r.array_len = (uint32_t)b.size();
  if (r.frame_len > b.size()) return std::nullopt;
  r.frame.assign(b.begin(), b.begin() + r.frame_len);
  return r;
}

std::optional<PhyErr> parse_phyerr(const Event& e) {
  if (e.id != WMI_PHYERR_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  PhyErr r;
  r.num_reports = t.word(0);
  r.tsf = (uint64_t)t.word(2) << 32 | t.word(1);
  r.buf_len = t.word(3);
  r.pdev_id = t.word(4);
  r.code = t.word(5);
  r.status = t.word(6);
  const auto& b = e.tlvs[1].value;
  constexpr size_t kRecord = 40;
  if (b.size() < kRecord) return std::nullopt;
  auto w = [&b](size_t i) {
    return (uint32_t)b[4 * i] | (uint32_t)b[4 * i + 1] << 8 | (uint32_t)b[4 * i + 2] << 16 | (uint32_t)b[4 * i + 3] << 24;
  };
  r.report_tsf = w(0);
  r.freq_mhz = w(1) & 0xffff;
  r.chan_bytes[0] = (w(1) >> 16) & 0xff;
  r.chan_bytes[1] = w(1) >> 24;
  r.rssi_comb = w(2) & 0xff;
  r.bw_code = (w(2) >> 8) & 0xff;
  for (size_t i = 0; i < 4; ++i) r.chain_rssi[i] = w(3 + i);
  for (size_t i = 0; i < 2; ++i) {
    r.noise_floor[2 * i] = (int16_t)(w(7 + i) & 0xffff);
    r.noise_floor[2 * i + 1] = (int16_t)(w(7 + i) >> 16);
  }
  r.report_len = w(9);
  if (r.report_len > b.size() - kRecord) return std::nullopt;
  r.report.assign(b.begin() + kRecord, b.begin() + kRecord + r.report_len);
  return r;
}

std::optional<BfCapture> parse_bf_capture(const Event& e) {
  if (e.id != WMI_BF_CAPTURE_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  BfCapture c;
  c.lead = e.tlvs[0].value;
  c.frame = e.tlvs[1].value;
  return c;
}

std::optional<MgmtTxBundle> parse_mgmt_tx_bundle(const Event& e) {
  if (e.id != WMI_MGMT_TX_BUNDLE_COMPL_EVENTID || !e.ok || e.tlvs.size() < 6) return std::nullopt;
  MgmtTxBundle b;
  const uint32_t n = e.tlvs[0].word(0);
  for (uint32_t i = 0; i < n; ++i) {
    b.desc_ids.push_back(e.tlvs[1].word(i));
    b.statuses.push_back(e.tlvs[2].word(i));
    b.ppdus.push_back(e.tlvs[3].word(i));
  }
  b.records = parse_struc_array(e.tlvs[5]).size();
  return b;
}

std::optional<MgmtTxImmediate> parse_mgmt_tx_immediate(const Event& e) {
  if (e.id != WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  return MgmtTxImmediate{t.word(0), t.word(1), t.word(2)};
}

std::optional<LocalMgmtCompl> parse_local_mgmt_compl(const Event& e) {
  if (e.id != WMI_LOCAL_MGMT_TX_COMPL_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  LocalMgmtCompl r;
  for (size_t i = 0; 4 * i < e.tlvs[0].value.size(); ++i) r.record.push_back(le32(e.tlvs[0].value, 4 * i));
  r.frame = e.tlvs[1].value;
  return r;
}

std::string describe_mgmt(const Event& e) {
  char b[160];
  if (auto r = parse_install_key_complete(e)) {
    std::snprintf(b, sizeof b, "WMI INSTALL_KEY_COMPLETE vdev=%u key=%u flags=0x%x peer=%02x:%02x:%02x:%02x:%02x:%02x status=0x%x",
                  r->vdev, r->key_index, r->key_flags, r->mac[0], r->mac[1], r->mac[2], r->mac[3], r->mac[4], r->mac[5],
                  r->status);
  } else if (auto c = parse_crypto_resp(e)) {
    std::snprintf(b, sizeof b, "WMI ENCRYPT_DECRYPT_RESP vdev=%u status=0x%x len=%u", c->vdev, c->status, c->data_len);
  } else if (auto m = parse_mgmt_rx(e)) {
    std::snprintf(b, sizeof b, "WMI MGMT_RX chan=%u len=%u fc=%02x status=%#x", m->channel, m->frame_len,
                  m->frame.empty() ? 0 : m->frame[0], m->status);
  } else if (auto p = parse_phyerr(e)) {
    std::snprintf(b, sizeof b, "WMI PHYERR code=%#x status=%#x report=%u bytes freq=%u", p->code, p->status,
                  p->report_len, p->freq_mhz);
  } else if (auto c = parse_bf_capture(e)) {
    std::snprintf(b, sizeof b, "WMI BF_CAPTURE frame=%zu bytes", c->frame.size());
  } else if (auto m = parse_mgmt_tx_compl(e)) {
    std::snprintf(b, sizeof b, "WMI MGMT_TX_COMPLETION desc=%u status=%u%s", m->desc_id, m->status,
                  m->has_record ? " record" : "");
  } else if (auto u = parse_mgmt_tx_bundle(e)) {
    std::snprintf(b, sizeof b, "WMI MGMT_TX_BUNDLE_COMPLETION n=%zu", u->desc_ids.size());
  } else if (auto i = parse_mgmt_tx_immediate(e)) {
    std::snprintf(b, sizeof b, "WMI MGMT_TX_IMMEDIATE_COMPLETION desc=%u status=%u", i->desc_id, i->status);
  } else if (auto l = parse_local_mgmt_compl(e)) {
    std::snprintf(b, sizeof b, "WMI LOCAL_MGMT_TX_COMPLETION frame=%zu bytes", l->frame.size());
  } else {
    return "";
  }
  return b;
}

}  // namespace wmi_host
