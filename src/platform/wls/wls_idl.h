// Messages of the WLAN service (0x39, IDL 1.1) and the location service
// (0x3a, IDL 1.7) in their decoded forms (xri.h conventions: a `_valid`
// byte before each optional TLV, a u32 `_len` count before each list, a
// string of at most n characters as char[n + 1]).
#pragma once
#include <stdint.h>

#include "xri.h"

enum : uint32_t {
  WLS_WLANSVC_ID = 0x39,
  WLS_WLANSVC_IDL_MAJOR = 1,
  WLS_WLANSVC_IDL_MINOR = 1,
  WLS_WLANSVC_MAX_MSG_LEN = 5691,
  WLS_LOCSVC_ID = 0x3a,
  WLS_LOCSVC_IDL_MAJOR = 1,
  WLS_LOCSVC_IDL_MINOR = 7,
  WLS_LOCSVC_MAX_MSG_LEN = 11115,

  WLS_STR_MAX = 31,
  WLS_IDENT_BYTES = 16,
  WLS_SSID_MAX = 32,
  WLS_CHAN_NUMS_MAX = 128,
  WLS_CHAN_FREQS_MAX = 58,
  WLS_REPORT_ENTRIES_MAX = 196,
  WLS_REPORT_ENTRY_WORDS = 7,
  WLS_MEAS_SSIDS_MAX = 16,
  WLS_MEAS_ENTRIES_MAX = 75,
  WLS_DATA_MAX = 4096,
  WLS_COUNTRY_MAX = 3,
};

enum : uint16_t {
  WLS_IDENTITY_REQ = 0x20,
  WLS_REPORT_REQ = 0x21,
  WLS_GET_INFO_REQ = 0x20,
  WLS_GET_REPORT_REQ = 0x21,
  WLS_MEASURE_REQ = 0x22,
  WLS_SUBSCRIBE_REQ = 0x23,
  WLS_DATA_REQ = 0x27,
  WLS_REPORT_IND = 0x21,      // to the client that asked (get report)
  WLS_REPORT_PUSH_IND = 0x24, // to the subscribed clients
  WLS_RESULTS_IND = 0x25,
  WLS_JOB_STATUS_IND = 0x26,
  WLS_DATA_IND = 0x28,
};

struct wls_resp_type {
  uint32_t result;  // u16
  uint32_t error;   // u16
};

// ---- records ----------------------------------------------------------------------
struct wls_conn_state {
  uint8_t key;
  uint32_t state;
};
struct wls_conn_info {
  uint8_t value_a;
  uint8_t value_b;  // signed
  uint8_t country[3];
  uint32_t value_c;
  uint8_t bssid[6];
  uint32_t ssid_len;
  uint8_t ssid[WLS_SSID_MAX];
};
struct wls_report_entry {
  uint32_t w[WLS_REPORT_ENTRY_WORDS];
};
struct wls_chan_set {
  char country[WLS_COUNTRY_MAX + 1];
  uint32_t freq_len;
  uint16_t freq[WLS_CHAN_FREQS_MAX];
};
struct wls_ssid {
  uint32_t ssid_len;
  uint8_t ssid[WLS_SSID_MAX];
};
struct wls_bss_info {
  uint8_t bssid[6];
  uint32_t ssid_len;
  uint8_t ssid[WLS_SSID_MAX];
  uint32_t value_c;
  uint32_t value_d;
};
struct wls_meas_entry {
  wls_bss_info bss;
  uint8_t u8a;
  uint64_t u64a;
  uint32_t u32a;
  uint32_t u32b;
  uint64_t u64b;
  uint32_t u32c;
  uint8_t u8b;
  uint8_t u8c;
  uint8_t block[12];
  uint8_t u8d;
  uint32_t w5[5];
  uint8_t b4[4];
};
struct wls_meas_aux8 {
  uint16_t a;
  uint8_t b[5];
};
struct wls_meas_aux24 {
  uint32_t a;
  uint32_t b[5];
};

// ---- WLAN service -----------------------------------------------------------------
struct wls_identity_req_msg {
  uint32_t id;                                  // 0x01
  uint8_t s2[WLS_IDENT_BYTES];                  // 0x02 .. 0x05, NUL-terminated texts
  uint8_t s3[WLS_IDENT_BYTES];
  uint8_t s4[WLS_IDENT_BYTES];
  uint8_t s5[WLS_IDENT_BYTES];
};
struct wls_resp_msg {
  wls_resp_type resp;                           // 0x02
};
struct wls_report_req_msg {
  uint8_t t1;                                   // 0x01
  uint8_t t2;                                   // 0x02
  uint8_t conn_state_valid;
  wls_conn_state conn_state;                    // 0x10
  uint8_t conn_info_valid;
  wls_conn_info conn_info;                      // 0x11
  uint8_t chans_valid;
  uint32_t chans_len;
  uint8_t chans[WLS_CHAN_NUMS_MAX];             // 0x12
  uint8_t entries_valid;
  uint32_t entries_len;
  wls_report_entry entries[WLS_REPORT_ENTRIES_MAX];  // 0x13
};

