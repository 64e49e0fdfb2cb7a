// RF chip efuse cache and OTP calibration rows of the default family: the
// RAM copy of the array that the platform keeps over a firmware restart,
// the OTP version letters, the search and invalidation of the factory's
// calibration rows, and the efuse trims applied after a cache load and
// before each channel change. Also the 0x4007 cache (128 bytes).
//
// Cache load: the platform hands out its block and says whether it was
// filled before. A new block is read whole; a filled one is kept, except in
// driver mode 1 or on the first restart (the platform's count at 1), when
// the array is read again.
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  DRIVER_MODE_REREAD = 1,
  READS_REREAD = 1,
  EFUSE_CFG_BYTE = 500,
  EFUSE_CFG_WORD = 396,
  // OTP version bytes.
  OTP_VERSION_A_HIGH = 496,
  OTP_VERSION_A_LOW = 497,
  OTP_VERSION_B = 499,
  OTP_CFG_A_MIN = 7,     // configuration byte above 6: byte 496 + index
  OTP_CFG_B_MIN = 9,     // above 8: byte 499 + 0x28
  OTP_LETTER_OFFSET = 0x28,
  OTP_LETTER_A = 0x41,
  OTP_LETTER_E = 0x45,
  DORVANA_OTP_A = 95,
  DORVANA_OTP_B = 97,
  // Calibration rows and board byte 10233 bit 1 (row 3 allowed).
  BOARD_OTP_FLAGS = 10233,
  BOARD_OTP_ROW3 = 0x2,
  ROW_2G_BYTES = 8,
  ROW_5G_BYTES = 16,
  ROW_MODE_LOAD = 0,
  ROW_MODE_FREE = 1,
  ROW_BAND_2G = 1,
  ROW_INVALID = 0xFF,
  // Trims.
  CFG_MIN_4001 = 8,  // configuration byte above 7
  CFG_MIN_4002 = 6,  // above 5
  TRIM_A1_BYTE = 397,
  TRIM_A2_BYTE = 398,
  TRIM_B_ENABLE = 1u << 27,
  TRIM_B_BYTE0 = 264,
  TRIM_CHAIN_REG = 0x34,
  TRIM_CHAIN_KEEP = 0xCFF00000,
  TRIM_DEFAULT = 0x7F,
  TRIM_CHAIN0_BYTE = 0x1A5,
  TRIM_CHAIN1_BYTE = 0x1A7,
  DORVANA_TRIM_KEEP = ~0x300FFFFFu,
  DORVANA_TRIM_CFG_MIN = 8,
  DORVANA_CFG_BYTE = 98,
  DORVANA_TRIM_BYTE0 = 39,
  DORVANA_TRIM_BYTE1 = 40,
};
// The rows (first byte addresses) of both bands.
constexpr uint32_t kRow2g[3] = {268, 292, 316};
// The same index names a row in both bands, which the invalidation relies on when it takes kind -
// 1 for the two tables. With 8 and 16 bytes a row, the first pair covers 268-275 and 276-291, the
// second 292-299 and 300-315, the third 316-323 and 333-348.
constexpr uint32_t kRow5g[3] = {276, 300, 333};

// The cache: the platform's block, shared valid flag.
WLAN_BSS uint8_t* rfa_efuse_cache;
WLAN_BSS uint8_t* rfa_efuse_cache_dorvana;
// One flag serves both variants, so it does not tell which of the two pointers is set. The readers
// and writers below therefore test the flag together with their own pointer.
WLAN_BSS uint8_t rfa_efuse_cache_valid;

void log_cache_load(void) { WLAN_MSG(MSG_LEGACY_HIGH, "Efuse cache load"); }

// Fills `count` cache bytes from the array, at most one call's limit at a time.
void fill(uint8_t* cache, uint32_t count, uint32_t per_call, uint32_t array) {
  // The last call is not shortened, so count must be a multiple of per_call or it would run past
  // the end of the cache. The 0x4007 load passes 128 for both and makes a single call.
  for (uint32_t at = 0; at < count; at += per_call) (void)rfa_efuse_read_bounded(at, per_call, cache + at, array, per_call);
}

