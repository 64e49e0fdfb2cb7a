// The PHY layer's board-data queries that the platform reads: the board
// flag word, the capability and flag bytes and the configuration flag byte,
// from which the platform builds the clock and power manager's feature flags
// and the MCS registration value.
//
// The PHY attach registers the record with halphy_board_register (kept,
// not copied; null clears it); before it the platform reads zeros.
#pragma once
#include <stdint.h>

struct halphy_board_info {
  uint32_t board_flags;
  uint8_t cap_byte;
  uint8_t flag_byte;
  uint8_t cfg_flag_byte;
};

struct halphy_board_ops {
  void (*board_info)(halphy_board_info* out);  // fills what the board data gives
};
void halphy_board_register(const halphy_board_ops* ops);
extern const halphy_board_ops* g_halphy_board_ops;

// The board information, cleared first. Nothing registered: all zero.
inline void halphy_board_info_get(halphy_board_info* out) {
  *out = halphy_board_info{};
  const halphy_board_ops* o = g_halphy_board_ops;
  if (o && o->board_info) o->board_info(out);
}
