// The chip's board-data components on a test board image: the chip fix-ups
// (image edits, checksum, thermal record, one phy in hardware mode 0), the
// thermal code, the per-channel board values (channel value, per-chain
// record registers, CLPC offsets, constant tables), the minimum CCA
// threshold, the timed field clear and the board-byte getters (slots 39-42, 84).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_bdf.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

constexpr uint32_t kPhy = 0x300000;  // PHY 0's register block
constexpr uint32_t kModal2g = 1824, kModal5g = 2080;

int blocked_access() { return 0; }
constexpr whal_reg_pd_ops kBlocked = {blocked_access};

class ChipBdf : public ::testing::Test {
 protected:
  // The RF chip the model presents before the tables are bound.
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    img_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = img_.data();
    g_halphy_bdf_ops = &halphy_bdf_ops;   // the board-data operations the attach registers
    phy0_.phy_id = 0;
    phy0_.phy_regs = kPhy;
    // A SoC outside group A (whose phy has one transmit chain), phy 0 on
    // both chains of both bands, as the attach leaves it.
    hw::set_hw_version(0x40010000);
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 3;
    halphy_dev_caps& caps = halphy_phy_state[0].dev_caps;
    caps.tx_chainmask_2g = caps.rx_chainmask_2g = caps.tx_chainmask_5g = caps.rx_chainmask_5g = 3;
    Chip();
    halphy_rfa_AttachOps();
    caldb_.assign(kCaldbHeaderBytes, 0);
    halphy_caldb = reinterpret_cast<t_caldb_file*>(caldb_.data());
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    whal_reg_pd_register(nullptr);
    halphy_rfa_AttachOps();
  }
  // The acceptance test of the image: the XOR of all 16-bit words is 0xFFFF.
  bool checksum_ok() const {
    uint16_t x = 0;
    for (size_t i = 0; i < img_.size(); i += 2) x ^= (uint16_t)(img_[i] | img_[i + 1] << 8);
    return x == 0xffff;
  }
  uint32_t le32(uint32_t off) const { return img_[off] | img_[off + 1] << 8 | img_[off + 2] << 16 | (uint32_t)img_[off + 3] << 24; }
  uint16_t le16(uint32_t off) const { return (uint16_t)(img_[off] | img_[off + 1] << 8); }
  static uint32_t reg(uint32_t phy_off) { return hw::peek(hw::win(kPhy + phy_off)); }
  static void set_reg(uint32_t phy_off, uint32_t v) { hw::poke(hw::win(kPhy + phy_off), v); }
  static uint32_t win(uint32_t off) { return hw::peek(hw::win(off)); }
  // Sets the current channel of phy 0 and returns it.
  static halphy_channel chan(uint16_t mhz, uint32_t mode) {
    halphy_channel c{};
    c.mhz = mhz;
    c.band_center_freq1 = mhz;
    c.phy_mode = mode;
    halphy_phy_state[0].cur_chan = c;
    return c;
  }
  void values(uint16_t mhz, uint32_t mode, uint32_t force = 0) {
    const halphy_channel c = chan(mhz, mode);
    halphyBdfComponentSetBoardValues(&phy0_, &c, force);
  }
  // The calibration database header's per-chain temperatures: curTemp
  // (i16 at 36) and tempOffset (i8 at 48), so that curTemp - tempOffset is d.
  void set_temp_delta(int16_t d0, int16_t d1) {
    const int16_t d[2] = {d0, d1};
    for (int c = 0; c < 2; ++c) {
      const int16_t cur = (int16_t)(d[c] - 7);
      const int8_t offset = -7;
      memcpy(&caldb_[36 + 2 * c], &cur, 2);
      memcpy(&caldb_[48 + c], &offset, 1);
    }
  }
  static constexpr size_t kCaldbHeaderBytes = 336;
  std::vector<uint8_t> img_;
  std::vector<uint8_t> caldb_;
  halphy_phy_handle phy0_{};
};

constexpr uint32_t kMode2g20 = 1, kMode2g40 = 7, kMode5g20 = 0, kMode5g80 = 10;

// ---- chip fix-ups -------------------------------------------------------------------------

