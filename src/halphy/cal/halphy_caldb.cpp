// Calibration database: the host-shared record, the channel-group tables
// and their lookups, the current-entry tables the calibrations read and
// write through, need and done status, the RX DC-offset, DPD and CLPC
// accessors, the host report and the cold-boot completion.
#include "halphy/cal/halphy_caldb.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("halphy_caldb");

// May be null. The record helpers test it and then give null or 0, and the writers do nothing, so
// callers must accept a null record.
WLAN_BSS t_caldb_file* halphy_caldb;
// Set by the PHY debug command (sub-commands 9 and 11); read by the
// calibrations of this layer.
WLAN_BSS uint32_t combcal_dbg_log_flag;
// Null until registered, and a single hook may be null as well. The wrappers below then give
// zeros: no flags, no chains, phy 0, slot 0.
WLAN_BSS const halphy_caldb_ops* g_halphy_caldb_ops;
// Indexed by kind (0 normal, 1 DTIM), bandwidth class and chain. Bit i stands for the i-th rfsub
// of that class's search range, not for rfsub i.
WLAN_BSS uint32_t halphy_caldb_valid_bitmap[2][3][CALDB_CHAINS];

void halphy_caldb_register_ops(const halphy_caldb_ops* ops) { g_halphy_caldb_ops = ops; }

