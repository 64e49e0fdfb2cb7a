// OpenSSL as the oracle of the crypto tests: digests, HMACs, AES, key wrap,
// CMAC, CTR, GCM, SIV and (legacy provider) RC4, byte vectors in and out.
#pragma once
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& s) {
  Bytes b;
  std::string digits;
  for (char c : s)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back((uint8_t)std::stoul(digits.substr(i, 2), nullptr, 16));
  return b;
}

// Bytes 0, 1, 2, ... scrambled by a seed: distinct values in every field.
inline Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& v : b) {
    x = x * 1103515245u + 12345;
    v = (uint8_t)(x >> 16);
  }
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes digest(const char* name, const Bytes& msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(msg.data(), msg.size(), out.data(), &len, EVP_get_digestbyname(name), nullptr);
  out.resize(len);
  return out;
}

inline Bytes hmac(const char* name, const Bytes& key, const Bytes& msg) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
                         OSSL_PARAM_construct_end()};
  static const uint8_t none = 0;
  EVP_MAC_init(ctx, key.empty() ? &none : key.data(), key.size(), params);
  EVP_MAC_update(ctx, msg.data(), msg.size());
  Bytes out(EVP_MAX_MD_SIZE);
  size_t len = 0;
  EVP_MAC_final(ctx, out.data(), &len, out.size());
  out.resize(len);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

inline Bytes cmac(const Bytes& key, const Bytes& msg) {
  const char* cipher = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher), 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, key.data(), key.size(), params);
  EVP_MAC_update(ctx, msg.data(), msg.size());
  Bytes out(16);
  size_t len = 0;
  EVP_MAC_final(ctx, out.data(), &len, out.size());
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

// One pass of a cipher over `in` (no padding); `iv` may be empty.
inline Bytes cipher(const EVP_CIPHER* c, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                    bool wrap = false) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (wrap) EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 32);
  int len = 0, fin = 0;
  EVP_CipherUpdate(ctx, out.data(), &len, in.data(), (int)in.size());
  EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
  out.resize((size_t)(len + fin));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

inline const EVP_CIPHER* aes_ecb(size_t key_len) {
  return key_len == 16 ? EVP_aes_128_ecb() : key_len == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}
inline const EVP_CIPHER* aes_ctr(size_t key_len) {
  return key_len == 16 ? EVP_aes_128_ctr() : key_len == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
}
inline const EVP_CIPHER* aes_wrap(size_t key_len) {
  return key_len == 16 ? EVP_aes_128_wrap() : key_len == 24 ? EVP_aes_192_wrap() : EVP_aes_256_wrap();
}

// AES-SIV (RFC 5297) of OpenSSL: each associated-data part is one
// component; the output is V || ciphertext.
inline Bytes siv_encrypt(const Bytes& key, const std::vector<Bytes>& ad, const Bytes& pt) {
  const char* name = key.size() == 32 ? "AES-128-SIV" : key.size() == 48 ? "AES-192-SIV" : "AES-256-SIV";
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), nullptr);
  int len = 0;
  for (const auto& a : ad) EVP_EncryptUpdate(ctx, nullptr, &len, a.data(), (int)a.size());
  Bytes ct(pt.size() + 16);
  static const uint8_t none = 0;
  EVP_EncryptUpdate(ctx, ct.data() + 16, &len, pt.empty() ? &none : pt.data(), (int)pt.size());
  EVP_EncryptFinal_ex(ctx, ct.data() + 16 + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, ct.data());
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return ct;
}

// The AES-SIV opening of V || ciphertext; empty when it does not authenticate.
inline Bytes siv_decrypt(const Bytes& key, const std::vector<Bytes>& ad, const Bytes& in, bool* ok) {
  *ok = false;
  if (in.size() < 16) return {};
  const char* name = key.size() == 32 ? "AES-128-SIV" : key.size() == 48 ? "AES-192-SIV" : "AES-256-SIV";
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, c, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<uint8_t*>(in.data()));
  int len = 0;
  for (const auto& a : ad) EVP_DecryptUpdate(ctx, nullptr, &len, a.data(), (int)a.size());
  Bytes pt(in.size() - 16 + 1);
  static const uint8_t none = 0;
  const int r = EVP_DecryptUpdate(ctx, pt.data(), &len, in.size() > 16 ? in.data() + 16 : &none, (int)(in.size() - 16));
  int fin = 0;
  *ok = r == 1 && EVP_DecryptFinal_ex(ctx, pt.data() + len, &fin) == 1;
  pt.resize(in.size() - 16);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return *ok ? pt : Bytes{};
}

// GMAC of `aad` under AES-128 with a 96-bit IV: the GCM tag with no text.
inline Bytes gmac(const Bytes& key, const Bytes& iv, const Bytes& aad) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), iv.data());
  int len = 0;
  EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), (int)aad.size());
  uint8_t dummy[16];
  EVP_EncryptFinal_ex(ctx, dummy, &len);
  Bytes tag(16);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return tag;
}

// RC4 from the legacy provider.
inline Bytes rc4(const Bytes& key, const Bytes& in) {
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)deflt;
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, c, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, (int)key.size());
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
  Bytes out(in.size());
  int len = 0;
  EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), (int)in.size());
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return out;
}

// IEEE 802.11 PRF-X: block i = HMAC-SHA1(K, label || 0 || data || i); no
// label: HMAC-SHA1(K, data || i).
inline Bytes prf_reference(const Bytes& key, const char* label, const Bytes& data, size_t out_len) {
  Bytes out;
  for (uint8_t i = 0; out.size() < out_len; ++i) {
    Bytes msg;
    if (label) {
      msg.insert(msg.end(), label, label + strlen(label));
      msg.push_back(0);
    }
    msg.insert(msg.end(), data.begin(), data.end());
    msg.push_back(i);
    Bytes h = hmac("SHA1", key, msg);
    out.insert(out.end(), h.begin(), h.end());
  }
  out.resize(out_len);
  return out;
}

// IEEE 802.11 KDF: block i (from 1) = HMAC(K, i || label || data || L), i
// and L 16-bit little-endian; ceil(L/8) bytes, the bits past L cleared.
inline Bytes kdf_reference(const char* hash, const Bytes& key, const char* label, const Bytes& data, uint32_t bits) {
  Bytes out;
  const size_t bytes = (bits + 7) / 8;
  for (uint16_t i = 1; out.size() < bytes; ++i) {
    Bytes msg = {(uint8_t)i, (uint8_t)(i >> 8)};
    msg.insert(msg.end(), label, label + strlen(label));
    msg.insert(msg.end(), data.begin(), data.end());
    msg.push_back((uint8_t)bits);
    msg.push_back((uint8_t)(bits >> 8));
    Bytes h = hmac(hash, key, msg);
    out.insert(out.end(), h.begin(), h.end());
  }
  out.resize(bytes);
  if (bits % 8) out.back() &= (uint8_t)(0xff << (8 - bits % 8));
  return out;
}

}  // namespace oracle
