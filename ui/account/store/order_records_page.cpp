/*
 * Shows the user's past orders as a list with a refresh button. The constructor first draws an
 * empty list, then sends the first request, and a press of Refresh sends the same request again.
 * An answer with data replaces records_ and the whole list is built anew from it; a failed answer
 * only puts a notice on the overlay, so the earlier records stay on screen. records_ is the one
 * store behind the list, and the row widgets are made from it and never changed in place.
 */
#include "ui/account/store/order_records_page.hpp"

#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/shell/page_notice.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/store/record_list_view.hpp"
#include "ui/foundation/store/store_format.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/store/store_widgets.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

namespace {
// Without an account API client the page cannot work: the error page stands in.
const PageRegistration kProfitRecordRoute("/profit_record_page", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // The page uses the client pointer later without a check, so this test is what makes that use
  // valid.
  return scope.api ? new ProfitRecordPage(StoreEnv{scope}) : nullptr;
});
}  // namespace

ProfitRecordPage::ProfitRecordPage(StoreEnv env, QWidget* parent) : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("profitRecordPage"));
  list_ = new RecordListView(QStringLiteral("orderRecordList"));
  auto* refresh = refreshButton();
  connect(refresh, &QPushButton::clicked, this, &ProfitRecordPage::refreshOrderRecords);
  frameStorePage(this, env_.scope, list_, refresh, QStringLiteral("/profit_record_page"));
  // records_ is still empty here, so the list starts with the no-record text until the first
  // answer arrives.
  rebuild();
  loadOrderRecords();
}

// Gives 0 when no profile is held, and the order request is then sent with user id 0.
qint64 ProfitRecordPage::uid() const {
  const auto& profile = env_.scope.account.profile();
  return profile ? profile->uid : 0;
}

void ProfitRecordPage::refreshOrderRecords() { loadOrderRecords(); }

void ProfitRecordPage::loadOrderRecords() {
  // The progress notice cannot be tapped away, so the callback has to take it down. The token may
  // be empty, and then there is nothing to dismiss.
  const auto token =
      showPageNotice(this, env_.scope.overlay, NoticeKind::Progress, t::loadingLower.text(), {.tapCloses = false});
  orderList(*env_.scope.api, uid(), this, [this, token](ApiResult<QList<OrderRecord>> answer) {
    // The overlay is read from the scope when the answer arrives, not kept from the time of the
    // request, and it may be null.
    auto* currentOverlay = env_.scope.overlay;
    if (!answer) {
      // No answer at all shows a fixed text; the next branch has an answer and can add its code.
      if (currentOverlay) currentOverlay->showNotice(NoticeKind::ShortError, t::innerError.text(), {.tapCloses = true});
    } else if (answer->code != accountcodes::kSuccess || !answer->data) {
      if (currentOverlay)
        currentOverlay->showNotice(NoticeKind::ShortError, t::errorCodeSpaced.text() + QString::number(answer->code),
                                   {.tapCloses = true});
    } else {
      // An empty answer means there are no orders now.
      records_ = *answer->data;
      // Must follow the assignment, because rebuild reads records_ and takes no arguments.
      rebuild();
    }
    // Runs after success and after both kinds of error. The token names the progress notice, not
    // the error notice just shown.
    if (token && currentOverlay) currentOverlay->dismiss(*token);
  });
}

void ProfitRecordPage::rebuild() {
  std::vector<QWidget*> items;
  // The position in records_ becomes the row number in the object names, so the same order can get
  // another name after a refresh.
  for (int i = 0; i < records_.size(); ++i) items.push_back(buildOrderRecordItem(records_[i], i));
  list_->show(items, t::noRecord.text(), 100);
}

// The row is created without a parent, so the caller has to hand it on; rebuild passes it to
// list_.
QWidget* ProfitRecordPage::buildOrderRecordItem(const OrderRecord& record, int index) {
  // Child names extend this one: index 2 gives "orderRecord_2", with "orderRecord_2_buy",
  // "orderRecord_2_price", "orderRecord_2_date" and "orderRecord_2_number" inside it.
  const QString name = QStringLiteral("orderRecord_%1").arg(index);
  auto* item = new QWidget;
  item->setObjectName(name);
  item->setAccessibleName(record.packageName);
  auto* layout = new QVBoxLayout(item);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(4);
  layout->setContentsMargins(spacing::m, spacing::xs, 0, 0);
  const style::TextStyle text{style::TextRole::Body, colors::text};
  layout->addWidget(
      plainLabel(t::buy.text() + QStringLiteral(": ") + record.packageName, name + QStringLiteral("_buy"), text));
  layout->addWidget(plainLabel(t::price.text() + QStringLiteral(": ") + moneyText(record.money) + t::dollar.text(),
                               name + QStringLiteral("_price"), text));
  auto* row = new QHBoxLayout;
  const style::TextStyle small{style::TextRole::Caption, colors::mutedText};

  // When no local date can be made from createdAt, its raw text is shown, so the row still carries
  // a time.
  row->addWidget(
      plainLabel(localDateText(record.createdAt).value_or(record.createdAt), name + QStringLiteral("_date"), small));
  // The stretch takes the spare width, which keeps the date at one end and the order number at the
  // other.
  row->addStretch();
  row->addWidget(plainLabel(t::orderNumber.text() + QStringLiteral(": ") + orderNumberText(record.uid, record.id),
                            name + QStringLiteral("_number"), small));
  layout->addLayout(row);
  layout->addWidget(divider());
  return item;
}

}  // namespace kelvra::ui
