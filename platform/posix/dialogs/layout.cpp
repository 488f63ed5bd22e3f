// Dialog units to cells. A terminal cell is wider than a proportional glyph,
// so 4 x 8 units to a cell does not always show a template whole: the scale
// is chosen per dialog and per axis, as near 4 x 8 as it can be, so that the
// dialog fits the screen, every label and button shows its whole text and no
// control lies over another. Where some such scale also shows each
// explanation box's whole text without scrolling, the nearest of those wins:
// a box whose last lines hide behind a scroll bar is easily read as the
// whole text.
#include <algorithm>
#include <cmath>

#include "text_layout.h"
#include "window.h"

namespace dialogs {

namespace {

struct Candidate {
    Scale scale;
    double cost;
};

// Every scale tried, nearest 4 x 8 first.
const std::vector<Candidate>& Candidates() {
    static const std::vector<Candidate> candidates = [] {
        std::vector<Candidate> all;
        for (int x = 0; x <= 120; ++x) {
            for (int y = 0; y <= 120; ++y) {
                Scale scale{2.0 + x * 0.05, 4.0 + y * 0.1};
                double cost =
                    std::fabs(std::log(scale.sx / 4.0)) + std::fabs(std::log(scale.sy / 8.0));
                all.push_back(Candidate{scale, cost});
            }
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        return all;
    }();
    return candidates;
}

int Cells(double units, double scale) {
    return int(std::lround(units / scale));
}

// A multi-row control covers the rows its edges round to; a one-row control
// sits on the row of its vertical middle, so that a label and the taller
// field beside it share a row.
Rect ControlCells(const Control& control, const Scale& scale) {
    Rect cells;
    cells.left = Cells(control.x, scale.sx);
    cells.width = Cells(control.x + control.cx, scale.sx) - cells.left;
    if (control.ops->multi_row(control)) {
        cells.top = Cells(control.y, scale.sy);
        cells.height = Cells(control.y + control.cy, scale.sy) - cells.top;
    } else {
        cells.top = int(std::floor((control.y + control.cy / 2.0) / scale.sy));
        cells.height = 1;
    }
    return cells;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

// A scrolling box (a multi-line edit) shows its whole text in these cells
// without scrolling; every other control does by its kind's own measure.
bool ShowsWithoutScrolling(const Control& control, const Rect& cells) {
    if (!IsEdit(control) || !control.ops->multi_row(control)) return true;
    Control probe = control;  // placed() works out the rows the text gets
    probe.ops->placed(probe, cells);
    return int(WrapWords(probe.text, std::max(probe.visible_width, 1)).size()) <=
           probe.visible_rows;
}

// must_show[i]: control i must show its whole text; whole_boxes: scrolling
// boxes too.
bool Valid(const Dialog& dialog, const Scale& scale, const std::vector<bool>& must_show,
           bool whole_boxes, int& cols, int& rows, std::vector<Rect>& cells) {
    cols = Cells(dialog.cx, scale.sx);
    rows = Cells(dialog.cy, scale.sy);
    cells.clear();
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const auto& control = dialog.controls[i];
        Rect rect = ControlCells(*control, scale);
        if (rect.width < 1 || rect.height < 1 || rect.left < 0 || rect.top < 0 ||
            rect.right() > cols || rect.bottom() > rows)
            return false;
        if (must_show[i] && !control->ops->fits(*control, rect.width, rect.height)) return false;
        if (whole_boxes && !ShowsWithoutScrolling(*control, rect)) return false;
        for (const auto& other : cells)
            if (Overlap(rect, other)) return false;
        cells.push_back(rect);
    }
    return true;
}

// Rows (or columns) that the template spaces evenly should come out evenly
// spaced: a form whose fields sit 15 units apart reads badly when some rows
// follow each other and others have a blank between. Counts the pairs of
// equal gaps in units that became different gaps in cells.
int Unevenness(std::vector<std::pair<double, int>> places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 places.end());
    std::vector<std::pair<double, int>> gaps;
    for (size_t i = 1; i < places.size(); ++i)
        gaps.emplace_back(places[i].first - places[i - 1].first,
                          places[i].second - places[i - 1].second);
    int uneven = 0;
    for (size_t i = 0; i < gaps.size(); ++i)
        for (size_t j = i + 1; j < gaps.size(); ++j)
            if (std::fabs(gaps[i].first - gaps[j].first) < 0.01 && gaps[i].second != gaps[j].second)
                ++uneven;
    return uneven;
}

double Penalty(const Dialog& dialog, const std::vector<Rect>& cells) {
    std::vector<std::pair<double, int>> rows;
    std::vector<std::pair<double, int>> cols;
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const Control& control = *dialog.controls[i];
        if (control.ops->multi_row(control)) continue;
        rows.emplace_back(control.y + control.cy / 2.0, cells[i].top);
        cols.emplace_back(double(control.x), cells[i].left);
    }
    return 0.3 * (Unevenness(rows) + Unevenness(cols));
}

// What the layout depends on besides the screen: the texts that must show
// whole, and those of scrolling boxes (a field's text never constrains it).
std::string LayoutKey(const Dialog& dialog, int screen_cols, int screen_rows) {
    std::string key = std::to_string(screen_cols) + "x" + std::to_string(screen_rows);
    for (const auto& control : dialog.controls) {
        bool field = IsEdit(*control) && !control->ops->multi_row(*control);
        key += '\x1f' + (field ? std::string() : control->text);
    }
    return key;
}

void Place(Dialog& dialog, int cols, int rows, int screen_cols, int screen_rows) {
    int width = cols + 2;   // the frame's sides
    int height = rows + 2;  // the caption bar and the bottom edge
    int left = 0;
    int top = 0;
    if (dialog.kind == DialogKind::Template) {
        // The template's position is that of the client area, from the
        // owner's client area (or the screen's corner); the frame lies
        // around it, as on Win32.
        if (dialog.owner) {
            left = ClientLeft(*dialog.owner);
            top = ClientTop(*dialog.owner);
        }
        left += Cells(dialog.x, dialog.scale.sx) - 1;
        top += Cells(dialog.y, dialog.scale.sy) - 1;
    } else {
        // Message boxes and the help viewer: centred over the owner.
        Rect over = dialog.owner ? dialog.owner->frame : Rect{0, 0, screen_cols, screen_rows};
        left = over.left + (over.width - width) / 2;
        top = over.top + (over.height - height) / 2;
    }
    left = std::max(0, std::min(left, screen_cols - width));
    top = std::max(0, std::min(top, screen_rows - height));
    dialog.frame = Rect{left, top, width, height};
}

}  // namespace

