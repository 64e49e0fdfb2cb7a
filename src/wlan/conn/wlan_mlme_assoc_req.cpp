// The association and reassociation request of an MLME session, its RSN or
// WPA element with the PMKID choice, and the TSPEC and RIC elements.
#include "wlan/conn/wlan_mlme_assoc_req.h"

#include <string.h>

#include <initializer_list>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_mlme_exch.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/sha1.h"
#include "wlan/suppl/crypto/sha256.h"

CMNOS_ASSERT_FILE("wlan_mlme_assoc_req");

namespace {

constexpr uint8_t kRsnOui[3] = {0x00, 0x0f, 0xac};
constexpr uint8_t kWpaOui[3] = {0x00, 0x50, 0xf2};
constexpr uint8_t kCiscoOui[3] = {0x00, 0x40, 0x96};
constexpr uint8_t kFcAssocReq = 0x00, kFcReassocReq = 0x20;
constexpr uint16_t kCapSpectrum = 1u << 8, kCapRadioMeas = 1u << 12;
constexpr uint32_t kRicMax = 200;

enum : uint8_t {
  EID_SSID = 0, EID_POWER_CAP = 33, EID_SUPP_CHANS = 36, EID_QOS_CAP = 46, EID_MDE = 54, EID_RIC_DATA = 57,
  EID_OPCLASSES = 59, EID_RM_CAPS = 70, EID_EXT_CAP = 127, EID_VHT_OP = 192, EID_VENDOR = 221, EID_RSNXE = 244,
  EID_EXTENSION = 255, EID_TSPEC = 13, EID_RSN = 48,
};

uint8_t* put16(uint8_t* p, uint16_t v) {
  wlan_put_le16(p, v);
  return p + 2;
}
uint8_t* put32(uint8_t* p, uint32_t v) {
  wlan_put_le32(p, v);
  return p + 4;
}
uint8_t* suite(uint8_t* p, const uint8_t oui[3], uint32_t type) {
  memcpy(p, oui, 3);
  p[3] = (uint8_t)type;
  return p + 4;
}
uint8_t* stored(uint8_t* p, uint8_t id, uint8_t len, const uint8_t* body, uint32_t cap) {
  if (!len || len > cap) return p;
  return wlan_frmgen_add_ie(p, id, len, body);
}
uint32_t caps_of(const wlan_mlme_session* s) { return wlan_mlme_session_caps(s); }
bool wmm_used(const wlan_mlme_session* s) { return (caps_of(s) & WLAN_MLME_CAP_WMM) && s->prof_qos; }

// An AKM suite of the selection: 00-40-96 00 for CCKM, else the table's type.
uint8_t* akm_suite(uint8_t* p, uint32_t akm, const uint8_t oui[3]) {
  if (akm & WLAN_MLME_AKM_CCKM) return suite(p, kCiscoOui, 0);
  return suite(p, oui, wlan_mlme_akm_suite_type(akm));
}

// HMAC(PMK, "PMK Name" || AA || SPA), its first 16 bytes.
void compute_pmkid(const wlan_mlme_session* s, const uint8_t* pmk, uint32_t pmk_len, uint8_t out[16]) {
  static const uint8_t kLabel[8] = {'P', 'M', 'K', ' ', 'N', 'a', 'm', 'e'};
  const uint8_t* parts[3] = {kLabel, s->peer_addr, s->own_addr};
  const uint32_t lens[3] = {sizeof kLabel, 6, 6};
  uint8_t mac[32];
  if (s->sel_akm & (WLAN_MLME_AKM_8021X_SHA256 | WLAN_MLME_AKM_PSK_SHA256))
    hmac_sha256_vector(pmk, pmk_len, 3, parts, lens, mac);
  else
    hmac_sha1_vector(pmk, pmk_len, 3, parts, lens, mac);
  memcpy(out, mac, 16);
  memset(mac, 0, sizeof mac);
}

}  // namespace

uint32_t wlan_mlme_cipher_suite_type(uint32_t c) {
  static constexpr struct {
    uint32_t bit, type;
  } kMap[] = {{WLAN_MLME_CIPHER_WEP40, 1},       {WLAN_MLME_CIPHER_WEP104, 5},      {WLAN_MLME_CIPHER_TKIP, 2},
              {WLAN_MLME_CIPHER_CCMP, 4},        {WLAN_MLME_CIPHER_BIP_CMAC128, 6}, {WLAN_MLME_CIPHER_GCMP128, 8},
              {WLAN_MLME_CIPHER_GCMP256, 9},     {WLAN_MLME_CIPHER_BIP_GMAC128, 11},
              {WLAN_MLME_CIPHER_BIP_GMAC256, 12}, {WLAN_MLME_CIPHER_BIP_CMAC256, 13}};
  for (const auto& m : kMap)
    if (c & m.bit) return m.type;
  return 0;
}

