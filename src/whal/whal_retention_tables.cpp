// The eleven retention tables and their descriptors.
//
// Registers are window offsets. A 2-word entry {register, value} whose
// register has a zero top byte is also a write instruction of the RRI
// engine, which the engine restore relies on. The register ranges leave out
// the MAC's interrupt register file, its RRI memory and engine registers and
// the scheduler block (but for its ring registers), the timer block and the
// test-bus rows, whose words carry live state rather than configuration. Values are the initial ones; the first save overwrites them.
#include "os/wlan_data.h"
#include "whal/whal_retention.h"

namespace {

template <uint32_t N>
struct table_words {
  uint32_t w[2 * N];
};

struct head_entry {
  uint32_t reg;
  uint32_t value;
};

// A table of N 2-word entries: the given head, then the ranges
// [range_base[k], +4 * range_len[k]) in order.
template <uint32_t N, uint32_t H, uint32_t R>
constexpr table_words<N> make_table(const head_entry (&head)[H], const uint32_t (&range_base)[R],
                                    const uint32_t (&range_len)[R]) {
  table_words<N> t{};
  uint32_t n = 0;
  for (uint32_t i = 0; i < H && n < N; ++i) {
    if (!head[i].reg) continue;  // no head
    t.w[2 * n] = head[i].reg;
    t.w[2 * n + 1] = head[i].value;
    ++n;
  }
  for (uint32_t r = 0; r < R; ++r)
    for (uint32_t i = 0; i < range_len[r] && n < N; ++i) {
      const uint32_t reg = range_base[r] + 4 * i;
      bool in_head = false;
      for (uint32_t h = 0; h < H; ++h) in_head = in_head || head[h].reg == reg;
      if (in_head) continue;
      t.w[2 * n] = reg;
      t.w[2 * n + 1] = 0;
      ++n;
    }
  if (n != N) t.w[0] = 0xee000000;  // a miscounted table fails the check below
  return t;
}
template <uint32_t N>
constexpr bool whole(const table_words<N>& t) {
  for (uint32_t i = 0; i < N; ++i)
    if (t.w[2 * i] >> 24) return false;
  return true;
}

// MAC_CRYPTO of MAC 0 leads table 0 (and, in the MAC 1 block, table 1).
constexpr head_entry kMacHead[2][5] = {
    {{0x21F000, 0xF478F}, {0x21F0C4, 0x13E3}, {0x21F004, 0xC7FF000F}, {0x21F0F0, 0x1FFF1FFF}, {0x21F010, 0x8F}},
    {{0x23F000, 0xF478F}, {0x23F0C4, 0x13E3}, {0x23F004, 0xC7FF000F}, {0x23F0F0, 0x1FFF1FFF}, {0x23F010, 0x8F}},
};
// The scheduler's ring registers follow: tails before the write indexes, so
// that no restored write index finds commands between a lost tail and it.
constexpr uint32_t kMacRanges[2][10] = {
    {0x21F66C, 0x21F5AC, 0x21F5EC, 0x21F788, 0x21F6AC, 0x21F6EC, 0x21F7C8, 0x21F62C, 0x21F100, 0x213000},
    {0x23F66C, 0x23F5AC, 0x23F5EC, 0x23F788, 0x23F6AC, 0x23F6EC, 0x23F7C8, 0x23F62C, 0x23F100, 0x233000}};
constexpr uint32_t kMacLens[10] = {12, 12, 12, 12, 12, 4, 1, 12, 256, 768};
constexpr head_entry kPhyHead[2][4] = {
    {{0x34631C, 0}, {0x300170, 0}, {0x305644, 0}, {0x300288, 0}},
    {{0x3C631C, 0}, {0x380170, 0}, {0x385644, 0}, {0x380288, 0}},
};
// The receive gain-table size words of both chains come first: calibration
// sizes the gain table it rewrites by them after a wake.
constexpr uint32_t kPhyRanges[2][3] = {{0x300144, 0x307144, 0x301000}, {0x380144, 0x387144, 0x381000}};
constexpr uint32_t kPhyLens[3] = {1, 1, 1002};
constexpr head_entry kRfHead[4] = {{0x294084, 0}, {0x294428, 0}, {0x29442C, 0}, {0x2A0018, 0}};
constexpr head_entry kNoHead[1] = {{0, 0}};
constexpr uint32_t kRfA[1] = {0x295000}, kRfB[1] = {0x295400}, kRfC[1] = {0x295800};
constexpr uint32_t kRfAltA[1] = {0x296000}, kRfAltB[1] = {0x296400}, kRfAltC[1] = {0x296800};
constexpr uint32_t kRfLen[1] = {256};
constexpr head_entry kWmacHead[2][4] = {
    {{0x212360, 0}, {0x212000, 0}, {0x212004, 0}, {0x21236C, 0}},
    {{0x232360, 0}, {0x232000, 0}, {0x232004, 0}, {0x23236C, 0}},
};
constexpr uint32_t kWmacRanges[2][1] = {{0x212100}, {0x232100}};
constexpr uint32_t kWmacLen[1] = {19};

#define RETENTION_TABLE(name, n, init)             \
  WLAN_DATA constinit table_words<n> name = init;  \
  static_assert(whole(init), #name " is not a whole table")

RETENTION_TABLE(t0, 1028, (make_table<1028>(kMacHead[0], kMacRanges[0], kMacLens)));
RETENTION_TABLE(t1, 1028, (make_table<1028>(kMacHead[1], kMacRanges[1], kMacLens)));
RETENTION_TABLE(t2, 1008, (make_table<1008>(kPhyHead[0], kPhyRanges[0], kPhyLens)));
RETENTION_TABLE(t3, 695, (make_table<695>(kPhyHead[1], kPhyRanges[1], kPhyLens)));
RETENTION_TABLE(t4, 90, (make_table<90>(kRfHead, kRfA, kRfLen)));
RETENTION_TABLE(t5, 91, (make_table<91>(kNoHead, kRfB, kRfLen)));
RETENTION_TABLE(t6, 167, (make_table<167>(kNoHead, kRfC, kRfLen)));
RETENTION_TABLE(t7, 23, (make_table<23>(kWmacHead[0], kWmacRanges[0], kWmacLen)));
RETENTION_TABLE(t8, 23, (make_table<23>(kWmacHead[1], kWmacRanges[1], kWmacLen)));
RETENTION_TABLE(t4_4007, 104, (make_table<104>(kRfHead, kRfAltA, kRfLen)));
RETENTION_TABLE(t5_4007, 97, (make_table<97>(kNoHead, kRfAltB, kRfLen)));
RETENTION_TABLE(t6_4007, 104, (make_table<104>(kNoHead, kRfAltC, kRfLen)));
#undef RETENTION_TABLE

// One register with its mask of bits taken from the current value on restore.
WLAN_DATA uint32_t t9[3] = {0x21B000, 0x6030F0, 0x40000};
WLAN_DATA uint32_t t10[3] = {0x23B000, 0x6030F0, 0x40000};

}  // namespace

// {entries, entry count, flags, base offset, id}
WLAN_DATA whal_retention_table_desc whal_retention_desc[WHAL_RETENTION_TABLES] = {
    {t0.w, 1028, 0x07, 0, 0},  {t1.w, 1028, 0x07, 0x20000, 1}, {t2.w, 1008, 0x07, 0, 2}, {t3.w, 695, 0x07, 0, 3},
    {t4.w, 90, 0x07, 0, 4},    {t5.w, 91, 0x07, 0, 5},         {t6.w, 167, 0x07, 0, 6},  {t7.w, 23, 0x01, 0, 7},
    {t8.w, 23, 0x01, 0, 8},    {t9, 1, 0x09, 0, 9},            {t10, 1, 0x09, 0, 10},
};

// The lists of RF chip 0x4007 for tables 4, 5 and 6.
extern const whal_retention_table_desc whal_retention_desc_4007[3];
const whal_retention_table_desc whal_retention_desc_4007[3] = {
    {t4_4007.w, 104, 0x07, 0, 4}, {t5_4007.w, 97, 0x07, 0, 5}, {t6_4007.w, 104, 0x07, 0, 6}};
