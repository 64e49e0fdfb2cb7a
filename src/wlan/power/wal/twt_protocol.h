// TWT element codec: individual TWT elements of IEEE 802.11ax to and from
// the TWT logic's parameter record, the TWT information field, and wake
// intervals between microseconds and mantissa/exponent form. Pure functions:
// no firmware state.
//
// Element (offsets from the element id): 0 id, 1 length, 2 control, 3-4
// request type (bit 0 request, 1-3 setup command, 4 trigger, 5 implicit,
// 6 flow type, 7-9 flow id, 10-14 interval exponent, 15 protection), 5-12
// target wake time, 13 minimum wake duration (x 256 us), 14-15 mantissa.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  TWT_IE_LEN = 16,              // element id through mantissa
  TWT_SETUP_IE_OFFSET = 3,      // the element's offset in a setup action body
  TWT_SETUP_TOKEN_OFFSET = 2,   // the dialog token's
  TWT_NONE = 0xffffffffu,       // a word that carries no value
};

// Flags word of the parameter record.
inline constexpr uint32_t TWT_F_CTRL_BIT2 = 1u << 0;
inline constexpr uint32_t TWT_F_REQUEST = 1u << 1;
inline constexpr uint32_t TWT_F_TRIGGER = 1u << 2;
inline constexpr uint32_t TWT_F_IMPLICIT = 1u << 3;
inline constexpr uint32_t TWT_F_FLOW_TYPE = 1u << 4;
inline constexpr uint32_t TWT_F_PROTECTION = 1u << 5;
inline constexpr uint32_t TWT_F_RESP_PM_MODE = 1u << 6;  // control-field bit 1
inline constexpr uint32_t TWT_F_CTRL_BIT3 = 1u << 7;

struct twt_params {
  uint32_t flow_id;           // 0-7
  uint32_t setup_cmd;         // 0-7
  uint32_t wake_dur_us;       // nominal minimum wake duration
  uint32_t wake_intvl_us;
  uint32_t wake_intvl_mantis;
  uint32_t extra;             // all ones after a parse, the local value in a request
  uint32_t wake_time_lo;
  uint32_t wake_time_hi;
  uint32_t flags;
};

struct twt_setup_params {
  uint8_t flow_id;
  uint8_t dialog_token;
  twt_params params;
};

struct twt_info_params {
  uint8_t flow_id;
  uint8_t next_twt_size;      // 0 none, 1: 32, 2: 48, 3: 64 bits
  uint8_t all_twt;
  uint64_t next_twt;
};

// Local settings a request is built from. `flags`: bit 0 control-field
// bit 2, bit 1 trigger, bit 2 flow type, bit 3 protection, bits 4-6 the
// setup command.
struct twt_local_settings {
  uint16_t flags;
  uint32_t wake_dur_us;
  uint32_t wake_intvl_us;
  uint32_t wake_intvl_mantis;
  uint32_t extra;
};

// Fills `out` from the element at `ie` (`len` bytes readable from the id
// on). Returns false, leaving `out` unchanged, for an element shorter than
// TWT_IE_LEN or whose minimum wake duration is 0 (a refused element).
bool twt_ie_2_details(twt_params* out, const uint8_t* ie, size_t len);
// The element at byte 3 of a setup action body (`len` bytes), with the flow
// id and the dialog token of byte 2.
bool twt_parse_setup_frame(twt_setup_params* out, const uint8_t* body, size_t len);
// The information field (`len` bytes): false when the next TWT it announces
// is longer than the field.
bool twt_parse_info_field(twt_info_params* out, const uint8_t* field, size_t len);
void twt_build_request(twt_params* req, const twt_local_settings* s);
// 1 with `*exp` when interval == mantissa x 2^exp, exp <= 30; 0 otherwise.
uint32_t twt_interval_exponent(uint32_t* exp, uint32_t interval, uint32_t mantissa);
// mantissa x 2^exponent in 32 bits (an exponent above 31 or an overflow is
// logged; the truncated product is returned).
uint32_t twt_wake_interval(uint32_t mantissa, uint32_t exponent);
