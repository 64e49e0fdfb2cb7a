// EAPOL-Key frames of the 802.11 RSN key handshakes (802.1X-2004 EAPOL
// header, 802.11 key descriptor type 2) and WAI frames, as the host's
// supplicant or authenticator and a scripted peer send them.
//
// EAPOL-Key body: version, packet type 3, body length (big-endian), then the
// key descriptor: type, key information (big-endian), key length, replay
// counter (8), key nonce (32), key IV (16), key RSC (8), reserved (8), MIC
// (16), key data length, key data.
#pragma once
#include <cstdint>
#include <vector>

namespace ieee80211 {

enum : uint16_t {
  kEtherEapol = 0x888e,
  kEtherWai = 0x88b4,
  // Key information bits.
  kKeyInfoVersionAesHmac = 2,
  kKeyInfoPairwise = 1u << 3,
  kKeyInfoInstall = 1u << 6,
  kKeyInfoAck = 1u << 7,
  kKeyInfoMic = 1u << 8,
  kKeyInfoSecure = 1u << 9,
  kKeyInfoEncData = 1u << 12,
};
enum : uint8_t { kEapolVersion = 2, kEapolTypeEapPacket = 0, kEapolTypeStart = 1, kEapolTypeKey = 3, kKeyDescRsn = 2 };

// The key handshake messages: pairwise 1-4 and group 1-2.
enum class KeyMsg { kM1, kM2, kM3, kM4, kG1, kG2 };

inline uint16_t key_info_of(KeyMsg m) {
  const uint16_t v = kKeyInfoVersionAesHmac;
  switch (m) {
    case KeyMsg::kM1: return v | kKeyInfoPairwise | kKeyInfoAck;
    case KeyMsg::kM2: return v | kKeyInfoPairwise | kKeyInfoMic;
    case KeyMsg::kM3:
      return v | kKeyInfoPairwise | kKeyInfoInstall | kKeyInfoAck | kKeyInfoMic | kKeyInfoSecure | kKeyInfoEncData;
    case KeyMsg::kM4: return v | kKeyInfoPairwise | kKeyInfoMic | kKeyInfoSecure;
    case KeyMsg::kG1: return v | kKeyInfoAck | kKeyInfoMic | kKeyInfoSecure | kKeyInfoEncData;
    case KeyMsg::kG2: return v | kKeyInfoMic | kKeyInfoSecure;
  }
  return v;
}

// An EAPOL-Key body (from the EAPOL header on) of message `m`. Messages 1-3
// carry a nonce, message 4 and the group messages a zero nonce; 3 and G1
// carry `key_data` bytes of wrapped key data.
inline std::vector<uint8_t> eapol_key(KeyMsg m, uint64_t replay, uint8_t nonce_seed = 0x5a,
                                      uint16_t key_data = 0) {
  std::vector<uint8_t> b;
  const uint16_t info = key_info_of(m);
  const bool nonce = m == KeyMsg::kM1 || m == KeyMsg::kM2 || m == KeyMsg::kM3;
  const uint16_t data_len = (m == KeyMsg::kM3 || m == KeyMsg::kG1) ? (key_data ? key_data : 24) : key_data;
  const uint16_t body = (uint16_t)(95 + data_len);
  b.push_back(kEapolVersion);
  b.push_back(kEapolTypeKey);
  b.push_back((uint8_t)(body >> 8));
  b.push_back((uint8_t)body);
  b.push_back(kKeyDescRsn);
  b.push_back((uint8_t)(info >> 8));
  b.push_back((uint8_t)info);
  const uint16_t key_len = (info & kKeyInfoPairwise) ? 16 : 0;
  b.push_back((uint8_t)(key_len >> 8));
  b.push_back((uint8_t)key_len);
  for (int i = 7; i >= 0; --i) b.push_back((uint8_t)(replay >> (8 * i)));
  for (int i = 0; i < 32; ++i) b.push_back(nonce ? (uint8_t)(nonce_seed + i) : 0);
  b.insert(b.end(), 16 + 8 + 8, 0);   // IV, RSC, reserved
  for (int i = 0; i < 16; ++i) b.push_back((info & kKeyInfoMic) ? (uint8_t)(0xc0 + i) : 0);
  b.push_back((uint8_t)(data_len >> 8));
  b.push_back((uint8_t)data_len);
  for (uint16_t i = 0; i < data_len; ++i) b.push_back((uint8_t)(0xd0 + i));
  return b;
}

// An EAPOL packet other than a key frame (EAPOL-Start: type 1, no body).
inline std::vector<uint8_t> eapol_other(uint8_t type, const std::vector<uint8_t>& body = {}) {
  std::vector<uint8_t> b = {kEapolVersion, type, (uint8_t)(body.size() >> 8), (uint8_t)body.size()};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The key information of an EAPOL-Key body, and whether it is message `m`.
inline uint16_t eapol_key_info(const std::vector<uint8_t>& b) {
  return b.size() >= 7 && b[1] == kEapolTypeKey ? (uint16_t)(b[5] << 8 | b[6]) : 0;
}

// A WAI frame: version 1, type, subtype, reserved, length, packet sequence,
// fragment sequence, flag, then `body`.
enum : uint8_t { kWaiTypeAuth = 1, kWaiSubUnicastKeyResponse = 9, kWaiSubUnicastKeyConfirm = 10,
                 kWaiSubMulticastKeyResponse = 12 };
inline std::vector<uint8_t> wai_frame(uint8_t type, uint8_t subtype, uint16_t seq,
                                      const std::vector<uint8_t>& body = std::vector<uint8_t>(16, 0x33)) {
  const uint16_t len = (uint16_t)(12 + body.size());
  std::vector<uint8_t> b = {0x00, 0x01, type, subtype, 0x00, 0x00, (uint8_t)(len >> 8), (uint8_t)len,
                            (uint8_t)(seq >> 8), (uint8_t)seq, 0x00, 0x00};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace ieee80211
