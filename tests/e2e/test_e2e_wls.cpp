// The WLAN-service and location-service server against host clients of the
// two services: identity and reports, the location service's start and
// stop by the WLAN reports, get info, get report, subscriptions, data
// blocks, measurement jobs through the low-power scan relay (commands
// 0x2b001, 0x2b002, 0x27003 and their events), and the bridge's refusals.
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/wls/wls_mem.h"
#include "core/sim_xri.h"
#include "hostif/wmi/wmi_ops.h"
#include "msgsvc_fixture.h"
#include "os/wlan_bits.h"
#include "platform/plat_ctxt.h"
#include "platform/wls/wls.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/scan/wlan_lpi.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_wls.h"
#include "wls/wls_client.h"

namespace e2e {
namespace {

using host::wls::Bytes;
using host::wls::Indication;
using host::wls::LocClient;
using host::wls::MeasureReq;
using host::wls::WlanReport;
using host::wls::WlanSvcClient;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// Message 0x102b001's payload as the relay sends it for mask 0xffffffff: the job's marker words, `freqs`, and one BSS
// record per value of `tag` (BSSID 02:..:tag, SSID "ap<tag>").
Bytes results_payload(const std::vector<uint32_t>& freqs, const std::vector<uint8_t>& tags, uint32_t block = 0) {
  Bytes body;
  put32(body, (uint32_t)freqs.size());
  for (uint32_t f : freqs) put32(body, f);
  for (uint8_t t : tags) {
    put32(body, 0x00000002u | (uint32_t)t << 24);  // w1: BSSID bytes 0-3
    put32(body, t);                               // w2: bytes 4-5
    put32(body, 0);                               // w3
    put32(body, 3);
    Bytes ssid = {'a', 'p', t};
    ssid.resize(32);
    body.insert(body.end(), ssid.begin(), ssid.end());
    for (uint32_t w = 5; w <= 13; ++w) put32(body, w * 100 + t);
    put32(body, block);
    for (uint32_t i = 0; i < block; ++i) body.push_back((uint8_t)i);
    for (uint32_t c = 1; c <= 21; ++c) put32(body, c == 7 ? 0xab123456u : c);
  }
  Bytes p;
  put32(p, 0);
  put32(p, 0);  // the job id, set when sent
  put32(p, 0xffffffff);
  put32(p, (uint32_t)body.size());
  put32(p, (uint32_t)body.size());  // TLV header: tag 0, length L
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// The relay's log of a command it got; in this driver mode the host's WMI
// init (which initialises the device's modules) never comes, so the relay
// ignores its commands and the test plays its answers.
constexpr const char* kRelayMode = "lpi: command 0x2b001 without its structure or context";
constexpr const char* kRelayScan = "lpi: command 0x2b002 without its structure or context";

class Wls : public MsgSvc {
 protected:
  void SetUp() override {
    MsgSvc::SetUp();
    interim_rtt_oem = {};
  }
  void TearDown() override {
    wls_stop();
    MsgSvc::TearDown();
  }

  // Mission mode and the server's threads as WMI init starts them; the WLAN
  // client reports its identity and a state-0 report that starts the
  // location service.
  void StartServer(bool with_report = true) {
    ASSERT_NO_FATAL_FAILURE(StartMission());
    run_on_rt([] { wlan_wls_threads_start(); });
    ASSERT_NE(g_wls, nullptr);
    ASSERT_TRUE(sim::xri_wait_service(0x39, 0));
    ASSERT_TRUE(wlan.connect());
    if (with_report) {
      ASSERT_TRUE(wlan.report(State0(5)).ok());
      ASSERT_TRUE(sim::xri_wait_service(0x3a, 0));
    }
  }
  static WlanReport State0(uint8_t key, uint8_t t1 = 1, uint8_t t2 = 1) {
    WlanReport r;
    r.t1 = t1;
    r.t2 = t2;
    r.conn_state = std::make_pair(key, 0u);
    host::wls::ConnInfo ci;
    ci.a = 9;
    ci.b = -40;
    ci.country = {'U', 'S', 0};
    ci.c = 77;
    ci.bssid = {2, 2, 3, 4, 5, 6};
    ci.ssid = {'h', 'o', 'm', 'e'};
    r.info = ci;
    r.channels = std::vector<uint8_t>{14, 36};
    r.entries = std::vector<host::wls::ReportEntry>{{1, 2, 3, 4, 5, 6, 7}};
    return r;
  }
  static MeasureReq Job(uint32_t id) {
    MeasureReq m;
    m.job_id = id;
    m.selector = 1;
    m.period_s = 10;
    m.chans = host::wls::ChanSet{"US", {2412, 5180}};
    m.ssids = std::vector<Bytes>{{'a', 'p'}};
    return m;
  }
  static std::vector<Indication> Take(LocClient& c, uint16_t id) {
    std::vector<Indication> out;
    for (auto& i : c.take())
      if (i.id == id) out.push_back(i);
    return out;
  }

  // The relay's messages for a job: 0x102b001 with `results` (word 1 the
  // job id) when not empty, then 0x102b002 {status, job id}.
  void RelayAnswers(uint32_t job, const Bytes& results, uint32_t status) {
    static Bytes res;
    static uint32_t st, id;
    res = results, st = status, id = job;
    run_on_rt([] {
      alignas(4) static uint8_t buf[12 + 2048];
      if (!res.empty() && res.size() <= 2048) {
        wlan_put_le32(res.data() + 4, id);
        wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, (uint32_t)res.size());
        ASSERT_NE(ev, nullptr);
        std::memcpy(buf + 12, res.data(), res.size());
        wmi_event_set_class0(ev, buf + 12, [](void*) {}, nullptr);
        wmi_event_send_or_free(ev, WLAN_LPI_RESULTS_MSG, (uint32_t)res.size());
      }
      wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 12);
      ASSERT_NE(ev, nullptr);
      uint8_t* p = wmi_event_payload(ev);
      wlan_put_le32(p, 0);
      wlan_put_le32(p + 4, st);
      wlan_put_le32(p + 8, id);
      wmi_event_send_or_free(ev, WLAN_LPI_STATUS_MSG, 12);
    });
    ASSERT_TRUE(sim::wait_idle());
  }

