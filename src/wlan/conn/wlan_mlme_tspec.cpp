// WMM-AC: the vdev's two TSPEC slots, which the host fills and empties
// through roaming (an add replaces a stream of the same access category
// whose direction overlaps, and when both slots are taken the one of the
// lowest user priority); and the traffic streams an access point accepted in its
// (re)association response are re-admitted on the vdev once a firmware-made
// FT reassociation has its keys (connection status 6): each accepted uplink
// or bidirectional TSPEC becomes the vdev's add-traffic-stream command with
// the access category of its user priority and its medium time.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint32_t {
  TS_DIR_SHIFT = 5, TS_DIR_MASK = 0x3, TS_DIR_UPLINK = 0, TS_DIR_BOTH = 3,
  TS_UP_SHIFT = 11, TS_UP_MASK = 0x7,
  MEDIUM_TIME_UNIT_US = 32,
  ADDTS_WORDS = 5,  // header, vdev id, access category, medium time, 0
  // A vdev slot (64 bytes).
  SL_PRESENT = 0, SL_ONE_A = 2, SL_DIALOG = 3, SL_ONE_B = 4, SL_ZERO16 = 6, SL_ELEM = 8, SL_TS_INFO = 9,
  SL_NOMINAL = 12, SL_MAX_MSDU = 14, SL_INTERVALS = 16, SL_RATES = 40, SL_BURST = 48, SL_MIN_PHY = 56,
  SL_SURPLUS = 60, SL_MEDIUM = 62,
  // The host's record.
  RQ_ADD = 0, RQ_TS_INFO = 4, RQ_NOMINAL = 8, RQ_MAX_MSDU = 12, RQ_INTERVALS = 16, RQ_RATES = 40, RQ_BURST = 48,
  RQ_MIN_PHY = 56, RQ_SURPLUS = 60, RQ_MEDIUM = 64,
  SLOTS = 2,
};
static_assert((uint32_t)SL_MEDIUM + 2 == sizeof(((wlan_vdev*)nullptr)->wmmac_ts[0]), "a vdev slot is 64 bytes");
// The access category of a user priority (0 best effort, 1 background, 2 video, 3 voice).
constexpr uint8_t kAcOfUp[8] = {0, 1, 1, 0, 2, 2, 3, 3};

uint32_t ts_info(const wlan_frmparse_tspec& t) {
  return t.ts_info[0] | (uint32_t)t.ts_info[1] << 8 | (uint32_t)t.ts_info[2] << 16;
}
uint32_t info_of(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
uint32_t dir_of(uint32_t info) { return info >> TS_DIR_SHIFT & TS_DIR_MASK; }
uint32_t up_of(uint32_t info) { return info >> TS_UP_SHIFT & TS_UP_MASK; }

void clear_slot(wlan_vdev* v, uint8_t* sl, uint32_t i) {
  sl[SL_PRESENT] = 0;
  sl[SL_ONE_A] = 0;
  sl[SL_ELEM] = 0;
  if (v->wmmac_ts_count) --v->wmmac_ts_count;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u TSPEC slot %u removed (%u left)", v->id, i, v->wmmac_ts_count);
}
}  // namespace

