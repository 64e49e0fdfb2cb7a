// The hardware-mode table's records: the 240-byte PHY records (a wire
// format: the extended service-ready event sends them unchanged) and what
// the device reads of them (bands, chain masks, the MACs of a mode), the
// hardware-mode transition record with its vdev-to-MAC entries, and the
// MACs a host pdev id names. wlan_dev_init (wlan_dev.cpp) builds the table.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/zn_wal_soc_dev_mode.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

CMNOS_ASSERT_FILE("wlan_dev");

namespace {
void put(uint8_t* r, uint32_t off, uint32_t v) { wlan_put_le32(r + off, v); }
uint32_t get(const uint8_t* r, uint32_t off) { return wlan_get_le32(r + off); }

uint32_t ht_flags(const wal_phy_cap_entry& e) {
  if (!(e.supported_modes & WLAN_PHY_SUPP_HT)) return 0;
  uint32_t f = 1u;
  if (e.feature_bits & 0x10) f |= 1u << 1;
  if (e.ht_flag2 == 1) f |= 1u << 2;
  if (e.tx_stbc) f |= 1u << 3;
  if (e.rx_stbc >= 1 && e.rx_stbc <= 3) f |= e.rx_stbc << 4;
  if (e.feature_bits & 0x20) f |= 1u << 11;
  if (e.rx_ldpc) f |= 1u << 12;
  if (e.ht_flag13) f |= 1u << 13;
  return f;
}
uint32_t vht_cap(const wal_phy_cap_entry& e) {
  if (!(e.supported_modes & WLAN_PHY_SUPP_VHT)) return 0;
  uint32_t v = e.max_mpdu_len & 0x3;
  if (e.rx_ldpc) v |= 1u << 4;
  if (e.tx_stbc) v |= 1u << 7;
  v |= (e.rx_stbc & 0x3) << 8;
  if (e.feature_bits & 0x1) v |= 1u << 11;
  if (e.feature_bits & 0x2) v |= 1u << 12;
  if (e.feature_bits & 0x4) v |= 1u << 19;
  if (e.feature_bits & 0x8) v |= 1u << 20;
  v |= (e.bfee_sts & 0x7) << 13;
  v |= (e.sounding_dims & 0x7) << 16;
  v |= (e.max_ampdu_exp & 0x7) << 23;
  if (e.rx_ant_pattern) v |= 1u << 28;
  if (e.tx_ant_pattern) v |= 1u << 29;
  return v;
}
}  // namespace

// The VHT MCS map for n streams: streams 1..n MCS 0-9 (2), the rest not
// supported (3); stream 1 always 2.
uint32_t wlan_vht_mcs_map(uint32_t n) {
  uint32_t m = 0;
  for (uint32_t s = 1; s <= 8; ++s) m |= (s <= n || s == 1 ? 2u : 3u) << (2 * (s - 1));
  return m;
}

// Fills one PHY record (wire layout) from its capability entry.
void wlan_dev_fill_phy_record(uint8_t* r, const wal_phy_cap_entry& e, uint32_t mode, uint32_t pdev_id,
                              uint32_t phy_id) {
  memset(r, 0, WLAN_PHY_RECORD_BYTES);
  put(r, WLAN_PHY_REC_MODE, mode);
  put(r, WLAN_PHY_REC_PDEV, pdev_id);
  put(r, WLAN_PHY_REC_PHY, phy_id);
  put(r, WLAN_PHY_REC_MODES, (e.supported_modes & 0x1f) | (e.mode_bits_28_31 & 0xf) << 28);
  put(r, WLAN_PHY_REC_BANDS, ((e.bands & 0x2) ? 1u : 0u) | ((e.bands & 0x1) ? 2u : 0u));
  put(r, WLAN_PHY_REC_CAP, e.cap_value);
  const bool bw_ok = e.bandwidth >= 1 && e.bandwidth <= 4;
  const uint32_t ht = ht_flags(e), vht = vht_cap(e);
  put(r, WLAN_PHY_REC_BW_2G, bw_ok ? 1 : 0);
  put(r, WLAN_PHY_REC_HT_2G, ht);
  put(r, WLAN_PHY_REC_VHT_2G, vht);
  put(r, WLAN_PHY_REC_MCS_2G, wlan_vht_mcs_map((uint32_t)__builtin_popcount(e.chainmask_2g[1])));
  put(r, WLAN_PHY_REC_CM_2G_A, e.chainmask_2g[0]);
  put(r, WLAN_PHY_REC_CM_2G_B, e.chainmask_2g[1]);
  put(r, WLAN_PHY_REC_BW_5G, bw_ok ? e.bandwidth : 0);
  put(r, WLAN_PHY_REC_HT_5G, ht);
  uint32_t vht5 = vht;
  if (e.feature_bits & 0x40) vht5 |= 1u << 5;
  if (e.feature_bits & 0x80) vht5 |= 1u << 6;
  if (e.bandwidth == 3) vht5 |= 1u << 2;
  if (e.bandwidth == 4) vht5 |= 1u << 3;
  put(r, WLAN_PHY_REC_VHT_5G, vht5);
  put(r, WLAN_PHY_REC_MCS_5G, wlan_vht_mcs_map((uint32_t)__builtin_popcount(e.chainmask_5g[1])));
  put(r, WLAN_PHY_REC_CM_5G_A, e.chainmask_5g[0]);
  put(r, WLAN_PHY_REC_CM_5G_B, e.chainmask_5g[1]);
  put(r, WLAN_PHY_REC_LAST, e.last_word);
  put(r, WLAN_PHY_REC_THREE, 3);
  if (!e.chainmask_2g[0] || !e.chainmask_2g[1]) memset(r + WLAN_PHY_REC_BW_2G, 0, WLAN_PHY_REC_MCS_2G + 4 - WLAN_PHY_REC_BW_2G);
  if (!e.chainmask_5g[0] || !e.chainmask_5g[1]) memset(r + WLAN_PHY_REC_BW_5G, 0, WLAN_PHY_REC_MCS_5G + 4 - WLAN_PHY_REC_BW_5G);
}