// The RF chip's operations the fix-ups call, recorded: config 8 and 12,
// efuse 6 (thermal references by chain) and 7.
struct RfCalls {
  uint32_t op7, op12, op8, op8_arg;
};
RfCalls rf_calls;
uint32_t rf_op8(uint32_t b) { return ++rf_calls.op8, rf_calls.op8_arg = b; }
uint32_t rf_op12(uint32_t a) { return ++rf_calls.op12, a; }
void rf_load_image() { ++rf_calls.op7; }
void rf_thermal_ref(uint8_t chain, uint8_t* code, uint8_t* temperature, uint8_t* slope) {
  *code = chain ? 0x52 : 0x50;
  *temperature = chain ? 66 : 65;
  *slope = chain ? 7 : 3;
}

TEST_F(ChipBdf, FixupsOnAPlainBoardLeaveOnePhyInModeZero) {
  img_[62] = 0x5c;
  halphy_phy_list.phy_count = 2;
  halphy_phy_list.hw_mode = 3;
  halphy_phy_state[0].dev_caps = {};
  rf_chip_config_ops config{};
  config.board_cfg_wake = rf_op8;
  config.clock_wake = rf_op12;
  rf_chip_efuse_ops efuse{};
  efuse.load_image = rf_load_image;
  efuse.thermal_ref = rf_thermal_ref;
  halphy_rfa_config.ops = &config;
  halphy_rfa_efuse_ops = &efuse;
  rf_calls = {};
  hw::poke(hw::win(0x801b0), 0xffffffff);
  hw::poke(hw::win(0x2c3014), 0x10);  // bit 2 (DBS) is the mode switch's
  halphyBdfComponentChipFixups();
  EXPECT_EQ(0x0eu, le32(32)) << "only hardware mode 0 allowed";
  EXPECT_TRUE(checksum_ok());
  EXPECT_EQ(1u, halphy_phy_list.phy_count);
  EXPECT_EQ(0u, halphy_phy_list.hw_mode);
  EXPECT_EQ(3u, halphy_phy_state[0].dev_caps.band_caps) << "mode 0's capability block: phy 0 on both bands";
  EXPECT_EQ(7, halphy_bdf_therm_cal.slope) << "chain 1's slope";
  EXPECT_EQ(65, halphy_bdf_therm_cal.chain[0].ref_temp);
  EXPECT_EQ(0x50, halphy_bdf_therm_cal.chain[0].ref_code);
  EXPECT_EQ(66, halphy_bdf_therm_cal.chain[1].ref_temp);
  EXPECT_EQ(0x52, halphy_bdf_therm_cal.chain[1].ref_code);
  EXPECT_EQ(1u, rf_calls.op12);
  EXPECT_EQ(1u, rf_calls.op7);
  EXPECT_EQ(1u, rf_calls.op8);
  EXPECT_EQ(0x5cu, rf_calls.op8_arg) << "RF config op 8 with board byte 62";
  EXPECT_EQ(0xffffffffu, win(0x801b0)) << "byte 39 bit 3 clear";
  EXPECT_EQ(0x10u, win(0x2c3014)) << "byte 487 zero";
  EXPECT_TRUE(sim::diag_contains("HW_SUPPORT_1PHY_2x2:  Enabling NON DBS PHY 0 mode only"));
}

struct FixupCase {
  const char* name;
  uint32_t chip, variant, rev, hw_version, rev_check;
  uint8_t b38, b39, b487, b1040;
  // expected
  uint8_t want_pier, want_b1040, want_b38, want_b4374;
  uint16_t want_mask0;
  uint32_t want_801b0, want_2c3014;
};
const FixupCase kFixupCases[] = {
    {"plain", 0x4001, 0, 0, 0x40670000, 0, 0x11, 0, 0, 0x03, 0x10, 0x03, 0x11, 1, 3, 0xffffffff, 0x10},
    {"0x4007 variant 6: 2.4 GHz only", 0x4007, 6, 0, 0x40670000, 0, 0, 0, 0, 0x03, 0xff, 0x02, 0, 1, 3, 0xffffffff, 0x10},
    {"0x4007 variant 5", 0x4007, 5, 0, 0x40670000, 0, 0, 0, 0, 0x03, 0x10, 0x03, 0, 1, 3, 0xffffffff, 0x10},
    {"variant 6 on another chip", 0x4002, 6, 0, 0x40670000, 0, 0, 0, 0, 0x03, 0x10, 0x03, 0, 1, 3, 0xffffffff, 0x10},
    {"0x4006 rev 0x320 variant 8: no eDPD", 0x4001, 8, 0x320, 0x40060000, 0, 0x11, 0, 0, 0, 0x10, 0, 0x01, 0, 3,
     0xffffffff, 0x10},
    {"0x4006 rev 0x320 variant 7", 0x4001, 7, 0x320, 0x40060000, 0, 0x11, 0, 0, 0, 0x10, 0, 0x11, 1, 3, 0xffffffff, 0x10},
    {"single-MAC SoC", 0x4001, 0, 0, 0x40670000, 1, 0, 0, 0, 0, 0x10, 0, 0, 1, 1, 0xffffffff, 0x10},
    {"byte 39 bit 3", 0x4001, 0, 0, 0x40670000, 0, 0, 0x08, 0, 0, 0x10, 0, 0, 1, 3, 0x83370337, 0x10},
    {"byte 487", 0x4001, 0, 0, 0x40670000, 0, 0, 0, 1, 0, 0x10, 0, 0, 1, 3, 0xffffffff, 0x12},
};

