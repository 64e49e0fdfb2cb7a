// Control side of the MAC model's classification quiesce hand-shake: used
// by tests and the wlan-sim app, never by firmware code.
//
// A write of the classification block control (+0x1B000) that sets bit 19
// (clear before) raises bit 12 of secondary interrupt status 14 (+0x11064), which the
// firmware polls as "the block is quiet" (the status is write-one-to-clear,
// as the interrupt register file's are). A test can withhold the answer.
// The rule table (+0x1B900), entry table (+0x1B700), rule enable (+0x1B61C)
// and the transmit pause registers (+0x12088 to +0x120A8) are plain memory.
#pragma once
#include <cstdint>

namespace sim::hw::mac {

constexpr uint32_t kCceBlockCtrl = 0x1b000;
constexpr uint32_t kCceIdleSecondary = 14, kCceIdleBit = 12;

// Installs the layer's hooks (mac::install calls it).
void install_pause_layer();
// The quiet answer follows bit 19 (default) or never comes.
void withhold_cce_quiesce(uint32_t mac, bool withhold);
// Writes of +0x1B000 that set bit 19 on MAC `mac`.
uint64_t cce_quiesce_requests(uint32_t mac);

}  // namespace sim::hw::mac
