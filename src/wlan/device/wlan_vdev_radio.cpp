// The vdev's radio and traffic configuration from the host: WMM
// parameters, admission-controlled streams, aggregation sizes, the
// per-category aggregation limits and the off-channel limit. The command
// layer (wlan_vdev_cmd.cpp) has already checked that the vdev is allocated;
// each handler here checks what else it needs (the lower-MAC vdev, a BSS
// peer) and bounds the host's indexes before it uses them.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_soc_dp.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_wmm.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
constexpr uint32_t ACS = 4;
constexpr uint32_t AMPDU_MAX = 64, AMSDU_MAX = 3;
constexpr uint32_t ALL_ACS = 255;
// Host category -> the lower MAC's order of its per-category tables.
constexpr uint8_t ac_remap[ACS] = {3, 2, 0, 1};

// Aggregation-size flag bits.
enum : uint32_t {
  AGGR_AC_MASK = 3, AGGR_AMSDU = 1u << 2, AGGR_NO_TX = 1u << 3, AGGR_BIT4 = 1u << 4, AGGR_AC_VALID = 1u << 5,
};

constexpr uint32_t TAG_MAC_ADDR_EVENT = 0x26a;
constexpr uint32_t MAC_ADDR_EVENT_ID = 0x5008;
constexpr uint32_t MAC_ADDR_EVENT_LEN = 12;
constexpr int RAND_MAC_NOT_FOUND = 7;
// Lower-MAC feature bits with values of their own, and the filter bit.
enum : uint32_t { FEAT_FILTER = 1u << 0, FEAT_AB = 1u << 2, FEAT_C = 1u << 3 };
constexpr uint32_t FILTER_VALUE = 4, FILTER_FIELD = 2, FILTER_LIST = 0, FILTER_KIND = 4;

uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// An admission-controlled stream may be set for the video and voice
// categories of an up vdev with a BSS peer.
bool wmmac_allowed(const wlan_vdev* v, uint32_t ac) {
  return (v->state_flags & WLAN_VDEV_ST_UP) && v->bss_peer && v->wal && (ac == 2 || ac == 3);
}
// The lower-MAC peer of the vdev's BSS peer (null: none).
wal_peer* bss_wal_peer(const wlan_vdev* v) { return v->bss_peer ? static_cast<wlan_peer*>(v->bss_peer)->wal : nullptr; }

// Combines the enabled records: the flags ORed, the smallest non-zero
// maximum and the largest rest time.
void offchan_combine(wlan_vdev* v) {
  wlan_vdev_offchan_limit c = {0, 0, 0};
  for (uint32_t i = 0; i < 2; ++i) {
    const wlan_vdev_offchan_limit& r = v->offchan[i];
    WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u off-channel record %u: flags %x max %u rest %u", v->id, i, r.flags,
             r.max_time, r.rest_time);
    if (!(r.flags & 1)) continue;
    c.flags |= r.flags;
    if (r.max_time && (!c.max_time || r.max_time < c.max_time)) c.max_time = r.max_time;
    if (r.rest_time > c.rest_time) c.rest_time = r.rest_time;
  }
  v->offchan_combined = c;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u off-channel limit: flags %x max %u rest %u", v->id, c.flags, c.max_time,
           c.rest_time);
}
// The MAC whose band holds `mhz` (MAC 0 when none does).
wlan_pdev* pdev_for_freq(wlan_dev* d, uint32_t mhz) {
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    wlan_pdev* p = d->pdev[m];
    if (p && (int32_t)mhz >= p->freq_lo && (int32_t)mhz <= p->freq_hi) return p;
  }
  return d->pdev[0];
}

