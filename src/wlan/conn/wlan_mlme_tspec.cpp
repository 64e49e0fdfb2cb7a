// WMM-AC: the traffic streams an access point accepted in its
// (re)association response are re-admitted on the vdev once a firmware-made
// FT reassociation has its keys (connection status 6): each accepted uplink
// or bidirectional TSPEC becomes the vdev's add-traffic-stream command with
// the access category of its user priority and its medium time.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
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
};
// The access category of a user priority (0 best effort, 1 background, 2 video, 3 voice).
constexpr uint8_t kAcOfUp[8] = {0, 1, 1, 0, 2, 2, 3, 3};

uint32_t ts_info(const wlan_frmparse_tspec& t) {
  return t.ts_info[0] | (uint32_t)t.ts_info[1] << 8 | (uint32_t)t.ts_info[2] << 16;
}
}  // namespace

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
