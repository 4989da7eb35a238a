// The sort header's drawing, read back from the header rendered offscreen: the triangle's pixels
// in both directions, the text's room, a former sort column, tiny headers, narrow columns, the
// ellipsis and the pressed item.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "support/list_dialog.h"

namespace {

// System colours chosen so that no blend of the text with the face can be taken for a pen.
const QColor kFace(0xD4, 0xD0, 0xC8);
const QColor kLight(0xFF, 0xFF, 0xE0);
const QColor kDark(0x20, 0x40, 0xA0);
const QColor kText(0, 0, 0);

enum class Px { Face, Light, Dark, Text, Other };
using Point = std::pair<int, int>;  // x, y

class SortHeaderTest : public SortListTest {
protected:
    void SetUp() override {
        m_palette = QApplication::palette();
        QPalette palette = m_palette;
        palette.setColor(QPalette::Button, kFace);
        palette.setColor(QPalette::Light, kLight);
        palette.setColor(QPalette::Dark, kDark);
        palette.setColor(QPalette::ButtonText, kText);
        QApplication::setPalette(palette);
        SortListTest::SetUp();
        dlg.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        SortListTest::TearDown();
        QApplication::setPalette(m_palette);
    }
    QHeaderView* Header() { return dynamic_cast<QHeaderView*>(HeaderWidget()); }
    // The header at a fixed height, as painted now.
    QImage Render(int height) {
        Header()->setFixedHeight(height);
        test_support::ProcessEvents();
        EXPECT_EQ(Header()->height(), height);
        return Header()->grab().toImage();
    }
    static Px Kind(const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        if (c == kFace) return Px::Face;
        if (c == kLight) return Px::Light;
        if (c == kDark) return Px::Dark;
        // Text is black blended into the face: a grey darker than the face.
        if (c.red() < kFace.red() && c.blue() <= c.red() + 12 && c.blue() < kFace.blue())
            return Px::Text;
        return Px::Other;
    }
    // The pixels of one kind inside section [left, right) of the image.
    static std::set<Point> Pixels(const QImage& image, int left, int right, Px kind) {
        std::set<Point> found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = left; x < right; ++x)
                if (Kind(image, x, y) == kind) found.insert({x, y});
        return found;
    }
    // The leftmost and rightmost x of points, which must not be empty.
    static std::pair<int, int> XRange(const std::set<Point>& points) {
        EXPECT_FALSE(points.empty());
        int lo = 1 << 20, hi = -1;
        for (auto [x, y] : points) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        return {lo, hi};
    }
    // Rows first..last of section [left, right): the dark edge on the left, the light on the right.
    static void ExpectEdges(const QImage& image, int left, int right, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const QImage row = image.copy(0, y, image.width(), 1);
            const auto dark = XRange(Pixels(row, left, right, Px::Dark));
            const auto light = XRange(Pixels(row, left, right, Px::Light));
            EXPECT_LT(dark.second, light.first) << "row " << y;
        }
    }
    // Every pixel in a pen's colour lies in box (corners included).
    static void ExpectPensWithin(const QImage& image, int left, int right, const QRect& box) {
        for (Px pen : {Px::Light, Px::Dark})
            for (auto [x, y] : Pixels(image, left, right, pen))
                EXPECT_TRUE(box.contains(x, y)) << x - right << "," << y;
    }
    // Columns "状态" 0..50, "文件名" 50..200, "文件路径" 200..600, as the main dialog has them.
    void MainColumns() {
        ASSERT_TRUE(dlg.list.SetHeadings("状态,50;文件名,150;文件路径,400"));
        dlg.list.AddItem(0, {"就绪", "b.jpg", "/p/b.jpg"});
        dlg.list.AddItem(1, {"就绪", "a.jpg", "/p/a.jpg"});
    }

private:
    QPalette m_palette;
};

// Pixels of the 20-pixel example (o = 5), x counted back from R.right = 200.
struct Spot {
    int fromRight;
    int y;
    Px kind;
    const char* why;
};
struct Triangle {
    int ascending;
    std::vector<Spot> spots;
    QRect box;                // every pen's pixel, x from R
    int edgeFirst, edgeLast;  // rows with both edges
};

