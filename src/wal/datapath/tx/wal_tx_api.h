// The lower-MAC transmit data path as the SoC and pdev attaches reach it:
// the SoC transmit state, transmit flow control, the flush module, block-ack,
// the beamforming report buffers and power-state handler, and the per-MAC
// statistics collector.
#pragma once
#include <stdint.h>

struct wal_pdev_event;

enum : uint32_t {
  WAL_TX_FLOW_CTRL_MSG = 2,
  WAL_TX_FLOW_CTRL_BYTES = 40,
  WAL_TX_FLOW_CTRL_REC_BYTES = 20,
};

// SoC transmit initialisation with the transmit descriptor count; the state.
void* wal_tx_soc_init(uint16_t tx_desc_count);
// Handler of thread message 2 (variable length): a flow-control message.
void wal_tx_flow_ctrl_send_flow_ctrl_msg(void* arg, void* buf, uint16_t len);
// The transmit flush module for the given counts; its context.
void* wal_tx_flush_module_init(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids);
// The beamforming report pool (`max_peers` buffers).
void wal_bf_report_pool_init(uint32_t max_peers);
// The beamforming module's power-state handler (pdev events 0x200 and 0x400).
void wal_bf_pdev_power_state_handler(void* pdev, wal_pdev_event* ev, void* arg);
// Block-ack module initialisation.
void wal_ba_module_init(uint32_t max_peers, uint8_t ba_cfg);
// The per-MAC statistics collector: its record (with the AST's total entry
// count) and timer, and its power-state handler.
void* wal_stats_collector_attach(void* pdev, uint32_t ast_entries);
void wal_stats_collector_power_state_handler(void* pdev, wal_pdev_event* ev, void* arg);
