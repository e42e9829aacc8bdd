#include "ops/error.hpp"

namespace tavik::ops {

std::string AdapterError::display() const {
    switch (kind) {
        case Kind::InvalidFormat: return "Invalid format: " + message;
        case Kind::PdbParse: return "Failed to parse PDB: " + message;
        case Kind::Serialization: return "Serialization error: " + message;
    }
    return message;
}

}  // namespace tavik::ops
