/*
 * Keeps one process-wide sink in a function static, built on first use; an empty sink means
 * disabled, and emit then drops the record.
 */
#include "util/log.hpp"

#include <utility>

namespace tavik::log {
namespace {
Sink& sink() {
    static Sink s;
    return s;
}
}  // namespace

bool enabled() { return static_cast<bool>(sink()); }

void emit(Level level, std::string_view target, std::string message) {
    if (auto& s = sink()) s(Record{level, std::string(target), std::move(message)});
}

Sink set_capture(Sink s) { return std::exchange(sink(), std::move(s)); }

}  // namespace tavik::log