  WlanSvcClient wlan;
};

// Identity, reports and the reads of the location service: get info before
// and after the identity, get report of both slots in order (slot 1 never
// written), the channel numbers as frequencies, the kept entries.
TEST_F(Wls, IdentityReportsAndTheirReads) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient loc;
  ASSERT_TRUE(loc.connect());
  const uint32_t blocks = wls_mem_free_count();

  auto info = loc.get_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(1u, info.u32(0x16).value_or(9));
  EXPECT_FALSE(info.str(0x10).has_value());

  ASSERT_TRUE(wlan.identity(42, "two", "three", "four", "five").ok());
  info = loc.get_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ("wls_ver_1.0", info.str(0x10).value_or(""));
  EXPECT_EQ("three", info.str(0x11).value_or(""));
  EXPECT_EQ("two", info.str(0x12).value_or(""));
  EXPECT_EQ(42u, info.u32(0x13).value_or(0));
  EXPECT_EQ("four", info.str(0x14).value_or(""));
  EXPECT_EQ("five", info.str(0x15).value_or(""));
  EXPECT_EQ(0u, info.u32(0x16).value_or(9));

  auto rep = loc.get_report(77, 2);
  ASSERT_TRUE(rep.ok());
  EXPECT_EQ(77u, rep.u32(0x10).value_or(0));
  auto inds = Take(loc, 0x21);
  ASSERT_EQ(2u, inds.size());
  const Indication& s0 = inds[0];
  ASSERT_TRUE(s0.ok);
  EXPECT_EQ(0u, s0.slot.value_or(9));
  EXPECT_EQ(23u, s0.source.value_or(0));
  EXPECT_EQ(77u, s0.token.value_or(0));
  EXPECT_EQ(5u, s0.key.value_or(0));
  EXPECT_EQ(9u, s0.value_a.value_or(0));
  ASSERT_TRUE(s0.chans.has_value());
  EXPECT_EQ("US", s0.chans->country);
  EXPECT_EQ((std::vector<uint16_t>{2484, 5180}), s0.chans->freqs);
  ASSERT_TRUE(s0.wlan_bss.has_value());
  EXPECT_EQ(0xffffffd8u, s0.wlan_bss->d);  // value B widened with its sign
  EXPECT_EQ((Bytes{'h', 'o', 'm', 'e'}), s0.wlan_bss->ssid);
  ASSERT_EQ(1u, s0.entries.size());
  EXPECT_EQ(7u, s0.entries[0][6]);
  // Slot 1 was never written: an empty header with the token and the kept list.
  EXPECT_TRUE(inds[1].ok);
  EXPECT_FALSE(inds[1].slot.has_value());
  EXPECT_EQ(77u, inds[1].token.value_or(0));

