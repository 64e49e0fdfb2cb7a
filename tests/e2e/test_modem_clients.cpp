// The modem service clients against the scripted modem peers: WFC
// registration, call-status notifications through the queue to the
// callbacks on "WLAN RT" (thread message 46), and the MCS registration.
#include "bdf/bdf_image.h"
#include "core/sim_modem.h"
#include "ctrl/ctrl_restart.h"
#include "e2e_fixture.h"
#include "os/cmnos_thread.h"
#include "platform/plat_init.h"
#include "platform/plat_modem.h"

namespace e2e {
namespace {

struct Seen {
  int calls = 0;
  uint32_t last_word = 0xFFFFFFFFu;
  int32_t thread = -2;
};
Seen g_seen;

void record_cb(void* arg, uint32_t, uint64_t, void* ptr1, void*) {
  auto* s = static_cast<Seen*>(arg);
  ++s->calls;
  s->last_word = ptr1 ? *static_cast<uint32_t*>(ptr1) : 0xEEEEEEEEu;
  s->thread = cmnos_thread_self_id();
}

class Modem : public E2E {
 protected:
  void Mission(uint32_t mode = 0) {
    ASSERT_TRUE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
    ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(mode)).success());
  }
  void RegisterOnRt() {
    cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
    ASSERT_NE(rt, nullptr);
    g_seen = Seen();
    ASSERT_EQ(platform_call_state_cb_register(rt->index, 0, &g_seen, record_cb), 0u);
  }
  static sim::ModemCall Call(uint32_t state, uint32_t type = 7) {
    sim::ModemCall c;
    c.state = state;
    c.type = type;
    return c;
  }
};

TEST_F(Modem, CallStateReachesTheCallbacksOnWlanRt) {
  sim::modem_wfc_start();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(Mission());
  EXPECT_EQ(sim::modem_wfc_registrations(), 1);
  EXPECT_EQ(sim::modem_wfc_clients(), 1);
  ASSERT_NO_FATAL_FAILURE(RegisterOnRt());

  // No WLAN call in the list: nothing queued.
  EXPECT_EQ(sim::modem_wfc_send_call_status({Call(3, 1)}), 1);
  sim::wait_idle();
  EXPECT_EQ(g_seen.calls, 0);

  EXPECT_EQ(sim::modem_wfc_send_call_status({Call(3)}), 1);
  sim::wait_idle();
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.last_word, 1u);
  EXPECT_EQ(g_seen.thread, (int32_t)cmnos_thread_find_by_name("WLAN RT")->index);
  EXPECT_EQ(plat_wlan_call_active, 1u);

  // Two in quick succession: both, in order; nothing left queued.
  sim::modem_wfc_send_call_status({Call(9)});
  sim::modem_wfc_send_call_status({Call(9, 2), Call(3)});
  sim::wait_idle();
  EXPECT_EQ(g_seen.calls, 3);
  EXPECT_EQ(g_seen.last_word, 1u);
  EXPECT_EQ(plat_wfc.count, 0u);
  // A shorter list after it, without a WLAN call: nothing queued (the
  // second entry of the last list is no longer in it).
  EXPECT_EQ(sim::modem_wfc_send_call_status({Call(9, 2)}), 1);
  sim::wait_idle();
  EXPECT_EQ(g_seen.calls, 3);
  // The dispatch lock is free again.
  ASSERT_EQ(tovu_sem_trywait(&plat_wfc.dispatch_lock), 1);
  EXPECT_EQ(tovu_sem_trywait(&plat_wfc.dispatch_lock), 0) << "one notification in flight at most";
  tovu_sem_post(&plat_wfc.dispatch_lock);
  // Mode 4 releases the running client: its handle and the notifier go.
  ASSERT_NE(plat_wfc.client, nullptr);
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(4)).success());
  EXPECT_EQ(plat_wfc.client, nullptr);
  EXPECT_EQ(plat_wfc.notifier, nullptr);
  EXPECT_EQ(0u, plat_wfc.notifier_registered);
  EXPECT_EQ(plat_wfc.head, nullptr);
  EXPECT_EQ(0u, plat_wfc.count);
}

