// Byte order and bit fields: the one set of helpers every wire format of the
// firmware goes through.
//
// Byte order: wlan_get_le32(p) reads a little-endian 32-bit value from any
// byte address, wlan_put_be16(p, v) writes a big-endian 16-bit one, and so on
// for 16, 32 and 64 bits in either order. They copy through memcpy, so the
// address needs no alignment and no buffer is ever cast to a structure.
//
// Bit fields: a field of a word is declared once as a named descriptor,
//   constexpr wlan_field32 XYZ_HDR_COUNT = {8, 8};  // bits 8..15
// and read and written only through it:
//   n = XYZ_HDR_COUNT.get(w);
//   w = XYZ_HDR_COUNT.put(w, n);    // w with the field replaced
//   w |= XYZ_HDR_COUNT.make(n);     // the field alone
// A value wider than the field is cut to the field's width, as the hardware
// and the peers do; fits() says whether it would be.
#pragma once
#include <stdint.h>
#include <string.h>

#include <bit>

// ---- byte order --------------------------------------------------------------

namespace wlan_bits_detail {
template <typename T>
constexpr T swap_if(T v, bool swap) {
  if (!swap) return v;
  if constexpr (sizeof(T) == 2)
    return (T)__builtin_bswap16(v);
  else if constexpr (sizeof(T) == 4)
    return (T)__builtin_bswap32(v);
  else
    return (T)__builtin_bswap64(v);
}
template <typename T>
inline T load(const void* p, bool big) {
  T v;
  memcpy(&v, p, sizeof v);
  return swap_if(v, big != (std::endian::native == std::endian::big));
}
template <typename T>
inline void store(void* p, T v, bool big) {
  v = swap_if(v, big != (std::endian::native == std::endian::big));
  memcpy(p, &v, sizeof v);
}
}  // namespace wlan_bits_detail

inline uint16_t wlan_get_le16(const void* p) { return wlan_bits_detail::load<uint16_t>(p, false); }
inline uint32_t wlan_get_le32(const void* p) { return wlan_bits_detail::load<uint32_t>(p, false); }
inline uint64_t wlan_get_le64(const void* p) { return wlan_bits_detail::load<uint64_t>(p, false); }
inline uint16_t wlan_get_be16(const void* p) { return wlan_bits_detail::load<uint16_t>(p, true); }
inline uint32_t wlan_get_be32(const void* p) { return wlan_bits_detail::load<uint32_t>(p, true); }
inline uint64_t wlan_get_be64(const void* p) { return wlan_bits_detail::load<uint64_t>(p, true); }

inline void wlan_put_le16(void* p, uint16_t v) { wlan_bits_detail::store(p, v, false); }
inline void wlan_put_le32(void* p, uint32_t v) { wlan_bits_detail::store(p, v, false); }
inline void wlan_put_le64(void* p, uint64_t v) { wlan_bits_detail::store(p, v, false); }
inline void wlan_put_be16(void* p, uint16_t v) { wlan_bits_detail::store(p, v, true); }
inline void wlan_put_be32(void* p, uint32_t v) { wlan_bits_detail::store(p, v, true); }
inline void wlan_put_be64(void* p, uint64_t v) { wlan_bits_detail::store(p, v, true); }

// ---- bit fields --------------------------------------------------------------

// A field of a word of type T: its lowest bit and its width in bits.
template <typename T>
struct wlan_field {
  uint8_t shift;
  uint8_t width;

  // The largest value the field holds.
  constexpr T max() const { return width >= 8 * sizeof(T) ? (T)~T(0) : (T)((T(1) << width) - 1); }
  // The field's bits in place.
  constexpr T mask() const { return (T)(max() << shift); }
  // The field's value in `word`.
  constexpr T get(T word) const { return (T)((word >> shift) & max()); }
  // `value` in the field's place, every other bit clear.
  constexpr T make(T value) const { return (T)((value & max()) << shift); }
  // `word` with the field set to `value`.
  constexpr T put(T word, T value) const { return (T)((word & (T)~mask()) | make(value)); }
  // True when `value` fits the field without being cut.
  constexpr bool fits(T value) const { return value <= max(); }
};
using wlan_field16 = wlan_field<uint16_t>;
using wlan_field32 = wlan_field<uint32_t>;
using wlan_field64 = wlan_field<uint64_t>;