  // A report of state 5 is not served; a selector above 2 is answered, no indication.
  WlanReport bad = State0(5);
  bad.conn_state->second = 5;
  EXPECT_FALSE(wlan.report(bad).answered);
  EXPECT_TRUE(loc.get_report(1, 3).ok());
  EXPECT_TRUE(Take(loc, 0x21).empty());
  // Every indication's working block went back.
  EXPECT_EQ(blocks, wls_mem_free_count());
  EXPECT_EQ(0, sim::fatal_count());
}

// Subscriptions: report indications 0x24 by slot filter with the report
// token, refusals of a mask above bit 1, a filter above 2, a missing
// enable; a state-0 report with a zero value stops the location service,
// one with both values starts it again.
TEST_F(Wls, SubscriptionsAndTheLocationServiceControl) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient loc;
  ASSERT_TRUE(loc.connect());

  struct Refusal {
    std::optional<uint8_t> enable;
    std::optional<uint64_t> mask;
    std::optional<uint32_t> filter, scan;
  };
  for (const Refusal& r : {Refusal{1, 4, 2, {}}, Refusal{1, 1, 3, {}}, Refusal{{}, 1, 2, {}}, Refusal{1, {}, 2, {}},
                           Refusal{1, 2, 2, {}}}) {
    auto a = loc.subscribe({5, r.enable, r.mask, r.filter, r.scan});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(2u, a.u32(0x10).value_or(0));
    EXPECT_EQ(5u, a.u32(0x11).value_or(0));
  }
  auto a = loc.subscribe({31, 1, 1, 1, {}});  // reports of slot 1 only
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(0u, a.u32(0x10).value_or(9));

  WlanReport s2 = State0(6, 3, 4);
  s2.conn_state->second = 2;
  ASSERT_TRUE(wlan.report(s2).ok());
  ASSERT_TRUE(wlan.report(State0(5)).ok());  // slot 0: filtered out
  auto inds = Take(loc, 0x24);
  ASSERT_EQ(1u, inds.size());
  EXPECT_EQ(1u, inds[0].slot.value_or(9));
  EXPECT_EQ(31u, inds[0].token.value_or(0));
  EXPECT_EQ(4u, inds[0].t12.value_or(0)) << "TLV 0x12 from the report's second time";
  EXPECT_EQ(3u, inds[0].t13.value_or(0)) << "TLV 0x13 from its first";

  // The results mask sends the scan-report control command to the firmware.
  a = loc.subscribe({32, 1, 2, 2, 99});
  EXPECT_EQ(0u, a.u32(0x10).value_or(9));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains(kRelayMode)) << "the relay got it (its modules wait for the host's WMI init)";

  ASSERT_TRUE(wlan.report(State0(5, 1, 0)).ok());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(sim::xri_service_registered(0x3a, 0));
  EXPECT_EQ(0u, g_wls->client_count);
  ASSERT_TRUE(wlan.report(State0(5)).ok());
  ASSERT_TRUE(sim::xri_wait_service(0x3a, 0));
  LocClient again;
  EXPECT_TRUE(again.connect());
  EXPECT_EQ(0, sim::fatal_count());
}

