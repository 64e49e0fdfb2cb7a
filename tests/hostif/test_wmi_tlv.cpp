// WMI TLV checking and padding, over every row of the descriptor table.
#include "wmi_test_util.h"

using namespace wmi_test;

namespace {

struct Row {
  uint32_t id;
  std::vector<wmitlv_attributes> tlvs;
};
void add_rows(std::vector<Row>& rows, const uint32_t* words, uint32_t count) {
  for (uint32_t w = 0; w < count;) {
    const uint32_t head = words[w];
    Row r{head & 0xffffff, {}};
    const uint32_t n = head >> 24;
    for (uint32_t i = 0; i < n; ++i) {
      wmitlv_attributes a{};
      wmitlv_get_attributes(r.id, i, &a);
      r.tlvs.push_back(a);
    }
    rows.push_back(r);
    w += 1 + n;
  }
}
// Every row of the firmware: the shared ones and those beside the tables of
// the host-interface layer (the service's own are registered by _WMI_Init).
std::vector<Row> all_rows() {
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  std::vector<Row> rows;
  add_rows(rows, wmitlv_desc, wmitlv_desc_words);
  for (const wmitlv_desc_block* b = wmitlv_desc_blocks(); b; b = b->next) add_rows(rows, b->words, b->word_count);
  EXPECT_GE(rows.size(), 16u);
  return rows;
}

// A stream of firmware-sized TLVs; variable arrays get two elements, each
// element of a tag-18 array carries `elem` bytes (firmware size by default).
Bytes well_formed(const Row& r, int elem_delta = 0) {
  Bytes b;
  for (const auto& a : r.tlvs) {
    if (!a.array && a.count == WMITLV_COUNT_ONE) {
      b.tlv(a.tag, a.size - 4).zeros(a.size - 4);
    } else if (!a.array) {
      b.tlv(a.tag, a.size * a.count).zeros(a.size * a.count);
    } else if (a.tag == WMITLV_TAG_ARRAY_STRUC) {
      const uint32_t e = a.size + (&a == &r.tlvs[2] ? elem_delta : 0);
      b.tlv(a.tag, 2 * e);
      for (int k = 0; k < 2; ++k) b.tlv(900, e - 4).zeros(e - 4);
    } else {
      b.tlv(a.tag, 2 * a.size).zeros(2 * a.size);
    }
  }
  return b;
}

int check(std::vector<uint8_t>& buf, uint32_t len, uint32_t id, wmitlv_array_entry** out, uint32_t* nl = nullptr) {
  return wmitlv_check_and_pad_tlvs(buf.data(), len, id, out, WMITLV_PAD_ROOM, nl);
}

}  // namespace

TEST_F(WmiTest, EveryDescriptorRowAcceptsWellFormedAndRefusesMalformed) {
  for (const Row& r : all_rows()) {
    SCOPED_TRACE(testing::Message() << std::hex << r.id);
    if (r.tlvs.empty()) continue;
    Bytes good = well_formed(r);
    std::vector<uint8_t> buf(4096);
    std::memcpy(buf.data(), good.b.data(), good.b.size());
    wmitlv_array_entry* arr = nullptr;
    ASSERT_EQ(0, check(buf, good.b.size(), r.id, &arr));
    for (size_t i = 0; i < r.tlvs.size(); ++i) {
      EXPECT_EQ(0u, arr[i].padded);
      EXPECT_NE(nullptr, arr[i].ptr);
      const auto& a = r.tlvs[i];
      EXPECT_EQ(a.array ? 2u : (a.count == WMITLV_COUNT_ONE ? 1u : a.count), arr[i].count);
    }
    // Wrong tag on the first TLV.
    std::vector<uint8_t> bad = good.b;
    bad.resize(4096);
    bad[2] ^= 0x01;
    EXPECT_EQ(-1, check(bad, good.b.size(), r.id, &arr));
    EXPECT_EQ(nullptr, arr);
    // First TLV's length past the payload end (oversized array or structure).
    bad = good.b;
    bad.resize(4096);
    bad[0] = 0xff, bad[1] = 0xff;
    EXPECT_EQ(-1, check(bad, good.b.size(), r.id, &arr));
    // Header-only structures and empty fixed arrays are padded to the firmware's sizes.
    Bytes shorter;
    for (const auto& a : r.tlvs) shorter.tlv(a.tag, 0);
    std::vector<uint8_t> pad(4096);
    std::memcpy(pad.data(), shorter.b.data(), shorter.b.size());
    uint32_t nl = 0;
    ASSERT_EQ(0, check(pad, shorter.b.size(), r.id, &arr, &nl));
    uint32_t expect_len = 0;
    for (size_t i = 0; i < r.tlvs.size(); ++i) {
      const auto& a = r.tlvs[i];
      if (!a.array && a.count == WMITLV_COUNT_ONE) {
        EXPECT_EQ(1u, arr[i].padded);
        EXPECT_EQ(0u, arr[i].count);
        EXPECT_EQ(pad.data() + expect_len, arr[i].ptr);
        expect_len += a.size;
      } else if (!a.array) {
        EXPECT_EQ(1u, arr[i].padded);
        EXPECT_EQ(pad.data() + expect_len + 4, arr[i].ptr);
        expect_len += 4 + a.size * a.count;
      } else {
        EXPECT_EQ(0u, arr[i].count);
        EXPECT_EQ(nullptr, arr[i].ptr);
        expect_len += 4;
      }
    }
    EXPECT_EQ(expect_len, nl);
  }
}

