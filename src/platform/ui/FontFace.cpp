/*
 * Loads the three pinned faces with FreeType, each on first use and at most once, and serves their
 * metrics, per-character advances and rendered glyph coverage. A face file is taken from its
 * Debian path, or else from fontconfig when the match carries the expected family. Each face owns
 * its own FreeType library. Its caches and glyph loading are serialised by its mutex, because
 * loading a glyph overwrites the face's single glyph slot.
 */
#include "platform/ui/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <array>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "platform/core/Log.h"

namespace ui::detail {

namespace {

struct FaceFile {
  const char* path;      // where the Debian package puts it
  const char* pattern;   // what to ask fontconfig for when it is elsewhere
  const char* family;    // the family the file must carry
};

// Indexed by the numeric value of FaceKind, so this order has to follow that enum's order.
constexpr std::array<FaceFile, 3> kFiles = {{
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans:style=Book", "DejaVu Sans"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans:style=Bold", "DejaVu Sans"},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei", "WenQuanYi Micro Hei"},
}};

bool fileExists(const std::string& path) {
  struct stat st;
  // Only regular files count; a directory or a broken link at the path falls through to
  // fontconfig.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string locate(const FaceFile& f) {
  if (fileExists(f.path)) return f.path;
  std::string found;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(f.pattern));
    if (pattern) {
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result;
      FcPattern* match = FcFontMatch(nullptr, pattern, &result);
      if (match) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        // fontconfig returns its closest font even when the requested one is absent, so a match
        // whose family differs is rejected and a substitute face never alters text sizes.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(family), f.family) == 0)
          found = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
  }
  // Empty when neither the fixed path nor fontconfig produced the face.
  return found;
}

struct Faces {
  std::once_flag once[3];
  std::unique_ptr<FontFace> faces[3];
};

Faces& faces() {
  static Faces* f = new Faces;  // never destroyed: fonts serve until the process ends
  return *f;
}

}  // namespace

FontFace::FontFace(FaceKind kind, std::string path, void* library, void* face)
    : kind_(kind), path_(std::move(path)), library_(library), face_(face) {
  FT_Face f = static_cast<FT_Face>(face_);
  family_ = f->family_name ? f->family_name : "";
  // A zero units-per-em falls back to 1000, so the divisions below never divide by zero.
  unitsPerEm_ = f->units_per_EM ? f->units_per_EM : 1000;
  ascender_ = f->ascender / unitsPerEm_;
  descender_ = f->descender / unitsPerEm_;
  // The gap is the face's line height minus its ascender-to-descender span, clamped at zero:
  // height 1200, ascender 900 and descender -250 give 50 units.
  lineGap_ = std::max(0.0, (f->height - (f->ascender - f->descender)) / unitsPerEm_);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  // OS/2 cap and x heights exist only from table version 2 on; otherwise the top of the "H" or "x"
  // outline is measured instead.
  if (os2 && os2->version >= 2 && os2->sCapHeight > 0) capHeight_ = os2->sCapHeight / unitsPerEm_;
  else capHeight_ = measureHeight(U'H');
  if (os2 && os2->version >= 2 && os2->sxHeight > 0) xHeight_ = os2->sxHeight / unitsPerEm_;
  else xHeight_ = measureHeight(U'x');
}

FontFace::~FontFace() {
  FT_Done_Face(static_cast<FT_Face>(face_));
  // The face is released before the library that created it.
  FT_Done_FreeType(static_cast<FT_Library>(library_));
}

double FontFace::measureHeight(char32_t cp) {
  FT_Face f = static_cast<FT_Face>(face_);
  // Loaded unscaled and unhinted, so the box is in font units; a glyph that fails to load gives 0.
  if (FT_Load_Char(f, cp, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  FT_BBox box;
  FT_Outline_Get_CBox(&f->glyph->outline, &box);
  return box.yMax / unitsPerEm_;
}

std::unique_ptr<FontFace> FontFace::open(FaceKind kind) {
  const FaceFile& file = kFiles[static_cast<int>(kind)];
  std::string path = locate(file);
  if (path.empty()) {
    ns::Log("Font file for %@ not found (expected %@)", std::string(file.family), std::string(file.path));
    return nullptr;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    ns::Log("Font file %@ could not be opened", path);
    // No FontFace owns the library on this path, so it is released here.
    FT_Done_FreeType(library);
    return nullptr;
  }
  return std::unique_ptr<FontFace>(new FontFace(kind, path, library, face));
}

FontFace* FontFace::get(FaceKind kind) {
  Faces& f = faces();
  int i = static_cast<int>(kind);
  // call_once opens each kind at most once, even with racing callers; a failed open stays null and
  // is never retried.
  std::call_once(f.once[i], [&] { f.faces[i] = open(kind); });
  return f.faces[i].get();
}

FontFace* FontFace::forCharacter(char32_t cp, bool bold) {
  FontFace* latin = get(bold ? FaceKind::LatinBold : FaceKind::Latin);
  if (latin && latin->hasGlyph(cp)) return latin;
  FontFace* cjk = get(FaceKind::CJK);
  if (cjk && cjk->hasGlyph(cp)) return cjk;
  // When neither face has the glyph, the Latin face is returned, or the CJK face if the Latin one
  // is absent; the result is null only when both failed to load.
  return latin ? latin : cjk;
}

bool FontFace::hasGlyph(char32_t cp) {
  std::lock_guard lock(mutex_);
  auto it = present_.find(cp);
  if (it != present_.end()) return it->second;
  bool has = FT_Get_Char_Index(static_cast<FT_Face>(face_), cp) != 0;
  // Both hits and misses are cached, so each code point is looked up in the charmap once.
  present_.emplace(cp, has);
  return has;
}

double FontFace::advance(char32_t cp, bool syntheticBold) {
  double adv;
  {
    std::lock_guard lock(mutex_);
    auto it = advances_.find(cp);
    if (it != advances_.end()) {
      adv = it->second;
    } else {
      FT_Face f = static_cast<FT_Face>(face_);
      adv = 0;
      if (FT_Load_Char(f, cp, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
        adv = f->glyph->metrics.horiAdvance / unitsPerEm_;
      // A glyph that fails to load caches an advance of 0, which also skips the bold widening
      // below.
      advances_.emplace(cp, adv);
    }
  }
  // FreeType's emboldening widens a glyph by a 24th of the em.
  return syntheticBold && adv > 0 ? adv + 1.0 / 24.0 : adv;
}

GlyphBitmap FontFace::render(char32_t cp, double pixelsPerEm, bool syntheticBold) {
  GlyphBitmap out;
  std::lock_guard lock(mutex_);
  FT_Face f = static_cast<FT_Face>(face_);
  // Size is in 26.6 fixed point at 72 dpi, so one point equals one pixel; 16 pixels per em is
  // passed as 1024.
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64)), 72, 72) != 0) return out;
  if (FT_Load_Char(f, cp, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  FT_GlyphSlot slot = f->glyph;
  // Emboldening acts on the outline, before it is rasterised.
  if (syntheticBold) FT_GlyphSlot_Embolden(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.alpha.resize(static_cast<std::size_t>(out.width) * out.height);
  // Rows are copied one at a time because FreeType's pitch can differ from the width; the output
  // packs each row into exactly width bytes.
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.alpha.data() + static_cast<std::size_t>(y) * out.width, bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                static_cast<std::size_t>(out.width));
  return out;
}

}  // namespace ui::detail
