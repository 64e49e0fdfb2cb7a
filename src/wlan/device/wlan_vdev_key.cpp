// Vdev key installation (0x5009) and the crypto-engine test (0x501a).
//
// An install names a vdev, a peer address and the key. For a live peer with
// a lower-MAC peer the key goes to key management, except that a station's
// group management key (a PMF cipher with the group flag) goes to the PMF
// offload, and a station's pairwise key waits while the peer's EAPOL
// exchange is pending: the command is copied into the vdev's pending-key
// node and installed, and answered, when the lower MAC reports the exchange
// done (peer data event 0x4000000). Every install with a reply flag is
// answered with 0x5003 (status 0xFFFFFFFF when there was no peer or the
// command was refused).
//
// The crypto test passes host data through the MAC's crypto engine with a
// key entry built from the command, and returns the engine's result (0x5007).
//
// Lengths the host gives are bounded before anything is copied: the key
// length against the key-bytes TLV and the pending node, the PMF key length
// against its MIC lengths, the crypto test's key (32 bytes), data (1512
// bytes, within its TLV) and the 802.11 header it describes (within the
// 32 bytes the command carries). A refusal is logged and answered.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_vdev_key.h"
#include "wal/core/zn_wal_peer.h"

CMNOS_ASSERT_FILE("wlan_vdev_key");

namespace {
// Install-key words.
enum : uint32_t {
  IK_VDEV = 1, IK_MAC_LO = 2, IK_MAC_HI = 3, IK_INDEX = 4, IK_FLAGS = 5, IK_CIPHER = 6, IK_RSC_LO = 7, IK_RSC_HI = 8,
  IK_KEY_LEN = 21, IK_TX_MIC = 22, IK_RX_MIC = 23,
  KEY_FLAG_GROUP = 1,
  CIPHER_NONE = 0, CIPHER_WEP_GROUP = 1, PMF_CIPHER_LIMIT = 16,
  PMF_CIPHERS = 1u << 7 | 1u << 10 | 1u << 13 | 1u << 15,
  STATUS_OK = 0, STATUS_FAIL = 0xffffffffu,
  DIAG_KEY_INSTALL = 2753,
  PEER_FLAG_KEYED = 1u << 0, PEER_FLAG_OLD_BIT6 = 1u << 6,
  WAL_FLAGS_MASK_2012 = 0x2012, WAL_FLAGS_2 = 2,
  WAL_KEY_STATE_INSTALLED = 2,
  // Crypto-test words and bytes.
  CT_VDEV = 1, CT_REQ = 3, CT_CIPHER = 4, CT_KEY_LEN = 5, CT_KEY = 8, CT_PN_LO = 16, CT_PN_HI = 17,
  CT_HDR_OFFSET = 72, CT_HDR_BYTES = 32, CT_DATA_LEN = 26,
  CT_CIPHER_OK = 4, CT_KEY_MAX = 32, CT_DATA_MAX = 1512,
  CT_KEY_TYPE_256 = 8, CT_KEY_TYPE_128 = 6,
  FC_QOS = 0x80, FC_DS_BOTH = 0x300, FC_ORDER = 0x8000,
  HDR_BASE = 24, HDR_QOS = 2, HDR_ADDR4 = 6, HDR_HTC = 4,
  KEY_ENTRY_BYTES = 152,
  RESP_NO_BUFFER = 2,
  RESP_FIXED = WMI_CRYPTO_TEST_RESP_FIXED_LEN,
  RESP_BUF_BYTES = WMI_EVT_BUF_HDR_ROOM + RESP_FIXED + WMITLV_HDR_LEN + CT_DATA_MAX,
};

// The pending pairwise key of each vdev: the copied fixed structure and key bytes.
struct pending_key {
  uint8_t in_use;
  uint8_t send_reply;
  wlan_peer* peer;
  uint8_t fixed[WMI_INSTALL_KEY_FIXED_LEN];
  uint32_t key_len;
  uint8_t key[WLAN_KEYMGMT_KEY_MAX];
};
WLAN_BSS pending_key g_pending_keys[WLAN_MAX_VDEVS];

// The crypto test: one request at a time, and the buffer of its answer.
WLAN_BSS uint32_t g_crypto_busy;
alignas(4) WLAN_BSS uint8_t g_crypto_frame[CT_HDR_BYTES + CT_DATA_MAX];
WLAN_BSS uint8_t* g_crypto_resp;  // the answer goes to the host from DMA memory (made once)
WLAN_BSS uint32_t g_crypto_resp_busy;

uint32_t word(const uint8_t* fixed, uint32_t w) { return wlan_get_le32(fixed + 4 * w); }
void mac_of(const uint8_t* fixed, uint8_t* mac) {
  wlan_put_le32(mac, word(fixed, IK_MAC_LO));
  const uint32_t hi = word(fixed, IK_MAC_HI);
  mac[4] = (uint8_t)hi;
  mac[5] = (uint8_t)(hi >> 8);
}

void send_install_reply(const wlan_vdev* v, const uint8_t* fixed, const uint8_t* mac, uint32_t status) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_SMALL, WMI_INSTALL_KEY_COMPLETE_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "install key: no event for vdev %u", v->id);
    return;
  }
  wmi_tlv_writer w{wmi_event_payload(ev), WMI_INSTALL_KEY_COMPLETE_LEN};
  w.tlv(WMITLV_TAG_INSTALL_KEY_COMPLETE_EVENT, WMI_INSTALL_KEY_COMPLETE_LEN - WMITLV_HDR_LEN);
  w.u32(v->id);
  w.u32(word(fixed, IK_INDEX));
  w.u32(word(fixed, IK_FLAGS));
  uint8_t m[8] = {};
  if (mac) memcpy(m, mac, 6);
  w.bytes(m, 8);
  w.u32(status);
  wmi_event_send_or_free(ev, WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID, WMI_INSTALL_KEY_COMPLETE_LEN);
}

