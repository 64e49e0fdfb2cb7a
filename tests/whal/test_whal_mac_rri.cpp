// Register retention lists: the attach's sizes and enables, list loading by
// kind and class (band lists included), the software trigger against the
// engine model, the two patches, and the initial words after a restore of
// the initialised data.
#include <gtest/gtest.h>

#include <vector>

#include "coex/whal/whal_coex.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "hw/sim_rri.h"
#include "os/os_test_util.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

// Taken before any firmware code runs: the initialised data as built.
const test_boot::pristine_sections g_pristine;

constexpr uint32_t kMem = 0x17000;
constexpr uint32_t kPmmCfg[2] = {0x2f0828, 0x2f0858};

class MacRri : public whal_test::WhalTest {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() {}
  void SetUp() override {
    WhalTest::SetUp();
    Chip();
    halphy_phy_list.hw_mode = 0;
    for (uint32_t m = 0; m < 2; ++m) {
      whal_wmac_pdev_attach(mac(m));
      whal_mac_rri_pdev_attach(mac(m));
    }
  }
  static whal_mac_ctx* mac(uint32_t id) { return &g_whal_mac_ctx[id]; }
  static whal_mac_rri_ctxt* ctx(uint32_t id) { return &g_whal_mac_rri_ctxt[id]; }
  static uint32_t mem(uint32_t m, uint32_t word) { return hw::peek(hw::win(0x200000 + 0x20000 * m + kMem + 4 * word)); }
  static std::vector<uint32_t> words(uint32_t entry, uint32_t sub) {
    const whal_rri_subtable& s = whal_mac_rri_func_table[entry].subtables[sub];
    return std::vector<uint32_t>(s.words, s.words + (s.header >> 16));
  }
  // The words of RRI memory from `word` to the end word (not included).
  static std::vector<uint32_t> list_at(uint32_t m, uint32_t word) {
    std::vector<uint32_t> out;
    for (uint32_t w = word; w < 2048 && mem(m, w) != WHAL_RRI_END_WORD; ++w) out.push_back(mem(m, w));
    return out;
  }
  static std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

// The operand words of a list (every word that is not an instruction word),
// by walking the opcodes independently of the code under test.
std::vector<uint32_t> operands(const std::vector<uint32_t>& l) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < l.size();) {
    const uint32_t op = l[i] >> 24;
    const size_t n = op == 0x10 ? 2 : 1;
    EXPECT_TRUE(op == 0x00 || op == 0x10 || op == 0x91 || op == 0xa0) << std::hex << l[i];
    for (size_t k = 1; k <= n && i + k < l.size(); ++k) out.push_back(l[i + k]);
    i += 1 + n;
  }
  return out;
}

TEST_F(MacRri, AttachWritesTheListSizesEnablesAndFlags) {
  // 2 + the sub-tables of each kind (entry 0's three words).
  const uint32_t kind1 = 2 + 26 + 8 + 134 + 160 + 254 + 284 + 286;
  const uint32_t kind2 = 2 + 52 + 28 + 4 + 150 + 182 + 276 + 192 + 284 + 286;
  const uint32_t kind4 = 2 + 18 + 11 + 11 + 14;
  for (uint32_t m = 0; m < 2; ++m) {
    const std::vector<uint32_t> e0 = words(0, m);
    EXPECT_EQ(kind1, e0[0]);
    EXPECT_EQ(kind2, e0[1]);
    EXPECT_EQ(kind4, e0[2]);
    EXPECT_EQ(kind2 << 16 | kind1, ctx(m)->enables);
    EXPECT_EQ(7u, ctx(m)->flags);
    EXPECT_EQ(kind4 & 0xff, ctx(m)->cfg[0]);
    EXPECT_EQ(0u, ctx(m)->cfg[1]);
    EXPECT_EQ(whal_mac_rri_func_table, ctx(m)->func_table);
  }
}

