// The host's end of the device-wide WMI commands and events (wmi_host_pdev.h).
#include "wmi/wmi_host_pdev.h"

namespace wmi_host {
namespace {

// Tags of the commands' fixed structures, as the protocol gives them.
enum : uint32_t {
  kTagChannel = 0x381, kTagSetParam = 0x382, kTagFips = 0x387, kTagPcl = 0x388, kTagHwMode = 0x389,
  // kTagConnCmd heads both the PMK cache and the IE blob commands. kTagVdevMacMap belongs to an
  // answer: parse_pdev_hw_mode_resp checks each vdev record against it.
  kTagMacConfig = 0x38a, kTagAntenna = 0x38b, kTagVdevMacMap = 0x19c, kTagConnCmd = 0x38d,
  kTagVendorOui = 0x38e, kTagRapConfig = 0x38f, kTagSuspend = 0x390, kTagResume = 0x391, kTagThermalWindow = 0x393, kTagTimer = 0x394,
  kTagRxHash = 0x395, kTagTimeBase = 0x396, kTagMitigation = 0x397, kTagThermalLevel = 0x398,
  kTagAniCmd = 0x39a, kTagAniLevel = 0x34d, kTagRatePowerCmd = 0x399, kTagRatePowerEvent = 0x2e6,
};

// Common gate of the parsers below: the id must match and the event must be marked ok, or they
// return nullopt.
bool follows(const Event& e, uint32_t id) { return e.id == id && e.ok; }

}  // namespace

// The mode keeps its low 6 bits and DFS sets bit 10, so mode 5 with DFS gives 0x405. info_extra is
// ORed in unmasked: it can set any bit of the word but clear none.
std::vector<uint8_t> build_pdev_set_channel(const PdevChannel& c) {
  uint32_t info = c.phy_mode & 0x3f;
  if (c.dfs) info |= 1u << 10;
  return build_cmd(WMI_PDEV_SET_CHANNEL_CMDID,
                   TlvWriter()
                       .struc(kTagChannel, {c.mhz, c.center1, c.center2, info | c.info_extra, c.reg_info1, c.reg_info2})
                       .bytes());
}

std::vector<uint8_t> build_pdev_set_param(uint32_t pdev_id, uint32_t param, uint32_t value) {
  return build_cmd(WMI_PDEV_SET_PARAM_CMDID, TlvWriter().struc(kTagSetParam, {pdev_id, param, value}).bytes());
}

// The key field has a fixed size of eight words whatever the key's length, so the data length is
// always the twelfth word. A 16-byte key fills four words and leaves four at 0.
std::vector<uint8_t> build_pdev_fips(uint32_t pdev_id, uint32_t mode, const std::vector<uint8_t>& key,
                                     const std::vector<uint8_t>& data, std::optional<uint32_t> data_len) {
  std::vector<uint32_t> w = {pdev_id, mode, (uint32_t)key.size()};
  for (size_t i = 0; i < 32; i += 4) {
    uint32_t v = 0;
    // The first byte goes lowest: 01 02 03 04 becomes 0x04030201. Bytes past the key's end read as
    // 0.
    for (size_t b = 0; b < 4; ++b)
      if (i + b < key.size()) v |= (uint32_t)key[i + b] << (8 * b);
    w.push_back(v);
  }
  w.push_back(data_len.value_or((uint32_t)data.size()));
  return build_cmd(WMI_PDEV_FIPS_CMDID, TlvWriter().struc(kTagFips, w).array_bytes(data).bytes());
}

// `announced` replaces only the count word; the {MHz, group} pairs sent are still those in
// `chans`.
std::vector<uint8_t> build_pdev_set_pcl(uint32_t pdev_id, const std::vector<std::pair<uint32_t, uint32_t>>& chans,
                                        std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> elems;
  for (auto [mhz, group] : chans) elems.push_back({mhz, group});
  return build_cmd(
      WMI_PDEV_SET_PCL_CMDID,
      TlvWriter().struc(kTagPcl, {pdev_id, announced.value_or((uint32_t)chans.size())}).array_fixed(elems).bytes());
}

std::vector<uint8_t> build_pdev_set_hw_mode(uint32_t pdev_id, uint32_t index) {
  return build_cmd(WMI_PDEV_SET_HW_MODE_CMDID, TlvWriter().struc(kTagHwMode, {pdev_id, index}).bytes());
}

std::vector<uint8_t> build_pdev_set_mac_config(uint32_t pdev_id, uint32_t scan_cfg, uint32_t fw_mode_cfg) {
  return build_cmd(WMI_PDEV_SET_MAC_CONFIG_CMDID,
                   TlvWriter().struc(kTagMacConfig, {pdev_id, scan_cfg, fw_mode_cfg}).bytes());
}

// Lays out one record at fixed byte offsets over a zeroed buffer, so unused room and the first
// word stay 0. The last field ends at byte 147, so kPmkRecordBytes must be at least 148.
std::vector<uint8_t> encode_pmk_record(const PmkRecord& r) {
  std::vector<uint8_t> b(kPmkRecordBytes, 0);
  auto put = [&b](size_t off, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
  };
  // Stops at the field's room, so a long value can't run into the next field. The length words are
  // written separately and keep the value's full size unless overridden.
  auto copy = [&b](size_t off, const std::vector<uint8_t>& v, size_t room) {
    for (size_t i = 0; i < v.size() && i < room; ++i) b[off + i] = v[i];
  };
  put(4, r.pmk_len.value_or((uint32_t)r.pmk.size()));
  copy(8, r.pmk, 64);
  put(72, r.pmkid_len.value_or((uint32_t)r.pmkid.size()));
  copy(76, r.pmkid, 16);
  // The address takes bytes 92-97; bytes 98 and 99 stay 0 and bring the SSID length to a word
  // boundary.
  for (size_t i = 0; i < 4; ++i) b[92 + i] = r.bssid[i];
  b[96] = r.bssid[4];
  b[97] = r.bssid[5];
  put(100, r.ssid_len.value_or((uint32_t)r.ssid.size()));
  copy(104, r.ssid, 32);
  put(136, r.cache_id);
  put(140, r.lookup);
  put(144, r.op);
  return b;
}

// The records travel as one byte array without headers of their own: record i starts at i *
// kPmkRecordBytes. The `op` here is the command's word; each record carries its own at byte 144.
std::vector<uint8_t> build_pdev_update_pmk_cache(uint32_t vdev, uint32_t op, const std::vector<PmkRecord>& recs,
                                                 std::optional<uint32_t> announced) {
  std::vector<uint8_t> bytes;
  for (const PmkRecord& r : recs) {
    const std::vector<uint8_t> e = encode_pmk_record(r);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  return build_cmd(WMI_PDEV_UPDATE_PMK_CACHE_CMDID,
                   TlvWriter()
                       .struc(kTagConnCmd, {op, vdev, announced.value_or((uint32_t)recs.size())})
                       .array_bytes(bytes)
                       .bytes());
}

std::vector<uint8_t> build_pdev_set_ie_blob(uint32_t vdev, uint32_t value, const std::vector<uint8_t>& blob,
                                            std::optional<uint32_t> blob_len) {
  // Same tag as the PMK cache command, but with a fourth word for `value`, and 0 where that
  // command has its operation.
  return build_cmd(WMI_PDEV_SET_IE_BLOB_CMDID,
                   TlvWriter()
                       .struc(kTagConnCmd, {0, vdev, blob_len.value_or((uint32_t)blob.size()), value})
                       .array_bytes(blob)
                       .bytes());
}

std::vector<uint8_t> build_pdev_set_antenna_mode(uint32_t pdev_id, uint32_t value) {
  return build_cmd(WMI_PDEV_SET_ANTENNA_MODE_CMDID, TlvWriter().struc(kTagAntenna, {pdev_id, value}).bytes());
}

// The first two words are fixed at 0; the third is the count, taken from `args` unless given.
std::vector<uint8_t> build_pdev_power_debug(const std::vector<uint32_t>& args, std::optional<uint32_t> count) {
  constexpr uint32_t kTagPowerDebug = 0x20f;
  return build_cmd(WMI_PDEV_POWER_DEBUG_CMDID, TlvWriter()
                                                   .struc(kTagPowerDebug, {0, 0, count.value_or((uint32_t)args.size())})
                                                   .array_u32(args)
                                                   .bytes());
}

// Rules are split in two: five-word records of offset and lengths, and one shared byte array. A
// rule's bytes run OUI, data, data mask, MAC, MAC mask, capability length, capability. With sizes
// 3, 2, 3 and 1 that is 3+2+1+3+1+1+1 = 12 bytes, so the next rule's offset is 12.
std::vector<uint8_t> build_pdev_vendor_oui(uint32_t action, uint32_t capacity, const std::vector<OuiRule>& rules,
                                           std::optional<uint32_t> announced) {
  std::vector<std::vector<uint32_t>> recs;
  std::vector<uint8_t> data;
  for (const OuiRule& r : rules) {
    // Must come before the inserts below, since data.size() is the rule's start offset only until
    // its own bytes are added.
    recs.push_back({(uint32_t)data.size(), (uint32_t)r.oui.size(), (uint32_t)r.data.size(), (uint32_t)r.mac.size(),
                    (uint32_t)r.cap.size()});
    data.insert(data.end(), r.oui.begin(), r.oui.end());
    data.insert(data.end(), r.data.begin(), r.data.end());
    std::vector<uint8_t> mask = r.data_mask;
    // One mask bit per data byte, rounded up: 9 data bytes need 2 mask bytes. Missing mask bytes
    // become 0xff and surplus ones are cut.
    mask.resize((r.data.size() + 7) / 8, 0xff);
    data.insert(data.end(), mask.begin(), mask.end());
    data.insert(data.end(), r.mac.begin(), r.mac.end());
    // The MAC mask is present only with a MAC, so a reader has to take the MAC length from the
    // record to find what follows.
    if (!r.mac.empty()) data.push_back(r.mac_mask);
    // This length byte is written even when the capability is empty, so it counts towards the next
    // rule's offset.
    data.push_back((uint8_t)r.cap.size());
    data.insert(data.end(), r.cap.begin(), r.cap.end());
  }
  return build_cmd(WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID,
                   TlvWriter()
                       .struc(kTagVendorOui, {action, capacity, announced.value_or((uint32_t)rules.size())})
                       .array_fixed(recs)
                       .array_bytes(data)
                       .bytes());
}

std::vector<uint8_t> build_pdev_set_rap_config(uint32_t pdev_id, uint32_t type, uint32_t enabled,
                                               const std::vector<RapEntry>& entries) {
  std::vector<std::vector<uint32_t>> recs;
  for (const RapEntry& e : entries) {
    const uint8_t* b = e.bssid.data();
    // Each entry supplies its own header word, tag 0 and 8 bytes, ahead of its two words. The
    // address 00:11:22:33:44:55 becomes 0x33221100 and 0x5544, with `pad` in the upper half of the
    // second word.
    recs.push_back({hdr(0, 8), (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24,
                    (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)e.pad << 16});
  }
  return build_cmd(WMI_PDEV_SET_RAP_CONFIG_CMDID,
                   TlvWriter().struc(kTagRapConfig, {pdev_id, type, enabled}).array_fixed(recs).bytes());
}

std::vector<uint8_t> build_pdev_suspend(uint32_t pdev_id, uint32_t option) {
  return build_cmd(WMI_PDEV_SUSPEND_CMDID, TlvWriter().struc(kTagSuspend, {pdev_id, option}).bytes());
}
std::vector<uint8_t> build_pdev_resume(uint32_t pdev_id) {
  return build_cmd(WMI_PDEV_RESUME_CMDID, TlvWriter().struc(kTagResume, {pdev_id}).bytes());
}
// Negative limits travel as two's complement: -10 is sent as 0xfffffff6. parse_thermal_temperature
// casts back the same way.
std::vector<uint8_t> build_thermal_window(int32_t lower, int32_t upper, uint32_t enable) {
  return build_cmd(WMI_THERMAL_SET_TEMP_WINDOW_CMDID,
                   TlvWriter().struc(kTagThermalWindow, {(uint32_t)lower, (uint32_t)upper, enable}).bytes());
}
std::vector<uint8_t> build_pdev_timer(uint32_t seconds) {
  return build_cmd(WMI_PDEV_TIMER_CMDID, TlvWriter().struc(kTagTimer, {seconds}).bytes());
}
std::vector<uint8_t> build_pdev_rx_hash(const std::array<uint32_t, 16>& cfg) {
  return build_cmd(WMI_PDEV_RX_HASH_CMDID,
                   TlvWriter().struc(kTagRxHash, std::vector<uint32_t>(cfg.begin(), cfg.end())).bytes());
}
// The 64-bit time goes low word first: 0x123456789 is sent as 0x23456789, then 1.
std::vector<uint8_t> build_pdev_host_time_base(uint32_t flag, uint64_t base_ms) {
  return build_cmd(WMI_PDEV_HOST_TIME_BASE_CMDID,
                   TlvWriter().struc(kTagTimeBase, {flag, (uint32_t)base_ms, (uint32_t)(base_ms >> 32)}).bytes());
}
std::vector<uint8_t> build_thermal_mitigation(uint32_t pdev_id, uint32_t enable, uint32_t period_ms,
                                              uint32_t off_percent) {
  // Sends a single level element in which only the off percentage is set; its other three words
  // are 0.
  return build_cmd(WMI_THERMAL_MITIGATION_CMDID, TlvWriter()
                                                     .struc(kTagMitigation, {pdev_id, enable, period_ms})
                                                     .array_struc(kTagThermalLevel, {{0, 0, off_percent, 0}})
                                                     .bytes());
}

// Needs exactly two TLVs, and the byte count in the third word must equal the array's size. A
// mismatch rejects the event instead of returning partial data.
std::optional<FipsResult> parse_pdev_fips(const Event& e) {
  if (!follows(e, WMI_PDEV_FIPS_EVENTID) || e.tlvs.size() != 2) return std::nullopt;
  FipsResult r{e.tlvs[0].word(0), e.tlvs[0].word(1), e.tlvs[0].word(2), e.tlvs[1].value};
  if (r.bytes != r.data.size()) return std::nullopt;
  return r;
}

std::optional<PdevStatus> parse_pdev_status(const Event& e) {
  if (!follows(e, WMI_PDEV_STATUS_EVENTID)) return std::nullopt;
  return PdevStatus{e.tlvs[0].word(0)};
}

// Word 3 announces how many vdev records follow. The array may be absent, which passes only with a
// count of 0; a count of 2 with one record is refused.
std::optional<HwModeResp> parse_pdev_hw_mode_resp(const Event& e) {
  if (!follows(e, WMI_PDEV_HW_MODE_RESP_EVENTID)) return std::nullopt;
  HwModeResp r{e.tlvs[0].word(1), e.tlvs[0].word(2), {}};
  const uint32_t n = e.tlvs[0].word(3);
  if (e.tlvs.size() > 1)
    for (const Tlv& t : parse_struc_array(e.tlvs[1])) {
      // Each started vdev: a 12-byte record {tag 0x19c, length 8; pdev id; vdev id}.
      if (t.tag != kTagVdevMacMap || t.value.size() != 8) return std::nullopt;
      r.vdevs.push_back({t.word(0), t.word(1)});
    }
  if (r.vdevs.size() != n) return std::nullopt;
  return r;
}

std::optional<MacConfigResp> parse_pdev_mac_config_resp(const Event& e) {
  if (!follows(e, WMI_PDEV_MAC_CONFIG_RESP_EVENTID)) return std::nullopt;
  // The result is the second word; the first is skipped.
  return MacConfigResp{e.tlvs[0].word(1)};
}

// Word 5 counts 32-bit counters, ten per MAC, and must match the array's size. 20 words need 80
// bytes and give two entries, the second read from words 10-19. A count of 0 with an empty array
// gives an empty per_mac, not nullopt.
std::optional<PdevCounters> parse_pdev_counters(const Event& e) {
  if (!follows(e, WMI_PDEV_COUNTERS_EVENTID) || e.tlvs.size() != 2) return std::nullopt;
  PdevCounters r{{e.tlvs[0].word(0), e.tlvs[0].word(1), e.tlvs[0].word(2)}, {}};
  const uint32_t words = e.tlvs[0].word(5);
  if (words % 10 || e.tlvs[1].value.size() != 4u * words) return std::nullopt;
  for (uint32_t m = 0; m < words / 10; ++m) {
    std::array<uint32_t, 10> c{};
    for (uint32_t i = 0; i < 10; ++i) c[i] = e.tlvs[1].word(10 * m + i);
    r.per_mac.push_back(c);
  }
  return r;
}

// The count is always the list's size; this builder has no override for it.
std::vector<uint8_t> build_pdev_get_ani_level(uint32_t pdev_id, const std::vector<uint32_t>& mhz) {
  return build_cmd(WMI_PDEV_GET_ANI_LEVEL_CMDID,
                   TlvWriter().struc(kTagAniCmd, {pdev_id, (uint32_t)mhz.size()}).array_u32(mhz).bytes());
}

std::vector<uint8_t> build_pdev_get_rate_power(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t ctl_mode,
                                               uint32_t bandwidth, uint32_t reserved) {
  return build_cmd(WMI_PDEV_GET_RATE_POWER_CMDID,
                   TlvWriter().struc(kTagRatePowerCmd, {mode, mcs, streams, ctl_mode, bandwidth, reserved}).bytes());
}

// Checks presence, tag and the exact 8-byte size before reading, so both words are known to be
// there.
std::optional<RatePower> parse_pdev_rate_power(const Event& e) {
  if (!follows(e, WMI_PDEV_RATE_POWER_EVENTID) || e.tlvs.empty() || e.tlvs[0].tag != kTagRatePowerEvent ||
      e.tlvs[0].value.size() != 8)
    return std::nullopt;
  return RatePower{e.tlvs[0].word(0), e.tlvs[0].word(1)};
}

// One element with another tag or size discards the whole answer. No elements at all gives an
// empty list, which callers must tell apart from nullopt.
std::optional<std::vector<AniLevel>> parse_pdev_ani_level(const Event& e) {
  if (!follows(e, WMI_PDEV_ANI_LEVEL_EVENTID) || e.tlvs.size() != 2) return std::nullopt;
  std::vector<AniLevel> r;
  for (const Tlv& t : parse_struc_array(e.tlvs[1])) {
    if (t.tag != kTagAniLevel || t.value.size() != 8) return std::nullopt;
    r.push_back({t.word(0), t.word(1)});
  }
  return r;
}

// The word is reinterpreted as signed, so 0xfffffff6 reads as -10.
std::optional<int32_t> parse_thermal_temperature(const Event& e) {
  if (!follows(e, WMI_THERMAL_TEMPERATURE_EVENTID)) return std::nullopt;
  return (int32_t)e.tlvs[0].word(0);
}
std::optional<uint32_t> parse_pdev_timer(const Event& e) {
  if (!follows(e, WMI_PDEV_TIMER_EVENTID)) return std::nullopt;
  return e.tlvs[0].word(0);
}
std::optional<uint32_t> parse_pdev_resume(const Event& e) {
  if (!follows(e, WMI_PDEV_RESUME_EVENTID)) return std::nullopt;
  return e.tlvs[0].word(0);
}

}  // namespace wmi_host
