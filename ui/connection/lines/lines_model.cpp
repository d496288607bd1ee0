/*
 * Flattens special lines, node groups and an optional intro card into one list of rows, where each
 * card is a header row followed by its items. show() takes the data and rebuilds cards, rows and
 * the tag lookup inside a model reset; the accessors then go from a row to its card and on to the
 * item in the stored data. Delays are not stored here: data() reads them from LinesState at each
 * call, and delayChanged() only tells the views to ask again. Row numbers passed to the accessors
 * have to be valid, as only data(), flags() and rowCount() check their index.
 */
#include "ui/connection/lines/lines_model.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/common/line_display.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/widgets/countries.hpp"

#include <QTextDocumentFragment>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

// Limits both the painted chips and the spoken description, so the two name the same features.
constexpr qsizetype kMaxChips = 3;

// Turns the markup made for painting into text for screen readers, with no-break spaces made
// ordinary ones.
QString plainText(const QString& html) {
  return QTextDocumentFragment::fromHtml(html).toPlainText().replace(QChar(0xa0), QLatin1Char(' '));
}

QString specialLineName(const SpecialLine& line) { return line.nodeName.isEmpty() ? line.packageName : line.nodeName; }

QString daysHtml(const SpecialLine& line) {
  // The two texts are escaped because they are joined to real markup; only the number gets the
  // colour.
  return ct::daysToExpireBefore.text().toHtmlEscaped() +
         QStringLiteral("<span style=\"color:%1\">%2</span>").arg(daysLeftColour(line.remain).name()).arg(line.remain) +
         ct::daysToExpireAfter.text().toHtmlEscaped();
}

}  // namespace

LinesModel::LinesModel(const LinesState& lines, QObject* parent) : QAbstractListModel(parent), lines_(lines) {}

// The reset makes indexes from before invalid, and views drop their index widgets with it, so
// those have to be set again after each call.
void LinesModel::show(Shown shown) {
  beginResetModel();
  shown_ = std::move(shown);
  cards_.clear();
  rows_.clear();
  tags_.clear();
  std::size_t lines = shown_.specials.size();
  for (const auto& group : shown_.groups) lines += group.second.size();
  // Each group adds one header; the 2 covers the intro card's header and body. Two groups of 3 and
  // 4 nodes with a notice give 7 + 2 + 2 = 11 rows.
  rows_.reserve(lines + shown_.groups.size() + 2);
  tags_.reserve(static_cast<qsizetype>(lines));
  auto addCard = [this](Kind items, int group, std::size_t count) {
    const int card = static_cast<int>(cards_.size());
    cards_.push_back({items, group});
    // Item -1 marks a header. With no items under it the header also ends the card.
    rows_.push_back({Kind::CardHeader, card, -1, false, count == 0});
    for (std::size_t i = 0; i < count; ++i) {
      rows_.push_back({items, card, static_cast<int>(i), i == 0, i + 1 == count});
      // tagOf reads the row and its card, so both must have been pushed before this call.
      if (items != Kind::IntroCard) tags_.insert(tagOf(static_cast<int>(rows_.size()) - 1), int(rows_.size()) - 1);
    }
  };
  if (!shown_.specials.empty()) addCard(Kind::SpecialLine, -1, shown_.specials.size());
  for (std::size_t g = 0; g < shown_.groups.size(); ++g)
    addCard(Kind::SharedNode, static_cast<int>(g), shown_.groups[g].second.size());
  // The intro card stands in for special lines, so it appears only when there are none and a
  // notice is set.
  if (shown_.specials.empty() && shown_.notice) addCard(Kind::IntroCard, -1, 1);
  endResetModel();
}

int LinesModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const std::vector<SharedNode>& LinesModel::groupNodes(int at) const {
  // Cards without a group need something to refer to, and a static vector outlives the call.
  static const std::vector<SharedNode> none;
  const Card& card = cards_[static_cast<std::size_t>(row(at).card)];
  return card.group < 0 ? none : shown_.groups[static_cast<std::size_t>(card.group)].second;
}

const SharedNode* LinesModel::sharedNode(int at) const {
  const Row& r = row(at);
  if (r.kind != Kind::SharedNode) return nullptr;
  // The pointer leads into shown_ and is good only until the next show().
  return &groupNodes(at)[static_cast<std::size_t>(r.item)];
}

