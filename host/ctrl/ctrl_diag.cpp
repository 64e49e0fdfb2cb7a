// Host side of the diagnostic memory access.
#include "ctrl/ctrl_diag.h"

namespace host::ctrl {

namespace {
// This is above 255, so the data count takes two bytes in both directions.
constexpr uint32_t kDataMax = 6144;
}

Bytes build_diag_read(uint32_t offset, uint32_t mem_type, uint32_t length) {
  return MsgWriter().u32(0x01, offset).u32(0x02, mem_type).u32(0x03, length).bytes();
}

Bytes build_diag_write(uint32_t offset, uint32_t mem_type, const Bytes& data) {
  return MsgWriter()
      .u32(0x01, offset)
      .u32(0x02, mem_type)
      .tlv(0x03, ValueWriter().count((uint32_t)data.size(), kDataMax).bytes(data))
      .bytes();
}

std::optional<Bytes> parse_diag_read(const Response& r) {
  if (!r.success()) return std::nullopt;
  const Tlv* t = find_tlv(r.tlvs, 0x10);
  // A success without TLV 0x10 gives empty data, which stays distinct from nullopt.
  if (!t) return Bytes();
  ValueReader v(t->value);
  uint32_t n = v.count(kDataMax);
  Bytes out;
  for (uint32_t i = 0; i < n && v.ok(); ++i) out.push_back(v.u8());
  // done() also rejects leftovers: with 4 data bytes, a count of 5 fails and so does a count of 3.
  if (!v.done()) return std::nullopt;
  return out;
}

}  // namespace host::ctrl
