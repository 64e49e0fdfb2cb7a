// FILS shared-key authentication with EAP re-authentication (ERP): the
// authentication request's Nonce, Session and Wrapped Data elements (an
// EAP-Initiate/Re-auth packet with its HMAC-SHA-256-128 tag), and the
// response's processing: the AP's nonce, PMKSA caching or the
// EAP-Finish/Re-auth checks with rMSK, then PMK, PTK and both key
// authenticators.
#include "wlan/suppl/suppl_fils.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/sha256.h"
#include "wlan/suppl/crypto/sha384.h"
#include "wlan/suppl/m1_m4_frame.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_pmk_cache.h"

CMNOS_ASSERT_FILE("suppl_fils");

namespace {
constexpr uint32_t kSha384Group = 0x12a0000, kSha256Group = 0x150d80;
constexpr uint8_t kEidExt = 255, kExtSession = 4, kExtWrapped = 8, kExtNonce = 13;
constexpr uint8_t kEapInitiate = 5, kEapFinish = 6, kErpReauth = 2, kErpFlags = 0x20, kCryptosuite = 2;
constexpr uint32_t kTagLen = 16, kFilsNonceLen = 16;
constexpr uint32_t kSeqExhausted = 65535;
constexpr uint32_t kEapFixed = 27;  // header, SEQ, keyName TLV header, cryptosuite, tag
constexpr uint32_t kNaiMax = 255 - 1 - kEapFixed;  // the Wrapped Data element holds it
constexpr char kRmskLabel[] = "EAP Re-authentication Master Session Key@ietf.org";

inline void put_be16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
inline uint32_t get_be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
}  // namespace

uint32_t suppl_auth_init_fils(const wlan_conn_fils_start_req* req) {
  suppl_ctx* ctx = suppl_ctx_get();
  if (!ctx || !req || !req->peer_addr || !req->peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS start without a context, request or peer");
    return 9;
  }
  if (suppl_session_find(ctx, req->peer_addr)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS start: a session for ..%02x%02x exists", req->peer_addr[4],
             req->peer_addr[5]);
    return 9;
  }
  if (req->ssid_len > SUPPL_SSID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS start: SSID of %u bytes refused", req->ssid_len);
    return 9;
  }
  // The one session slot may hold another peer's handshake: a roam
  // candidate's start is refused then, not asserted.
  suppl_session* s = suppl_session_alloc(ctx);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS start: no free session");
    return 9;
  }
  memcpy(s->peer_addr, req->peer_addr, 6);
  memcpy(s->target_bssid, req->peer_addr, 6);
  if (req->ssid) memcpy(s->ssid, req->ssid, req->ssid_len);
  s->ssid_len = req->ssid_len;
  s->role = SUPPL_ROLE_SUPPLICANT;
  s->protocol = SUPPL_PROTO_RSN;
  s->pairwise_cipher = req->pairwise_cipher;
  s->group_cipher = req->group_cipher;
  s->group_mgmt_cipher = req->group_mgmt_cipher;
  s->akm = req->akm;
  s->peer = req->peer;
  s->status_cb = suppl_status_cb;
  if (req->vdev) memcpy(s->own_addr, req->vdev->mac_addr, 6);
  suppl_random(s->snonce, kFilsNonceLen);
  s->state = SUPPL_ST_WAIT_M1;
  suppl_ptk_layout(s);
  s->keys_pending = 0;
  memset(s->gtk, 0, sizeof s->gtk);
  memset(s->igtk, 0, sizeof s->igtk);
  memset(s->replay_counter, 0, sizeof s->replay_counter);
  suppl_random(s->mode.fils.fils_session, sizeof s->mode.fils.fils_session);
  WLAN_MSG(MSG_LEGACY_HIGH, "suppl: FILS start ..%04x akm 0x%x pairwise 0x%x group 0x%x",
           (uint32_t)s->peer_addr[4] << 8 | s->peer_addr[5], s->akm, s->pairwise_cipher, s->group_cipher);
  return 0;
}

