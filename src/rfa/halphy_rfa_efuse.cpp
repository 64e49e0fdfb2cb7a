// RF chip efuse access of the default family (also chip 0x4019): reading
// and programming the one-time-programmable array, the configuration byte,
// and the identity that comes from it: the part/version word, the package
// code, the variant code and the small variant number.
//
// Programming: both enables on, then per byte its complement into the
// complement register and the byte into its array word, each followed by
// 100 µs; both enables off; every byte read back, and a mismatch reported
// after all of them were programmed.
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  PROG_ON = 1,
  PROG_OFF = 0,
  PROG_WAIT_US = 100,
  EFUSE_WRITE_OK = 0,
  EFUSE_BOUNDS = 1,
  EFUSE_VERIFY_FAILED = 2,
  // Identity bytes.
  PART_VERSION_4019 = 0x0105,
  EFUSE_VARIANT_BYTE = 41,
  EFUSE_CFG_BYTE = 500,
  CFG_SHIFT = 16,
  CFG_MASK = 0xFF,
  // Packages.
  PKG_WLP = 0,
  PKG_FCBGA = 4,
  PKG_6 = 6,
  // Revisions and codes of chips 0x4001 and 0x4002.
  REV_214 = 0x214,
  REV_224 = 0x224,
  REV_300 = 0x300,
  REV_310 = 0x310,
  REV_320 = 0x320,
  REV_4320 = 0x4320,
  REV_140 = 0x140,
  CODE_224 = 0x224,
  CODE_30B = 0x30B,
  CODE_30A = 0x30A,
  CODE_31B = 0x31B,
  CODE_31A = 0x31A,
  CODE_150 = 0x150,
};

WLAN_DATA uint32_t part_version_cache = RFA_NOT_READ;
WLAN_DATA uint8_t package_cache = RFA_BYTE_NOT_READ;
WLAN_DATA uint32_t chip_variant_cache = RFA_NOT_READ;

uint32_t package_code(void) {
  if (package_cache == RFA_BYTE_NOT_READ) package_cache = (uint8_t)(rfa_reg_read(RFA_PACKAGE) & RFA_EFUSE_BYTE_MASK);
  return package_cache;
}

// The code with the efuse configuration byte in bits 16-23.
uint32_t with_cfg(uint32_t code) { return (halphy_rfa_config_device_ReadEfuseCfg() & CFG_MASK) << CFG_SHIFT | code; }

bool detect_4001(uint32_t rev, uint32_t pkg, uint32_t* code) {
  switch (rev) {
    case REV_214:
      if (pkg != PKG_6) return false;
      *code = with_cfg(CODE_224);
      return true;
    case REV_300:
    case REV_310: {
      const bool r30 = rev == REV_300;
      if (pkg == PKG_FCBGA) {
        if (r30)
          WLAN_MSG(MSG_LEGACY_HIGH, "rfa: 3.0 FCBGA part found");
        else
          WLAN_MSG(MSG_LEGACY_HIGH, "rfa: 3.1 FCBGA part found");
        *code = with_cfg(r30 ? CODE_30B : CODE_31B);
        return true;
      }
      if (pkg == PKG_WLP) {
        if (r30)
          WLAN_MSG(MSG_LEGACY_HIGH, "rfa: 3.0 WLP part found");
        else
          WLAN_MSG(MSG_LEGACY_HIGH, "rfa: 3.1 WLP part found");
        *code = with_cfg(r30 ? CODE_30A : CODE_31A);
        return true;
      }
      return false;
    }
    case REV_320:
    case REV_4320:
      *code = with_cfg(rev);
      return true;
    default:
      // Asked on every table selection: a low-level note, not an error.
      WLAN_MSG(MSG_LEGACY_LOW, "rfa: chip 0x4001 revision 0x%x has no variant code", rev);
      return false;
  }
}
}  // namespace

// ---- the array

uint32_t rfa_efuse_array_byte(uint32_t n) { return rfa_reg_read(RFA_EFUSE_ARRAY + 4 * n) & RFA_EFUSE_BYTE_MASK; }

