// Read-only pages: the common-issue help (four expandable sections from packaged JSON),
// the about page (tagline, version, contact rows) and a packaged markdown document.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace kelvra::ui {

struct ContactInfo;

struct IssueItem {
  QString title;
  QString desc;
};
// The items of a help asset ("assets/doc/issue_*.json"), or none when it does not load
// or is not a list of {title, desc} texts.
std::optional<QList<IssueItem>> loadIssueSection(const QString& assetPath);

class CommonIssuePage : public QWidget {
  Q_OBJECT
 public:
  // A section opens when `topic` starts with its title in the language shown; an item
  // when `tag` starts with its title.
  CommonIssuePage(std::optional<QString> topic, std::optional<QString> tag, QWidget* parent = nullptr);
};

class AboutUsPage : public QWidget {
  Q_OBJECT
 public:
  AboutUsPage(const ContactInfo& contact, const QString& appVersion, QWidget* parent = nullptr);
};

class DocumentPage : public QWidget {
  Q_OBJECT
 public:
  // `assetPath`: "assets/doc/agreement.md" or "assets/doc/privacy.md".
  explicit DocumentPage(const QString& assetPath, QWidget* parent = nullptr);
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

}  // namespace kelvra::ui
