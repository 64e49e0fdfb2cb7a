// The low-power scan-result relay driven by its client's commands 0x2b001
// (relay mode), 0x2b002 (an own scan) and 0x2b003 (stop): the records of
// the beacons and probe responses heard, sent as message 0x102b001 with the
// scanned channels in front, the status codes of message 0x102b002, the
// buffer's limits and the rule of one results message in flight. The
// messages are caught where they leave for the WLAN-service server and
// decoded by the host-side client.
#include <cstring>

#include "tests/support/offldmgr_rx.h"
#include "e2e_wmi_fixture.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/scan/wlan_lpi.h"
#include "wls/lpi_client.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
using host::wls::LpiResults;
using host::wls::LpiScan;
constexpr uint32_t kSta = 0, kAp = 1;
const uint8_t kStaMac[6] = {0x02, 0x5e, 0, 0, 0, 1};
const uint8_t kApMac[6] = {0x02, 0x5e, 0, 0, 0, 2};

// A beacon (or probe response) of BSS 02:0d:00:00:<hi>:<lo> with SSID
// `ssid`, a DS parameter set of channel `ds` (none when 0), then `extra`
// elements and the FCS.
std::vector<uint8_t> Beacon(uint16_t bss, const std::string& ssid = "n", uint8_t ds = 6, uint8_t subtype = 0x80,
                            const std::vector<uint8_t>& extra = {}) {
  const uint8_t hi = (uint8_t)(bss >> 8), lo = (uint8_t)bss;
  std::vector<uint8_t> f = {subtype, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0d, 0, 0, hi, lo,
                            0x02, 0x0d, 0, 0, hi, lo, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04};
  f.push_back(0);
  f.push_back((uint8_t)ssid.size());
  f.insert(f.end(), ssid.begin(), ssid.end());
  if (ds) f.insert(f.end(), {3, 1, ds});
  f.insert(f.end(), extra.begin(), extra.end());
  for (int i = 0; i < 4; ++i) f.push_back(0);  // FCS
  return f;
}

// What leaves for the WLAN-service server; completions held on request.
struct Catch {
  std::vector<std::vector<uint8_t>> msgs;
  std::vector<wmi_event_buf*> held;
  bool hold = false;
};
Catch g_catch;

class Lpi : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->start(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    Cmd(build_vdev_create(kAp, kVdevAp, 0, kApMac));
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}}));
    ASSERT_TRUE(vdev(kSta));
    g_catch = {};
    saved = g_wmi_wls_ops;
    static const wmi_wls_ops ops = {.send = [](uint8_t* data, uint32_t len, wmi_event_buf* ev) {
      g_catch.msgs.emplace_back(data, data + len);
      if (g_catch.hold)
        g_catch.held.push_back(ev);
      else
        _WMI_wls_send_complete(ev);
      return 0;
    }};
    wmi_wls_register(&ops);
  }
  void TearDown() override {
    Release();
    wmi_wls_register(saved);
    E2EWmi::TearDown();
  }
  // Completes the held messages.
  void Release() {
    g_catch.hold = false;
    if (g_catch.held.empty()) return;
    RunOn(WLAN_THREAD_RT, [] {
      for (wmi_event_buf* ev : g_catch.held) _WMI_wls_send_complete(ev);
      g_catch.held.clear();
    });
  }
  static lpi_ctx* Ctx() { return wlan_lpi_get_ctx(); }
  static void Rx(const std::vector<uint8_t>& f, uint32_t mhz = 2437, uint32_t rssi = 50) {
    static std::vector<uint8_t> held;
    static uint32_t m, r, verdict;
    held = f, m = mhz, r = rssi;
    RunOn(WLAN_THREAD_RT, [] { verdict = test_offldmgr_rx_mgmt(held.data(), (uint32_t)held.size(), m, r); });
    last_verdict = verdict;
  }
  // Messages caught since the last call, decoded.
  std::vector<LpiResults> Results() {
    std::vector<LpiResults> out;
    for (const auto& m : g_catch.msgs)
      if (auto r = host::wls::parse_lpi_results(m)) out.push_back(*r);
    return out;
  }
  std::vector<std::pair<uint32_t, uint32_t>> Statuses() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& m : g_catch.msgs)
      if (auto s = host::wls::parse_lpi_status(m)) out.emplace_back(s->status, s->request_id);
    return out;
  }
  void Clear() { g_catch.msgs.clear(); }
  template <class F>
  bool RunUntil(F done, uint64_t ms = 5000) {
    for (uint64_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      sim::clock_advance_us(10000);
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      (void)wmi->take_events();
    }
    return done();
  }
  bool Sent(size_t n) { return g_catch.msgs.size() >= n; }

  const wmi_wls_ops* saved = nullptr;
  static inline uint32_t last_verdict = 0;
};

