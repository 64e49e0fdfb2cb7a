// Inter-processor message service (XRI) of the platform: service side
// (xri_csi_*), client side (xri_client_*) and the message encoding of the
// interface description (xri_idl_*).
//
// Services and clients work on decoded C structures; the message service
// encodes and decodes them with the service's interface description (an
// xri_idl_service_object). In this stand-in both ends live in one process:
// a request queued for a service raises the service's signal bits, and
// xri_csi_handle_event, called by the serving thread, runs the callbacks on
// that thread. The host end of a service is reached through sim_xri.h.
//
// Byte encoding of a message (what the host sees)
// -----------------------------------------------
// A message body is a sequence of TLVs, each:
//   byte 0      TLV type
//   bytes 1..2  value length L (u16, little-endian)
//   bytes 3..   value, L bytes
// Values, by element kind (all integers little-endian):
//   u8/u16/u32/u64   1/2/4/8 bytes
//   fixed array [n]  n elements back to back, no count
//   array [<=n]      count (u8 when n <= 255, else u16), then the elements
//   string <=n       as a whole TLV value: the characters, no count and no
//                    terminator (L is the string length); inside a structure:
//                    length (u8 when n <= 255, else u16), then the characters
//   structure        its members in order, each encoded as above
// The decoded C structure of a message holds, per TLV in order: for an
// optional TLV a `uint8_t x_valid` first; for an array [<=n] a `uint32_t
// x_len` count before the elements; a string <=n is `char x[n + 1]`.
// Decoding skips TLV types that the message does not list, fails on a missing
// mandatory TLV, on a value whose length does not match its elements, on a
// count above the maximum, and on bytes left over inside a TLV value. A
// repeated TLV replaces the earlier value.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tovu.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- interface description ----------------------------------------------
typedef enum {
  XRI_IDL_U8 = 1,
  XRI_IDL_U16,
  XRI_IDL_U32,
  XRI_IDL_U64,
  XRI_IDL_STRING,
  XRI_IDL_STRUCT,
} xri_idl_elem_type;

typedef enum {
  XRI_IDL_SCALAR = 0,  // one element
  XRI_IDL_FIXED,       // exactly max_count elements
  XRI_IDL_VAR,         // 0..max_count elements with a count
} xri_idl_array_kind;

typedef struct xri_idl_elem {
  uint8_t tlv_type;       // TLV type (top-level elements); 0 for structure members
  uint8_t elem_type;      // xri_idl_elem_type
  uint8_t array;          // xri_idl_array_kind (strings: XRI_IDL_SCALAR)
  uint8_t optional;       // 1: a u8 valid flag at valid_offset says whether it is present
  uint16_t max_count;     // array length, or the string's largest character count
  uint32_t valid_offset;  // offset of the valid flag (optional elements)
  uint32_t count_offset;  // offset of the u32 count (XRI_IDL_VAR)
  uint32_t offset;        // offset of the value (of element 0)
  uint32_t elem_size;     // C size of one element (strings: max_count + 1); an integer
                          // field may be wider than its wire value (zero-extended)
  const struct xri_idl_elem* members;  // structure members (offsets within the structure)
  uint32_t n_members;
} xri_idl_elem;

typedef struct {
  uint16_t msg_id;
  uint32_t c_struct_len;  // size of the decoded C structure
  const xri_idl_elem* elems;
  uint32_t n_elems;
} xri_idl_msg;

typedef struct {
  uint32_t service_id;
  uint32_t idl_version;
  uint32_t idl_minor_version;
  uint32_t max_msg_len;  // largest encoded message of the service
  const xri_idl_msg* reqs;
  uint32_t n_reqs;
  const xri_idl_msg* resps;
  uint32_t n_resps;
  const xri_idl_msg* inds;
  uint32_t n_inds;
} xri_idl_service_object;

typedef const xri_idl_service_object* xri_idl_service_object_type;

typedef enum { XRI_IDL_REQUEST = 0, XRI_IDL_RESPONSE = 1, XRI_IDL_INDICATION = 2 } xri_idl_type_of_message_type;

enum {
  XRI_IDL_LIB_NO_ERR = 0,
  XRI_IDL_LIB_MESSAGE_ID_NOT_FOUND = -1,
  XRI_IDL_LIB_BUFFER_TOO_SMALL = -2,
  XRI_IDL_LIB_MISSING_TLV = -3,
  XRI_IDL_LIB_LENGTH_INCONSISTENCY = -4,
  XRI_IDL_LIB_ARRAY_TOO_BIG = -5,
  XRI_IDL_LIB_PARAMETER_ERROR = -6,
};

