// HTT transmit path: MSDUs per second from the host end through HTC and the
// HTT target service to the lower MAC's transmit ingress, and their
// completions back. Each iteration the host writes a batch of transmit
// messages into the buffers HTT posted and HIF hands them to HTC as one
// receive chain on "WLAN BE" (where the ingress runs); HTT swaps each
// buffer, hands each frame to the lower MAC and closes the batch. After the
// batch, outside the measured input, the frames are completed: those
// queued on their TID as if sent, the discarded ones from their pending
// lists; the completion message goes back through HTC, whose send
// completes before the next iteration. HIF is the test double that records
// sends (tests/support/hif_double.h). The lower MAC is attached in full
// (one MAC) with an access point's vdev, its host flow started, and one
// station.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "host/htt/htt_host.h"
#include "host/htt/htt_tx_frames.h"
#include "hw/sim_mac_sched.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htt/htt_api.h"
#include "os/cmnos_thread.h"
#include "tests/support/fw_boot.h"
#include "tests/support/hif_double.h"
#include "tests/support/wal_boot.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "hw/sim_mac_recv.h"
#include "tests/support/rx_bufs.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kH2tPipe = 4, kHttEp = 1;

hif_double::FakeHif g_hif;
htc_handle_t g_htc;
wal_pdev** g_table;
wal_vdev* g_vdev;
wal_peer* g_sta;
wal_peer_tid* g_tid;
const uint8_t kApAddr[6] = {0x02, 0x0a, 0, 0, 0, 0x01};
const uint8_t kStaAddr[6] = {0x02, 0x0a, 0, 0, 0, 0x21};

void complete_sends() { hif_double::complete_sends(g_hif); }

// Runs `body` on "WLAN BE" and waits until every thread is idle.
void on_be(std::function<void()> body) { test_boot::run_on(WLAN_THREAD_BE, std::move(body)); }

void host_ctrl(const Bytes& payload) {
  const Bytes f = hif_double::frame(0, 0, payload);
  on_be([&] { hif_double::host_recv(g_hif, 0, f.data(), f.size()); });
  complete_sends();
}

bool boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  if (!wal_boot::os({.tag = "bench", .hw_version = wal_boot::kOneMac, .mac_memory = true})) return false;
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_tids = 40;
  cfg.tx_desc_count = 3600;
  g_table = wal_boot::attach(cfg, kApAddr, true, 1);
  if (!g_table) return false;
  // Control 0/2, HTT 4/1 (transfers of 256 bytes at most on 4); 256 ring
  // entries; sends are not copied.
  hif_double::map_service(g_hif, 0x0001, 0, 2);
  hif_double::map_service(g_hif, 0x300, kH2tPipe, 1);
  g_hif.entries = 256;
  g_hif.max_len[kH2tPipe] = 256;
  g_hif.keep_bytes = false;
  hif_double::g_fake = &g_hif;
  static std::vector<std::unique_ptr<uint8_t[]>> blocks;
  static std::vector<std::unique_ptr<wlan_buf_desc>> descs;
  on_be([] {
    htc_hif_attach(&hif_double::kOps);
    htc_module_install();
    g_htc = _HTC_Init(0, nullptr, 2048);
    htt_tgt_hif_svc_init();
    mac_core_init_htt_tgt_ctrl_data_init(0);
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
  });
  complete_sends();
  host_ctrl({2, 0, 0x00, 0x03, 0, 0, 0, 0});
  host_ctrl({5, 0, 0, 0, 0, 0, 0, 0});
  if (g_hif.posted[kH2tPipe].size() < 64) return false;
  // The access point (vdev 0) with its BSS peer and an authorised QoS
  // station that may take data; its host flow has started (a bin set).
  wal_peer* bss = nullptr;
  test_boot::run_on(WLAN_THREAD_RT, [&] {
    if (wal_vdev_attach(g_table[0], &g_vdev, kApAddr, WAL_VDEV_TYPE_AP, 0, 0, 0) != 0) return;
    if (wal_peer_alloc(g_vdev, &bss, kApAddr, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr) != 0) return;
    if (wal_peer_alloc(g_vdev, &g_sta, kStaAddr, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) != 0) g_sta = nullptr;
    tx_dm_assign_hcm_vdev_id((uint8_t)g_vdev->vdev_id);
  });
  if (!g_sta) return false;
  g_vdev->bss_peer = bss;
  g_sta->addr_flags |= 1u << 6;     // data allowed
  g_sta->param_word |= 1u << 31;    // QoS
  g_sta->peer_flags |= 1u << 8;     // authorised: admitted on an access point
  on_be([] { (void)zn_wal_peer_alloc_tid(g_sta, 0, &g_tid, 0); });
  if (!g_tid) return false;
  state = 1;
  return true;
}

