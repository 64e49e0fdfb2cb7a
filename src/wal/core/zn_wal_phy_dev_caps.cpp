// Pdev helpers and the target capabilities.
//
// The device initialisation asks once per firmware start for the target's
// capabilities: the target attach attaches the MAC hardware abstraction
// (which attaches the PHY layer and reads the board's MAC address), then
// builds the hardware-mode entries from the PHY's chip parameter table. The
// other helpers here are small operations the upper layers call directly:
// the power-state change with its events 0x200 and 0x400, the PHY
// notification relay (event 0x200000), the MAC cycle counters, the
// management-queue flush of every vdev, two receive-filter bits, the RSSI
// conversion, efuse reads, the PHY's PA-predistortion band setting, its
// calibration run in context 7 and the factory-test PHY operations.
#include "wal/core/zn_wal_phy_dev_caps.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "wlan/power/wal/wal_pm_req.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_caps");

static_assert(offsetof(wal_target_caps, hw_modes) + WAL_TARGET_HW_MODE_FILL_BYTES <= sizeof(wal_target_caps),
              "the zero-fill of the mode slots stays inside the record");
static_assert(WAL_TARGET_HW_MODE_FILL_BYTES == WAL_HW_MODES * sizeof(wal_hw_mode_entry),
              "the zero-fill covers the six mode slots");
static_assert(offsetof(wal_target_caps, hw_modes) + WAL_TARGET_HW_MODE_FILL_BYTES + WAL_TARGET_CLEAR_WORD_STRIDE +
                      sizeof(uint32_t) <=
                  sizeof(wal_target_caps),
              "the two words cleared after the mode slots stay inside the record");

namespace {
enum : uint32_t {
  PM_BEGIN = 2, PM_END = 1, PM_REQUESTER = 4,
  PM_POWER_STATE_REQUESTER = 3,
  // The caps MAC entry's values the builder fixes.
  AMPDU_EXP = 7, MPDU_LEN = 2, ANT_PATTERN = 1,
  WIDTH_CODE_MAX = 4,
  SECOND_BIT3 = 1u << 3, SECOND_BIT4 = 1u << 4,
  // A mode entry of the chip table: the mode id word, then the phy mask's low byte.
  WAL_CHIP_TABLE_PHY_MASK_OFFSET = 4,
};

WLAN_BSS uint8_t g_wal_target_attached;
WLAN_BSS uint8_t g_wal_target_mac[6];

uint32_t table_word(const uint8_t* sub, uint32_t n) {
  uint32_t w;
  memcpy(&w, sub + 4 * n, sizeof w);
  return w;
}
uint16_t table_u16(const uint8_t* sub, uint32_t m) {
  uint16_t h;
  memcpy(&h, sub + 2 * m, sizeof h);
  return h;
}
uint32_t popcount16(uint16_t v) {
  uint32_t n = 0;
  for (; v; v &= (uint16_t)(v - 1)) ++n;
  return n;
}

// One 80-byte caps MAC entry from a 52-byte sub-entry of the chip table.
wal_phy_cap_entry build_mac_entry(const uint8_t* sub) {
  wal_phy_cap_entry e{};
  e.rx_ldpc = table_word(sub, 0) == 1;
  e.ht_flag13 = table_word(sub, 1) == 1;
  if (table_word(sub, 2) <= 3) e.rx_stbc = table_word(sub, 2);
  e.tx_stbc = table_word(sub, 3) == 1;
  const uint32_t w4 = table_word(sub, 4);
  uint8_t first = (uint8_t)(w4 & 0xf);   // bit 0 and the values 2, 4, 8
  if (table_word(sub, 5) <= 2) e.ht_flag2 = table_word(sub, 5);
  const uint32_t w6 = table_word(sub, 6);
  e.chainmask_2g[0] = (uint16_t)w6;
  e.chainmask_2g[1] = (uint16_t)(w6 >> 16);
  e.chainmask_5g[0] = table_u16(sub, 14);
  e.chainmask_5g[1] = table_u16(sub, 15);
  switch (table_word(sub, 8)) {
    case 1: e.bands = 1; break;
    case 2: e.bands = 2; break;
    case 3: e.bands = 3; break;
    default: break;
  }
  e.cap_value = table_word(sub, 11);
  const uint32_t w10 = table_word(sub, 10);
  uint8_t second = 0;
  if (w10 & 1) second |= 4;
  if (w10 & 2) second |= 1;
  if (w10 & 4) second |= 2;
  if (w10 & 16) second |= 16;
  if (w10 & 8) second |= 8;
  e.supported_modes = second;
  // The width code sets the capability level and the width bits of the
  // first flag byte.
  const uint32_t width = table_word(sub, 9);
  const bool plat_up = cmnos_plat_state() != 0;
  if (width <= WIDTH_CODE_MAX) {
    if (width == 0) {
      e.bandwidth = 0;
      if (second & SECOND_BIT3) first = (uint8_t)(first + 16);
      if (second & SECOND_BIT4) first = (uint8_t)(first + 64);
    } else if (width <= 2) {
      e.bandwidth = width;
      if (second & SECOND_BIT3) first = (uint8_t)(first + 48);
      if (second & SECOND_BIT4) first = (uint8_t)(first + 64);
    } else {
      e.bandwidth = plat_up ? width : 2;
      if (second & SECOND_BIT3) first = (uint8_t)(first + 48);
      if (second & SECOND_BIT4) first = (uint8_t)(first + (plat_up ? 192 : 64));
    }
  }
  e.feature_bits = first;
  e.max_ampdu_exp = AMPDU_EXP;
  e.max_mpdu_len = MPDU_LEN;
  if (w4 != 0) {
    const uint32_t bits = popcount16(e.chainmask_5g[1]);
    e.bfee_sts = e.sounding_dims = bits ? bits - 1 : 0;
  }
  e.rx_ant_pattern = e.tx_ant_pattern = ANT_PATTERN;
  e.mode_bits_28_31 = table_word(sub, 12);
  return e;
}
}  // namespace