enum row_state { ROW_BLANK, ROW_DATA, ROW_INVALIDATED };
// A row counts as data as soon as it is neither all 0x00 nor all 0xFF, so a partly written row is
// data too: 0x00 followed by seven 0xFF bytes clears both flags and gives ROW_DATA.
row_state row_state_of(uint32_t first, uint32_t bytes) {
  bool zero = true, ff = true;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t b = halphy_rfa_efuse_device_ReadByte(first + i);
    zero &= b == 0;
    ff &= b == ROW_INVALID;
  }
  return zero ? ROW_BLANK : ff ? ROW_INVALIDATED : ROW_DATA;
}
bool row3_allowed(void) { return rfa_board_byte(BOARD_OTP_FLAGS) & BOARD_OTP_ROW3; }

// The trims' condition: 0x4001 with configuration byte above 7, 0x4002 above 5.
bool trims_apply(void) {
  const uint32_t id = halphy_rfa_config_device_GetChipId(), cfg = halphy_rfa_efuse_device_GetCfgByte();
  return (id == RFA_CHIP_4001 && cfg >= CFG_MIN_4001) || (id == RFA_CHIP_4002 && cfg >= CFG_MIN_4002);
}
void trims_a_b(void) {
  if (!trims_apply()) return;
  // Clears bits 4-14 and 22, then places the low five bits of the byte at bits 10-14: 0xE3 gives
  // 0x0C00.
  rfa_reg_rmw(RFA_TRIM_A, ~0x407FF0u, (halphy_rfa_efuse_device_ReadByte(TRIM_A1_BYTE) << 10) & 0x7C00);
  // Clears bits 4-9, 16-20 and 22 and puts five bits at 16-20. Bits 10-14 stay in the keep mask,
  // so the field written just before survives.
  rfa_reg_rmw(RFA_TRIM_A, ~0x5F03F0u, (halphy_rfa_efuse_device_ReadByte(TRIM_A2_BYTE) << 16) & 0x1F0000);
  // The keep mask is all ones, so this only adds bit 27 and leaves the rest of the control word
  // alone.
  rfa_reg_rmw(RFA_TRIM_B_CTRL, ~0u, TRIM_B_ENABLE);
  (void)rfa_reg_read(RFA_TRIM_B);
  // A plain write of a 17-bit value, so bits 17-31 become zero. Bytes 0x34, 0x12 and 0x03 give
  // 0x11234, as only bit 0 of the third byte is used.
  rfa_reg_write(RFA_TRIM_B, halphy_rfa_efuse_device_ReadByte(TRIM_B_BYTE0) |
                                halphy_rfa_efuse_device_ReadByte(TRIM_B_BYTE0 + 1) << 8 |
                                (halphy_rfa_efuse_device_ReadByte(TRIM_B_BYTE0 + 2) & 1) << 16);
}
}  // namespace

// ---- cache

uint32_t halphy_rfa_efuse_cache_byte(uint32_t address, bool* hit) {
  *hit = rfa_efuse_cache_valid && rfa_efuse_cache;
  // A miss also returns 0, so callers must look at hit to tell it from a stored zero byte. The
  // address must lie inside the array.
  return *hit ? rfa_efuse_cache[address] : 0;
}
uint32_t dorvana_rfa_efuse_cache_byte(uint32_t address, bool* hit) {
  *hit = rfa_efuse_cache_valid && rfa_efuse_cache_dorvana;
  return *hit ? rfa_efuse_cache_dorvana[address] : 0;
}

