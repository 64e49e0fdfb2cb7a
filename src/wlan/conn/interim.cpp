// Interim definitions of connection management, until it lands.
#include "wlan/conn/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include <string.h>

#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_frmgen.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/zn_wal_peer.h"

WLAN_BSS uint32_t interim_btm_ofld;

// Stands in for the regulatory offload: no rules, no event.
void wlan_regdb_offload_apply_initial(uint32_t) {}
// Stands in for the BSS-transition offload: a context without records.
void* _wlan_btm_ofld_init(wlan_dev*) { return &interim_btm_ofld; }
// Stands in for the beamforming event handler: events are ignored.
void wlan_txbf_wal_pdev_evt_handler(void*, wal_pdev_event*, void*) {}
// Stands in for the beamforming capture: nothing is captured yet, nothing sent.
void wlan_txbf_capture_h_handler(void*, const void*) {}

// ---- the MLME status post ----

WLAN_BSS interim_mlme_stat_rec interim_mlme_stat;

void wlan_mlme_set_stat_mt(wlan_vdev*, const uint8_t*, uint32_t status) {
  ++interim_mlme_stat.posts;
  interim_mlme_stat.last_status = status;
}

// ---- the frame builders (wlan_frmgen.h), byte-exact ----

namespace {
constexpr uint32_t HDR3 = 24;  // frame control, duration, three addresses, sequence control
enum : uint8_t {
  FC0_DISASSOC = 0xa0, FC0_DEAUTH = 0xc0, FC0_ACTION = 0xd0, FC0_QOS_NULL = 0xc8, FC0_CTS = 0xc4,
  FC1_TO_DS = 0x01, FC1_PM = 0x10, FC1_ORDER = 0x80,
  CAT_BA = 3, BA_EXT_EID = 159, CAT_VHT = 21, VHT_OPMODE_NOTIF = 2,
};

void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// The three-address header with a zero duration and sequence control.
void hdr3(uint8_t* out, uint8_t fc0, uint8_t fc1, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3) {
  memset(out, 0, HDR3);
  out[0] = fc0;
  out[1] = fc1;
  memcpy(out + 4, a1, 6);
  memcpy(out + 10, a2, 6);
  memcpy(out + 16, a3, 6);
}
}  // namespace

// Stands in for the deauthentication and disassociation builder.
uint32_t wlan_frmgen_get_deauth_disassoc(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                         const uint8_t* bssid, uint32_t deauth, uint16_t reason) {
  if (!out || room < HDR3 + 2) return 0;
  hdr3(out, deauth ? FC0_DEAUTH : FC0_DISASSOC, 0, da, sa, bssid);
  put16(out + HDR3, reason);
  return HDR3 + 2;
}
// Stands in for the QoS null builder: QoS control (TID), HT control zero.
uint32_t wlan_frmgen_get_nullfunc_with_htctrl(uint8_t* out, uint32_t room, const uint8_t* bssid, const uint8_t* sa,
                                              uint32_t pm, uint32_t tid) {
  if (!out || room < HDR3 + 2 + 4) return 0;
  hdr3(out, FC0_QOS_NULL, (uint8_t)(FC1_TO_DS | FC1_ORDER | (pm ? FC1_PM : 0)), bssid, sa, bssid);
  put16(out + HDR3, tid & 0xf);
  memset(out + HDR3 + 2, 0, 4);
  return HDR3 + 2 + 4;
}
// Stands in for the CTS-to-self builder.
uint32_t wlan_frmgen_get_cts2self(uint8_t* out, uint32_t room, const uint8_t* self, uint32_t duration_word) {
  if (!out || room < 10) return 0;
  out[0] = FC0_CTS;
  out[1] = 0;
  put16(out + 2, duration_word & 0xffff);
  memcpy(out + 4, self, 6);
  return 10;
}
// Stands in for the block-ack action builder: the three bodies, unprotected.
uint32_t wlan_frmgen_get_action_ba(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid, uint32_t kind, uint8_t token,
                                   const wlan_frmgen_ba_params* bp) {
  if (!out || !bp) return 0;
  const bool ext = kind == WLAN_FRMGEN_BA_ADDBA_REQ && (bp->flags & WLAN_FRMGEN_BA_F_EXT);
  const uint32_t body = kind == WLAN_FRMGEN_BA_DELBA ? 6u : ext ? 12u : 9u;
  if (kind > WLAN_FRMGEN_BA_DELBA || room < HDR3 + body) return 0;
  hdr3(out, FC0_ACTION, 0, da, sa, bssid);
  uint8_t* b = out + HDR3;
  b[0] = CAT_BA;
  b[1] = (uint8_t)kind;
  switch (kind) {
    case WLAN_FRMGEN_BA_ADDBA_REQ:
      b[2] = token;
      put16(b + 3, bp->param_set);
      put16(b + 5, 0);                         // time-out
      put16(b + 7, bp->second & 0xfff0u);      // starting sequence control, fragment 0
      if (ext) {
        b[9] = BA_EXT_EID;
        b[10] = 1;
        b[11] = bp->ext_caps & 0x7;
      }
      break;
    case WLAN_FRMGEN_BA_ADDBA_RSP:
      b[2] = token;
      put16(b + 3, bp->second);                // status
      put16(b + 5, bp->param_set);
      put16(b + 7, 0);                         // time-out
      break;
    default:
      put16(b + 2, bp->param_set);
      put16(b + 4, bp->second);                // reason
      break;
  }
  return HDR3 + body;
}
// Stands in for the VHT operating-mode notification builder.
uint32_t wlan_frmgen_get_vht_opmode_notif(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                          const uint8_t* bssid, uint8_t opmode) {
  if (!out || room < HDR3 + 3) return 0;
  hdr3(out, FC0_ACTION, 0, da, sa, bssid);
  out[HDR3] = CAT_VHT;
  out[HDR3 + 1] = VHT_OPMODE_NOTIF;
  out[HDR3 + 2] = opmode;
  return HDR3 + 3;
}

