// The MAC hardware handle and its attach: the MAC count per hardware
// version (with the PHY count and the single-MAC variant), the board-data
// checks reported to the caller, the guarded register access (the filler of
// every accessor while access is refused, the RF window's retry), the MSDU
// bank and the version predicates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "tests/support/plat_ops_double.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal_fixture.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "halphy/halphy_whal.h"
#include "rfa/rfa_api.h"
#include "whal/whal_mac_rri.h"

namespace {

using sim::hw::win;

using whal_test::g_blocked;

class WhalMain : public whal_test::WhalTest {};

TEST_F(WhalMain, MacCountFollowsTheVersionTableAndThePhys) {
  const struct {
    uint32_t version, phys, chip_4005, macs;
  } cases[] = {
      {0x40000000, 2, 0, 2}, {0x40010000, 2, 0, 2}, {0x40030000, 2, 0, 2}, {0x40050000, 2, 0, 2},
      {0x40640000, 2, 0, 1}, {0x40060000, 2, 0, 2}, {0x40070000, 2, 0, 1}, {0x40670000, 2, 0, 1},
      {0x40090000, 2, 0, 2}, {0x400b0000, 2, 0, 2}, {0x400c0000, 2, 0, 1}, {0x400d0000, 2, 0, 1},
      {0x40680000, 2, 0, 1}, {0x400e0000, 2, 0, 1}, {0x40690000, 2, 0, 1},
      {0x40020000, 2, 0, 1},  // not in the table
      {0x50010000, 2, 0, 1},  // another major
      {0x40000000, 1, 0, 1},  // one PHY on a two-MAC version
      {0x40050000, 2, 1, 1},  // the single-MAC variant of 0x4005
  };
  for (const auto& c : cases) {
    sim::hw::set_hw_version(c.version);
    halphy_test_phy_count = (uint8_t)c.phys;
    static uint32_t variant;
    variant = c.chip_4005;
    test_plat::registered().chip_4005_rev_check = [] { return variant; };
    halphy_attach();
    whal_detect_hw_version();
    EXPECT_EQ(c.version, whal_hw_version);
    EXPECT_EQ(c.macs, whal_num_macs) << std::hex << c.version << " phys " << c.phys;
  }
}

TEST_F(WhalMain, AttachCompletesTheHandlesAndReportsRefusedBoardData) {
  // The images of the host-side builder: the default board with regulatory
  // domain 0x1234, one with a byte changed after its checksum, one whose MAC
  // address is all ones; and a regulatory download (file type 4) that fails
  // its check or passes it.
  host::bdf::Board good;
  good.reg_domain = 0x1234;
  host::bdf::Board ones = good;
  ones.mac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  static std::vector<uint8_t> dl;
  const struct {
    const char* name;
    bool image, corrupt, all_ones;
    int reg_download;   // 0 none, 1 good, 2 failing its check
    bool refused;
  } cases[] = {
      {"no image: built-in values", false, false, false, 0, false},
      {"good image", true, false, false, 0, false},
      {"bad checksum", true, true, false, 0, true},
      {"regulatory download fails its check", true, false, false, 2, true},
      {"regulatory download passes", true, false, false, 1, false},
      {"board-data initialisation fails", true, false, true, 0, true},
  };
  for (const auto& c : cases) {
    sim::hw::set_hw_version(0x40010000);
    halphy_test_phy_count = 2;  // both phys (test-only count)
    std::vector<uint8_t> b = host::bdf::build(c.all_ones ? ones : good);
    if (c.corrupt) b[4000] ^= 1;
    // The platform's regulatory download record (file type 4).
    static cmnos_plat_download_rec rec;
    rec = {};
    if (c.reg_download) {
      dl = host::bdf::regulatory_download(0);
      if (c.reg_download == 2) dl[100] ^= 1;
      rec = {reinterpret_cast<uintptr_t>(dl.data()), CMNOS_PLAT_DOWNLOAD_REGDB, (uint32_t)dl.size(), (uint32_t)dl.size(), 0, 0};
    }
    test_plat::registered().download_record = [](uint32_t type) -> const cmnos_plat_download_rec* {
      return type == CMNOS_PLAT_DOWNLOAD_REGDB && rec.buf ? &rec : nullptr;
    };
    uint8_t mac[6] = {};
    const uint32_t r = whalAttach(c.image ? b.data() : nullptr, mac);
    EXPECT_EQ(c.refused, r == WHAL_ATTACH_BAD_BOARD) << c.name;
    if (c.refused) continue;
    // Both 8-byte PHY-layer defaults hold 63 in every byte.
    for (const auto& d : halphy_cfg_defaults)
      for (uint8_t v : d) EXPECT_EQ(63u, v) << c.name;
    EXPECT_EQ(0x200000u, g_whal_mac_ctx[0].mac_regs) << c.name;
    EXPECT_EQ(0x220000u, g_whal_mac_ctx[1].mac_regs) << c.name;
    EXPECT_EQ(0x380000u, g_whal_mac_ctx[1].phy_regs) << c.name;
    EXPECT_EQ(&halphy_phy_list.phys[1], g_whal_mac_ctx[1].phy) << c.name;
    if (c.image) {
      EXPECT_EQ(0, memcmp(mac, good.mac.data(), 6)) << c.name << ": the board's address";
      EXPECT_EQ(0x1234u, halphy_bdf_ctx.reg_domain) << c.name;
    }
    EXPECT_EQ(155u, whal_debug_tbus_table[0].count) << c.name;
    EXPECT_EQ(nullptr, whal_debug_tbus_table[13].buf[1]) << c.name;
  }
  test_plat::registered().download_record = nullptr;
  // The descriptor copy and cache-clean flags by version.
  const struct {
    uint32_t version;
    uint8_t flags;
  } flags[] = {{0x40010000, WHAL_FLAG_CACHE_CLEAN}, {0x40030000, WHAL_FLAG_DESC_COPY | WHAL_FLAG_CACHE_CLEAN},
               {0x40670000, WHAL_FLAG_DESC_COPY}};
  for (const auto& f : flags) {
    sim::hw::set_hw_version(f.version);
    halphy_test_phy_count = 2;  // both phys (test-only count)
    uint8_t mac[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), mac));
    EXPECT_EQ(f.flags, g_whal_mac_ctx[0].flags & 3) << std::hex << f.version;
  }
}

