// Protected management frames of a station vdev (see wlan_pmf_offload.h).
#include "wlan/conn/wlan_pmf_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/crypto/aes.h"

namespace {
// Checks the management frames a station receives from its access point once a group key is
// installed, and answers pass or drop. The key install path fills a per-vdev context with cipher,
// key and IPN, which the receive handler reads. Group frames are judged by their MMIE, protected
// unicast ones by their packet number. An unprotected deauthentication or disassociation is
// dropped, and reason 6 or 7 can start a timer-driven run of SA Query requests: a response ends
// the run, while running out of attempts hands the saved subtype and reason to the roaming code.
// The pool must be set before a vdev is initialised.
enum : uint32_t {
  HDR_LEN = 24, FCS_LEN = 4, ADDR1 = 4, ADDR2 = 10, ADDR3 = 16, MAC_LEN = 6,
  // The subtype mask keeps type and subtype of the first frame control byte and drops the two
  // protocol version bits.
  FC0_SUBTYPE_MASK = 0xfc, FC0_DEAUTH = 0xc0, FC0_DISASSOC = 0xa0, FC0_ACTION = 0xd0,
  // 0xc7 clears bits 3, 4 and 5 (0x38), which may change when a frame is sent again and so cannot
  // be part of the MIC.
  FC1_PROTECTED = 0x40, FC1_MIC_MASK = 0xc7,     // Retry, Power Management, More Data cleared
  REASON_CLASS2 = 6, REASON_CLASS3 = 7,
  CAT_SA_QUERY = 8, CAT_ROBUST_EXTRA = 126,
  SAQ_REQUEST = 0, SAQ_RESPONSE = 1,
  SAQ_QUEUE = 17,
  MMIE_ID = 76, MMIE_KEY_ID = 2, MMIE_IPN = 4, MMIE_MIC = 10,
  // Id, length, two-byte key id and six-byte IPN take 10 bytes; an 8-byte MIC makes 18, a 16-byte
  // MIC 26.
  MMIE_LEN_8 = 18, MMIE_LEN_16 = 26,
  MIC_FRAME_MAX = 767, CMAC_MSG_MAX = 776, GMAC_MSG_MAX = 784,
  AAD_LEN = 20,                        // frame control and addresses 1-3
  IGTK_IDX_LO = 4, IGTK_IDX_HI = 5,
  SEC_HDR_PN_BYTES = 8,
  GMAC_NONCE = 12,
  RATE_DEFAULT = 0xffffffffu,
};
// The robust action categories (0, 1, 2, 3, 5, 6, 8, 9, 10, 13, 14).
constexpr uint32_t kRobustCategories = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 8 |
                                       1u << 9 | 1u << 10 | 1u << 13 | 1u << 14;

WLAN_BSS pool_ctxt* g_pmf_pool;

const uint32_t wlan_pmf_desc[] = {
    WMITLV_ROW(WMI_PMF_OFFLOAD_SET_SA_QUERY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_PMF_OFFLOAD_SET_SA_QUERY_CMD, WMI_PMF_SA_QUERY_CMD_BYTES)),
};
const wmi_dispatch_entry wlan_pmf_rows[] = {
    {_wlan_pmf_offload_wmi_cmd_hdlr, WMI_PMF_OFFLOAD_SET_SA_QUERY_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_pmf_dispatch_table =
    wmi_dispatch_table_of(wlan_pmf_rows, WMI_DISPATCH_THREAD_RX, wlan_pmf_desc);

wlan_vdev* vdev_by_id(uint32_t id) { return g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr; }
// Lets a null vdev through, so a lookup by id can be chained into it and needs one null test at
// the end.
wlan_pmf_offload_ctx* ctx_of(const wlan_vdev* v) { return v ? v->pmf : nullptr; }

// Reads six little-endian bytes, the last being the most significant: 02 01 00 00 00 00 gives
// 0x102.
uint64_t get48(const uint8_t* p) {
  uint64_t n = 0;
  for (int i = 5; i >= 0; --i) n = n << 8 | p[i];
  return n;
}
// The low bit of the first address byte marks a group address, broadcast included.
bool is_group(const uint8_t* f) { return (f[ADDR1] & 1) != 0; }

void saq_stop(wlan_pmf_offload_ctx* c) {
  // A timer that was never armed may not be prepared yet, so the flag is tested before disarming;
  // calling this twice does no harm.
  if (c->saq_timer.flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(&c->saq_timer);
}

// A request with the next id, the timer armed for the retry interval.
void saq_send_next(wlan_pmf_offload_ctx* c, wlan_vdev* v, wlan_peer* bss) {
  _wlan_pmf_offload_send_sa_query(v, bss, c->saq_next_id, SAQ_REQUEST);
  // The interval is widened to 64 bits before the conversion to microseconds. The timer is armed
  // even if no frame could be sent, so a lost request just costs one attempt.
  cmnos_timer_arm(&c->saq_timer, (uint64_t)c->saq_retry_ms * 1000, 0);
  c->saq_next_id = (uint16_t)(c->saq_next_id + 1);
}

void saq_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_pmf_offload_ctx*>(arg);
  // Each expiry ends here or arms the timer again through saq_send_next, so a run never has two
  // timers pending.
  saq_stop(c);
  wlan_vdev* v = c->vdev;
  auto* bss = v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr;
  // Without a BSS peer there is nobody to ask and no connection to end, so the run is abandoned
  // instead of being counted as failed.
  if (!bss) {
    c->saq_state = WLAN_PMF_SAQ_IDLE;
    return;
  }
  // A run that has already ended must neither send again nor end the connection if an expiry still
  // arrives.
  if (c->saq_state != WLAN_PMF_SAQ_RUNNING || !c->saq_enabled) return;
  // The count covers repeats, not the first request. With a maximum of 3, the expiries at counts
  // 0, 1 and 2 send again and the fourth gives up, after four requests in all. A maximum of 0
  // fails at the first expiry.
  if (c->saq_attempts >= c->saq_max_attempts) {
    c->saq_state = WLAN_PMF_SAQ_FAILED;
    WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF SA Query failed after %u attempts: subtype 0x%x reason %u acted on",
             c->saq_attempts, c->saq_subtype, c->saq_reason);
    // The frame that started the run was dropped on receipt, so the saved subtype and reason are
    // all that is left to act on.
    wlan_conn_roam_handle_deauth_disassoc(v, 1, c->saq_subtype, c->saq_reason, nullptr, 0);
    return;
  }
  saq_send_next(c, v, bss);
  c->saq_attempts = (uint8_t)(c->saq_attempts + 1);
}

void pmf_vdev_notif(wlan_vdev*, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_pmf_offload_ctx*>(arg);
  if (!c || !ev) return;
  // Clearing igtk_installed turns the receive checks off until a key arrives. It also defeats the
  // same-key test of the install path, so a key installed after this takes the IPN supplied with
  // it.
  if (ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP) {
    saq_stop(c);
    if (c->saq_enabled) c->saq_state = WLAN_PMF_SAQ_IDLE;
    c->igtk_installed = 0;
  } else if (ev->code == WLAN_VDEV_EV_UP) {
    // A new connection starts its packet numbers afresh. Comparing them with the last number of
    // the old connection would drop valid frames as replays.
    c->pn_recorded = 0;
    c->saq_next_id = 1;
    c->saq_state = WLAN_PMF_SAQ_IDLE;
  }
}

// AES-GMAC (NIST SP 800-38D, empty plaintext) of `msg` under the IGTK.
bool gmac(const wlan_pmf_offload_ctx* c, const uint8_t nonce[GMAC_NONCE], const uint8_t* msg, uint32_t len,
          uint8_t tag[AES_BLOCK_SIZE]) {
  // The message is authenticated only, never encrypted. False means that no key schedule could be
  // made, and the tag is then left unwritten.
  aes_key_ctx* k = aes_encrypt_init(c->igtk, c->igtk_len);
  if (!k) return false;
  uint8_t h[AES_BLOCK_SIZE] = {}, s[AES_BLOCK_SIZE] = {}, j0[AES_BLOCK_SIZE] = {}, ek[AES_BLOCK_SIZE];
  // The hash subkey is the encryption of an all-zero block, written over that block in place.
  aes_encrypt(k, h, h);
  ghash(h, msg, len, s);
  uint8_t lens[AES_BLOCK_SIZE] = {};
  const uint64_t bits = (uint64_t)len * 8;
  // The closing GHASH block holds the bit length of the authenticated data, big-endian, in its
  // first half; the second half stays zero because there is no ciphertext. For 46 bytes the length
  // is 368 bits, 0x170, so lens[6] is 0x01 and lens[7] is 0x70.
  for (int i = 0; i < 8; ++i) lens[7 - i] = (uint8_t)(bits >> (8 * i));
  ghash(h, lens, sizeof lens, s);
  memcpy(j0, nonce, GMAC_NONCE);
  // A 12-byte nonce forms the first counter block directly, followed by a 32-bit counter of 1.
  j0[15] = 1;
  aes_encrypt(k, j0, ek);
  aes_encrypt_deinit(k);
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) tag[i] = (uint8_t)(ek[i] ^ s[i]);
  // The subkey and the encrypted counter block are key material, so they are wiped from the stack.
  memset(h, 0, sizeof h);
  memset(ek, 0, sizeof ek);
  return true;
}