void drop_pending(wlan_vdev* v);
void wlan_peer_ptk_notif(wal_peer* wp, const uint32_t* record);

void diag_key(const wlan_vdev* v, const uint8_t* fixed) {
  uint8_t e[16] = {};
  e[0] = (uint8_t)(v->mac_id + 1);
  e[1] = v->id;
  const wal_pdev* pd = g_wlan_dev && v->mac_id < WAL_MAX_MACS ? g_wlan_dev->wal_devs[v->mac_id] : nullptr;
  e[2] = pd ? (uint8_t)pd->cur_chan.mhz : 0;
  e[3] = v->type;
  if (v->chan) memcpy(e + 4, v->chan->bssid, 6);
  e[10] = (uint8_t)word(fixed, IK_INDEX);
  e[11] = (uint8_t)word(fixed, IK_CIPHER);
  e[12] = (uint8_t)word(fixed, IK_FLAGS);
  wdiag_event_payload(DIAG_KEY_INSTALL, sizeof e, e);
}

// Whether a live peer of the vdev other than its BSS and self peers still
// waits for its key (flag bit 0 clear).
bool peer_awaits_key(const wlan_vdev* v) {
  static constexpr uint8_t zero[6] = {};
  for (uint32_t i = 0; i < wlan_peer_table_rows(v->dev); ++i) {
    const wlan_peer* q = wlan_peer_table_row(v->dev, i);
    if (q->vdev != v || memcmp(q->mac_addr, zero, 6) == 0 || (q->delete_flags & WLAN_PEER_DEL_DELETED)) continue;
    if (q == v->bss_peer || q == v->self_peers[0] || q == v->self_peers[1]) continue;
    if (!(q->flags & PEER_FLAG_KEYED)) return true;
  }
  return false;
}