TEST_F(WmiTest, EchoStructurePaddedAndShortStreamsAccepted) {
  std::vector<uint8_t> buf(64);
  wmitlv_array_entry* arr;
  Bytes full = Bytes().tlv(149, 4).u32(7);
  std::memcpy(buf.data(), full.b.data(), 8);
  ASSERT_EQ(0, check(buf, 8, WMI_ECHO_CMDID, &arr));
  EXPECT_EQ(1u, arr[0].count);
  EXPECT_EQ(0u, arr[0].padded);
  Bytes hdr_only = Bytes().tlv(149, 0).u32(0xdeadbeef);  // a trailing word the host left after it
  std::memcpy(buf.data(), hdr_only.b.data(), 8);
  uint32_t nl;
  ASSERT_EQ(0, check(buf, 8, WMI_ECHO_CMDID, &arr, &nl));
  EXPECT_EQ(0u, arr[0].count);
  EXPECT_EQ(1u, arr[0].padded);
  EXPECT_EQ(0u, le32(buf.data() + 4));             // the gap is zero
  EXPECT_EQ(0xdeadbeefu, le32(buf.data() + 8));    // what followed moved up
  EXPECT_EQ(12u, nl);
  // Debug-log configuration with 10 of its 16 bitmap words.
  Bytes dbg = Bytes().tlv(190, 8).u32(5).u32(2).tlv(16, 40);
  for (int i = 0; i < 10; ++i) dbg.u32(0x100 + i);
  std::vector<uint8_t> d(256, 0xee);
  std::memcpy(d.data(), dbg.b.data(), dbg.b.size());
  ASSERT_EQ(0, check(d, dbg.b.size(), 0x1d003, &arr, &nl));
  EXPECT_EQ(16u, arr[1].count);
  EXPECT_EQ(1u, arr[1].padded);
  EXPECT_EQ(0x109u, le32((uint8_t*)arr[1].ptr + 36));
  EXPECT_EQ(0u, le32((uint8_t*)arr[1].ptr + 40));
  EXPECT_EQ(0u, le32((uint8_t*)arr[1].ptr + 60));
  // Fewer TLVs than declared: the missing ones stay empty.
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  Bytes ut = Bytes().tlv(327, 16).zeros(16);
  std::memcpy(buf.data(), ut.b.data(), ut.b.size());
  ASSERT_EQ(0, check(buf, ut.b.size(), WMI_UNIT_TEST_CMDID, &arr));
  EXPECT_EQ(nullptr, arr[1].ptr);
  EXPECT_EQ(0u, arr[1].count);
  EXPECT_EQ(0u, arr[1].padded);  // the debug-log command's padded entry 1 is cleared
  EXPECT_EQ(-1, check(buf, ut.b.size(), 0x999999, &arr));  // no descriptor
}

TEST_F(WmiTest, Tag18ElementsGrowAndShrinkToFirmwareSize) {
  // 0x1: TLV 2 is an array of 20-byte structures.
  Row r{WMI_INIT_CMDID, {}};
  for (uint32_t i = 0; i < 6; ++i) {
    wmitlv_attributes a{};
    wmitlv_get_attributes(WMI_INIT_CMDID, i, &a);
    r.tlvs.push_back(a);
  }
  for (int delta : {-8, +8}) {
    SCOPED_TRACE(delta);
    Bytes m = well_formed(r, delta);
    std::vector<uint8_t> buf(4096);
    std::memcpy(buf.data(), m.b.data(), m.b.size());
    // Mark each element's last host word so the resize can be followed.
    wmitlv_array_entry* arr;
    uint32_t nl;
    ASSERT_EQ(0, check(buf, m.b.size(), WMI_INIT_CMDID, &arr, &nl));
    EXPECT_EQ(2u, arr[2].count);
    EXPECT_EQ(1u, arr[2].padded);
    const uint8_t* e = static_cast<uint8_t*>(arr[2].ptr);
    EXPECT_EQ(900u, le32(e) >> 16);
    EXPECT_EQ(900u, le32(e + 20) >> 16);  // second element at the firmware's size
    EXPECT_EQ((uint32_t)((int)m.b.size() - 2 * delta), nl);
    // The TLVs after it still parse at their new places.
    EXPECT_EQ(515u, le32((uint8_t*)arr[3].ptr) >> 16);
  }
}

TEST_F(WmiTest, GrowthBeyondTheRoomIsRefused) {
  // 400 host elements of 4 bytes, each grown to 20: 6400 bytes more than fit.
  Bytes m = Bytes().tlv(74, 28).zeros(28).tlv(75, 324).zeros(324).tlv(18, 1600);
  for (int i = 0; i < 400; ++i) m.tlv(900, 0);
  std::vector<uint8_t> buf(4096);
  std::memcpy(buf.data(), m.b.data(), m.b.size());
  wmitlv_array_entry* arr;
  EXPECT_EQ(-1, check(buf, m.b.size(), WMI_INIT_CMDID, &arr));
  // An element longer than its array is refused.
  Bytes e = Bytes().tlv(74, 28).zeros(28).tlv(75, 324).zeros(324).tlv(18, 8).tlv(900, 16).zeros(4);
  std::memcpy(buf.data(), e.b.data(), e.b.size());
  EXPECT_EQ(-1, check(buf, e.b.size(), WMI_INIT_CMDID, &arr));
}
