// The MLME's thread message 52 and the connection status.
//
// The supplicant, roaming and the vdev code report connection progress from
// whichever thread they run in; every report is posted as message 52 to the
// thread that owns the vdev's MAC, where all session changes are serialised:
//   0 key material  -> the session's key block (GTK offload)
//   1 key record    -> the install-key command; both keys in: status 6
//   2 status        -> wlan_mlme_set_stat, the session's state machine
//   3 WMI command   -> the device's own handler of an internal command
//   4 fail reason   -> roaming
// A post made on the MAC's thread is handled before it returns. Every field
// of a message is checked before use: an unknown vdev, a peer without a
// session, a key record of another kind or an oversized length is logged
// and dropped.
#include "wlan/conn/wlan_mlme_msg.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_mlme_msg");

WLAN_BSS wlan_mlme_stat_trace g_wlan_mlme_stat_trace;

namespace {

WLAN_BSS uint16_t g_post_seq;  // running number of the posts
alignas(8) WLAN_BSS uint8_t g_inplace_cmd[512];  // a command run in place before the threads run
WLAN_BSS uint8_t g_inplace_busy;

enum : uint32_t {
  // Sub-type 0: valid at 11, the lengths at 12-13, KCK at 14, KEK at 38, replay counter at 166.
  KM_VALID = 11, KM_KCK_LEN = 12, KM_KEK_LEN = 13, KM_KCK = 14, KM_KEK = KM_KCK + 24, KM_REPLAY = KM_KEK + 64 + 64,
  // Sub-type 1: the key record at 12.
  KR_REC = 12,
  // Sub-types 2 and 4: the value at 12.
  ST_VALUE = 12,
  // Sub-type 3: thread id, command id, payload length, payload pointer.
  WC_THREAD = 4, WC_CMD = 8, WC_LEN = 12, WC_PTR = 16,
  // Key-install bits of a session: pairwise and group.
  KEYS_BOTH = 0x3,
  // Capability bits that decide the supplicant's connect notification.
  CAP_NOTIFY_MASK = 0x8300,  // OWE, SAE, host sync at association
};
static_assert((uint32_t)KM_REPLAY + 8 <= (uint32_t)WLAN_MLME_MSG_KEY_MATERIAL_BYTES, "the key material fits its message");
static_assert((uint32_t)KR_REC + (uint32_t)WLAN_MLME_KEY_REC_BYTES == (uint32_t)WLAN_MLME_MSG_KEY_RECORD_BYTES, "the key record fits its message");
static_assert((uint32_t)WC_PTR + sizeof(void*) <= (uint32_t)WLAN_MLME_MSG_WMI_HDR_BYTES, "the command header holds the payload pointer");

void trace(uint32_t id, uint32_t value) {
  const uint16_t n = ++g_post_seq;
  WLAN_MSG(MSG_LEGACY_LOW, "mlme post 0x%x #%u 0x%x", id, n, value);
}

// Before the threads run, a message goes at once to whatever handler is
// registered for message 52 (none: dropped).
void deliver_in_place(void* msg, uint32_t len) {
  const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[WLAN_MLME_THREAD_MSG];
  if (h.kind != CMNOS_THREAD_MSG_KIND_BUF || !h.fn.buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: message 52 has no handler, dropped");
    return;
  }
  h.fn.buf(h.arg, msg, (uint16_t)len);
}

// Posts `len` bytes to the thread of the vdev's MAC; before the threads
// run (unit tests) the message is handled in place.
void post(const wlan_vdev* vdev, const uint8_t* msg, uint32_t len) {
  cmnos_thread_ctxt* th = cmnos_thread_started_count() ? wlan_thread_get(wlan_vdev_mac_thread(vdev)) : nullptr;
  if (!th) {
    uint8_t copy[WLAN_MLME_MSG_KEY_MATERIAL_BYTES];
    memcpy(copy, msg, len);
    deliver_in_place(copy, len);
    return;
  }
  void* buf = cmnos_thread_msg_buf_try_alloc(th, WLAN_MLME_THREAD_MSG, len);
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: no buffer for message sub-type %u", vdev->id, wlan_get_le32(msg));
    return;
  }
  memcpy(buf, msg, len);
  cmnos_thread_msg_buf_send(th);
}

