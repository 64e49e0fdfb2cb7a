// GTK rekey offload: the host's keys per station vdev, the status record,
// and the checks and decryption of the access point's group message 1 with
// the message 2 that answers it. Key material is never logged.
#include "wlan/offload/wlan_gtk_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/cmnos_time.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/aes_siv.h"
#include "wlan/suppl/crypto/md5.h"
#include "wlan/suppl/crypto/rc4.h"
#include "wlan/suppl/crypto/sha1.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/conn/wlan_pmf_offload.h"

CMNOS_ASSERT_FILE("wlan_gtk_offload");

namespace {

constexpr uint32_t kFree = 255;
constexpr uint32_t kStatusEvent = 0x19001, kFailEvent = 0x19002;
constexpr uint32_t kStatusTag = 59, kFailTag = 73;
constexpr uint32_t kRecordBytes = 104;  // one record of the command's array
constexpr uint32_t kCmdWVdev = 1, kCmdWFlags = 2;  // words of the command's fixed parameters
constexpr uint32_t kCmdTag = 91, kCmdFixedBytes = 52;  // the command's fixed keys, header included
// EAPOL-Key body offsets.
constexpr uint32_t kDesc = 0, kInfo = 1, kReplay = 5, kIv = 45, kRsc = 61, kMic = 77, kKdLenMic = 93, kKdLenNoMic = 77;
constexpr uint32_t kMicBody = 95;  // body up to the key data with a MIC
constexpr uint32_t kMicFrameMax = 200;
constexpr uint32_t kSlot = 0, kTxTid = 23, kStormMs = 501, kStormCount = 10;
constexpr uint32_t kWakeFwdAll = 57;
// Key information bits.
constexpr uint16_t kPairwise = 0x0008, kAck = 0x0080, kHasMic = 0x0100, kSecure = 0x0200, kEncKd = 0x1000;

WLAN_BSS gtk_offload_dev_ctx g_gtk_dev;
WLAN_BSS gtk_offload_vdev_ctx g_gtk[GTK_OFLD_MAX_CTX];
// The last commands, oldest overwritten first.
struct history_entry {
  uint32_t time_ms;
  uint32_t flags;
};
WLAN_BSS history_entry g_gtk_history[GTK_OFLD_HISTORY];
WLAN_BSS uint32_t g_gtk_history_next;

gtk_offload_vdev_ctx* find(uint32_t vdev_id) {
  for (uint32_t i = 0; i < g_gtk_dev.count; ++i)
    if (g_gtk[i].vdev_id == vdev_id) return &g_gtk[i];
  return nullptr;
}
gtk_offload_vdev_ctx* take(uint32_t vdev_id) {
  if (gtk_offload_vdev_ctx* c = find(vdev_id)) return c;
  for (uint32_t i = 0; i < g_gtk_dev.count; ++i)
    if (g_gtk[i].vdev_id == kFree) {
      g_gtk[i].vdev_id = vdev_id;
      return &g_gtk[i];
    }
  return nullptr;
}
// Everything but the rendezvous semaphores, which a waiting MAC thread may
// still be blocked on.
void release(gtk_offload_vdev_ctx* c) {
  memset(c, 0, offsetof(gtk_offload_vdev_ctx, ack));
  c->vdev_id = kFree;
}

void send_failure(uint32_t vdev_id) {
  wmi_event_buf* ev = _WMI_AllocEvent(4, 12);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: no event buffer for the rekey failure of vdev %u", vdev_id);
    return;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), 12};
  w.tlv(kFailTag, 8);
  w.u32(0);
  w.u32(vdev_id);
  (void)wmi_event_send_or_free(ev, kFailEvent, 12);
}

void send_status(gtk_offload_vdev_ctx* c, uint32_t vdev_id) {
  wmi_event_buf* ev = _WMI_AllocEvent(4, GTK_OFLD_STATUS_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: no event buffer for the status of vdev %u", vdev_id);
    return;
  }
  gtk_offload_fill_status(c, wmi_event_payload(ev), vdev_id);
  (void)wmi_event_send_or_free(ev, kStatusEvent, GTK_OFLD_STATUS_BYTES);
}

