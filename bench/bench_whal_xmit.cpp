// Cost of one PPDU through the transmit side of the MAC hardware
// abstraction, over the MAC model's scheduler.
//
//   Whal_PpduBuildPostDecode  a standard-layout descriptor set up and filled
//                             in the transmit path's order (set-up, user
//                             fields, setup TLV, link into the descriptor
//                             ring, MPDU array of 24, extension copy), its
//                             command posted and triggered (the model
//                             consumes it and writes the status), the 0x86
//                             and 0x7b status decoded and the status entry
//                             released. Items: PPDUs.
//   Whal_TxStatusDecode       the decode alone of one 0x86 status with a
//                             block-ack behind the PPDU's start.
#include <cstring>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"

namespace {

constexpr uint8_t kStatusSize = 8;

struct Rig {
  whal_mac_ctx* mac = &g_whal_mac_ctx[0];
  whal_ppdu_desc* desc = nullptr;
  uint8_t* section = nullptr;
  uint8_t* status = nullptr;
  uint32_t queue = 0;
};

void* shared(uint32_t n) { return cmnos_allocram_base(CMNOS_ARENA_SHARED, n); }

Rig& rig() {
  static Rig r = [] {
    Rig x;
    sim::clock_set_mode(sim::ClockMode::Virtual);
    test_boot::os_boot();
    sim::MemBlock b = sim::mem_block("bench.arena5", 0x10000);
    plat_mem_region_set(5, b.virt, b.phys, b.size, 1, 0);
    cmnos_allocram_regions_init();
    x.mac->flags = WHAL_FLAG_DESC_COPY;
    whal_tx_state_init();
    whal_hwsch_state_clear(x.mac);
    x.status = static_cast<uint8_t*>(shared(kStatusSize * WHAL_HWSCH_STATUS_ENTRY_BYTES));
    whal_hwsch_setup_status_ring(x.mac, x.status, kStatusSize);
    whal_tx_desc_rings_set(x.mac, static_cast<uint8_t*>(shared(12 * 4 * 152)), 4,
                           static_cast<uint8_t*>(shared(12 * 4 * 104)), 4);
    x.queue = whalAllocateTxQueue(x.mac, 1);
    whal_hwsch_setup_cmd_ring(x.mac, x.queue);
    x.desc = static_cast<whal_ppdu_desc*>(shared(sizeof(whal_ppdu_desc)));
    x.section = static_cast<uint8_t*>(shared(152));
    wlan_put_le16(x.section, 40);
    const uint64_t area = convert_virt_to_phys((uintptr_t)x.desc->tlv);
    wlan_put_le32(x.section + 8, (uint32_t)area);
    wlan_put_le32(x.section + 12, (uint32_t)(area >> 32));
    return x;
  }();
  return r;
}

void Whal_PpduBuildPostDecode(benchmark::State& state) {
  Rig& r = rig();
  const uint32_t block4[4] = {}, block8[8] = {}, flags[3] = {0, 1u << 1, 0}, rate_words[6] = {};
  const whal_ppdu_setup_params params{};
  const uint32_t a = whal_ppdu_tlv_offset(WHAL_PPDU_KIND_STD, 0x40);
  uint32_t seq = 0;
  for (auto _ : state) {
    whal_ppdu_desc* d = r.desc;
    whalResetPpduDesc(d, 1, 1);
    whalSetupPpduDesc(d, 0, 1, 1);
    whalSetPpduUserTlvFields(d, seq, 0x00ffffff, 0, block4, block8, 0);
    whalFillPpduSetupTlv(0, d, flags, &params);
    whalUpdatePpduHwschedDesc(r.mac, d, rate_words, r.section, 1, 2, 1u << 25, 0, 0, 0, 0, 0, 40, r.queue);
    wlan_put_le32(d->tlv + a + 4 * 24, 1u << 31);
    whalPpduAdjustMpduInfoArray(d, 1, 0, 24);
    whalUpdatePpduHwschedSuExt(r.mac, d, 1, r.queue);
    whal_hwsch_post_cmd(r.mac, r.queue, d);
    whal_hwsch_trig_cmd_ring(r.mac, r.queue);
    const uint32_t at = (whal_hwsch_get_status_hw_idx(r.mac) + kStatusSize - 1) % kStatusSize;
    const uint8_t* entry = r.status + at * WHAL_HWSCH_STATUS_ENTRY_BYTES;
    whal_tx_status out{};
    whalProcTxDesc(r.mac, d, entry, &out, 0);
    whalProcTxDesc(r.mac, d, entry + sim::hw::mac::sched::kEndTlvOffset, &out, 0);
    benchmark::DoNotOptimize(out);
    whal_hwsch_status_fwd_tail_idx(r.mac, 1);
    seq = (seq + 24) & 0xfff;
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Whal_PpduBuildPostDecode);

void Whal_TxStatusDecode(benchmark::State& state) {
  Rig& r = rig();
  whal_ppdu_desc* d = r.desc;
  whalResetPpduDesc(d, 1, 1);
  wlan_put_le32(whal_ppdu_user_block(d), 1);
  uint8_t st[4 + 4 * 35] = {};
  wlan_put_le32(st, 0x86u << 16 | 140);
  auto p = [&st](uint32_t n, uint32_t v) { wlan_put_le32(st + 4 + 4 * n, v); };
  p(1, 1u << 22), p(2, 24u << 9), p(3, 100), p(4, 0x00ffffff), p(12, 90u << 16), p(13, 0xfffff000), p(14, 0x3);
  for (auto _ : state) {
    whal_tx_status out{};
    benchmark::DoNotOptimize(whalProcTxDesc(r.mac, d, st, &out, 0));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Whal_TxStatusDecode);

}  // namespace

BENCHMARK_MAIN();
