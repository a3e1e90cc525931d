// Draws the bundled sample library: a handful of greeting-card graphics at
// all three resolutions, written as SAMPLE.png and SAMPLE.pnm.
//
//   draw_sample <directory>
#include "fixture.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Grey has no value of its own in a bitmap: render turns it into a checkerboard of black and white
// pixels.
enum Ink { white, black, grey };

// A drawing maps a point of the picture to its ink. The picture spans
// x in [-1.17, 1.17] (left to right) and y in [-1, 1] (bottom to top):
// the IMG pixels are 61 by 88 micrometres, so 88 by 52 of them make a
// picture about 1.17 times as wide as it is high.
using Drawing = std::function<Ink(double x, double y)>;

constexpr double aspect = (88.0 * 61.0) / (52.0 * 88.0);
constexpr double pi = 3.14159265358979323846;

// Even-odd rule: counts the edges that cross the point's height to its right, and an odd count
// means inside. Each edge takes in only one of its two ends, so a shared corner is not counted
// twice, and a level edge fails the first test, which keeps the division from a zero height.
bool in_polygon(const std::vector<std::pair<double, double>>& p, double x, double y)
{
    bool in = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
            in = !in;
    return in;
}

// True where `inside` holds at (x, y) but not everywhere within `width`:
// the shape's outline.
bool on_edge(const std::function<bool(double, double)>& inside, double x, double y, double width)
{
    if (!inside(x, y))
        return false;
    // Probes eight points on a circle of radius `width`, 45 degrees apart; one outside is enough.
    // The line thus lies wholly within the shape and does not widen it.
    for (int k = 0; k < 8; ++k) {
        double a = k * pi / 4;
        if (!inside(x + width * std::cos(a), y + width * std::sin(a)))
            return true;
    }
    return false;
}

// The curve (x² + y² - 1)³ = x²y³, shrunk to 0.8 and moved down by 0.02; points on or within it
// give zero or less.
bool heart(double x, double y)
{
    x /= 0.8;
    y = (y + 0.02) / 0.8;
    double a = x * x + y * y - 1;
    return a * a * a - x * x * y * y * y <= 0;
}

std::vector<std::pair<double, double>> star_points()
{
    std::vector<std::pair<double, double>> p;
    // Ten corners 36 degrees apart, from the top round, with outer and inner radius in turn. The
    // first lands at (0, 0.87): radius 0.92 less the shift of 0.05.
    for (int k = 0; k < 10; ++k) {
        double r = k % 2 ? 0.38 : 0.92;
        double a = pi / 2 + k * pi / 5;
        p.push_back({r * std::cos(a), r * std::sin(a) - 0.05});
    }
    return p;
}

Ink draw_heart(double x, double y)
{
    if (on_edge(heart, x, y, 0.06))
        return black;
    return heart(x, y) ? grey : white;
}

Ink draw_star(double x, double y)
{
    // Built once, as this runs for every pixel; being static, it needs no capture in the lambda.
    static const auto points = star_points();
    auto star = [](double px, double py) { return in_polygon(points, px, py); };
    return on_edge(star, x, y, 0.05) ? black : white;
}

Ink draw_balloon(double x, double y)
{
    auto balloon = [](double px, double py) {
        // An ellipse about (0, 0.2), reaching down to y = -0.42, where the string takes over.
        double dx = px / 0.5, dy = (py - 0.2) / 0.62;
        return dx * dx + dy * dy <= 1;
    };
    if (on_edge(balloon, x, y, 0.05))
        return black;
    // A small filled ellipse at the upper left, inside the balloon.
    double hx = (x + 0.2) / 0.08, hy = (y - 0.45) / 0.14;
    if (hx * hx + hy * hy <= 1)
        return black;
    // The string: a gentle wave below the knot.
    if (y < -0.42 && y > -0.98 && std::fabs(x - 0.06 * std::sin((y + 0.42) * 9)) < 0.025)
        return black;
    return white;
}

Ink draw_house(double x, double y)
{
    auto body = [](double px, double py) { return px > -0.6 && px < 0.6 && py > -0.9 && py < 0.1; };
    auto roof = [](double px, double py) {
        return in_polygon({{-0.8, 0.05}, {0.8, 0.05}, {0.0, 0.85}}, px, py);
    };
    bool door = x > -0.12 && x < 0.12 && y > -0.9 && y < -0.4;
    bool window = (std::fabs(x + 0.35) < 0.13 || std::fabs(x - 0.35) < 0.13) && y > -0.35 && y < -0.1;
    // The order settles the overlaps: the roof covers the top of the body, and door and windows
    // come before the body, whose white inside would hide them.
    if (roof(x, y))
        return grey;
    if (door)
        return black;
    if (window)
        return on_edge([](double px, double py) {
                   // Both panes are tested as one shape for the frame; the bar at y = -0.225
                   // crosses the middle of their height.
                   return (std::fabs(px + 0.35) < 0.13 || std::fabs(px - 0.35) < 0.13) && py > -0.35 &&
                          py < -0.1;
               }, x, y, 0.04) || std::fabs(y + 0.225) < 0.015 ? black : white;
    return on_edge(body, x, y, 0.05) ? black : white;
}

