/*
 * Builds a settings page of three stacked parts and keeps the first two in step with saved values.
 * A control's signal calls a choose method, which saves the choice in Preferences and then calls a
 * show method to redraw the control. The show methods block signals where drawing could pass for a
 * choice. A proxy mode also goes to ProxySettingsState, whose change signal causes the same
 * redraw, while a DNS key is remembered in the page. The rule editor works alone on its path, and
 * the route at the end wraps the page in the shell.
 */
#include "ui/connection/settings/settings_page.hpp"

#include "ui/connection/settings/rule_editor.hpp"
#include "ui/connection/settings/settings_texts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/config/dns_presets.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

KELVRA_REGISTER_TEXTS(settings_texts)

namespace kelvra::ui {

namespace {

// One radio of the mode card. Texts are held as pointers and read when the card is built; the name
// serves as object name of the radio and, with "Note" added, of its note.
struct ModeRow {
  ProxyMode mode;
  const LocalText* title;
  const LocalText* note;
  QString name;
};

// Rows appear in this order. DIRECT has no row, which showProxyMode has to allow for.
const ModeRow kModeRows[] = {
    {ProxyMode::GLOBAL_PROXY, &settings_texts::globalProxy, &settings_texts::globalProxyNote,
     QStringLiteral("globalProxy")},
    {ProxyMode::AUTO_WHITE, &settings_texts::autoWhite, &settings_texts::autoWhiteNote, QStringLiteral("autoWhite")},
    {ProxyMode::AUTO_DNS, &settings_texts::autoDns, &settings_texts::autoDnsNote, QStringLiteral("autoDns")},
};

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

QFrame* divider(QWidget* parent) { return style::divider(parent); }

}  // namespace

// The key is what gets saved and the label is only for display, joining a name and the preset's
// bare address. The list is built on each call, so the translated name is read afresh.
QList<DnsChoice> dnsChoices() {
  return {{QStringLiteral("ali"),
           settings_texts::alibaba.text() + QLatin1Char(':') + dnsPreset(QStringLiteral("ali")).bare},
          {QStringLiteral("tencent"), QStringLiteral("DNSPod:") + dnsPreset(QStringLiteral("tencent")).bare},
          {QStringLiteral("baidu"), QStringLiteral("Baidu:") + dnsPreset(QStringLiteral("baidu")).bare},
          {QStringLiteral("qihoo"), QStringLiteral("360:") + dnsPreset(QStringLiteral("qihoo")).bare},
          {QStringLiteral("cloudflare"), QStringLiteral("CloudFlare:") + dnsPreset(QStringLiteral("cloudflare")).bare}};
}

// The page keeps references to the state and the preferences, so both must outlive it.
SettingsPage::SettingsPage(ProxySettingsState& proxySettings, Preferences& preferences, QString manualRulePath,
                           std::function<void()> back, QWidget* parent)
    : QWidget(parent), proxy_settings_(proxySettings), preferences_(preferences) {
  setObjectName(QStringLiteral("settingsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* backButton = style::backButton(QStringLiteral("settingsBack"), settings_texts::back.text());
  connect(backButton, &QPushButton::clicked, this, [back] {
    // Calling an empty std::function throws, hence the test.
    if (back) back();
  });
  auto* title = plainLabel(settings_texts::title.text(), QStringLiteral("settingsTitle"), nullptr);
  layout->addWidget(style::pageHeader(QStringLiteral("settingsTitleBar"), backButton, title, this));

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls inside
  // The body follows the width of the viewport, which lets the long notes wrap instead of
  // scrolling sideways.
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("settingsBody"));
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  bodyLayout->setSpacing(spacing::l);
  bodyLayout->addWidget(buildDefaultProxyMode());
  bodyLayout->addWidget(divider(body));
  bodyLayout->addWidget(buildDnsChoice());
  bodyLayout->addWidget(divider(body));
  rules_ = new RuleEditor(std::move(manualRulePath), body);
  bodyLayout->addWidget(rules_);
  bodyLayout->addStretch();
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  pressOnEnter(this);

  // Covers a mode changed elsewhere while the page is open.
  connect(&proxy_settings_, &ProxySettingsState::proxyModeChanged, this, [this] { showProxyMode(); });
  // The saved DNS choice arrives after the page is made; until then no entry shows.
  QTimer::singleShot(0, this, [this] {
    chosen_dns_ = preferences_.readDnsChoice();
    // Set even if nothing was saved, so "no choice" can be told from "not read yet".
    dns_loaded_ = true;
    showDnsChoice();
  });
}

QWidget* SettingsPage::buildDefaultProxyMode() {
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("defaultProxyModeCard"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = plainLabel(settings_texts::defaultProxyMode.text(), QStringLiteral("defaultProxyModeTitle"), card);
  style::setText(title, {style::TextRole::Heading, colors::text, style::Weight::Strong});
  layout->addWidget(title);
  layout->addSpacing(spacing::xs);
  // One exclusive group: one row checked, and a click, Space, Enter or a screen
  // reader's press all choose through the button's click. While the mode is DIRECT no
  // row is checked (an exclusive group allows none until the first choice).
  modes_ = new QButtonGroup(card);
  modes_->setExclusive(true);
  for (const ModeRow& row : kModeRows) {
    auto* radio = new QRadioButton(buttonText(row.title->text()), card);
    radio->setObjectName(row.name);
    radio->setAccessibleName(row.title->text());
    radio->setAccessibleDescription(row.note->text());
    style::setText(radio, {style::TextRole::Body, colors::text, style::Weight::Medium});
    // The mode's number is the button id, which lets showProxyMode find the radio for a mode.
    modes_->addButton(radio, static_cast<int>(row.mode));
    layout->addWidget(radio);
    auto* note = plainLabel(row.note->text(), row.name + QStringLiteral("Note"), card);
    note->setWordWrap(true);
    note->setContentsMargins(26, 0, 0, 6);
    style::setText(note, {style::TextRole::Caption, colors::secondaryText});
    layout->addWidget(note);
    const ProxyMode mode = row.mode;
    // A screen reader's action toggles the button without a click: both choose.
    connect(radio, &QRadioButton::toggled, this, [this, mode](bool on) {
      if (on) chooseProxyMode(mode);
    });
    // A click on an unlit row fires toggled and then clicked, so chooseProxyMode can run twice;
    // once the state holds the mode, the second run only redraws. A click on the lit row fires
    // clicked alone.
    connect(radio, &QRadioButton::clicked, this, [this, mode] { chooseProxyMode(mode); });
  }
  // Comes after the loop because it looks through the buttons already in the group.
  showProxyMode();
  return card;
}

void SettingsPage::showProxyMode() {
  const ProxyMode current = proxy_settings_.config().ctl.proxy_mode;
  // Null when the mode has no row, as with DIRECT; no button equals null, so the loop unchecks
  // them all.
  QAbstractButton* lit = modes_->button(static_cast<int>(current));
  // Unchecking needs the group's exclusiveness off for a moment (DIRECT lights none).
  modes_->setExclusive(false);
  for (QAbstractButton* button : modes_->buttons()) {
    // Without the block, checking a button here would fire toggled and run chooseProxyMode, as if
    // the user had chosen the mode.
    const QSignalBlocker block(button);
    button->setChecked(button == lit);
  }
  modes_->setExclusive(true);
}

// Saves the mode and then changes the running state. A mode that is already current is neither
// saved nor set again.
void SettingsPage::chooseProxyMode(ProxyMode mode) {
  if (proxy_settings_.config().ctl.proxy_mode == mode) {
    showProxyMode();  // a click on the lit row leaves it lit
    return;
  }
  preferences_.saveProxyMode(mode);
  proxy_settings_.setProxyMode(mode);
  showProxyMode();
}

QWidget* SettingsPage::buildDnsChoice() {
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("dnsCard"));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = plainLabel(settings_texts::dns.text(), QStringLiteral("dnsLabel"), card);
  style::setText(label, {style::TextRole::Heading, colors::text, style::Weight::Strong});
  layout->addWidget(label);
  layout->addSpacing(spacing::m);
  dns_ = new QComboBox(card);
  style::setBoxField(dns_);
  dns_->setObjectName(QStringLiteral("dnsChoice"));
  dns_->setAccessibleName(settings_texts::dns.text());
  dns_->setMinimumWidth(240);
  // Each entry carries its key as item data, so saving and finding a choice do not depend on the
  // label's language or the entry's position.
  for (const DnsChoice& choice : dnsChoices()) dns_->addItem(choice.label, choice.key);
  showDnsChoice();
  // The activated signal comes from the user's choice only, not from setCurrentIndex, so redrawing
  // does not lead back here.
  connect(dns_, &QComboBox::activated, this, [this](int index) { chooseDns(dns_->itemData(index).toString()); });
  layout->addWidget(dns_);
  layout->addStretch();
  return card;
}

void SettingsPage::showDnsChoice() {
  const QSignalBlocker block(dns_);
  // Index -1 means no entry. It results from no saved choice and also from a saved key that
  // findData does not know, so both go on to the placeholder below.
  dns_->setCurrentIndex(chosen_dns_ ? dns_->findData(*chosen_dns_) : -1);
  if (dns_->currentIndex() >= 0) return;
  // No preset saved: the resolvers in use are the site's; the field names them rather
  // than standing empty.
  const Config& config = proxy_settings_.config();
  // A configured pair wins over the platform's own.
  const DnsPair inUse = config.dns.setting.value_or(config.dns.platform);
  QString shown = inUse.bare;
  for (const DnsChoice& choice : dnsChoices())
    if (dnsPreset(choice.key) == inUse) shown = choice.label;
  // A combo box shows its placeholder only while no entry is current, so this does not select or
  // save a preset.
  dns_->setPlaceholderText(shown);
  dns_->setAccessibleDescription(shown);
}

void SettingsPage::chooseDns(const QString& key) {
  // Choosing the current entry again saves nothing and gives no notice. While nothing is chosen,
  // chosen_dns_ is empty and equals no key, so a first choice always gets past this comparison.
  if (key.isEmpty() || key == chosen_dns_) {
    showDnsChoice();
    return;
  }
  preferences_.saveDnsChoice(key);
  // Must be set before the redraw, because showDnsChoice selects the entry from it.
  chosen_dns_ = key;
  showDnsChoice();
  if (LoadingOverlay* overlay = loadingOverlayOf(this))
    overlay->showNotice(NoticeKind::Success, settings_texts::editSuccess.text());
}

namespace {

// "/settings": in the shell like every page, under its own header with the back arrow.
const PageRegistration kSettings("/settings", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // The page needs the proxy state by reference, so without one no page is made.
  if (!scope.proxySettings) return nullptr;
  // The back action may run after the router is gone; the pointer is then null and the press does
  // nothing.
  QPointer<Router> router(scope.router);
  auto* page = new SettingsPage(*scope.proxySettings, scope.preferences,
                                scope.files.ruleDir() + QLatin1String(LocalFiles::kManualRules), [router] {
                                  if (router) router->pop();
                                });
  return new AppShell(scope, page, TitleBarSpec{}, QStringLiteral("/settings"));
});

}  // namespace

}  // namespace kelvra::ui
