// Fuzz target of the connection engine's received management frames:
// authentication, (re)association responses, deauthentications and
// disassociations of any length reaching a session in any phase and state,
// through the frame client the offload manager calls. The frame is copied
// into a buffer of exactly its size, so AddressSanitizer reports any read
// past it.
// Input: byte 0 the session's phase, byte 1 bit 0 host-synchronised, bit 1
// a roam session; bytes 2- the frame from its 802.11 header (address 1 and
// 2 are set to the vdev's and the session's when byte 1 bit 2 is set).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_mlme_dev.h"

namespace {
using fuzz_mlme::kAp;
using fuzz_mlme::kOwn;
wlan_dev* g_dev;
bool setup() { return (g_dev = fuzz_mlme::make_device()) != nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 2) return 0;
  wlan_mlme_ctx* ctx = g_dev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp);
  if (!s) return 0;
  s->vdev = g_dev->vdevs[0];
  wlan_mlme_session_init(s, kOwn, kAp, data[1] & 2);
  s->phase = data[0] % 8;
  s->host_synced = data[1] & 1;
  wlan_mlme_session_listen(s, WLAN_MLME_LISTEN_ROAM);
  std::vector<uint8_t> f(data + 2, data + size);
  if ((data[1] & 4) && f.size() >= 16) {
    std::memcpy(&f[4], kOwn, 6);
    std::memcpy(&f[10], kAp, 6);
  }
  (void)wlan_mlme_mgmt_rx_handler(ctx, f.empty() ? nullptr : f.data(), (uint32_t)f.size(), 5180, 40);
  // Every handler once more, the subtype aside.
  if (wlan_mlme_session* t = wlan_mlme_session_find(g_dev->vdevs[0], kAp, ctx, ctx->session_count)) {
    const uint8_t* p = f.empty() ? nullptr : f.data();
    const uint32_t n = (uint32_t)f.size();
    if (p && n >= 24) {
      (void)ctx->rx_auth(ctx, t, p, n, 5180, 40);
      (void)ctx->rx_deauth(ctx, t, p, n, 5180, 40);
      (void)ctx->rx_disassoc(ctx, t, p, n, 5180, 40);
      (void)ctx->rx_assoc_rsp(ctx, t, p, n, 5180, 40);
    }
    t->seq_flags = 0;
    wlan_mlme_session_free(t);
  }
  return 0;
}
