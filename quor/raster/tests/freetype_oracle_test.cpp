// The rasterizer against FreeType's monochrome rasterizer run at 16 times the size and averaged
// over 16 × 16 blocks: area coverage from a rasterizer nobody here wrote. FreeType loads the
// glyphs from the font file itself, unscaled, and the test scales them; our side takes the
// parser's outlines. FreeType's antialiased output is no oracle: it sums coverage where Inter's
// contours overlap.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inter_font.h"
#include "quor/raster/raster.h"

namespace raster {
namespace {

const std::string kInter = std::string(RASTER_FONT_DIR) + "/InterVariable.ttf";
const std::string kInterBold = std::string(RASTER_FONT_DIR) + "/Inter-Bold.otf";  // CFF outlines
const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&@%?!";

// Inter regular's sample-letter boxes as fontTools reads them: bottom of p, bottom of o, the
// baseline, top of x, top of o, top of H, top of O, top of l.
const Hint_Metrics kInterHints{-418, -24, 0, 1118, 1132, 1490, 1510, 1490, true};

// The autohint map again, written from its description rather than taken from the library.
struct Test_Map {
    double orig[8], fitted[8];
    Test_Map(const Hint_Metrics& m, double size, double upem) {
        const double v[8] = {m.descender,      m.round_bottom, m.baseline,         m.x_height,
                             m.round_x_height, m.cap_height,   m.round_cap_height, m.ascender};
        auto rnd = [](double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); };
        for (int i = 0; i < 8; ++i) orig[i] = v[i] * size / upem, fitted[i] = rnd(orig[i]);
        auto over = [&](int line, int round_line, int sign) {
            double d = sign * (orig[round_line] - orig[line]);
            fitted[round_line] = d >= 0.5 ? fitted[line] + sign * rnd(d) : fitted[line];
        };
        over(2, 1, -1);
        over(3, 4, 1);
        over(5, 6, 1);
    }
    double operator()(double y) const {
        for (int i = 0; i < 8; ++i) {
            if (y > orig[i]) continue;
            if (i == 0) return y - orig[0] + fitted[0];
            if (orig[i] == orig[i - 1]) return fitted[i - 1];
            return fitted[i - 1] + (fitted[i] - fitted[i - 1]) * (y - orig[i - 1]) / (orig[i] - orig[i - 1]);
        }
        return y - orig[7] + fitted[7];
    }
};

class Oracle {
  public:
    explicit Oracle(const std::string& path) {
        ok_ = FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path.c_str(), 0, &face_) == 0;
    }
    ~Oracle() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    bool ok() const { return ok_; }
    uint16_t glyph_of(char c) const { return static_cast<uint16_t>(FT_Get_Char_Index(face_, c)); }
    int units_per_em() const { return face_->units_per_EM; }

