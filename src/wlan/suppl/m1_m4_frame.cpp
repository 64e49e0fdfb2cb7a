// EAPOL-Key frames of the offloaded supplicant.
//
// The authenticator's message 1 carries the ANonce; message 3 the ANonce
// again, the MIC and (RSN) the encrypted GTK and IGTK KDEs; a group message
// 1 a new GTK. The station answers with message 2 (SNonce, own RSN element),
// message 4 or group message 2, and reports a local MIC failure. Every field
// a peer sent is bounded before it is used: the key data must end inside
// the body the frame declares, and the body inside the frame.
#include "wlan/suppl/m1_m4_frame.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/rc4.h"
#include "wlan/suppl/mywpa_common.h"

// Sorts received EAPOL-Key frames into supplicant events, copies their fields into the session and
// builds the station's answers from that same session. eapol_key_classify has to run first,
// because the handlers of messages 1 and 3 read fixed offsets and rely on the lengths it checked.
// The replay counter stored by those handlers is echoed in the next answer, and keys_in_frame, set
// while message 3 or a group message is taken apart, decides whether the closing reply is marked
// pairwise. The builders leave the MIC field zero, to be filled in once the frame is complete.
CMNOS_ASSERT_FILE("m1_m4_frame");

namespace {
constexpr uint8_t kKdeId = 0xdd;
constexpr uint8_t kKdeOui[3] = {0x00, 0x0f, 0xac};
constexpr uint8_t kKdeGtk = 1, kKdeIgtk = 9;
constexpr uint32_t kMicLenB192 = 24, kMicLen = 16;

inline uint16_t get_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

// The low byte of the key information of every frame the station builds.
uint8_t key_info_low(const suppl_session* s) {
  // Bits 0 to 2 are the descriptor version and 0x08 is the pairwise bit, so 0x0b reads as version
  // 3, pairwise. Suite B gives version 0, which leaves the MIC algorithm to the AKM.
  if (s->akm & (WPA_KEY_MGMT_IEEE8021X_SUITE_B | WPA_KEY_MGMT_IEEE8021X_SUITE_B_192)) return 0x08;
  if (s->akm & (WPA_KEY_MGMT_IEEE8021X_SHA256 | WPA_KEY_MGMT_PSK_SHA256)) return 0x0b;
  return s->pairwise_cipher == WPA_CIPHER_TKIP ? 0x09 : 0x0a;
}
uint16_t key_len_field(const suppl_session* s) {
  if (s->protocol != SUPPL_PROTO_WPA) return 0;
  return s->pairwise_cipher == WPA_CIPHER_TKIP ? 32 : s->pairwise_cipher == WPA_CIPHER_CCMP ? 16 : 0;
}
// Descriptor type, key length and replay counter; everything else zero.
void put_header(const suppl_session* s, uint8_t* f, uint32_t body, uint16_t info, uint16_t key_len) {
  // Clearing first zeroes the nonce, IV, MIC and key data length, so a builder fills in just what
  // its message carries. The buffer must hold 4 + body bytes.
  memset(f, 0, EAPOL_HDR_LEN + body);
  f[EAPOL_OFF_VERSION] = 1;
  f[EAPOL_OFF_TYPE] = EAPOL_TYPE_KEY;
  put_be16(f + EAPOL_OFF_BODY_LEN, (uint16_t)body);
  f[EAPOL_OFF_DESC] = s->protocol == SUPPL_PROTO_WPA ? EAPOL_DESC_WPA : EAPOL_DESC_RSN;
  put_be16(f + EAPOL_OFF_KEY_INFO, info);
  put_be16(f + EAPOL_OFF_KEY_LEN, key_len);
  memcpy(f + EAPOL_OFF_REPLAY, s->replay_counter, 8);
}
}  // namespace

// Must leave its buffer intact: eapol_key_data_decrypt calls it on the plaintext before parsing
// it, and eapol_key_m1_process on the ANonce that message 3 is compared with.
void suppl_key_wipe(void*, uint32_t) {
  // Nothing is scrubbed here: the callers pass the session's own PMK, PTK
  // and nonces, which later messages of the running handshake still need;
  // transient copies are cleared where they are made.
}

