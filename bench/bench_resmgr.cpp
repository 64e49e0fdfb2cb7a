// Cost of the chainmask manager's recompute.
//
//   Resmgr_ChainmaskRecompute4  a type-1 submission and the recompute it
//                               arms, over four home virtual channels (two
//                               per MAC): latch, merge, per-channel values,
//                               commit and the requester's call back; the
//                               masks stay as they are, so nothing is
//                               programmed. Items: recomputes.
// The resource manager runs on the benchmark's own thread, without the
// WLAN threads; the recompute timer is fired in place.
#include <cstdio>
#include <cstring>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_chmgr.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/power/power_api.h"

namespace {

resmgr_ctxt* g_rm;
resmgr_chmgr_ctxt* g_chm;
resmgr_chan_rec g_recs[4];
resmgr_chmgr_req g_req;
uint32_t g_heard;
void Heard(const resmgr_chmgr_notif*, void*) { ++g_heard; }

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!test_boot::os_boot()) return fprintf(stderr, "no OS\n"), false;
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);  // two MACs
  halphy_test_phy_count = 2;
  wlan_dev* d = wlan_dev_init();
  if (!d || d->mac_count != 2) return fprintf(stderr, "no device\n"), false;
  _WMI_Init(d);
  wlan_init_request r{};
  r.hw_mode = -1;
  r.words[0x04 / 4] = 2;
  if (wlan_init_derive(&r, d->mac_count) != WLAN_INIT_OK) return fprintf(stderr, "no config\n"), false;
  wlan_init_apply(d, &r);
  if (wlan_vdev_module_init(d, -1, nullptr, 0) != 0) return fprintf(stderr, "no vdevs\n"), false;
  module_id_map_init();
  wlan_pm_arbiter_module_init(d, 64);
  g_rm = resmgr_init(d, 4);
  g_chm = resmgr_get_chmgr(g_rm);
  if (!g_chm) return fprintf(stderr, "no resource manager\n"), false;
  // The starting state: two chains everywhere.
  std::memset(&g_req, 0x3, sizeof g_req);
  g_req.hw_mode = d->hw_mode_index;
  g_req.slot_id = 0;
  g_req.one = 1;
  std::memset(g_req.flags, 0, sizeof g_req.flags);
  std::memset(g_req.ss_limit, 0xff, sizeof g_req.ss_limit);
  std::memset(g_req.chain_limit, 0xff, sizeof g_req.chain_limit);
  g_req.band_mac[0] = g_req.band_mac[1] = 0;
  g_req.opts = 0;
  resmgr_chmgr_set_initial_req(g_rm, RESMGR_CHMGR_TYPE_1, &g_req);
  // Four home channels, two per MAC.
  const uint16_t chans[4] = {5180, 5200, 2412, 2437};
  for (uint32_t i = 0; i < 4; ++i) {
    g_recs[i].chan = g_recs[i].band_center = chans[i];
    resmgr_link_attrs a = {};
    a.chan = &g_recs[i];
    if (!resmgr_create_link(g_rm, 0, nullptr, nullptr, &a)) return fprintf(stderr, "no link\n"), false;
  }
  // A requester whose request leaves the masks as they are.
  if (resmgr_chmgr_register_requestor(g_rm, 2, RESMGR_CHMGR_TYPE_1, Heard, nullptr) != 0)
    return fprintf(stderr, "no requester\n"), false;
  std::memset(&g_req, 0xff, sizeof g_req);
  g_req.slot_id = 2;
  g_req.one = 1;
  std::memset(g_req.flags, 0, sizeof g_req.flags);
  g_req.opts = 0;
  ok = true;
  return ok;
}

void Resmgr_ChainmaskRecompute4(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no resource manager");
  g_heard = 0;
  for (auto _ : state) {
    ++g_req.seq;
    resmgr_chmgr_submit_request(g_rm, RESMGR_CHMGR_TYPE_1, &g_req);
    cmnos_timer& t = g_chm->recompute_timer;
    cmnos_timer_disarm(&t);
    t.callback(&t, t.arg);
  }
  if (g_heard != state.iterations()) state.SkipWithError("the requester was not called back each time");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Resmgr_ChainmaskRecompute4);

}  // namespace

BENCHMARK_MAIN();