// Encodes the C structure of message `msg_id` into `buf`; stores the byte
// count in `*out_len`. Returns XRI_IDL_LIB_NO_ERR or an error above (an
// optional element whose valid flag is 0 is left out; a count above its
// maximum or a string without its terminator is XRI_IDL_LIB_ARRAY_TOO_BIG).
int xri_idl_message_encode(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind, uint16_t msg_id,
                           const void* c_struct, uint32_t c_struct_len, void* buf, uint32_t buf_len,
                           uint32_t* out_len);
// Decodes `len` bytes into the C structure (cleared first). Returns
// XRI_IDL_LIB_NO_ERR or an error above.
int xri_idl_message_decode(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind, uint16_t msg_id,
                           const void* buf, uint32_t len, void* c_struct, uint32_t c_struct_len);
// Largest encoded length of one message, 0 when the id is unknown.
uint32_t xri_idl_get_max_message_len(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind,
                                     uint16_t msg_id);
// Size of the decoded C structure of one message, 0 when the id is unknown.
uint32_t xri_idl_get_message_c_struct_len(xri_idl_service_object_type svc, xri_idl_type_of_message_type kind,
                                          uint16_t msg_id);

// ---- service side --------------------------------------------------------
typedef enum {
  XRI_CSI_NO_ERR = 0,
  XRI_CSI_CONN_REFUSED = 1,
  XRI_CSI_CONN_BUSY = 2,
  XRI_CSI_INVALID_HANDLE = 3,
  XRI_CSI_INVALID_ARGS = 4,
  XRI_CSI_ENCODE_ERR = 5,
  XRI_CSI_DECODE_ERR = 6,
  XRI_CSI_NO_MEM = 7,
  XRI_CSI_INTERNAL_ERR = 8,
} xri_csi_error;

// Return values of the callbacks.
typedef enum {
  XRI_CSI_CB_NO_ERR = 0,
  XRI_CSI_CB_CONN_REFUSED = 2,
  XRI_CSI_CB_UNSUPPORTED_ERR = 3,
  XRI_CSI_CB_INTERNAL_ERR = 4,
} xri_csi_cb_error;

typedef void* xri_client_handle;           // one connected client, given to the connect callback
typedef void* xri_req_handle;              // one request, answered with xri_csi_send_resp
typedef struct xri_csi_service* xri_csi_service_handle;

typedef int (*xri_csi_connect)(xri_client_handle client_handle, void* service_cookie, void** connection_handle);
typedef void (*xri_csi_disconnect)(void* connection_handle, void* service_cookie);
typedef int (*xri_csi_process_req)(void* connection_handle, xri_req_handle req_handle, unsigned int msg_id,
                                   void* req_c_struct, unsigned int req_c_struct_len, void* service_cookie);

// The serving thread's signal and the bits to raise when events are pending.
typedef struct {
  tovu_anysignal_t* signal;
  uint32_t sig;
} xri_csi_os_params;

typedef struct {
  uint8_t instance_id_valid;
  uint32_t instance_id;
} xri_csi_options;

#define XRI_CSI_OPTIONS_INIT(opt) do { (opt).instance_id_valid = 0; (opt).instance_id = 0; } while (0)
#define XRI_CSI_OPTIONS_SET_INSTANCE_ID(opt, inst) do { (opt).instance_id_valid = 1; (opt).instance_id = (inst); } while (0)

// Registers a service. Returns XRI_CSI_NO_ERR and the service handle, or
// XRI_CSI_INVALID_ARGS (missing callback, description or signal) or
// XRI_CSI_CONN_BUSY (the same service id and instance is registered).
xri_csi_error xri_csi_register_with_options(xri_idl_service_object_type service_obj, xri_csi_connect connect_cb,
                                            xri_csi_disconnect disconnect_cb, xri_csi_process_req process_req_cb,
                                            void* service_cookie, xri_csi_os_params* os_params,
                                            xri_csi_options* options, xri_csi_service_handle* service_provider);
// Runs the callbacks of every pending connect, disconnect and request, in
// arrival order, on the calling thread. A request that does not decode is
// answered by the message service itself with the response TLV 0x02
// {result 1, error 0x30} and does not reach the service.
xri_csi_error xri_csi_handle_event(xri_csi_service_handle service_provider, xri_csi_os_params* os_params);
// Encodes and sends the response of a request (once per request handle).
xri_csi_error xri_csi_send_resp(xri_req_handle req_handle, unsigned int msg_id, void* resp_c_struct,
                                unsigned int resp_c_struct_len);