// Each case on its own chip: the firmware reads the chip's identity once.
class ChipBdfFixups : public ChipBdf, public ::testing::WithParamInterface<FixupCase> {
  void Chip() override {
    test_rf::set_identity({.chip_id = GetParam().chip, .rev = GetParam().rev, .variant = GetParam().variant});
  }
};

TEST_P(ChipBdfFixups, FixupsByChipAndBoard) {
  const FixupCase& c = GetParam();
  SCOPED_TRACE(c.name);
  img_.assign(HALPHY_BOARD_DATA_BYTES, 0);
  halphy_bdf_ctx.board_data = img_.data();
  memset(&img_[6136], 0x10, 32);
  img_[38] = c.b38, img_[39] = c.b39, img_[487] = c.b487, img_[1040] = c.b1040, img_[4374] = 1;
  for (uint32_t i = 0; i < 4; ++i) img_[1056 + 2 * i] = 3;
  hw::set_hw_version(c.hw_version);
  test_plat::registered().chip_4005_rev_check = c.rev_check ? +[] { return 1u; } : nullptr;
  hw::poke(hw::win(0x801b0), 0xffffffff);
  hw::poke(hw::win(0x801b4), 0xffffffff);
  hw::poke(hw::win(0x2c3014), 0x10);  // bit 2 (DBS) is the mode switch's
  hw::poke(hw::win(0x2c4014), 0x10);
  halphyBdfComponentChipFixups();
  EXPECT_TRUE(checksum_ok());
  EXPECT_EQ(0x0eu, le32(32));
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(c.want_pier, img_[6136 + i]) << "pier " << i;
  EXPECT_EQ(c.want_b1040, img_[1040]);
  EXPECT_EQ(c.want_b38, img_[38]);
  EXPECT_EQ(c.want_b4374, img_[4374]);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(c.want_mask0, le16(1056 + 2 * i)) << "chain mask " << i;
  EXPECT_EQ(c.want_801b0, win(0x801b0));
  EXPECT_EQ(c.want_801b0, win(0x801b4));
  EXPECT_EQ(c.want_2c3014, win(0x2c3014));
  EXPECT_EQ(c.want_2c3014, win(0x2c4014));
  EXPECT_EQ(0, halphy_bdf_therm_cal.slope) << "no efuse thermal operation: the record is left alone";
}
INSTANTIATE_TEST_SUITE_P(Cases, ChipBdfFixups, ::testing::ValuesIn(kFixupCases));

class ChipBdfVariant11 : public ChipBdf {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4001, .variant = 11}); }
};

TEST_F(ChipBdfVariant11, VariantElevenLogsTheMaskBeforeAndAfter) {
  halphyBdfComponentChipFixups();
  EXPECT_TRUE(sim::diag_contains("########## BDF BDF MASK before 0"));
  EXPECT_TRUE(sim::diag_contains("BDF MASK after 2"));
  EXPECT_EQ(0x0eu, le32(32));
  EXPECT_TRUE(checksum_ok());
}

TEST_F(ChipBdf, ThermalCodeOfEachChain) {
  hw::phy::set_therm_code(0, 0x5a);
  hw::phy::set_therm_code(1, 0xa7);
  set_reg(0x4554, reg(0x4554) | 0xf00fffff);
  const struct {
    uint32_t chain;
    uint8_t want;
  } cases[] = {{0, 0x5a}, {1, 0xa7}, {2, 0xa7}};
  for (const auto& c : cases) EXPECT_EQ(c.want, halphy_bdf_device_ReadThermCode(&phy0_, c.chain)) << c.chain;
  whal_reg_pd_register(&kBlocked);
  EXPECT_EQ(234, halphy_bdf_device_ReadThermCode(&phy0_, 0));
}

