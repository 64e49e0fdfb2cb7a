// Host end of the vdev commands and events (wmi_host_vdev.h).
#include "wmi/wmi_host_vdev.h"

#include <cstdio>

namespace wmi_host {
namespace {
constexpr uint32_t kTagChannel = 80;
constexpr uint32_t kStartWords = 20;  // after the header: vdev id ... preferred transmit streams

struct CmdTag {
  uint32_t id, tag;
};
constexpr CmdTag kTags[] = {
    {WMI_VDEV_CREATE_CMDID, 86},
    {WMI_VDEV_DELETE_CMDID, 87},
    {WMI_VDEV_START_REQUEST_CMDID, 88},
    {WMI_VDEV_RESTART_REQUEST_CMDID, 88},
    {WMI_VDEV_UP_CMDID, 93},
    {WMI_VDEV_STOP_CMDID, 92},
    {WMI_VDEV_DOWN_CMDID, 94},
    {WMI_VDEV_SET_PARAM_CMDID, 95},
    {WMI_VDEV_INSTALL_KEY_CMDID, 96},
    {WMI_VDEV_BEACON_RX_CMDID, 0x2e0},
    {WMI_VDEV_WMMAC_ADDTS_CMDID, 0x2e1},
    {WMI_VDEV_WMMAC_DELTS_CMDID, 0x2e2},
    {WMI_VDEV_SET_WMM_PARAMS_CMDID, 0x2e3},
    {WMI_VDEV_500E_CMDID, 0x2e4},
    {WMI_VDEV_TSF_TSTAMP_ACTION_CMDID, 0x2e5},
    {WMI_VDEV_SET_IE_CMDID, 0x2e6},
    {WMI_VDEV_RC_PARAM_CMDID, 0x2e7},
    {WMI_VDEV_SET_DSCP_TID_MAP_CMDID, 0x2e8},
    {WMI_VDEV_SET_QUIET_CMDID, 0x2e9},
    {WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID, 0x2ea},
    {WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID, 0x2eb},
    {WMI_VDEV_ADD_MAC_ADDR_CMDID, 0x2ec},
    {WMI_VDEV_WAL_FLAGS_CMDID, 0x2ed},
    {WMI_VDEV_PKT_FILTER_CMDID, 0x2ee},
    {WMI_VDEV_LIMIT_OFFCHAN_CMDID, 0x2ef},
    {WMI_VDEV_AC_LIMIT_CMDID, 0x2f0},
    {WMI_VDEV_GET_MWSCOEX_STATE_CMDID, 0x2f1},
    {WMI_VDEV_GET_BIG_DATA_CMDID, 0x2f2},
    {WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID, 0x2f3},
    {WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0x2f4},
    {WMI_VDEV_REQUEST_STATS_CMDID, 0x2f5},
    {WMI_VDEV_KEEPALIVE_CMDID, 0x2f6},
    {WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID, 0x2f8},
    {WMI_VDEV_GET_KEEPALIVE_CMDID, 0x2f9},
    {WMI_VDEV_RSSI_MONITOR_CMDID, 0x2fa},
    {WMI_VDEV_SCAN_CHAN_FILTER_CMDID, 0x2fb},
};

uint32_t mac_lo(const uint8_t m[6]) { return m[0] | m[1] << 8 | m[2] << 16 | (uint32_t)m[3] << 24; }
uint32_t mac_hi(const uint8_t m[6]) { return m[4] | m[5] << 8; }
}  // namespace

uint32_t vdev_cmd_tag(uint32_t id) {
  for (const CmdTag& t : kTags)
    if (t.id == id) return t.tag;
  return 0;
}

std::vector<uint8_t> build_vdev_cmd(uint32_t id, uint32_t vdev, const std::vector<uint32_t>& words) {
  std::vector<uint32_t> w = {vdev};
  w.insert(w.end(), words.begin(), words.end());
  return build_cmd(id, TlvWriter().struc(vdev_cmd_tag(id), w).bytes());
}

std::vector<uint8_t> build_vdev_create(uint32_t vdev, uint32_t host_type, uint32_t subtype, const uint8_t mac[6]) {
  return build_vdev_cmd(WMI_VDEV_CREATE_CMDID, vdev, {host_type, subtype, mac_lo(mac), mac_hi(mac)});
}
std::vector<uint8_t> build_vdev_delete(uint32_t vdev) { return build_vdev_cmd(WMI_VDEV_DELETE_CMDID, vdev); }
std::vector<uint8_t> build_vdev_stop(uint32_t vdev) { return build_vdev_cmd(WMI_VDEV_STOP_CMDID, vdev); }
std::vector<uint8_t> build_vdev_down(uint32_t vdev) { return build_vdev_cmd(WMI_VDEV_DOWN_CMDID, vdev); }
std::vector<uint8_t> build_vdev_up(uint32_t vdev, uint32_t aid, const uint8_t bssid[6]) {
  return build_vdev_cmd(WMI_VDEV_UP_CMDID, vdev, {aid, mac_lo(bssid), mac_hi(bssid)});
}
std::vector<uint8_t> build_vdev_set_param(uint32_t vdev, uint32_t param, uint32_t value) {
  return build_vdev_cmd(WMI_VDEV_SET_PARAM_CMDID, vdev, {param, value});
}

std::vector<uint8_t> build_vdev_wmm_params(uint32_t vdev, const WmmAc (&ac)[4]) {
  std::vector<uint32_t> w;
  for (const WmmAc& a : ac) w.insert(w.end(), {0u, a.cwmin, a.cwmax, a.aifs, a.txop, a.acm, a.noack});
  return build_vdev_cmd(WMI_VDEV_SET_WMM_PARAMS_CMDID, vdev, w);
}
std::vector<uint8_t> build_vdev_addts(uint32_t vdev, uint32_t ac, uint32_t a, uint32_t b) {
  return build_vdev_cmd(WMI_VDEV_WMMAC_ADDTS_CMDID, vdev, {ac, a, b});
}
std::vector<uint8_t> build_vdev_delts(uint32_t vdev, uint32_t ac) {
  return build_vdev_cmd(WMI_VDEV_WMMAC_DELTS_CMDID, vdev, {ac});
}
std::vector<uint8_t> build_vdev_aggr_size(uint32_t vdev, uint32_t tx, uint32_t rx, uint32_t flags) {
  return build_vdev_cmd(WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID, vdev, {tx, rx, flags});
}
std::vector<uint8_t> build_vdev_ac_limit(uint32_t vdev, uint32_t ac, uint32_t dir, uint32_t value) {
  return build_vdev_cmd(WMI_VDEV_AC_LIMIT_CMDID, vdev, {ac, dir, value});
}
std::vector<uint8_t> build_vdev_limit_offchan(uint32_t vdev, uint32_t flags, uint32_t max_time, uint32_t rest) {
  return build_vdev_cmd(WMI_VDEV_LIMIT_OFFCHAN_CMDID, vdev, {flags, max_time, rest});
}

std::vector<uint8_t> build_vdev_set_restore_mac(uint32_t vdev, uint32_t op, const uint8_t mac[6], uint32_t mhz) {
  return build_vdev_cmd(WMI_VDEV_ADD_MAC_ADDR_CMDID, vdev, {op, mac_lo(mac), mac_hi(mac), mhz});
}

std::vector<uint8_t> build_vdev_wal_flags(uint32_t vdev, uint32_t op, bool with_record, uint32_t bits, uint32_t a,
                                          uint32_t b, uint32_t c) {
  TlvWriter w;
  w.struc(vdev_cmd_tag(WMI_VDEV_WAL_FLAGS_CMDID), {vdev, op});
  if (with_record) w.struc(0x2ca, {bits, a, b, c});
  return build_cmd(WMI_VDEV_WAL_FLAGS_CMDID, w.bytes());
}

std::vector<uint8_t> build_vdev_start(uint32_t vdev, const VdevStart& s, bool restart) {
  // Words 1 to 20: vdev id, requestor, beacon interval, 0, flags, SSID
  // length, 8 SSID words, 3 reserved words, hardware-ack disabled,
  // preferred receive and transmit streams.
  std::vector<uint32_t> w(kStartWords, 0);
  w[0] = vdev;
  w[1] = s.requestor;
  w[2] = s.beacon_interval;
  w[4] = s.flags;
  w[5] = s.ssid_len_override != ~0u ? s.ssid_len_override : (uint32_t)s.ssid.size();
  for (size_t i = 0; i < s.ssid.size() && i < 32; ++i) w[6 + i / 4] |= (uint32_t)(uint8_t)s.ssid[i] << (8 * (i % 4));
  w[17] = s.hw_ack_disabled;
  w[18] = s.pref_rx;
  w[19] = s.pref_tx;
  TlvWriter t;
  t.struc(88, w);
  if (s.with_channel)
    t.struc(kTagChannel, {s.chan.mhz, s.chan.band_center1, s.chan.band_center2, s.chan.info, s.chan.reg1, s.chan.reg2});
  return build_cmd(restart ? WMI_VDEV_RESTART_REQUEST_CMDID : WMI_VDEV_START_REQUEST_CMDID, t.bytes());
}

std::optional<VdevStartResp> parse_vdev_start_resp(const Event& e) {
  if (e.id != WMI_VDEV_START_RESP_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  VdevStartResp r{f.word(0), f.word(1), f.word(2), f.word(3), f.word(4),
                  f.word(5), f.word(6), f.word(7), f.word(8), f.word(9)};
  // A refusal carries nothing beyond its id, type and status.
  if (r.refused())
    for (size_t i = 4; i < 12; ++i)
      if (f.word(i)) return std::nullopt;
  return r;
}

std::optional<uint32_t> parse_vdev_stopped(const Event& e) {
  if (e.id != WMI_VDEV_STOPPED_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  return e.tlvs[0].word(0);
}
std::optional<uint32_t> parse_vdev_delete_resp(const Event& e) {
  if (e.id != WMI_VDEV_DELETE_RESP_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  return e.tlvs[0].word(0);
}

std::optional<FwNotify> parse_fw_notify(const Event& e) {
  if (e.id != WMI_FW_NOTIFY_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  if (t.tag != 0xe6 || t.value.size() != 20 || t.word(3) || t.word(4)) return std::nullopt;
  return FwNotify{t.word(0), t.word(1), t.word(2)};
}

std::optional<VdevMacAddrResp> parse_vdev_mac_addr_resp(const Event& e) {
  if (e.id != WMI_VDEV_MAC_ADDR_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != 0x26a) return std::nullopt;
  return VdevMacAddrResp{e.tlvs[0].word(0), e.tlvs[0].word(1)};
}

std::string describe_vdev(const Event& e) {
  char line[160];
  if (auto r = parse_vdev_start_resp(e)) {
    if (r->refused())
      snprintf(line, sizeof line, "WMI VDEV_START_RESP: vdev %u %s refused", r->vdev_id, r->resp_type ? "restart" : "start");
    else
      snprintf(line, sizeof line, "WMI VDEV_START_RESP: vdev %u %s ok, mac %u chains %#x streams %u/%u", r->vdev_id,
               r->resp_type ? "restart" : "start", r->mac_id, r->chain_mask, r->tx_streams, r->rx_streams);
  } else if (auto s = parse_vdev_stopped(e)) {
    snprintf(line, sizeof line, "WMI VDEV_STOPPED: vdev %u", *s);
  } else if (auto d = parse_vdev_delete_resp(e)) {
    snprintf(line, sizeof line, "WMI VDEV_DELETE_RESP: vdev %u", *d);
  } else {
    return "";
  }
  return line;
}

}  // namespace wmi_host
