#include "ui/account/login/account_views.hpp"

#include "ui/account/login/account_texts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/button_text.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

namespace t = account_texts;

// A small drawn glyph in front of a field.
class FieldGlyph : public QWidget {
 public:
  FieldGlyph(FieldIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x4a, 0x7b, 0xd8), 2));
    const QRectF r = rect().adjusted(3, 3, -3, -3);
    switch (icon_) {
      case FieldIcon::Email:
        p.drawRect(r.adjusted(0, 3, 0, -3));
        p.drawLine(r.topLeft() + QPointF(0, 3), r.center());
        p.drawLine(r.topRight() + QPointF(0, 3), r.center());
        break;
      case FieldIcon::Password:
        p.drawRect(QRectF(r.left(), r.center().y() - 2, r.width(), r.height() / 2 + 2));
        p.drawArc(QRectF(r.left() + 4, r.top(), r.width() - 8, r.height() - 4), 0, 180 * 16);
        break;
      case FieldIcon::Invite:
        p.drawEllipse(QRectF(r.left() + 4, r.top(), r.width() - 8, r.height() / 2));
        p.drawArc(QRectF(r.left(), r.center().y(), r.width(), r.height()), 0, 180 * 16);
        break;
      case FieldIcon::Name:
        p.drawLine(r.bottomLeft(), r.topRight());
        p.drawLine(r.bottomLeft(), r.bottomLeft() + QPointF(6, 0));
        break;
      case FieldIcon::Host:
        p.drawEllipse(r);
        p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        break;
    }
  }

 private:
  FieldIcon icon_;
};

}  // namespace

QString answerErrorText(qint64 code, const QString& msg) {
  return QStringLiteral("error[") + QString::number(code) + QStringLiteral("] : ") + msg + QStringLiteral("] ");
}

QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* backTitleBar(AppScope& scope, const QString& objectName, const QString& title) {
  auto* bar = new QWidget;
  bar->setObjectName(objectName);
  bar->setFixedHeight(56);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#%1{background:#ffffff;border-bottom:1px solid #e4e7ee;}").arg(objectName));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 0, 12, 0);
  auto* back = new QPushButton(QStringLiteral("←"), bar);
  back->setObjectName(objectName + QStringLiteral("Back"));
  back->setAccessibleName(t::back.text());
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFixedSize(40, 40);
  back->setStyleSheet(QStringLiteral("font-size:22px;color:#333;border:none;"));
  AppScope* scopePtr = &scope;
  QObject::connect(back, &QPushButton::clicked, bar, [scopePtr] {
    if (scopePtr->router && scopePtr->router->canPop()) scopePtr->router->pop();
  });
  auto* name = plainLabel(objectName + QStringLiteral("Title"), title, bar);
  name->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#222;"));
  row->addWidget(back);
  row->addWidget(name, 1, Qt::AlignCenter);
  row->addSpacing(40);
  return bar;
}

FormField::FormField(const FormFieldSpec& spec, QWidget* parent) : QWidget(parent) {
  setObjectName(spec.objectName + QStringLiteral("Row"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 0, 20, 0);
  column->setSpacing(4);
  auto* label = plainLabel(spec.objectName + QStringLiteral("Label"), spec.label, this);
  label->setStyleSheet(QStringLiteral("color:#666;font-size:13px;"));
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(new FieldGlyph(spec.icon, this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(spec.objectName);
  edit_->setAccessibleName(spec.label);
  edit_->setMinimumHeight(36);
  edit_->setStyleSheet(QStringLiteral(
      "QLineEdit{border:none;border-bottom:1px solid #c9cfdb;font-size:15px;padding:2px 4px;background:transparent;}"
      "QLineEdit:focus{border-bottom:2px solid #4a7bd8;}"));
  if (spec.masked) edit_->setEchoMode(QLineEdit::Password);
  line->addWidget(edit_, 1);
  column->addWidget(label);
  column->addLayout(line);
  if (!spec.help.isEmpty()) {
    help_ = plainLabel(spec.objectName + QStringLiteral("Help"), spec.help, this);
    help_->setStyleSheet(QStringLiteral("color:#999;font-size:12px;"));
    column->addWidget(help_);
  }
}

QPushButton* wideActionButton(const QString& objectName, const QString& label) {
  auto* button = new QPushButton(buttonText(label));
  button->setObjectName(objectName);
  button->setAccessibleName(label);
  button->setFixedHeight(48);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral(
      "QPushButton{background:#3f72d9;color:white;border:none;border-radius:24px;font-size:16px;font-weight:bold;}"
      "QPushButton:disabled{background:#a9bbe0;}"));
  return button;
}

QWidget* formCard(const QString& objectName) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  card->setStyleSheet(QStringLiteral("#%1{background:#ffffff;border-radius:12px;}").arg(objectName));
  return card;
}

QWidget* notesCard(const QString& objectName, const QString& text) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  card->setStyleSheet(
      QStringLiteral("#%1{background:#f4f8ff;border:1px solid #3f72d9;border-radius:10px;}").arg(objectName));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  auto* notes = plainLabel(objectName + QStringLiteral("Text"), text, card);
  notes->setWordWrap(true);
  notes->setStyleSheet(QStringLiteral("color:#3f72d9;font-size:13px;border:none;background:transparent;"));
  column->addWidget(notes);
  return card;
}

}  // namespace kelvra::ui
