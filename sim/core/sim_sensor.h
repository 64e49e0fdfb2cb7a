// The sensor service 0x129 (version 2.2) as a scripted peer on the
// in-process message service: the service whose clients relay the host's
// motion-sensor reports. It answers requests 0x2 (enable), 0x3 (disable)
// and 0x20 (confirm) with a result and the value TLV 0x10, and sends
// indications 5 (report) and 6 (status). Not registered until a test (or
// wlan-sim) starts it; stopping it takes it away under its clients.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct SensorRequest {
  uint16_t msg_id;
  bool has_value;     // request 0x3 and 0x20: TLV 0x01
  uint8_t value;
  uint32_t word4;     // request 0x20: TLV 0x04
};

void sensor_svc_start();
void sensor_svc_stop();
bool sensor_svc_running();
// The answer to requests of `msg_id` from now on: result (0 success) and the
// value TLV 0x10 (default: result 0, value 7).
void sensor_svc_set_answer(uint16_t msg_id, uint8_t result, uint8_t value);
// Requests received so far (taken out).
std::vector<SensorRequest> sensor_svc_take_requests();
int sensor_svc_clients();
// Indication 5 {a, b, {code, extra}, flag (optional)} to every client;
// returns how many it reached.
int sensor_svc_send_report(uint32_t code, bool with_flag = true, uint32_t flag = 1);
// Indication 6 {a, b, c} to every client.
int sensor_svc_send_status(uint8_t a, uint32_t b, uint8_t c);
// An indication as raw encoded bytes, for a client's decoder.
int sensor_svc_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes);

}  // namespace sim
