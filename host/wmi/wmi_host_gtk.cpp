// The host's end of the GTK rekey offload (wmi_host_gtk.h).
#include "wmi/wmi_host_gtk.h"

namespace wmi_host {

std::vector<uint8_t> build_gtk_offload(const GtkOffloadCmd& c) {
  std::vector<uint8_t> b(40, 0);  // KEK, KCK, replay counter
  std::copy(c.kek.begin(), c.kek.end(), b.begin());
  std::copy(c.kck.begin(), c.kck.end(), b.begin() + 16);
  for (int i = 0; i < 8; ++i) b[32 + i] = (uint8_t)(c.replay >> (56 - 8 * i));
  std::vector<uint32_t> words = {c.vdev_id, c.op << 24};
  for (size_t i = 0; i < 10; ++i)
    words.push_back(b[4 * i] | (uint32_t)b[4 * i + 1] << 8 | (uint32_t)b[4 * i + 2] << 16 | (uint32_t)b[4 * i + 3] << 24);
  return build_cmd(WMI_GTK_OFFLOAD_CMDID, TlvWriter().struc(91, words).bytes());
}

std::optional<GtkStatus> parse_gtk_status(const Event& e) {
  if (e.id != WMI_GTK_OFFLOAD_STATUS_EVENTID || !e.ok || e.tlvs.empty()) return std::nullopt;
  const Tlv& t = e.tlvs[0];
  if (t.tag != 59 || t.value.size() != 144) return std::nullopt;
  GtkStatus s;
  s.vdev_id = t.word(0);
  s.flags = t.word(1);
  s.refresh_count = t.word(2);
  for (int i = 0; i < 8; ++i) s.replay = s.replay << 8 | t.value[12 + i];
  return s;
}

}  // namespace wmi_host