// A job from request to result: the command 0x2b002 the firmware gets, the
// results of event 0x2b001 and the final status of event 0x2b002 to the
// requesting client only (not the first client connected).
// The firmware's scan report (event 0x2b003) goes as indication 0x24 to the
// clients of the slot whose report holds its key: source 8, kind 1, the
// BSSID, the SSID and the two values as C and D. A key no report holds, a
// negative key, an SSID above 32 bytes or a short payload reaches nobody.
TEST_F(Wls, ScanReportGoesToTheClientsOfItsSlot) {
  ASSERT_NO_FATAL_FAILURE(StartServer());  // slot 0 holds key 5
  LocClient slot0, slot1;
  ASSERT_TRUE(slot0.connect());
  ASSERT_TRUE(slot1.connect());
  ASSERT_EQ(0u, slot0.subscribe({41, 1, 1, 0, {}}).u32(0x10).value_or(9));
  ASSERT_EQ(0u, slot1.subscribe({42, 1, 1, 1, {}}).u32(0x10).value_or(9));
  auto send = [](uint32_t ssid_len, int32_t key, uint32_t len = 60) {
    run_on_rt([=] {
      wmi_event_buf* e = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
      ASSERT_NE(e, nullptr);
      uint8_t* p = wmi_event_payload(e);
      memset(p, 0, len);
      wlan_put_le32(p + 4, 0x44332202);  // BSSID 02:22:33:44:55:66
      wlan_put_le32(p + 8, 0x6655);
      wlan_put_le32(p + 12, ssid_len);
      for (uint32_t i = 0; i < 32 && i < ssid_len; ++i) p[16 + i] = (uint8_t)('a' + i);
      if (len >= 60) {
        wlan_put_le32(p + 48, 0x0C0C0C01);
        wlan_put_le32(p + 52, 0x0D0D0D02);
        wlan_put_le32(p + 56, (uint32_t)key);
      }
      _WMI_SendEvent(e, (uint32_t)WLS_EVT_SCAN_REPORT | WLS_ROUTE_BITS, len, WMI_ROUTE_ORDINARY);
    });
    ASSERT_TRUE(sim::wait_idle());
  };
  send(3, 5);
  auto inds = Take(slot0, 0x24);
  ASSERT_EQ(1u, inds.size());
  EXPECT_EQ(8u, inds[0].source.value_or(0));
  EXPECT_EQ(1u, inds[0].kind.value_or(0));
  EXPECT_EQ(41u, inds[0].token.value_or(0));
  ASSERT_TRUE(inds[0].scan_bss.has_value());
  EXPECT_EQ((std::array<uint8_t, 6>{0x02, 0x22, 0x33, 0x44, 0x55, 0x66}), inds[0].scan_bss->bssid);
  EXPECT_EQ((Bytes{'a', 'b', 'c'}), inds[0].scan_bss->ssid);
  EXPECT_EQ(0x0C0C0C01u, inds[0].scan_bss->c);
  EXPECT_EQ(0x0D0D0D02u, inds[0].scan_bss->d);
  EXPECT_TRUE(Take(slot1, 0x24).empty()) << "slot 1's client hears only its slot";
  send(32, 5);
  EXPECT_EQ(1u, Take(slot0, 0x24).size()) << "an SSID of 32 bytes";

  const struct {
    uint32_t ssid_len;
    int32_t key;
    uint32_t len;
    const char* log;
  } refused[] = {{33, 5, 60, "wls: scan report SSID of 33 bytes refused"},
                 {3, 6, 60, "wls: scan report for key 6 has no report"},
                 {3, -1, 60, "wls: scan report for key -1 has no report"},
                 {3, 5, 59, "wls: scan report of 59 bytes dropped"}};
  for (const auto& r : refused) {
    sim::diag_clear();
    send(r.ssid_len, r.key, r.len);
    EXPECT_TRUE(sim::diag_contains(r.log)) << r.log;
    EXPECT_TRUE(Take(slot0, 0x24).empty()) << r.log;
    EXPECT_TRUE(Take(slot1, 0x24).empty()) << r.log;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Wls, MeasurementJobFromRequestToResult) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient first, asker;
  ASSERT_TRUE(first.connect());
  const uint32_t blocks = wls_mem_free_count();
  ASSERT_TRUE(asker.connect());
  MeasureReq m = Job(12);
  m.period_s = 5;  // taken as 10
  m.t14 = 5;
  m.t15 = 3;
  auto a = asker.measure(m);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(12u, a.u32(0x10).value_or(0));
  ASSERT_TRUE(sim::wait_idle());

  EXPECT_TRUE(sim::diag_contains(kRelayScan)) << "the job's scan went to the relay";
  // The relay's answers for the job played to the server.
  ASSERT_NO_FATAL_FAILURE(RelayAnswers(12, results_payload({2412, 5180}, {0x11, 0x22}, 4), 7));

  EXPECT_TRUE(first.take().empty());
  auto inds = Take(asker, 0x25);
  ASSERT_EQ(1u, inds.size());
  const Indication& r = inds[0];
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(12u, r.job_id.value_or(0));
  EXPECT_EQ(1u, r.final_flag.value_or(0));
  EXPECT_EQ(1u, r.completion.value_or(0));  // status 7
  EXPECT_EQ(2u, r.mode.value_or(0));
  EXPECT_EQ(3u, r.value.value_or(0));
  ASSERT_EQ(2u, r.meas.size());
  EXPECT_EQ((std::array<uint8_t, 6>{0x02, 0, 0, 0x11, 0x11, 0}), r.meas[0].bssid);
  EXPECT_EQ((Bytes{'a', 'p', 0x22}), r.meas[1].ssid);
  EXPECT_EQ(617u, r.meas[0].c);  // w6
  EXPECT_EQ(517u, r.meas[0].d);  // w5
  EXPECT_EQ(63u | (0xab000000ull << 32), r.meas_u64a[0]);
  // Configuration values c4, c5, c6, c7 AND 0xffffff, 0; then c8 to c11.
  ASSERT_EQ(2u, r.meas_words.size());
  EXPECT_EQ((std::array<uint32_t, 5>{4, 5, 6, 0x123456, 0}), r.meas_words[1]);
  EXPECT_EQ((std::array<uint8_t, 4>{8, 9, 10, 11}), r.meas_bytes[1]);
  // The record's own words (w<n> = 100 n + tag, tag 0x22): w13 as a byte;
  // w7, w8; w10 and w11; w12; w9 as a byte; the 4-byte block; c3 non-zero.
  ASSERT_EQ(2u, r.meas_fields.size());
  const host::wls::MeasFields& f = r.meas_fields[1];
  EXPECT_EQ((uint8_t)(1300 + 0x22), f.u8a);
  EXPECT_EQ(700u + 0x22, f.u32a);
  EXPECT_EQ(800u + 0x22, f.u32b);
  EXPECT_EQ((1000u + 0x22) | (uint64_t)(1100u + 0x22) << 32, f.u64b);
  EXPECT_EQ(1200u + 0x22, f.u32c);
  EXPECT_EQ((uint8_t)(900 + 0x22), f.u8b);
  EXPECT_EQ(1u, f.u8c);
  EXPECT_EQ((std::array<uint8_t, 12>{0, 1, 2, 3}), f.block);
  EXPECT_EQ(0u, f.u8d);
  EXPECT_EQ((uint8_t)(1300 + 0x11), r.meas_fields[0].u8a);
  EXPECT_FALSE(sim::diag_contains("cut short")) << "two whole records end the payload exactly";
  EXPECT_EQ(13u, r.aux8_a[0]);
  EXPECT_EQ(19u, r.aux24_a[1]);
  ASSERT_TRUE(r.chans.has_value());
  EXPECT_EQ((std::vector<uint16_t>{2412, 5180}), r.chans->freqs);
  EXPECT_EQ(WLS_NO_JOB, g_wls->current_job);

  // A second job: the relay's status 4 aborts it with reason 6.
  ASSERT_TRUE(asker.measure(Job(13)).ok());
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_NO_FATAL_FAILURE(RelayAnswers(13, {}, 4));
  ASSERT_TRUE(sim::wait_idle());
  auto st = Take(asker, 0x26);
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(6u, st[0].reason.value_or(0));
  EXPECT_EQ(13u, st[0].job_id.value_or(0));
  EXPECT_EQ(blocks, wls_mem_free_count()) << "both jobs' result buffers went back";
  EXPECT_EQ(0, sim::fatal_count());
}