namespace {
constexpr uint32_t kPhys = 2, kSlots = 2, kComb = 3;   // combined results: 0 RX-IQ, 1 TX-IQ, 2 TX-LO
constexpr uint32_t kRows = 50;
constexpr uint32_t kRowsSg1Last = 46;   // the last row a group value may name
constexpr uint16_t k2gMaxMhz = 2484, kOobMaxMhz = 5034;
constexpr uint32_t kWarShift = 25, kWarMask = 3;
constexpr uint32_t kFlagFtmNoShortcut = 1u << 31;
constexpr uint32_t kDriverFtm = 1;
constexpr uint32_t kMode160a = 14, kMode160b = 15;
// 49 is the last row of the channel-group table and 17 the highest alternative group in it. 36 is
// the last row of search group 0, so power-control records exist for those rows only.
constexpr uint32_t kMaxRemapRfsub = 49, kMaxAltGroup = 17, kMaxClpcRfsub = 36;
// Fixed lines the group-index checks report (crash reports and tests match them).
enum : uint32_t {
  LINE_REMAP_ALT_RFSUB = 4037,   // an alternative-table remap of a group index past the table
  LINE_REMAP_SCAN_RFSUB = 4088,  // a scan-channel remap of a group index past the table
  LINE_CLPC_STATUS_RFSUB = 5433, // a power-control status read for a group index past the records
  LINE_CLPC_ERROR_RFSUB = 5450,  // a power-control error read for a group index past the records
};
constexpr uint32_t kCtxScan = 2, kCtxColdBoot = 3, kCtxMission5 = 5;   // calling contexts
// The five results that must all be present before finish_bitmap adds CALDB_DONE_ALL. Memory DPD
// is not asked for.
constexpr uint32_t kBitmapAllNeed = CALDB_DONE_TXIQ | CALDB_DONE_RXIQ | CALDB_DONE_RXDCO | CALDB_DONE_TXLO | CALDB_DONE_DPD;

// One channel-group row: {start, end, group value, alternative groups at 6 and 8, nominal group}.
struct caldb_row {
  uint16_t start, end, group, alt0, alt1, nominal;
};
static_assert(sizeof(caldb_row) == 12, "a channel-group row is 12 bytes");

// Table A; tables B and C differ in rows 3 to 5 only.
constexpr caldb_row kTableA[kRows] = {
    {2412, 2417, 0, 0, 0, 2},       {2422, 2427, 1, 0, 0, 2},       {2432, 2442, 2, 1, 1, 2},
    {2447, 2452, 3, 1, 1, 2},       {2457, 2467, 4, 2, 2, 2},       {2472, 2484, 5, 2, 2, 2},
    {5170, 5210, 6, 3, 3, 6},       {5210, 5270, 7, 3, 3, 6},       {5270, 5320, 8, 3, 3, 6},
    {5500, 5550, 9, 4, 4, 9},       {5550, 5610, 10, 4, 4, 9},      {5610, 5670, 11, 4, 4, 9},
    {5670, 5735, 12, 5, 5, 9},      {5735, 5795, 13, 5, 5, 14},     {5795, 5835, 14, 5, 5, 14},
    {5835, 5930, 15, 5, 5, 14},
    {2412, 2427, 16, 6, 6, 16},     {2432, 2442, 17, 6, 6, 17},     {2447, 2484, 18, 6, 6, 18},
    {5170, 5210, 19, 7, 7, 19},     {5210, 5250, 20, 7, 7, 20},     {5250, 5290, 21, 7, 7, 21},
    {5290, 5485, 22, 7, 7, 22},     {5485, 5530, 23, 8, 8, 23},     {5530, 5570, 24, 8, 8, 24},
    {5570, 5610, 25, 8, 8, 25},     {5610, 5650, 26, 8, 8, 26},     {5650, 5690, 27, 9, 9, 27},
    {5690, 5735, 28, 9, 9, 28},     {5735, 5775, 29, 9, 9, 29},     {5775, 5855, 30, 9, 9, 30},
    {5180, 5255, 31, 10, 10, 31},   {5255, 5330, 32, 10, 10, 32},   {5500, 5570, 33, 11, 11, 33},
    {5570, 5650, 34, 11, 11, 34},   {5650, 5730, 35, 12, 12, 35},   {5730, 5825, 36, 12, 12, 36},
    {5180, 5320, 0, 13, 13, 0},     {5500, 5720, 1, 13, 13, 1},     {5745, 5865, 2, 13, 13, 2},
    {5180, 5810, 3, 14, 14, 3},
    {5180, 5250, 4, 15, 15, 4},     {5260, 5320, 5, 15, 15, 5},     {5500, 5560, 6, 16, 16, 6},
    {5580, 5640, 7, 16, 16, 7},     {5660, 5720, 8, 17, 17, 8},     {5735, 5825, 8, 17, 17, 8},
    {0, 0, 37, 0, 0, 0},            {0, 0, 38, 0, 0, 0},            {0, 0, 0, 0, 0, 0},
};
// Indexed by table, then by row minus 3, as {start, end}. The same channel can fall in another
// row: 2462 MHz is in row 4 of tables A and B (from 2457) but in row 3 of table C (2447 to 2462).
constexpr uint16_t kRows35[3][3][2] = {
    {{2447, 2452}, {2457, 2467}, {2472, 2484}},   // A
    {{2447, 2452}, {2457, 2472}, {2477, 2484}},   // B
    {{2447, 2462}, {2467, 2472}, {2477, 2484}},   // C
};
constexpr uint32_t kVariantRowFirst = 3;

// Search ranges [group][bw] {first, last}; DFS ranges by bandwidth class.
constexpr uint8_t kSearch[2][3][2] = {{{0, 15}, {16, 30}, {31, 36}}, {{37, 39}, {40, 40}, {41, 46}}};
// One inclusive span per bandwidth class, compared with the looked-up frequency. 5230 MHz is
// inside at class 1 but outside at class 0, whose span starts at 5260.
constexpr uint16_t kDfs[3][2] = {{5260, 5720}, {5230, 5690}, {5210, 5570}};

// The row of a table (waroption 0 and 3: A, 1: B, 2: C).
constexpr uint32_t table_of(uint32_t war) { return war == 1 ? 1 : war == 2 ? 2 : 0; }
// Takes the whole row from table A and replaces start and end for rows 3 to 5, so group values and
// alternative groups are the same in all three tables. row_of(2, 3) spans 2447 to 2462 and keeps
// alternative group 1.
constexpr caldb_row row_of(uint32_t war, uint32_t r) {
  caldb_row row = kTableA[r];
  const uint32_t table = table_of(war);
  if (r >= kVariantRowFirst && r < kVariantRowFirst + 3) {
    row.start = kRows35[table][r - kVariantRowFirst][0];
    row.end = kRows35[table][r - kVariantRowFirst][1];
  }
  return row;
}

// The start and end of every row of tables A, B and C side by side, which
// the frequency search walks.
struct row_span {
  uint16_t start, end;
};
// The array is wrapped in a struct because a function cannot return a bare array, and spans_of has
// to return one.
struct table_spans {
  row_span r[kRows];
};
constexpr table_spans spans_of(uint32_t table) {
  table_spans t{};
  for (uint32_t r = 0; r < kRows; ++r) {
    const caldb_row row = row_of(table, r);
    t.r[r] = {row.start, row.end};
  }
  return t;
}
// Built at compile time and indexed by the result of table_of, which lies in 0 to 2, so a lookup
// has no row to patch while it runs.
constexpr table_spans kSpans[3] = {spans_of(0), spans_of(1), spans_of(2)};

const halphy_caldb_ops* ops() { return g_halphy_caldb_ops; }
uint32_t cal_flags() { return ops() && ops()->cal_flags ? ops()->cal_flags() : 0; }
uint32_t war_option() { return (cal_flags() >> kWarShift) & kWarMask; }
void chain_masks(uint32_t phy, uint32_t* tx, uint32_t* rx) {
  *tx = 0;
  *rx = 0;
  if (ops() && ops()->chain_masks) ops()->chain_masks(phy, tx, rx);
}
// Starts from zeros, so a null phy or no registered query reads as phy 0, slot 0. phy_id and
// fcs_table are forced into 0 to 1 because they index the entry sets.
halphy_caldb_phy_info info_of(const halphy_phy_handle* phy) {
  halphy_caldb_phy_info i{};
  if (phy && ops() && ops()->phy_info) ops()->phy_info(phy, &i);
  if (i.phy_id >= kPhys) i.phy_id = 0;
  i.fcs_table &= 1;
  return i;
}
bool mode_160(uint32_t mode) { return mode == kMode160a || mode == kMode160b; }
uint32_t driver_mode() { return plat_get_driver_mode(); }

// Records are plain bytes, so words are moved with memcpy, which needs no alignment and breaks no
// aliasing rule.
uint32_t rd32(const uint8_t* rec, uint32_t off) {
  uint32_t v;
  memcpy(&v, rec + off, sizeof v);
  return v;
}
void wr32(uint8_t* rec, uint32_t off, uint32_t v) { memcpy(rec + off, &v, sizeof v); }
uint32_t status_of(const uint8_t* rec) { return rec ? rd32(rec, CALDB_REC_STATUS) : 0; }

// One set of current entries.
struct entry_set {
  // cur is the record that a calibration reads and writes through. SelectEntries sets it, and null
  // means that the chain has no record for this channel. The set does not own the memory.
  uint8_t* cur[CALDB_CHAINS];
  // last and latched are copies of cur and stored taken by LatchCurEntries. judge compares both
  // pairs to tell whether the record is the one latched before.
  uint8_t* last[CALDB_CHAINS];
  uint32_t stored[CALDB_CHAINS];
  uint32_t latched[CALDB_CHAINS];
};
struct caldb_state {
  // Indexed by slot alone, so set_of's phy argument has no effect on the RX DC offset.
  entry_set rxdco[kSlots];                 // shared by types 4, 11, 17 and 18
  entry_set comb[kPhys][kSlots][kComb];
  entry_set dpd[kPhys][kSlots];
  entry_set memdpd[kPhys][kSlots];
};
WLAN_BSS caldb_state g_caldb;
// Temperature-bin tables.
WLAN_BSS t_caldb_RxDcoNormal g_bin_rxdco[CALDB_BIN_SETS][CALDB_CHAINS][CALDB_ALT_GROUPS];
WLAN_BSS t_caldb_DpdMemless g_bin_dpd[CALDB_BIN_SETS][CALDB_CHAINS][CALDB_ALT_GROUPS];
WLAN_BSS t_caldb_DpdMemory g_bin_memdpd[CALDB_BIN_SETS][CALDB_CHAINS][CALDB_ALT_GROUPS];

// Normal and DTIM RX DC offset return the same set, so selecting one replaces the other's current
// entries. Phy and slot are cut to one bit and cannot run past the arrays. A type without a set,
// or a combined result above 2, gives null.
entry_set* set_of(uint32_t phy, uint32_t slot, uint32_t type, uint32_t result) {
  phy &= 1;
  slot &= 1;
  switch (type) {
    case CALDB_TYPE_RXDCO:
    case CALDB_TYPE_RXDCO_DTIM:
      return &g_caldb.rxdco[slot];
    case CALDB_TYPE_COMB:
      return result < kComb ? &g_caldb.comb[phy][slot][result] : nullptr;
    case CALDB_TYPE_DPD:
      return &g_caldb.dpd[phy][slot];
    case CALDB_TYPE_MEMDPD:
      return &g_caldb.memdpd[phy][slot];
    default:
      return nullptr;
  }
}
// The phy's current slot (the entry users that pass only a phy id).
uint32_t slot_of(uint32_t phy) {
  // Without a handle for the phy the slot is 0, so a caller that passes a phy id still gets a
  // valid index.
  halphy_phy_handle* h = ops() && ops()->handle ? ops()->handle(phy & 1) : nullptr;
  return h ? info_of(h).fcs_table : 0;
}

// A record of an array [chain][n] of the database (null without one or out of range).
template <typename R, uint32_t N>
uint8_t* rec(R (t_caldb_file::*arr)[CALDB_CHAINS][N], uint32_t chain, uint32_t rfsub) {
  // N is deduced from the member array, so the shorter search-group-1 arrays are checked against
  // their own length. Callers pass a lookup result straight in and rely on this line to turn a
  // channel without a group into null.
  if (!halphy_caldb || chain >= CALDB_CHAINS || rfsub >= N) return nullptr;
  return (halphy_caldb->*arr)[chain][rfsub].b;
}

// rfsub of (group, bw, mhz), or CALDB_NOT_FOUND (out-of-band or in no group).
uint32_t lookup(uint32_t group, uint32_t bw, uint16_t mhz) {
  // Preset because find_rfsub returns without writing its outputs when the frequency lies between
  // the bands.
  uint32_t rfsub = CALDB_NOT_FOUND, band = 0, dfs = 0;
  halphy_caldb_find_rfsub(group, bw, mhz, &rfsub, &band, &dfs);
  return rfsub;
}
uint32_t lookup_chan(uint32_t group, uint32_t bw, uint16_t mhz) {
  uint32_t rfsub = CALDB_NOT_FOUND, band = 0, dfs = 0;
  halphy_caldb_FindRfsubForChan(group, bw, mhz, &rfsub, &band, &dfs);
  return rfsub;
}

// The rule of the need status for one chain of a set.
void judge(const entry_set& s, uint32_t c, bool v_ok, uint8_t* status) {
  // The status is left alone when the record is the one latched, it was latched with status 1 and
  // the caller accepts its value. An earlier chain's verdict therefore survives a valid chain.
  if (s.cur[c] == s.last[c] && s.latched[c] == 1 && v_ok) return;
  // A CALDB_NEED_CAL from an earlier chain fails this test and is written again below, so one
  // chain that needs a calibration decides for the whole mask. Otherwise a record with stored
  // status 1 that was not latched is reported for reuse.
  if (s.stored[c] == 1 && *status != CALDB_NEED_CAL && v_ok)
    *status = CALDB_NEED_REUSE;
  else
    *status = CALDB_NEED_CAL;
}

void set_bitmap(uint32_t bits) {
  if (!halphy_caldb) return;
  halphy_caldb->hdr.calDoneBitmap |= bits;
}
// Called once the single bits are in. The bits are only ever added here and in set_bitmap, so
// CALDB_DONE_ALL stays once it is set.
void finish_bitmap() {
  if (!halphy_caldb) return;
  if ((halphy_caldb->hdr.calDoneBitmap & kBitmapAllNeed) == kBitmapAllNeed) halphy_caldb->hdr.calDoneBitmap |= CALDB_DONE_ALL;
}
}  // namespace

