// The MAC configuration setters and their shadows, the IFS rows, the engine
// quiesce against the model's halt hand-shake, the reliable-multicast
// filter, the initial register values, and whalReset cold, warm and with
// register access refused: what each programs, in which order, and that a
// warm reset puts every register the setters programmed back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board_image.h"
#include "coex/whal/interim.h"
#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "halphy/cal/halphy_cal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_phy.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "tests/support/plat_ops_double.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal_fixture.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "tests/support/rf_chip.h"

namespace {

using sim::hw::win;
namespace mac = sim::hw::mac;

using whal_test::g_blocked;

struct Transient {
  uint32_t state, start, mac;
};
std::vector<Transient> g_transients;

constexpr uint32_t kMode2g = 3, kMode5g = 0;  // phy modes: 2.4 GHz (in 0x38aa), 5 GHz (in 0xc751)
constexpr uint32_t kBlockWords = 0x20000 / 4;

class WhalReset : public whal_test::WhalTest {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() {}
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    Chip();
    g_transients.clear();
    test_plat::registered().transient_state_req = [](uint32_t s, uint32_t st, uint32_t m) -> uint32_t {
      g_transients.push_back({s, st, m});
      return 1;
    };
    sim::hw::set_hw_version(0x40010000);  // two MACs
    halphy_test_phy_count = 2;  // both phys (test-only count)
    uint8_t addr[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), addr));
    g_transients.clear();
  }
  static whal_mac_ctx* m(uint32_t id = 0) { return &g_whal_mac_ctx[id]; }
  static uint32_t peek(uint32_t off, uint32_t id = 0) { return sim::hw::peek(win(m(id)->mac_regs + off)); }
  static void poke(uint32_t off, uint32_t v, uint32_t id = 0) { sim::hw::poke(win(m(id)->mac_regs + off), v); }
  static halphy_channel chan(uint16_t mhz, uint32_t mode, uint16_t flags = 0) {
    halphy_channel c{};
    c.mhz = mhz;
    c.phy_mode = mode;
    c.flags = flags;
    return c;
  }
  static uint32_t reset(uint32_t id, bool cold, uint32_t cause = 2, uint16_t mhz = 2412, uint32_t mode = kMode2g) {
    const halphy_channel c = chan(mhz, mode);
    return whalReset(m(id), &c, 0, cold ? 1 : 2, cause);
  }
  static std::vector<uint32_t> snapshot(uint32_t id = 0) {
    std::vector<uint32_t> w(kBlockWords);
    for (uint32_t i = 0; i < kBlockWords; ++i) w[i] = sim::hw::peek(win(m(id)->mac_regs + 4 * i));
    return w;
  }
  // Offsets whose word differs between two snapshots.
  static std::vector<uint32_t> diff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> d;
    for (uint32_t i = 0; i < kBlockWords; ++i)
      if (a[i] != b[i]) d.push_back(4 * i);
    return d;
  }
  // A configuration through every kind of setter the reset programs back.
  static void configure(uint32_t id) {
    whal_mac_ctx* x = m(id);
    const uint8_t own[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, bss[6] = {0x0a, 1, 2, 3, 4, 5},
                  sta[6] = {0x06, 9, 8, 7, 6, 5}, nan[6] = {0x50, 0x6f, 0x9a, 1, 0, 0};
    whalSetMacAddress(x, own);
    whalSetStaIdAddr(x, 0, sta);
    whalSetStaIdAddr(x, 2, own);
    whalSetBssidAndAid(x, 0, bss, 0x1fff);
    whalSetBssidAndAid(x, 1, bss, 7);
    whalSetBssSlotFlags(x, 0, 1, 1);
    whalSetBssSlotFlags(x, 1, 0, 1);
    whalSetNanRxFilter(x, nan);
    whalSetMacCfgWord(x, 5);
    whalSetMacMode(x, 2);
    whalSetQuietMode(id, x->mac_regs, 1);
    whalSetIfsLowByte(x, 0x44);
    whalArmPhyErrCounters(x, 0);
    whalSetMibCountersEnable(x, 1);
    whalSetRmcMode(x, 2);  // single mode
    whalSetRmcFilterAddrs(x, nullptr, bss);
    whalSetRmcFilterAddrs(x, nullptr, own);
    const whal_msdu_bank_cfg bank = {12, 0x123456780ull, 0x21, 0x43, 0};
    whal_config_msdu_bank(x, &bank);
    whalSetWapiKeyidSearch(x, 2, 1);
    // As the address-search attach does: the engines' words and the record.
    for (uint32_t off : {0x120c8u, 0x1b02cu}) whal_wr(x->mac_regs + off, 0x604);
    for (uint32_t off : {0x120ccu, 0x1b030u}) whal_wr(x->mac_regs + off, 1u << 21);
    whal_keycache_set_search_words(x, 0x604, 1u << 21);
    whalEnableInterrupts(x, (1u << 9) | (1u << 3));
    // Beacon and TSF state.
    const whal_bcn_timer_params bt = {0x100000, 1, 102400, 7, 5000, 1};  // far ahead of the TSF
    whalSetBeaconTimers(x, 1, &bt);
    whalConfigTsf(x, 1, 1);
    whalConfigTsf(x, 3, 2);
    whalConfigTsf(x, 4, 1);
    whalSetBmissThreshold(x, 0, 300, 1);
    whalConfigBeaconRssi(x, 0, 9, 0x21, 0x43);
    whalConfigBeaconRssi(x, 1, 9, 0x1234, 0x56);
    whalSetHwDtimTimer(x, 100, 3);
    whalSetSleepTimerParams(x, 2560, 5);
    whalSetBcnStatsCtrl(id, x->mac_regs, 1);
    for (uint32_t i = 0; i < 8; ++i) whalSetBcnStatsEntry(x, i, 160 * (i + 1), 5 * (i + 1));
    const uint32_t stats[2] = {3, 2};
    whalConfigBcnStats(x, stats);
    whalSetBeaconCfgReg(x, 3, 11);
    // Receive state: filters, classification and one enabled ring.
    whalSetRxFilter(x, 0x4a5);
    whalSetProbeRespFilter(x, 1, 9);
    whalSetMcastFilter(x, 0x12345678, 0x9abcdef0);
    whalConfigRxClassifyMode(x, 1, 1);
    void* ring_mem = cmnos_allocram_base(CMNOS_ARENA_GENERAL, 64);
    const uint8_t comps[] = {0, 2, WHAL_RX_COMP_FRAME, WHAL_RX_COMP_END};
    whalSetupRxRing(x, 1, ring_mem, 64, 32, 0, comps, 1, 0x3);
    whalEnableRxRing(x, 1);
    whalSetRxRingFwIndx(x, 1, 17);
    // Transmit state: a data queue with its properties and its command ring.
    const uint32_t q = whalAllocateTxQueue(x, WHAL_TXQ_TYPE_DATA);
    whal_txq props{};
    props.type = WHAL_TXQ_TYPE_DATA;
    props.aifsn = 3;
    props.cw_min = 15;
    props.cw_max = 1023;
    props.short_retry = 7;
    whalSetTxQueueProps(x, q, &props);
    whal_hwsch_setup_cmd_ring(x, q);
    EXPECT_EQ(1u, whal_hwsch_ring_active(x, q)) << "queue " << q;
  }
};

