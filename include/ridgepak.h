/*
 * ridgepak: WSQ fingerprint image compression, NIST Type-8 signature fields and picture
 * conversion. Public C interface of libridgepak.so and libridgepak64.so.
 *
 * Both libraries export the same functions. libridgepak64.so exports them under their plain
 * names (WSQ_encode_stream); libridgepak.so, the classic flavour, exports every function with a
 * leading underscore (_WSQ_encode_stream). Define RIDGEPAK_CLASSIC to 1 before including this
 * header to compile against the classic library; the declarations below then carry the
 * underscore names.
 *
 * Ownership, in short:
 *  - Inputs (pixels, streams, bitmaps, file names) stay the caller's and are only read.
 *  - WSQ_encode_stream and WSQ_decode_stream: the buffer a call returns is released by the
 *    next call of the same function, which frees what the caller's pointer variable then holds
 *    (only if the library handed it out). Pass the same variable back; never free it yourself.
 *  - Bitmaps returned by CreateBMPFromFile, CreateBMPFromWSQByteArray and the
 *    CreateHBITMAPfromNISTType8* functions share one slot: each of these calls releases the
 *    bitmap the previous one returned. ConvertHBITMAPtoGrayScale256 has a slot of its own.
 *    Copy a returned bitmap if you need it longer; do not delete it.
 *  - The field returned by the CreateNISTType8*FieldfromHBITMAP functions lives until the next
 *    call of either of them.
 *  - Gray images returned by CreateImageFromNISTType8*BinaryField are new at every call;
 *    release them with FreeNISTType8Image.
 *  - Bitmaps you create with CreateDIBFromPixels are yours: delete them with DeleteDIB.
 *
 * The library keeps process-wide settings and result slots without locks: serialize calls,
 * except that WSQ_encode_stream and WSQ_decode_stream may run on several threads at once
 * once their first call has returned (each thread passing back only its own buffers).
 *
 * File names are zero-terminated UTF-8.
 */
#ifndef RIDGEPAK_H
#define RIDGEPAK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define RIDGEPAK_CALL __cdecl
#else
#  define RIDGEPAK_CALL
#endif

#if defined(RIDGEPAK_BUILDING)
#  if defined(_WIN32)
#    define RIDGEPAK_API __declspec(dllexport)
#  else
#    define RIDGEPAK_API __attribute__((visibility("default")))
#  endif
#else
#  define RIDGEPAK_API
#endif

#if defined(RIDGEPAK_CLASSIC) && RIDGEPAK_CLASSIC
#  define RIDGEPAK_FN_(name) _##name
#else
#  define RIDGEPAK_FN_(name) name
#endif
#define RIDGEPAK_FN(name) RIDGEPAK_FN_(name)

/* An opaque handle naming a device-independent bitmap held by the library. Handles are
 * checked on every use: a null, unknown or deleted handle makes the call fail cleanly. A
 * handle belongs to the library that made it: libridgepak and libridgepak64 loaded in one
 * process do not know each other's handles. */
typedef struct RidgepakBitmap_* HBITMAP;

/* ---- Settings ------------------------------------------------------------------------- */

RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(WriteWSQ_bitrate)(double bitrate);
RIDGEPAK_API double RIDGEPAK_CALL RIDGEPAK_FN(ReadWSQ_bitrate)(void);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(WriteWSQ_ppi)(int32_t ppi);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadWSQ_ppi)(void);
/* Stores the pointer itself: keep the text alive and unchanged while it is the setting. */
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(WriteWSQ_comment)(const char* comment);
RIDGEPAK_API const char* RIDGEPAK_CALL RIDGEPAK_FN(ReadWSQ_comment)(void);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadWSQ_implementation_number)(void);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(WriteTIFFcompression)(int32_t compression);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadTIFFcompression)(void);
/* The predictor is a 16-bit value: only the low 16 bits of the argument are kept. */
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(WriteTIFFpredictor)(int32_t predictor);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadTIFFpredictor)(void);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(SetShowFilePropertiesDialog)(int32_t show);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(ShowFileConverter)(void);

/* ---- WSQ streams in memory ------------------------------------------------------------ */