void halphy_rfa_efuse_device_LoadCache(void) {
  log_cache_load();
  void* block = nullptr;
  uint32_t reads = 0;
  const uint32_t before = platform_get_rf_data_block_if(&block, &reads);
  // Leaving here keeps the pointer and the valid flag as they were, and the trims at the end are
  // skipped.
  if (!block) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Efuse Cache pointer not initialized");
    return;
  }
  rfa_efuse_cache = static_cast<uint8_t*>(block);
  if (before) {
    const uint32_t mode = plat_get_driver_mode();
    WLAN_MSG(MSG_LEGACY_HIGH, "Efuse Cache Read Again efusereadnum: %d, wlan_mode: %d", reads, mode);
    if (mode == DRIVER_MODE_REREAD || reads == READS_REREAD)
      fill(rfa_efuse_cache, RFA_EFUSE_BYTES, RFA_EFUSE_BYTES_PER_CALL, RFA_EFUSE_BYTES);
    else
      WLAN_MSG(MSG_LEGACY_HIGH, "Efuse Content Already Cached");
  } else {
    fill(rfa_efuse_cache, RFA_EFUSE_BYTES, RFA_EFUSE_BYTES_PER_CALL, RFA_EFUSE_BYTES);
  }
  // Set only after the block has been filled or accepted, because from here on the cache readers
  // report hits.
  rfa_efuse_cache_valid = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "Efuse cache: byte 510 0x%x, 511 0x%x, 500 0x%x, 396 0x%x", rfa_efuse_cache[510],
           rfa_efuse_cache[511], rfa_efuse_cache[EFUSE_CFG_BYTE], rfa_efuse_cache[EFUSE_CFG_WORD]);
  trims_a_b();
}

// Here a block that was filled before is kept whatever the driver mode or the restart count, and
// no trims follow the load.
void dorvana_rfa_efuse_device_LoadCache(void) {
  log_cache_load();
  void* block = nullptr;
  uint32_t reads = 0;
  const uint32_t before = platform_get_rf_data_block_if(&block, &reads);
  if (!block) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Efuse Cache pointer not initialized");
    return;
  }
  rfa_efuse_cache_dorvana = static_cast<uint8_t*>(block);
  if (before)
    WLAN_MSG(MSG_LEGACY_HIGH, "Efuse Content Already Cached");
  else
    fill(rfa_efuse_cache_dorvana, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA);
  rfa_efuse_cache_valid = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "Efuse cache: byte 99 0x%x, 100 0x%x, 98 0x%x", rfa_efuse_cache_dorvana[99],
           rfa_efuse_cache_dorvana[100], rfa_efuse_cache_dorvana[DORVANA_CFG_BYTE]);
}

// Changes the RAM copy only and returns 1 when the byte was stored. Without a loaded cache it
// returns 0 silently; an address outside the array is logged as well.
uint32_t halphy_rfa_efuse_device_WriteCacheByte(uint32_t address, uint32_t value) {
  if (!rfa_efuse_cache_valid || !rfa_efuse_cache) return 0;
  if (address >= RFA_EFUSE_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse cache byte %u (0x%x) out of bounds", address, value);
    return 0;
  }
  rfa_efuse_cache[address] = (uint8_t)value;
  return 1;
}
uint32_t dorvana_rfa_efuse_device_WriteCacheByte(uint32_t address, uint32_t value) {
  if (!rfa_efuse_cache_valid || !rfa_efuse_cache_dorvana) return 0;
  if (address >= RFA_EFUSE_BYTES_DORVANA) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse cache byte %u (0x%x) out of bounds", address, value);
    return 0;
  }
  rfa_efuse_cache_dorvana[address] = (uint8_t)value;
  return 1;
}

// ---- OTP version

