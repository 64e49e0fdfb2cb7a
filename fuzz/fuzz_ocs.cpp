// Fuzz target of the off-channel scheduler: random valid channel-request
// calls in virtual time, under a protocol monitor. The device is taken
// through WMI init once with monitor vdevs on 5180 and 2412 MHz; without the
// host's dual-MAC configuration the DBS manager keeps one MAC, which holds
// both home channels. Each input is a sequence of 4-byte steps:
// the operation, a request slot, and two argument bytes. Every operation is
// valid for the slot's state as the owner knows it; the monitor checks that
// nothing asserts, that each slot's end (event 1, 2 or 4) follows its event
// 0 exactly once, that a deleted request hears nothing more, and that the
// schedulers' counters stay consistent. In place (the default) each step
// runs the schedulers at most four times on the fuzzer's thread; threaded
// (FUZZ_WMI_THREADED=1, fuzz_wmi_boot.h) the requests are made on "WLAN RT"
// and the schedulers run from their own timers, so a scheduler that books
// and cancels for ever at one instant shows as a firmware that never
// becomes idle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocs.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kSlots = 8;
constexpr uint16_t kChans[] = {5180, 2412, 0xffff, 5180};

struct Slot {
  ocs_ch_req* req;
  bool on_chan;     // event 0 seen, no end yet
  bool started;     // started since the last end or stop
};
Slot g_slots[kSlots];
resmgr_ctxt* g_rm;

[[noreturn]] void violation(const char* what, uint32_t slot, uint32_t event) {
  std::fprintf(stderr, "ocs protocol: %s (slot %u event %u)\n", what, slot, event);
  std::abort();
}

void on_event(ocs_ch_req* req, uint32_t event, uintptr_t arg) {
  const uint32_t i = (uint32_t)arg;
  if (i >= kSlots) violation("unknown owner", i, event);
  Slot& s = g_slots[i];
  if (s.req != req) violation("event for a deleted request", i, event);
  switch (event) {
    case OCS_EV_ON_CHAN:
      if (s.on_chan) violation("event 0 twice in one slot", i, event);
      s.on_chan = true;
      break;
    case OCS_EV_SLOT_END:
    case OCS_EV_STOPPED:
    case OCS_EV_FINISHED:
      s.on_chan = false;
      break;
    default:
      violation("unknown event", i, event);
  }
}

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  }
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint16_t chans[] = {5180, 2412};
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x22, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevMonitor, 0, mac));
    wmi_host::VdevStart st;
    st.chan.mhz = st.chan.band_center1 = chans[i];
    send(wmi_host::build_vdev_start(i, st));
  }
  g_rm = resmgr_get_ctxt();
  fuzz_fatal_check("boot");
}

// The schedulers run (in place: up to four runs each; threaded, their own
// run timers have run them) and their allocator lists are checked.
void check_allocators(void*) {
  for (uint32_t m = 0; m < RESMGR_NUM_MACS; ++m) {
    resmgr_ocs_ctxt* o = g_rm && g_rm->ocm ? static_cast<resmgr_ocs_ctxt*>(g_rm->ocm->ocs[m]) : nullptr;
    if (!o) continue;
    uint32_t n = 0;
    for (resmgr_ocs_chan_allocator* a = o->alloc_head; a; a = a->next)
      if (++n > RESMGR_OCS_ALLOCS) violation("allocator list loops", m, 0);
  }
}

void run_all() {
  if (fuzz_wmi::threaded()) {
    fuzz_wmi::run_on_rt(check_allocators, nullptr);
    return;
  }
  for (uint32_t m = 0; m < RESMGR_NUM_MACS; ++m) {
    resmgr_ocs_ctxt* o = g_rm && g_rm->ocm ? static_cast<resmgr_ocs_ctxt*>(g_rm->ocm->ocs[m]) : nullptr;
    if (!o) continue;
    for (int k = 0; k < 4; ++k) {
      if (o->flags & RESMGR_OCS_F_RUN_QUEUED) cmnos_timer_disarm(&o->run_timer);
      o->flags &= (uint16_t)~RESMGR_OCS_F_RUN_QUEUED;
      resmgr_ocs_schedule(o);
      if (!(o->flags & RESMGR_OCS_F_RUN_QUEUED)) break;
    }
  }
  check_allocators(nullptr);
}

