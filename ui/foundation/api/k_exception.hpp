// The kinds of account-API failure. A failed call reaches its caller as one of these
// values; the text form ("KException." + kind) is what logs and tests see.
#pragma once

#include <QString>

namespace kelvra::ui {

enum class KException {
  netErr,          // transport: no connection, time-out, TLS refused, status outside 200-299,
                   // an answer body that does not decrypt or parse
  clientInnerErr,  // any other failure while sending
  serverInnerErr,  // an answer whose status is not exactly 200
  formatErr,       // a value of the right kind but an unusable form (an integer out of range)
  unknownErr,      // an envelope or record that is not an object, or lacks or mistypes a field
  noneHostErr,     // withRetry used up its tries
};

QString kExceptionText(KException kind);

}  // namespace kelvra::ui
