// Roam candidate scoring: the terms that read the candidate's elements
// beyond RSSI and load, the preferred-channel-list group of a channel, the
// measured channel load and the estimated throughput.
//
// The estimated throughput (ETP, Mbps) of a candidate follows from what the
// AP's beacon or probe response offers and what this station supports: the
// PHY (VHT, HT or legacy), the channel width, the streams both sides have,
// the highest MCS both support and the SNR the RSSI allows give a data
// rate; the air time left to us (the ESP element's own figure, else the
// QBSS load, else the load measured on the channel), the A-MPDU and A-MSDU
// limits and the PPDU duration turn it into what one PPDU carries. An OCE
// AP's downlink capacity caps the result. All arithmetic is integer.
//
// The measured channel load keeps, per channel, the loads that the current
// AP's channel reported in the frames roaming heard (QBSS load or ESP,
// percent) and their count; a channel's load is their average, 50 while
// nothing was heard on it. Everything here runs on "WLAN RT".
#include <string.h>

#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  PCL_GROUPS = 5,
  PCL_TOP_GROUP = 4,
  PCL_FIRST_SCORED = 2,
  LOAD_DEFAULT = 50,
  LOAD_HALVE_AT = 0x8000,       // counts are halved here: the average follows newer frames
  // This station: two receive streams, VHT MCS 0-9, 7935-byte A-MSDUs.
  STA_NSS = 2,
  STA_VHT_MCS = 9,
  // ETP.
  ETP_PPDU_MAX_US = 5000,
  ETP_BA_WINDOW = 32,
  ETP_AMSDU_LARGE = 7935, ETP_AMSDU_SMALL = 3839, ETP_MSDU_LEGACY = 1500,
  ETP_MPDU_OVERHEAD_BITS = 208,
  ETP_MPDU_OVERHEAD_BYTES = 26,
  ETP_SYMBOL_US = 4,
  ETP_ATF_FULL = 255,
  ETP_SNR_PER_DB = 334,         // log2(SNR) x 1000 per dB
  ETP_RATE_MIN_KBPS = 1000,
  HT_CAP_AMSDU_LARGE = 1u << 11,
};
// N tones by width (20, 40, 80, 160, 80+80 MHz).
constexpr uint32_t kVhtTones[5] = {52, 108, 234, 468, 234 * 2};
constexpr uint32_t kHtTones[2] = {52, 108};
constexpr uint32_t kLegacyTones = 48;
// Minimum MPDU start spacing by code, in quarters of a microsecond.
constexpr uint32_t kSpacingQuarterUs[8] = {4, 1, 2, 4, 8, 16, 32, 64};

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t div_up(uint64_t a, uint64_t b) { return b ? (uint32_t)((a + b - 1) / b) : 0; }
}  // namespace

uint32_t wlan_roam_pcl_chan_group(uint32_t mhz) {
  for (uint32_t g = 0; g < PCL_GROUPS; ++g)
    if (wlan_scan_pcl_is_chan_in_group(nullptr, mhz, g)) return g;
  return WLAN_ROAM_PCL_NO_GROUP;
}

uint32_t wlan_roam_pcl_score(const wlan_roam_vdev* r, uint32_t mhz) {
  const uint32_t g = wlan_roam_pcl_chan_group(mhz);
  if (g == WLAN_ROAM_PCL_NO_GROUP || g < PCL_FIRST_SCORED) return 0;
  const int32_t w = (int8_t)(uint8_t)r->score_params[WLAN_ROAM_SP_W_PCL];
  const int32_t s = w * (int32_t)(100 - 10 * (PCL_TOP_GROUP - g));
  return s < 0 ? 0 : (uint32_t)s;
}

void wlan_roam_chan_load_add(wlan_roam_vdev* r, uint32_t mhz, uint32_t pcnt) {
  if (!r || !mhz || pcnt > 100) return;
  auto* slot = &r->chan_load[0];
  for (auto& e : r->chan_load) {
    if (e.mhz == mhz) {
      slot = &e;
      break;
    }
    // Else the emptiest entry makes room for the channel.
    if (e.total < slot->total) slot = &e;
  }
  if (slot->mhz != mhz) {
    slot->mhz = (uint16_t)mhz;
    slot->busy = slot->total = 0;
  }
  if (slot->total >= LOAD_HALVE_AT) {
    slot->busy /= 2;
    slot->total /= 2;
  }
  slot->busy += pcnt;
  slot->total += 1;
}

uint32_t wlan_roam_chan_load(const wlan_roam_vdev* r, uint32_t mhz) {
  if (!r) return LOAD_DEFAULT;
  for (const auto& e : r->chan_load)
    if (e.mhz == mhz && e.mhz && e.total) return e.busy / e.total;
  return LOAD_DEFAULT;
}

