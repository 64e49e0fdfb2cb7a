// The chip's initial register value tables (chip data).
//
// The layout (families, table sets and their indexing, per-phy groups, the
// override tables and their values) is the chip's; the bulk register
// contents are not supplied with this build, so the units here carry
// synthetic contents in that layout: unit u's row r writes, in column c,
// the value u << 20 | r << 4 | c (inside the rows' mask 0x0fffffff, row 1
// of a masked unit having the full mask), at offsets of the unit's own
// range: RF front-end units from 0x2B0000 + 0x400 u, the phy units from the
// phy's block + 0x50000 + 0x1000 (u - 60). The common set of RF chip 0x4001
// revision index 0 starts with the chip's own first rows.
#include "halphy/chip/iniAg_device.h"
#include "halphy/halphy_regs.h"

namespace {

constexpr uint32_t kMask = 0x0fffffff;
constexpr uint32_t kPhyBlock[2] = {WIN_PHY0_BLOCK, WIN_PHY1_BLOCK};
constexpr uint32_t rf(uint32_t id) { return 0x2b0000 + 0x400 * id; }
constexpr uint32_t ph(uint32_t phy, uint32_t id) { return kPhyBlock[phy] + 0x50000 + 0x1000 * (id - 60); }
constexpr uint32_t val(uint32_t id, uint32_t r, uint32_t c) { return id << 20 | r << 4 | c; }

template <uint32_t N>
struct Words {
  uint32_t w[N];
};
// A row array: {offset, [mask], value columns...}.
template <uint32_t R, uint32_t C>
constexpr Words<R * C> row_array(uint32_t id, uint32_t base, bool masked) {
  Words<R * C> a{};
  for (uint32_t r = 0; r < R; ++r) {
    uint32_t* row = a.w + r * C;
    row[0] = base + 4 * r;
    uint32_t first = 1;
    if (masked) {
      row[1] = r == 1 ? 0xffffffffu : kMask;
      first = 2;
    }
    for (uint32_t c = first; c < C; ++c) row[c] = val(id, r, c - first);
  }
  return a;
}
// The same with the chip's first three rows of its common set.
template <uint32_t R>
constexpr Words<R * 3> common_4001_rev0(uint32_t id) {
  Words<R * 3> a = row_array<R, 3>(id, rf(id), true);
  constexpr uint32_t first[3][3] = {{0x2940D0, 0xf0000, 0xc0000}, {0x2940EC, 0xf0f, 0x80a}, {0x2940F4, 0xf, 0x8}};
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) a.w[r * 3 + c] = first[r][c];
  return a;
}
// An address list and a value matrix of the merged units.
template <uint32_t R>
constexpr Words<R> addr_list(uint32_t base) {
  Words<R> a{};
  for (uint32_t r = 0; r < R; ++r) a.w[r] = base + 4 * r;
  return a;
}
template <uint32_t R, uint32_t C>
constexpr Words<R * C> value_matrix(uint32_t id) {
  Words<R * C> a{};
  for (uint32_t r = 0; r < R; ++r)
    for (uint32_t c = 0; c < C; ++c) a.w[r * C + c] = val(id, r, c);
  return a;
}
constexpr halphy_ini_unit rows_unit(const uint32_t* w, uint32_t count, uint32_t cols, bool masked, int8_t tag = 0) {
  return {w, nullptr, count, cols, 0, masked ? 1u : 0u, tag};
}
constexpr halphy_ini_unit values_unit(const uint32_t* v, uint32_t count, uint32_t cols, int8_t tag = 0) {
  return {nullptr, v, count, cols, 0, 0, tag};
}
constexpr halphy_ini_unit addrs_unit(const uint32_t* a, uint32_t count) { return {a, nullptr, count, 1, 0, 0, 0}; }
constexpr halphy_ini_unit kEnd{};

