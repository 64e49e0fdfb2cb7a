// Register retention lists (RRI) of each MAC.
//
// Each MAC has a register retention engine that walks lists of register
// instructions held in an 8 KB RRI memory inside the MAC (MAC +0x17000 to
// +0x18FFF): a save list (kind 1) copies MAC, PHY and RF registers into the
// save area (bytes 0 to 1779), a restore list (kind 2) writes them back and
// applies fixed values, and a kind-4 list runs when the power manager takes
// the MAC down. The lists are assembled from the function table: 18 entries,
// each a kind, a class that says which of its sub-tables apply, and the
// sub-tables' words. The sub-tables, the sub-table lists and the function
// table are written at run time (the RF driver's patch, the restore-value
// refresh of the power sequences, the band-dependent lists and the switch
// for RF chip 0x4007), so they live in the initialised data that a WLAN
// restart brings back to its first words.
#pragma once

#include "whal/whal_regs.h"
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_RRI_MACS = 2,
  WHAL_RRI_FUNC_ENTRIES = 18,
  WHAL_RRI_MAX_SUBTABLES = 7,
  // RRI memory's layout (the memory itself: WHAL_RRI_MEM of the register map).
  WHAL_RRI_MEM_WORDS = 2048,
  WHAL_RRI_SAVE_AREA_BYTES = 1780,
  WHAL_RRI_LIST_START_WORD = 446,
  WHAL_RRI_MEM_LIMIT = 8191,         // last byte a load may use
  WHAL_RRI_END_WORD = 0xff000000,
  // List kinds.
  WHAL_RRI_KIND_SAVE = 1,
  WHAL_RRI_KIND_RESTORE = 2,
  WHAL_RRI_KIND_MEM_RESIDENT = 3,
  WHAL_RRI_KIND_4 = 4,
  // Kind masks of whal_mac_rri_load_tables.
  WHAL_RRI_LOAD_SAVE = 1,
  WHAL_RRI_LOAD_RESTORE = 2,
  WHAL_RRI_LOAD_KIND4 = 4,
  // Context flags.
  WHAL_RRI_FLAG_SAVE = 0x1,
  WHAL_RRI_FLAG_RESTORE = 0x2,
  WHAL_RRI_FLAG_KIND4 = 0x4,
  // Opcodes of the instruction words (bits 24 to 31).
  WHAL_RRI_OP_WRITE = 0x00,          // one operand: the value
  WHAL_RRI_OP_RMW = 0x10,            // two operands: value, mask of bits kept
  WHAL_RRI_OP_COPY = 0x91,           // one operand: the destination address
  WHAL_RRI_OP_NOP = 0xa0,            // one operand, no effect
  WHAL_RRI_OP_END = 0xff,
  WHAL_RRI_ADDR_MASK = 0xffffff,
  // Status byte of WHAL_RRI_STATUS.
  WHAL_RRI_STATUS_BUSY = 0,
  WHAL_RRI_STATUS_DONE = 4,
};

// One sub-table of a sub-table list: word count in bits 16 to 31 and 0xffff
// in bits 0 to 15, and the words.
struct whal_rri_subtable {
  uint32_t header;
  uint32_t* words;
};
inline uint32_t whal_rri_subtable_words(const whal_rri_subtable* s) { return s->header >> 16; }

// One entry of the function table.
struct whal_rri_func_entry {
  uint8_t num_subtables;
  uint8_t kind;
  uint8_t one;       // 1 in every entry
  uint8_t cls;       // class 0 to 6 (see whal_mac_rri_load_func_table)
  whal_rri_subtable* subtables;
};

struct whal_mac_rri_ctxt {
  uint32_t flags;                    // WHAL_RRI_FLAG_*
  whal_rri_func_entry* func_table;
  uint32_t list_start[3];            // byte offsets of the kind-1, kind-2 and kind-4 lists
  uint32_t enables;                  // low half: save list, high half: restore list
  uint32_t reserved;
  uint8_t select;                    // sub-table mask of classes 3 and 5, enable of class 4
  uint8_t cfg[2];                    // configuration bytes of the attach
};

