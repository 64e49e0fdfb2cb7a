// The BSS-load decision on one roam context (its vdev on a channel of the
// case, roam threshold 20, utilisation threshold 70 %, RSSI limits 40 at
// 2.4 GHz and 35 at 5 GHz in dB above -96 dBm), and the management-header
// fill of the frame builders. Roaming is not started on the context, so a
// "yes" asks for a roam scan that is refused: the decision and its flags
// are what is read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/roam_api.h"
#include "wlan/roam/wlan_roam.h"

namespace {

class RoamBssLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    vdev = std::make_unique<wlan_vdev>();
    std::memset(vdev.get(), 0, sizeof *vdev);
    std::memset(&chan, 0, sizeof chan);
    std::memset(&r, 0, sizeof r);
    vdev->chan = &chan;
    vdev->roam_ctx = &r;
    r.vdev = vdev.get();
    r.rssi_thresh = 20;
    wlan_roam_bss_load_config(&r, 1000, 70, 40, 35, 70, 70);
  }
  void TearDown() override {
    wlan_roam_bss_load_stop(&r, 1);
    EXPECT_EQ(0, sim::fatal_count());
  }
  std::unique_ptr<wlan_vdev> vdev;
  wlan_vdev_chan chan;
  wlan_roam_vdev r;
};

// Below 3000 MHz the 2.4 GHz limit, 3000 to 4900 MHz no limit, above 4900
// the 5 GHz one; an RSSI at or below the roam threshold, or at or above
// the band's limit, is no; the extra load counts towards the threshold.
TEST_F(RoamBssLoad, DecisionByBandRssiAndLoad) {
  const struct {
    uint16_t mhz;
    uint32_t pcnt, rssi, extra, yes;
  } cases[] = {
      {5180, 70, 30, 0, 1}, {5180, 69, 30, 0, 0}, {5180, 69, 30, 1, 1},
      {5180, 70, 35, 0, 0}, {5180, 70, 34, 0, 1},
      {5180, 70, 20, 0, 0}, {5180, 70, 21, 0, 1},
      {2437, 70, 39, 0, 1}, {2437, 70, 40, 0, 0}, {2999, 70, 40, 0, 0},
      {3000, 70, 90, 0, 1}, {3500, 70, 90, 0, 1}, {4900, 70, 90, 0, 1}, {4901, 70, 35, 0, 0},
      {3500, 69, 90, 0, 0}, {3500, 70, 20, 0, 0},
  };
  for (const auto& c : cases) {
    chan.mhz = c.mhz;
    r.bss_load.flags &= (uint8_t)~WLAN_ROAM_BL_FIRED;
    EXPECT_EQ(c.yes, wlan_roam_bss_load_check(&r, c.pcnt, c.rssi, c.extra))
        << c.mhz << " MHz, " << c.pcnt << " %, RSSI " << c.rssi << ", extra " << c.extra;
    EXPECT_EQ(c.yes ? WLAN_ROAM_BL_FIRED : 0, r.bss_load.flags & WLAN_ROAM_BL_FIRED) << c.mhz << " " << c.rssi;
    EXPECT_EQ(0, r.bss_load.flags & WLAN_ROAM_BL_SCANNED) << "no roam scan started";
  }
}

// A yes sets control bit 7 when bits 23 and 24 read 1 and 0, or bit 22 is clear.
TEST_F(RoamBssLoad, ControlBit7BeforeTheScan) {
  chan.mhz = 5180;
  const struct {
    uint32_t ctrl;
    bool bit7;
  } cases[] = {
      {0, true},
      {1u << 22, false},
      {1u << 22 | 1u << 23, true},
      {1u << 22 | 1u << 23 | 1u << 24, false},
      {1u << 22 | 1u << 24, false},
      {1u << 23 | 1u << 24, true},
  };
  for (const auto& c : cases) {
    r.ctrl = c.ctrl;
    ASSERT_EQ(1u, wlan_roam_bss_load_check(&r, 80, 30, 0));
    EXPECT_EQ(c.bit7, (r.ctrl & 1u << 7) != 0) << std::hex << c.ctrl;
  }
}

// The 24-byte header: frame control, duration zeroed, the given addresses;
// the sequence control (little-endian) only with address 3, and the bytes
// of an address not given left as they were.
TEST(MgmtHdr, FillsWhatIsGiven) {
  const uint8_t a1[6] = {0x02, 1, 1, 1, 1, 1}, a2[6] = {0x02, 2, 2, 2, 2, 2}, a3[6] = {0x02, 3, 3, 3, 3, 3};
  uint8_t h[24];
  std::memset(h, 0xee, sizeof h);
  wlan_mgmt_hdr_init(h, 0x1230, 0x40, 0x00, a1, a2, nullptr);
  const uint8_t want[24] = {0x40, 0, 0, 0, 0x02, 1, 1, 1, 1, 1, 0x02, 2, 2, 2, 2, 2,
                            0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
  EXPECT_EQ(0, std::memcmp(want, h, 24)) << "without address 3 bytes 16-23 are untouched";
  std::memset(h, 0xee, sizeof h);
  wlan_mgmt_hdr_init(h, 0x1230, 0xd0, 0x08, nullptr, nullptr, a3);
  const uint8_t want3[24] = {0xd0, 0x08, 0,    0,    0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee,
                             0xee, 0xee, 0xee, 0xee, 0x02, 3,    3,    3,    3,    3,    0x30, 0x12};
  EXPECT_EQ(0, std::memcmp(want3, h, 24));
}

}  // namespace
