// Peer key installation and the vdev's saved keys.
//
// An install (from the vdev install-key command, or the group-key offload)
// checks the request, maps the host's cipher code and key length to a key
// type and the MAC's cipher code, and writes the key into the lower-MAC key
// object the address search table gives for (peer address, key index,
// group flag): a pairwise key of index 0 into the peer's own key object, any
// other into a key object of its own, made and entered in the table the
// first time. A second pairwise key of a peer blocks the peer's transmit
// TIDs until the lower MAC has reset its packet numbers. The receive path
// hears of every key (peer data event 0x1000) and sets its replay window.
//
// WEP keys and group keys are remembered per vdev, so that a repeated group
// key is recognised (and not installed again, which would reset the replay
// state) and a WEP network's key can be installed again after a roam.
//
// Every length, index and code of the request is the host's (or the
// supplicant's) and is checked before anything reaches the lower MAC.
#include "wlan/conn/wlan_key_mgmt.h"

#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/datapath/datarx/data_rx.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_reset.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_pm_arbiter.h"

CMNOS_ASSERT_FILE("wlan_key_mgmt");

WLAN_BSS pool_ctxt* g_keymgmt_pool;

namespace {
enum : uint32_t {
  KEY_FLAG_GROUP = 1u << 0,
  KEY_FLAG_DEFAULT = 1u << 1,
  KEY_USAGE_MASK = 0xff,
  KEY_USAGES = 3,                  // pairwise, group, third: reinstalled in this order
  CIPHER_NONE = 0,
  CIPHER_WEP = 1,
  // Key types.
  KEY_TYPE_TKIP = 4,
  KEY_TYPE_WAPI = 7,
  KEY_TYPE_FIRST_PN = 4,           // types from here on count packet numbers
  // Key object words.
  KEY_WORD = 4,                    // the key in words 4-11
  MIC_TX_WORD = 8,                 // TKIP: transmit MIC key words 8-9, receive MIC key 10-11
  MIC_RX_WORD = 10,
  WAPI_MIC_WORD = 8,
  PARAM_DEFAULT_KEY = 18,
  PARAM_KEY = 25,
  // WAPI: the MAC configuration word, the power vote around the change.
  WAPI_MAC_CFG_WORD = 1,
  PM_HOLD = 2, PM_RELEASE = 1, PM_REQUESTER = 4,
  INSTALL_KEY_TLVS = 2,
};

// Key type and the MAC's cipher code of each (cipher code, key length).
struct key_type_row {
  uint32_t cipher_mask;   // bit = host cipher code
  uint32_t key_len;
  uint8_t key_type;
  uint8_t hw_code;
};
constexpr key_type_row kKeyTypes[] = {
    {1u << 1, 16, 1, 3},
    {1u << 1, 13, 2, 1},
    {1u << 1, 5, 3, 0},
    {1u << 2 | 1u << 6, 16, 4, 4},
    {1u << 3 | 1u << 4 | 1u << 7 | 1u << 13, 16, 6, 6},
    {1u << 3 | 1u << 4 | 1u << 7 | 1u << 13, 32, 8, 8},
    {1u << 9 | 1u << 10 | 1u << 15, 16, 9, 9},
    {1u << 9 | 1u << 10 | 1u << 15, 32, 10, 10},
    {1u << 5, 16, 7, 5},
};

const key_type_row* key_type_of(uint32_t cipher, uint32_t len) {
  if (cipher >= 32) return nullptr;
  for (const key_type_row& r : kKeyTypes)
    if ((r.cipher_mask >> cipher & 1u) && r.key_len == len) return &r;
  return nullptr;
}

// The usage bit of the request's key usage (none for a usage the bitmap has no bit for).
uint8_t usage_bit(uint32_t flags) {
  const uint32_t usage = flags & KEY_USAGE_MASK;
  return usage < 8 ? (uint8_t)(1u << usage) : 0;
}

// Step 2: the same group key (usage, index, peer, length and bytes) is saved already.
bool group_key_installed(const wlan_vdev* v, const uint8_t* mac, const wlan_keymgmt_key* k, uint32_t len) {
  const uint8_t bit = usage_bit(k->key_flags);
  for (const keymgmt_key_entry* e = v->key_list; e; e = e->next) {
    if (!(e->usage_bitmap & bit) || e->key_index != k->key_index || memcmp(e->peer_mac, mac, 6) != 0) continue;
    return e->key_len == len && memcmp(e->key, k->key, len) == 0;
  }
  return false;
}

// Step 5: the key object of (k, group) for the peer; null (logged) when
// there is none and none could be made. *fresh tells a new one.
wal_sw_peer_key* key_object(const wlan_vdev* v, wlan_peer* p, uint32_t k, bool group, bool* fresh,
                            uint16_t* index) {
  wal_peer* w = p->wal;
  wal_pdev* pdev = w->pdev;
  auto* t = pdev ? static_cast<wal_ast_table*>(pdev->ast) : nullptr;
  if (!t || w->main_ast == WAL_AST_INDEX_NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u peer has no address search entry", v->id);
    return nullptr;
  }
  *index = w->main_ast;
  auto* own = static_cast<wal_sw_peer_key*>(zn_wal_ast_get_sw_peer_key(t, w->main_ast));
  if (k == 0 && !group) {
    if (!own) WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u peer has no key object", v->id);
    return own;
  }
  const uint32_t bit = group ? WAL_PEER_F_AST_GROUP_SHIFT + k : WAL_PEER_F_AST_FIRST_SHIFT - 1 + k;
  if (__atomic_load_n(&w->peer_flags, __ATOMIC_RELAXED) & (1u << bit)) {
    auto* key = static_cast<wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, p->mac_addr, k, group, index));
    if (!key)
      WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key object of index %u group %u missing", v->id, k, group ? 1 : 0);
    return key;
  }
  if (!own) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u peer has no key object", v->id);
    return nullptr;
  }
  wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc(pdev, w);
  if (!key) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u no key object for index %u", v->id, k);
    return nullptr;
  }
  // The new object starts as a copy of the peer's own (its addresses, key
  // search mode and filter bits).
  memcpy(key->hw, own->hw, sizeof key->hw);
  key->owner = w;
  uint16_t idx = WAL_AST_INDEX_NONE;
  const uint32_t st = wal_ast_add_peer_entry(pdev, p->mac_addr, key, &idx, group ? 1 : 0, k, 0);
  if (st != WAL_AST_STATUS_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u address search entry for index %u refused (%u)", v->id, k, st);
    zn_wal_sw_peer_key_free(pdev, key);
    return nullptr;
  }
  const uint32_t slot = bit - WAL_PEER_F_AST_FIRST_SHIFT;
  w->entry_keys[slot] = key;
  w->entry_ast[slot] = idx;
  // One atomic update: the transmit and receive threads read the word.
  __atomic_fetch_or(&w->peer_flags, 1u << bit, __ATOMIC_RELAXED);
  *index = idx;
  *fresh = true;
  return key;
}

