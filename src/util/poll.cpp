/*
 * Runs the installed hook once the work budget is spent, and swaps hooks as scopes nest.
 */
#include "util/poll.hpp"

namespace tavik::util {

namespace detail {
void poll_expired() {
    PollState& s = poll_state;
    if (!s.hook) {
        // Back to the maximum, so polls without a hook stay on the fast path.
        s.left = std::numeric_limits<std::int64_t>::max();
        return;
    }
    // Re-armed first: the hook may run code that polls, or throw.
    s.left = s.interval;
    s.hook();
}
}  // namespace detail

PollScope::PollScope(PollHook hook, std::int64_t interval)
    : saved_hook_(detail::poll_state.hook), saved_interval_(detail::poll_state.interval) {
    auto& s = detail::poll_state;
    s.hook = hook;
    s.interval = std::max<std::int64_t>(interval, 1);
    // A nested scope cannot postpone a run already due: with 500 left and an interval of 1000, 500
    // stays.
    s.left = std::min(s.left, s.interval);
}

PollScope::~PollScope() {
    auto& s = detail::poll_state;
    s.hook = saved_hook_;
    s.interval = saved_interval_;
    if (!s.hook) s.left = std::numeric_limits<std::int64_t>::max();
}

}  // namespace tavik::util