Ink draw_sun(double x, double y)
{
    double r = std::sqrt(x * x + y * y);
    if (r < 0.42)
        return black;
    double a = std::atan2(y, x);
    // The angle to the nearest multiple of 30 degrees, which makes twelve rays: 40 degrees is 10
    // away from the ray at 30. Times r this is the distance along the arc, so a ray stays about
    // 0.1 wide instead of spreading outwards.
    double ray = std::fabs(std::remainder(a, pi / 6));
    if (r > 0.52 && r < 0.95 && ray * r < 0.05)
        return black;
    return white;
}

Ink draw_gift(double x, double y)
{
    auto box = [](double px, double py) { return std::fabs(px) < 0.7 && py > -0.9 && py < 0.35; };
    // The ribbon is tested before the box, or the grey filling would cover it.
    if (std::fabs(x) < 0.09 && y > -0.9 && y < 0.35)
        return black;
    if (box(x, y))
        return on_edge(box, x, y, 0.05) ? black : grey;
    // The bow: two loops above the box.
    for (double side : {-1.0, 1.0}) {
        double dx = (x - side * 0.25) / 0.25, dy = (y - 0.55) / 0.18;
        double d = dx * dx + dy * dy;
        // Only the outer part of each ellipse is inked, which leaves a hole in the loop.
        if (d <= 1 && d >= 0.45)
            return black;
    }
    return white;
}

Ink draw_party_hat(double x, double y)
{
    std::vector<std::pair<double, double>> cone = {{-0.45, -0.85}, {0.45, -0.85}, {0.0, 0.7}};
    if (in_polygon(cone, x, y)) {
        auto inside = [&](double px, double py) { return in_polygon(cone, px, py); };
        if (on_edge(inside, x, y, 0.05))
            return black;
        // Bands 0.2 high, grey and white in turn. Adding 2.0 keeps the value positive down to the
        // hat's foot at -0.85, as fmod keeps the sign of its argument: y = 0.1 gives 2.1,
        // remainder 0.1, grey.
        return std::fmod(y + 2.0, 0.4) < 0.2 ? grey : white;
    }
    // The ball's lower edge at 0.65 overlaps the tip at 0.7; the cone has been tested first and
    // wins there.
    double dy = y - 0.76;
    if (x * x + dy * dy < 0.11 * 0.11)
        return black;
    return white;
}

// Samples the drawing at each pixel's centre into one bit a pixel, set for black. Scale 1 gives 88
// by 52 pixels in 11 bytes a row, 572 in all; the width is a multiple of 8 at every scale, so rows
// need no padding.
fixture::Bytes render(const Drawing& d, unsigned scale)
{
    unsigned width = 88 * scale, height = 52 * scale, per_row = width / 8;
    fixture::Bytes bm(per_row * height, 0);
    for (unsigned row = 0; row < height; ++row) {
        for (unsigned col = 0; col < width; ++col) {
            double x = ((col + 0.5) / width - 0.5) * 2 * aspect;
            // Row 0 is the top of the picture, where y is near 1, so y falls as the row grows.
            double y = (0.5 - (row + 0.5) / height) * 2;
            Ink ink = d(x, y);
            bool set = ink == black || (ink == grey && (row + col) % 2 == 0);
            // The leftmost pixel is the highest bit: column 10 goes to byte 1 of its row, bit
            // 0x20.
            if (set)
                bm[row * per_row + col / 8] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
        }
    }
    return bm;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: draw_sample <directory>\n", stderr);
        return 2;
    }
    struct Entry {
        const char* name;
        Drawing drawing;
    } entries[] = {
        {"HEART", draw_heart},    {"STAR", draw_star},      {"BALLOON", draw_balloon},
        {"HOUSE", draw_house},    {"SUN", draw_sun},        {"GIFT BOX", draw_gift},
        {"Party!", draw_party_hat},
    };
    std::vector<fixture::Graphic> graphics;
    for (const Entry& e : entries) {
        fixture::Graphic g;
        g.name_record = fixture::name_record(e.name);
        // Each resolution is sampled afresh from the drawing, not enlarged from a smaller bitmap:
        // 88 by 52, 176 by 104 and 352 by 208.
        g.low = render(e.drawing, 1);
        g.medium = render(e.drawing, 2);
        g.high = render(e.drawing, 4);
        graphics.push_back(g);
    }
    fixture::write_library(std::string(argv[1]) + "/SAMPLE", fixture::make_library(graphics));
    return 0;
}