// Step 6: the MAC's cipher code and the key (and MIC keys) into the object.
void write_key(wal_sw_peer_key* key, const key_type_row& type, const wlan_keymgmt_key* k, uint32_t len) {
  key->hw[0] = (key->hw[0] & ~WAL_KEY_W0_CIPHER) | ((uint32_t)type.hw_code << WAL_KEY_W0_CIPHER_SHIFT);
  uint8_t material[WLAN_KEYMGMT_KEY_BYTES] = {};
  memcpy(material, k->key, len);
  if (type.key_type == KEY_TYPE_TKIP) {
    memcpy(material + (MIC_TX_WORD - KEY_WORD) * 4, k->key + len, k->tx_mic_len);
    memcpy(material + (MIC_RX_WORD - KEY_WORD) * 4, k->key + len + k->tx_mic_len, k->rx_mic_len);
  } else if (type.key_type == KEY_TYPE_WAPI) {
    memcpy(material + (WAPI_MIC_WORD - KEY_WORD) * 4, k->key + len, k->tx_mic_len);
  }
  memcpy(&key->hw[KEY_WORD], material, sizeof material);
}

// Step 13: a WEP or group key is saved in the vdev's entry of its index.
void save_key(wlan_vdev* v, const uint8_t* mac, const wlan_keymgmt_key* k, uint32_t len) {
  keymgmt_key_entry* e = v->key_list;
  while (e && e->key_index != k->key_index) e = e->next;
  if (!e) {
    e = g_keymgmt_pool ? static_cast<keymgmt_key_entry*>(_pool_alloc(g_keymgmt_pool)) : nullptr;
    if (!e) {
      WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key of index %u not saved: no entry", v->id, k->key_index);
      return;
    }
    memset(e, 0, sizeof *e);
    e->key_index = (uint8_t)k->key_index;
    if (v->key_list_tail) v->key_list_tail->next = e;
    else v->key_list = e;
    v->key_list_tail = e;
  }
  e->cipher = k->cipher;
  e->key_len = len;
  memset(e->key, 0, sizeof e->key);
  memcpy(e->key, k->key, len);
  memcpy(e->peer_mac, mac, 6);
  e->usage_bitmap |= usage_bit(k->key_flags);
}

