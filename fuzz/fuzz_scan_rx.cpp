// Fuzz target of the beacons and probe responses a scan hears. The device
// is created and taken through WMI init once on the two-MAC hardware
// version, with two station vdevs and a scan channel table (2412, 2437,
// 5180, 5260 passive DFS, 5955); a host scan of every listed channel with
// two SSIDs is then started and kept running (the scan state machine's
// stand-in does not end it by itself). Each input is a sequence of records:
//   byte 0      the reception channel: bits 0-2 pick the channel the MAC is
//               on, a listed one, an unlisted one or 5955 and above
//               (channel numbers from 192 up); bit 3 a probe response
//               rather than a beacon (frame control rewritten); bit 4 the
//               running scan's policy is `agile` for this frame (the
//               hidden-BSS early end), else as chosen; bit 5 adaptive
//               dwell measures on the frame's MAC
//   bytes 1-2   the frame's length (little-endian, cut to the input's rest)
//   bytes       the frame from its frame control on
// Each frame goes to the scan's receive client (offload client 20) and to
// adaptive dwell's frame counter (client 23), as the management receive
// path hands them. Element lengths, SSIDs, DS and HT Operation channels and
// BSSIDs are arbitrary; none may end in an assert or a sanitizer finding.
// A scan that ends in between (a hidden-BSS policy change) is started again.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kPassive = 1u << 7, kDfs = 1u << 10;
wlan_dev* g_dev;
uint32_t g_scan_id = 0xa100;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

wlan_scan_sch_ctxt* sch() { return wlan_scan_get_ctx(g_dev); }

void start_scan() {
  wmi_host::StartScan s;
  s.scan_id = ++g_scan_id;
  s.vdev_id = 0;
  s.channels = {2412, 2437, 5180, 5260};
  s.ssids = {"fuzz-net", "other"};
  send(wmi_host::build_start_scan(s));
}

uint32_t on_chan(uint32_t mac) {
  uint32_t w = 0;
  if (mac < g_dev->mac_count && g_dev->wal_devs[mac]) (void)wal_pdev_get_stat(g_dev->wal_devs[mac], WAL_PDEV_STAT_CHAN, &w);
  return w & 0xffffu;
}

void boot() {
  g_dev = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  fuzz_wmi::init_device(g_dev, wmi_host::InitCmd::typical());
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x31, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevSta, 0, mac));
  }
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {5180}, {5260, kPassive | kDfs}, {5955}}));
  start_scan();
  fuzz_fatal_check("boot");
  // Without a running scan every frame would be dropped at the first check.
  if (!sch() || !sch()->running) std::abort();
  std::fprintf(stderr, "fuzz_scan_rx: scan 0x%x runs, policy %u, MACs on %u and %u MHz\n",
               wlan_scan_sch_get_cur_scan_id(sch()), wlan_scan_mgr_get_scan_policy(sch()->mgr), on_chan(0), on_chan(1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* mgr = sch() ? sch()->mgr : nullptr;
  if (!mgr) return 0;
  std::vector<uint8_t> f;
  while (size >= 3) {
    const uint8_t ctl = data[0];
    size_t n = data[1] | (size_t)data[2] << 8;
    data += 3, size -= 3;
    if (n > size) n = size;
    f.assign(data, data + n);
    data += n, size -= n;
    if (!sch()->running) start_scan();
    const uint32_t chans[8] = {on_chan(0), on_chan(1), 2412, 2437, 5180, 5260, 5200, 5955u + 20u * (ctl >> 6)};
    const uint32_t mhz = chans[ctl & 7];
    if (f.size() >= 1) f[0] = (ctl & 8) ? 0x50 : 0x80;
    wlan_scan_mgr_handle* m = static_cast<wlan_scan_mgr_handle*>(mgr);
    const uint32_t policy = m->cur_scan_policy;
    if (ctl & 0x10) m->cur_scan_policy = WLAN_SCAN_POLICY_AGILE;
    wlan_scan_hdl* h = wlan_scan_mgr_get_scan_hdl(mgr, mhz > 4900 ? 0 : g_dev->mac_count > 1 ? 1 : 0);
    if ((ctl & 0x20) && h) {
      h->adaptive.enable = 1;
      wlan_scan_adaptive_passive_start(h, 1, mhz > 4900);
    }
    (void)wlan_scan_mgr_rx_frame(mgr, f.data(), (uint32_t)f.size(), mhz, 0);
    (void)wlan_scan_adaptive_rx_frame(mgr, f.data(), (uint32_t)f.size(), mhz, 0);
    if ((ctl & 0x20) && h) wlan_scan_adaptive_visit_end(h);
    if (ctl & 0x10) m->cur_scan_policy = policy;
    fuzz_fatal_check("scan frame");
  }
  return 0;
}
