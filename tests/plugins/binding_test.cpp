// Where a module looks for its library: its own folder, and for a module installed in
// <lib>/ridgepak/plugins/ the <lib>/ folder above (never a search path); and where the window
// module is looked for.
#include <gtest/gtest.h>

#include "platform/module_binding.h"
#include "platform/presenter.h"

TEST(ModuleBinding, InstalledModuleFindsTheLibraryFolderAbove) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/lib/ridgepak/plugins/", "/usr/local/lib/"},
      {"/usr/lib/x86_64-linux-gnu/ridgepak/plugins/", "/usr/lib/x86_64-linux-gnu/"},
      {"/ridgepak/plugins/", "/"},
      // Anything else has no second place to look.
      {"/usr/local/lib/", ""},
      {"/usr/local/lib/ridgepak/", ""},
      {"/opt/myridgepak/plugins/", ""},
      {"/opt/ridgepak/plugins/more/", ""},
      {"/usr/local/lib/ridgepak/plugins", ""},
      {"ridgepak/plugins/", ""},
      {"", ""},
  };
  for (const auto& [folder, library_folder] : cases)
    EXPECT_EQ(rp::platform::installed_library_folder(folder), library_folder) << folder;
}

TEST(ModuleBinding, WindowModuleFoldersOfBuiltAndInstalledBinaries) {
  using Folders = std::vector<std::string>;
  const std::pair<std::string, Folders> cases[] = {
      // A library in the build tree, or installed in <lib>/.
      {"/src/build/release/api", {"/src/build/release/api", "/src/build/release/api/ridgepak"}},
      {"/usr/local/lib", {"/usr/local/lib", "/usr/local/lib/ridgepak"}},
      // A module installed in <lib>/ridgepak/plugins/.
      {"/usr/local/lib/ridgepak/plugins",
       {"/usr/local/lib/ridgepak/plugins", "/usr/local/lib/ridgepak/plugins/ridgepak", "/usr/local/lib/ridgepak"}},
      // An unknown folder: nowhere (never the working folder).
      {"", {}},
  };
  for (const auto& [binary, folders] : cases)
    EXPECT_EQ(rp::platform::window_module_folders(binary), folders) << binary;
}
