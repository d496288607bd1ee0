/*
 * Turns looks described by role (kind, surface, text role, weight) into Qt style sheets and
 * applies them to widgets the caller has made. Colours pass through css(), sizes through
 * pixelSize() and weights through cssWeight(), and the pieces are filled into numbered sheet
 * templates. Rules are tied to a widget by selectorOf() or to a button class by buttonType().
 * Setting a sheet replaces the widget's previous one, so two sheet-writing builders on the same
 * widget do not add up: the later one wins.
 */
#include "ui/foundation/style/theme.hpp"

#include "ui/foundation/common/asset_image.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <atomic>

namespace kelvra::ui::style {
namespace {

// The selector that names this widget alone: its object name, else a unique mark. A bare
// rule would reach every child of the widget as well.
QString selectorOf(QWidget* widget) {
  // The name is read once, when the sheet is built, so set it before styling; after a later rename
  // the rule no longer matches.
  if (!widget->objectName().isEmpty()) return QLatin1Char('#') + widget->objectName();
  static std::atomic<int> next{0};
  // Counting starts at 1: the first unnamed widget gets the selector [kelvraLook="1"]. Styling an
  // unnamed widget again gives it a new mark, which is fine because the new sheet replaces the old
  // one.
  const int mark = ++next;
  widget->setProperty("kelvraLook", mark);
  return QStringLiteral("[kelvraLook=\"%1\"]").arg(mark);
}

// The Qt class a rule names for a button (pseudo-states need a type).
QString buttonType(const QAbstractButton* button) {
  // In a style sheet "::" introduces a sub-control, so a namespaced class name cannot stand in a
  // rule as it is. The walk climbs to the first ancestor without a namespace: a kelvra::ui class
  // derived from QPushButton yields "QPushButton", and that type selector matches subclasses too.
  const QMetaObject* meta = button->metaObject();
  while (meta && QByteArrayView(meta->className()).contains("::")) meta = meta->superClass();
  return meta ? QString::fromLatin1(meta->className()) : QStringLiteral("QAbstractButton");
}

// The weight is resolved for the app's language at the moment of the call. Body with Medium gives
// 15px and 600, or 400 where no bold face exists. A sheet already applied does not follow a later
// language change until its builder runs again.
QString fontRule(TextRole role, Weight weight) {
  return QStringLiteral("font-size:%1px;font-weight:%2;").arg(pixelSize(role)).arg(cssWeight(weight));
}

// coloursOf() fills these by position, and all of them are QColor, so a changed order here would
// still compile but mix up the colours.
struct ButtonColours {
  QColor fill, text, border, hoverFill, focusBorder, disabledFill, disabledText;
};

ButtonColours coloursOf(ButtonKind kind) {
  const QColor none = Qt::transparent;
  switch (kind) {
    case ButtonKind::Primary:
      return {colors::primary,   colors::onBrand,      colors::primary, colors::primaryHover,
              colors::brandDeep, colors::primaryMuted, colors::onBrand};
    case ButtonKind::Danger:
      // darker(110) divides the colour's brightness by 1.1, so the red channel goes from 244 to
      // about 222 under the pointer.
      return {colors::danger, colors::onBrand,      colors::danger, colors::danger.darker(110),
              colors::text,   colors::primaryMuted, colors::onBrand};
    case ButtonKind::Secondary:
      return {none, colors::primary,  colors::primaryOutline, colors::surfaceTint, colors::primary,
              none, colors::mutedText};
    case ButtonKind::Link: return {none, colors::primary, none, none, colors::primaryOutline, none, colors::mutedText};
    case ButtonKind::Ghost: return {none, colors::text, none, colors::hover, colors::primary, none, colors::mutedText};
    case ButtonKind::OnBrand:
      return {colors::surface, colors::brand,   colors::surface,  colors::primarySoft,
              colors::reward,  colors::surface, colors::mutedText};
  }
  // Reached only by a value outside the enum; the colours returned are then invalid.
  return {};
}

}  // namespace

void setText(QWidget* label, const TextStyle& look) {
  // Italic is dropped where the language has no real italic face, so Qt does not have to slant the
  // upright one.
  const bool italic = look.italic && hasRealItalic(appLanguage());
  label->setStyleSheet(QStringLiteral("%1color:%2;%3")
                           .arg(fontRule(look.role, look.weight), css(look.colour),
                                italic ? QStringLiteral("font-style:italic;") : QString()));
  // Spacing is set on a copy of the label's font because the sheet above does not carry it. Zero
  // leaves the font as it is.
  if (look.letterSpacing != 0) {
    QFont spaced = label->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, look.letterSpacing);
    label->setFont(spaced);
  }
}