/* Decodes a WSQ stream. Returns 1 when the call ran to its end (a failed decode leaves
 * *pixels null on every call but the first), or -40, -88, -91, -92 when the stream's first
 * two markers cannot be read. Every WSQ decode of the library (this function, the byte-array
 * and file loads) refuses frames of more than 2^27 pixels or with a side below 49, before
 * allocating anything. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(WSQ_decode_stream)(
    const uint8_t* stream, int32_t length, uint8_t** pixels, int32_t* width, int32_t* height,
    int32_t* ppi, char** comment);

/* Encodes width x height 8-bit gray pixels (top row first). Always returns 1; on failure
 * *stream is null (set it to null before the first call). */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(WSQ_encode_stream)(
    const uint8_t* pixels, int32_t width, int32_t height, double bitrate, int32_t ppi,
    const char* comment, uint8_t** stream, int32_t* length);

/* ---- Image files, WSQ byte arrays, gray bitmaps --------------------------------------- */

/* Format codes of SaveBMPToFile and SaveWSQByteArrayToImageFile. */
enum {
  RIDGEPAK_FORMAT_WSQ = 1, RIDGEPAK_FORMAT_BMP = 2, RIDGEPAK_FORMAT_TIFF = 3,
  RIDGEPAK_FORMAT_PNG = 4, RIDGEPAK_FORMAT_JPEG = 5, RIDGEPAK_FORMAT_TGA = 6,
  RIDGEPAK_FORMAT_SGI = 7, RIDGEPAK_FORMAT_JP2 = 8, RIDGEPAK_FORMAT_JPC = 9,
  RIDGEPAK_FORMAT_PBM = 10, RIDGEPAK_FORMAT_PGM = 11, RIDGEPAK_FORMAT_PPM = 12,
  RIDGEPAK_FORMAT_GIF = 13, RIDGEPAK_FORMAT_PNM = 14, RIDGEPAK_FORMAT_RAS = 15,
  RIDGEPAK_FORMAT_MNG = 16, RIDGEPAK_FORMAT_PCX = 17
};

RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateBMPFromFile)(const char* file_name);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(SaveBMPToFile)(
    HBITMAP bitmap, const char* file_name, int32_t format_code);
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateBMPFromWSQByteArray)(
    const uint8_t* stream, int32_t length);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(SaveWSQByteArrayToImageFile)(
    const uint8_t* stream, int32_t length, const char* file_name, int32_t format_code);
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(ConvertHBITMAPtoGrayScale256)(HBITMAP bitmap);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(SaveHBITMAPtoFileAsGrayScale256BMP)(
    HBITMAP bitmap, const char* file_name);

/* ---- NIST Type-8 signature image fields ----------------------------------------------- */

/* Fields hold height rows of ceil(width / 8) bytes (the leftmost pixel in the most
 * significant bit, the bits past the width 0), uncompressed or as one Group 4 stream; a pixel
 * above 128 is a 1 bit. An inversion flag of any value but 0 complements the bits. The
 * fromImage functions free the field *field holds only if an earlier call stored it there,
 * and leave *field and *field_length unchanged when they fail. Images larger than 2^28 pixels
 * are refused. */

RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(SetNISTType8ImageColorInversion)(
    int32_t uncompressed_to_image, int32_t image_to_uncompressed, int32_t unused,
    int32_t compressed);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(CreateNISTType8UncompressedBinaryFieldfromImage)(
    const uint8_t* image, int32_t width, int32_t height, uint8_t** field, int32_t* field_length);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(CreateNISTType8CompressedBinaryFieldfromImage)(
    const uint8_t* image, int32_t width, int32_t height, uint8_t** field, int32_t* field_length);
RIDGEPAK_API uint8_t* RIDGEPAK_CALL RIDGEPAK_FN(CreateImageFromNISTType8UncompressedBinaryField)(
    const uint8_t* field, int32_t field_length, int32_t width, int32_t height);
RIDGEPAK_API uint8_t* RIDGEPAK_CALL RIDGEPAK_FN(CreateImageFromNISTType8CompressedBinaryField)(
    const uint8_t* field, int32_t field_length, int32_t width, int32_t height);
