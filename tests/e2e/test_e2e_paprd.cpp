// PA predistortion (DPD, calibration type 13) under the booted firmware: a
// channel change with a cold-boot calibration pass on a board with DPD on
// in 5 GHz trains the table indices through frames the lower MAC sends to
// the PHY model, programs the tables, and stores the channel's DPD record
// in region 7, which the host reads through its own layout. A later pass
// on the same channel, or a wake's pass, restores the stored words without
// a training frame. Driver mode 5 makes three calls of the run per pass.
//
// Memory DPD (type 14) follows DPD in the same pass: a training whose
// capture the PHY model writes from the capture path's bus address is
// handed to "WLAN MEM_DPD0", the pass ends while that thread holds it, and
// the completion stores the index's coefficients and valid bit in the
// channel's memory-DPD record; later passes train the other indices.
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "caldb/caldb_region.h"
#include "e2e_region7.h"
#include "e2e_wmi_fixture.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/halphy_api.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_phy_mdpd.h"
#include "hw/sim_phy_paprd.h"
#include "os/cmnos_plat_if.h"
#include "platform/plat_ctxt.h"
#include "tovu.h"
#include "wal/datapath/tx/wal_mem_dpd.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_channel_change.h"
#include "tests/support/rf_chip.h"

namespace e2e {
namespace {

namespace hc = host::caldb;
namespace paprd = sim::hw::phy::paprd;


class PaprdE2E : public Region7Wmi {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    Chip();
    BootSharingRegion7();
    sim::diag_set_level(MSG_LEGACY_LOW);
  }
  // The RF chip the board carries (the model's identity before the start).
  virtual void Chip() {}
  // MAC 0 changed on "WLAN RT" to `mhz` (20 MHz, 11a), by default with the
  // cold-boot calibration pass after it.
  static void Change(uint16_t mhz, uint16_t flags = WAL_CHAN_F_CAL_PASS) {
    ChangeChannel(mhz, 0, flags);
    // The training's done polls wait on the clock: it moves until the pass
    // has left its context.
    for (int i = 0; i < 20000 && halphy_cal_calling_context != HALPHY_CAL_CTX_IDLE; ++i) {
      sim::clock_advance_us(500);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  }
};

// Memory DPD on the same board: "WLAN MEM_DPD0" can be held in a wait of
// the stand-in (which counts as idle), so that the test sees the moment
// between the pass's hand-over and the thread's processing.
class MemDpdE2E : public PaprdE2E {
 protected:
  void SetUp() override {
    PaprdE2E::SetUp();
    tovu_sem_init(&release_, 0);
  }
  // Variant 10 (memory DPD on 5 GHz only): a 0x4002 chip with efuse byte 41 = 4.
  void Chip() override { test_rf::set_identity({.chip_id = 0x4002, .variant = 10}); }
  void TearDown() override {
    if (held_) Release();
    PaprdE2E::TearDown();
  }
  void Hold() {
    static std::function<void()> body;
    body = [] { tovu_sem_wait(&release_); };
    RunOn(0, [] {});  // the run message's handler registered; it runs the body its message carries
    cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_MEM_DPD0), kRunMsg, 0, 0, &body, nullptr);
    held_ = true;
    ASSERT_TRUE(sim::wait_idle());
  }
  void Release() {
    held_ = false;
    tovu_sem_post(&release_);
    ASSERT_TRUE(sim::wait_idle());
  }
  static tovu_sem_t release_;
  bool held_ = false;
};
tovu_sem_t MemDpdE2E::release_;