// Fills one sheet with rules for the normal, hovered, focused and disabled states. Hover changes
// only the fill and focus only the border, so a button in both states shows both. The disabled
// rule comes last and wins where it overlaps them.
void setButton(QAbstractButton* button, const ButtonLook& look) {
  ButtonColours c = coloursOf(look.kind);
  // An invalid colour, the default, means the kind's own. The override affects the normal text
  // only; disabled text keeps the kind's colour.
  if (look.colour.isValid()) c.text = look.colour;
  // A pill of height 40 gets a radius of 20, which makes its ends half circles; a rounded button
  // ignores the height and uses 10.
  const int radius = look.shape == ButtonShape::Pill ? look.height / 2 : radius::m;
  const bool link = look.kind == ButtonKind::Link;
  const QString padding = link ? QStringLiteral("padding:0 2px;") : QStringLiteral("padding:0 16px;");
  const QString type = buttonType(button);
  // A link takes no minimum height, so it can sit close to the text around it.
  if (!link) button->setMinimumHeight(look.height);
  button->setCursor(Qt::PointingHandCursor);
  // Two-pixel borders in every state, so that the focus frame does not move the text.
  button->setStyleSheet(
      QStringLiteral("%1{%2background:%3;color:%4;border:2px solid %5;border-radius:%6px;%7outline:none;%8}"
                     "%1:hover{background:%9;}"
                     "%1:focus{border-color:%10;}"
                     "%1:disabled{background:%11;color:%12;border-color:%11;}")
          .arg(type, fontRule(look.role, look.weight), css(c.fill), css(c.text),
               css(look.kind == ButtonKind::Secondary ? c.border : (c.border.alpha() ? c.border : c.fill)))
          .arg(radius)
          .arg(padding, link ? QStringLiteral("text-align:left;") : QString(), css(c.hoverFill), css(c.focusBorder),
               css(c.disabledFill), css(c.disabledText)));
}

// The button shows only an icon, so its accessible name doubles as the tooltip. Nothing is
// connected to its click here; that is up to the caller.
QPushButton* backButton(const QString& objectName, const QString& accessibleName, QWidget* parent) {
  auto* back = new QPushButton(parent);
  back->setObjectName(objectName);
  back->setAccessibleName(accessibleName);
  back->setToolTip(accessibleName);
  setBackArrow(back);
  return back;
}

void setIconButton(QAbstractButton* button, const QString& iconAsset) {
  button->setIcon(assetIcon(iconAsset));
  button->setIconSize(QSize(sizes::icon + 2, sizes::icon + 2));
  // The fixed 36 by 36 size and the pill radius of 18 together make a circle.
  button->setFixedSize(sizes::iconButton, sizes::iconButton);
  setButton(button, {ButtonKind::Ghost, ButtonShape::Pill, sizes::iconButton});
  // Must follow setButton(), which replaces the whole sheet. Its 16px side padding and 2px borders
  // would use up all 36px of the width (2*16 + 2*2), leaving none for the icon; this later rule
  // with the same selector removes the padding.
  button->setStyleSheet(button->styleSheet() + QStringLiteral("%1{padding:0;}").arg(buttonType(button)));
}

void setBackArrow(QAbstractButton* back) { setIconButton(back, QStringLiteral("assets/images/ui/back.svg")); }