// Refusals after the response, each as indication 0x26 with its reason;
// the running job stays current with its timer, whose expiry aborts it
// with reason 7.
TEST_F(Wls, MeasurementRefusalsAndTheJobTimer) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient loc;
  ASSERT_TRUE(loc.connect());
  sim::diag_clear();
  struct Case {
    const char* what;
    MeasureReq req;
    uint32_t reason;
  };
  MeasureReq p21 = Job(1), nochan = Job(2), huge = Job(3), spare = Job(0xffffffff);
  p21.period_s = 21;
  nochan.chans.reset();
  nochan.selector = 0;
  huge.dwell_ms = 0x80000000;  // x 2 channels wraps to 0 in 32 bits
  MeasureReq other = nochan;
  other.job_id = 4;
  other.selector = 1;
  other.period_s = 10;  // 40 x 256 ms is more than 10 s
  for (const Case& c : {Case{"period 21", p21, 2}, Case{"no channel, mode 0", nochan, 2},
                        Case{"dwell x channels", huge, 2}, Case{"job -1", spare, 2}, Case{"mode 2, 10 s", other, 2}}) {
    auto a = loc.measure(c.req);
    ASSERT_TRUE(a.ok()) << c.what;
    auto st = Take(loc, 0x26);
    ASSERT_EQ(1u, st.size()) << c.what;
    EXPECT_EQ(c.reason, st[0].reason.value_or(0)) << c.what;
  }
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(sim::diag_contains(kRelayScan)) << "no refused job reached the relay";
  MeasureReq ok11 = other;
  ok11.period_s = 11;
  ASSERT_TRUE(loc.measure(ok11).ok());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains(kRelayScan));
  EXPECT_TRUE(Take(loc, 0x26).empty());

  // A second request while a timed job runs: busy; the first stays current.
  ASSERT_TRUE(loc.measure(Job(8)).ok());
  auto st = Take(loc, 0x26);
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(5u, st[0].reason.value_or(0));
  EXPECT_EQ(4u, g_wls->current_job);

  sim::clock_advance_us(10000000);
  ASSERT_TRUE(sim::wait_idle());
  st = Take(loc, 0x26);
  ASSERT_EQ(1u, st.size());
  EXPECT_EQ(7u, st[0].reason.value_or(0));
  EXPECT_EQ(4u, st[0].job_id.value_or(0));
  EXPECT_EQ(WLS_NO_JOB, g_wls->current_job);
  EXPECT_EQ(0, sim::fatal_count());
}