RIDGEPAK_API uint8_t* RIDGEPAK_CALL RIDGEPAK_FN(CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(
    HBITMAP bitmap);
RIDGEPAK_API uint8_t* RIDGEPAK_CALL RIDGEPAK_FN(CreateNISTType8CompressedBinaryFieldfromHBITMAP)(
    HBITMAP bitmap);
RIDGEPAK_API uint8_t* RIDGEPAK_CALL RIDGEPAK_FN(CreateNISTType8BinaryFieldfromHBITMAP)(
    HBITMAP bitmap, int32_t compression);
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateHBITMAPfromNISTType8UncompressedBinaryField)(
    int32_t width, int32_t height, const uint8_t* field, int32_t field_length);
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateHBITMAPfromNISTType8CompressedBinaryField)(
    int32_t width, int32_t height, const uint8_t* field, int32_t field_length);
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateHBITMAPfromNISTType8BinaryField)(
    int32_t width, int32_t height, int32_t compression, const uint8_t* field,
    int32_t field_length);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadType8DataWidth)(void);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadType8DataHeight)(void);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadSizeOfNISTType8BinaryField)(void);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadType8DataCompressionType)(void);
/* Releases a gray image returned by CreateImageFromNISTType8*BinaryField (null is ignored). */
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(FreeNISTType8Image)(uint8_t* image);

/* ---- Bitmaps ---------------------------------------------------------------------------- */

/* Description of a device-independent bitmap. */
typedef struct RidgepakBitmapInfo {
  int32_t width;          /* pixels, at least 1 */
  int32_t height;         /* rows: positive = rows stored bottom-up, negative = top-down */
  int32_t bits_per_pixel; /* 1, 4, 8, 16, 24 or 32 */
  int32_t stride;         /* bytes per stored row: ((width * bits_per_pixel + 31) / 32) * 4
                             (ignored by CreateDIBFromPixels) */
  int32_t palette_size;   /* palette entries (bits_per_pixel <= 8), else 0. CreateDIBFromPixels
                             takes this many (0: all 2^bits_per_pixel) and makes the others
                             black; ReadDIBInfo reports 2^bits_per_pixel */
  int32_t x_pels_per_meter, y_pels_per_meter; /* resolution, 0 when unknown */
  uint8_t palette[256][4];                  /* blue, green, red, reserved per entry */
} RidgepakBitmapInfo;

/* Creates a bitmap from caller pixels: |height| rows of `stride` bytes (0 = the padded row
 * length above; at least the bytes the pixels of a row fill) in the order the sign of height
 * gives, with the palette for 8 bits or fewer. 16-bit pixels are 5-5-5 (blue lowest), 24-bit
 * blue, green, red, 32-bit blue, green, red and an unused byte. Pixel memory is limited to
 * 1 GiB. The handle is the caller's: delete it with DeleteDIB. Null on failure. */
RIDGEPAK_API HBITMAP RIDGEPAK_CALL RIDGEPAK_FN(CreateDIBFromPixels)(
    const RidgepakBitmapInfo* info, const void* pixels, int32_t stride);
/* Fills *info from a bitmap. 1 on success, 0 for a null, unknown or deleted handle. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadDIBInfo)(HBITMAP bitmap, RidgepakBitmapInfo* info);
/* Copies the stored rows (info.stride x |info.height| bytes, in stored order) into buffer.
 * Returns the number of bytes copied, 0 on failure or when buffer_size is too small. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(ReadDIBPixels)(
    HBITMAP bitmap, void* buffer, int32_t buffer_size);
/* Deletes a bitmap. 1 when deleted, 0 for a null, unknown or already deleted handle. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(DeleteDIB)(HBITMAP bitmap);

/* ---- Reentrant convenience API -----------------------------------------------------------
 *
 * The rp_ functions keep no process-wide state: settings, slots and the shared raster object
 * of the functions above are neither read nor written, so any number of threads may call any
 * rp_ function at once. Each returns RP_OK (0) or a negative RP_ERR_* status; on failure the
 * calling thread's rp_last_error() holds a one-line reason (the codec's diagnostic, or the
 * picture library's own message). Everything an rp_ function hands out belongs to the caller
 * and is released with rp_free. Pixels are 8-bit gray, top row first, rows of width bytes.
 * Like every export, the classic library names them with a leading underscore. */

#define RIDGEPAK_VERSION_MAJOR 0
#define RIDGEPAK_VERSION_MINOR 2
#define RIDGEPAK_VERSION_PATCH 0
#define RIDGEPAK_VERSION_STRING "0.2.0"
/* major * 10000 + minor * 100 + patch, for #if tests */
#define RIDGEPAK_VERSION_NUMBER 200

