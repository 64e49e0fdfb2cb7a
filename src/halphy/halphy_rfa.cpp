// RF companion chip operation binding.
//
// The RF chip drivers offer one operation table per function group and per
// chip variant: the default family (0x4001 and any id not named), 0x4007
// and 0x4019. The PHY attach binds each group once by the chip id; from
// then on the PHY and calibration code call the wrappers below, which read
// the group pointer at call time and, for an empty slot, return the fixed
// value each one names instead of calling.
#include "halphy/halphy_rfa.h"

#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS halphy_rfa_config_binding halphy_rfa_config;
WLAN_BSS const rf_chip_fe_ops* halphy_rfa_fe_ops;
WLAN_BSS const rf_chip_efuse_ops* halphy_rfa_efuse_ops;
WLAN_BSS const rf_chip_btcoex_ops* halphy_rfa_btcoex_ops;
WLAN_BSS const rf_chip_tpc_ops* halphy_rfa_tpc_ops;
WLAN_BSS const rf_chip_regseq_ops* halphy_rfa_regseq_ops;
WLAN_BSS const rf_chip_calsupport_ops* halphy_rfa_calsupport_ops;
WLAN_BSS const rf_chip_bkp_ops* halphy_rfa_bkp_ops;
WLAN_BSS const rf_chip_rfdet_ops* halphy_rfa_rfdet_ops;
WLAN_BSS const rf_chip_rxdco_ops* halphy_rfa_rxdco_ops;

namespace {
enum : uint32_t {
  EFUSE_READ_ABSENT = 0xdeadc0de,
  BKP_OP1_ABSENT = 2,
  RFA_CHAINS = 2,
};

// The default table, or the 0x4007 or 0x4019 one when that chip is fitted.
template <typename T>
const T* choose(const T& dflt, const T& t4007, const T& t4019) {
  const uint32_t id = halphy_rfa_config_device_GetChipId();
  if (id == RFA_CHIP_4007) return &t4007;
  if (id == RFA_CHIP_4019) return &t4019;
  return &dflt;
}
template <typename T>
const T& group(const T* p, const T& dflt) {
  return p ? *p : dflt;  // before the attach the default family's table
}
}  // namespace

void halphy_rfa_SelectConfigOps(void) {
  halphy_rfa_config.ops = choose(rf_chip_config_ops_default, rf_chip_config_ops_4007, rf_chip_config_ops_4019);
}
void halphy_rfa_SelectFrontEndOps(void) {
  halphy_rfa_fe_ops = choose(rf_chip_fe_ops_default, rf_chip_fe_ops_4007, rf_chip_fe_ops_4019);
}
void halphy_rfa_SelectBtcoexOps(void) {
  // The default table's one-time coexistence set-up runs before the choice.
  halphy_rfa_btcoex_ops = &rf_chip_btcoex_ops_default;
  if (rf_chip_btcoex_ops_default.init_level_d) rf_chip_btcoex_ops_default.init_level_d();
  halphy_rfa_btcoex_ops = choose(rf_chip_btcoex_ops_default, rf_chip_btcoex_ops_4007, rf_chip_btcoex_ops_4019);
}
void halphy_rfa_SelectTpcOps(void) {
  halphy_rfa_tpc_ops = choose(rf_chip_tpc_ops_default, rf_chip_tpc_ops_4007, rf_chip_tpc_ops_4019);
}
void halphy_rfa_SelectRegSeqOps(void) {
  halphy_rfa_regseq_ops = choose(rf_chip_regseq_ops_default, rf_chip_regseq_ops_4007, rf_chip_regseq_ops_4019);
}
void halphy_rfa_SelectCalSupportOps(void) {
  halphy_rfa_calsupport_ops =
      choose(rf_chip_calsupport_ops_default, rf_chip_calsupport_ops_4007, rf_chip_calsupport_ops_4019);
}
void halphy_rfa_SelectBkpOps(void) {
  halphy_rfa_bkp_ops = choose(rf_chip_bkp_ops_default, rf_chip_bkp_ops_4007, rf_chip_bkp_ops_4019);
}
void halphy_rfa_SelectRfdetOps(void) {
  halphy_rfa_rfdet_ops = choose(rf_chip_rfdet_ops_default, rf_chip_rfdet_ops_4007, rf_chip_rfdet_ops_4019);
}
void halphy_rfa_SelectRxdcoOps(void) {
  halphy_rfa_rxdco_ops = choose(rf_chip_rxdco_ops_default, rf_chip_rxdco_ops_4007, rf_chip_rxdco_ops_4019);
}

