// The PHY layer's crash-dump register tables and buffers: named blocks of
// PHY, RF-control, DAC and RF companion-chip registers that the crash
// callbacks copy into RAM buffers, pre-filled so that unwritten parts show.
#pragma once
#include <stdint.h>

// One block: the words at base + first .. base + end - 4 in steps of 4.
// The name is not always terminated.
struct halphy_debug_reg_block {
  char name[20];
  uint32_t base;
  uint32_t first;
  uint32_t end;
};

enum : uint32_t {
  HALPHY_DEBUG_PHY_BLOCKS = 18,
  HALPHY_DEBUG_RFACTRL_BLOCKS = 3,
  HALPHY_DEBUG_DAC_BLOCKS = 2,
  HALPHY_DEBUG_RFA_DEFAULT_ENTRIES = 40,  // 38 blocks and two empty entries
  HALPHY_DEBUG_RFA_4007_ENTRIES = 28,     // 26 blocks and two empty entries

  HALPHY_DEBUG_PHY_BUF_BYTES = 50396,
  HALPHY_DEBUG_RSVD_BUF_BYTES = 31140,
  HALPHY_DEBUG_RFACTRL_BUF_BYTES = 868,
  HALPHY_DEBUG_DAC_BUF_BYTES = 224,
  HALPHY_DEBUG_RFA_BUF_BYTES_4007 = 5720,
  HALPHY_DEBUG_RFA_BUF_BYTES = 8976,

  HALPHY_DEBUG_PHY_FILL = 0x5a,
  HALPHY_DEBUG_RSVD_FILL = 0x5b,
  HALPHY_DEBUG_RFACTRL_FILL = 0xfa,
  HALPHY_DEBUG_DAC_FILL = 0xda,
  HALPHY_DEBUG_RFA_FILL = 0xfa,

  // First word of a buffer instead of a dump.
  HALPHY_DEBUG_MARK_PHY_HELD = 0xf0005a00,
  HALPHY_DEBUG_MARK_NOT_ACCESSIBLE = 0xf005ba11,
  HALPHY_DEBUG_MARK_CORE_IN_RESET = 0xdeadd00d,
  HALPHY_DEBUG_MARK_CORE_ASLEEP = 0xdeadfa11,
};

extern const halphy_debug_reg_block halphy_debug_phy_blocks[HALPHY_DEBUG_PHY_BLOCKS];
extern const halphy_debug_reg_block halphy_debug_rfactrl_blocks[HALPHY_DEBUG_RFACTRL_BLOCKS];
extern const halphy_debug_reg_block halphy_debug_dac_blocks[HALPHY_DEBUG_DAC_BLOCKS];
extern const halphy_debug_reg_block halphy_debug_rfa_blocks[HALPHY_DEBUG_RFA_DEFAULT_ENTRIES];
extern const halphy_debug_reg_block halphy_debug_rfa_blocks_4007[HALPHY_DEBUG_RFA_4007_ENTRIES];

// The buffers DumpInit allocates (null until then).
extern uint32_t* halphy_debug_phy_dump_buf;
extern uint32_t* halphy_debug_rsvd_dump_buf;
extern uint32_t* halphy_debug_rfactrl_dump_buf;
extern uint32_t* halphy_debug_dac_dump_buf;
