// Roam WMI commands (group 0xb000).
//
// One entry (`wlan_roam_wmi_cmd_handler`) serves the roam table's 21 ids on
// "WLAN RT"; it finds the vdev named in the command's fixed structure and
// hands the values to the roam module (wlan_roam.cpp), which clamps them.
// Counts the host writes into fixed words are its own claim: each is bounded
// by the array the checker found in the command before an element is read.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_prof.h"
#include "wlan/roam/wlan_roam_subnet_detection.h"

namespace {
// The names ending in TLV are positions in a command's row of wlan_roam_desc, so reordering a row
// means changing these values with it. Position 0 is the fixed structure. The names with _W_ are
// word indexes inside one element, where word 0 is the element's own TLV header; that is why the
// first data word is 1.
enum : uint32_t {
  ROAM_TABLE_SLOTS = 25,
  SCAN_TLV_FIRST_WORD = 6,   // words 6-16 of the scan TLV are the template's words
  SCAN_TLV_N_PROBES = 21,
  SCAN_TLV_CTRL_EXT = 35,
  SCAN_MODE_LOW16 = 0xffff,
  PREF_5G_TLV = 3,
  PROG_SCAN_TLV = 2, PROG_W_A = 1, PROG_W_B = 2,
  // 0xb002's optional TLVs after the fixed one: the dense-roaming, the
  // band-specific thresholds and the data-RSSI check.
  DENSE_TLV = 3, BAND_THRESH_TLV = 4, BAND_THRESH_MAX = 126, DATA_RSSI_TLV = 5,
  DENSE_W_OFFSET = 1, DENSE_W_MIN_APS = 2, DENSE_W_TM_ENABLE = 3, DENSE_W_TRAFFIC = 4,
  DATA_RSSI_W_FLAGS = 1, DATA_RSSI_W_THRESH = 2, DATA_RSSI_W_INACT_MS = 3,
  AP_PROFILE_TLV = 1, SCORE_PARAM_TLV = 2, SCORE_DELTA_TLV = 3, MIN_RSSI_TLV = 4,
  FILTER_BLOCK_TLV = 1, FILTER_SSID_TLV = 2, FILTER_PREF_TLV = 3, FILTER_PREF_VAL_TLV = 4, FILTER_TRIED_TLV = 5,
  FILTER_REJECT_TLV = 6,
  // Each bit selects one section of filter_cmd. A section whose bit is clear is skipped, and the
  // list it would have replaced keeps its former content.
  FILTER_F_BLOCK = 1u << 0, FILTER_F_SSID = 1u << 1, FILTER_F_PREF = 1u << 2, FILTER_F_TRIED = 1u << 3,
  FILTER_F_REJECT = 1u << 4,
  CHAN_F_FREE_LIST = 1u << 0, CHAN_F_CLEAR_BITMAP = 1u << 1,
  HO_STATUS_SYNC_DONE = 4,
  ABS_THRESH_DEFAULT = 0,
  HO_MODE_BIT = 1u << 2, HO_TLV = 2,
  // The scan mode is a bit set: bits 0 and 1 ask for roam scans and bit 2 for the handoff, so
  // MODE_HO_ONLY (4) equals HO_MODE_BIT alone. The two NOTIF values tell the host in the answering
  // event whether its mode was applied or was held back by a running handoff.
  MODE_SCAN_BITS = 3u, MODE_HO_ONLY = 4, MODE_EV_NOTIF_APPLIED = 4, MODE_EV_NOTIF_HO_RUNNING = 5,
  HO_W_GAP = 1, HO_W_MARGIN_ON = 2, HO_W_MARGIN = 3, HO_W_DELAY_RX = 18, HO_W_VALIDITY = 21,
  // These masks apply to the mapped auth mode that ap_profile_cmd stores in the profile, not to
  // the value the host sent. They cover bits 3-7, then bits 12, 13 and 18-21, then bits 10 and 11.
  AUTH_11I_BITS = 0xf8, AUTH_11R_BITS = 1u << 12 | 1u << 13 | 0xfu << 18, AUTH_ESE_BITS = 3u << 10,
  REJECT_SOURCE_HOST = 1,
};

// One row per command lists its TLVs in the order the host sends them, and that order is what
// gives the handlers their indexes: in the RSSI threshold row the fixed structure is 0, the 5 GHz
// preference 1, the progressive scan 2, the dense-roaming 3, the band thresholds 4 and the
// data-RSSI check 5. WMITLV_VAR marks arrays whose element count varies, so handlers test for a
// null element or ask array_count before reading one.
const uint32_t wlan_roam_desc[] = {
    WMITLV_ROW(WMI_ROAM_SCAN_MODE, WMITLV_STRUC(WMITLV_TAG_ROAM_SCAN_MODE, WMI_ROAM_SCAN_MODE_BYTES),
               WMITLV_STRUC(WMITLV_TAG_ROAM_START_SCAN_CMD, WMI_ROAM_START_SCAN_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_OFFLOAD_TLV_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_11I_TLV_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_11R_TLV_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_ESE_TLV_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_IE_INFO_TLV_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_FILS_TLV_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_OFFLOAD_EXTRA_TLV_BYTES)),
    WMITLV_ROW(WMI_ROAM_SCAN_RSSI_THRESHOLD,
               WMITLV_STRUC(WMITLV_TAG_ROAM_SCAN_RSSI_THRESHOLD, WMI_ROAM_SCAN_RSSI_THRESHOLD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_5G_PREF_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_PROG_SCAN_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_DENSE_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_BAND_THRESH_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_DATA_RSSI_BYTES)),
    WMITLV_ROW(WMI_ROAM_SCAN_PERIOD, WMITLV_STRUC(WMITLV_TAG_ROAM_SCAN_PERIOD, WMI_ROAM_SCAN_PERIOD_BYTES)),
    WMITLV_ROW(WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD,
               WMITLV_STRUC(WMITLV_TAG_ROAM_SCAN_RSSI_CHANGE, WMI_ROAM_SCAN_RSSI_CHANGE_BYTES)),
    WMITLV_ROW(WMI_ROAM_AP_PROFILE, WMITLV_STRUC(WMITLV_TAG_ROAM_AP_PROFILE_CMD, WMI_ROAM_AP_PROFILE_CMD_BYTES),
               WMITLV_STRUC(WMITLV_TAG_ROAM_AP_PROFILE, WMI_ROAM_AP_PROFILE_BYTES),
               WMITLV_STRUC(WMITLV_TAG_ROAM_SCORE_PARAM, WMI_ROAM_SCORE_PARAM_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_SCORE_DELTA_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_SCORE_DELTA_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_PROFILE_EXTRA_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_PROFILE_EXTRA2_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_ROAM_CHAN_LIST, WMITLV_STRUC(WMITLV_TAG_ROAM_CHAN_LIST, WMI_ROAM_CHAN_LIST_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_ROAM_SCAN_CMD, WMITLV_STRUC(WMITLV_TAG_ROAM_SCAN_CMD, WMI_ROAM_SCAN_CMD_BYTES)),
    WMITLV_ROW(WMI_ROAM_SYNCH_COMPLETE, WMITLV_STRUC(WMITLV_TAG_ROAM_SYNCH_COMPLETE, WMI_ROAM_SYNCH_COMPLETE_BYTES)),
    WMITLV_ROW(WMI_ROAM_SET_RIC_REQUEST_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_RIC_REQUEST, WMI_ROAM_RIC_REQUEST_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, 68)),
    WMITLV_ROW(WMI_ROAM_INVOKE_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_INVOKE, WMI_ROAM_INVOKE_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_ROAM_INVOKE_BSSID_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_ROAM_INVOKE_FREQ_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
    WMITLV_ROW(WMI_ROAM_FILTER_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_FILTER, WMI_ROAM_FILTER_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_ROAM_MAC_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_ROAM_SSID_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WMI_ROAM_MAC_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_TRIED_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_REJECT_BYTES)),
    WMITLV_ROW(WMI_ROAM_CONFIGURE_MAWC_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_MAWC, WMI_ROAM_MAWC_BYTES)),
    WMITLV_ROW(WMI_ROAM_PER_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_PER_CONFIG, WMI_ROAM_PER_CONFIG_BYTES)),
    WMITLV_ROW(WMI_ROAM_BTM_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_BTM_CONFIG, WMI_ROAM_BTM_CONFIG_BYTES)),
    WMITLV_ROW(WMI_ROAM_GET_SCAN_STATS_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ROAM_GET_SCAN_STATS, WMI_ROAM_GET_SCAN_STATS_BYTES)),
    WMITLV_ROW(WMI_ROAM_BSS_LOAD_CONFIG_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ROAM_BSS_LOAD_CONFIG, WMI_ROAM_BSS_LOAD_CONFIG_BYTES)),
    WMITLV_ROW(WMI_ROAM_DEAUTH_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_DEAUTH_CONFIG, WMI_ROAM_DEAUTH_CONFIG_BYTES)),
    WMITLV_ROW(WMI_ROAM_IDLE_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_IDLE_CONFIG, WMI_ROAM_IDLE_CONFIG_BYTES)),
    WMITLV_ROW(WMI_ROAM_ENABLE_DISABLE_TRIGGER_REASON_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ROAM_TRIGGER_REASON, WMI_ROAM_TRIGGER_REASON_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_TRIGGER_CFG_BYTES)),
    WMITLV_ROW(WMI_ROAM_PREAUTH_STATUS_CMDID, WMITLV_STRUC(WMITLV_TAG_ROAM_PREAUTH_STATUS, WMI_ROAM_PREAUTH_STATUS_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
    WMITLV_ROW(WMI_ROAM_GET_SCAN_CHANNEL_LIST_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ROAM_GET_SCAN_CHANNEL_LIST, WMI_ROAM_GET_SCAN_CHANNEL_LIST_BYTES)),
};

// Gives the rows below a function with the dispatcher's signature; the command id is passed
// through because a single handler serves the whole table and switches on it.
void wmi_cmd(void* ctx, uint32_t id, void* tlvs, uint32_t len) { wlan_roam_wmi_cmd_handler(ctx, id, tlvs, len); }

// A new command needs a row here, a layout row in wlan_roam_desc and a case in
// wlan_roam_wmi_cmd_handler.
const wmi_dispatch_entry wlan_roam_rows[] = {
    {wmi_cmd, WMI_ROAM_SCAN_MODE, 0},
    {wmi_cmd, WMI_ROAM_SCAN_RSSI_THRESHOLD, 0},
    {wmi_cmd, WMI_ROAM_SCAN_PERIOD, 0},
    {wmi_cmd, WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD, 0},
    {wmi_cmd, WMI_ROAM_AP_PROFILE, 0},
    {wmi_cmd, WMI_ROAM_CHAN_LIST, 0},
    {wmi_cmd, WMI_ROAM_SCAN_CMD, 0},
    {wmi_cmd, WMI_ROAM_SYNCH_COMPLETE, 0},
    {wmi_cmd, WMI_ROAM_SET_RIC_REQUEST_CMDID, 0},
    {wmi_cmd, WMI_ROAM_INVOKE_CMDID, 0},
    {wmi_cmd, WMI_ROAM_FILTER_CMDID, 0},
    {wmi_cmd, WMI_ROAM_CONFIGURE_MAWC_CMDID, 0},
    {wmi_cmd, WMI_ROAM_PER_CONFIG_CMDID, 0},
    {wmi_cmd, WMI_ROAM_BTM_CONFIG_CMDID, 0},
    {wmi_cmd, WMI_ROAM_GET_SCAN_STATS_CMDID, 0},
    {wmi_cmd, WMI_ROAM_BSS_LOAD_CONFIG_CMDID, 0},
    {wmi_cmd, WMI_ROAM_DEAUTH_CONFIG_CMDID, 0},
    {wmi_cmd, WMI_ROAM_IDLE_CONFIG_CMDID, 0},
    {wmi_cmd, WMI_ROAM_ENABLE_DISABLE_TRIGGER_REASON_CMDID, 0},
    {wmi_cmd, WMI_ROAM_PREAUTH_STATUS_CMDID, 0},
    {wmi_cmd, WMI_ROAM_GET_SCAN_CHANNEL_LIST_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_roam_dispatch_table =
    wmi_dispatch_table_of(wlan_roam_rows, WMI_DISPATCH_THREAD_RX, wlan_roam_desc);

// Element `i` of a structure array whose elements are `size` bytes (their
// own TLV header included); null at and beyond the array's count.
const uint8_t* elem(const wmitlv_array_entry* e, uint32_t i, uint32_t size) {
  // Covers an absent TLV, an empty array and an index past the end with one test, so an optional
  // structure is read by asking for element 0 and checking the result. With 8-byte elements and a
  // count of 3, index 2 gives ptr + 16 and index 3 gives null.
  if (!e || !e->ptr || i >= e->count) return nullptr;
  return static_cast<const uint8_t*>(e->ptr) + (size_t)i * size;
}
// Does no check of its own: p must be non-null and the element at least 4 * (w + 1) bytes long.
// Callers get p from elem(), which has already tested the index.
uint32_t elem_word(const uint8_t* p, uint32_t w) { return wlan_get_le32(p + 4 * w); }
// An absent TLV and a TLV without data both count as 0 elements, so the result can go straight
// into bound() or a presence test. For byte arrays the count is in bytes.
uint32_t array_count(const void* tlvs, uint32_t i) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  return e && e->ptr ? e->count : 0;
}
// A WMI MAC (bytes 0-3 in the first word, 4 and 5 in the second).
void wmi_mac(const uint8_t* p, uint8_t out[6]) {
  // Words 0x33221100 and 0x00005544 give the address 00:11:22:33:44:55; the upper half of the
  // second word is ignored. The shifts make the result independent of the CPU's byte order.
  const uint32_t lo = wlan_get_le32(p), hi = wlan_get_le32(p + 4);
  for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(lo >> (8 * i));
  out[4] = (uint8_t)hi;
  out[5] = (uint8_t)(hi >> 8);
}
// The smaller of the host's count and what the command carries, with a log
// when the host claimed more than it sent or more than the list holds.
uint32_t bound(const char* what, uint32_t claimed, uint32_t carried, uint32_t cap) {
  // A count above what was carried is logged, while trimming to cap is silent. With 12 claimed, 8
  // carried and a cap of 5 the log reports 12 and 8, n becomes 8 and then 5. The result is a valid
  // limit for elem() and for the destination list, so callers use it without checking each element
  // for null.
  uint32_t n = claimed;
  if (n > carried) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "roam: %u %s claimed, %u carried", claimed, what, carried);
    n = carried;
  }
  if (n > cap) n = cap;
  return n;
}

