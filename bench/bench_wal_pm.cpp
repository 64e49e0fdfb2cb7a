// Cost of a WAL power request.
//
//   WalPm_Request  requester 4 holds MAC 0 awake and releases it again,
//                  with requester 3 holding from the MAC attach (the
//                  common case of register work on an awake MAC): both
//                  votes, the resolution and the wake event the machine
//                  handles in ACTIVE. Items: hold and release pairs.
//   WalPm_RegGuarded  one register read through the core power domain's
//                  access guard, with the domain up. Items: reads.
//   WalPm_StaRxFilter  the station power-save downlink filter over a mix of
//                  16 received frames (data, QoS data of delivery-enabled
//                  and other TIDs, nulls, a beacon) of an awake station in
//                  power save with U-APSD on voice. Items: frames.
//   WalPm_StaEvent  one station power-save engine event per data event, over
//                  a dozing link: 16 events (its own frames completed while
//                  the group owner is absent, and sleep-timer ends). Items:
//                  events.
//   WalPm_ApRoute  a sleeping station's received frames through the access
//                  point's buffered-peer routing: the power-management
//                  decision and, for a frame that keeps the station asleep,
//                  its machine's event (16 frames: data with PM, null with
//                  PM, a probe request, a beacon). Items: frames.
//   WalPm_CssClient2  the core-domain client 2 (the real-time thread,
//                  held from the domain's set-up) released and acquired
//                  again with the domain up: both votes, the awake timeout
//                  re-armed. Items: release and acquire pairs.
#include "bench/bench_common.h"
#include "os/whal_reg_write.h"
#include "tests/support/wal_boot.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "os/pool_mgr_api.h"
#include "wlan/power/wal/wal_wmac_pm.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_powersave_sta.h"

namespace {

uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x05};
wal_pdev** g_table;

bool boot() {
  static bool booted = false, ok = false;
  if (booted) return ok;
  booted = true;
  if (!wal_boot::os({.tag = "bench_pm", .hw_version = wal_boot::kTwoMacs, .threads = false})) return false;
  wal_pm_init();
  g_table = wal_boot::attach(wal_boot::typical_cfg(), g_addr, false);
  ok = g_table && wal_pm_mac_ctxt_of(g_table[0]);
  return ok;
}