int rand_mac_change(wlan_pdev* p, wal_vdev* wv, const uint8_t mac[6], bool add) {
  wal_pm_request(p->wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_vdev_set_restore_mac_addr", __LINE__, 1);
  const int rc = add ? wal_pdev_add_random_mac_addr(p->wal, mac, wv) : wal_pdev_del_random_mac_addr(p->wal, mac, wv);
  wal_pm_request(p->wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wlan_vdev_set_restore_mac_addr", __LINE__, 1);
  return rc;
}
}  // namespace

// 0x500d: four categories of seven words each from word 2 (the descriptor
// pads a short command with zeros).
void wlan_vdev_dispatch_wmm_params_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx || !v->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: WMM parameters without a lower-MAC vdev", v->id);
    return;
  }
  wal_vdev_cfg* cfg = wal_vdev_cfg_of(v->wal);
  for (uint32_t ac = 0; ac < ACS; ++ac) {
    const uint32_t w = WMI_VDEV_WMM_PARAMS_W_AC0 + ac * WMI_VDEV_WMM_AC_WORDS;
    const uint32_t cwmin = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_CWMIN),
                   cwmax = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_CWMAX);
    const uint32_t aifs = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_AIFS),
                   txop = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_TXOP);
    const uint32_t acm = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_ACM),
                   noack = wmitlv_word(fx, w + WMI_VDEV_WMM_AC_W_NO_ACK);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u WMM ac %u: cwmin %u cwmax %u aifs %u txop %u acm %u noack %u", v->id, ac,
             cwmin, cwmax, aifs, txop, acm, noack);
    const wal_wmm_ac_params p = {cwmin, cwmax, aifs, txop, acm, noack};
    wal_tx_send_update_wmm_params(v->wal, ac, &p);
    v->flags2 |= WLAN_VDEV_F2_HOST_WMM;
    const uint32_t copy[6] = {cwmin, cwmax, aifs, txop, acm, noack};
    memcpy(v->wmm_ac[ac], copy, sizeof copy);
    if (ac >= 2 && cfg) cfg->acm[ac] = (uint8_t)acm;
  }
}

// 0x500b: word 2 the category, words 3 and 4 its stream values.
void wlan_vdev_dispatch_wmmac_addts_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const uint32_t ac = wmitlv_word(fx, WMI_VDEV_WMMAC_W_AC), a = wmitlv_word(fx, WMI_VDEV_WMMAC_ADDTS_W_VALUE_A),
                 b = wmitlv_word(fx, WMI_VDEV_WMMAC_ADDTS_W_VALUE_B);
  if (!wmmac_allowed(v, ac)) return;
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u ADDTS ac %u: %u %u", v->id, ac, a, b);
  wal_wmmac_update(bss_wal_peer(v), ac, a, b);
}

// 0x500c: word 2 the category whose stream goes.
void wlan_vdev_dispatch_wmmac_delts_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const uint32_t ac = wmitlv_word(fx, WMI_VDEV_WMMAC_W_AC);
  if (!wmmac_allowed(v, ac)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u DELTS ac %u", v->id, ac);
  wal_peer* wp = bss_wal_peer(v);
  if (!wal_wmmac_get_ac_entry(wp, ac)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: admission-control record of ac %u removed", v->id, ac);
  wal_wmmac_update(wp, ac, 0, WAL_WMMAC_ACTION_RELEASE);
}

// 0x5019: words 2 transmit size, 3 receive size, 4 flags.
void wlan_vdev_dispatch_custom_aggr_size_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wal_vdev_cfg* cfg = v->wal ? wal_vdev_cfg_of(v->wal) : nullptr;
  if (!fx || !cfg) return;
  const uint32_t tx = wmitlv_word(fx, WMI_VDEV_AGGR_SIZE_W_TX), rx = wmitlv_word(fx, WMI_VDEV_AGGR_SIZE_W_RX);
  const uint32_t flags = wmitlv_word(fx, WMI_VDEV_AGGR_SIZE_W_FLAGS);
  const bool amsdu = (flags & AGGR_AMSDU) != 0;
  const bool one_ac = (flags & AGGR_AC_VALID) != 0;
  const uint32_t ac = flags & AGGR_AC_MASK;
  if (!amsdu && !(flags & (AGGR_BIT4 | AGGR_AC_VALID))) cfg->rx_aggr_size = umin(rx ? rx : 1, AMPDU_MAX);
  if (flags & AGGR_NO_TX) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, "%s: vdev %u type %u ac %u tx %u flags %x", __func__, v->id, amsdu, ac, tx, flags);
    return;
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u aggregation type %u ac %u size %u flags %x rx %u", v->id, amsdu,
           one_ac ? ac : ALL_ACS, umin(tx, amsdu ? AMSDU_MAX : AMPDU_MAX), flags, rx);
  if (amsdu) {
    const uint8_t size = (uint8_t)(tx ? umin(tx, AMSDU_MAX) : AMSDU_MAX);
    cfg->amsdu[0] = cfg->amsdu[1] = size;
    for (uint32_t i = 0; i < ACS; ++i)
      if (!one_ac || i == ac) cfg->ac_amsdu[i] = size;
    return;
  }
  const uint8_t size = (uint8_t)(tx ? umin(tx, 0xff) : 1);
  for (uint32_t i = 0; i < ACS; ++i)
    if (!one_ac || i == ac) cfg->ac_ampdu[i] = size;
  if (!one_ac) wal_vdev_set_ampdu_limits(v->wal, tx ? size : 0);
}

