// Fuzz target of the HTC receive path: frame headers, control messages and
// credit requests as HIF hands them to HTC, with byte counts that may
// disagree with the headers, and the endpoint-ping receive handler behind
// them. HTC runs over a HIF test double; the ping services are connected
// once at start, so that most frames reach a service. Input: records of
//   byte 0     pipe: bits 0-1 pick pipe 0 (control), 3 (ping/WMI), 4 (HTT) or 11
//   byte 1     byte count HIF reports: 0 = the record's own length, else this many bytes
//   byte 2     length of the frame bytes that follow (at most 255)
//   bytes ...  the frame (HTC header first)
// After each record every send completes; the delayed-send timer and the
// burst watchdog run now and then. No host bytes may end in an assert or a
// sanitizer finding. Everything runs on the fuzzer's thread under the
// default fatal handler, so an assert aborts with its file and line
// (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/fw_boot.h"
#include "tests/support/hif_double.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hostif/htc/endpointping.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"

namespace {

hif_double::FakeHif g_hif;
htc_handle_t g_htc;
uint32_t g_runs;

// A running burst sends again on every completion: a few rounds only.
void complete_all() { hif_double::complete_sends(g_hif, 4); }

bool feed(uint32_t pipe, const uint8_t* f, size_t n, uint32_t count) {
  auto& q = g_hif.posted[pipe];
  if (q.empty()) return false;
  wlan_buf_desc* d = q.front();
  q.pop_front();
  // HIF never reports more than the buffer holds, nor 0 bytes.
  const uint8_t* end = d->block + d->capacity;
  size_t room = (size_t)(end - d->data);
  if (n > room) n = room;
  memcpy(d->data, f, n);
  if (count == 0 || count > room) count = (uint32_t)(n ? n : 1);
  d->length = (uint16_t)count;
  d->next = nullptr;
  HifLayerRecvCallback(pipe, 0, d, g_htc, 1);
  complete_all();
  return true;
}

void host_ctrl(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(HTC_HDR_LEN, 0);
  f[2] = (uint8_t)payload.size();
  f.insert(f.end(), payload.begin(), payload.end());
  feed(0, f.data(), f.size(), (uint32_t)f.size());
}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::arenas_setup({.tag = "fuzz", .host_mid_bytes = 0x200000});
  test_boot::system_timer_attach();
  cmnos_timer_init();
  // Control 0/2, ping 3/2, HTT 4/1, packet log -/11; 64 ring entries.
  hif_double::default_map(g_hif);
  g_hif.entries = 64;
  g_hif.keep_bytes = false;
  hif_double::g_fake = &g_hif;
  htc_hif_attach(&hif_double::kOps);
  endpointping_setup();
  g_htc = g_ep_ping.htc;
  _HTC_PipeReady(g_htc);
  complete_all();
  const uint16_t ids[] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
  for (uint16_t id : ids) {
    std::vector<uint8_t> c = {2, 0, (uint8_t)id, (uint8_t)(id >> 8), 0, 8, 0, 0};
    host_ctrl(c);
  }
  host_ctrl({5, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t pipes[4] = {0, 3, 4, 11};
  size_t off = 0;
  while (off + 3 <= size) {
    const uint32_t pipe = pipes[data[off] & 3];
    const uint32_t count = data[off + 1];
    size_t n = data[off + 2];
    off += 3;
    if (n > size - off) n = size - off;
    if (pipe != 11) feed(pipe, data + off, n, count ? count : (uint32_t)n);
    off += n;
    if ((++g_runs & 15) == 0) {
      // The timers as if they fired (the process-wide timebase does not fire).
      if (g_ep_ping.q_head) {
        cmnos_timer_disarm(&g_ep_ping.q_timer);
        MsgSchedTimerCallback(&g_ep_ping.q_timer, nullptr);
      }
      ep_ping_burst_watchdog(&g_ep_ping.wd_timer, nullptr);
      complete_all();
    }
  }
  return 0;
}
