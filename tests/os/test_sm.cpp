// State-machine engine: delivery and transitions, deferral order (own
// handler, entry/exit handlers, another instance, re-deferral), trace codes,
// debug-log records, table checks and the asserts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/sm_engine.h"
#include "os/wlan_dbglog.h"
#include "os_test_util.h"

namespace {

enum : uint8_t { S_IDLE, S_RUN, S_DONE, S_COUNT };
enum : uint16_t { E_GO = 1, E_STOP, E_ECHO, E_KICK_SELF, E_KICK_OTHER, E_TO_RUN, E_NESTED, E_BIG = 0x1234 };

struct Ctx;
std::vector<std::string>* g_log;
std::vector<uint32_t>* g_codes;
sm_shared* g_sm;

struct Ctx {
  const char* name;
  sm_instance inst;
  Ctx* other;
  uint32_t vdev;
};

void note(Ctx* c, const std::string& what) { g_log->push_back(std::string(c->name) + ":" + what); }

void entry_run(void* p) {
  Ctx* c = (Ctx*)p;
  note(c, "enter RUN");
  sm_dispatch(g_sm, &c->inst, c, E_ECHO, 0, nullptr);  // deferred: the instance is dispatching
}
void exit_idle(void* p) { note((Ctx*)p, "exit IDLE"); }
void entry_done(void* p) {
  Ctx* c = (Ctx*)p;
  note(c, "enter DONE");
  if (c->vdev == 99) sm_transition_to(g_sm, &c->inst, c, S_IDLE);  // nested: asserts
}

int ev_idle(void* p, uint16_t e, uint16_t len, void* data) {
  Ctx* c = (Ctx*)p;
  note(c, "IDLE<" + std::to_string(e) + (len ? ":" + std::string((const char*)data, len) : ""));
  switch (e) {
    case E_GO:
      sm_transition_to(g_sm, &c->inst, c, S_RUN);
      return 1;
    case E_KICK_SELF: {
      char buf[8] = "abc";
      sm_dispatch(g_sm, &c->inst, c, E_ECHO, 3, buf);
      std::memset(buf, 'x', sizeof buf);  // the deferred copy must not see this
      sm_dispatch(g_sm, &c->inst, c, E_BIG, 0, nullptr);
      note(c, "kick done");
      return 1;
    }
    case E_KICK_OTHER:
      sm_dispatch(g_sm, &c->inst, c, E_ECHO, 0, nullptr);        // deferred
      sm_dispatch(g_sm, &c->other->inst, c->other, E_ECHO, 0, nullptr);  // runs now, serves the queue
      note(c, "kick done");
      return 1;
    case E_ECHO:
    case E_BIG:
      return 1;
    default:
      return 0;
  }
}
int ev_run(void* p, uint16_t e, uint16_t len, void* data) {
  Ctx* c = (Ctx*)p;
  note(c, "RUN<" + std::to_string(e));
  if (e == E_STOP) {
    sm_transition_to(g_sm, &c->inst, c, S_DONE);
    return 1;
  }
  return e == E_ECHO;
}
int ev_done(void* p, uint16_t e, uint16_t, void*) { return 0; }

const sm_state_row kRows[S_COUNT] = {
    {S_IDLE, nullptr, exit_idle, ev_idle},
    {S_RUN, entry_run, nullptr, ev_run},
    {S_DONE, entry_done, nullptr, ev_done},
};
const sm_desc kDesc = {S_IDLE, S_COUNT, kRows};

void trace_cb(uint32_t code, sm_trace_rec* rec) { g_codes->push_back(code); }
void ctx_cb(void* p, sm_trace_rec* rec) { rec->vdev_id = ((Ctx*)p)->vdev; }

class SmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    g_log = &log;
    g_codes = &codes;
    g_sm = sm_shared_create_by_arena(4, 8, 0x0105, &kDesc, trace_cb, ctx_cb);
    a.other = &b;
    b.other = &a;
    sm_instance_init(g_sm, &a.inst);
    sm_instance_init(g_sm, &b.inst);
  }
  std::vector<std::string> log;
  std::vector<uint32_t> codes;
  Ctx a{"a", 0, nullptr, 3}, b{"b", 0, nullptr, 4};
};

