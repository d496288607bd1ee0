/*
 * Shows one card for each special line in the lines state and lets the user rename a line or renew
 * one that is close to expiry. The page keeps no copy of the lines: rebuild() reads them from
 * LinesState at construction and again on every changed signal. A successful rename or a reload
 * after payment is written back through applyNodeList(), not into the cards. Buttons and dialogs
 * carry a line's id across the asynchronous steps, and remarkText_ and submitting_ are shared by
 * all remark dialogs of the page.
 */
#include "ui/connection/special/my_special_line_page.hpp"

#include "ui/connection/special/special_line_rename.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/store/record_list_view.hpp"
#include "ui/foundation/store/store_format.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/store/store_widgets.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/countries.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

namespace {
// Without an account API client the page cannot work: the error page stands in.
const PageRegistration kMySpecialLineRoute("/my_special_line", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // submitRemark() and onRenewPaid() dereference scope.api without a test of their own; they rely
  // on this one.
  return scope.api ? new MySpecialLinePage(StoreEnv{scope}) : nullptr;
});
}  // namespace

namespace {
// A white rounded panel for the remark dialog.
class Panel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Fills the rounded path and nothing else, so the corner pixels outside it are left untouched.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius::l, radius::l);
    painter.fillPath(path, colors::surface);
  }
};

// `accent` picks the Primary look for the confirming button; false gives Secondary. The accessible
// name takes the text as passed in, while the visible label goes through buttonText().
QPushButton* dialogButton(const QString& text, const QString& name, bool accent, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setObjectName(name);
  button->setAccessibleName(text);
  style::setButton(button, {accent ? style::ButtonKind::Primary : style::ButtonKind::Secondary,
                            style::ButtonShape::Pill, sizes::iconButton});
  return button;
}
}  // namespace

MySpecialLinePage::MySpecialLinePage(StoreEnv env, QWidget* parent) : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("mySpecialLinePage"));
  checkout_ = new CheckoutMixin(this, env_.scope, env_.timings, [this] { onRenewPaid(); });
  list_ = new RecordListView(QStringLiteral("specialLineList"));
  frameStorePage(this, env_.scope, list_, nullptr, QStringLiteral("/my_special_line"));
  // With the page as receiver, Qt drops this connection when the page is destroyed.
  connect(&env_.scope.lines, &LinesState::changed, this, &MySpecialLinePage::rebuild);
  // The signal reports later changes only, so the lines already held are drawn here. list_ must
  // exist by now.
  rebuild();
}

// Gives 0 while no profile is loaded.
qint64 MySpecialLinePage::uid() const {
  const auto& profile = env_.scope.account.profile();
  return profile ? profile->uid : 0;
}

// Builds every card anew from the current lines. With no special lines the vector is empty, and
// the noSpecialLine text goes along for that case.
void MySpecialLinePage::rebuild() {
  std::vector<QWidget*> cards;
  for (const auto& line : env_.scope.lines.specialLines()) cards.push_back(buildMySpecialLineCard(line));
  list_->show(cards, t::noSpecialLine.text(), 80);
}

// The line's id makes the object names unique: id 42 gives "specialLine_42" for the card and
// "specialLine_42_title" or "specialLine_42_renew" for its parts.
QWidget* MySpecialLinePage::buildMySpecialLineCard(const SpecialLine& line) {
  const QString name = QStringLiteral("specialLine_%1").arg(line.id);
  auto* card = new QFrame;
  card->setObjectName(name);
  card->setAccessibleName(line.packageName);
  style::setSurface(card, style::Surface::TintCard);
  card->setMaximumWidth(620);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(spacing::l, spacing::m, spacing::l, spacing::m);
  layout->setSpacing(spacing::xs);
  const style::TextStyle text{style::TextRole::Label, colors::secondaryText};

  auto* first = new QHBoxLayout;
  first->setSpacing(0);
  first->addWidget(plainLabel(line.nodeName + QStringLiteral("  ") + line.packageName, name + QStringLiteral("_title"),
                              style::TextStyle{style::TextRole::Heading, colors::text, style::Weight::Medium}));
  auto* remark = linkButton(QStringLiteral("  [ ") + t::changeRemark.text() + QStringLiteral(" ]"),
                            name + QStringLiteral("_remark"));
  // The click handlers capture this copy of the id. `line` is a reference into the lines state's
  // list and may no longer be valid when a button is clicked.
  const qint64 id = line.id;
  connect(remark, &QPushButton::clicked, this, [this, id] { openRemarkDialog(id); });
  first->addWidget(remark);
  first->addStretch();
  layout->addLayout(first);
  layout->addWidget(plainLabel(QLatin1Char('.') + t::proxyIpLocation.text() + QLatin1Char(' ') +
                                   countryDisplayName(line.country.toLower()) + QLatin1Char('[') + line.addr +
                                   QLatin1Char(']'),
                               name + QStringLiteral("_location"), text));
  layout->addWidget(plainLabel(QLatin1Char('.') + t::bandwidth.text() + QLatin1Char(' ') + trafficText(line.bandwidth),
                               name + QStringLiteral("_bandwidth"), text));
  auto* last = new QHBoxLayout;
  last->setSpacing(0);
  const style::TextStyle grey{style::TextRole::Label, colors::mutedText};
  last->addWidget(plainLabel(t::lineStillHas.text(), name + QStringLiteral("_remainLead"), grey));
  last->addWidget(plainLabel(QString::number(line.remain), name + QStringLiteral("_remain"),
                             style::TextStyle{style::TextRole::Label, colors::primary, style::Weight::Medium}));

  last->addWidget(plainLabel(t::daysToExpire.text(), name + QStringLiteral("_remainTail"), grey));
  last->addStretch();
  // The limit is inclusive: 30 days left shows the button, 31 does not. Zero or a negative count
  // shows it too.
  if (line.remain <= kRenewWithinDays) {
    auto* renew = dialogButton(t::renewal.text(), name + QStringLiteral("_renew"), true, card);
    connect(renew, &QPushButton::clicked, this, [this, id] { showRenewDialog(id); });
    last->addWidget(renew);
  }
  layout->addLayout(last);
  return card;
}