// Encodes and sends an indication to one connected client.
xri_csi_error xri_csi_send_ind(xri_client_handle client_handle, unsigned int msg_id, void* ind_c_struct,
                               unsigned int ind_c_struct_len);
// Removes the service; its clients are dropped without disconnect callbacks.
xri_csi_error xri_csi_unregister(xri_csi_service_handle service_provider);

// ---- client side ----------------------------------------------------------
typedef enum {
  XRI_NO_ERR = 0,
  XRI_INTERNAL_ERR = -1,
  XRI_SERVICE_ERR = -2,
  XRI_TIMEOUT_ERR = -3,
  XRI_INVALID_ARGS = -4,
  XRI_NOT_FOUND = -5,
  XRI_ENCODE_ERR = -6,
  XRI_DECODE_ERR = -7,
} xri_client_error_type;

typedef struct xri_client_struct* xri_client_type;

typedef struct {
  uint32_t service_id;
  uint32_t instance_id;
  uint32_t idl_version;
} xri_service_info;

typedef struct {
  tovu_anysignal_t* signal;  // optional: raised with `sig` by notifications
  uint32_t sig;
  uint32_t timer_sig;
} xri_client_os_params;

// Indication callback: the raw encoded indication (decode it with xri_client_message_decode).
typedef void (*xri_client_ind_cb)(xri_client_type user_handle, unsigned int msg_id, void* ind_buf,
                                  unsigned int ind_buf_len, void* ind_cb_data);
typedef void (*xri_client_recv_msg_async_cb)(xri_client_type user_handle, unsigned int msg_id, void* resp_c_struct,
                                             unsigned int resp_c_struct_len, void* resp_cb_data,
                                             xri_client_error_type transp_err);
typedef void (*xri_client_error_cb)(xri_client_type user_handle, xri_client_error_type error, void* err_cb_data);
typedef void (*xri_client_notify_cb)(xri_client_type user_handle, xri_idl_service_object_type service_obj,
                                     int event, void* notify_cb_data);

// Lists registered instances of the service (at most *num_entries); stores
// how many were written and how many exist.
xri_client_error_type xri_client_get_service_list(xri_idl_service_object_type service_obj,
                                                  xri_service_info* service_info_array, unsigned int* num_entries,
                                                  unsigned int* num_services);
xri_client_error_type xri_client_get_service_instance(xri_idl_service_object_type service_obj, uint32_t instance_id,
                                                      xri_service_info* service_info);
// Connects to a registered service instance (the service's connect
// callback runs on its serving thread before this returns).
xri_client_error_type xri_client_init(xri_service_info* service_info, xri_idl_service_object_type service_obj,
                                      xri_client_ind_cb ind_cb, void* ind_cb_data, xri_client_os_params* os_params,
                                      xri_client_type* user_handle);
// A handle that only watches for the service to appear (notify callback).
xri_client_error_type xri_client_notifier_init(xri_idl_service_object_type service_obj,
                                               xri_client_os_params* os_params, xri_client_type* user_handle);
xri_client_error_type xri_client_register_notify_cb(xri_client_type user_handle, xri_client_notify_cb notify_cb,
                                                    void* notify_cb_data);
xri_client_error_type xri_client_register_error_cb(xri_client_type user_handle, xri_client_error_cb err_cb,
                                                   void* err_cb_data);
// Sends a request and waits (up to timeout_msecs of platform time) for its
// decoded response.
xri_client_error_type xri_client_send_msg_sync(xri_client_type user_handle, unsigned int msg_id, void* req_c_struct,
                                               unsigned int req_c_struct_len, void* resp_c_struct,
                                               unsigned int resp_c_struct_len, unsigned int timeout_msecs);
// Sends a request; the response is decoded into resp_c_struct and handed to
// resp_cb on the serving side's thread.
xri_client_error_type xri_client_send_msg_async(xri_client_type user_handle, unsigned int msg_id,
                                                void* req_c_struct, unsigned int req_c_struct_len,
                                                void* resp_c_struct, unsigned int resp_c_struct_len,
                                                xri_client_recv_msg_async_cb resp_cb, void* resp_cb_data,
                                                void** txn_handle);
xri_client_error_type xri_client_message_decode(xri_client_type user_handle, xri_idl_type_of_message_type req_resp_ind,
                                                unsigned int message_id, const void* p_src, unsigned int src_len,
                                                void* p_dst, unsigned int dst_len);
xri_client_error_type xri_client_release(xri_client_type user_handle);

#ifdef __cplusplus
}
#endif
