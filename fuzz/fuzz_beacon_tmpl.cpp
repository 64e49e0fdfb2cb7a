// Fuzz target of the beacon offload's host and air input: the beacon
// template 0x7003, the probe-response template 0x7007 and the P2P element
// 0xd003 with arbitrary words and bytes, then a beacon alert and a probe
// request through offload client 7. Byte 0 picks the command and the vdev
// (access point or IBSS, P2P group owner, hidden SSID); the rest is the
// command's TLVs, or for a probe request the frame from its 802.11 header.
// Nothing may be read or written outside the template and no input may end
// in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buf/wlan_buf.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace {

wlan_dev* g_dev;
wlan_vdev_chan g_chan[2];
constexpr uint32_t kIds[] = {WMI_BCN_TMPL_CMDID, WMI_PRB_TMPL_CMDID, WMI_P2P_GO_SET_BEACON_IE_CMDID,
                             WMI_BCN_OFFLOAD_CTRL_CMDID};

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dev = fuzz_wmi::start_device();
  if (!g_wlan_buf_ctxt) wlan_buf_init(1);
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgBeaconOffloadVdevs, 2);
  fuzz_wmi::init_device(g_dev, init);
  const uint8_t ap[6] = {0x02, 0, 0, 0, 0x40, 0}, ibss[6] = {0x02, 0, 0, 0, 0x40, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, ap));
  send(wmi_host::build_vdev_create(1, wmi_host::kVdevIbss, 0, ibss));
  for (uint32_t id = 0; id < 2; ++id) {
    wlan_vdev* v = g_dev->vdevs[id];
    if (!v || !v->wal) __builtin_trap();
    // Beaconing on the MAC's current channel, the lower MAC's beacons on.
    uint32_t chan = 0;
    (void)wal_pdev_get_stat(wal_vdev_get_pdev(v->wal), WAL_PDEV_STAT_CHAN, &chan);
    g_chan[id].mhz = (uint16_t)chan;
    g_chan[id].bintval = 100;
    memcpy(g_chan[id].bssid, v->mac_addr, 6);
    v->chan = &g_chan[id];
    v->state_flags |= WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
    std::memcpy(v->ssid, "fuzz", 4);
    v->ssid_len = 4;
    wmi_host::TmplSpec spec;
    memcpy(spec.bssid, v->mac_addr, 6);
    wmi_host::BcnTmpl t;
    t.vdev = id;
    t.frame = wmi_host::make_tmpl(spec, &t.tim_offset);
    send(wmi_host::build_bcn_tmpl(t));
    send(wmi_host::build_bcn_offload_ctrl(id, 1));
  }
  // Stalls are counted, not fatal: the fuzzer sends no completions.
  const uint32_t tolerate[2] = {1, 1};
  wlan_beacon_tx_offload_unit_test(2, tolerate);
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  wlan_vdev* v = g_dev->vdevs[sel >> 4 & 1];
  v->subtype = (sel & 0x20) ? WLAN_VDEV_SUBTYPE_P2P_GO : 0;
  v->flags2 = (sel & 0x40) ? v->flags2 | WLAN_VDEV_F2_SSID_HIDDEN : v->flags2 & ~(uint32_t)WLAN_VDEV_F2_SSID_HIDDEN;
  if (sel & 8) {
    // A probe request in a buffer of its own size.
    std::vector<uint8_t> f(data + 1, data + size);
    (void)_wlan_probe_req_handler(nullptr, 0, f.data(), (uint32_t)f.size());
  } else {
    fuzz_wmi::dispatch(kIds[sel & 3], data + 1, size - 1);
  }
  // A beacon alert for both vdevs; the frames just sent complete at once.
  const uint32_t bitmap[1] = {3u};
  _wlan_beacon_tx_offload_handle_beacon(nullptr, bitmap);
  for (uint32_t id = 0; id < 2; ++id)
    if (beacon_tx_offload_ctxt* c = g_dev->vdevs[id]->bcn_tx_offload)
      while (c->outstanding && g_dev->vdevs[id]->bcn_tx_offload == c) _wlan_beacon_tx_offload_beacon_done(c, 0);
  fuzz_fatal_check("beacon template");
  return 0;
}
