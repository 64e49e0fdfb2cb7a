// The peer WMI commands (group 0x6): one table of fourteen rows, all naming
// dispatch_wlan_peer_cmds, run on "WLAN RT". The dispatcher decodes each
// command's fixed words and drives the peer table (wlan_peer.cpp), the
// lower MAC's peer and address-search objects and rate control, whose
// requests (thread message 73) are handled on the MAC's transmit thread by
// wlan_vdev_change_minimum_allowed_mcs_internal.
//
//   0x6001 create -> wlan_vdev_dispatch_peer_create -> wlan_alloc_new_peer
//   0x6002 delete -> wlan_vdev_dispatch_peer_delete -> wlan_free_peer
//                    ... 0x6007 at once (no peer, or references left) or
//                    at the lower MAC's confirmation
//   0x6005 assoc  -> wlan_vdev_dispatch_peer_assoc (14 steps) -> 0x6006
//   0x6009 info   -> 0x6002;  0x600a value -> 0x6004
//
// What the host may get wrong is refused with a log and never stops the
// firmware: a vdev id at or above the configured count or naming a free
// slot (every command that names a vdev, 0x6002 and 0x600a included), a
// create of an undefined type or of the all-zero address, more legacy rates
// than the rate table holds, rate counts beyond their byte arrays, and a
// stream count (parameter 5) of 32 or more.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/power/power_api.h"
#include "wlan/roam/roam_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("wlan_peer_cmd");

WLAN_BSS wlan_peer_cmd_counts g_wlan_peer_cmd_counts;

namespace {
constexpr uint32_t SS_MASK_SHIFT_A = WLAN_PEER_STATE_SS_A_SHIFT, SS_MASK_SHIFT_B = WLAN_PEER_STATE_SS_B_SHIFT,
                   SS_MASK_SHIFT_C = WLAN_PEER_STATE_SS_C_SHIFT;
constexpr uint32_t LEGACY_RATES_MAX = 12, HT_RATES_MAX = 16, MAX_NSS_PARAM = 32;
constexpr uint32_t VDEV_ID_MAX_DELETE = 15;
constexpr uint32_t PHY_MODE_11G = 2, PHY_MODE_VHT20 = 10, PHY_MODE_OVERRIDE_A = 14, PHY_MODE_OVERRIDE_B = 15;
constexpr uint32_t RX_OVERRIDE_VALID = 1u << 31, RX_OVERRIDE_NSS = 0x7;
constexpr uint16_t VHT_RATE_SET_ONE_SS = 0xfffc;
constexpr uint32_t ASSOC_STATUS_OK = 0, ASSOC_STATUS_NO_PEER = 1;
constexpr uint32_t CHAN_5G_MHZ = 3000, RATE_DEFAULT_5G = 6000, RATE_DEFAULT_2G = 1000;
constexpr uint32_t INFO_BUF_BYTES = 12 + WMI_PEER_INFO_FIXED_LEN + 4 + WMI_PEER_INFO_REC_LEN * WMI_PEER_INFO_MAX_RECS;
constexpr uint8_t BCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Rate-control mode words under which the assoc derives the second limit
// word again, and the address prefix that takes the retry-threshold rule.
constexpr uint32_t RC_MODE_WORD_LIMITED_A = 2, RC_MODE_WORD_LIMITED_B = 3;
constexpr uint8_t RC_LIMIT_OUI[3] = {0x86, 0xc5, 0xa6};
// The lower MAC's tracing feature bit of the vdev's feature word.
constexpr uint32_t WAL_FEATURE_TRACING = 0x400;

// Peer flag-word bits the commands test.
enum : uint32_t {
  PF_AUTH = 1u << 0, PF_QOS_2 = 1u << 2, PF_4 = 1u << 4, PF_HT_A = 1u << 10, PF_HT = 1u << 12, PF_BW40 = 1u << 13,
  PF_VHT = 1u << 25, PF_BW80 = 1u << 26, PF_27 = 1u << 27, PF_BW160 = 1u << 30, PF_31 = 1u << 31,
};
// VHT capability bits of the beamforming roles.
enum : uint32_t {
  VHT_MAX_MPDU_7991 = 1u << 0, VHT_MAX_MPDU_11454 = 1u << 1, VHT_SU_BFER = 1u << 11, VHT_SU_BFEE = 1u << 12,
  VHT_MU_BFER = 1u << 19, VHT_MU_BFEE = 1u << 20,
};
constexpr wlan_field32 VHT_BFEE_STS = {13, 3}, VHT_SOUNDING_DIMS = {16, 3};
constexpr uint32_t HT_CAP_MAX_AMSDU = 1u << 11;
constexpr uint16_t MAX_FRAME_VHT_7991 = 7935, MAX_FRAME_VHT_11454 = 11454, MAX_FRAME_HT_7935 = 4065,
                   MAX_FRAME_HT_3839 = 3839, MAX_FRAME_LEGACY = 2276;
constexpr uint16_t CAP_FLAG_VHT_1SS = 1u << 12, CAP_FLAG_11G_BSS = 1u << 13;
constexpr uint32_t WAL_FLAG_HT_ONLY = 1u << 21, WAL_FLAG_TXBF = 1u << 28, WAL_RATE_WORD_ASSOC = 1u << 3;
enum : uint8_t { BF_SU_BFEE = 0x1, BF_SU_BFER = 0x2, BF_MU_BFER = 0x4, BF_MU_BFEE = 0x8 };
enum : uint32_t { VDEV_BF_SU_BFER = 0x1, VDEV_BF_MU_BFER = 0x2, VDEV_BF_SU_BFEE = 0x4 };

// The pdev's 12-entry legacy rate table, in 500 kb/s units.
constexpr uint8_t legacy_rate_table[LEGACY_RATES_MAX] = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
// Whether the lower MAC traces rate changes on the vdev (its feature word).
bool tracing_on(const wlan_vdev* v) {
  const wal_vdev_cfg* c = v && v->wal ? wal_vdev_cfg_of(v->wal) : nullptr;
  return c && (c->features & WAL_FEATURE_TRACING);
}

// IEEE 802.11 minimum-MPDU-start-spacing codes by microseconds.
uint32_t mpdu_density_code(uint32_t us) {
  switch (us) {
    case 1: return 3;
    case 2: return 4;
    case 4: return 5;
    case 8: return 6;
    case 16: return 7;
    default: return 0;
  }
}

// Why a command was refused (logged).
enum : uint32_t {
  REFUSE_NO_FIXED = 1, REFUSE_NO_VDEV = 2, REFUSE_NO_PEER = 3, REFUSE_BAD_TYPE = 4, REFUSE_ZERO_MAC = 5,
  REFUSE_RATE_COUNT = 6, REFUSE_NSS = 7, REFUSE_LEVEL = 8, REFUSE_NO_BUFFER = 9, REFUSE_TOO_MANY = 10,
  REFUSE_MU_GROUP = 11,
};
// MU group ids the host may name that mean no group.
enum : uint32_t { MU_GID_NONE_99 = 99, MU_GID_NONE_255 = 255 };
void refuse(uint32_t id, uint32_t vdev_id, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "peer command %x for vdev %u refused: reason %u", id, vdev_id, why);
}

// The vdev a command names, when it is configured and in use.
wlan_vdev* cmd_vdev(uint32_t id, uint32_t vdev_id) {
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, vdev_id);
  if (!v || wlan_vdev_is_free(v)) {
    refuse(id, vdev_id, REFUSE_NO_VDEV);
    return nullptr;
  }
  return v;
}

void mac_of(const wmitlv_array_entry* e, uint32_t w, uint8_t* mac) {
  wlan_put_le32(mac, wmitlv_word(e, w));
  wlan_put_le16(mac + 4, (uint16_t)wmitlv_word(e, w + 1));
}

// The live peer of (vdev, mac), or null.
wlan_peer* live_peer(wlan_vdev* v, const uint8_t* mac) {
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  return p && !(p->delete_flags & WLAN_PEER_DEL_DELETED) ? p : nullptr;
}

