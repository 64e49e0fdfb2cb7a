// Differential fuzz target of the crypto primitives: every digest, HMAC,
// PRF and KDF, AES block, key unwrap, CMAC, CTR, S2V and AES-SIV and RC4
// run on the input and compared with OpenSSL (the oracle; the firmware
// never links it). A difference, or a key context not given back, aborts.
// Input:
//   byte 0       the primitive (modulo the count below)
//   byte 1       a key length (cut to what the primitive takes)
//   byte 2       where the message is split into two parts
//   byte 3       the output length or bit count (PRF and KDF)
//   bytes 4-     the key, then the message
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/aes_siv.h"
#include "wlan/suppl/crypto/md5.h"
#include "wlan/suppl/crypto/rc4.h"
#include "wlan/suppl/crypto/sha1.h"
#include "wlan/suppl/crypto/sha256.h"
#include "wlan/suppl/crypto/sha384.h"

namespace {
using oracle::Bytes;

// Aborts rather than asserts, so a mismatch stops the run even in a build with NDEBUG.
void check(bool same) {
  if (!same) abort();
}

// The message as two parts split at `cut`.
struct Two {
  // These point into the caller's message and copy nothing, so the Bytes passed in must outlive
  // the Two.
  const uint8_t* addr[2];
  uint32_t len[2];
  Two(const Bytes& m, size_t cut) {
    // The modulus is size + 1, so the cut can be anything from 0 to the full size and either part
    // may be empty. A 5-byte message with cut 17 gives 17 % 6 = 5: all five bytes in the first
    // part, none in the second.
    cut = m.empty() ? 0 : cut % (m.size() + 1);
    addr[0] = m.data();
    len[0] = (uint32_t)cut;
    addr[1] = m.data() + cut;
    len[1] = (uint32_t)(m.size() - cut);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Values 0 to 9 have their own case labels, with 7 and 8 sharing a body; 10 and 11 both land in
  // the default case.
  const uint8_t op = data[0] % 12, klen_in = data[1], cut = data[2], olen = data[3];
  const uint8_t* rest = data + 4;
  const size_t rest_len = size - 4;
  // Cuts the key length to the bytes present, so a short input yields a short or empty key. Cases
  // that need an exact length must check k.size() afterwards. Both halves are separate copies,
  // which lets a sanitizer catch a read past the end of either one.
  auto take_key = [&](size_t n) {
    n = n < rest_len ? n : rest_len;
    return std::make_pair(Bytes(rest, rest + n), Bytes(rest + n, rest + rest_len));
  };
  static const size_t kAesKeys[3] = {16, 24, 32};
  switch (op) {
    case 0: {  // digests
      Bytes m(rest, rest + rest_len);
      Two t(m, cut);
      uint8_t d[48];
      // The firmware side gets the message in two parts and the oracle gets it whole, so a result
      // that depends on where the split falls also shows up as a difference.
      sha1_vector(2, t.addr, t.len, d);
      check(oracle::digest("SHA1", m) == Bytes(d, d + 20));
      check(sha256_vector(2, t.addr, t.len, d) == 0 && oracle::digest("SHA256", m) == Bytes(d, d + 32));
      check(sha384_vector(2, t.addr, t.len, d) == 0 && oracle::digest("SHA384", m) == Bytes(d, d + 48));
      md5_ctx c;
      md5_init(&c);
      md5_update(&c, t.addr[0], t.len[0]);
      md5_update(&c, t.addr[1], t.len[1]);
      md5_final(d, &c);
      check(oracle::digest("MD5", m) == Bytes(d, d + 16));
      break;
    }
    case 1: {  // HMACs
      // Key lengths run from 0 to 255 bytes, which covers keys longer than the hash block (64
      // bytes, or 128 for SHA-384) that HMAC must hash first.
      auto [k, m] = take_key(klen_in);
      Two t(m, cut);
      uint8_t d[48];
      hmac_sha1_vector(k.data(), (uint32_t)k.size(), 2, t.addr, t.len, d);
      check(oracle::hmac("SHA1", k, m) == Bytes(d, d + 20));
      hmac_sha256_vector(k.data(), (uint32_t)k.size(), 2, t.addr, t.len, d);
      check(oracle::hmac("SHA256", k, m) == Bytes(d, d + 32));
      check(hmac_sha384_vector(k.data(), (uint32_t)k.size(), 2, t.addr, t.len, d) == 0 &&
            oracle::hmac("SHA384", k, m) == Bytes(d, d + 48));
      // hmac_md5_vector takes no key length. The oracle is given exactly 16 key bytes, so shorter
      // keys are skipped.
      if (k.size() >= 16) {
        hmac_md5_vector(m.data(), (uint32_t)m.size(), k.data(), d);
        check(oracle::hmac("MD5", Bytes(k.begin(), k.begin() + 16), m) == Bytes(d, d + 16));
      }
      break;
    }
    case 2: {  // PRF and KDFs
      auto [k, m] = take_key(klen_in);
      // The extra 64 bytes keep the buffer non-empty when olen is 0.
      std::vector<uint8_t> out((size_t)olen + 64);
      sha1_prf(k.data(), (uint32_t)k.size(), "Pairwise key expansion", m.data(), (uint32_t)m.size(), out.data(), olen);
      check(oracle::prf_reference(k, "Pairwise key expansion", m, olen) == Bytes(out.begin(), out.begin() + olen));
      // The KDFs count in bits, and a request for 0 is raised to 1. The compared length rounds up:
      // 9 bits give (9 + 7) / 8 = 2 bytes, and the last byte is compared whole, including the bits
      // beyond the requested count.
      const uint32_t bits = olen ? olen : 1;
      const size_t bytes = (bits + 7) / 8;
      sha256_prf_bits(k.data(), (uint32_t)k.size(), "FT-PTK", m.data(), (uint32_t)m.size(), out.data(), bits);
      check(oracle::kdf_reference("SHA256", k, "FT-PTK", m, bits) == Bytes(out.begin(), out.begin() + (long)bytes));
      check(sha384_prf_bits(k.data(), (uint32_t)k.size(), "FILS PTK Derivation", m.data(), (uint32_t)m.size(),
                            out.data(), bits) == 0);
      check(oracle::kdf_reference("SHA384", k, "FILS PTK Derivation", m, bits) == Bytes(out.begin(), out.begin() + (long)bytes));
      break;
    }
    case 3: {  // AES blocks
      auto [k, m] = take_key(kAesKeys[klen_in % 3]);
      if (k.size() < kAesKeys[klen_in % 3] || m.size() < 16) return 0;
      m.resize(16);
      aes_key_ctx* e = aes_encrypt_init(k.data(), (uint32_t)k.size());
      uint8_t out[16], back[16];
      aes_encrypt(e, m.data(), out);
      aes_encrypt_deinit(e);
      check(oracle::cipher(oracle::aes_ecb(k.size()), true, k, {}, m) == Bytes(out, out + 16));
      aes_key_ctx* d = aes_decrypt_init(k.data(), (uint32_t)k.size());
      aes_decrypt(d, out, back);
      aes_decrypt_deinit(d);
      // Decrypting the block just checked against the oracle must give the message back, so the
      // decrypt direction needs no oracle call of its own.
      check(m == Bytes(back, back + 16));
      break;
    }
    case 4: {  // key unwrap of anything: OpenSSL's wrap of the output round-trips, or both refuse
      auto [k, m] = take_key(kAesKeys[klen_in % 3]);
      if (k.size() < kAesKeys[klen_in % 3] || m.size() < 24) return 0;
      // n counts the 8-byte blocks of plaintext, one fewer than the wrapped blocks. 47 bytes give
      // 47 / 8 - 1 = 4, so the message is cut to 40 bytes and the output is 32. The 24-byte
      // minimum above keeps n at 2 or more.
      const uint32_t n = (uint32_t)(m.size() / 8 - 1);
      m.resize(8 * (n + 1));
      std::vector<uint8_t> plain(8 * n);
      const int rc = aes_unwrap(k.data(), (uint32_t)k.size(), n, m.data(), plain.data());
      const Bytes ref = oracle::cipher(oracle::aes_wrap(k.size()), false, k, {}, m, true);
      // On success the plaintexts must match. On refusal the oracle must not have produced a
      // full-length plaintext either; the contents of plain are then not looked at.
      check(rc == 0 ? ref == plain : ref.size() != plain.size());
      break;
    }
    case 5: {  // CMAC
      auto [k, m] = take_key(kAesKeys[klen_in % 3]);
      if (k.size() < kAesKeys[klen_in % 3]) return 0;
      Two t(m, cut);
      uint8_t mac[16];
      check(omac1_aes_vector(k.data(), (uint32_t)k.size(), 2, t.addr, t.len, mac) == 0);
      check(oracle::cmac(k, m) == Bytes(mac, mac + 16));
      break;
    }
    case 6: {  // CTR
      // The 16 bytes after the AES key are the initial counter block.
      auto [k, m] = take_key(kAesKeys[klen_in % 3] + 16);
      if (k.size() < kAesKeys[klen_in % 3] + 16) return 0;
      const Bytes key(k.begin(), k.end() - 16), iv(k.end() - 16, k.end());
      // Encryption is in place, so it works on a copy and m stays intact for the oracle.
      Bytes buf = m;
      check(aes_ctr_encrypt(key.data(), (uint32_t)key.size(), iv.data(), buf.data(), (uint32_t)buf.size()) == 0);
      check(oracle::cipher(oracle::aes_ctr(key.size()), true, key, iv, m) == buf);
      break;
    }
    case 7:
    case 8: {  // AES-SIV both ways, with up to five associated-data parts cut from the message
      static const size_t kSivKeys[3] = {32, 48, 64};
      auto [k, m] = take_key(kSivKeys[klen_in % 3]);
      if (k.size() < kSivKeys[klen_in % 3] || m.empty() || m.size() > 700) return 0;
      const uint32_t nad = olen % 6;
      std::vector<Bytes> ads;
      size_t at = 0;
      for (uint32_t i = 0; i < nad && at < m.size(); ++i) {
        // Not empty: OpenSSL's EVP layer drops an empty associated-data
        // component, which the RFC's S2V counts.
        size_t n = 1 + (cut >> i) % 8;
        // Part i is 1 to 8 bytes long, taken from cut shifted right by i. With cut 0x0B the
        // lengths are 4, 6, 3, 2, 1, each clipped to what is left. The loop condition guarantees
        // at least one byte remains.
        n = n < m.size() - at ? n : m.size() - at;
        ads.emplace_back(m.begin() + (long)at, m.begin() + (long)(at + n));
        at += n;
      }
      const Bytes pt(m.begin() + (long)at, m.end());
      std::vector<const uint8_t*> aa;
      std::vector<uint32_t> al;
      for (const auto& a : ads) {
        aa.push_back(a.data());
        al.push_back((uint32_t)a.size());
      }
      // The output is the 16-byte synthetic IV plus the ciphertext. The spare byte in back keeps
      // its pointer valid when the plaintext is empty.
      std::vector<uint8_t> c(pt.size() + 16), back(pt.size() + 1);
      const int rc = aes_siv_encrypt(k.data(), (uint32_t)k.size(), pt.data(), (uint32_t)pt.size(), (uint32_t)ads.size(),
                                     aa.data(), al.data(), c.data());
      if (pt.size() > 512) {
        check(rc == -1);  // the last S2V part beyond the work buffer
        break;
      }
      check(rc == 0);
      // An empty plaintext is not compared with the oracle, but it still goes through the
      // decryption below.
      if (!pt.empty()) check(oracle::siv_encrypt(k, ads, pt) == c);
      // Only op 8 damages the output, by one flipped bit in either the IV or the ciphertext. With
      // 18 bytes, cut 20 and olen 10, byte 2 is changed by mask 0x04. Decryption must then return
      // -1, while op 7 must recover the plaintext.
      if (op == 8 && !c.empty()) c[cut % c.size()] ^= (uint8_t)(1u << (olen & 7));
      const int dr = aes_siv_decrypt(k.data(), (uint32_t)k.size(), c.data(), (uint32_t)c.size(), (uint32_t)ads.size(),
                                     aa.data(), al.data(), back.data());
      check(op == 7 ? dr == 0 && Bytes(back.begin(), back.begin() + (long)pt.size()) == pt : dr == -1);
      break;
    }
    case 9: {  // RC4
      auto [k, m] = take_key(klen_in % 64 + 1);
      if (k.empty()) return 0;
      // rc4_skip is expected to discard the first 256 keystream bytes. The oracle does not skip,
      // so 256 zero bytes go in front of its input and only the output after them is compared.
      Bytes padded(256, 0);
      padded.insert(padded.end(), m.begin(), m.end());
      const Bytes ref = oracle::rc4(k, padded);
      Bytes buf = m;
      rc4_skip(k.data(), (uint32_t)k.size(), buf.data(), (uint32_t)buf.size());
      check(Bytes(ref.begin() + 256, ref.end()) == buf);
      break;
    }
    default: {  // GHASH as GMAC
      auto [k, m] = take_key(28);
      if (k.size() < 28) return 0;
      const Bytes key(k.begin(), k.begin() + 16), iv(k.begin() + 16, k.end());
      uint8_t h[16] = {}, y[16] = {}, j0[16] = {}, ek[16], lens[16] = {};
      aes_key_ctx* c = aes_encrypt_init(key.data(), 16);
      // Encrypting the zero block in place turns h into the GHASH key, so this has to come before
      // both ghash calls.
      aes_encrypt(c, h, h);
      memcpy(j0, iv.data(), 12);
      // With a 12-byte IV, the GCM counter block is the IV followed by a 32-bit big-endian 1. Its
      // encryption masks the final hash.
      j0[15] = 1;
      aes_encrypt(c, j0, ek);
      aes_encrypt_deinit(c);
      // The message is hashed as associated data. y carries the running hash into the length-block
      // call below, so it must start at zero and the two calls must keep this order.
      ghash(h, m.data(), (uint32_t)m.size(), y);
      const uint64_t bits = (uint64_t)m.size() * 8;
      // The associated-data length in bits goes big-endian into the first 8 bytes; the ciphertext
      // length in the last 8 stays zero. A 3-byte message is 24 bits, so lens[7] is 0x18.
      for (int i = 0; i < 8; ++i) lens[7 - i] = (uint8_t)(bits >> (8 * i));
      ghash(h, lens, 16, y);
      for (int i = 0; i < 16; ++i) y[i] ^= ek[i];
      check(m.empty() || oracle::gmac(key, iv, m) == Bytes(y, y + 16));
      break;
    }
  }
  // Each case that breaks out of the switch ends here, where all key contexts must be free again.
  // The early returns skip this check, but they come before any context is taken.
  check(aes_key_ctx_free_count() == AES_KEY_CTX_BLOCKS);
  return 0;
}