namespace {
// Whether [address, address + count) is inside the array and within one call's limit.
bool in_bounds(uint32_t address, uint32_t count, uint32_t array, uint32_t per_call) {
  return count <= per_call && address <= array && count <= array - address;
}
}  // namespace

uint32_t rfa_efuse_read_bounded(uint32_t address, uint32_t count, uint8_t* out, uint32_t array, uint32_t per_call) {
  if (count == 0) return 0;
  if (!out || !in_bounds(address, count, array, per_call)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse read of %u bytes at %u out of bounds", count, address);
    return EFUSE_BOUNDS;
  }
  for (uint32_t i = 0; i < count; ++i) out[i] = (uint8_t)rfa_efuse_array_byte(address + i);
  return 0;
}

uint32_t rfa_efuse_write_bounded(uint32_t address, uint32_t count, const uint8_t* data, uint32_t array,
                                 uint32_t per_call) {
  if (count == 0) return EFUSE_WRITE_OK;
  if (!data || !in_bounds(address, count, array, per_call)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse write of %u bytes at %u out of bounds", count, address);
    return EFUSE_BOUNDS;
  }
  rfa_reg_write(RFA_EFUSE_PROG_ENABLE_A, PROG_ON);
  rfa_reg_write(RFA_EFUSE_PROG_ENABLE_B, PROG_ON);
  rfa_wait_us(PROG_WAIT_US);
  for (uint32_t i = 0; i < count; ++i) {
    rfa_reg_write(RFA_EFUSE_PROG_COMPLEMENT, 0xFFFFFFFFu - data[i]);
    rfa_reg_write(RFA_EFUSE_ARRAY + 4 * (address + i), data[i]);
    rfa_wait_us(PROG_WAIT_US);
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: efuse %u programmed 0x%x", address + i, data[i]);
  }
  rfa_reg_write(RFA_EFUSE_PROG_ENABLE_B, PROG_OFF);
  rfa_reg_write(RFA_EFUSE_PROG_ENABLE_A, PROG_OFF);
  rfa_wait_us(PROG_WAIT_US);
  uint32_t mismatches = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t got = rfa_efuse_array_byte(address + i);
    if (got == data[i]) continue;
    ++mismatches;
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse %u reads 0x%x, programmed 0x%x", address + i, got, data[i]);
  }
  if (mismatches) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: efuse write: %u of %u bytes mismatch", mismatches, count);
    return EFUSE_VERIFY_FAILED;
  }
  return EFUSE_WRITE_OK;
}

uint32_t halphy_rfa_efuse_device_Read(uint32_t address, uint32_t count, uint8_t* out) {
  return rfa_efuse_read_bounded(address, count, out, RFA_EFUSE_BYTES, RFA_EFUSE_BYTES_PER_CALL);
}
uint32_t halphy_rfa_efuse_device_Write(uint32_t address, uint32_t count, const uint8_t* data) {
  return rfa_efuse_write_bounded(address, count, data, RFA_EFUSE_BYTES, RFA_EFUSE_BYTES_PER_CALL);
}

uint32_t halphy_rfa_efuse_device_ReadByte(uint32_t address) {
  if (address >= RFA_EFUSE_BYTES) return 0;
  bool hit = false;
  const uint32_t cached = halphy_rfa_efuse_cache_byte(address, &hit);
  return hit ? cached : rfa_efuse_array_byte(address);
}

uint32_t halphy_rfa_efuse_device_GetCfgByte(void) { return halphy_rfa_efuse_device_ReadByte(EFUSE_CFG_BYTE); }

// ---- identity

uint32_t halphy_rfa_efuse_device_GetPartVersion(void) {
  if (part_version_cache != RFA_NOT_READ) return part_version_cache;
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  if (id == RFA_CHIP_4007)
    part_version_cache = dorvana_rfa_efuse_device_GetPartVersion();
  else if (id == RFA_CHIP_4019)
    part_version_cache = PART_VERSION_4019;
  else
    part_version_cache = (rfa_reg_read(RFA_PART_LOW) & 0xFF) | (rfa_reg_read(RFA_PART_HIGH) & 0xFF) << 8;
  return part_version_cache;
}