t_caldb_file* halphy_caldb_GetMemory(void) {
  WLAN_MSG(MSG_LEGACY_HIGH,
           "CB:  sizeof(t_caldb_file)=%d, sizeof(t_caldb_RxDcoNormal) =%d, sizeofmemless=%d, sizeofmemory=%d ",
           (int)sizeof(t_caldb_file), (int)sizeof(t_caldb_RxDcoNormal), (int)sizeof(t_caldb_DpdMemless),
           (int)sizeof(t_caldb_DpdMemory));
  // Starts at 0, so a region whose size is not filled in counts as too small and is refused.
  uint32_t size = 0;
  void* p = platform_get_host_mem_region(CALDB_REGION, &size);
  // A region smaller than the record would let the calibrations write past it.
  if (p && size < sizeof(t_caldb_file)) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "CB: host memory region %u holds %u bytes, the database needs %u: not used",
             CALDB_REGION, size, (uint32_t)sizeof(t_caldb_file));
    return nullptr;
  }
  return static_cast<t_caldb_file*>(p);
}

// ---- lookups

void halphy_caldb_find_rfsub(uint32_t group, uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band,
                             uint32_t* isDFS) {
  const uint32_t flags = cal_flags();
  const uint32_t war = (flags >> kWarShift) & kWarMask;
  // For 2485 to 5034 MHz nothing is written, not even CALDB_NOT_FOUND, so callers must preset
  // rfsub, band and isDFS.
  if (mhz > k2gMaxMhz && mhz <= kOobMaxMhz) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "CALDB: %u MHz lies between the bands, no rfsub", mhz);
    return;
  }
  *band = mhz > k2gMaxMhz ? 1 : 0;
  *rfsub = CALDB_NOT_FOUND;
  // A group above 1 is searched as group 0 and a bandwidth class above 2 as class 2, which keeps
  // both indexes inside kSearch.
  const uint32_t g = group <= 1 ? group : 0;
  const uint32_t b = bw < 3 ? bw : 2;
  const uint32_t lo = kSearch[g][b][0], hi = kSearch[g][b][1];
  const row_span* spans = kSpans[table_of(war)].r;
  // Ends are inclusive and the first matching row wins, so row order matters: 5210 MHz at class 0
  // is in rows 6 and 7 and gives 6. Group 1 returns the row's group value instead, an index into
  // the search-group-1 arrays: 5290 MHz at class 2 matches row 42 and gives 5.
  for (uint32_t r = lo; r <= hi; ++r) {
    if (spans[r].start <= mhz && mhz <= spans[r].end) {
      *rfsub = group == 1 ? kTableA[r].group : r;
      break;
    }
  }
  // isDFS is written for a match only. A frequency in a gap, such as 2420 MHz at class 0 between
  // rows 0 and 1, returns CALDB_NOT_FOUND and leaves isDFS as the caller set it.
  if (*rfsub != CALDB_NOT_FOUND) {
    *isDFS = (mhz >= kDfs[b][0] && mhz <= kDfs[b][1]) ? 1 : 0;
    return;
  }
  WLAN_PRINTF(MSG_LEGACY_ERROR, "ERROR: Out of band frequency, %d MHz at %d bandwidth, rfsub %d \n", mhz, bw, *rfsub);
  WLAN_PRINTF(MSG_LEGACY_ERROR, "ERROR: searchGroup  %d CALDBFREQ range %x  hwcalmask %x index_low %d index_high %d waroption %d \n",
           g, (uint32_t)mhz, flags, lo, hi, war);
  WLAN_PRINTF(MSG_LEGACY_ERROR, "ERROR: nominalGroupIdx, %d isDFS %d \n", 0, *isDFS);
}

void halphy_caldb_FindRfsubSel0(uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS) {
  halphy_caldb_find_rfsub(0, bw, mhz, rfsub, band, isDFS);
}
void halphy_caldb_FindRfsubSel1(uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS) {
  halphy_caldb_find_rfsub(1, bw, mhz, rfsub, band, isDFS);
}
void halphy_caldb_FindRfsubForChan(uint32_t group, uint32_t bw, uint16_t mhz, uint32_t* rfsub, uint32_t* band,
                                   uint32_t* isDFS) {
  // Up to 2483 MHz a class 1 channel is looked up as class 0: 2437 MHz gives row 2 instead of row
  // 17. 2484 MHz is above the limit, keeps class 1 and gives row 18.
  if (group == 0 && bw == 1 && mhz <= k2gMaxMhz - 1) bw = 0;
  halphy_caldb_find_rfsub(group, bw, mhz, rfsub, band, isDFS);
}
void halphy_caldb_FindRfsubForMode(uint32_t phy_mode, uint32_t bw, uint16_t freq1, uint32_t second, uint16_t freq2,
                                   uint32_t* rfsub, uint32_t* band, uint32_t* isDFS) {
  // In a 160 MHz mode the two halves are looked up one at a time in search group 1, and second
  // picks the half. In other modes second and freq2 are ignored.
  if (mode_160(phy_mode))
    halphy_caldb_find_rfsub(1, bw, second ? freq2 : freq1, rfsub, band, isDFS);
  else
    halphy_caldb_find_rfsub(0, bw, freq1, rfsub, band, isDFS);
}
void halphy_caldb_FindRfsubForChain(uint32_t phy_mode, uint32_t alone, uint32_t chain, uint32_t bw, uint16_t freq1,
                                    uint16_t freq2, uint32_t* rfsub, uint32_t* band, uint32_t* isDFS) {
  // Search group 0 is used only outside the 160 MHz modes and when the phy is not alone. A phy
  // that is alone uses group 1 with freq1 for both chains; in a split 160 MHz channel chain 1
  // takes freq2.
  if (!mode_160(phy_mode) && !alone)
    halphy_caldb_FindRfsubForChan(0, bw, freq1, rfsub, band, isDFS);
  else if (chain == 1 && !alone)
    halphy_caldb_find_rfsub(1, bw, freq2, rfsub, band, isDFS);
  else
    halphy_caldb_find_rfsub(1, bw, freq1, rfsub, band, isDFS);
}

uint32_t reMapRfSubForAltCalTable(uint32_t type, uint32_t chain_mask, uint32_t rfsub, uint32_t chain) {
  // The assert guards the table index, so callers filter out CALDB_NOT_FOUND first. The rfsub
  // comes back unchanged when the chain uses the master entry or the type is not due.
  A_ASSERT_LINE(rfsub <= kMaxRemapRfsub, LINE_REMAP_ALT_RFSUB);
  if (halphy_caldb_UseMasterEntry(chain_mask, chain, type) || !halphy_caldb_IsCalTypeDue(chain_mask, chain, type))
    return rfsub;
  const caldb_row row = row_of(war_option(), rfsub);
  // The chain's temperature bin picks the column: bin 0 uses alt0, any other bin alt1. rfsub 10
  // gives group 4, which then indexes the bin tables.
  const uint32_t g = halphy_caldb_BinIndex(chain) == 0 ? row.alt0 : row.alt1;
  return g < kMaxAltGroup ? g : kMaxAltGroup;
}

uint32_t reMapRfSubForScanChFromMaster(uint32_t rfsub) {
  A_ASSERT_LINE(rfsub <= kMaxRemapRfsub, LINE_REMAP_SCAN_RFSUB);
  // Rows 0 to 36 hold their own number as group value and map to themselves, while rows 37 to 46
  // map to a search-group-1 index, such as 42 to 5.
  const uint32_t g = kTableA[rfsub].group;
  return g > kRowsSg1Last ? 0 : g;
}

