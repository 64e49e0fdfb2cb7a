// WMI TLV checker: compares a command's TLV stream with its descriptor and
// brings it to the firmware's structure sizes in place.
//
// Walk, per declared TLV i:
//   header h -> tag, length; array tags (16-31) carry their data after the
//   header, structures from the header on (length + 4 bytes);
//   the tag must be the declared one and the data must lie inside the payload;
//   structure or fixed array shorter than declared: the rest of the stream
//     moves up and the gap is zero-filled;
//   tag-18 array: the host's element size (first element's length + 4) is
//     brought to the firmware's by growing (zeros at each element's end) or
//     cutting every element, the rest of the stream moving along.
// Every move is checked against the room the buffer offers before it is
// made, so a host stream can never make the checker write outside it.
// The TLV headers keep the host's lengths: handlers read the array entries.
#include "hostif/wmi/wmi_tlv.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_tlv");

WLAN_BSS static wmitlv_array_entry* wmitlv_array_buf;
WLAN_BSS static uint32_t wmitlv_array_cap;
WLAN_BSS static uint32_t wmitlv_array_used;   // entries the last check may have filled
WLAN_BSS static wmitlv_desc_block* wmitlv_blocks_head;
WLAN_BSS static wmitlv_desc_block* wmitlv_blocks_tail;
// The row found last: a host sends the same few commands over and over, and
// rows never move or go (blocks are only added).
WLAN_BSS static const uint32_t* wmitlv_last_row;

void wmitlv_set_array_buf(wmitlv_array_entry* buf, uint32_t capacity) {
  wmitlv_array_buf = buf;
  wmitlv_array_cap = capacity;
  wmitlv_array_used = capacity;  // a new buffer is cleared whole by the first check
}

namespace {

// The head word of a command's row in `words`, or null.
const uint32_t* wmitlv_find_in(const uint32_t* words, uint32_t word_count, uint32_t cmd_id) {
  uint32_t w = 0;
  while (w < word_count) {
    const uint32_t head = words[w];
    if (WMITLV_HEAD_ID.get(head) == cmd_id) return &words[w];
    w += 1 + WMITLV_HEAD_N.get(head);
  }
  return nullptr;
}

// The head word of a command's row: the shared rows first, then the blocks.
const uint32_t* wmitlv_find(uint32_t cmd_id) {
  const uint32_t* last = wmitlv_last_row;
  if (last && WMITLV_HEAD_ID.get(*last) == cmd_id) return last;
  const uint32_t* h = wmitlv_find_in(wmitlv_desc, wmitlv_desc_words, cmd_id);
  for (const wmitlv_desc_block* b = wmitlv_blocks_head; !h && b; b = b->next)
    h = wmitlv_find_in(b->words, b->word_count, cmd_id);
  if (h) wmitlv_last_row = h;
  return h;
}

struct wmitlv_d {
  uint32_t tag, size, count, array;
};
inline wmitlv_d wmitlv_decode(uint32_t word) {
  return {WMITLV_D_TAG.get(word), WMITLV_D_SIZE.get(word), WMITLV_D_COUNT.get(word), (word & WMITLV_D_ARRAY) ? 1u : 0u};
}

void wmitlv_refuse(uint32_t cmd_id, uint32_t index, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "WMI TLV check: cmd %#x TLV %u refused (%u)", cmd_id, index, why);
}

enum : uint32_t {
  WHY_TAG = 1,
  WHY_PAST_END = 2,
  WHY_NO_ROOM = 3,
  WHY_BAD_ARRAY = 4,
  WHY_BAD_ELEMENT = 5,
};

}  // namespace

bool wmitlv_desc_rows_valid(const uint32_t* words, uint32_t word_count) {
  if (!words && word_count) return false;
  uint32_t w = 0;
  while (w < word_count) {
    const uint32_t n = WMITLV_HEAD_N.get(words[w]);
    if (n > WMITLV_MAX_TLVS || n > word_count - w - 1) return false;
    w += 1 + n;
  }
  return true;
}

