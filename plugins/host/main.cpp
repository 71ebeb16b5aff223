// ridgepak-host: drives an acquire or export module from the command line, for manual use
// and tests. Without a scripted choice the module's own dialogs appear (in a window where a
// display is; without one a file dialog cancels and a form is confirmed as it stands).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/presenter_file.h"
#include "platform/presenter_script.h"
#include "plugins/host/document_file.h"
#include "plugins/host/host.h"

namespace {

using namespace rp::host;

// Printed to stderr, with exit code 2, when the arguments do not parse or the command is none of
// the four known ones.
constexpr char kUsage[] =
    "usage:\n"
    "  ridgepak-host pipl MODULE\n"
    "      print the module's PiPL resource, field by field\n"
    "  ridgepak-host about MODULE\n"
    "  ridgepak-host acquire MODULE [--open FILE] [--browse FILE]... [--cancel] [--out PICTURE]\n"
    "      acquire one picture; --out writes it as PNG (or PPM for .ppm/.pnm)\n"
    "  ridgepak-host export MODULE --in PICTURE [--save NAME] [--filter N] [--browse FILE]...\n"
    "                       [--cancel] [--bitrate TEXT] [--ppi TEXT] [--comment TEXT]\n"
    "                       [--wsq-cancel]\n"
    "      export a PNG or PPM picture through the module; --filter picks the save dialog's\n"
    "      format (1 WSQ, 2 BMP, 3 TIFF, 4 PNG, 5 JPEG, 6 Targa, 7 SGI, 8 JP2, 9 JPC); the\n"
    "      --bitrate/--ppi/--comment/--wsq-cancel options fill in the WSQ form\n"
    "--open/--save/--cancel script the file dialog; without them the dialog is shown.\n";

// Any icon value other than the three named ones prints as "message".
const char* icon_name(int32_t icon) {
  switch (icon) {
    case RIDGEPAK_ICON_ERROR: return "error";
    case RIDGEPAK_ICON_INFORMATION: return "information";
    case RIDGEPAK_ICON_WARNING: return "warning";
    default: return "message";
  }
}

// Message boxes of the module and its library, one line each.
void print_box(const char* caption, const char* text, int32_t icon, void*) {
  // Carriage returns and line feeds become spaces, so every box takes exactly one line on stderr.
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  std::fprintf(stderr, "[%s] %s: %s\n", icon_name(icon), caption, line.c_str());
}

// --open and --save both write `choose`, so the last of them wins. `scripted_dialog` is set by any
// dialog option, and `scripted_form` by any WSQ form option.
struct Options {
  std::string command, module, in, out, choose;
  std::vector<std::string> browse;
  bool cancel = false, scripted_dialog = false;
  int32_t filter = 0;
  bool scripted_form = false, wsq_cancel = false;
  std::string bitrate, ppi, comment;
  bool has_bitrate = false, has_ppi = false, has_comment = false;
};

// Needs at least a command and a module; the options after them may come in any order. The command
// itself is not checked here. An unknown option, or one whose value is missing, returns false.
bool parse(int argc, char** argv, Options& o) {
  if (argc < 3) return false;
  o.command = argv[1];
  o.module = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument and advances i so the loop skips it; false when the option is the
    // last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--open" || a == "--save") {
      if (!value(o.choose)) return false;
      o.scripted_dialog = true;
    } else if (a == "--browse") {
      if (!value(v)) return false;
      o.browse.push_back(v);
      o.scripted_dialog = true;
    } else if (a == "--cancel") {
      o.cancel = o.scripted_dialog = true;
    } else if (a == "--filter") {
      if (!value(v)) return false;
      // atoi yields 0 for text that is not a number, the same value as leaving --filter out.
      o.filter = std::atoi(v.c_str());
    } else if (a == "--in") {
      if (!value(o.in)) return false;
    } else if (a == "--out") {
      if (!value(o.out)) return false;
    } else if (a == "--bitrate") {
      if (!value(o.bitrate)) return false;
      o.has_bitrate = o.scripted_form = true;
    } else if (a == "--ppi") {
      if (!value(o.ppi)) return false;
      o.has_ppi = o.scripted_form = true;
    } else if (a == "--comment") {
      if (!value(o.comment)) return false;
      o.has_comment = o.scripted_form = true;
    } else if (a == "--wsq-cancel") {
      o.wsq_cancel = o.scripted_form = true;
    } else {
      return false;
    }
  }
  return true;
}