// Splits search group 0's range by band: class 0 is 0 to 5 at 2.4 GHz and 6 to 15 at 5 GHz. Class
// 2 has no 2.4 GHz rows and answers 0 to 0, which RfsubToRangeIdx then rejects because that class
// starts at 31.
void halphy_caldb_GetRfsubRange(uint32_t is2G, uint32_t bw, uint8_t* first, uint8_t* last) {
  static constexpr uint8_t kRange[2][3][2] = {{{6, 15}, {19, 30}, {31, 36}}, {{0, 5}, {16, 18}, {0, 0}}};
  const uint32_t b = bw < 3 ? bw : 2;
  *first = kRange[is2G ? 1 : 0][b][0];
  *last = kRange[is2G ? 1 : 0][b][1];
}
// Turns an rfsub into its place in the class's search-group-0 range, the bit number used in
// halphy_caldb_valid_bitmap. At class 1 rfsub 19 gives 19 - 16 = 3; an rfsub outside 16 to 30
// gives -1.
int32_t halphy_caldb_RfsubToRangeIdx(uint32_t bw, uint32_t rfsub) {
  if (bw > 2) return -1;
  const uint32_t lo = kSearch[0][bw][0], hi = kSearch[0][bw][1];
  return rfsub >= lo && rfsub <= hi ? (int32_t)(rfsub - lo) : -1;
}
// The inverse of RfsubToRangeIdx: at class 1 index 3 gives rfsub 19, index 14 gives 30 and index
// 15 gives -1.
int32_t halphy_caldb_RangeIdxToRfsub(uint32_t bw, uint32_t idx) {
  if (bw > 2) return -1;
  const uint32_t lo = kSearch[0][bw][0], hi = kSearch[0][bw][1];
  return idx <= hi - lo ? (int32_t)(lo + idx) : -1;
}
uint32_t halphy_caldb_BwClass(uint32_t phy_mode) {
  constexpr uint32_t k40 = 0x12c0, k80 = 0x2400, k160 = 0xc000;
  // A shift by 32 or more is undefined, so such modes return class 0 first, as does a mode in none
  // of the sets. The 80 and 160 MHz modes share class 2.
  if (phy_mode >= 32) return 0;
  const uint32_t bit = 1u << phy_mode;
  return bit & k40 ? 1 : (bit & (k80 | k160)) ? 2 : 0;
}

// ---- entries

void halphy_caldb_SelectEntries(const halphy_phy_handle* phy, uint32_t type) {
  // A type without a set returns here with no set touched, so the set_of results below are never
  // null.
  if (type != CALDB_TYPE_RXDCO && type != CALDB_TYPE_COMB && type != CALDB_TYPE_DPD && type != CALDB_TYPE_MEMDPD &&
      type != CALDB_TYPE_RXDCO_DTIM)
    return;
  const halphy_caldb_phy_info in = info_of(phy);
  const uint32_t p = in.phy_id, f = in.fcs_table;
  uint32_t tx = 0, rx = 0;
  chain_masks(p, &tx, &rx);
  const bool m160 = mode_160(in.phy_mode);
  // Phy 1 in hardware mode 2 is treated as having one frequency, so even in a 160 MHz mode its
  // chains do not split between freq1 and freq2.
  const uint32_t alone = in.hw_mode == 2 && p == 1;
  const uint32_t bw = halphy_caldb_BwClass(in.phy_mode);
  // Clear the set's current entries of each chain.
  for (uint32_t j = 0; j < (type == CALDB_TYPE_COMB ? kComb : 1); ++j) {
    // Cleared for both chains, so a chain outside the masks ends with no record instead of the
    // previous channel's. last and latched are kept, because the need status compares the new
    // selection with them.
    entry_set* s = set_of(p, f, type, j);
    for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
      s->cur[c] = nullptr;
      s->stored[c] = 0;
    }
  }
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    const uint32_t bit = 1u << c;
    uint8_t* r = nullptr;
    if (type == CALDB_TYPE_RXDCO_DTIM) {
      if (!(rx & bit)) continue;
      r = rec(&t_caldb_file::rxdco_dtim, c, lookup(0, bw, in.freq1));
    } else if (type == CALDB_TYPE_COMB) {
      if (!(rx & bit)) continue;
      uint8_t* rs[kComb];
      // A split 160 MHz channel takes chain 0's record from freq1 and chain 1's from freq2, in the
      // search-group-1 arrays. Otherwise both chains look up freq1 in the normal arrays.
      if (m160 && !alone) {
        const uint32_t sub = lookup(1, bw, c == 0 ? in.freq1 : in.freq2);
        rs[0] = rec(&t_caldb_file::sg1_rxiq, c, sub);
        rs[1] = rec(&t_caldb_file::sg1_txiq, c, sub);
        rs[2] = rec(&t_caldb_file::sg1_txlo, c, sub);
      } else {
        const uint32_t sub = lookup(0, bw, in.freq1);
        rs[0] = rec(&t_caldb_file::rxiq, c, sub);
        rs[1] = rec(&t_caldb_file::txiq, c, sub);
        rs[2] = rec(&t_caldb_file::txlo, c, sub);
      }
      for (uint32_t j = 0; j < kComb; ++j) {
        entry_set* s = set_of(p, f, type, j);
        s->cur[c] = rs[j];
        s->stored[c] = status_of(rs[j]);
      }
      // The three combined sets are already written. Falling through to the common tail would
      // store the null r over result 0.
      continue;
    } else if (type == CALDB_TYPE_DPD || type == CALDB_TYPE_MEMDPD) {
      if (!((tx | rx) & bit)) continue;
      const bool mem = type == CALDB_TYPE_MEMDPD;
      if (halphy_caldb_UseMasterEntry(tx, c, type)) {
        // On a split 160 MHz channel no master DPD record is selected: r stays null and the stored
        // status is 0.
        if (!m160 || alone) {
          const uint32_t sub = lookup_chan(0, bw, in.freq1);
          r = mem ? rec(&t_caldb_file::memdpd, c, sub) : rec(&t_caldb_file::dpd, c, sub);
        }
      } else if (halphy_caldb_IsCalTypeDue(tx, c, type)) {
        uint32_t sub = CALDB_NOT_FOUND, band = 0, dfs = 0;
        halphy_caldb_FindRfsubForChain(in.phy_mode, alone, c, bw, in.freq1, in.freq2, &sub, &band, &dfs);
        // A channel without a group must not reach the remap, whose assert would fire. It leaves
        // the chain without a record.
        if (sub <= kMaxRemapRfsub)
          r = halphy_caldb_BinRecord(type, halphy_caldb_BinIndex(c), c, reMapRfSubForAltCalTable(type, tx, sub, c));
      }
    } else {   // RX DC offset
      if (!(rx & bit)) continue;
      const bool m160_split = m160 && !alone;
      // The master record lives in the host-shared database and the alternative one in the
      // temperature-bin tables. A chain that neither uses the master nor is due gets no record.
      if (halphy_caldb_UseMasterEntry(rx, c, type)) {
        if (m160_split) {
          r = rec(&t_caldb_file::sg1_rxdco, c, lookup(1, bw, c == 0 ? in.freq1 : in.freq2));
        } else {
          uint32_t sub = lookup(0, bw, in.freq1);
          if (halphy_cal_calling_context == kCtxScan && sub <= kMaxRemapRfsub) sub = reMapRfSubForScanChFromMaster(sub);
          r = rec(&t_caldb_file::rxdco, c, sub);
        }
      } else if (halphy_caldb_IsCalTypeDue(rx, c, type)) {
        const uint32_t sub = m160 ? lookup(1, bw, (c == 1 && !alone) ? in.freq2 : in.freq1) : lookup(0, bw, in.freq1);
        if (sub <= kMaxRemapRfsub)
          r = halphy_caldb_BinRecord(type, halphy_caldb_BinIndex(c), c, reMapRfSubForAltCalTable(type, rx, sub, c));
      }
    }
    entry_set* s = set_of(p, f, type, 0);
    // The status is copied next to the pointer, so the need rule works on the value at selection
    // time. A null record counts as status 0.
    s->cur[c] = r;
    s->stored[c] = status_of(r);
  }
}

