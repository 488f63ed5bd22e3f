// WinHelpA: the viewer for the help file in the terminal viewer's format,
// which the build makes from the help's source.
//
// The format: 8-bit text, lines ending in LF (CR LF is read too). An
// optional first line ".title TITLE"; then a line ".topic N Title" starts a
// topic (N decimal; topic 0 is the contents page and comes first); the
// lines up to the next ".topic" line are its paragraphs, one a line, their
// words wrapped to the viewer's width (an empty line stays empty; "- "
// starts a list item); "[[N|text]]" in a paragraph is a link to topic N.
// Anything else at the start is damage.
//
// HELP_FINDER (and HELP_CONTENTS) open topic 0, HELP_CONTEXT the topic with
// the number given. The viewer is modal: Tab and Shift-Tab move between the
// links, Enter follows one, Backspace goes back to the topic before,
// Escape closes, F1 shows the line of keys. A missing or damaged file, or a
// topic it does not have, gives a message box saying so; a link to a topic
// the file does not have gives the same box over the viewer, which stays.
#include <algorithm>
#include <cctype>
#include <fstream>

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
    bool first_line = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool title_line = first_line && line.compare(0, 7, ".title ") == 0;
        first_line = false;
        if (title_line) continue;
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

// Where the viewer was: the topic, how far it was scrolled, which link had
// the focus.
struct Place {
    size_t topic = 0;
    int first_line = 0;
    int focused_link = -1;
};

// The open viewer's file and its way back. The viewer is modal and one runs
// at a time on the dialogs' thread.
struct Session {
    std::string file;
    std::vector<Topic> topics;
    size_t current = 0;
    std::vector<Place> back;
};

Session* g_session = nullptr;

std::string Caption(const Topic& topic) {
    return topic.title.empty() ? std::string(texts::kHelpCaption)
                               : Format(texts::kHelpTitle, topic.title.c_str());
}

void Show(HWND dialog, Session& session, size_t topic) {
    session.current = topic;
    SetWindowTextA(dialog, Caption(session.topics[topic]).c_str());
    SetDlgItemTextA(dialog, kBodyId, session.topics[topic].body.c_str());
}

BOOL Complain(HWND owner, const std::string& text) {
    MessageBoxA(owner, text.c_str(), texts::kHelpCaption, MB_OK | MB_ICONERROR);
    return FALSE;
}

void Follow(HWND dialog, Session& session, Control& body) {
    unsigned long wanted = 0;
    if (!HypertextFocusedLink(body, wanted)) return;
    auto& topics = session.topics;
    auto found = std::find_if(topics.begin(), topics.end(),
                              [wanted](const Topic& t) { return t.number == wanted; });
    if (found == topics.end()) {
        Complain(dialog, Format(texts::kHelpNoTopic, session.file.c_str(), unsigned(wanted)));
        return;
    }
    session.back.push_back({session.current, body.first_line, body.focused_link});
    Show(dialog, session, size_t(found - topics.begin()));
}

void GoBack(HWND dialog, Session& session, Control& body) {
    if (session.back.empty()) return;
    Place place = session.back.back();
    session.back.pop_back();
    Show(dialog, session, place.topic);
    HypertextRestore(body, place.first_line, place.focused_link);
}

INT_PTR CALLBACK ViewerProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_COMMAND || g_session == nullptr) return 0;
    auto* body = static_cast<Control*>(GetDlgItem(dialog, kBodyId));
    switch (LOWORD(wparam) == kBodyId ? HIWORD(wparam) : 0) {
        case kHypertextFollow:
            Follow(dialog, *g_session, *body);
            return 0;
        case kHypertextBack:
            GoBack(dialog, *g_session, *body);
            return 0;
        case kHypertextKeys:
            SetDlgItemTextA(dialog, kHintId, texts::kHelpKeys);
            return 0;
        default:
            break;
    }
    if (LOWORD(wparam) == IDCANCEL) EndDialog(dialog, TRUE);
    return 0;
}

BOOL RunViewer(HWND owner, Session& session, const std::string& request) {
    int screen_cols = 0;
    int screen_rows = 0;
    ScreenSize(screen_cols, screen_rows);
    const int cols = std::max(20, std::min(76, screen_cols - 4));
    const int rows = std::max(6, screen_rows - 4);
    const Topic& topic = session.topics[session.current];
    auto dialog = std::make_unique<Dialog>();
    dialog->kind = DialogKind::Help;
    dialog->name = "Help";
    dialog->caption = Caption(topic);
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dialog->procedure = ViewerProcedure;
    dialog->owner = DialogFromHandle(owner);
    dialog->owner_handle = owner;
    dialog->details = request;
    dialog->cx = short(cols * 4);
    dialog->cy = short(rows * 8);
    DialogControlTemplate body{};
    body.id = kBodyId;
    body.class_name = "HYPERTEXT";
    body.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL;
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
    Session* outer = g_session;
    g_session = &session;
    INT_PTR result = RunDialog(std::move(dialog), 0, "WinHelpA");
    g_session = outer;
    return result >= 0;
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
    Session session;
    session.file = help_file;
    switch (ReadHelp(help_file, session.topics)) {
        case HelpFile::Missing:
            return Complain(owner, Format(texts::kHelpCannotOpen, help_file));
        case HelpFile::Damaged:
            return Complain(owner, Format(texts::kHelpDamaged, help_file));
        case HelpFile::Read:
            break;
    }
    auto& topics = session.topics;
    auto topic = std::find_if(topics.begin(), topics.end(),
                              [wanted](const Topic& t) { return t.number == wanted; });
    if (topic == topics.end())
        return Complain(owner, Format(texts::kHelpNoTopic, help_file, unsigned(wanted)));
    session.current = size_t(topic - topics.begin());
    std::string request =
        command == HELP_CONTEXT ? Format("help CONTEXT %lu", wanted) : std::string("help FINDER 0");
    return RunViewer(owner, session, request + " file " + help_file);
}