void diag_cmd(uint32_t vdev_id, uint32_t flags, const uint8_t* stored, const uint8_t* received) {
  uint8_t d[GTK_OFLD_DIAG_CMD_BYTES] = {};
  wlan_put_le32(d, vdev_id);
  wlan_put_le32(d + 4, flags);
  wlan_put_le32(d + 8, g_gtk_dev.enabled_vdevs);
  if (stored) memcpy(d + 12, stored, 8);
  memcpy(d + 20, received, 8);
  wdiag_event_payload(GTK_OFLD_DIAG_CMD, sizeof d, d);
}

void diag_m1(uint32_t vdev_id, uint32_t status, const uint8_t* received, const uint8_t* stored) {
  uint8_t d[GTK_OFLD_DIAG_M1_BYTES] = {};
  wlan_put_le32(d, vdev_id);
  wlan_put_le32(d + 4, status);
  if (received) memcpy(d + 8, received, 8);
  memcpy(d + 16, stored, 8);
  wdiag_event_payload(GTK_OFLD_DIAG_M1, sizeof d, d);
}

// Whether the BSS peer's link is protected: a pairwise key that encrypts
// is in place in the lower MAC (written by key management).
bool link_protected(const wlan_peer* bss) {
  const wal_peer* w = bss ? static_cast<const wal_peer*>(bss->wal) : nullptr;
  return w && (__atomic_load_n(&w->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_KEY_PROTECT);
}

bool replay_newer(const uint8_t* rx, const uint8_t* stored) {
  for (int i = 0; i < 8; ++i)
    if (rx[i] != stored[i]) return rx[i] > stored[i];
  return false;
}

// The MIC of `len` EAPOL bytes by key version; false for a version without one.
bool compute_mic(uint32_t version, const uint8_t* kck, const uint8_t* data, uint32_t len, uint8_t* mic) {
  uint8_t full[20];
  switch (version) {
    case 1: hmac_md5_vector(data, len, kck, mic); return true;
    case 2: hmac_sha1(kck, data, len, full); memcpy(mic, full, 16); return true;
    case 3: return omac1_aes_128(kck, data, len, mic) == 0;
    default: return false;
  }
}

// The keys a message 1 may change, kept while it is checked.
struct key_state {
  uint8_t gtk[GTK_OFLD_KEY_MAX], gtk_index, gtk_len, igtk_index, igtk_len, igtk_install;
  uint8_t igtk[GTK_OFLD_KEY_MAX], ipn[6];
  uint32_t state;
};
void save_keys(const gtk_offload_vdev_ctx* c, key_state* k) {
  memcpy(k->gtk, c->gtk, sizeof k->gtk);
  memcpy(k->igtk, c->igtk, sizeof k->igtk);
  memcpy(k->ipn, c->ipn, sizeof k->ipn);
  k->gtk_index = c->gtk_index;
  k->gtk_len = c->gtk_len;
  k->igtk_index = c->igtk_index;
  k->igtk_len = c->igtk_len;
  k->igtk_install = c->igtk_install;
  k->state = c->state;
}
void restore_keys(gtk_offload_vdev_ctx* c, key_state* k) {
  memcpy(c->gtk, k->gtk, sizeof k->gtk);
  memcpy(c->igtk, k->igtk, sizeof k->igtk);
  memcpy(c->ipn, k->ipn, sizeof k->ipn);
  c->gtk_index = k->gtk_index;
  c->gtk_len = k->gtk_len;
  c->igtk_index = k->igtk_index;
  c->igtk_len = k->igtk_len;
  c->igtk_install = k->igtk_install;
  c->state = k->state;
  memset(k, 0, sizeof *k);
}

// The GTK and IGTK key data elements of an RSN message 1.
bool parse_kdes(gtk_offload_vdev_ctx* c, const uint8_t* kd, uint32_t len) {
  uint32_t off = 0;
  while (off + 2 <= len) {
    const uint8_t type = kd[off], elen = kd[off + 1];
    if (off + 2 + elen > len) return false;
    const uint8_t* e = kd + off + 2;
    if (type == 0xdd && elen > 20 && e[0] == 0x00 && e[1] == 0x0f && e[2] == 0xac) {
      const uint8_t* d = e + 4;
      const uint32_t dlen = elen - 4u;
      if (e[3] == 1) {
        if (dlen - 2 > GTK_OFLD_KEY_MAX) return false;
        c->gtk_index = d[0] & 3;
        c->gtk_len = (uint8_t)(dlen - 2);
        memcpy(c->gtk, d + 2, c->gtk_len);
        c->state |= GTK_OFLD_S_NEW_KEY;
      } else if (e[3] == 9 && elen <= 44) {
        // Key id (2 bytes), IPN (6), IGTK.
        c->igtk_index = d[0];
        memcpy(c->ipn, d + 2, 6);
        c->igtk_len = (uint8_t)(dlen - 8);
        memcpy(c->igtk, d + 8, c->igtk_len);
        c->igtk_install = 1;
        c->state |= GTK_OFLD_S_NEW_KEY;
      }
    }
    off += 2u + elen;
  }
  return true;
}

void cmd_enable(uint32_t vdev_id, uint32_t kek_len, const uint8_t* kek, const uint8_t* kck, const uint8_t* replay) {
  if (kek_len > GTK_OFLD_KEK_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WOW gtk_offload_dispatch_wmi_cmd: wrong kek_len = %d", (int)kek_len);
    return;
  }
  gtk_offload_vdev_ctx* c = take(vdev_id);
  if (!c) {
    // The pool is sized by the configuration; a host asking for more is refused.
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: no context left for vdev %u", vdev_id);
    return;
  }
  memcpy(c->replay, replay, 8);
  memset(c->kek, 0, sizeof c->kek);
  memcpy(c->kek, kek, kek_len);
  c->kek_len = kek_len;
  memcpy(c->kck, kck, GTK_OFLD_KCK_LEN);
  c->flags &= ~GTK_OFLD_F_STOPPED;
  c->refresh_count = 0;
  c->burst_start_ms = 0;
  c->burst_count = 0;
  if (!(c->flags & GTK_OFLD_F_ENABLED)) {
    cmnos_timer_setfn(&c->m2_timer, _gtk_offload_deferred_m2_callback, c);
    // Every enabled vdev has its bit in slot 0: a vdev enabled after the
    // first gets its frames offered too.
    const offldmgr_data_client_cfg cfg = {OFFLDMGR_PT_EAPOL, 3, 0, 0, (uint8_t)vdev_id, OFFLDMGR_CAST_UNICAST};
    (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, kSlot, _gtk_offload_rx_eapol, nullptr, nullptr,
                                          &cfg);
    c->flags |= GTK_OFLD_F_ENABLED;
    ++g_gtk_dev.enabled_vdevs;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "gtk offload: vdev %u enabled (%u vdevs)", vdev_id, g_gtk_dev.enabled_vdevs);
}

// The thread of the vdev's MAC, null where the message is handled in place:
// before the threads run (unit tests) and on that thread itself.
cmnos_thread_ctxt* mac_thread(uint32_t vdev_id) {
  if (!cmnos_thread_started_count() || !g_wlan_dev) return nullptr;
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, vdev_id);
  cmnos_thread_ctxt* th = v ? wlan_thread_get(wlan_vdev_mac_thread(v)) : nullptr;
  return th == cmnos_thread_self() ? nullptr : th;
}

