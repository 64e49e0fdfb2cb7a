// Fast BSS transition over the air (station side).
//
// The start derives PMK-R0 and PMKR0Name from the host's XXKey and builds
// the authentication request's RSNE, MDE and FTE. The authentication
// response gives the R1KH-ID and ANonce: PMK-R1, PMKR1Name and the PTK
// follow, and the reassociation request's elements are built again, now
// with the MIC. The reassociation response is checked element by element,
// its MIC verified, and the wrapped GTK and IGTK unwrapped. FT without an
// AKM (an open mobility domain) only carries and checks the MDE.
#include "wlan/suppl/mywpa_ft.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/sha256.h"
#include "wlan/suppl/crypto/sha384.h"
#include "wlan/suppl/m1_m4_frame.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/suppl_auth.h"

CMNOS_ASSERT_FILE("mywpa_ft");

namespace {
constexpr uint32_t kFtAkms = WPA_KEY_MGMT_FT_IEEE8021X | WPA_KEY_MGMT_FT_PSK | WPA_KEY_MGMT_FT_SAE |
                             WPA_KEY_MGMT_FT_FILS_SHA256 | WPA_KEY_MGMT_FT_IEEE8021X_SHA384 |
                             WPA_KEY_MGMT_FT_FILS_SHA384;
constexpr uint32_t kSha384Akms = WPA_KEY_MGMT_FT_IEEE8021X_SHA384 | WPA_KEY_MGMT_FT_FILS_SHA384 |
                                 WPA_KEY_MGMT_FILS_SHA384 | WPA_KEY_MGMT_IEEE8021X_SUITE_B_192;
constexpr uint32_t kFilsAkms = WPA_KEY_MGMT_FILS_SHA256 | WPA_KEY_MGMT_FILS_SHA384 | WPA_KEY_MGMT_FT_FILS_SHA256 |
                               WPA_KEY_MGMT_FT_FILS_SHA384;
constexpr uint32_t kGtkCiphers = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x800 | 0x1000;
constexpr uint32_t kIgtkCiphers =
    WPA_CIPHER_AES_128_CMAC | WPA_CIPHER_BIP_GMAC_128 | WPA_CIPHER_BIP_GMAC_256 | WPA_CIPHER_BIP_CMAC_256;
constexpr uint8_t kSubR1kh = 1, kSubGtk = 2, kSubR0kh = 3, kSubIgtk = 4;
constexpr uint32_t kReqBudgetBase = 199;

uint32_t fte_fixed(bool sha384) { return sha384 ? FT_FTE_FIXED_SHA384 : FT_FTE_FIXED; }

// Suite type of a group or pairwise cipher in the FT RSNE; 0 for none allowed.
uint8_t ft_cipher_suite(uint32_t c) {
  switch (c) {
    case WPA_CIPHER_TKIP: return 2;
    case WPA_CIPHER_CCMP: return 4;
    case WPA_CIPHER_GCMP: return 8;
    case WPA_CIPHER_GCMP_256: return 9;
    default: return 0;
  }
}
uint8_t ft_akm_suite(uint32_t akm) {
  switch (akm) {
    case WPA_KEY_MGMT_FT_IEEE8021X: return 3;
    case WPA_KEY_MGMT_FT_PSK: return 4;
    case WPA_KEY_MGMT_FT_SAE: return 9;
    case WPA_KEY_MGMT_FT_FILS_SHA256: return 16;
    case WPA_KEY_MGMT_FT_FILS_SHA384: return 17;
    case WPA_KEY_MGMT_FT_IEEE8021X_SHA384: return 13;
    default: return 0;
  }
}
uint8_t ft_mgmt_suite(uint32_t c) {
  switch (c) {
    case WPA_CIPHER_AES_128_CMAC: return 6;
    case WPA_CIPHER_BIP_GMAC_128: return 11;
    case WPA_CIPHER_BIP_GMAC_256: return 12;
    default: return 0;
  }
}
uint32_t igtk_key_len(uint32_t c) { return c == WPA_CIPHER_BIP_CMAC_256 ? 32 : wpa_cipher_key_len(c); }

uint8_t* put_suite(uint8_t* p, uint8_t type) {
  p[0] = 0x00;
  p[1] = 0x0f;
  p[2] = 0xac;
  p[3] = type;
  return p + 4;
}

// The hash of "label || parts", cut to 16 bytes.
void name_hash(bool sha384, uint32_t n, const uint8_t* const addr[], const uint32_t* len, uint8_t* out) {
  uint8_t h[SHA384_MAC_LEN];
  if (sha384)
    sha384_vector(n, addr, len, h);
  else
    sha256_vector(n, addr, len, h);
  memcpy(out, h, 16);
  memset(h, 0, sizeof h);
}

const uint8_t* mic_key(const suppl_session* s, uint32_t* len) {
  if (s->akm & kFilsAkms) {
    *len = s->kck2_len;
    return s->kck2;
  }
  *len = s->kck_len;
  return s->kck;
}
const uint8_t* wrap_key(const suppl_session* s, uint32_t* len) {
  if (s->akm & kFilsAkms) {
    *len = s->kek2_len;
    return s->kek2;
  }
  *len = s->kek_len;
  return s->kek;
}
const uint8_t* find_ie(const uint8_t* ies, uint32_t len, uint8_t id) {
  for (uint32_t at = 0; ies && at + 2 <= len && at + 2 + ies[at + 1] <= len; at += 2 + ies[at + 1])
    if (ies[at] == id) return ies + at;
  return nullptr;
}
bool mde_matches(const suppl_ft_area* ft, const uint8_t* mde) {
  return mde && mde[1] >= 3 && memcmp(mde + 2, ft->mdid, 2) == 0;
}

// The FTE body: fixed fields, then sub-elements; -1 when malformed.
int parse_fte(const uint8_t* e, wpa_ft_ies* p, bool sha384) {
  const uint32_t mic_len = sha384 ? 24 : 16;
  const uint8_t* b = e + 2;
  const uint32_t n = e[1];
  if (n < fte_fixed(sha384)) return 1;  // too short: not taken as an FTE
  p->ftie = e;
  p->ftie_len = 2 + n;
  p->mic_len = mic_len;
  p->fte_rsnxe_used = b[0] & 1;
  p->fte_elem_count = b[1];
  p->fte_anonce = b + 2 + mic_len;
  p->fte_snonce = b + 2 + mic_len + 32;
  for (uint32_t at = 2 + mic_len + 64; at < n;) {
    if (at + 2 > n || at + 2 + b[at + 1] > n) return -1;
    const uint8_t id = b[at], sl = b[at + 1];
    const uint8_t* v = b + at + 2;
    switch (id) {
      case kSubR1kh:
        if (sl != 6) return -1;
        p->r1kh_id = v;
        break;
      case kSubGtk:
        p->gtk = v;
        p->gtk_len = sl;
        break;
      case kSubR0kh:
        if (sl < 1 || sl > 48) return -1;
        p->r0kh_id = v;
        p->r0kh_id_len = sl;
        break;
      case kSubIgtk:
        p->igtk = v;
        p->igtk_len = sl;
        break;
      default: break;
    }
    at += 2u + sl;
  }
  return 0;
}
}  // namespace

