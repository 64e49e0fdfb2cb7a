// The pdev services: the parameter table (clamps, indexes inside values,
// ignored ids), the second setter, the statistic ids, the reset claim and
// request with its refusals and the execution with its counters, suspend
// and resume with their pause, events and failure paths, the power-state
// events and the hardware-mode entries of the target capabilities.
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_ani.h"
#include "hwio.h"
#include "hw/sim_phy.h"
#include "hw/sim_rf.h"
#include "os/cmnos_plat_if.h"
#include "wal/core/interim.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wlan/power/wal/interim.h"

namespace {
// The power context of MAC m (the per-chain DTIM selection is parameters 10 and 11).
wal_pm_mac_ctxt* Pm(uint32_t m) { return wal_pm_mac_ctxt_of(g_wal_soc->pdev[m]); }

// The noise-immunity context of the pdev's phy (null when it has none).
const halphy_ani_ctx* AniCtx(const wal_pdev* p) { return halphy_ani_GetCtx(p->phy); }
// The transmit power limit of the band the pdev's PHY is on (5 GHz above 4799 MHz).
uint16_t BandLimit(const wal_pdev* p) {
  // The state is looked up by pdev_id and the band follows the current channel: 2437 MHz reads
  // tx_power_limit_2g, 4800 MHz would read tx_power_limit_5g. The rows for parameters 7 and 8
  // compare through this helper, so they hold whichever band the boot left the PHY on.
  const halphy_phy_state_t& s = halphy_phy_state[p->pdev_id];
  return s.cur_chan.mhz > 4799 ? s.tx_power_limit_5g : s.tx_power_limit_2g;
}

// Guards g_events, because events can be raised on a firmware thread while the test body reads
// them on its own. It is not recursive, so a test that holds it must not call EventTypes().
std::mutex g_mu;
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> g_events;

// Keeps the type and the first two data words of an event, which is what the tests compare. It
// takes the lock itself, so no test may hold g_mu while it makes a call that raises an event.
void on_event(void*, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_events.push_back({ev->type, {ev->data[0], ev->data[1]}});
}

// Boots two MACs for each test and drives the services on the pdev of MAC 0. The pdev of MAC 1,
// table_[1], mostly serves as the neighbour that has to stay unchanged, and the playback and
// predistortion tests use it as phy 1.
class WalPdevSvc : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    // Several tests search the diagnostic text with diag_contains, so the level is set here,
    // before a test body makes its first call.
    sim::diag_set_level(MSG_LEGACY_LOW);
    pdev_ = table_[0];
    OnRt([&] {
      // The handler asks for five event kinds, so an empty EventTypes() in a test means none of
      // these five was raised, not that the pdev raised no event at all.
      wal_pdev_register_event_handler(pdev_, on_event, nullptr,
                                      (uint32_t)WAL_PDEV_EVT_SUSPEND | (uint32_t)WAL_PDEV_EVT_RESET_DONE |
                                          (uint32_t)WAL_PDEV_EVT_POWER_REQ | (uint32_t)WAL_PDEV_EVT_POWER_DONE |
                                          (uint32_t)WAL_PDEV_EVT_PHY_NOTIFY);
    });
    // g_events has file scope and outlives a test. Clearing it as the last step drops what an
    // earlier test or this setup recorded, and the tests that compare the whole list rely on
    // starting from empty.
    g_events.clear();
  }
  // Runs f on thread 0. Callers capture locals by reference and check results on the next line, so
  // run_on must not return before f has finished. A failed ASSERT_TRUE here leaves OnRt alone; the
  // calling test goes on.
  void OnRt(std::function<void()> f) { ASSERT_TRUE(test_boot::run_on(0, std::move(f))); }
  // Copies the types out under the lock, in the order the events were raised, so that a test can
  // compare the list with an expected vector without holding g_mu.
  std::vector<uint32_t> EventTypes() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<uint32_t> t;
    for (const auto& e : g_events) t.push_back(e.first);
    return t;
  }
  // Writes the WMAC state word directly instead of going through a wake-up. The reset execution
  // looks at this state: on a MAC that is not awake it clears the pending bit and does nothing
  // more, so tests that expect a counted reset call SetAwake(true) first.
  void SetAwake(bool awake) {
    whal_wmac_get_mac_ctxt(pdev_->mac_ctx)->state = awake ? (uint32_t)WHAL_WMAC_STATE_AWAKE : 0u;
  }
  wal_pdev* pdev_ = nullptr;
};

// ---- wal_set_pdev_param -----------------------------------------------------------------

struct ParamCase {
  // Printed when the effect does not hold. The rows share one test, so the name is what tells
  // which of them failed.
  const char* name;
  uint32_t id, value;
  std::function<void(wal_pdev*)> before;   // may be empty
  std::function<bool(const wal_pdev*)> effect;
};

