// Fuzz target of data receive behind the receive loop: MPDUs of one peer
// from the air, received by the MAC model into the host's ring, walked by
// the receive loop and handed to data receive (window decision, PN check,
// reorder), with block-ack requests, key installations, window set-ups and
// time-outs between them. Sequence numbers, PNs, key indices, TIDs and the
// attention bits are the input's. No input may end in an assert or a
// sanitizer finding; after a peer flush nothing may stay held and every
// hold record must be back in its pool or on the refill list.
//
// Input: bytes 0-3 window sizes of TIDs 0-3 (0: no block ack), byte 4 the
// pairwise cipher (low 4 bits, 11-15 refused), then per MPDU (at most 64):
//   byte 0      bit 0 group-addressed, bit 1 encrypted, bit 2 run the loop
//               before it, bit 3 a block-ack request follows (TID byte,
//               u16 SSN), bit 4 advance the clock 50 ms, bit 5 a group key
//               follows (cipher byte, key index byte), bit 6 a further
//               attention word follows
//   byte 1      TID (low 4 bits)
//   bytes 2-3   sequence number (low 12 bits)
//   bytes 4-9   PN (48 bits), byte 10 the key index
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/rx_bufs.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"

namespace {

constexpr uint32_t kLocalBufs = 15, kMaxMpdus = 64, kPassCap = 10000;
const uint8_t kPeerMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
wal_pdev* g_pdev;
wal_rx_ctxt* g_rx;
data_rx_block* g_block;
data_rx_peer* g_rp;
wal_peer g_peer;
wal_vdev g_vdev;
uint16_t g_ast;
std::vector<std::unique_ptr<wlan_buf_desc>> g_descs;
uint64_t g_next_remote = 0x7a7a000040000000ull;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_data_rx: %s\n", what);
  std::abort();
}

// The host side takes everything it is handed.
void host_deliver(uint32_t, uint16_t, uint8_t, uint8_t, wal_rx_msdu* list, uint32_t count, wal_rx_msdu**, uint32_t) {
  uint32_t left = count;
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left)
    if (!(m->flags & WAL_RX_MSDU_DROP_BITS)) m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
}

void on_be(std::function<void()> body) { wal_boot::run_and_wait(WLAN_THREAD_BE, std::move(body)); }

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    fail("boot");
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  for (uint32_t& t : cfg.rx_reorder_timeout) t = 100;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  wal_pdev** table = wal_boot::attach(cfg, own, true, 1, {5180, 0});
  if (!table) fail("attach");
  g_pdev = table[0];
  g_rx = g_pdev->rx_ctxt;
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_HOST, rx_bufs::provide, &g_next_remote, nullptr);
  buf_pool_chain c = rx_bufs::make(8, g_descs);
  on_be([&] {
    wal_rx_ring* local = wal_rx_ring_setup(g_pdev, WAL_RX_RING_LOCAL, 2112, 27, nullptr, nullptr, kLocalBufs);
    if (!local) fail("local ring");
    wal_rx_ring_reque_buffers(local, &c);
    static const uint8_t list[] = {0, 9, 0xff};
    if (!wal_rx_ring_setup(g_pdev, WAL_RX_RING_REMOTE, 2048, 0, list, nullptr, 127)) fail("remote ring");
    data_rx_module_init();
    data_rx_register_deliver_cb(host_deliver);
  });
  sim::clock_advance_us(1);
  if (!sim::wait_idle() || !wal_rx_hw_ready(g_rx)) fail("receive not started");
  g_block = data_rx_get_block();
  // The upper MAC's answer to a frame of an unknown station (the device
  // layer registers it at its start): taken and dropped here.
  wlan_thread_msg_handler_register_var_len_buf(DATA_RX_UNKNOWN_STA_MSG, [](void*, void*, uint16_t) {});
  // One authorised peer with receive state and its address-search entry.
  g_vdev.vdev_id = 1;
  g_vdev.pdev = g_pdev;
  g_peer.vdev = &g_vdev;
  g_peer.pdev = g_pdev;
  g_peer.addr_flags = WAL_PEER_ADDR_AUTHORIZED;
  auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
  wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &g_peer);
  uint32_t st = 1;
  on_be([&] {
    st = wal_ast_add_peer_entry(g_pdev, kPeerMac, key, &g_ast, 0, 0, 0);
    g_rp = data_rx_peer_alloc(g_block);
  });
  if (st || !g_rp) fail("peer");
  g_rp->vdev = &g_vdev;
  g_rp->peer = &g_peer;
  g_rp->word0 = 7;
  g_peer.data_rx = g_rp;
}

