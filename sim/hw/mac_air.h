// The MAC model's radio arithmetic (mac_model_air.cpp), for the scheduler
// layer's air log: the rate a PPDU goes out at, the channel, airtimes and
// the Duration/ID the MAC gives its frames. Inside sim/hw only.
#pragma once
#include <cstdint>
#include <vector>

#include "hw/sim_mac_sched.h"

namespace sim::hw::mac::air {

using sched::PhyFormat;
using sched::Radio;

constexpr uint32_t kAckBytes = 14;       // ACK with its FCS
constexpr uint32_t kBlockAckBytes = 32;  // compressed BlockAck with its FCS
constexpr uint32_t kFcsBytes = 4;

// The centre frequency the PHY of `mac` is tuned to (0: none programmed).
uint32_t channel_mhz(uint32_t mac);
// The rate of a PPDU the MAC sends: the widest bandwidth's entry of the
// PPDU's rate TLV (the TLV area as the scheduler read it); without one the
// band's lowest legacy rate.
void tx_rate(Radio& r, const std::vector<uint8_t>& tlv_area);
// The rate of a station's PPDU from its L-SIG word (0: the band's lowest).
void rx_rate(Radio& r, uint32_t l_sig);
// SIFS for the radio's band.
uint32_t sifs_us(const Radio& r);
// The airtime of a PPDU of `psdu_bytes` at the radio's rate.
uint32_t airtime_us(const Radio& r, uint32_t psdu_bytes);
// The Duration/ID of a frame of the PPDU that asks for an immediate ACK
// (or a BlockAck): SIFS and the answer at the band's control response
// rate.
uint16_t duration_id(const Radio& r, bool block_ack);

}  // namespace sim::hw::mac::air
