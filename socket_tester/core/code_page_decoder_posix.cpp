#include "code_page_decoder.hpp"

namespace kelpra {

// The locale's encoding is UTF-8 here: Qt reads it whole.
std::unique_ptr<CodePageDecoder> MakeSystemCodePageDecoder() {
    return nullptr;
}

}  // namespace kelpra
