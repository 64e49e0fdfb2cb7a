// Transmit power control operations of the RF chip against the chip model:
// set-up, detector path and attenuation, loop stop, the power-detector
// calibration (reference from efuse byte 264, two passes, polls of the
// request bits), the result read and its programming per chain, the kick,
// the band/temperature step and the status byte, for every variant.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halphy/cal/halphy_caldb.h"
#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/rf_chip.h"

namespace {

using namespace rfa_test;

constexpr uint32_t T = 0x2A6000, P = 0x2A2000;

uint8_t g_board[2048];
const uint8_t* board() { return g_board; }
rfa_up_ops up() {
  rfa_up_ops o{};
  o.board_data = board;
  o.board_bytes = sizeof g_board;
  return o;
}
const rfa_up_ops kUp = up();

// The PHY side: the current channel, the board's configuration mode, the
// chip TPC slot 21 (calls counted) and the RF bus (a detector reading per
// address, left where the bus leaves its word).
uint32_t g_mode, g_mhz, g_cfg_mode, g_debug, g_op21_calls;
uint32_t g_bus_reading[4];
std::vector<uint32_t> g_bus_addr;
rfa_tpc_up_ops tpc_up() {
  rfa_tpc_up_ops o{};
  o.phy_mode = [](const halphy_phy_handle*) { return g_mode; };
  o.phy_mhz = [](const halphy_phy_handle*) { return g_mhz; };
  o.modal_cfg_mode = [](uint32_t) { return g_cfg_mode; };
  o.dev_op21 = [](halphy_phy_handle*, uint32_t, uint32_t gain, uint8_t* out) {
    ++g_op21_calls;
    *out = (uint8_t)(0x10 + gain);
    return 1u;
  };
  o.bus_indirect = [](uint32_t index, uint32_t value, uint32_t chain) {
    g_bus_addr.push_back(value);
    put(0x2C006C, value < 4 ? g_bus_reading[value] : 0);
  };
  o.debug = &g_debug;
  return o;
}
const rfa_tpc_up_ops kTpcUp = tpc_up();

class RfaTpc : public ::testing::Test {
 protected:
  virtual void Chip() { test_rf::set_chip(0x4001, 0x200); }
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    g_mode = g_mhz = g_cfg_mode = g_debug = g_op21_calls = 0;
    memset(g_bus_reading, 0, sizeof g_bus_reading);
    g_bus_addr.clear();
    whal_reg_pd_register(&kGuard);
    memset(g_board, 0, sizeof g_board);
    halphy_rfa_up_register(&kUp);
    halphy_rfa_tpc_up_register(&kTpcUp);
    Chip();
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    halphy_rfa_up_register(nullptr);
    halphy_rfa_tpc_up_register(nullptr);
  }
  const rf_chip_tpc_ops& d_ = rf_chip_tpc_ops_default;
  const rf_chip_tpc_ops& t7_ = rf_chip_tpc_ops_4007;
  const rf_chip_tpc_ops& t19_ = rf_chip_tpc_ops_4019;
};

// ---- power-detector calibration

// The reference from efuse byte 264 when the efuse trims are applied
// (+0x100 bit 27): 64 - min(2s, 0), s the low 7 bits signed; 64 without.
TEST_F(RfaTpc, PdetReferenceFromEfuseOffset) {
  const struct {
    uint8_t ko;
    bool trims;
    uint32_t ref;
  } cases[] = {{0x7E, true, 68}, {0x05, true, 64}, {0xFE, true, 68}, {0x40, true, 192},
               {0x3F, true, 64}, {0x7E, false, 64}};
  for (const auto& c : cases) {
    rf::set_efuse(264, c.ko);
    put(T + 0x100, c.trims ? 1u << 27 : 0);
    d_.enable_hw_pdet_cal(1);
    EXPECT_EQ(c.ref << 9 | c.ref, win(T + 0x44)) << "ko 0x" << std::hex << (int)c.ko << " trims " << c.trims;
  }
}