uint32_t eapol_key_mic_len(uint32_t akm) { return akm & WPA_KEY_MGMT_IEEE8021X_SUITE_B_192 ? kMicLenB192 : kMicLen; }

// Malformed lengths and versions give SUPPL_EV_DISCONNECT; a well-formed frame whose flags match
// no expected message gives SUPPL_EV_INVALID.
uint32_t eapol_key_classify(const uint8_t* f, uint32_t len, uint32_t protocol, uint32_t akm) {
  if (!f || len < EAPOL_HDR_LEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAPOL frame of %u bytes dropped", len);
    return SUPPL_EV_DISCONNECT;
  }
  if (f[EAPOL_OFF_TYPE] != EAPOL_TYPE_KEY) return SUPPL_EV_INVALID;
  const uint32_t body = get_be16(f + EAPOL_OFF_BODY_LEN);
  // A 16-byte MIC puts the key data length at 81 + 16 = 97, so a body of 95 just covers it (4 + 95
  // = 99). A 24-byte MIC moves it to 105 and needs a body of 103.
  const uint32_t mic_len = eapol_key_mic_len(akm);
  // The body must hold the descriptor up to its key data length field
  // (a 24-byte MIC needs 8 bytes more than the smallest body) and lie inside the frame.
  if (body < EAPOL_MIN_BODY || body > len - EAPOL_HDR_LEN ||
      EAPOL_HDR_LEN + body < eapol_key_data_len_off(mic_len) + 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAPOL-Key body %u in %u bytes", body, len);
    return SUPPL_EV_DISCONNECT;
  }
  const uint16_t info = get_be16(f + EAPOL_OFF_KEY_INFO);
  // Both low version bits must be set, so versions 1 and 2 are refused here and 3 passes.
  if ((akm & (WPA_KEY_MGMT_IEEE8021X_SHA256 | WPA_KEY_MGMT_PSK_SHA256)) && (info & 3) < 3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: EAPOL-Key version %u for a SHA-256 AKM", info & 7);
    return SUPPL_EV_DISCONNECT;
  }
  const uint32_t kd_len = get_be16(f + eapol_key_data_len_off(mic_len));
  const bool ack = info & WPA_KEY_INFO_ACK, mic = info & WPA_KEY_INFO_MIC, secure = info & WPA_KEY_INFO_SECURE;
  const bool wpa = protocol == SUPPL_PROTO_WPA;
  uint32_t ev;
  if (ack && mic) {
    // WPA may send message 3 without the Secure bit, RSN may not; a group message needs it in both
    // protocols.
    if (wpa || secure)
      ev = info & WPA_KEY_INFO_PAIRWISE ? SUPPL_EV_M3 : secure ? SUPPL_EV_GTK_M1 : SUPPL_EV_INVALID;
    else
      ev = SUPPL_EV_INVALID;
  } else if (mic) {
    // Messages 2 and 4 both have MIC without Ack, so the presence of key data tells them apart.
    ev = kd_len ? SUPPL_EV_M2 : (wpa || secure) ? SUPPL_EV_M4 : SUPPL_EV_INVALID;
  } else if (ack) {
    ev = SUPPL_EV_M1;
  } else {
    ev = SUPPL_EV_INVALID;
  }
  WLAN_MSG(MSG_LEGACY_MED, "suppl: EAPOL-Key len %u proto %u info 0x%x kd %u", len, protocol, info, kd_len);
  WLAN_MSG(MSG_LEGACY_MED, "suppl: EAPOL-Key classified as %u", ev);
  return ev;
}

void eapol_key_m1_process(suppl_event* ev) {
  suppl_session* s = ev->session;
  memcpy(s->anonce, ev->frame + EAPOL_OFF_NONCE, SUPPL_NONCE_LEN);
  memcpy(s->replay_counter, ev->frame + EAPOL_OFF_REPLAY, 8);
  suppl_key_wipe(s->anonce, SUPPL_NONCE_LEN);
  suppl_key_wipe(s->replay_counter, 8);
}

