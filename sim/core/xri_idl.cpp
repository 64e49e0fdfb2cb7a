// Message encoding of the message service: C structures <-> TLV bytes, driven
// by the service's interface description. The byte format is described in
// xri.h.
#include <cstring>

#include "xri.h"

namespace {

// Translates messages between C structures and TLV bytes by walking element tables, so a message's
// layout lives in its description and not in code. The encode and decode entry points look up the
// message and handle the three-byte TLV headers. Each value then goes through an elem_value
// function, which deals with presence of a count and array stepping, and a one function, which
// handles a single instance and calls back into the first for structure members. Writer and Reader
// carry the position through that recursion. The two directions mirror each other, so a format
// change in one needs the same change in the other.
uint32_t scalar_size(uint8_t t) {
  switch (t) {
    case XRI_IDL_U8: return 1;
    case XRI_IDL_U16: return 2;
    case XRI_IDL_U32: return 4;
    case XRI_IDL_U64: return 8;
    default: return 0;
  }
}

// The first entry with a matching id wins. A null service gives nullptr, as an unknown id does, so
// the encode and decode callers report both as message id not found.
const xri_idl_msg* find_msg(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind, uint16_t id) {
  if (!svc) return nullptr;
  const xri_idl_msg* tab = nullptr;
  uint32_t n = 0;
  switch (kind) {
    case XRI_IDL_REQUEST: tab = svc->reqs; n = svc->n_reqs; break;
    case XRI_IDL_RESPONSE: tab = svc->resps; n = svc->n_resps; break;
    case XRI_IDL_INDICATION: tab = svc->inds; n = svc->n_inds; break;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (tab[i].msg_id == id) return &tab[i];
  return nullptr;
}

// Width in bytes of a count or length prefix. It depends on the declared maximum, not the actual
// count, so both sides derive it without negotiation: a maximum of 255 gives one byte, 256 gives
// two.
uint32_t count_width(uint32_t max) { return max <= 255 ? 1 : 2; }

// ---- writer ----------------------------------------------------------------
struct Writer {
  uint8_t* buf;
  uint32_t cap;
  uint32_t pos = 0;
  // Sticky: a put that does not fit writes nothing and leaves pos alone, but a later, smaller one
  // may still succeed, so callers must test this flag before using the output.
  bool overflow = false;
  void put(const void* p, uint32_t n) {
    if (pos + n > cap) { overflow = true; return; }
    std::memcpy(buf + pos, p, n);
    pos += n;
  }
  void put_le(uint64_t v, uint32_t n) {
    uint8_t b[8];
    // Shifting makes the wire order little-endian whatever the host order; 0x1234 in two bytes
    // becomes 34 12.
    for (uint32_t i = 0; i < n; ++i) b[i] = (uint8_t)(v >> (8 * i));
    put(b, n);
  }
};

uint64_t load_le_host(const uint8_t* p, uint32_t n) {
  // C structures are in host order; read them with memcpy.
  switch (n) {
    case 1: return *p;
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

void store_host(uint8_t* p, uint64_t v, uint32_t n) {
  switch (n) {
    case 1: *p = (uint8_t)v; break;
    case 2: { uint16_t x = (uint16_t)v; std::memcpy(p, &x, 2); break; }
    case 4: { uint32_t x = (uint32_t)v; std::memcpy(p, &x, 4); break; }
    default: std::memcpy(p, &v, 8); break;
  }
}

int encode_elem_value(Writer& w, const xri_idl_elem& e, const uint8_t* base, bool nested);

// Encodes one element instance (no count) at `p`.
int encode_one(Writer& w, const xri_idl_elem& e, const uint8_t* p, bool nested) {
  if (e.elem_type == XRI_IDL_STRUCT) {
    for (uint32_t m = 0; m < e.n_members; ++m) {
      int rc = encode_elem_value(w, e.members[m], p, true);
      if (rc) return rc;
    }
    return XRI_IDL_LIB_NO_ERR;
  }
  if (e.elem_type == XRI_IDL_STRING) {
    // Looks one byte past the longest permitted text, so a result above max_count means that no
    // terminator was found within the field.
    size_t len = strnlen(reinterpret_cast<const char*>(p), e.max_count + 1u);
    if (len > e.max_count) return XRI_IDL_LIB_ARRAY_TOO_BIG;
    // A string inside a structure needs a length prefix because other members may follow it. At
    // top level the TLV length already delimits it.
    if (nested) w.put_le(len, count_width(e.max_count));
    w.put(p, (uint32_t)len);
    return XRI_IDL_LIB_NO_ERR;
  }
  uint32_t sz = scalar_size(e.elem_type);
  if (!sz) return XRI_IDL_LIB_PARAMETER_ERROR;
  // The C field may be wider than the wire value (a 32-bit field sent as 16 bits).
  uint32_t csz = e.elem_size ? e.elem_size : sz;
  if (csz != 1 && csz != 2 && csz != 4 && csz != 8) return XRI_IDL_LIB_PARAMETER_ERROR;
  uint64_t v = load_le_host(p, csz);
  // Refuses a value that the narrower wire type would truncate: 0x12345 in a 32-bit field sent as
  // 16 bits leaves 1 after the shift and fails.
  if (csz > sz && (v >> (8 * sz)) != 0) return XRI_IDL_LIB_PARAMETER_ERROR;
  w.put_le(v, sz);
  return XRI_IDL_LIB_NO_ERR;
}

// Encodes an element's value (count and elements) from structure `base`.
int encode_elem_value(Writer& w, const xri_idl_elem& e, const uint8_t* base, bool nested) {
  uint32_t n = 1;
  if (e.array == XRI_IDL_FIXED) {
    n = e.max_count;
  } else if (e.array == XRI_IDL_VAR) {
    uint32_t cnt;
    // The count in the C structure is a 32-bit field, whatever width it takes on the wire.
    std::memcpy(&cnt, base + e.count_offset, 4);
    if (cnt > e.max_count) return XRI_IDL_LIB_ARRAY_TOO_BIG;
    w.put_le(cnt, count_width(e.max_count));
    n = cnt;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Offsets are relative to the enclosing structure, and elem_size is the stride, so arrays need
    // a non-zero elem_size.
    int rc = encode_one(w, e, base + e.offset + (size_t)i * e.elem_size, nested);
    if (rc) return rc;
  }
  return XRI_IDL_LIB_NO_ERR;
}

// ---- reader ----------------------------------------------------------------
struct Reader {
  const uint8_t* p;
  uint32_t len;
  uint32_t pos = 0;
  bool get(void* out, uint32_t n) {
    // pos never exceeds len, so the subtraction cannot wrap, whereas adding n to pos could.
    if (n > len - pos) return false;
    std::memcpy(out, p + pos, n);
    pos += n;
    return true;
  }
  bool get_le(uint64_t* v, uint32_t n) {
    uint8_t b[8];
    if (!get(b, n)) return false;
    uint64_t x = 0;
    for (uint32_t i = 0; i < n; ++i) x |= (uint64_t)b[i] << (8 * i);
    *v = x;
    return true;
  }
};

int decode_elem_value(Reader& r, const xri_idl_elem& e, uint8_t* base, bool nested);

int decode_one(Reader& r, const xri_idl_elem& e, uint8_t* p, bool nested) {
  if (e.elem_type == XRI_IDL_STRUCT) {
    for (uint32_t m = 0; m < e.n_members; ++m) {
      int rc = decode_elem_value(r, e.members[m], p, true);
      if (rc) return rc;
    }
    return XRI_IDL_LIB_NO_ERR;
  }
  if (e.elem_type == XRI_IDL_STRING) {
    uint64_t len;
    if (nested) {
      if (!r.get_le(&len, count_width(e.max_count))) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
    } else {
      len = r.len - r.pos;  // a whole TLV value
    }
    // Must precede the copy, since the length comes from the message. The destination needs
    // max_count + 1 bytes to hold the terminator written below.
    if (len > e.max_count) return XRI_IDL_LIB_ARRAY_TOO_BIG;
    if (!r.get(p, (uint32_t)len)) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
    p[len] = 0;
    return XRI_IDL_LIB_NO_ERR;
  }
  uint32_t sz = scalar_size(e.elem_type);
  if (!sz) return XRI_IDL_LIB_PARAMETER_ERROR;
  uint32_t csz = e.elem_size ? e.elem_size : sz;
  if (csz != 1 && csz != 2 && csz != 4 && csz != 8) return XRI_IDL_LIB_PARAMETER_ERROR;
  uint64_t v;
  if (!r.get_le(&v, sz)) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
  // The reverse of the encoder's check: here the C field may be the narrower side, so a 32-bit
  // wire value of 0x100 is refused for a one-byte field.
  if (csz < sz && (v >> (8 * csz)) != 0) return XRI_IDL_LIB_PARAMETER_ERROR;
  store_host(p, v, csz);
  return XRI_IDL_LIB_NO_ERR;
}

int decode_elem_value(Reader& r, const xri_idl_elem& e, uint8_t* base, bool nested) {
  uint32_t n = 1;
  if (e.array == XRI_IDL_FIXED) {
    n = e.max_count;
  } else if (e.array == XRI_IDL_VAR) {
    uint64_t cnt;
    if (!r.get_le(&cnt, count_width(e.max_count))) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
    if (cnt > e.max_count) return XRI_IDL_LIB_ARRAY_TOO_BIG;
    uint32_t c32 = (uint32_t)cnt;
    std::memcpy(base + e.count_offset, &c32, 4);
    n = c32;
  }
  for (uint32_t i = 0; i < n; ++i) {
    int rc = decode_one(r, e, base + e.offset + (size_t)i * e.elem_size, nested);
    if (rc) return rc;
  }
  return XRI_IDL_LIB_NO_ERR;
}

// Largest encoded size of an element's value.
uint32_t max_value_len(const xri_idl_elem& e, bool nested) {
  uint32_t one;
  if (e.elem_type == XRI_IDL_STRUCT) {
    one = 0;
    for (uint32_t m = 0; m < e.n_members; ++m) one += max_value_len(e.members[m], true);
  } else if (e.elem_type == XRI_IDL_STRING) {
    one = e.max_count + (nested ? count_width(e.max_count) : 0);
  } else {
    one = scalar_size(e.elem_type);
  }
  if (e.array == XRI_IDL_FIXED) return one * e.max_count;
  // For example, up to 300 16-bit values need 2 + 2 * 300 = 602 bytes.
  if (e.array == XRI_IDL_VAR) return count_width(e.max_count) + one * e.max_count;
  return one;
}

}  // namespace

extern "C" int xri_idl_message_encode(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind,
                                      uint16_t msg_id, const void* c_struct, uint32_t c_struct_len, void* buf,
                                      uint32_t buf_len, uint32_t* out_len) {
  const xri_idl_msg* m = find_msg(svc, kind, msg_id);
  if (!m) return XRI_IDL_LIB_MESSAGE_ID_NOT_FOUND;
  // The structure may be null only for a message without elements. The output length is written on
  // success alone.
  if (!out_len || (!buf && buf_len) || (m->n_elems && (!c_struct || c_struct_len < m->c_struct_len)))
    return XRI_IDL_LIB_PARAMETER_ERROR;
  const auto* base = static_cast<const uint8_t*>(c_struct);
  Writer w{static_cast<uint8_t*>(buf), buf_len};
  for (uint32_t i = 0; i < m->n_elems; ++i) {
    const xri_idl_elem& e = m->elems[i];
    if (e.optional && base[e.valid_offset] == 0) continue;
    uint32_t hdr = w.pos;
    w.put_le(e.tlv_type, 1);
    // Placeholder for the length, which is known only once the value has been written.
    w.put_le(0, 2);
    int rc = encode_elem_value(w, e, base, false);
    if (rc) return rc;
    // Must come before the length is filled in, because after an overflow the header itself may
    // not be in the buffer.
    if (w.overflow) return XRI_IDL_LIB_BUFFER_TOO_SMALL;
    uint32_t vlen = w.pos - hdr - 3;
    if (vlen > 0xFFFF) return XRI_IDL_LIB_ARRAY_TOO_BIG;
    // Low byte first: a length of 300 (0x012C) is stored as 2C 01.
    w.buf[hdr + 1] = (uint8_t)vlen;
    w.buf[hdr + 2] = (uint8_t)(vlen >> 8);
  }
  if (w.overflow) return XRI_IDL_LIB_BUFFER_TOO_SMALL;
  *out_len = w.pos;
  return XRI_IDL_LIB_NO_ERR;
}

extern "C" int xri_idl_message_decode(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind,
                                      uint16_t msg_id, const void* buf, uint32_t len, void* c_struct,
                                      uint32_t c_struct_len) {
  const xri_idl_msg* m = find_msg(svc, kind, msg_id);
  if (!m) return XRI_IDL_LIB_MESSAGE_ID_NOT_FOUND;
  if ((!buf && len) || !c_struct || c_struct_len < m->c_struct_len) return XRI_IDL_LIB_PARAMETER_ERROR;
  auto* base = static_cast<uint8_t*>(c_struct);
  // Clears the valid flags too, so optional elements absent from the message read as not present.
  // A failed decode can leave the structure partly filled.
  std::memset(base, 0, m->c_struct_len);
  const auto* p = static_cast<const uint8_t*>(buf);
  uint32_t pos = 0;
  bool seen[64] = {};
  while (pos < len) {
    if (len - pos < 3) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
    uint8_t type = p[pos];
    uint32_t vlen = (uint32_t)p[pos + 1] | ((uint32_t)p[pos + 2] << 8);
    pos += 3;
    if (vlen > len - pos) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
    for (uint32_t i = 0; i < m->n_elems && i < 64; ++i) {
      const xri_idl_elem& e = m->elems[i];
      if (e.tlv_type != type) continue;
      // The reader is confined to this TLV's value, so a bad inner count cannot consume the next
      // TLV.
      Reader r{p + pos, vlen};
      int rc = decode_elem_value(r, e, base, false);
      if (rc) return rc;
      // Leftover bytes mean that the value does not match its description.
      if (r.pos != vlen) return XRI_IDL_LIB_LENGTH_INCONSISTENCY;
      if (e.optional) base[e.valid_offset] = 1;
      seen[i] = true;
      break;
    }
    // Reached for unmatched types as well, which are thereby skipped without an error.
    pos += vlen;
  }
  for (uint32_t i = 0; i < m->n_elems && i < 64; ++i)
    if (!m->elems[i].optional && !seen[i]) return XRI_IDL_LIB_MISSING_TLV;
  return XRI_IDL_LIB_NO_ERR;
}

extern "C" uint32_t xri_idl_get_max_message_len(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind,
                                                uint16_t msg_id) {
  const xri_idl_msg* m = find_msg(svc, kind, msg_id);
  if (!m) return 0;
  uint32_t total = 0;
  // Counts every element as present at its maximum, plus three header bytes each. An unknown
  // message gives 0, and so does one without elements.
  for (uint32_t i = 0; i < m->n_elems; ++i) total += 3 + max_value_len(m->elems[i], false);
  return total;
}

extern "C" uint32_t xri_idl_get_message_c_struct_len(xri_idl_service_object_type svc,
                                                     xri_idl_type_of_message_type kind, uint16_t msg_id) {
  const xri_idl_msg* m = find_msg(svc, kind, msg_id);
  return m ? m->c_struct_len : 0;
}
