// The phymode and centre frequencies the connection engine takes on a BSS:
// what the BSS announces, cut to the device's own HT and VHT capabilities,
// to the host's scan channel list (0x3003) and to the serving MAC's
// bandwidth in the hardware mode.
#include <cstring>

#include "e2e_wmi_fixture.h"
#include "os/wlan_bits.h"
#include "wlan/conn/wlan_mlme_phymode.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_scan.h"

namespace e2e {
namespace {

using namespace wmi_host;

// A BSS's elements as the frame parser gives them.
struct Bss {
  uint16_t mhz;
  wlan_frmparse_ht_cap ht_cap{};
  wlan_frmparse_ht_op ht_op{};
  wlan_frmparse_vht_cap vht_cap{};
  wlan_frmparse_vht_op vht_op{};
  // HT with the secondary channel offset (1 above, 3 below, 0 none) and 40 MHz allowed when set.
  Bss& ht(uint8_t primary, uint8_t offset) {
    ht_cap.present = 1;
    ht_cap.cap_info = 0x2;
    ht_op.present = 1;
    ht_op.primary_chan = primary;
    ht_op.info[0] = (uint8_t)(offset | (offset ? 0x4 : 0));
    return *this;
  }
  Bss& vht(uint8_t width, uint8_t seg0, uint8_t seg1) {
    vht_cap.present = 1;
    vht_op = {1, width, seg0, seg1, 0};
    return *this;
  }
};
// The device: HT with or without 40 MHz, VHT with its channel-width set (bits 2-3).
struct Self {
  wlan_frmparse_ht_cap ht{};
  wlan_frmparse_vht_cap vht{};
  Self(bool ht40, uint32_t vht_width_set) {
    ht.present = 1;
    ht.cap_info = ht40 ? 0x2 : 0;
    vht.present = 1;
    vht.cap_info = vht_width_set << 2;
  }
};

class MlmePhymode : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
  }
  void Channels(std::vector<uint32_t> mhz) {
    std::vector<ScanChan> c;
    for (uint32_t f : mhz) c.push_back({f});
    (void)Cmd(build_scan_chan_list(c));
  }
  // Decides for `bss` with the device `self`; the block the callers read.
  static wlan_mlme_chan Decide(Bss& bss, const Self& self, uint32_t* result = nullptr) {
    wlan_mlme_bss_phymode_in in = {};
    in.mhz = bss.mhz;
    in.ofdm = 1;
    in.self_ht_cap = &self.ht;
    in.self_vht_cap = &self.vht;
    in.bss_ht_cap = &bss.ht_cap;
    in.bss_vht_cap = &bss.vht_cap;
    in.bss_ht_op = &bss.ht_op;
    in.bss_vht_op = &bss.vht_op;
    wlan_mlme_chan out = {};
    const uint32_t r = wlan_mlme_get_bss_phymode(&in, &out);
    if (result) *result = r;
    return out;
  }
  // The 5 GHz bandwidth field of MAC 0's record in hardware mode 0.
  static void SetMac0Bandwidth5g(uint32_t code) {
    wlan_put_le32(g_wlan_dev->hw_modes[0].phy[0] + WLAN_PHY_REC_BW_5G, code);
  }
};

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t f = first; f <= last; f += 20) v.push_back(f);
  return v;
}

TEST_F(MlmePhymode, FiveGigahertzBlocksFollowTheChannelList) {
  const Self self(true, 0);
  struct {
    const char* name;
    std::vector<uint32_t> chans;
    Bss bss;
    uint32_t phymode;
    uint16_t centre1;
    uint32_t result;
  } cases[] = {
      {"Vht80On5745", range(5745, 5805), Bss{5745}.ht(149, 1).vht(1, 155, 0), 10, 5775, 10},
      {"Vht80Without5805", range(5745, 5785), Bss{5745}.ht(149, 1).vht(1, 155, 0), 9, 5755, 10},
      {"Vht80OnlyThePrimary", {5745}, Bss{5745}.ht(149, 1).vht(1, 155, 0), 8, 5745, 10},
      {"Ht40Below", range(5180, 5200), Bss{5200}.ht(40, 3), 6, 5190, 6},
      {"Ht20", {5180}, Bss{5180}.ht(36, 0), 4, 5180, 4},
      {"Legacy", {5180}, Bss{5180}, 0, 5180, 0},
      {"PrimaryNotListed", {5200}, Bss{5180}.ht(36, 0), 16, 0, 16},
      {"At4900", {4900}, Bss{4900}.ht(0, 0), 16, 0, 16},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Channels(c.chans);
    uint32_t r = 0;
    const wlan_mlme_chan out = Decide(c.bss, self, &r);
    EXPECT_EQ(c.phymode, out.phy_mode);
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(c.bss.mhz, out.mhz);
    if (c.phymode != 16) {
      EXPECT_EQ(c.centre1, out.center1);
      EXPECT_EQ(0u, out.center2);
    }
  }
}