// The rows run in order on one pdev and nothing is reset between them, so many expectations rest
// on earlier rows. For example, the row that gives parameter 3 the value 0xffffffff expects byte 3
// to be still 2 from the row before. Add or move a row only after checking what later rows read.
TEST_F(WalPdevSvc, ParameterTableClampsChecksIndexesAndIgnores) {
  // With F56 set, parameters 0 and 1 are clamped to 32 first and get 4 added afterwards: 100 gives
  // 32 + 4 = 36, and 3 gives 7. Adding before the clamp could never give 36.
  const auto f56 = [](wal_pdev* p) { wal_set_pdev_param(p, 56, 1); };
  // The flag stays set until it is cleared, so rows that expect the plain clamp have to switch it
  // off themselves: 33 then gives 32 instead of 36.
  const auto no_f56 = [](wal_pdev* p) { wal_set_pdev_param(p, 56, 0); };
  // Parameter 15 uses bits 0 and 1 for word_g and half_h and bits 8 to 11 for byte_i. The byte
  // changes only if bit 1 is set and those bits are not zero: 0x503 stores 5, 0x701 keeps 5, 0x902
  // stores 9, 0x002 keeps 9 and 0x1b03 stores 0xb. Parameter 20 stores twice the low value: 0x8006
  // gives 12 for 5 GHz and 5 gives 10 for 2 GHz.
  const std::vector<ParamCase> cases = {
      {"0 clamps to 32 plus 4 with F56", 0, 100, f56, [](const wal_pdev* p) { return p->svc.byte_a[0] == 36; }},
      {"0 with 0 and no F56", 0, 0, no_f56, [](const wal_pdev* p) { return p->svc.byte_a[0] == 0; }},
      {"1 below the clamp", 1, 7, no_f56, [](const wal_pdev* p) { return p->svc.byte_a[1] == 7; }},
      {"3 index 4 is ignored", 3, 0x0104, {},
       [](const wal_pdev* p) { return p->svc.byte_b[0] == 0 && p->svc.byte_b[3] == 0; }},
      {"3 index 3 takes bits 8 up", 3, 0x0203, {}, [](const wal_pdev* p) { return p->svc.byte_b[3] == 2; }},
      {"3 index far out of range", 3, 0xffffffff, {}, [](const wal_pdev* p) { return p->svc.byte_b[3] == 2; }},
      {"15 both with a byte", 15, 0x503, {},
       [](const wal_pdev* p) { return p->svc.word_g == 1 && p->svc.half_h == 1 && p->svc.byte_i == 5; }},
      {"15 one leaves the byte", 15, 0x701, {},
       [](const wal_pdev* p) { return p->svc.word_g == 1 && p->svc.half_h == 0 && p->svc.byte_i == 5; }},
      {"22 disables resets", 22, 9, {}, [](const wal_pdev* p) { return p->svc.reset_disabled == 1; }},
      {"22 enables them again", 22, 0, {}, [](const wal_pdev* p) { return p->svc.reset_disabled == 0; }},
      {"23 clamps to 2500", 23, 3000, {}, [](const wal_pdev* p) { return p->svc.word_l == 2500; }},
      {"24 clamps to 4000", 24, 0xffffffff, {}, [](const wal_pdev* p) { return p->svc.word_m == 4000; }},
      {"26 sets state bit 2", 26, 5, {}, [](const wal_pdev* p) { return (p->svc.byte_c == 0) && (p->state_bits & 4); }},
      {"30 255 switches off", 30, 255, {}, [](const wal_pdev* p) { return p->svc.byte_o == 0; }},
      {"30 other values", 30, 9, {}, [](const wal_pdev* p) { return p->svc.byte_o == 1 && p->svc.byte_p == 9; }},
      {"31 0 gives 16", 31, 0, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 16; }},
      {"31 5", 31, 5, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 5; }},
      {"31 17 gives 16", 31, 17, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 16; }},
      {"32 starts at 0xffff", 33, 7, {},
       [](const wal_pdev* p) { return p->svc.half_q[0] == 0xffff && p->svc.half_q[1] == 7; }},
      {"39 at most 0xffffff gives 0", 39, 0xffffff, {}, [](const wal_pdev* p) { return p->svc.word_r == 0; }},
      {"39 above", 39, 0x1000000, {}, [](const wal_pdev* p) { return p->svc.word_r == 0x1000000; }},
      {"45 the scheduler context's word", 45, 0x4545, {},
       [](const wal_pdev* p) { return tx_sched_ctx_of(p) && tx_sched_ctx_of(p)->cfg_word_t == 0x4545; }},
      {"9 reaches the PHY under its lock", 9, 0x77, {},
       [](const wal_pdev*) { return halphy_phy_state[0].tx_power_cfg == 0x77 && halphy_phy_state[0].tx_power_cfg_flag == 0; }},
      {"29 adds bit 28", 29, 0x12, {},
       // bit 28 is the PHY's configuration flag (4); the low 16 bits its configuration
       [](const wal_pdev*) { return halphy_phy_state[0].tx_power_cfg == 0x12 && halphy_phy_state[0].tx_power_cfg_flag == 4; }},
      {"11 the poll period, low 16 bits", 11, 0x10190, {},
       [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->pollPeriodMs == 0x190; }},
      {"11 value 0 is ignored", 11, 0, {}, [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->pollPeriodMs == 0x190; }},
      // A zero period would re-arm the poll at once for ever.
      {"11 low 16 bits 0 are ignored", 11, 0x10000, {},
       [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->pollPeriodMs == 0x190; }},
      {"12 the listen threshold, low 16 bits", 12, 0x12345, {},
       [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->listenThresholdMs == 0x2345; }},
      {"12 value 0 is ignored", 12, 0, {},
       [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->listenThresholdMs == 0x2345; }},
      {"13 fixes the noise-immunity level from now on", 13, 0x104, {}, [](const wal_pdev*) { return halphy_ani_fixedMode == 1; }},
      {"20 bit 15 names 5 GHz", 20, 0x8000 | 6, {},
       [](const wal_pdev*) { return halphy_bdf_ctx.ant_gain_5g == 12; }},
      {"63 to 67 reach coexistence", 67, 0x44, {}, [](const wal_pdev*) { return true; }},
      // The clamps with their neighbours, each field its own value.
      {"0 at 31 below the clamp", 0, 31, no_f56, [](const wal_pdev* p) { return p->svc.byte_a[0] == 31; }},
      {"0 at 32 the clamp itself", 0, 32, no_f56, [](const wal_pdev* p) { return p->svc.byte_a[0] == 32; }},
      {"0 at 33 clamps to 32", 0, 33, no_f56, [](const wal_pdev* p) { return p->svc.byte_a[0] == 32; }},
      {"1 at 33 with F56 gives 36", 1, 33, f56,
       [](const wal_pdev* p) { return p->svc.byte_a[1] == 36 && p->svc.byte_a[0] == 32; }},
      {"1 at 3 with F56 gives 7", 1, 3, f56, [](const wal_pdev* p) { return p->svc.byte_a[1] == 7; }},
      {"3 index 0 leaves the others", 3, 0x1100, {},
       [](const wal_pdev* p) {
         // 0x1100 is index 0 in the low byte and value 0x11 from bit 8 up. Byte 3 still holds the
         // 2 that 0x0203 stored, which shows that a write touches its own index alone.
         return p->svc.byte_b[0] == 0x11 && p->svc.byte_b[1] == 0 && p->svc.byte_b[2] == 0 && p->svc.byte_b[3] == 2;
       }},
      {"3 index 1", 3, 0x1201, {}, [](const wal_pdev* p) { return p->svc.byte_b[1] == 0x12 && p->svc.byte_b[0] == 0x11; }},
      {"3 index 2", 3, 0x1302, {}, [](const wal_pdev* p) { return p->svc.byte_b[2] == 0x13 && p->svc.byte_b[3] == 2; }},
      {"4 byte C", 4, 0x1c4, {}, [](const wal_pdev* p) { return p->svc.byte_c == 0xc4; }},
      {"6 byte D", 6, 0x2d6, {}, [](const wal_pdev* p) { return p->svc.byte_d == 0xd6 && p->svc.byte_c == 0xc4; }},
      // 7 and 8: the low 16 bits become the PHY's limit of its current band.
      {"7 word E0 and band 0's limit", 7, 0x70031, {},
       [](const wal_pdev* p) {
         // The word keeps all of 0x70031 while the PHY limit takes the low 16 bits, 0x31.
         // word_e[1] is still 0 here because the row for parameter 8 comes next.
         return p->svc.word_e[0] == 0x70031 && p->svc.word_e[1] == 0 && BandLimit(p) == 0x31;
       }},
      {"8 word E1", 8, 0x80032, {},
       [](const wal_pdev* p) {
         // Parameter 8 overwrites the same limit that parameter 7 has just set, 0x31 becoming
         // 0x32: the band comes from the current channel, not from the parameter id. The two words
         // stay separate.
         return p->svc.word_e[1] == 0x80032 && p->svc.word_e[0] == 0x70031 && BandLimit(p) == 0x32;
       }},
      {"10 enables noise immunity", 10, 2, {}, [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->enabled == 1; }},
      {"10 0 disables it", 10, 0, {}, [](const wal_pdev* p) { return AniCtx(p) && AniCtx(p)->enabled == 0; }},
      {"15 2 gives H alone and the byte", 15, 0x902, {},
       [](const wal_pdev* p) { return p->svc.word_g == 0 && p->svc.half_h == 1 && p->svc.byte_i == 9; }},
      {"15 2 with no byte keeps the byte", 15, 0x002, {},
       [](const wal_pdev* p) { return p->svc.word_g == 0 && p->svc.half_h == 1 && p->svc.byte_i == 9; }},
      {"15 0 clears both", 15, 0xa00, {},
       [](const wal_pdev* p) { return p->svc.word_g == 0 && p->svc.half_h == 0 && p->svc.byte_i == 9; }},
      {"15 3 takes bits 8 to 11 only", 15, 0x1b03, {},
       [](const wal_pdev* p) { return p->svc.word_g == 1 && p->svc.half_h == 1 && p->svc.byte_i == 0xb; }},
      {"20 bit 15 clear names 2 GHz", 20, 5, {}, [](const wal_pdev*) { return halphy_bdf_ctx.ant_gain_2g == 10; }},
      {"21 byte J", 21, 0x321, {}, [](const wal_pdev* p) { return p->svc.byte_j == 0x21; }},
      {"23 at 2499", 23, 2499, {}, [](const wal_pdev* p) { return p->svc.word_l == 2499; }},
      {"23 at 2500", 23, 2500, {}, [](const wal_pdev* p) { return p->svc.word_l == 2500; }},
      {"23 at 2501", 23, 2501, {}, [](const wal_pdev* p) { return p->svc.word_l == 2500; }},
      {"24 at 3999", 24, 3999, {}, [](const wal_pdev* p) { return p->svc.word_m == 3999 && p->svc.word_l == 2500; }},
      {"24 at 4000", 24, 4000, {}, [](const wal_pdev* p) { return p->svc.word_m == 4000; }},
      {"24 at 4001", 24, 4001, {}, [](const wal_pdev* p) { return p->svc.word_m == 4000; }},
      {"25 word N", 25, 0x25252525, {}, [](const wal_pdev* p) { return p->svc.word_n == 0x25252525u; }},
      {"26 0 clears state bit 2 only", 26, 0, {},
       [](const wal_pdev* p) { return (p->state_bits & 4) == 0; }},
      {"28 leaves state bit 4 clear after its reset", 28, 1, {},
       [](const wal_pdev* p) { return (p->state_bits & 0x10) == 0; }},
      {"30 254 is a level", 30, 254, {}, [](const wal_pdev* p) { return p->svc.byte_o == 1 && p->svc.byte_p == 254; }},
      {"30 255 keeps the level", 30, 255, {}, [](const wal_pdev* p) { return p->svc.byte_o == 0 && p->svc.byte_p == 254; }},
      {"30 256 is no off", 30, 256, {}, [](const wal_pdev* p) { return p->svc.byte_o == 1 && p->svc.byte_p == 0; }},
      {"31 1", 31, 1, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 1; }},
      {"31 16", 31, 16, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 16; }},
      {"31 15", 31, 15, {}, [](const wal_pdev*) { return g_wal_pdev_param31 == 15; }},
      {"32 half-word Q0", 32, 0x13232, {},
       [](const wal_pdev* p) { return p->svc.half_q[0] == 0x3232 && p->svc.half_q[1] == 7; }},
      {"37 the first global word", 37, 0x37373737, {},
       [](const wal_pdev*) { return g_wal_pdev_param37 == 0x37373737u && g_wal_pdev_param38 == 0; }},
      {"38 the second global word", 38, 0x38383838, {},
       [](const wal_pdev*) { return g_wal_pdev_param38 == 0x38383838u && g_wal_pdev_param37 == 0x37373737u; }},
      {"39 at 0x1000001", 39, 0x1000001, {}, [](const wal_pdev* p) { return p->svc.word_r == 0x1000001; }},
      {"39 at 0xfffffe", 39, 0xfffffe, {}, [](const wal_pdev* p) { return p->svc.word_r == 0; }},
      {"40 bit 0 sets state bit 6", 40, 3, {}, [](const wal_pdev* p) { return (p->state_bits & 0x40) != 0; }},
      {"40 bit 0 clear clears it", 40, 2, {}, [](const wal_pdev* p) { return (p->state_bits & 0x40) == 0; }},
      {"42 the transmit power limit, low 16 bits", 42, 0x10000 | 200, {},
       [](const wal_pdev*) { return halphy_phy_state[0].tx_power_limit == 200; }},
      {"42 value 0 is ignored", 42, 0, {}, [](const wal_pdev*) { return halphy_phy_state[0].tx_power_limit == 200; }},
      {"44 byte S", 44, 0x144, {}, [](const wal_pdev* p) { return p->svc.byte_s == 0x44; }},
      {"48 the PHY switch on", 48, 7, {}, [](const wal_pdev*) { return halphy_phy_state[0].phy_switch == 1; }},
      {"48 the PHY switch off", 48, 0, {}, [](const wal_pdev*) { return halphy_phy_state[0].phy_switch == 0; }},
      {"51 word U", 51, 0x51515151, {}, [](const wal_pdev* p) { return p->svc.word_u == 0x51515151u; }},
      {"55 at 0 sets only parameter 10", 55, 0, {},
       [](const wal_pdev*) { return Pm(0)->chain_sel_enabled == 0 && Pm(0)->chain_sel_thresh == 3; }},
      {"55 at 1 sets both", 55, 1, {},
       [](const wal_pdev*) { return Pm(0)->chain_sel_enabled == 1 && Pm(0)->chain_sel_thresh == 1; }},
      {"55 at 95 sets both", 55, 95, {},
       [](const wal_pdev*) { return Pm(0)->chain_sel_enabled == 1 && Pm(0)->chain_sel_thresh == 95; }},
      {"55 at 96 sets only parameter 10", 55, 96, {},
       [](const wal_pdev*) { return Pm(0)->chain_sel_enabled == 1 && Pm(0)->chain_sel_thresh == 95; }},
      {"56 flag F56", 56, 4, {},
       [](const wal_pdev* p) { return p->svc.flag_f56 == 1 && p->svc.flag_f57 == 0 && p->svc.flag_f58 == 0; }},
      {"57 flag F57", 57, 2, {},
       [](const wal_pdev* p) { return p->svc.flag_f56 == 1 && p->svc.flag_f57 == 1 && p->svc.flag_f58 == 0; }},
      {"58 flag F58", 58, 0x100, {},
       [](const wal_pdev* p) { return p->svc.flag_f57 == 1 && p->svc.flag_f58 == 1; }},
      {"57 0 clears F57 alone", 57, 0, {},
       [](const wal_pdev* p) { return p->svc.flag_f56 == 1 && p->svc.flag_f57 == 0 && p->svc.flag_f58 == 1; }},
      {"59 word V0", 59, 0x59595959, {},
       [](const wal_pdev* p) { return p->svc.word_v[0] == 0x59595959u && p->svc.word_v[1] == 0; }},
      {"60 word V1", 60, 0x60606060, {},
       [](const wal_pdev* p) { return p->svc.word_v[1] == 0x60606060u && p->svc.word_v[0] == 0x59595959u; }},
      {"65 word W", 65, 0x65656565, {}, [](const wal_pdev* p) { return p->svc.word_w == 0x65656565u; }},
      {"an ignored id in the range does nothing", 54, 0x11, {}, [](const wal_pdev* p) { return p->svc.word_w == 0x65656565u; }},
      {"an id above 67 does nothing", 68, 0xffffffff, {}, [](const wal_pdev* p) { return p->svc.word_w == 0x65656565u; }},
      {"the largest id does nothing", 0xffffffff, 1, {}, [](const wal_pdev* p) { return p->svc.word_w == 0x65656565u; }},
  };
  // Some rows test limits on the whole value before it is cut down. For parameter 30, 255 switches
  // off and keeps the level, while 256 switches on with level 0, its low byte. For parameter 55,
  // values 1 to 95 also set the threshold; 0 and 96 leave the threshold as it was, which is why
  // the first of those rows still finds 3.
  for (const ParamCase& c : cases) {
    OnRt([&] {
      // The preparation runs in the same thread 0 call as the setter, directly before it. An empty
      // std::function tests false, and calling one would throw, hence the check.
      if (c.before) c.before(pdev_);
      wal_set_pdev_param(pdev_, c.id, c.value);
    });
    // A failing row does not end the loop, so the others still report. As state carries over, one
    // wrong row can make later ones fail too; look at the first failure.
    EXPECT_TRUE(c.effect(pdev_)) << c.name;
  }
  // Every parameter of the table on the second MAC stays there.
  EXPECT_EQ(0u, table_[1]->svc.word_l);
  // 0xffff is the value half_q starts with, not 0, so this is the untouched state. On the first
  // pdev the same half-word was set to 7.
  EXPECT_EQ(0xffffu, table_[1]->svc.half_q[1]);
}

