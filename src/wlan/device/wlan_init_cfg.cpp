// Resource configuration of WMI init: bounds, derived values and the copy
// into the device. The check runs before anything is attached, so that a
// refused configuration leaves the device as the stack start made it.
#include "wlan/device/wlan_init_cfg.h"

#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"

CMNOS_ASSERT_FILE("wlan_init_cfg");

namespace {
enum : uint32_t {
  CFG_VDEVS = 0x04, CFG_PEERS = 0x08, CFG_PER_PEER_A = 0x14, CFG_PER_PEER_B = 0x18, CFG_MODE = 0x38,
  CFG_TABLE = 0x5c, CFG_PER_MAC_A = 0x60, CFG_PER_MAC_B = 0x64, CFG_KEEPALIVE = 0x90, CFG_FEATURES = 0xb0,
  CFG_D8 = 0xd8, CFG_OFFLOAD_VDEVS = 0xfc, CFG_OPTIONS = 0x114, CFG_128 = 0x128,
};
constexpr uint32_t KEEPALIVE_MAX = 6;
constexpr uint32_t TABLE_MAX = 1024;
constexpr uint32_t w(uint32_t off) { return off / 4; }
// Feature flag bit -> device flag (0xb0).
constexpr uint8_t FEATURE_TO_FLAG[][2] = {{9, 1}, {10, 2}, {12, 3}, {14, 4}, {19, 5}, {20, 6}};
}  // namespace

const wlan_init_cfg_limit wlan_init_cfg_limits[] = {
    {0x40, WLAN_MAX_VDEVS},  // beacon-miss offload vdevs (pools of n, 8n, 6n)
    {0x70, WLAN_MAX_VDEVS},  // group-key offload
    {0x7c, 32},              // TDLS peers
    {0x80, 16},              // TDLS records per peer
    {0x84, WLAN_MAX_VDEVS},  // beacon-offload vdevs (pools up to 3n)
    {0x88, 64},              // slot entries
    {0xfc, WLAN_MAX_VDEVS},  // per-vdev pools (O, 2O)
    {0x18, WLAN_INIT_MAX_TIDS},  // TID contexts of the lower MAC (with one per peer-table row)
};
const uint32_t wlan_init_cfg_limit_count = sizeof wlan_init_cfg_limits / sizeof wlan_init_cfg_limits[0];

uint32_t wlan_init_derive(wlan_init_request* r, uint32_t macs) {
  const uint32_t* c = r->words;
  const uint32_t host_vdevs = c[w(CFG_VDEVS)];
  const bool no_extra = c[w(CFG_OPTIONS)] & 0x1;
  if (host_vdevs > WLAN_MAX_VDEVS) return WLAN_INIT_BAD_VDEVS;
  r->vdevs = no_extra ? host_vdevs : host_vdevs + 1;
  if (r->vdevs < 1 || r->vdevs > WLAN_MAX_VDEVS) return WLAN_INIT_BAD_VDEVS;
  const uint32_t host_peers = c[w(CFG_PEERS)];
  if (host_peers > WLAN_MAX_PEER_ROWS) return WLAN_INIT_BAD_PEERS;
  r->self_peers = r->vdevs * macs;
  r->peer_rows = host_peers + r->self_peers;
  if (r->peer_rows > WLAN_MAX_PEER_ROWS) return WLAN_INIT_BAD_PEERS;
  const uint32_t table = c[w(CFG_TABLE)];
  r->table_size = TABLE_MAX;
  if (table < TABLE_MAX) {
    const uint32_t need = 2 * (table + r->peer_rows);
    uint32_t t = 1;
    while (t <= need && t < TABLE_MAX) t <<= 1;
    r->table_size = t;
  }
  for (uint32_t i = 0; i < wlan_init_cfg_limit_count; ++i)
    if (c[w(wlan_init_cfg_limits[i].offset)] > wlan_init_cfg_limits[i].max) return WLAN_INIT_BAD_POOL;
  // The lower MAC splits its TID contexts (the host's count plus one per
  // peer-table row) into two budgets, the second one per row: no rows, or
  // more rows than contexts, has no split.
  const uint32_t tids = c[w(CFG_PER_PEER_B)] + r->peer_rows;
  if (r->peer_rows == 0 || r->peer_rows > tids) return WLAN_INIT_BAD_PEERS;
  r->offload_vdevs = c[w(CFG_OFFLOAD_VDEVS)] ? c[w(CFG_OFFLOAD_VDEVS)] : r->vdevs;
  r->keepalive_slots = c[w(CFG_KEEPALIVE)] > KEEPALIVE_MAX ? KEEPALIVE_MAX : c[w(CFG_KEEPALIVE)];
  uint32_t f = 0;
  if (c[w(CFG_D8)]) f |= 1u << 0;
  for (const auto& m : FEATURE_TO_FLAG)
    if (c[w(CFG_FEATURES)] >> m[0] & 1) f |= 1u << m[1];
  if (no_extra) f |= 1u << 7;
  if (c[w(CFG_OPTIONS)] >> 5 & 1) f |= 1u << 8;
  r->dev_flags = f;
  return WLAN_INIT_OK;
}

