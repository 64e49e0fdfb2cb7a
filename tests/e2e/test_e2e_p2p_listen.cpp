// The P2P listen offload driven from the host end: the start's refusals as
// event 0xd003 reports them, the listens and their end after the count, and
// the probe requests the device answers from the host's template while it
// listens (a P2P probe for "DIRECT-" with a non-11b rate, a matching device
// ID and device type) and those it leaves alone.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_time.h"
#include "tests/support/local_air.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/p2p/wlan_p2p_listen_offload.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_p2p.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kDev = 0;
constexpr uint8_t kSelf[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x70};
constexpr uint8_t kPeer[6] = {0x02, 0x05, 0x00, 0x00, 0x00, 0x07};
// Primary device type: category 1 (computer), Wi-Fi Alliance OUI, sub-category 1.
const std::vector<uint8_t> kPrimary = {0x00, 0x01, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};

std::vector<uint8_t> Template() {
  std::vector<uint8_t> t(24, 0);
  t[0] = 0x50;
  t.insert(t.end(), 12, 0);  // timestamp, interval, capabilities
  t.insert(t.end(), {0, 7, 'D', 'I', 'R', 'E', 'C', 'T', '-'});
  return t;
}

struct Probe {
  std::vector<uint8_t> ssid{'D', 'I', 'R', 'E', 'C', 'T', '-'};
  std::vector<uint8_t> rates{0x8c, 0x12, 0x18};  // 6, 9, 12 Mbit/s
  bool p2p = true;
  std::vector<uint8_t> device_id;                // P2P attribute 3
  std::vector<std::vector<uint8_t>> req_types;   // WPS 0x106a
};
std::vector<uint8_t> ProbeReq(const Probe& p) {
  std::vector<uint8_t> f = {0x40, 0, 0, 0};
  for (int i = 0; i < 6; ++i) f.push_back(0xff);
  f.insert(f.end(), kPeer, kPeer + 6);
  for (int i = 0; i < 6; ++i) f.push_back(0xff);
  f.insert(f.end(), {0, 0});
  f.insert(f.end(), {0, (uint8_t)p.ssid.size()});
  f.insert(f.end(), p.ssid.begin(), p.ssid.end());
  f.insert(f.end(), {1, (uint8_t)p.rates.size()});
  f.insert(f.end(), p.rates.begin(), p.rates.end());
  if (!p.req_types.empty()) {
    std::vector<uint8_t> w = {0x00, 0x50, 0xf2, 0x04};
    for (const auto& t : p.req_types) {
      w.insert(w.end(), {0x10, 0x6a, 0x00, 0x08});
      w.insert(w.end(), t.begin(), t.end());
    }
    f.push_back(221);
    f.push_back((uint8_t)w.size());
    f.insert(f.end(), w.begin(), w.end());
  }
  if (p.p2p) {
    std::vector<uint8_t> e = {0x50, 0x6f, 0x9a, 0x09, 0x02, 0x02, 0x00, 0x21, 0x00};
    if (!p.device_id.empty()) {
      e.insert(e.end(), {3, 6, 0});
      e.insert(e.end(), p.device_id.begin(), p.device_id.end());
    }
    f.push_back(221);
    f.push_back((uint8_t)e.size());
    f.insert(f.end(), e.begin(), e.end());
  }
  return f;
}

class P2pListen : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    Cmd(build_scan_chan_list({{2412}, {2437}, {2462}}));
    Cmd(build_vdev_create(kDev, kVdevSta, WLAN_VDEV_SUBTYPE_P2P_DEV, kSelf));
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  void Advance(uint32_t us) {
    for (uint32_t t = 0; t < us; t += 1000) {
      sim::clock_advance_us(1000);
      mac::time_poll();
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  // The 0xd003 reasons heard since the last call.
  std::vector<uint32_t> Stopped(std::vector<Event> evs = {}) {
    wmi->pump();
    for (auto& e : wmi->take_events()) evs.push_back(e);
    std::vector<uint32_t> out;
    for (const auto& e : evs)
      if (auto s = parse_p2p_lo_stopped(e)) out.push_back(s->reason);
    return out;
  }
  static ListenOffload Listen(uint32_t count = 0) {
    ListenOffload l;
    l.vdev = kDev;
    l.count = count;
    l.dev_types = kPrimary;
    l.tmpl = Template();
    return l;
  }
  // The frame given to offload client 25: its verdict.
  static uint32_t Rx(std::vector<uint8_t> f) {
    uint32_t v = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 0, 0, 0};
      v = wlan_p2p_lo_vdev_generate_probe_rsp(wlan_p2p_lo_get_ctx(), nullptr, &b);
    });
    return v;
  }
  static size_t ResponsesOnAir() {
    size_t n = 0;
    for (const auto& s : local_air::on_air())
      if (s.bytes.size() >= 24 && s.bytes[0] == 0x50 && !std::memcmp(s.bytes.data() + 4, kPeer, 6) &&
          !std::memcmp(s.bytes.data() + 10, kSelf, 6))
        ++n;
    return n;
  }
};

