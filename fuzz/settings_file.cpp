// The settings file loader on any bytes; what it loads, saved and loaded again,
// must give the same settings. Input: the file.
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/settings/settings_file.h"
#include "fuzz/harness/scratch_file.h"

namespace {

// Compares field by field, so if a save drops or alters any of these fields, the round trip counts
// as a mismatch.
bool Same(const pelnor::ConnectionSettings& a, const pelnor::ConnectionSettings& b) {
  return a.name == b.name && a.password == b.password && a.uin == b.uin && a.icqPort == b.icqPort &&
         a.proxyIndex == b.proxyIndex && a.proxyHost == b.proxyHost && a.proxyPort == b.proxyPort &&
         a.proxyUser == b.proxyUser && a.proxyPass == b.proxyPass && a.secured == b.secured &&
         a.server == b.server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // These are statics, so both paths are made once per process and the files are removed only at
  // exit; each input overwrites the same two files.
  static const pelnor::fuzz::ScratchFile file("settings.cfg"), savedFile("saved.cfg");
  const std::string& path = file.path();
  const std::string& saved = savedFile.path();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pelnor::ConnectionSettings loaded;
  // Loading must accept any bytes: a refusal aborts, as does a reload of the saved file that fails
  // or gives different settings.
  if (!pelnor::LoadSettings(path, loaded)) std::abort();
  pelnor::SaveSettings(saved, loaded);
  pelnor::ConnectionSettings again;
  if (!pelnor::LoadSettings(saved, again) || !Same(loaded, again)) std::abort();
  return 0;
}