void cmd_disable(uint32_t vdev_id) {
  gtk_offload_vdev_ctx* c = find(vdev_id);
  if (!c || !g_gtk_dev.enabled_vdevs) return;
  // A rekey in flight may have its installation queued on the MAC thread:
  // that thread runs it, then waits here until the context is gone.
  cmnos_thread_ctxt* th = c->pending ? mac_thread(vdev_id) : nullptr;
  if (th) {
    cmnos_thread_msg_send_by_any(th, GTK_OFLD_MSG, (uint32_t)cmnos_thread_self_id(), GTK_OFLD_MSG_DISABLE, c,
                                 nullptr);
    tovu_sem_wait(&c->ack);
  }
  --g_gtk_dev.enabled_vdevs;
  // The vdev's bit of slot 0 goes with it (the slot with its last vdev).
  _offldmgr_deregister_data_offload(kSlot, vdev_id);
  if (c->flags & GTK_OFLD_F_ENABLED) {
    if (c->pending) {
      // Built but never sent: the rekey failed.
      send_failure(vdev_id);
      wlan_buf_recycle_buffers(c->pending);
      c->pending = nullptr;
    }
    (void)cmnos_timer_disarm(&c->m2_timer);
    cmnos_timer_done(&c->m2_timer);
  }
  release(c);
  if (th) tovu_sem_post(&c->release);
  WLAN_MSG(MSG_LEGACY_HIGH, "gtk offload: vdev %u disabled", vdev_id);
}

