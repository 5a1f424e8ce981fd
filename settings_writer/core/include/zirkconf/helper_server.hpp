// The device helper's side of the pipe: it answers each request with the call of its loaded library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zirkconf/device_library.hpp"
#include "zirkconf/helper_protocol.hpp"

namespace zirkconf {

class HelperServer {
public:
    // `loaded`: the library loaded for the helper's command line, or the cause it could not be.
    explicit HelperServer(LoadedLibrary loaded) : loaded_(std::move(loaded)) {}
    // The reply's frame; empty when the request cannot be answered (a call before a library was loaded).
    std::vector<std::uint8_t> Answer(const HelperRequest& request);

private:
    LoadedLibrary loaded_;
};

// Reads requests with `read` (bytes into its span, 0 at the end of the input) and writes each reply with
// `write` (false: the output is gone) until the input ends (status 0) or is not a request (status 2).
int ServeHelper(HelperServer& server, const std::function<std::size_t(std::span<std::uint8_t>)>& read,
                const std::function<bool(std::span<const std::uint8_t>)>& write);

}  // namespace zirkconf
