// Fuzz target of the copy-engine and HIF receive path: host transfers of any
// length (zero-length ones among them) and content, through the copy-engine
// model, the firmware's interrupt path to _CE_per_engine_handler and
// _HIF_CE_recv_cb, on a pipe served by "WLAN RT"'s interrupt (0), one served
// by "WLAN BE"'s (4), and a demultiplexing one that no interrupt serves
// (11, serviced by its posting threads). Every transfer with bytes must
// arrive once, in order, with its bytes; a zero-length one arrives not at
// all (on the demultiplexing pipe in any order across its posting threads);
// the firmware must go idle after each record.
//
// The firmware is booted once: the OS layer, the interrupt controller's
// lines, the platform's default pipe tables (pipe 11 turned around to host
// to target), the copy engines, HIF and the WLAN threads.
//
// Input: records of a 5-byte head and a payload:
//   byte 0     pipe: bits 0-1 pick 0, 4 or 11 (3 also 0)
//   bytes 1-2  transfer length (u16; above the pipe's largest transfer: cut to it)
//   byte 3     virtual clock step after the record, in units of 100 us
//   byte 4     payload length, then the payload (the transfer repeats it)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "hostif/ce/ce_thread.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/hif.h"
#include "hostif/ce/pipecfg_api.h"
#include "hw/sim_ce.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "tests/support/fw_boot.h"

namespace {

constexpr test_boot::arena_layout kArenas = {"fuzz", 0x200000, true, test_boot::kHostStaticPhys};
constexpr uint32_t kPipes[4] = {0, 4, 11, 0};
constexpr uint32_t kDemuxPipe = 11;
constexpr uint32_t kPosted = 8;  // receive buffers per pipe and posting thread

std::mutex g_m;
std::map<uint32_t, std::deque<std::vector<uint8_t>>> g_expected;  // per pipe, in order
host::ce::CeHost* g_host;

void idle() {
  if (!sim::wait_idle(5000)) {
    std::fprintf(stderr, "the firmware did not go idle\n");
    std::abort();
  }
}

void fail(const char* what, uint32_t pipe) {
  std::fprintf(stderr, "pipe %u: %s\n", pipe, what);
  std::abort();
}

wlan_buf_desc* new_buf() {
  auto* d = static_cast<wlan_buf_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_buf_desc)));
  auto* block = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_BUF_LARGE_BLOCK_BYTES));
  d->block = block;
  d->data = block + WLAN_BUF_LARGE_DATA_OFFSET;
  d->capacity = WLAN_BUF_LARGE_CAPACITY;
  return d;
}

// HTC's receive callback as this target stands it in: every buffer must be
// the next transfer the host sent on the pipe; it goes straight back.
void recv(uint32_t pipe, uint32_t, wlan_buf_desc* chain, void*, uint32_t) {
  for (wlan_buf_desc* b = chain; b;) {
    wlan_buf_desc* next = b->next;
    {
      std::lock_guard<std::mutex> g(g_m);
      // The demultiplexing pipe hands each posting thread its own buffers:
      // there the order across threads is not the host's.
      auto& q = g_expected[pipe];
      auto same = [b](const std::vector<uint8_t>& m) {
        return m.size() == b->length && std::memcmp(m.data(), b->data, b->length) == 0;
      };
      auto it = pipe == kDemuxPipe ? std::find_if(q.begin(), q.end(), same) : q.begin();
      if (it == q.end() || !same(*it)) fail("a transfer that differs from the ones sent", pipe);
      q.erase(it);
    }
    b->next = nullptr;
    HIF_return_recv_buf(HIF_get_context(), pipe, b);
    b = next;
  }
}
void send_done(wlan_buf_desc*, void*, uint32_t) {}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot(kArenas);
  cmnos_intr_init();
  sim::ce::reset();
  host::ce::connect_target_interrupts();
  plat_hif_bus_type = HIF_BUS_TYPE_CE;
  platform_ce_cfg_set_defaults();
  platform_set_one_ce_cfg(kDemuxPipe, PIPEDIR_OUT, 32, 2048, PLAT_CE_OWNER_DEMUX, PLAT_CE_MT_DEMUX);
  wlan_svc_pipe_map_init();
  hif_module_install(plat_hif_bus_type);
  ce_thread_register();
  cmnos_threads_create();
  idle();
  test_boot::run_on(WLAN_THREAD_RT, [] {
    HIF_CALLBACK cb = {send_done, recv, nullptr};
    g_hif_ops.register_callbacks(HIF_get_context(), &cb);
  });
  for (uint32_t pipe : {0u, 4u, kDemuxPipe}) {
    const uint32_t owner = pipe == 4 ? WLAN_THREAD_BE : WLAN_THREAD_RT;
    test_boot::run_on(owner, [pipe] {
      if (HIF_pipe_setup(HIF_get_context(), pipe, HIF_DIR_HOST_TO_TARGET) != 0) fail("not set up", pipe);
      for (uint32_t i = 0; i < kPosted; ++i) HIF_return_recv_buf(HIF_get_context(), pipe, new_buf());
    });
  }
  // The demultiplexing pipe's buffers of a second posting thread.
  test_boot::run_on(WLAN_THREAD_BE, [] {
    for (uint32_t i = 0; i < kPosted; ++i) HIF_return_recv_buf(HIF_get_context(), kDemuxPipe, new_buf());
  });
  static host::ce::CeHost host(4096, 256);
  g_host = &host;
  for (uint32_t pipe : {0u, 4u, kDemuxPipe}) host.open(pipe);
}

// Nobody takes the demultiplexing pipe's interrupt: its posting threads
// service it, each delivering what came back to it.
void service_demux() {
  for (uint32_t t : {WLAN_THREAD_RT, WLAN_THREAD_BE})
    test_boot::run_on(t, [] { _HIF_CE_service_pipe(HIF_get_context(), kDemuxPipe); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_ce_rx", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off + 5 <= size) {
    const uint32_t pipe = kPipes[data[off] & 3];
    uint32_t len = (uint32_t)(data[off + 1] | data[off + 2] << 8);
    const uint32_t step = data[off + 3];
    const size_t n = size - (off + 5) < data[off + 4] ? size - (off + 5) : data[off + 4];
    off += 5;
    const uint32_t max = _CE_pipe_max_msg_length(pipe, PIPEDIR_OUT);
    if (len > max) len = max;
    std::vector<uint8_t> m(len);
    for (uint32_t i = 0; i < len; ++i) m[i] = n ? data[off + i % n] : (uint8_t)i;
    off += n;
    if (len) {
      std::lock_guard<std::mutex> g(g_m);
      g_expected[pipe].push_back(m);
    }
    const uint8_t none = 0;
    if (!g_host->send(pipe, len ? m.data() : &none, len)) fail("no host buffer", pipe);
    idle();
    service_demux();
    sim::clock_advance_us(100ull * step);
    idle();
    g_host->reap_tx(pipe);
  }
  // Everything sent with bytes has arrived.
  service_demux();
  std::lock_guard<std::mutex> g(g_m);
  for (auto& [pipe, q] : g_expected)
    if (!q.empty()) fail("a transfer that never arrived", pipe);
  return 0;
}