// Data blocks: a block goes to the firmware as 0x27003 and its echo (event
// 0x27004) comes back to every client as indication 0x28; a block that
// would not fit a bridge slot with its headers is refused like one above
// 4096 bytes; a block without TLV 0x10 too.
TEST_F(Wls, DataBlocksAndTheirLimits) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient a, b;
  ASSERT_TRUE(a.connect());
  ASSERT_TRUE(b.connect());
  interim_rtt_oem.echo_data = 1;
  for (uint32_t n : {3u, 2392u}) {
    Bytes block(n);
    for (uint32_t i = 0; i < n; ++i) block[i] = (uint8_t)(i * 7);
    auto r = a.data(block);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(0u, r.u32(0x10).value_or(9)) << n;
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(n, interim_rtt_oem.data_len);
    for (LocClient* c : {&a, &b}) {
      auto d = Take(*c, 0x28);
      ASSERT_EQ(1u, d.size()) << n;
      EXPECT_EQ(block, d[0].data);
    }
  }
  const uint32_t cmds = interim_rtt_oem.data_cmds;
  for (uint32_t n : {2393u, 4096u}) EXPECT_EQ(1u, a.data(Bytes(n)).u32(0x10).value_or(9)) << n;
  EXPECT_EQ(1u, a.data(std::nullopt).u32(0x10).value_or(9));
  EXPECT_FALSE(a.data(Bytes(4097)).ok());  // the message service refuses the decode
  EXPECT_EQ(cmds, interim_rtt_oem.data_cmds);
  EXPECT_EQ(0, sim::fatal_count());
}

