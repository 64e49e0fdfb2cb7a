// The combined TX-LO, TX-IQ and RX-IQ calibration under the booted firmware:
// a change to a home channel in mission mode runs the channel's calibration
// pass (context 1) with the RX DC-offset calibration of the combined
// loopback and the combined calibration against the PHY model's closed loop;
// the residual the model sees shrinks over the iterations, and the TX-IQ,
// RX-IQ and TX-LO records of the channel's rfsub become valid in region 7,
// which the host reads through its own layout. A second home channel
// calibrates into the other correction bank; back on the first the words
// are kept, and a wake's pass restores them from region 7, neither running
// the calibration.
#include <string>
#include <vector>

#include "caldb/caldb_region.h"
#include "e2e_region7.h"
#include "e2e_wmi_fixture.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"

namespace e2e {
namespace {

namespace hc = host::caldb;
namespace phy = sim::hw::phy;

class CombCalE2E : public Region7Wmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    BootSharingRegion7();
  }
  void TearDown() override {
    phy::on_meas_start(nullptr);
    Region7Wmi::TearDown();
  }
  // MAC 0 changed on "WLAN RT" to `mhz` (20 MHz, 11g).
  static void Change(uint16_t mhz) {
    ChangeChannel(mhz, 1, 0);
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  }
  static size_t Count(const std::string& s) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(s) != std::string::npos;
    return n;
  }
  // The rfsubs whose record of `a` is valid on chain `c`.
  static std::vector<uint32_t> Valid(const hc::array_desc& a, uint32_t c) {
    const hc::region reg{g_region7.data()};
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < hc::kRfsubs; ++r)
      if (reg.status(a, c, r) == 1) out.push_back(r);
    return out;
  }
};

constexpr uint16_t kHome = 2412, kOtherHome = 2462;
constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t kTxIqTaps = kPhy + 0x1900 + 0x4c0;  // chain 0's 7-tap TX table, bank 0
constexpr uint32_t kTxLoDig = kPhy + 0x5500 + 0x160;    // chain 0's digital TX-LO words, bank 0

