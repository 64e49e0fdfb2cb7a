// Fuzz target of the modem indications the firmware's message-service
// clients receive: the call-status client (WFC: decode, queue, the platform
// thread, thread message 46 to the call-state callbacks on "WLAN RT") and the
// MCS client. The firmware is booted once to factory-test mode (driver mode
// 1, where both clients run) against the scripted modem peers, with one
// call-state callback registered on "WLAN RT". Input: records of
//   byte 0     bit 0: to the MCS client (else the WFC client)
//   byte 1     indication id (0: the call-status indication 0x2E)
//   byte 2     milliseconds the clock advances after it
//   byte 3     body length, cut to what the record holds
//   bytes ...  the encoded body, as the message service would deliver it
// After each record, once every thread is idle: no notification is left
// queued and the dispatch lock is free. No modem bytes may end in an assert,
// a hang or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "core/sim_core.h"
#include "core/sim_modem.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "ctrl/wlfw_tlv.h"
#include "os/cmnos_thread.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_main.h"
#include "platform/plat_modem.h"
#include "platform/plat_modem_idl.h"

namespace {

using namespace host::ctrl;

uint32_t g_callbacks;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_modem_ind: %s\n", what);
  std::abort();
}

void call_state_cb(void*, uint32_t, uint64_t, void*, void*) { g_callbacks++; }

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::modem_wfc_start();
  sim::modem_mcs_start();
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) fail("host control service not registered");
  static WlfwClient client(nullptr);
  if (!client.connect(0)) fail("no control-service client");
  if (!ctrl_bringup_steps(client, BringupOptions()).ok) fail("bring-up failed");
  if (!client.request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success())
    fail("calibration report refused");
  // The cold-boot calibration ends with a sleep: run virtual time over it.
  ctrl_cold_boot_cal_wait();
  if (!client.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) fail("configuration refused");
  if (!client.request(kWlanMode, build_wlan_mode(PLAT_DRIVER_MODE_FTM)).success()) fail("mode 1 refused");
  sim::wait_idle();
  if (!plat_wfc.client || !plat_mcs.client) fail("the modem clients did not start");
  cmnos_thread_ctxt* rt = cmnos_thread_find_by_name("WLAN RT");
  if (!rt) fail("no WLAN RT in mode 1");
  if (platform_call_state_cb_register(rt->index, 0, nullptr, call_state_cb) != 0) fail("callback not registered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_modem_ind", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off + 4 <= size) {
    const bool mcs = data[off] & 1;
    const uint16_t id = data[off + 1] ? data[off + 1] : (uint16_t)WFC_CALL_STATUS_IND;
    const uint8_t advance_ms = data[off + 2];
    size_t n = data[off + 3];
    off += 4;
    if (n > size - off) n = size - off;
    const std::vector<uint8_t> body(data + off, data + off + n);
    off += n;
    if (mcs)
      sim::modem_mcs_send_encoded(id, body);
    else
      sim::modem_wfc_send_encoded(id, body);
    if (!sim::wait_idle()) fail("not idle after an indication");
    if (advance_ms) {
      sim::clock_advance_us((uint64_t)advance_ms * 1000);
      if (!sim::wait_idle()) fail("not idle after the clock advanced");
    }
    if (plat_wfc.count != 0) fail("a call-state notification is left queued");
    if (!tovu_sem_trywait(&plat_wfc.dispatch_lock)) fail("the call-state dispatch lock is held");
    tovu_sem_post(&plat_wfc.dispatch_lock);
  }
  return 0;
}
