/*
 * Builds the page for one line, or for none, and keeps its widgets in step with the shared states.
 * The constructor settles the line, tells the connection state about it, builds the rows and only
 * then subscribes to changes. Each build method creates its widgets and calls the matching show
 * method once; the same show method later serves the change signals, so first display and refresh
 * share one path. User input goes the other way, through ConnectActions, and returns to the
 * widgets as state changes. The connection state must exist, while the router, dialogs and proxy
 * settings may be null.
 */
#include "ui/connection/connect/connect_page.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/common/line_display.hpp"
#include "ui/connection/connect/connect_actions.hpp"
#include "ui/connection/connect/connect_button.hpp"
#include "ui/connection/connect/proxy_mode_sheet.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/shell/press_row.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/countries.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

// Reduces either kind of line to the common Outbound form. A shared node wins when both are given,
// and neither gives nullopt, which the constructor treats as a page without a line.
std::optional<Outbound> outboundOf(const std::optional<SharedNode>& node, const std::optional<SpecialLine>& line) {
  if (node) return sharedNodeOutbound(node->id, node->link, node->nodeName, node->country);
  if (line) return specialLineOutbound(line->id, line->link, line->packageName, line->country);
  return std::nullopt;
}

// Escapes the markup first and replaces spaces second; the other way round, the ampersand of each
// &nbsp; would itself be escaped and show as text. "a b" becomes "a&nbsp;b", which rich text
// neither collapses nor wraps.
QString escaped(const QString& text) {
  return text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

QString coloured(const QString& text, const QColor& colour, bool larger = false) {
  return style::colouredHtml(escaped(text), colour, larger);
}

// Plain text format matters here: node names and addresses go into these labels, and QLabel's
// default would interpret text that looks like markup.
QLabel* label(const QString& objectName, const style::TextStyle& look, QWidget* parent) {
  auto* view = new QLabel(parent);
  view->setObjectName(objectName);
  view->setTextFormat(Qt::PlainText);
  style::setText(view, look);
  return view;
}

QFrame* box(const QString& objectName, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  style::setSurface(frame, style::Surface::Card);
  return frame;
}

const style::TextStyle kBodyText{style::TextRole::Label, colors::secondaryText};
constexpr QColor kRed = colors::danger;

}  // namespace

ConnectPage::ConnectPage(AppScope& scope, std::optional<SharedNode> sharedNode, std::optional<SpecialLine> specialLine,
                         bool autoConnect, QWidget* parent)
    : QWidget(parent), scope_(scope), shared_node_(std::move(sharedNode)), special_line_(std::move(specialLine)) {
  setObjectName(QStringLiteral("connectPage"));
  // At most one of the two lines stays set from here on. Later code tests shared_node_ first and
  // may then treat special_line_ as the only alternative.
  if (shared_node_) special_line_.reset();
  // Read from the members, since the constructor's parameters have been moved from. It follows the
  // reset above so that the actions, the connection state and the title row all speak of the same
  // line.
  const std::optional<Outbound> line = outboundOf(shared_node_, special_line_);
  actions_ = new ConnectActions(scope_, this, line, shared_node_.has_value());

  // The back guard, in front of whatever was registered; it answers only while this
  // page is the one shown.
  const QPointer<ConnectPage> self(this);
  if (scope_.router)
    scope_.router->setBackInterceptor([self, router = QPointer<Router>(scope_.router)] {
      // The router may call this after the page is gone, hence the guarded pointers. False means
      // that this page does not claim the back step.
      if (!self || !router || !router->currentWidget()) return false;
      QWidget* top = router->currentWidget();
      // The page is normally shown inside an AppShell, so the router's current widget may be an
      // ancestor of the page and not the page itself.
      if (top != self && !top->isAncestorOf(self)) return false;
      // A sheet or dialog on top goes first; the question comes only for the page.
      if (self->scope_.dialogs && self->scope_.dialogs->hasDialog()) return false;
      return self->interceptBack();
    });

  ConnectionState& connection = *scope_.connectionState;
  // Opening a page without a line leaves the current line, flow reporting and sync setting as they
  // were, so looking at a running connection does not alter them.
  if (line) {
    connection.setCurrentLine(line);
    if (scope_.proxySettings) setReportFlow(scope_.proxySettings->config(), shared_node_.has_value());
    // Sync is on for a shared node and explicitly off for a special line, so a setting left by an
    // earlier page does not carry over.
    connection.setSyncEnabled(shared_node_.has_value());
  }
  if (autoConnect)
    scope_.scheduler.after(kAutoConnectDelayMs, [self] {
      // The page can be closed within the 100 ms delay; the guarded pointer then turns the call
      // into nothing.
      if (self) self->actions_->connectLine();
    });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("connectScroll"));
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls inside
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  column->addWidget(buildTitleRow());
  column->addWidget(buildConnectBody());
  column->addStretch();
  // The content gets its layout before it is handed over, as QScrollArea requires for the widget
  // to be sized properly.
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The subscriptions come after the build methods because most show methods use their widgets
  // without a null check. This signal arrives for any line, so other tags are ignored.
  connect(&scope_.lines, &LinesState::delayChanged, this, [this](const QString& tag) {
    if (tag == lineTag()) showDelay();
  });
  connect(&scope_.account, &AccountState::changed, this, &ConnectPage::showRemainTraffic);
  // A status change also refreshes the counters, because their visibility depends on the status
  // and not only on new figures.
  connect(&connection, &ConnectionState::statusChanged, this, [this] {
    showStatus();
    showCounters();
  });
  connect(&connection, &ConnectionState::countersChanged, this, &ConnectPage::showCounters);
  // Without proxy settings the mode row and the switch keep the defaults they were built with:
  // AUTO_DNS and off.
  if (scope_.proxySettings) {
    connect(scope_.proxySettings, &ProxySettingsState::proxyModeChanged, this, &ConnectPage::showProxyMode);
    connect(scope_.proxySettings, &ProxySettingsState::runModeChanged, this, &ConnectPage::showRunMode);
  }
}

