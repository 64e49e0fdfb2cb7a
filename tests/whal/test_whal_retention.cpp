// Retention tables: descriptors and initialisation, per-MAC save and
// restore with the state guards, engine restores in staging chunks (by DMA
// and by the processor) against the engine model, budgets, and a failed
// engine run followed by a good one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halphy/halphy_api.h"
#include "hw/sim_dma.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_rri.h"
#include "hwdma.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/os_test_util.h"
#include "os/plat_mem_region.h"
#include "os/wlan_thread.h"
#include "tests/support/plat_ops_double.h"
#include "whal/lputils.h"
#include "whal/whal_main.h"
#include "whal/whal_retention.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

constexpr uint32_t kStaging5 = 0x1C0E00, kStaging6 = 0x1C2800;
// A register that no table lists, named by the stale instructions left in
// the staging memory: the engine must never reach them.
constexpr uint32_t kStaleReg = 0x214100, kStaleValue = 0xBAD0BAD0;

class Retention : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    for (uint32_t m = 0; m < 2; ++m) whal_wmac_pdev_attach(mac(m));
    cmnos_intr_infra_init();
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
    test_plat::registered().dma_copy = [](uint64_t d, uint64_t s, uint32_t n, uint32_t, void*) {
      return hwdma_copy(d, s, n);
    };
    staging(5, kStaging5, WHAL_RETENTION_STAGING_LARGE);
    staging(6, kStaging6, 0x600);
    // The MAC line reaches "WLAN RT" as the MAC's signal bit, as the
    // interrupt binding of the pdev does.
    for (uint32_t m = 0; m < 2; ++m) hw::poke(hw::win(hw::mac::kBlock[m] + 0x11030), 0xffffffff);
    hw::mac::set_irq_handler(
        [](uint32_t intr) { cmnos_thread_signal(wlan_thread_get(0), intr == hw::mac::kIntrNum[0] ? 6 : 7); });
    halphy_phy_list.hw_mode = 0;
    whal_num_macs = 1;
    lputils_callback_util_init();
  }
  void TearDown() override { hw::mac::set_irq_handler(nullptr); }

  static void staging(uint32_t region, uint32_t offset, uint32_t size) {
    plat_mem_region_set(region, HWIO_FIXED_BASE + offset, PLAT_MEM_REGION_WLAN_MEM_PHYS + offset, size,
                        PLAT_MEM_REGION_NO_ARENA, 0);
  }
  // The module and both MACs' records (once per test: the MAC domains
  // take a few clients per event).
  static void init() {
    whal_retention_state_clear();
    whal_retention_module_init();
    for (uint32_t m = 0; m < 2; ++m) {
      whal_wmac_pdev_attach(mac(m));
      _whal_retention_mac_attach(mac(m));
    }
  }
  static whal_mac_ctx* mac(uint32_t id) { return &g_whal_mac_ctx[id]; }
  static whal_retention_table_inst* inst(uint32_t id) { return &g_whal_retention.insts[id]; }
  static uint32_t reg_of(uint32_t id, uint32_t i) { return whal_retention_desc[id].entries[2 * i]; }
  static void restore_on_rt(uint32_t id, uint32_t m) {
    ASSERT_TRUE(test_boot::run_on(0, [id, m] { _whal_retention_table_restore(inst(id), mac(m)); }));
  }
  // Chunk sizes in bytes of the engine runs since `from`.
  static std::vector<uint32_t> chunks(uint32_t m, size_t from = 0) {
    std::vector<uint32_t> out;
    const auto runs = hw::rri::runs(m);
    for (size_t i = from; i < runs.size(); ++i) out.push_back(runs[i].words * 4);
    return out;
  }
};

