// Draws the default skin's images (backgrounds, buttons, progress bar, icons) as PNG files into
// the folder given on the command line. Run at build time, so the repository holds no binaries.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Each image comes from a painter function that main hands to Write together with a file name and
// a pixel size; Write makes a transparent surface, runs the painter on it, saves the PNG and frees
// the surface. Painters get their size separately from the surface, so the two sets of numbers in
// main must agree. Button states are the numbers 0 to 3, which index the name suffixes in main and
// select the colours in the painters. Within one image, later steps paint over earlier ones, and
// colour or line width stays set on the context until replaced.
struct Rgba {
  double r, g, b, a;
};

// Alpha is separate from the packed colour: 0xFFA726 gives r 1.0, g 167/255 and b 38/255, and bits
// above the low 24 are ignored.
Rgba Hex(unsigned rgb, double a = 1.0) {
  return Rgba{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}

void Set(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Only builds the path; the caller fills or strokes it. Cairo joins the four corner arcs with
// straight edges, and the new sub-path stops it drawing a line from an earlier point to the first
// arc. With r at half the height, as for the 14 high progress bar with r 7, the ends become half
// circles.
void Rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

bool Write(const std::string& dir, const std::string& name, int w, int h,
           const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  const std::string path = dir + "/" + name;
  // This also catches a surface that could not be made, because cairo returns an error object
  // instead of null and writing that object fails.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

void Gradient(cairo_t* cr, double x0, double y0, double x1, double y1, Rgba a, Rgba b) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, a.a);
  cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, b.a);
  cairo_set_source(cr, p);
  // The context holds its own reference to the pattern, so dropping this one leaves the source
  // usable.
  cairo_pattern_destroy(p);
}

void Ring(cairo_t* cr, double x, double y, double r, double width, Rgba c) {
  Set(cr, c);
  cairo_set_line_width(cr, width);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_stroke(cr);
}