// Two passes: each request answered after two busy polls; the DAC control
// word's three steps, results cleared, the detector enable bit 27 cleared.
TEST_F(RfaTpc, PdetCalibrationTwoPasses) {
  rf::set_tpc_cal_busy_reads(2);
  put(T + 0x9C, 0xFFFFFFFF);
  put(T + 0xA0, 0x1234);
  put(T + 0xA4, 0x5678);
  put(T + 0x10C, 0xFFFFFFFF);
  d_.enable_hw_pdet_cal(3);
  EXPECT_EQ(2u, rf::tpc_cal_requests());
  EXPECT_EQ((std::vector<uint32_t>{0xFBC00000, 0xFFC00000, 0xF3C00000}), rf::writes_to(T + 0x9C));
  EXPECT_EQ(0u, win(T + 0xA0));
  EXPECT_EQ(0u, win(T + 0xA4));
  EXPECT_EQ(0xF7FFFFFFu, win(T + 0x10C));
  const std::vector<uint32_t> ctrl = rf::writes_to(T + 0x80);
  ASSERT_EQ(4u, ctrl.size());
  EXPECT_EQ(0x80u, ctrl[0]) << "bit 7 first";
  EXPECT_EQ(0x30080u, ctrl[1]) << "then the request bits := mode";
  EXPECT_EQ(2u * (2 + 3), hw::read_count(hw::win(T + 0x80))) << "two updates and three polls per pass";
}

// A request that never clears: five polls per pass, both passes run.
TEST_F(RfaTpc, PdetCalibrationTimesOut) {
  rf::set_tpc_cal_busy_reads(-1);
  d_.enable_hw_pdet_cal(1);
  EXPECT_EQ(2u * (2 + 5), hw::read_count(hw::win(T + 0x80)));
  EXPECT_EQ(3u, rf::writes_to(T + 0x9C).size()) << "the second pass and the final step ran";
}

// ---- result read and apply

TEST_F(RfaTpc, ReadPdetCalResult) {
  struct Case {
    const char* name;
    const rf_chip_tpc_ops* t;
    uint32_t chain, reg, word, ret, value;
  };
  constexpr uint32_t kUntouched = 0x5555;
  const Case cases[] = {
      {"bit 14 valid", &rf_chip_tpc_ops_default, 0, T + 0x90, 0x00004ABC, 1, 0x00004ABC},
      {"no valid bit", &rf_chip_tpc_ops_default, 0, T + 0x90, 0x00000ABC, 0, kUntouched},
      {"chain 1 bit 30", &rf_chip_tpc_ops_default, 1, T + 0x94, 0xFFFFFFFF, 1, 0x4FFF4FFF},
      {"chain 2", &rf_chip_tpc_ops_default, 2, T + 0x98, 0xFFFFFFFF, 0, kUntouched},
      {"0x4007 mask", &rf_chip_tpc_ops_4007, 0, T + 0x90, 0xFFFFFFFF, 1, 0x7FE07FE0},
      {"0x4007 chain 1", &rf_chip_tpc_ops_4007, 1, T + 0x94, 0xFFFFFFFF, 0, kUntouched},
      {"0x4019 chain 0", &rf_chip_tpc_ops_4019, 0, P + 0x90, 0x40004ABC, 1, 0x40004ABC},
      {"0x4019 chain 1", &rf_chip_tpc_ops_4019, 1, P + 0x94, 0xFFFFFFFF, 0, kUntouched},
  };
  for (const Case& c : cases) {
    put(c.reg, c.word);
    uint32_t v = kUntouched;
    EXPECT_EQ(c.ret, c.t->read_pdet_cal_result(c.chain, &v)) << c.name;
    EXPECT_EQ(c.value, v) << c.name;
    put(c.reg, 0);
  }
  EXPECT_EQ(0u, d_.read_pdet_cal_result(0, nullptr));
}

// A refused read is no result: 0, the caller's word untouched (the CLPC
// calibration stores and applies only valid results).
TEST_F(RfaTpc, ReadPdetCalResultBlocked) {
  put(T + 0x90, 0x4000);
  g_blocked = 1;
  for (const rf_chip_tpc_ops* t : {&d_, &t7_, &t19_}) {
    uint32_t v = 0x5555;
    EXPECT_EQ(0u, t->read_pdet_cal_result(0, &v));
    EXPECT_EQ(0x5555u, v);
  }
}

