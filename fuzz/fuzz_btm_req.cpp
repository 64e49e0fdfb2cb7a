// Fuzz target of the BSS-transition offload's request handling: any action
// frame from the access point (or another sender), any configuration flags
// and any answers of roaming. No input may end in an assert, a hang or a
// sanitizer finding; the verdict is 0, 1 or 2, at most 8 candidates are
// stored, and the context is dropped cleanly after every input. The vdev
// has no BSS peer, so no response frame is built.
//
// Input:
//   byte 0      configuration flags bits 1-10 (bit 0, the offload, stays on)
//   byte 1      bit 0 MBO/OCE off for the connection, bit 1 a query is
//               outstanding, bit 2 roaming starts the roam, bits 3-5 the
//               number of access points roaming knows (02:00:00:00:00:01..),
//               bit 6 the lead time 2000 ms, bit 7 the frame from another sender
//   then        the frame body from the category byte on
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_os_boot.h"
#include "os/pool_mgr_api.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
wlan_dev g_dev;
wlan_vdev g_vdev;
wlan_vdev_chan g_chan;
uint8_t g_frame[2048];
constexpr uint8_t kBssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
uint32_t g_known, g_start;

[[noreturn]] void fail(const char* what) { fuzz_os::fail("fuzz_btm_req", what); }

uint32_t known(wlan_vdev*, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  uint32_t n = g_known < max ? g_known : max;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t m[6] = {0x02, 0, 0, 0, 0, (uint8_t)(i + 1)};
    std::memcpy(b[i], m, 6);
    if (c) c[i] = (uint8_t)(i + 1);
  }
  return n;
}
uint32_t better(wlan_vdev* v, uint8_t (*b)[6], uint32_t max, uint32_t) { return known(v, b, nullptr, max); }
uint32_t invoke(wlan_vdev*, const wlan_conn_roam_invoke* r) {
  if (r->count > WLAN_CONN_ROAM_MAX_CANDIDATES || r->chan_count > WLAN_CONN_ROAM_MAX_CANDIDATES)
    fail("a roam with more than 8 candidates or channels");
  return g_start ? 0 : 23;
}
uint32_t pending(wlan_vdev*, uint32_t) { return 1; }
wlan_conn_roam_ops make_ops() {
  wlan_conn_roam_ops o;
  o.get_scan_candidates = known;
  o.get_candidate_bssids = known;
  o.get_better_aps = better;
  o.invoke_with_candidates = invoke;
  o.btm_query_pending = pending;
  return o;
}
const wlan_conn_roam_ops kOps = make_ops();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_os::boot_once("fuzz_btm_req");
  static bool once = [] {
    _wlan_btm_ofld_init(nullptr);
    g_dev.notif_pool = pool_init_proxy_base(sizeof(wlan_vdev_notif_entry), 4, 0x109);
    wlan_conn_roam_register(&kOps);
    return true;
  }();
  (void)once;
  if (size < 2 || size - 2 + 24 > sizeof g_frame) return 0;
  const uint8_t ctl = data[1];
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memset(&g_chan, 0, sizeof g_chan);
  g_vdev.type = WLAN_VDEV_TYPE_STA;
  g_vdev.dev = &g_dev;
  g_vdev.chan = &g_chan;
  g_vdev.notif_tail = &g_vdev.notif_head;
  g_vdev.state_flags = WLAN_VDEV_ST_UP;
  g_vdev.bintval = 100;
  g_vdev.mbo_oce_disabled = ctl & 1;
  std::memcpy(g_chan.bssid, kBssid, 6);
  g_known = (ctl >> 3) & 7;
  g_start = (ctl >> 2) & 1;
  const uint32_t cfg[WLAN_BTM_CFG_WORDS] = {0, 0, 1u | (uint32_t)data[0] << 1 | (ctl & 2 ? WLAN_BTM_CFG_QUERY : 0),
                                            100, 3, 300, (ctl & 0x40) ? 2000u : 0u, 0xffffffffu, 0};
  _wlan_btm_ofld_vdev_init(&g_vdev, cfg);
  wlan_btm_ofld_ctx* c = g_vdev.btm;
  if (!c) fail("no context");
  if (ctl & 2) {
    c->query_state = WLAN_BTM_QUERY_WAITING;
    c->state |= WLAN_BTM_ST_QUERY;
    c->query_token = size > 4 ? data[4] : 1;
  }
  const uint32_t len = (uint32_t)(size - 2 + 24);
  std::memset(g_frame, 0, 24);
  g_frame[0] = 0xd0;
  std::memcpy(g_frame + 10, kBssid, 6);
  if (ctl & 0x80) g_frame[15] ^= 1;
  std::memcpy(g_frame + 24, data + 2, size - 2);
  offldmgr_mgmt_buf b = {};
  b.frame = g_frame;
  b.len = len;
  const uint32_t r = wlan_btm_ofld_rx_request(&g_vdev, nullptr, &b);
  if (r > 2) fail("a verdict other than 0, 1 or 2");
  if (g_vdev.btm_req.cand_count > WLAN_BTM_MAX_CANDIDATES) fail("more than 8 candidates stored");
  _wlan_btm_ofld_vdev_deinit(&g_vdev);
  if (g_vdev.btm || g_vdev.notif_head) fail("the context or its handler outlived the drop");
  return 0;
}
