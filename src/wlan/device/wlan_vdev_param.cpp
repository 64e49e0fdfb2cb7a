// Vdev parameters (command 0x5008): one id and one value, routed to the
// field or module that owns it: the vdev itself, the lower-MAC vdev (a
// parameter or a record field), the lower-MAC pdev, rate control, or the
// beacon, power-save, roaming and offload modules. Ids the table does not
// list, and ids above 163, change nothing; a refusal is only logged.
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/offload/wlan_bcn_fwd.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_voltage_corner.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wlan/roam/roam_api.h"
#include "wlan/device/wlan_vdev_pause_api.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev_param");

namespace {
constexpr uint32_t PARAM_MAX = 163;
constexpr uint32_t PM_WAKE = 2, PM_RELEASE = 1;
constexpr uint16_t BINTVAL_DEFAULT = 100;
constexpr uint32_t BMISS_FIRST = 1, BMISS_FINAL = 2;
constexpr uint32_t REQ_BITMAP_REQUESTER = 1;
constexpr uint32_t RMC_PEER_LIMIT = 31;
constexpr uint32_t CHAINMASK_REQ_KIND = 2;
constexpr uint32_t FEATURE_ENTRY_120 = 11;
constexpr uint32_t PEER_PARAM_33 = 18;
constexpr uint32_t WLAN_VDEV_PPS_BITS = 0xffff;  // parameter 46: bit 31 set or clear, the bits below
constexpr uint8_t RATE_NONE = 255;

bool wakes_mac(uint32_t id) {
  return id == 11 || id == 45 || id == 46 || id == 56 || id == 59 || id == 80 || id == 81;
}

void wal_param(wlan_vdev* v, uint32_t id, uint32_t value) { wal_vdev_set_param(v->wal, id, value); }
void wal_field(wlan_vdev* v, uint32_t f, uint32_t value) { wal_vdev_field_set(v->wal, f, value); }
void wal_flag(wlan_vdev* v, uint32_t bit, bool on) {
  const uint32_t w = wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_FLAGS);
  wal_field(v, WAL_VDEV_FIELD_FLAGS, on ? (w | bit) : (w & ~bit));
}
void bit8(uint8_t* b, uint8_t bit, bool on) { *b = (uint8_t)(on ? (*b | bit) : (*b & ~bit)); }

// The device keeps the smallest non-zero chain limits over its vdevs.
void chain_limits(wlan_dev* d) {
  uint8_t lim[2] = {0, 0};
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* o = d->vdevs[i];
    if (!o || wlan_vdev_is_free(o)) continue;
    for (int k = 0; k < 2; ++k)
      if (o->chain_limit[k] && (!lim[k] || o->chain_limit[k] < lim[k])) lim[k] = o->chain_limit[k];
  }
  d->chain_limit[0] = lim[0];
  d->chain_limit[1] = lim[1];
  resmgr_chmgr_chain_limit_request(d, CHAINMASK_REQ_KIND, lim[0], lim[1]);
}