TEST_F(RfaTpc, ApplyPdetCalResult) {
  const uint32_t r[2] = {0x4ABC4ABC, 0x40A54015};
  put(T + 0xA4, 0xFFFFFFFF);
  put(T + 0xA0, 0xFFFFFFFF);
  d_.apply_pdet_cal_result(1, r);
  EXPECT_EQ(0xFFFFD5D5u, win(T + 0xA4));
  EXPECT_EQ(0x03FFFC3Cu, win(T + 0xA0)) << "chain 1's fields kept, bits 26-31 cleared";
  put(T + 0xA4, 0);
  put(T + 0xA0, 0);
  d_.apply_pdet_cal_result(3, r);
  EXPECT_EQ(0x8580D5D5u, win(T + 0xA4));
  EXPECT_EQ(0x025D7C3Cu, win(T + 0xA0));
  // chain mask 2 leaves the low half of +0xA4 untouched
  put(T + 0xA4, 0xFFFF1234);
  d_.apply_pdet_cal_result(2, r);
  EXPECT_EQ(0x85801234u, win(T + 0xA4));
  // 0x4007: one word; 0x4019: chain 0 into +0xA0 / +0x9C of its block
  t7_.apply_pdet_cal_result(1, r);
  EXPECT_EQ(0x95655u, win(T + 0xA4));
  t19_.apply_pdet_cal_result(3, r);
  EXPECT_EQ(0xD5D5u, win(P + 0xA0));
  EXPECT_EQ(0x3C3Cu, win(P + 0x9C));
  rf::clear_log();
  d_.apply_pdet_cal_result(3, nullptr);
  EXPECT_TRUE(rf::writes().empty());
}

// ---- set-up, path, loop, kick, status

TEST_F(RfaTpc, SetupModes) {
  put(T + 0x10C, 0x60000);
  put(T + 0x130, 0xFFFFFFFF);
  d_.setup(0, 3);
  EXPECT_EQ(0u, win(T + 0x10C)) << "mode 0: chain-0 detector enables cleared";
  EXPECT_EQ(0xFFu, win(T + 0x130)) << "chain 1: bits 16-18 cleared (mode 0), low byte kept";
  EXPECT_EQ(1u << 31, win(T + 0x80) & (1u << 31)) << "dual chain";
  EXPECT_EQ(0x16A1u, win(T + 0x100)) << "bits 12-14 1, low byte 0xA1, bits 8-10 6, bit 11 clear";
  EXPECT_EQ(0x790000u, win(T + 0x104));
  EXPECT_EQ(31u, win(T + 0x118));
  EXPECT_EQ(1u, win(T + 0x114));
  put(T + 0x130, 0);
  d_.setup(2, 3);
  EXPECT_EQ(0x800u, win(T + 0x100) & 0x800);
  EXPECT_EQ(2u, win(T + 0x80) >> 24 & 7);
  EXPECT_EQ(3u, win(T + 0x80) >> 28 & 7);
  EXPECT_EQ(1u << 17, win(T + 0x10C));
  EXPECT_EQ(0x30000u, win(T + 0x130));
  EXPECT_EQ(0x800000u, win(T + 0xAC));
  d_.setup(2, 1);
  EXPECT_EQ(0u, win(T + 0x80) >> 31) << "one chain";
}

class RfaTpcRev320 : public RfaTpc {
  void Chip() override { test_rf::set_chip(0x4001, 0x320); }
};
// 0x4001 revision field 0x32 with board byte 39 bit 4: bit 31 cleared, then 27, 23, 22 set.
TEST_F(RfaTpcRev320, SetupControlSequence) {
  g_board[39] = 0x10;
  put(T + 0x80, 1u << 31);
  d_.setup(0, 3);
  EXPECT_EQ((std::vector<uint32_t>{0, 1u << 27, 1u << 27 | 1u << 23, 1u << 27 | 1u << 23 | 1u << 22}),
            rf::writes_to(T + 0x80));
  g_board[39] = 0;
  put(T + 0x80, 0);
  rf::clear_log();
  d_.setup(0, 3);
  EXPECT_EQ((std::vector<uint32_t>{1u << 31}), rf::writes_to(T + 0x80));
}

// Attenuation code: 1 above 3999 MHz, else 1 with flags bit 0 and 4 without;
// accumulation words by flags bit 1.
TEST_F(RfaTpc, ConfigPdetPathAttenuation) {
  const struct {
    uint32_t mhz, flags, a;
  } cases[] = {{5180, 0, 1}, {4000, 0, 1}, {3999, 0, 4}, {2412, 1, 1}, {2412, 0, 4}};
  for (const auto& c : cases) {
    d_.config_pdet_path(c.mhz, 1, 3, c.flags);
    EXPECT_EQ(c.a, win(T + 0x84) & 0x1F) << c.mhz << " flags " << c.flags;
    EXPECT_EQ(c.a, win(T + 0x84) >> 10 & 0x1F) << c.mhz << " flags " << c.flags;
  }
  d_.config_pdet_path(5180, 0, 1, 2);
  EXPECT_EQ(0xFFFFFFFFu, win(T + 0x88));
  EXPECT_EQ(0u, win(T + 0x8C));
  d_.config_pdet_path(5180, 0, 1, 0);
  EXPECT_EQ(0u, win(T + 0x88));
  EXPECT_EQ(0xFFFu, win(T + 0x8C));
  d_.config_pdet_path(5180, 2, 1, 0);
  EXPECT_EQ(0x800u, win(T + 0x100) & 0x800);
  EXPECT_EQ(1u << 17, win(T + 0x10C) & 0x60000);
  EXPECT_EQ(1u << 23, win(T + 0xAC) & 0x1C003F0);
}

