// wlan-sim: boots the firmware in this process on the platform stand-ins and
// drives it through the host-side model, the way a host driver would.
//
// The firmware's process start runs on a thread of its own (it never
// returns: the platform thread serves the host control service). Once the
// control service (0x45) is registered, the host end runs the bring-up, the
// calibration report, the WLAN configuration and driver mode 2 (the
// endpoint-ping test service); then the host ends of the copy engines and
// HTC wait for READY, connect the six ping services, send SETUP COMPLETE and
// exchange a few pings. Every control-service message and every HTC and
// ping step is printed as one line. The clock is the virtual one: the host
// lets the firmware run until it is idle after each step, and every wait is
// bounded.
//
//   wlan-sim [--remote-region] [--capture FILE]
//     --remote-region   the remote-region path (0x2D/0x2E) for the host
//                       memory; driver mode 2 needs it (its areas are the
//                       memory the copy engines reach), so it is the path
//                       taken in any case
//     --capture FILE    writes every HTC message in both directions to FILE
//                       (pcapng, see host/capture/pcapng_capture.h)
//
// Exit status: 0 when every step succeeded, 1 on a failed step, 2 on bad
// usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "capture/pcapng_capture.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "htc/ep_ping_host.h"
#include "htc/htc_host.h"
#include "platform/plat_main.h"

