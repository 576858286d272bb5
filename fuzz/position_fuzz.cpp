// The position buffer that POSITIONkey hands out and RESETkey and REGET take
// back: any bytes are checked without fault, and the position of any row
// decodes to that row's key values.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "odbc/dispatch/operation.h"
#include "odbc/sql/key_sql.h"
#include "tests/support/declared_file.h"

using namespace dbprobe;

namespace {

// T:ID LONG, T:NAME STRING(12), T:CODE SHORT; a primary key on ID and two
// more keys, so that positions carry a primary block.
testing::Declaration Table() {
    testing::Declaration d;
    d.recordSize = 18;
    d.layout = {testing::Group(0, 18, 3), testing::Field(odbc::kind::LONG, 0, 4, "T:ID"),
                testing::Field(odbc::kind::STRING, 4, 12, "T:NAME"),
                testing::Field(odbc::kind::SHORT, 16, 2, "T:CODE")};
    d.keys = {testing::KeyDecl{"KeyById", "T:BYID", odbc::keyattr::PRIMARY, {1}},
              testing::KeyDecl{"KeyByName", "T:BYNAME", odbc::keyattr::DUP, {-2, 3}},
              testing::KeyDecl{"KeyByCode", "T:BYCODE", odbc::keyattr::DUP, {3}}};
    d.blobs = {};
    return d;
}

testing::DeclaredFile& File() {
    static testing::DeclaredFile file(Table());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DBPROBE_ODBC_LIBRARY", "/nonexistent/libodbc.so.2", 1);
    if (File().Run(odbc::op::NAME) != 0 || File().State() == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::Text(data, size);
    odbc::DriverState& file = *File().State();

    // Any bytes as a position, for every key.
    for (const odbc::KeyState& key : file.keys) odbc::DecodePosition(file, key, input);

    // Any bytes as a row: its position for every key round-trips.
    std::vector<char>& image = file.recordImage;
    std::fill(image.begin(), image.end(), '\0');
    std::memcpy(image.data(), data, std::min(size, image.size()));
    const unsigned char nulls = size > image.size() ? data[image.size()] : 0;
    for (std::size_t f = 0; f < file.imageNullIndicators.size(); ++f)
        file.imageNullIndicators[f] = (nulls >> (f % 8)) & 1 ? -1 : 0;
    for (const odbc::KeyState& key : file.keys) {
        const std::string position = odbc::EncodePosition(file, key);
        fuzz::Require(odbc::DecodePosition(file, key, position) == 0,
                      "a position handed out is taken back", input);
        for (const odbc::KeyComponent& c : key.components) {
            const odbc::FieldEntry& field = file.fields[static_cast<std::size_t>(c.field)];
            fuzz::Require(
                std::memcmp(file.read.keyScratch.data() + field.offset, image.data() + field.offset,
                            static_cast<std::size_t>(field.size)) == 0,
                "a position decodes to the row's values", input);
            fuzz::Require(file.read.scratchNulls[static_cast<std::size_t>(c.field)] ==
                              file.imageNullIndicators[static_cast<std::size_t>(c.field)],
                          "a position decodes to the row's null state", input);
        }
    }
    odbc::ClearErrors();
    return 0;
}