// The install-key command (0x5009) for `mac`, run by the device's own handler.
void install_key_cmd(wlan_vdev* v, const uint8_t* mac, uint32_t index, uint32_t flags, uint32_t cipher,
                     const uint8_t* key, uint32_t len) {
  alignas(4) uint8_t fixed[WMI_INSTALL_KEY_FIXED_LEN] = {};
  alignas(4) uint8_t bytes[WLAN_KEYMGMT_KEY_BYTES] = {};
  enum : uint32_t { W_VDEV = 1, W_MAC_LO, W_MAC_HI, W_INDEX, W_FLAGS, W_CIPHER, W_KEY_LEN = 21 };
  wmi_tlv_writer w = {fixed, WMI_INSTALL_KEY_FIXED_LEN};
  w.word_at(0, 0, wmitlv_hdr(WMITLV_TAG_VDEV_INSTALL_KEY_CMD, WMI_INSTALL_KEY_FIXED_LEN - 4));
  w.word_at(0, W_VDEV, v->id);
  w.word_at(0, W_MAC_LO, wlan_get_le32(mac));
  w.word_at(0, W_MAC_HI, wlan_get_le16(mac + 4));
  w.word_at(0, W_INDEX, index);
  w.word_at(0, W_FLAGS, flags);
  w.word_at(0, W_CIPHER, cipher);
  w.word_at(0, W_KEY_LEN, len);
  if (len) memcpy(bytes, key, len);
  wmitlv_array_entry tlvs[INSTALL_KEY_TLVS] = {{fixed, 1, 0}, {bytes, len, 0}};
  if (!wlan_mlme_cmd_vdev(WMI_VDEV_INSTALL_KEY_CMDID, tlvs, 0))
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u install-key command has no handler", v->id);
}
}  // namespace

void wlan_keymgmt_init(pool_ctxt* pool) { g_keymgmt_pool = pool; }

