// Clock and power manager votes: clients, the power-mode table, the PMIC
// rail rules, CCVS levels combined over the clients, and the SPM requests.
#include "ccpm_test_util.h"
#include "platform/ccpm/ccpm_i.h"
#include "platform/plat_main.h"

using namespace ccpm_test;

class CcpmVote : public PlatFixture {
 protected:
  void SetUp() override {
    PlatFixture::SetUp();
    ASSERT_EQ(0u, ccpm_mgr_init(0));
    plat = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
    spm = ccpm_get_client(0, "SPM", 0);
  }
  static std::vector<uint32_t> scalars(const char* name) {
    std::vector<uint32_t> out;
    for (auto& r : sim::npa_requests(name))
      if (r.kind == sim::NpaRequest::Scalar) out.push_back(r.value);
    return out;
  }
  static std::vector<std::vector<uint32_t>> vectors(const char* name) {
    std::vector<std::vector<uint32_t>> out;
    for (auto& r : sim::npa_requests(name))
      if (r.kind == sim::NpaRequest::Vector) out.push_back(r.vector);
    return out;
  }
  // The 6-word slot of bus pair `pair` in the last arbiter vector: ib, ab (<< 20), latency.
  static std::array<uint64_t, 3> bus_slot(int pair) {
    auto v = vectors("/icb/arbiter").back();
    const uint32_t* s = &v[pair * 6];
    return {((uint64_t)s[2] << 32 | s[1]) >> 20, ((uint64_t)s[4] << 32 | s[3]) >> 20, s[5]};
  }
  ccpm_client* plat = nullptr;
  ccpm_client* spm = nullptr;
};

TEST_F(CcpmVote, ClientsById) {
  EXPECT_STREQ("PLATFORM_CLIENT", plat->name);
  EXPECT_STREQ("SPM", spm->name);
  EXPECT_EQ(nullptr, ccpm_get_client(2, "X", 0));
  EXPECT_EQ(&ccpm_ctxt, plat->ctxt);
}

TEST_F(CcpmVote, PowerModeTableByMatchWordsThenByMode) {
  const struct {
    uint32_t mode, bw, ul, dl;
    int tuple;
  } cases[] = {
      {1, 3, 0, 0, 8}, {1, 5, 0, 0, 8}, {1, 3, 100, 0, 8}, {6, 0, 0, 0, 0}, {7, 0, 0, 0, 1},
      {4, 2, 0, 0, 5}, {4, 3, 0, 0, 5}, {9, 0, 0, 0, 2},   {0, 0, 0, 0, 4}, {10, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    ccpm_state_params s = {};
    s.mode = c.mode;
    s.bandwidth = c.bw;
    s.ul_rate = c.ul;
    s.dl_rate = c.dl;
    EXPECT_EQ(c.tuple, ccpm_find_tuple(&s)) << c.mode << "/" << c.bw;
  }
  ccpm_spm_req_params p = {};
  EXPECT_EQ(0u, ccpm_request_wlan_pwr(spm, 10, CCPM_REQ_START, &p));
  EXPECT_TRUE(log_has("ccpm_handle_vres_opmode: No matching records in look up table"));
}

TEST_F(CcpmVote, RateBuckets) {
  const struct {
    uint32_t v, ul, dl;
  } cases[] = {{0, 0, 0},        {99, 0, 0},       {100, 0, 1},      {499, 0, 1},      {500, 1, 2},
               {999, 1, 2},      {1000, 2, 3},     {9999, 3, 4},     {24999, 4, 5},    {49999, 5, 6},
               {74999, 6, 7},    {75000, ~0u, 8},  {89999, ~0u, 8},  {90000, ~0u, ~0u}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.ul, ccpm_rate_bucket_ul(c.v)) << c.v;
    EXPECT_EQ(c.dl, ccpm_rate_bucket_dl(c.v)) << c.v;
  }
}