TEST_F(MlmePhymode, DeviceCapabilitiesNarrowTheBss) {
  Channels(range(5180, 5320));
  SetMac0Bandwidth5g(3);
  struct {
    const char* name;
    Self self;
    Bss bss;
    uint32_t phymode;
    uint16_t centre1, centre2;
  } cases[] = {
      // seg1 8 channels from seg0: 160 MHz, needs the device's 160 MHz set.
      {"Vht160", Self(true, 1), Bss{5180}.ht(36, 1).vht(1, 42, 50), 15, 5250, 0},
      {"Vht160WithoutDevice160", Self(true, 0), Bss{5180}.ht(36, 1).vht(1, 42, 50), 10, 5210, 0},
      {"Ht40WithoutDevice40", Self(false, 0), Bss{5180}.ht(36, 1), 4, 5180, 0},
      {"Width2WithoutDevice160", Self(true, 0), Bss{5180}.ht(36, 1).vht(2, 42, 50), 10, 5210, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wlan_mlme_chan out = Decide(c.bss, c.self);
    EXPECT_EQ(c.phymode, out.phy_mode);
    EXPECT_EQ(c.centre1, out.center1);
    EXPECT_EQ(c.centre2, out.center2);
  }
}

TEST_F(MlmePhymode, EightyPlusEightyKeepsItsSecondSegment) {
  std::vector<uint32_t> chans = range(5180, 5240);
  for (uint32_t f : range(5745, 5805)) chans.push_back(f);
  Channels(chans);
  Bss bss = Bss{5180}.ht(36, 1).vht(1, 42, 155);
  wlan_mlme_chan out = Decide(bss, Self(true, 2));
  EXPECT_EQ(14u, out.phy_mode);
  EXPECT_EQ(5210u, out.center1);
  EXPECT_EQ(5775u, out.center2);
  // Without the second block's channels: 80 MHz on the primary's block; without 80+80 in the device the same.
  Channels(range(5180, 5240));
  bss = Bss{5180}.ht(36, 1).vht(1, 42, 155);
  out = Decide(bss, Self(true, 2));
  EXPECT_EQ(10u, out.phy_mode);
  EXPECT_EQ(0u, out.center2);
  bss = Bss{5180}.ht(36, 1).vht(1, 42, 155);
  out = Decide(bss, Self(true, 1));
  EXPECT_EQ(10u, out.phy_mode);
  EXPECT_EQ(5210u, out.center1);
}

TEST_F(MlmePhymode, TheServingMacsBandwidthCapsVht160) {
  Channels(range(5180, 5320));
  SetMac0Bandwidth5g(2);  // 80 MHz
  Bss bss = Bss{5180}.ht(36, 1).vht(1, 42, 50);
  uint32_t r = 0;
  wlan_mlme_chan out = Decide(bss, Self(true, 1), &r);
  EXPECT_EQ(10u, r);
  EXPECT_EQ(10u, out.phy_mode);
  EXPECT_EQ(0u, out.center2);
  EXPECT_EQ(0u, bss.vht_op.seg1) << "the BSS's segment 1 is cleared";
  SetMac0Bandwidth5g(3);  // 160 MHz
  bss = Bss{5180}.ht(36, 1).vht(1, 42, 50);
  out = Decide(bss, Self(true, 1), &r);
  EXPECT_EQ(15u, r);
  EXPECT_EQ(15u, out.phy_mode);
  EXPECT_EQ(50u, bss.vht_op.seg1);
}

TEST_F(MlmePhymode, TwoGigahertzFortyNeedsTheSecondaryChannel) {
  const Self self(true, 0);
  struct {
    const char* name;
    std::vector<uint32_t> chans;
    Bss bss;
    uint32_t phymode;
    uint16_t centre1;
  } cases[] = {
      {"Ht40On2472", {2452, 2472}, Bss{2472}.ht(13, 3), 7, 2462},
      {"Ht40On2472WithoutSecondary", {2472}, Bss{2472}.ht(13, 3), 5, 2472},
      // A secondary above 2472 is not 10 MHz off an allowed centre: 20 MHz.
      {"Ht40AboveOn2472", {2452, 2472}, Bss{2472}.ht(13, 1), 5, 2472},
      {"Ht40AboveOn2412", {2412, 2432}, Bss{2412}.ht(1, 1), 7, 2422},
      {"Ht20", {2437}, Bss{2437}.ht(6, 0), 5, 2437},
      {"Vht40", {2412, 2432}, Bss{2412}.ht(1, 1).vht(0, 0, 0), 12, 2422},
      {"PrimaryNotListedAt40", {2432}, Bss{2412}.ht(1, 1), 16, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Channels(c.chans);
    const wlan_mlme_chan out = Decide(c.bss, self);
    EXPECT_EQ(c.phymode, out.phy_mode);
    if (c.phymode != 16) {
      EXPECT_EQ(c.centre1, out.center1);
    }
    EXPECT_EQ(0u, out.center2);
  }
}

TEST_F(MlmePhymode, WidthOfEachPhymode) {
  const uint32_t widths[17] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 0, 1, 2, 4, 3, 0};
  for (uint32_t m = 0; m < 17; ++m) EXPECT_EQ(widths[m], wlan_mlme_phymode_to_chwidth(m)) << m;
  EXPECT_EQ(0u, wlan_mlme_phymode_to_chwidth(0xffffffffu));
  EXPECT_EQ(16u, wlan_mlme_get_bss_phymode(nullptr, nullptr));
}

}  // namespace
}  // namespace e2e
