// Paints the rows of the lines list: each row draws its slice of the card it belongs to
// (the rounded ends, the tinted header band, the dividers between items) and, for a line,
// the flag, name, feature chips, bandwidth and delay, the days left of a special line and
// the trailing arrow. Row heights come from the row's kind and a few font heights
// measured once, so laying out thousands of rows measures no text.
#pragma once

#include <QFont>
#include <QStyledItemDelegate>

class QTextDocument;

namespace kelvra::ui {

class LineRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The page margin beside the cards and the inner padding of a card, which the
  // widgets placed on header and intro rows follow.
  static constexpr int kSide = 16;
  static constexpr int kPadding = 14;
  static constexpr int kHeaderHeight = 36;

  explicit LineRowDelegate(const QFont& base, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The space above a card's header band, and what a row adds below its card.
  static int gapAbove(const QModelIndex& header);
  static int extraBelow(const QModelIndex& index);

 private:
  void paintSharedNode(QPainter& painter, const QRect& content, const QModelIndex& index) const;
  void paintSpecialLine(QPainter& painter, const QRect& content, const QModelIndex& index) const;
  void paintRichText(QPainter& painter, const QRect& area, const QString& html) const;

  QFont title_font_;
  QFont detail_font_;
  QFont chip_font_;
  int title_height_;
  int detail_height_;
  int chip_height_;
  QTextDocument* document_;
};

}  // namespace kelvra::ui
