// Fuzz target of the firmware statistics request. The device is created and
// taken through WMI init (four vdevs) once, with a station and an access
// point with two peers; then each input is a sequence of requests handed to
// wlan_stats_wmi_request as the pdev dispatcher hands them:
//   per request: one control byte (bit 0 lets the walk include the last
//   vdev slot, bit 1 adds the second TLV), six request words (the 24-byte
//   structure, little-endian), and with bit 1 one word of the second TLV.
// Kinds, vdev ids, peer addresses and pdev numbers are arbitrary; none may
// end in an assert or a sanitizer finding, and every pass must end.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_fatal.h"
#include "buf/wlan_buf.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_tlv.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_peer_api.h"

namespace {

wlan_dev* g_dev;

void send(const std::vector<uint8_t>& cmd) { fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4); }

void boot() {
  // The request handler runs on the fuzzer's thread, beside no firmware threads.
  if (fuzz_wmi::threaded()) {
    std::fprintf(stderr, "fuzz_wlan_stats_request runs in place only (it calls the request handler itself)\n");
    std::abort();
  }
  g_dev = fuzz_wmi::start_device();
  wlan_buf_init(g_dev->mac_count);  // the reachability probe sends a null data frame
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  fuzz_wmi::init_device(g_dev, init);
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0, 0x10}, ap[6] = {0x02, 0, 0, 0, 0, 0x11};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, sta));
  send(wmi_host::build_vdev_create(1, wmi_host::kVdevAp, 0, ap));
  wmi_host::VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 5180;
  send(wmi_host::build_vdev_start(1, s));
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t peer[6] = {0x02, 0x05, 0, 0, 0, (uint8_t)(0x20 + i)};
    send(wmi_host::build_peer_create(1, peer, wmi_host::kPeerSelf));
  }
}

uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wlan_stats_request", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 1 + 24) {
    const uint8_t ctl = data[0];
    wlan_stats_req r;
    std::memcpy(&r, data + 1, sizeof r);
    data += 25, size -= 25;
    uint32_t tries = 0;
    wmitlv_array_entry second{};
    if ((ctl & 2) && size >= 4) {
      tries = word(data);
      data += 4, size -= 4;
      second.ptr = reinterpret_cast<uint8_t*>(&tries);
      second.count = 1;
    }
    if (ctl & 1)
      g_dev->nan_concurrency |= 0x80;
    else
      g_dev->nan_concurrency &= 0x7f;
    wlan_stats_wmi_request(g_dev, &r, (ctl & 2) ? &second : nullptr);
  }
  return 0;
}
