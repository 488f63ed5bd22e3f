// Hypertext: the help viewer's text. Each line of its text is a paragraph,
// its words wrapped to the width; a paragraph that starts with "- " is a
// list item, shown with a hanging indent; "[[N|text]]" is a link to topic N, shown underlined, and
// in reverse while it has the focus. Tab and Shift-Tab move the focus from
// link to link (round), Enter follows the focused link and Backspace asks
// for the previous topic (both as notifications to the dialog, which knows
// the topics), F1 asks for the line of keys; the arrows and page keys scroll.
#include <algorithm>
#include <cctype>

#include "text_layout.h"
#include "window.h"

namespace dialogs {

namespace {

struct Span {
    int col = 0;
    int length = 0;
    int link = 0;  // the link's number in the text
};

struct Line {
    std::string text;
    std::vector<Span> spans;
};

struct LinkTarget {
    unsigned long topic = 0;
};

// A paragraph's text and links: the shown text, and for each character the
// link it belongs to (-1: none).
void ParseParagraph(const std::string& source, std::string& shown, std::vector<int>& owner,
                    std::vector<LinkTarget>& links) {
    size_t at = 0;
    while (at < source.size()) {
        size_t open = source.find("[[", at);
        size_t bar = open == std::string::npos ? open : source.find('|', open);
        size_t close = bar == std::string::npos ? bar : source.find("]]", bar);
        size_t digits_end = open == std::string::npos ? open : open + 2;
        while (digits_end < source.size() && std::isdigit((unsigned char)source[digits_end]))
            ++digits_end;
        bool link = close != std::string::npos && digits_end == bar && bar > open + 2 &&
                    bar - open - 2 <= 9;
        size_t plain_end = link ? open : std::string::npos;
        std::string plain =
            source.substr(at, plain_end == std::string::npos ? plain_end : plain_end - at);
        if (!link) {
            shown += plain;
            owner.insert(owner.end(), plain.size(), -1);
            break;
        }
        shown += plain;
        owner.insert(owner.end(), plain.size(), -1);
        links.push_back({std::stoul(source.substr(open + 2, bar - open - 2))});
        std::string text = source.substr(bar + 1, close - bar - 1);
        shown += text;
        owner.insert(owner.end(), text.size(), int(links.size()) - 1);
        at = close + 2;
    }
}

// Greedy word wrap of one paragraph with its link owners; continuation lines
// of a list item start under the item's text.
void WrapParagraph(const std::string& shown, const std::vector<int>& owner, int width, int indent,
                   std::vector<Line>& lines) {
    size_t at = 0;
    bool first = true;
    while (at < shown.size() || first) {
        int room = width - (first ? 0 : indent);
        room = std::max(room, 1);
        while (!first && at < shown.size() && shown[at] == ' ') ++at;
        size_t end = at;
        size_t last_break = std::string::npos;
        while (end < shown.size() && int(end - at) < room) {
            if (shown[end] == ' ') last_break = end;
            ++end;
        }
        if (end < shown.size() && shown[end] != ' ' && last_break != std::string::npos)
            end = last_break;
        Line line;
        int lead = first ? 0 : indent;
        line.text = std::string(size_t(lead), ' ') + shown.substr(at, end - at);
        for (size_t i = at; i < end; ++i) {
            int link = owner[i];
            if (link < 0) continue;
            int col = lead + int(i - at);
            if (!line.spans.empty() && line.spans.back().link == link &&
                line.spans.back().col + line.spans.back().length == col)
                ++line.spans.back().length;
            else
                line.spans.push_back({col, 1, link});
        }
        lines.push_back(line);
        at = end;
        first = false;
    }
}

// The whole text laid out at a width, and its links in order. Each line of
// the text is a paragraph of its own, its words wrapped; an empty line
// stays empty.
std::vector<Line> LayOutText(const std::string& text, int width, std::vector<LinkTarget>* out) {
    std::vector<Line> lines;
    std::vector<LinkTarget> links;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string paragraph = text.substr(at, end == std::string::npos ? end : end - at);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
        std::string shown;
        std::vector<int> owner;
        ParseParagraph(paragraph, shown, owner, links);
        int indent = shown.compare(0, 2, "- ") == 0 ? 2 : 0;
        WrapParagraph(shown, owner, width, indent, lines);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (out) *out = links;
    return lines;
}

Rect TextArea(const Rect& cells) {
    // A border, and the scroll bar in the right edge's column with a blank
    // column before it.
    Rect area{cells.left + 1, cells.top + 1, cells.width - 3, cells.height - 2};
    area.width = std::max(area.width, 1);
    area.height = std::max(area.height, 1);
    return area;
}

std::vector<Line> Lines(const Control& view, std::vector<LinkTarget>* links = nullptr) {
    return LayOutText(view.text, std::max(view.visible_width, 1), links);
}

int LastFirstLine(const Control& view) {
    return std::max(0, int(Lines(view).size()) - std::max(view.visible_rows, 1));
}

int LineOfLink(const std::vector<Line>& lines, int link) {
    for (size_t row = 0; row < lines.size(); ++row)
        for (const Span& span : lines[row].spans)
            if (span.link == link) return int(row);
    return 0;
}

bool TakesFocus(const Control&) {
    return true;
}

bool MultiRow(const Control&) {
    return true;
}

bool Fits(const Control&, int width, int height) {
    return width >= 6 && height >= 3;
}

void Draw(const Control& view, Canvas& canvas, const Rect& cells, const DrawState& state) {
    canvas.Fill(cells, ' ');
    canvas.Frame(cells, state.focused ? kReverse : kPlain);
    Rect area = TextArea(cells);
    auto lines = Lines(view);
    for (int row = 0; row < area.height; ++row) {
        size_t at = size_t(view.first_line + row);
        if (at >= lines.size()) break;
        const Line& line = lines[at];
        canvas.Text(area.left, area.top + row, line.text);
        for (const Span& span : line.spans) {
            uint8_t attributes =
                span.link == view.focused_link && state.focused ? kReverse : kUnderline;
            canvas.Text(area.left + span.col, area.top + row,
                        line.text.substr(size_t(span.col), size_t(span.length)), attributes);
        }
    }
    if (area.height < 2) return;
    int bar = cells.right() - 1;
    canvas.Put(bar, area.top, '^');
    canvas.Put(bar, area.bottom() - 1, 'v');
    int track = area.height - 2;
    int last = LastFirstLine(view);
    for (int row = 0; row < track; ++row) canvas.Put(bar, area.top + 1 + row, '|');
    if (track > 0 && last > 0)
        canvas.Put(bar, area.top + 1 + (view.first_line * (track - 1) + last / 2) / last, '#');
}

KeyClass Class(const Control&) {
    return KeyClass::Hypertext;
}

// The focus moves to another link; the view scrolls until it shows it.
void FocusLink(Control& view, int link) {
    view.focused_link = link;
    auto lines = Lines(view);
    int row = LineOfLink(lines, link);
    int rows = std::max(view.visible_rows, 1);
    if (row < view.first_line) view.first_line = row;
    if (row >= view.first_line + rows) view.first_line = row - rows + 1;
    view.first_line = std::clamp(view.first_line, 0, LastFirstLine(view));
}

ActResult Act(Control& view, Action action, char) {
    std::vector<LinkTarget> links;
    Lines(view, &links);
    const int count = int(links.size());
    int page = std::max(view.visible_rows - 1, 1);
    switch (action) {
        case Action::NextLink:
        case Action::PreviousLink:
            if (count == 0) return ActResult::Used;
            if (view.focused_link < 0)
                FocusLink(view, action == Action::NextLink ? 0 : count - 1);
            else
                FocusLink(view, (view.focused_link + (action == Action::NextLink ? 1 : count - 1)) %
                                    count);
            return ActResult::Used;
        case Action::FollowLink:
            if (view.focused_link >= 0 && view.focused_link < count)
                NotifyDialog(view, kHypertextFollow);
            return ActResult::Used;
        case Action::GoBack:
            NotifyDialog(view, kHypertextBack);
            return ActResult::Used;
        case Action::ShowKeys:
            NotifyDialog(view, kHypertextKeys);
            return ActResult::Used;
        case Action::LineUp:
            view.first_line -= 1;
            break;
        case Action::LineDown:
            view.first_line += 1;
            break;
        case Action::PageUp:
            view.first_line -= page;
            break;
        case Action::PageDown:
            view.first_line += page;
            break;
        case Action::Top:
            view.first_line = 0;
            break;
        case Action::Bottom:
            view.first_line = LastFirstLine(view);
            break;
        default:
            return ActResult::Ignored;
    }
    view.first_line = std::clamp(view.first_line, 0, LastFirstLine(view));
    return ActResult::Used;
}

void TextSet(Control& view) {
    view.first_line = 0;
    view.focused_link = -1;
}

void Placed(Control& view, const Rect& cells) {
    Rect area = TextArea(cells);
    view.visible_width = area.width;
    view.visible_rows = area.height;
    view.first_line = std::clamp(view.first_line, 0, LastFirstLine(view));
}

}  // namespace

const ControlOps kHypertextOps = {"hypertext", TakesFocus, MultiRow, Fits,    Draw,
                                  NoCursor,    Class,      Act,      TextSet, Placed};

bool HypertextFocusedLink(const Control& view, unsigned long& topic) {
    std::vector<LinkTarget> links;
    Lines(view, &links);
    if (view.focused_link < 0 || view.focused_link >= int(links.size())) return false;
    topic = links[size_t(view.focused_link)].topic;
    return true;
}

void HypertextRestore(Control& view, int first_line, int focused_link) {
    view.first_line = std::clamp(first_line, 0, LastFirstLine(view));
    view.focused_link = focused_link;
}

}  // namespace dialogs
