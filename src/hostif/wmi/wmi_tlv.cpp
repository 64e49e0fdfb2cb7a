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
#include "hostif/wmi/wmi_tlv_check.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_tlv");

WLAN_BSS wmitlv_array_state g_wmitlv_array;
WLAN_BSS static wmitlv_desc_block* wmitlv_blocks_head;
WLAN_BSS static wmitlv_desc_block* wmitlv_blocks_tail;
// The row found last: a host sends the same few commands over and over, and
// rows never move or go (blocks are only added).
WLAN_BSS static const uint32_t* wmitlv_last_row;

void wmitlv_set_array_buf(wmitlv_array_entry* buf, uint32_t capacity) {
  g_wmitlv_array.buf = buf;
  g_wmitlv_array.cap = capacity;
  g_wmitlv_array.used = capacity;  // a new buffer is cleared whole by the first check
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

}  // namespace

void wmitlv_refuse(uint32_t cmd_id, uint32_t index, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "WMI TLV check: cmd %#x TLV %u refused (%u)", cmd_id, index, why);
}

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
  const wmitlv_d d = wmitlv_d_decode(h[1 + index]);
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

wmitlv_moved wmitlv_open_gap(uint8_t* p, uint32_t len, uint32_t room, uint32_t end, uint32_t grow) {
  if (grow > room - len) return {len, WMITLV_WHY_NO_ROOM};
  memmove(p + end + grow, p + end, len - end);
  memset(p + end, 0, grow);
  return {len + grow, 0};
}

wmitlv_moved wmitlv_resize_elements(uint8_t* p, uint32_t len, uint32_t room, uint8_t* data, uint32_t tail,
                                    uint32_t count, uint32_t host, uint32_t rem, uint32_t fw) {
  if (host < fw) {
    const uint64_t grow64 = (uint64_t)count * (fw - host);
    if (grow64 > room - len) return {len, WMITLV_WHY_NO_ROOM};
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

int wmitlv_check_row(const uint32_t* row, uint8_t* p, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out,
                     uint32_t room, uint32_t* new_len) {
  return wmitlv_check_row_inline(row, p, len, cmd_id, out, [room] { return room; }, new_len);
}