// The stream mask of a count (its low 7 bits, signed).
uint32_t ss_mask_of(uint32_t n) {
  const int32_t c = (int32_t)((int8_t)(uint8_t)((n & 0x7f) << 1) >> 1);
  return c <= 0 ? 0 : c == 1 ? 1 : 3;
}
void set_state_field(wlan_peer* p, uint32_t shift, uint32_t v2) {
  p->state = (uint16_t)((p->state & ~(3u << shift)) | ((v2 & 3) << shift));
}
uint32_t state_field(const wlan_peer* p, uint32_t shift) { return (p->state >> shift) & 3; }

void post_rc(wlan_vdev* v, wlan_peer* p, uint32_t code, uint32_t value, const rate_peer_params* params = nullptr) {
  rate_ctrl_req r = {};
  r.code = code;
  r.peer = p;
  r.value = value;
  r.pdev = v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (params) r.params = *params;
  if (RATE_SendCtrlMsg(wlan_vdev_mac_thread(v), &r) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "rate-control request %u of peer row %u of vdev %u not posted", code, p ? p->row_index : 0,
             v->id);
}

// The reply the host awaits on the vdev; a start still owed its answer
// keeps its mark (the start's answer and its time-out read it).
void note_pending_reply(wlan_vdev* v, uint32_t event_id) {
  if (v->pending_resp != WMI_VDEV_START_RESP_EVENTID) v->pending_resp = event_id;
}

void notify(wlan_vdev* v, uint32_t code, const wlan_peer* p) {
  wlan_vdev_event ev = {code, p->row_index, v->id};
  wlan_vdev_deliver_notif(v, &ev);
}

// A WMI event of the commands (they run on "WLAN RT").
bool send_small_event(uint32_t id, const uint8_t* b, uint32_t len) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
  if (!ev) return false;
  memcpy(wmi_event_payload(ev), b, len);
  wmi_event_send_or_free(ev, id, len);
  return true;
}

void send_assoc_conf(uint32_t vdev_id, const uint8_t* mac, uint32_t status) {
  uint8_t b[WMI_PEER_ASSOC_CONF_LEN];
  wmi_tlv_writer w = {b, sizeof b};
  w.tlv(WMITLV_TAG_PEER_ASSOC_CONF_EVENT, WMI_PEER_ASSOC_CONF_LEN - 4);
  w.u32(vdev_id);
  w.u32(wlan_get_le32(mac));
  w.u32(wlan_get_le16(mac + 4));
  w.u32(status);
  if (!send_small_event(WMI_PEER_ASSOC_CONF_EVENTID, b, sizeof b))
    WLAN_MSG(MSG_LEGACY_ERROR, "peer assoc confirmation of vdev %u: no event buffer, dropped", vdev_id);
  wlan_peer_send_count_diag_event();
}

// The peer-info event's own buffer (12 bytes of room in front, where the
// transport can reach it), with the transport
// until it is released.
WLAN_BSS uint8_t* wlan_peer_info_buf;
WLAN_BSS uint32_t wlan_peer_info_busy;
void info_buf_release(void*) { __atomic_store_n(&wlan_peer_info_busy, 0, __ATOMIC_RELEASE); }

constexpr wmi_dispatch_entry wlan_peer_rows[] = {
    {dispatch_wlan_peer_cmds, WMI_PEER_CREATE_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_DELETE_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_FLUSH_TIDS_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_SET_PARAM_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_ASSOC_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_ADD_WDS_ENTRY_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_REMOVE_WDS_ENTRY_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_MCAST_GROUP_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_INFO_REQ_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_VALUE_REQ_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_600B_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_UPDATE_WDS_ENTRY_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_INTERNAL_CREATE_CMDID, 0},
    {dispatch_wlan_peer_cmds, WMI_PEER_UNMAP_RESPONSE_CMDID, 0},
};
static_assert(sizeof wlan_peer_rows / sizeof wlan_peer_rows[0] == 14, "the peer table has 14 rows");

constexpr uint32_t B = WMITLV_TAG_ARRAY_BYTE, S = WMITLV_TAG_ARRAY_UINT32;
constexpr uint32_t wlan_peer_desc[] = {
    WMITLV_ROW(WMI_PEER_CREATE_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_CREATE_CMD, WMI_PEER_CREATE_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_DELETE_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_DELETE_CMD, WMI_PEER_DELETE_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_FLUSH_TIDS_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_FLUSH_TIDS_CMD, WMI_PEER_FLUSH_TIDS_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_SET_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_SET_PARAM_CMD, WMI_PEER_SET_PARAM_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_ASSOC_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_ASSOC_CMD, WMI_PEER_ASSOC_CMD_SIZE),
               WMITLV_VAR(B, 1), WMITLV_VAR(B, 1), WMITLV_STRUC(WMITLV_TAG_VHT_RATE_SET, WMI_VHT_RATE_SET_SIZE)),
    WMITLV_ROW(WMI_PEER_ADD_WDS_ENTRY_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_ADD_WDS_CMD, WMI_PEER_ADD_WDS_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_REMOVE_WDS_ENTRY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PEER_REMOVE_WDS_CMD, WMI_PEER_REMOVE_WDS_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_MCAST_GROUP_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_MCAST_GROUP_CMD, WMI_PEER_MCAST_GROUP_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_INFO_REQ_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_INFO_REQ_CMD, WMI_PEER_INFO_REQ_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_VALUE_REQ_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_VALUE_REQ_CMD, WMI_PEER_VALUE_REQ_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_600B_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_600B_CMD, WMI_PEER_600B_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_UPDATE_WDS_ENTRY_CMDID, WMITLV_STRUC(WMITLV_TAG_PEER_UPDATE_WDS_CMD, WMI_PEER_ADD_WDS_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_INTERNAL_CREATE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PEER_INTERNAL_CREATE_CMD, WMI_PEER_CREATE_CMD_SIZE)),
    WMITLV_ROW(WMI_PEER_UNMAP_RESPONSE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PEER_UNMAP_RESPONSE_CMD, WMI_PEER_UNMAP_RESPONSE_CMD_SIZE), WMITLV_VAR(S, 4)),
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_peer_dispatch_table =
    wmi_dispatch_table_of(wlan_peer_rows, WMI_DISPATCH_THREAD_RX, wlan_peer_desc);

// ---- create and delete ----------------------------------------------------------------------

namespace {
// Promotes an internal peer of type 0x80 to the vdev's BSS peer.
void wlan_peer_update_peer(wlan_vdev* v, wlan_peer* p) {
  if (p->type != WLAN_PEER_TYPE_INTERNAL) {
    cmnos_assert("wlan_peer", "wlan_peer_update_peer", __LINE__);
    return;
  }
  if (p->wal) wal_peer_mark_temp_peer_as_bss_peer(p->wal);
  p->type = WLAN_PEER_TYPE_BSS;
  v->bss_peer = p;
  notify(v, WLAN_VDEV_EV_PEER_CREATE, p);
}
}  // namespace

wlan_peer* wlan_vdev_dispatch_peer_create(wlan_vdev* v, const uint8_t* mac, uint32_t type, uint32_t internal) {
  if (internal) {
    // Another module's create: the peer exists and becomes the BSS peer.
    wlan_peer* p = wlan_vdev_find_peer(v, mac);
    if (!p) p = wlan_find_peer_by_mac(v->dev, mac);
    if (!p) {
      cmnos_assert("wlan_peer", "wlan_vdev_dispatch_peer_create", __LINE__);
      return nullptr;
    }
    wlan_peer_update_peer(v, p);
    return p;
  }
  wlan_peer_history_record(v->dev, WLAN_PEER_HIST_CREATE, mac, type, v, 0, 0xff);
  if (v->type == WLAN_VDEV_TYPE_AP && type == WLAN_PEER_TYPE_SELF && memcmp(mac, v->mac_addr, 6) == 0)
    type = WLAN_PEER_TYPE_BSS;
  ++g_wlan_peer_cmd_counts.create;
  if (type > 0xff) {
    refuse(WMI_PEER_CREATE_CMDID, v->id, REFUSE_BAD_TYPE);
    return nullptr;
  }
  return wlan_alloc_new_peer(v, mac, (uint8_t)type);
}