// The bridge: a fifth command queued before "WLAN RT" drains is dropped (the
// four queued run); a command or an event longer than a slot is refused
// before any copy; an event of id 0x3000 or below and a data event shorter
// than one word reach no handler and no client; an event sent from a thread
// other than "WLAN RT" goes to the server, not back into WMI.
TEST_F(Wls, BridgeRefusalsAndDirections) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient loc;
  ASSERT_TRUE(loc.connect());

  // "WLAN RT" held busy while the five commands arrive from this thread.
  static std::atomic<bool> hold;
  static std::atomic<bool> held;
  hold = true;
  held = false;
  static std::function<void()> spin = [] {
    held = true;
    while (hold) std::this_thread::yield();
  };
  ASSERT_NO_FATAL_FAILURE(post_on_rt(&spin));
  while (!held) std::this_thread::yield();
  std::vector<int> results;
  for (int i = 0; i < 5; ++i) {
    uint8_t cmd[20] = {};
    wlan_put_le32(cmd + 4, wmitlv_hdr(0x128, 12));
    wlan_put_le32(cmd + 8, 1);
    results.push_back(wls_send_cmd(cmd, 16, WLS_CMD_SCAN_REPORT_CTRL));
  }
  hold = false;
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, -1}), results);
  EXPECT_TRUE(sim::diag_contains(kRelayMode)) << "the four commands that went through reached the relay";

  static uint8_t big[12 + 3000];
  EXPECT_EQ(-1, wls_bridge_send_cmd(big, WLS_SLOT_BYTES + 1));
  sim::diag_clear();
  run_on_rt([&] {
    // A class-0 event longer than a slot, then one of id 0x2000, then a
    // data event of 2 bytes: none reaches a client.
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, 3000);
    ASSERT_NE(ev, nullptr);
    wmi_event_set_class0(ev, big + 12, [](void*) {}, nullptr);
    _WMI_SendEvent(ev, (uint32_t)WLS_EVT_DATA | WLS_ROUTE_BITS, 3000, WMI_ROUTE_ORDINARY);
    for (uint32_t id : {0x2000u, (uint32_t)WLS_EVT_DATA}) {
      wmi_event_buf* e = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 2);
      ASSERT_NE(e, nullptr);
      _WMI_SendEvent(e, id | WLS_ROUTE_BITS, 2, WMI_ROUTE_ORDINARY);
    }
  });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("does not fit a slot, dropped"));
  EXPECT_TRUE(sim::diag_contains("data event of 2 bytes dropped"));
  EXPECT_FALSE(sim::diag_contains("event 0x2000 has no handler"));
  EXPECT_TRUE(loc.take().empty());
  EXPECT_EQ(0u, g_wls->bridge.q[WLS_QUEUE_EVENTS].count);

  // From the test thread (not "WLAN RT"): still an event for the server.
  const uint32_t data_cmds = interim_rtt_oem.data_cmds;
  wmi_event_buf* e = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 8);
  ASSERT_NE(e, nullptr);
  uint8_t* p = wmi_event_payload(e);
  wlan_put_le32(p, 0);
  wlan_put_le32(p + 4, 0x04030201);
  _WMI_SendEvent(e, (uint32_t)WLS_EVT_DATA | WLS_ROUTE_BITS, 8, WMI_ROUTE_ORDINARY);
  ASSERT_TRUE(sim::wait_idle());
  auto d = Take(loc, 0x28);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ((Bytes{1, 2, 3, 4}), d[0].data);
  EXPECT_EQ(data_cmds, interim_rtt_oem.data_cmds);
  EXPECT_EQ(0, sim::fatal_count());
}

// Location clients: four connect, a fifth is refused; the WLAN-service
// requests the server does not serve are answered with error 3; a stop
// before the location service ever started ends all three threads.
TEST_F(Wls, ClientLimitsUnservedRequestsAndAnEarlyStop) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient c[5];
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(c[i].connect()) << i;
  EXPECT_FALSE(c[4].connect());
  c[0].disconnect();
  EXPECT_TRUE(c[4].connect());
  EXPECT_EQ(3, c[4].raw(0x24, {}).cb_result);
  EXPECT_EQ(0, sim::fatal_count());
}

