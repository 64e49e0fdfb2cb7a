// The bring-up state machine: refusals in the wrong state, malformed
// requests, and refused requests that must leave the state as it was.
#include "ctrl/ctrl_bdf.h"
#include "e2e_fixture.h"
#include "hostif/ce/pipecfg_api.h"
#include "os/wlan_dbglog.h"
#include "platform/plat_bdf.h"
#include "platform/plat_remote_mem.h"


namespace e2e {
namespace {

// Steps that bring the service into a given state, through the host only.
enum class Setup { Fresh, MsaInfo, HostCap, MemResp, Cap };

void RunSetup(WlfwClient& c, Setup s) {
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  if (s == Setup::Fresh) return;
  if (s == Setup::MsaInfo) {
    ASSERT_TRUE(c.request(kMsaInfo, build_msa_info(0x90000000ull, 0x400000)).success());  // -> 1
    return;
  }
  ASSERT_TRUE(c.request(kHostCap, build_host_cap({})).success());  // -> 4 (memory request sent)
  if (s == Setup::HostCap) return;
  ASSERT_TRUE(c.request(kRespondMem, build_respond_mem({{0x80000000ull, 0x100000, 0, 0}})).success());  // -> 6
  if (s == Setup::MemResp) return;
  ASSERT_TRUE(c.request(kCap, {}).success());  // -> 7
}

struct RefusalCase {
  const char* name;
  Setup setup;
  uint16_t id;
  Bytes body;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class StateRefusal : public E2E, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StateRefusal, AnswersInvalidStateAndChangesNothing) {
  const RefusalCase& tc = GetParam();
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, tc.setup));
  uint8_t state = g_plat_ctxt.svc_state;
  uint8_t mode = g_plat_ctxt.driver_mode;
  Response r = c.request(tc.id, tc.body);
  EXPECT_TRUE(r.failed_with(kErrInvalidState)) << describe_response(tc.id, r);
  EXPECT_EQ(g_plat_ctxt.svc_state, state);
  EXPECT_EQ(g_plat_ctxt.driver_mode, mode);
  EXPECT_EQ(sim::fatal_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateRefusal,
    ::testing::Values(
        RefusalCase{"MemRespBeforeHostCap", Setup::Fresh, kRespondMem, build_respond_mem({{0x80000000ull, 0x100000, 0, 0}})},
        RefusalCase{"MsaReadyBeforeMsaInfo", Setup::Fresh, kMsaReady, {}},
        RefusalCase{"HostCapTwice", Setup::HostCap, kHostCap, build_host_cap({})},
        RefusalCase{"CapBeforeMemory", Setup::Fresh, kCap, {}},
        RefusalCase{"CapBeforeRegionReady", Setup::MsaInfo, kCap, {}},
        RefusalCase{"HostCapAfterMsaInfo", Setup::MsaInfo, kHostCap, build_host_cap({})},
        RefusalCase{"MemRespAfterMsaInfo", Setup::MsaInfo, kRespondMem, build_respond_mem({{0x80000000ull, 0x100000, 0, 0}})},
        RefusalCase{"WlanCfgBeforeFwReady", Setup::Cap, kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())},
        RefusalCase{"Mode0BeforeWlanCfg", Setup::Cap, kWlanMode, build_wlan_mode(0)},
        RefusalCase{"Mode1BeforeWlanCfg", Setup::Fresh, kWlanMode, build_wlan_mode(1)},
        RefusalCase{"Mode2BeforeWlanCfg", Setup::Cap, kWlanMode, build_wlan_mode(2)},
        RefusalCase{"Mode4WhileOff", Setup::Cap, kWlanMode, build_wlan_mode(4)},
        RefusalCase{"Mode7BeforeCalDone", Setup::Cap, kWlanMode, build_wlan_mode(7)},
        RefusalCase{"BoardDataBeforeCap", Setup::MemResp, kBdfDownload, MsgWriter().u8(0x01, 1).bytes()},
        RefusalCase{"CalReportBeforeCap", Setup::Fresh, kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()},
        RefusalCase{"MsaInfoAfterMemResp", Setup::MemResp, kMsaInfo, build_msa_info(0x90000000ull, 0x400000)},
        RefusalCase{"RestartAckWithoutRestart", Setup::Cap, kRejuvenateAck, {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// ---- malformed requests ------------------------------------------------------------------

struct MalformedCase {
  const char* name;
  uint16_t id;
  Bytes body;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class Malformed : public E2E, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, AnsweredWithInvalidArgumentByTheMessageService) {
  const MalformedCase& tc = GetParam();
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  Response r = c.request(tc.id, tc.body);
  EXPECT_TRUE(r.failed_with(kErrInvalidArg)) << describe_response(tc.id, r);
  EXPECT_FALSE(r.decoded);
  EXPECT_EQ(g_plat_ctxt.svc_state, 0);
  EXPECT_EQ(sim::fatal_count(), 0);
}

Bytes oversized() {
  Bytes b = MsgWriter().tlv_raw(0x13, Bytes(6200, 0)).bytes();
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Malformed,
    ::testing::Values(
        MalformedCase{"TruncatedHeader", kIndRegister, {0x10, 0x01}},
        MalformedCase{"LengthPastEnd", kIndRegister, {0x10, 0x05, 0x00, 0x01}},
        MalformedCase{"MissingMandatoryMode", kWlanMode, MsgWriter().u8(0x10, 0).bytes()},
        MalformedCase{"ShortScalar", kWlanMode, MsgWriter().tlv_raw(0x01, {1, 0, 0}).bytes()},
        MalformedCase{"LongScalar", kHostCap, MsgWriter().tlv_raw(0x10, {1, 0, 0, 0, 0}).bytes()},
        MalformedCase{"ArrayCountAboveMax", kCalReport,
                      MsgWriter().tlv(0x01, ValueWriter().count(6, 5).u32(0).u32(1).u32(2).u32(3).u32(4).u32(5)).bytes()},
        MalformedCase{"ArrayShorterThanCount", kRespondMem, MsgWriter().tlv(0x01, ValueWriter().count(2, 32).u64(1)).bytes()},
        MalformedCase{"PipeCountAboveMax", kWlanCfg, MsgWriter().tlv(0x11, ValueWriter().count(13, 12)).bytes()},
        MalformedCase{"StringTooLong", kWlanCfg, MsgWriter().str(0x10, std::string(17, 'x')).bytes()},
        MalformedCase{"TwentyFiveServices", kWlanCfg, [] {
                        ValueWriter v;
                        v.count(25, 24);
                        for (int i = 0; i < 25; ++i) v.u32(0x100).u32(1).u32(2);
                        return MsgWriter().tlv(0x12, v).bytes();
                      }()},
        MalformedCase{"LargerThanTheService", kBdfDownload, oversized()}),
    [](const ::testing::TestParamInfo<MalformedCase>& i) { return std::string(i.param.name); });

TEST_F(E2E, UnknownTlvTypesAreSkipped) {
  ASSERT_TRUE(Boot());
  Bytes body = build_ind_register(IndRegisterReq::all(3));
  Bytes extra = MsgWriter().u32(0x7E, 0xabcdef).bytes();
  body.insert(body.end(), extra.begin(), extra.end());
  EXPECT_TRUE(Client().request(kIndRegister, body).success());
}

TEST_F(E2E, RequestsWithoutHandlerGetNoResponse) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  for (uint16_t id : {uint16_t{0x40}, uint16_t{0x44}, uint16_t{0x99}}) {
    Response r = c.request(id, id == 0x40 ? MsgWriter().tlv(0x01, ValueWriter().count(0, 32)).bytes() : Bytes{});
    EXPECT_TRUE(r.delivered);
    EXPECT_FALSE(r.answered) << std::hex << id;
    EXPECT_EQ(r.cb_result, 4) << std::hex << id;
  }
}

// ---- refused requests leave the state as it was -----------------------------------------------

TEST_F(E2E, RefusedRemoteRegionLeavesStateZero) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  struct {
    uint64_t addr;
    uint32_t size;
  } cases[] = {{0, 0x400000}, {0x90000000ull, 65535}, {0x90000000ull, 65536}, {0x90000000ull, 0x77FFF},
               {0xFFFFFFFFFFFF0000ull, 0x100000}};
  for (const auto& tc : cases) {
    Response r = c.request(kMsaInfo, build_msa_info(tc.addr, tc.size));
    EXPECT_TRUE(r.failed_with(kErrRegionTooSmall)) << std::hex << tc.addr << " " << tc.size;
    EXPECT_EQ(g_plat_ctxt.svc_state, 0);
  }
  // Nothing was recorded, so the ready request is refused.
  EXPECT_TRUE(c.request(kMsaReady, {}).failed_with(kErrInvalidState));
  EXPECT_EQ(plat_msa_mapped, 0u);
  // The smallest usable region passes.
  Response ok = c.request(kMsaInfo, build_msa_info(0x90000000ull, 0x78000));
  EXPECT_TRUE(ok.success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 1);
}

TEST_F(E2E, RefusedMemoryResponseLeavesStateFour) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::HostCap));
  ASSERT_EQ(g_plat_ctxt.svc_state, 4);
  std::vector<Bytes> bad = {
      MsgWriter().tlv(0x01, ValueWriter().count(0, 32)).bytes(),
      build_respond_mem({{0, 0x100000, 0, 0}}),
      build_respond_mem({{0x80000000ull, 0x80000, 0, 0}}),
      build_respond_mem({{0xFFFFFFFFFFF80000ull, 0x100000, 0, 0}}),
  };
  for (const auto& b : bad) {
    Response r = c.request(kRespondMem, b);
    EXPECT_TRUE(r.failed_with(kErrInvalidArg)) << describe_response(kRespondMem, r);
    EXPECT_EQ(g_plat_ctxt.svc_state, 4);
    EXPECT_FALSE(c.take_indication(kFwMemReadyInd).has_value());
  }
  EXPECT_TRUE(c.request(kRespondMem, build_respond_mem({{0x80000000ull, 0x100000, 0, 0}})).success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 6);
  EXPECT_TRUE(c.take_indication(kFwMemReadyInd).has_value());
}

