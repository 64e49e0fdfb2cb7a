// Element search, payload offsets, operating classes, the element parsers
// and the queries over parsed capabilities.
#include "wlan/conn/frm/wlan_frameparse.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kMgmtHdr = 24, kMgmtHdrHtc = 28;
constexpr uint8_t kFc1Protected = 0x40, kFc1Order = 0x80;

inline uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The first element after the fixed fields of a management subtype, or -1
// for a frame type without elements.
int32_t body_offset(uint32_t frame_type) {
  switch (frame_type) {
    case WLAN_FC0_ASSOC_REQ: return 28;
    case WLAN_FC0_ASSOC_RESP:
    case WLAN_FC0_REASSOC_RESP: return 30;
    case WLAN_FC0_REASSOC_REQ: return 34;
    case WLAN_FC0_PROBE_REQ: return 24;
    case WLAN_FC0_PROBE_RESP:
    case WLAN_FC0_BEACON: return 36;
    default: return -1;
  }
}

enum class Match { Id, Vendor, Ext };

const uint8_t* search(const uint8_t* frame, uint32_t frame_type, uint32_t len, uint32_t want, Match how) {
  const int32_t off = body_offset(frame_type);
  if (!frame || off < 0 || len < (uint32_t)off) return nullptr;
  const uint8_t* p = frame + off;
  int64_t rem = (int64_t)len - off;
  while (rem >= 2) {
    const uint32_t id = p[0], elen = p[1];
    if (rem - 2 < elen) return nullptr;  // a truncated element ends the search
    switch (how) {
      case Match::Id:
        if (id == want) return p;
        break;
      case Match::Vendor:
        if (id == WLAN_EID_VENDOR && elen >= 4 && le32(p + 2) == want) return p;
        break;
      case Match::Ext:
        if (id == WLAN_EID_EXTENSION && elen >= 1 && p[2] == want) return p;
        break;
    }
    // A Channel Switch Wrapper's sub-elements are searched too (not by the
    // vendor search).
    const uint32_t step = (id == WLAN_EID_CHAN_SWITCH_WRAPPER && how != Match::Vendor) ? 2 : 2 + elen;
    p += step;
    rem -= step;
  }
  return nullptr;
}

// Security header and protection overhead of a protected frame of a peer
// with protection in force; both 0 otherwise.
void protection(const wlan_peer* peer, const uint8_t* frame, uint32_t* sec, uint32_t* ovh) {
  *sec = *ovh = 0;
  if (!peer || !peer->wal || !(frame[1] & kFc1Protected) || !(peer->mfp_flags & WLAN_PEER_MFP_NEGOTIATED)) return;
  *sec = wal_key_get_sec_hdr_len(peer->wal->key);
  // The same overhead (security header and MIC) as the builders count.
  wlan_frmgen_get_peer_key_flag(peer->wal, ovh);
}

// The common length checks of the parsers: against the element's own
// minimum and maximum, then against the bytes available.
uint32_t check_len(const uint8_t* ie, uint32_t avail, uint32_t min, uint32_t max, const char* what) {
  if (avail < 2) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: %s: %u bytes hold no element header", what, avail);
    return WLAN_FRMPARSE_TRUNCATED;
  }
  const uint32_t elen = ie[1];
  if (elen < min || elen > max) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: %s: length %u outside %u-%u", what, elen, min, max);
    return WLAN_FRMPARSE_BAD_LEN;
  }
  if (elen + 2 > avail) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: %s: length %u past the %u bytes available", what, elen, avail);
    return WLAN_FRMPARSE_TRUNCATED;
  }
  return WLAN_FRMPARSE_OK;
}

// Rates accepted, in 500 kb/s units; the first four are CCK.
bool rate_known(uint8_t r, bool* cck) {
  static const uint8_t kRates[] = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
  for (uint32_t i = 0; i < sizeof kRates; ++i)
    if ((r & 0x7f) == kRates[i]) {
      *cck = i < 4;
      return true;
    }
  return false;
}