TEST_F(Modem, CallbackTableLimits) {
  ASSERT_TRUE(Boot());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(platform_call_state_cb_register(0, 0, nullptr, record_cb), 0u);
  EXPECT_EQ(platform_call_state_cb_register(0, 0, nullptr, record_cb), 1u);
  platform_call_state_cb_clear();
  EXPECT_EQ(platform_call_state_cb_register(0, 1, nullptr, record_cb), 1u);
  EXPECT_EQ(platform_call_state_cb_register(0, 0, nullptr, record_cb), 0u);
}

// The WLAN-call-active word walks every call of a queued indication in
// list order, whatever its type: state 9 clears it, state 3 sets it, other
// states leave it. An indication is queued only when a call has type 7;
// types 6 and 8 are not WLAN calls. All seven entries of a full list count.
TEST_F(Modem, CallStatesAreWalkedInListOrder) {
  sim::modem_wfc_start();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(Mission());
  ASSERT_NO_FATAL_FAILURE(RegisterOnRt());
  ASSERT_EQ(0u, plat_wlan_call_active);
  const std::vector<sim::ModemCall> six_other_active(6, Call(3, 1)), six_other_ended(6, Call(9, 1));
  auto with = [](std::vector<sim::ModemCall> v, sim::ModemCall last) {
    v.push_back(last);
    return v;
  };
  const struct {
    const char* what;
    std::vector<sim::ModemCall> calls;
    bool queued;
    uint32_t word;
  } rows[] = {
      {"type 1 active", {Call(3, 1)}, false, 0},
      {"type 6 active", {Call(3, 6)}, false, 0},
      {"type 8 active", {Call(3, 8)}, false, 0},
      {"state 2", {Call(2)}, true, 0},
      {"state 4", {Call(4)}, true, 0},
      {"state 3", {Call(3)}, true, 1},
      {"state 8", {Call(8)}, true, 1},
      {"state 10", {Call(10)}, true, 1},
      {"state 5", {Call(5)}, true, 1},
      {"active then ended", {Call(3), Call(9)}, true, 0},
      {"ended then active", {Call(9), Call(3)}, true, 1},
      {"another type's end, then a WLAN call in state 5", {Call(9, 1), Call(5)}, true, 0},
      {"seven calls, the seventh a WLAN call ending", with(six_other_active, Call(9)), true, 0},
      {"seven calls, the seventh a WLAN call active", with(six_other_ended, Call(3)), true, 1},
  };
  int calls = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(1, sim::modem_wfc_send_call_status(r.calls));
    sim::wait_idle();
    if (r.queued) ++calls;
    EXPECT_EQ(calls, g_seen.calls);
    EXPECT_EQ(r.word, plat_wlan_call_active);
    if (r.queued) {
      EXPECT_EQ(r.word, g_seen.last_word);
    }
    EXPECT_EQ(0u, plat_wfc.count);
  }
}

