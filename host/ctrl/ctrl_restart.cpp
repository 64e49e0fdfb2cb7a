// Host side of the firmware's restart.
#include "ctrl/ctrl_restart.h"

namespace host::ctrl {

// An absent TLV leaves its field unset, so an indication with no TLVs is still valid.
std::optional<RejuvenateInd> parse_rejuvenate_ind(const Indication& ind) {
  if (!ind.parsed || ind.id != kRejuvenateInd) return std::nullopt;
  RejuvenateInd r;
  for (const Tlv& t : ind.tlvs) {
    ValueReader v(t.value);
    switch (t.type) {
      case 0x10: r.cause = v.u8(); break;
      case 0x11: r.subsystem = v.u8(); break;
      case 0x12: r.line = v.u16(); break;
      case 0x13:
        if (t.value.size() > 128) return std::nullopt;
        r.function_name = v.rest_as_string();
        break;
      // The continue also passes over the done() check below, which the unread bytes would fail.
      default: continue;  // TLVs this host does not know are skipped
    }
    // A known field must fill its TLV exactly: a line of 3 bytes is rejected.
    if (!v.done()) return std::nullopt;
  }
  return r;
}

Bytes build_rejuvenate_ack() { return {}; }

std::string ctrl_mission_start(WlfwClient& c) {
  if (!c.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return "WLAN_CFG";
  if (!c.request(kWlanMode, build_wlan_mode(0)).success()) return "WLAN_MODE";
  return "";
}

std::string ctrl_restart_cycle(WlfwClient& c) {
  if (!c.request(kRejuvenateAck, build_rejuvenate_ack()).success()) return "REJUVENATE_ACK";
  // The acknowledgement's request() has already waited for idle, so FW_READY must be queued by
  // this point.
  if (!c.take_indication(kFwReadyInd)) return "FW_READY";
  return ctrl_mission_start(c);
}

}  // namespace host::ctrl
