// Interim definitions of connection management, until it lands.
#include "wlan/conn/interim.h"

#include "wlan/device/obj/wlan_vdev.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_frmgen.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_if.h"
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
// ---- the MLME exchange: its timers and received frames ----

// Stands in for beacon tracking's DTIM values: none.
void wlan_beacon_get_dtim_values(const wlan_vdev*, uint16_t out[3]) { out[0] = out[1] = out[2] = 0; }
// ---- beacon handling and the element parsers ----

WLAN_BSS interim_conn_vmisc_state interim_conn_vmisc;

// Stands in for the station's beacon processing: counted, the RSSI kept.
void wlan_beacon_process_ies(wlan_vdev*, const wlan_rx_beacon*, uint32_t rssi) {
  ++interim_conn_vmisc.process_ies;
  interim_conn_vmisc.last_rssi = rssi;
}
// Stands in for the listen-interval re-evaluation: counted.
void wlan_beacon_update_listen_interval(wlan_vdev*) { ++interim_conn_vmisc.listen_interval; }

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
