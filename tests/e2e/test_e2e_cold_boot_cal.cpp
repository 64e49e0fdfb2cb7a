// The cold start as the wlan-sim app runs it, with the real cold-boot
// calibration plan on the MAC model in virtual time: the calibration report
// starts driver mode 5, message 43 attaches the lower MAC and resets MAC 0
// once per channel, and the host still gets the pin status and firmware
// ready (the stack is torn down by then, its records with it: the checks
// read the MAC model and the log). Without 5 GHz on PHY 0 only the two
// 2.4 GHz steps run.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bdf/bdf_image.h"
#include "ctrl/ctrl_bdf.h"
#include "e2e_fixture.h"
#include "e2e_region7.h"
#include "hw/sim_mac_reset.h"
#include "platform/plat_bdf.h"
#include "caldb/caldb_region.h"
#include "os/cmnos_plat_if.h"
#include "tests/support/rf_chip.h"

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
  test_rf::set_identity({.chip_id = 0x4007, .variant = 6});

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

// A host that holds a calibration file and would be told to send it: the
// cold-boot calibration copies its missing database entries itself and
// never asks the host for the file.
TEST_F(ColdBootCal, HeldCalibrationFileIsNeverAskedFor) {
  ASSERT_TRUE(Boot());
  BringupOptions opt;
  opt.remote_region = true;
  ASSERT_TRUE(ctrl_bringup_steps(Client(), opt).ok);
  ColdStartOptions cs;
  cs.held_cal_files = {0};
  EXPECT_EQ("", ctrl_cold_start(Client(), board, cs));
  EXPECT_EQ(0u, Count("cal fetch")) << "no indication 0x28 and no wait for a download";
  EXPECT_EQ(plat_cal_held_mask & 1u, 1u) << "the file stays held";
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
  test_rf::set_chip(0x4001, 0x200);   // a chip revision that is calibrated
  EXPECT_TRUE(Boot());
  ShareRegion7();
  BringupOptions opt;
  opt.remote_region = true;
  ASSERT_TRUE(ctrl_bringup_steps(Client(), opt).ok);
  ASSERT_EQ("", ctrl_cold_start(Client(), board));
  EXPECT_EQ(37u, Count("CBC:: pdev 0 phy_mode"));
  const host::caldb::region reg{g_region7.data()};
  // 2412 and 5180 MHz at 20 MHz and 5190 MHz at 40 MHz, in the host's
  // layout of the groups.
  for (int rfsub : {host::caldb::group0_rfsub(0, 2412), host::caldb::group0_rfsub(0, 5180),
                    host::caldb::group0_rfsub(1, 5190)}) {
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
  test_rf::set_chip(0);
}

}  // namespace
}  // namespace e2e

#include "e2e_wmi_fixture.h"
#include "hw/sim_phy.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_pdev.h"
#include "halphy/cal/halphy_caldb.h"
#include "hw/sim_rf.h"
#include "rfa/rfa_api.h"

namespace e2e {
namespace {

// The cold start over WMI on the two-chain hardware version (MAC 0 on
// both bands in the cold boot's hardware mode 0), with region 7 and the
// CalDBToHost record in host buffers that outlive the stack, then the
// mission start in driver mode 0 over the same region.
std::vector<uint8_t> g_db, g_to_host;
cmnos_plat_ops g_ops_shared;

class ColdBootReboot : public E2EWmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);
    host::wmi::WmiBringup::prepare();
    Chip();
    ASSERT_TRUE(Boot());
    g_db.assign(host::caldb::kFileBytes, 0);
    g_to_host.assign(host::caldb::kToHostBytes, 0);
    g_ops_shared = *g_cmnos_plat_ops;
    platform_to_host = g_ops_shared.cal_db_to_host;
    g_ops_shared.host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      *size = 0;
      if (r != 7) return nullptr;
      *size = (uint32_t)g_db.size();
      return g_db.data();
    };
    g_ops_shared.cal_db_to_host = [] { return g_to_host.data(); };
    cmnos_plat_register(&g_ops_shared);
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
  }
  void TearDown() override {
    cmnos_plat_register(nullptr);
    test_rf::set_chip(0);
    E2EWmi::TearDown();
  }
  // An RF chip whose revision is calibrated (a start restores the firmware's data).
  static void Chip() {
    test_rf::set_chip(0x4001, 0x200);
  }
  host::caldb::region Db() const { return host::caldb::region{g_db.data()}; }
  uint8_t* (*platform_to_host)(void) = nullptr;   // the platform's own CalDBToHost record
};

