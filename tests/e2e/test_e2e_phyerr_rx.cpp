// Phy-error reports and beamforming-captured frames from the MAC to the
// host. The MAC model puts a phy-error report (attention bit 5, the code
// and second status in the PPDU error words) or a frame marked for
// beamforming capture (status byte 67 bit 5) into the firmware's ring; the
// receive path hands both to the offload manager with their receive status,
// and the management path sends them up as 0x4003 (the report behind its
// records) and 0x1e002 (the frame behind the 8 bytes that preceded it), or
// drops them by their screening: the pdev's phy-error switch (0xa003 on,
// 0xa004 off) and the code word's bits 24 and 26, a report without error
// words, the beamforming-feedback and dropped report kinds, the length
// limits, the host's capture switch (beamforming sub-command 10) and wish
// for management frames, and a suspended host that only hears codes with
// bit 2 or 24 (then through wake event 21, which wakes it with reason 25).
#include <cstring>
#include <vector>

#include "e2e_rx_station.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_regdb.h"
#include "wmi/wmi_host_txbf.h"
#include "wmi/wmi_host_wow.h"

namespace e2e {
namespace {

using namespace rx_station;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kApVdev = 0;
constexpr uint32_t kDfsPhyErrOn = 0xa003, kDfsPhyErrOff = 0xa004;
constexpr uint32_t kTxbfCapture = 10;
const air::Addr kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const air::Addr kStranger = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x0b};

// A report of `n` bytes whose first word (little-endian) is `w0`.
Bytes Report(uint32_t w0, size_t n) {
  Bytes r(n, 0);
  for (size_t i = 0; i < n; ++i) r[i] = (uint8_t)(0x30 + i * 7);
  for (size_t i = 0; i < 4 && i < n; ++i) r[i] = (uint8_t)(w0 >> (8 * i));
  return r;
}

class PhyErrRxE2E : public RxStationE2E {
 protected:
  void SetUp() override {
    RxStationE2E::SetUp();
    if (HasFatalFailure()) return;
    (void)Events();
  }
  void TearDown() override {
    run_on("WLAN RT", [] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, 0); });
    RxStationE2E::TearDown();
  }
  std::vector<wmi_host::Event> Cmd(const Bytes& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    return Events();
  }
  std::vector<wmi_host::Event> Events() {
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    return wmi->take_events();
  }
  // The MAC delivers a phy-error report; the 0x4003 events the host got.
  std::vector<wmi_host::PhyErr> PhyErr(uint32_t code, uint32_t status, const Bytes& report) {
    sim::hw::mac::RxPhyErr e;
    e.code = code;
    e.status = status;
    e.rssi_comb = 42;
    e.chain[0] = 0x80802a2b;
    e.chain[1] = 0x80802829;
    e.tsf[0] = 0x11223344;
    e.tsf[1] = 0x55667788;
    EXPECT_TRUE(sim::hw::mac::rx_phy_error(0, e, report.data(), (uint32_t)report.size()));
    std::vector<wmi_host::PhyErr> out;
    for (const auto& ev : Events()) {
      if (ev.id != wmi_host::WMI_PHYERR_EVENTID) continue;
      EXPECT_TRUE(ev.ok) << ev.error;
      if (auto p = wmi_host::parse_phyerr(ev)) out.push_back(*p);
    }
    return out;
  }
  // The stranger's beacon as the MAC receives it, marked for capture or
  // not; the 0x1e002 and 0x7001 events the host got.
  struct Heard {
    std::vector<wmi_host::BfCapture> captures;
    size_t mgmt = 0;
  };
  Heard Beacon(const Bytes& ring_bytes, bool capture) {
    Bytes f(ring_bytes.begin(), ring_bytes.end() - 4);
    sim::hw::mac::RxMsdu m = air::describe(f);
    m.ring = 1;
    m.sig[4] = 40;
    m.tsf[0] = 0xa1a2a3a4;
    m.tsf[1] = 0xb1b2b3b4;
    m.bf_capture = capture;
    sim::hw::mac::sched::air_send_peer(0, f, air::on_air(m));
    EXPECT_TRUE(sim::hw::mac::rx_receive(0, m, ring_bytes.data(), (uint32_t)ring_bytes.size()));
    Heard h;
    for (const auto& ev : Events()) {
      if (ev.id == wmi_host::WMI_MGMT_RX_EVENTID) ++h.mgmt;
      if (ev.id != wmi_host::WMI_BF_CAPTURE_EVENTID) continue;
      EXPECT_TRUE(ev.ok) << ev.error;
      if (auto c = wmi_host::parse_bf_capture(ev)) h.captures.push_back(*c);
    }
    return h;
  }
  // A broadcast beacon of the stranger with its 4 FCS bytes.
  static Bytes BeaconBytes() {
    Bytes f = {0x80, 0, 0, 0};
    f.insert(f.end(), kBcast.begin(), kBcast.end());
    f.insert(f.end(), kStranger.begin(), kStranger.end());
    f.insert(f.end(), kStranger.begin(), kStranger.end());
    f.insert(f.end(), {0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 1, 0, 0, 3, 'c', 'a', 'p', 0xde, 0xad, 0xbe, 0xef});
    return f;
  }
  static void FwdToHost(bool on) {
    run_on("WLAN RT", [on] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, on); });
  }
  // A frame marked for capture handed over as the receive path does (for
  // lengths the MAC's single buffer does not hold).
  void HandCaptured(const Bytes& f) {
    static data_rx_mgmt_status st;
    st = {};
    st.capture = DATA_RX_MGMT_CAPTURE;
    st.tsf[0] = 7;
    st.tsf[1] = 9;
    static const Bytes* frame;
    frame = &f;
    static wal_pdev* p;
    p = pdev;
    run_on("WLAN BE", [] { _offldmgr_rx_mgmt_handoff(p, frame->data(), (uint32_t)frame->size(), 40, &st); });
  }
  size_t Captures() {
    size_t n = 0;
    for (const auto& ev : Events())
      if (ev.id == wmi_host::WMI_BF_CAPTURE_EVENTID) {
        EXPECT_TRUE(ev.ok) << ev.error;
        ++n;
      }
    return n;
  }
  static constexpr uint32_t kInBandWake = 0x4 | 0x8;
  void Suspend() {
    const uint32_t done = wmi->htc().suspend_completes;
    Cmd(wmi_host::build_wow_enable(0, kInBandWake));
    ASSERT_EQ(done + 1, wmi->htc().suspend_completes) << "the link is suspended";
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  std::vector<wmi_host::Event> Resume() {
    std::vector<wmi_host::Event> ev = Cmd(wmi_host::build_wow_host_wakeup());
    for (auto& e : Events()) ev.push_back(std::move(e));
    EXPECT_EQ(0u, wlan_wow_get_state(g_wlan_dev));
    return ev;
  }
};

