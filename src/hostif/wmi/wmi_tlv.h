// WMI TLV checking and padding.
//
// Every WMI command has a constant descriptor: the TLVs it carries, in
// order, each a structure, a fixed array or a variable array. The checker
// walks a command's TLV stream against it, refuses a stream whose tags or
// lengths do not match, pads structures that an older host sent shorter than
// the firmware's definition with zeros (in place), resizes the elements of
// tag-18 arrays to the firmware's element size, and fills the shared TLV
// array (pointer, count, padded) that handlers read instead of the stream.
//
// Descriptor rows: one head word per command (bits 0-23 id, 24-31 TLV
// count n), then n TLV words (bits 0-11 tag, 12-20 size, 21-29 fixed count,
// 510 = one structure, bit 30 array flag). The rows of the commands whose
// tables the host-interface layer does not register itself are shared
// (wmitlv_desc); every other subsystem keeps its rows beside its dispatch
// table, and the lookup goes through the shared rows, then the registered
// blocks in order.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_wire.h"

enum : uint32_t {
  WMITLV_MAX_TLVS = 12,
  WMITLV_COUNT_ONE = 510,
  WMITLV_PAD_ROOM = 2048,       // no move or fill goes further than this from the payload start
  WMITLV_INDEX_COUNT_ONLY = 0xffffffff,
  WMITLV_D_ARRAY = 1u << 30,
};
// A command's head word: its id and the number of TLV words that follow.
constexpr wlan_field32 WMITLV_HEAD_ID = {0, 24};
constexpr wlan_field32 WMITLV_HEAD_N = {24, 8};
// A TLV word: tag, element size, element count (and the array flag).
constexpr wlan_field32 WMITLV_D_TAG = {0, 12};
constexpr wlan_field32 WMITLV_D_SIZE = {12, 9};
constexpr wlan_field32 WMITLV_D_COUNT = {21, 9};

constexpr uint32_t wmitlv_d_head(uint32_t id, uint32_t n) { return WMITLV_HEAD_ID.make(id) | WMITLV_HEAD_N.make(n); }
constexpr uint32_t wmitlv_d_tlv(uint32_t tag, uint32_t size, uint32_t count, bool array) {
  return WMITLV_D_TAG.make(tag) | WMITLV_D_SIZE.make(size) | WMITLV_D_COUNT.make(count) | (array ? WMITLV_D_ARRAY : 0u);
}

// The descriptor words are written only through the macros below: each
// checks at compile time that its values fit their fields (a structure of
// 512 bytes or more would otherwise be described as a tiny one), and a row
// counts its own TLV words.
namespace wmitlv_detail {
template <uint32_t Tag, uint32_t Size, uint32_t Count, bool Array>
constexpr uint32_t tlv_word() {
  static_assert(WMITLV_D_TAG.fits(Tag), "WMI TLV descriptor: the tag does not fit its 12 bits");
  static_assert(WMITLV_D_SIZE.fits(Size), "WMI TLV descriptor: a size of 512 bytes or more does not fit its 9 bits");
  static_assert(WMITLV_D_COUNT.fits(Count), "WMI TLV descriptor: the count does not fit its 9 bits");
  static_assert(Array || Size > 0, "WMI TLV descriptor: a structure or fixed array of size 0");
  return wmitlv_d_tlv(Tag, Size, Count, Array);
}
template <uint32_t Id, uint32_t N>
constexpr uint32_t head_word() {
  static_assert(WMITLV_HEAD_ID.fits(Id), "WMI TLV descriptor: the command id does not fit its 24 bits");
  static_assert(N <= WMITLV_MAX_TLVS, "WMI TLV descriptor: more TLVs than the TLV array holds");
  return wmitlv_d_head(Id, N);
}
template <typename... T>
constexpr uint32_t count(T...) {
  return (uint32_t)sizeof...(T);
}
}  // namespace wmitlv_detail

// One structure of `size` bytes (its own TLV header included).
#define WMITLV_STRUC(tag_, size_) (wmitlv_detail::tlv_word<(tag_), (size_), WMITLV_COUNT_ONE, false>())
// A fixed array of `count` elements of `size` bytes.
#define WMITLV_FIXED(tag_, size_, count_) (wmitlv_detail::tlv_word<(tag_), (size_), (count_), false>())
// A variable array (tags 16, 17, 19: element size; 18: the firmware's element size with its header).
#define WMITLV_VAR(tag_, size_) (wmitlv_detail::tlv_word<(tag_), (size_), 0, true>())
// A command's row: its head word and its TLV words, counted.
#define WMITLV_ROW(id_, ...) \
  wmitlv_detail::head_word<(id_), wmitlv_detail::count(__VA_ARGS__)>() __VA_OPT__(, ) __VA_ARGS__

// Descriptor rows that a subsystem keeps beside its dispatch table; the
// table's registration registers them (wmi_svc.h).
struct wmitlv_desc_block {
  wmitlv_desc_block* next;       // set by registration
  const uint32_t* words;
  uint32_t word_count;
};

struct wmitlv_attributes {
  uint32_t index;
  uint32_t tag;
  uint32_t size;
  uint32_t array;
  uint32_t count;
  uint32_t num_tlvs;
};

// The shared descriptor rows: those of commands whose tables the
// host-interface layer does not register itself (wmi_tlv_desc.cpp).
extern const uint32_t wmitlv_desc[];
extern const uint32_t wmitlv_desc_words;

// Registers a block of rows. A block whose rows do not add up to its word
// count, a row of more than 12 TLVs, or a command that already has a row are
// broken invariants. Registering a block twice changes nothing.
void wmitlv_register_desc(wmitlv_desc_block* block);
// The registered blocks, in registration order (the shared rows are not among them).
const wmitlv_desc_block* wmitlv_desc_blocks(void);
// True when `words` holds whole rows of at most 12 TLVs each.
bool wmitlv_desc_rows_valid(const uint32_t* words, uint32_t word_count);

// 0 found, 1 not found or index out of range; index WMITLV_INDEX_COUNT_ONLY
// asks only for the TLV count (attr->num_tlvs).
int wmitlv_get_attributes(uint32_t cmd_id, uint32_t index, wmitlv_attributes* attr);
// Walks, pads and trims the stream in place. `room` is what the buffer
// offers from `payload` on (at most 2048 bytes are used); a stream whose
// padding would not fit is refused. Returns 0 with *out naming the TLV array,
// or -1 with *out null. `*new_len`, when given, gets the payload length after
// padding and trimming. Every entry of the array beyond the command's own is
// cleared, so a handler never reads the previous command's pointers.
int wmitlv_check_and_pad_tlvs(uint8_t* payload, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out,
                              uint32_t room = WMITLV_PAD_ROOM, uint32_t* new_len = nullptr);
// The descriptor row of a command (its head word), or null: what
// wmitlv_check_row takes, found once per command.
const uint32_t* wmitlv_find_row(uint32_t cmd_id);
// wmitlv_check_and_pad_tlvs over the command's row found already (`row`
// is wmitlv_find_row(cmd_id), never null).
int wmitlv_check_row(const uint32_t* row, uint8_t* payload, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out,
                     uint32_t room, uint32_t* new_len);
// Publishes the shared TLV array buffer (capacity in entries).
void wmitlv_set_array_buf(wmitlv_array_entry* buf, uint32_t capacity);