// The scheduler's queues of the first pdev held stopped (the measured
// input leaves the frames on their TID) or released.
constexpr uint32_t kBenchHold = 31;
void hold(bool on) {
  test_boot::run_on(WLAN_THREAD_TAC0, [on] {
    if (on)
      tx_sched_stop_queues(g_table[0], TX_SCHED_ALL_CLASSES, kBenchHold);
    else
      tx_sched_resume_queues(g_table[0], TX_SCHED_ALL_CLASSES, kBenchHold);
  });
}

// MSDUs the lower MAC's completion reported to the host on every pdev.
uint32_t completed() {
  uint32_t n = 0;
  for (uint32_t m = 0; m < 2; ++m)
    if (g_table[m] && g_table[m]->tx_send) n += static_cast<wal_tx_pdev*>(g_table[m]->tx_send)->cmpl.indicated;
  return n;
}

// Completes what a batch left, outside the measured input: the frames on
// the station's TID sent, the discarded ones from their pending lists;
// then HTC's sends.
void complete_batch() {
  // The scheduler sends the station's frames (held again at once), then
  // the completion work reports them.
  // The MAC's transmit-done interrupt runs the completion on the transmit
  // thread, which hands the MSDUs to "WLAN BE"; then the queues are held
  // for the next batch.
  hold(false);
  sim::wait_idle();
  hold(true);
  on_be([] {
    for (uint32_t list : {WAL_TX_DISCARD_NO_ROUTE, WAL_TX_DISCARD_LOOKUP})
      tx_send_deliver_comp_pending_descs(g_table[0], list, WLAN_THREAD_BE, 0);
  });
  complete_sends();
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
  const uint32_t done0 = completed();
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
    on_be([head] { HifLayerRecvCallback(kH2tPipe, 0, head, g_htc, 1); });
    complete_batch();
  }
  if (completed() - done0 != (uint64_t)st.iterations() * batch)
    st.SkipWithError("not every MSDU completed");
  st.SetItemsProcessed(st.iterations() * batch);
}
WLAN_BENCHMARK(Htt_HostTxToCompletion)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

// The transmit ingress per MSDU: batches of 32 messages, each carrying the
// first 64 bytes of a 1,500-byte Ethernet II IPv4 frame, from HTT's
// transmit input to the enqueue. Arg 1: a frame to the station, whose flow
// the vdev's lookup cache holds after the first frame (a hit: queued on the
// station's TID 0); arg 0: a destination without a peer (a miss: classified
// and discarded). The completions go out after each batch, outside
// htt_tgt_tx_input.
void Htt_TxIngress(benchmark::State& st) {
  if (!boot()) {
    st.SkipWithError("lower MAC, HTC or HTT set-up failed");
    return;
  }
  const bool hit = st.range(0) != 0;
  constexpr uint32_t kBatch = 32;
  const htt_host::txf::Mac da = {0x02, 0x0a, 0, 0, 0, (uint8_t)(hit ? 0x21 : 0x22)};
  const htt_host::txf::Mac sa = {0x02, 0x0a, 0, 0, 0, 0x01};
  const Bytes frame = htt_host::txf::eth2(da, sa, htt_host::txf::kIpv4,
                                          htt_host::txf::ipv4(htt_host::txf::kTcp, 0, 5001, 80, 1, 1446));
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
  auto send_batch = [&] {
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
    on_be([head] { HifLayerRecvCallback(kH2tPipe, 0, head, g_htc, 1); });
    complete_batch();
  };
  hold(true);
  send_batch();  // the first frame fills the cache
  const uint32_t done0 = completed(), hits0 = g_wal_tx_de_counters.hits_parse;
  const uint32_t queued0 = g_sta->tx_enq_frames;
  for (auto _ : st) send_batch();
  hold(false);
  const uint64_t msdus = (uint64_t)st.iterations() * kBatch;
  if (completed() - done0 != msdus) st.SkipWithError("not every MSDU completed");
  if ((g_wal_tx_de_counters.hits_parse - hits0 == msdus) != hit)
    st.SkipWithError(hit ? "not every MSDU hit the cache" : "an MSDU hit the cache");
  if ((g_sta->tx_enq_frames - queued0 == msdus) != hit)
    st.SkipWithError(hit ? "not every MSDU was queued" : "an MSDU was queued");
  st.SetItemsProcessed(st.iterations() * kBatch);
}
WLAN_BENCHMARK(Htt_TxIngress)->Arg(1)->Arg(0);