TEST_F(RfaTpc, StopLoopPerVariant) {
  // (the request bits 16-17 idle: the model reads them as the chip answers)
  put(T + 0x80, 0xFFFCFFFF);
  d_.stop_loop();
  EXPECT_EQ(0xFFFCFFFEu, win(T + 0x80));
  // 0x4007: the loop bit set outside 4000-5499 MHz
  for (const auto& c : {std::pair{2412u, 1u}, {3999u, 1u}, {4000u, 0u}, {5499u, 0u}, {5500u, 1u}}) {
    g_mhz = c.first;
    put(T + 0x80, 0xFFFCFFFF);
    t7_.stop_loop();
    EXPECT_EQ(0x870038FEu | c.second, win(T + 0x80)) << c.first;
  }
  put(P + 0x14C, 0xFFFFFFFF);
  put(0x2A0010, 0xFFFFFFFF);
  t19_.stop_loop();
  EXPECT_EQ(0x7FFFFFFFu, win(P + 0x14C));
  EXPECT_EQ(7u, win(0x2A0010));
}

TEST_F(RfaTpc, KickAndStatus) {
  put(T + 0xB8, 0xFFFFFFFF);
  d_.kick_tpc();
  EXPECT_EQ(0x3FEFFu, win(T + 0xB8)) << "bit 8 toggled, bits 0-17 kept";
  d_.kick_tpc();
  EXPECT_EQ(0x3FFFFu, win(T + 0xB8));
  put(T + 0xB8, 0xFFFFFFFF);
  t7_.kick_tpc();
  EXPECT_EQ(0x7138u, win(T + 0xB8));
  rf::clear_log();
  t19_.kick_tpc();
  EXPECT_TRUE(rf::writes().empty());
  put(T + 0x12C, 0x1234);
  put(P + 0x16C, 0x5678);
  EXPECT_EQ(0x34u, d_.get_tpc_status());
  EXPECT_EQ(0x34u, t7_.get_tpc_status());
  EXPECT_EQ(0x78u, t19_.get_tpc_status());
  g_blocked = 1;
  EXPECT_EQ(0xEFu, d_.get_tpc_status());
}

// The band/temperature step of the default family: every time bit 8 of
// +0xB8 cleared; nothing else off chip 0x4002.
TEST_F(RfaTpc, BandTempStepOffChip4002) {
  g_board[1903] = 5;
  g_board[38] = 0x40;
  put(T + 0xB8, 0xFFFFFFFF);
  d_.apply_band_temp_cfg(nullptr, 1);
  EXPECT_EQ(0xFFFFFEFFu, win(T + 0xB8));
  EXPECT_EQ(0u, win(0x2A1008));
}

class RfaTpc4002 : public RfaTpc {
  void Chip() override { test_rf::set_chip(0x4002, 0x200); }
};
TEST_F(RfaTpc4002, BandTempStep) {
  static t_caldb_file* db = new t_caldb_file();
  halphy_caldb = db;
  const struct {
    uint32_t mode, cfg_mode;
    uint8_t thr, b38;
    int16_t temp;
    int8_t offset;
    uint32_t w08, w0c;
  } cases[] = {
      {1, 0, 10, 0, 40, 25, 0x0F4DBFFC, 0},          // difference 15 >= 10
      {1, 0, 10, 0, 30, 25, 0x0701BFFC, 0},          // 5 < 10
      {1, 0, 0, 0, 40, 25, 0, 0},                    // no threshold
      {1, 0, 10, 0x40, 40, 25, 0x0F4DF3FC, 0x0F41A879},
      {0, 0, 10, 0x40, 40, 25, 0, 0},                // 5 GHz PHY mode
      {1, 1, 10, 0x40, 40, 25, 0, 0},                // board configuration mode 1
  };
  for (const auto& c : cases) {
    put(0x2A1008, 0);
    put(0x2A100C, 0);
    g_mode = c.mode;
    g_cfg_mode = c.cfg_mode;
    g_board[1903] = c.thr;
    g_board[38] = c.b38;
    db->hdr.curTemp[0] = c.temp;
    db->hdr.tempOffset[0] = c.offset;
    d_.apply_band_temp_cfg(nullptr, 1);
    EXPECT_EQ(c.w08, win(0x2A1008)) << c.mode << " " << c.cfg_mode << " " << (int)c.thr << " " << c.temp;
    EXPECT_EQ(c.w0c, win(0x2A100C));
  }
  halphy_caldb = nullptr;
}