// Each event slot "wls_fw_WLAN" frees is told to "WLAN RT" by thread
// message 22, which drains the command queue there: while "WLAN RT" is busy
// the events handled leave one notice, not one each; its drain clears it and
// the next freed slot is told again.
TEST_F(Wls, FreedEventSlotsAreToldToWlanRt) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LocClient loc;
  ASSERT_TRUE(loc.connect());
  auto send_data = [](uint8_t b) {
    wmi_event_buf* e = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, 8);
    ASSERT_NE(e, nullptr);
    uint8_t* p = wmi_event_payload(e);
    wlan_put_le32(p, 0);
    wlan_put_le32(p + 4, b);
    _WMI_SendEvent(e, (uint32_t)WLS_EVT_DATA | WLS_ROUTE_BITS, 8, WMI_ROUTE_ORDINARY);
  };
  auto notices = [] { return __atomic_load_n(&g_wls->bridge.rt_notices, __ATOMIC_ACQUIRE); };
  auto notice = [] { return __atomic_load_n(&g_wls->bridge.rt_notice, __ATOMIC_ACQUIRE); };
  ASSERT_TRUE(sim::wait_idle());
  const uint32_t before = notices();
  EXPECT_EQ(0, notice());

  static std::atomic<bool> hold;
  static std::atomic<bool> held;
  hold = true;
  held = false;
  static std::function<void()> spin = [] {
    held = true;
    while (hold) std::this_thread::yield();
  };
  ASSERT_NO_FATAL_FAILURE(post_on_rt(&spin));
  while (!held) std::this_thread::yield();
  // Three events, each sent once the one before is handled and its slot free.
  std::vector<Indication> got;
  for (uint8_t b = 1; b <= 3; ++b) {
    send_data(b);
    for (int i = 0; i < 5000 && got.size() < b; ++i) {
      for (auto& ind : Take(loc, 0x28)) got.push_back(ind);
      if (got.size() < b) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The queue's count under its lock, as the firmware's threads read it.
  const auto events_queued = [] {
    wls_queue& eq = g_wls->bridge.q[WLS_QUEUE_EVENTS];
    tovu_mutex_lock(&eq.lock);
    const uint32_t n = eq.count;
    tovu_mutex_unlock(&eq.lock);
    return n;
  };
  for (int i = 0; i < 5000 && events_queued(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(3u, got.size());
  EXPECT_EQ(before + 1, notices());
  EXPECT_EQ(1, notice());
  hold = false;
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, notice());  // "WLAN RT" drained

  send_data(4);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, Take(loc, 0x28).size());
  EXPECT_EQ(before + 2, notices());
  EXPECT_EQ(0, notice());
  EXPECT_EQ(0, sim::fatal_count());
}

// The WLAN service counts every request of its client, served or not, in
// the client's record; a new connection starts its own count.
TEST_F(Wls, WlanServiceCountsTheRequestsOfItsClient) {
  ASSERT_NO_FATAL_FAILURE(StartServer());  // one request: the state-0 report
  ASSERT_TRUE(wlan.identity(1, "a", "b", "c", "d").ok());
  for (uint16_t id : {0x22, 0x10, 0x23, 0x40}) EXPECT_EQ(3, wlan.raw(id, {}).cb_result) << id;
  EXPECT_EQ(6u, g_wls->wlan_client.requests);
  EXPECT_NE(nullptr, g_wls->wlan_client.handle);

  WlanSvcClient second;
  ASSERT_TRUE(second.connect());
  EXPECT_EQ(0u, g_wls->wlan_client.requests);
  ASSERT_TRUE(second.report(State0(5)).ok());
  EXPECT_EQ(1u, g_wls->wlan_client.requests);
  sim::diag_clear();
  second.disconnect();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("WLAN client gone after 1 requests"));
  EXPECT_EQ(0, sim::fatal_count());
}

// The real start makes no service thread in driver mode 5 (cold-boot
// calibration) or while the platform has the connectivity core services
// off; with both back, the same start makes all three.
TEST_F(Wls, NoServiceThreadsInModeFiveOrWithTheCoreServicesOff) {
  ASSERT_NO_FATAL_FAILURE(StartMission());
  const uint8_t mode = g_plat_ctxt.driver_mode;
  struct Case {
    uint8_t mode, core_off;
  };
  for (const Case k : {Case{PLAT_DRIVER_MODE_COLD_BOOT_CAL, 0}, Case{PLAT_DRIVER_MODE_MISSION, 1}}) {
    g_plat_ctxt.driver_mode = k.mode;
    g_plat_ctxt.host_cap.kvns_core_disabled = k.core_off;
    uint32_t made = 99;
    run_on_rt([&] { made = wlan_wls_threads_start(); });
    g_plat_ctxt.driver_mode = mode;
    g_plat_ctxt.host_cap.kvns_core_disabled = 0;
    EXPECT_EQ(0u, made) << (int)k.mode;
    for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(0, g_wlan_wls_threads.made[i]) << i;
    EXPECT_TRUE(g_wls == nullptr || !g_wls->threads_started) << (int)k.mode;
    EXPECT_FALSE(sim::xri_service_registered(0x39, 0)) << (int)k.mode;
  }
  uint32_t made = 0;
  run_on_rt([&] { made = wlan_wls_threads_start(); });
  EXPECT_EQ(WLAN_WLS_THREADS, made);
  EXPECT_TRUE(sim::xri_wait_service(0x39, 0));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Wls, StopBeforeTheLocationServiceStarted) {
  ASSERT_NO_FATAL_FAILURE(StartServer(false));
  EXPECT_FALSE(sim::xri_service_registered(0x3a, 0));
  wls_stop();
  EXPECT_FALSE(sim::xri_service_registered(0x39, 0));
  EXPECT_EQ(0, g_wls->threads_started);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