// ---- common sets: RF chip 0x4001 by revision index (15 and 56 masked rows), the other chips
constexpr auto kC0a = common_4001_rev0<15>(1);
constexpr auto kC0b = row_array<56, 3>(2, rf(2), true);
constexpr auto kC1a = row_array<15, 3>(3, rf(3), true);
constexpr auto kC1b = row_array<56, 3>(4, rf(4), true);
constexpr auto kC2a = row_array<15, 3>(5, rf(5), true);
constexpr auto kC2b = row_array<56, 3>(6, rf(6), true);
constexpr auto kC3a = row_array<15, 3>(7, rf(7), true);
constexpr auto kC3b = row_array<56, 3>(8, rf(8), true);
constexpr auto kC4a = row_array<15, 3>(9, rf(9), true);
constexpr auto kC4b = row_array<56, 3>(10, rf(10), true);
constexpr auto kCOther = row_array<4, 3>(12, rf(12), true);
const halphy_ini_unit kCommon4001[5][3] = {
    {rows_unit(kC0a.w, 15, 3, true), rows_unit(kC0b.w, 56, 3, true), kEnd},
    {rows_unit(kC1a.w, 15, 3, true), rows_unit(kC1b.w, 56, 3, true), kEnd},
    {rows_unit(kC2a.w, 15, 3, true), rows_unit(kC2b.w, 56, 3, true), kEnd},
    {rows_unit(kC3a.w, 15, 3, true), rows_unit(kC3b.w, 56, 3, true), kEnd},
    {rows_unit(kC4a.w, 15, 3, true), rows_unit(kC4b.w, 56, 3, true), kEnd},
};
const halphy_ini_unit kCommonOther[] = {rows_unit(kCOther.w, 4, 3, true), kEnd};
const halphy_ini_unit* const kCommonSets4001[5] = {kCommon4001[0], kCommon4001[1], kCommon4001[2], kCommon4001[3],
                                                   kCommon4001[4]};
const halphy_ini_unit* const kCommonSetsOther[1] = {kCommonOther};

// ---- per-chain lists of chains 0 and 1
// Selector 1: band/bandwidth values {offset, mask, bandwidth columns 0-5}, both bands.
constexpr auto kS1c0 = row_array<23, 8>(20, rf(20), true);
constexpr auto kS1c1 = row_array<23, 8>(21, rf(21), true);
// Selector 2: frequency values {offset, mask, frequency indices 0-6}; 5 GHz
// has a unit per result table and one for both.
constexpr auto kS2t0c0 = row_array<7, 9>(24, rf(24), true);
constexpr auto kS2t1c0 = row_array<7, 9>(25, rf(25), true);
constexpr auto kS2xc0 = row_array<1, 9>(26, rf(26), true);
constexpr auto kS2t0c1 = row_array<7, 9>(27, rf(27), true);
constexpr auto kS2t1c1 = row_array<7, 9>(28, rf(28), true);
constexpr auto kS2xc1 = row_array<1, 9>(29, rf(29), true);
constexpr auto kS2g2c0 = row_array<7, 9>(30, rf(30), true);
constexpr auto kS2g2c1 = row_array<7, 9>(31, rf(31), true);
// Selector 3: half/quarter-rate values.
constexpr auto kS3c0 = row_array<4, 2>(34, rf(34), false);
constexpr auto kS3c1 = row_array<4, 2>(35, rf(35), false);
// Selectors 4-6: the value units merged into phy group 5 (a 2 GHz and a 5 GHz one each).
constexpr auto kV4a = value_matrix<8, 1>(40);
constexpr auto kV4b = value_matrix<8, 1>(41);
constexpr auto kV5a = value_matrix<8, 1>(42);
constexpr auto kV5b = value_matrix<8, 1>(43);
constexpr auto kV6a = value_matrix<8, 1>(44);
constexpr auto kV6b = value_matrix<8, 1>(45);