// Judges what the last SelectEntries for this type left in the set, so that call has to come
// first. The answer starts as valid and chains can only worsen it; an empty mask outside factory
// test mode stays valid.
void halphy_caldb_GetCalNeedStatus(const halphy_phy_handle* phy, uint32_t chain_mask, uint8_t* status, uint32_t type) {
  *status = CALDB_NEED_VALID;
  const halphy_caldb_phy_info in = info_of(phy);
  const uint32_t ctx = halphy_cal_calling_context;
  // Factory test mode without the shortcut flag.
  if (!((type == CALDB_TYPE_RXDCO || type == CALDB_TYPE_COMB) && ctx == kCtxColdBoot) && driver_mode() == kDriverFtm &&
      !(cal_flags() & kFlagFtmNoShortcut)) {
    WLAN_PRINTF(MSG_LEGACY_MED, "CALDB: factory test, hwCalMask 0x%x", cal_flags());
    if (in.hw_mode != 1 && in.hw_mode != 2) {
      WLAN_PRINTF(MSG_LEGACY_MED, "CALDB: factory test calibrates type %u", type);
      *status = CALDB_NEED_CAL;
      return;
    }
  }
  // The need of each chain in the mask.
  const uint32_t p = in.phy_id, f = in.fcs_table;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!(chain_mask & (1u << c))) continue;
    switch (type) {
      case CALDB_TYPE_RXDCO: {
        uint16_t v = 0;
        halphy_caldb_GetRxdcoEntryVal(p, 1u << c, &v);
        // A reuse value of 0 normally forces a new calibration, because judge then gets v_ok
        // false. In this context 0 counts as 1, so the record's status alone decides.
        if (ctx == kCtxMission5 && v == 0) v = 1;
        judge(*set_of(p, f, type, 0), c, v != 0, status);
        break;
      }
      case CALDB_TYPE_RXDCO_DTIM:
      case CALDB_TYPE_DPD:
      case CALDB_TYPE_MEMDPD:
        judge(*set_of(p, f, type, 0), c, true, status);
        break;
      case CALDB_TYPE_COMB:
        // A scan judges result 2 (TX-LO) alone; the other contexts judge all three, and the worst
        // of them becomes the status.
        for (uint32_t j = ctx == kCtxScan ? 2 : 0; j < kComb; ++j) judge(*set_of(p, f, type, j), c, true, status);
        break;
      default:
        break;
    }
  }
}

// results holds three bytes for the combined type, in the order RX-IQ, TX-IQ, TX-LO, and one byte
// for the others. The same results go to each chain in the mask.
void halphy_caldb_SetCalDoneStatus(uint32_t phy, uint32_t chain_mask, const uint8_t* results, uint32_t type) {
  const uint32_t f = slot_of(phy);
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!(chain_mask & (1u << c))) continue;
    if (type == CALDB_TYPE_COMB) {
      static constexpr uint32_t kBits[kComb] = {CALDB_DONE_RXIQ, CALDB_DONE_TXIQ, CALDB_DONE_TXLO};
      for (uint32_t j = 0; j < kComb; ++j) {
        entry_set* s = set_of(phy, f, type, j);
        // The cached status changes even when the chain has no record. The database word and the
        // done bit need a record.
        s->stored[c] = results[j];
        if (s->cur[c]) {
          wr32(s->cur[c], CALDB_REC_STATUS, results[j]);
          if (results[j]) set_bitmap(kBits[j]);
        }
      }
    } else if (entry_set* s = set_of(phy, f, type, 0)) {
      // The bit of the done bitmap that the result is shifted to: an RX DC-offset result of 1 sets
      // 1 << 3 = 8 and a result of 0 sets nothing. Results must be 0 or 1, since 2 << 3 is 16, the
      // DTIM bit.
      const uint32_t shift = type == CALDB_TYPE_RXDCO ? 3 : type == CALDB_TYPE_RXDCO_DTIM ? 4 : type == CALDB_TYPE_DPD ? 9 : 10;
      s->stored[c] = results[0];
      if (s->cur[c]) {
        wr32(s->cur[c], CALDB_REC_STATUS, results[0]);
        set_bitmap((uint32_t)results[0] << shift);
      }
    }
  }
  finish_bitmap();
}

// Makes the current selection the reference for the next need check: a chain whose record and
// status 1 are latched is then valid while the same record stays selected.
void halphy_caldb_LatchCurEntries(uint32_t phy, uint32_t chain_mask, uint32_t type) {
  const uint32_t f = slot_of(phy);
  uint32_t first = 0, count = 1, t = type;
  if (type == CALDB_TYPE_COMB) count = kComb;
  // TX-LO has no set of its own. It is result 2 of the combined type, and latching it leaves the
  // two IQ results as they were.
  if (type == CALDB_TYPE_TXLO) {
    t = CALDB_TYPE_COMB;
    first = 2;
    count = 1;
  }
  for (uint32_t j = first; j < first + count; ++j) {
    entry_set* s = set_of(phy, f, t, j);
    if (!s) return;
    for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
      if (!(chain_mask & (1u << c))) continue;
      s->last[c] = s->cur[c];
      s->latched[c] = s->stored[c];
    }
  }
}

// For the two DPD types, forgetting the latched record makes a selected one look new, so the next
// check answers reuse or calibrate, not valid. Other types are left alone.
void halphy_caldb_ClearPrevEntries(uint32_t phy, uint32_t type) {
  entry_set* s = set_of(phy, slot_of(phy), type, 0);
  if (!s || (type != CALDB_TYPE_DPD && type != CALDB_TYPE_MEMDPD)) return;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) s->last[c] = nullptr;
}

uint8_t* halphy_caldb_CurEntry(uint32_t phy, uint32_t slot, uint32_t chain, uint32_t type, uint32_t result) {
  entry_set* s = set_of(phy, slot, type, result);
  return s && chain < CALDB_CHAINS ? s->cur[chain] : nullptr;
}

// ---- RX DC-offset values

void halphy_caldb_SetRxdcoEntryVal(const halphy_phy_handle* phy, uint32_t chain_mask, uint32_t value) {
  const entry_set& s = g_caldb.rxdco[info_of(phy).fcs_table];
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    if ((chain_mask & (1u << c)) && s.cur[c]) wr32(s.cur[c], CALDB_REC_REUSE, value);
}

// For both chains the lower value counts, so 60 and 5 give 5. A chain without a record reads as 0
// and pulls the pair down to 0. A mask without chains 0 and 1 gives 0, and the result is the low
// 16 bits.
void halphy_caldb_GetRxdcoEntryVal(uint32_t phy, uint32_t chain_mask, uint16_t* value) {
  const entry_set& s = g_caldb.rxdco[slot_of(phy)];
  uint32_t v[CALDB_CHAINS] = {0, 0};
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    if (s.cur[c]) v[c] = rd32(s.cur[c], CALDB_REC_REUSE);
  uint32_t out;
  if ((chain_mask & 3) == 3)
    out = v[0] < v[1] ? v[0] : v[1];
  else
    out = (chain_mask & 1) ? v[0] : (chain_mask & 2) ? v[1] : 0;
  *value = (uint16_t)out;
}

// Returns a mask of the chains whose record has status 1 but a reuse value of 0; if that holds for
// chain 1 alone the result is 2. Chains without a record are logged and left out.
uint32_t halphy_caldb_CheckRxdcoEntries(uint32_t phy, uint32_t chain_mask, uint32_t type) {
  if (type != CALDB_TYPE_RXDCO) return 0;
  const entry_set& s = g_caldb.rxdco[slot_of(phy)];
  uint32_t out = 0;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!(chain_mask & (1u << c))) continue;
    if (!s.cur[c]) {
      WLAN_PRINTF(MSG_LEGACY_MED, "CALDB: chain %u has no RX DC-offset entry", c);
      continue;
    }
    uint16_t v = 0;
    halphy_caldb_GetRxdcoEntryVal(phy, 1u << c, &v);
    if (status_of(s.cur[c]) == 1 && v == 0) out |= 1u << c;
  }
  return out;
}