uint8_t* suppl_fils_build_auth_ies(suppl_session* s, wlan_mlme_fils_cfg* cfg, uint8_t* pos) {
  suppl_fils_area* f = &s->mode.fils;
  uint8_t* p = pos;
  *p++ = kEidExt;
  *p++ = 1 + kFilsNonceLen;
  *p++ = kExtNonce;
  memcpy(p, s->snonce, kFilsNonceLen);
  p += kFilsNonceLen;
  *p++ = kEidExt;
  *p++ = 9;
  *p++ = kExtSession;
  memcpy(p, f->fils_session, 8);
  p += 8;
  const uint32_t seq = cfg->next_erp_seq;
  if (seq >= kSeqExhausted) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS: ERP sequence %u exhausted, no wrapped data", seq);
    return nullptr;
  }
  // The user name and realm come from the host: they must fit the packet.
  const uint32_t nai_len = cfg->username_len + 1 + cfg->realm_len;
  if (cfg->username_len > sizeof cfg->username || cfg->realm_len > sizeof cfg->realm || nai_len > kNaiMax ||
      cfg->rik_len > sizeof cfg->rik) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS: user name %u and realm %u do not fit", cfg->username_len,
             cfg->realm_len);
    return nullptr;
  }
  uint8_t* elem = p;
  *p++ = kEidExt;
  p++;
  *p++ = kExtWrapped;
  uint8_t* eap = p;
  const uint32_t eap_len = nai_len + kEapFixed;
  eap[0] = kEapInitiate;
  eap[1] = 0;
  put_be16(eap + 2, eap_len);
  eap[4] = kErpReauth;
  eap[5] = kErpFlags;
  put_be16(eap + 6, seq);
  eap[8] = 1;
  eap[9] = (uint8_t)nai_len;
  memcpy(eap + 10, cfg->username, cfg->username_len);
  eap[10 + cfg->username_len] = '@';
  memcpy(eap + 11 + cfg->username_len, cfg->realm, cfg->realm_len);
  eap[10 + nai_len] = kCryptosuite;
  uint8_t h[SHA384_MAC_LEN];
  hmac_sha256(cfg->rik, cfg->rik_len, eap, 11 + nai_len, h);
  memcpy(eap + 11 + nai_len, h, kTagLen);
  f->erp_seq = (uint16_t)seq;
  cfg->next_erp_seq = seq + 1;
  const uint8_t* addr[1] = {eap};
  const uint32_t len[1] = {eap_len};
  if (s->akm & kSha384Group) {
    sha384_vector(1, addr, len, h);
    memcpy(f->pmkid, h, SUPPL_PMKID_LEN);
  } else if (s->akm & kSha256Group) {
    sha256_vector(1, addr, len, h);
    memcpy(f->pmkid, h, SUPPL_PMKID_LEN);
  }
  memset(h, 0, sizeof h);
  elem[1] = (uint8_t)(1 + eap_len);
  return eap + eap_len;
}

uint8_t* suppl_frmgen_get_auth_fils(wlan_vdev* v, void* session, uint8_t* pos) {
  wlan_mlme_session* ms = static_cast<wlan_mlme_session*>(session);
  if (!ms || !pos) return pos;
  const uint32_t caps = wlan_mlme_session_caps(ms);
  suppl_ctx* ctx = suppl_ctx_get();
  if (wlan_mlme_ft_in_use(caps)) {
    uint32_t n = 0;
    const uint8_t* ft = ctx ? suppl_get_ft_ies(ctx, ms->peer_addr, &n) : nullptr;
    if (ft && n) {
      memcpy(pos, ft, n);
      pos += n;
    }
  }
  if (!(caps & WLAN_MLME_CAP_FILS)) return pos;
  suppl_session* s = ctx ? suppl_session_find(ctx, ms->peer_addr) : nullptr;
  wlan_mlme_ctx* mc = ms->ctx ? ms->ctx : v ? v->mlme : nullptr;
  if (!s || !mc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS: no session for ..%02x%02x", ms->peer_addr[4], ms->peer_addr[5]);
    return nullptr;
  }
  return suppl_fils_build_auth_ies(s, &mc->cfg.fils, pos);
}

