#include "ui/foundation/store/duration_dialog.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/store/store_texts.hpp"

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
QLabel* plainLabel(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}
}  // namespace

DurationDialog::DurationDialog(int minimum, int maximum, int shown, std::function<void(int)> onOk,
                               std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("durationDialog"));
  setAccessibleName(t::staticExclusive.text());
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  column->addWidget(plainLabel(t::staticExclusive.text(), QStringLiteral("durationTitle"),
                               QStringLiteral("font-size:22px;font-weight:500;color:#1d1d1f;"), this));
  column->addWidget(plainLabel(t::chooseDuration.text(), QStringLiteral("durationPrompt"),
                               QStringLiteral("font-size:16px;color:#333;"), this));
  picker_ = new QSpinBox(this);
  picker_->setObjectName(QStringLiteral("durationPicker"));
  picker_->setAccessibleName(t::monthsPicker.text());
  picker_->setRange(minimum, maximum);
  picker_->setSingleStep(1);
  picker_->setValue(shown);
  picker_->setSuffix(QLatin1Char(' ') + t::months.text());
  picker_->setMinimumHeight(36);
  picker_->setStyleSheet(QStringLiteral("font-size:18px;"));
  column->addWidget(picker_, 0, Qt::AlignHCenter);
  column->addWidget(plainLabel(t::durationNote.text(), QStringLiteral("durationNote"),
                               QStringLiteral("font-size:14px;color:#777;"), this));
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(buttonText(t::cancel.text()), this);
  cancel->setObjectName(QStringLiteral("durationCancel"));
  cancel->setAccessibleName(t::cancel.text());
  cancel->setStyleSheet(
      QStringLiteral("QPushButton{color:#2f6fed;border:1px solid #c8d3ea;border-radius:6px;"
                     "padding:8px 18px;background:transparent;}"));
  auto* ok = new QPushButton(buttonText(t::ok.text()), this);
  ok->setObjectName(QStringLiteral("durationOk"));
  ok->setAccessibleName(t::ok.text());
  ok->setStyleSheet(
      QStringLiteral("QPushButton{background:#2f6fed;color:white;border:none;border-radius:6px;"
                     "padding:8px 18px;}"));
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  connect(ok, &QPushButton::clicked, this, [this, onOk = std::move(onOk)] {
    picker_->interpretText();
    if (onOk) onOk(picker_->value());
  });
}

void DurationDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 12, 12);
  painter.fillPath(path, Qt::white);
}

}  // namespace kelvra::ui