// ---- key management ----------------------------------------------------------------

WLAN_BSS interim_keymgmt_state interim_keymgmt;

namespace {
// The MAC's cipher field of a host cipher code and key length; 16 when the
// pair names no cipher.
uint32_t interim_keymgmt_cipher_field(uint32_t cipher, uint32_t len) {
  switch (cipher) {
    case 1: return len == 16 ? 3 : len == 13 ? 1 : len == 5 ? 0 : 16;
    case 2: case 6: return len == 16 ? 4 : 16;
    case 3: case 4: case 7: case 13: return len == 16 ? 6 : len == 32 ? 8 : 16;
    case 9: case 10: case 15: return len == 16 ? 9 : len == 32 ? 10 : 16;
    case 5: return len == 16 ? 5 : 16;
    default: return 16;
  }
}

enum : uint32_t {
  KEY_FLAG_GROUP = 1u << 0, KEY_FLAG_DEFAULT = 1u << 1, CIPHER_WEP = 1,
  KEY_WORD = 4, KEY_BYTES = 32,        // the key in words 4-11 of the key object
  PARAM_AST_TYPE = 18,
};

// A pairwise key of index 0 goes into the peer's own key object in place
// (cipher field and key); then, for a pairwise key other than a WEP key
// without the default flag, the peer's key index (parameter 18) marks the
// key in place by its cipher class. Group keys and indices 1-3 get no key
// object of their own here.
void interim_keymgmt_place(wal_peer* w, const wlan_keymgmt_key* key, uint32_t field, uint32_t len) {
  if (key->key_flags & KEY_FLAG_GROUP) return;
  if (key->key_index == 0) {
    auto* t = w->pdev ? static_cast<wal_ast_table*>(w->pdev->ast) : nullptr;
    auto* k = t && w->main_ast != WAL_AST_INDEX_NONE ? static_cast<wal_sw_peer_key*>(zn_wal_ast_get_sw_peer_key(t, w->main_ast))
                                                     : w->key;
    if (!k) return;
    k->hw[0] = (k->hw[0] & ~WAL_KEY_W0_CIPHER) | field << WAL_KEY_W0_CIPHER_SHIFT;
    memset(&k->hw[KEY_WORD], 0, KEY_BYTES);
    memcpy(&k->hw[KEY_WORD], key->key, len < KEY_BYTES ? len : KEY_BYTES);
    zn_wal_sw_peer_key_publish(k);
  }
  if (key->cipher == CIPHER_WEP && !(key->key_flags & KEY_FLAG_DEFAULT)) return;
  wal_peer_set_param(w, PARAM_AST_TYPE, key->key_index);
}

// Places an installed key and announces it to the lower MAC (peer data
// event 0x1000): the key's cipher class, receive counter, index and group
// flag, from which data receive sets the peer's replay state and the EAPOL
// inspection lifts the pause of the handshake.
void interim_keymgmt_announce(const wlan_keymgmt_key* key) {
  if (!g_wlan_dev || key->vdev_id >= WLAN_MAX_VDEVS || !g_wlan_dev->vdevs[key->vdev_id]) return;
  wlan_peer* p = wlan_vdev_find_peer(g_wlan_dev->vdevs[key->vdev_id], key->peer_mac);
  if (!p || !p->wal) return;
  const uint32_t mics = key->tx_mic_len + key->rx_mic_len;
  const uint32_t len = key->key_len > mics ? key->key_len - mics : 0;
  const uint32_t field = interim_keymgmt_cipher_field(key->cipher, len);
  if (field >= WAL_KEY_CIPHER_FIELDS) return;
  interim_keymgmt_place(p->wal, key, field, len);
  data_rx_key_event ev = {};
  ev.cipher = wal_key_cipher_class(field);
  memcpy(ev.rsc, &key->rsc, sizeof key->rsc);
  ev.key_index = key->key_index;
  ev.group = key->key_flags & 1u;
  uint32_t record[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  record[0] = DATA_RX_PEER_EV_KEY;
  memcpy(record + 1, &ev, sizeof ev);
  zn_wal_peer_deliver_event(p->wal, record, DATA_RX_PEER_EV_KEY);
}
}  // namespace

// Stands in for the key table: the entry is recorded, the knob's status is
// returned, and a key installed (status 0, a cipher) is placed and announced.
int _keymgmt_add_peer_entry(const wlan_keymgmt_key* key) {
  interim_keymgmt.last = *key;
  ++interim_keymgmt.adds;
  if (interim_keymgmt.add_status == 0 && key->cipher != 0) interim_keymgmt_announce(key);
  return interim_keymgmt.add_status;
}
// Stands in for the PMF offload: the key is recorded.
int wlan_pmf_offload_install_igtk(uint32_t vdev_id, uint32_t cipher, uint32_t key_index, const uint8_t* key,
                                  uint32_t len, uint64_t rsc) {
  interim_keymgmt_state& s = interim_keymgmt;
  ++s.igtk_installs;
  s.igtk_vdev = vdev_id;
  s.igtk_cipher = cipher;
  s.igtk_index = key_index;
  s.igtk_len = len;
  s.igtk_rsc = rsc;
  memcpy(s.igtk, key, len < sizeof s.igtk ? len : sizeof s.igtk);
  return 0;
}

// ---- the records of BSS peers ----

WLAN_BSS int32_t interim_wlan_mlme_peer_sessions;

// Stand in for the record of a BSS peer: counted.
void wlan_mlme_peer_delete_session(wlan_vdev*, const uint8_t*) {
  if (interim_wlan_mlme_peer_sessions > 0) --interim_wlan_mlme_peer_sessions;
}
void wlan_mlme_peer_assoc_session(wlan_vdev*, void*, uint32_t) { ++interim_wlan_mlme_peer_sessions; }

// ---- beacon handling and the element parsers ----

WLAN_BSS interim_conn_vmisc_state interim_conn_vmisc;

// Stands in for the station's beacon processing: counted, the RSSI kept.
void wlan_beacon_process_ies(wlan_vdev*, const wlan_rx_beacon*, uint32_t rssi) {
  ++interim_conn_vmisc.process_ies;
  interim_conn_vmisc.last_rssi = rssi;
}
// Stands in for the listen-interval re-evaluation: counted.
void wlan_beacon_update_listen_interval(wlan_vdev*) { ++interim_conn_vmisc.listen_interval; }

namespace {
constexpr uint32_t MGMT_HDR = 24;
constexpr uint8_t CAT_PUBLIC = 4, ACT_FILS_DISCOVERY = 34;  // FC0_ACTION above
constexpr uint32_t FILS_BYTES = MGMT_HDR + 2 + 2 + 8 + 2 + 4;
}  // namespace

// Stands in for the FILS discovery builder: header, category, action, frame
// control, timestamp (0, the hardware fills it), interval and short SSID.
uint32_t wlan_frmgen_get_action_fils_discovery(uint8_t* out, uint32_t room, const uint8_t* sa, uint32_t short_ssid,
                                               uint16_t bintval_tu) {
  if (!out || !sa || room < FILS_BYTES) return 0;
  for (uint32_t i = 0; i < FILS_BYTES; ++i) out[i] = 0;
  out[0] = FC0_ACTION;
  for (uint32_t i = 0; i < 6; ++i) {
    out[4 + i] = 0xff;
    out[10 + i] = sa[i];
    out[16 + i] = sa[i];
  }
  out[MGMT_HDR] = CAT_PUBLIC;
  out[MGMT_HDR + 1] = ACT_FILS_DISCOVERY;
  out[MGMT_HDR + 2] = 0x01;  // short SSID present
  uint8_t* p = out + MGMT_HDR + 4 + 8;
  p[0] = (uint8_t)bintval_tu;
  p[1] = (uint8_t)(bintval_tu >> 8);
  for (uint32_t i = 0; i < 4; ++i) p[2 + i] = (uint8_t)(short_ssid >> (8 * i));
  return FILS_BYTES;
}

// ---- the probe-request builder ----

namespace {
constexpr uint32_t HDR_BYTES = 24;
constexpr uint8_t FC_PROBE_REQ = 0x40;
constexpr uint8_t IE_SSID = 0;
}  // namespace

// Stands in for the frame generator's probe request: the management header
// and an empty SSID element.
uint32_t wlan_frmgen_get_probe_req(uint8_t* out, uint32_t room, const uint8_t* da, const uint8_t* sa,
                                   const uint8_t* bssid) {
  if (!out || room < HDR_BYTES + 2) return 0;
  memset(out, 0, HDR_BYTES + 2);
  out[0] = FC_PROBE_REQ;
  memcpy(out + 4, da, 6);
  memcpy(out + 10, sa, 6);
  memcpy(out + 16, bssid, 6);
  out[HDR_BYTES] = IE_SSID;
  return HDR_BYTES + 2;
}

// ---- the frame generator's vdev elements and the beacon module's listen values ----

WLAN_BSS interim_frmgen_state interim_frmgen;

// Stands in for the frame generator's host elements: the last blob is kept.
void wlan_frmgen_set_vdev_ie(wlan_vdev*, uint32_t type, const uint8_t* ies, uint32_t len) {
  ++interim_frmgen.sets;
  interim_frmgen.type = type;
  interim_frmgen.len = len <= sizeof interim_frmgen.ies ? len : 0;
  if (interim_frmgen.len) memcpy(interim_frmgen.ies, ies, interim_frmgen.len);
}

WLAN_DATA interim_beacon_knobs interim_beacon = {0, 1, 0};
// Stand in for the beacon module's sync mode and listen interval: the knobs.
uint32_t wlan_beacon_get_sync_mode(wlan_vdev*) { return interim_beacon.sync_mode; }
uint32_t wlan_beacon_get_listen_interval(wlan_vdev*) { return interim_beacon.listen_interval; }
uint32_t wlan_beacon_get_listen_time(wlan_vdev*) { return interim_beacon.listen_time; }

// ---- the beacon requesters of a station ----

WLAN_BSS interim_vsched_state interim_vsched;

// Stands in for the beacon requesters of a station: counted.
void wlan_beacon_requesters_clear(wlan_vdev*) { ++interim_vsched.bcn_requesters_cleared; }
// Stands in for a change of a vdev's beacon-reception requesters: nothing
// receives beacons for them yet.
void wlan_beacon_requester_update(wlan_vdev*, uint32_t, uint32_t) {}

// ---- the connection module's device commands ----

WLAN_BSS interim_conn_fwd_state interim_conn_fwd;
// Stand in for the connection module's commands: counted.
void wlan_mlme_update_pmk_cache_cmd(void*, uint32_t) { ++interim_conn_fwd.pmk; }
void wlan_mlme_set_ie_blob_cmd(void*, uint32_t) { ++interim_conn_fwd.ie_blob; }
void wlan_mlme_pdev_cmd(uint32_t, void*, uint32_t) { ++interim_conn_fwd.mlme; }

// ---- what the vdev parameters reach in the beacon module ----
WLAN_BSS interim_conn_vdev_call interim_conn_vdev_last_call;
namespace {
void conn_record(uint32_t what, const wlan_vdev* v, uint32_t value) {
  interim_conn_vdev_call& c = interim_conn_vdev_last_call;
  c.what = what;
  c.vdev = v ? v->id : 0xff;
  c.value = value;
  ++c.count;
}
}  // namespace
// Stand in for the beacon module's vdev settings: each records its call.
void wlan_beacon_set_listen_interval(wlan_vdev* v, uint32_t b) { conn_record(INTERIM_CONN_LISTEN_INTERVAL, v, b); }
void wlan_beacon_set_sync_mode(wlan_vdev* v, uint16_t m) { conn_record(INTERIM_CONN_SYNC_MODE, v, m); }
void wlan_beacon_set_ctrl_bit1(wlan_vdev* v, uint32_t x) { conn_record(INTERIM_CONN_CTRL_BIT1, v, x); }