// ---- response -----------------------------------------------------------------------------

int suppl_frmparse_fils_nonce(const uint8_t* elem, const uint8_t* peer_addr) {
  suppl_session* s = suppl_session_find(suppl_ctx_get(), peer_addr);
  if (!s || !elem || elem[1] < 1 + kFilsNonceLen) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS nonce refused (session %u)", s ? 1u : 0u);
    return -1;
  }
  memcpy(s->anonce, elem + 3, kFilsNonceLen);
  return 0;
}

int suppl_fils_cached_pmk(suppl_session* s, const uint8_t* pmk, uint32_t pmk_len, const uint8_t* pmkid) {
  if (pmk_len > SUPPL_PMK_MAX) return -1;
  memcpy(s->pmk, pmk, pmk_len);
  s->pmk_len = pmk_len;
  memcpy(s->mode.fils.pmkid, pmkid, SUPPL_PMKID_LEN);
  return 0;
}

int fils_process_erp_finish(suppl_session* s, const uint8_t* eap, uint32_t len, const wlan_mlme_fils_cfg* cfg) {
  suppl_fils_area* f = &s->mode.fils;
  if (!eap || len <= 7) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish of %u bytes", len);
    return -1;
  }
  if (eap[0] != kEapFinish || eap[4] != kErpReauth) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish of code %u type %u", eap[0], eap[4]);
    return -1;
  }
  if (get_be16(eap + 6) != f->erp_seq) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish SEQ %u, %u sent", get_be16(eap + 6), f->erp_seq);
    return -1;
  }
  erp_tlvs t;
  if (erp_parse_tlvs(eap + 8, eap + len, &t, 1) != 0 || !t.keyname || t.keyname_len > 253) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish without a keyName-NAI");
    return -1;
  }
  if (len - 8 <= kTagLen + 1 || eap[len - kTagLen - 1] != kCryptosuite) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish without cryptosuite and tag (%u bytes)", len);
    return -1;
  }
  if (cfg->rik_len > sizeof cfg->rik || cfg->rrk_len > sizeof cfg->rrk || cfg->rrk_len == 0) return -1;
  uint8_t h[SHA256_MAC_LEN];
  hmac_sha256(cfg->rik, cfg->rik_len, eap, len - kTagLen, h);
  const bool tag_ok = memcmp(h, eap + len - kTagLen, kTagLen) == 0;
  memset(h, 0, sizeof h);
  if (!tag_ok) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish tag mismatch");
    return -1;
  }
  if (erp_parse_tlvs(eap + 8, eap + len - kTagLen - 1, &t, 0) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: ERP finish attributes malformed");
    return -1;
  }
  // rMSK = KDF(rRK, label || NUL || SEQ || length), RFC 5295 over HMAC-SHA-256.
  uint8_t tail[sizeof kRmskLabel + 4];
  memcpy(tail, kRmskLabel, sizeof kRmskLabel);  // with its NUL
  put_be16(tail + sizeof kRmskLabel, f->erp_seq);
  put_be16(tail + sizeof kRmskLabel + 2, cfg->rrk_len);
  uint8_t t_prev[SHA256_MAC_LEN];
  uint32_t done = 0;
  for (uint8_t i = 1; done < cfg->rrk_len; ++i) {
    const uint8_t* addr[3] = {t_prev, tail, &i};
    const uint32_t lens[3] = {i == 1 ? 0u : (uint32_t)SHA256_MAC_LEN, (uint32_t)sizeof tail, 1};
    hmac_sha256_vector(cfg->rrk, cfg->rrk_len, 3, addr, lens, h);
    memcpy(t_prev, h, sizeof h);
    const uint32_t take = cfg->rrk_len - done < SHA256_MAC_LEN ? cfg->rrk_len - done : (uint32_t)SHA256_MAC_LEN;
    memcpy(f->erp_key + done, h, take);
    done += take;
  }
  f->erp_key_len = cfg->rrk_len;
  memset(h, 0, sizeof h);
  memset(t_prev, 0, sizeof t_prev);
  return 0;
}