// The dispatch on "WLAN RT" calls, in table order, each entry that thread
// owns and that has a callback; an entry without one is logged, an entry of
// another thread is left out. The table holds four: a fifth registration,
// and one of kind 1, change nothing.
TEST_F(Modem, DispatchCallsTheEntriesOfItsThreadOnly) {
  sim::modem_wfc_start();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(Mission());
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  ASSERT_NE(rt, nullptr);
  ASSERT_EQ(0u, plat_call_state_cb_count);
  static Seen a, b, c, d;
  a = b = c = d = Seen();
  EXPECT_EQ(1u, platform_call_state_cb_register(rt->index, 1, &d, record_cb));
  EXPECT_EQ(0u, plat_call_state_cb_count);
  ASSERT_EQ(0u, platform_call_state_cb_register(rt->index, 0, &a, record_cb));
  ASSERT_EQ(0u, platform_call_state_cb_register(rt->index + 1, 0, &b, record_cb));
  ASSERT_EQ(0u, platform_call_state_cb_register(rt->index, 0, &c, record_cb));
  ASSERT_EQ(0u, platform_call_state_cb_register(rt->index, 0, &d, nullptr));
  EXPECT_EQ(1u, platform_call_state_cb_register(rt->index, 0, &d, record_cb));
  EXPECT_EQ(4u, plat_call_state_cb_count);
  EXPECT_EQ(nullptr, plat_call_state_cbs[3].cb);
  EXPECT_EQ(&d, plat_call_state_cbs[3].arg);

  EXPECT_EQ(1, sim::modem_wfc_send_call_status({Call(3)}));
  sim::wait_idle();
  EXPECT_EQ(1, a.calls);
  EXPECT_EQ(0, b.calls);
  EXPECT_EQ(1, c.calls);
  EXPECT_EQ(0, d.calls);
  EXPECT_EQ(1u, a.last_word);
  EXPECT_EQ(1u, c.last_word);
  EXPECT_EQ((int32_t)rt->index, c.thread);
  EXPECT_TRUE(sim::diag_contains("callback entry 3 without a callback"));
  ASSERT_EQ(tovu_sem_trywait(&plat_wfc.dispatch_lock), 1);
  tovu_sem_post(&plat_wfc.dispatch_lock);
}

// In mode 3 no WLAN thread exists: the notification is dropped and the
// dispatch lock is not left held.
TEST_F(Modem, NotificationWithoutWlanRtLeavesTheLockFree) {
  sim::modem_wfc_start();
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(Mission(3));
  ASSERT_EQ(cmnos_thread_find_by_name("WLAN RT"), nullptr);
  EXPECT_EQ(sim::modem_wfc_send_call_status({Call(3)}), 1);
  sim::wait_idle();
  EXPECT_TRUE(sim::diag_contains("no WLAN RT to run the callbacks"));
  EXPECT_EQ(plat_wfc.count, 0u);
  ASSERT_EQ(tovu_sem_trywait(&plat_wfc.dispatch_lock), 1);
  tovu_sem_post(&plat_wfc.dispatch_lock);
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(Modem, ServiceAppearingLaterAndGoingAway) {
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady());
  ASSERT_NO_FATAL_FAILURE(Mission());
  EXPECT_NE(plat_wfc.notifier, nullptr);
  EXPECT_EQ(plat_wfc.client, nullptr);
  // The service comes up: the notify callback starts the client.
  sim::modem_wfc_start();
  sim::wait_idle();
  EXPECT_NE(plat_wfc.client, nullptr);
  EXPECT_EQ(sim::modem_wfc_registrations(), 1);
  // The service goes away under the client: logged.
  sim::modem_wfc_stop();
  sim::wait_idle();
  EXPECT_TRUE(sim::diag_contains("WFC service error"));
  // Mode 4 releases the client and the notifier.
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(4)).success());
  EXPECT_EQ(plat_wfc.client, nullptr);
  EXPECT_EQ(plat_wfc.notifier, nullptr);
}

// A board file with the two feature bytes (capability byte, flag byte, at
// 408 and 409), which the PHY attach's board-data record hands to the platform.
Bytes board_feature_bytes(uint8_t cap, uint8_t flag) {
  Bytes b = host::bdf::default_image();
  b[408] = cap;
  b[409] = flag;
  host::bdf::refresh_checksum(b);
  return b;
}

TEST_F(Modem, McsRegistersInModeFiveAndDeregistersAtTheEnd) {
  sim::modem_mcs_start();
  const Bytes board = board_feature_bytes(0x02, 0x01);
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(BringupToFwReady(&board));
  // (cap & 2) | 0x0C for the flag byte; granted as asked, then or 1.
  ASSERT_EQ(sim::modem_mcs_registrations(), std::vector<uint64_t>{0x0E});
  EXPECT_EQ(sim::modem_mcs_deregistrations(), std::vector<uint64_t>{0x0F});
  EXPECT_EQ(g_plat_ctxt.mcs_reg_value, 0u);
}


