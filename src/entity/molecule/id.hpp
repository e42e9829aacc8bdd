#pragma once
#include <cstdint>

namespace tavik::entity::molecule {
using EntityId = std::uint32_t;
}
namespace tavik {
using entity::molecule::EntityId;
}
