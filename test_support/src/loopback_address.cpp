/*
 * Draws each octet separately from std::random_device, so calls share no state and a repeated
 * address is merely unlikely.
 */
#include "zirk_test/loopback_address.hpp"

#include <random>

namespace zirktest {

std::string RandomLoopbackAddress() {
    std::random_device source;
    std::uniform_int_distribution<int> outer(1, 254), middle(0, 255);
    const int x = outer(source), y = middle(source), z = outer(source);
    return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

}  // namespace zirktest