const halphy_ini_unit kSel1[2][2] = {{rows_unit(kS1c0.w, 23, 8, true), kEnd}, {rows_unit(kS1c1.w, 23, 8, true), kEnd}};
const halphy_ini_unit kSel2_5g[2][4] = {
    {rows_unit(kS2t0c0.w, 7, 9, true, HALPHY_INI_TAG_TABLE0), rows_unit(kS2t1c0.w, 7, 9, true, HALPHY_INI_TAG_TABLE1),
     rows_unit(kS2xc0.w, 1, 9, true), kEnd},
    {rows_unit(kS2t0c1.w, 7, 9, true, HALPHY_INI_TAG_TABLE0), rows_unit(kS2t1c1.w, 7, 9, true, HALPHY_INI_TAG_TABLE1),
     rows_unit(kS2xc1.w, 1, 9, true), kEnd}};
const halphy_ini_unit kSel2_2g[2][2] = {{rows_unit(kS2g2c0.w, 7, 9, true), kEnd}, {rows_unit(kS2g2c1.w, 7, 9, true), kEnd}};
const halphy_ini_unit kSel3[2][2] = {{rows_unit(kS3c0.w, 4, 2, false), kEnd}, {rows_unit(kS3c1.w, 4, 2, false), kEnd}};
const halphy_ini_unit kSel456[3][3] = {
    {values_unit(kV4a.w, 8, 1, HALPHY_INI_TAG_2G), values_unit(kV4b.w, 8, 1, HALPHY_INI_TAG_5G), kEnd},
    {values_unit(kV5a.w, 8, 1, HALPHY_INI_TAG_2G), values_unit(kV5b.w, 8, 1, HALPHY_INI_TAG_5G), kEnd},
    {values_unit(kV6a.w, 8, 1, HALPHY_INI_TAG_2G), values_unit(kV6b.w, 8, 1, HALPHY_INI_TAG_5G), kEnd}};

// The list of selector s (1-6), band b and chain c (the alternate flag
// chooses the same lists here).
constexpr const halphy_ini_unit* chain_entry(uint32_t s, uint32_t b, uint32_t c) {
  const uint32_t k = c ? 1 : 0;
  switch (s) {
    case 1: return kSel1[k];
    case 2: return b ? kSel2_5g[k] : kSel2_2g[k];
    case 3: return kSel3[k];
    default: return kSel456[s - 4];
  }
}
// The per-chain set of a family: [c + (rev + R x (s - 1 + 6b + 12a)) x N].
template <uint32_t N, uint32_t R>
struct ChainSet {
  const halphy_ini_unit* l[N * R * 24];
};
template <uint32_t N, uint32_t R>
constexpr ChainSet<N, R> chain_set() {
  ChainSet<N, R> t{};
  for (uint32_t a = 0; a < 2; ++a)
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t s = 1; s <= 6; ++s)
        for (uint32_t rev = 0; rev < R; ++rev)
          for (uint32_t c = 0; c < N; ++c) t.l[c + (rev + R * (s - 1 + 6 * b + 12 * a)) * N] = chain_entry(s, b, c);
  return t;
}
constexpr ChainSet<2, 5> kChain4001 = chain_set<2, 5>();
constexpr ChainSet<2, 1> kChainTwo = chain_set<2, 1>();
constexpr ChainSet<1, 1> kChainOne = chain_set<1, 1>();

// ---- value sets: selector 7 (group 6, one column) and 8 (group 7, a column per band)
constexpr auto kV7a = value_matrix<8, 1>(50);
constexpr auto kV7b = value_matrix<8, 1>(51);
constexpr auto kV8a = value_matrix<8, 2>(52);
constexpr auto kV8b = value_matrix<8, 2>(53);
const halphy_ini_unit kSel7[] = {values_unit(kV7a.w, 8, 1, HALPHY_INI_TAG_2G), values_unit(kV7b.w, 8, 1, HALPHY_INI_TAG_5G),
                                 kEnd};