class MacRri4007 : public MacRri {
 protected:
  void Chip() override { test_rf::set_chip(0x4007); }
  void SetUp() override {
    for (uint32_t e = 0; e < 18; ++e) before[e] = whal_mac_rri_func_table[e].subtables;
    MacRri::SetUp();
  }
  whal_rri_subtable* before[18] = {};
};

TEST_F(MacRri4007, RfChip4007SwitchesItsEightEntries) {
  whal_mac_rri_pdev_attach(mac(0));
  const struct {
    uint32_t entry, subs;
  } want[] = {{3, 2}, {4, 1}, {5, 2}, {7, 2}, {8, 1}, {9, 2}, {16, 2}, {17, 1}};
  for (const auto& w : want) {
    EXPECT_EQ(w.subs, whal_mac_rri_func_table[w.entry].num_subtables) << w.entry;
  }
  for (const whal_rri_alt_entry& a : whal_mac_rri_alt_4007)
    EXPECT_EQ(a.subtables, whal_mac_rri_func_table[a.entry].subtables) << (int)a.entry;
  // Those eight entries and no other point somewhere new.
  for (uint32_t e = 0; e < 18; ++e) {
    const bool alt = e == 3 || e == 4 || e == 5 || e == 7 || e == 8 || e == 9 || e == 16 || e == 17;
    EXPECT_EQ(alt, before[e] != whal_mac_rri_func_table[e].subtables) << e;
  }
  // The sizes follow the switched lists.
  uint32_t kind1 = 2 + 26 + 8;
  for (uint32_t e : {3u, 4u, 5u})
    for (uint32_t n = 0; n < whal_mac_rri_func_table[e].num_subtables; ++n) kind1 += words(e, n).size();
  EXPECT_EQ(kind1, words(0, 0)[0]);
}

// Kind 1 alone on MAC 0 with select 0: entries 1 and 2 (MAC 0's sub-tables)
// from byte 1784, the end word after them; the engine's load window opened
// and closed; the power manager told the lists are loaded.
TEST_F(MacRri, SaveListAloneStartsAt1784) {
  hw::poke(hw::win(0x200000 + WHAL_RRI_LOAD_CTRL), 0xffffffff);
  hw::poke(hw::win(kPmmCfg[0]), 0xffffffff);
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
  EXPECT_EQ(1784u, ctx(0)->list_start[0]);
  const std::vector<uint32_t> l = list_at(0, 446);
  EXPECT_EQ(cat({words(1, 0), words(2, 0)}), l);
  EXPECT_EQ(0x912108ECu, l[0]);
  EXPECT_EQ(0x91210804u, l[2]);
  EXPECT_EQ(4u, l[3]);
  EXPECT_EQ(0x913001CCu, l[26]);
  EXPECT_EQ(0x64u, l[27]);
  EXPECT_EQ(0xfc00u, hw::peek(hw::win(0x200000 + WHAL_RRI_LOAD_CTRL)));
  EXPECT_EQ(0x3ffu | 0x7800u, hw::peek(hw::win(kPmmCfg[0])));
  // MAC 1 takes its own sub-tables and returns the word after its end word.
  EXPECT_EQ(446u + 34 + 1, whal_mac_rri_load_func_table(mac(1), WHAL_RRI_KIND_SAVE, 446));
  EXPECT_EQ(0x912308ECu, mem(1, 446));
}

// Mask 6: the kind-4 list follows the restore list's end word, and the save
// list's start reads 0.
TEST_F(MacRri, RestoreAndKind4ListsFollowEachOther) {
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_RESTORE | WHAL_RRI_LOAD_KIND4);
  EXPECT_EQ(0u, ctx(0)->list_start[0]);
  EXPECT_EQ(1784u, whal_mac_rri_get_restore_start(mac(0)));
  const std::vector<uint32_t> restore = cat({words(6, 0), words(10, 0), words(11, 0)});
  EXPECT_EQ(restore, list_at(0, 446));
  const uint32_t k4 = 446 + (uint32_t)restore.size() + 1;
  EXPECT_EQ(4 * k4, whal_mac_rri_get_kind4_start(mac(0)));
  EXPECT_EQ(words(13, 0), list_at(0, k4));
  // Flags gate both the load and the start offsets.
  ctx(0)->flags = 0;
  EXPECT_EQ(0u, whal_mac_rri_get_restore_start(mac(0)));
  EXPECT_EQ(0u, whal_mac_rri_get_kind4_start(mac(0)));
}