// The PHY's PAPRD registers of chain `c` (chain 1 lies 0x6F00 above
// chain 0): control word 3 (valid bits from bit 16, four per result table)
// and the eight 64-entry tables from 0x2810, 256 bytes apart.
uint64_t PaprdReg(uint32_t c, uint32_t off) {
  return sim::hw::win(wal_soc_get_pdev_handle(0)->phy->phy_regs + off + c * 0x6f00);
}
uint32_t TableWord(uint32_t c, uint32_t table, uint32_t i) {
  return sim::hw::peek(PaprdReg(c, 0x2810 + 256 * table + 4 * i));
}
constexpr uint32_t kRfsub5180 = 6;   // 5180 MHz at 20 MHz in the host's layout of the groups
// The first line of each call of the PAPRD run.
constexpr char kRunLine[] = "halphyPaprdConfig";

TEST_F(PaprdE2E, ColdBootPassTrainsStoresAndALaterPassRestores) {
  // The board's DPD parameters leave DPD off: on for 5 GHz here.
  halphy_paprd_GetParamsById(0)->dpdEnable5g = 1;
  halphy_paprd_SetBandParam(0, 5180, 1);
  const uint32_t trained = paprd::trainings();
  const size_t frames = sim::hw::mac::sched::ppdus(0).size();
  sim::diag_watch(kRunLine);
  Change(5180);
  EXPECT_EQ(2u, sim::diag_watch_count()) << "the restore call and the training call";
  // Each of the four table indices of both chains trained (a warm-up and a
  // kept training each), every training answering a frame of the lower MAC
  // on its PHY queue.
  const uint32_t trainings = paprd::trainings() - trained;
  EXPECT_EQ(16u, trainings);
  const std::vector<sim::hw::mac::sched::Ppdu> log = sim::hw::mac::sched::ppdus(0);
  ASSERT_EQ(frames + trainings, log.size());
  for (size_t k = frames; k < log.size(); ++k) EXPECT_EQ(3u, log[k].ring) << k;
  EXPECT_EQ(3u, paprd::last_training().index);

  // The rfsub's DPD record in region 7, read through the host's layout: all
  // four positions valid, and the tables the PHY holds are the stored words.
  const hc::region reg{g_region7.data()};
  const uint32_t slot = halphy_phy_state[0].fcs_table ? 4u : 0u;
  std::vector<uint32_t> stored;
  for (uint32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(15u, reg.dpd_valid(c, kRfsub5180));
    EXPECT_EQ(15u, (sim::hw::peek(PaprdReg(c, 0x2538)) >> (16 + slot)) & 0xf) << "the table-valid bits";
    EXPECT_EQ(1u, sim::hw::peek(PaprdReg(c, 0x2510)) & 1) << "predistortion enabled";
    // The control words the record keeps are the ones the PHY holds.
    const uint32_t ctrl[4] = {0x2510, 0x2514, 0x2518, 0x2538};
    for (uint32_t w = 0; w < 4; ++w)
      EXPECT_EQ(sim::hw::peek(PaprdReg(c, ctrl[w])), reg.dpd_ctrl(c, kRfsub5180, w)) << w;
    for (uint32_t p = 0; p < 4; ++p) {
      uint32_t nonzero = 0;
      for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t w = reg.dpd_table(c, kRfsub5180, p, i);
        EXPECT_EQ(w, TableWord(c, slot + p, i)) << "position " << p << " entry " << i;
        nonzero += w != 0;
        stored.push_back(w);
      }
      EXPECT_LT(32u, nonzero) << "position " << p << " holds a trained table";
    }
  }

  // Elsewhere and back: the revisit's pass finds the record valid and
  // restores the same words (cleared here) without a training frame.
  Change(5200, 0);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i) sim::hw::poke(PaprdReg(c, 0x2810 + 256 * (slot + p) + 4 * i), 0);
  const size_t before_revisit = sim::hw::mac::sched::ppdus(0).size();
  Change(5180);
  EXPECT_EQ(trained + trainings, paprd::trainings()) << "no training on the revisit";
  EXPECT_EQ(before_revisit, sim::hw::mac::sched::ppdus(0).size()) << "no training frame";
  const uint32_t slot2 = halphy_phy_state[0].fcs_table ? 4u : 0u;
  size_t k = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(15u, (sim::hw::peek(PaprdReg(c, 0x2538)) >> (16 + slot2)) & 0xf) << c;
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i, ++k)
        EXPECT_EQ(stored[k], TableWord(c, slot2 + p, i)) << c << " " << p << " " << i;
  }
  EXPECT_EQ(15u, reg.dpd_valid(0, kRfsub5180));

  // A wake's pass (context 5) restores the same words, again without a
  // training frame.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i) sim::hw::poke(PaprdReg(c, 0x2810 + 256 * (slot2 + p) + 4 * i), 0);
  sim::diag_watch(kRunLine);
  RunOn(0, [] {
    halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
    (void)halphy_cal_sm_Run(wal_soc_get_pdev_handle(0)->phy, HALPHY_CAL_CTX_WAKE);
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  });
  EXPECT_EQ(2u, sim::diag_watch_count()) << "the wake's pass ran the DPD calibration";
  EXPECT_EQ(trained + trainings, paprd::trainings()) << "no training on the wake";
  EXPECT_EQ(before_revisit, sim::hw::mac::sched::ppdus(0).size()) << "no training frame";
  k = 0;
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < 64; ++i, ++k)
        EXPECT_EQ(stored[k], TableWord(c, slot2 + p, i)) << c << " " << p << " " << i;
  ExpectClean();
}

