// A vdev started by the host on 5180 MHz, 2437 MHz and 5180 MHz in an
// 80 MHz channel centred on 5210 MHz, in turn, the MAC put on the channel
// by the host's set-channel (0x4002): after each start the PHY
// model holds the channel's delta slope, primary index, bandwidth class and
// initial-value table column, a board spur inside the channel has been
// programmed, the periodic calibration check runs 20 s later in virtual
// time, and after the MAC counts PHY errors the host's noise-immunity query
// (0x1d01d) reports the channel's raised level in 0x1d020.
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "halphy/chip/kelvra_spurMit.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_phy.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_vdev.h"
#include "tests/support/rf_chip.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
constexpr uint32_t kSpurSection = 1444;   // the board's spur section
// The PHY register blocks of phy 0 and phy 1.
constexpr uint32_t kPhyBlock[2] = {0x300000, 0x380000};

// Mantissa (the highest set bit on bit 14) and exponent (22 minus that bit)
// of a delta-slope coefficient.
void mant_exp(uint32_t v, uint32_t* m, uint32_t* e) {
  const uint32_t n = 31 - (uint32_t)__builtin_clz(v);
  *m = n > 14 ? v >> (n - 14) : v << (14 - n);
  *e = 22 - n;
}

class PhyReset : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);   // two MACs: 5 GHz on MAC 0, 2.4 GHz on MAC 1
    host::wmi::WmiBringup::prepare();
    test_rf::set_chip(0x4001);
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    sim::diag_set_level(MSG_LEGACY_LOW);
    (void)Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
  }
  void TearDown() override {
    test_rf::set_chip(0);
    E2EWmi::TearDown();
  }
  uint32_t Level(uint32_t mhz) {
    const auto ev = Cmd(build_pdev_get_ani_level(0, {mhz}));
    if (ev.size() != 1) return 0xffff;
    const auto recs = parse_pdev_ani_level(ev[0]);
    return recs && recs->size() == 1 ? (*recs)[0].level : 0xffff;
  }
  void Advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
      sim::clock_advance_us(100000);
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  // A spur of the board 2 MHz above the channel's primary (100 kHz units).
  void Spur(uint32_t mhz) {
    uint8_t* S = halphy_bdf_ctx.board_data + kSpurSection;
    const uint16_t f = (uint16_t)(mhz * 10 + 20);
    const bool g2 = mhz < 3000;
    std::memset(S + 4, 0, 2 * 32);
    std::memset(S + 112, 0, 2 * 8);
    std::memcpy(S + (g2 ? 112 : 4), &f, 2);
    S[g2 ? 128 : 68] = (uint8_t)(int8_t)-40;
  }
};

TEST_F(PhyReset, VdevStartsPutThePhyOnEachChannel) {
  struct Row {
    uint32_t mhz, centre, mode;
    uint32_t bw_class, primary, ini_column;
  } rows[] = {
      {5180, 5180, 0, 0, 0, 2},    // 20 MHz on 5 GHz: column class + 2
      {2437, 2437, 1, 0, 0, 0},    // 20 MHz on 2 GHz: column class
      {5180, 5210, 10, 2, 6, 4},   // 80 MHz, primary 30 MHz below the centre
  };
  bool started = false;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mhz);
    const uint32_t phy = 0;  // the single-MAC mode serves both bands on MAC 0
    // Phy 1's handle keeps register block 0 (only phy 0's is attached).
    const uint32_t regs = (uint32_t)halphy_phy_list.phys[phy].phy_regs;
    const auto phy_reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(regs + off)); };
    if (started) (void)Cmd(build_vdev_stop(0));
    Spur(r.mhz);
    halphy_spurmit_regs_initialised[phy] = 1;
    VdevStart s;
    s.chan.mhz = r.mhz;
    s.chan.band_center1 = r.centre;
    s.chan.info = r.mode;
    const auto ev = Cmd(build_vdev_start(0, s));
    ASSERT_FALSE(ev.empty());
    const auto resp = parse_vdev_start_resp(ev.back());
    ASSERT_TRUE(resp && !resp->refused());
    started = true;
    // Until the resource manager serves the vdev's channel request, the
    // host's set-channel puts the MAC there.
    PdevChannel c;
    c.mhz = r.mhz;
    c.center1 = r.centre;
    c.phy_mode = r.mode;
    EXPECT_TRUE(Cmd(build_pdev_set_channel(c)).empty());
    // Delta slope: the primary's frequency and coefficient A from 100 x 2^24 / MHz.
    EXPECT_EQ(r.mhz, phy_reg(0x2c0) & 0x1fff);
    uint32_t m = 0, e = 0;
    mant_exp((100u << 24) / r.mhz, &m, &e);
    EXPECT_EQ(m, phy_reg(0x40590) >> 17);
    EXPECT_EQ(e, phy_reg(0x40590) >> 13 & 0xf);
    // Bandwidth class and primary index.
    EXPECT_EQ(r.bw_class, phy_reg(0x46300) & 3);
    EXPECT_EQ(r.primary, phy_reg(0x46300) >> 2 & 7);
    // The bandwidth unit of the initial-value tables (PHY block + 0x53000),
    // whose values name unit 63, row 0 and their column.
    EXPECT_EQ(63u << 20 | r.ini_column, sim::hw::peek(sim::hw::win(kPhyBlock[phy] + 0x53000)));
    EXPECT_EQ(0u, halphy_spurmit_regs_initialised[phy]) << "the board's spur was programmed";
    // PHY errors the MAC counts raise the channel's level at the next poll.
    // Phy 1 (2.4 GHz here) is not attached to its MAC (the PHY attaches one
    // phy), so only phy 0's poll runs.
    if (phy == 0) {
      const uint32_t before = Level(r.mhz);
      ASSERT_LT(before, 9u);
      sim::hw::mac::set_phy_err_counts(0, 0, 0xfffff);
      Advance(900);
      EXPECT_EQ(before + 1, Level(r.mhz));
      sim::hw::mac::set_phy_err_counts(0, 0, 0);
    }
    // The periodic calibration check within 20 s.
    sim::diag_clear();
    Advance(20100);
    EXPECT_TRUE(sim::diag_contains("periodic check timer"));
  }
  ExpectClean();
}

}  // namespace
}  // namespace e2e
