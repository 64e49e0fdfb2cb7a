// Fuzz target of the regulatory database offload's commands: byte 0 bit 7
// picks the initial-country command 0x3a004 (any pdev id, code type and
// value), else the current-country command 0x3a001 (any pdev id and
// country word); the rest is the command's payload, through the WMI
// checker and the handler, which looks the country up in the regulatory
// tables and sends the rules event. With byte 0 bit 6 the command runs on
// downloaded tables instead of the built-in ones: byte 1 is their country
// count, byte 2 their domain-pair count, byte 3 the length of the bytes
// that follow and fill all six tables over and over (each table as large
// as its byte-wide indices can reach); the command's payload comes after
// them. No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "halphy/halphy_regdb.h"
#include "wlan/conn/wlan_regdb_offload.h"
#include "wmi/wmi_host_regdb.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  wlan_regdb_offload_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  if (!halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY]) halphy_regdb_GetBuiltinTables(&halphy_regdb_tables);
  fuzz_fatal_check("boot");
  return 0;
}

namespace {

constexpr uint8_t kInitCmd = 0x80, kOwnTables = 0x40;
constexpr size_t kTablesHdr = 4;
constexpr uint32_t kByteRows = 256;  // rows an index byte reaches

// The six tables of a download, filled from `fill` over and over.
struct Download {
  std::vector<uint8_t> t[6];
  void make(uint32_t countries, uint32_t pairs, const uint8_t* fill, size_t n) {
    const size_t sizes[6] = {countries * HALPHY_REGDB_COUNTRY_ROW_BYTES, pairs * HALPHY_REGDB_PAIR_ROW_BYTES,
                             kByteRows * HALPHY_REGDB_RULE_ROW_BYTES, kByteRows * HALPHY_REGDB_DOMAIN_ROW_BYTES,
                             kByteRows * HALPHY_REGDB_RULE_ROW_BYTES, kByteRows * HALPHY_REGDB_DOMAIN_ROW_BYTES};
    size_t k = 0;
    for (uint32_t i = 0; i < 6; ++i) {
      t[i].assign(sizes[i] ? sizes[i] : 1, 0);
      if (n)
        for (size_t j = 0; j < sizes[i]; ++j) t[i][j] = (uint8_t)(fill[k++ % n] ^ (uint8_t)j);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t id = (data[0] & kInitCmd) ? wmi_host::WMI_SET_INIT_COUNTRY_CMDID : wmi_host::WMI_SET_CURRENT_COUNTRY_CMDID;
  if (!(data[0] & kOwnTables)) {
    fuzz_wmi::dispatch(id, data + 1, size - 1);
    fuzz_fatal_check("regdb command");
    return 0;
  }
  if (size < kTablesHdr) return 0;
  size_t fill_len = data[3];
  if (fill_len > size - kTablesHdr) fill_len = size - kTablesHdr;
  static Download dl;
  dl.make(data[1], data[2], data + kTablesHdr, fill_len);
  const halphy_regdb_tables_t saved = halphy_regdb_tables;
  for (uint32_t i = 0; i < 6; ++i) halphy_regdb_tables.table[i] = dl.t[i].data();
  halphy_regdb_tables.country_count = data[1];
  halphy_regdb_tables.pair_count = data[2];
  fuzz_wmi::dispatch(id, data + kTablesHdr + fill_len, size - kTablesHdr - fill_len);
  halphy_regdb_tables = saved;
  fuzz_fatal_check("regdb command on downloaded tables");
  return 0;
}