void halphy_caldb_GetCombCalStartAddrs(uint32_t phy, uint32_t chain, uint32_t analog, uint8_t** rxiq, uint8_t** txiq,
                                       uint8_t** txlo) {
  const uint32_t f = slot_of(phy);
  uint8_t* r[kComb];
  // The chain is checked before it indexes the set. The pointers handed out go past the record's
  // header to the data, and a chain without a record gives null for each result, so callers must
  // test them.
  for (uint32_t j = 0; j < kComb; ++j) r[j] = chain < CALDB_CHAINS ? set_of(phy, f, CALDB_TYPE_COMB, j)->cur[chain] : nullptr;
  *rxiq = r[0] ? r[0] + CALDB_COMB_DATA : nullptr;
  *txiq = r[1] ? r[1] + CALDB_COMB_DATA : nullptr;
  *txlo = r[2] ? r[2] + (analog ? CALDB_TXLO_ANALOG_DATA : CALDB_COMB_DATA) : nullptr;
  if (combcal_dbg_log_flag)
    WLAN_PRINTF(MSG_LEGACY_MED, "CC::: rxiqStart: %x, txiqStart: %x, txloStart: %x", (uint32_t)(uintptr_t)*rxiq,
             (uint32_t)(uintptr_t)*txiq, (uint32_t)(uintptr_t)*txlo);
}

// ---- DPD and memory DPD

namespace {
uint8_t* dpd_cur(uint32_t phy, uint32_t slot, uint32_t chain, bool mem) {
  if (chain >= CALDB_CHAINS) return nullptr;
  return (mem ? g_caldb.memdpd : g_caldb.dpd)[phy & 1][slot & 1].cur[chain];
}
// The offset is added to an existing record only, so a caller sees null and never a small bad
// address.
void dpd_ptr(uint32_t phy, uint32_t slot, uint32_t chain, bool mem, uint32_t off, uint8_t** ptr) {
  uint8_t* r = dpd_cur(phy, slot, chain, mem);
  *ptr = r ? r + off : nullptr;
}
// The current record of a transmit chain (null outside the transmit mask).
uint8_t* dpd_tx_cur(uint32_t phy, uint32_t chain, uint32_t type) {
  if (chain >= CALDB_CHAINS) return nullptr;
  uint32_t tx = 0, rx = 0;
  // The accessors built on this helper serve transmit chains only: for another chain the reads
  // give 0 and the writes do nothing, even if a DPD record is selected for it.
  chain_masks(phy & 1, &tx, &rx);
  if (!(tx & (1u << chain))) return nullptr;
  return dpd_cur(phy, slot_of(phy), chain, type == CALDB_TYPE_MEMDPD);
}
}  // namespace

// This accessor and the seven after it differ in two arguments: whether the memory-DPD record is
// meant, and the byte offset from the start of the record.
void halphy_caldb_GetDpdEntryPtr(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, false, 32, ptr); }
void halphy_caldb_GetMemDpdEntryPtr(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, true, 32, ptr); }
void halphy_caldb_GetDpdEntryPtrSel2(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, false, 1072, ptr); }
void halphy_caldb_GetDpdEntryPtrSel3(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, false, 1056, ptr); }
void halphy_caldb_GetMemDpdEntryPtrSel4(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, true, 1428, ptr); }
void halphy_caldb_GetMemDpdEntryPtrSel5(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, true, 1408, ptr); }
void halphy_caldb_GetMemDpdEntryPtrSel6(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, true, 1392, ptr); }
void halphy_caldb_GetMemDpdEntryPtrSel7(uint32_t phy, uint32_t slot, uint32_t chain, uint8_t** ptr) { dpd_ptr(phy, slot, chain, true, 368, ptr); }

// Returns the attempts count, not the status word at CALDB_REC_STATUS. 0 means no attempts or no
// record.
uint32_t halphy_caldb_GetDpdEntryStatus(uint32_t phy, uint32_t chain, uint32_t type) {
  const uint8_t* r = dpd_tx_cur(phy, chain, type);
  return r ? r[CALDB_DPD_ATTEMPTS] : 0;
}
uint32_t halphy_caldb_GetDpdEntryByte13(uint32_t phy, uint32_t chain, uint32_t type) {
  const uint8_t* r = dpd_tx_cur(phy, chain, type);
  return r ? r[CALDB_DPD_BYTE13] : 0;
}
void halphy_caldb_SetDpdEntryByte13(uint32_t phy, uint32_t chain, uint32_t value, uint32_t type) {
  if (uint8_t* r = dpd_tx_cur(phy, chain, type)) r[CALDB_DPD_BYTE13] = (uint8_t)value;
}
uint32_t halphy_caldb_GetMemDpdEntryFlags(uint32_t phy, uint32_t chain) {
  const uint8_t* r = dpd_tx_cur(phy, chain, CALDB_TYPE_MEMDPD);
  return r ? r[CALDB_DPD_FLAGS] : 0;
}
void halphy_caldb_IncDpdAttempts(uint32_t phy, uint32_t chain, uint32_t type) {
  // Attempts count in driver mode 0 only, so factory test runs leave the record's counter alone.
  // The counter is one byte and wraps from 255 to 0.
  if (driver_mode() != 0) return;
  if (uint8_t* r = dpd_tx_cur(phy, chain, type)) ++r[CALDB_DPD_ATTEMPTS];
}
void halphy_caldb_IncEntryAttempts(uint8_t* record) {
  if (record && driver_mode() == 0) ++record[CALDB_DPD_ATTEMPTS];
}
void halphy_caldb_SetMemDpdEntryFlag(uint32_t phy, uint32_t chain, uint32_t bit) {
  // The flags are a single byte, so a bit number of 8 or more is ignored instead of being cut off.
  if (bit >= 8) return;
  if (uint8_t* r = dpd_tx_cur(phy, chain, CALDB_TYPE_MEMDPD)) r[CALDB_DPD_FLAGS] |= (uint8_t)(1u << bit);
}
void halphy_caldb_MemDpdValidateFcs(uint8_t* record, uint32_t chain, uint32_t mhz) {
  if (!record) return;
  // Writes the record itself, not the entry set's stored copy, which follows when SelectEntries
  // next reads this record.
  wr32(record, CALDB_REC_STATUS, 1);
  set_bitmap(CALDB_DONE_MEMDPD);
  WLAN_PRINTF(MSG_LEGACY_MED, " chain %d MemDPDValidateCurChSwForFCS %d channel %d", chain, 1, mhz);
}

// ---- CLPC

uint32_t halphy_get_caldb_clpc_error_status(uint32_t rfsub, uint32_t slot) {
  // Status words lie 32 bytes apart, so slot 3 is read at byte 96. A slot above 3, or no database,
  // reads as 0.
  A_ASSERT_LINE(rfsub <= kMaxClpcRfsub, LINE_CLPC_STATUS_RFSUB);
  if (!halphy_caldb || slot > 3) return 0;
  return rd32(halphy_caldb->clpc[rfsub].b, 32 * slot);
}
int16_t halphy_read_caldb_clpc_error(uint32_t rfsub, uint32_t i) {
  A_ASSERT_LINE(rfsub <= kMaxClpcRfsub, LINE_CLPC_ERROR_RFSUB);
  constexpr uint32_t kValues = 72, kValueStride = 4;
  // The check covers both bytes of the value, so a read never passes the end of the record. Values
  // start at byte 72, 4 bytes apart: i = 2 reads bytes 80 and 81.
  if (!halphy_caldb || kValues + kValueStride * i + sizeof(int16_t) > CALDB_CLPC_BYTES) return 0;
  int16_t v;
  memcpy(&v, halphy_caldb->clpc[rfsub].b + kValues + kValueStride * i, sizeof v);
  return v;
}
void halphy_caldb_ClearClpcErrorStatus(void) {
  if (!halphy_caldb) return;
  // Clears the words at bytes 0 and 32, the ones that halphy_get_caldb_clpc_error_status reads for
  // slots 0 and 1. The error values stay.
  for (uint32_t r = 0; r < CALDB_CLPC_RFSUBS; ++r) {
    wr32(halphy_caldb->clpc[r].b, 0, 0);
    wr32(halphy_caldb->clpc[r].b, 32, 0);
  }
}

