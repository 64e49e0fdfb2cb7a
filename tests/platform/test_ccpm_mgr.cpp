// Clock and power manager: creation and removal, request lists, the apply
// rules of scalar resources, and the bus, MCA and ALC aggregation.
#include <cstring>

#include "ccpm_test_util.h"
#include "platform/ccpm/ccpm_i.h"

using namespace ccpm_test;

// Every test starts with the manager already initialised with flags 0, on top of the base
// fixture's virtual clock, parked asserts and register window; a test that needs another starting
// point calls ccpm_mgr_deinit first. The tests work in two steps: the request calls only store
// votes, and ccpm_apply_resources combines them and issues the result for the resources whose bits
// are set in its mask. The results are then read back from the recorded NPA requests.
class CcpmMgr : public PlatFixture {
 protected:
  void SetUp() override {
    PlatFixture::SetUp();
    ASSERT_EQ(0u, ccpm_mgr_init(0));
  }
  ccpm_resource* res(uint32_t id) { return ccpm_find_res(&ccpm_ctxt, id); }
  // A bus vote array for one route.
  static std::vector<uint8_t> route(uint32_t mas, uint32_t slv, uint32_t ib, uint32_t ab, uint32_t lat) {
    // One item per key, five in all. An item is 12 bytes: the key, the value size 4 and the value,
    // as the MCA vectors below show.
    std::vector<uint8_t> v(5 * CCPM_KV_ITEM_BYTES);
    ccpm_kv_put(v.data(), 0, CCPM_KEY_MAS, mas);
    ccpm_kv_put(v.data(), 1, CCPM_KEY_SLAV, slv);
    ccpm_kv_put(v.data(), 2, CCPM_KEY_IBW, ib);
    ccpm_kv_put(v.data(), 3, CCPM_KEY_ABW, ab);
    ccpm_kv_put(v.data(), 4, CCPM_KEY_LAT, lat);
    return v;
  }
  // Keeps only vector requests, in the order issued, so that creations and completions on the same
  // resource don't disturb the counts.
  static std::vector<sim::NpaRequest> vectors(const char* name) {
    std::vector<sim::NpaRequest> out;
    for (auto& r : sim::npa_requests(name))
      if (r.kind == sim::NpaRequest::Vector) out.push_back(r);
    return out;
  }
};

TEST_F(CcpmMgr, InitCreatesResourcesLogsAndClientsOnce) {
  EXPECT_EQ(16u, ccpm_ctxt.num_res);   // every row but "/core/cpu/tcm"
  EXPECT_EQ(13u, ccpm_ctxt.num_vres);
  EXPECT_EQ(nullptr, res(CCPM_RID_CPU_TCM));
  EXPECT_EQ("Content-Type: text/tagged-log-1.0;", sim::ulog_header(kLog));
  EXPECT_EQ(4096u, sim::ulog_buffer_size(kLog));
  EXPECT_EQ(1024u, sim::ulog_buffer_size(kDbgLog));
  EXPECT_EQ(2, ccpm_ctxt.log_level);
  EXPECT_EQ(1, sim::npa_client_count("/icb/arbiter"));
  EXPECT_EQ(1, sim::npa_client_count("/pmic/client/dvr_pa"));
  EXPECT_EQ(0, sim::npa_client_count("orisca_clk"));   // the WLAN clock has no NPA client
}

// The initialised flag is set after the context is cleared: a second init
// while initialised returns at once and keeps the votes and clients.
TEST_F(CcpmMgr, SecondInitWhileInitialisedKeepsEverything) {
  ccpm_client* h = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(h, CCVS_FULL_REQ, 1));
  // Taken after the vote, so that the comparison below covers the vote's own allocations as well
  // as those of the first init.
  int32_t allocs = ccpm_ctxt.alloc_count;
  EXPECT_EQ(0u, ccpm_mgr_init(0));
  // The single line comes from SetUp; the second call returns before it logs.
  EXPECT_EQ(1, log_count("ccpm_mgr_init flags="));
  EXPECT_EQ(7u, ccpm_ctxt.ccvs_level[1]);
  EXPECT_EQ(allocs, ccpm_ctxt.alloc_count);
  EXPECT_EQ(1, sim::npa_client_count("/icb/arbiter"));
}

