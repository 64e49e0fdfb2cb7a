// PA predistortion (DPD, calibration type 13) under the booted firmware: a
// channel change with a cold-boot calibration pass on a board with DPD on
// in 5 GHz trains the table indices through frames the lower MAC sends to
// the PHY model, programs the tables, and stores the channel's DPD record
// in region 7, which the host reads through its own layout. A later pass
// on the same channel, or a wake's pass, restores the stored words without
// a training frame. Driver mode 5 makes three calls of the run per pass.
#include <vector>

#include "caldb/caldb_region.h"
#include "e2e_region7.h"
#include "e2e_wmi_fixture.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_phy_paprd.h"
#include "os/cmnos_plat_if.h"
#include "platform/plat_ctxt.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_channel_change.h"

namespace e2e {
namespace {

namespace hc = host::caldb;
namespace paprd = sim::hw::phy::paprd;


class PaprdE2E : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    // Region 7 as a host buffer, so that the host reads the records the
    // firmware stores.
    ShareRegion7();
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    sim::diag_set_level(MSG_LEGACY_LOW);
  }
  void TearDown() override {
    E2EWmi::TearDown();
    UnshareRegion7();
  }
  // MAC 0 changed on "WLAN RT" to `mhz` (20 MHz, 11a), by default with the
  // cold-boot calibration pass after it.
  static void Change(uint16_t mhz, uint16_t flags = WAL_CHAN_F_CAL_PASS) {
    RunOn(0, [mhz, flags] {
      wal_channel c{};
      c.mhz = c.band_center_freq1 = mhz;
      c.flags = flags;
      wal_channel_change_req req{};
      req.channel = &c;
      (void)wal_channel_change(wal_soc_get_pdev_handle(0), &req, 0);
    });
    // The training's done polls wait on the clock: it moves until the pass
    // has left its context.
    for (int i = 0; i < 20000 && halphy_cal_calling_context != HALPHY_CAL_CTX_IDLE; ++i) {
      sim::clock_advance_us(500);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  }
};

// The PHY's PAPRD registers of chain `c` (chain 1 lies 0x6F00 above
// chain 0): control word 3 (valid bits from bit 16, four per result table)
// and the eight 64-entry tables from 0x2810, 256 bytes apart.
uint64_t PaprdReg(uint32_t c, uint32_t off) {
  return sim::hw::win(wal_soc_get_pdev_handle(0)->phy->phy_regs + off + c * 0x6f00);
}
uint32_t TableWord(uint32_t c, uint32_t table, uint32_t i) {
  return sim::hw::peek(PaprdReg(c, 0x2810 + 256 * table + 4 * i));
}
constexpr uint32_t kRfsub5180 = 6;   // 5180 MHz at 20 MHz in the host's layout of the groups
// The first line of each call of the PAPRD run.
constexpr char kRunLine[] = "halphyPaprdConfig";

TEST_F(PaprdE2E, ColdBootPassTrainsStoresAndALaterPassRestores) {
  // The board's DPD parameters leave DPD off: on for 5 GHz here.
  halphy_paprd_GetParamsById(0)->dpdEnable5g = 1;
  halphy_paprd_SetBandParam(0, 5180, 1);
  const uint32_t trained = paprd::trainings();
  const size_t frames = sim::hw::mac::sched::ppdus(0).size();
  sim::diag_watch(kRunLine);
  Change(5180);
  EXPECT_EQ(2u, sim::diag_watch_count()) << "the restore call and the training call";
  // Each of the four table indices of both chains trained (a warm-up and a
  // kept training each), every training answering a frame of the lower MAC
  // on its PHY queue.
  const uint32_t trainings = paprd::trainings() - trained;
  EXPECT_EQ(16u, trainings);
  const std::vector<sim::hw::mac::sched::Ppdu> log = sim::hw::mac::sched::ppdus(0);
  ASSERT_EQ(frames + trainings, log.size());
  for (size_t k = frames; k < log.size(); ++k) EXPECT_EQ(3u, log[k].ring) << k;
  EXPECT_EQ(3u, paprd::last_training().index);

  // The rfsub's DPD record in region 7, read through the host's layout: all
  // four positions valid, and the tables the PHY holds are the stored words.
  const hc::region reg{g_region7.data()};
  const uint32_t slot = halphy_phy_state[0].fcs_table ? 4u : 0u;
  std::vector<uint32_t> stored;
  for (uint32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(15u, reg.dpd_valid(c, kRfsub5180));
    EXPECT_EQ(15u, (sim::hw::peek(PaprdReg(c, 0x2538)) >> (16 + slot)) & 0xf) << "the table-valid bits";
    EXPECT_EQ(1u, sim::hw::peek(PaprdReg(c, 0x2510)) & 1) << "predistortion enabled";
    // The control words the record keeps are the ones the PHY holds.
    const uint32_t ctrl[4] = {0x2510, 0x2514, 0x2518, 0x2538};
    for (uint32_t w = 0; w < 4; ++w)
      EXPECT_EQ(sim::hw::peek(PaprdReg(c, ctrl[w])), reg.dpd_ctrl(c, kRfsub5180, w)) << w;
    for (uint32_t p = 0; p < 4; ++p) {
      uint32_t nonzero = 0;
      for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t w = reg.dpd_table(c, kRfsub5180, p, i);
        EXPECT_EQ(w, TableWord(c, slot + p, i)) << "position " << p << " entry " << i;
        nonzero += w != 0;
        stored.push_back(w);
      }
      EXPECT_LT(32u, nonzero) << "position " << p << " holds a trained table";
    }
  }

