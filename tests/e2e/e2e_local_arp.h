// The ARP messages the station sent, as the MAC model's air log holds them:
// in an 802.11 data frame with an LLC/SNAP header, or in the local data
// frame as the firmware handed it to the transmit path (Ethernet header),
// whose encapsulation the model leaves undone (it writes the 802.11
// duration over that header's bytes 2-3, so only the ARP message is read).
#pragma once
#include <cstring>
#include <vector>

#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"

namespace e2e {
namespace local_arp {

struct Arp {
  std::vector<uint8_t> body;  // the 28 bytes of the ARP message
};

// Every ARP message with `opcode` (1 request, 2 reply) the device sent on MACs 0 and 1.
inline std::vector<Arp> sent(uint8_t opcode) {
  static const uint8_t kSnapArp[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x06};
  std::vector<Arp> out;
  for (uint32_t mac = 0; mac < 2; ++mac)
    for (const auto& pp : sim::hw::mac::sched::ppdus(mac)) {
      if (pp.from_peer) continue;
      for (const auto& m : pp.mpdus) {
        const std::vector<uint8_t>& b = m.frame;
        Arp a;
        if (b.size() >= 14 + 28 && b[12] == 0x08 && b[13] == 0x06) {
          a.body.assign(b.begin() + 14, b.begin() + 14 + 28);
        } else {
          const auto f = ieee80211::decode(b);
          if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 3 || f->retry || f->body.size() < 8 + 28 ||
              std::memcmp(f->body.data(), kSnapArp, 8) != 0)
            continue;
          a.body.assign(f->body.begin() + 8, f->body.begin() + 8 + 28);
        }
        if (a.body[7] == opcode) out.push_back(a);
      }
    }
  return out;
}

}  // namespace local_arp
}  // namespace e2e