uint32_t halphy_rfa_efuse_device_GetOtpVersion(uint32_t index, uint8_t* a, uint8_t* b, uint8_t* c) {
  // The configuration byte makes two separate choices. With index 1, a value of 7 reads version
  // byte 497 and a value of 6 reads 498. Values 7 and 8 already use the lower address but still
  // report the fixed letter A.
  const uint32_t cfg = halphy_rfa_efuse_device_GetCfgByte();
  uint8_t va = 0, vb = 0;
  // index is the caller's: a byte beyond the array is refused by the read.
  const uint32_t at = (cfg >= OTP_CFG_A_MIN ? OTP_VERSION_A_HIGH : OTP_VERSION_A_LOW) + (index < RFA_EFUSE_BYTES ? index : RFA_EFUSE_BYTES);
  (void)halphy_rfa_efuse_device_Read(at, 1, &va);
  // The status returned to the caller is that of this read alone.
  const uint32_t r = halphy_rfa_efuse_device_Read(OTP_VERSION_B, 1, &vb);
  // From configuration byte 9 on, a stored 0x1A becomes 0x42, the letter B. Below that the byte
  // just read is replaced by A.
  vb = cfg >= OTP_CFG_B_MIN ? (uint8_t)(vb + OTP_LETTER_OFFSET) : (uint8_t)OTP_LETTER_A;
  if (a) *a = va;
  if (b) *b = vb;
  if (c) *c = OTP_LETTER_E;
  return r;
}
uint32_t dorvana_rfa_efuse_device_GetOtpVersion(uint32_t, uint8_t* a, uint8_t* b, uint8_t* c) {
  uint8_t va = 0, vb = 0;
  (void)rfa_efuse_read_bounded(DORVANA_OTP_A, 1, &va, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA);
  const uint32_t r = rfa_efuse_read_bounded(DORVANA_OTP_B, 1, &vb, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA);
  // The offset is added only when both bytes are non-zero; otherwise b is handed out exactly as
  // read.
  if (va && vb) vb = (uint8_t)(vb + OTP_LETTER_OFFSET);
  if (a) *a = va;
  if (b) *b = vb;
  if (c) *c = OTP_LETTER_E;
  return r;
}

// ---- OTP calibration rows

int32_t halphy_rfa_efuse_device_FindOtpCalRow(uint32_t band, uint32_t mode) {
  const uint32_t* rows = band == ROW_BAND_2G ? kRow2g : kRow5g;
  const uint32_t bytes = band == ROW_BAND_2G ? ROW_2G_BYTES : ROW_5G_BYTES;
  if (mode == ROW_MODE_LOAD) {
    // Loading searches from the last row back while free rows are handed out from the first, so
    // the row filled latest wins. Data in row 3 is passed over when the board does not allow that
    // row.
    if (row_state_of(rows[2], bytes) == ROW_DATA && row3_allowed()) return (int32_t)rows[2];
    if (row_state_of(rows[1], bytes) == ROW_DATA) return (int32_t)rows[1];
    if (row_state_of(rows[0], bytes) == ROW_DATA) return (int32_t)rows[0];
    return -1;
  }
  // Only an all-zero row is free; an invalidated one is not used again. With 268 invalidated and
  // 292 blank, a 2.4 GHz search returns 292 here but -1 for loading if row 3 holds no data.
  if (mode == ROW_MODE_FREE) {
    if (row_state_of(rows[0], bytes) == ROW_BLANK) return (int32_t)rows[0];
    if (row_state_of(rows[1], bytes) == ROW_BLANK) return (int32_t)rows[1];
    if (row_state_of(rows[2], bytes) == ROW_BLANK) {
      WLAN_MSG(MSG_LEGACY_HIGH, " Write Cal Data To OTP FLAGS : %d", rfa_board_byte(BOARD_OTP_FLAGS));
      return row3_allowed() ? (int32_t)rows[2] : -1;
    }
    return -1;
  }
  return -1;
}