// Channels of each class of the cold-boot plan (20 MHz on both bands, 40
// MHz on both bands, 80 MHz) at both ends of their lists.
struct PlanChannel {
  uint32_t bw_class, mhz;
};
constexpr PlanChannel kPlanChannels[] = {{0, 2412}, {0, 2484}, {0, 5180}, {0, 5890}, {1, 2422},
                                         {1, 5190}, {1, 5795}, {2, 5210}, {2, 5775}};

// Driver mode 5 on the two-band, two-chain board: the cold-boot list
// calibrates the DC offset of both chains at every channel's rfsub (valid,
// never expiring, with the done byte of section 0 and the stored status in
// CalDBToHost), and the 80 MHz channel that opens the list calibrates both
// ADC selects, which sets bitmap bit 16 beside the DC offset's bit 3.
TEST_F(ColdBootReboot, ColdBootFillsBothChainsTheHostRecordAndBothAdcSelects) {
  ASSERT_EQ("", wmi->to_fw_ready(host::wmi::BringupOptions()));
  const host::caldb::region reg = Db();
  for (const PlanChannel& pc : kPlanChannels) {
    const int rfsub = host::caldb::group0_rfsub(pc.bw_class, pc.mhz);
    ASSERT_GE(rfsub, 0) << pc.mhz;
    for (uint32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << pc.mhz << " MHz class " << pc.bw_class << " chain " << c);
      EXPECT_EQ(1u, reg.status(host::caldb::kRxDco, c, rfsub));
      EXPECT_EQ(65535u, reg.reuse(host::caldb::kRxDco, c, rfsub));
      const host::caldb::region::rxdco_data d = reg.rxdco(host::caldb::kRxDco, c, rfsub);
      for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_LE(1u, d.bb_i[i]);
        EXPECT_GE(511u, d.bb_i[i]);
      }
      const host::caldb::to_host_entry e = host::caldb::to_host(g_to_host.data(), 0, c, rfsub);
      EXPECT_EQ(1, e.done);
      EXPECT_EQ(1, e.stored);
    }
  }
  EXPECT_EQ(1u, reg.adc_status(0));
  EXPECT_EQ(1u, reg.adc_status(1));
  EXPECT_NE(0u, reg.cal_done_bitmap() & (1u << 16)) << "both ADC selects are valid";
  EXPECT_NE(0u, reg.cal_done_bitmap() & (1u << 3)) << "the DC offset is done";
  // The pin status's third result: the status of the last calibration
  // table, 8 (its calibrations succeeded).
  const auto pin = Client().take_indication(kPinConnectResultInd);
  ASSERT_TRUE(pin.has_value());
  const Tlv* third = find_tlv(pin->tlvs, 0x12);
  ASSERT_NE(nullptr, third);
  ASSERT_EQ(4u, third->value.size());
  EXPECT_EQ((std::vector<uint8_t>{8, 0, 0, 0}), third->value);
  EXPECT_TRUE(sim::fatal_records().empty());
}