// Relay mode with mask 0x11: a host scan's BSSs reach the client as
// records of 12 bytes (BSSID with two zero bytes, then the frequency of
// the DS parameter set), a second beacon of a BSS adds nothing, frames of
// 35 bytes or less are ignored; at the scan's end the results, then
// status 0 for no own request. The frames are not taken from their other
// consumers.
TEST_F(Lpi, RelayModeRelaysAHostScan) {
  Cmd(host::wls::build_lpi_relay(1, 0x11));
  ASSERT_EQ(1u, Ctx()->relay_enabled);
  StartScan s;
  s.vdev_id = kSta;
  s.channels = {2437};
  Cmd(build_start_scan(s));
  ASSERT_TRUE(RunUntil([] { return Ctx()->nchan >= 1; })) << "the scan never went to its channel";
  Rx(Beacon(1));
  EXPECT_EQ(0u, last_verdict) << "relay mode takes no frame";
  Rx(Beacon(1));
  Rx(Beacon(2, "other", 11, 0x50));
  Rx(Beacon(3, "", 0));          // no DS parameter set: the receive channel
  std::vector<uint8_t> tiny = Beacon(4, "", 0);
  tiny.resize(39);               // 35 bytes without the FCS
  Rx(tiny);
  ASSERT_TRUE(RunUntil([&] { return Sent(2); })) << "the scan never ended";
  auto res = Results();
  ASSERT_EQ(1u, res.size());
  const LpiResults& r = res[0];
  EXPECT_EQ(0xffffffffu, r.request_id);
  EXPECT_EQ(0x11u, r.mask);
  EXPECT_EQ((std::vector<uint32_t>{2437}), r.channels);
  ASSERT_EQ(3u, r.records.size());
  const std::vector<uint8_t> bss1 = {0x02, 0x0d, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(bss1, *r.field(0, 0));
  EXPECT_EQ(2437u, r.word(0, 4));
  EXPECT_EQ(2462u, r.word(1, 4)) << "DS channel 11";
  EXPECT_EQ(2437u, r.word(2, 4)) << "the receive channel";
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xffffffffu}}), Statuses());

  // Off: the frame client goes, nothing more is recorded.
  Cmd(host::wls::build_lpi_relay(0, 0x11));
  EXPECT_EQ(0u, Ctx()->relay_enabled);
  Rx(Beacon(9));
  EXPECT_EQ(0u, Ctx()->used);
  ExpectClean();
}

// The own scan's refusals, each with its status and no scan queued.
TEST_F(Lpi, OwnScanRefusals) {
  struct Case {
    const char* what;
    LpiScan scan;
    uint32_t status;
  };
  LpiScan ap, missing, chans, ssids, bssids, ies;
  ap.vdev_id = kAp;
  missing.vdev_id = 9;
  chans.channels = std::vector<uint32_t>(69, 2412);
  ssids.ssids = 17;
  bssids.bssids = 5;
  ies.ie_len = 513;
  for (const Case& c : {Case{"an access point vdev", ap, 4}, Case{"no vdev 9", missing, 4}, Case{"69 channels", chans, 2},
                        Case{"17 SSIDs", ssids, 1}, Case{"5 BSSIDs", bssids, 1}, Case{"513 element bytes", ies, 1}}) {
    Clear();
    LpiScan s = c.scan;
    s.requester_id = 40 + c.status;
    Cmd(host::wls::build_lpi_scan(s));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{c.status, s.requester_id}}), Statuses()) << c.what;
    EXPECT_EQ(0u, Ctx()->scan_requested | Ctx()->scan_active) << c.what;
  }
  // A second scan while one is queued or running: 6.
  Clear();
  LpiScan ok;
  ok.channels = {2437};
  Cmd(host::wls::build_lpi_scan(ok));
  EXPECT_TRUE(Statuses().empty());
  LpiScan again = ok;
  again.requester_id = 8;
  Cmd(host::wls::build_lpi_scan(again));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{6, 8}}), Statuses());
  ExpectClean();
}