void wal_soc_get_mac_addr(uint8_t* valid, uint8_t* addr) {
  const uint8_t* bdf = static_cast<const uint8_t*>(platform_bdf_addr_if());
  if (!bdf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_soc_get_mac_addr: no board data");
    if (valid) *valid = 0;
    return;
  }
  if (addr) memcpy(addr, bdf + WAL_BDF_MAC_ADDR_OFFSET, 6);
  if (valid) *valid = 1;
}

int wal_target_fill_hw_modes(wal_target_caps* caps) {
  A_ASSERT(caps != nullptr);
  // The PHY's chip parameter table: four 112-byte mode entries, each the
  // mode id word and the phy mask, then the two phys' capability blocks
  // (all zero: the phy does not exist in that mode). The structure's
  // header holds mode 0's two words, and each mode record's two trailing
  // words are the next mode's (halphy_reset_ChipParamTableRw), so the
  // mask is read where the board-data initialisation clears it. The board
  // data disables a mode by clearing its phy mask; mode 0 is the one mode
  // of the group-A table, whose words are 0, so only modes 1 to 3 are read
  // as disabled by it.
  halphy_chip_param_table_t table;
  memcpy(&table, halphy_reset_GetChipParamTable(), sizeof table);
  const uint8_t* table_bytes = reinterpret_cast<const uint8_t*>(&table);
  memset(caps->hw_modes, 0, WAL_TARGET_HW_MODE_FILL_BYTES);
  constexpr halphy_dev_caps kAbsent{};
  for (uint32_t m = 0; m < HALPHY_HW_MODES; ++m) {
    const halphy_hw_mode_rec& rec = table.mode[m];
    wal_hw_mode_entry& he = caps->hw_modes[m];
    // The entry carries the hardware mode's number, the id the host uses
    // to set it (the table's own mode-id word is the PHY's).
    he.mode_id = m;
    const uint8_t phy_mask = table_bytes[m * sizeof(halphy_hw_mode_rec) + WAL_CHIP_TABLE_PHY_MASK_OFFSET];
    if (m != 0 && phy_mask == 0) continue;
    uint32_t phys = 0;
    for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i)
      if (memcmp(&rec.phy[i], &kAbsent, sizeof kAbsent) != 0) phys |= 1u << i;
    // A mode with a phy beyond the MACs this chip drives stays empty.
    if (phys >> whal_num_macs || whal_num_macs > WAL_MAX_PHYS) {
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_target_fill_hw_modes: mode %u needs phys 0x%x, the chip drives %u", m, phys,
               whal_num_macs);
      continue;
    }
    he.phy_bitmap = phys;
    for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i)
      if (phys >> i & 1) he.phy[i] = build_mac_entry(reinterpret_cast<const uint8_t*>(&rec.phy[i]));
  }
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM) {
    uint8_t* after = reinterpret_cast<uint8_t*>(caps->hw_modes) + WAL_TARGET_HW_MODE_FILL_BYTES;
    memset(after, 0, sizeof(uint32_t));
    memset(after + WAL_TARGET_CLEAR_WORD_STRIDE, 0, sizeof(uint32_t));
  }
  return 0;
}

