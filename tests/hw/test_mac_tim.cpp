// The MAC model's TIM match of BSS slot 0: a received beacon of the slot's
// BSSID whose TIM carries the slot's association id raises the slot's
// buffered-traffic interrupt (secondary 4 bit 8); the partial virtual bitmap
// is read from its offset (bitmap control bits 1-7).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"

namespace {

namespace mac = sim::hw::mac;

constexpr uint8_t kBss[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};
constexpr uint8_t kOther[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x21};

// A beacon of `bssid` with a TIM element of bitmap control `ctrl` and
// partial virtual bitmap `pvb`; `tim_len` overrides the element's length.
std::vector<uint8_t> Beacon(const uint8_t* bssid, uint8_t ctrl, const std::vector<uint8_t>& pvb, int tim_len = -1) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  f.insert(f.end(), bssid, bssid + 6);
  f.insert(f.end(), bssid, bssid + 6);
  f.insert(f.end(), 2 + 8 + 2 + 2, 0);          // sequence, timestamp, interval, capabilities
  f.insert(f.end(), {0, 3, 'a', 'i', 'r'});     // SSID
  f.insert(f.end(), {5, (uint8_t)(tim_len >= 0 ? tim_len : 3 + (int)pvb.size()), 0, 1, ctrl});
  f.insert(f.end(), pvb.begin(), pvb.end());
  return f;
}

struct TimCase {
  const char* what;
  uint32_t aid;
  const uint8_t* bssid;
  uint8_t ctrl;
  std::vector<uint8_t> pvb;
  int tim_len;
  uint8_t fc0;
  bool raised;
};

TEST(MacTim, BeaconNamingTheSlotsAidRaisesItsBufferedTrafficInterrupt) {
  const TimCase cases[] = {
      {"aid 1 in octet 0", 1, kBss, 0, {0x02}, -1, 0x80, true},
      {"another station's bit", 2, kBss, 0, {0x02}, -1, 0x80, false},
      {"aid 17 after offset 2", 17, kBss, 0x02, {0x02}, -1, 0x80, true},
      {"the group bit does not name aid 16", 16, kBss, 0x03, {0x02}, -1, 0x80, false},
      {"aid 1 below the offset", 1, kBss, 0x02, {0x02}, -1, 0x80, false},
      {"aid 25 past the bitmap", 25, kBss, 0, {0xff, 0xff}, -1, 0x80, false},
      {"another BSS", 1, kOther, 0, {0x02}, -1, 0x80, false},
      {"no association id", 0, kBss, 0, {0x03}, -1, 0x80, false},
      {"not a beacon", 1, kBss, 0, {0x02}, -1, 0x50, false},
      {"element longer than the frame", 1, kBss, 0, {0x02}, 40, 0x80, false},
  };
  for (const TimCase& c : cases) {
    sim::hw::reset();
    mac::install();
    sim::hw::poke(sim::hw::win(mac::kBlock[0] + 0x111ac), kBss[0] | kBss[1] << 8 | kBss[2] << 16 | (uint32_t)kBss[3] << 24);
    sim::hw::poke(sim::hw::win(mac::kBlock[0] + 0x111b0), kBss[4] | kBss[5] << 8 | c.aid << 16);
    std::vector<uint8_t> f = Beacon(c.bssid, c.ctrl, c.pvb, c.tim_len);
    f[0] = c.fc0;
    mac::RxMsdu m;
    (void)mac::rx_receive(0, m, f.data(), (uint32_t)f.size());
    EXPECT_EQ(c.raised, (mac::status(0, 4) & 1u << 8) != 0) << c.what;
    EXPECT_EQ(0u, mac::status(1, 4) & 1u << 8) << c.what << ": MAC 1";
  }
}

}  // namespace
