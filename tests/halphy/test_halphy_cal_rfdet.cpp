// The RF detector calibration on the attached PHY over a shared database:
// restore instead of measuring, the no-calibration cases, the permission
// callback, three attempts, the group-A single chain and the record of
// every transmit chain, read back through the host's view of region 7.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "hw/sim_hw.h"
#include "host/caldb/caldb_region.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

std::vector<std::string> g_calls;
// The read-out's status per call (the last one repeats); empty: 0.
std::vector<uint32_t> g_status;
size_t g_reads;
std::vector<std::vector<uint32_t>> g_perm;
uint32_t g_perm_answer;
std::vector<uint8_t> g_db;

std::string at(const char* what, uint32_t a, uint32_t b) {
  return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
}
void before(uint32_t band, uint32_t chain) { g_calls.push_back(at("before", band, chain)); }
void after(uint32_t band, uint32_t chain) { g_calls.push_back(at("after", band, chain)); }
void arm(uint32_t chain) { g_calls.push_back(at("arm", 0, chain)); }
void readout(uint32_t* w0, uint32_t* w1, uint32_t* status, uint32_t band, uint32_t chain) {
  g_calls.push_back(at("read", band, chain));
  *w0 = *w1 = 0;
  *status = g_status.empty() ? 0 : g_status[std::min(g_reads, g_status.size() - 1)];
  ++g_reads;
}
uint32_t record(uint32_t band, uint32_t chain) {
  g_calls.push_back(at("record", band, chain));
  return 0;
}
void apply(uint32_t band, uint32_t value, uint32_t restore, uint32_t chain) {
  g_calls.push_back(at("apply", band, chain) + " " + std::to_string(value) + " " + std::to_string(restore));
}
void result6(uint32_t chain, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  g_calls.push_back(at("op6", 0, chain));
}
void result7(uint32_t chain, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  g_calls.push_back(at("op7", 0, chain));
}
const rf_chip_rfdet_ops kFull = {before, after, arm, readout, record, apply, result6, result7};
const rf_chip_rfdet_ops kNoReadout = {before, after, arm, nullptr, record, apply, result6, result7};

uint32_t permission(uint8_t type, const halphy_channel* chan, uint32_t start) {
  g_perm.push_back({type, chan ? chan->mhz : 0u, start});
  return g_perm_answer;
}

size_t count(const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : g_calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

class Rfdet : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    test_rf::set_chip(0x4001);
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    g_db.assign(host::caldb::kFileBytes, 0);
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = host::caldb::kFileBytes;
      return g_db.data();
    };
    halphy_caldb = halphy_caldb_GetMemory();
    ASSERT_NE(nullptr, halphy_caldb);
    halphy_phy_state_t& st = halphy_phy_state[0];
    st.tx_chainmask = st.rx_chainmask = 3;
    st.dev_caps.tx_chainmask_5g = st.dev_caps.rx_chainmask_5g = 3;
    st.dev_caps.tx_chainmask_2g = st.dev_caps.rx_chainmask_2g = 3;
    hw::poke(hw::win(0x80000), 0x40010000);   // not a group-A SoC
    Chan(5180, 0);   // 5 GHz 20 MHz: band 0
    halphy_rfa_rfdet_ops = &kFull;
    g_calls.clear();
    g_status.clear();
    g_reads = 0;
    g_perm.clear();
    g_perm_answer = 1;
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_phy_list.cal_permission_cb = nullptr;
    halphy_phy_list.hw_mode = 0;
    hw::poke(hw::win(0x80000), 0);
  }
  void Chan(uint16_t mhz, uint32_t mode) {
    halphy_channel& c = halphy_phy_state[0].cur_chan;
    c = {};
    c.mhz = c.band_center_freq1 = mhz;
    c.phy_mode = mode;
  }
  host::caldb::region Db() const { return host::caldb::region{g_db.data()}; }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

