// The board-data power of a rate as the host asks for it (0x1d019,
// answered by 0x1d01d), on a board with 5 GHz target tables, a CTL section
// and a version-1 SAR block, compared with the host model's own
// computation from the board's sections (host/bdf/bdf_tpc.h): a vdev
// started on 5180 MHz and 5745 MHz (20 MHz) and on 5180 MHz in an 80 MHz channel centred
// on 5210 MHz, the MAC put on the channel by the host's set-channel with
// its regulatory power and antenna gain; the CTL group of domain 1, then
// "none given" (domains 1, 4 and 3, the smallest); the version-1 SAR rows
// of the chains' SAR indexes once SAR is enabled.
#include <cstring>
#include <vector>

#include "bdf/bdf_tpc.h"
#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "rfa/interim.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace bdf = host::bdf;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x54};

// The board: targets rising with the rate byte, a CTL section with domain
// 1 and domain 4 entries in the 5 GHz OFDM, 20, 40 and 80 MHz classes, and
// a version-1 SAR block whose domain-1 tables hold distinct cells.
bdf::TpcBoard MakeBoard() {
  bdf::TpcBoard b;
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t i = 0; i < bdf::kTargetBytes; ++i) b.target5g[t][i] = (int8_t)(18 + (i * 7 + t * 3) % 24);
  b.antenna_gain5g = 5;
  const auto entry = [](uint8_t cls, uint8_t mode, uint8_t domain, uint16_t chains, uint16_t streams,
                        std::vector<uint8_t> p) {
    bdf::CtlEntry e;
    e.cls = cls, e.mode = mode, e.domain = domain, e.chains = chains, e.streams = streams, e.powers = std::move(p);
    return e;
  };
  // OFDM: 5180 is an edge; 5200 lies past the 5190 edge without the band-edge bit.
  b.ctl[bdf::CtlTable::Ofdm5g] = {{5180, 5190, 5240},
                                  {entry(0, 0, 4, 3, 1, {26, 33, 0x80 | 30}), entry(0, 0, 1, 2, 1, {29, 36, 0x80 | 31}),
                                   entry(0, 1, 1, 2, 1, {24, 36, 0x80 | 31})}};
  // 20 MHz: separate entries by stream count and mode bit.
  b.ctl[bdf::CtlTable::Ht20_5g] = {{5180, 5240},
                                   {entry(2, 0, 1, 2, 1, {30, 0x80 | 28}), entry(2, 0, 1, 2, 2, {27, 25}),
                                    entry(2, 1, 1, 2, 1, {22, 25}), entry(2, 0, 4, 3, 3, {0x80 | 21, 21})}};
  // 40 MHz: the 5190 centre lies between 5150 (band edge) and 5230.
  b.ctl[bdf::CtlTable::Ht40_5g] = {{5150, 5230},
                                   {entry(3, 0, 1, 2, 3, {0x80 | 27, 22}), entry(3, 1, 1, 2, 1, {0x80 | 23, 22})}};
  // 80 MHz: the 5210 centre is an edge.
  b.ctl[bdf::CtlTable::Vht80_5g] = {{5210, 5290}, {entry(4, 0, 1, 2, 3, {25, 30}), entry(4, 0, 3, 2, 3, {20, 30})}};
  b.sar1 = true;
  b.sar.bins5g_mhz = {5150, 5250, 5490, 5600, 5725};
  b.sar.wide_mhz = {5150, 5490};
  b.sar.domains = {1, 4, 3};
  for (uint32_t d = 0; d < 3; ++d)
    for (uint32_t s = 0; s < 4; ++s)
      for (uint32_t g = 0; g < 3; ++g)
        for (uint32_t n = 0; n < 5; ++n)
          for (uint32_t c = 0; c < 4; ++c) b.sar.cells5g[d][s][g][n][c] = (uint8_t)(19 + (d * 5 + s * 3 + g * 7 + n + c * 2) % 17);
  return b;
}

