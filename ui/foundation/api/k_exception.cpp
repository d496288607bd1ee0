/*
 * Maps each failure kind to its fixed text.
 */
#include "ui/foundation/api/k_exception.hpp"

namespace kelvra::ui {

QString kExceptionText(KException kind) {
  // There is no default label, so compilers that check enum switches can warn when a new kind has
  // no text.
  switch (kind) {
    case KException::netErr: return QStringLiteral("KException.netErr");
    case KException::clientInnerErr: return QStringLiteral("KException.clientInnerErr");
    case KException::serverInnerErr: return QStringLiteral("KException.serverInnerErr");
    case KException::formatErr: return QStringLiteral("KException.formatErr");
    case KException::unknownErr: return QStringLiteral("KException.unknownErr");
    case KException::noneHostErr: return QStringLiteral("KException.noneHostErr");
  }
  // Covers values outside the enumeration.
  return QStringLiteral("KException.unknownErr");
}

}  // namespace kelvra::ui
