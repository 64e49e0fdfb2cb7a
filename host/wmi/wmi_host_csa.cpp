// The host's end of the channel-switch offload (wmi_host_csa.h).
#include "wmi/wmi_host_csa.h"

#include <algorithm>

namespace wmi_host {

std::vector<uint8_t> build_csa_offload_enable(uint32_t enable) {
  return build_cmd(WMI_CSA_OFFLOAD_ENABLE_CMDID, TlvWriter().struc(0x92, {0, enable}).bytes());
}

std::vector<uint8_t> build_csa_offload_chanswitch(uint32_t vdev_id) {
  return build_cmd(WMI_CSA_OFFLOAD_CHANSWITCH_CMDID,
                   TlvWriter().struc(0x93, {vdev_id}).struc(0x50, {0, 0, 0, 0, 0, 0}).bytes());
}

std::optional<CsaEvent> parse_csa_event(const Event& e) {
  if (e.id != WMI_CSA_HANDLING_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  if (t.tag != 0x3a || t.value.size() != 76) return std::nullopt;
  const uint8_t* v = t.value.data();  // record offset 4 on
  CsaEvent c;
  c.fc_dur = t.word(0);
  std::copy(v + 4, v + 10, c.addr1.begin());
  std::copy(v + 12, v + 18, c.addr2.begin());
  std::copy(v + 20, v + 25, c.csa.begin());
  std::copy(v + 28, v + 34, c.ecsa.begin());
  std::copy(v + 36, v + 41, c.wbcs.begin());
  std::copy(v + 44, v + 48, c.wrapper_head.begin());
  c.present = t.word(12);
  if (c.present & (1u << 5)) {
    const size_t n = std::min<size_t>(2u + v[57], 20);
    c.wrapper.assign(v + 56, v + 56 + n);
  }
  return c;
}

}  // namespace wmi_host
