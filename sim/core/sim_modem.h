// The modem's services as scripted peers on the in-process message service:
// the call-status service (0x09, version 2) and the MCS service (0x22,
// version 1). Neither is registered until a test (or wlan-sim) starts it;
// stopping one takes it away under its clients ("service gone").
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// One call of a call-status indication.
struct ModemCall {
  uint8_t id = 1;
  uint32_t state = 3;      // 3 active, 9 ended
  uint32_t direction = 0;
  uint32_t mode = 0;
  uint32_t type = 7;       // 7: a WLAN call
  uint8_t multiparty = 0;
  uint32_t end_reason = 0;
};

// Registers the peers (each serves on a platform thread of its own).
void modem_wfc_start();
void modem_mcs_start();
// Unregisters a peer: its clients get the service error.
void modem_wfc_stop();
void modem_mcs_stop();

// Sends call-status indication 0x2E (at most 7 calls) to every connected
// WFC client; returns how many clients it reached.
int modem_wfc_send_call_status(const std::vector<ModemCall>& calls);
// Sends an indication as raw encoded bytes (any id, any bytes) to every
// connected client of the call-status or the MCS peer; returns how many it
// reached. For the clients' decoders to face what a modem may send.
int modem_wfc_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes);
int modem_mcs_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes);
// Registration requests (3) received, and whether each asked for call status (TLV 0x13 = 1).
int modem_wfc_registrations();
int modem_wfc_clients();

// The MCS answer to a registration (0x42): result 0 with the granted value
// (unset: no TLV 0x10), or a failure result.
void modem_mcs_set_answer(uint16_t result, std::optional<uint64_t> granted);
// Values of the registrations (0x42) and deregistrations (0x43) received.
std::vector<uint64_t> modem_mcs_registrations();
std::vector<uint64_t> modem_mcs_deregistrations();

}  // namespace sim
