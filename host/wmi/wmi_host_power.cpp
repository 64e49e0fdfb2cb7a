#include "wmi/wmi_host_power.h"

namespace wmi_host {
namespace {
enum : uint32_t {
  kWlmConfigCmd = 0x3c001, kTagWlmConfig = 0x2aa,
  kStaPsModeCmd = 0x9001, kTagStaPsMode = 0x3c8,
  kStaPsParamCmd = 0x9002, kTagStaPsParam = 0x3c9,
  kStaUapsdAutoTrigCmd = 0x1c004, kTagStaUapsdAutoTrig = 0x3ca, kTagStaUapsdAutoTrigEntry = 0x3cb,
  kSmpsForceModeCmd = 0x22001, kTagSmpsForceMode = 0x3d4,
  kSmpsParamCmd = 0x22002, kTagSmpsParam = 0x3d5,
  kTagTwtEnable = 0x2d5, kTagTwtDisable = 0x2d6, kTagTwtAdd = 0x2d7, kTagTwtDel = 0x2d8, kTagTwtPause = 0x2d9,
  kTagTwtResume = 0x2da,
  kRapInfoEvent = 0x4020, kTagRapInfo = 0x31b, kRapInfoLen = 16,
};
}  // namespace

std::vector<uint8_t> build_wlm_config(uint32_t vdev, uint32_t level, uint32_t value1, uint32_t value2,
                                      uint32_t flags) {
  return build_cmd(kWlmConfigCmd,
                   TlvWriter().struc(kTagWlmConfig, {vdev, level, value1, value2, flags, 0, 0}).bytes());
}

std::vector<uint8_t> build_sta_powersave_mode(uint32_t vdev, uint32_t mode) {
  return build_cmd(kStaPsModeCmd, TlvWriter().struc(kTagStaPsMode, {vdev, mode}).bytes());
}
std::vector<uint8_t> build_sta_powersave_param(uint32_t vdev, uint32_t param, uint32_t value) {
  return build_cmd(kStaPsParamCmd, TlvWriter().struc(kTagStaPsParam, {vdev, param, value}).bytes());
}
std::vector<uint8_t> build_sta_uapsd_auto_trig(uint32_t vdev, const std::vector<UapsdAutoTrigger>& entries,
                                               int64_t count) {
  std::vector<std::vector<uint32_t>> recs;
  for (const UapsdAutoTrigger& e : entries)
    recs.push_back({hdr(kTagStaUapsdAutoTrigEntry, 20), e.ac, e.user_priority, e.service_interval,
                    e.suspend_interval, e.delay_interval});
  const uint32_t n = count < 0 ? (uint32_t)entries.size() : (uint32_t)count;
  return build_cmd(kStaUapsdAutoTrigCmd,
                   TlvWriter().struc(kTagStaUapsdAutoTrig, {vdev, 0, 0, n}).array_fixed(recs).bytes());
}

std::vector<uint8_t> build_smps_force_mode(uint32_t vdev, uint32_t mode) {
  return build_cmd(kSmpsForceModeCmd, TlvWriter().struc(kTagSmpsForceMode, {vdev, mode}).bytes());
}
std::vector<uint8_t> build_smps_param(uint32_t vdev, uint32_t param, uint32_t value) {
  return build_cmd(kSmpsParamCmd, TlvWriter().struc(kTagSmpsParam, {vdev, param, value}).bytes());
}

std::vector<uint8_t> build_twt_enable(uint32_t pdev_id, uint32_t stats_period_ms) {
  return build_cmd(WMI_TWT_ENABLE_CMDID, TlvWriter().struc(kTagTwtEnable, {pdev_id, stats_period_ms}).bytes());
}
std::vector<uint8_t> build_twt_disable(uint32_t pdev_id) {
  return build_cmd(WMI_TWT_DISABLE_CMDID, TlvWriter().struc(kTagTwtDisable, {pdev_id}).bytes());
}
std::vector<uint8_t> build_twt_add_dialog(const TwtDialog& d) {
  return build_cmd(WMI_TWT_ADD_DIALOG_CMDID,
                   TlvWriter()
                       .struc(kTagTwtAdd, {d.vdev, 0, 0, d.dialog, d.wake_intvl_us, d.mantissa, d.wake_dur_us,
                                           d.wake_offset_us, d.flags})
                       .bytes());
}
std::vector<uint8_t> build_twt_del_dialog(uint32_t vdev, uint32_t dialog) {
  return build_cmd(WMI_TWT_DEL_DIALOG_CMDID, TlvWriter().struc(kTagTwtDel, {vdev, 0, 0, dialog}).bytes());
}
std::vector<uint8_t> build_twt_pause_dialog(uint32_t vdev, uint32_t dialog) {
  return build_cmd(WMI_TWT_PAUSE_DIALOG_CMDID, TlvWriter().struc(kTagTwtPause, {vdev, 0, 0, dialog}).bytes());
}
std::vector<uint8_t> build_twt_resume_dialog(uint32_t vdev, uint32_t dialog, uint32_t wake_offset_us,
                                             uint32_t next_twt_size) {
  return build_cmd(WMI_TWT_RESUME_DIALOG_CMDID,
                   TlvWriter().struc(kTagTwtResume, {vdev, 0, 0, dialog, wake_offset_us, next_twt_size}).bytes());
}
std::optional<TwtComplete> parse_twt_complete(const Event& e) {
  if (!e.ok || e.id < WMI_TWT_ENABLE_COMPLETE_EVENTID || e.id > WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID ||
      e.tlvs.empty())
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  TwtComplete c;
  c.id = e.id;
  c.pdev_or_vdev = t.word(0);
  if (e.id <= WMI_TWT_DISABLE_COMPLETE_EVENTID) {
    c.status = t.word(1);
  } else {
    c.dialog = t.word(3);
    c.status = t.word(4);
  }
  return c;
}

std::optional<RapInfo> parse_rap_info(const Event& e) {
  if (!e.ok || e.id != kRapInfoEvent || e.tlvs.empty() || e.tlvs[0].tag != kTagRapInfo ||
      e.tlvs[0].value.size() < kRapInfoLen)
    return std::nullopt;
  const Tlv& t = e.tlvs[0];
  RapInfo r;
  r.word0 = t.word(0);
  r.word1 = t.word(1);
  for (int i = 0; i < 6; ++i) r.bssid[i] = t.value[8 + i];
  r.pad = (uint16_t)(t.value[14] | t.value[15] << 8);
  return r;
}

}  // namespace wmi_host
