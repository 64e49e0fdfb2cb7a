// Fuzz target of the receive status processing loop: MSDUs from the air,
// received by the MAC model into the status ring and the local or remote
// ring, then walked by rx_process_recv_status on "WLAN BE" until it has
// nothing more to do. What the MAC derives from the air is the input's:
// attention bits (errors, multicast, frame kinds, pass end), the MSDU marks,
// TID, cipher, peer index, the PPDU-start signal words, PPDU error words,
// MSDU lengths; the ring bookkeeping (ring selection, status buffers,
// buffer addresses, indices, buffer counts) is as the model writes it.
// After each input one good MPDU closes whatever was left open, and the
// rings are drained: no input may end in an assert or a sanitizer finding,
// and every local and remote buffer must be back in its ring. The
// transmitter of address-search entry `g_ap_idx` is the BSS peer of an up
// station vdev that follows the TIM: its beacons (BSSID 02:03:7f:00:00:01)
// reach the vdev's beacon handler.
//
// Input, per MSDU (at most 64):
//   byte 0      bit 0 remote ring, bit 1 first MSDU, bit 2 last MSDU,
//               bit 3 a byte follows (unused), bit 4 a 16-bit MSDU
//               length follows, bit 5 nine signal words follow, bit 6 the
//               two PPDU error words and word 72 follow, bit 7 run the loop
//               before this MSDU
//   bytes 1-4   attention (the done bit is the model's)
//   byte 5      TID (bits 0-3), cipher (bits 4-7)
//   bytes 6-7   peer index (bits 0-10), encrypted (bit 15)
//   bytes 8-9   frame length (at most 3000)
//   then the optional fields in the order above, then the frame bytes
//   (missing bytes read 0)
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
#include "os/cmnos_allocram.h"
#include "os/wlan_bits.h"
#include "tests/support/wal_boot.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "tests/support/rx_bufs.h"

namespace {

constexpr uint32_t kLocalBufs = 63, kMaxMsdus = 64, kMaxFrame = 3000, kPassCap = 10000;
wal_pdev* g_pdev;
wal_rx_ctxt* g_rx;
int32_t g_local_free, g_remote_free;
std::vector<std::unique_ptr<wlan_buf_desc>> g_descs;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_rx_status: %s\n", what);
  std::abort();
}

// The MPDU handler: every buffer of the pass goes back to its ring.
void on_mpdus(void*, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category) {
  if (category > WAL_RX_CAT_MCAST) fail("category out of range");
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  for (wal_rx_msdu* f = first; f && f != end; f = f->chain_end)
    for (wal_rx_msdu* m = f; m && m != f->chain_end; m = m->next)
      for (wlan_buf_desc* d = m->buf_head; d; d = d->next)
        if (d->data < d->block || d->length > 2112) fail("buffer outside its block");
  rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_LOCAL], first, end);
  rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_REMOTE], first, end);
}

// Remote-ring buffers: tagged addresses the firmware only passes on.
// The host ring's buffer addresses: tagged ones the firmware only passes on.
uint64_t g_next_remote = 0x7a7a000040000000ull;

// The station vdev and its BSS peer (the access point).
wal_peer g_ap;
wal_vdev g_sta;
uint16_t g_ap_idx;
void on_bcn_tim(void*, void*, uint16_t len) {
  if (len != sizeof(wal_rx_bcn_msg)) fail("beacon message of another size");
}

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    fail("boot");
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), own, true, 1, {5180, 0});
  if (!table) fail("attach");
  g_pdev = table[0];
  g_rx = g_pdev->rx_ctxt;
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_HOST, rx_bufs::provide, &g_next_remote, nullptr);
  buf_pool_chain c = rx_bufs::make(kLocalBufs, g_descs);
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
    wal_rx_ring* local = wal_rx_ring_setup(g_pdev, WAL_RX_RING_LOCAL, 2112, 27, nullptr, nullptr, kLocalBufs);
    if (!local) fail("local ring");
    wal_rx_ring_reque_buffers(local, &c);
    static const uint8_t list[] = {0, 9, 0xff};  // the ring keeps it
    if (!wal_rx_ring_setup(g_pdev, WAL_RX_RING_REMOTE, 2048, 0, list, nullptr, 63)) fail("remote ring");
  });
  sim::clock_advance_us(1);  // the remote ring's first refill
  if (!sim::wait_idle() || !wal_rx_hw_ready(g_rx)) fail("receive not started");
  wal_rx_set_mpdu_handler(on_mpdus, nullptr);
  static const uint8_t bssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01};
  memcpy(g_ap.mac_addr, bssid, 6);
  g_ap.vdev = &g_sta;
  g_sta.pdev = g_pdev;
  g_sta.type = WAL_VDEV_TYPE_STA;
  g_sta.flags = WAL_VDEV_F_UP;
  g_sta.tsf_id = 0;
  g_sta.bss_peer = &g_ap;
  g_sta.bcn_tim_track = 1;
  // Message 59 is software DTIM's once the pdev is attached: the target takes it over.
  wlan_thread_msg_handler_register_var_len_buf(59, nullptr);
  wlan_thread_msg_handler_register_var_len_buf(59, on_bcn_tim);
  auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
  wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &g_ap);
  if (!key) fail("peer key");
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] { zn_wal_ast_alloc(g_pdev, bssid, key, &g_ap_idx, 0, 0, 0, 0, 0); });
  g_local_free = g_rx->rings[WAL_RX_RING_LOCAL].free;
  g_remote_free = g_rx->rings[WAL_RX_RING_REMOTE].free;
}

