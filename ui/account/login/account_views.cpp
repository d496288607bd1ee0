/*
 * Builds the widgets from which the account forms are put together and formats the error line for
 * an unexpected answer. Object names are derived from one base name by adding a suffix, so a
 * caller passes a base and the parts stay findable under it. Labels go through plainLabel, which
 * sets name, accessible text and plain format in one place. The cards and the wide button are
 * returned without a parent, so the caller must put them into a layout, which then gives them an
 * owner.
 */
#include "ui/account/login/account_views.hpp"

#include "ui/account/login/account_texts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/style/theme.hpp"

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
  // The fixed size of 24 by 24 is what the drawing offsets in paintEvent are tuned to.
  FieldGlyph(FieldIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(24, 24); }

 protected:
  // Shapes are placed relative to r, which is the 24 by 24 widget less 3 on each side: left and
  // top 3, right and bottom 21, centre (12, 12). The inset leaves room for the pen, which is 2
  // wide. An icon value without a case here would leave the glyph blank.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors::primary, 2));
    const QRectF r = rect().adjusted(3, 3, -3, -3);
    switch (icon_) {
      case FieldIcon::Email:
        // The envelope spans y 6 to 18; the two flap lines start at its upper corners, (3, 6) and
        // (21, 6), and meet at (12, 12).
        p.drawRect(r.adjusted(0, 3, 0, -3));
        p.drawLine(r.topLeft() + QPointF(0, 3), r.center());
        p.drawLine(r.topRight() + QPointF(0, 3), r.center());
        break;
      case FieldIcon::Password:
        p.drawRect(QRectF(r.left(), r.center().y() - 2, r.width(), r.height() / 2 + 2));
        // Angles are in sixteenths of a degree, so 180 * 16 draws the upper half of the ellipse.
        // Its box is 14 high from y 3, which puts the arc's ends at y 10, exactly on the top edge
        // of the body drawn above.
        p.drawArc(QRectF(r.left() + 4, r.top(), r.width() - 8, r.height() - 4), 0, 180 * 16);
        break;
      case FieldIcon::Invite:
        p.drawEllipse(QRectF(r.left() + 4, r.top(), r.width() - 8, r.height() / 2));
        // The box reaches below the widget, but only its upper half is drawn: the arc peaks at y
        // 12, where the head ends, and comes down to y 21.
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

// Code 7 with message "busy" gives "error[7] : busy] "; an empty message leaves that place empty.
QString answerErrorText(qint64 code, const QString& msg) {
  return QStringLiteral("error[") + QString::number(code) + QStringLiteral("] : ") + msg + QStringLiteral("] ");
}

// Plain format makes characters such as < show as typed instead of being read as rich text. The
// accessible name is set once here, so code that changes the label's text later must update it as
// well.
QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// For the name "loginPageBar" the parts are called "loginPageBarBack" and "loginPageBarTitle".
QWidget* backTitleBar(AppScope& scope, const QString& objectName, const QString& title) {
  auto* back = style::backButton(objectName + QStringLiteral("Back"), t::back.text());
  auto* name = plainLabel(objectName + QStringLiteral("Title"), title, nullptr);
  QWidget* bar = style::pageHeader(objectName, back, name);
  AppScope* scopePtr = &scope;
  // The bar is the context object, so the connection ends with it. The lambda keeps a pointer to
  // the scope, which must therefore outlive the bar, and it looks the router up at click time, so
  // a router set after the bar was built still works.
  QObject::connect(back, &QPushButton::clicked, bar, [scopePtr] {
    if (scopePtr->router && scopePtr->router->canPop()) scopePtr->router->pop();
  });
  return bar;
}

// The spec's plain name goes to the line edit, since that is the widget callers look for; the row,
// label and help line take the suffixes "Row", "Label" and "Help". The field's label is also its
// accessible name, because the visible label is a separate widget.
FormField::FormField(const FormFieldSpec& spec, QWidget* parent) : QWidget(parent) {
  setObjectName(spec.objectName + QStringLiteral("Row"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 0, 20, 0);
  column->setSpacing(4);
  auto* label = plainLabel(spec.objectName + QStringLiteral("Label"), spec.label, this);
  style::setText(label, {style::TextRole::Caption, colors::secondaryText});
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(new FieldGlyph(spec.icon, this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(spec.objectName);
  edit_->setAccessibleName(spec.label);
  edit_->setMinimumHeight(36);
  style::setUnderlineField(edit_);
  if (spec.masked) edit_->setEchoMode(QLineEdit::Password);
  line->addWidget(edit_, 1);
  column->addWidget(label);
  column->addLayout(line);
  // Without a help text no label is created and helpLabel() returns null, so callers must check
  // it.
  if (!spec.help.isEmpty()) {
    help_ = plainLabel(spec.objectName + QStringLiteral("Help"), spec.help, this);
    style::setText(help_, {style::TextRole::Small, colors::mutedText});
    column->addWidget(help_);
  }
}

// The label is passed through buttonText for display, while the accessible name keeps it as given.
QPushButton* wideActionButton(const QString& objectName, const QString& label) {
  auto* button = new QPushButton(buttonText(label));
  button->setObjectName(objectName);
  button->setAccessibleName(label);
  button->setFixedHeight(sizes::bigButton);
  style::setButton(button, {style::ButtonKind::Primary, style::ButtonShape::Pill, sizes::bigButton,
                            style::TextRole::Heading, style::Weight::Strong});
  return button;
}

// The card comes without a layout; the caller installs its own, as fieldsCard in the login pages
// does.
QWidget* formCard(const QString& objectName) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  style::setSurface(card, style::Surface::Dialog);
  return card;
}

QWidget* notesCard(const QString& objectName, const QString& text) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  style::setSurface(card, style::Surface::Notice);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  auto* notes = plainLabel(objectName + QStringLiteral("Text"), text, card);
  // The notes are long sentences, and without wrapping the label would ask for the width of its
  // longest line.
  notes->setWordWrap(true);
  style::setText(notes, {style::TextRole::Caption, colors::primary});

  column->addWidget(notes);
  return card;
}

}  // namespace kelvra::ui