    // Coverage over a window of w × h output pixels whose top-left pixel is (wx, wy), y down from
    // the glyph origin; the outline is scaled by s, mapped vertically when a map is given, and
    // shifted right by phase / 4 px.
    std::vector<int> coverage(uint16_t glyph, double s, int phase, const Test_Map* map, int wx, int wy, int w, int h) {
        std::vector<int> out(static_cast<size_t>(w * h), 0);
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            ADD_FAILURE() << "FreeType cannot load glyph " << glyph;
            return out;
        }
        FT_Outline& src = face_->glyph->outline;
        FT_Outline o;
        FT_Outline_New(lib_, src.n_points, src.n_contours, &o);
        FT_Outline_Copy(&src, &o);
        const int k = 16;
        for (int i = 0; i < o.n_points; ++i) {
            double x = src.points[i].x * s + phase * 0.25 - wx;
            double yu = src.points[i].y * s;
            double y_down = -(map ? (*map)(yu) : yu) - wy;
            o.points[i].x = std::lround(x * k * 64);
            o.points[i].y = std::lround((h - y_down) * k * 64);
        }
        // Non-zero fill, pixel centres only; the copy still owns its arrays.
        o.flags = (o.flags & ~FT_OUTLINE_EVEN_ODD_FILL) | FT_OUTLINE_IGNORE_DROPOUTS;
        FT_Bitmap bm{};
        bm.rows = static_cast<unsigned>(h * k);
        bm.width = static_cast<unsigned>(w * k);
        bm.pitch = (w * k + 7) / 8;
        bm.pixel_mode = FT_PIXEL_MODE_MONO;
        bm.num_grays = 2;
        std::vector<unsigned char> buf(static_cast<size_t>(bm.pitch) * bm.rows, 0);
        bm.buffer = buf.data();
        EXPECT_EQ(FT_Outline_Get_Bitmap(lib_, &o, &bm), 0);
        FT_Outline_Done(lib_, &o);
        for (int py = 0; py < h; ++py) {
            for (int px = 0; px < w; ++px) {
                int count = 0;
                for (int r = 0; r < k; ++r) {
                    const unsigned char* row = buf.data() + static_cast<size_t>((py * k + r) * bm.pitch) + px * 2;
                    count +=
                        std::popcount(static_cast<unsigned>(row[0])) + std::popcount(static_cast<unsigned>(row[1]));
                }
                out[static_cast<size_t>(py * w + px)] = static_cast<int>(std::lround(count * 255.0 / 256));
            }
        }
        return out;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

struct Worst {
    int pixel = 0;
    double mean = 0;
    std::string where_pixel, where_mean;
    int bitmaps = 0;
};

// Compares every letter at every size and phase; returns the largest differences seen. The CFF
// face's cubics reach the rasterizer as curves; both faces use the regular one's hint metrics,
// on both sides alike.
template <class Font>
Worst compare_all(bool hinted, const std::string& path) {
    Worst worst;
    Font font(path);
    Oracle oracle(path);
    if (!font.ok || !oracle.ok()) {
        ADD_FAILURE() << "cannot open " << path;
        return worst;
    }
    const uint16_t upem = font.head.units_per_em;
    std::vector<Edge> edges;
    parse::Outline outline;
    std::pmr::monotonic_buffer_resource temp;
    for (const char* c = kChars; *c; ++c) {
        uint16_t glyph = oracle.glyph_of(*c);
        if (!font.outline(glyph, outline)) {
            ADD_FAILURE() << "no outline for " << *c;
            continue;
        }
        for (int size = 12; size <= 32; ++size) {
            Hint_Map map = hint_map_make(kInterHints, static_cast<float>(size), upem);
            Test_Map test_map(kInterHints, size, upem);
            for (int phase = 0; phase < 4; ++phase) {
                Rasterized r =
                    rasterize(outline, upem, edges, static_cast<uint8_t>(phase), std::pmr::new_delete_resource(), &temp,
                              static_cast<float>(size), hinted ? &map : nullptr);
                temp.release();
                const std::string where =
                    std::string(1, *c) + " at " + std::to_string(size) + " px, phase " + std::to_string(phase);
                if (r.error != quor::Error::None || r.bitmap.width == 0) {
                    ADD_FAILURE() << where << ": nothing drawn";
                    continue;
                }
                const int m = 2;  // FreeType's ink is compared a little beyond our box too
                const int w = r.bitmap.width + 2 * m, h = r.bitmap.height + 2 * m;
                std::vector<int> want =
                    oracle.coverage(glyph, static_cast<double>(size) / upem, phase, hinted ? &test_map : nullptr,
                                    r.origin_x - m, r.origin_y - m, w, h);
                int max_diff = 0, inked = 0;
                double sum = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        int bx = x - m, by = y - m;
                        int ours = bx >= 0 && by >= 0 && bx < r.bitmap.width && by < r.bitmap.height
                                       ? r.bitmap.pixels[static_cast<size_t>(by * r.bitmap.width + bx)]
                                       : 0;
                        int theirs = want[static_cast<size_t>(y * w + x)];
                        if (ours == 0 && theirs == 0) continue;
                        int d = std::abs(ours - theirs);
                        max_diff = std::max(max_diff, d);
                        sum += d;
                        ++inked;
                    }
                }
                double mean = inked ? sum / inked : 0;
                if (max_diff > worst.pixel) worst.pixel = max_diff, worst.where_pixel = where;
                if (mean > worst.mean) worst.mean = mean, worst.where_mean = where;
                ++worst.bitmaps;
                bitmap_destroy(r.bitmap, std::pmr::new_delete_resource());
            }
        }
    }
    parse::outline_destroy(outline);
    std::printf("%s, %s: %d bitmaps, worst pixel %d (%s), worst mean over inked pixels %.1f (%s)\n",
                path.substr(path.rfind('/') + 1).c_str(), hinted ? "hinted" : "unhinted", worst.bitmaps, worst.pixel,
                worst.where_pixel.c_str(), worst.mean, worst.where_mean.c_str());
    return worst;
}

