// Element search, payload and status fields, and operating classes of the
// frame parser, over frames written in the test byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/conn/frm/wlan_frameparse.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A management frame: frame control, 22 more header bytes, then `fixed`
// zero bytes of fixed fields and the elements.
Bytes frame(uint8_t fc0, uint32_t fixed, const Bytes& elems, uint8_t fc1 = 0) {
  Bytes f(24 + fixed, 0);
  f[0] = fc0;
  f[1] = fc1;
  f.insert(f.end(), elems.begin(), elems.end());
  return f;
}

const uint8_t* find(const Bytes& f, uint32_t type, uint32_t id) {
  return wlan_frmparse_find_ie(f.data(), type, (uint32_t)f.size(), id);
}
long at(const Bytes& f, const uint8_t* p) { return p ? p - f.data() : -1; }

TEST(FrameParseSearch, ElementsStartAfterEachSubtypesFixedFields) {
  // Type, fixed bytes after the header (first element at 24 + fixed).
  struct Case {
    uint8_t type;
    uint32_t fixed;
  };
  const Bytes elems = {0, 2, 'a', 'b', 3, 1, 6};
  for (Case c : {Case{0x00, 4}, Case{0x10, 6}, Case{0x30, 6}, Case{0x20, 10}, Case{0x40, 0}, Case{0x50, 12},
                 Case{0x80, 12}}) {
    const Bytes f = frame(c.type, c.fixed, elems);
    EXPECT_EQ((long)(24 + c.fixed), at(f, find(f, c.type, 0))) << (int)c.type;
    EXPECT_EQ((long)(28 + c.fixed), at(f, find(f, c.type, 3))) << (int)c.type;
    EXPECT_EQ(-1, at(f, find(f, c.type, 7))) << (int)c.type;
  }
  // Other subtypes, a low nibble set: no elements.
  const Bytes f = frame(0x80, 12, elems);
  for (uint32_t t : {0x81u, 0x88u, 0xd0u, 0x90u}) EXPECT_EQ(nullptr, find(f, t, 0)) << t;
  // A beacon shorter than its 36 bytes of header and fixed fields.
  Bytes shortb(35, 0);
  shortb[0] = 0x80;
  EXPECT_EQ(nullptr, find(shortb, 0x80, 0));
  // Exactly 36 + one byte: fewer than 2 bytes remain.
  Bytes one = frame(0x80, 12, {0});
  EXPECT_EQ(nullptr, find(one, 0x80, 0));
}

