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


// ---- the connection module's device commands ----

WLAN_BSS interim_conn_fwd_state interim_conn_fwd;
// Stand in for the connection module's commands: counted.
void wlan_mlme_pdev_cmd(uint32_t, void*, uint32_t) { ++interim_conn_fwd.mlme; }