TEST_F(E2E, RefusedWlanConfigurationLeavesStateAndTables) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  WlfwClient& c = Client();
  CE_pipe_config pipes[PIPECFG_CE_COUNT];
  service_to_pipe map[PIPECFG_SVC_MAP_ROWS];
  uint8_t owner[PLAT_CE_COUNT], mt[PLAT_CE_COUNT];
  memcpy(pipes, pipecfg_target_ce_config, sizeof(pipes));
  memcpy(map, pipecfg_target_service_to_ce_map, sizeof(map));
  memcpy(owner, g_plat_ctxt.ce_owner, sizeof(owner));
  memcpy(mt, g_plat_ctxt.ce_mt_flag, sizeof(mt));

  auto with = [](auto edit) {
    WlanCfgReq r = WlanCfgReq::typical();
    edit(r);
    return build_wlan_cfg(r);
  };
  std::vector<std::pair<const char*, Bytes>> bad = {
      {"pipe 12", with([](WlanCfgReq& r) { r.pipes->push_back({12, 1, 32, 2048, 0}); })},
      {"map pipe 12", with([](WlanCfgReq& r) { r.services->push_back({0x100, 1, 12}); })},
      {"map direction not on pipe", with([](WlanCfgReq& r) { r.services->push_back({0x300, 2, 1}); })},
      {"map onto an unused pipe", with([](WlanCfgReq& r) { r.services->push_back({0x300, 1, 7}); })},
      {"no map", with([](WlanCfgReq& r) { r.services.reset(); })},
      {"control service one way only", with([](WlanCfgReq& r) {
         std::erase_if(*r.services, [](const SvcCfg& s) { return s.service == 0x0001 && s.dir == 2; });
       })},
      {"zero ring entries", with([](WlanCfgReq& r) { (*r.pipes)[0].entries = 0; })},
      {"ring entries past 0x8000", with([](WlanCfgReq& r) { (*r.pipes)[1].entries = 0x8001; })},
      {"max bytes past 0xFFFF", with([](WlanCfgReq& r) { (*r.pipes)[1].nbytes_max = 0x10000; })},
      {"host-to-target larger than a receive buffer", with([](WlanCfgReq& r) { (*r.pipes)[3].nbytes_max = 4096; })},
      {"shadow register outside the window", with([](WlanCfgReq& r) { r.shadow_v2 = std::vector<uint32_t>{0x800000}; })},
  };
  for (const auto& [why, body] : bad) {
    Response r = c.request(kWlanCfg, body);
    EXPECT_TRUE(r.failed_with(kErrInvalidArg)) << why;
    EXPECT_EQ(g_plat_ctxt.svc_state, 10) << why;
    EXPECT_EQ(memcmp(pipes, pipecfg_target_ce_config, sizeof(pipes)), 0) << why;
    EXPECT_EQ(memcmp(map, pipecfg_target_service_to_ce_map, sizeof(map)), 0) << why;
    EXPECT_EQ(memcmp(owner, g_plat_ctxt.ce_owner, sizeof(owner)), 0) << why;
    EXPECT_EQ(memcmp(mt, g_plat_ctxt.ce_mt_flag, sizeof(mt)), 0) << why;
  }
  // 0x8000 entries and the largest receive-buffer transfer still pass.
  Response ok = c.request(kWlanCfg, with([](WlanCfgReq& r) {
    (*r.pipes)[1].entries = 0x8000;
    (*r.pipes)[0].nbytes_max = 2113;
  }));
  EXPECT_TRUE(ok.success());
  EXPECT_EQ(g_plat_ctxt.svc_state, 11);
}

