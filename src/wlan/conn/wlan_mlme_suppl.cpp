// The MLME's supplicant glue.
//
// For a firmware-made connection the MLME picks the key protocol (RSN or
// WPA), the pairwise, group and group-management ciphers and the AKM from
// the BSS's elements and the host's roam parameters, then starts the
// offloaded supplicant: FT or CCKM through their table slots, FILS through
// the supplicant's connection record, otherwise the 4-way handshake by a
// start message to the supplicant's thread.
// Connect and disconnect reach the supplicant as status changes. It also
// writes the FT and CCKM elements of a reassociation request and hands the
// response's CCKM element back. The supplicant is reached only through the
// context table the device keeps.
#include "wlan/conn/wlan_mlme_suppl.h"

#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wlan/conn/suppl_if.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
// The CAP_ values are bits of wlan_mlme_session_caps(), and the SUPPL_CTX_ values index the table
// ctx_ops() returns. AUTH_RSN_MASK and AUTH_WPA_MASK share no bit, so one bit of the host's auth
// mode speaks for one protocol only.
enum : uint32_t {
  CAP_FT = 1u << 4, CAP_CCKM = 1u << 5, CAP_FILS = 1u << 6, CAP_ADAPTIVE_FT = 1u << 7,
  RSN_CAP_MFP_CAPABLE = 1u << 7, PROTO_WPA = 1, PROTO_RSN = 2,
  AUTH_RSN_MASK = 0x3fff430, AUTH_WPA_MASK = 0x8c0, SUPPL_THREAD_BE = 1,
  SUPPL_CTX_INIT_FT = 7, SUPPL_CTX_GET_FT_IES = 10, SUPPL_CTX_INIT_CCKM = 11, SUPPL_CTX_CCKM_RESP = 12,
  SUPPL_CTX_GET_CCKM_IE = 13,
  EID_CCKM_RSP = 156, EXT_FILS_KEY_CONFIRM = 3, EXT_FILS_SESSION = 4, EXT_FILS_KEY_DELIVERY = 7,
  REASSOC_IES_MAX = 500,  // what the supplicant keeps of the FT elements
};
// The slots are stored under one generic function type and cast back at the call, so each typedef
// must match the signature of the function in its slot: the compiler can't check it.
typedef const uint8_t* (*suppl_get_ies_fn)(suppl_ctx* ctx, const uint8_t* peer_addr, uint32_t* len);
// The result is a status in which the callers here treat 255 as a refusal and any other value as a
// start.
typedef uint32_t (*suppl_init_fast_fn)(suppl_ctx* ctx, const void* req, wlan_peer* peer);
typedef int (*suppl_cckm_resp_fn)(suppl_ctx* ctx, const uint8_t* ies, uint32_t len, const uint8_t* peer_addr);

// The key length of a group cipher (a WPA_CIPHER_ bit).
uint32_t group_key_len(uint32_t cipher) {
  // TKIP counts 32 because its key includes the two 8-byte Michael MIC keys. CCMP, GCMP and a
  // cipher of 0 fall through to 16.
  if (cipher & (WPA_CIPHER_GCMP_256 | WPA_CIPHER_CCMP_256 | WPA_CIPHER_TKIP)) return 32;
  if (cipher & WPA_CIPHER_WEP104) return 13;
  if (cipher & WPA_CIPHER_WEP40) return 5;
  return 16;
}

// Without a vdev the host's parameter reads as 0, that is, no bit allowed; protocol and AKM
// selection then both come out as 0.
uint32_t roam_param(wlan_vdev* v, uint32_t id) { return v ? wlan_conn_roam_get_param(v->roam_ctx, id) : 0; }

// Null while there is no device or its third supplicant table is not set. The table is looked up
// again at each use and not cached, so callers have to test it each time.
suppl_op_fn* ctx_ops(void) {
  wlan_dev* d = g_wlan_dev;
  return d ? d->suppl_ops[2] : nullptr;
}
// Null covers a missing table, an empty slot and a supplicant without a context; callers need not
// tell them apart.
suppl_ctx* suppl_context(void) {
  suppl_op_fn* t = ctx_ops();
  return t && t[SUPPL_CTX_GET] ? reinterpret_cast<suppl_ctx_get_fn>(t[SUPPL_CTX_GET])() : nullptr;
}