// ---- location service -------------------------------------------------------------
struct wls_get_info_resp_msg {
  wls_resp_type resp;
  uint8_t version_valid;
  char version[WLS_STR_MAX + 1];                // 0x10
  uint8_t s11_valid;
  char s11[WLS_STR_MAX + 1];
  uint8_t s12_valid;
  char s12[WLS_STR_MAX + 1];
  uint8_t id_valid;
  uint32_t id;                                  // 0x13
  uint8_t s14_valid;
  char s14[WLS_STR_MAX + 1];
  uint8_t s15_valid;
  char s15[WLS_STR_MAX + 1];
  uint8_t no_identity_valid;
  uint32_t no_identity;                         // 0x16
};
struct wls_get_report_req_msg {
  uint32_t token;                               // 0x01
  uint8_t selector_valid;
  uint32_t selector;                            // 0x10 (signed)
};
struct wls_token_resp_msg {
  wls_resp_type resp;
  uint8_t token_valid;
  uint32_t token;                               // 0x10
};
struct wls_measure_req_msg {
  uint32_t job_id;                              // 0x01
  uint8_t selector;                             // 0x02
  uint32_t dwell_ms;                            // 0x03
  uint32_t period_s;                            // 0x04
  uint8_t chans_valid;
  wls_chan_set chans;                           // 0x10
  uint8_t ssids_valid;
  uint32_t ssids_len;
  wls_ssid ssids[WLS_MEAS_SSIDS_MAX];           // 0x11
  uint8_t t12_valid;
  uint8_t t12;
  uint8_t mode_valid;
  uint32_t mode;                                // 0x13
  uint8_t t14_valid;
  uint32_t t14;
  uint8_t t15_valid;
  uint32_t t15;
};
struct wls_subscribe_req_msg {
  uint32_t token;                               // 0x01
  uint8_t enable_valid;
  uint8_t enable;                               // 0x10
  uint8_t mask_valid;
  uint64_t mask;                                // 0x11
  uint8_t filter_valid;
  uint32_t filter;                              // 0x12
  uint8_t scan_value_valid;
  uint32_t scan_value;                          // 0x13
  uint8_t t14_valid;
  uint8_t t14;
};
struct wls_subscribe_resp_msg {
  wls_resp_type resp;
  uint8_t status_valid;
  uint32_t status;                              // 0x10
  uint8_t token_valid;
  uint32_t token;                               // 0x11
};
struct wls_data_req_msg {
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[WLS_DATA_MAX];                   // 0x10
};
struct wls_status_resp_msg {
  wls_resp_type resp;
  uint8_t status_valid;
  uint32_t status;                              // 0x10
};
// Indications 0x21 and 0x24.
struct wls_report_ind_msg {
  uint8_t source_valid;
  uint64_t source;                              // 0x10
  uint8_t token_valid;
  uint32_t token;                               // 0x11
  uint8_t t12_valid;
  uint8_t t12;
  uint8_t t13_valid;
  uint8_t t13;
  uint8_t value_a_valid;
  uint8_t value_a;                              // 0x14
  uint8_t kind_valid;
  uint8_t kind;                                 // 0x15
  uint8_t key_valid;
  uint32_t key;                                 // 0x16
  uint8_t slot_valid;
  uint32_t slot;                                // 0x17
  uint8_t wlan_bss_valid;
  wls_bss_info wlan_bss;                        // 0x18
  uint8_t scan_bss_valid;
  wls_bss_info scan_bss;                        // 0x19
  uint8_t chans_valid;
  wls_chan_set chans;                           // 0x1a
  uint8_t entries_valid;
  uint32_t entries_len;
  wls_report_entry entries[WLS_REPORT_ENTRIES_MAX];  // 0x1b
};
struct wls_results_ind_msg {
  uint8_t job_id_valid;
  uint32_t job_id;                              // 0x10
  uint8_t chans_valid;
  wls_chan_set chans;                           // 0x11
  uint8_t entries_valid;
  uint32_t entries_len;
  wls_meas_entry entries[WLS_MEAS_ENTRIES_MAX]; // 0x12
  uint8_t final_flag_valid;
  uint8_t final_flag;                           // 0x13
  uint8_t completion_valid;
  uint8_t completion;                           // 0x14
  uint8_t mode_valid;
  uint32_t mode;                                // 0x15
  uint8_t aux8_valid;
  uint32_t aux8_len;
  wls_meas_aux8 aux8[WLS_MEAS_ENTRIES_MAX];     // 0x16
  uint8_t aux24_valid;
  uint32_t aux24_len;
  wls_meas_aux24 aux24[WLS_MEAS_ENTRIES_MAX];   // 0x17
  uint8_t value_valid;
  uint32_t value;                               // 0x18
};
struct wls_job_status_ind_msg {
  uint8_t reason_valid;
  uint32_t reason;                              // 0x10
  uint8_t text_valid;
  char text[WLS_STR_MAX + 1];                   // 0x11, never filled
  uint8_t job_id_valid;
  uint32_t job_id;                              // 0x12
};
struct wls_data_ind_msg {
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[WLS_DATA_MAX];                   // 0x10
};

xri_idl_service_object_type wls_wlansvc_get_service_object(void);
xri_idl_service_object_type wls_locsvc_get_service_object(void);