// The key under which LinesState keeps this line's delay. It must be made by the same tag
// functions that LinesState offers, or delayChanged would never match; a page without a line has
// an empty tag.
QString ConnectPage::lineTag() const {
  if (shared_node_) return LinesState::sharedNodeTag(*shared_node_);
  if (special_line_) return LinesState::specialLineTag(*special_line_);
  return {};
}

// The connection state decides whether the question is needed and runs the callback if so. True
// means the back step has been taken over and the caller must not navigate.
bool ConnectPage::interceptBack() {
  return scope_.connectionState->interceptBack([this] { actions_->openDisconnectDialog(); });
}

// Used by the arrow in the title row. The router's own back step reaches interceptBack() through
// the interceptor set in the constructor, so both ways ask the same question.
void ConnectPage::onConnectPageBack() {
  if (interceptBack()) return;
  if (scope_.router) scope_.router->open(QStringLiteral("/desktop_home"));
}

QWidget* ConnectPage::buildTitleRow() {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("connectTitleRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* back = new QToolButton(row);
  back->setObjectName(QStringLiteral("backButton"));
  back->setAccessibleName(foundation_texts::back.text());
  back->setToolTip(foundation_texts::back.text());
  back->setAutoRaise(true);
  style::setBackArrow(back);
  connect(back, &QToolButton::clicked, this, &ConnectPage::onConnectPageBack);
  layout->addWidget(back);
  // Flag, name, delay and ping button exist only with a line. Otherwise delay_ stays null, which
  // showDelay() checks.
  if (shared_node_ || special_line_) {
    const QString country = shared_node_ ? shared_node_->country : special_line_->country;
    const QString name = shared_node_ ? shared_node_->nodeName : special_line_->packageName;
    layout->addSpacing(20);
    auto* flag = new QLabel(row);
    flag->setObjectName(QStringLiteral("lineFlag"));
    flag->setAccessibleName(countryDisplayName(country));
    flag->setPixmap(countryFlag(country, {24, 24}));
    flag->setFixedSize(24, 24);
    layout->addWidget(flag);
    auto* title = label(QStringLiteral("lineName"), {style::TextRole::Title, colors::text, style::Weight::Strong}, row);
    title->setText(name);
    title->setAccessibleName(name);
    layout->addWidget(title);
    layout->addStretch();
    delay_ = new QLabel(row);
    delay_->setObjectName(QStringLiteral("lineDelay"));
    delay_->setTextFormat(Qt::RichText);
    style::setText(delay_, kBodyText);
    layout->addWidget(delay_);
    auto* ping = new QToolButton(row);
    ping->setObjectName(QStringLiteral("pingButton"));
    ping->setAccessibleName(ct::ping.text());
    ping->setToolTip(ct::ping.text());
    ping->setAutoRaise(true);
    style::setIconButton(ping, QStringLiteral("assets/images/ui/refresh.svg"));
    connect(ping, &QToolButton::clicked, this, [this] { actions_->pingCurrentLine(); });
    layout->addWidget(ping);
    // A delay already known from an earlier test is shown at once, without waiting for
    // delayChanged.
    showDelay();
  } else {
    layout->addStretch();
  }
  return row;
}

void ConnectPage::showDelay() {
  if (!delay_) return;
  const auto delay = scope_.lines.lineDelay(lineTag());
  // No value means no delay is recorded, which leaves the label blank; that differs from a failed
  // test, which has a value in the Timeout band.
  if (!delay) {
    delay_->clear();
    return;
  }
  const QString prefix = escaped(ct::delay.text() + QStringLiteral(":"));
  const DelayBand band = delayBand(*delay);
  // A failed test (below 1) reads " Timeout" in red, as on the lines page.
  delay_->setText(band == DelayBand::Timeout
                      ? prefix + coloured(QStringLiteral(" ") + ct::timeout.text(), delayBandColour(band))
                      : prefix + coloured(QStringLiteral("%1ms").arg(*delay), delayBandColour(band)));
  delay_->setAccessibleName(delay_->text());
}

// Stacks the line's details, the button, the two settings, the counters and the notice. Only a
// shared node gets the remaining traffic label, so remain_ is null for a special line or no line.
QWidget* ConnectPage::buildConnectBody() {
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("connectBody"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(10);
  if (shared_node_) {
    remain_ = label(QStringLiteral("remainTraffic"), kBodyText, body);
    column->addWidget(remain_);
    showRemainTraffic();
  } else if (special_line_) {
    auto* info = label(QStringLiteral("specialLineInfo"), kBodyText, body);
    // The newline splits bandwidth and address into two rows, which works because label() sets
    // plain text; rich text would treat it as a space.
    info->setText(ct::bandwidth.text() + QStringLiteral(":%1M ").arg(bandwidthMegabits(special_line_->bandwidth)) +
                  QLatin1Char('\n') + ct::ip.text() + QStringLiteral(":[") + special_line_->addr + QStringLiteral("]"));
    info->setAccessibleName(info->text());
    column->addWidget(info);
  }
  button_ = new ConnectButton(body);
  connect(button_, &ConnectButton::clicked, this, [this] { actions_->onConnectTap(); });
  column->addWidget(button_, 0, Qt::AlignHCenter);
  // The button starts as Idle, so it takes the real status here; a page opened during a running
  // connection shows Connected from the start.
  showStatus();
  column->addWidget(buildProxyModeRow());
  column->addWidget(buildTunSwitch());
  column->addWidget(buildTrafficCounters());
  column->addWidget(buildExpiryNotice());
  return body;
}

void ConnectPage::showRemainTraffic() {
  if (!remain_) return;
  // Traffic that is not yet known is shown as 0 until the account reports a change. Both figures
  // in the text come from this one value.
  const qint64 kib = scope_.account.remainingTraffic().value_or(0);
  remain_->setText(ct::remainTraffic.text() +
                   QStringLiteral(":%1K (%2G)").arg(shownRemainingTraffic(kib)).arg(roundedGigabytes(kib)));
  remain_->setAccessibleName(remain_->text());
}

void ConnectPage::showStatus() { button_->setStatus(scope_.connectionState->status()); }

// The whole row is the control: pressing it opens the mode sheet. The label changes only when the
// settings report a new mode, not when the sheet is opened.
QWidget* ConnectPage::buildProxyModeRow() {
  auto* row = new PressRow(QStringLiteral("proxyModeRow"), [this] { actions_->openProxyModeSheet(); }, this);
  mode_row_ = row;
  style::setSurface(row, style::Surface::TintCard);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(spacing::l, spacing::m, spacing::m, spacing::m);
  auto* title = label(QStringLiteral("proxyModeTitle"), {style::TextRole::Body, colors::text}, row);
  title->setText(ct::proxyModel.text());
  layout->addWidget(title);
  layout->addStretch();
  mode_label_ = label(QStringLiteral("proxyModeLabel"), {style::TextRole::Label, colors::primary}, row);
  layout->addWidget(mode_label_);
  auto* arrow = new QLabel(row);
  arrow->setPixmap(assetPixmap(QStringLiteral("assets/images/ui/chevron_right.svg"), QSize(18, 18)));
  layout->addWidget(arrow);
  showProxyMode();
  return row;
}

// Needs both mode_label_ and mode_row_, so buildProxyModeRow() calls it last. The row's accessible
// name repeats title and mode together, because the row is what takes the press.
void ConnectPage::showProxyMode() {
  const ProxyMode mode = scope_.proxySettings ? scope_.proxySettings->config().ctl.proxy_mode : ProxyMode::AUTO_DNS;
  mode_label_->setText(proxyModeRowLabel(mode));
  mode_label_->setAccessibleName(mode_label_->text());
  mode_row_->setAccessibleName(ct::proxyModel.text() + QStringLiteral(": ") + mode_label_->text());
}

QWidget* ConnectPage::buildTunSwitch() {
  auto* frame = box(QStringLiteral("tunSwitchRow"), this);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(spacing::l, spacing::m, spacing::l, spacing::m);
  layout->setSpacing(spacing::m);
  tun_ = new QCheckBox(frame);
  tun_->setObjectName(QStringLiteral("tunSwitch"));
  tun_->setAccessibleName(ct::tunTitle.text());
  tun_->setCursor(Qt::PointingHandCursor);
  style::setSwitch(tun_);
  // Any toggle that is not blocked counts as a request to change the run mode, which is why
  // showRunMode() silences the switch while setting it.
  connect(tun_, &QCheckBox::toggled, this, [this](bool on) { actions_->onTunSwitch(on); });
  layout->addWidget(tun_, 0, Qt::AlignTop);
  tun_text_ = new QLabel(frame);
  tun_text_->setObjectName(QStringLiteral("tunText"));
  tun_text_->setTextFormat(Qt::RichText);
  tun_text_->setWordWrap(true);
  style::setText(tun_text_, {style::TextRole::Caption, colors::secondaryText});
  // The hint wraps to as many lines as the width needs: never cut.
  layout->addWidget(tun_text_, 1);
  showRunMode();
  return frame;
}

// Brings switch and text back to the stored run mode. The switch is on only for Tun; any other
// mode, or no proxy settings, reads as off.
void ConnectPage::showRunMode() {
  const bool on = scope_.proxySettings && scope_.proxySettings->runMode() == WindowsRunMode::Tun;
  {
    // Without the blocker, setChecked() would emit toggled and pass a mere display update to
    // onTunSwitch() as if the user had asked for it. The inner scope ends the block straight after
    // the change.
    const QSignalBlocker block(tun_);
    tun_->setChecked(on);
  }
  const QString state = (on ? ct::tunOn : ct::tunOff).text();
  // The title goes through escaped(), so its spaces do not break. The hint is escaped without that
  // replacement and keeps ordinary spaces, where word wrap can break it.
  tun_text_->setText(style::strongHtml(escaped(state + QStringLiteral(" ") + ct::tunTitle.text())) +
                     QStringLiteral("<br>") + ct::tunHint.text().toHtmlEscaped());
  tun_text_->setAccessibleName(state + QStringLiteral(" ") + ct::tunTitle.text());
  tun_text_->setAccessibleDescription(ct::tunHint.text());
}

QWidget* ConnectPage::buildTrafficCounters() {
  auto* frame = box(QStringLiteral("trafficCounters"), this);
  counters_ = frame;
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(spacing::l, spacing::m, spacing::l, spacing::m);
  // Builds one name and value row and returns the value label, which showCounters() fills later.
  // The name label's object name is the value's with "Title" added, as in "transmitValueTitle".
  auto line = [&](const LocalText& name, const QString& objectName) {
    auto* row = new QHBoxLayout;
    auto* title = label(objectName + QStringLiteral("Title"), {style::TextRole::Caption, colors::mutedText}, frame);
    title->setText(name.text());
    row->addWidget(title);
    auto* value = label(objectName, {style::TextRole::Caption, colors::text}, frame);
    row->addWidget(value);
    row->addStretch();
    column->addLayout(row);
    return value;
  };
  transmit_ = line(ct::transmit, QStringLiteral("transmitValue"));
  receive_ = line(ct::receive, QStringLiteral("receiveValue"));
  run_time_ = line(ct::runTime, QStringLiteral("runTimeValue"));
  showCounters();
  return frame;
}

// Runs on both status and counter changes. Outside Connected the frame is hidden and the old texts
// stay unseen; on the next Connected they are rewritten in the same call that shows the frame.
void ConnectPage::showCounters() {
  const ConnectionState& connection = *scope_.connectionState;
  const bool connected = connection.status() == KelvraStatus::Connected;
  counters_->setVisible(connected);
  if (!connected) return;
  // The counters are divided by 1024 for display, so 2048 reads " 2 K".
  transmit_->setText(QStringLiteral(" %1 K").arg(connection.tx() / 1024));
  receive_->setText(QStringLiteral(" %1 K").arg(connection.rx() / 1024));
  run_time_->setText(QStringLiteral(" ") + formatRunTime(connection.runSeconds()));
}

QWidget* ConnectPage::buildExpiryNotice() {
  // The whole notice is the renewal link: a click, Enter, Space or a screen reader's
  // press opens the renewal page.
  QString target;
  auto* row = new PressRow(
      QStringLiteral("renewalLink"),
      [this] {
        // The target is read at press time, which lets the row be created before the target is
        // worked out below.
        if (scope_.router && !renewal_target_.isEmpty()) scope_.router->push(renewal_target_);
      },
      this);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* notice = new QLabel(row);
  notice->setObjectName(QStringLiteral("expiryNotice"));
  notice->setTextFormat(Qt::RichText);
  notice->setWordWrap(true);
  // Clicks on the label pass through to the row, so the link in the text is only drawn as one and
  // the row does the opening.
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  style::setText(notice, kBodyText);
  layout->addWidget(notice);
  const QString link = style::linkHtml(QStringLiteral("renewal"),
                                       escaped(QStringLiteral("[ ") + ct::renewal.text() + QStringLiteral(" ]")));
  QString text;
  const auto& profile = scope_.account.profile();
  // A special line warns below 30: 29 shows the number between the two expiry texts, 30 shows
  // nothing, and exactly 0 shows the expired text instead. The choice is made once, while the page
  // is being built.
  if (special_line_ && special_line_->remain < 30) {
    text = escaped(ct::specialLine.text());
    if (special_line_->remain != 0)
      text += escaped(ct::expireBefore.text()) + coloured(QString::number(special_line_->remain), kRed, true) +
              escaped(ct::expireAfter.text());
    else text += coloured(ct::expired.text(), kRed);
    // Each branch that composes a text must also set a target, because an empty target hides the
    // row.
    target = QStringLiteral("/my_special_line");
  } else if (shared_node_ && profile && profile->role > 2 && profile->time < 15) {
    // The shared node notice needs a loaded profile, a role above 2 and a time below 15: role 3
    // with 14 shows it, while role 2 or a time of 15 does not. This branch has no separate expired
    // text, so 0 is shown as a number.
    text = escaped(ct::vipPackage.text()) + escaped(ct::expireBefore.text()) +
           coloured(QString::number(profile->time), kRed, true) + escaped(ct::expireAfter.text());
    target = QStringLiteral("/market");
  }
  renewal_target_ = target;
  if (target.isEmpty()) {
    row->hide();
    return row;
  }
  notice->setText(text + link);
  // The accessible names come from the rendered text, so a screen reader does not read out tags
  // and entities. The row gets the name too, since it is the part that can be pressed.
  const QString plainText = QTextDocumentFragment::fromHtml(notice->text()).toPlainText();
  notice->setAccessibleName(plainText);
  row->setAccessibleName(plainText);
  return row;
}

namespace {
const PageRegistration kConnectRoute(QStringLiteral("/kelvra"), [](AppScope& scope, const RouteArgs& args) -> QWidget* {
  // The page's constructor dereferences the connection state without a check, so without one the
  // route yields no page.
  if (!scope.connectionState) return nullptr;
  auto* page = new ConnectPage(scope, args.sharedNode, args.specialLine, args.autoConnect);
  return new AppShell(scope, page, TitleBarSpec{}, QStringLiteral("/kelvra"));
});
}  // namespace

}  // namespace kelvra::ui