// The common head of sub-types 0, 1, 2 and 4.
bool head(uint8_t* m, uint32_t sub, const wlan_vdev* vdev, const uint8_t* mac) {
  if (!vdev || !mac) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: message sub-type %u without vdev or peer", sub);
    return false;
  }
  wlan_put_le32(m, sub);
  m[WLAN_MLME_MSG_VDEV_OFF] = vdev->id;
  memcpy(m + WLAN_MLME_MSG_PEER_OFF, mac, 6);
  return true;
}

wlan_mlme_session* session_of(wlan_vdev* vdev, const uint8_t* mac) {
  if (!vdev || !vdev->mlme || !mac) return nullptr;
  return wlan_mlme_session_find(vdev, mac, vdev->mlme, vdev->mlme->session_count);
}

bool deleting(const wlan_mlme_session* s) { return wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_DELETE); }

void host_sync(wlan_mlme_session* s, uint32_t kind) {
  _wlan_mlme_send_host_sync_event(s, kind, s->roam_reason, &s->chan, &s->key_valid);
}

// The WMI cipher number of the supplicant's cipher bit; 0xff for a bit
// without one.
uint32_t wmi_cipher_of(uint32_t bit) {
  switch (bit) {
    case 0x1: return 0;
    case 0x2: case 0x4: return 1;
    case 0x8: return 2;
    case 0x10: case 0x200: return 4;
    case 0x20: return 7;
    case 0x40: case 0x100: return 9;
    case 0x800: return 10;
    case 0x2000: return 13;
    case 0x1000: return 15;
    default: return 0xff;
  }
}

}  // namespace

void wlan_mlme_msg_init(void) {
  wlan_thread_msg_handler_register_var_len_buf(WLAN_MLME_THREAD_MSG, wlan_mlme_thread_msg_handler);
}

// ---- posters ------------------------------------------------------------------------

void wlan_mlme_store_key_matarial_mt(wlan_vdev* vdev, const uint8_t* mac, const uint8_t* kck, uint32_t kck_len,
                                     const uint8_t* kek, uint32_t kek_len, const uint8_t* replay) {
  if (kck_len > WLAN_MLME_MSG_KCK_MAX || kek_len > WLAN_MLME_MSG_KEK_MAX || (kck_len && !kck) ||
      (kek_len && !kek) || !replay) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: key material refused: KCK %u KEK %u bytes", kck_len, kek_len);
    return;
  }
  uint8_t m[WLAN_MLME_MSG_KEY_MATERIAL_BYTES] = {};
  if (!head(m, WLAN_MLME_MSG_KEY_MATERIAL, vdev, mac)) return;
  m[KM_VALID] = 1;
  m[KM_KCK_LEN] = (uint8_t)kck_len;
  m[KM_KEK_LEN] = (uint8_t)kek_len;
  if (kck_len) memcpy(m + KM_KCK, kck, kck_len);
  if (kek_len) memcpy(m + KM_KEK, kek, kek_len);
  memcpy(m + KM_REPLAY, replay, 8);
  trace(WLAN_MLME_TRACE_KEY_MATERIAL, vdev->id);
  post(vdev, m, sizeof m);
}

void wlan_mlme_post_peer_data_mt(wlan_vdev* vdev, const uint8_t* mac, const void* key_block, uint32_t len) {
  if (!key_block || len != WLAN_MLME_KEY_REC_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: key record of %u bytes refused", len);
    return;
  }
  uint8_t m[WLAN_MLME_MSG_KEY_RECORD_BYTES] = {};
  if (!head(m, WLAN_MLME_MSG_KEY_RECORD, vdev, mac)) return;
  memcpy(m + KR_REC, key_block, WLAN_MLME_KEY_REC_BYTES);
  trace(WLAN_MLME_TRACE_KEY_RECORD, vdev->id);
  post(vdev, m, sizeof m);
}

void wlan_mlme_set_stat_mt(wlan_vdev* vdev, const uint8_t* mac, uint32_t status) {
  uint8_t m[WLAN_MLME_MSG_STATUS_BYTES] = {};
  if (!head(m, WLAN_MLME_MSG_STATUS, vdev, mac)) return;
  wlan_put_le32(m + ST_VALUE, status);
  trace(WLAN_MLME_TRACE_STATUS, status);
  post(vdev, m, sizeof m);
}

void wlan_mlme_post_fail_reason_mt(wlan_vdev* vdev, const uint8_t* mac, uint32_t code) {
  uint8_t m[WLAN_MLME_MSG_FAIL_REASON_BYTES] = {};
  if (!head(m, WLAN_MLME_MSG_FAIL_REASON, vdev, mac)) return;
  wlan_put_le32(m + ST_VALUE, code);
  post(vdev, m, sizeof m);
}