void PrintTo(const Triangle& c, std::ostream* os) {
    *os << (c.ascending ? "ascending" : "descending");
}

class TriangleTest : public SortHeaderTest, public ::testing::WithParamInterface<Triangle> {};

TEST_P(TriangleTest, TwentyPixelHeader) {
    const Triangle& c = GetParam();
    MainColumns();
    dlg.list.SortByColumn(1, c.ascending);
    const QImage image = Render(20);
    const int R = 200;
    for (const Spot& spot : c.spots)
        EXPECT_EQ(Kind(image, R - spot.fromRight, spot.y), spot.kind) << spot.why;
    // In between, each row has the dark edge on the left and the light one on the right.
    ExpectEdges(image, 50, R, c.edgeFirst, c.edgeLast);
    ExpectPensWithin(image, 50, R, c.box.translated(R, 0));
    // The text keeps to R.left + 5 .. R - 20.
    const auto text = XRange(Pixels(image, 50, R, Px::Text));
    EXPECT_GE(text.first, 55);
    EXPECT_LT(text.second, R - 20);
}

std::vector<Spot> AscendingSpots() {
    std::vector<Spot> spots = {{10, 5, Px::Light, "the first line starts at (R-10, 5)"},
                               {16, 14, Px::Dark, "the dark line starts at (R-16, 14)"},
                               {17, 14, Px::Face, "the base ends before (R-17, 14)"},
                               {10, 4, Px::Face, "the dark line ends before (R-10, 4)"},
                               {4, 14, Px::Face, "nothing right of the first line's end"}};
    for (int x = 5; x <= 15; ++x) spots.push_back({x, 14, Px::Light, "the base, from (R-5, 14)"});
    return spots;
}

std::vector<Spot> DescendingSpots() {
    std::vector<Spot> spots = {{6, 5, Px::Light, "light from (R-6, 5), not overdrawn"},
                               {12, 15, Px::Dark, "dark from (R-12, 15)"},
                               {11, 15, Px::Face, "the light line ends before (R-11, 15)"},
                               {17, 5, Px::Face, "the top ends at R-16"},
                               {16, 4, Px::Face, "nothing above the top"}};
    for (int x = 7; x <= 16; ++x) spots.push_back({x, 5, Px::Dark, "the top, to (R-6, 5)"});
    return spots;
}

INSTANTIATE_TEST_SUITE_P(
    Directions, TriangleTest,
    ::testing::Values(Triangle{1, AscendingSpots(), QRect(QPoint(-16, 5), QPoint(-5, 14)), 6, 13},
                      Triangle{0, DescendingSpots(), QRect(QPoint(-16, 5), QPoint(-6, 15)), 6, 14}),
    [](const ::testing::TestParamInfo<Triangle>& info) {
        return info.param.ascending ? "Ascending" : "Descending";
    });

TEST_F(SortHeaderTest, AFormerSortColumnKeepsItsDrawingWithoutTheTriangle) {
    MainColumns();
    dlg.list.SortByColumn(1, 1);
    dlg.list.SortByColumn(2, 1);
    HDITEM item;
    item.mask = HDI_FORMAT;
    ASSERT_TRUE(dlg.list.GetSortHeader().GetItem(1, &item));
    EXPECT_TRUE(item.fmt & HDF_OWNERDRAW);
    ASSERT_TRUE(dlg.list.GetSortHeader().GetItem(0, &item));
    EXPECT_FALSE(item.fmt & HDF_OWNERDRAW);
    const QImage image = Render(20);
    EXPECT_TRUE(Pixels(image, 50, 200, Px::Light).empty());
    EXPECT_TRUE(Pixels(image, 50, 200, Px::Dark).empty());
    EXPECT_EQ(Kind(image, 51, 1), Px::Face) << "drawn by DrawItem: a flat face";
    const auto text = XRange(Pixels(image, 50, 200, Px::Text));
    EXPECT_GE(text.first, 55);
    EXPECT_LT(text.second, 195);
    EXPECT_FALSE(Pixels(image, 200, 600, Px::Light).empty()) << "the new sort column";
}