TEST_F(CcpmVote, RequestArgumentsAndClientState) {
  EXPECT_EQ(12u, ccpm_request_wlan_pwr(nullptr, 1, 0, nullptr));
  EXPECT_EQ(12u, ccpm_request_wlan_pwr(spm, 1, CCPM_REQ_START, nullptr));
  EXPECT_TRUE(log_has("ccpm_request_wlan_pwr: param is NULL"));
  EXPECT_EQ(1u, ccpm_request_wlan_pwr(plat, 1, 6, nullptr));
  EXPECT_EQ(6u, ccpm_ccvs_plat_req(plat, CCVS_FULL_REQ, 4));
  EXPECT_TRUE(log_has("ccpm_ccvs_plat_req from wrong platform client"));
  ccpm_mgr_deinit();
  EXPECT_EQ(13u, ccpm_ccvs_plat_req(plat, CCVS_FULL_REQ, 0));
  EXPECT_TRUE(log_has("CCPM not initialized"));
  EXPECT_EQ(12u, ccpm_request_wlan_pwr(plat, 6, 0, nullptr));   // detached from the manager
}

TEST_F(CcpmVote, PlatformInitVotesLatencyPmicAndTheSummaryIsLogged) {
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(plat, CCPM_MODE_PLATFORM_INIT, CCPM_REQ_INIT, nullptr));
  EXPECT_EQ((std::vector<uint32_t>{2}), scalars("/core/cpu/latency/usec"));   // tuple 0 latency
  EXPECT_EQ((std::vector<uint32_t>{1}), scalars("/pmic/client/dvr_core"));    // PMIC mode 1, W 0
  EXPECT_TRUE(scalars("/core/cpu/busy").empty());                             // not in mask 5
  EXPECT_TRUE(sim::ulog_contains(kDbgLog, "PLATFORM_CLIENT client voted: PLATFORM_INIT REQ_INIT "));
  EXPECT_TRUE(log_has("ccpm_handle_vres_opmode: update and resolve function not called for cpu_busy "));
  // Mode 0 votes only the latency.
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(plat, CCPM_MODE_DISABLED, CCPM_REQ_START, nullptr));
  EXPECT_EQ(1u, sim::npa_requests("/core/cpu/latency/usec").size() - 1);
}

// PMIC sub-votes by mode word W (feature flags), battery level B and SoC.
TEST_F(CcpmVote, PmicRailRules) {
  const struct {
    uint32_t flags;    // ccpm_update_flags
    uint32_t mode;     // SPM operating mode (mode 1: PMIC vote 1; request 3 with flag 17: sleep, PMIC 2)
    uint32_t vbatt;
    uint32_t hw, soc;
    uint32_t core, pa, pa2, ant;
  } cases[] = {
      {0, 1, 2, 0x40670000, 417, 1, 1, 1, 1},
      {0, 1, 1, 0x40670000, 417, 1, 5, 5, 1},
      {0, 1, 0, 0x40670000, 417, 1, 2, 2, 1},
      {0x100000, 1, 2, 0x40670000, 417, 2, 2, 2, 1},
      {0x100000, 1, 1, 0x40670000, 417, 2, 3, 3, 1},
      {0x100000, 1, 0, 0x40670000, 441, 2, 0, 4, 1},   // variant b: PA takes B itself
      {0x100000, 1, 2, 0x40690000, 518, 2, 2, 2, 1},   // family 4: B itself
      {0x100000 | 0x800, 1, 2, 0x40670000, 417, 2, 2, 2, 2},   // P 1 with W non-zero
      {0x800, 1, 2, 0x40670000, 417, 1, 1, 1, 4},              // P 1 with W zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " B " << c.vbatt << " soc " << std::dec << c.soc);
    ccpm_mgr_deinit();
    sim::npa_clear_requests();
    ASSERT_EQ(0u, ccpm_mgr_init(0));
    ccpm_update_flags(c.flags);
    ccpm_set_vbatt_level(c.vbatt);
    plat_hw_version = c.hw;
    g_plat_ctxt.soc_id = c.soc;
    ccpm_spm_req_params p = {};
    p.bandwidth = 3;
    ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, c.mode, CCPM_REQ_START, &p));
    auto last = [](const char* n) { auto v = scalars(n); return v.empty() ? 0u : v.back(); };
    EXPECT_EQ(c.core, last("/pmic/client/dvr_core"));
    EXPECT_EQ(c.core, last("/pmic/client/torq"));
    EXPECT_EQ(c.pa, last("/pmic/client/dvr_pa"));
    EXPECT_EQ(c.pa2, last("/pmic/client/dvr_pa_2"));
    EXPECT_EQ(c.ant, last("/pmic/client/dvr_ant_switch"));
    // W = 3 sends nothing further; W = 0 would vote id 5, which has no resource.
    EXPECT_TRUE(scalars("/pmic/client/dvr_activity").empty());
  }
}

