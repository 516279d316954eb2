/*
 * Keeps a failure's code beside its length-prefixed text; collecting clears only the code.
 */
#include "ErrorState.h"

#include <algorithm>
#include <cstring>

namespace heka {

void ErrorState::set(int32_t code, std::string_view message) {
    // The length must fit one byte, so a 300-byte message is cut to 255.
    const size_t length = std::min(message.size(), kMaxText);
    code_ = code;
    message_[0] = static_cast<uint8_t>(length);
    std::memcpy(message_ + 1, message.data(), length);
    kind_ = FailureKind::Other;
    detail_ = {};
}

void ErrorState::set(int32_t code, const Failure& failure) {
    set(code, failure.message());
    // Set last, because the text overload above resets both kind and detail.
    kind_ = failure.kind();
    detail_ = failure.detail();
}

int32_t ErrorState::collect() {
    const int32_t code = code_;
    code_ = 0;
    return code;
}

void ErrorState::copyMessage(uint8_t* buffer) const {
    if (buffer == nullptr) return;
    // An empty message still writes its zero length byte.
    std::memcpy(buffer, message_, size_t{message_[0]} + 1);
}

void ErrorState::reset() { *this = ErrorState{}; }

}  // namespace heka
