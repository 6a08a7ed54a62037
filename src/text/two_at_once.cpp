#include "text/two_at_once.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace orvu {

bool run_two_at_once(const std::function<void()>& first, const std::function<void()>& second) {
    if (std::thread::hardware_concurrency() < 2) return false;
    std::exception_ptr second_failure;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                second();
            } catch (...) {
                second_failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    std::exception_ptr first_failure;
    try {
        first();
    } catch (...) {
        first_failure = std::current_exception();
    }
    other.join();
    if (first_failure) std::rethrow_exception(first_failure);
    if (second_failure) std::rethrow_exception(second_failure);
    return true;
}

}  // namespace orvu
