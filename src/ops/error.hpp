// The adapters' error: readers, writers and wire decoders report one of
// three kinds, each carrying its message text.
#pragma once
#include <string>

namespace tavik::ops {

struct AdapterError {
    enum class Kind : unsigned char { InvalidFormat, PdbParse, Serialization };
    Kind kind = Kind::InvalidFormat;
    std::string message;

    static AdapterError invalid_format(std::string m) { return {Kind::InvalidFormat, std::move(m)}; }
    static AdapterError pdb_parse(std::string m) { return {Kind::PdbParse, std::move(m)}; }
    static AdapterError serialization(std::string m) { return {Kind::Serialization, std::move(m)}; }

    std::string display() const;
    friend bool operator==(const AdapterError&, const AdapterError&) = default;
};

}  // namespace tavik::ops

namespace tavik {
using ops::AdapterError;
}
