// The host's end of the ANQP offload (wmi_host_anqp.h).
#include "wmi/wmi_host_anqp.h"

#include <algorithm>

namespace wmi_host {

std::vector<uint8_t> build_anqp_offload_config(const AnqpCredentials& c) {
  std::vector<uint8_t> s(348, 0);  // the structure after its header
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + i] = (uint8_t)(v >> (8 * i));
  };
  put32(0, c.slot_id);
  std::copy_n(c.realm.begin(), std::min<size_t>(c.realm.size(), 256), s.begin() + 8);
  for (size_t i = 0; i < c.ois.size() && i < 16; ++i)
    std::copy_n(c.ois[i].begin(), std::min<size_t>(c.ois[i].size(), 5), s.begin() + 264 + 5 * i);
  std::copy(c.plmn.begin(), c.plmn.end(), s.begin() + 344);
  std::vector<uint32_t> words(87);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = s[4 * i] | (uint32_t)s[4 * i + 1] << 8 | (uint32_t)s[4 * i + 2] << 16 | (uint32_t)s[4 * i + 3] << 24;
  return build_cmd(WMI_ANQP_OFFLOAD_CONFIG_CMDID, TlvWriter().struc(0x186, words).bytes());
}

std::optional<AnqpReport> parse_anqp_report(const Event& e) {
  if (e.id != WMI_ANQP_OFFLOAD_REPORT_EVENTID || !e.ok || e.tlvs.size() < 2) return std::nullopt;
  const Tlv& f = e.tlvs[0];
  if (f.tag != 0x187 || f.value.size() != 88 || e.tlvs[1].tag != 0x11) return std::nullopt;
  AnqpReport r;
  r.vdev_index = f.word(1);
  r.tsf_word = f.word(2);
  const uint32_t sl = std::min<uint32_t>(f.word(3), 32);
  r.ssid.assign(f.value.begin() + 16, f.value.begin() + 16 + sl);
  std::copy_n(f.value.begin() + 48, 4, r.bssid.begin());
  std::copy_n(f.value.begin() + 52, 2, r.bssid.begin() + 4);
  r.mhz = f.word(14);
  r.rssi = (int32_t)f.word(15);
  r.bintval = f.word(18);
  r.capability = f.word(19);
  const uint32_t body = f.word(20), elem = f.word(21);
  const std::vector<uint8_t>& a = e.tlvs[1].value;
  if ((size_t)body + elem > a.size()) return std::nullopt;
  r.body.assign(a.begin(), a.begin() + body);
  r.element.assign(a.begin() + body, a.begin() + body + elem);
  return r;
}

}  // namespace wmi_host
