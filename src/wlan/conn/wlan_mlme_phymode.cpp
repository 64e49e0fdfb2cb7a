// The phymode and centre frequencies the firmware uses on a BSS: the best
// the BSS announces, limited by the device's own capabilities, by the
// channel list and by the MAC that serves the band.
#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "wlan/conn/wlan_mlme_phymode.h"
#include "wlan/device/obj/wlan_dev.h"

namespace {

// The 20 MHz channel centres of the 5 GHz ranges that hold 80 and 160 MHz blocks.
struct range_5g {
  uint16_t first, last;
};
constexpr range_5g kRanges5g[] = {{5180, 5320}, {5500, 5720}, {5745, 5845}};
constexpr uint32_t kBlockMhz[] = {20, 40, 80, 160};

// VHT capability: the supported channel width set (bits 2-3).
constexpr uint32_t kVhtCap160 = 0x4, kVhtCap80p80 = 0x8, kVhtCapAny160 = kVhtCap160 | kVhtCap80p80;
constexpr uint8_t kHtCap40 = 0x2;           // HT capability information: 40 MHz supported
constexpr uint8_t kHtOpStaWidth = 0x4;      // HT operation, first information byte: any channel width


// The VHT operation adjusted to what the device supports.
void fit_vht_op(wlan_frmparse_vht_op& op, uint32_t dev_vht) {
  if (op.width == 3 || op.width == 2) {
    const uint32_t need = op.width == 3 ? kVhtCap80p80 : kVhtCapAny160;
    if (!(dev_vht & need)) {
      op.width = 1;
      op.seg1 = 0;
    }
    return;
  }
  if (op.width == 1 && op.seg1) {
    const uint32_t diff = op.seg1 > op.seg0 ? op.seg1 - op.seg0 : op.seg0 - op.seg1;
    const bool ok = (diff == 8 && (dev_vht & kVhtCapAny160)) || (diff > 16 && (dev_vht & kVhtCap80p80));
    if (!ok) op.seg1 = 0;
  }
}

uint32_t map_5g(uint32_t width, uint32_t mode) {
  if (width == WLAN_MLME_CHW_80) return mode >= WLAN_PHY_VHT80_5G ? WLAN_PHY_VHT80_5G : mode;
  if (width == WLAN_MLME_CHW_40) {
    if (mode > WLAN_PHY_VHT20_5G) return WLAN_PHY_VHT40_5G;
    if (mode >= WLAN_PHY_HT40_5G) return WLAN_PHY_HT40_5G;
    return mode;
  }
  if (mode > WLAN_PHY_HT40_2G) return WLAN_PHY_VHT20_5G;
  if (mode >= WLAN_PHY_HT20_5G) return WLAN_PHY_HT20_5G;
  return mode;
}

}  // namespace

// The MAC's bandwidth in the device's hardware-mode entry.
bool wlan_mlme_mac_does_160(uint32_t band, uint32_t hw_mode) {
  const wlan_dev* d = g_wlan_dev;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!d || !rm) return true;
  const uint32_t mac = resmgr_dbsmgr_band_to_mac(rm, band, hw_mode);
  if (mac > 1 || hw_mode >= WAL_HW_MODES || mac >= WAL_MAX_PHYS) return true;
  if (!(d->hw_modes[hw_mode].phy_bitmap >> mac & 1)) return true;
  const uint8_t* r = d->hw_modes[hw_mode].phy[mac];
  return wlan_get_le32(r + (band ? WLAN_PHY_REC_BW_5G : WLAN_PHY_REC_BW_2G)) == WLAN_MLME_CHW_160;
}

uint32_t wlan_mlme_phymode_to_chwidth(uint32_t phymode) {
  static constexpr uint8_t kWidth[] = {1, 1, 0, 1, 2, 0, 1, 2, 4, 3};  // phymodes 6 to 15
  return phymode >= WLAN_PHY_HT40_5G && phymode <= WLAN_PHY_VHT160 ? kWidth[phymode - WLAN_PHY_HT40_5G] : 0;
}

uint32_t wlan_mlme_chan_allowed(uint32_t mhz, uint32_t min_width) {
  const wlan_dev* d = g_wlan_dev;
  if (!d || !d->scan_sch) return 0;
  uint32_t max_bw = 0;
  if (!wlan_scan_get_chan_flags(d->scan_sch, mhz, &max_bw)) return 0;
  return max_bw >= min_width ? 1 : 0;
}

uint32_t wlan_mlme_5g_block_ok(uint32_t mhz, uint16_t* centre, uint32_t width) {
  if (width >= sizeof(kBlockMhz) / sizeof(kBlockMhz[0])) return 0;
  const range_5g* r = nullptr;
  for (const range_5g& x : kRanges5g)
    if (mhz >= x.first && mhz <= x.last) r = &x;
  if (!r) return 0;
  const uint32_t w = kBlockMhz[width];
  const uint32_t k = (mhz - r->first) / w;
  const uint32_t c = r->first + k * w + w / 2 - 10;
  if (centre) *centre = (uint16_t)c;
  if (r->last < c) return 0;
  for (uint32_t f = r->first + k * w; f <= c + w / 2 - 10; f += 20)
    if (!wlan_mlme_chan_allowed(f, width)) return 0;
  return 1;
}

