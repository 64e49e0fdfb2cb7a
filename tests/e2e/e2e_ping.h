// Fixture of the driver-mode-2 end-to-end tests: the firmware booted by its
// process entry, brought up over the control service, given the typical
// WLAN configuration and driver mode 2 (endpoint ping); then the host ends
// of the copy engines, HTC and the ping protocol connect the six ping
// services. Copy-engine interrupts travel the firmware's own path: the
// copy-engine model raises the engine's line at the platform's interrupt
// controller, whose handler raises the bit of the owning WLAN thread.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "ce/ce_host.h"
#include "e2e_fixture.h"
#include "htc/ep_ping_host.h"
#include "htc/htc_host.h"

namespace e2e {

class PingMode : public E2E {
 protected:
  static constexpr uint16_t kPingServices[6] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};

  void SetUp() override {
    E2E::SetUp();
    host::ce::connect_target_interrupts();
    host::ce::make_remote_region();
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& e : htc.errors) std::fprintf(stderr, "  host htc: %s\n", e.c_str());
    E2E::TearDown();
  }

  // Boot, bring-up, WLAN configuration, driver mode 2; then the host ends.
  // `before_htc` runs once the host's pipes are open, before the first frame.
  [[nodiscard]] ::testing::AssertionResult StartPingMode(const std::function<void()>& before_htc = nullptr) {
    if (auto up = BringUpToFwReady(); !up) return up;
    E2E_REQUIRE(Client().request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success());
    E2E_REQUIRE_EQ(g_plat_ctxt.svc_state, 11);
    E2E_REQUIRE(Client().request(kWlanMode, build_wlan_mode(2)).success());
    E2E_REQUIRE_EQ(g_plat_ctxt.svc_state, 12);
    if (before_htc) before_htc();
    OpenHostPipes();
    E2E_REQUIRE(htc.wait_ready());
    E2E_REQUIRE_EQ(htc.ready()->max_endpoints, 22);
    for (uint32_t i = 0; i < 6; i++) {
      auto r = htc.connect(kPingServices[i], 4 << 8);
      E2E_REQUIRE(r && r->status == 0, << "service 0x" << std::hex << kPingServices[i]);
      ep[i] = r->endpoint;
      E2E_REQUIRE_EQ(1536, r->max_msg);
    }
    E2E_REQUIRE(htc.setup_complete());
    return ::testing::AssertionSuccess();
  }

  // Boot and bring-up over the remote-region path, to firmware ready (state 10).
  [[nodiscard]] ::testing::AssertionResult BringUpToFwReady() {
    if (auto booted = Boot(); !booted) return booted;
    // The remote-region path: its areas become RAM arena 1, the memory the
    // copy-engine rings and HTC's buffers are taken from.
    BringupOptions opt;
    opt.remote_region = true;
    BringupResult br = ctrl_bringup_steps(Client(), opt);
    E2E_REQUIRE(br.ok, << br.failure);
    E2E_REQUIRE(Client().request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success());
    ctrl_cold_boot_cal_wait();
    E2E_REQUIRE(sim::wait_idle());
    E2E_REQUIRE_EQ(g_plat_ctxt.svc_state, 10);
    return ::testing::AssertionSuccess();
  }

  // The host's ends of the pipes: it sends on tx_pipes, keeps 32 receive
  // buffers posted on rx_pipes, and sends each service on its pipe of the
  // typical map.
  void OpenHostPipes() {
    for (uint32_t p : tx_pipes) ce.open(p);
    for (uint32_t p : rx_pipes) {
      ce.open(p);
      ce.post_rx(p, 32);
    }
    htc.set_tx_pipe(0x0001, 0);
    for (uint16_t s : {0x100, 0x101, 0x102, 0x103, 0x104}) htc.set_tx_pipe(s, 3);
    htc.set_tx_pipe(0x300, 4);
  }

  // Lets the firmware run and hands what it sent to the host end.
  // A firmware that does not become idle fails the test and is not pumped
  // further: every later send() reports false.
  void pump() {
    for (int round = 0; round < 3 && !stalled; round++) {
      if (!sim::wait_idle()) {
        ADD_FAILURE() << "the firmware did not become idle";
        stalled = true;
        return;
      }
      for (uint32_t p : rx_pipes)
        for (auto& m : ce.reap_rx(p)) htc.on_frame(p, m.bytes.data(), m.bytes.size());
      for (uint32_t p : tx_pipes) ce.reap_tx(p);
      // A send that found its ring full sleeps one timer tick: let it retry.
      sim::clock_advance_us(1);
    }
  }

  bool send(uint32_t svc, host::htc::PingHdr h, const host::htc::Bytes& payload = {}, bool crc = false) {
    bool ok = htc.send(ep[svc], host::htc::ping_encode(h, payload, crc));
    pump();
    return ok && !stalled;
  }
  std::optional<host::htc::RxMessage> take(uint32_t svc) { return htc.take(ep[svc]); }

  // Pipes of the typical configuration: host to target and target to host.
  std::vector<uint32_t> tx_pipes = {0, 3, 4};
  std::vector<uint32_t> rx_pipes = {1, 2, 11};
  host::ce::CeHost ce;
  host::htc::HtcHost htc{[this](uint32_t pipe, const host::htc::Bytes& f) {
                           return ce.send(pipe, f.data(), (uint32_t)f.size());
                         },
                         [this] { pump(); }};
  uint8_t ep[6] = {};
  bool stalled = false;
};

}  // namespace e2e