// ---- host report

void halphy_caldb_ReportCalDoneToHost(const halphy_phy_handle* phy, const calSmEntry* entry) {
  if (!entry) return;
  const uint32_t type = entry->calType, mode = entry->mode;
  if (!CalDBToHost) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "CB2HOST:: CalDBToHost structure pointer is not initialized.Null Pointer error ");
    return;
  }
  const halphy_caldb_phy_info in = info_of(phy);
  // The host table is indexed by search-group-0 rfsubs, while a split 160 MHz channel uses search
  // group 1, so these modes are not reported.
  if (mode_160(in.phy_mode)) return;
  const uint32_t bw = halphy_caldb_BwClass(in.phy_mode);
  uint32_t rfsub = CALDB_NOT_FOUND, band = 0, dfs = 0;
  halphy_caldb_find_rfsub(0, bw, in.freq1, &rfsub, &band, &dfs);
  // A channel in no group has no row in the record.
  if (rfsub >= CALDB_RFSUBS) return;
  uint32_t tx = 0, rx = 0;
  chain_masks(in.phy_id, &tx, &rx);
  // A skipped entry has mode 0 and is not reported. DPD and memory DPD are reported only until
  // their done flags are set; the other types have no such limit.
  const bool reported = mode && (type == CALDB_TYPE_RXDCO || type == CALDB_TYPE_COMB || (type == CALDB_TYPE_DPD && !dpdDone) ||
                                 (type == CALDB_TYPE_MEMDPD && !memDpdDone));
  if (!reported) return;
  WLAN_PRINTF(MSG_LEGACY_MED, "CB2HOST:: Set CalDone status for Cal Type: %d", type);
  WLAN_PRINTF(MSG_LEGACY_MED, "CB2HOST:: txChainMask: %d, rxChainMask: %d rfsub: %d band: %d bandw: %d", tx, rx, rfsub,
           band, bw);
  // Section numbers follow the order of recs in CopyStoredStatusToHost: RX DC offset, TX-IQ,
  // RX-IQ, TX-LO, DPD, memory DPD. Both places have to change together.
  uint32_t sections[3] = {0, 0, 0}, n = 0;
  if (type == CALDB_TYPE_RXDCO) {
    sections[n++] = 0;
  } else if (type == CALDB_TYPE_COMB) {
    sections[n++] = 1;
    sections[n++] = 2;
    sections[n++] = 3;
  } else if (type == CALDB_TYPE_DPD) {
    sections[n++] = 4;
  } else {
    sections[n++] = 5;
  }
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    if (!((tx | rx) & (1u << c))) continue;
    // Each rfsub has two bytes: the even one holds the stored status and the odd one the done mark
    // set here. For DPD at rfsub 8 on chain 1 that is byte 17 of the second chain block in section
    // 4.
    for (uint32_t k = 0; k < n; ++k)
      CalDBToHost[sections[k] * CALDB_TO_HOST_SECTION_BYTES + c * CALDB_TO_HOST_CHAIN_BYTES + 2 * rfsub + 1] = 1;
  }
}

void halphy_caldb_CopyStoredStatusToHost(void) {
  if (!CalDBToHost) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "CB2HOST:: CalDBToHost structure pointer is not initialized.Null Pointer error ");
    return;
  }
  if (!halphy_caldb) return;
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    for (uint32_t r = 0; r < CALDB_RFSUBS; ++r) {
      const uint8_t* recs[CALDB_TO_HOST_SECTIONS] = {halphy_caldb->rxdco[c][r].b, halphy_caldb->txiq[c][r].b,
                                                     halphy_caldb->rxiq[c][r].b,  halphy_caldb->txlo[c][r].b,
                                                     halphy_caldb->dpd[c][r].b,   halphy_caldb->memdpd[c][r].b};
      // Fills the even byte of each pair with the low byte of the status word, and leaves the done
      // marks in the odd bytes untouched.
      for (uint32_t s = 0; s < CALDB_TO_HOST_SECTIONS; ++s)
        CalDBToHost[s * CALDB_TO_HOST_SECTION_BYTES + c * CALDB_TO_HOST_CHAIN_BYTES + 2 * r] = (uint8_t)status_of(recs[s]);
    }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "Size of CaldB to host structure: %d", (int)CALDB_TO_HOST_BYTES);
}

// ---- cold-boot completion

void halphy_caldb_FillColdBootValidMasks(void) {
  // Cleared before the database check, so without a database the masks are empty and hold nothing
  // from an earlier run.
  memset(halphy_caldb_valid_bitmap, 0, sizeof halphy_caldb_valid_bitmap);
  if (!halphy_caldb) return;
  for (uint32_t kind = 0; kind < 2; ++kind)
    for (uint32_t bw = 0; bw < 3; ++bw)
      for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
        uint32_t mask = 0;
        for (uint32_t r = kSearch[0][bw][0]; r <= kSearch[0][bw][1]; ++r) {
          const uint8_t* rr = kind ? halphy_caldb->rxdco_dtim[c][r].b : halphy_caldb->rxdco[c][r].b;
          // Bit 0 is the class's first rfsub: at class 1 rfsub 19 sets bit 3. The longest range
          // has 16 rfsubs, so the mask fits in 32 bits.
          if (status_of(rr) == 1) mask |= 1u << (r - kSearch[0][bw][0]);
        }
        halphy_caldb_valid_bitmap[kind][bw][c] = mask;
      }
}

// Returns -1 when i is outside the range, is valid itself, or has no valid neighbour between first
// and last. Bits outside that range are not considered, which keeps a search inside one band.
int32_t halphy_caldb_NearestValidIdx(uint32_t bitmap, int32_t i, int32_t first, int32_t last) {
  auto valid = [bitmap](int32_t k) { return k >= 0 && k < 32 && (bitmap >> k) & 1; };
  if (i < first || i > last || valid(i)) return -1;
  int32_t lo = -1, hi = -1;
  for (int32_t k = i - 1; k >= first; --k)
    if (valid(k)) {
      lo = k;
      break;
    }
  for (int32_t k = i + 1; k <= last; ++k)
    if (valid(k)) {
      hi = k;
      break;
    }
  if (i == first) return hi;
  if (i == last) return lo;
  if (lo < 0) return hi;
  if (hi < 0) return lo;
  // A tie goes to the higher index. With bits 2 and 6 set, i = 4 is 2 away from both and gives 6,
  // while i = 3 gives 2.
  return (i - lo) < (hi - i) ? lo : hi;
}