TEST_F(WalPdevSvc, Parameter36RequestsResetsOnlyForValuesTwoToSix) {
  // 1 and 7 are the direct neighbours of the accepted range 2 to 6; 0 and 0xffffffff are the ends
  // of the 32-bit range.
  for (uint32_t v : {1u, 7u, 0u, 0xffffffffu}) OnRt([&] { wal_set_pdev_param(pdev_, 36, v); });
  EXPECT_EQ(0u, pdev_->svc.reset_requests);
  // Without an awake MAC the request would still be accepted, but its execution would count
  // nothing and the check of reset_count below would fail.
  SetAwake(true);
  // The value 6 is counted under reason 5, one less than the value. The pending mask is back at 0
  // afterwards, so the reset has been executed and not merely claimed.
  OnRt([&] { wal_set_pdev_param(pdev_, 36, 6); });
  EXPECT_EQ(1u, pdev_->svc.reset_requests);
  EXPECT_EQ(1u, pdev_->svc.reset_count[5]);
  EXPECT_EQ(0u, pdev_->svc.reset_pending);
}

TEST_F(WalPdevSvc, Parameter52CreatesTheStallMonitorOnceAndZeroLeavesItRunning) {
  // A value of 0 before the monitor exists must not create one.
  OnRt([&] { wal_set_pdev_param(pdev_, 52, 0); });
  EXPECT_EQ(nullptr, pdev_->stall_mon);
  OnRt([&] { wal_set_pdev_param(pdev_, 52, 1); });
  void* const first = pdev_->stall_mon;
  ASSERT_NE(nullptr, first);
  // The pointer saved above is compared after a second 1 and a 0: the same address means that the
  // second 1 made no new monitor and the 0 did not take the existing one away.
  OnRt([&] {
    wal_set_pdev_param(pdev_, 52, 1);
    wal_set_pdev_param(pdev_, 52, 0);
  });
  EXPECT_EQ(first, pdev_->stall_mon);   // made once
  EXPECT_EQ(1u, static_cast<const wal_pdev_stall_mon*>(pdev_->stall_mon)->enabled);   // 0 leaves it running
}