int wal_target_attach(wal_target_caps* caps) {
  A_ASSERT(caps != nullptr);
  caps->bdf_addr = platform_bdf_addr_if();
  if (whalAttach(caps->bdf_addr, caps->mac_addr) == WHAL_ATTACH_BAD_BOARD) return -1;
  caps->mac_count = whal_num_macs;
  caps->phy_count = whal_num_macs;
  const int r = wal_target_fill_hw_modes(caps);
  caps->cap_word = WAL_TARGET_CAP_WORD;
  return r;
}

int wal_soc_get_target_caps(wal_target_caps* caps) {
  if (!caps) return -1;
  memset(caps, 0, sizeof *caps);
  if (!g_wal_target_attached) {
    if (wal_target_attach(caps) != 0) return -1;
    memcpy(g_wal_target_mac, caps->mac_addr, 6);
    g_wal_target_attached = 1;
    return 0;
  }
  // Attached already this start: the same record without a second attach.
  caps->bdf_addr = platform_bdf_addr_if();
  memcpy(caps->mac_addr, g_wal_target_mac, 6);
  caps->mac_count = caps->phy_count = whal_num_macs;
  const int r = wal_target_fill_hw_modes(caps);
  caps->cap_word = WAL_TARGET_CAP_WORD;
  return r;
}

// The chip keeps no MAC addresses beyond the board's.
uint32_t wal_soc_get_extra_mac_addrs(uint8_t (*)[6], uint32_t) { return 0; }

// ---- power state ------------------------------------------------------------------------
void wal_phy_dev_set_power_state(wal_pdev* pdev, uint32_t state) {
  if (!pdev || state < WAL_POWER_STATE_SLEEP || state > WAL_POWER_STATE_NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_phy_dev_set_power_state: state %u refused", state);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "wal_phy_dev_set_power_state: pdev %u state %u -> %u", pdev->pdev_id, pdev->power_state,
           state);
  if (pdev->power_state_req == state) return;
  pdev->power_state_req = state;
  wal_pdev_event ev{};
  ev.data[0] = pdev->power_state;
  ev.data[1] = state;
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_POWER_REQ);
  wal_pm_request(pdev, state, PM_POWER_STATE_REQUESTER, "wal_phy_dev_set_power_state", __LINE__, 1);
  wal_pdev_event done{};
  done.data[0] = pdev->power_state;
  done.data[1] = state;
  zn_wal_phy_dev_deliver_event(pdev, &done, WAL_PDEV_EVT_POWER_DONE);
  pdev->power_state = state;
}

// ---- PHY notification relay ------------------------------------------------------------------
void wal_pdev_recal_notify(void* obj, uintptr_t, uint32_t value) {
  wal_pdev* pdev = static_cast<wal_pdev*>(obj);
  if (!pdev) return;
  wal_pdev_event ev{};
  ev.data[0] = value;
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_PDEV_EVT_PHY_NOTIFY);
}
void wal_pdev_register_phy_notify(wal_pdev* pdev) {
  if (!pdev) return;
  if (pdev->pdev_id >= HALPHY_MAX_PHYS) return;
  const uint8_t id = (uint8_t)pdev->pdev_id;
  halphy_lock_phy(id);
  halphy_phy_state[id].notify_fn[HALPHY_NOTIFY_RECAL] = wal_pdev_recal_notify;
  halphy_phy_state[id].notify_arg[HALPHY_NOTIFY_RECAL] = pdev;
  halphy_unlock_phy(id);
}