// Returns 1 when the frame may be processed further and 0 when it must be dropped. The KEK has to
// be in place already, since key data is decrypted here.
uint32_t eapol_key_m3_process(suppl_event* ev, uint8_t* mic, uint32_t mic_len) {
  suppl_session* s = ev->session;
  const uint8_t* f = ev->frame;
  const uint16_t info = get_be16(f + EAPOL_OFF_KEY_INFO);
  memcpy(s->replay_counter, f + EAPOL_OFF_REPLAY, 8);
  if (info & WPA_KEY_INFO_PAIRWISE) {
    // Assigned, not or-ed, so flags of an earlier frame are gone before the decryption adds the
    // GTK and IGTK bits.
    s->keys_in_frame = SUPPL_KEY_PTK;
    if (memcmp(f + EAPOL_OFF_NONCE, s->anonce, SUPPL_NONCE_LEN) != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: message 3 with another ANonce");
      return 0;
    }
  } else {
    s->keys_in_frame = SUPPL_KEY_GTK;
  }
  // The caller needs its own copy, because eapol_key_mic_check zeroes this field in the frame.
  memcpy(mic, f + EAPOL_OFF_MIC, mic_len);
  // A WPA message 3 without Secure brings no group key, so there is nothing to decrypt.
  if (!(info & WPA_KEY_INFO_SECURE)) return 1;
  if (s->protocol == SUPPL_PROTO_RSN && !(info & WPA_KEY_INFO_ENC_KEY_DATA)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: secure RSN key frame without encrypted key data, info 0x%x", info);
    return 0;
  }
  // With a 16-byte MIC the key data starts at 81 + 16 + 2 = 99.
  const uint32_t kd_off = eapol_key_data_len_off(mic_len) + 2;
  const uint32_t kd_len = f[kd_off - 1];  // the low byte of the field
  // The key data must end inside the body the frame declares (the
  // classification has bounded the body by the frame).
  const uint32_t end = EAPOL_HDR_LEN + get_be16(f + EAPOL_OFF_BODY_LEN);
  if (kd_off + kd_len > end || kd_off + kd_len > ev->frame_len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: key data of %u bytes past the body of %u", kd_len, end);
    return 0;
  }
  if (!eapol_key_data_decrypt(ev, f + EAPOL_OFF_IV, f + kd_off, kd_len)) return 0;
  if (s->protocol == SUPPL_PROTO_WPA) {
    s->keys_in_frame |= SUPPL_KEY_GTK;
    // Has to follow the decryption, which sets the index to 1 for WPA; the real one is in bits 4
    // and 5, so 0x20 gives 2.
    s->gtk_key_id = (uint8_t)((info & WPA_KEY_INFO_IDX_MASK) >> WPA_KEY_INFO_IDX_SHIFT);
  }
  return 1;
}