// The text goes in with the last arg() call, together with the other values, so a "%1" inside it
// is kept as text and not taken for a marker. The caller must have escaped it. With `larger`, the
// run gets the Title size, 18px, in Medium weight.
QString colouredHtml(const QString& escapedText, const QColor& colour, bool larger) {
  return QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
      .arg(css(colour),
           larger ? QStringLiteral("font-size:%1px;font-weight:%2;")
                        .arg(pixelSize(TextRole::Title))
                        .arg(cssWeight(Weight::Medium))
                  : QString(),
           escapedText);
}

QString strongHtml(const QString& escapedText) {
  // The colour is set along with the weight, so the run still stands out by colour where
  // cssWeight() falls back to 400.
  return QStringLiteral("<span style=\"font-weight:%1;color:%2\">%3</span>")
      .arg(cssWeight(Weight::Strong))
      .arg(css(colors::text), escapedText);
}

QString linkHtml(const QString& href, const QString& escapedText) {
  // Escaping href keeps a quote in it from ending the attribute and writes "&" correctly, so pass
  // it unescaped. The visible text is inserted as given and must already be escaped.
  return QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:none\">%3</a>")
      .arg(href.toHtmlEscaped(), css(colors::primary), escapedText);
}

// Both back and title must be non-null. They become children of the bar, which deletes them with
// itself, and the title's text look is replaced here.
QWidget* pageHeader(const QString& objectName, QPushButton* back, QLabel* title, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(objectName);
  bar->setFixedHeight(sizes::pageHeader);
  // Comes after the object name is set, because setSurface() builds its selector from that name.
  setSurface(bar, Surface::Bar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(spacing::m, 0, spacing::pageSide, 0);
  row->setSpacing(spacing::s);
  back->setParent(bar);
  title->setParent(bar);
  setText(title, {TextRole::Title, colors::text, Weight::Strong});
  row->addWidget(back);
  // The stretch of 1 gives the title all the width the back button leaves.
  row->addWidget(title, 1);
  return bar;
}

void setRefreshButton(QPushButton* button) {
  button->setIcon(assetIcon(QStringLiteral("assets/images/ui/refresh.svg")));
  button->setIconSize(QSize(sizes::icon - 2, sizes::icon - 2));
  setButton(button, {ButtonKind::Secondary, ButtonShape::Pill, sizes::iconButton});
}

// Changes only the icon, never the sheet, so it can run before or after setButton().
void setCopyIcon(QAbstractButton* button, bool onPrimary) {
  button->setIcon(assetIcon(onPrimary ? QStringLiteral("assets/images/ui/copy_on_primary.svg")
                                      : QStringLiteral("assets/images/ui/copy.svg")));
  button->setIconSize(QSize(sizes::icon - 2, sizes::icon - 2));
}

void setSurface(QWidget* widget, Surface surface) {
  // Lets the sheet's background be painted on plain widgets that would not draw it themselves.
  widget->setAttribute(Qt::WA_StyledBackground);
  const QString self = selectorOf(widget);
  QString rule;
  // Each Surface value has its case. A new one without a case would leave the rule empty, and the
  // call below would then clear the widget's sheet.
  switch (surface) {
    case Surface::Page: rule = QStringLiteral("%1{background:%2;}").arg(self, css(colors::background)); break;
    case Surface::Brand: rule = QStringLiteral("%1{background:%2;}").arg(self, css(colors::brand)); break;
    case Surface::Sheet:
      // Each arg() call fills the lowest markers still open, wherever they occur, so the single
      // radius value sets both top corners to 12px. Keep the calls in the order of the marker
      // numbers.
      rule = QStringLiteral("%1{background:%2;border-top-left-radius:%3px;border-top-right-radius:%3px;}")
                 .arg(self, css(colors::surface))
                 .arg(radius::l);
      break;
    case Surface::ListRow:
      // Focus stands after hover, so a row in both states shows the focus tint.
      rule = QStringLiteral(
                 "%1{background:transparent;border-radius:%2px;}"
                 "%1:hover{background:%3;}%1:focus{background:%4;}")
                 .arg(self)
                 .arg(radius::m)
                 .arg(css(colors::surfaceTint), css(colors::primarySoft));
      break;
    case Surface::Plain: rule = QStringLiteral("%1{background:%2;}").arg(self, css(colors::surface)); break;
    case Surface::Card:
      rule = QStringLiteral("%1{background:%2;border:1px solid %3;border-radius:%4px;}")
                 .arg(self, css(colors::surface), css(colors::divider))
                 .arg(radius::m);
      break;
    case Surface::TintCard:
      // Only the border's colour changes on hover or focus; its width stays 1px, so the content
      // does not shift.
      rule = QStringLiteral(
                 "%1{background:%2;border:1px solid %3;border-radius:%4px;}"
                 "%1:hover,%1:focus{border-color:%5;}")
                 .arg(self, css(colors::surfaceTint), css(colors::primaryOutline))
                 .arg(radius::m)
                 .arg(css(colors::primary));
      break;
    case Surface::Bar:
      // The bottom line must come after border:none, which would otherwise erase it.
      rule = QStringLiteral("%1{background:%2;border:none;border-bottom:1px solid %3;}")
                 .arg(self, css(colors::surface), css(colors::divider));
      break;
    case Surface::TopBar:
      rule = QStringLiteral("%1{background:%2;border:none;border-top:1px solid %3;}")
                 .arg(self, css(colors::surface), css(colors::divider));
      break;
    case Surface::Dialog:
      rule = QStringLiteral("%1{background:%2;border-radius:%3px;}").arg(self, css(colors::surface)).arg(radius::l);
      break;
    case Surface::Notice:
      rule = QStringLiteral("%1{background:%2;border:1px solid %3;border-radius:%4px;}")
                 .arg(self, css(colors::surfaceTint), css(colors::primary))
                 .arg(radius::m);
      break;
  }
  widget->setStyleSheet(rule);
}

void setScrim(QWidget* widget) {
  widget->setAttribute(Qt::WA_StyledBackground);
  // The scrim's alpha is 110 of 255, about 43 percent, so css() writes it as rgba() and the page
  // stays visible beneath.
  widget->setStyleSheet(QStringLiteral("%1{background:%2;}").arg(selectorOf(widget), css(colors::scrim)));
}

void setTransparent(QAbstractScrollArea* area) {
  // No sheet here: a sheet on the area would cut its page off the surface colour that the
  // shell's palette hands down to the scrolled widget.
  area->setFrameShape(QFrame::NoFrame);
  // Keeps the viewport from painting its own background over the parent's surface.
  area->viewport()->setAutoFillBackground(false);
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground);
  // The new line has no name yet, so the rule goes by its mark, and a caller may name the line
  // later without losing the look.
  line->setStyleSheet(QStringLiteral("%1{background:%2;border:none;}").arg(selectorOf(line), css(colors::divider)));
  return line;
}