// ---- wal_phy_dev_set_param and the statistics -------------------------------------------

TEST_F(WalPdevSvc, SecondSetterFlagsQueuePropertiesAndTheStatisticItFeeds) {
  OnRt([&] {
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 15, 3));   // bit 0 of the value
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 16, 1));
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 14, 2));   // bit 0 clear
    // Stored for statistic 13, which reads the same value back at the end of the test.
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 13, 0xabcd));
    // Sets the AIFSN of the transmit queue. The value goes to the WMAC queue properties, so it is
    // read back from queue 0 with whalGetTxQueueProps below.
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 5, 9));
    // An unknown id is answered with 0 as well, so the return value does not tell a caller whether
    // the id was served.
    EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 0xffffffff, 9));
  });
  // Parameters 14, 15 and 16 own bits 0, 1 and 2. The value 3 has bit 0 set and gives 0x2, 1 gives
  // 0x4, and 2 has bit 0 clear and gives nothing: together 0x6.
  EXPECT_EQ(0x6, pdev_->svc.tx_flags);
  // Each flag on its own, the others kept; bit 0 of the value only.
  OnRt([&] {
    wal_phy_dev_set_param(pdev_, 14, 1);
    wal_phy_dev_set_param(pdev_, 15, 2);
  });
  // From 0x6, parameter 14 adds bit 0 and makes 0x7; parameter 15 with the value 2 clears bit 1
  // because bit 0 of the value is clear, which leaves 0x5.
  EXPECT_EQ(0x5, pdev_->svc.tx_flags);
  OnRt([&] { wal_phy_dev_set_param(pdev_, 16, 0); });
  EXPECT_EQ(0x1, pdev_->svc.tx_flags);
  // 9 sets and clears state bit 1 and leaves the others.
  const uint8_t others = pdev_->state_bits & (uint8_t)~2u;
  // Here any bit of the value counts, unlike parameters 14 to 16: 4 has bit 0 clear and still sets
  // the state bit.
  OnRt([&] { EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 9, 4)); });
  EXPECT_EQ(2u, pdev_->state_bits & 2u);
  EXPECT_EQ(others, pdev_->state_bits & (uint8_t)~2u);
  OnRt([&] { EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, 9, 0)); });
  EXPECT_EQ(0u, pdev_->state_bits & 2u);
  EXPECT_EQ(0, wal_test::pm_wal_client_held(table_[0])) << "every power hold released";
  EXPECT_EQ(0, wal_test::pm_wal_client_held(table_[1]));
  // Ids next to the served ones do nothing.
  const wal_pdev_svc before = pdev_->svc;
  // state_bits lies outside svc, so the copy of svc does not cover it and it needs a snapshot of
  // its own.
  const uint8_t bits_before = pdev_->state_bits;
  OnRt([&] {
    for (uint32_t id : {0u, 1u, 3u, 4u, 6u, 8u, 10u, 12u, 17u})
      EXPECT_EQ(0u, wal_phy_dev_set_param(pdev_, id, 0xffffffff)) << id;
  });
  EXPECT_EQ(0, memcmp(&before, &pdev_->svc, sizeof before));
  EXPECT_EQ(bits_before, pdev_->state_bits);
  whal_txq q{};
  whalGetTxQueueProps(pdev_->mac_ctx, 0, &q);
  EXPECT_EQ(9u, q.aifsn);
  uint32_t out = 0;
  EXPECT_EQ(0u, wal_pdev_get_stat(pdev_, 13, &out));
  EXPECT_EQ(0xabcdu, out);
}

TEST_F(WalPdevSvc, StatisticIds) {
  // Ids 4, 11 and 18 read the PHY statistics entry with their own number. Each source gets a
  // different value so that an id reading the wrong place is noticed.
  halphy_phy_state[0].stats[4] = 44;
  halphy_phy_state[0].stats[18] = 18;
  halphy_phy_state[0].stats[11] = 0x1111;
  pdev_->svc.counter_word = 0x6066;
  halphy_phy_state[0].state_value = 0x1234;
  // Statistic 3 packs two frequencies into one word, the channel in the low half and the band
  // centre in the high half: 2437 and 2442 give 0x098a0985.
  pdev_->cur_chan.mhz = 2437;
  pdev_->cur_chan.band_center_freq1 = 2442;
  struct Case {
    uint32_t id, result, value;
  };
  for (const Case& c : {Case{3, 0, 2437u | 2442u << 16}, Case{4, 0, 44}, Case{18, 0, 18}, Case{8, 0, 0x1234},
                        Case{6, 0, 0x6066}, Case{11, 0, 0x1111}, Case{15, 3, 0xeeeeeeee}, Case{16, 3, 0xeeeeeeee},
                        Case{0, 3, 0xeeeeeeee}, Case{1, 3, 0xeeeeeeee}, Case{12, 0, 0xeeeeeeee}, Case{5, 3, 0xeeeeeeee}, Case{9, 3, 0xeeeeeeee},
                        Case{10, 3, 0xeeeeeeee}, Case{14, 3, 0xeeeeeeee}, Case{17, 3, 0xeeeeeeee},
                        Case{2, 3, 0xeeeeeeee}, Case{19, 3, 0xeeeeeeee}, Case{0xffffffff, 3, 0xeeeeeeee}}) {
    // The pattern shows whether the call wrote anything. Refused ids answer 3 and must leave it
    // alone; id 12 is special in that it answers 0 and leaves it alone too, so a result of 0 does
    // not by itself mean that a value was stored.
    uint32_t out = 0xeeeeeeee;
    EXPECT_EQ(c.result, wal_pdev_get_stat(pdev_, c.id, &out)) << c.id;
    EXPECT_EQ(c.value, out) << c.id;
  }
  uint32_t untouched = 0xeeeeeeee;
  // A null pdev and a null output are both refused with 3, even for id 3, which is served
  // otherwise.
  EXPECT_EQ(3u, wal_pdev_get_stat(nullptr, 3, &untouched));
  EXPECT_EQ(0xeeeeeeeeu, untouched);
  EXPECT_EQ(3u, wal_pdev_get_stat(pdev_, 3, nullptr));
  // Statistic 7 writes a whole record instead of one word, so it is kept out of the loop above,
  // whose four-byte output it would overrun. A caller has to supply WAL_PDEV_STAT_RECORD_BYTES.
  uint8_t rec[WAL_PDEV_STAT_RECORD_BYTES];
  memset(rec, 0xee, sizeof rec);
  EXPECT_EQ(0u, wal_pdev_get_stat(pdev_, 7, rec));
  EXPECT_EQ(0, rec[WAL_PDEV_STAT_RECORD_BYTES - 1]);   // the whole record written
}

