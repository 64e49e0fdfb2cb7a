// RF companion chip drivers against the RF chip model: the variants'
// tables, the chip's identity and its caches, the efuse array, the
// configuration operations and the front-end antenna switch. Expected
// values are the chip's register map and rules as the drivers' design gives
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "rfa/rfa_api.h"
#include "rfa/rfa_internal.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

using namespace rfa_test;

// Opens register access, starts an empty access log and registers the guard, then removes the
// guard at the end. The chip drivers cache identity, part version and variant at the first query,
// so a test sets the model's identity and efuse bytes before its first driver call, and two chips
// need two tests.
class Rfa : public ::testing::Test {
 protected:
  // A test may end with g_blocked still set, as PartVersionBlockedReadsEfEf does, so the flag is
  // cleared before the guard is registered again.
  void SetUp() override {
    whal_reg_nowait = 1;  // no settle waits
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    hw::set_access_log(true);
    // Tests such as ReadByteBeyondTheArrayTouchesNoRegister compare accesses() with 0 without
    // clearing anything themselves, so the log has to be empty here.
    rf::clear_log();
  }
  void TearDown() override { whal_reg_pd_register(nullptr); }
};

// ---- tables ------------------------------------------------------------------------------

TEST_F(Rfa, SlotKindsPerVariant) {
  // Empty slots: 0x4007 config 12, 13 and 15, efuse 11 and 12.
  EXPECT_EQ(nullptr, rf_chip_config_ops_4007.clock_wake);
  EXPECT_EQ(nullptr, rf_chip_config_ops_4007.ieee_channel);
  EXPECT_EQ(nullptr, rf_chip_config_ops_4007.op15);
  EXPECT_EQ(nullptr, rf_chip_efuse_ops_4007.find_otp_cal_slot);
  EXPECT_EQ(nullptr, rf_chip_efuse_ops_4007.op12);
  // Present everywhere: identity, sub-band, settle time, temperature.
  for (const rf_chip_config_ops* t : {&rf_chip_config_ops_default, &rf_chip_config_ops_4007, &rf_chip_config_ops_4019}) {
    EXPECT_NE(nullptr, t->chip_id);
    EXPECT_NE(nullptr, t->chip_rev);
    EXPECT_NE(nullptr, t->op7);
    EXPECT_NE(nullptr, t->temp_sensor_code);
    EXPECT_EQ(5u, t->freq_index(5700)) << "the sub-band operation is shared";
  }
  // Constants and no-ops of 0x4007 and 0x4019: slot 3 returns 0, slots 8 and
  // 12 give back their argument, slot 9 does nothing.
  test_rf::set_identity({.chip_id = 0x4001, .efuse_cfg = 5});
  for (const rf_chip_config_ops* t : {&rf_chip_config_ops_4007, &rf_chip_config_ops_4019}) {
    // The model holds configuration word 5, so a 0 here is the slot's constant and not a value
    // read from the chip.
    EXPECT_EQ(0u, t->efuse_cfg());
    EXPECT_EQ(62u, t->board_cfg_wake(62));
    // Cleared in each round so that the check below sees the writes of restore_wake alone.
    rf::clear_log();
    t->restore_wake();
    EXPECT_TRUE(rf::writes().empty());
  }
  // Called on the 0x4019 table only, because this slot is null in the 0x4007 table.
  EXPECT_EQ(7u, rf_chip_config_ops_4019.clock_wake(7));
  EXPECT_EQ(0u, rf_chip_efuse_ops_4007.op9()) << "IsRev214Cfg1 is 0 on 0x4007";
  // The bin is 2 until classified, in all three variants; 0x4019's bin trims return 1.
  for (const rf_chip_bkp_ops* t : {&rf_chip_bkp_ops_default, &rf_chip_bkp_ops_4007, &rf_chip_bkp_ops_4019})
    EXPECT_EQ(2u, t->op1(0, 0));
  EXPECT_EQ(1u, rf_chip_bkp_ops_4019.op0(3, 0, 1, 0));
  // Front end: 0x4019 no-ops in both slots, 0x4007's pin configuration a no-op.
  rf::clear_log();
  // The three calls share one cleared log, so a write from any of them fails the check after them.
  rf_chip_fe_ops_4019.config(3, 1, 1, 1, 1, 1);
  rf_chip_fe_ops_4019.config_modal(3, 1, 1);
  rf_chip_fe_ops_4007.config(3, 1, 1, 1, 1, 1);
  EXPECT_TRUE(rf::writes().empty());
}

// ---- identity ----------------------------------------------------------------------------

TEST_F(Rfa, IdentityIsReadOnceAndCached) {
  // Both words carry a filled upper half: 0x12344001 must come back as 0x4001 and 0xABCD0300 as
  // 0x0300.
  rf::set_identity(0x12344001, 0xABCD0300);
  EXPECT_EQ(0x4001u, halphy_rfa_config_device_GetChipId()) << "low 16 bits";
  EXPECT_EQ(0x0300u, halphy_rfa_config_device_GetChipRev());
  // The model's identity changes after both values were read, so an answer that went back to the
  // chip would now be 0x4002 and 0x140.
  rf::set_identity(0x4002, 0x140);
  EXPECT_EQ(0x4001u, halphy_rfa_config_device_GetChipId()) << "cached";
  EXPECT_EQ(0x0300u, halphy_rfa_config_device_GetChipRev()) << "cached";
}

// A refused first read is stored like a good one: 0xBEEF becomes the chip id and stays so after
// access returns. Code that needs the real identity must therefore query it once while access is
// open.
TEST_F(Rfa, BlockedIdentityReadIsCachedToo) {
  rf::set_identity(0x4007, 0x5120);
  g_blocked = 1;
  EXPECT_EQ(0xBEEFu, halphy_rfa_config_device_GetChipId());
  EXPECT_EQ(0xBEEFu, halphy_rfa_config_device_GetChipRev());
  g_blocked = 0;
  EXPECT_EQ(0xBEEFu, halphy_rfa_config_device_GetChipId()) << "for the rest of the run";
  EXPECT_EQ(0xBEEFu, halphy_rfa_config_device_GetChipRev());
}

// The revision getter is called first here, yet its result already depends on the chip: 0x4001
// loses the upper half of the word, 0x4019 keeps all of 0x12345678.
TEST_F(Rfa, ChipRevOf4019IsTheFull32BitRevision) {
  rf::set_identity(0x4019, 0x12345678);
  EXPECT_EQ(0x12345678u, halphy_rfa_config_device_GetChipRev());
  EXPECT_EQ(0x4019u, rf_chip_config_ops_4019.chip_id());
  EXPECT_EQ(0x12345678u, rf_chip_config_ops_4019.chip_rev());
  uint32_t code = 0;
  halphy_rfa_efuse_device_DetectChipVariant(&code);
  EXPECT_EQ(0x12345678u, code) << "the variant code of 0x4019 is its revision";
  EXPECT_EQ(0u, halphy_rfa_config_device_ReadEfuseCfg()) << "no configuration word on 0x4019";
}

