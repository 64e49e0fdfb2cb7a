// Memory DPD estimation: the training context, the numeric kernels and the
// capture processing.
//
// A memory-DPD training leaves a capture of transmitted and loopback samples
// in memory. processDataMemDpd walks through it, possibly several times, and
// drives a stage machine held in the training context `dpdmemtrain_`:
// a memoryless model and a self-equaliser of the loopback path, the loopback
// impairments (DC, sample timing, RX-IQ), the memory-polynomial coefficients,
// the memoryless amplitude/phase table and finally the NMSE of the model.
// The kernels (delay lines, bases, normal equations, a square-root-free
// solver in a software floating-point format, CORDIC magnitude) work in
// integer arithmetic only, on statically allocated state.
//
// Only thread index 0 exists; every entry point that takes a thread index
// refuses (logs and does nothing) any other value.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  HALPHY_MEM_PAPRD_THREADS = 1,
  HALPHY_MEM_PAPRD_LINE = 48,          // entries of each delay line
  HALPHY_MEM_PAPRD_MAG_HIST = 16,
  HALPHY_MEM_PAPRD_MEMLESS_TERMS = 5,
  HALPHY_MEM_PAPRD_KERNELS = 27,       // memory-polynomial kernels
  HALPHY_MEM_PAPRD_TAPS = 5,           // memory taps d0 to d4
  HALPHY_MEM_PAPRD_RXIQ_TERMS = 5,
  HALPHY_MEM_PAPRD_EQL_TAPS = 17,      // self-equaliser taps
  HALPHY_MEM_PAPRD_SQ_CAND = 3,        // timing candidates
  HALPHY_MEM_PAPRD_SQ_BINS = 64,
  HALPHY_MEM_PAPRD_TABLE = 64,         // memoryless table entries (index 0 unused)
  HALPHY_MEM_PAPRD_ORDER_MAX = 27,     // largest order of the normal equations
  HALPHY_MEM_PAPRD_DDR_SIZE = 123904,  // bytes of the capture buffer
  HALPHY_MEM_PAPRD_RECORD = 16,        // bytes of one capture record (three samples)
  HALPHY_MEM_PAPRD_BASE_DELAY = 3,     // d0
};

// Filler words of a capture record that the capture never wrote.
enum : uint32_t {
  HALPHY_MEM_PAPRD_FILL_A = 0x0BADDA1A,  // words 0 and 2
  HALPHY_MEM_PAPRD_FILL_B = 0x0BADDA0A,  // words 1 and 3
};

// Training stages (`status_`).
enum : uint32_t {
  MEM_DPD_DONE = 0,
  MEMLESS_EST_FOR_SELF_EQL = 1,
  MEM_DPD_WAIT_SELF_EQL = 2,
  SELF_EQL_TRAINING = 3,
  RXIQ_TRAINING = 4,
  LB_IMPAIR_EST = 5,
  WAIT_FOR_SETTLE = 6,
  MEM_COEFF_TRAINING = 7,
  MEM_DPD_WAIT_NMSE = 8,
  MEM_DPD_NMSE_CALC = 9,
};

// A complex sample or coefficient of 32-bit parts.
struct halphy_mem_paprd_cplx {
  int32_t re, im;
};
// A complex value of 64-bit parts (products and accumulators).
struct halphy_mem_paprd_cplx64 {
  int64_t re, im;
};

// Software floating-point value: x = s * m * 2^(e - 32), m holding 32
// significant bits after normalisation (arithmetic results may carry their
// sign in m as well).
struct halphy_mem_paprd_sfloat {
  int64_t m;
  int16_t e;
  uint16_t book[3];  // bookkeeping copied from the template
  int64_t s;         // +1 or -1
};
struct halphy_mem_paprd_csfloat {
  halphy_mem_paprd_sfloat re, im;
};

// One RX-IQ correction term: a complex coefficient of 16-bit parts (kept in
// the low half-words) and its enable flag.
struct halphy_mem_paprd_rxiq_term {
  int32_t re, im;
  uint32_t on;
};
struct halphy_mem_paprd_rxiq_coef {
  halphy_mem_paprd_rxiq_term x0, conj_x0, conj_x1_minus_conj_xm1, conj_x0_3rd, x0_x0;
};

