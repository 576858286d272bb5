#pragma once
// What the fuzz targets share: a failed property ends the run as a finding.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dbprobe::fuzz {

// A property that must hold for every input; a violation is reported like a
// crash, so that libFuzzer saves the input.
inline void Require(bool holds, const char* property, std::string_view input = {}) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\ninput (%zu bytes): %.*s\n", property, input.size(),
                 static_cast<int>(input.size()), input.data());
    std::abort();
}

inline std::string_view Text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dbprobe::fuzz
