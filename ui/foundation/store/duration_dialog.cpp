/*
 * Builds the body of the months dialog from labels, a spin box and two buttons, and reports the
 * user's choice through two callbacks. The constructor does all the work: it stacks the widgets in
 * a column, limits the picker to the caller's range and connects the buttons. Ok passes on the
 * picker's value and Cancel only signals. Neither closes or deletes the dialog, so whoever opened
 * it has to do that in its callbacks. No chosen value is kept here beyond what the picker itself
 * holds.
 */
#include "ui/foundation/store/duration_dialog.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

namespace {
// The text is shown as plain text, so characters such as < or & appear as written instead of being
// read as markup. Word wrap lets the long note grow downwards inside the dialog's fixed width. The
// label belongs to `parent`, but the caller still has to put it in a layout.
QLabel* plainLabel(const QString& text, const QString& name, const style::TextStyle& look, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  style::setText(label, look);
  return label;
}
}  // namespace

DurationDialog::DurationDialog(int minimum, int maximum, int shown, std::function<void(int)> onOk,
                               std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("durationDialog"));
  setAccessibleName(t::staticExclusive.text());
  // A QWidget subclass paints no style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  column->addWidget(plainLabel(t::staticExclusive.text(), QStringLiteral("durationTitle"),
                               {style::TextRole::Headline, colors::text, style::Weight::Medium}, this));
  column->addWidget(plainLabel(t::chooseDuration.text(), QStringLiteral("durationPrompt"),
                               {style::TextRole::Heading, colors::secondaryText}, this));
  // Kept as a member because the Ok handler and picker() read it after the constructor has
  // returned.
  picker_ = new QSpinBox(this);
  picker_->setObjectName(QStringLiteral("durationPicker"));
  picker_->setAccessibleName(t::monthsPicker.text());
  // The range goes in before the value because setValue clamps to it: with 3 to 12, a `shown` of 1
  // opens at 3 and one of 20 opens at 12. If `maximum` is below `minimum`, Qt leaves `minimum` as
  // the one legal value.
  picker_->setRange(minimum, maximum);
  picker_->setSingleStep(1);
  picker_->setValue(shown);
  // The suffix is display only and value() still returns the bare number. The space is added here
  // because the text itself starts without one.
  picker_->setSuffix(QLatin1Char(' ') + t::months.text());
  picker_->setMinimumHeight(sizes::button);
  picker_->setFont(style::font(style::TextRole::Title));
  column->addWidget(picker_, 0, Qt::AlignHCenter);
  column->addWidget(plainLabel(t::durationNote.text(), QStringLiteral("durationNote"),
                               {style::TextRole::Label, colors::mutedText}, this));
  // Created without a parent; addLayout below hands the row to the column. The stretch comes first
  // so that both buttons sit at the right edge.
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(buttonText(t::cancel.text()), this);
  cancel->setObjectName(QStringLiteral("durationCancel"));
  // The accessible name takes the table's text directly, while the visible caption goes through
  // buttonText.
  cancel->setAccessibleName(t::cancel.text());
  style::setButton(cancel, {style::ButtonKind::Secondary, style::ButtonShape::Pill});
  auto* ok = new QPushButton(buttonText(t::ok.text()), this);
  ok->setObjectName(QStringLiteral("durationOk"));
  ok->setAccessibleName(t::ok.text());
  style::setButton(ok, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  // The callback is moved into the connection and lives as long as it does. Calling an empty
  // std::function would throw, hence the test, so a caller may pass none.
  connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  connect(ok, &QPushButton::clicked, this, [this, onOk = std::move(onOk)] {
    // Text still being typed may not be a value yet: in a range of 3 to 12, a lone "1" is only the
    // start of 10, 11 or 12. interpretText settles the editor first, so the number handed to
    // `onOk` is within the range.
    picker_->interpretText();
    if (onOk) onOk(picker_->value());
  });
}

// Fills a rounded rectangle over the widget's whole area. The corners outside the path are not
// painted here, so a square background set elsewhere would show through them.
void DurationDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius::l, radius::l);
  painter.fillPath(path, colors::surface);
}

}  // namespace kelvra::ui