TEST_F(Retention, DescriptorsAndTheirCopies) {
  const struct {
    uint32_t count;
    uint8_t flags;
    uint32_t first_reg;
  } want[] = {{1028, 7, 0x21F000}, {1028, 7, 0x23F000}, {1008, 7, 0x34631C}, {695, 7, 0x3C631C},
              {90, 7, 0x294084},   {91, 7, 0},          {167, 7, 0},         {23, 1, 0x212360},
              {23, 1, 0x232360},   {1, 9, 0x21B000},    {1, 9, 0x23B000}};
  const uint32_t* pristine[WHAL_RETENTION_TABLES];
  for (uint32_t i = 0; i < WHAL_RETENTION_TABLES; ++i) {
    const whal_retention_table_desc& d = whal_retention_desc[i];
    pristine[i] = d.entries;
    EXPECT_EQ(want[i].count, d.entry_count) << i;
    EXPECT_EQ(want[i].flags, d.flags) << i;
    if (want[i].first_reg) {
      EXPECT_EQ(want[i].first_reg, d.entries[0]) << i;
    }
    for (uint32_t e = 0; e < d.entry_count; ++e) EXPECT_EQ(0u, d.entries[(d.flags & 8 ? 3 : 2) * e] >> 24) << i;
  }
  EXPECT_EQ((std::vector<uint32_t>{0x21F000, 0xF478F, 0x21F0C4, 0x13E3, 0x21F004, 0xC7FF000F, 0x21F0F0, 0x1FFF1FFF,
                                   0x21F010, 0x8F}),
            std::vector<uint32_t>(pristine[0], pristine[0] + 10));
  EXPECT_EQ(pristine[0][1], pristine[1][1]);
  EXPECT_EQ((std::vector<uint32_t>{0x21B000, 0x6030F0, 0x40000}), std::vector<uint32_t>(pristine[9], pristine[9] + 3));

  init();
  for (uint32_t i = 0; i < WHAL_RETENTION_TABLES; ++i) {
    const whal_retention_table_desc& d = whal_retention_desc[i];
    EXPECT_EQ(&d, inst(i)->desc);
    if (!(d.flags & WHAL_RETENTION_F_COPY)) {
      EXPECT_EQ(pristine[i], d.entries) << i;
      continue;
    }
    EXPECT_NE(pristine[i], d.entries) << i;
    EXPECT_EQ(0u, (uintptr_t)d.entries % 64) << i;
    EXPECT_EQ(0, memcmp(pristine[i], d.entries, d.entry_count * 8)) << i;
    EXPECT_TRUE(convert_virt_to_phys((uintptr_t)d.entries) & PLAT_MEM_REGION_HOST_PHYS_BIT) << i;  // arena 1
  }
  EXPECT_EQ(1u, g_whal_retention.initialised);
  EXPECT_EQ(WHAL_RETENTION_STATE_SAVE, g_whal_retention.mac[1].state);
}

// RF chip 0x4007 takes the other RF lists; the platform's in-place mode
// keeps every list where it is, staged by the processor.
TEST_F(Retention, RfChip4007AndInPlaceMode) {
  const uint32_t* t4 = whal_retention_desc[4].entries;
  test_rf::set_chip(0x4007);
  test_plat::registered().mode = [] { return (uint8_t)1; };
  init();
  EXPECT_EQ(104u, whal_retention_desc[4].entry_count);
  EXPECT_EQ(97u, whal_retention_desc[5].entry_count);
  EXPECT_EQ(104u, whal_retention_desc[6].entry_count);
  EXPECT_NE(t4, whal_retention_desc[4].entries);
  EXPECT_EQ(0x294084u, whal_retention_desc[4].entries[0]);
  for (uint32_t i : {0u, 2u, 4u, 6u}) EXPECT_EQ(0x03u, whal_retention_desc[i].flags) << i;
}