// Spatial streams of an MCS map: 4 unless stream 4's field is 3 (not
// supported), then 3 unless stream 3's is, then 2 unless stream 2's is.
uint32_t map_nss(uint16_t map) {
  for (uint32_t n = 4; n > 1; --n)
    if (((map >> (2 * (n - 1))) & 3) != 3) return n;
  return 1;
}

uint32_t ht_rx_nss(const wlan_frmparse_ht_cap* ht) {
  if (ht->mcs_set[3]) return 4;
  if (ht->mcs_set[2]) return 3;
  if (ht->mcs_set[1]) return 2;
  return 1;
}

// Global operating classes (IEEE 802.11 Annex E); channel lists end with 0.
struct OpClass {
  uint8_t opclass;
  uint8_t spacing;  // MHz; 25 marks 2.4 GHz
  uint8_t kind;
  uint8_t chans[25];
};
constexpr OpClass kOpClasses[] = {
    {81, 25, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {82, 25, 0, {14}},
    {83, 40, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {84, 40, 3, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {115, 20, 0, {36, 40, 44, 48}},
    {116, 40, 1, {36, 44}},
    {117, 40, 3, {40, 48}},
    {118, 20, 0, {52, 56, 60, 64}},
    {119, 40, 1, {52, 60}},
    {120, 40, 3, {56, 64}},
    {121, 20, 0, {100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140}},
    {122, 40, 1, {100, 108, 116, 124, 132}},
    {123, 40, 3, {104, 112, 120, 128, 136}},
    {125, 20, 0, {149, 153, 157, 161, 165, 169}},
    {126, 40, 1, {149, 157}},
    {127, 40, 3, {153, 161}},
    {128, 80, 4, {36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 149, 153,
                  157, 161}},
    {0, 0, 0, {}},
};

}  // namespace

// ---- search ----------------------------------------------------------------------------

const uint8_t* wlan_frmparse_find_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len, uint32_t id) {
  return search(frame, frame_type, len, id, Match::Id);
}

const uint8_t* wlan_frmparse_find_vendor_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len,
                                            uint32_t oui_type) {
  return search(frame, frame_type, len, oui_type, Match::Vendor);
}

const uint8_t* wlan_frmparse_find_ext_ie(const uint8_t* frame, uint32_t frame_type, uint32_t len, uint32_t ext_id) {
  return search(frame, frame_type, len, ext_id, Match::Ext);
}

uint32_t wlan_frmparse_walk_ies(const uint8_t* ies, int32_t len, wlan_frmparse_ie_fn fn, void* ctx) {
  if (!ies) {
    WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: element walk of a null buffer");
    return WLAN_FRMPARSE_ERR_NULL;
  }
  uint32_t result = 0;
  const uint8_t* p = ies;
  int32_t rem = len;
  while (rem > 0) {
    if (rem == 1) {
      WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: element walk: %d bytes left, %u needed", rem, 2);
      return WLAN_FRMPARSE_ERR_WALK;
    }
    const int32_t need = 2 + p[1];
    if (need > rem) {
      WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: element walk: element of %d bytes in %d left", need, rem);
      return WLAN_FRMPARSE_ERR_WALK;
    }
    result |= fn(p, ctx, rem, 0);
    p += need;
    rem -= need;
  }
  return result;
}

uint32_t wlan_frmparse_get_mgmt_payload(const wlan_peer* peer, const uint8_t* frame, uint32_t len,
                                        const uint8_t** payload, uint32_t* payload_len) {
  if (!frame || len <= kMgmtHdr) return 0;
  const uint32_t hdr = (frame[1] & kFc1Order) ? kMgmtHdrHtc : kMgmtHdr;
  uint32_t sec, ovh;
  protection(peer, frame, &sec, &ovh);
  if ((uint64_t)len <= (uint64_t)hdr + ovh) return 0;
  if (sec > len - hdr) return 0;
  if (payload) *payload = frame + hdr + sec;
  if (payload_len) *payload_len = len - hdr - ovh;
  return 1;
}