// The whole transmit path per MSDU: batches of 32 messages, each carrying
// the first 64 bytes of a 1,500-byte Ethernet II IPv4 frame to the
// station, whose TID 0 has a block-ack window of 64 (as an agreement sets
// it): HTT's transmit input and the enqueue, then, once the scheduler is
// released, its run on the transmit thread that builds one 32-MPDU A-MPDU
// and posts its command (the MAC model's consumption, behind the ring
// trigger, is not the firmware's). The completions go out after each
// batch; the scheduler is held again before the next.
void Htt_TxMsdu(benchmark::State& st) {
  if (!boot()) {
    st.SkipWithError("lower MAC, HTC or HTT set-up failed");
    return;
  }
  constexpr uint32_t kBatch = 32, kWindow = 64;
  // An HT station that takes 64 KiB A-MPDUs (length exponent 3), sent at
  // HT20 MCS 7 with two streams (rate index 27: 130 Mb/s, 65,000 bytes in
  // the 4 ms aggregation limit): 32 frames of 1,500 bytes fit one A-MPDU.
  g_sta->ampdu_exp = 3;
  // The rate schedule rate control keeps for the station: one 20 MHz entry
  // on two chains, the association's node update done.
  const rc_sched sched0 = g_sta->rc_sched_active;
  const uint32_t rate_word0 = g_sta->rate_word;
  wal_pdev* pdev = g_sta->pdev;
  const uint8_t chains0[2] = {pdev->rc.tx_chainmask[0], pdev->rc.tx_chainmask[1]};
  pdev->rc.tx_chainmask[0] = pdev->rc.tx_chainmask[1] = 0x3;
  g_sta->rate_word |= 1u << 3;
  g_sta->rc_sched_active = {};
  g_sta->rc_sched_active.count = 1;
  g_sta->rc_sched_active.rix[0] = 27;
  g_sta->rc_sched_active.flags[0] = 0x3;
  g_sta->rc_sched_active.probe_rix = 0xff;
  if (tx_send_set_tid_ba_window(g_sta, 0, g_tid->win_start, kWindow, 1, 0) != 0) {
    st.SkipWithError("no block-ack window on the station's TID");
    return;
  }
  const htt_host::txf::Mac da = {0x02, 0x0a, 0, 0, 0, 0x21};
  const htt_host::txf::Mac sa = {0x02, 0x0a, 0, 0, 0, 0x01};
  const Bytes frame = htt_host::txf::eth2(da, sa, htt_host::txf::kIpv4,
                                          htt_host::txf::ipv4(htt_host::txf::kTcp, 0, 5001, 80, 1, 1446));
  std::vector<Bytes> msgs;
  for (uint32_t i = 0; i < kBatch; ++i) {
    htt_host::TxDesc d;
    d.pkt_type = 2;  // Ethernet
    d.msdu_id = (uint16_t)(0x200 + i);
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
  auto send_batch = [&] {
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
    on_be([head] { HifLayerRecvCallback(kH2tPipe, 0, head, g_htc, 1); });
    complete_batch();
  };
  hold(true);
  send_batch();  // the first frame fills the cache
  sim::hw::mac::sched::clear_ppdus(0);
  const uint32_t done0 = completed();
  bool one_ampdu = true;
  for (auto _ : st) {
    send_batch();
    st.PauseTiming();
    const std::vector<sim::hw::mac::sched::Ppdu> air = sim::hw::mac::sched::ppdus(0);

    one_ampdu = one_ampdu && air.size() == 1 && air[0].mpdus.size() == kBatch;
    sim::hw::mac::sched::clear_ppdus(0);
    st.ResumeTiming();
  }
  hold(false);
  const uint64_t msdus = (uint64_t)st.iterations() * kBatch;
  if (completed() - done0 != msdus) st.SkipWithError("not every MSDU completed");
  if (!one_ampdu) st.SkipWithError("a batch did not go out as one 32-MPDU A-MPDU");
  st.SetItemsProcessed(st.iterations() * kBatch);
  (void)tx_send_set_tid_ba_window(g_sta, 0, g_tid->win_start, kWindow, 0, 0);
  g_sta->ampdu_exp = 0;
  g_sta->rc_sched_active = sched0;
  g_sta->rate_word = rate_word0;
  pdev->rc.tx_chainmask[0] = chains0[0];
  pdev->rc.tx_chainmask[1] = chains0[1];
}
WLAN_BENCHMARK(Htt_TxMsdu);
// The receive path per in-order MSDU, from the MAC's status ring to HTT's
// receive indication: per iteration the MAC model receives one A-MPDU of
// 16 QoS data MPDUs (TID 0, consecutive sequence numbers, one 1,500-byte
// MSDU each) from the station into the host's ring, and the receive passes
// on "WLAN BE" take them through data receive (no block-ack agreement: each
// MPDU is the expected one) to HTT, whose indications go to HTC; the sends
// complete after the passes, outside rx_process_recv_status. Ring 2 is
// refilled by a provider of tagged host addresses.
uint64_t g_rx_next_addr = 0x7a7a000040000000ull;
uint16_t g_sta_ast;

bool rx_boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  if (!boot()) return false;
  wal_pdev* pdev = g_table[0];
  static rx_bufs::Keep descs;
  buf_pool_chain c = rx_bufs::make(63, descs);
  bool ok = true;
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_HOST, rx_bufs::provide, &g_rx_next_addr, nullptr);
  on_be([&] {
    wal_rx_ring* local = wal_rx_ring_setup(pdev, WAL_RX_RING_LOCAL, 2112, 27, nullptr, nullptr, 63);
    ok = local != nullptr;
    if (ok) wal_rx_ring_reque_buffers(local, &c);
    static const uint8_t list[] = {0, 9, 0xff};
    ok = ok && wal_rx_ring_setup(pdev, WAL_RX_RING_REMOTE, 2048, 0, list, nullptr, 127);
  });
  sim::clock_advance_us(1);
  if (!ok || !sim::wait_idle() || !wal_rx_hw_ready(pdev->rx_ctxt)) return false;
  g_sta_ast = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kStaAddr);
  if (!g_sta->data_rx) return false;  // the peer's receive state from its creation event
  state = 1;
  return true;
}