// The MMIE length of the context's cipher, 0 for none. BIP-CMAC-256 with
// its 256-bit key carries a 16-byte MIC (AES-256-CMAC); a 128-bit key
// under code 13 keeps the 8-byte MIC.
uint32_t mmie_len_of(const wlan_pmf_offload_ctx* c) {
  switch (c->igtk_cipher) {
    case WLAN_PMF_CIPHER_CMAC_128: return MMIE_LEN_8;
    case WLAN_PMF_CIPHER_CMAC_256: return c->igtk_len == WLAN_PMF_IGTK_MAX ? MMIE_LEN_16 : MMIE_LEN_8;
    case WLAN_PMF_CIPHER_GMAC_128:
    case WLAN_PMF_CIPHER_GMAC_256: return MMIE_LEN_16;
    default: return 0;
  }
}
bool is_gmac(const wlan_pmf_offload_ctx* c) {
  return c->igtk_cipher == WLAN_PMF_CIPHER_GMAC_128 || c->igtk_cipher == WLAN_PMF_CIPHER_GMAC_256;
}
}  // namespace

// Without this call first, vdev initialisation finds no pool and leaves the vdev without a
// context.
void wlan_pmf_offload_init(pool_ctxt* pool) { g_pmf_pool = pool; }

void wlan_pmf_offload_wmi_register(void) { _WMI_RegisterDispatchTable(&wlan_pmf_dispatch_table); }