// Null means that the device does not exist yet, the id is out of range, no such vdev exists, or
// the vdev has no roam context. The range test comes before the lookup because the id is the
// host's.
wlan_roam_vdev* roam_of(uint32_t vdev_id) {
  if (!g_wlan_dev || vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, vdev_id);
  return v ? v->roam_ctx : nullptr;
}

// 0xb001's element information: the host's probe-request elements of the
// roam scans, `claimed` bytes (word 1 of the information TLV) of the byte
// array. The vdev's mandatory sets are cleared first; the mandatory
// elements go into them, the known vendor elements into the vdev's vendor
// slots, the rest becomes the vdev's probe-request elements. A length the
// array does not carry is refused.
enum : uint32_t {
  IE_INFO_TLV = 6, IE_BYTES_TLV = 7, IE_INFO_W_LEN = 1, PROBE_IES_MAX = 512,
};
constexpr uint8_t kProbeMandatoryIds[] = {59, 36, 70, 33};
void set_probe_ies(wlan_roam_vdev* r, uint32_t claimed, const wmitlv_array_entry* bytes) {
  wlan_vdev* v = r->vdev;
  // Setting a null element of length 0 empties the set, so an element that the new command no
  // longer contains does not survive from an earlier one.
  for (uint8_t id : kProbeMandatoryIds) (void)wlan_resmgr_vdev_set_mandatory_ie(v, id, nullptr, 0);
  const uint32_t carried = bytes && bytes->ptr ? bytes->count : 0;
  if (claimed > carried || claimed > PROBE_IES_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_OFFLOAD_SET_PARAM elements of %u bytes refused (%u carried, at most %u)", claimed,
             carried, PROBE_IES_MAX);
    return;
  }
  // The extraction calls below receive the buffer and a pointer to its length, so they work on
  // this copy and the host's command bytes stay as they arrived. The length was tested against
  // PROBE_IES_MAX above, which keeps the copy inside the stack buffer.
  uint8_t buf[PROBE_IES_MAX];
  if (claimed) memcpy(buf, bytes->ptr, claimed);
  uint32_t len = claimed;
  // The two extractions form a chain: the second sees what the first left in buf and len, and the
  // probe-request elements are set from what remains after both. If either returns non-zero the
  // later steps are skipped and the log shows status -1.
  int rc = wlan_resmgr_vdev_extract_mandatory_ies(v, buf, &len, WLAN_IE_BAND_BOTH);
  if (rc == 0) rc = wlan_resmgr_vdev_extract_optional_vendor_ies(v, buf, &len);
  const uint32_t st = rc == 0 ? wlan_frmgen_set_vdev_ie(v, WLAN_FRMGEN_IE_PROBE_REQ, len ? buf : nullptr, len) : (uint32_t)-1;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_OFFLOAD_SET_PARAM elements %u bytes: extract %d, %u probe-request bytes, status %d",
           claimed, rc, len, (int)st);
}

// The handoff offload configuration of 0xb001 (result 3: a needed TLV is missing).
void set_offload_param(wlan_roam_vdev* r, const void* tlvs) {
  wlan_roam_ho_cfg& h = r->ho_cfg;
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  // The handoff needs both the profile's offload flag and bit 2 of the new mode. Without them just
  // the enabled flag is cleared; the other configured values stay but are not refreshed.
  if (!r->profile.offload_enabled || !(wmitlv_word(f, WMI_ROAM_SCAN_MODE_W_MODE) & HO_MODE_BIT)) {
    h.flags &= ~WLAN_ROAM_HO_F_ENABLED;
    return;
  }
  const uint8_t* ho = elem(wmitlv_entry(tlvs, HO_TLV), 0, WMI_ROAM_OFFLOAD_TLV_BYTES);
  // A command may ask for the handoff again without repeating its parameters. If an earlier
  // command enabled it, that configuration stays in force without a log; if not, result 3 is
  // logged.
  if (!ho) {
    if (!(h.flags & WLAN_ROAM_HO_F_ENABLED))
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_OFFLOAD_SET_PARAM  result(0/1/2/3) = %d flags = 0x%x", 3, h.flags);
    return;
  }
  const uint32_t auth = r->profile.authmode;
  // The auth mode comes from the AP profile command, so the profile has to arrive before the scan
  // mode that enables the handoff. Each key family in use must bring its own TLV after the offload
  // one: index 3 for 11i, 4 for 11r and 5 for ESE. An auth mode with bit 12 set, for example, is
  // refused when array 4 is empty.
  const bool need_11i = auth & AUTH_11I_BITS, need_11r = auth & AUTH_11R_BITS, need_ese = auth & AUTH_ESE_BITS;
  if ((need_11i && !array_count(tlvs, HO_TLV + 1)) || (need_11r && !array_count(tlvs, HO_TLV + 2)) ||
      (need_ese && !array_count(tlvs, HO_TLV + 3))) {
    h.flags &= ~WLAN_ROAM_HO_F_ENABLED;
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO_OFFLOAD_SET_PARAM  result(0/1/2/3) = %d authmode = 0x%x", 3, auth);
    return;
  }
  // A plain assignment, so any other flag of a former configuration is dropped along with it.
  h.flags = WLAN_ROAM_HO_F_ENABLED;
  // The margin counts only when its switch word is non-zero; otherwise 0 goes to the category
  // calculation whatever the margin word holds.
  const uint32_t margin = elem_word(ho, HO_W_MARGIN_ON) ? elem_word(ho, HO_W_MARGIN) : 0;
  h.delay_rx_ms = elem_word(ho, HO_W_DELAY_RX);
  h.validity = elem_word(ho, HO_W_VALIDITY);
  wlan_roam_ho_set_rssi_categories(&h, elem_word(ho, HO_W_GAP), margin);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_OFFLOAD_SET_PARAM  result(0/1/2/3) = %d flags = 0x%x rssi_cat_gap = %d, sel_5g_margin = %d",
           0, h.flags, h.cat_gap, h.sel_5g_margin);
  if (const uint8_t* info = elem(wmitlv_entry(tlvs, IE_INFO_TLV), 0, WMI_ROAM_IE_INFO_TLV_BYTES))
    set_probe_ies(r, elem_word(info, IE_INFO_W_LEN), wmitlv_entry(tlvs, IE_BYTES_TLV));
}

// The order matters: the scan template and the handoff parameters are stored first, then the mode
// change stops, sets up and starts roaming, so a restart runs with this command's values and not
// with the previous ones.
void scan_mode_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  // The template words are copied in order, so scan_words[i] is word 6 + i of the TLV. Indexes
  // used elsewhere, such as 6 to 9 in the log below, depend on that shift.
  if (const wmitlv_array_entry* s = wmitlv_struc(tlvs, 1)) {
    for (uint32_t i = 0; i < WLAN_ROAM_SCAN_WORDS; ++i) r->scan_words[i] = wmitlv_word(s, SCAN_TLV_FIRST_WORD + i);
    r->n_probes = wmitlv_word(s, SCAN_TLV_N_PROBES);
    r->scan_ctrl_flags_ext = wmitlv_word(s, SCAN_TLV_CTRL_EXT);
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_PARAMS idle_time:%d max_scan_time:%d probe_delay:%d scan_ctrl_flags:%d",
             r->scan_words[6], r->scan_words[7], r->scan_words[8], r->scan_words[9]);
  }
  // Must run before wlan_roam_ho_vdev_init further down, because it decides the enabled flag and
  // fills the handoff configuration of this vdev.
  set_offload_param(r, tlvs);
  r->min_scan_interval_ms = wmitlv_word(f, WMI_ROAM_SCAN_MODE_W_MIN_DELAY) & SCAN_MODE_LOW16;
  r->min_interval_reasons = wmitlv_word(f, WMI_ROAM_SCAN_MODE_W_MIN_DELAY_REASONS) & SCAN_MODE_LOW16;
  // The mode: an unchanged one, or the handoff-only mode while a handoff
  // runs, changes nothing; a change of the scan bits restarts roaming, a
  // change of the handoff bit its handoff part.
  const uint32_t mode = wmitlv_word(f, WMI_ROAM_SCAN_MODE_W_MODE), old = r->scan_mode;
  // Starts as "applied" and is also what the host hears when the mode did not change at all.
  uint32_t notif = MODE_EV_NOTIF_APPLIED;
  // Reducing the mode to handoff-only would stop the scans and restart roaming under a running
  // handoff, so the old mode is kept and the host gets notification 5. With mode 7 active and 4
  // requested during a handoff, scan_mode stays 7; the same request with the handoff in its
  // initial state is applied.
  if (mode == MODE_HO_ONLY && old != mode && r->ho.state != ROAM_HO_INIT) {
    notif = MODE_EV_NOTIF_HO_RUNNING;
  } else if (mode != old) {
    // The exclusive-or shows which bits changed. From 3 to 4 the scan bits differ, so roaming
    // stops, and the handoff is set up below. From 7 to 3 just the handoff bit differs, so the
    // handoff part is taken down and the scans are not stopped first.
    if ((mode ^ old) & MODE_SCAN_BITS) wlan_roam_stop(r);
    if (((mode ^ old) & HO_MODE_BIT) && !(mode & HO_MODE_BIT)) wlan_roam_ho_vdev_deinit(r);
    r->scan_mode = mode;
  }
  // A handoff ended by a stop or a lost connection is set up again by the
  // host's next scan mode, changed or not.
  if (r->scan_mode & HO_MODE_BIT) wlan_roam_ho_vdev_init(r);
  // Compares the host's mode with the old one, and tests the stored mode: a request held back
  // above had a non-zero old mode or none, so a vdev left with mode 0 is not started.
  if (mode != old && r->scan_mode) wlan_roam_start(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: vdev %u scan mode(PERIODIC 1/RSSI_CHANGE 2/BOTH 3/HO 4) 0x%x -> 0x%x", r->vdev->id,
           old, r->scan_mode);
  if (wmitlv_word(f, WMI_ROAM_SCAN_MODE_W_EVENT) & 1u)
    (void)_wlan_roam_event_to_host_with_notif_params(r->vdev->id, WLAN_ROAM_EV_OFFLOAD, notif, 0);
}

