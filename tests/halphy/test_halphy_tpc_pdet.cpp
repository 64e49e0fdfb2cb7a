// The CLPC calibration's power-detector step over the RF chip's bound TPC
// table and the chip model: measured chains run the hardware calibration
// and store their valid results in the CLPC record; a later pass restores
// the stored results into the chip's programming words +0xA0/+0xA4.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t win(uint32_t off) { return hw::peek(hw::win(off)); }
void put(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
constexpr uint32_t T = 0x2A6000;
constexpr uint32_t kPdetOff = 128;  // the CLPC record's detector results, one word per chain

class TpcPdet : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    db_.assign(sizeof(t_caldb_file), 0);
    halphy_caldb = reinterpret_cast<t_caldb_file*>(db_.data());
    halphy_channel c{};
    c.mhz = c.band_center_freq1 = 2437;
    c.phy_mode = 11;
    c.flags = 1u << 3;
    halphy_phy_state[p_->phy_id].cur_chan = c;
    uint32_t band = 0, dfs = 0;
    halphy_caldb_FindRfsubSel0(0, 2437, &rfsub_, &band, &dfs);
    ASSERT_LT(rfsub_, 37u);
    uint32_t rx = 0;
    halphy_reset_GetChainMasks(p_->phy_id, &tx_, &rx);
    ASSERT_EQ(3u, tx_ & 3);
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    halphy_bdf_ctx.board_data = nullptr;
    halphy_cal_calling_context = 0;
  }
  uint8_t* Rec() { return halphy_caldb->clpc[rfsub_].b; }
  uint32_t RecWord(uint32_t off) {
    uint32_t v;
    memcpy(&v, Rec() + off, 4);
    return v;
  }
  void SetRecWord(uint32_t off, uint32_t v) { memcpy(Rec() + off, &v, 4); }
  halphy_phy_handle* p_ = nullptr;
  uint32_t rfsub_ = 0, tx_ = 0;
  std::vector<uint8_t> board_, db_;
};

TEST_F(TpcPdet, MeasureStoresValidResultsThenRestoreProgramsThem) {
  ASSERT_EQ(&rf_chip_tpc_ops_default, halphy_rfa_tpc_ops);
  put(T + 0x90, 0x00004ABC);  // chain 0: valid (bit 14)
  put(T + 0x94, 0x00000ABC);  // chain 1: no valid bit
  SetRecWord(kPdetOff + 4, 0x1111);
  halphy_cal_calling_context = 0;
  halphy_tpc_TpcCalOnChannel(p_);
  EXPECT_EQ(2u, hw::rf::tpc_cal_requests()) << "the detector calibration's two passes";
  EXPECT_EQ(1u, RecWord(0)) << "chain 0 valid";
  EXPECT_EQ(0x4ABCu, RecWord(kPdetOff));
  EXPECT_EQ(0u, RecWord(32)) << "chain 1 not valid";
  EXPECT_EQ(0x1111u, RecWord(kPdetOff + 4)) << "its stored word untouched";
  EXPECT_EQ(0u, win(T + 0x80) & 1) << "the loop stopped";

  // The next pass restores chain 0 (status 1) from the record; chain 1
  // (status 2) is neither measured nor restored.
  SetRecWord(32, 2);
  put(T + 0xA0, 0);
  put(T + 0xA4, 0);
  halphy_cal_calling_context = 1;
  halphy_tpc_TpcCalOnChannel(p_);
  EXPECT_EQ(2u, hw::rf::tpc_cal_requests()) << "no calibration pass";
  EXPECT_EQ(0x80D5u, win(T + 0xA4));
  EXPECT_EQ(0x203Cu, win(T + 0xA0));
}

}  // namespace