// The elements a supplicant slot gives for the peer, copied at `pos`.
uint8_t* copy_suppl_ies(wlan_mlme_session* s, uint32_t slot, uint8_t* pos) {
  // No buffer size is passed in: the caller must have REASSOC_IES_MAX bytes free at `pos`. The
  // length comes back through `len`, which stays 0 if the slot can't be called.
  suppl_op_fn* t = ctx_ops();
  suppl_ctx* ctx = suppl_context();
  uint32_t len = 0;
  const uint8_t* ies =
      t && ctx && t[slot] ? reinterpret_cast<suppl_get_ies_fn>(t[slot])(ctx, s->peer_addr, &len) : nullptr;
  // Too long a block is dropped whole, never cut, since a truncated element would be malformed:
  // 500 bytes are copied, 501 are not.
  if (!ies || !len || len > REASSOC_IES_MAX) {
    // Nothing the supplicant keeps for this peer (its fast roaming is not
    // running): the request goes without them.
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: no elements from supplicant slot %u (%u bytes)", slot, len);
    return pos;
  }
  // The elements are copied at once because the pointer refers to memory the supplicant owns.
  memcpy(pos, ies, len);
  return pos + len;
}

// The BSS's protocol bits as the session's elements show them.
uint32_t bss_proto(const wlan_mlme_session* s) {
  uint32_t p = 0;
  if (s->rsn_cur.rsn_raw_len) p |= PROTO_RSN;
  // The WPA element may sit in either set, the RSN element is taken from rsn_cur only. RSN in
  // rsn_cur with WPA in rsn_alt gives 3.
  if (s->rsn_cur.wpa_raw_len || s->rsn_alt.wpa_raw_len) p |= PROTO_WPA;
  return p;
}
}  // namespace

// RSN is tried first, so WPA is chosen only if RSN fails on either side. With a BSS of 3, host
// mode 0xa0 gives 2 through bit 0x20, while 0x80 alone misses the RSN mask and gives 1.
uint32_t wlan_mlme_get_rsn_proto(wlan_vdev* vdev, uint32_t bss) {
  const uint32_t mode = roam_param(vdev, WLAN_MLME_ROAM_PARAM_AUTH_MODE);
  if ((bss & PROTO_RSN) && (mode & AUTH_RSN_MASK)) return 2;
  if ((bss & PROTO_WPA) && (mode & AUTH_WPA_MASK)) return 1;
  return 0;
}

// Returns a single cipher bit or 0, the first in the order of the tests that both sides share. If
// both flags are set, `unicast` decides which host parameter is read.
uint32_t wlan_mlme_get_cipher_suite_type(wlan_vdev* vdev, uint32_t bss, uint32_t unicast, uint32_t multicast) {
  const uint32_t id = unicast ? WLAN_MLME_ROAM_PARAM_UCAST_CIPHERS
                      : multicast ? WLAN_MLME_ROAM_PARAM_MCAST_CIPHERS
                                  : WLAN_MLME_ROAM_PARAM_MGMT_CIPHERS;
  const uint32_t allowed = roam_param(vdev, id);
  WLAN_MSG(MSG_LEGACY_MED, "wlan_mlme_get_cipher_suite_type UC/MC=%d/%d user_ciph=0x%x", unicast, multicast, allowed);
  if (unicast || multicast) {
    // Both GCMP sizes hang on the same host bit 0x100, so the order alone makes the 256-bit one
    // win. For a BSS with CCMP and TKIP, a host value of 0x4 gives TKIP and 0xc gives CCMP.
    if ((bss & WPA_CIPHER_GCMP_256) && (allowed & 0x100)) return WPA_CIPHER_GCMP_256;
    if ((bss & WPA_CIPHER_GCMP) && (allowed & 0x100)) return WPA_CIPHER_GCMP;
    if ((bss & WPA_CIPHER_CCMP) && (allowed & 0x8)) return WPA_CIPHER_CCMP;
    if ((bss & WPA_CIPHER_TKIP) && (allowed & 0x4)) return WPA_CIPHER_TKIP;
    if (bss & WPA_CIPHER_WEP104) return WPA_CIPHER_WEP104;
    return bss & WPA_CIPHER_WEP40;
  }
  // Each host mask holds bit 0 besides a bit of its own, so a host value with bit 0 allows all
  // four and the order decides. With 0x200, a BSS offering both CMAC-128 and GMAC-128 gets
  // GMAC-128, as 0x11 does not match.
  if ((bss & WPA_CIPHER_AES_128_CMAC) && (allowed & 0x11)) return WPA_CIPHER_AES_128_CMAC;
  if ((bss & WPA_CIPHER_BIP_GMAC_128) && (allowed & 0x201)) return WPA_CIPHER_BIP_GMAC_128;
  if ((bss & WPA_CIPHER_BIP_GMAC_256) && (allowed & 0x801)) return WPA_CIPHER_BIP_GMAC_256;
  if ((bss & WPA_CIPHER_BIP_CMAC_256) && (allowed & 0x401)) return WPA_CIPHER_BIP_CMAC_256;
  return (bss & 0x1) ? (uint32_t)WPA_CIPHER_AES_128_CMAC : 0u;
}