// A report with the pdev's phy-error reporting on reaches the host with the
// layout of 0x4003: one report, the report's length + 40, pdev id 1, the
// two status words, the record (report TSF, channel, combined signal and
// bandwidth code, chain words, noise floor -96 four times, the length) and
// the report's bytes.
TEST_F(PhyErrRxE2E, ReportReachesTheHostBehindItsRecords) {
  // The channel the pdev is on, as the air shows it.
  ASSERT_TRUE(peer.send(BeaconBytes(), 1));
  const uint32_t air_mhz = sim::hw::mac::sched::ppdus(0).back().radio.freq_mhz;
  (void)Events();
  Cmd(wmi_host::build_dfs_cmd(kDfsPhyErrOn));

  const Bytes report = Report(0x01020304, 37);
  const auto got = PhyErr(0x1, 0x5, report);
  ASSERT_EQ(1u, got.size());
  const wmi_host::PhyErr& p = got[0];
  EXPECT_EQ(1u, p.num_reports);
  EXPECT_EQ(37u + 40u, p.buf_len);
  EXPECT_EQ(1u, p.pdev_id);
  EXPECT_EQ(0x1u, p.code);
  EXPECT_EQ(0x5u, p.status);
  EXPECT_EQ(0x11223344u, p.report_tsf);
  EXPECT_EQ(air_mhz, p.freq_mhz);
  EXPECT_EQ(42u, p.rssi_comb);
  EXPECT_EQ(0u, p.bw_code) << "a 20 MHz channel";
  EXPECT_EQ(0x80802a2bu, p.chain_rssi[0]);
  EXPECT_EQ(0x80802829u, p.chain_rssi[1]);
  EXPECT_EQ(0x80808080u, p.chain_rssi[2]);
  for (int16_t nf : p.noise_floor) EXPECT_EQ(-96, nf);
  EXPECT_EQ(37u, p.report_len);
  EXPECT_EQ(report, p.report);
  EXPECT_NE(0u, p.tsf) << "the pdev's TSF when the report was taken";
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PhyErrRxE2E, ScreeningOfReports) {
  struct Case {
    const char* name;
    bool reporting;
    uint32_t code, status, w0;
    size_t len;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"reporting off", false, 0x1, 0x1, 0x01020304, 32, false},
      {"reporting off, code bit 24", false, 1u << 24, 0, 0x01020304, 32, true},
      {"reporting off, code bit 26", false, 1u << 26, 0, 0x01020304, 32, true},
      {"reporting off, code bit 25", false, 1u << 25, 0, 0x01020304, 32, false},
      {"reporting on", true, 0x1, 0, 0x01020304, 32, true},
      {"both status words 0", true, 0, 0, 0x01020304, 32, false},
      {"only the second status word", true, 0, 0x8, 0x01020304, 32, true},
      {"report kind 0xbb 1", true, 0x1, 0, 0xbb010000, 32, false},
      {"report kind 0xbb 242", true, 0x1, 0, 0xbbf20000, 32, false},
      {"beamforming feedback for no vdev of ours", true, 0x1, 0, 0xbb020000, 64, false},
      {"kind 3 under 0xbb", true, 0x1, 0, 0xbb030000, 32, true},
      {"kind 2 without 0xbb", true, 0x1, 0, 0xba020000, 32, true},
      {"1956 bytes", true, 0x1, 0, 0x01020304, 1956, true},
      {"1957 bytes", true, 0x1, 0, 0x01020304, 1957, false},
      {"a 4-byte report", true, 0x1, 0, 0x01020304, 4, true},
  };
  bool on = false;
  for (const Case& c : cases) {
    if (c.reporting != on) Cmd(wmi_host::build_dfs_cmd(c.reporting ? kDfsPhyErrOn : kDfsPhyErrOff));
    on = c.reporting;
    const auto got = PhyErr(c.code, c.status, Report(c.w0, c.len));
    ASSERT_EQ(c.sent ? 1u : 0u, got.size()) << c.name;
    if (c.sent) {
      EXPECT_EQ(c.len, got[0].report_len) << c.name;
      EXPECT_EQ(Report(c.w0, c.len), got[0].report) << c.name;
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// While the host sleeps, a report goes on only with code bit 2 or 24, and
// then as the event that wakes the host through wake event 21 (reason 25);
// without wake event 21 it wakes nobody.
TEST_F(PhyErrRxE2E, SuspendedHostHearsOnlyCodesTwoAndTwentyFour) {
  Cmd(wmi_host::build_dfs_cmd(kDfsPhyErrOn));
  struct Case {
    const char* name;
    bool event21;
    uint32_t code;
    bool wakes;
  };
  const std::vector<Case> cases = {
      {"code bit 0, event 21", true, 0x1, false},
      {"code bit 3, event 21", true, 0x8, false},
      {"code bit 2, event 21", true, 0x4, true},
      {"code bit 24, event 21", true, 1u << 24, true},
      {"code bit 2, no event 21", false, 0x4, false},
  };
  for (const Case& c : cases) {
    Cmd(wmi_host::build_wow_wake_events(kApVdev, c.event21 ? 1 : 0, {1u << 21, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(Suspend()) << c.name;
    const uint32_t wakes = wmi->htc().wakeups;
    EXPECT_TRUE(PhyErr(c.code, 0, Report(0x01020304, 24)).empty()) << c.name << ": nothing while asleep";
    EXPECT_EQ(wakes + (c.wakes ? 1 : 0), wmi->htc().wakeups) << c.name;
    const auto ev = Resume();
    bool found = false;
    for (const auto& e : ev)
      if (auto w = wmi_host::parse_wow_wakeup(e)) {
        found = true;
        EXPECT_EQ(c.wakes ? 25u : 0xffffffffu, w->reason) << c.name;
        if (c.wakes) {
          EXPECT_EQ(0u, w->vdev) << c.name;
        }
      }
    EXPECT_TRUE(found) << c.name << ": the wake-up event on resume";
    for (const auto& e : ev) EXPECT_NE(wmi_host::WMI_PHYERR_EVENTID, e.id) << c.name << ": the event was not kept";
  }
  // Awake again, the report reaches the host.
  EXPECT_EQ(1u, PhyErr(0x1, 0, Report(0x01020304, 24)).size());
  EXPECT_EQ(0, sim::fatal_count());
}

// A frame the MAC marked for capture goes up as 0x1e002 while the host asked
// for management frames and capture is on: the 8 bytes before the frame
// (the PPDU's two timestamps) and the frame as received, padded to 4; with
// capture off, or without the host's wish, it is dropped (and does not go
// up as 0x7001 either); an unmarked frame is the filter's.
TEST_F(PhyErrRxE2E, CapturedFramesGoUpWhileCaptureIsOn) {
  const Bytes ring = BeaconBytes();
  FwdToHost(true);
  EXPECT_TRUE(Beacon(ring, true).captures.empty()) << "capture off";
  Cmd(wmi_host::build_txbf_cmd(kTxbfCapture, 1));
  Heard h = Beacon(ring, true);
  ASSERT_EQ(1u, h.captures.size());
  EXPECT_EQ(0u, h.mgmt);
  const Bytes lead = {0xa4, 0xa3, 0xa2, 0xa1, 0xb4, 0xb3, 0xb2, 0xb1};
  EXPECT_EQ(lead, h.captures[0].lead);
  Bytes padded = ring;
  while (padded.size() % 4) padded.push_back(0);
  EXPECT_EQ(padded, h.captures[0].frame);
  h = Beacon(ring, false);
  EXPECT_TRUE(h.captures.empty());
  EXPECT_EQ(1u, h.mgmt) << "an unmarked beacon goes through the filter";

  FwdToHost(false);
  h = Beacon(ring, true);
  EXPECT_TRUE(h.captures.empty()) << "the host did not ask for management frames";
  EXPECT_EQ(0u, h.mgmt);
  FwdToHost(true);
  Cmd(wmi_host::build_txbf_cmd(kTxbfCapture, 0));
  EXPECT_TRUE(Beacon(ring, true).captures.empty()) << "capture switched off again";
  EXPECT_EQ(0, sim::fatal_count());
}

// Captured frames longer than 2036 bytes are dropped; so are those whose
// event (frame + 16, padded) would not fit one 2040-byte WMI message with
// its 4-byte header: 2020 bytes is the longest that goes up.
TEST_F(PhyErrRxE2E, CapturedFramesFitOneMessage) {
  FwdToHost(true);
  Cmd(wmi_host::build_txbf_cmd(kTxbfCapture, 1));
  for (const size_t n : {size_t{2019}, size_t{2020}, size_t{2021}, size_t{2036}, size_t{2037}}) {
    Bytes f = BeaconBytes();
    f.resize(n, 0x5a);
    HandCaptured(f);
    EXPECT_EQ(n <= 2020 ? 1u : 0u, Captures()) << n << " bytes";
  }
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
