// Interim definitions of the RF companion chip's calibration-side tables,
// until they land: each does the least its callers rely on (interim.h).
#include "rfa/interim.h"

#include <string.h>

#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

// Stands in for the chip's DC-offset correction tables: the table write
// (slot 6) keeps the last record of each chain and succeeds; the read-back
// (slot 13) gives both chains' kept ranges and tables.
WLAN_BSS interim_rfa_rxdco_state interim_rfa_rxdco;
namespace {
constexpr uint32_t kLutHead = 12, kLutTables = INTERIM_RFA_RXDCO_LUT_BYTES - kLutHead;
uint32_t rxdco_write_tables(const void* rec, uint32_t) {
  const uint8_t* r = static_cast<const uint8_t*>(rec);
  const uint32_t chain = r[2] & 1;
  memcpy(interim_rfa_rxdco.lut[chain], r, INTERIM_RFA_RXDCO_LUT_BYTES);
  ++interim_rfa_rxdco.writes[chain];
  return 1;
}
uintptr_t rxdco_read_back(const void* req, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  for (uint32_t c = 0; c < 2; ++c) {
    uint8_t* d = o + 8 + c * (16 + kLutTables);
    const uint8_t* r = interim_rfa_rxdco.lut[c];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t v = r[8 + k];
      memcpy(d + 4 * k, &v, 4);
    }
    memcpy(d + 16, r + kLutHead, kLutTables);
  }
  ++interim_rfa_rxdco.read_backs;
  return reinterpret_cast<uintptr_t>(req);
}
constexpr rf_chip_rxdco_ops rxdco_table() {
  rf_chip_rxdco_ops t{};
  t.write_tables = rxdco_write_tables;
  t.read_back = rxdco_read_back;
  return t;
}
}  // namespace

// Stand in for the calibration-side tables: every slot empty but the
// DC-offset table write and read-back.
const rf_chip_btcoex_ops rf_chip_btcoex_ops_default{}, rf_chip_btcoex_ops_4007{}, rf_chip_btcoex_ops_4019{};
const rf_chip_tpc_ops rf_chip_tpc_ops_default{}, rf_chip_tpc_ops_4007{}, rf_chip_tpc_ops_4019{};
const rf_chip_regseq_ops rf_chip_regseq_ops_default{}, rf_chip_regseq_ops_4007{}, rf_chip_regseq_ops_4019{};
const rf_chip_calsupport_ops rf_chip_calsupport_ops_default{}, rf_chip_calsupport_ops_4007{},
    rf_chip_calsupport_ops_4019{};
const rf_chip_rfdet_ops rf_chip_rfdet_ops_default{}, rf_chip_rfdet_ops_4007{}, rf_chip_rfdet_ops_4019{};
const rf_chip_rxdco_ops rf_chip_rxdco_ops_default = rxdco_table(), rf_chip_rxdco_ops_4007 = rxdco_table(),
                        rf_chip_rxdco_ops_4019 = rxdco_table();