// Gives each uncalibrated rfsub of a band the record of its nearest calibrated neighbour. It
// relies on FillColdBootValidMasks having run after the calibrations, and it handles DTIM records
// at class 0 only.
void halphy_cal_ColdBootCalRange(uint32_t is2G, uint32_t bw, uint32_t kind) {
  if (kind == 1 && bw != 0) return;
  if (bw > 2 || !halphy_caldb) return;
  uint8_t first = 0, last = 0;
  halphy_caldb_GetRfsubRange(is2G, bw, &first, &last);
  const int32_t ifirst = halphy_caldb_RfsubToRangeIdx(bw, first), ilast = halphy_caldb_RfsubToRangeIdx(bw, last);
  // Class 2 at 2.4 GHz ends here, as its range 0 to 0 has no index in that class.
  if (ifirst < 0 || ilast < 0) return;
  if (driver_mode() == kDriverFtm)
    WLAN_PRINTF(MSG_LEGACY_MED, "CB: cold boot range 2G %u bw %u kind %u rfsubs %u-%u", is2G, bw, kind, first, last);
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c)
    for (int32_t i = ifirst; i <= ilast; ++i) {
      // The bitmap is not updated while copying, so a filled record never becomes a source for the
      // next one. With bits 6 and 15 set at 5 GHz, class 0, index 9 is 3 from one and 6 from the
      // other and takes rfsub 6.
      const uint32_t bitmap = halphy_caldb_valid_bitmap[kind ? 1 : 0][bw][c];
      if ((bitmap >> i) & 1) continue;
      const int32_t n = halphy_caldb_NearestValidIdx(bitmap, i, ifirst, ilast);
      if (n < 0) continue;
      const int32_t dst = halphy_caldb_RangeIdxToRfsub(bw, (uint32_t)i), src = halphy_caldb_RangeIdxToRfsub(bw, (uint32_t)n);
      if (dst < 0 || src < 0 || dst > (int32_t)kMaxClpcRfsub || src > (int32_t)kMaxClpcRfsub) continue;
      t_caldb_RxDcoNormal(&arr)[CALDB_RFSUBS] = kind ? halphy_caldb->rxdco_dtim[c] : halphy_caldb->rxdco[c];
      memcpy(arr[dst].b, arr[src].b, CALDB_RXDCO_BYTES);
      // Has to follow the copy, which brings the source's own reuse value along. The source's
      // status 1 is kept, so the filled record counts as stored.
      wr32(arr[dst].b, CALDB_REC_REUSE, CALDB_REUSE_TAKEN_OVER);
    }
}

// Chain 1's search-group-1 RX DC-offset entries 0, 1 and 2 that no
// calibration filled take the normal record of rfsub 6, 10 and 14, marked
// as taken over (reuse count 60); an entry that holds data keeps it.
void halphy_caldb_CopyMissingEntries(void) {
  struct pair {
    uint32_t src_rfsub, dst_entry;
  };
  static constexpr pair kPairs[] = {{6, 0}, {10, 1}, {14, 2}};
  static constexpr uint32_t kChain = 1;
  if (!halphy_caldb) return;
  for (const pair& p : kPairs) {
    uint8_t* dst = halphy_caldb->sg1_rxdco[kChain][p.dst_entry].b;
    const uint8_t* src = halphy_caldb->rxdco[kChain][p.src_rfsub].b;
    // A source that was not calibrated leaves the target as it is. A filled target carries the
    // copied status 1, so a second call does not copy over it.
    if (status_of(dst) == 1 || status_of(src) != 1) continue;
    memcpy(dst, src, CALDB_RXDCO_BYTES);
    wr32(dst, CALDB_REC_REUSE, CALDB_REUSE_TAKEN_OVER);
  }
}

void halphy_caldb_PrepareBwCalMasks(const halphy_phy_handle* phy) {
  if (!halphy_caldb) return;
  const halphy_caldb_phy_info in = info_of(phy);
  // In the 160 MHz modes the masks cover class 0's rfsubs instead of class 2's.
  const uint32_t bw = mode_160(in.phy_mode) ? 0 : halphy_caldb_BwClass(in.phy_mode);
  const uint32_t lo = kSearch[0][bw][0], hi = kSearch[0][bw][1];
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    uint32_t normal = 0, dtim = 0;
    for (uint32_t r = lo; r <= hi; ++r) {
      // The reverse of the order in halphy_caldb_valid_bitmap, which this function does not touch:
      // the masks go to the log. At class 2 rfsub 31 is bit 5 and rfsub 36 is bit 0.
      const uint32_t bit = 1u << (hi - r);   // the first rfsub in the highest bit
      if (status_of(halphy_caldb->rxdco[c][r].b) == 1) normal |= bit;
      if (status_of(halphy_caldb->rxdco_dtim[c][r].b) == 1) dtim |= bit;
    }
    WLAN_PRINTF(MSG_LEGACY_MED, "CALDB::: RXDCO validBitMask[bw:%d][rfChain:%d]=%x dtim=%x ", bw, c, normal, dtim);
  }
}

// Logs the stored DPD and memory-DPD records of the phy's bandwidth class in the bit order of
// PrepareBwCalMasks. It reads the host-shared records, not the temperature-bin tables, and changes
// neither.
void halphy_caldb_InitDpdValidMask(const halphy_phy_handle* phy) {
  if (!halphy_caldb) return;
  const halphy_caldb_phy_info in = info_of(phy);
  const uint32_t bw = mode_160(in.phy_mode) ? 0 : halphy_caldb_BwClass(in.phy_mode);
  const uint32_t lo = kSearch[0][bw][0], hi = kSearch[0][bw][1];
  for (uint32_t c = 0; c < CALDB_CHAINS; ++c) {
    uint32_t dpd = 0, mem = 0;
    for (uint32_t r = lo; r <= hi; ++r) {
      const uint32_t bit = 1u << (hi - r);
      if (status_of(halphy_caldb->dpd[c][r].b) == 1) dpd |= bit;
      if (status_of(halphy_caldb->memdpd[c][r].b) == 1) mem |= bit;
    }
    WLAN_PRINTF(MSG_LEGACY_MED, "CALDB:::  DPD_MASTER:validBitMask[bw:%d][rfChain:%d]=%x ", bw, c, dpd);
    WLAN_PRINTF(MSG_LEGACY_MED, "CALDB:::  DPD_MASTER:validBitMaskMem[bw:%d][rfChain:%d]=%x ", bw, c, mem);
  }
}

// The bin tables are separate from the host-shared record, so this works while halphy_caldb is
// null. All three indexes are checked, and normal and DTIM RX DC offset share one table.
uint8_t* halphy_caldb_BinRecord(uint32_t type, uint32_t k, uint32_t chain, uint32_t group) {
  if (k >= CALDB_BIN_SETS || chain >= CALDB_CHAINS || group >= CALDB_ALT_GROUPS) return nullptr;
  switch (type) {
    case CALDB_TYPE_DPD:
      return g_bin_dpd[k][chain][group].b;
    case CALDB_TYPE_MEMDPD:
      return g_bin_memdpd[k][chain][group].b;
    case CALDB_TYPE_RXDCO:
    case CALDB_TYPE_RXDCO_DTIM:
      return g_bin_rxdco[k][chain][group].b;
    default:
      return nullptr;
  }
}

// Drops the selections, the latched copies and the bin records, but leaves the halphy_caldb
// pointer and the host-shared record alone. Stored results can be found again by the next
// SelectEntries, though as reuse at best, since nothing is latched any more.
void halphy_caldb_ResetState(void) {
  memset(&g_caldb, 0, sizeof g_caldb);
  memset(g_bin_rxdco, 0, sizeof g_bin_rxdco);
  memset(g_bin_dpd, 0, sizeof g_bin_dpd);
  memset(g_bin_memdpd, 0, sizeof g_bin_memdpd);
  memset(halphy_caldb_valid_bitmap, 0, sizeof halphy_caldb_valid_bitmap);
  halphy_caldb_ResetTempState();
}

halphy_caldb_phy_info halphy_caldb_PhyInfo(const halphy_phy_handle* phy) { return info_of(phy); }

// ---- header fields the board-data components read

int16_t halphy_caldb_GetChainTempDelta(uint32_t chain) {
  if (!halphy_caldb || chain >= CALDB_CHAINS) return 0;
  // The recorded temperature minus its offset, cut to 16 signed bits. 0 also stands for no
  // database or a chain out of range, so it cannot be told from no change.
  return (int16_t)(halphy_caldb->hdr.curTemp[chain] - halphy_caldb->hdr.tempOffset[chain]);
}