// Classes 3, 4 and 5 by hardware mode and select: which RF sub-tables join
// the MAC's own ones.
TEST_F(MacRri, RfSubTablesByHardwareModeAndSelect) {
  const struct {
    uint32_t hw_mode, select, kind;
    std::vector<std::pair<uint32_t, uint32_t>> rf;  // (entry, sub-table) after the MAC's own
  } cases[] = {
      {1, 0, 1, {}},
      {1, 3, 1, {{3, 0}, {3, 1}, {5, 0}, {5, 1}}},
      {2, 2, 1, {{3, 1}, {5, 1}}},
      {0, 2, 1, {{4, 0}, {5, 1}}},
      {0, 1, 2, {{8, 0}, {9, 0}}},
      {1, 1, 4, {{16, 0}}},
      {0, 3, 4, {{17, 0}}},
  };
  for (const auto& c : cases) {
    halphy_phy_list.hw_mode = c.hw_mode;
    whal_mac_rri_set_select(mac(0), (uint8_t)c.select);
    const uint32_t next = whal_mac_rri_load_func_table(mac(0), c.kind, 446);
    std::vector<uint32_t> want;
    auto add = [&](uint32_t e, uint32_t n) {
      const std::vector<uint32_t> w = words(e, n);
      want.insert(want.end(), w.begin(), w.end());
    };
    auto rf = [&](uint32_t lo, uint32_t hi) {
      for (const auto& [e, n] : c.rf)
        if (e >= lo && e <= hi) add(e, n);
    };
    if (c.kind == 1) {
      add(1, 0), add(2, 0), rf(3, 5);
    } else if (c.kind == 2) {
      add(6, 0), rf(7, 9), add(10, 0), add(11, 0);
    } else {
      add(13, 0), rf(16, 17);
    }
    EXPECT_EQ(want, list_at(0, 446)) << c.hw_mode << " " << c.select << " " << c.kind;
    EXPECT_EQ(446u + want.size() + 1, next);
  }
}

// Class 6: band result 0 skips entries 14 and 15; result 2 (5 GHz with
// both chains) puts entry 14's bit-1 clear in the kind-4 list and entry
// 15's bit-1 set at the end of the restore list, and the entries stay
// switched.
TEST_F(MacRri, BandListsOfClass6) {
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_RESTORE | WHAL_RRI_LOAD_KIND4);
  const uint32_t k4 = whal_mac_rri_get_kind4_start(mac(0)) / 4;
  EXPECT_EQ(words(13, 0), list_at(0, k4));

  whal_wmac_mac_ctxt* w = &g_whal_wmac_mac_ctxt[0];
  w->dtim_type = WHAL_WMAC_DTIM_TYPE_3;
  w->full_chan.mhz = 5500;
  w->chn_mask = 3;
  ASSERT_EQ(2u, whal_wmac_rfa_rri_config(mac(0)));
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_RESTORE | WHAL_RRI_LOAD_KIND4);
  const std::vector<uint32_t> restore = list_at(0, 446);
  const std::vector<uint32_t> tail(restore.end() - 3, restore.end());
  EXPECT_EQ((std::vector<uint32_t>{0x10294000, 0x2, 0xfffffffd}), tail);
  const std::vector<uint32_t> kind4 = list_at(0, whal_mac_rri_get_kind4_start(mac(0)) / 4);
  EXPECT_EQ(cat({words(13, 0), {0x10294000, 0x0, 0xfffffffd}}), kind4);
  EXPECT_EQ(whal_mac_rri_band_lists[1][0], whal_mac_rri_func_table[14].subtables);

  // Band result 1: entry 14 has no words and is not copied; entry 15 sets bit 15.
  w->full_chan.mhz = 2412;
  uint8_t mci[256] = {};
  whal_mci_gpm_state = mci;
  mci[whal_coex_rf_chip_is_dorvana() ? WHAL_MCI_STATE_MAC_RF_4007 : WHAL_MCI_STATE_MAC_OTHER_RF] = 0;
  ASSERT_EQ(1u, whal_wmac_rfa_rri_config(mac(0)));
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_RESTORE | WHAL_RRI_LOAD_KIND4);
  const std::vector<uint32_t> r1 = list_at(0, 446);
  EXPECT_EQ((std::vector<uint32_t>{0x10294000, 0x8000, 0xffff7fff}), std::vector<uint32_t>(r1.end() - 3, r1.end()));
  EXPECT_EQ(words(13, 0), list_at(0, whal_mac_rri_get_kind4_start(mac(0)) / 4));
  whal_mci_gpm_state = nullptr;
}