const SpecialLine* LinesModel::specialLine(int at) const {
  const Row& r = row(at);
  return r.kind == Kind::SpecialLine ? &shown_.specials[static_cast<std::size_t>(r.item)] : nullptr;
}

QString LinesModel::cardTitle(int at) const {
  const Card& card = cards_[static_cast<std::size_t>(row(at).card)];
  if (card.group >= 0) return shown_.groups[static_cast<std::size_t>(card.group)].first;
  // The special lines card and the intro card have no group and share this title.
  return ct::staticExclusive.text();
}

QString LinesModel::tagOf(int at) const {
  if (const SharedNode* node = sharedNode(at)) return LinesState::sharedNodeTag(*node);
  if (const SpecialLine* line = specialLine(at)) return LinesState::specialLineTag(*line);
  // Headers and the intro card have no tag.
  return {};
}

QModelIndex LinesModel::indexOf(const QString& tag) const {
  const auto found = tags_.constFind(tag);
  return found == tags_.constEnd() ? QModelIndex() : index(*found);
}

Qt::ItemFlags LinesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Kind kind = row(index.row()).kind;
  // Only lines are picked; headers and the intro card hold widgets of their own.
  if (kind == Kind::SharedNode || kind == Kind::SpecialLine) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int at = index.row();
  const Row& r = row(at);
  const SharedNode* node = sharedNode(at);
  const SpecialLine* line = specialLine(at);
  // Only to be called when node or line is set: with neither, line is dereferenced as null.
  auto detailHtml = [&] {
    const qint64 bandwidth = node ? node->bandwidth : line->bandwidth;
    const auto delay = lines_.lineDelay(tagOf(at));
    return bandwidthDelayHtml(bandwidth, delay ? std::optional<qint64>(*delay) : std::nullopt);
  };
  switch (role) {
    case KindRole: return static_cast<int>(r.kind);
    case TagRole: return tagOf(at);
    case CardRole:
      switch (cards_[static_cast<std::size_t>(r.card)].items) {
        case Kind::SpecialLine: return QStringLiteral("specialLineCard");
        case Kind::IntroCard: return QStringLiteral("specialIntroCard");
        default: return QStringLiteral("nodeGroupCard");
      }
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (node) return node->nodeName;
      if (line) return specialLineName(*line);
      if (r.kind == Kind::IntroCard) return ct::introText.text();
      return cardTitle(at);
    // Puts into words what a line's row shows, starting with the country. For a node that means
    // country, features, then bandwidth and delay; a special line has its address in place of the
    // features and ends with the days and any maintenance note.
    case Qt::AccessibleDescriptionRole: {
      if (!node && !line) return {};
      QStringList parts;
      if (node) parts << node->feature.mid(0, kMaxChips);
      if (line) parts << line->addr;
      parts << plainText(detailHtml()).trimmed();
      if (line) parts << plainText(daysHtml(*line));
      if (line && line->status == 0) parts << ct::underMaintenance.text();
      const QString country = node ? node->country : line->country;
      if (!country.isEmpty()) parts.prepend(countryDisplayName(country));
      // Empty parts would leave doubled commas in the joined text.
      parts.removeAll(QString());
      return parts.join(QStringLiteral(", "));
    }
    case FeaturesRole: return node ? node->feature.mid(0, kMaxChips) : QStringList();
    case DetailHtmlRole: return node || line ? detailHtml() : QString();
    case AddressRole: return line ? QStringLiteral("[ ") + line->addr + QStringLiteral(" ] ") : QString();
    case DaysHtmlRole: return line ? daysHtml(*line) : QString();
    case MaintenanceRole: return line && line->status == 0 ? ct::underMaintenance.text() : QString();
    default: return {};
  }
}

void LinesModel::delayChanged(const QString& tag) {
  const QModelIndex at = indexOf(tag);
  // A tag that is not in the list gives an invalid index and is ignored. Only the two roles that
  // contain the delay are announced.
  if (at.isValid()) emit dataChanged(at, at, {DetailHtmlRole, Qt::AccessibleDescriptionRole});
}

}  // namespace kelvra::ui