// The version is two efuse bytes with the low one first: byte 510 gives 0x34 and byte 511 gives
// 0x12, together 0x1234. Clearing both bytes afterwards shows that the second call does not read
// them.
TEST_F(Rfa, PartVersions) {
  rf::set_identity(0x4001, 0x300);
  rf::set_efuse(510, {0x34, 0x12});  // 0x280FF8 / 0x280FFC
  EXPECT_EQ(0x1234u, halphy_rfa_efuse_device_GetPartVersion());
  rf::set_efuse(510, {0, 0});
  EXPECT_EQ(0x1234u, halphy_rfa_efuse_device_GetPartVersion()) << "cached";
}
// On 0x4007 the pair sits at bytes 99 and 100, so 0x21 and 0x43 make 0x4321. The general function
// finds that pair by the chip id and agrees with the 0x4007 table's own entry.
TEST_F(Rfa, PartVersionOf4007AndBlocked) {
  rf::set_identity(0x4007, 0x5120);
  rf::set_efuse(99, {0x21, 0x43});  // 0x28098C / 0x280990
  EXPECT_EQ(0x4321u, halphy_rfa_efuse_device_GetPartVersion());
  EXPECT_EQ(0x4321u, rf_chip_efuse_ops_4007.op2());
}
// The chip id is fetched before access is refused; otherwise it would be cached as 0xBEEF and the
// test would no longer run as 0x4001. Each refused efuse byte reads 0xEF, and two of them make
// 0xEFEF.
TEST_F(Rfa, PartVersionBlockedReadsEfEf) {
  rf::set_identity(0x4001, 0x300);
  (void)halphy_rfa_config_device_GetChipId();
  g_blocked = 1;
  EXPECT_EQ(0xEFEFu, halphy_rfa_efuse_device_GetPartVersion());
}
TEST_F(Rfa, PartVersionOf4019WithoutARegisterRead) {
  rf::set_identity(0x4019, 0x100);
  (void)halphy_rfa_config_device_GetChipId();
  // Counted after the chip id query above, whose own register read would otherwise spoil the
  // comparison.
  const uint64_t before = rf::accesses();
  EXPECT_EQ(0x0105u, halphy_rfa_efuse_device_GetPartVersion());
  EXPECT_EQ(before, rf::accesses());
}

// Variant codes: {chip, revision, package (efuse byte 41), option bytes
// 38 and 10 (0x4007), configuration byte 396} -> code, or unchanged.
struct CodeCase {
  uint32_t chip, rev;
  uint8_t pkg, opt0, opt1, cfg;
  // False means the function must leave the caller's word as it was; code is then ignored.
  bool written;
  uint32_t code;
};
// A written code has the configuration byte in bits 16 and up and an adjusted revision below. On
// 0x4001, revision 0x214 with package 6 and byte 0x12 gives 0x120224, as 0x214 becomes 0x224.
// Revision 0x300 becomes 0x30A for package 0 and 0x30B for package 4, while 0x320 stays as it is.
// On 0x4007 the code is the plain revision, and the option bytes decide whether it is written:
// 0x112 accepts byte 10 but not byte 38, 0x116 the reverse.
const CodeCase kCodes[] = {
    {0x4001, 0x214, 6, 0, 0, 0x12, true, 0x120224},  {0x4001, 0x214, 4, 0, 0, 0, false, 0},
    {0x4001, 0x300, 4, 0, 0, 0x07, true, 0x07030B},  {0x4001, 0x300, 0, 0, 0, 0, true, 0x30A},
    {0x4001, 0x300, 2, 0, 0, 0, false, 0},           {0x4001, 0x310, 4, 0, 0, 0, true, 0x31B},
    {0x4001, 0x310, 0, 0, 0, 0, true, 0x31A},        {0x4001, 0x320, 9, 0, 0, 1, true, 0x010320},
    {0x4001, 0x4320, 9, 0, 0, 0, true, 0x4320},      {0x4001, 0x250, 4, 0, 0, 0, false, 0},
    {0x4002, 0x140, 4, 0, 0, 3, true, 0x030150},     {0x4002, 0x140, 0, 0, 0, 0, false, 0},
    {0x4002, 0x141, 4, 0, 0, 0, false, 0},           {0x4007, 0x5120, 0, 0, 0, 0, true, 0x5120},
    {0x4007, 0x5130, 0, 0, 0, 0, true, 0x5130},      {0x4007, 0x5120, 0, 0x80, 0, 0, false, 0},
    {0x4007, 0x4130, 0, 0, 0, 0, true, 0x4130},      {0x4007, 0x0120, 0, 0, 0, 0, true, 0x120},
    {0x4007, 0x0130, 0, 0, 0, 0, true, 0x130},       {0x4007, 0x0112, 0, 0, 0x80, 0, true, 0x112},
    {0x4007, 0x0112, 0, 0x80, 0, 0, false, 0},       {0x4007, 0x0116, 0, 0x80, 0, 0, true, 0x116},
    {0x4007, 0x0116, 0, 0, 0x80, 0, false, 0},       {0x4007, 0x0140, 0, 0, 0, 0, false, 0},
    {0xBEEF, 0x300, 4, 0, 0, 0, false, 0},
};
// Each row runs as a test of its own with the base fixture's setup. A loop inside one test would
// not do, since the first row's chip id and revision stay cached.
class RfaCode : public Rfa, public ::testing::WithParamInterface<CodeCase> {};
TEST_P(RfaCode, DetectChipVariant) {
  const CodeCase& c = GetParam();
  rf::set_identity(c.chip, c.rev);
  rf::set_efuse(41, c.pkg);
  rf::set_efuse(38, c.opt0);
  rf::set_efuse(10, c.opt1);
  rf::set_efuse(396, c.cfg);
  // No row expects 0xC0DE, so finding it afterwards proves that nothing was written, which a start
  // value of 0 would show less clearly.
  uint32_t code = 0xC0DE;
  halphy_rfa_efuse_device_DetectChipVariant(&code);
  EXPECT_EQ(c.written ? c.code : 0xC0DEu, code) << std::hex << c.chip << " rev " << c.rev;
}
INSTANTIATE_TEST_SUITE_P(Cases, RfaCode, ::testing::ValuesIn(kCodes));