// ---- per-channel board values --------------------------------------------------------------

TEST_F(ChipBdf, TwoGhzChannelValueByIndexOrRecord) {
  img_[10040] = 0x30;            // R[0], the value off the 2412-2472 raster
  img_[10078 + 5] = 0x21;        // 2437 MHz
  img_[10078 + 12] = 0xff;       // 2472 MHz
  struct Case {
    uint16_t mhz;
    bool nf_offsets;
    uint32_t want;  // bits 20-27; 0x1ff: not written
  };
  const Case cases[] = {
      {2484, false, 0x30}, {2414, false, 0x30}, {2437, false, 0x21}, {2412, false, 0x1ff},
      {2484, true, 0x34},  {2412, true, 0x04},  {2472, true, 0x03},  // sums mod 256
  };
  for (const Case& c : cases) {
    img_[37] = c.nf_offsets ? 1 : 0;
    // Both chains 10 degrees above their offset, above the window (-5, 5):
    // the 2.4 GHz high offset 4 for each chain and for the extra.
    img_[10070] = (uint8_t)-5, img_[10071] = 5, img_[10072] = 3, img_[10073] = 4;
    set_temp_delta(10, 10);
    set_reg(0x4508, 0xabcdef12);
    values(c.mhz, kMode2g20);
    if (c.want == 0x1ff) {
      EXPECT_EQ(0xabcdef12u, reg(0x4508)) << c.mhz << ": nothing written for a zero byte and extra";
    } else {
      EXPECT_EQ((0xabcdef12u & ~0x0ff00000u) | c.want << 20, reg(0x4508)) << c.mhz << " nf " << c.nf_offsets;
    }
  }
}

// The extra of two chains follows their average, rounded toward zero.
TEST_F(ChipBdf, NfWindowOffsetsPerChainAndExtra) {
  img_[37] = 1;
  img_[10070] = (uint8_t)-5, img_[10071] = 5;
  img_[10072] = 3, img_[10073] = 4;    // 2.4 GHz low, high
  img_[10074] = 6, img_[10075] = 7;    // 5 GHz low, high
  img_[10041] = 0x10;                   // R[1]
  img_[10049] = 0x10;
  struct Case {
    uint32_t mode;
    uint16_t mhz;
    int16_t d0, d1;
    uint32_t tx_mask;
    uint8_t want0, want1, want_extra;  // chain 0/1 record byte 0, 0x4508 bits 20-27
  };
  const Case cases[] = {
      {kMode2g20, 2484, 10, -10, 3, 0x14, 0x13, 0},   // average 0: inside the window
      {kMode2g20, 2484, -6, -5, 3, 0x13, 0x10, 0},    // average -5.5 taken as -5: not below the window
      {kMode2g20, 2484, -7, -6, 3, 0x13, 0x13, 3},    // average -6
      {kMode2g20, 2484, 10, 0, 1, 0x14, 0x10, 4},     // one chain: its own offset
      {kMode2g20, 2484, 0, 10, 2, 0x10, 0x14, 4},
      {kMode5g20, 5180, 10, -10, 3, 0x17, 0x16, 0},   // 5 GHz: no extra
  };
  for (const Case& c : cases) {
    set_temp_delta(c.d0, c.d1);
    halphy_phy_state[0].tx_chainmask = c.tx_mask;
    set_reg(0x4508, 0);
    values(c.mhz, c.mode);
    EXPECT_EQ(c.want0, reg(0x450c) & 0xff) << c.d0 << " " << c.d1;
    EXPECT_EQ(c.want1, reg(0xb40c) & 0xff) << c.d0 << " " << c.d1;
    if (c.mode == kMode2g20) {
      EXPECT_EQ(c.want_extra, reg(0x4508) >> 20 & 0xff) << c.d0 << " " << c.d1;
    }
  }
}

