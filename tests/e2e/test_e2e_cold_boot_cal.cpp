// The cold start as the wlan-sim app runs it, with the real cold-boot
// calibration plan on the MAC model in virtual time: the calibration report
// starts driver mode 5, message 43 attaches the lower MAC and resets MAC 0
// once per channel, and the host still gets the pin status and firmware
// ready (the stack is torn down by then, its records with it: the checks
// read the MAC model and the log). Without 5 GHz on PHY 0 only the two
// 2.4 GHz steps run.
#include <string>
#include <vector>

#include "bdf/bdf_image.h"
#include "ctrl/ctrl_bdf.h"
#include "rfa/interim.h"
#include "e2e_fixture.h"
#include "e2e_region7.h"
#include "halphy/interim.h"
#include "hw/sim_mac_reset.h"
#include "platform/plat_bdf.h"
#include "caldb/caldb_region.h"
#include "os/cmnos_plat_if.h"

namespace e2e {
namespace {

class ColdBootCal : public E2E {
 protected:
  // Bring-up over the remote region (its areas hold the lower MAC's DMA
  // memory), then the cold start; the resets of MAC 0 it made.
  uint64_t ColdStart() {
    EXPECT_TRUE(Boot());
    BringupOptions opt;
    opt.remote_region = true;
    BringupResult r = ctrl_bringup_steps(Client(), opt);
    EXPECT_TRUE(r.ok) << r.failure;
    const uint64_t before = sim::hw::mac::halt_requests(0);
    EXPECT_EQ("", ctrl_cold_start(Client(), board));
    return sim::hw::mac::halt_requests(0) - before;
  }
  std::vector<uint8_t> board = host::bdf::default_image();   // the board file the cold start downloads
  // The client's lines hold `texts` in this order.
  void ExpectInOrder(const std::vector<std::string>& texts) const {
    size_t at = 0;
    for (const std::string& t : texts) {
      while (at < lines.size() && lines[at].find(t) == std::string::npos) ++at;
      ASSERT_LT(at, lines.size()) << "missing in order: " << t;
      ++at;
    }
  }
  size_t Count(const std::string& needle) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(needle) != std::string::npos;
    return n;
  }
};

TEST_F(ColdBootCal, ColdStartRunsTheWholePlanAndEndsInPinStatusAndFirmwareReady) {
  const uint64_t resets = ColdStart();
  // The attach's reset and one per channel of the five steps (6 + 6 + 3 + 10 + 12).
  EXPECT_EQ(1u + 37u, resets);
  EXPECT_EQ(37u, Count("CBC:: pdev 0 phy_mode"));
  EXPECT_TRUE(sim::diag_contains("CBC:: Total time taken for CBC = "));
  ExpectInOrder({"<- RESP 0x26 CAL_REPORT result=0", "<- IND  0x2c PIN_CONNECT_RESULT", "<- IND  0x21 FW_READY"});
  EXPECT_EQ(10, g_plat_ctxt.svc_state);
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(ColdBootCal, Without5GhzOnlyTheTwo24GhzStepsRun) {
  // A board without 5 GHz on phy 0, on the RF chip variant that honours it.
  interim_rfa_chip_id = 0x4007;
  interim_rfa_identity.variant = 6;
  host::bdf::Board b;
  b.band[0] = 2;
  board = host::bdf::build(b);
  const uint64_t resets = ColdStart();
  EXPECT_EQ(1u + 6u + 3u, resets);
  EXPECT_EQ(9u, Count("CBC:: pdev 0 phy_mode"));
  EXPECT_EQ(3u, Count("5G is not supported, hence skipping 5G Cold Boot Calibrations"));
  ExpectInOrder({"<- RESP 0x26 CAL_REPORT result=0", "<- IND  0x2c PIN_CONNECT_RESULT", "<- IND  0x21 FW_READY"});
  EXPECT_TRUE(sim::fatal_records().empty());
}

// A second calibration report while the plan runs (before its closing sleep
// ended) is answered but starts nothing: one plan, one pin status and one
// firmware ready, no fatal error.
TEST_F(ColdBootCal, ReportWhileTheCalibrationRunsStartsNothingMore) {
  ASSERT_TRUE(Boot());
  BringupOptions opt;
  opt.remote_region = true;
  ASSERT_TRUE(ctrl_bringup_steps(Client(), opt).ok);
  ASSERT_TRUE(download_bdf(Client(), 0, host::bdf::default_image()).success());
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({})).success());
  sim::wait_idle();  // the plan sleeps now, the stack still up
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({})).success());
  EXPECT_TRUE(sim::diag_contains("the cold-boot calibration runs already"));
  ctrl_cold_boot_cal_wait();
  EXPECT_EQ(1u, Count("cold boot cal start"));
  EXPECT_TRUE(Client().take_indication(kPinConnectResultInd));
  EXPECT_TRUE(Client().take_indication(kFwReadyInd));
  EXPECT_FALSE(Client().take_indication(kFwReadyInd));
  EXPECT_TRUE(sim::fatal_records().empty());
}