// Small variant numbers: {chip, revision, efuse byte 41, option bytes} -> number.
struct VariantCase {
  uint32_t chip, rev;
  uint8_t b41, opt0, opt1;
  uint32_t variant;
};
// Byte 41 picks the number within a revision: on 0x4001, byte 2 gives 11 for 0x224, 0x320 and
// 0x4320, but 0 for 0x310. On 0x4007, bit 7 of the two option bytes decides: equal bits give 4,
// only byte 38 gives 5, only byte 10 gives 6. A combination without a number gives 0.
const VariantCase kVariants[] = {
    {0x4001, 0x224, 0, 0, 0, 1},   {0x4001, 0x224, 2, 0, 0, 11},  {0x4001, 0x300, 6, 0, 0, 7},
    {0x4001, 0x310, 0, 0, 0, 8},   {0x4001, 0x320, 0, 0, 0, 8},   {0x4001, 0x4320, 0, 0, 0, 8},
    {0x4001, 0x320, 2, 0, 0, 11},  {0x4001, 0x4320, 2, 0, 0, 11}, {0x4001, 0x300, 4, 0, 0, 9},
    {0x4001, 0x300, 0, 0, 0, 0},   {0x4001, 0x310, 2, 0, 0, 0},   {0x4002, 0x140, 0, 0, 0, 2},
    {0x4002, 0x140, 4, 0, 0, 10},  {0x4002, 0x140, 1, 0, 0, 3},   {0x4002, 0x140, 7, 0, 0, 0},
    {0x4003, 0x140, 0, 0, 0, 0},   {0x4007, 0x5120, 0, 0, 0, 4},  {0x4007, 0x5120, 0, 0x80, 0x80, 4},
    {0x4007, 0x5120, 0, 0x80, 0, 5}, {0x4007, 0x5120, 0, 0, 0x80, 6},
};
class RfaVariant : public Rfa, public ::testing::WithParamInterface<VariantCase> {};
TEST_P(RfaVariant, GetChipVariant) {
  const VariantCase& c = GetParam();
  rf::set_identity(c.chip, c.rev);
  rf::set_efuse(41, c.b41);
  rf::set_efuse(38, c.opt0);
  rf::set_efuse(10, c.opt1);
  // Only 0x4007 has its own lookup here; the other chips, including 0x4003 with its result of 0,
  // go through the default table.
  const rf_chip_efuse_ops& t = c.chip == 0x4007 ? rf_chip_efuse_ops_4007 : rf_chip_efuse_ops_default;
  EXPECT_EQ(c.variant, t.chip_variant()) << std::hex << c.chip << " rev " << c.rev << " byte41 " << (int)c.b41;
  // The bytes are changed so that a fresh lookup would differ. For 0x4007 with both option bytes
  // 0, the variant is 4; byte 10 now becomes 0x80, which would give 6. The result 0 is cached as
  // well: 0x4001 revision 0x300 with byte 41 at 0 stays 0, although the byte is now 6, which would
  // give 7.
  rf::set_efuse(41, c.b41 ^ 6);
  rf::set_efuse(10, c.opt1 ^ 0x80);
  EXPECT_EQ(c.variant, t.chip_variant()) << "cached";
}
INSTANTIATE_TEST_SUITE_P(Cases, RfaVariant, ::testing::ValuesIn(kVariants));

// 0xFFFFFFFF is kept out of the cache, unlike the result 0 of other revisions, so a later call can
// still find the number once byte 41 reads 2.
TEST_F(Rfa, UnknownVariantOfRevision224IsNotCached) {
  rf::set_identity(0x4001, 0x224);
  rf::set_efuse(41, 1);
  EXPECT_EQ(0xFFFFFFFFu, halphy_rfa_efuse_device_GetChipVariant());
  rf::set_efuse(41, 2);
  EXPECT_EQ(11u, halphy_rfa_efuse_device_GetChipVariant()) << "the efuse is read again";
}

// The revision comes from the identity cache, but byte 396 is read at each call, so the answer
// follows the byte from 1 to 2 within one test.
TEST_F(Rfa, IsRev214Cfg1) {
  rf::set_identity(0x4001, 0x214);
  rf::set_efuse(396, 1);
  EXPECT_EQ(1u, halphy_rfa_efuse_device_IsRev214Cfg1());
  rf::set_efuse(396, 2);
  EXPECT_EQ(0u, halphy_rfa_efuse_device_IsRev214Cfg1());
}
// The byte would qualify; the neighbouring revision 0x215 alone turns the answer to 0.
TEST_F(Rfa, IsRev214Cfg1OnlyOnRevision214) {
  rf::set_identity(0x4001, 0x215);
  rf::set_efuse(396, 1);
  EXPECT_EQ(0u, halphy_rfa_efuse_device_IsRev214Cfg1());
}

// ---- efuse array -------------------------------------------------------------------------

TEST_F(Rfa, EfuseReadBounds) {
  // Larger than any count passed below, so even a wrongly accepted request of 257 bytes would stay
  // inside the buffer.
  uint8_t out[300];
  memset(out, 0xAA, sizeof out);
  const struct {
    uint32_t address, count, result;
  } cases[] = {
      {400, 200, 1},          // 400 + 200 > 512
      {0, 257, 1},            // above one call's 256
      {256, 256, 0},          {511, 1, 0},  {512, 1, 1}, {512, 0, 0},  // a count of 0 is 0
      {0xFFFFFFF0u, 32, 1},   // an address near 2^32 does not wrap
  };
  // A read passes when the count is at most 256 and address plus count is at most 512, so 256 +
  // 256 is the last full block and an empty read at 512 is still accepted. In 32 bits 0xFFFFFFF0 +
  // 32 is 0x10, which a check of the plain sum would let through.
  for (const auto& c : cases)
    EXPECT_EQ(c.result, halphy_rfa_efuse_device_Read(c.address, c.count, out)) << c.address << " " << c.count;
  // 0x4007: a 128-byte array, at most 128 per call.
  EXPECT_EQ(1u, rf_chip_efuse_ops_4007.read(400, 200, out));
  EXPECT_EQ(1u, rf_chip_efuse_ops_4007.read(0, 129, out));
  // The count is within one call's limit, but 100 + 29 = 129 ends one byte past the array.
  EXPECT_EQ(1u, rf_chip_efuse_ops_4007.read(100, 29, out));
  EXPECT_EQ(0u, rf_chip_efuse_ops_4007.read(0, 128, out));
}

// The result of Read reports bounds only. With access refused it is still 0, and the refusal shows
// only in the data, where each byte is 0xEF.
TEST_F(Rfa, EfuseReadGivesTheArrayBytesAndBlockedBytesReadEf) {
  rf::set_efuse(300, {1, 2, 3});
  uint8_t out[3] = {};
  ASSERT_EQ(0u, halphy_rfa_efuse_device_Read(300, 3, out));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), std::vector<uint8_t>(out, out + 3));
  g_blocked = 1;
  ASSERT_EQ(0u, halphy_rfa_efuse_device_Read(300, 3, out));
  EXPECT_EQ((std::vector<uint8_t>{0xEF, 0xEF, 0xEF}), std::vector<uint8_t>(out, out + 3));
}