bool wpa_ft_is_ft_akm(uint32_t akm) { return (akm & kFtAkms) != 0; }
bool wpa_ft_akm_sha384(uint32_t akm) { return (akm & kSha384Akms) != 0; }

// ---- key hierarchy ----------------------------------------------------------------------

int wpa_derive_pmk_r0(suppl_session* s) {
  suppl_ft_area* ft = &s->mode.ft;
  if (s->ssid_len > SUPPL_SSID_MAX || ft->r0kh_id_len > 48 || ft->r0kh_id_len == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: no PMK-R0 (ssid %u r0kh %u)", s->ssid_len, ft->r0kh_id_len);
    return -1;
  }
  const bool sha384 = wpa_ft_akm_sha384(s->akm);
  if (sha384 && ft->xxkey_len != 48) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: XXKey of %u bytes for SHA-384", ft->xxkey_len);
    return -1;
  }
  uint8_t ctx[1 + SUPPL_SSID_MAX + 2 + 1 + 48 + 6];
  uint32_t n = 0;
  ctx[n++] = (uint8_t)s->ssid_len;
  memcpy(ctx + n, s->ssid, s->ssid_len);
  n += s->ssid_len;
  memcpy(ctx + n, ft->mdid, 2);
  n += 2;
  ctx[n++] = (uint8_t)ft->r0kh_id_len;
  memcpy(ctx + n, ft->r0kh_id, ft->r0kh_id_len);
  n += ft->r0kh_id_len;
  memcpy(ctx + n, s->own_addr, 6);
  n += 6;
  uint8_t out[64];
  const uint32_t r0_len = sha384 ? 48 : 32;
  if (sha384) {
    if (sha384_prf(ft->xxkey, ft->xxkey_len, "FT-R0", ctx, n, out, 64) != 0) return -1;
  } else {
    sha256_prf(ft->xxkey, ft->xxkey_len, "FT-R0", ctx, n, out, 48);
  }
  memcpy(ft->pmk_r0, out, r0_len);
  static const uint8_t kR0n[] = {'F', 'T', '-', 'R', '0', 'N'};
  const uint8_t* addr[2] = {kR0n, out + r0_len};
  const uint32_t len[2] = {sizeof kR0n, 16};
  name_hash(sha384, 2, addr, len, ft->pmk_r0_name);
  memset(out, 0, sizeof out);
  memset(ctx, 0, sizeof ctx);
  return 0;
}