void _wlan_pmf_offload_vdev_init(wlan_vdev* v) {
  // A vdev that already has a context keeps it, along with its key and counters.
  if (!v || v->pmf) return;
  auto* c = g_pmf_pool ? static_cast<wlan_pmf_offload_ctx*>(_pool_alloc(g_pmf_pool)) : nullptr;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF: no context for vdev %u", v->id);
    return;
  }
  memset(c, 0, sizeof *c);
  c->vdev_id = v->id;
  c->vdev = v;
  // The group frame check refuses frames while the index has this value, so the zero left by the
  // memset must not stand as an index.
  c->igtk_key_idx = WLAN_PMF_KEY_IDX_INVALID;
  c->saq_next_id = 1;
  cmnos_timer_setfn(&c->saq_timer, saq_timeout, c);
  v->pmf = c;
  // The context is the handler's argument and must stay allocated until deinit unregisters it.
  wlan_vdev_register_notif_handler(v, pmf_vdev_notif, c);
}

void _wlan_pmf_offload_vdev_deinit(wlan_vdev* v) {
  wlan_pmf_offload_ctx* c = ctx_of(v);
  if (!c) return;
  // The notification handler and the timer both hold a pointer to the context, so they are
  // detached before the memory goes back to the pool.
  wlan_vdev_unregister_notif_handler(v, pmf_vdev_notif, c);
  saq_stop(c);
  if (c->saq_timer.flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_done(&c->saq_timer);
  // The key is wiped here because the pool block will be handed out again.
  memset(c->igtk, 0, sizeof c->igtk);
  // Cleared before the free, so that lookups through the vdev stop finding the context.
  v->pmf = nullptr;
  _pool_free(g_pmf_pool, c);
}

// Words of 0x35001: vdev id, retry interval, maximum attempts.
enum : uint32_t { SAQ_W_VDEV = 1, SAQ_W_RETRY = 2, SAQ_W_MAX = 3 };

void _wlan_pmf_offload_wmi_cmd_hdlr(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, SAQ_W_VDEV), retry = wmitlv_word(e, SAQ_W_RETRY), max = wmitlv_word(e, SAQ_W_MAX);
  wlan_pmf_offload_ctx* c = ctx_of(vdev_by_id(vdev_id));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF SA Query config: vdev %u has no PMF context", vdev_id);
    return;
  }
  // The record keeps 16-bit intervals and 8-bit counts: larger values are clamped.
  c->saq_retry_ms = (uint16_t)(retry > 0xffff ? 0xffff : retry);
  // A maximum of 300 is stored as 255, where a plain cast would give 44. New values reach a run in
  // progress at its next expiry.
  c->saq_max_attempts = (uint8_t)(max > 0xff ? 0xff : max);
  c->saq_enabled = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF SA Query enabled: vdev %u retry %u ms max %u", vdev_id, c->saq_retry_ms,
           c->saq_max_attempts);
}