// The install itself (steps 2 to 5) on a checked command: `key` holds
// key_len bytes.
void install(wlan_vdev* v, const uint8_t* fixed, const uint8_t* key, uint32_t key_len, uint32_t send_reply) {
  uint8_t mac[6];
  mac_of(fixed, mac);
  const uint32_t cipher = word(fixed, IK_CIPHER);
  const uint32_t flags = word(fixed, IK_FLAGS);
  const bool group = flags & KEY_FLAG_GROUP;
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  if (!p || (p->delete_flags & WLAN_PEER_DEL_DELETED) || !p->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "install key: vdev %u has no peer for the key (index %u)", v->id,
             word(fixed, IK_INDEX));
    if (send_reply) send_install_reply(v, fixed, nullptr, STATUS_FAIL);
    return;
  }
  bool skip_to_removal = false;
  // A station's group management key goes to the PMF offload.
  if (v->type == WLAN_VDEV_TYPE_STA) {
    WLAN_MSG(MSG_LEGACY_MED, "install key: vdev %u index %u cipher %u", v->id, word(fixed, IK_INDEX), cipher);
    if (cipher < PMF_CIPHER_LIMIT && ((PMF_CIPHERS >> cipher) & 1) && group) {
      const uint32_t tx = word(fixed, IK_TX_MIC), rx = word(fixed, IK_RX_MIC);
      if (tx > key_len || rx > key_len - tx) {
        WLAN_MSG(MSG_LEGACY_ERROR, "install key: PMF key of %u bytes shorter than its MICs (%u, %u)", key_len, tx, rx);
        if (send_reply) send_install_reply(v, fixed, mac, STATUS_FAIL);
        return;
      }
      const uint64_t rsc = (uint64_t)word(fixed, IK_RSC_HI) << 32 | word(fixed, IK_RSC_LO);
      if (_wlan_pmf_offload_update_key_cipher(v, cipher, flags, word(fixed, IK_INDEX), key, key_len - tx - rx, rsc) < 0)
        WLAN_MSG(MSG_LEGACY_ERROR, "install key: vdev %u has no PMF context", v->id);
      if (send_reply) send_install_reply(v, fixed, mac, STATUS_OK);
      return;
    }
  }
  // Diag the key.
  diag_key(v, fixed);
  // A pairwise key listens for the end of the EAPOL exchange.
  if (!group) wal_register_data_event_notif(p->wal, nullptr, wlan_peer_ptk_notif, WAL_PEER_DATA_EV_EAPOL_DONE);
  const uint32_t wflags = p->wal->flag_word;
  const bool eapol_pending = (wflags & WAL_PEER_F_KEY_EXCHANGE) && (wflags & WAL_PEER_F_EAPOL_PENDING);
  // A station's pairwise key waits for the EAPOL exchange.
  if (v->type == WLAN_VDEV_TYPE_STA && (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED &&
      eapol_pending && !group) {
    if (cipher != CIPHER_NONE) {
      drop_pending(v);  // a second deferred key replaces the first
      pending_key& k = g_pending_keys[v->id];
      k.in_use = 1;
      k.send_reply = (uint8_t)send_reply;
      k.peer = p;
      memcpy(k.fixed, fixed, sizeof k.fixed);
      k.key_len = key_len;
      memcpy(k.key, key, key_len);
      wal_register_data_event_notif(p->wal, nullptr, wlan_peer_ptk_notif, WAL_PEER_DATA_EV_EAPOL_DONE);
      WLAN_MSG(MSG_LEGACY_MED, "install key: vdev %u pairwise key deferred", v->id);
      return;
    }
    drop_pending(v);
    skip_to_removal = true;
  }
  if (!skip_to_removal) {
    // Stop listening and install the key.
    if (!group) wal_unregister_data_event_notif(p->wal, nullptr, wlan_peer_ptk_notif);
    wlan_keymgmt_key k = {};
    k.key_index = word(fixed, IK_INDEX);
    k.key_flags = flags;
    k.cipher = cipher;
    wlan_put_le32(k.rsc, word(fixed, IK_RSC_LO));
    wlan_put_le32(k.rsc + 4, word(fixed, IK_RSC_HI));
    k.key_len = key_len;
    k.tx_mic_len = word(fixed, IK_TX_MIC);
    k.rx_mic_len = word(fixed, IK_RX_MIC);
    memcpy(k.key, key, key_len);
    const int r = _keymgmt_add_peer_entry(v, p, &k);
    if (r) WLAN_MSG(MSG_LEGACY_ERROR, "install key: key management answered %d for vdev %u", r, v->id);
    if (r != (int)WLAN_KEYMGMT_REFUSED) {
      // Mark an associated peer keyed.
      if ((p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED &&
          (v->type != WLAN_VDEV_TYPE_IBSS || (wflags & WAL_PEER_F_KEY_EXCHANGE))) {
        const uint32_t old = p->flags;
        p->flags |= PEER_FLAG_KEYED;
        if ((wflags & WAL_FLAGS_MASK_2012) == WAL_FLAGS_2 && (old & PEER_FLAG_OLD_BIT6)) {
          WLAN_MSG(MSG_LEGACY_MED, "install key: vdev %u peer keyed", v->id);
          p->wal->flag_word = wflags | WAL_PEER_F_KEYED;
        }
        if (!(group && cipher == CIPHER_WEP_GROUP)) wal_peer_set_param(p->wal, WAL_PEER_PARAM_AUTH, WAL_KEY_STATE_INSTALLED);
      }
      // Tell the listeners the peer changed.
      wlan_vdev_event ev = {WLAN_VDEV_EV_PEER_CHANGE, p->row_index, 0};
      wlan_vdev_deliver_notif(v, &ev);
      // An access point whose stations are all keyed no longer needs its
      // channel request.
      if (v->type == WLAN_VDEV_TYPE_AP && p != v->bss_peer && v->crit_ch_req && !peer_awaits_key(v)) {
        WLAN_MSG(MSG_LEGACY_MED, "install key: vdev %u has every peer keyed, channel request stopped", v->id);
        resmgr_ocs_ch_req_stop(resmgr_get_ctxt(), v->crit_ch_req);
      }
    }
  }
  // Key removal.
  if (cipher == CIPHER_NONE) {
    WLAN_MSG(MSG_LEGACY_MED, "install key: vdev %u key %u removed", v->id, word(fixed, IK_INDEX));
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    zn_wal_peer_deliver_event(p->wal, rec, WAL_PEER_DATA_EV_KEY_REMOVED);
  }
  // Answer the host.
  if (send_reply) send_install_reply(v, fixed, mac, STATUS_OK);
}

void drop_pending(wlan_vdev* v) {
  pending_key& k = g_pending_keys[v->id];
  if (!k.in_use) return;
  if (k.peer && k.peer->wal)
    wal_unregister_data_event_notif(k.peer->wal, nullptr, wlan_peer_ptk_notif);
  k = {};
}

// The lower MAC reports the EAPOL exchange done: the deferred key is installed.
void wlan_peer_ptk_notif(wal_peer* wp, const uint32_t* record) {
  const uint32_t event = record ? record[0] : 0;
  wlan_peer* p = wp ? static_cast<wlan_peer*>(wp->upper) : nullptr;
  wlan_vdev* v = p ? p->vdev : nullptr;
  if (!(event & WAL_PEER_DATA_EV_EAPOL_DONE) || !v || v->id >= WLAN_MAX_VDEVS) return;
  pending_key& k = g_pending_keys[v->id];
  if (!k.in_use || !k.peer || k.peer->wal != wp) return;
  wlan_peer_ptk_handler(k.peer, event);
}

// ---- crypto test ----
void crypto_resp_release(void*) { __atomic_store_n(&g_crypto_resp_busy, 0, __ATOMIC_RELEASE); }

uint32_t hw_key_type(uint32_t internal) { return internal == CT_KEY_TYPE_256 ? 9u : 4u; }
}  // namespace

