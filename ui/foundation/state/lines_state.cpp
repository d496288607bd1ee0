/*
 * Keeps the last node list, regrouped by node type, and a separate table of delays by line tag.
 * fetchNodeList hands a good answer to applyNodeList, which replaces the whole list and emits
 * changed(). Delays are not cleared then, so a line that keeps its tag keeps its delay.
 */
#include "ui/foundation/state/lines_state.hpp"

#include <QPointer>

#include <algorithm>

namespace kelvra::ui {

LinesState::LinesState(AccountService& service, QObject* parent) : QObject(parent), service_(service) {}

void LinesState::applyNodeList(const NodeList& list) {
  groups_.clear();
  special_lines_.assign(list.specialNode.begin(), list.specialNode.end());
  quick_node_id_ = list.quickNode;
  // A linear search in a vector keeps the types in order of first appearance: nodes 1, 2, 3 of
  // types A, B, A give A with 1 and 3, then B with 2.
  for (const auto& node : list.shareNode) {
    auto group = std::ranges::find(groups_, node.nodetype, &Group::first);
    if (group == groups_.end()) groups_.emplace_back(node.nodetype, std::vector{node});
    else group->second.push_back(node);
  }
  emit changed();
}

void LinesState::fetchNodeList(qint64 uid, std::function<void(bool)> done) {
  QPointer<LinesState> self(this);
  service_.nodeList(uid, [self, done = std::move(done)](ServiceResult<NodeList> answer) {
    // On failure the earlier list stays and nothing is emitted.
    if (!self || !answer || answer->code != 0 || !answer->data) return done(false);
    self->applyNodeList(*answer->data);
    done(true);
  });
}

void LinesState::setLineDelay(const QString& tag, int delay) {
  delays_.insert(tag, delay);
  // Both signals go out even when the delay equals the stored one.
  emit delayChanged(tag);
  emit changed();
}

std::optional<int> LinesState::lineDelay(const QString& tag) const {
  if (const auto it = delays_.find(tag); it != delays_.end()) return *it;
  return std::nullopt;
}

// Returns a copy, so the result stays valid after the next applyNodeList.
std::optional<SharedNode> LinesState::findSharedNode(const QString& tag) const {
  for (const auto& [type, nodes] : groups_)
    for (const auto& node : nodes)
      if (sharedNodeTag(node) == tag) return node;
  return std::nullopt;
}

std::optional<SpecialLine> LinesState::findSpecialLine(const QString& tag) const {
  for (const auto& line : special_lines_)
    if (specialLineTag(line) == tag) return line;
  return std::nullopt;
}

std::optional<SharedNode> LinesState::findQuickNode() const {
  // An id below 1 means no quick node. Id 7 looks up "s_7", the form sharedNodeTag makes, and
  // still gives none if no shared node has that id.
  if (quick_node_id_ < 1) return std::nullopt;
  return findSharedNode(QStringLiteral("s_%1").arg(quick_node_id_));
}

std::optional<SpecialLine> LinesState::firstSpecialLine() const {
  if (special_lines_.empty()) return std::nullopt;
  return special_lines_.front();
}

int LinesState::countSharedNodes() const {
  int count = 0;
  for (const auto& [type, nodes] : groups_) count += static_cast<int>(nodes.size());
  return count;
}

}  // namespace kelvra::ui
