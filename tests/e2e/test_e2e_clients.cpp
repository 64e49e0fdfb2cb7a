// The client table, registration by client id, the indication fan-out and
// the restart acknowledgement gate.
#include "e2e_fixture.h"
#include "platform/plat_restart.h"
#include "platform/wlfw/wlfw_svc.h"

namespace e2e {
namespace {

uint64_t fw_status_of(const Response& r) {
  const Tlv* t = find_tlv(r.tlvs, 0x10);
  if (!t) return ~0ull;
  ValueReader v(t->value);
  return v.u64();
}

TEST_F(E2E, ClientTableRefusesTheEleventhAndReusesDisconnectedRecords) {
  ASSERT_TRUE(Boot());
  std::vector<std::unique_ptr<WlfwClient>> clients;
  for (uint32_t id = 0; id < 10; ++id) {
    clients.push_back(std::make_unique<WlfwClient>());
    ASSERT_TRUE(clients.back()->connect(0)) << id;
    ASSERT_TRUE(clients.back()->request(kIndRegister, build_ind_register(IndRegisterReq::all(id))).success());
  }
  WlfwClient eleventh;
  EXPECT_FALSE(eleventh.connect(0));
  EXPECT_EQ(eleventh.connect_result(), -2);
  EXPECT_EQ(g_plat_ctxt.reg_count, 10u);

  for (auto& c : clients) c->disconnect();
  EXPECT_EQ(g_plat_ctxt.reg_count, 0u);

  // Every record carries a client id now; a new client still gets in, taking
  // the record disconnected longest ago (client 0's).
  WlfwClient fresh;
  ASSERT_TRUE(fresh.connect(0));
  EXPECT_TRUE(fresh.request(kIndRegister, build_ind_register(IndRegisterReq::all(100))).success());

  // Client 5 comes back and finds its registration (status bit 0 from before).
  WlfwClient back5;
  ASSERT_TRUE(back5.connect(0));
  Response r5 = back5.request(kIndRegister, build_ind_register(IndRegisterReq::all(5)));
  ASSERT_TRUE(r5.success());
  EXPECT_EQ(fw_status_of(r5) & 1, 1u);

  // Client 0's record was reused: it registers as new.
  WlfwClient back0;
  ASSERT_TRUE(back0.connect(0));
  Response r0 = back0.request(kIndRegister, build_ind_register(IndRegisterReq::all(0)));
  ASSERT_TRUE(r0.success());
  EXPECT_EQ(fw_status_of(r0) & 1, 0u);
}

TEST_F(E2E, ReconnectingClientKeepsItsIndicationRegistration) {
  ASSERT_TRUE(Boot());
  {
    WlfwClient first;
    ASSERT_TRUE(first.connect(0));
    IndRegisterReq reg = IndRegisterReq::all(42);
    reg.request_mem = 1;
    ASSERT_TRUE(first.request(kIndRegister, build_ind_register(reg)).success());
  }
  // Reconnect and register with only the client id: the old registration
  // (with its indication enables) is found and kept.
  WlfwClient again;
  ASSERT_TRUE(again.connect(0));
  IndRegisterReq only_id;
  only_id.client_id = 42;
  Response r = again.request(kIndRegister, build_ind_register(only_id));
  ASSERT_TRUE(r.success());
  EXPECT_EQ(fw_status_of(r) & 1, 1u);
}

TEST_F(E2E, IndicationsGoOnlyToClientsThatEnabledThem) {
  ASSERT_TRUE(Boot());
  WlfwClient a, b, c;
  ASSERT_TRUE(a.connect(0));
  ASSERT_TRUE(b.connect(0));
  ASSERT_TRUE(c.connect(0));
  ASSERT_TRUE(a.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  IndRegisterReq no_mem = IndRegisterReq::all(2);
  no_mem.request_mem = 0;
  ASSERT_TRUE(b.request(kIndRegister, build_ind_register(no_mem)).success());
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(3))).success());
  // The first send fails; the fan-out goes on to the next client.
  sim::xri_fail_next_ind(1);
  ASSERT_TRUE(a.request(kHostCap, build_host_cap({})).success());
  EXPECT_FALSE(a.take_indication(kRequestMemInd).has_value());
  EXPECT_FALSE(b.take_indication(kRequestMemInd).has_value());
  EXPECT_TRUE(c.take_indication(kRequestMemInd).has_value());
  EXPECT_TRUE(sim::diag_contains("indication 0x35 not sent"));
  EXPECT_EQ(g_plat_ctxt.svc_state, 4);
}

TEST_F(E2E, RestartAcknowledgementOnlyForAnAnnouncedRestart) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  EXPECT_TRUE(c.request(kRejuvenateAck, {}).failed_with(kErrInvalidState));
  // A restart that is pending but not announced yet.
  plat_rejuv_pending = 1;
  EXPECT_TRUE(c.request(kRejuvenateAck, {}).failed_with(kErrInvalidState));
  EXPECT_EQ(plat_rejuv_stage, 0u);
  // The restart path announces it (indication 0x39); now the acknowledgement is taken, once.
  plat_rejuv_ind = {};
  plat_rejuv_ind.cause_for_rejuvenation_valid = 1;
  plat_rejuv_ind.cause_for_rejuvenation = 1;
  RaisePlatformSignal(PLAT_SIG_REJUVENATE);
  EXPECT_TRUE(c.take_indication(kRejuvenateInd).has_value());
  EXPECT_TRUE(c.request(kRejuvenateAck, {}).success());
  EXPECT_EQ(plat_rejuv_stage, 9u);
  EXPECT_EQ(plat_rejuv_pending, 2);
  EXPECT_TRUE(c.request(kRejuvenateAck, {}).failed_with(kErrInvalidState));
}

// The client's firmware status records what it was sent: bit 3 after
// firmware memory ready (0x37), bit 1 after firmware ready (0x21).
TEST_F(E2E, FirmwareStatusRecordsMemoryReadyAndFirmwareReadySent) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  BringupResult r = ctrl_bringup_steps(c, BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  const Bytes reg = build_ind_register(IndRegisterReq::all(BringupOptions().client_id));
  Response after_mem = c.request(kIndRegister, reg);
  EXPECT_EQ(fw_status_of(after_mem) & 0xA, 0x8u);
  ASSERT_TRUE(c.request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
  ctrl_cold_boot_cal_wait();
  ASSERT_TRUE(c.take_indication(kFwReadyInd).has_value());
  Response after_ready = c.request(kIndRegister, reg);
  EXPECT_EQ(fw_status_of(after_ready) & 0xB, 0xBu);
}

TEST_F(E2E, HistoryRecordsRequestsAndIndicationsWithTheState) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  ASSERT_TRUE(c.request(kHostCap, build_host_cap({})).success());
  const wlfw_hist_rec* h = g_plat_ctxt.history;
  // 0x20 received, handled; 0x34 received; 0x35 sent (state 4); 0x34 handled.
  EXPECT_EQ(h[0].msg_id, 0x20u);
  EXPECT_EQ(h[0].kind & 0xFFFF, 0u);
  EXPECT_EQ(h[1].kind & 0xFFFF, 1u);
  EXPECT_EQ(h[2].msg_id, 0x34u);
  EXPECT_EQ(h[3].msg_id, 0x35u);
  EXPECT_EQ(h[3].kind, 2u | (4u << 16));
  EXPECT_EQ(h[4].msg_id, 0x34u);
  EXPECT_EQ(h[4].kind & 0xFFFF, 1u);
  EXPECT_EQ(g_plat_ctxt.history_idx, 5u);
}

}  // namespace
}  // namespace e2e