TEST_F(ChipBdf, PerChainRecordRegistersWithTheFortyMhzExtra) {
  const uint8_t r[8] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
  memcpy(&img_[10040], r, 8);
  img_[10054 + 5] = (uint8_t)-2;   // 2437 MHz, 40 MHz
  values(2437, kMode2g40);
  EXPECT_EQ(0x55553111u, reg(0x450c));
  EXPECT_EQ(0x66664222u, reg(0x454c));
  EXPECT_EQ(0x55553111u, reg(0xb40c));
  EXPECT_EQ(0x66664222u, reg(0xb44c));
  // Outside 2422-2462 MHz, or at 20 MHz, there is no extra.
  for (auto [mhz, mode] : {std::pair<uint16_t, uint32_t>{2472, kMode2g40}, {2437, kMode2g20}}) {
    values(mhz, mode);
    EXPECT_EQ(0x55553311u, reg(0x450c)) << mhz << " mode " << mode;
  }
}

TEST_F(ChipBdf, ClpcBinsSelectTheBaseOffsets) {
  img_[38] = 1;
  img_[9820] = 0xc5;
  const uint8_t bins[4] = {120, 140, 0, 0};
  memcpy(&img_[9792], bins, 4);
  const int8_t base[8] = {5, -3, 7, 9, 50, 50, 60, 60};
  memcpy(&img_[9796], base, 8);
  const int8_t t20[6] = {1, 2, 3, 4, 5, 6};  // a0 a1 b0 b1 d0 d1
  memcpy(&img_[9804], t20, 6);
  const struct {
    uint32_t bin;
    int8_t base0, base1;
  } cases[] = {{130, 5, -3}, {140, 7, 9}, {200, 7, 9}, {110, 5, -3}, {120, 5, -3}};
  for (const auto& c : cases) {
    values((uint16_t)(2300 + c.bin), kMode2g20);
    const uint32_t w0 = reg(0x4560), w1 = reg(0xb460);
    EXPECT_EQ((uint8_t)c.base0, w0 & 0xff) << "bin " << c.bin;
    EXPECT_EQ((uint8_t)(c.base0 + 5), w0 >> 8 & 0xff) << "bin " << c.bin;   // d
    EXPECT_EQ((uint8_t)(c.base0 + 3), w0 >> 16 & 0xff) << "bin " << c.bin;  // b
    EXPECT_EQ((uint8_t)(c.base0 + 1), w0 >> 24) << "bin " << c.bin;         // a
    EXPECT_EQ((uint8_t)c.base1, w1 & 0xff) << "bin " << c.bin;
    EXPECT_EQ((uint8_t)(c.base1 + 2), w1 >> 24) << "bin " << c.bin;
  }
  EXPECT_EQ(0xc5u, reg(0x4504) >> 14 & 0xff);
  // An empty list gives base offsets 0.
  img_[9792] = 0xff;
  values(2430, kMode2g20);
  EXPECT_EQ(0x01030500u, reg(0x4560));
  EXPECT_TRUE(sim::diag_contains("CLPC: no frequency bins, base offsets 0"));
}

TEST_F(ChipBdf, ClpcSumsAreClampedToASignedByte) {
  img_[38] = 1;
  img_[9824] = 76;  // 5180 MHz
  const int8_t base[2] = {100, -100};
  memcpy(&img_[9832], base, 2);
  const int8_t t80[6] = {100, -100, 27, 27, -100, 100};
  memcpy(&img_[9864], t80, 6);
  values(5210, kMode5g80);
  // The bin of 5210 MHz is 82, above the only entry 76.
  // Chain 0: base 100, a 200 -> 127, b 127, d 0; chain 1: base -100, a -200 -> -128, b -73, d 0.
  EXPECT_EQ(0x7f7f0064u, reg(0x4560));
  EXPECT_EQ(0x80b7009cu, reg(0xb460));
}

