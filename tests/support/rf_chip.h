// Test fixture step: the RF companion chip the hardware model presents (its
// identity registers and the efuse bytes the firmware's identity reads
// use). Set before the firmware first asks: the firmware reads the
// identity once and keeps it.
#pragma once
#include <cstdint>

#include "hw/sim_rf.h"

namespace test_rf {

// Efuse bytes behind the identity: configuration word (396), part version
// (510/511; 99/100 on chip 0x4007), package code (41), the 0x4007 option bytes (38, 10).
constexpr uint32_t kEfuseCfgWord = 396, kPartLow = 510, kPartHigh = 511, kPartLow4007 = 99, kPartHigh4007 = 100,
                   kPackage = 41, kOption0 = 38, kOption1 = 10;

struct Identity {
  uint32_t chip_id = 0;
  uint32_t rev = 0;
  uint32_t efuse_cfg = 0;     // efuse byte 396
  uint32_t part_version = 0;  // the two part/version bytes
  // The small variant number the chip reports: chosen through efuse byte 41
  // (0x4001, 0x4002; 0x4001 variants 1 and 11 take revision 0x224 and 8
  // revision 0x310 when none is given) or the option bytes (0x4007: 4, 5, 6).
  uint32_t variant = 0;
};

inline void set_identity(const Identity& id) {
  namespace rf = sim::hw::rf;
  uint32_t rev = id.rev;
  uint8_t b41 = 0;
  if (id.chip_id == 0x4001) {
    switch (id.variant) {
      case 1: rev = rev ? rev : 0x224; break;
      case 7: b41 = 6; break;
      case 8: rev = rev ? rev : 0x310; break;
      case 9: b41 = 4; break;
      case 11: rev = rev ? rev : 0x224; b41 = 2; break;
      default: b41 = (rev == 0x310 || rev == 0x320 || rev == 0x4320) ? 1 : 0; break;
    }
  } else if (id.chip_id == 0x4002) {
    b41 = id.variant == 10 ? 4 : id.variant == 3 ? 1 : id.variant == 2 ? 0 : 5;
  } else if (id.chip_id == 0x4007) {
    rf::set_efuse(kOption0, id.variant == 5 ? 0x80 : 0);
    rf::set_efuse(kOption1, id.variant == 6 ? 0x80 : 0);
  }
  rf::set_identity(id.chip_id, rev);
  rf::set_efuse(kPackage, b41);
  rf::set_efuse(kEfuseCfgWord, (uint8_t)id.efuse_cfg);
  const bool d = id.chip_id == 0x4007;
  rf::set_efuse(d ? kPartLow4007 : kPartLow, (uint8_t)id.part_version);
  rf::set_efuse(d ? kPartHigh4007 : kPartHigh, (uint8_t)(id.part_version >> 8));
}
inline void set_chip(uint32_t chip_id, uint32_t rev = 0) {
  Identity id;
  id.chip_id = chip_id;
  id.rev = rev;
  set_identity(id);
}

}  // namespace test_rf