void drain() {
  wal_boot::run_and_wait(WLAN_THREAD_BE, [] {
    uint32_t n = 0;
    while (rx_process_recv_status(g_pdev))
      if (++n > kPassCap) fail("the loop never ends");
  });
  fuzz_fatal_check("fuzz_rx_status");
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

void receive(const sim::hw::mac::RxMsdu& m, const uint8_t* f, uint32_t len) {
  if (sim::hw::mac::rx_receive(0, m, f, len)) return;
  drain();  // a full ring: let the firmware give buffers back first
  (void)sim::hw::mac::rx_receive(0, m, f, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_rx_status", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  Reader r{data, size};
  static uint8_t frame[kMaxFrame];
  for (uint32_t i = 0; i < kMaxMsdus && r.more(); ++i) {
    const uint8_t ctl = r.u8();
    if (ctl & 0x80) drain();
    sim::hw::mac::RxMsdu m;
    m.ring = (ctl & 1) ? 2 : 1;
    m.first_msdu = ctl & 2;
    m.last_msdu = ctl & 4;
    m.attn = r.u32() & ~(1u << 31);
    const uint8_t tc = r.u8();
    m.tid = tc & 0xf;
    m.cipher = tc >> 4;
    const uint16_t pi = r.u16();
    m.peer_idx = pi & 0x7ff;
    m.encrypted = pi & 0x8000;
    uint32_t len = r.u16();
    if (len > kMaxFrame) len = kMaxFrame;
    // A buffer count is the MAC's own DMA bookkeeping: one other than the
    // buffers it filled would desynchronise the ring for good (the loop
    // bounds such counts, it cannot repair the ring). The byte stays in the
    // format; the count is the model's.
    if (ctl & 0x08) (void)r.u8();
    if (ctl & 0x10) m.len_override = r.u16();
    if (ctl & 0x20)
      for (uint32_t& w : m.sig) w = r.u32();
    if (ctl & 0x40) {
      m.ppdu_err[0] = r.u32();
      m.ppdu_err[1] = r.u32();
      m.w72 = r.u32();
    }
    for (uint32_t b = 0; b < len; ++b) frame[b] = r.u8();
    receive(m, frame, len);
  }
  // One good MPDU closes what was left open; then every buffer must be back.
  sim::hw::mac::RxMsdu good;
  good.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_LAST_MPDU | WAL_RX_ATTN_DIRECTED;
  std::memset(frame, 0, 64);
  receive(good, frame, 64);
  drain();
  if (g_rx->mpdu_first || g_rx->orphan_first || g_rx->mpdu_head) {
    std::fprintf(stderr, "open %u local bufs %u remote records %u local free %d, model overflows %llu\n",
                 g_rx->open_records, g_rx->local_bufs, g_rx->remote_records, g_rx->rings[WAL_RX_RING_LOCAL].free,
                 (unsigned long long)sim::hw::mac::rx_recv_stats(0).overflows);
    for (uint32_t ring = 0; ring < 3; ++ring)
      std::fprintf(stderr, "ring %u hw %u fw %u entry at hw %llx fw free %d read %u\n", ring,
                   sim::hw::mac::hw_index(0, ring), sim::hw::mac::fw_index(0, ring),
                   (unsigned long long)sim::hw::mac::ring_entry(0, ring, sim::hw::mac::hw_index(0, ring)),
                   g_rx->rings[ring].free, g_rx->rings[ring].read_index);
    fail("an MPDU left open");
  }
  if (g_rx->rings[WAL_RX_RING_LOCAL].free != g_local_free) fail("local buffers lost");
  if (g_rx->rings[WAL_RX_RING_REMOTE].free != g_remote_free) fail("remote buffers lost");
  return 0;
}