const uint8_t* wlan_frmparse_get_status_or_reason(const wlan_peer* peer, const uint8_t* frame, uint32_t frame_type,
                                                  uint32_t len, uint32_t kind) {
  if (!frame || len <= kMgmtHdr) return nullptr;
  uint32_t sec, ovh;
  protection(peer, frame, &sec, &ovh);
  const int64_t body_len = (int64_t)len - kMgmtHdr - ovh;
  if (body_len < 1) return nullptr;
  const uint8_t* body = frame + kMgmtHdr + sec;
  // The field itself lies inside the frame, whatever the overhead says.
  auto inside = [&](uint32_t at) { return (uint64_t)kMgmtHdr + sec + at + 2 <= len; };
  if (kind == WLAN_FRMPARSE_STATUS_CODE && body_len > 5) {
    if ((frame_type == WLAN_FC0_ASSOC_RESP || frame_type == WLAN_FC0_REASSOC_RESP) && inside(2)) return body + 2;
    if (frame_type == WLAN_FC0_AUTH && inside(4)) return body + 4;
  }
  if (kind == WLAN_FRMPARSE_REASON_CODE && body_len > 1 &&
      (frame_type == WLAN_FC0_DEAUTH || frame_type == WLAN_FC0_DISASSOC) && inside(0))
    return body;
  return nullptr;
}

// ---- operating classes ---------------------------------------------------------------

uint32_t wlan_get_chan_bw_kind(const wlan_frmparse_chan* chan) {
  if (!chan) return WLAN_BW_KIND_ANY;
  switch (chan->phy_mode) {
    case WLAN_PHY_HT40_5G:
    case WLAN_PHY_HT40_2G:
    case WLAN_PHY_VHT40_5G:
    case WLAN_PHY_VHT40_2G:
      return chan->primary_mhz < chan->centre_mhz ? WLAN_BW_KIND_40_ABOVE : WLAN_BW_KIND_40_BELOW;
    case WLAN_PHY_VHT80_5G:
    case WLAN_PHY_VHT80_2G: return WLAN_BW_KIND_80;
    default: return WLAN_BW_KIND_20;  // also the modes above 13: no class
  }
}

uint32_t wlan_get_opclass(const wlan_frmparse_chan* chan) {
  if (chan && chan->phy_mode > WLAN_PHY_VHT80_2G) return 0;
  const int32_t ch = chan ? wlan_freq_to_chan_u16(chan->primary_mhz) : 0;
  const uint32_t kind = wlan_get_chan_bw_kind(chan);
  for (const OpClass* row = kOpClasses; row->opclass; ++row) {
    if (kind != WLAN_BW_KIND_ANY && row->kind != kind) continue;
    for (uint32_t i = 0; i < sizeof row->chans && row->chans[i]; ++i)
      if (row->chans[i] == ch) return row->opclass;
  }
  return 0;
}

// ---- element parsers -------------------------------------------------------------------

#define FRMPARSE_NULL_CHECK(ie_, what_)                                 \
  do {                                                                  \
    if (!(ie_)) {                                                       \
      WLAN_MSG(MSG_LEGACY_ERROR, "frmparse: " what_ ": null element"); \
      return WLAN_FRMPARSE_ERR_NULL;                                    \
    }                                                                   \
  } while (0)

