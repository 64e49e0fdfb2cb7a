// HTT transmit path: MSDUs per second from the host end through HTC and the
// HTT target service to the interim lower MAC, and their completions back.
// Each iteration the host writes a batch of transmit messages into the
// buffers HTT posted and HIF hands them to HTC as one receive chain; HTT
// swaps each buffer, hands each frame to the lower MAC and closes the batch,
// the lower MAC completes the batch at once (no "WLAN TAC0" thread here) and
// the completion message goes back through HTC, whose send completes before
// the next iteration. HIF is a stand-in that records sends.
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "host/htt/htt_host.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htt/htt_api.h"
#include "os/cmnos_timer.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wal_test_soc.h"
#include "wal/core/interim.h"
#include "wal/core/interim_test_vdev.h"
#include "wal/core/wal_soc.h"
#include "wal/datapath/tx/interim.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kH2tPipe = 4, kHttEp = 1;

std::map<uint32_t, std::deque<wlan_buf_desc*>> g_posted;
std::vector<wlan_buf_desc*> g_sent;
htc_handle_t g_htc;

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
    [](uint32_t svc, uint32_t dir) -> int32_t {
      if (svc == 0x0001) return (dir & 2) ? 0 : 2;
      if (svc == 0x300) return (dir & 2) ? 4 : 1;
      return -1;
    },
    [](uint32_t, uint32_t) -> uint32_t { return 0; },
    [](uint32_t, uint32_t) -> uint32_t { return 256; },
    nullptr,
    [](uint32_t pipe, uint32_t) -> uint32_t { return pipe == kH2tPipe ? 256 : 2048; },
};

void complete_sends() {
  std::vector<wlan_buf_desc*> s;
  s.swap(g_sent);
  for (wlan_buf_desc* c : s) HifLayerSendDoneCallback(c, g_htc, 1);
}

void host_ctrl(const Bytes& payload) {
  auto& q = g_posted[0];
  wlan_buf_desc* d = q.front();
  q.pop_front();
  Bytes f(HTC_HDR_LEN, 0);
  f[2] = (uint8_t)payload.size();
  f.insert(f.end(), payload.begin(), payload.end());
  memcpy(d->data, f.data(), f.size());
  d->length = (uint16_t)f.size();
  HifLayerRecvCallback(0, 0, d, g_htc, 1);
  complete_sends();
}

bool boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::arenas_setup({.tag = "bench"});
  cmnos_timer_init();
  wlan_fw_config_init();
  htc_hif_attach(&kOps);
  htc_module_install();
  g_htc = _HTC_Init(0, nullptr, 2048);
  htt_tgt_hif_svc_init();
  if (!wal_test_soc::attach(1)) return false;
  mac_core_init_htt_tgt_ctrl_data_init(0);
  wal_soc_interim_vdev_mark(0, 1);
  static std::vector<std::unique_ptr<uint8_t[]>> blocks;
  static std::vector<std::unique_ptr<wlan_buf_desc>> descs;
  for (int i = 0; i < 8; i++) {
    blocks.emplace_back(new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES]());
    descs.emplace_back(new wlan_buf_desc());
    wlan_buf_desc* d = descs.back().get();
    d->block = blocks.back().get();
    d->data = d->block + WLAN_BUF_LARGE_DATA_OFFSET;
    d->capacity = WLAN_BUF_LARGE_CAPACITY;
    _HTC_PipeReturnBuffers(g_htc, 0, d);
  }
  _HTC_PipeReady(g_htc);
  complete_sends();
  host_ctrl({2, 0, 0x00, 0x03, 0, 0, 0, 0});
  host_ctrl({5, 0, 0, 0, 0, 0, 0, 0});
  if (g_posted[kH2tPipe].size() < 64) return false;
  state = 1;
  return true;
}

void Htt_HostTxToCompletion(benchmark::State& st) {
  if (!boot()) {
    st.SkipWithError("HTC/HTT set-up failed");
    return;
  }
  const uint32_t batch = (uint32_t)st.range(0);
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < batch; ++i) {
    htt_host::TxDesc d;
    d.msdu_id = (uint16_t)i;
    d.frame_len = 1500;
    d.frame = Bytes(64, 0x11);
    Bytes m = htt_host::with_tx_tail(htt_host::build_tx(d));
    Bytes f(HTC_HDR_LEN, 0);
    f[0] = kHttEp;
    f[2] = (uint8_t)m.size();
    f[3] = (uint8_t)(m.size() >> 8);
    f.insert(f.end(), m.begin(), m.end());
    frames.push_back(std::move(f));
  }
  const uint32_t done0 = interim_wal_tx_completed;
  for (auto _ : st) {
    auto& q = g_posted[kH2tPipe];
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc** tail = &head;
    for (const Bytes& f : frames) {
      wlan_buf_desc* d = q.front();
      q.pop_front();
      memcpy(d->data, f.data(), f.size());
      d->length = (uint16_t)f.size();
      d->next = nullptr;
      *tail = d;
      tail = &d->next;
    }
    HifLayerRecvCallback(kH2tPipe, 0, head, g_htc, 1);
    complete_sends();
  }
  if (interim_wal_tx_completed - done0 != (uint64_t)st.iterations() * batch)
    st.SkipWithError("not every MSDU completed");
  st.SetItemsProcessed(st.iterations() * batch);
}
WLAN_BENCHMARK(Htt_HostTxToCompletion)->Arg(1)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