uint32_t eapol_key_data_decrypt(suppl_event* ev, const uint8_t* key_iv, const uint8_t* key_data, uint32_t len) {
  suppl_session* s = ev->session;
  // Bounds both the copy and the unwrap, as plain holds exactly this many bytes.
  if (len > EAPOL_KEY_DATA_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl: key data of %u bytes refused", len);
    return 0;
  }
  uint8_t plain[EAPOL_KEY_DATA_MAX];
  uint32_t n;
  switch (s->pairwise_cipher) {
    case WPA_CIPHER_TKIP: {
      // The RC4 key is the 16-byte IV followed by the KEK. Decrypting a copy leaves the frame as
      // received, which the MIC is computed over.
      uint8_t key[32];
      memcpy(key, key_iv, 16);
      memcpy(key + 16, s->kek, 16);
      memcpy(plain, key_data, len);
      rc4_skip(key, sizeof key, plain, len);
      memset(key, 0, sizeof key);
      n = len;
      break;
    }
    case WPA_CIPHER_CCMP:
    case WPA_CIPHER_GCMP_256:
    case WPA_CIPHER_GCMP:
    case WPA_CIPHER_CCMP_256:
      // Key wrap works on 8-byte blocks and adds one for integrity, so 56 bytes in yield 48 bytes,
      // or 6 blocks, out.
      if (len < 16 || len % 8) {
        WLAN_MSG(MSG_LEGACY_ERROR, "suppl: wrapped key data of %u bytes refused", len);
        return 0;
      }
      n = len - 8;
      if (aes_unwrap(s->kek, s->kek_len, n / 8, key_data, plain) != 0) {
        WLAN_MSG(MSG_LEGACY_ERROR, "suppl: key data unwrap failed");
        memset(plain, 0, sizeof plain);
        return 0;
      }
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: no key data cipher for pairwise 0x%x", s->pairwise_cipher);
      return 0;
  }
  suppl_key_wipe(plain, n);
  const uint32_t gtk_len = wpa_cipher_key_len(s->group_cipher);
  uint32_t ok = 1;
  if (s->protocol == SUPPL_PROTO_WPA) {
    if (n < gtk_len || gtk_len > sizeof s->gtk) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: WPA group key of %u bytes refused", n);
      ok = 0;
    } else {
      memcpy(s->gtk, plain, gtk_len);
      s->gtk_key_id = 1;
    }
    memset(plain, 0, sizeof plain);
    return ok;
  }
  const uint8_t* gtk = nullptr;
  const uint8_t* igtk = nullptr;
  uint32_t gtk_room = 0, igtk_room = 0;
  // The loop condition keeps each element inside the plaintext. Padding of 0xdd and zeros reads as
  // empty elements and is skipped two bytes at a time. If a KDE type occurs twice, the last one
  // counts.
  for (uint32_t at = 0; at + 2 <= n && at + 2 + plain[at + 1] <= n; at += 2 + plain[at + 1]) {
    const uint8_t* e = plain + at;
    const uint32_t elen = e[1];
    if (e[0] != kKdeId || elen < 4 || memcmp(e + 2, kKdeOui, 3) != 0) continue;
    if (e[5] == kKdeGtk && elen > 20) {
      gtk = e;
      // OUI, type, key id and a reserved byte take 6 of the length, so a 16-byte GTK comes with
      // length 22 and starts at offset 8.
      gtk_room = elen - 6;
    } else if (e[5] == kKdeIgtk && elen > 15) {
      igtk = e;
      igtk_room = elen - 12;
    }
  }
  // A missing GTK KDE is no error: the result stays 1 and keys_in_frame lacks SUPPL_KEY_GTK.
  if (gtk) {
    if (gtk_len > gtk_room || gtk_len > sizeof s->gtk) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: GTK KDE holds %u bytes, cipher needs %u", gtk_room, gtk_len);
      ok = 0;
    } else {
      s->gtk_key_id = gtk[6] & 3;
      memcpy(s->gtk, gtk + 8, gtk_len);
      s->keys_in_frame |= SUPPL_KEY_GTK;
    }
  }
  if (ok && igtk) {
    const uint16_t id = (uint16_t)(igtk[6] | igtk[7] << 8);
    const uint32_t igtk_len = wpa_cipher_key_len(s->group_mgmt_cipher);
    WLAN_MSG(MSG_LEGACY_MED, "suppl: IGTK KDE id %u len %u", id, igtk_len);
    // 1024 and 1280 are 4 and 5 with their two bytes swapped.
    if (id != 4 && id != 5 && id != 1024 && id != 1280) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: IGTK key identifier %u refused", id);
      ok = 0;
    } else if (igtk_len > igtk_room || igtk_len > sizeof s->igtk) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl: IGTK KDE holds %u bytes, cipher needs %u", igtk_room, igtk_len);
      ok = 0;
    } else {
      s->igtk_key_id = id;
      memcpy(s->igtk, igtk + 14, igtk_len);
      // The array is indexed by id - 4, so the swapped identifiers must not reach it.
      if (id == 4 || id == 5) memcpy(s->igtk_pn[id - 4], igtk + 8, 6);
      s->keys_in_frame |= SUPPL_KEY_IGTK;
    }
  }
  memset(plain, 0, sizeof plain);
  return ok;
}