// Thread message GTK_OFLD_MSG on the vdev's MAC thread.
void gtk_offload_msg(void*, uint32_t, uint64_t code, void* ctx, void*) {
  gtk_offload_vdev_ctx* c = static_cast<gtk_offload_vdev_ctx*>(ctx);
  if (!c || c < g_gtk || c >= g_gtk + GTK_OFLD_MAX_CTX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: message without a context dropped");
    return;
  }
  if (code == GTK_OFLD_MSG_REKEY_DONE) {
    wlan_gtk_deferred_m2_cb_internal(c);
  } else if (code == GTK_OFLD_MSG_DISABLE) {
    tovu_sem_add(&c->ack);
    tovu_sem_down(&c->release);
  }
}

}  // namespace

void* wlan_gtk_offload_init(wlan_dev* dev, uint32_t count) {
  g_gtk_dev = {dev, 0, count < GTK_OFLD_MAX_CTX ? count : (uint32_t)GTK_OFLD_MAX_CTX};
  for (gtk_offload_vdev_ctx& c : g_gtk) {
    release(&c);
    tovu_sem_init_val(&c.ack, 0);
    tovu_sem_init_val(&c.release, 0);
  }
  g_gtk_history_next = 0;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(GTK_OFLD_MSG, gtk_offload_msg);
  return &g_gtk_dev;
}

gtk_offload_vdev_ctx* gtk_offload_ctx_of(uint32_t vdev_id) { return find(vdev_id); }

bool wlan_gtk_offload_is_enabled(uint32_t vdev_id) {
  const gtk_offload_vdev_ctx* c = find(vdev_id);
  return c && (c->flags & GTK_OFLD_F_ENABLED);
}

void _gtk_offload_dispatch_wmi_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (cmd_id != kStatusEvent || !fixed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: command %#x without parameters", cmd_id);
    return;
  }
  const uint8_t* f = static_cast<const uint8_t*>(fixed->ptr);
  uint32_t vdev_id = wmitlv_word(fixed, kCmdWVdev), flags = wmitlv_word(fixed, kCmdWFlags), kek_len = 16;
  const uint8_t *kek = f + 12, *kck = f + 28, *replay = f + 44;
  const wmitlv_array_entry* recs = wmitlv_entry(tlvs, 1);
  if (recs && recs->ptr && recs->count) {
    // A record of the array replaces the fixed keys.
    const uint8_t* r = static_cast<const uint8_t*>(recs->ptr);
    vdev_id = wlan_get_le32(r + 4);
    flags = wlan_get_le32(r + 8);
    kek_len = wlan_get_le32(r + 12);
    kek = r + 16;
    kck = r + 80;
    replay = r + 96;
    static_assert(96 + 8 == kRecordBytes);
  }
  const uint32_t op = flags >> 24;
  if (vdev_id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: command for vdev %u refused: no such vdev", vdev_id);
    return;
  }
  g_gtk_history[g_gtk_history_next] = {cmnos_get_time_ms(), flags};
  g_gtk_history_next = (g_gtk_history_next + 1) % GTK_OFLD_HISTORY;
  if (op & GTK_OFLD_CMD_ENABLE) cmd_enable(vdev_id, kek_len, kek, kck, replay);
  if (op & GTK_OFLD_CMD_DISABLE) cmd_disable(vdev_id);
  if (op & GTK_OFLD_CMD_STATUS) {
    gtk_offload_vdev_ctx* c = find(vdev_id);
    if (c && g_gtk_dev.enabled_vdevs) send_status(c, vdev_id);
  }
  if (!(op & (GTK_OFLD_CMD_ENABLE | GTK_OFLD_CMD_DISABLE | GTK_OFLD_CMD_STATUS)))
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u command flags %#x name no operation, ignored", vdev_id, flags);
  const gtk_offload_vdev_ctx* c = find(vdev_id);
  diag_cmd(vdev_id, flags, c ? c->replay : nullptr, replay);
}