uint32_t wlan_frmparse_ht_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ht_cap* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "HT capabilities");
  if (uint32_t st = check_len(ie, avail, 26, 255, "HT capabilities")) return st;
  const uint8_t* b = ie + 2;
  out->cap_info = le16(b);
  out->ampdu_params = b[2];
  memcpy(out->mcs_set, b + 3, 16);
  out->ext_cap = le16(b + 19);
  out->txbf_cap = le32(b + 21);
  out->asel_cap = b[25];
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_ht_op_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ht_op* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "HT operation");
  if (uint32_t st = check_len(ie, avail, 22, 255, "HT operation")) return st;
  const uint8_t* b = ie + 2;
  out->primary_chan = b[0];
  memcpy(out->info, b + 1, 5);
  memcpy(out->basic_mcs, b + 6, 16);
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_vht_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_vht_cap* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "VHT capabilities");
  if (uint32_t st = check_len(ie, avail, 12, 255, "VHT capabilities")) return st;
  const uint8_t* b = ie + 2;
  out->cap_info = le32(b);
  out->rx_mcs_map = le16(b + 4);
  out->rx_highest = le16(b + 6);
  out->tx_mcs_map = le16(b + 8);
  out->tx_highest = le16(b + 10);
  // Parsed, but not present when either map says no stream at all.
  out->present = out->rx_mcs_map != 0xffff && out->tx_mcs_map != 0xffff;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_vht_op_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_vht_op* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "VHT operation");
  if (uint32_t st = check_len(ie, avail, 5, 255, "VHT operation")) return st;
  const uint8_t* b = ie + 2;
  out->width = b[0];
  out->seg0 = b[1];
  out->seg1 = b[2];
  out->basic_mcs = le16(b + 3);
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_rates_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rates* out) {
  out->count = 0;
  out->cck = 0;
  FRMPARSE_NULL_CHECK(ie, "rates");
  if (uint32_t st = check_len(ie, avail, 0, 8, "rates")) return st;
  uint32_t st = WLAN_FRMPARSE_OK;
  for (uint32_t i = 0; i < ie[1]; ++i) {
    const uint8_t r = ie[2 + i];
    bool cck = false;
    if (!rate_known(r, &cck)) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: rates: 0x%02x not recognised", r);
      st |= WLAN_FRMPARSE_BAD_RATE;
      continue;
    }
    if (cck) out->cck = 1;
    out->rates[out->count++] = r;
  }
  if (out->count == 0) st |= WLAN_FRMPARSE_NO_RATE;
  return st;
}

uint32_t wlan_frmparse_ext_rates_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rates* out) {
  out->ext_count = 0;
  FRMPARSE_NULL_CHECK(ie, "extended rates");
  if (uint32_t st = check_len(ie, avail, 0, 255, "extended rates")) return st;
  uint32_t st = WLAN_FRMPARSE_OK;
  for (uint32_t i = 0; i < ie[1]; ++i) {
    const uint8_t r = ie[2 + i];
    bool cck = false;
    if (!rate_known(r, &cck)) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: extended rates: 0x%02x not recognised", r);
      st |= WLAN_FRMPARSE_BAD_RATE;
      continue;
    }
    if (out->ext_count == sizeof out->ext_rates) {
      WLAN_MSG(MSG_LEGACY_LOW, "frmparse: extended rates: more than %u", (uint32_t)sizeof out->ext_rates);
      st |= WLAN_FRMPARSE_EXT_RATES_MAX;
      break;
    }
    out->ext_rates[out->ext_count++] = r;
  }
  return st;
}