// Cold-boot calibration mode (driver mode 5): three calls of the run per
// pass (restore, training, and a last reset call), the record stored as in
// mission mode.
TEST_F(PaprdE2E, DriverModeFiveRunsThreeTimesAndStoresTheRecord) {
  halphy_paprd_GetParamsById(0)->dpdEnable5g = 1;
  halphy_paprd_SetBandParam(0, 5180, 1);
  const uint8_t mode = g_plat_ctxt.driver_mode;
  g_plat_ctxt.driver_mode = 5;
  const uint32_t trained = paprd::trainings();
  sim::diag_watch(kRunLine);
  Change(5180);
  EXPECT_EQ(3u, sim::diag_watch_count());
  EXPECT_LT(trained, paprd::trainings());
  const hc::region reg{g_region7.data()};
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(15u, reg.dpd_valid(c, kRfsub5180)) << c;
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < 64; ++i) nonzero += reg.dpd_table(c, kRfsub5180, 0, i) != 0;
    EXPECT_LT(32u, nonzero) << c;
  }
  g_plat_ctxt.driver_mode = mode;
  ExpectClean();
}

// Memory DPD: the chain's memory polynomial behind the PHY model's capture
// (kernel numbers as sim_phy_mdpd.h names them): the linear gain, a
// third-order term, the first two taps and a tap-1 cross term; the chains
// differ in their taps, and chain 1's loopback carries a DC offset, a
// sample of delay and an RX IQ imbalance, which its training removes.
using cd = std::complex<double>;
sim::hw::mdpd::Model ChainModel(uint32_t c) {
  sim::hw::mdpd::Model m;
  m.coef[0] = cd(1.0, 0.05);
  m.coef[2] = cd(-0.12, 0.04);
  m.coef[5] = c ? cd(-0.06, 0.03) : cd(0.08, -0.04);
  m.coef[6] = cd(-0.05, 0.02);
  m.coef[10] = c ? cd(0.04, 0.02) : cd(-0.03, 0.03);
  m.rms = 0.3;
  m.seed = 7 + c;
  if (c == 1) {
    m.dc = cd(12, -7);
    m.delay = 1;
    m.iq_gain = 1.05;
    m.iq_phase = 0.04;
  }
  return m;
}
// The kernels trained: the model's and tap 3, which the model leaves out.
constexpr uint32_t kMemKernels = 1u << 0 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 10 | 1u << 15;
// Hardware coefficient register j holds memory kernel 5 + kCoefOrder[j].
constexpr uint32_t kCoefOrder[20] = {4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10, 19, 18, 17, 16, 15};
int32_t Signed12(uint32_t v) { return (int32_t)(v << 20) >> 20; }
// Memory kernel `k` of position `p` as stored: 12-bit real and imaginary
// parts (bits 12-23, 0-11) of the kernel x 2048 (11 fraction bits) x the
// post-DPD scaling (1 here) / 2^n_shifter, n_shifter from the position's
// control data.
cd StoredKernel(const hc::region& reg, uint32_t c, uint32_t p, uint32_t k) {
  uint32_t j = 0;
  while (5 + kCoefOrder[j] != k) ++j;
  const uint32_t w = reg.memdpd_coef(c, kRfsub5180, p, j);
  const int32_t n = (int32_t)reg.memdpd_control(c, kRfsub5180, p).n_shifter;
  const double scale = std::ldexp(1.0, n) / 2048.0;
  return cd(Signed12(w >> 12) * scale, Signed12(w) * scale);
}
uint8_t MemAttempts(const hc::region& reg, uint32_t c) { return reg.record(hc::kMemDpd, c, kRfsub5180)[4]; }

