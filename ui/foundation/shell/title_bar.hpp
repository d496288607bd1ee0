// The title bar of a page: 80 high; the leading view (optional) and a 20 gap, the head
// image (28 x 28), a 10 gap, the product name, then the actions at the right end. When
// the actions' labels do not fit the width, buttons with an icon show the icon alone; the
// whole label stays their tooltip and accessible name.
#pragma once

#include <QWidget>

class QAbstractButton;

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

  // Whether the actions show their icons alone.
  bool compact() const { return compact_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitActions();

  std::vector<QAbstractButton*> shrinkable_;
  bool compact_ = false;
};

}  // namespace kelvra::ui