const halphy_ini_unit kSel8[] = {values_unit(kV8a.w, 8, 2), values_unit(kV8b.w, 8, 2, HALPHY_INI_TAG_QUARTER), kEnd};
template <uint32_t R>
struct ValueSet {
  const halphy_ini_unit* l[R * 4];
};
template <uint32_t R>
constexpr ValueSet<R> value_set() {
  ValueSet<R> t{};
  for (uint32_t a = 0; a < 2; ++a)
    for (uint32_t s = 7; s <= 8; ++s)
      for (uint32_t rev = 0; rev < R; ++rev) t.l[rev + R * (s - 7 + 2 * a)] = s == 7 ? kSel7 : kSel8;
  return t;
}
constexpr ValueSet<5> kValue4001 = value_set<5>();
constexpr ValueSet<1> kValueOne = value_set<1>();

// ---- per-phy groups
template <uint32_t P>
struct PhyUnits {
  Words<574 * 2> g0a = row_array<574, 2>(60, ph(P, 60), false);
  Words<32 * 2> g0b = row_array<32, 2>(61, ph(P, 61), false);
  Words<20 * 3> g1 = row_array<20, 3>(62, ph(P, 62), false);
  Words<20 * 7> g2 = row_array<20, 7>(63, ph(P, 63), false);
  Words<4 * 2> g3 = row_array<4, 2>(64, ph(P, 64), false);
  Words<4 * 2> g4 = row_array<4, 2>(65, ph(P, 65), false);
  Words<8> g5a = addr_list<8>(ph(P, 66));
  Words<8> g5b = addr_list<8>(ph(P, 66) + 0x100);
  Words<8> g6a = addr_list<8>(ph(P, 67));
  Words<8> g6b = addr_list<8>(ph(P, 68));
  Words<8> g7a = addr_list<8>(ph(P, 69));
  Words<8> g7b = addr_list<8>(ph(P, 70));
  Words<4 * 2> x0 = row_array<4, 2>(90, ph(P, 90), false);
  Words<4 * 2> x0t = row_array<4, 2>(91, ph(P, 91), false);
  Words<4 * 3> x1 = row_array<4, 3>(92, ph(P, 92), false);
  Words<4 * 7> x2 = row_array<4, 7>(93, ph(P, 93), false);
};
constexpr PhyUnits<0> kP0{};
constexpr PhyUnits<1> kP1{};
template <uint32_t P>
struct PhyLists {
  halphy_ini_unit g0[3], g1[2], g2[2], g3[2], g4[2], g5[3], g6[3], g7[3], x0[3], x1[2], x2[2];
};
template <uint32_t P>
constexpr PhyLists<P> phy_lists(const PhyUnits<P>& u) {
  return {{rows_unit(u.g0a.w, 574, 2, false), rows_unit(u.g0b.w, 32, 2, false), kEnd},
          {rows_unit(u.g1.w, 20, 3, false), kEnd},
          {rows_unit(u.g2.w, 20, 7, false), kEnd},
          {rows_unit(u.g3.w, 4, 2, false, HALPHY_INI_TAG_HALF), kEnd},
          {rows_unit(u.g4.w, 4, 2, false, HALPHY_INI_TAG_QUARTER), kEnd},
          {addrs_unit(u.g5a.w, 8), addrs_unit(u.g5b.w, 8), kEnd},
          {addrs_unit(u.g6a.w, 8), addrs_unit(u.g6b.w, 8), kEnd},
          {addrs_unit(u.g7a.w, 8), addrs_unit(u.g7b.w, 8), kEnd},
          {rows_unit(u.x0.w, 4, 2, false), rows_unit(u.x0t.w, 4, 2, false, HALPHY_INI_TAG_160), kEnd},
          {rows_unit(u.x1.w, 4, 3, false), kEnd},
          {rows_unit(u.x2.w, 4, 7, false), kEnd}};
}
constexpr PhyLists<0> kL0 = phy_lists(kP0);
constexpr PhyLists<1> kL1 = phy_lists(kP1);
// RF chip 0x4019: its own lists for every phy (groups 3 and 4 empty).
constexpr auto k19g0 = row_array<16, 2>(80, ph(0, 80), false);
constexpr auto k19g1 = row_array<8, 3>(81, ph(0, 81), false);
constexpr auto k19g2 = row_array<8, 7>(82, ph(0, 82), false);
constexpr auto k19g5 = addr_list<8>(ph(0, 83));
constexpr auto k19g6 = addr_list<8>(ph(0, 84));
constexpr auto k19g7 = addr_list<8>(ph(0, 85));
const halphy_ini_unit k19L0[] = {rows_unit(k19g0.w, 16, 2, false), kEnd};
const halphy_ini_unit k19L1[] = {rows_unit(k19g1.w, 8, 3, false), kEnd};
const halphy_ini_unit k19L2[] = {rows_unit(k19g2.w, 8, 7, false), kEnd};
const halphy_ini_unit k19Empty[] = {kEnd};
const halphy_ini_unit k19L5[] = {addrs_unit(k19g5.w, 8), kEnd};
const halphy_ini_unit k19L6[] = {addrs_unit(k19g6.w, 8), kEnd};
const halphy_ini_unit k19L7[] = {addrs_unit(k19g7.w, 8), kEnd};

