// The PHY layer's crash dumps of the PHY, RF-control, DAC and RF-chip
// registers: their tables, buffers, fill patterns and marker words, against
// the PHY, bring-up and PMM models; and the routines the register-dump
// command shares with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/chip/kelvra_debug_reg_dump.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_phy.h"
#include "hw/sim_pmm.h"
#include "os/cmnos_assert.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

// Runs the PHY layer's register dumps on simulated hardware and compares what lands in their
// buffers with literal values and word positions. A test pokes known values into the register
// window, calls a dump directly or through the crash callbacks, then reads the buffer, where
// blocks are packed end to end whatever their register addresses. The fixture starts with phy 0
// reachable and phy 1 clocked off, and tests then change the clock, core or access state to
// provoke a marker word. DumpInit has to come before the PHY, RF-control and DAC dumps, while the
// RF-chip dump takes a buffer that the test supplies. Answering 0 here is what makes register
// access count as refused.
int blocked_access() { return 0; }
// Installed with whal_reg_pd_register to have register accesses refused, and taken off again with
// nullptr; left in place it would spoil the cases that follow.
constexpr whal_reg_pd_ops kBlocked = {blocked_access};

// Window offset of phy 0's registers. SetUp stores the same value in the PHY's handle, so pokes at
// kPhy0 plus an offset reach the registers the dump reads.
constexpr uint32_t kPhy0 = 0x300000;
// The tables cover 12598 words, but the buffer holds 50396 / 4 = 12599. The spare last word lets a
// test see that the dump stops at the end of its tables.
constexpr uint32_t kPhyWords = 12598, kPhyBufWords = 50396 / 4;

// Word counts per block row, as the tables list them.
constexpr uint32_t kPhyRows[18] = {16, 320, 674, 1968, 921, 382, 256, 577, 1965, 37, 382, 1217, 78, 407, 1195, 403, 1779, 21};
// One run of consecutive registers in the RF chip: base is relative to window offset 0x280000 and
// words is the run's length. A row is empty when words is 0, whatever its base.
struct Row {
  uint32_t base, words;
};
// Rows in dump order, 2163 words together. The two empty rows at the end belong to the firmware's
// table and are compared like the others.
const std::vector<Row> kRfaDefault = {
    {0x20000, 22}, {0x20400, 37}, {0x20800, 9},   {0x21000, 25}, {0x21200, 34},  {0x21800, 20}, {0x21a00, 41},
    {0x22000, 12}, {0x22040, 2},  {0x22080, 11},  {0x220c0, 8},  {0x22100, 4},   {0x22140, 16}, {0x22180, 11},
    {0x24000, 104}, {0x24c00, 1244}, {0x26000, 77}, {0x28000, 22}, {0x28400, 37}, {0x28800, 9}, {0x29000, 25},
    {0x29200, 34}, {0x29800, 20}, {0x29a00, 41},  {0x2a400, 12}, {0x2a440, 2},   {0x2a480, 11}, {0x2a4c0, 8},
    {0x2a500, 4},  {0x2a540, 14}, {0x2a580, 9},   {0x1000, 15},  {0x1400, 65},   {0x1800, 20},  {0x14000, 78},
    {0x14200, 3},  {0x14400, 21}, {0x14800, 36},  {0, 0},        {0, 0}};
// Rows in dump order, 1370 words together. The row at base 0x0000 with 13 words is a real block,
// so code that skips empty rows has to test the word count and not the base.
const std::vector<Row> kRfa4007 = {
    {0x20000, 15}, {0x20400, 53}, {0x20800, 9},  {0x21000, 24}, {0x21200, 33}, {0x21800, 22}, {0x21a00, 53},
    {0x24000, 58}, {0x24c00, 732}, {0x26000, 76}, {0x23c00, 2},  {0x1000, 25},  {0x1400, 39},  {0x1800, 19},
    {0x14000, 87}, {0x14200, 3},  {0x14400, 22}, {0x15c00, 4},  {0x16000, 15}, {0x16040, 2},  {0x160c0, 8},
    {0x16100, 5},  {0x16140, 14}, {0x16180, 11}, {0x1c00, 26},  {0x0000, 13},  {0, 0},        {0, 0}};

