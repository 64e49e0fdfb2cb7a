// The chip's one-time initialisation, its hardware-mode registers and the
// small device routines the PHY layer shares: the guarded register write
// with its settle wait, the flushing read, the SoC group checks and phy 0's
// band support from the board data.
//
// Every register access first asks the access guard; while the WLAN core's
// power domain is down a read-modify-write is skipped as a whole and a
// write is not made, and the attach and mode switch still complete.
#include "halphy/halphy_api.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_whal.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"
#include "tovu.h"

namespace {
enum : uint32_t {
  SOC_FAMILY_4 = 4,
  SOC_DEVICE_7 = 7,
  // Hardware-mode fields.
  HWMODE_CTRL_DBS = 1u << 2,
  HWMODE_FIELD_SHIFT = 24,
  HWMODE_FIELD_MASK = 0xffu << 24,
  HWMODE_FIELD_DBS = 2,
  HWMODE_PMU_OFF = 0,
  HWMODE_PMU_ON = 0x11,
  HWMODE_PMU_DBS = 3,
  // Chip initialisation fields.
  CHIP_CLK_KEEP_4019 = 0xffdff,
  ADC_CFG_FIELD = 0xff00,
  ADC_CFG_DEFAULT = 0x50u << 8,
  CHIP_PMU_VALUE = 3,
  // The calibration database's ADC status words (1: the weights are valid).
  CALDB_ADC_STATUS_0 = 633760,
  CALDB_ADC_STATUS_1 = 633792,
  ADC_STATUS_VALID = 1,
  // Board data: phy 0's section, its band-support byte.
  BDF_PHY0_SECTION = 1040,
  BAND_5G = 1,
  BAND_2G = 2,
};
constexpr uint32_t kGroupADevices[] = {100, 103, 104, 105};

struct reg_value {
  uint32_t offset, value;
};
// Step 1 of the initialisation.
constexpr reg_value kInit4019[] = {{0x2C00A0, 0x8007}, {0x2C0098, 0x8001}, {0x2C009C, 0x8002},
                                   {0x2C00A4, 0x8023}, {0x2C00A8, 0x8024}};
constexpr reg_value kInitOther[] = {{0x2C00A0, 0x8004}, {0x2C009C, 0x5001}, {0x2C00A4, 0x9002},
                                    {0x2C00A8, 0x9003}, {0x2C10A0, 0xA004}, {0x2C109C, 0x5001},
                                    {0x2C10A4, 0x9004}, {0x2C10A8, 0x9005}};
// Step 4, each write after a read of the same register.
constexpr reg_value kLate4019[] = {{0x2C00AC, 0x8800}, {0x2C00B0, 0x8801}};
constexpr reg_value kLateOther[] = {{0x2C00AC, 0x9800}, {0x2C00B0, 0x9802}};
constexpr reg_value kLateOtherChain1[] = {{0x2C10AC, 0x9801}, {0x2C10B0, 0x9803}};

void read_then_write(uint32_t offset, uint32_t value) {
  (void)halphy_device_RegReadFlush(offset);
  whal_wr(offset, value);
}
bool chip_4002_or_4007(uint32_t chip) { return chip == RFA_CHIP_4002 || chip == RFA_CHIP_4007; }
uint32_t soc_version(void) { return whal_reg_read_offset(SOC_HW_VERSION_REG); }
uint32_t caldb_word(const uint8_t* db, uint32_t offset) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v |= (uint32_t)db[offset + i] << (8 * i);
  return v;
}
}  // namespace

void halphy_device_Delay1us(void) { tovu_busywait(WHAL_REG_SETTLE_US); }

// The window base is the window's own start (0), so the address is the
// register's window offset: the guarded write with its settling wait.
void halphy_device_RegWrite(uintptr_t addr, uint32_t value) { whal_reg_write_plain((uint32_t)addr, value); }

uintptr_t halphy_device_RegReadFlush(uint32_t offset) {
  const uintptr_t addr = (uintptr_t)wlan_hwio_base + offset;
  if (whal_reg_access_allowed()) (void)whal_reg_read((uint32_t)addr);
  return addr;
}

