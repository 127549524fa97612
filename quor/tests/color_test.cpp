// Colour glyphs: the compositors on hand-made layers over the shapes of a small COLR version-1 font
// (tests/fonts/colr1.ttf, made once by tests/tools/make_colr1_font.py), that font's glyphs through
// raster_glyph, and the size checks of raster_glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory_resource>
#include <string>
#include <vector>

#include "quor/glyph.h"
#include "quor/raster/color.h"

namespace {

// Binary mode keeps the font's bytes as they are on disk. A path that cannot be opened gives an
// empty vector and no error, so a missing font shows up later, as a failed font_load check.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Straight colour, not premultiplied: half-transparent black is 0,0,0,128. The channels are int so
// that a failure message prints them as numbers; streamed uint8_t values would come out as
// characters.
struct Px {
    int r, g, b, a;
};

// One pixel of a packed colour glyph, at (x, y) from its top-left corner.
Px pixel(const raster::Atlas& atlas, const raster::Atlas_Slot& slot, int x, int y) {
    // The index is looked up among the colour pages, so the slot must come from a colour glyph.
    // The callers that cannot take this for granted check is_color first.
    const raster::Atlas_Page& page = atlas.pages_color[slot.page_index];
    // uv_rect is in fractions of the page, so multiplying by its size gives back the slot's
    // corner: 10/256 on a 256-pixel page is 10. Rounding matters because a float product can fall
    // just below the whole number, and truncating it would read the neighbouring pixel.
    const size_t ax = static_cast<size_t>(std::lround(slot.uv_rect[0] * page.width)) + static_cast<size_t>(x);
    const size_t ay = static_cast<size_t>(std::lround(slot.uv_rect[1] * page.height)) + static_cast<size_t>(y);
    // Rows follow each other without padding, four bytes a pixel. On a 256-pixel page, (3, 2)
    // starts at byte (2 * 256 + 3) * 4 = 2060.
    const uint8_t* p = &page.pixels[(ay * page.width + ax) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Blending in 8 bits may round either way, so each channel may be off by one: 128 passes where 127
// is wanted, 129 does not. The check is not fatal, so the remaining probes of a row still run and
// report.
void expect_near(Px got, Px want, const char* where) {
    EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1 &&
                std::abs(got.a - want.a) <= 1)
        << where << ": got " << got.r << "," << got.g << "," << got.b << "," << got.a << " want " << want.r << ","
        << want.g << "," << want.b << "," << want.a;
}

// Palette 0 of a hand-made CPAL: red, blue, half black, grey, green, white.
std::vector<uint8_t> cpal_bytes() {
    // The bytes run blue, green, red, alpha, so {0, 0, 255, 255} is red. The order of the entries
    // must match the colour enum below.
    const uint8_t bgra[][4] = {{0, 0, 255, 255},     {255, 0, 0, 255}, {0, 0, 0, 128},
                               {128, 128, 128, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t> t = {0, 0, 0, 6, 0, 1, 0, 6, 0, 0, 0, 14, 0, 0};
    for (const auto& c : bgra) t.insert(t.end(), c, c + 4);
    return t;
}

// Positions in cpal_bytes: Red is 0 and White is 5. Moving a colour in one place without the other
// would change what the tests paint without a compile error.
enum : uint16_t { Red, Blue, Half_Black, Grey, Green, White };
enum : uint16_t { Square = 1, Half = 2 };  // 0,0–8,8 and its right half 4,0–8,8

// The test font's shapes at 16 px (one unit a pixel) under the hand-made palette.
struct Fixture {
    // The buffers are declared before font and cpal, which are parsed from them. Members are
    // destroyed in reverse order, so the bytes outlive both.
    std::vector<uint8_t> bytes = read_file(std::string(QUOR_TEST_FONTS) + "/colr1.ttf");
    std::vector<uint8_t> palette = cpal_bytes();
    quor::Font font;
    parse::Cpal cpal;
    raster::Atlas atlas = raster::atlas_make(256, 256, std::pmr::new_delete_resource());
    // Scratch memory that grows until release() is called; freeing a single block does nothing. A
    // test with many rows therefore releases it between them.
    std::pmr::monotonic_buffer_resource temp;
    std::vector<raster::Edge> edges;

    Fixture() {
        // Fatal assertions cannot be used in a constructor, so a font that fails to load is
        // reported here and the test body still runs.
        EXPECT_EQ(quor::font_load(bytes, nullptr, font), quor::Error::None);
        cpal = parse::new_cpal(palette).value;
    }
    ~Fixture() { raster::atlas_destroy(atlas); }
    // Pointers into this fixture, put together afresh for each call; the result must not outlive
    // the fixture.
    raster::Colr_Source source() const { return {&font._glyf, &font._loca, &cpal, font.units_per_em}; }
    // A letter the font does not map gives glyph 0, so callers check for that before they draw.
    uint16_t glyph(char c) const { return static_cast<uint16_t>(parse::cmap_lookup(font._cmap, c)); }
};

// With the defaults, an opaque source-over layer. The alpha argument scales the palette entry's
// own alpha: Grey at 0.5 covers half.
parse::Colr_Brush_Layer solid(uint16_t glyph, uint16_t index, uint8_t mode = parse::composite_src_over,
                              float alpha = 1) {
    parse::Colr_Brush_Layer l;
    l.glyph = glyph;
    l.brush.kind = parse::Brush_Solid;
    l.brush.palette_index = index;
    l.brush.alpha = alpha;
    l.composite_mode = mode;
    return l;
}

// Fills the front of the brush's geometry; how many numbers are needed depends on the kind. The
// tests give 4 for a linear brush, 6 for a radial and 8 for a sweep. The copy has no bounds check,
// so the list must not be longer than the array.
parse::Colr_Brush_Layer gradient(uint16_t glyph, uint16_t kind, std::initializer_list<float> geometry) {
    parse::Colr_Brush_Layer l;
    l.glyph = glyph;
    l.brush.kind = kind;
    std::copy(geometry.begin(), geometry.end(), l.brush.geometry);
    // Both stops are opaque and lie at the ends of the range, so a pixel's colour tells its t
    // directly: blue is 255 * t and red is the rest.
    l.brush.stops = {{0, Red, 1}, {1, Blue, 1}};
    return l;
}

// y counts down from the top row while font units count up. On the 8-pixel square, row y is
// sampled at font height 7.5 − y, and column x at x + 0.5.
struct Probe {
    int x, y;  // from the canvas's top-left; the square fills it, the half is x 4–7
    Px want;
};

TEST(Color_Brush, CompositeModesAndBrushes) {
    Fixture f;
    const Px green{0, 255, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    // The linear row at x 4 samples 4.5: t = (4.5 − 2) / (6 − 2) = 0.625, so red 96 and blue 159.
    // The radial brush slides a circle of radius 1 along height 4. Rows 0 and 7 lie 3.5 away, out
    // of its reach. Pixel (4, 3) is 0.5 off the line and takes the larger of its two solutions,
    // the circle centred at 5.37, so t = 0.67 and blue is 171.
    const struct {
        const char* name;
        // Drawn in order onto an empty bitmap. Where there are two, the first is the backdrop and
        // the second carries the mode or brush under test.
        std::vector<parse::Colr_Brush_Layer> layers;
        // In the sweep row, (7, 4) lies 3.5 right of the centre and 0.5 below it, an angle of
        // 0.142; over a half turn that is t = 0.045, blue 12. DEST_OVER shows opaque red through
        // black of alpha 128: 255 * 127 / 255 = 127. COLOR keeps the grey's luminosity, 0.502: red
        // is raised to it, then pulled back into range, which leaves 0.289, or 74, in green and
        // blue.
        std::vector<Probe> probes;
    } rows[] = {
        {"palette index 0xFFFF is opaque black", {solid(Square, 0xFFFF)}, {{4, 4, {0, 0, 0, 255}}}},
        {"linear red to blue pads at both ends",
         {gradient(Square, parse::Brush_Linear, {2, 0, 6, 0})},
         {{0, 4, red}, {1, 4, red}, {6, 4, blue}, {7, 4, blue}, {4, 4, {96, 0, 159, 255}}}},
        {"radial without a circle through the pixel leaves it alone",
         {solid(Square, Green), gradient(Square, parse::Brush_Radial, {0, 4, 8, 4, 1, 1})},
         {{4, 0, green}, {4, 7, green}, {4, 3, {84, 0, 171, 255}}}},
        {"sweep from 0 to a half turn",
         {solid(Square, Green), gradient(Square, parse::Brush_Sweep, {4, 4, 0, 0, 0, 0, 0, 3.14159265f})},
         {{7, 4, {243, 0, 12, 255}}, {0, 4, {12, 0, 243, 255}}, {4, 1, red}}},
        {"CLEAR clears exactly the covered pixels",
         {solid(Square, Green), solid(Half, Red, 0)},
         {{1, 4, green}, {6, 4, clear}}},
        {"SRC replaces", {solid(Square, Green), solid(Square, Half_Black, 1)}, {{4, 4, {0, 0, 0, 128}}}},
        {"DEST keeps", {solid(Square, Green), solid(Square, Red, 2)}, {{4, 4, green}}},
        {"DEST_OVER goes under", {solid(Square, Half_Black), solid(Square, Red, 4)}, {{4, 4, {127, 0, 0, 255}}}},
        {"SRC_IN stores its result even at alpha 0",
         {solid(Half, Green), solid(Square, Red, 5)},
         {{6, 4, red}, {1, 4, {255, 0, 0, 0}}}},
        {"DEST_IN", {solid(Square, Green), solid(Half, Half_Black, 6)}, {{6, 4, {0, 255, 0, 128}}, {1, 4, green}}},
        {"SRC_OUT", {solid(Half, Green), solid(Square, Red, 7)}, {{6, 4, {255, 0, 0, 0}}, {1, 4, red}}},
        {"DEST_OUT", {solid(Square, Green), solid(Half, Blue, 8)}, {{6, 4, {0, 255, 0, 0}}, {1, 4, green}}},
        {"SRC_ATOP paints only the backdrop",
         {solid(Half, Green), solid(Square, Red, 9)},
         {{6, 4, red}, {1, 4, clear}}},
        {"DEST_ATOP", {solid(Half, Green), solid(Square, Red, 10)}, {{6, 4, green}, {1, 4, red}}},
        {"XOR of two opaque layers leaves the pixel as it was",
         {solid(Square, Green), solid(Half, Red, 11)},
         {{6, 4, green}, {1, 4, green}}},
        {"PLUS adds premultiplied colours: two grey halves make opaque grey",
         {solid(Square, Grey, parse::composite_src_over, 0.5f), solid(Square, Grey, 12, 0.5f)},
         {{4, 4, {128, 128, 128, 255}}}},
        {"PLUS of two quarter alphas keeps the colour",
         {solid(Square, Grey, parse::composite_src_over, 0.25f), solid(Square, Grey, 12, 0.25f)},
         {{4, 4, {128, 128, 128, 128}}}},
        {"SCREEN", {solid(Square, Blue), solid(Square, Red, 13)}, {{4, 4, {255, 0, 255, 255}}}},
        {"MULTIPLY", {solid(Square, Grey), solid(Square, Red, 23)}, {{4, 4, {128, 0, 0, 255}}}},
        {"COLOR", {solid(Square, Grey), solid(Square, Red, 26)}, {{4, 4, {255, 74, 74, 255}}}},
        {"LUMINOSITY", {solid(Square, Red), solid(Square, White, 27)}, {{4, 4, {255, 255, 255, 255}}}},
        {"an unknown mode is source over",
         {solid(Square, Green), solid(Square, Half_Black, 99)},
         {{4, 4, {0, 127, 0, 255}}}},
        {"brush alpha above 1 is clamped", {solid(Square, Red, parse::composite_src_over, 1.5f)}, {{4, 4, red}}},
        {"brush alpha below 0 is clamped: nothing drawn",
         {solid(Square, Green), solid(Square, Red, parse::composite_src_over, -1)},
         {{4, 4, green}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one atlas and each packs a slot of its own, so pixels are read through
        // the slot just returned.
        const raster::Atlas_Packed p =
            raster::rasterize_colr_brush_layers(f.source(), r.layers, 16, f.atlas, f.edges, &f.temp);
        // Fatal, because the probes would index the atlas through a slot that a failed call never
        // filled.
        ASSERT_EQ(p.error, quor::Error::None);
        ASSERT_TRUE(p.slot.is_color);
        ASSERT_EQ(p.slot.px_size[0], 8);
        ASSERT_EQ(p.slot.px_size[1], 8);
        // The vertical bearing counts down from the baseline, so −8 puts the top edge 8 pixels
        // above it.
        EXPECT_EQ(p.slot.bearing[1], -8);
        for (const Probe& q : r.probes) {
            const std::string where = std::to_string(q.x) + "," + std::to_string(q.y);
            expect_near(pixel(f.atlas, p.slot, q.x, q.y), q.want, where.c_str());
        }
        // The slot is no longer needed and the edge list has its own allocator, so nothing kept
        // across rows lives in this memory.
        f.temp.release();
    }
}

TEST(Color_Brush, ASkewMovesTheShapeAndItsBrushAlike) {
    Fixture f;
    // x' = x − y: the square leans left as it rises, a parallelogram 16 px wide over 8 rows.
    parse::Colr_Brush_Layer skewed = gradient(Square, parse::Brush_Linear, {2, 0, 6, 0});
    // The third number is the share of y in x'. The corner (0, 8) moves to (−8, 8) while (8, 0)
    // stays, so the shape spans −8 to 8: 16 pixels wide with a left bearing of −8.
    skewed.transform = {1, 0, -1, 1, 0, 0};
    const raster::Atlas_Packed p =
        raster::rasterize_colr_brush_layers(f.source(), std::span(&skewed, 1), 16, f.atlas, f.edges, &f.temp);
    ASSERT_EQ(p.error, quor::Error::None);
    ASSERT_EQ(p.slot.px_size[0], 16);
    ASSERT_EQ(p.slot.px_size[1], 8);
    EXPECT_EQ(p.slot.bearing[0], -8);
    const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    // Top row (y 7.5): x' −6.5 comes from x 1 (red, before the gradient starts), x' −0.5 from x 7
    // (blue, past its end), x' 6.5 from x 14, outside the square.
    const Probe probes[] = {{1, 0, red}, {7, 0, blue}, {14, 0, clear}, {14, 7, blue}, {1, 7, clear}};
    // In the bottom row (y 0.5), column 14 has x' 6.5, which comes from x 7: inside the square and
    // past the gradient's end, so blue. Column 1 has x' −6.5, from x −6, outside the square.
    for (const Probe& q : probes) {
        const std::string where = std::to_string(q.x) + "," + std::to_string(q.y);
        expect_near(pixel(f.atlas, p.slot, q.x, q.y), q.want, where.c_str());
    }
}

TEST(Color_Brush, LayersThatCannotBeDrawn) {
    Fixture f;
    const uint16_t past_the_glyphs = 500;
    // Only undrawable layers: an empty glyph, not a fallback.
    const parse::Colr_Brush_Layer none[] = {solid(past_the_glyphs, Red), solid(0xFFFF, Red)};
    // Having nothing to draw is a success with a width of 0, which a caller can tell apart from an
    // error.
    raster::Atlas_Packed p = raster::rasterize_colr_brush_layers(f.source(), none, 16, f.atlas, f.edges, &f.temp);
    EXPECT_EQ(p.error, quor::Error::None);
    EXPECT_EQ(p.slot.px_size[0], 0);
    // A bad layer among good ones is skipped.
    const parse::Colr_Layer mixed[] = {{past_the_glyphs, Red}, {Half, Blue}};
    p = raster::rasterize_colr_layers(f.source(), mixed, 16, f.atlas, f.edges, &f.temp);
    ASSERT_EQ(p.error, quor::Error::None);
    // The skipped layer does not widen the bounds either: the bitmap is as wide as the half alone.
    EXPECT_EQ(p.slot.px_size[0], 4);
    // This slot begins at the half's left edge, so column 1 here is font x 5.5, not 1.5 as in the
    // table of brushes.
    expect_near(pixel(f.atlas, p.slot, 1, 4), {0, 0, 255, 255}, "half");
    // Layers past the 4096-pixel bitmap cap are dropped like any other.
    p = raster::rasterize_colr_layers(f.source(), mixed, 16 * 1000, f.atlas, f.edges, &f.temp);
    EXPECT_EQ(p.error, quor::Error::None);
    EXPECT_EQ(p.slot.px_size[0], 0);
    // The one page was opened for the blue half; results of width 0 take no page.
    EXPECT_EQ(f.atlas.pages_color.size(), 1u);
}

TEST(Color_Brush, SimpleLayers) {
    Fixture f;
    const parse::Colr_Layer black[] = {{Square, 0xFFFF}};
    raster::Atlas_Packed p = raster::rasterize_colr_layers(f.source(), black, 16, f.atlas, f.edges, &f.temp);
    ASSERT_EQ(p.error, quor::Error::None);
    expect_near(pixel(f.atlas, p.slot, 4, 4), {0, 0, 0, 255}, "0xFFFF");
    // Where the two overlap, the second adds its alpha to what is left of the first: 128 + 128 *
    // 127 / 255 = 192.
    const parse::Colr_Layer halves[] = {{Square, Half_Black}, {Half, Half_Black}};
    p = raster::rasterize_colr_layers(f.source(), halves, 16, f.atlas, f.edges, &f.temp);
    ASSERT_EQ(p.error, quor::Error::None);
    expect_near(pixel(f.atlas, p.slot, 1, 4), {0, 0, 0, 128}, "one layer");
    expect_near(pixel(f.atlas, p.slot, 6, 4), {0, 0, 0, 192}, "both layers");
}

TEST(Color_Brush, InterpolateStops) {
    const std::vector<uint8_t> bytes = cpal_bytes();
    const parse::Cpal cpal = parse::new_cpal(bytes).value;
    // At t 0.5 both channels are half way, 128, with alpha 0.75. Premultiplied interpolation would
    // give red 170 and blue 85 instead, so this row tells the two apart.
    const std::vector<parse::Color_Stop> line = {{0.25f, Red, 1}, {0.75f, Blue, 0.5f}};
    // The stops have no distance between them, so dividing by their span to find a position would
    // divide by zero.
    const std::vector<parse::Color_Stop> twice = {{0.5f, Red, 1}, {0.5f, Blue, 1}};
    // Packed with red in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red and
    // 0x80FF0000 is blue at alpha 128.
    const struct {
        const char* name;
        const std::vector<parse::Color_Stop>* stops;
        float t;
        raster::Rgba want;
    } rows[] = {
        {"before the first stop", &line, 0, 0xFF0000FFu},
        {"at the first stop", &line, 0.25f, 0xFF0000FFu},
        {"half way, alpha interpolated straight", &line, 0.5f, 0xC0800080u},
        {"past the last stop, its own alpha", &line, 1, 0x80FF0000u},
        {"two stops at one offset: the first pair", &twice, 0.5f, 0xFF0000FFu},
        {"0xFFFF is opaque black", nullptr, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<parse::Color_Stop> black = {{0, 0xFFFF, 1}};
        // A null list marks the row that uses its own stops; its t and want are not read. An empty
        // list must give transparent black, not the opaque black of index 0xFFFF.
        if (!r.stops) {
            EXPECT_EQ(raster::interpolate_stops(0.5f, black, cpal), 0xFF000000u);
            EXPECT_EQ(raster::interpolate_stops(0.5f, {}, cpal), 0u);
            continue;
        }
        EXPECT_EQ(raster::interpolate_stops(r.t, *r.stops, cpal), r.want);
    }
}

// ---- The COLR version-1 font through raster_glyph -----------------------------------------------

TEST(Color_Glyph, BaseGlyphListGlyphsRenderInColour) {
    Fixture f;
    const struct {
        const char* name;
        char letter;
        std::vector<Probe> probes;
    } rows[] = {
        // Only in the BaseGlyphList, with an outline of its own: drawn in colour all the same.
        {"solid", 'C', {{4, 4, {255, 0, 0, 255}}}},
        {"linear gradient", 'D', {{0, 4, {255, 0, 0, 255}}, {7, 4, {0, 0, 255, 255}}}},
        {"PLUS composite", 'E', {{4, 4, {128, 128, 128, 255}}}},
        {"version-0 layers", 'F', {{1, 4, {0, 0, 0, 128}}, {6, 4, {0, 0, 0, 192}}}},
    };
    // Fatal, since without the colour table every row below would fail for the same reason.
    ASSERT_TRUE(f.font._has_colr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const uint16_t g = f.glyph(r.letter);
        ASSERT_NE(g, 0);
        EXPECT_TRUE(quor::glyph_has_color(f.font, g));
        // The phase is deliberately not 0: otherwise the bearing check below could not show that
        // it is ignored.
        const raster::Atlas_Packed p = quor::raster_glyph(f.font, g, 16, 2, f.atlas, &f.temp);
        ASSERT_EQ(p.error, quor::Error::None);
        ASSERT_TRUE(p.slot.is_color);
        // Colour layers are drawn at phase 0 whatever the phase asked.
        EXPECT_EQ(p.slot.bearing[0], 0);
        for (const Probe& q : r.probes) {
            const std::string where = std::to_string(q.x) + "," + std::to_string(q.y);
            expect_near(pixel(f.atlas, p.slot, q.x, q.y), q.want, where.c_str());
        }
    }
    // The layers' own shapes have no colour record: plain coverage glyphs.
    const uint16_t square = f.glyph('A');
    EXPECT_FALSE(quor::glyph_has_color(f.font, square));
    const raster::Atlas_Packed plain = quor::raster_glyph(f.font, square, 16, 0, f.atlas, &f.temp);
    ASSERT_EQ(plain.error, quor::Error::None);
    EXPECT_FALSE(plain.slot.is_color);
    EXPECT_EQ(plain.slot.px_size[0], 8);
}

TEST(Color_Glyph, SizesAndPlainGlyphs) {
    const std::vector<uint8_t> bytes = read_file(std::string(QUOR_FONT_DIR) + "/InterVariable.ttf");
    quor::Font inter;
    ASSERT_EQ(quor::font_load(bytes, nullptr, inter), quor::Error::None);
    raster::Atlas atlas = raster::atlas_make(1024, 1024, std::pmr::new_delete_resource());
    std::pmr::monotonic_buffer_resource temp;
    const uint16_t space = static_cast<uint16_t>(parse::cmap_lookup(inter._cmap, ' '));
    const uint16_t h = static_cast<uint16_t>(parse::cmap_lookup(inter._cmap, 'H'));
    // The space has no outline, so at 1,000,000 it tests the size limit by itself; the letter
    // passes that limit too and is then refused for its bitmap. Glyph ids start at 0, so
    // num_glyphs is the first one out of range.
    const struct {
        const char* name;
        uint16_t glyph;
        float size;
        quor::Error result;
        bool ink;
    } rows[] = {
        {"size 0", h, 0, quor::Error::Invalid, false},
        {"negative size", h, -3, quor::Error::Invalid, false},
        {"NaN", h, std::numeric_limits<float>::quiet_NaN(), quor::Error::Invalid, false},
        {"size 1,000,001", space, 1000001, quor::Error::Invalid, false},
        {"size 1,000,000 is accepted", space, 1000000, quor::Error::None, false},
        {"size 1,000,000 then meets the bitmap cap", h, 1000000, quor::Error::Invalid, false},
        {"a letter", h, 13, quor::Error::None, true},
        {"past the glyph count", inter.num_glyphs, 13, quor::Error::Glyph_Out_Of_Range, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const raster::Atlas_Packed p = quor::raster_glyph(inter, r.glyph, r.size, 1, atlas, &temp);
        EXPECT_EQ(p.error, r.result);
        EXPECT_EQ(p.slot.px_size[0] > 0, r.ink);
        EXPECT_FALSE(p.slot.is_color);
    }
    // Hinted: the cap height lands on a whole row.
    EXPECT_EQ(quor::raster_glyph(inter, h, 13, 0, atlas, &temp).slot.bearing[1], -9);
    // The refused calls and the space leave no extra page behind, and plain glyphs never open a
    // colour page.
    EXPECT_EQ(atlas.pages_alpha.size(), 1u);
    EXPECT_TRUE(atlas.pages_color.empty());
    raster::atlas_destroy(atlas);
}

}  // namespace