int _keymgmt_add_peer_entry(wlan_vdev* v, wlan_peer* p, const wlan_keymgmt_key* k) {
  A_ASSERT(v && k);
  const bool group = k->key_flags & KEY_FLAG_GROUP;
  WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u install cipher %u length %u group %u", v->id, k->cipher, k->key_len,
           group ? 1u : 0u);
  // 1. Nothing to install, or nothing to install it for.
  if (k->cipher == CIPHER_NONE) return 0;
  if (!p || !p->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: no peer", v->id);
    return WLAN_KEYMGMT_FAILED;
  }
  if (k->key_len == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: no key bytes", v->id);
    return WLAN_KEYMGMT_FAILED;
  }
  // 3. Validate (before the reinstallation check reads the key bytes).
  if (k->key_len > WLAN_KEYMGMT_KEY_MAX || k->tx_mic_len > WLAN_KEYMGMT_MIC_MAX ||
      k->rx_mic_len > WLAN_KEYMGMT_MIC_MAX || k->tx_mic_len + k->rx_mic_len > k->key_len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: length %u with MIC keys %u and %u", v->id, k->key_len,
             k->tx_mic_len, k->rx_mic_len);
    return WLAN_KEYMGMT_FAILED;
  }
  const uint32_t len = k->key_len - k->tx_mic_len - k->rx_mic_len;
  const key_type_row* type = len <= WLAN_KEYMGMT_KEY_BYTES ? key_type_of(k->cipher, len) : nullptr;
  if (!type) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: cipher %u with a %u-byte key", v->id, k->cipher, len);
    return WLAN_KEYMGMT_FAILED;
  }
  if (k->key_index > WLAN_KEYMGMT_KEY_INDEX_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: index %u", v->id, k->key_index);
    return WLAN_KEYMGMT_FAILED;
  }
  // 2. A group key installed already is left as it is (its replay state too).
  if (group && k->cipher != CIPHER_WEP && group_key_installed(v, p->mac_addr, k, len)) {
    WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u group key %u installed already", v->id, k->key_index);
    return WLAN_KEYMGMT_REFUSED;
  }
  wal_peer* w = p->wal;
  if (__atomic_load_n(&w->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keymgmt: vdev %u key refused: peer being deleted", v->id);
    return WLAN_KEYMGMT_FAILED;
  }
  // 5. The key object.
  bool fresh = false;
  uint16_t ast_index = WAL_AST_INDEX_NONE;
  wal_sw_peer_key* key = key_object(v, p, k->key_index, group, &fresh, &ast_index);
  if (!key) return WLAN_KEYMGMT_FAILED;
  // 6. Cipher code and key.
  write_key(key, *type, k, len);
  if (!w->key) wal_peer_set_param(w, PARAM_KEY, (uintptr_t)key);
  // 7. A pairwise key of a cipher with packet numbers: the first starts the
  // transmit PN at 1, a rekey holds the peer's transmission until the lower
  // MAC has reset the PNs for the new key.
  const bool rekey_pending = w->rt_flags & WAL_PEER_RT_PTK_REKEY;
  if (!group && type->key_type >= KEY_TYPE_FIRST_PN) {
    if (!w->has_ptk) {
      w->ppn_lo = 1;
      w->ppn_hi = 0;
    } else if (!rekey_pending) {
      w->rt_flags |= WAL_PEER_RT_PTK_REKEY;
      WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u pairwise rekey: transmission blocked", v->id);
      wal_connection_block_enable(w, WAL_PEER_PTK_REKEY_MODULE, WAL_PEER_PTK_REKEY_TIDS, 1, wal_peer_ptk_rekey_block_cb,
                                  nullptr);
    }
    w->has_ptk = 1;
  }
  // 8. The receive counter (not key material).
  WLAN_MSG(MSG_LEGACY_MED, "keymgmt: rsc %08x %08x %08x %08x", wlan_get_le32(k->rsc), wlan_get_le32(k->rsc + 4),
           wlan_get_le32(k->rsc + 8), wlan_get_le32(k->rsc + 12));
  // 9. A new key object is announced to the lower MAC.
  if (fresh && w->pdev && w->pdev->soc) {
    wal_pdev_event ev = {};
    wal_pdev_event_put_peer(&ev, {w->peer_id, (uint8_t)(w->vdev ? w->vdev->vdev_id : 0), w->type});
    ev.data[1] = ast_index;
    zn_wal_phy_dev_deliver_event(w->pdev, &ev, WAL_PDEV_EVT_PEER_AST);
  }
  // 10. WAPI: key-id search on, under a power vote.
  if (type->key_type == KEY_TYPE_WAPI && w->pdev && w->pdev->mac_ctx) {
    wal_pm_request(w->pdev, PM_HOLD, PM_REQUESTER, "_keymgmt_add_peer_entry", __LINE__, 1);
    whalSetMacCfgWord(w->pdev->mac_ctx, WAPI_MAC_CFG_WORD);
    whalSetWapiKeyidSearch(w->pdev->mac_ctx, k->key_index, 1);
    wal_pm_request(w->pdev, PM_RELEASE, PM_REQUESTER, "_keymgmt_add_peer_entry", __LINE__, 1);
  }
  // 11. The default key, or a station's multicast key bookkeeping.
  if (!group || v->type != WLAN_VDEV_TYPE_STA) {
    if (!(k->cipher == CIPHER_WEP && !(k->key_flags & KEY_FLAG_DEFAULT)))
      wal_peer_set_param(w, PARAM_DEFAULT_KEY, k->key_index);
  } else {
    if (w->mcast_key_idx != k->key_index) {
      w->mcast_prev_in_use = w->mcast_key_in_use;
      w->mcast_prev_idx = w->mcast_key_idx;
    }
    w->mcast_key_in_use = 1;
    w->mcast_key_idx = (uint8_t)k->key_index;
  }
  // 12. The receive path sets its replay window from the key event.
  data_rx_key_event ev = {};
  ev.cipher = wal_key_cipher_class(type->hw_code);
  memcpy(ev.rsc, k->rsc, sizeof ev.rsc);
  ev.key_index = k->key_index;
  ev.group = group ? 1 : 0;
  uint32_t record[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  record[0] = DATA_RX_PEER_EV_KEY;
  memcpy(record + 1, &ev, sizeof ev);
  record[1 + sizeof ev / 4] = ast_index;
  zn_wal_peer_deliver_event(w, record, DATA_RX_PEER_EV_KEY);
  zn_wal_sw_peer_key_publish(key);
  // 13. Remember WEP and group keys.
  if (k->cipher == CIPHER_WEP || group) save_key(v, p->mac_addr, k, len);
  // 14. Done.
  if (group) {
    p->flags |= WLAN_PEER_FLAG_GROUP_KEY;
    v->group_cipher = (uint8_t)k->cipher;
  } else {
    p->flags |= WLAN_PEER_FLAG_PAIRWISE_KEY;
  }
  return 0;
}

void _keymgmt_free_vdev_entries(wlan_vdev* v) {
  if (!v) return;
  WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u saved keys freed", v->id);
  keymgmt_key_entry* e = v->key_list;
  while (e) {
    keymgmt_key_entry* next = e->next;
    _pool_free(g_keymgmt_pool, e);
    e = next;
  }
  v->key_list = v->key_list_tail = nullptr;
}

void _keymgmt_reinstall_pairwise_key(wlan_vdev* v, const uint8_t* new_mac) {
  if (!v || !new_mac) return;
  keymgmt_key_entry* e = v->key_list;
  for (; e && e->cipher != CIPHER_WEP; e = e->next) memcpy(e->peer_mac, new_mac, 6);
  if (!e) return;
  WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u WEP key %u installed again", v->id, e->key_index);
  // A copy: each install updates the entry it reads from.
  const keymgmt_key_entry saved = *e;
  memcpy(e->peer_mac, new_mac, 6);
  for (uint32_t usage = 0; usage < KEY_USAGES; ++usage)
    if (saved.usage_bitmap & (1u << usage))
      install_key_cmd(v, new_mac, saved.key_index, usage, saved.cipher, saved.key, saved.key_len);
}

void _keymgmt_clear_peer_key(wlan_vdev* v, const uint8_t* mac) {
  if (!v || !mac) return;
  WLAN_MSG(MSG_LEGACY_MED, "keymgmt: vdev %u keys of %08x%04x cleared", v->id, wlan_get_be32(mac),
           (uint32_t)mac[4] << 8 | mac[5]);
  install_key_cmd(v, mac, 0, 0, CIPHER_NONE, nullptr, 0);
}
