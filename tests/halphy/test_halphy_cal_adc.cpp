// The converter calibrations on the attached PHY over a shared database and
// the ADC model: the engine run on phy 0 at 80 MHz, its acceptance windows,
// the skip rules, the default settings, the restore and its counter; the
// DAC sequences by hardware version and the run counter; the RF chip's
// calibration operation (type 2).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "hw/sim_phy.h"
#include "host/caldb/caldb_region.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint8_t g_mode;
uint32_t g_ver;
std::vector<uint8_t> g_db;
halphy_whal_ops whal_ops() {
  halphy_whal_ops o{};
  o.hw_version = [] { return g_ver; };
  return o;
}
const halphy_whal_ops kWhal = whal_ops();

constexpr uint32_t kAdc0 = 0x2C2000, kAdc1 = 0x2C201C;
constexpr uint32_t kCfg0 = 0x2C2014, kCfg1 = 0x2C2030;
// Phy modes: 0 5 GHz 20 MHz, 6 5 GHz 40 MHz, 10 5 GHz 80 MHz, 14 160 MHz.
constexpr uint32_t k5g20 = 0, k5g40 = 6, k5g80 = 10, k160 = 14;
const uint16_t kNominal[14] = {300, 1024, 2048, 4096, 8192, 16384, 0, 0, 1024, 2048, 4096, 8192, 16384, 0};

uint32_t reg(uint32_t off) { return hw::peek(hw::win(off)); }
uint32_t cfg_bits(uint32_t off) { return reg(off) >> 8 & 0xFF; }
bool wrote_any(uint32_t lo, uint32_t hi) {
  for (const hw::Write& w : hw::writes())
    if (w.addr >= hw::win(lo) && w.addr < hw::win(hi)) return true;
  return false;
}

class Conv : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    hw::reset();   // fresh ADC models
    ASSERT_TRUE(test_boot::os_boot());
    g_mode = 0;
    g_ver = 0x40010000;   // family 0x40, device 1: the default rows, sequence C2
    test_plat::registered().driver_mode = [] { return g_mode; };
    Chip();
    halphy_attach();
    halphy_whal_register(&kWhal);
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
    for (uint32_t id = 0; id < 2; ++id) {
      halphy_phy_state_t& st = halphy_phy_state[id];
      st.tx_chainmask = st.rx_chainmask = 3;
      st.dev_caps.tx_chainmask_5g = st.dev_caps.rx_chainmask_5g = 3;
      st.dev_caps.tx_chainmask_2g = st.dev_caps.rx_chainmask_2g = 3;
    }
    hw::poke(hw::win(0x80000), 0x40010000);   // not a group-A SoC
    Chan(0, 5210, k5g80);
    hw::set_access_log(true);
    hw::clear_log();
  }
  void TearDown() override {
    hw::set_access_log(false);
    halphy_whal_register(nullptr);
    halphy_caldb = nullptr;
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_rfa_bkp_ops = nullptr;
    halphy_rfa_efuse_ops = nullptr;
  }
  void Chan(uint32_t id, uint16_t mhz, uint32_t mode) {
    halphy_channel& c = halphy_phy_state[id].cur_chan;
    c = {};
    c.mhz = c.band_center_freq1 = mhz;
    c.phy_mode = mode;
  }
  host::caldb::region Db() const { return host::caldb::region{g_db.data()}; }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

// Phy 0 on an 80 MHz channel: both selects run the engine and keep the
// weights they read back; in cold-boot mode bit 16 of the bitmap follows.
// A later run on any channel only restores: no engine start, the stored
// weights written back through each select's index interface.
TEST_F(Conv, CalibratesOnceThenRestores) {
  g_mode = 5;
  EXPECT_EQ(1u, halphy_adc_CalEntry(p_));
  EXPECT_EQ(1u, hw::phy::adc_starts(0));
  EXPECT_EQ(1u, hw::phy::adc_starts(1));
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(1u, Db().adc_status(s)) << s;
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(kNominal[i], Db().adc_val(14 * s + i)) << s << " " << i;
  }
  EXPECT_EQ(0u, cfg_bits(kCfg0));
  EXPECT_EQ(0u, cfg_bits(kCfg1));
  EXPECT_TRUE(Db().cal_done_bitmap() >> 16 & 1);

  // Stored weights differ from what the ADCs hold: the restore writes them.
  Db().set_adc_val(1, 1000);        // select 0, index 144
  Db().set_adc_val(7 + 5, 16200);   // select 0, index 80
  Db().set_adc_val(14 + 2, 2050);   // select 1, index 160
  Db().set_adc_val(14 + 7 + 1, 1030);   // select 1, index 16
  Chan(0, 5180, k5g20);
  const uint32_t restores = halphy_adc_restore_count;
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(1u, hw::phy::adc_starts(0));
  EXPECT_EQ(1u, hw::phy::adc_starts(1));
  EXPECT_EQ(restores + 1, halphy_adc_restore_count);
  EXPECT_EQ(1000u, hw::phy::adc_index_value(0, 144));
  EXPECT_EQ(16200u, hw::phy::adc_index_value(0, 80));
  EXPECT_EQ(2050u, hw::phy::adc_index_value(1, 160));
  EXPECT_EQ(1030u, hw::phy::adc_index_value(1, 16));
  // Phy 1 restores too.
  Chan(1, 5180, k5g20);
  halphy_adc_CalEntry(&halphy_phy_list.phys[1]);
  EXPECT_EQ(restores + 2, halphy_adc_restore_count);
}