TEST(FrameParseSearch, TruncatedElementsEndTheSearchAndTheWrapperIsEntered) {
  // SSID, an element running past the end, then what lies behind it.
  Bytes f = frame(0x80, 12, {0, 1, 'x', 221, 9, 0x50, 0x6f, 0x9a, 0x16});
  EXPECT_EQ(36, at(f, find(f, 0x80, 0)));
  EXPECT_EQ(nullptr, find(f, 0x80, 221));
  EXPECT_EQ(nullptr, wlan_frmparse_find_vendor_ie(f.data(), 0x80, (uint32_t)f.size(), WLAN_MBO_OCE_OUI_TYPE));
  // An element exactly at the end fits.
  f = frame(0x80, 12, {0, 1, 'x', 5, 2, 1, 2});
  EXPECT_EQ(39, at(f, find(f, 0x80, 5)));
  // A Channel Switch Wrapper (196) holding a wide-bandwidth element (194),
  // an extension element and a vendor element; a zero-length element
  // before it.
  const Bytes nested = {194, 3, 1, 42, 0, 255, 2, 35, 9, 221, 5, 0x50, 0x6f, 0x9a, 0x16, 1};
  Bytes elems = {7, 0, 196, (uint8_t)nested.size()};
  elems.insert(elems.end(), nested.begin(), nested.end());
  elems.insert(elems.end(), {255, 1, 36, 221, 4, 0x50, 0x6f, 0x9a, 0x16});
  f = frame(0x50, 12, elems);
  const uint32_t n = (uint32_t)f.size();
  EXPECT_EQ(36, at(f, find(f, 0x50, 7)));
  EXPECT_EQ(38, at(f, find(f, 0x50, 196)));
  EXPECT_EQ(40, at(f, find(f, 0x50, 194)));
  EXPECT_EQ(45, at(f, wlan_frmparse_find_ext_ie(f.data(), 0x50, n, 35)));
  EXPECT_EQ(56, at(f, wlan_frmparse_find_ext_ie(f.data(), 0x50, n, 36)));
  // The vendor search skips the wrapper whole: the element after it.
  EXPECT_EQ(59, at(f, wlan_frmparse_find_vendor_ie(f.data(), 0x50, n, WLAN_MBO_OCE_OUI_TYPE)));
  // A vendor element shorter than 4 bytes and an extension element of
  // length 0 never match.
  f = frame(0x80, 12, {221, 3, 0x50, 0x6f, 0x9a, 255, 0, 221, 4, 0x50, 0x6f, 0x9a, 0x16});
  EXPECT_EQ(43, at(f, wlan_frmparse_find_vendor_ie(f.data(), 0x80, (uint32_t)f.size(), 0x169a6f50)));
  EXPECT_EQ(nullptr, wlan_frmparse_find_ext_ie(f.data(), 0x80, (uint32_t)f.size(), 0));
}

struct Walk {
  std::vector<long> seen;
  const uint8_t* base;
};
uint32_t walk_cb(const uint8_t* ie, void* ctx, int32_t remaining, uint32_t flags) {
  auto* w = static_cast<Walk*>(ctx);
  w->seen.push_back(ie - w->base);
  EXPECT_EQ(0u, flags);
  EXPECT_GE(remaining, 2);
  return 1u << ie[0];
}

TEST(FrameParseSearch, TheWalkOrsTheCallbacksAndStopsOnElementsThatDoNotFit) {
  const Bytes ies = {1, 1, 0, 3, 0, 5, 2, 9, 9};
  Walk w{{}, ies.data()};
  EXPECT_EQ(0x2au, wlan_frmparse_walk_ies(ies.data(), (int32_t)ies.size(), walk_cb, &w));
  EXPECT_EQ((std::vector<long>{0, 3, 5}), w.seen);
  EXPECT_EQ(0x80000005u, wlan_frmparse_walk_ies(nullptr, 4, walk_cb, &w));
  EXPECT_EQ(0u, wlan_frmparse_walk_ies(ies.data(), 0, walk_cb, &w));
  EXPECT_EQ(0u, wlan_frmparse_walk_ies(ies.data(), -3, walk_cb, &w));
  // One byte left after an element; an element longer than what remains.
  w.seen.clear();
  EXPECT_EQ(0x80000007u, wlan_frmparse_walk_ies(ies.data(), 4, walk_cb, &w));
  EXPECT_EQ((std::vector<long>{0}), w.seen);
  EXPECT_EQ(0x80000007u, wlan_frmparse_walk_ies(ies.data(), 8, walk_cb, &w));
}

