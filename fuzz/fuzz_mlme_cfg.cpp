// Fuzz target of the host's connection configuration: any auth mode and
// any contents of the connection, PMK, FT, CCKM and FILS blocks (each
// present or not) applied to the connection engine's context, then a
// session's capability word derived from it. Each block is copied into a
// buffer of exactly its size, so AddressSanitizer reports any read past it.
// Input: bytes 0-3 the auth mode, byte 4 the blocks present (bit 0 PMK, 1
// FT, 2 CCKM, 3 FILS), byte 5 the roam reason; then the blocks in order,
// each at its size (missing bytes are zero).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_mlme_dev.h"
#include "wlan/device/obj/wlan_conn_ops.h"

namespace {
using fuzz_mlme::kAp;
using fuzz_mlme::kOwn;
wlan_dev* g_dev;
uint32_t g_authmode;
uint64_t g_roam_ctx[4];
uint32_t get_param(const wlan_roam_vdev*, uint32_t id) { return id == 12 ? g_authmode : 0; }
void realm_hash(wlan_roam_vdev*, const uint8_t*) {}
int pmk_add(wlan_vdev*, const uint8_t*) { return 0; }
const wlan_conn_roam_ops kRoam = {get_param, realm_hash};
const wlan_conn_suppl_ops kSuppl = {pmk_add};

bool setup() {
  if (!(g_dev = fuzz_mlme::make_device())) return false;
  g_dev->vdevs[0]->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(g_roam_ctx);
  wlan_conn_roam_register(&kRoam);
  wlan_conn_suppl_register(&kSuppl);
  return true;
}

std::vector<uint8_t> take(const uint8_t*& p, const uint8_t* end, size_t n) {
  std::vector<uint8_t> b(n, 0);
  const size_t have = (size_t)(end - p) < n ? (size_t)(end - p) : n;
  if (have) std::memcpy(b.data(), p, have);
  p += have;
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 6) return 0;
  g_authmode = (uint32_t)(data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24);
  const uint8_t present = data[4];
  const uint8_t* p = data + 6;
  const uint8_t* end = data + size;
  std::vector<uint8_t> conn = take(p, end, WLAN_MLME_CONN_BLOCK_BYTES);
  std::vector<uint8_t> pmk = take(p, end, WLAN_MLME_PMK_BLOCK_BYTES);
  std::vector<uint8_t> ft = take(p, end, WLAN_MLME_FT_BLOCK_BYTES);
  std::vector<uint8_t> cckm = take(p, end, WLAN_MLME_CCKM_BLOCK_BYTES);
  std::vector<uint8_t> fils = take(p, end, WLAN_MLME_FILS_BLOCK_BYTES);
  const wlan_mlme_cfg_rec rec = {conn.data(), (present & 1) ? pmk.data() : nullptr, (present & 2) ? ft.data() : nullptr,
                                 (present & 4) ? cckm.data() : nullptr, (present & 8) ? fils.data() : nullptr};
  wlan_vdev* v = g_dev->vdevs[0];
  (void)_wlan_mlme_init_cfg(v, &rec);
  wlan_mlme_ctx* ctx = g_dev->mlme;
  if (wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp)) {
    s->vdev = v;
    s->roam_reason = data[5];
    wlan_mlme_session_init(s, kOwn, kAp, 1);
    (void)wlan_mlme_session_cap_test(v, kAp, data[5] % 3);
    (void)wlan_mlme_session_cap_test_ext(v, kAp, data[5] % 8);
    wlan_mlme_session_free(s);
  }
  return 0;
}
