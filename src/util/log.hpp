// Levelled logging facade with targets. No sink is installed and nothing
// reachable from Python installs one; tests read records through the capture
// hook. Callers check enabled() first so disabled records cost no formatting.
#pragma once
#include <functional>
#include "util/format.hpp"
#include <string>
#include <string_view>

namespace tavik::log {

enum class Level : unsigned char { Error, Warn, Info, Debug, Trace };

struct Record {
    Level level;
    std::string target;
    std::string message;
};

using Sink = std::function<void(const Record&)>;

bool enabled();
void emit(Level level, std::string_view target, std::string message);
// C++-only hook: returns the previous sink. An empty function removes it.
Sink set_capture(Sink sink);

}  // namespace tavik::log

#define TAVIK_LOG(level, target, ...)                                                   \
    do {                                                                                \
        if (::tavik::log::enabled())                                                    \
            ::tavik::log::emit(::tavik::log::Level::level, target, ::tavik::fmt(__VA_ARGS__)); \
    } while (0)