// ---- setters ---------------------------------------------------------------------

TEST_F(WhalReset, AddressSettersKeepTheirBitsAndRecordTheShadow) {
  const uint8_t a[6] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba};
  poke(0x111a8, 0xfff5ffff);  // bits 16-19 kept (except the mode bit), the rest cleared
  poke(0x12328, 0xffffffff);  // bit 31 kept
  whalSetStaIdAddr(m(), 0, a);
  whalSetStaIdAddr(m(), 1, a);
  whalSetStaIdAddr(m(), 4, a);  // no such slot: nothing
  EXPECT_EQ(0x76543210u, peek(0x111a4));
  EXPECT_EQ(0x50000u | 0xba98, peek(0x111a8));
  EXPECT_EQ(0x8000ba98u, peek(0x12328));
  EXPECT_EQ(0, memcmp(g_whal_reset_shadow[0].sta_addr[1], a, 6));
  // An AID of 0x1fff: bits 16-28 for slot 0, 17-29 for slots 1 to 3.
  whalSetBssidAndAid(m(), 0, a, 0x1fff);
  whalSetBssidAndAid(m(), 1, a, 0x1fff);
  EXPECT_EQ(0x1fffba98u, peek(0x111b0));
  EXPECT_EQ(0x3ffeba98u, peek(0x12004));
  // Slots 4 and 254 are no slots: nothing changes.
  const uint32_t s3lo = peek(0x12010), s3hi = peek(0x12014);
  whalSetBssidAndAid(m(), 4, a, 5);
  whalSetBssidAndAid(m(), 254, a, 5);
  EXPECT_EQ(s3lo, peek(0x12010));
  EXPECT_EQ(s3hi, peek(0x12014));
  whalSetBssidAndAid(m(), 255, a, 3);
  EXPECT_EQ(0xffffffffu, peek(0x12010));
  EXPECT_EQ(0xffffu, peek(0x12014));
  EXPECT_EQ(0xff, g_whal_reset_shadow[0].bssid[3][5]);
  EXPECT_EQ(0, g_whal_reset_shadow[0].aid[3]);
  // Slot flags: slot 0 bits 0 and 4, slot 1 bits 1 and 5, only the low byte written.
  poke(0x1205c, 0xff00);
  whalSetBssSlotFlags(m(), 0, 1, 1);
  whalSetBssSlotFlags(m(), 1, 1, 0);
  EXPECT_EQ(0x13u, peek(0x1205c));
  // Clearing takes only the slot's own bits; slots 2 and 3 rewrite the byte
  // unchanged but are recorded.
  whalSetBssSlotFlags(m(), 0, 0, 1);
  EXPECT_EQ(0x12u, peek(0x1205c));
  whalSetBssSlotFlags(m(), 1, 0, 1);
  EXPECT_EQ(0x30u, peek(0x1205c));
  whalSetBssSlotFlags(m(), 2, 1, 1);
  whalSetBssSlotFlags(m(), 3, 1, 0);
  EXPECT_EQ(0x30u, peek(0x1205c));
  EXPECT_EQ(1, g_whal_reset_shadow[0].slot_flag_a[2]);
  EXPECT_EQ(1, g_whal_reset_shadow[0].slot_flag_b[2]);
  EXPECT_EQ(1, g_whal_reset_shadow[0].slot_flag_a[3]);
  EXPECT_EQ(0, g_whal_reset_shadow[0].slot_flag_b[3]);
  EXPECT_EQ(0, g_whal_reset_shadow[0].slot_flag_a[1]);
  EXPECT_EQ(1, g_whal_reset_shadow[0].slot_flag_b[1]);
  // The MAC mode: bit 16 for mode 2, bits 0 to 19 kept otherwise.
  whalSetMacMode(m(), 2);
  EXPECT_EQ(0x5ba98u, peek(0x111a8));
  whalSetMacMode(m(), 6);
  EXPECT_EQ(0x4ba98u, peek(0x111a8));
  EXPECT_EQ(6u, g_whal_reset_shadow[0].mac_mode);
}