// Runs without roam offload too. The fixed words are applied each time, while each optional TLV
// changes its settings only when it is present, so the host can update one group and leave the
// others as they were.
void rssi_thresh_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  wlan_roam_config_rssi_thresh(r, wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_THRESH),
                               wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_HYST), wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_HI_MAX),
                               wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_HI_DELTA), wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_HI_UB),
                               wmitlv_word(f, WLAN_ROAM_FIXED_RSSI_W_5G_OFS));
  // The preference words start after the element's header, hence the 1 + i.
  if (const uint8_t* p = elem(wmitlv_entry(tlvs, 1), 0, WMI_ROAM_5G_PREF_BYTES))
    for (uint32_t i = 0; i < WLAN_ROAM_5G_PREF_WORDS; ++i) r->pref_5g[i] = elem_word(p, 1 + i);
  if (const uint8_t* p = elem(wmitlv_entry(tlvs, PROG_SCAN_TLV), 0, WMI_ROAM_PROG_SCAN_BYTES))
    wlan_roam_prog_config(r, elem_word(p, PROG_W_A), elem_word(p, PROG_W_B));
  if (const uint8_t* p = elem(wmitlv_entry(tlvs, DENSE_TLV), 0, WMI_ROAM_DENSE_BYTES))
    wlan_roam_dense_config(r, elem_word(p, DENSE_W_OFFSET), elem_word(p, DENSE_W_MIN_APS),
                           elem_word(p, DENSE_W_TM_ENABLE), elem_word(p, DENSE_W_TRAFFIC));
  // The band-specific thresholds: values above 126 drop their companions.
  if (const uint8_t* p = elem(wmitlv_entry(tlvs, BAND_THRESH_TLV), 0, WMI_ROAM_BAND_THRESH_BYTES)) {
    const uint32_t v5 = elem_word(p, 1);
    uint32_t req = elem_word(p, 2), ofs2 = elem_word(p, 3);
    // An offset that would push the 2.4 GHz threshold above 126 is dropped, which makes both bands
    // share the 5 GHz value: 70 with offset 60 gives 130, so both thresholds become 70, while 70
    // with offset 10 gives 70 and 80.
    if (v5 + ofs2 > BAND_THRESH_MAX) ofs2 = 0;
    if (v5 > BAND_THRESH_MAX) req = 0;
    r->band_thresh_5g = v5;
    r->band_thresh_2g = v5 + ofs2;
    r->foreign_req_bitmap = req;
    r->band_flags = elem_word(p, 4);
  }
  if (const uint8_t* p = elem(wmitlv_entry(tlvs, DATA_RSSI_TLV), 0, WMI_ROAM_DATA_RSSI_BYTES))
    wlan_roam_config_data_rssi(r, elem_word(p, DATA_RSSI_W_FLAGS), elem_word(p, DATA_RSSI_W_THRESH),
                               elem_word(p, DATA_RSSI_W_INACT_MS));
  // The new thresholds take effect: without offload roaming stops when
  // neither an RSSI-change step nor a threshold is left; with offload a
  // started roam of a connected vdev starts again with its scan mode.
  if (!r->profile.offload_enabled) {
    // Both triggers must be gone before roaming stops; with a non-zero threshold or change step
    // left, the vdev keeps roaming and nothing is restarted.
    if (!r->rssi_change_step && !r->rssi_thresh) wlan_roam_stop(r);
  } else if ((r->ctrl & WLAN_ROAM_CTRL_STARTED) && r->vdev && r->vdev->bss_peer) {
    // The stop and start pair makes a roam that is already started begin again with the values
    // just stored. The condition above keeps a vdev that was not roaming or has no BSS peer from
    // being started by a mere threshold change.
    wlan_roam_stop(r);
    wlan_roam_start(r);
  }
}

// The three parts of the command (profile, score parameters and the two per-reason lists) are
// handled separately, and a part that is absent leaves its stored values alone.
void ap_profile_cmd(wlan_roam_vdev* r, const void* tlvs) {
  if (const wmitlv_array_entry* p = wmitlv_struc(tlvs, AP_PROFILE_TLV)) {
    wlan_roam_ap_profile& a = r->profile;
    a.flags = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_FLAGS);
    a.rssi_margin = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_MARGIN);
    uint32_t ssid_len = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_SSID_LEN);
    // This test must stay ahead of the copy: the length is the host's word and is used both as the
    // size of the memcpy and as the stored SSID length. The return also skips the score parameters
    // and the per-reason lists of the same command.
    if (ssid_len > WLAN_ROAM_SSID_MAX) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam: AP profile SSID length %u, profile refused", ssid_len);
      return;
    }
    a.ssid_len = ssid_len;
    // Clearing the whole field first keeps the tail of a longer former SSID from remaining behind
    // a shorter new one.
    memset(a.ssid, 0, sizeof a.ssid);
    memcpy(a.ssid, static_cast<const uint8_t*>(p->ptr) + 4 * WMI_ROAM_AP_PROFILE_W_SSID, ssid_len);
    const uint32_t auth = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_AUTH), uc = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_UCAST),
                   mc = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_MCAST), mg = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_MGMT);
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_CONFIG_AP_PROFILE ssid_len = %d rssi_margin = %d dBm rsn_authmode = 0x%x rsn_ucipher = 0x%x",
             ssid_len, a.rssi_margin, auth, uc);
    // The host's numbers for auth mode and ciphers are translated once here. Later code, such as
    // the key checks of set_offload_param, tests the mapped bits, so the raw values must not be
    // stored.
    a.authmode = wlan_roam_map_authmode(auth);
    a.ucast_cipher = wlan_roam_map_cipher(uc);
    a.mcast_cipher = wlan_roam_map_cipher(mc);
    a.mgmt_cipher = wlan_roam_map_cipher(mg);
    const uint32_t abs = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_ABS);
    // An absolute threshold above WLAN_ROAM_RSSI_NEVER is out of range and is replaced by the
    // default of 0 instead of being clamped.
    a.abs_thresh = abs > WLAN_ROAM_RSSI_NEVER ? ABS_THRESH_DEFAULT : abs;
    a.bg_rssi_margin = wmitlv_word(p, WMI_ROAM_AP_PROFILE_W_BG_MARGIN);
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_CONFIG_AP_PROFILE rsn_authmode = 0x%x rsn_mipher = 0x%x rsn_ucipher = 0x%x", a.authmode,
             a.mcast_cipher, a.ucast_cipher);
  }
  if (const wmitlv_array_entry* s = wmitlv_struc(tlvs, SCORE_PARAM_TLV)) {
    uint32_t words[WLAN_ROAM_SCORE_WORDS];
    // Skips the TLV header, so words[0] is the first score parameter; wlan_roam_score_params_set
    // gets a plain array with no header in it.
    for (uint32_t i = 0; i < WLAN_ROAM_SCORE_WORDS; ++i) words[i] = wmitlv_word(s, 1 + i);
    wlan_roam_score_params_set(r, words, WLAN_ROAM_SCORE_WORDS);
  }
  // Each list clears its validity map first; reasons 16 and above are ignored.
  for (uint32_t list = 0; list < 2; ++list) {
    // List 0 holds the score deltas and list 1 the minimum RSSI values; both use the same element
    // layout of reason and value. An absent list keeps its old map, whereas a list that is present
    // with no elements leaves an empty one.
    const wmitlv_array_entry* e = wmitlv_entry(tlvs, SCORE_DELTA_TLV + list);
    if (!e || !e->ptr) continue;
    uint16_t& map = list == 0 ? r->score_delta_map : r->min_rssi_map;
    map = 0;
    for (uint32_t i = 0; i < e->count; ++i) {
      const uint8_t* p = elem(e, i, WMI_ROAM_SCORE_DELTA_BYTES);
      const uint32_t reason = elem_word(p, 1), value = elem_word(p, 2);
      if (reason >= WLAN_ROAM_TRIGGERS) continue;
      // The map says which entries of the value array are valid: reason 5 sets 0x20. Values of
      // reasons not named in this command stay in the array but their bit is clear. If a reason
      // comes twice, the later value wins.
      map = (uint16_t)(map | 1u << reason);
      if (list == 0) {
        r->score_delta[reason] = (int32_t)value;
        WLAN_MSG(MSG_LEGACY_MED, "Roam Candidate Score Delta: reason = %d score_delta = %d map = %x", reason, value, map);
      } else {
        r->min_rssi[reason] = value;
      }
    }
  }
}

// The two flags act before the new list is set, so a single command can drop the old list or the
// learned channels and install new frequencies in one go.
void chan_list_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  const uint32_t flags = wmitlv_word(f, WMI_ROAM_CHAN_LIST_W_FLAGS);
  if (flags & CHAN_F_FREE_LIST) wlan_roam_clear_chan_list(r);
  if (flags & CHAN_F_CLEAR_BITMAP) memset(r->chan_bitmap, 0, sizeof r->chan_bitmap);
  // Replaces the low two bits by the host's flags and keeps the other bits of the field.
  r->ho_offload_flags = (r->ho_offload_flags & ~3u) | (flags & 3u);
  const uint32_t type = wmitlv_word(f, WMI_ROAM_CHAN_LIST_W_TYPE);
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  // The count is the host's word; the frequencies are what the array holds.
  const uint32_t n = bound("frequencies", wmitlv_word(f, WMI_ROAM_CHAN_LIST_W_COUNT), array_count(tlvs, 1),
                           WLAN_ROAM_CHAN_LIST_MAX);
  // Sized by the same constant that bound() was given as its cap, so the loop cannot run past it.
  // Entries from n onwards are not initialised, which is why n goes along with the array.
  uint32_t freqs[WLAN_ROAM_CHAN_LIST_MAX];
  for (uint32_t i = 0; i < n; ++i) freqs[i] = wmitlv_array_word(a, i);
  wlan_roam_set_chan_list(r, type, freqs, n);
}

// Each section replaces its list as a whole, with its count taken from the fixed structure and
// limited by the matching array. The operation word is stored even for a vdev without offload; the
// lists are not.
void filter_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  r->filter_op = wmitlv_word(f, WMI_ROAM_FILTER_W_OP);
  const uint32_t flags = wmitlv_word(f, WMI_ROAM_FILTER_W_FLAGS);
  if (!r->profile.offload_enabled) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: filter 0x%x for a vdev without roam offload", flags);
    return;
  }
  if (flags & FILTER_F_BLOCK) {
    const wmitlv_array_entry* e = wmitlv_entry(tlvs, FILTER_BLOCK_TLV);
    const uint32_t n = bound("block-list BSSIDs", wmitlv_word(f, WMI_ROAM_FILTER_W_BLOCK), array_count(tlvs, FILTER_BLOCK_TLV),
                             WLAN_ROAM_BLOCK_LIST_MAX);
    // elem() cannot return null here, because n is at most the number of elements the array
    // carries.
    for (uint32_t i = 0; i < n; ++i) wmi_mac(elem(e, i, WMI_ROAM_MAC_BYTES), r->block_list[i]);
    r->block_count = (uint8_t)n;
  }
  if (flags & FILTER_F_SSID) {
    const wmitlv_array_entry* e = wmitlv_entry(tlvs, FILTER_SSID_TLV);
    // No cap is given, because the list limit applies to the SSIDs kept and not to those read. An
    // overlong entry is skipped without using up a slot, so with a list of L entries and one bad
    // SSID among L + 1 sent, the L good ones are still stored.
    const uint32_t n = bound("SSIDs", wmitlv_word(f, WMI_ROAM_FILTER_W_SSID), array_count(tlvs, FILTER_SSID_TLV), UINT32_MAX);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n && kept < WLAN_ROAM_SSID_LIST_MAX; ++i) {
      const uint8_t* p = elem(e, i, WMI_ROAM_SSID_BYTES);
      const uint32_t len = wlan_get_le32(p);
      if (len > WLAN_ROAM_SSID_MAX) {
        WLAN_MSG(MSG_LEGACY_ERROR, "roam: allowed SSID %u of length %u skipped", i, len);
        continue;
      }
      r->ssid_list[kept].len = (uint8_t)len;
      memset(r->ssid_list[kept].ssid, 0, WLAN_ROAM_SSID_MAX);
      memcpy(r->ssid_list[kept].ssid, p + 4, len);
      ++kept;
    }
    r->ssid_count = (uint8_t)kept;
  }
  if (flags & FILTER_F_PREF) {
    const wmitlv_array_entry* e = wmitlv_entry(tlvs, FILTER_PREF_TLV);
    const wmitlv_array_entry* v = wmitlv_entry(tlvs, FILTER_PREF_VAL_TLV);
    uint32_t carried = array_count(tlvs, FILTER_PREF_TLV);
    // Addresses and values arrive in two parallel arrays, so entry i exists only when both hold
    // it. With 6 addresses and 4 values just 4 pairs count as carried.
    if (array_count(tlvs, FILTER_PREF_VAL_TLV) < carried) carried = array_count(tlvs, FILTER_PREF_VAL_TLV);
    const uint32_t n = bound("preferred BSSIDs", wmitlv_word(f, WMI_ROAM_FILTER_W_PREF), carried, WLAN_ROAM_PREF_LIST_MAX);
    for (uint32_t i = 0; i < n; ++i) {
      wmi_mac(elem(e, i, WMI_ROAM_MAC_BYTES), r->pref_bssid[i]);
      r->pref_value[i] = (uint8_t)wmitlv_array_word(v, i);
    }
    r->pref_count = (uint8_t)n;
  }
  if (flags & FILTER_F_TRIED) {
    const uint8_t* p = elem(wmitlv_entry(tlvs, FILTER_TRIED_TLV), 0, WMI_ROAM_TRIED_BYTES);
    // A missing structure ends the whole command here: the block, SSID and preference sections
    // above have already been applied, and the reject section below is not reached.
    if (!p) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam: filter asks for the recently-tried check without its structure");
      return;
    }
    r->tried_window_s = elem_word(p, 1);
    r->tried_penalty = elem_word(p, 2);
    r->tried_enable = elem_word(p, 3);
    r->tried_reasons = elem_word(p, 4);
    WLAN_MSG(MSG_LEGACY_HIGH, "roam: recently tried window %u s penalty %u enable 0x%x reasons 0x%x", r->tried_window_s,
             r->tried_penalty, r->tried_enable, r->tried_reasons);
  }
  if (flags & FILTER_F_REJECT) {
    const wmitlv_array_entry* e = wmitlv_entry(tlvs, FILTER_REJECT_TLV);
    const uint32_t n = bound("rejected APs", wmitlv_word(f, WMI_ROAM_FILTER_W_REJECT), array_count(tlvs, FILTER_REJECT_TLV),
                             WLAN_ROAM_REJECT_LIST_MAX);
    // The old list is cleared with its validity bits before the new one is written, so entries the
    // firmware added itself go as well and no bit can refer to a former entry.
    memset(r->rejected, 0, sizeof r->rejected);
    r->rejected_valid = 0;
    const uint32_t now = cmnos_get_time_ms();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = elem(e, i, WMI_ROAM_REJECT_BYTES);
      wlan_roam_rejected_ap& a = r->rejected[i];
      wmi_mac(p + 4, a.bssid);
      // Both stamps start at the same time for the whole list. stamp_ms moves forward each time
      // the list is aged, while added_ms and delay_ms keep the original values that are reported
      // to the host.
      a.stamp_ms = a.added_ms = now;
      a.remaining_ms = a.delay_ms = elem_word(p, 3);
      const int32_t dbm = (int32_t)elem_word(p, 4);
      // The RSSI is stored as a magnitude, so a host that sends -70 and one that sends 70 both end
      // up with 70.
      a.rssi = (int16_t)(dbm < 0 ? -dbm : dbm);
      // The flag byte is split: the upper three bits hold the source and the lower five the
      // reasons, which gives 0x20 here. put_ap and the rejection-list event take the byte apart
      // with the same 0x1f mask and shift by 5.
      a.flags = (uint8_t)(REJECT_SOURCE_HOST << 5);
      r->rejected_valid |= 1u << i;
    }
    r->rejected_count = (uint8_t)n;
    r->rejected_changed = 1;
  }
}

