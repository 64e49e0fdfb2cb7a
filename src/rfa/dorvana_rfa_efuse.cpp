// RF chip efuse access of chip 0x4007: a 128-byte array, its own part
// version registers, package-option bytes and variant rules.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  OPTION_BIT = 0x80,
  EFUSE_CFG_BYTE = 98,
  VARIANT_SAME = 4,
  VARIANT_FIRST = 5,
  VARIANT_SECOND = 6,
  REV_HIGH_51 = 0x51,
  REV_HIGH_01 = 0x01,
  REV_LOW_20 = 0x20,
  REV_LOW_30 = 0x30,
  REV_4130 = 0x4130,
  REV_112 = 0x112,
  REV_116 = 0x116,
};
WLAN_DATA uint32_t part_version_cache = RFA_NOT_READ;
WLAN_DATA uint8_t option_cache[2] = {RFA_BYTE_NOT_READ, RFA_BYTE_NOT_READ};
WLAN_DATA uint32_t chip_variant_cache = RFA_NOT_READ;

// Reads option register 0 or 1 once and then answers from option_cache, which has two entries, so
// i must be 0 or 1. A byte equal to the not-read marker is simply read again on the next call.
uint32_t option(uint32_t i) {
  if (option_cache[i] == RFA_BYTE_NOT_READ)
    option_cache[i] = (uint8_t)(rfa_reg_read(i ? RFA_OPTION_1_4007 : RFA_OPTION_0_4007) & RFA_EFUSE_BYTE_MASK);
  return option_cache[i];
}
}  // namespace

// The 128-byte size goes to the shared reader as both of its bounds.
uint32_t dorvana_rfa_efuse_device_Read(uint32_t address, uint32_t count, uint8_t* out) {
  return rfa_efuse_read_bounded(address, count, out, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA);
}
uint32_t dorvana_rfa_efuse_device_Write(uint32_t address, uint32_t count, const uint8_t* data) {
  return rfa_efuse_write_bounded(address, count, data, RFA_EFUSE_BYTES_DORVANA, RFA_EFUSE_BYTES_DORVANA);
}
// An address of 128 or more gives 0, which a caller cannot tell from a byte that holds 0. Below
// that the cache wins, and the array is read only on a miss.
uint32_t dorvana_rfa_efuse_device_ReadByte(uint32_t address) {
  if (address >= RFA_EFUSE_BYTES_DORVANA) return 0;
  bool hit = false;
  const uint32_t cached = dorvana_rfa_efuse_cache_byte(address, &hit);
  return hit ? cached : rfa_efuse_array_byte(address);
}
uint32_t dorvana_rfa_efuse_device_GetCfgByte(void) { return dorvana_rfa_efuse_device_ReadByte(EFUSE_CFG_BYTE); }

namespace {

// Compares bit 7 of the two option bytes: equal gives 4, set only in byte 0 gives 5, set only in
// byte 1 gives 6. For example, 0x80 and 0x00 give 5. The result is kept, so the option bytes are
// logged only when it is worked out.
uint32_t dorvana_rfa_efuse_device_GetChipVariant(void) {
  if (chip_variant_cache != RFA_NOT_READ) return chip_variant_cache;
  const uint32_t o0 = option(0), o1 = option(1);
  WLAN_MSG(MSG_LEGACY_HIGH, "rfa: option bytes 0x%x 0x%x", o0, o1);
  const bool b0 = o0 & OPTION_BIT, b1 = o1 & OPTION_BIT;
  chip_variant_cache = b0 == b1 ? VARIANT_SAME : b0 ? VARIANT_FIRST : VARIANT_SECOND;
  return chip_variant_cache;
}
uint32_t ret0(void) { return 0; }
// Adapter for the table slot: the result of WriteCacheByte is dropped, so a caller through the
// table gets no status.
void write_cache_byte(uint32_t address, uint8_t value) { (void)dorvana_rfa_efuse_device_WriteCacheByte(address, value); }
}  // namespace

// Joins the low bytes of two registers, the high one shifted by 8: 0x34 and 0x12 give 0x1234.
uint32_t dorvana_rfa_efuse_device_GetPartVersion(void) {
  if (part_version_cache == RFA_NOT_READ)
    part_version_cache = (rfa_reg_read(RFA_PART_LOW_4007) & 0xFF) | (rfa_reg_read(RFA_PART_HIGH_4007) & 0xFF) << 8;
  return part_version_cache;
}

// Writes *code only when the revision is known and the option bits agree with it, so the caller
// must set a default first.
void dorvana_rfa_efuse_device_DetectChipVariant(uint32_t* code) {
  if (!code) return;
  const bool b0 = option(0) & OPTION_BIT, b1 = option(1) & OPTION_BIT;
  const uint32_t rev = dorvana_rfa_config_device_GetChipRev(), hi = rev >> 8 & 0xFF, lo = rev & 0xFF;
  const bool low_2030 = lo == REV_LOW_20 || lo == REV_LOW_30;
  bool row = true, match = false;
  // Revision 0x5120 splits into 0x51 and 0x20 and needs both option bits clear, while 0x112 needs
  // only the second set and 0x116 only the first.
  if ((hi == REV_HIGH_51 && low_2030) || rev == REV_4130 || (hi == REV_HIGH_01 && low_2030))
    match = !b0 && !b1;
  else if (rev == REV_112)
    match = !b0 && b1;
  else if (rev == REV_116)
    match = b0 && !b1;
  else
    row = false;
  // A known revision with the wrong option bits leaves *code alone and logs nothing; the error
  // below is for unknown revisions only.
  if (match) *code = rev;
  if (!row) WLAN_MSG(MSG_LEGACY_ERROR, "rfa: chip 0x4007 revision 0x%x not recognised", rev);
}

// Slot 6 (the OTP version) is not bound, as in the default table; 11 and 12
// are empty on this chip.
const rf_chip_efuse_ops rf_chip_efuse_ops_4007 = {
    dorvana_rfa_efuse_device_Read,
    dorvana_rfa_efuse_device_Write,
    dorvana_rfa_efuse_device_GetPartVersion,
    dorvana_rfa_efuse_device_DetectChipVariant,
    dorvana_rfa_efuse_device_GetChipVariant,
    dorvana_rfa_efuse_device_GetCfgByte,
    nullptr,
    dorvana_rfa_efuse_device_LoadCache,
    dorvana_rfa_efuse_device_ReadByte,
    ret0,
    write_cache_byte,
    nullptr,
    nullptr,
};