// ---- dispatch -------------------------------------------------------------------------

void wlan_mlme_thread_msg_handler(void*, void* buf, uint16_t len) {
  uint8_t* m = static_cast<uint8_t*>(buf);
  if (!m || len < 4) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: message of %u bytes dropped", len);
    return;
  }
  const uint32_t sub = wlan_get_le32(m);
  if (sub == WLAN_MLME_MSG_WMI_CMD) {
    if (len < WLAN_MLME_MSG_WMI_HDR_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: command message of %u bytes dropped", len);
      return;
    }
    const uint32_t cmd = wlan_get_le32(m + WC_CMD), plen = wlan_get_le32(m + WC_LEN);
    if (len < WLAN_MLME_MSG_WMI_PAYLOAD_OFF || plen > (uint32_t)len - WLAN_MLME_MSG_WMI_PAYLOAD_OFF) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: command 0x%x: payload %u beyond its message", cmd, plen);
      return;
    }
    // The payload follows the header, and the header's pointer must name it:
    // anything else did not come from wlan_mlme_wmi_cmd_alloc.
    uint8_t* payload;
    memcpy(&payload, m + WC_PTR, sizeof payload);
    if (payload != m + WLAN_MLME_MSG_WMI_PAYLOAD_OFF) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: command 0x%x: payload pointer not its own, dropped", cmd);
      return;
    }
    // A command runs on the thread it was allocated for.
    const uint32_t thread_id = wlan_get_le32(m + WC_THREAD);
    if (thread_id >= CMNOS_THREAD_COUNT) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: command 0x%x for thread %u dropped", cmd, thread_id);
      return;
    }
    CMNOS_ASSERT_THREAD_WHEN_RUN(thread_id);
    wlan_mlme_wmi_cmd_execute(cmd, payload, plen);
    return;
  }
  static constexpr uint16_t kSize[] = {WLAN_MLME_MSG_KEY_MATERIAL_BYTES, WLAN_MLME_MSG_KEY_RECORD_BYTES,
                                       WLAN_MLME_MSG_STATUS_BYTES, 0, WLAN_MLME_MSG_FAIL_REASON_BYTES};
  if (sub >= sizeof kSize / sizeof kSize[0]) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: message sub-type %u ignored", sub);
    return;
  }
  if (len < kSize[sub]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: message sub-type %u of %u bytes dropped", sub, len);
    return;
  }
  const uint32_t vid = m[WLAN_MLME_MSG_VDEV_OFF];
  wlan_vdev* v = g_wlan_dev && vid < WLAN_MAX_VDEVS ? g_wlan_dev->vdevs[vid] : nullptr;
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: message sub-type %u for vdev %u without a vdev", sub, vid);
    return;
  }
  // Every session change is serialised on the thread of the vdev's MAC.
  CMNOS_ASSERT_THREAD_WHEN_RUN(wlan_vdev_mac_thread(v));
  const uint8_t* mac = m + WLAN_MLME_MSG_PEER_OFF;
  switch (sub) {
    case WLAN_MLME_MSG_KEY_MATERIAL:
      _wlan_mlme_store_key_matarial(v, mac, m + KM_KCK, m + KM_KEK, m + KM_REPLAY, m[KM_KEK_LEN], m[KM_KCK_LEN]);
      break;
    case WLAN_MLME_MSG_KEY_RECORD: {
      wlan_mlme_key_rec rec;
      memcpy(&rec, m + KR_REC, sizeof rec);
      wlan_mlme_peer_data_hdl(v, mac, &rec);
      memset(m + KR_REC, 0, WLAN_MLME_KEY_REC_BYTES);  // no key stays in the ring
      memset(&rec, 0, sizeof rec);
      break;
    }
    case WLAN_MLME_MSG_STATUS: wlan_mlme_set_stat(v, mac, wlan_get_le32(m + ST_VALUE)); break;
    case WLAN_MLME_MSG_FAIL_REASON: wlan_mlme_fail_reason_hdl(v, mac, wlan_get_le32(m + ST_VALUE)); break;
    default: break;
  }
}

// ---- handlers -------------------------------------------------------------------------

