// Fuzz target of the roam host synchronisation: a candidate beacon/probe,
// a reassociation request and an access point's response of any length (to
// 2300 bytes) and content, then the synchronisation of kind 1 or 2 with any
// key block. The events go to a capturing HTC double and are decoded by the
// host model. Checked: nothing is written past the sync event area (the
// bytes after the allocation keep their values), a split layout leaves
// frame-event area 2 as laid out (area 1 never runs into it), and every
// event sent decodes.
// Input: byte 0 flags (bit 0 kind 2, bit 1 key block valid, bit 2 FILS,
// bit 3 the response from another address), byte 1 KCK length, byte 2 KEK
// length, bytes 3-8 the three lengths (16-bit little-endian each), then
// the frame bytes, reused cyclically.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_os_boot.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_roam.h"

namespace {
const char kName[] = "fuzz_host_sync";
const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
constexpr uint32_t kGuard = 2300;
wlan_dev* g_dev;
htc_service* g_svc;
std::vector<std::vector<uint8_t>> g_events;

bool setup() {
  fuzz_os::boot_once(kName);
  sim::fatal_set_test_mode(true);
  g_htc_ops.register_service = [](htc_handle_t, htc_service* svc) { g_svc = svc; };
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) -> int {
    g_events.emplace_back(b->data, b->data + b->length);
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  _WMI_Init(nullptr);
  if (!g_svc) return false;
  g_svc->connect(g_svc, 1, nullptr, 0, nullptr, nullptr);
  g_dev = new wlan_dev();
  std::memset(g_dev, 0, sizeof *g_dev);
  g_dev->vdev_count = 2;
  if (wlan_vdev_slots_init(g_dev) != 0 || wlan_mlme_init(g_dev) != 0) return false;
  // Room after the sync event area to watch (the arena's next bytes).
  if (!cmnos_allocram_base(CMNOS_ARENA_GENERAL, kGuard)) return false;
  wlan_vdev* v = g_dev->vdevs[0];
  v->dev = g_dev;
  v->mlme = g_dev->mlme;
  std::memcpy(v->mac_addr, kOwn, 6);
  return true;
}

std::vector<uint8_t> frame(uint32_t len, const uint8_t* data, size_t size, size_t& at, const uint8_t* a2) {
  std::vector<uint8_t> f(len ? len : 1);
  for (uint32_t i = 0; i < len; ++i) f[i] = size ? data[at++ % size] : 0;
  if (len >= 16 && a2) std::memcpy(&f[10], a2, 6);
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok) fuzz_os::fail(kName, "set-up failed");
  if (size < 9) return 0;
  wlan_mlme_ctx* ctx = g_dev->mlme;
  wlan_vdev* v = g_dev->vdevs[0];
  const uint8_t flags = data[0];
  auto len16 = [&](size_t i) { return (uint32_t)(data[i] | data[i + 1] << 8) % 2301; };
  const uint32_t bl = len16(3), rl = len16(5), ql = len16(7);
  const uint8_t* body = data + 9;
  const size_t body_size = size - 9;
  size_t at = 0;
  const uint8_t other[6] = {0x02, 0xbb, 0, 0, 0, 2};
  auto b = frame(bl, body, body_size, at, kAp);
  auto r = frame(rl, body, body_size, at, (flags & 8) ? other : kAp);
  auto q = frame(ql, body, body_size, at, nullptr);

  wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp);
  if (!s) fuzz_os::fail(kName, "no session");
  s->vdev = v;
  wlan_mlme_session_init(s, kOwn, kAp, 1);
  s->state = WLAN_MLME_ST_KEYS_INSTALLED;
  s->key_valid = (flags & 2) ? 1 : 0;
  s->kck_len = data[1];
  s->kek_len = data[2];
  s->pmk_len = data[1] ^ data[2];
  ctx->cfg.flags = (flags & 4) ? WLAN_MLME_CFG_FILS : 0;

  uint8_t* area = ctx->sync_buf[WLAN_MLME_SYNC_EVT];
  const uint32_t area_bytes = WLAN_MLME_SYNC_AREA_BASE + WLAN_MLME_SYNC_AREA_PER_VDEV * g_dev->vdev_count;
  std::vector<uint8_t> guard(area + area_bytes, area + area_bytes + kGuard);

  _wlan_mlme_add_bcn_prb_for_host_sync_cnd(ctx, bl, b.data(), flags >> 4);
  _wlan_mlme_add_reassoc_req_for_host_sync_cnd(ctx, ql, q.data());
  wlan_mlme_store_assoc_rsp_for_host_sync(s, r.data(), rl);
  if (std::memcmp(guard.data(), area + area_bytes, kGuard) != 0) fuzz_os::fail(kName, "write past the sync area");
  const bool laid_out = ctx->sync_len[WLAN_MLME_SYNC_FRM1] != 0;
  if (laid_out && ctx->sync_words[WLAN_MLME_SYNC_W_SPLIT]) {
    // Area 2: the frame event's header, more = 0, the request's length.
    const uint8_t* p = ctx->sync_buf[WLAN_MLME_SYNC_FRM2] + WMI_EVT_BUF_HDR_ROOM;
    auto w = [p](uint32_t i) { return (uint32_t)(p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | p[4 * i + 3] << 24); };
    if (w(0) != (0x2b0u << 16 | 24) || w(2) != 0 || w(6) != ql) {
      fuzz_os::fail(kName, "frame-event area 2 overwritten");
    }
  }
  g_events.clear();
  _wlan_mlme_send_host_sync_event(s, (flags & 1) ? 2 : 1, 0, &s->chan, &s->key_valid);
  if (std::memcmp(guard.data(), area + area_bytes, kGuard) != 0) fuzz_os::fail(kName, "write past the sync area");
  for (const auto& e : g_events) {
    const wmi_host::Event ev = wmi_host::parse_event(e.data(), e.size());
    std::string why;
    const bool good = ev.id == 0xb003 ? (bool)wmi_host::parse_roam_synch(ev, &why)
                                       : (bool)wmi_host::parse_roam_synch_frame(ev, &why);
    if (!good) fuzz_os::fail(kName, ("an event the host cannot decode: " + why).c_str());
  }
  if (!g_events.empty() && !s->host_synced) fuzz_os::fail(kName, "events sent without the session synchronised");
  if (sim::fatal_count()) fuzz_os::fail(kName, "fatal error");
  wlan_mlme_session_free(s);
  return 0;
}
