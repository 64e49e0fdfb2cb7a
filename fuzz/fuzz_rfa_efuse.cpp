// Fuzz target of the RF chip drivers over any chip identity and efuse image:
// the identity caches and variant detection, the efuse array's read, write
// and byte reads with any arguments, the temperature sensors, the crystal
// settle time, the request pulse, the LDO save/restore, the front-end
// antenna switch, pin configuration and control values, the efuse cache
// with its OTP rows, the process bin with its LDO and converter trims, the
// board-driven control byte and the channel set-up of any channel (with the
// primary position the PHY derives from its segments), against the RF chip
// model.
// Input: byte 0 picks the chip id (0x4001, 0x4002, 0x4007, 0x4019 or byte 0
//   itself), bytes 1-4 the revision (little-endian), byte 5 the number of
//   efuse image bytes (times 2) that follow from efuse byte 0 on; then steps
//   of one operation byte and two little-endian u32 arguments.
// Every input starts from the firmware's pristine data and a fresh model.
// Checked: no firmware write outside the RF chip's window; a read refused by
// its bounds writes nothing into the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_os_boot.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"

namespace {
const test_boot::pristine_sections g_pristine;
uint32_t word_at(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
constexpr uint32_t kChips[4] = {0x4001, 0x4002, 0x4007, 0x4019};
constexpr uint32_t kBuf = 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  g_pristine.restore();
  sim::hw::reset();
  whal_reg_nowait = 1;
  sim::hw::set_access_log(true);
  const uint32_t chip = data[0] < 4 ? kChips[data[0]] : data[0];
  sim::hw::rf::set_identity(chip, word_at(data + 1));
  size_t at = 6;
  const size_t image = (size_t)data[5] * 2;
  for (size_t i = 0; i < image && at < size && i < sim::hw::rf::kEfuseBytes; ++i) sim::hw::rf::set_efuse((uint32_t)i, data[at++]);
  const bool d = chip == 0x4007, p = chip == 0x4019;
  const rf_chip_config_ops& cfg = d ? rf_chip_config_ops_4007 : p ? rf_chip_config_ops_4019 : rf_chip_config_ops_default;
  const rf_chip_efuse_ops& efuse = d ? rf_chip_efuse_ops_4007 : rf_chip_efuse_ops_default;
  static uint8_t buf[kBuf], pattern[kBuf];
  while (size - at >= 9) {
    const uint8_t op = data[at];
    const uint32_t a = word_at(data + at + 1), b = word_at(data + at + 5);
    at += 9;
    switch (op % 20) {
      case 0: {
        memset(buf, 0x5A, sizeof buf);
        const uint32_t r = efuse.read(a, b, buf);
        if (r != 0)
          for (uint32_t i = 0; i < kBuf; ++i)
            if (buf[i] != 0x5A) fuzz_os::fail("fuzz_rfa_efuse", "a refused read wrote the buffer");
        break;
      }
      case 1:
        for (uint32_t i = 0; i < kBuf; ++i) pattern[i] = (uint8_t)(a + i);
        (void)efuse.op1(a % 1024, b, pattern);  // any address, any count: the bounds refuse
        (void)efuse.op1(a, b, pattern);
        break;
      case 2: (void)efuse.read_byte(a); break;
      case 3: {
        uint32_t code = b;
        efuse.op3(&code);
        break;
      }
      case 4: (void)efuse.chip_variant(); (void)halphy_rfa_efuse_device_GetChipVariant(); break;
      case 5: (void)efuse.op2(); (void)efuse.cfg_byte(); break;
      case 6: (void)efuse.op9(); (void)halphy_rfa_config_device_ReadEfuseCfg(); break;
      case 7: sim::hw::rf::set_temp_sensor(b & 1, (uint8_t)(b >> 8), (int32_t)(int8_t)(b >> 16)); (void)cfg.temp_sensor_code(a & 3, b >> 24 & 1); break;
      case 8: halphy_rfa_fem_ctrl_device_EnableWlanAS(a, b); halphy_rfa_fem_ctrl_device_LogAntSwitchMode(); break;
      case 9: sim::hw::rf::set_xo_settle(a); (void)cfg.op7(); break;
      case 10:
        sim::hw::rf::set_request_ack((int32_t)(int8_t)a);
        if (cfg.op15) cfg.op15();
        break;
      case 11: halphy_rfa_config_device_BackupRestoreLdoRegs(a & 1); break;
      case 12: cfg.op5(a); (void)cfg.chains_on_off(a & 3, b); (void)cfg.freq_index(a); break;
      case 13: sim::hw::rf::set_busy(a & 1); break;
      case 14: {
        // A channel of any frequencies and mode; the primary position's bit 2
        // tells the segments' order, as the PHY derives it.
        uint8_t chan[16] = {};
        memcpy(chan, &a, 4);
        memcpy(chan + 4, &b, 2);
        const uint32_t mode = b >> 16 & 0x7F;
        memcpy(chan + 8, &mode, 4);
        const uint16_t seg1 = (uint16_t)(a >> 16), seg2 = (uint16_t)b;
        const uint32_t primary = (b >> 24 & 3) | (seg1 < seg2 ? 4u : 0u);
        const halphy_channel* ch = reinterpret_cast<const halphy_channel*>(chan);
        if (cfg.pre_channel) cfg.pre_channel(ch, b >> 28 & 3, primary, b >> 30 & 1);
        cfg.set_channel(ch, b >> 28 & 3, primary, b >> 30 & 1);
        halphy_rfa_config_device_Config5GSynth(ch, primary, b >> 31);
        uint32_t band = 0, c1 = 0, c2 = 0;
        if (cfg.ieee_channel) cfg.ieee_channel(ch, &band, &c1, &c2);
        (void)cfg.rx_chain_cfg(ch, a & 3, b & 3);
        break;
      }
      case 15: {
        const rf_chip_fe_ops& fe = d ? rf_chip_fe_ops_4007 : p ? rf_chip_fe_ops_4019 : rf_chip_fe_ops_default;
        fe.config(a & 3, a >> 2 & 1, a >> 3 & 7, a >> 6 & 7, a >> 9 & 7, a >> 12 & 7);
        fe.config_modal(b & 3, b >> 2 & 1, b >> 3);
        break;
      }
      case 16: {
        const rf_chip_bkp_ops& trim = d ? rf_chip_bkp_ops_4007 : p ? rf_chip_bkp_ops_4019 : rf_chip_bkp_ops_default;
        (void)trim.op0((uint16_t)a, (uint8_t)(b % 4), (uint8_t)(b >> 8 & 1), b >> 16 & 1);
        (void)trim.op1(a, b);
        break;
      }
      case 17: efuse.load_image(); break;
      case 18:
        efuse.write_byte(a, (uint8_t)b);
        if (efuse.find_otp_cal_slot) (void)efuse.find_otp_cal_slot(a, b);
        if (efuse.op12) (void)efuse.op12(a);
        break;
      case 19:
        (void)cfg.board_cfg_wake(a);
        if (cfg.clock_wake) (void)cfg.clock_wake(b);
        cfg.restore_wake();
        break;
    }
  }
  sim::hw::rf::set_busy(false);
  for (const sim::hw::Write& w : sim::hw::writes()) {
    const uint64_t off = w.addr - sim::hw::kWindowBase;
    if (off < sim::hw::rf::kWindowStart || off >= sim::hw::rf::kWindowEnd)
      fuzz_os::fail("fuzz_rfa_efuse", "a write outside the RF chip's window");
  }
  if (!sim::hw::window_faults().empty()) fuzz_os::fail("fuzz_rfa_efuse", "a window fault");
  return 0;
}