uint32_t wlan_mlme_akm_suite_type(uint32_t a) {
  static constexpr struct {
    uint32_t bit, type;
  } kMap[] = {{0x1, 1},      {0x2, 2},       {0x20, 3},       {0x40, 4},       {0x80, 5},       {0x100, 6},
              {0x400, 8},    {0x800, 9},     {0x10000, 11},   {0x20000, 12},   {0x40000, 14},   {0x80000, 15},
              {0x100000, 16}, {0x200000, 17}, {0x1000000, 13}, {0x2000000, 18}};
  for (const auto& m : kMap)
    if (a & m.bit) return m.type;
  return 0;
}

void wlan_frmgen_pmkid_select(wlan_mlme_session* s) {
  if (!s || !s->vdev) return;
  const uint32_t caps = caps_of(s);
  const bool sae = caps & (WLAN_MLME_CAP_OWE | WLAN_MLME_CAP_SAE);
  if (!(s->sel_akm & WLAN_MLME_AKM_PMKID_ANY) && !sae) return;
  if (s->sel_kind != WLAN_RSN_KIND_RSN || s->sel_pmkid_count || (caps & WLAN_MLME_CAP_FT_INITIAL)) return;
  wlan_vdev* v = s->vdev;
  uint8_t pmkid[16];
  // FILS: the cache entry of the SSID and realm.
  if (caps & WLAN_MLME_CAP_FILS) {
    if (wlan_conn_pmk_find_by_ssid(v, s->ssid.ssid, s->ssid.len, pmkid) == 0) {
      memcpy(s->sel_pmkid[0], pmkid, 16);
      s->sel_pmkid_count = 1;
    }
    return;
  }
  if (sae) {
    const bool reuse = caps & WLAN_MLME_CAP_SAE_PMK_REUSE;
    WLAN_MSG(MSG_LEGACY_MED, "SAE_SPMK: MLME Set PMKID use_sae_spmk = %d", reuse ? 1 : 0);
    if (!reuse || !s->ctx || !(s->ctx->cfg.flags & WLAN_MLME_CFG_SPMK)) return;
    const int idx = wlan_conn_pmk_find_spmk(v, s->ctx->cfg.spmk, pmkid);
    if (idx < 0) return;
    WLAN_MSG(MSG_LEGACY_MED, "SAE_SPMK: SPMKID is found index=%d", idx);
    WLAN_MSG(MSG_LEGACY_MED, "SAE_SPMK: USE SAE SPMK");
    memcpy(s->sel_pmkid[0], pmkid, 16);
    s->sel_pmkid_count = 1;
    return;
  }
  // The cache entry of the access point, used as it is where the host asks.
  uint8_t pmk[48];
  uint32_t pmk_len = 0;
  const bool hit = s->prof_pmk_cache && wlan_conn_pmk_find_by_aa(v, s->peer_addr, pmkid, pmk, &pmk_len) == 0;
  const bool as_is = wlan_conn_roam_get_param(v->roam_ctx, WLAN_MLME_ROAM_PARAM_PEER_ASSOC_OVERRIDE) ||
                     (s->prof_pmk_cache && (s->sel_akm & (WLAN_MLME_AKM_SUITE_B | WLAN_MLME_AKM_SUITE_B_192)));
  if (as_is) {
    if (hit) {
      memcpy(s->sel_pmkid[0], pmkid, 16);
      s->sel_pmkid_count = 1;
    }
    memset(pmk, 0, sizeof pmk);
    return;
  }
  // Computed from the PMK found, or the configured one.
  const uint32_t want = (s->sel_akm & WLAN_MLME_AKM_SUITE_B_192) ? 48 : 32;
  const uint8_t* key = nullptr;
  if (hit) {
    key = pmk;
  } else if (s->ctx && s->ctx->cfg.pmk_len) {
    key = s->ctx->cfg.pmk;
  }
  if (key) {
    compute_pmkid(s, key, want, s->sel_pmkid[0]);
    s->sel_pmkid_count = 1;
  }
  memset(pmk, 0, sizeof pmk);
}