// The memory-DPD configuration (one record, set per chain and band).
struct halphy_mem_paprd_config {
  int8_t mem_tap_spacing;
  uint32_t memKernelMask;    // bits 0 to 26: kernels enabled
  uint8_t rxIQMask;          // bits 0 to 4: RX-IQ terms enabled
  int32_t postDpdScaling;    // 512 + a signed byte
  uint32_t enable_self_eql;  // 1: self-equalisation stages run
};
extern halphy_mem_paprd_config memDpdConfig_;

// The per-thread training context.
struct halphy_mem_dpd_train_ctx {
  // ---- stage machine
  uint32_t status_;
  uint32_t sample_cnt;
  uint32_t restartInput;
  uint32_t memCoefOn;
  uint32_t memlessEstDone, selfEqlDone, dcEstDone, sqTimingDone, rxiqDone, memCoefDone;

  // ---- configuration copied in by the training initialisation
  uint32_t enable_self_eql;
  uint32_t dcRemove, sqAlign, rxiqOn, magOn;
  int32_t postDpdScaling;

  // ---- receive and transmit pipelines
  halphy_mem_paprd_cplx txLine[HALPHY_MEM_PAPRD_LINE];  // newest at 0
  halphy_mem_paprd_cplx rxLine[HALPHY_MEM_PAPRD_LINE];
  halphy_mem_paprd_cplx curTx;                           // the stage's current transmit input
  halphy_mem_paprd_cplx dco;
  int32_t dcSum[2];
  int32_t sqOffset;
  halphy_mem_paprd_cplx sqBuf[2];                        // delayed samples of the timing alignment
  halphy_mem_paprd_rxiq_coef rxiq_coef;
  uint32_t rxiqTaps;
  halphy_mem_paprd_cplx rxiqSlot[3];                     // newest, middle, oldest
  uint32_t magHist[HALPHY_MEM_PAPRD_MAG_HIST];

  // ---- models
  halphy_mem_paprd_cplx64 memlessCoef[HALPHY_MEM_PAPRD_MEMLESS_TERMS];
  uint32_t kernelOn[HALPHY_MEM_PAPRD_KERNELS];
  uint32_t kernelCount;
  int32_t tapDelay[HALPHY_MEM_PAPRD_TAPS];

  // ---- timing estimate
  uint32_t sqCount[HALPHY_MEM_PAPRD_SQ_CAND][HALPHY_MEM_PAPRD_SQ_BINS];
  uint32_t sqLast[HALPHY_MEM_PAPRD_SQ_CAND][HALPHY_MEM_PAPRD_SQ_BINS];
  uint32_t sqErr[HALPHY_MEM_PAPRD_SQ_CAND][HALPHY_MEM_PAPRD_SQ_BINS];
  uint32_t sqAvg[HALPHY_MEM_PAPRD_SQ_CAND];

  // ---- self-equaliser
  uint32_t eqlCoef[HALPHY_MEM_PAPRD_EQL_TAPS];  // (im 16 bits << 16) | re 16 bits
  int32_t eql_nshift;
  uint32_t eqlCopy;                             // eqlCoef awaits the copy into the filter

  // ---- results read by the stores and the table programming
  int32_t memCoefRe[HALPHY_MEM_PAPRD_KERNELS];
  int32_t memCoefIm[HALPHY_MEM_PAPRD_KERNELS];
  uint16_t memlessAmp[HALPHY_MEM_PAPRD_TABLE];
  uint16_t memlessPhase[HALPHY_MEM_PAPRD_TABLE];
  int32_t n_shifter;
  uint64_t NMSE_acc, tx_acc;
  int32_t nmsex10;

  // ---- outcome of the last scan (logged only)
  uint32_t bDone;
  uint32_t trainedSamples;

  // ---- what the processing is given by the request it serves (the
  // memory-DPD request's owner sets them before processDataMemDpd; the
  // training initialisation keeps them)
  const uint8_t* memcap;  // the capture buffer (HALPHY_MEM_PAPRD_DDR_SIZE bytes)
  uint16_t freq;          // channel frequency (MHz)
  uint32_t wideBw;        // 1: bandwidth class 2 (80 MHz and wider)
  uint8_t band;           // 0: 2 GHz
  uint8_t chain, tableIdx;
  int8_t nmseLimit2g, nmseLimit5g;  // NMSE limits (dB)
  uint8_t* memEntry[2];   // memory-DPD caldb entry of chain 0 and chain 1 (may be null)
};
extern halphy_mem_dpd_train_ctx dpdmemtrain_[HALPHY_MEM_PAPRD_THREADS];