bool wlan_dev_hw_mode_switchable(uint32_t mode) {
  if (mode >= WAL_HW_MODES) return false;
  const uint32_t m = WLAN_WAL_HW_MODE_OF[mode];
  return m == WAL_SOC_HW_MODE_SINGLE || m == WAL_SOC_HW_MODE_DBS || m == WAL_SOC_HW_MODE_DBS_ALT;
}

uint32_t wlan_dev_hw_mode_phys(const wlan_dev* dev, uint32_t mode) {
  if (mode >= WAL_HW_MODES) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < WAL_MAX_PHYS && i < dev->phy_count; ++i)
    if (dev->hw_modes[mode].phy_bitmap >> i & 1) ++n;
  return n;
}

bool wlan_pdev_mac_serves_2g(const wlan_dev* d, uint32_t mac) {
  for (uint32_t m = 0; m < WAL_HW_MODES; ++m)
    for (uint32_t i = 0; i < d->phy_count; ++i)
      if ((d->hw_modes[m].phy_bitmap >> i & 1) && get(d->hw_modes[m].phy[i], WLAN_PHY_REC_PDEV) == mac + 1 &&
          (get(d->hw_modes[m].phy[i], WLAN_PHY_REC_BANDS) & 0x1))
        return true;
  return false;
}

const uint8_t* wlan_dev_pdev_phy_record(const wlan_dev* d, uint32_t mode, uint32_t pdev_id) {
  if (mode >= WAL_HW_MODES || pdev_id == 0) return nullptr;
  const wlan_hw_mode& hm = d->hw_modes[mode];
  for (uint32_t i = 0; i < d->phy_count && i < WAL_MAX_PHYS; ++i)
    if ((hm.phy_bitmap >> i & 1) && get(hm.phy[i], WLAN_PHY_REC_PDEV) == pdev_id) return hm.phy[i];
  return nullptr;
}

uint32_t wlan_dev_phy_bands(const wlan_dev* d, uint32_t mode, uint32_t pdev_id) {
  const uint8_t* r = wlan_dev_pdev_phy_record(d, mode, pdev_id);
  return r ? get(r, WLAN_PHY_REC_BANDS) : 0;
}

uint32_t wlan_dev_pdev_tx_chainmask(const wlan_dev* d, uint32_t mode, uint32_t pdev_id, bool five) {
  const uint8_t* r = wlan_dev_pdev_phy_record(d, mode, pdev_id);
  return r ? get(r, five ? WLAN_PHY_REC_CM_5G_A : WLAN_PHY_REC_CM_2G_A) : 0;
}

bool wlan_pdev_mac_supports_5g(uint32_t mac) {
  const wlan_dev* d = g_wlan_dev;
  if (!d) return false;
  for (uint32_t m = 0; m < WAL_HW_MODES; ++m)
    for (uint32_t i = 0; i < d->phy_count && i < WAL_MAX_PHYS; ++i)
      if ((d->hw_modes[m].phy_bitmap >> i & 1) && get(d->hw_modes[m].phy[i], WLAN_PHY_REC_PDEV) == mac + 1 &&
          (get(d->hw_modes[m].phy[i], WLAN_PHY_REC_BANDS) & 0x2))
        return true;
  return false;
}