namespace {

// The best scale for the screen; false when none fits it. need_cols and
// need_rows get the smallest screen that some valid scale needs.
bool Search(Dialog& dialog, const std::vector<bool>& must_show, bool whole_boxes, int screen_cols,
            int screen_rows, std::vector<Rect>& best_cells, Scale& best_scale) {
    dialog.need_cols = dialog.need_rows = 1000;
    std::vector<Rect> cells;
    double best = 1e9;
    int cols = 0;
    int rows = 0;
    for (const auto& candidate : Candidates()) {
        if (candidate.cost >= best) break;  // sorted: nothing better follows
        if (!Valid(dialog, candidate.scale, must_show, whole_boxes, cols, rows, cells)) continue;
        dialog.need_cols = std::min(dialog.need_cols, cols + 2);
        dialog.need_rows = std::min(dialog.need_rows, rows + 2);
        if (cols + 2 > screen_cols || rows + 2 > screen_rows) continue;
        double cost = candidate.cost + Penalty(dialog, cells);
        if (cost < best) {
            best = cost;
            best_cells = cells;
            best_scale = candidate.scale;
        }
    }
    return best < 1e9;
}

}  // namespace

void LayOut(Dialog& dialog, int screen_cols, int screen_rows) {
    std::string key = LayoutKey(dialog, screen_cols, screen_rows);
    if (key != dialog.layout_key) {
        dialog.layout_key = key;
        // A text longer than its control shows at the smallest scale (a
        // host's translation, say) is cut rather than the dialog never
        // shown; every other text shows whole.
        std::vector<bool> must_show;
        const Scale smallest{2.0, 4.0};  // the first of the grid on both axes
        for (const auto& control : dialog.controls) {
            Rect most = ControlCells(*control, smallest);
            must_show.push_back(control->ops->fits(*control, most.width, most.height));
        }
        std::vector<Rect> cells;
        std::vector<Rect> whole_cells;
        Scale whole_scale;
        // The scales that show the boxes whole are a subset: searched
        // second, so that the screen size the notice asks for stays the
        // smallest that shows the dialog at all.
        dialog.fits =
            Search(dialog, must_show, false, screen_cols, screen_rows, cells, dialog.scale);
        const int need_cols = dialog.need_cols;
        const int need_rows = dialog.need_rows;
        if (dialog.fits &&
            Search(dialog, must_show, true, screen_cols, screen_rows, whole_cells, whole_scale)) {
            cells = whole_cells;
            dialog.scale = whole_scale;
        }
        dialog.need_cols = need_cols;
        dialog.need_rows = need_rows;
        if (dialog.fits) {
            for (size_t i = 0; i < dialog.controls.size(); ++i) {
                dialog.controls[i]->cells = cells[i];
                dialog.controls[i]->ops->placed(*dialog.controls[i], cells[i]);
            }
        }
    }
    if (dialog.fits)
        Place(dialog, Cells(dialog.cx, dialog.scale.sx), Cells(dialog.cy, dialog.scale.sy),
              screen_cols, screen_rows);
}

}  // namespace dialogs