// A stored result on chain 0 alone: chain 0 is restored with its value,
// chain 1 is neither restored nor measured.
TEST_F(Rfdet, RestoresTheValidChainOnly) {
  Db().set_rfdet_valid(0, 0, 1);
  Db().set_rfdet_value(0, 0, 0x55);
  EXPECT_EQ(1u, halphy_rfdet_CalEntry(p_));
  EXPECT_EQ((std::vector<std::string>{"apply 0 0 85 1"}), g_calls);
  EXPECT_EQ(0u, Db().rfdet_valid(0, 1));
  // The other band has nothing stored: it calibrates.
  Chan(2412, 1);
  g_status = {1};
  halphy_rfdet_CalEntry(p_);
  EXPECT_EQ(1u, Db().rfdet_valid(1, 0));
  EXPECT_EQ(1u, Db().rfdet_valid(1, 1));
}

// One attempt whose chain 1 reports success: both chains are measured in
// order, the RF-bus pair precedes each, and every chain of the transmit
// mask is recorded (valid 1, value 0) and restored.
TEST_F(Rfdet, SuccessRecordsEveryTransmitChain) {
  g_status = {0, 7};
  Db().set_rfdet_value(0, 1, 0x99);
  hw::set_access_log(true);
  hw::clear_log();
  halphy_rfdet_CalEntry(p_);
  const std::vector<std::string> want = {"op7 0 0",    "op6 0 0",   "before 0 0", "arm 0 0",       "read 0 0",
                                         "after 0 0",  "op7 0 1",   "op6 0 1",    "before 0 1",    "arm 0 1",
                                         "read 0 1",   "after 0 1", "record 0 0", "apply 0 0 0 1", "record 0 1",
                                         "apply 0 1 0 1"};
  EXPECT_EQ(want, g_calls);
  EXPECT_EQ((std::vector<uint32_t>{0x3D8, 0x4EF}), hw::writes_to(hw::win(0x2C0064)));
  EXPECT_EQ((std::vector<uint32_t>{0x3D8, 0x4EF}), hw::writes_to(hw::win(0x2C1064)));
  hw::set_access_log(false);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(1u, Db().rfdet_valid(0, c)) << c;
    EXPECT_EQ(0u, Db().rfdet_value(0, c)) << c;
  }
  // A later run on the band only restores.
  g_calls.clear();
  halphy_rfdet_CalEntry(p_);
  EXPECT_EQ((std::vector<std::string>{"apply 0 0 0 1", "apply 0 1 0 1"}), g_calls);
}

// Without any status the run makes three attempts and records nothing;
// with the read-out slot absent the status stays 0 likewise.
TEST_F(Rfdet, ThreeFailedAttemptsRecordNothing) {
  for (const rf_chip_rfdet_ops* ops : {&kFull, &kNoReadout}) {
    halphy_rfa_rfdet_ops = ops;
    g_calls.clear();
    halphy_rfdet_CalEntry(p_);
    EXPECT_EQ(6u, count("before")) << "three attempts of two chains";
    EXPECT_EQ(0u, count("record"));
    EXPECT_EQ(0u, count("apply"));
    EXPECT_EQ(0u, Db().rfdet_valid(0, 0));
    EXPECT_EQ(0u, Db().rfdet_valid(0, 1));
  }
  // A success on the second attempt stops there.
  halphy_rfa_rfdet_ops = &kFull;
  g_calls.clear();
  g_status = {0, 0, 1};
  g_reads = 0;
  halphy_rfdet_CalEntry(p_);
  EXPECT_EQ(4u, count("before"));
  EXPECT_EQ(2u, count("record"));
}

// On a group-A SoC only chain 0 is measured; its success records both.
TEST_F(Rfdet, GroupAMeasuresChainZeroAndRecordsTheMask) {
  hw::poke(hw::win(0x80000), 0x40000000u | 100u << 16);
  ASSERT_TRUE(halphy_device_IsSocDevGroupA());
  g_status = {1};
  halphy_rfdet_CalEntry(p_);
  EXPECT_EQ(1u, count("before"));
  EXPECT_EQ(0u, count("before 0 1"));
  EXPECT_EQ(1u, Db().rfdet_valid(0, 0));
  EXPECT_EQ(1u, Db().rfdet_valid(0, 1));
}

