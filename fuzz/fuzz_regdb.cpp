// Fuzz target of the regulatory database offload's commands: byte 0 bit 7
// picks the initial-country command 0x3a004 (any pdev id, code type and
// value), else the current-country command 0x3a001 (any pdev id and
// country word); the rest is the command's payload, through the WMI
// checker and the handler, which looks the country up in the regulatory
// tables and sends the rules event. No input may end in an assert or a
// sanitizer finding.
#include <cstddef>
#include <cstdint>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_wmi::dispatch((data[0] & 0x80) ? wmi_host::WMI_SET_INIT_COUNTRY_CMDID : wmi_host::WMI_SET_CURRENT_COUNTRY_CMDID,
                     data + 1, size - 1);
  fuzz_fatal_check("regdb command");
  return 0;
}