uint8_t* wlan_frmgen_rsn_ie(wlan_mlme_session* s, uint8_t* pos) {
  if (!s || !pos) return pos;
  s->no_rsn_ie = 0;
  if (s->sel_kind == WLAN_RSN_KIND_WPA) {
    uint8_t* p = pos;
    *p++ = EID_VENDOR;
    *p++ = 22;
    p = suite(p, kWpaOui, 1);
    p = put16(p, 1);
    p = suite(p, kWpaOui, wlan_mlme_cipher_suite_type(s->sel_group));
    p = put16(p, 1);
    p = suite(p, kWpaOui, wlan_mlme_cipher_suite_type(s->sel_pairwise));
    p = put16(p, 1);
    return akm_suite(p, s->sel_akm, kWpaOui);
  }
  if (s->sel_kind != WLAN_RSN_KIND_RSN) {
    s->no_rsn_ie = 1;
    return pos;
  }
  uint8_t* p = pos + 2;
  p = put16(p, 1);
  p = suite(p, kRsnOui, wlan_mlme_cipher_suite_type(s->sel_group));
  p = put16(p, 1);
  p = suite(p, kRsnOui, wlan_mlme_cipher_suite_type(s->sel_pairwise));
  p = put16(p, 1);
  p = akm_suite(p, s->sel_akm, kRsnOui);
  // RSN capabilities: MFPR and MFPC only when both sides set them.
  const uint16_t local = s->sel_rsn_caps, ap = s->rsn_cur.caps;
  const uint32_t n = s->sel_pmkid_count > 2 ? 2 : s->sel_pmkid_count;
  uint16_t rc = 0;
  if (ap || n) rc = (uint16_t)((local & 0xff3f) | (local & ap & 0x00c0));
  p = put16(p, rc);
  const bool mfp = (local & WLAN_RSN_CAP_MFPC) && (ap & WLAN_RSN_CAP_MFPC);
  if (n || mfp) {
    p = put16(p, (uint16_t)n);
    for (uint32_t i = 0; i < n; ++i) {
      memcpy(p, s->sel_pmkid[i], 16);
      p += 16;
    }
  }
  if (mfp) {
    const uint32_t gm = s->sel_group_mgmt ? s->sel_group_mgmt : WLAN_MLME_CIPHER_BIP_CMAC128;
    p = suite(p, kRsnOui, wlan_mlme_cipher_suite_type(gm));
    s->group_mgmt_cipher = gm;
  }
  pos[0] = EID_RSN;
  pos[1] = (uint8_t)(p - pos - 2);
  return p;
}

uint8_t* wlan_frmgen_rsn_ie_with_pmkid(wlan_mlme_session* s, uint8_t* pos, uint8_t* len) {
  wlan_frmgen_pmkid_select(s);
  uint8_t* end = wlan_frmgen_rsn_ie(s, pos);
  if (len) *len = end > pos + 1 ? pos[1] : 0;
  return end;
}

uint8_t* wlan_frmgen_tspec_ie(const wlan_frmparse_tspec* t, uint8_t* pos, uint32_t wmm) {
  if (!t || !t->valid || !pos) return pos;
  uint8_t* p = pos;
  if (wmm) {
    *p++ = EID_VENDOR;
    *p++ = 61;
    memcpy(p, kWpaOui, 3);
    p += 3;
    *p++ = 2;
    *p++ = 2;
    *p++ = 1;
  } else {
    *p++ = EID_TSPEC;
    *p++ = 55;
  }
  memcpy(p, t->ts_info, 3);
  p += 3;
  p = put16(p, t->nominal_msdu_size);
  p = put16(p, t->max_msdu_size);
  for (uint32_t v : {t->min_service_interval, t->max_service_interval, t->inactivity_interval,
                     t->suspension_interval, t->service_start_time, t->min_data_rate, t->mean_data_rate,
                     t->peak_data_rate, t->burst_size, t->delay_bound, t->min_phy_rate})
    p = put32(p, v);
  p = put16(p, t->surplus_bw_allowance);
  return put16(p, t->medium_time);
}

void wlan_frmgen_ric_ie(wlan_mlme_session* s) {
  if (!s) return;
  uint8_t buf[2 * (6 + 63)] = {};
  uint8_t* p = buf;
  const uint32_t wmm = caps_of(s) & WLAN_MLME_CAP_WMM;
  for (const auto& slot : s->ts_slot) {
    if (!slot.valid) continue;
    if (slot.rde) {
      *p++ = EID_RIC_DATA;
      *p++ = 4;
      *p++ = slot.rde_id;
      *p++ = slot.rd_count;
      p = put16(p, slot.rde_status);
    }
    p = wlan_frmgen_tspec_ie(&slot.ts, p, wmm);
  }
  const uint32_t n = (uint32_t)(p - buf);
  if (n > kRicMax) cmnos_assert(cmnos_assert_file_, __func__, __LINE__);
  memcpy(s->ric, buf, n);
  s->ric_len = (uint8_t)n;
}

