// FILS shared-key authentication with ERP: the authentication request's
// elements and the response's processing into PMK, PTK and the key
// authenticators.
#pragma once
#include <stdint.h>

#include "wlan/conn/suppl_if.h"

struct wlan_vdev;
struct wlan_mlme_fils_cfg;
struct wlan_conn_fils_start_req;

// The FILS session of a roam candidate, made before the authentication:
// ciphers, AKM, a fresh nonce and FILS session; 0, or 9 (a session for the
// peer exists, or none is free).
uint32_t suppl_auth_init_fils(const wlan_conn_fils_start_req* req);

// The frame library's writer: FT elements when FT is in use, then with FILS
// the Nonce, Session and Wrapped Data elements; the end, or null (no
// session, an exhausted ERP sequence, a user name and realm too long).
uint8_t* suppl_frmgen_get_auth_fils(wlan_vdev* v, void* mlme_session, uint8_t* pos);
// The three FILS elements of one session; advances the configuration's
// next ERP sequence number.
uint8_t* suppl_fils_build_auth_ies(suppl_session* s, wlan_mlme_fils_cfg* cfg, uint8_t* pos);
// The authentication response's elements (after a status of 0); 0 or -1.
int suppl_fils_auth_rsp(wlan_vdev* v, const uint8_t* peer, const uint8_t* ies, uint32_t len);
int suppl_frmparse_fils_nonce(const uint8_t* elem, const uint8_t* peer_addr);
// The EAP-Finish/Re-auth packet (the Wrapped Data body): checks, then rMSK.
int fils_process_erp_finish(suppl_session* s, const uint8_t* eap, uint32_t len, const wlan_mlme_fils_cfg* cfg);
int suppl_fils_cached_pmk(suppl_session* s, const uint8_t* pmk, uint32_t pmk_len, const uint8_t* pmkid);
int suppl_fils_rmsk_to_pmk(suppl_session* s);
int suppl_fils_pmk_to_ptk(suppl_session* s, uint32_t next_erp_seq);
int suppl_fils_key_auth_sk(suppl_session* s);