// Loads made while register access is refused leave RRI memory unchanged.
TEST_F(MacRri, BlockedLoadLeavesMemoryAlone) {
  whal_test::g_blocked = 1;
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
  whal_test::g_blocked = 0;
  EXPECT_EQ(0u, mem(0, 446));
  EXPECT_EQ(1784u, ctx(0)->list_start[0]);
}

TEST_F(MacRri, EnablesSelectAndSaveDisable) {
  hw::set_access_log(true);
  ctx(0)->enables = 0;
  ctx(0)->flags = 7;
  whal_mac_rri_refresh_enables(mac(0));
  EXPECT_EQ(4u, ctx(0)->flags);
  EXPECT_TRUE(hw::writes_to(hw::win(0x200000 + WHAL_TXPCU_BUF_CTRL)).empty());
  ctx(0)->enables = 0x00010000;
  whal_mac_rri_refresh_enables(mac(0));
  EXPECT_EQ(6u, ctx(0)->flags);
  EXPECT_EQ((std::vector<uint32_t>{1}), hw::writes_to(hw::win(0x200000 + WHAL_TXPCU_BUF_CTRL)));

  hw::poke(hw::win(kPmmCfg[1]), 0xffffffff);
  ctx(1)->flags = 7;
  whal_mac_rri_disable_save(mac(1));
  EXPECT_EQ(6u, ctx(1)->flags);
  EXPECT_EQ(0x3ffffdfu, hw::peek(hw::win(kPmmCfg[1])));
  whal_mac_rri_set_select(mac(1), 5);
  EXPECT_EQ(5u, ctx(1)->select);
}

// The software save against the engine model: the save list copies the
// registers into the save area; the go bit is pulsed once with the list's
// start and the engine left in its done state.
TEST_F(MacRri, SoftwareSaveRunsTheList) {
  hw::poke(hw::win(0x2108EC), 0x11223344);
  hw::poke(hw::win(0x3001CC), 0x55667788);
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
  hw::poke(hw::win(0x200000 + 0x1D00C), 0);
  hw::poke(hw::win(0x200000 + 0x1D014), 0x1f3);
  hw::poke(hw::win(0x200000 + 0x111E4), 0xffff);
  hw::set_access_log(true);
  hw::clear_log();
  whal_mac_sw_trigger_rri(mac(0), WHAL_RRI_KIND_SAVE);
  // The preparation: 0x300, then 0xff, into the control; every interrupt
  // masked; software mode; the start; bit 9 of +0x111E4 pulsed before the
  // run and again after it.
  EXPECT_EQ((std::vector<uint32_t>{0x300, 0x3ff, 0x7ff}), hw::writes_to(hw::win(0x200000 + 0x1D00C)));
  EXPECT_EQ((std::vector<uint32_t>{0xffffffff}), hw::writes_to(hw::win(0x200000 + 0x1D038)));
  EXPECT_EQ((std::vector<uint32_t>{0xf7}), hw::writes_to(hw::win(0x200000 + 0x1D014)));
  EXPECT_EQ((std::vector<uint32_t>{1784}), hw::writes_to(hw::win(0x200000 + 0x1D004)));
  EXPECT_EQ((std::vector<uint32_t>{0x7fff, 0x7dff, 0x7fff, 0x7dff}), hw::writes_to(hw::win(0x200000 + 0x111E4)));
  // The finished run is acknowledged: the status written back as done.
  const std::vector<uint32_t> acks = hw::writes_to(hw::win(0x200000 + WHAL_RRI_STATUS));
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(WHAL_RRI_STATUS_DONE, acks.back() & 0xff);
  const std::vector<hw::rri::Run> runs = hw::rri::runs(0);
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(1784u, runs[0].start);
  EXPECT_TRUE(runs[0].software);
  EXPECT_EQ(34u, runs[0].words);
  EXPECT_EQ(0x11223344u, mem(0, 0));          // slot 0
  EXPECT_EQ(0x55667788u, mem(0, 0x64 / 4));   // slot 0x64
  EXPECT_EQ(WHAL_RRI_STATUS_DONE, hw::peek(hw::win(0x200000 + WHAL_RRI_STATUS)) & 0xff);
  EXPECT_EQ(0x400u, hw::peek(hw::win(0x200000 + WHAL_RRI_CTRL)) & 0x400);
  // A kind without its flag, or another kind, never starts the engine.
  ctx(0)->flags = 0;
  whal_mac_sw_trigger_rri(mac(0), WHAL_RRI_KIND_SAVE);
  whal_mac_sw_trigger_rri(mac(0), WHAL_RRI_KIND_4);
  EXPECT_EQ(1u, hw::rri::runs(0).size());
}