// ---- counters, queues, filter bits, RSSI ---------------------------------------------------
uint32_t wal_pdev_get_mib_cycle_counts(wal_pdev* pdev, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d,
                                       uint32_t* e) {
  if (!pdev) return 0;
  uint32_t w[WHAL_RX_MIB_WORDS] = {};
  whalGetMibCycleCounts(pdev->mac_ctx, w);
  if (a) *a = w[2];
  if (b) *b = w[3];
  if (c) *c = w[0];
  if (d) *d = w[1];
  if (e) *e = w[4];
  return 0;
}

// Every vdev of every pdev, for the queues it has on `pdev`: TIDs 18 and
// 19 of its BSS peer when that peer is on `pdev`, TIDs 19, 21 and 22 of its
// self peer there (a vdev of the other MAC may keep a self peer here).
void wal_pdev_flush_vdev_mgmt_queues(wal_pdev* pdev) {
  A_ASSERT(pdev);
  if (!g_wal_soc) return;
  for (uint32_t m = 0; m < g_wal_soc->num_macs && m < WAL_SOC_MAX_PDEVS; ++m) {
    const wal_pdev* on = g_wal_soc->pdev[m];
    if (!on) continue;
    for (wal_vdev* v = on->vdev_head; v; v = v->next_on_pdev) wal_pdev_flush_vdev_mgmt_tids(pdev, v);
  }
}

void wal_pdev_rx_filter_set_bits21_22(wal_pdev* pdev) {
  if (!pdev) return;
  const uint32_t cur = g_whal_rx_cfg_shadow[pdev->mac_ctx->mac_id & 1].rx_filter_mask;
  whalSetRxFilter(pdev->mac_ctx, cur | WAL_RX_FILTER_BITS21_22);
}
void wal_pdev_rx_filter_clear_bits21_22(wal_pdev* pdev) {
  if (!pdev) return;
  const uint32_t cur = g_whal_rx_cfg_shadow[pdev->mac_ctx->mac_id & 1].rx_filter_mask;
  whalSetRxFilter(pdev->mac_ctx, cur & ~WAL_RX_FILTER_BITS21_22);
}

int32_t wal_pdev_rssi_to_dbm(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b) {
  return halphy_bdf_RssiToDbm(pdev ? pdev->phy : nullptr, rssi, a, b, 3);
}
uint8_t wal_pdev_rssi_to_dbm_ex(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b, uint32_t mode) {
  return (uint8_t)halphy_bdf_RssiToDbm(pdev ? pdev->phy : nullptr, rssi, a, b, mode);
}
int32_t wal_pdev_rssi_to_dbm_if_cal(wal_pdev* pdev, int32_t rssi, uint32_t a, uint32_t b) {
  // Without the PHY's RSSI calibration there is no conversion: 255.
  constexpr uint8_t kRssiCalibrated = 1u << 3;
  constexpr int32_t kNoConversion = 255;
  if (!pdev || !(halphy_phy_state_flags(pdev->pdev_id) & kRssiCalibrated)) return kNoConversion;
  return halphy_bdf_RssiToDbm(pdev->phy, rssi, a, b, 3);
}

int wal_soc_bdf_feature_enabled(void) {
  uint8_t bytes[2] = {};
  halphy_bdf_GetFeatureFlagBytes(&bytes[0], &bytes[1]);
  return (bytes[1] >> 1) & 1;
}

// ---- efuse, PHY calibration and factory test ------------------------------------------------