TEST_F(Rfa, ReadByteBeyondTheArrayTouchesNoRegister) {
  EXPECT_EQ(0u, halphy_rfa_efuse_device_ReadByte(600));
  EXPECT_EQ(0u, halphy_rfa_efuse_device_ReadByte(512));
  EXPECT_EQ(0u, rf_chip_efuse_ops_4007.read_byte(128));
  // Checked before the valid reads below, which do access registers. The three calls above
  // returned 0 from the range check alone.
  EXPECT_EQ(0u, rf::accesses());
  rf::set_efuse(127, 9);
  EXPECT_EQ(9u, rf_chip_efuse_ops_4007.read_byte(127));
  rf::set_efuse(500, 8);
  EXPECT_EQ(8u, halphy_rfa_efuse_device_GetCfgByte()) << "byte 500";
  rf::set_efuse(98, 7);
  EXPECT_EQ(7u, rf_chip_efuse_ops_4007.cfg_byte()) << "byte 98 on 0x4007";
}

// Write returns 0 when all bytes read back as given, 1 for a range error and 2 for a mismatch. The
// order checked below matters because the array takes a byte only with both enables on and that
// byte's complement already in 0x28000C.
TEST_F(Rfa, EfuseWriteProgramsAndVerifies) {
  const uint8_t data[3] = {0x5A, 0x01, 0xF0};
  EXPECT_EQ(0u, halphy_rfa_efuse_device_Write(268, 3, data));
  EXPECT_EQ(0x5Au, rf::efuse(268));
  EXPECT_EQ(0x01u, rf::efuse(269));
  EXPECT_EQ(0xF0u, rf::efuse(270));
  // The sequence: both enables on (0x280034 then 0x280000), complement then
  // byte per byte, enables off in the other order.
  std::vector<uint32_t> order;
  // Keeps the two enables, the complement register and the array's window, which runs from
  // 0x280800 over 512 words of 4 bytes up to 0x281000. Other writes of the driver are not part of
  // the checked order.
  for (const rf::Write& w : rf::writes())
    if (w.offset == 0x280034 || w.offset == 0x280000 || w.offset == 0x28000C || (w.offset >= 0x280800 && w.offset < 0x281000))
      order.push_back(w.offset);
  const std::vector<uint32_t> want = {0x280034, 0x280000, 0x28000C, 0x280800 + 4 * 268, 0x28000C, 0x280800 + 4 * 269,
                                      0x28000C, 0x280800 + 4 * 270, 0x280000, 0x280034};
  EXPECT_EQ(want, order);
  // The complement is taken over all 32 bits: 0x5A is announced as 0xFFFFFFA5.
  EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFFFu - 0x5A, 0xFFFFFFFFu - 0x01, 0xFFFFFFFFu - 0xF0}),
            rf::writes_to(0x28000C));
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), rf::writes_to(0x280000));
}

TEST_F(Rfa, EfuseWriteThatDoesNotReadBackIsAMismatchAfterAllBytes) {
  // Programming can set bits but not clear them, so writing 0x01 over 0x81 reads back 0x81 and
  // counts as a mismatch. The second byte goes onto a blank cell and succeeds.
  rf::set_efuse(10, 0x81);  // a fuse that is already blown stays blown
  const uint8_t data[2] = {0x01, 0x22};
  EXPECT_EQ(2u, halphy_rfa_efuse_device_Write(10, 2, data));
  EXPECT_EQ(0x22u, rf::efuse(11)) << "the second byte was programmed all the same";
  EXPECT_EQ(2u, rf::efuse_programmed());
  EXPECT_EQ(1u, halphy_rfa_efuse_device_Write(400, 200, data));
  // 0xFFFFFFFF + 2 wraps to 1 in 32 bits and must still be refused. The 0x4007 call below fails
  // because 127 + 2 exceeds its 128 bytes.
  EXPECT_EQ(1u, halphy_rfa_efuse_device_Write(0xFFFFFFFFu, 2, data));
  EXPECT_EQ(1u, rf_chip_efuse_ops_4007.op1(127, 2, data));
  EXPECT_EQ(2u, rf::efuse_programmed()) << "bound errors touch no register";
}

// Checks the chip model's own protection, on which the write tests rest. Byte 5 starts at 0x10 and
// each attempt writes 0xFF, so one accepted write would show. Each step adds a part of the
// sequence and leaves another out.
TEST_F(Rfa, FirmwareWritesOutsideTheSequenceLeaveTheArray) {
  rf::set_efuse(5, 0x10);
  whal_reg_write(0x280800 + 4 * 5, 0xFF, WHAL_REG_KIND_PLAIN);
  EXPECT_EQ(0x10u, rf::efuse(5)) << "no enable";
  // One enable and the complement: still not the sequence.
  put(0x280034, 1);
  put(0x28000C, 0xFFFFFFFFu - 0xFF);
  whal_reg_write(0x280800 + 4 * 5, 0xFF, WHAL_REG_KIND_PLAIN);
  EXPECT_EQ(0x10u, rf::efuse(5));
  // Both enables are on now, so only the complement, 0 instead of 0xFFFFFF00, keeps the write out.
  put(0x280000, 1);
  put(0x28000C, 0);
  whal_reg_write(0x280800 + 4 * 5, 0xFF, WHAL_REG_KIND_PLAIN);
  EXPECT_EQ(0x10u, rf::efuse(5)) << "a wrong complement";
}

// ---- efuse cache and OTP calibration rows --------------------------------------------------

// The platform's efuse block: filled before after its first hand-out, the
// count of repeated hand-outs; the driver mode.
uint8_t g_block[512];
// At namespace scope because the callbacks that use them are lambdas without captures. SetUp
// resets both, since the count decides how the next hand-out is reported.
uint32_t g_handouts, g_mode;
std::vector<uint8_t> g_board;
// The lambda fetches the vector's data at each call, so a test can change board bytes after
// registration. The size matches the 10240 bytes SetUp assigns.
const rfa_up_ops kBoard = {[] { return static_cast<const uint8_t*>(g_board.data()); }, 10240, nullptr, nullptr, nullptr, nullptr, nullptr};

// Adds the platform's efuse block, a driver mode and board data to the base fixture, on chip
// 0x4001 revision 0x300. The block stays unused until a test calls load_image; before that the
// byte readers go to the array.
class RfaCache : public Rfa {
 protected:
  void SetUp() override {
    Rfa::SetUp();
    memset(g_block, 0, sizeof g_block);
    g_handouts = 0;
    g_mode = 0;
    cmnos_plat_ops& o = test_plat::registered();
    o.rf_data_block = [](void** addr, uint32_t* reads) -> uint32_t {
      *addr = g_block;
      // The first call reports a block not filled before, with 0 and a count of 0. The second call
      // returns 1 with count 1, the third 1 with count 2, and so on.
      if (g_handouts++ == 0) {
        *reads = 0;
        return 0;
      }
      *reads = g_handouts - 1;
      return 1;
    };
    o.driver_mode = [] { return (uint8_t)g_mode; };
    g_board.assign(10240, 0);
    halphy_rfa_up_register(&kBoard);
    rf::set_identity(0x4001, 0x300);
  }
  void TearDown() override {
    halphy_rfa_up_register(nullptr);
    Rfa::TearDown();
  }
  // Array and cache bytes of a row.
  static void row(uint32_t first, uint32_t n, uint8_t v) {
    // Changes the model's array only. A cache that is already loaded keeps its old bytes, so a
    // test fills its rows before load_image.
    for (uint32_t i = 0; i < n; ++i) rf::set_efuse(first + i, v);
  }
  // Adds up the reads of the 512 array words since the last hw::clear_log; one full load of the
  // cache gives 512.
  static uint32_t array_reads() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 512; ++b) n += (uint32_t)hw::read_count(hw::win(0x280800 + 4 * b));
    return n;
  }
};