void _wlan_mlme_store_key_matarial(wlan_vdev* vdev, const uint8_t* mac, const uint8_t* kck, const uint8_t* kek,
                                   const uint8_t* replay, uint32_t kek_len, uint32_t kck_len) {
  wlan_mlme_session* s = session_of(vdev, mac);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: key material for vdev %u: no session", vdev ? vdev->id : 0xff);
    return;
  }
  if (kek_len > sizeof s->kek || kck_len > sizeof s->kck) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: key material refused: KCK %u KEK %u bytes", kck_len, kek_len);
    return;
  }
  s->key_valid = 1;
  s->kck_len = (uint8_t)kck_len;
  s->kek_len = (uint8_t)kek_len;
  memcpy(s->kck, kck, kck_len);
  memcpy(s->kek, kek, kek_len);
  memcpy(s->replay, replay, sizeof s->replay);
}

void wlan_mlme_peer_data_hdl(wlan_vdev* vdev, const uint8_t* mac, const wlan_mlme_key_rec* rec) {
  wlan_mlme_session* s = session_of(vdev, mac);
  if (!s || deleting(s)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: key record for vdev %u: no session", vdev ? vdev->id : 0xff);
    return;
  }
  const int8_t kind = (int8_t)((rec->group & 0x7f) << 1) >> 1;
  if (kind != 0 && kind != 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: key record of kind %d dropped (vdev %u)", kind, vdev->id);
    return;
  }
  wlan_mlme_install_key_cmd(s, rec);
  s->key_install_bits |= (uint8_t)(1u << kind);
  if ((s->key_install_bits & KEYS_BOTH) == KEYS_BOTH) wlan_mlme_set_stat_mt(vdev, s->peer_addr, WLAN_MLME_ST_KEYS_INSTALLED);
}

void wlan_mlme_fail_reason_hdl(wlan_vdev* vdev, const uint8_t* mac, uint32_t reason) {
  if (!session_of(vdev, mac)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: failure reason %u for vdev %u: no session", reason, vdev ? vdev->id : 0xff);
    return;
  }
  wlan_conn_roam_set_fail_reason(vdev->roam_ctx, reason);
}

void wlan_mlme_set_stat(wlan_vdev* vdev, const uint8_t* mac, uint32_t status) {
  wlan_mlme_session* s = session_of(vdev, mac);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "MLME_SET_STAT vdev %u status %u: no session", vdev ? vdev->id : 0xff, status);
    return;
  }
  wlan_mlme_stat_trace& t = g_wlan_mlme_stat_trace;
  t.ent[t.next % WLAN_MLME_STAT_TRACE_ENTRIES] = {vdev->id, (uint8_t)status, (uint8_t)s->state, s->session_flags};
  t.next = (t.next + 1) % WLAN_MLME_STAT_TRACE_ENTRIES;
  if (status == s->state) {
    WLAN_MSG(MSG_LEGACY_MED, "MLME_SET_STAT vdev %u status %u repeated", vdev->id, status);
    return;
  }
  if (status == WLAN_MLME_ST_KEYS_INSTALLED && s->host_synced) {
    s->phase = WLAN_MLME_PH_CONNECTED;
    return;
  }
  const uint32_t caps = wlan_mlme_session_caps(s);
  WLAN_MSG(MSG_LEGACY_MED, "MLME_SET_STAT state=%u status=%u fw_keys=%u owe=%u", s->state, status,
           s->session_flags & WLAN_MLME_SF_KEYS_BY_FW, (caps & WLAN_MLME_CAP_OWE) ? 1 : 0);
  const uint32_t authmode = wlan_conn_roam_get_param(vdev->roam_ctx, WLAN_MLME_ROAM_PARAM_AUTHMODE);
  if (status == WLAN_MLME_ST_KEYS_DONE && !(authmode & WLAN_MLME_AUTH_8021X_ANY)) return;
  wlan_mlme_session_set_state(s, status);
  bool assoc_complete = false;
  switch (status) {
    case WLAN_MLME_ST_PMK_CACHED:
      wlan_conn_update_ssid_pmk_cache(vdev, s->peer_addr, s->ssid.ssid, s->ssid.len);
      wlan_mlme_supp_flush(s);
      return;
    case WLAN_MLME_ST_KEYS_DONE:
      assoc_complete = s->state == WLAN_MLME_ST_ASSOCIATED;
      break;
    case WLAN_MLME_ST_ASSOCIATED:
      vdev->mbo_oce_disabled = (caps & WLAN_MLME_CAP_MBO_OCE_OFF) ? 1 : 0;
      wlan_conn_roam_set_akm_type(vdev->roam_ctx, s->group_mgmt_cipher);
      WLAN_MSG(MSG_LEGACY_MED, "MLME_SET_STAT CONNECTED rsn_mcastmgmtcipherset=0x%x disable_mbo_oce=%d",
               s->group_mgmt_cipher, vdev->mbo_oce_disabled);
      if (!(s->session_flags & WLAN_MLME_SF_KEYS_BY_FW) && !(caps & CAP_NOTIFY_MASK)) {
        wlan_mlme_supp_conn_notify(s);
        return;
      }
      assoc_complete = true;
      break;
    case WLAN_MLME_ST_KEYS_INSTALLED:
      wlan_mlme_readd_tspecs(vdev, s);
      wlan_conn_roam_ho_update_status(vdev->roam_ctx, WLAN_MLME_HO_KEYS_INSTALLED);
      if (!wlan_conn_wow_get_state(vdev->dev)) host_sync(s, 2);
      return;
    case WLAN_MLME_ST_HOST_SYNCED: host_sync(s, 2); return;
    case WLAN_MLME_ST_LOST: wlan_conn_roam_ho_update_status(vdev->roam_ctx, WLAN_MLME_HO_DEAUTH_LATE); return;
    case WLAN_MLME_ST_LOST_EARLY: wlan_conn_roam_ho_update_status(vdev->roam_ctx, WLAN_MLME_HO_DEAUTH_EARLY); return;
    default: return;
  }
  if (!assoc_complete) return;
  // Association complete: wake a sleeping host; the synchronisation then
  // follows its wake-up.
  const uint8_t asleep = wlan_conn_wow_get_state(vdev->dev);
  if (asleep == 1) wlan_conn_wow_wakeup_host(0, WLAN_MLME_WOW_REASON_ROAM, vdev->id);
  if (s->session_flags & WLAN_MLME_SF_KEYS_BY_FW)
    wlan_conn_roam_ho_update_status(vdev->roam_ctx, WLAN_MLME_HO_FW_KEYS_DONE);
  if (asleep) return;
  host_sync(s, 1);
}

