// The host's connection configuration in the MLME context, its flag word,
// and the capability word of each session with its queries.
#include <string.h>

#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/sha256.h"

namespace {

uint32_t rd32(const uint8_t* p) { return wlan_get_le32(p); }

// Byte offsets of the connection block.
enum : uint32_t {
  CONN_W4 = 16, CONN_W5 = 20, CONN_W6 = 24, CONN_W7 = 28, CONN_W8 = 32, CONN_W9 = 36, CONN_W10 = 40,
  CONN_B48 = 48, CONN_B52 = 52, CONN_B56 = 56, CONN_ATTEMPTS = 76, CONN_DELAY = 80,
};
// The PMK block.
enum : uint32_t { PMK_FLAGS = 0, PMK_BYTES = 4, PMK_LEN = 36, PMK_EXT_PRESENT = 40, PMK_EXT = 44 };
enum : uint32_t { PMK_F_BIT0 = 0x1, PMK_F_NO_HANDSHAKE = 0x2, PMK_F_SAE = 0x4 };
// The FT block.
enum : uint32_t {
  FT_MDID = 0, FT_IE = 4, FT_IE_LEN = 52, FT_KEY1 = 56, FT_KEY1_LEN = 88, FT_KEY2_LEN = 92, FT_KEY2 = 96,
  FT_ADAPTIVE = 128, FT_OPTION = 132, FT_KEY_HALF = 32, FT_IE_MAX = 48,
};
// The CCKM block.
enum : uint32_t { CCKM_KRK = 4, CCKM_BTK = 20 };
// The FILS block: its header, then the re-authentication block.
enum : uint32_t { FILS_HDR = 8 };
// The host's PMK-cache record (offsets of what is filled here).
enum : uint32_t { PMKREC_PMK_LEN = 4, PMKREC_PMK = 8, PMKREC_BSSID = 92, PMKREC_LOOKUP = 140, PMKREC_OP = 144 };

// A FT block whose lengths overrun their fields is not taken.
bool ft_block_ok(const uint8_t* ft) {
  const uint32_t ie_len = rd32(ft + FT_IE_LEN), k1 = rd32(ft + FT_KEY1_LEN), k2 = rd32(ft + FT_KEY2_LEN);
  if (ie_len > FT_IE_MAX || k1 > FT_KEY_HALF || k2 > FT_KEY_HALF) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MLME_INIT_CFG: FT block refused (element %u, keys %u and %u bytes)", ie_len, k1, k2);
    return false;
  }
  return true;
}

// A FILS block whose lengths overrun their fields, or whose
// keyName-NAI (user name, '@', realm) would not fit its one-byte length
// field, is not taken.
bool fils_block_ok(const wlan_mlme_fils_cfg& f) {
  if (f.username_len > sizeof(f.username) || f.rrk_len > sizeof(f.rrk) || f.rik_len > sizeof(f.rik) ||
      f.realm_len > sizeof(f.realm) || f.username_len + 1 + f.realm_len > WLAN_MLME_NAI_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MLME_INIT_CFG: FILS block refused (name %u, rRK %u, rIK %u, realm %u)",
             f.username_len, f.rrk_len, f.rik_len, f.realm_len);
    return false;
  }
  return true;
}

wlan_mlme_session* session_of(wlan_vdev* vdev, const uint8_t* peer) {
  if (!vdev || !peer || !vdev->mlme) return nullptr;
  return wlan_mlme_session_find(vdev, peer, vdev->mlme, vdev->mlme->session_count);
}

}  // namespace