// Refused starts: invalid parameters give reason 2, a start while another
// vdev listens reason 3; the running listen goes on. The host's stop gives
// reason 1, the listen vdev's delete reason 3.
TEST_F(P2pListen, StartRefusals) {
  const struct {
    const char* name;
    void (*edit)(ListenOffload&);
    uint32_t reason;
  } rows[] = {
      {"duration above the period", [](ListenOffload& l) { l.duration = 300; }, 2},
      {"device types of 12 bytes", [](ListenOffload& l) { l.dev_types.resize(12); }, 2},
      {"template of 513 bytes", [](ListenOffload& l) { l.tmpl.resize(513); }, 2},
      {"template shorter than its length word", [](ListenOffload& l) { l.tmpl_len = 200; }, 2},
      {"period 0", [](ListenOffload& l) { l.period = 0; }, 2},
      {"count 65536", [](ListenOffload& l) { l.count = 65536; }, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ListenOffload l = Listen();
    r.edit(l);
    EXPECT_EQ(std::vector<uint32_t>{r.reason}, Stopped(Cmd(build_p2p_lo_start(l))));
    EXPECT_EQ(nullptr, wlan_p2p_lo_get_ctx());
  }
  EXPECT_TRUE(Stopped(Cmd(build_p2p_lo_start(Listen()))).empty());
  ASSERT_NE(nullptr, wlan_p2p_lo_get_ctx());
  Cmd(build_vdev_create(1, kVdevSta, WLAN_VDEV_SUBTYPE_P2P_DEV, kPeer));
  ListenOffload other = Listen();
  other.vdev = 1;
  EXPECT_EQ(std::vector<uint32_t>{3}, Stopped(Cmd(build_p2p_lo_start(other))));
  EXPECT_TRUE(Stopped(Cmd(build_p2p_lo_start(Listen()))).empty()) << "the same vdev again: only logged";
  ASSERT_NE(nullptr, wlan_p2p_lo_get_ctx());
  EXPECT_EQ(kDev, wlan_p2p_lo_get_ctx()->vdev_id);
  EXPECT_EQ(std::vector<uint32_t>{1}, Stopped(Cmd(build_p2p_lo_stop(kDev))));
  EXPECT_EQ(nullptr, wlan_p2p_lo_get_ctx());
  // The listen vdev's delete ends a running listen with reason 3.
  EXPECT_TRUE(Stopped(Cmd(build_p2p_lo_start(Listen()))).empty());
  EXPECT_EQ(std::vector<uint32_t>{3}, Stopped(Cmd(build_vdev_delete(kDev))));
  EXPECT_EQ(nullptr, wlan_p2p_lo_get_ctx());
  ExpectClean();
}

// While it listens the device answers a P2P probe request for "DIRECT-"
// with a non-11b rate and a matching device ID or device type (category 1
// with zero OUI and sub-category matches the primary type), and not a group
// SSID, 11b rates only, no P2P element, another device ID or device type.
TEST_F(P2pListen, AnswersMatchingProbeRequests) {
  EXPECT_TRUE(Stopped(Cmd(build_p2p_lo_start(Listen()))).empty());
  for (int i = 0; i < 50 && wlan_p2p_lo_get_ctx()->state != P2P_LO_ST_LISTENING; ++i) Advance(1000);
  ASSERT_EQ((uint32_t)P2P_LO_ST_LISTENING, wlan_p2p_lo_get_ctx()->state);
  const struct {
    const char* name;
    void (*edit)(Probe&);
    bool answered;
  } rows[] = {
      {"plain P2P probe", [](Probe&) {}, true},
      {"group SSID", [](Probe& p) { p.ssid = {'D', 'I', 'R', 'E', 'C', 'T', '-', 'a', 'b'}; }, false},
      {"11b rates only", [](Probe& p) { p.rates = {0x82, 0x84, 0x8b, 0x96}; }, false},
      {"no P2P element", [](Probe& p) { p.p2p = false; }, false},
      {"our device ID", [](Probe& p) { p.device_id = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x70}; }, true},
      {"another device ID", [](Probe& p) { p.device_id = {0x02, 0x09, 0, 0, 0, 1}; }, false},
      {"type category 1, zero OUI and sub-category", [](Probe& p) { p.req_types = {{0, 1, 0, 0, 0, 0, 0, 0}}; }, true},
      {"type equal in all bytes", [](Probe& p) { p.req_types = {{0, 1, 0, 0x50, 0xf2, 4, 0, 1}}; }, true},
      {"type category 2", [](Probe& p) { p.req_types = {{0, 2, 0, 0, 0, 0, 0, 0}}; }, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Probe p;
    r.edit(p);
    const size_t before = ResponsesOnAir();
    EXPECT_EQ(0u, Rx(ProbeReq(p))) << "the host is awake";
    Advance(2000);
    EXPECT_EQ(before + (r.answered ? 1 : 0), ResponsesOnAir());
  }
  ExpectClean();
}

// With count 3 the listen ends after the third period with reason 0.
TEST_F(P2pListen, EndsAfterTheCount) {
  EXPECT_TRUE(Stopped(Cmd(build_p2p_lo_start(Listen(3)))).empty());
  std::vector<uint32_t> heard;
  uint32_t at_ms = 0;
  for (uint32_t ms = 0; ms < 1000 && heard.empty(); ms += 10) {
    Advance(10000);
    heard = Stopped();
    at_ms = ms + 10;
  }
  EXPECT_EQ(std::vector<uint32_t>{0}, heard);
  EXPECT_EQ(600u, at_ms) << "three periods of 200 ms";
  EXPECT_EQ(nullptr, wlan_p2p_lo_get_ctx());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