uint32_t sum(const std::vector<Row>& t) {
  uint32_t n = 0;
  for (const Row& r : t) n += r.words;
  return n;
}

// Common fixture. Derived fixtures override Chip(), which SetUp calls after the boot and before
// the PHY hooks are registered.
class DebugDump : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0); }
  // A failed boot ends SetUp at the ASSERT, and googletest then skips the test body but still runs
  // TearDown.
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    // Fatal asserts are recorded for sim::fatal_count() and sim::fatal_records() to report, which
    // the test of a missing buffer depends on.
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    Chip();
    // Both contexts get their ids before Awake passes them to whal_wmac_get_mac_ctxt.
    for (uint8_t m = 0; m < 2; ++m) g_whal_mac_ctx[m].mac_id = m;
    whal_halphy_ops_register();
    halphy_phy_list.phys[0].phy_regs = kPhy0;
    // The starting state has one reachable PHY; a test that needs another mix calls Awake again.
    Awake(0, true);
    Awake(1, false);
  }
  // Takes back the global settings a test may leave: the access callback, the hooks and both held
  // power-manager states. The RF-chip dump's buffer pointer is not among them, so tests that set
  // it clear it themselves.
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    halphy_whal_register(nullptr);
    hw::pmm::release(0);
    hw::pmm::release(1);
  }
  // Phy `p` reachable: core up and awake, its MAC's power manager awake, its
  // clock on; or its clock off.
  static void Awake(uint32_t p, bool on) {
    // This answer is not per PHY: Awake(p, false) raises the core too. A test that wants the core
    // in reset must therefore set WrapperUp after its call to Awake.
    hw::answer(hw::Answer::WrapperUp, true);
    hw::pmm::hold_state(p, 1);
    whal_wmac_get_mac_ctxt(&g_whal_mac_ctx[p])->state = 1;
    // Both clock bits share one status word, bit 3 for phy 0 and bit 11 for phy 1. The word is
    // read and changed in place so that switching one clock keeps the other: after Awake(0, true)
    // and Awake(1, false), bit 3 is still set.
    const uint32_t clk = p ? 1u << 11 : 1u << 3;
    const uint32_t v = peek(hw::mac::kPowerStatus);
    poke(hw::mac::kPowerStatus, on ? v | clk : v & ~clk);
  }
  static uint32_t peek(uint32_t off) { return hw::peek(hw::win(off)); }
  static void poke(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
  // Repeats a fill byte through a word, as in 0x5a giving 0x5a5a5a5a.
  static uint32_t fill(uint8_t b) { return b * 0x01010101u; }
};

// Checks block sizes as (end - first) / 4, since both are byte offsets and end lies just past the
// last register. The totals matter as much as the rows, because a block's place in the buffer is
// the sum of the sizes before it.
TEST_F(DebugDump, TablesHoldTheirRows) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < 18; ++i) {
    const halphy_debug_reg_block& b = halphy_debug_phy_blocks[i];
    EXPECT_EQ(kPhyRows[i], (b.end - b.first) / 4) << b.name;
    total += (b.end - b.first) / 4;
  }
  EXPECT_EQ(kPhyWords, total);
  EXPECT_STREQ("HALPHY_T0_RXB", halphy_debug_phy_blocks[0].name);
  EXPECT_EQ(0x60100u, halphy_debug_phy_blocks[17].base);
  // 88 + 88 + 41 = 217 words make the 868-byte RF-control buffer, and 28 + 28 = 56 words the
  // 224-byte DAC buffer, so these dumps fill their buffers to the last word.
  const uint32_t rfactrl[3] = {88, 88, 41}, dac[2] = {28, 28};
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(rfactrl[i], (halphy_debug_rfactrl_blocks[i].end - halphy_debug_rfactrl_blocks[i].first) / 4);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(dac[i], (halphy_debug_dac_blocks[i].end - halphy_debug_dac_blocks[i].first) / 4);
  EXPECT_EQ(0x2c4000u, halphy_debug_dac_blocks[1].base);
  const struct {
    const halphy_debug_reg_block* t;
    const std::vector<Row>& rows;
    uint32_t words;
  } rfa[] = {{halphy_debug_rfa_blocks, kRfaDefault, 2163}, {halphy_debug_rfa_blocks_4007, kRfa4007, 1370}};
  for (const auto& c : rfa) {
    // Checks the expected list itself first, so a slip in a row above is told apart from a wrong
    // firmware table.
    EXPECT_EQ(c.words, sum(c.rows));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.rows[i].base, c.t[i].base) << i;
      // RF-chip blocks start at their base, so end is simply the size in bytes: 1244 words at
      // 0x24c00 give an end of 4976.
      EXPECT_EQ(0u, c.t[i].first) << i;
      EXPECT_EQ(4 * c.rows[i].words, c.t[i].end) << i;
    }
  }
}