// ---- the per-chip front-end sets: {offset, mask, frequency indices 0-6}
constexpr auto kTx4320 = row_array<5, 9>(54, rf(54), true);
constexpr auto kTx4001 = row_array<5, 9>(55, rf(55), true);
constexpr auto kTx4002 = row_array<2, 9>(56, rf(56), true);
constexpr auto kTx4007 = row_array<2, 9>(57, rf(57), true);
const halphy_ini_unit kTxL4320[] = {rows_unit(kTx4320.w, 5, 9, true), kEnd};
const halphy_ini_unit kTxL4001[] = {rows_unit(kTx4001.w, 5, 9, true), kEnd};
const halphy_ini_unit kTxL4002[] = {rows_unit(kTx4002.w, 2, 9, true), kEnd};
const halphy_ini_unit kTxL4007[] = {rows_unit(kTx4007.w, 2, 9, true), kEnd};

constexpr halphy_ini_txfe_row txfe_row(uint32_t base, uint32_t tag, uint32_t r) {
  halphy_ini_txfe_row row{base + 4 * r, kMask, {}};
  for (uint32_t c = 0; c < HALPHY_INI_FREQ_COLUMNS; ++c) row.value[c] = tag << 20 | r << 4 | c;
  return row;
}
template <uint32_t Id>
struct TxfeTable {
  halphy_ini_txfe_row r[HALPHY_INI_TXFE_ROWS];
  constexpr TxfeTable() : r{} {
    for (uint32_t k = 0; k < HALPHY_INI_TXFE_ROWS; ++k) r[k] = txfe_row(rf(Id), Id, k);
  }
};

}  // namespace

