// The PHY's channel in mission mode as the host gives it: the reset after
// WMI ready puts each MAC on its first channel with a full channel record
// (centre, a phy mode of the channel's band), and an access point started
// on another channel moves the PHY onto the start's channel record, its
// power limited by the host's regulatory power; neither pass reports an
// error (a calibration-database lookup outside every band among them).
#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "halphy/halphy_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_ids.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};

uint32_t error_lines() {
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines()) n += l.text.find("ERROR") != std::string::npos;
  return n;
}

class MissionChan : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
  }
  // Starts access point vdev 0 on `mhz` with the legacy mode of its band
  // and the host's regulatory power `reg_power` (byte 2 of the first
  // regulatory word); true when the start succeeded.
  bool StartAp(uint32_t mhz, uint32_t reg_power) {
    VdevStart s;
    s.ssid = "mission";
    s.chan.mhz = s.chan.band_center1 = mhz;
    s.chan.info = host_legacy_phy_mode(mhz);
    s.chan.reg1 = reg_power << 16;
    EXPECT_TRUE(wmi->send(build_vdev_start(0, s)));
    wmi->pump();
    for (const auto& e : wmi->take_events())
      if (e.id == wmi_host::WMI_VDEV_START_RESP_EVENTID) {
        auto r = parse_vdev_start_resp(e);
        return r && !r->refused();
      }
    return false;
  }
  void StopAp() {
    EXPECT_TRUE(wmi->send(build_vdev_stop(0)));
    wmi->pump();
    (void)wmi->take_events();
  }
  static const halphy_channel& Cur() { return halphy_phy_state[0].cur_chan; }
};

TEST_F(MissionChan, FirstChannelAndAnAccessPointsChannelReachThePhy) {
  // The mission reset: 2412 MHz in 11g, centred on itself.
  EXPECT_EQ(2412u, Cur().mhz);
  EXPECT_EQ(2412u, Cur().band_center_freq1);
  EXPECT_EQ(1u, Cur().phy_mode) << "a 2.4 GHz mode (11g)";
  EXPECT_FALSE(sim::diag_contains("Out of band frequency"));
  EXPECT_EQ(0u, error_lines());

  ASSERT_TRUE(wmi->send(build_vdev_create(0, kVdevAp, 0, kApMac)));
  wmi->pump();
  (void)wmi->take_events();
  const struct {
    uint32_t mhz, mode, reg_power;
  } steps[] = {{2412, 1, 20}, {5180, 0, 17}};
  for (const auto& k : steps) {
    sim::diag_clear();
    ASSERT_TRUE(StartAp(k.mhz, k.reg_power)) << k.mhz;
    EXPECT_EQ(k.mhz, Cur().mhz);
    EXPECT_EQ(k.mhz, Cur().band_center_freq1);
    EXPECT_EQ(k.mode, Cur().phy_mode) << k.mhz;
    EXPECT_EQ(k.reg_power, Cur().max_power) << k.mhz;
    const std::string reset = "halphy_reset_UpdateResetParms, chan = " + std::to_string(k.mhz);
    const std::string power = "ProgChannelSettings: power " + std::to_string(k.reg_power) + " limit 63";
    EXPECT_TRUE(sim::diag_contains(reset)) << "a reset onto " << k.mhz;
    EXPECT_TRUE(sim::diag_contains(power)) << k.mhz;
    EXPECT_FALSE(sim::diag_contains("Out of band frequency")) << k.mhz;
    EXPECT_EQ(0u, error_lines()) << k.mhz;
    StopAp();
  }
}

}  // namespace
}  // namespace e2e
