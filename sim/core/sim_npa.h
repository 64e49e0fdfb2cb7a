// Test control of the power-resource stand-in (NPA).
//
// Every resource name is available unless a test says otherwise; each client
// request is recorded per resource in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct NpaRequest {
  enum Kind { Scalar, Vector, Complete, Destroy } kind;
  std::string client;
  uint32_t value = 0;             // scalar requests
  std::vector<uint32_t> vector;   // vector requests
  uint32_t attr = 0;              // attributes set for this request
};

// Marks a resource (un)available; making it available runs its waiting callbacks.
void npa_set_available(const std::string& resource, bool available);
std::vector<NpaRequest> npa_requests(const std::string& resource);
void npa_clear_requests();
// Number of live clients of the resource.
int npa_client_count(const std::string& resource);
// Answer of npa_query_by_name for this resource (any query id); unset: unknown resource.
void npa_set_query(const std::string& resource, uint32_t value, bool ok = true);
// Raises a custom event of the resource with `data` (null for no data).
void npa_raise_custom_event(const std::string& resource, uint32_t event_type, void* data, uint32_t size);
int npa_custom_event_count(const std::string& resource);

}  // namespace sim