// Without `adaptive_ft` the result is the first row whose AKM the BSS offers and whose mode bits
// the host has set; 0 means no common AKM.
uint32_t wlan_mlme_get_akm(wlan_vdev* vdev, uint32_t bss, uint32_t adaptive_ft) {
  // The row order is the priority, so moving a row changes which AKM is used. The PSK_SHA256 mask
  // 0x4020 lies within the PSK mask 0x40a0: when a BSS offers both, mode 0x20 picks plain PSK.
  static constexpr struct {
    uint32_t akm, mode;
  } kRows[] = {
      {WPA_KEY_MGMT_PSK, 0x40a0},
      {WPA_KEY_MGMT_IEEE8021X, 0x50},
      {WPA_KEY_MGMT_CCKM, 0xc00},
      {WPA_KEY_MGMT_FT_PSK, 0x2000},
      {WPA_KEY_MGMT_FT_IEEE8021X, 0x1000},
      {WPA_KEY_MGMT_PSK_SHA256, 0x4020},
      {WPA_KEY_MGMT_IEEE8021X_SHA256, 0x8000},
      {WPA_KEY_MGMT_FILS_SHA256, 0x10000},
      {WPA_KEY_MGMT_FILS_SHA384, 0x20000},
      {WPA_KEY_MGMT_FT_SAE, 0x40000},
      {WPA_KEY_MGMT_FT_IEEE8021X_SHA384, 0x80000},
      {WPA_KEY_MGMT_FT_FILS_SHA256, 0x100000},
      {WPA_KEY_MGMT_FT_FILS_SHA384, 0x200000},
      {WPA_KEY_MGMT_OWE, 0x400000},
      {WPA_KEY_MGMT_SAE, 0x800000},
      {WPA_KEY_MGMT_IEEE8021X_SUITE_B, 0x1000000},
      {WPA_KEY_MGMT_IEEE8021X_SUITE_B_192, 0x2000000},
  };
  const uint32_t mode = roam_param(vdev, WLAN_MLME_ROAM_PARAM_AUTH_MODE);
  uint32_t akm = 0;
  for (const auto& r : kRows)
    if ((bss & r.akm) && (mode & r.mode)) {
      akm = r.akm;
      break;
    }
  // Adaptive FT lets an FT AKM stand in for a plain one the BSS advertises, overriding the table's
  // result. A BSS with PSK only and host mode 0x2000 matches no row, yet ends as FT_PSK here. If
  // neither test matches, the table's choice stands.
  if (adaptive_ft) {
    if ((bss & (WPA_KEY_MGMT_PSK | WPA_KEY_MGMT_PSK_SHA256)) && (mode & 0x2000))
      akm = WPA_KEY_MGMT_FT_PSK;
    else if ((mode & 0x1000) && (bss & (WPA_KEY_MGMT_IEEE8021X | WPA_KEY_MGMT_IEEE8021X_SHA256)))
      akm = WPA_KEY_MGMT_FT_IEEE8021X;
  }
  WLAN_MSG(MSG_LEGACY_MED, "mlme: akm 0x%x from bss 0x%x auth mode 0x%x", akm, bss, mode);
  return akm;
}

