// wlan-sim steps after WMI ready in driver mode 0: the message service's
// exchanges. The WLAN client on the device reports its identity and a
// state-0 connection (which starts the location service); a location client
// reads the info record, subscribes and asks for a measurement job; the
// sensor service 0x129 starts and the firmware's client connects to it.
// The job's result indication 0x25 needs the low-power scan's answer, and
// the sensor-report relay needs a firmware client of its own (roaming or
// scan): "-- skipped:" lines say so. Every step is printed as one line.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_sensor.h"
#include "core/sim_xri.h"
#include "wls/wls_client.h"

namespace wlan_sim {
namespace msgsvc {

constexpr uint32_t kJob = 21;

// "" or the failed step.
inline std::string run_steps(const std::function<void(const std::string&)>& line) {
  using namespace host::wls;
  if (!sim::xri_wait_service(0x39, 0, 5000)) return "WLAN service 0x39 not registered";
  // The clients of this run, kept for the rest of the process.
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

  MeasureReq m;
  m.job_id = kJob;
  m.period_s = 10;
  m.mode = 1;
  m.chans = ChanSet{"US", {2437}};
  a = loc.measure(m);
  if (!a.ok()) return "location measure";
  sim::wait_idle();
  line("-- location service: measure 0x22 job " + std::to_string(kJob) + " accepted");
  line("-- skipped: the job's result indication 0x25 (needs the low-power scan's answer)");

  sim::sensor_svc_start();
  sim::wait_idle();
  if (sim::sensor_svc_clients() != 1) return "the 0x129 client did not connect";
  line("-- sensor service 0x129 up: the firmware's client connected");
  line("-- skipped: the sensor-report relay, event 0x34001 to service 0x129 and indication 5 back (needs a "
       "firmware client of the relay: roaming or scan)");
  loc.disconnect();
  wlan.disconnect();
  return "";
}

}  // namespace msgsvc
}  // namespace wlan_sim