// ---- internal WMI commands ------------------------------------------------------------

void* wlan_mlme_wmi_cmd_alloc(uint32_t cmd_id, uint32_t len, uint32_t thread_id) {
  const uint32_t total = WLAN_MLME_MSG_WMI_PAYLOAD_OFF + len;
  if (len > 0xffff - WLAN_MLME_MSG_WMI_PAYLOAD_OFF || thread_id >= CMNOS_THREAD_COUNT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: command 0x%x of %u bytes refused", cmd_id, len);
    return nullptr;
  }
  uint8_t* m = nullptr;
  if (cmnos_thread_started_count()) {
    cmnos_thread_ctxt* th = wlan_thread_get(thread_id);
    if (th) m = static_cast<uint8_t*>(cmnos_thread_msg_buf_try_alloc(th, WLAN_MLME_THREAD_MSG, total));
  } else if (!g_inplace_busy && total <= sizeof g_inplace_cmd) {
    // Before the threads run the command runs in place, from one buffer.
    g_inplace_busy = 1;
    m = g_inplace_cmd;
  }
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: no buffer for command 0x%x", cmd_id);
    return nullptr;
  }
  memset(m, 0, total);
  uint8_t* payload = m + WLAN_MLME_MSG_WMI_PAYLOAD_OFF;
  wlan_put_le32(m, WLAN_MLME_MSG_WMI_CMD);
  wlan_put_le32(m + WC_THREAD, thread_id);
  wlan_put_le32(m + WC_CMD, cmd_id);
  wlan_put_le32(m + WC_LEN, len);
  memcpy(m + WC_PTR, &payload, sizeof payload);
  return payload;
}

void wlan_mlme_wmi_cmd_send(uint32_t cmd_id, void* payload) {
  if (!payload) return;
  uint8_t* m = static_cast<uint8_t*>(payload) - WLAN_MLME_MSG_WMI_PAYLOAD_OFF;
  const uint32_t thread_id = wlan_get_le32(m + WC_THREAD);
  trace(WLAN_MLME_TRACE_WMI_CMD, cmd_id);
  if (!cmnos_thread_started_count()) {
    const uint32_t total = WLAN_MLME_MSG_WMI_PAYLOAD_OFF + wlan_get_le32(m + WC_LEN);
    deliver_in_place(m, total);
    memset(m, 0, total);
    g_inplace_busy = 0;
    return;
  }
  cmnos_thread_msg_buf_send(wlan_thread_get(thread_id));
}