// Without a session or vdev the sel_ fields keep their earlier values. sel_group is used again
// later: wlan_mlme_rx_elem_hdl() derives the FILS group key length from it, so this must have run
// before the response is parsed.
void wlan_mlme_select_security(wlan_mlme_session* s) {
  if (!s || !s->vdev) return;
  wlan_vdev* v = s->vdev;
  const uint32_t caps = wlan_mlme_session_caps(s);
  s->sel_kind = wlan_mlme_get_rsn_proto(v, bss_proto(s));
  s->sel_pairwise = wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.pairwise, 1, 0);
  s->sel_group = wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.group, 0, 1);
  s->sel_akm = wlan_mlme_get_akm(v, s->rsn_cur.akm, caps & CAP_ADAPTIVE_FT);
  // A group management cipher is chosen only if the access point says it can protect management
  // frames; 0 otherwise. wlan_mlme_supp_connect() applies the same condition, and the two must
  // agree, or the request and the supplicant would differ.
  s->sel_group_mgmt = (s->rsn_cur.caps & RSN_CAP_MFP_CAPABLE)
                          ? wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.group_mgmt, 0, 0)
                          : 0;
  s->prof_pmk_cache = s->ctx && (s->ctx->cfg.flags & WLAN_MLME_CFG_PMK) ? 1 : 0;
}