// The registration value from the two board bytes, what the service
// grants, and the value kept (and sent back at the deregistration):
// success keeps the granted value, with 0x0D or 1 added when capability
// bit 1 is set (0x0D for a flag byte 0); a refusal keeps 1 or 3 (bit 1 set
// or clear) plus 0x0C for a flag byte 0. A value of 0 registers nothing and
// deregisters nothing.
struct McsCase {
  const char* name;
  uint8_t cap, flag;
  uint16_t result;
  bool answer;                      // false: the service grants what was asked
  std::optional<uint64_t> granted;  // with `answer`: nullopt sends no granted value
  std::vector<uint64_t> registered, deregistered;
};
const McsCase kMcs[] = {
    {"CapabilityAndFlag", 0x02, 0x01, 0, false, std::nullopt, {0x0E}, {0x0F}},
    {"CapabilityWithoutFlag", 0x02, 0x00, 0, false, std::nullopt, {0x02}, {0x0F}},
    {"FlagWithoutCapability", 0x00, 0x07, 0, false, std::nullopt, {0x0C}, {0x0C}},
    {"OtherCapabilityBitsOnly", 0xfd, 0x00, 0, false, std::nullopt, {}, {}},
    {"NeitherByte", 0x00, 0x00, 0, false, std::nullopt, {}, {}},
    {"GrantedLessThanAsked", 0x02, 0x01, 0, true, 0x06, {0x0E}, {0x07}},
    {"GrantedWithoutCapability", 0x00, 0x01, 0, true, 0x08, {0x0C}, {0x08}},
    {"RefusedWithoutCapability", 0x00, 0x01, 1, true, std::nullopt, {0x0C}, {0x03}},
    {"RefusedWithCapabilityAndFlag", 0x02, 0x01, 1, true, std::nullopt, {0x0E}, {0x01}},
    {"NoValueGranted", 0x02, 0x01, 0, true, std::nullopt, {0x0E}, {0x01}},
    {"NoValueGrantedFlagZero", 0x02, 0x00, 0, true, std::nullopt, {0x02}, {0x0D}},
};
class McsValues : public Modem, public ::testing::WithParamInterface<McsCase> {};
TEST_P(McsValues, RegisteredAndDeregistered) {
  const McsCase& c = GetParam();
  sim::modem_mcs_start();
  if (c.answer) sim::modem_mcs_set_answer(c.result, c.granted);
  const Bytes board = board_feature_bytes(c.cap, c.flag);
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(download_bdf(Client(), 0, board).success());
  ASSERT_TRUE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
  ctrl_cold_boot_cal_wait();
  EXPECT_EQ(c.registered, sim::modem_mcs_registrations());
  EXPECT_EQ(c.deregistered, sim::modem_mcs_deregistrations());
}
INSTANTIATE_TEST_SUITE_P(Cases, McsValues, ::testing::ValuesIn(kMcs),
                         [](const ::testing::TestParamInfo<McsCase>& i) { return std::string(i.param.name); });

TEST_F(Modem, McsRefusedRegistrationKeepsTheFallbackValue) {
  sim::modem_mcs_start();
  sim::modem_mcs_set_answer(1, std::nullopt);
  const Bytes board = board_feature_bytes(0x02, 0);
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(download_bdf(Client(), 0, board).success());
  // The deregistration at the end of the calibration carries the fallback
  // value: 1 (capability bit set) + 0x0C (flag byte 0).
  ASSERT_TRUE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
  ctrl_cold_boot_cal_wait();
  EXPECT_EQ(sim::modem_mcs_registrations(), std::vector<uint64_t>{0x02});
  EXPECT_EQ(sim::modem_mcs_deregistrations(), std::vector<uint64_t>{0x0D});
}

}  // namespace
}  // namespace e2e
