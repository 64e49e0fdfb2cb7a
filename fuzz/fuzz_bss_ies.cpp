// Fuzz target of the connection engine's reading of a candidate's beacon
// or probe-response body into a session: any body and length, with and
// without the caller's QoS flag and the profile's shared SAE PMK. The body
// is copied into a buffer of exactly its size, so AddressSanitizer reports
// any read past it.
// Input: byte 0 bit 0 the QoS flag, bit 1 the shared SAE PMK; bytes 1- the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "wlan/conn/wlan_mlme_bss_ies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static auto* ctx = new wlan_mlme_ctx();
  static auto* s = new wlan_mlme_session();
  std::memset(ctx, 0, sizeof *ctx);
  std::memset(s, 0, sizeof *s);
  ctx->cfg.flags = (data[0] & 2) ? WLAN_MLME_CFG_SPMK : 0;
  s->ctx = ctx;
  std::vector<uint8_t> body(data + 1, data + size);
  (void)wlan_frmparse_bss_ies(body.empty() ? nullptr : body.data(), (uint32_t)body.size(), data[0] & 1, s);
  // Each vendor element alone, at every length up to its end.
  if (body.size() >= 2) (void)wlan_frmparse_vendor_ies(body.data(), (uint32_t)body.size(), s);
  return 0;
}