// Checks the first and last word of the four buffers for their fill pattern, then runs the
// initialisation again to see that the callbacks are not registered twice.
TEST_F(DebugDump, InitFillsTheBuffersAndRegistersFourCallbacksOnce) {
  halphy_debug_device_DumpInit();
  const struct {
    const uint32_t* buf;
    uint32_t bytes;
    uint8_t fill;
  } bufs[] = {{halphy_debug_phy_dump_buf, 50396, 0x5a},
              {halphy_debug_rsvd_dump_buf, 31140, 0x5b},
              {halphy_debug_rfactrl_dump_buf, 868, 0xfa},
              {halphy_debug_dac_dump_buf, 224, 0xda}};
  for (const auto& b : bufs) {
    ASSERT_NE(nullptr, b.buf);
    EXPECT_EQ(fill(b.fill), b.buf[0]);
    // The last word shows that the fill covers the full size: 31140 bytes put it at index 7784.
    EXPECT_EQ(fill(b.fill), b.buf[b.bytes / 4 - 1]);
  }
  halphy_debug_device_DumpInit();
  // The call returns how many callbacks it ran. A second registration by the repeated
  // initialisation would make it 8.
  EXPECT_EQ(4u, cmnos_misc_run_crash_cbs());
}

// Covers the three outcomes of a PHY dump: registers copied, PHY held in reset, and PHY not
// accessible. The two failures write different markers into word 0 and leave the rest of the
// buffer alone.
TEST_F(DebugDump, PhyDumpWritesItsBlocksOrAMarker) {
  halphy_debug_device_DumpInit();
  uint32_t* buf = halphy_debug_phy_dump_buf;
  // First word of the first block, first of TXTD (after 16 + 320 + 674
  // words), last of DEC.
  poke(kPhy0 + 0x0, 0x11111111);
  // 0x2504 opens the fourth block, so it lands at index 16 + 320 + 674 = 1010, far from where its
  // register offset would put it.
  poke(kPhy0 + 0x2504, 0x22222222);
  // The last block starts at 0x60100 and has 21 words, so its last register is 0x60100 + 20 * 4 =
  // 0x60150.
  poke(kPhy0 + 0x60150, 0x33333333);
  halphy_debug_device_phyA_dump();
  EXPECT_EQ(0x11111111u, buf[0]);
  EXPECT_EQ(0x22222222u, buf[1010]);
  EXPECT_EQ(0x33333333u, buf[kPhyWords - 1]);
  EXPECT_EQ(fill(0x5a), buf[kPhyBufWords - 1]) << "12598 words written, the last buffer word kept";

  // Held in reset: the marker, the rest as it was.
  const std::vector<uint32_t> fresh(kPhyBufWords, fill(0x5a));
  // Puts the fill pattern back, as otherwise the words of the successful dump would hide whether
  // the next one wrote past its marker.
  memcpy(buf, fresh.data(), 50396);
  // Bit 1 of this register is the hold bit that halphy_debug_device_GetPhyHoldBit reports.
  poke(kPhy0 + 0x46308, 1u << 1);
  sim::diag_clear();
  halphy_debug_device_phyA_dump();
  EXPECT_EQ(0xf0005a00u, buf[0]);
  EXPECT_EQ(fill(0x5a), buf[1]);
  EXPECT_EQ(fill(0x5a), buf[kPhyWords - 1]);
  EXPECT_TRUE(sim::diag_contains("PHYA:: PHY Core is in reset state. Accessing registers is NOT allowed"));
  // The hold is released so that the cases below differ from a working PHY in their own condition
  // alone.
  poke(kPhy0 + 0x46308, 0);

  // Powered down (clock off), core in reset, access refused: not accessible.
  const struct {
    const char* name;
    bool clock, core_up, blocked;
  } cases[] = {{"clock off", false, true, false}, {"core in reset", true, false, false}, {"refused", true, true, true}};
  for (const auto& c : cases) {
    // Wipes the previous marker, so a case passes only if its own dump writes one.
    buf[0] = 0;
    Awake(0, c.clock);
    // Has to follow Awake, which sets this answer to true.
    hw::answer(hw::Answer::WrapperUp, c.core_up);
    if (c.blocked) whal_reg_pd_register(&kBlocked);
    halphy_debug_device_phyA_dump();
    EXPECT_EQ(0xf005ba11u, buf[0]) << c.name;
    EXPECT_EQ(fill(0x5a), buf[1]) << c.name;
    whal_reg_pd_register(nullptr);
    Awake(0, true);
  }
}

