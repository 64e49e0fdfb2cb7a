// The roam tests' access points on the modelled air: what the device sent to
// one of them, and one's answer delivered as the connection engine gets it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "core/sim_core.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"

namespace e2e::roam_air {

// A management frame the device sent and the channel it went out on.
struct SentMgmt {
  ieee80211::Frame frame;
  uint32_t mhz;
};

// The device's management frames of `subtype` addressed to `to`, on either MAC.
inline std::vector<SentMgmt> SentMgmtTo(const uint8_t* to, uint8_t subtype) {
  std::vector<SentMgmt> out;
  for (uint32_t mac = 0; mac < 2; ++mac)
    for (const auto& pp : sim::hw::mac::sched::ppdus(mac))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == subtype && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), to, 6) == 0)
          out.push_back({*f, pp.radio.freq_mhz});
      }
  return out;
}
inline std::vector<ieee80211::Frame> FramesTo(const uint8_t* to, uint8_t subtype) {
  std::vector<ieee80211::Frame> out;
  for (const SentMgmt& s : SentMgmtTo(to, subtype)) out.push_back(s.frame);
  return out;
}

// An access point's answer on `mhz`: on the modelled air (the capture
// records it) and, as the offload manager's client 15 gets it, to the
// connection engine; then 2 ms of virtual time.
inline void Deliver(std::vector<uint8_t> f, uint16_t mhz) {
  sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
  f.insert(f.end(), 4, 0);  // the check sequence
  E2EWmi::RunOn(WLAN_THREAD_RT,
                [&] { (void)wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), mhz, 50); });
  sim::clock_advance_us(2000);
}

inline host::air::Addr Addr(const uint8_t* a) {
  host::air::Addr x;
  std::memcpy(x.data(), a, 6);
  return x;
}

}  // namespace e2e::roam_air