TEST_F(WhalReset, SettersWhileAccessIsRefusedRecordAndTheNextResetPrograms) {
  reset(0, true);
  const std::vector<uint32_t> before = snapshot();
  g_blocked = 1;
  const uint8_t a[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  whalSetMacAddress(m(), a);
  whalSetBssidAndAid(m(), 2, a, 9);
  whalSetMacCfgWord(m(), 3);
  whalSetQuietMode(0, m()->mac_regs, 1);
  whalSetBmissCountReg(m(), 5);
  EXPECT_TRUE(diff(before, snapshot()).empty()) << "nothing reaches the MAC";
  EXPECT_EQ(0, memcmp(g_whal_reset_shadow[0].mac_addr, a, 6));
  g_blocked = 0;
  reset(0, false);
  EXPECT_EQ(0xccbbaa02u, peek(0x12018));
  EXPECT_EQ(0xeeddu, peek(0x1201c));
  EXPECT_EQ(0xccbbaa02u, peek(0x12008));
  EXPECT_EQ(9u << 17 | 0xeedd, peek(0x1200c));
  EXPECT_EQ(3u, peek(0x1c000));
  EXPECT_EQ(0x20u, peek(0x16048) & 0x20);
}

TEST_F(WhalReset, IfsRowsByBandRateAndSlot) {
  struct Case {
    uint32_t mode;
    uint16_t flags;
    uint32_t short_slot;
    uint32_t sifs, slot, slots_m1, difs, eifs, timing, timeout, band;
  } cases[] = {
      {kMode5g, 0, 0, 16, 9, 17, 34, 44 + 32 + 18, 0x2d0a5060, 3100, 0},
      {kMode5g, 1, 0, 32, 13, 25, 58, 88 + 64 + 26, 0x1c146450, 6200, 0},
      {kMode5g, 2, 0, 64, 21, 41, 106, 172 + 128 + 42, 0x3828c8a0, 12400, 0},
      {kMode5g, 3, 0, 32, 13, 25, 58, 88 + 64 + 26, 0x1c146450, 6200, 0},  // half rate tested first
      {kMode2g, 0, 0, 10, 20, 19, 50, 304 + 20 + 40, 0xe0a5060, 3100, 0x2000000},
      {kMode2g, 0, 1, 10, 9, 17, 28, 304 + 20 + 18, 0xe0a5060, 3100, 0x2000000},
      {kMode2g, 1, 0, 20, 13, 25, 46, 608 + 40 + 26, 0x1c146450, 6200, 0x2000000},
      {kMode2g, 2, 0, 40, 21, 41, 82, 1216 + 80 + 42, 0x3828c8a0, 12400, 0x2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags << " short " << c.short_slot);
    g_whal_reset_shadow[0].short_slot = (uint8_t)c.short_slot;
    poke(0x1f534, 0xabcdef00);
    whalSetIfsTimings(m(), c.mode, c.flags);
    EXPECT_EQ(c.slot, peek(0x10040));
    EXPECT_EQ(c.slot | (c.sifs + c.slot) << 8, peek(0x1f420) & 0x1ffff);
    EXPECT_EQ(0xbcdef00u | c.slots_m1, peek(0x1f534)) << "bits 28-31 cleared, low byte slots - 1";
    EXPECT_EQ(c.eifs, peek(0x1f424));
    EXPECT_EQ(c.sifs * 120 - 48, peek(0x1f56c));
    EXPECT_EQ(c.timing, peek(0x16000));
    EXPECT_EQ(c.timeout, peek(0x10060));
    EXPECT_EQ(c.band, peek(0x12068) & 0x2000000);
    const uint32_t* ifs = g_whal_reset_shadow[0].ifs;
    EXPECT_EQ(c.slots_m1, ifs[WHAL_IFS_SLOTS_M1]);
    EXPECT_EQ(c.sifs + c.slot, ifs[WHAL_IFS_PIFS]);
    EXPECT_EQ(c.difs, ifs[WHAL_IFS_DIFS]);
    EXPECT_EQ(c.eifs, ifs[WHAL_IFS_ACK_TIMEOUT]);
  }
}

TEST_F(WhalReset, ShortSlotOnlyOnAChangeOnTwoPointFourGigahertz) {
  reset(0, true);  // ends with the short slot on (2.4 GHz)
  ASSERT_EQ(1, g_whal_reset_shadow[0].short_slot);
  ASSERT_EQ(9u, peek(0x10040));
  // The queues are free: a queue reset only clears its ring's control bit.
  poke(0x1f538, 0xabc00fff);
  whalSetShortSlotTime(m(), 1);
  EXPECT_EQ(0xabc00fffu, peek(0x1f538)) << "same value: nothing";
  whalSetShortSlotTime(m(), 0);
  EXPECT_EQ(20u, peek(0x10040));
  EXPECT_EQ(0xabc00000u, peek(0x1f538)) << "the 12 transmit queues reset";
  reset(0, false, 2, 5180, kMode5g);
  whalSetShortSlotTime(m(), 1);
  EXPECT_EQ(0, g_whal_reset_shadow[0].short_slot) << "5 GHz: nothing";
}

// Arming writes the two masks (32 and 0x2000) and, with restore, the saved
// counts first; disarming clears the masks; the shadow's armed flag follows.
TEST_F(WhalReset, PhyErrorCountersArmAndDisarm) {
  g_whal_reset_shadow[0].phy_err_count[0] = 0x1111;
  g_whal_reset_shadow[0].phy_err_count[1] = 0x2222;
  poke(0x1213c, 0xaa);
  poke(0x12148, 0xbb);
  whalArmPhyErrCounters(m(), 0);
  EXPECT_EQ(0xaau, peek(0x1213c)) << "no restore: the counts stay";
  EXPECT_EQ(0xbbu, peek(0x12148));
  EXPECT_EQ(32u, peek(0x12140));
  EXPECT_EQ(0x2000u, peek(0x1214c));
  EXPECT_EQ(1u, g_whal_reset_shadow[0].phy_err_armed);
  whalDisarmPhyErrCounters(m());
  EXPECT_EQ(0u, peek(0x12140));
  EXPECT_EQ(0u, peek(0x1214c));
  EXPECT_EQ(0u, g_whal_reset_shadow[0].phy_err_armed);
  EXPECT_EQ(0xaau, peek(0x1213c)) << "disarming leaves the counts";
  whalArmPhyErrCounters(m(), 1);
  EXPECT_EQ(0x1111u, peek(0x1213c));
  EXPECT_EQ(0x2222u, peek(0x12148));
  EXPECT_EQ(1u, g_whal_reset_shadow[0].phy_err_armed);
  EXPECT_EQ(0u, g_whal_reset_shadow[1].phy_err_armed) << "MAC 1's shadow untouched";
}

// The receive-ring snapshot's register words: each register with a value of
// its own (all bits above its mask set), in order, masked as listed.
TEST_F(WhalReset, SnapshotsCopyTheirRegistersInOrderMasked) {
  const struct {
    uint32_t off, mask;
  } dma[18] = {{0x111a4, 0xffffffff}, {0x111a8, 0xfffff},    {0x12324, 0xffffffff}, {0x12328, 0x8000ffff},
               {0x1232c, 0xffffffff}, {0x12330, 0x8000ffff}, {0x12334, 0xffffffff}, {0x12338, 0x8000ffff},
               {0x111ac, 0xffffffff}, {0x111b0, 0x1fffffff}, {0x12000, 0xffffffff}, {0x12004, 0x3ffeffff},
               {0x12008, 0xffffffff}, {0x1200c, 0x3ffeffff}, {0x12010, 0xffffffff}, {0x12014, 0x3ffeffff},
               {0x12018, 0xffffffff}, {0x1201c, 0xffff}};
  for (uint32_t i = 0; i < 18; ++i) poke(dma[i].off, (0xfff00000u | i << 8 | i) | ~dma[i].mask);
  uint32_t out[18];
  memset(out, 0xee, sizeof out);
  whalSnapshotRxDmaRegs(m()->mac_regs, out);
  for (uint32_t i = 0; i < 18; ++i)
    EXPECT_EQ(((0xfff00000u | i << 8 | i) | ~dma[i].mask) & dma[i].mask, out[i]) << "D" << i;

  const struct {
    uint32_t off, mask;
  } mib[7] = {{0x160b4, 0xff}, {0x160bc, 0xff}, {0x160c0, 0xff}, {0x16000, 0xffffffff},
              {0x160c4, 0xffffffff}, {0x160c8, 0xffffffff}, {0x160cc, 0xffffffff}};
  for (uint32_t i = 0; i < 7; ++i) poke(mib[i].off, 0xabcd0010u + i);
  uint32_t words[WHAL_MIB_SNAPSHOT_WORDS];
  memset(words, 0xee, sizeof words);
  whalSnapshotMibRegs(m()->mac_regs, words);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ((0xabcd0010u + i) & mib[i].mask, words[i]) << "M" << i;
  // Refused reads: the filler, masked.
  g_blocked = 1;
  whalSnapshotRxDmaRegs(m()->mac_regs, out);
  whalSnapshotMibRegs(m()->mac_regs, words);
  g_blocked = 0;
  EXPECT_EQ(0xdeadbeefu, out[0]);
  EXPECT_EQ(0xdeadbeefu & 0xfffff, out[1]);
  EXPECT_EQ(0xbeefu, out[17]);
  EXPECT_EQ(239u, words[0]);
  EXPECT_EQ(0xdeadbeefu, words[3]);
}

TEST_F(WhalReset, CountersAndTheirRefusedReads) {
  whalSetBmissCountReg(m(), 65535);
  EXPECT_EQ(0u, peek(0x120f4));
  whalSetBmissCountReg(m(), 65534);
  EXPECT_EQ(65534u, whalGetBmissCountReg(m()->mac_regs));
  poke(0x160a4, 0x1ff);
  poke(0x120f0, 0x12345);
  whalUpdateMibStats(m());
  EXPECT_EQ(0xffu, g_whal_reset_shadow[0].stats[0]);
  EXPECT_EQ(0x2345u, g_whal_reset_shadow[0].stats[3]);
  EXPECT_EQ(0u, peek(0x160a4)) << "cleared after reading";
  g_blocked = 1;
  whalUpdateMibStats(m());
  EXPECT_EQ(239u, g_whal_reset_shadow[0].stats[0]);
  EXPECT_EQ(0xbeefu, g_whal_reset_shadow[0].stats[4]);
  EXPECT_EQ(0xbeefu, whalGetBmissCountReg(m()->mac_regs));
  g_blocked = 0;
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  poke(0x11208, 0x9);
  whalSetMibCountersEnable(m(), 1);
  EXPECT_EQ((std::vector<uint32_t>{0xd, 0x9, 0x9}), sim::hw::writes_to(win(m()->mac_regs + 0x11208)));
  whalSetMibCountersEnable(m(), 0);
  EXPECT_EQ(0xfu, peek(0x11208));
}

// The watchdog's two counts by band (CTRL_1: 16-bit count at bit 16 and its
// enable bit 1, 14-bit count at bit 2 and its enable bit 0); disarming
// clears both enables.
TEST_F(WhalReset, BasebandWatchdogParametersByBand) {
  const uint64_t ctrl1 = sim::hw::win(sim::hw::phy::kBlock + sim::hw::phy::kWdogCtrl1);
  struct Case {
    uint32_t mode, enable;
    uint32_t ctrl1;
  } cases[] = {
      {kMode2g, 1, 1000u << 16 | 110u << 2 | 3},
      {kMode5g, 1, 1000u << 16 | 28u << 2 | 3},
      {kMode5g, 0, 1000u << 16 | 28u << 2},
  };
  for (const Case& c : cases) {
    halphy_phy_state[0].cur_chan = chan(c.mode == kMode5g ? 5180 : 2412, c.mode);
    whalEnableBBWatchdog(m(), c.enable);
    EXPECT_EQ(c.ctrl1, sim::hw::peek(ctrl1)) << "mode " << c.mode << " enable " << c.enable;
    EXPECT_EQ(c.enable, g_whal_reset_shadow[0].bbwd_enable);
  }
  // The short parameters last until the next enable restores the defaults.
  whalSetBBWatchdogParams(0, 1);
  whalConfigBBWatchdog(m(), 0, 1);
  EXPECT_EQ(2u, sim::hw::peek(ctrl1) >> 2 & 0x3fff);
}

TEST_F(WhalReset, RxdmaHangPatterns) {
  struct Case {
    uint32_t dma, ole, tlv, s2, a, b, c, hung;
  } cases[] = {
      {0x44000815, 0xf8c7969, 0x40, 0, 1, 2, 0, 1},          // TLV ready in the stuck states
      {0x44000815, 0xf8c7969, 0x140, 0, 1, 2, 0, 0},         // TLV flag masked by bit 8
      {0x44000815, 0xf8c7969, 0x40, 0, 2, 2, 0, 0},          // a equals b
      {2u << 25, 0, 0, 1, 1, 2, 2, 1},                       // c equals b, status bit 0, state 2
      {3u << 25, 0, 0, 1, 1, 2, 2, 0},
  };
  for (const Case& c : cases) {
    poke(0x10908, c.dma);
    poke(0x1b058, c.ole);
    poke(0x11204, c.tlv);
    poke(0x11010, c.s2);
    EXPECT_EQ(c.hung, whalIsRxdmaHang(m()->mac_regs, c.a, c.b, c.c, 0)) << std::hex << c.dma << " " << c.tlv;
  }
}

// ---- quiesce -------------------------------------------------------------------

TEST_F(WhalReset, QuiesceHaltsTheEngineAndPulsesTheReceiveDisable) {
  sim::hw::set_access_log(true);
  const uint64_t halts = mac::halt_requests(0);
  for (uint32_t rx_disabled : {0u, 1u}) {
    SCOPED_TRACE(rx_disabled);
    m()->rx_disabled = rx_disabled;
    poke(0x1fc34, 0x55);
    poke(0x1f538, 0xabcd0000);
    poke(0x111b4, 0xff);
    sim::hw::clear_log();
    whal_mac_quiesce(m());
    EXPECT_EQ(1u, whal_mxi_halt_polls);
    EXPECT_EQ(0u, peek(0x1fc1c) & 1) << "halt released";
    EXPECT_EQ(0u, peek(0x1fc20) & 1);
    EXPECT_EQ(0x55u, peek(0x1fc34));
    EXPECT_EQ(0xabcdffffu, peek(0x1f538));
    EXPECT_EQ((std::vector<uint32_t>{0x1fff, 0}), sim::hw::writes_to(win(m()->mac_regs + 0x110ac)));
    const std::vector<uint32_t> rx = sim::hw::writes_to(win(m()->mac_regs + 0x111b4));
    const std::vector<uint32_t> want = rx_disabled ? std::vector<uint32_t>{0x1f} : std::vector<uint32_t>{0x1f, 0x17};
    EXPECT_EQ(want, rx);
  }
  EXPECT_EQ(halts + 2, mac::halt_requests(0));
  // MAC 1's pulses outside its block: 0x2f0828 bit 8 and 9 cleared then set.
  sim::hw::clear_log();
  sim::hw::poke(win(0x2f0828), 0xffffffff);
  sim::hw::poke(win(0x2f085c), 0xffffffff);
  whal_tx_engine_clear(m(1));
  EXPECT_EQ((std::vector<uint32_t>{0x3fffeff, 0x3fffcff, 0x3fffdff, 0x3ffffff}), sim::hw::writes_to(win(0x2f0828)));
  EXPECT_EQ((std::vector<uint32_t>{0x1bff, 0x1fff}), sim::hw::writes_to(win(0x2f085c)));
}

TEST_F(WhalReset, HaltNeverAcknowledgedIsLoggedAndTheClearGoesOn) {
  mac::withhold_halt_ack(0, true);
  poke(0x1fc34, 0x77);
  whal_tx_engine_clear(m());
  EXPECT_EQ(200u, whal_mxi_halt_polls);
  EXPECT_TRUE(sim::diag_contains("MXI halt-ack not complete"));
  EXPECT_EQ(0x77u, peek(0x1fc34));
  EXPECT_EQ(0u, peek(0x1fc1c) & 1);
}

// ---- reliable multicast ---------------------------------------------------------

TEST_F(WhalReset, RmcFilterFillsItsSlotsAndRefusesWhenFull) {
  uint8_t a[6] = {0x01, 0x00, 0x5e, 0, 0, 0};
  EXPECT_EQ(0u, whalSetRmcFilterAddrs(m(), nullptr, a)) << "off";
  whalSetRmcMode(m(), 4);  // single mode, with the flag carried into bit 5
  EXPECT_EQ(0x21u, peek(0x1227c) & 0x7f);
  for (uint32_t i = 0; i < 16; ++i) {
    a[5] = (uint8_t)i;
    EXPECT_EQ(1u, whalSetRmcFilterAddrs(m(), nullptr, a)) << i;
  }
  a[5] = 16;
  EXPECT_EQ(0u, whalSetRmcFilterAddrs(m(), nullptr, a)) << "17th";
  EXPECT_EQ(0xffff21u, peek(0x1227c));
  a[5] = 3;
  uint32_t idx = 0, next = 0, bit = 0;
  EXPECT_EQ(1u, whalFindRmcFilterAddr(0, a, &idx, &next, &bit));
  EXPECT_EQ(3u, idx);
  EXPECT_EQ(8u, bit);
  EXPECT_EQ(0x0300u | 0x5e << 16, peek(0x12280 + 8 * 3 + 4) | 0x5e << 16);
  whalUpdateRmcFilterAddr(m(), a);
  EXPECT_EQ(0u, whalIsRmcFilterAddr(0, a));
  EXPECT_EQ(0xfff721u, peek(0x1227c));
  EXPECT_EQ(0u, peek(0x12280 + 8 * 3));
  EXPECT_EQ(15u, g_whal_rmc_filter[0].count);
  // The next address takes the lowest free slot, the one just emptied.
  a[5] = 0x33;
  EXPECT_EQ(1u, whalSetRmcFilterAddrs(m(), nullptr, a));
  EXPECT_EQ(1u, whalFindRmcFilterAddr(0, a, &idx, &next, &bit));
  EXPECT_EQ(3u, idx);
  EXPECT_EQ(0x005e0001u, peek(0x12280 + 8 * 3));
  EXPECT_EQ(0x3300u, peek(0x12280 + 8 * 3 + 4));
  EXPECT_EQ(16u, g_whal_rmc_filter[0].count);
  EXPECT_EQ(0xffff21u, peek(0x1227c));
  a[5] = 0x34;
  EXPECT_EQ(0u, whalSetRmcFilterAddrs(m(), nullptr, a)) << "full again";
  // Pair mode: eight pairs, the mask in both bytes; the ninth refused.
  whal_rmcast_filters_clear(m());
  whalSetRmcMode(m(), 1);
  EXPECT_EQ(3u, peek(0x1227c) & 0x7f);
  EXPECT_EQ(0u, whalSetRmcFilterAddrs(m(), nullptr, a)) << "pair mode needs the first address";
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(1u, whalSetRmcFilterAddrs(m(), a, a)) << i;
  EXPECT_EQ(0u, whalSetRmcFilterAddrs(m(), a, a)) << "9th pair";
  EXPECT_EQ(0xffffu, peek(0x1227c) >> 8 & 0xffff);
  EXPECT_EQ(0u, whalIsRmcFilterAddr(0, a)) << "lookups are single-mode only";
}

// ---- initial values ----------------------------------------------------------------

TEST_F(WhalReset, InitialValuesRunTheElevenRecipesInOrder) {
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  whal_reset_prog_ini_values(WHAL_MAC1_BLOCK);
  // The first write of each group, in the reset's order (MAC 1's blocks).
  struct Range {
    uint32_t lo, hi;
  };
  const Range kGroups[] = {{0x1a000, 0x1b000}, {0x11000, 0x12000}, {0x1f400, 0x1fc00}, {0x10000, 0x10400},
                           {0x10400, 0x10800}, {0x1c400, 0x1c800}, {0x1f000, 0x1f400}, {0x16000, 0x17000},
                           {0x10800, 0x10c00}, {0x1fc00, 0x20000}};
  std::vector<uint32_t> groups;
  for (const sim::hw::Write& w : sim::hw::writes()) {
    const uint32_t off = (uint32_t)(w.addr - win(WHAL_MAC1_BLOCK));
    uint32_t g = 0;
    for (const Range& r : kGroups)
      if (off >= r.lo && off < r.hi) g = r.lo;
    if (groups.empty() || groups.back() != g) groups.push_back(g);
  }
  EXPECT_EQ((std::vector<uint32_t>{0x1a000, 0x11000, 0x1f400, 0x10000, 0x10400, 0x1c400, 0x1f000, 0x16000, 0x10800,
                                   0x1fc00, 0x1f400}),
            groups);
  EXPECT_EQ(0x2c3c2b00u, sim::hw::peek(win(0x23c444))) << "MAC 1's group 0x1c400 at 0x23c400";
  // Response-timing entries: ctl 3 on entry 30, 1 on 27 to 29; the columns.
  auto word = [](uint32_t e, uint32_t k) { return sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x16200 + 16 * e + 4 * k)); };
  for (uint32_t e : {27u, 28u, 29u}) EXPECT_EQ(1u, word(e, 0) >> 16 & 0xf) << e;
  EXPECT_EQ(3u, word(30, 0) >> 16 & 0xf);
  EXPECT_EQ(0x20331fbfu, word(30, 0));  // a 2, b 0, c 3, ctl 3
  EXPECT_EQ(0x31fbf0u, word(30, 1));
  EXPECT_EQ(60u | 80u << 16, word(30, 2));
  EXPECT_EQ(3u, word(30, 3));
  EXPECT_EQ(0x16031fbfu, word(6, 0));
  EXPECT_EQ(152u | 224u << 16, word(6, 2));
  EXPECT_EQ(0x50431fbfu, word(19, 0));
  EXPECT_EQ(3u * 0x41041, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x16110)));
  EXPECT_EQ(0x289207u, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x16120 + 4 * 16)));
  EXPECT_EQ(0x6f0ffffu, sim::hw::peek(win(WHAL_MAC1_BLOCK + 0x1f538)));
}

