// Fuzz target of roaming's beacon and probe-response intake: any elements
// (RSN, WPA, FILS indication, OWE transition, MBO-OCE, ESP, QBSS load, HT
// and VHT, block and allow lists) through the candidate record, the
// eligibility checks, the scores, a roam scan's frame intake and the own
// AP's beacon handler. No input may end in an assert or a sanitizer
// finding, every element the record points at lies inside the frame, and
// the candidate cache and list never pass their eight entries.
//
// Input:
//   byte 0      profile: bits 0-1 authentication (0 open, 1 WPA2-PSK, 2 OWE,
//               3 FILS), bit 2 MFP, bit 3 weighted scoring off, bit 4
//               algorithm 1, bit 5 an SSID allow list, bit 6 add to the cache,
//               bit 7 a probe response instead of a beacon
//   byte 1      the roam scan's trigger reason (low nibble) and scan type
//               (bits 4-6); bit 7 the invoke's forced list
//   byte 2      RSSI of the frame
//   then        the elements after the 24-byte header and the 12 fixed bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_os_boot.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_vdev.h"

namespace {
wlan_roam_vdev* g_roam;
wlan_vdev* g_vdev;

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_roam_bcn", what); }

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

bool boot() {
  static bool done, ok;
  if (done) return ok;
  done = true;
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x36, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  g_vdev = wlan_vdev_find_vdev(d, 0);
  g_roam = g_vdev ? g_vdev->roam_ctx : nullptr;
  ok = g_roam != nullptr;
  return ok;
}

void inside(const uint8_t* e, const uint8_t* f, size_t len, const char* what) {
  if (!e) return;
  if (e < f + 36 || e + 2 > f + len || e + 2 + e[1] > f + len) fail(what);
}

void configure(uint8_t p, uint8_t s) {
  wlan_roam_vdev* r = g_roam;
  wlan_roam_ap_profile& a = r->profile;
  a.ssid_len = 3;
  std::memcpy(a.ssid, "net", 3);
  static constexpr uint32_t kAuth[4] = {0x1, 0x20, 1u << 22, 0x10000};
  a.authmode = kAuth[p & 3];
  a.ucast_cipher = a.mcast_cipher = (p & 3) ? 0x8 : 0x1;
  a.flags = (p & 4) ? 4 : 0;
  r->ssid_count = (p & 0x20) ? 1 : 0;
  r->ssid_list[0].len = 4;
  std::memcpy(r->ssid_list[0].ssid, "home", 4);
  static constexpr uint32_t kScore[] = {0, 20, 2, 3, 0, 5, 3, 5, 5, 2, 0, 4, (uint16_t)-55, (uint16_t)-70, (uint16_t)-80, 80, 30, 5, 4,
                                        (uint16_t)-75, 0x64463219, 0x50643219, 0x64644b32, 20, 0x1e28325a, 10, 0, 0, 16,
                                        0x5a504640, 0x64};
  for (uint32_t i = 0; i < sizeof kScore / sizeof kScore[0]; ++i) r->score_params[i] = kScore[i];
  if (p & 8) r->score_params[WLAN_ROAM_SP_PARAM] = WLAN_ROAM_SCORE_OFF;
  r->score_params[WLAN_ROAM_SP_ALGO] = (p & 0x10) ? 1 : 0;
  r->fils_realm_hash[0] = 0x12;
  r->fils_realm_hash[1] = 0x34;
  r->ho_cfg.flags |= WLAN_ROAM_HO_F_ENABLED;
  // A roam scan that may roam, as the scan scheduler's start left it.
  r->ctrl |= WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED;
  r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_HOME_ALLOWED);
  if (s & 0x80) {
    r->ctrl |= WLAN_ROAM_CTRL_FORCED_LIST;
    r->inv.bssid_count = 1;
    const uint8_t b[6] = {0x02, 0x0c, 0, 0, 0, 1};
    std::memcpy(r->inv.bssids[0], b, 6);
  }
  r->scan_reason = s & 0xf;
  r->scan_status = WLAN_ROAM_SS_RUNNING | WLAN_ROAM_SS_MAY_ROAM | ((uint32_t)((s >> 4) & 7) << WLAN_ROAM_SS_TYPE_SHIFT);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1500 || !boot()) return 0;
  const uint8_t p = data[0], s = data[1], rssi = data[2];
  std::vector<uint8_t> f = {(uint8_t)((p & 0x80) ? 0x50 : 0x80), 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                            0x02, 0x0c, 0, 0, 0, 1, 0x02, 0x0c, 0, 0, 0, 1, 0x10, 0,
                            1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x11, 0x14};
  f.insert(f.end(), data + 3, data + size);
  configure(p, s);

  wlan_roam_cnd_rec rec;
  if (wlan_roam_parse_candidate(g_roam, f.data(), (uint32_t)f.size(), 2437, rssi, &rec)) {
    for (const uint8_t* e : {rec.ssid, rec.rsn, rec.wpa, rec.mde, rec.fils, rec.mbo, rec.owe, rec.qbss, rec.esp, rec.ht_cap,
                             rec.ht_op, rec.vht_cap, rec.vht_op})
      inside(e, f.data(), f.size(), "an element of the record past the frame");
    (void)wlan_roam_check_candidate(g_roam, &rec, (p & 0x40) ? 1 : 0);
    (void)wlan_roam_calculate_roamable_ap_score(g_roam, &rec);
  }
  (void)wlan_roam_bcn_prb_rx(g_roam, f[0], f.data(), (uint32_t)f.size(), 5180, rssi);
  wlan_roam_vdev_beacon_ie_handler(g_vdev, f.data(), (uint32_t)f.size());
  (void)wlan_roam_score_current_ap(g_roam);
  if (g_roam->cache.count > WLAN_ROAM_CACHE_ENTRIES) fail("more than 8 cached APs");
  if (g_roam->cnd_list.count > WLAN_ROAM_CANDIDATES) fail("more than 8 candidates");
  // Start every input from an empty cache and list.
  wlan_roam_ho_cache_clear(g_roam);
  wlan_roam_ho_clear_candidates(&g_roam->cnd_list);
  g_roam->ctrl &= ~WLAN_ROAM_CTRL_CND_SAVED;
  return 0;
}