uint32_t wlan_frmparse_ssid_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ssid* out) {
  memset(out, 0, sizeof *out);
  FRMPARSE_NULL_CHECK(ie, "SSID");
  if (uint32_t st = check_len(ie, avail, 0, 32, "SSID")) return st;
  out->len = ie[1];
  memcpy(out->ssid, ie + 2, out->len);
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_bss_load_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_bss_load* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "BSS load");
  if (avail >= 2 && ie[1] != 5) {
    WLAN_MSG(MSG_LEGACY_LOW, "frmparse: BSS load: length %u, not 5", ie[1]);
    return WLAN_FRMPARSE_BAD_FIXED_LEN;
  }
  if (uint32_t st = check_len(ie, avail, 5, 5, "BSS load")) return st;
  const uint8_t* b = ie + 2;
  out->sta_count = le16(b);
  out->chan_util = b[2];
  out->avail_adm_cap = le16(b + 3);
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_ds_param_ie(const uint8_t* ie, uint32_t avail, uint8_t* chan) {
  FRMPARSE_NULL_CHECK(ie, "DS parameters");
  if (uint32_t st = check_len(ie, avail, 1, 1, "DS parameters")) return st;
  *chan = ie[2];
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_qos_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "QoS capability");
  if (uint32_t st = check_len(ie, avail, 1, 1, "QoS capability")) return st;
  out->value = ie[2];
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_edca_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* qos_info,
                               wlan_frmparse_edca* out) {
  qos_info->present = 0;
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "EDCA parameters");
  if (uint32_t st = check_len(ie, avail, 18, 255, "EDCA parameters")) return st;
  // QoS information, a reserved byte, then the four access-category records.
  qos_info->value = ie[2];
  qos_info->present = 1;
  memcpy(out->ac_params, ie + 4, sizeof out->ac_params);
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_one_byte_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_one_byte* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "one-byte element");
  if (uint32_t st = check_len(ie, avail, 1, 255, "one-byte element")) return st;
  out->value = ie[2];
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_mde_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_mde* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "mobility domain");
  if (uint32_t st = check_len(ie, avail, 3, 255, "mobility domain")) return st;
  out->mdid = le16(ie + 2);
  out->ft_cap = ie[4];
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_rsnxe_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_rsnxe* out) {
  out->len = 0;
  FRMPARSE_NULL_CHECK(ie, "RSN extension");
  if (uint32_t st = check_len(ie, avail, 0, 16, "RSN extension")) return st;
  out->len = ie[1];
  memcpy(out->bytes, ie + 2, out->len);
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_ext_cap_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_ext_cap* out) {
  out->present = 0;
  FRMPARSE_NULL_CHECK(ie, "extended capabilities");
  if (uint32_t st = check_len(ie, avail, 1, 12, "extended capabilities")) return st;
  out->len = ie[1];
  memcpy(out->bytes, ie + 2, out->len);
  out->present = 1;
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_timeout_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_timeout* out) {
  FRMPARSE_NULL_CHECK(ie, "timeout interval");
  if (uint32_t st = check_len(ie, avail, 5, 255, "timeout interval")) return st;
  out->type = ie[2];
  out->value = le32(ie + 3);
  out->rx_time_ms = cmnos_get_time_ms();
  return WLAN_FRMPARSE_OK;
}

uint32_t wlan_frmparse_tspec_ie(const uint8_t* ie, uint32_t avail, wlan_frmparse_tspec* out) {
  // The WMM form: 00 50 F2, type 2 (WMM), subtype 2 (TSPEC), a version byte.
  static const uint8_t kWmmTspec[5] = {0x00, 0x50, 0xf2, 0x02, 0x02};
  constexpr uint32_t kBody = 55, kWmmHdr = 6;
  out->valid = 0;
  FRMPARSE_NULL_CHECK(ie, "TSPEC");
  const bool wmm = ie[0] == WLAN_EID_VENDOR;
  if (uint32_t st = check_len(ie, avail, wmm ? kWmmHdr + kBody : kBody, 255, "TSPEC")) return st;
  if (wmm && memcmp(ie + 2, kWmmTspec, sizeof kWmmTspec) != 0) {
    WLAN_PRINTF(MSG_LEGACY_LOW, "frmparse: TSPEC: vendor element %02x %02x %02x type %u subtype %u is not WMM TSPEC",
                ie[2], ie[3], ie[4], ie[5], ie[6]);
    return WLAN_FRMPARSE_BAD_OUI;
  }
  const uint8_t* b = ie + 2 + (wmm ? kWmmHdr : 0);
  memcpy(out->ts_info, b, 3);
  out->nominal_msdu_size = le16(b + 3);
  out->max_msdu_size = le16(b + 5);
  uint32_t* const words[] = {&out->min_service_interval, &out->max_service_interval, &out->inactivity_interval,
                             &out->suspension_interval,  &out->service_start_time,   &out->min_data_rate,
                             &out->mean_data_rate,       &out->peak_data_rate,       &out->burst_size,
                             &out->delay_bound,          &out->min_phy_rate};
  for (uint32_t i = 0; i < sizeof words / sizeof words[0]; ++i) *words[i] = le32(b + 7 + 4 * i);
  out->surplus_bw_allowance = le16(b + 51);
  out->medium_time = le16(b + 53);
  out->valid = 1;
  return WLAN_FRMPARSE_OK;
}

