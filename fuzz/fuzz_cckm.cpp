// Fuzz target of the CCKM response element (`suppl_cckm_resp`) of a started
// CCKM session. The element is copied into a buffer of exactly its size.
// Input: byte 0 the configuration (protocol, pairwise and group cipher, which
// AP elements are known); the rest the response element.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_suppl_boot.h"
#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

namespace {
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
const uint8_t kRsn[22] = {0x30, 0x14, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x40, 0x96, 0, 0, 0};
const uint8_t kKey[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
struct Cfg {
  uint8_t proto, pairwise, group;
};
const Cfg kCfg[] = {{2, 0x10, 0x10}, {1, 0x8, 0x8}, {2, 0x10, 0x1}, {2, 0x40, 0x40}, {2, 0x10, 0x8}, {1, 0x10, 0x20}};

using namespace fuzz_suppl;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 1) return 0;
  const Cfg& c = kCfg[(data[0] & 0x7f) % (sizeof kCfg / sizeof kCfg[0])];
  g_ctx->session = suppl_session{};
  suppl_cckm_req r = {};
  r.role = 1;
  r.protocol = c.proto;
  r.pairwise_cipher = c.pairwise;
  r.group_cipher = c.group;
  r.akm = 0x4000;
  r.peer_addr = kAp;
  r.bssid = kAp;
  r.own_ie = kRsn;
  r.own_ie_len = sizeof kRsn;
  if (data[0] & 0x80) {
    r.ap_rsn_ie = kRsn;
    r.ap_rsn_ie_len = sizeof kRsn;
  }
  r.krk = kKey;
  r.btk = kKey;
  _suppl_auth_init_cckm(g_ctx, &r, &g_peer);
  std::vector<uint8_t> ie(data + 1, data + size);
  suppl_cckm_resp(g_ctx, ie.empty() ? nullptr : ie.data(), (uint32_t)ie.size(), kAp);
  g_ctx->session = suppl_session{};
  return 0;
}
