// Transmit flow control: one host transmit flow per vdev, mapped to a
// descriptor pool of the host while the vdev runs. Thread message 2 starts
// the flow when the vdev starts (pool-map message 0x18 to the host, the vdev
// gets a bin set of the descriptor manager) and stops it when the vdev
// stops (pool-unmap message 0x19, the bin set goes back). The message
// buffers and their sending belong to HTT, which installs four hooks here.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/datapath/tx/wal_tx_api.h"

struct wal_vdev;
struct wal_tx_flow_ctrl;

enum : uint32_t {
  WAL_TX_FLOW_TYPE = 0,
  WAL_TX_FLOW_POOL_SIZE = 1200,
  WAL_TX_FLOW_START = 0,
  WAL_TX_FLOW_STOP = 1,
  WAL_TX_FLOW_MSG_BYTES = 8,           // thread message 2: flow id, action
  WAL_TX_FLOW_RETRY_US = 10000,        // a map or unmap without buffer is tried again after 10 ms
  // The records the firmware fills (the hooks clear the buffer): map
  // record words 0-3 of 5, unmap record words 0-2.
  WAL_TX_FLOW_MAP_REC_WORDS = 4,
  WAL_TX_FLOW_UNMAP_REC_WORDS = 3,
};

// The host message owed for a flow.
enum : uint8_t { WAL_TX_FLOW_OWE_NONE = 0, WAL_TX_FLOW_OWE_MAP = 1, WAL_TX_FLOW_OWE_UNMAP = 2 };

// A vdev's flow record.
struct wal_tx_flow {
  wal_tx_flow_ctrl* flow_ctrl;
  wal_vdev* vdev;
  uint32_t flow_type;
  uint32_t flow_id;
  uint16_t pool_id;
  uint16_t pool_size;
  // The host message still owed for lack of an HTT buffer, and whether the
  // host holds the pool as mapped.
  uint8_t owed;
  uint8_t host_mapped;
};

struct wal_tx_flow_buf_req_hook {
  wal_tx_flow_buf_req_fn fn;
  void* arg;
};
struct wal_tx_flow_ind_hook {
  wal_tx_flow_ind_fn fn;
  void* arg;
};

// The flow-control context (one per firmware).
struct wal_tx_flow_ctrl {
  pool_ctxt* pool;                     // one flow record per possible vdev
  wal_tx_flow_buf_req_hook map_buf_req;
  wal_tx_flow_ind_hook map_ind;
  wal_tx_flow_buf_req_hook unmap_buf_req;
  wal_tx_flow_ind_hook unmap_ind;
  uint8_t* msg_buf;                    // records of the message being built
  cmnos_timer retry_timer;             // tries the owed messages again
  uint8_t retry_armed;
};

void wal_tx_flow_ctrl_start_flow(wal_tx_flow* flow);
void wal_tx_flow_ctrl_stop_flow(wal_tx_flow* flow);