// 0xb00a: the fixed words and the arrays, each count bounded by 8 and by
// the array carried (the host's own counts are kept for the checks).
enum : uint32_t {
  INVOKE_W_FLAGS = 2, INVOKE_W_MODE = 3, INVOKE_W_AP_SEL = 4, INVOKE_W_DELAY = 5, INVOKE_W_NCHAN = 6,
  INVOKE_W_NBSSID = 7, INVOKE_W_NBUF = 8,
  INVOKE_CHAN_TLV = 1, INVOKE_BSSID_TLV = 2, INVOKE_DESC_TLV = 3, INVOKE_FRAME_TLV = 4,
};
// Scan mode 3's frames: descriptor i gives frame i's length (word 0); the
// frames follow each other in the byte array, each padded to 4 bytes. A
// length of 0 or one the array does not carry ends the frames taken.
void invoke_frames(const void* tlvs, wlan_roam_invoke_cmd* c) {
  const wmitlv_array_entry* d = wmitlv_entry(tlvs, INVOKE_DESC_TLV);
  const wmitlv_array_entry* b = wmitlv_entry(tlvs, INVOKE_FRAME_TLV);
  const uint32_t n = bound("invoke frames", c->num_buf, array_count(tlvs, INVOKE_DESC_TLV), WLAN_ROAM_INVOKE_MAX);
  // The frames are not copied. c->frames points into the command's own byte array, so the pointers
  // are good only as long as that command buffer is.
  const uint8_t* bytes = b ? static_cast<const uint8_t*>(b->ptr) : nullptr;
  const uint32_t carried = bytes ? b->count : 0;
  uint32_t off = 0;
  c->buf_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t len = elem_word(elem(d, i, WMI_ROAM_INVOKE_FREQ_BYTES), 0);
    // The offset is tested before the subtraction because the padding of the last frame can move
    // it past the end, and carried - off would then wrap to a huge number. With 10 bytes carried
    // and a first frame of 9, the offset becomes 12, so a second frame is refused with 0 bytes
    // left.
    if (len == 0 || off > carried || len > carried - off) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam: invoke frame %u of %u bytes refused (%u of %u bytes left)", i, len,
               off > carried ? 0 : carried - off, carried);
      break;
    }
    c->frames[i] = bytes + off;
    c->frame_len[i] = len;
    c->buf_count = i + 1;
    // Adds the bytes missing to a multiple of 4: a length of 5 gives 3 and moves the offset by 8,
    // a length of 8 gives 0. Unsigned wrap-around makes the remainder come out right.
    off += len + (0u - len) % 4u;
  }
}
void invoke_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  // Zero initialisation matters, because entries beyond the bounded counts are not written. The
  // num_ fields hold the host's claims, the _count fields how many entries are really filled;
  // loops over the arrays have to use the latter.
  wlan_roam_invoke_cmd c{};
  c.flags = wmitlv_word(f, INVOKE_W_FLAGS);
  c.scan_mode = wmitlv_word(f, INVOKE_W_MODE);
  c.ap_sel_mode = wmitlv_word(f, INVOKE_W_AP_SEL);
  c.roam_delay = wmitlv_word(f, INVOKE_W_DELAY);
  c.num_chan = wmitlv_word(f, INVOKE_W_NCHAN);
  c.num_bssid = wmitlv_word(f, INVOKE_W_NBSSID);
  c.num_buf = wmitlv_word(f, INVOKE_W_NBUF);
  const wmitlv_array_entry* ch = wmitlv_entry(tlvs, INVOKE_CHAN_TLV);
  c.chan_count = bound("invoke channels", c.num_chan, array_count(tlvs, INVOKE_CHAN_TLV), WLAN_ROAM_INVOKE_MAX);
  for (uint32_t i = 0; i < c.chan_count; ++i) c.chans[i] = elem_word(elem(ch, i, 4), 0);
  const wmitlv_array_entry* bs = wmitlv_entry(tlvs, INVOKE_BSSID_TLV);
  c.bssid_count = bound("invoke BSSIDs", c.num_bssid, array_count(tlvs, INVOKE_BSSID_TLV), WLAN_ROAM_INVOKE_MAX);
  for (uint32_t i = 0; i < c.bssid_count; ++i) wmi_mac(elem(bs, i, WMI_ROAM_INVOKE_BSSID_BYTES), c.bssids[i]);
  // Must follow the assignment of num_buf, which is the claim it bounds, and come before the
  // request is handed to wlan_roam_invoke.
  invoke_frames(tlvs, &c);
  const uint32_t st = wlan_roam_invoke(r, &c);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: invoke mode %u channels %u BSSIDs %u: status %u", c.scan_mode, c.chan_count, c.bssid_count, st);
}

// 0xb009: each RIC element (its TLV header dropped) after the add word
// becomes one TSPEC request of the MLME; the host's count is bounded by
// the elements carried.
enum : uint32_t {
  RIC_W_COUNT = 2, RIC_W_ADD = 3, RIC_TLV = 1, RIC_ELEM_BYTES = 68, RIC_REQ_BYTES = 4 + RIC_ELEM_BYTES - 4,
};
// wlan_mlme_update_tspec is given a buffer of 4 + 68 - 4 = 68 bytes; the assertion stops the build
// if the MLME's request grows beyond that.
static_assert((uint32_t)RIC_REQ_BYTES >= (uint32_t)WLAN_MLME_TSPEC_REQ_BYTES, "a RIC element holds a TSPEC request");
void ric_cmd(wlan_roam_vdev* r, const void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, RIC_TLV);
  const uint32_t n = bound("RIC requests", wmitlv_word(f, RIC_W_COUNT), array_count(tlvs, RIC_TLV), UINT32_MAX);
  uint8_t req[RIC_REQ_BYTES];
  // The add word applies to the whole command, so it is written once and stays in the first four
  // bytes while the loop replaces the rest.
  wlan_put_le32(req, wmitlv_word(f, RIC_W_ADD));
  for (uint32_t i = 0; i < n; ++i) {
    // Drops the element's TLV header and copies the 64 bytes after it. The array's elements are 68
    // bytes apart, so elem() steps by the full size.
    memcpy(req + 4, elem(e, i, RIC_ELEM_BYTES) + 4, RIC_ELEM_BYTES - 4);
    wlan_mlme_update_tspec(r->vdev, req, sizeof req);
  }
}

// 0xb010: word 2 zero ends the BSS-transition offload of the vdev, else
// the nine words of the fixed structure start it.
enum : uint32_t { BTM_W_FLAGS = 2, BTM_WORDS = WMI_ROAM_BTM_CONFIG_BYTES / 4 };
// The configuration is handed over as the raw words of the fixed structure, header and vdev word
// included, so the receiver's indexes are those of the WMI structure.
void btm_cmd(wlan_roam_vdev* r, const wmitlv_array_entry* f) {
  if (!wmitlv_word(f, BTM_W_FLAGS)) {
    _wlan_btm_ofld_vdev_deinit(r->vdev);
    return;
  }
  uint32_t cfg[BTM_WORDS];
  for (uint32_t i = 0; i < BTM_WORDS; ++i) cfg[i] = wmitlv_word(f, i);
  _wlan_btm_ofld_vdev_init(r->vdev, cfg);
}

// The fixed structure's vdev word of each command with a handler here.
uint32_t vdev_word(uint32_t id) {
  // Two structures keep their vdev id at a position of their own. A command whose layout differs
  // from the common one needs a case here, otherwise another word would be taken as the vdev id.
  switch (id) {
    case WMI_ROAM_SCAN_MODE: return WMI_ROAM_SCAN_MODE_W_VDEV;
    case WMI_ROAM_AP_PROFILE: return WMI_ROAM_AP_PROFILE_CMD_W_VDEV;
    default: return WMI_ROAM_W_VDEV;
  }
}
}  // namespace

// Has to run before the host's roam commands can reach the handler. The subnet-detection commands
// have a separate table, which is registered along with this one.
void wlan_roam_wmi_register(void) {
  _WMI_RegisterDispatchTable(&wlan_roam_dispatch_table);
  wlan_roam_subnet_wmi_register();
}