// 0x5020 (stations): word 2 the category (low byte), 3 the direction, 4 the value.
void wlan_vdev_dispatch_ac_limit_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wal_vdev_cfg* cfg = v->wal ? wal_vdev_cfg_of(v->wal) : nullptr;
  if (!fx || !cfg || v->type != WLAN_VDEV_TYPE_STA) return;
  const uint32_t ac = wmitlv_word(fx, WMI_VDEV_AC_LIMIT_W_AC) & 0xff,
                 dir = wmitlv_word(fx, WMI_VDEV_AC_LIMIT_W_DIRECTION);
  const uint32_t value = wmitlv_word(fx, WMI_VDEV_AC_LIMIT_W_VALUE);
  const wal_pdev* pdev = wal_vdev_get_pdev(v->wal);
  const uint32_t one = wal_pdev_aggr_limit(pdev, 0), two = wal_pdev_aggr_limit(pdev, 1);
  WLAN_PRINTF(MSG_LEGACY_HIGH, "vdev %u ac limit: ac %u dir %u value %u (MAC limits %u %u)", v->id, ac, dir, value,
           one, two);
  // The category indexes the remapped tables: one above 3 names none.
  if (ac >= ACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u ac limit: access category %u refused", v->id, ac);
    return;
  }
  if (dir == 0) cfg->ac_limit[0][ac_remap[ac]] = umin(value, two);
  else if (dir == 1) cfg->ac_limit[1][ac_remap[ac]] = umin(value, one);
}

// 0x501f: words 2 flags (bit 0 enable), 3 maximum off-channel time, 4 rest time.
void wlan_vdev_dispatch_limit_offchan_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) return;
  wlan_dev* d = v->dev ? v->dev : g_wlan_dev;
  const uint32_t bit = 1u << v->id;
  const wlan_vdev_offchan_limit r = {wmitlv_word(fx, WMI_VDEV_LIMIT_OFFCHAN_W_FLAGS),
                                     wmitlv_word(fx, WMI_VDEV_LIMIT_OFFCHAN_W_MAX_OFFCHAN),
                                     wmitlv_word(fx, WMI_VDEV_LIMIT_OFFCHAN_W_REST_TIME)};
  if (r.flags & 1) {
    d->limit_offchan_bitmap |= bit;
    v->offchan[0] = r;
  } else if (d->limit_offchan_bitmap & bit) {
    d->limit_offchan_bitmap &= ~bit;
    v->offchan[0] = {0, 0, 0};
  }
  offchan_combine(v);
  wlan_pdev_limit_offchan_notify(d);
}