void wlan_vdev_dispatch_peer_delete(wlan_vdev* v, const uint8_t* mac, uint32_t from_host) {
  ++g_wlan_peer_cmd_counts.del;
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  wlan_peer_history_record(v->dev, WLAN_PEER_HIST_DELETE, mac, p ? (uint32_t)p->type : (uint32_t)WLAN_PEER_HIST_NO_PEER, v, 1,
                           from_host ? 1 : 0);
  if (from_host) note_pending_reply(v, WMI_PEER_DELETE_RESP_EVENTID);
  if (p) {
    if (from_host && v->type == WLAN_VDEV_TYPE_STA && p == v->bss_peer && p->type == WLAN_PEER_TYPE_BSS)
      if (wlan_mlme_peer_delete_session(v, mac) != 0) WLAN_MSG(MSG_LEGACY_MED, "peer delete: vdev %u has no MLME session", v->id);
    if (from_host) p->delete_flags |= WLAN_PEER_DEL_HOST_PENDING;
    if (!(p->delete_flags & WLAN_PEER_DEL_DELETED)) {
      p->delete_req_time = 0;  // the time-stamp switch is off
      p->internal = from_host ? 0 : 1;
      wlan_stats_conn_time_update(v, p, 1);
      wlan_free_peer(v, p);
    }
  } else if (from_host) {
    wlan_vdev_send_peer_delete_resp_event(v->id, 0, wlan_get_le32(mac), wlan_get_le16(mac + 4));
  }
  if (v->type == WLAN_VDEV_TYPE_IBSS && v->bss_peer)
    wlan_vdev_update_bss_peer_param0(v, static_cast<wlan_peer*>(v->bss_peer));
}

// ---- parameters -------------------------------------------------------------------------------