void wlan_roam_wmi_cmd_handler(void*, uint32_t id, void* tlvs, uint32_t) {
  if (id < WMI_ROAM_CMD_FIRST || id > WMI_ROAM_CMD_LAST) return;
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  // The vdev id is in the fixed structure, so nothing can be served without it, and the cases
  // below may use f without testing it again.
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: command 0x%x without its fixed structure", id);
    return;
  }
  // The single lookup for the whole table: a command for an unknown vdev, or for one without roam
  // context, ends here. Only the statistics read-out is logged in that case.
  wlan_roam_vdev* r = roam_of(wmitlv_word(f, vdev_word(id)));
  if (!r) {
    if (id == WMI_ROAM_GET_SCAN_STATS_CMDID)
      WLAN_MSG(MSG_LEGACY_ERROR, "roam: statistics read-out for vdev %u without roam context", wmitlv_word(f, WMI_ROAM_W_VDEV));
    return;
  }
  // Everything but the control flags and the RSSI thresholds needs roam offload.
  const bool offload = r->profile.offload_enabled != 0;
  // Six cases test the offload flag here: scan mode, scan period, RSSI change, AP profile, channel
  // list and scan command. filter_cmd tests it itself, and the other cases pass the command on
  // whatever the flag says.
  switch (id) {
    case WMI_ROAM_SCAN_MODE:
      if (offload) scan_mode_cmd(r, tlvs);
      break;
    case WMI_ROAM_SCAN_RSSI_THRESHOLD: rssi_thresh_cmd(r, tlvs); break;
    // The period is cut to its low 24 bits; the other words are passed as the host sent them.
    case WMI_ROAM_SCAN_PERIOD:
      if (offload)
        wlan_roam_set_scan_period(r, wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_PERIOD) & 0xffffff,
                                  wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_AGE), wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_INACT_MS),
                                  wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_INACT_COUNT),
                                  wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_AFTER_INACT_MS),
                                  wmitlv_word(f, WMI_ROAM_SCAN_PERIOD_W_FULL_MS));
      break;
    case WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD:
      if (offload) wlan_roam_set_rssi_change(r, wmitlv_word(f, WMI_ROAM_RSSI_CHANGE_W_STEP),
                                             wmitlv_word(f, WMI_ROAM_RSSI_CHANGE_W_HI_INTERVAL));
      break;
    case WMI_ROAM_AP_PROFILE:
      if (offload) ap_profile_cmd(r, tlvs);
      break;
    case WMI_ROAM_CHAN_LIST:
      if (offload) chan_list_cmd(r, tlvs);
      break;
    case WMI_ROAM_SCAN_CMD:
      // 1 aborts the running roam scan of a vdev that roams.
      if (offload && (r->ctrl & WLAN_ROAM_CTRL_STARTED) && wmitlv_word(f, WMI_ROAM_SCAN_CMD_W_CMD) == 1 &&
          (r->scan_status & WLAN_ROAM_SS_RUNNING))
        wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
      break;
    // The host's message that it has finished its part of the synchronisation is turned into an
    // ordinary handoff status, so the handoff continues through the same entry as for its other
    // results.
    case WMI_ROAM_SYNCH_COMPLETE: wlan_roam_ho_update_status(r, HO_STATUS_SYNC_DONE); break;
    case WMI_ROAM_SET_RIC_REQUEST_CMDID: ric_cmd(r, tlvs); break;
    case WMI_ROAM_BTM_CONFIG_CMDID: btm_cmd(r, f); break;
    case WMI_ROAM_GET_SCAN_CHANNEL_LIST_CMDID: wlan_roam_get_scan_channel_list_event(r, WLAN_ROAM_CHAN_LIST_EV_HOST); break;
    case WMI_ROAM_GET_SCAN_STATS_CMDID: wlan_roam_send_scan_stats_event(r); break;
    case WMI_ROAM_FILTER_CMDID: filter_cmd(r, tlvs); break;
    case WMI_ROAM_INVOKE_CMDID: invoke_cmd(r, tlvs); break;
    case WMI_ROAM_DEAUTH_CONFIG_CMDID: wlan_roam_deauth_trigger_cmd(r, wmitlv_word(f, WMI_ROAM_DEAUTH_CONFIG_W_ENABLE)); break;
    case WMI_ROAM_BSS_LOAD_CONFIG_CMDID:
      wlan_roam_bss_load_config(r, wmitlv_word(f, WMI_ROAM_BSS_LOAD_W_PERIOD), wmitlv_word(f, WMI_ROAM_BSS_LOAD_W_CU_THRESH),
                                wmitlv_word(f, WMI_ROAM_BSS_LOAD_W_RSSI_2G), wmitlv_word(f, WMI_ROAM_BSS_LOAD_W_RSSI_5G),
                                WLAN_ROAM_BL_WEIGHT_DEFAULT, WLAN_ROAM_BL_WEIGHT_DEFAULT);
      break;
    case WMI_ROAM_CONFIGURE_MAWC_CMDID: {
      const uint32_t params[4] = {wmitlv_word(f, 3), wmitlv_word(f, 4), wmitlv_word(f, 5), wmitlv_word(f, 6)};
      wlan_roam_set_mawc(r, wmitlv_word(f, 2), params);
      break;
    }
    case WMI_ROAM_PER_CONFIG_CMDID:
      // Gets the whole fixed structure as bytes, TLV header first, because this command is decoded
      // by its receiver and not word by word here.
      wlan_roam_per_config_cmd(r, static_cast<const uint8_t*>(f->ptr), WMI_ROAM_PER_CONFIG_BYTES);
      break;
    case WMI_ROAM_IDLE_CONFIG_CMDID:
      wlan_roam_idle_config(r, wmitlv_word(f, 2), wmitlv_word(f, 3), wmitlv_word(f, 4), wmitlv_word(f, 5),
                            wmitlv_word(f, 6), wmitlv_word(f, 7));
      break;
    case WMI_ROAM_PREAUTH_STATUS_CMDID: {
      uint8_t bssid[6];
      // Rebuilds the address from two words in the layout wmi_mac uses: four bytes from the first
      // word, two from the low half of the second. The vdev is passed by id here, not as the
      // context found above.
      wlan_put_le32(bssid, wmitlv_word(f, WMI_ROAM_PREAUTH_STATUS_W_BSSID_LO));
      const uint32_t hi = wmitlv_word(f, WMI_ROAM_PREAUTH_STATUS_W_BSSID_HI);
      bssid[4] = (uint8_t)hi;
      bssid[5] = (uint8_t)(hi >> 8);
      wlan_roam_ho_sae_preauth_result(wmitlv_word(f, WMI_ROAM_PREAUTH_STATUS_W_VDEV),
                                      wmitlv_word(f, WMI_ROAM_PREAUTH_STATUS_W_STATUS), bssid);
      break;
    }
    case WMI_ROAM_ENABLE_DISABLE_TRIGGER_REASON_CMDID:
      // The host names the reasons it wants enabled, the module stores those disabled, so the 16
      // bits are inverted: 0x0006 becomes 0xfff9. The new mask has no effect until
      // wlan_roam_apply_trigger_masks combines it, so the two calls belong together.
      r->disabled_mask[2] = (wmitlv_word(f, WMI_ROAM_TRIGGER_REASON_W_BITMAP) & 0xffff) ^ 0xffff;
      wlan_roam_apply_trigger_masks(r);
      break;
    default:
      // Triggers, invoke, statistics and the hand-off's commands come with their owners.
      WLAN_MSG(MSG_LEGACY_MED, "roam: command 0x%x for vdev %u not served yet", id, wmitlv_word(f, vdev_word(id)));
      break;
  }
}

// ---- the roam event to the host ----

namespace {
enum : uint32_t {
  WMI_ROAM_EVENTID = 0xb001,
  ROAM_EVENT_TLV_HDR = 0x00300018,  // tag 0x30, 24 bytes
  ROAM_EVENT_BYTES = 28,
  HO_STATUS_BMISS = 6,
  ROAM_WAKE_REASON_DEAUTH = 3,      // the host's wake reason of a lost connection
  ROAM_WOW_EVENT = 2,               // the host's wake event for roaming
};
// A deauthentication or disassociation the AP sent is worth waking a
// suspended host for, when the host asked to be woken for roaming.
void roam_event_wake_host(uint32_t vdev_id) {
  // Does nothing unless the device is in wake-on-wireless state 1, so an awake host simply gets
  // the event.
  if (!g_wlan_dev || wlan_wow_get_state(g_wlan_dev) != 1) return;
  if (!_wow_is_evt_enabled(ROAM_WOW_EVENT)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_EVENT_TO_HOST vdev %d: roam wake event off, the host sleeps on", vdev_id);
    return;
  }
  _wow_wakeup_host(0, ROAM_WAKE_REASON_DEAUTH, vdev_id);
}
}  // namespace

// Returns 0 when the event went out or was turned into a handoff status, and -1 when no buffer was
// available or the send failed. A vdev id without a vdev is not an error: the event is still sent,
// with an RSSI of 0.
int _wlan_roam_event_to_host_with_notif_params(uint32_t vdev_id, uint32_t reason, uint32_t notif, uint32_t param) {
  wlan_vdev* v = g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (r) wlan_roam_prof_next_ho_record();
  // While an MLME session is live, a beacon miss belongs to the running handoff. It is fed to the
  // handoff as status 6 and the host is told nothing, since the handoff has still to decide the
  // outcome.
  if (reason == WLAN_ROAM_EV_BMISS && r && v->mlme && wlan_mlme_find_live_session(v->mlme, v->mlme->session_count)) {
    wlan_roam_ho_update_status(r, HO_STATUS_BMISS);
    return 0;
  }
  // The wake-up is requested before the event is allocated, so a suspended host is asked to wake
  // even if the allocation then fails.
  if (reason == WLAN_ROAM_EV_DEAUTH) roam_event_wake_host(vdev_id);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, ROAM_EVENT_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_EVENT_TO_HOST reason=%d, notif=%d, ret=%d", reason, notif, -1);
    return -1;
  }
  uint8_t* p = wmi_event_payload(ev);
  const uint32_t rssi = v ? wlan_scan_bcn_rssi(v) : 0;
  // Seven words make the 28 bytes of the event: the header, whose length field of 24 leaves out
  // the header itself, and six data words, the last of which stays 0.
  const uint32_t w[7] = {ROAM_EVENT_TLV_HDR, vdev_id, reason, rssi, notif, param, 0};
  for (uint32_t i = 0; i < 7; ++i) wlan_put_le32(p + 4 * i, w[i]);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_EVENT_TO_HOST vdev %d reason=%d, notif=%d, param=%d", vdev_id, reason, notif, param);
  const int rc = wmi_event_send_or_free(ev, WMI_ROAM_EVENTID, ROAM_EVENT_BYTES);
  return rc < 0 ? -1 : 0;
}

// ---- the handoff's requests to the host about its candidate ----

namespace {
enum : uint32_t {
  WMI_ROAM_SAE_START_EVENTID = 0xb007,
  WMI_ROAM_PMK_REQUEST_EVENTID = 0xb008,
  SAE_START_TLV_HDR = 0x03360018,     // tag 0x336, 24 bytes
  SAE_START_BYTES = 28,
  PMK_REQ_TLV_HDR = 0x033a0004,       // tag 0x33a, 4 bytes
  PMK_REQ_ARRAY_HDR = 0x0012000c,     // array of one 8-byte element
  PMK_REQ_ELEM_HDR = 0x00120008,
  PMK_REQ_BYTES = 24,
};
// The reverse of wmi_mac. It writes 8 bytes, with the upper two zero, so the destination needs
// room for two full words.
void put_bssid(uint8_t* p, const uint8_t* b) {
  memcpy(p, b, 4);
  wlan_put_le32(p + 4, (uint32_t)b[4] | (uint32_t)b[5] << 8);
}
}  // namespace

// Asks the host for the key of the current candidate, which therefore has to be chosen first;
// without one, and when no buffer is available or the send fails, the result is -1. The 24 bytes
// are a header, the vdev id, an array header, an element header and the 8-byte address.
int wlan_roam_ho_request_pmk(wlan_roam_vdev* r) {
  if (!r || !r->vdev || !r->cur_cnd) return -1;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, PMK_REQ_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_HO PMK request for vdev %u: no event buffer", r->vdev->id);
    return -1;
  }
  uint8_t* p = wmi_event_payload(ev);
  wlan_put_le32(p, PMK_REQ_TLV_HDR);
  wlan_put_le32(p + 4, r->vdev->id);
  wlan_put_le32(p + 8, PMK_REQ_ARRAY_HDR);
  wlan_put_le32(p + 12, PMK_REQ_ELEM_HDR);
  put_bssid(p + 16, r->cur_cnd->bssid);
  const uint8_t* b = r->cur_cnd->bssid;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO PMK request vdev %u BSSID %02x..%02x%02x", r->vdev->id, b[0], b[4], b[5]);
  return wmi_event_send_or_free(ev, WMI_ROAM_PMK_REQUEST_EVENTID, PMK_REQ_BYTES) < 0 ? -1 : 0;
}

// Asks the host to start the SAE exchange with the current candidate. The host's answer comes back
// as the pre-authentication status command, which the command handler passes to
// wlan_roam_ho_sae_preauth_result with the BSSID.
int wlan_roam_sae_preauth_start(wlan_roam_vdev* r) {
  if (!r || !r->vdev || !r->cur_cnd) return -1;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, SAE_START_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_WPA3: no event buffer for the SAE start of vdev %u", r->vdev->id);
    return -1;
  }
  uint8_t* p = wmi_event_payload(ev);
  // Just the first 16 bytes are written below. The remaining 12 belong to the structure the header
  // announces, so they must be zero and not whatever the buffer held.
  memset(p, 0, SAE_START_BYTES);
  wlan_put_le32(p, SAE_START_TLV_HDR);
  wlan_put_le32(p + 4, r->vdev->id);
  put_bssid(p + 8, r->cur_cnd->bssid);
  const uint8_t* b = r->cur_cnd->bssid;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_WPA3: Send SAE Preauth start event for BSSID = %x %x %x", b[0], b[1], b[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_WPA3: ... %x %x %x", b[3], b[4], b[5]);
  return wmi_event_send_or_free(ev, WMI_ROAM_SAE_START_EVENTID, SAE_START_BYTES) < 0 ? -1 : 0;
}

// ---- the host's channel-utilisation query (0x27005) ----

