// PAPRD tables in the calibration database: what a trained channel stores
// of the chain's PAPRD control block, table memory and training results in
// its DPD record (type 13), and how a DPD or memory-DPD record (type 14) is
// written back into the hardware on a later visit or after a cold boot
// that received the database from the host.
#pragma once
#include <stdint.h>

struct halphy_phy_handle;

// Layout of the DPD record (1132 bytes) and the memory-DPD record (1588
// bytes) as the host reads them.
enum : uint32_t {
  PAPRD_DB_VALID = 13,             // u8: bit p, the table at position p is valid
  PAPRD_DB_ATTEMPTED = 28,         // u8: bit p, the table at position p was attempted
  PAPRD_DB_TABLES = 32,            // u32[4][64]
  PAPRD_DB_CTRL = 1056,            // u32[4]: w0..w3
  PAPRD_DB_RESULTS = 1072,         // u32[14]
  PAPRD_DB_TABLE_WORDS = 64,
  PAPRD_DB_RESULT_WORDS = 14,
  PAPRD_DB_RES_SSGAIN = 10,        // results words 10..13: small-signal gain of positions 0..3
  PAPRD_MEMDB_COEFS = 32,          // u32[4][21]
  PAPRD_MEMDB_COEF_WORDS = 21,
  PAPRD_MEMDB_COEF_BYTES = 84,
  PAPRD_MEMDB_TABLES = 368,        // u32[4][64]
  PAPRD_MEMDB_CTRL = 1428,         // 40-byte control data records [4]
  PAPRD_MEMDB_CTRL_BYTES = 40,
};

// One memory-DPD control data record (40 bytes in the database; the last
// 21 bytes are not written).
struct halphy_paprd_memdpd_ctrl {
  uint32_t n_shifter;
  uint32_t nmsex10;
  uint32_t sm_sig_gain_memless;
  uint32_t sm_sig_gain_mem;
  uint8_t gain;
  uint8_t pa;
  uint8_t valid_bit;
};
// Reads and writes one control data record through memcpy (the database
// is packed little-endian, the records need not be aligned).
halphy_paprd_memdpd_ctrl halphy_paprd_memdpd_ctrl_get(const uint8_t* rec);
void halphy_paprd_memdpd_ctrl_put(uint8_t* rec, const halphy_paprd_memdpd_ctrl& c);

// ---- DPD store (calibration run)
// Control block and results words 0..9 of the chains of `mask` from the
// registers and the run's state; a missing record pointer logs and ends it.
void halphyPaprdStorePaprdCtrl(halphy_phy_handle* phy, uint32_t mask);
// The chain's table memory of indices first..last into the table block at
// position index AND 3.
void halphy_paprd_device_CopyTablesToCaldb(halphy_phy_handle* phy, uint32_t chain, uint8_t* tables, uint32_t first,
                                           uint32_t last);
// w0 of the slot-1 layout: bit 0 set, the gain indices of tables 4..7 at
// bits 2..21.
uint32_t halphy_paprd_device_PackCtrl0ForSlot1(halphy_phy_handle* phy, uint32_t chain);
// Results words 0..3 (quality) and 11..13 (small-signal gain of positions 1..3).
void halphy_paprd_device_StoreQualityResults(halphy_phy_handle* phy, uint32_t chain, uint8_t* results);
void halphy_paprd_device_StoreSsGainResults(halphy_phy_handle* phy, uint32_t chain, uint8_t* results);
void dpd_dump_trg_ctrl(halphy_phy_handle* phy, uint32_t chain);
// Writes the run's results into the calibration database and records the
// chains' cal-done status.
void halphy_paprd_device_StorePaprdTables(halphy_phy_handle* phy);

// ---- DPD restore
// 1 when restored (memory DPD: nothing done, 1), 0 when a chain's entry
// holds no valid table (later chains untouched).
uint32_t halphy_paprd_device_RestorePaprdTables(halphy_phy_handle* phy, uint32_t mask);
void halphy_paprd_device_RestoreCtrlRegs(halphy_phy_handle* phy, uint32_t chain, const uint8_t* ctrl);
void halphy_paprd_device_DumpRestoredCtrl(halphy_phy_handle* phy, uint32_t chain);
void halphy_paprd_device_RestoreSsGains(halphy_phy_handle* phy, uint32_t chain, const uint8_t* results,
                                        uint32_t first, uint32_t last);
// 64 entries of a stored table into the table memory at window offset `offset`.
void halphy_paprd_device_WriteTableFromCaldb(const uint8_t* table, uint32_t offset, uint32_t logFlags);
void halphy_paprd_device_LogSsGains(halphy_phy_handle* phy, uint32_t fcs_table);
// The restore of a valid channel (control registers, tables, small-signal
// gains of the chains of the run's mask); a missing record is fatal.
void halphyPaprdRestoreEnable(halphy_phy_handle* phy);

// ---- memory-DPD restore
void halphy_paprd_device_memdpdReStoreControlData(halphy_phy_handle* phy, uint32_t mask);
// One stored coefficient block into the coefficient registers of position
// index AND 3 and its memoryless gain register (no gain word above index 7).
void halphy_paprd_device_RestoreMemCoeffs(halphy_phy_handle* phy, uint32_t chain, uint32_t index, const uint8_t* block,
                                          uint32_t logFlags);
void halphyPaprdRestoreSmallSignalGain(halphy_phy_handle* phy, uint32_t chain, uint32_t index);
// The memory-DPD restore of the calibration run: memoryless tables (from
// the DPD record where the memory-DPD one is not valid), coefficients and
// control data of the chains of the run's mask.
void halphyPaprdMemdpdRestore(halphy_phy_handle* phy);

// ---- memory-DPD store
// The memoryless table (entry 0 = 0) and the coefficient block of the
// trained index `index` from training context `thread` into a memory-DPD
// record's coefficient blocks and memoryless tables.
void halphy_paprd_device_memdpdStoreTablesInto(uint8_t* coefBlocks, uint8_t* dpdStart, uint32_t thread,
                                               uint32_t index);
// The stores of the memory-DPD completion into the records named by request
// record `thread`: the memoryless table and coefficient block of index
// `index`, and the control data record of (chain, index). The control
// data store requires all five record pointers (fatal otherwise).
void halphy_paprd_device_memdpdStoreTables(uint32_t thread, uint32_t index);
void halphy_paprd_device_memdpdStoreControlData(uint32_t phy_id, uint32_t thread, uint32_t chain, uint32_t index);
// The control data of one training (`scaling`: the chain's post-DPD
// scaling byte of the band, `nmse_limit`: the band's limit in dB).
halphy_paprd_memdpd_ctrl halphy_paprd_device_MakeMemCtrl(uint32_t n_shifter, uint32_t nmsex10, int8_t scaling,
                                                         int8_t nmse_limit, uint32_t gain, uint32_t pa);