enum {
  RP_OK = 0,
  RP_ERR_ARGUMENT = -1,    /* null pointer, bad size, rate not positive and finite, ... */
  RP_ERR_MEMORY = -2,      /* an allocation failed */
  RP_ERR_IO = -3,          /* a file could not be opened, read, written or renamed */
  RP_ERR_FORMAT = -4,      /* not a picture the library reads, or a damaged one */
  RP_ERR_UNSUPPORTED = -5, /* the format cannot be written, or the option does not apply */
  RP_ERR_CODEC = -6,       /* the WSQ or Group 4 codec refused the data */
  RP_ERR_LIMIT = -7        /* larger than the library's size limits */
};

/* A gray picture handed out by rp_load_file, rp_load_memory and rp_wsq_decode. */
typedef struct rp_image {
  uint8_t* pixels;         /* width * height bytes; release with rp_free */
  int32_t width, height;
  double ppi_x, ppi_y;     /* resolution the data records; 0 when it records none */
  const char* format;      /* format found by content ("wsq", "png", "tiff", "pgm", ...), as
                              rp_format_list names it; static */
  int32_t page_count;      /* pages of a TIFF file; 1 for every other format */
  int32_t orientation;     /* TIFF orientation tag or JPEG EXIF orientation 1..8 as recorded
                              (1 when none). JPEG pixels come as stored; TIFF pixels come
                              with the tag's flips applied (1 to 4 upright, 5 to 8 still
                              transposed). */
} rp_image;

/* Options of rp_save_* and rp_wsq_encode. Zero-initialise, then set what you need; fields
 * left 0 take the defaults noted. */
typedef struct rp_options {
  double bitrate;          /* WSQ bits per pixel; 0 = 0.75; otherwise must be > 0, finite.
                              JPEG 2000 saves: 0 (or 8 and above) = lossless, else the code
                              stream's size in bits per pixel */
  int32_t ppi;             /* resolution to record, 0 .. 65535; 0 = none (WSQ: 500) */
  const char* comment;     /* WSQ comment segment text, or null */
  int32_t quality;         /* JPEG quality 1..100; 0 = 90 */
  int32_t page;            /* rp_load_*: page or frame to read, from 0 */
} rp_options;

/* Library version, "major.minor.patch". */
RIDGEPAK_API const char* RIDGEPAK_CALL RIDGEPAK_FN(rp_version)(void);
/* Reason of the calling thread's last failed rp_ call ("" when none). Valid until that
 * thread's next rp_ call. */
RIDGEPAK_API const char* RIDGEPAK_CALL RIDGEPAK_FN(rp_last_error)(void);
/* Releases anything an rp_ function handed out (null is ignored). */
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(rp_free)(void* memory);

/* Loads any picture the library reads (WSQ included), the format found by content whatever
 * the file's name, as gray (colour through the library's gray rule: luminance in
 * libridgepak64.so, the average in the classic library). options may be null; only its page
 * is used (a page other than 0 of anything but a TIFF file is RP_ERR_UNSUPPORTED). Files up
 * to 1 GiB; pictures up to 2^28 bytes of pixels. On failure *out is zeroed. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_load_file)(
    const char* path, const rp_options* options, rp_image* out);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_load_memory)(
    const uint8_t* data, size_t size, const rp_options* options, rp_image* out);

/* Writes gray pixels as `format` ("wsq", "png", "bmp", "tiff", ... as rp_format_list gives,
 * or one of its extensions; null = from the path's extension; required for rp_save_memory).
 * rp_save_file writes the file whole or not at all: a new file in the same folder, flushed to
 * the disk and renamed over the target (a symbolic link is written through); an existing
 * file keeps its permission bits. The resolution goes into every format with a field for
 * it. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_save_file)(
    const uint8_t* pixels, int32_t width, int32_t height, const char* path, const char* format,
    const rp_options* options);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_save_memory)(
    const uint8_t* pixels, int32_t width, int32_t height, const char* format,
    const rp_options* options, uint8_t** out, size_t* out_size);

/* WSQ in memory. rp_wsq_decode sets out->ppi_x and ppi_y to the stream's ppi (0 when it
 * records none). */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_wsq_encode)(
    const uint8_t* pixels, int32_t width, int32_t height, const rp_options* options,
    uint8_t** out, size_t* out_size);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_wsq_decode)(
    const uint8_t* data, size_t size, rp_image* out);
