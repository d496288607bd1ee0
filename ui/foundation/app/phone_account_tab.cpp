/*
 * Holds one page builder in a function-local static, ready whenever it is first used; installing
 * another replaces it.
 */
#include "ui/foundation/app/phone_account_tab.hpp"

namespace kelvra::ui {
namespace {

std::function<QWidget*(AppScope&)>& accountTab() {
  static std::function<QWidget*(AppScope&)> builder;
  return builder;
}

}  // namespace

void setPhoneAccountTab(std::function<QWidget*(AppScope&)> builder) { accountTab() = std::move(builder); }

QWidget* buildPhoneAccountTab(AppScope& scope) { return accountTab() ? accountTab()(scope) : nullptr; }

}  // namespace kelvra::ui