void WalPm_Request(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  wal_pdev* pdev = g_table[0];
  for (auto _ : state) {
    wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "bench", __LINE__, 1);
    wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "bench", __LINE__, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void WalPm_RegGuarded(benchmark::State& state) {
  if (!boot() || !g_wal_css_ctxt || g_wal_css_ctxt->reg_access_blocked) return state.SkipWithError("no core power domain");
  if (whal_reg_read_offset(0x80000) == 0xdeadbeef) return state.SkipWithError("register access refused");
  uint32_t sum = 0;
  for (auto _ : state) {
    sum += whal_reg_read_offset(0x80000);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}

void WalPm_CssClient2(benchmark::State& state) {
  if (!boot() || !g_wal_css_ctxt || g_wal_css_ctxt->reg_access_blocked) return state.SkipWithError("no core power domain");
  const uint32_t released = g_wal_css_ctxt->clients[WAL_CSS_CLIENT_RT].release_cnt;
  for (auto _ : state) {
    wal_css_release_lock(WAL_CSS_CLIENT_RT);
    wal_css_acquire_lock(WAL_CSS_CLIENT_RT);
  }
  if (g_wal_css_ctxt->clients[WAL_CSS_CLIENT_RT].release_cnt - released != state.iterations())
    return state.SkipWithError("the client's votes were not counted");
  state.SetItemsProcessed(state.iterations());
}
void WalPm_StaRxFilter(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  static pool_ctxt* pool = pool_init_proxy_base_no_assert(sizeof(wal_ps_sta_record), 1, 0x401);
  static wal_vdev vdev{};
  wal_ps_sta_record* rec = vdev.ps_sta ? vdev.ps_sta : wal_ps_sta_record_create(&vdev, pool);
  if (!rec) return state.SkipWithError("no record");
  wal_ps_sta_set_uapsd_masks(&vdev, 0xc0, 0xc0);
  wal_ps_sta_set_ps(&vdev, 1);
  wal_ps_sta_rx frames[16] = {};
  const uint16_t fcs[4] = {0x0008, 0x0088, 0x0048, 0x0080};
  for (uint32_t i = 0; i < 16; ++i) {
    frames[i].fc = fcs[i & 3];
    frames[i].qos = (uint16_t)(i & 7);
    frames[i].seq = i << 4;
  }
  uint32_t copied = 0;
  for (auto _ : state) {
    for (const wal_ps_sta_rx& rx : frames) copied += wal_ps_sta_rx_filter(rec, &rx);
    benchmark::DoNotOptimize(copied);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
void WalPm_StaEvent(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no lower MAC");
  static sm_shared* sm = wlan_ps_sta_machine() ? wlan_ps_sta_machine() : wlan_ps_sta_machine_create();
  if (!sm) return state.SkipWithError("no machine");
  static wlan_vdev vdev{};
  static wlan_ps_sta_instance in{};
  if (!in.in_use) {
    vdev.type = WLAN_VDEV_TYPE_STA;
    in.in_use = 1;
    in.vdev = &vdev;
    in.status = WLAN_PS_STA_ST_UP | WLAN_PS_STA_ST_KEYED | WLAN_PS_STA_ST_ENABLED | WLAN_PS_STA_ST_GO_ABSENT;
    in.params.sleep_time = 5000;
    wlan_ps_sta_engine_init(&in);
    sm_transition_to(sm, &in.sm, &in, WLAN_PS_STA_S_DOZE);
  }
  if (wlan_ps_sta_state(&in) != WLAN_PS_STA_S_DOZE) return state.SkipWithError("not dozing");
  const uint32_t done[2] = {0x0008, 0};
  for (auto _ : state) {
    for (uint32_t i = 0; i < 16; ++i)
      wlan_ps_sta_data_event(&in, (i & 3) ? WLAN_PS_STA_EV_TX_DONE : WLAN_PS_STA_EV_SLEEP_TIMER, done, 2);
  }
  if (wlan_ps_sta_state(&in) != WLAN_PS_STA_S_DOZE) return state.SkipWithError("left the doze");
  state.SetItemsProcessed(state.iterations() * 16);
}
void WalPm_ApRoute(benchmark::State& state) {
  if (!boot() || !g_wal_ps_ap.sm) return state.SkipWithError("no access-point power save");
  static wal_vdev vdev{};
  static wal_ps_ap_vdev rec{};
  static wal_peer peer{};
  if (!rec.vdev) {
    zn_wal_vdev_notif_init(&vdev);
    peer.vdev = &vdev;
    rec.vdev = &vdev;
  }
  wal_ps_buf_peer* bp = peer.ps_buf ? peer.ps_buf : _wal_ps_ap_peer_create_instance(&rec, &peer, 5);
  if (!bp) return state.SkipWithError("no instance");
  const uint32_t asleep = 1;
  wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &asleep, sizeof asleep);
  if (!(bp->flags & WAL_PS_BUF_F_ASLEEP)) return state.SkipWithError("the station did not sleep");
  uint32_t records[16][WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  const uint16_t fcs[4] = {0x1088, 0x1048, 0x0040, 0x0080};
  for (uint32_t i = 0; i < 16; ++i) {
    records[i][0] = WAL_PS_DATA_EV_RX;
    uint8_t* hdr = reinterpret_cast<uint8_t*>(records[i]) + WAL_PS_RX_HDR_OFFSET;
    hdr[0] = (uint8_t)fcs[i & 3];
    hdr[1] = (uint8_t)(fcs[i & 3] >> 8);
    hdr[22] = (uint8_t)(i << 4);
  }
  for (auto _ : state)
    for (const auto& r : records) wal_ps_buf_peer_data_event(&peer, r);
  if (!(bp->flags & WAL_PS_BUF_F_ASLEEP)) return state.SkipWithError("the station woke");
  state.SetItemsProcessed(state.iterations() * 16);
}
}  // namespace

WLAN_BENCHMARK(WalPm_Request);
WLAN_BENCHMARK(WalPm_StaEvent);
WLAN_BENCHMARK(WalPm_ApRoute);
WLAN_BENCHMARK(WalPm_StaRxFilter);
WLAN_BENCHMARK(WalPm_RegGuarded);
WLAN_BENCHMARK(WalPm_CssClient2);

BENCHMARK_MAIN();
