// The builders of the interface's look: buttons, surfaces, rows, headers, states.
// A page makes its widgets and logic as it likes and hands each widget to one of these
// for its look; the colours come from colors.hpp, the sizes from metrics.hpp and
// type_scale.hpp. Style sheets are written here and nowhere else.
#pragma once

#include "ui/foundation/style/colors.hpp"
#include "ui/foundation/style/metrics.hpp"
#include "ui/foundation/style/type_scale.hpp"

#include <QColor>
#include <QString>

class QAbstractButton;
class QAbstractScrollArea;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace kelvra::ui::style {

// ---- Text ----
struct TextStyle {
  TextRole role = TextRole::Body;
  QColor colour = colors::text;
  Weight weight = Weight::Regular;
  bool italic = false;    // kept only where the language has a real italic face
  int letterSpacing = 0;  // px between letters
};
void setText(QWidget* label, const TextStyle& look);

// ---- Buttons ----
enum class ButtonKind {
  Primary,    // filled accent, white text
  Secondary,  // accent text in an accent outline (Refresh, Cancel)
  Danger,     // filled danger, white text
  Link,       // accent text, no frame
  Ghost,      // no frame, text colour: icon buttons, back arrow
  OnBrand,    // white fill, brand text: on the brand panels
};
enum class ButtonShape { Rounded, Pill };
struct ButtonLook {
  ButtonKind kind = ButtonKind::Primary;
  ButtonShape shape = ButtonShape::Rounded;
  int height = sizes::button;  // a pill rounds by half of it
  TextRole role = TextRole::Label;
  Weight weight = Weight::Medium;
  QColor colour = {};  // the text's colour when not the kind's own (a link on the brand panel)
};
// The focus frame follows the button's own corners (no square focus rectangle).
void setButton(QAbstractButton* button, const ButtonLook& look);

// The one back arrow: a chevron icon on a round ghost button that pops the page.
QPushButton* backButton(const QString& objectName, const QString& accessibleName, QWidget* parent = nullptr);
// The same look for a back button a page already made.
void setBackArrow(QAbstractButton* back);
// An icon-only ghost button (the ping on the connect page).
void setIconButton(QAbstractButton* button, const QString& iconAsset);
// The one page header: the back arrow, then the title, on a white bar over a divider.
QWidget* pageHeader(const QString& objectName, QPushButton* back, QLabel* title, QWidget* parent = nullptr);
// The one Refresh: a secondary pill with the refresh icon (text and name stay the caller's).
void setRefreshButton(QPushButton* button);
// A copy button: the copy icon beside its text; on a primary fill the icon is white.
void setCopyIcon(QAbstractButton* button, bool onPrimary = false);

// ---- Rich text ----
// A run of (already escaped) rich text in a colour, a step larger and heavier when `larger`.
QString colouredHtml(const QString& escapedText, const QColor& colour, bool larger = false);
// A run of (already escaped) rich text in the strong weight, where the language has one.
QString strongHtml(const QString& escapedText);
// A link in the accent colour, without the underline.
QString linkHtml(const QString& href, const QString& escapedText);

// ---- Surfaces ----
enum class Surface {
  Page,      // the grey page behind cards
  Plain,     // white, no frame: the shell's body, tab bars
  Card,      // white, a hairline frame, rounded
  TintCard,  // the store and line cards: tinted, outlined, lit when hovered or focused
  Bar,       // white with a divider below: headers
  TopBar,    // white with a divider above: the phone's tab bar
  Dialog,    // white, rounded
  Notice,    // an accent-framed note: the login notes
  Brand,     // the brand colour: the about page's band
  Sheet,     // white, rounded at the top: a sheet rising from the bottom
  ListRow,   // a tappable row made of a plain widget: tinted when hovered or focused
};
void setSurface(QWidget* widget, Surface surface);
// The drawer's and dialogs' scrim.
void setScrim(QWidget* widget);
// A scroll area that shows its parent's surface.
void setTransparent(QAbstractScrollArea* area);

// A one-pixel divider line.
QFrame* divider(QWidget* parent);

// ---- Rows ----
// A full-width tappable row (me page, settings rows): flat, tinted when hovered or focused.
void setRow(QAbstractButton* row, bool rounded = false);
// A side-menu entry. A group shows a chevron (down when open) instead of looking disabled.
enum class MenuEntry { Item, Lit, Group, OpenGroup };
void setMenuEntry(QPushButton* entry, MenuEntry kind, int indent);

// ---- Fields ----
// The account forms' underlined field.
void setUnderlineField(QWidget* field);
// A boxed field (ticket form, combo boxes): rounded frame, accent frame when focused.
void setBoxField(QWidget* field);

// The on/off switch drawn with the switch art (a check box underneath).
void setSwitch(QAbstractButton* box);

// ---- States ----
// A centred message where a list is empty or still loading.
void setEmptyState(QLabel* label);
// A chip: small text framed in its own colour (a rule's policy, a line's feature).
void setChip(QLabel* chip, const QColor& colour);

}  // namespace kelvra::ui::style
