// TWT element codec (twt_protocol.h).
#include "wlan/power/wal/twt_protocol.h"

#include "os/wlan_log.h"

namespace {

// Decodes TWT elements and information fields from byte buffers and builds request records,
// touching nothing but its arguments and the log. A setup frame is checked for length, then its
// element goes through the element decoder, which works out the wake interval from mantissa and
// exponent. Multi-byte fields are put together byte by byte, low byte first, so the input needs no
// alignment. The parsers report a refused input through their return value.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t twt_wake_interval(uint32_t mantissa, uint32_t exponent) {
  if (exponent > 31) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: wake interval exponent %u above 31", exponent);
    return 0;  // mantissa x 2^exponent truncated to 32 bits
  }
  // With the exponent at most 31 the product fits 64 bits, so an overflow can be seen before the
  // cut: 3 x 2^31 is logged and returns 0x80000000.
  const uint64_t v = static_cast<uint64_t>(mantissa) << exponent;
  if (v > 0xffffffffull)
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: wake interval %u x 2^%u overflows 32 bits", mantissa, exponent);
  return static_cast<uint32_t>(v);
}

uint32_t twt_interval_exponent(uint32_t* exp, uint32_t interval, uint32_t mantissa) {
  // These inputs have no exponent: doubling a mantissa never yields a smaller interval, and a zero
  // mantissa stays zero.
  if (!interval || !mantissa || interval < mantissa) return 0;
  for (uint32_t e = 0; e <= 30; ++e) {
    // For interval 4096 and mantissa 512 the products run 512, 1024, 2048, 4096, so the exponent
    // is 3. For 5000 the loop stops at 8192 and `*exp` is left unwritten.
    const uint64_t v = static_cast<uint64_t>(mantissa) << e;
    if (v == interval) {
      *exp = e;
      return 1;
    }
    if (v > interval) break;
  }
  return 0;
}

bool twt_ie_2_details(twt_params* out, const uint8_t* ie, size_t len) {
  if (!ie || len < TWT_IE_LEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: element of %u bytes too short", static_cast<uint32_t>(len));
    return false;
  }
  const uint8_t ctrl = ie[2];
  const uint16_t rt = le16(ie + 3);
  if (ie[13] == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: element with a minimum wake duration of 0 refused");
    return false;
  }
  const uint32_t mantissa = le16(ie + 14);
  twt_params p{};
  // Example: a request type of 0x2A93 has the request and trigger bits set, setup command 1, flow
  // id 5 and exponent 10; a mantissa of 512 then gives an interval of 524288 us.
  p.flow_id = (rt >> 7) & 7;
  p.setup_cmd = (rt >> 1) & 7;
  p.wake_dur_us = static_cast<uint32_t>(ie[13]) * 256;
  p.wake_intvl_us = twt_wake_interval(mantissa, (rt >> 10) & 0x1f);
  p.wake_intvl_mantis = mantissa;
  p.extra = TWT_NONE;
  p.wake_time_lo = le32(ie + 5);
  p.wake_time_hi = le32(ie + 9);
  p.flags = (ctrl >> 2 & 1 ? TWT_F_CTRL_BIT2 : 0) | (rt & 1 ? TWT_F_REQUEST : 0) | (rt >> 4 & 1 ? TWT_F_TRIGGER : 0) |
            (rt >> 5 & 1 ? TWT_F_IMPLICIT : 0) | (rt >> 6 & 1 ? TWT_F_FLOW_TYPE : 0) |
            (rt >> 15 & 1 ? TWT_F_PROTECTION : 0) | (ctrl >> 1 & 1 ? TWT_F_RESP_PM_MODE : 0) |
            (ctrl >> 3 & 1 ? TWT_F_CTRL_BIT3 : 0);
  *out = p;
  return true;
}

bool twt_parse_setup_frame(twt_setup_params* out, const uint8_t* body, size_t len) {
  if (!body || len < TWT_SETUP_IE_OFFSET + TWT_IE_LEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: setup frame of %u bytes too short", static_cast<uint32_t>(len));
    return false;
  }
  if (!twt_ie_2_details(&out->params, body + TWT_SETUP_IE_OFFSET, len - TWT_SETUP_IE_OFFSET)) return false;
  out->flow_id = static_cast<uint8_t>(out->params.flow_id);
  out->dialog_token = body[TWT_SETUP_TOKEN_OFFSET];
  return true;
}

bool twt_parse_info_field(twt_info_params* out, const uint8_t* field, size_t len) {
  if (!field || len < 1) return false;
  const uint8_t b = field[0];
  // These three fields are written before the length check, so they are set even when a short
  // field is refused. Byte 0x45 means flow id 5 and size code 2, which needs 7 bytes in all.
  out->flow_id = b & 7;
  out->next_twt_size = (b >> 5) & 3;
  out->all_twt = b >> 7;
  if (b & 0x08) WLAN_MSG(MSG_LEGACY_LOW, "twt: information field asks for a response");
  if (b & 0x10) WLAN_MSG(MSG_LEGACY_LOW, "twt: information field is a next-TWT request");
  static constexpr size_t kBytes[4] = {0, 4, 6, 8};
  const size_t need = 1 + kBytes[out->next_twt_size];
  if (len < need) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: information field of %u bytes, next TWT needs %u", static_cast<uint32_t>(len),
             static_cast<uint32_t>(need));
    return false;
  }
  switch (out->next_twt_size) {
    case 1: out->next_twt = le32(field + 1); break;
    case 2: out->next_twt = le32(field + 1) | static_cast<uint64_t>(le16(field + 5)) << 32; break;
    case 3: out->next_twt = le32(field + 1) | static_cast<uint64_t>(le32(field + 5)) << 32; break;
    default: break;  // no next TWT: the value is left as it is
  }
  return true;
}

void twt_build_request(twt_params* req, const twt_local_settings* s) {
  const uint16_t f = s->flags;
  req->setup_cmd = (f >> 4) & 7;
  req->wake_dur_us = s->wake_dur_us;
  req->wake_intvl_us = s->wake_intvl_us;
  req->wake_intvl_mantis = s->wake_intvl_mantis;
  req->extra = s->extra;
  req->wake_time_lo = req->wake_time_hi = TWT_NONE;  // no target wake time given
  // Two bits of the old flags survive and `flow_id` is not written, so the caller must have filled
  // the record beforehand, for instance by parsing an element.
  req->flags = (req->flags & (TWT_F_RESP_PM_MODE | TWT_F_CTRL_BIT3)) | (f & 1 ? TWT_F_CTRL_BIT2 : 0) | TWT_F_REQUEST |
               (f >> 1 & 1 ? TWT_F_TRIGGER : 0) | TWT_F_IMPLICIT | (f >> 2 & 1 ? TWT_F_FLOW_TYPE : 0) |
               (f >> 3 & 1 ? TWT_F_PROTECTION : 0);
}
