// Collects the log records of its lifetime in place of the installed sink,
// which comes back when it ends.
#pragma once
#include <utility>
#include <vector>

#include "util/log.hpp"

class LogCapture {
public:
    LogCapture() {
        prev_ = tavik::log::set_capture([this](const tavik::log::Record& r) { records.push_back(r); });
    }
    ~LogCapture() { tavik::log::set_capture(std::move(prev_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<tavik::log::Record> records;

private:
    tavik::log::Sink prev_;
};
