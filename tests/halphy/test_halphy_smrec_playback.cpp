// The PHY state recorder (start, re-arm, dump into the trace buffers) and the
// factory test's waveform player (load, play, stop) on the PHY model.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/chip/kelvra_smrecorder.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t win_reg(uint32_t off) { return hw::peek(hw::win(off)); }
void set_win_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }

int g_allowed = 1;
const whal_reg_pd_ops kPd = {[] { return g_allowed; }};

class SmRecPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    test_rf::set_chip(0x4001);
    halphy_attach();
    // The firmware's callers hold the phy locks around these operations.
    halphy_lock_phy(0);
    halphy_lock_phy(1);
    phy_locked_ = true;
    g_allowed = 1;
    whal_reg_pd_register(&kPd);
    p0_ = &halphy_phy_list.phys[0];
    p1_ = &halphy_phy_list.phys[1];
    // Phy 1 is not attached on this chip; the model's one PHY block serves it.
    p1_->phy_regs = p0_->phy_regs;
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    p1_->phy_regs = 0;
    whal_reg_pd_register(nullptr);
  }
  halphy_phy_handle* p0_ = nullptr;
  halphy_phy_handle* p1_ = nullptr;
};

bool all_words(const uint32_t* w, size_t n, uint32_t v) {
  for (size_t i = 0; i < n; ++i)
    if (w[i] != v) return false;
  return true;
}
void fill_buffers(uint32_t v) {
  for (auto& b : halphy_smrecorder_trace_buf) for (auto& w : b) w = v;
  for (auto& w : halphy_smrecorder_trace2_buf) w = v;
}

// A start clears only the started phy's buffers (phy 0 also the second
// window's), programs 0x108 and the select, and leaves the control word at
// 0x01039FE1 whatever the phy.
TEST_F(SmRecPlayback, RecorderStartPerPhy) {
  fill_buffers(0xaaaaaaaa);
  set_reg(0x108, 0xffffffff);
  set_reg(0x405d8, 0xffffffff);
  set_reg(0x46384, 0xffffffff);
  hw::phy::set_recorder_last_entry(0x5a);
  // The history memories: phy 1 clears only the first region.
  set_reg(0x40f00 + 4 * 7, 0x1234);
  set_reg(0x41300 + 4 * 7, 0x5678);
  halphy_smrecorder_device_Start(p1_);
  EXPECT_TRUE(all_words(halphy_smrecorder_trace_buf[1], 1024, 0));
  EXPECT_TRUE(all_words(halphy_smrecorder_trace_buf[0], 1024, 0xaaaaaaaa));
  EXPECT_TRUE(all_words(halphy_smrecorder_trace2_buf, 1024, 0xaaaaaaaa));
  EXPECT_EQ(0x01039fe1u, reg(0x46380));
  EXPECT_EQ(0x01fbffffu, reg(0x108)) << "bits 18 and 25-31 cleared";
  EXPECT_EQ(0xfffffefeu, reg(0x405d8)) << "bits 0 and 8 cleared";
  EXPECT_EQ(0x5a000000u | 1u << 15 | 1u << 16 | 0x3ffu, reg(0x46384));
  EXPECT_EQ(0u, reg(0x40f00 + 4 * 7));
  EXPECT_EQ(0x5678u, reg(0x41300 + 4 * 7));

  halphy_smrecorder_device_Start(p0_);
  EXPECT_EQ(0u, reg(0x41300 + 4 * 7));
  EXPECT_TRUE(all_words(halphy_smrecorder_trace_buf[0], 1024, 0));
  EXPECT_TRUE(all_words(halphy_smrecorder_trace2_buf, 1024, 0));
  EXPECT_EQ(0x01039fe1u, reg(0x46380));
}

// Re-arm writes the second configuration: bits 0-9 0x3FE, 15 and 16 set;
// disable clears only the enable bit (and bits 28-31).
TEST_F(SmRecPlayback, RecorderRearmAndDisable) {
  set_reg(0x46384, 0);
  halphy_smrecorder_device_Start(p0_);
  halphy_smrecorder_device_Rearm(p0_);
  EXPECT_EQ(0x3feu | 1u << 15 | 1u << 16, reg(0x46384) & 0x00ffffff);
  EXPECT_EQ(0x01e3ffe1u, reg(0x46380));
  set_reg(0x46380, 0xf0000003);
  halphy_smrecorder_device_Disable(p0_);
  EXPECT_EQ(2u, reg(0x46380));
}