TEST_F(SortHeaderTest, TinyHeadersCollapseTheTriangleAtTheRightEdge) {
    MainColumns();
    dlg.list.SortByColumn(1, 1);
    const int R = 200;
    // Four pixels: o = 1.
    QImage image = Render(4);
    EXPECT_EQ(Pixels(image, 50, R, Px::Light),
              (std::set<Point>{{R - 2, 1}, {R - 3, 2}, {R - 2, 2}, {R - 1, 2}}));
    EXPECT_EQ(Pixels(image, 50, R, Px::Dark), (std::set<Point>{{R - 4, 2}, {R - 3, 1}}));
    // Three pixels: o = 0, what is left lies in the item's last two columns.
    image = Render(3);
    const std::set<Point> light = Pixels(image, 50, R, Px::Light);
    const std::set<Point> dark = Pixels(image, 50, R, Px::Dark);
    EXPECT_FALSE(light.empty() && dark.empty());
    for (const auto* pen : {&light, &dark})
        for (auto [x, y] : *pen) EXPECT_GE(x, R - 2) << x - R << "," << y;
}

TEST_F(SortHeaderTest, ANarrowColumnShowsNoText) {
    ASSERT_TRUE(dlg.list.SetHeadings("状态,10;文件名,10;文件路径,100"));
    dlg.list.SortByColumn(0, 1);
    dlg.list.SortByColumn(1, 1);
    const QImage image = Render(20);
    EXPECT_TRUE(Pixels(image, 0, 20, Px::Text).empty());
    EXPECT_EQ(Kind(image, 2, 2), Px::Face) << "the former sort column's background";
    EXPECT_FALSE(Pixels(image, 10, 20, Px::Light).empty()) << "the part of the triangle inside";
}

TEST_F(SortHeaderTest, ALongHeadingEndsInAnEllipsisBeforeTheTriangle) {
    const char* heading = "A heading far too long for its column";
    ASSERT_TRUE(dlg.list.SetHeadings(CString(heading) + ",120;b,60"));
    dlg.list.SortByColumn(0, 1);
    const QImage image = Render(20);
    // What DrawText must show: the heading cut to T = (5, 0, 120 - 20, 20) with an ellipsis.
    const QRect t(5, 0, 120 - 20 - 5, 20);
    const QFontMetrics metrics(Header()->font());
    const QString elided = metrics.elidedText(heading, Qt::ElideRight, t.width());
    ASSERT_NE(elided, QString(heading));
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    QImage expected(image.size(), image.format());
    expected.fill(kFace);
    {
        QPainter p(&expected);
        p.setFont(Header()->font());
        p.setPen(kText);
        p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    }
    EXPECT_EQ(image.copy(0, 0, 100, 20), expected.copy(0, 0, 100, 20));
    const auto text = XRange(Pixels(image, 0, 120, Px::Text));
    EXPECT_LT(text.second, 100) << "no text under the triangle's room";
}

TEST_F(SortHeaderTest, APressedItemMovesItsTextButNotItsTriangle) {
    MainColumns();
    dlg.list.SortByColumn(1, 1);
    const QImage still = Render(20);
    QHeaderView* header = Header();
    const QPoint at(header->sectionViewportPosition(1) + 20, 10);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
    test_support::ProcessEvents();
    const QImage pressed = header->grab().toImage();
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
    test_support::ProcessEvents();

    for (Px pen : {Px::Light, Px::Dark})
        EXPECT_EQ(Pixels(pressed, 50, 200, pen), Pixels(still, 50, 200, pen));
    std::set<Point> moved;
    for (auto [x, y] : Pixels(still, 50, 200, Px::Text)) moved.insert({x + 1, y + 1});
    ASSERT_FALSE(moved.empty());
    // Top + 2 with the bottom kept moves a vertically centred line down by one.
    EXPECT_EQ(Pixels(pressed, 50, 200, Px::Text), moved);
}

}  // namespace