int wpa_ft_derive_ptk(suppl_session* s) {
  suppl_ft_area* ft = &s->mode.ft;
  const bool sha384 = wpa_ft_akm_sha384(s->akm);
  const uint32_t r1_len = sha384 ? 48 : 32;
  uint8_t ctx[12];
  memcpy(ctx, ft->r1kh_id, 6);
  memcpy(ctx + 6, s->own_addr, 6);
  if (sha384) {
    if (sha384_prf(ft->pmk_r0, 48, "FT-R1", ctx, 12, ft->pmk_r1, 48) != 0) return -1;
  } else {
    sha256_prf(ft->pmk_r0, 32, "FT-R1", ctx, 12, ft->pmk_r1, 32);
  }
  static const uint8_t kR1n[] = {'F', 'T', '-', 'R', '1', 'N'};
  const uint8_t* addr[4] = {kR1n, ft->pmk_r0_name, ft->r1kh_id, s->own_addr};
  const uint32_t len[4] = {sizeof kR1n, 16, 6, 6};
  name_hash(sha384, 4, addr, len, ft->pmk_r1_name);

  suppl_ptk_layout(s);
  const uint32_t total = s->ptk_len + s->kck2_len + s->kek2_len;
  uint8_t data[2 * SUPPL_NONCE_LEN + 12];
  memcpy(data, s->snonce, SUPPL_NONCE_LEN);
  memcpy(data + SUPPL_NONCE_LEN, s->anonce, SUPPL_NONCE_LEN);
  memcpy(data + 2 * SUPPL_NONCE_LEN, s->target_bssid, 6);
  memcpy(data + 2 * SUPPL_NONCE_LEN + 6, s->own_addr, 6);
  uint8_t ptk[SUPPL_PTK_MAX];
  int rc = 0;
  if (sha384) {
    rc = sha384_prf(ft->pmk_r1, r1_len, "FT-PTK", data, sizeof data, ptk, total);
    if (rc == 0) memcpy(s->ptk, ptk, total);
  } else {
    sha256_prf(ft->pmk_r1, r1_len, "FT-PTK", data, sizeof data, ptk, total);
    memcpy(s->ptk, ptk, total);
  }
  memset(ptk, 0, sizeof ptk);
  WLAN_MSG(MSG_LEGACY_MED, "suppl: FT PTK akm 0x%x len %u", s->akm, total);
  return rc;
}

// ---- elements ---------------------------------------------------------------------------

int wpa_ft_mic(const uint8_t* kck, uint32_t kck_len, const uint8_t* sta_addr, const uint8_t* ap_addr, uint8_t seq,
               const uint8_t* rsnie, uint32_t rsnie_len, const uint8_t* mdie, uint32_t mdie_len,
               const uint8_t* ftie, uint32_t ftie_len, const uint8_t* ric, uint32_t ric_len, const uint8_t* rsnxe,
               uint32_t rsnxe_len, uint8_t* mic) {
  const uint32_t mic_len = kck_len == 24 ? 24 : 16;
  if (kck_len != 16 && kck_len != 24) return -1;
  if (!ftie || ftie_len < 2 + 2 + mic_len + 64) return -1;
  static const uint8_t kZero[24] = {};
  const uint8_t* addr[10];
  uint32_t len[10];
  uint32_t n = 0;
  auto add = [&](const uint8_t* p, uint32_t l) {
    if (!p || !l) return;
    addr[n] = p;
    len[n++] = l;
  };
  add(sta_addr, 6);
  add(ap_addr, 6);
  add(&seq, 1);
  add(rsnie, rsnie_len);
  add(mdie, mdie_len);
  add(ftie, 4);
  add(kZero, mic_len);
  add(ftie + 4 + mic_len, ftie_len - 4 - mic_len);
  add(ric, ric_len);
  add(rsnxe, rsnxe_len);
  if (kck_len == 16) return omac1_aes_vector(kck, 16, n, addr, len, mic) == 0 ? 0 : -1;
  if (n > HMAC_SHA384_MAX_PARTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "hmac_sha384_vector error num_elem %d", (int)n);
    return -1;
  }
  uint8_t h[SHA384_MAC_LEN];
  if (hmac_sha384_vector(kck, kck_len, n, addr, len, h) != 0) return -1;
  memcpy(mic, h, 24);
  memset(h, 0, sizeof h);
  return 0;
}