uint32_t wlan_roam_cand_width(const wlan_roam_cnd_rec* rec) {
  if (rec->vht_cap && rec->vht_op && rec->vht_op[1] >= 1) {
    const uint8_t w = rec->vht_op[2];
    if (w == 1) return WLAN_ROAM_CW_80;
    if (w == 2) return WLAN_ROAM_CW_160;
    if (w == 3) return WLAN_ROAM_CW_80P80;
  }
  // HT: a secondary channel offset in the operation and 40 MHz in the capabilities.
  if (rec->ht_cap && rec->ht_op && rec->ht_op[1] >= 2 && (rec->ht_op[3] & 0x3) && rec->ht_cap[1] >= 2 &&
      (le16(rec->ht_cap + 2) & 0x2))
    return WLAN_ROAM_CW_40;
  return WLAN_ROAM_CW_20;
}

uint32_t wlan_roam_cand_nss(const wlan_roam_cnd_rec* rec) {
  uint32_t n = 1;
  if (rec->ht_cap && rec->ht_cap[1] >= 7)
    for (uint32_t i = 0; i < 4; ++i)
      if (rec->ht_cap[2 + 3 + i]) n = i + 1;
  if (rec->vht_cap && rec->vht_cap[1] >= 12) {
    const uint16_t map = le16(rec->vht_cap + 2 + 8);
    for (uint32_t i = 0; i < 4; ++i)
      if (((map >> (2 * i)) & 3) != 3 && i + 1 > n) n = i + 1;
  }
  return n;
}

uint32_t wlan_roam_etp_compute(const wlan_roam_etp_in* in) {
  if (!in || in->nss == 0) return 0;
  uint32_t tones, hdr_us;
  if (in->phy == WLAN_ROAM_ETP_VHT) {
    tones = kVhtTones[in->width <= WLAN_ROAM_CW_80P80 ? in->width : WLAN_ROAM_CW_20];
    hdr_us = 36 + 4 * in->nss;
  } else if (in->phy == WLAN_ROAM_ETP_HT) {
    tones = kHtTones[in->width == WLAN_ROAM_CW_40 ? 1 : 0];
    hdr_us = 32 + 4 * in->nss;
  } else {
    tones = kLegacyTones;
    hdr_us = 20;
  }
  const uint32_t bits_sc = in->mcs >= 9 ? 6667 : in->mcs == 8 ? 6000 : 5000;
  const uint32_t snr = in->rssi * ETP_SNR_PER_DB;
  const uint64_t rate_kbps = (uint64_t)(bits_sc < snr ? bits_sc : snr) * tones * in->nss / 4;
  if (rate_kbps < ETP_RATE_MIN_KBPS) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_roam_calculate_etp: rate %d kbps, no throughput", (uint32_t)rate_kbps);
    return 0;
  }
  const uint32_t ppdu_max = in->ppdu_max_us ? in->ppdu_max_us : ETP_PPDU_MAX_US;
  const uint32_t window = in->ba_window ? in->ba_window : ETP_BA_WINDOW;
  const bool legacy = in->phy == WLAN_ROAM_ETP_LEGACY;
  const uint32_t amsdu = legacy ? ETP_MSDU_LEGACY : in->amsdu_large ? ETP_AMSDU_LARGE : ETP_AMSDU_SMALL;
  uint32_t mpdus = 1;
  if (!legacy && ppdu_max > hdr_us) {
    const uint64_t payload_us = ppdu_max - hdr_us;
    const uint64_t by_spacing = payload_us * 4 / kSpacingQuarterUs[in->spacing_code & 7];
    const uint64_t by_rate = div_up(payload_us * rate_kbps, 1000ull * (amsdu * 8 + ETP_MPDU_OVERHEAD_BITS));
    uint64_t m = by_spacing < by_rate ? by_spacing : by_rate;
    if (m < 1) m = 1;
    mpdus = (uint32_t)(m < window ? m : window);
  }
  const uint64_t sym_bits = (rate_kbps / 250) & ~3ull;
  if (!sym_bits) return 0;
  const uint32_t ppdu_us =
      hdr_us + ETP_SYMBOL_US * div_up((uint64_t)(amsdu + ETP_MPDU_OVERHEAD_BYTES) * 8 * mpdus, sym_bits);
  const uint32_t atf = in->atf > ETP_ATF_FULL ? ETP_ATF_FULL : in->atf;
  uint32_t etp = div_up((uint64_t)mpdus * 8 * amsdu, ppdu_us) * atf / ETP_ATF_FULL;
  WLAN_PRINTF(MSG_LEGACY_LOW, "wlan_roam_calculate_etp: rate %d kbps mpdus %d ppdu %d us atf %d etp %d", (uint32_t)rate_kbps,
           mpdus, ppdu_us, atf, etp);
  if (in->oce_code >= 0) {
    const uint32_t cap = (100u << (in->oce_code & 0xf)) / 1024;
    if (etp > cap) etp = cap;
    WLAN_MSG(MSG_LEGACY_LOW, "ESTM SCORE = %d", etp);
  }
  return etp;
}