TEST_F(CombCalE2E, HomeChannelPassCalibratesAndStoresThenRevisitKeepsAndWakeRestores) {
  // The host drops the combined results the cold-boot plan left in region
  // 7, so the home channel has none.
  {
    const hc::region reg{g_region7.data()};
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t r = 0; r < hc::kRfsubs; ++r)
        for (const hc::array_desc* a : {&hc::kTxIq, &hc::kRxIq, &hc::kTxLo}) reg.set_status(*a, c, r, 0);
  }
  // The board's combined-calibration enable bits: three IQ iterations per tone.
  halphy_bdf_ctx.board_data[496] |= 0x1f;
  const phy::CombImbalance imb{2400, -1600, 1200, 640, 200, -120};
  phy::comb_closed_loop(imb);
  RunOn(0, [] {
    wal_pdev_phy_update_link_chan(wal_soc_get_pdev_handle(0), kHome, 1);
    wal_pdev_phy_update_link_chan(wal_soc_get_pdev_handle(0), kOtherHome, 1);
  });
  const uint32_t starts = phy::meas_starts();
  sim::diag_set_level(MSG_LEGACY_LOW);
  sim::diag_clear();
  Change(kHome);
  EXPECT_EQ(1u, Count("RXDCOSM: phy 0 mode 2 ")) << "the pass ran the DC-offset calibration of the loopback";
  EXPECT_EQ(1u, Count("CC::: Started Combined Cal")) << "the pass ran the combined calibration";
  const uint32_t measured = phy::meas_starts() - starts;
  sim::diag_watch("CC::: Started Combined Cal");

  // Per chain (both on this RF chip) three TX-LO iterations, then three IQ
  // ones; the DC-offset calibrations after it share the engine's start bit
  // and add their own starts. The model's largest residual: the TX-IQ
  // imbalance until the first IQ iteration's corrections are written, far
  // less after them.
  const std::vector<int32_t> r = phy::comb_residuals();
  ASSERT_EQ(measured, r.size());
  ASSERT_LE(12u, r.size());
  for (uint32_t c = 0; c < 2; ++c) {
    const int32_t* it = r.data() + 6 * c;
    EXPECT_EQ(2400, it[0]) << c;
    EXPECT_EQ(2400, it[3]) << c << ": the first IQ iteration sees the whole imbalance";
    EXPECT_LT(it[4], 100) << c;
    EXPECT_LE(it[5], it[4]) << c;
  }

  // Region 7, read through the host's layout: one rfsub holds valid TX-IQ,
  // RX-IQ and TX-LO records of chain 0 (the phy's receive chain mask); the
  // centre TX tap of gain 0 carries the imbalance in coefficient units
  // (1/64) and the TX-LO word of gain 0 the leakage.
  const std::vector<uint32_t> tx = Valid(hc::kTxIq, 0);
  ASSERT_EQ(1u, tx.size());
  EXPECT_EQ(tx, Valid(hc::kRxIq, 0));
  EXPECT_EQ(tx, Valid(hc::kTxLo, 0));
  const uint32_t rfsub = tx[0];
  const hc::region reg{g_region7.data()};
  const uint32_t w = reg.iq_word(hc::kTxIq, 0, rfsub, 0, 3);
  EXPECT_NEAR(2400 / 64, hc::region::iq_mag(w), 1);
  EXPECT_NEAR(-1600 / 64, hc::region::iq_phs(w), 1);
  const uint32_t lo = reg.txlo_word(hc::kTxLo, 0, rfsub, 0, false);
  EXPECT_NEAR(200, hc::region::txlo_i(lo), 8);
  EXPECT_NEAR(-120, hc::region::txlo_q(lo), 8);

  // The PHY holds the stored words of chain 0.
  std::vector<uint32_t> stored_tx, stored_lo;
  for (uint32_t g = 0; g < 16; ++g) {
    for (uint32_t t = 0; t < 7; ++t) {
      stored_tx.push_back(reg.iq_word(hc::kTxIq, 0, rfsub, g, t));
      EXPECT_EQ(stored_tx.back(), sim::hw::peek(sim::hw::win(kTxIqTaps + 28 * g + 4 * t))) << g << " " << t;
    }
    stored_lo.push_back(reg.txlo_word(hc::kTxLo, 0, rfsub, g, false));
    EXPECT_EQ(stored_lo.back(), sim::hw::peek(sim::hw::win(kTxLoDig + 4 * g))) << g;
  }

  // The other home channel calibrates its own rfsub into the other
  // correction bank (fast channel switch), leaving the first one's words.
  Change(kOtherHome);
  EXPECT_EQ(1u, sim::diag_watch_count()) << "the second home channel's pass ran the combined calibration";
  ASSERT_EQ(2u, Valid(hc::kTxIq, 0).size());
  auto expect_words = [&](const char* what) {
    for (uint32_t g = 0; g < 16; ++g) {
      for (uint32_t t = 0; t < 7; ++t)
        EXPECT_EQ(stored_tx[7 * g + t], sim::hw::peek(sim::hw::win(kTxIqTaps + 28 * g + 4 * t)))
            << what << " " << g << " " << t;
      EXPECT_EQ(stored_lo[g], sim::hw::peek(sim::hw::win(kTxLoDig + 4 * g))) << what << " " << g;
    }
  };
  expect_words("after the other home channel");

  // Back on the first home channel the database's entries are the ones
  // last used there: the words are kept, nothing runs.
  sim::diag_watch("CC::: Started Combined Cal");
  Change(kHome);
  EXPECT_EQ(0u, sim::diag_watch_count()) << "the revisit does not run the calibration";
  expect_words("kept on the revisit");

  // A wake's pass (context 5) restores them from region 7 (cleared here
  // first), again without a run.
  for (uint32_t g = 0; g < 16; ++g) {
    for (uint32_t t = 0; t < 7; ++t) sim::hw::poke(sim::hw::win(kTxIqTaps + 28 * g + 4 * t), 0);
    sim::hw::poke(sim::hw::win(kTxLoDig + 4 * g), 0);
  }
  sim::diag_watch("CC::: Started Combined Cal");
  RunOn(0, [] {
    halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
    (void)halphy_cal_sm_Run(wal_soc_get_pdev_handle(0)->phy, HALPHY_CAL_CTX_WAKE);
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  });
  EXPECT_EQ(0u, sim::diag_watch_count()) << "the wake's pass does not run the calibration";
  expect_words("restored on wake");
  ExpectClean();
}

}  // namespace
}  // namespace e2e
