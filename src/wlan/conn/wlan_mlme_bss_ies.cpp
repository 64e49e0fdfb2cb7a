// A candidate's beacon or probe-response body read into its MLME session.
#include "wlan/conn/wlan_mlme_bss_ies.h"

#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_log.h"

namespace {

constexpr uint8_t kWfaOui[3] = {0x00, 0x50, 0xf2};
constexpr uint8_t kCiscoOui[3] = {0x00, 0x40, 0x96};
constexpr uint8_t kBroadcomOui[3] = {0x00, 0x90, 0x4c};
constexpr uint8_t kMboOce[4] = {0x50, 0x6f, 0x9a, 0x16};
constexpr uint32_t kWfaWpa = 1, kWfaWmm = 2, kWmmParam = 1, kCiscoSpmk = 3, kVendorVht = 4;
constexpr uint32_t kMboAttrApCap = 1;
constexpr uint32_t kVhtCapOffset = 5, kVhtOpOffset = 19, kVendorVhtMin = 25;

bool is_error(uint32_t st) { return (st & 0x80000000u) != 0; }

void set_cap(wlan_mlme_session* s, uint32_t bit) { wlan_mlme_session_set_caps(s, wlan_mlme_session_caps(s) | bit); }

// The smallest rate of a rates element's accepted rates, into the session's lowest rate.
void take_lowest(wlan_mlme_session* s, const uint8_t* rates, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t r = rates[i] & 0x7f;
    if (!s->lowest_rate || r < s->lowest_rate) s->lowest_rate = r;
  }
}

bool rates_accepted(uint32_t st) {
  return !is_error(st) && !(st & (WLAN_FRMPARSE_BAD_LEN | WLAN_FRMPARSE_TRUNCATED | WLAN_FRMPARSE_NO_RATE));
}

// The four access-category records of a WMM parameter element's body (from
// the OUI), each into the slot of its ACI.
uint32_t wmm_params(const uint8_t* body, uint32_t len, wlan_mlme_session* s) {
  // OUI, type, subtype, version, QoS information, reserved: then the records.
  constexpr uint32_t kRecords = 8, kRecordBytes = 4;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t off = kRecords + i * kRecordBytes;
    if (off + kRecordBytes > len) {
      WLAN_MSG(MSG_LEGACY_LOW, "mlme: WMM parameters: record %u cut short (%u bytes)", i, len);
      return WLAN_FRMPARSE_BAD_LEN;
    }
    const uint8_t* r = body + off;
    wlan_mlme_wmm_ac& ac = s->wmm_ac[(r[0] >> 5) & 3];
    ac.acm = (uint8_t)((r[0] >> 4) & 1);
    ac.aifsn = (uint8_t)(r[0] & 0xf);
    ac.ecw_min = (uint8_t)(r[1] & 0xf);
    ac.ecw_max = (uint8_t)(r[1] >> 4);
    ac.txop_limit = (uint16_t)(r[2] | r[3] << 8);
  }
  return WLAN_FRMPARSE_OK;
}

// The SAE PMK is shared with the access point only when the profile holds one.
bool spmk_enabled(const wlan_mlme_session* s) { return s->ctx && (s->ctx->cfg.flags & WLAN_MLME_CFG_SPMK); }

}  // namespace