// After the cold boot the RF chip holds the DC-offset tables of the last
// channel it loaded, per chain: read back through the chip's read-back
// operation they equal the words the loads left in the chip (first code in
// bits 9-17, second in 0-8; one entry per position on this board), and one
// of the channels' records in region 7 holds the same codes.
TEST_F(ColdBootReboot, DcOffsetTablesReadBackAsLoadedAndAsStored) {
  ASSERT_EQ("", wmi->to_fw_ready(host::wmi::BringupOptions()));
  uint8_t req[RFA_DCO_RB_REQ_BYTES] = {};
  req[RFA_DCO_RB_MASK] = 3;
  std::vector<uint8_t> out(RFA_DCO_RB_BYTES, 0);
  ASSERT_EQ(1u, rf_chip_rxdco_ops_default.read_dco_table(req, out.data()));
  auto out_u32 = [&](uint32_t off) {
    uint32_t v;
    memcpy(&v, out.data() + off, 4);
    return v;
  };
  const host::caldb::region reg = Db();
  for (uint32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(testing::Message() << "chain " << c);
    const uint32_t blk = c * RFA_DCO_RB_BLOCK, o = 0x800 * c;
    std::vector<uint32_t> rf_i, rf_q, bb_i, bb_q;
    for (uint32_t p = 0; p < 5; ++p)
      for (uint32_t r = 0; r < 6; ++r) {
        const uint32_t w = (uint32_t)sim::hw::peek(sim::hw::win(0x2A5040 + o + 32 * r + 4 * p));
        rf_i.push_back(w >> 9 & 0x1FF);
        rf_q.push_back(w & 0x1FF);
      }
    for (uint32_t m = 0; m < 4; ++m)
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t w = (uint32_t)sim::hw::peek(sim::hw::win(0x2A5200 + o + 16 * i + 4 * m));
        bb_i.push_back(w >> 9 & 0x1FF);
        bb_q.push_back(w & 0x1FF);
      }
    for (uint32_t k = 0; k < 30; ++k) {
      EXPECT_EQ(rf_i[k], out_u32(blk + RFA_DCO_RB_T1_FIRST + 4 * k)) << k;
      EXPECT_EQ(rf_q[k], out_u32(blk + RFA_DCO_RB_T1_SECOND + 4 * k)) << k;
    }
    for (uint32_t k = 0; k < 64; ++k) {
      EXPECT_EQ(bb_i[k], out_u32(blk + RFA_DCO_RB_T2_FIRST + 4 * k)) << k;
      EXPECT_EQ(bb_q[k], out_u32(blk + RFA_DCO_RB_T2_SECOND + 4 * k)) << k;
      EXPECT_LE(1u, bb_i[k]) << "a loaded DAC code";
    }
    bool stored = false;
    for (const PlanChannel& pc : kPlanChannels) {
      const host::caldb::region::rxdco_data d = reg.rxdco(host::caldb::kRxDco, c, host::caldb::group0_rfsub(pc.bw_class, pc.mhz));
      stored = stored || (std::equal(bb_i.begin(), bb_i.end(), d.bb_i) && std::equal(bb_q.begin(), bb_q.end(), d.bb_q) &&
                          std::equal(rf_i.begin(), rf_i.end(), d.rf_i) && std::equal(rf_q.begin(), rf_q.end(), d.rf_q));
    }
    EXPECT_TRUE(stored) << "no channel's record holds the chip's tables";
  }
}

// With the platform's own CalDBToHost record, the mission start that
// follows the cold boot sends it in the calibration data event: the done
// and stored bytes of the cold boot's DC-offset records, both chains.
TEST_F(ColdBootReboot, MissionStartSendsTheColdBootsHostRecord) {
  g_ops_shared.cal_db_to_host = platform_to_host;
  ASSERT_EQ("", wmi->to_fw_ready(host::wmi::BringupOptions()));
  ASSERT_EQ("", wmi->start(host::wmi::BringupOptions()));
  ASSERT_TRUE(wmi->cal_data().has_value());
  const std::vector<uint8_t>& rec = wmi->cal_data()->data;
  ASSERT_EQ(host::caldb::kToHostBytes, rec.size());
  for (const PlanChannel& pc : kPlanChannels)
    for (uint32_t c = 0; c < 2; ++c) {
      const host::caldb::to_host_entry e = host::caldb::to_host(rec.data(), 0, c, host::caldb::group0_rfsub(pc.bw_class, pc.mhz));
      EXPECT_EQ(1, e.done) << pc.mhz << " chain " << c;
      EXPECT_EQ(1, e.stored) << pc.mhz << " chain " << c;
    }
  ExpectClean();
}

