// Cost of the roam candidate cache:
//
//   Roam_CacheAdd  one 180-byte beacon (SSID, rates, DS Parameter Set, RSN,
//                  HT capabilities and operation, WMM, vendor elements)
//                  through _wlan_roam_cnd_cache_add: the AP is cached
//                  already from an older scan, so each call looks it up,
//                  walks the element filter, grades and copies the kept
//                  elements in place. Items: beacons.
//   Roam_Score     the same beacon as a roam scan hears it: parsed into a
//                  candidate record, through the eligibility checks
//                  (block list, SSID, RSN match, own vdevs, known peers)
//                  and the weighted score, not cached. Items: beacons.
//
// The device is taken through WMI init as the WMI command-group fuzz
// targets start it, with one station vdev.
#include "bench/bench_common.h"

#include <cstring>
#include <vector>

#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_vdev.h"

namespace {

wlan_roam_vdev* g_roam;
std::vector<uint8_t> g_beacon;
wlan_roam_scan_entry g_se;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

std::vector<uint8_t> beacon() {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x0b, 0, 0, 0, 1,
                            0x02, 0x0b, 0, 0, 0, 1, 0x10, 0};
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x04});
  const char ssid[] = "network-15";
  f.push_back(0);
  f.push_back(sizeof ssid - 1);
  f.insert(f.end(), ssid, ssid + sizeof ssid - 1);
  f.insert(f.end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
  f.insert(f.end(), {3, 1, 6});
  f.insert(f.end(), {48, 20, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0x0c, 0});
  f.push_back(45);
  f.push_back(26);
  f.insert(f.end(), 26, 0);
  f.push_back(61);
  f.push_back(22);
  f.push_back(6);
  f.insert(f.end(), 21, 0);
  f.insert(f.end(), {221, 7, 0x00, 0x50, 0xf2, 2, 0, 1, 0x80});
  while (f.size() < 180) f.push_back(0xdd), f.push_back(4), f.insert(f.end(), {0x02, 0x0b, 0x0b, 1});
  return f;
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x35, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  wlan_vdev* v = wlan_vdev_find_vdev(d, 0);
  g_roam = v ? v->roam_ctx : nullptr;
  if (!g_roam) return false;
  wlan_roam_ho_set_rssi_categories(&g_roam->ho_cfg, 5, 0);
  g_beacon = beacon();
  memcpy(g_se.bssid, g_beacon.data() + 10, 6);
  g_se.frame = g_beacon.data();
  g_se.frame_len = (uint32_t)g_beacon.size();
  g_se.freq = 2437;
  g_se.rssi = 50;
  ok = _wlan_roam_cnd_cache_add(g_roam, &g_se, 10) == 1;
  return ok;
}

void Roam_CacheAdd(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no roam context");
  uint32_t added = 0;
  for (auto _ : state) {
    g_roam->cache.cur_cookie = (uint16_t)(g_roam->cache.cur_cookie + 1);
    added += _wlan_roam_cnd_cache_add(g_roam, &g_se, 10);
  }
  state.counters["added"] = added == state.iterations() ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Roam_CacheAdd);

void Roam_Score(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no roam context");
  // A WPA2-PSK/CCMP profile for the beacon's SSID and weighted scoring:
  // RSSI 20, HT 2, width 5, band 3, NSS 5, congestion 5; thresholds -55,
  // -70, -80 dBm; 4 congestion slots and 4 OCE slots.
  wlan_roam_ap_profile& p = g_roam->profile;
  p.ssid_len = 10;
  memcpy(p.ssid, "network-15", 10);
  p.authmode = 0x20;
  p.ucast_cipher = p.mcast_cipher = 0x8;
  uint32_t* sp = g_roam->score_params;
  const uint32_t w[] = {0, 20, 2, 0, 0, 5, 3, 5, 5, 0, 0, 0, (uint16_t)-55, (uint16_t)-70, (uint16_t)-80, 80, 30, 5, 4, (uint16_t)-75,
                        0x64463219, 0x50643219, 0x64644b32, 4, 0x1e28325a, 10, 0, 0, 4, 0x5a504640, 0x64};
  for (uint32_t i = 0; i < sizeof w / sizeof w[0]; ++i) sp[i] = w[i];
  uint32_t eligible = 0;
  for (auto _ : state) {
    wlan_roam_cnd_rec rec;
    if (wlan_roam_parse_candidate(g_roam, g_beacon.data(), (uint32_t)g_beacon.size(), 2437, 50, &rec))
      eligible += wlan_roam_check_candidate(g_roam, &rec, 0);
    benchmark::DoNotOptimize(rec.score);
  }
  state.counters["eligible"] = eligible == state.iterations() ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations());
}
WLAN_BENCHMARK(Roam_Score);

}  // namespace
BENCHMARK_MAIN();