// Both faces: the variable font's TrueType quadratics and Inter Bold's CFF cubics.
void expect_both_faces_within(bool hinted, int pixel, double mean) {
    for (bool cff : {false, true}) {
        Worst w = cff ? compare_all<raster_test::Cff_Font>(hinted, kInterBold)
                      : compare_all<raster_test::Ttf_Font>(hinted, kInter);
        EXPECT_EQ(w.bitmaps, 67 * 21 * 4);
        EXPECT_LE(w.pixel, pixel) << w.where_pixel;
        EXPECT_LE(w.mean, mean) << w.where_mean;
    }
}

TEST(FreeTypeOracle, UnhintedCoverageMatchesAreaCoverage) {
    expect_both_faces_within(false, 96, 26);
}

TEST(FreeTypeOracle, HintedCoverageMatchesTheMappedOutline) {
    expect_both_faces_within(true, 104, 26);
}

// Inter's sample-letter boxes from the parser, measured as the font object measures them, agree
// with fontTools.
TEST(FreeTypeOracle, InterHintMetricsAreTheSampleLetterBoxes) {
    raster_test::Ttf_Font font(kInter);
    Oracle oracle(kInter);
    ASSERT_TRUE(font.ok && oracle.ok());
    parse::Outline o;
    auto top = [&](char c) { return font.outline(oracle.glyph_of(c), o) ? o.y_max : -9999; };
    auto bottom = [&](char c) { return font.outline(oracle.glyph_of(c), o) ? o.y_min : -9999; };
    EXPECT_EQ(bottom('p'), kInterHints.descender);
    EXPECT_EQ(bottom('o'), kInterHints.round_bottom);
    EXPECT_EQ(top('x'), kInterHints.x_height);
    EXPECT_EQ(top('o'), kInterHints.round_x_height);
    EXPECT_EQ(top('H'), kInterHints.cap_height);
    EXPECT_EQ(top('O'), kInterHints.round_cap_height);
    EXPECT_EQ(top('l'), kInterHints.ascender);
    parse::outline_destroy(o);
}

// With the map, flat tops and bottoms land on whole pixels: H and I start on the row of the
// rounded cap height and end on the baseline, at every size and phase.
TEST(FreeTypeOracle, HintedStemsStartAndEndOnWholePixels) {
    raster_test::Ttf_Font font(kInter);
    Oracle oracle(kInter);
    ASSERT_TRUE(font.ok && oracle.ok());
    const uint16_t upem = font.head.units_per_em;
    std::vector<Edge> edges;
    parse::Outline o;
    for (char c : {'H', 'I'}) {
        ASSERT_TRUE(font.outline(oracle.glyph_of(c), o));
        for (int size = 12; size <= 32; ++size) {
            Hint_Map map = hint_map_make(kInterHints, static_cast<float>(size), upem);
            const int cap_row = -static_cast<int>(std::lround(kInterHints.cap_height * size / upem));
            for (int phase = 0; phase < 4; ++phase) {
                Rasterized r = rasterize(o, upem, edges, static_cast<uint8_t>(phase), std::pmr::new_delete_resource(),
                                         nullptr, static_cast<float>(size), &map);
                ASSERT_EQ(r.error, quor::Error::None);
                std::vector<int> row_max(static_cast<size_t>(r.bitmap.height), 0);
                int first = -1, last = -1;
                for (int y = 0; y < r.bitmap.height; ++y) {
                    for (int x = 0; x < r.bitmap.width; ++x)
                        row_max[y] =
                            std::max<int>(row_max[y], r.bitmap.pixels[static_cast<size_t>(y * r.bitmap.width + x)]);
                    if (row_max[y] == 0) continue;
                    if (first < 0) first = y;
                    last = y;
                }
                SCOPED_TRACE(std::string(1, c) + " at " + std::to_string(size) + " px, phase " + std::to_string(phase));
                ASSERT_GE(last - first, 2);
                EXPECT_EQ(r.origin_y + first, cap_row);
                EXPECT_EQ(r.origin_y + last + 1, 0);
                // Sharp ends: the stems' first and last rows are as dark as the rows beside them.
                EXPECT_EQ(row_max[first], row_max[first + 1]);
                EXPECT_EQ(row_max[last], row_max[last - 1]);
                bitmap_destroy(r.bitmap, std::pmr::new_delete_resource());
            }
        }
    }
    parse::outline_destroy(o);
}

}  // namespace
}  // namespace raster