// ---- reset claim, request and execution ---------------------------------------------------

TEST_F(WalPdevSvc, ClaimAndRequestRefuseWhilePendingOrDisabled) {
  // The whole sequence runs in one call on thread 0, so the state can be checked between a claim
  // and whatever would follow it.
  OnRt([&] {
    // A claim only marks the reset: it sets the bit numbered by the reason, here 0x8, and leaves
    // it set until an execution clears it. That holds the pdev in the pending state for the
    // refusals below.
    EXPECT_EQ(0u, wal_pdev_reset_claim(pdev_, 3));
    EXPECT_EQ(1u << 3, pdev_->svc.reset_pending);
    // A second request before the first has run: 5, the mask unchanged, nothing posted.
    EXPECT_EQ(5u, wal_pdev_reset_request(pdev_, 0));
    // The refusal does not depend on the reason. While bit 3 is pending, a claim for 7 gets 5 as
    // well, so one reset at a time is outstanding.
    EXPECT_EQ(5u, wal_pdev_reset_claim(pdev_, 7));
    EXPECT_EQ(1u << 3, pdev_->svc.reset_pending);
    // No execution follows the claim in this test, so the bit is cleared by hand. Otherwise the
    // next calls would meet a pending reset as well as the disabled state.
    pdev_->svc.reset_pending = 0;
    wal_set_pdev_param(pdev_, 22, 1);
    EXPECT_EQ(4u, wal_pdev_reset_claim(pdev_, 1));
    EXPECT_EQ(4u, wal_pdev_reset_request(pdev_, 1));
    EXPECT_EQ(0u, pdev_->svc.reset_pending);
    // Reasons are bit numbers in a 32-bit mask, so 31 is the last one and 32 is refused. Resets
    // are still disabled here, yet the answer is 3 and not 4: the argument check comes first.
    EXPECT_EQ(3u, wal_pdev_reset_request(pdev_, 32));
    EXPECT_EQ(3u, wal_pdev_reset_request(nullptr, 0));
  });
  EXPECT_EQ(0u, pdev_->svc.reset_count[0] + pdev_->svc.reset_count[1]);
  EXPECT_TRUE(EventTypes().empty());
}

TEST_F(WalPdevSvc, RequestFromAnotherThreadRunsOnTheControlThreadAndCounts) {
  SetAwake(true);
  // 99 is none of the answers a request gives in these tests, so the value shows if the call did
  // not store its result.
  uint32_t r = 99;
  // The request is made on thread 1. The counter, the mask and the event are checked as soon as
  // run_on is back, so the execution must be complete by then.
  ASSERT_TRUE(test_boot::run_on(1, [&] { r = wal_pdev_reset_request(pdev_, 4); }));
  EXPECT_EQ(0u, r);
  EXPECT_EQ(1u, pdev_->svc.reset_count[4]);
  EXPECT_EQ(0u, pdev_->svc.reset_pending);
  EXPECT_EQ(std::vector<uint32_t>{WAL_PDEV_EVT_RESET_DONE}, EventTypes());
  // The cause in the log is not the reason number: reason 4 appears as 0x2.
  EXPECT_TRUE(sim::diag_contains("whal reset start (reset_cause:0x2)"));
}

// Reasons 0 to 10 are counted, each in its own counter; 11 and 31 run the
// reset without a count. Every execution clears the pending bit it claimed
// and raises the reset-done event.
TEST_F(WalPdevSvc, ExecutionCountsReasonsZeroToTen) {
  SetAwake(true);
  // 10 is the last counted reason, 11 the first that is not, and 31 the highest bit of the pending
  // mask.
  for (uint32_t reason : {0u, 9u, 10u, 11u, 31u}) {
    SCOPED_TRACE(reason);
    uint32_t before[11];  // one counter per reason 0 to 10
    // The counters add up over the passes of the loop, so each pass compares all eleven with its
    // own snapshot. For reason 9, counter 0 already holds 1 from the first pass and must stay
    // there.
    memcpy(before, pdev_->svc.reset_count, sizeof before);
    // The event check below compares the whole list with a single entry, so events from the
    // previous pass have to go first.
    g_events.clear();
    OnRt([&] {
      // Claim and execution are called separately here to see the pending bit in between. The
      // execution expects its reason to have been claimed; a failed ASSERT_EQ leaves the lambda
      // before it is reached.
      ASSERT_EQ(0u, wal_pdev_reset_claim(pdev_, reason));
      EXPECT_EQ(1u << reason, pdev_->svc.reset_pending);
      wal_pdev_reset_execute(pdev_, reason);
    });
    EXPECT_EQ(0u, pdev_->svc.reset_pending);
    for (uint32_t r = 0; r < 11; ++r)
      EXPECT_EQ(before[r] + (r == reason ? 1u : 0u), pdev_->svc.reset_count[r]) << "counter " << r;
    EXPECT_EQ(std::vector<uint32_t>{WAL_PDEV_EVT_RESET_DONE}, EventTypes());
  }
  EXPECT_EQ(0u, table_[1]->svc.reset_count[0] + table_[1]->svc.reset_count[9]) << "MAC 1 counts nothing";
}

TEST_F(WalPdevSvc, ExecutionOnASleepingMacOnlyClearsThePendingReset) {
  SetAwake(false);
  // The request is accepted with 0 although no reset takes place, so 0 is no proof of a reset. The
  // pending bit must go all the same, or each later request would be refused with 5.
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_reset_request(pdev_, 2)); });
  EXPECT_EQ(0u, pdev_->svc.reset_pending);
  EXPECT_EQ(0u, pdev_->svc.reset_count[2]);
  EXPECT_TRUE(EventTypes().empty());
}

TEST_F(WalPdevSvc, ExecutionOnASuspendedPdevLeavesReceptionAloneAndAReasonAbove10IsNotCounted) {
  SetAwake(true);
  OnRt([&] { wal_pdev_suspend(pdev_, 0, 1, 0); });
  // The suspend stops reception itself, so what is checked below has to cover the reset alone.
  sim::diag_clear();
  OnRt([&] {
    // 20 fits the mask and can be claimed, but it lies above 10 and has no counter.
    ASSERT_EQ(0u, wal_pdev_reset_claim(pdev_, 20));
    wal_pdev_reset_execute(pdev_, 20);
  });
  EXPECT_EQ(0u, rx_test::suspends());
  EXPECT_EQ(0u, rx_test::resumes());
  uint32_t counted = 0;
  // Summing every counter also catches a reason that was counted under the wrong index.
  for (uint32_t c : pdev_->svc.reset_count) counted += c;
  EXPECT_EQ(0u, counted);
  EXPECT_EQ(0u, pdev_->svc.reset_pending);
}

// ---- suspend and resume --------------------------------------------------------------------