TEST_F(CcpmMgr, DeinitAfterABalancedRunFreesEverythingAndKeepsTheRailClients) {
  ccpm_client* h = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(h, CCVS_FULL_REQ, 0));
  ASSERT_EQ(0u, ccpm_request_wlan_pwr(h, CCPM_MODE_PLATFORM_INIT, CCPM_REQ_INIT, nullptr));
  // The release pairs with the full request above. Deinit asserts when a block is still allocated,
  // so the zero fatal count below also shows that the votes gave their memory back.
  ASSERT_EQ(0u, ccpm_ccvs_plat_req(h, CCVS_RELEASE_REQ, 0));
  EXPECT_EQ(0u, ccpm_mgr_deinit());
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_FALSE(ccpm_mgr_is_init());
  // The handle can still be read after deinit, but its cleared context pointer marks it as
  // detached.
  EXPECT_EQ(nullptr, h->ctxt);
  EXPECT_EQ(0, sim::npa_client_count("/core/cpu/latency/usec"));
  EXPECT_EQ(1, sim::npa_client_count("/pmic/client/dvr_pa"));   // kept with its vote
  // The next init reuses the kept client instead of making a second one.
  ASSERT_EQ(0u, ccpm_mgr_init(0));
  EXPECT_EQ(1, sim::npa_client_count("/pmic/client/dvr_pa"));
  EXPECT_EQ(1, sim::npa_client_count("/icb/arbiter"));
  EXPECT_EQ(0u, ccpm_mgr_deinit());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(CcpmMgr, ResourcesWaitForAvailabilityBeforeTheirClients) {
  // SetUp has already created the clients, so the manager is taken down and the resource made
  // unavailable before the next init.
  ccpm_mgr_deinit();
  sim::npa_set_available("/core/cpu/busy", false);
  ASSERT_EQ(0u, ccpm_mgr_init(0));
  ccpm_resource* r = res(CCPM_RID_CPU_BUSY);
  EXPECT_EQ(nullptr, r->client);
  // Availability alone creates the client: no manager call follows, and the resource record found
  // earlier is the one filled in.
  sim::npa_set_available("/core/cpu/busy", true);
  EXPECT_NE(nullptr, r->client);
}

TEST_F(CcpmMgr, ScalarApplySkipsUnchangedValuesAndCompletesZero) {
  ccpm_resource* r = res(CCPM_RID_CPU_LATENCY);
  // The apply mask has one bit per resource id.
  const uint32_t bit = 1u << CCPM_RID_CPU_LATENCY;
  ccpm_resources_request(r, 0, 5);
  ccpm_apply_resources(&ccpm_ctxt, bit);
  ccpm_apply_resources(&ccpm_ctxt, bit);   // unchanged: not issued again
  // The same voter id as before, so 0 replaces the 5 instead of standing beside it.
  ccpm_resources_request(r, 0, 0);
  ccpm_apply_resources(&ccpm_ctxt, bit);   // zero: the request is completed
  auto reqs = sim::npa_requests("/core/cpu/latency/usec");
  // Three applies give two requests: the scalar 5, nothing for the repeat, then the completion.
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(sim::NpaRequest::Scalar, reqs[0].kind);
  EXPECT_EQ(5u, reqs[0].value);
  EXPECT_EQ(sim::NpaRequest::Complete, reqs[1].kind);
  // A resource outside the mask is not applied.
  ccpm_resources_request(r, 0, 9);
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_CPU_BUSY);
  EXPECT_EQ(2u, sim::npa_requests("/core/cpu/latency/usec").size());
}