// The first antenna switch in modes 8 and 9 (the SPM's AUX start here): 1
// unless the platform mode asks for more (P not 0, 2 or 3; P 3 on band 2;
// P 2 on band 1 with more than one chain), then 2 with a rail mode, else 4.
TEST_F(CcpmVote, FirstAntennaSwitchInModesEightAndNine) {
  const struct {
    uint32_t flags, mode, band, chains, ant;
  } cases[] = {
      {0, 8, 1, 3, 1},                    // P 0
      {0x800, 8, 1, 1, 4},                // P 1
      {0x800 | 0x100000, 8, 1, 1, 2},     // P 1 with rail mode 3
      {0x1000, 8, 1, 3, 4},               // P 2, band 1, two chains
      {0x1000, 8, 1, 1, 1},               // P 2, band 1, one chain
      {0x1000, 8, 2, 3, 1},               // P 2, band 2
      {0x2000, 8, 2, 1, 4},               // P 3, band 2
      {0x2000, 8, 1, 3, 1},               // P 3, band 1
      {0x3000, 8, 1, 1, 4},               // P 4
      {0x2000, 1, 1, 1, 4},               // modes 1-7: any P but 0 gives the high value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << std::dec << " mode " << c.mode << " band "
                                    << c.band << " chains " << c.chains);
    ccpm_mgr_deinit();
    sim::npa_clear_requests();
    ASSERT_EQ(0u, ccpm_mgr_init(0));
    ccpm_update_flags(c.flags);
    ccpm_spm_req_params p = {};
    p.band = c.band;
    p.chain_mask = c.chains;
    ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, c.mode, CCPM_REQ_START, &p));
    auto v = scalars("/pmic/client/dvr_ant_switch");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(c.ant, v.back());
  }
}

// The second PA with the second mode word 5 (flag 0x4000) follows the rail
// mode and the PMIC vote only; the battery level does not enter. The
// rail-skip bits leave out the core (bit 0) and the second PA (bit 2).
TEST_F(CcpmVote, SecondPaWithModeWordFiveAndTheRailSkipBits) {
  const struct {
    uint32_t flags, mode, vbatt;
    uint8_t skip;
    int core, pa2;  // -1: not voted
  } cases[] = {
      {0x4000, 1, 2, 0, 1, 2},                 // W 0, V 1
      {0x4000, 1, 0, 0, 1, 2},                 // the battery level does not matter
      {0x4000 | 0x100000, 1, 2, 0, 2, 4},      // W 3, V 1
      {0x4000 | 0x100000, 8, 2, 0, 2, 2},      // W 3, V 2
      {0, 1, 2, 1, -1, 1},                     // skip bit 0: no core vote
      {0, 1, 2, 4, 1, -1},                     // skip bit 2: no second PA vote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << std::dec << " mode " << c.mode
                                    << " skip " << (int)c.skip);
    ccpm_mgr_deinit();
    sim::npa_clear_requests();
    ASSERT_EQ(0u, ccpm_mgr_init(0));
    ccpm_update_flags(c.flags);
    ccpm_set_vbatt_level(c.vbatt);
    ccpm_ctxt.rail_skip = c.skip;
    ccpm_spm_req_params p = {};
    ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, c.mode, CCPM_REQ_START, &p));
    auto last = [](const char* n) { auto v = scalars(n); return v.empty() ? -1 : (int)v.back(); };
    EXPECT_EQ(c.core, last("/pmic/client/dvr_core"));
    EXPECT_EQ(c.pa2, last("/pmic/client/dvr_pa_2"));
    EXPECT_NE(-1, last("/pmic/client/torq"));  // the TORQ rail is never skipped
  }
}