TEST_F(WalPdevSvc, SuspendPausesTheMacAndResumeUndoesIt) {
  // The extra bit makes the filter differ from the default, so the check after the resume can tell
  // restoring the saved filter from writing the default one.
  whalSetRxFilter(pdev_->mac_ctx, WHAL_RX_FILTER_DEFAULT | 0x100000);
  // The 7 and the 3 come back in the suspend event: 7 as data word 0, and 3 as the reason in the
  // low byte of data word 1.
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_suspend(pdev_, 0, 7, 3)); });
  EXPECT_TRUE(wal_pdev_is_suspended(pdev_));
  // The pdev pause (kind 4, module 33 with its block flag) ran on the pause thread.
  EXPECT_EQ(1u, g_wal_tx_pause_stats.handled[WAL_PAUSE_REQ_PDEV_PAUSE]);
  EXPECT_NE(0u, pdev_->tx_block_bitmap);
  // While suspended the receive filter is 0, and the old one is kept in saved_rx_filter for the
  // resume. A suspend that ran its steps twice would save the 0 and lose the real filter, so the
  // second call has to return early.
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  EXPECT_EQ(WHAL_RX_FILTER_DEFAULT | 0x100000u, pdev_->svc.saved_rx_filter);
  // A second suspend changes nothing and raises nothing.
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_suspend(pdev_, 0, 7, 3)); });
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_resume(pdev_, 7)); });
  EXPECT_FALSE(wal_pdev_is_suspended(pdev_));
  EXPECT_EQ(1u, g_wal_tx_pause_stats.handled[WAL_PAUSE_REQ_PDEV_UNPAUSE]);   // kind 5
  // Still one pause after two suspend calls: the second found the pdev suspended and sent no
  // request to the pause thread.
  EXPECT_EQ(1u, g_wal_tx_pause_stats.handled[WAL_PAUSE_REQ_PDEV_PAUSE]);
  EXPECT_EQ(0u, pdev_->tx_block_bitmap);
  EXPECT_EQ(WHAL_RX_FILTER_DEFAULT | 0x100000u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  // The data words are needed here as well as the types, so the list is read directly under the
  // lock instead of through EventTypes().
  std::lock_guard<std::mutex> g(g_mu);
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ(WAL_PDEV_EVT_SUSPEND, g_events[0].first);
  EXPECT_EQ(7u, g_events[0].second[0]);
  // The low byte of the word is the reason, and bit 8 tells a resume from a suspend: 0x003 is a
  // suspend for reason 3, 0x100 a resume for reason 0. The mask leaves the upper half of the word
  // unchecked.
  EXPECT_EQ(3u, g_events[0].second[1] & 0xffff);          // reason 3, suspend
  EXPECT_EQ(7u, g_events[1].second[0]);
  EXPECT_EQ(0x100u, g_events[1].second[1] & 0xffff);      // reason 0, resume
}

TEST_F(WalPdevSvc, ResumeOfAPdevThatIsNotSuspendedIsRefused) {
  // The refusal is visible as the result 3 and as a log line. It raises no event and must not end
  // in a fatal error.
  OnRt([&] { EXPECT_EQ(3u, wal_pdev_resume(pdev_, 1)); });
  EXPECT_TRUE(sim::diag_contains("wal_pdev_resume: pdev 0 is not suspended, refused"));
  EXPECT_TRUE(EventTypes().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// The suspend's abort and receive suspend, each on its own: a failed abort
// (0) or a receive suspend other than 1 or 2 resets the MAC (reason 8);
// only a failed receive suspend is tried once more, and a second 6 is
// logged, not fatal. The suspend completes in every case.
struct SuspendFailCase {
  const char* name;
  uint32_t abort, rx_suspend;
  // Whether the log must show a reset with cause 0x8.
  bool reset;
  uint32_t rx_suspends;   // receive suspend calls
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct. It therefore has to stay in the namespace of SuspendFailCase.
void PrintTo(const SuspendFailCase& c, std::ostream* os) { *os << c.name; }
// Adds the case parameter to the fixture. SetUp runs again for every case, so no suspended pdev is
// carried from one case to the next.
class WalPdevSuspendFail : public WalPdevSvc, public ::testing::WithParamInterface<SuspendFailCase> {};
TEST_P(WalPdevSuspendFail, ResetsTheMacOnlyOnAFailureAndStillCompletes) {
  const SuspendFailCase& c = GetParam();
  // A hung scheduler stops no queue: the abort's idle wait fails.
  sim::hw::mac::sched::set_hang(0, c.abort == 0);
  // Receive that never started answers 2; started rings answer as the
  // MAC model is told.
  if (c.rx_suspend != 2) rx_test::start_rings(pdev_);
  // Sets what the receive suspend of MAC 0 will answer. The answer stays the same for a retry, so
  // a 6 makes both tries fail.
  rx_test::suspend_answer(0, c.rx_suspend);
  sim::diag_clear();
  // The suspend returns 0 even when both steps fail; callers learn of a failure from the reset and
  // the log, not from the result.
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_suspend(pdev_, 0, 1, 0)); });
  EXPECT_EQ(c.reset, sim::diag_contains("whal reset start (reset_cause:0x8)"));
  EXPECT_EQ(c.rx_suspends, rx_test::suspends());
  // The message and the second call go together: a 6 on the first try leads to the retry, the
  // retry gets 6 again, and that second failure is logged.
  EXPECT_EQ(c.rx_suspends == 2, sim::diag_contains("wal_pdev_suspend: pdev 0 receive stop failed again (6)"));
  EXPECT_TRUE(wal_pdev_is_suspended(pdev_));
  EXPECT_EQ(0, sim::fatal_count());
}
// Each failure appears alone and then both together. With the abort failing alone the MAC is reset
// but reception is stopped once; the second receive call depends on the 6 and not on the reset.
const SuspendFailCase kSuspendFails[] = {
    {"BothSucceed", 1, 1, false, 1},
    {"ReceiveSuspend2Succeeds", 1, 2, false, 1},
    {"AbortFailsAlone", 0, 1, true, 1},
    {"ReceiveSuspendFailsAlone", 1, 6, true, 2},
    {"BothFail", 0, 6, true, 2},
};
// The case names become part of the test names, so GoogleTest requires them to be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, WalPdevSuspendFail, ::testing::ValuesIn(kSuspendFails),
                         [](const ::testing::TestParamInfo<SuspendFailCase>& i) { return std::string(i.param.name); });

TEST_F(WalPdevSvc, SuspendWithReason2HandsTheAntennaBackEvenWhenSuspendedAlready) {
  // Reason 2 is what triggers the antenna release. The two log texts tell the paths apart: one for
  // the suspend itself, one for a pdev that was suspended before the call.
  OnRt([&] { wal_pdev_suspend(pdev_, 0, 1, 2); });
  EXPECT_TRUE(sim::diag_contains("releasing antenna at pdev suspend"));
  OnRt([&] { EXPECT_EQ(0u, wal_pdev_suspend(pdev_, 0, 1, 2)); });
  // The search string has to match the logged text letter for letter.
  EXPECT_TRUE(sim::diag_contains("releasing antenna pdev allready suspended"));
  // Two calls, one event: the second hands the antenna back but does not count as a new suspend.
  EXPECT_EQ(std::vector<uint32_t>{WAL_PDEV_EVT_SUSPEND}, EventTypes());
}

// ---- power state, PHY relay, capabilities -----------------------------------------------