namespace {
// The request lives on the stack and points into the session for address and SSID, so the session
// must stay valid during the call.
uint32_t start_fils(wlan_mlme_session* s, wlan_peer* peer, uint32_t pw, uint32_t grp, uint32_t mgmt) {
  wlan_conn_fils_start_req r = {};
  r.vdev = s->vdev;
  r.peer = peer;
  r.peer_addr = s->peer_addr;
  r.ssid = s->ssid.ssid;
  r.ssid_len = s->ssid.len;
  r.pairwise_cipher = pw;
  r.group_cipher = grp;
  r.group_mgmt_cipher = mgmt;
  r.akm = wlan_mlme_get_akm(s->vdev, s->rsn_cur.akm, 0);
  // Here 0 is the only success, unlike the FT and CCKM starts, where only 255 is a failure.
  const uint32_t rc = wlan_conn_fils_start(&r);
  WLAN_MSG(MSG_LEGACY_MED, "mlme: FILS supplicant start akm 0x%x: %u", r.akm, rc);
  return rc == 0 ? WLAN_MLME_SUPP_OK : WLAN_MLME_SUPP_REFUSED;
}

// Reads s->ctx without a test; wlan_mlme_supp_connect() has checked it, as it has the table and
// the peer.
uint32_t start_ft(wlan_mlme_session* s, suppl_ctx* ctx, suppl_op_fn* t, wlan_peer* peer, uint32_t pw, uint32_t grp,
                  uint32_t mgmt, uint32_t caps) {
  if (!t[SUPPL_CTX_INIT_FT]) return WLAN_MLME_SUPP_REFUSED;
  const wlan_mlme_cfg& c = s->ctx->cfg;
  suppl_ft_req r = {};
  r.role = SUPPL_ROLE_SUPPLICANT;
  r.pairwise_cipher = pw;
  r.group_cipher = grp;
  r.group_mgmt_cipher = mgmt;
  r.akm = wlan_mlme_get_akm(s->vdev, s->rsn_cur.akm, caps & CAP_ADAPTIVE_FT);
  r.peer_addr = s->peer_addr;
  r.target_bssid = s->peer_addr;
  r.ssid = s->ssid.ssid;
  r.ssid_len = s->ssid.len;
  // The host's FT key material (XXKey) and R0KH-ID; the supplicant refuses
  // lengths beyond its fields.
  r.xxkey = c.ft_keys;
  r.xxkey_len = c.ft_keys_len;
  // The mobility domain goes out low byte first: 0x1234 becomes 34 12. The array is local and
  // exists only until this function returns.
  const uint8_t mdid[2] = {(uint8_t)c.mdid, (uint8_t)(c.mdid >> 8)};
  r.mdid = mdid;
  r.r0kh_id = c.ft_ie;
  r.r0kh_id_len = c.ft_ie_len;
  r.rsn_capabilities = s->pmf_cfg;
  // An empty RSNXE, or one whose length exceeds the session's array, leaves the pointer null and
  // the length 0 from the initialisation.
  if (s->rsnxe.len && s->rsnxe.len <= sizeof s->rsnxe.bytes) {
    r.ap_rsnxe = s->rsnxe.bytes;
    r.ap_rsnxe_len = s->rsnxe.len;
  }
  const uint32_t rc = reinterpret_cast<suppl_init_fast_fn>(t[SUPPL_CTX_INIT_FT])(ctx, &r, peer);
  WLAN_MSG(MSG_LEGACY_MED, "mlme: FT supplicant start akm 0x%x: %u", r.akm, rc);
  return rc == 255 ? WLAN_MLME_SUPP_REFUSED : WLAN_MLME_SUPP_OK;
}

uint32_t start_cckm(wlan_mlme_session* s, suppl_ctx* ctx, suppl_op_fn* t, wlan_peer* peer, uint32_t pw, uint32_t grp,
                    uint32_t mgmt) {
  if (!t[SUPPL_CTX_INIT_CCKM]) return WLAN_MLME_SUPP_REFUSED;
  // The OR exceeds 0xff as soon as any one of the three has a bit above bit 7. Without this test
  // the casts below would turn a cipher of 0x100 into 0, meaning none.
  if ((pw | grp | mgmt) > 0xff) {
    // The start request holds byte-wide cipher bits: CCKM defines no group
    // key protection beyond TKIP and CCMP anyway.
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: CCKM start refused: ciphers 0x%x/0x%x/0x%x", pw, grp, mgmt);
    return WLAN_MLME_SUPP_REFUSED;
  }
  const wlan_mlme_cfg& c = s->ctx->cfg;
  // The own RSN or WPA element as the request carries it, kept with the
  // session: the supplicant's CCKM MICs cover it until the response.
  wlan_mlme_select_security(s);
  // The generator returns the position after its last byte, so the difference is the element's
  // length. If it wrote nothing the length is 0 and the request gets a null own_ie.
  uint8_t* end = wlan_frmgen_rsn_ie(s, s->cckm_own_ie);
  s->cckm_own_ie_len = (uint8_t)(end - s->cckm_own_ie);
  suppl_cckm_req r = {};
  r.role = SUPPL_ROLE_SUPPLICANT;
  r.protocol = (uint8_t)wlan_mlme_get_rsn_proto(s->vdev, bss_proto(s));
  r.pairwise_cipher = (uint8_t)pw;
  r.group_cipher = (uint8_t)grp;
  r.group_mgmt_cipher = (uint8_t)mgmt;
  r.akm = (uint16_t)wlan_mlme_get_akm(s->vdev, s->rsn_cur.akm, 0);
  r.peer_addr = s->peer_addr;
  // The candidate's TSF now: as sampled, plus the time since.
  const uint64_t tsf = (uint64_t)s->tsf_hi << 32 | s->tsf_lo;
  // Cutting the difference to 32 bits keeps it right when the microsecond count wraps: sampled at
  // 0xfffffff0 and read at 0x10 gives 32 us. It holds for gaps below 2^32 us, about 71 minutes.
  r.timestamp = tsf + (uint32_t)(cmnos_get_time_us() - s->tsf_local_us);
  r.bssid = s->peer_addr;
  r.ssid = s->ssid.ssid;
  r.ssid_len = s->ssid.len;
  r.own_ie = s->cckm_own_ie_len ? s->cckm_own_ie : nullptr;
  r.own_ie_len = s->cckm_own_ie_len;
  // A BSS with both protocols has both of its elements passed on, whichever protocol was chosen.
  if (s->rsn_cur.rsn_raw_len) {
    r.ap_rsn_ie = s->rsn_cur.rsn_raw;
    r.ap_rsn_ie_len = s->rsn_cur.rsn_raw_len;
  }
  // Same preference as in bss_proto(): rsn_cur, else rsn_alt. The alternative may be empty too,
  // hence the second length test.
  const wlan_frmparse_rsn_set& w = s->rsn_cur.wpa_raw_len ? s->rsn_cur : s->rsn_alt;
  if (w.wpa_raw_len) {
    r.ap_wpa_ie = w.wpa_raw;
    r.ap_wpa_ie_len = w.wpa_raw_len;
  }
  r.krk = c.krk;
  r.btk = c.btk;
  const uint32_t rc = reinterpret_cast<suppl_init_fast_fn>(t[SUPPL_CTX_INIT_CCKM])(ctx, &r, peer);
  WLAN_MSG(MSG_LEGACY_MED, "mlme: CCKM supplicant start akm 0x%x: %u", r.akm, rc);
  return rc == 255 ? WLAN_MLME_SUPP_REFUSED : WLAN_MLME_SUPP_OK;
}
}  // namespace

