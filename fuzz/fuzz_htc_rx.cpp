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
#include <deque>
#include <map>
#include <vector>

#include "tests/support/fw_boot.h"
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

std::map<uint32_t, std::deque<wlan_buf_desc*>> g_posted;
std::vector<wlan_buf_desc*> g_sent;
htc_handle_t g_htc;
uint32_t g_runs;

int32_t lookup(uint32_t svc, uint32_t dir) {
  const bool rx = dir & 2;
  if (svc == 0x0001) return rx ? 0 : 2;
  if (svc >= 0x100 && svc <= 0x104) return rx ? 3 : 2;
  if (svc == 0x300) return rx ? 4 : 1;
  if (svc == 0x600) return (dir & 1) ? 11 : -1;
  return -1;
}

const htc_hif_ops kOps = {
    [](void) -> void* { return &g_posted; },
    [](void*, htc_hif_send_done_fn, htc_hif_recv_fn, void*) {},
    [](void*, uint32_t, uint32_t) { return 0; },
    nullptr,
    [](void*, uint32_t, wlan_buf_desc* b) {
      g_sent.push_back(b);
      return 0;
    },
    [](void*, uint32_t, wlan_buf_desc* c) {
      g_sent.push_back(c);
      return 0;
    },
    [](void*, uint32_t pipe, wlan_buf_desc* b) {
      g_posted[pipe].push_back(b);
      return 0;
    },
    [](void*, uint32_t) {},
    nullptr,
    nullptr,
    lookup,
    [](uint32_t, uint32_t) -> uint32_t { return 0; },
    [](uint32_t, uint32_t) -> uint32_t { return 64; },
    nullptr,
};

// A running burst sends again on every completion: a few rounds only.
void complete_all() {
  for (int round = 0; round < 4 && !g_sent.empty(); round++) {
    std::vector<wlan_buf_desc*> s;
    s.swap(g_sent);
    for (wlan_buf_desc* b : s) HifLayerSendDoneCallback(b, g_htc, 1);
  }
}

bool feed(uint32_t pipe, const uint8_t* f, size_t n, uint32_t count) {
  auto& q = g_posted[pipe];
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
  htc_hif_attach(&kOps);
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
