// The TLV checker's walk (wmi_tlv.h), inline for the checker and for the
// command dispatcher, which runs it once per command; the moves that padding
// and resizing make stay out of line.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_tlv.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"

// The shared TLV array: its buffer, capacity (entries) and the entries the
// last check may have filled.
struct wmitlv_array_state {
  wmitlv_array_entry* buf;
  uint32_t cap;
  uint32_t used;
};
extern wmitlv_array_state g_wmitlv_array;

// Why a TLV was refused (logged with its index).
enum : uint32_t {
  WMITLV_WHY_TAG = 1,
  WMITLV_WHY_PAST_END = 2,
  WMITLV_WHY_NO_ROOM = 3,
  WMITLV_WHY_BAD_ARRAY = 4,
  WMITLV_WHY_BAD_ELEMENT = 5,
};

// The stream's length after a move, or why the move was refused (the length
// then unchanged).
struct wmitlv_moved {
  uint32_t len;
  uint32_t why;
};

// Opens `grow` zero bytes at offset `end` of the stream of `len` bytes (the
// rest moving along) when the buffer's `room` allows it.
wmitlv_moved wmitlv_open_gap(uint8_t* p, uint32_t len, uint32_t room, uint32_t end, uint32_t grow);
// Brings the `count` elements of `host` bytes of a tag-18 array at `data`
// (`rem` bytes after the last whole one, the TLV ending at offset `tail`) to
// the firmware's `fw` bytes each: grown with zeros at each element's end or
// cut, the rest of the stream moving along.
wmitlv_moved wmitlv_resize_elements(uint8_t* p, uint32_t len, uint32_t room, uint8_t* data, uint32_t tail,
                                    uint32_t count, uint32_t host, uint32_t rem, uint32_t fw);
// Logs the refusal of TLV `index` of a command.
void wmitlv_refuse(uint32_t cmd_id, uint32_t index, uint32_t why);

// A descriptor TLV word, decoded.
struct wmitlv_d {
  uint32_t tag, size, count, array;
};
inline wmitlv_d wmitlv_d_decode(uint32_t word) {
  return {WMITLV_D_TAG.get(word), WMITLV_D_SIZE.get(word), WMITLV_D_COUNT.get(word), (word & WMITLV_D_ARRAY) ? 1u : 0u};
}

// The checker's asserts name its own file wherever the walk is inlined.
inline void wmitlv_check_assert(bool ok, uint32_t line) {
  if (__builtin_expect(!ok, 0)) cmnos_assert("wmi_tlv", "wmitlv_check_row", line);
}

// Clears entries [from, to) of the TLV array.
inline void wmitlv_clear(wmitlv_array_entry* arr, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k < to; ++k) arr[k] = wmitlv_array_entry{};
}

