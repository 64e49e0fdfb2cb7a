// Lower-MAC vdev parameters and statistics.
//
// The upper MAC sets numbered parameters (1 to 52) on the lower-MAC vdev:
// most switch one flag bit or store a value in the record, a few reach the
// MAC (11, 12), the rate-control mode byte (10) or the SoC (51). Ids that
// have no effect, ids outside 1-52 and a value above 3 for parameter 40 are
// refused with 3 and a log, and change nothing.
//
// Beside them the vdev holds per-access-category transmit and receive
// statistics and three further statistics blocks, which the statistics
// module copies out by kind and resets by flag bits, and the multicast
// address hash filter it enables.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_reset.h"
#include "wal/core/zn_wal_vdev.h"

CMNOS_ASSERT_FILE("zn_wal_vdev_param");

namespace {
enum : uint32_t {
  PARAM_MAX = 52,
  PARAM40_MAX = 3,
  AVG_WINDOW_MAX = 10,
  RC_MODE_FIXED = 0x30,       // mode 0x30 | (saved & 7); 0x32 for a saved low part of 0
  RC_MODE_FIXED_DEFAULT = 0x32,
  RC_MODE_OTHER = 0x31,
  RC_MODE_HIGH = 0xf0,
  RC_MODE_LOW = 0x7,
};
enum : uint8_t { BIT0 = 1u << 0, BIT1 = 1u << 1, BIT2 = 1u << 2, BIT3 = 1u << 3, BIT4 = 1u << 4, BIT5 = 1u << 5,
                 BIT6 = 1u << 6 };

void set_bit32(uint32_t* w, uint32_t bit, bool on) { *w = on ? (*w | bit) : (*w & ~bit); }
void set_bit8(uint8_t* b, uint8_t bit, bool on) { *b = (uint8_t)(on ? (*b | bit) : (*b & ~bit)); }

// The flag-word bit of the parameters that only switch one (0: none).
uint32_t flag_bit_of(uint32_t id) {
  switch (id) {
    case 1: return 1u << 1;
    case 4: return 1u << 3;
    case 5: return 1u << 4;
    case 6: return 1u << 6;
    case 9: return 1u << 7;
    case 14: return 1u << 17;
    case 41: return 1u << 21;
    default: return 0;
  }
}
// The u32 slot of the parameters that store their value (-1: none).
int32_t u32_slot_of(uint32_t id) {
  switch (id) {
    case 3: return WAL_VDEV_P32_3;
    case 13: return WAL_VDEV_P32_13;
    case 17: return WAL_VDEV_P32_17;
    case 21: return WAL_VDEV_P32_21;
    case 22: return WAL_VDEV_P32_22;
    case 49: return WAL_VDEV_P32_49;
    case 50: return WAL_VDEV_P32_50;
    case 52: return WAL_VDEV_P32_52;
    default: return -1;
  }
}
// Ids inside 1-52 that have no effect.
bool without_effect(uint32_t id) {
  return id == 8 || (id >= 18 && id <= 20) || (id >= 23 && id <= 34) || id == 36 || id == 37;
}

// Parameter 10: 1 saves the mode and fixes it, 0 restores a saved fixed
// mode, any other value saves it and selects mode 0x31.
void rc_mode(wal_vdev* v, uint32_t value) {
  const uint8_t m = v->rc_mode;
  if (value == 1) {
    v->rc_mode_saved = m;
    v->rc_mode = (m & RC_MODE_LOW) ? (uint8_t)(RC_MODE_FIXED | (m & RC_MODE_LOW)) : (uint8_t)RC_MODE_FIXED_DEFAULT;
  } else if (value == 0) {
    if ((m & RC_MODE_HIGH) == RC_MODE_FIXED) v->rc_mode = v->rc_mode_saved;
  } else {
    v->rc_mode_saved = m;
    v->rc_mode = RC_MODE_OTHER;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_set_param: rate-control mode value %u saved 0x%x mode 0x%x", value,
           v->rc_mode_saved, v->rc_mode);
}

int refuse(const wal_vdev* v, uint32_t id, uint32_t value) {
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_set_param: vdev %u id %u value %u refused", v ? v->vdev_id : 0xffu, id, value);
  return WAL_STATUS_BAD_ARG;
}
}  // namespace

int wal_vdev_set_param(wal_vdev* v, uint32_t id, uint32_t value) {
  if (!v || id < 1 || id > PARAM_MAX || without_effect(id)) return refuse(v, id, value);
  if (const uint32_t bit = flag_bit_of(id)) {
    set_bit32(&v->flags, bit, value != 0);
    return WAL_STATUS_OK;
  }
  if (const int32_t slot = u32_slot_of(id); slot >= 0) {
    v->param_u32[slot] = value;
    return WAL_STATUS_OK;
  }
  switch (id) {
    case 2: v->param_byte_p2 = value == 0; break;
    case 7: v->flags |= 1u << 3 | 1u << 5; break;
    case 10: rc_mode(v, value); break;
    case 11:
      // The MAC's own-address reach of the peers (bit 14); this MAC needs
      // no reconfiguration of its reset state for it.
      set_bit32(&v->flags, WAL_VDEV_F_OWN_ADDR_A, value != 0);
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_set_param: vdev %u parameter 11 = %u", v->vdev_id, value);
      break;
    case 12:
      set_bit32(&v->flags, WAL_VDEV_F_OWN_ADDR_B, value != 0);
      whalConfigTavelVcMode(v, value);
      break;
    case 15:
      if (value) v->avg_window = (uint8_t)(value < AVG_WINDOW_MAX ? value : AVG_WINDOW_MAX);
      break;
    case 16:
      v->param16_prev = v->param_u32[WAL_VDEV_P32_16];
      v->param_u32[WAL_VDEV_P32_16] = value;
      break;
    case 35: v->param35 = (uint8_t)value; break;
    case 38: v->param38 = (uint8_t)value; break;
    case 39: set_bit8(&v->param_byte2, BIT0, value != 0); break;
    case 40:
      if (value > PARAM40_MAX) return refuse(v, id, value);
      if (value <= 1) set_bit8(&v->param_byte3, BIT1, value != 0);
      else set_bit8(&v->param_byte3, BIT2, value == 3);
      break;
    case 42: set_bit8(&v->param_flags, BIT3, value == 0); break;
    case 47: set_bit8(&v->param_flags, BIT5, value == 0); break;
    case 43: set_bit8(&v->param_byte43, BIT0, value != 0); break;
    case 44: set_bit8(&v->param_flags, BIT4, value & 1); break;
    case 48: set_bit8(&v->param_flags, BIT6, value & 1); break;
    case 45: v->param_bitmap = value; break;
    case 46: v->param_bitmap |= (uint64_t)value << 32; break;
    case 51:
      v->param_u32[WAL_VDEV_P32_51] = value;
      if (g_wal_soc) g_wal_soc->param51_vdev = v;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_set_param: vdev %u parameter 51 = 0x%x", v->vdev_id, value);
      break;
    default:
      A_ASSERT_FAIL();   // every id of 1-52 is handled above
  }
  return WAL_STATUS_OK;
}