// FILS, FT and CCKM start before the reassociation and may borrow another peer object; the plain
// handshake needs the access point's own peer. A result of 0 means that the start was accepted,
// not that keys exist.
uint32_t wlan_mlme_supp_connect(wlan_mlme_session* s) {
  if (!s) return WLAN_MLME_SUPP_NO_SESSION;
  suppl_ctx* ctx = suppl_context();
  suppl_op_fn* t = ctx_ops();
  if (!ctx || !t) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: no supplicant context");
    return WLAN_MLME_SUPP_REFUSED;
  }
  wlan_vdev* v = s->vdev;
  const uint32_t caps = wlan_mlme_session_caps(s);
  const uint32_t pw = wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.pairwise, 1, 0);
  const uint32_t grp = wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.group, 0, 1);
  if (caps & (CAP_FILS | CAP_FT | CAP_CCKM)) {
    // The start helpers take their key material from s->ctx->cfg, so the context is required
    // before any of them runs.
    if (!s->ctx) return WLAN_MLME_SUPP_NO_SESSION;
    // Before the reassociation the candidate often has no peer object yet:
    // the supplicant then reaches the vdev through the vdev's own peer (it
    // lives as long as the vdev), else the current access point's.
    wlan_peer* peer = v ? wlan_vdev_find_peer(v, s->peer_addr) : nullptr;
    if (!peer && v) peer = static_cast<wlan_peer*>(v->self_peers[v->mac_id & 1]);
    if (!peer && v) peer = static_cast<wlan_peer*>(v->bss_peer);
    if (!peer || !peer->vdev) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: no peer object for the fast-roaming start");
      return WLAN_MLME_SUPP_REFUSED;
    }
    const uint32_t mgmt = (s->rsn_cur.caps & RSN_CAP_MFP_CAPABLE)
                              ? wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.group_mgmt, 0, 0)
                              : 0;
    // If several capabilities are set, FILS goes before FT and FT before CCKM.
    const uint32_t rc = (caps & CAP_FILS) ? start_fils(s, peer, pw, grp, mgmt)
                        : (caps & CAP_FT)   ? start_ft(s, ctx, t, peer, pw, grp, mgmt, caps)
                                            : start_cckm(s, ctx, t, peer, pw, grp, mgmt);
    // The supplicant's session lives on "WLAN BE": the connect status
    // reaches it there and commits the keys the exchange left pending.
    if (rc == WLAN_MLME_SUPP_OK) s->suppl_thread = SUPPL_THREAD_BE;
    return rc;
  }
  if (!s->ctx) return WLAN_MLME_SUPP_NO_SESSION;
  const wlan_mlme_cfg& c = s->ctx->cfg;
  // Zeroed first, so whatever is not set below, such as the group management cipher without
  // management frame protection, reads as 0.
  suppl_auth_req r = {};
  r.role = SUPPL_ROLE_SUPPLICANT;
  r.protocol = wlan_mlme_get_rsn_proto(v, bss_proto(s));
  r.pairwise_cipher = pw;
  r.group_cipher = grp;
  r.akm = wlan_mlme_get_akm(v, s->rsn_cur.akm, caps & CAP_ADAPTIVE_FT);
  if (s->rsn_cur.caps & RSN_CAP_MFP_CAPABLE) r.group_mgmt_cipher = wlan_mlme_get_cipher_suite_type(v, s->rsn_cur.group_mgmt, 0, 0);
  r.peer_addr = s->peer_addr;
  r.pmk = c.pmk;
  // Limits the length to the configuration's array, so that the supplicant is never told to read
  // past it.
  r.pmk_len = c.pmk_len <= sizeof c.pmk ? c.pmk_len : (uint8_t)sizeof c.pmk;
  r.use_pmk_cache = (c.flags & WLAN_MLME_CFG_PMK) ? 1 : 0;
  r.own_ie = s->rsn_cur.rsn_raw_len ? s->rsn_cur.rsn_raw : s->rsn_cur.wpa_raw_len ? s->rsn_cur.wpa_raw : nullptr;
  r.pass_through = roam_param(v, WLAN_MLME_ROAM_PARAM_4WAY_VALUE);
  s->suppl_thread = SUPPL_THREAD_BE;
  typedef int (*init_mt_fn)(suppl_ctx*, const suppl_auth_req*, wlan_peer*);
  wlan_peer* peer = v ? wlan_vdev_find_peer(v, s->peer_addr) : nullptr;
  // No fallback to the vdev's own peer here, unlike the fast-roaming branch: without a peer for
  // the access point's address the start is refused.
  if (!peer || !t[SUPPL_CTX_INIT_AUTH_MT]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: no peer for the supplicant start");
    return WLAN_MLME_SUPP_REFUSED;
  }
  return reinterpret_cast<init_mt_fn>(t[SUPPL_CTX_INIT_AUTH_MT])(ctx, &r, peer) == 0 ? WLAN_MLME_SUPP_OK
                                                                                     : WLAN_MLME_SUPP_REFUSED;
}