void _wlan_pmf_offload_update_igtk_key(uint32_t vdev_id, uint32_t key_index, uint32_t key_len, const uint8_t* ipn,
                                       const uint8_t* key) {
  wlan_pmf_offload_ctx* c = ctx_of(vdev_by_id(vdev_id));
  // The caller has to make sure that the vdev has a context; the cipher path below tests this and
  // returns -1 instead.
  if (!c) cmnos_assert("wlan_pmf_offload", __func__, __LINE__);
  // The length is tested before any copy, since the key buffer holds 32 bytes. A refused key
  // leaves the installed one as it was.
  if (key_len > WLAN_PMF_IGTK_MAX || !key) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF IGTK of %u bytes refused (vdev %u)", key_len, vdev_id);
    return;
  }
  // Installing the same key again must not move the IPN back, or group frames already accepted
  // would pass the replay test a second time.
  if (c->igtk_installed && c->igtk_len == key_len && memcmp(c->igtk, key, key_len) == 0) {
    WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF same IGTK on vdev %u: the IPN continues", vdev_id);
    return;
  }
  c->igtk_key_idx = (uint8_t)key_index;
  c->igtk_len = (uint8_t)key_len;
  if (ipn) memcpy(c->ipn, ipn, WLAN_PMF_IPN_BYTES);
  else memset(c->ipn, 0, WLAN_PMF_IPN_BYTES);
  // The whole buffer is cleared first, so a 16-byte key leaves no tail of an earlier 32-byte one.
  memset(c->igtk, 0, sizeof c->igtk);
  memcpy(c->igtk, key, key_len);
  c->igtk_set = 1;
  c->igtk_installed = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF IGTK installed: vdev %u index %u length %u", vdev_id, key_index, key_len);
}

int _wlan_pmf_offload_update_key_cipher(wlan_vdev* v, uint32_t cipher, uint32_t key_flags, uint32_t key_index,
                                        const uint8_t* key, uint32_t key_len, uint64_t rsc) {
  const bool bip = cipher == WLAN_PMF_CIPHER_CMAC_128 || cipher == WLAN_PMF_CIPHER_GMAC_128 ||
                   cipher == WLAN_PMF_CIPHER_CMAC_256 || cipher == WLAN_PMF_CIPHER_GMAC_256;
  // Bit 0 of the flags marks a group key. The result 1 leaves pairwise keys, other ciphers and
  // other vdev types to the caller's normal path.
  if (!v || v->type != WLAN_VDEV_TYPE_STA || !(key_flags & 1u) || !bip) return 1;
  wlan_pmf_offload_ctx* c = ctx_of(v);
  if (!c) return -1;
  c->igtk_cipher = cipher;
  uint8_t ipn[WLAN_PMF_IPN_BYTES];
  // The counter is stored low byte first, the order of the IPN in an MMIE: 0x0102 becomes 02 01 00
  // 00 00 00.
  for (uint32_t i = 0; i < WLAN_PMF_IPN_BYTES; ++i) ipn[i] = (uint8_t)(rsc >> (8 * i));
  _wlan_pmf_offload_update_igtk_key(v->id, key_index, key_len, ipn, key);
  return 0;
}

void _wlan_pmf_offload_send_sa_query(wlan_vdev* v, wlan_peer* peer, uint16_t txn_id, uint32_t action) {
  // Nothing is sent unless the vdev is up and a peer is given; callers are not told.
  if (!v || !peer || !(v->state_flags & WLAN_VDEV_ST_UP)) return;
  wlan_buf_desc* b = wlan_frmgen_get_action_sa_query(v, peer, txn_id, action);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF SA Query %u id %u: no frame", action, txn_id);
    return;
  }
  // The device's send frees a frame it refuses; without it the frame is still ours.
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  const int rc = wlan_conn_local_send(v, peer, SAQ_QUEUE, b, RATE_DEFAULT, nullptr);
  if (rc != 0 && !sender) wlan_buf_recycle_buffers(b);
  WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF SA Query %u id %u sent: %d", action, txn_id, rc);
}