int _wlan_mlme_init_cfg(wlan_vdev* vdev, const wlan_mlme_cfg_rec* rec) {
  if (!vdev || !rec || !vdev->mlme || !rec->conn) return -1;
  wlan_mlme_cfg& c = vdev->mlme->cfg;
  int rc = 0;
  // Defaults; the flag bits a block sets again are kept.
  c.rsp_timeout_ms = WLAN_MLME_RSP_TIMEOUT_MS;
  c.txfail_retry_ms = WLAN_MLME_TXFAIL_RETRY_MS;
  c.max_retries = WLAN_MLME_MAX_RETRIES;
  c.reset_pending = 0;
  c.flags &= WLAN_MLME_CFG_KEEP;
  // The connection block.
  const uint8_t* b = rec->conn;
  c.conn_cfg = rd32(b + CONN_W4);
  const uint32_t w5 = rd32(b + CONN_W5);
  c.cap_info = (uint16_t)w5;
  c.pmf_cfg = (uint16_t)(w5 >> 16);
  c.host_w6 = (uint16_t)rd32(b + CONN_W6);
  c.host_w7 = (uint8_t)rd32(b + CONN_W7);
  c.host_w8 = (uint16_t)rd32(b + CONN_W8);
  c.host_w9 = rd32(b + CONN_W9);
  c.host_w10 = (uint8_t)rd32(b + CONN_W10);
  c.host_b48 = b[CONN_B48];
  c.one = 1;
  c.host_b52 = b[CONN_B52];
  memcpy(c.host_bytes56, b + CONN_B56, sizeof(c.host_bytes56));
  c.fixed_0101 = 0x0101;
  c.configured = 1;
  c.flags |= WLAN_MLME_CFG_APPLIED;
  const uint32_t attempts = rd32(b + CONN_ATTEMPTS), delay = rd32(b + CONN_DELAY);
  if (attempts >= 1 && attempts <= 10) c.max_retries = (uint8_t)attempts;
  else if (attempts == 65535) c.max_retries = 0;
  if (delay >= 5 && delay <= 50) c.txfail_retry_ms = (uint16_t)delay;
  c.vdev_value = vdev->sta_flag_byte;
  WLAN_MSG(MSG_LEGACY_MED, "MLME_INIT_CFG pmf 0x%x", w5 >> 16);
  // The auth mode.
  const uint32_t mode = wlan_conn_roam_get_param(vdev->roam_ctx, WLAN_MLME_ROAM_PARAM_AUTHMODE);
  // FT.
  if ((mode & WLAN_MLME_AUTH_FT_ANY) && rec->ft) {
    const uint8_t* ft = rec->ft;
    if (ft_block_ok(ft)) {
      memset(c.ft_keys, 0, sizeof(c.ft_keys));
      const uint32_t k1 = rd32(ft + FT_KEY1_LEN), k2 = rd32(ft + FT_KEY2_LEN);
      memcpy(c.ft_keys, ft + FT_KEY1, FT_KEY_HALF);
      c.ft_keys_len = (uint8_t)k1;
      if (k2) {
        memcpy(c.ft_keys + FT_KEY_HALF, ft + FT_KEY2, FT_KEY_HALF);
        c.ft_keys_len = (uint8_t)(c.ft_keys_len + k2);
      }
      c.mdid = wlan_get_le16(ft + FT_MDID);
      c.ft_ie_len = (uint8_t)rd32(ft + FT_IE_LEN);
      memcpy(c.ft_ie, ft + FT_IE, c.ft_ie_len);
      c.flags |= WLAN_MLME_CFG_FT;
      c.flags = (uint16_t)((c.flags & ~WLAN_MLME_CFG_FT_ADAPTIVE) |
                           ((rd32(ft + FT_ADAPTIVE) & 1) ? WLAN_MLME_CFG_FT_ADAPTIVE : 0));
      c.flags = (uint16_t)((c.flags & ~WLAN_MLME_CFG_FT_OPTION) |
                           ((rd32(ft + FT_OPTION) & 1) ? WLAN_MLME_CFG_FT_OPTION : 0));
    } else {
      rc = -1;
    }
  }
  // CCKM.
  if ((mode & WLAN_MLME_AUTH_CCKM) && rec->cckm) {
    memcpy(c.krk, rec->cckm + CCKM_KRK, sizeof(c.krk));
    memcpy(c.btk, rec->cckm + CCKM_BTK, sizeof(c.btk));
    c.flags |= WLAN_MLME_CFG_CCKM;
  }
  // PMK.
  if ((mode & WLAN_MLME_AUTH_PMK_ANY) && rec->pmk) {
    const uint8_t* p = rec->pmk;
    const uint32_t pflags = rd32(p + PMK_FLAGS);
    if (pflags & PMK_F_BIT0) c.flags |= WLAN_MLME_CFG_PMK_FLAG0;
    memcpy(c.pmk, p + PMK_BYTES, 32);
    c.pmk_len = 32;
    if ((mode & WLAN_MLME_AUTH_SUITE_B_192) && rd32(p + PMK_EXT_PRESENT)) {
      memcpy(c.pmk + 32, p + PMK_EXT, 16);
      c.pmk_len = 48;
    }
    if ((mode & WLAN_MLME_AUTH_PMK_HANDSHAKE) && !(pflags & PMK_F_NO_HANDSHAKE)) {
      c.flags |= WLAN_MLME_CFG_PMK;
      if (!(mode & WLAN_MLME_AUTH_OWE_SAE)) {
        uint8_t r[WLAN_CONN_PMK_REC_BYTES] = {};
        if (vdev->chan) memcpy(r + PMKREC_BSSID, vdev->chan->bssid, 6);
        memcpy(r + PMKREC_PMK, c.pmk, c.pmk_len);
        r[PMKREC_PMK_LEN] = c.pmk_len;
        r[PMKREC_LOOKUP] = 1;  // by BSSID
        r[PMKREC_OP] = 1;      // an entry to add

        if (wlan_conn_pmk_cache_add(vdev, r) != 0) WLAN_MSG(MSG_LEGACY_MED, "MLME_INIT_CFG: PMK cache entry not added");
        memset(r, 0, sizeof(r));
      }
      if ((mode & WLAN_MLME_AUTH_SAE) && (pflags & PMK_F_SAE)) {
        memcpy(c.spmk, c.pmk, sizeof(c.spmk));
        c.flags |= WLAN_MLME_CFG_SPMK;
        WLAN_MSG(MSG_LEGACY_HIGH, "SAE_SPMK: Update NEW SPMK");
      }
    }
  }
  // FILS.
  if ((mode & WLAN_MLME_AUTH_FILS) && rec->fils) {
    wlan_mlme_fils_cfg f;
    memcpy(&f, rec->fils + FILS_HDR, sizeof(f));
    if (fils_block_ok(f)) {
      c.fils = f;
      if (!(c.flags & WLAN_MLME_CFG_FT)) c.flags |= WLAN_MLME_CFG_FILS;
      uint8_t realm[sizeof(f.realm)];
      for (uint32_t i = 0; i < f.realm_len; ++i) {
        const uint8_t ch = f.realm[i];
        realm[i] = (ch >= 'A' && ch <= 'Z') ? (uint8_t)(ch + 32) : ch;
      }
      const uint8_t* parts[1] = {realm};
      const uint32_t lens[1] = {f.realm_len};
      uint8_t digest[32];
      sha256_vector(1, parts, lens, digest);
      wlan_conn_roam_set_realm_hash(vdev->roam_ctx, digest);
      memcpy(c.fils_cache_id, digest, sizeof c.fils_cache_id);
    } else {
      rc = -1;
    }
    memset(&f, 0, sizeof(f));
  }
  if (mode & WLAN_MLME_AUTH_OWE) c.flags |= WLAN_MLME_CFG_OWE;
  if (mode & WLAN_MLME_AUTH_SAE_GROUP) {
    if (mode & WLAN_MLME_AUTH_SAE) c.flags |= WLAN_MLME_CFG_SAE;
    if (mode & WLAN_MLME_AUTH_SUITE_B_ANY) c.flags |= WLAN_MLME_CFG_SUITE_B;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "MLME_INIT_CFG cap=0x%x,11r=%d,cckm=%d adaptive_11r = %d", c.cap_info,
           (c.flags & WLAN_MLME_CFG_FT) ? 1 : 0, (c.flags & WLAN_MLME_CFG_CCKM) ? 1 : 0,
           (c.flags & WLAN_MLME_CFG_FT_ADAPTIVE) ? 1 : 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "MLME_INIT_CFG authmode = 0x%x", mode);
  return rc;
}