class TxPower : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);   // two MACs: 5 GHz on MAC 0
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    board = MakeBoard();
    opt.board = bdf::default_image();
    bdf::write_tpc(opt.board, board);
    ASSERT_TRUE(StartWmi(opt));
    interim_rfa_chip_id = 0x4001;
    (void)Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
  }
  void TearDown() override {
    interim_rfa_chip_id = 0;
    E2EWmi::TearDown();
  }
  // The regulatory domain with its 5 GHz CTL byte on MAC 0.
  void CtlGroup(uint8_t ctl5g) { (void)Cmd(build_cmd(0x4001, TlvWriter().struc(0x380, {1, 0x3a, 0x10, ctl5g}).bytes())); }
  // The vdev (re)started on the channel and the MAC put there with its
  // regulatory power and antenna gain.
  void Channel(const bdf::TpcChannel& c, uint32_t mode) {
    if (started) (void)Cmd(build_vdev_stop(0));
    VdevStart s;
    s.chan.mhz = c.mhz;
    s.chan.band_center1 = c.centre;
    s.chan.info = mode;
    const auto ev = Cmd(build_vdev_start(0, s));
    ASSERT_FALSE(ev.empty());
    const auto resp = parse_vdev_start_resp(ev.back());
    ASSERT_TRUE(resp && !resp->refused());
    started = true;
    PdevChannel p;
    p.mhz = c.mhz;
    p.center1 = c.centre;
    p.phy_mode = mode;
    p.reg_info1 = c.reg_power << 16;
    p.reg_info2 = c.antenna_gain;
    EXPECT_TRUE(Cmd(build_pdev_set_channel(p)).empty());
  }
  uint32_t Query(uint32_t mode, uint32_t mcs, uint32_t streams, uint32_t m) {
    const auto ev = Cmd(build_pdev_get_rate_power(mode, mcs, streams, m, 1, 0));
    if (ev.size() != 1) return 0xffff;
    const auto rp = parse_pdev_rate_power(ev[0]);
    return rp ? rp->power : 0xffff;
  }
  // Every rate of the phy modes against the host model.
  void ExpectModel(const bdf::TpcChannel& c, const std::vector<uint32_t>& modes) {
    uint32_t compared = 0;
    for (uint32_t mode : modes)
      for (uint32_t streams = 1; streams <= 2; ++streams)
        for (uint32_t mcs = mode == 0 ? 4 : 0; mcs <= (mode == 0 ? 11u : mode < 8 ? 7u : 9u); ++mcs)
          for (uint32_t m = 0; m <= 1; ++m) {
            if (mode == 0 && streams == 2) continue;
            const uint32_t r = bdf::rate_index(mode, streams, mcs);
            const int32_t want = bdf::rate_power(board, c, r, m);
            EXPECT_EQ((uint32_t)want, Query(mode, mcs, streams, m))
                << "mode " << mode << " mcs " << mcs << " streams " << streams << " m " << m << " rate " << r;
            ++compared;
          }
    EXPECT_GT(compared, 60u);
  }
  bdf::TpcBoard board;
  bool started = false;
};

TEST_F(TxPower, RatePowerAnswersTheHostModelsValue) {
  // The 20 MHz channel on 5180 MHz: 11a, HT20 and VHT20 rates.
  bdf::TpcChannel c;
  c.mhz = c.centre = c.centre40 = 5180;
  c.reg_power = 40;      // the reset asks for min(40, the band limit 63)
  c.requested = 40;
  c.antenna_gain = 1;
  c.ctl_group = 0x10;
  CtlGroup(0x10);
  Channel(c, 0);
  ExpectModel(c, {0, 4, 8});

  // "No CTL given": the smallest of domains 1, 4 and 3.
  CtlGroup(0xFF);
  c.ctl_group = 0xE0;
  ExpectModel(c, {0, 4, 8});

  // 5745 MHz: the targets of the upper table, the CTL band edge below it.
  CtlGroup(0x10);
  c.ctl_group = 0x10;
  c.mhz = c.centre = c.centre40 = 5745;
  Channel(c, 0);
  ExpectModel(c, {0, 4, 8});

  // The 80 MHz channel centred on 5210 MHz (40 MHz centre 5190): every class.
  c.mhz = 5180;
  c.centre = 5210;
  c.centre40 = 5190;
  c.bandwidth = 80;
  c.reg_power = 30;      // the antenna gain now cuts the regulatory power: 60 + min(2 - 5, 0)
  c.requested = 30;
  Channel(c, 10);
  ExpectModel(c, {0, 4, 6, 8, 9, 10});

  // SAR indexes of both chains enabled (the host reaches them through the
  // coexistence layer's SAR commands, not built: the test calls the PHY's
  // entry as they do); the version-1 rows then cap every rate.
  const uint32_t idx[2] = {2, 1};
  RunOn(0, [&] {
    for (uint32_t ch = 0; ch < 2; ++ch) EXPECT_EQ(1u, halphy_bdf_SetSarIndex(1, idx[ch], ch));
  });
  c.sar_enabled = {true, true};
  c.sar_index = {2, 1};
  ExpectModel(c, {0, 4, 6, 8, 9, 10});
  ExpectClean();
}

}  // namespace
}  // namespace e2e