uint32_t wal_efuse_read(uint32_t kind, uint32_t address, uint32_t* out, uint32_t count) {
  if (kind == WAL_EFUSE_KIND_RF) return halphy_rfa_efuse_Read(address, count, out);
  if (kind != WAL_EFUSE_KIND_PLATFORM) return 0;
  uint32_t status = 0;
  return cmnos_plat_efuse_read(address, out, count, &status) ? status : (uint32_t)WAL_EFUSE_NO_READER;
}

namespace {
// The pdev's PHY handle, or null (logged).
halphy_phy_handle* pdev_phy(wal_pdev* pdev) {
  if (pdev && pdev->phy) return pdev->phy;
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_phy: pdev %d has no PHY", pdev ? (int)pdev->pdev_id : -1);
  return nullptr;
}
}  // namespace

void wal_pdev_phy_set_param_locked(wal_pdev* pdev, uint32_t band, uint32_t value) {
  halphy_phy_handle* phy = pdev_phy(pdev);
  if (!phy) return;
  const uint32_t id = phy->phy_id;
  halphy_lock_phy(id);
  if (value == 0) {
    halphy_paprd_device_DisablePaprd(phy);
    // Others waiting for the PHY get their turn between the two steps.
    halphy_unlock_phy(id);
    halphy_lock_phy(id);
  }
  halphy_paprd_SetBandParam(id, band, value);
  halphy_unlock_phy(id);
}

void wal_pdev_phy_run_cal7(wal_pdev* pdev) {
  halphy_phy_handle* phy = pdev_phy(pdev);
  if (phy) halphy_cal_sm_Run(phy, WAL_PHY_CAL_SM_CTX_CAL7);
}

namespace {
// The player's request: op, flags, A and B in bytes 1-4, chain mask in
// bytes 8-9, count in 10-11 (little-endian), the table from byte 12 (op 0).
uint32_t playback_from_request(halphy_phy_handle* phy, const uint8_t* req, uint32_t len) {
  constexpr uint32_t kHdr = 12, kEntry = 6;
  if (!req || len < kHdr) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_phy: playback request of %u bytes too short", len);
    return WAL_PHY_TCMD_EINVAL;
  }
  const uint8_t op = req[1];
  const uint16_t mask = (uint16_t)(req[8] | req[9] << 8), count = (uint16_t)(req[10] | req[11] << 8);
  const uint32_t cap = phy->phy_id == 0 ? 512 : 256;
  if (op > 2 || count > cap) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_phy: playback op %u count %u refused", op, count);
    return WAL_PHY_TCMD_EINVAL;
  }
  if (op == 0 && (len - kHdr) / kEntry < count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_phy: playback table of %u bytes for %u entries", len - kHdr, count);
    return WAL_PHY_TCMD_EINVAL;
  }
  halphy_playback_device_TcmdCtrl(phy, op, req[2], req[3], req[4], mask, count, op == 0 ? req + kHdr : nullptr);
  return 0;
}
}  // namespace

uint32_t wal_pdev_phy_tcmd_dispatch(wal_pdev* pdev, uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    uint32_t, const uint8_t* req, uint32_t req_len, uint32_t* out) {
  if (code >= WAL_PHY_TCMD_CODES) return 0;
  halphy_phy_handle* phy = pdev_phy(pdev);
  if (!phy) return 0;
  uint32_t status = 0;
  halphy_lock_phy(phy->phy_id);
  switch (code) {
    case 0: halphy_tcmd_device_ConfigTxGen(phy, (uint16_t)a, (uint8_t)b, (uint8_t)c); break;
    case 1: halphy_common_device_CaptureStart(phy); break;
    case 2: halphy_common_device_CaptureStop(phy); break;
    case 3: halphy_common_device_CaptureConfig(phy, a); break;
    case 4: halphy_common_device_CaptureRead(phy, a, out); break;
    case 6: halphy_common_device_AgcHistEnable(phy, a); break;
    case 7: halphy_common_device_AgcHistDump(phy, a, out); break;
    case 5: status = playback_from_request(phy, req, req_len); break;
    case 8: halphy_tcmd_device_ConfigTest(phy, (uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d); break;
    default: break;
  }
  halphy_unlock_phy(phy->phy_id);
  return status;
}