// The per-thread filter state of the self-equaliser.
struct halphy_mem_paprd_aux {
  halphy_mem_paprd_cplx txRing[HALPHY_MEM_PAPRD_EQL_TAPS];
  halphy_mem_paprd_cplx rxRing[HALPHY_MEM_PAPRD_EQL_TAPS];
  uint32_t ringPos;
  uint32_t flag;
  uint32_t limit;
  uint32_t word0, word1;
  uint32_t block[8];
  uint32_t coef[HALPHY_MEM_PAPRD_EQL_TAPS];  // the equaliser coefficients in use
};
extern halphy_mem_paprd_aux memDpdAux_[HALPHY_MEM_PAPRD_THREADS];

// The matrix work area: normal equations R w = p and the solver's storage.
struct halphy_mem_paprd_matrix {
  halphy_mem_paprd_cplx64 R[HALPHY_MEM_PAPRD_ORDER_MAX * HALPHY_MEM_PAPRD_ORDER_MAX];  // row stride 27
  halphy_mem_paprd_cplx64 p[HALPHY_MEM_PAPRD_ORDER_MAX];
  int8_t N;
  uint32_t count;
  halphy_mem_paprd_cplx sol[HALPHY_MEM_PAPRD_ORDER_MAX];
  halphy_mem_paprd_csfloat A[HALPHY_MEM_PAPRD_ORDER_MAX * HALPHY_MEM_PAPRD_ORDER_MAX];
  halphy_mem_paprd_sfloat D[HALPHY_MEM_PAPRD_ORDER_MAX];
  halphy_mem_paprd_csfloat y[HALPHY_MEM_PAPRD_ORDER_MAX];
};
extern halphy_mem_paprd_matrix memDpdMatrix_;

// ---- Configuration and training initialisation

// Takes the configuration of (chain, index) from the PAPRD parameters:
// bandCode 0 the 2 GHz fields, 1 the 5 GHz fields, anything else keeps the
// previous configuration.
void halphy_mem_paprd_SetConfig(uint32_t phy_id, uint32_t bandCode, uint32_t chain, uint32_t index);
// Prepares the context for a new training from the configuration.
void halphy_mem_paprd_InitTraining(uint32_t thread);
// Resets the self-equaliser's filter state.
void halphy_mem_paprd_InitAux(uint32_t thread);
// Clears the normal equations for order `n` (0..27; larger is refused).
void halphy_mem_paprd_ClearEquations(uint32_t n);

// ---- Pipelines and bases

void halphy_mem_paprd_PushRxSample(int32_t x_re, int32_t x_im, int32_t y_re, int32_t y_im, uint32_t thread);
// RX-IQ correction of the middle of three consecutive samples (oldest,
// middle, newest): re in the low word, im in the high.
uint64_t halphy_mem_paprd_RxIqCorrect(halphy_mem_paprd_cplx y_old, halphy_mem_paprd_cplx y_mid,
                                      halphy_mem_paprd_cplx y_new, uint32_t thread);
// The memoryless model output for the new transmit sample.
halphy_mem_paprd_cplx halphy_mem_paprd_PushTxSample(int32_t x_re, int32_t x_im, int32_t y_re, int32_t y_im,
                                                    uint32_t thread);
void halphy_mem_paprd_MemlessBasis(halphy_mem_paprd_cplx out[HALPHY_MEM_PAPRD_MEMLESS_TERMS], uint32_t thread);
halphy_mem_paprd_cplx halphy_mem_paprd_MemlessModel(uint32_t thread);
// The memory basis of the enabled kernels (u, kernelCount entries, from the
// receive line) and the desired value d (the entry at delay d0 of
// `samples`, the transmit line; null: the context's); returns the number
// of entries written.
uint32_t halphy_mem_paprd_MemBasis(const halphy_mem_paprd_cplx* samples, halphy_mem_paprd_cplx* u,
                                   halphy_mem_paprd_cplx* d, uint32_t thread);

// ---- Normal equations and solver

void halphy_mem_paprd_Accumulate(const halphy_mem_paprd_cplx* u, uint32_t ignored, int32_t d_re, int32_t d_im,
                                 uint32_t thread);
