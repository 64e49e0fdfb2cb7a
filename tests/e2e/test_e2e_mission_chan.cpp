// The PHY's channel in mission mode as the host gives it: the reset after
// WMI ready puts each MAC on its first channel with a full channel record
// (centre, a phy mode of the channel's band), and an access point started
// on another channel moves the PHY onto the start's channel record, its
// power limited by the host's regulatory power; neither pass reports an
// error (a calibration-database lookup outside every band among them).
// The access point's channel is a home channel of its MAC, so the reset's
// calibration pass runs the combined calibration there: its TX-IQ, RX-IQ
// and TX-LO records of the channel's rfsub become valid in region 7, which
// the host reads through its own layout. The board carries target power
// tables of both bands, and the power the PHY programs for each channel is
// the one the host-side board model computes from them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bdf/bdf_tpc.h"
#include "caldb/caldb_region.h"
#include "core/sim_core.h"
#include "e2e_region7.h"
#include "e2e_wmi_fixture.h"
#include "halphy/halphy_api.h"
#include "hw/sim_phy.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_ids.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace hc = host::caldb;
namespace bdf = host::bdf;
namespace phy = sim::hw::phy;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};

// The board's target tables: the reference rates of a reset (1 Mbps CCK
// and 6 Mbps OFDM on 2.4 GHz, 6 Mbps on 5 GHz) below the regulatory power
// the tests give, every other byte above it.
bdf::TpcBoard TargetBoard() {
  bdf::TpcBoard b;
  b.target2g.fill(50);
  b.target2g[0] = 14;   // 1 Mbps
  b.target2g[4] = 11;   // 6 Mbps
  for (auto& t : b.target5g) t.fill(50);
  b.target5g[0][4] = 13;   // 6 Mbps, up to 5499 MHz
  return b;
}

uint32_t error_lines() {
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines()) n += l.text.find("ERROR") != std::string::npos;
  return n;
}

class MissionChan : public Region7Wmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::BringupOptions opt;
    bdf::write_tpc(opt.board, board);
    BootSharingRegion7(opt);
  }
  void TearDown() override {
    phy::on_meas_start(nullptr);
    Region7Wmi::TearDown();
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
  const bdf::TpcBoard board = TargetBoard();
  static size_t Count(const std::string& s) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(s) != std::string::npos;
    return n;
  }
  // The rfsubs whose record of `a` is valid on chain 0.
  static std::vector<uint32_t> Valid(const hc::array_desc& a) {
    const hc::region reg{g_region7.data()};
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < hc::kRfsubs; ++r)
      if (reg.status(a, 0, r) == 1) out.push_back(r);
    return out;
  }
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

// The reset asks for the channel's regulatory power byte (the band limits
// stay 63); the PHY programs the board's target for the channel's
// reference rates, as the host's board model computes it, on 2412 MHz
// from the 2.4 GHz table, on 5180 MHz from the first 5 GHz table.
TEST_F(MissionChan, AccessPointsChannelGetsTheBoardsTargetPower) {
  ASSERT_TRUE(wmi->send(build_vdev_create(0, kVdevAp, 0, kApMac)));
  wmi->pump();
  (void)wmi->take_events();
  const struct {
    uint32_t mhz, mode, reg_power, target;
  } steps[] = {{2412, 1, 20, 14}, {5180, 0, 17, 13}};
  for (const auto& k : steps) {
    ASSERT_TRUE(StartAp(k.mhz, k.reg_power)) << k.mhz;
    ASSERT_EQ(k.mhz, Cur().mhz);
    bdf::TpcChannel c;
    c.mhz = c.centre = c.centre40 = k.mhz;
    c.reg_power = k.reg_power;
    c.requested = k.reg_power;
    uint32_t tx = 0, rx = 0;
    halphy_reset_GetChainMasks(0, &tx, &rx);
    c.tx_chains = tx;
    const int32_t want = bdf::reset_power(board, c, k.mode);
    EXPECT_EQ((int32_t)k.target, want) << k.mhz << ": the board's target is below every limit";
    EXPECT_EQ(want, (int32_t)halphy_phy_state[0].tx_power) << k.mhz;
    EXPECT_TRUE(sim::diag_contains("ProgChannelSettings: power " + std::to_string(k.reg_power) + " limit 63 tx_power " +
                                   std::to_string(want)))
        << k.mhz;
    StopAp();
  }
}

TEST_F(MissionChan, AccessPointsChannelIsHomeAndRunsTheCombinedCalibration) {
  // The host drops the combined results the cold-boot plan left in region
  // 7, so neither channel has any; the PHY model's loop carries an imbalance.
  {
    const hc::region reg{g_region7.data()};
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t r = 0; r < hc::kRfsubs; ++r)
        for (const hc::array_desc* a : {&hc::kTxIq, &hc::kRxIq, &hc::kTxLo}) reg.set_status(*a, c, r, 0);
  }
  const phy::CombImbalance imb{2400, -1600, 1200, 640, 200, -120};
  phy::comb_closed_loop(imb);
  ASSERT_TRUE(wmi->send(build_vdev_create(0, kVdevAp, 0, kApMac)));
  wmi->pump();
  (void)wmi->take_events();
  std::vector<uint32_t> done;  // the rfsubs calibrated so far
  for (const uint32_t mhz : {2412u, 5180u}) {
    const int rfsub = hc::group0_rfsub(0, mhz);
    ASSERT_LE(0, rfsub) << mhz;
    sim::diag_clear();
    ASSERT_TRUE(StartAp(mhz, 20)) << mhz;
    EXPECT_EQ(mhz, Cur().mhz);
    EXPECT_EQ(1u, halphy_IsLinkChannel(0, (uint16_t)mhz)) << mhz << ": the access point's channel is home";
    EXPECT_EQ(0u, Count("cannot do cal and disable")) << mhz;
    EXPECT_EQ(1u, Count("CC::: Started Combined Cal")) << mhz;
    // Region 7 through the host's layout: the records of the channel's
    // rfsub (and only those) are valid, and the TX-IQ one carries the
    // loop's imbalance in coefficient units (1/64).
    done.push_back((uint32_t)rfsub);
    std::sort(done.begin(), done.end());
    const std::vector<uint32_t> tx = Valid(hc::kTxIq);
    EXPECT_EQ(done, tx) << mhz;
    EXPECT_EQ(tx, Valid(hc::kRxIq)) << mhz;
    EXPECT_EQ(tx, Valid(hc::kTxLo)) << mhz;
    const hc::region reg{g_region7.data()};
    const uint32_t w = reg.iq_word(hc::kTxIq, 0, (uint32_t)rfsub, 0, 3);
    EXPECT_NEAR(2400 / 64, hc::region::iq_mag(w), 1) << mhz;
    EXPECT_NEAR(-1600 / 64, hc::region::iq_phs(w), 1) << mhz;
    EXPECT_EQ(0u, error_lines()) << mhz;
    StopAp();
    EXPECT_EQ(0u, halphy_IsLinkChannel(0, (uint16_t)mhz)) << mhz << ": the stop leaves the home channel";
  }
}

}  // namespace
}  // namespace e2e