// ---- statistics -----------------------------------------------------------------------
namespace {
enum : uint32_t {
  COPY_TX_AC = 0, COPY_CHAIN_HIST = 1, COPY_HIST = 2, COPY_BLOCK3 = 3, COPY_BLOCK4 = 4, COPY_BLOCK5 = 5,
  COPY_RX_AC = 6,
};
// Counters the reset flags clear (indexes into the AC records).
constexpr uint8_t kResetTx40[] = {8, 9, 10, 13, 17, 18, 19, 20, 21, 22, 23};
constexpr uint8_t kResetRx40[] = {5, 6, 7};
constexpr uint8_t kResetTx80[] = {20, 21, 22, 23};
}  // namespace

void wal_vdev_copy_stats_block(wal_vdev* v, void* buf, uint32_t len, uint32_t* out, uint32_t kind) {
  if (out) *out = 0;
  if (!v || !buf) return;
  const void* src;
  uint32_t size;
  switch (kind) {
    case COPY_CHAIN_HIST: src = &v->snr_chain_hist, size = sizeof v->snr_chain_hist; break;
    case COPY_HIST: src = &v->snr_hist, size = sizeof v->snr_hist; break;
    case COPY_BLOCK3: src = v->stats_block3, size = sizeof v->stats_block3; break;
    case COPY_BLOCK4: src = v->stats_block4, size = sizeof v->stats_block4; break;
    case COPY_BLOCK5: src = v->stats_block5, size = sizeof v->stats_block5; break;
    case COPY_RX_AC: src = v->rx_ac_stats, size = sizeof v->rx_ac_stats; break;
    default: src = v->tx_ac_stats, size = sizeof v->tx_ac_stats; break;
  }
  if (len < size) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_copy_stats_block: kind %u needs %u bytes, buffer of %u", kind, size, len);
    return;
  }
  memcpy(buf, src, size);
}
void wal_vdev_get_tx_ac_stats(wal_vdev* v, void* buf, uint32_t len, uint32_t* out) {
  wal_vdev_copy_stats_block(v, buf, len, out, COPY_TX_AC);
}
void wal_vdev_get_rx_ac_stats(wal_vdev* v, void* buf, uint32_t len, uint32_t* out) {
  wal_vdev_copy_stats_block(v, buf, len, out, COPY_RX_AC);
}
void wal_vdev_get_stats_block4(wal_vdev* v, void* buf, uint32_t len, uint32_t* out) {
  wal_vdev_copy_stats_block(v, buf, len, out, COPY_BLOCK4);
}
void wal_vdev_get_stats_block3(wal_vdev* v, void* buf, uint32_t len, uint32_t* out) {
  wal_vdev_copy_stats_block(v, buf, len, out, COPY_BLOCK3);
}

// 0x10: the first counter of the 392- and of the 68-byte block; 0x40: the
// listed transmit and receive counters of each AC record; 0x80: transmit
// counters 20-23 of each AC record.
void wal_vdev_reset_stats(uint32_t, const wal_vdev_stats_reset_req* req) {
  if (!req || !req->vdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_reset_stats: no vdev");
    return;
  }
  wal_vdev* v = req->vdev;
  if (req->flags & WAL_VDEV_STATS_RESET_BLOCKS) {
    v->stats_block4[0] = 0;
    v->stats_block3[0] = 0;
  }
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
    if (req->flags & WAL_VDEV_STATS_RESET_AC) {
      for (uint8_t c : kResetTx40) v->tx_ac_stats[ac][c] = 0;
      for (uint8_t c : kResetRx40) v->rx_ac_stats[ac][c] = 0;
    }
    if (req->flags & WAL_VDEV_STATS_RESET_AC_20)
      for (uint8_t c : kResetTx80) v->tx_ac_stats[ac][c] = 0;
  }
}

void wal_vdev_enable_mcast_mac_addr_hash(wal_vdev* v, const uint64_t* hash) {
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_enable_mcast_mac_addr_hash: no vdev");
    return;
  }
  if (hash) {
    v->mcast_hash = *hash;
    wal_rx_set_mcast_filter_mac_addr_hash(v, *hash);
    v->mcast_hash_enabled |= 1;
  } else {
    wal_rx_reset_mcast_filter_mac_addr_hash(v);
    v->mcast_hash_enabled &= ~1u;
  }
}