// An own scan with mask 0x200 | 0x1: the frames are taken while its client
// is registered, the record's time becomes its age in ms when sent; the
// results carry the scan's requester id, then status 0.
TEST_F(Lpi, OwnScanSendsAgesAndItsRequestId) {
  LpiScan s;
  s.requester_id = 0x77;
  s.mask = 0x201;
  s.channels = {2437};
  s.max_scan_time = 5000;
  s.dwell_active = 300;
  Cmd(host::wls::build_lpi_scan(s));
  ASSERT_TRUE(RunUntil([] { return Ctx()->scan_active && Ctx()->nchan >= 1; })) << "the scan never started";
  Rx(Beacon(1));
  EXPECT_EQ(1u, last_verdict) << "the own scan takes the frame";
  sim::clock_advance_us(120000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(RunUntil([&] { return Sent(2); })) << "the scan never ended";
  auto res = Results();
  ASSERT_EQ(1u, res.size());
  EXPECT_EQ(0x77u, res[0].request_id);
  EXPECT_EQ(0x201u, res[0].mask);
  ASSERT_EQ(1u, res[0].records.size());
  EXPECT_GE(res[0].word(0, 9), 120u) << "an age, not a time of day";
  EXPECT_LT(res[0].word(0, 9), 1000u);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x77}}), Statuses());
  EXPECT_EQ(0u, Ctx()->scan_active);
  ExpectClean();
}

// The buffer holds whole records: with mask 0x4 (36-byte SSID records) the
// 32nd record fills it and goes out at once. While that message is in
// flight the next 32 records wait and a 65th does not fit; after the
// completion the next frame sends the 32 that waited (itself unrecorded).
TEST_F(Lpi, FullBufferAndTheMessageInFlight) {
  Cmd(host::wls::build_lpi_relay(1, 0x4));
  g_catch.hold = true;
  uint16_t bss = 1;
  for (int i = 0; i < 32; ++i) Rx(Beacon(bss++, "ssid"));
  auto res = Results();
  ASSERT_EQ(1u, res.size());
  EXPECT_EQ(32u, res[0].records.size());
  EXPECT_EQ(4u, res[0].word(0, 2)) << "the SSID length";
  EXPECT_EQ(0, std::memcmp(res[0].field(31, 2)->data() + 4, "ssid", 4));
  EXPECT_TRUE(res[0].channels.empty());
  EXPECT_EQ(1u, Ctx()->msg_in_flight);
  Clear();
  for (int i = 0; i < 33; ++i) Rx(Beacon(bss++, "more"));
  EXPECT_TRUE(g_catch.msgs.empty()) << "nothing is sent while a message is in flight";
  EXPECT_EQ(32u, Ctx()->nrec);
  Release();
  EXPECT_EQ(0u, Ctx()->msg_in_flight);
  Rx(Beacon(bss++, "last"));
  res = Results();
  ASSERT_EQ(1u, res.size());
  EXPECT_EQ(32u, res[0].records.size());
  EXPECT_EQ(0, std::memcmp(res[0].field(0, 2)->data() + 4, "more", 4));
  EXPECT_EQ(0u, Ctx()->nrec) << "the frame that found the buffer full is not recorded";
  // An SSID of 33 bytes gives no record.
  Rx(Beacon(bss++, std::string(33, 'x')));
  EXPECT_EQ(0u, Ctx()->nrec);
  ExpectClean();
}