uint32_t wlan_init_parse(const void* tlvs, const wlan_dev* d, wlan_init_request* r) {
  memset(r, 0, sizeof *r);
  r->hw_mode = -1;
  const wmitlv_array_entry* rc = wmitlv_struc(tlvs, 1);
  if (!rc) return WLAN_INIT_NO_CONFIG;
  // The checker padded the structure to its declared size (328 bytes).
  for (uint32_t i = 1; i < WLAN_INIT_CFG_WORDS && 4 * i < WMITLV_RES_CFG_BYTES; ++i) r->words[i] = wmitlv_word(rc, i);
  const uint32_t st = wlan_init_derive(r, d->mac_count);
  if (st) return st;

  const wmitlv_array_entry* hm = wmitlv_struc(tlvs, 3);
  if (hm) {
    const uint32_t mode = wmitlv_word(hm, WMI_INIT_HW_MODE_W_MODE);
    const uint32_t phys = wlan_dev_hw_mode_phys(d, mode);
    if (phys < 1 || phys > 2) return WLAN_INIT_BAD_HW_MODE;
    if (!wlan_dev_hw_mode_switchable(mode)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "WMI init: hardware mode %u has no lower-MAC mode to switch to", mode);
      return WLAN_INIT_BAD_HW_MODE;
    }
    r->hw_mode = (int32_t)mode;
  }
  const uint32_t mode = r->hw_mode >= 0 ? (uint32_t)r->hw_mode : 0;
  if (wlan_dev_hw_mode_phys(d, mode) < 1) return WLAN_INIT_BAD_HW_MODE;
  const wmitlv_array_entry* b = wmitlv_entry(tlvs, 4);
  const uint32_t n = b && b->ptr ? b->count : 0;
  if (n > WLAN_INIT_MAX_B2M) return WLAN_INIT_BAD_B2M;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = (const uint8_t*)b->ptr + i * WMITLV_B2M_BYTES;
    const uint32_t pdev = wlan_get_le32(e + 4), lo = wlan_get_le32(e + 8), hi = wlan_get_le32(e + 12);
    if (pdev < 1 || pdev > 2 || pdev > d->mac_count) return WLAN_INIT_BAD_B2M;
    const uint32_t bands = wlan_dev_phy_bands(d, mode, pdev);
    if (!bands || lo > hi || hi > 0x7fff) return WLAN_INIT_BAD_B2M;
    if ((bands & 0x1) && lo > 2999) return WLAN_INIT_BAD_B2M;
    if ((bands & 0x2) && hi <= 4900) return WLAN_INIT_BAD_B2M;
    r->b2m[i][0] = pdev, r->b2m[i][1] = lo, r->b2m[i][2] = hi;
  }
  r->b2m_count = n;
  return WLAN_INIT_OK;
}

void wlan_init_apply(wlan_dev* d, const wlan_init_request* r) {
  wlan_res_cfg& c = d->cfg;
  memcpy(c.words, r->words, sizeof c.words);
  c.host_vdevs = r->words[w(CFG_VDEVS)];
  c.host_peers = r->words[w(CFG_PEERS)];
  d->vdev_count = r->vdevs;
  d->peer_rows = r->peer_rows;
  d->self_peers = r->self_peers;
  c.ast_per_peer_total = r->words[w(CFG_PER_PEER_A)] * (r->peer_rows + r->vdevs);
  c.per_peer_b_total = r->words[w(CFG_PER_PEER_B)] + 2 * r->vdevs * d->mac_count;
  c.table_size = r->table_size;
  c.keepalive_slots = r->keepalive_slots;
  c.offload_vdevs = r->offload_vdevs;
  const uint32_t n128 = r->words[w(CFG_128)];
  c.count_128 = n128 == 0 ? 1 : (n128 > 2 ? 2 : n128);
  c.vdevs_x8 = r->vdevs * 8;
  c.peers_x5 = 5 * r->peer_rows;
  c.mode_byte = r->words[w(CFG_MODE)] & 0xff;
  d->fw_vdev_flag = r->words[w(CFG_MODE)] == 0;
  d->feature_byte27 = r->words[w(CFG_FEATURES)] >> 27 & 1;
  d->dev_flags = r->dev_flags;
  d->vdev_bitmap_words = (uint8_t)((r->vdevs + 31) / 32);
  d->pdev[0]->rc_value[0] = r->words[w(CFG_PER_MAC_A)];
  d->pdev[0]->rc_value[1] = r->words[w(CFG_PER_MAC_B)];
  WLAN_LOG("WMI init: %u vdevs, %u peer rows, table %u", r->vdevs, r->peer_rows, r->table_size);
}
