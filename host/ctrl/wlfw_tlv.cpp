/*
 * Writes integers, counts and strings as little-endian bytes, wraps them as TLVs, and takes such
 * messages apart again. ValueWriter builds one value and MsgWriter puts type and length in front
 * of it; on the way back parse_tlvs cuts up the message and ValueReader walks a single value. The
 * reader holds a reference, so the value has to outlive it. A failed read is remembered, which
 * lets callers read several fields and test once at the end.
 */
#include "ctrl/wlfw_tlv.h"

namespace host::ctrl {

ValueWriter& ValueWriter::u8(uint8_t v) {
  v_.push_back(v);
  return *this;
}
ValueWriter& ValueWriter::u16(uint16_t v) {
  for (int i = 0; i < 2; ++i) v_.push_back((uint8_t)(v >> (8 * i)));
  return *this;
}
ValueWriter& ValueWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) v_.push_back((uint8_t)(v >> (8 * i)));
  return *this;
}
ValueWriter& ValueWriter::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) v_.push_back((uint8_t)(v >> (8 * i)));
  return *this;
}
// The limit sets the width, not n: 4 goes out as 04 with max 32 but as 04 00 with max 6144.
ValueWriter& ValueWriter::count(uint32_t n, uint32_t max) { return max <= 255 ? u8((uint8_t)n) : u16((uint16_t)n); }
ValueWriter& ValueWriter::bytes(const Bytes& b) {
  v_.insert(v_.end(), b.begin(), b.end());
  return *this;
}
ValueWriter& ValueWriter::str_nested(const std::string& s) {
  u8((uint8_t)s.size());
  v_.insert(v_.end(), s.begin(), s.end());
  return *this;
}

MsgWriter& MsgWriter::tlv_raw(uint8_t type, const Bytes& value) {
  m_.push_back(type);
  m_.push_back((uint8_t)value.size());
  m_.push_back((uint8_t)(value.size() >> 8));
  m_.insert(m_.end(), value.begin(), value.end());
  return *this;
}
MsgWriter& MsgWriter::tlv(uint8_t type, const ValueWriter& v) { return tlv_raw(type, v.value()); }
MsgWriter& MsgWriter::str(uint8_t type, const std::string& s) { return tlv_raw(type, Bytes(s.begin(), s.end())); }

std::optional<std::vector<Tlv>> parse_tlvs(const Bytes& msg) {
  std::vector<Tlv> out;
  size_t pos = 0;
  while (pos < msg.size()) {
    if (msg.size() - pos < 3) return std::nullopt;
    uint8_t type = msg[pos];
    size_t len = msg[pos + 1] | (size_t)msg[pos + 2] << 8;
    pos += 3;
    if (len > msg.size() - pos) return std::nullopt;
    out.push_back({type, Bytes(msg.begin() + (long)pos, msg.begin() + (long)(pos + len))});
    pos += len;
  }
  return out;
}

// The pointer refers into tlvs and holds only while that vector lives unchanged; among duplicates
// the first match wins.
const Tlv* find_tlv(const std::vector<Tlv>& tlvs, uint8_t type) {
  for (const auto& t : tlvs)
    if (t.type == type) return &t;
  return nullptr;
}

uint64_t ValueReader::le(size_t n) {
  // pos_ never exceeds the size, so the subtraction cannot wrap. A failed read leaves pos_ where
  // it was.
  if (!ok_ || v_.size() - pos_ < n) {
    ok_ = false;
    return 0;
  }
  uint64_t x = 0;
  for (size_t i = 0; i < n; ++i) x |= (uint64_t)v_[pos_ + i] << (8 * i);
  pos_ += n;
  return x;
}
uint8_t ValueReader::u8() { return (uint8_t)le(1); }
uint16_t ValueReader::u16() { return (uint16_t)le(2); }
uint32_t ValueReader::u32() { return (uint32_t)le(4); }
uint64_t ValueReader::u64() { return le(8); }
uint32_t ValueReader::count(uint32_t max) {
  uint32_t n = max <= 255 ? u8() : u16();
  // n is returned even when it is over the limit, so callers have to check ok() or done().
  if (n > max) ok_ = false;
  return n;
}
std::string ValueReader::str_nested() {
  size_t n = u8();
  if (!ok_ || v_.size() - pos_ < n) {
    ok_ = false;
    return {};
  }
  std::string s(v_.begin() + (long)pos_, v_.begin() + (long)(pos_ + n));
  pos_ += n;
  return s;
}
std::string ValueReader::rest_as_string() {
  std::string s(v_.begin() + (long)pos_, v_.end());
  pos_ = v_.size();
  return s;
}

}  // namespace host::ctrl