// Sets no height or padding, so the row's size comes from its content and the caller. As in the
// list row surface, the focus tint wins over the hover tint.
void setRow(QAbstractButton* row, bool rounded) {
  const QString type = buttonType(row);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(QStringLiteral("%1{border:none;text-align:left;background:transparent;outline:none;"
                                    "border-radius:%2px;}"
                                    "%1:hover{background:%3;}%1:focus{background:%4;}")
                         .arg(type)
                         .arg(rounded ? radius::m : 0)
                         .arg(css(colors::surfaceTint), css(colors::primarySoft)));
}

// For a group, call this once per button: it adds a chevron label and a layout, and a widget can
// hold only one layout. Items and lit entries get just the font and the sheet.
void setMenuEntry(QPushButton* entry, MenuEntry kind, int indent) {
  const bool lit = kind == MenuEntry::Lit;
  const bool group = kind == MenuEntry::Group || kind == MenuEntry::OpenGroup;
  entry->setFont(font(TextRole::Body, lit ? Weight::Medium : Weight::Regular));
  if (group) {
    // The chevron at the right end says the entry opens and closes a group.
    auto* chevron = new QLabel(entry);
    // Built from the entry's name, so name the entry first: "help" gives "helpChevron".
    chevron->setObjectName(entry->objectName() + QStringLiteral("Chevron"));
    // Lets clicks on the chevron reach the button beneath it.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(assetPixmap(kind == MenuEntry::OpenGroup ? QStringLiteral("assets/images/ui/chevron_down.svg")
                                                                : QStringLiteral("assets/images/ui/chevron_right.svg"),
                                   QSize(16, 16)));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, spacing::m, 0);
    row->addStretch();
    row->addWidget(chevron);
  }
  // The left padding is 8 plus the indent, so an indent of 16 starts the text 24px inside the
  // border. The transparent 2px border reserves room for the focus frame, which then appears
  // without moving the text.
  entry->setStyleSheet(
      QStringLiteral("QPushButton{text-align:left;padding:10px 10px 10px %1px;border:2px solid transparent;"
                     "border-radius:%2px;%3color:%4;background:%5;outline:none;}"
                     "QPushButton:hover{background:%6;}"
                     "QPushButton:focus{border-color:%7;}")
          .arg(8 + indent)
          .arg(radius::m)
          .arg(fontRule(TextRole::Body, lit ? Weight::Medium : Weight::Regular),
               css(lit ? colors::primary : colors::text),
               lit ? css(colors::primarySoft) : QStringLiteral("transparent"), css(colors::hover),
               css(colors::primary)));
}

