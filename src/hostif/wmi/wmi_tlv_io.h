// The one TLV writer of the firmware's event builders and the one reader of
// the TLV array that command handlers get.
//
// Writer: an event payload is written front to back, TLV header by TLV
// header, into the bytes the builder allocated:
//   wmi_tlv_writer w = {ev->payload, len};
//   w.tlv(WMITLV_TAG_ECHO_EVENT, 4);       // a structure's header ...
//   w.u32(value);                          // ... and its words
//   w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * k); // an array's header and elements
// A builder computes its length first and allocates it; a write beyond it is
// the builder's broken invariant (an assert naming "wmi_tlv_io"), and nothing
// is written past the end.
//
// Reader: the checker (wmi_tlv.h) gives a handler one entry per TLV of the
// command's descriptor row; a structure has been padded to the size its row
// declares, so every word of that size can be read; an absent structure has
// no pointer:
//   const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
//   if (!e) ... the host sent no structure: log and ignore the command
//   uint32_t vdev = wmitlv_word(e, WMI_VDEV_W_VDEV_ID);
// A structure's words are read by the names wmi_wire.h gives them (word 0
// is its TLV header).
// An array's elements are read below its count only: the count is what the
// host sent, checked against the payload.
#pragma once
#include <stdint.h>
#include <string.h>

#include "hostif/wmi/wmi_tlv.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"

// ---- writer ------------------------------------------------------------------

struct wmi_tlv_writer {
  uint8_t* p;     // payload start
  uint32_t cap;   // payload bytes the builder allocated
  uint32_t off = 0;  // next byte to write

  void u32(uint32_t v) {
    if (!room(off, 4)) return;
    wlan_put_le32(p + off, v);
    off += 4;
  }
  // A TLV header: tag and the length of what follows it.
  void tlv(uint32_t tag, uint32_t len) { u32(wmitlv_hdr(tag, len)); }
  void bytes(const void* b, uint32_t n) {
    if (!room(off, n)) return;
    memcpy(p + off, b, n);
    off += n;
  }
  void zeros(uint32_t n) {
    if (!room(off, n)) return;
    memset(p + off, 0, n);
    off += n;
  }
  // Word `w` of the structure whose TLV header is at `base` (word 0 is the
  // header); the write position does not move.
  void word_at(uint32_t base, uint32_t w, uint32_t v) {
    const uint32_t at = base + 4 * w;
    if (at < base || !room(at, 4)) return;
    wlan_put_le32(p + at, v);
  }
  // Moves the write position (to the end of a structure written with word_at).
  void seek(uint32_t to) {
    if (!room(to, 0)) return;
    off = to;
  }

 private:
  bool room(uint32_t at, uint32_t n) const {
    if (__builtin_expect(at <= cap && n <= cap - at, 1)) return true;
    cmnos_assert("wmi_tlv_io", __func__, __LINE__);
    return false;
  }
};

// ---- reader ------------------------------------------------------------------

// Entry `i` of a handler's TLV array (null when the handler got none).
inline const wmitlv_array_entry* wmitlv_entry(const void* tlvs, uint32_t i) {
  if (!tlvs || i >= WMITLV_MAX_TLVS) return nullptr;
  return static_cast<const wmitlv_array_entry*>(tlvs) + i;
}
// Entry `i` when it holds a structure the host sent (its TLV header at
// `ptr`), else null.
inline const wmitlv_array_entry* wmitlv_struc(const void* tlvs, uint32_t i) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  return e && e->ptr ? e : nullptr;
}
// Word `w` of a structure entry (word 0 is its TLV header).
inline uint32_t wmitlv_word(const wmitlv_array_entry* e, uint32_t w) {
  return wlan_get_le32(static_cast<const uint8_t*>(e->ptr) + 4 * w);
}
// Element `i` of a 32-bit word array entry; 0 at and beyond its count.
inline uint32_t wmitlv_array_word(const wmitlv_array_entry* e, uint32_t i) {
  if (!e || !e->ptr || i >= e->count) return 0;
  return wlan_get_le32(static_cast<const uint8_t*>(e->ptr) + 4 * i);
}
