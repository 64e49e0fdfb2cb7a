// Power resources of the platform (NPA): named resources that clients vote
// on with scalar or vector requests, queries by name, availability
// callbacks and custom events.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t npa_resource_state;
typedef struct npa_client* npa_client_handle;
typedef struct npa_event* npa_event_handle;

// Client types (the numbers the platform's resources expect).
enum {
  NPA_CLIENT_RESERVED = 0,
  NPA_CLIENT_REQUIRED = 0x1,
  NPA_CLIENT_CUSTOM_MASK = 0x30,
  NPA_CLIENT_LIMIT_MAX = 0x400,
  NPA_CLIENT_VECTOR = 0x1000,
};

// Request attributes.
enum { NPA_REQUEST_DEFAULT = 0, NPA_REQUEST_FIRE_AND_FORGET = 0x2 };

// Callback of availability and custom events: (context, event type, data, data size).
typedef void (*npa_callback)(void* context, unsigned int event_type, void* data, unsigned int data_size);

typedef enum { NPA_QUERY_SUCCESS = 0, NPA_QUERY_UNSUPPORTED_QUERY_ID = 1, NPA_QUERY_UNKNOWN_RESOURCE = 2 } npa_query_status;
typedef struct {
  uint32_t type;
  union {
    uint32_t value;
    void* reference;
  } data;
} npa_query_type;

// Creates a synchronous client of the named resource; null when the resource
// does not exist or is not available yet.
npa_client_handle npa_create_sync_client_ex(const char* resource_name, const char* client_name, uint32_t client_type,
                                            uint32_t client_value, void* client_ref);
void npa_destroy_client(npa_client_handle client);
void npa_issue_scalar_request(npa_client_handle client, npa_resource_state state);
// Vector request of `num_elems` 32-bit words.
void npa_issue_vector_request(npa_client_handle client, uint32_t num_elems, const npa_resource_state* vector);
// Withdraws the client's request.
void npa_complete_request(npa_client_handle client);
// Attributes of the client's next request.
void npa_set_request_attribute(npa_client_handle client, uint32_t attr);
npa_query_status npa_query_by_name(const char* resource_name, uint32_t query_id, npa_query_type* result);
// Calls cb(context, 0, resource name, length) once the resource is available
// (at once when it already is).
void npa_resource_available_cb(const char* resource_name, npa_callback cb, void* context);
// Custom event of a resource: cb(context, event type, data, size) when the resource raises it.
npa_event_handle npa_create_custom_event(const char* resource_name, const char* event_name, uint32_t trigger_type,
                                         void* reg_data, npa_callback cb, void* context);
void npa_destroy_custom_event(npa_event_handle event);
void npa_destroy_event_handle(npa_event_handle event);

#ifdef __cplusplus
}
#endif