TEST_F(E2E, RefusedDriverModeChangesNeitherModeNorDebugFlag) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  WlfwClient& c = Client();
  g_plat_ctxt.hw_debug = 0;
  // Wrong state: refused with 0x5A, the mode stays 5.
  EXPECT_TRUE(c.request(kWlanMode, build_wlan_mode(0, 1)).failed_with(kErrInvalidState));
  EXPECT_EQ(g_plat_ctxt.driver_mode, 5);
  EXPECT_EQ(g_plat_ctxt.hw_debug, 0);
  // Out-of-range values: refused with 0x30, nothing stored.
  EXPECT_TRUE(c.request(kWlanMode, build_wlan_mode(8)).failed_with(kErrInvalidArg));
  EXPECT_TRUE(c.request(kWlanMode, build_wlan_mode(0, 2)).failed_with(kErrInvalidArg));
  EXPECT_EQ(g_plat_ctxt.driver_mode, 5);
  EXPECT_EQ(g_plat_ctxt.svc_state, 10);
  // After the configuration the same request is accepted.
  ASSERT_TRUE(c.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
  EXPECT_TRUE(c.request(kWlanMode, build_wlan_mode(0, 1)).success());
  EXPECT_EQ(g_plat_ctxt.driver_mode, 0);
  EXPECT_EQ(g_plat_ctxt.hw_debug, 1);
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  // The current mode again is refused.
  EXPECT_TRUE(c.request(kWlanMode, build_wlan_mode(0)).failed_with(kErrInvalidArg));
}