TEST(FrameParseSearch, PayloadAndStatusFieldsOfUnprotectedFrames) {
  const uint8_t* p = nullptr;
  uint32_t n = 0;
  Bytes f = frame(0xd0, 0, {9, 8, 7});
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 27, &p, &n));
  EXPECT_EQ(24, p - f.data());
  EXPECT_EQ(3u, n);
  // The Order bit: a 4-byte HT Control field.
  f = frame(0xd0, 0, {1, 2, 3, 4, 5}, 0x80);
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 29, &p, &n));
  EXPECT_EQ(28, p - f.data());
  EXPECT_EQ(1u, n);
  EXPECT_EQ(0u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 28, &p, &n));
  EXPECT_EQ(0u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 24, &p, &n));
  EXPECT_EQ(0u, wlan_frmparse_get_mgmt_payload(nullptr, nullptr, 40, &p, &n));
  EXPECT_EQ(1u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 29, nullptr, nullptr));
  // A protected frame without a peer: no security header.
  f = frame(0xd0, 0, {1, 2, 3}, 0x40);
  ASSERT_EQ(1u, wlan_frmparse_get_mgmt_payload(nullptr, f.data(), 27, &p, &n));
  EXPECT_EQ(24, p - f.data());

  // Status codes: association responses at body + 2, authentication at
  // body + 4, each with more than 5 body bytes; reason codes at body + 0
  // with more than 1.
  struct Case {
    uint8_t type;
    uint32_t kind;
    uint32_t body;
    long want;
  };
  for (Case c : {Case{0x10, 9, 6, 26}, Case{0x30, 9, 6, 26}, Case{0x10, 9, 5, -1}, Case{0xb0, 9, 6, 28},
                 Case{0xb0, 9, 5, -1}, Case{0xc0, 7, 2, 24}, Case{0xa0, 7, 2, 24}, Case{0xc0, 7, 1, -1},
                 Case{0xc0, 9, 6, -1}, Case{0x10, 7, 6, -1}, Case{0x00, 9, 8, -1}}) {
    const Bytes g = frame(c.type, 0, Bytes(c.body, 0));
    EXPECT_EQ(c.want, at(g, wlan_frmparse_get_status_or_reason(nullptr, g.data(), c.type, (uint32_t)g.size(), c.kind)))
        << (int)c.type << " " << c.kind << " " << c.body;
  }
}

TEST(FrameParseSearch, OperatingClassesFollowTheGlobalTable) {
  struct Case {
    uint16_t primary;
    uint16_t centre;
    uint32_t mode;
    uint32_t kind;
    uint32_t opclass;
  };
  for (Case c : {
           Case{2412, 2412, 5, 0, 81}, Case{2472, 2472, 1, 0, 81}, Case{2484, 2484, 5, 0, 82},
           Case{2412, 2422, 7, 1, 83}, Case{2457, 2447, 7, 3, 84}, Case{2432, 2442, 12, 1, 83},
           Case{5180, 5180, 4, 0, 115}, Case{5180, 5190, 6, 1, 116}, Case{5200, 5190, 9, 3, 117},
           Case{5260, 5260, 8, 0, 118}, Case{5260, 5270, 6, 1, 119}, Case{5280, 5270, 6, 3, 120},
           Case{5500, 5500, 0, 0, 121}, Case{5700, 5700, 4, 0, 121}, Case{5500, 5510, 6, 1, 122},
           Case{5520, 5510, 9, 3, 123}, Case{5745, 5745, 4, 0, 125}, Case{5845, 5845, 8, 0, 125},
           Case{5745, 5755, 6, 1, 126}, Case{5765, 5755, 6, 3, 127}, Case{5200, 5210, 10, 4, 128},
           Case{5720, 5690, 10, 4, 128}, Case{5805, 5775, 13, 4, 128},
           // Channel 165 in 80 MHz; channel 144 in 20 MHz (only the 80 MHz row);
           // PHY modes above 13.
           Case{5825, 5775, 10, 4, 0}, Case{5720, 5720, 4, 0, 0}, Case{5180, 5250, 14, 0, 0},
           Case{5180, 5250, 15, 0, 0}}) {
    const wlan_frmparse_chan ch = {c.primary, c.centre, c.mode};
    EXPECT_EQ(c.kind, wlan_get_chan_bw_kind(&ch)) << c.primary << " mode " << c.mode;
    EXPECT_EQ(c.opclass, wlan_get_opclass(&ch)) << c.primary << " mode " << c.mode;
  }
  EXPECT_EQ(5u, wlan_get_chan_bw_kind(nullptr));
}

}  // namespace
