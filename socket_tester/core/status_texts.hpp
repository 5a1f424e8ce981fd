// Texts of the state field and the error field.
#pragma once

#include <QString>

namespace kelpra {

// Text of a SocketState number; anything outside 0..9 is "## 未知の状態 ##".
QString SocketStateText(int state);

// Message of a failure number, with its leading blank.
QString ErrorMessage(int number);

// What the error field shows: the number as a 16-bit signed value, then its message.
QString ErrorFieldText(int number);

}  // namespace kelpra