// An engine error ends the trigger at once (status 3 on the first poll),
// a busy engine after 1001 polls; both dump RRI memory and assert.
TEST_F(MacRri, FailedSoftwareRunIsFatalAfterTheDump) {
  const struct {
    bool hold;
    uint32_t reads, min_us;
  } cases[] = {{false, 1, 0}, {true, 1001, 100100}};
  for (const auto& c : cases) {
    hw::set_access_log(true);
    hw::clear_log();
    whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
    hw::rri::hold(0, c.hold);
    if (!c.hold) hw::rri::fail_next(0, 3);
    const int before = sim::fatal_count();
    const uint64_t t0 = sim::clock_ticks();
    os_test::run_in_thread([] { whal_mac_sw_trigger_rri(mac(0), WHAL_RRI_KIND_SAVE); });
    ASSERT_EQ(before + 1, sim::fatal_count());
    EXPECT_EQ("Asserted in whal_mac_rri:whal_mac_sw_trigger_rri:807", sim::fatal_records().back().fmt);
    EXPECT_EQ(c.reads, hw::read_count(hw::win(0x200000 + WHAL_RRI_STATUS))) << c.hold;
    EXPECT_GE(sim::ticks_to_us(sim::clock_ticks() - t0), c.min_us);
    EXPECT_EQ(mem(0, 446), whal_mac_rri_dump_buf[446]);
    hw::rri::hold(0, false);
  }
}

TEST_F(MacRri, DumpReadsFillerWhileBlocked) {
  whal_mac_rri_load_tables(mac(0), WHAL_RRI_LOAD_SAVE);
  // The dump first clears bit 1 of the transmit buffer control (bit 0 kept).
  hw::poke(hw::win(0x200000 + WHAL_TXPCU_BUF_CTRL), 3);
  whal_mac_rri_dump(mac(0));
  EXPECT_EQ(1u, hw::peek(hw::win(0x200000 + WHAL_TXPCU_BUF_CTRL)) & 3);
  EXPECT_EQ(0x912108ECu, whal_mac_rri_dump_buf[446]);
  whal_test::g_blocked = 1;
  whal_mac_rri_debug_dump(mac(0));
  whal_test::g_blocked = 0;
  for (uint32_t w : {0u, 446u, 2047u}) EXPECT_EQ(0xdeadbeefu, whal_mac_rri_dump_buf[w]);
}