bool halphy_device_IsSocDevGroupA(void) {
  const uint32_t v = soc_version();
  if (SOC_HW_VERSION_FAMILY.get(v) != SOC_FAMILY_4) return false;
  const uint32_t dev = SOC_HW_VERSION_DEVICE.get(v);
  for (uint32_t d : kGroupADevices)
    if (dev == d) return true;
  return false;
}

bool halphy_device_IsSocDevice7(void) {
  const uint32_t v = soc_version();
  return SOC_HW_VERSION_FAMILY.get(v) == SOC_FAMILY_4 && SOC_HW_VERSION_DEVICE.get(v) == SOC_DEVICE_7;
}

uint32_t halphy_device_GetPhy0BandSupport(void) {
  const uint8_t* bd = halphy_bdf_ctx.board_data;
  if (!bd) return 0;
  const uint32_t b = bd[BDF_PHY0_SECTION];
  if ((b & (BAND_5G | BAND_2G)) == (BAND_5G | BAND_2G)) return BAND_5G | BAND_2G;
  if (b & BAND_5G) return BAND_5G;
  return b & BAND_2G;
}

void halphy_device_ProgHwMode(uint32_t mode) {
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_device_ProgHwMode: mode %u", mode);
  const bool dbs = mode >= 1 && mode <= 3;
  // The hardware mode lies in bits 24-31 of each ADC block's S5 word.
  if (dbs) {
    whal_rmw(HWMODE_CTRL_REG, HWMODE_CTRL_DBS, HWMODE_CTRL_DBS);
    whal_rmw(ADC0_CTRL + ADC_S5, HWMODE_FIELD_MASK, HWMODE_FIELD_DBS << HWMODE_FIELD_SHIFT);
  } else {
    whal_rmw(HWMODE_CTRL_REG, HWMODE_CTRL_DBS, 0);
    whal_rmw(ADC0_CTRL + ADC_S5, HWMODE_FIELD_MASK, 0);
  }
  whal_rmw(ADC1_CTRL + ADC_S5, HWMODE_FIELD_MASK, 0);
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  if (chip_4002_or_4007(chip)) {
    if (halphy_device_IsSocDevGroupA()) return;
    read_then_write(RF_RET_REG, HWMODE_PMU_OFF);
    read_then_write(RF_RET_REG, HWMODE_PMU_ON);
  } else {
    read_then_write(RF_RET_REG, dbs ? HWMODE_PMU_DBS : HWMODE_PMU_OFF);
  }
}

void halphy_device_ChipInit(void) {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  // The chip's clock and bus set-up.
  if (chip == RFA_CHIP_4019) {
    whal_rmw(CHIP_CLK_REG, ~CHIP_CLK_KEEP_4019, 0);
    for (const reg_value& r : kInit4019) whal_wr(r.offset, r.value);
  } else {
    for (const reg_value& r : kInitOther) whal_wr(r.offset, r.value);
  }
  // The calibration database, and each chain's ADC configuration from
  // whether its stored ADC weights are valid.

  halphy_caldb = halphy_caldb_GetMemory();
  const uint8_t* db = reinterpret_cast<const uint8_t*>(halphy_caldb);
  const uint32_t status[2] = {db ? caldb_word(db, CALDB_ADC_STATUS_0) : 0, db ? caldb_word(db, CALDB_ADC_STATUS_1) : 0};
  const uint32_t adc_reg[2] = {ADC0_CTRL + ADC_S4, ADC1_CTRL + ADC_S4};
  for (uint32_t c = 0; c < 2; ++c)
    whal_rmw(adc_reg[c], ADC_CFG_FIELD, status[c] == ADC_STATUS_VALID ? 0u : (uint32_t)ADC_CFG_DEFAULT);
  // The late register values by chip.
  if (chip == RFA_CHIP_4019) {
    for (const reg_value& r : kLate4019) read_then_write(r.offset, r.value);
  } else {
    for (const reg_value& r : kLateOther) read_then_write(r.offset, r.value);
    if (!chip_4002_or_4007(chip))
      for (const reg_value& r : kLateOtherChain1) read_then_write(r.offset, r.value);
  }
  // The PMU register.
  whal_wr(CHIP_PMU_REG, CHIP_PMU_VALUE);
}
