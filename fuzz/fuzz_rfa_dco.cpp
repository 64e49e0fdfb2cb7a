// Fuzz target of the RF chip's RX DC-offset operations over any chip, board
// flags and driver mode: DC-offset table records (full and short loads),
// field records, read-back requests and the calibration requests of the
// control slots (calibration mode, chain bit, DAC codes, front end, gain
// maps, loopback attenuators, loopback path) with arbitrary bytes, against
// the RF chip model.
// Input: byte 0 picks the chip (0x4001, 0x4002, 0x4007, 0x4019), bytes 1-2
//   the revision, byte 3 bit 0 the cold-boot calibration driver mode, byte 4
//   the board flag byte (board byte 519); then steps of one operation byte,
//   a length byte and that many payload bytes (zero-padded to the record).
// Every record, request and output lives in a heap block of exactly its
// size, so the sanitizer sees a read past one. Every input starts from the
// firmware's pristine data and a fresh model.
// Checked: every firmware write lands in the DC-offset tables and gain maps
// (0x2A4000-0x2A5FFF), the chain words that hold the DAC codes and
// overrides (0x2A0000-0x2A1FFF, 0x2A8000-0x2A9FFF) or the top block's path,
// attenuator and front-end words (0x294000-0x2940FF).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_os_boot.h"
#include "hw/sim_hw.h"
#include "hw/sim_rf.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"

namespace {
const test_boot::pristine_sections g_pristine;
constexpr uint32_t kChips[4] = {0x4001, 0x4002, 0x4007, 0x4019};
constexpr uint32_t kBoardBytes = 600;
uint8_t g_board[kBoardBytes];
uint8_t g_driver_mode;
const uint8_t* board() { return g_board; }
rfa_up_ops make_up() {
  rfa_up_ops o{};
  o.board_data = board;
  o.board_bytes = kBoardBytes;
  return o;
}
const rfa_up_ops kUp = make_up();

// A heap block of exactly n bytes filled from the payload (zeros beyond it).
std::unique_ptr<uint8_t[]> block(const uint8_t* p, size_t len, size_t n) {
  std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
  memset(b.get(), 0, n);
  memcpy(b.get(), p, len < n ? len : n);
  return b;
}
uint32_t u32(const uint8_t* p, size_t len, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < len; ++i) v |= (uint32_t)p[at + i] << (8 * i);
  return v;
}
bool allowed_write(uint64_t off) {
  return (off >= 0x2A4000 && off < 0x2A6000) || (off >= 0x2A0000 && off < 0x2A2000) ||
         (off >= 0x2A8000 && off < 0x2AA000) || (off >= 0x294000 && off < 0x294100);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  fuzz_os::boot_once("fuzz_rfa_dco");
  g_pristine.restore();
  sim::hw::reset();
  whal_reg_nowait = 1;
  memset(g_board, 0, sizeof g_board);
  g_board[519] = data[4];
  g_driver_mode = data[3] & 1 ? 5 : 0;
  test_plat::registered().driver_mode = [] { return g_driver_mode; };
  halphy_rfa_up_register(&kUp);
  const uint32_t chip = kChips[data[0] & 3];
  sim::hw::rf::set_identity(chip, (uint32_t)data[1] | (uint32_t)data[2] << 8);
  sim::hw::set_access_log(true);
  const rf_chip_rxdco_ops& o = chip == 0x4007   ? rf_chip_rxdco_ops_4007
                               : chip == 0x4019 ? rf_chip_rxdco_ops_4019
                                                : rf_chip_rxdco_ops_default;
  size_t at = 5;
  while (size - at >= 2) {
    const uint8_t op = data[at];
    size_t len = data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    const uint8_t* p = data + at;
    at += len;
    const uint32_t a = u32(p, len, 0), b = u32(p, len, 4);
    switch (op % 12) {
      case 0: {  // full load
        auto r = block(p, len, RFA_DCO_REC_BYTES);
        (void)o.write_dco_table(r.get());
        break;
      }
      case 1: {  // short load
        auto r = block(p, len, RFA_DCO_REC_BYTES);
        (void)o.write_dco_table_short(r.get());
        break;
      }
      case 2: {  // field record
        auto r = block(p, len, RFA_DCO_FIELD_BYTES);
        (void)o.set_dco_fields(r.get(), b);
        break;
      }
      case 3: {  // read-back
        auto q = block(p, len, RFA_DCO_RB_REQ_BYTES);
        std::unique_ptr<uint8_t[]> out(new uint8_t[RFA_DCO_RB_BYTES]);
        memset(out.get(), 0, RFA_DCO_RB_BYTES);
        if (o.read_dco_table) (void)o.read_dco_table(q.get(), out.get());
        break;
      }
      case 4: o.set_cal_mode(a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF); break;
      case 5: (void)o.set_chain_bit12(a & 0xFF, b); break;
      case 6: {  // DAC codes
        auto q = block(p, len, RFA_DCO_DAC_REQ_BYTES);
        o.override_dac_codes(q.get(), (uint16_t)a, (uint16_t)(a >> 16), (uint16_t)b, (uint16_t)(b >> 16));
        break;
      }
      case 7: o.setup_front_end(a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF); break;
      case 8: {  // gain maps: each map its own block (16 words C and D, 6 of B), or none
        auto c = block(p, len > 8 ? len - 8 : 0, 16);
        auto d = block(p, len > 24 ? len - 24 : 0, 16);
        auto m = block(p, len > 40 ? len - 40 : 0, 6);
        rfa_rxdco_gain_req q{};
        q.kind = (uint8_t)a;
        q.table_sel = (uint8_t)(a >> 8);
        q.map_c = a >> 16 & 1 ? c.get() : nullptr;
        q.map_d = a >> 17 & 1 ? d.get() : nullptr;
        q.map_b = a >> 18 & 1 ? m.get() : nullptr;
        (void)o.write_gain_maps(&q);
        break;
      }
      case 9: {  // loopback attenuators: the 8-byte request
        auto q = block(p, len, 8);
        if (o.set_loopback_atten) (void)o.set_loopback_atten(q.get());
        break;
      }
      case 10: o.set_cal_path_loopback(a, b); break;
      case 11: sim::hw::rf::set_busy(a & 1); break;
    }
  }
  sim::hw::rf::set_busy(false);
  test_plat::registered().driver_mode = nullptr;
  halphy_rfa_up_register(nullptr);
  for (const sim::hw::Write& w : sim::hw::writes()) {
    const uint64_t off = w.addr - sim::hw::kWindowBase;
    if (!allowed_write(off)) {
      fprintf(stderr, "write at 0x%llx\n", (unsigned long long)off);
      fuzz_os::fail("fuzz_rfa_dco", "a write outside the DC-offset, DAC and attenuator registers");
    }
  }
  if (!sim::hw::window_faults().empty()) fuzz_os::fail("fuzz_rfa_dco", "a window fault");
  return 0;
}
