// The host control service's description: the largest encoded length of
// every message, and round trips between the firmware's decoded structures
// and bytes written by hand from the message layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/wlfw/wlfw_svc_idl.h"
#include "xri.h"

namespace {

// Each row is looked up by kind and id together, because the same id recurs with another length
// under another kind: 0x20 is 82 bytes as a request and 18 as a response.
struct LenCase {
  xri_idl_type_of_message_type kind;
  uint16_t id;
  uint32_t max_len;
};

// Largest encoded lengths, per message, as the service defines them.
const LenCase kLens[] = {
    {XRI_IDL_REQUEST, 0x20, 82},     {XRI_IDL_REQUEST, 0x22, 11},     {XRI_IDL_REQUEST, 0x23, 866},
    {XRI_IDL_REQUEST, 0x24, 0},      {XRI_IDL_REQUEST, 0x25, 6182},   {XRI_IDL_REQUEST, 0x26, 32},
    {XRI_IDL_REQUEST, 0x27, 6185},   {XRI_IDL_REQUEST, 0x29, 14},     {XRI_IDL_REQUEST, 0x2D, 18},
    {XRI_IDL_REQUEST, 0x2E, 0},      {XRI_IDL_REQUEST, 0x2F, 4},      {XRI_IDL_REQUEST, 0x30, 21},
    {XRI_IDL_REQUEST, 0x31, 6163},   {XRI_IDL_REQUEST, 0x32, 11},     {XRI_IDL_REQUEST, 0x33, 9},
    {XRI_IDL_REQUEST, 0x34, 319},    {XRI_IDL_REQUEST, 0x36, 548},    {XRI_IDL_REQUEST, 0x3A, 0},
    {XRI_IDL_REQUEST, 0x3B, 11},     {XRI_IDL_REQUEST, 0x3C, 18},     {XRI_IDL_REQUEST, 0x40, 548},
    {XRI_IDL_REQUEST, 0x42, 7},      {XRI_IDL_REQUEST, 0x43, 4},      {XRI_IDL_REQUEST, 0x44, 6167},
    {XRI_IDL_REQUEST, 0x45, 25},     {XRI_IDL_REQUEST, 0x47, 0},      {XRI_IDL_REQUEST, 0x48, 11},
    {XRI_IDL_REQUEST, 0x49, 296},    {XRI_IDL_REQUEST, 0x4A, 6153},   {XRI_IDL_REQUEST, 0x4C, 0},
    {XRI_IDL_REQUEST, 0x4E, 14},     {XRI_IDL_REQUEST, 0x4F, 7},      {XRI_IDL_REQUEST, 0x50, 0},
    {XRI_IDL_REQUEST, 0x53, 7},
    {XRI_IDL_RESPONSE, 0x20, 18},    {XRI_IDL_RESPONSE, 0x22, 7},     {XRI_IDL_RESPONSE, 0x24, 253},
    {XRI_IDL_RESPONSE, 0x25, 18},    {XRI_IDL_RESPONSE, 0x29, 6188},  {XRI_IDL_RESPONSE, 0x2D, 37},
    {XRI_IDL_RESPONSE, 0x30, 6156},  {XRI_IDL_RESPONSE, 0x3B, 29},    {XRI_IDL_RESPONSE, 0x42, 6174},
    {XRI_IDL_RESPONSE, 0x47, 18},    {XRI_IDL_RESPONSE, 0x4C, 25},    {XRI_IDL_RESPONSE, 0x53, 7},
    {XRI_IDL_INDICATION, 0x21, 0},   {XRI_IDL_INDICATION, 0x28, 21},  {XRI_IDL_INDICATION, 0x2A, 21},
    {XRI_IDL_INDICATION, 0x2B, 12},  {XRI_IDL_INDICATION, 0x2C, 21},  {XRI_IDL_INDICATION, 0x35, 1124},
    {XRI_IDL_INDICATION, 0x37, 0},   {XRI_IDL_INDICATION, 0x39, 144}, {XRI_IDL_INDICATION, 0x3D, 4},
    {XRI_IDL_INDICATION, 0x3F, 1124}, {XRI_IDL_INDICATION, 0x41, 581}, {XRI_IDL_INDICATION, 0x46, 548},
    {XRI_IDL_INDICATION, 0x4B, 6164}, {XRI_IDL_INDICATION, 0x4D, 29}, {XRI_IDL_INDICATION, 0x51, 35},
    {XRI_IDL_INDICATION, 0x52, 0},
};

// Rows are checked with EXPECT, so one run reports every length that differs. The service-wide
// limit of 6188 equals the largest row, response 0x29, so a change to that message has to keep
// both numbers in step.
TEST(WlfwIdl, LargestEncodedLengthsMatchTheService) {
  xri_idl_service_object_type svc = wlfw_svc_get_service_object();
  EXPECT_EQ(svc->service_id, 0x45u);
  EXPECT_EQ(svc->max_msg_len, 6188u);
  for (const auto& c : kLens)
    EXPECT_EQ(xri_idl_get_max_message_len(svc, c.kind, c.id), c.max_len) << "kind " << c.kind << " id 0x" << std::hex
                                                                         << c.id;
  // Every header-only response is 7 bytes, and nothing exceeds the service's largest message.
  for (uint32_t i = 0; i < svc->n_resps; ++i) {
    // The ids come from the service's own response list, so responses without a row in kLens are
    // bounded here too. The floor of 7 is the result header alone: one type byte, two length bytes
    // and two 16-bit values.
    uint32_t n = xri_idl_get_max_message_len(svc, XRI_IDL_RESPONSE, svc->resps[i].msg_id);
    EXPECT_GE(n, 7u);
    EXPECT_LE(n, svc->max_msg_len);
  }
}

// Each field on the wire is a type byte, a two-byte little-endian length and the value. For 0x12
// the length 13 is one count byte plus a row of three 32-bit values, 1 + 3 * 4. The unknown field
// stands between two known ones, so the row is found only if the decoder steps over exactly its 3
// + 1 bytes.
TEST(WlfwIdl, WlanConfigurationDecodesFromHandWrittenBytes) {
  // 0x12: one service row {0x100, 2, 3}; 0x10: "abc"; an unknown TLV 0x7F skipped.
  const uint8_t bytes[] = {0x10, 3,    0,    'a', 'b', 'c', 0x7F, 1, 0, 9,    0x12, 13, 0, 1,
                           0x00, 0x01, 0x00, 0x00, 2,   0,   0,    0, 3, 0, 0, 0};
  // Left uninitialised on purpose of the checks below: the zero in tgt_cfg_valid and the
  // terminator after "abc", which is not among the bytes, both have to be written by the decoder.
  wlfw_wlan_cfg_req_msg m;
  ASSERT_EQ(xri_idl_message_decode(wlfw_svc_get_service_object(), XRI_IDL_REQUEST, 0x23, bytes, sizeof(bytes), &m,
                                   sizeof(m)),
            XRI_IDL_LIB_NO_ERR);
  EXPECT_EQ(m.host_version_valid, 1);
  EXPECT_STREQ(m.host_version, "abc");
  EXPECT_EQ(m.tgt_cfg_valid, 0);
  ASSERT_EQ(m.svc_cfg_valid, 1);
  // The element count is taken from the first byte of the 0x12 value, not worked out from its
  // length.
  ASSERT_EQ(m.svc_cfg_len, 1u);
  EXPECT_EQ(m.svc_cfg[0].service_id, 0x100u);
  EXPECT_EQ(m.svc_cfg[0].pipe_dir, 2u);
  EXPECT_EQ(m.svc_cfg[0].pipe_num, 3u);
}

TEST(WlfwIdl, ResponseHeaderIsSentAsTwoSixteenBitValues) {
  wlfw_generic_resp_msg r = {};
  r.resp.result = 1;
  r.resp.error = 0x5A;
  uint8_t buf[16];
  uint32_t n = 0;
  ASSERT_EQ(xri_idl_message_encode(wlfw_svc_get_service_object(), XRI_IDL_RESPONSE, 0x22, &r, sizeof(r), buf,
                                   sizeof(buf), &n),
            XRI_IDL_LIB_NO_ERR);
  // Type 0x02, length 4, then result 1 and error 0x5A, each low byte first.
  const uint8_t want[] = {0x02, 4, 0, 1, 0, 0x5A, 0};
  ASSERT_EQ(n, sizeof(want));
  EXPECT_EQ(memcmp(buf, want, n), 0);
  // A header value that does not fit 16 bits is not encoded.
  r.resp.error = 0x10000;
  // Cut to 16 bits, 0x10000 would go out as 0 and the error would be lost, so encoding has to
  // fail. The 16-byte buffer held the same message above, which rules out lack of space as the
  // cause.
  EXPECT_NE(xri_idl_message_encode(wlfw_svc_get_service_object(), XRI_IDL_RESPONSE, 0x22, &r, sizeof(r), buf,
                                   sizeof(buf), &n),
            XRI_IDL_LIB_NO_ERR);
}

TEST(WlfwIdl, MemoryRequestRoundTripsWithNestedArrays) {
  wlfw_request_mem_ind_msg in = {};
  in.mem_seg_len = 1;
  in.mem_seg[0].size = 0x100000;
  in.mem_seg[0].mem_cfg_len = 2;
  // The two ranges are 0x10000 and 0xF0000 long and together make up the segment's 0x100000.
  in.mem_seg[0].mem_cfg[0] = {0, 0x10000, 1};
  in.mem_seg[0].mem_cfg[1] = {0x10000, 0xF0000, 0};
  std::vector<uint8_t> buf(2048);
  uint32_t n = 0;
  xri_idl_service_object_type svc = wlfw_svc_get_service_object();
  ASSERT_EQ(xri_idl_message_encode(svc, XRI_IDL_INDICATION, 0x35, &in, sizeof(in), buf.data(), (uint32_t)buf.size(), &n),
            XRI_IDL_LIB_NO_ERR);
  // The sum is 39: 3 for type and length, 1 for the segment count, 4 + 4 for the segment's own
  // fields, 1 for the inner count and 13 for each of two entries. Unused array slots are not sent.
  // With all slots full a segment takes 4 + 4 + 1 + 26 = 35 bytes, and 32 of them give 3 + 1 + 32
  // * 35 = 1124, the length kLens lists for this indication.
  EXPECT_EQ(n, 3u + 1 + 4 + 4 + 1 + 2 * 13);
  wlfw_request_mem_ind_msg out;
  ASSERT_EQ(xri_idl_message_decode(svc, XRI_IDL_INDICATION, 0x35, buf.data(), n, &out, sizeof(out)), XRI_IDL_LIB_NO_ERR);
  EXPECT_EQ(out.mem_seg_len, 1u);
  EXPECT_EQ(out.mem_seg[0].mem_cfg_len, 2u);
  EXPECT_EQ(out.mem_seg[0].mem_cfg[1].size, 0xF0000u);
  EXPECT_EQ(out.mem_seg[0].mem_cfg[0].secure_flag, 1);
  // A count above the maximum is refused both ways.
  in.mem_seg[0].mem_cfg_len = 3;
  // Two inner entries were accepted above, so three is the first count past the limit.
  EXPECT_EQ(xri_idl_message_encode(svc, XRI_IDL_INDICATION, 0x35, &in, sizeof(in), buf.data(), (uint32_t)buf.size(), &n),
            XRI_IDL_LIB_ARRAY_TOO_BIG);
  // The count byte says 33, one more than the 32 segments allowed, but only three bytes follow it.
  // The expected error therefore depends on the count being checked before any element is read;
  // otherwise the message would fail for being too short.
  const uint8_t bad[] = {0x01, 4, 0, 33, 0, 0, 0};
  EXPECT_EQ(xri_idl_message_decode(svc, XRI_IDL_INDICATION, 0x35, bad, sizeof(bad), &out, sizeof(out)),
            XRI_IDL_LIB_ARRAY_TOO_BIG);
}

}  // namespace