int suppl_fils_rmsk_to_pmk(suppl_session* s) {
  suppl_fils_area* f = &s->mode.fils;
  uint8_t key[2 * kFilsNonceLen];
  memcpy(key, s->snonce, kFilsNonceLen);
  memcpy(key + kFilsNonceLen, s->anonce, kFilsNonceLen);
  const uint8_t* addr[1] = {f->erp_key};
  const uint32_t len[1] = {f->erp_key_len};
  int rc = 0;
  if (s->akm & kSha384Group) {
    rc = hmac_sha384_vector(key, sizeof key, 1, addr, len, s->pmk);
    s->pmk_len = SHA384_MAC_LEN;
  } else if (s->akm & kSha256Group) {
    hmac_sha256(key, sizeof key, f->erp_key, f->erp_key_len, s->pmk);
    s->pmk_len = SHA256_MAC_LEN;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS PMK for akm 0x%x", s->akm);
    rc = -1;
  }
  memset(key, 0, sizeof key);
  return rc;
}

int suppl_fils_pmk_to_ptk(suppl_session* s, uint32_t next_erp_seq) {
  suppl_fils_area* f = &s->mode.fils;
  f->next_erp_seq = next_erp_seq;
  const bool sha384 = (s->akm & kSha384Group) != 0;
  if (!sha384 && !(s->akm & kSha256Group)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS PTK for akm 0x%x", s->akm);
    return -1;
  }
  uint8_t data[6 + 6 + 2 * kFilsNonceLen];
  memcpy(data, s->own_addr, 6);
  memcpy(data + 6, s->peer_addr, 6);
  memcpy(data + 12, s->snonce, kFilsNonceLen);
  memcpy(data + 12 + kFilsNonceLen, s->anonce, kFilsNonceLen);
  suppl_ptk_layout(s);
  const uint32_t kck = sha384 ? 48 : 32, kek = wpa_akm_kek_len(s->akm), tk = wpa_cipher_key_len(s->pairwise_cipher);
  uint8_t ptk[48 + 64 + 32];
  int rc = 0;
  if (sha384)
    rc = sha384_prf(s->pmk, s->pmk_len, "FILS PTK Derivation", data, sizeof data, ptk, kck + kek + tk);
  else
    sha256_prf(s->pmk, s->pmk_len, "FILS PTK Derivation", data, sizeof data, ptk, kck + kek + tk);
  if (rc == 0) {
    memcpy(f->kck, ptk, kck);
    f->kck_len = kck;
    memcpy(f->kek, ptk + kck, kek);
    f->kek_len = kek;
    memcpy(s->tk, ptk + kck + kek, tk);
    s->keys_pending |= SUPPL_KEY_PTK;
  }
  memset(ptk, 0, sizeof ptk);
  memset(data, 0, sizeof data);
  return rc;
}

int suppl_fils_key_auth_sk(suppl_session* s) {
  suppl_fils_area* f = &s->mode.fils;
  const bool sha384 = (s->akm & kSha384Group) != 0;
  const uint8_t* sta[4] = {s->snonce, s->anonce, s->own_addr, s->peer_addr};
  const uint8_t* ap[4] = {s->anonce, s->snonce, s->peer_addr, s->own_addr};
  const uint32_t len[4] = {kFilsNonceLen, kFilsNonceLen, 6, 6};
  int rc = 0;
  if (sha384) {
    rc |= hmac_sha384_vector(f->kck, f->kck_len, 4, sta, len, f->sta_key_auth);
    rc |= hmac_sha384_vector(f->kck, f->kck_len, 4, ap, len, f->key_auth);
    f->key_auth_len = SHA384_MAC_LEN;
  } else {
    hmac_sha256_vector(f->kck, f->kck_len, 4, sta, len, f->sta_key_auth);
    hmac_sha256_vector(f->kck, f->kck_len, 4, ap, len, f->key_auth);
    f->key_auth_len = SHA256_MAC_LEN;
  }
  if (rc) WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS key authenticators failed");
  return rc ? -1 : 0;
}