// The plain writes of the initial values, each register with the value its
// recipe gives (MAC 1's blocks).
TEST_F(WhalReset, InitialValuesWriteEachRegistersValue) {
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  whal_reset_prog_ini_values(WHAL_MAC1_BLOCK);
  std::map<uint32_t, uint32_t> last;
  for (const sim::hw::Write& w : sim::hw::writes()) last[(uint32_t)(w.addr - win(WHAL_MAC1_BLOCK))] = w.value;
  const std::pair<uint32_t, uint32_t> kWrites[] = {
      // group 0x1f400, first recipe, steps 4 to 6
      {0x1f774, 0x800000}, {0x1f520, 0xbbbbbbbb}, {0x1f524, 0xbbbbbbbb}, {0x1f508, 0x5bb}, {0x1f874, 0x28},
      {0x1f8c8, 0x7ff7ffff}, {0x1f8cc, 0xff}, {0x1f55c, 0xaaaaaaaa}, {0x1f560, 0xaaaaaaaa}, {0x1f564, 0xaaaaaaaa},
      {0x1f568, 0xaaaaaaaa}, {0x1f704, 0xffff}, {0x1f700, 0x400}, {0x1f8d8, 0x3e},
      // group 0x10000
      {0x10064, 0x156c}, {0x10110, 0xffff}, {0x10188, 1}, {0x10044, 0x64}, {0x10150, 0x400000},
      // group 0x10400
      {0x10404, 0x28}, {0x10464, 0}, {0x10420, 0}, {0x10424, 0xff}, {0x10408, 0x28}, {0x10484, 1}, {0x10450, 0xffff},
      // group 0x1c400
      {0x1c444, 0x2c3c2b00}, {0x1c448, 0x13170d33}, {0x1c400, 0}, {0x1c404, 0x2b}, {0x1c408, 0x3c}, {0x1c40c, 0x33},
      {0x1c410, 0x82c}, {0x1c414, 0x380d}, {0x1c418, 0x4017}, {0x1c41c, 0x3813},
      // group 0x1f000
      {0x1f008, 0xaa}, {0x1f00c, 0x3210}, {0x1f0a4, 0xffffffff}, {0x1f014, 0x1100019}, {0x1f058, 0xf0},
      // group 0x10800
      {0x108ec, 0xffffffff}, {0x108c0, 0x1000100}, {0x108c4, 0x1000100},
      // group 0x1fc00, step 2
      {0x1fc18, 0x7546}, {0x1fc74, 0x1100003f}, {0x1fc7c, 0x11000fc0}, {0x1fc84, 0x1103f000}, {0x1fc8c, 0x11fc0000},
      // group 0x16000, steps 5, 8 (first and last), 9 (first and last), 10, 11, 13, 17
      {0x16050, 0x40}, {0x160fc, 0x198}, {0x16608, 1}, {0x1606c, 0x1c}, {0x16188, 0x595513}, {0x161b0, 0x595513},
      {0x161f0, 0x699617}, {0x161fc, 0x699617}, {0x161d0, 0x79d71b}, {0x161d4, 0x8a181f}, {0x161d8, 0x9a5923},
      {0x161e0, 0xaa9a27}, {0x161e4, 0xbadb2b}, {0x161e8, 0xcb1c2f}, {0x16064, 0}, {0x1600c, 0x101018},
      {0x16068, 0xf0},
  };
  for (const auto& [off, value] : kWrites) {
    ASSERT_TRUE(last.count(off)) << std::hex << off << " not written";
    EXPECT_EQ(value, last[off]) << std::hex << off;
  }
}

