// The adapters' error: readers, writers and wire decoders report one of
// three kinds, each carrying its message text.
#pragma once
#include <string>

namespace tavik::ops {

struct AdapterError {
    enum class Kind : unsigned char { InvalidFormat, PdbParse, Serialization };
    Kind kind = Kind::InvalidFormat;
    std::string message;

    // Out of line and cold: only failure paths build an error, so the hot
    // loops around them stay tight.
    [[gnu::cold]] static AdapterError invalid_format(std::string m);
    [[gnu::cold]] static AdapterError pdb_parse(std::string m);
    [[gnu::cold]] static AdapterError serialization(std::string m);

    std::string display() const;
    friend bool operator==(const AdapterError&, const AdapterError&) = default;
};

}  // namespace tavik::ops

namespace tavik {
using ops::AdapterError;
}
