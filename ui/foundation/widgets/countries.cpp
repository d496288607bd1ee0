/*
 * Resolves country codes against two constant tables, one of bilingual names and one of codes with
 * a flag image, and turns them into display names, asset paths or pixmaps. The tables are
 * independent: "ad" has a name but no image, "ph" an image but no name. Matching is exact on the
 * UTF-8 bytes, so an upper-case code finds nothing. A non-empty code without an image gets a
 * painted badge, which is kept in QPixmapCache.
 */
#include "ui/foundation/widgets/countries.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/qt_sizes.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <array>

namespace kelvra::ui {
namespace {

// The size is written out, so a new row needs a new count: too many rows fail to compile, while
// too few leave blank rows whose empty code an empty lookup would match.
constexpr std::array<CountryName, 49> kCountryNames{{
    {"ad", "安道尔共和国", "Andorra"},
    {"ae", "阿联酋", "United Arab Emirates"},
    {"ar", "阿根廷", "Argentina"},
    {"at", "奥地利", "Austria"},
    {"au", "澳大利亚", "Australia"},
    {"az", "阿塞拜疆", "Azerbaijan"},
    {"be", "比利时", "Belgium"},
    {"br", "巴西", "Brazil"},
    {"ca", "加拿大", "Canada"},
    {"cf", "中非共和国", "Central African Republic"},
    {"cg", "刚果", "Congo"},
    {"ch", "瑞士", "Switzerland"},
    {"cn", "中国", "China"},
    {"co", "哥伦比亚", "Colombia"},
    {"cs", "捷克", "Czech"},
    {"cu", "古巴", "Cuba"},
    {"cz", "捷克", "Czech Republic"},
    {"de", "德国", "Germany"},
    {"dk", "丹麦", "Denmark"},
    {"eg", "埃及", "Egypt"},
    {"es", "西班牙", "Spain"},
    {"fi", "芬兰", "Finland"},
    {"fr", "法国", "France"},
    {"uk", "英国", "United Kiongdom"},
    {"gr", "希腊", "Greece"},
    {"hk", "香港", "Hongkong"},
    {"hu", "匈牙利", "Hungary"},
    {"id", "印度尼西亚", "Indonesia"},
    {"ie", "爱尔兰", "Ireland"},
    {"in", "印度", "India"},
    {"it", "意大利", "Italy"},
    {"jp", "日本", "Japan"},
    {"kr", "韩国", "South Korea"},
    {"mo", "澳门", "Macao"},
    {"mx", "墨西哥", "Mexico"},
    {"my", "马来西亚", "Malaysia"},
    {"nl", "荷兰", "Netherlands"},
    {"pl", "波兰", "Poland"},
    {"pt", "葡萄牙", "Portugal"},
    {"ru", "俄罗斯", "Russia"},
    {"sa", "沙特阿拉伯", "Saudi Arabia"},
    {"se", "瑞典", "Sweden"},
    {"sg", "新加坡", "Singapore"},
    {"th", "泰国", "Thailand"},
    {"tr", "土耳其", "Turkey"},
    {"tw", "台湾省", "Taiwan"},
    {"us", "美国", " America"},
    {"vn", "越南", "Vietnam"},
    {"za", "南非", "South Africa"},
}};

// countryFlagAsset() pastes the code into the path, so an entry must equal the base name of its
// svg.
constexpr std::array<std::string_view, 30> kFlagCodes{"au", "es", "id", "kr", "ph", "sh", "th", "ukr", "br", "fr",
                                                      "in", "ml", "po", "sg", "tu", "us", "ca", "ge",  "it", "ne",
                                                      "ro", "sw", "tw", "vn", "hk", "jp", "nz", "ru",  "sz", "uk"};

bool hasFlag(const QString& code) {
  // The bytes stay in a named local so that they outlive the view being searched for.
  const QByteArray bytes = code.toUtf8();
  return std::ranges::find(kFlagCodes, toStringView(bytes)) != kFlagCodes.end();
}

QPixmap drawnBadge(const QString& code, QSize size) {
  QPixmap badge(size);
  // A new pixmap holds undefined pixels; without this fill they would show outside the rounded
  // corners.
  badge.fill(Qt::transparent);
  QPainter painter(&badge);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // The half-pixel inset keeps the smoothed edge inside the pixmap: at 30x20 the outline runs from
  // 0.5 to 29.5 across and from 0.5 to 19.5 down.
  outline.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), 3, 3);
  painter.fillPath(outline, colors::placeholderFlag);
  QFont font = painter.font();
  font.setBold(true);  // Latin letters only: the face has a real bold
  // Letters take half the height but never less than 6 pixels: height 20 gives 10, height 10 would
  // give 5 and is raised to 6.
  font.setPixelSize(std::max(6, size.height() / 2));
  painter.setFont(font);
  painter.setPen(colors::onBrand);

  painter.drawText(badge.rect(), Qt::AlignCenter, code.toUpper());
  return badge;
}

// Rows of one country share one badge.
QPixmap codeBadge(const QString& code, QSize size) {
  // The cache is shared by the whole application, hence the prefix; the size is in the key because
  // each size is drawn separately.
  const QString key = QStringLiteral("kelvra-badge:%1:%2x%3").arg(code).arg(size.width()).arg(size.height());
  QPixmap badge;
  if (QPixmapCache::find(key, &badge)) return badge;
  badge = drawnBadge(code, size);
  QPixmapCache::insert(key, badge);
  return badge;
}

}  // namespace

std::span<const CountryName> countryNames() { return kCountryNames; }
std::span<const std::string_view> flagCodes() { return kFlagCodes; }

QString countryDisplayName(const QString& code) {
  const QByteArray bytes = code.toUtf8();
  const std::string_view wanted = toStringView(bytes);
  const auto found = std::ranges::find(kCountryNames, wanted, &CountryName::code);
  if (found == kCountryNames.end()) return foundation_texts::unknownCountry.text();
  const std::string_view name = appLanguage() == Language::Chinese ? found->zh : found->en;
  // The length is passed because a string_view promises no terminating zero; it counts bytes, so
  // "中国" is 6.
  return QString::fromUtf8(name.data(), toQSize(name.size()));
}

QString countryFlagAsset(const QString& code) {
  if (hasFlag(code)) return QStringLiteral("assets/images/country/%1.svg").arg(code);
  return QStringLiteral("assets/images/country/default.svg");
}

QPixmap countryFlag(const QString& code, QSize size) {
  // The empty code is let through here because it has no letters to draw.
  if (!code.isEmpty() && !hasFlag(code)) return codeBadge(code, size);
  return assetPixmap(countryFlagAsset(code), size);
}

}  // namespace kelvra::ui
