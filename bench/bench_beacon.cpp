// Cost of a station's processing of its access point's beacon:
//
//   Bcn_Process   a 250-byte beacon with a TIM (and no Quiet element): the
//                 BSSID check, the TIM search over the elements, the beacon
//                 offset filter, the timestamp and the beacon count
#include <cstdint>
#include <cstring>
#include <memory>

#include "bench/bench_common.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

namespace {

void Bcn_Process(benchmark::State& state) {
  auto v = std::make_unique<wlan_vdev>();
  auto ch = std::make_unique<wlan_vdev_chan>();
  auto c = std::make_unique<wlan_beacon_ctx>();
  std::memset(v.get(), 0, sizeof *v);
  std::memset(ch.get(), 0, sizeof *ch);
  std::memset(c.get(), 0, sizeof *c);
  const uint8_t ap[6] = {0x02, 0xaa, 0, 0, 0, 1};
  std::memcpy(ch->bssid, ap, 6);
  ch->bintval = 100;
  v->type = WLAN_VDEV_TYPE_STA;
  v->state_flags = WLAN_VDEV_ST_UP;
  v->chan = ch.get();
  v->bcn = c.get();
  v->bcn_filt_weight = 4096;
  // 250 bytes with the FCS: header, timestamp, interval 100, capabilities,
  // SSID, rates, DS parameters, then vendor elements and the TIM last.
  uint8_t f[250] = {0x80, 0x00};
  std::memset(f + 4, 0xff, 6);
  std::memcpy(f + 10, ap, 6);
  std::memcpy(f + 16, ap, 6);
  for (int i = 0; i < 8; ++i) f[24 + i] = (uint8_t)(i * 17);
  f[32] = 100, f[34] = 0x01;
  uint32_t o = 36;
  const uint8_t fixed[] = {0, 4, 'n', 'e', 't', '1', 1, 8, 0x82, 0x84, 0x8b, 0x96, 0x24, 0x30, 0x48, 0x6c, 3, 1, 6};
  std::memcpy(f + o, fixed, sizeof fixed);
  o += sizeof fixed;
  const uint32_t tim_at = 250 - 4 - 6;
  while (o + 2 < tim_at) {
    const uint32_t n = tim_at - o - 2 > 40 ? 40 : tim_at - o - 2;
    f[o] = 221, f[o + 1] = (uint8_t)n;
    o += 2 + n;
  }
  const uint8_t tim[] = {5, 4, 0, 3, 0, 0};
  std::memcpy(f + tim_at, tim, sizeof tim);
  wlan_rx_beacon rx = {};
  rx.frame = f;
  rx.len = sizeof f;
  wlan_beacon_process_ies(v.get(), &rx, 40);
  if (v->bcn_rx_count != 1) state.SkipWithError("the beacon was not taken");
  for (auto _ : state) {
    wlan_beacon_process_ies(v.get(), &rx, 40);
    benchmark::DoNotOptimize(v->bcn_offset_filt);
  }
}
WLAN_BENCHMARK(Bcn_Process);

}  // namespace

BENCHMARK_MAIN();