// Here 1 means the byte was stored and 0 that it was not, the reverse of Read, where 0 is success.
// It fails without a loaded cache and for an index of 512 or more.
TEST_F(RfaCache, WriteCacheByteChangesReadByteButNotRead) {
  rf::set_efuse(300, 0x11);
  EXPECT_EQ(0u, halphy_rfa_efuse_device_WriteCacheByte(300, 0x22)) << "no cache yet";
  rf_chip_efuse_ops_default.load_image();
  EXPECT_EQ(0x11u, halphy_rfa_efuse_device_ReadByte(300));
  EXPECT_EQ(1u, halphy_rfa_efuse_device_WriteCacheByte(300, 0x22));
  EXPECT_EQ(0x22u, halphy_rfa_efuse_device_ReadByte(300));
  uint8_t b = 0;
  ASSERT_EQ(0u, halphy_rfa_efuse_device_Read(300, 1, &b));
  EXPECT_EQ(0x11u, b) << "Read goes to the array";
  EXPECT_EQ(0x11u, rf::efuse(300));
  EXPECT_EQ(0u, halphy_rfa_efuse_device_WriteCacheByte(512, 1));
  EXPECT_EQ(0u, halphy_rfa_efuse_device_WriteCacheByte(0xFFFFFFFFu, 1));
}

// Restarts: the block filled before is kept in driver mode 0 from the
// second restart on (count 2); read again on the first (count 1) and in driver mode 1.
TEST_F(RfaCache, RestartRules) {
  const struct {
    uint32_t mode;
    bool reread;
  } loads[] = {{0, true}, {0, true}, {0, false}, {1, true}, {0, false}};
  // Hand-outs 1 and 2 read the array, 3 keeps the block, 4 reads again because of mode 1, and 5
  // keeps it once more in mode 0.
  for (const auto& l : loads) {
    g_mode = l.mode;
    // The array byte moves on before each load, so a kept block is recognised by its older value:
    // after the third load the cache is one behind the array.
    rf::set_efuse(7, (uint8_t)(rf::efuse(7) + 1));
    // Resets the read counts so that array_reads() covers this load alone.
    hw::clear_log();
    rf_chip_efuse_ops_default.load_image();
    EXPECT_EQ(l.reread ? 512u : 0u, array_reads()) << "hand-out " << g_handouts << " mode " << l.mode;
    EXPECT_EQ(l.reread, halphy_rfa_efuse_device_ReadByte(7) == rf::efuse(7)) << "hand-out " << g_handouts;
  }
  EXPECT_TRUE(sim::diag_contains("Efuse Content Already Cached"));
}

TEST_F(RfaCache, MissingBlockIsLoggedAndReadersUseTheArray) {
  test_plat::registered().rf_data_block = nullptr;
  rf_chip_efuse_ops_default.load_image();
  EXPECT_TRUE(sim::diag_contains("Efuse Cache pointer not initialized"));
  // Set after the failed load, so the 3 read back can only come from the array.
  rf::set_efuse(9, 3);
  EXPECT_EQ(3u, halphy_rfa_efuse_device_ReadByte(9));
}

TEST_F(RfaCache, OtpVersionLetters) {
  // Byte 500 selects the source. At 6 the first letter is byte 497, from 7 on it is byte 496. The
  // second letter is the constant 0x41 up to 8; at 9 it is byte 499 plus 0x28, so 0x10 gives 0x38.
  const struct {
    uint8_t cfg;
    uint8_t a, b;
  } cases[] = {{6, 0x97, 0x41}, {7, 0x96, 0x41}, {8, 0x96, 0x41}, {9, 0x96, 0x10 + 0x28}};
  rf::set_efuse(496, {0x96, 0x97, 0x98, 0x10});
  for (const auto& c : cases) {
    rf::set_efuse(500, c.cfg);
    uint8_t a = 0, b = 0, e = 0;
    EXPECT_EQ(0u, halphy_rfa_efuse_device_GetOtpVersion(0, &a, &b, &e));
    EXPECT_EQ(c.a, a) << (int)c.cfg;
    EXPECT_EQ(c.b, b) << (int)c.cfg;
    EXPECT_EQ(0x45u, e);
  }
  // Preset to 0xAA so that the 0 expected below must have been written by the call.
  uint8_t a = 0xAA, b = 0, e = 0;
  (void)halphy_rfa_efuse_device_GetOtpVersion(0xFFFFFFF0u, &a, &b, &e);
  EXPECT_EQ(0u, a) << "an index beyond the array reads nothing";
  rf::set_efuse(95, 3);
  rf::set_efuse(97, 0x19);
  EXPECT_EQ(0u, dorvana_rfa_efuse_device_GetOtpVersion(5, &a, &b, &e));
  EXPECT_EQ(3u, a);
  EXPECT_EQ(0x19u + 0x28u, b);
}

// Rows 1 and 2 holding data, row 3 blank.
TEST_F(RfaCache, FindRowsByModeAndBoardFlag) {
  // The first argument of find_otp_cal_slot selects the band: 1 stands for the 8-byte 2.4 GHz rows
  // at 268, 292 and 316, 0 for the 16-byte 5 GHz rows at 276, 300 and 333. Mode 0 finds the newest
  // row with data, mode 1 a blank row to program. No cache is loaded, so changes to the array take
  // effect at once.
  row(268, 8, 0x12);
  row(292, 8, 0x34);
  row(276, 16, 0x12);
  row(300, 16, 0x34);
  for (uint8_t flags : {0, 2}) {
    // With rows 1 and 2 in use, row 3 is the only blank one left, and it counts only while bit 1
    // of this byte is set.
    g_board[10233] = flags;
    EXPECT_EQ(292u, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 0)) << "mode 0: row 2";
    EXPECT_EQ(300u, rf_chip_efuse_ops_default.find_otp_cal_slot(0, 0));
    EXPECT_EQ(flags ? 316u : 0xFFFFFFFFu, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 1)) << "mode 1: row 3 by bit 1";
    EXPECT_EQ(flags ? 333u : 0xFFFFFFFFu, rf_chip_efuse_ops_default.find_otp_cal_slot(0, 1));
    EXPECT_EQ(0xFFFFFFFFu, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 2)) << "other modes";
  }
  // Row 3 with data is loaded only with bit 1; all rows invalidated: none.
  row(316, 8, 0x56);
  g_board[10233] = 2;
  EXPECT_EQ(316u, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 0));
  g_board[10233] = 0;
  EXPECT_EQ(292u, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 0));
  // A row full of 0xFF counts as invalidated and is passed over, so the search ends without a row
  // instead of falling back to an older one.
  for (uint32_t r : {268u, 292u, 316u}) row(r, 8, 0xFF);
  EXPECT_EQ(0xFFFFFFFFu, rf_chip_efuse_ops_default.find_otp_cal_slot(1, 0));
}