// Request 0x3C: allowed in states 7 and 8 (to 8), answered with the
// response header alone, and it sets the first-boot flag.
TEST_F(E2E, Request0x3CMovesToDownloadAndSetsTheFirstBootFlag) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  const Bytes body = MsgWriter().u64(0x01, 1).u32(0x02, 2).bytes();
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::Fresh));
  EXPECT_TRUE(c.request(0x3C, body).failed_with(kErrInvalidState));
  EXPECT_EQ(g_plat_ctxt.dl_first_boot, 0u);
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::Cap));
  g_plat_ctxt.restart_indicator = 1;  // no board-data download sets the flag now
  for (uint8_t from : {7, 8}) {
    ASSERT_EQ(g_plat_ctxt.svc_state, from);
    Response r = c.request(0x3C, body);
    EXPECT_TRUE(r.success()) << describe_response(0x3C, r);
    EXPECT_EQ(r.tlvs.size(), 1u);  // the header only: the 7-byte response
    EXPECT_EQ(g_plat_ctxt.svc_state, 8);
    EXPECT_EQ(g_plat_ctxt.dl_first_boot, 1u);
  }
}

// After a restart that keeps the board data (indicator 2) a record without a
// buffer is set up from the request (type 1 as 0) but nothing is stored, and
// the board-data request does not set the first-boot flag; a cold start
// (indicator 0) sets it even when the state refuses the request.
TEST_F(E2E, BoardDataAfterARestartThatKeepsItIsNotStoredAgain) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::Fresh));
  DownloadSeg s;
  s.file_id = 0;
  s.total_size = 100;
  s.seg_id = 0;
  s.data = Bytes(100, 0x5A);
  s.end = 0;
  s.type = 1;
  EXPECT_TRUE(c.request(kBdfDownload, build_bdf_segment(s)).failed_with(kErrInvalidState));
  EXPECT_EQ(g_plat_ctxt.dl_first_boot, 1u);  // set before the state check
  g_plat_ctxt.dl_first_boot = 0;
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::Cap));
  g_plat_ctxt.restart_indicator = 2;
  Response r = c.request(kBdfDownload, build_bdf_segment(s));
  EXPECT_TRUE(r.success()) << describe_response(kBdfDownload, r);
  const plat_bdf_record& rec = g_plat_ctxt.bdf_records[0];
  EXPECT_EQ(rec.buf, (uintptr_t)plat_bdf_main_buf);
  EXPECT_EQ(rec.file_type, 0u);
  EXPECT_EQ(rec.capacity, 100u);
  EXPECT_EQ(rec.received, 0u);
  EXPECT_EQ(plat_bdf_main_buf[0], 0);  // nothing stored
  EXPECT_EQ(g_plat_ctxt.dl_first_boot, 0u);
  EXPECT_EQ(g_plat_ctxt.dl_bdf_received, 1u);
  EXPECT_EQ(g_plat_ctxt.svc_state, 8);
}

