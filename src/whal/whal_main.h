// The MAC hardware handle and the entry points that bring the MAC hardware
// abstraction up: the per-MAC handles, the hardware version and MAC count,
// the version predicates, the MSDU bank configuration and the debug buffers
// the attach makes.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"
#include "whal/whal_regs.h"

enum : uint32_t {
  WHAL_MAX_MACS = 2,
  WHAL_HW_VERSION_TABLE_ROWS = 15,
  WHAL_FLAG_DESC_COPY = 0x1,   // commands and descriptor sections copied word by word
  WHAL_FLAG_CACHE_CLEAN = 0x2, // the data cache cleaned over each copy
  WHAL_ATTACH_BAD_BOARD = 0xffffffff,
  WHAL_TBUS_ROWS = 14,
  WHAL_DEBUG_DUMP_BUFFERS = 9,
};

// The per-MAC handle: the first argument of every per-MAC operation.
struct whal_mac_ctx {
  uint8_t mac_id;
  uint32_t mac_regs;   // window offset of the MAC block (the block offset until whal_init)
  uint32_t phy_regs;   // window offset of the paired PHY block
  halphy_phy_handle* phy;
  uint8_t flags;       // WHAL_FLAG_*, bits 2-7 kept
  uint32_t rx_trace_status;
  uint32_t rx_disabled;
  int8_t pn_step_exp;  // one MPDU advances a transmit PN by 2^pn_step_exp (signed 7-bit)
};
extern whal_mac_ctx g_whal_mac_ctx[WHAL_MAX_MACS];

extern uint32_t whal_hw_version;
// Registers the MAC's services to the PHY layer (before halphy_attach).
void whal_halphy_ops_register(void);
extern uint32_t whal_num_macs;

struct whal_hw_version_row {
  uint32_t major;
  uint32_t minor;
  uint32_t macs;
};
extern const whal_hw_version_row whal_hw_version_table[WHAL_HW_VERSION_TABLE_ROWS];

// An MSDU bank configuration, copied whole into the MAC's shadow.
struct whal_msdu_bank_cfg {
  uint8_t kind;         // 4, 12, 16 or 24
  uint64_t phys_addr;
  uint16_t field_a;
  uint16_t field_b;
  uint32_t tail;
};
struct whal_msdu_bank_shadow {
  whal_msdu_bank_cfg cfg;
  uint32_t valid;
};
extern whal_msdu_bank_shadow g_whal_msdu_bank_shadow[WHAL_MAX_MACS];

// The test-bus capture table and the debug dump buffers (MAC debug module).
struct whal_tbus_row {
  uint32_t count;
  const uint32_t* selects;
  void* buf[WHAL_MAX_MACS];
};
extern whal_tbus_row whal_debug_tbus_table[WHAL_TBUS_ROWS];
extern void* whal_debug_dump_buffers[WHAL_DEBUG_DUMP_BUFFERS];
// Bytes of each dump buffer (the first one per MAC).
constexpr uint32_t whal_debug_dump_buffer_bytes[WHAL_DEBUG_DUMP_BUFFERS] = {6400, 8192, 4096, 3584, 6656,
                                                                            1536, 6656, 16384, 256};

// Brings the MAC hardware abstraction up (once, before any other operation):
// the PHY layer, the version and MAC count, every module's state, then
// whal_init. Returns the answer of the final transient-state request, or
// WHAL_ATTACH_BAD_BOARD when whal_init refused the board data (the caller
// stops the device initialisation).
uint32_t whalAttach(const void* board_data, uint8_t mac_addr_out[6]);
// 1 on success, 0 when a board-data check fails.
uint32_t whal_init(const void* board_data, uint8_t mac_addr_out[6]);
void whal_detect_hw_version(void);
// Programs MAC `mac`'s MSDU bank and shadows it (also while access is
// refused). A kind other than 4, 12, 16 or 24 asserts.
void whal_config_msdu_bank(whal_mac_ctx* mac, const whal_msdu_bank_cfg* cfg);

bool whal_hw_version_in_list(void);
bool whal_hw_version_in_list_b(void);
bool whal_hw_feature_enabled(void);
