// Cost of the chainmask manager's recompute and of a DBSMGR_SM switch.
//
//   Resmgr_HwModeSwitch         one hardware-mode switch of the DBS manager
//                               (roaming asks for mode 1, then for mode 0,
//                               in turn): evaluation, DBSMGR_SM's nine-state
//                               run with the schedulers' quiesce, the
//                               chainmask manager's preparation and commit,
//                               the current channels' pause, the switch and
//                               the requester's completion. Items: switches.
//   Resmgr_ChainmaskRecompute4  a type-1 submission and the recompute it
//                               arms, over four home virtual channels (two
//                               per MAC): latch, merge, per-channel values,
//                               commit and the requester's call back; the
//                               masks stay as they are, so nothing is
//                               programmed. Items: recomputes.
//   Resmgr_OcsSchedule/N       a requested run of MAC 0's off-channel
//                               scheduler over N channel allocators (N
//                               periodic requests, one per channel of its
//                               own) while the first window is booked: the
//                               window served and checked. Items: runs.
//   Resmgr_ChanSwitch          a channel-manager switch request with no
//                               user to pause, through to IDLE, between two
//                               channels of MAC 0. Items: switches.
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
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/resmgr_ocs.h"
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

// The device and its resource manager, made once.
bool boot_device() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  // The virtual clock: a time read costs what the platform's tick-counter
  // read does (the real clock's system call would be counted in every log
  // line's time stamp and every history record), and the benchmarks fire
  // the timers themselves.
  sim::clock_set_mode(sim::ClockMode::Virtual);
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
  g_rm = resmgr_init(d, 8);  // room for the scheduler benchmarks' eight links
  g_chm = resmgr_get_chmgr(g_rm);
  if (!g_chm) return fprintf(stderr, "no resource manager\n"), false;
  ok = true;
  return ok;
}

bool g_links;

// The chainmask benchmark's set-up.
bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!boot_device()) return false;
  wlan_dev* d = g_rm->dev;
  // The DBS kind with 2.4 GHz on MAC 1, its hardware mode in force: two
  // home channels per MAC.
  static_cast<resmgr_dbsmgr_ctxt*>(g_rm->dbsmgr)->mode_kind = RESMGR_DBS_KIND_DBS;
  static_cast<resmgr_dbsmgr_ctxt*>(g_rm->dbsmgr)->cur_hw_mode = 1;
  d->mac_2g = 1;
  d->mac_5g = 0;
  g_links = true;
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

// The hardware-mode benchmark's set-up: a single-MAC mode for both bands, a
// DBS mode with 2.4 GHz on MAC 0 and 5 GHz on MAC 1, a capable device.
void set_phy(wlan_dev* d, uint32_t mode, uint32_t mac, uint32_t bands, uint32_t mask) {
  wlan_hw_mode& hm = d->hw_modes[mode];
  hm.phy_bitmap |= 1u << mac;
  uint8_t* p = hm.phy[mac];
  std::memset(p, 0, WLAN_PHY_RECORD_BYTES);
  const uint32_t pdev = mac + 1, bw = 2;
  std::memcpy(p + WLAN_PHY_REC_PDEV, &pdev, 4);
  std::memcpy(p + WLAN_PHY_REC_BANDS, &bands, 4);
  std::memcpy(p + WLAN_PHY_REC_BW_5G, &bw, 4);
  for (uint32_t off : {WLAN_PHY_REC_CM_2G_A, WLAN_PHY_REC_CM_2G_B, WLAN_PHY_REC_CM_5G_A, WLAN_PHY_REC_CM_5G_B})
    std::memcpy(p + off, &mask, 4);
}
bool boot_hw_mode() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!boot_device() || g_links) return false;
  wlan_dev* d = g_rm->dev;
  for (wlan_hw_mode& hm : d->hw_modes) hm.phy_bitmap = 0;
  set_phy(d, 0, 0, 0x3, 0x3);
  set_phy(d, 1, 0, 0x1, 0x1);
  set_phy(d, 1, 1, 0x2, 0x1);
  resmgr_dbsmgr_set_dual_mac_config(g_rm, 0xf8000000u, 0xb8000000u);
  ok = true;
  return ok;
}
bool fire(cmnos_timer& t) {
  if (!(t.flags & CMNOS_TIMER_FLAG_PREPARED) || t.next == CMNOS_TIMER_NOT_ARMED) return false;
  cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
  return true;
}
uint32_t g_switched;
void Switched(void*, const resmgr_dbsmgr_compl_rec*) { ++g_switched; }

// One switch, run to its end in place (the schedulers report their quiesce
// as their next run would; the timers fire at once).
[[gnu::noinline]] void bench_dbsmgr_switch(resmgr_dbsmgr_ctxt* m, uint32_t mode) {
  resmgr_dbsmgr_roam_dbs_request(g_rm, mode, Switched, nullptr);
  for (bool moved = true; moved;) {
    moved = false;
    for (uint32_t mac = 0; mac < 2; ++mac)
      if (g_rm->ocm->quiesce_mask & (1u << mac)) resmgr_ocm_ocs_quiesced(g_rm->ocm, mac), moved = true;
    for (cmnos_timer* t : {&g_chm->recompute_timer, &g_chm->settle_timer, &g_chm->smps_wait_timer, &m->pause_timer})
      moved |= fire(*t);
  }
}