void Htt_RxMsdu(benchmark::State& st) {
  if (!rx_boot()) {
    st.SkipWithError("receive path not started");
    return;
  }
  constexpr uint32_t kBatch = 16, kFrame = 1500;
  wal_pdev* pdev = g_table[0];
  static uint8_t frame[kFrame];
  static const uint8_t head[] = {0x88, 0x01, 0x00, 0x00,                  // QoS data to the DS
                                 0x02, 0x0a, 0x00, 0x00, 0x00, 0x01,      // address 1: the access point
                                 0x02, 0x0a, 0x00, 0x00, 0x00, 0x21,      // address 2: the station
                                 0x02, 0x00, 0x00, 0x00, 0x0b, 0x02,      // address 3: the destination
                                 0x00, 0x00, 0x00, 0x00,                  // sequence, QoS control
                                 0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00,  // LLC/SNAP, IPv4
                                 0x45, 0x00, 0x05, 0xb4, 0, 0, 0, 0, 64, 17};     // IPv4, UDP
  memcpy(frame, head, sizeof head);
  sim::hw::mac::RxMsdu m;
  m.ring = 2;
  m.tid = 0;
  m.peer_idx = g_sta_ast;
  m.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_DIRECTED;
  m.sig[5] = 12u << 24 | 100u << 5;  // a VHT PPDU start
  m.sig[6] = 2 | 1u << 10;
  m.sig[7] = 9u << 4;
  sim::hw::mac::RxMsdu later = m;
  later.attn = WAL_RX_ATTN_DIRECTED;
  uint32_t seq = 1;
  const uint32_t returned0 = pdev->rx_counters.remote_returned;
  const uint64_t sends0 = g_hif.sends;
  for (auto _ : st) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      sim::hw::mac::RxMsdu r = i == 0 ? m : later;
      r.seq = seq;
      frame[22] = (uint8_t)(seq << 4);
      frame[23] = (uint8_t)(seq >> 4);
      seq = (seq + 1) & 0xfff;
      if (!sim::hw::mac::rx_receive(0, r, frame, kFrame)) st.SkipWithError("the ring refused an MSDU");
    }
    on_be([pdev] {
      while (rx_process_recv_status(pdev)) {
      }
    });
    complete_sends();
  }
  if (pdev->rx_counters.remote_returned != returned0) st.SkipWithError("an MSDU went back instead of to the host");
  if (g_hif.sends == sends0) st.SkipWithError("no receive indication was sent");
}
WLAN_BENCHMARK(Htt_RxMsdu);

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

// Baseline of the completion: the copy of 32 host completion records of
// 8 bytes (two host words each).
void Memcpy_ComplRecords(benchmark::State& st) {
  static uint8_t src[32 * 8], dst[32 * 8];
  for (auto _ : st) {
    memcpy(dst, src, sizeof dst);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
}
WLAN_BENCHMARK(Memcpy_ComplRecords);

}  // namespace

BENCHMARK_MAIN();
