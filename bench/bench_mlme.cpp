// Cost of the connection engine's reading of a candidate's beacon:
//
//   Mlme_BssIes   a 400-byte beacon body (fixed fields, SSID, both rate
//                 elements, DS, HT and VHT capabilities and operation, RSN,
//                 mobility domain, extended capabilities, WMM parameters,
//                 MBO-OCE and vendor elements the walk passes over) read
//                 into a session
//   Mlme_Reassoc  one reassociation request built (SSID, both rate
//                 elements, RSN with a PMKID, negotiated HT and VHT,
//                 extended capabilities, WMM, 20 extra bytes) and its
//                 buffer returned
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_bufs.h"
#include "bench/bench_common.h"
#include "buf/wlan_buf.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_bss_ies.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

void ie(std::vector<uint8_t>& b, uint8_t id, std::vector<uint8_t> body) {
  b.push_back(id);
  b.push_back((uint8_t)body.size());
  b.insert(b.end(), body.begin(), body.end());
}

std::vector<uint8_t> beacon_body() {
  std::vector<uint8_t> b(12, 0);
  b[8] = 100;
  b[10] = 0x11;
  ie(b, 0, {'b', 'e', 'n', 'c', 'h', '-', 'a', 'p'});
  ie(b, 1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
  ie(b, 3, {6});
  ie(b, 50, {0x30, 0x48, 0x60, 0x6c});
  std::vector<uint8_t> ht(26, 0);
  ht[0] = 0xef, ht[3] = 0xff, ht[4] = 0xff;
  ie(b, 45, ht);
  std::vector<uint8_t> hto(22, 0);
  hto[0] = 6, hto[1] = 0x05;
  ie(b, 61, hto);
  ie(b, 191, {0x32, 0, 0, 0, 0xfa, 0xff, 0, 0, 0xfa, 0xff, 0, 0});
  ie(b, 192, {1, 42, 0, 0xfc, 0xff});
  ie(b, 48, {1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0x0c, 0});
  ie(b, 54, {0x34, 0x12, 0x01});
  ie(b, 127, {0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x40});
  ie(b, 221, {0x00, 0x50, 0xf2, 2, 1, 1, 0x80, 0, 0x03, 0xa4, 0, 0, 0x27, 0xa4, 0, 0, 0x42, 0x43, 0x5e, 0,
              0x62, 0x32, 0x2f, 0});
  ie(b, 221, {0x50, 0x6f, 0x9a, 0x16, 1, 1, 0x40, 101, 1, 0x08});
  // Elements the walk passes over, up to 400 bytes.
  uint8_t id = 200;
  while (b.size() + 2 + 20 <= 400) ie(b, id++, std::vector<uint8_t>(20, 0x5a));
  ie(b, id, std::vector<uint8_t>(400 - b.size() - 2, 0x5a));
  return b;
}

void Mlme_BssIes(benchmark::State& state) {
  const std::vector<uint8_t> body = beacon_body();
  auto ctx = std::make_unique<wlan_mlme_ctx>();
  auto s = std::make_unique<wlan_mlme_session>();
  std::memset(ctx.get(), 0, sizeof *ctx);
  for (auto _ : state) {
    std::memset(s.get(), 0, sizeof *s);
    s->ctx = ctx.get();
    const uint32_t st = wlan_frmparse_bss_ies(body.data(), (uint32_t)body.size(), 1, s.get());
    benchmark::DoNotOptimize(st);
  }
}
WLAN_BENCHMARK(Mlme_BssIes);

void Mlme_Reassoc(benchmark::State& state) {
  wlan_bench::boot_buffers_once();
  const std::vector<uint8_t> body = beacon_body();
  auto ctx = std::make_unique<wlan_mlme_ctx>();
  auto s = std::make_unique<wlan_mlme_session>();
  auto v = std::make_unique<wlan_vdev>();
  std::memset(ctx.get(), 0, sizeof *ctx);
  std::memset(s.get(), 0, sizeof *s);
  std::memset(v.get(), 0, sizeof *v);
  const uint8_t own[6] = {0x02, 0, 0, 0, 0, 1}, ap[6] = {0x02, 0xaa, 0, 0, 0, 1};
  std::memcpy(v->mac_addr, own, 6);
  v->ies.len127 = 8;
  s->ctx = ctx.get();
  s->vdev = v.get();
  s->in_use = 1;
  std::memcpy(s->own_addr, own, 6);
  std::memcpy(s->peer_addr, ap, 6);
  std::memcpy(s->bssid, ap, 6);
  (void)wlan_frmparse_bss_ies(body.data(), (uint32_t)body.size(), 1, s.get());
  s->chan.mhz = 5180;
  s->sel_kind = WLAN_RSN_KIND_RSN;
  s->sel_group = s->sel_pairwise = WLAN_MLME_CIPHER_CCMP;
  s->sel_akm = WLAN_MLME_AKM_8021X;
  s->sel_pmkid_count = 1;
  s->prof_qos = 1;
  s->neg_ht = s->ht_cap;
  s->neg_vht = s->vht_cap;
  const uint8_t extra[20] = {221, 18, 0x00, 0x50, 0xf2, 0x04};
  for (auto _ : state) {
    wlan_buf_desc* b = wlan_frmgen_get_reassoc(v.get(), s.get(), extra, sizeof extra);
    benchmark::DoNotOptimize(b);
    if (b) wlan_buf_recycle_buffers(b);
  }
}
WLAN_BENCHMARK(Mlme_Reassoc);

}  // namespace

BENCHMARK_MAIN();