uint32_t _wlan_pmf_offload_mmie_mic_check(wlan_pmf_offload_ctx* c, const uint8_t* f, uint32_t len,
                                          uint32_t* status) {
  // The cheap tests of length, element and IPN come before the MIC is computed. Only a MIC
  // mismatch writes status; the other refusals leave the caller's value alone.
  const uint32_t ml = mmie_len_of(c);
  if (!ml || len > MIC_FRAME_MAX || len < HDR_LEN + ml) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE: frame of %u bytes refused", len);
    return 0;
  }
  // The MMIE is the last element of the frame, so it is found from the end.
  const uint8_t* mmie = f + len - ml;
  if (mmie[0] != MMIE_ID || mmie[1] != ml - 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE: element %u length %u refused", mmie[0], mmie[1]);
    return 0;
  }
  const uint64_t ipn = get48(mmie + MMIE_IPN);
  // The IPN must be strictly greater than the last accepted one. After an install with a counter
  // of 0, IPN 0 is refused and IPN 1 goes on to the MIC test.
  if (ipn <= get48(c->ipn)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE replay: IPN 0x%x%08x", (uint32_t)(ipn >> 32), (uint32_t)ipn);
    return 0;
  }
  // The message: masked frame control, addresses 1-3, the body with the MIC zeroed.
  uint8_t msg[GMAC_MSG_MAX];
  // The length given has no FCS any more. The 4 bytes taken off here match the difference between
  // the 24-byte header and the 20 bytes kept of it: a frame of 100 bytes gives 20 + 76 = 96.
  const uint32_t mlen = len - FCS_LEN;
  const uint32_t mic_len = ml - MMIE_MIC;
  if (mlen > (is_gmac(c) ? (uint32_t)GMAC_MSG_MAX : (uint32_t)CMAC_MSG_MAX)) return 0;
  msg[0] = f[0];
  msg[1] = (uint8_t)(f[1] & FC1_MIC_MASK);
  // Duration and sequence control are left out of the message; the three addresses follow each
  // other in the frame and are copied at once.
  memcpy(msg + 2, f + ADDR1, 3 * MAC_LEN);
  memcpy(msg + AAD_LEN, f + HDR_LEN, len - HDR_LEN);
  // The sender computed the MIC with its own field zeroed. For 100 bytes and an 8-byte MIC, that
  // is bytes 88 to 95 of the message.
  memset(msg + AAD_LEN + (len - HDR_LEN) - mic_len, 0, mic_len);
  uint8_t mic[AES_BLOCK_SIZE] = {};
  bool ok;
  if (is_gmac(c)) {
    uint8_t nonce[GMAC_NONCE];
    memcpy(nonce, f + ADDR2, MAC_LEN);
    // The nonce is the transmitter address and then the IPN with its high byte first, the reverse
    // of its order in the element.
    for (uint32_t i = 0; i < WLAN_PMF_IPN_BYTES; ++i) nonce[MAC_LEN + i] = mmie[MMIE_IPN + 5 - i];
    ok = gmac(c, nonce, msg, mlen, mic);
  } else if (mic_len == AES_BLOCK_SIZE) {
    const uint8_t* parts[1] = {msg};
    ok = omac1_aes_vector(c->igtk, c->igtk_len, 1, parts, &mlen, mic) == 0;
  } else {
    ok = omac1_aes_128(c->igtk, msg, mlen, mic) == 0;
  }
  if (!ok) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE: no key context for the MIC");
    return 0;
  }
  // The 8-byte form is a truncated CMAC, so only the first mic_len of the 16 computed bytes are
  // compared.
  if (memcmp(mic, mmie + MMIE_MIC, mic_len) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE MIC failure: IPN 0x%x%08x", (uint32_t)(ipn >> 32), (uint32_t)ipn);
    if (status) *status = WLAN_PMF_MMIE_MIC_FAIL;
    return 0;
  }
  // Stored only after the MIC matched; otherwise a forged frame with a high IPN would make the
  // genuine ones after it look like replays.
  memcpy(c->ipn, mmie + MMIE_IPN, WLAN_PMF_IPN_BYTES);
  WLAN_MSG(MSG_LEGACY_LOW, "11w PMF MMIE valid: IPN 0x%x%08x", (uint32_t)(ipn >> 32), (uint32_t)ipn);
  return 1;
}

