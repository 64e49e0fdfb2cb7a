// A scripted authenticator for the supplicant's tests, written from the
// IEEE 802.11 key hierarchy with OpenSSL as the only crypto: it derives the
// PTK itself, builds messages 1 and 3 and group message 1 with real key
// data (AES key wrap or RC4 with the key IV), signs them with the MIC of
// their descriptor version, and checks the MICs of the station's replies.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/wlan/crypto/ossl_oracle.h"

namespace auth_test {

using oracle::Bytes;
using oracle::cat;

enum : uint16_t {
  kPairwise = 0x8, kInstall = 0x40, kAck = 0x80, kMic = 0x100, kSecure = 0x200, kError = 0x400, kRequest = 0x800,
  kEncData = 0x1000,
};

struct Authenticator {
  uint32_t akm = 0x2, pairwise = 0x10, group = 0x10, proto = 2;  // WPA2-PSK, CCMP
  Bytes pmk = oracle::pattern(32, 21);
  Bytes aa = {0x02, 0xaa, 0, 0, 0, 1}, spa = {0x02, 0x00, 0, 0, 0, 9};
  Bytes anonce = oracle::pattern(32, 22), snonce;
  Bytes ptk;
  uint64_t replay = 1;

  uint32_t mic_len() const { return akm == 0x20000 ? 24 : 16; }
  uint32_t kck_len() const { return akm == 0x20000 ? 24 : 16; }
  uint32_t kek_len() const { return akm == 0x20000 ? 32 : 16; }
  uint32_t tk_len() const { return pairwise == 0x8 || pairwise == 0x100 ? 32 : 16; }
  Bytes kck() const { return Bytes(ptk.begin(), ptk.begin() + kck_len()); }
  Bytes kek() const { return Bytes(ptk.begin() + kck_len(), ptk.begin() + kck_len() + kek_len()); }
  Bytes tk() const { return Bytes(ptk.begin() + kck_len() + kek_len(), ptk.end()); }
  uint16_t version() const {
    if (akm == 0x80 || akm == 0x100 || akm == 0x20 || akm == 0x40) return 3;
    if (akm == 0x10000 || akm == 0x20000) return 0;
    return pairwise == 0x8 && group == 0x8 ? 1 : 2;
  }

  void derive() {
    const Bytes data = cat({std::min(aa, spa), std::max(aa, spa), std::min(anonce, snonce), std::max(anonce, snonce)});
    const uint32_t len = kck_len() + kek_len() + tk_len();
    const char* label = "Pairwise key expansion";
    if (akm == 0x80 || akm == 0x100 || akm == 0x10000)
      ptk = oracle::kdf_reference("SHA256", pmk, label, data, len * 8);
    else if (akm == 0x20000)
      ptk = oracle::kdf_reference("SHA384", pmk, label, data, len * 8);
    else
      ptk = oracle::prf_reference(pmk, label, data, len);
  }

  Bytes mic_of(const Bytes& frame) const {
    const Bytes k = kck();
    Bytes m;
    switch (version()) {
      case 1: m = oracle::hmac("MD5", k, frame); break;
      case 2: m = oracle::hmac("SHA1", k, frame); break;
      case 3: m = oracle::cmac(k, frame); break;
      default: m = oracle::hmac(akm == 0x20000 ? "SHA384" : "SHA256", k, frame); break;
    }
    m.resize(mic_len());
    return m;
  }