TEST_F(SmTest, InstanceInitAndTransitionBookkeeping) {
  EXPECT_EQ(sm_inst_number(a.inst), 0);
  EXPECT_EQ(sm_inst_number(b.inst), 1);
  EXPECT_EQ(sm_inst_current(a.inst), S_IDLE);
  sm_dispatch(g_sm, &a.inst, &a, E_GO, 0, nullptr);
  EXPECT_EQ(sm_inst_current(a.inst), S_RUN);
  EXPECT_EQ(sm_inst_target(a.inst), S_RUN);
  EXPECT_EQ(sm_inst_previous(a.inst), S_IDLE);
  EXPECT_FALSE(sm_inst_in_transition(a.inst));
  EXPECT_FALSE(sm_inst_dispatching(a.inst));
  // The echo sent by RUN's entry handler runs after the GO handler returned.
  EXPECT_EQ(log, (std::vector<std::string>{"a:IDLE<1", "a:exit IDLE", "a:enter RUN", "a:RUN<3"}));
  // A transition to the current state runs its exit and entry handlers too.
  log.clear();
  sm_transition_to(g_sm, &a.inst, &a, S_RUN);
  EXPECT_EQ(log, (std::vector<std::string>{"a:enter RUN", "a:RUN<3"}));
  EXPECT_EQ(sm_inst_previous(a.inst), S_RUN);
}

TEST_F(SmTest, EventsToSelfAreDeferredInOrderWithTheirDataCopied) {
  sm_dispatch(g_sm, &a.inst, &a, E_KICK_SELF, 0, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:IDLE<4", "a:kick done", "a:IDLE<3:abc", "a:IDLE<4660"}));
}

TEST_F(SmTest, OtherInstanceRunsAtOnceAndBusyInstanceStaysQueued) {
  sm_dispatch(g_sm, &a.inst, &a, E_KICK_OTHER, 0, nullptr);
  // b's dispatch ran inside a's handler; its queue service met a's deferred
  // event while a was still dispatching and left it queued for a's own service.
  EXPECT_EQ(log, (std::vector<std::string>{"a:IDLE<5", "b:IDLE<3", "a:kick done", "a:IDLE<3"}));
}

TEST_F(SmTest, TraceCodesCarryLowEventBitsAndTheDeferredFlag) {
  sm_dispatch(g_sm, &a.inst, &a, E_KICK_SELF, 0, nullptr);
  sm_dispatch(g_sm, &a.inst, &a, 200, 0, nullptr);  // not handled
  sm_dispatch(g_sm, &a.inst, &a, E_GO, 0, nullptr);
  const std::vector<uint32_t> want = {
      0x01000400,                        // KICK_SELF delivered in IDLE
      0x01000301,                        // deferred ECHO
      0x01003401,                        // deferred 0x1234: low 8 bits
      0x01000000 | (200u << 8),          // event 200 delivered
      0x02000000 | 200u,                 // ... and not handled in IDLE
      0x01000100,                        // GO
      0x00000100,                        // IDLE => RUN
      0x01010301,                        // deferred ECHO in RUN
  };
  EXPECT_EQ(codes, want);
}

TEST_F(SmTest, DebugLogRecordsOfEventsAndUnhandledEvents) {
  wlan_log_init();
  wlan_log_set_host_enable(1);
  sm_dispatch(g_sm, &a.inst, &a, 200, 0, nullptr);
  const wlan_log_buf& d = g_wlan_log.bufs[g_wlan_log.current];
  ASSERT_EQ(d.used, 12u + 6 + 8);
  auto word = [&](uint32_t i) { return d.data[i]; };
  EXPECT_EQ(word(14) >> 16, SM_DBGLOG_ID_EVENT / 8);
  EXPECT_EQ((word(14) >> 2) & 0xf, 3u);
  EXPECT_EQ(word(15), SM_TRACE_MARK_EVENT);
  EXPECT_EQ(word(16) >> 16, a.vdev);
  EXPECT_EQ(word(17), (0x0105u << 16) | (S_IDLE << 8) | 200u);
  EXPECT_EQ((word(20) >> 2) & 0xf, 5u);  // the unhandled-event record
  EXPECT_EQ(word(21), 0x0105u);
  EXPECT_EQ(word(24), 200u);
  // The sequence number is process-wide and counts up.
  sm_dispatch(g_sm, &b.inst, &b, E_ECHO, 0, nullptr);
  EXPECT_EQ((d.data[12 + 14 + 4] & 0xffff), ((word(16) & 0xffff) + 1) & 0xffff);
}

TEST_F(SmTest, StrPrintUsesNamesInsideTheTablesAndNumbersOutside) {
  const char* states[] = {"IDLE", "RUN", "DONE"};
  const char* events[] = {"NONE", "GO", "STOP"};
  sm_trace_rec rec{7, 0, 0, nullptr, 1, 2, 3};
  sim::diag_clear();
  sm_str_print("scan", 0x00000100, &rec, states, 3, events, 3);
  sm_str_print("scan", 0x01010200, &rec, states, 3, events, 3);
  sm_str_print("scan", 0x01010900, &rec, states, 3, events, 3);
  sm_str_print("scan", 0x02000102, &rec, states, 3, events, 3);
  sm_str_print("scan", 0x02050102, &rec, states, 3, events, 3);
  sm_str_print("scan", 0x07000000, &rec, states, 3, events, 3);
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: IDLE => RUN, vdevid=7, extra=0x1, extra2=0x2, extra3=0x3"));
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: RUN < STOP, vdevid=7"));
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: 1 < 9, vdevid=7"));
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: unhandled event STOP in state RUN, vdevid=7"));
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: unknown warning(5), vdevid=7"));
  EXPECT_TRUE(sim::diag_contains("[SM:StrPrnt] scan: unknown type(7), vdevid=7"));
}

// ---- asserts ------------------------------------------------------------------
void expect_assert(const std::function<void()>& body) {
  const int before = sim::fatal_count();
  os_test::run_in_thread(body);
  EXPECT_EQ(sim::fatal_count(), before + 1);
  EXPECT_NE(std::string(cmnos_assert_reason()).find("sm_engine"), std::string::npos) << cmnos_assert_reason();
}

TEST(SmCreate, StateCountLimitsAndRowIds) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  os_test::arenas_setup();
  static sm_state_row rows[200];
  for (uint16_t i = 0; i < 200; ++i) rows[i] = {i, nullptr, nullptr, ev_done};
  sm_desc d199 = {0, 199, rows};
  EXPECT_NE(sm_shared_create_by_arena(4, 0, 1, &d199, nullptr, ctx_cb), nullptr);
  EXPECT_EQ(sim::fatal_count(), 0);
  static sm_desc d200 = {0, 200, rows}, d0 = {0, 0, rows}, dbad = {0, 5, rows};
  expect_assert([] { sm_shared_create_by_arena(4, 0, 1, &d200, nullptr, ctx_cb); });
  expect_assert([] { sm_shared_create_by_arena(4, 0, 1, &d0, nullptr, ctx_cb); });
  rows[3].state_id = 4;
  expect_assert([] { sm_shared_create_by_arena(4, 0, 1, &dbad, nullptr, ctx_cb); });
}