void wlan_mlme_wmi_cmd_execute(uint32_t cmd_id, void* payload, uint32_t len) {
  WLAN_MSG(MSG_LEGACY_MED, "mlme: internal command 0x%x", cmd_id);
  bool run = true;
  switch (cmd_id) {
    case WMI_VDEV_START_REQUEST_CMDID: run = wlan_mlme_cmd_vdev(cmd_id, payload, 0); break;
    case WMI_VDEV_UP_CMDID: case WMI_VDEV_DOWN_CMDID: case WMI_VDEV_SET_PARAM_CMDID:
    case WMI_VDEV_SET_WMM_PARAMS_CMDID:
      run = wlan_mlme_cmd_vdev(cmd_id, payload, 0x50);
      break;
    case WMI_VDEV_STOP_CMDID: run = wlan_mlme_cmd_vdev(cmd_id, payload, 5); break;
    case WMI_VDEV_INSTALL_KEY_CMDID: run = wlan_mlme_cmd_vdev(cmd_id, payload, 0); break;
    case WMI_PEER_CREATE_CMDID: case WMI_PEER_ASSOC_CMDID: run = wlan_mlme_cmd_peer(cmd_id, payload, 1); break;
    case WMI_PEER_DELETE_CMDID: case WMI_PEER_FLUSH_TIDS_CMDID: run = wlan_mlme_cmd_peer(cmd_id, payload, 0); break;
    case WMI_PEER_UNMAP_RESPONSE_CMDID: run = wlan_mlme_cmd_peer(cmd_id, payload, len); break;
    case WMI_PDEV_SET_PARAM_CMDID: case WLAN_MLME_GTK_OFFLOAD_CMDID: run = wlan_mlme_cmd_pdev(cmd_id, payload, len); break;
    default: break;
  }
  if (!run) WLAN_MSG(MSG_LEGACY_ERROR, "mlme: internal command 0x%x: no handler", cmd_id);
}

void wlan_mlme_install_key_cmd(wlan_mlme_session* s, const wlan_mlme_key_rec* rec) {
  constexpr uint32_t kTlvs = 2, kFixedWords = WMI_INSTALL_KEY_FIXED_LEN / 4, kKeyBytes = 32;
  enum : uint32_t { W_VDEV = 1, W_MAC_LO, W_MAC_HI, W_INDEX, W_FLAGS, W_CIPHER, W_RSC_LO, W_RSC_HI, W_EXTRA,
                    W_KEY_LEN = 21, W_TX_MIC, W_RX_MIC };
  const uint32_t cipher = wmi_cipher_of(rec->cipher);
  if (cipher == 0xff || rec->key_len > kKeyBytes) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: key record refused: cipher 0x%x, %u bytes", rec->cipher, rec->key_len);
    return;
  }
  const uint32_t table = kTlvs * sizeof(wmitlv_array_entry);
  uint8_t* p = static_cast<uint8_t*>(
      wlan_mlme_wmi_cmd_alloc(WMI_VDEV_INSTALL_KEY_CMDID, table + WMI_INSTALL_KEY_FIXED_LEN + kKeyBytes,
                              wlan_vdev_mac_thread(s->vdev)));
  if (!p) return;
  uint8_t* fixed = p + table;
  uint8_t* key = fixed + WMI_INSTALL_KEY_FIXED_LEN;
  const wmitlv_array_entry e[kTlvs] = {{fixed, 1, 0}, {key, rec->key_len, 0}};
  memcpy(p, e, sizeof e);
  wmi_tlv_writer w = {fixed, WMI_INSTALL_KEY_FIXED_LEN};
  w.word_at(0, 0, wmitlv_hdr(WMITLV_TAG_VDEV_INSTALL_KEY_CMD, WMI_INSTALL_KEY_FIXED_LEN - 4));
  w.word_at(0, W_VDEV, s->vdev->id);
  w.word_at(0, W_MAC_LO, wlan_get_le32(s->peer_addr));
  w.word_at(0, W_MAC_HI, wlan_get_le16(s->peer_addr + 4));
  const uint32_t flags = rec->group & 0x7f;
  w.word_at(0, W_INDEX, rec->key_index);
  w.word_at(0, W_FLAGS, flags);
  w.word_at(0, W_CIPHER, cipher);
  const bool igtk = (flags & 1) && (cipher == 7 || cipher == 10 || cipher == 13 || cipher == 15);
  // An IGTK's packet number is 16 bits wide here, every other counter 32.
  w.word_at(0, W_RSC_LO, igtk ? wlan_get_le16(rec->rsc) : wlan_get_le32(rec->rsc));
  w.word_at(0, W_KEY_LEN, rec->key_len);
  if (cipher == 2 && !igtk) {
    w.word_at(0, W_TX_MIC, 8);
    w.word_at(0, W_RX_MIC, 8);
  }
  (void)kFixedWords;
  (void)W_RSC_HI;
  (void)W_EXTRA;
  memcpy(key, rec->key, rec->key_len);
  wlan_mlme_wmi_cmd_send(WMI_VDEV_INSTALL_KEY_CMDID, p);
}