// Value bytes print as stored, so padding past `length` shows too.
void print_pipl(const Pipl& p) {
  std::printf("type %s id %d language %d\n", p.type.c_str(), p.id, p.language);
  std::printf("word %u version %u count %zu\n", p.word, p.version, p.properties.size());
  for (const PiplProperty& prop : p.properties) {
    std::printf("%s %s id %d length %u:", prop.vendor.c_str(), prop.key.c_str(), prop.id,
                prop.length);
    for (uint8_t b : prop.value) std::printf(" %02x", b);
    std::printf("\n");
  }
}

// Exit code 2 marks the host's own failures; 1 marks a module that returned a non-zero result.
int fail(const std::string& why) {
  std::fprintf(stderr, "ridgepak-host: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  // Only parses the PiPL and never loads the module, so this works on files that Module::open
  // would refuse.
  if (o.command == "pipl") {
    const auto pipl = read_pipl(o.module, &error);
    if (!pipl) return fail(error);
    print_pipl(*pipl);
    return 0;
  }
  const auto module = Module::open(o.module, &error);
  if (!module) return fail(error);
  // Set before any entry-point call so that every box of the module goes to stderr. A false result
  // is ignored.
  module->set_message_box_handler(print_box, nullptr);

  // Both presenters live until main returns, because the module keeps their addresses as its
  // hook's user data.
  rp::platform::ScriptedFilePresenter files;
  if (o.scripted_dialog) {
    // A single scripted answer. With --cancel, an empty name takes the place of the chosen file.
    files.then({o.browse, o.cancel ? std::string() : o.choose, o.filter});
    module->set_file_dialog_presenter(rp::platform::ScriptedFilePresenter::present, &files);
  }
  rp::platform::ScriptedPresenter forms;
  if (o.scripted_form) {
    // Only the given fields are filled in; then exactly one button is clicked.
    rp::platform::FormScript script;
    if (o.has_bitrate) script.set_text("BitrateEdit", o.bitrate);
    if (o.has_ppi) script.set_text("ppiEdit", o.ppi);
    if (o.has_comment) script.set_text("comment_textEdit", o.comment);
    script.click(o.wsq_cancel ? "CancelBtn" : "OKBtn");
    forms.then(script);
    module->set_form_presenter(rp::platform::ScriptedPresenter::present, &forms);
  }

  if (o.command == "about") {
    const int16_t result = run_about(*module);
    std::printf("result %d\n", result);
    return result == 0 ? 0 : 1;
  }
  if (o.command == "acquire") {
    if (module->kind() != ModuleKind::Acquire) return fail(o.module + " is not an acquire module");
    const AcquireRun run = run_acquire(*module);
    std::printf("result %d\n", run.result);
    for (size_t i = 0; i < run.images.size(); ++i) {
      const Document& d = run.images[i];
      std::printf("image %zu: %d x %d, %d planes, \"%s\"\n", i + 1, d.columns, d.rows, d.planes,
                  d.name.c_str());
      // A Continue that handed nothing over leaves a 0 x 0 image, and that image is skipped.
      if (o.out.empty() || d.rows == 0 || d.columns == 0) continue;
      // The first image goes to --out as given, and each later one gets its number appended: with
      // --out a.png and three images, the files are a.png, a.png.2 and a.png.3.
      const std::string out = i == 0 ? o.out : o.out + "." + std::to_string(i + 1);
      // A write failure returns 2 at once, and the images already written stay on disk.
      if (!write_document(d, out, &error)) return fail(error);
    }
    return run.result == 0 ? 0 : 1;
  }
  if (o.command == "export") {
    if (module->kind() != ModuleKind::Export) return fail(o.module + " is not an export module");
    if (o.in.empty()) return fail("export needs --in PICTURE");
    const auto document = read_document(o.in, &error);
    if (!document) return fail(error);
    const ExportRun run = run_export(*module, *document);
    std::printf("result %d\n", run.result);
    return run.result == 0 ? 0 : 1;
  }
  // Reached only after the module has already loaded.
  std::fputs(kUsage, stderr);
  return 2;
}