void wlan_peer_set_param(wlan_vdev* v, wlan_peer* p, uint32_t id, uint32_t value, const uint8_t* mac) {
  if (p->type == WLAN_PEER_TYPE_INTERNAL) return;
  wal_peer* w = p->wal;
  const bool assoc = (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED;
  rate_node* node = static_cast<rate_node*>(p->rc_node);
  switch (id) {
    case WLAN_PEER_PARAM_MIMO_PS: {
      const uint32_t old = state_field(p, SS_MASK_SHIFT_B);
      if (value == 1) {
        set_state_field(p, SS_MASK_SHIFT_B, 1);
        wal_peer_set_param(w, WAL_PEER_PARAM_MIMO_PS, 0);
      } else {
        wal_peer_set_param(w, WAL_PEER_PARAM_MIMO_PS, value == 2 ? 1 : 0);
        set_state_field(p, SS_MASK_SHIFT_B, state_field(p, SS_MASK_SHIFT_C));
      }
      const uint32_t now = state_field(p, SS_MASK_SHIFT_B);
      if (now != old) post_rc(v, p, RATE_REQ_CHAINMASK, now);
      break;
    }
    case WLAN_PEER_PARAM_AUTHORIZE:
      if (v->type == WLAN_VDEV_TYPE_NDI) break;
      if (value) {
        p->flags |= WLAN_PEER_F_PARAM3;
        wal_peer_set_param(w, WAL_PEER_PARAM_AUTH, 2);
      } else {
        p->flags &= ~WLAN_PEER_F_PARAM3;
        if (w && w->ps_bits) wal_peer_set_param(w, WAL_PEER_PARAM_AUTH, 1);
      }
      break;
    case WLAN_PEER_PARAM_CHWIDTH: {
      if (!assoc) break;
      if (value > 3) {
        refuse(WMI_PEER_SET_PARAM_CMDID, v->id, REFUSE_LEVEL);
        return;
      }
      static constexpr uint32_t bits[4] = {0, PF_BW40, PF_BW40 | PF_BW80, PF_BW40 | PF_BW80 | PF_BW160};
      p->flags = (p->flags & ~(PF_BW40 | PF_BW80 | PF_BW160)) | bits[value];
      wal_peer_set_param(w, WAL_PEER_PARAM_BW40, (p->flags & PF_BW40) ? 1 : 0);
      wal_peer_set_param(w, WAL_PEER_PARAM_BW80, (p->flags & PF_BW80) ? 1 : 0);
      wal_peer_set_param(w, WAL_PEER_PARAM_BW160, (p->flags & PF_BW160) ? 1 : 0);
      post_rc(v, p, RATE_REQ_BW, value);
      if (tracing_on(v))
        WLAN_MSG(MSG_LEGACY_MED, "rate trace: peer row %u of vdev %u bandwidth level %u", p->row_index, v->id, value);
      break;
    }
    case WLAN_PEER_PARAM_NSS:
      if (!node) break;
      // Rate control computes (1 << n) - 1: a count of 32 or more has no mask.
      if (value >= MAX_NSS_PARAM) {
        refuse(WMI_PEER_SET_PARAM_CMDID, v->id, REFUSE_NSS);
        return;
      }
      if (value && value != node->nss) {
        set_state_field(p, SS_MASK_SHIFT_B, ss_mask_of(value));
        set_state_field(p, SS_MASK_SHIFT_C, ss_mask_of(value));
      }
      post_rc(v, p, RATE_REQ_NSS, value);
      break;
    case WLAN_PEER_PARAM_6: wal_peer_set_param(w, WAL_PEER_PARAM_28, value); break;
    case WLAN_PEER_PARAM_7:
      // The MU group id; ids above 63 lie outside the vdev's group table
      // (0, 99 and 255 are taken and ignored when the position is applied).
      if (value > WAL_MU_MAX_GROUP_ID && value != MU_GID_NONE_99 && value != MU_GID_NONE_255) {
        refuse(WMI_PEER_SET_PARAM_CMDID, v->id, REFUSE_MU_GROUP);
        return;
      }
      p->param7_value = value;
      break;
    case WLAN_PEER_PARAM_8:
      // The user position (0 to 3) in the group of parameter 7; applies both.
      if (value > WAL_MU_MAX_USER_POS) {
        refuse(WMI_PEER_SET_PARAM_CMDID, v->id, REFUSE_MU_GROUP);
        return;
      }
      p->param8_value = value;
      if (w) wal_txbfee_set_gid_userpos(w, p->param7_value, value);
      break;
    case WLAN_PEER_PARAM_9: {
      if (value) p->flags |= PF_BW160;
      else p->flags &= ~PF_BW160;
      notify(v, WLAN_VDEV_EV_PEER_FLAG30, p);
      break;
    }
    case WLAN_PEER_PARAM_11: wal_peer_set_param(w, WAL_PEER_PARAM_52, value ? 1 : 0); break;
    case WLAN_PEER_PARAM_13: {
      const uint8_t mode = (uint8_t)value;
      if (!assoc || !node) break;
      if (mode <= 7) {
        p->flags &= ~(PF_HT_A | PF_VHT);
        node->flags &= ~(PF_HT_A | PF_VHT);
      }
      post_rc(v, p, RATE_REQ_MODE, mode);
      break;
    }
    case WLAN_PEER_PARAM_14: {
      wal_peer_set_param(w, WAL_PEER_PARAM_10, value);
      uint32_t tx, rx;
      wal_pdev_get_chainmasks(v->dev->wal_devs[v->mac_id < WAL_MAX_MACS ? v->mac_id : 0], &tx, &rx);
      break;
    }
    case WLAN_PEER_PARAM_15: {
      uint32_t tx, rx;
      wal_pdev_get_chainmasks(v->dev->wal_devs[v->mac_id < WAL_MAX_MACS ? v->mac_id : 0], &tx, &rx);
      break;
    }
    case WLAN_PEER_PARAM_19: wal_peer_set_param(w, WAL_PEER_PARAM_63, value); break;
    case WLAN_PEER_PARAM_29:
      wal_peer_set_param(w, WAL_PEER_PARAM_71, value);
      WLAN_MSG(MSG_LEGACY_MED, "peer %08x%04x parameter 29 = %u", wlan_get_be32(mac), wlan_get_be16(mac + 4), value);
      break;
    default:
      if (id > WLAN_PEER_PARAM_LAST) return;
      break;
  }
  notify(v, WLAN_VDEV_EV_PEER_CHANGE, p);
}

// ---- assoc --------------------------------------------------------------------------------------

namespace {
// Step 3: the rate-control parameters; false when the host's rate counts
// do not fit the rate table or their arrays (nothing changed yet).
bool fill_ratectrl_params(const wmitlv_array_entry* fx, void* tlvs, rate_peer_params* rp) {
  const uint32_t n_legacy = wmitlv_word(fx, WMI_PEER_ASSOC_W_NUM_LEGACY_RATES);
  uint32_t n_ht = wmitlv_word(fx, WMI_PEER_ASSOC_W_NUM_HT_RATES);
  if (n_ht > HT_RATES_MAX) n_ht = HT_RATES_MAX;
  const wmitlv_array_entry* lr = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* hr = wmitlv_entry(tlvs, 2);
  const uint32_t have_legacy = lr && lr->ptr ? lr->count : 0, have_ht = hr && hr->ptr ? hr->count : 0;
  if (n_legacy > LEGACY_RATES_MAX || n_legacy > have_legacy || n_ht > have_ht) return false;
  const uint32_t nss = wmitlv_word(fx, WMI_PEER_ASSOC_W_NSS);
  rp->peer_flags = wmitlv_word(fx, WMI_PEER_ASSOC_W_FLAGS);
  rp->ss_mask = (uint8_t)ss_mask_of(nss);
  rp->nss = (uint8_t)nss;
  rp->phy_mode = (uint8_t)wmitlv_word(fx, WMI_PEER_ASSOC_W_PHY_MODE);
  rp->ht_cap = (uint16_t)wmitlv_word(fx, WMI_PEER_ASSOC_W_HT_CAPS);
  rp->vht_cap = wmitlv_word(fx, WMI_PEER_ASSOC_W_VHT_CAPS);
  const uint8_t* l = static_cast<const uint8_t*>(lr ? lr->ptr : nullptr);
  for (uint32_t i = 0; i < n_legacy; ++i)
    for (uint32_t k = 0; k < LEGACY_RATES_MAX; ++k)
      if ((l[i] & 0x7f) == legacy_rate_table[k]) rp->legacy_set = (uint16_t)(rp->legacy_set | 1u << k);
  // The HT MCS set keeps a bitmap byte per stream: MCS 0-15.
  const uint8_t* h = static_cast<const uint8_t*>(hr ? hr->ptr : nullptr);
  for (uint32_t i = 0; i < n_ht; ++i)
    if (h[i] < 16) rp->ht_mcs = (uint16_t)(rp->ht_mcs | 1u << h[i]);
  if (const wmitlv_array_entry* vr = wmitlv_struc(tlvs, 3)) {
    const uint8_t* vb = static_cast<const uint8_t*>(vr->ptr);
    rp->vht_mcs_map = wlan_get_le16(vb + 16);
    rp->vht_limits = vb[20];
  }
  return true;
}

uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Step 9: transmit beamforming from the VHT capabilities.
void assoc_txbf(wlan_vdev* v, wlan_peer* p, wal_peer* w, uint32_t vht, uint32_t nss) {
  w->bf_flags = (uint8_t)(((vht & VHT_SU_BFER) ? BF_SU_BFER : 0) | ((vht & VHT_SU_BFEE) ? BF_SU_BFEE : 0) |
                          ((vht & VHT_MU_BFER) ? BF_MU_BFER : 0) | ((vht & VHT_MU_BFEE) ? BF_MU_BFEE : 0));
  wal_peer_set_param(w, WAL_PEER_PARAM_SU_BFEE, (vht & VHT_SU_BFEE) ? 1 : 0);
  wal_peer_set_param(w, WAL_PEER_PARAM_MU_BFEE, (vht & VHT_MU_BFEE) ? 1 : 0);
  const uint32_t cap = v->wal ? wal_vdev_field_get(v->wal, WAL_VDEV_FIELD_BF) : 0;
  const uint32_t limit_a = v->pref_rx ? v->pref_rx : 1, limit_b = v->pref_tx ? v->pref_tx : 1;
  if ((cap & (VDEV_BF_SU_BFER | VDEV_BF_MU_BFER)) && (w->bf_flags & (BF_SU_BFER | BF_MU_BFER)))
    wal_peer_set_param(w, WAL_PEER_PARAM_NSS, min_u(VHT_SOUNDING_DIMS.get(vht) + 1, limit_b) - 1);
  if ((cap & VDEV_BF_SU_BFEE) && (w->bf_flags & BF_SU_BFEE)) {
    const uint32_t m = VHT_BFEE_STS.get(vht) + 1;
    if (limit_a == 1 || m == 1) w->bf_flags &= (uint8_t)~BF_SU_BFEE;
    wal_peer_set_param(w, WAL_PEER_PARAM_BFEE_STS, min_u(m, limit_a) - 1);
    wal_peer_set_param(w, WAL_PEER_PARAM_NSS, min_u(nss ? nss : 1, limit_a) - 1);
  }
  if (w->bf_flags) {
    wal_pdev_txbf_peer_add(w->pdev, w);
    w->flag_word |= WAL_FLAG_TXBF;
  }
  (void)p;
}

// Step 12: under rate-control mode word 2 or 3 a set second limit word is
// derived again for the peer: from the pdev's block-ack retry threshold for
// addresses that begin 86:c5:a6, else from the first limit word.
void assoc_rc_limit(wlan_vdev* v, const wlan_peer* p) {
  wal_rc_vdev_mode* m = v->wal ? &v->wal->rc : nullptr;
  if (!m || (m->mode_word != RC_MODE_WORD_LIMITED_A && m->mode_word != RC_MODE_WORD_LIMITED_B) || !m->limit[1])
    return;
  if (memcmp(p->mac_addr, RC_LIMIT_OUI, sizeof RC_LIMIT_OUI) == 0) {
    const wal_pdev* pd = wal_vdev_get_pdev(v->wal);
    const uint32_t retries = pd ? pd->rc.ba_sw_retries : 0;
    m->limit[1] = retries * 10 - 20;
    WLAN_MSG(MSG_LEGACY_MED, "peer assoc on vdev %u: second rate limit %u (retry threshold %u)", v->id, m->limit[1],
             retries);
  } else {
    m->limit[1] = m->limit[0] & 0xffff;
  }
}
}  // namespace

void wlan_vdev_dispatch_peer_assoc(const wmitlv_array_entry* fx, void* tlvs, uint32_t send_conf, uint32_t from_host) {
  uint8_t mac[6];
  mac_of(fx, WMI_PEER_ASSOC_W_MAC, mac);
  const uint32_t vdev_id = wmitlv_word(fx, WMI_PEER_ASSOC_W_VDEV_ID);
  // The vdev and a live peer.
  wlan_vdev* v = cmd_vdev(WMI_PEER_ASSOC_CMDID, vdev_id);
  if (!v) return;
  wlan_peer* p = live_peer(v, mac);
  if (!p || !p->wal || p->wal->delete_pending) {
    refuse(WMI_PEER_ASSOC_CMDID, vdev_id, REFUSE_NO_PEER);
    if (send_conf) send_assoc_conf(vdev_id, mac, ASSOC_STATUS_NO_PEER);
    return;
  }
  rate_peer_params rp = {};
  if (!fill_ratectrl_params(fx, tlvs, &rp)) {
    refuse(WMI_PEER_ASSOC_CMDID, vdev_id, REFUSE_RATE_COUNT);
    if (send_conf) send_assoc_conf(vdev_id, mac, ASSOC_STATUS_NO_PEER);
    return;
  }
  wal_peer* w = p->wal;
  const bool was_assoc = (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED;
  // The command's words.
  if (from_host) note_pending_reply(v, WMI_PEER_ASSOC_CONF_EVENTID);
  const uint32_t flags = wmitlv_word(fx, WMI_PEER_ASSOC_W_FLAGS), aid = wmitlv_word(fx, WMI_PEER_ASSOC_W_AID),
                 nss = wmitlv_word(fx, WMI_PEER_ASSOC_W_NSS);
  const uint32_t max_ampdu = wmitlv_word(fx, WMI_PEER_ASSOC_W_MAX_AMPDU_LEN),
                 spacing = wmitlv_word(fx, WMI_PEER_ASSOC_W_MPDU_DENSITY);
  const uint32_t ht = wmitlv_word(fx, WMI_PEER_ASSOC_W_HT_CAPS), vht = wmitlv_word(fx, WMI_PEER_ASSOC_W_VHT_CAPS);
  const uint32_t phy = wmitlv_word(fx, WMI_PEER_ASSOC_W_PHY_MODE),
                 rx_override = wmitlv_word(fx, WMI_PEER_ASSOC_W_RX_STREAMS);
  p->assoc_id = (uint16_t)aid;
  p->flags = flags;
  p->capability = (uint16_t)wmitlv_word(fx, WMI_PEER_ASSOC_W_CAPABILITY);
  p->ht_caps = (uint16_t)ht;
  p->vht_caps = vht;
  p->max_ampdu_len = max_ampdu;
  p->min_mpdu_spacing = spacing;
  p->nss = (uint8_t)nss;
  p->width = 0;
  // Flag, association id and partial AID.
  wal_peer_set_param(w, WAL_PEER_PARAM_FLAG27, flags & PF_27);
  wal_peer_set_param(w, WAL_PEER_PARAM_AID, aid);
  if (v->type == WLAN_VDEV_TYPE_STA) w->partial_aid = wlan_pps_compute_partial_aid(v, p->mac_addr, aid, 1);
  else if (v->type == WLAN_VDEV_TYPE_AP) w->partial_aid = wlan_pps_compute_partial_aid(v, v->mac_addr, aid, 1);
  else w->partial_aid = 0;
  // The spatial-stream masks.
  const uint32_t mask = ss_mask_of(nss);
  set_state_field(p, SS_MASK_SHIFT_B, mask);
  set_state_field(p, SS_MASK_SHIFT_C, mask);
  set_state_field(p, SS_MASK_SHIFT_A, mask);
  if ((phy == PHY_MODE_OVERRIDE_A || phy == PHY_MODE_OVERRIDE_B) && (rx_override & RX_OVERRIDE_VALID))
    set_state_field(p, SS_MASK_SHIFT_A, ss_mask_of((rx_override & RX_OVERRIDE_NSS) + 1));
  // Associated, with the BSS parameter.
  if (phy == PHY_MODE_VHT20 && nss == 1 && rp.vht_mcs_map == VHT_RATE_SET_ONE_SS) w->cap_flags |= CAP_FLAG_VHT_1SS;
  p->state = (uint16_t)((p->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
  wal_peer_set_param(w, WAL_PEER_PARAM_BSS_PARAM0, (flags & WLAN_PEER_F_NO_BSS_PARAM0) ? 1 : 0);
  // The aggregation kinds.
  const uint32_t ht_bits = flags & (PF_HT_A | PF_HT | PF_VHT);
  if (ht_bits) {
    wal_peer_set_param(w, WAL_PEER_PARAM_AGGR,
                       ((flags & PF_HT) ? 1 : 0) | ((flags & PF_VHT) ? 2 : 0) | ((flags & PF_HT_A) ? 4 : 0));
    wal_peer_set_param(w, WAL_PEER_PARAM_MPDU_DENSITY, mpdu_density_code(spacing));
    if (ht_bits == PF_HT) w->flag_word |= WAL_FLAG_HT_ONLY;
  }
  wal_peer_set_param(w, WAL_PEER_PARAM_BW40, (flags & PF_BW40) ? 1 : 0);
  wal_peer_set_param(w, WAL_PEER_PARAM_BW80, (flags & PF_BW80) ? 1 : 0);
  wal_peer_set_param(w, WAL_PEER_PARAM_BW160, (flags & PF_BW160) ? 1 : 0);
  // The maximum frame length.
  if (flags & (PF_HT_A | PF_VHT)) {
    if (vht & VHT_MAX_MPDU_7991) w->max_frame_len = MAX_FRAME_VHT_7991;
    else if (vht & VHT_MAX_MPDU_11454) w->max_frame_len = MAX_FRAME_VHT_11454;
  } else if (flags & PF_HT) {
    w->max_frame_len = (ht & HT_CAP_MAX_AMSDU) ? MAX_FRAME_HT_7935 : MAX_FRAME_HT_3839;
  } else {
    w->max_frame_len = MAX_FRAME_LEGACY;
  }
  // An 11g BSS peer of a station.
  if (phy == PHY_MODE_11G && v->type == WLAN_VDEV_TYPE_STA && p == v->bss_peer && p->type == WLAN_PEER_TYPE_BSS)
    w->cap_flags |= CAP_FLAG_11G_BSS;
  // Beamforming of a VHT peer.
  if (flags & PF_VHT) assoc_txbf(v, p, w, vht, nss);
  // 2^(13+e) - 1 bytes; a shorter length counts as exponent 0.
  if (ht_bits) {
    uint8_t e = 0;
    while (e < 7 && ((1u << (14 + e)) - 1) <= max_ampdu) ++e;
    w->ampdu_exp = e;
  }
  // Peer parameters from the flags.
  wal_peer_set_param(w, WAL_PEER_PARAM_23, (flags & PF_QOS_2) ? 1 : 0);
  wal_peer_set_param(w, WAL_PEER_PARAM_24, (flags & PF_4) ? 1 : 0);
  wal_peer_set_param(w, WAL_PEER_PARAM_47, (flags & PF_31) ? 1 : 0);
  if (v->roam_ctx) v->roam_peer_flag31 = (flags & PF_31) ? 1 : 0;
  if (p == v->bss_peer) wlan_beacon_set_listen_interval(v, wmitlv_word(fx, WMI_PEER_ASSOC_W_LISTEN_INTERVAL));
  // The rate-control limit.
  assoc_rc_limit(v, p);
  // Post the association to rate control.
  post_rc(v, p, RATE_REQ_ASSOC, 0, &rp);
  if (v->type == WLAN_VDEV_TYPE_IBSS && v->bss_peer)
    wlan_vdev_update_bss_peer_param0(v, static_cast<wlan_peer*>(v->bss_peer));
  if (from_host && v->type == WLAN_VDEV_TYPE_STA && v->subtype == WLAN_VDEV_SUBTYPE_NONE && p == v->bss_peer)
    if (const uint32_t rc = wlan_mlme_peer_assoc_session(v, p->mac_addr, 1))
      WLAN_MSG(MSG_LEGACY_ERROR, "peer assoc: vdev %u: no MLME session (%u)", v->id, rc);
  wal_peer_set_param(w, WAL_PEER_PARAM_AUTH, (flags & PF_AUTH) ? 2 : 1);
  if (v->type == WLAN_VDEV_TYPE_AP && !was_assoc && p->type != WLAN_PEER_TYPE_BSS && p->type != WLAN_PEER_TYPE_HIDDEN)
    ++v->assoc_sta_count;
  // Tell the listeners and confirm.
  notify(v, WLAN_VDEV_EV_PEER_ASSOC, p);
  notify(v, WLAN_VDEV_EV_PEER_CHANGE, p);
  if (send_conf) send_assoc_conf(v->id, p->mac_addr, ASSOC_STATUS_OK);
  wlan_stats_conn_time_update(v, p, 2);
}

// ---- information events -----------------------------------------------------------------------

namespace {
uint32_t peer_tx_rate(wlan_vdev* v, const wlan_peer* p) {
  uint32_t r = 0;
  wal_peer_get_param(p->wal, WAL_PEER_PARAM_TX_RATE, &r);
  if (!r) r = v->chan && v->chan->mhz >= CHAN_5G_MHZ ? RATE_DEFAULT_5G : RATE_DEFAULT_2G;
  if (v->type == WLAN_VDEV_TYPE_IBSS) r /= 1000;
  return r;
}
void info_record(wmi_tlv_writer& w, wlan_vdev* v, const wlan_peer* p, bool bss) {
  w.tlv(WMITLV_TAG_PEER_INFO, WMI_PEER_INFO_REC_LEN - 4);
  w.u32(wlan_get_le32(p->mac_addr));
  w.u32(wlan_get_le16(p->mac_addr + 4));
  w.u32(peer_tx_rate(v, p));
  w.u32(bss ? 0 : p->info_value);
  w.u32(p->wal ? p->wal->counter : 0);
}
}  // namespace

void wlan_peer_send_peer_info_event(wlan_vdev* v, const uint8_t* mac) {
  const wlan_peer* one = nullptr;
  const wlan_peer* list[WMI_PEER_INFO_MAX_RECS];
  uint32_t n = 0;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (memcmp(mac, BCAST, 6) != 0) {
    one = live_peer(v, mac);
    if (!one) {
      refuse(WMI_PEER_INFO_REQ_CMDID, v->id, REFUSE_NO_PEER);
      return;
    }
    list[n++] = one;
  } else {
    uint32_t total = 0;
    for (uint32_t i = 0; i < wlan_peer_table_rows(v->dev); ++i) {
      const wlan_peer* p = wlan_peer_table_row(v->dev, i);
      static constexpr uint8_t zero[6] = {};
      if (memcmp(p->mac_addr, zero, 6) == 0 || p->vdev != v || p == bss || p->type == WLAN_PEER_TYPE_HIDDEN) continue;
      ++total;
      if (n < WMI_PEER_INFO_MAX_RECS - 1) list[n++] = p;
    }
    if (total + 1 > WMI_PEER_INFO_MAX_RECS)
      WLAN_MSG(MSG_LEGACY_ERROR, "peer info of vdev %u: %u peers, %u reported", v->id, total, n);
    // Without a BSS peer the last record is left out.
    if (bss) list[n++] = bss;
  }
  if (!wlan_peer_info_buf || __atomic_exchange_n(&wlan_peer_info_busy, 1, __ATOMIC_ACQ_REL)) {
    refuse(WMI_PEER_INFO_REQ_CMDID, v->id, REFUSE_NO_BUFFER);
    return;
  }
  const uint32_t len = WMI_PEER_INFO_FIXED_LEN + 4 + WMI_PEER_INFO_REC_LEN * n;
  // The room in front takes the WMI and HTC headers: it starts out clear.
  memset(wlan_peer_info_buf, 0, 12);
  uint8_t* payload = wlan_peer_info_buf + 12;
  wmi_tlv_writer w = {payload, len};
  w.tlv(WMITLV_TAG_PEER_INFO_EVENT, WMI_PEER_INFO_FIXED_LEN - 4);
  w.u32(n);
  w.u32(1);
  w.u32(v->id);
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_PEER_INFO_REC_LEN * n);
  for (uint32_t i = 0; i < n; ++i) info_record(w, v, list[i], bss && list[i] == bss && !one);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    info_buf_release(nullptr);
    refuse(WMI_PEER_INFO_REQ_CMDID, v->id, REFUSE_NO_BUFFER);
    return;
  }
  wmi_event_set_class0(ev, payload, info_buf_release, nullptr);
  wmi_event_send_or_free(ev, WMI_PEER_INFO_EVENTID, len);
}

namespace {
void value_event(const wmitlv_array_entry* fx) {
  uint8_t mac[6];
  mac_of(fx, WMI_PEER_VALUE_REQ_W_MAC, mac);
  const uint32_t given = wmitlv_word(fx, WMI_PEER_VALUE_REQ_W_VDEV_GIVEN),
                 vdev_id = wmitlv_word(fx, WMI_PEER_VALUE_REQ_W_VDEV_ID);
  const wlan_peer* p;
  if (given) {
    wlan_vdev* v = cmd_vdev(WMI_PEER_VALUE_REQ_CMDID, vdev_id);
    if (!v) return;
    p = wlan_vdev_find_peer(v, mac);
  } else {
    p = wlan_find_peer_by_mac(g_wlan_dev, mac);
  }
  uint8_t b[WMI_PEER_VALUE_EVENT_LEN];
  wmi_tlv_writer w = {b, sizeof b};
  w.tlv(WMITLV_TAG_PEER_VALUE_EVENT, WMI_PEER_VALUE_EVENT_LEN - 4);
  w.u32(wmitlv_word(fx, WMI_PEER_VALUE_REQ_W_MAC));
  w.u32(wmitlv_word(fx, WMI_PEER_VALUE_REQ_W_MAC + 1));
  w.u32(p ? p->req_value : 0xffffffffu);
  w.u32(given ? 1 : 0);
  w.u32(given ? vdev_id : 0);
  if (!send_small_event(WMI_PEER_VALUE_EVENTID, b, sizeof b)) refuse(WMI_PEER_VALUE_REQ_CMDID, vdev_id, REFUSE_NO_BUFFER);
}

// The pdev whose address search table a vdev's entries go into.
wal_pdev* ast_pdev(const wlan_vdev* v) {
  wal_pdev* pdev = v && v->wal ? v->wal->pdev : nullptr;
  return pdev && pdev->ast ? pdev : nullptr;
}
// The SoC's one table, for commands that name no vdev.
wal_pdev* soc_ast_pdev(void) {
  wal_pdev* pdev = g_wal_soc ? g_wal_soc->pdev[0] : nullptr;
  return pdev && pdev->ast ? pdev : nullptr;
}

// A 4-address entry for `addr` behind the peer of `peer_mac`, pointed at
// that peer's key; an existing entry is updated instead. The host hears of
// a new entry with event 0x6009 kind 1.
void wds_add(const wmitlv_array_entry* fx, bool update) {
  uint8_t addr[6], peer_mac[6];
  mac_of(fx, WMI_PEER_WDS_W_ADDR, addr);
  mac_of(fx, WMI_PEER_WDS_W_PEER_MAC, peer_mac);
  const uint32_t flags = wmitlv_word(fx, WMI_PEER_WDS_W_FLAGS) & 3;
  wal_pdev* pdev = ast_pdev(cmd_vdev(update ? WMI_PEER_UPDATE_WDS_ENTRY_CMDID : WMI_PEER_ADD_WDS_ENTRY_CMDID,
                                     wmitlv_word(fx, WMI_PEER_WDS_W_VDEV_ID)));
  if (!pdev) return;
  if (update) {
    wal_ast_update_wds_addr(pdev, peer_mac, addr, flags);
    return;
  }
  auto* t = static_cast<wal_ast_table*>(pdev->ast);
  uint16_t idx = WAL_AST_INDEX_NONE;
  void* key = zn_wal_ast_search_sw_peer_key(t, peer_mac, 0, 0, &idx);
  if (!key) {
    WLAN_MSG(MSG_LEGACY_ERROR, "4-address entry: no peer entry, status %u", WAL_AST_STATUS_NOT_FOUND);
    return;
  }
  // The entry would lead to the keys of a peer on its way out: refused.
  const wal_peer* owner = static_cast<const wal_sw_peer_key*>(key)->owner;
  if (owner && (owner->peer_flags & WAL_PEER_F_DELETING)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "4-address entry: peer being deleted, refused");
    return;
  }
  if (zn_wal_ast_search_sw_peer_key(t, addr, 0, 0, &idx)) {
    wal_ast_update_wds_addr(pdev, peer_mac, addr, flags);
    return;
  }
  const uint32_t st = zn_wal_ast_alloc(pdev, addr, key, &idx, 0, 0, 1, 0, 0);
  WLAN_MSG(MSG_LEGACY_MED, "4-address entry: status %u index %u", st, idx);
  if (st != WAL_AST_STATUS_OK) return;
  if (flags) wal_ast_update_wds_addr(pdev, nullptr, addr, flags);
  wal_ast_wds_send_host_event(WAL_AST_WDS_ADDED, &t->entries[idx], peer_mac, addr);
}

// Event 0x6009 from the address search table: class 3, else class 2.
void ast_send_event(uint32_t id, const uint8_t* b, uint32_t len) {
  if (!send_small_event(id, b, len)) WLAN_MSG(MSG_LEGACY_ERROR, "WDS event: no event buffer, dropped");
}
constexpr wal_ast_host_ops kAstHostOps = {ast_send_event};
}  // namespace

// ---- the dispatcher -------------------------------------------------------------------------------

void wlan_peer_internal_cmd(uint32_t id, void* tlvs, uint32_t arg) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx || (id != WMI_PEER_CREATE_CMDID && id != WMI_PEER_DELETE_CMDID && id != WMI_PEER_ASSOC_CMDID)) {
    dispatch_wlan_peer_cmds(nullptr, id, tlvs, arg);
    return;
  }
  if (id == WMI_PEER_ASSOC_CMDID) {
    wlan_vdev_dispatch_peer_assoc(fx, tlvs, 1, 0);
    return;
  }
  wlan_vdev* v = cmd_vdev(id, wmitlv_word(fx, WMI_PEER_W_VDEV_ID));
  if (!v) return;
  uint8_t mac[6];
  mac_of(fx, WMI_PEER_W_MAC, mac);
  if (id == WMI_PEER_CREATE_CMDID) {
    // The peer of a roam normally exists already (made when the candidate
    // was authenticated); one that does not is created here.
    const bool exists = wlan_vdev_find_peer(v, mac) || wlan_find_peer_by_mac(v->dev, mac);
    if (!exists) WLAN_MSG(MSG_LEGACY_MED, "peer create of vdev %u: no such peer yet, created", v->id);
    wlan_vdev_dispatch_peer_create(v, mac, wmitlv_word(fx, WMI_PEER_CREATE_W_TYPE), exists ? 1 : 0);
  } else {
    // The MLME's teardown waits for the delete's answer (0x6007): the peer
    // answers when it goes, a peer already gone at once. No reply is marked
    // for the host, so the answer stays the MLME's.
    wlan_peer* p = wlan_vdev_find_peer(v, mac);
    if (p && !(p->delete_flags & WLAN_PEER_DEL_DELETED)) p->delete_flags |= WLAN_PEER_DEL_HOST_PENDING;
    wlan_vdev_dispatch_peer_delete(v, mac, 0);
    if (!p) wlan_vdev_send_peer_delete_resp_event(v->id, 0, wlan_get_le32(mac), wlan_get_le16(mac + 4));
  }
}