void wlan_mlme_update_tspec(wlan_vdev* vdev, const uint8_t* req, uint32_t len) {
  if (!vdev || !req || len < WLAN_MLME_TSPEC_REQ_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: TSPEC request of %u bytes refused", len);
    return;
  }
  const uint32_t info = info_of(req + RQ_TS_INFO);
  const uint32_t dir = dir_of(info), ac = kAcOfUp[up_of(info)];
  const bool add = wlan_get_le32(req + RQ_ADD) != 0;
  for (uint32_t i = 0; i < SLOTS; ++i) {
    uint8_t* sl = vdev->wmmac_ts[i];
    if (!sl[SL_PRESENT]) continue;
    const uint32_t sinfo = info_of(sl + SL_TS_INFO);
    if (kAcOfUp[up_of(sinfo)] != ac) continue;
    // A delete takes the same direction; an add replaces any overlapping one.
    if (add ? (dir_of(sinfo) & dir) != 0 : dir_of(sinfo) == dir) clear_slot(vdev, sl, i);
  }
  if (!add) return;
  uint32_t pick = SLOTS;
  for (uint32_t i = 0; i < SLOTS && pick == SLOTS; ++i)
    if (!vdev->wmmac_ts[i][SL_PRESENT]) pick = i;
  if (pick == SLOTS) {
    pick = 0;
    for (uint32_t i = 1; i < SLOTS; ++i)
      if (up_of(info_of(vdev->wmmac_ts[i] + SL_TS_INFO)) < up_of(info_of(vdev->wmmac_ts[pick] + SL_TS_INFO))) pick = i;
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u TSPEC slot %u replaced", vdev->id, pick);
  }
  uint8_t* sl = vdev->wmmac_ts[pick];
  sl[SL_PRESENT] = 1;
  sl[SL_ONE_A] = 1;
  sl[SL_DIALOG] = vdev->wmmac_dialog_token++;
  sl[SL_ONE_B] = 1;
  sl[SL_ZERO16] = sl[SL_ZERO16 + 1] = 0;
  sl[SL_ELEM] = 1;
  memcpy(sl + SL_TS_INFO, req + RQ_TS_INFO, 3);
  memcpy(sl + SL_NOMINAL, req + RQ_NOMINAL, 2);
  memcpy(sl + SL_MAX_MSDU, req + RQ_MAX_MSDU, 2);
  memcpy(sl + SL_INTERVALS, req + RQ_INTERVALS, SL_RATES - SL_INTERVALS);
  memcpy(sl + SL_RATES, req + RQ_RATES, SL_BURST - SL_RATES);
  memcpy(sl + SL_BURST, req + RQ_BURST, SL_MIN_PHY - SL_BURST);
  memcpy(sl + SL_MIN_PHY, req + RQ_MIN_PHY, 4);
  memcpy(sl + SL_SURPLUS, req + RQ_SURPLUS, 2);
  memcpy(sl + SL_MEDIUM, req + RQ_MEDIUM, 2);
  if (vdev->wmmac_ts_count < SLOTS) ++vdev->wmmac_ts_count;
}

void wlan_mlme_readd_tspecs(wlan_vdev* vdev, wlan_mlme_session* s) {
  if (!vdev || !s || !(wlan_mlme_session_caps(s) & WLAN_MLME_CAP_FT)) return;
  for (const auto& slot : s->ts_slot) {
    if (!slot.valid || !slot.ts.valid) continue;
    const uint32_t info = ts_info(slot.ts);
    const uint32_t dir = info >> TS_DIR_SHIFT & TS_DIR_MASK;
    if (dir != TS_DIR_UPLINK && dir != TS_DIR_BOTH) continue;
    const uint32_t ac = kAcOfUp[info >> TS_UP_SHIFT & TS_UP_MASK];
    uint8_t fixed[4 * ADDTS_WORDS] = {};
    wmi_tlv_writer w = {fixed, sizeof fixed};
    w.tlv(WMITLV_TAG_VDEV_WMMAC_ADDTS_CMD, sizeof fixed - 4);
    w.u32(vdev->id);
    w.u32(ac);
    w.u32((uint32_t)slot.ts.medium_time * MEDIUM_TIME_UNIT_US);
    w.u32(0);
    wmitlv_array_entry tlvs[WMITLV_MAX_TLVS] = {};
    tlvs[0] = {fixed, 1, 0};
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u re-admits the TSPEC of AC %u, medium time %u", vdev->id, ac,
             slot.ts.medium_time);
    if (!wlan_mlme_cmd_vdev(WMI_VDEV_WMMAC_ADDTS_CMDID, tlvs, 0))
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: no add-traffic-stream handler", vdev->id);
  }
}