uint32_t eapol_key_mic_check(uint32_t ver, uint8_t* frame, uint32_t len, const uint8_t* rx_mic, const uint8_t* kck,
                             uint32_t mic_len, uint32_t akm) {
  uint8_t mic[24];
  // The MIC is defined over the frame with this field zero. The frame is changed in place, so
  // rx_mic must not point into it.
  memset(frame + EAPOL_OFF_MIC, 0, mic_len);
  if (wpa_eapol_key_mic(kck, ver, frame, len, mic, akm) != 0) return 0;
  const uint32_t same = memcmp(mic, rx_mic, mic_len) == 0;
  suppl_key_wipe(frame, len);
  suppl_key_wipe(mic, mic_len);
  memset(mic, 0, sizeof mic);
  return same;
}

void eapol_key_m2_build(suppl_event* ev, uint8_t* f, uint32_t* len, uint32_t mic_len) {
  suppl_session* s = ev->session;
  // An own element of length 0 means none, and message 2 then goes out without key data. A 22-byte
  // element after a 16-byte MIC gives a body of 99 + 22 - 4 = 117.
  const uint32_t ie_len = s->own_ie[1] ? 2u + s->own_ie[1] : 0;
  const uint32_t kd_off = eapol_key_data_len_off(mic_len) + 2;
  const uint32_t body = kd_off + ie_len - EAPOL_HDR_LEN;
  put_header(s, f, body, (uint16_t)(WPA_KEY_INFO_MIC | key_info_low(s)), key_len_field(s));
  memcpy(f + EAPOL_OFF_NONCE, s->snonce, SUPPL_NONCE_LEN);
  put_be16(f + kd_off - 2, (uint16_t)ie_len);
  memcpy(f + kd_off, s->own_ie, ie_len);
  *len = EAPOL_HDR_LEN + body;
  suppl_key_wipe(s->own_ie, ie_len);
  suppl_key_wipe(s->snonce, SUPPL_NONCE_LEN);
  suppl_key_wipe(f, *len);
}

// Builds message 4, group message 2 and the MIC failure report, none of which has key data. The
// frame pointer may be null, as for a failure found locally.
void eapol_key_reply_build(suppl_event* ev, uint8_t* f, uint32_t* len) {
  suppl_session* s = ev->session;
  const uint32_t mic_len = eapol_key_mic_len(s->akm);
  const uint32_t body = EAPOL_MIN_BODY + mic_len - kMicLen;
  const bool had_secure = ev->frame && (get_be16(ev->frame + EAPOL_OFF_KEY_INFO) & WPA_KEY_INFO_SECURE);
  uint8_t low = key_info_low(s), high;
  uint16_t key_len = key_len_field(s);
  if (ev->event == SUPPL_EV_MIC_FAILURE) {
    // 0x0f sets MIC, Secure, Error and Request in the high byte; 0x0d is the same without Secure.
    high = (had_secure || !ev->frame) ? 0x0f : 0x0d;
    low = s->pairwise_cipher == WPA_CIPHER_TKIP ? 0x09 : 0x01;
    key_len = 0;
  } else {
    high = had_secure ? 0x03 : 0x01;
    // Without a pairwise key in the frame this answers a group message, so 0x0a becomes 0x02.
    if (!(s->keys_in_frame & SUPPL_KEY_PTK)) low &= (uint8_t)~WPA_KEY_INFO_PAIRWISE;
  }
  put_header(s, f, body, (uint16_t)(high << 8 | low), key_len);
  *len = EAPOL_HDR_LEN + body;
}

void eapol_key_derive_ptk(const uint8_t* pmk, uint32_t pmk_len, const uint8_t* anonce, const uint8_t* snonce,
                          const uint8_t* own, const uint8_t* peer, uint8_t* ptk, uint32_t akm, uint32_t cipher) {
  // The order of the address and nonce pairs does not matter, as wpa_pmk_to_ptk sorts each pair.
  wpa_pmk_to_ptk(pmk, pmk_len, own, peer, anonce, snonce, ptk, akm, cipher);
}
