// Receive status records to the MPDU handler: per iteration the MAC model
// receives one VHT A-MPDU of 16 QoS data MPDUs (one 1,500-byte LLC/SNAP
// IPv4 MSDU each) from an associated peer into the local ring, and one pass
// of rx_process_recv_status on "WLAN BE" takes them, hands them to an MPDU
// handler and gives their status buffers back; the handler takes the
// buffers, which the benchmark posts back to the ring after the pass. Beside
// it the copy of 1,500 bytes as a baseline.
//
// Reorder: data receive of a peer with a 64-frame block-ack window on TID
// 0 gets, per iteration, one pass of 15 MPDUs that arrive ahead of the
// window's start (each stored) and then the missing first one, whose pass
// releases all 16 in order to the host delivery (a callback that takes
// every MSDU).
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_allocram.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "core/sim_mem.h"
#include "tests/support/rx_bufs.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/datarx/data_rx_module.h"

namespace {

constexpr uint32_t kBatch = 16, kLocalBufs = 63, kFrame = 1500;
wal_pdev* g_pdev;
wal_peer g_peer;
wal_vdev g_vdev;
alignas(8) uint8_t g_peer_stats[WAL_PEER_STATS_BLOCK_BYTES];
uint16_t g_peer_idx;
std::vector<std::unique_ptr<wlan_buf_desc>> g_descs;
uint64_t g_mpdus, g_wrong;

// The handler takes the buffers of every MSDU (as data receive would hand
// them on); the benchmark posts them back to the ring after the pass.
buf_pool_chain g_taken;
void on_mpdus(void*, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t) {
  // Every MPDU must arrive whole, from the resolved peer.
  if (pdev->rx_ctxt->peer != &g_peer) ++g_wrong;
  for (wal_rx_msdu* f = first; f && f != end; f = f->chain_end) {
    ++g_mpdus;
    if (f->flags & WAL_RX_MSDU_F2_DISCARDED) ++g_wrong;
    for (wal_rx_msdu* m = f; m && m != f->chain_end; m = m->next) {
      for (wlan_buf_desc* d = m->buf_head; d; d = d->next) {
        d->link = nullptr;
        if (g_taken.tail)
          g_taken.tail->link = d;
        else
          g_taken.head = d;
        g_taken.tail = d;
        ++g_taken.count;
      }
      m->buf_head = m->buf_tail = nullptr;
      m->bufs_held = 0;
    }
  }
}

// The host ring's buffer addresses: tagged ones the firmware only passes on.
uint64_t g_next_remote = 0x7a7a000040000000ull;

bool boot() {
  if (!wal_boot::os({.tag = "bench", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    return false;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), own, true, 1, {5180, 0});
  if (!table) return false;
  g_pdev = table[0];
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_HOST, rx_bufs::provide, &g_next_remote, nullptr);
  // The transmitter: an address-search entry the MAC names in each record.
  static const uint8_t peer_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};
  g_peer.vdev = &g_vdev;
  g_peer.stats = g_peer_stats;  // the receive passes keep its statistics
  auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
  wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &g_peer);
  if (!key) return false;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] { zn_wal_ast_alloc(g_pdev, peer_mac, key, &g_peer_idx, 0, 0, 0, 0, 0); });
  buf_pool_chain c = rx_bufs::make(kLocalBufs, g_descs);
  bool ok = true;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
    wal_rx_ring* local = wal_rx_ring_setup(g_pdev, WAL_RX_RING_LOCAL, 2112, 27, nullptr, nullptr, kLocalBufs);
    ok = local != nullptr;
    if (ok) wal_rx_ring_reque_buffers(local, &c);
    static const uint8_t list[] = {0, 9, 0xff};  // the ring keeps it
    ok = ok && wal_rx_ring_setup(g_pdev, WAL_RX_RING_REMOTE, 2048, 0, list, nullptr, 127);
  });
  sim::clock_advance_us(1);
  if (!ok || !sim::wait_idle() || !wal_rx_hw_ready(g_pdev->rx_ctxt)) return false;
  wal_rx_set_mpdu_handler(on_mpdus, nullptr);
  return true;
}