// Dumps once with everything reachable, then twice with access impossible. Unlike the PHY dump,
// which uses one marker for both causes, these two dumps tell a core in reset from refused access.
TEST_F(DebugDump, RfControlAndDacDumpsByCoreState) {
  halphy_debug_device_DumpInit();
  uint32_t* rf = halphy_debug_rfactrl_dump_buf;
  uint32_t* dac = halphy_debug_dac_dump_buf;
  poke(0x2c0004, 0xa0);
  poke(0x2c1000, 0xa1);
  // Blocks are 0x1000 apart in the window but adjacent in the buffer: 0xa0 / 4 = 40 words into the
  // third block gives index 88 + 88 + 40 = 216.
  poke(0x2c20a0, 0xa2);  // last word of BBANA: 88 + 88 + 40
  poke(0x2c3000, 0xd1);
  // 0x6c / 4 = 27 words into the second block, after the first block's 28, gives index 55.
  poke(0x2c406c, 0xd2);  // last DAC2 word
  halphy_debug_device_wifi_APB_2_A_rfactrl_dump();
  halphy_debug_device_wlan_dac_reg_dump();
  EXPECT_EQ(0xa0u, rf[1]);
  EXPECT_EQ(0xa1u, rf[88]);
  EXPECT_EQ(0xa2u, rf[216]);
  EXPECT_EQ(0xd1u, dac[0]);
  EXPECT_EQ(0xd2u, dac[55]);

  // Core in reset: 0xdeadd00d; access refused: 0xdeadfa11; rest kept.
  const struct {
    const char* name;
    bool core_up, blocked;
    uint32_t marker;
  } cases[] = {{"core in reset", false, false, 0xdeadd00d}, {"access refused", true, true, 0xdeadfa11}};
  for (const auto& c : cases) {
    hw::answer(hw::Answer::WrapperUp, c.core_up);
    if (c.blocked) whal_reg_pd_register(&kBlocked);
    halphy_debug_device_wifi_APB_2_A_rfactrl_dump();
    halphy_debug_device_wlan_dac_reg_dump();
    EXPECT_EQ(c.marker, rf[0]) << c.name;
    EXPECT_EQ(c.marker, dac[0]) << c.name;
    // These values come from the successful dump above, so the failed dumps changed nothing beyond
    // word 0.
    EXPECT_EQ(0xa1u, rf[88]) << c.name;
    EXPECT_EQ(0xd2u, dac[55]) << c.name;
    whal_reg_pd_register(nullptr);
    hw::answer(hw::Answer::WrapperUp, true);
  }
}