// The function table and the per-MAC contexts.
extern whal_rri_func_entry whal_mac_rri_func_table[WHAL_RRI_FUNC_ENTRIES];
extern whal_mac_rri_ctxt g_whal_mac_rri_ctxt[WHAL_RRI_MACS];
// The last RRI memory dump (whal_mac_rri_dump).
extern uint32_t whal_mac_rri_dump_buf[WHAL_RRI_MEM_WORDS];

// The alternative sub-table lists of RF chip 0x4007 and the band-dependent
// lists of entries 14 and 15 (band result 1 or 2), for the attach's switch
// and the class-6 loads.
struct whal_rri_alt_entry {
  uint8_t entry;
  uint8_t num_subtables;
  whal_rri_subtable* subtables;
};
enum : uint32_t { WHAL_RRI_ALT_ENTRIES = 8 };
extern const whal_rri_alt_entry whal_mac_rri_alt_4007[WHAL_RRI_ALT_ENTRIES];
extern whal_rri_subtable* const whal_mac_rri_band_lists[2][2];  // [band result - 1][0: entry 14, 1: entry 15]

// The MAC's RRI context; asserts on a null handle (line 128) or a MAC id
// above 1 (line 130).
whal_mac_rri_ctxt* get_mac_rri_ctxt(whal_mac_ctx* mac);

// Sets up the MAC's RRI context at the pdev attach: the 0x4007 switch of
// the function table, the table in the context, the three list sizes in the
// MAC's sub-table of entry 0, and the enables, flags and configuration bytes
// from them.
void whal_mac_rri_pdev_attach(whal_mac_ctx* mac);

// Loads every entry of kind `kind` (1, 2 or 4; another kind asserts) into
// RRI memory from word `start_word`, ends the list with the end word and
// returns the word after it. Asserts when the list would pass byte 8191.
uint32_t whal_mac_rri_load_func_table(whal_mac_ctx* mac, uint32_t kind, uint32_t start_word);
// Loads the kinds of mask `kinds` (WHAL_RRI_LOAD_*) whose flags bit is set,
// one after the other from word 446, and marks the lists loaded in the
// MAC's power-manager configuration.
void whal_mac_rri_load_tables(whal_mac_ctx* mac, uint32_t kinds);
// Runs the kind-1 or kind-2 list by software and waits for it; an engine
// error or time-out is fatal after the engine and RF state and RRI memory
// have been logged. Another kind, or a kind whose flag is clear, returns
// after the preparation steps.
void whal_mac_sw_trigger_rri(whal_mac_ctx* mac, uint32_t kind);
void whal_mac_rri_refresh_enables(whal_mac_ctx* mac);
void whal_mac_rri_set_select(whal_mac_ctx* mac, uint8_t value);
void whal_mac_rri_disable_save(whal_mac_ctx* mac);
// The restore or kind-4 list's byte offset while its flag is set, else 0.
uint32_t whal_mac_rri_get_restore_start(whal_mac_ctx* mac);
uint32_t whal_mac_rri_get_kind4_start(whal_mac_ctx* mac);
// In the MAC's sub-table of entry 11, the word after every word whose low
// 24 bits name register `reg` becomes `value`. `reg` is a MAC block offset
// (a window offset at or above the MAC 0 block is taken as it is).
void whal_mac_rri_update_restore_value(whal_mac_ctx* mac, uint32_t reg, uint32_t value);
// The RF driver's three write-only values: in the first and second
// sub-tables of entry 7 and the first of entry 8, the word after every word
// equal to 0x294104, 0x2940d8 or 0x2940ec becomes value_a, value_b or
// value_c. Every word position is looked at, in order.
void whal_mac_rri_table_update_write_only_config(uint32_t value_a, uint32_t value_b, uint32_t value_c);
// Copies RRI memory into whal_mac_rri_dump_buf (0xdeadbeef per word while
// access is refused), after clearing the MAC power control's bit 1.
void whal_mac_rri_dump(whal_mac_ctx* mac);
// whal_mac_rri_dump, then reads the wake-debug registers.
void whal_mac_rri_debug_dump(whal_mac_ctx* mac);

// The MAC power-control register (MAC +0x16064), guarded: operation 0
// writes 1, 1 writes its bits 0 and 1 with bit 1 set, 2 with bit 1 cleared;
// other operations write nothing.
void whal_wmac_set_power_ctrl(whal_mac_ctx* mac, uint32_t op);