namespace {
enum : uint32_t {
  WMI_OEM_CU_EVENTID = 0x27007,
  CU_EVENT_TLV_HDR = 0x034f0008,   // tag 0x34f, 8 bytes
  CU_ITEM_HDR = 4,                 // u16 type, u16 length
  CU_TYPE_REQUEST = 1, CU_TYPE_NOT_AVAILABLE = 26, CU_TYPE_PERCENT = 27,
  CU_SUB_CU = 13, CU_SUB_REG_DUMP = 5,
  CU_W_VDEV = 1, CU_W_DATA_LEN = 2,
};
// Writes the item's header and returns its size, so the caller's pointer ends up at the value. The
// value is left to the caller, who also has to move past it.
uint32_t put_item(uint8_t* p, uint16_t type, uint16_t len) {
  wlan_put_le16(p, type);
  wlan_put_le16(p + 2, len);
  return CU_ITEM_HDR;
}
}  // namespace

// Answers a request item of the host. The item is checked step by step (TLVs present, header
// inside the data, value inside the data) before its sub-type is read, and each failed check ends
// the request with a log but no event.
void wlan_oem_send_event_for_cu_data(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* f = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  const wmitlv_array_entry* a = tlvs ? wmitlv_entry(tlvs, 1) : nullptr;
  if (!f || !a || !a->ptr) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_oem_send_event_for_cu_data: no item");
    return;
  }
  const uint32_t vdev_id = wmitlv_word(f, CU_W_VDEV), data_len = wmitlv_word(f, CU_W_DATA_LEN);
  const auto* d = static_cast<const uint8_t*>(a->ptr);
  // The item and the host's data length must lie inside the bytes it sent.
  if (data_len > a->count || data_len < CU_ITEM_HDR) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_oem_send_event_for_cu_data: data length %u of %u bytes", data_len, a->count);
    return;
  }
  const uint32_t type = wlan_get_le16(d), len = wlan_get_le16(d + 2);
  // The header could be read because at least 4 bytes are known to exist. This test covers the
  // value: a request of length 4 needs a data length of at least 8, otherwise the two 16-bit words
  // read next would lie outside the item.
  if (CU_ITEM_HDR + len > data_len || type != CU_TYPE_REQUEST || len != 4) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_oem_send_event_for_cu_data: item type %u length %u refused", type, len);
    return;
  }
  const uint32_t sub = wlan_get_le16(d + 4), arg = wlan_get_le16(d + 6);
  // The register dump is a separate request that shares this command. It does not depend on the
  // vdev, so it is served before the vdev is looked up.
  if (sub == CU_SUB_REG_DUMP) {
    if (wlan_scan_pdev_reg_dump(g_wlan_dev) != 0)
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_oem_send_event_for_cu_data: register dump not sent");
    return;
  }
  if (sub != CU_SUB_CU) {
    WLAN_MSG(MSG_LEGACY_MED, "wlan_oem_send_event_for_cu_data: sub-type %u not served", sub);
    return;
  }
  wlan_vdev* v = g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  // Not available: no roaming on the vdev, or the vdev is not up.
  const bool available = r && (v->state_flags & WLAN_VDEV_ST_UP) && v->bss_peer;
  // The echoed request and the availability item take 8 bytes each, 16 together. The percentage
  // item adds a 4-byte header and one byte, 21 in all. With the 12-byte fixed TLV and the 4-byte
  // array header the event is 32 or 37 bytes long.
  const uint32_t bytes = available ? 21 : 16, total = 12 + 4 + bytes;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, total);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_oem_send_event_for_cu_data: memory allocation failed, %d", (int)total);
    return;
  }
  uint8_t* p = wmi_event_payload(ev);
  memset(p, 0, total);
  wlan_put_le32(p, CU_EVENT_TLV_HDR);
  wlan_put_le32(p + 4, bytes);
  // The array length has to equal the bytes written through q below, so a new item means changing
  // the byte count computed above as well.
  wlan_put_le32(p + 12, (uint32_t)WMITLV_TAG_ARRAY_BYTE << 16 | bytes);
  uint8_t* q = p + 16;
  q += put_item(q, CU_TYPE_REQUEST, 4);
  wlan_put_le16(q, CU_SUB_CU);
  wlan_put_le16(q + 2, (uint16_t)arg);
  q += 4;
  q += put_item(q, CU_TYPE_NOT_AVAILABLE, 4);
  // The first byte is 1 when the utilisation is not available; the other three bytes of the value
  // stay zero from the memset. The percentage item follows only when this byte is 0.
  q[0] = available ? 0 : 1;
  q += 4;
  if (available) {
    q += put_item(q, CU_TYPE_PERCENT, 1);
    // Clamped before the cast, because a larger value would otherwise be cut to its low byte: 300
    // would be reported as 44 and not as 100.
    q[0] = (uint8_t)(r->cur_cu_pcnt > 100 ? 100 : r->cur_cu_pcnt);
  }
  (void)wmi_event_send_or_free(ev, WMI_OEM_CU_EVENTID, total);
}

// ---- roam statistics (0xb009) and the rejection list (0xb006) ----
//
// The statistics event is built in the module's 2 KB buffer and sent from
// it; the buffer stays busy until the transport gives it back, and then the
// next pending records go. One event carries at most two records: per
// record a trigger, a scan, its channels, the connected AP and the scanned
// APs, a result, neighbour-report information and the frames, then the
// RSSI ring's entries.

namespace {
// The ST_LEN values leave out the 4-byte element header, so an element takes ST_LEN + 4 bytes.
// Changing one changes both the size calculation and the writer, as both use the same constants.
enum : uint32_t {
  WMI_ROAM_STATS_EVENTID = 0xb009,
  WMI_ROAM_BLACKLIST_EVENTID = 0xb006,
  ST_TAG_FIXED = 0x351, ST_TAG_TRIGGER = 0x352, ST_TAG_SCAN = 0x353, ST_TAG_CHAN = 0x354, ST_TAG_AP = 0x355,
  ST_TAG_RESULT = 0x356, ST_TAG_NR = 0x357, ST_TAG_NR_CHAN = 0x358, ST_TAG_FRAME = 0x362, ST_TAG_RSSI = 0x3b4,
  ST_LEN_FIXED = 8, ST_LEN_TRIGGER = 120, ST_LEN_SCAN = 28, ST_LEN_CHAN = 8, ST_LEN_AP = 60, ST_LEN_RESULT = 24,
  ST_LEN_NR = 28, ST_LEN_NR_CHAN = 4, ST_LEN_FRAME = 32, ST_LEN_RSSI = 16,
  ST_ARRAYS = 9,
  ST_ROOM = 12,                       // the transport's room in front of the payload
  REJ_TLV_HDR = 0x030c0004, REJ_ELEM_HDR = 0x00120020, REJ_ELEM_BYTES = 36,
};
// One flag for the module, not one per vdev, because all vdevs share the scratch buffer. It is set
// just before an event is handed to the transport and cleared in stats_released; nothing may write
// to the buffer in between.
WLAN_BSS uint32_t g_roam_stats_busy;  // the module's buffer is out with an event
// Set while stats_pump runs. It tells stats_released that a loop is already active further up the
// stack, so a release during a send only frees the buffer.
WLAN_BSS uint32_t g_roam_stats_sending;

// The tag goes into the upper half and the length into the lower one: tag 0x352 with 120 bytes
// gives 0x03520078.
uint32_t elem_hdr(uint32_t tag, uint32_t len) { return tag << 16 | len; }
uint32_t array_hdr(uint32_t len) { return (uint32_t)WMITLV_TAG_ARRAY_STRUC << 16 | len; }

// Channels of a bitmap, lowest first, at most `max`.
uint32_t bitmap_chans(const uint32_t* bm, uint32_t max, uint16_t* out) {
  // Callers size `out` for WLAN_ROAM_CHAN_NUM_MAX + 1 entries, which is the most this loop can
  // find, so a large `max` does no harm. The bitmap must have words up to that channel. Channel
  // 36, for example, is bit 4 of word 1.
  uint32_t n = 0;
  for (uint32_t c = 0; c <= WLAN_ROAM_CHAN_NUM_MAX && n < max; ++c)
    if (bm[c / 32] & (1u << (c % 32))) out[n++] = (uint16_t)c;
  return n;
}
// Channel 6 gives 2437 MHz, 36 gives 5180 MHz. Channel 14 is handled first because it does not
// follow the 5 MHz spacing of the other 2.4 GHz channels.
uint32_t chan_mhz(uint32_t c) {
  if (c == 14) return 2484;
  if (c >= 1 && c < 14) return 2407 + 5 * c;
  return 5000 + 5 * c;
}
uint32_t rec_aps(const wlan_roam_stats_rec& r) { return (r.num_ap > WLAN_ROAM_STATS_APS ? WLAN_ROAM_STATS_APS : r.num_ap); }
// Counts by really collecting the channels, because num_chan may be larger than the number of bits
// set. The size calculation and the writer thus agree on how many elements there are.
uint32_t rec_chans(const wlan_roam_stats_rec& r) {
  uint16_t c[WLAN_ROAM_CHAN_NUM_MAX + 1];
  return bitmap_chans(r.chan_bitmap, r.num_chan, c);
}
uint32_t rec_nr_chans(const wlan_roam_stats_rec& r) {
  uint16_t c[WLAN_ROAM_CHAN_NUM_MAX + 1];
  return bitmap_chans(r.nr_chan_bitmap, r.nr_chan_count, c);
}
// A frame slot with kind 0 is empty. The writer skips the same slots, so the count matches what is
// written.
uint32_t rec_frames(const wlan_roam_stats_rec& r) {
  uint32_t n = 0;
  for (const wlan_roam_stats_frame& f : r.frames) n += f.kind != 0;
  return n;
}
uint32_t rssi_entries(const wlan_roam_stats& s) {
  uint32_t n = 0;
  for (const wlan_roam_stats_rssi& e : s.rssi) n += e.kind != 0;
  return n;
}
// Bytes of an event with `n` records from the start index.
uint32_t stats_event_len(const wlan_roam_stats& s, uint32_t n) {
  // Must add up exactly what build_stats_event writes, as the room check and the event allocation
  // rely on it. The fixed structure and nine array headers take 48 bytes. A record without
  // channels, scanned APs or frames adds 280, including the connected AP, which is always present,
  // so one such record makes 328 bytes when the RSSI ring is empty.
  uint32_t len = 4 + ST_LEN_FIXED + ST_ARRAYS * 4;
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = s.rec[(s.start + k) % WLAN_ROAM_STATS_RECS];
    len += 4 + ST_LEN_TRIGGER + 4 + ST_LEN_SCAN + rec_chans(r) * (4 + ST_LEN_CHAN) + (1 + rec_aps(r)) * (4 + ST_LEN_AP) +
           4 + ST_LEN_RESULT + 4 + ST_LEN_NR + rec_nr_chans(r) * (4 + ST_LEN_NR_CHAN) + rec_frames(r) * (4 + ST_LEN_FRAME);
  }
  return len + rssi_entries(s) * (4 + ST_LEN_RSSI);
}

// Writes words at a running offset of the module's buffer.
struct st_writer {
  uint8_t* p;
  uint32_t off;
  // No limit is checked here or in elem(); whoever creates the writer must have compared the
  // computed length with the buffer before.
  void u32(uint32_t v) {
    wlan_put_le32(p + off, v);
    off += 4;
  }
  // An element: its header, `len` zeroed bytes, filled by put() at byte offsets from the header.
  uint32_t elem(uint32_t tag, uint32_t len) {
    // Returns the position of the header and not of the data, so the first field of an element is
    // at offset 4. Fields that are not put() stay zero.
    const uint32_t at = off;
    u32(elem_hdr(tag, len));
    memset(p + off, 0, len);
    off += len;
    return at;
  }
  void put(uint32_t at, uint32_t ofs, uint32_t v) { wlan_put_le32(p + at + ofs, v); }
  // An array header whose length is patched by close().
  uint32_t open() {
    // Reserves the header word because the length is not known until the elements are written.
    // Arrays do not nest here: each is closed before the next one is opened.
    const uint32_t at = off;
    u32(0);
    return at;
  }
  // The length leaves out the array's own header. With an array opened at offset 12 and one
  // trigger element of 124 bytes written, off is 140 and the length 140 - 12 - 4 = 124. An array
  // closed right after open() gets length 0.
  void close(uint32_t at) { wlan_put_le32(p + at, array_hdr(off - at - 4)); }
};

// The length of 60 does not include the header, so offset 60 is the last valid word of the element
// and the element is full. The rejection flags are split into the lower five bits and the source
// in the upper three.
void put_ap(st_writer& w, const wlan_roam_stats_ap& a) {
  const uint32_t e = w.elem(ST_TAG_AP, ST_LEN_AP);
  w.put(e, 4, a.time);
  w.put(e, 8, a.type);
  w.put(e, 12, (uint32_t)a.bssid[0] | a.bssid[1] << 8 | a.bssid[2] << 16 | (uint32_t)a.bssid[3] << 24);
  w.put(e, 16, (uint32_t)a.bssid[4] | a.bssid[5] << 8);
  w.put(e, 20, a.freq);
  w.put(e, 24, a.rssi_mag);
  w.put(e, 28, a.cong_pcnt);
  w.put(e, 32, a.rssi_score);
  w.put(e, 36, a.cong_score);
  w.put(e, 40, a.score);
  w.put(e, 44, a.etp);
  w.put(e, 48, a.rej_flags & 0x1f);
  w.put(e, 52, a.rej_flags >> 5);
  w.put(e, 56, a.rej_remaining);
  w.put(e, 60, a.rej_time);
}