int wpa_ft_gen_req_ies(suppl_session* s, const uint8_t* anonce, const uint8_t* pmkid, const uint8_t* kck,
                       uint32_t kck_len, const uint8_t* target_ap, const uint8_t* ric, uint32_t ric_len,
                       const uint8_t* ap_mdie) {
  suppl_ft_area* ft = &s->mode.ft;
  if (ft->r0kh_id_len + ric_len + kReqBudgetBase > FT_IES_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: elements too long (r0kh %u ric %u)", ft->r0kh_id_len, ric_len);
    return -1;
  }
  const bool sha384 = wpa_ft_akm_sha384(s->akm);
  const uint32_t mic_len = sha384 ? 24 : 16;
  uint8_t* buf = ft->ies;
  memset(buf, 0, sizeof ft->ies);
  // RSNE
  uint8_t* rsn = buf;
  uint8_t* p = rsn + 2;
  *p++ = 1;
  *p++ = 0;
  const uint8_t gs = ft_cipher_suite(s->group_cipher);
  if (!gs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: RSNE step 1, group cipher 0x%x", s->group_cipher);
    return -1;
  }
  p = put_suite(p, gs);
  const uint8_t ps = ft_cipher_suite(s->pairwise_cipher);
  if (!ps) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: RSNE step 2, pairwise cipher 0x%x", s->pairwise_cipher);
    return -1;
  }
  *p++ = 1;
  *p++ = 0;
  p = put_suite(p, ps);
  const uint8_t as = ft_akm_suite(s->akm);
  if (!as) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: RSNE step 3, akm 0x%x", s->akm);
    return -1;
  }
  *p++ = 1;
  *p++ = 0;
  p = put_suite(p, as);
  *p++ = (uint8_t)s->rsn_capabilities;
  *p++ = (uint8_t)(s->rsn_capabilities >> 8);
  *p++ = 1;
  *p++ = 0;
  memcpy(p, pmkid, 16);
  p += 16;
  if (const uint8_t ms = ft_mgmt_suite(s->group_mgmt_cipher)) p = put_suite(p, ms);
  rsn[0] = WLAN_EID_RSN;
  rsn[1] = (uint8_t)(p - rsn - 2);
  const uint32_t rsn_len = (uint32_t)(p - rsn);
  // MDE
  uint8_t* mde = p;
  *p++ = WLAN_EID_MDE;
  *p++ = 3;
  *p++ = ft->mdid[0];
  *p++ = ft->mdid[1];
  *p++ = ap_mdie && ap_mdie[1] >= 3 ? ap_mdie[4] : ft->ft_capab;
  // FTE
  const bool rsnxe_in = s->own_rsnxe_len && s->ap_rsnxe_len;
  uint8_t* fte = p;
  *p++ = WLAN_EID_FTE;
  p++;
  *p++ = s->own_rsnxe_len ? 1 : 0;
  *p++ = (uint8_t)(wpa_count_elements(ric, ric_len) + 3 + (rsnxe_in ? 1 : 0));
  uint8_t* mic_at = p;
  p += mic_len;
  if (anonce) memcpy(p, anonce, 32);
  p += 32;
  memcpy(p, s->snonce, 32);
  p += 32;
  if (kck) {
    *p++ = kSubR1kh;
    *p++ = 6;
    memcpy(p, ft->r1kh_id, 6);
    p += 6;
  }
  *p++ = kSubR0kh;
  *p++ = (uint8_t)ft->r0kh_id_len;
  memcpy(p, ft->r0kh_id, ft->r0kh_id_len);
  p += ft->r0kh_id_len;
  fte[1] = (uint8_t)(p - fte - 2);
  const uint32_t fte_len = (uint32_t)(p - fte);
  // RIC
  if (ric && ric_len) {
    memcpy(p, ric, ric_len);
    p += ric_len;
  }
  if (kck) {
    uint8_t rsnxe[2 + 16];
    rsnxe[0] = WLAN_EID_RSNXE;
    rsnxe[1] = s->own_rsnxe_len;
    memcpy(rsnxe + 2, s->own_rsnxe, s->own_rsnxe_len);
    if (wpa_ft_mic(kck, kck_len, s->own_addr, target_ap, 5, rsn, rsn_len, mde, 5, fte, fte_len, ric, ric_len,
                   rsnxe_in ? rsnxe : nullptr, rsnxe_in ? 2u + s->own_rsnxe_len : 0u, mic_at) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: request MIC failed, sent without");
  }
  ft->ies_len = (uint32_t)(p - buf);
  return 0;
}