// 0x501b: word 2 the operation (non-zero set, 0 restore), words 3 and 4
// the address, word 5 the frequency. A set is answered with 0x5008.
void _wlan_vdev_set_restore_mac_addr(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_dev* d = v->dev ? v->dev : g_wlan_dev;
  if (!fx || !v->wal || !d) return;
  uint8_t mac[6];
  wlan_put_le32(mac, wmitlv_word(fx, WMI_VDEV_MAC_ADDR_W_MAC_LO));
  const uint32_t hi = wmitlv_word(fx, WMI_VDEV_MAC_ADDR_W_MAC_HI);
  mac[4] = (uint8_t)hi;
  mac[5] = (uint8_t)(hi >> 8);
  const uint32_t mhz = wmitlv_word(fx, WMI_VDEV_MAC_ADDR_W_CHAN_MHZ);
  wlan_pdev* p = pdev_for_freq(d, mhz);
  if (!p) return;
  if (wmitlv_word(fx, WMI_VDEV_MAC_ADDR_W_OPERATION)) {
    const bool added = rand_mac_change(p, v->wal, mac, true) == 0;
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, MAC_ADDR_EVENT_LEN);
    if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, MAC_ADDR_EVENT_LEN);
    if (!ev) {
      WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no event for the temporary address", v->id);
      if (added) rand_mac_change(p, v->wal, mac, false);
      return;
    }
    uint8_t* b = static_cast<uint8_t*>(wmi_event_payload(ev));
    wlan_put_le32(b, wmitlv_hdr(TAG_MAC_ADDR_EVENT, 8));
    wlan_put_le32(b + 4, v->id);
    wlan_put_le32(b + 8, added ? 1 : 0);
    wmi_event_send_or_free(ev, MAC_ADDR_EVENT_ID, MAC_ADDR_EVENT_LEN);
    return;
  }
  int rc = rand_mac_change(p, v->wal, mac, false);
  if (rc == RAND_MAC_NOT_FOUND && d->mac_count == 2) {
    wlan_pdev* other = d->pdev[p == d->pdev[0] ? 1 : 0];
    if (other) rc = rand_mac_change(other, v->wal, mac, false);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev_set_restore_mac_addr deletion status = %d freq = %d", rc, mhz);
}

// 0x501c: word 2 the operation (1 set, 0 clear), then the flag record
// {bits, value A, value B, value C}. Filter bit 0, or a missing record,
// switches the host's receive filter.
void wlan_vdev_dispatch_wal_flags_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* fl = wmitlv_struc(tlvs, 1);
  wal_vdev_cfg* cfg = v->wal ? wal_vdev_cfg_of(v->wal) : nullptr;
  if (!fx || !cfg) return;
  const uint32_t op = wmitlv_word(fx, WMI_VDEV_WAL_FLAGS_W_OPERATION);
  const uint32_t bits = fl ? wmitlv_word(fl, WMI_VDEV_WAL_FLAGS_REC_W_BITS) : 0;
  if (fl && op == 1) {
    cfg->features |= bits;
    if (bits & FEAT_AB)
      cfg->feat_a = wmitlv_word(fl, WMI_VDEV_WAL_FLAGS_REC_W_VALUE_A),
      cfg->feat_b = wmitlv_word(fl, WMI_VDEV_WAL_FLAGS_REC_W_VALUE_B);
    if (bits & FEAT_C) cfg->feat_c = wmitlv_word(fl, WMI_VDEV_WAL_FLAGS_REC_W_VALUE_C);
  } else if (fl && op == 0) {
    cfg->features &= ~bits;
    if (bits & FEAT_AB) cfg->feat_a = cfg->feat_b = cfg->feat_ab_next = 0;
    if (bits & FEAT_C) cfg->feat_c = cfg->feat_c_next = 0;
  }
  if (fl && !(bits & FEAT_FILTER)) return;
  if (op != 1) {
    cfg->filter_state = 0;
    memset(v->filter_words, 0, sizeof v->filter_words);
    return;
  }
  v->filter_words[0] = op;
  v->filter_words[1] = bits;
  (void)wal_vdev_add_packet_filter(v->id, FILTER_VALUE, FILTER_FIELD, FILTER_LIST, FILTER_KIND, 0, nullptr, 0);
  if (wal_vdev_filter_state_set(v->wal, 1) != 0) wal_vdev_filter_fallback(v->wal);
}