// Builds the dialog and hands it to the dialog host; without a host nothing is created. OK leads
// to submitRemark(), Cancel just closes.
void MySpecialLinePage::openRemarkDialog(qint64 lineId) {
  auto* host = env_.scope.dialogs;
  if (!host) return;
  auto* dialog = new Panel;
  dialog->setObjectName(QStringLiteral("remarkDialog"));
  dialog->setAccessibleName(t::remark.text());
  dialog->setFixedWidth(380);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  column->addWidget(plainLabel(t::remark.text(), QStringLiteral("remarkTitle"),
                               style::TextStyle{style::TextRole::Headline, colors::text, style::Weight::Medium},
                               dialog));
  auto* field = new QLineEdit(remarkText_, dialog);
  style::setBoxField(field);

  field->setObjectName(QStringLiteral("remarkField"));
  field->setAccessibleName(t::remark.text());
  field->setMaxLength(kRemarkLength);
  field->setMinimumHeight(34);
  // submitRemark() reads remarkText_ and not the field, so each edit has to be copied over. This
  // is the one place that writes it, which also keeps it within kRemarkLength.
  connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { remarkText_ = text; });
  column->addWidget(field);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = dialogButton(t::cancel.text(), QStringLiteral("remarkCancel"), false, dialog);
  auto* ok = dialogButton(t::ok.text(), QStringLiteral("remarkOk"), true, dialog);
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  // Turns null once the dialog is deleted, so neither handler passes on a dead pointer.
  QPointer<QWidget> guard(dialog);
  connect(cancel, &QPushButton::clicked, dialog, [host, guard] {
    if (guard) host->close(guard);
  });
  connect(ok, &QPushButton::clicked, this, [this, lineId, guard] {
    if (guard) submitRemark(lineId, guard);
  });
  host->open(dialog, {DialogPlacement::Centre, true});
  field->setFocus();
}

void MySpecialLinePage::submitRemark(qint64 lineId, QWidget* dialog) {
  auto* overlay = env_.scope.overlay;
  // A copy, so that typing during the request cannot make the name stored locally differ from the
  // one sent.
  const QString text = remarkText_;
  // An empty remark sends nothing and leaves the dialog open for another attempt.
  if (text.isEmpty()) {
    if (overlay) overlay->showNotice(NoticeKind::ShortError, t::inputNull.text());
    return;
  }
  // One rename at a time: further clicks on OK are ignored until the answer handler clears the
  // flag.
  if (submitting_) return;
  submitting_ = true;
  QPointer<QWidget> guard(dialog);
  updateSpecialName(*env_.scope.api, uid(), lineId, text, this,
                    [this, lineId, text, guard](ApiResult<EmptyResult> answer) {
                      submitting_ = false;
                      // Read again from the scope, since the pointer fetched before the request
                      // may be out of date by now.
                      auto* currentOverlay = env_.scope.overlay;
                      const bool renamed = answer && answer->code == accountcodes::kSuccess;
                      // The new name is put into the list already held, which saves a second
                      // request for the node list. On failure the state stays as it was.
                      if (renamed)
                        env_.scope.lines.applyNodeList(nodeListWithSpecialName(env_.scope.lines, lineId, text));
                      if (currentOverlay) {
                        if (renamed) currentOverlay->showNotice(NoticeKind::Success, t::submitSuccess.text());
                        else currentOverlay->showNotice(NoticeKind::ShortError, t::innerError.text());
                      }
                      // Closes the dialog after success and failure alike, unless it is already
                      // gone.
                      if (guard && env_.scope.dialogs) env_.scope.dialogs->close(guard);
                    });
}

// The renewal starts in the callback, after a number of months has been chosen. The page may have
// been destroyed by then, hence the QPointer.
void MySpecialLinePage::showRenewDialog(qint64 lineId) {
  QPointer<MySpecialLinePage> self(this);
  checkout_->showDurationDialog(1, [self, lineId](int months) {
    if (self) self->checkout_->startRenewal(self->uid(), lineId, months);
  });
}

// Called by the checkout mixin through the callback given in the constructor. It refreshes the
// user and the node list independently; neither waits for the other.
void MySpecialLinePage::onRenewPaid() {
  env_.scope.account.refreshUser([](bool) {});
  // One node-list request; a failed reload changes nothing and shows nothing.
  QPointer<LinesState> lines(&env_.scope.lines);
  // The data is tested apart from the code, because a success code alone does not prove that a
  // list came with it.
  nodeList(*env_.scope.api, uid(), 1, this, [lines](ApiResult<NodeList> answer) {
    if (lines && answer && answer->code == accountcodes::kSuccess && answer->data) lines->applyNodeList(*answer->data);
  });
}

}  // namespace kelvra::ui