// ---- the reset -----------------------------------------------------------------------

TEST_F(WhalReset, ColdResetRunsThePhyStepsInOrderAndBracketsWithTransients) {
  auto cal_passes = [] {
    uint32_t n = 0;
    for (const sim::DiagLine& l : sim::diag_lines()) n += l.text.rfind("CALDB Size", 0) == 0;
    return n;
  };
  const uint32_t cal_runs = cal_passes();
  const uint32_t begins = interim_coex_reset_notifies[0][1], mac1_begins = interim_coex_reset_notifies[1][1],
                 mac1_ends = interim_coex_reset_notifies[1][0];
  EXPECT_EQ(1u, reset(0, true, 1));
  // One calibration pass, the context idle after it.
  EXPECT_EQ(cal_runs + 1, cal_passes());
  EXPECT_EQ(11u, halphy_cal_calling_context);
  // The initial-value tables were enabled (window 0x2F0828 bits 8 and 9) and
  // the device channel set left the PHY active (PHY +0x46308 bit 0).
  EXPECT_EQ(3u, sim::hw::peek(win(0x2f0828)) >> 8 & 3);
  EXPECT_EQ(1u, sim::hw::peek(win(halphy_phy_list.phys[0].phy_regs + 0x46308)) & 1);
  // The baseband watchdog was configured twice (arm or disarm) on PHY 0.
  const auto lines = sim::diag_lines();
  EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const sim::DiagLine& l) {
              return l.text.rfind("Config BB WDog: phyId 0, Param ", 0) == 0;
            }));
  // The reset's own bracket is outermost; the calibration pass inside it
  // brackets each calibration with its own start and end.
  ASSERT_LE(2u, g_transients.size());
  EXPECT_EQ(7u, g_transients.front().state);
  EXPECT_EQ(1u, g_transients.front().start);
  EXPECT_EQ(255u, g_transients.front().mac);
  EXPECT_EQ(0u, g_transients.back().start);
  EXPECT_EQ(255u, g_transients.back().mac);
  int open = 0;
  for (size_t i = 1; i + 1 < g_transients.size(); ++i) {
    open += g_transients[i].start ? 1 : -1;
    EXPECT_LE(0, open) << "an end without its start at " << i;
  }
  EXPECT_EQ(0, open) << "every calibration's transient state ended";
  EXPECT_EQ(begins, interim_coex_reset_notifies[0][1]) << "the attach's reset tells coexistence nothing";
  EXPECT_EQ(1u, g_whal_reset_shadow[0].reset_count);
  EXPECT_EQ(2412, halphy_phy_state[0].cur_chan.mhz);
  // Another cause on MAC 1: the MAC's id, and coexistence told both ends.
  g_transients.clear();
  reset(1, false, 8);
  ASSERT_LE(2u, g_transients.size());
  EXPECT_EQ(1u, g_transients.front().mac);
  EXPECT_EQ(1u, g_transients.back().mac);
  EXPECT_EQ(mac1_begins + 1, interim_coex_reset_notifies[1][1]);
  EXPECT_EQ(mac1_ends + 1, interim_coex_reset_notifies[1][0]);
}