// wmitlv_check_row (wmi_tlv.h), with the room the buffer offers from the
// payload on given by `room_of()`, which is asked only when a TLV must grow:
// most commands never need it.
template <typename RoomOf>
[[gnu::always_inline]] inline int wmitlv_check_row_inline(const uint32_t* row, uint8_t* p, uint32_t len,
                                                          uint32_t cmd_id, wmitlv_array_entry** out, RoomOf room_of,
                                                          uint32_t* new_len) {
  if (out) *out = nullptr;
  if (new_len) *new_len = len;
  wmitlv_check_assert(row != nullptr, __LINE__);
  // The array buffer is shared: only "WLAN RT" (or a caller outside the WLAN threads) may use it.
  const int32_t self = cmnos_thread_self_id();
  wmitlv_check_assert(self == (int32_t)WLAN_THREAD_RT || self < 0, __LINE__);
  const uint32_t n = WMITLV_HEAD_N.get(row[0]);
  if (!g_wmitlv_array.buf || n > WMITLV_MAX_TLVS || n > g_wmitlv_array.cap) return -1;
  wmitlv_array_entry* arr = g_wmitlv_array.buf;
  // Each entry the walk reaches is written whole; this command's entries
  // it does not reach and whatever the previous command filled beyond them
  // are cleared after it: a handler never finds the previous command's
  // pointers in an entry its row does not fill (a row of no TLVs included).
  const uint32_t dirty = n > g_wmitlv_array.used ? n : g_wmitlv_array.used;
  g_wmitlv_array.used = dirty;
  uint32_t i = 0;
  uint32_t why = 0;
  if (n != 0 && len > 3 && p) {
    const uint32_t len0 = len;
    auto room = [&]() -> uint32_t {
      uint32_t r = room_of();
      if (r > WMITLV_PAD_ROOM) r = WMITLV_PAD_ROOM;
      return r < len0 ? len0 : r;  // the caller's bytes are always there
    };
    uint32_t off = 0;
    for (; i < n && len - off >= WMITLV_HDR_LEN; ++i) {
      const wmitlv_d a = wmitlv_d_decode(row[1 + i]);
      const uint32_t h = wlan_get_le32(p + off);
      const uint32_t tag = wmitlv_hdr_tag(h);
      if (tag != a.tag) {
        why = WMITLV_WHY_TAG;
        break;
      }
      const bool is_array = wmitlv_tag_is_array(tag);
      const uint32_t data_off = is_array ? off + WMITLV_HDR_LEN : off;
      uint32_t data_len = wmitlv_hdr_len(h) + (is_array ? 0 : WMITLV_HDR_LEN);
      if (data_len > len - data_off) {
        why = WMITLV_WHY_PAST_END;
        break;
      }
      uint8_t* data = p + data_off;
      wmitlv_array_entry e = {};
      if (!a.array) {
        const uint32_t expected = a.count == WMITLV_COUNT_ONE ? a.size : a.size * a.count;
        if (data_len < expected) {
          const wmitlv_moved m = wmitlv_open_gap(p, len, room(), data_off + data_len, expected - data_len);
          if (m.why) {
            why = m.why;
            break;
          }
          len = m.len;
          data_len = expected;
          e.padded = 1;
        }
        e.ptr = data;
        if (a.count == WMITLV_COUNT_ONE)
          e.count = wmitlv_hdr_len(h) > 0 ? 1 : 0;
        else
          e.count = a.count;
      } else if (tag == WMITLV_TAG_ARRAY_UINT32 || tag == WMITLV_TAG_ARRAY_BYTE || tag == WMITLV_TAG_ARRAY_FIXED_STRUC) {
        if (a.size == 0) {
          why = WMITLV_WHY_BAD_ARRAY;
          break;
        }
        e.count = data_len / a.size;
        e.ptr = data_len ? data : nullptr;
      } else if (tag == WMITLV_TAG_ARRAY_STRUC) {
        if (data_len > 0) {
          if (data_len < WMITLV_HDR_LEN || a.size < WMITLV_HDR_LEN) {
            why = WMITLV_WHY_BAD_ELEMENT;
            break;
          }
          const uint32_t host_size = wmitlv_hdr_len(wlan_get_le32(data)) + WMITLV_HDR_LEN;
          if (host_size > data_len) {
            why = WMITLV_WHY_BAD_ELEMENT;
            break;
          }
          const uint32_t count = data_len / host_size;
          if (host_size != a.size) {
            const wmitlv_moved m = wmitlv_resize_elements(p, len, room(), data, data_off + data_len, count, host_size,
                                                          data_len - count * host_size, a.size);
            if (m.why) {
              why = m.why;
              break;
            }
            data_len += m.len - len;  // the whole change is inside this TLV
            len = m.len;
            e.padded = 1;
          }
          e.count = count;
          e.ptr = data;
        }
      } else {
        why = WMITLV_WHY_BAD_ARRAY;
        break;
      }
      arr[i] = e;
      off = data_off + data_len;
    }
  }
  // The entries not reached, and the previous command's beyond them.
  wmitlv_clear(arr, i, dirty);
  g_wmitlv_array.used = i;
  if (why) {
    // Refused: the entries filled so far stay until the next check.
    wmitlv_refuse(cmd_id, i, why);
    return -1;
  }
  if (new_len) *new_len = len;
  if (out) *out = arr;
  return 0;
}