void set(wlan_vdev* v, uint32_t id, uint32_t value) {
  wlan_dev* d = v->dev;
  switch (id) {
    case 1: wal_field(v, WAL_VDEV_FIELD_PARAM1, value); break;
    case 3:
      if (value & 0xffff) v->bintval = (uint16_t)value;
      if ((v->state_flags & WLAN_VDEV_ST_UP) && v->chan) {
        v->chan->bintval = v->bintval ? v->bintval : BINTVAL_DEFAULT;
        wlan_vdev_mac_reevaluate(v->mac_id);
      }
      break;
    case 4: wlan_beacon_set_listen_interval(v, value ? value : 1); break;
    case 6:
    case 25: wal_field(v, WAL_VDEV_FIELD_SELFGEN_RATE, value & 0xff); break;
    case 7: wal_set_pdev_param(wal_vdev_get_pdev(v->wal), 2, value == 2); break;
    case 13:
      if (value) v->dtim = (uint8_t)value;
      break;
    case 15: wal_param(v, 1, value); break;
    case 18:
    case 19:
      if (v->type == WLAN_VDEV_TYPE_STA && v->bmiss)
        wlan_swbmiss_set_bmiss_cnt(v->bmiss, id == 18 ? BMISS_FIRST : BMISS_FINAL, value, 1);
      break;
    case 21:
      if (value <= 3) wal_field(v, WAL_VDEV_FIELD_CHAN_WIDTH, value);
      wlan_vdev_update_voltage_corner(v);
      break;
    case 26:
      v->state_flags = (uint16_t)(value ? (v->state_flags | WLAN_VDEV_ST_P26) : (v->state_flags & ~WLAN_VDEV_ST_P26));
      wal_param(v, 10, value);
      break;
    case 27:
      if ((value & 0xff) != RATE_NONE && ((value & 0x20) || (value & 14) > 9)) {
        WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: rate code %x refused", v->id, value);
        break;
      }
      wal_field(v, WAL_VDEV_FIELD_RATE_CODE, value);
      break;
    case 28: wal_flag(v, WAL_VDEV_FLAG_P28, value == 1 || value == 3); break;
    case 29: wal_flag(v, WAL_VDEV_FLAG_P29, value != 0); break;
    case 30: wal_flag(v, WAL_VDEV_FLAG_P30, value != 0); break;
    case 32: wal_field(v, WAL_VDEV_FIELD_NOT_PARAM32, value == 0); break;
    case 33: wlan_peer_set_param_all(v, PEER_PARAM_33, value); break;
    case 34: wlan_rc_set_max_nss(v, (uint8_t)value); break;
    case 35: wal_field(v, WAL_VDEV_FIELD_RATE_B, value & 0xff); break;
    case 36: wal_field(v, WAL_VDEV_FIELD_RATE_C, value & 0xff); break;
    case 37: wal_param(v, 4, value); break;
    case 38: wal_param(v, 5, value); break;
    case 39: wal_param(v, 6, value); break;
    case 40:
    case 41:
    case 42: wlan_vdev_set_inact_param(v, id, value); break;
    case 43:
      wal_flag(v, WAL_VDEV_FLAG_P43, true);
      v->state_flags |= WLAN_VDEV_ST_P43;
      break;
    case 44: wal_rc_vdev_set_mode(v->wal, (uint8_t)value); break;
    case 45: wal_field(v, WAL_VDEV_FIELD_BF, value); break;
    case 46:
      wlan_pps_set_vdev_param(static_cast<wlan_pps_vdev*>(v->pps), value >> 31, value & WLAN_VDEV_PPS_BITS);
      break;
    case 47: wal_param(v, 9, value); break;
    case 48:
      if (value <= 2) wal_field(v, WAL_VDEV_FIELD_MODE48, value);
      break;
    case 49: v->byte49 = (uint8_t)value; break;
    case 56:
      if (v->chan)
        v->chan->power = (uint8_t)(2 * value);
      else
        WLAN_MSG(MSG_LEGACY_HIGH, "vdev param %u: vdev %u has no channel", id, v->id);
      break;
    case 57:
      if (v->type == WLAN_VDEV_TYPE_STA) wal_param(v, 15, value);
      break;
    case 58:
      if (v->type == WLAN_VDEV_TYPE_STA) wlan_roam_vdev_set_ctrl_flags(v->roam_ctx, value);
      break;
    case 59:
      // The value is not looked at; a vdev with a context keeps it.
      if (!v->rmc) wlan_rmc_vdev_activate(wlan_rmc_vdev_attach(v->dev, v, RMC_PEER_LIMIT));
      break;
    case 60:
      if (v->type == WLAN_VDEV_TYPE_IBSS) v->word60 = value;
      break;
    case 63:
      wal_field(v, WAL_VDEV_FIELD_TXFAIL_THRESH, value);
      wlan_vdev_set_txfail_notifier(v, value != 0);
      break;
    case 64: wlan_pps_set_min_interval(static_cast<wlan_pps_vdev*>(v->pps), value); break;
    case 71: wlan_beacon_set_sync_mode(v, (uint16_t)value); break;
    case 76: wal_param(v, 22, value); break;
    case 77:
      RATE_SetVdevMgmtRate(v, ((value & 0xf8) && (value & 0xfc) != 64) ? RATE_NONE : (value & 0xff));
      break;
    case 80: wal_set_pdev_param(wal_vdev_get_pdev(v->wal), 9, value); break;
    case 81: wal_set_pdev_param(wal_vdev_get_pdev(v->wal), 29, value); break;
    case 89: wal_param(v, 11, value); break;
    case 90: wal_param(v, 12, value); break;
    case 91: wal_field(v, WAL_VDEV_FIELD_BYTE91, value <= 1 ? value : 2); break;
    case 92: wlan_rc_set_class_value(v, value >> 24, value & 0xffff); break;
    case 97: wal_param(v, 20, value); break;
    case 101: wal_param(v, 35, value); break;
    case 104: wal_param(v, 38, value); break;
    case 108: v->flags2 = value ? (v->flags2 | WLAN_VDEV_F2_P108) : (v->flags2 & ~WLAN_VDEV_F2_P108); break;
    case 109: v->field109 = value; break;
    case 110:
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev param 110: type %u subtype %u", v->type, v->subtype);
      if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) bit8(&v->p2p_byte, 0x2, value != 0);
      break;
    case 113:
      v->flags4 = (uint16_t)(value ? (v->flags4 | WLAN_VDEV_F4_P113) : (v->flags4 & ~WLAN_VDEV_F4_P113));
      wlan_vdev_mac_reevaluate(v->mac_id);
      break;
    case 117:
      v->chain_limit[0] = (uint8_t)value;
      v->chain_limit[1] = (uint8_t)(value >> 16);
      chain_limits(d);
      break;
    case 120:
      v->flags4 = (uint16_t)((v->flags4 & ~0x3f00u) | ((value & 0x1f) << 8) | ((value & 0x40) ? 0x2000u : 0u));
      wlan_dev_feature_table_set(d, FEATURE_ENTRY_120, (value >> 5) & 1);
      break;
    case 122:
    case 123:
    case 124: wlan_beacon_set_rx_ctrl(v, id, value); break;
    case 125: bit8(&v->feature_byte, 0x1, value != 0); break;
    case 129: bit8(&v->feature_byte, 0x2, value != 0); break;
    case 126: wal_param(v, 40, value); break;
    case 127: wlan_beacon_set_ctrl_bit1(v, value); break;
    case 128: wal_field(v, WAL_VDEV_FIELD_PARAM128, value); break;
    case 131: wal_param(v, 42, value); break;
    case 132: wal_param(v, 44, value); break;
    case 133: wal_param(v, 47, value); break;
    case 134: wal_param(v, 39, value); break;
    case 146: wlan_bcn_fwd_set_param(v, value); break;
    case 147: wal_param(v, 51, value); break;
    case 150: wlan_vdev_update_req_bitmap(v, value != 0, REQ_BITMAP_REQUESTER); break;
    case 151: v->half151 = (uint16_t)((v->half151 & 0xf800) | (value & 0x7ff)); break;
    case 155: v->half151 = (uint16_t)((v->half151 & 0x7ff) | ((value & 0x1f) << 11)); break;
    case 156: bit8(&v->nan_state, 0x1, v->type == WLAN_VDEV_TYPE_NAN && value != 0); break;
    case 163: bit8(&v->nan_state, 0x2, (value & 1) != 0); break;
    default: break;  // no effect
  }
}
}  // namespace

void wlan_vdev_set_param(wlan_vdev* v, uint32_t id, uint32_t value) {
  A_ASSERT(v);
  if (!v->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev param: %x vdev %u has no lower-MAC vdev", 0xdeadbeef, v->id);
    return;
  }
  wal_pdev* pdev = wal_vdev_get_pdev(v->wal);
  const bool wake = wakes_mac(id) && pdev;
  if (wake) wal_pm_request(pdev, PM_WAKE, 0, "wlan_vdev_set_param", __LINE__, 1);
  if (id >= 1 && id <= PARAM_MAX) set(v, id, value);
  if (wake) wal_pm_request(pdev, PM_RELEASE, 0, "wlan_vdev_set_param", __LINE__, 1);
}