void wlan_mlme_session_init_caps(wlan_mlme_session* s) {
  if (!s || !s->ctx) return;
  const wlan_mlme_cfg& c = s->ctx->cfg;
  s->smps = 8;
  s->phase_start = 1;
  s->vdev_value = c.vdev_value;
  static constexpr struct {
    uint16_t flag;
    uint32_t cap;
  } kMap[] = {
      {WLAN_MLME_CFG_FT, WLAN_MLME_CAP_FT},       {WLAN_MLME_CFG_CCKM, WLAN_MLME_CAP_CCKM},
      {WLAN_MLME_CFG_FILS, WLAN_MLME_CAP_FILS},   {WLAN_MLME_CFG_FT_ADAPTIVE, WLAN_MLME_CAP_FT_ADAPTIVE},
      {WLAN_MLME_CFG_OWE, WLAN_MLME_CAP_OWE},     {WLAN_MLME_CFG_SAE, WLAN_MLME_CAP_SAE},
      {WLAN_MLME_CFG_SUITE_B, WLAN_MLME_CAP_SUITE_B},
  };
  uint32_t caps = wlan_mlme_session_caps(s);
  for (const auto& m : kMap) caps = (c.flags & m.flag) ? (caps | m.cap) : (caps & ~m.cap);
  if ((c.flags & WLAN_MLME_CFG_FT) && (c.flags & WLAN_MLME_CFG_FT_OPTION)) {
    if (s->roam_reason == 13) {
      caps |= WLAN_MLME_CAP_FT_INITIAL;
      s->session_flags |= WLAN_MLME_SF_SYNC_SPLIT;
    } else {
      caps &= ~WLAN_MLME_CAP_FT_INITIAL;
    }
  }
  wlan_mlme_session_set_caps(s, caps);
  s->suppl_thread = (uint32_t)cmnos_thread_self_id();
  const bool ft_in_use = wlan_mlme_ft_in_use(caps);
  s->akm_mode = ft_in_use ? 2 : (caps & WLAN_MLME_CAP_FILS) ? 4 : 0;
  s->conn_cfg = c.conn_cfg;
  s->cap_info = (uint16_t)((c.cap_info & ~3u) | 1u);
  s->retries_left = c.max_retries;
  s->pmf_cfg = c.pmf_cfg;
}