TEST_F(RfaCache, InvalidateRows) {
  // Sets up kind 1 with only its 2.4 GHz row filled and kind 2 with both rows filled. For these
  // two kinds the result is 1 only when both rows held data.
  row(268, 8, 0x12);
  row(292, 8, 0x01);
  row(300, 16, 0x02);
  row(333, 16, 0x03);
  rf_chip_efuse_ops_default.load_image();
  // Kind 1: the 2.4 GHz row holds data, the 5 GHz row is blank: programmed, but 0.
  EXPECT_EQ(0u, rf_chip_efuse_ops_default.op12(1));
  EXPECT_EQ(0xFFu, rf::efuse(268));
  EXPECT_EQ(0xFFu, rf::efuse(275));
  // The blank 5 GHz row is left alone, so it can still take data later.
  EXPECT_EQ(0u, rf::efuse(276));
  EXPECT_EQ(0xFFu, halphy_rfa_efuse_device_ReadByte(275)) << "the cache too";
  // Kind 2: both rows hold data.
  EXPECT_EQ(1u, rf_chip_efuse_ops_default.op12(2));
  EXPECT_EQ(0xFFu, rf::efuse(315));
  EXPECT_EQ(1u, rf_chip_efuse_ops_default.op12(2)) << "already invalidated";
  // Kind 3 needs board byte 10233 bit 1; other kinds nothing.
  EXPECT_EQ(0u, rf_chip_efuse_ops_default.op12(3));
  EXPECT_EQ(0x03u, rf::efuse(333));
  g_board[10233] = 2;
  // Once the board bit allows it, kind 3 returns 1 here with data only in its row at 333.
  EXPECT_EQ(1u, rf_chip_efuse_ops_default.op12(3));
  EXPECT_EQ(0u, rf_chip_efuse_ops_default.op12(0));
  EXPECT_EQ(0u, rf_chip_efuse_ops_default.op12(4));
}

// Per-chain trims before a channel: 2.4 GHz with configuration byte above 7
// on 0x4001: the chains' efuse bytes; otherwise 0x7F, 0x7F.
TEST_F(RfaCache, PreChannelTrims) {
  // The channel is given as raw bytes, low byte first: 0x6C, 0x09 is 0x096C, which is 2412, and
  // 0x3C, 0x14 is 0x143C, which is 5180.
  const uint8_t two[16] = {0x6C, 0x09, 0x6C, 0x09};  // 2412 MHz: primary and segment 1
  const uint8_t five[16] = {0x3C, 0x14, 0x3C, 0x14};  // 5180 MHz
  // Two bytes per chain, low byte first, so chain 0 expects 0x2211 and chain 1 expects 0x4433.
  rf::set_efuse(0x1A5, {0x11, 0x22, 0x33, 0x44});
  rf::set_efuse(397, {0x1F, 0x1F});
  // These three bytes make trim B: 0xAB and 0xCD fill the low 16 bits and 0x03 adds only bit 16,
  // giving 0x1CDAB.
  rf::set_efuse(264, {0xAB, 0xCD, 0x03});
  const struct {
    uint8_t cfg;
    const uint8_t* chan;
    uint32_t c0, c1;
    bool ab;
  } cases[] = {{8, two, 0x2211, 0x4433, true}, {7, two, 0x7F7F, 0x7F7F, false}, {8, five, 0x7F7F, 0x7F7F, true}};
  // Trim B depends on the configuration byte alone: it is written at 8 on both bands and not at 7.
  // The chain trims need the 2.4 GHz band as well.
  for (const auto& c : cases) {
    rf::set_efuse(500, c.cfg);
    // Starting from all ones shows which bits are replaced: 0xCFF00000 is what remains above the
    // 16 trim bits, with bits 16 to 19 and 28 to 29 cleared.
    put(0x2A0034, 0xFFFFFFFF);
    put(0x2A8034, 0xFFFFFFFF);
    put(0x2A6124, 0);
    rf_chip_config_ops_default.pre_channel(reinterpret_cast<const halphy_channel*>(c.chan), 3, 0, 0);
    EXPECT_EQ(0xCFF00000u | c.c0, win(0x2A0034)) << (int)c.cfg;
    EXPECT_EQ(0xCFF00000u | c.c1, win(0x2A8034)) << (int)c.cfg;
    EXPECT_EQ(c.ab ? 0x1CDABu : 0u, win(0x2A6124)) << "trim B, the whole word";
  }
}

// ---- configuration operations ------------------------------------------------------------

TEST_F(Rfa, FiveGigahertzSubBands) {
  // The upper limit of each sub-band belongs to it, so the rows come in pairs: 5200 is still 1 and
  // 5201 is already 2.
  const struct {
    uint32_t mhz, sub;
  } cases[] = {{4900, 0}, {5000, 0}, {5001, 1}, {5200, 1}, {5201, 2}, {5345, 2}, {5346, 3}, {5490, 3},
               {5491, 4}, {5635, 4}, {5636, 5}, {5780, 5}, {5781, 6}, {5925, 6}};
  for (const auto& c : cases) EXPECT_EQ(c.sub, rf_chip_config_ops_default.freq_index(c.mhz)) << c.mhz;
}

TEST_F(Rfa, CrystalSettleTimeIsClampedTo100) {
  // Only the low 16 bits count: 0xFFFF0064 is 100 and raises no message, while 101 is cut to 100
  // and logged.
  const struct {
    uint32_t reg, ticks;
    bool logged;
  } cases[] = {{0, 0, false}, {100, 100, false}, {0xFFFF0064, 100, false}, {101, 100, true}, {0xFFFF, 100, true}};
  for (const auto& c : cases) {
    rf::set_xo_settle(c.reg);
    // Cleared for each value, or the message from 101 would still be found in a later round.
    sim::diag_clear();
    for (const rf_chip_config_ops* t : {&rf_chip_config_ops_default, &rf_chip_config_ops_4007})
      EXPECT_EQ(c.ticks, t->op7()) << c.reg;
    EXPECT_EQ(c.ticks, rf_chip_config_ops_4019.op7()) << c.reg;
    EXPECT_EQ(c.logged, sim::diag_contains("pember_rfa_config_device_GetXOSettleTime OUT OF BOUND XO SETTLE")) << c.reg;
  }
  g_blocked = 1;
  // The register holds a valid 5, so the 100 below shows that a refused read ends at the upper
  // limit and not at the stored value.
  rf::set_xo_settle(5);
  EXPECT_EQ(100u, rf_chip_config_ops_4019.op7()) << "no reading while access is refused";
}