TEST_F(CcpmMgr, BusVotesOnOnePairAddAverageMaxInstantaneousAndMinNonZeroLatency) {
  ccpm_resource* bus = res(CCPM_RID_BUS_ARB);
  // The expected slot follows from these three votes: instantaneous max(100, 300, 200) = 300,
  // average 10 + 20 + 30 = 60, latency min(450, 200) = 200. The latency of 0 in v2 means no demand
  // and must not win the minimum.
  auto v1 = route(0x102, 0x202, 100, 10, 450), v2 = route(0x102, 0x202, 300, 20, 0), v3 = route(0x102, 0x202, 200, 30, 200);
  ccpm_resources_vector_request(bus, 9, v1.data(), (uint32_t)v1.size());
  ccpm_resources_vector_request(bus, 11, v2.data(), (uint32_t)v2.size());
  ccpm_resources_vector_request(bus, 13, v3.data(), (uint32_t)v3.size());
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_BUS_ARB);
  auto vecs = vectors("/icb/arbiter");
  ASSERT_EQ(1u, vecs.size());
  ASSERT_EQ(18u, vecs[0].vector.size());   // three pairs of six words
  // The slot is a header word, the instantaneous bandwidth as low and high words, the average
  // likewise, then the latency. It points into vecs, which must stay alive while it is used.
  const uint32_t* slot = &vecs[0].vector[2 * 6];   // route list: pair 2 is 0x102 -> 0x202
  uint64_t ib = (uint64_t)300 << 20, ab = (uint64_t)60 << 20;
  EXPECT_EQ(0x10004u, slot[0]);
  EXPECT_EQ((uint32_t)ib, slot[1]);
  EXPECT_EQ((uint32_t)(ib >> 32), slot[2]);
  EXPECT_EQ((uint32_t)ab, slot[3]);
  EXPECT_EQ((uint32_t)(ab >> 32), slot[4]);
  EXPECT_EQ(200u, slot[5]);
  EXPECT_EQ(0u, vecs[0].vector[1]);   // other pairs carry no vote
  EXPECT_TRUE(log_has("+ccpm_pfal_bus_arb_update mas=0x102, slv=0x202, update_cnt: 1"));
  // The same votes again change nothing and issue nothing.
  ccpm_resources_vector_request(bus, 13, v3.data(), (uint32_t)v3.size());
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_BUS_ARB);
  EXPECT_EQ(1u, vectors("/icb/arbiter").size());
  // 64-bit sums: large averages do not wrap.
  auto big = route(0x102, 0x202, 0, 0xF0000000u, 0);
  ccpm_resources_vector_request(bus, 15, big.data(), (uint32_t)big.size());
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_BUS_ARB);
  auto last = vectors("/icb/arbiter").back().vector;
  // The sum 0xF000003C still fits 32 bits, but the shift by 20 does not: the high word becomes
  // 0xF0000. The low word, 0x03C00000, is the same as before the large vote, so only the high word
  // shows that it arrived.
  uint64_t ab2 = (uint64_t)(0xF0000000ull + 60) << 20;
  EXPECT_EQ((uint32_t)ab2, last[2 * 6 + 3]);
  EXPECT_EQ((uint32_t)(ab2 >> 32), last[2 * 6 + 4]);
}

TEST_F(CcpmMgr, McaTakesTheMaximumAndSendsOnlyChangedKeys) {
  ccpm_resource* mca = res(CCPM_RID_MCA);
  uint8_t a[36], b[36];
  ccpm_kv_put(a, 0, CCPM_KEY_MPPS, 100);
  ccpm_kv_put(a, 1, CCPM_KEY_CPP, 2000);
  ccpm_kv_put(a, 2, CCPM_KEY_ZCLK, 5);
  ccpm_kv_put(b, 0, CCPM_KEY_MPPS, 150);
  ccpm_kv_put(b, 1, CCPM_KEY_CPP, 1000);
  ccpm_kv_put(b, 2, CCPM_KEY_ZCLK, 5);
  // The maximum is taken per key, not per voter: MPPS 150 comes from voter 3 and CPP 2000 from
  // voter 7, so the vector sent matches neither vote.
  ccpm_resources_vector_request(mca, 7, a, sizeof a);
  ccpm_resources_vector_request(mca, 3, b, sizeof b);
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_MCA);
  auto vecs = vectors("/core/mca/clk");
  ASSERT_EQ(1u, vecs.size());
  EXPECT_EQ((std::vector<uint32_t>{CCPM_KEY_MPPS, 4, 150, CCPM_KEY_CPP, 4, 2000, CCPM_KEY_ZCLK, 4, 5}), vecs[0].vector);
  // Only MPPS changes.
  ccpm_kv_put(b, 0, CCPM_KEY_MPPS, 90);
  ccpm_resources_vector_request(mca, 3, b, sizeof b);
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_MCA);
  vecs = vectors("/core/mca/clk");
  ASSERT_EQ(2u, vecs.size());
  EXPECT_EQ((std::vector<uint32_t>{CCPM_KEY_MPPS, 4, 100}), vecs[1].vector);
  EXPECT_TRUE(log_has("ccpm_mca_update_key:MPPS, val:0x64"));
}

TEST_F(CcpmMgr, McaUnknownKeyEndsTheAggregationAndKvnsOffSuppressesIt) {
  ccpm_resource* mca = res(CCPM_RID_MCA);
  uint8_t good[12], bad[12];
  ccpm_kv_put(good, 0, CCPM_KEY_MPPS, 50);
  ccpm_kv_put(bad, 0, CCPM_KEY_STAT, 2);
  ccpm_resources_vector_request(mca, 7, good, sizeof good);
  ccpm_resources_vector_request(mca, 3, bad, sizeof bad);   // newest first: read first
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_MCA);
  EXPECT_TRUE(log_has("Can't find key:(0x53544154)"));
  // Voter 7's valid 50 is not sent either, because the unknown key is met before its vote is
  // reached.
  EXPECT_TRUE(vectors("/core/mca/clk").empty());

  // Replaces the bad vote under the same id; otherwise the unknown key would still block the
  // vector and hide the effect of the flag.
  ccpm_resources_vector_request(mca, 3, good, sizeof good);
  g_plat_ctxt.host_cap.kvns_core_disabled = 1;
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_MCA);
  EXPECT_TRUE(vectors("/core/mca/clk").empty());
  g_plat_ctxt.host_cap.kvns_core_disabled = 0;
  // No new vote is made here. The suppressed apply must not have marked the value as sent, or this
  // one would find it unchanged and skip it.
  ccpm_apply_resources(&ccpm_ctxt, 1u << CCPM_RID_MCA);
  EXPECT_EQ(1u, vectors("/core/mca/clk").size());
}

