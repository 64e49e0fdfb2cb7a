// Host edge of the message service stand-in: what the host-side model, the
// tests and the wlan-sim app use to talk to a service that the firmware
// registered with xri_csi_register_with_options. Everything here moves
// encoded bytes (format in xri.h); the caller encodes and decodes itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What reached a host connection, in arrival order.
struct XriHostMsg {
  enum Kind { Response, Indication } kind;
  uint16_t msg_id;
  uint32_t txn;  // request number for responses, 0 for indications
  std::vector<uint8_t> bytes;
};

// Result of one host request.
struct XriHostReqResult {
  bool delivered = false;    // the service took the request (false: not connected / no service)
  bool decoded = false;      // the message service decoded it and ran the request callback
  int cb_result = -1;        // return value of the request callback (when decoded)
  bool answered = false;     // a response arrived for it
  std::vector<uint8_t> response;
};

// True when the service id / instance is registered.
bool xri_service_registered(uint32_t service_id, uint32_t instance);
// Waits (real time) until the service is registered and every thread is idle.
bool xri_wait_service(uint32_t service_id, uint32_t instance, uint32_t real_timeout_ms = 20000);

// Connects a host client; runs the service's connect callback (waiting until
// the serving thread is idle). Returns a connection id > 0, or the negative
// callback result / -1 when no such service is registered.
int xri_host_connect(uint32_t service_id, uint32_t instance);
// Disconnects; runs the service's disconnect callback. Returns 0, -1 unknown.
int xri_host_disconnect(int conn);
// Sends one encoded request and waits until the serving thread is idle.
XriHostReqResult xri_host_request(int conn, uint16_t msg_id, const std::vector<uint8_t>& body);
// Queues a request without waiting (for several requests in one pass);
// returns its request number, 0 when the connection is unknown.
uint32_t xri_host_post(int conn, uint16_t msg_id, const std::vector<uint8_t>& body);
// The outcome of a posted request (once the serving thread is idle), taken
// out; delivered is false for an unknown request number.
XriHostReqResult xri_host_request_result(uint32_t txn);
// Takes everything that arrived for the connection so far (responses and indications).
std::vector<XriHostMsg> xri_host_take(int conn);
// Indications sent to a connection that is gone or was never connected are counted here.
uint64_t xri_dropped_indications();

// Delivers `bytes` to a client of a service as an indication, as they are
// (no encoding), for a client's decoder to face what a peer may send.
// `client_handle` is what the service's connect callback got. Returns 0
// (XRI_CSI_NO_ERR) or the message service's error for a client that is gone.
int xri_send_encoded_ind(void* client_handle, uint16_t msg_id, const std::vector<uint8_t>& bytes);

// ---- failure injection ------------------------------------------------------
// The next `n` xri_csi_send_ind calls fail (XRI_CSI_INTERNAL_ERR).
void xri_fail_next_ind(int n);
// The next xri_csi_register_with_options fails (XRI_CSI_INTERNAL_ERR).
void xri_fail_next_register(bool on);

}  // namespace sim