uint32_t _wlan_pmf_offload_rx_bcast_mgmt(wlan_pmf_offload_ctx* c, const uint8_t* f, uint32_t len,
                                         uint32_t* status_out) {
  // Stays in force for every refusal other than a MIC mismatch, which sets its own status.
  uint32_t status = WLAN_PMF_MMIE_INVALID;
  if (c->igtk_key_idx == WLAN_PMF_KEY_IDX_INVALID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF Invalid key idx 0xFF");
  } else if (const uint32_t ml = mmie_len_of(c); ml && len >= HDR_LEN + ml) {
    // The length test just made guarantees that the element's fields lie inside the frame body.
    const uint32_t key_id = wlan_get_le16(f + len - ml + MMIE_KEY_ID);
    if (key_id != IGTK_IDX_LO && key_id != IGTK_IDX_HI) {
      WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE key id %u refused", key_id);
    } else if (_wlan_pmf_offload_mmie_mic_check(c, f, len, &status)) {
      status = WLAN_PMF_MMIE_VALID;
    }
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF MMIE: cipher %u, frame of %u bytes refused", c->igtk_cipher, len);
  }
  WLAN_PRINTF(MSG_LEGACY_MED,
              "EVENT_WLAN_FW_MMIE_MIC_VALIDATION type = 0x%x sub_type = 0x%x bip_protocol = 0x%x  wh->i_addr2 = "
              "%08x%04x  wh->i_addr1 = %08x%04x mic_validate_status = %d",
              (f[0] >> 2) & 3u, f[0] >> 4, c->igtk_cipher, wlan_get_be32(f + ADDR2), wlan_get_be16(f + ADDR2 + 4),
              wlan_get_be32(f + ADDR1), wlan_get_be16(f + ADDR1 + 4), (int)status);
  if (status_out) *status_out = status;
  return status == WLAN_PMF_MMIE_VALID ? 1 : 0;
}