int wpa_ft_parse_ies(const uint8_t* ies, uint32_t len, wpa_ft_ies* out, int sha384) {
  *out = {};
  const uint8_t* fte = nullptr;
  const uint8_t* ric_start = nullptr;
  uint32_t at = 0;
  for (; ies && at + 2 <= len && at + 2 + ies[at + 1] <= len; at += 2 + ies[at + 1]) {
    const uint8_t* e = ies + at;
    switch (e[0]) {
      case WLAN_EID_RSN: {
        wpa_ie_data d;
        if (wpa_parse_rsn_ie(e, 2u + e[1], &d) < 0) return -1;
        out->rsn = e;
        out->rsn_len = 2u + e[1];
        if (d.num_pmkid == 1) out->rsn_pmkid = d.pmkid;
        out->key_mgmt = d.key_mgmt;
        out->pairwise_cipher = d.pairwise_cipher;
        break;
      }
      case WLAN_EID_MDE:
        out->mdie = e;
        out->mdie_len = 2u + e[1];
        break;
      case WLAN_EID_FTE: fte = e; break;
      case WLAN_EID_TIMEOUT:
        out->tie = e + 2;
        out->tie_len = e[1];
        break;
      case WLAN_EID_RIC_DATA:
        if (!ric_start) ric_start = e;
        break;
      case WLAN_EID_RSNXE:
        out->rsnxe = e;
        out->rsnxe_len = 2u + e[1];
        break;
      default: break;  // 49 to 53 and everything else
    }
  }
  if (sha384 < 0) sha384 = wpa_ft_akm_sha384(out->key_mgmt) ? 1 : 0;
  if (fte && parse_fte(fte, out, sha384 != 0) < 0) return -1;
  if (!out->ftie) {
    if (ric_start) {
      out->ric = ric_start;
      out->ric_len = 2u + ric_start[1];
    }
    return 0;
  }
  if (out->fte_elem_count == 0) {
    if (ric_start) {
      out->ric = ric_start;
      out->ric_len = 2u + ric_start[1];
    }
    return 0;
  }
  int n = out->fte_elem_count;
  if (out->rsn) --n;
  if (out->mdie) --n;
  --n;  // the FTE
  if (out->rsnxe && out->fte_rsnxe_used) --n;
  if (n < 0) return -1;
  if (n == 0) return ric_start ? -1 : 0;
  if (!ric_start) return -1;
  const uint8_t* end = ies + len;
  const uint8_t* p = ric_start;
  for (int i = 0; i < n; ++i) {
    if (p + 2 > end || p + 2 + p[1] > end) return -1;
    p += 2 + p[1];
  }
  out->ric = ric_start;
  out->ric_len = (uint32_t)(p - ric_start);
  out->ric_count = (uint32_t)n;
  return 0;
}

// ---- authentication response ------------------------------------------------------------

int wpa_ft_process_response(suppl_session* s, const uint8_t* ies, uint32_t len, const uint8_t* ric,
                            uint32_t ric_len) {
  suppl_ft_area* ft = &s->mode.ft;
  if (!wpa_ft_is_ft_akm(s->akm)) return -3;
  const bool sha384 = wpa_ft_akm_sha384(s->akm);
  wpa_ft_ies p;
  if (wpa_ft_parse_ies(ies, len, &p, sha384 ? 1 : 0) != 0) return -4;
  if (!p.mdie || p.mdie_len < 5 || memcmp(p.mdie + 2, ft->mdid, 2) != 0) return -5;
  if (!p.ftie || p.ftie_len - 2 < fte_fixed(sha384)) return -1;
  if (memcmp(p.fte_snonce, s->snonce, 32) != 0) return -7;
  if (!p.r0kh_id) return -8;
  if (p.r0kh_id_len != ft->r0kh_id_len || memcmp(p.r0kh_id, ft->r0kh_id, p.r0kh_id_len) != 0) return -9;
  if (!p.r1kh_id) return -10;
  if (!p.rsn_pmkid || memcmp(p.rsn_pmkid, ft->pmk_r0_name, 16) != 0) return -11;
  memcpy(ft->r1kh_id, p.r1kh_id, 6);
  memcpy(s->anonce, p.fte_anonce, 32);
  if (wpa_ft_derive_ptk(s) != 0) WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: SHA-384 PTK failed, PTK unchanged");
  uint32_t kl;
  const uint8_t* k = mic_key(s, &kl);
  if (wpa_ft_gen_req_ies(s, s->anonce, ft->pmk_r1_name, k, kl, s->target_bssid, ric, ric_len, p.mdie) != 0)
    return -4;
  ft->resp_done = 1;
  return 0;
}

