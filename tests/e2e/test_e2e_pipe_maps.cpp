// Host pipe maps end to end in driver mode 2: maps the host interface cannot
// run are refused by the WLAN configuration request (0x23) and leave the
// firmware to the next one; the maps it accepts set HTC up and carry
// messages, odd ones included (one pipe for two services in two directions,
// a service with no target-to-host pipe). None stops the firmware.
#include <algorithm>

#include "e2e_ping.h"
#include "hostif/htc/endpointping.h"

namespace e2e {
namespace {

using namespace host::htc;

using Edit = std::function<void(WlanCfgReq&)>;

WlanCfgReq edited(const Edit& edit) {
  WlanCfgReq r = WlanCfgReq::typical();
  edit(r);
  return r;
}
void drop_rows(WlanCfgReq& r, uint32_t service, uint32_t dir) {
  auto& s = *r.services;
  s.erase(std::remove_if(s.begin(), s.end(),
                         [&](const SvcCfg& c) { return c.service == service && (c.dir & dir); }),
          s.end());
}
PipeCfg& pipe_of(WlanCfgReq& r, uint32_t pipe) {
  for (PipeCfg& p : *r.pipes)
    if (p.pipe == pipe) return p;
  r.pipes->push_back({pipe, 0, 0, 0, 0});
  return r.pipes->back();
}

class PipeMaps : public PingMode {
 protected:
  // 0x23 with `cfg`, driver mode 2, the host's pipes, READY and the six
  // connections; the ping service indexes whose connection failed stay 0xff.
  [[nodiscard]] ::testing::AssertionResult StartWith(const WlanCfgReq& cfg) {
    if (auto up = BringUpToFwReady(); !up) return up;
    E2E_REQUIRE(Client().request(kWlanCfg, build_wlan_cfg(cfg)).success());
    E2E_REQUIRE(Client().request(kWlanMode, build_wlan_mode(2)).success());
    OpenHostPipes();
    E2E_REQUIRE(htc.wait_ready());
    for (uint32_t i = 0; i < 6; i++) {
      auto r = htc.connect(kPingServices[i], 4 << 8);
      E2E_REQUIRE(r.has_value(), << "service " << i);
      ep[i] = r->status == 0 ? r->endpoint : 0xff;
    }
    E2E_REQUIRE(htc.setup_complete());
    return ::testing::AssertionSuccess();
  }
  // Service `from` asks for an echo on service `to`; the echo, if it came.
  std::optional<RxMessage> echo(uint32_t from, uint32_t to, uint8_t fill) {
    PingHdr h;
    h.dest_svc = (uint8_t)to;
    h.cmd = kPingEcho;
    EXPECT_TRUE(send(from, h, Bytes(40, fill)));
    return take(to);
  }
};

// Each refused map leaves the firmware waiting for the next request (state
// 10); the map accepted after them, with the smallest rings that hold what
// HTC posts and sends on them, sets HTC up and carries an echo.
TEST_F(PipeMaps, MapsTheHostInterfaceCannotRunAreRefused) {
  ASSERT_TRUE(BringUpToFwReady());
  const std::pair<const char*, Edit> refused[] = {
      {"a 1-entry receive ring", [](WlanCfgReq& r) { pipe_of(r, 3).entries = 1; }},
      {"a 1-entry send ring", [](WlanCfgReq& r) { pipe_of(r, 2).entries = 1; }},
      {"a send ring too short for a send list", [](WlanCfgReq& r) { pipe_of(r, 2).entries = 4; }},
      {"no control service", [](WlanCfgReq& r) { drop_rows(r, 0x0001, 3); }},
      {"the control service one way only", [](WlanCfgReq& r) { drop_rows(r, 0x0001, 1); }},
      {"no service map", [](WlanCfgReq& r) { r.services.reset(); }},
      {"a service on the memory-copy engine", [](WlanCfgReq& r) { r.services->push_back({0x104, 1, 6}); }},
  };
  for (const auto& [why, edit] : refused) {
    Response r = Client().request(kWlanCfg, build_wlan_cfg(edited(edit)));
    EXPECT_TRUE(r.failed_with(kErrInvalidArg)) << why;
    EXPECT_EQ(g_plat_ctxt.svc_state, 10) << why;
  }
  // The control receive pipe holds its one buffer in 2 entries; the
  // control and ping send pipe a send list in 5 (8 once rounded up).
  ASSERT_TRUE(Client()
                  .request(kWlanCfg, build_wlan_cfg(edited([](WlanCfgReq& r) {
                             pipe_of(r, 0).entries = 2;
                             pipe_of(r, 2).entries = 5;
                           })))
                  .success());
  ASSERT_TRUE(Client().request(kWlanMode, build_wlan_mode(2)).success());
  OpenHostPipes();
  ASSERT_TRUE(htc.wait_ready());
  for (uint32_t i = 0; i < 6; i++) {
    auto c = htc.connect(kPingServices[i], 4 << 8);
    ASSERT_TRUE(c && c->status == 0) << i;
    ep[i] = c->endpoint;
  }
  ASSERT_TRUE(htc.setup_complete());
  auto m = echo(0, 4, 0x42);
  ASSERT_TRUE(m);
  EXPECT_EQ(Bytes(40, 0x42), Bytes(m->payload.begin() + kPingHdrLen, m->payload.end()));
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

// Pipe 3 both ways: 0x101 sends on it while the other ping services receive
// on it. Both of its directions are set up and the echo comes back on pipe 3.
// Pipes 2 and 3 are both "WLAN RT"'s send class 0: they share its sequence
// counter.
TEST_F(PipeMaps, OnePipeForTwoServicesInTwoDirections) {
  rx_pipes.push_back(3);
  htc.set_seq_shared(2);
  htc.set_seq_shared(3);
  ASSERT_TRUE(StartWith(edited([](WlanCfgReq& r) {
    pipe_of(r, 3).dir = 3;
    drop_rows(r, 0x101, 1);
    r.services->push_back({0x101, 1, 3});
  })));
  for (uint32_t i = 0; i < 6; i++) ASSERT_NE(0xff, ep[i]) << i;
  auto m = echo(4, 0, 0x13);
  ASSERT_TRUE(m);
  EXPECT_EQ(3u, m->pipe);
  EXPECT_EQ(Bytes(40, 0x13), Bytes(m->payload.begin() + kPingHdrLen, m->payload.end()));
  auto back = echo(0, 4, 0x14);  // and the other way, on pipe 2
  ASSERT_TRUE(back);
  EXPECT_EQ(2u, back->pipe);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

// 0x102 has no target-to-host pipe: an echo to it is completed unsent, its
// buffer goes back to receive, and echoes elsewhere go on.
TEST_F(PipeMaps, AnEchoToAServiceWithoutSendPipeIsCompletedUnsent) {
  ASSERT_TRUE(StartWith(edited([](WlanCfgReq& r) { drop_rows(r, 0x102, 1); })));
  for (uint32_t i = 0; i < 6; i++) ASSERT_NE(0xff, ep[i]) << i;
  for (int i = 0; i < 6; i++) EXPECT_FALSE(echo(0, 1, (uint8_t)i)) << i;  // more than the 4 credits' worth
  EXPECT_TRUE(sim::diag_contains("has no send pipe"));
  EXPECT_EQ(0u, g_ep_ping.echo_outstanding);
  auto m = echo(0, 4, 0x21);
  ASSERT_TRUE(m);
  EXPECT_TRUE(htc.errors.empty());
  EXPECT_EQ(sim::fatal_count(), 0);
}

}  // namespace
}  // namespace e2e
