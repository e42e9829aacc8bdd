/*
 * Factories store the bare message with its kind, and the prefix is added only on display, so
 * callers should not put it in the message themselves.
 */
#include "ops/error.hpp"

namespace tavik::ops {

AdapterError AdapterError::invalid_format(std::string m) { return {Kind::InvalidFormat, std::move(m)}; }
AdapterError AdapterError::pdb_parse(std::string m) { return {Kind::PdbParse, std::move(m)}; }
AdapterError AdapterError::serialization(std::string m) { return {Kind::Serialization, std::move(m)}; }

std::string AdapterError::display() const {
    switch (kind) {
        case Kind::InvalidFormat: return "Invalid format: " + message;
        case Kind::PdbParse: return "Failed to parse PDB: " + message;
        case Kind::Serialization: return "Serialization error: " + message;
    }
    // Reached only when kind matches no case above; the text then goes out without a prefix.
    return message;
}

}  // namespace tavik::ops