void wlan_peer_ptk_handler(wlan_peer* p, uint32_t event) {
  if (!p || !p->vdev || !(event & WAL_PEER_DATA_EV_EAPOL_DONE)) return;
  wlan_vdev* v = p->vdev;
  pending_key& k = g_pending_keys[v->id];
  if (!k.in_use) return;
  pending_key copy = k;
  k = {};
  wal_unregister_data_event_notif(p->wal, nullptr, wlan_peer_ptk_notif);
  // The exchange is done: the key is no longer deferred when installed now.
  p->wal->flag_word &= ~(uint32_t)WAL_PEER_F_EAPOL_PENDING;
  install(v, copy.fixed, copy.key, copy.key_len, copy.send_reply);
}

void wlan_vdev_dispatch_install_key(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!v || !fx) return;
  const uint8_t* fixed = static_cast<const uint8_t*>(fx->ptr);
  const wmitlv_array_entry* kb = wmitlv_entry(tlvs, 1);
  const uint32_t have = kb && kb->ptr ? kb->count : 0;
  const uint32_t key_len = word(fixed, IK_KEY_LEN);
  if (key_len > have || key_len > WLAN_KEYMGMT_KEY_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "install key: key length %u beyond its %u bytes (vdev %u)", key_len, have, v->id);
    uint8_t mac[6];
    mac_of(fixed, mac);
    send_install_reply(v, fixed, mac, STATUS_FAIL);
    return;
  }
  // No key bytes (a removal): an empty key that copies as nothing.
  static constexpr uint8_t no_key[1] = {0};
  install(v, fixed, key_len ? static_cast<const uint8_t*>(kb->ptr) : no_key, key_len, 1);
}