// A save reads every register into its table; after the sleep event the
// restore brings them back through the engine (the MAC, PHY and RF tables)
// and directly (the masked register keeps its mask bits).
TEST_F(Retention, SaveThenRestoreAroundASleep) {
  init();
  for (uint32_t r : {0x1D3040u, 0x1D3050u, 0x1D3048u, 0x1D3068u}) hw::poke(hw::win(r), 0xffffffff);
  const uint32_t ids[] = {WHAL_RETENTION_MAC0, WHAL_RETENTION_PHY0, WHAL_RETENTION_RF_C};
  for (uint32_t id : ids)
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i)
      hw::poke(hw::win(reg_of(id, i)), 0x10000 * id + i + 1);
  hw::poke(hw::win(0x21B000), 0x12345678);
  _whal_retention_save(mac(0), 0);
  EXPECT_EQ(1u, g_whal_retention.mac[0].phy_clk_prepared);
  EXPECT_EQ((0xffffffffu & ~0x7fffc00au) | 0x4000u, hw::peek(hw::win(0x1D3068)));
  EXPECT_EQ(0x12345678u, whal_retention_desc[9].entries[1]);

  ASSERT_EQ(0u, whal_wmac_lp_notify(0, WHAL_PMAC_POST_SLEEP_EVENT));
  EXPECT_EQ(WHAL_RETENTION_STATE_RESTORE, g_whal_retention.mac[0].state);
  for (uint32_t id : ids)
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i) hw::poke(hw::win(reg_of(id, i)), 0);
  hw::poke(hw::win(0x21B000), 0xffffffff);
  ASSERT_TRUE(test_boot::run_on(0, [] { _whal_retention_restore(mac(0), 0); }));
  EXPECT_EQ(0, sim::fatal_count());
  for (uint32_t id : ids)
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i)
      ASSERT_EQ(0x10000 * id + i + 1, hw::peek(hw::win(reg_of(id, i)))) << id << " " << i;
  EXPECT_EQ((0xffffffffu & 0x40000u) | (0x12345678u & ~0x40000u), hw::peek(hw::win(0x21B000)));
  EXPECT_EQ(3u, hw::rri::runs(0).size());  // one chunk per engine table
  EXPECT_GE(hw::dma::copies(), 3u);
  ASSERT_EQ(0u, whal_wmac_lp_notify(0, WHAL_PMAC_POST_AWAKE_EVENT));
  EXPECT_EQ(WHAL_RETENTION_STATE_SAVE, g_whal_retention.mac[0].state);
  EXPECT_EQ((uint32_t)-1, whal_retention_state_event(1, 7, 0));
}

// The WMAC recipes' own tables (7 for MAC 0, 8 for MAC 1) are written back
// by the processor, each register with its own saved value.
TEST_F(Retention, RecipeTablesRestoreEachRegistersOwnValue) {
  init();
  for (uint32_t id : {7u, 8u}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(23u, whal_retention_desc[id].entry_count);
    for (uint32_t i = 0; i < 23; ++i) hw::poke(hw::win(reg_of(id, i)), 0xA000 * id + 0x11 * i + 1);
    whal_retention_table_save(inst(id));
    for (uint32_t i = 0; i < 23; ++i) hw::poke(hw::win(reg_of(id, i)), 0);
    _whal_retention_table_restore(inst(id), mac(id - 7));
    for (uint32_t i = 0; i < 23; ++i) EXPECT_EQ(0xA000 * id + 0x11 * i + 1, hw::peek(hw::win(reg_of(id, i)))) << i;
  }
}

TEST_F(Retention, RfTablesByHardwareModeAndSelect) {
  init();
  const struct {
    uint32_t hw_mode, rf_select;
    bool t4, t5, t6;
  } cases[] = {{1, 0, false, false, false}, {0, 0, false, false, true}, {0, 3, false, false, true},
               {1, 1, true, false, false},  {2, 3, true, true, false}};
  uint32_t marker = 1;
  for (const auto& c : cases) {
    ++marker;
    for (uint32_t id : {4u, 5u, 6u}) hw::poke(hw::win(reg_of(id, 0)), marker);
    halphy_phy_list.hw_mode = c.hw_mode;
    _whal_retention_save(mac(0), c.rf_select);
    EXPECT_EQ(c.t4, whal_retention_desc[4].entries[1] == marker) << c.hw_mode << " " << c.rf_select;
    EXPECT_EQ(c.t5, whal_retention_desc[5].entries[1] == marker) << c.hw_mode << " " << c.rf_select;
    EXPECT_EQ(c.t6, whal_retention_desc[6].entries[1] == marker) << c.hw_mode << " " << c.rf_select;
  }
}