// Needs an earlier wlan_mlme_supp_connect(), which sets suppl_thread; that field decides whether
// there is a supplicant to tell.
void wlan_mlme_supp_conn_notify(wlan_mlme_session* s) {
  suppl_op_fn* t = ctx_ops();
  if (!s || !t || !t[SUPPL_CTX_STATUS_CHANGE_MT]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MLME_SUPPL_CONN_INVALID 0x%x", (uint32_t)(uintptr_t)s);
    return;
  }
  if (s->suppl_thread != SUPPL_THREAD_BE) {
    // No supplicant was started for this connection (an open access point):
    // there is nothing to tell it.
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u connect: no supplicant started, nothing to notify",
             s->vdev ? s->vdev->id : 0xffu);
    return;
  }
  // The third argument is the status: 0 for connected here, 1 for disconnected in the function
  // below, where the reason follows it.
  reinterpret_cast<suppl_status_change_fn>(t[SUPPL_CTX_STATUS_CHANGE_MT])(s->suppl_thread, s->peer_addr, 0, 0);
}

void wlan_mlme_supp_disconn_notify(wlan_mlme_session* s, uint32_t reason) {
  suppl_op_fn* t = ctx_ops();
  if (!s || !t || !t[SUPPL_CTX_STATUS_CHANGE_MT]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "MLME_SUPPL_DISCONN_INVALID 0x%x", (uint32_t)(uintptr_t)s);
    return;
  }
  // The same test as for connect, so a supplicant that was never started gets neither status.
  // suppl_thread is not cleared by the notification.
  if (s->suppl_thread != SUPPL_THREAD_BE) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u disconnect %u: no supplicant started, nothing to notify",
             s->vdev ? s->vdev->id : 0xffu, reason);
    return;
  }
  reinterpret_cast<suppl_status_change_fn>(t[SUPPL_CTX_STATUS_CHANGE_MT])(s->suppl_thread, s->peer_addr, 1, reason);
}

void wlan_mlme_supp_flush(wlan_mlme_session* s) {
  suppl_op_fn* t = ctx_ops();
  // While any key_install_bits are set the flush is skipped, not postponed: nothing here repeats
  // it later.
  if (!s || !t || s->key_install_bits) return;
  if (suppl_ctx* ctx = suppl_context())
    reinterpret_cast<suppl_peer_fn>(t[SUPPL_CTX_FLUSH_DISCONNECT])(ctx, s->peer_addr);
}