// The attach hands the PHY layer its rate rows (rate codes as the rate table
// gives them, none past row 123) and the RF drivers the write-only tables:
// their LDO words land after register 0x294104 in entry 7's first list.
TEST_F(WhalMain, AttachRegistersThePhysAndTheRfDriversOperations) {
  uint8_t mac[6];
  ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), mac));
  const void* rt = halphy_whal_rate_table();
  ASSERT_NE(nullptr, rt);
  const struct {
    uint32_t rix;
    int32_t code;
  } codes[] = {{0, 0x40}, {3, 0x43}, {4, 0x00}, {12, 0x80}, {27, 0x97}, {122, 0xd8}, {123, 0xd9}, {124, -1}, {255, -1}};
  for (const auto& c : codes) EXPECT_EQ(c.code, halphy_whal_rate_code(rt, c.rix)) << c.rix;

  ASSERT_TRUE(rfa_rri_update_write_only_config(0x1111, 0x2222, 0x3333));
  const whal_rri_subtable& s = whal_mac_rri_func_table[7].subtables[0];
  const uint32_t n = s.header >> 16;
  uint32_t hits = 0;
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (s.words[i] == 0x294104) {
      EXPECT_EQ(0x1111u, s.words[i + 1]);
      ++hits;
    }
  EXPECT_NE(0u, hits);
}

TEST_F(WhalMain, VersionPredicates) {
  const struct {
    uint32_t version;
    bool in_list, in_list_b;
  } cases[] = {{0x40030001, true, false}, {0x40640000, true, true}, {0x40000000, true, true},
               {0x40670000, false, false}};
  for (const auto& c : cases) {
    whal_hw_version = c.version;
    EXPECT_EQ(c.in_list, whal_hw_version_in_list()) << std::hex << c.version;
    EXPECT_EQ(c.in_list_b, whal_hw_version_in_list_b()) << std::hex << c.version;
    if (c.in_list) {
      EXPECT_FALSE(whal_hw_feature_enabled());
    }
  }
}

// Inside the RF window a busy answer is read again, at most five reads in
// all; elsewhere one read is all.
TEST_F(WhalMain, RfWindowReadsRetryWhileBusy) {
  const struct {
    uint32_t offset, busy_reads, expect;
    uint64_t reads;
  } cases[] = {
      {0x281000, 4, 0x5a5a, 5},
      {0x281004, 5, WHAL_REG_RF_BUSY, 5},
      {0x2bfffc, 1, 0x5a5a, 2},
      {0x2c0010, 3, WHAL_REG_RF_BUSY, 1},  // past the window
      {0x27fffc, 3, WHAL_REG_RF_BUSY, 1},  // before it
  };
  for (const auto& c : cases) {
    sim::hw::poke(win(c.offset), 0x5a5a);
    sim::hw::mac::rf_busy(c.offset, c.busy_reads);
    const uint64_t before = sim::hw::mac::rf_reads(c.offset);
    EXPECT_EQ(c.expect, whal_rd(c.offset)) << std::hex << c.offset;
    EXPECT_EQ(c.reads, sim::hw::mac::rf_reads(c.offset) - before) << std::hex << c.offset;
    sim::hw::mac::rf_busy(c.offset, c.busy_reads);
    EXPECT_EQ(c.expect, whal_reg_read_offset(c.offset)) << "out-of-line form " << std::hex << c.offset;
  }
}