const uint8_t* wlan_frmparse_find_attr(const uint8_t* attrs, uint32_t len, uint32_t id) {
  if (!attrs) return nullptr;
  for (uint32_t at = 0; len - at >= 2;) {
    const uint32_t alen = attrs[at + 1];
    if (2 + alen > len - at) return nullptr;  // the attribute does not fit
    if (attrs[at] == id) return attrs + at;
    at += 2 + alen;
  }
  return nullptr;
}

const uint8_t* wlan_frmparse_find_oce_attr(const uint8_t* body, uint32_t len, uint32_t id, uint8_t* flag) {
  static const uint8_t kOui[4] = {0x50, 0x6f, 0x9a, 0x16};
  if (!body || len <= 5 || memcmp(body, kOui, sizeof kOui) != 0) return nullptr;
  const uint8_t* a = wlan_frmparse_find_attr(body + 4, len - 4, id);
  if (a && flag) *flag = a[1] >= 1 ? (uint8_t)((a[2] >> 4) & 1) : 0;
  return a;
}

// ---- queries --------------------------------------------------------------------------

uint32_t wlan_frmparse_get_rx_nss(const wlan_frmparse_ht_cap* ht, const wlan_frmparse_vht_cap* vht) {
  uint32_t nss = 1;
  if (vht && vht->present) nss = map_nss(vht->rx_mcs_map);
  if (ht && ht->present) {
    const uint32_t h = ht_rx_nss(ht);
    if (h > nss) nss = h;
  }
  return nss;
}

uint32_t wlan_frmparse_get_tx_nss(const wlan_frmparse_ht_cap* ht, const wlan_frmparse_vht_cap* vht) {
  uint32_t nss = wlan_frmparse_get_rx_nss(ht, vht);
  // Tx MCS set defined and unequal to the receive set: its maximum stream
  // count (bits 2-3, plus one).
  if (ht && ht->present && (ht->mcs_set[12] & 0x3) == 0x3) nss = ((ht->mcs_set[12] >> 2) & 3) + 1;
  if (vht && vht->present) {
    const uint32_t v = map_nss(vht->tx_mcs_map);
    if (v > nss) nss = v;
  }
  return nss;
}

uint32_t wlan_frmparse_get_chan_info(uint32_t caps, const wlan_frmparse_ht_op* ht_op,
                                     const wlan_frmparse_vht_op* vht_op, wlan_frmparse_chan_desc* desc, uint32_t write) {
  const uint32_t primary = desc->primary_mhz;
  const bool five = primary > 4900;
  const bool vht = caps & WLAN_CHAN_INFO_VHT, ht = caps & WLAN_CHAN_INFO_HT;
  uint32_t mode;
  uint32_t centre = primary, centre2 = 0;
  if (write) desc->centre2_mhz = 0;
  if (vht && vht_op && vht_op->present && vht_op->width != 0) {
    const uint32_t s0 = vht_op->seg0, s1 = vht_op->seg1;
    if (vht_op->width == 1) {
      if (s0 == 0) {
        mode = five ? WLAN_PHY_VHT20_5G : WLAN_PHY_VHT20_2G;
      } else if (s1 == 0) {
        mode = five ? WLAN_PHY_VHT80_5G : WLAN_PHY_VHT80_2G;
      } else {
        const uint32_t diff = s1 > s0 ? s1 - s0 : s0 - s1;
        mode = diff == 8 ? WLAN_PHY_VHT160 : diff > 16 ? WLAN_PHY_VHT80_80 : WLAN_PHY_VHT80_5G;
      }
    } else if (vht_op->width == 2) {
      mode = WLAN_PHY_VHT160;
    } else if (vht_op->width == 3) {
      mode = WLAN_PHY_VHT80_80;
    } else {
      mode = WLAN_PHY_UNKNOWN;
    }
    centre = s0 ? (uint32_t)wlan_chan_to_freq((int32_t)s0) : primary;
    if ((mode == WLAN_PHY_VHT80_80 || mode == WLAN_PHY_VHT160) && s1) centre2 = (uint32_t)wlan_chan_to_freq((int32_t)s1);
  } else if (!vht && !ht) {
    if (five)
      mode = WLAN_PHY_11A;
    else if (!(caps & WLAN_CHAN_INFO_LEGACY1))
      mode = WLAN_PHY_11B;
    else
      mode = (caps & WLAN_CHAN_INFO_LEGACY2) ? WLAN_PHY_11G : WLAN_PHY_11G_ONLY;
  } else if (ht_op && ht_op->present && (ht_op->info[0] & 0x04)) {
    // 40 MHz by the STA Channel Width bit; the secondary channel's offset.
    const uint32_t offset = ht_op->info[0] & 0x3;
    if (offset == 2) {
      mode = WLAN_PHY_UNKNOWN;
    } else {
      mode = five ? (vht ? WLAN_PHY_VHT40_5G : WLAN_PHY_HT40_5G) : (vht ? WLAN_PHY_VHT40_2G : WLAN_PHY_HT40_2G);
      centre = offset == 1 ? primary + 10 : offset == 3 ? primary - 10 : primary;
    }
  } else {
    mode = five ? (vht ? WLAN_PHY_VHT20_5G : WLAN_PHY_HT20_5G) : (vht ? WLAN_PHY_VHT20_2G : WLAN_PHY_HT20_2G);
  }
  if (write) {
    desc->centre_mhz = (uint16_t)centre;
    if (centre2) desc->centre2_mhz = (uint16_t)centre2;
    desc->phy_mode = mode;
  }
  return mode;
}

