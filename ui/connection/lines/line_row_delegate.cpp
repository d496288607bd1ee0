/*
 * Draws and measures the rows of LinesModel so that separate list rows look like continuous cards.
 * sizeHint and paint share the same constants and the gapAbove and extraBelow helpers, and have to
 * be changed together, or contents will overlap or leave gaps. paint first draws the card's
 * background, divider, border and focus frame, then hands the inner rectangle to the painter for
 * the row's kind. Headers and the intro card get only the background, as their contents are
 * widgets. Fonts and their heights are fixed at construction, so a later font change on the view
 * does not reach this delegate.
 */
#include "ui/connection/lines/line_row_delegate.hpp"
#include "ui/foundation/style/colors.hpp"

#include "ui/connection/common/line_display.hpp"
#include "ui/connection/lines/lines_model.hpp"
#include "ui/foundation/widgets/countries.hpp"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyle>
#include <QTextDocument>

namespace kelvra::ui {

namespace {

const QColor kTitleText = colors::text;
const QColor kDetailText = colors::secondaryText;
const QColor kMaintenanceText = colors::danger;
const QColor kDivider = colors::divider;
const QColor kCardBackground = colors::surface;
const QColor kCardBorder = colors::divider;
const QColor kCardHeader = colors::surfaceTint;
const QColor kHoverBackground = colors::hover;
const QColor kFocusFrame = colors::primary;
constexpr qreal kCardRadius = 8;
constexpr qreal kChipRadius = 4;
constexpr int kTopMargin = 12;
constexpr int kCardGap = 14;
constexpr int kBottomMargin = 12;
constexpr int kRowPadding = 10;
constexpr int kFlagSize = 30;
constexpr int kArrowSize = 18;
constexpr int kSpacing = 12;
constexpr int kLineSpacing = 3;
constexpr int kChipSpacing = 6;

QFont sized(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal) {
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// The cast is unchecked, so the view has to use LinesModel directly; an index from a proxy model
// would be misread.
const LinesModel::Row& rowOf(const QModelIndex& index) {
  return static_cast<const LinesModel*>(index.model())->row(index.row());
}

QPixmap trailingArrow() {
  // Every row shows the same arrow: one pixmap, shared.
  static const QString key = QStringLiteral("kelvra-lines-arrow");
  QPixmap arrow;
  // The cache may drop entries when it is full, so the pixmap is looked up each time and made
  // again when missing.
  if (!QPixmapCache::find(key, &arrow)) {
    arrow = QApplication::style()->standardIcon(QStyle::SP_ArrowForward).pixmap(kArrowSize, kArrowSize);
    QPixmapCache::insert(key, arrow);
  }
  return arrow;
}

QPixmap flagPixmap(const QString& country) {
  // The country is the only part of the key because the flag size is fixed; a second size would
  // need to be in the key too.
  const QString key = QStringLiteral("kelvra-lines-flag-") + country;
  QPixmap flag;
  if (!QPixmapCache::find(key, &flag)) {
    flag = countryFlag(country, {kFlagSize, kFlagSize});
    QPixmapCache::insert(key, flag);
  }
  return flag;
}

}  // namespace

// The heights are read from the fonts just built, so the font members have to stay declared before
// the height members.
LineRowDelegate::LineRowDelegate(const QFont& base, QObject* parent)
    : QStyledItemDelegate(parent),
      title_font_(sized(base, 15, QFont::DemiBold)),
      detail_font_(sized(base, 12)),
      chip_font_(sized(base, 11)),
      title_height_(QFontMetrics(title_font_).height()),
      detail_height_(QFontMetrics(detail_font_).height()),
      chip_height_(QFontMetrics(chip_font_).height() + 2),
      document_(new QTextDocument(this)) {
  // Without the default margin the text starts exactly at the corner that paintRichText moves the
  // painter to.
  document_->setDocumentMargin(0);
  document_->setDefaultFont(detail_font_);
}

// The first card keeps 12 pixels to the top of the page, later cards 14 to the card before them.
int LineRowDelegate::gapAbove(const QModelIndex& header) { return rowOf(header).card == 0 ? kTopMargin : kCardGap; }

int LineRowDelegate::extraBelow(const QModelIndex& index) {
  const LinesModel::Row& row = rowOf(index);
  // A header with no items under it is itself the last row of its card, so an empty card is closed
  // as well. The result is 0 inside a card, 1 at a card's end and 1 + 12 = 13 at the end of the
  // last card.
  if (!row.last_in_card) return 0;
  const auto* model = static_cast<const LinesModel*>(index.model());
  return 1 + (model->isLastCard(row.card) ? kBottomMargin : 0);  // the border, the page margin
}

QSize LineRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const LinesModel::Row& row = rowOf(index);
  // One pixel for the line between two items. The first item has none, as the header band already
  // sets it off.
  const int divider = row.kind != LinesModel::Kind::CardHeader && !row.first_item ? 1 : 0;
  int body = 0;
  switch (row.kind) {
    // 12 + 36 = 48 pixels for the first card's header and 14 + 36 = 50 for the others.
    case LinesModel::Kind::CardHeader: body = gapAbove(index) + kHeaderHeight; break;
    case LinesModel::Kind::SharedNode:
      // The taller of the flag and the two text lines decides. With a title height of 20 and a
      // detail height of 16 that is 20 + max(30, 39) = 59, and 60 with the divider.
      body = 2 * kRowPadding + std::max(kFlagSize, title_height_ + kLineSpacing + detail_height_);
      break;
    case LinesModel::Kind::SpecialLine: {
      const bool maintenance = !index.data(LinesModel::MaintenanceRole).toString().isEmpty();
      // Below the title come address, bandwidth and days, plus a maintenance line when there is
      // one. With heights of 20 and 16 that gives 20 + 20 + 3 * 19 = 97, or 116 under maintenance.
      body = 2 * kRowPadding + title_height_ + (maintenance ? 4 : 3) * (kLineSpacing + detail_height_);
      break;
    }
    case LinesModel::Kind::IntroCard: {
      // The card's body is a widget on the row, as tall as it needs at the view's width
      // (its margins hold the card's bottom and the page's margin).
      const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
      const QWidget* widget = view ? view->indexWidget(index) : nullptr;
      // Until the view has set a widget on this row its height is 0, so the layout must be redone
      // once the widget is there or the width changes.
      return {2 * kSide + 120, widget ? widget->heightForWidth(view->viewport()->width()) : 0};
    }
  }
  return {2 * kSide + 120, divider + body + extraBelow(index)};
}

void LineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const LinesModel::Row& row = rowOf(index);
  const bool header = row.kind == LinesModel::Kind::CardHeader;
  const int below = extraBelow(index);
  // The card's slice in this row: below a header's gap, above the page margin.
  QRect slice = option.rect.adjusted(kSide, header ? gapAbove(index) : 0, -kSide, 0);
  // Only the page margin is cut off: an extra of 13 moves the bottom up by 12, an extra of 1
  // leaves it at the row's end.
  slice.setBottom(option.rect.bottom() - (below > 0 ? below - 1 : 0));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The card's outline reaches past the slice where the card goes on, so only the
  // card's own ends are rounded.
  const QRectF outlineRect =
      QRectF(slice).adjusted(0.5, header ? 0.5 : -kCardRadius * 2, -0.5, row.last_in_card ? 0.5 : kCardRadius * 2);
  QPainterPath outline;
  outline.addRoundedRect(outlineRect, kCardRadius, kCardRadius);
  // Cuts off the parts of the outline that overshoot by 16 pixels, so a row in the middle of a
  // card shows just its two straight sides.
  painter->setClipRect(slice.adjusted(0, 0, 1, 1));
  painter->fillPath(outline, header ? kCardHeader : kCardBackground);
  const bool line = row.kind == LinesModel::Kind::SharedNode || row.kind == LinesModel::Kind::SpecialLine;
  if (line && (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))) {
    painter->save();
    // Intersecting with the outline keeps the highlight out of the rounded corners of a card's
    // last row while the slice clip stays in force.
    painter->setClipPath(outline, Qt::IntersectClip);
    painter->fillRect(slice, kHoverBackground);
    painter->restore();
  }
  // Drawn after the highlight, which would otherwise cover it, and one pixel short on either side
  // to leave the border free.
  if (line && !row.first_item) painter->fillRect(QRect(slice.left() + 1, slice.top(), slice.width() - 2, 1), kDivider);
  painter->setPen(QPen(kCardBorder, 1));
  painter->drawPath(outline);
  if (line && (option.state & QStyle::State_HasFocus)) {
    // The keyboard's place: a frame that follows the row's slice of the card.
    QPainterPath focus;
    // Below a divider the frame starts one pixel lower, so its distance to the line above stays
    // the same as in a first row.
    focus.addRoundedRect(QRectF(slice).adjusted(2.5, row.first_item ? 2.5 : 3.5, -2.5, -2.5), 6, 6);
    painter->setPen(QPen(kFocusFrame, 2));
    painter->drawPath(focus);
  }
  // Drops the slice clip and the antialiasing before the contents are painted.
  painter->restore();
  if (!line) return;  // the header's and intro card's contents are widgets

  // The insets repeat what sizeHint reserves: one pixel for the border plus 14 of padding at the
  // sides, and at the top the divider, if there is one, plus 10.
  const QRect content =
      slice.adjusted(1 + kPadding, (row.first_item ? 0 : 1) + kRowPadding, -(1 + kPadding), -kRowPadding);
  painter->save();
  if (row.kind == LinesModel::Kind::SharedNode) paintSharedNode(*painter, content, index);
  else paintSpecialLine(*painter, content, index);
  painter->restore();
}

