// The host's end of the ARP and NS offload, written from the protocol:
// 0x17001, a 16-byte structure of tag 123 (flags, vdev id, the count of
// extended NS tuples), then three arrays of structures, each with its own
// header: the first two NS tuples (80 bytes: flags, the IPv6 address, 48
// bytes, the MAC address), the ARP tuples (24 bytes: flags, the IPv4
// address, the MAC address) and the further NS tuples. Tuple flags: bit 0
// valid, bit 1 answer with the tuple's MAC address.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_ARP_NS_OFFLOAD_CMDID_HOST = 0x17001 };

struct ArpTuple {
  uint32_t flags = 1;
  std::array<uint8_t, 4> ipv4{};   // network order
  std::array<uint8_t, 6> mac{};
};
struct NsTuple {
  uint32_t flags = 1;
  std::array<uint8_t, 16> addr{};
  std::array<uint8_t, 6> mac{};
};
// The first two NS tuples go in the first array, the rest in the extended one.
std::vector<uint8_t> build_arp_ns_offload(uint32_t vdev_id, const std::vector<ArpTuple>& arp,
                                          const std::vector<NsTuple>& ns = {});

}  // namespace wmi_host