TEST_F(WhalReset, ColdResetProgramsTheFixedValuesAndForgetsTheMarkedShadows) {
  configure(0);
  reset(0, true);
  // The MSDU bank's four registers, no bank.
  EXPECT_EQ(0xffffu, peek(0x1107c));
  EXPECT_EQ(0xfffeu, peek(0x11074));
  EXPECT_EQ(0xfffdu, peek(0x11078));
  EXPECT_EQ(0xfffcu, peek(0x11070));
  EXPECT_EQ(0u, g_whal_msdu_bank_shadow[0].valid);
  // Forgotten: BSSIDs and AIDs, the configuration word, the MAC mode, the
  // slot flags, the interrupts, the beacon state, the filter.
  EXPECT_EQ(0u, peek(0x111ac));
  EXPECT_EQ(0u, peek(0x111b0));
  EXPECT_EQ(0u, peek(0x1c000));
  EXPECT_EQ(0u, peek(0x111a8) & 0x10000);
  EXPECT_EQ(0u, peek(0x1205c) & 0x33);
  EXPECT_EQ(0u, g_whal_intr_state[0].enabled);
  EXPECT_EQ(0u, g_whal_rmc_filter[0].mode);
  EXPECT_EQ(0u, g_whal_beacon_state[0].ctrl);
  EXPECT_EQ(0u, peek(0x1f858));
  // Kept: the own address and the station-id slots.
  EXPECT_EQ(0x33221102u, peek(0x12018));
  EXPECT_EQ(0x07080906u, peek(0x111a4));
  // Fixed settings of MAC 0.
  EXPECT_EQ(2u, peek(0x120d0));
  EXPECT_EQ(0x8110a030u, peek(0x12070));
  EXPECT_EQ(0x180u, peek(0x1045c));
  EXPECT_EQ(375u, peek(0x120b8));
  EXPECT_EQ(0x603cf0u, peek(0x1b000)) << "step 13's 0x603c30, low byte 0xf0 from the classification (step 29)";
  EXPECT_EQ(0xff800000u, peek(0x1fc08));
  EXPECT_EQ(0x3fffu, peek(0x1215c));
  EXPECT_EQ(0x604u, peek(0x120c8)) << "the search words are not forgotten";
  reset(1, true);
  EXPECT_EQ(0x280u, peek(0x1045c, 1));
  EXPECT_EQ(0x12u, peek(0x10458, 1));
}