/* Describes a WSQ stream as a JSON text (frame, ppi, comments and NIST_COM entries,
 * segments, tables, blocks; the keys of `ridgepak info --json` for a WSQ file, less "file",
 * with "schema_version", "bit_depth" and "compressed_bits_per_pixel"). A damaged stream is
 * described up to the damage ("complete": false, "error"); RP_ERR_FORMAT when the data does
 * not start a WSQ stream. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_wsq_describe)(
    const uint8_t* data, size_t size, char** json);

/* Type-8 signature fields of gray pixels, uncompressed (compressed = 0) or Group 4
 * (compressed = 1), with the inversion flags of a freshly loaded library: a pixel above 128
 * reads back as 255, one of 128 or less as 0. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_type8_encode)(
    const uint8_t* pixels, int32_t width, int32_t height, int32_t compressed, uint8_t** out,
    size_t* out_size);
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_type8_decode)(
    const uint8_t* field, size_t size, int32_t width, int32_t height, int32_t compressed,
    uint8_t** pixels);

/* The formats as a JSON text: per format its name, extensions, whether it is read and
 * written. */
RIDGEPAK_API int32_t RIDGEPAK_CALL RIDGEPAK_FN(rp_format_list)(char** json);

/* ---- Host hooks ------------------------------------------------------------------------- */

enum { RIDGEPAK_ICON_NONE = 0, RIDGEPAK_ICON_ERROR = 1, RIDGEPAK_ICON_INFORMATION = 2,
       RIDGEPAK_ICON_WARNING = 3 };

/* Receives every message box the library would show (caption, text, icon). The default
 * writes one line to standard error. Null restores the default. */
typedef void (*RidgepakMessageBoxHandler)(const char* caption, const char* text, int32_t icon,
                                          void* user);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(SetMessageBoxHandler)(
    RidgepakMessageBoxHandler handler, void* user);

/* Receives every diagnostic line of the codecs ("ERROR : ..."), text as printed. The default
 * writes it to standard error. Null restores the default. */
typedef void (*RidgepakDiagnosticHandler)(const char* text, void* user);
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(SetDiagnosticHandler)(
    RidgepakDiagnosticHandler handler, void* user);

/* ---- Property forms --------------------------------------------------------------------- */

/* libridgepak.so shows two modal property forms: "WSQ Properties" (bit rate, ppi, comment)
 * and "TIFF Properties" (compression, predictor), while it saves with
 * SetShowFilePropertiesDialog(1). Its WSQ setters also write their value into the WSQ form's
 * boxes. libridgepak64.so shows no forms; it accepts a presenter and never calls it.
 *
 * A presenter shows one form to a person and returns how it was closed. The default one draws
 * a real window when a display is there (DISPLAY is set and the window module ridgepak_fltk.so
 * lies in the library's folder); otherwise it closes every form at once as if OK had been
 * pressed, so a save takes the values the boxes hold. SetFormPresenter replaces it.
 *
 * A presenter sees the form only through the RidgepakFormOps table it is given, and reports
 * everything a person does through it, so that the form's events (key filters, Cancel
 * restoring the values it opened with, a list choice enabling a box) run as they would for a
 * person:
 *   1. show() first, with the screen the form appears on: it places the form (info() then
 *      gives left and top) and runs the form's show event;
 *   2. draw the controls (control() for index 0 .. control_count - 1, item() for list items);
 *   3. for every typed character in an edit box call key_press(); a result of 0 means the key
 *      is discarded, otherwise apply the returned key to the box (8 is backspace) and report
 *      the box's new text with set_text(). A presenter without edit boxes of its own calls
 *      type_key() instead, which filters the key and applies it at the end of the text.
 *      Text that is pasted or deleted without a typed character goes to set_text() directly;
 *   4. a list choice goes to select_item(), a button press to click();
 *   5. after every call re-read the controls: events change texts, selections and flags;
 *   6. when click() returns non-zero the form closes with that modal result (1 OK, 2 Cancel):
 *      return it. A form closed otherwise (its window's close box) returns 2.
 * Texts are UTF-8. Pointers filled in by info(), control() and item() stay valid until the
 * next call that changes the form. Calls with an unknown control index do nothing and return
 * 0; disabled controls take no input and read-only boxes keep their text. */

