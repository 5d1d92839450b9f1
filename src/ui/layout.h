// Where the main window's controls stand and in which fonts, all in pixels at the layout density
// of 120 pixels per inch, and the scale that carries those numbers to the screen at hand. Every
// absolute position of the window lives in the one table of this unit; where a text does not fit
// its scaled box, the one rule of text_fit.h grows the box or makes the font smaller.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <span>
#include <string_view>

namespace kestrawin {

inline constexpr double kLayoutDensity = 120.0;

// The window itself. The outer size is never scaled; the client size is what that outer size
// leaves inside a frame of the usual width, used until the real frame is known.
inline constexpr int kOuterWidth = 1102;
inline constexpr int kOuterHeight = 760;
inline constexpr int kClientWidth = 1084;
inline constexpr int kClientHeight = 715;
inline constexpr int kFooterHeight = 23;
// The report's right and bottom edges keep these distances to the panel's edges.
inline constexpr int kReportRightGap = 19;
inline constexpr int kReportBottomGap = 8;
inline constexpr int kFolderEntryHeight = 19;
// The least space between two controls, and between a control and the panel's frame, that the
// window keeps where a text is fitted to its box.
inline constexpr int kLeastGap = 2;
// The window's own font: its character height, and the line height that it has at 120 pixels
// per inch; the ratio of the line height on the screen to this one scales everything else.
inline constexpr int kWindowFontHeight = 14;
inline constexpr int kWindowFontLineHeight = 16;

// One control placed inside the panel: its left and top edges and its size. Labels take the size
// of their text and stand here with width and height 0.
struct ControlPlace {
  std::string_view name;
  int left;
  int top;
  int width;
  int height;
};

std::span<const ControlPlace> ControlPlaces();
// The place of a control of the table; a name not in it is a fault of the program, which stops
// with that name.
const ControlPlace& PlaceOf(std::string_view name);

enum class FontFace { kArial, kMsSansSerif };

enum FontStyle : unsigned {
  kRegular = 0,
  kBold = 1,
  kItalic = 2,
  kUnderline = 4,
};

// A control's font. `colour` 0 means the window text colour. The row named "Panel1" is the font
// of every control in the panel that has no row of its own.
struct FontSpec {
  std::string_view name;
  FontFace face;
  int height;  // character height in pixels at 120 pixels per inch
  unsigned style;
  QRgb colour;
};

std::span<const FontSpec> FontSpecs();

// The installed family for a face: Arial where it exists, else its metric twin Liberation Sans;
// for MS Sans Serif that face or Microsoft Sans Serif where one exists, else the Arial family.
QString FamilyOf(FontFace face);

// Carries layout pixels to screen pixels: the window font's height is first scaled by the
// screen's density over 120; every position, size and font height is then multiplied by that
// font's line height over 16 (rounded half away from zero).
class LayoutScale {
 public:
  static LayoutScale ForDensity(double dots_per_inch);
  // A scale of exactly 1, for use before the density is known.
  LayoutScale() = default;

  int operator()(int layout_pixels) const;
  QRect Place(const ControlPlace& place) const;
  QFont Font(const FontSpec& font_spec) const;
  // The window font at this density, from which the scale was taken.
  QFont WindowFont() const { return window_font_; }
  int line_height() const { return line_height_; }

 private:
  QFont window_font_;
  int line_height_ = kWindowFontLineHeight;
};

}  // namespace kestrawin
