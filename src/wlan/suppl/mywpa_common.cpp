// Key lengths, PTK derivation, EAPOL-Key MICs and suite conversions.
//
// The 4-way handshake derives the PTK from the PMK and both nonces and
// addresses (smaller first), with the IEEE 802.11 PRF over HMAC-SHA1 or,
// for the SHA-256 and Suite B AKMs, the KDF over HMAC-SHA256/384. Every
// EAPOL-Key frame after message 1 carries a MIC keyed with the KCK; the key
// descriptor version names its algorithm.
#include "wlan/suppl/mywpa_common.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/md5.h"
#include "wlan/suppl/crypto/rc4.h"
#include "wlan/suppl/crypto/sha1.h"
#include "wlan/suppl/crypto/sha256.h"
#include "wlan/suppl/crypto/sha384.h"

// Turns the session's AKM and cipher bits into key lengths, derives the PTK for the 4-way
// handshake or CCKM, and computes the MICs that prove its possession. The length functions are the
// common base: suppl_ptk_layout and wpa_pmk_to_ptk both use them, so the derived bytes fall where
// the session's key pointers expect them. The suite conversions return 0 for unknown selectors,
// which lets the RSN parser pass over suites it does not know. For CCKM, the request builder
// advances the request number, and the response handler derives the PTK, checks the MIC and then
// unpacks the group key.
CMNOS_ASSERT_FILE("mywpa_common");

