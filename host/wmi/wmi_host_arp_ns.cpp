// The host's end of the ARP and NS offload (wmi_host_arp_ns.h).
#include "wmi/wmi_host_arp_ns.h"

namespace wmi_host {
namespace {
constexpr uint32_t kCmdTag = 123, kArpTag = 124, kNsTag = 125;
uint32_t le_word(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
std::vector<uint32_t> mac_words(const std::array<uint8_t, 6>& m) {
  return {le_word(m.data()), (uint32_t)m[4] | (uint32_t)m[5] << 8};
}
std::vector<uint32_t> ns_words(const NsTuple& t) {
  std::vector<uint32_t> w = {t.flags};
  for (int i = 0; i < 4; ++i) w.push_back(le_word(t.addr.data() + 4 * i));
  w.resize(w.size() + 12, 0);
  for (uint32_t x : mac_words(t.mac)) w.push_back(x);
  return w;  // 19 words after the tuple's header: 80 bytes
}
}  // namespace

std::vector<uint8_t> build_arp_ns_offload(uint32_t vdev_id, const std::vector<ArpTuple>& arp,
                                          const std::vector<NsTuple>& ns) {
  std::vector<std::vector<uint32_t>> first, ext, arps;
  for (size_t i = 0; i < ns.size(); ++i) (i < 2 ? first : ext).push_back(ns_words(ns[i]));
  for (const ArpTuple& t : arp) {
    std::vector<uint32_t> w = {t.flags, le_word(t.ipv4.data())};
    for (uint32_t x : mac_words(t.mac)) w.push_back(x);
    arps.push_back(w);
  }
  TlvWriter w;
  w.struc(kCmdTag, {0, vdev_id, (uint32_t)ext.size()});
  w.array_struc(kNsTag, first).array_struc(kArpTag, arps).array_struc(kNsTag, ext);
  return build_cmd(WMI_ARP_NS_OFFLOAD_CMDID_HOST, w.bytes());
}

}  // namespace wmi_host