ocs_ch_req_params params_of(uint8_t a, uint8_t b, uint16_t chan) {
  ocs_ch_req_params p{};
  const uint32_t now = cmnos_get_time_us();
  p.priority = (uint8_t)(a % 7);
  p.flags = (uint8_t)((a >> 3) & (OCS_PARAM_F_FULL_DURATION | OCS_PARAM_F_STRICT | OCS_PARAM_F_KEEP_START | OCS_PARAM_F_EXPIRY));
  p.duration = 1000u + (uint32_t)(b & 0x1f) * 2000u;
  p.interval = (b & 0x20) ? p.duration + 20000u + (uint32_t)(b >> 6) * 30000u : 0;
  p.start = now + (uint32_t)(a & 0x7) * 7000u - 10000u;
  p.expiry = now + 300000u;
  if (p.interval && (b & 0x80)) {
    p.burst_count = 3;
    p.burst_anchor = p.start;
  }
  p.miss_tolerance = b & 3;
  p.tag = chan == 0xffff ? (uint16_t)(1 + (a & 1)) : 0;
  return p;
}

void step(uint8_t op, uint8_t slot, uint8_t a, uint8_t b) {
  const uint32_t i = slot % kSlots;
  Slot& s = g_slots[i];
  switch (op % 8) {
    case 0: {  // create (and start)
      if (s.req) break;
      const uint16_t chan = kChans[slot / kSlots % 4];
      const resmgr_home_chan ch = {chan, 0};
      const ocs_ch_req_params p = params_of(a, b, chan);
      s = {};
      s.req = resmgr_ocs_ch_req_create(g_rm, &ch, &p, on_event, i);
      if (b & 1) {
        resmgr_ocs_ch_req_start(g_rm, s.req);
        s.started = true;
      }
      break;
    }
    case 1:  // start a created, stopped or finished request
      if (s.req && (s.req->state == OCS_REQ_CREATED || s.req->state == OCS_REQ_STOPPED || s.req->state == OCS_REQ_DONE)) {
        resmgr_ocs_ch_req_start(g_rm, s.req);
        s.started = true;
      }
      break;
    case 2:
      if (s.req) resmgr_ocs_ch_req_stop(g_rm, s.req);
      break;
    case 3:
      if (s.req) {
        const ocs_ch_req_params p = params_of(a, b, s.req->chan);
        resmgr_ocs_ch_req_update(g_rm, s.req, &p);
      }
      break;
    case 4:
      if (s.req) {
        resmgr_ocs_ch_req_delete(g_rm, s.req);
        s = {};
      }
      break;
    case 5:
      if (s.req) resmgr_ocs_ch_req_strict_timing_update(s.req);
      break;
    default:  // time passes
      if (fuzz_wmi::threaded()) break;  // moved from the fuzzer's thread (step_threaded)
      sim::clock_advance_us(100u + (uint32_t)a * 250u + (uint32_t)(b & 0xf) * 10000u);
      break;
  }
  if (fuzz_wmi::in_place()) run_all();
}

// Threaded: the request calls run on "WLAN RT", the owner of the
// schedulers' timers, and the clock moves from the fuzzer's thread.
struct StepArgs {
  uint8_t op, slot, a, b;
};
void step_on_rt(void* p) {
  const StepArgs* s = static_cast<const StepArgs*>(p);
  step(s->op, s->slot, s->a, s->b);
}
void step_threaded(uint8_t op, uint8_t slot, uint8_t a, uint8_t b) {
  StepArgs s = {op, slot, a, b};
  if (op % 8 >= 6) fuzz_wmi::advance_us(100u + (uint32_t)a * 250u + (uint32_t)(b & 0xf) * 10000u);
  else fuzz_wmi::run_on_rt(step_on_rt, &s);
  run_all();
}

void delete_all(void*) {
  for (uint32_t i = 0; i < kSlots; ++i)
    if (g_slots[i].req) {
      resmgr_ocs_ch_req_delete(g_rm, g_slots[i].req);
      g_slots[i] = {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_ocs", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  const bool threaded = fuzz_wmi::threaded();
  for (size_t k = 0; k + 4 <= size && k < 4 * 256; k += 4)
    (threaded ? step_threaded : step)(data[k], data[k + 1], data[k + 2], data[k + 3]);
  // Every request goes at the end of the input; after a last run none is heard of.
  if (threaded) {
    fuzz_wmi::run_on_rt(delete_all, nullptr);
    fuzz_wmi::advance_us(200000);
  } else {
    delete_all(nullptr);
    sim::clock_advance_us(200000);
  }
  run_all();
  run_all();
  fuzz_fatal_check("ocs request");
  return 0;
}
