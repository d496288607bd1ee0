/*
 * Builds three read-only pages from packaged assets and the values handed to their constructors.
 * The help page and the document page first show a loading text, then read their assets in a
 * zero-delay timer, so the page can appear before the reading starts. If an asset cannot be read,
 * the loading text stays. The help page nests one kind of tile in another: a section tile holds
 * item tiles, and each item tile holds its description. The about page has no later step and is
 * complete when its constructor returns.
 */
#include "ui/account/support/help_pages.hpp"

#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/api/site_settings.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

KELVRA_REGISTER_TEXTS(support_texts)

namespace kelvra::ui {

namespace {

// Plain text format makes Qt show markup characters literally, so a text with "<b>" in it appears
// as written. The accessible name is set once here and does not follow a later setText.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

// A header button that shows or hides the content below it.
class ExpandableTile : public QWidget {
 public:
  // The bold form is the outer section: taller header, stronger font and a 12 pixel indent. The
  // other form is an item inside a section, indented by 24 so that the nesting can be seen.
  ExpandableTile(const QString& objectName, const QString& title, bool bold, bool expanded, QWidget* parent)
      : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    header_ = new QToolButton(this);
    header_->setObjectName(objectName + QStringLiteral("Header"));
    header_->setAccessibleName(title);
    header_->setText(title);
    header_->setCheckable(true);
    // Set before toggled is connected, so this line does not reach show. The direct call at the
    // end of the constructor sets the first state.
    header_->setChecked(expanded);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setAutoRaise(true);
    header_->setIconSize(QSize(16, 16));
    header_->setMinimumHeight(bold ? sizes::button : sizes::iconButton);
    style::setRow(header_, true);
    header_->setFont(style::font(bold ? style::TextRole::Body : style::TextRole::Label,
                                 bold ? style::Weight::Strong : style::Weight::Regular));
    layout->addWidget(header_);
    content_ = new QWidget(this);
    content_->setObjectName(objectName + QStringLiteral("Content"));
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(bold ? 12 : 24, 0, 0, 6);
    layout->addWidget(content_);
    connect(header_, &QToolButton::toggled, this, [this](bool on) { show(on); });
    // Needed even when expanded is false: it hides the content and gives the header its first
    // arrow icon.
    show(expanded);
  }
  // Callers put their widgets in this layout, which makes them children of content_, so they hide
  // and show with it.
  QVBoxLayout* contentLayout() const { return content_layout_; }

 private:
  // Keeps content and arrow in step. The name hides QWidget::show, so show() without an argument
  // cannot be called through an ExpandableTile pointer.
  void show(bool on) {
    content_->setVisible(on);
    header_->setIcon(assetIcon(on ? QStringLiteral("assets/images/ui/chevron_down.svg")
                                  : QStringLiteral("assets/images/ui/chevron_right.svg")));
  }
  QToolButton* header_;
  QWidget* content_;
  QVBoxLayout* content_layout_;
};

// One help section. The title is a pointer to the text object, so its wording is looked up when a
// page is built. The name is the prefix for the object names of the section's widgets.
struct Section {
  const LocalText* title;
  const char* asset;
  const char* name;
};

// The order here is the order on the page. A new row needs a title text and a JSON asset in the
// form loadIssueSection accepts.
const Section kSections[] = {
    {&support_texts::accountIssue, "assets/doc/issue_account.json", "issueAccount"},
    {&support_texts::financeIssue, "assets/doc/issue_finance.json", "issueFinance"},
    {&support_texts::lineIssue, "assets/doc/issue_line.json", "issueLine"},
    {&support_texts::others, "assets/doc/issue_other.json", "issueOther"},
};

}  // namespace