// ---- 0x4007 and 0x4019 forms

class RfaTpc4007 : public RfaTpc {
  void Chip() override { test_rf::set_chip(0x4007, 0x200); }
};
// The gain sweep in TPC mode 3: the gain with the largest detector reading
// over the RF bus becomes the detector gain; otherwise the final step only.
TEST_F(RfaTpc4007, BandTempGainSweep) {
  g_bus_reading[0] = 10;
  g_bus_reading[1] = 300;
  g_bus_reading[2] = 120;
  g_bus_reading[3] = 299;
  t7_.setup(3, 1);
  put(T + 0xB8, 0xFFFFFFFF);
  t7_.apply_band_temp_cfg(nullptr, 1);
  EXPECT_EQ(4u, g_op21_calls);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), g_bus_addr);
  EXPECT_EQ(1u, win(T + 0xAC) >> 4 & 0x3F);
  EXPECT_EQ(2u, win(T + 0xAC) >> 22 & 7);
  EXPECT_EQ(0xFFFFFEFFu, win(T + 0xB8));
  g_op21_calls = 0;
  put(T + 0xAC, 0);
  t7_.setup(2, 1);
  t7_.apply_band_temp_cfg(nullptr, 1);
  EXPECT_EQ(0u, g_op21_calls);
  EXPECT_EQ(2u << 22, win(T + 0xAC));
}

// One chain: chain 1's words untouched by the set-up and the path.
TEST_F(RfaTpc4007, OneChain) {
  put(T + 0x130, 0xFFFFFFFF);
  t7_.setup(0, 3);
  t7_.config_pdet_path(2412, 2, 3, 0);
  EXPECT_EQ(0xFFFFFFFFu, win(T + 0x130));
  EXPECT_EQ(0u, win(T + 0x84) >> 10 & 0x1F);
  EXPECT_EQ(4u, win(T + 0x84) & 0x1F);
  EXPECT_EQ(0u, win(T + 0x80) >> 31);
  rf::set_efuse(264, 0x7E);
  put(T + 0x100, 1u << 27);
  t7_.enable_hw_pdet_cal(1);
  EXPECT_EQ(64u << 9 | 64u, win(T + 0x44)) << "0x4007's efuse has no byte 264";
  EXPECT_EQ(2u, rf::tpc_cal_requests());
}

class RfaTpc4019 : public RfaTpc {
  void Chip() override { test_rf::set_chip(0x4019, 0x200); }
};
// Reference into +0x40 (bits 9-17 and 0-8): 160 on 5 GHz and 100 on
// 2.4 GHz without the offset; the forced PA/LDO fields back afterwards;
// two passes polling bit 17.
TEST_F(RfaTpc4019, PdetCalibration) {
  const struct {
    bool trims;
    uint32_t mode, ref;
  } cases[] = {{false, 0, 160}, {false, 1, 100}, {true, 1, 68}};
  rf::set_efuse(264, 0x7E);
  for (const auto& c : cases) {
    g_mode = c.mode;
    put(P + 0x140, c.trims ? 1u << 27 : 0);
    put(P + 0x40, 0);
    t19_.enable_hw_pdet_cal(1);
    EXPECT_EQ(c.ref << 9 | c.ref, win(P + 0x40)) << c.mode << " " << c.trims;
  }
  EXPECT_EQ(6u, rf::tpc_cal_requests());
  put(0x2940FC, 0xFFFFFFFE);
  put(0x2A04AC, 0);
  put(P + 0x14C, 0x7FFFFFFF);
  rf::clear_log();
  t19_.enable_hw_pdet_cal(1);
  EXPECT_EQ(0xFFFFFFFEu, win(0x2940FC));
  EXPECT_EQ(0u, win(0x2A04AC));
  EXPECT_EQ(0x7FFFFFFFu, win(P + 0x14C));
  EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFE}), rf::writes_to(0x2940FC)) << "forced, then restored";
  rf::set_tpc_cal_busy_reads(-1);
  const uint64_t before = hw::read_count(hw::win(P + 0x80));
  t19_.enable_hw_pdet_cal(1);
  EXPECT_EQ(2u * (2 + 5), hw::read_count(hw::win(P + 0x80)) - before);
}

}  // namespace