// Registration after a restart (indicator non-zero): a client new to the
// table gets the memory request at once (where the state allows it, 3 or 4);
// a client whose id the table knows does not, nor any client on a cold start.
TEST_F(E2E, RegistrationAfterARestartSendsTheMemoryRequestToANewClient) {
  ASSERT_TRUE(Boot());
  WlfwClient& a = Client();
  ASSERT_NO_FATAL_FAILURE(RunSetup(a, Setup::HostCap));
  ASSERT_TRUE(a.take_indication(kRequestMemInd).has_value());
  ASSERT_EQ(g_plat_ctxt.svc_state, 4);
  auto registers = [](uint32_t id) {
    WlfwClient c;
    EXPECT_TRUE(c.connect(0));
    EXPECT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(id))).success());
    bool asked = c.take_indication(kRequestMemInd).has_value();
    c.disconnect();
    return asked;
  };
  EXPECT_FALSE(registers(8));  // cold start
  g_plat_ctxt.restart_indicator = 1;
  EXPECT_TRUE(registers(9));   // new
  EXPECT_FALSE(registers(9));  // known id: its record is taken over
  EXPECT_TRUE(a.take_indication(kRequestMemInd).has_value());  // every enabled client is told
  EXPECT_EQ(g_plat_ctxt.svc_state, 4);
}

// Driver mode 4: firmware ready again (state 10) on a cold start; after a
// restart (indicator non-zero) state 14 and the service stops.
class ModeFour : public E2E, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(ModeFour, StateAndServiceFollowTheRestartIndicator) {
  const uint8_t indicator = GetParam();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  WlfwClient& c = Client();
  ASSERT_TRUE(c.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
  ASSERT_TRUE(c.request(kWlanMode, build_wlan_mode(0)).success());
  g_plat_ctxt.restart_indicator = indicator;
  ASSERT_TRUE(c.request(kWlanMode, build_wlan_mode(4)).success());
  sim::wait_idle();
  EXPECT_EQ(g_plat_ctxt.svc_state, indicator ? 14 : 10);
  EXPECT_EQ(sim::xri_service_registered(0x45, 0), indicator == 0);
  EXPECT_EQ(sim::fatal_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(RestartIndicator, ModeFour, ::testing::Values(uint8_t{0}, uint8_t{1}));

TEST_F(E2E, RefusedHostCapabilityAndCapabilityKeepTheirState) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_NO_FATAL_FAILURE(RunSetup(c, Setup::MemResp));
  EXPECT_TRUE(c.request(kHostCap, build_host_cap({})).failed_with(kErrInvalidState));
  EXPECT_EQ(g_plat_ctxt.svc_state, 6);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST_F(E2E, RegionThePlatformCannotMapIsRefusedWithoutMovingTheState) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  ASSERT_TRUE(c.request(kIndRegister, build_ind_register(IndRegisterReq::all(1))).success());
  ASSERT_TRUE(c.request(kMsaInfo, build_msa_info(0x90000000ull, 0x40000000)).success());
  ASSERT_EQ(g_plat_ctxt.svc_state, 1);
  Response r = c.request(kMsaReady, {});
  EXPECT_TRUE(r.failed_with(kErrInvalidArg));
  EXPECT_EQ(g_plat_ctxt.svc_state, 1);
  EXPECT_EQ(plat_msa_mapped, 0u);
  EXPECT_FALSE(c.take_indication(kMsaReadyInd).has_value());
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(E2E, FirmwareLogEnableFollowsTheRequest) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  EXPECT_TRUE(c.request(kIni, MsgWriter().u8(0x10, 1).bytes()).success());
  EXPECT_EQ(g_wlan_log.host_enable, 1);
  EXPECT_TRUE(c.request(kIni, MsgWriter().u8(0x10, 2).bytes()).success());
  EXPECT_EQ(g_wlan_log.host_enable, 0);
}

}  // namespace
}  // namespace e2e