// Marks focus by a thicker and coloured underline, 2px instead of 1px. An object name, if the
// field is to have one, must be set before this call.
void setUnderlineField(QWidget* field) {
  field->setStyleSheet(QStringLiteral("%1{border:none;border-bottom:1px solid %2;%3padding:2px 4px;"
                                      "background:transparent;color:%4;}"
                                      "%1:focus{border-bottom:2px solid %5;}")
                           .arg(selectorOf(field), css(colors::fieldLine), fontRule(TextRole::Body, Weight::Regular),
                                css(colors::text), css(colors::primary)));
}

// The focus frame keeps the 1px width, so the field does not change size. The drop-down and
// down-arrow rules concern combo boxes; a plain text field has no such parts and is unaffected by
// them.
void setBoxField(QWidget* field) {
  field->setStyleSheet(QStringLiteral("%1{border:1px solid %2;border-radius:%3px;padding:6px 8px;%4"
                                      "background:%5;color:%6;}"
                                      "%1:focus{border:1px solid %7;}"
                                      "%1::drop-down{border:none;width:28px;}"
                                      "%1::down-arrow{image:url(:/assets/images/ui/chevron_down.svg);"
                                      "width:14px;height:14px;}")
                           .arg(selectorOf(field), css(colors::fieldLine))
                           .arg(radius::s)
                           .arg(fontRule(TextRole::Label, Weight::Regular), css(colors::surface), css(colors::text),
                                css(colors::primary)));
}

// The rules name QCheckBox, so a button of another class would only get the cursor. A checked box
// with focus matches both single-state rules, and the later one, focus, would show the "off"
// picture; the combined rule at the end is more specific and picks the right one.
void setSwitch(QAbstractButton* box) {
  box->setCursor(Qt::PointingHandCursor);
  box->setStyleSheet(
      QStringLiteral("QCheckBox{outline:none;}"
                     "QCheckBox::indicator{width:44px;height:24px;"
                     "image:url(:/assets/images/switch_off.svg);}"
                     "QCheckBox::indicator:checked{image:url(:/assets/images/switch_on.svg);}"
                     "QCheckBox::indicator:focus{image:url(:/assets/images/switch_off_focus.svg);}"
                     "QCheckBox::indicator:checked:focus{image:url(:/assets/images/switch_on_focus.svg);}"));
}

void setEmptyState(QLabel* label) {
  label->setAlignment(Qt::AlignCenter);
  // Wrapping lets a long message break into lines instead of widening the page.
  label->setWordWrap(true);
  setText(label, {TextRole::Heading, colors::mutedText});
}

void setChip(QLabel* chip, const QColor& colour) {
  // The colour marker appears twice and is filled once, so text and frame always share the colour.
  // The declarations have no selector and apply to the label directly, so the chip needs no object
  // name.
  chip->setStyleSheet(QStringLiteral("%1color:%2;border:1px solid %2;border-radius:%3px;padding:1px 6px;")
                          .arg(fontRule(TextRole::Small, Weight::Regular), css(colour))
                          .arg(radius::s));
}

}  // namespace kelvra::ui::style
