// The flavour policy: every way libridgepak.so (classic) and libridgepak64.so differ, in one
// record per flavour. Everything under api/ is built twice, once per library, and asks
// kFlavour; the layers below take what differs as arguments. Code that is built once for
// both flavours (the property forms, the settings record) takes a Flavour as an argument,
// so tests can hand it either one.
#pragma once

#include <cstdint>

#include "raster/image.h"
#include "ridgepak.h"

namespace rp::api {

// Where files are read and written, and how their names are taken:
// - ImageFileLayer (classic): the image-file layer, the picture classes and the own PNM
//   codec, chosen by the name's extension; every load raised to 24 bits; a save replaces the
//   name's extension by the format's; decoding stores the WSQ record (also a failed one).
// - Kit (64): the picture kit on the shared raster object with the own WSQ and PNM paths,
//   chosen by the three-letter load key; gray-ramp loads kept at 8 bits; a save appends the
//   format's extension unless the name's key already is it, in a 260-unit name buffer.
enum class FilePaths { ImageFileLayer, Kit };

// Message box captions (null: the flavour shows no such box).
struct Captions {
  const char* wsq_error;     // the WSQ file paths and the property forms' warnings
  const char* bitmap_error;  // a Type-8 field from a bitmap that does not fit in memory
  const char* pnm_save_error;  // a PNM save that does not fit in memory (classic)
  const char* layer_save_error;  // the image-file layer's PNG, Targa and SGI saves (classic)
  const char* converter;     // ShowFileConverter's box
};

struct Flavour {
  // Export names: "_WSQ_encode_stream" or "WSQ_encode_stream" (RP_EXPORT below).
  const char* export_prefix;
  // How the library's own code, its rp_ loads and its WSQ writers turn colour into gray. The
  // 8-bit gray bitmaps use the luminance rule in both flavours.
  raster::GrayRule gray_rule;
  // The frame header's Software field of every stream this library writes.
  uint16_t software_number;
  Captions captions;
  // ShowFileConverter's text (null: the call does nothing).
  const char* converter_text;
  // The comment setting at load.
  const char* default_comment;
  // The WSQ and TIFF property forms, the TIFF settings and the show-dialog flag.
  bool property_forms;
  // Caller's bitmaps are read into the one shared raster object, whose last picture and
  // resolution later saves use (64), or into a scratch picture per call (classic).
  bool shared_raster_object;
  FilePaths file_paths;
  // The gray BMP save replaces the name's extension by ".bmp".
  bool gray_bmp_forces_extension;
  // Decode bookkeeping. WSQ_decode_stream stores the implementation and encoder numbers (0
  // when it fails); the byte-array decodes store the stream's ppi and comment as well.
  bool stream_decode_sets_numbers;
  bool byte_array_decode_sets_ppi_and_comment;
};

inline constexpr Flavour kClassicFlavour{
    .export_prefix = "_",
    .gray_rule = raster::GrayRule::Average,
    .software_number = 11281,
    .captions = {.wsq_error = "Quillon Error",
                 .bitmap_error = "Error",
                 .pnm_save_error = "Error",
                 .layer_save_error = "Save Error",
                 .converter = nullptr},
    .converter_text = nullptr,
    .default_comment = "Tessamir",
    .property_forms = true,
    .shared_raster_object = false,
    .file_paths = FilePaths::ImageFileLayer,
    .gray_bmp_forces_extension = true,
    .stream_decode_sets_numbers = false,
    .byte_array_decode_sets_ppi_and_comment = true,
};

inline constexpr Flavour k64Flavour{
    .export_prefix = "",
    .gray_rule = raster::GrayRule::Luminance,
    .software_number = 11280,
    .captions = {.wsq_error = "Quillon (64-bit) Error",
                 .bitmap_error = "Quillon (64-bit) Error",
                 .pnm_save_error = "Quillon (64-bit) Error",
                 .layer_save_error = nullptr,
                 .converter = "Quillon (64-bit)"},
    .converter_text =
        "Graphic file format converter is not available in Windows 64-bit version of Quillon.\n"
        "Graphic file format converter is available only in Windows 32-bit version of Quillon.",
    .default_comment = nullptr,
    .property_forms = false,
    .shared_raster_object = true,
    .file_paths = FilePaths::Kit,
    .gray_bmp_forces_extension = false,
    .stream_decode_sets_numbers = true,
    .byte_array_decode_sets_ppi_and_comment = false,
};

#ifdef RIDGEPAK_CLASSIC
// The flavour this copy of api/ is compiled for.
inline constexpr const Flavour& kFlavour = RIDGEPAK_CLASSIC ? kClassicFlavour : k64Flavour;
#endif

}  // namespace rp::api

#ifdef RIDGEPAK_CLASSIC
// Defines an exported function under the flavour's name: RP_EXPORT(int32_t, ReadWSQ_ppi)(void).
#define RP_EXPORT(ret, name) extern "C" RIDGEPAK_API ret RIDGEPAK_CALL RIDGEPAK_FN(name)

// The setters of options a flavour keeps are its own functions; in a flavour without them
// all are one and the same empty function, rp_ignore_option:
//   RP_OPTION_SETTER(WriteTIFFpredictor, rp_keep_tiff_predictor)
#if RIDGEPAK_CLASSIC
#define RP_OPTION_SETTER(name, kept) \
  RP_EXPORT(void, name)(int32_t value) { kept(value); }
#else
#define RP_OPTION_SETTER(name, kept) \
  RP_EXPORT(void, name)(int32_t) __attribute__((alias("rp_ignore_option")));
#endif
#endif