// The platform client's stop and sleep requests vote the internal sleep
// mode 9 (tuple 2: latency 0, PMIC 2), whatever mode they name: the
// teardown's (mode 7, stop) moves the start-up votes to the sleep ones.
TEST_F(CcpmVote, PlatformStopAndSleepVoteTheSleepMode) {
  for (uint32_t req : {(uint32_t)CCPM_REQ_STOP, (uint32_t)CCPM_REQ_GOTO_SLEEP}) {
    SCOPED_TRACE(req);
    ASSERT_EQ(0u, ccpm_request_wlan_pwr(plat, CCPM_MODE_PLATFORM_INIT, CCPM_REQ_INIT, nullptr));
    ASSERT_EQ(2u, scalars("/core/cpu/latency/usec").back());
    ASSERT_EQ(2u, scalars("/pmic/client/dvr_pa").back());  // PMIC 1, B 0
    const size_t clk = sim::npa_requests("/clk/kdss").size();
    ASSERT_EQ(0u, ccpm_request_wlan_pwr(plat, CCPM_MODE_PLATFORM_INIT_CLK, req, nullptr));
    // A latency vote of 0 completes the request.
    EXPECT_EQ(sim::NpaRequest::Complete, sim::npa_requests("/core/cpu/latency/usec").back().kind);
    EXPECT_EQ(1u, scalars("/pmic/client/dvr_pa").back());  // PMIC 2
    EXPECT_EQ(clk, sim::npa_requests("/clk/kdss").size());  // not the start-up clock vote of mode 7
  }
}

TEST_F(CcpmVote, PmicActivityAndSecondAntennaSwitchWithRailMode2) {
  ccpm_update_flags(0x80000 | 0x1000);   // W 2, P 2
  ccpm_spm_req_params p = {};
  p.band = 1;
  p.chain_mask = 3;
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, CCPM_MODE_HI_PERF, CCPM_REQ_START, &p));
  EXPECT_EQ((std::vector<uint32_t>{2}), scalars("/pmic/client/dvr_activity"));     // V 1
  EXPECT_EQ((std::vector<uint32_t>{2}), scalars("/pmic/client/dvr_ant_switch_2"));  // modes 1-5, P 2
  // Going to sleep in mode 9 (PMIC vote 2).
  p.flags = CCPM_SPM_FLAG_SLEEP_MODE9;
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, CCPM_MODE_HI_PERF, CCPM_REQ_GOTO_SLEEP, &p));
  EXPECT_EQ(1u, scalars("/pmic/client/dvr_activity").back());
  EXPECT_EQ(2u, scalars("/pmic/client/dvr_ant_switch_2").back());   // modes 8-9, P 2 band 1, chains 3
  EXPECT_TRUE(log_has("ccpm_client_wlan_update: spm->ccpm: enter sleep"));
  // A new battery level re-sent with the same mode moves only the votes that depend on it.
  size_t pa_votes = scalars("/pmic/client/dvr_pa").size();
  ccpm_set_vbatt_level(1);
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, CCPM_MODE_HI_PERF, CCPM_REQ_GOTO_SLEEP, &p));
  EXPECT_EQ(pa_votes, scalars("/pmic/client/dvr_pa").size());   // V 2: PA does not depend on B
}