// ---- reassociation response -------------------------------------------------------------

uint32_t _suppl_refine_11r_ie(suppl_session* s, const uint8_t* ies, uint32_t len) {
  suppl_ft_area* ft = &s->mode.ft;
  uint32_t out = 0;
  uint32_t ric_left = 0;
  for (uint32_t at = 0; ies && at + 2 <= len && at + 2 + ies[at + 1] <= len; at += 2 + ies[at + 1]) {
    const uint8_t* e = ies + at;
    const uint32_t el = 2u + e[1];
    bool keep = false;
    if (ric_left) {
      keep = true;
      --ric_left;
    } else {
      switch (e[0]) {
        case WLAN_EID_RSN:
        case WLAN_EID_MDE:
        case WLAN_EID_FTE:
        case WLAN_EID_TIMEOUT:
        case WLAN_EID_RSNXE: keep = true; break;
        case WLAN_EID_RIC_DATA:
          keep = true;
          ric_left = e[1] >= 2 ? e[3] : 0;  // its resource descriptor count
          break;
        default: break;
      }
    }
    if (!keep) continue;
    if (out + el > FT_IES_MAX) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: element %u of %u bytes skipped", e[0], el);
      continue;
    }
    memcpy(ft->ies + out, e, el);
    out += el;
  }
  ft->ies_len = out;
  return out;
}

int wpa_ft_validate_reassoc_resp(suppl_session* s, const uint8_t* ies, uint32_t len) {
  suppl_ft_area* ft = &s->mode.ft;
  if (!wpa_ft_is_ft_akm(s->akm)) return -1;
  const bool sha384 = wpa_ft_akm_sha384(s->akm);
  wpa_ft_ies p;
  if (wpa_ft_parse_ies(ies, len, &p, sha384 ? 1 : 0) != 0) return -2;
  if (!p.ftie) return -1;
  if (!p.mdie || p.mdie_len < 5 || memcmp(p.mdie + 2, ft->mdid, 2) != 0) return -3;
  if (memcmp(p.fte_snonce, s->snonce, 32) != 0) return -5;
  if (memcmp(p.fte_anonce, s->anonce, 32) != 0) return -6;
  if (!p.r0kh_id) return -7;
  if (p.r0kh_id_len != ft->r0kh_id_len || memcmp(p.r0kh_id, ft->r0kh_id, p.r0kh_id_len) != 0) return -8;
  if (!p.r1kh_id) return -9;
  if (memcmp(p.r1kh_id, ft->r1kh_id, 6) != 0) return -10;
  if (!p.rsn_pmkid || memcmp(p.rsn_pmkid, ft->pmk_r1_name, 16) != 0) return -11;
  if (p.rsnxe && !s->ap_rsnxe_len) return -17;
  if (!p.rsnxe && s->ap_rsnxe_len && s->own_rsnxe_len) return -17;
  if (p.rsnxe && (p.rsnxe_len - 2 != s->ap_rsnxe_len || memcmp(p.rsnxe + 2, s->ap_rsnxe, s->ap_rsnxe_len) != 0))
    return -17;
  if (p.fte_rsnxe_used && !s->ap_rsnxe_len) return -18;
  const bool rsnxe_counted = s->own_rsnxe_len && p.rsnxe;
  if (p.ric && p.fte_elem_count != 3 + p.ric_count + (rsnxe_counted ? 1 : 0)) return -12;
  uint32_t kl;
  const uint8_t* k = mic_key(s, &kl);
  uint8_t mic[24];
  if (wpa_ft_mic(k, kl, s->own_addr, s->target_bssid, 6, p.rsn, p.rsn_len, p.mdie, p.mdie_len, p.ftie, p.ftie_len,
                 p.ric, p.ric_len, rsnxe_counted ? p.rsnxe : nullptr, rsnxe_counted ? p.rsnxe_len : 0, mic) != 0)
    return -13;
  if (memcmp(mic, p.ftie + 4, 16) != 0) return -14;

  uint32_t wl;
  const uint8_t* wk = wrap_key(s, &wl);
  if (p.gtk) {
    const uint32_t klen = wpa_cipher_key_len(s->group_cipher);
    if (p.gtk_len <= 34 || p.gtk[2] > 32 || (p.gtk_len - 11) % 8 != 0) return -15;
    uint8_t plain[256] = {};
    const uint32_t blocks = (p.gtk_len - 11) / 8 - 1;
    if (aes_unwrap(wk, wl, blocks, p.gtk + 11, plain) != 0) return -15;
    if (!(s->group_cipher & kGtkCiphers) || blocks * 8 < klen || p.gtk[2] != klen) {
      memset(plain, 0, sizeof plain);
      return -15;
    }
    s->gtk_key_id = p.gtk[0] & 3;
    memcpy(s->gtk, plain, 32);
    memcpy(s->replay_counter, p.gtk + 3, 8);
    memset(plain, 0, sizeof plain);
  }
  if ((s->group_mgmt_cipher & kIgtkCiphers) && p.igtk) {
    const uint32_t klen = igtk_key_len(s->group_mgmt_cipher);
    if (p.igtk_len < 9 || p.igtk_len != p.igtk[8] + 17u || p.igtk[8] != klen) return -16;
    uint8_t plain[32];
    if (aes_unwrap(wk, wl, klen / 8, p.igtk + 9, plain) != 0) return -16;
    const uint16_t id = (uint16_t)(p.igtk[0] | p.igtk[1] << 8);
    if (id != 4 && id != 5 && id != 1024 && id != 1280) {
      memset(plain, 0, sizeof plain);
      return -16;
    }
    memcpy(s->igtk, plain, klen);
    s->igtk_key_id = id;
    if (id == 4 || id == 5) memcpy(s->igtk_pn[id - 4], p.igtk + 2, 6);
    memset(plain, 0, sizeof plain);
  }
  return 0;
}