TEST_F(Retention, SaveAndRestoreRequireTheirStates) {
  init();
  g_whal_retention.mac[0].state = WHAL_RETENTION_STATE_RESTORE;
  os_test::run_in_thread([] { _whal_retention_save(mac(0), 0); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in whal_retention:_whal_retention_save:1084", sim::fatal_records().back().fmt);
  EXPECT_EQ(1084u, cmnos_assert_line());
  // Later failures keep the first one's reason: the line tells them apart.
  os_test::run_in_thread([] { _whal_retention_restore(mac(1), 0); });
  ASSERT_EQ(2, sim::fatal_count());
  EXPECT_EQ(1111u, cmnos_assert_line());
}

// Table 0 (8224 bytes) by staging: one run in the 14848-byte area, 8184 +
// 40 with the 8192-byte share of two awake MACs, and never more than the
// region itself holds less the end word (0x1A00 and 0x600 bytes here).
// Each chunk ends with the end word, so the stale instructions behind it
// are never run, on the DMA path without cache maintenance as well.
TEST_F(Retention, ChunksFollowTheStagingMemory) {
  const struct {
    uint32_t num_macs, mac_id;
    uint8_t flags;
    uint32_t peer_state, region5;
    bool in_place;
    uint32_t start;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {1, 0, 0, 1, WHAL_RETENTION_STAGING_LARGE, false, kStaging5, {8224}},
      {1, 0, WHAL_FLAG_DESC_COPY, 1, WHAL_RETENTION_STAGING_LARGE, false, kStaging5, {8224}},
      {2, 0, WHAL_FLAG_DESC_COPY, WHAL_WMAC_STATE_ASLEEP, WHAL_RETENTION_STAGING_LARGE, false, kStaging5, {8224}},
      {2, 0, WHAL_FLAG_DESC_COPY, 1, WHAL_RETENTION_STAGING_LARGE, false, kStaging5, {8184, 40}},
      {2, 0, WHAL_FLAG_DESC_COPY | WHAL_FLAG_CACHE_CLEAN, 1, WHAL_RETENTION_STAGING_LARGE, false, kStaging5,
       {8184, 40}},
      {2, 0, WHAL_FLAG_DESC_COPY, 1, 0x1A00, false, kStaging5, {6648, 1576}},
      {2, 1, WHAL_FLAG_DESC_COPY, 1, WHAL_RETENTION_STAGING_LARGE, false, kStaging6, {1528, 1528, 1528, 1528, 1528, 584}},
      {2, 0, WHAL_FLAG_DESC_COPY, 1, WHAL_RETENTION_STAGING_LARGE, true, kStaging5, {8184, 40}},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.num_macs) + "/" + std::to_string(c.mac_id) + "/" +
                             std::to_string(c.flags) + "/" + std::to_string(c.region5) + "/" +
                             std::to_string(c.in_place);
    if (c.in_place) test_plat::registered().mode = [] { return (uint8_t)1; };
    staging(5, kStaging5, c.region5);
    whal_retention_state_clear();
    whal_retention_module_init();
    whal_num_macs = c.num_macs;
    const uint32_t m = c.mac_id, id = m ? WHAL_RETENTION_MAC1 : WHAL_RETENTION_MAC0;
    mac(m)->flags = c.flags;
    g_whal_wmac_mac_ctxt[m ^ 1].state = c.peer_state;
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i) hw::poke(hw::win(reg_of(id, i)), 0x5000 + i);
    whal_retention_table_save(inst(id));
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i) hw::poke(hw::win(reg_of(id, i)), 0);
    const uint32_t base = c.mac_id ? kStaging6 : kStaging5;
    for (uint32_t off = 0; off < 0x3a00; off += 8) {
      hw::poke(hw::win(base + off), kStaleReg + 0x20000 * m);
      hw::poke(hw::win(base + off + 4), kStaleValue);
    }
    const size_t before = hw::rri::runs(m).size();
    const uint64_t dma_before = hw::dma::copies();
    restore_on_rt(id, m);
    EXPECT_EQ(0, sim::fatal_count()) << what;
    EXPECT_EQ(c.chunks, chunks(m, before)) << what;
    const std::vector<hw::rri::Run> runs = hw::rri::runs(m);
    for (size_t k = before; k < runs.size(); ++k) {
      const hw::rri::Run& r = runs[k];
      EXPECT_EQ(c.start, r.start) << what;
      EXPECT_FALSE(r.software) << what;
      EXPECT_EQ(hw::rri::kStatusDone, r.status) << what;
    }
    EXPECT_EQ(c.in_place ? 0u : c.chunks.size(), hw::dma::copies() - dma_before) << what;
    for (uint32_t i = 0; i < whal_retention_desc[id].entry_count; ++i)
      ASSERT_EQ(0x5000 + i, hw::peek(hw::win(reg_of(id, i)))) << what << " " << i;
    EXPECT_EQ(0u, hw::peek(hw::win(kStaleReg + 0x20000 * m))) << what;
  }
}

