/*
 * Shows support tickets on three pages that each work alike: a request goes out through the API
 * functions, its callback stores the answer in the page's own state, and the page is redrawn from
 * that state. The pages don't call each other. They move on through the TicketNavigation callbacks
 * and tell the list about changes through the one TicketStatusBoard, which carries either a single
 * new status or the wish for a full reload. A callback first ends its progress notice or busy flag
 * where it has one, then tells a missing result, an answer with another code and a success apart.
 */
#include "ui/account/support/ticket_pages.hpp"

#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/elided_label.hpp"
#include "ui/foundation/shell/page_notice.hpp"
#include "ui/foundation/shell/press_row.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>

namespace kelvra::ui {

namespace {

// Removes a list's cards, keeping its last item (the stretch below them): each card's
// widget and its layout item both go.
void removeAllButLast(QBoxLayout& list) {
  // Taking item 0 moves the rest forward, so the loop removes from the front until one item is
  // left. A list with one item or none is untouched. Widgets are deleted at once, so no pointer to
  // a card or bubble may be kept across a redraw.
  while (list.count() > 1) {
    QLayoutItem* item = list.takeAt(0);
    delete item->widget();
    delete item;
  }
}

// Plain text format matters because QLabel otherwise guesses the format, and text that looks like
// markup would be rendered instead of shown as written.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

// The accessible name takes the text itself, not the form that buttonText makes of it for display.
QPushButton* actionButton(const LocalText& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text.text()), parent);
  button->setObjectName(objectName);
  button->setAccessibleName(text.text());
  return button;
}

// Does nothing when the page has no overlay, so callers need no check of their own.
void notice(QWidget* page, NoticeKind kind, const QString& text, NoticeOptions options = {}) {
  if (LoadingOverlay* overlay = loadingOverlayOf(page)) overlay->showNotice(kind, text, options);
}

// A progress notice that the caller removes when its request has ended; it goes with
// the page when the page goes first.
class ProgressNotice {
 public:
  // The overlay is found first and then handed to showPageNotice, which relies on overlay_ being
  // declared before token_: members are initialised in the order of their declaration.
  ProgressNotice(QWidget* page, const QString& text)
      : overlay_(loadingOverlayOf(page)), token_(showPageNotice(page, overlay_, NoticeKind::Progress, text)) {}
  // This is const because the request callbacks hold their copy in lambdas that are not mutable.
  // Copies share the same token, so the copy in the callback ends the notice that the original
  // started.
  void end() const {
    if (overlay_ && token_) overlay_->dismiss(*token_);
  }

 private:
  // Becomes null when the overlay is destroyed, which makes a late end() do nothing.
  QPointer<LoadingOverlay> overlay_;
  std::optional<NoticeToken> token_;
};

QString errorCodeText(qint64 code) { return support_texts::errorCode.text() + QString::number(code); }

// A text field that refuses text beyond the limit.
void limitText(QPlainTextEdit* field, int limit) {
  // Slots run in the order they were connected, so a handler connected after this one sees the
  // shortened text. Pasting 310 characters into an empty field with a limit of 300 leaves the
  // first 300, and a counter connected later shows 300.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, limit] {
    const QString text = field->toPlainText();
    if (text.size() <= limit) return;
    // Setting the text would emit textChanged again from within this handler. The block keeps that
    // to the one signal already being delivered.
    const QSignalBlocker block(field);
    field->setPlainText(text.left(limit));
    // Replacing the text puts the cursor at the start, so it is moved back to the end, where
    // typing can go on.
    field->moveCursor(QTextCursor::End);
  });
}

void setLines(QPlainTextEdit* field, int lines) {
  // The height follows the font in use at the time of the call: with a line spacing of 20, five
  // lines give 20 * 5 + 14 = 114 pixels.
  field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 14);
}

}  // namespace

QString ticketTimeText(const QString& text) {
  QString iso = text.trimmed();
  // Index 10 is the place right after a ten-character date, where ISO 8601 wants the "T". The size
  // check keeps a shorter text from being read past its end.
  if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
  QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(iso, Qt::ISODate);
  // Returns the text as it came, not the trimmed and altered copy.
  if (!time.isValid()) return text;
  // Text with "Z" or an offset is converted, which may also move it to another day: 23:30 UTC is
  // 1:30 of the next day in a zone two hours ahead. Text without a zone is parsed as local time
  // already and keeps its digits.
  if (time.timeSpec() != Qt::LocalTime) time = time.toLocalTime();
  // Numbers are inserted without padding and the year is left out, so the fifth of March at
  // 07:08:09 reads "3/5 7:8:9".
  return QStringLiteral("%1/%2 %3:%4:%5")
      .arg(time.date().month())
      .arg(time.date().day())
      .arg(time.time().hour())
      .arg(time.time().minute())
      .arg(time.time().second());
}