void wmitlv_register_desc(wmitlv_desc_block* b) {
  A_ASSERT(b && wmitlv_desc_rows_valid(b->words, b->word_count));
  for (const wmitlv_desc_block* x = wmitlv_blocks_head; x; x = x->next)
    if (x == b) return;
  // One row per command: a second one would never be read.
  for (uint32_t w = 0; w < b->word_count; w += 1 + WMITLV_HEAD_N.get(b->words[w])) {
    const uint32_t id = WMITLV_HEAD_ID.get(b->words[w]);
    A_ASSERT(!wmitlv_find(id) && wmitlv_find_in(b->words, b->word_count, id) == &b->words[w]);
  }
  b->next = nullptr;
  if (wmitlv_blocks_tail)
    wmitlv_blocks_tail->next = b;
  else
    wmitlv_blocks_head = b;
  wmitlv_blocks_tail = b;
}

const wmitlv_desc_block* wmitlv_desc_blocks(void) { return wmitlv_blocks_head; }

int wmitlv_get_attributes(uint32_t cmd_id, uint32_t index, wmitlv_attributes* attr) {
  const uint32_t* h = wmitlv_find(cmd_id);
  if (!h || !attr) return 1;
  const uint32_t n = WMITLV_HEAD_N.get(h[0]);
  attr->num_tlvs = n;
  if (index == WMITLV_INDEX_COUNT_ONLY) return 0;
  if (index >= n) return 1;
  const wmitlv_d d = wmitlv_decode(h[1 + index]);
  attr->index = index;
  attr->tag = d.tag;
  attr->size = d.size;
  attr->array = d.array;
  attr->count = d.count;
  return 0;
}

const uint32_t* wmitlv_find_row(uint32_t cmd_id) { return wmitlv_find(cmd_id); }

int wmitlv_check_and_pad_tlvs(uint8_t* p, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out, uint32_t room,
                              uint32_t* new_len) {
  const uint32_t* row = wmitlv_find(cmd_id);
  if (!row) {
    if (out) *out = nullptr;
    if (new_len) *new_len = len;
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI TLV check: no descriptor for cmd %#x", cmd_id);
    return -1;
  }
  return wmitlv_check_row(row, p, len, cmd_id, out, room, new_len);
}

namespace {
// Clears entries [from, to) of the TLV array.
inline void wmitlv_clear(wmitlv_array_entry* arr, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k < to; ++k) arr[k] = wmitlv_array_entry{};
}

// The stream's length after a move, or why the move was refused (the length
// then unchanged).
struct wmitlv_moved {
  uint32_t len;
  uint32_t why;
};

// Opens `grow` zero bytes at offset `end` of the stream of `len` bytes (the
// rest moving along) when the buffer's `room` allows it.
[[gnu::noinline]] wmitlv_moved wmitlv_open_gap(uint8_t* p, uint32_t len, uint32_t room, uint32_t end, uint32_t grow) {
  if (grow > room - len) return {len, WHY_NO_ROOM};
  memmove(p + end + grow, p + end, len - end);
  memset(p + end, 0, grow);
  return {len + grow, 0};
}

// Brings the `count` elements of `host` bytes of a tag-18 array at `data`
// (`rem` bytes after the last whole one, the TLV ending at offset `tail`) to
// the firmware's `fw` bytes each: grown with zeros at each element's end or
// cut, the rest of the stream moving along.
[[gnu::noinline]] wmitlv_moved wmitlv_resize_elements(uint8_t* p, uint32_t len, uint32_t room, uint8_t* data,
                                                      uint32_t tail, uint32_t count, uint32_t host, uint32_t rem,
                                                      uint32_t fw) {
  if (host < fw) {
    const uint64_t grow64 = (uint64_t)count * (fw - host);
    if (grow64 > room - len) return {len, WHY_NO_ROOM};
    const uint32_t grow = (uint32_t)grow64;
    memmove(p + tail + grow, p + tail, len - tail);
    // The bytes after the last whole element, then the elements, last first.
    memmove(data + count * fw, data + count * host, rem);
    for (uint32_t k = count; k-- > 0;) {
      memmove(data + k * fw, data + k * host, host);
      memset(data + k * fw + host, 0, fw - host);
    }
    return {len + grow, 0};
  }
  const uint32_t cut = count * (host - fw);
  for (uint32_t k = 1; k < count; ++k) memmove(data + k * fw, data + k * host, fw);
  memmove(data + count * fw, data + count * host, rem);
  memmove(p + tail - cut, p + tail, len - tail);
  return {len - cut, 0};
}
}  // namespace

