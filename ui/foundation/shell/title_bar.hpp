// The title bar of a page: 80 high; the leading view (optional) and a 20 gap, the head
// image (28 x 28), a 10 gap, the product name, then the actions at the right end.
#pragma once

#include <QWidget>

#include <vector>

namespace kelvra::ui {

struct TitleBarSpec {
  QWidget* leading = nullptr;
  std::vector<QWidget*> actions;
};

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 80;
  explicit TitleBar(const TitleBarSpec& spec, QWidget* parent = nullptr);
};

}  // namespace kelvra::ui