const halphy_ini_family halphy_ini_family_table[HALPHY_INI_FAMILIES + 1] = {
    {0, 0, 2, 1, {0}},
    {0x4001, 1, 2, 5, {0x10, 0x20, 0x21, 0x30a, 0x30b}},
    {0x4002, 2, 1, 1, {0x12}},
    {0x4007, 3, 1, 1, {0x11}},
    {0x4019, 4, 1, 1, {0x10}},
    {0xffffffff, 0, 0, 0, {0}},
};
const halphy_ini_sets halphy_ini_family_sets[HALPHY_INI_FAMILIES] = {
    {kCommonSetsOther, kChainTwo.l, kValueOne.l},
    {kCommonSets4001, kChain4001.l, kValue4001.l},
    {kCommonSetsOther, kChainOne.l, kValueOne.l},
    {kCommonSetsOther, kChainOne.l, kValueOne.l},
    {kCommonSetsOther, kChainOne.l, kValueOne.l},
};
const halphy_ini_unit* const halphy_ini_phy_groups[HALPHY_INI_PHY_GROUPS][HALPHY_MAX_PHYS] = {
    {kL0.g0, kL1.g0}, {kL0.g1, kL1.g1}, {kL0.g2, kL1.g2}, {kL0.g3, kL1.g3},
    {kL0.g4, kL1.g4}, {kL0.g5, kL1.g5}, {kL0.g6, kL1.g6}, {kL0.g7, kL1.g7},
};
const halphy_ini_unit* const halphy_ini_phy_groups_4019[HALPHY_INI_PHY_GROUPS] = {
    k19L0, k19L1, k19L2, k19Empty, k19Empty, k19L5, k19L6, k19L7,
};
const halphy_ini_unit* const halphy_ini_extra_groups[HALPHY_INI_EXTRA_GROUPS][HALPHY_MAX_PHYS] = {
    {kL0.x0, kL1.x0}, {kL0.x1, kL1.x1}, {kL0.x2, kL1.x2}};

// Tables 0-5: two rows per chain, RF front-end 0x2A0800/0x2A0804 (chain 0)
// and 0x2A8800/0x2A8804 (chain 1), mask 0x7f7f7f70, one value per table.
#define HALPHY_INI_OVR(v) {{{0x2a0800, 0x7f7f7f70, v}, {0x2a0804, 0x7f7f7f70, v}}, {{0x2a8800, 0x7f7f7f70, v}, {0x2a8804, 0x7f7f7f70, v}}}
const halphy_ini_mrow halphy_ini_override_tables[HALPHY_INI_OVERRIDE_TABLES][2][2] = {
    HALPHY_INI_OVR(0x7a7a7a50), HALPHY_INI_OVR(0x2d162d30), HALPHY_INI_OVR(0x27272720),
    HALPHY_INI_OVR(0x19191920), HALPHY_INI_OVR(0x0f0f0f20), HALPHY_INI_OVR(0x22000010),
};
#undef HALPHY_INI_OVR

namespace {
constexpr TxfeTable<46> kTxfeC0B0{};
constexpr TxfeTable<47> kTxfeC0B1{};
constexpr TxfeTable<48> kTxfeC1B0{};
constexpr TxfeTable<49> kTxfeC1B1{};
constexpr TxfeTable<58> kUmcC0T0{};
constexpr TxfeTable<59> kUmcC0T1{};
constexpr TxfeTable<36> kUmcC1T0{};
constexpr TxfeTable<37> kUmcC1T1{};
template <typename T>
constexpr void copy_rows(halphy_ini_txfe_row (&to)[HALPHY_INI_TXFE_ROWS], const T& from) {
  for (uint32_t k = 0; k < HALPHY_INI_TXFE_ROWS; ++k) to[k] = from.r[k];
}
struct TxfeAll {
  halphy_ini_txfe_row t[2][2][HALPHY_INI_TXFE_ROWS];
};
constexpr TxfeAll txfe_all(const TxfeTable<46>& a, const TxfeTable<47>& b, const TxfeTable<48>& c,
                           const TxfeTable<49>& d) {
  TxfeAll x{};
  copy_rows(x.t[0][0], a);
  copy_rows(x.t[0][1], b);
  copy_rows(x.t[1][0], c);
  copy_rows(x.t[1][1], d);
  return x;
}
struct UmcAll {
  halphy_ini_txfe_row t[2][2][HALPHY_INI_TXFE_ROWS];
};
constexpr UmcAll umc_all() {
  UmcAll x{};
  copy_rows(x.t[0][0], kUmcC0T0);
  copy_rows(x.t[0][1], kUmcC0T1);
  copy_rows(x.t[1][0], kUmcC1T0);
  copy_rows(x.t[1][1], kUmcC1T1);
  return x;
}
constexpr TxfeAll kTxfe = txfe_all(kTxfeC0B0, kTxfeC0B1, kTxfeC1B0, kTxfeC1B1);
constexpr UmcAll kUmc = umc_all();
struct AltAll {
  halphy_ini_pair t[HALPHY_MAX_PHYS][HALPHY_INI_ALT_2G_ROWS];
};
constexpr AltAll alt_all() {
  AltAll x{};
  for (uint32_t p = 0; p < HALPHY_MAX_PHYS; ++p)
    for (uint32_t r = 0; r < HALPHY_INI_ALT_2G_ROWS; ++r) x.t[p][r] = {kPhyBlock[p] + 0x4f000 + 4 * r, 0xa000000u | p << 16 | r};
  return x;
}
constexpr AltAll kAlt = alt_all();
}  // namespace