TEST_F(CcpmVote, SpmVotesAlcFromItsParametersOrTheTuple) {
  ccpm_spm_req_params p = {};
  p.bandwidth = 3;
  p.idle_time = 777;
  p.flags = CCPM_SPM_FLAG_IDLE_VALID;
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(spm, CCPM_MODE_HI_PERF, CCPM_REQ_START, &p));
  auto alc = vectors("/icb/alc");
  ASSERT_EQ(1u, alc.size());
  EXPECT_EQ((std::vector<uint32_t>{CCPM_KEY_IDLE, 4, 777, CCPM_KEY_FAL, 4, 500}), alc[0]);
  EXPECT_EQ((std::vector<uint32_t>{1}), scalars("/core/cpu/busy"));
  EXPECT_EQ((std::vector<uint32_t>{1}), scalars("/core/cpu/latency/usec"));   // tuple 8
  EXPECT_TRUE(log_has("ccpm_client_wlan_update: spm->ccpm: op: 1, band: 0, chain_mask: 0"));
}

TEST_F(CcpmVote, FullRequestInDriverMode5SendsTheConcurrencyRequestFirst) {
  plat_ops_register();
  g_plat_ctxt.driver_mode = 5;
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(plat, CCVS_FULL_REQ, 0));
  auto dbg = sim::ulog_lines(kDbgLog);
  ASSERT_EQ(2u, dbg.size());
  EXPECT_NE(std::string::npos, dbg[0].find("CCVS client voted: CCVS_FULL_REQ update_info: 0x800000"));
  EXPECT_NE(std::string::npos, dbg[1].find("update_info: 0x7e0, zd_mpps: 250, zd_cpp: 2250"));
  auto cm = vectors("/mcpm/conc_mgr");
  ASSERT_EQ(1u, cm.size());
  EXPECT_EQ(0u, cm[0][0]);    // type
  EXPECT_EQ(11u, cm[0][1]);   // scenario
  EXPECT_EQ(15u, cm[0][4]);   // FC time
  // The level-1 vote: MCA keys and the three bus routes.
  EXPECT_EQ((std::vector<uint32_t>{CCPM_KEY_MPPS, 4, 250, CCPM_KEY_CPP, 4, 2250, CCPM_KEY_ZCLK, 4, 250 * 2250}),
            vectors("/core/mca/clk").back());
  EXPECT_EQ((std::array<uint64_t, 3>{2800, 800, 450}), bus_slot(0));   // WLAN to DDR
  EXPECT_EQ((std::array<uint64_t, 3>{200, 50, 450}), bus_slot(1));     // processor to WLAN
  EXPECT_EQ((std::array<uint64_t, 3>{5160, 738, 450}), bus_slot(2));   // processor to DDR
  EXPECT_TRUE(log_has("ccpm_client_ccvs_update_hw_kv: update wlan ab: 800, ib: 2800"));
}

TEST_F(CcpmVote, CcvsCombinesTheClientsAndOnlyChangedPartsAreVoted) {
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(plat, CCVS_FULL_REQ, 1));   // level 7 from the platform client
  ccpm_ccvs_req r = {};
  r.update_mask = CCPM_CCVS_UPD_ALL;
  r.mpps = 200;
  r.cpp = 3000;
  r.zd_ddr_ab = 10;
  r.zd_ddr_ib = 100;
  ASSERT_EQ(0u, ccpm_client_ccvs_update(spm, CCVS_FULL_REQ, &r));
  // MPPS adds up to at most 250, CPP takes the larger, bandwidths add / take the larger.
  auto mca = vectors("/core/mca/clk").back();
  EXPECT_EQ(250u, mca[2]);
  EXPECT_EQ(3000u, mca[5]);
  EXPECT_EQ((std::array<uint64_t, 3>{1700, 168, 450}), bus_slot(2));
  EXPECT_TRUE(log_has("ccpm_client_ccvs_update_hw_kv: no update"));
  EXPECT_TRUE(log_has("ccpm_client_ccvs_update_func: wcvs->ccvs: zd_mpps: 250, zd_cpp: 3000, zd_ddr[ab: 168, ib: 1700]"));
  // Releasing one client keeps the other's vote.
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(plat, CCVS_RELEASE_REQ, 1));
  EXPECT_EQ((std::array<uint64_t, 3>{100, 10, 450}), bus_slot(2));
  EXPECT_EQ((std::array<uint64_t, 3>{0, 0, 0}), bus_slot(0));
  EXPECT_EQ(200u, vectors("/core/mca/clk").back()[2]);
  // Releasing the last one withdraws everything.
  ASSERT_EQ(0u, ccpm_client_ccvs_update(spm, CCVS_RELEASE_REQ, &r));
  EXPECT_EQ((std::array<uint64_t, 3>{0, 0, 0}), bus_slot(2));
}

