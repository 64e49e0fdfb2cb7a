// What the RF chip drivers' files share among themselves: the identity
// readers of the three variants, the chip ids, the efuse array and the
// temperature-sensor reading common to the variants.
#pragma once
#include <stdint.h>

#include "rfa/rfa_api.h"
#include "os/rfa_regs.h"

enum : uint32_t {
  RFA_NOT_READ = 0xFFFFFFFFu,  // an identity cache before its first read
  RFA_BYTE_NOT_READ = 0xFF,
  RFA_CHIP_4001 = 0x4001,
  RFA_ID_MASK = 0xFFFF,
  // Efuse array: byte n in the low 8 bits of the word at 0x280800 + 4n.
  RFA_EFUSE_BYTE_MASK = 0xFF,
  RFA_EFUSE_BYTES = 512,
  RFA_EFUSE_BYTES_PER_CALL = 256,
  RFA_EFUSE_BYTES_DORVANA = 128,
  // Crystal settle time of the three variants (0 dorvana, 1 default, 2 pember).
  RFA_XO_VARIANT_DORVANA = 0,
  RFA_XO_VARIANT_DEFAULT = 1,
  RFA_XO_VARIANT_PEMBER = 2,
  // The key the chip wants at a request register's key register before each write of it.
  RFA_PULSE_UNLOCK_KEY = 0x5AFE0017u,
};

// Default-family operations that the other variants' tables share.
uint32_t halphy_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain);

// The efuse cache's byte (*hit false while the cache is not valid).
uint32_t halphy_rfa_efuse_cache_byte(uint32_t address, bool* hit);
uint32_t dorvana_rfa_efuse_cache_byte(uint32_t address, bool* hit);
// Cache, OTP rows and trims (halphy_rfa_efuse_cache.cpp).
void halphy_rfa_efuse_device_LoadCache(void);
void dorvana_rfa_efuse_device_LoadCache(void);
uint32_t halphy_rfa_efuse_device_WriteCacheByte(uint32_t address, uint32_t value);
uint32_t dorvana_rfa_efuse_device_WriteCacheByte(uint32_t address, uint32_t value);
uint32_t halphy_rfa_efuse_device_GetOtpVersion(uint32_t index, uint8_t* a, uint8_t* b, uint8_t* c);
uint32_t dorvana_rfa_efuse_device_GetOtpVersion(uint32_t index, uint8_t* a, uint8_t* b, uint8_t* c);
int32_t halphy_rfa_efuse_device_FindOtpCalRow(uint32_t band, uint32_t mode);
uint32_t halphy_rfa_efuse_device_InvalidateOtpCalRows(uint32_t kind);
void halphy_rfa_config_device_ApplyEfuseTrims(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                              uint32_t flag9);
void dorvana_rfa_config_device_ApplyEfuseTrims(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                               uint32_t flag9);

// The identity readers of the 0x4007 and 0x4019 tables (own caches).
uint32_t dorvana_rfa_config_device_GetChipId(void);
uint32_t dorvana_rfa_config_device_GetChipRev(void);
uint32_t pember_rfa_config_device_GetChipId(void);
uint32_t pember_rfa_config_device_GetChipRev(void);
// The 0x4007 efuse array (128 bytes) and its configuration byte (98).
uint32_t dorvana_rfa_efuse_device_Read(uint32_t address, uint32_t count, uint8_t* out);
uint32_t dorvana_rfa_efuse_device_Write(uint32_t address, uint32_t count, const uint8_t* data);
uint32_t dorvana_rfa_efuse_device_ReadByte(uint32_t address);
uint32_t dorvana_rfa_efuse_device_GetCfgByte(void);
// The process bin byte (all variants).
uint32_t halphy_rfa_trim_device_GetBin(uint32_t, uint32_t);
// The variant rules of the 0x4007 efuse table.
void dorvana_rfa_efuse_device_DetectChipVariant(uint32_t* code);
uint32_t dorvana_rfa_efuse_device_GetPartVersion(void);

// One efuse byte read from the array itself (0xEF while access is refused).
uint32_t rfa_efuse_array_byte(uint32_t n);
// Reads or programs `count` array bytes from `address` with the given array
// size and per-call limit (both variants' slots 0 and 1).
uint32_t rfa_efuse_read_bounded(uint32_t address, uint32_t count, uint8_t* out, uint32_t array, uint32_t per_call);
uint32_t rfa_efuse_write_bounded(uint32_t address, uint32_t count, const uint8_t* data, uint32_t array,
                                 uint32_t per_call);

// A variant's temperature sensors: control and status register per chain
// (0: the chain has none) and its code cache.
struct rfa_temp_sensors {
  uint32_t ctrl[2], status[2];
  uint32_t* cache;
};
uint32_t rfa_temp_read(const rfa_temp_sensors& s, uint32_t chain_mask, uint32_t chain);
// The key-guarded request pulse on `reg` (key at `key_reg`): the request
// value from the register's low bits, the acknowledge bit `ack_bit`.
struct rfa_pulse_regs {
  uint32_t reg, key_reg, keep_clear, request, ack_bit;
};
void rfa_pulse(const rfa_pulse_regs& r);