void dispatch_wlan_peer_cmds(void*, uint32_t id, void* tlvs, uint32_t) {
  if (id < WMI_PEER_CREATE_CMDID || id > WMI_PEER_UNMAP_RESPONSE_CMDID) return;
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!fx) {
    refuse(id, 0xff, REFUSE_NO_FIXED);
    return;
  }
  uint8_t mac[6];
  switch (id) {
    case WMI_PEER_CREATE_CMDID:
    case WMI_PEER_INTERNAL_CREATE_CMDID: {
      wlan_vdev* v = cmd_vdev(id, wmitlv_word(fx, WMI_PEER_W_VDEV_ID));
      if (!v) return;
      mac_of(fx, WMI_PEER_W_MAC, mac);
      const uint32_t type = wmitlv_word(fx, WMI_PEER_CREATE_W_TYPE);
      if (id == WMI_PEER_CREATE_CMDID) {
        wlan_vdev_dispatch_peer_create(v, mac, type, 0);
      } else if (type > 0xff) {
        refuse(id, v->id, REFUSE_BAD_TYPE);
      } else {
        wlan_alloc_new_peer(v, mac, (uint8_t)type);
      }
      return;
    }
    case WMI_PEER_DELETE_CMDID: {
      const uint32_t vdev_id = wmitlv_word(fx, WMI_PEER_W_VDEV_ID);
      wlan_vdev* v = vdev_id <= VDEV_ID_MAX_DELETE ? cmd_vdev(id, vdev_id) : nullptr;
      if (!v) {
        if (vdev_id > VDEV_ID_MAX_DELETE) refuse(id, vdev_id, REFUSE_NO_VDEV);
        return;
      }
      mac_of(fx, WMI_PEER_W_MAC, mac);
      wlan_vdev_dispatch_peer_delete(v, mac, 1);
      return;
    }
    case WMI_PEER_FLUSH_TIDS_CMDID: {
      wlan_vdev* v = cmd_vdev(id, wmitlv_word(fx, WMI_PEER_W_VDEV_ID));
      if (!v) return;
      mac_of(fx, WMI_PEER_W_MAC, mac);
      wlan_peer* p = live_peer(v, mac);
      if (p && p->wal) wal_peer_flush_tids(p->wal, wmitlv_word(fx, WMI_PEER_FLUSH_TIDS_W_TID_MASK), 0);
      return;
    }
    case WMI_PEER_SET_PARAM_CMDID: {
      wlan_vdev* v = cmd_vdev(id, wmitlv_word(fx, WMI_PEER_W_VDEV_ID));
      if (!v) return;
      mac_of(fx, WMI_PEER_W_MAC, mac);
      wlan_peer* p = live_peer(v, mac);
      if (!p) {
        refuse(id, v->id, REFUSE_NO_PEER);
        return;
      }
      wlan_peer_set_param(v, p, wmitlv_word(fx, WMI_PEER_SET_PARAM_W_PARAM_ID),
                          wmitlv_word(fx, WMI_PEER_SET_PARAM_W_VALUE), mac);
      return;
    }
    case WMI_PEER_ASSOC_CMDID: wlan_vdev_dispatch_peer_assoc(fx, tlvs, 1, 1); return;
    case WMI_PEER_ADD_WDS_ENTRY_CMDID: wds_add(fx, false); return;
    case WMI_PEER_UPDATE_WDS_ENTRY_CMDID: wds_add(fx, true); return;
    case WMI_PEER_REMOVE_WDS_ENTRY_CMDID:
    {
      wal_pdev* pdev = ast_pdev(cmd_vdev(id, wmitlv_word(fx, WMI_PEER_REMOVE_WDS_W_VDEV_ID)));
      if (!pdev) return;
      mac_of(fx, WMI_PEER_WDS_W_ADDR, mac);
      wal_ast_free_wds_addr(pdev, mac);
      return;
    }
    case WMI_PEER_MCAST_GROUP_CMDID: {
      const uint32_t flags = wmitlv_word(fx, WMI_PEER_MCAST_GROUP_W_FLAGS);
      mac_of(fx, WMI_PEER_MCAST_GROUP_W_MAC, mac);
      uint8_t group[16];
      memcpy(group, static_cast<const uint8_t*>(fx->ptr) + 4 * WMI_PEER_MCAST_GROUP_W_GROUP, sizeof group);
      uint32_t idx = WAL_AST_INDEX_NONE;
      if (!(flags & WAL_MCAST_NO_AST)) {
        wal_pdev* pdev = soc_ast_pdev();
        if (!pdev) return;
        idx = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, mac);
        if (idx == WAL_AST_INDEX_NONE) return;
      }
      wal_peer_mcast_group(flags, idx, group);
      return;
    }
    case WMI_PEER_INFO_REQ_CMDID: {
      wlan_vdev* v = cmd_vdev(id, wmitlv_word(fx, WMI_PEER_INFO_REQ_W_VDEV_ID));
      if (!v) return;
      mac_of(fx, WMI_PEER_INFO_REQ_W_MAC, mac);
      wlan_peer_send_peer_info_event(v, mac);
      return;
    }
    case WMI_PEER_VALUE_REQ_CMDID: value_event(fx); return;
    case WMI_PEER_UNMAP_RESPONSE_CMDID: {
      const wmitlv_array_entry* ids = wmitlv_entry(tlvs, 1);
      wal_pdev* pdev = soc_ast_pdev();
      const uint32_t n = pdev && ids && ids->ptr ? ids->count : 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t idx = wmitlv_array_word(ids, i) & 0xffff;
        WLAN_MSG(MSG_LEGACY_MED, "address search entry %u deleted", idx);
        wal_ast_index_delete(pdev, idx);
      }
      return;
    }
    default: return;  // 0x600b: accepted, nothing to do
  }
}

