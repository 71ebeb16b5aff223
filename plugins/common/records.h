/*
 * The host records, selectors and result codes the acquire and export modules work with.
 *
 * A host hands a module one record per run and calls its entry point with a selector. The
 * records below carry only the fields the modules read or write, at fixed byte offsets; the
 * bytes between them belong to the host and are left alone. Offsets are fixed for the
 * platform's pointer size: the acquire record's field table is the one of a 32-bit host, the
 * export record's that of a 64-bit host, and the other pointer size follows from natural
 * alignment (asserted below for both, so host and module always agree).
 *
 * Plain C: a host may be written in C.
 */
#ifndef RIDGEPAK_PLUGIN_RECORDS_H
#define RIDGEPAK_PLUGIN_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define RIDGEPAK_RECORD_ASSERT(cond, what) static_assert(cond, what)
#else
#define RIDGEPAK_RECORD_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* Selectors. */
enum {
  kSelectorAbout = 0,
  kSelectorStart = 1,
  kSelectorContinue = 2,
  kSelectorFinish = 3,
  kSelectorPrepare = 4,
  kSelectorFinalize = 5 /* acquire only */
};

/* Results (16-bit). */
enum {
  kResultOk = 0,
  kResultCancelled = -128,
  kResultAcquireBadSelector = -30000,
  kResultExportBadSelector = -30200
};

enum { kImageModeRGB = 3 };

typedef struct PluginPoint {
  int16_t v; /* rows */
  int16_t h; /* columns */
} PluginPoint;

typedef struct PluginRect {
  int16_t top, left, bottom, right;
} PluginRect;

/* The host's callback that moves the pixel exchange on: the acquire module calls it to hand
 * over the pixels in data, the export module to have the host fill data. Non-zero results are
 * the host's errors and end the module's step. */
typedef int16_t (*PluginAdvanceState)(void);

typedef struct AcquireRecord {
  uint8_t reserved0[12];
  int32_t maxData;       /* 12: set to 0 at Prepare */
  int16_t imageMode;     /* 16: kImageModeRGB */
  PluginPoint imageSize; /* 18, 20 */
  int16_t depth;         /* 22: bits per channel, 8 */
  int16_t planes;        /* 24: 3 */
  uint8_t reserved1[778];
  void* data;         /* 804: interleaved pixels, owned by the module */
  PluginRect theRect; /* 808 */
  int16_t loPlane;    /* 816 */
  int16_t hiPlane;    /* 818 */
  int16_t colBytes;   /* 820 */
  uint8_t reserved2[2];
  int32_t rowBytes;   /* 824 */
  int16_t planeBytes; /* 828 */
  uint8_t reserved3[2];
  uint8_t filename[256]; /* 832: count byte, then at most 255 bytes */
  uint8_t reserved4[121];
  uint8_t flagBeforeAcquireAgain; /* 1209: cleared at Start */
  uint8_t acquireAgain;           /* 1210: another file follows */
  uint8_t reserved5[17];
  PluginAdvanceState advanceState; /* 1228 */
} AcquireRecord;

typedef struct ExportRecord {
  uint8_t reserved0[30];
  PluginPoint imageSize; /* 30, 32: rows, columns of the document */
  uint8_t reserved1[2];
  int16_t planes; /* 36: channels of the document */
  uint8_t reserved2[778];
  PluginRect theRect; /* 816: the area asked for; empty ends the exchange */
  int16_t loPlane;    /* 824 */
  int16_t hiPlane;    /* 826 */
  uint8_t reserved3[4];
  void* data; /* 832: the host's pixels after advanceState */
  uint8_t reserved4[408];
  PluginAdvanceState advanceState; /* 1248 on a 64-bit host */
} ExportRecord;

#define RIDGEPAK_AT(type, field, offset) \
  RIDGEPAK_RECORD_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)

/* Fields before the first pointer sit at the same offsets on every host. */
RIDGEPAK_AT(AcquireRecord, maxData, 12);
RIDGEPAK_AT(AcquireRecord, imageMode, 16);
RIDGEPAK_AT(AcquireRecord, imageSize, 18);
RIDGEPAK_AT(AcquireRecord, depth, 22);
RIDGEPAK_AT(AcquireRecord, planes, 24);
RIDGEPAK_AT(ExportRecord, imageSize, 30);
RIDGEPAK_AT(ExportRecord, planes, 36);
RIDGEPAK_AT(ExportRecord, theRect, 816);
RIDGEPAK_AT(ExportRecord, loPlane, 824);
RIDGEPAK_AT(ExportRecord, hiPlane, 826);
RIDGEPAK_AT(ExportRecord, data, 832);

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit host: the acquire record's table. */
RIDGEPAK_AT(AcquireRecord, data, 804);
RIDGEPAK_AT(AcquireRecord, theRect, 808);
RIDGEPAK_AT(AcquireRecord, loPlane, 816);
RIDGEPAK_AT(AcquireRecord, hiPlane, 818);
RIDGEPAK_AT(AcquireRecord, colBytes, 820);
RIDGEPAK_AT(AcquireRecord, rowBytes, 824);
RIDGEPAK_AT(AcquireRecord, planeBytes, 828);
RIDGEPAK_AT(AcquireRecord, filename, 832);
RIDGEPAK_AT(AcquireRecord, flagBeforeAcquireAgain, 1209);
RIDGEPAK_AT(AcquireRecord, acquireAgain, 1210);
RIDGEPAK_AT(AcquireRecord, advanceState, 1228);
RIDGEPAK_AT(ExportRecord, advanceState, 1244);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* 64-bit host: the export record's table; the acquire record's pointer lands on the next
 * 8-byte boundary and moves what follows it. */
RIDGEPAK_AT(ExportRecord, advanceState, 1248);
RIDGEPAK_AT(AcquireRecord, data, 808);
RIDGEPAK_AT(AcquireRecord, theRect, 816);
RIDGEPAK_AT(AcquireRecord, loPlane, 824);
RIDGEPAK_AT(AcquireRecord, hiPlane, 826);
RIDGEPAK_AT(AcquireRecord, colBytes, 828);
RIDGEPAK_AT(AcquireRecord, rowBytes, 832);
RIDGEPAK_AT(AcquireRecord, planeBytes, 836);
RIDGEPAK_AT(AcquireRecord, filename, 840);
RIDGEPAK_AT(AcquireRecord, flagBeforeAcquireAgain, 1217);
RIDGEPAK_AT(AcquireRecord, acquireAgain, 1218);
RIDGEPAK_AT(AcquireRecord, advanceState, 1240);
#endif

#undef RIDGEPAK_AT

/* Entry points, as the PiPL names them. selector: a kSelector value; data: the module's data
 * word (not used); result: receives the 16-bit result. */
typedef void (*AcquireEntryProc)(int16_t selector, AcquireRecord* record, intptr_t* data,
                                 int16_t* result);
typedef int16_t (*ExportEntryProc)(int16_t selector, ExportRecord* record, intptr_t* data,
                                   int16_t* result);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEPAK_PLUGIN_RECORDS_H */
