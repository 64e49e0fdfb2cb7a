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
// Descriptor table: one head word per command (bits 0-23 id, 24-31 TLV
// count n), then n TLV words (bits 0-11 tag, 12-20 size, 21-29 fixed count,
// 510 = one structure, bit 30 array flag).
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
// One structure of `size` bytes (its own TLV header included).
constexpr uint32_t WMITLV_STRUC(uint32_t tag, uint32_t size) { return wmitlv_d_tlv(tag, size, WMITLV_COUNT_ONE, false); }
// A fixed array of `count` elements of `size` bytes.
constexpr uint32_t WMITLV_FIXED(uint32_t tag, uint32_t size, uint32_t count) { return wmitlv_d_tlv(tag, size, count, false); }
// A variable array (tags 16, 17, 19: element size; 18: the firmware's element size with its header).
constexpr uint32_t WMITLV_VAR(uint32_t tag, uint32_t size) { return wmitlv_d_tlv(tag, size, 0, true); }

struct wmitlv_attributes {
  uint32_t index;
  uint32_t tag;
  uint32_t size;
  uint32_t array;
  uint32_t count;
  uint32_t num_tlvs;
};

// The constant descriptor table.
extern const uint32_t wmitlv_desc[];
extern const uint32_t wmitlv_desc_words;

// 0 found, 1 not found or index out of range; index WMITLV_INDEX_COUNT_ONLY
// asks only for the TLV count (attr->num_tlvs).
int wmitlv_get_attributes(uint32_t cmd_id, uint32_t index, wmitlv_attributes* attr);
// Walks, pads and trims the stream in place. `room` is what the buffer
// offers from `payload` on (at most 2048 bytes are used); a stream whose
// padding would not fit is refused. Returns 0 with *out naming the TLV array,
// or -1 with *out null. `*new_len`, when given, gets the payload length after
// padding and trimming.
int wmitlv_check_and_pad_tlvs(uint8_t* payload, uint32_t len, uint32_t cmd_id, wmitlv_array_entry** out,
                              uint32_t room = WMITLV_PAD_ROOM, uint32_t* new_len = nullptr);
// Publishes the shared TLV array buffer (capacity in entries).
void wmitlv_set_array_buf(wmitlv_array_entry* buf, uint32_t capacity);
