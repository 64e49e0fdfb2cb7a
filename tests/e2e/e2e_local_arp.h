// The ARP messages the station sent, as an 802.11 decoder reads them off
// the MAC model's air: data frames whose body is the RFC 1042 LLC/SNAP
// header of ether type 0x0806 and the ARP message. The firmware hands the
// transmit path these frames in Ethernet II form; the MAC builds their
// 802.11 header from the peer's entry and the LLC/SNAP header.
#pragma once
#include <array>
#include <cstring>
#include <vector>

#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"

namespace e2e {
namespace local_arp {

struct Arp {
  std::vector<uint8_t> body;             // the 28 bytes of the ARP message
  std::array<uint8_t, 6> ra{}, ta{}, a3{};  // addresses 1 to 3 of the data frame
  bool to_ds = false, from_ds = false, is_protected = false;
};

// Every ARP message with `opcode` (1 request, 2 reply) the device sent on MACs 0 and 1.
inline std::vector<Arp> sent(uint8_t opcode) {
  static const uint8_t kSnapArp[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x06};
  std::vector<Arp> out;
  for (uint32_t mac = 0; mac < 2; ++mac)
    for (const auto& pp : sim::hw::mac::sched::ppdus(mac)) {
      if (pp.from_peer) continue;
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 3 || f->retry || f->body.size() < 8 + 28 ||
            std::memcmp(f->body.data(), kSnapArp, 8) != 0)
          continue;
        Arp a;
        a.body.assign(f->body.begin() + 8, f->body.begin() + 8 + 28);
        std::memcpy(a.ra.data(), f->addrs[0].data(), 6);
        std::memcpy(a.ta.data(), f->addrs[1].data(), 6);
        std::memcpy(a.a3.data(), f->addrs[2].data(), 6);
        a.to_ds = f->to_ds;
        a.from_ds = f->from_ds;
        a.is_protected = f->protected_frame;
        if (a.body[7] == opcode) out.push_back(a);
      }
    }
  return out;
}

}  // namespace local_arp
}  // namespace e2e