// ---- rate-control requests (thread message 73) ---------------------------------------------------

namespace {
bool rc_peer_of_wal(wal_peer* wp, rate_node** node, rate_vdev_ctxt** vc);
}
void wlan_peer_init(void) {
  // From arena 1 (the host's remote region) when the platform made it, as
  // the other event buffers of the device; else from arena 3.
  if (!wlan_peer_info_buf)
    wlan_peer_info_buf = static_cast<uint8_t*>(
        cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, INFO_BUF_BYTES));
  if (!wlan_peer_info_buf)
    wlan_peer_info_buf = static_cast<uint8_t*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, INFO_BUF_BYTES));
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, wlan_peer_delete_conf_msg_hdlr);
  wal_ast_register_host_ops(&kAstHostOps);
  wlan_thread_msg_handler_register_var_len_buf(RATE_THREAD_MSG_CTRL, wlan_vdev_change_minimum_allowed_mcs_internal);
  RATE_register_peer_lookup(rc_peer_of_wal);
  RATE_register_pkt_info(wal_soc_pkt_info_is_enabled, wal_soc_pkt_info_record_copy);
}

namespace {
// The peer of a request, when its row is still the live peer it named.
wlan_peer* request_peer(void* ptr) {
  wlan_dev* d = g_wlan_dev;
  const uint32_t n = wlan_peer_table_rows(d);
  if (!ptr || !n) return nullptr;
  wlan_peer* first = wlan_peer_table_row(d, 0);
  const uintptr_t off = (uintptr_t)ptr - (uintptr_t)first;
  if ((uintptr_t)ptr < (uintptr_t)first || off % sizeof(wlan_peer) != 0 || off / sizeof(wlan_peer) >= n) return nullptr;
  wlan_peer* p = static_cast<wlan_peer*>(ptr);
  return p->vdev && !(p->delete_flags & WLAN_PEER_DEL_DELETED) ? p : nullptr;
}
// Rate control's lookup of a WAL peer's node and vdev context: the upper
// row it names must still be the live peer that owns this WAL peer.
bool rc_peer_of_wal(wal_peer* wp, rate_node** node, rate_vdev_ctxt** vc) {
  wlan_peer* p = request_peer(wp ? wp->upper : nullptr);
  if (!p || p->wal != wp) return false;
  *node = static_cast<rate_node*>(p->rc_node);
  *vc = static_cast<rate_vdev_ctxt*>(p->vdev->rc_ctx);
  return true;
}
}  // namespace