TEST_F(Rfa, TopControlBit15PerVariant) {
  put(0x294000, 0xFFFFFFFF);
  rf_chip_config_ops_default.op5(1);
  EXPECT_EQ(0xFFFFu, win(0x294000)) << "bits 16-31 cleared";
  rf_chip_config_ops_default.op5(0);
  EXPECT_EQ(0x7FFFu, win(0x294000));
  put(0x294000, 0xFFFFFFFF);
  put(0x2940D0, 0xFFFFFFFF);
  rf_chip_config_ops_4007.op5(1);
  EXPECT_EQ(0xFFFDu, win(0x294000)) << "0x4007 also clears bit 1";
  EXPECT_EQ(0xDFFFFFFFu, win(0x2940D0)) << "and bit 29 of 0x2940D0";
  put(0x294040, 0xFFFFFFFF);
  rf_chip_config_ops_4019.op5(1);
  // 0x7783F is what the operation keeps, with bit 15 clear in it; the argument 1 then adds bit 15,
  // giving 0x7F83F.
  EXPECT_EQ(0x7783Fu | 0x8000u, win(0x294040));
}

TEST_F(Rfa, ChainControlBitAndRevisionFixup) {
  put(0x2A0000, 0xFFFF);
  put(0x2A8000, 0xFFFF);
  EXPECT_EQ(3u, rf_chip_config_ops_default.chains_on_off(3, 0));
  EXPECT_EQ(0u, win(0x2A0000));
  EXPECT_EQ(0u, win(0x2A8000));
  // The mask 2 addresses chain 1 only, and of the value 3 just bit 0 reaches the register.
  rf_chip_config_ops_default.chains_on_off(2, 3);
  EXPECT_EQ(1u, win(0x2A8000)) << "value & 1";
  rf_chip_config_ops_4019.chains_on_off(3, 1);
  EXPECT_EQ(1u, win(0x2A0004)) << "0x4019: chain 0 only, register 0x2A0004";
  rf::set_identity(0x4001, 0x300);
  rf_chip_config_ops_default.restore_wake();
  EXPECT_EQ(0x80010000u, win(0x294138));
}
// A test of its own because the chip id is cached: after the 0x4001 call above, a change of
// identity would go unnoticed.
TEST_F(Rfa, RevisionFixupOnlyOn4001) {
  rf::set_identity(0x4002, 0x140);
  rf_chip_config_ops_default.restore_wake();
  EXPECT_TRUE(rf::writes_to(0x294138).empty());
}

// ---- temperature sensors -----------------------------------------------------------------

TEST_F(Rfa, TemperatureChainOneOfTheCombinedReadingComesFromTheCache) {
  // Asking for chain 1 of mask 3 never measures; it returns what the last chain 0 call of mask 3
  // stored, or 0xFF before the first one. Callers must therefore ask for chain 0 first.
  EXPECT_EQ(0xFFu, rf_chip_config_ops_default.temp_sensor_code(3, 1)) << "nothing read yet";
  EXPECT_EQ(0u, rf::accesses());
  rf::set_temp_sensor(0, 0x42);
  rf::set_temp_sensor(1, 0x99, 2);
  EXPECT_EQ(0x42u, rf_chip_config_ops_default.temp_sensor_code(3, 0));
  const uint64_t after = rf::accesses();
  EXPECT_EQ(0x99u, rf_chip_config_ops_default.temp_sensor_code(3, 1)) << "cached by the combined reading";
  EXPECT_EQ(after, rf::accesses()) << "without measuring";
  // Control bit 14 set and status mode 1 after the reading.
  EXPECT_EQ(0x4000u, win(0x2A0020) & 0xE000);
  EXPECT_EQ(0x400u, win(0x2A8024) & 0xC00);
  // The start pulse: bit 16 cleared, set, cleared.
  std::vector<uint32_t> bit16;
  // Five writes reach this register, and bit 16 is up only in the middle one; the writes around it
  // change other bits and must leave the start bit down.
  for (uint32_t v : rf::writes_to(0x2A0020)) bit16.push_back(v >> 16 & 1);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0, 0}), bit16);
}

// The driver polls at most ten rounds. A sensor that is busy for 9 rounds answers in the tenth,
// one that is busy for 10 gives 255, the same as one that never gets ready.
TEST_F(Rfa, TemperatureSensorThatNeverBecomesReadyGives255) {
  rf::set_temp_sensor(1, 0x10, -1);
  EXPECT_EQ(255u, rf_chip_config_ops_default.temp_sensor_code(2, 1));
  rf::set_temp_sensor(1, 0x10, 9);
  EXPECT_EQ(0x10u, rf_chip_config_ops_default.temp_sensor_code(2, 1)) << "ready in the tenth round";
  rf::set_temp_sensor(1, 0x10, 10);
  EXPECT_EQ(255u, rf_chip_config_ops_default.temp_sensor_code(2, 1));
}

// A refused reading gives 0x77 and not the 255 of a timeout, so the two cases can be told apart.
TEST_F(Rfa, TemperatureWhileBlockedReads0x77AndOtherVariantsUseTheirRegisters) {
  g_blocked = 1;
  EXPECT_EQ(0x77u, rf_chip_config_ops_default.temp_sensor_code(1, 0));
  g_blocked = 0;
  rf::set_identity(0x4007, 0x5120);
  rf::set_temp_sensor(0, 0x31);
  EXPECT_EQ(0x31u, rf_chip_config_ops_4007.temp_sensor_code(1, 0));
  EXPECT_FALSE(rf::writes_to(0x2A001C).empty());
}
TEST_F(Rfa, TemperatureOf4019) {
  rf::set_identity(0x4019, 0x100);
  rf::set_temp_sensor(0, 0x44);
  EXPECT_EQ(0x44u, rf_chip_config_ops_4019.temp_sensor_code(1, 0));
  EXPECT_FALSE(rf::writes_to(0x2A0884).empty());
}

// ---- request pulse ---------------------------------------------------------------------------

uint32_t requests(uint32_t reg, uint32_t bit) {
  // Counts the writes in which the given bit is set, that is, how often the request was raised.
  uint32_t n = 0;
  for (uint32_t v : rf::writes_to(reg)) n += v >> bit & 1;
  return n;
}