TEST_F(WhalReset, WarmResetLeavesEveryProgrammedRegisterAsBefore) {
  for (uint32_t id : {0u, 1u}) {
    SCOPED_TRACE(id);
    reset(id, true, 1);
    configure(id);
    const std::vector<uint32_t> before = snapshot(id);
    reset(id, false);
    std::vector<uint32_t> d = diff(before, snapshot(id));
    // The cycle counter holds the value restored from its running count.
    std::erase(d, 0x11230u);
    EXPECT_TRUE(d.empty()) << "first difference at +0x" << std::hex << d[0] << ": 0x" << before[d[0] / 4]
                           << " -> 0x" << snapshot(id)[d[0] / 4];
    EXPECT_EQ(0x1fffu << 16 | 0x0504, peek(0x111b0, id));
    EXPECT_EQ(0x21u, peek(0x11070, id)) << "the MSDU bank again";
    EXPECT_EQ(1u << 6, peek(0x120dc, id) & 0xf0) << "the WAPI key-id search again";
  }
}

TEST_F(WhalReset, ResetWhileAccessIsRefusedWritesNothingAndKeepsTheShadows) {
  reset(0, true, 1);
  configure(0);
  const std::vector<uint32_t> before = snapshot();
  const uint32_t count = g_whal_reset_shadow[0].reset_count;
  g_blocked = 1;
  reset(0, false);
  EXPECT_TRUE(diff(before, snapshot()).empty());
  EXPECT_EQ(count + 1, g_whal_reset_shadow[0].reset_count);
  EXPECT_EQ(WHAL_BCN_PAIR_BLOCKED, g_whal_beacon_state[0].timers[0]) << "the timers saved as the filler";
  EXPECT_EQ(0xdeadbeefu, g_whal_reset_shadow[0].cycle_counts[0]);
  EXPECT_EQ(2u, g_whal_rmc_filter[0].mode);
  EXPECT_EQ(2u, g_whal_rmc_filter[0].count);
}

