// WMI as the fuzz targets start it. `start`, for the targets of the WMI
// service itself: the service initialised and its HTC service connected, the unit-test, block-ack and packet-log tables
// registered, and one more table that sends every other described command
// (the shared descriptor rows and those the tables brought) to `handler` on
// `thread`. Runs on the thread that is to own WMI. `start_device`,
// `init_device` and `dispatch`, for the targets of the device's command
// groups (below).
#pragma once
#include <stdint.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "halphy/halphy_api.h"

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/wlfw_client.h"
#include "fuzz/fuzz_fatal.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "platform/plat_main.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_init.h"

namespace fuzz_wmi {

// The ids of the commands the last start described, in descriptor order.
inline std::vector<uint32_t> ids;

inline void start(wmi_cmd_handler handler, uint32_t thread) {
  static std::vector<wmi_dispatch_entry> rows;
  static wmi_dispatch_table table;
  _WMI_Init(nullptr);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  const auto add = [handler](const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; w += 1 + (words[w] >> 24)) {
      ids.push_back(words[w] & 0xffffff);
      rows.push_back({handler, ids.back(), 0});
    }
  };
  add(wmitlv_desc, wmitlv_desc_words);
  for (const wmitlv_desc_block* b = wmitlv_desc_blocks(); b; b = b->next) add(b->words, b->word_count);
  table = {nullptr, 0, 0, (uint32_t)rows.size(), rows.data(), thread};
  _WMI_RegisterDispatchTable(&table);
}

}  // namespace fuzz_wmi

// ---- the device-level command targets ----------------------------------------------
// The device as the WMI command-group targets drive it, in one of two modes.
//
// In place (the default, and the form CI runs): the OS booted in virtual
// time, the interrupt controller set up on a two-MAC hardware version (the
// lower MAC's attach at WMI init unmasks MAC interrupts), a test double of
// HTC's operations that completes every event at once, the device context
// made and WMI initialised over it with its HTC service connected. The
// caller registers its command tables, then sends WMI init. Every command
// is dispatched on the fuzzer's thread, so a run is repeatable: a saved input
// fails again alone unless it needs the state earlier inputs left, and then
// its history does (FUZZ_HISTORY and FUZZ_REPLAY, fuzz_history.h).
//
// Threaded (FUZZ_WMI_THREADED=1 in the environment, opt-in): the firmware
// boots through its process entry on threads of its own on the two-MAC
// hardware version, and the host's WMI model (host/wmi) brings it to
// firmware ready, then through the mission start with the target's WMI
// init. Every command then goes as the host drives it: over the copy
// engines into HTC's receive on "WLAN RT", which dispatches it there or
// posts it to "WLAN BE". The firmware's own start registers every command table, so the
// target registers none (it checks in_place()). After each command a fatal
// error of any firmware thread, a firmware that never becomes idle (a
// livelock) or a WMI credit that never comes back ends the run as a crash.
// Commands go back to back as long as credits last (settle() waits for the
// firmware at the end of an input), so "WLAN RT" takes the next command
// while other threads still finish the last.
// The firmware keeps its threads' state from input to input, and which
// thread runs first is up to the host's scheduler: neither a saved input
// nor its history need fail again, which is why this mode is not the
// default.
namespace fuzz_wmi {

// The buffer every dispatched command is built in (made by init_device).
inline uint8_t* block;

// The threaded mode's host end (null in place).
inline host::wmi::WmiBringup* host_end;

// True unless FUZZ_WMI_THREADED asks for the threaded mode.
inline bool threaded() {
  static const bool on = [] {
    const char* e = std::getenv("FUZZ_WMI_THREADED");
    return e && *e && std::strcmp(e, "0") != 0;
  }();
  return on;
}
inline bool in_place() { return !threaded(); }

[[noreturn]] inline void threaded_fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "threaded WMI harness: %s: %s\n", what, why.c_str());
  fuzz_fatal_check(what);
  std::abort();
}

// The threaded mode's boot to firmware ready; the mission start waits for
// init_device. Returns null: the device is made at the mission start.
inline wlan_dev* start_threaded() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::hw::set_hw_version(0x40010000);
  host::wmi::WmiBringup::prepare();
  sim::fatal_set_test_mode(true);  // a failing firmware thread parks; fuzz_fatal_check reports it
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(0x45, 0)) threaded_fail("boot", "the control service never came up");
  static host::ctrl::WlfwClient client([](const std::string&) {});
  host_end = new host::wmi::WmiBringup(client);
  const std::string f = host_end->to_fw_ready();
  if (!f.empty()) threaded_fail("boot", f);
  return nullptr;
}

inline wlan_dev* start_device() {
  if (threaded()) return start_threaded();
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot({.tag = "fuzz"});
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);
  halphy_test_phy_count = 2;  // both phys: the two-MAC version keeps two MACs
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  return d;
}