  // Elsewhere and back: the revisit's pass finds the record valid and
  // restores the same words (cleared here) without a training frame.
  Change(5200, 0);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i) sim::hw::poke(PaprdReg(c, 0x2810 + 256 * (slot + p) + 4 * i), 0);
  const size_t before_revisit = sim::hw::mac::sched::ppdus(0).size();
  Change(5180);
  EXPECT_EQ(trained + trainings, paprd::trainings()) << "no training on the revisit";
  EXPECT_EQ(before_revisit, sim::hw::mac::sched::ppdus(0).size()) << "no training frame";
  const uint32_t slot2 = halphy_phy_state[0].fcs_table ? 4u : 0u;
  size_t k = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(15u, (sim::hw::peek(PaprdReg(c, 0x2538)) >> (16 + slot2)) & 0xf) << c;
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i, ++k)
        EXPECT_EQ(stored[k], TableWord(c, slot2 + p, i)) << c << " " << p << " " << i;
  }
  EXPECT_EQ(15u, reg.dpd_valid(0, kRfsub5180));

  // A wake's pass (context 5) restores the same words, again without a
  // training frame.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i) sim::hw::poke(PaprdReg(c, 0x2810 + 256 * (slot2 + p) + 4 * i), 0);
  sim::diag_watch(kRunLine);
  RunOn(0, [] {
    halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
    (void)halphy_cal_sm_Run(wal_soc_get_pdev_handle(0)->phy, HALPHY_CAL_CTX_WAKE);
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  });
  EXPECT_EQ(2u, sim::diag_watch_count()) << "the wake's pass ran the DPD calibration";
  EXPECT_EQ(trained + trainings, paprd::trainings()) << "no training on the wake";
  EXPECT_EQ(before_revisit, sim::hw::mac::sched::ppdus(0).size()) << "no training frame";
  k = 0;
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i, ++k)
        EXPECT_EQ(stored[k], TableWord(c, slot2 + p, i)) << c << " " << p << " " << i;
  ExpectClean();
}

// Cold-boot calibration mode (driver mode 5): three calls of the run per
// pass (restore, training, and a last reset call), the record stored as in
// mission mode.
TEST_F(PaprdE2E, DriverModeFiveRunsThreeTimesAndStoresTheRecord) {
  halphy_paprd_GetParamsById(0)->dpdEnable5g = 1;
  halphy_paprd_SetBandParam(0, 5180, 1);
  const uint8_t mode = g_plat_ctxt.driver_mode;
  g_plat_ctxt.driver_mode = 5;
  const uint32_t trained = paprd::trainings();
  sim::diag_watch(kRunLine);
  Change(5180);
  EXPECT_EQ(3u, sim::diag_watch_count());
  EXPECT_LT(trained, paprd::trainings());
  const hc::region reg{g_region7.data()};
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(15u, reg.dpd_valid(c, kRfsub5180)) << c;
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < 64; ++i) nonzero += reg.dpd_table(c, kRfsub5180, 0, i) != 0;
    EXPECT_LT(32u, nonzero) << c;
  }
  g_plat_ctxt.driver_mode = mode;
  ExpectClean();
}

}  // namespace
}  // namespace e2e
