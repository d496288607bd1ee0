#include "ui/foundation/common/validators.hpp"

#include <QRegularExpression>

namespace kelvra::ui {
namespace {

// \w is ASCII letters, digits and "_" only, as the forms expect.
bool wholeMatch(const QRegularExpression& pattern, const QString& text) { return pattern.match(text).hasMatch(); }

}  // namespace

bool isValidPassword(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z]{6,12}$"));
  return wholeMatch(pattern, text);
}

bool isValidEmail(const QString& text) {
  // The nested repetitions are written possessive/atomic where the original pattern
  // could only backtrack into a mismatch, so a long non-address cannot stall the form.
  static const QRegularExpression pattern(QStringLiteral("^(?>(\\w-*\\.*)+)@(?>(\\w-?)+)(\\.\\w{2,})+$"));
  return wholeMatch(pattern, text);
}

bool isValidInviteCode(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-zA-Z]{6,18}$"));
  return wholeMatch(pattern, text);
}

}  // namespace kelvra::ui