void halphy_rfa_efuse_device_DetectChipVariant(uint32_t* code) {
  if (!code) return;
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  if (id == RFA_CHIP_4019) {
    *code = pember_rfa_config_device_GetChipRev();
    return;
  }
  if (id == RFA_CHIP_4007) {
    dorvana_rfa_efuse_device_DetectChipVariant(code);
    return;
  }
  const uint32_t pkg = package_code(), rev = halphy_rfa_config_device_GetChipRev();
  if (id == RFA_CHIP_4001) {
    (void)detect_4001(rev, pkg, code);
  } else if (id == RFA_CHIP_4002) {
    if (rev != REV_140)
      WLAN_MSG(MSG_LEGACY_LOW, "rfa: chip 0x4002 revision 0x%x has no variant code", rev);
    else if (pkg == PKG_FCBGA)
      *code = with_cfg(CODE_150);
  }
}

uint32_t halphy_rfa_efuse_device_GetChipVariant(void) {
  if (chip_variant_cache != RFA_NOT_READ) return chip_variant_cache;
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  uint32_t v = 0;
  if (id == RFA_CHIP_4001) {
    const uint32_t rev = halphy_rfa_config_device_GetChipRev(), b41 = rfa_efuse_array_byte(EFUSE_VARIANT_BYTE);
    if (rev == REV_224) {
      if (b41 == 0) {
        v = 1;
      } else if (b41 == 2) {
        v = 11;
      } else {
        return RFA_NOT_READ;  // asked again next time
      }
    } else if (b41 == 6) {
      v = 7;
    } else if (b41 == 0 && (rev == REV_310 || rev == REV_320 || rev == REV_4320)) {
      v = 8;
    } else if (b41 == 2 && (rev == REV_320 || rev == REV_4320)) {
      v = 11;
    } else if (b41 == 4) {
      v = 9;
    }
  } else if (id == RFA_CHIP_4002) {
    const uint32_t b41 = rfa_efuse_array_byte(EFUSE_VARIANT_BYTE);
    v = b41 == 0 ? 2 : b41 == 4 ? 10 : b41 == 1 ? 3 : 0;
  }
  chip_variant_cache = v;
  return v;
}

uint32_t halphy_rfa_efuse_device_IsRev214Cfg1(void) {
  return halphy_rfa_config_device_GetChipId() == RFA_CHIP_4001 && halphy_rfa_config_device_GetChipRev() == REV_214 &&
         halphy_rfa_config_device_ReadEfuseCfg() == 1;
}

// ---- the table (slot 6, the OTP version, is not bound: the PHY's board code
// reads that slot as a thermal record, see halphy_rfa_efuse_device_GetOtpVersion)

namespace {
void write_cache_byte(uint32_t address, uint8_t value) { (void)halphy_rfa_efuse_device_WriteCacheByte(address, value); }
uint32_t find_otp_cal_row(uint32_t band, uint32_t mode) { return (uint32_t)halphy_rfa_efuse_device_FindOtpCalRow(band, mode); }
}  // namespace

const rf_chip_efuse_ops rf_chip_efuse_ops_default = {
    halphy_rfa_efuse_device_Read,
    halphy_rfa_efuse_device_Write,
    halphy_rfa_efuse_device_GetPartVersion,
    halphy_rfa_efuse_device_DetectChipVariant,
    halphy_rfa_efuse_device_GetChipVariant,
    halphy_rfa_efuse_device_GetCfgByte,
    nullptr,
    halphy_rfa_efuse_device_LoadCache,
    halphy_rfa_efuse_device_ReadByte,
    halphy_rfa_efuse_device_IsRev214Cfg1,
    write_cache_byte,
    find_otp_cal_row,
    halphy_rfa_efuse_device_InvalidateOtpCalRows,
};