// All or nothing: one item without both texts rejects the whole file. An empty array is valid and
// gives an empty list, which the help page treats as loaded, not as failed.
std::optional<QList<IssueItem>> loadIssueSection(const QString& assetPath) {
  const auto bytes = assetBytes(assetPath);
  if (!bytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  // Bytes that do not parse give a null document, which is not an array, so broken JSON leaves
  // here too.
  if (!document.isArray()) return std::nullopt;
  QList<IssueItem> items;
  for (const QJsonValue& value : document.array()) {
    // An entry that is not an object turns into an empty one and then fails the check for its two
    // texts.
    const QJsonObject item = value.toObject();
    if (!item.value(QStringLiteral("title")).isString() || !item.value(QStringLiteral("desc")).isString())
      return std::nullopt;
    items.append({item.value(QStringLiteral("title")).toString(), item.value(QStringLiteral("desc")).toString()});
  }
  return items;
}

CommonIssuePage::CommonIssuePage(std::optional<QString> topic, std::optional<QString> tag, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("commonIssuePage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  auto* body = new QWidget(scroll);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  for (const Section& section : kSections) {
    const QString title = section.title->text();
    // The match is a prefix test against the translated title. With English shown, the topic "Line
    // issue: slow" opens the "Line issue" section; with Chinese shown the title is "节点问题", so the
    // same topic opens nothing.
    const bool open = topic && topic->startsWith(title);
    auto* tile = new ExpandableTile(QLatin1String(section.name), title, true, open, body);
    layout->addWidget(tile);
    auto* loading =
        plainLabel(support_texts::sectionLoading.text(), QLatin1String(section.name) + QStringLiteral("Loading"), tile);
    // The label is created under the tile, but adding it to the content layout moves it under the
    // content widget, so a closed section hides it too.
    tile->contentLayout()->addWidget(loading);
    const QString asset = QLatin1String(section.asset);
    const QString name = QLatin1String(section.name);
    // The asset is read after the page is up; until then (and when it fails) "loading".
    QTimer::singleShot(0, tile, [tile, loading, asset, name, tag] {
      // The tile is the timer's context object: if it is destroyed first, this code does not run,
      // so the captured widget pointers are not used after their page is gone.
      const auto items = loadIssueSection(asset);
      if (!items) return;
      // Deleting the label also takes it out of the content layout, so the items start at the top
      // of the section. This comes after the check above, so a failed load keeps the label.
      delete loading;
      for (qsizetype i = 0; i < items->size(); ++i) {
        const IssueItem& item = (*items)[i];
        // Item names count from 0 within their section, as in "issueLineItem0" and
        // "issueLineDesc0". The tag opens only the item; whether the section around it is open
        // depends on the topic alone.
        auto* itemTile = new ExpandableTile(name + QStringLiteral("Item%1").arg(i), item.title, false,
                                            tag && tag->startsWith(item.title), tile);
        auto* desc = plainLabel(item.desc, name + QStringLiteral("Desc%1").arg(i), itemTile);
        desc->setWordWrap(true);
        style::setText(desc, {style::TextRole::Label, colors::secondaryText});
        itemTile->contentLayout()->addWidget(desc);
        tile->contentLayout()->addWidget(itemTile);
      }
    });
  }
  // Takes the height left over, so closed tiles stay together at the top.
  layout->addStretch();
  // The layout has to be on the body before it is handed to the scroll area, which then owns the
  // body and resizes it with the view.
  scroll->setWidget(body);
  outer->addWidget(scroll);
}

// The contact values are copied into labels here and the reference is not kept, so the caller's
// object may end after the constructor. Later changes to the contact data do not reach an open
// page.
AboutUsPage::AboutUsPage(const ContactInfo& contact, const QString& appVersion, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("aboutUsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* band = new QLabel(this);
  band->setObjectName(QStringLiteral("aboutHead"));
  band->setAccessibleName(QStringLiteral("Kelvra"));
  band->setAlignment(Qt::AlignCenter);
  band->setFixedHeight(160);
  style::setSurface(band, style::Surface::Brand);
  band->setPixmap(assetPixmap(QStringLiteral("assets/images/head.svg"), {96, 96}));
  layout->addWidget(band);
  auto* tagline = plainLabel(support_texts::tagline.text(), QStringLiteral("aboutTagline"), this);
  tagline->setAlignment(Qt::AlignCenter);
  style::setText(tagline, {style::TextRole::Heading, colors::text, style::Weight::Strong});
  layout->addWidget(tagline);
  auto* version = plainLabel(support_texts::version.text() + appVersion, QStringLiteral("aboutVersion"), this);
  version->setAlignment(Qt::AlignCenter);
  style::setText(version, {style::TextRole::Label, colors::secondaryText});
  layout->addWidget(version);

  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(40, 8, 40, 8);
  // Captures by reference, which holds because the calls are all made inside this constructor. The
  // value is passed apart from its label, so the copy row gets the bare value without a prefix
  // such as "email: ".
  const auto addRow = [&](const QString& name, const QString& icon, const QString& label, const QString& value,
                          bool narrow) {
    auto* row = new QWidget(this);
    row->setObjectName(name);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The contact marks are drawn art: the fonts here have no emoji, which showed as a box.
    auto* iconLabel = plainLabel(QString(), name + QStringLiteral("Icon"), row);
    iconLabel->setPixmap(assetPixmap(icon, QSize(sizes::icon, sizes::icon)));
    rowLayout->addWidget(iconLabel);
    auto* text = plainLabel(label + value, name + QStringLiteral("Text"), row);
    style::setText(text, {style::TextRole::Label, colors::text});
    if (narrow) {
      text->setWordWrap(true);
      text->setMaximumWidth(260);
      // Leaves room for two lines of text plus 2 pixels: a line spacing of 16 gives 34. The font
      // metrics are read after the text style has been applied.
      text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
    }
    rowLayout->addWidget(new CopyRow(name + QStringLiteral("Copy"), text, value, row));
    rowLayout->addStretch();
    rows->addWidget(row);
  };
  addRow(QStringLiteral("aboutEmail"), QStringLiteral("assets/images/ui/mail.svg"), QStringLiteral("email: "),
         contact.email, false);
  addRow(QStringLiteral("aboutWeb"), QStringLiteral("assets/images/ui/web.svg"), QStringLiteral("web: "),
         contact.webSide, false);
  // A telegram value of less than two characters gives no row. The email and web rows are added
  // even when their values are empty.
  if (contact.telegram.size() >= 2)
    addRow(QStringLiteral("aboutTelegram"), QStringLiteral("assets/images/ui/telegram.svg"),
           QStringLiteral("telegram: "), contact.telegram, true);

  layout->addLayout(rows);
  layout->addStretch();
}

DocumentPage::DocumentPage(const QString& assetPath, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("documentPage"));
  auto* stack = new QStackedLayout(this);
  auto* loading = plainLabel(support_texts::documentLoading.text(), QStringLiteral("documentLoading"), this);
  loading->setAlignment(Qt::AlignCenter);
  // The first widget added to a stacked layout becomes the current one, so the loading text shows
  // until the view is chosen below.
  stack->addWidget(loading);
  auto* view = new QTextBrowser(this);
  view->setObjectName(QStringLiteral("documentView"));
  view->setAccessibleName(assetPath);
  // With links not opened and text interaction off, the document can be read but its links lead
  // nowhere.
  view->setOpenLinks(false);
  view->setTextInteractionFlags(Qt::NoTextInteraction);
  view->setFrameShape(QFrame::NoFrame);
  view->document()->setDocumentMargin(16);
  stack->addWidget(view);
  // The page is the timer's context, so a page destroyed before the timer fires is not touched.
  QTimer::singleShot(0, this, [this, stack, view, assetPath] {
    const auto bytes = assetBytes(assetPath);
    // On failure the loading text remains and loaded() keeps answering false.
    if (!bytes) return;
    view->setMarkdown(QString::fromUtf8(*bytes));
    stack->setCurrentWidget(view);
    // Set last, so loaded() turns true only once the text is in the view and the view is the
    // current widget.
    loaded_ = true;
  });
}

}  // namespace kelvra::ui