// Hardware modes 1 and 2, a 160 MHz channel, a missing or refusing
// permission callback: no measurement, nothing recorded, success.
TEST_F(Rfdet, SkippedCasesMeasureNothing) {
  struct Case {
    uint32_t hw_mode, phy_mode;
    uint8_t perm_byte;
    bool cb;
    uint32_t answer;
    const char* log;
  };
  const Case cases[] = {
      {1, 0, 0, false, 1, nullptr},
      {2, 0, 0, false, 1, nullptr},
      {0, 14, 0, false, 1, nullptr},
      {0, 0, 1, false, 1, "PDET BTC_CALLBACK_NULL"},
      {0, 0, 1, true, 0, "PDET BTC_CALLBACK_FALSE"},
  };
  g_status = {1};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hw_mode * 100 + k.phy_mode * 10 + k.perm_byte);
    halphy_phy_list.hw_mode = k.hw_mode;
    Chan(5180, k.phy_mode);
    board_[518] = k.perm_byte;
    halphy_phy_list.cal_permission_cb = k.cb ? permission : nullptr;
    g_perm_answer = k.answer;
    g_calls.clear();
    g_perm.clear();
    sim::diag_clear();
    EXPECT_EQ(1u, halphy_rfdet_CalEntry(p_));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(0u, Db().rfdet_valid(0, 0));
    if (k.log) {
      EXPECT_TRUE(sim::diag_contains(k.log));
    }
    EXPECT_EQ(k.cb ? 1u : 0u, g_perm.size());
  }
}

// With permission: asked with (16, channel, 1) before and (16, channel, 0)
// after the measurement; the factory test is never asked.
TEST_F(Rfdet, PermissionBracketsTheMeasurement) {
  board_[518] = 1;
  halphy_phy_list.cal_permission_cb = permission;
  g_status = {1};
  halphy_rfdet_CalEntry(p_);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{16, 5180, 1}, {16, 5180, 0}}), g_perm);
  EXPECT_EQ(1u, Db().rfdet_valid(0, 0));
  g_db.assign(host::caldb::kFileBytes, 0);
  g_perm.clear();
  test_plat::registered().driver_mode = [] { return (uint8_t)1; };
  halphy_rfdet_CalEntry(p_);
  EXPECT_TRUE(g_perm.empty());
  EXPECT_EQ(1u, Db().rfdet_valid(0, 0));
}

// The database operations: a chain above 1 gives 0 and acts on nothing; a
// restore needs `valid` exactly 1.
TEST_F(Rfdet, DatabaseOperations) {
  EXPECT_EQ(0u, halphy_rfdet_device_CalDbOp(1, 0, 2));
  EXPECT_EQ(0u, halphy_rfdet_device_CalDbOp(4, 1, 5));
  EXPECT_TRUE(g_calls.empty());
  Db().set_rfdet_valid(1, 1, 2);
  EXPECT_EQ(0u, halphy_rfdet_device_CalDbOp(2, 1, 1));
  EXPECT_EQ(0u, halphy_rfdet_device_CalDbOp(4, 1, 1));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(1u, halphy_rfdet_device_CalDbOp(1, 1, 1));
  EXPECT_EQ(1u, Db().rfdet_valid(1, 1));
  EXPECT_EQ(1u, halphy_rfdet_device_CalDbOp(4, 1, 1));
  EXPECT_EQ(1u, halphy_rfdet_device_CalDbOp(2, 1, 1));
  EXPECT_EQ((std::vector<std::string>{"record 1 1", "apply 1 1 0 1"}), g_calls);
  // The trim module sets the phy's trims (no trim byte: the 0x7f defaults)
  // and succeeds.
  hw::poke(hw::win(0x2a0034), 0);
  hw::poke(hw::win(0x2a8034), 0);
  EXPECT_EQ(1u, halphy_rfdet_TrimEntry(p_));
  EXPECT_EQ(0x7f7fu, hw::peek(hw::win(0x2a0034)));
  EXPECT_EQ(0x7f7fu, hw::peek(hw::win(0x2a8034)));
}

}  // namespace