namespace {

using namespace host::ctrl;
using host::htc::Bytes;
using host::htc::PingHdr;

constexpr uint32_t kControlService = 0x45;
constexpr uint32_t kIdleWaitMs = 5000;
constexpr uint16_t kPingServices[6] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
constexpr uint32_t kTxPipes[] = {0, 3, 4};
constexpr uint32_t kRxPipes[] = {1, 2, 11};

int usage() {
  std::fprintf(stderr, "usage: wlan-sim [--remote-region] [--capture FILE]\n");
  return 2;
}

void line(const std::string& l) { std::printf("%s\n", l.c_str()); }

int fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "wlan-sim: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

struct Host {
  host::ce::CeHost ce;
  bool stalled = false;
  host::htc::HtcHost htc{[this](uint32_t pipe, const Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
                         [this] { pump(); }};

  void pump() {
    for (int round = 0; round < 3; round++) {
      if (!sim::wait_idle(kIdleWaitMs)) stalled = true;
      for (uint32_t p : kRxPipes)
        for (auto& m : ce.reap_rx(p)) htc.on_frame(p, m.bytes.data(), m.bytes.size());
      for (uint32_t p : kTxPipes) ce.reap_tx(p);
      sim::clock_advance_us(1);
    }
  }
};

std::string hex16(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  BringupOptions opt;
  std::string capture_path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--remote-region") == 0) {
      opt.remote_region = true;
    } else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) {
      capture_path = argv[++i];
    } else {
      return usage();
    }
  }
  opt.remote_region = true;

  sim::clock_set_mode(sim::ClockMode::Virtual);
  host::ce::connect_target_interrupts();
  host::ce::make_remote_region(opt.region_size);
  static wlan_capture::PcapngWriter capture;
  static Host h;
  if (!capture_path.empty()) {
    if (!capture.open(capture_path)) return fail("cannot create capture file " + capture_path);
    h.ce.set_capture([](uint32_t pipe, wlan_capture::Direction dir, const uint8_t* data, size_t len) {
      capture.record((uint8_t)pipe, dir, data, len, sim::ticks_to_us(sim::clock_ticks()));
    });
  }

  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(kControlService, opt.instance)) return fail("the firmware did not register the control service");
  line("firmware up: control service 0x45 registered");

  static WlfwClient client(line);
  BringupResult r = ctrl_bringup_steps(client, opt);
  if (!r.ok) return fail("bring-up failed at " + r.failure);
  line("-- bring-up done");
  Response resp = client.request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes());
  if (!resp.success()) return fail("calibration report refused");
  if (!sim::wait_idle(kIdleWaitMs)) return fail("cold-boot calibration did not finish");
  client.take_indications();  // printed as they came
  if (!client.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return fail("WLAN configuration refused");
  if (!client.request(kWlanMode, build_wlan_mode(2)).success()) return fail("driver mode 2 refused");
  line("-- driver mode 2: endpoint-ping service started");

  for (uint32_t p : kTxPipes) h.ce.open(p);
  for (uint32_t p : kRxPipes) {
    h.ce.open(p);
    h.ce.post_rx(p, 32);
  }
  h.htc.set_tx_pipe(0x0001, 0);
  for (uint16_t s : {0x100, 0x101, 0x102, 0x103, 0x104}) h.htc.set_tx_pipe(s, 3);
  h.htc.set_tx_pipe(0x300, 4);
  if (!h.htc.wait_ready()) return fail("no HTC READY");
  const auto& rd = *h.htc.ready();
  line("<- HTC READY credits=" + std::to_string(rd.credit_count) + " credit_size=" + std::to_string(rd.credit_size) +
       " max_endpoints=" + std::to_string(rd.max_endpoints) + " version=" + std::to_string(rd.version));
  uint8_t ep[6] = {};
  for (uint32_t i = 0; i < 6; i++) {
    line("-> HTC CONNECT service=" + hex16(kPingServices[i]) + " rx_buffers=4");
    auto c = h.htc.connect(kPingServices[i], 4 << 8);
    if (!c) return fail("no CONNECT RESPONSE for service " + hex16(kPingServices[i]));
    line("<- HTC CONNECT RESPONSE service=" + hex16(c->service) + " status=" + std::to_string(c->status) +
         " endpoint=" + std::to_string(c->endpoint) + " max_msg=" + std::to_string(c->max_msg));
    if (c->status != 0) return fail("service " + hex16(kPingServices[i]) + " refused");
    ep[i] = c->endpoint;
  }
  line("-> HTC SETUP COMPLETE credit_flow=on");
  if (!h.htc.setup_complete()) return fail("SETUP COMPLETE not sent");

  // A few pings: echoes across and within services, a CRC check and the statistics.
  struct Step {
    uint32_t svc;
    uint8_t dest;
    uint16_t cmd;
    uint32_t len;
    bool crc;
  };
  const Step steps[] = {{0, 0, host::htc::kPingEcho, 64, false},  {0, 4, host::htc::kPingEcho, 200, false},
                        {1, 1, host::htc::kPingCheckCrc, 300, true}, {1, 1, host::htc::kPingStats, 0, false},
                        {5, 5, host::htc::kPingEcho, 100, false}};
  const char* names[] = {"", "ECHO", "RESET", "STATS", "CHECK_CRC", "BURST", "STOP_ECHO"};
  for (const Step& s : steps) {
    PingHdr p;
    p.dest_svc = s.dest;
    p.cmd = s.cmd;
    Bytes payload(s.len);
    for (uint32_t i = 0; i < s.len; i++) payload[i] = (uint8_t)(i * 7 + s.cmd);
    line("-> PING " + std::string(names[s.cmd]) + " service=" + hex16(kPingServices[s.svc]) + " endpoint=" +
         std::to_string(ep[s.svc]) + " dest_index=" + std::to_string(s.dest) + " payload=" + std::to_string(s.len) +
         (s.crc ? " crc" : ""));
    if (!h.htc.send(ep[s.svc], host::htc::ping_encode(p, payload, s.crc))) return fail("no credit to send the ping");
    h.pump();
    if (h.stalled) return fail("the firmware did not become idle");
    if (s.cmd == host::htc::kPingCheckCrc) continue;  // not echoed
    auto m = h.htc.take(ep[s.dest]);
    if (!m) return fail("no answer to the ping");
    auto d = host::htc::ping_decode(m->payload);
    if (!d) return fail("answer shorter than the ping header");
    std::string l = "<- PING " + std::string(names[d->cmd < 7 ? d->cmd : 0]) + " endpoint=" + std::to_string(m->endpoint) +
                    " seq=" + std::to_string(m->seq) + " sent_index=" + std::to_string(d->sent_svc) +
                    " recv_index=" + std::to_string(d->recv_svc) + " bytes=" + std::to_string(m->payload.size());
    if (d->cmd == host::htc::kPingStats)
      l += " received=" + std::to_string(d->stat_rx) + " errors=" + std::to_string(d->stat_err);
    if (!m->credits.empty()) {
      l += " credits";
      for (auto [e, c] : m->credits) l += " " + std::to_string(e) + ":" + std::to_string(c);
    }
    line(l);
    if (d->cmd == host::htc::kPingEcho && Bytes(m->payload.begin() + host::htc::kPingHdrLen, m->payload.end()) != payload)
      return fail("echo payload differs");
  }
  if (!h.htc.errors.empty()) return fail("host HTC saw: " + h.htc.errors.front());
  if (sim::fatal_count() != 0) return fail("the firmware stopped with a fatal error");
  if (capture.is_open()) {
    line("-- capture: " + std::to_string(capture.packets()) + " HTC messages written to " + capture_path);
    capture.close();
  }
  line("-- endpoint ping done");
  std::fflush(stdout);
  // The firmware threads keep running; leave without running destructors
  // under them.
  std::_Exit(0);
}
