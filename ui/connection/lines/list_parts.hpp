// The painted parts of the lines list. They draw themselves rather than through style
// sheets: a sheet puts every widget under it through the style sheet machinery, which
// keeps tens of kilobytes of rules and caches per row of a list hundreds of lines long.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>

namespace kelvra::ui {

// A white card with a thin border and rounded corners, its header band (the `header`
// widget's area) tinted.
class ListCard : public QFrame {
 public:
  ListCard(const QString& objectName, QWidget* parent);
  void setHeader(QWidget* header) { header_ = header; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* header_ = nullptr;
};

// A feature's small chip: its text and a rounded border in the feature's colour.
class FeatureChip : public QLabel {
 public:
  FeatureChip(const QString& feature, const QColor& colour, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Sets a text's pixel size, weight and colour on the widget itself.
void setTextLook(QWidget& widget, int pixelSize, const QColor& colour, QFont::Weight weight = QFont::Normal);

}  // namespace kelvra::ui