uint32_t halphy_rfa_efuse_device_InvalidateOtpCalRows(uint32_t kind) {
  // Sized for the longer 5 GHz row; the 2.4 GHz write uses its first 8 bytes.
  static constexpr uint8_t kFF[ROW_5G_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  bool have = kind >= 1 && kind <= 3;
  if (kind == 3) {
    WLAN_MSG(MSG_LEGACY_HIGH, " Write Cal Data To OTP FLAGS : %d", rfa_board_byte(BOARD_OTP_FLAGS));
    have = row3_allowed();
  }
  // The test on have guards the table index: kind 0 or 4 would otherwise reach outside the three
  // rows.
  const uint32_t r2 = have ? kRow2g[kind - 1] : 0, r5 = have ? kRow5g[kind - 1] : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "rfa: invalidate OTP rows of kind %u: %u and %u", kind, r2, r5);
  if (!have) return 0;
  uint32_t stored = 0;
  if (row_state_of(r2, ROW_2G_BYTES) == ROW_DATA) {
    (void)halphy_rfa_efuse_device_Write(r2, ROW_2G_BYTES, kFF);
    // Repeats the invalidation in the RAM copy so that it agrees with the array without a new
    // load.
    for (uint32_t i = 0; i < ROW_2G_BYTES; ++i) stored = halphy_rfa_efuse_device_WriteCacheByte(r2 + i, ROW_INVALID);
  }
  const row_state s5 = row_state_of(r5, ROW_5G_BYTES);
  // The result follows the 5 GHz row: 0 if it is blank, 1 if it was already invalidated, otherwise
  // the outcome of its last cache store.
  if (s5 == ROW_BLANK) return 0;
  if (s5 == ROW_INVALIDATED) return 1;
  (void)halphy_rfa_efuse_device_Write(r5, ROW_5G_BYTES, kFF);
  for (uint32_t i = 0; i < ROW_5G_BYTES; ++i) stored = halphy_rfa_efuse_device_WriteCacheByte(r5 + i, ROW_INVALID);
  return stored;
}

// ---- pre-channel efuse trims (config slot 11)

void halphy_rfa_config_device_ApplyEfuseTrims(const halphy_channel* chan, uint32_t chain_mask, uint32_t, uint32_t) {
  const bool is2g = rfa_chan_read(chan).mhz < RFA_2G_LIMIT_MHZ;
  const bool apply = trims_apply();
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(chain_mask >> ch & 1)) continue;
    // The defaults are written on 5 GHz and on parts without trims too, so values from an earlier
    // 2.4 GHz channel do not stay in the register.
    uint32_t b0 = TRIM_DEFAULT, b1 = TRIM_DEFAULT;
    if (is2g && apply) {
      // Chain 0 takes bytes 0x1A5 and 0x1A6, chain 1 takes 0x1A7 and 0x1A8.
      const uint32_t first = ch ? TRIM_CHAIN1_BYTE : TRIM_CHAIN0_BYTE;
      b0 = halphy_rfa_efuse_device_ReadByte(first);
      b1 = halphy_rfa_efuse_device_ReadByte(first + 1);
    }
    // Bytes 0x12 and 0x34 give 0x3412 in bits 0-15. The keep mask also clears bits 16-19 and
    // 28-29.
    rfa_reg_rmw((ch ? RFA_CHAIN1_SYNTH : RFA_CHAIN0_SYNTH) + TRIM_CHAIN_REG, TRIM_CHAIN_KEEP, b0 | b1 << 8);
  }
  // Outside the loop because these registers are not per chain: it runs for any chain mask and
  // band and tests the chip condition itself.
  trims_a_b();
}

void dorvana_rfa_config_device_ApplyEfuseTrims(const halphy_channel* chan, uint32_t, uint32_t, uint32_t) {
  // On 5 GHz the register is left untouched, unlike in the default family, which writes its
  // defaults there.
  if (rfa_chan_read(chan).mhz >= RFA_2G_LIMIT_MHZ) return;
  uint32_t b0 = TRIM_DEFAULT, b1 = TRIM_DEFAULT;
  if (rf_chip_efuse_ops_4007.cfg_byte() >= DORVANA_TRIM_CFG_MIN) {
    b0 = rf_chip_efuse_ops_4007.read_byte(DORVANA_TRIM_BYTE0);
    b1 = rf_chip_efuse_ops_4007.read_byte(DORVANA_TRIM_BYTE1);
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: 0x4007 trim bytes 0x%x 0x%x", b0, b1);
  }
  // With a configuration byte below 8 this writes 0x7F7F. The keep mask equals TRIM_CHAIN_KEEP,
  // 0xCFF00000, so the same bits are cleared as for a default chain.
  rfa_reg_rmw(RFA_TRIM_4007, DORVANA_TRIM_KEEP, b0 | b1 << 8);
}
