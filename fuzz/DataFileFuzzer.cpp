// A libFuzzer target for the data-file reader: any bytes must read as a record or be refused, without a crash,
// a hang or undefined behaviour; and a record that reads must be written again (a save never fails on what a
// load accepted), read back with as many contexts, and be written again to the very same text.

#include "model/AppData.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = nookery::readAppData(std::string(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;
    std::string first;
    try {
        first = nookery::encodeAppData(decoded->data);
    } catch (const nookery::EncodingError&) {
        std::abort();  // what was read must be writable again
    }
    auto again = nookery::readAppData(first);
    if (!again) std::abort();
    if (again->form != nookery::AppDataForm::object) std::abort();  // the record is always written as an object
    if (again->data.contexts.size() != decoded->data.contexts.size()) std::abort();
    if (nookery::encodeAppData(again->data) != first) std::abort();
    return 0;
}
