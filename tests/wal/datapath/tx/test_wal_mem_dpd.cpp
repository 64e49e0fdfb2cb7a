// The memory-DPD thread of the data path: a scheduled request is processed
// on "WLAN MEM_DPD0" and completed there (attempt counted, control data
// stored, busy byte and pending bit cleared, "WLAN RT" told); without a
// registered thread record the PHY's request is refused with a log; a
// processing step on another thread has no training context.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/halphy_api.h"
#include "os/wlan_thread.h"
#include "sim/core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/datapath/tx/wal_mem_dpd.h"

namespace {

// Layout of a memory-DPD record as the host reads it.
constexpr uint32_t kRecordBytes = 1588, kAttempts = 4, kValid = 13, kCoefs = 32, kTables = 368, kCtrl0 = 1392,
                   kBlockA = 1408, kCtrlRecs = 1428, kCtrlRecBytes = 40;

class WalMemDpd : public wal_test::WalFixture {
 public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    record_.assign(kRecordBytes, 0);
    halphy_mem_dpd_request& r = halphy_mem_dpd_req[0];
    r = {};
    r.chain = 0;
    r.chainMask = 1;
    r.tableIdx = 1;
    r.freq = 5180;
    r.band = 1;
    r.gainA = 0x1234;
    r.gainB = 0x56;
    uint8_t* b = record_.data();
    r.coefBlocks = b + kCoefs;
    r.dpdStart = b + kTables;
    r.dpdCtrlStart = b + kCtrl0;
    r.blockA = b + kBlockA;
    r.blockB = b + kCtrlRecs;
    r.memEntry[0] = b;
    r.needCal[0] = 1;
  }
  void TearDown() override {
    halphy_mem_dpd_req[0] = {};
    wal_mem_dpd_register();
  }
  std::vector<uint8_t> record_;
};

TEST_F(WalMemDpd, ScheduledRequestIsProcessedAndCompletedOnItsThread) {
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [] { halphy_mem_dpd_schedule(); }));
  EXPECT_EQ(0u, g_wal_mem_dpd_busy);
  EXPECT_EQ(0u, halphy_mem_dpd_busy());
  EXPECT_EQ(0u, g_wal_mem_dpd_pending & WAL_MEM_DPD_PENDING);
  EXPECT_TRUE(sim::diag_contains("wal_mem_dpd_thread_hdlr data_value"));
  EXPECT_TRUE(sim::diag_contains("Schedule Mem DPD timestamp"));
  EXPECT_TRUE(sim::diag_contains("MEM DPD : Processing TrainingData, thread (0)"));
  EXPECT_TRUE(sim::diag_contains("mem_dpd_post_processing_signal_complete  time"));
  EXPECT_TRUE(sim::diag_contains("wal_mem_dpd_rt_exchange, received MEM_DPD processing is done"));
  // No capture was placed: the NMSE check fails, the attempt counts, the
  // table stays invalid and only the control data is stored (gain and PA
  // bytes from the request's low bytes, no valid bit).
  EXPECT_EQ(1, record_[kAttempts]);
  EXPECT_EQ(0, record_[kValid]);
  const uint8_t* ctrl = record_.data() + kCtrlRecs + kCtrlRecBytes * 1;
  EXPECT_EQ(0x34, ctrl[16]);
  EXPECT_EQ(0x56, ctrl[17]);
  EXPECT_EQ(0, ctrl[18]);
  // The second attempt counts on.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [] { halphy_mem_dpd_schedule(); }));
  EXPECT_EQ(2, record_[kAttempts]);
}

TEST_F(WalMemDpd, WithoutThreadRecordTheRequestIsRefused) {
  halphy_mem_dpd_register(nullptr);
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [] { halphy_mem_dpd_schedule(); }));
  EXPECT_TRUE(sim::diag_contains("no memory-DPD thread registered, request refused"));
  EXPECT_FALSE(sim::diag_contains("MEM DPD : Processing TrainingData"));
  EXPECT_EQ(0u, halphy_mem_dpd_busy());
  EXPECT_EQ(0, record_[kAttempts]);
}

TEST_F(WalMemDpd, ProcessingOnAnotherThreadHasNoContext) {
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [] { wal_mem_dpd_process(WLAN_THREAD_RT); }));
  EXPECT_TRUE(sim::diag_contains("no training context for thread (1)"));
  EXPECT_FALSE(sim::diag_contains("MEM DPD : Processing TrainingData"));
}

}  // namespace