// Rebooted in driver mode 0 over the same region (the host gave back all
// of it but the records of 5210-5270 MHz): a channel change onto a cold-boot
// channel takes the stored tables over without measuring and keeps their
// count at 65535; the channel without records is measured, and a run that
// takes 20 ms or more leaves its tables a count of 60, one less at every
// later visit.
TEST_F(ColdBootReboot, ModeZeroRestoresColdBootRecordsAndCountsItsOwnDown) {
  ASSERT_EQ("", wmi->to_fw_ready(host::wmi::BringupOptions()));
  const host::caldb::region reg = Db();
  const int cold = host::caldb::group0_rfsub(0, 5180), own = host::caldb::group0_rfsub(0, 5240);
  for (uint32_t c = 0; c < 2; ++c) std::memset(reg.record(host::caldb::kRxDco, c, own), 0, 1040);
  std::vector<uint8_t> cold_copy(reg.record(host::caldb::kRxDco, 0, cold), reg.record(host::caldb::kRxDco, 0, cold) + 1040);
  ASSERT_EQ("", wmi->start(host::wmi::BringupOptions()));
  (void)wmi->take_events();
  Chip();
  sim::diag_set_level(MSG_LEGACY_LOW);
  // Each engine run polls 200 times (20 us apart): a measurement of both
  // chains takes more than 20 ms.
  sim::hw::phy::rxdco_set_polls(200, false);
  struct Visit {
    uint32_t mhz;
    const char* need;   // the handler's decision
    bool measures;
    uint32_t own_count;
  };
  const Visit visits[] = {
      {5180, "finalCase=:3", false, 0},   // the cold-boot record, taken over
      {5240, "finalCase=:1", true, 60},   // no record: measured
      {5180, "finalCase=:3", false, 60},
      {5240, "finalCase=:3", false, 59},
      {5240, "finalCase=:0", false, 58},  // still in the hardware: restored
      {5180, "finalCase=:3", false, 58},
      {5240, "finalCase=:3", false, 57},
  };
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.mhz);
    sim::diag_clear();
    wmi_host::PdevChannel ch;
    ch.mhz = ch.center1 = v.mhz;
    ch.phy_mode = 0;
    EXPECT_TRUE(Cmd(wmi_host::build_pdev_set_channel(ch)).empty());
    EXPECT_TRUE(sim::diag_contains(std::string("globalCallingContext=2")));
    EXPECT_TRUE(sim::diag_contains(v.need));
    EXPECT_EQ(v.measures, sim::diag_contains("RXDCO: phy 0 chain mask 3 table 0 band 0 bw 0 mode 0 loopback 0"));
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(1u, reg.status(host::caldb::kRxDco, c, cold)) << c;
      EXPECT_EQ(65535u, reg.reuse(host::caldb::kRxDco, c, cold)) << c;
      EXPECT_EQ(v.own_count ? 1u : 0u, reg.status(host::caldb::kRxDco, c, own)) << c;
      EXPECT_EQ(v.own_count, reg.reuse(host::caldb::kRxDco, c, own)) << c;
    }
  }
  EXPECT_EQ(0, std::memcmp(cold_copy.data(), reg.record(host::caldb::kRxDco, 0, cold), 1040))
      << "the cold-boot record is only read";
  sim::hw::phy::rxdco_set_polls(2, false);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