// Each window at its bounds: the read-back of one entry decides the select.
TEST_F(Conv, AcceptanceWindowsAtTheirBounds) {
  struct Case {
    uint32_t select, entry;
    uint16_t value;
    bool valid;
  };
  const Case cases[] = {
      {0, 0, 0, false},     {0, 0, 1, true},      {0, 0, 514, true},    {0, 0, 515, false},
      {0, 0, 1580, false},  {0, 0, 1581, true},   {0, 0, 2047, true},   {0, 0, 2048, false},
      {0, 7, 0, true},      {1, 0, 0, true},      {1, 0, 65535, true},  {1, 7, 515, false},
      {0, 1, 987, false},   {0, 1, 988, true},    {0, 1, 1070, true},   {0, 1, 1071, false},
      {1, 2, 2016, false},  {1, 2, 2099, true},   {0, 10, 4028, true},  {0, 10, 4180, false},
      {1, 11, 8112, true},  {1, 11, 8344, false}, {0, 5, 16193, true},  {0, 12, 16714, false},
      {1, 6, 1, false},     {0, 13, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "select " << k.select << " entry " << k.entry << " value " << k.value);
    uint16_t v[14];
    memcpy(v, kNominal, sizeof v);
    v[k.entry] = k.value;
    hw::phy::adc_set_found(k.select, v);
    hw::phy::adc_set_found(k.select ^ 1, kNominal);
    Db().set_adc_status(0, 0);
    Db().set_adc_status(1, 0);
    halphy_adc_CalEntry(p_);
    EXPECT_EQ(k.valid ? 1u : 0u, Db().adc_status(k.select));
    EXPECT_EQ(k.valid ? 0u : 0x50u, cfg_bits(k.select ? kCfg1 : kCfg0));
    EXPECT_EQ(1u, Db().adc_status(k.select ^ 1)) << "the other select is calibrated independently";
  }
}

// An engine that does not finish or reports an error, and a run while
// register access is refused (status reads done with error): no valid
// weights, the default configuration, no bitmap bit.
TEST_F(Conv, EngineFailuresKeepTheDefaults) {
  g_mode = 5;
  hw::phy::adc_set_result(0, false, false);
  hw::phy::adc_set_result(1, true, true);
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(0u, Db().adc_status(0));
  EXPECT_EQ(0u, Db().adc_status(1));
  EXPECT_EQ(0x50u, cfg_bits(kCfg0));
  EXPECT_EQ(0x50u, cfg_bits(kCfg1));
  EXPECT_FALSE(Db().cal_done_bitmap() >> 16 & 1);
  hw::phy::adc_set_result(0, true, false);
  hw::phy::adc_set_result(1, true, false);
  whal_reg_pd_ops refuse = {[] { return 0; }};
  whal_reg_pd_register(&refuse);
  halphy_adc_CalEntry(p_);
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(0u, Db().adc_status(0));
  EXPECT_EQ(0u, Db().adc_status(1));
}

// The select mask and skip rules: RF chip 0x4002 (not group A) calibrates
// select 1 only; chain masks of one chain on another chip select 0 only.
class Conv4002 : public Conv {
  void Chip() override { test_rf::set_chip(0x4002); }
};
class Conv4019 : public Conv {
  void Chip() override { test_rf::set_chip(0x4019); }
};
class Conv4007 : public Conv {
  void Chip() override { test_rf::set_chip(0x4007); }
};

TEST_F(Conv4002, SelectMaskAndSkips) {
  ASSERT_EQ(0x4002u, (uint32_t)halphy_rfa_config_device_GetChipId());
  Db().set_adc_status(0, 1);   // a stale valid word of the skipped select is cleared
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(0u, hw::phy::adc_starts(0));
  EXPECT_EQ(1u, hw::phy::adc_starts(1));
  EXPECT_EQ(0u, Db().adc_status(0));
  EXPECT_EQ(0x50u, cfg_bits(kCfg0));
  EXPECT_EQ(1u, Db().adc_status(1));
}