uint32_t _wlan_pmf_offload_rx_mgmt_handler(wal_peer* wp, const uint8_t* f, uint32_t rx_len, uint32_t rx_status) {
  if (!wp || !wp->vdev || !f) return WLAN_PMF_RX_PASS;
  wlan_vdev* v = vdev_by_id(wp->vdev->vdev_id);
  wlan_pmf_offload_ctx* c = ctx_of(v);
  // The checks apply only to a station with a channel and an installed group key; until then
  // frames pass unexamined.
  if (!c || v->type != WLAN_VDEV_TYPE_STA || !v->chan || !c->igtk_installed) return WLAN_PMF_RX_PASS;
  // A frame too short for its header cannot be told to come from the BSSID.
  if (rx_len < HDR_LEN + FCS_LEN) return WLAN_PMF_RX_PASS;
  const uint32_t len = rx_len - FCS_LEN;
  // Only frames whose transmitter address is the BSSID are judged here.
  if (memcmp(f + ADDR2, v->chan->bssid, MAC_LEN) != 0) return WLAN_PMF_RX_PASS;
  const bool prot = (f[1] & FC1_PROTECTED) != 0;
  if (is_group(f)) {
    if (_wlan_pmf_offload_rx_bcast_mgmt(c, f, len, nullptr)) return WLAN_PMF_RX_PASS;
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF group frame 0x%x dropped", f[0]);
    return WLAN_PMF_RX_DROP;
  }
  if (prot) {
    if (rx_status & WLAN_PMF_RX_ST_DECRYPT_ERR) {
      WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF frame 0x%x: decryption failed, dropped", f[0]);
      return WLAN_PMF_RX_DROP;
    }
    if (len < HDR_LEN + SEC_HDR_PN_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF protected frame of %u bytes dropped", len);
      return WLAN_PMF_RX_DROP;
    }
    const uint8_t* s = f + HDR_LEN;
    // The packet number is split around a reserved byte and the key id byte, so s[2] and s[3] are
    // skipped. The bytes 05 00 00 20 01 00 00 00 give 0x10005.
    const uint64_t pn = (uint64_t)s[0] | (uint64_t)s[1] << 8 | (uint64_t)s[4] << 16 | (uint64_t)s[5] << 24 |
                        (uint64_t)s[6] << 32 | (uint64_t)s[7] << 40;
    // The flag lets the first protected frame of a connection in with any number; after that each
    // must be higher than the last.
    if (c->pn_recorded && pn <= c->last_pn) {
      ++c->replay_count;
      WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF replay: PN 0x%x%08x dropped (%u)", (uint32_t)(pn >> 32), (uint32_t)pn,
               c->replay_count);
      return WLAN_PMF_RX_DROP;
    }
    // Recorded only after the decryption error test, so a frame that failed to decrypt cannot move
    // the counter.
    c->last_pn = pn;
    c->pn_recorded = 1;
  }
  const uint32_t st = f[0] & FC0_SUBTYPE_MASK;
  if (st == FC0_DEAUTH || st == FC0_DISASSOC) {
    // A protected one has passed the decryption and replay tests, so it goes on to the normal
    // handling and may end the connection.
    if (prot) return WLAN_PMF_RX_PASS;
    const uint32_t reason = len >= HDR_LEN + 2 ? wlan_get_le16(f + HDR_LEN) : 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF unprotected frame 0x%x reason %u dropped", st, reason);
    auto* bss = static_cast<wlan_peer*>(v->bss_peer);
    // Reasons 6 and 7 say that the access point does not regard the station as authenticated or
    // associated, which may be true after it restarted, so the link is tested. A run already under
    // way is not restarted.
    if ((reason == REASON_CLASS2 || reason == REASON_CLASS3) && c->saq_enabled &&
        c->saq_state != WLAN_PMF_SAQ_RUNNING) {
      c->saq_subtype = (uint8_t)st;
      c->saq_reason = (uint8_t)reason;
      // Saved before sending, since sending advances the next id: with 5 as next id the run begins
      // at 5 and the next request carries 6.
      c->saq_first_id = c->saq_next_id;
      saq_send_next(c, v, bss);
      c->saq_state = WLAN_PMF_SAQ_RUNNING;
      c->saq_attempts = 0;
    }
    return WLAN_PMF_RX_DROP;
  }
  if (st != FC0_ACTION) return WLAN_PMF_RX_PASS;
  uint32_t off = HDR_LEN;
  // The security header is still in the frame, so the category byte lies behind it: at offset 32
  // for a header of 8 bytes.
  if (prot) off += wp->key ? wal_key_get_sec_hdr_len(wp->key) : SEC_HDR_PN_BYTES;
  if (off >= len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF action frame of %u bytes dropped", len);
    return WLAN_PMF_RX_DROP;
  }
  const uint32_t cat = f[off];
  if (!prot) {
    // The bound of 32 keeps the shift defined. Category 8 has its bit set and is dropped when
    // unprotected; category 4 has not and passes.
    if ((cat < 32 && ((kRobustCategories >> cat) & 1)) || cat == CAT_ROBUST_EXTRA) {
      WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF unprotected robust action category %u dropped", cat);
      return WLAN_PMF_RX_DROP;
    }
    return WLAN_PMF_RX_PASS;
  }
  if (cat != CAT_SA_QUERY) return WLAN_PMF_RX_PASS;
  // Category, action and a two-byte id must all be present.
  if (off + 4 > len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "11w PMF SA Query of %u bytes dropped", len - off);
    return WLAN_PMF_RX_DROP;
  }
  const uint32_t action = f[off + 1];
  const uint16_t id = wlan_get_le16(f + off + 2);
  WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF SA Query action %u id %u", action, id);
  // The answer repeats the id of the request so that the access point can match it; none is sent
  // while the station is roaming.
  if (action == SAQ_REQUEST) {
    if (!wlan_conn_roam_in_progress(v))
      _wlan_pmf_offload_send_sa_query(v, static_cast<wlan_peer*>(v->bss_peer), id, SAQ_RESPONSE);
  } else if (action == SAQ_RESPONSE) {
    if (c->saq_state == WLAN_PMF_SAQ_RUNNING && id >= c->saq_first_id && id <= c->saq_next_id) {
      // Stopping the timer keeps the withheld deauthentication or disassociation from being acted
      // on.
      saq_stop(c);
      c->saq_state = WLAN_PMF_SAQ_IDLE;
      WLAN_MSG(MSG_LEGACY_HIGH, "11w PMF SA Query done: response id %u", id);
    }
  }
  // SA Query frames are used up here, so dropping them is the normal outcome and no sign of an
  // error.
  return WLAN_PMF_RX_DROP;
}
