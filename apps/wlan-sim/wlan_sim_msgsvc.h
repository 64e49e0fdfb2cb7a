// wlan-sim steps after WMI ready in driver mode 0: the message service's
// exchanges. The WLAN client on the device reports its identity and a
// state-0 connection (which starts the location service); a location client
// reads the info record, subscribes and runs a measurement job through to
// its result indication 0x25 (the low-power scan's answer is scripted, as it
// stays interim); a sensor-report relay client registers, the relay's event
// 0x34001 reaches the sensor service 0x129 as its enable requests, and the
// service's indication 5 comes back as command 0x34001 to the client. Every
// step is printed as one line.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_sensor.h"
#include "core/sim_xri.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_mawc.h"
#include "wls/wls_client.h"

namespace wlan_sim {
namespace msgsvc {

constexpr uint32_t kRunMsg = 84;          // a thread message the firmware leaves unused
constexpr uint32_t kRelayClient = 0x5151;
constexpr uint32_t kJob = 21;
inline uint32_t g_relay_reports = 0, g_relay_last = 0;

inline void relay_cb(uint32_t, uint32_t report, void*) {
  ++g_relay_reports;
  g_relay_last = report;
}

// Registers the relay client on "WLAN RT", where the relay's clients live.
inline bool register_relay_client() {
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  if (!rt) return false;
  static int rc = -1;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void*, void*) {
    rc = wlan_mawc_register_client(kRelayClient, relay_cb, nullptr);
  });
  cmnos_thread_msg_send_by_any(rt, kRunMsg, 0, 0, nullptr, nullptr);
  return sim::wait_idle() && rc == 0;
}

// Event 0x2b001 with one BSS record for the scripted measurement.
inline std::vector<uint8_t> results_payload() {
  std::vector<uint8_t> body;
  auto put = [&body](uint32_t v) {
    for (int i = 0; i < 4; ++i) body.push_back((uint8_t)(v >> (8 * i)));
  };
  put(1);
  put(2437);
  put(0x5a4b3c02), put(0x6b), put(0);
  put(6);
  const char ssid[32] = "sim-ap";
  body.insert(body.end(), ssid, ssid + 32);
  for (uint32_t w = 5; w <= 13; ++w) put(w);
  put(0);
  for (uint32_t c = 1; c <= 21; ++c) put(c);
  std::vector<uint8_t> p;
  auto pput = [&p](uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back((uint8_t)(v >> (8 * i)));
  };
  pput(0), pput(0), pput(0xffffffff), pput((uint32_t)body.size()), pput((uint32_t)body.size());
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// "" or the failed step.
inline std::string run_steps(const std::function<void(const std::string&)>& line) {
  using namespace host::wls;
  if (!sim::xri_wait_service(0x39, 0, 5000)) return "WLAN service 0x39 not registered";
  // The clients of this run, kept for the rest of the process; the relay
  // counts from this run on.
  g_relay_reports = g_relay_last = 0;
  static auto* wlan_clients = new std::vector<WlanSvcClient*>();
  static auto* loc_clients = new std::vector<LocClient*>();
  wlan_clients->push_back(new WlanSvcClient);
  WlanSvcClient& wlan = *wlan_clients->back();
  if (!wlan.connect()) return "WLAN service connect";
  Answer a = wlan.identity(1, "wlan-sim", "sim-chip", "1.0", "host");
  if (!a.ok()) return "WLAN-service identity";
  line("-- WLAN service: identity 0x20 answered");
  WlanReport r;
  r.conn_state = std::make_pair((uint8_t)3, 0u);
  r.channels = std::vector<uint8_t>{6};
  if (!wlan.report(r).ok()) return "WLAN-service report";
  if (!sim::xri_wait_service(0x3a, 0, 5000)) return "location service 0x3a did not start";
  line("-- WLAN service: state-0 report 0x21 answered; the location service 0x3a started");

  loc_clients->push_back(new LocClient);
  LocClient& loc = *loc_clients->back();
  if (!loc.connect()) return "location service connect";
  a = loc.get_info();
  if (!a.ok()) return "location get info";
  line("-- location service: get info, server " + a.str(0x10).value_or("?") + ", WLAN client " +
       a.str(0x12).value_or("?"));
  a = loc.subscribe({7, 1, 1, 2, std::nullopt});
  if (!a.ok() || a.u32(0x10).value_or(9) != 0) return "location subscribe";
  line("-- location service: subscribed to report indications (status 0)");

  const std::vector<uint8_t> res = results_payload();
  std::memcpy(interim_lpscan.results, res.data(), res.size());
  interim_lpscan.results_len = (uint32_t)res.size();
  interim_lpscan.send_status = 1;
  interim_lpscan.status = 0;
  MeasureReq m;
  m.job_id = kJob;
  m.period_s = 10;
  m.mode = 1;
  m.chans = ChanSet{"US", {2437}};
  a = loc.measure(m);
  if (!a.ok()) return "location measure";
  sim::wait_idle();
  std::optional<Indication> result;
  for (auto& i : loc.take())
    if (i.id == 0x25) result = i;
  if (!result || !result->ok || result->meas.size() != 1) return "no measurement result 0x25";
  line("-- location service: measure 0x22 job " + std::to_string(kJob) + " -> command 0x2b002, events 0x2b001 and " +
       "0x2b002 -> indication 0x25 with " + std::to_string(result->meas.size()) + " BSS (SSID " +
       std::string(result->meas[0].ssid.begin(), result->meas[0].ssid.end()) + "), final " +
       std::to_string(result->final_flag.value_or(0)));

  sim::sensor_svc_start();
  sim::wait_idle();
  if (sim::sensor_svc_clients() != 1) return "the 0x129 client did not connect";
  line("-- sensor service 0x129 up: the firmware's client connected");
  if (!register_relay_client()) return "relay client registration";
  std::string reqs;
  for (const auto& q : sim::sensor_svc_take_requests()) {
    char id[8];
    std::snprintf(id, sizeof id, " 0x%x", q.msg_id);
    reqs += id;
  }
  if (reqs.empty()) return "event 0x34001 did not reach the sensor service";
  line("-- relay: client registered; event 0x34001 {1} reached service 0x129 as requests" + reqs);
  if (sim::sensor_svc_send_report(3) != 1 || !sim::wait_idle()) return "indication 5";
  if (g_relay_reports != 1 || g_relay_last != 1) return "the relay client got no report";
  line("-- relay: indication 5 (code 3) came back as command 0x34001; the client got report " +
       std::to_string(g_relay_last));
  loc.disconnect();
  wlan.disconnect();
  return "";
}

}  // namespace msgsvc
}  // namespace wlan_sim