// Chip 0x4019, one chain: mask 1, select 1 skipped.
TEST_F(Conv4019, SelectMaskAndSkips) {
  halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 1;
  Db().set_adc_status(0, 0);
  Db().set_adc_status(1, 1);
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(1u, hw::phy::adc_starts(0));
  EXPECT_EQ(0u, hw::phy::adc_starts(1)) << "select 1 skipped";
  EXPECT_EQ(1u, Db().adc_status(0));
  EXPECT_EQ(0u, Db().adc_status(1));
  EXPECT_EQ(0x50u, cfg_bits(kCfg1));
}

// Without stored weights: phy 0 below 80 MHz writes the default settings;
// phy 1 writes nothing; the no-calibration flag, device 12 and a missing
// permission callback turn a run into a default-settings run.
TEST_F(Conv, DefaultSettingsWithoutCalibration) {
  Chan(0, 5190, k5g40);
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(0u, hw::phy::adc_starts(0) + hw::phy::adc_starts(1));
  EXPECT_EQ(0x50u, cfg_bits(kCfg0));
  EXPECT_EQ(0x50u, cfg_bits(kCfg1));
  EXPECT_EQ(0u, Db().adc_status(0));
  // The default row on select 0: S1 bytes 0x00, 0x0C, 0x20, 0x01.
  EXPECT_EQ(0x01200C00u, reg(kAdc0 + 0x08));
  EXPECT_EQ(0x01000040u, reg(kAdc0 + 0x0C));

  hw::clear_log();
  Chan(1, 5210, k5g80);
  halphy_adc_CalEntry(&halphy_phy_list.phys[1]);
  EXPECT_FALSE(wrote_any(kAdc0, kAdc1 + 0x1C)) << "phy 1 without stored weights writes nothing";

  struct Case {
    uint32_t flags, ver;
    uint8_t perm_byte;
    const char* log;
  };
  const Case cases[] = {
      {1u << 17, 0x40010000, 0, "ADC:::run_adc_cal NO ADC to be done"},
      {0, 0x400C0000, 0, "ADC:::run_adc_cal NO ADC to be done"},
      {0, 0x40010000, 1, "ADC CAL BTC_CALLBACK_NULL"},
  };
  Chan(0, 5210, k5g80);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.log);
    memcpy(&board_[88], &k.flags, 4);
    g_ver = k.ver;
    board_[518] = k.perm_byte;
    sim::diag_clear();
    halphy_adc_CalEntry(p_);
    EXPECT_EQ(0u, hw::phy::adc_starts(0) + hw::phy::adc_starts(1));
    EXPECT_EQ(0x50u, cfg_bits(kCfg0));
    EXPECT_TRUE(sim::diag_contains(k.log));
  }
}

// After eight restores the weights are written back only in cold-boot mode.
TEST_F(Conv, RestoreCounterLimitsWriteBacks) {
  Db().set_adc_status(0, 1);
  Db().set_adc_status(1, 1);
  for (uint32_t i = 0; i < 14; ++i) {
    Db().set_adc_val(i, kNominal[i]);
    Db().set_adc_val(14 + i, kNominal[i]);
  }
  halphy_adc_restore_count = 0;
  Chan(0, 5180, k5g20);
  for (uint32_t n = 0; n < 8; ++n) halphy_adc_CalEntry(p_);
  EXPECT_EQ(8u, halphy_adc_restore_count);
  Db().set_adc_val(1, 1001);
  halphy_adc_CalEntry(p_);
  EXPECT_NE(1001u, hw::phy::adc_index_value(0, 144)) << "the ninth restore in mode 0 writes no weights";
  g_mode = 5;
  halphy_adc_CalEntry(p_);
  EXPECT_EQ(1001u, hw::phy::adc_index_value(0, 144));
  EXPECT_EQ(10u, halphy_adc_restore_count);
  EXPECT_FALSE(Db().cal_done_bitmap() >> 16 & 1) << "the restore never sets the bitmap bit";
}