// One RF-chip dump. sel picks the firmware's table and the expected rows alike, bytes is the
// buffer size, and phy0 and phy1 say which PHYs are awake.
struct RfDumpCase {
    const char* name;
    uint32_t chip;
    uint8_t sel;
    uint32_t bytes;
    bool phy0, phy1;
    uint32_t words;  // 0: buffer kept; ~0: marker
};
// One awake PHY of either number is enough to dump; with neither, the marker is written. Chip
// 0x4019 is left out even when both are awake, and gets no marker either. The buffers are larger
// than their tables: 8976 bytes are 2244 words for 2163, and 5720 bytes are 1430 for 1370.
const RfDumpCase kRfDumpCases[] = {
      {"default table", 0x4001, 0, 8976, true, false, 2163},
      {"0x4007 table", 0x4007, 1, 5720, true, false, 1370},
      {"phy 1 only", 0x4001, 0, 8976, false, true, 2163},
      {"neither phy", 0x4001, 0, 8976, false, false, ~0u},
      {"chip 0x4019", 0x4019, 0, 8976, true, true, 0},
};
// SetUp calls Chip(), so the parameter's chip is in place before the test body runs.
class DebugDumpRf : public DebugDump, public ::testing::WithParamInterface<RfDumpCase> {
  void Chip() override { test_rf::set_chip(GetParam().chip); }
};

TEST_P(DebugDumpRf, RfChipDumpByTableAndChip) {
  std::vector<uint8_t> buf;
  {
    const RfDumpCase& c = GetParam();
    buf.assign(c.bytes, 0xfa);
    // The dump writes through this global into a local vector, so the pointer is cleared at the
    // end of the test before the vector goes away.
    halphy_debug_rfa_dump_buf = buf.data();
    halphy_debug_rfa_dump_bytes = c.bytes;
    halphy_debug_rfa_dump_sel = c.sel;
    Awake(0, c.phy0);
    Awake(1, c.phy1);
    const std::vector<Row>& rows = c.sel ? kRfa4007 : kRfaDefault;
    // The first word of every block, and the last block's last word.
    for (uint32_t i = 0; i < rows.size(); ++i)
      if (rows[i].words) poke(0x280000 + rows[i].base, 0x1000 + i);
    halphy_debug_device_rfa_dump();
    const uint32_t* w = reinterpret_cast<const uint32_t*>(buf.data());
    // The whole buffer is compared, word 0 included, to show that not even a marker was written.
    if (c.words == 0) {
      EXPECT_EQ(std::vector<uint8_t>(c.bytes, 0xfa), buf) << c.name;
    } else if (c.words == ~0u) {
      EXPECT_EQ(0xf005ba11u, w[0]) << c.name;
      EXPECT_EQ(fill(0xfa), w[1]) << c.name;
    } else {
      // Running position of the current block in the packed buffer. In the default table the
      // second block starts at 22 and the third at 22 + 37 = 59.
      uint32_t at = 0;
      for (uint32_t i = 0; i < rows.size(); ++i) {
        // Empty rows take no room in the buffer and got no value above.
        if (!rows[i].words) continue;
        EXPECT_EQ(0x1000 + i, w[at]) << c.name << " block " << i;
        at += rows[i].words;
      }
      EXPECT_EQ(c.words, at);
      // The buffer has room past the table, so this index is valid and must still hold the fill.
      EXPECT_EQ(fill(0xfa), w[at]) << c.name << ": nothing after the table";
    }
  }
  halphy_debug_rfa_dump_buf = nullptr;
}
INSTANTIATE_TEST_SUITE_P(Cases, DebugDumpRf, ::testing::ValuesIn(kRfDumpCases));

// A dump without its buffer is a fatal assert; the crash callbacks leave
// the buffers holding the model's registers.
class DebugDump4001 : public DebugDump {
  void Chip() override { test_rf::set_chip(0x4001); }
};