typedef struct RidgepakForm RidgepakForm; /* opaque */

enum { RIDGEPAK_CONTROL_BEVEL = 1, RIDGEPAK_CONTROL_LABEL = 2, RIDGEPAK_CONTROL_BUTTON = 3,
       RIDGEPAK_CONTROL_EDIT = 4, RIDGEPAK_CONTROL_DROP_DOWN_LIST = 5 };
/* Control flags. */
enum { RIDGEPAK_CONTROL_DEFAULT = 1,       /* button pressed by Enter */
       RIDGEPAK_CONTROL_CANCEL = 2,        /* button pressed by Escape */
       RIDGEPAK_CONTROL_DISABLED = 4,      /* takes no input, drawn greyed */
       RIDGEPAK_CONTROL_READ_ONLY = 8,     /* edit box whose text cannot be changed */
       RIDGEPAK_CONTROL_WINDOW_COLOUR = 16 /* edit box drawn in the window colour (white);
                                              without it, in the button face colour */ };
enum { RIDGEPAK_PLACE_SCREEN_CENTER = 0, RIDGEPAK_PLACE_DESKTOP_CENTER = 1 };
enum { RIDGEPAK_MODAL_OK = 1, RIDGEPAK_MODAL_CANCEL = 2 };

/* The primary screen's size and the desktop spanning every screen, in pixels. */
typedef struct RidgepakScreen {
  int32_t width, height;
  int32_t desktop_left, desktop_top, desktop_width, desktop_height;
} RidgepakScreen;

typedef struct RidgepakFormInfo {
  const char* caption;
  int32_t client_width, client_height;
  int32_t left, top;          /* screen position of the client area, set by show() */
  int32_t placement;          /* RIDGEPAK_PLACE_* */
  const char* font_name;      /* "" = the presenter's default font */
  int32_t font_height;        /* 0 = default; negative = character height in pixels */
  int32_t has_icon;
  int32_t control_count;
} RidgepakFormInfo;

typedef struct RidgepakControlInfo {
  const char* name;
  int32_t kind;                      /* RIDGEPAK_CONTROL_BEVEL ... */
  int32_t left, top, width, height;  /* in the client area */
  const char* text;                  /* caption of a label or button, text of an edit box,
                                        selected item of a list ("" when none) */
  int32_t item_count, item_index;    /* list items and the selected one (-1: none) */
  int32_t item_height;
  int32_t tab_order;                 /* -1: takes no focus */
  int32_t flags;                     /* RIDGEPAK_CONTROL_DEFAULT ... */
  int32_t modal_result;              /* button: the result it closes the form with, or 0 */
} RidgepakControlInfo;

typedef struct RidgepakFormOps {
  int32_t size; /* sizeof(RidgepakFormOps) of the library; later versions only append */
  void (*info)(const RidgepakForm* form, RidgepakFormInfo* out);
  int32_t (*control)(const RidgepakForm* form, int32_t index, RidgepakControlInfo* out);
  const char* (*item)(const RidgepakForm* form, int32_t control, int32_t item);
  int32_t (*find)(const RidgepakForm* form, const char* name); /* index, or -1 */
  void (*show)(RidgepakForm* form, const RidgepakScreen* screen);
  uint32_t (*key_press)(RidgepakForm* form, int32_t control, uint32_t key);
  int32_t (*type_key)(RidgepakForm* form, int32_t control, uint32_t key); /* 1: applied */
  int32_t (*set_text)(RidgepakForm* form, int32_t control, const char* text); /* 1: set */
  int32_t (*select_item)(RidgepakForm* form, int32_t control, int32_t item); /* 1: chosen */
  int32_t (*click)(RidgepakForm* form, int32_t control); /* modal result, 0: stays open */
} RidgepakFormOps;

/* Shows a form modally and returns its modal result. Runs on the thread that called the
 * library. */
typedef int32_t (*RidgepakFormPresenter)(RidgepakForm* form, const RidgepakFormOps* ops,
                                         void* user);
/* Null restores the default presenter. */
RIDGEPAK_API void RIDGEPAK_CALL RIDGEPAK_FN(SetFormPresenter)(RidgepakFormPresenter presenter,
                                                              void* user);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEPAK_H */