void halphy_rfa_AttachOps(void) {
  halphy_rfa_config.chan_word[0] = halphy_rfa_config.chan_word[1] = nullptr;
  halphy_rfa_SelectConfigOps();
  halphy_rfa_SelectFrontEndOps();
  // The efuse group has no 0x4019 table: that chip keeps the default one.
  halphy_rfa_efuse_ops = halphy_rfa_config_device_GetChipId() == RFA_CHIP_4007 ? &rf_chip_efuse_ops_4007
                                                                               : &rf_chip_efuse_ops_default;
  halphy_rfa_SelectBtcoexOps();
  halphy_rfa_SelectTpcOps();
  halphy_rfa_SelectRegSeqOps();
  halphy_rfa_SelectCalSupportOps();
  halphy_rfa_SelectBkpOps();
  halphy_rfa_SelectRfdetOps();
  halphy_rfa_SelectRxdcoOps();
}

// ---- config group

void halphy_rfa_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  if (o.pre_channel) o.pre_channel(chan, chain_mask, primary_idx, flag9);
  if (!o.set_channel) return;
  o.set_channel(chan, chain_mask, primary_idx, flag9);
  for (uint32_t c = 0; c < RFA_CHAINS; ++c)
    if (chain_mask >> c & 1) halphy_rfa_config.chan_word[c] = chan;
}
uint32_t halphy_rfa_config_Op4(uint32_t mhz) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.freq_index ? o.freq_index(mhz) : 0;
}
uintptr_t halphy_rfa_config_Op6(const halphy_channel* chan, uint32_t chain_mask, uint32_t on) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.rx_chain_cfg ? o.rx_chain_cfg(chan, chain_mask, on) : reinterpret_cast<uintptr_t>(chan);
}
uint32_t halphy_rfa_config_Op8(uint32_t board_byte) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.board_cfg_wake ? o.board_cfg_wake(board_byte) : board_byte;
}
void halphy_rfa_config_Op9(void) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  if (o.restore_wake) o.restore_wake();
}
uint32_t halphy_rfa_config_Op10(uint32_t chain_mask) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.chains_on_off ? o.chains_on_off(chain_mask, 0) : chain_mask;
}
uint32_t halphy_rfa_config_Op12(uint32_t arg) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.clock_wake ? o.clock_wake(arg) : arg;
}
uintptr_t halphy_rfa_config_Op13(const halphy_channel* chan, uint32_t* band, uint32_t* chan1, uint32_t* chan2) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.ieee_channel ? o.ieee_channel(chan, band, chan1, chan2) : reinterpret_cast<uintptr_t>(chan);
}
void halphy_rfa_config_Op15(void) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  if (o.op15) o.op15();
}
uint32_t halphy_rfa_config_Op14(uint32_t chain_mask, uint32_t chain) {
  const rf_chip_config_ops& o = group(halphy_rfa_config.ops, rf_chip_config_ops_default);
  return o.temp_sensor_code ? o.temp_sensor_code(chain_mask, chain) : 0;
}

// ---- efuse group

uint32_t halphy_rfa_efuse_Read(uint32_t address, uint32_t count, uint32_t* buffer) {
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  // The bytes land packed at the start of the caller's words.
  return o.read ? o.read(address, count, reinterpret_cast<uint8_t*>(buffer)) : (uint32_t)EFUSE_READ_ABSENT;
}
uint32_t halphy_rfa_efuse_GetChipVariant(uint32_t) {
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  return o.chip_variant ? o.chip_variant() : 0;
}
uint32_t halphy_rfa_efuse_GetCfgByte(uint32_t, uint32_t) {
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  return o.cfg_byte ? o.cfg_byte() : 0;
}
uint32_t halphy_rfa_efuse_ReadByte(uint32_t address) {
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  return o.read_byte ? o.read_byte(address) : 0;
}
uint32_t halphy_rfa_efuse_FindOtpCalSlot(uint32_t a, uint32_t b) {
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  return o.find_otp_cal_slot ? o.find_otp_cal_slot(a, b) : 0;
}
void halphy_rfa_efuse_WriteBytes(uint32_t address, uint32_t count, const uint8_t* bytes) {
  if (!bytes || !count) return;
  const rf_chip_efuse_ops& o = group(halphy_rfa_efuse_ops, rf_chip_efuse_ops_default);
  if (!o.write_byte) return;
  for (uint32_t i = 0; i < count; ++i) o.write_byte(address + i, bytes[i]);
}

// ---- the other groups

