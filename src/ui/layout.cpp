/*
 * Keeps the window's places and fonts in two constant tables and converts their layout pixels to
 * screen pixels. ForDensity sizes the window font for the screen and measures the line height it
 * really gets; the call operator multiplies by that height over 16, and Place and Font pass their
 * numbers through it. Font families are looked up among the installed ones at each call, so
 * ForDensity and Font need an existing QGuiApplication.
 */
#include "ui/layout.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kestrawin {

namespace {

constexpr std::array kPlaces = {
    ControlPlace{"Label2", 27, 27, 0, 0},
    ControlPlace{"Label3", 18, 92, 0, 0},
    ControlPlace{"Label1", 352, 32, 0, 0},
    ControlPlace{"Label4", 352, 72, 0, 0},
    ControlPlace{"Label5", 352, 104, 0, 0},
    ControlPlace{"Label6", 24, 320, 0, 0},
    ControlPlace{"DirLbl", 24, 344, 0, 0},
    ControlPlace{"DriveComboBox1", 27, 51, 280, 23},
    ControlPlace{"Memo1", 24, 400, 1041, 284},
    ControlPlace{"DirectoryListBox1", 23, 114, 290, 191},
    ControlPlace{"FindStrEdt", 424, 28, 121, 27},
    ControlPlace{"ReplaceStrEdt", 456, 68, 121, 27},
    ControlPlace{"RecurseBox", 352, 144, 241, 17},
    ControlPlace{"MatchCaseBox", 352, 176, 145, 17},
    ControlPlace{"ActionRGrp", 632, 8, 401, 97},
    ControlPlace{"MaskEdt", 432, 104, 121, 27},
    ControlPlace{"GoBtn", 584, 352, 75, 25},
    ControlPlace{"Memo2", 352, 264, 713, 81},
    ControlPlace{"BackupBox", 352, 208, 257, 49},
    ControlPlace{"LineRGrp", 632, 120, 401, 81},
    // Shown only while a run is under way, beside Go!.
    ControlPlace{"StopBtn", 672, 352, 75, 25},
    ControlPlace{"StatusLbl", 760, 356, 0, 0},
};

// Alpha is 0 here, so this marker differs from opaque black, which would be 0xFF000000.
constexpr QRgb kWindowText = 0;
constexpr QRgb kMaroon = 0xFF800000;
constexpr QRgb kBlue = 0xFF0000FF;

constexpr std::array kFonts = {
    FontSpec{"Panel1", FontFace::kArial, 17, kBold | kItalic, kWindowText},
    FontSpec{"DirLbl", FontFace::kArial, 17, kBold | kItalic, kMaroon},
    FontSpec{"DriveComboBox1", FontFace::kArial, 15, kRegular, kWindowText},
    FontSpec{"Memo1", FontFace::kMsSansSerif, 13, kRegular, kWindowText},
    FontSpec{"Memo2", FontFace::kArial, 20, kBold, kWindowText},
    FontSpec{"GoBtn", FontFace::kArial, 20, kBold | kItalic, kWindowText},
    FontSpec{"StaticText1", FontFace::kArial, 17, kBold | kUnderline, kBlue},
};

// A name without a row is a fault of the program: it stops, naming it.
template <typename Table>
const auto& Find(const Table& table, std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return row;
  }
  // qFatal does not return, so no value is needed after it. The length is passed because a
  // string_view need not end in a null character.
  qFatal("The layout has no row for the control \"%.*s\"", static_cast<int>(name.size()),
         name.data());
}

QString FirstInstalled(std::initializer_list<const char*> families) {
  const QStringList installed = QFontDatabase::families();
  for (const char* family : families) {
    if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
      return QString::fromLatin1(family);
    }
  }
  return {};
}

// Where neither face nor its twin is installed, the system's sans-serif face stands in, never
// whatever the system would make of an unknown name.
QFont SansSerif(const QString& family) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

std::span<const ControlPlace> ControlPlaces() {
  return kPlaces;
}
const ControlPlace& PlaceOf(std::string_view name) {
  return Find(kPlaces, name);
}
std::span<const FontSpec> FontSpecs() {
  return kFonts;
}

QString FamilyOf(FontFace face) {
  QString arial = FirstInstalled({"Arial", "Liberation Sans"});
  // The name stands even where it is not installed, so the result is never empty; the style hint
  // set by SansSerif then guides the choice.
  if (arial.isEmpty()) arial = QStringLiteral("Arial");
  if (face == FontFace::kArial) return arial;
  const QString ms = FirstInstalled({"MS Sans Serif", "Microsoft Sans Serif"});
  return ms.isEmpty() ? arial : ms;
}

LayoutScale LayoutScale::ForDensity(double dots_per_inch) {
  LayoutScale scale;
  scale.window_font_ = SansSerif(FamilyOf(FontFace::kArial));
  // At 96 dots per inch, 14 * 96 / 120 = 11.2 gives 11 pixels. The floor of 1 is there because Qt
  // refuses a pixel size of 0.
  const int height = std::max(
      1, static_cast<int>(std::lround(kWindowFontHeight * dots_per_inch / kLayoutDensity)));
  scale.window_font_.setPixelSize(height);
  scale.line_height_ = QFontMetrics(scale.window_font_).height();
  return scale;
}

int LayoutScale::operator()(int layout_pixels) const {
  const long product = static_cast<long>(layout_pixels) * line_height_;
  const long half = kWindowFontLineHeight / 2;
  // Integer division truncates towards zero, so a negative value is rounded by its magnitude. With
  // a line height of 20, 2 gives (40 + 8) / 16 = 3 and -2 gives -3.
  return static_cast<int>(product >= 0 ? (product + half) / kWindowFontLineHeight
                                       : -((-product + half) / kWindowFontLineHeight));
}

QRect LayoutScale::Place(const ControlPlace& place) const {
  // Position and size are rounded separately, so a right edge can differ by a pixel from its own
  // scaled value: at line height 17, left 27 and width 280 give 29 + 298 = 327, while 307 gives
  // 326.
  return QRect((*this)(place.left), (*this)(place.top), (*this)(place.width),
               (*this)(place.height));
}

// A QFont carries no colour, so the spec's colour has to be applied by the caller.
QFont LayoutScale::Font(const FontSpec& font_spec) const {
  QFont font = SansSerif(FamilyOf(font_spec.face));
  font.setPixelSize(std::max(1, (*this)(font_spec.height)));
  font.setBold((font_spec.style & kBold) != 0);
  font.setItalic((font_spec.style & kItalic) != 0);
  font.setUnderline((font_spec.style & kUnderline) != 0);
  return font;
}

}  // namespace kestrawin