void Resmgr_HwModeSwitch(benchmark::State& state) {
  if (!boot_hw_mode()) return state.SkipWithError("no resource manager for the hardware-mode switch");
  resmgr_dbsmgr_ctxt* m = static_cast<resmgr_dbsmgr_ctxt*>(g_rm->dbsmgr);
  g_switched = 0;
  for (auto _ : state) bench_dbsmgr_switch(m, m->cur_hw_mode ^ 1u);
  if (g_switched != state.iterations() || resmgr_dbsmgr_sm_state(m) != DBSMGR_ST_IDLE) {
    fprintf(stderr, "switched %u of %u, state %u mode %u\n", g_switched, (unsigned)state.iterations(),
            resmgr_dbsmgr_sm_state(m), m->cur_hw_mode);
    state.SkipWithError("a switch did not complete");
  }
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Resmgr_HwModeSwitch);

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

// ---- the off-channel scheduler and the channel manager ----

// Channels of MAC 0 (5 GHz): its two home channels, then six that a
// not-home link each holds (the device's virtual channels are ten).
constexpr uint16_t kOcsChans[8] = {5180, 5200, 5220, 5240, 5260, 5280, 5300, 5320};
resmgr_chan_rec g_ocs_recs[8];
ocs_ch_req* g_ocs_reqs[8];
uint32_t g_ocs_links = 2;
void OcsHeard(ocs_ch_req*, uint32_t, uintptr_t) {}

resmgr_ocs_ctxt* ocs0() { return static_cast<resmgr_ocs_ctxt*>(g_rm->ocm->ocs[0]); }
// N periodic requests on N channels of their own (links made once).
bool ocs_reqs(uint32_t n) {
  for (; g_ocs_links < n; ++g_ocs_links) {
    resmgr_chan_rec& r = g_ocs_recs[g_ocs_links];
    r.chan = r.band_center = kOcsChans[g_ocs_links];
    resmgr_link_attrs a = {};
    a.attr = RESMGR_LINK_ATTR_NOT_HOME_A;
    a.chan = &r;
    if (!resmgr_create_link(g_rm, 0, nullptr, nullptr, &a)) return false;
  }
  for (ocs_ch_req*& q : g_ocs_reqs)
    if (q) {
      resmgr_ocs_ch_req_delete(g_rm, q);
      q = nullptr;
    }
  resmgr_ocs_schedule(ocs0());  // the deleted ones purged
  const uint32_t now = cmnos_get_time_us();
  for (uint32_t i = 0; i < n; ++i) {
    ocs_ch_req_params p = {};
    p.priority = 3;
    p.start = now + 20000 + i * 12000;
    p.duration = 10000;
    p.interval = 102400;
    const resmgr_home_chan c = {kOcsChans[i], 0};
    g_ocs_reqs[i] = resmgr_ocs_ch_req_create(g_rm, &c, &p, OcsHeard, i);
    resmgr_ocs_ch_req_start(g_rm, g_ocs_reqs[i]);
  }
  return true;
}

void Resmgr_OcsSchedule(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no resource manager");
  const uint32_t n = (uint32_t)state.range(0);
  if (!ocs_reqs(n)) return state.SkipWithError("no link");
  resmgr_ocs_ctxt* o = ocs0();
  resmgr_ocs_schedule(o);
  uint32_t allocs = 0;
  for (const resmgr_ocs_chan_allocator* a = o->alloc_head; a; a = a->next) ++allocs;
  if (allocs != n) return state.SkipWithError("not one allocator per request");
  const uint32_t runs = o->runs;
  for (auto _ : state) {
    o->flags |= RESMGR_OCS_F_RESCHED;
    resmgr_ocs_schedule(o);
  }
  if (o->runs - runs != state.iterations()) state.SkipWithError("a run was skipped");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Resmgr_OcsSchedule)->Arg(2)->Arg(4)->Arg(8);

uint32_t g_switch_done;
void SwitchDone(void*, uint32_t, int32_t status) { g_switch_done += status == 0; }

void Resmgr_ChanSwitch(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no resource manager");
  if (!ocs_reqs(2)) return state.SkipWithError("no link");
  channel_mgr_ctxt* blk = g_rm->ocm->chan_mgr[0];
  g_switch_done = 0;
  uint32_t i = 0;
  for (auto _ : state) {
    const resmgr_home_chan t = {kOcsChans[i++ & 1], 0};
    channel_mgr_switch_request(blk, SwitchDone, nullptr, &t, 0, 0);
  }
  if (g_switch_done != state.iterations()) state.SkipWithError("a switch did not reach IDLE at once");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Resmgr_ChanSwitch);

}  // namespace

BENCHMARK_MAIN();