// ---- entry points -----------------------------------------------------------------------

int suppl_ft_mde_ies(void* area, const uint8_t* extra, uint32_t len) {
  suppl_ft_area* ft = static_cast<suppl_ft_area*>(area);
  if (5 + len > FT_IES_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: MDE with %u extra bytes does not fit", len);
    return -1;
  }
  ft->ies[0] = WLAN_EID_MDE;
  ft->ies[1] = 3;
  memcpy(ft->ies + 2, ft->mdid, 2);
  ft->ies[4] = ft->ft_capab;
  if (extra && len) memcpy(ft->ies + 5, extra, len);
  ft->ies_len = 5 + (extra ? len : 0);
  return 0;
}

int suppl_ft_check_mde(void* area, const uint8_t* ies, uint32_t len) {
  const suppl_ft_area* ft = static_cast<const suppl_ft_area*>(area);
  return mde_matches(ft, find_ie(ies, len, WLAN_EID_MDE)) ? 0 : -1;
}

uint32_t _suppl_auth_init_ft(suppl_ctx* ctx, const void* request, wlan_peer* peer) {
  const suppl_ft_req* req = static_cast<const suppl_ft_req*>(request);
  A_ASSERT(req && peer);
  A_ASSERT(req->role == SUPPL_ROLE_SUPPLICANT || req->role == SUPPL_ROLE_AUTHENTICATOR);
  if (suppl_session_find(ctx, req->peer_addr)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: a session for the peer exists");
    return 255;
  }
  // The key material comes from the host: lengths are checked, not trusted.
  if (req->ssid_len > SUPPL_SSID_MAX || req->r0kh_id_len > 48 || req->xxkey_len > 64 ||
      req->own_rsnxe_len > 16 || req->ap_rsnxe_len > 16 || !req->peer_addr) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: start refused (ssid %u r0kh %u xxkey %u rsnxe %u)", req->ssid_len,
             req->r0kh_id_len, req->xxkey_len, (uint32_t)req->own_rsnxe_len << 8 | req->ap_rsnxe_len);
    return 255;
  }
  suppl_session* s = suppl_session_alloc(ctx);
  A_ASSERT(s);
  suppl_ft_area* ft = &s->mode.ft;
  s->role = req->role;
  memcpy(s->peer_addr, req->peer_addr, 6);
  if (req->target_bssid) memcpy(s->target_bssid, req->target_bssid, 6);
  if (req->ssid) memcpy(s->ssid, req->ssid, req->ssid_len);
  s->ssid_len = req->ssid_len;
  if (req->xxkey) memcpy(ft->xxkey, req->xxkey, req->xxkey_len);
  ft->xxkey_len = req->xxkey_len;
  if (req->mdid) memcpy(ft->mdid, req->mdid, 2);
  if (req->r0kh_id) memcpy(ft->r0kh_id, req->r0kh_id, req->r0kh_id_len);
  ft->r0kh_id_len = req->r0kh_id_len;
  s->akm = req->akm;
  s->group_mgmt_cipher = req->group_mgmt_cipher;
  s->pairwise_cipher = req->pairwise_cipher;
  s->group_cipher = req->group_cipher;
  s->protocol = SUPPL_PROTO_RSN;
  ft->ft_capab = req->ft_capab;
  s->rsn_capabilities = req->rsn_capabilities;
  s->status_cb = suppl_status_cb;
  s->keys_pending = 0;
  s->peer = peer;
  if (peer->vdev) memcpy(s->own_addr, peer->vdev->mac_addr, 6);
  suppl_ptk_layout(s);
  s->state = SUPPL_ST_WAIT_M1;
  memset(s->gtk, 0, sizeof s->gtk);
  memset(s->igtk, 0, sizeof s->igtk);
  suppl_random(s->role == SUPPL_ROLE_SUPPLICANT ? s->snonce : s->anonce, SUPPL_NONCE_LEN);
  WLAN_MSG(MSG_LEGACY_HIGH, "suppl: FT start akm 0x%x pairwise 0x%x group 0x%x", s->akm, s->pairwise_cipher,
           s->group_cipher);
  if (s->akm) {
    if (wpa_derive_pmk_r0(s) == 0)
      wpa_ft_gen_req_ies(s, nullptr, ft->pmk_r0_name, nullptr, 0, s->target_bssid, nullptr, 0, nullptr);
  } else {
    suppl_ft_mde_ies(ft, nullptr, 0);
  }
  if (req->own_rsnxe && req->own_rsnxe_len) memcpy(s->own_rsnxe, req->own_rsnxe, req->own_rsnxe_len);
  s->own_rsnxe_len = req->own_rsnxe ? req->own_rsnxe_len : 0;
  if (req->ap_rsnxe && req->ap_rsnxe_len) memcpy(s->ap_rsnxe, req->ap_rsnxe, req->ap_rsnxe_len);
  s->ap_rsnxe_len = req->ap_rsnxe ? req->ap_rsnxe_len : 0;
  return 0;
}

