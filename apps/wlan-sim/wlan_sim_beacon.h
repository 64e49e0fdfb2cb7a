// wlan-sim's beacon step: while the access point is up, the virtual clock
// passes its TBTTs with the MAC's interrupts reaching the firmware. Each
// software beacon alert of the MAC model (5120 us before a TBTT) lets the
// firmware build and send the access point's beacon on its beacon queue;
// the host-side 802.11 decoder reads them back from MAC 0's air log (and
// --air writes them to its pcap).
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"

namespace wlan_sim {

// The air times (us) of the beacons from `bssid` on MAC 0's air so far;
// `interval_tu` the beacon interval the last one carries.
inline std::vector<uint64_t> beacons_on_air(const uint8_t bssid[6], uint32_t* interval_tu = nullptr) {
  std::vector<uint64_t> at;
  for (const auto& pp : sim::hw::mac::sched::ppdus(0)) {
    if (pp.from_peer) continue;
    for (const auto& mp : pp.mpdus) {
      const auto f = ieee80211::decode(mp.frame);
      if (f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubBeacon) && f->addrs.size() >= 3 &&
          std::memcmp(f->addrs[1].data(), bssid, 6) == 0 && std::memcmp(f->addrs[2].data(), bssid, 6) == 0)
      {
        at.push_back(pp.time_us);
        // The body: timestamp (8 bytes), beacon interval, capabilities.
        if (interval_tu && f->body.size() >= 10) *interval_tu = f->body[8] | f->body[9] << 8;
      }
    }
  }
  return at;
}

// Lets the clock pass `tbtts` TBTTs of the up access point `bssid` (at most
// one interval more); "" or the failed step.
inline std::string run_beacon_steps(const uint8_t bssid[6], uint32_t tbtts,
                                    const std::function<void(const std::string&)>& say) {
  namespace mac = sim::hw::mac;
  constexpr uint32_t kIntervalUs = 100 * 1024;  // the access point's default beacon interval, 100 TU
  // Steps shorter than the alert's lead, so that each alert is seen before its TBTT.
  constexpr uint32_t kStepUs = 2048;
  const size_t before = beacons_on_air(bssid).size();
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  std::vector<uint64_t> at;
  uint32_t interval_tu = 0;
  for (uint32_t t = 0; t < (tbtts + 1) * kIntervalUs && at.size() < before + tbtts; t += kStepUs) {
    sim::clock_advance_us(kStepUs);
    mac::time_poll();
    sim::wait_idle();
    at = beacons_on_air(bssid, &interval_tu);
  }
  mac::set_irq_handler(nullptr);
  const size_t n = at.size() - before;
  if (n < tbtts)
    return "access point: " + std::to_string(n) + " beacons on the air over " + std::to_string(tbtts + 1) +
           " beacon intervals";
  std::string gaps;
  for (size_t i = before + 1; i < at.size(); ++i) gaps += (gaps.empty() ? "" : ", ") + std::to_string(at[i] - at[i - 1]);
  say("<- air: " + std::to_string(n) + " beacons of the access point, one per TBTT, beacon interval " +
      std::to_string(interval_tu) + " TU, " + gaps + " us apart");
  return "";
}

}  // namespace wlan_sim
