// Fuzz target of the PAPRD restores from region 7: any contents of the
// DPD and memory-DPD records the host gives back (valid bytes, control
// words, results, tables, coefficient blocks, control data) through the
// DPD table restore, the restore of a valid channel, the memory-DPD
// restore with its control data and the small-signal gain fallback, on
// either calibration table slot, any chain mask, bandwidth code and log
// flags.
// Input:
//   bytes 0-7    {u8 flags (bit 0 slot 1, bit 1 memoryless tables restored,
//                bits 2-3 bandwidth code, bit 4 DPD off for the band), u8
//                chain mask, u8 log flags, u8 memoryless-restored bits,
//                u8 channel (one of six, every one in an rfsub group), u8
//                unused, u8 tap spacing, u8 unused}
//   bytes 8-     the record bytes, laid into chain 0's and chain 1's DPD
//                record and then their memory-DPD record of every rfsub
// The firmware's register writes must stay inside the PAPRD blocks of the
// two chains and its database writes inside the record (ASan).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_os_boot.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "tests/support/plat_ops_double.h"

namespace {
namespace hc = host::caldb;
constexpr size_t kHeader = 8;
constexpr uint32_t kPhy = 0x300000;
std::vector<uint8_t> g_db;
halphy_phy_handle g_handle;
halphy_caldb_phy_info g_info;

const halphy_caldb_ops kOps = {
    [](const halphy_phy_handle*, halphy_caldb_phy_info* out) { *out = g_info; },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; },
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = 25; },
    [] { return static_cast<const uint8_t*>(nullptr); },
    [] { return (uint32_t)0x4001; },
    [](uint32_t id) { return id == 0 ? &g_handle : nullptr; },
};

const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.phy_info = [](const halphy_phy_handle*, halphy_cal_phy_info* out) {
    *out = halphy_cal_phy_info{};
    out->mhz = out->band_center_freq1 = g_info.freq1;
    out->phy_mode = g_info.phy_mode;
    out->fcs_table = (uint8_t)g_info.fcs_table;
  };
  o.handle = [](uint32_t id) { return id == 0 ? &g_handle : nullptr; };
  o.chain_masks = [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; };
  return o;
}();

// The PAPRD register ranges of a chain block: configuration and control
// (0x2504-0x253B), gains and memory-DPD registers (0x2760-0x27FF), the
// eight tables (0x2810-0x300F), the coefficient blocks (0x4280-0x43BF).
bool paprd_reg(uint32_t off) {
  for (uint32_t base : {0u, 0x6F00u}) {
    if (off < base) continue;
    const uint32_t o = off - base;
    if ((o >= 0x2504 && o < 0x253C) || (o >= 0x2760 && o < 0x2800) || (o >= 0x2810 && o < 0x3010) ||
        (o >= 0x4280 && o < 0x43C0))
      return true;
  }
  return false;
}
constexpr uint16_t kChannels[6] = {2412, 2437, 2484, 5180, 5500, 5825};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_os::boot_once("fuzz_paprd_restore");
  g_db.assign(hc::kFileBytes, 0);
  test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
    if (r != 7) return nullptr;
    *size = (uint32_t)g_db.size();
    return g_db.data();
  };
  halphy_caldb_register_ops(&kOps);
  g_handle.phy_regs = kPhy;
  halphy_cal_register_ops(&kCalOps);
  halphy_paprd_Attach();
  halphy_paprd_device_BindOps();
  sim::hw::set_access_log(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  std::memset(g_db.data(), 0, g_db.size());
  const uint8_t flags = data[0];
  const uint32_t fcs = flags & 1;
  halphy_phy_state[0].fcs_table = (uint8_t)fcs;
  g_info = {};
  g_info.fcs_table = fcs;
  g_info.phy_mode = 11;
  g_info.freq1 = kChannels[data[4] % 6];
  halphy_phy_state[0].cur_chan.band_center_freq1 = g_info.freq1;
  halphy_paprd_state* s = halphy_paprd_GetStateById(0);
  halphy_paprd_params* p = halphy_paprd_GetParamsById(0);
  s->chainMask = data[1] & 3;
  s->paprdType = 13;
  s->memlessRestored = flags >> 1 & 1;
  s->memlessRestoredBits[0] = data[3] & 15;
  s->memlessRestoredBits[1] = data[3] >> 4;
  p->logFlags = data[2];
  for (uint32_t k = 0; k < 3; ++k) p->memTapSpacing2g[k] = p->memTapSpacing5g[k] = (int8_t)data[6];
  p->dpdEnable2g = p->dpdEnable5g = flags >> 4 & 1 ? 0 : 1;
  // The host's records: the input laid over both chains' DPD and memory-DPD records.
  const uint8_t* in = data + kHeader;
  const size_t n = size - kHeader;
  hc::region r{g_db.data()};
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t sub = 0; sub < hc::kRfsubs; ++sub) {
      uint8_t* d = r.record(hc::kDpd, c, sub);
      uint8_t* m = r.record(hc::kMemDpd, c, sub);
      std::memcpy(d, in, n < hc::kDpd.record_bytes ? n : hc::kDpd.record_bytes);
      if (n > hc::kDpd.record_bytes) {
        const size_t rest = n - hc::kDpd.record_bytes;
        std::memcpy(m, in + hc::kDpd.record_bytes, rest < hc::kMemDpd.record_bytes ? rest : hc::kMemDpd.record_bytes);
      }
    }
  halphy_caldb_ResetState();
  halphy_caldb = halphy_caldb_GetMemory();
  halphy_caldb_SelectEntries(&g_handle, 13);
  halphy_caldb_SelectEntries(&g_handle, 14);
  sim::hw::reset();
  sim::hw::poke(sim::hw::win(kPhy + 0x46300), (flags >> 2) & 3);   // bandwidth code
  sim::hw::clear_log();

  (void)halphy_paprd_device_RestorePaprdTables(&g_handle, data[1] & 3);
  halphyPaprdRestoreEnable(&g_handle);
  halphyPaprdMemdpdRestore(&g_handle);
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t t = 0; t < 9; ++t) halphyPaprdRestoreSmallSignalGain(&g_handle, c, t);

  for (const sim::hw::Write& w : sim::hw::writes()) {
    const uint64_t off = w.addr - sim::hw::win(kPhy);
    if (w.addr < sim::hw::win(kPhy) || !paprd_reg((uint32_t)off)) __builtin_trap();
  }
  halphy_caldb = nullptr;
  return 0;
}
