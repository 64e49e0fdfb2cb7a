// Cost of a scan's probe request on a foreign channel:
//
//   Scan_ProbeSend  one periodic call of the scan's probe sender on an active
//                   2.4 GHz channel, one SSID and the broadcast BSSID: the
//                   channel's probe decision, the pass count, the element
//                   blocks and bitmap, the probe-request build and the send
//                   on the channel's pdev. The send ends in a stand-in of the
//                   device's per-pdev local send that hands the buffer back
//                   (the lower MAC's own cost is Wal_LocalFrameSend's).
//                   Items: probe requests.
#include <cstdint>
#include <cstring>

#include "bench/bench_common.h"
#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_fw_config.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_sm.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

uint64_t g_sent;
int BenchSend(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, void*, wal_pdev*) {
  ++g_sent;
  wlan_buf_recycle_buffers(b);
  return 0;
}
constexpr wlan_resmgr_mgmt_ops kOps = {.send_cts2self = nullptr, .local_send = nullptr,
                                       .local_send_by_pmac = BenchSend};

void Scan_ProbeSend(benchmark::State& state) {
  static bool booted = false;
  static wlan_scan_hdl* h = nullptr;
  static wlan_vdev v;
  if (!booted) {
    booted = true;
    if (!test_boot::os_boot({.tag = "bench"})) return state.SkipWithError("no OS");
    wlan_fw_config_init();
    wlan_buf_init(1);
    wlan_resmgr_mgmt_register(&kOps);
    h = static_cast<wlan_scan_hdl*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_scan_hdl)));
    std::memset(h, 0, sizeof *h);
    wlan_scan_sm_hdl_init(h);
    std::memset(&v, 0, sizeof v);
    v.type = WLAN_VDEV_TYPE_STA;
    const uint8_t own[6] = {0x02, 0, 0, 0, 0, 1};
    std::memcpy(v.mac_addr, own, 6);
    h->vdev = &v;
    h->requester = 16;
    h->num_chans = 1;
    h->chans[0].mhz = 2412;
    h->chans[0].flags = WLAN_SCAN_CHAN_HT;
    h->cnt_2g = 1;
    h->pos_2g = 0;
    h->visit_2g = 0;
    h->visit_5g = -1;
    wlan_scan_req& r = h->req;
    r.num_ssids = 1;
    r.ssids[0].len = 10;
    std::memcpy(r.ssids[0].ssid, "bench-ssid", 10);
    r.num_bssids = 1;
    std::memset(r.bssids[0], 0xff, 6);
    r.flags = (1u << 2) | (1u << 3) | (1u << 11);  // CCK and OFDM rates, DS Parameter Set
  }
  if (!h) return state.SkipWithError("no handle");
  for (auto _ : state) {
    wlan_scan_send_probes(h, 1);
    h->probes_sent = h->passes = 0;
  }
  state.SetItemsProcessed((int64_t)g_sent);
}
WLAN_BENCHMARK(Scan_ProbeSend);

}  // namespace

BENCHMARK_MAIN();
