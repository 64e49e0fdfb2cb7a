// Fuzz target of the message-service client of service 0x129: its decoding
// of the service's indications (5 reports, 6 status, any other id) and the
// work of thread message 60 that follows, down to the injected command
// 0x34001 and the sensor-report relay's clients. The firmware is booted once
// to driver mode 0 against the scripted sensor service, with the relay made
// and one client registered (reports enabled). Input: records of
//   byte 0     indication id (0: 5, 1: 6, else as given)
//   byte 1     milliseconds the clock advances after it
//   byte 2     body length, cut to what the record holds
//   bytes ...  the encoded body, as the message service would deliver it
// After each record, once every thread is idle: nothing is left queued for
// thread message 60 and the command record is free. No bytes may end in an
// assert, a hang or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "core/sim_sensor.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "ctrl/wlfw_tlv.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "platform/cmc_xric.h"
#include "platform/plat_main.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mawc.h"

namespace {

using namespace host::ctrl;

constexpr uint32_t kRunMsg = 44;  // no firmware handler has the id (the GTK offload takes 84)
uint32_t g_reports;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_cmc_ind: %s\n", what);
  std::abort();
}

void report_cb(uint32_t, uint32_t, void*) { g_reports++; }

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::sensor_svc_start();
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
  // The relay as the module initialisation makes it, with one client.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void*, void*) {
    static wlan_dev dev;
    dev.vdev_count = 1;
    if (wlan_mawc_init(&dev) != 0 || wlan_mawc_register_client(1, report_cb, nullptr) != 0) fail("no relay");
  });
  cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN RT"), kRunMsg, 0, 0, nullptr, nullptr);
  sim::wait_idle();
  if (!g_cmc_xric || g_cmc_xric->state != CMC_STATE_ENABLED) fail("the client did not enable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_cmc_ind", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off + 3 <= size) {
    const uint16_t id = data[off] == 0 ? 5 : data[off] == 1 ? 6 : data[off];
    const uint8_t advance_ms = data[off + 1];
    size_t n = data[off + 2];
    off += 3;
    if (n > size - off) n = size - off;
    const std::vector<uint8_t> body(data + off, data + off + n);
    off += n;
    sim::sensor_svc_send_encoded(id, body);
    if (!sim::wait_idle()) fail("not idle after an indication");
    if (advance_ms) {
      sim::clock_advance_us((uint64_t)advance_ms * 1000);
      if (!sim::wait_idle()) fail("not idle after the clock advanced");
    }
    if (g_cmc_xric->events.head) fail("work left queued for message 60");
    if (g_cmc_xric->cmd->in_use) fail("the command record is still taken");
    sim::sensor_svc_take_requests();
  }
  return 0;
}
