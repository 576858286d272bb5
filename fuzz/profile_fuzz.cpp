// Profile files as the user may leave them: any bytes read without fault, and
// an entry written is read back as written.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/profile_file.h"

using namespace dbprobe;
namespace fs = std::filesystem;

namespace {

fs::path& Directory() {
    static fs::path dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // On tmpfs when there is one: the writes are many and need no disk.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "dbprobe-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Directory() = pattern;
    setenv("DBPROBE_CONFIG_DIR", pattern.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(Directory(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    std::ofstream(Directory() / "f.ini", std::ios::binary | std::ios::trunc) << text;
    platform::ReadProfileString("f.ini", "S", "K");
    platform::ReadProfileInt("f.ini", "S", "N", 0);
    platform::ReadProfileSection("f.ini", "S");
    fuzz::Require(platform::WriteProfileString("f.ini", "S", "K", "written"),
                  "a readable file can be written", text);
    fuzz::Require(platform::ReadProfileString("f.ini", "S", "K") == "written",
                  "an entry written reads back", text);
    platform::DeleteProfileKey("f.ini", "S", "K");
    return 0;
}