uint32_t wlan_mlme_get_bss_phymode(const wlan_mlme_bss_phymode_in* in, wlan_mlme_chan* out) {
  if (!in) return WLAN_PHY_UNKNOWN;
  wlan_mlme_chan local = {};
  if (!out) out = &local;
  const uint32_t f = in->mhz;
  out->mhz = (uint16_t)f;
  auto present = [](const void* p) { return p && *static_cast<const uint8_t*>(p) != 0; };
  // What the BSS and the device both do.
  const bool ht = present(in->bss_ht_cap) && present(in->self_ht_cap) && present(in->bss_ht_op);
  const bool vht = ht && present(in->self_vht_cap) && present(in->bss_vht_cap) && present(in->bss_vht_op);
  wlan_frmparse_ht_op hop = {};
  if (ht) {
    hop = *in->bss_ht_op;
    if (!(in->self_ht_cap->cap_info & kHtCap40)) hop.info[0] &= (uint8_t)~kHtOpStaWidth;
  }
  wlan_frmparse_vht_op vop = {};
  if (vht) {
    vop = *in->bss_vht_op;
    fit_vht_op(vop, in->self_vht_cap->cap_info);
  }
  uint32_t caps = 0;
  if (ht) caps |= WLAN_CHAN_INFO_HT;
  if (vht) caps |= WLAN_CHAN_INFO_VHT;
  if (in->ofdm) caps |= WLAN_CHAN_INFO_LEGACY1;
  if (in->rates) caps |= WLAN_CHAN_INFO_LEGACY2;
  wlan_frmparse_chan_desc desc = {};
  desc.primary_mhz = (uint16_t)f;
  uint32_t mode = wlan_frmparse_get_chan_info(caps, ht ? &hop : nullptr, vht ? &vop : nullptr, &desc, 1);
  out->center1 = desc.centre_mhz;
  out->center2 = desc.centre2_mhz;
  out->phy_mode = mode;
  // A MAC without 160 MHz for the band takes the BSS at 80 MHz.
  const uint32_t band = f > 2999 ? 1 : 0;
  if (mode == WLAN_PHY_VHT160 && !wlan_mlme_mac_does_160(band, in->dbs_sel)) {
    out->center2 = 0;
    mode = out->phy_mode = WLAN_PHY_VHT80_5G;
    if (in->bss_vht_op) in->bss_vht_op->seg1 = 0;
    WLAN_MSG(MSG_LEGACY_MED, "mlme: %u MHz: VHT160 taken as VHT80, the serving MAC has no 160 MHz", f);
  }
  const uint32_t result = mode;
  uint32_t width = wlan_mlme_phymode_to_chwidth(mode);
  if (band) {
    if (f <= 4900 || !wlan_mlme_chan_allowed(f, 0) || width > WLAN_MLME_CHW_80P80) {
      out->phy_mode = WLAN_PHY_UNKNOWN;
      return WLAN_PHY_UNKNOWN;
    }
    if (width == WLAN_MLME_CHW_80P80) {
      uint16_t c2 = 0;
      if (!(out->center2 && wlan_mlme_5g_block_ok(out->center2 - 10u, &c2, WLAN_MLME_CHW_80))) width = WLAN_MLME_CHW_80;
    }
    while (width != WLAN_MLME_CHW_20) {
      uint16_t c1 = 0;
      const uint32_t block = width == WLAN_MLME_CHW_80P80 ? WLAN_MLME_CHW_80 : width;
      if (wlan_mlme_5g_block_ok(f, &c1, block)) {
        out->center1 = c1;
        if (width == WLAN_MLME_CHW_80P80) return result;
        out->center2 = 0;
        if (width == WLAN_MLME_CHW_160) return result;
        out->phy_mode = map_5g(width, out->phy_mode);
        return result;
      }
      width = width == WLAN_MLME_CHW_160 ? WLAN_MLME_CHW_80
              : width == WLAN_MLME_CHW_40 ? WLAN_MLME_CHW_20
                                          : WLAN_MLME_CHW_40;
    }
    out->center1 = (uint16_t)f;
    out->center2 = 0;
    out->phy_mode = map_5g(WLAN_MLME_CHW_20, out->phy_mode);
    return result;
  }
  // 2.4 GHz.
  if (width > WLAN_MLME_CHW_80P80 || (width > WLAN_MLME_CHW_20 && !wlan_mlme_chan_allowed(f, 1))) {
    out->phy_mode = WLAN_PHY_UNKNOWN;
    return WLAN_PHY_UNKNOWN;
  }
  out->center2 = 0;
  bool wide = width > WLAN_MLME_CHW_20;
  if (wide && out->center1 != f + 10 && out->center1 + 10u != f) {
    if (f >= 2412 && f <= 2432) out->center1 = (uint16_t)(f + 10);
    else if (f >= 2437 && f <= 2472) out->center1 = (uint16_t)(f - 10);
    else wide = false;
  }
  if (wide && wlan_mlme_chan_allowed(2u * out->center1 - f, 0)) {
    if (out->phy_mode >= WLAN_PHY_VHT40_2G) out->phy_mode = WLAN_PHY_VHT40_2G;
    else if (out->phy_mode >= WLAN_PHY_HT40_2G) out->phy_mode = WLAN_PHY_HT40_2G;
    return result;
  }
  out->center1 = (uint16_t)f;
  if (out->phy_mode > WLAN_PHY_VHT80_5G) out->phy_mode = WLAN_PHY_VHT20_2G;
  else if (out->phy_mode >= WLAN_PHY_HT20_2G) out->phy_mode = WLAN_PHY_HT20_2G;
  return result;
}