void wlan_mlme_send_peer_unmap_resp_cmd(uint32_t count, const uint16_t* peer_ids) {
  A_ASSERT(count && peer_ids);
  constexpr uint32_t kTlvs = 2, kFixed = WMI_PEER_UNMAP_RESPONSE_CMD_SIZE;
  if (count > (0xffffu - WLAN_MLME_MSG_WMI_PAYLOAD_OFF - kTlvs * sizeof(wmitlv_array_entry) - kFixed) / 4) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: peer-unmap response of %u ids refused", count);
    return;
  }
  const uint32_t table = kTlvs * sizeof(wmitlv_array_entry);
  const uint32_t len = table + kFixed + 4 * count;
  // The answer of unmaps runs on "WLAN RT".
  uint8_t* p = static_cast<uint8_t*>(wlan_mlme_wmi_cmd_alloc(WMI_PEER_UNMAP_RESPONSE_CMDID, len, WLAN_THREAD_RT));
  if (!p) return;
  uint8_t* fixed = p + table;
  uint8_t* ids = fixed + kFixed;
  const wmitlv_array_entry e[kTlvs] = {{fixed, 1, 0}, {ids, count, 0}};
  memcpy(p, e, sizeof e);
  wmi_tlv_writer w = {fixed, kFixed + 4 * count};
  w.tlv(WMITLV_TAG_PEER_UNMAP_RESPONSE_CMD, kFixed - 4);
  w.u32(count);
  for (uint32_t i = 0; i < count; ++i) w.u32(peer_ids[i]);
  wlan_mlme_wmi_cmd_send(WMI_PEER_UNMAP_RESPONSE_CMDID, p);
}

void wlan_mlme_gtk_offload_cmd(wlan_mlme_session* s, uint32_t enable) {
  constexpr uint32_t kFixed = 100, kGtkTag = 0x10e;  // fixed parameters of 0x19001
  constexpr uint32_t kEnable = 0x1000000, kDisable = 0x2000000, kKeyBytes = 16;
  const uint32_t table = sizeof(wmitlv_array_entry);
  uint8_t* p = static_cast<uint8_t*>(wlan_mlme_wmi_cmd_alloc(WLAN_MLME_GTK_OFFLOAD_CMDID, table + kFixed, WLAN_THREAD_BE));
  if (!p) return;
  uint8_t* fixed = p + table;
  const wmitlv_array_entry e = {fixed, 1, 0};
  memcpy(p, &e, sizeof e);
  wmi_tlv_writer w = {fixed, kFixed};
  w.tlv(kGtkTag, kFixed - 4);
  w.u32(s->vdev->id);
  w.u32(enable ? kEnable : kDisable);
  uint8_t kek[kKeyBytes] = {}, kck[kKeyBytes] = {};
  memcpy(kek, s->kek, s->kek_len < kKeyBytes ? s->kek_len : kKeyBytes);
  memcpy(kck, s->kck, s->kck_len < kKeyBytes ? s->kck_len : kKeyBytes);
  w.bytes(kek, kKeyBytes);
  w.bytes(kck, kKeyBytes);
  // The replay counter travels in reversed byte order.
  uint8_t rc[8];
  for (uint32_t i = 0; i < 8; ++i) rc[i] = s->replay[7 - i];
  w.bytes(rc, sizeof rc);
  memset(kek, 0, sizeof kek);
  memset(kck, 0, sizeof kck);
  wlan_mlme_wmi_cmd_send(WLAN_MLME_GTK_OFFLOAD_CMDID, p);
}
