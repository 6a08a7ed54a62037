#pragma once

// A relay on 127.0.0.1 that passes bytes both ways between its clients and a
// port on 127.0.0.1, each piece delivered a fixed time after it arrived: a
// network path with that latency each way, for measuring round trips. It stops
// when destroyed, and by itself after a lifetime limit.

#include <chrono>
#include <cstddef>
#include <memory>

namespace orvu::test {

class DelayLine {
  public:
    DelayLine(int target_port, std::chrono::milliseconds one_way,
              std::chrono::seconds lifetime = std::chrono::seconds(600));
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    int port() const;
    std::size_t connection_count() const;  // accepted so far

  private:
    class Relay;
    std::unique_ptr<Relay> relay_;
};

}  // namespace orvu::test