// The record's fields from the frame's elements, each case one beacon
// relayed with every field selected (then sent by a change of the mask).
TEST_F(Lpi, RecordFieldsFromTheElements) {
  const std::vector<uint8_t> rsn_psk = {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4,
                                        1,  0,  0, 0x0f, 0xac, 2, 0, 0};
  const std::vector<uint8_t> rsn_1x = {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4,
                                       1,  0,  0, 0x0f, 0xac, 1, 0, 0};
  const std::vector<uint8_t> wpa_odd = {221, 22, 0, 0x50, 0xf2, 1, 1, 0, 0, 0x50, 0xf2, 2, 1, 0,
                                        0, 0x50, 0xf2, 2, 1, 0, 0, 0x50, 0xf2, 7};
  auto ht_op = [](uint8_t offset) {
    std::vector<uint8_t> e(24, 0);
    e[0] = 61, e[1] = 22, e[2] = 6, e[3] = offset;
    return e;
  };
  std::vector<uint8_t> ht_cap(28, 0);
  ht_cap[0] = 45, ht_cap[1] = 26, ht_cap[5] = 0xff, ht_cap[6] = 0x0f;  // MCS 0-11
  std::vector<uint8_t> vht_cap = {191, 12, 0, 0, 0, 0, 0xfa, 0xff, 0, 0, 0xfe, 0xff, 0, 0};
  const std::vector<uint8_t> ccx = {221, 8, 0x00, 0x40, 0x96, 0x18, 9, 8, 7, 6};
  const std::vector<uint8_t> p2p = {221, 4, 0x50, 0x6f, 0x9a, 0x09};
  const std::vector<uint8_t> wfa19 = {221, 4, 0x50, 0x6f, 0x9a, 0x19};
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    std::string ssid;
    uint8_t subtype;
    std::vector<uint8_t> ies;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // {bit, first word}
  };
  const std::vector<Case> cases = {
      {"rates, TPC, extended capability 70, RSN PSK, probe response", "n", 0x50,
       cat({{1, 4, 0x82, 0x84, 0x8b, 0x96}, {35, 2, 17, 0}, {127, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}, rsn_psk}),
       {{1, 1}, {5, 17}, {6, 11}, {7, 1}, {11, 0}, {12, 1}, {13, 1}, {28, 0x0411}, {29, 4}}},
      {"extended rates win, RSN 802.1X", "n", 0x80, cat({{1, 1, 0x82}, {50, 2, 0x0c, 0x6c}, rsn_1x}),
       {{1, 0}, {5, 0}, {6, 54}, {7, 0}, {12, 1}, {29, 8}}},
      {"WPA with an AKM of neither set", "n", 0x80, wpa_odd, {{12, 1}, {29, 8}}},
      {"P2P element and a DIRECT- SSID", "DIRECT-ab", 0x80, p2p, {{13, 2}, {29, 2}}},
      {"Wi-Fi Alliance type 0x19", "n", 0x80, wfa19, {{13, 3}}},
      {"CCX element", "n", 0x80, ccx, {{11, 12}}},
      {"HT operation offset 1, HT MCS 0-11", "n", 0x80, cat({ht_cap, ht_op(1)}), {{30, 0}}},
      {"HT operation offset 3", "n", 0x80, cat({ht_cap, ht_op(3)}), {}},
      {"VHT: two receive and one transmit stream", "n", 0x80, cat({ht_cap, vht_cap}), {{30, 2}}},
  };
  uint32_t mask = 0xffffffffu;
  Cmd(host::wls::build_lpi_relay(1, mask));
  uint16_t bss = 1;
  for (const Case& c : cases) {
    Clear();
    Rx(Beacon(bss++, c.ssid, 6, c.subtype, c.ies));
    mask ^= 0x80000000u;  // a bit that selects nothing: the mask changes, the records go out
    Cmd(host::wls::build_lpi_relay(1, mask));
    auto res = Results();
    ASSERT_EQ(1u, res.size()) << c.what;
    ASSERT_EQ(1u, res[0].records.size()) << c.what;
    const LpiResults& r = res[0];
    for (const auto& [bit, want] : c.words) EXPECT_EQ(want, r.word(0, bit)) << c.what << ", field " << bit;
    EXPECT_EQ(2437u, r.word(0, 4)) << c.what;
    if (c.ies == ccx) {
      EXPECT_EQ((std::vector<uint8_t>{12, 0, 0, 0, 0x00, 0x40, 0x96, 0x18, 9, 8, 7, 6, 0, 0, 0, 0}), *r.field(0, 11));
    }
    if (std::string(c.what).rfind("HT operation offset 1", 0) == 0) {
      EXPECT_EQ(1u, r.word(0, 18) >> 24 & 3) << "bit 24 for offset 1";
      EXPECT_EQ(11u, r.word(0, 30, 1));
      EXPECT_EQ(11u, r.word(0, 30, 3));
    }
    if (std::string(c.what).rfind("HT operation offset 3", 0) == 0) {
      EXPECT_EQ(3u, r.word(0, 18) >> 24 & 3);
    }
    if (std::string(c.what).rfind("VHT", 0) == 0) {
      EXPECT_EQ(2u, r.word(0, 30, 1)) << "the highest stream's map value";
      EXPECT_EQ(1u, r.word(0, 30, 2));
      EXPECT_EQ(2u, r.word(0, 30, 3));
    }
  }
  ExpectClean();
}

// A vdev's deletion takes its queued own scan back: no status follows.
TEST_F(Lpi, VdevDeleteTakesTheScanBack) {
  LpiScan s;
  s.vdev_id = kSta;
  s.channels = {2437};
  // Queued behind a long host scan.
  StartScan h;
  h.vdev_id = kSta;
  h.channels = {2412, 2437, 2462};
  h.dwell_active = 1000;
  Cmd(build_start_scan(h));
  Cmd(host::wls::build_lpi_scan(s));
  ASSERT_EQ(1u, Ctx()->scan_requested);
  Cmd(build_vdev_delete(kSta));
  ASSERT_TRUE(RunUntil([] { return !Ctx()->scan_requested && !Ctx()->scan_active; }, 500));
  EXPECT_TRUE(Statuses().empty());
  EXPECT_TRUE(Results().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