namespace {
constexpr char kPtkLabel[] = "Pairwise key expansion";
constexpr uint32_t kBipCiphers =
    WPA_CIPHER_AES_128_CMAC | WPA_CIPHER_BIP_GMAC_128 | WPA_CIPHER_BIP_GMAC_256 | WPA_CIPHER_BIP_CMAC_256;
constexpr uint8_t kRsnId = 48;

inline uint32_t get_le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t get_sel(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
}  // namespace

// The switch compares whole values, so akm must be a single AKM bit; a mask of several would fall
// through to 16.
uint32_t wpa_akm_kck_len(uint32_t akm) {
  switch (akm) {
    case WPA_KEY_MGMT_IEEE8021X_SUITE_B_192:
    case WPA_KEY_MGMT_FT_IEEE8021X_SHA384: return 24;
    case WPA_KEY_MGMT_FILS_SHA256:
    case WPA_KEY_MGMT_FILS_SHA384:
    case WPA_KEY_MGMT_FT_FILS_SHA256:
    case WPA_KEY_MGMT_FT_FILS_SHA384: return 0;
    default: return 16;
  }
}

uint32_t wpa_akm_kek_len(uint32_t akm) {
  if (akm & (WPA_KEY_MGMT_FILS_SHA384 | WPA_KEY_MGMT_FT_FILS_SHA384)) return 64;
  if (akm & (WPA_KEY_MGMT_FT_IEEE8021X_SHA384 | WPA_KEY_MGMT_FT_FILS_SHA256 | WPA_KEY_MGMT_FILS_SHA256 |
             WPA_KEY_MGMT_IEEE8021X_SUITE_B_192))
    return 32;
  return 16;
}

// Takes one cipher bit. TKIP counts 32 because its 16-byte key is followed by two 8-byte Michael
// MIC keys. An unknown cipher gives 0.
uint32_t wpa_cipher_key_len(uint32_t cipher) {
  switch (cipher) {
    case WPA_CIPHER_WEP40: return 5;
    case WPA_CIPHER_WEP104: return 13;
    case WPA_CIPHER_TKIP: return 32;
    case WPA_CIPHER_CCMP:
    case WPA_CIPHER_AES_128_CMAC:
    case WPA_CIPHER_GCMP:
    case WPA_CIPHER_BIP_GMAC_128: return 16;
    case WPA_CIPHER_GCMP_256:
    case WPA_CIPHER_CCMP_256:
    case WPA_CIPHER_BIP_GMAC_256: return 32;
    default: return 0;
  }
}

// Must run again whenever the AKM or pairwise cipher changes. For PSK with CCMP the KCK is at 0,
// the KEK at 16 and the TK at 32, 48 bytes in all; with TKIP the TK is 32 bytes and the total 64.
uint32_t suppl_ptk_layout(suppl_session* s) {
  s->kck_len = wpa_akm_kck_len(s->akm);
  s->kek_len = wpa_akm_kek_len(s->akm);
  s->tk_len = wpa_cipher_key_len(s->pairwise_cipher);
  s->kck2_len = s->akm == WPA_KEY_MGMT_FT_FILS_SHA256 ? 16 : s->akm == WPA_KEY_MGMT_FT_FILS_SHA384 ? 24 : 0;
  s->kek2_len = s->akm == WPA_KEY_MGMT_FT_FILS_SHA256 ? 16 : s->akm == WPA_KEY_MGMT_FT_FILS_SHA384 ? 32 : 0;
  // These pointers lead into this very session object, so a byte copy of the session would still
  // point at the original's keys.
  s->ptk_base = s->ptk;
  s->kck = s->ptk;
  s->kek = s->kck + s->kck_len;
  s->tk = s->kek + s->kek_len;
  s->kck2 = s->tk + s->tk_len;
  s->kek2 = s->kck2 + s->kck2_len;
  s->ptk_len = s->kck_len + s->kek_len + s->tk_len;
  return s->ptk_len;
}

void wpa_pmk_to_ptk(const uint8_t* pmk, uint32_t pmk_len, const uint8_t* addr1, const uint8_t* addr2,
                    const uint8_t* nonce1, const uint8_t* nonce2, uint8_t* ptk, uint32_t akm, uint32_t cipher) {
  uint8_t data[2 * 6 + 2 * SUPPL_NONCE_LEN];
  // Both ends put the smaller address and the smaller nonce first, so they get the same input
  // without agreeing on who is first.
  const bool a_first = memcmp(addr1, addr2, 6) < 0;
  memcpy(data, a_first ? addr1 : addr2, 6);
  memcpy(data + 6, a_first ? addr2 : addr1, 6);
  const bool n_first = memcmp(nonce1, nonce2, SUPPL_NONCE_LEN) < 0;
  memcpy(data + 12, n_first ? nonce1 : nonce2, SUPPL_NONCE_LEN);
  memcpy(data + 12 + SUPPL_NONCE_LEN, n_first ? nonce2 : nonce1, SUPPL_NONCE_LEN);
  // Must match suppl_ptk_layout for the same AKM and cipher, and ptk must have room for it. Suite
  // B 192 with GCMP-256 takes 24 + 32 + 32 = 88 bytes.
  const uint32_t len = wpa_akm_kck_len(akm) + wpa_akm_kek_len(akm) + wpa_cipher_key_len(cipher);
  uint32_t hash;
  if (akm & (WPA_KEY_MGMT_IEEE8021X_SHA256 | WPA_KEY_MGMT_PSK_SHA256 | WPA_KEY_MGMT_IEEE8021X_SUITE_B)) {
    // The SHA-256 and SHA-384 functions take the output length in bits, sha1_prf below takes
    // bytes.
    sha256_prf_bits(pmk, pmk_len, kPtkLabel, data, sizeof data, ptk, len * 8);
    hash = 256;
  } else if (akm & WPA_KEY_MGMT_IEEE8021X_SUITE_B_192) {
    sha384_prf_bits(pmk, pmk_len, kPtkLabel, data, sizeof data, ptk, len * 8);
    hash = 384;
  } else {
    sha1_prf(pmk, pmk_len, kPtkLabel, data, sizeof data, ptk, len);
    hash = 1;
  }
  WLAN_MSG(MSG_LEGACY_MED, "suppl: PTK derived akm 0x%x sha %u len %u", akm, hash, len);
  memset(data, 0, sizeof data);
}

int wpa_eapol_key_mic(const uint8_t* kck, uint32_t ver, const uint8_t* data, uint32_t len, uint8_t* mic,
                      uint32_t akm) {
  // Large enough for SHA-384; the longer digests land here first because the MIC keeps just their
  // leading 16 or 24 bytes.
  uint8_t hash[48];
  switch (ver) {
    case 1: hmac_md5_vector(data, len, kck, mic); return 0;
    case 2:
      hmac_sha1(kck, data, len, hash);
      memcpy(mic, hash, 16);
      break;
    case 3: return omac1_aes_128(kck, data, len, mic) == 0 ? 0 : -1;
    case 0:
      // Version 0 names no algorithm by itself, so the AKM decides; the caller's buffer needs 24
      // bytes for Suite B 192.
      if (akm == WPA_KEY_MGMT_IEEE8021X_SUITE_B_192) {
        const uint8_t* addr[1] = {data};
        const uint32_t lens[1] = {len};
        if (hmac_sha384_vector(kck, 24, 1, addr, lens, hash) != 0) return -1;
        memcpy(mic, hash, 24);
        break;
      }
      if (akm == WPA_KEY_MGMT_IEEE8021X_SUITE_B) {
        hmac_sha256(kck, 16, data, len, hash);
        memcpy(mic, hash, 16);
        break;
      }
      return -1;
    default: return -1;
  }
  memset(hash, 0, sizeof hash);
  return 0;
}

uint32_t wpa_cipher_to_selector(uint32_t c) {
  static constexpr struct {
    uint32_t bit, type;
  } kOrder[] = {{WPA_CIPHER_GCMP_256, 9}, {WPA_CIPHER_GCMP, 8},        {WPA_CIPHER_CCMP, 4},
                {WPA_CIPHER_TKIP, 2},     {WPA_CIPHER_WEP104, 5},      {WPA_CIPHER_WEP40, 1},
                {WPA_CIPHER_NONE, 0},     {WPA_CIPHER_AES_128_CMAC, 6}, {WPA_CIPHER_BIP_GMAC_128, 11},
                {WPA_CIPHER_BIP_GMAC_256, 12}};
  // The table order is the preference when several bits are set: CCMP with TKIP gives the CCMP
  // selector, 0x000fac04.
  for (const auto& o : kOrder)
    if (c & o.bit) return wpa_selector(WPA_OUI_IEEE, o.type);
  return 0;
}

uint32_t wpa_selector_to_cipher(uint32_t sel) {
  if (sel >> 8 != WPA_OUI_IEEE) return 0;
  switch (sel & 0xff) {
    case 0: return WPA_CIPHER_NONE;
    case 1: return WPA_CIPHER_WEP40;
    case 2: return WPA_CIPHER_TKIP;
    case 4: return WPA_CIPHER_CCMP;
    case 5: return WPA_CIPHER_WEP104;
    case 6: return WPA_CIPHER_AES_128_CMAC;
    case 8: return WPA_CIPHER_GCMP;
    case 9: return WPA_CIPHER_GCMP_256;
    case 11: return WPA_CIPHER_BIP_GMAC_128;
    case 12: return WPA_CIPHER_BIP_GMAC_256;
    case 13: return WPA_CIPHER_BIP_CMAC_256;
    default: return 0;
  }
}

uint32_t wpa_selector_to_akm(uint32_t sel) {
  // Has to come before the OUI test, which would turn the CCKM selector away.
  if (sel == wpa_selector(WPA_OUI_CCKM, 0)) return WPA_KEY_MGMT_CCKM;
  if (sel >> 8 != WPA_OUI_IEEE) return 0;
  switch (sel & 0xff) {
    case 1: return WPA_KEY_MGMT_IEEE8021X;
    case 2: return WPA_KEY_MGMT_PSK;
    case 3: return WPA_KEY_MGMT_FT_IEEE8021X;
    case 4: return WPA_KEY_MGMT_FT_PSK;
    case 5: return WPA_KEY_MGMT_IEEE8021X_SHA256;
    case 6: return WPA_KEY_MGMT_PSK_SHA256;
    case 13: return WPA_KEY_MGMT_FT_IEEE8021X_SHA384;
    default: return 0;
  }
}

// Expects exactly one cipher bit; a mask or 0 matches no case and ends in the assert.
uint32_t wpa_cipher_to_wmi_cighper(uint32_t c) {
  switch (c) {
    case WPA_CIPHER_NONE: return 0;
    case WPA_CIPHER_WEP40:
    case WPA_CIPHER_WEP104: return 1;
    case WPA_CIPHER_TKIP: return 2;
    case WPA_CIPHER_CCMP:
    case WPA_CIPHER_CCMP_256: return 4;
    case WPA_CIPHER_AES_128_CMAC: return 7;
    case WPA_CIPHER_GCMP:
    case WPA_CIPHER_GCMP_256: return 9;
    case WPA_CIPHER_BIP_GMAC_128: return 10;
    case WPA_CIPHER_BIP_CMAC_256: return 13;
    case WPA_CIPHER_BIP_GMAC_256: return 15;
    default: A_ASSERT_FAIL();
  }
}

uint32_t wpa_key_desc_version(uint32_t akm, uint32_t pairwise, uint32_t group) {
  switch (akm) {
    case WPA_KEY_MGMT_IEEE8021X:
    // Version 1 needs TKIP for both ciphers, so CCMP pairwise with a TKIP group gives 2.
    case WPA_KEY_MGMT_PSK: return pairwise == WPA_CIPHER_TKIP && group == WPA_CIPHER_TKIP ? 1 : 2;
    case WPA_KEY_MGMT_FT_IEEE8021X:
    case WPA_KEY_MGMT_FT_PSK:
    case WPA_KEY_MGMT_IEEE8021X_SHA256:
    case WPA_KEY_MGMT_PSK_SHA256: return 3;
    default: return 0;
  }
}

// The length covers the two header bytes and must agree exactly with the element's own. On failure
// the fields parsed so far stay in the result, so it counts only when 0 is returned.
int wpa_parse_rsn_ie(const uint8_t* ie, uint32_t len, wpa_ie_data* d) {
  *d = {};
  d->proto = SUPPL_PROTO_RSN;
  // An RSN element may end after any complete field; these defaults then stand for the fields left
  // out.
  d->pairwise_cipher = WPA_CIPHER_CCMP;
  d->group_cipher = WPA_CIPHER_CCMP;
  d->key_mgmt = WPA_KEY_MGMT_IEEE8021X;
  d->mgmt_group_cipher = WPA_CIPHER_AES_128_CMAC;
  if (!ie || len < 4) return -1;
  if (ie[0] != kRsnId || ie[1] != len - 2 || get_le16(ie + 2) != 1) return -2;
  const uint8_t* p = ie + 4;
  uint32_t left = len - 4;
  if (left >= 4) {
    d->group_cipher = wpa_selector_to_cipher(get_sel(p));
    if (d->group_cipher & kBipCiphers) return -1;
    p += 4;
    left -= 4;
  } else if (left > 0) {
    return -3;
  }
  if (left >= 2) {
    const uint32_t n = get_le16(p);
    p += 2;
    left -= 2;
    // Dividing what is left, instead of multiplying the count, keeps the check free of overflow
    // and bounds the loop.
    if (n == 0 || n > left / 4) return -4;
    d->pairwise_cipher = 0;
    // Unknown suites add 0, so a list made up of them leaves 0 here and the parser still succeeds;
    // the caller has to look at the mask.
    for (uint32_t i = 0; i < n; ++i, p += 4) d->pairwise_cipher |= wpa_selector_to_cipher(get_sel(p));
    left -= n * 4;
    if (d->pairwise_cipher & kBipCiphers) return -1;
  } else if (left == 1) {
    return -5;
  }
  // Ending here is valid and keeps the default AKM; a single stray byte is half a count.
  if (left < 2) return left == 1 ? -7 : 0;
  {
    const uint32_t n = get_le16(p);
    p += 2;
    left -= 2;
    if (n == 0 || n > left / 4) return -6;
    d->key_mgmt = 0;
    for (uint32_t i = 0; i < n; ++i, p += 4) d->key_mgmt |= wpa_selector_to_akm(get_sel(p));
    left -= n * 4;
  }
  if (left >= 2) {
    d->capabilities = get_le16(p);
    p += 2;
    left -= 2;
  }
  if (left >= 2) {
    const uint32_t n = get_le16(p);
    p += 2;
    left -= 2;
    if (n > left / SUPPL_PMKID_LEN) {
      d->num_pmkid = 0;
      return -9;
    }
    d->num_pmkid = n;
    // Points into the caller's element, which must outlive the result; null when the count is 0.
    d->pmkid = n ? p : nullptr;
    p += n * SUPPL_PMKID_LEN;
    left -= n * SUPPL_PMKID_LEN;
  }
  if (left >= 4) {
    d->mgmt_group_cipher = wpa_selector_to_cipher(get_sel(p));
    if (d->mgmt_group_cipher != WPA_CIPHER_AES_128_CMAC && d->mgmt_group_cipher != WPA_CIPHER_BIP_GMAC_256 &&
        d->mgmt_group_cipher != WPA_CIPHER_BIP_GMAC_128)
      return -10;
    left -= 4;
  }
  // Bytes that fill no complete field, or follow the last one, make the element malformed.
  return left > 0 ? -3 : 0;
}

uint32_t wpa_count_elements(const uint8_t* buf, uint32_t len) {
  if (!buf || len < 2) return 0;
  uint32_t n = 0;
  // Stops at the first element that runs past the end: 30 02 aa bb dd 05 01 counts as 1, since the
  // second claims 5 bytes and has 1.
  for (uint32_t at = 0; at + 2 <= len && at + 2 + buf[at + 1] <= len; at += 2 + buf[at + 1]) ++n;
  return n;
}

// ---- CCKM -------------------------------------------------------------------------------
//
// The request element proves the KRK with a MIC over both addresses, the
// own RSN or WPA element, the timestamp and the request number; the
// response's MIC is keyed with the new KCK and covers the group key, which
// comes wrapped (CCMP) or RC4-encrypted (TKIP group).

namespace {
constexpr uint8_t kCckmEid = 156;
constexpr uint8_t kCckmOui[4] = {0x00, 0x40, 0x96, 0x00};
constexpr uint32_t kCckmReqLen = 26, kCckmRespFixed = 30;

void cckm_mic(const suppl_session* s, const uint8_t* key, const uint8_t* data, uint32_t len, uint8_t* mic8) {
  uint8_t h[20];
  if (s->protocol == SUPPL_PROTO_WPA) {
    hmac_md5_vector(data, len, key, h);
  } else {
    hmac_sha1(key, data, len, h);
  }
  // Both digests are cut to their first 8 bytes, the size of the MIC field in the CCKM element.
  memcpy(mic8, h, 8);
  memset(h, 0, sizeof h);
}
// An element kept by pointer: its whole length, within what the caller gave.
uint32_t elem_len(const uint8_t* e, uint32_t given) {
  // 0 stands for missing, too short or cut off, and the callers treat all three alike. The largest
  // result is 257.
  if (!e || given < 2) return 0;
  const uint32_t n = 2u + e[1];
  return n <= given ? n : 0;
}
}  // namespace

void cckm_build_req_ie(suppl_session* s, uint64_t ts) {
  suppl_cckm_area* c = &s->mode.cckm;
  memset(c->req_ie, 0, sizeof c->req_ie);
  // Cleared before the AKM test, so no element of an earlier attempt remains when CCKM is not in
  // use.
  c->req_ie_len = 0;
  if (!(s->akm & WPA_KEY_MGMT_CCKM)) return;
  // Advanced before use, so each request built carries a new number and its MIC differs from the
  // last.
  c->rn += 1;
  // Two addresses, the longest possible element (2 + 255 bytes), the timestamp and the request
  // number.
  uint8_t in[6 + 6 + 257 + 8 + 4];
  uint32_t n = 0;
  memcpy(in, s->own_addr, 6);
  memcpy(in + 6, s->target_bssid, 6);
  n = 12;
  const uint32_t own = elem_len(c->assoc_ies, c->assoc_ies_len);
  if (own) {
    memcpy(in + n, c->assoc_ies, own);
    n += own;
  }
  uint8_t* ie = c->req_ie;
  ie[0] = kCckmEid;
  ie[1] = 24;
  memcpy(ie + 2, kCckmOui, 4);
  // Timestamp and request number go out low byte first: number 0x102 becomes 02 01 00 00.
  for (int i = 0; i < 8; ++i) ie[6 + i] = (uint8_t)(ts >> (8 * i));
  for (int i = 0; i < 4; ++i) ie[14 + i] = (uint8_t)(c->rn >> (8 * i));
  // Taken from the finished element, so the MIC covers the very bytes that are sent.
  memcpy(in + n, ie + 6, 12);
  n += 12;
  cckm_mic(s, c->krk, in, n, ie + 18);
  c->req_ie_len = kCckmReqLen;
  memset(in, 0, sizeof in);
}

void cckm_ptk_derive(suppl_session* s, const uint8_t* rn, const uint8_t* bssid) {
  uint8_t data[10];
  memcpy(data, rn, 4);
  memcpy(data + 4, bssid, 6);
  // The layout comes first, as it supplies the length and aims the session's KCK and KEK pointers
  // at the bytes written next.
  const uint32_t len = suppl_ptk_layout(s);
  sha1_prf(s->mode.cckm.btk, 32, nullptr, data, sizeof data, s->ptk, len);
}

int cckm_process_resp_ie(suppl_session* s, const uint8_t* ie, uint32_t len, const uint8_t* bssid) {
  suppl_cckm_area* c = &s->mode.cckm;
  if (!ie || len < 6 || ie[0] != kCckmEid || memcmp(ie + 2, kCckmOui, 4) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: not a CCKM element (%u bytes)", len);
    return -2;
  }
  // The fixed part must be there, and the element's own length must reach at least as far as the
  // bytes given.
  if (len < kCckmRespFixed || 2u + ie[1] < len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: response element of %u bytes (length %u)", len, ie[1]);
    return -3;
  }
  // The PTK is needed before the MIC can be checked, because the MIC is keyed with its KCK.
  // Failures up to and including that check zero it again.
  cckm_ptk_derive(s, ie + 6, bssid);
  // The AP's element the MIC covers.
  const uint8_t* ap = nullptr;
  uint32_t e = 0;
  const uint8_t* cand[3] = {c->ap_rsn_ie, c->ap_wpa_ie, c->assoc_ies};
  const uint32_t clen[3] = {c->ap_rsn_ie_len, c->ap_wpa_ie_len, c->assoc_ies_len};
  const int want = s->protocol == SUPPL_PROTO_WPA ? 1 : 0;
  if ((e = elem_len(cand[want], clen[want])) != 0) {
    ap = cand[want];
  } else {
    // Falls back to the first usable element, RSN before WPA before the association's own. With
    // none, the MIC input simply has no element.
    for (int i = 0; i < 3 && !ap; ++i)
      if ((e = elem_len(cand[i], clen[i])) != 0) ap = cand[i];
    WLAN_MSG(MSG_LEGACY_MED, "suppl: CCKM: the AP's element for protocol %u missing, %u bytes used", s->protocol, e);
  }
  const uint32_t gk_len = (uint32_t)ie[20] | (uint32_t)ie[21] << 8;
  // Keeps 6 + e + 16 + gk_len within the 300-byte input: a 24-byte element leaves 254 for the key.
  // The second test catches an e above 278, for which the subtraction would wrap.
  if (gk_len > 278 - e || e + 22 >= 301 || kCckmRespFixed + gk_len > len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: group key of %u bytes, element %u in %u", gk_len, e, len);
    memset(s->ptk, 0, sizeof s->ptk);
    return -3;
  }
  uint8_t in[300];
  uint32_t n = 0;
  memcpy(in, s->own_addr, 6);
  n = 6;
  if (ap) {
    memcpy(in + n, ap, e);
    n += e;
  }
  // Bytes 6 to 21, from the request number through the key length, end right before the MIC at 22.
  memcpy(in + n, ie + 6, 16);
  n += 16;
  memcpy(in + n, ie + kCckmRespFixed, gk_len);
  n += gk_len;
  uint8_t mic[8];
  cckm_mic(s, s->kck, in, n, mic);
  memset(in, 0, sizeof in);
  if (memcmp(mic, ie + 22, 8) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: response MIC mismatch");
    memset(s->ptk, 0, sizeof s->ptk);
    return -3;
  }
  // The new BSSID is taken over after the MIC has matched, so a forged response cannot move the
  // target.
  memcpy(s->target_bssid, bssid, 6);
  // The local key buffer holds 32 bytes, and this limit is what bounds the copy and the unwrap
  // into it.
  if (gk_len > 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: group key of %u bytes", gk_len);
    return -1;
  }
  if (s->group_cipher != WPA_CIPHER_NONE) {
    if (!(s->group_cipher & (WPA_CIPHER_TKIP | WPA_CIPHER_CCMP | WPA_CIPHER_GCMP | WPA_CIPHER_GCMP_256))) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: group cipher 0x%x", s->group_cipher);
      return -1;
    }
    uint8_t key[32] = {};
    uint32_t key_len = 0;
    const uint8_t* enc = ie + kCckmRespFixed;
    // The pairwise cipher is tested first, so with CCMP the key is unwrapped even if the group
    // cipher is TKIP. 24 wrapped bytes give two blocks, a 16-byte key.
    if (s->pairwise_cipher == WPA_CIPHER_CCMP) {
      if (gk_len < 16 || gk_len % 8 != 0 || aes_unwrap(s->kek, 16, gk_len / 8 - 1, enc, key) != 0) {
        WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: group key unwrap failed (%u bytes)", gk_len);
        return -1;
      }
      key_len = gk_len - 8;
    } else if (s->group_cipher == WPA_CIPHER_TKIP) {
      // The RC4 key is the 4-byte request number followed by the 16-byte KEK.
      uint8_t rc4_key[20];
      memcpy(rc4_key, ie + 6, 4);
      memcpy(rc4_key + 4, s->kek, 16);
      memcpy(key, enc, gk_len);
      rc4_skip(rc4_key, sizeof rc4_key, key, gk_len);
      memset(rc4_key, 0, sizeof rc4_key);
      key_len = gk_len;
    } else {
      // No group-key protection is defined for other pairs (GCMP).
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: CCKM: no group key cipher for pairwise 0x%x group 0x%x",
               s->pairwise_cipher, s->group_cipher);
      return -1;
    }
    s->gtk_key_id = ie[11];
    // Clearing first keeps the tail of a longer old key from surviving behind a shorter new one.
    memset(s->gtk, 0, sizeof s->gtk);
    memcpy(s->gtk, key, key_len);
    memset(key, 0, sizeof key);
    s->keys_pending |= SUPPL_KEY_GTK;
  }
  // Reached when the MIC matched and the group key, if the cipher calls for one, has been stored.
  c->done = 1;
  return 0;
}