uint32_t wlan_frmparse_vht_ie_wrapped(const uint8_t* body, uint32_t len, wlan_mlme_vendor_vht* hdr,
                                      wlan_frmparse_vht_cap* cap, wlan_frmparse_vht_op* op) {
  if (!body || !hdr || !cap || !op) return WLAN_FRMPARSE_ERR_NULL;
  if (len < 4 || body[3] != kVendorVht) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor VHT: type %u, not 4", len >= 4 ? body[3] : 0xffu);
    return WLAN_FRMPARSE_BAD_OUI;
  }
  if (len <= kVendorVhtMin) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor VHT: %u bytes", len);
    return WLAN_FRMPARSE_TRUNCATED;
  }
  memcpy(hdr->oui, body, 3);
  hdr->type = kVendorVht;
  hdr->subtype = body[4];
  if (!cap->present) {
    const uint32_t st = wlan_frmparse_vht_cap_ie(body + kVhtCapOffset, len - kVhtCapOffset, cap);
    if (st) {
      cap->present = 0;
      WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor VHT: capabilities 0x%x", st);
      return st;
    }
  }
  if (!op->present) {
    const uint32_t st = wlan_frmparse_vht_op_ie(body + kVhtOpOffset, len - kVhtOpOffset, op);
    if (st) {
      op->present = 0;
      WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor VHT: operation 0x%x", st);
      return st;
    }
  }
  hdr->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_vendor_ies(const uint8_t* ie, uint32_t avail, wlan_mlme_session* s) {
  if (!ie || !s) return WLAN_FRMPARSE_ERR_NULL;
  if (avail <= 4 || ie[1] <= 4) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor element of %u bytes (%u available)", avail >= 2 ? ie[1] : 0u, avail);
    return WLAN_FRMPARSE_BAD_LEN;
  }
  if ((uint32_t)ie[1] + 2 > avail) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor element of %u bytes, %u available", ie[1], avail);
    return WLAN_FRMPARSE_TRUNCATED;
  }
  const uint8_t* b = ie + 2;
  const uint32_t len = ie[1];
  if (memcmp(b, kWfaOui, 3) == 0) {
    if (b[3] == kWfaWmm) {
      set_cap(s, WLAN_MLME_CAP_WMM);
      if (len >= 8 && b[4] == kWmmParam) return wmm_params(b, len, s);
      return WLAN_FRMPARSE_OK;
    }
    if (b[3] == kWfaWpa) return wlan_frmparse_wpa_ie_copy(b + 4, len - 4, &s->rsn_alt);
    return WLAN_FRMPARSE_OK;
  }
  if (memcmp(b, kCiscoOui, 3) == 0 && b[3] == kCiscoSpmk) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: vendor 00-40-96 type 3, subtype %u", b[4]);
    s->cckm_v3_seen = 1;
    if (spmk_enabled(s)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "SAE_SPMK: AP is supporting SPMK");
      set_cap(s, WLAN_MLME_CAP_SAE_PMK_REUSE);
    }
    return WLAN_FRMPARSE_OK;
  }
  if (memcmp(b, kBroadcomOui, 3) == 0)
    return wlan_frmparse_vht_ie_wrapped(b, len, &s->vendor_vht, &s->vht_cap, &s->vht_op);
  if (memcmp(b, kMboOce, 4) == 0) {
    if (wlan_frmparse_find_oce_attr(b, len, kMboAttrApCap, nullptr)) set_cap(s, WLAN_MLME_CAP_MBO_AP);
    if (const uint8_t* a = wlan_frmparse_find_oce_attr(b, len, WLAN_OCE_ATTR_CAP_IND, nullptr)) {
      set_cap(s, WLAN_MLME_CAP_OCE_AP);
      if (a[1] >= 1 && (a[2] & 0x8)) set_cap(s, WLAN_MLME_CAP_OCE_BIT3);
    }
  }
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_bss_ies(const uint8_t* body, uint32_t len, uint32_t qos, wlan_mlme_session* s) {
  if (!body || !s) return WLAN_FRMPARSE_ERR_NULL;
  if (len < 12) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: BSS body of %u bytes", len);
    return WLAN_MLME_BSS_SHORT;
  }
  s->tsf_lo = wlan_get_le32(body);
  s->tsf_hi = wlan_get_le32(body + 4);
  s->beacon_interval = wlan_get_le16(body + 8);
  s->bss_cap = wlan_get_le16(body + 10);
  if (len < 14) return WLAN_MLME_BSS_NO_IES;
  uint32_t status = 0, index = 0;
  bool ssid = false, rates = false;
  const uint8_t* p = body + 12;
  uint32_t rem = len - 12;
  while (rem >= 2) {
    rem -= 2;
    ++index;
    const uint8_t id = p[0], elen = p[1];
    if (elen > rem) {
      status |= WLAN_FRMPARSE_IE_OVERRUN;
      break;
    }
    const uint32_t avail = elen + 2u;
    uint32_t st = WLAN_FRMPARSE_OK;
    switch (id) {
      case WLAN_EID_SSID:
        st = wlan_frmparse_ssid_ie(p, avail, &s->ssid);
        ssid = true;
        break;
      case WLAN_EID_RATES:
        st = wlan_frmparse_rates_ie(p, avail, &s->rates);
        if (rates_accepted(st)) {
          rates = true;
          take_lowest(s, s->rates.rates, s->rates.count);
        }
        break;
      case WLAN_EID_DS_PARAMS: st = wlan_frmparse_ds_param_ie(p, avail, &s->chan_num); break;
      case WLAN_EID_EDCA:
        st = wlan_frmparse_edca_ie(p, avail, &s->qos_info, &s->edca);
        if (s->qos_info.present && s->edca.present) set_cap(s, WLAN_MLME_CAP_EDCA);
        break;
      case 42: st = wlan_frmparse_one_byte_ie(p, avail, &s->erp); break;  // ERP information
      case WLAN_EID_HT_CAP: st = wlan_frmparse_ht_cap_ie(p, avail, &s->ht_cap); break;
      case WLAN_EID_QOS_CAP:
        if (qos) {
          wlan_frmparse_one_byte q = {};
          st = wlan_frmparse_qos_cap_ie(p, avail, &q);
          if (q.present && q.value) set_cap(s, WLAN_MLME_CAP_QOS_RSP);
        }
        break;
      case WLAN_EID_RSN: st = wlan_frmparse_rsn_ie_copy(p, avail, &s->rsn_cur); break;
      case WLAN_EID_EXT_RATES:
        st = wlan_frmparse_ext_rates_ie(p, avail, &s->rates);
        if (!is_error(st)) take_lowest(s, s->rates.ext_rates, s->rates.ext_count);
        break;
      case WLAN_EID_MDE: st = wlan_frmparse_mde_ie(p, avail, &s->mde); break;
      case WLAN_EID_HT_OP: st = wlan_frmparse_ht_op_ie(p, avail, &s->ht_op); break;
      case WLAN_EID_EXT_CAP: st = wlan_frmparse_ext_cap_ie(p, avail, &s->ext_cap); break;
      case WLAN_EID_VHT_CAP: st = wlan_frmparse_vht_cap_ie(p, avail, &s->vht_cap); break;
      case WLAN_EID_VHT_OP: st = wlan_frmparse_vht_op_ie(p, avail, &s->vht_op); break;
      case WLAN_EID_VENDOR: st = wlan_frmparse_vendor_ies(p, avail, s); break;
      case WLAN_EID_RSNXE: st = wlan_frmparse_rsnxe_ie(p, avail, &s->rsnxe); break;
      default: break;
    }
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: BSS element %u: id %u, %u bytes, status 0x%x", index, id, elen, st);
    if (is_error(st)) return st;
    status |= st;
    p += avail;
    rem -= elen;
  }
  if (rem == 1) {
    WLAN_MSG(MSG_LEGACY_LOW, "mlme: BSS body: one byte after the last element");
    status |= WLAN_FRMPARSE_TRUNCATED;
  }
  if (!ssid || !rates) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: BSS body without SSID (%u) or rates (%u)", ssid ? 1u : 0u, rates ? 1u : 0u);
    return WLAN_MLME_BSS_NO_SSID_RATES;
  }
  return status;
}