void wlan_vdev_change_minimum_allowed_mcs_internal(void*, void* buf, uint16_t len) {
  if (!buf || len < sizeof(rate_ctrl_req)) return;
  rate_ctrl_req r;
  memcpy(&r, buf, sizeof r);
  if (r.code == RATE_REQ_CCK) {
    wal_rc_pdev_enable_disable_cck_allowed(static_cast<wal_pdev*>(r.pdev), r.enable, r.mask, r.value ? 1 : 0);
    return;
  }
  wlan_peer* p = request_peer(r.peer);
  if (!p) {
    WLAN_MSG(MSG_LEGACY_MED, "rate-control request %u: the peer is gone", r.code);
    return;
  }
  wlan_vdev* v = p->vdev;
  rate_node* node = static_cast<rate_node*>(p->rc_node);
  if (r.code == RATE_REQ_SWAP) {
    RATE_NodeSwap(&node, p->wal, (uint16_t)r.value);
    p->rc_node = node;
    return;
  }
  switch (r.code) {
    case RATE_REQ_ASSOC: {
      rate_vdev_ctxt* vc = static_cast<rate_vdev_ctxt*>(v->rc_ctx);
      RATE_NodeUpdate(p->wal, vc, node, &r.params, 0);
      const uint8_t basic = rc_get_lowest_basic_rate(vc, node);
      if (basic != 0xff && p->wal) wal_rc_peer_set_non_data_rc(p->wal, basic);
      if (p != v->bss_peer && p->type != WLAN_PEER_TYPE_HIDDEN) RATE_GroupCastUpdate(v, p, &r.params);
      if (p->wal) p->wal->rate_word |= WAL_RATE_WORD_ASSOC;
      return;
    }
    case RATE_REQ_UPDATE:
    case RATE_REQ_UPDATE8: RATE_NodeUpdate(p->wal, static_cast<rate_vdev_ctxt*>(v->rc_ctx), node, nullptr, r.code); return;
    default: break;
  }
  if (!node) return;
  switch (r.code) {
    case RATE_REQ_BW: {
      node->flags &= ~(PF_BW40 | PF_BW80 | PF_BW160);
      static constexpr uint32_t bits[4] = {0, PF_BW40, PF_BW40 | PF_BW80, PF_BW40 | PF_BW80 | PF_BW160};
      if (r.value < 4) node->flags |= bits[r.value];
      break;
    }
    case RATE_REQ_NSS:
      if (r.value && r.value < MAX_NSS_PARAM) {
        node->nss = (uint8_t)r.value;
        node->ss_mask = (uint8_t)((1u << r.value) - 1);
        if (tracing_on(v))
          WLAN_MSG(MSG_LEGACY_MED, "rate trace: peer row %u of vdev %u streams %u", p->row_index, v->id, node->nss);
      }
      break;
    case RATE_REQ_CHAINMASK: {
      const uint32_t active = (uint32_t)__builtin_popcount(state_field(p, SS_MASK_SHIFT_B));
      node->active_nss = (uint8_t)active;
      if (node->nss_limit > active) node->nss_limit = (uint8_t)active;
      break;
    }
    case RATE_REQ_FIXED:
      node->fixed_value = r.value;
      node->fixed_flag = 1;
      break;
    case RATE_REQ_MODE: node->mode = (uint8_t)r.value; break;
    case RATE_REQ_MIN_MCS: {
      const uint8_t m = (uint8_t)r.value;
      if (v->wal) wal_vdev_field_set(v->wal, WAL_VDEV_FIELD_RATE_CODE, m);
      if (!v->rc_ctx) {
        WLAN_MSG(MSG_LEGACY_ERROR, "minimum rate %u of vdev %u: no rate context", m, v->id);
        return;
      }
      // The effective masks are the host's and are rebuilt by every node update.
      rc_vdev_set_coex_min_mcs(static_cast<rate_vdev_ctxt*>(v->rc_ctx), m);
      wal_pdev* pd = static_cast<wal_pdev*>(r.pdev);
      wal_rc_pdev_enable_disable_cck_allowed(pd, m == 0 ? 1 : 0, m == 0 ? 4095 : 0, 1);
      break;
    }
    default: return;  // 7, 10, 12 and above 13
  }
  RATE_NodeUpdate(p->wal, static_cast<rate_vdev_ctxt*>(v->rc_ctx), node, nullptr, r.code);
}