TEST_F(SmTest, NestedTransitionAsserts) {
  a.vdev = 99;  // DONE's entry handler then starts another transition
  expect_assert([this] {
    sm_transition_to(g_sm, &a.inst, &a, S_DONE);
  });
}

TEST_F(SmTest, StateOutsideTheTableAsserts) {
  expect_assert([this] { sm_transition_to(g_sm, &a.inst, &a, S_COUNT); });
}

TEST_F(SmTest, InvalidEventAsserts) {
  expect_assert([this] { sm_dispatch(g_sm, &a.inst, &a, 0xffff, 0, nullptr); });
}

int ev_flood(void* p, uint16_t e, uint16_t len, void*) {
  Ctx* c = (Ctx*)p;
  if (e == E_GO)
    for (int i = 0; i < 5; ++i) sm_dispatch(g_sm, &c->inst, c, E_ECHO, 0, nullptr);  // 4 nodes only
  if (e == E_STOP) {
    char big[9] = {};
    sm_dispatch(g_sm, &c->inst, c, E_ECHO, sizeof big, big);  // above the maximum of 8
  }
  return 1;
}

TEST_F(SmTest, DeferredPoolExhaustionAndOversizedDataAssert) {
  static const sm_state_row rows[1] = {{0, nullptr, nullptr, ev_flood}};
  static const sm_desc d = {0, 1, rows};
  g_sm = sm_shared_create_by_arena(4, 8, 2, &d, nullptr, ctx_cb);
  sm_instance_init(g_sm, &a.inst);
  expect_assert([this] { sm_dispatch(g_sm, &a.inst, &a, E_GO, 0, nullptr); });
  EXPECT_TRUE(sim::diag_contains("no deferred node"));
  sm_instance_init(g_sm, &b.inst);
  expect_assert([this] { sm_dispatch(g_sm, &b.inst, &b, E_STOP, 0, nullptr); });
}

}  // namespace