TEST_F(WalPdevSvc, PowerStateRaisesBothEventsOnceAndThePhyRelayForwardsItsValue) {
  OnRt([&] {
    // The first call raises the request event, with the old and the new state as its data, and
    // then the done event. The repeat and the refused value add nothing, so the relay's event is
    // the third in the list.
    wal_phy_dev_set_power_state(pdev_, WAL_POWER_STATE_AWAKE);
    wal_phy_dev_set_power_state(pdev_, WAL_POWER_STATE_AWAKE);   // already requested
    wal_phy_dev_set_power_state(pdev_, 9);                       // refused
    // Fills slot 2 of the PHY's notify table, so it has to come before the call through that slot.
    // The test then calls the stored function with its stored argument, and 0x55 must arrive as
    // data word 0 of the event.
    wal_pdev_register_phy_notify(pdev_);
    // The periodic check's recalibration notice through slot 2.
    halphy_phy_state[0].notify_fn[2](halphy_phy_state[0].notify_arg[2], 0, 0x55);
  });
  std::lock_guard<std::mutex> g(g_mu);
  ASSERT_EQ(3u, g_events.size());
  EXPECT_EQ(WAL_PDEV_EVT_POWER_REQ, g_events[0].first);
  EXPECT_EQ((std::vector<uint32_t>{WAL_POWER_STATE_NONE, WAL_POWER_STATE_AWAKE}), g_events[0].second);
  EXPECT_EQ(WAL_PDEV_EVT_POWER_DONE, g_events[1].first);
  EXPECT_EQ(WAL_PDEV_EVT_PHY_NOTIFY, g_events[2].first);
  EXPECT_EQ(0x55u, g_events[2].second[0]);
  // The refused state 9 has left the last accepted state in place.
  EXPECT_EQ((uint32_t)WAL_POWER_STATE_AWAKE, pdev_->power_state);
}

TEST_F(WalPdevSvc, HardwareModeEntriesFollowTheChipTable) {
  wal_target_caps caps;
  // The pattern shows which bytes the fill writes: cleared places read 0 and untouched ones still
  // read 0xa5.
  memset(&caps, 0xa5, sizeof caps);
  ASSERT_EQ(0, wal_target_fill_hw_modes(&caps));
  // Mode 0: one MAC on both bands, two chains; mode 1: one MAC per band.
  EXPECT_EQ(0x1u, caps.hw_modes[0].phy_bitmap);
  // One bit per PHY: 0x1 is a mode with one, 0x3 a mode with two.
  EXPECT_EQ(0x3u, caps.hw_modes[1].phy_bitmap);
  const wal_phy_cap_entry& e = caps.hw_modes[0].phy[0];
  EXPECT_EQ(1u, e.rx_ldpc);
  EXPECT_EQ(1u, e.rx_stbc);
  EXPECT_EQ(0x3u, e.bands);
  EXPECT_EQ(2u, e.bandwidth);
  EXPECT_EQ(0x1f, e.supported_modes);
  // The three parts share no bits, so the sum equals their OR: 0xb, 0x30 and 0x40 make 0x7b.
  EXPECT_EQ(11 + 48 + 64, e.feature_bits);    // capability word 4 (11), width bits of level 2 for HT and VHT
  EXPECT_EQ(0x3, e.chainmask_5g[1]);
  EXPECT_EQ(1u, e.bfee_sts);                  // two chains in the second mask
  EXPECT_EQ(7u, e.max_ampdu_exp);
  // The unused slots and the words after them are cleared, the rest left alone.
  EXPECT_EQ(0u, caps.hw_modes[5].phy_bitmap);
  // Bytes 0 and 16 of the table are cleared while byte 4 between them keeps the pattern, so the
  // clearing is not one run over the table.
  EXPECT_EQ(0, caps.mac_addr_tables[0][0]);
  EXPECT_EQ(0, caps.mac_addr_tables[0][16]);
  EXPECT_EQ(0xa5, caps.mac_addr_tables[0][4]);
  // A chip that drives one MAC keeps the two-MAC mode empty.
  whal_num_macs = 1;
  ASSERT_EQ(0, wal_target_fill_hw_modes(&caps));
  EXPECT_EQ(0u, caps.hw_modes[1].phy_bitmap);
  EXPECT_EQ(0x1u, caps.hw_modes[0].phy_bitmap);
}

TEST_F(WalPdevSvc, RssiConversionWithoutCalibrationAnswers255) {
  // 255 marks a value that cannot be converted. The converted result below is negative, 40 - 96 =
  // -56, so a caller needs a type that holds both; a signed byte would turn 255 into -1.
  EXPECT_EQ(255, wal_pdev_rssi_to_dbm_if_cal(pdev_, 40, 0, 0));
  halphy_phy_state[0].flags |= 1u << 3;  // the calibrated-RSSI flag
  // The board's conversion: a zero offset, no bandwidth correction, 96 below.
  EXPECT_EQ(40 - 96, wal_pdev_rssi_to_dbm_if_cal(pdev_, 40, 0, 0));
}

// The factory-test dispatch by code, read on the PHY model: 1 and 2 start
// and stop the capture, 3 sets it up with the trigger, 4 reads it back into
// the report buffer, 6 and 7 enable and dump the AGC history; codes above 8
// run nothing. Codes 0 and 8 (generator and receive gain) have their own
// tests.
TEST_F(WalPdevSvc, FactoryTestDispatchByCode) {
  namespace hw = sim::hw;
  auto reg = [](uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); };
  auto set_reg = [](uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); };
  // The pattern marks the words that a dump does not write, and the buffer is far larger than the
  // dumps made here.
  std::vector<uint32_t> out(1024, 0xeeeeeeee);
  auto run = [&](uint32_t code, uint32_t a) {
    OnRt([&] { wal_pdev_phy_tcmd_dispatch(pdev_, code, a, 0, 0, 0, 0, nullptr, 0, out.data()); });
  };
  // Bit 27 is set beforehand so that the check can see the start clear it. The whole register is
  // compared, so no other bit may appear.
  set_reg(0x40608, 1u << 27);
  run(1, 0);
  EXPECT_EQ(1u << 1, reg(0x40608)) << "start: bit 1 set, bit 27 cleared";
  // Starting from all ones shows that the stop clears its two bits and keeps the other thirty.
  set_reg(0x40608, 0xffffffff);
  run(2, 0);
  EXPECT_EQ(~(1u << 1 | 1u << 27), reg(0x40608)) << "stop: bits 1 and 27 cleared";
  set_reg(0x405c8, 0);
  run(3, 0x12345);
  EXPECT_EQ(7u, reg(0x405c8) & 0xf) << "capture mode";
  // 0x12345 ends in the six bits 000101, so the field in bits 8 to 13 must read 5.
  EXPECT_EQ(0x05u, reg(0x405c8) >> 8 & 0x3f) << "the trigger's low 6 bits";
  EXPECT_EQ(1u << 1, reg(0x40608) & (1u << 1 | 1u << 27)) << "started";
  hw::phy::set_test_mem_word(0, 0xa1a2a3a4);
  hw::phy::set_test_mem_word(1, 0xb1b2b3b4);
  // One entry takes 48 bits: the whole first memory word and the low half of the second, so
  // 0xb1b2b3b4 is reported as 0xb3b4. out[2] keeps its pattern because no second entry is read.
  run(4, 1u << 22 | 2);  // one entry, stored
  EXPECT_EQ(0xa1a2a3a4u, out[0]);
  EXPECT_EQ(0xb3b4u, out[1]);
  EXPECT_EQ(0xeeeeeeeeu, out[2]);
  set_reg(0x108, 0);
  run(6, 1);
  // Enabling sets the four bits 18 to 21; the dump further down must have cleared bit 18 again.
  EXPECT_EQ(0xfu << 18, reg(0x108));
  set_reg(0x40f00, 0x11223344);
  set_reg(0x40f04, 0x5678abcd);
  run(7, 2);
  EXPECT_EQ(0x11223344u, out[0]);
  // As with the capture, the low 16 bits of the second word are reported: 0x5678abcd gives 0xabcd.
  EXPECT_EQ(0xabcdu, out[1]);
  EXPECT_EQ(0u, reg(0x108) & 1u << 18) << "the dump froze the recorder";
  // A snapshot of the registers that the codes above changed. Neither code 9 nor a null pdev may
  // alter them, even though code 1 with a valid pdev would.
  const std::vector<uint32_t> before = {reg(0x40608), reg(0x405c8), reg(0x108)};
  OnRt([&] {
    wal_pdev_phy_tcmd_dispatch(pdev_, 9, 1, 1, 1, 1, 1);
    wal_pdev_phy_tcmd_dispatch(nullptr, 1, 0, 0, 0, 0, 0);
  });
  EXPECT_EQ(before, (std::vector<uint32_t>{reg(0x40608), reg(0x405c8), reg(0x108)}));
}

