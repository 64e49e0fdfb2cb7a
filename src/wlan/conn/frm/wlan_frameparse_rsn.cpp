// RSN and WPA security elements into the cipher and AKM bit sets, with the
// raw copies the supplicant echoes in its handshake.
#include <string.h>

#include "os/wlan_log.h"
#include "wlan/conn/frm/wlan_frameparse.h"

namespace {

constexpr uint8_t kRsnOui[3] = {0x00, 0x0f, 0xac};
constexpr uint8_t kWpaOui[3] = {0x00, 0x50, 0xf2};
constexpr uint8_t kCckmOui[3] = {0x00, 0x40, 0x96};
constexpr uint32_t kSuite = 4, kPmkid = 16;

// Suite type -> bit, 0 for an unknown type.
uint32_t cipher_bit(uint8_t type) {
  switch (type) {
    case 1: return 0x2;
    case 2: return 0x8;
    case 4: return 0x10;
    case 5: return 0x4;
    case 6: return 0x20;
    case 8: return 0x40;
    case 9: return 0x100;
    case 11: return 0x800;
    case 12: return 0x1000;
    case 13: return 0x2000;
    default: return 0;
  }
}

uint32_t akm_bit(uint8_t type) {
  switch (type) {
    case 1: return 0x1;
    case 2: return 0x2;
    case 3: return 0x20;
    case 4: return 0x40;
    case 5: return 0x80;
    case 6: return 0x100;
    case 8: return 0x400;
    case 9: return 0x800;
    case 11: return 0x10000;
    case 12: return 0x20000;
    case 13: return 0x1000000;
    case 14: return 0x40000;
    case 15: return 0x80000;
    case 16: return 0x100000;
    case 17: return 0x200000;
    case 18: return 0x2000000;
    default: return 0;
  }
}

struct Reader {
  const uint8_t* p;
  uint32_t left;
  uint16_t u16() {
    uint16_t v = (uint16_t)(p[0] | p[1] << 8);
    p += 2;
    left -= 2;
    return v;
  }
  const uint8_t* take(uint32_t n) {
    const uint8_t* at = p;
    p += n;
    left -= n;
    return at;
  }
};

// One cipher suite of the element's OUI into `bits`; `group_bits` stands
// for type 0 where the list allows it (null: type 0 is an error). Returns
// the status bits, or the error.
uint32_t cipher_suite(const uint8_t* s, const uint8_t* oui, uint32_t* bits, const uint32_t* group_bits,
                      const char* list, uint32_t index) {
  if (memcmp(s, oui, 3) != 0) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: RSN: %s suite %u has an unknown OUI", list, index);
    return WLAN_FRMPARSE_BAD_OUI;
  }
  if (s[3] == 0) {
    if (!group_bits) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "frmparse: RSN: %s suite of type 0", list);
      return WLAN_FRMPARSE_ERR_RSN;
    }
    *bits |= *group_bits;
    return 0;
  }
  const uint32_t b = cipher_bit(s[3]);
  if (!b) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: RSN: %s suite %u has the unknown type %u", list, index, s[3]);
    return WLAN_FRMPARSE_BAD_TYPE;
  }
  *bits |= b;
  return 0;
}

inline bool is_error(uint32_t st) { return (st & 0x80000000u) != 0; }

}  // namespace

uint32_t wlan_frmparse_is_wpa_oui(const uint8_t* oui) { return memcmp(oui, kWpaOui, 3) == 0 ? 0 : 1; }