void gtk_offload_fill_status(gtk_offload_vdev_ctx* c, uint8_t* r, uint32_t vdev_id) {
  memset(r, 0, GTK_OFLD_STATUS_BYTES);
  wlan_put_le32(r, kStatusTag << 16 | (GTK_OFLD_STATUS_BYTES - 4));
  wlan_put_le32(r + 4, vdev_id);
  if (!c) return;
  wlan_put_le32(r + 8, c->flags);
  wlan_put_le32(r + 12, c->refresh_count);
  memcpy(r + 16, c->replay, 8);
  r[24] = c->igtk_index;
  r[25] = c->igtk_len;
  memcpy(r + 26, c->ipn, 6);
  memcpy(r + 32, c->igtk, c->igtk_len);
  if (c->gtk_len) {
    r[64] = c->gtk_index;
    r[65] = c->gtk_len;
    memcpy(r + 66, c->gtk_rsc, 6);
    memcpy(r + 74, c->gtk, c->gtk_len);
  }
  c->state &= ~GTK_OFLD_S_NEW_KEY;
}

namespace {
uint32_t process_m1(gtk_offload_vdev_ctx* c, const uint8_t* eapol, uint32_t len, uint32_t cipher);
}  // namespace

uint32_t gtk_offload_process_m1(gtk_offload_vdev_ctx* c, const uint8_t* eapol, uint32_t len, uint32_t cipher) {
  if (!c) return GTK_OFLD_M1_FORMAT;
  // The message's replay counter, when it carries one, beside the stored.
  const uint8_t* received = eapol && len >= 4 + kReplay + 8 ? eapol + 4 + kReplay : nullptr;
  uint8_t stored[8];
  memcpy(stored, c->replay, 8);
  const uint32_t st = process_m1(c, eapol, len, cipher);
  diag_m1(c->vdev_id, st, received, stored);
  return st;
}

namespace {
uint32_t process_m1(gtk_offload_vdev_ctx* c, const uint8_t* eapol, uint32_t len, uint32_t cipher) {
  if (!eapol || len < 4 + kMicBody) return GTK_OFLD_M1_FORMAT;
  const uint32_t body_len = wlan_get_be16(eapol + 2);
  if (body_len < 96 || 4 + body_len > len) return GTK_OFLD_M1_FORMAT;
  const uint8_t* b = eapol + 4;
  const uint16_t info = wlan_get_be16(b + kInfo);
  const uint32_t version = info & 7;
  const bool mic = info & kHasMic;
  if (!replay_newer(b + kReplay, c->replay)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 1 replayed", c->vdev_id);
    return GTK_OFLD_M1_REPLAY;
  }
  if (!mic && !(info & kEncKd)) return GTK_OFLD_M1_FORMAT;
  const uint32_t kd_off = mic ? kKdLenMic : kKdLenNoMic;
  const uint32_t kd_len = wlan_get_be16(b + kd_off);
  if (kd_off + 2 + kd_len > body_len) return GTK_OFLD_M1_FORMAT;
  if (mic && 4 + body_len > kMicFrameMax) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 1 of %u bytes too long for its MIC", c->vdev_id,
             4 + body_len);
    return GTK_OFLD_M1_FORMAT;
  }
  if (kd_len > GTK_OFLD_KEYDATA_MAX) return GTK_OFLD_M1_DECRYPT;
  const uint8_t* kd = b + kd_off + 2;
  uint32_t plain = 0;
  if (version == 2 || version == 3) {
    if (kd_len < 16 || kd_len % 8) return GTK_OFLD_M1_DECRYPT;
    if (aes_unwrap(c->kek, 16, (kd_len - 8) / 8, kd, c->keydata) != 0) return GTK_OFLD_M1_DECRYPT;
    plain = kd_len - 8;
  } else if (version == 1) {
    uint8_t key[32];
    memcpy(key, b + kIv, 16);
    memcpy(key + 16, c->kek, 16);
    memcpy(c->keydata, kd, kd_len);
    if (rc4_skip(key, 32, c->keydata, kd_len) != 0) return GTK_OFLD_M1_DECRYPT;
    memset(key, 0, sizeof key);
    plain = kd_len;
  } else if (version == 0 && !mic) {
    // AES-SIV with the whole KEK; the frame up to the key data is the
    // associated data, the key data the synthetic IV and the ciphertext.
    const uint8_t* ad[1] = {eapol};
    const uint32_t ad_len[1] = {4 + kd_off + 2};
    if (kd_len < 16 || aes_siv_decrypt(c->kek, c->kek_len, kd, kd_len, 1, ad, ad_len, c->keydata) != 0)
      return GTK_OFLD_M1_DECRYPT;
    plain = kd_len - 16;
  } else {
    return GTK_OFLD_M1_DECRYPT;
  }
  // Keys parsed from a message that then fails are not kept.
  key_state saved;
  save_keys(c, &saved);
  c->igtk_install = 0;
  if (b[kDesc] == 254) {
    if (plain > GTK_OFLD_KEY_MAX) return GTK_OFLD_M1_FORMAT;
    c->gtk_index = (info >> 4) & 3;
    c->gtk_len = (uint8_t)plain;
    memcpy(c->gtk, c->keydata, plain);
    c->state |= GTK_OFLD_S_NEW_KEY;
  } else if (!parse_kdes(c, c->keydata, plain)) {
    restore_keys(c, &saved);
    return GTK_OFLD_M1_FORMAT;
  }
  if (b[kDesc] == 2 && mic) {
    uint8_t frame[kMicFrameMax], calc[16];
    memcpy(frame, eapol, 4 + body_len);
    memset(frame + 4 + kMic, 0, 16);
    if (!compute_mic(version, c->kck, frame, 4 + body_len, calc) || memcmp(calc, b + kMic, 16) != 0) {
      restore_keys(c, &saved);
      WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 1 MIC mismatch", c->vdev_id);
      return GTK_OFLD_M1_MIC;
    }
  }
  static constexpr uint8_t kCipherBits[4] = {1, 2, 4, 8};
  if (cipher > 3 || (kCipherBits[cipher] != 4 && kCipherBits[cipher] != 8)) {
    restore_keys(c, &saved);
    return GTK_OFLD_M1_CIPHER;
  }
  memcpy(c->replay, b + kReplay, 8);
  memcpy(c->gtk_rsc, b + kRsc, 8);
  c->gtk_install_len = c->gtk_len;
  return GTK_OFLD_M1_OK;
}
}  // namespace