// A dump stops the recorder and reads all 257 words of each window, upper
// half stored in word 1 and lower in word 0 of each entry, whatever the
// last entry address.
TEST_F(SmRecPlayback, RecorderDumpReadsBothHalves) {
  halphy_smrecorder_device_Start(p0_);
  hw::phy::set_recorder_last_entry(3);
  for (uint32_t i : {0u, 5u, 256u}) {
    hw::phy::set_recorder_word(0, i, 0x1000 + i, 0x2000 + i);
    hw::phy::set_recorder_word(1, i, 0x3000 + i, 0x4000 + i);
  }
  halphy_smrecorder_device_Dump(p0_);
  EXPECT_EQ(0u, reg(0x46380) & 1) << "the dump leaves the recorder off";
  const halphy_smrecorder_phy_status& st = halphy_smrecorder_status.phy[0];
  EXPECT_EQ(0x01039fe1u, st.ctrl_before);
  EXPECT_EQ(0x01039fe0u, st.ctrl_after);
  EXPECT_EQ(3u, st.last_entry);
  for (uint32_t i : {0u, 5u, 256u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0x2000 + i, halphy_smrecorder_trace_buf[0][2 * i]);
    EXPECT_EQ(0x1000 + i, halphy_smrecorder_trace_buf[0][2 * i + 1]);
    EXPECT_EQ(0x4000 + i, halphy_smrecorder_trace2_buf[2 * i]);
    EXPECT_EQ(0x3000 + i, halphy_smrecorder_trace2_buf[2 * i + 1]);
    EXPECT_EQ(0x2000 + i, halphy_smrecorder_last_dump[2 * i]);
    EXPECT_EQ(0x1000 + i, halphy_smrecorder_last_dump[2 * i + 1]);
  }
  EXPECT_EQ(0u, halphy_smrecorder_trace_buf[0][514]) << "nothing beyond entry 256";

  // Phy 1 fills its own buffer and the shared last-dump buffer only.
  hw::phy::set_recorder_word(0, 5, 0x77, 0x66);
  halphy_smrecorder_device_Dump(p1_);
  EXPECT_EQ(0x66u, halphy_smrecorder_trace_buf[1][10]);
  EXPECT_EQ(0x77u, halphy_smrecorder_trace_buf[1][11]);
  EXPECT_EQ(0x77u, halphy_smrecorder_last_dump[11]);
  EXPECT_EQ(0x1005u, halphy_smrecorder_trace_buf[0][11]);
}

// While register access is refused the dump stores the fillers.
TEST_F(SmRecPlayback, RecorderDumpWithoutAccess) {
  g_allowed = 0;
  halphy_smrecorder_device_Dump(p1_);
  const halphy_smrecorder_phy_status& st = halphy_smrecorder_status.phy[1];
  EXPECT_EQ(0x0eadbeefu, st.ctrl_before);
  EXPECT_EQ(0x0eadbeefu, st.ctrl_after);
  EXPECT_EQ(222u, st.last_entry);
  EXPECT_TRUE(all_words(halphy_smrecorder_trace_buf[1], 514, 0xdeadbeef));
}

std::vector<uint8_t> table(uint32_t n) {
  std::vector<uint8_t> t(6 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t w[3] = {(uint16_t)(0x1000 + i), (uint16_t)(0x2000 + i), (uint16_t)(0x30 + (i & 0xf))};
    memcpy(&t[6 * i], w, 6);
  }
  return t;
}

// Op 0 zeroes the whole memory, then loads at most the capacity; the count
// field keeps count AND 0x3FF; without flags bit 1 the player stays stopped.
TEST_F(SmRecPlayback, PlaybackLoadBounds) {
  const struct {
    halphy_phy_handle** phy;
    uint16_t count;
    uint32_t cap, loaded;
  } kRows[] = {{&p0_, 1030, 512, 512}, {&p1_, 300, 256, 256}, {&p0_, 0, 512, 0}, {&p0_, 3, 512, 3}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.count);
    const std::vector<uint8_t> t = table(r.count);
    const uint32_t writes = hw::phy::test_mem_writes();
    halphy_playback_device_TcmdCtrl(*r.phy, 0, 0, 0x12, 0x34, 3, r.count, t.data());
    EXPECT_EQ(2 * r.cap + 2 * r.loaded, hw::phy::test_mem_writes() - writes) << "zeroed, then the samples";
    if (r.loaded) {
      EXPECT_EQ(0x20001000u, hw::phy::test_mem_word(0)) << "(Q << 16) | I";
      EXPECT_EQ(0x30u, hw::phy::test_mem_word(1)) << "the control word";
      const uint32_t last = r.loaded - 1;
      EXPECT_EQ((0x2000u + last) << 16 | (0x1000u + last), hw::phy::test_mem_word(2 * last));
    }
    if (r.loaded < r.cap) {
      EXPECT_EQ(0u, hw::phy::test_mem_word(2 * r.loaded)) << "zeroed beyond the samples";
    }
    const uint32_t params = reg(0x405cc);
    EXPECT_EQ(r.count & 0x3ffu, params & 0x3ff);
    EXPECT_EQ(0x12u, params >> 10 & 0xff);
    EXPECT_EQ(0x34u, params >> 20 & 0xff);
    EXPECT_EQ(0u, reg(0x40608) & 1) << "flags bit 1 clear: not playing";
    EXPECT_EQ(0u, reg(0x40600));
  }
}

