// The phone home's second tab. The account screens install its page and the phone home
// builds it, so neither area includes the other.
#pragma once

#include <QWidget>

#include <functional>

namespace kelvra::ui {

struct AppScope;

void setPhoneAccountTab(std::function<QWidget*(AppScope&)> builder);
// The installed page, or nullptr when none is installed.
QWidget* buildPhoneAccountTab(AppScope& scope);

}  // namespace kelvra::ui