TEST_F(ChipBdf, ConstantTablesBySelectionByteAndForce) {
  struct Case {
    uint8_t b63;
    uint32_t mode;
    uint16_t mhz;
    uint32_t want_first;  // 0: not written
  };
  const Case cases[] = {
      {0x8a, kMode2g20, 2412, 0x863924},  // (0x8A + 8) mod 16 = 2
      {0x98, kMode5g20, 5180, 0x79e7df},  // ((0x98 + 120) / 16) mod 16 = 1
      {0x98, kMode2g20, 2412, 0},         // 2.4 GHz: 0
      {1, kMode5g20, 5180, 0x79e7df},
      {2, kMode2g20, 2412, 0x863924},
      {3, kMode2g20, 2412, 0},
      {135, kMode2g20, 2412, 0},          // taken as it is
  };
  for (const Case& c : cases) {
    halphy_bdf_gain_tables_programmed[0] = 0;
    img_[63] = c.b63;
    set_reg(0x46600, 0);
    set_reg(0x4d500, 0);
    values(c.mhz, c.mode);
    EXPECT_EQ(c.want_first, reg(0x46600)) << "byte 63 " << (int)c.b63;
    EXPECT_EQ(c.want_first, reg(0x4d500)) << "byte 63 " << (int)c.b63;
    if (c.want_first == 0x863924) {
      EXPECT_EQ(0x7e0821u, reg(0x46604));
      EXPECT_EQ(0x7e0821u, reg(0x4d504));
    }
    EXPECT_EQ(c.want_first ? 1u : 0u, halphy_bdf_gain_tables_programmed[0]);
  }
  // Once programmed, only a force with non-zero low 16 bits rewrites.
  img_[63] = 1;
  values(5180, kMode5g20);
  const struct {
    uint32_t force, want;
  } again[] = {{0, 0}, {0x10000, 0}, {1, 0x79e7df}};
  for (const auto& a : again) {
    set_reg(0x46600, 0);
    values(5180, kMode5g20, a.force);
    EXPECT_EQ(a.want, reg(0x46600)) << "force 0x" << std::hex << a.force;
  }
}

TEST_F(ChipBdf, SarRegistersOnTheirChipsAndField488) {
  // SAR disabled: the chips with a SAR register get the 2.4 GHz board
  // defaults (enable 1, chain 0 limit 20, chain 1 limit 30), others nothing.
  img_[11355] = 1;
  img_[11356] = 20;
  img_[11357] = 30;
  const struct {
    uint32_t version;
    bool written;
  } cases[] = {{0x40050000, true}, {0x400e0000, true}, {0x40670000, false}, {0x40040000, false}};
  for (const auto& c : cases) {
    hw::set_hw_version(c.version);
    set_reg(0x5464, 0);
    values(2412, kMode2g20);
    EXPECT_EQ(c.written ? (1u | 40u | 30u << 8) : 0u, reg(0x5464)) << std::hex << c.version;
  }
  img_[488] = 0x5;
  set_reg(0x46594, 0xffffffff);
  values(2412, kMode2g20);
  EXPECT_EQ(0x7e3fu | 0x5u << 6, reg(0x46594));
}

TEST_F(ChipBdf, ExternalAttenuatorsByBandAndWidth) {
  img_[1040 + 2] = 0x2;                                      // phy 0: 2.4 GHz column
  img_[1336] = 0x25, img_[1344] = 0x41, img_[1352] = 0x33;   // chain 0, column 0: A, B, C (20 MHz)
  img_[kModal2g + 37] = 0x13;                                // D of chain 0
  set_reg(0x104, 0xffffffff);
  values(2412, kMode2g20);
  EXPECT_EQ(0x25u | 0x41u << 12 | 0x13u << 24, reg(0x118));
  EXPECT_EQ(0x1ffffu | 0x33u << 18, reg(0x104));
  // 5 GHz columns by frequency (5500 MHz: column 2), 80 MHz row.
  img_[1040 + 2] = 0x4;
  img_[1336 + 4 + 2] = 0x01, img_[1344 + 4 + 2] = 0x02, img_[1368 + 4 + 2] = 0x7f, img_[kModal5g + 38] = 0x1f;
  set_reg(0x7004, 0);
  values(5500, kMode5g80);
  EXPECT_EQ(0x01u | 0x02u << 12 | 0x1fu << 24, reg(0x7018));
  EXPECT_EQ(0x7fu << 18, reg(0x7004));
}