int gtk_offload_build_m2(const gtk_offload_vdev_ctx* c, const uint8_t* m1, const uint8_t* ap, const uint8_t* own,
                         uint8_t* out) {
  if (!c || !m1 || !out) return -1;
  const uint8_t* b1 = m1 + 4;
  const uint16_t info1 = wlan_get_be16(b1 + kInfo);
  const uint32_t version = info1 & 7;
  const bool mic = info1 & kHasMic;
  memset(out, 0, GTK_OFLD_M2_BYTES);
  memcpy(out, ap, 6);
  memcpy(out + 6, own, 6);
  out[12] = 0x88;
  out[13] = 0x8e;
  uint8_t* e = out + 14;
  e[0] = 1;
  e[1] = 3;
  wlan_put_be16(e + 2, 95);
  uint8_t* b = e + 4;
  b[kDesc] = b1[kDesc];
  memcpy(b + kReplay, b1 + kReplay, 8);
  if (mic) {
    wlan_put_be16(b + kInfo, (uint16_t)(version | kSecure | kHasMic));
    return compute_mic(version, c->kck, e, 99, b + kMic) ? 0 : -1;
  }
  // Without a MIC the key data is the AES-SIV tag of the frame before it.
  wlan_put_be16(b + kInfo, (uint16_t)(version | kSecure | kEncKd));
  wlan_put_be16(b + kKdLenNoMic, 16);
  static const uint8_t kNone[1] = {0};
  const uint8_t* ad[1] = {e};
  const uint32_t ad_len[1] = {4 + kKdLenNoMic + 2};
  return aes_siv_encrypt(c->kek, c->kek_len, kNone, 0, 1, ad, ad_len, b + kKdLenNoMic + 2) == 0 ? 0 : -1;
}

// Pairwise frames and frames without the handshake's bits are not a group
// message 1.
bool gtk_offload_is_group_m1(const uint8_t* eapol, uint32_t len) {
  if (len <= 4 || !eapol[0] || eapol[1] != 3) return false;
  const uint32_t body_len = wlan_get_be16(eapol + 2);
  if (body_len < 96 || 4 + body_len > len) return false;
  const uint8_t* b = eapol + 4;
  if (b[kDesc] != 2 && b[kDesc] != 254) return false;
  const uint16_t info = wlan_get_be16(b + kInfo);
  const uint32_t kd_off = (info & kEncKd) && !(info & kHasMic) ? kKdLenNoMic : kKdLenMic;
  if (kd_off + 2 + wlan_get_be16(b + kd_off) > body_len) return false;
  return (info & kSecure) && !(info & kPairwise) && (info & kAck) && (info & (kHasMic | kEncKd));
}