int suppl_fils_auth_rsp(wlan_vdev* v, const uint8_t* peer, const uint8_t* ies, uint32_t len) {
  suppl_ctx* ctx = suppl_ctx_get();
  suppl_session* s = ctx ? suppl_session_find(ctx, peer) : nullptr;
  wlan_mlme_ctx* mc = v ? v->mlme : nullptr;
  wlan_mlme_session* ms = mc ? wlan_mlme_session_find(v, peer, mc, mc->session_count) : nullptr;
  if (!s || !ms) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS response without a session (%u %u)", s ? 1u : 0u, ms ? 1u : 0u);
    return -1;
  }
  if (!ies || len <= 1) return -1;
  const uint8_t* wrapped = nullptr;
  uint32_t wrapped_len = 0;
  bool cached = false;
  for (uint32_t at = 0; at + 2 <= len;) {
    const uint8_t* e = ies + at;
    if (at + 2 + e[1] > len) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS response element %u overruns (flag 0x800)", e[0]);
      return -1;
    }
    if (e[0] == kEidExt && e[1] >= 1) {
      if (e[2] == kExtSession && suppl_frmparse_fils_session(e, peer) != 0) return -1;
      if (e[2] == kExtWrapped) {
        wrapped = e + 3;
        wrapped_len = e[1] - 1u;
      }
      if (e[2] == kExtNonce && suppl_frmparse_fils_nonce(e, peer) != 0) return -1;
    } else if (e[0] == 48) {
      wpa_ie_data d;
      if (wpa_parse_rsn_ie(e, 2u + e[1], &d) < 0) return -1;
      if (d.num_pmkid >= 2) return -1;
      if (d.num_pmkid == 1) {
        if (!ms->sel_pmkid_count || memcmp(d.pmkid, ms->sel_pmkid[0], SUPPL_PMKID_LEN) != 0) return -1;
        cached = true;
      }
    }
    at += 2u + e[1];
  }
  if (cached) {
    suppl_pmk_cache_req r = {};
    suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_SSID);
    const uint32_t ssid_len = ms->ssid.len <= SUPPL_SSID_MAX ? (uint32_t)ms->ssid.len : (uint32_t)SUPPL_SSID_MAX;
    suppl_pmk_rec_put(&r, SUPPL_PMK_REC_SSID_LEN, ssid_len);
    memcpy(r.b + SUPPL_PMK_REC_SSID, ms->ssid.ssid, ssid_len);
    suppl_pmk_rec_put(&r, SUPPL_PMK_REC_CACHE_ID, (uint32_t)mc->cfg.fils_cache_id[0] << 8 | mc->cfg.fils_cache_id[1]);
    const bool hit = suppl_pmk_cache_lookup_ctx(&r) != 0;
    const uint32_t pmk_len = suppl_pmk_rec_get(&r, SUPPL_PMK_REC_PMK_LEN);
    const bool ok = hit && pmk_len && pmk_len <= SUPPL_PMK_MAX &&
                    suppl_pmk_rec_get(&r, SUPPL_PMK_REC_PMKID_LEN) == SUPPL_PMKID_LEN;
    if (ok) suppl_fils_cached_pmk(s, r.b + SUPPL_PMK_REC_PMK, pmk_len, r.b + SUPPL_PMK_REC_PMKID);
    memset(&r, 0, sizeof r);
    if (!ok) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: FILS PMKSA caching: no cached PMK and PMKID");
      return -1;
    }
  } else {
    if (fils_process_erp_finish(s, wrapped, wrapped_len, &mc->cfg.fils) != 0) return -1;
    if (suppl_fils_rmsk_to_pmk(s) != 0) return -1;
  }
  if (suppl_fils_pmk_to_ptk(s, mc->cfg.fils.next_erp_seq) != 0) return -1;
  suppl_fils_key_auth_sk(s);
  return 0;
}