// Only for rows of kind SharedNode: the model returns null for others and the pointer is
// dereferenced unchecked. Flag, text block and arrow are centred on the same middle line.
void LineRowDelegate::paintSharedNode(QPainter& painter, const QRect& content, const QModelIndex& index) const {
  const auto* model = static_cast<const LinesModel*>(index.model());
  const SharedNode& node = *model->sharedNode(index.row());
  const int middle = content.center().y();
  painter.drawPixmap(content.left(), middle - kFlagSize / 2, flagPixmap(node.country));
  // QRect::right() is the last pixel inside, hence the + 1. For content from 0 to 99 the arrow
  // starts at 99 + 1 - 18 = 82 and ends flush with the edge.
  painter.drawPixmap(content.right() + 1 - kArrowSize, middle - kArrowSize / 2, trailingArrow());

  const int left = content.left() + kFlagSize + kSpacing;
  const int right = content.right() + 1 - kArrowSize - kSpacing;
  const int top = middle - (title_height_ + kLineSpacing + detail_height_) / 2;
  // The chips stand at the end of the name's line; the name takes what is left.
  int chipsLeft = right;
  const QStringList chips = index.data(LinesModel::FeaturesRole).toStringList();
  const QFontMetrics chipMetrics(chip_font_);
  painter.setFont(chip_font_);
  // Runs from the last chip to the first, moving left, so that they still read in list order. With
  // right at 200 and a text width of 22, the last chip is 22 + 18 = 40 wide and starts at 160; the
  // one before it ends at 154.
  for (qsizetype i = chips.size() - 1; i >= 0; --i) {
    const QString& chip = chips.at(i);
    const int width = chipMetrics.horizontalAdvance(chip) + 18;
    const QRect box(chipsLeft - width, top + (title_height_ - chip_height_) / 2, width, chip_height_);
    const QColor colour = featureChipColour(chip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    painter.drawText(box, Qt::AlignCenter, chip);
    chipsLeft -= width + kChipSpacing;
  }
  painter.setFont(title_font_);
  painter.setPen(kTitleText);
  // Wide chips can use up the whole line; the name then gets width 0 instead of a negative one.
  const QRect name(left, top, std::max(0, chipsLeft - left), title_height_);
  painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title_font_).elidedText(node.nodeName, Qt::ElideRight, name.width()));
  // The chips take room on the title line only, so the detail line runs up to the arrow.
  paintRichText(painter, QRect(left, top + title_height_ + kLineSpacing, right - left, detail_height_),
                index.data(LinesModel::DetailHtmlRole).toString());
}