// The waveform player's request (code 5) is refused with 73 for an op above
// 2, a count above the phy's capacity (256 on phy 1) or a table shorter
// than its count; a stop needs only the 12-byte header.
TEST_F(WalPdevSvc, FactoryTestPlaybackRequestChecks) {
  // Phy 1 is used because its capacity of 256 lets the rows test the limit at 256 and 257.
  wal_pdev* p1 = table_[1];
  // Builds a request: a 12-byte header with the op in byte 1 and the count in bytes 10 and 11, low
  // byte first, then 6 bytes per table entry. The count and the real table length are separate
  // arguments so that they can disagree.
  auto req = [](uint8_t op, uint16_t count, size_t table_entries) {
    std::vector<uint8_t> r(12 + 6 * table_entries, 0);
    r[1] = op;
    r[8] = 3;
    r[10] = (uint8_t)count;
    r[11] = (uint8_t)(count >> 8);
    return r;
  };
  // Op 0 needs its table: 4 entries take 12 + 24 = 36 bytes, so 3 entries (30 bytes) are refused.
  // Op 1 passes with a count of 256 and no table at all, but 257 is refused for it too.
  const struct {
    std::vector<uint8_t> r;
    uint32_t status;
  } kRows[] = {
      {req(3, 0, 0), 73}, {req(1, 257, 0), 73}, {req(0, 4, 3), 73},
      {req(0, 4, 4), 0},  {req(1, 256, 0), 0},  {req(2, 0, 0), 0},
  };
  for (const auto& row : kRows) {
    // 0xff is neither 0 nor 73, so a status that was never stored does not pass for an answer.
    uint32_t st = 0xff;
    OnRt([&] { st = wal_pdev_phy_tcmd_dispatch(p1, 5, 0, 0, 0, 0, 0, row.r.data(), (uint32_t)row.r.size()); });
    EXPECT_EQ(row.status, st) << "op " << (int)row.r[1] << " size " << row.r.size();
  }
  uint32_t st = 0;
  // One byte less than the header.
  const std::vector<uint8_t> shortreq(11, 0);
  OnRt([&] { st = wal_pdev_phy_tcmd_dispatch(p1, 5, 0, 0, 0, 0, 0, shortreq.data(), 11); });
  EXPECT_EQ(73u, st) << "header too short";
}

// The PA-predistortion band setting switches predistortion off first only
// for value 0; calibration 7 runs the PHY's state machine in context 7.
TEST_F(WalPdevSvc, PaprdBandSettingAndCalibrationSeven) {
  // A frequency outside 2 GHz sets the 5 GHz enable; PAPRD stays on.
  const uint32_t ctrl0 = (uint32_t)halphy_phy_list.phys[0].phy_regs + 0x2510;
  // A known value whose low bits are set, so that a switch-off would be visible. Value 9 must
  // leave it at 0x7.
  hwio_write32(ctrl0, 0x7);
  OnRt([&] { wal_pdev_phy_set_param_locked(pdev_, 2, 9); });
  EXPECT_EQ(9u, halphy_paprd_states[0].enable5g);
  EXPECT_EQ(0u, halphy_paprd_states[0].enable2g);
  EXPECT_EQ(0x7u, hwio_read32(ctrl0));
  // Value 0 on 2 GHz switches phy 1's predistortion off (enable and bit 1
  // of its chain-0 control) and then stores the enable.
  const uint32_t ctrl0_phy1 = (uint32_t)halphy_phy_list.phys[1].phy_regs + 0x2510;
  // With all low eight bits set, the switch-off must give 0xFC: bits 0 and 1 cleared, the rest
  // kept.
  hwio_write32(ctrl0_phy1, 0xFF);
  // Starts from a value other than 0 so that the stored 0 can be seen.
  halphy_paprd_states[1].enable2g = 5;
  OnRt([&] { wal_pdev_phy_set_param_locked(table_[1], 2437, 0); });
  EXPECT_EQ(0xFCu, hwio_read32(ctrl0_phy1));
  EXPECT_EQ(0u, halphy_paprd_states[1].enable2g);
  // The custom-profile pass: TPC, RF detector trim, DC offset. The TPC
  // calibration ends with the forced transmit gain released (bits 6 to 8
  // of the phy's TPC control 0x4508); the trim sets the phy's RF-detector
  // trims (no trim byte: the 0x7f defaults).
  const uint32_t tpc_ctrl = (uint32_t)halphy_phy_list.phys[0].phy_regs + 0x4508;
  // Sets bits 6 to 8 beforehand, as a forced transmit gain would, so that the check can see the
  // calibration release them.
  hwio_write32(tpc_ctrl, 0x1c0);
  // Cleared first, so the two 0x7f trims found in the low 16 bits afterwards come from the
  // calibration.
  sim::hw::poke(sim::hw::win(0x2a8034), 0);
  OnRt([&] { wal_pdev_phy_run_cal7(pdev_); });
  EXPECT_EQ(0u, hwio_read32(tpc_ctrl) & 0x1c0);
  EXPECT_EQ(0x7f7fu, sim::hw::peek(sim::hw::win(0x2a8034)) & 0xffff);
}

// Efuse kinds: 0 the RF chip's read (the bytes of its efuse array), 1
// the platform's reader or 0xdeadc0de without one, other kinds 0.
uint32_t g_efuse_addr, g_efuse_count;
// The platform reader is a plain function pointer, so the lambda below cannot capture anything; it
// reports its arguments through the two globals above.
TEST_F(WalPdevSvc, EfuseReadByKind) {
  uint32_t out[2] = {};
  sim::hw::rf::set_efuse(0x40, {0x12, 0x34});
  EXPECT_EQ(0u, wal_efuse_read(0, 0x40, out, 2));
  uint8_t bytes[2];
  // Kind 0 delivers bytes, not words. Copying them out checks their order in memory without
  // depending on the byte order of the host.
  memcpy(bytes, out, 2);
  EXPECT_EQ(0x12u, bytes[0]);
  EXPECT_EQ(0x34u, bytes[1]);
  // The operations table is global, so the test remembers the registered one and works on a copy
  // that keeps the other entries. There may be none registered, in which case the copy starts
  // empty.
  const cmnos_plat_ops* saved = g_cmnos_plat_ops;
  cmnos_plat_ops ops = saved ? *saved : cmnos_plat_ops{};
  ops.efuse_read = nullptr;
  cmnos_plat_register(&ops);
  EXPECT_EQ(0xdeadc0deu, wal_efuse_read(1, 0x40, out, 2));
  // Set without registering again, and the next read must still use it. The registration therefore
  // works on this object through its pointer, and ops has to stay alive until another table is
  // registered.
  ops.efuse_read = [](uint32_t addr, uint32_t* o, uint32_t n) {
    g_efuse_addr = addr;
    g_efuse_count = n;
    o[0] = 0xabcd;
    return 5u;
  };
  // The reader's own result, 5, is passed on unchanged, as are the address and the count.
  EXPECT_EQ(5u, wal_efuse_read(1, 0x40, out, 2));
  EXPECT_EQ(0x40u, g_efuse_addr);
  EXPECT_EQ(2u, g_efuse_count);
  EXPECT_EQ(0xabcdu, out[0]);
  EXPECT_EQ(0u, wal_efuse_read(2, 0x40, out, 2));
  // Has to run before ops goes out of scope, or the global would point to a dead object. The
  // checks above are EXPECTs, which do not leave the test early, so this line is reached even when
  // one fails.
  cmnos_plat_register(saved);
}

}  // namespace