// Takes no buffer size. The FT case can write up to 500 bytes from the supplicant plus the 13 of
// the adaptive element, and the caller must have that room. Without any of the three capabilities
// `pos` comes back unchanged.
uint8_t* _wlan_mlme_add_reassoc_ie(wlan_mlme_session* s, uint8_t* pos) {
  if (!s || !pos) return pos;
  const uint32_t caps = wlan_mlme_session_caps(s);
  if (wlan_mlme_ft_in_use(caps)) {
    pos = copy_suppl_ies(s, SUPPL_CTX_GET_FT_IES, pos);
    if (caps & CAP_ADAPTIVE_FT) {
      static const uint8_t kAdaptiveFt[13] = {0xdd, 0x0b, 0x00, 0x00, 0x0f, 0x22, 0x00,
                                              0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
      // Appended even if the supplicant gave no elements, as it depends on the capability alone.
      memcpy(pos, kAdaptiveFt, sizeof kAdaptiveFt);
      pos += sizeof kAdaptiveFt;
    }
  } else if (caps & CAP_CCKM) {
    pos = copy_suppl_ies(s, SUPPL_CTX_GET_CCKM_IE, pos);
  } else if (caps & CAP_FILS) {
    pos = wlan_conn_fils_assoc_ies(s->peer_addr, pos);
  }
  return pos;
}

// Only a refused element is an error; one that the session's capabilities don't cover returns 0
// and is ignored. In a FILS session 3, 4 and 7 are taken as extension ids, so the caller must not
// pass ordinary element ids with those values.
uint32_t wlan_mlme_rx_elem_hdl(wlan_mlme_session* s, uint32_t id, const uint8_t* elem, uint32_t len) {
  if (!s || !elem) return 0;
  const uint32_t caps = wlan_mlme_session_caps(s);
  if (id == EID_CCKM_RSP && (caps & CAP_CCKM)) {
    suppl_op_fn* t = ctx_ops();
    suppl_ctx* ctx = suppl_context();
    // A missing table, context or slot counts as a refusal (-1): without the supplicant the
    // element can't be verified, and the association must not pass as good.
    const int rc = t && ctx && t[SUPPL_CTX_CCKM_RESP]
                       ? reinterpret_cast<suppl_cckm_resp_fn>(t[SUPPL_CTX_CCKM_RESP])(ctx, elem, len, s->peer_addr)
                       : -1;
    if (rc != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: CCKM response element refused (%d)", rc);
      return WLAN_MLME_ELEM_ERROR;
    }
    return 0;
  }
  if ((caps & CAP_FILS) && (id == EXT_FILS_KEY_CONFIRM || id == EXT_FILS_SESSION || id == EXT_FILS_KEY_DELIVERY)) {
    // The group key length comes from the cipher selected for the request, for example 16 for CCMP
    // and 32 for GCMP-256.
    const uint32_t rc = wlan_conn_fils_rsp_elem(s->peer_addr, id, elem, len, group_key_len(s->sel_group));
    if (rc != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS response element %u refused (0x%x)", id, rc);
      return WLAN_MLME_ELEM_ERROR;
    }
    return 0;
  }
  return 0;
}

// Fills the fields that the host synchronisation later reads from the session's key block for its
// FILS TLV. key_valid is not set here, and until it is, that TLV stays empty.
void wlan_mlme_store_fils_keys(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* pmk, uint32_t pmk_len,
                               const uint8_t* pmkid, uint32_t next_erp_seq) {
  wlan_mlme_session* s =
      vdev && vdev->mlme && peer ? wlan_mlme_session_find(vdev, peer, vdev->mlme, vdev->mlme->session_count) : nullptr;
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS keys for vdev %u without a session", vdev ? vdev->id : 0xffu);
    return;
  }
  // Tested before anything is written, so a refused call leaves the session's earlier keys whole.
  if (!pmk || !pmkid || pmk_len > sizeof s->pmk) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS keys refused (PMK %u bytes)", pmk_len);
    return;
  }
  memcpy(s->pmkid, pmkid, sizeof s->pmkid);
  // Clearing the whole array first keeps no tail of a longer earlier PMK: after 48 bytes, a new
  // one of 32 leaves bytes 32 to 47 zero.
  memset(s->pmk, 0, sizeof s->pmk);
  memcpy(s->pmk, pmk, pmk_len);
  s->pmk_len = (uint8_t)pmk_len;
  s->next_erp_seq = next_erp_seq;
}
