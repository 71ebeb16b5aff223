// The acquire module driven through the host: selectors, the open dialog, the library
// binding and its failures.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

namespace rp::test {
namespace {

// Keeps only the selectors, in call order, so a run's whole sequence can be compared as one
// vector.
std::vector<int16_t> selectors(const std::vector<host::Call>& calls) {
  std::vector<int16_t> out;
  for (const host::Call& c : calls) out.push_back(c.selector);
  return out;
}

// The open dialog: its filter, single selection, the first filter shown.
TEST(Acquire, OpenDialog) {
  ModuleFolder folder(Side::Import, Beside::Spy);
  Hosted h(folder);
  SeenDialog seen;
  // SeenDialog records what the module shows and then cancels, so the run ends without reading a
  // file.
  h.module().set_file_dialog_presenter(SeenDialog::present, &seen);
  const host::AcquireRun run = h.acquire();
  EXPECT_EQ(run.result, kResultCancelled);
  EXPECT_EQ(seen.showings, 1);
  EXPECT_EQ(seen.info.kind, RIDGEPAK_FILE_OPEN);
  EXPECT_EQ(seen.info.filter_index, 1);
  // 45 is the number of description and pattern pairs in the filter below, All images included.
  EXPECT_EQ(seen.info.filter_count, 45);
  EXPECT_EQ(seen.default_extension, "");
  // The filter is compared byte for byte, so any change to an entry's text, its spacing or its
  // order fails this test.
  EXPECT_EQ(seen.filter,
            "FBI's Wavelet Scalar Quantization (*.wsq)|*.wsq|All images|*.wsq;*.bmp;*.tiff;*.tif;"
            "*.jpg;*.jp2;*.jpc;*.jpe;*.jpeg;*.png;*.gif;*.iff;*.ico;*.wmf;*.emf;*.jfif;*.rle;"
            "*.dib;*.win;*.vst;*.vda;*.tga;*.icb;*.fax;*.eps;*.pcx;*.pcc;*.scr; *.rpf;*.rla;"
            "*.sgi;*.rgba;*.rgb;*.bw;*.psd;*.pdd;*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.cut;*.psp;|"
            "Windows bitmaps (*.bmp)|*.bmp|Macintosh TIFF images (*.tiff)|*.tiff|"
            "PC TIFF images (*.tif)|*.tif|JPG images (*.jpg)|*.jpg|JPEG-2000 Part-1 (*.jp2)|*.jp2|"
            "JPEG-2000 Code Stream (*.jpc)|*.jpc|JPE images (*.jpe)|*.jpe|"
            "JPEG images (*.jpeg)|*.jpeg|Portable network graphic images (*.png)|*.png|"
            "Compuserve Graphic Interchange Format(*.gif)|*gif|Paintshop Pro images (*.psp)|*.psp|"
            "JFIF images (*.jfif)|*.jfif|Run length encoded Windows bitmaps (*.rle)|*.rle|"
            "Device independant Windows bitmaps (*.dib)|*.dib|Truevision images (*.win)|*.win|"
            "Truevision images (*.vst)|*.vst|Truevision images (*.vda)|*.vda|"
            "Truevision images (*.tga)|*.tga|Truevision images (*.icb)|*.icb|"
            "GFI fax images (*.fax)|*.fax|Encapsulated Postscript images (*.eps)|*.eps|"
            "ZSoft Paintbrush images (*.pcx)|*.pcx|ZSoft Paintbrush images (*.pcc)|*.pcc|"
            "Word 5.x screen capture images (*.scr)|*.scr|Alias/Wavefront images (*.rpf)|*.rpf|"
            "Alias/Wavefront images (*.rla)|*.rla|SGI true color images (*.sgi)|*.sgi|"
            "SGI true color images with alpha (*.rgba)|*.rgba|"
            "SGI true color images (*.rgb)|*.rgb|SGI black/white images (*.bw)|*.bw|"
            "Photoshop images (*.psd)|*.psd|Photoshop images (*.pdd)|*.pdd|"
            "Portable pixel map images (*.ppm)|*.ppm|Portable gray map images (*.pgm)|*.pgm|"
            "Portable bitmap images (*.pbm)|*.pbm|Autodesk images (*.cel)|*.cel|"
            "Autodesk images (*.pic)|*.pic|Kodak Photo-CD images (*.pcd)|*.pcd|"
            "Dr. Halo images (*.cut)|*.cut|Amiga Bitmap Graphic (8 bits)|*.iff|"
            "Windows icons (*.ico)|*.ico|Windows metafiles (*.wmf)|*.wmf|"
            "Windows enhanced meta files (*.emf)|*.emf");
}

// A cancelled dialog ends the run with -128 and no image; Finalize still releases the
// library, and the next run binds it again and acquires normally.
TEST(Acquire, CancelThenNormalRun) {
  ModuleFolder folder(Side::Import, Beside::Spy);
  Hosted h(folder);
  // The first showing of the dialog is cancelled and the second picks second.png.
  h.cancel_dialog().choose((folder / "second.png").string());
  const host::AcquireRun cancelled = h.acquire();
  EXPECT_EQ(cancelled.result, kResultCancelled);
  EXPECT_TRUE(cancelled.images.empty());
  // A cancelled run skips Start, Continue and Finish, but Finalize still comes.
  EXPECT_EQ(selectors(cancelled.calls),
            (std::vector<int16_t>{kSelectorPrepare, kSelectorFinalize}));

  const host::AcquireRun second = h.acquire();
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(selectors(second.calls),
            (std::vector<int16_t>{kSelectorPrepare, kSelectorStart, kSelectorContinue,
                                  kSelectorFinish, kSelectorFinalize}));
  ASSERT_EQ(second.images.size(), 1u);
  EXPECT_EQ(second.images[0].name, (folder / "second.png").string());
  // Each run loads the library and hands it the message-box handler at Prepare and unloads it at
  // Finalize; only the second run asks it for a file.
  EXPECT_EQ(folder.spy_log(),
            (std::vector<std::string>{
                "load", "SetMessageBoxHandler", "unload", "load", "SetMessageBoxHandler",
                "CreateBMPFromFile " + (folder / "second.png").string(), "unload"}));
}

// Without a display nobody can pick a file: the default dialog cancels.
TEST(Acquire, HeadlessDialogCancels) {
  ModuleFolder folder(Side::Import, Beside::Spy);
  Hosted h(folder);
  // A null presenter restores the default dialog, which cancels when there is no display.
  h.module().set_file_dialog_presenter(nullptr, nullptr);
  EXPECT_EQ(h.acquire().result, kResultCancelled);
}

// The record as Start leaves it for an empty image, and a name longer than 255 bytes cut to
// 255 without splitting a character.
TEST(Acquire, RecordFieldsAndLongName) {
  // No library sits beside the module, and Start still succeeds with the 0 x 0 RGB image checked
  // below.
  ModuleFolder folder(Side::Import, Beside::Nothing);
  Hosted h(folder);
  // Appending an empty path leaves a trailing separator, so the padding becomes a file name inside
  // the folder.
  std::string name = (folder / "").string();
  while (name.size() < 254) name += 'n';
  name += "\xC3\xA9\xC3\xA9.wsq";  // the cut falls inside the second two-byte character
  h.choose(name);
  AcquireRecord r{};
  // Filling the record with 0xAB shows that every field checked below was written by the module
  // rather than left as zero.
  std::memset(&r, 0xAB, sizeof r);
  // The call-back pointer is cleared because Continue would call the 0xAB garbage.
  r.advanceState = nullptr;
  ASSERT_EQ(h.module().call(kSelectorPrepare, &r), 0);
  // Prepare asks the host for no memory.
  EXPECT_EQ(r.maxData, 0);
  ASSERT_EQ(h.module().call(kSelectorStart, &r), 0);
  EXPECT_EQ(r.imageMode, kImageModeRGB);
  EXPECT_EQ(r.imageSize.v, 0);
  EXPECT_EQ(r.imageSize.h, 0);
  EXPECT_EQ(r.depth, 8);
  EXPECT_EQ(r.planes, 3);
  EXPECT_EQ(r.loPlane, 0);
  EXPECT_EQ(r.hiPlane, 2);
  // The pixels are interleaved: 3 bytes per pixel, 1 byte per plane, and rowBytes is columns x 3,
  // which is 0 for an empty image.
  EXPECT_EQ(r.colBytes, 3);
  EXPECT_EQ(r.rowBytes, 0);
  EXPECT_EQ(r.planeBytes, 1);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.flagBeforeAcquireAgain, 0);
  // filename is length-prefixed: byte 0 holds the length. A 255-byte cut would end on the lead
  // byte of the first two-byte character at offset 254, so the length drops to 254 and none of
  // that character is kept.
  EXPECT_EQ(r.filename[0], 254);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.filename + 1), 254), name.substr(0, 254));
  ASSERT_EQ(h.module().call(kSelectorContinue, &r), 0);  // no advanceState: nothing called
  ASSERT_EQ(h.module().call(kSelectorFinish, &r), 0);
  EXPECT_EQ(r.acquireAgain, 0);
  ASSERT_EQ(h.module().call(kSelectorFinalize, &r), 0);
}

// A non-zero result of the host's advanceState is passed back by Continue.
TEST(Acquire, AdvanceStateErrorPassedBack) {
  ModuleFolder folder(Side::Import, Beside::Spy);
  Hosted h(folder);
  h.choose((folder / "scan.wsq").string());
  AcquireRecord r{};
  // A lambda without captures converts to the plain function pointer that the record holds.
  r.advanceState = [] { return int16_t{-4711}; };
  ASSERT_EQ(h.module().call(kSelectorPrepare, &r), 0);
  ASSERT_EQ(h.module().call(kSelectorStart, &r), 0);
  // Continue returns the host's error unchanged and hands over no pixels.
  EXPECT_EQ(h.module().call(kSelectorContinue, &r), -4711);
  EXPECT_EQ(r.data, nullptr);
  // Finalize still succeeds after the failed Continue, so the library is released.
  EXPECT_EQ(h.module().call(kSelectorFinalize, &r), 0);
}

}  // namespace
}  // namespace rp::test