void halphy_mem_paprd_FillHermitian(uint32_t thread);
// 1 when the stage is done (more than 9999 samples).
uint32_t halphy_mem_paprd_RxIqTrain(uint32_t thread);
// Solves the accumulated equations into memDpdMatrix_.sol; 0 when a pivot
// was zero (the solution is then all zeros).
uint32_t halphy_mem_paprd_Solve(uint32_t thread);

// ---- Small routines and soft-float arithmetic

uint64_t halphy_mem_paprd_Conj(int32_t re, int32_t im);
void halphy_mem_paprd_CordicMag(int32_t a, int32_t b, uint32_t* mag);
void halphy_mem_paprd_SfFromInt(halphy_mem_paprd_sfloat* out, int64_t value);
void halphy_mem_paprd_SfAdd(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b);
void halphy_mem_paprd_SfSub(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b);
void halphy_mem_paprd_SfMul(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b);
void halphy_mem_paprd_SfDiv(halphy_mem_paprd_sfloat* out, const halphy_mem_paprd_sfloat* a,
                            const halphy_mem_paprd_sfloat* b);
void halphy_mem_paprd_CMul(halphy_mem_paprd_csfloat* out, const halphy_mem_paprd_csfloat* a,
                           const halphy_mem_paprd_csfloat* b);
void halphy_mem_paprd_CMulCopy(halphy_mem_paprd_csfloat* out, halphy_mem_paprd_csfloat a,
                               halphy_mem_paprd_csfloat b);
void halphy_mem_paprd_CDiv(halphy_mem_paprd_csfloat* out, const halphy_mem_paprd_csfloat* a,
                           const halphy_mem_paprd_sfloat* b);

// ---- Capture processing and NMSE check

// Runs the whole processing of the capture at dpdmemtrain_[thread].memcap.
void processDataMemDpd(uint32_t thread);
// 1 when the training's NMSE is below the band's limit; 0 otherwise (and
// the trained table's valid bit is cleared in the chain's caldb entry).
uint32_t halphy_paprd_device_CheckMemDpdNmse(uint32_t phy_id, uint32_t thread);
// The NMSE in 0.1 dB of reference energy T over error energy A.
int32_t halphy_mem_paprd_NmseX10(uint64_t T, uint64_t A);

// ---- The hand-off to the memory-DPD thread

// The request record of a processing thread (only record 0 is used):
// written by the calibration thread before the scheduling, read by the
// processing and the completion on the memory-DPD thread.
struct halphy_mem_dpd_request {
  uint8_t chain;           // chain trained
  uint8_t chainMask;       // chain mask of the run
  uint8_t tableIdx;        // table index trained
  uint32_t quality;        // training quality of the capture
  uint16_t gainB, gainA;   // the chain's two gain values (second, then first output of the gain query)
  uint16_t freq;           // channel frequency (MHz)
  uint32_t wideBw;         // 1: bandwidth class 2
  uint8_t band;            // band of freq
  uint8_t bwClass;         // 0 20 MHz, 1 40 MHz, 2 wider
  uint8_t* coefBlocks;     // the chain's memory-DPD record: coefficient blocks (84 bytes per index AND 3)
  uint8_t* dpdStart;       // same record: memoryless tables (64 words per index AND 3)
  uint8_t* dpdCtrlStart;   // same record: control block
  uint8_t* blockA;         // same record: a further block
  uint32_t idxField;       // (table index x 256) AND 0x300
  uint8_t* blockB;         // same record: the per-position control data records
  uint8_t* memEntry[2];    // current memory-DPD entry of chain 0 and of chain 1
  uint8_t fcsTable;        // the phy's result table when the request was made
  uint32_t needCal[2];     // per chain: the memory-DPD need status was 1 (calibrate)
};
extern halphy_mem_dpd_request halphy_mem_dpd_req[HALPHY_MEM_PAPRD_THREADS];

// The processing of request `index` on its thread (other indexes refused
// with a log), with its run time logged.
void halphy_paprd_ProcessMemDpdTraining(uint32_t index);
// The per-chain validation after a completion: the entries of the chains
// that are complete (four valid tables or `maxAttempts` attempts) and were
// to be calibrated are marked valid. Returns 1 when every chain of the
// request's mask is complete.
uint32_t halphyPaprdValidateMemCalibration(uint32_t index, uint32_t maxAttempts);
// `memMaxAttempts` of the phy's PAPRD parameters.
uint32_t halphy_paprd_GetMemDpdMaxAttempts(uint32_t phy_id);
