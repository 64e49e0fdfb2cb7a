// Interim definitions of the lower-MAC transmit data path, until it lands.
#include "wal/datapath/tx/interim.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_BSS interim_wal_tx_counts interim_wal_tx_calls;

namespace {
constexpr uint32_t kStatsCollectorBytes = 112;
}

// Stands in for the SoC transmit state: an empty record.
void* wal_tx_soc_init(uint16_t tx_desc_count) {
  ++interim_wal_tx_calls.soc_inits;
  interim_wal_tx_calls.last_desc_count = tx_desc_count;
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t));
}
// Stands in for the flow-control message handler: counted.
void wal_tx_flow_ctrl_send_flow_ctrl_msg(void*, void*, uint16_t) { ++interim_wal_tx_calls.flow_ctrl_msgs; }
// Stands in for the transmit flush module: an empty context.
void* wal_tx_flush_module_init(uint32_t, uint32_t, uint32_t) {
  ++interim_wal_tx_calls.flush_inits;
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t));
}
// Stands in for the beamforming report pool: no buffers yet.
void wal_bf_report_pool_init(uint32_t) {}
// Stands in for the beamforming power-state handler: no timers to stop yet.
void wal_bf_pdev_power_state_handler(void*, wal_pdev_event*, void*) {}
// Stands in for block-ack initialisation: counted.
void wal_ba_module_init(uint32_t, uint8_t) { ++interim_wal_tx_calls.ba_inits; }
// Stands in for the statistics collector: its record only.
void* wal_stats_collector_attach(void*, uint32_t) {
  ++interim_wal_tx_calls.collectors;
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, kStatsCollectorBytes);
}
void wal_stats_collector_power_state_handler(void*, wal_pdev_event*, void*) {}