void log_record(const wlan_roam_stats_rec& r) {
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT trigger: ts = %d reason = %d sub_reason = %d rssi = -%d dBm", r.trigger_ts,
           r.trigger_reason, r.sub_reason, r.trig_rssi);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT scan: type = %d num_chan = %d num_ap = %d", r.scan_type, r.num_chan,
           rec_aps(r));
  for (uint32_t i = 0; i < rec_aps(r); ++i)
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT AP: bssid = %08x%04x score = %d etp = %d",
             (uint32_t)r.ap[i].bssid[0] << 24 | r.ap[i].bssid[1] << 16 | r.ap[i].bssid[2] << 8 | r.ap[i].bssid[3],
             (uint32_t)r.ap[i].bssid[4] << 8 | r.ap[i].bssid[5], r.ap[i].score, r.ap[i].etp);
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT BSS roam result: ts = %d status = %d fail_reason = %d", r.result_ts,
           r.result == 0 ? 1 : 0, r.fail_reason);
}

// Writes the event of `n` records (and the RSSI ring) into the buffer; its length.
uint32_t build_stats_event(wlan_roam_stats& s, uint32_t vdev_id, uint32_t n, uint8_t* p) {
  // The caller has to make sure that the buffer holds stats_event_len(s, n) bytes. The nine arrays
  // come in a fixed order and are written even when empty, because their headers carry the same
  // tag and only their position tells them apart.
  st_writer w{p, 0};
  w.u32(elem_hdr(ST_TAG_FIXED, ST_LEN_FIXED));
  w.u32(vdev_id);
  w.u32(n);
  // Walks the ring from the oldest pending record and wraps at its end, with the same index rule
  // as stats_event_len, so both look at the same records.
  auto rec = [&](uint32_t k) -> wlan_roam_stats_rec& { return s.rec[(s.start + k) % WLAN_ROAM_STATS_RECS]; };
  uint32_t a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = rec(k);
    log_record(r);
    const uint32_t e = w.elem(ST_TAG_TRIGGER, ST_LEN_TRIGGER);
    w.put(e, 4, r.trigger_ts);
    w.put(e, 8, r.trigger_reason);
    w.put(e, 12, r.sub_reason);
    w.put(e, 16, r.trig_rssi);
    // The structure has separate fields for each trigger, while the record reuses a few of its
    // own. The same thresh_or_cu goes to offset 20 for a low-RSSI or periodic trigger and to 24
    // for BSS load; a reason not listed leaves the extra fields zero.
    switch (r.trigger_reason) {
      case WLAN_ROAM_TRIG_LOW_RSSI:
      case WLAN_ROAM_TRIG_PERIODIC: w.put(e, 20, r.thresh_or_cu); break;
      case WLAN_ROAM_TRIG_BSS_LOAD: w.put(e, 24, r.thresh_or_cu); break;
      case WLAN_ROAM_TRIG_DEAUTH:
        w.put(e, 28, r.trig_rssi);
        w.put(e, 32, r.next_rssi_or_code);
        break;
      case WLAN_ROAM_TRIG_BTM:
        w.put(e, 36, r.trig_rssi);
        w.put(e, 40, r.btm_disassoc);
        w.put(e, 44, r.btm_validity);
        w.put(e, 48, r.btm_cands);
        break;
      default: break;
    }
  }
  w.close(a);
  a = w.open();
  uint32_t frames_so_far = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = rec(k);
    // A running total over the records and not a count per record: with 3 frames in the first and
    // 2 in the second the fields hold 3 and 5, which lets the reader split the single frame array
    // at those positions.
    frames_so_far += rec_frames(r);
    const uint32_t e = w.elem(ST_TAG_SCAN, ST_LEN_SCAN);
    w.put(e, 4, r.scan_type);
    w.put(e, 8, r.next_rssi_or_code & 0xff);
    w.put(e, 12, r.scan_type == WLAN_ROAM_SCAN_FULL ? rec_chans(r) : 0);
    // One more than the scanned APs, because the connected AP is written in front of them in the
    // AP array below.
    w.put(e, 16, rec_aps(r) + 1);
    w.put(e, 20, frames_so_far);
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    uint16_t c[WLAN_ROAM_CHAN_NUM_MAX + 1];
    const uint32_t m = bitmap_chans(rec(k).chan_bitmap, rec(k).num_chan, c);
    for (uint32_t i = 0; i < m; ++i) w.put(w.elem(ST_TAG_CHAN, ST_LEN_CHAN), 4, chan_mhz(c[i]));
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    const wlan_roam_stats_rec& r = rec(k);
    // A copy, because the type has to be set for the event while the stored record is left
    // unchanged.
    wlan_roam_stats_ap conn = r.conn;
    conn.type = WLAN_ROAM_STATS_AP_CONNECTED;
    put_ap(w, conn);
    for (uint32_t i = 0; i < rec_aps(r); ++i) put_ap(w, r.ap[i]);
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t e = w.elem(ST_TAG_RESULT, ST_LEN_RESULT);
    w.put(e, 4, rec(k).result_ts);
    // The record uses 0 for a good result and the event uses 1, so the value is turned round;
    // log_record does the same.
    w.put(e, 8, rec(k).result == 0 ? 1 : 0);
    w.put(e, 12, rec(k).fail_reason);
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t e = w.elem(ST_TAG_NR, ST_LEN_NR);
    w.put(e, 4, rec(k).nr_type);
    w.put(e, 8, rec(k).nr_req_ts);
    w.put(e, 12, rec(k).nr_resp_ts);
    w.put(e, 16, rec_nr_chans(rec(k)));
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k) {
    uint16_t c[WLAN_ROAM_CHAN_NUM_MAX + 1];
    const uint32_t m = bitmap_chans(rec(k).nr_chan_bitmap, rec(k).nr_chan_count, c);
    for (uint32_t i = 0; i < m; ++i) w.put(w.elem(ST_TAG_NR_CHAN, ST_LEN_NR_CHAN), 4, chan_mhz(c[i]));
  }
  w.close(a);
  a = w.open();
  for (uint32_t k = 0; k < n; ++k)
    for (const wlan_roam_stats_frame& f : rec(k).frames) {
      if (!f.kind) continue;
      const uint32_t e = w.elem(ST_TAG_FRAME, ST_LEN_FRAME);
      w.put(e, 4, f.time);
      w.put(e, 8, f.kind & ~0xff80u);
      w.put(e, 12, f.status);
    }
  w.close(a);
  a = w.open();
  // These entries belong to the vdev and not to a record, so they go out with whichever event is
  // built next. Taking them by reference allows kind to be reset; building an event therefore
  // changes the statistics and must not be done just to measure it.
  for (wlan_roam_stats_rssi& r : s.rssi) {
    if (!r.kind) continue;
    const uint32_t e = w.elem(ST_TAG_RSSI, ST_LEN_RSSI);
    w.put(e, 4, r.time);
    w.put(e, 8, r.kind);
    w.put(e, 12, r.rssi);
    w.put(e, 16, r.thresh);
    r.kind = 0;  // sent once
  }
  w.close(a);
  return w.off;
}

// Declared ahead because of a cycle: send_one hands this callback to the transport, and the
// callback calls stats_pump, which calls send_one.
void stats_released(void* arg);

// The statistics diagnostics' dump of an event as sent: eight words a
// line, the words left over one a line. A length that is not whole words
// or does not fit the module's buffer is not read.
void roam_dump_buffer(const uint8_t* p, uint32_t len, uint32_t room) {
  // Limits the reads to the module's buffer and to whole words; the modulo test matters because
  // the loops below read four bytes at a time.
  if (!p || len == 0 || len % 4 != 0 || len > room) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam_dump_buffer error length %d", len);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM BUFFER START:");
  const uint32_t words = len / 4;
  uint32_t i = 0;
  // With 20 words this prints two lines of eight, and the loop after it prints the remaining four
  // one by one.
  for (; i + 8 <= words; i += 8) {
    const uint8_t* q = p + 4 * i;
    WLAN_PRINTF(MSG_LEGACY_MED, "%x %x %x %x %x %x %x %x", wlan_get_le32(q), wlan_get_le32(q + 4), wlan_get_le32(q + 8),
             wlan_get_le32(q + 12), wlan_get_le32(q + 16), wlan_get_le32(q + 20), wlan_get_le32(q + 24),
             wlan_get_le32(q + 28));
  }
  for (; i < words; ++i) WLAN_MSG(MSG_LEGACY_MED, "%x", wlan_get_le32(p + 4 * i));
  WLAN_MSG(MSG_LEGACY_MED, "ROAM BUFFER END");
}
void roam_dump_sent(const wlan_roam_module* m, const uint8_t* p, uint32_t len) {
  if (g_wlan_roam_ut.stats_diag) roam_dump_buffer(p, len, m->scratch_len);
}

// One event of the pending records: 1 when one went out.
bool send_one(wlan_roam_vdev* r) {
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  wlan_roam_module* m = r->module;
  if (!s || !m || !m->scratch || s->unsent == 0) return false;
  // Nothing is lost by returning: the records stay pending and are tried again with the next send,
  // which wlan_roam_send_pending_stats can start.
  if (g_wlan_dev && wlan_wow_get_state(g_wlan_dev) != 0) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT Not sending as host is in Sleep");
    return false;
  }
  // The buffer still belongs to the transport. The pending records are picked up again from
  // stats_released.
  if (g_roam_stats_busy) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT is_buffer_consumed=%d", 0);
    return false;
  }
  const uint32_t room = m->scratch_len;
  uint32_t n = s->unsent < (uint32_t)WLAN_ROAM_STATS_PER_EVENT ? (uint32_t)s->unsent : (uint32_t)WLAN_ROAM_STATS_PER_EVENT;
  uint32_t len = stats_event_len(*s, n);
  // A pair that is too large is cut to its older record; the second one stays pending for a later
  // event.
  if (len > room && n > 1) len = stats_event_len(*s, --n);
  if (len > room) {
    // A record that cannot fit would hold the ring for ever: it is dropped.
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_WMI_LOG_STAT Not sending event as event size[%d] exceeds max_buffer length[%d]", len,
             room);
    // Moving the start and lowering the count together keeps the ring consistent. A true result
    // lets stats_pump go straight on to the next record, although no event was sent in this round.
    s->start = (uint8_t)((s->start + 1) % WLAN_ROAM_STATS_RECS);
    --s->unsent;
    return s->unsent != 0;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  // The allocation comes before the event is built, so a failure here costs nothing: the records
  // stay pending and the RSSI entries, which building clears, are still there.
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_WMI_LOG_STAT ROAM_STATS_EVENT_BUFFER_ALLOCATION_FAILED");
    return false;
  }
  // The payload starts ST_ROOM bytes into the buffer, because the transport writes in front of the
  // payload it is given.
  uint8_t* payload = m->scratch + ST_ROOM;
  const uint32_t vdev_id = r->vdev ? r->vdev->id : 0;
  const uint32_t built = build_stats_event(*s, vdev_id, n, payload);
  s->start = (uint8_t)((s->start + n) % WLAN_ROAM_STATS_RECS);
  s->unsent = (uint8_t)(s->unsent - n);
  // With nothing pending, the start is set to the slot where recording goes on, so the next record
  // to become pending is found there.
  if (s->unsent == 0) s->start = s->idx;
  // Set before the send and not after it: the transport may give the buffer back during the call,
  // and setting the flag afterwards would undo that release and leave the buffer busy for good.
  g_roam_stats_busy = 1;
  // The transport gets the scratch buffer itself, with the callback that gives it back. The
  // context is the roam vdev, so r has to stay valid until the callback has run.
  wmi_event_set_class0(ev, payload, stats_released, r);
  (void)wmi_event_send_or_free(ev, WMI_ROAM_STATS_EVENTID, built);
  roam_dump_sent(m, payload, built);
  return true;
}

// The records of a vdev while the buffer comes back at once; a buffer
// given back during a send lets the loop here go on instead of nesting.
void stats_pump(wlan_roam_vdev* r) {
  // Keeps the pump from being entered twice, which would build a second event in the middle of a
  // send.
  if (g_roam_stats_sending) return;
  g_roam_stats_sending = 1;
  // Goes on only while a send or a dropped record reports progress and the buffer is already free
  // again. If the transport keeps the buffer, the loop ends and stats_released starts it again
  // later.
  while (send_one(r) && !g_roam_stats_busy) {
  }
  g_roam_stats_sending = 0;
}