TEST_F(CcpmVote, FeatureFlagsSetTheModeWords) {
  const struct {
    uint32_t flags;
    uint32_t plat_mode, aux, rail, rail2;
  } cases[] = {
      {0x800, 1, 0, 0, 0},   {0x1000, 2, 0, 0, 0},  {0x3000, 4, 0, 0, 0}, {0x2000, 3, 0, 0, 0},
      {0x4000, 0, 5, 0, 0},  {0x80000, 0, 0, 2, 0}, {0x100000, 0, 0, 3, 3},
  };
  for (const auto& c : cases) {
    ccpm_ctxt.plat_mode = ccpm_ctxt.aux_mode = ccpm_ctxt.rail_mode = ccpm_ctxt.rail_mode2 = 0;
    ccpm_update_flags(c.flags);
    EXPECT_EQ(c.plat_mode, ccpm_ctxt.plat_mode) << std::hex << c.flags;
    EXPECT_EQ(c.aux, ccpm_ctxt.aux_mode) << std::hex << c.flags;
    EXPECT_EQ(c.rail, ccpm_ctxt.rail_mode) << std::hex << c.flags;
    EXPECT_EQ(c.rail2, ccpm_ctxt.rail_mode2) << std::hex << c.flags;
  }
  ccpm_update_flags(0x40000);
  EXPECT_EQ(0x40000u, ccpm_ctxt.feat_flags);
  ccpm_update_flags(0x400000);
  EXPECT_EQ(0u, ccpm_ctxt.feat_flags);
  ccpm_ctxt.plat_mode = 3;
  ccpm_update_flags(0);
  EXPECT_EQ(0u, ccpm_ctxt.plat_mode);
}

// The power-mode manager's 22-word records: a steady one votes its words as
// a CCVS request; a transient start or stop goes to the concurrency manager
// and answers in word 15 with 0x10000 | scenario; no client answers 12.
TEST_F(CcpmVote, PowerModeRecordsVoteAndAnswerInWord15) {
  uint32_t rec[CCPM_SPM_REC_WORDS] = {};
  rec[0] = CCPM_CCVS_UPD_ALL;
  rec[1] = 200;
  rec[2] = 3000;
  rec[CCPM_SPM_REC_TYPE] = 1;
  ASSERT_EQ(0u, ccpm_steady_state_update(spm, CCVS_FULL_REQ, rec));
  EXPECT_EQ(0u, rec[CCPM_SPM_REC_RESULT]);
  EXPECT_EQ(3000u, vectors("/core/mca/clk").back()[5]);
  uint32_t t[CCPM_SPM_REC_WORDS] = {};
  t[CCPM_SPM_REC_TYPE] = 3;
  t[CCPM_SPM_REC_SCENARIO] = 24;
  ASSERT_EQ(0u, ccpm_steady_state_update(spm, CCVS_FULL_REQ, t));
  EXPECT_EQ(0x10018u, t[CCPM_SPM_REC_RESULT]);
  auto cm = vectors("/mcpm/conc_mgr");
  ASSERT_FALSE(cm.empty());
  EXPECT_EQ(1u, cm.back()[0]);   // type
  EXPECT_EQ(24u, cm.back()[1]);  // scenario
  EXPECT_EQ(1u, cm.back()[2]);   // start
  EXPECT_EQ(12u, ccpm_steady_state_update(nullptr, CCVS_FULL_REQ, t));
}