// The DAC sequence by hardware version: the pulse value of block 0 and
// whether block 1 runs; the ninth run only clears 0x1D604C.
TEST_F(Conv, DacSequencesAndRunCounter) {
  struct Case {
    uint32_t ver;
    uint32_t b0_2c;          // block 0 +0x2C
    size_t b1_writes;        // writes to block 1
    uint32_t b0_10_first;    // first write to block 0 +0x10
  };
  const Case cases[] = {
      {0x40670000, 0x33, 0, 40},      // A, device 103
      {0x40690000, 0x83, 0, 40},      // A, device 105
      {0x400B0000, 0x33, 8, 40},      // B, device 11
      {0x400E0000, 0x83, 8, 40},      // B, device 14
      {0x400F0000, 0x66, 9, 0xFF08},  // C1
      {0x40010000, 0x33, 8, 40},      // C2
      {0x20010000, 0x33, 8, 40},      // C2, another family
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.ver);
    halphy_dac_run_count = 0;
    g_ver = k.ver;
    hw::clear_log();
    EXPECT_EQ(1u, halphy_dac_CalEntry(p_));
    EXPECT_EQ((std::vector<uint32_t>{k.b0_2c}), hw::writes_to(hw::win(0x2C302C)));
    EXPECT_EQ(k.b0_10_first, hw::writes_to(hw::win(0x2C3010)).at(0));
    size_t b1 = 0;
    for (const hw::Write& w : hw::writes()) b1 += w.addr >= hw::win(0x2C4000) && w.addr < hw::win(0x2C5000);
    EXPECT_EQ(k.b1_writes, b1);
    EXPECT_EQ(0x3CE3FFu, hw::writes_to(hw::win(0x2C2038)).at(0));
    EXPECT_EQ((std::vector<uint32_t>{0}), hw::writes_to(hw::win(0x1D604C)));
    EXPECT_EQ(1u, halphy_dac_run_count);
  }
  // Sequence B ends each chain with bits 3, 1, 2, 0 set one by one.
  g_ver = 0x400B0000;
  halphy_dac_run_count = 0;
  hw::clear_log();
  halphy_dac_CalEntry(p_);
  EXPECT_EQ((std::vector<uint32_t>{0x3CE3FF, 0, 8, 0xA, 0xE, 0xF}), hw::writes_to(hw::win(0x2C2038)));
  EXPECT_EQ((std::vector<uint32_t>{0x3CE3FF, 0, 8, 0xA, 0xE, 0xF}), hw::writes_to(hw::win(0x2C203C)));
  // Runs two to eight run the sequence; the ninth only clears the word.
  for (uint32_t n = 1; n < 8; ++n) halphy_dac_CalEntry(p_);
  EXPECT_EQ(8u, halphy_dac_run_count);
  hw::clear_log();
  halphy_dac_CalEntry(p_);
  ASSERT_EQ(1u, hw::writes().size());
  EXPECT_EQ(hw::win(0x1D604C), hw::writes()[0].addr);
  EXPECT_EQ(8u, halphy_dac_run_count);
}

// Type 2: a 160 MHz channel or a low efuse byte returns 1 without the RF
// chip; an empty slot returns 0; otherwise the slot's answer for the
// channel's chains, bandwidth class, band and flag bit 9.
std::vector<std::vector<uint32_t>> g_bkp;
uint32_t bkp0(uint16_t mask, uint8_t bw, uint8_t is5g, uint32_t flag9) {
  g_bkp.push_back({mask, bw, is5g, flag9});
  return 5;
}
uint32_t g_cfg_byte;
uint32_t cfg_byte(void) { return g_cfg_byte; }

TEST_F(Conv, RfChipCalibrationOperation) {
  rf_chip_efuse_ops efuse{};
  efuse.cfg_byte = cfg_byte;
  halphy_rfa_efuse_ops = &efuse;
  rf_chip_bkp_ops bkp{};
  g_cfg_byte = 7;
  halphy_rfa_bkp_ops = &bkp;
  EXPECT_EQ(0u, halphy_rfa_CalEntry(p_)) << "empty slot";
  bkp.op0 = bkp0;
  g_bkp.clear();
  Chan(0, 5250, k160);
  EXPECT_EQ(1u, halphy_rfa_CalEntry(p_));
  g_cfg_byte = 6;
  Chan(0, 5180, k5g20);
  EXPECT_EQ(1u, halphy_rfa_CalEntry(p_)) << "efuse byte 6 on chip 0x4001";
  EXPECT_TRUE(g_bkp.empty());
}

TEST_F(Conv4007, RfChipCalibrationOperation) {
  rf_chip_efuse_ops efuse{};
  efuse.cfg_byte = cfg_byte;
  halphy_rfa_efuse_ops = &efuse;
  rf_chip_bkp_ops bkp{};
  bkp.op0 = bkp0;
  halphy_rfa_bkp_ops = &bkp;
  g_bkp.clear();
  g_cfg_byte = 6;
  Chan(0, 5180, k5g20);
  halphy_phy_state[0].cur_chan.flags = 1u << 9;
  EXPECT_EQ(5u, halphy_rfa_CalEntry(p_));
  Chan(0, 2412, 1);
  g_cfg_byte = 9;
  EXPECT_EQ(5u, halphy_rfa_CalEntry(p_));
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{3, 0, 1, 0x200}, {3, 0, 0, 0}}), g_bkp);
}

}  // namespace