// Stacks the text from the top of the content, one y step per line, in step with the line count in
// sizeHint. The flag sits beside the title instead of the middle, as the row is four or five lines
// tall. It needs a SpecialLine row, since the line pointer is used unchecked.
void LineRowDelegate::paintSpecialLine(QPainter& painter, const QRect& content, const QModelIndex& index) const {
  painter.drawPixmap(content.left(), content.top(),
                     flagPixmap(static_cast<const LinesModel*>(index.model())->specialLine(index.row())->country));
  painter.drawPixmap(content.right() + 1 - kArrowSize, content.center().y() - kArrowSize / 2, trailingArrow());
  const int left = content.left() + kFlagSize + kSpacing;
  const int width = content.right() + 1 - kArrowSize - kSpacing - left;
  int y = content.top();
  painter.setFont(title_font_);
  painter.setPen(kTitleText);
  // The display role already falls back to the package name when the line has no node name.
  painter.drawText(QRect(left, y, width, title_height_), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title_font_).elidedText(index.data().toString(), Qt::ElideRight, width));
  y += title_height_ + kLineSpacing;
  painter.setFont(detail_font_);
  painter.setPen(kDetailText);
  painter.drawText(
      QRect(left, y, width, detail_height_), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(detail_font_).elidedText(index.data(LinesModel::AddressRole).toString(), Qt::ElideRight, width));
  y += detail_height_ + kLineSpacing;
  paintRichText(painter, QRect(left, y, width, detail_height_), index.data(LinesModel::DetailHtmlRole).toString());
  y += detail_height_ + kLineSpacing;
  paintRichText(painter, QRect(left, y, width, detail_height_), index.data(LinesModel::DaysHtmlRole).toString());
  const QString maintenance = index.data(LinesModel::MaintenanceRole).toString();
  // sizeHint tests the same role, so a fifth line is painted only where height was reserved for
  // it.
  if (maintenance.isEmpty()) return;
  y += detail_height_ + kLineSpacing;
  painter.setFont(detail_font_);
  painter.setPen(kMaintenanceText);
  painter.drawText(QRect(left, y, width, detail_height_), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(detail_font_).elidedText(maintenance, Qt::ElideRight, width));
}

// No text width is set, so the document does not wrap, and text that is too long is cut at the
// area's edge without an ellipsis.
void LineRowDelegate::paintRichText(QPainter& painter, const QRect& area, const QString& html) const {
  // One document reused for every row: only the rows on screen are ever painted.
  document_->setHtml(html);
  QAbstractTextDocumentLayout::PaintContext context;
  // This is only the default colour; spans that carry a colour of their own, such as the days
  // left, keep it.
  context.palette.setColor(QPalette::Text, kDetailText);
  context.clip = QRectF(0, 0, area.width(), area.height());
  painter.save();
  painter.translate(area.topLeft());
  // The painter has been moved to the area's corner, so the clip is given in the document's own
  // coordinates, starting at 0, 0.
  painter.setClipRect(context.clip);
  document_->documentLayout()->draw(&painter, context);
  painter.restore();
}

}  // namespace kelvra::ui