void drain() {
  on_be([] {
    uint32_t n = 0;
    while (rx_process_recv_status(g_pdev))
      if (++n > kPassCap) fail("the loop never ends");
  });
  fuzz_fatal_check("fuzz_data_rx");
}

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t off = 0;
  bool more() const { return off < n; }
  uint8_t u8() { return off < n ? p[off++] : 0; }
  uint16_t u16() { return (uint16_t)(u8() | u8() << 8); }
  uint32_t u32() { return (uint32_t)u16() | (uint32_t)u16() << 16; }
};

void peer_event(uint32_t bit, const void* payload, uint32_t len) {
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {bit};
  std::memcpy(&rec[1], payload, len);
  on_be([&] { data_rx_peer_event_sec_ind(&g_peer, rec); });
}

void receive(const sim::hw::mac::RxMsdu& m, const uint8_t* f, uint32_t len) {
  if (sim::hw::mac::rx_receive(0, m, f, len)) return;
  drain();
  (void)sim::hw::mac::rx_receive(0, m, f, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_data_rx", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  Reader r{data, size};
  for (uint32_t tid = 0; tid < 4; ++tid) {
    const data_rx_window_event w{1, 0, (uint8_t)tid, r.u8()};
    peer_event(DATA_RX_PEER_EV_WINDOW, &w, sizeof w);
  }
  data_rx_key_event k{};
  k.cipher = r.u8() & 0xf;
  peer_event(DATA_RX_PEER_EV_KEY, &k, sizeof k);
  uint8_t frame[64] = {0x88, 0x40};
  std::memcpy(frame + 10, kPeerMac, 6);
  for (uint32_t i = 0; i < kMaxMpdus && r.more(); ++i) {
    const uint8_t ctl = r.u8();
    if (ctl & 0x04) drain();
    if (ctl & 0x08) {
      const uint8_t tid = r.u8();
      data_rx_bar_msg b{&g_peer, r.u16(), tid};
      on_be([&] { data_rx_reorder_bar_msg_handler(nullptr, &b, sizeof b); });
    }
    if (ctl & 0x10) {
      sim::clock_advance_us(50000);
      if (!sim::wait_idle()) fail("not idle");
    }
    if (ctl & 0x20) {
      data_rx_key_event g{};
      g.cipher = r.u8();
      g.group = 1;
      g.key_index = r.u8();
      peer_event(DATA_RX_PEER_EV_KEY, &g, sizeof g);
    }
    sim::hw::mac::RxMsdu m;
    m.ring = 2;
    m.peer_idx = g_ast;
    m.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_LAST_MPDU | WAL_RX_ATTN_DIRECTED | ((ctl & 1) ? WAL_RX_ATTN_MCAST : 0);
    m.encrypted = ctl & 2;
    m.tid = r.u8() & 0xf;
    m.seq = r.u16() & 0xfff;
    uint64_t pn = 0;
    for (uint32_t b = 0; b < 6; ++b) pn |= (uint64_t)r.u8() << (8 * b);
    m.pn = pn;
    m.key_idx = r.u8();
    if (ctl & 0x40) m.attn |= r.u32() & ~(1u << 31);
    receive(m, frame, sizeof frame);
  }
  drain();
  // A flush of the peer leaves nothing held; every hold record is back.
  on_be([] { data_rx_peer_flush(g_block, &g_peer, DATA_RX_REL_PEER); });
  fuzz_fatal_check("fuzz_data_rx");
  if (g_rp->reorder_elems) fail("frames left held");
  const uint32_t* s = g_wal_soc->rx_reorder_stats;
  if (s[DRX_SOC_ELEM_ALLOC] != s[DRX_SOC_ELEM_FREE] || s[DRX_SOC_MPDU_ALLOC] != s[DRX_SOC_MPDU_FREE]) fail("records lost");
  uint32_t refill = 0;
  for (data_rx_reorder_msdu* m = g_block->refill_head; m; m = m->next) ++refill;
  if (s[DRX_SOC_MSDU_ALLOC] != s[DRX_SOC_MSDU_FREE] + refill) fail("MSDU hold records lost");
  return 0;
}
