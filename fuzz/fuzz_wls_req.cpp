// Fuzz target of the WLAN-service and location-service server: the request
// decoders and handlers of services 0x39 and 0x3a, and the handlers of the
// events the firmware routes to the server (0x2b001 results, 0x2b002 job
// status, 0x2b003 scan report, 0x27004 data). The firmware is booted once
// to driver mode 0 with the server's threads; a WLAN client has reported a
// state-0 connection so that the location service runs, and a location
// client is connected (again whenever the service is back). Input: records
// of
//   byte 0     bits 0-1: 0 a WLAN-service request, 1 a location request,
//              2 a routed event (its id chosen by byte 1 bits 0-1)
//   byte 1     message id
//   byte 2     milliseconds the clock advances after it
//   bytes 3-4  body length (little-endian), cut to what the record holds
//   bytes ...  the body: encoded request bytes, or the event's payload
// After each record, once every thread is idle: at most four location
// clients, nothing left in the bridge's queues. No bytes may end in an
// assert, a hang or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "ctrl/wlfw_tlv.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "platform/plat_main.h"
#include "platform/wls/wls.h"
#include "wlan/device/wlan_wls.h"
#include "wls/wls_client.h"

namespace {

using namespace host::ctrl;

int g_wlan_conn, g_loc_conn;
constexpr uint32_t kEvents[4] = {WLS_EVT_RESULTS, WLS_EVT_JOB_STATUS, WLS_EVT_SCAN_REPORT, WLS_EVT_DATA};
constexpr uint32_t kRunMsg = 44;  // no firmware handler has the id (the GTK offload takes 84)

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_wls_req: %s\n", what);
  std::abort();
}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  host::ce::connect_target_interrupts();
  host::ce::make_remote_region();
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) fail("host control service not registered");
  static WlfwClient client(nullptr);
  if (!client.connect(0)) fail("no control-service client");
  BringupOptions opt;
  opt.remote_region = true;
  if (!ctrl_bringup_steps(client, opt).ok) fail("bring-up failed");
  if (!client.request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success())
    fail("calibration report refused");
  // The cold-boot calibration ends with a sleep: run virtual time over it.
  ctrl_cold_boot_cal_wait();
  if (!client.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) fail("configuration refused");
  if (!client.request(kWlanMode, build_wlan_mode(0)).success()) fail("mode 0 refused");
  sim::wait_idle();
  // The server's threads, as WMI init starts them on "WLAN RT".
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void*, void*) {
    wlan_wls_threads_start();
  });
  cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN RT"), kRunMsg, 0, 0, nullptr, nullptr);
  if (!sim::xri_wait_service(0x39, 0)) fail("WLAN service not registered");
  g_wlan_conn = sim::xri_host_connect(0x39, 0);
  host::wls::WlanReport r;
  r.conn_state = std::make_pair((uint8_t)5, 0u);
  if (!sim::xri_host_request(g_wlan_conn, 0x21, host::wls::encode_report(r)).answered) fail("report not answered");
  if (!sim::xri_wait_service(0x3a, 0)) fail("location service not registered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wls_req", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off + 5 <= size) {
    const uint8_t kind = data[off] & 3;
    const uint8_t id = data[off + 1];
    const uint8_t advance_ms = data[off + 2];
    size_t n = data[off + 3] | (size_t)data[off + 4] << 8;
    off += 5;
    if (n > size - off) n = size - off;
    const std::vector<uint8_t> body(data + off, data + off + n);
    off += n;
    uint32_t posted = 0;
    if (kind == 0) {
      posted = sim::xri_host_post(g_wlan_conn, id, body);
    } else if (kind == 1) {
      if (sim::xri_service_registered(0x3a, 0) && !(posted = sim::xri_host_post(g_loc_conn, id, body))) {
        g_loc_conn = sim::xri_host_connect(0x3a, 0);
        posted = sim::xri_host_post(g_loc_conn, id, body);
      }
    } else {
      // A routed event as the firmware would send it, its payload as given.
      const uint32_t len = (uint32_t)body.size();
      wmi_event_buf* ev = len <= WMI_EVT_LARGE_MAX_PAYLOAD ? _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len) : nullptr;
      if (ev && len) {
        std::memcpy(wmi_event_payload(ev), body.data(), len);
        _WMI_SendEvent(ev, kEvents[id & 3] | WLS_ROUTE_BITS, len, WMI_ROUTE_ORDINARY);
      } else if (ev) {
        _WMI_FreeEvent(ev);
      }
    }
    if (!sim::wait_idle()) fail("not idle after a record");
    if (advance_ms) {
      sim::clock_advance_us((uint64_t)advance_ms * 1000);
      if (!sim::wait_idle()) fail("not idle after the clock advanced");
    }
    // The outcome of what was posted is taken out, so that the stand-in's
    // record of it does not pile up over millions of inputs.
    if (posted) (void)sim::xri_host_request_result(posted);
    sim::xri_host_take(g_wlan_conn);
    sim::xri_host_take(g_loc_conn);
    if (g_wls->client_count > WLS_CLIENTS) fail("more than four location clients");
    if (g_wls->bridge.q[WLS_QUEUE_EVENTS].count || g_wls->bridge.q[WLS_QUEUE_CMDS].count)
      fail("a bridge queue is not empty when idle");
  }
  return 0;
}
