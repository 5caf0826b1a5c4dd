// The pinned font files behind ui::Font: one FreeType face per file, opened once, shared by every
// thread under a lock. Widths come from unhinted advances in font units, so they scale exactly
// with the point size and never depend on the rendering resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui::detail {

enum class FaceKind { Latin, LatinBold, CJK };

// Coverage of one rendered glyph: 8-bit alpha rows, placed relative to the pen on the baseline.
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;  // pixels right of the pen, and above the baseline
  std::vector<std::uint8_t> alpha;
};

class FontFace {
 public:
  // The face of a kind, or nullptr when its file is missing (logged once).
  static FontFace* get(FaceKind kind);
  // Which face draws `cp` for regular or bold text: the Latin face when it has the glyph,
  // else the CJK face, else the Latin face (which shows its missing-glyph box).
  static FontFace* forCharacter(char32_t cp, bool bold);

  FaceKind kind() const { return kind_; }
  const std::string& familyName() const { return family_; }
  const std::string& path() const { return path_; }
  bool hasGlyph(char32_t cp);
  // Advance in em units (1.0 = the point size), with synthetic bold added when asked.
  double advance(char32_t cp, bool syntheticBold);
  // Em-relative vertical metrics.
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }  // negative
  double lineGap() const { return lineGap_; }
  double capHeight() const { return capHeight_; }
  double xHeight() const { return xHeight_; }
  // Renders `cp` at `pixelsPerEm`, emboldened when asked.
  GlyphBitmap render(char32_t cp, double pixelsPerEm, bool syntheticBold);

  ~FontFace();

 private:
  FontFace(FaceKind kind, std::string path, void* library, void* face);
  static std::unique_ptr<FontFace> open(FaceKind kind);
  double measureHeight(char32_t cp);
  FaceKind kind_;
  std::string path_;
  std::string family_;
  void* library_;
  void* face_;
  double unitsPerEm_ = 1000;
  double ascender_ = 0, descender_ = 0, lineGap_ = 0, capHeight_ = 0, xHeight_ = 0;
  std::mutex mutex_;
  std::unordered_map<char32_t, double> advances_;
  std::unordered_map<char32_t, bool> present_;
};

}  // namespace ui::detail