TEST_F(ChipBdf, GainTableRowsFromTheBoardSelections) {
  img_[1040 + 1] = 0x20;
  img_[2859] = 1, img_[2860] = 3;
  img_[2856] = 0xff, img_[2857] = 0x03, img_[2858] = 0x1a;
  set_reg(0x2668, 0xffffffff);
  values(2412, kMode2g20);
  EXPECT_EQ(0x03ff0000u, reg(0x465ac));
  EXPECT_EQ(0xau, reg(0x2638));
  EXPECT_EQ(73u, reg(0x263c));                          // row 1 bytes 0-3
  EXPECT_EQ(100u, reg(0x264c));                         // row 3 bytes 0-3
  EXPECT_EQ(78u | 82u << 8 | 87u << 16 | 64u << 24, reg(0x263c + 12));
  EXPECT_EQ(46u | 55u << 8 | 50u << 16, reg(0x265c));
  EXPECT_EQ(65u | 80u << 8 | 70u << 16, reg(0x2660));
  EXPECT_EQ(87u | 87u << 8 | (116u & 0x7f) << 16 | (116u & 0x7f) << 24, reg(0x2664));
  EXPECT_EQ(0xffu | 84u << 8 | 106u << 16, reg(0x2668));
  EXPECT_EQ(72u << 8 | 87u << 16, reg(0x2668 + 4 * 13));
  // Selections outside 0-3 take row 0 (all zero).
  img_[2859] = 4, img_[2860] = 0xff;
  values(2412, kMode2g20);
  EXPECT_EQ(0u, reg(0x263c));
  EXPECT_EQ(0u, reg(0x264c));
}

TEST_F(ChipBdf, TwoGhzWindowRegisters) {
  img_[92] = 0x80;
  img_[1867] = 0x11, img_[1868] = 0x12, img_[1869] = 0x13;
  const struct {
    uint16_t mhz;
    uint32_t want;
  } cases[] = {{2427, 0x11}, {2428, 0x12}, {2447, 0x12}, {2462, 0x13}};
  for (const auto& c : cases) {
    hw::poke(hw::win(0x2a1004), 0xffffffff);
    values(c.mhz, kMode2g20);
    EXPECT_EQ((0xffffff03u | (c.want << 3 & 0xf8)), win(0x2a1004)) << c.mhz;
  }
}

class ChipBdf4002 : public ChipBdf {
  void Chip() override { test_rf::set_chip(0x4002); }
};

// The NF gate (byte 37 bit 1, chain 0 below the window) on RF chip 0x4002.
TEST_F(ChipBdf4002, TwoGhzWindowNfGate) {
  img_[92] = 0x80;
  img_[1867] = 0x11, img_[1868] = 0x12, img_[1869] = 0x13;
  img_[37] = 0x2, img_[10070] = 5;
  set_temp_delta(0, 0);
  hw::poke(hw::win(0x2a1004), 0xffffffff);
  hw::poke(hw::win(0x2a1000), 0xffffffff);
  values(2412, kMode2g20);
  EXPECT_EQ(0xffffff03u, win(0x2a1004));
  EXPECT_EQ(((0x3ffffcu | 0x3c00000u) & 0xffc00ffcu) | 0xdf000u, win(0x2a1000));
}

// A missing modal section is fatal in the board values.
TEST_F(ChipBdf, MissingModalSectionIsFatalInTheBoardValues) {
  halphy_bdf_ctx.board_data = nullptr;   // no image: no modal section
  halphy_phy_handle* p = &phy0_;
  ASSERT_TRUE(test_boot::run_in_thread(
      [p] {
        const halphy_channel c = chan(2412, kMode2g20);
        halphyBdfComponentSetBoardValues(p, &c, 0);
      },
      "bdf"));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in kelvra_bdf:halphyBdfComponentSetBoardValues:1280", sim::fatal_records().back().fmt);
}

TEST_F(ChipBdf, MissingModalSectionIsFatalInTheMinimumCca) {
  halphy_bdf_ctx.board_data = nullptr;
  halphy_phy_handle* p = &phy0_;
  ASSERT_TRUE(test_boot::run_in_thread([p] { halphyBdfComponentSetMinCCAPwrThr(p, 1); }, "bdf"));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in kelvra_bdf:halphyBdfComponentSetMinCCAPwrThr:1504", sim::fatal_records().back().fmt);
}

// ---- minimum CCA, timed clear, getters ------------------------------------------------------

TEST_F(ChipBdf, MinimumCcaThresholdByCtlGroup) {
  img_[kModal2g + 12] = 0xab, img_[kModal2g + 13] = 0x03;  // 0x3AB: the low 9 bits 0x1AB
  const struct {
    uint8_t enable, group;
    uint32_t before, want0, want1;
  } cases[] = {
      {4, 0x30, 0, 0x3ab, 0x1ab},
      {4, 0x4f, 0xf0000000, 0x3ab, 0x1ab},
      {4, 0x30, 0xffffffff, 0x0fffffab, 0x0fffffab},
      {4, 0x10, 0xffffffff, 0x0ffffc00, 0x0ffffe00},
      {0, 0x30, 0x12345678, 0x12345678, 0x12345678},  // per-phy +9 bit 2 clear: nothing
  };
  for (const auto& c : cases) {
    img_[1040 + 9] = c.enable;
    halphy_bdf_ctx.ctl_group_2g = c.group;
    set_reg(0x120, c.before);
    set_reg(0x7020, c.before);
    halphyBdfComponentSetMinCCAPwrThr(&phy0_, 1);
    EXPECT_EQ(c.want0, reg(0x120)) << std::hex << (int)c.group << " " << c.before;
    EXPECT_EQ(c.want1, reg(0x7020)) << std::hex << (int)c.group << " " << c.before;
  }
}

