// Fuzz target of the receive offload behind the host interface's remote
// delivery: any 28-byte delivery records with any status words, decided by
// an offload manager whose decisions are the input's, copied by a
// host-memory copy that completes at once, later or refuses, with refill
// requests of the remote ring between them. No input may end in an assert
// or a sanitizer finding; once every copy completed nothing may stay queued
// or in flight, and every host buffer handed to the offload comes back
// either through the host delivery or through the buffer-return record.
//
// Input, per frame (at most 96):
//   bytes 0-27  the delivery record (words 1-2 the host buffer, any)
//   bytes 28-35 status words 0 and 1
//   byte 36     bits 0-1 the status decision (0, 1, 3, 3), bits 2-3 the data
//               decision, bit 4 the data code, bits 5-6 the copy (0 at once,
//               1 later, 2 refused, 3 at once), bit 7 complete every later
//               copy after this frame
//   byte 37     a refill request for this many addresses (0: none)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "tests/support/rx_bufs.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

namespace {

constexpr uint32_t kMaxFrames = 96, kFrameBytes = 38, kHostBytes = 0x4000;
wal_pdev* g_pdev;
sim::MemBlock g_host;
std::vector<std::unique_ptr<wlan_buf_desc>> g_descs;
uint64_t g_next_remote = 0x7a7a000040000000ull;
std::deque<rx_offload_copy_cmpl*> g_pending;
uint32_t g_copy_mode, g_status_dec, g_data_dec, g_code;
uint64_t g_delivered, g_returned;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_rx_offload: %s\n", what);
  std::abort();
}

void on_be(std::function<void()> body) { wal_boot::run_and_wait(WLAN_THREAD_BE, std::move(body)); }

void host_deliver(uint32_t, uint16_t, uint8_t, uint8_t, wal_rx_msdu* list, uint32_t count, wal_rx_msdu**, uint32_t) {
  for (uint32_t i = 0; i < count && list; ++i, list = list->next) {
    list->paddr_lo = list->paddr_hi = WAL_RX_POISON;
    ++g_delivered;
  }
}

// Any source address: folded into the host block so that the copy reads memory.
int copy(uint64_t dst, uint64_t src, uint32_t len, uint32_t, rx_offload_copy_cmpl* rec) {
  if (g_copy_mode == 2) return -1;
  const uintptr_t d = sim::mem_phys_to_virt(dst);
  if (!d || len > kHostBytes) fail("copy destination or length out of range");
  std::memcpy(reinterpret_cast<void*>(d), reinterpret_cast<const void*>(g_host.virt + src % (kHostBytes - len + 1)),
              len);
  if (g_copy_mode == 1)
    g_pending.push_back(rec);
  else
    rec->fn(rec->arg, 0, rec);
  return 0;
}
uint32_t status_cls(uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*) {
  // 2 is no status decision: the receive offload lets the frame go on.
  static constexpr uint32_t kDec[4] = {0, 1, 2, 3};
  return kDec[g_status_dec & 3];
}
uint32_t data_cls(uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t* code) {
  *code = g_code;
  return g_data_dec & 3;
}

void complete_all() {
  while (!g_pending.empty()) {
    rx_offload_copy_cmpl* rec = g_pending.front();
    g_pending.pop_front();
    on_be([&] { rec->fn(rec->arg, 0, rec); });
  }
}

void take_back(uint32_t max) {
  std::vector<uint64_t> out(max ? max : 1);
  uint32_t n = 0;
  on_be([&] { rx_offload_refill_req(g_rx_offload_ctxt->refill, out.data(), max, &n, nullptr); });
  if (n > max) fail("refill gave more than asked");
  g_returned += n;
}

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    fail("boot");
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), own, true, 1, {5180, 0});
  if (!table) fail("attach");
  g_pdev = table[0];
  g_host = sim::mem_block("fuzz.offload.host", kHostBytes);
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_HOST, rx_bufs::provide, &g_next_remote, nullptr);
  on_be([&] {
    static const uint8_t list[] = {0, 9, 0xff};
    if (!wal_rx_ring_setup(g_pdev, WAL_RX_RING_REMOTE, 2048, 0, list, nullptr, 127)) fail("remote ring");
    data_rx_module_init();
    data_rx_register_deliver_cb(host_deliver);
    rx_offload_register_hifcpy(copy);
    rx_offload_module_init(data_cls, status_cls);
  });
  if (!g_rx_offload_ctxt) fail("no receive offload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_rx_offload", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  g_delivered = g_returned = 0;
  uint64_t handed = 0;
  for (size_t off = 0, i = 0; off + kFrameBytes <= size && i < kMaxFrames; off += kFrameBytes, ++i) {
    uint8_t rec[RX_OFFLOAD_REC_BYTES];
    std::memcpy(rec, data + off, sizeof rec);
    uint32_t st[2];
    std::memcpy(st, data + off + 28, sizeof st);
    const uint8_t ctl = data[off + 36];
    g_status_dec = ctl & 3;
    g_data_dec = (ctl >> 2) & 3;
    g_code = (ctl >> 4) & 1;
    g_copy_mode = (ctl >> 5) & 3;
    on_be([&] { offloadif_remote_data_handler(rec, st); });
    if (rec[24] & (1u << 3)) ++handed;  // queued: the offload owns the frame now
    if (ctl & 0x80) complete_all();
    if (data[off + 37]) take_back(data[off + 37]);
    fuzz_fatal_check("fuzz_rx_offload");
  }
  complete_all();
  take_back(RX_OFFLOAD_REFILL_SLOTS);
  take_back(RX_OFFLOAD_REFILL_SLOTS);
  fuzz_fatal_check("fuzz_rx_offload");
  const rx_offload_ctxt* c = g_rx_offload_ctxt;
  if (c->queued || c->wait_head || c->copies_in_flight) fail("frames left queued or in flight");
  if (g_delivered + g_returned + c->held_lost != handed) fail("a handed frame neither delivered nor returned");
  return 0;
}