TEST_F(Rfa, RequestPulseWithTheKeyBeforeEachWrite) {
  // Bits 8 to 15 are filled to show that they are dropped: of 0xAB12 only 0x12 survives in both
  // writes.
  put(0x294200, 0xAB12);
  rf_chip_config_ops_default.op15();
  EXPECT_EQ((std::vector<uint32_t>{0x20012, 0x12}), rf::writes_to(0x294200)) << "low byte kept, bit 17 up and down";
  EXPECT_EQ(2u, rf::writes_to(0x294208).size()) << "the key before each write";
  EXPECT_EQ(0u, win(0x294200) >> 17 & 1);
  // 0x4019: bits 8-9 on 0x294024, acknowledged by bit 9.
  put(0x294024, 0xFFFF);
  rf_chip_config_ops_4019.op15();
  // The two-bit field at bits 8 and 9 goes to 2 and then to 0, while the other bits of 0xFFFF
  // stay.
  EXPECT_EQ((std::vector<uint32_t>{0xFEFF, 0xFCFF}), rf::writes_to(0x294024));
  EXPECT_EQ(2u, rf::writes_to(0x294020).size());
}

TEST_F(Rfa, RequestPulseWaitsForTheAcknowledge) {
  rf::set_request_ack(3);
  // At least two writes raise bit 17 and one more must take it down again, so the log holds three
  // or more.
  rf_chip_config_ops_default.op15();
  EXPECT_LE(2u, requests(0x294200, 17)) << "the request written again until acknowledged";
  EXPECT_LT(2u, rf::writes_to(0x294200).size());
  EXPECT_EQ(0u, win(0x294200) >> 17 & 1);
}

// A busy register makes the operation return without a single write, so the request is dropped and
// not delayed.
TEST_F(Rfa, RequestRegisterReadingBusyIsNotTouched) {
  rf::set_busy(true);
  rf_chip_config_ops_default.op15();
  rf::set_busy(false);
  EXPECT_TRUE(rf::writes_to(0x294200).empty());
}

TEST_F(Rfa, RequestThatIsNeverAcknowledgedEndsAndIsLogged) {
  rf::set_request_ack(-1);
  sim::diag_clear();
  rf_chip_config_ops_default.op15();
  EXPECT_TRUE(sim::diag_contains("not acknowledged"));
  // The constant stands first, so this requires at most 1000 writes, repeated requests included.
  EXPECT_GE(1000u, rf::writes_to(0x294200).size()) << "the wait is bounded";
}

// ---- LDO save and restore ----------------------------------------------------------------

TEST_F(Rfa, RestoreWithoutASaveWritesTheInitialWords) {
  // Argument 0 saves and any other value restores, as the 7 in the next test shows. Without an
  // earlier save the restore still writes all four registers, from the driver's initial words.
  halphy_rfa_config_device_BackupRestoreLdoRegs(1);
  EXPECT_EQ(0u, win(0x294104));
  EXPECT_EQ(0x08080808u, win(0x2940D8));
  EXPECT_EQ(0x0808080Au, win(0x2940EC));
  EXPECT_EQ(0x0C000000u, win(0x294308));
  std::vector<uint32_t> order;
  for (const rf::Write& w : rf::writes()) order.push_back(w.offset);
  EXPECT_EQ((std::vector<uint32_t>{0x294104, 0x2940D8, 0x2940EC, 0x294308}), order);
}

TEST_F(Rfa, SaveClearsTheEnableBitsAndRestoreWritesThemBack) {
  put(0x294104, 0xFF);
  put(0x2940D8, 0x11);
  put(0x2940EC, 0x22);
  put(0x294308, 0xFF);
  halphy_rfa_config_device_BackupRestoreLdoRegs(0);
  // Wiped after the save, so the values checked below must come from the saved copies and not from
  // what the registers still held.
  for (uint32_t r : {0x294104u, 0x2940D8u, 0x2940ECu, 0x294308u}) put(r, 0);
  halphy_rfa_config_device_BackupRestoreLdoRegs(7);
  // The copy is stored with the enable bits already cleared, so a restore brings back the settings
  // but does not switch anything on: 0xFF returns as 0xFE here and as 0xC0 in 0x294308.
  EXPECT_EQ(0xFEu, win(0x294104)) << "bit 0 cleared";
  EXPECT_EQ(0x11u, win(0x2940D8));
  EXPECT_EQ(0x22u, win(0x2940EC));
  EXPECT_EQ(0xC0u, win(0x294308)) << "bits 0-5 cleared";
}

// ---- front end ---------------------------------------------------------------------------

TEST_F(Rfa, WlanAntennaSwitchSetsTheChainsGpoBits) {
  put(0x294078, 0xFFFFFFFF);
  put(0x29407C, 0xFFFFFFFF);
  put(0x294080, 0x1FF);
  halphy_rfa_fem_ctrl_device_EnableWlanAS(1, 0);
  EXPECT_EQ(0x1FDu, win(0x294080)) << "chain 0 (bit 1) cleared";
  // The field takes bits 6 and 7, so the value 2 leaves bit 6 clear and bit 7 set; bits 30 and 31
  // also come back as 0.
  EXPECT_EQ(0x3FFFFFBFu, win(0x294078)) << "XFEM_PIN_CFG_1 := 2";
  EXPECT_EQ(0x80FFFFFEu, win(0x29407C)) << "XFEM_PIN_CFG_5 := 2";
  put(0x294080, 0);
  // Chain 0 is bit 1 and chain 1 is bit 5, so mask 3 switched on gives 0x02 + 0x20 = 0x22.
  halphy_rfa_fem_ctrl_device_EnableWlanAS(3, 1);
  EXPECT_EQ(0x22u, win(0x294080));
  EXPECT_TRUE(sim::diag_contains("halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_GPO_CFG"));
}

// An empty mask does not return early: all three registers are still written once, the GPO
// register with its own value 0x20.
TEST_F(Rfa, WlanAntennaSwitchWithoutChainsStillWritesThePinFields) {
  put(0x294080, 0x20);
  halphy_rfa_fem_ctrl_device_EnableWlanAS(0, 1);
  EXPECT_EQ((std::vector<uint32_t>{0x20}), rf::writes_to(0x294080)) << "the unchanged GPO value";
  EXPECT_EQ(1u, rf::writes_to(0x294078).size());
  EXPECT_EQ(1u, rf::writes_to(0x29407C).size());
}

TEST_F(Rfa, AntennaSwitchLogReadsTheFourGroups) {
  // The level is lowered first so that the line checked below reaches the log.
  sim::diag_set_level(MSG_LEGACY_LOW);
  // Bits 0 and 1 hold the mode and bit 2 the output, so 0x6, binary 110, reads as mode 2 with
  // output 1.
  put(0x28144C, 0x6);  // RXD: mode 2, output 1
  put(0x281448, 0x1);  // TXD: mode 1, output 0
  sim::diag_clear();
  halphy_rfa_fem_ctrl_device_LogAntSwitchMode();
  EXPECT_TRUE(sim::diag_contains("ANT_SW:: RXD_MODE = 2, TXD_MODE = 1, RXD_OUT = 1, TXD_OUT = 0"));
  EXPECT_TRUE(rf::writes().empty());
}

}  // namespace