uint32_t halphy_rfa_regseq_Op0(uint32_t id) {
  const rf_chip_regseq_ops& o = group(halphy_rfa_regseq_ops, rf_chip_regseq_ops_default);
  return o.run ? o.run(id) : id;
}
uint32_t halphy_rfa_SetCalLoopback(uint32_t on) {
  const rf_chip_calsupport_ops& o = group(halphy_rfa_calsupport_ops, rf_chip_calsupport_ops_default);
  return o.cal_loopback ? o.cal_loopback(on) : on;
}
uint32_t halphy_rfa_bkp_Op1(uint32_t a, uint32_t b) {
  const rf_chip_bkp_ops& o = group(halphy_rfa_bkp_ops, rf_chip_bkp_ops_default);
  return o.op1 ? o.op1(a, b) : (uint32_t)BKP_OP1_ABSENT;
}
void halphy_rfa_rfdet_Op(uint32_t slot, uint32_t branch, uint32_t chain) {
  const rf_chip_rfdet_ops& o = group(halphy_rfa_rfdet_ops, rf_chip_rfdet_ops_default);
  switch (slot) {
    case 0:
      if (o.enable_branch) o.enable_branch(branch, chain);
      break;
    case 1:
      if (o.disable_branch) o.disable_branch(branch, chain);
      break;
    case 2:
      if (o.start_measure) o.start_measure(chain);
      break;
    case 4:
      if (o.read_code) (void)o.read_code(branch, chain);
      break;
    default:
      break;
  }
}
bool halphy_rfa_rfdet_Op3(uint32_t* done, uint32_t* comparator, uint32_t* code, uint32_t branch, uint32_t chain) {
  const rf_chip_rfdet_ops& o = group(halphy_rfa_rfdet_ops, rf_chip_rfdet_ops_default);
  if (!o.read_status) return false;
  o.read_status(done, comparator, code, branch, chain);
  return true;
}
uint32_t halphy_rfa_rfdet_Op5(uint32_t branch, uint32_t value, uint32_t apply, uint32_t chain) {
  const rf_chip_rfdet_ops& o = group(halphy_rfa_rfdet_ops, rf_chip_rfdet_ops_default);
  if (!o.set_offset) return branch;
  o.set_offset(branch, value, apply, chain);
  return 0;
}
uint32_t halphy_rfa_rfdet_Op6(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5) {
  const rf_chip_rfdet_ops& o = group(halphy_rfa_rfdet_ops, rf_chip_rfdet_ops_default);
  if (!o.get_cfg_a) return selector;
  o.get_cfg_a(selector, f1, f2, f3, f4, f5);
  return 0;
}
uint32_t halphy_rfa_rfdet_Op7(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5) {
  const rf_chip_rfdet_ops& o = group(halphy_rfa_rfdet_ops, rf_chip_rfdet_ops_default);
  if (!o.get_cfg_b) return selector;
  o.get_cfg_b(selector, f1, f2, f3, f4, f5);
  return 0;
}
uint32_t halphy_rfa_rxdco_Op0(uint32_t a, uint32_t b) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  if (!o.set_cal_path) return a;
  o.set_cal_path(0);
  return 0;
}
uint32_t halphy_rfa_rxdco_Op6(const void* rec, uint32_t b) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  return o.write_dco_table ? o.write_dco_table(static_cast<const uint8_t*>(rec)) : 0;
}
uintptr_t halphy_rfa_rxdco_Op7(const void* rec, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  return o.write_dco_table_short ? o.write_dco_table_short(static_cast<const uint8_t*>(rec))
                                 : reinterpret_cast<uintptr_t>(rec);
}
uintptr_t halphy_rfa_rxdco_Op8(const void* rec, uint32_t b) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  return o.set_dco_fields ? o.set_dco_fields(static_cast<const uint8_t*>(rec), b) : reinterpret_cast<uintptr_t>(rec);
}
uint32_t halphy_rfa_rxdco_Op10(uint32_t chain_mask, uint32_t mode) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  return o.set_dac_override ? o.set_dac_override(chain_mask, mode) : chain_mask;
}
uint32_t halphy_rfa_rxdco_Op11(uint32_t flag) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  if (!o.set_ctrl_bit25) return flag;
  o.set_ctrl_bit25(flag);
  return 0;
}
uint32_t halphy_rfa_rxdco_Op12(uint32_t table_flag, uint32_t chain_mask) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  if (!o.init) return table_flag;
  o.init(table_flag, chain_mask);
  return 0;
}
uintptr_t halphy_rfa_rxdco_Op13(const void* req, void* out) {
  const rf_chip_rxdco_ops& o = group(halphy_rfa_rxdco_ops, rf_chip_rxdco_ops_default);
  return o.read_dco_table ? o.read_dco_table(static_cast<const uint8_t*>(req), static_cast<uint8_t*>(out))
                          : reinterpret_cast<uintptr_t>(req);
}