uint32_t wlan_vdev_pending_key_in_use(uint32_t vdev_id) {
  return vdev_id < WLAN_MAX_VDEVS ? g_pending_keys[vdev_id].in_use : 0;
}

int wlan_vdev_send_encrypt_decrypt_resp(uint32_t vdev_id, const uint8_t* data, uint32_t len) {
  __atomic_store_n(&g_crypto_busy, 0, __ATOMIC_RELEASE);
  if (len > CT_DATA_MAX) len = CT_DATA_MAX;
  const uint32_t padded = (len + 3) & ~3u;
  const uint32_t total = data ? RESP_FIXED + WMITLV_HDR_LEN + padded : RESP_FIXED;
  if (__atomic_exchange_n(&g_crypto_resp_busy, 1, __ATOMIC_ACQ_REL)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: answer of vdev %u not sent: buffer busy", vdev_id);
    return RESP_NO_BUFFER;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, total);
  if (!ev) {
    __atomic_store_n(&g_crypto_resp_busy, 0, __ATOMIC_RELEASE);
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: no event for vdev %u", vdev_id);
    return RESP_NO_BUFFER;
  }
  if (!g_crypto_resp)
    g_crypto_resp = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, RESP_BUF_BYTES));
  if (!g_crypto_resp)
    g_crypto_resp = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, RESP_BUF_BYTES));
  if (!g_crypto_resp) {
    _WMI_FreeEvent(ev);
    __atomic_store_n(&g_crypto_resp_busy, 0, __ATOMIC_RELEASE);
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: no answer buffer for vdev %u", vdev_id);
    return RESP_NO_BUFFER;
  }
  uint8_t* p = g_crypto_resp + WMI_EVT_BUF_HDR_ROOM;
  wmi_tlv_writer w{p, total};
  w.tlv(WMITLV_TAG_CRYPTO_TEST_RESP_EVENT, RESP_FIXED - WMITLV_HDR_LEN);
  w.u32(vdev_id);
  w.u32(data ? STATUS_OK : STATUS_FAIL);
  w.u32(data ? len : 0);
  if (data) {
    w.tlv(WMITLV_TAG_ARRAY_BYTE, padded);
    w.bytes(data, len);
    w.zeros(padded - len);
  }
  wmi_event_set_class0(ev, p, crypto_resp_release, nullptr);
  wmi_event_send_or_free(ev, WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID, total);
  return 0;
}

int wlan_vdev_send_encrypt_decrypt_err(uint32_t vdev_id) { return wlan_vdev_send_encrypt_decrypt_resp(vdev_id, nullptr, 0); }

