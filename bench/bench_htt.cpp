// HTT transmit path: MSDUs per second from the host end through HTC and the
// HTT target service to the interim lower MAC, and their completions back.
// Each iteration the host writes a batch of transmit messages into the
// buffers HTT posted and HIF hands them to HTC as one receive chain; HTT
// swaps each buffer, hands each frame to the lower MAC and closes the batch,
// the lower MAC completes the batch at once (no "WLAN TAC0" thread here) and
// the completion message goes back through HTC, whose send completes before
// the next iteration. HIF is the test double that records sends
// (tests/support/hif_double.h).
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "host/htt/htt_host.h"
#include "host/htt/htt_tx_frames.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htt/htt_api.h"
#include "os/cmnos_timer.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "tests/support/hif_double.h"
#include "tests/support/wal_test_soc.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/tx/interim.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kH2tPipe = 4, kHttEp = 1;

hif_double::FakeHif g_hif;
htc_handle_t g_htc;

void complete_sends() { hif_double::complete_sends(g_hif); }

void host_ctrl(const Bytes& payload) {
  const Bytes f = hif_double::frame(0, 0, payload);
  hif_double::host_recv(g_hif, 0, f.data(), f.size());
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
  // Control 0/2, HTT 4/1 (transfers of 256 bytes at most on 4); 256 ring
  // entries; sends are not copied.
  hif_double::map_service(g_hif, 0x0001, 0, 2);
  hif_double::map_service(g_hif, 0x300, kH2tPipe, 1);
  g_hif.entries = 256;
  g_hif.max_len[kH2tPipe] = 256;
  g_hif.keep_bytes = false;
  hif_double::g_fake = &g_hif;
  htc_hif_attach(&hif_double::kOps);
  htc_module_install();
  g_htc = _HTC_Init(0, nullptr, 2048);
  htt_tgt_hif_svc_init();
  if (!wal_test_soc::attach(1)) return false;
  mac_core_init_htt_tgt_ctrl_data_init(0);
  (void)wal_test_soc::add_vdev(0);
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
  if (g_hif.posted[kH2tPipe].size() < 64) return false;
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
    auto& q = g_hif.posted[kH2tPipe];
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

// The transmit ingress per MSDU: batches of 32 messages, each carrying the
// first 64 bytes of a 1,500-byte Ethernet II IPv4 frame, from HTT's
// transmit input to the (interim) enqueue. Arg 1: the vdev's lookup cache
// holds the flow (a hit on a peer and TID queue of the benchmark's own);
// arg 0: a destination without a peer (a miss: classified and discarded).
// The completions go out after each batch, outside htt_tgt_tx_input.
void Htt_TxIngress(benchmark::State& st) {
  if (!boot()) {
    st.SkipWithError("HTC/HTT set-up failed");
    return;
  }
  const bool hit = st.range(0) != 0;
  constexpr uint32_t kBatch = 32;
  static wal_peer peer;
  static wal_peer_tid tid;
  wal_vdev* v = wal_soc_get_vdev_by_id(0);
  const htt_host::txf::Mac da = {0x02, 0x0a, 0, 0, 0, (uint8_t)(hit ? 0x21 : 0x22)};
  const htt_host::txf::Mac sa = {0x02, 0x0a, 0, 0, 0, 0x01};
  const Bytes frame = htt_host::txf::eth2(da, sa, htt_host::txf::kIpv4,
                                          htt_host::txf::ipv4(htt_host::txf::kTcp, 0, 5001, 80, 1, 1446));
  if (!v || !v->tx_de) {
    st.SkipWithError("no vdev");
    return;
  }
  // The cached flow: Ethernet, host TID 0 given (the flags HTT passes), the
  // frame's destination, IP header start and protocol.
  for (wal_tx_de_cache_entry& e : v->tx_de->entry) e = {};
  wal_tx_de_cache_entry& e = v->tx_de->entry[0];
  e.valid = hit;
  e.hits = 1;
  e.vdev = v;
  e.flags = 0x14;
  memcpy(&e.da_lo, frame.data(), 4);
  memcpy(&e.da_hi, frame.data() + 4, 2);
  memcpy(&e.ip_key, frame.data() + 14, 2);
  e.proto = frame[23];
  e.len_delta = 8;
  e.peer = &peer;
  e.tid = &tid;
  e.encap = 0x20000;
  std::vector<Bytes> msgs;
  for (uint32_t i = 0; i < kBatch; ++i) {
    htt_host::TxDesc d;
    d.pkt_type = 2;  // Ethernet
    d.msdu_id = (uint16_t)i;
    d.frame_len = (uint16_t)frame.size();
    d.frame.assign(frame.begin(), frame.begin() + 64);
    Bytes m = htt_host::with_tx_tail(htt_host::build_tx(d));
    Bytes f(HTC_HDR_LEN, 0);
    f[0] = kHttEp;
    f[2] = (uint8_t)m.size();
    f[3] = (uint8_t)(m.size() >> 8);
    f.insert(f.end(), m.begin(), m.end());
    msgs.push_back(std::move(f));
  }
  interim_wal_tx_hold_completions = 1;
  const uint32_t done0 = interim_wal_tx_completed, hits0 = g_wal_tx_de_counters.hits_parse;
  for (auto _ : st) {
    auto& q = g_hif.posted[kH2tPipe];
    wlan_buf_desc* head = nullptr;
    wlan_buf_desc** tail = &head;
    for (const Bytes& f : msgs) {
      wlan_buf_desc* d = q.front();
      q.pop_front();
      memcpy(d->data, f.data(), f.size());
      d->length = (uint16_t)f.size();
      d->next = nullptr;
      *tail = d;
      tail = &d->next;
    }
    HifLayerRecvCallback(kH2tPipe, 0, head, g_htc, 1);
    interim_wal_tx_complete_pending();
    complete_sends();
  }
  interim_wal_tx_hold_completions = 0;
  if (interim_wal_tx_completed - done0 != (uint64_t)st.iterations() * kBatch)
    st.SkipWithError("not every MSDU completed");
  if ((g_wal_tx_de_counters.hits_parse - hits0 == (uint64_t)st.iterations() * kBatch) != hit)
    st.SkipWithError(hit ? "not every MSDU hit the cache" : "an MSDU hit the cache");
  st.SetItemsProcessed(st.iterations() * kBatch);
}
WLAN_BENCHMARK(Htt_TxIngress)->Arg(1)->Arg(0);

// Baseline: the copy of a 1,500-byte frame.
void Memcpy1500(benchmark::State& st) {
  static uint8_t src[1500], dst[1500];
  for (auto _ : st) {
    memcpy(dst, src, sizeof dst);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
}
WLAN_BENCHMARK(Memcpy1500);

}  // namespace

BENCHMARK_MAIN();
