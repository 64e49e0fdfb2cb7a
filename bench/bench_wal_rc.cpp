// Rate update per result record: per iteration one PPDU's rate status with
// one result record at the rate of the peer's schedule (a VHT80 peer of two
// streams, set up by the association) goes through the completion's rate
// hook, which updates the learning state and runs the rate finder.
#include "bench/bench_common.h"
#include "tests/support/air_rate_channel.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

namespace {

constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
wal_pdev* g_pdev;
wal_vdev g_vdev;
wal_peer g_peer;
wal_peer_tid g_tid;
rate_node* g_node;
rate_vdev_ctxt* g_vc;
int g_upper;

bool lookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = g_node;
  *vc = g_vc;
  return true;
}

bool boot() {
  if (!wal_boot::os({.tag = "bench", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = false}))
    return false;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x04};
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), own, false, 1, {5180, 0});
  if (!table) return false;
  g_pdev = table[0];
  if (RATE_PdevInit(nullptr, 2, 2, 0, &g_pdev, 1) != 0) return false;
  g_vdev.pdev = g_pdev;
  wal_rc_init_vdev_rc_params(&g_vdev);
  g_vdev.rc_mode = 0;
  g_pdev->rc.max_nss = 2;
  g_pdev->rc.tx_chainmask[0] = 1;
  g_pdev->rc.tx_chainmask[1] = 3;
  g_vc = RATE_VdevInit(&g_vdev, nullptr, 2, 0, 0);
  g_node = RATE_NodeInit(&g_upper, nullptr, 2, 2);
  if (!g_vc || !g_node) return false;
  RATE_register_peer_lookup(lookup);
  g_peer.vdev = &g_vdev;
  g_tid.peer = &g_peer;
  rate_peer_params p{};
  p.peer_flags = kCapHt | kCap40 | kCapVht | kCap80;
  p.phy_mode = 10;
  p.nss = 2;
  p.ss_mask = 3;
  p.legacy_set = 0xff0;
  p.ht_mcs = 0xffff;
  p.vht_mcs_map = 0xfffa;
  p.mhz = 5180;
  RATE_NodeUpdate(&g_peer, g_vc, g_node, &p, 0);
  return g_peer.rc_sched_active.count > 0;
}

void Rc_Update(benchmark::State& st) {
  static const bool booted = boot();
  if (!booted) {
    st.SkipWithError("rate control not set up");
    return;
  }
  air::RateChannel chan;
  for (uint32_t& c : chan.ceiling_kbps) c = 250000;
  uint32_t now = 1000;
  rc_update_status s{};
  s.count = 1;
  for (auto _ : st) {
    const rc_sched& sch = g_peer.rc_sched_active;
    s.rec[0] = chan.send(sch.rix[sch.count - 1], (sch.flags[sch.count - 1] >> 5) & 3, 16, now);
    now += 4;
    RATE_Update_handler(g_pdev, &g_tid, &s);
  }
}
WLAN_BENCHMARK(Rc_Update);

}  // namespace

BENCHMARK_MAIN();