void Rx_Mpdu(benchmark::State& st) {
  static const bool booted = boot();
  if (!booted) {
    st.SkipWithError("receive side not started");
    return;
  }
  // A QoS data frame to the DS: header, QoS control (TID 0), LLC/SNAP, IPv4.
  static uint8_t frame[kFrame];
  static const uint8_t head[] = {0x88, 0x01, 0x00, 0x00,                  // frame control, duration
                                 0x02, 0x03, 0x7f, 0x01, 0x02, 0x03,      // address 1: the BSS
                                 0x02, 0x00, 0x00, 0x00, 0x0a, 0x01,      // address 2: the peer
                                 0x02, 0x00, 0x00, 0x00, 0x0b, 0x02,      // address 3: the destination
                                 0x10, 0x00, 0x00, 0x00,                  // sequence, QoS control
                                 0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00,  // LLC/SNAP, IPv4
                                 0x45, 0x00, 0x05, 0xb4, 0, 0, 0, 0, 64, 17};     // IPv4, UDP
  memcpy(frame, head, sizeof head);
  sim::hw::mac::RxMsdu m;
  m.tid = 0;
  m.peer_idx = g_peer_idx;
  m.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_DIRECTED;
  m.sig[5] = 12u << 24 | 100u << 5;  // a VHT PPDU start
  m.sig[6] = 2 | 1u << 10;
  m.sig[7] = 9u << 4;
  sim::hw::mac::RxMsdu later = m;  // the A-MPDU's further MPDUs
  later.attn = WAL_RX_ATTN_DIRECTED;
  const uint64_t before = g_mpdus;
  uint64_t rounds = 0;
  for (auto _ : st) {
    for (uint32_t i = 0; i < kBatch; ++i)
      if (!sim::hw::mac::rx_receive(0, i == 0 ? m : later, frame, kFrame))
        st.SkipWithError("the ring refused an MSDU");
    wal_boot::run_and_wait(WLAN_THREAD_BE, [] {
      while (rx_process_recv_status(g_pdev)) {
      }
      wal_rx_ring_reque_buffers(&g_pdev->rx_ctxt->rings[WAL_RX_RING_LOCAL], &g_taken);
      g_taken = {nullptr, nullptr, 0};
    });
    ++rounds;
  }
  if (g_mpdus - before != rounds * kBatch) st.SkipWithError("an MPDU did not reach the handler");
  if (g_wrong) st.SkipWithError("an MPDU arrived discarded or without its peer");
}
WLAN_BENCHMARK(Rx_Mpdu);

// ---- reorder --------------------------------------------------------------------

uint64_t g_reorder_delivered;
// The host end: takes every MSDU of the list (as HTT would indicate them).
void reorder_deliver(uint32_t, uint16_t, uint8_t, uint8_t, wal_rx_msdu* list, uint32_t count, wal_rx_msdu**,
                     uint32_t) {
  uint32_t left = count;
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left) {
    if ((m->flags & WAL_RX_MSDU_DROP_BITS) || m->paddr_lo == WAL_RX_POISON) continue;
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
    ++g_reorder_delivered;
  }
}

// One pass's records as the receive loop hands them over: status buffers of
// QoS data from the peer, one MSDU per MPDU, host-ring addresses.
struct ReorderPass {
  std::vector<wal_rx_msdu> recs;
  std::vector<std::array<uint8_t, WAL_RX_STATUS_BUF_BYTES>> bufs;
  void build(uint32_t n) {
    recs.assign(n + 1, wal_rx_msdu{});
    bufs.assign(n + 1, {});
    for (uint32_t i = 0; i <= n; ++i) {
      uint8_t* st = bufs[i].data();
      st[0] = 0;
      st[292] = 0x88;  // QoS data, unprotected
      const uint8_t ta[6] = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x02};
      memcpy(st + 302, ta, 6);
      recs[i].status_buf = st;
      recs[i].rx_desc = st;
      recs[i].chain_end = &recs[i + 1 <= n ? i + 1 : n];
      recs[i].next = i < n ? &recs[i + 1] : nullptr;
    }
  }
  // Sequence numbers `sn` + k for the n MPDUs.
  void fill(uint32_t sn) {
    const uint32_t n = (uint32_t)recs.size() - 1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t seq = (sn + i) & 0xfff;
      const uint32_t w3 = seq << 16;
      memcpy(bufs[i].data() + 12, &w3, 4);
      recs[i].status = 100u << WAL_RX_MSDU_LEN_SHIFT;
      recs[i].flags = 0;
      recs[i].paddr_lo = 0x10000000u | seq << 4;
      recs[i].paddr_hi = 0x7a;
    }
  }
};

wal_peer g_rpeer;
wal_vdev g_rvdev;
data_rx_peer* g_rp;

bool reorder_boot() {
  static int state = 0;
  if (state) return state > 0;
  state = -1;
  if (!boot()) return false;
  data_rx_block* block = nullptr;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
    if (!data_rx_get_block()) data_rx_module_init();
    data_rx_register_deliver_cb(reorder_deliver);
    block = data_rx_get_block();
    if (block) g_rp = data_rx_peer_alloc(block);
  });
  if (!block || !g_rp) return false;
  g_rvdev.vdev_id = 1;
  g_rvdev.pdev = g_pdev;
  g_rpeer.vdev = &g_rvdev;
  g_rpeer.pdev = g_pdev;
  g_rpeer.addr_flags = WAL_PEER_ADDR_AUTHORIZED;
  g_rpeer.data_rx = g_rp;
  g_rp->vdev = &g_rvdev;
  g_rp->peer = &g_rpeer;
  g_rp->word0 = 7;
  g_rp->win_size[0] = 64;
  g_rp->win_start[0] = 0;
  state = 1;
  return true;
}

