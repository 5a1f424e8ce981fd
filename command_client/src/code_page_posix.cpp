// Linux's text is UTF-8: the ID is judged as UTF-8, and output goes out as it is.
#include "code_page.hpp"

namespace morvik {

const CodePage& SystemCodePage() {
    return Utf8CodePage();
}

}  // namespace morvik