// While access is refused every accessor yields its filler and nothing
// reaches the hardware.
TEST_F(WhalMain, RefusedAccessGivesFillersAndWritesNothing) {
  g_whal_mac_ctx[0].mac_regs = WIN_MAC0_BLOCK;
  const struct {
    const char* name;
    std::function<uint32_t()> run;
    uint32_t filler;
  } cases[] = {
      {"guarded read", [] { return whal_rd(0x211000); }, 0xdeadbeef},
      {"out-of-line read", [] { return whal_reg_read_offset(0x211000); }, 0xdeadbeef},
      {"power-manager state (15 bits)", [] { return whal_pmm_get_mac_state(&g_whal_mac_ctx[0]); }, 0x3eef},
      {"guarded write", [] { return whal_wr(0x211030, 1), 0u; }, 0},
      {"read-modify-write", [] { return whal_rmw(0x211030, 0, 1), 0u; }, 0},
      {"out-of-line write", [] { return whal_reg_write(0x211030, 1, WHAL_REG_KIND_PLAIN), 0u; }, 0},
      {"MSDU bank",
       [] {
         const whal_msdu_bank_cfg cfg = {12, 0x1122334455ull, 7, 9, 0};
         whal_config_msdu_bank(&g_whal_mac_ctx[0], &cfg);
         return g_whal_msdu_bank_shadow[0].valid;
       },
       1},
      {"pending interrupts",
       [] {
         uint32_t m = 0;
         whalGetPendingInterrupts(&g_whal_mac_ctx[0], &m);
         return m;
       },
       0},
      {"interrupt enable", [] { return whalEnableInterrupts(&g_whal_mac_ctx[0], 0xffffffff), 0u; }, 0},
      {"wake request", [] { return whal_css_set_wake_req(1), 0u; }, 0},
      {"WAPI key-id search", [] { return whalSetWapiKeyidSearch(&g_whal_mac_ctx[0], 2, 1), 0u; }, 0},
  };
  whal_intr_state_clear();
  sim::hw::set_access_log(true);
  for (const auto& c : cases) {
    g_blocked = 1;
    sim::hw::clear_log();
    EXPECT_EQ(c.filler, c.run()) << c.name;
    EXPECT_TRUE(sim::hw::writes().empty()) << c.name;
    g_blocked = 0;
  }
  // A getter of a 16-bit and of an 8-bit field of a refused read.
  g_blocked = 1;
  EXPECT_EQ(0xbeefu, whal_rd(0x211000) & 0xffff);
  EXPECT_EQ(239u, whal_rd(0x211000) & 0xff);
}

TEST_F(WhalMain, MsduBankProgramsItsSizeCodeAndShadow) {
  g_whal_mac_ctx[1].mac_regs = WHAL_MAC1_BLOCK;
  const uint32_t codes[][2] = {{4, 0}, {12, 8}, {16, 2}, {24, 9}};
  for (const auto& k : codes) {
    const whal_msdu_bank_cfg cfg = {(uint8_t)k[0], 0x1f00001000ull, 0xaaaa, 0x5555, 0};
    whal_config_msdu_bank(&g_whal_mac_ctx[1], &cfg);
    EXPECT_EQ(k[1], sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x10414))) << k[0];
    EXPECT_EQ(0x1000u, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x11088)));
    EXPECT_EQ(0x1fu, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x11090)));
    EXPECT_EQ(0xaaaau, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x11070)));
    EXPECT_EQ(0x5555u, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x11078)));
    EXPECT_EQ(1u, g_whal_msdu_bank_shadow[1].valid);
    EXPECT_EQ(k[0], g_whal_msdu_bank_shadow[1].cfg.kind);
  }
  for (uint8_t bad : {8, 20}) {
    const int before = sim::fatal_count();
    os_test::run_in_thread([bad] {
      const whal_msdu_bank_cfg cfg = {bad, 0, 0, 0, 0};
      whal_config_msdu_bank(&g_whal_mac_ctx[1], &cfg);
    });
    EXPECT_EQ(before + 1, sim::fatal_count()) << (int)bad;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("whal_config_msdu_bank"));
  }
}

}  // namespace
