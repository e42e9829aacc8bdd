// Cooperative interruption of long loops. A loop reports about how much work
// it did since its last report (a unit is roughly a nanosecond of work); once
// a budget of units is spent, the hook that the embedding layer installed
// runs, and it may throw to abandon the call. Without a hook a report costs a
// subtraction and a branch and nothing ever runs. Code that reports must stay
// sound when the report throws: compute into locals, commit at the end.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavik::util {

using PollHook = void (*)();

// Units between two runs of the hook: a few milliseconds of work.
inline constexpr std::int64_t kPollInterval = std::int64_t(1) << 21;

namespace detail {
struct PollState {
    std::int64_t left = std::numeric_limits<std::int64_t>::max();
    PollHook hook = nullptr;
    std::int64_t interval = kPollInterval;
};
inline PollState poll_state;
[[gnu::cold]] void poll_expired();
}  // namespace detail

// Reports `work` units; may run the hook, and so may throw whatever it throws.
inline void poll(std::uint64_t work = 1) {
    auto& s = detail::poll_state;
    // Capped so one huge report cannot wrap the counter.
    s.left -= std::int64_t(std::min<std::uint64_t>(work, std::uint64_t(1) << 40));
    if (s.left <= 0) [[unlikely]] detail::poll_expired();
}

// Installs `hook` (run every `interval` units) until the scope ends; the
// previous hook, if any, comes back then.
class PollScope {
public:
    explicit PollScope(PollHook hook, std::int64_t interval = kPollInterval);
    ~PollScope();
    PollScope(const PollScope&) = delete;
    PollScope& operator=(const PollScope&) = delete;

private:
    PollHook saved_hook_;
    std::int64_t saved_interval_;
};

}  // namespace tavik::util