// WMI init with `init`'s configuration, as the host sends it; aborts when
// it made no vdev (every input would then be refused before it reaches the
// commands under test).
inline void init_device(wlan_dev* d, const wmi_host::InitCmd& init) {
  if (threaded()) {
    host::wmi::BringupOptions opt;
    opt.init = init;
    const std::string f = host_end->start(opt);
    if (!f.empty()) threaded_fail("WMI init", f);
    (void)host_end->take_events();
    if (!g_wlan_dev || !g_wlan_dev->vdev_count) threaded_fail("WMI init", "no vdev configured");
    return;
  }
  std::vector<uint8_t> cmd = wmi_host::build_init(init);
  std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
  std::memcpy(buf.data(), cmd.data() + 4, cmd.size() - 4);
  wmitlv_array_entry* arr = nullptr;
  if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)cmd.size() - 4, WMI_INIT_CMDID, &arr) == 0)
    dispatch_wlan_init_cmd(nullptr, WMI_INIT_CMDID, arr, (uint32_t)cmd.size() - 4);
  if (!d->vdev_count) {
    std::fprintf(stderr, "WMI init kept no vdev: the firmware refused the configuration (see its log)\n");
    std::abort();
  }
  block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

// Threaded: runs `fn(arg)` on "WLAN RT" (the thread of the command tables
// and of the channel managers' timers) as a thread message of an id no
// firmware handler has, and waits until every WLAN thread is idle; a fatal
// error or a firmware that never becomes idle ends the run.
inline void run_on_rt(void (*fn)(void*), void* arg) {
  constexpr uint32_t kRunMsg = 44;  // no firmware handler has the id (the GTK offload takes 84)
  static bool registered;
  if (!registered) {
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void* f, void* a) {
      reinterpret_cast<void (*)(void*)>(f)(a);
    });
    registered = true;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunMsg, 0, 0, reinterpret_cast<void*>(fn), arg);
  const bool idle = sim::wait_idle(5000);
  fuzz_fatal_check("WLAN RT step");
  if (!idle) threaded_fail("WLAN RT step", "the firmware did not become idle");
}

// Threaded: the clock moves by `us` and the firmware runs what fell due.
inline void advance_us(uint32_t us) {
  sim::clock_advance_us(us);
  const bool idle = sim::wait_idle(5000);
  fuzz_fatal_check("time step");
  if (!idle) threaded_fail("time step", "the firmware did not become idle");
}

// The little-endian word at `p`, of the `avail` bytes left (missing bytes 0).
inline uint32_t word_at(const uint8_t* p, size_t avail) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4 && i < avail; ++i) w |= (uint32_t)p[i] << (8 * i);
  return w;
}

// Command `id` with `n` TLV bytes (cut to what a WMI message holds) through
// WMI_DispatchCmd on endpoint 1, in a zeroed data buffer.
inline void dispatch(uint32_t id, const uint8_t* tlvs, size_t n) {
  if (n > WMI_MAX_MSG_LEN - 4) n = WMI_MAX_MSG_LEN - 4;
  if (threaded()) {
    std::vector<uint8_t> cmd(4 + n);
    cmd[0] = (uint8_t)id;
    cmd[1] = (uint8_t)(id >> 8);
    cmd[2] = (uint8_t)(id >> 16);
    if (n) std::memcpy(cmd.data() + 4, tlvs, n);
    // As a host driver sends: back to back while credits last, so that
    // "WLAN RT" takes the next command while "WLAN BE" and the MACs'
    // threads still finish the last ones; only for a credit does the host
    // wait for the firmware (and reap its events).
    host::htc::HtcHost& htc = host_end->htc();
    const uint8_t ep = host_end->endpoint_of(host::wmi::kSvcWmi);
    for (int i = 0; i < 4 && htc.credits(ep) <= 0; ++i) {
      host_end->pump();
      (void)host_end->take_events();
      fuzz_fatal_check("WMI command");
      if (host_end->stalled()) threaded_fail("WMI command", "the firmware did not become idle");
    }
    if (htc.credits(ep) <= 0) threaded_fail("WMI command", "no WMI credit came back");
    // The last credit asks for a report, so that its return is told even when no event follows.
    if (!htc.send(ep, cmd, htc.credits(ep) == 1 ? 0x01 : 0)) threaded_fail("WMI command", "HTC refused the send");
    fuzz_fatal_check("WMI command");
    return;
  }
  std::memset(block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(block, WLAN_BUF_KIND_DATA);
  wlan_buf_desc d{};
  d.block = block;
  d.capacity = WLAN_BUF_LARGE_CAPACITY;
  d.data = block + WLAN_BUF_LARGE_DATA_OFFSET + 8;
  d.data[0] = (uint8_t)id;
  d.data[1] = (uint8_t)(id >> 8);
  d.data[2] = (uint8_t)(id >> 16);
  d.data[3] = 0;
  if (n) std::memcpy(d.data + 4, tlvs, n);
  d.length = (uint16_t)(n + 4);
  WMI_DispatchCmd(1, &d);
}

// Threaded: the host waits until the firmware has taken every command sent
// and is idle, and takes its events; a fatal error, a firmware that never
// becomes idle or a credit not given back ends the run. Nothing in place.
inline void settle() {
  if (!threaded()) return;
  host_end->pump();
  (void)host_end->take_events();
  fuzz_fatal_check("WMI commands");
  if (host_end->stalled()) threaded_fail("WMI commands", "the firmware did not become idle");
}

// An input as a sequence of commands: per command, byte 0 picks one of
// `ids`, byte 1 the length n of the TLV bytes that follow (at most the rest
// of the input).
template <size_t N>
inline void dispatch_sequence(const uint32_t (&ids)[N], const uint8_t* data, size_t size) {
  while (size >= 2) {
    const uint32_t id = ids[data[0] % N];
    size_t n = data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    dispatch(id, data, n);
    data += n, size -= n;
  }
  settle();
}

}  // namespace fuzz_wmi