// The RF driver's patch scans every word position: a value equal to one of
// the three registers patches the word after it as well.
TEST_F(MacRri, WriteOnlyPatchAtEveryWordPosition) {
  const std::pair<uint32_t, uint32_t> patched[] = {{7, 0}, {7, 1}, {8, 0}};
  for (const auto& [e, n] : patched)
    for (uint32_t w : operands(words(e, n)))
      EXPECT_TRUE(w != 0x294104 && w != 0x2940d8 && w != 0x2940ec) << e << "/" << n << " " << std::hex << w;
  const std::vector<uint32_t> e8s1 = words(8, 1), e9s0 = words(9, 0);

  whal_mac_rri_table_update_write_only_config(0x2940d8, 0xb0b0, 0xc0c0);
  for (const auto& [e, n] : patched) {
    const std::vector<uint32_t> l = words(e, n);
    size_t a = 0;
    while (a < l.size() && l[a] != 0x294104) ++a;
    ASSERT_LT(a + 2, l.size()) << e << "/" << n;
    EXPECT_EQ(0x2940d8u, l[a + 1]);  // value_a
    EXPECT_EQ(0xb0b0u, l[a + 2]);    // chained: the instruction word after it took value_b
    size_t c = 0;
    while (c < l.size() && l[c] != 0x2940ec) ++c;
    ASSERT_LT(c + 1, l.size());
    EXPECT_EQ(0xc0c0u, l[c + 1]);
  }
  EXPECT_EQ(e8s1, words(8, 1));
  EXPECT_EQ(e9s0, words(9, 0));
}

// The power sequences' restore values land after the MAC's own writes of
// +0x11048 and +0x11034 in entry 11, and only there.
TEST_F(MacRri, RestoreValueRefreshInEntry11) {
  for (uint32_t m = 0; m < 2; ++m)
    for (uint32_t w : operands(words(11, m))) {
      const uint32_t a = w & 0xffffff, blk = 0x200000 + 0x20000 * m;
      EXPECT_TRUE(a != blk + 0x11048 && a != blk + 0x11034) << m << " " << std::hex << w;
    }
  const std::vector<uint32_t> mac1 = words(11, 1);
  whal_mac_rri_update_restore_value(mac(0), 0x11048, 0xabcd);
  whal_mac_rri_update_restore_value(mac(0), 0x11034, 0x1234);
  const std::vector<uint32_t> l = words(11, 0);
  uint32_t hits = 0;
  for (size_t i = 0; i + 1 < l.size(); ++i) {
    if (l[i] == 0x00211048) {
      EXPECT_EQ(0xabcdu, l[i + 1]);
      ++hits;
    }
    if (l[i] == 0x00211034) {
      EXPECT_EQ(0x1234u, l[i + 1]);
      ++hits;
    }
  }
  EXPECT_EQ(2u, hits);
  EXPECT_EQ(mac1, words(11, 1));
}

// The WLAN teardown restores the initialised data: every list, the band
// switch and the 0x4007 switch are back at their first words.
// The initial words as the firmware's data holds them before the 0x4007
// attach switches its entries.
class MacRri4007Restore : public MacRri {
 protected:
  void Chip() override { test_rf::set_chip(0x4007); }
  void SetUp() override {
    e7 = words(7, 0), e11 = words(11, 0);
    e14 = whal_mac_rri_func_table[14].subtables;
    MacRri::SetUp();
  }
  std::vector<uint32_t> e7, e11;
  whal_rri_subtable* e14 = nullptr;
};

TEST_F(MacRri4007Restore, InitialWordsAfterTheDataRestore) {
  whal_mac_rri_pdev_attach(mac(0));
  whal_mac_rri_table_update_write_only_config(1, 2, 3);
  whal_mac_rri_update_restore_value(mac(0), 0x11048, 9);
  whal_mac_rri_func_table[14].subtables = whal_mac_rri_band_lists[1][0];
  g_pristine.restore();
  EXPECT_EQ(e7, words(7, 0));
  EXPECT_EQ(e11, words(11, 0));
  EXPECT_EQ(e14, whal_mac_rri_func_table[14].subtables);
  EXPECT_EQ(2u, whal_mac_rri_func_table[8].num_subtables);
}

}  // namespace