uint32_t wlan_roam_calculate_etp(const wlan_roam_vdev* r, const wlan_roam_cnd_rec* rec, int32_t oce_code) {
  if (!r || !rec) return 0;
  wlan_roam_etp_in in{};
  in.rssi = rec->rssi;
  in.oce_code = oce_code;
  const uint32_t ap_nss = wlan_roam_cand_nss(rec);
  if (rec->vht_cap && rec->vht_cap[1] >= 12) {
    in.phy = WLAN_ROAM_ETP_VHT;
    // The AP's highest transmit MCS of one stream (0: 0-7, 1: 0-8, 2: 0-9).
    const uint32_t m = le16(rec->vht_cap + 2 + 8) & 3;
    const uint32_t ap_mcs = m == 2 ? 9 : m == 1 ? 8 : 7;
    in.mcs = ap_mcs < STA_VHT_MCS ? ap_mcs : STA_VHT_MCS;
  } else if (rec->ht_cap) {
    in.phy = WLAN_ROAM_ETP_HT;
    in.mcs = 7;
  } else {
    in.phy = WLAN_ROAM_ETP_LEGACY;
    in.mcs = 7;
  }
  in.width = in.phy == WLAN_ROAM_ETP_LEGACY ? WLAN_ROAM_CW_20 : wlan_roam_cand_width(rec);
  in.nss = in.phy == WLAN_ROAM_ETP_LEGACY ? 1 : ap_nss < STA_NSS ? ap_nss : STA_NSS;
  if (rec->ht_cap && rec->ht_cap[1] >= 3) {
    in.amsdu_large = (le16(rec->ht_cap + 2) & HT_CAP_AMSDU_LARGE) ? 1 : 0;
    in.spacing_code = (rec->ht_cap[4] >> 2) & 7;
  }
  // The air time left to us: the ESP element's own figure (with its PPDU
  // duration and window), else the QBSS load, else the measured load.
  uint32_t esp_status = 1;
  uint32_t esp[3] = {};
  uint32_t esp_pcnt = 0;
  if (rec->esp && rec->esp[1] >= 1) esp_pcnt = wlan_roam_parse_esp(rec->esp + 3, rec->esp[1] - 1u, &esp_status, esp);
  if (rec->esp && esp_status == 0) {
    in.atf = esp[0] ? esp[0] : esp_pcnt * ETP_ATF_FULL / 100;
    in.ppdu_max_us = esp[1];
    in.ba_window = esp[2];
  } else if (rec->qbss && rec->qbss[1] >= 5) {
    in.atf = ETP_ATF_FULL - rec->qbss[2 + 2];
  } else {
    in.atf = ETP_ATF_FULL - wlan_roam_chan_load(r, rec->freq) * ETP_ATF_FULL / 100;
  }
  return wlan_roam_etp_compute(&in);
}

void wlan_roam_score_params_set(wlan_roam_vdev* r, const uint32_t* words, uint32_t count) {
  if (!r || !words) return;
  for (uint32_t i = 0; i < WLAN_ROAM_SCORE_WORDS; ++i) r->score_params[i] = i < count ? words[i] : 0;
  // More than 15 QBSS/ESP or OCE WAN slots are 15.
  static constexpr uint32_t kSlotWords[2] = {WLAN_ROAM_SP_CONG_SLOTS, WLAN_ROAM_SP_OCE_SLOTS};
  for (const uint32_t w : kSlotWords)
    if (r->score_params[w] > WLAN_ROAM_SLOTS_MAX) r->score_params[w] = WLAN_ROAM_SLOTS_MAX;
  // The device-wide algorithm override (below 255) takes precedence.
  if (g_wlan_roam_ut.score_algo < WLAN_ROAM_ALGO_HOST) r->score_params[WLAN_ROAM_SP_ALGO] = g_wlan_roam_ut.score_algo;
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %d score parameter word 0x%x algorithm %d", wlan_roam_vdev_id_of(r),
           r->score_params[WLAN_ROAM_SP_PARAM], r->score_params[WLAN_ROAM_SP_ALGO]);
}