// An empty status counts as open, and so does the "Waiting" that the detail page sets after a
// reply. The "Closed" it sets after closing matches here.
bool isClosedStatus(const QString& status) { return status.contains(QStringLiteral("closed"), Qt::CaseInsensitive); }

// The route carries the whole ticket, not just its id. The result still has to be percent-encoded
// before it goes into a URL, as openTicket does.
QString ticketRouteParam(const Ticket& ticket) { return base64Utf8(QString::fromStdString(ticket.toJson().dump())); }

// The text of the chosen entry, not its position, is what submit() puts into the form, so a change
// of wording here changes what is sent.
QStringList ticketQuestions() {
  return {support_texts::qNode.text(), support_texts::qSpecial.text(), support_texts::qRecharge.text(),
          support_texts::qApp.text(),  support_texts::qRoute.text(),   support_texts::qOther.text()};
}

TicketStatusBoard& TicketStatusBoard::instance() {
  // Built at the first call and shared by the whole process, so pages can signal and listen
  // without knowing of each other.
  static TicketStatusBoard board;
  return board;
}

// ---- create ----------------------------------------------------------------------------

TicketCreatePage::TicketCreatePage(ApiClient& api, qint64 uid, TicketNavigation navigation, QWidget* parent)
    : QWidget(parent), api_(api), uid_(uid), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("ticketCreatePage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  layout->setSpacing(spacing::s);
  const auto fieldLabel = [this](const QString& text, const QString& objectName, bool first) {
    auto* label = plainLabel(text, objectName, this);
    style::setText(label, {style::TextRole::Label, colors::secondaryText, style::Weight::Medium});
    if (!first) label->setContentsMargins(0, spacing::m, 0, 0);  // air between a field and the next label
    return label;
  };
  layout->addWidget(fieldLabel(support_texts::contactEmail.text(), QStringLiteral("ticketEmailLabel"), true));
  email_ = new QLineEdit(this);
  style::setBoxField(email_);
  email_->setObjectName(QStringLiteral("ticketEmail"));
  email_->setAccessibleName(support_texts::contactEmail.text());
  email_->setPlaceholderText(support_texts::optional.text());
  layout->addWidget(email_);
  layout->addWidget(fieldLabel(support_texts::yourTrouble.text(), QStringLiteral("ticketQuestionLabel"), false));
  question_ = new QComboBox(this);
  style::setBoxField(question_);
  question_->setObjectName(QStringLiteral("ticketQuestion"));
  question_->setAccessibleName(support_texts::yourTrouble.text());
  question_->addItems(ticketQuestions());
  question_->setPlaceholderText(support_texts::chooseQuestion.text());
  // Adding items to an empty combo box selects the first one. Going back to -1 shows the
  // placeholder and makes the user choose, since formComplete() wants an index of 0 or more.
  question_->setCurrentIndex(-1);
  layout->addWidget(question_);
  layout->addWidget(fieldLabel(support_texts::describeField.text(), QStringLiteral("ticketDescribeLabel"), false));
  describe_ = new QPlainTextEdit(this);
  style::setBoxField(describe_);
  describe_->setObjectName(QStringLiteral("ticketDescribe"));
  describe_->setAccessibleName(support_texts::describeField.text());
  // Tab moves on to the next field instead of typing a tab character.
  describe_->setTabChangesFocus(true);
  setLines(describe_, 5);
  // Connected before the counter's handler below, so that the counter sees the text after it has
  // been cut and never shows more than the limit.
  limitText(describe_, kTicketTextLimit);
  layout->addWidget(describe_);
  counter_ = plainLabel(QStringLiteral("0/%1").arg(kTicketTextLimit), QStringLiteral("ticketCounter"), this);
  counter_->setAlignment(Qt::AlignRight);
  style::setText(counter_, {style::TextRole::Small, colors::mutedText});
  layout->addWidget(counter_);
  submit_ = actionButton(support_texts::submitOrder, QStringLiteral("submitTicket"), this);
  style::setButton(submit_, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  layout->addWidget(submit_);
  layout->addStretch();

  // The handlers are connected only now because refreshButton() uses submit_, which must exist by
  // then.
  connect(describe_, &QPlainTextEdit::textChanged, this, [this] {
    counter_->setText(QStringLiteral("%1/%2").arg(describe_->toPlainText().size()).arg(kTicketTextLimit));
    refreshButton();
  });
  connect(question_, &QComboBox::currentIndexChanged, this, [this] { refreshButton(); });
  connect(submit_, &QPushButton::clicked, this, &TicketCreatePage::submit);
  refreshButton();
}

// Complete while a question is chosen and the description holds text (it is checked
// again at every change, so an emptied description cannot be sent).
bool TicketCreatePage::formComplete() const {
  // The text is not trimmed, so blanks alone count as a description. The email is optional and
  // plays no part.
  return question_->currentIndex() >= 0 && !describe_->toPlainText().isEmpty();
}

// The button depends on the form and on submitting_, so this has to be called after a change to
// either. The signals of the fields cover the form, and submit() covers the flag.
void TicketCreatePage::refreshButton() { submit_->setEnabled(formComplete() && !submitting_); }

// Resetting the question and the description emits their change signals, which set the counter
// back to 0 and disable the button. Nothing more needs updating here.
void TicketCreatePage::clearForm() {
  email_->clear();
  question_->setCurrentIndex(-1);
  describe_->clear();
}

void TicketCreatePage::submit() {
  // The method is public and can be called without the button, so the button's conditions are
  // checked again.
  if (submitting_ || !formComplete()) return;
  TicketForm form{question_->currentText(), describe_->toPlainText(), email_->text()};
  submitting_ = true;
  refreshButton();
  const ProgressNotice progress(this, support_texts::submitting.text());
  createTicket(api_, uid_, form, this, [this, progress](ApiResult<TicketCreated> result) {
    progress.end();
    submitting_ = false;
    refreshButton();
    // Both failures leave the form filled, so the user can send it again without retyping.
    if (!result) {
      notice(this, NoticeKind::ShortError, support_texts::networkError.text());
      return;
    }
    if (result->code != accountcodes::kSuccess) {
      notice(this, NoticeKind::Error,
             support_texts::submitFailed.text() + QStringLiteral(",Error Code:") + QString::number(result->code));
      return;
    }
    // Sent before the success notice and the dialog, so a list that exists starts its reload at
    // once.
    emit TicketStatusBoard::instance().ticketsChanged();
    const ProgressNotice success(this, support_texts::submitSuccess.text());
    // The page is the timer's context, so nothing runs if the page is destroyed within that
    // second.
    QTimer::singleShot(1000, this, [this, success] {
      success.end();
      DialogHost* host = dialogHostOf(this);
      if (!host) return;
      auto* dialog = new MessageDialog(
          QStringLiteral("ticketCreatedDialog"), {}, support_texts::submitSuccess.text(),
          support_texts::submitSuccessText.text(),
          {DialogButton{
              QStringLiteral("ticketCreatedOk"), support_texts::iKnow.text(), DialogButtonStyle::Accent, {}}});
      // However the dialog is closed (its button, Esc, a tap outside), the sent form
      // goes, so the same ticket cannot be sent twice.
      QObject::connect(dialog, &QObject::destroyed, this, &TicketCreatePage::clearForm);
      // The click handler belongs to the dialog, not to the page, so it holds guarded pointers
      // that turn null if the host or the dialog goes first.
      QPointer<DialogHost> guard(host);
      QPointer<MessageDialog> self(dialog);
      // Copied so that the handler doesn't reach into navigation_ of a page that may be gone by
      // the time of the click.
      const auto open = navigation_.open;
      QObject::connect(dialog->button(QStringLiteral("ticketCreatedOk")), &QPushButton::clicked, dialog,
                       [guard, self, open] {
                         // The dialog is closed before the navigation, because opening a location
                         // replaces the stack of pages.
                         if (guard && self) guard->close(self);
                         if (open) open(QStringLiteral("/work_order_list"));
                       });
      host->open(dialog, {.tapOutsideCloses = true});
    });
  });
}

// ---- list ------------------------------------------------------------------------------

namespace {

// One ticket in the list, pressable as a whole: the tap goes to the PressRow base. The index only
// serves to give the card and its labels distinct object names. The card keeps no ticket and is
// rebuilt when the list changes.
class TicketCard : public PressRow {
 public:
  TicketCard(const Ticket& ticket, int index, std::function<void()> tapped, QWidget* parent)
      : PressRow(QStringLiteral("ticketCard%1").arg(index), std::move(tapped), parent) {
    setAccessibleName(ticket.title + QStringLiteral(", ") + support_texts::status.text() + QStringLiteral(": ") +
                      ticket.status);
    style::setSurface(this, style::Surface::TintCard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(spacing::l, spacing::m, spacing::l, spacing::m);
    layout->setSpacing(spacing::xs);
    auto* top = new QHBoxLayout;
    auto* time =
        new ElidedLabel(support_texts::time.text() + QStringLiteral(": ") + ticketTimeText(ticket.createdAt), this);
    time->setObjectName(QStringLiteral("ticketTime%1").arg(index));
    // Limits the time to 160 pixels, beyond which it is elided, so a long unparsed text can't push
    // the order number away.
    time->setMaximumWidth(160);
    style::setText(time, {style::TextRole::Caption, colors::mutedText});
    top->addWidget(time);
    top->addSpacing(spacing::l);
    auto* number = plainLabel(support_texts::orderNumber.text() + QStringLiteral(": ") + QString::number(ticket.id),
                              QStringLiteral("ticketNumber%1").arg(index), this);
    style::setText(number, {style::TextRole::Caption, colors::mutedText});
    top->addWidget(number);
    top->addStretch();
    layout->addLayout(top);
    // Rows and names belong together by position, so an added row needs an entry in both and a
    // higher loop bound. For the card at index 2 the rows are named ticketTitle2, ticketDescribe2
    // and ticketStatus2.
    const std::pair<const LocalText*, QString> rows[] = {{&support_texts::issue, ticket.title},
                                                         {&support_texts::describe, ticket.formData},
                                                         {&support_texts::status, ticket.status}};
    const char* names[] = {"ticketTitle", "ticketDescribe", "ticketStatus"};
    for (int i = 0; i < 3; ++i) {
      auto* row = new ElidedLabel(rows[i].first->text() + QStringLiteral(": ") + rows[i].second, this);
      row->setObjectName(QLatin1String(names[i]) + QString::number(index));
      style::setText(row, i == 0 ? style::TextStyle{style::TextRole::Body, colors::text, style::Weight::Medium}
                                 : style::TextStyle{style::TextRole::Label, colors::secondaryText});
      layout->addWidget(row);
    }
  }
};

}  // namespace

TicketListPage::TicketListPage(ApiClient& api, qint64 uid, TicketNavigation navigation, QWidget* parent)
    : QWidget(parent), api_(api), uid_(uid), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("ticketListPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the cards
  cards_box_ = new QWidget(scroll);
  cards_ = new QVBoxLayout(cards_box_);
  cards_->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  cards_->setSpacing(spacing::m);
  // This stretch must stay the last item: it holds the cards at the top, removeAllButLast() spares
  // it, and showTickets() inserts in front of it.
  cards_->addStretch();
  scroll->setWidget(cards_box_);
  layout->addWidget(scroll);
  refresh_ = actionButton(support_texts::refresh, QStringLiteral("ticketListRefresh"), this);
  style::setRefreshButton(refresh_);
  new_order_ = actionButton(support_texts::newOrder, QStringLiteral("ticketListNew"), this);
  style::setButton(new_order_, {style::ButtonKind::Primary, style::ButtonShape::Pill, sizes::iconButton});
  // Both buttons are in no layout of this page, so they stay hidden here and are handed out by
  // titleActions().
  refresh_->hide();
  new_order_->hide();
  connect(refresh_, &QPushButton::clicked, this, &TicketListPage::refresh);
  connect(new_order_, &QPushButton::clicked, this, [this] {
    if (navigation_.push) navigation_.push(QStringLiteral("/work_order_create"));
  });
  // A status change is applied to the tickets already held, without a request. The cards are
  // rebuilt only if a ticket with that id had another status, so an unknown id or a repeated
  // signal costs nothing.
  connect(&TicketStatusBoard::instance(), &TicketStatusBoard::statusChanged, this,
          [this](qint64 id, const QString& status) {
            bool changed = false;
            for (Ticket& ticket : tickets_)
              if (ticket.id == id && ticket.status != status) {
                ticket.status = status;
                changed = true;
              }
            if (changed) showTickets();
          });
  connect(&TicketStatusBoard::instance(), &TicketStatusBoard::ticketsChanged, this, &TicketListPage::reloadQuietly);
  // Waits until control is back in the event loop, so the page is fully built and its creator can
  // place it before the load looks for an overlay to show notices on.
  QTimer::singleShot(0, this, &TicketListPage::firstLoad);
}

std::vector<QWidget*> TicketListPage::titleActions() const { return {refresh_, new_order_}; }

void TicketListPage::firstLoad() {
  ticketList(api_, uid_, this, [this](ApiResult<QList<Ticket>> result) {
    if (!result) {
      notice(this, NoticeKind::Toast, support_texts::loadingFailed.text(), {.durationMs = 1000});
      return;
    }
    // A success code without data is not taken as an empty list. It falls through to the error
    // notice below.
    if (result->code == accountcodes::kSuccess && result->data) {
      tickets_ = *result->data;
      showTickets();
      // Only the first load says that there are no records. refresh() and reloadQuietly() just
      // show an empty list.
      if (tickets_.isEmpty()) notice(this, NoticeKind::Toast, support_texts::noRecord.text());
      return;
    }
    notice(this, NoticeKind::Error,
           QStringLiteral("error[%1] : %2] ").arg(result->code).arg(result->msg.value_or(QString())));
  });
}

// A reload for a change made on a page above the list: no notice, and the shown list
// stays when the request fails.
void TicketListPage::reloadQuietly() {
  ticketList(api_, uid_, this, [this](ApiResult<QList<Ticket>> result) {
    if (!result || result->code != accountcodes::kSuccess || !result->data) return;
    tickets_ = *result->data;
    showTickets();
  });
}

// Unlike the first load this shows progress, since the user asked for it. After a failure the old
// cards stay, because tickets_ is replaced only on success.
void TicketListPage::refresh() {
  const ProgressNotice progress(this, support_texts::loadingDots.text());
  ticketList(api_, uid_, this, [this, progress](ApiResult<QList<Ticket>> result) {
    progress.end();
    if (!result) {
      notice(this, NoticeKind::Toast, support_texts::loadingFailed.text(), {.durationMs = 1000});
      return;
    }
    if (result->code == accountcodes::kSuccess && result->data) {
      tickets_ = *result->data;
      showTickets();
      return;
    }
    notice(this, NoticeKind::ShortError, errorCodeText(result->code));
  });
}

// Rebuilds the cards from tickets_, so it has to follow each change to that list. listShown comes
// last, when the new cards are in place, and also for an empty list.
void TicketListPage::showTickets() {
  removeAllButLast(*cards_);
  for (qsizetype i = 0; i < tickets_.size(); ++i) {
    // Copied because the card's tap handler keeps it, and a reference into tickets_ would not
    // survive the next load.
    const Ticket ticket = tickets_[i];
    cards_->insertWidget(
        static_cast<int>(i),
        new TicketCard(ticket, static_cast<int>(i), [this, ticket] { openTicket(ticket); }, cards_box_));
  }
  emit listShown();
}

void TicketListPage::openTicket(const Ticket& ticket) {
  // Base64 can contain "+", "/" and "=", which have their own meaning in a URL. Encoding turns "="
  // into "%3D", for example. The encoded bytes are plain ASCII, so reading them as Latin-1 loses
  // nothing.
  if (navigation_.push)
    navigation_.push(QStringLiteral("/work_order_desc?param=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(ticketRouteParam(ticket))));
}

// ---- detail ----------------------------------------------------------------------------

TicketDetailPage::TicketDetailPage(ApiClient& api, qint64 uid, const Ticket& ticket, TicketNavigation navigation,
                                   QWidget* parent)
    : QWidget(parent), api_(api), uid_(uid), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("ticketDetailPage"));
  // Filled from the list's ticket so that the header can be drawn before an answer arrives. The
  // conversation stays empty until then.
  view_.wId = ticket.id;
  view_.createDate = ticket.createdAt;
  view_.status = ticket.status;
  view_.title = ticket.title;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  layout->setSpacing(spacing::m);
  auto* header = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  time_ = new ElidedLabel(QString(), this);
  time_->setObjectName(QStringLiteral("ticketDetailTime"));
  number_ = plainLabel(QString(), QStringLiteral("ticketDetailNumber"), this);
  title_ = new ElidedLabel(QString(), this);
  title_->setObjectName(QStringLiteral("ticketDetailTitle"));
  style::setText(time_, {style::TextRole::Caption, colors::mutedText});
  style::setText(number_, {style::TextRole::Caption, colors::mutedText});
  style::setText(title_, {style::TextRole::Heading, colors::text, style::Weight::Strong});
  left->addWidget(time_);
  left->addWidget(number_);
  left->addWidget(title_);
  header->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  status_ = plainLabel(QString(), QStringLiteral("ticketDetailStatus"), this);
  close_ = actionButton(support_texts::closeOrder, QStringLiteral("closeTicket"), this);
  style::setText(status_, {style::TextRole::Label, colors::secondaryText});
  style::setButton(close_, {style::ButtonKind::Secondary, style::ButtonShape::Pill, sizes::iconButton,
                            style::TextRole::Label, style::Weight::Medium, colors::danger});
  right->addWidget(status_);
  right->addWidget(close_);
  header->addLayout(right);
  layout->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ticketMessages"));
  scroll->setAccessibleName(support_texts::messages.text());
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  messages_box_ = new QWidget(scroll);
  messages_ = new QVBoxLayout(messages_box_);
  messages_->addStretch();
  scroll->setWidget(messages_box_);
  layout->addWidget(scroll, 1);

  // The field and its button share one parent, so showView() can hide both at once when the ticket
  // is closed.
  reply_row_ = new QWidget(this);
  auto* replyLayout = new QHBoxLayout(reply_row_);
  replyLayout->setContentsMargins(0, 0, 0, 0);
  replyLayout->setSpacing(spacing::s);
  reply_ = new QPlainTextEdit(reply_row_);
  style::setBoxField(reply_);
  reply_->setObjectName(QStringLiteral("ticketReply"));
  reply_->setAccessibleName(support_texts::replyField.text());
  reply_->setTabChangesFocus(true);
  setLines(reply_, 3);
  // Connected before the page's own textChanged handler, as on the create page.
  limitText(reply_, kTicketTextLimit);
  replyLayout->addWidget(reply_, 1);
  send_ = actionButton(support_texts::send, QStringLiteral("sendReply"), reply_row_);
  style::setButton(send_, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  replyLayout->addWidget(send_, 0, Qt::AlignBottom);
  layout->addWidget(reply_row_);

  refresh_ = actionButton(support_texts::refresh, QStringLiteral("ticketDetailRefresh"), this);
  style::setRefreshButton(refresh_);
  refresh_->hide();

  connect(refresh_, &QPushButton::clicked, this, [this] {
    notice(this, NoticeKind::Progress, support_texts::loadingNotice.text());
    loadMessages();
  });
  connect(reply_, &QPlainTextEdit::textChanged, this, [this] {
    // The first text raises can_send_, and emptying the field does not lower it, so the button
    // stays enabled. sendReply() therefore checks for empty text itself, and lowers the flag once
    // a reply has been sent.
    if (!reply_->toPlainText().isEmpty()) can_send_ = true;
    send_->setEnabled(can_send_ && !sending_);
  });
  connect(send_, &QPushButton::clicked, this, &TicketDetailPage::sendReply);
  connect(close_, &QPushButton::clicked, this, &TicketDetailPage::closeTicket);
  send_->setEnabled(false);
  // Needs the widgets above, since it fills the labels that were created empty and decides what is
  // visible.
  showView();

  QTimer::singleShot(0, this, [this] {
    const ProgressNotice progress(this, support_texts::loadingNotice.text());
    ticketInfo(api_, uid_, view_.wId, this, [this, progress](ApiResult<TicketDetail> result) {
      progress.end();
      if (!result) return;
      if (result->code == accountcodes::kSuccess && result->data) {
        // Only the status and the messages are taken from the answer. Title and creation time stay
        // as the list's ticket gave them.
        view_.status = result->data->status;
        view_.formDate = result->data->formDate;
        showView();
        return;
      }
      notice(this, NoticeKind::ShortError, errorCodeText(result->code));
    });
  });
}

std::vector<QWidget*> TicketDetailPage::titleActions() const { return {refresh_}; }

// Draws everything from view_, so whoever changes view_ calls this afterwards. The messages are
// rebuilt in full, and viewChanged is emitted once the widgets match.
void TicketDetailPage::showView() {
  time_->setFullText(support_texts::time.text() + QStringLiteral(": ") + ticketTimeText(view_.createDate));
  number_->setText(support_texts::orderNumber.text() + QStringLiteral(":") + QString::number(view_.wId));
  title_->setFullText(support_texts::issue.text() + QStringLiteral(": ") + view_.title);
  status_->setText(support_texts::status.text() + QStringLiteral(": ") + view_.status);
  const bool open = !isClosedStatus(view_.status);
  close_->setVisible(open);
  reply_row_->setVisible(open);
  removeAllButLast(*messages_);
  for (qsizetype i = 0; i < view_.formDate.size(); ++i) {
    const TicketMessage& message = view_.formDate[i];
    // The flag is true only when the nickname is exactly "admin_api", with case counting.
    auto* bubble = new MessageBubble(ticketTimeText(message.createdAt), message.content,
                                     message.revUserNickName == QStringLiteral("admin_api"), messages_box_);
    bubble->setObjectName(QStringLiteral("ticketMessage%1").arg(i));
    messages_->insertWidget(static_cast<int>(i), bubble);
  }
  emit viewChanged();
}

void TicketDetailPage::loadMessages() {
  const ProgressNotice progress(this, support_texts::loadingDots.text());
  ticketMessages(api_, uid_, view_.wId, this, [this, progress](ApiResult<QList<TicketMessage>> result) {
    progress.end();
    // The three kinds of failure share one text and leave the shown conversation as it was.
    if (!result || result->code != accountcodes::kSuccess || !result->data) {
      notice(this, NoticeKind::ShortError, support_texts::innerError.text());
      return;
    }
    // An empty answer is ignored, so it cannot wipe messages that are already shown.
    if (result->data->isEmpty()) return;
    view_.formDate = *result->data;
    showView();
  });
}

void TicketDetailPage::sendReply() {
  const QString text = reply_->toPlainText();
  // The method is public, so a reply under way, a lowered can_send_ and an empty field are all
  // refused here as well.
  if (sending_ || !can_send_ || text.isEmpty()) return;
  sending_ = true;
  send_->setEnabled(false);
  replyTicket(api_, uid_, view_.wId, text, this, [this](ApiResult<EmptyResult> result) {
    sending_ = false;
    if (!result) {
      notice(this, NoticeKind::Toast, support_texts::innerError.text());
      // The text is still in the field after a failure, so the button comes back for another try.
      send_->setEnabled(can_send_);
      return;
    }
    if (result->code != accountcodes::kSuccess) {
      notice(this, NoticeKind::ShortError, errorCodeText(result->code));
      send_->setEnabled(can_send_);
      return;
    }
    // Sent: only now is the reply cleared.
    {
      const QSignalBlocker block(reply_);
      reply_->clear();
    }
    // Lowered by hand, because the signal was blocked and the textChanged handler only ever raises
    // the flag.
    can_send_ = false;
    send_->setEnabled(false);
    // Set locally because loadMessages() fetches messages only and would leave the old status
    // standing.
    view_.status = QStringLiteral("Waiting");
    showView();
    emit TicketStatusBoard::instance().ticketsChanged();
    // The redraw above still shows the old messages. The sent reply appears only when this load
    // brings it back.
    loadMessages();
  });
}

// The member hides the free function of the same name, so the request is called with its full
// namespace. Without that the call would be looked up in the class.
void TicketDetailPage::closeTicket() {
  ::kelvra::ui::closeTicket(api_, uid_, view_.wId, this, [this](ApiResult<EmptyResult> result) {
    if (!result) {
      notice(this, NoticeKind::Toast, support_texts::innerError.text());
      return;
    }
    if (result->code != accountcodes::kSuccess) {
      notice(this, NoticeKind::ShortError, errorCodeText(result->code));
      return;
    }
    // The new status makes showView() hide the close button and the reply row, so the ticket can't
    // be answered or closed again from here.
    view_.status = QStringLiteral("Closed");
    showView();
    // The list is told before the page leaves, and the pop comes last because it may destroy this
    // page. Nothing may use a member after it.
    emit TicketStatusBoard::instance().statusChanged(view_.wId, view_.status);
    if (navigation_.pop) navigation_.pop();
  });
}

}  // namespace kelvra::ui
