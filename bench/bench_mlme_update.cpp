// Cost of a roamed connection's set-up for the host, in the whole process:
//
//   Mlme_Update      the connection engine's own update sequence: peer
//                    create, vdev start (its response taken by the
//                    sequence), WMM, beamforming roles, peer assoc (its
//                    confirmation taken by the sequence), the parameters
//                    and vdev up, each command a message to "WLAN RT",
//                    until the update's callback hears 0
//   Mlme_UpdateHost  the same commands sent by the host over WMI (copy
//                    engine, HTC, the WMI dispatch) until vdev up, with
//                    the host waiting for the vdev start response
//
// Each iteration then tears the connection down from the host (vdev stop,
// TID flush, peer delete, vdev down; the peer delete frees the session)
// and makes the candidate's session again, so that the next one starts
// from the same state; both benchmarks do the same teardown. The firmware runs in
// the process as in the end-to-end tests; the session is a roam
// candidate's, made once from an open access point's beacon (with WMM
// parameters). The PMF parameter is not sent by either: the access point
// is open. The benchmark pins itself (and every thread it starts) to one
// processor.
#include <sched.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "ctrl/wlfw_client.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/e2e/e2e_data_steps.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kVdev = 0;
constexpr uint32_t kRunMsg = 44;  // runs a body on a WLAN thread (no firmware handler has the id)
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x01};
const uint8_t kCand[6] = {0x02, 0xca, 0x00, 0x00, 0x00, 0x07};

struct Rig {
  std::unique_ptr<host::ctrl::WlfwClient> client;
  std::unique_ptr<host::wmi::WmiBringup> wmi;
  std::vector<uint8_t> beacon;
  std::vector<std::vector<uint8_t>> update, teardown;  // the host's commands, built once
  std::string error;
};

void run_on(uint32_t idx, std::function<void()> body) {
  static std::function<void()> pending;
  pending = std::move(body);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
  cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsg, 0, 0, &pending, nullptr);
  (void)sim::wait_idle();
}

uint32_t g_update_status = ~0u;
void on_update(void*, uint32_t status) { g_update_status = status; }

void drain(Rig& r) {
  (void)sim::wait_idle();
  r.wmi->pump();
  (void)r.wmi->take_events();
}

// The roam candidate's session (the host's peer delete of the teardown
// frees it).
std::string make_session(Rig& r) {
  static const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
  wlan_mlme_roam_cand c = {};
  c.peer = kCand;
  c.chan = &ch;
  c.frame = r.beacon.data();
  c.frame_len = (uint32_t)r.beacon.size();
  c.frame_kind = 1;
  c.smps = 8;
  uint32_t rc = 99;
  run_on(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(g_wlan_dev->vdevs[kVdev], &c); });
  return rc == 0 ? "" : "no session: " + std::to_string(rc);
}