// ---- the vdev's own capabilities ---------------------------------------------------

void wlan_frmparse_get_self_caps(const wlan_vdev* vdev, uint32_t band, void* out, uint32_t mode) {
  if (!vdev || !out || band > 1 || mode > WLAN_FRMPARSE_SELF_VHT) return;
  const wlan_vdev_ies& ies = vdev->ies;
  const bool ht = mode == WLAN_FRMPARSE_SELF_HT;
  const uint8_t len = ht ? ies.len45[band] : ies.len191[band];
  const uint8_t* body = ht ? ies.e45[band] : ies.e191[band];
  union {
    wlan_frmparse_ht_cap ht;
    wlan_frmparse_vht_cap vht;
  } parsed;
  memset(&parsed, 0, sizeof parsed);
  if (len) {
    // A stored length past its slot is the vdev's fault, not a capability.
    if (len > WLAN_IE_CAP_HT) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "frmparse: own %s capabilities of band %u: stored length %u past %u",
                  ht ? "HT" : "VHT", band, len, (uint32_t)WLAN_IE_CAP_HT);
      return;
    }
    uint8_t ie[2 + WLAN_IE_CAP_HT];
    ie[0] = (uint8_t)(ht ? WLAN_EID_HT_CAP : WLAN_EID_VHT_CAP);
    ie[1] = len;
    memcpy(ie + 2, body, len);
    const uint32_t st = ht ? wlan_frmparse_ht_cap_ie(ie, 2u + len, &parsed.ht)
                           : wlan_frmparse_vht_cap_ie(ie, 2u + len, &parsed.vht);
    if (st != WLAN_FRMPARSE_OK) return;
  }
  if (ht) memcpy(out, &parsed.ht, sizeof parsed.ht);
  else memcpy(out, &parsed.vht, sizeof parsed.vht);
}

void wlan_frmparse_get_ht_caps(const wlan_vdev* vdev, uint32_t band, wlan_frmparse_ht_cap* out) {
  wlan_frmparse_get_self_caps(vdev, band, out, WLAN_FRMPARSE_SELF_HT);
}

void wlan_frmparse_get_vht_caps(const wlan_vdev* vdev, uint32_t band, wlan_frmparse_vht_cap* out) {
  wlan_frmparse_get_self_caps(vdev, band, out, WLAN_FRMPARSE_SELF_VHT);
}