namespace {

wlan_vdev* vdev_by_id(uint32_t id) { return g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr; }

// A rekey completed: counted, and ten within 500 ms of the burst's first
// stop the offload and report the access point as kicked out.
void rekey_done(gtk_offload_vdev_ctx* c, wlan_vdev* v) {
  ++c->refresh_count;
  c->gtk_install_len = 0;
  c->igtk_install = 0;
  const uint32_t now = cmnos_get_time_ms();
  if (c->burst_count && now - c->burst_start_ms < kStormMs) {
    if (++c->burst_count >= kStormCount) {
      c->flags |= GTK_OFLD_F_STOPPED;
      WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u rekey storm, offload stopped", c->vdev_id);
      if (wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer)) {
        wmi_peer_view view = {};
        view.peer = bss;
        memcpy(view.mac, bss->mac_addr, 6);
        view.has_vdev = 1;
        view.vdev_id = v->id;
        view.vdev_type = v->type;
        view.kind = bss->type;
        view.is_bss_peer = 1;
        (void)_wmi_peer_sta_kickout_event(&view);
      }
    }
  } else {
    c->burst_count = 1;
    c->burst_start_ms = now;
  }
}

}  // namespace

uint32_t _gtk_offload_rx_eapol(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                               offldmgr_classify_rec* rec) {
  if (!f || !rec || rec->ethertype != 0x888e || rec->net_off > len) return OFFLDMGR_NOT_MINE;
  wlan_vdev* v = vdev_by_id(vdev_id);
  gtk_offload_vdev_ctx* c = find(vdev_id);
  if (offldmgr_roam_is_active_vdev(vdev_id)) {
    WLAN_MSG(MSG_LEGACY_MED, "gtk offload: vdev %u is roaming, EAPOL frame left alone", vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  if (!v || !c || !(c->flags & GTK_OFLD_F_ENABLED)) return OFFLDMGR_NOT_MINE;
  if (c->pending) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 2 still pending, EAPOL frame passed on", vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  if (c->flags & GTK_OFLD_F_STOPPED) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u stopped, EAPOL frame dropped", vdev_id);
    return rec->fwd_all ? OFFLDMGR_PASS_WAKE : OFFLDMGR_CONSUMED;
  }
  const uint8_t* e = f + rec->net_off;
  const uint32_t elen = len - rec->net_off;
  if (!gtk_offload_is_group_m1(e, elen)) return OFFLDMGR_NOT_MINE;
  const uint32_t st = gtk_offload_process_m1(c, e, elen, v->group_cipher);
  if (st != GTK_OFLD_M1_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 1 refused, status %u", vdev_id, st);
    send_failure(vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_MGMT_VALID & ~WLAN_BUF_REQ_RESERVE, 0);
  if (b && b->capacity < GTK_OFLD_M2_BYTES) {
    wlan_buf_recycle_buffers(b);
    b = nullptr;
  }
  if (!b || !bss || gtk_offload_build_m2(c, e, bss->mac_addr, v->mac_addr, b->data) != 0) {
    if (b) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 2 not built", vdev_id);
    c->gtk_install_len = 0;
    c->igtk_install = 0;
    send_failure(vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  // A host that asked for every frame is woken for this one.
  if (rec->fwd_all && g_wlan_dev && wlan_wow_get_state(g_wlan_dev) == 1)
    _wow_wakeup_host_rx_frame(kWakeFwdAll, f, len);
  gtk_offload_prepare_install(c, v->group_cipher);
  b->length = GTK_OFLD_M2_BYTES;
  // The buffer's transmit word from its last frame would be read as the
  // send's flags: message 2 has none.
  wal_tx_desc_set(b, 0);
  c->pending = b;
  cmnos_timer_arm(&c->m2_timer, 0, 0);
  return rec->fwd_all ? OFFLDMGR_PASS_WAKE : OFFLDMGR_CONSUMED;
}

void gtk_offload_prepare_install(gtk_offload_vdev_ctx* c, uint32_t cipher) {
  wlan_keymgmt_key& k = c->install;
  memset(&k, 0, sizeof k);
  k.key_index = c->gtk_index;
  k.key_flags = 1;  // group key
  k.cipher = cipher;
  memcpy(k.rsc, c->gtk_rsc, 8);
  k.key_len = c->gtk_install_len;
  memcpy(k.key, c->gtk, c->gtk_install_len);
  if (cipher == 2 && c->gtk_install_len == 32) {
    // The access point's order is key, its transmit MIC key, its receive
    // MIC key; ours takes the receive MIC key first.
    memcpy(k.key + 16, c->gtk + 24, 8);
    memcpy(k.key + 24, c->gtk + 16, 8);
    k.tx_mic_len = k.rx_mic_len = 8;
  }
}

void _gtk_offload_deferred_m2_callback(cmnos_timer*, void* ctx) {
  gtk_offload_vdev_ctx* c = static_cast<gtk_offload_vdev_ctx*>(ctx);
  if (!c || c->vdev_id == kFree || !c->pending) return;
  const uint32_t vdev_id = c->vdev_id;
  wlan_vdev* v = vdev_by_id(vdev_id);
  wlan_peer* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
  wlan_buf_desc* b = c->pending;
  int r = -1;
  if (bss) {
    // On a link without a pairwise key message 2 asks to go in the clear.
    const uint32_t opts = link_protected(bss) ? 0u : (uint32_t)GTK_OFLD_M2_TX_OPT_CLEAR;
    r = wlan_suppl_data_send(v, bss, kTxTid, b, WAL_RATE_DEFAULT, opts, nullptr);  // frees it when refused
  } else {
    wlan_buf_recycle_buffers(b);
  }
  if (r != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u message 2 not sent, status %u", vdev_id,
             (uint32_t)GTK_OFLD_M2_SEND);
    c->pending = nullptr;
    c->gtk_install_len = 0;
    c->igtk_install = 0;
    send_failure(vdev_id);
    return;
  }
  // The keys go in on the MAC's own thread; the frame stays marked pending
  // until they are.
  if (cmnos_thread_ctxt* th = mac_thread(vdev_id)) {
    cmnos_thread_msg_send_by_any(th, GTK_OFLD_MSG, (uint32_t)cmnos_thread_self_id(), GTK_OFLD_MSG_REKEY_DONE, c,
                                 nullptr);
  } else {
    wlan_gtk_deferred_m2_cb_internal(c);
  }
}

void wlan_gtk_deferred_m2_cb_internal(gtk_offload_vdev_ctx* c) {
  if (!c || c->vdev_id == kFree || !c->pending) return;
  wlan_vdev* v = vdev_by_id(c->vdev_id);
  if (!v) {
    c->pending = nullptr;
    return;
  }
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  if (c->gtk_install_len) {
    const int r = _keymgmt_add_peer_entry(v, bss, &c->install);
    if (r != 0) WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u group key %u not installed: %d", c->vdev_id,
                         c->install.key_index, r);
  }
  // An IGTK for a vdev without protected management frames has nowhere to go.
  if (c->igtk_install && v->pmf)
    _wlan_pmf_offload_update_igtk_key(c->vdev_id, c->igtk_index, c->igtk_len, c->ipn, c->igtk);
  else if (c->igtk_install)
    WLAN_MSG(MSG_LEGACY_ERROR, "gtk offload: vdev %u has no protected management frames, IGTK ignored", c->vdev_id);
  memset(&c->install, 0, sizeof c->install);
  rekey_done(c, v);
  c->pending = nullptr;
}

namespace {
// 0x19001: the fixed keys, then the optional record array and two byte arrays.
constexpr uint32_t gtk_offload_wmi_desc[] = {
    WMITLV_ROW(kStatusEvent, WMITLV_STRUC(kCmdTag, kCmdFixedBytes), WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, kRecordBytes),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};
constexpr wmi_dispatch_entry gtk_offload_wmi_rows[] = {{_gtk_offload_dispatch_wmi_cmd, kStatusEvent, 0}};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_gtk_offload_dispatch_table =
    wmi_dispatch_table_of(gtk_offload_wmi_rows, WMI_DISPATCH_THREAD_BE, gtk_offload_wmi_desc);