wlan_buf_desc* wlan_frmgen_get_reassoc(wlan_vdev* v, wlan_mlme_session* s, const uint8_t* extra,
                                       uint32_t extra_len) {
  if (!v || !s) return nullptr;
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf();
  if (!b) return nullptr;
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  const bool assoc = (s->assoc_flags & 2) != 0;
  const uint32_t caps = caps_of(s);
  const bool ft = (caps & WLAN_MLME_CAP_FT) && !(caps & WLAN_MLME_CAP_FT_INITIAL);
  const wlan_vdev_ies& ies = v->ies;
  uint8_t* const body = b->data;
  uint8_t* p = body;
  // Capability information and listen interval; the current access point of a reassociation.
  p = put16(p, s->cap_info);
  p = put16(p, s->listen_interval);
  if (!assoc) {
    const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
    memcpy(p, v->chan && bss ? bss->mac_addr : s->peer_addr, 6);
    p += 6;
  }
  if (s->ssid.len) p = wlan_frmgen_add_ie(p, EID_SSID, s->ssid.len, s->ssid.ssid);
  p = wlan_frmgen_rates_ie(&s->rates, p, 0);
  p = wlan_frmgen_rates_ie(&s->rates, p, 1);
  if (s->cap_info & (kCapSpectrum | kCapRadioMeas)) {
    if (ies.len33) p = stored(p, EID_POWER_CAP, ies.len33, ies.e33, WLAN_IE_LEN_33);
    else WLAN_MSG(MSG_LEGACY_MED, "mlme: request without element %u", EID_POWER_CAP);
  }
  if (s->cap_info & kCapSpectrum) {
    if (ies.len36) p = stored(p, EID_SUPP_CHANS, ies.len36, ies.e36, WLAN_IE_CAP_36);
    else WLAN_MSG(MSG_LEGACY_MED, "mlme: request without element %u", EID_SUPP_CHANS);
  }
  wlan_frmgen_pmkid_select(s);
  if (!ft) p = wlan_frmgen_rsn_ie(s, p);
  if ((caps & WLAN_MLME_CAP_QOS_RSP) && !(caps & WLAN_MLME_CAP_WMM) && s->prof_qos)
    p = wlan_frmgen_add_ie(p, EID_QOS_CAP, 1, &s->prof_qos_info);
  if (s->cap_info & kCapRadioMeas) {
    if (ies.len70) p = stored(p, EID_RM_CAPS, ies.len70, ies.e70, WLAN_IE_LEN_70);
    else WLAN_MSG(MSG_LEGACY_MED, "mlme: request without element %u", EID_RM_CAPS);
  }
  if (caps & WLAN_MLME_CAP_FT) {
    if (caps & WLAN_MLME_CAP_FT_INITIAL) {
      uint8_t mde[3];
      put16(mde, s->mde.mdid);
      mde[2] = s->mde.ft_cap;
      p = wlan_frmgen_add_ie(p, EID_MDE, 3, mde);
    } else {
      p = _wlan_mlme_add_reassoc_ie(s, p);
    }
  }
  if (ies.len59 && ies.len59 <= WLAN_IE_CAP_59) {
    uint8_t* e = p;
    p = wlan_frmgen_add_ie(p, EID_OPCLASSES, ies.len59, ies.e59);
    e[2] = s->cur_opclass;
  }
  if (s->ht_cap.present) p = wlan_frmgen_ht_cap_ie(&s->neg_ht, p);
  if (s->ext_cap.present && ies.len127 && ies.len127 <= WLAN_IE_CAP_127) {
    wlan_frmparse_ext_cap own = {};
    own.present = 1;
    own.len = ies.len127;
    memcpy(own.bytes, ies.e127, ies.len127 < sizeof own.bytes ? ies.len127 : sizeof own.bytes);
    wlan_mlme_ext_caps_intersect(&own, &s->ext_cap);
    if (own.present) {
      if ((caps & WLAN_MLME_CAP_MBO_OCE_OFF) && own.len > 2) own.bytes[2] &= (uint8_t)~0x08;  // BSS transition
      p = wlan_frmgen_add_ie(p, EID_EXT_CAP, own.len, own.bytes);
    }
  }
  if (s->vht_cap.present && !s->vendor_vht.present) p = wlan_frmgen_vht_cap_ie(&s->neg_vht, p);
  if (caps & WLAN_MLME_CAP_FILS) {
    p = _wlan_mlme_add_reassoc_ie(s, p);
  }
  if (wmm_used(s)) {
    const uint8_t wmm[7] = {0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, s->prof_qos_info};
    p = wlan_frmgen_add_ie(p, EID_VENDOR, sizeof wmm, wmm);
    if (!(caps & WLAN_MLME_CAP_FT) && ies.tspec_len && ies.tspec_len <= WLAN_IE_VENDOR_TSPEC_BYTES) {
      memcpy(p, ies.tspec, ies.tspec_len);
      p += ies.tspec_len;
    }
  }
  if (s->cckm_v3_seen || (caps & WLAN_MLME_CAP_CCKM)) {
    if (ies.ccx_len && ies.ccx_len <= WLAN_IE_VENDOR_CCX_LEN) {
      p = wlan_frmgen_add_ie(p, EID_VENDOR, ies.ccx_len, ies.ccx);
      if (caps & WLAN_MLME_CAP_CCKM) {
        static const uint8_t kCckmIe[6] = {0x00, 0x40, 0x96, 0x01, 0x01, 0x00};
        p = wlan_frmgen_add_ie(p, EID_VENDOR, sizeof kCckmIe, kCckmIe);
      }
      if (wmm_used(s) && ies.tspec_len) {
        const uint8_t v8[6] = {0x00, 0x40, 0x96, 0x08, 0x00,
                               (uint8_t)(s->chan.mhz > 2999 || s->erp.present ? 12 : 11)};
        p = wlan_frmgen_add_ie(p, EID_VENDOR, sizeof v8, v8);
      }
      p = _wlan_mlme_add_reassoc_ie(s, p);
    } else {
      WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: no stored vendor element for the request", v->id);
    }
  }
  if ((caps & WLAN_MLME_CAP_OWE) && ies.len255 && ies.len255 <= WLAN_IE_CAP_255)
    p = wlan_frmgen_add_ie(p, EID_EXTENSION, ies.len255, ies.e255);
  if (s->neg_vht.present && s->vendor_vht.present) {
    uint8_t* e = p;
    *p++ = EID_VENDOR;
    *p++ = 0;
    memcpy(p, s->vendor_vht.oui, 3);
    p += 3;
    *p++ = s->vendor_vht.type;
    *p++ = s->vendor_vht.subtype;
    p = wlan_frmgen_vht_cap_ie(&s->vht_cap, p);
    if (s->vht_op.present) {
      const uint8_t op[5] = {s->vht_op.width, s->vht_op.seg0, s->vht_op.seg1, (uint8_t)s->vht_op.basic_mcs,
                             (uint8_t)(s->vht_op.basic_mcs >> 8)};
      p = wlan_frmgen_add_ie(p, EID_VHT_OP, sizeof op, op);
    }
    e[1] = (uint8_t)(p - e - 2);
  }
  // What follows must fit: the extra bytes, RSNXE, the host's elements and the second vendor element.
  const uint32_t tail = extra_len + 2 + WLAN_IE_CAP_244 + wlan_frmgen_vdev_ie_size(v) + 2 + WLAN_IE_VENDOR_MBO_MAX;
  if ((uint32_t)(p - body) + tail > b->capacity) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: request of %u bytes with %u extra does not fit", v->id,
             (uint32_t)(p - body), extra_len);
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  if (extra && extra_len) {
    memcpy(p, extra, extra_len);
    p += extra_len;
  }
  if (s->rsnxe.len && ies.len244 && ies.len244 <= WLAN_IE_CAP_244)
    p = wlan_frmgen_add_ie(p, EID_RSNXE, ies.len244, ies.e244);
  p = wlan_frmgen_append_vdev_ie(v, WLAN_FRMGEN_IE_REASSOC_REQ, p);
  if (!(caps & WLAN_MLME_CAP_MBO_OCE_OFF) && ies.mbo_len && ies.mbo_len <= WLAN_IE_VENDOR_MBO_MAX)
    p = wlan_frmgen_add_ie(p, EID_VENDOR, ies.mbo_len, ies.mbo);
  b->length = (uint16_t)(p - body);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), assoc ? kFcAssocReq : kFcReassocReq, 0,
                            s->peer_addr, v->mac_addr, s->bssid);
  return b;
}