TEST_F(DebugDump4001, CrashCallbacksFillTheBuffers) {
  // Must come before DumpInit, which provides this buffer. The dump runs in a thread of its own,
  // and the test then looks at the recorded fatal.
  ASSERT_TRUE(test_boot::run_in_thread([] { halphy_debug_device_phyA_dump(); }, "nobuf"));
  ASSERT_EQ(1, sim::fatal_count());
  // A result of 0 from rfind(text, 0) means the record starts with the text. The number at its end
  // is compared too, so it has to follow if the assert moves.
  EXPECT_EQ(0u, sim::fatal_records().back().fmt.rfind("Asserted in kelvra_debug_phy_reg_dump:halphy_debug_device_phyA_dump:267", 0))
      << sim::fatal_records().back().fmt;
  ASSERT_TRUE(test_boot::run_in_thread([] { halphy_debug_device_rfa_dump(); }, "nobuf"));
  EXPECT_EQ(2, sim::fatal_count()) << "the RF-chip dump without its buffer";

  halphy_debug_device_DumpInit();
  std::vector<uint8_t> rfa(8976, 0xfa);
  halphy_debug_rfa_dump_buf = rfa.data();
  halphy_debug_rfa_dump_bytes = 8976;
  // DumpInit leaves the RF-chip dump unregistered, so it is added by hand and makes the count
  // below 4 + 1 = 5.
  cmnos_misc_register_crash_cb(halphy_debug_device_rfa_dump);
  poke(kPhy0 + 0x100, 0x5eed0001);  // AGC, word 16
  poke(0x2c0000, 0x5eed0002);
  poke(0x2c3000, 0x5eed0003);
  // The first block of both RF-chip tables has base 0x20000, so 0x280000 + 0x20000 is word 0 of
  // the dump.
  poke(0x2a0000, 0x5eed0004);
  // The platform's crash handling runs the registered callbacks.
  EXPECT_EQ(5u, cmnos_misc_run_crash_cbs());
  EXPECT_EQ(0x5eed0001u, halphy_debug_phy_dump_buf[16]);
  EXPECT_EQ(0x5eed0002u, halphy_debug_rfactrl_dump_buf[0]);
  EXPECT_EQ(0x5eed0003u, halphy_debug_dac_dump_buf[0]);
  EXPECT_EQ(0x5eed0004u, reinterpret_cast<const uint32_t*>(rfa.data())[0]);
  halphy_debug_rfa_dump_buf = nullptr;
}

// Checks the small helpers on their own: the hold bit, the accessibility check and the word fill.
TEST_F(DebugDump, SharedRoutines) {
  const struct {
    uint32_t reg;
    bool blocked;
    uint32_t want;
  } hold[] = {{0, false, 0}, {2, false, 1}, {0xfffffffd, false, 0}, {0, true, 1}};
  for (const auto& c : hold) {
    poke(kPhy0 + 0x46308, c.reg);
    if (c.blocked) whal_reg_pd_register(&kBlocked);
    EXPECT_EQ(c.want, halphy_debug_device_GetPhyHoldBit()) << std::hex << c.reg << " " << c.blocked;
    whal_reg_pd_register(nullptr);
  }
  poke(kPhy0 + 0x46308, 0);
  EXPECT_EQ(1u, halphy_debug_device_IsPhy0Accessible());
  Awake(0, false);
  EXPECT_EQ(0u, halphy_debug_device_IsPhy0Accessible());

  uint32_t words[5] = {7, 7, 7, 7, 7};
  halphy_debug_device_FillWords(words, 0xabcd, 1);
  EXPECT_EQ(0xabcdu, words[0]);
  EXPECT_EQ(7u, words[1]);
  // The count is in words, not bytes: four are written and the fifth keeps its 7.
  halphy_debug_device_FillWords(words, 0x1234, 4);
  EXPECT_EQ((std::vector<uint32_t>{0x1234, 0x1234, 0x1234, 0x1234, 7}), std::vector<uint32_t>(words, words + 5));
}

// The group is a list and not a range, since 0x400a lies between members and is out. The low 16
// bits are ignored, as 0x400b1234 shows, while the upper half must match in full, so 0x4109 and
// 0x0009 fail.
TEST_F(DebugDump, SocDeviceGroupB) {
  const struct {
    uint32_t id, want;
  } cases[] = {{0x40090000, 1}, {0x400b1234, 1}, {0x400c0000, 1}, {0x400d0000, 1}, {0x400e0000, 1},
               {0x40670000, 1}, {0x40680000, 1}, {0x40690000, 1}, {0x400a0000, 0}, {0x40660000, 0},
               {0x406a0000, 0}, {0x41090000, 0}, {0x00090000, 0}, {0x40000009, 0}};
  for (const auto& c : cases) {
    // Set directly and changed between calls, which works because the function looks at the
    // version anew on each call.
    whal_hw_version = c.id;
    EXPECT_EQ(c.want, halphy_device_IsSocDevGroupB()) << std::hex << c.id;
  }
}

}  // namespace