// Op 0 while playing stops first (pair 0, RF-bus register 10 := 800 on the
// mask's chains), reloads and, with flags bit 1, plays again; op 2 stops.
TEST_F(SmRecPlayback, PlaybackStopReloadPlay) {
  const std::vector<uint8_t> t = table(4);
  halphy_playback_device_TcmdCtrl(p0_, 1, 0, 1, 2, 1, 4, nullptr);
  EXPECT_EQ(1u, reg(0x40608) & 1);
  EXPECT_EQ(11u, reg(0x405c8) & 0xf);
  EXPECT_EQ(0x3effafu, win_reg(0x2c2038));
  EXPECT_EQ(0x3effafu, win_reg(0x2c203c));
  EXPECT_EQ(1312u, win_reg(0x2c0064));
  EXPECT_EQ(20u, win_reg(0x2c0060) & 0x1fe) << "register 10";

  set_win_reg(0x2c1064, 0);
  hw::phy::set_recorder_last_entry(0);
  halphy_playback_device_TcmdCtrl(p0_, 0, 0, 1, 2, 2, 4, t.data());
  EXPECT_EQ(800u, win_reg(0x2c1064)) << "stopped on chain 1 first";
  EXPECT_EQ(1312u, win_reg(0x2c0064)) << "chain 0 not in the mask";
  EXPECT_EQ(0u, win_reg(0x2c2038));
  EXPECT_EQ(0u, reg(0x40608) & 1);

  halphy_playback_device_TcmdCtrl(p0_, 0, 2, 1, 2, 3, 4, t.data());
  EXPECT_EQ(1u, reg(0x40608) & 1) << "flags bit 1: plays after the load";
  EXPECT_EQ(1312u, win_reg(0x2c1064));

  // Stop with an empty mask: no RF-bus command, but run bit and pair cleared.
  halphy_playback_device_TcmdCtrl(p0_, 2, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(0u, reg(0x40608) & 1);
  EXPECT_EQ(0u, win_reg(0x2c2038));
  EXPECT_EQ(0u, win_reg(0x2c203c));
  EXPECT_EQ(1312u, win_reg(0x2c0064));
  EXPECT_EQ(1312u, win_reg(0x2c1064));
  EXPECT_EQ(15u, reg(0x405c8) & 0xf);
  EXPECT_EQ(0u, reg(0x405c8) & (1u << 4 | 1u << 15));
}

// On hardware version 0x40060000 the start writes the pre-play pair
// 0x3E3FAF and waits 10 us before the play pair; other versions write the
// play pair alone.
TEST_F(SmRecPlayback, PlaybackStartByHardwareVersion) {
  static uint32_t ver;
  static const halphy_whal_ops kVer = [] {
    halphy_whal_ops o{};
    o.hw_version = [] { return ver; };
    return o;
  }();
  halphy_whal_register(&kVer);
  hw::set_access_log(true);
  for (uint32_t v : {0x40060000u, 0x40010000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    ver = v;
    hw::clear_log();
    const uint64_t t0 = sim::clock_ticks();
    halphy_playback_device_Start(p0_, 1);
    const uint64_t us = (sim::clock_ticks() - t0) * 10 / 192;
    const std::vector<uint32_t> pre_play = {0x3e3fafu, 0x3effafu}, play = {0x3effafu};
    EXPECT_EQ(v == 0x40060000u ? pre_play : play, hw::writes_to(hw::win(0x2c2038)));
    EXPECT_EQ(v == 0x40060000u ? pre_play : play, hw::writes_to(hw::win(0x2c203c)));
    if (v == 0x40060000u) {
      EXPECT_LE(10u, us);
    }
  }
  hw::set_access_log(false);
  halphy_whal_register(nullptr);
}

// Op 3 and above touch nothing; with access refused nothing is written.
TEST_F(SmRecPlayback, PlaybackIgnoredOps) {
  const std::vector<uint8_t> t = table(2);
  set_reg(0x405c8, 0x1234);
  set_reg(0x40608, 1);
  const uint32_t writes = hw::phy::test_mem_writes();
  halphy_playback_device_TcmdCtrl(p0_, 3, 2, 0, 0, 3, 2, t.data());
  EXPECT_EQ(0x1234u, reg(0x405c8));
  EXPECT_EQ(1u, reg(0x40608));
  g_allowed = 0;
  halphy_playback_device_TcmdCtrl(p0_, 0, 2, 0, 0, 3, 2, t.data());
  EXPECT_EQ(0x1234u, reg(0x405c8));
  EXPECT_EQ(1u, reg(0x40608));
  EXPECT_EQ(writes, hw::phy::test_mem_writes());
}

}  // namespace