TEST_F(WhalReset, IfsOffsetIsClampedAndEachByteWraps) {
  struct Case {
    uint32_t mode;
    uint16_t flags;
    uint32_t want;  // the row's timing word with 63 added to each low byte
  } cases[] = {{kMode2g, 0, 0xe0a8f9f}, {kMode5g, 2, 0x382807df}};  // 0xc8 + 63 keeps its low 8 bits
  reset(0, true);
  for (const Case& c : cases) {
    g_whal_reset_shadow[0].ifs_offset = 100;
    const halphy_channel ch = chan(c.mode == kMode2g ? 2412 : 5180, c.mode, c.flags);
    whalReset(m(), &ch, 0, 2, 2);
    EXPECT_EQ(c.want, peek(0x16000)) << std::hex << c.want;
    EXPECT_EQ(63u, g_whal_reset_shadow[0].ifs_offset);
  }
}

// RF chip 0x4007 of variant 6: the variant that honours a board without 5 GHz.
class WhalReset2gOnly : public WhalReset {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4007, .variant = 6}); }
};

TEST_F(WhalReset, WithoutAChannelThePhysChannelIsKept) {
  // Without a channel the PHY's channel is kept and no frequency is checked.
  reset(0, true, 1, 5180, kMode5g);
  halphy_bdf_ctx.board_data[1040] = 2;
  EXPECT_EQ(1u, whalReset(m(), nullptr, 0, 2, 2));
  EXPECT_EQ(5180, halphy_phy_state[0].cur_chan.mhz);
  EXPECT_EQ(0u, sim::fatal_count());
}

// A board without 5 GHz on phy 0, on the RF chip variant that honours it.
TEST_F(WhalReset2gOnly, ChannelChecksAndACauseOfZeroAreFatal) {
  halphy_bdf_ctx.board_data[1040] = 2;
  struct Case {
    uint16_t mhz;
    uint32_t cause;
  } cases[] = {{5180, 2}, {2412, 0}};
  for (const Case& c : cases) {
    const int before = sim::fatal_count();
    os_test::run_in_thread([c] { reset(0, false, c.cause, c.mhz, kMode5g); });
    EXPECT_EQ(before + 1, sim::fatal_count()) << c.mhz;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("whal_reset:whalReset"));
  }
  EXPECT_TRUE(sim::diag_contains("FATAL ERROR. Frequency is not supported"));
}

}  // namespace