int suppl_ft_auth_resp(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* ric, uint32_t ric_len,
                       const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: authentication response without a session");
    return -1;
  }
  suppl_ft_area* ft = &s->mode.ft;
  if (!s->akm) {
    if (suppl_ft_check_mde(ft, ies, len) != 0) return -5;
    return suppl_ft_mde_ies(ft, ric, ric_len);
  }
  const int rc = wpa_ft_process_response(s, ies, len, ric, ric_len);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: authentication response refused %d akm 0x%x len %u", rc, s->akm, len);
    return rc;
  }
  s->keys_pending |= SUPPL_KEY_PTK;
  return 0;
}

int _suppl_frmparse_reassoc_ftie(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    // The MLME asks only for a transition it started; a stray call is refused.
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: reassociation response without a session");
    return -1;
  }
  suppl_ft_area* ft = &s->mode.ft;
  const uint32_t n = _suppl_refine_11r_ie(s, ies, len);
  if (!s->akm) {
    if (suppl_ft_check_mde(ft, ft->ies, n) != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: reassociation response without our MDE");
      return -3;
    }
    s->state = SUPPL_ST_DONE;
    return 0;
  }
  const bool had_gtk = [&] {
    wpa_ft_ies p;
    return wpa_ft_parse_ies(ft->ies, n, &p, wpa_ft_akm_sha384(s->akm) ? 1 : 0) == 0 && p.gtk;
  }();
  const int rc = wpa_ft_validate_reassoc_resp(s, ft->ies, n);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: reassociation response refused %d akm 0x%x len %u kept %u", rc, s->akm,
             len, n);
    return rc;
  }
  if (had_gtk) s->keys_pending |= SUPPL_KEY_GTK;
  const uint16_t id = s->igtk_key_id;
  if (id == 4 || id == 5 || id == 1024 || id == 1280) s->keys_pending |= SUPPL_KEY_IGTK;
  s->state = SUPPL_ST_DONE;
  return 0;
}

const uint8_t* suppl_get_ft_ies(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t* len) {
  suppl_session* s = suppl_session_find(ctx, peer_addr);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FT: no session for the elements");
    if (len) *len = 0;
    return nullptr;
  }
  if (len) *len = s->mode.ft.ies_len;
  return s->mode.ft.ies;
}