TEST_F(CcpmMgr, LdoStatusLogsARailThatReportsOff) {
  sim::npa_set_query("/pmic/client/dvr_core", 0);
  sim::npa_set_query("/pmic/client/dvr_pa", 1);
  ccpm_npa_check_ldo_status(&ccpm_ctxt);
  EXPECT_TRUE(log_has("ccpm_npa_check_ldo_status: PM_RESOURCE_PMIC_DVR_CORE_R status is FALSE query_result.data.value 0"));
  EXPECT_FALSE(log_has("PM_RESOURCE_PMIC_DVR_PA_R status is FALSE"));
  // A missing client takes a separate path: it is logged as a NULL resource and the rail's status
  // is not reported.
  res(CCPM_RID_DVR_PA)->client = nullptr;
  ccpm_npa_check_ldo_status(&ccpm_ctxt);
  EXPECT_TRUE(log_has("ccpm_npa_check_ldo_status: NULL resource PM_RESOURCE_PMIC_DVR_PA_R"));
}

TEST_F(CcpmMgr, ConcurrencyManagerEventsReachTheCallbackAndAreReleased) {
  // Static, so that the lambda can write it without a capture.
  static uint32_t seen;
  ccpm_register_cm_event_cb([](uint32_t v) { seen = v; });
  uint32_t value = 0x77;
  sim::npa_raise_custom_event("/mcpm/conc_mgr", 1, &value, sizeof value);
  EXPECT_EQ(0x77u, seen);
  // The registration outlives the event it delivered; only the explicit release below removes it.
  EXPECT_EQ(1, sim::npa_custom_event_count("/mcpm/conc_mgr"));
  ccpm_release_resource_events();
  EXPECT_EQ(0, sim::npa_custom_event_count("/mcpm/conc_mgr"));
  EXPECT_TRUE(log_has("ccpm_event_destroy event destroyed for /mcpm/conc_mgr"));
}

TEST_F(CcpmMgr, ConcurrencyManagerEventWithoutDataIsFatal) {
  // Runs on its own thread because the assert parks the caller, which would otherwise be the test
  // itself.
  run_in_thread([] { sim::npa_raise_custom_event("/mcpm/conc_mgr", 1, nullptr, 0); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in ccpm_mgr.cpp:ccpm_cm_evt_cb:242", assert_reason());
}

TEST_F(CcpmMgr, ResourceLookupLogsSuccessAndFailure) {
  EXPECT_NE(nullptr, ccpm_get_resource_from_list(&ccpm_ctxt, 13));
  // An id without a resource gives null and a log line, not an assert.
  EXPECT_EQ(nullptr, ccpm_get_resource_from_list(&ccpm_ctxt, 5));
  EXPECT_TRUE(log_has("ccpm_get_resource_from_list success id: 13, name: /icb/alc"));
  EXPECT_TRUE(log_has("ccpm_get_resource_from_list failed id: 5"));
}

TEST_F(CcpmMgr, DeinitWithALeakedBlockIsFatal) {
  // The block is deliberately never freed, so deinit finds an allocation outstanding.
  ASSERT_NE(nullptr, ccpm_os_malloc(16));
  run_in_thread([] { ccpm_mgr_deinit(); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in ccpm_mgr.cpp:ccpm_mgr_deinit:323", assert_reason());
}

TEST_F(CcpmMgr, TorqRailKeepsAVoteOfOneOnHardwareVariant6) {
  // Set directly in the context after init, since deinit takes the variant from there.
  ccpm_ctxt.hw_variant = 6;
  ASSERT_EQ(0u, ccpm_mgr_deinit());
  auto reqs = sim::npa_requests("/pmic/client/torq");
  ASSERT_FALSE(reqs.empty());
  // The last request is still the scalar 1, with no completion or destroy after it, so the rail
  // stays voted on while the manager is down.
  EXPECT_EQ(sim::NpaRequest::Scalar, reqs.back().kind);
  EXPECT_EQ(1u, reqs.back().value);
  EXPECT_EQ(1, sim::npa_client_count("/pmic/client/torq"));
  // Other scalar rails complete their request and drop their client.
  EXPECT_EQ(sim::NpaRequest::Destroy, sim::npa_requests("/pmic/client/dvr_core").back().kind);
}