uint32_t wlan_mlme_session_cap_test(wlan_vdev* vdev, const uint8_t* peer, uint32_t mode) {
  const wlan_mlme_session* s = session_of(vdev, peer);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: capability test %u: no session", mode);
    return 0;
  }
  const uint32_t caps = wlan_mlme_session_caps(s);
  const uint32_t bit = mode == 0 ? WLAN_MLME_CAP_FILS : mode == 1 ? WLAN_MLME_CAP_CCKM : WLAN_MLME_CAP_FT;
  return (caps & bit) ? 1 : 0;
}
uint32_t wlan_mlme_session_cap_bit6(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test(vdev, peer, 0); }
uint32_t wlan_mlme_session_cap_bit5(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test(vdev, peer, 1); }
uint32_t wlan_mlme_session_cap_bit4(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test(vdev, peer, 2); }

uint32_t wlan_mlme_session_cap_test_ext(wlan_vdev* vdev, const uint8_t* peer, uint32_t mode) {
  const wlan_mlme_session* s = session_of(vdev, peer);
  if (!s) return 0;
  const uint32_t caps = wlan_mlme_session_caps(s);
  const uint32_t bit = mode == 3   ? WLAN_MLME_CAP_OWE
                       : mode == 2 ? WLAN_MLME_CAP_SAE
                       : mode == 1 ? WLAN_MLME_CAP_SUITE_B
                                   : WLAN_MLME_CAP_FT_INITIAL;
  return (caps & bit) ? 1 : 0;
}
uint32_t wlan_mlme_session_cap_bit8(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test_ext(vdev, peer, 3); }
uint32_t wlan_mlme_session_cap_bit9(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test_ext(vdev, peer, 2); }
uint32_t wlan_mlme_session_cap_bit10(wlan_vdev* vdev, const uint8_t* peer) { return wlan_mlme_session_cap_test_ext(vdev, peer, 1); }

uint32_t wlan_mlme_cfg_flag9_is_set(wlan_vdev* vdev) {
  if (!vdev || !vdev->mlme) return 0;
  return (vdev->mlme->cfg.flags & WLAN_MLME_CFG_FT_ADAPTIVE) ? 1 : 0;
}