TEST_F(ChipBdf, TimedFieldClearCountsToTheRestore) {
  struct Step {
    uint32_t mask, status0, status1;
    uint16_t counter, want_counter;
    uint32_t want_field;
  };
  const Step steps[] = {
      {1, 0x1, 0, 0, 2, 0},            // trigger: clear, counter 1, then 2
      {1, 0x1, 0, 2, 3, 0x3f},         // counting, no second clear
      {1, 0x2000000, 0, 0, 0, 0x3f},   // bits above 24 are no trigger
      {2, 0, 0x100, 0, 2, 0},          // bit 1 watches the second register
      {3, 0, 0x100, 0, 0, 0x3f},       // bit 0 set: only the first register counts
      {0, 0x1, 0x1, 101, 102, 0x3f},
      {0, 0, 0, 102, 0, 16},           // at 102 the field is set to 16
      {0, 0, 0, 500, 0, 16},
  };
  for (const Step& s : steps) {
    set_reg(0x4524, 0xffffffff);
    set_reg(0x4590, s.status0);
    set_reg(0xb490, s.status1);
    uint16_t counter = s.counter;
    halphyBdfComponentTimedFieldClear(&phy0_, s.mask, &counter);
    EXPECT_EQ(s.want_counter, counter) << s.mask << " " << s.counter;
    EXPECT_EQ(s.want_field, reg(0x4524) & 0x3f) << s.mask << " " << s.counter;
    EXPECT_EQ(0xffffffc0u, reg(0x4524) & ~0x3fu);
  }
}

TEST_F(ChipBdf, BoardByteGetters) {
  img_[kModal2g + 18] = 7, img_[kModal5g + 18] = 8, img_[kModal2g + 19] = 9, img_[kModal5g + 19] = 10;
  img_[kModal2g + 17] = 0x01, img_[kModal5g + 17] = 0x10, img_[kModal2g + 20] = 0x21, img_[kModal5g + 20] = 0x22;
  // Configuration-mode bytes not valid: fixed answers.
  EXPECT_EQ(0, halphy_bdf_device_GetCfgModeByte(1));
  EXPECT_EQ(1, halphy_bdf_device_GetCfgModeByte(0));
  EXPECT_EQ(0, halphy_bdf_device_GetCfgModeByte2(1));
  EXPECT_EQ(1, halphy_bdf_device_GetCfgModeByte2(0));
  EXPECT_EQ(0, halphyBdfComponentGetModalByte17());
  EXPECT_EQ(0, halphyBdfComponentGetModalByte20(1));
  img_[36] = 0x20;
  EXPECT_EQ(7, halphy_bdf_device_GetCfgModeByte(1));
  EXPECT_EQ(8, halphy_bdf_device_GetCfgModeByte(0));
  EXPECT_EQ(9, halphy_bdf_device_GetCfgModeByte2(1));
  EXPECT_EQ(10, halphy_bdf_device_GetCfgModeByte2(0));
  EXPECT_EQ(0x11, halphyBdfComponentGetModalByte17());
  EXPECT_EQ(0x21, halphyBdfComponentGetModalByte20(1));
  EXPECT_EQ(0x22, halphyBdfComponentGetModalByte20(0));
  img_[494] = 0x5d;
  const struct {
    uint8_t b38;
    uint32_t ret;
    uint8_t out;
  } cases[] = {{0x7f, 0, 0xee}, {0x80, 1, 0x5d}, {0xff, 1, 0x5d}};
  for (const auto& c : cases) {
    img_[38] = c.b38;
    uint8_t out = 0xee;
    EXPECT_EQ(c.ret, halphyBdfComponentGetByte494(&out)) << (int)c.b38;
    EXPECT_EQ(c.out, out) << (int)c.b38;
  }
}

}  // namespace