int wmitlv_check_row(const uint32_t* row, uint8_t* p, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out,
                     uint32_t room, uint32_t* new_len) {
  if (out) *out = nullptr;
  if (new_len) *new_len = len;
  A_ASSERT(row);
  // The array buffer is shared: only "WLAN RT" (or a caller outside the WLAN threads) may use it.
  const int32_t self = cmnos_thread_self_id();
  A_ASSERT(self == (int32_t)WLAN_THREAD_RT || self < 0);
  const uint32_t n = WMITLV_HEAD_N.get(row[0]);
  if (!wmitlv_array_buf || n > WMITLV_MAX_TLVS || n > wmitlv_array_cap) return -1;
  wmitlv_array_entry* arr = wmitlv_array_buf;
  // Each entry the walk reaches is written whole; this command's entries
  // it does not reach and whatever the previous command filled beyond them
  // are cleared after it: a handler never finds the previous command's
  // pointers in an entry its row does not fill (a row of no TLVs included).
  const uint32_t dirty = n > wmitlv_array_used ? n : wmitlv_array_used;
  wmitlv_array_used = dirty;
  uint32_t i = 0;
  uint32_t why = 0;
  if (n != 0 && len > 3 && p) {
    if (room > WMITLV_PAD_ROOM) room = WMITLV_PAD_ROOM;
    if (room < len) room = len;  // the caller's bytes are always there
    uint32_t off = 0;
    for (; i < n && len - off >= WMITLV_HDR_LEN; ++i) {
      const wmitlv_d a = wmitlv_decode(row[1 + i]);
      const uint32_t h = wlan_get_le32(p + off);
      const uint32_t tag = wmitlv_hdr_tag(h);
      if (tag != a.tag) {
        why = WHY_TAG;
        break;
      }
      const bool is_array = wmitlv_tag_is_array(tag);
      const uint32_t data_off = is_array ? off + WMITLV_HDR_LEN : off;
      uint32_t data_len = wmitlv_hdr_len(h) + (is_array ? 0 : WMITLV_HDR_LEN);
      if (data_len > len - data_off) {
        why = WHY_PAST_END;
        break;
      }
      uint8_t* data = p + data_off;
      wmitlv_array_entry e = {};
      if (!a.array) {
        const uint32_t expected = a.count == WMITLV_COUNT_ONE ? a.size : a.size * a.count;
        if (data_len < expected) {
          const wmitlv_moved m = wmitlv_open_gap(p, len, room, data_off + data_len, expected - data_len);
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
          why = WHY_BAD_ARRAY;
          break;
        }
        e.count = data_len / a.size;
        e.ptr = data_len ? data : nullptr;
      } else if (tag == WMITLV_TAG_ARRAY_STRUC) {
        if (data_len > 0) {
          if (data_len < WMITLV_HDR_LEN || a.size < WMITLV_HDR_LEN) {
            why = WHY_BAD_ELEMENT;
            break;
          }
          const uint32_t host_size = wmitlv_hdr_len(wlan_get_le32(data)) + WMITLV_HDR_LEN;
          if (host_size > data_len) {
            why = WHY_BAD_ELEMENT;
            break;
          }
          const uint32_t count = data_len / host_size;
          if (host_size != a.size) {
            const wmitlv_moved m = wmitlv_resize_elements(p, len, room, data, data_off + data_len, count, host_size,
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
        why = WHY_BAD_ARRAY;
        break;
      }
      arr[i] = e;
      off = data_off + data_len;
    }
  }
  // The entries not reached, and the previous command's beyond them.
  wmitlv_clear(arr, i, dirty);
  wmitlv_array_used = i;
  if (why) {
    // Refused: the entries filled so far stay until the next check.
    wmitlv_refuse(cmd_id, i, why);
    return -1;
  }
  if (new_len) *new_len = len;
  if (out) *out = arr;
  return 0;
}