void MainBackground(cairo_t* cr) {
  Gradient(cr, 0, 0, 900, 600, Hex(0x0B1533), Hex(0x1B4ED8));
  cairo_paint(cr);
  // Soft light from the upper right and rings behind the product name.
  cairo_pattern_t* glow = cairo_pattern_create_radial(700, 160, 10, 700, 160, 420);
  // Both stops share one colour and only alpha falls to 0, so the full-canvas paint below adds
  // nothing beyond radius 420.
  cairo_pattern_add_color_stop_rgba(glow, 0, 0.45, 0.75, 1.0, 0.45);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0.45, 0.75, 1.0, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  // Radii run from 60 to 250 while alpha falls from 0.10 to 0.04; with this step, a tenth ring
  // would get a negative alpha.
  for (int i = 0; i < 6; ++i) Ring(cr, 700, 230, 60 + i * 38, 1.2, Hex(0xFFFFFF, 0.10 - i * 0.012));
  // Fixed strides wrapped by fmod scatter the dots identically on every run: i = 7 gives x = 959 -
  // 900 = 59 and y = 643 - 420 = 223. Keeping y under 420 leaves the band at 520 free of dots.
  for (int i = 0; i < 40; ++i) {
    const double x = std::fmod(i * 137.0, 900.0);
    const double y = std::fmod(i * 89.0 + 20, 420.0);
    Set(cr, Hex(0xFFFFFF, 0.08 + (i % 5) * 0.03));
    cairo_arc(cr, x, y, 1.0 + (i % 3), 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // The lower band that carries the agreement and the options.
  Set(cr, Hex(0x06102A, 0.35));
  cairo_rectangle(cr, 0, 520, 900, 80);
  cairo_fill(cr);
  Set(cr, Hex(0xFFFFFF, 0.08));
  cairo_rectangle(cr, 0, 520, 900, 1);
  cairo_fill(cr);
}

void Logo(cairo_t* cr, double size) {
  Gradient(cr, 0, 0, size, size, Hex(0x39D0FF), Hex(0x2F6BFF));
  Rounded(cr, 0, 0, size, size, size * 0.25);
  cairo_fill(cr);
  Set(cr, Hex(0xFFFFFF));
  // The mark is laid out on a 28 unit grid, so the 72 pixel logo scales every length by about
  // 2.57. The stem, 12.25 to 15.75, is centred on 14.
  const double s = size / 28.0;
  cairo_rectangle(cr, 7 * s, 7 * s, 14 * s, 3.5 * s);
  cairo_rectangle(cr, 12.25 * s, 7 * s, 3.5 * s, 14 * s);
  cairo_fill(cr);
}

void CaptionButton(cairo_t* cr, bool close, int state) {
  // State 0 gets no plate, so the window background shows through around the glyph.
  if (state > 0) {
    Set(cr, close ? Hex(0xE5484D, state == 1 ? 0.9 : 1.0) : Hex(0xFFFFFF, state == 1 ? 0.15 : 0.25));
    cairo_rectangle(cr, 0, 0, 40, 40);
    cairo_fill(cr);
  }
  Set(cr, Hex(0xFFFFFF, state > 0 ? 1.0 : 0.8));
  cairo_set_line_width(cr, 1.6);
  if (close) {
    cairo_move_to(cr, 14.5, 14.5);
    cairo_line_to(cr, 25.5, 25.5);
    cairo_move_to(cr, 25.5, 14.5);
    cairo_line_to(cr, 14.5, 25.5);
  } else {
    cairo_move_to(cr, 14, 20.5);
    cairo_line_to(cr, 26, 20.5);
  }
  cairo_stroke(cr);
}

void PrimaryButton(cairo_t* cr, double w, double h, int state) {
  const double r = h / 2;
  // The disabled look is one flat translucent shape, without shadow, gradient or gloss.
  if (state == 3) {
    Set(cr, Hex(0x8A94A6, 0.55));
    Rounded(cr, 0, 0, w, h, r);
    cairo_fill(cr);
    return;
  }
  const Rgba top = state == 1 ? Hex(0xFFB74D) : state == 2 ? Hex(0xF08A1C) : Hex(0xFFA726);
  const Rgba bottom = state == 1 ? Hex(0xFF8A3D) : state == 2 ? Hex(0xE0660E) : Hex(0xFF7A1A);
  Set(cr, Hex(0x000000, 0.18));
  Rounded(cr, 2, 4, w - 4, h - 4, r - 2);
  cairo_fill(cr);
  Gradient(cr, 0, 0, 0, h, top, bottom);
  // The body is 3 shorter than the image, which leaves the shadow visible below it. Pushed moves
  // body and gloss down by 2, so at height 60 the body's bottom edge goes from 57 to 59.
  Rounded(cr, 0, state == 2 ? 2 : 0, w, h - 3, r - 1);
  cairo_fill(cr);
  Set(cr, Hex(0xFFFFFF, 0.18));
  Rounded(cr, 6, state == 2 ? 4 : 2, w - 12, (h - 3) / 2 - 2, (h - 3) / 4);
  cairo_fill(cr);
}

void SmallButton(cairo_t* cr, double w, double h, bool primary, int state) {
  if (primary) {
    Set(cr, state == 1 ? Hex(0x4C8DFF) : state == 2 ? Hex(0x1F5FD6) : Hex(0x2F7BF5));
    Rounded(cr, 0, 0, w, h, 6);
    cairo_fill(cr);
  } else {
    Set(cr, state == 1 ? Hex(0xF1F4F9) : state == 2 ? Hex(0xE3E8F0) : Hex(0xFFFFFF));
    // The half-pixel inset makes the 1 wide outline cover whole pixels, and the preserving fill
    // keeps the path for that stroke.
    Rounded(cr, 0.5, 0.5, w - 1, h - 1, 6);
    cairo_fill_preserve(cr);
    Set(cr, Hex(0xC9D1DE));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

void DialogBackground(cairo_t* cr, double w, double h) {
  Set(cr, Hex(0xFFFFFF));
  cairo_paint(cr);
  Gradient(cr, 0, 0, w, 0, Hex(0x0B1533), Hex(0x1B4ED8));
  cairo_rectangle(cr, 0, 0, w, 40);
  cairo_fill(cr);
  Set(cr, Hex(0xD5DBE6));
  cairo_set_line_width(cr, 1);
  // Drawn last so that the border also runs over the edges of the title band.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

void Badge(cairo_t* cr, double size, unsigned color, bool exclamation) {
  Set(cr, Hex(color, 0.15));
  cairo_arc(cr, size / 2, size / 2, size / 2, 0, 2 * M_PI);
  cairo_fill(cr);
  Set(cr, Hex(color));
  // The solid disc is 6 smaller in radius than the faint halo, so size must exceed 12; at 56 the
  // radii are 22 and 28.
  cairo_arc(cr, size / 2, size / 2, size / 2 - 6, 0, 2 * M_PI);
  cairo_fill(cr);
  Set(cr, Hex(0xFFFFFF));
  cairo_set_line_width(cr, size / 12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (exclamation) {
    cairo_move_to(cr, size / 2, size * 0.3);
    cairo_line_to(cr, size / 2, size * 0.56);
    cairo_stroke(cr);
    cairo_arc(cr, size / 2, size * 0.7, size / 22, 0, 2 * M_PI);
    cairo_fill(cr);
  } else {
    cairo_move_to(cr, size * 0.32, size * 0.52);
    cairo_line_to(cr, size * 0.45, size * 0.64);
    cairo_line_to(cr, size * 0.68, size * 0.38);
    cairo_stroke(cr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Using &= rather than && still runs every Write after a failure, so one run reports each file
  // that could not be written.
  bool ok = Write(dir, "bg_main.png", 900, 600, MainBackground);
  ok &= Write(dir, "logo.png", 28, 28, [](cairo_t* cr) { Logo(cr, 28); });
  ok &= Write(dir, "logo_big.png", 72, 72, [](cairo_t* cr) { Logo(cr, 72); });
  const char* states[] = {"normal", "hot", "pushed", "disabled"};
  // Stops before "disabled": only the primary button below has an image for that state.
  for (int s = 0; s < 3; ++s) {
    ok &= Write(dir, std::string("btn_close_") + states[s] + ".png", 40, 40,
                [s](cairo_t* cr) { CaptionButton(cr, true, s); });
    ok &= Write(dir, std::string("btn_min_") + states[s] + ".png", 40, 40,
                [s](cairo_t* cr) { CaptionButton(cr, false, s); });
    ok &= Write(dir, std::string("btn_ok_") + states[s] + ".png", 110, 36,
                [s](cairo_t* cr) { SmallButton(cr, 110, 36, true, s); });
    ok &= Write(dir, std::string("btn_cancel_") + states[s] + ".png", 110, 36,
                [s](cairo_t* cr) { SmallButton(cr, 110, 36, false, s); });
  }
  for (int s = 0; s < 4; ++s) {
    ok &= Write(dir, std::string("btn_primary_") + states[s] + ".png", 260, 60,
                [s](cairo_t* cr) { PrimaryButton(cr, 260, 60, s); });
  }
  ok &= Write(dir, "progress_bg.png", 600, 14, [](cairo_t* cr) {
    Set(cr, Hex(0xFFFFFF, 0.18));
    Rounded(cr, 0, 0, 600, 14, 7);
    cairo_fill(cr);
  });
  ok &= Write(dir, "progress_fore.png", 600, 14, [](cairo_t* cr) {
    Gradient(cr, 0, 0, 600, 0, Hex(0x39D0FF), Hex(0xFFA726));
    Rounded(cr, 0, 0, 600, 14, 7);
    cairo_fill(cr);
  });
  ok &= Write(dir, "dialog_bg.png", 420, 240, [](cairo_t* cr) { DialogBackground(cr, 420, 240); });
  ok &= Write(dir, "icon_warning.png", 56, 56, [](cairo_t* cr) { Badge(cr, 56, 0xFF9F1A, true); });
  ok &= Write(dir, "icon_error.png", 56, 56, [](cairo_t* cr) { Badge(cr, 56, 0xE5484D, true); });
  ok &= Write(dir, "icon_done.png", 96, 96, [](cairo_t* cr) { Badge(cr, 96, 0x22C55E, false); });
  return ok ? 0 : 1;
}