std::string set_up(Rig& r) {
  e2e::steps::process_mode();
  host::wmi::WmiBringup::prepare();
  if (std::string e = e2e::steps::start_firmware(); !e.empty()) return e;
  r.client = std::make_unique<host::ctrl::WlfwClient>([](const std::string&) {});
  if (!r.client->connect(0)) return "control client not connected";
  r.wmi = std::make_unique<host::wmi::WmiBringup>(*r.client, [](const std::string&) {});
  if (std::string e = r.wmi->boot(host::wmi::BringupOptions{}); !e.empty()) return "bring-up: " + e;
  if (!r.wmi->send(wmi_host::build_vdev_create(kVdev, wmi_host::kVdevSta, 0, kStaMac))) return "vdev create";
  drain(r);
  if (!g_wlan_dev || !g_wlan_dev->vdevs[kVdev]) return "no vdev";
  // The candidate's beacon: SSID, rates, WMM parameters.
  std::vector<uint8_t>& b = r.beacon;
  b.assign(24, 0);
  b[0] = 0x80;
  std::memset(&b[4], 0xff, 6);
  std::memcpy(&b[10], kCand, 6);
  std::memcpy(&b[16], kCand, 6);
  b.insert(b.end(), 12, 0);
  b[24 + 8] = 100;
  b.insert(b.end(), {0, 3, 'c', 'a', 'n', 1, 4, 0x8c, 0x98, 0xb0, 0xc8});
  b.insert(b.end(), {221, 24, 0x00, 0x50, 0xf2, 2, 1, 1, 0x80, 0, 0x03, 0xa4, 0, 0, 0x27, 0xa4, 0, 0,
                     0x42, 0x43, 0x5e, 0, 0x62, 0x32, 0x2f, 0});
  if (std::string e = make_session(r); !e.empty()) return e;

  // The host's commands of the update and of the teardown.
  using namespace wmi_host;
  r.update.push_back(build_peer_create(kVdev, kCand, kPeerBss));
  VdevStart s;
  s.ssid = "can";
  s.chan.mhz = s.chan.band_center1 = 5180;
  r.update.push_back(build_vdev_start(kVdev, s));
  WmmAc ac[4];
  r.update.push_back(build_vdev_wmm_params(kVdev, ac));
  r.update.push_back(build_vdev_set_param(kVdev, 45, 0));
  PeerAssoc a;
  std::memcpy(a.mac, kCand, 6);
  a.flags = 0x2;
  a.legacy_rates = {12, 24, 48, 96};
  r.update.push_back(build_peer_assoc(a));
  for (const auto& [id, v] : std::vector<std::pair<uint32_t, uint32_t>>{{13, 1}, {71, 2}, {122, 1}, {123, 1},
                                                                       {124, 1}, {26, 0}})
    r.update.push_back(build_vdev_set_param(kVdev, id, v));
  r.update.push_back(build_vdev_up(kVdev, 1, kCand));
  r.teardown.push_back(build_vdev_stop(kVdev));
  r.teardown.push_back(build_peer_flush_tids(kVdev, kCand, 0xfffdffffu));
  r.teardown.push_back(build_peer_delete(kVdev, kCand));
  r.teardown.push_back(build_vdev_down(kVdev));
  return "";
}

Rig& rig() {
  static Rig* r = [] {
    wlan_bench::pin_to_one_cpu();
    auto* x = new Rig();
    x->error = set_up(*x);
    return x;
  }();
  return *r;
}

// The host's teardown; "" or what went wrong.
std::string teardown(Rig& r) {
  for (const auto& cmd : r.teardown)
    if (!r.wmi->send(cmd)) return "teardown command not sent";
  (void)sim::wait_idle();
  r.wmi->pump();
  (void)sim::wait_idle();
  r.wmi->pump();
  (void)r.wmi->take_events();
  wlan_vdev* v = g_wlan_dev->vdevs[kVdev];
  if (v->state_flags & WLAN_VDEV_ST_UP) return "vdev still up";
  if (wlan_vdev_find_peer(v, kCand)) return "peer still there";
  return make_session(r);
}

std::string check_up() {
  wlan_vdev* v = g_wlan_dev->vdevs[kVdev];
  if (!(v->state_flags & WLAN_VDEV_ST_UP)) return "vdev not up";
  if (!wlan_vdev_find_peer(v, kCand)) return "no peer";
  return "";
}

void Mlme_Update(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    g_update_status = ~0u;
    uint32_t rc = 99;
    run_on(WLAN_THREAD_RT,
           [&] { rc = wlan_mlme_session_host_update(g_wlan_dev->vdevs[kVdev], kCand, on_update, nullptr); });
    for (int i = 0; i < 8 && g_update_status == ~0u; ++i) {
      r.wmi->pump();
      (void)sim::wait_idle();
    }
    (void)r.wmi->take_events();
    std::string e = rc != 1 || g_update_status != 0 ? "update " + std::to_string(rc) + "/" +
                                                           std::to_string(g_update_status)
                                                     : check_up();
    if (e.empty()) e = teardown(r);
    if (!e.empty()) {
      state.SkipWithError(e.c_str());
      return;
    }
  }
}
WLAN_BENCHMARK(Mlme_Update);

void Mlme_UpdateHost(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::string e;
    for (size_t i = 0; i < r.update.size() && e.empty(); ++i) {
      if (!r.wmi->send(r.update[i])) e = "command not sent";
      if (i == 1 && e.empty() && !r.wmi->wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID, 0, 1600000))
        e = "no vdev start response";
    }
    (void)sim::wait_idle();
    r.wmi->pump();
    (void)r.wmi->take_events();
    if (e.empty()) e = check_up();
    if (e.empty()) e = teardown(r);
    if (!e.empty()) {
      state.SkipWithError(e.c_str());
      return;
    }
  }
}
WLAN_BENCHMARK(Mlme_UpdateHost);

}  // namespace
BENCHMARK_MAIN();