// The index a pass trained holds the model's memory coefficients within
// 0.01 of full scale, its NMSE passed the limit (-20 dB) and its memoryless
// table is filled.
void ExpectTrained(const hc::region& reg, uint32_t c, uint32_t p) {
  SCOPED_TRACE(::testing::Message() << "chain " << c << " position " << p);
  const sim::hw::mdpd::Model m = ChainModel(c);
  for (uint32_t k : {5u, 6u, 10u, 15u}) {
    const cd got = StoredKernel(reg, c, p, k);
    EXPECT_NEAR(m.coef[k].real(), got.real(), 0.01) << "kernel " << k;
    EXPECT_NEAR(m.coef[k].imag(), got.imag(), 0.01) << "kernel " << k;
  }
  const hc::region::memdpd_ctrl ctrl = reg.memdpd_control(c, kRfsub5180, p);
  EXPECT_LT((int32_t)ctrl.nmsex10, -200);
  EXPECT_EQ(1, ctrl.valid_bit);
  uint32_t nonzero = 0;
  for (uint32_t i = 1; i < 64; ++i) nonzero += reg.memdpd_table(c, kRfsub5180, p, i) != 0;
  EXPECT_LT(32u, nonzero) << "a memoryless table";
}

// Mission mode on a board with DPD and memory DPD on in 5 GHz (chip variant
// 10): each channel pass's memory-DPD step trains one index from the model's
// capture and hands it to "WLAN MEM_DPD0"; the pass ends while the thread
// holds it, a memory-DPD request meanwhile is refused, and the completion
// marks the index valid with the model's coefficients. Chain 0's indices go
// first, then chain 1's (whose passes leave the thread free to process while
// the pass goes on), until both chains hold all four and the record is
// valid; a pass after that trains nothing.
TEST_F(MemDpdE2E, PassesHandEachIndexToTheThreadUntilTheRecordIsComplete) {
  halphy_paprd_params* prm = halphy_paprd_GetParamsById(0);
  prm->dpdEnable5g = 1;
  prm->memDpdEnable5g = 1;
  prm->memQualityLimit5g = 120;
  prm->nmseLimit5g = -20;
  for (uint32_t c = 0; c < 2; ++c) {
    prm->memKernelMask5g[c] = kMemKernels;
    prm->memRxIqMask5g[c] = c ? 0x1F : 0;   // chain 1 trains its RX IQ correction
    prm->memSelfEql5g[c] = 0;
    prm->memPostDpdScaling5g[c] = 0;
    paprd::set_mem_capture(c, ChainModel(c));
  }
  for (int8_t& s : prm->memTapSpacing5g) s = 1;
  halphy_paprd_SetBandParam(0, 5180, 1);
  const hc::region reg{g_region7.data()};

  // The first pass: DPD trains, then memory DPD hands chain 0's index 0 over.
  Hold();
  Change(5180);
  paprd::Training t = paprd::last_training();
  EXPECT_EQ(3u, t.kind);
  EXPECT_EQ(0u, t.chain);
  EXPECT_EQ(0u, t.index);
  EXPECT_NE(0u, t.mem_bus);
  EXPECT_EQ((paprd::kMemCaptureSamples + 2) / 3 * 3, t.mem_samples) << "the capture reached the buffer, in whole records";
  EXPECT_EQ(1u, wal_mem_dpd_is_busy());
  EXPECT_TRUE(sim::diag_contains("PAPRD_CAL_SM_TEARDOWN_TRAINING (THREAD ACTIVE) 5180"));
  EXPECT_TRUE(sim::diag_contains(" Memoryless DPD Cal is enabled ::: bg_thread_active 1"));
  EXPECT_EQ(15u, reg.dpd_valid(0, kRfsub5180)) << "DPD trained in the same pass";
  EXPECT_EQ(0u, reg.memdpd_valid(0, kRfsub5180));

  // Meanwhile a memory-DPD run is refused before it touches anything, and
  // a pass on the channel gives the memory-DPD step up.
  const uint32_t trainings = paprd::trainings();
  sim::diag_watch(kRunLine);
  RunOn(0, [] {
    halphy_phy_handle* phy = wal_soc_get_pdev_handle(0)->phy;
    halphy_paprd_chip_lock(phy);
    halphy_paprd_RunCal(phy, 1, 14);
    halphy_paprd_chip_unlock(phy);
  });
  EXPECT_EQ(0u, sim::diag_watch_count());
  Change(5200, 0);
  sim::diag_clear();
  Change(5180);
  EXPECT_TRUE(sim::diag_contains("cannot do cal and disable"));
  EXPECT_EQ(trainings, paprd::trainings()) << "no training while the thread holds the request";
  EXPECT_EQ(0u, reg.memdpd_valid(0, kRfsub5180));

  // The thread processes the capture and completes.
  Release();
  EXPECT_EQ(0u, wal_mem_dpd_is_busy());
  EXPECT_TRUE(sim::diag_contains("mem_dpd_post_processing_signal_complete  time"));
  EXPECT_TRUE(sim::diag_contains("wal_mem_dpd_rt_exchange, received MEM_DPD processing is done")) << "WLAN RT told";
  EXPECT_EQ(1u, reg.memdpd_valid(0, kRfsub5180));
  EXPECT_EQ(1u, MemAttempts(reg, 0));
  ExpectTrained(reg, 0, 0);

  // Later passes: chain 0's with the thread held until the pass ended,
  // chain 1's with the thread free to process while the pass goes on.
  const uint32_t order[7][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
  for (const auto& o : order) {
    SCOPED_TRACE(::testing::Message() << "chain " << o[0] << " index " << o[1]);
    const bool held = o[0] == 0;
    Change(5200, 0);
    if (held) Hold();
    Change(5180);
    t = paprd::last_training();
    EXPECT_EQ(3u, t.kind);
    EXPECT_EQ(o[0], t.chain);
    EXPECT_EQ(o[1], t.index);
    if (held) {
      EXPECT_EQ(1u, wal_mem_dpd_is_busy());
      Release();
    }
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(0u, wal_mem_dpd_is_busy());
    EXPECT_TRUE(reg.memdpd_valid(o[0], kRfsub5180) >> o[1] & 1);
    ExpectTrained(reg, o[0], o[1]);
  }
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(15u, reg.memdpd_valid(c, kRfsub5180)) << c;
    EXPECT_EQ(4u, MemAttempts(reg, c)) << c;
    EXPECT_EQ(1u, reg.status(hc::kMemDpd, c, kRfsub5180)) << "the chain's record holds valid data";
  }

  // Complete: the next pass restores and trains nothing.
  const uint32_t done = paprd::trainings();
  Change(5200, 0);
  Change(5180);
  EXPECT_EQ(done, paprd::trainings());
  EXPECT_EQ(0u, wal_mem_dpd_is_busy());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
