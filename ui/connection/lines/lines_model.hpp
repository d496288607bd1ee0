// The rows of the lines list as a flat model: each card (the special lines, one per
// group of shared nodes, the introduction card) is a header row followed by its items.
// A row keeps only its kind and where its line is; texts are made when a row is painted
// or read, so a list of thousands of lines costs little more than the lines themselves.
// A delay change is one dataChanged of one row.
#pragma once

#include "ui/foundation/api/node_list.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kelvra::ui {

class LinesState;

class LinesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { CardHeader, SharedNode, SpecialLine, IntroCard };
  enum Role {
    KindRole = Qt::UserRole + 1,  // Kind as int
    TagRole,                      // the line's tag ("s_1", "p_501"), empty on other rows
    CardRole,                     // the card's object name ("nodeGroupCard", ...)
    FeaturesRole,                 // the feature chips shown (at most three)
    DetailHtmlRole,               // the bandwidth-and-delay rich text
    AddressRole,                  // a special line's "[ addr ] "
    DaysHtmlRole,                 // a special line's days-left rich text
    MaintenanceRole,              // a special line's maintenance text, or empty
  };

  // What the list shows; the page compares it to decide whether to rebuild.
  struct Shown {
    std::vector<std::pair<QString, std::vector<SharedNode>>> groups;
    std::vector<SpecialLine> specials;
    bool notice = false;
    bool operator==(const Shown&) const = default;
  };

  // Where a row sits in its card, for painting.
  struct Row {
    Kind kind;
    int card;         // index into the cards
    int item;         // index of the line in its group or in the special lines
    bool first_item;  // the first item under its header (no divider above)
    bool last_in_card;
  };

  explicit LinesModel(const LinesState& lines, QObject* parent = nullptr);

  void show(Shown shown);
  const Shown& shown() const { return shown_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const Row& row(int at) const { return rows_[static_cast<std::size_t>(at)]; }
  bool isLastCard(int card) const { return card + 1 == static_cast<int>(cards_.size()); }
  // The shared nodes of the group whose header or item is `at` (empty for other cards).
  const std::vector<SharedNode>& groupNodes(int at) const;
  const SharedNode* sharedNode(int at) const;
  const SpecialLine* specialLine(int at) const;
  QString cardTitle(int at) const;
  QModelIndex indexOf(const QString& tag) const;
  int lineCount() const { return static_cast<int>(tags_.size()); }

  // The stored delay of `tag` changed: its row alone changes.
  void delayChanged(const QString& tag);

 private:
  struct Card {
    Kind items;
    int group;  // index into the groups, -1 for the special lines and the intro card
  };
  QString tagOf(int at) const;

  const LinesState& lines_;
  Shown shown_;
  std::vector<Card> cards_;
  std::vector<Row> rows_;
  QHash<QString, int> tags_;
};

}  // namespace kelvra::ui