uint32_t wlan_frmparse_rsn_parse(const uint8_t* body, uint32_t len, uint32_t rsn, wlan_frmparse_rsn_set* out) {
  memset(out, 0, sizeof *out);
  if (!body || len < 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: RSN: %u bytes hold no version", body ? len : 0);
    return WLAN_FRMPARSE_ERR_RSN_SHORT;
  }
  const uint8_t* oui = rsn ? kRsnOui : kWpaOui;
  const uint32_t kind = rsn ? WLAN_RSN_KIND_RSN : WLAN_RSN_KIND_WPA;
  Reader r{body, len};
  const uint16_t version = r.u16();
  if (version != 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: RSN: version %u", version);
    return WLAN_FRMPARSE_ERR_RSN;
  }
  uint32_t st = 0;
  uint32_t n_pairwise = 0, n_akm = 0;
  // Before each optional field: nothing left ends the parse cleanly, a
  // part of the field ends it with 0x200.
#define RSN_FIELD(need_)                                                                   \
  do {                                                                                     \
    if (r.left == 0) goto done_clean;                                                      \
    if (r.left < (need_)) {                                                                \
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: %u bytes left, %u needed", r.left, (need_)); \
      return WLAN_FRMPARSE_TRUNCATED;                                                      \
    }                                                                                      \
  } while (0)
  {
    RSN_FIELD(kSuite);
    st |= cipher_suite(r.take(kSuite), oui, &out->group, nullptr, "group", 0);
    if (is_error(st)) return st;

    RSN_FIELD(2u);
    n_pairwise = r.u16();
    if (n_pairwise * kSuite > r.left) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: %u pairwise suites in %u bytes", n_pairwise, r.left);
      return WLAN_FRMPARSE_TRUNCATED;
    }
    for (uint32_t i = 0; i < n_pairwise; ++i)
      st |= cipher_suite(r.take(kSuite), oui, &out->pairwise, &out->group, "pairwise", i);

    RSN_FIELD(2u);
    n_akm = r.u16();
    if (n_akm * kSuite > r.left) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: %u AKM suites in %u bytes", n_akm, r.left);
      return WLAN_FRMPARSE_TRUNCATED;
    }
    for (uint32_t i = 0; i < n_akm; ++i) {
      const uint8_t* s = r.take(kSuite);
      if (memcmp(s, kCckmOui, 3) == 0 && s[3] == 0) {
        out->akm |= WLAN_AKM_CCKM;
        out->kind = kind;
        continue;
      }
      if (memcmp(s, oui, 3) != 0) {
        WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: AKM suite %u has an unknown OUI", i);
        st |= WLAN_FRMPARSE_BAD_OUI;
        continue;
      }
      out->kind = kind;
      const uint32_t b = akm_bit(s[3]);
      if (!b) {
        WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: AKM suite %u has the unknown type %u", i, s[3]);
        st |= WLAN_FRMPARSE_BAD_TYPE;
        continue;
      }
      out->akm |= b;
    }

    RSN_FIELD(2u);
    out->caps = r.u16();
    if (!rsn) {
      if (out->caps & WLAN_RSN_CAP_PREAUTH) st |= WLAN_FRMPARSE_WPA_PREAUTH;
      goto done;
    }
    if (out->caps & WLAN_RSN_CAP_MFPC) out->group_mgmt = WLAN_CIPHER_BIP_CMAC_128;

    RSN_FIELD(2u);
    const uint32_t n_pmkid = r.u16();
    if (n_pmkid * kPmkid > r.left) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: RSN: %u PMKIDs in %u bytes", n_pmkid, r.left);
      return WLAN_FRMPARSE_TRUNCATED;
    }
    out->pmkid_count = (uint16_t)(n_pmkid < WLAN_RSN_MAX_PMKIDS ? n_pmkid : WLAN_RSN_MAX_PMKIDS);
    for (uint32_t i = 0; i < n_pmkid; ++i) {
      const uint8_t* id = r.take(kPmkid);
      if (i < WLAN_RSN_MAX_PMKIDS) memcpy(out->pmkid[i], id, kPmkid);
    }
    if (r.left >= kSuite) {
      uint32_t gm = 0;
      const uint32_t s = cipher_suite(r.take(kSuite), oui, &gm, nullptr, "group management", 0);
      if (is_error(s)) return s;
      st |= s;
      if (!s) out->group_mgmt = gm;
    }
  }
#undef RSN_FIELD
done:
  WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: %s: %u pairwise, %u AKM suites, kind %u, AKM 0x%x, status 0x%x",
              rsn ? "RSN" : "WPA", n_pairwise, n_akm, out->kind, out->akm, st);
  return st;
done_clean:
  WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: %s: ends early, kind %u, AKM 0x%x", rsn ? "RSN" : "WPA", out->kind,
              out->akm);
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_rsn_ie_copy(const uint8_t* ie, uint32_t avail, wlan_frmparse_rsn_set* out) {
  if (!ie || avail < 2) {
    memset(out, 0, sizeof *out);
    WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: RSN element: %u bytes hold no header", ie ? avail : 0);
    return WLAN_FRMPARSE_ERR_RSN_SHORT;
  }
  const uint32_t elen = ie[1];
  const uint32_t body = elen < avail - 2 ? elen : avail - 2;
  const uint32_t st = wlan_frmparse_rsn_parse(ie + 2, body, 1, out);
  if (is_error(st)) return st;
  uint32_t raw = body + 2;
  if (raw > WLAN_RSN_RAW_MAX) raw = WLAN_RSN_RAW_MAX;
  memcpy(out->rsn_raw, ie, raw);
  out->rsn_raw_len = (uint8_t)raw;
  return st;
}

uint32_t wlan_frmparse_wpa_ie_copy(const uint8_t* body, uint32_t len, wlan_frmparse_rsn_set* out) {
  if (out->rsn_raw_len) {
    WLAN_MSG(MSG_LEGACY_LOW, "frmparse: WPA element ignored: the set holds an RSN element");
    return WLAN_FRMPARSE_OK;
  }
  const uint32_t st = wlan_frmparse_rsn_parse(body, len, 0, out);
  if (is_error(st)) return st;
  // Rebuilt as the element: 221, length, 00 50 F2 01, the body.
  uint32_t total = len + 6;
  if (total > WLAN_WPA_RAW_MAX) total = WLAN_WPA_RAW_MAX;
  out->wpa_raw[0] = WLAN_EID_VENDOR;
  out->wpa_raw[1] = (uint8_t)(total - 2);
  memcpy(out->wpa_raw + 2, kWpaOui, 3);
  out->wpa_raw[5] = 1;
  memcpy(out->wpa_raw + 6, body, total - 6);
  out->wpa_raw_len = (uint8_t)total;
  return st;
}
