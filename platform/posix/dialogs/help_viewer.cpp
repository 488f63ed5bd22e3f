// WinHelpA: the viewer for the help file in our own text format.
//
// The format: plain 8-bit text. A line ".topic N Title" starts a topic (N
// decimal; topic 0 is the contents page); the lines up to the next ".topic"
// line are its body, shown as they stand, their words wrapped to the
// viewer's width. The file must begin with a ".topic 0" line; otherwise it
// is damaged. Lines may end in CR LF or LF.
//
// HELP_FINDER (and HELP_CONTENTS) open topic 0, HELP_CONTEXT the topic with
// the number given; the viewer scrolls with the arrow and page keys and
// closes with Escape. A missing or damaged file, or a topic it does not
// have, gives a message box saying so.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "text_layout.h"
#include "texts.h"
#include "window.h"

namespace dialogs {

namespace {

constexpr WORD kBodyId = 0xFFFF;
constexpr WORD kHintId = 0xFFFE;

struct Topic {
    unsigned long number = 0;
    std::string title;
    std::string body;
};

enum class HelpFile { Read, Missing, Damaged };

// A ".topic N Title" line: false when the line is no topic line; damaged
// when it is one with a bad number.
bool TopicLine(const std::string& line, Topic& topic, bool& damaged) {
    static const std::string kMark = ".topic";
    if (line.compare(0, kMark.size(), kMark) != 0 ||
        (line.size() > kMark.size() && line[kMark.size()] != ' '))
        return false;
    size_t at = kMark.size();
    while (at < line.size() && line[at] == ' ') ++at;
    size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at == digits || at - digits > 9 || (at < line.size() && line[at] != ' ')) {
        damaged = true;
        return true;
    }
    topic.number = std::stoul(line.substr(digits, at - digits));
    while (at < line.size() && line[at] == ' ') ++at;
    topic.title = line.substr(at);
    return true;
}

HelpFile ReadHelp(const char* path, std::vector<Topic>& topics) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return HelpFile::Missing;
    std::string line;
    bool damaged = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Topic topic;
        if (TopicLine(line, topic, damaged)) {
            if (damaged || (topics.empty() && topic.number != 0)) return HelpFile::Damaged;
            topics.push_back(topic);
        } else if (topics.empty()) {
            return HelpFile::Damaged;
        } else {
            topics.back().body += line + "\n";
        }
    }
    if (topics.empty()) return HelpFile::Damaged;
    for (auto& topic : topics)
        while (!topic.body.empty() && (topic.body.back() == '\n')) topic.body.pop_back();
    return HelpFile::Read;
}

INT_PTR CALLBACK ViewerProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_COMMAND) return 0;
    if (LOWORD(wparam) == IDCANCEL) EndDialog(dialog, TRUE);
    // The text is read, not edited: never shown selected.
    if (LOWORD(wparam) == kBodyId && HIWORD(wparam) == EN_SETFOCUS)
        SendDlgItemMessageA(dialog, kBodyId, EM_SETSEL, WPARAM(-1), -1);
    return 0;
}

BOOL ShowTopic(HWND owner, const Topic& topic, const std::string& request) {
    int screen_cols = 0;
    int screen_rows = 0;
    ScreenSize(screen_cols, screen_rows);
    const int cols = std::max(20, std::min(76, screen_cols - 4));
    const int rows = std::max(6, screen_rows - 4);
    auto dialog = std::make_unique<Dialog>();
    dialog->kind = DialogKind::Help;
    dialog->name = "Help";
    dialog->caption = topic.title.empty() ? std::string(texts::kHelpCaption)
                                          : Format(texts::kHelpTitle, topic.title.c_str());
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dialog->procedure = ViewerProcedure;
    dialog->owner = DialogFromHandle(owner);
    dialog->owner_handle = owner;
    dialog->details = request;
    dialog->cx = short(cols * 4);
    dialog->cy = short(rows * 8);
    DialogControlTemplate body{};
    body.id = kBodyId;
    body.class_name = "EDIT";
    body.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE |
                 ES_READONLY | ES_AUTOVSCROLL;
    body.x = 4;
    body.cx = short((cols - 2) * 4);
    body.cy = short((rows - 1) * 8);
    body.text = topic.body.c_str();
    dialog->controls.push_back(MakeControl(*dialog, body));
    DialogControlTemplate hint{};
    hint.id = kHintId;
    hint.class_name = "STATIC";
    hint.style = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;
    hint.y = short((rows - 1) * 8);
    hint.cx = short(cols * 4);
    hint.cy = 8;
    hint.text = texts::kHelpHint;
    dialog->controls.push_back(MakeControl(*dialog, hint));
    return RunDialog(std::move(dialog), 0, "WinHelpA") >= 0;
}

BOOL Complain(HWND owner, const std::string& text) {
    MessageBoxA(owner, text.c_str(), texts::kHelpCaption, MB_OK | MB_ICONERROR);
    return FALSE;
}

}  // namespace

}  // namespace dialogs

WINPLAT_API BOOL WINAPI WinHelpA(HWND owner, LPCSTR help_file, UINT command, uintptr_t data) {
    using namespace dialogs;
    unsigned long wanted = 0;
    switch (command) {
        case HELP_QUIT:
            return TRUE;  // the viewer is modal: nothing is left open
        case HELP_CONTEXT:
            wanted = data;
            break;
        case HELP_FINDER:
        case 0x0003u:  // HELP_CONTENTS
            wanted = 0;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    if (help_file == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Topic> topics;
    switch (ReadHelp(help_file, topics)) {
        case HelpFile::Missing:
            return Complain(owner, Format(texts::kHelpCannotOpen, help_file));
        case HelpFile::Damaged:
            return Complain(owner, Format(texts::kHelpDamaged, help_file));
        case HelpFile::Read:
            break;
    }
    auto topic = std::find_if(topics.begin(), topics.end(),
                              [wanted](const Topic& t) { return t.number == wanted; });
    if (topic == topics.end())
        return Complain(owner, Format(texts::kHelpNoTopic, help_file, unsigned(wanted)));
    std::string request =
        command == HELP_CONTEXT ? Format("help CONTEXT %lu", wanted) : std::string("help FINDER 0");
    return ShowTopic(owner, *topic, request + " file " + help_file);
}
