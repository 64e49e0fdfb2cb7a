// Cost of the frame parser's element search and of a probe request build:
//
//   Frm_FindIe    the last element of a 300-byte beacon (header, fixed
//                 fields and 14 elements searched past)
//   Frm_ProbeReq  a probe request with an SSID, both rate elements, the
//                 stored HT and extended capabilities and 20 extra bytes,
//                 its buffer taken and returned
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_bufs.h"
#include "bench/bench_common.h"
#include "buf/wlan_buf.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

void Frm_FindIe(benchmark::State& state) {
  std::vector<uint8_t> f(36, 0);
  f[0] = 0x80;
  // 13 elements of 18 body bytes, then the one searched for: 300 bytes.
  for (uint8_t id = 1; id <= 13; ++id) {
    f.push_back(id);
    f.push_back(18);
    f.insert(f.end(), 18, id);
  }
  f.push_back(200);
  f.push_back((uint8_t)(300 - f.size() - 1));
  f.resize(300, 0xaa);
  for (auto _ : state) {
    const uint8_t* e = wlan_frmparse_find_ie(f.data(), 0x80, (uint32_t)f.size(), 200);
    benchmark::DoNotOptimize(e);
  }
}
WLAN_BENCHMARK(Frm_FindIe);

void Frm_ProbeReq(benchmark::State& state) {
  wlan_bench::boot_buffers_once();
  static wlan_vdev v;
  std::memset(&v, 0, sizeof v);
  v.type = 1;
  const uint8_t own[6] = {0x02, 0, 0, 0, 0, 1}, bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  std::memcpy(v.mac_addr, own, 6);
  v.ies.len45[0] = 26;
  v.ies.len127 = 8;
  const uint8_t extra[20] = {221, 18, 0x00, 0x50, 0xf2, 0x04};
  const uint32_t flags = WLAN_FRMGEN_PROBE_F_SSID | WLAN_FRMGEN_PROBE_F_RATES | WLAN_FRMGEN_PROBE_F_OFDM |
                         WLAN_FRMGEN_PROBE_F_HT | WLAN_FRMGEN_PROBE_F_EXT_CAP | WLAN_FRMGEN_PROBE_F_NO_HOST_IE;
  for (auto _ : state) {
    wlan_buf_desc* b = wlan_frmgen_get_probe_req(&v, bcast, extra, sizeof extra, (const uint8_t*)"bench-ssid", 10,
                                                 flags, 2412, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(b);
    if (b) wlan_buf_recycle_buffers(b);
  }
}
WLAN_BENCHMARK(Frm_ProbeReq);

}  // namespace

BENCHMARK_MAIN();
