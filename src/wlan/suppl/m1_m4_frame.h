// EAPOL-Key frames of the supplicant: classification, messages 1 and 3 and
// group message 1 taken apart, key data decrypted, messages 2 and 4, group
// message 2 and the MIC failure report built.
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

// Frame layout (offsets from the EAPOL header; multi-byte fields big-endian).
enum : uint32_t {
  EAPOL_HDR_LEN = 4,
  EAPOL_OFF_VERSION = 0,
  EAPOL_OFF_TYPE = 1,
  EAPOL_OFF_BODY_LEN = 2,
  EAPOL_OFF_DESC = 4,
  EAPOL_OFF_KEY_INFO = 5,
  EAPOL_OFF_KEY_LEN = 7,
  EAPOL_OFF_REPLAY = 9,
  EAPOL_OFF_NONCE = 17,
  EAPOL_OFF_IV = 49,
  EAPOL_OFF_RSC = 65,
  EAPOL_OFF_MIC = 81,
  EAPOL_MIN_BODY = 95,  // the key descriptor with a 16-byte MIC and no key data
  EAPOL_TYPE_KEY = 3,
  EAPOL_DESC_RSN = 2,
  EAPOL_DESC_WPA = 254,
  EAPOL_KEY_DATA_MAX = 200,
};
// Key information bits.
enum : uint16_t {
  WPA_KEY_INFO_VER_MASK = 0x7,
  WPA_KEY_INFO_PAIRWISE = 0x8,
  WPA_KEY_INFO_IDX_MASK = 0x30,
  WPA_KEY_INFO_IDX_SHIFT = 4,
  WPA_KEY_INFO_INSTALL = 0x40,
  WPA_KEY_INFO_ACK = 0x80,
  WPA_KEY_INFO_MIC = 0x100,
  WPA_KEY_INFO_SECURE = 0x200,
  WPA_KEY_INFO_ERROR = 0x400,
  WPA_KEY_INFO_REQUEST = 0x800,
  WPA_KEY_INFO_ENC_KEY_DATA = 0x1000,
};
// MIC bytes of the AKM (24 for Suite B 192, else 16).
uint32_t eapol_key_mic_len(uint32_t akm);
// Offset of the key data length field for the AKM's MIC length.
inline uint32_t eapol_key_data_len_off(uint32_t mic_len) { return EAPOL_OFF_MIC + mic_len; }

uint32_t eapol_key_classify(const uint8_t* frame, uint32_t len, uint32_t protocol, uint32_t akm);
void eapol_key_m1_process(suppl_event* ev);
uint32_t eapol_key_m3_process(suppl_event* ev, uint8_t* mic, uint32_t mic_len);
uint32_t eapol_key_mic_check(uint32_t ver, uint8_t* frame, uint32_t len, const uint8_t* rx_mic, const uint8_t* kck,
                             uint32_t mic_len, uint32_t akm);
void eapol_key_m2_build(suppl_event* ev, uint8_t* frame, uint32_t* len, uint32_t mic_len);
void eapol_key_reply_build(suppl_event* ev, uint8_t* frame, uint32_t* len);
void eapol_key_derive_ptk(const uint8_t* pmk, uint32_t pmk_len, const uint8_t* anonce, const uint8_t* snonce,
                          const uint8_t* own, const uint8_t* peer, uint8_t* ptk, uint32_t akm, uint32_t cipher);
uint32_t eapol_key_data_decrypt(suppl_event* ev, const uint8_t* key_iv, const uint8_t* key_data, uint32_t len);
// Frame-ops slot 6: called after each use of key material.
void suppl_key_wipe(void* buf, uint32_t len);
