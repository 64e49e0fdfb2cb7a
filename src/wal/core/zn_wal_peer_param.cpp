// Peer parameters: one numbered interface onto the fields of a wal_peer.
// Most ids store a field, a bit or a boolean; a few reconfigure the peer:
// 0 swaps the default TID with QoS, 8 sets the authorisation state, 25
// installs or removes the key (on "WLAN BE"), 47 suspends and restores the
// TIDs' queue properties. A key with cipher none is refused with a log on
// installation, as is the removal of a key that still has a cipher.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/zn_wal_peer.h"

CMNOS_ASSERT_FILE("wal_peer_param");

namespace {
enum : uint32_t {
  QOS = 1u << 31, AUTHORIZED_P = 1u << 27, FT_KEY = 1u << 14, QPROP_NONE_SAVED = 3,
  GET_MAX = 70, SET_MAX = 71,
};
// Storage kinds of the table rows.
enum Kind : uint8_t {
  NONE = 0,   // accepted, changes nothing (get leaves the output)
  WORD,       // bits of the parameter word (get: shifted back)
  WORD2,      // bits of the second parameter word
  ADDR,       // one address flag, value != 0 (get: in place)
  PFLAG,      // one peer flag from value bit 0 (get: shifted back)
  U16,        // a u16 parameter
  U32,        // a u32 parameter
  SPECIAL,    // handled in code
};
struct row {
  Kind kind;
  uint8_t shift;
  uint8_t width;
  uint8_t slot;
};
constexpr row kRows[SET_MAX + 1] = {
    /*0*/ {SPECIAL, 31, 1, 0}, {WORD, 8, 8, 0}, {WORD, 0, 8, 0}, {WORD, 28, 1, 0}, {U16, 0, 0, 0},
    /*5*/ {NONE, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {WORD, 24, 3, 0}, {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0},
    /*10*/ {WORD, 16, 8, 0}, {U16, 0, 0, 1}, {WORD, 29, 1, 0}, {WORD, 30, 1, 0}, {SPECIAL, 0, 0, 0},
    /*15*/ {U32, 0, 0, 0}, {U32, 0, 0, 1}, {U32, 0, 0, 2}, {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0},
    /*20*/ {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {ADDR, 1, 1, 0}, {ADDR, 2, 1, 0},
    /*25*/ {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {PFLAG, 20, 1, 0},
    /*30*/ {PFLAG, 17, 1, 0}, {SPECIAL, 0, 0, 0}, {WORD2, 7, 12, 0}, {U16, 0, 0, 2}, {SPECIAL, 0, 0, 0},
    /*35*/ {WORD2, 1, 1, 0}, {WORD2, 0, 1, 0}, {WORD2, 2, 1, 0}, {WORD2, 3, 1, 0}, {WORD2, 4, 3, 0},
    /*40*/ {ADDR, 15, 1, 0}, {ADDR, 16, 1, 0}, {ADDR, 20, 1, 0}, {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0},
    /*45*/ {NONE, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {ADDR, 17, 1, 0}, {SPECIAL, 0, 0, 0},
    /*50*/ {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0}, {NONE, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0},
    /*55*/ {ADDR, 21, 1, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0}, {WORD2, 26, 1, 0},
    /*60*/ {WORD2, 27, 3, 0}, {SPECIAL, 0, 0, 0}, {NONE, 0, 0, 0}, {NONE, 0, 0, 0}, {NONE, 0, 0, 0},
    /*65*/ {NONE, 0, 0, 0}, {NONE, 0, 0, 0}, {NONE, 0, 0, 0}, {NONE, 0, 0, 0}, {SPECIAL, 0, 0, 0},
    /*70*/ {SPECIAL, 0, 0, 0}, {SPECIAL, 0, 0, 0},
};

uint32_t field_mask(const row& r) { return (r.width >= 32 ? 0xffffffffu : ((1u << r.width) - 1)) << r.shift; }
void put_bits(uint32_t* w, const row& r, uint32_t v) { *w = (*w & ~field_mask(r)) | ((v << r.shift) & field_mask(r)); }
uint32_t get_bits(uint32_t w, const row& r) { return (w & field_mask(r)) >> r.shift; }
void put_flag(uint32_t* w, uint32_t bit, bool on) { *w = on ? (*w | bit) : (*w & ~bit); }

bool on_be() { return cmnos_thread_started_count() == 0 || cmnos_thread_self_id() == WLAN_THREAD_BE; }

uint32_t key_cipher(const wal_sw_peer_key* k) { return (k->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT; }

// Queue properties of every TID up to 16 on both lists.
void for_data_tids(wal_peer* p, bool active_only, void (*fn)(wal_peer_tid*, uint32_t), uint32_t arg) {
  cmnos_rmutex_lock(&p->lock);
  for (wal_peer_tid* t = p->active_head; t; t = t->next)
    if ((wal_peer_tid_word(t) & 0x1f) <= WAL_TID_NON_QOS) fn(t, arg);
  if (!active_only)
    for (wal_peer_tid* t = p->pending_head; t; t = t->next)
      if ((wal_peer_tid_word(t) & 0x1f) <= WAL_TID_NON_QOS) fn(t, arg);
  cmnos_rmutex_unlock(&p->lock);
}
void qprop_install(wal_peer_tid* t, uint32_t hdr) {
  t->queue_prop = (uint16_t)((wal_peer_tid_word(t) & 0x1f) == WAL_TID_NON_QOS ? 10 : 12 + hdr);
}
void qprop_remove(wal_peer_tid* t, uint32_t hdr) {
  if ((wal_peer_tid_word(t) & 0x1f) != WAL_TID_NON_QOS && t->queue_prop >= hdr) t->queue_prop = (uint16_t)(t->queue_prop - hdr);
}
void qprop_suspend(wal_peer_tid* t, uint32_t) {
  t->queue_prop = 0;
  // The flag word is changed on the flushing thread too (zn_wal_peer.cpp).
  __atomic_fetch_or(&t->flags, (uint32_t)WAL_TID_F_NO_QPROP, __ATOMIC_RELAXED);
}
void qprop_resume(wal_peer_tid* t, uint32_t) {
  __atomic_fetch_and(&t->flags, ~(uint32_t)WAL_TID_F_NO_QPROP, __ATOMIC_RELAXED);
}

// Id 25: installs the key (non-null) or removes it (null). 0, or 3 refused.
int key_install(wal_peer* p, wal_sw_peer_key* key) {
  if (!on_be()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: key installation refused off \"WLAN BE\"", p->peer_id, 0, 0);
    return WAL_PEER_BAD_ARG;
  }
  const uint32_t mode = p->vdev->qprop_mode;
  if (key) {
    if (key_cipher(key) == WAL_KEY_CIPHER_NONE) {
      WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: key with cipher none not installed", p->peer_id, 0, 0);
      return WAL_PEER_BAD_ARG;
    }
    if (mode == 1 || mode == 2) for_data_tids(p, false, qprop_install, wal_key_get_sec_hdr_len(key));
    p->frame_type |= FT_KEY;
    // The host's authorisation update on "WLAN RT" writes both words atomically.
    if (__atomic_load_n(&p->param_word, __ATOMIC_RELAXED) & AUTHORIZED_P) {
      __atomic_fetch_or(&p->addr_flags, WAL_PEER_ADDR_AUTHORIZED, __ATOMIC_RELAXED);
      WLAN_MSG(MSG_LEGACY_MED, "peer %u: authorised with its key", p->peer_id, 0, 0);
    }
    zn_wal_sw_peer_key_publish(key);
    return WAL_PEER_OK;
  }
  wal_sw_peer_key* cur = p->key;
  if (p->addr_flags & WAL_PEER_ADDR_QPROP_SUSPENDED) {
    if (cur) zn_wal_sw_peer_key_publish(cur);
    return WAL_PEER_OK;
  }
  if (cur && key_cipher(cur) != WAL_KEY_CIPHER_NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: key removal refused, cipher %u still set", p->peer_id, key_cipher(cur), 0);
    return WAL_PEER_BAD_ARG;
  }
  if ((mode == 1 || mode == 2) && (p->frame_type & FT_KEY)) for_data_tids(p, false, qprop_remove, wal_key_get_sec_hdr_len(cur));
  p->frame_type &= (uint16_t)~FT_KEY;
  return WAL_PEER_OK;
}

void set_qos(wal_peer* p, uint32_t v) {
  const bool on = v != 0;
  if (on == ((p->param_word & QOS) != 0)) return;
  wal_vdev* vd = p->vdev;
  if (vd->type == WAL_VDEV_TYPE_STA || vd->bss_peer != p) {
    const uint32_t non_qos = WAL_TID_NON_QOS;
    const uint32_t drop = on ? non_qos : 0, add = on ? 0 : non_qos;
    wal_peer_tid_delete(p, drop);
    wal_peer_tid* t = nullptr;
    // The host may toggle QoS faster than a TID delete completes, or after
    // the TID budget is used up: the context is then missing, logged.
    const int st = zn_wal_peer_alloc_tid(p, add, &t, 1);
    if (st != WAL_PEER_OK) WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: TID %u not had for QoS (%d)", p->peer_id, add, st);
  }
  put_flag(&p->param_word, QOS, on);
}

void set_auth(wal_peer* p, uint32_t v) {
  WLAN_MSG(MSG_LEGACY_MED, "peer %u: authorisation state %u", p->peer_id, v, 0);
  // One atomic update: the data-event delivery on "WLAN BE" reads the word.
  uint32_t f = __atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&p->peer_flags, &f, (f & ~WAL_PEER_F_AUTH_STATE) | ((v & 3) << 8), true,
                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  // The parameter and address words too: the EAPOL key check on "WLAN BE"
  // reads them while the host's key installation runs here.
  if (v == 2) __atomic_fetch_or(&p->param_word, (uint32_t)AUTHORIZED_P, __ATOMIC_RELAXED);
  else __atomic_fetch_and(&p->param_word, ~(uint32_t)AUTHORIZED_P, __ATOMIC_RELAXED);
  if (v != 2) {
    __atomic_fetch_and(&p->addr_flags, ~WAL_PEER_ADDR_AUTHORIZED, __ATOMIC_RELAXED);
  } else if (!(__atomic_load_n(&p->addr_flags, __ATOMIC_RELAXED) & (1u << 1))) {
    __atomic_fetch_or(&p->addr_flags, WAL_PEER_ADDR_AUTHORIZED, __ATOMIC_RELAXED);
  } else {
    const uint32_t vt = p->vdev->type;
    const bool self = p->peer_flags & WAL_PEER_F_SELF, del = p->peer_flags & WAL_PEER_F_DELETING;
    const bool reinstall = (self && (vt == WAL_VDEV_TYPE_STA || vt == WAL_VDEV_TYPE_IBSS)) ||
                           (vt == WAL_VDEV_TYPE_AP && (!del || (p->peer_flags & WAL_PEER_F_DISASSOC)));
    if (!reinstall || key_install(p, p->key) != WAL_PEER_OK)
      __atomic_fetch_and(&p->addr_flags, ~WAL_PEER_ADDR_AUTHORIZED, __ATOMIC_RELAXED);
  }
}

// Id 18: the AST type (key index) of the peer's key. The key of the main
// entry's address with that type is looked up (flag 1 for the BSS peer of
// an access-point, IBSS or NDI vdev); when found it becomes the peer's key
// and the low byte of the peer flags is rewritten by its cipher class:
// classes that encrypt (4-6, 8-10) also mark the pairwise key in place
// (bit 5), which the EAPOL inspection waits for. 0, or 1 without a main
// entry, a key or a vdev type that has keys.
int set_ast_type(wal_peer* p, uint32_t v) {
  if (p->main_ast == WAL_AST_INDEX_NONE || !p->key || !p->vdev || !p->pdev) return WAL_PEER_NOT_FOUND;
  auto* t = static_cast<wal_ast_table*>(p->pdev->ast);
  if (!t) return WAL_PEER_NOT_FOUND;
  const uint32_t vt = p->vdev->type;
  uint32_t flag = 0;
  if (vt == WAL_VDEV_TYPE_AP || vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI)
    flag = (p->peer_flags & WAL_PEER_F_BSS) ? 1u : 0u;
  else if (vt != WAL_VDEV_TYPE_STA)
    return WAL_PEER_NOT_FOUND;
  uint8_t mac[6];
  zn_wal_ast_get_mac_addr(t, p->main_ast, mac);
  auto* key = static_cast<wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, mac, v, flag, nullptr));
  if (!key) {
    WLAN_MSG(MSG_LEGACY_MED, "peer %u: no key of AST type %u flag %u", p->peer_id, v, flag);
    return WAL_PEER_OK;
  }
  const uint32_t cls = wal_key_cipher_class(key_cipher(key));
  uint32_t low = 0;
  if (cls >= 1 && cls <= 3) low = (v & 3) << 6;
  else if ((cls >= 4 && cls <= 6) || (cls >= 8 && cls <= 10)) low = WAL_PEER_F_KEY_PROTECT | (v & 3) << 6;
  else if (cls == 7) low = v & 0xff;
  // One atomic update: the transmit and receive threads read the word.
  uint32_t f = __atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&p->peer_flags, &f, (f & ~0xffu) | low, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
  p->key = key;
  zn_wal_sw_peer_key_publish(key);
  WLAN_MSG(MSG_LEGACY_MED, "peer %u: key of AST type %u, cipher class %u", p->peer_id, v, cls);
  return WAL_PEER_OK;
}

void set_qprop_suspend(wal_peer* p, uint32_t v) {
  wal_vdev* vd = p->vdev;
  if (v) {
    for_data_tids(p, true, qprop_suspend, 0);
    vd->qprop_saved = vd->qprop_mode;
    vd->qprop_mode = 0;
    p->addr_flags |= WAL_PEER_ADDR_QPROP_SUSPENDED;
    return;
  }
  p->addr_flags &= ~WAL_PEER_ADDR_QPROP_SUSPENDED;
  key_install(p, (p->peer_flags & WAL_PEER_F_DELETING) ? nullptr : p->key);
  for_data_tids(p, true, qprop_resume, 0);
  if (vd->qprop_saved != QPROP_NONE_SAVED) {
    vd->qprop_mode = vd->qprop_saved;
    vd->qprop_saved = QPROP_NONE_SAVED;
  }
}
}  // namespace

int wal_peer_set_param(wal_peer* p, uint32_t id, uintptr_t value) {
  A_ASSERT(p);
  if (id > SET_MAX) return WAL_PEER_OK;
  const uint32_t v = (uint32_t)value;
  const row& r = kRows[id];
  switch (r.kind) {
    case NONE: return WAL_PEER_OK;
    case WORD: put_bits(&p->param_word, r, v); return WAL_PEER_OK;
    case WORD2: put_bits(&p->param_word2, r, v); return WAL_PEER_OK;
    case ADDR: put_flag(&p->addr_flags, 1u << r.shift, v != 0); return WAL_PEER_OK;
    case PFLAG: put_flag(&p->peer_flags, 1u << r.shift, v & 1); return WAL_PEER_OK;
    case U16: p->param_u16[r.slot] = (uint16_t)v; return WAL_PEER_OK;
    case U32: p->param_u32[r.slot] = v; return WAL_PEER_OK;
    case SPECIAL: break;
  }
  switch (id) {
    case 0: set_qos(p, v); break;
    case 6: p->frame_type = (uint16_t)v; break;
    case 8: set_auth(p, v); break;
    case 18: return set_ast_type(p, v);
    case 22: {
      // Three 16-byte records: two words, two bytes and a further word each.
      const auto* rec = reinterpret_cast<const uint8_t*>(value);
      if (!rec) return WAL_PEER_BAD_ARG;
      for (uint32_t i = 0; i < 3; ++i) memcpy(p->tables22[i], rec + 16 * i, 16);
      break;
    }
    case 25: return key_install(p, reinterpret_cast<wal_sw_peer_key*>(value));
    case 27:
      p->addr_flags = (p->addr_flags & ~(7u << 7)) | ((v & 7) << 7);
      break;
    case 28: __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_21, __ATOMIC_RELAXED); break;
    case 34:
      p->param_word2 = (p->param_word2 & ~(7u << 19)) | ((v & 7) << 19);
      if (p->key) p->key->hw[14] = (p->key->hw[14] & ~7u) | (v & 7);
      break;
    case 43:
      if (p->stats) memset(p->stats, 0, 4 * 4 + 2 + 2 + 5 * 4);
      break;
    case 46: p->peer_tag = v; break;
    case 47: set_qprop_suspend(p, v); break;
    case 53:
      if (!p->key) return WAL_PEER_NOT_FOUND;
      put_flag(&p->key->hw[12], WAL_KEY_W12_PDEV_FLAG, v & 1);
      zn_wal_sw_peer_key_publish(p->key);
      break;
    case 56: if (v == 1) p->addr_flags |= 1u << 22; break;
    case 57: p->addr_flags |= 1u << 23; break;
    case 58: put_flag(&p->param_word2, 1u << 25, v != 0); break;
    case 61: p->param_byte = (uint8_t)((p->param_byte & ~7u) | (v & 7)); break;
    case 69: p->flag_word16 = (uint16_t)(v ? (p->flag_word16 | (1u << 12)) : (p->flag_word16 & ~(1u << 12))); break;
    case 70: put_flag(&p->addr_flags, 1u << 10, v != 0); break;
    case 71: p->flag_word16 = (uint16_t)(v ? (p->flag_word16 | (1u << 13)) : (p->flag_word16 & ~(1u << 13))); break;
    default: break;   // 14, 20, 26, 31, 49, 50, 54: accepted, nothing changes
  }
  return WAL_PEER_OK;
}

int wal_peer_get_param(const wal_peer* p, uint32_t id, uint32_t* out) {
  if (!p || id > GET_MAX) {
    if (out) *out = 0;
    return WAL_PEER_BAD_ARG;
  }
  const row& r = kRows[id];
  switch (r.kind) {
    case NONE: break;
    case WORD: *out = get_bits(p->param_word, r); return WAL_PEER_OK;
    case WORD2: *out = get_bits(p->param_word2, r); return WAL_PEER_OK;
    case ADDR: *out = p->addr_flags & (1u << r.shift); return WAL_PEER_OK;
    case PFLAG: *out = (p->peer_flags >> r.shift) & 1; return WAL_PEER_OK;
    case U16: *out = p->param_u16[r.slot]; return WAL_PEER_OK;
    case U32: *out = p->param_u32[r.slot]; return WAL_PEER_OK;
    case SPECIAL: break;
  }
  const auto* stats = static_cast<const uint8_t*>(p->stats);
  switch (id) {
    case 0: *out = (p->param_word >> 31) & 1; break;
    case 6: *out = p->frame_type; break;
    case 8: *out = (p->peer_flags & WAL_PEER_F_AUTH_STATE) >> 8; break;
    case 14: *out = 0; break;
    case 18: *out = p->peer_flags & 0xff; break;
    case 19: case 45: case 65: case 66: case 67: case 68:
      if (!stats) {
        *out = 0;
        return WAL_PEER_BAD_ARG;
      }
      *out = id == 45 ? *reinterpret_cast<const uint32_t*>(stats + 4) : stats[id == 19 ? 0 : 8 + (id - 65)];
      break;
    case 20: case 54: *out = p->param_rate; break;
    case 50: *out = p->param_rate / 1000; break;
    case 25: *out = p->frame_type & FT_KEY; break;
    case 26: *out = p->addr_flags & (1u << 12); break;
    case 27: *out = (p->addr_flags >> 7) & 7; break;
    case 29: *out = (p->peer_flags >> 20) & 1; break;
    case 31: *out = p->main_ast; break;
    case 34: *out = (p->param_word2 >> 19) & 7; break;
    case 46: *out = (uint32_t)p->peer_tag; break;
    case 47: *out = p->addr_flags & WAL_PEER_ADDR_QPROP_SUSPENDED; break;
    case 49: *out = wal_key_get_sec_hdr_len(p->key); break;
    case 53:
      if (!p->key) return WAL_PEER_NOT_FOUND;
      *out = (p->key->hw[12] & WAL_KEY_W12_PDEV_FLAG) ? 1 : 0;
      break;
    case 56: *out = p->addr_flags & (1u << 22); break;
    case 57: *out = p->addr_flags & (1u << 23); break;
    case 58: *out = (p->param_word2 >> 25) & 1; break;
    case 61: *out = p->param_byte & 7; break;
    case 69: *out = (p->flag_word16 >> 12) & 1; break;
    case 70: *out = (p->addr_flags >> 10) & 1; break;
    default: break;   // ids the getter does not read: output untouched
  }
  return WAL_PEER_OK;
}

void wal_peer_update_key_param(wal_peer* p) {
  if (!(p->param_word & AUTHORIZED_P)) return;
  WLAN_MSG(MSG_LEGACY_MED, "peer %u: key cipher %u", p->peer_id, p->key ? key_cipher(p->key) : 0, 0);
  wal_peer_set_param(p, 25, reinterpret_cast<uintptr_t>(p->key));
}

void wal_peer_set_param_msg_hdlr(void*, uint32_t, uint64_t val, void* pp, void* vp) {
  wal_peer_set_param(static_cast<wal_peer*>(pp), (uint32_t)val, reinterpret_cast<uintptr_t>(vp));
}