// A run that never ends waits out its budget twice (the retry) and then
// asserts (which parks "WLAN RT": one case per test).
void expect_budget(uint32_t id, uint32_t budget_ms) {
  hw::rri::hold(0, true);
  ASSERT_TRUE(test_boot::run_on(0, [id] { _whal_retention_table_restore(&g_whal_retention.insts[id], &g_whal_mac_ctx[0]); }));
  EXPECT_EQ(1u, hw::rri::runs(0).size());
  sim::clock_advance_us(budget_ms * 1000 - 500);
  EXPECT_EQ(1u, hw::rri::runs(0).size());  // still in the first wait
  sim::clock_advance_us(1000);
  EXPECT_EQ(2u, hw::rri::runs(0).size());  // timed out: the retry
  sim::clock_advance_us(budget_ms * 1000 - 1000);
  EXPECT_EQ(0, sim::fatal_count());
  sim::clock_advance_us(1000);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in whal_retention:restore_through_engine:645", sim::fatal_records().back().fmt);
}

TEST_F(Retention, MacTableBudgetIs5Ms) {
  init();
  expect_budget(WHAL_RETENTION_MAC0, 5);
}

TEST_F(Retention, RfTableBudgetIs2MsPerEntry) {
  init();
  expect_budget(WHAL_RETENTION_RF_C, 334);
}

// One failed run of a chunk is retried and the restore completes; the
// failure pulses the error bit; two failures are fatal.
TEST_F(Retention, FailedRunThenGoodOne) {
  init();
  hw::set_access_log(true);
  hw::rri::fail_next(0, 3, 1);
  restore_on_rt(WHAL_RETENTION_PHY0, 0);
  EXPECT_EQ(0, sim::fatal_count());
  const auto runs = hw::rri::runs(0);
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(3u, runs[0].status);
  EXPECT_EQ(hw::rri::kStatusDone, runs[1].status);
  const std::vector<uint32_t> pulse = hw::writes_to(hw::win(0x200000 + 0x110AC));
  ASSERT_EQ(2u, pulse.size());
  EXPECT_EQ(0x200u, pulse[0] & 0x200);
  EXPECT_EQ(0u, pulse[1] & 0x200);

  hw::rri::fail_next(0, 3, 2);
  restore_on_rt(WHAL_RETENTION_PHY0, 0);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in whal_retention:restore_through_engine:645", sim::fatal_records().back().fmt);
}

}  // namespace