// A host that reports a calibration file and, asked for it, shuts the device
// down instead of sending it: the calibration goes on without the file, and
// the shutdown is answered once "WLAN RT" has finished it and met the halt.
TEST_F(ColdBootCal, ShutdownWhileTheCalibrationWaitsForAFileIsAnswered) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(ctrl_bringup_steps(Client(), BringupOptions()).ok);
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({0})).success());
  auto ind = Client().take_indication(kCalDownloadInd);
  ASSERT_TRUE(ind.has_value());
  EXPECT_EQ(parse_cal_download_ind(*ind), 0u);
  const uint32_t txn = sim::xri_host_post(Client().conn_id(), kShutdown, build_shutdown(1));
  ASSERT_NE(txn, 0u);
  ctrl_cold_boot_cal_wait();
  sim::XriHostReqResult r = sim::xri_host_request_result(txn);
  EXPECT_TRUE(r.answered);
  EXPECT_TRUE(sim::diag_contains("cal fetch: shutdown while waiting for a file"));
  EXPECT_EQ(plat_cal_held_mask & 1u, 0u);  // the file the host did not send is no longer held
  EXPECT_TRUE(Client().take_indication(kFwReadyInd));
  EXPECT_TRUE(sim::fatal_records().empty());
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The cold start with region 7 shared (e2e_region7.h).
class ColdBootRegion : public ColdBootCal {};

// Driver mode 5 on the two-band board: the cold-boot list calibrates the
// DC offset of every listed channel of the phy's chains (the list runs with
// receive chain mask 1) into region 7, valid records that never expire at
// the channels' rfsubs, and sets the DC offset's done bit; the ADC keeps
// select 0's status.
TEST_F(ColdBootRegion, DcOffsetAndAdcRecordsInRegion7) {
  interim_rfa_chip_id = 0x4001;
  interim_rfa_identity.chip_rev = 0x200;   // a chip revision that is calibrated
  EXPECT_TRUE(Boot());
  ShareRegion7();
  BringupOptions opt;
  opt.remote_region = true;
  ASSERT_TRUE(ctrl_bringup_steps(Client(), opt).ok);
  ASSERT_EQ("", ctrl_cold_start(Client(), board));
  EXPECT_EQ(37u, Count("CBC:: pdev 0 phy_mode"));
  const host::caldb::region reg{g_region7.data()};
  // 5180 MHz and 2412 MHz at 20 MHz: rfsubs 6 and 0 of the normal records,
  // 5190 MHz at 40 MHz rfsub 15 (the host's layout of the groups).
  for (uint32_t rfsub : {0u, 6u, 15u}) {
    EXPECT_EQ(1u, reg.status(host::caldb::kRxDco, 0, rfsub)) << rfsub;
    EXPECT_EQ(65535u, reg.reuse(host::caldb::kRxDco, 0, rfsub)) << rfsub;
    const host::caldb::region::rxdco_data d = reg.rxdco(host::caldb::kRxDco, 0, rfsub);
    for (uint32_t i = 0; i < 64; ++i) {
      EXPECT_LE(1u, d.bb_i[i]) << rfsub;
      EXPECT_GE(511u, d.bb_i[i]) << rfsub;
    }
    EXPECT_EQ(0u, reg.status(host::caldb::kRxDco, 1, rfsub)) << "chain 1 is not in the list's mask";
  }
  EXPECT_EQ(1u, reg.adc_status(0));
  EXPECT_NE(0u, reg.cal_done_bitmap() & (1u << 3)) << "the DC offset is done";
  UnshareRegion7();
  interim_rfa_chip_id = 0;
  interim_rfa_identity.chip_rev = 0;
}

}  // namespace
}  // namespace e2e