#define HALPHY_INI_COPY3(dst, src) \
  {{src.t[0][0][0], src.t[0][0][1], src.t[0][0][2], src.t[0][0][3], src.t[0][0][4], src.t[0][0][5], src.t[0][0][6], src.t[0][0][7], src.t[0][0][8], src.t[0][0][9]}, \
   {src.t[0][1][0], src.t[0][1][1], src.t[0][1][2], src.t[0][1][3], src.t[0][1][4], src.t[0][1][5], src.t[0][1][6], src.t[0][1][7], src.t[0][1][8], src.t[0][1][9]}}, \
  {{src.t[1][0][0], src.t[1][0][1], src.t[1][0][2], src.t[1][0][3], src.t[1][0][4], src.t[1][0][5], src.t[1][0][6], src.t[1][0][7], src.t[1][0][8], src.t[1][0][9]}, \
   {src.t[1][1][0], src.t[1][1][1], src.t[1][1][2], src.t[1][1][3], src.t[1][1][4], src.t[1][1][5], src.t[1][1][6], src.t[1][1][7], src.t[1][1][8], src.t[1][1][9]}}
const halphy_ini_txfe_row halphy_ini_txfe_override[2][2][HALPHY_INI_TXFE_ROWS] = {HALPHY_INI_COPY3(x, kTxfe)};
const halphy_ini_txfe_row halphy_ini_txfe_umc[2][2][HALPHY_INI_TXFE_ROWS] = {HALPHY_INI_COPY3(x, kUmc)};
#undef HALPHY_INI_COPY3
const halphy_ini_pair halphy_ini_alt_2g[HALPHY_MAX_PHYS][HALPHY_INI_ALT_2G_ROWS] = {
    {kAlt.t[0][0], kAlt.t[0][1], kAlt.t[0][2], kAlt.t[0][3], kAlt.t[0][4], kAlt.t[0][5], kAlt.t[0][6],
     kAlt.t[0][7], kAlt.t[0][8], kAlt.t[0][9], kAlt.t[0][10], kAlt.t[0][11], kAlt.t[0][12], kAlt.t[0][13],
     kAlt.t[0][14], kAlt.t[0][15], kAlt.t[0][16], kAlt.t[0][17], kAlt.t[0][18], kAlt.t[0][19], kAlt.t[0][20]},
    {kAlt.t[1][0], kAlt.t[1][1], kAlt.t[1][2], kAlt.t[1][3], kAlt.t[1][4], kAlt.t[1][5], kAlt.t[1][6],
     kAlt.t[1][7], kAlt.t[1][8], kAlt.t[1][9], kAlt.t[1][10], kAlt.t[1][11], kAlt.t[1][12], kAlt.t[1][13],
     kAlt.t[1][14], kAlt.t[1][15], kAlt.t[1][16], kAlt.t[1][17], kAlt.t[1][18], kAlt.t[1][19], kAlt.t[1][20]}};
const halphy_ini_unit* const halphy_ini_chip_txfe[4] = {kTxL4320, kTxL4001, kTxL4002, kTxL4007};