// Called when the transport is done with the buffer. The flag is cleared first, since send_one
// refuses to work while it is set; the pump is then started only if no loop is running that would
// go on by itself.
void stats_released(void* arg) {
  g_roam_stats_busy = 0;
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  if (r && !g_roam_stats_sending) stats_pump(r);
}
}  // namespace

uint32_t wlan_roam_stats_buf_busy(void) { return g_roam_stats_busy; }
// Any non-zero value counts as busy. Clearing the flag here does not start the pump, unlike a
// release by the transport.
void wlan_roam_stats_buf_set_busy(uint32_t busy) { g_roam_stats_busy = busy ? 1 : 0; }

void wlan_roam_send_stats(wlan_roam_vdev* r) {
  if (!r) return;
  // Statistics are kept separately from the roam context and may be absent; in that case there is
  // nothing to send.
  if (!wlan_roam_stats_of(r)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT Not sending event vdev_roam=%x", 0);
    return;
  }
  stats_pump(r);
}

// Sends the neighbour-report information of the record that is still open, ahead of the full
// event. The record stays in the ring and keeps its data, so the same information is part of its
// regular event later.
void wlan_roam_send_stats_event(wlan_roam_vdev* r) {
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  wlan_roam_module* m = r ? r->module : nullptr;
  if (!s || !m || !m->scratch || !s->open) return;
  const wlan_roam_stats_rec& rec = s->rec[s->idx];
  // A type of 0 means that the open record has no neighbour report yet.
  if (!rec.nr_type) return;
  if ((g_wlan_dev && wlan_wow_get_state(g_wlan_dev) != 0) || g_roam_stats_busy) return;
  // The same fixed part and nine array headers as a full event, plus a single neighbour-report
  // element and its channels. With 3 channels this is 48 + 32 + 24 = 104 bytes.
  const uint32_t len = 4 + ST_LEN_FIXED + ST_ARRAYS * 4 + 4 + ST_LEN_NR + rec_nr_chans(rec) * (4 + ST_LEN_NR_CHAN);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_WMI_LOG_STAT ROAM_STATS_EVENT_BUFFER_ALLOCATION_FAILED");
    return;
  }
  // No trigger: five empty arrays, the neighbour-report element and its channels.
  st_writer w{m->scratch + ST_ROOM, 0};
  w.u32(elem_hdr(ST_TAG_FIXED, ST_LEN_FIXED));
  w.u32(r->vdev ? r->vdev->id : 0);
  w.u32(0);
  for (uint32_t i = 0; i < 5; ++i) w.u32(array_hdr(0));
  uint32_t a = w.open();
  const uint32_t e = w.elem(ST_TAG_NR, ST_LEN_NR);
  w.put(e, 4, rec.nr_type);
  w.put(e, 8, rec.nr_req_ts);
  w.put(e, 12, rec.nr_resp_ts);
  w.put(e, 16, rec_nr_chans(rec));
  w.close(a);
  a = w.open();
  uint16_t c[WLAN_ROAM_CHAN_NUM_MAX + 1];
  const uint32_t n = bitmap_chans(rec.nr_chan_bitmap, rec.nr_chan_count, c);
  for (uint32_t i = 0; i < n; ++i) w.put(w.elem(ST_TAG_NR_CHAN, ST_LEN_NR_CHAN), 4, chan_mhz(c[i]));
  w.close(a);
  w.u32(array_hdr(0));
  w.u32(array_hdr(0));
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_WMI_LOG_STAT NR info Event sent length =%d, ev_len =%d", w.off, len);
  // The same sequence as in send_one, with the same shared buffer and release callback, so a
  // release after this event also sends records that have become pending.
  g_roam_stats_busy = 1;
  wmi_event_set_class0(ev, m->scratch + ST_ROOM, stats_released, r);
  (void)wmi_event_send_or_free(ev, WMI_ROAM_STATS_EVENTID, w.off);
  roam_dump_sent(m, m->scratch + ST_ROOM, w.off);
}

// Saves the link information into the statistics first, and then sends the neighbour-report event.
void wlan_roam_stats_report(wlan_vdev* v) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r) return;
  wlan_roam_stats_save_link_info(r);
  wlan_roam_send_stats_event(r);
}

void wlan_roam_send_pending_stats(uint32_t vdev_id) {
  wlan_vdev* v = g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vdev_id] : nullptr;
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  // A context that exists but is not marked in use is passed over.
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  wlan_roam_send_stats(r);
  wlan_roam_send_stats_event(r);
}

// Ages the list, then reports what is left of it. The ageing is stored even when no event follows,
// either because no entry is left or because no buffer is available.
void wlan_roam_send_rejection_list_update_to_host(wlan_roam_vdev* r) {
  if (!r || !r->vdev) return;
  // Age the list: an entry whose delay is used up leaves it.
  const uint32_t now = cmnos_get_time_ms();
  uint32_t valid = 0;
  // The validity word has one bit per entry, so the list can be no longer than 32 entries. Entries
  // are not moved when one leaves, so the valid ones may have gaps between them.
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX; ++i) {
    if (!(r->rejected_valid & (1u << i))) continue;
    wlan_roam_rejected_ap& e = r->rejected[i];
    // The unsigned difference stays right when the millisecond clock wraps. With 5000 ms
    // remaining, a stamp of 1000 and a time of 3500, 2500 ms have gone and 2500 remain. The stamp
    // then moves to 3500, otherwise the same time would be taken off again in the next call.
    const uint32_t gone = now - e.stamp_ms;
    e.remaining_ms = gone >= e.remaining_ms ? 0 : e.remaining_ms - gone;
    e.stamp_ms = now;
    if (e.remaining_ms == 0) {
      r->rejected_valid &= ~(1u << i);
      r->rejected_changed = 1;
      continue;
    }
    ++valid;
  }
  WLAN_MSG(MSG_LEGACY_MED, "valid_entries=%d", valid);
  if (valid == 0) return;
  // Header, vdev id and array header take 12 bytes and each entry 36, so two entries make 84
  // bytes. The loop below must write exactly the entries counted above, which holds because
  // nothing changes the validity bits in between.
  const uint32_t len = 12 + REJ_ELEM_BYTES * valid;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u rejection list: no event buffer", r->vdev->id);
    return;
  }
  uint8_t* p = wmi_event_payload(ev);
  wlan_put_le32(p, REJ_TLV_HDR);
  wlan_put_le32(p + 4, r->vdev->id);
  wlan_put_le32(p + 8, array_hdr(REJ_ELEM_BYTES * valid));
  uint8_t* q = p + 12;
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX; ++i) {
    if (!(r->rejected_valid & (1u << i))) continue;
    const wlan_roam_rejected_ap& e = r->rejected[i];
    // Nine words fill one element of 36 bytes, its header included. The RSSI goes through uint16_t
    // first so that a negative value would not set the upper half of the word.
    const uint32_t w[9] = {REJ_ELEM_HDR,
                           (uint32_t)e.bssid[0] | e.bssid[1] << 8 | e.bssid[2] << 16 | (uint32_t)e.bssid[3] << 24,
                           (uint32_t)e.bssid[4] | e.bssid[5] << 8,
                           e.remaining_ms,
                           (uint32_t)(uint16_t)e.rssi,
                           (uint32_t)(e.flags & 0x1f),
                           (uint32_t)(e.flags >> 5),
                           e.added_ms,
                           e.delay_ms};
    for (uint32_t k = 0; k < 9; ++k) wlan_put_le32(q + 4 * k, w[k]);
    q += REJ_ELEM_BYTES;
  }
  (void)wmi_event_send_or_free(ev, WMI_ROAM_BLACKLIST_EVENTID, len);
}

// ---- the scan-channel-list event (0xb00a) ----

namespace {
// The fixed part is 48 bytes: header, vdev id, SSID length, 32 bytes of SSID and the reason at
// offset 44. The frequency array, when there is one, starts right behind it.
enum : uint32_t {
  WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID = 0xb00a,
  CHAN_LIST_EV_TLV_HDR = 0x0367002c,  // tag 0x367, 44 bytes
  CHAN_LIST_EV_FIXED = 48,
  CHAN_LIST_EV_MAX = 20,              // frequencies reported at most
  CHAN_LIST_EV_LIMIT = 2036,
  CHAN_LIST_SUPPORTED_MAX = 68,       // supported frequencies looked at
  CHAN_BITMAP_BITS = 192,
  CHAN_LIST_TYPE_BITMAP = 3,
};
}  // namespace

void wlan_roam_get_scan_channel_list_event(wlan_roam_vdev* r, uint32_t reason) {
  if (!r || !r->vdev) return;
  // Just two list types can be reported, the host's own list and the learned bitmap; for any other
  // type the call ends without an event or a log.
  if (r->chan_type != WLAN_ROAM_CHAN_LIST_HOST_ONLY && r->chan_type != CHAN_LIST_TYPE_BITMAP) return;
  uint32_t freqs[CHAN_LIST_EV_MAX];
  uint32_t n = 0;
  bool array = false;
  if (r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY) {
    // A host list that was never set leaves `array` false, and the event then has no array header
    // at all. This differs from an existing list with no entries, which gives an array of length
    // 0.
    array = r->chan_list != nullptr;
    for (uint32_t i = 0; array && i < r->chan_count && n < CHAN_LIST_EV_MAX; ++i) freqs[n++] = r->chan_list[i];
  } else {
    // The learned channels the scan module supports, in its table order.
    array = true;
    uint32_t supp[CHAN_LIST_SUPPORTED_MAX];
    auto* sch = r->module ? static_cast<wlan_scan_sch_ctxt*>(r->module->scan_sch) : nullptr;
    // Without a scan module the result is 0 frequencies, and the event still goes out with an
    // empty array.
    uint32_t m = sch ? _wlan_scan_get_support_ch(sch, WLAN_SCAN_SUPP_ALL, supp, CHAN_LIST_SUPPORTED_MAX) : 0;
    // The result is limited before it is used as a loop bound, so the loop stays within supp[]
    // even if the scan module reports more channels than were asked for.
    if (m > CHAN_LIST_SUPPORTED_MAX) m = CHAN_LIST_SUPPORTED_MAX;
    for (uint32_t i = 0; i < m && n < CHAN_LIST_EV_MAX; ++i) {
      // The bitmap is indexed by channel number while the scan module lists frequencies, so each
      // is converted first. A result of 0 is not taken as a channel, and the range tests come
      // before the bitmap is read.
      const uint32_t ch = wlan_roam_freq_to_chan(supp[i]);
      if (ch && ch < CHAN_BITMAP_BITS && ch < 32 * WLAN_ROAM_CHAN_BITMAP_WORDS && (r->chan_bitmap[ch / 32] >> (ch % 32) & 1u))
        freqs[n++] = supp[i];
    }
  }
  // A full list of 20 frequencies makes 48 + 4 + 80 = 132 bytes.
  const uint32_t len = array ? CHAN_LIST_EV_FIXED + 4 + 4 * n : CHAN_LIST_EV_FIXED;
  if (len > CHAN_LIST_EV_LIMIT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_roam_get_scan_channel_list_event : max event size exceeded %d,max_limit %d", len,
             CHAN_LIST_EV_LIMIT);
    return;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_roam_get_scan_channel_list_event : memory allocation failed %d", len);
    return;
  }
  uint8_t* p = wmi_event_payload(ev);
  memset(p, 0, len);
  wlan_put_le32(p, CHAN_LIST_EV_TLV_HDR);
  wlan_put_le32(p + 4, r->vdev->id);
  // The length is cut to the field's 32 bytes before it is reported and used for the copy, so a
  // longer value cannot run into the reason word. The unused part of the field is zero from the
  // memset.
  const uint32_t ssid_len = r->vdev->ssid_len > WLAN_ROAM_SSID_MAX ? WLAN_ROAM_SSID_MAX : r->vdev->ssid_len;
  wlan_put_le32(p + 8, ssid_len);
  memcpy(p + 12, r->vdev->ssid, ssid_len);
  wlan_put_le32(p + 44, reason);
  if (array) {
    wlan_put_le32(p + CHAN_LIST_EV_FIXED, (uint32_t)WMITLV_TAG_ARRAY_UINT32 << 16 | 4 * n);
    for (uint32_t i = 0; i < n; ++i) wlan_put_le32(p + CHAN_LIST_EV_FIXED + 4 + 4 * i, freqs[i]);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_CHANNEL_LIST vdev %u type %u reason %u channels %u", r->vdev->id, r->chan_type,
           reason, n);
  (void)wmi_event_send_or_free(ev, WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID, len);
}
