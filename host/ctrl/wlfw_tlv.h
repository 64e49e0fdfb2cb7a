// Host side of the control service's byte encoding: a TLV writer and reader
// written from the service's message layouts, independent of the firmware's
// own encoder.
//
// A message is a sequence of TLVs: type (1 byte), length (2 bytes, little
// endian), value. Integers are little endian; an array of at most n elements
// carries a count first (1 byte when n <= 255, else 2 bytes); a string that
// is a whole TLV value has no count; a string inside a structure has a
// 1-byte length first.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::ctrl {

using Bytes = std::vector<uint8_t>;

// Builds one TLV value, then appends it to a message.
class ValueWriter {
 public:
  ValueWriter& u8(uint8_t v);
  ValueWriter& u16(uint16_t v);
  ValueWriter& u32(uint32_t v);
  ValueWriter& u64(uint64_t v);
  ValueWriter& count(uint32_t n, uint32_t max);   // the count of an array [<=max]
  ValueWriter& bytes(const Bytes& b);
  ValueWriter& str_nested(const std::string& s); // a string inside a structure
  const Bytes& value() const { return v_; }

 private:
  Bytes v_;
};

class MsgWriter {
 public:
  MsgWriter& tlv(uint8_t type, const ValueWriter& v);
  MsgWriter& tlv_raw(uint8_t type, const Bytes& value);
  MsgWriter& u8(uint8_t type, uint8_t v) { return tlv(type, ValueWriter().u8(v)); }
  MsgWriter& u16(uint8_t type, uint16_t v) { return tlv(type, ValueWriter().u16(v)); }
  MsgWriter& u32(uint8_t type, uint32_t v) { return tlv(type, ValueWriter().u32(v)); }
  MsgWriter& u64(uint8_t type, uint64_t v) { return tlv(type, ValueWriter().u64(v)); }
  MsgWriter& str(uint8_t type, const std::string& s);
  const Bytes& bytes() const { return m_; }

 private:
  Bytes m_;
};

struct Tlv {
  uint8_t type;
  Bytes value;
};

// Splits a message into its TLVs; nullopt when a header or length runs past the end.
std::optional<std::vector<Tlv>> parse_tlvs(const Bytes& msg);
const Tlv* find_tlv(const std::vector<Tlv>& tlvs, uint8_t type);

// Reads a TLV value in order; every read fails (ok() false) once past the end.
class ValueReader {
 public:
  explicit ValueReader(const Bytes& v) : v_(v) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  uint32_t count(uint32_t max);
  std::string str_nested();
  std::string rest_as_string();
  bool ok() const { return ok_; }
  bool done() const { return ok_ && pos_ == v_.size(); }

 private:
  uint64_t le(size_t n);
  const Bytes& v_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace host::ctrl