void wlan_pdev_get_band_macs_for_hw_mode(const wlan_dev* d, uint32_t mode, int32_t* mac_2g, int32_t* mac_5g) {
  int32_t m2 = -1, m5 = -1;
  if (d && mode < WAL_HW_MODES) {
    const wlan_hw_mode& hm = d->hw_modes[mode];
    for (uint32_t i = 0; i < d->phy_count && i < WAL_MAX_PHYS; ++i) {
      if (!(hm.phy_bitmap >> i & 1)) continue;
      const int32_t mac = (int32_t)get(hm.phy[i], WLAN_PHY_REC_PDEV) - 1;
      const uint32_t bands = get(hm.phy[i], WLAN_PHY_REC_BANDS);
      if ((bands & 0x1) && m2 < 0) m2 = mac;
      if ((bands & 0x2) && m5 < 0) m5 = mac;
    }
  }
  if (mac_2g) *mac_2g = m2;
  if (mac_5g) *mac_5g = m5;
}

// ---- the MACs of a pdev id ---------------------------------------------------------

uint32_t wlan_pdev_id_to_macs(const wlan_dev* d, uint32_t pdev_id) {
  if (!d || d->mac_count == 0) return 0;
  if (pdev_id == WLAN_PDEV_ID_ALL) return (1u << d->mac_count) - 1;
  if (pdev_id > d->mac_count) return 0;
  return 1u << (pdev_id - 1);
}

// ---- hardware-mode transition record ----------------------------------------------

namespace {
constexpr uint32_t TAG_HW_MODE_TRANS = 0x207, TAG_ARRAY_STRUC = 0x12;

uint32_t started_vdevs(const wlan_dev* d) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (const wlan_vdev* v = d->vdevs[i]; v && !wlan_vdev_is_free(v) && (v->state_flags & WLAN_VDEV_ST_STARTED)) ++n;
  return n;
}
}  // namespace

uint32_t wlan_pdev_hw_mode_transition_event_len(wlan_dev* d) {
  const uint32_t n = started_vdevs(d);
  return n ? WLAN_HW_MODE_TRANS_HDR_BYTES + WLAN_HW_MODE_TRANS_ARR_HDR_BYTES + WLAN_HW_MODE_TRANS_ENTRY_BYTES * n
           : WLAN_HW_MODE_TRANS_HDR_BYTES;
}

uint32_t wlan_pdev_get_hw_mode_transition_event(wlan_dev* d, uint8_t* buf, uint32_t len, uint32_t old_mode,
                                               uint32_t new_mode) {
  const uint32_t need = wlan_pdev_hw_mode_transition_event_len(d);
  if (!buf || len < need) {
    cmnos_assert("wlan_dev", "wlan_pdev_get_hw_mode_transition_event", __LINE__);
    return 0;
  }
  const uint32_t n = started_vdevs(d);
  put(buf, 0, wmitlv_hdr(TAG_HW_MODE_TRANS, WLAN_HW_MODE_TRANS_HDR_BYTES - 4));
  put(buf, 4, 0);
  put(buf, 8, old_mode);
  put(buf, 12, new_mode);
  put(buf, 16, n);
  if (n) {
    put(buf, WLAN_HW_MODE_TRANS_HDR_BYTES, wmitlv_hdr(TAG_ARRAY_STRUC, WLAN_HW_MODE_TRANS_ENTRY_BYTES * n));
    wlan_vdev_fill_vdev_mac_entry(d, buf + WLAN_HW_MODE_TRANS_HDR_BYTES + WLAN_HW_MODE_TRANS_ARR_HDR_BYTES, n);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "hardware-mode transition %u -> %u: %u vdevs", old_mode, new_mode, n);
  return need;
}

uint32_t wlan_vdev_fill_vdev_mac_entry(wlan_dev* d, uint8_t* out, uint32_t room) {
  A_ASSERT(d && (out || room == 0));
  uint32_t n = 0;
  for (uint32_t i = 0; i < wlan_dev_vdev_slots(d); ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || !(v->state_flags & WLAN_VDEV_ST_STARTED)) continue;
    A_ASSERT(n < room);
    uint8_t* e = out + WLAN_VDEV_MAC_ENTRY_BYTES * n++;
    wlan_put_le32(e, wmitlv_hdr(WMITLV_TAG_VDEV_MAC_ENTRY, WLAN_VDEV_MAC_ENTRY_BYTES - 4));
    wlan_put_le32(e + 4, (uint32_t)v->mac_id + 1);
    wlan_put_le32(e + 8, v->id);
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev-to-MAC entry: vdev %u MAC %u", v->id, v->mac_id);
  }
  return n * WLAN_VDEV_MAC_ENTRY_BYTES;
}