void wlan_vdev_dispatch_encrypt_decrypt_data_cmd(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  if (!v || !fx) return;
  const uint8_t* fixed = static_cast<const uint8_t*>(fx->ptr);
  const wmitlv_array_entry* db = wmitlv_entry(tlvs, 1);
  const uint32_t have = db && db->ptr ? db->count : 0;
  // And 6., before anything is taken.
  const uint32_t data_len = word(fixed, CT_DATA_LEN);
  if (data_len > CT_DATA_MAX || data_len > have) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI_VDEV_ENCRYPT_DECRYPT_DATA_REQ_CMDID invalid data_len %d", data_len);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
    return;
  }
  const uint32_t cipher = word(fixed, CT_CIPHER), key_len = word(fixed, CT_KEY_LEN);
  if (cipher != CT_CIPHER_OK || key_len > CT_KEY_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: cipher %u or key length %u refused", cipher, key_len);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
    return;
  }
  const uint8_t* hdr = fixed + CT_HDR_OFFSET;
  const uint32_t fc = hdr[0] | hdr[1] << 8;
  uint32_t hdr_len = HDR_BASE;
  if ((fc & FC_DS_BOTH) == FC_DS_BOTH) hdr_len += HDR_ADDR4;
  if (fc & FC_QOS) {
    hdr_len += HDR_QOS;
    if (fc & FC_ORDER) {
      WLAN_MSG(MSG_LEGACY_MED, "crypto test: header with HT control");
      hdr_len += HDR_HTC;
    }
  }
  if (hdr_len > CT_HDR_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: a %u-byte header is beyond the command's %u", hdr_len,
             (uint32_t)CT_HDR_BYTES);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
    return;
  }
  wal_pdev* pdev = g_wlan_dev && v->mac_id < WAL_MAX_MACS ? g_wlan_dev->wal_devs[v->mac_id] : nullptr;
  // The crypto test callback and the engine mode.
  wal_crypto_test_set_callback([](uint32_t id, const uint8_t* d, uint32_t n) {
    wlan_vdev_send_encrypt_decrypt_resp(id, d, n);
  });
  const uint32_t mode = wal_crypto_engine_mode(pdev);
  if (mode > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: engine mode %u", mode);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
    return;
  }
  const uint32_t req_mode = mode == 0 ? 2 : 3;
  wal_crypto_engine_prepare(pdev, req_mode);
  // The request: one at a time.
  if (__atomic_exchange_n(&g_crypto_busy, 1, __ATOMIC_ACQ_REL)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "crypto test: a request is under way (vdev %u)", v->id);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
    return;
  }
  // The key entry.
  uint8_t entry[KEY_ENTRY_BYTES] = {};
  const uint32_t type = key_len == CT_KEY_MAX ? CT_KEY_TYPE_256 : CT_KEY_TYPE_128;
  wlan_put_le32(entry, (hw_key_type(type) & 0xf) << 16);
  memcpy(entry + 16, fixed + 4 * CT_KEY, key_len);
  memcpy(entry + 4, hdr + 4, 6);    // receiver address: word 1 and the low half of word 2
  memcpy(entry + 10, hdr + 10, 6);  // transmitter address: the high half of word 2 and word 3
  entry[48] &= (uint8_t)~3u;
  (void)word(fixed, CT_REQ);
  // The frame.
  memset(g_crypto_frame, 0, sizeof g_crypto_frame);
  memcpy(g_crypto_frame, hdr, hdr_len);
  if (data_len) memcpy(g_crypto_frame + hdr_len, db->ptr, data_len);
  const uint64_t pn = (uint64_t)word(fixed, CT_PN_HI) << 32 | word(fixed, CT_PN_LO);
  if (wal_crypto_test_post(pdev, v->id, req_mode, entry, g_crypto_frame, hdr_len, data_len, pn) != 0) {
    __atomic_store_n(&g_crypto_busy, 0, __ATOMIC_RELEASE);
    wlan_vdev_send_encrypt_decrypt_err(v->id);
  }
}
