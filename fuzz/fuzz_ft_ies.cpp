// Fuzz target of fast BSS transition's element handling: the elements of an
// authentication response (`suppl_ft_auth_resp`) or a reassociation response
// (`_suppl_frmparse_reassoc_ftie`) of a started FT session, and the element
// parser alone. The elements are copied into a buffer of exactly their size.
// Input: byte 0 bit 0 the frame (authentication or reassociation response),
// bits 1-2 the AKM (FT-PSK, FT over 802.1X SHA-384, FT-FILS SHA-256, none),
// bit 3 a group management cipher, bit 4 RSNXEs known; the rest the elements.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_suppl_boot.h"
#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/mywpa_ft.h"
#include "wlan/suppl/suppl_auth.h"

namespace {
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
const uint8_t kSsid[4] = {'f', 'u', 'z', 'z'};
const uint8_t kMdid[2] = {0xa1, 0xb2};
const uint8_t kR0kh[4] = {'r', '0', 'k', 'h'};
const uint8_t kXx[48] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kRsnxe[1] = {0x20};
const uint32_t kAkm[4] = {0x40, 0x1000000, 0x100000, 0};

using namespace fuzz_suppl;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 1) return 0;
  const uint8_t sel = data[0];
  g_ctx->session = suppl_session{};
  suppl_ft_req r = {};
  r.role = 1;
  r.pairwise_cipher = 0x10;
  r.group_cipher = 0x10;
  r.group_mgmt_cipher = (sel & 8) ? 0x20 : 0;
  r.akm = kAkm[(sel >> 1) & 3];
  r.peer_addr = kAp;
  r.target_bssid = kAp;
  r.ssid = kSsid;
  r.ssid_len = sizeof kSsid;
  r.xxkey = kXx;
  r.xxkey_len = r.akm == 0x1000000 ? 48 : 32;
  r.mdid = kMdid;
  r.r0kh_id = kR0kh;
  r.r0kh_id_len = sizeof kR0kh;
  if (sel & 16) {
    r.own_rsnxe = kRsnxe;
    r.own_rsnxe_len = 1;
    r.ap_rsnxe = kRsnxe;
    r.ap_rsnxe_len = 1;
  }
  _suppl_auth_init_ft(g_ctx, &r, &g_peer);
  std::vector<uint8_t> ies(data + 1, data + size);
  const uint8_t* p = ies.empty() ? nullptr : ies.data();
  const uint32_t n = (uint32_t)ies.size();
  wpa_ft_ies parsed;
  wpa_ft_parse_ies(p, n, &parsed, -1);
  if (sel & 1) {
    suppl_session* s = &g_ctx->session;
    suppl_ptk_layout(s);
    for (uint32_t i = 0; i < sizeof s->ptk; ++i) s->ptk[i] = (uint8_t)i;
    _suppl_frmparse_reassoc_ftie(g_ctx, p, n, kAp);
  } else {
    suppl_ft_auth_resp(g_ctx, p, n, p, n > 64 ? 64 : n, kAp);
  }
  g_ctx->session = suppl_session{};
  return 0;
}
