#include "ui/foundation/style/type_scale.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <array>
#include <optional>

namespace kelvra::ui::style {
namespace {

constexpr int kStrongWeight = 700;
constexpr int kMediumWeight = 600;

// Whether one of the families that write the language has a face at least this heavy
// (or an italic one). Asked once per language: the font database does not change.
struct Faces {
  bool bold = false;
  bool italic = false;
};

Faces facesOf(Language language) {
  Faces faces;
  const QFontDatabase::WritingSystem system =
      language == Language::Chinese ? QFontDatabase::SimplifiedChinese : QFontDatabase::Latin;
  QStringList families;
  if (language == Language::Chinese) {
    families = QFontDatabase::families(system);
  } else {
    // Latin text is drawn with the application's font; ask for the family it resolves to
    // (the font's own name may be an alias such as "Sans Serif").
    families << QFontInfo(QGuiApplication::font()).family();
  }
  for (const QString& family : families) {
    for (const QString& face : QFontDatabase::styles(family)) {
      if (QFontDatabase::weight(family, face) >= kStrongWeight) faces.bold = true;
      // An oblique face is a real slant as well (DejaVu Sans has Oblique, not Italic).
      if (QFontDatabase::font(family, face, 12).style() != QFont::StyleNormal) faces.italic = true;
    }
    // Chinese text takes the first family that writes it; the rest are not asked.
    if (language == Language::Chinese) break;
  }
  return faces;
}

const Faces& cachedFaces(Language language) {
  static std::array<std::optional<Faces>, 2> cache;
  auto& slot = cache[language == Language::Chinese ? 1 : 0];
  if (!slot) slot = facesOf(language);
  return *slot;
}

}  // namespace

int pixelSize(TextRole role) {
  switch (role) {
    case TextRole::Display: return 40;
    case TextRole::Headline: return 24;
    case TextRole::Title: return 18;
    case TextRole::Heading: return 16;
    case TextRole::Body: return 15;
    case TextRole::Label: return 14;
    case TextRole::Caption: return 13;
    case TextRole::Small: return 12;
  }
  return 14;
}

bool hasRealWeight(Language language, Weight weight) { return weight == Weight::Regular || cachedFaces(language).bold; }

bool hasRealItalic(Language language) { return cachedFaces(language).italic; }

int cssWeight(Weight weight) {
  if (!hasRealWeight(appLanguage(), weight)) return 400;
  switch (weight) {
    case Weight::Regular: return 400;
    case Weight::Medium: return kMediumWeight;
    case Weight::Strong: return kStrongWeight;
  }
  return 400;
}

QFont font(TextRole role, Weight weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(pixelSize(role));
  font.setWeight(static_cast<QFont::Weight>(cssWeight(weight)));
  return font;
}

QString css(const QColor& colour) {
  if (colour.alpha() == 255) return colour.name();
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

}  // namespace kelvra::ui::style