  // An EAPOL-Key frame; the MIC is filled when the MIC bit is set and a PTK is known.
  Bytes frame(uint16_t info, const Bytes& nonce, const Bytes& key_data, const Bytes& iv = Bytes(16, 0)) const {
    const uint32_t ml = mic_len();
    const uint32_t body = 95 + (ml - 16) + (uint32_t)key_data.size();
    Bytes f = {1, 3, (uint8_t)(body >> 8), (uint8_t)body, (uint8_t)(proto == 1 ? 254 : 2), (uint8_t)(info >> 8),
               (uint8_t)info};
    const uint16_t kl = (info & kPairwise) ? (uint16_t)tk_len() : 0;
    f.push_back((uint8_t)(kl >> 8));
    f.push_back((uint8_t)kl);
    for (int i = 7; i >= 0; --i) f.push_back((uint8_t)(replay >> (8 * i)));
    Bytes n = nonce;
    n.resize(32, 0);
    f.insert(f.end(), n.begin(), n.end());
    f.insert(f.end(), iv.begin(), iv.end());
    f.insert(f.end(), 16, 0);  // RSC, reserved
    f.insert(f.end(), ml, 0);
    f.push_back((uint8_t)(key_data.size() >> 8));
    f.push_back((uint8_t)key_data.size());
    f.insert(f.end(), key_data.begin(), key_data.end());
    if ((info & kMic) && !ptk.empty()) {
      const Bytes m = mic_of(f);
      std::copy(m.begin(), m.end(), f.begin() + 81);
    }
    return f;
  }

  Bytes m1() const { return frame((uint16_t)(kAck | kPairwise | version()), anonce, {}); }

  static Bytes gtk_kde(const Bytes& gtk, uint8_t id) {
    return cat({Bytes{0xdd, (uint8_t)(6 + gtk.size()), 0x00, 0x0f, 0xac, 0x01, id, 0x00}, gtk});
  }
  static Bytes igtk_kde(const Bytes& igtk, uint16_t id, const Bytes& ipn) {
    return cat({Bytes{0xdd, (uint8_t)(12 + igtk.size()), 0x00, 0x0f, 0xac, 0x09, (uint8_t)id, (uint8_t)(id >> 8)},
                ipn, igtk});
  }
  // Key data padded (0xdd then zeros) to whole 8-byte blocks, at least 16, and wrapped with the KEK.
  Bytes wrap(Bytes plain) const {
    if (plain.size() % 8 || plain.size() < 16) {
      plain.push_back(0xdd);
      while (plain.size() % 8 || plain.size() < 16) plain.push_back(0);
    }
    return oracle::cipher(oracle::aes_wrap(kek_len()), true, kek(), {}, plain, true);
  }
  // RC4 with IV || KEK, the first 256 keystream bytes discarded.
  Bytes rc4(const Bytes& iv, const Bytes& plain) const {
    const Bytes k = kek();
    const Bytes key = cat({iv, Bytes(k.begin(), k.begin() + 16)});
    Bytes in(256, 0);
    in.insert(in.end(), plain.begin(), plain.end());
    const Bytes out = oracle::rc4(key, in);
    return Bytes(out.begin() + 256, out.end());
  }

  // RSN message 3 with the wrapped key data `kd_plain`.
  Bytes m3(const Bytes& kd_plain) const {
    return frame((uint16_t)(kInstall | kAck | kMic | kSecure | kEncData | kPairwise | version()), anonce,
                 wrap(kd_plain));
  }
  // RSN group message 1.
  Bytes g1(const Bytes& kd_plain) const {
    return frame((uint16_t)(kAck | kMic | kSecure | kEncData | version()), {}, wrap(kd_plain));
  }

  // Takes the station's message 2: its SNonce, then the PTK. True when its MIC verifies.
  bool take_m2(const Bytes& eapol) {
    if (eapol.size() < 99) return false;
    snonce.assign(eapol.begin() + 17, eapol.begin() + 49);
    derive();
    return mic_ok(eapol);
  }
  bool mic_ok(const Bytes& eapol) const {
    if (eapol.size() < 81 + mic_len()) return false;
    Bytes z = eapol;
    std::fill(z.begin() + 81, z.begin() + 81 + mic_len(), 0);
    return mic_of(z) == Bytes(eapol.begin() + 81, eapol.begin() + 81 + mic_len());
  }
};

inline uint16_t key_info(const Bytes& f) { return f.size() > 6 ? (uint16_t)(f[5] << 8 | f[6]) : 0; }

}  // namespace auth_test
