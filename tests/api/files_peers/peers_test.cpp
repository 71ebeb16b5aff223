// Independent tools and the exported file functions agree: what SaveBMPToFile writes, they read
// with the same pixels (close ones for the lossy formats); what they write, CreateBMPFromFile
// loads with the same pixels. A representative picture per format, through both libraries.
#include "tests/api/files/support.h"

namespace rp::test {
namespace {

// Each row below that names one of these tools is skipped by have_tool when the binary is absent,
// so the JP2, JPC and PGX rows run only where OpenJPEG's command-line tools are installed.
constexpr char kOpjDecompress[] = "/usr/bin/opj_decompress";
constexpr char kOpjCompress[] = "/usr/bin/opj_compress";

// Picks which library flavour a table row is for; classic() tells the flavour under test.
enum class Only { Both, SixtyFour, Classic };

// Both passes for either flavour, Classic only when classic is true, and SixtyFour only when it is
// false. For example, applies(Only::SixtyFour, true) compares false with true and skips the row.
bool applies(Only only, bool classic) {
  return only == Only::Both || (only == Only::Classic) == classic;
}

// The source pictures; "big" is larger than 2500 pixels.
Image source(const std::string& kind) {
  // At 45 x 31 (1395 pixels), every kind except "big" stays under 2500 pixels; "big" at 90 x 70 is
  // 6300. Any other kind, including "smooth", falls through to the last line.
  constexpr int32_t w = 45, h = 31;
  if (kind == "rgb24") return pattern(w, h, 24, 27);
  if (kind == "gray8") return gray8(w, h, 25);
  if (kind == "pal8") return pattern(w, h, 8, 23);
  if (kind == "pal64") return pal64(w, h);
  if (kind == "bw1") return bilevel(w, h);
  if (kind == "big") return smooth24(90, 70);
  return smooth24(w, h);
}

// What the PNM writers of the library make of a picture: gray by the average rule (PGM), and
// black below 128 (PBM).
Image as_written(const Image& in, int32_t code) {
  // Other formats keep the colours, so the source itself is what a peer tool should read back.
  if (code != RIDGEPAK_FORMAT_PGM && code != RIDGEPAK_FORMAT_PBM) return in;
  Image out;
  EXPECT_TRUE(raster::create_image(out, in.width, in.height, 24));
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const raster::Rgbq p = raster::pixel_at(in, x, y);
      // For PBM, a gray of 127 becomes 0 and 128 becomes 255, the threshold the library's writer
      // uses.
      uint8_t g = raster::gray_level(p.r, p.g, p.b, raster::GrayRule::Average);
      if (code == RIDGEPAK_FORMAT_PBM) g = g < 128 ? 0 : 255;
      // All three bytes get the same level, so the expected picture is a 24-bit gray that compares
      // directly with the any-map a tool writes.
      uint8_t* d = out.row(y) + 3 * x;
      d[0] = d[1] = d[2] = g;
    }
  return out;
}

// One row per check: the library saves the picture of kind under file with format code, then tool
// runs command to turn it into an any-map. tolerance is the largest sample difference allowed (10
// for JPEG, 12 for the big JP2). A tiff_item of -1 means no properties dialog is shown.
struct Outbound {
  int32_t code;
  const char* file;     // the name saved under (its extension is the code's)
  const char* kind;
  const char* tool;
  const char* command;  // {in}: our file, {out}: the any-map the tool writes
  Only only = Only::Both;
  int tolerance = 0;
  int tiff_item = -1;   // classic: the TIFF form's compression choice
};

// opj_decompress picks its output format from the file extension, so the JP2 and JPC rows have it
// write {out}.ppm and then rename that to {out}.
const Outbound kOutbound[] = {
    {RIDGEPAK_FORMAT_BMP, "o.bmp", "rgb24", "/usr/bin/bmptopnm", "bmptopnm {in} > {out}"},
    {RIDGEPAK_FORMAT_BMP, "o.bmp", "gray8", kConvert, "/usr/bin/convert bmp:{in} ppm:{out}"},
    {RIDGEPAK_FORMAT_TIFF, "o.tif", "rgb24", "/usr/bin/tifftopnm", "tifftopnm {in} > {out}"},
    {RIDGEPAK_FORMAT_TIFF, "o.tif", "gray8", kConvert, "/usr/bin/convert tiff:{in} ppm:{out}"},
    {RIDGEPAK_FORMAT_TIFF, "o.tif", "rgb24", kConvert, "/usr/bin/convert tiff:{in} ppm:{out}", Only::Classic, 0, 1},
    {RIDGEPAK_FORMAT_TIFF, "o.tif", "rgb24", "/usr/bin/tifftopnm", "tifftopnm {in} > {out}", Only::Classic, 0, 2},
    {RIDGEPAK_FORMAT_PNG, "o.png", "rgb24", "/usr/bin/pngtopnm", "pngtopnm {in} > {out}"},
    {RIDGEPAK_FORMAT_PNG, "o.png", "gray8", kConvert, "/usr/bin/convert png:{in} ppm:{out}"},
    {RIDGEPAK_FORMAT_JPEG, "o.jpg", "smooth", "/usr/bin/jpegtopnm", "jpegtopnm {in} > {out}", Only::Both, 10},
    {RIDGEPAK_FORMAT_JPEG, "o.jpg", "smooth", kConvert, "/usr/bin/convert jpg:{in} ppm:{out}", Only::Both, 10},
    {RIDGEPAK_FORMAT_TGA, "o.tga", "rgb24", "/usr/bin/tgatoppm", "tgatoppm {in} > {out}"},
    {RIDGEPAK_FORMAT_TGA, "o.tga", "pal8", kConvert, "/usr/bin/convert tga:{in} -auto-orient ppm:{out}"},
    {RIDGEPAK_FORMAT_SGI, "o.rgb", "rgb24", "/usr/bin/sgitopnm", "sgitopnm {in} > {out}", Only::Classic},
    {RIDGEPAK_FORMAT_JP2, "o.jp2", "rgb24", kOpjDecompress, "opj_decompress -i {in} -o {out}.ppm && mv {out}.ppm {out}"},
    {RIDGEPAK_FORMAT_JPC, "o.jpc", "rgb24", kOpjDecompress, "opj_decompress -i {in} -o {out}.ppm && mv {out}.ppm {out}"},
    {RIDGEPAK_FORMAT_JP2, "o.jp2", "big", kOpjDecompress, "opj_decompress -i {in} -o {out}.ppm && mv {out}.ppm {out}",
     Only::Classic, 12},
    {RIDGEPAK_FORMAT_PBM, "o.pbm", "rgb24", "/usr/bin/pnmtopnm", "pnmtopnm {in} > {out}"},
    {RIDGEPAK_FORMAT_PGM, "o.pgm", "rgb24", kConvert, "/usr/bin/convert pgm:{in} ppm:{out}"},
    {RIDGEPAK_FORMAT_PPM, "o.ppm", "gray8", "/usr/bin/pnmtopnm", "pnmtopnm {in} > {out}"},
    {RIDGEPAK_FORMAT_GIF, "o.gif", "pal8", "/usr/bin/giftopnm", "giftopnm {in} > {out}", Only::SixtyFour},
    {RIDGEPAK_FORMAT_PNM, "o.pnm", "rgb24", kConvert, "/usr/bin/convert pnm:{in} ppm:{out}", Only::SixtyFour},
    {RIDGEPAK_FORMAT_RAS, "o.ras", "rgb24", "/usr/bin/rasttopnm", "rasttopnm {in} > {out}", Only::SixtyFour},
    {RIDGEPAK_FORMAT_MNG, "o.mng", "rgb24", kConvert, "/usr/bin/convert mng:{in} ppm:{out}", Only::SixtyFour},
    {RIDGEPAK_FORMAT_PCX, "o.pcx", "rgb24", "/usr/bin/pcxtoppm", "pcxtoppm {in} > {out}", Only::SixtyFour},
};

// Carried to choose_compression through the presenter's user pointer.
struct TiffItem {
  int32_t item;
};
// Stands in for the user of the TIFF properties form. It shows the form on an 800 x 600 screen,
// selects item in CompressionBox, and returns whatever clicking OKBtn returns.
int32_t choose_compression(RidgepakForm* form, const RidgepakFormOps* ops, void* user) {
  const RidgepakScreen screen{800, 600, 0, 0, 800, 600};
  ops->show(form, &screen);
  ops->select_item(form, ops->find(form, "CompressionBox"), static_cast<TiffItem*>(user)->item);
  return ops->click(form, ops->find(form, "OKBtn"));
}

class PeersReadOurs : public FilesTest {};

TEST_P(PeersReadOurs, SamePixels) {
  // Counts the rows that really ran, because rows are skipped silently for the flavour or for a
  // missing tool.
  int ran = 0;
  for (const Outbound& c : kOutbound) {
    if (!applies(c.only, classic()) || !have_tool(c.tool)) continue;
    SCOPED_TRACE(std::string(c.file) + " " + c.kind + ": " + c.command);
    TiffItem item{c.tiff_item};
    // Only rows that set tiff_item install the presenter and turn the dialog on, so that this save
    // goes through the form with that compression choice.
    if (c.tiff_item >= 0) {
      RP_FN(lib, SetFormPresenter)(choose_compression, &item);
      RP_FN(lib, SetShowFilePropertiesDialog)(1);
    }
    const Image in = source(c.kind);
    const std::string ours = dir.file(c.file), theirs = dir.file("theirs.pnm");
    // The exported save reports success as 1.
    ASSERT_EQ(save(bitmap(in), ours, c.code), 1);
    // fill replaces the placeholders with the real paths before the shell command runs.
    const std::string command = fill(c.command, {{"{in}", ours}, {"{out}", theirs}});
    ASSERT_TRUE(run(command)) << command;
    const Image back = load_pnm(theirs);
    // The comparison is against as_written, not the source, because PGM and PBM change the colours
    // on the way out.
    EXPECT_LE(max_difference(as_written(in, c.code), back), c.tolerance);
    ++ran;
  }
  // Fails when no row ran, so a machine with no peer tools cannot pass unnoticed.
  EXPECT_GT(ran, 0) << "no peer tool installed";
}

// One row per check in the other direction: the source goes out as a PPM, tool writes file, and
// the library loads it.
struct Inbound {
  const char* file;     // the name the peer writes and we load
  const char* kind;
  const char* tool;
  const char* command;  // {in}: an any-map of the source, {out}: the file the tool writes
  Only only = Only::Both;
  int tolerance = 0;
};

// The PGX row falls back to renaming {out}_0.pgx when the first mv fails, covering opj_decompress
// writing the component under a suffixed name. The JPC row turns the source into a PGM first, so
// its stream is single-channel.
const Inbound kInbound[] = {
    {"t.bmp", "rgb24", "/usr/bin/ppmtobmp", "ppmtobmp {in} > {out}"},
    {"t.bmp", "pal64", kConvert, "/usr/bin/convert ppm:{in} -type palette bmp:{out}"},
    {"t.tif", "rgb24", "/usr/bin/pnmtotiff", "pnmtotiff {in} > {out}"},
    {"t.tif", "rgb24", kConvert, "/usr/bin/convert ppm:{in} -compress zip tiff:{out}"},
    {"t.tiff", "gray8", kConvert, "/usr/bin/convert ppm:{in} -colorspace gray -compress lzw tiff:{out}"},
    {"t.tiff", "rgb24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.tmp && tiffcp -c lzw:2 {out}.tmp {out}"},
    {"t.png", "rgb24", "/usr/bin/pnmtopng", "pnmtopng {in} > {out}"},
    {"t.png", "gray8", kConvert, "/usr/bin/convert ppm:{in} -colorspace gray png:{out}"},
    {"t.jpg", "smooth", "/usr/bin/pnmtojpeg", "pnmtojpeg -quality=95 {in} > {out}", Only::Both, 10},
    {"t.jpeg", "smooth", kConvert, "/usr/bin/convert ppm:{in} -quality 95 jpg:{out}", Only::Both, 10},
    {"t.tga", "rgb24", "/usr/bin/ppmtotga", "ppmtotga -rgb {in} > {out}"},
    {"t.tga", "pal64", "/usr/bin/ppmtotga", "ppmtotga -cmap {in} > {out}"},
    {"t.tga", "rgb24", "/usr/bin/ppmtotga", "ppmtotga -rgb -norle {in} > {out}"},
    {"t.gif", "pal8", "/usr/bin/ppmtogif", "ppmtogif {in} > {out}"},
    {"t.pcx", "rgb24", "/usr/bin/ppmtopcx", "ppmtopcx -24bit {in} > {out}"},
    {"t.pcx", "pal64", kConvert, "/usr/bin/convert ppm:{in} -type palette pcx:{out}"},
    {"t.rgb", "rgb24", "/usr/bin/pnmtosgi", "pnmtosgi {in} > {out}", Only::Classic},
    {"t.sgi", "gray8", kConvert, "/usr/bin/convert ppm:{in} -colorspace gray sgi:{out}", Only::Classic},
    {"t.ras", "rgb24", "/usr/bin/pnmtorast", "pnmtorast {in} > {out}", Only::SixtyFour},
    {"t.jp2", "rgb24", kOpjCompress, "cp {in} {in}.ppm && opj_compress -n 4 -i {in}.ppm -o {out}.jp2 && mv {out}.jp2 {out}"},
    {"t.jpc", "gray8", kOpjCompress,
     "pnmtopnm {in} | ppmtopgm > {in}.pgm && opj_compress -n 4 -i {in}.pgm -o {out}.j2k && mv {out}.j2k {out}"},
    {"t.ppm", "rgb24", "/usr/bin/pnmtopnm", "pnmtopnm {in} > {out}"},
    {"t.pgm", "gray8", "/usr/bin/ppmtopgm", "ppmtopgm {in} > {out}"},
    {"t.pbm", "bw1", kConvert, "/usr/bin/convert ppm:{in} pbm:{out}"},
    {"t.pnm", "rgb24", kConvert, "/usr/bin/convert ppm:{in} pnm:{out}", Only::SixtyFour},
    {"t.mng", "rgb24", kConvert, "/usr/bin/convert ppm:{in} mng:{out}", Only::SixtyFour},
    {"t.wbmp", "bw1", "/usr/bin/pbmtowbmp", "ppmtopgm {in} | pgmtopbm -threshold | pbmtowbmp > {out}",
     Only::SixtyFour},
    {"t.pgx", "gray8", kOpjDecompress,
     "ppmtopgm {in} > {in}.pgm && opj_compress -n 4 -i {in}.pgm -o {in}.j2k && opj_decompress -i {in}.j2k -o {out}.pgx"
     " && mv {out}.pgx {out} || mv {out}_0.pgx {out}",
     Only::SixtyFour},
    {"t.psd", "rgb24", kConvert, "/usr/bin/convert ppm:{in} psd:{out}", Only::Classic},
    {"t.ico", "rgb24", kConvert, "/usr/bin/convert ppm:{in} ico:{out}"},
};

class WeReadPeers : public FilesTest {};

TEST_P(WeReadPeers, SamePixels) {
  int ran = 0;
  for (const Inbound& c : kInbound) {
    if (!applies(c.only, classic()) || !have_tool(c.tool)) continue;
    SCOPED_TRACE(std::string(c.file) + " " + c.kind + ": " + c.command);
    const Image in = source(c.kind);
    const std::string pnm = dir.file("source.ppm"), theirs = dir.file(c.file);
    Image rgb = in;
    ASSERT_TRUE(raster::increase_bpp_to_24(rgb));
    save_pnm(pnm, rgb);
    const std::string command = fill(c.command, {{"{in}", pnm}, {"{out}", theirs}});
    ASSERT_TRUE(run(command)) << command;
    // load goes by the file's content and returns a bitmap handle, or null on failure.
    HBITMAP h = load(theirs);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(max_difference(picture(h), in), c.tolerance);
    // Removing the file means a row whose tool writes nothing cannot load the previous row's file
    // under the same name (t.bmp, t.tga and others repeat).
    std::filesystem::remove(theirs);
    ++ran;
  }
  EXPECT_GT(ran, 0) << "no peer tool installed";
}

RP_BOTH_FLAVOURS(PeersReadOurs);
RP_BOTH_FLAVOURS(WeReadPeers);

}  // namespace
}  // namespace rp::test
