// Fuzz target of the supplicant's FILS input: ERP attributes
// (`erp_parse_tlvs`), an EAP-Finish/Re-auth packet (`fils_process_erp_finish`),
// a Key Delivery element (`suppl_parse_fils_key_delivery_ie`), the FILS
// Session and Key Confirmation checks, and an encrypted (re)association body
// of any length (`suppl_decrypt_reassoc_fils`). Every input is copied into a
// buffer of exactly its size. Input: byte 0 the routine (0 to 4), byte 1 the
// position of the encrypted part or the group key length; the rest the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_suppl_boot.h"
#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_fils.h"

namespace {
using namespace fuzz_suppl;
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};

wlan_mlme_fils_cfg g_cfg;

bool fils_setup() {
  std::memset(&g_cfg, 0, sizeof g_cfg);
  g_cfg.rik_len = 32;
  g_cfg.rrk_len = 64;
  return setup();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = fils_setup();
  if (!ok || size < 2) return 0;
  g_ctx->session = suppl_session{};
  suppl_session* s = suppl_session_alloc(g_ctx);
  std::memcpy(s->peer_addr, kAp, 6);
  std::memcpy(s->own_addr, kOwn, 6);
  s->akm = 0x40000;
  s->mode.fils.kek_len = 32;
  s->mode.fils.key_auth_len = 32;
  std::vector<uint8_t> in(data + 2, data + size);
  uint8_t* p = in.empty() ? nullptr : in.data();
  const uint32_t n = (uint32_t)in.size();
  switch (data[0] % 5) {
    case 0: {
      erp_tlvs t;
      erp_parse_tlvs(p, p + n, &t, data[1] & 1);
      break;
    }
    case 1: fils_process_erp_finish(s, p, n, &g_cfg); break;
    case 2:
      if (n >= 2 && n >= 2u + p[1]) suppl_parse_fils_key_delivery_ie(p, n, data[1], kAp);
      break;
    case 3:
      if (n >= 2 && n >= 2u + p[1]) {
        suppl_frmparse_fils_session(p, kAp);
        suppl_parse_fils_key_confirm_ie(p, kAp);
      }
      break;
    default:
      if (p) suppl_decrypt_reassoc_fils(p, p + (data[1] % (n + 1)), n, kOwn, kAp);
      break;
  }
  g_ctx->session = suppl_session{};
  return 0;
}