void Rx_Reorder(benchmark::State& st) {
  if (!reorder_boot()) {
    st.SkipWithError("data receive not started");
    return;
  }
  constexpr uint32_t kHeld = 15;
  static ReorderPass ahead, gap;
  ahead.build(kHeld);
  gap.build(1);
  data_rx_block* block = data_rx_get_block();
  // The window's start is the last sequence number released: the next
  // one expected follows it.
  uint32_t sn = (g_rp->win_start[0] + 1) & 0xfff;
  const uint64_t before = g_reorder_delivered;
  uint64_t rounds = 0;
  for (auto _ : st) {
    ahead.fill(sn + 1);
    gap.fill(sn);
    wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
      data_rx(block, &g_rpeer, &g_rvdev, 0, kHeld, kHeld, 0, &ahead.recs[0], 0, &ahead.recs[kHeld], nullptr);
      data_rx(block, &g_rpeer, &g_rvdev, 0, 1, 1, 0, &gap.recs[0], 0, &gap.recs[1], nullptr);
    });
    sn = (sn + kHeld + 1) & 0xfff;
    ++rounds;
  }
  if (g_reorder_delivered - before != rounds * (kHeld + 1)) st.SkipWithError("an MSDU did not reach the host in turn");
}
WLAN_BENCHMARK(Rx_Reorder);

void Rx_Memcpy1500(benchmark::State& st) {
  static uint8_t src[kFrame], dst[kFrame];
  for (auto _ : st) {
    memcpy(dst, src, sizeof dst);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
}
WLAN_BENCHMARK(Rx_Memcpy1500);

// ---- receive offload -------------------------------------------------------------------------
// One remote-ring frame of 1,500 bytes per iteration that the offload
// manager wants to see: queued, copied from host memory (a synchronous
// copy standing in for the copy engine) and decided (consumed), its host
// buffer going into the buffer-return record, which the benchmark empties
// after each frame (outside the counted function).
sim::MemBlock g_offload_host;
int offload_copy(uint64_t dst, uint64_t src, uint32_t len, uint32_t, rx_offload_copy_cmpl* rec) {
  static uint64_t dst_phys;
  static uintptr_t dst_virt;
  if (dst != dst_phys) {
    dst_phys = dst;
    dst_virt = sim::mem_phys_to_virt(dst);
  }
  if (!dst_virt || src < g_offload_host.phys || src + len > g_offload_host.phys + g_offload_host.size) return -1;
  memcpy(reinterpret_cast<void*>(dst_virt), reinterpret_cast<const void*>(g_offload_host.virt + (src - g_offload_host.phys)),
         len);
  rec->fn(rec->arg, 0, rec);
  return 0;
}
uint32_t offload_status(uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*) { return 3; }
uint64_t g_offload_consumed;
uint32_t offload_data(uint32_t, uint32_t, uint32_t, const uint8_t* frame, uint32_t len, uint32_t*) {
  if (len == kFrame && frame[0] == 0x88) ++g_offload_consumed;
  return 2;
}

bool boot_offload() {
  if (!boot()) return false;
  g_offload_host = sim::mem_block("bench.offload.host", 4096);
  uint8_t* f = reinterpret_cast<uint8_t*>(g_offload_host.virt) + 4 * g_pdev->rx_ctxt->rings[WAL_RX_RING_REMOTE].comp_offsets[9];
  f[0] = 0x88;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [] {
    data_rx_module_init();
    wal_rx_set_mpdu_handler(on_mpdus, nullptr);  // the MPDU benchmark's handler stays
    rx_offload_register_hifcpy(offload_copy);
    rx_offload_module_init(offload_data, offload_status);
  });
  return g_rx_offload_ctxt && g_rx_offload_ctxt->data_handler == offload_data;
}

void Rx_Offload(benchmark::State& st) {
  static const bool booted = boot_offload();
  if (!booted) {
    st.SkipWithError("receive offload not started");
    return;
  }
  uint8_t rec[RX_OFFLOAD_REC_BYTES] = {};
  const uint32_t words[7] = {0, (uint32_t)g_offload_host.phys, (uint32_t)(g_offload_host.phys >> 32), kFrame << 12,
                             3u << 16, 0, 0};
  const uint32_t status[2] = {0, 1u << 18};
  const uint64_t before = g_offload_consumed;
  uint64_t rounds = 0, returned = 0;
  for (auto _ : st) {
    wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
      uint64_t back[4];
      uint32_t n = 0;
      memcpy(rec, words, sizeof rec);
      offloadif_remote_data_handler(rec, status);
      returned += rx_offload_refill_req(g_rx_offload_ctxt->refill, back, 4, &n, nullptr);
    });
    ++rounds;
  }
  if (g_offload_consumed - before != rounds || returned != rounds) st.SkipWithError("a frame was not consumed");
}
WLAN_BENCHMARK(Rx_Offload);

}  // namespace

BENCHMARK_MAIN();
